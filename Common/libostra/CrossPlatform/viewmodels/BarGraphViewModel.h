#pragma once

#include "viewmodels/GraphViewModel.h"

namespace ZData {
class IDataBundlenD;
}

// The bar graph's own "Function" codes; every other code is the graph's.
enum class BarGraphViewModelFunction : int
{
    ReadData = 7,
    SetUEDValue = 21,
    GetXAxisLabels = 31,
    CreateAndConnectDefaultUEDMeasurements = 32,
    CreateNextUEDRun = 33,
    SetGhostBarVisible = 36
};

// The page's bar graph (view-model kind 11): one bar per row, text labels on
// the x axis and values on the y axes. Every data interface is an n-input
// bundle (input 0 the labels, input 1 the bar's values); one more bundle on
// the x measurement serves the label list. Missing labels are made from a
// localized pattern as bars appear, and the live value not yet kept is the
// ghost bar. Lives on the data-engine thread.
class BarGraphViewModel : public GraphViewModel
{
public:
    explicit BarGraphViewModel(ExperimentUID id);
    ~BarGraphViewModel() override;

    void HandleRequest(const rapidjson::Value& params, JSONDocument& reply) override;
    void ResetSharedDataMeasurementIDs() override;
    // Only the two shared default ids: the page rebuilds the axes by requests.
    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;
    void OnRecordingStateChanged(ExperimentControls::IExperimentControl& control,
                                 ExperimentControls::ZExperimentControlEventArgs& args) override;
    void OnBundleDataChanged(ZData::IDataBundle& bundle, ZData::ZBundleDataChangedEventArgs& args) override;
    bool _SetIndependentAxis(const QString& measurementID, int unit, bool* unitChanged) override;
    void ConnectToDataInterface(ExperimentUID axisID, unsigned int run, JSONDocument& reply) override;
    void ScaleToFit(const QList<AxisStateInfo>& states, ExperimentUID activeRunID, PredictionDataBounds* prediction,
                    ExperimentUID lockedAxisID, double yMargin, double xMargin, JSONDocument& reply) override;
    // Part of the operations this class offers; only the tests call it today.
    QString GetBundleOwnerDescription() const override;
    void AddRunsForMeasurement(ExperimentUID measurementID, rapidjson::Value& array,
                               rapidjson::Document::AllocatorType& allocator) override;
    ZData::IDataBundle* CreateSpecificBundle() override;
    void ConfigureSpecificBundle(ZData::IDataBundle* bundle) override;
    bool UsesIndexForUserEnteredData() const override { return false; }
    bool AllowsRunWithoutData() const override { return true; }
    ZData::IDataBundle* FindExistingBundle(ExperimentUID axisID, int run) override;
    void GetXAndYMinAndMaxValues(ZData::IDataBundle* bundle, unsigned int first, unsigned int last, ZDataValue& xMin,
                                 ZDataValue& xMax, ZDataValue& yMin, ZDataValue& yMax) override;

    // The request operations of the bar graph's own codes.
    using GraphViewModel::ReadData;
    void ReadData(ExperimentUID axisID, ExperimentUID dataInterfaceID, unsigned int beginIndex, JSONDocument& reply);
    void SetUEDValue(ExperimentUID axisID, unsigned int index, const QString& labelText, const QString& valueText,
                     ExperimentUID dataInterfaceID, JSONDocument& reply);
    void GetXAxisLabels(JSONDocument& reply);
    void CreateAndConnectDefaultUEDMeasurements(ExperimentUID xAxisID, ExperimentUID yAxisID,
                                                ExperimentUID plotAreaID, JSONDocument& reply);
    void CreateNextUEDRun(JSONDocument& reply);
    void SetGhostBarVisible(bool visible, JSONDocument& reply);

    // Labels from the pattern for every bar of the data interface that has none yet.
    void CheckXAxisStrings(ZData::IDataBundle& bundle);
    void OnXAxisStringBundleDataChanged(ZData::IDataBundle& bundle, ZData::ZBundleDataChangedEventArgs& args);

    // Read by the tests; the core never asks.
    ZData::IDataBundlenD* GetLabelBundle() const { return mLabelBundle; }
    bool GetLabelsGenerated() const { return mLabelsGenerated; }
    bool IsGhostBarVisible() const { return mGhostBarVisible; }

    // The label and value measurements all bar graphs of the experiment share.
    static ExperimentUID sDefaultUEDMeasurementX;
    static ExperimentUID sDefaultUEDMeasurementY;

    static const char* const JSEvent_XAxisLabelsChanged;
    static const char* const JSONKey_DataIndex;
    static const char* const JSONKey_UEDStringValueX;
    static const char* const JSONKey_UEDStringValueY;
    static const char* const JSONKey_XDataStrings;
    static const char* const JSONKey_YDataStrings;
    static const char* const JSONKey_YDataValues;
    static const char* const JSONKey_XMeasurementItem;
    static const char* const JSONKey_YMeasurementItem;
    static const char* const JSONKey_GhostBarVisible;

private:
    void HandleReadData(const rapidjson::Value& params, JSONDocument& reply);
    void HandleSetUEDValue(const rapidjson::Value& params, JSONDocument& reply);
    void HandleCreateAndConnectDefaultUEDMeasurements(const rapidjson::Value& params, JSONDocument& reply);
    void HandleSetGhostBarVisible(const rapidjson::Value& params, JSONDocument& reply);
    // The label measurement's text for bar number (1-based) n.
    QString GeneratedLabel(unsigned int n) const;
    // The measurement a shared default id names, made anew when it is null or gone.
    ZData::IDataMeasurement* DefaultMeasurement(ExperimentUID& id, bool labels);
    bool InputIsText(ZData::IDataBundle& bundle, unsigned int input) const;

    QString mLabelPattern;
    bool mLabelsGenerated = false;
    ZData::IDataBundlenD* mLabelBundle = nullptr;
    bool mGhostBarVisible = true;
};
