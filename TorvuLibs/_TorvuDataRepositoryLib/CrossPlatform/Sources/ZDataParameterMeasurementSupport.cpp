#include "Sources/ZDataParameterMeasurementSupport.h"

#include "DataSets/ZDataSet.h"
#include "Parameters/IDataParameterControl.h"
#include "Repository/ZDataRepository.h"
#include "Sources/ZDataMeasurement.h"
#include "Storage/ZBaseReferenceCache.h"
#include "Storage/ZParameterReferenceCache.h"
#include "Storage/ZRunReferenceCache.h"

#include <QVariant>

#include <algorithm>

namespace {

using Group = ZData::DataParameter::DataGroup;

// One value per run, and one per trial.
constexpr auto kRunReferenceType = ZData::IndependentVariableType::Enum(7);
constexpr auto kTrialReferenceType = ZData::IndependentVariableType::Enum(8);

constexpr unsigned int kRowReference = ZBaseReferenceCache::kReference;
constexpr unsigned int kPresetReference = ZBaseReferenceCache::kReference | ZBaseReferenceCache::kPreset;

// Numbers whose trailing empty values count.
IDataStorage* ReferenceIndependentStorage()
{
    return ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numeric, 0,
                                                    ZData::MaxMeasurementResolution / 10.0, true, false);
}

} // namespace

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
    auto* set = new ZDataSet(id, 1, Group::RunControlParameter, false, runs ? kRunReferenceType : kTrialReferenceType,
                             ReferenceIndependentStorage(), dependent, measurement);
    RefreshDataParameterReferenceDataSet(measurement, set);
    return set;
}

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
            if (control->GetTrialParameterValue(value, trial, measurement->GetID()) != 0)
                continue;
            const unsigned int repeats = perTrial ? 1u : std::max(1u, control->GetCorrespondingRunCountForTrialNumber(trial));
            for (unsigned int i = 0; i < repeats; ++i) {
                independent.append(ZDataValue(double(trial)));
                dependent.append(ZDataValue(kRowReference, double(trial)));
            }
        }
    }
    FillDataSet(set, independent, dependent);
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
    ZData::IDataReadFilter* filter = set->GetDataFilter();
    if (filter && filter->HasDataFilter()) {
        QList<unsigned int> entries;
        filter->GetDataFilter(entries);
        return entries.toVector();
    }
    ZData::IDataParameterControl* control = ZData::DataParameterControl();
    return control ? control->GetListOfTrialNumbers() : QVector<unsigned int>();
}

void ZDataParameterMeasurementSupport::FillDataSet(ZDataSet* set, QVector<ZDataValue>& independent,
                                                   QVector<ZDataValue>& dependent)
{
    if (independent.isEmpty())
        set->ClearAllData();
    else
        set->ResetDataRange(independent, dependent);
}
