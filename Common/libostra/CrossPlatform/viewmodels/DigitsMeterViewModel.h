#pragma once

#include "viewmodels/BundleOwnerViewModel.h"

#include "Tokens/ZDataToken.h"

#include <QString>

// The digits meter's request functions: the page's "Function" codes.
enum class DigitsMeterViewModelFunction : int
{
    ConnectToData = 1,
    GetCurrentDataValue = 2,
    GetAllStatistics = 3,
    RequestStatistics = 4,
    ConnectToAuxiliaryData = 5,
    TestFunction = 6
};

// A digits or meter display (view-model kinds 5, 6 and 14): the current value
// of one measurement's run with its unit and statistics through a one-input
// bundle; kind 14 also shows an auxiliary measurement through a second bundle
// made on its first connection. Lives on the data-engine thread.
class DigitsMeterViewModel : public BundleOwnerViewModel
{
public:
    DigitsMeterViewModel(ExperimentUID id, ViewModelType::Enum type);
    ~DigitsMeterViewModel() override;

    void HandleRequest(const rapidjson::Value& params, JSONDocument& reply) override;
    // The main bundle as a "DataBundle" child.
    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;
    void OnBundleDataSourceChanged(ZData::IDataBundle& bundle, ZData::ZInputDataSourceChangedEventArgs& args) override;

    ZData::IDataBundle1D* CreateDataBundle();
    // deleted is set when a named measurement was deleted from the repository.
    ZDataToken GetDataToken(const ExperimentUID& measurementID, const ExperimentUID& runGroupID, int unitType,
                            bool* deleted);
    void ConnectToData(const ZDataToken& token, bool auxiliary, bool deleted, JSONDocument& reply);
    void GetCurrentDataValue(JSONDocument& reply, bool includeUnitName);
    void GetSingleStatistic(int position, JSONDocument& reply);
    void GetAllStatistics(JSONDocument& reply);
    void GetStatisticArray(rapidjson::Value& array, JSONDocument& reply);
    void RequestStatistics(JSONDocument& reply);
    void TestFunction(int value, JSONDocument& reply);
    QString GetBundleUnitName(ZData::IDataBundle1D* bundle) const;
    // The position a page statistic code names; other codes keep fallback.
    static int ConvertStatisticValueToEnum(int value, int fallback);

    void OnBundleDataChanged(ZData::IDataBundle& bundle, ZData::ZBundleDataChangedEventArgs& args);
    void OnBundleDataSetChanged(ZData::IDataBundle& bundle, ZData::ZInputDataSetChangedEventArgs& args);
    void OnStatisticsChanged(ZData::IDataBundle& bundle, ZData::ZDataStatsEventArgs& args);

    // Read access for the tests.
    ZData::IDataBundle1D* GetMainBundle() const { return mMainBundle; }
    ZData::IDataBundle1D* GetAuxBundle() const { return mAuxBundle; }
    int GetPendingStatisticsRequests() const { return mPendingStatistics; }

    static const char* const JSONKey_CurrentDataValue;
    static const char* const JSONKey_CurrentStringDataValue;
    static const char* const JSONKey_CurrentAuxStringDataValue;
    static const char* const JSONKey_StatisticValue;
    static const char* const JSONKey_StatisticType;
    static const char* const JSONKey_GetStatisticsParam;
    static const char* const JSONKey_IncludeUnitName;
    static const char* const JSONKey_GenericIntValue;
    static const char* const JSONKey_IsPreviewData;

    static const char* const JSEvent_StatisticsChanged;
    static const char* const JSEvent_DataInterfaceDataSetChanged;
    static const char* const JSEvent_DataInterfaceMeasurementChanged;

private:
    // False when a member is of another JSON type than the request takes.
    bool Dispatch(int function, const rapidjson::Value& params, JSONDocument& reply);
    // The main input, or the auxiliary one for ConnectToAuxiliaryData.
    bool Connect(DigitsMeterViewModelFunction function, const rapidjson::Value& params, JSONDocument& reply);
    bool HandleGetCurrentDataValue(const rapidjson::Value& params, JSONDocument& reply);
    bool HandleTestFunction(const rapidjson::Value& params, JSONDocument& reply);
    void Subscribe(ZData::IDataBundle1D* bundle, bool subscribe);
    void SubscribeStatistics(bool subscribe);
    QString DataSetText(ZData::IDataBundle& bundle, const ExperimentUID& measurementID) const;

    ZData::IDataBundle1D* mMainBundle = nullptr;
    ZData::IDataBundle1D* mAuxBundle = nullptr;
    int mPendingStatistics = 0;
};
