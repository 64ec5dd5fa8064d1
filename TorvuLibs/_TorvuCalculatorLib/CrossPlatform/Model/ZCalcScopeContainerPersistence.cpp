/*
 * Writes a scope's calculations to XML and reads them back into the same slot numbers. Both
 * directions work through mSaveOpenHelper, which is created at the start of Save or Open, is
 * shared with the steps in between, and is deleted and nulled at the end. Open first loads every
 * slot and only then runs HandleLoadedExpressions, which validates the expressions and prepares
 * them in an order that respects the symbols they depend on.
 */
#include "Model/ZCalcScopeContainer.h"

#include "Model/ZCalcExpression.h"
#include "Model/ZCalcScopedExpression.h"
#include "Persistence/ZCalcSaveOpenHelper.h"
#include "Symbols/ZCalcSymbolArray.h"
#include "Validation/ZCalcValidator.h"

#include <QDebug>
#include <QDomElement>

using namespace ZCalcParserLib;

namespace {
// Slot numbers a saved scope may name. Far beyond any workbook's calculations,
// it keeps a damaged or crafted file from filling memory with placeholders.
constexpr int kMaxSlots = 65536;
}

// Count includes empty slots while only filled ones get an element, so the Index attribute is what
// carries the numbering. With slots 0 and 3 filled out of four, Count is 4 and two elements are
// written.
void ZCalcScopeContainer::Save(QDomElement& element)
{
    delete mSaveOpenHelper;
    mSaveOpenHelper = new ZCalcSaveOpenHelper(mOwner, mScopeType, 1.1);
    element.setAttribute("Scope", int(mScopeType));
    element.setAttribute("Count", mExpressions.size());
    element.setAttribute("RulesVersion", 1.1);
    QDomDocument document = element.ownerDocument();
    for (int i = 0; i < mExpressions.size(); ++i) {
        ZCalcScopedExpression* slot = mExpressions.at(i);
        // An emptied slot keeps an expression object without a tree; it has nothing to write.
        if (!slot->GetExpression() || !slot->GetRootNode())
            continue;
        QDomElement child = document.createElement("Expression");
        child.setAttribute("Index", i);
        slot->Save(child);
        element.appendChild(child);
    }
    delete mSaveOpenHelper;
    mSaveOpenHelper = nullptr;
}

void ZCalcScopeContainer::Open(QDomElement& element)
{
    ZCalcSaveOpenHelper::LoadAttributeValue(element, "Count", 0);
    // A document without the attribute is read under rules version 1.0, whereas Save writes 1.1.
    const double version = element.hasAttribute("RulesVersion") ? element.attribute("RulesVersion").toDouble() : 1.0;
    delete mSaveOpenHelper;
    mSaveOpenHelper = new ZCalcSaveOpenHelper(mOwner, mScopeType, version);
    // Follows mExpressions.size() through the loop and has to be kept equal to it, because it
    // decides between reopening a slot and appending one.
    int count = mExpressions.size();
    for (QDomElement child = element.firstChildElement("Expression"); !child.isNull();
         child = child.nextSiblingElement("Expression")) {
        const int index = ZCalcSaveOpenHelper::LoadAttributeValue(child, "Index", -1);
        if (index < 0)
            continue;
        if (index >= kMaxSlots) {
            qDebug().noquote() << QStringLiteral("Calculation slot %1 is beyond the %2 a scope holds: skipped")
                                          .arg(index)
                                          .arg(kMaxSlots);
            continue;
        }
        // The slot already exists, either from before the call or from an earlier element, so it
        // is reloaded in place; a repeated Index therefore does not add a second slot.
        if (index < count) {
            mExpressions.at(index)->Open(child);
            continue;
        }
        // Placeholders keep the written slot numbers; they belong to this scope like any empty slot.
        while (count < index) {
            mExpressions.append(new ZCalcScopedExpression(this, nullptr));
            ++count;
        }
        // After the padding the list is exactly index long, so this append lands on the right
        // number. With count 1 and Index 3, slots 1 and 2 become placeholders, this one is slot 3
        // and count becomes 4.
        auto* slot = new ZCalcScopedExpression(this, nullptr);
        mExpressions.append(slot);
        slot->Open(child);
        count = index + 1;
    }
    // Has to run while the helper still exists, as it returns at once without one, and after the
    // loop, since an expression may refer to a symbol assigned in a later slot.
    HandleLoadedExpressions();
    delete mSaveOpenHelper;
    mSaveOpenHelper = nullptr;
}

// Goes through the slots once in order. An expression with undefined symbols is parked in the
// helper; one without is prepared, and its assigned symbol is announced so that parked ones can
// follow. If slot 0 uses a symbol assigned in slot 1, slot 0 waits and is picked up by the inner
// loop after slot 1 is done.
void ZCalcScopeContainer::HandleLoadedExpressions()
{
    ZCalcSaveOpenHelper* helper = mSaveOpenHelper;
    if (!helper)
        return;
    const int count = mExpressions.size();
    for (int i = 0; i < count; ++i) {
        ZCalcScopedExpression* slot = mExpressions.at(i);
        if (!slot->GetExpression() || !slot->GetRootNode())
            continue;
        symbol* assigned = slot->GetAssignedSymbol(false);
        if (assigned)
            helper->AssociateScopedSymbolWithDataSymbol(assigned);
        AddToDirtyList(i, false);
        ZCalcValidator validator;
        ZCalcSymbolArray undefined;
        ZCalcSymbolArray referred;
        slot->ValidateExpression(validator, &undefined, &referred, false);
        ExpressionValidity cached = ValidExpression;
        // For a misplaced assignment the validity stored with the document takes the place of the
        // one just computed, together with the unrecognized character if one was stored.
        if (slot->GetResultInfo()->validity == ValidityMisplacedAssignment
            && helper->RetrieveExpressionValidity(slot, cached)) {
            ushort c = 0;
            if (helper->RetrieveExpressionUnrecognizedCharacter(slot, c))
                slot->UseLoadedValidity(cached, QChar(c));
            else
                slot->UseLoadedValidity(cached);
        }
        // A calculated measurement that has no link yet is treated like an undefined symbol, so
        // the expression waits for it.
        for (int k = 0; k < referred.GetSymbolCount(); ++k)
            if (referred[k]->type == SymbolCalculatedMeasurement && !referred[k]->link)
                undefined.AddSymbol(referred[k]);
        // Symbols the helper already knows as defined are dropped first; only what remains can
        // hold the expression back.
        helper->RemoveDefinedSymbols(undefined);
        if (!undefined.IsEmpty()) {
            helper->AddPendingExpression(i, undefined);
            continue;
        }
        if (slot->PrepareOpenedExpression(&validator, true) && assigned)
            helper->NotifyOnSymbolsDefined(assigned);
        // Preparing one parked expression may define a symbol that others wait for, so the queue
        // is asked again after each one and whole chains resolve here.
        while (helper->NumReadyExpressions() > 0) {
            const int j = helper->PopReadyExpressionIndex();
            ZCalcScopedExpression* ready = j >= 0 && j < mExpressions.size() ? mExpressions.at(j) : nullptr;
            if (!ready || !ready->GetRootNode())
                break;
            ZCalcValidator again;
            // This tree was already validated once before it was parked, so its transforms are
            // cleared before it is prepared with a fresh validator.
            again.ClearTransforms(ready->GetRootNode());
            ready->PrepareOpenedExpression(&again, true);
            symbol* defined = ready->GetAssignedSymbol(false);
            if (!defined)
                break;
            helper->NotifyOnSymbolsDefined(defined);
        }
    }
    NotifyDirtyListeners();
}
