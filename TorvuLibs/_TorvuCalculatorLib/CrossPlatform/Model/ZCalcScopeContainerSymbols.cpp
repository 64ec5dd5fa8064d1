// Propagation of symbol changes through the calculations of a scope.
#include "Model/ZCalcScopeContainer.h"

#include "Model/ZCalcExpression.h"
#include "Model/ZCalcExpressionHelper.h"
#include "Model/ZCalcScopedExpression.h"
#include "Symbols/ZCalcSymbolArray.h"
#include "Symbols/ZCalcSymbolContainer.h"
#include "Transactions/ZCalcSymbolDependencyMap.h"
#include "Trees/ZCalcNodeHelper.h"
#include "Validation/ZCalcValidator.h"

#include <algorithm>

using namespace ZCalcParserLib;

void ZCalcScopeContainer::SymbolModified(symbol* sym, SymbolModificationReason reason,
                                         ICalculationTransactionInfo* transaction)
{
    // Dependants are worked through in waves: the first "ready" entries of pending can be
    // evaluated now, done collects the settled ones, and each reordering works out the next wave.
    // Slots without an assignment follow after the waves.
    if (!sym)
        return;
    ZCalcSymbolDependencyMap map(mSymbols, true);
    // A symbol linked to a data source passes the change to that one first. The recursion goes one
    // level deep, since the linked symbol is itself a data source and fails this test.
    if (!sym->isDataSource && sym->link && sym->link->isDataSource)
        SymbolModified(sym->link, reason, transaction);
    ZCalcSymbolArray pending;
    int ready = 0;
    if (map.GetDependencyCount() > 0 && map.FindDependentSymbols(sym, pending, ready)) {
        ZCalcSymbolArray done;
        done.AddSymbol(sym);
        while (!pending.IsEmpty()) {
            // Once every remaining symbol is ready, no further ordering is needed; the rest is
            // evaluated in sequence and the loop ends.
            if (ready == pending.GetSymbolCount()) {
                for (int i = 0; i < pending.GetSymbolCount(); ++i)
                    ReevaluateSymbol(pending[i], sym, reason, transaction);
                break;
            }
            if (ready < 1) {
                // Nothing is ready (a cycle): force the first one.
                symbol* first = pending[0];
                // Taking the symbol out before evaluating it shortens pending on each pass, so a
                // cycle cannot keep the loop going forever.
                pending.RemoveSymbol(first);
                ReevaluateSymbol(first, sym, reason, transaction);
                done.AddSymbol(first);
                if (pending.IsEmpty())
                    break;
                // A single symbol left over has no other pending symbol to wait for, so it is
                // evaluated without another reordering.
                if (pending.GetSymbolCount() == 1) {
                    ReevaluateSymbol(pending[0], sym, reason, transaction);
                    done.AddSymbol(pending[0]);
                    break;
                }
            } else {
                // Ready symbols stand at the front. With five pending and ready at 2, entries 0
                // and 1 are evaluated and removed, and the other three are reordered against the
                // grown done list.
                for (int i = 0; i < ready; ++i) {
                    ReevaluateSymbol(pending[i], sym, reason, transaction);
                    done.AddSymbol(pending[i]);
                }
                pending.RemoveSymbols(0, ready);
                if (pending.GetSymbolCount() == 1) {
                    ReevaluateSymbol(pending[0], sym, reason, transaction);
                    break;
                }
            }
            ZCalcSymbolArray next;
            map.ReorderSymbolsByDependencies(done, pending, next, ready);
            // Assignment of symbol arrays appends.
            pending.ClearSymbols();
            pending = next;
        }
    }
    // These slots have no properly assigned symbol through which the dependency map could reach
    // them, so their own dependency lists are searched. They come after the waves, when the
    // symbols they read have been brought up to date.
    for (int i = 0; i < mExpressions.size(); ++i) {
        ZCalcScopedExpression* slot = mExpressions.at(i);
        if (slot->OwnsUnassignedDependencies()
            && ZCalcNodeHelper::SymbolArrayDependsOnSymbol(slot->GetDependencies(), sym, false))
            ReevaluateExpression(i, transaction);
    }
    // The slots marked dirty during the waves are announced together here; the recursive call for
    // a linked symbol makes its own announcement.
    NotifyDirtyListeners();
}

void ZCalcScopeContainer::ReevaluateSymbol(symbol* dependent, symbol* modified, SymbolModificationReason reason,
                                           ICalculationTransactionInfo* transaction)
{
    // The slot is found through its assignment to the dependent symbol, and a symbol without such
    // a slot is skipped. A changed or redefined single value takes the first branch, which returns
    // on its own; the other cases continue below it.
    bool isDefinition = false;
    const int index = GetAssignmentExpressionIndex(dependent, false, isDefinition);
    ZCalcScopedExpression* slot = GetScopedExpression(index);
    if (!slot || !slot->GetExpression())
        return;
    ZCalcExpression* expression = slot->GetExpression();
    // This is a copy because the validations below overwrite the expression's result info, and the
    // last step compares against the state from before.
    const ExpressionResultInfo saved = expression->GetResultInfo();
    ZCalcValidator validator;
    if ((reason == ReasonValueChanged || reason == ReasonRedefined) && modified->type == SymbolSingleValue) {
        if (dependent->type == SymbolModelRange) {
            // A verdict of invalid model range is let through along with the valid ones; other
            // invalid verdicts leave the range as it is. Passing true sends the re-evaluation to
            // the data source, which does nothing if the slot has none.
            validator.UnevaluateExpression(slot->GetRootNode(), true);
            validator.SetUpdateTree(false);
            expression->ValidateExpression(validator, nullptr, true);
            if (IsValidExpression(validator.GetValidity()) || IsInvalidModelRange(validator.GetValidity()))
                slot->ReevaluateExpression(true);
        } else if (dependent->type == SymbolNoResult) {
            // The type is read before validation can change it, since the two are compared to
            // decide whether the symbol needs a new data source.
            const ResultType oldType = expression->GetExpressionType(true);
            expression->ValidateExpression(validator, nullptr, true);
            if (validator.GetResultType() == ResultNone) {
                slot->ClearStrings();
            } else {
                // The flag is taken before RedefineExpressionSymbol, which can change
                // dependent->type, and is used after it.
                const bool multi = IsMultiValueData(SymbolType(dependent->type));
                const ResultType newType = expression->GetExpressionType(true);
                bool indeterminate = false;
                if (ExpressionTypeHasChanged(oldType, newType, indeterminate) && transaction)
                    RedefineExpressionSymbol(index, dependent, transaction, false);
                expression->RestoreExpressionEvaluationState();
                slot->ReevaluateExpression(multi);
                if (newType == validator.GetResultType())
                    AddToDirtyList(index, false);
            }
        } else {
            const bool multi = IsMultiValueData(SymbolType(dependent->type));
            // Validity is read before the tree is unevaluated. If it was ValidPendingSymbol, the
            // slot is revalidated first, so that the test below sees a fresh verdict and not the
            // waiting state.
            const ExpressionValidity before = slot->GetExpressionValidity();
            validator.UnevaluateExpression(slot->GetRootNode(), true);
            if (before == ValidPendingSymbol)
                slot->RevalidateExpression(ZCalculationSupport::ValidationReasonUnspecified, true);
            if (slot->IsExpressionValid(true)) {
                TestValidityRestoration(dependent, index, reason, transaction);
                slot->ReevaluateExpression(multi);
                AddToDirtyList(index, false);
            }
        }
        return;
    }
    bool refresh = true;
    if (reason == ReasonResultTypeChanged && transaction) {
        validator.SetUpdateTree(false);
        ZCalcNodeArray measurementNodes;
        ZCalcNodeArray transformCalls;
        validator.Validate(slot->GetRootNode(), &measurementNodes, &transformCalls, nullptr, nullptr);
        bool indeterminate = false;
        bool keep = false;
        // A changed result type ends in a redefinition, which takes the place of the refresh
        // below. A result of none updates the validity and returns. If neither holds, the
        // expression is refreshed like after other reasons.
        if (ExpressionTypeHasChanged(expression, validator.GetResultType(), transaction, indeterminate, keep)) {
            RedefineExpressionSymbol(index, dependent, transaction, keep);
            AddToDirtyList(index, false);
            refresh = false;
        } else if (validator.GetResultType() == ResultNone) {
            if (!IsValidExpression(validator.GetValidity()) && slot->IsExpressionValid(true)) {
                const ExpressionValidity before = slot->GetExpressionValidity();
                if (slot->RevalidateExpression(ZCalculationSupport::ValidationReasonUnspecified, true) != before)
                    transaction->SetDependentExpressionChanged(true);
                // Cached texts were generated with the old result info, so they are dropped when
                // the result disappears.
                slot->ClearStrings();
            }
            return;
        }
    }
    if (refresh) {
        TestValidityRestoration(dependent, index, reason, transaction);
        expression->RefreshExpression(slot);
        AddToDirtyList(index, false);
        // An expression still invalid after the refresh cannot give its symbol a value, so the
        // symbol is marked undefined.
        if (!slot->IsExpressionValid(true))
            dependent->type = SymbolUndefined;
    }
    // Only a step into ValidExpression from another state is reported here; an expression that was
    // valid before and still is leaves the transaction alone.
    if (saved.validity != ValidExpression && transaction && slot->GetExpressionValidity() == ValidExpression)
        transaction->SetDependentExpressionChanged(true);
}

void ZCalcScopeContainer::ReevaluateExpression(int index, ICalculationTransactionInfo* transaction)
{
    ZCalcScopedExpression* slot = GetScopedExpression(index);
    if (!slot || !slot->GetExpression())
        return;
    // Copied before validation, because "now" below is a reference to the same result info after
    // it has been updated.
    const ExpressionResultInfo saved = slot->GetExpression()->GetResultInfo();
    ZCalcValidator validator;
    slot->ValidateExpression(validator, nullptr, true);
    const ExpressionResultInfo& now = slot->GetExpression()->GetResultInfo();
    if (ResultInfoMatches(saved, now))
        return;
    // The transaction hears of it only when a single value is involved: going from 2 to 3 sets the
    // flag, while a change of validity alone does not. Either way the slot is updated and marked
    // dirty.
    if (transaction && (saved.resultType == ResultSingleValue || now.resultType == ResultSingleValue)
        && (saved.resultType != now.resultType || saved.value != now.value))
        transaction->SetDependentExpressionChanged(true);
    slot->HandleResultInfoChange(saved);
    AddToDirtyList(index, false);
}

// Type, validity and value decide; a difference in another field, such as the error text, does not
// count as a change.
bool ZCalcScopeContainer::ResultInfoMatches(const ExpressionResultInfo& a, const ExpressionResultInfo& b)
{
    return a.resultType == b.resultType && a.validity == b.validity && a.value == b.value;
}

void ZCalcScopeContainer::TestValidityRestoration(symbol* sym, int index, SymbolModificationReason reason,
                                                  ICalculationTransactionInfo* transaction)
{
    // Restoration happens only while a transaction is being reversed. The ID noted when the symbol
    // was invalidated must equal the slot's present one, so a slot that has since moved to another
    // data source is not restored.
    if (!transaction || !transaction->IsAReversalTransaction()
        || (reason != ReasonRedefined && reason != ReasonDefined))
        return;
    ZCalcScopedExpression* slot = GetScopedExpression(index);
    if (slot && transaction->GetInvalidatedDataSourceID(sym) == slot->GetDataSourceID())
        slot->RestoreExpressionValidity(true);
}

void ZCalcScopeContainer::RedefineExpressionSymbol(int index, symbol* sym, ICalculationTransactionInfo* transaction,
                                                   bool keep)
{
    ZCalcScopedExpression* slot = GetScopedExpression(index);
    if (!slot || !slot->GetExpression() || !sym || !transaction)
        return;
    // The replacement ID is sought in a fixed order: the transaction's corresponding ID, the ID it
    // noted on invalidation, then a source remembered for this change of type. If none is found, a
    // new data source is created.
    ZCalcExpression* expression = slot->GetExpression();
    // Held by value, since sym->dataSourceId may be different by the end, and the morph records
    // and the reported source change still need the old ID.
    ExperimentUID oldID = sym->dataSourceId;
    const ResultType oldType = expression->GetExpressionType(true);
    ExperimentUID newID = transaction->GetCorrespondingDataSourceID(oldID);
    bool fromInvalidated = false;
    if (newID.isNull()) {
        newID = transaction->GetInvalidatedDataSourceID(sym);
        fromInvalidated = !newID.isNull();
    }
    ZCalcValidator validator;
    expression->ValidateExpression(validator, nullptr, true);
    if (newID.isNull() && validator.GetResultType() != ResultNone)
        QueryMorphedSourceID(oldType, validator.GetResultType(), oldID, newID);
    // The old ID is noted before leaving, so that a reversal can find it again through
    // GetInvalidatedDataSourceID. With keep set, an invalid expression goes on instead.
    if (!slot->IsExpressionValid(true) && !keep) {
        transaction->AddInvalidatedSymbol(sym, oldID);
        sym->type = SymbolUndefined;
        return;
    }
    bool restored = false;
    bool created = false;
    if (!newID.isNull()) {
        // Undoing an invalidation only announces the restored validity. No source is adopted or
        // created, and the morph steps further down are skipped.
        if (fromInvalidated && transaction->IsAReversalTransaction()) {
            slot->RestoreExpressionValidity(true);
            restored = true;
        } else if (!AdoptRememberedOrCreate(expression, newID, created)) {
            // Clearing the ID after a failed adoption steers the last step to report the symbol's
            // own ID instead of writing one that was not adopted.
            newID = ExperimentUID();
        }
    } else {
        created = expression->CreateCalcDataSource(false);
    }
    // An invalid slot can still arrive here, for example with keep set. Its dependants are then
    // invalidated, which can lead back into this method for those that have a corresponding ID.
    if (!slot->IsExpressionValid(true))
        SymbolInvalidated(sym, transaction);
    else
        expression->SetCalculationMeasurementExpression(slot);
    if (created)
        expression->CommitCalcDataSource();
    if (!restored) {
        expression->PrepareForMorphing(oldID);
        AddMorphedDataSourceIDTriplet(oldType, oldID, expression);
        expression->NotifyMorphedDataSource(oldID, transaction->GetBehavior(), true, transaction->GetRenameIsPending());
    }
    // An ID known beforehand is written to the symbol. Otherwise the symbol's current ID is
    // reported to the transaction as the successor of the old one.
    if (!newID.isNull())
        sym->dataSourceId = newID;
    else
        transaction->AddSourceChange(oldID, sym->dataSourceId);
}

int ZCalcScopeContainer::SymbolInvalidated(symbol* sym, ICalculationTransactionInfo* transaction)
{
    // The count returned covers the dependent symbols found by the map, even those without a slot
    // to invalidate, plus the slots without an assignment. A null transaction is allowed and just
    // skips the bookkeeping.
    if (!sym)
        return 0;
    ZCalcSymbolDependencyMap map(mSymbols, true);
    ZCalcSymbolArray dependants;
    int ready = 0;
    int count = 0;
    if (map.GetDependencyCount() > 0 && map.FindDependentSymbols(sym, dependants, ready)) {
        count = dependants.GetSymbolCount();
        for (int i = 0; i < dependants.GetSymbolCount(); ++i) {
            symbol* d = dependants[i];
            const int index = InvalidateExpression(d, sym, false, false);
            // The type is set before the redefinition below, which may replace it with another
            // one.
            d->type = SymbolNoResult;
            if (transaction && index >= 0) {
                transaction->SetDependentExpressionChanged(true);
                if (!d->dataSourceId.isNull())
                    transaction->AddInvalidatedSymbol(d, d->dataSourceId);
                // Only a dependant for which the transaction already holds a replacement data
                // source is redefined at once.
                if (!transaction->GetCorrespondingDataSourceID(d->dataSourceId).isNull())
                    RedefineExpressionSymbol(index, d, transaction, false);
            }
        }
    }
    const bool reversal = transaction && transaction->IsAReversalTransaction();
    for (int i = 0; i < mExpressions.size(); ++i) {
        ZCalcScopedExpression* slot = mExpressions.at(i);
        if (slot->OwnsUnassignedDependencies()
            && ZCalcNodeHelper::SymbolArrayDependsOnSymbol(slot->GetDependencies(), sym, false)) {
            slot->InvalidateExpression(sym, false, reversal, false);
            AddToDirtyList(i, false);
            ++count;
        }
    }
    NotifyDirtyListeners();
    return count;
}

int ZCalcScopeContainer::InvalidateExpression(symbol* dependent, symbol* source, bool keepDependency, bool)
{
    // The slot is recognised by its root node being the very node in dependent->definition, so
    // that pointer has to follow each change of root. Functions and symbols without a definition
    // have no such slot and give -1.
    if (!dependent || dependent->type == SymbolFunction || dependent->type == SymbolUserFunction
        || !dependent->definition)
        return -1;
    for (int i = 0; i < mExpressions.size(); ++i)
        if (mExpressions.at(i)->GetRootNode() == dependent->definition) {
            mExpressions.at(i)->InvalidateExpression(source, keepDependency, false, true);
            return i;
        }
    return -1;
}

void ZCalcScopeContainer::InvalidateDataSymbol(symbol* source, bool keepDependency)
{
    ZCalcSymbolDependencyMap map(mSymbols, false);
    ZCalcSymbolArray dependants;
    int ready = 0;
    if (map.FindDependentSymbols(source, dependants, ready))
        for (int i = 0; i < dependants.GetSymbolCount(); ++i) {
            InvalidateExpression(dependants[i], source, keepDependency, false);
            // The dependency goes only after the expression has been invalidated on account of
            // this symbol. With keepDependency set it stays listed, so later changes of the symbol
            // still find the dependant.
            if (!keepDependency)
                ZCalcNodeHelper::RemoveSymbolDependency(dependants[i], source);
        }
    for (int i = 0; i < mExpressions.size(); ++i) {
        ZCalcScopedExpression* slot = mExpressions.at(i);
        if (slot->OwnsUnassignedDependencies()
            && ZCalcNodeHelper::SymbolArrayDependsOnSymbol(slot->GetDependencies(), source, false)) {
            slot->InvalidateExpression(source, keepDependency, false, false);
            AddToDirtyList(i, false);
        }
    }
    NotifyDirtyListeners();
}

void ZCalcScopeContainer::EradicateDataSymbol(symbol* source)
{
    // Only dependency lists are edited here: no expression is invalidated and no listener is told.
    // Function symbols are passed over.
    for (symbol* s = mSymbols->NextSymbol(nullptr); s; s = mSymbols->NextSymbol(s))
        if (s->type != SymbolFunction && s->type != SymbolUserFunction)
            ZCalcNodeHelper::RemoveSymbolDependency(s, source);
    for (ZCalcScopedExpression* slot : mExpressions)
        if (slot->OwnsUnassignedDependencies())
            slot->GetDependencies()->RemoveSymbol(source);
}

void ZCalcScopeContainer::RemoveOrphanedSymbols(const ZCalcSymbolArray& symbols,
                                                ICalculationTransactionInfo* transaction)
{
    if (symbols.IsEmpty())
        return;
    ZCalcSymbolDependencyMap map(mSymbols, true);
    // The start value lies above any index, so the final test fails when nothing was deleted.
    // Deleting slots 4 and 2 of six leaves four and marks dirty from 2; deleting just slot 5
    // leaves five and marks nothing.
    int lowest = mExpressions.size() + 1;
    for (int i = 0; i < symbols.GetSymbolCount(); ++i) {
        symbol* s = symbols[i];
        if (!s || s->type != SymbolUndefined)
            continue;
        // With a transaction, only symbols whose pending data source belongs to it may go; without
        // one, this test is skipped.
        if (transaction && !transaction->OwnsPendingDataSourceID(s->dataSourceId))
            continue;
        if (map.HasDependentSymbol(s))
            continue;
        bool used = false;
        for (ZCalcScopedExpression* slot : mExpressions)
            if (slot->OwnsUnassignedDependencies() && slot->GetDependencies()->ContainsSymbol(s)) {
                used = true;
                break;
            }
        if (used)
            continue;
        const int bad = GetBadAssignmentExpressionIndex(s, false);
        if (bad < 0)
            continue;
        lowest = std::min(lowest, bad);
        // Taking the slot out first keeps a dangling pointer from staying in the list, and the
        // slot goes before the symbol because its tree still refers to it.
        delete mExpressions.takeAt(bad);
        mSymbols->DeleteSymbol(s, false);
    }
    if (lowest < mExpressions.size())
        AddIndicesToDirtyList(lowest);
}

// Part of the scope's symbol operations; nothing calls it today.
void ZCalcScopeContainer::HandleOldSymbol(symbol* sym, ICalculationTransactionInfo* transaction)
{
    if (!sym)
        return;
    sym->type = SymbolUndefined;
    SymbolInvalidated(sym, transaction);
    // The dependants are invalidated while the list still exists. The pointer is then cleared so
    // that a later walk over the dependencies finds an empty list and not freed entries.
    ZCalcNodeHelper::DestroySymbolList(sym->dependencies);
    sym->dependencies = nullptr;
}
