/*
 * Keeps an ordered list of expression slots and a symbol table for one scope, and keeps both in
 * step as expressions are assigned, inserted, moved or removed. PrepareForExpressionAssignment
 * first looks for a slot that already claims the assigned symbol; AssignExpression and
 * InsertExpression choose the define or redefine step from its answer. Slots are addressed by
 * index, so the indices touched by a change gather in mModifiedIndices until NotifyDirtyListeners
 * announces and empties them. A suspension map records what depends on one data source, and ending
 * the suspension re-evaluates the dependents that asked for it.
 */
#include "Model/ZCalcScopeContainer.h"

#include "Language/ZCalcParser.h"
#include "Model/ZCalcExpression.h"
#include "Model/ZCalcExpressionHelper.h"
#include "Model/ZCalcScopedExpression.h"
#include "Model/ZCalcManager.h"
#include "Symbols/ZCalcContainerManager.h"
#include "Symbols/ZCalcDataSourceManager.h"
#include "Symbols/ZCalcSymbolArray.h"
#include "Symbols/ZCalcSymbolContainer.h"
#include "Transactions/ZCalcSymbolDependencyMap.h"
#include "Trees/ZCalcNodeHelper.h"

#include <QDebug>

using namespace ZCalcParserLib;

ZCalcScopeContainer::ZCalcScopeContainer(ScopeType scope, bool createsDataSources)
    : mScopeType(scope), mSymbols(new ZCalcSymbolContainer), mCreatesDataSources(createsDataSources)
{
}

ZCalcScopeContainer::~ZCalcScopeContainer()
{
    // Has to run before mSymbols is deleted, because it deletes the slots and then clears that
    // table. The data sources are left in place.
    FreeScopedResources(false);
    delete mSuspensionMap;
    delete mSymbols;
}

symbol* ZCalcScopeContainer::LookupSymbol(const char* name) { return mSymbols ? mSymbols->Lookup(name) : nullptr; }

int ZCalcScopeContainer::NumSymbols() { return mSymbols ? mSymbols->GetNumSymbols() : 0; }

// A name already in the table yields the existing symbol unchanged; the scope is stamped on newly
// created symbols only.
symbol* ZCalcScopeContainer::AddNewSymbol(const char* name)
{
    if (!mSymbols || !name)
        return nullptr;
    bool created = false;
    symbol* s = mSymbols->Lookup(name, true, created);
    if (s && created)
        s->scope = mScopeType;
    return s;
}

bool ZCalcScopeContainer::EnumerateSymbols(QStringList& names)
{
    bool any = false;
    for (symbol* s = mSymbols ? mSymbols->NextSymbol(nullptr) : nullptr; s; s = mSymbols->NextSymbol(s)) {
        names.append(QString::fromUtf8(s->name));
        any = true;
    }
    return any;
}

void ZCalcScopeContainer::InitializeSymbols(SymbolType type, double value)
{
    for (symbol* s = mSymbols ? mSymbols->NextSymbol(nullptr) : nullptr; s; s = mSymbols->NextSymbol(s)) {
        s->type = type;
        s->value = value;
    }
}

// Blank slots do not count, so a scope without symbols that holds one blank slot is still empty.
bool ZCalcScopeContainer::IsEmpty()
{
    if (NumSymbols() > 0)
        return false;
    for (int i = 0; i < mExpressions.size(); ++i)
        if (!IsExpressionEmpty(i))
            return false;
    return true;
}

// ---- slots ----

ZCalcScopedExpression* ZCalcScopeContainer::GetScopedExpression(int index) const
{
    return index >= 0 && index < mExpressions.size() ? mExpressions.at(index) : nullptr;
}

ZCalculationSupport::ICalculationExpression* ZCalcScopeContainer::GetExpression(int index)
{
    return GetScopedExpression(index);
}

ICalculationExpressionAccess* ZCalcScopeContainer::GetExpressionAccess(int index)
{
    return GetScopedExpression(index);
}

// An index out of range counts as empty too. AssignExpression relies on this when it is called
// with -1.
bool ZCalcScopeContainer::IsExpressionEmpty(int index)
{
    ZCalcScopedExpression* slot = GetScopedExpression(index);
    return !slot || !slot->GetExpression() || !slot->GetRootNode();
}

// Narrower than IsExpressionEmpty: the slot must hold an expression object that has no root node.
// A slot without any expression is passed over.
int ZCalcScopeContainer::GetEmptyExpressionIndex()
{
    for (int i = 0; i < mExpressions.size(); ++i)
        if (mExpressions.at(i)->GetExpression() && !mExpressions.at(i)->GetRootNode())
            return i;
    return -1;
}

void ZCalcScopeContainer::InsertSlot(int index, ZCalcScopedExpression* slot) { mExpressions.insert(index, slot); }

// Turns a requested index into a usable one, appending a blank slot where needed. With 3 slots, 1
// gives 1; 5 gives -1 without create, or 3 with it; a negative index appends and gives 3 whatever
// create says.
int ZCalcScopeContainer::VerifyExpressionIndex(int index, bool create)
{
    if (index >= 0 && index < mExpressions.size())
        return index;
    if (index >= 0 && !create)
        return -1;
    mExpressions.append(new ZCalcScopedExpression(this, new ZCalcExpression()));
    return mExpressions.size() - 1;
}

// Classifies an assignment by who already claims its symbol. For a root that is no assignment,
// otherIndex is left untouched, so callers set it to -1 beforehand.
ZCalcScopeContainer::AssignmentCheck ZCalcScopeContainer::PrepareForExpressionAssignment(int index, ASTNode* root,
                                                                                         bool replace, bool recycling,
                                                                                         int& otherIndex)
{
    if (!root || (root->nodeType != NodeAssignment && root->nodeType != NodeBadAssignment))
        return AssignNone;
    bool isDefinition = false;
    // Passing true also finds a slot whose assignment to this symbol failed, so a failed
    // definition still claims the name.
    otherIndex = GetAssignmentExpressionIndex(root->left.sym, true, isDefinition);
    if (index >= 0 && otherIndex == index)
        return AssignSameIndex;
    if (otherIndex < 0)
        return recycling ? AssignRecycledSymbol : AssignNewSymbol;
    if (replace)
        return AssignOtherIndex;
    // Without anyone to ask, the duplicate is refused: two slots must never define one symbol.
    ZCalcDuplicateAssignmentQueryEventArgs args(root->left.sym ? root->left.sym->name : nullptr);
    DuplicateAssignmentQuery.Raise(this, &args);
    return args.mRedefine ? AssignOtherIndex : AssignDuplicate;
}

// Returns 0 when the expression was taken, 1 when it could not be placed, and 2 when another slot
// defines the symbol and redefining was refused.
int ZCalcScopeContainer::AssignExpression(int index, ZCalcExpression* expression, symbol*, bool replace,
                                          const ExperimentUID& id, ICalculationTransactionInfo* transaction,
                                          int& outIndex)
{
    if (!expression)
        return 1;
    int other = -1;
    const AssignmentCheck check =
        PrepareForExpressionAssignment(index, expression->GetRootNode(), replace, false, other);
    if (transaction)
        transaction->SetScope(mScopeType);
    switch (check) {
    case AssignNone:
    case AssignNewSymbol: {
        // Only a plain expression may be appended for an index past the end. With 3 slots and
        // index 5 it lands in slot 3, while a new assignment fails with 1; a negative index
        // appends in both cases.
        outIndex = VerifyExpressionIndex(index, check == AssignNone);
        if (outIndex < 0)
            return 1;
        AddToDirtyList(outIndex, false);
        // Tests the caller's index, not outIndex: if a slot was just appended, index is out of
        // range, counts as empty, and leads to the define step.
        if (IsExpressionEmpty(index))
            DefineNewExpression(outIndex, expression, id, transaction);
        else
            RedefineNewExpression(outIndex, expression, id, transaction);
        if (transaction)
            transaction->SetScopeExpressionIndex(outIndex);
        NotifyDirtyListeners();
        return 0;
    }
    case AssignSameIndex:
        outIndex = VerifyExpressionIndex(index, false);
        if (outIndex < 0)
            return 1;
        RedefineExpression(outIndex, expression, id, transaction);
        if (transaction)
            transaction->SetScopeExpressionIndex(outIndex);
        // Marked after the redefinition, with the notification left to AddToDirtyList, which holds
        // it back while a suspension map exists.
        AddToDirtyList(outIndex, true);
        return 0;
    case AssignDuplicate:
        outIndex = VerifyExpressionIndex(index, false);
        return outIndex < 0 ? 1 : 2;
    case AssignOtherIndex:
        // Taking over a definition needs two existing slots, so a negative index is refused here
        // instead of appending one.
        if (index < 0 || index >= mExpressions.size() || other < 0 || other >= mExpressions.size())
            return 1;
        AddToDirtyList(index, false);
        AddToDirtyList(other, false);
        RedefineExpressionAtIndex(other, index, expression, id, transaction);
        if (transaction)
            transaction->SetScopeExpressionIndex(index);
        NotifyDirtyListeners();
        return 0;
    default:
        return 1;
    }
}

int ZCalcScopeContainer::InsertExpression(int index, ZCalcExpression* expression, symbol*, bool replace,
                                          const ExperimentUID& id, ICalculationTransactionInfo* transaction,
                                          int& outIndex)
{
    if (!expression)
        return 1;
    const bool recycling = transaction && transaction->GetRecylingDeletedSymbol();
    int other = -1;
    // NumExpressions() is passed in place of index because the expression gets a slot of its own:
    // a definition now sitting at index belongs to another slot and must not be taken for the same
    // one.
    const AssignmentCheck check =
        PrepareForExpressionAssignment(NumExpressions(), expression->GetRootNode(), replace, recycling, other);
    if (transaction)
        transaction->SetScope(mScopeType);
    // Leaves before a slot is inserted, so a refused duplicate changes nothing in the list.
    if (check == AssignDuplicate)
        return 2;
    // A negative index first appends a blank slot, and the new one then goes in before it: with 3
    // slots, the expression lands at 3 and the blank moves to 4.
    outIndex = VerifyExpressionIndex(index, false);
    if (outIndex < 0)
        return 1;
    // Remembered as a pointer because the insertion can shift it: a defining slot at 2 is found at
    // 3 after inserting at 1. With no defining slot, other is -1 and this is null.
    ZCalcScopedExpression* definingSlot = GetScopedExpression(other);
    InsertSlot(outIndex, new ZCalcScopedExpression(this, new ZCalcExpression()));
    // The slots behind the insertion point have new indices as well, so they are marked through to
    // the end.
    AddIndicesToDirtyList(outIndex);
    const bool restoring = transaction && transaction->GetBehavior() == ReverseChanges;
    switch (check) {
    case AssignNone:
    case AssignNewSymbol:
    case AssignRecycledSymbol:
        if (check == AssignRecycledSymbol)
            DefineNewExpressionForDeletedSymbol(outIndex, expression, id, transaction);
        else
            DefineNewExpression(outIndex, expression, id, transaction);
        NotifyDirtyListeners();
        // When a transaction is being reversed, the manager is told once the slot is filled and
        // the listeners have run. The scope passed is the owner's current one, or this container's
        // own without an owner.
        if (restoring)
            if (ICalculationManager* manager = CalculationManager())
                manager->NotifyExpressionRestored(GetScopedExpression(outIndex),
                                                  mOwner ? mOwner->GetCurrentScope() : mScopeType);
        return 0;
    case AssignOtherIndex: {
        // The defining slot may have moved by the insertion; find it again by identity.
        const int from = mExpressions.indexOf(definingSlot);
        if (from < 0 || from == outIndex) {
            // Leave no empty slot behind for a refused insertion.
            delete mExpressions.takeAt(outIndex);
            return 1;
        }
        AddToDirtyList(from, false);
        RedefineExpressionAtIndex(from, outIndex, expression, id, transaction);
        NotifyDirtyListeners();
        return 0;
    }
    default:
        delete mExpressions.takeAt(outIndex);
        return 1;
    }
}

// Appends at the end and, unlike AssignExpression, refuses a symbol that is already claimed
// without raising the duplicate query. The new index is marked but not announced; it waits for the
// next NotifyDirtyListeners.
int ZCalcScopeContainer::SetNewExpression(ZCalcExpression* expression, int& outIndex)
{
    if (!expression)
        return 1;
    ASTNode* root = expression->GetRootNode();
    if (root && (root->nodeType == NodeAssignment || root->nodeType == NodeBadAssignment)) {
        bool isDefinition = false;
        if (GetAssignmentExpressionIndex(root->left.sym, true, isDefinition) >= 0)
            return 1;
    }
    outIndex = VerifyExpressionIndex(-1, true);
    AddToDirtyList(outIndex, false);
    expression->DetermineDependencies();
    mExpressions.at(outIndex)->SetExpression(expression, false);
    return 0;
}

int ZCalcScopeContainer::AddAssignmentExpression(ZCalcExpression* expression, symbol*, const ExperimentUID&,
                                                 int& outIndex)
{
    if (!expression || !expression->GetRootNode() || expression->GetRootNode()->nodeType != NodeBadAssignment)
        return 1;
    if (!expression->GetCalcDataSourceID().isNull())
        expression->AdoptCalcDataSource(expression->GetCalcDataSourceID(), false);
    const int empty = GetEmptyExpressionIndex();
    ZCalcScopedExpression* slot = nullptr;
    // The first blank slot decides the place. With 3 slots and none blank, the new one becomes 3;
    // a blank at 2 moves to 3 and the new slot takes 2; a blank at 1 is filled where it is.
    if (empty < 0) {
        slot = new ZCalcScopedExpression(this, expression);
        mExpressions.append(slot);
        outIndex = mExpressions.size() - 1;
    } else if (empty == mExpressions.size() - 1) {
        // An empty slot stays last.
        slot = new ZCalcScopedExpression(this, expression);
        InsertSlot(empty, slot);
        outIndex = empty;
    } else {
        slot = mExpressions.at(empty);
        slot->SetExpression(expression, false);
        outIndex = empty;
    }
    // Done after the branches because the slot that holds the expression is known only then.
    expression->SetCalculationMeasurementExpression(slot);
    AddToDirtyList(outIndex, false);
    NotifyDirtyListeners();
    return 0;
}

int ZCalcScopeContainer::InsertEmptyExpression(int index)
{
    // A negative index just appends a blank slot, with no marking and no notification. Otherwise
    // index must name an existing slot, so one equal to the slot count returns 1.
    if (index < 0) {
        VerifyExpressionIndex(index, false);
        return 0;
    }
    if (VerifyExpressionIndex(index, false) < 0)
        return 1;
    const ExpressionConfigurationInfo config = mOwner ? mOwner->GetExpressionConfiguration()
                                                      : ExpressionConfigurationInfo();
    auto* expression = new ZCalcExpression(config, nullptr, ValidityNoExpression);
    InsertSlot(index, new ZCalcScopedExpression(this, new ZCalcExpression()));
    AddIndicesToDirtyList(index);
    DefineNewExpression(index, expression, ZData::NullDataSourceID, nullptr);
    NotifyDirtyListeners();
    return 0;
}

bool ZCalcScopeContainer::SetExpressionConfiguration(int index, const ExpressionConfigurationInfo& configuration,
                                                     bool flag)
{
    ZCalcScopedExpression* slot = GetScopedExpression(index);
    // The decimal separator setting must stay as it is: a configuration that differs from the
    // slot's in usesDecimalComma is refused.
    if (!slot || !slot->GetConfigInfo() || slot->GetConfigInfo()->usesDecimalComma != configuration.usesDecimalComma)
        return false;
    bool changed = false;
    const bool result = slot->SetConfiguration(configuration, flag, changed);
    if (result && changed) {
        AddToDirtyList(index, false);
        NotifyDirtyListeners();
    }
    return result;
}

// Here to is a gap in the list before the move, which is why it may equal the slot count. Of 4
// slots, moving 1 to 3 reinserts at 2, returns 2 and marks 1 to 2; moving 3 to 1 returns 1 and
// marks 1 to 3.
int ZCalcScopeContainer::MoveExpression(int from, int to)
{
    const int count = mExpressions.size();
    if (from < 0 || from == to || to < 0 || to > count || from >= count)
        return -1;
    ZCalcScopedExpression* slot = mExpressions.takeAt(from);
    int result;
    if (to < from) {
        mExpressions.insert(to, slot);
        AddIndicesToDirtyList(to, from);
        result = to;
    } else {
        mExpressions.insert(to - 1, slot);
        AddIndicesToDirtyList(from, to - 1);
        result = to - 1;
    }
    NotifyDirtyListeners();
    return result;
}

bool ZCalcScopeContainer::RemoveExpression(int index, bool keepDataSource, ICalculationTransactionInfo* transaction)
{
    ZCalcScopedExpression* slot = GetScopedExpression(index);
    if (!slot)
        return false;
    if (slot->GetExpression()) {
        // The used symbols, data sets and assigned symbol are collected first, because they are
        // read from the expression that is about to be removed.
        ZCalcSymbolArray used;
        slot->GetExpressionDependencies(used);
        const QList<ZExpressionDataDependencyInfo> oldDataSets = DataSetDependenciesOf(slot->GetExpression());
        symbol* assigned = slot->GetAssignedSymbol(false);
        slot->RemoveExpression(keepDataSource, keepDataSource);
        if (assigned) {
            // Set to undefined before SymbolInvalidated runs, so that call already sees the symbol
            // without a value. The dependency list is destroyed only afterwards, and its pointer
            // cleared so that nobody follows it.
            assigned->type = SymbolUndefined;
            SymbolInvalidated(assigned, transaction);
            ZCalcNodeHelper::DestroySymbolList(assigned->dependencies);
            assigned->dependencies = nullptr;
        }
        // The slot is still listed while the orphans are looked for.
        RemoveOrphanedSymbols(used, transaction);
        HandleChangedDataSetDependencies(oldDataSets, {});
        // Looked up again by identity, so the removal below does not depend on the list having
        // stayed the same during the calls above.
        index = mExpressions.indexOf(slot);
    } else {
        qDebug() << "Unexpected state in RemoveExpression() where old scoped expression doesn't contain an expression!";
    }
    // The only slot stays, empty.
    if (mExpressions.size() > 1)
        delete mExpressions.takeAt(index);
    // After a removal, index names the slot that moved up: taking out 1 of 3 marks the former slot
    // 2, now at 1. A sole slot was kept, so it is marked as changed itself.
    AddIndicesToDirtyList(index);
    NotifyDirtyListeners();
    return true;
}

// Part of the scope's operations; empty expressions go through TrimEmptyExpressions.
bool ZCalcScopeContainer::RemoveEmptyExpression(int index)
{
    // Having nothing to remove counts as success. The second test is needed because
    // IsExpressionEmpty is also true for an index out of range.
    if (!IsExpressionEmpty(index) || !GetScopedExpression(index))
        return true;
    delete mExpressions.takeAt(index);
    AddIndicesToDirtyList(index);
    return true;
}

bool ZCalcScopeContainer::TrimEmptyExpressions(bool all, bool trailing, bool keepLast)
{
    int n = mExpressions.size();
    if (n == 0)
        return false;
    bool removed = false;
    // From here n is the end of the range to trim, and lowering it shields the last blank slot.
    // For A, blank, B, blank, blank with all three flags set, trailing removes index 3, all
    // removes index 1, and A, B, blank remain.
    if (keepLast && IsExpressionEmpty(n - 1))
        --n;
    if (trailing) {
        while (n > 0 && IsExpressionEmpty(n - 1)) {
            delete mExpressions.takeAt(n - 1);
            removed = true;
            --n;
            if (n == 0)
                return true;
        }
    }
    if (all) {
        for (int i = 0; i < n;) {
            // After a removal the next slot has moved to i, so i advances only past slots that are
            // kept.
            if (IsExpressionEmpty(i)) {
                delete mExpressions.takeAt(i);
                removed = true;
                --n;
            } else {
                ++i;
            }
        }
    }
    return removed;
}

void ZCalcScopeContainer::ClearExpressions(bool removeDataSources)
{
    // Pending indices would point at slots that are about to go.
    mModifiedIndices.clear();
    while (!mExpressions.isEmpty()) {
        // Taken off the list before it is deleted, so a lookup made during the deletion cannot
        // return it.
        ZCalcScopedExpression* slot = mExpressions.takeFirst();
        if (removeDataSources && slot->GetExpression())
            slot->GetExpression()->RemoveDataSource(false);
        delete slot;
    }
}

void ZCalcScopeContainer::FreeScopedResources(bool removeDataSources)
{
    ClearExpressions(removeDataSources);
    // The IDs are copied out while the table is still filled; ClearSymbols below would lose them.
    if (removeDataSources && mSymbols) {
        QList<ExperimentUID> ids;
        mSymbols->GetSymbolDataSourceIDs(ids);
        for (const ExperimentUID& id : ids)
            ZCalcExpressionHelper::RemoveCalculationDataSource(id, false);
    }
    if (mSymbols)
        mSymbols->ClearSymbols();
    mMorphedIDTriplets.clear();
    qDeleteAll(mMementos);
    mMementos.clear();
}

// ---- lookups ----

int ZCalcScopeContainer::GetAssignmentExpressionIndex(symbol* sym, bool includeFailed, bool& isDefinition)
{
    if (!sym)
        return -1;
    // A symbol with a definition is matched only by the slot whose root node is that definition;
    // failed assignments are not tried, even with includeFailed. Since isDefinition is written
    // only when a slot is found, callers initialize it.
    if (sym->type != SymbolFunction && sym->type != SymbolUserFunction && sym->definition) {
        for (int i = 0; i < mExpressions.size(); ++i)
            if (mExpressions.at(i)->GetRootNode() == sym->definition) {
                isDefinition = true;
                return i;
            }
        return -1;
    }
    if (includeFailed)
        for (int i = 0; i < mExpressions.size(); ++i)
            if (mExpressions.at(i)->OwnsFailedAssignment(sym)) {
                isDefinition = false;
                return i;
            }
    return -1;
}

int ZCalcScopeContainer::GetBadAssignmentExpressionIndex(symbol* sym, bool evenIfDefined)
{
    // Normally just an undefined symbol is looked up; evenIfDefined lifts that condition.
    if (!sym || (!evenIfDefined && sym->type != SymbolUndefined))
        return -1;
    for (int i = 0; i < mExpressions.size(); ++i)
        if (mExpressions.at(i)->OwnsFailedAssignment(sym))
            return i;
    return -1;
}

int ZCalcScopeContainer::GetDataSourceExpressionIndex(const ExperimentUID& id)
{
    for (int i = 0; i < mExpressions.size(); ++i)
        if (mExpressions.at(i)->GetDataSourceID() == id)
            return i;
    return -1;
}

// Part of the scope's index lookups; nothing looks an expression up by origin today.
int ZCalcScopeContainer::GetOriginExpressionIndex(int origin)
{
    for (int i = 0; i < mExpressions.size(); ++i)
        if (mExpressions.at(i)->GetOriginIndex() == origin)
            return i;
    return -1;
}

// ---- modified slots ----

void ZCalcScopeContainer::AddToDirtyList(int index, bool notify)
{
    // An index is listed once at most. Marking it again before the list is emptied does nothing,
    // and raises no notification either.
    if (index < 0 || index >= mExpressions.size() || mModifiedIndices.contains(index))
        return;
    mModifiedIndices.append(index);
    mExpressions.at(index)->ClearStrings();
    if (notify && !mSuspensionMap)
        NotifyDirtyListeners();
}

// Marks from the given slot to the last one, for insertions and removals that shift whatever
// follows.
void ZCalcScopeContainer::AddIndicesToDirtyList(int from) { AddIndicesToDirtyList(from, mExpressions.size() - 1); }

void ZCalcScopeContainer::AddIndicesToDirtyList(int from, int to)
{
    if (from < 0 || from >= mExpressions.size())
        return;
    for (int i = from; i <= to && i < mExpressions.size(); ++i)
        if (!mModifiedIndices.contains(i)) {
            mModifiedIndices.append(i);
            mExpressions.at(i)->ClearStrings();
        }
}

bool ZCalcScopeContainer::NotifyDirtyListeners()
{
    if (mModifiedIndices.isEmpty())
        return false;
    // Raised before the list is emptied, so listeners can read the indices through
    // GetModifiedExpressionIndex during the event.
    ExpressionsModified.Raise(this);
    mModifiedIndices.clear();
    return true;
}

int ZCalcScopeContainer::GetModifiedExpressionIndex(int position)
{
    return position >= 0 && position < mModifiedIndices.size() ? mModifiedIndices.at(position) : -1;
}

// ---- suspension ----

bool ZCalcScopeContainer::BeginSuspendingDependentExpressionEvaluation(const ExperimentUID& dataSourceID)
{
    ZCalcDataSourceManager* manager = mOwner ? mOwner->GetDataSourceManager() : nullptr;
    symbol* s = manager ? manager->FindDataSource(dataSourceID) : nullptr;
    // One suspension at a time: a second begin is refused until the first has ended.
    if (!s || mSuspendedSymbol)
        return false;
    if (!mSuspensionMap)
        mSuspensionMap = new ZCalcSymbolDependencyMap(mSymbols, true);
    // A dependency may be recorded on the data source's symbol or on the symbol it links to, so
    // both are tried.
    if (mSuspensionMap->ContainsDependency(s, false) || (s->link && mSuspensionMap->ContainsDependency(s->link, false))) {
        mSuspendedSymbol = s;
        return true;
    }
    // Nothing depends on this source, so the map goes again. AddToDirtyList takes a non-null map
    // as a sign that notifications are held back.
    delete mSuspensionMap;
    mSuspensionMap = nullptr;
    return false;
}

bool ZCalcScopeContainer::EndSuspendingDependentExpressionEvaluation(const ExperimentUID& dataSourceID)
{
    ZCalcDataSourceManager* manager = mOwner ? mOwner->GetDataSourceManager() : nullptr;
    symbol* s = manager ? manager->FindDataSource(dataSourceID) : nullptr;
    // The end call must name the data source the suspension began with; any other leaves it
    // running.
    if (!s || s != mSuspendedSymbol || !mSuspensionMap)
        return false;
    ZCalcSymbolDependencyMap* map = mSuspensionMap;
    // The members are cleared before the loop, so the re-evaluations run with the suspension
    // already over. The local pointer keeps the map alive until they are done.
    mSuspensionMap = nullptr;
    mSuspendedSymbol = nullptr;
    for (int i = 0; i < map->GetDependencyCount(); ++i) {
        if (!map->SymbolRequestsEvaluation(i))
            continue;
        symbol* dependent = map->GetDependencySymbol(i);
        bool isDefinition = false;
        // Passing true also finds slots whose assignment failed, so they get another evaluation.
        ZCalcScopedExpression* slot = GetScopedExpression(GetAssignmentExpressionIndex(dependent, true, isDefinition));
        if (slot)
            slot->ReevaluateExpression(IsMultiValueData(SymbolType(dependent->type)));
    }
    delete map;
    return true;
}

bool ZCalcScopeContainer::IsSuspendingDependentExpressionEvaluation(const ExperimentUID& dataSourceID, bool flag)
{
    ZCalcDataSourceManager* manager = mOwner ? mOwner->GetDataSourceManager() : nullptr;
    symbol* s = manager ? manager->FindDataSource(dataSourceID) : nullptr;
    if (!mSuspensionMap || !s)
        return false;
    if (mSuspensionMap->ContainsDependency(s, flag))
        return true;
    // The linked symbol must be a dependency at all and also pass the test with flag; with flag
    // false both calls ask the same.
    return s->link && mSuspensionMap->ContainsDependency(s->link, false)
        && mSuspensionMap->ContainsDependency(s->link, flag);
}
