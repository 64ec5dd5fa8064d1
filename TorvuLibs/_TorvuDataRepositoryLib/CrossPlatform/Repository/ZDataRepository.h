#pragma once

#include "Enumerations/ZDataKinds.h"
#include "Enumerations/ZRecordingMode.h"
#include "Events/ZEvent.h"
#include "Events/ZEventHandlerHost.h"
#include "Repository/IRepository.h"
#include "Repository/IRepositoryRunControl.h"
#include "Repository/IRepositoryTrialControl.h"
#include "Repository/ZDataAddress.h"
#include "Sources/IIndependentMeasurement.h"
#include "Sources/ZDataSummary.h"
#include "Sources/ZDataTimer.h"
#include "Timers/ZTimer.h"
#include "Zelka/ZelkaCollections.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QVector>

#include <memory>

class IDataStorage;
class QDomElement;
class ZDataBundle;
class ZDataMeasurement;
class SurrogateTimeSync;
class ZDataTimer;
class ZDataSource;
class ZExperimentalConstant;
class ZIndexMeasurement;
class ZSensorMeasurement;
class ZSingleValueDataSource;
class ZTimeMeasurement;
class ZWavelengthMeasurement;
class ZVideoDataSource;
class ZVideoSnapshotDataSource;

namespace ZData {
class IImmediateCalculation;
class IIndependentMeasurement;
class IAnalysisObjectInfo;
class IVideoDataSource;
class IVideoFileDataSource;
class IVideoSnapshotDataSource;
}

namespace Zelka {
class IMeasurement;
class ISensor;
class IZelka;
class InterfaceSubtypeChangedEventArgs;
class MeasurementAddedEventArgs;
class MeasurementEventArgs;
class MeasurementQueryEventArgs;
class MeasurementRemovedEventArgs;
class SensorEventArgs;
class SensorQueryEventArgs;
class IVideoSensor;
class VideoMeasurementEventArgs;
class VideoMeasurementRemovedEventArgs;
class VideoSensorConnectionEventArgs;
class VideoSensorEventArgs;
class VideoSensorQueryEventArgs;
class VideoSensorRemovedEventArgs;
} // namespace Zelka

// A constant that the repository re-creates whenever none of its type is left.
struct RegisteredSystemConstant
{
    ZData::ConfiguredSystemConstantType::Enum mType = ZData::ConfiguredSystemConstantType::None;
    QString mName;
    QString mSymbolName;
    ZDataValue mValue;
    ZData::UnitType::Enum mUnit = ZData::UnitType::None;
    ZData::GenericMeasurementType::Enum mGenericType = ZData::GenericMeasurementType::None;
    QString mUnitText;
};

// The repository: owns every data source, run, trial, bundle and storage of the
// open experiment. It lives on the data-engine thread and has no lock.
class ZDataRepository : public ZData::IRepository,
                        public ZData::IRepositoryRunControl,
                        public ZData::IRepositoryTrialControl,
                        public ZEventHandlerHost
{
public:
    // The kind of the collection started last; it stays after the collection stops.
    struct CollectionKind
    {
        enum Enum : qint32 { None = 0, RunData = 1, RemoteRunData = 2, LoggedData = 3, Replay = 4 };
    };

    ZDataRepository();
    ~ZDataRepository() override;
    ZDataRepository(const ZDataRepository&) = delete;
    ZDataRepository& operator=(const ZDataRepository&) = delete;

    // The running repository; null before it starts. Sources skip their calls into it while null.
    static ZDataRepository* Instance() { return sInstance; }
    // Creates and starts the repository unless it runs.
    static void Initialize();
    static void Start() { Initialize(); }
    // Destroys the repository, then stops the parameter manager.
    static void Stop();

    // Lifecycle
    void Startup();
    void CommonInit();
    void Shutdown();
    void Reset() override;
    void RemoveAllDataSources();
    void DoGarbageCollection();
    // Ends whatever collection is active, by its kind.
    void StopDataCollection();
    void OnGarbageCollectionTimerElapsed(ZTimer& timer, ZTimerElapsedEventArgs& args);
    void OnRepositoryTaskTimerElapsed(ZTimer& timer, ZTimerElapsedEventArgs& args);
    // A data storage overflowed: reported once per collection, on a later turn of the event loop.
    void NotifyDataStorageOverflow();

    // The naming texts; nothing sets them today, so the built-in texts hold.
    void SetIndexGroupName(const QString& text) override { mIndexGroupName = text; }
    void SetFrequencyGroupName(const QString& text) override { mFrequencyGroupName = text; }
    // Part of the operations this class offers; only the tests call it today.
    void SetClockGroupName(const QString& text) override { mClockGroupName = text; }
    void SetUserEnteredDataGroupName(const QString& text) override { mUserEnteredDataGroupName = text; }
    void SetSenseAndControlGroupName(const QString& text) override { mSenseAndControlGroupName = text; }
    void SetCalculationsGroupName(const QString& text) override { mCalculationsGroupName = text; }
    void SetExperimentConstantsGroupName(const QString& text) override { mExperimentConstantsGroupName = text; }
    void SetVideoGroupName(const QString& text) override { mVideoGroupName = text; }
    void SetSpareDefaultName(const QString& text) override { mSpareDefaultName = text; }
    void SetPreviewDataSetName(const QString& text) override { mPreviewDataSetName = text; }
    // Part of the operations this class offers; only the tests call it today.
    void SetCalibrationRunName(const QString& text) override { mCalibrationRunName = text; }
    QString GetCalibrationRunName() const override { return mCalibrationRunName; }
    void SetVideoAnalysisGroupName(const QString& text) override { mVideoAnalysisGroupName = text; }
    void SetHistogramBinsNameFormat(const QString& text) override { mHistogramBinsNameFormat = text; }
    void SetHistogramCountsNameFormat(const QString& text) override { mHistogramCountsNameFormat = text; }
    void SetFFTNameFormat(const QString& text) override { mFFTNameFormat = text; }
    void SetFFTFrequencyNameFormat(const QString& text) override { mFFTFrequencyNameFormat = text; }
    QString GetHistogramBinsNameFormat() const { return mHistogramBinsNameFormat; }
    QString GetHistogramCountsNameFormat() const { return mHistogramCountsNameFormat; }
    QString GetFFTNameFormat() const { return mFFTNameFormat; }
    QString GetFFTFrequencyNameFormat() const { return mFFTFrequencyNameFormat; }
    // Part of the operations this class offers; only the tests call it today.
    void SetUserClockTimeNameFormat(const QString& text) override { mUserClockTimeNameFormat = text; }
    void SetPredictionSetNameFormat(const QString& text) override { mPredictionSetNameFormat = text; }
    QString GetPredictionSetNameFormat() const { return mPredictionSetNameFormat; }
    // The number of the next prediction pair.
    int AdvancePredictionSetCounter() { return ++mPredictionSetCounter; }
    void SetPreparingDataText(const QString& text) override { mPreparingDataText = text; }

    // Forwarded to the measurement classes' names; nothing sets them today.
    void SetAutoDataSetName(const QString& text) override;
    void SetTimeDefaultLongName(const QString& text) override;
    void SetTimeDefaultShortName(const QString& text) override;
    void SetTimeDefaultMeasurementName(const QString& text) override;
    void SetTimeDefaultGenericName(const QString& text) override;
    void SetTimeDefaultSymbolName(const QString& text) override;
    void SetDefaultRunFormatString(const QString& format) override;
    // Part of the operations this class offers; only the tests call it today.
    void SetFrequencyDefaultName(const QString& name) override;
    void SetCalculationModelDataSetDefaultName(const QString& name) override;
    void SetCalculationSetDataSetDefaultName(const QString& name) override;

    void SetUnitFormatForDefaultUnits(ZData::UnitFormat::Enum format) override { mUnitFormatForDefaultUnits = format; }
    ZData::UnitFormat::Enum GetUnitFormatForDefaultUnits() const override { return mUnitFormatForDefaultUnits; }

    void RegisterCalculationServices(ZCalculationSupport::ICalculationServices* services) override
    {
        mCalculationServices = services;
    }
    void UnregisterCalculationServices() override { mCalculationServices = nullptr; }
    ZCalculationSupport::ICalculationServices* GetCalculationServices() const override
    {
        return mCalculationServices;
    }

    bool IsCollectingData() const override { return mCollectionDataGroup != 0; }
    // Offered with the repository's interface; nothing here asks for it yet.
    ZData::DataParameter::DataGroup::Enum GetCollectingDataGroup() const override { return mCollectionDataGroup; }
    bool IsReplayTransitionInProgress() const override { return mReplayTransitionInProgress; }

    // Registry: lookups decide on the first source of the kind asked for (live
    // or deleted) whose identifier matches.
    ZDataSource* FindDataSource(const ExperimentUID& id) const;
    ZDataSource* FindDeletedDataSource(const ExperimentUID& id) const;
    ZData::IDataSource* GetDataSource(const ExperimentUID& id) override;
    // Part of the operations this class offers; only the tests call it today.
    ZData::IDataSource* GetDeletedDataSource(const ExperimentUID& id) const override;
    ZData::IDataMeasurement* GetDataMeasurement(const ExperimentUID& id) const override;
    ZData::ISensorMeasurement* GetSensorMeasurement(const ExperimentUID& id) const override;
    ZData::ISingleValueDataSource* GetSingleValueDataSource(const ExperimentUID& id) const override;
    // The live source's interface when it is a video-analysis measurement.
    // Part of the operations this class offers; only the tests call it today.
    ZData::IVideoAnalysisMeasurement* GetVideoAnalysisMeasurement(const ExperimentUID& id) const override;
    ZData::IDataControl* GetDataControl(const ExperimentUID& id) const override;
    ZData::IDataInfo* GetDataMeasurementDataSetInfo(const ExperimentUID& sourceID,
                                                    const ExperimentUID& dataSetID) const override;
    ZDataSource* GetActualDataMeasurement(const ExperimentUID& id) const;
    static ZDataSource* GetActualDataMeasurement(ZDataSource* source);
    ZDataSource* GetActualVideoSource(const ExperimentUID& id) const;
    static ZDataSource* GetActualVideoSource(ZDataSource* source);
    // The source behind the interface; null for null or for a kind the repository does not hold.
    static ZDataSource* GetActualDataSource(ZData::IDataSource* source);
    // A data set of a live data measurement; null when either is unknown.
    ZDataSet* GetActualDataSet(const ExperimentUID& measurementID, const ExperimentUID& setID) const override;
    // Part of the operations this class offers; only the tests call it today.
    int GetNumDataSources(ZData::DataSourceType::Enum type) const override;
    // The kinds that hold data sets of their own: 1000 to 1017 but the index and frequency axes.
    static bool IsDataMeasurementType(ZData::DataSourceType::Enum type);
    // A source that holds data sets of its own and takes part in collection; null otherwise.
    static ZDataMeasurement* DataMeasurementOf(ZDataSource* source);
    static ZDataMeasurement* LiveDataMeasurementOf(ZDataSource* source);
    // How many data sets a data measurement holds; 0 for other sources.
    static int CountDataSets(ZDataSource* source);

    // Appends the source unless a live one has its identifier; false when it was not taken.
    bool _AddDataSource(ZDataSource* source);
    // The caller keeps a source that is not taken.
    void AddDataSource(ZData::IDataSource* source) override { _AddDataSource(GetActualDataSource(source)); }
    // Names and registers the measurement; one that is not taken is destroyed, and the answer is
    // then the token of the listed source with its identifier.
    ZDataToken AddNewDataMeasurement(const QString& name, ZDataMeasurement* measurement);

    // A configurable measurement with a new identifier, registered under the name.
    // Part of the operations this class offers; only the tests call it today.
    ZDataToken AddConfigurableMeasurement(const QString& name, ZData::GenericMeasurementType::Enum genericType,
                                          ZData::DataParameter::DataGroup::Enum dataGroup,
                                          ZData::BufferStorageType::Enum bufferStorageType,
                                          ZData::DataType::Enum dataType,
                                          ZData::IndependentVariableType::Enum independentType,
                                          ZData::IndependentVariableType::Enum naturalIndependentType,
                                          bool singleDataSet, bool dataSetsTrackRuns,
                                          ZData::RunTrackingMode::Enum runTrackingMode, bool save);

    // A video-analysis measurement with a new identifier; it joins a running replay and is registered.
    // Part of the operations this class offers; only the tests call it today.
    ZDataToken AddVideoAnalysisMeasurement(ZData::GenericMeasurementType::Enum genericType, const QString& name,
                                           const QString& qualifier,
                                           ZData::IndependentVariableType::Enum independentType,
                                           Zelka::IVideoSensor* sensor, ZData::IAnalysisObjectInfo* info);

    // A histogram or FFT snapshot measurement of a base source, registered under the name.
    ZDataToken AddSnapshotMeasurement(ZData::GenericMeasurementType::Enum genericType, const QString& name,
                                      ExperimentUID baseSource, ZData::MeasurementSnapshotType::Enum snapshotType);

    // Calculated measurements: named, not registered; they join a running replay. A null id draws a new
    // one; kinds other than 1007, 1016 and 1017 create nothing.
    ZData::ICalculationMeasurement* CreateCalculationMeasurement(const QString& name) override;
    ZData::ICalculationMeasurement* CreateCalculationMeasurement(const QString& name, const ExperimentUID& id);
    ZData::ICalculationMeasurement* CreateCalculationMeasurement(const QString& name, ZData::DataSourceType::Enum type,
                                                                 const ExperimentUID& id) override;

    // Model ranges: not registered; the range is set only for a positive count.
    ZData::IDataSource* CreateModelRange(const QString& name, double start, double end, int count) override;
    // Part of the operations this class offers; only the tests call it today.
    void SetCalculationRangeDataSetDefaultName(const QString& name) override;

    // Immediate calculations: named, not registered; a null id draws a new one.
    ZData::IDataSource* CreateImmediateCalculation(const QString& name) override;
    ZData::IImmediateCalculation* CreateImmediateCalculation(const QString& name, const ExperimentUID& id);

    // Camera sources.
    // Names, appends (no identifier check) and announces a video source; EMPTY_TOKEN for a null interface.
    ZDataToken AddVideoDataSource(const QString& name, ZData::IVideoDataSource* source, ZDataSource* object);
    // An unbound video source with a new identifier, not registered.
    // Part of the operations this class offers; only the tests call it today.
    ZData::IVideoFileDataSource* CreateVideoDataSource(const QString& name);
    // A snapshot source with a new identifier, registered at once.
    ZData::IVideoSnapshotDataSource* CreateVideoSnapshotDataSource(const QString& name, bool withoutSensor);
    // The live video or snapshot source's interface; null for other kinds.
    ZData::IVideoDataSource* GetVideoDataSource(const ExperimentUID& id) const;
    static ZVideoDataSource* LiveVideoFileSourceOf(ZDataSource* source);
    static ZVideoSnapshotDataSource* LiveVideoSnapshotSourceOf(ZDataSource* source);
    // The run steps of one camera source; other sources are passed over.
    void StartVideoRecordingOf(ZDataSource* source, const ExperimentUID& id, ZData::DataParameter::DataGroup::Enum group,
                               unsigned int number, ZData::RecordingMode::Enum mode);
    void KeepVideoRecordingOf(ZDataSource* source, double triggerTime, bool keepPreTrigger);
    void StopVideoRecordingOf(ZDataSource* source);
    void DeleteVideoSetOf(ZDataSource* source, const ExperimentUID& id, bool keepRecoverable);
    void RecoverVideoSetOf(ZDataSource* source, const ExperimentUID& id);
    void StartVideoReplayOf(ZDataSource* source, const ExperimentUID& id, ZData::IDataReplayControl* control);
    void StopVideoReplayOf(ZDataSource* source);
    // Whether a live camera source holds a set of that group and number.
    bool HasVideoSetOf(ZData::DataParameter::DataGroup::Enum group, unsigned int number) const;
    ZDataToken AddNewSingleValueDataSource(const QString& name, ZSingleValueDataSource* source,
                                           const ZDataValue& value);
    void AddIndpendentMeasurementAssociation(const ZDataToken& token);

    bool RemoveDataSource(const ExperimentUID& id, bool recoverable) override;
    void RemoveDataSourceFromList(const ExperimentUID& id, bool recoverable);
    bool RemoveDeletedDataSource(const ExperimentUID& id);
    bool RecoverDataSource(const ExperimentUID& id) override;
    void ReplaceDataSource(const ExperimentUID& oldID, const ExperimentUID& newID, bool flag) override;

    // Creation and system constants
    // Part of the operations this class offers; only the tests call it today.
    ZDataToken AddExperimentalConstant(const QString& name, const ZDataValue& value, bool userConstant) override;
    ZDataToken AddExperimentalConstant(const QString& name, const ZDataValue& value, bool userConstant,
                                       const QString& unit) override;
    // Part of the operations this class offers; only the tests call it today.
    void RegisterSystemConstant(ZData::ConfiguredSystemConstantType::Enum type, const QString& name,
                                const QString& symbol, const ZDataValue& value,
                                ZData::GenericMeasurementType::Enum generic, ZData::UnitType::Enum unit) override;
    // Part of the operations this class offers; only the tests call it today.
    void RegisterSystemConstant(ZData::ConfiguredSystemConstantType::Enum type, const QString& name,
                                const QString& symbol, const ZDataValue& value, const QString& unitText) override;
    ZDataToken AddUserEnteredData(const QString& name, ZData::DataType::Enum type, bool trackRuns) override;
    ZDataToken AddUserEnteredData(const QString& name, ZData::DataType::Enum type, bool trackRuns,
                                  const ExperimentUID& id) override;
    // Part of the operations this class offers; only the tests call it today.
    ZDataToken AddBufferedUserEnteredData(const QString& name, ZData::BufferStorageType::Enum storageType,
                                          ZData::IndependentVariableType::Enum independentType,
                                          bool trackRuns) override;
    ZDataToken AddSenseAndControlMeasurement(const QString& name, ZData::DataType::Enum type,
                                             ZData::IndependentVariableType::Enum independentType,
                                             ZData::IndependentVariableType::Enum naturalType,
                                             const ExperimentUID& id) override;
    // Part of the operations this class offers; only the tests call it today.
    ZDataToken AddUserClockTimer(bool tracksRuns, bool fixedLength) override;
    // Creates the registered constants whose type no system constant carries.
    void AddRegisteredSystemConstants();
    void AddRegisteredSystemConstant(RegisteredSystemConstant& record);
    // Removes every constant made from a record, deleted ones included.
    void RemoveRegisteredSystemConstants();
    // The constant takes the names of the first record of its type; nothing without one.
    void ResetRegisteredSystemConstantNames(ZExperimentalConstant* constant);

    // Persistence: the "DataRepository" section of the experiment document. Open adds to
    // what is listed; the workbook resets the repository first.
    void Save(QDomElement& section) override;
    void Open(QDomElement& section) override;
    // The stored sources as "DataSource" elements, each written once per pass.
    void SaveDataSources(QDomElement& section);
    // Sensor measurements are opened only when their hardware listed them already.
    void OpenDataSources(QDomElement& section);
    // A saved video or snapshot source: a listed source of its identifier opens it, else a new one.
    void OpenVideoDataSource(QDomElement& element, ZData::DataSourceType::Enum type);
    // Part of the operations this class offers; only the tests call it today.
    ZDataToken AddVirtualSensorMeasurement(ZData::ISensorMeasurement* base, const QString& name) override;
    ZDataToken AddParameterReferenceMeasurement(const ExperimentUID& parameter) override;

    // Hardware events
    void OnMeasurementAdded(Zelka::IZelka& hardware, Zelka::MeasurementAddedEventArgs& args);
    void OnMeasurementRemoved(Zelka::IZelka& hardware, Zelka::MeasurementRemovedEventArgs& args);
    void OnMeasurementRestored(Zelka::IZelka& hardware, Zelka::MeasurementEventArgs& args);
    void OnCanRemoveMeasurement(Zelka::IZelka& hardware, Zelka::MeasurementQueryEventArgs& args);
    void OnMeasurementValid(Zelka::IZelka& hardware, Zelka::MeasurementEventArgs& args);
    void OnMeasurementInvalid(Zelka::IZelka& hardware, Zelka::MeasurementEventArgs& args);
    void OnBeginAddingMeasurementsHandler(Zelka::IZelka& hardware, Zelka::SensorEventArgs& args);
    void OnEndAddingMeasurementsHandler(Zelka::IZelka& hardware, Zelka::SensorEventArgs& args);
    void OnBeginRemovingMeasurementsHandler(Zelka::IZelka& hardware, Zelka::SensorEventArgs& args);
    void OnEndRemovingMeasurementsHandler(Zelka::IZelka& hardware, Zelka::SensorEventArgs& args);
    void OnSensorAdded(Zelka::IZelka& hardware, Zelka::SensorEventArgs& args);
    void OnCanRemoveSensor(Zelka::IZelka& hardware, Zelka::SensorQueryEventArgs& args);
    void OnSensorChannelIDNameChanged(Zelka::IZelka& hardware, Zelka::SensorEventArgs& args);
    void OnVideoSensorAdded(Zelka::IZelka& hardware, Zelka::VideoSensorEventArgs& args);
    void OnVideoSensorRemoved(Zelka::IZelka& hardware, Zelka::VideoSensorRemovedEventArgs& args);
    void OnVideoSensorRestored(Zelka::IZelka& hardware, Zelka::VideoSensorEventArgs& args);
    void OnVideoSensorConnected(Zelka::IZelka& hardware, Zelka::VideoSensorConnectionEventArgs& args);
    void OnVideoSensorDisconnected(Zelka::IZelka& hardware, Zelka::VideoSensorConnectionEventArgs& args);
    void OnVideoMeasurementAdded(Zelka::IZelka& hardware, Zelka::VideoMeasurementEventArgs& args);
    void OnVideoMeasurementRemoved(Zelka::IZelka& hardware, Zelka::VideoMeasurementRemovedEventArgs& args);
    void OnVideoMeasurementRestored(Zelka::IZelka& hardware, Zelka::VideoMeasurementEventArgs& args);
    void OnCanRemoveVideoSensor(Zelka::IZelka& hardware, Zelka::VideoSensorQueryEventArgs& args);
    void OnSensorConnectedOrDisconnected(Zelka::IZelka& hardware, Zelka::SensorEventArgs& args);
    // Recolours a motion cart's measurements when the cart turns from red to blue or back.
    void OnInterfaceSubtypeChanged(Zelka::IZelka& hardware, Zelka::InterfaceSubtypeChangedEventArgs& args);

    // Storage factories: no repository state, callable before it starts; the caller owns the result.
    static IDataStorage* CreateBufferDataStorage(ZData::BufferStorageType::Enum type, unsigned int expectedCount,
                                                 double epsilon, bool keepTrailingEmptyValues,
                                                 bool removeFileOnDestroy);
    static IDataStorage* CreateIntervalDataStorage(double interval);
    static IDataStorage* CreateRangeDataStorage(double begin, double end, unsigned int steps);
    static IDataStorage* CreateRangeDataStorage(double begin, double end, double increment);
    static IDataStorage* CreateIndexDataStorage();
    // An empty storage of the model's kind and parameters; null for computed kinds without a recipe.
    static IDataStorage* CreateDataStorageFromStorage(IDataStorage* model);

    // The initial capacity of a sample buffer for that sample period.
    unsigned int EstimateCountOfSamples(double period, bool usingHardwareTrigger) const;
    // Rounds a sample period down to the preferred series; false (unchanged) below 1e-8 s or NaN.
    // Part of the operations this class offers; only the tests call it today.
    static bool GetValidSampleRate(double& period);

    // Bundles and their private axes
    ZData::IDataBundle1D* CreateDataBundle1D(ZData::IDataBundleOwner* owner) override;
    ZData::IDataBundleFFT* CreateDataBundleFFT(ZData::IDataBundleOwner* owner) override;
    ZData::IDataBundleCurveFit* CreateDataBundleCurveFit(ZData::IDataBundleOwner* owner) override;
    ZData::IDataBundlenD* CreateDataBundlenD(ZData::IDataBundleOwner* owner) override;
    // Part of the operations this class offers; only the tests call it today.
    ZData::IDataBundleHistogram* CreateDataBundleHistogram(ZData::IDataBundleOwner* owner) override;
    void ReleaseBundleInterface(ZData::IDataBundle* bundle) override;
    IBundleDetail* GetIBundleDetailInterface(ZData::IDataBundle* bundle) override;
    ZData::IDataBundle2D* CreateDataBundle2D(ZData::IDataBundleOwner* owner) override;
    // A new axis of that type private to the bundle, listed without an announcement; null for unknown types.
    ZData::IDataSource* AddProxyIndependentMeasurement(ZData::IndependentMeasurementType::Enum type,
                                                       ZDataBundle* bundle);
    // The axis leaves the list and is deleted on a later turn of the event loop.
    void ReleaseIndependentMeasurementType(ZData::IIndependentMeasurement* measurement);
    // The token of the master of that type; the null token for other types.
    ZDataToken GetIndependentMeasurementTypeDataToken(ZData::IndependentMeasurementType::Enum type) const;
    void AddMeasurementReference(const ZDataToken& token) override;
    void RemoveMeasurementReference(const ZDataToken& token) override;
    void SetAutoReferenceSensorMeasurements(bool on) override;
    // Read by the tests; the core never asks.
    bool GetAutoReferenceSensorMeasurements() const { return mAutoReferenceSensorMeasurements; }

    // Bundles made and not yet handed back.
    // Read by the tests; the core never asks.
    int GetNumberOfHeldBundles() const { return mBundles.size(); }
    ZWavelengthMeasurement* GetMasterWavelengthMeasurement() const { return mMasterWavelength; }
    ZIndexMeasurement* GetMasterIndexMeasurement() const { return mMasterIndex; }
    ZTimeMeasurement* GetMasterTimeMeasurement() const { return mMasterTime; }
    ZTimeMeasurement* GetMasterDateTimeMeasurement() const { return mMasterDateTime; }

    ZData::RecordingMode::Enum GetCurrentRecordingMode() const override { return mCurrentRecordingMode; }
    // Part of the operations this class offers; only the tests call it today.
    bool IsRecording() const override { return mCurrentRecordingMode != ZData::RecordingMode::None; }
    // The data set being collected or replayed, and the kind of the collection started last.
    ExperimentUID GetCollectionDataSetID() const { return mCollectionDataSetID; }
    CollectionKind::Enum GetCollectionKind() const { return mCollectionKind; }

    // Run data collection: every start, keep and stop holds back the events of the
    // measurements it tells and lets them out together at the end.
    void StartCollectingRunData(ZData::DataParameter::DataGroup::Enum group, unsigned int number,
                                const QString& name, ZData::RecordingMode::Enum mode, double countdownTime,
                                bool countdown, double stopTime) override;
    // Part of the operations this class offers; only the tests call it today.
    void ResumeCollectingRunData(unsigned int number) override;
    void StartKeepingCollectedData(double triggerTime, double preTriggerLength) override;
    ZData::DataError::Enum KeepSample(const ZDataAddress& address, ZDataValue& value) override;
    void StopCollectingRunData() override;
    void StartCollectingLoggedData(Zelka::SensorCollection& sensors, unsigned int number,
                                   const QString& name) override;
    void StopCollectingLoggedData() override;
    void StartCollectingRemoteRunData(ZData::DataParameter::DataGroup::Enum group, unsigned int number,
                                      const QString& name, ZData::RecordingMode::Enum mode) override;
    void StopCollectingRemoteRunData() override;
    void StartCollectingRemoteLoggedData(Zelka::SensorCollection& sensors, unsigned int number,
                                         const QString& name) override;
    void StopCollectingRemoteLoggedData() override;
    // Part of the operations this class offers; only the tests call it today.
    void CreateRun(ZData::DataParameter::DataGroup::Enum group, unsigned int number, const QString& name) override;
    void SetManualSamplingTarget(ZDataAddress target) override;
    void SetManualSamplingTargets(const QVector<ZDataAddress>& targets) override;
    ZDataAddress GetManualSamplingTarget() const override;
    QVector<ZDataAddress> GetManualSamplingTargets() const override;
    // Part of the operations this class offers; only the tests call it today.
    void NotifyMonitorRunSampleRateChanged(Zelka::ISensor* sensor, double rate) override;
    void SetRunStopTime(double time) override { mRunStopTime = time; }
    // Lets every measurement deliver the events it held back: the masters first.
    void ResumeAllMeasurementEventFiring();
    // A measurement received its stop time; the clock may reach it once none still waits.
    void NotifyReceivedStopTime(ZDataSource* source);
    ZDataTimer* GetDataTimer() const override { return mDataTimer; }

    // Replay of one run on the data timer's transport.
    ZData::IDataReplayControl* GetDataReplayControl() const override { return mDataTimer; }
    void StartDataReplay(ZData::DataParameter::DataGroup::Enum group, unsigned int run) override;
    void StopDataReplay() override;
    // Each new replay time goes to every live data measurement.
    void OnReplayTimeUpdated(ZData::IDataReplayControl& control, ZData::ZDataReplayTimeUpdatedEventArgs& args);
    // Time sources of replays, handed to the data timer; null is ignored.
    void RegisterDataReplayTimeSync(ZData::IDataTimeSyncAndControl* source) override;
    void UnregisterDataReplayTimeSync(ZData::IDataTimeSyncAndControl* source) override;
    // Read by the tests; the core never asks.
    double GetRunStopTime() const { return mRunStopTime; }

    // Data summaries
    void GetDataSummaryList(ZDataSummary& result, const ZDataSummaryDefinition& request,
                            DataSummaryFilter::Enum filter, ZData::DataSetFilter::Enum setFilter,
                            ZData::GenericMeasurementType::Enum type, ZData::UnitType::Enum unit,
                            const QList<ZData::GenericMeasurementType::Enum>& excluded) override;
    void ConstructDataSummaryGroup(ZDataSummary& node, const ZDataSummaryDefinition& request,
                                   DataSummaryFilter::Enum filter, ZData::DataSetFilter::Enum setFilter,
                                   ZData::GenericMeasurementType::Enum type, ZData::UnitType::Enum unit,
                                   const QList<ZData::GenericMeasurementType::Enum>& excluded);
    bool SensorHasMeasurementWithDataSets(Zelka::ISensor* sensor) const;
    bool SensorHasMeasurementWithGenericTypeAndUnitFamily(Zelka::ISensor* sensor,
                                                          ZData::GenericMeasurementType::Enum type,
                                                          ZData::UnitType::Enum unit) const;
    bool SourceMatchesGenericMeasurementTypeAndUnitFamily(const ZDataSummary* node, const ZDataSource* source,
                                                          ZData::GenericMeasurementType::Enum type,
                                                          ZData::UnitType::Enum unit) const;
    // Kind 100 asks for an experimental constant, 101 for a calculated constant, 0 for either.
    bool ConstantsHasMeasurementWithGenericTypeAndUnitFamily(const ZDataSummary* node, DataSummaryFilter::Enum filter,
                                                             ZData::GenericMeasurementType::Enum type,
                                                             ZData::UnitType::Enum unit,
                                                             ZData::DataSourceType::Enum kind) const;
    void ConstructCalcEquationDataSummaryGroup(ZDataSummary& node, const ZDataSummaryDefinition& request,
                                               ZDataSummaryType::Enum groupType, DataSummaryFilter::Enum filter,
                                               ZData::DataSetFilter::Enum setFilter,
                                               ZData::GenericMeasurementType::Enum type, ZData::UnitType::Enum unit,
                                               const QList<ZData::GenericMeasurementType::Enum>& excluded);
    void ConstructCalcConstantDataSummaryGroup(ZDataSummary& node, const ZDataSummaryDefinition& request,
                                               ZDataSummaryType::Enum groupType, DataSummaryFilter::Enum filter,
                                               ZData::DataSetFilter::Enum setFilter,
                                               ZData::GenericMeasurementType::Enum type, ZData::UnitType::Enum unit,
                                               const QList<ZData::GenericMeasurementType::Enum>& excluded);
    void ConstructExpConstDataSummaryGroup(ZDataSummary& node, const ZDataSummaryDefinition& request,
                                           ZDataSummaryType::Enum groupType, bool immediate,
                                           DataSummaryFilter::Enum filter, ZData::DataSetFilter::Enum setFilter,
                                           ZData::GenericMeasurementType::Enum type, ZData::UnitType::Enum unit,
                                           const QList<ZData::GenericMeasurementType::Enum>& excluded);
    void ConstructSystemDataParamSummaryGroup(ZDataSummary& node, const ZDataSummaryDefinition& request,
                                              DataSummaryFilter::Enum filter, ZData::DataSetFilter::Enum setFilter,
                                              ZData::GenericMeasurementType::Enum type, ZData::UnitType::Enum unit,
                                              const QList<ZData::GenericMeasurementType::Enum>& excluded);
    void ConstructVideoAnalysisSummaryGroup(ZDataSummary& node, const ZDataSummaryDefinition& request,
                                            ZDataSummaryType::Enum groupType, DataSummaryFilter::Enum filter,
                                            ZData::DataSetFilter::Enum setFilter,
                                            ZData::GenericMeasurementType::Enum type, ZData::UnitType::Enum unit,
                                            const QList<ZData::GenericMeasurementType::Enum>& excluded);
    void ConstructHiddenSourcesSummaryGroup(ZDataSummary& node, const ZDataSummaryDefinition& request,
                                            DataSummaryFilter::Enum filter, ZData::DataSetFilter::Enum setFilter,
                                            ZData::GenericMeasurementType::Enum type, ZData::UnitType::Enum unit,
                                            const QList<ZData::GenericMeasurementType::Enum>& excluded);
    // Part of the operations this class offers; only the tests call it today.
    void GetStockMeasurementGroupDefinition(ZDataSummaryDefinition& definition) const override;
    bool DoesAnySensorMeasurementHaveRun(const ExperimentUID& setID) const override;
    bool HasGPSData() const override;

    // Data transport: sensor data to and from the page.
    ZData::IMultiMeasurementDataTransport* GetDataTransportForSensorMeasurements(unsigned int run, bool allData,
                                                                                int previewPoints) override;
    ZData::IMultiMeasurementDataTransport* GetDataTransportForSensorMeasurementsAtIndex(
        unsigned int run, bool allData, const QMap<ExperimentUID, unsigned int>& startIndexes) override;
    ZData::IMultiMeasurementDataTransport* ConstructDataTransportObject() override;
    int SynchronizeSensorMeasurementsViaDataTransport(unsigned int run,
                                                      ZData::IMultiMeasurementDataTransport* transport) override;
    void SynchronizeExperimentClockTime(ZDataValue value) override;

    // Run rows. An empty name becomes "!Run %1!" with the run number.
    void PrepareNewRunParameters(const ExperimentUID& id, unsigned int number, const QString& name);
    void AddNewRunParameters(const Zelka::SensorCollection& sensors, const ExperimentUID& id, unsigned int number,
                             const QString& name, ZData::RecordingMode::Enum mode);
    // The run numbers of the sets of every sensor measurement, deleted ones included, each once.
    void GetListOfRunsForSensorMeasurements(QVector<unsigned int>& runs) const;

    // Tokens, data groups and names
    ZDataToken GetDataToken(const ExperimentUID& sourceID, const ExperimentUID& setID) const;
    ZDataToken GetDataToken(const ExperimentUID& sourceID, const ExperimentUID& setID,
                            ZData::UnitType::Enum unit) const override;
    ZDataToken GetDataToken(const ExperimentUID& sourceID, const QString& setName, ZData::UnitType::Enum unit) const;
    ZDataToken GetTimeDataToken() const override;
    // One of the repository's stock tokens; nothing asks for this one today.
    ZDataToken GetDateTimeDataToken() const;
    ZDataToken GetIndexDataToken() const override;
    ZDataToken GetWavelengthDataToken() const;
    ZDataToken GetWildCardDataToken() const;
    // The repository keeps no master frequency axis: always the empty token.
    // Part of the operations this class offers; only the tests call it today.
    ZDataToken GetFrequencyDataToken() const;
    // One of the repository's stock tokens; nothing asks for this one today.
    ZDataToken GetDataTimerToken() const;
    static void SetTokenUnit(ZDataToken& token, ZData::UnitType::Enum unit) { token.SetUnitOfMeasure(unit); }
    bool CompareTokens(const ZDataToken& left, const ZDataToken& right, ZData::MatchCriteria::Enum criteria) const;
    ExperimentUID GetDataSetIDFromDataGroupID(const ExperimentUID& sourceID,
                                              ZData::DataParameter::DataGroup::Enum group,
                                              unsigned int number) override;
    // Group 4095 and number 4294967295 when the source or its set is unknown.
    void GetDataGroupAndNumber(const ZDataToken& token, ZData::DataParameter::DataGroup::Enum& group,
                               unsigned int& number) const;
    void GetDataGroupAndNumber(const ExperimentUID& sourceID, const ExperimentUID& setID,
                               ZData::DataParameter::DataGroup::Enum& group, unsigned int& number) const;
    // Part of the operations this class offers; only the tests call it today.
    void GetListOfDataGroupsForDataSource(const ExperimentUID& sourceID,
                                          QList<ZData::DataParameter::DataGroup::Enum>& groups) const;
    // Part of the operations this class offers; only the tests call it today.
    ZData::IDataRead* GetDataFromToken(const ZDataToken& token) const;
    // The monitor run's data set, for the repository's users; nothing asks it today.
    ExperimentUID GetCurrentMonitorSetID() const;
    // The run's name from the run table before the set's own name.
    // Part of the operations this class offers; only the tests call it today.
    bool GetDataSetName(QString& name, const ZDataToken& token) const;
    ZSingleValueDataSource* GetActualSingleValueSource(const ExperimentUID& id) const;
    static ZSingleValueDataSource* GetActualSingleValueSource(ZDataSource* source);
    // The first live source, in list order, with that name under the convention.
    ZData::IDataSource* FindDataSource(const QString& name, int convention) override;
    bool CheckDuplicateMeasurementName(const QString& name,
                                       ZData::NamingConventionID::Enum convention) const override;
    bool CheckDuplicateMeasurementName(const QString& name, ZData::NamingConventionID::Enum convention,
                                       bool checkedIsSensor, bool ignoreSensors) const override;
    // Whether the name clashes for the source with that identifier.
    bool CheckDuplicateMeasurementNameWithID(const QString& name, ZData::NamingConventionID::Enum convention,
                                             const ExperimentUID& id) const override;
    // The naming-convention name of a source; nothing asks it today.
    static QString GetNamingConventionName(ZData::IDataSource* source);

    // Runs and trials
    using ZData::IRepositoryRunControl::DeleteDataRun;
    using ZData::IRepositoryRunControl::DeleteDataSets;
    void DeleteDataRun(ZData::DataParameter::DataGroup::Enum group, unsigned int number, bool keepRecoverable,
                       ZData::DeleteRunReason::Enum reason) override;
    void RecoverDataRun(const ExperimentUID& id) override;
    // Part of the operations this class offers; only the tests call it today.
    bool DoesRunDataSetExist(ZData::DataParameter::DataGroup::Enum group, unsigned int number) const override;
    bool DoesRunDataExistInAnySet(ZData::DataParameter::DataGroup::Enum group, unsigned int number) const override;
    void DeleteCalibrationDataRun(const ExperimentUID& id, bool keepRecoverable,
                                  ZData::DeleteRunReason::Enum reason) override
    {
        _DeleteDataRun(id, keepRecoverable, reason);
    }
    void RecoverCalibrationDataRun(const ExperimentUID& id) override { RecoverDataRun(id); }
    void DeleteDataSets(ZData::DataParameter::DataGroup::Enum group, const ExperimentUID& id,
                        bool keepRecoverable) override;
    void RecoverDataSets(ZData::DataParameter::DataGroup::Enum group, const ExperimentUID& id) override;
    // Deletes the run row and the run's sets; the clock restarts only while nothing is collected.
    void _DeleteDataRun(const ExperimentUID& id, bool keepRecoverable, ZData::DeleteRunReason::Enum reason);
    // Part of the operations this class offers; only the tests call it today.
    ExperimentUID AddTrial(unsigned int number, const QString& name) override;
    void DeleteTrial(unsigned int number, bool keepRecoverable) override;
    void RecoverTrial(const ExperimentUID& id) override;
    void PermanentlyDeleteTrial(const ExperimentUID& id) override;
    bool DoesTrialExist(unsigned int number) const override;
    // Part of the operations this class offers; only the tests call it today.
    void SetCurrentTrial(unsigned int number) override;
    unsigned int GetCurrentTrial() const override;
    // Part of the operations this class offers; only the tests call it today.
    int MoveRunToTrial(unsigned int runNumber, unsigned int trialNumber) override;
    // 12 (invalid value) when no live data measurement has that set.
    ZData::DataError::Enum OffsetIndependentData(const ExperimentUID& sourceID, const ExperimentUID& setID,
                                                 double offset);
    ZData::DataError::Enum OffsetDependentData(const ExperimentUID& sourceID, const ExperimentUID& setID,
                                               double offset);

    // Channel-qualifier rules of the live sensor measurements; none runs during Reset or Shutdown.
    // Measurements of one kind show their qualifiers when they come from different channels; one
    // alone of its kind shows it only when another source carries its name.
    void DetermineWhichMeasurementsNeedToShowChannelID();
    // A measurement shows its qualifier in its symbol when another one has that symbol and another qualifier.
    void DetermineWhichMeasurementsNeedToShowSymbolChannelID();
    void DetermineWhichMeasurementsNeedToShowChannelIDOnDataSourceDeletion(ZDataSource* source);
    void DetermineWhichMeasurementsNeedToShowChannelIDOnDataSourceUndeletion(ZDataSource* source);
    void DetermineWhichMeasurementsNeedToShowChannelIDOnDataSourceNameChange(ZDataSource* source,
                                                                            const QString& oldName,
                                                                            const QString& newName);

protected:
    // Names a new source and registers it. A source that is not taken (its
    // identifier is live already) is destroyed; the answer is then the token of
    // the listed source.
    ZDataToken _AddNewDataSource(const QString& name, ZDataSource* source);
    // Takes the bundle into the bundle map; one of the same identifier is replaced.
    void RegisterBundle(ZDataBundle* bundle);
    // A new collection reports its first storage overflow again.
    void RearmStorageOverflowNotice() { mStorageOverflowNotified = false; }

private:
    // Removal of one listed source, live or deleted; nothing when a listener removed it first.
    void RemoveListedSource(ZDataSource* source, bool recoverable);
    void DestroyDeletedSource(ZDataSource* source);
    void ConnectHardwareEvents(Zelka::IZelka& hardware, bool subscribe);
    // The run's data-set identifier: an existing run row's for the number, otherwise a new one.
    ExperimentUID ChooseRunDataSetID(ZData::DataParameter::DataGroup::Enum group, unsigned int number,
                                     bool anyGroup) const;
    void StartCollectingLoggedData(Zelka::SensorCollection& sensors, unsigned int number, const QString& name,
                                   bool remote);
    // The two master time measurements; null while they are not made.
    QList<ZDataMeasurement*> MasterTimeMeasurements() const;
    bool IsMasterTime(const ZDataSource* source) const;
    void SetRunTimeParameter(const ExperimentUID& parameter, const QDateTime& time);
    // The end of every stop: the run's stop time, then no collection identity.
    void EndCollectionState();
    // Raises the overflow notice unless it was raised since the collection began.
    void ReportStorageOverflow();
    // A notice still waiting for its turn is raised at once: a stop must not lose it.
    void ReportPendingStorageOverflow();
    // A removed source's part in the active collection ends.
    void StopSourceCollection(ZDataSource* source);
    // The master time measurements stop following the source.
    void RemoveTimeAssociations(const ZDataToken& token);
    void BatchTimeAssociations(bool begin);
    // Listed sensor measurements, live and deleted, bound to that hardware measurement or to a
    // measurement of that sensor; a snapshot of the list.
    QList<ZSensorMeasurement*> SensorMeasurementsOf(const Zelka::IMeasurement* measurement) const;
    QList<ZSensorMeasurement*> SensorMeasurementsOfSensor(const Zelka::ISensor* sensor) const;
    // Creates the four master independent measurements and lists them.
    void CreateMasterMeasurements();
    // Clears the member of a master that is about to go.
    void ForgetMaster(const ZDataSource* source);

protected:
    static ZDataRepository* sInstance;

    bool mStarted = false;
    // Set while Reset or Shutdown runs.
    bool mResetInProgress = false;
    // Every registered source, live and deleted, in order of registration; owned.
    QList<ZDataSource*> mDataSources;

    // Collection state
    ZData::RecordingMode::Enum mCurrentRecordingMode = ZData::RecordingMode::None;
    ZData::RecordingMode::Enum mPreviousRecordingMode = ZData::RecordingMode::None;
    ExperimentUID mCollectionDataSetID;
    ZData::DataParameter::DataGroup::Enum mCollectionDataGroup = ZData::DataParameter::DataGroup::Enum(0);
    double mCountdownTime = 0.0;
    bool mCountdown = false;
    QVector<ZDataAddress> mManualSamplingTargets;
    double mRunStopTime = 0.0;
    CollectionKind::Enum mCollectionKind = CollectionKind::None;

    QList<RegisteredSystemConstant> mRegisteredSystemConstants;

    QString mIndexGroupName = QStringLiteral("!Index!");
    QString mFrequencyGroupName = QStringLiteral("!Frequency!");
    QString mClockGroupName = QStringLiteral("!Clock");
    QString mUserEnteredDataGroupName = QStringLiteral("!User Entered Data!");
    QString mSenseAndControlGroupName = QStringLiteral("!SenseAndControl!");
    QString mCalculationsGroupName = QStringLiteral("!Calculations!");
    QString mExperimentConstantsGroupName = QStringLiteral("!Experiment Constants!");
    QString mVideoGroupName = QStringLiteral("!Video!");
    QString mSpareDefaultName;
    QString mPreviewDataSetName = QStringLiteral("!PreviewDataSet!");
    QString mCalibrationRunName = QLatin1String(ZData::kCalibrationRunName);
    QString mVideoAnalysisGroupName = QStringLiteral("!Video Analysis!");
    QString mHistogramGroupName = QStringLiteral("!Histogram!");
    QString mHistogramBinsNameFormat = QStringLiteral("!%1 Bins!");
    QString mHistogramCountsNameFormat = QStringLiteral("!%1 Counts!");
    QString mFFTNameFormat = QStringLiteral("!FFT %1!");
    QString mFFTFrequencyNameFormat = QStringLiteral("!%1 Frequency!");
    QString mUserClockTimeNameFormat = QStringLiteral("!UserClockTime %1!");
    QString mPredictionSetNameFormat = QStringLiteral("!Prediction Set #%1!");
    QString mPreparingDataText = QStringLiteral("!Preparing Data!");

    // -1: sensor measurements keep their hardware measurement's unit.
    ZData::UnitFormat::Enum mUnitFormatForDefaultUnits = ZData::UnitFormat::Enum(-1);
    int mPredictionSetCounter = 0;
    ExperimentUID mCurrentTrialID;
    bool mReplayTransitionInProgress = false;

    // The master run clock; created by CommonInit, listed with the sources.
    ZDataTimer* mDataTimer = nullptr;
    // Present only while run data is collected remotely.
    std::unique_ptr<SurrogateTimeSync> mSurrogateTimeSync;
    ZTimer mRepositoryTaskTimer;
    bool mStorageOverflowNotified = false;
    ZTimer mGarbageCollectionTimer;
    QList<ZDataSource*> mReleasedIndependentMeasurements;
    // Every bundle made through the repository, by bundle identifier; owned.
    QMap<ExperimentUID, ZDataBundle*> mBundles;
    QList<ZDataBundle*> mReleasedBundles;
    ZWavelengthMeasurement* mMasterWavelength = nullptr;
    ZIndexMeasurement* mMasterIndex = nullptr;
    ZTimeMeasurement* mMasterTime = nullptr;
    ZTimeMeasurement* mMasterDateTime = nullptr;

    ZCalculationSupport::ICalculationServices* mCalculationServices = nullptr;
    // The hardware manager whose events Startup subscribed to; null when there was none.
    Zelka::IZelka* mSubscribedHardware = nullptr;
    // Every sensor measurement made from the hardware starts with one measurement reference.
    bool mAutoReferenceSensorMeasurements = false;
};

// Whether two sensor measurements come from two different built-in sensors of one control node.
bool DataSourcesBelongToActunaSensors(ZData::IDataSource* first, ZData::IDataSource* second);
