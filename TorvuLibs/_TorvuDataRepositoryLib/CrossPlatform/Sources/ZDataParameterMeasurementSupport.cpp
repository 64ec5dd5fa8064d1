/*
 * Creates and refills data sets whose rows point at runs or trials of the parameter manager
 * instead of holding the parameter's values, and carries out the aggregate operations of a
 * measurement. A refresh works out the complete list of rows from the manager's current state and
 * hands it to FillDataSet; the create functions for reference and trial sets end with such a
 * refresh, while an aggregate is created without one. The aggregate functions find their set by ID
 * in the measurement and return 0 or a result code. No state is kept here between calls.
 */
#include "Sources/ZDataParameterMeasurementSupport.h"

#include "DataSets/ZAggregateDataSet.h"
#include "DataSets/ZDataSet.h"
#include "Identifiers/ZExperimentUIDManager.h"
#include "Parameters/IDataParameterControl.h"
#include "Parameters/IDataParameterRowAccessor.h"
#include "Parameters/ZDataParameterEventArgs.h"
#include "Repository/ZDataRepository.h"
#include "Sources/ZDataMeasurement.h"
#include "Storage/ZBaseReferenceCache.h"
#include "Storage/ZParameterReferenceCache.h"
#include "Storage/ZRunReferenceCache.h"

#include <QDomDocument>
#include <QVariant>

#include <algorithm>

namespace {

using Group = ZData::DataParameter::DataGroup;

// One value per run, and one per trial.
constexpr auto kRunReferenceType = ZData::IndependentVariableType::RunParameterReference;
constexpr auto kTrialReferenceType = ZData::IndependentVariableType::TrialParameterReference;

// Marks a dependent value as a reference: the number beside it names a run, or a trial when the
// parameter belongs to trials.
constexpr unsigned int kRowReference = ZBaseReferenceCache::kReference;
// The additional preset bit goes with a trial number in a list of runs, for a trial that has no
// runs yet.
constexpr unsigned int kPresetReference = ZBaseReferenceCache::kReference | ZBaseReferenceCache::kPreset;

// The data group of aggregate data sets, which has no name of its own.
constexpr auto kAggregateGroup = Group::Enum(13);

// Results beyond the named data errors.
constexpr int kNoSetsOfGroup = 15;
// Stands for several cases that the caller cannot tell apart: no measurement, no set with the ID,
// a set that is not an aggregate, and in the containment test a set that is not a member.
constexpr int kNoAggregate = 16;
constexpr int kEmptyRemovalList = 17;

// Numbers whose trailing empty values count.
IDataStorage* ReferenceIndependentStorage()
{
    return ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numeric, 0,
                                                    ZData::MaxMeasurementResolution / 10.0, true, false);
}

// Differs from ReferenceIndependentStorage only in the fourth argument. The trial sets of run
// parameters and the aggregates use it.
IDataStorage* PlainIndependentStorage()
{
    return ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numeric, 0,
                                                    ZData::MaxMeasurementResolution / 10.0, false, false);
}

} // namespace

// The independent variable is the run reference here even for a trial parameter, whose trials the
// refresh then repeats once per run. Group, number and ID are the caller's choice. Without a
// measurement the result is null.
ZDataSet* ZDataParameterMeasurementSupport::CreateReferenceDataSet(ZDataMeasurement* measurement,
                                                                   ZData::DataParameter::DataGroup::Enum group,
                                                                   quint32 number, const ExperimentUID& id)
{
    if (!measurement)
        return nullptr;
    auto* set = new ZDataSet(id, number, group, false, kRunReferenceType, ReferenceIndependentStorage(),
                             new ZRunReferenceCache(measurement->GetID()), measurement);
    RefreshDataParameterReferenceDataSet(measurement, set);
    return set;
}

ZDataSet* ZDataParameterMeasurementSupport::CreateDataParameterReferenceDataSet(
    ZDataMeasurement* measurement, const ExperimentUID& id, bool runs, ZData::DataParameterCacheType::Enum cacheType)
{
    if (!measurement)
        return nullptr;
    auto* dependent = new ZParameterReferenceCache(measurement->GetID(), measurement->GetDataSourceType(), cacheType);
    // The independent variable type set here decides the refresh as well: for a trial parameter,
    // RefreshDataParameterReferenceDataSet reads it back to choose between one row per trial and
    // one per run.
    auto* set = new ZDataSet(id, 1, Group::RunControlParameter, false, runs ? kRunReferenceType : kTrialReferenceType,
                             ReferenceIndependentStorage(), dependent, measurement);
    RefreshDataParameterReferenceDataSet(measurement, set);
    return set;
}

ZDataSet* ZDataParameterMeasurementSupport::CreateDataParameterReferenceDataSet(
    ZDataMeasurement* measurement, bool runs, ZData::DataParameterCacheType::Enum cacheType)
{
    return CreateDataParameterReferenceDataSet(
        measurement, runs ? ZData::RunParamReferenceDataSetID : ZData::TrialParamReferenceDataSetID, runs, cacheType);
}

ZDataSet* ZDataParameterMeasurementSupport::CreateRunParameterTrialDataSet(ZDataMeasurement* measurement,
                                                                         ExperimentUID trialID, quint32 trial,
                                                                         ZData::DataParameterCacheType::Enum cacheType)
{
    if (!measurement || !ZData::DataSourceType::IsRunParameterDataSource(measurement->GetDataSourceType()))
        return nullptr;
    auto* dependent = new ZParameterReferenceCache(measurement->GetID(), measurement->GetDataSourceType(), cacheType);
    auto* set = new ZDataSet(trialID, trial, Group::Trial, false, kRunReferenceType, PlainIndependentStorage(),
                             dependent, measurement);
    if (ZData::IDataParameterControl* control = ZData::DataParameterControl()) {
        QVariant name;
        // The name is set only when the manager returns 0 for the read; otherwise the set keeps
        // the name it was created with.
        if (control->GetTrialParameterValue(name, trial, ZData::DataParameter::TrialName) == 0)
            set->SetName(name.toString());
    }
    // Filled with the runs of this one trial; the general reference refresh would list the runs of
    // all trials the set's filter lets through.
    RefreshRunParameterTrialDataSet(measurement, set, trial);
    return set;
}

ZAggregateDataSet* ZDataParameterMeasurementSupport::CreateAggregateDataSet(ZDataMeasurement* measurement,
                                                                          const ExperimentUID& id, quint32 number,
                                                                          bool hidden)
{
    if (!measurement)
        return nullptr;
    auto* dependent = new ZParameterReferenceCache(measurement->GetID(), measurement->GetDataSourceType(),
                                                   ZData::DataParameterCacheType::TextRecords);
    // The null data source ID asks for a new unique ID; any other ID is used as given.
    const ExperimentUID setID =
        id == ZData::NullDataSourceID ? ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID() : id;
    auto* set = new ZAggregateDataSet(setID, number, kAggregateGroup, false, ZData::IndependentVariableType::Index,
                                      PlainIndependentStorage(), dependent, measurement);
    set->SetDataSetIsVisible(!hidden);
    return set;
}

void ZDataParameterMeasurementSupport::RefreshRunParameterTrialDataSet(ZDataMeasurement* measurement, ZDataSet* set,
                                                                      quint32 trial)
{
    if (!measurement || !set || !ZData::DataSourceType::IsRunParameterDataSource(measurement->GetDataSourceType()))
        return;
    QVector<ZDataValue> independent;
    QVector<ZDataValue> dependent;
    if (ZData::IDataParameterControl* control = ZData::DataParameterControl()) {
        for (unsigned int run : control->GetCorrespondingRunNumbersForTrialNumber(trial)) {
            // A trial with runs 4 and 5 gives the independent values 4 and 5 and, beside them,
            // references to runs 4 and 5. A trial without runs, or no manager, leaves both lists
            // empty, and FillDataSet then clears the set.
            independent.append(ZDataValue(double(run)));
            dependent.append(ZDataValue(kRowReference, double(run)));
        }
    }
    FillDataSet(set, independent, dependent);
}

// Chooses the rows by source type: a run parameter lists runs, a trial parameter lists its trials
// with a value, and other measurements list runs if their data sets track runs and are cleared
// otherwise.
void ZDataParameterMeasurementSupport::RefreshDataParameterReferenceDataSet(ZDataMeasurement* measurement,
                                                                          ZDataSet* set)
{
    if (!measurement || !set)
        return;
    const ZData::DataSourceType::Enum type = measurement->GetDataSourceType();
    if (ZData::DataSourceType::IsRunParameterDataSource(type)) {
        RefreshRunReferenceDataSet(measurement, set);
        return;
    }
    if (!ZData::DataSourceType::IsTrialParameterDataSource(type)) {
        if (measurement->DataSetsTrackRuns())
            RefreshRunReferenceDataSet(measurement, set);
        else
            set->ClearAllData();
        return;
    }

    // A trial parameter: its value per trial, or repeated once for each run of the trial.
    QVector<ZDataValue> independent;
    QVector<ZDataValue> dependent;
    ZData::IDataParameterControl* control = ZData::DataParameterControl();
    if (control) {
        const bool perTrial = set->GetIndependentVariableType() == kTrialReferenceType;
        for (unsigned int trial : ReferenceTrialNumbers(set)) {
            QVariant value;
            // A trial without a value gives no row, unlike the run list, which does not look at
            // values.
            if (!HasParameterValue(control->GetTrialParameterValue(value, trial, measurement->GetID()), value))
                continue;
            // With the run reference type, trial 3 with four runs gives four rows, each holding 3;
            // with the trial reference type it gives one. The lower bound of 1 keeps a row for a
            // trial that has a value but no runs.
            const unsigned int repeats = perTrial ? 1u : std::max(1u, control->GetCorrespondingRunCountForTrialNumber(trial));
            for (unsigned int i = 0; i < repeats; ++i) {
                independent.append(ZDataValue(double(trial)));
                dependent.append(ZDataValue(kRowReference, double(trial)));
            }
        }
    }
    FillDataSet(set, independent, dependent);
}

// A read that succeeds is not enough: the value must be valid and its text not empty. The number 0
// counts as a value, since its text is "0"; an empty string does not. The run and trial maps use
// the same test when they are populated.
bool ZDataParameterMeasurementSupport::HasParameterValue(int result, const QVariant& value)
{
    return result == 0 && value.isValid() && !value.toString().isEmpty();
}

void ZDataParameterMeasurementSupport::RefreshRunReferenceDataSet(ZDataMeasurement* measurement, ZDataSet* set)
{
    if (!measurement || !set)
        return;
    QVector<ZDataValue> independent;
    QVector<ZDataValue> dependent;
    if (ZData::IDataParameterControl* control = ZData::DataParameterControl()) {
        for (unsigned int trial : ReferenceTrialNumbers(set)) {
            const QVector<unsigned int> runs = control->GetCorrespondingRunNumbersForTrialNumber(trial);
            // An empty trial still shows the value its runs will receive.
            if (runs.isEmpty()) {
                // The row has no run number, so 0 takes its place, and the trial number is marked
                // as preset. If trial 1 has runs 1 and 2 and trial 2 has none, the independent
                // values are 1, 2, 0 and the dependent ones refer to run 1, run 2 and trial 2.
                independent.append(ZDataValue(0.0));
                dependent.append(ZDataValue(kPresetReference, double(trial)));
            }
            for (unsigned int run : runs) {
                independent.append(ZDataValue(double(run)));
                dependent.append(ZDataValue(kRowReference, double(run)));
            }
        }
    }
    FillDataSet(set, independent, dependent);
}

QVector<unsigned int> ZDataParameterMeasurementSupport::ReferenceTrialNumbers(ZDataSet* set)
{
    // The filter's entries are read as trial numbers, and their order becomes the order of the
    // rows. A filter that is set but yields no entries gives no trials, which clears the set; only
    // without a filter are all the manager's trials listed.
    ZData::IDataReadFilter* filter = set->GetDataFilter();
    if (filter && filter->HasDataFilter()) {
        QList<unsigned int> entries;
        filter->GetDataFilter(entries);
        return entries.toVector();
    }
    ZData::IDataParameterControl* control = ZData::DataParameterControl();
    return control ? control->GetListOfTrialNumbers() : QVector<unsigned int>();
}

// Both lists must have the same length, as rows pair up by position; the callers append to the two
// together, so testing one for emptiness is enough. An empty result goes to ClearAllData, so that
// rows of an earlier refresh do not stay behind.
void ZDataParameterMeasurementSupport::FillDataSet(ZDataSet* set, QVector<ZDataValue>& independent,
                                                   QVector<ZDataValue>& dependent)
{
    if (independent.isEmpty())
        set->ClearAllData();
    else
        set->ResetDataRange(independent, dependent);
}

// ---- aggregates ----

ZAggregateDataSet* ZDataParameterMeasurementSupport::FindAggregate(const ZDataMeasurement* measurement,
                                                                   const ExperimentUID& id)
{
    ZDataSet* set = measurement ? measurement->GetDataSet(id) : nullptr;
    return set ? set->GetAggregateDataSet() : nullptr;
}

int ZDataParameterMeasurementSupport::SetAggregateDataSetUsesRunMappingForTrialData(ZDataMeasurement* measurement,
                                                                                   const ExperimentUID& id, bool uses)
{
    ZAggregateDataSet* aggregate = FindAggregate(measurement, id);
    if (!aggregate)
        return kNoAggregate;
    aggregate->SetUsesRunMappingForTrialData(uses);
    return 0;
}

int ZDataParameterMeasurementSupport::AddDataSetToAggregateDataSet(ZDataMeasurement* measurement,
                                                                  const ExperimentUID& id, const ExperimentUID& set)
{
    ZAggregateDataSet* aggregate = FindAggregate(measurement, id);
    return aggregate ? aggregate->AddDataSet(set) : kNoAggregate;
}

int ZDataParameterMeasurementSupport::AddDataSetsToAggregateDataSet(ZDataMeasurement* measurement,
                                                                   const ExperimentUID& id,
                                                                   const QList<ExperimentUID>& sets)
{
    // Checked before the lookup, so an empty list succeeds even if the ID names no aggregate.
    if (sets.isEmpty())
        return 0;
    ZAggregateDataSet* aggregate = FindAggregate(measurement, id);
    if (!aggregate)
        return kNoAggregate;
    int result = 0;
    // A failure does not stop the loop, and the last non-zero code is returned: single results 0,
    // 5, 7, 0 give 7. The sets after a failed one are still tried.
    for (const ExperimentUID& set : sets)
        if (const int single = aggregate->AddDataSet(set))
            result = single;
    return result;
}

int ZDataParameterMeasurementSupport::AddGroupDataSetsToAggregateDataSet(ZDataMeasurement* measurement,
                                                                        const ExperimentUID& id,
                                                                        ZData::DataParameter::DataGroup::Enum group)
{
    ZDataSet* set = measurement ? measurement->GetDataSet(id) : nullptr;
    if (!set)
        return kNoAggregate;
    // For a trial parameter the group is ignored and the aggregate is told to add its trial data
    // itself.
    if (ZData::DataSourceType::IsTrialParameterDataSource(measurement->GetDataSourceType())) {
        ZAggregateDataSet* aggregate = set->GetAggregateDataSet();
        return aggregate ? aggregate->AddTrialData() : kNoAggregate;
    }
    QMap<unsigned int, ExperimentUID> ordered;
    measurement->GetOrderedDataSetIDListOfGroup(ordered, group, ZData::DataSetFilter::NormalSets);
    // This comes before the aggregate is looked up: an empty group gives 15 even if the ID belongs
    // to a plain data set.
    if (ordered.isEmpty())
        return kNoSetsOfGroup;
    return AddDataSetsToAggregateDataSet(measurement, id, ordered.values());
}

int ZDataParameterMeasurementSupport::RemoveDataSetFromAggregateDataSet(ZDataMeasurement* measurement,
                                                                       const ExperimentUID& id,
                                                                       const ExperimentUID& set, bool keep)
{
    ZAggregateDataSet* aggregate = FindAggregate(measurement, id);
    return aggregate ? aggregate->RemoveDataSet(set, keep) : kNoAggregate;
}

int ZDataParameterMeasurementSupport::RemoveDataSetsFromAggregateDataSet(ZDataMeasurement* measurement,
                                                                        const ExperimentUID& id,
                                                                        const QList<ExperimentUID>& sets, bool keep)
{
    // Unlike adding, removing an empty list is not a success, and it is reported before the
    // aggregate is looked up.
    if (sets.isEmpty())
        return kEmptyRemovalList;
    ZAggregateDataSet* aggregate = FindAggregate(measurement, id);
    if (!aggregate)
        return kNoAggregate;
    // As when adding: a list whose removals all succeed succeeds.
    int result = 0;
    for (const ExperimentUID& set : sets)
        if (const int single = aggregate->RemoveDataSet(set, keep))
            result = single;
    return result;
}

int ZDataParameterMeasurementSupport::RemoveAllDataSetsFromAggregateDataSet(ZDataMeasurement* measurement,
                                                                           const ExperimentUID& id)
{
    ZAggregateDataSet* aggregate = FindAggregate(measurement, id);
    return aggregate ? aggregate->RemoveAllDataSets() : kNoAggregate;
}

int ZDataParameterMeasurementSupport::RecoverDataSetFromAggregateDataSet(ZDataMeasurement* measurement,
                                                                        const ExperimentUID& id,
                                                                        const ExperimentUID& set)
{
    ZAggregateDataSet* aggregate = FindAggregate(measurement, id);
    return aggregate ? aggregate->RecoverDataSet(set) : kNoAggregate;
}

int ZDataParameterMeasurementSupport::UpdateDataSetOfAggregateDataSet(ZDataMeasurement* measurement,
                                                                     const ExperimentUID& id, const ExperimentUID& set)
{
    ZAggregateDataSet* aggregate = FindAggregate(measurement, id);
    return aggregate ? aggregate->UpdateDataSet(set) : kNoAggregate;
}

int ZDataParameterMeasurementSupport::SetAggregateDataSetRemoved(ZDataMeasurement* measurement,
                                                                const ExperimentUID& id, bool removed)
{
    ZAggregateDataSet* aggregate = FindAggregate(measurement, id);
    if (!aggregate)
        return kNoAggregate;
    aggregate->SetDataSetIsRemoved(removed);
    return 0;
}

int ZDataParameterMeasurementSupport::AggregateDataSetContainsDataSet(const ZDataMeasurement* measurement,
                                                                     const ExperimentUID& id,
                                                                     const ExperimentUID& set)
{
    ZAggregateDataSet* aggregate = FindAggregate(measurement, id);
    // The answer is a result code, not a truth value: 0 means that the set is contained, and
    // non-zero that it is not or that there is no aggregate.
    return aggregate && aggregate->ContainsDataSet(set) ? 0 : kNoAggregate;
}

int ZDataParameterMeasurementSupport::GetAggregateDataSetList(const ZDataMeasurement* measurement,
                                                             const ExperimentUID& id, QList<ExperimentUID>& sets)
{
    ZAggregateDataSet* aggregate = FindAggregate(measurement, id);
    if (!aggregate)
        return kNoAggregate;
    aggregate->GetAggregateDataSetList(sets);
    return 0;
}

void ZDataParameterMeasurementSupport::SaveAggregateDataSets(ZDataMeasurement* measurement, QDomElement& element)
{
    if (!measurement)
        return;
    QMap<unsigned int, ExperimentUID> ordered;
    measurement->GetOrderedDataSetIDListOfGroup(ordered, kAggregateGroup, ZData::DataSetFilter::NormalSets);
    for (const ExperimentUID& id : ordered) {
        ZDataSet* set = measurement->GetDataSet(id);
        // A set that is not marked as saved writes no element at all, not even an empty one.
        if (!set || !set->IsSaved())
            continue;
        QDomElement child = element.ownerDocument().createElement(QStringLiteral("DataSet"));
        // QDomElement is a shared handle, so what the set writes into the child after this still
        // ends up under the element.
        element.appendChild(child);
        set->Save(child);
    }
}

void ZDataParameterMeasurementSupport::RefreshDataParameterReferenceDataSets(ZDataMeasurement* measurement,
                                                                            ZDataSet* runSet, ZDataSet* trialSet)
{
    // Either set may be null, and the other is still refreshed.
    if (runSet)
        RefreshDataParameterReferenceDataSet(measurement, runSet);
    if (trialSet)
        RefreshDataParameterReferenceDataSet(measurement, trialSet);
}

void ZDataParameterMeasurementSupport::TrialOfRow(ZData::ZDataParameterRowChangedEventArgs& args,
                                                  ExperimentUID& trialID, quint32& trial)
{
    // Both results are set first, so an early return leaves the null set ID and trial 0.
    trialID = ZData::NullSetID;
    trial = 0;
    QVariant value;
    if (!args.GetRowAccessor()
        || args.GetRowAccessor()->GetDataParameterRowValue(ZData::DataParameter::TrialID, value) != 0)
        return;
    trialID = ExperimentUID(QUuid(value.toString()));
    ZData::IDataParameterControl* control = ZData::DataParameterControl();
    // Without a manager the ID is still returned but the trial is 0, so an ID that was read does
    // not mean that the number is known.
    trial = control ? control->GetCorrespondingTrialNumber(trialID) : 0;
}
