/*
 * Creates, deletes and recovers the data sets of a quantity tracked in a video, builds its names
 * from the object's name, and saves and reloads its settings. The storage type and independent
 * type that Open restores decide how CreateDataSet builds later sets. Replay state from the base
 * class runs through the set methods: a set that belongs to the replayed run joins the replay when
 * it is created or recovered, and the replay is stopped before that set is deleted.
 */
#include "Sources/ZVideoAnalysisMeasurement.h"

#include "DataSets/ZDataSet.h"
#include "Parameters/ZDataParameterManager.h"
#include "Repository/ZDataRepository.h"
#include "Strings/QStringHelper.h"
#include "Zelka/IVideoSensor.h"
#include "Zelka/IZelka.h"

#include <QDomElement>

namespace {

const QString kBufferStorageType = QStringLiteral("UserBuffStorageType");
const QString kIndependentType = QStringLiteral("MeasurementIndVarType");
const QString kObjectName = QStringLiteral("VideoAnalysisObjectName");
const QString kSensorID = QStringLiteral("VideoAnalysisSensorEUID");

} // namespace

ZVideoAnalysisMeasurement::ZVideoAnalysisMeasurement(const ExperimentUID& id,
                                                     ZData::GenericMeasurementType::Enum genericType,
                                                     IndependentType independentType)
    : ZDataMeasurementInterfaceOf(id), mIndependentType(independentType),
      mBufferStorageType(ZData::BufferStorageType::Numeric)
{
    // Assigned in the body because the member belongs to a base class, and C++ lets an initializer
    // list name only a class's own members and direct bases.
    mGenericMeasurementType = genericType;
}

ZVideoAnalysisMeasurement::ZVideoAnalysisMeasurement() : ZDataMeasurementInterfaceOf(ZData::NullDataSourceID) {}

ZVideoAnalysisMeasurement::~ZVideoAnalysisMeasurement()
{
    // Queued events are dropped; the removals below are told at once.
    mEventFiringSuspended = false;
    // Done here while the object is still whole: once this destructor has ended, virtual calls no
    // longer reach the overrides of this class.
    ClearDataSetList();
}

// ---- naming ----

void ZVideoAnalysisMeasurement::SetDataSourceNameQualifier(const QString& name)
{
    // Setting the same name again raises no event. A new name is stored first, so listeners that
    // ask back get it.
    if (name == mObjectName)
        return;
    mObjectName = name;
    RaiseQualifierNameChangedEvent();
}

// Read by the tests; the core never asks.
QString ZVideoAnalysisMeasurement::GetQualifiedName(ZData::NamingConventionID::Enum convention,
                                                    ZData::NamingQualifierMask::Enum mask) const
{
    QString name = GetDataSourceName(convention);
    // The two mask bits are tested separately, and the order counts: the object's name is joined
    // first, so the symbol is added to the already qualified name.
    if (mask & ZData::NamingQualifierMask::ChannelQualifier)
        name = QStringHelper::BuildVideoAnalysisObjectName(name, mObjectName);
    if (mask & ZData::NamingQualifierMask::AppendSymbol)
        name = QStringHelper::BuildDataNameWithSymbol(name, GetSymbolName(),
                                                      convention == ZData::NamingConventionID::SymbolName);
    return name;
}

// Read by the tests; the core never asks.
QString ZVideoAnalysisMeasurement::GetQualifiedLongName() const
{
    return QStringHelper::BuildVideoAnalysisObjectName(GetLongName(), mObjectName);
}

// Read by the tests; the core never asks.
QString ZVideoAnalysisMeasurement::GetQualifiedShortName() const
{
    return QStringHelper::BuildVideoAnalysisObjectName(GetShortName(), mObjectName);
}

QString ZVideoAnalysisMeasurement::GetQualifiedSymbolName() const
{
    return QStringHelper::BuildVideoAnalysisObjectName(GetSymbolName(), mObjectName);
}

// ---- data sets ----

// Used by the tests; nothing in the core calls it.
void ZVideoAnalysisMeasurement::CreateDataSet(ExperimentUID& id, unsigned int runNumber, double interval)
{
    // The id is cleared first, so a caller learns of a failure, no parameter manager or an unknown
    // run, by getting the null id back.
    id = ZData::NullSetID;
    ZDataParameterManager* parameters = ZDataParameterManager::Instance();
    if (!parameters || !parameters->RunParameterSetExists(runNumber))
        return;
    id = parameters->GetUniqueRunGroupID(runNumber);
    const double epsilon = ZData::MaxMeasurementResolution / 10;
    // Only numbers or texts: a type without a storage of its own (0 from an element without one) stores numbers.
    const ZData::BufferStorageType::Enum type = mBufferStorageType == ZData::BufferStorageType::String
        ? ZData::BufferStorageType::String
        : ZData::BufferStorageType::Numeric;
    IDataStorage* dependent = ZDataRepository::CreateBufferDataStorage(type, 0, epsilon, false, false);
    // An interval of exactly 0.0 means no fixed spacing, and each independent value gets its place
    // in a numeric buffer. Any other interval, such as 0.04, gives a storage described by that
    // interval alone.
    IDataStorage* independent = interval == 0.0
        ? ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numeric, 0, epsilon, false, false)
        : ZDataRepository::CreateIntervalDataStorage(interval);
    // The set has to be in the list before the replay is started below, since the replay is
    // started by id and not with the set itself.
    AddDataSetToList(new ZDataSet(id, runNumber, ZData::DataParameter::DataGroup::Run, false, mIndependentType,
                                  independent, dependent, this));
    // Replay goes on with the new set of the replayed run.
    if (id == mReplayDataSetID)
        ZDataMeasurement::StartDataReplay(id, mReplayControl);
}

void ZVideoAnalysisMeasurement::DeleteDataSet(const ExperimentUID& id, bool keepForRecovery)
{
    // The replay is stopped while the set is still in the list; afterwards the id would no longer
    // lead to it.
    if (mReplaying && id == mReplayDataSetID)
        ZDataMeasurement::StopDataReplay();
    DeleteDataSetFromList(id, keepForRecovery);
}

void ZVideoAnalysisMeasurement::RecoverDataSet(const ExperimentUID& id)
{
    // Recovery comes first, so the set is back before its replay starts. The replay starts only if
    // the repository is replaying this very set at the moment.
    RecoverDeletedDataSet(id);
    ZDataRepository* repository = ZDataRepository::Instance();
    if (repository && repository->GetCollectionKind() == ZDataRepository::CollectionKind::Replay
        && id == repository->GetCollectionDataSetID())
        ZDataMeasurement::StartDataReplay(id, mReplayControl);
}

ZData::IDataEdit* ZVideoAnalysisMeasurement::GetDataEdit(const ExperimentUID& id)
{
    // An unknown id gives null, and value() adds no entry to the map for it. Callers must test the
    // result.
    ZDataSet* set = mDataSets.value(id);
    return set ? static_cast<ZData::IDataEdit*>(set) : nullptr;
}

ZData::IFullReplayDataReadAccess* ZVideoAnalysisMeasurement::GetFullReplayDataReadAccess(const ExperimentUID& id)
{
    ZDataSet* set = mDataSets.value(id);
    return set ? static_cast<ZData::IFullReplayDataReadAccess*>(set) : nullptr;
}

bool ZVideoAnalysisMeasurement::IsStartValueOnInterval(const ExperimentUID& id) const
{
    // An unknown id answers false, the same as a set with irregular spacing.
    const ZDataSet* set = mDataSets.value(id);
    return set && set->IndependentDataHasRegularInterval();
}

// ---- persistence ----

void ZVideoAnalysisMeasurement::Save(QDomElement& element)
{
    ZDataMeasurement::Save(element);
    // Writes the stored member and not GetBufferStorageType(), which answers Numeric whatever is
    // stored; a String type would be lost otherwise.
    element.setAttribute(kBufferStorageType, QString::number(int(mBufferStorageType)));
    element.setAttribute(kIndependentType, QString::number(int(mIndependentType)));
    element.setAttribute(kObjectName, mObjectName);
    // A pointer means nothing in a later session, so the sensor's id is written and Open looks the
    // sensor up again. Without a sensor the attribute is left out.
    if (mVideoSensor)
        element.setAttribute(kSensorID, mVideoSensor->GetSensorID().toString());
}

void ZVideoAnalysisMeasurement::Open(QDomElement& element)
{
    ZDataMeasurement::Open(element);
    // A missing attribute reads as an empty string, which toInt turns into 0, so both types fall
    // back to 0 here.
    mBufferStorageType = ZData::BufferStorageType::Enum(element.attribute(kBufferStorageType).toInt());
    mIndependentType = IndependentType(element.attribute(kIndependentType).toInt());
    // Set directly and not through SetDataSourceNameQualifier, so loading raises no name event.
    mObjectName = element.attribute(kObjectName);
    if (!element.hasAttribute(kSensorID))
        return;
    const ExperimentUID id(element.attribute(kSensorID));
    const Zelka::IZelka* hardware = Zelka::Hardware();
    if (!hardware)
        return;
    // The first sensor with the saved id is taken and null entries are passed over. If none
    // matches, or there is no hardware, mVideoSensor keeps its value. The pointer is only
    // borrowed: this class never deletes it.
    for (Zelka::IVideoSensor* sensor : hardware->GetAllVideoSensors()) {
        if (sensor && sensor->GetSensorID() == id) {
            mVideoSensor = sensor;
            return;
        }
    }
}
