// Result-type morphing: the data-source ids a calculation had in each result class.
#include "Model/ZCalcScopeContainer.h"

#include "Model/ZCalcExpression.h"
#include "Model/ZCalcExpressionHelper.h"
#include "Model/ZCalcScopedExpression.h"
#include "Validation/ZCalcExpressionInfoFlags.h"

using namespace ZCalcParserLib;

namespace {
// Groups the plain and the assigned form of a result type, so that adding or dropping an
// assignment around a calculation does not count as a change of kind.
enum ResultClass { ClassNone, ClassSingle, ClassMulti, ClassRange };

ResultClass ClassOf(ResultType type)
{
    switch (type) {
    case ResultSingleValue:
    case ResultAssignedSingleValue: return ClassSingle;
    case ResultMultiValue:
    case ResultAssignedMultiValue: return ClassMulti;
    case ResultModelRange:
    case ResultAssignedModelRange: return ClassRange;
    default: return ClassNone;
    }
}
} // namespace

// Compares classes rather than exact types: ResultSingleValue to ResultAssignedSingleValue is no
// change, while ResultSingleValue to ResultModelRange is one. An old type without a class counts
// as changed as soon as the new type differs. When the new type is ResultNone the answer is false
// with indeterminate set, so callers must read both results to tell "unchanged" from "not known
// yet".
bool ZCalcScopeContainer::ExpressionTypeHasChanged(ResultType oldType, ResultType newType, bool& indeterminate)
{
    indeterminate = false;
    const ResultClass oldClass = ClassOf(oldType);
    const bool changed = oldType != newType && (oldClass == ClassNone || ClassOf(newType) != oldClass);
    if (changed && newType != ResultNone)
        return true;
    if (changed)
        indeterminate = true;
    return false;
}

// Works out both types from the expressions, hands them back through oldType and newType, and
// leaves the comparison to the overload on types. A null expression counts as ResultNone.
bool ZCalcScopeContainer::ExpressionTypeHasChanged(ZCalcExpression* oldExpression, ZCalcExpression* newExpression,
                                                   const ExperimentUID& id, ResultType& oldType, ResultType& newType,
                                                   bool& indeterminate)
{
    oldType = oldExpression ? oldExpression->GetExpressionType(true) : ResultNone;
    newType = newExpression ? newExpression->GetExpressionType(true) : ResultNone;
    // An expression that has no type of its own yet still gets a chance at one: use of a
    // measurement makes it multi-valued, and failing that the type is looked up from the data
    // source id, provided there is one. Only if both give nothing does the comparison end up
    // indeterminate.
    if (newType == ResultNone && newExpression) {
        if (ZCalcExpressionInfoFlags::UsesAnyMeasurement(newExpression->GetResultInfo().flags2))
            newType = ResultMultiValue;
        else if (!id.isNull())
            newType = ZCalcExpressionHelper::GetResultType(id, newExpression->GetAssignmentSymbol() != nullptr);
    }
    return ExpressionTypeHasChanged(oldType, newType, indeterminate);
}

// The flag keep is only ever raised here, never cleared, so the caller has to initialise it;
// indeterminate is reset on each call.
bool ZCalcScopeContainer::ExpressionTypeHasChanged(ZCalcExpression* expression, ResultType newType,
                                                   ICalculationTransactionInfo* transaction, bool& indeterminate,
                                                   bool& keep)
{
    const ResultType oldType = expression ? expression->GetExpressionType(true) : ResultNone;
    const bool changed = ExpressionTypeHasChanged(oldType, newType, indeterminate);
    if (changed || newType != ResultNone)
        return changed;
    // From here on newType is ResultNone. A multi-value calculation whose data source has a
    // counterpart in the transaction is reported as changed with keep set, even though the
    // comparison above may have left indeterminate true.
    if (IsMultiValueData(oldType) && transaction && expression
        && !transaction->GetCorrespondingDataSourceID(expression->GetCalcDataSourceID()).isNull()) {
        keep = true;
        return true;
    }
    return false;
}

bool ZCalcScopeContainer::UpdateMorphedIDTripletMember(ExperimentUID& member, const ExperimentUID& id)
{
    // A null id means "nothing known for this class" and must not wipe out an id remembered
    // earlier.
    if (id.isNull())
        return false;
    member = id;
    return true;
}

// Merges the ids into the first triplet that shares a non-null member with them, or appends a new
// triplet, and returns true only for the append. With {S1, M1, null} stored, adding {S1, null, R1}
// turns it into {S1, M1, R1} and returns false. A differing non-null id replaces the stored one.
bool ZCalcScopeContainer::AddMorphedDataSourceIDTriplet(const ExperimentUID& single, const ExperimentUID& multi,
                                                        const ExperimentUID& range)
{
    for (ZCalcMorphedIDTriplet& t : mMorphedIDTriplets) {
        bool matches = false;
        // Null members of the stored triplet are skipped, since two ids that are both absent say
        // nothing about belonging to the same calculation.
        if (!t.mSingleValueID.isNull())
            matches = t.mSingleValueID == single;
        if (!matches && !t.mMultiValueID.isNull())
            matches = t.mMultiValueID == multi;
        if (!matches && !t.mModelRangeID.isNull())
            matches = t.mModelRangeID == range;
        if (!matches)
            continue;
        UpdateMorphedIDTripletMember(t.mSingleValueID, single);
        UpdateMorphedIDTripletMember(t.mMultiValueID, multi);
        UpdateMorphedIDTripletMember(t.mModelRangeID, range);
        return false;
    }
    mMorphedIDTriplets.append({single, multi, range});
    return true;
}

// Files the expression's current id under the class it has now and oldID under one of the other
// two. An immediate calculation that used to be multi-valued gives {current, oldID, none}; a model
// range that used to be a single value gives {oldID, none, current}. The current id is read from
// the expression, so its new data source must already be in place.
void ZCalcScopeContainer::AddMorphedDataSourceIDTriplet(ResultType oldType, const ExperimentUID& oldID,
                                                        ZCalcExpression* expression)
{
    if (!expression)
        return;
    const ExperimentUID current = expression->GetCalcDataSourceID();
    const ExperimentUID none;
    const bool oldSingle = IsSingleValueData(oldType);
    const bool oldMulti = IsMultiValueData(oldType);
    bool valid = false;
    if (expression->IsAnImmediateCalculation(valid))
        AddMorphedDataSourceIDTriplet(current, oldMulti ? oldID : none, oldMulti ? none : oldID);
    else if (expression->IsAModelRange())
        AddMorphedDataSourceIDTriplet(oldSingle ? oldID : none, oldSingle ? none : oldID, current);
    else
        AddMorphedDataSourceIDTriplet(oldSingle ? oldID : none, current, oldSingle ? none : oldID);
}

// The outputs are written only on a hit, and even then either may be null if the calculation has
// not been recorded in that class.
bool ZCalcScopeContainer::QueryMorphedSVSourceID(const ExperimentUID& single, ExperimentUID& multi,
                                                 ExperimentUID& range)
{
    for (const ZCalcMorphedIDTriplet& t : mMorphedIDTriplets)
        if (t.mSingleValueID == single) {
            multi = t.mMultiValueID;
            range = t.mModelRangeID;
            return true;
        }
    return false;
}

bool ZCalcScopeContainer::QueryMorphedMVSourceID(const ExperimentUID& multi, ExperimentUID& single,
                                                 ExperimentUID& range)
{
    for (const ZCalcMorphedIDTriplet& t : mMorphedIDTriplets)
        if (t.mMultiValueID == multi) {
            single = t.mSingleValueID;
            range = t.mModelRangeID;
            return true;
        }
    return false;
}

bool ZCalcScopeContainer::QueryMorphedMRSourceID(const ExperimentUID& range, ExperimentUID& single,
                                                 ExperimentUID& multi)
{
    for (const ZCalcMorphedIDTriplet& t : mMorphedIDTriplets)
        if (t.mModelRangeID == range) {
            single = t.mSingleValueID;
            multi = t.mMultiValueID;
            return true;
        }
    return false;
}

// Finds the id the calculation had when it last was of newType's class, starting from oldID in
// oldType's class. With {S1, M1, null} stored, going from single S1 to a multi-value type yields
// M1 and true, while going to a model range yields false.
bool ZCalcScopeContainer::QueryMorphedSourceID(ResultType oldType, ResultType newType, ExperimentUID& oldID,
                                               ExperimentUID& newID)
{
    // What a and b hold depends on the query: multi and range for an old single value, single and
    // range for an old multi value, single and multi for an old model range.
    ExperimentUID a;
    ExperimentUID b;
    bool found = false;
    switch (ClassOf(oldType)) {
    case ClassSingle:
        found = QueryMorphedSVSourceID(oldID, a, b);
        if (found)
            newID = IsMultiValueData(newType) ? a : b;
        break;
    case ClassMulti:
        found = QueryMorphedMVSourceID(oldID, a, b);
        if (found)
            newID = IsSingleValueData(newType) ? a : b;
        break;
    case ClassRange:
        found = QueryMorphedMRSourceID(oldID, a, b);
        if (found)
            newID = IsSingleValueData(newType) ? a : b;
        break;
    default:
        return false;
    }
    // A matching triplet may still lack an id for the new class, and that counts as not found.
    return found && !newID.isNull();
}

// Binds the expression to its slot, commits a newly created data source, records the morph and
// then tells the expression and the slot. The result is true only if created was passed in and the
// source did not get committed here, either because the slot or expression is absent or because
// the commit failed.
bool ZCalcScopeContainer::HandleSourceTypeChanged(int index, ZCalcExpression* expression, ResultType oldType,
                                                  const ExperimentUID& oldID, bool created, bool notify,
                                                  ICalculationTransactionInfo* transaction)
{
    ZCalcScopedExpression* slot = GetScopedExpression(index);
    if (!slot || !expression)
        return created;
    const PreferredSourceBehavior behavior = transaction ? transaction->GetBehavior() : KeepSource;
    const bool renamePending = transaction && transaction->GetRenameIsPending();
    expression->SetCalculationMeasurementExpression(slot);
    if (created) {
        // A failed commit ends the work before any triplet is stored or any notification goes out,
        // so nothing refers to a source that was not committed.
        if (!expression->CommitCalcDataSource())
            return true;
        expression->PrepareForMorphing(oldID);
        AddMorphedDataSourceIDTriplet(oldType, oldID, expression);
    }
    expression->NotifyMorphedDataSource(oldID, behavior, !notify, renamePending);
    slot->NotifyMorphedExpression(oldID, behavior, !notify);
    return false;
}
