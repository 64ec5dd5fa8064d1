/*
 * Makes and looks up the data sets of a configurable measurement. The three CreateDataSet methods
 * differ in how they settle id, name and number, then meet in _CreateDataSet, which builds the
 * storages and adds the set to the list. In single-set mode a second set is refused there. For an
 * opened document the direction is reversed: the configuration is worked out from the sets already
 * present.
 */
#include "Sources/ZConfigurableMeasurementCommon.h"

#include "DataSets/ZDataSet.h"
#include "Identifiers/ZExperimentUIDManager.h"
#include "Parameters/ZDataParameterManager.h"
#include "Repository/ZDataRepository.h"

ZConfigurableMeasurementCommon::ZConfigurableMeasurementCommon(
    const ExperimentUID& id, ZData::GenericMeasurementType::Enum genericType, DataGroup dataGroup,
    ZData::BufferStorageType::Enum bufferStorageType, ZData::DataType::Enum dataType, IndependentType independentType,
    IndependentType naturalIndependentType, bool singleDataSet, bool dataSetsTrackRuns,
    ZData::RunTrackingMode::Enum runTrackingMode, bool save)
    : ZDataMeasurement(id), mBufferStorageType(bufferStorageType), mDataType(dataType),
      mIndependentType(independentType), mNaturalIndependentType(naturalIndependentType),
      mSingleDataSet(singleDataSet), mDataSetsTrackRuns(dataSetsTrackRuns), mRunTrackingMode(runTrackingMode)
{
    // These two fields belong to the base class, so they cannot be set in the initializer list.
    mGenericMeasurementType = genericType;
    mDataGroup = dataGroup;
    SetSaveFlag(save);
}

void ZConfigurableMeasurementCommon::CreateDataSet(ExperimentUID& id)
{
    // An id given by the caller is kept; NullSetID asks for a new one, which goes back through the
    // reference.
    if (id == ZData::NullSetID)
        id = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    _CreateDataSet(id, QString(), 0);
}

void ZConfigurableMeasurementCommon::CreateDataSet(ExperimentUID& id, unsigned int runNumber)
{
    // Cleared first, so a caller can tell from NullSetID that the call was refused. That happens
    // when the group is not Run, when the sets already track runs, or when the run does not exist.
    id = ZData::NullSetID;
    if (mDataGroup != ZData::DataParameter::DataGroup::Run || mDataSetsTrackRuns)
        return;
    ZDataParameterManager* parameters = ZDataParameterManager::Instance();
    if (!parameters || !parameters->RunParameterSetExists(runNumber))
        return;
    // The set takes the run's own id, which is what lets the replay check below recognise it.
    id = parameters->GetUniqueRunGroupID(runNumber);
    _CreateDataSet(id, QString(), runNumber);
    // A set of the run being replayed joins the replay.
    if (id == mReplayDataSetID)
        ZDataMeasurement::StartDataReplay(mReplayDataSetID, mReplayControl);
}

void ZConfigurableMeasurementCommon::CreateDataSet(ExperimentUID& id, const QString& name, unsigned int number)
{
    // Tested before an id is drawn, so a refused call leaves id unchanged.
    if (mSingleDataSet && !mDataSets.isEmpty())
        return;
    if (id == ZData::NullSetID)
        id = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    // "Trial %1" with number 4 becomes "Trial 4", while a name without the placeholder is used as
    // it is. The test avoids the warning QString::arg gives when there is nothing to replace.
    const QString used = name.contains(QLatin1String("%1")) ? name.arg(number) : name;
    _CreateDataSet(id, used, number);
}

void ZConfigurableMeasurementCommon::_CreateDataSet(const ExperimentUID& id, QString name, unsigned int number)
{
    if (mSingleDataSet && !mDataSets.isEmpty())
        return;
    const double epsilon = ZData::MaxMeasurementResolution / 10;
    // Only numbers or texts: a type without a storage of its own (0 after opening sets without one) stores numbers.
    const ZData::BufferStorageType::Enum type =
        mBufferStorageType == ZData::BufferStorageType::String ? ZData::BufferStorageType::String
                                                                : ZData::BufferStorageType::Numeric;
    IDataStorage* dependent = ZDataRepository::CreateBufferDataStorage(type, 0, epsilon, false, false);
    // The independent column is numeric even when the dependent one holds text.
    IDataStorage* independent =
        ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numeric, 0, epsilon, false, false);
    auto* set = new ZDataSet(id, number, GetDataGroup(), false, mIndependentType, independent, dependent, this);
    if (!name.isEmpty())
        set->SetName(name);
    AddDataSetToList(set);
}

ZData::IDataEdit* ZConfigurableMeasurementCommon::GetDataEdit(const ExperimentUID& id)
{
    // An unknown id gives null, so the caller must check the result.
    ZDataSet* set = mDataSets.value(id);
    return set ? static_cast<ZData::IDataEdit*>(set) : nullptr;
}

void ZConfigurableMeasurementCommon::_DetermineConfigurableTypeFromDataSets()
{
    const int count = int(GetNumberOfDataSets(ZData::DataSetFilter::NormalSets));
    // Without normal sets there is nothing to learn from, and the configuration stays as it was.
    if (count <= 0)
        return;
    ZDataSet* first = mDataSets.isEmpty() ? nullptr : mDataSets.first();
    if (first) {
        mBufferStorageType = first->GetDependentStorageType();
        // The data type follows from the storage, so the two agree after opening.
        mDataType = mBufferStorageType == ZData::BufferStorageType::Numeric ? ZData::DataType::Numeric
                                                                             : ZData::DataType::Text;
        mIndependentType = first->GetIndependentVariableType();
        mNaturalIndependentType = mIndependentType;
    }
    // One normal set means single-set mode, in which _CreateDataSet adds no further set; two or
    // more turn it off.
    mSingleDataSet = count == 1;
}
