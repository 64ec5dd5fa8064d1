/*
 * Keeps the calculation subscribed to value changes in its own data sets and looks up the data
 * bundle of a set. A set that is added or recovered passes through RestoreDataSetEvents, which
 * drops the old subscription before making a new one, and ReleaseDataSetEvents undoes this for the
 * sets in mDataSets.
 */
#include "Calculations/ZCalculationMeasurement.h"

#include "DataSets/ZDataSet.h"

namespace {

using ValuesDelegate = ZTwoArgDelegate<ZCalculationMeasurement, ZCalculationMeasurement, ZDataSet&,
                                       ZData::ZDataChangedEventArgs&>;

} // namespace

// ---- the measurement's subscriptions to its own data sets ----

void ZCalculationMeasurement::ReleaseDataSetEvents()
{
    for (ZDataSet* set : qAsConst(mDataSets))
        set->DataSetValuesChanged.Unsubscribe(ValuesDelegate(this, &ZCalculationMeasurement::OnDataValuesHaveChanged));
}

void ZCalculationMeasurement::RestoreDataSetEvents(ZDataSet* set)
{
    if (!set)
        return;
    // Never twice for one set.
    set->DataSetValuesChanged.Unsubscribe(ValuesDelegate(this, &ZCalculationMeasurement::OnDataValuesHaveChanged));
    set->DataSetValuesChanged.Subscribe(ValuesDelegate(this, &ZCalculationMeasurement::OnDataValuesHaveChanged));
}

void ZCalculationMeasurement::AddEvaluatedDataSetToList(ZDataSet* set)
{
    if (!set)
        return;
    AddDataSetToList(set);
    RestoreDataSetEvents(set);
}

void ZCalculationMeasurement::RecoverEvaluatedDataSet(const ExperimentUID& id)
{
    RecoverDeletedDataSet(id);
    // The lookup may yield null when nothing was recovered under this id; RestoreDataSetEvents
    // then returns without subscribing.
    RestoreDataSetEvents(GetDataSet(id));
}

ZData::IDataBundlenD* ZCalculationMeasurement::GetDataBundle(const ExperimentUID& id) const
{
    auto entry = mProcessingInfo.constFind(id);
    return entry == mProcessingInfo.constEnd() ? nullptr : entry->mBundle;
}
