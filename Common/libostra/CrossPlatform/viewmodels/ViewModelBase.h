#pragma once

#include "viewmodels/ViewModelType.h"
#include "request/JSONDocument.h"

#include "Events/ZEventHandlerHost.h"
#include "Identifiers/ExperimentUID.h"

#include <QMap>
#include <QString>

#include <functional>
#include <type_traits>

class QDomElement;
class ZNumberFormatter;

namespace ZData {
class IDataBundle;
class IDataBundle1D;
class IDataBundleOwner;
class IDataInfo;
class IDataMeasurement;
class IDataSource;
class IRepository;
class ZDataSetAddedEventArgs;
class ZDataSetDeletedEventArgs;
class ZDataSourceReplacedEventArgs;
class ZDataSymbolChangedEventArgs;
class ZInputDataSourceChangedEventArgs;
class ZInputDataSourceReplacedEventArgs;
class ZInputNumberFormatterChangedEventArgs;
} // namespace ZData

namespace ExperimentControls {
class IExperimentControl;
class ZExperimentControlEventArgs;
} // namespace ExperimentControls

// The "ConnectError" codes of view-model replies: which parameter or object a
// request function found missing or wrong.
struct ViewModelErrorCode
{
    enum Enum : int
    {
        WrongParameterType = 0,
        MissingDataInterfaceID = 1,
        MissingMeasurementEUID = 2,
        MissingUnitType = 3,
        MissingRunNumber = 4,
        MissingAxisID = 6,
        MissingBeginDataIndex = 9,
        MissingLastPixelPoint = 10,
        MissingGetStatistics = 11,
        MissingStatisticType = 12,
        MissingViewModelID = 14,
        MissingAxisLocked = 16,
        MissingOriginLocked = 17,
        UnknownAxisID = 18,
        MissingAxisBoundsMinimum = 19,
        MissingAxisBoundsMaximum = 20,
        UnknownMeasurement = 21,
        CurveFitModelFailed = 22,
        CurveFitBundleFailed = 23,
        UnknownRunListMeasurement = 24,
        UnknownDataInterfaceID = 25,
        NoXAxisData = 26,
        MissingDataIndex = 27,
        MissingUserEnteredValues = 29,
        UnknownBarGraphMeasurement = 30,
        NoDataSetForRun = 32,
        MissingInitializing = 34,
        UnknownPlotAreaID = 35,
        PlotAreaInUse = 36,
        MissingPlotAreaGeometry = 37,
        BadStepParameter = 38,
        WrongJSONType = 2000
    };
};

// The base of every view model: its id and kind, its place in the page
// protocol, its persistence hooks, and the following of the measurements
// behind the bundles it shows (runs added, deleted, recoloured). Lives on the
// data-engine thread; the registry creates and destroys it.
class ViewModelBase : public ZEventHandlerHost
{
public:
    ViewModelBase(ExperimentUID id, ViewModelType::Enum type);
    ~ViewModelBase() override;

    ViewModelBase(const ViewModelBase&) = delete;
    ViewModelBase& operator=(const ViewModelBase&) = delete;

    // Answers a "ViewModelRequest"; writes "result" into the reply.
    virtual void HandleRequest(const rapidjson::Value& params, JSONDocument& reply) = 0;
    virtual ViewModelType::Enum GetViewModelType() const { return mViewModelType; }
    virtual bool IsPersistent() const { return mIsPersistent; }
    // Called by the data-engine reset after the hardware reset.
    virtual void ResetEventHandlers() {}
    virtual void ResetSharedDataMeasurementIDs() {}
    virtual ExperimentUID GetViewModelEUID() const { return mViewModelID; }
    // The view model's own content of its "ViewModel" element.
    virtual void Save(QDomElement& element) = 0;
    virtual void Open(QDomElement& element) = 0;
    // Adds "DataError" to an existing "result" object; otherwise makes value
    // an object holding it, for the caller to add as "result".
    virtual void SetDataError(JSONDocument& reply, rapidjson::Value& value, int code);
    virtual void OnMeasurementReplaced(ZData::IRepository& repository, ZData::ZDataSourceReplacedEventArgs& args);
    virtual void OnViewModelCreated(ViewModelBase* created) { (void)created; }
    virtual void OnViewModelDeleted(ViewModelBase* deleted) { (void)deleted; }
    virtual void RaiseBundleDataChangedEvent(ZData::IDataBundle& bundle);
    virtual void RaiseBundleNumberFormatterChanged(ExperimentUID bundleID, unsigned int inputIndex,
                                                   const ZNumberFormatter& formatter);
    virtual void AbortRecording() {}
    virtual void OnRecordingStateChanged(ExperimentControls::IExperimentControl& control,
                                         ExperimentControls::ZExperimentControlEventArgs& args);
    virtual void OnBundleDataSourceChanged(ZData::IDataBundle& bundle, ZData::ZInputDataSourceChangedEventArgs& args);
    virtual void OnBundleDataSourceReplaced(ZData::IDataBundle& bundle, ZData::ZInputDataSourceReplacedEventArgs& args);
    virtual void HandleDataSourceChanged(ExperimentUID bundleID, unsigned int inputIndex, ZData::IDataSource* previous,
                                         ZData::IDataSource* current);
    virtual void OnDataSetAdded(ZData::IDataMeasurement& measurement, ZData::ZDataSetAddedEventArgs& args);
    virtual void OnDataSetDeleted(ZData::IDataMeasurement& measurement, ZData::ZDataSetDeletedEventArgs& args);
    virtual void OnDataSetSymbolChanged(ZData::IDataInfo& dataSet, ZData::ZDataSymbolChangedEventArgs& args);
    virtual void OnBundleNumberFormatterChanged(ZData::IDataBundle& bundle,
                                                ZData::ZInputNumberFormatterChangedEventArgs& args);

    // A page event with this view model's id as its source; argumentText is
    // the inside of an object literal.
    void RaiseEvent(QString eventName, const QString& argumentText);
    // The JSON form raises nothing.
    void RaiseEvent(QString eventName, const rapidjson::Value& argument);

    // The request's "Function" number: false when it names none, and false with
    // the invalid-params error when it is no integer.
    static bool RequestFunction(const rapidjson::Value& params, JSONDocument& reply, int& function);
    // The request's function through dispatch, which answers false for a
    // member of another JSON type: that sets the invalid-params error.
    static void AnswerRequest(const rapidjson::Value& params, JSONDocument& reply,
                              const std::function<bool(int function)>& dispatch);
    // The integer member through act where there is one; false when it is of
    // another JSON type.
    static bool WithOptionalInt(const rapidjson::Value& params, const char* key,
                                const std::function<void(int value)>& act);
    // The same for functions that fill one "result" object.
    static void AnswerInResult(const rapidjson::Value& params, JSONDocument& reply,
                               const std::function<bool(int function, rapidjson::Value& result)>& dispatch);

    // Into an existing "result" object: "ConnectError" and
    // "ConnectErrorFunction"; otherwise "result": {"ConnectError": code}.
    static void SetConnectError(JSONDocument& reply, int function, ViewModelErrorCode::Enum code);
    // The same for a view model's own function code.
    template <typename Function, typename = std::enable_if_t<std::is_enum<Function>::value>>
    static void SetConnectError(JSONDocument& reply, Function function, ViewModelErrorCode::Enum code)
    {
        SetConnectError(reply, int(function), code);
    }

    // A meter's bundle: every input aligned to its own length, preview values on the given window.
    static ZData::IDataBundle1D* CreateMeterBundle(ZData::IDataBundleOwner* owner, int previewPoints);

    // Following the data sources of a bundle input (0xFFFFFFFF: every input).
    void SetupToHandleRunAndDataSetEvents(ZData::IDataBundle* bundle, int inputIndex);
    void ClearHandlingOfRunAndDataSetEvents(ZData::IDataBundle* bundle);
    void HandleDataSetEvents(ZData::IDataMeasurement* measurement);
    void ClearDataSetEvents(ZData::IDataMeasurement* measurement);
    void SetupToHandleNumberFormattedEvents(ZData::IDataBundle* bundle);
    void ClearHandlingOfNumberFormattedEvents(ZData::IDataBundle* bundle);

    // Read by the tests; the core never asks.
    bool IsExperimentRunning() const { return mIsExperimentRunning; }

    // Set by the registry while it reopens saved view models.
    static bool mIsOpening;

    static const char* const JSONKey_result;
    static const char* const JSONKey_CommandResult;
    static const char* const JSONKey_Function;
    static const char* const JSONKey_ReturnValue;
    static const char* const JSONKey_DataInterfaceID;
    static const char* const JSONKey_MeasurementEUID;
    static const char* const JSONKey_MeasurementID;
    static const char* const JSONKey_MeasurementName;
    static const char* const JSONKey_MeasurementType;
    static const char* const JSONKey_MeasurementDataType;
    static const char* const JSONKey_DataSetEUID;
    static const char* const JSONKey_DataSetName;
    static const char* const JSONKey_DataSetList;
    static const char* const JSONKey_SensorEUID;
    static const char* const JSONKey_SensorEUIDs;
    static const char* const JSONKey_SensorRates;
    static const char* const JSONKey_SensorID;
    static const char* const JSONKey_MeasurementUnitType;
    static const char* const JSONKey_MeasurementUnitName;
    static const char* const JSONKey_AuxMeasurementUnitName;
    static const char* const JSONKey_MeasurementIsPreferred;
    static const char* const JSONKey_MeasurementDeleted;
    static const char* const JSONKey_ChannelID;
    static const char* const JSONKey_RunNumber;
    static const char* const JSONKey_RunName;
    static const char* const JSONKey_RunList;
    static const char* const JSONKey_DataSymbol;
    static const char* const JSONKey_DataColor;
    static const char* const JSONKey_Statistics;
    static const char* const JSONKey_DataError;
    static const char* const JSONKey_Error;
    static const char* const JSONKey_Error_Reason;
    static const char* const JSONKey_HWConnectError;
    static const char* const JSONKey_ConnectError;
    static const char* const JSONKey_ConnectErrorFunction;
    static const char* const JSONKey_FromMeasurementID;
    static const char* const JSONKey_ToMeasurementID;
    static const char* const JSONKey_Enabled;
    static const char* const JSONKey_States;
    static const char* const JSONKey_Name;
    static const char* const JSONKey_Qualifier;
    static const char* const JSONKey_InterfaceEUID;
    static const char* const JSONKey_Measurements;
    static const char* const JSONKey_MeasurementOptions;
    static const char* const JSONKey_ShortName;
    static const char* const JSONKey_DataUnit;
    static const char* const JSONKey_DefaultUnit;
    static const char* const JSONKey_UnitName;
    static const char* const JSONKey_DefaultUnitName;
    static const char* const JSONKey_UnitType;
    static const char* const JSONKey_UnitTypeList;
    static const char* const JSONKey_MinValue;
    static const char* const JSONKey_MinValueFormatted;
    static const char* const JSONKey_MaxValue;
    static const char* const JSONKey_MaxValueFormatted;
    static const char* const JSONKey_SlowestSampleRate;
    static const char* const JSONKey_FastestSampleRate;
    static const char* const JSONKey_ScopeSamplingOptions;
    static const char* const JSONKey_FromDataSourceID;
    static const char* const JSONKey_ToDataSourceID;
    static const char* const JSONKey_ToMeasurementName;
    static const char* const JSONKey_FirstDataIndex;
    static const char* const JSONKey_LastDataIndex;
    static const char* const JSONKey_InputIndex;
    static const char* const JSONKey_CanCalibrateMeasurement;
    static const char* const JSONKey_IsEnabled;
    static const char* const JSONKey_IsISEMeasurement;
    static const char* const JSONKey_CanCalibrateSensor;
    static const char* const JSONKey_CanConfigureSensor;
    static const char* const JSONKey_CanConfigureSensorISE;
    static const char* const JSONKey_CanZeroSensor;
    static const char* const JSONKey_HasChangeSign;
    static const char* const JSONKey_ChangeSign;
    static const char* const JSONKey_HasConfigureItems;
    static const char* const JSONKey_ConfigureID;
    static const char* const JSONKey_ConfigureItems;
    static const char* const JSONKey_ConfigureValues;
    static const char* const JSONKey_numeric;
    static const char* const JSONKey_ModifiedData;
    static const char* const JSONKey_PreRecording;
    static const char* const JSONKey_Count;
    static const char* const JSONKey_RecordingStateChanged;
    static const char* const JSONKey_RecordingState;
    static const char* const JSONKey_PreviousRecordingState;

    static const char* const JSEvent_AxisBoundsChanged;
    static const char* const JSEvent_DataInterfacesDeleted;
    static const char* const JSEvent_DataInterfaceDataChanged;
    static const char* const JSEvent_DataSetColorChanged;
    static const char* const JSEvent_RecordingStateChanged;

protected:
    ExperimentUID mViewModelID;
    ViewModelType::Enum mViewModelType;
    bool mIsPersistent = false;
    bool mIsExperimentRunning = false;
    bool mIsManualRecording = false;
    // Watched bundle id -> watched input index.
    QMap<ExperimentUID, unsigned int> mWatchedBundles;

private:
    // Watched bundle inputs showing each measurement: its runs stay followed
    // while one of them still shows it.
    QMap<ExperimentUID, int> mWatchedMeasurements;

    void SubscribeDataSets(ZData::IDataMeasurement* measurement, bool subscribe);
    void SubscribeBundle(ZData::IDataBundle* bundle, bool subscribe);
};
