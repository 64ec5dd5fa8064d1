#pragma once

#include "viewmodels/BundleOwnerViewModel.h"

#include "Colors/ZColor.h"
#include "Tokens/ZDataToken.h"
#include "Units/ZUnitType.h"

#include <QString>
#include <QVector>

// The multi-meter's request functions: the page's "Function" codes, the axis
// codes as the graph numbers them.
enum class MultiMeterViewModelFunction : int
{
    SetIndependentAxis = 1,
    AddDependentAxis = 2,
    SetDependentAxis = 3,
    SetAxisBounds = 5,
    ConnectBarToData = 6,
    ReadData = 7,
    SetHorizontalAxis = 9,
    TestFunction = 13,
    ResetBars = 17,
    SetLockAxis = 18
};

// One bar of a multi-meter as a reply describes it; built per request.
struct MultiMeterDataInfo
{
    ExperimentUID mMeasurementEUID;
    ExperimentUID mDataSetEUID;
    int mRunNumber = 0;
    QString mYDataString;
    double mYDataValue = 0.0;
    QString mYStatString;
    ZColor mColor{0xFF000000u};
    int mSymbol = -1;
};

// A multi-meter display (view-model kind 12): a row of bars, each the current
// value of one measurement's run through its own one-input bundle, against
// one value axis that widens when a value falls outside it. The runs of one
// bar's measurement (the connected bar) are followed for the page. Lives on
// the data-engine thread.
class MultiMeterViewModel : public BundleOwnerViewModel
{
public:
    explicit MultiMeterViewModel(ExperimentUID id);
    ~MultiMeterViewModel() override;

    void HandleRequest(const rapidjson::Value& params, JSONDocument& reply) override;
    // A "DataBundle" element per bar.
    void Save(QDomElement& element) override;
    // Restores existing bars only, in order: no bar is created.
    void Open(QDomElement& element) override;
    void OnBundleDataSourceChanged(ZData::IDataBundle& bundle, ZData::ZInputDataSourceChangedEventArgs& args) override;

    ZData::IDataBundle1D* CreateDataBundle();
    void SetAxis(const ExperimentUID& axisID, bool flag, JSONDocument& reply);
    void SetAxisBounds(const ExperimentUID& axisID, double minimum, double maximum, JSONDocument& reply);
    void ConnectToDataList(const rapidjson::Value& ids, const rapidjson::Value& unitTypes, int runNumber,
                           bool initialization, JSONDocument& reply);
    bool ConnectToData(int barIndex, ZDataToken& token, MultiMeterDataInfo* info);
    ZDataToken GetDataToken(const ExperimentUID& measurementID, const ExperimentUID& dataSetID, int unitType);
    void ReadData(bool withStatistic, int statisticIndex, JSONDocument& reply);
    // True when the bar's value widened the axis bounds.
    bool ReadData(int barIndex, bool withStatistic, int statisticIndex, MultiMeterDataInfo* info);
    QString GetSingleStatistic(int barIndex, int statisticIndex);
    void UpdateAxisUnits(ZData::UnitType::Enum oldUnit, ZData::UnitType::Enum newUnit, bool rescale);
    void RaiseDataChangedEvent(const QString& eventName, ZData::IDataBundle& bundle, const ExperimentUID& measurementID,
                               int runNumber);
    void RaiseAxisBoundsChangedEvent();
    void WriteMultiMeterData(rapidjson::Value& object, const MultiMeterDataInfo& info, JSONDocument& reply);
    void WriteMultiMeterDataInfo(rapidjson::Value& object, const MultiMeterDataInfo& info, JSONDocument& reply);
    void TestFunction(int value, JSONDocument& reply);
    void ResetBars(JSONDocument& reply);
    // Offered with the view model's interface; nothing here asks for it yet.
    bool SetLockAxis(const ExperimentUID& axisID, bool locked);
    int GetColumnIndexOfBundle(ZData::IDataBundle* bundle) const;

    void OnBundleDataChanged(ZData::IDataBundle& bundle, ZData::ZBundleDataChangedEventArgs& args);
    void OnBundleDataSetChanged(ZData::IDataBundle& bundle, ZData::ZInputDataSetChangedEventArgs& args);
    void OnStatsDataChanged(ZData::IDataBundle& bundle, ZData::ZDataStatsEventArgs& args);

    // Read access for the tests.
    const QVector<ZData::IDataBundle1D*>& GetBars() const { return mBars; }
    int GetBarCount() const { return mBarCount; }
    int GetConnectedIndex() const { return mConnectedIndex; }
    const ExperimentUID& GetAxisID() const { return mAxisID; }
    bool IsAxisLocked() const { return mAxisLocked; }
    double GetAxisMinimum() const { return mAxisMinimum; }
    double GetAxisMaximum() const { return mAxisMaximum; }

    static const char* const JSONKey_MeasurementEUIDList;
    static const char* const JSONKey_Initialization;
    static const char* const JSONKey_YDataString;
    static const char* const JSONKey_YDataValue;
    static const char* const JSONKey_YStatString;
    static const char* const JSONKey_BarIndex;
    static const char* const JSONKey_MultiMeterDataColor;
    static const char* const JSONKey_MultiMeterDataSymbol;
    static const char* const JSONKey_MultiMeterDataValues;
    static const char* const JSONKey_MultiMeterDataInfoValues;
    static const char* const JSONKey_ConnectedIndex;
    static const char* const JSONKey_GenericMeasName;
    static const char* const JSONKey_Horizontal;

    static const char* const JSEvent_DataInterfaceMeasurementChanged;
    static const char* const JSEvent_DataInterfaceDataSetChanged;

private:
    // False when a member is of another JSON type than the request takes.
    bool Dispatch(int function, const rapidjson::Value& params, JSONDocument& reply);
    bool HandleSetAxis(const rapidjson::Value& params, JSONDocument& reply);
    bool HandleSetAxisBounds(const rapidjson::Value& params, JSONDocument& reply);
    bool HandleConnectBarToData(const rapidjson::Value& params, JSONDocument& reply);
    bool HandleReadData(const rapidjson::Value& params, JSONDocument& reply);
    bool HandleSetHorizontalAxis(const rapidjson::Value& params, JSONDocument& reply);
    bool HandleTestFunction(const rapidjson::Value& params, JSONDocument& reply);
    bool HandleSetLockAxis(const rapidjson::Value& params, JSONDocument& reply);
    void SubscribeBar(ZData::IDataBundle1D* bundle, bool subscribe);
    // The bar's data set into the record; false (record untouched) without one.
    bool FillFromDataSet(ZData::IDataBundle1D* bundle, MultiMeterDataInfo& info) const;
    ZData::IDataBundle1D* ConnectedBar() const;

    QVector<ZData::IDataBundle1D*> mBars;
    int mBarCount = 1;
    int mConnectedIndex = -1;
    ExperimentUID mAxisID;
    bool mAxisLocked = false;
    double mAxisMinimum = 0.0;
    double mAxisMaximum = 0.0;
};
