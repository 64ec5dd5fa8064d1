#pragma once

#include "Repository/ICalculationMeasurement.h"
#include "Repository/ZMatchCriteria.h"

#include "Enumerations/ZDataKinds.h"
#include "Enumerations/ZDataParameter.h"
#include "Enumerations/ZRecordingMode.h"
#include "Events/ZEvent.h"
#include "Identifiers/ExperimentUID.h"
#include "Repository/ZRepositoryEventArgs.h"
#include "Sources/IDataMeasurement.h"
#include "Sources/ZDataSourceEventArgs.h"
#include "Sources/ZDataSourceTypes.h"
#include "Tokens/ZDataToken.h"
#include "Units/ZUnitType.h"
#include "Values/ZDataValue.h"

#include <QMap>
#include <QString>

class QDomElement;
class ZDataSet;
class ZDataSummary;
class ZDataSummaryDefinition;

// Which sources a data summary lists: 0 visible ones, 1 hidden ones, 2 all,
// 3 and more internal ones too.
struct DataSummaryFilter
{
    enum Enum : qint32 { VisibleOnly = 0, HiddenOnly = 1, AnyVisibility = 2, IncludeInternal = 3 };
};

namespace ZCalculationSupport {
class ICalculationServices;
}

class IBundleDetail;

namespace ZData {


// Stands for a calibration run's name until the language's text replaces it.
constexpr const char* kCalibrationRunName = "!CalibrationRun!";

class IDataBundle;
class IDataBundle1D;
class IDataBundle2D;
class IDataBundleCurveFit;
class IDataBundleFFT;
class IDataBundleHistogram;
class IDataBundlenD;
class IDataBundleOwner;
class IDataControl;
class IDataInfo;
class IDataMeasurement;
class IMultiMeasurementDataTransport;
class IDataSource;
class IDataTimeSyncAndControl;
class ISensorMeasurement;
class ISingleValueDataSource;
class IVideoAnalysisMeasurement;

// The data repository as its clients reach it. Its events are raised only
// when they have subscribers, with the repository as sender.
class IRepository
{
public:
    virtual ~IRepository() = default;

    // The repository's section of the experiment document.
    virtual void Save(QDomElement&) {}
    virtual void Open(QDomElement&) {}

    // Texts naming data-summary groups and generated data sets; nothing sets them today, so the built-in texts hold.
    virtual void SetIndexGroupName(const QString&) {}
    virtual void SetFrequencyGroupName(const QString&) {}
    // Part of the operations this class offers; only the tests call it today.
    virtual void SetClockGroupName(const QString&) {}
    virtual void SetUserEnteredDataGroupName(const QString&) {}
    virtual void SetSenseAndControlGroupName(const QString&) {}
    virtual void SetCalculationsGroupName(const QString&) {}
    virtual void SetExperimentConstantsGroupName(const QString&) {}
    virtual void SetVideoGroupName(const QString&) {}
    virtual void SetSpareDefaultName(const QString&) {}
    virtual void SetPreviewDataSetName(const QString&) {}
    // Part of the operations this class offers; only the tests call it today.
    virtual void SetCalibrationRunName(const QString&) {}
    // The name of a calibration run; "%1" stands for its number.
    virtual QString GetCalibrationRunName() const { return QLatin1String(kCalibrationRunName); }
    virtual void SetVideoAnalysisGroupName(const QString&) {}
    virtual void SetHistogramBinsNameFormat(const QString&) {}
    virtual void SetHistogramCountsNameFormat(const QString&) {}
    virtual void SetFFTNameFormat(const QString&) {}
    virtual void SetFFTFrequencyNameFormat(const QString&) {}
    // Part of the operations this class offers; only the tests call it today.
    virtual void SetUserClockTimeNameFormat(const QString&) {}
    virtual void SetPredictionSetNameFormat(const QString&) {}
    virtual void SetPreparingDataText(const QString&) {}

    // The class-wide names of the time measurements; the time masters take them when they are made.
    // Nothing sets these or the names below today, so the built-in names hold.
    virtual void SetAutoDataSetName(const QString&) {}
    virtual void SetTimeDefaultLongName(const QString&) {}
    virtual void SetTimeDefaultShortName(const QString&) {}
    virtual void SetTimeDefaultMeasurementName(const QString&) {}
    virtual void SetTimeDefaultGenericName(const QString&) {}
    virtual void SetTimeDefaultSymbolName(const QString&) {}
    // The class-wide names of other measurements' data sets: "%1" in the run format stands for the number.
    virtual void SetDefaultRunFormatString(const QString&) {}
    // Part of the operations this class offers; only the tests call it today.
    virtual void SetFrequencyDefaultName(const QString&) {}
    virtual void SetCalculationModelDataSetDefaultName(const QString&) {}
    virtual void SetCalculationSetDataSetDefaultName(const QString&) {}
    virtual void SetCalculationRangeDataSetDefaultName(const QString&) {}

    // Which default unit sensor measurements take when they connect: metric,
    // US customary, or -1 for the hardware measurement's own.
    virtual void SetUnitFormatForDefaultUnits(UnitFormat::Enum) {}
    virtual UnitFormat::Enum GetUnitFormatForDefaultUnits() const { return UnitFormat::Enum(-1); }
    // Removes every data source and rebuilds the empty repository.
    virtual void Reset() {}

    // Live, visible sources of that kind.
    // Part of the operations this class offers; only the tests call it today.
    virtual int GetNumDataSources(DataSourceType::Enum) const { return 0; }

    // Lookups of live sources (or deleted ones where said); null when there is none of the kind.
    virtual IDataSource* GetDataSource(const ExperimentUID& id) = 0;
    // Part of the operations this class offers; only the tests call it today.
    virtual IDataSource* GetDeletedDataSource(const ExperimentUID&) const { return nullptr; }
    virtual IDataMeasurement* GetDataMeasurement(const ExperimentUID& id) const = 0;
    virtual ISensorMeasurement* GetSensorMeasurement(const ExperimentUID&) const { return nullptr; }
    virtual ISingleValueDataSource* GetSingleValueDataSource(const ExperimentUID&) const { return nullptr; }
    // Part of the operations this class offers; only the tests call it today.
    virtual IVideoAnalysisMeasurement* GetVideoAnalysisMeasurement(const ExperimentUID&) const { return nullptr; }
    // The data-set control of a data measurement; null when it has none.
    virtual IDataControl* GetDataControl(const ExperimentUID&) const { return nullptr; }
    virtual IDataInfo* GetDataMeasurementDataSetInfo(const ExperimentUID&, const ExperimentUID&) const
    {
        return nullptr;
    }

    // Constants the repository re-creates after every reset when none of their type is left.
    // Part of the operations this class offers; only the tests call it today.
    virtual void RegisterSystemConstant(ConfiguredSystemConstantType::Enum, const QString&, const QString&,
                                        const ZDataValue&, GenericMeasurementType::Enum, UnitType::Enum)
    {
    }
    // Part of the operations this class offers; only the tests call it today.
    virtual void RegisterSystemConstant(ConfiguredSystemConstantType::Enum, const QString&, const QString&,
                                        const ZDataValue&, const QString&)
    {
    }
    // Part of the operations this class offers; only the tests call it today.
    virtual ZDataToken AddExperimentalConstant(const QString&, const ZDataValue&, bool)
    {
        return ZDataToken::EMPTY_TOKEN;
    }
    // Part of the operations this class offers; only the tests call it today.
    virtual ZDataToken AddExperimentalConstant(const QString&, const ZDataValue&, bool, const QString&)
    {
        return ZDataToken::EMPTY_TOKEN;
    }
    // User-entered columns; a null identifier asks for a new one. The flag: the sets follow the runs.
    virtual ZDataToken AddUserEnteredData(const QString&, DataType::Enum, bool) { return ZDataToken::EMPTY_TOKEN; }
    virtual ZDataToken AddUserEnteredData(const QString&, DataType::Enum, bool, const ExperimentUID&)
    {
        return ZDataToken::EMPTY_TOKEN;
    }
    // Part of the operations this class offers; only the tests call it today.
    virtual ZDataToken AddBufferedUserEnteredData(const QString&, BufferStorageType::Enum,
                                                  IndependentVariableType::Enum, bool)
    {
        return ZDataToken::EMPTY_TOKEN;
    }
    // A code output of a block program: data type, independent and natural independent types.
    virtual ZDataToken AddSenseAndControlMeasurement(const QString&, DataType::Enum, IndependentVariableType::Enum,
                                                     IndependentVariableType::Enum, const ExperimentUID&)
    {
        return ZDataToken::EMPTY_TOKEN;
    }
    // A clock timer that follows the runs or holds sets of fixed length, named by a running count.
    // Part of the operations this class offers; only the tests call it today.
    virtual ZDataToken AddUserClockTimer(bool, bool) { return ZDataToken::EMPTY_TOKEN; }
    // A second sensor measurement on the base's hardware measurement, named by the caller and removed
    // and restored with its base; the null token for a null base.
    // Part of the operations this class offers; only the tests call it today.
    virtual ZDataToken AddVirtualSensorMeasurement(ISensorMeasurement*, const QString&)
    {
        return ZDataToken::EMPTY_TOKEN;
    }
    // The measurement of a run or trial parameter, under the parameter's identifier and name; the null
    // token for a hidden or unknown parameter.
    // Part of the operations this class offers; only the tests call it today.
    virtual ZDataToken AddParameterReferenceMeasurement(const ExperimentUID&) { return ZDataToken::EMPTY_TOKEN; }

    // Bundles: the owner's release hands the bundle back; it is deleted on a later turn of the event loop.
    // A new bundle of that kind for the owner, held by the repository until the owner releases it; null when none.
    virtual IDataBundle1D* CreateDataBundle1D(IDataBundleOwner*) { return nullptr; }
    virtual IDataBundleFFT* CreateDataBundleFFT(IDataBundleOwner*) { return nullptr; }
    virtual IDataBundleCurveFit* CreateDataBundleCurveFit(IDataBundleOwner*) { return nullptr; }
    virtual IDataBundlenD* CreateDataBundlenD(IDataBundleOwner*) { return nullptr; }
    // Part of the operations this class offers; only the tests call it today.
    virtual IDataBundleHistogram* CreateDataBundleHistogram(IDataBundleOwner*) { return nullptr; }
    virtual void ReleaseBundleInterface(IDataBundle*) {}
    // Null for a bundle the repository does not hold.
    virtual IBundleDetail* GetIBundleDetailInterface(IDataBundle*) { return nullptr; }
    virtual IDataBundle2D* CreateDataBundle2D(IDataBundleOwner*) { return nullptr; }
    // A source in use keeps a measurement reference.
    virtual void AddMeasurementReference(const ZDataToken&) {}
    virtual void RemoveMeasurementReference(const ZDataToken&) {}
    // Every sensor measurement holds one reference while this is on.
    virtual void SetAutoReferenceSensorMeasurements(bool) {}

    // Calculation data sources: created here, owned by the repository once added.
    virtual ICalculationMeasurement* CreateCalculationMeasurement(const QString&) { return nullptr; }
    virtual ICalculationMeasurement* CreateCalculationMeasurement(const QString&, DataSourceType::Enum,
                                                                  const ExperimentUID&)
    {
        return nullptr;
    }
    virtual IDataSource* CreateModelRange(const QString&, double, double, int) { return nullptr; }
    virtual IDataSource* CreateImmediateCalculation(const QString&) { return nullptr; }

    // Registers a source the caller created; a second live source with the same id is not taken.
    virtual void AddDataSource(IDataSource*) {}
    virtual bool RemoveDataSource(const ExperimentUID&, bool) { return false; }
    virtual bool RecoverDataSource(const ExperimentUID&) { return false; }
    // The new source takes over the old one's presentation and its place in every bundle.
    virtual void ReplaceDataSource(const ExperimentUID&, const ExperimentUID&, bool) {}

    // A collection of any mode is active, a pre-start phase included.
    // Part of the operations this class offers; only the tests call it today.
    virtual bool IsRecording() const { return false; }
    virtual RecordingMode::Enum GetCurrentRecordingMode() const { return RecordingMode::None; }
    virtual bool IsCollectingData() const { return false; }
    // Which kind of collection runs, for the repository's users; they ask only whether one runs.
    virtual DataParameter::DataGroup::Enum GetCollectingDataGroup() const
    {
        return DataParameter::DataGroup::Enum(0);
    }
    virtual bool IsReplayTransitionInProgress() const { return false; }

    // The data source whose name under the naming convention equals the text; the calculator passes 2.
    virtual IDataSource* FindDataSource(const QString&, int) { return nullptr; }
    // Whether a live source already has the name under the convention; an empty name never has.
    virtual bool CheckDuplicateMeasurementName(const QString&, NamingConventionID::Enum) const { return false; }
    // The same for a source that is (or is not) a sensor measurement, other sensor measurements
    // left out when asked.
    virtual bool CheckDuplicateMeasurementName(const QString&, NamingConventionID::Enum, bool, bool) const
    {
        return false;
    }
    // Whether the name clashes for the source with that identifier.
    virtual bool CheckDuplicateMeasurementNameWithID(const QString&, NamingConventionID::Enum,
                                                     const ExperimentUID&) const
    {
        return false;
    }
    // The general token of the master time measurement.
    virtual ZDataToken GetTimeDataToken() const { return ZDataToken::EMPTY_TOKEN; }
    // The token of a source's data set in a unit; the null set id names no particular set.
    virtual ZDataToken GetDataToken(const ExperimentUID&, const ExperimentUID&, UnitType::Enum) const
    {
        return ZDataToken::EMPTY_TOKEN;
    }
    // The general token of the index (row-number) source.
    virtual ZDataToken GetIndexDataToken() const { return ZDataToken::EMPTY_TOKEN; }
    // The data set of a data measurement in a data group (a run, say); the null set id when there is none.
    virtual ExperimentUID GetDataSetIDFromDataGroupID(const ExperimentUID& sourceID,
                                                      DataParameter::DataGroup::Enum group, unsigned int number);

    // A time source of replays, handed to the data timer.
    virtual void RegisterDataReplayTimeSync(IDataTimeSyncAndControl*) {}
    virtual void UnregisterDataReplayTimeSync(IDataTimeSyncAndControl*) {}
    // The calculator's services while it runs (not owned); dropped again when it stops.
    virtual void RegisterCalculationServices(ZCalculationSupport::ICalculationServices*) {}
    virtual void UnregisterCalculationServices() {}
    // The services registered last; null when none are.
    virtual ZCalculationSupport::ICalculationServices* GetCalculationServices() const { return nullptr; }

    // Fills the result with a node for everything the request asks for and the filters let through.
    virtual void GetDataSummaryList(ZDataSummary&, const ZDataSummaryDefinition&, DataSummaryFilter::Enum,
                                    DataSetFilter::Enum, GenericMeasurementType::Enum, UnitType::Enum,
                                    const QList<GenericMeasurementType::Enum>&)
    {
    }
    // The standard request tree of the page's source lists.
    // Part of the operations this class offers; only the tests call it today.
    virtual void GetStockMeasurementGroupDefinition(ZDataSummaryDefinition&) const {}
    // Transports of sensor data to and from the page; the caller owns each one made.
    virtual IMultiMeasurementDataTransport* GetDataTransportForSensorMeasurements(unsigned int, bool, int)
    {
        return nullptr;
    }
    virtual IMultiMeasurementDataTransport* GetDataTransportForSensorMeasurementsAtIndex(
        unsigned int, bool, const QMap<ExperimentUID, unsigned int>&)
    {
        return nullptr;
    }
    virtual IMultiMeasurementDataTransport* ConstructDataTransportObject() { return nullptr; }
    virtual int SynchronizeSensorMeasurementsViaDataTransport(unsigned int, IMultiMeasurementDataTransport*)
    {
        return 0;
    }
    // The page's experiment time while run data is collected remotely.
    virtual void SynchronizeExperimentClockTime(ZDataValue) {}
    // Whether a sensor measurement has a run set with that identifier.
    // Part of the operations this class offers; only the tests call it today.
    virtual bool DoesAnySensorMeasurementHaveRun(const ExperimentUID&) const { return false; }
    // Whether a measurement of a position sensor holds data.
    virtual bool HasGPSData() const { return false; }

    // A data set of a data measurement (the kinds that hold recorded sets); null when either is gone.
    virtual ZDataSet* GetActualDataSet(const ExperimentUID& measurementID, const ExperimentUID& setID) const
    {
        return nullptr;
    }

    ZEvent<IRepository&, ZDataSourceEventArgs&> DataSourceAdded;
    // Flag true: marked deleted and recoverable; false: removed for good.
    ZEvent<IRepository&, ZDataSourceDeletedEventArgs&> DataSourceDeleted;
    ZEvent<IRepository&, ZDataSourceUndeletedEventArgs&> DataSourceUndeleted;
    ZEvent<IRepository&, DataCollectionEventArgs&> StartedRecordingData;
    ZEvent<IRepository&, DataCollectionEventArgs&> StoppedRecordingData;
    ZEvent<IRepository&, const ManualSamplingTargetsChangedEventArgs&> ManualSamplingTargetsChanged;
    ZEvent<IRepository&, RepositoryErrorEventArgs&> RepositoryError;
    ZEvent<IRepository&, ZDataSourceReplacedEventArgs&> DataSourceReplaced;
    ZEvent<IRepository&, ZDataSourceGenericTypeUnitChangedArgs&> DataSourceGenericTypeUnitChanged;
};

// The running repository; null before it starts.
IRepository* Repository();
// Starts the one repository (made when there is none); a started one is left as it is.
void StartRepository();
// Destroys the repository and stops the parameter manager.
void StopRepository();
// The repository registers itself here while it runs (and null when it stops).
void RegisterRepository(IRepository* repository);

} // namespace ZData
