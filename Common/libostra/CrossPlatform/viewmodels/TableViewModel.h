#pragma once

#include "viewmodels/BundleOwnerViewModel.h"

#include "Enumerations/ZDataKinds.h"
#include "Enumerations/ZRecordingMode.h"
#include "Formatting/ZNumberFormatter.h"
#include "Statistics/ZStatisticsInfo.h"
#include "Tokens/ZDataToken.h"

#include <QMap>

namespace ZData {
class IDataBundlenD;
class IUserEnteredDataMeasurement;
class ZDataTypeChangedEventArgs;
} // namespace ZData

// The table's request functions: the page's "Function" codes.
enum class TableViewModelFunction : int
{
    AddTableColumn = 1,
    RemoveTableColumns = 2,
    GetStatistics = 3,
    ConnectColumnToData = 4,
    ReadData = 5,
    ReadLastData = 6,
    SetUEDValue = 7,
    DeleteUEDValue = 8,
    SetSelection = 9,
    SetManualSamplingTarget = 10,
    ConnectColumnsToData = 11,
    AddAndConnectColumnsToData = 12,
    ConnectColumnToNewUED = 13,
    RenameUEDMeasurementName = 14,
    RenameUEDMeasurementUnitName = 15
};

// A data table of the page (view-model kind 4): an ordered row of columns,
// each showing one measurement's run through one input of the table's own
// n-input bundle. The page addresses columns by position; the view model maps
// positions to bundle inputs, so that columns come and go without moving
// inputs. A request naming a column the table does not have is refused with
// the error reply and changes nothing. Lives on the data-engine thread.
class TableViewModel : public BundleOwnerViewModel
{
public:
    explicit TableViewModel(ExperimentUID id);
    ~TableViewModel() override;

    void HandleRequest(const rapidjson::Value& params, JSONDocument& reply) override;
    // A table keeps nothing of its own in the experiment XML: a reopened table has no columns.
    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;
    // No "BundleDataChanged" while experiment control is not Idle.
    void OnRecordingStateChanged(ExperimentControls::IExperimentControl& control,
                                 ExperimentControls::ZExperimentControlEventArgs& args) override;
    virtual void OnDataStatsChanged(ZData::IDataBundle& bundle, ZData::ZDataStatsEventArgs& args);

    // Columns.
    ZData::IDataBundlenD* CreateDataBundle();
    void AddTableColumn(unsigned int column, JSONDocument& reply);
    void RemoveTableColumns(unsigned int first, unsigned int count, JSONDocument& reply);
    bool RemoveTableColumn(unsigned int column);
    ZDataToken GetDataToken(const ExperimentUID& measurementID, int unitType, int runNumber);
    // Connects the column's input and writes the column profile into profile.
    void ConnectColumnToData(unsigned int column, const ZDataToken& token, rapidjson::Value& profile,
                             JSONDocument& reply);
    void ConnectColumnsToData(const rapidjson::Value& list, JSONDocument& reply);
    void AddAndConnectColumnsToData(const rapidjson::Value& list, JSONDocument& reply);
    int NumInputsConnectedToMeasurement(const ExperimentUID& measurementID) const;
    void OnInputDataSetChanged(ZData::IDataBundle& bundle, ZData::ZInputDataSetChangedEventArgs& args);
    void OnDataTypeChanged(ZData::IUserEnteredDataMeasurement& measurement, ZData::ZDataTypeChangedEventArgs& args);
    void OnBundleDataChanged(ZData::IDataBundle& bundle, ZData::ZBundleDataChangedEventArgs& args);

    // Reading rows and manual sampling.
    void ReadData(unsigned int first, unsigned int count, bool statistics, JSONDocument& reply);
    void ReadManuallySampledData(unsigned int first, unsigned int count, bool statistics, JSONDocument& reply);
    void ReadLastData(unsigned int count, ZData::RecordingMode::Enum mode, bool statistics, JSONDocument& reply);
    bool GetManualSamplingReadMetrics(unsigned int column, unsigned int first, unsigned int count,
                                      unsigned int& kept, bool& readPreview, unsigned int& previewIndex);
    void ConstructDataTableInfoProfile(rapidjson::Value& value, bool dataExists, bool dataIsEmpty, unsigned int first,
                                       unsigned int last, unsigned int alignedSize, unsigned int maximumSize,
                                       rapidjson::Value& columnCounts, rapidjson::Value& tableData,
                                       JSONDocument& reply);
    bool AppendDataSetColorToArray(int input, rapidjson::Value& array, JSONDocument& reply);
    void SetManualSamplingTarget(unsigned int row, JSONDocument& reply);

    // User-entered values, new columns, names, selections and statistics.
    void SetUEDValue(unsigned int column, unsigned int row, const QString& text, JSONDocument& reply);
    void DeleteUEDValue(unsigned int column, unsigned int row, JSONDocument& reply);
    void ConstructUEDDataIndexProfile(rapidjson::Value& value, unsigned int column, unsigned int row,
                                      JSONDocument& reply);
    void ConnectColumnToNewUED(unsigned int column, JSONDocument& reply);
    void RenameUEDMeasurementName(unsigned int column, const QString& name, JSONDocument& reply);
    void RenameUEDMeasurementUnitName(unsigned int column, const QString& unitName, JSONDocument& reply);
    void SetSelection(unsigned int column, unsigned int row, unsigned int columnCount, unsigned int rowCount,
                      bool statistics, JSONDocument& reply);
    void GetStatistics(JSONDocument& reply);
    void ConstructStatisticsProfileArray(rapidjson::Value& value, JSONDocument& reply);
    void ConstructStatisticsProfile(unsigned int column, rapidjson::Value& value, JSONDocument& reply);
    void AddStatisticsProfileValue(rapidjson::Value& value, const ZStatisticsInfo& info,
                                   ZData::StatisticType::Enum type, const ZNumberFormatter& formatter,
                                   JSONDocument& reply);

    // The input of a column; false when the table has no such column.
    bool InputOfColumn(unsigned int column, unsigned int& input) const;
    // Read by the tests; the core never asks.
    const QMap<unsigned int, int>& GetColumnInputs() const { return mColumnInputs; }
    ZData::IDataBundlenD* GetDataBundle() const { return mDataBundle; }
    const ExperimentUID& GetSelectionScopeID() const { return mSelectionScopeID; }

    static const char* const JSONKey_RowIndex;
    static const char* const JSONKey_ColumnIndex;
    static const char* const JSONKey_DataIndex;
    static const char* const JSONKey_RunNumber;
    static const char* const JSONKey_NumberOfPoints;
    static const char* const JSONKey_NumberOfRows;
    static const char* const JSONKey_NumberOfColumns;
    static const char* const JSONKey_StringValue;
    static const char* const JSONKey_RecordingMode;
    static const char* const JSONKey_GetStatisticsParam;
    static const char* const JSONKey_DataExists;
    static const char* const JSONKey_DataIsEmpty;
    static const char* const JSONKey_TableDataInfo;
    static const char* const JSONKey_PreviewDataIndex;
    static const char* const JSONKey_OldPreviewDataIndex;
    static const char* const JSONKey_NumberOfKeptPoints;
    static const char* const JSONKey_AlignedSize;
    static const char* const JSONKey_MaximumSize;
    static const char* const JSONKey_MaximumKept;
    static const char* const JSONKey_ColumnCounts;
    static const char* const JSONKey_ColumnResults;
    static const char* const JSONKey_TableData;
    static const char* const JSONKey_TableDataStatistics;
    static const char* const JSONKey_ColumnDataStatistics;
    static const char* const JSONKey_DataSourceType;
    static const char* const JSONKey_MeasurementDataType;

    static const char* const JSEvent_BundleDataChanged;
    static const char* const JSEvent_InputDataSetChanged;
    static const char* const JSEvent_UEDDataTypeChanged;
    static const char* const JSEvent_StatisticsComplete;

private:
    // The request's operation; false when a present member has another JSON type or a named column is missing.
    bool Dispatch(int function, const rapidjson::Value& params, JSONDocument& reply);
    bool HandleAddTableColumn(const rapidjson::Value& params, JSONDocument& reply);
    bool HandleRemoveTableColumns(const rapidjson::Value& params, JSONDocument& reply);
    bool HandleGetStatistics(JSONDocument& reply);
    bool HandleConnectColumnToData(const rapidjson::Value& params, JSONDocument& reply);
    bool HandleReadData(const rapidjson::Value& params, JSONDocument& reply);
    bool HandleReadLastData(const rapidjson::Value& params, JSONDocument& reply);
    bool HandleSetUEDValue(const rapidjson::Value& params, JSONDocument& reply);
    bool HandleDeleteUEDValue(const rapidjson::Value& params, JSONDocument& reply);
    bool HandleSetSelection(const rapidjson::Value& params, JSONDocument& reply);
    bool HandleSetManualSamplingTarget(const rapidjson::Value& params, JSONDocument& reply);
    bool HandleConnectColumnsToData(const rapidjson::Value& params, JSONDocument& reply);
    bool HandleAddAndConnectColumnsToData(const rapidjson::Value& params, JSONDocument& reply);
    bool HandleConnectColumnToNewUED(const rapidjson::Value& params, JSONDocument& reply);
    bool HandleRenameUEDMeasurementName(const rapidjson::Value& params, JSONDocument& reply);
    bool HandleRenameUEDMeasurementUnitName(const rapidjson::Value& params, JSONDocument& reply);
    bool HasColumn(unsigned int column) const;
    // False when an element of the list is no object or has a member of another JSON type, or, with
    // columnsMustExist, when a complete element names a column the table lacks.
    bool IsWellFormedConnectionList(const rapidjson::Value& list, bool columnsMustExist) const;
    // The column whose input is input (the smallest one); the number of columns when none is.
    unsigned int ColumnOfInput(unsigned int input) const;
    // "#000000" for a column without a colour.
    static void AppendNoColor(rapidjson::Value& array, JSONDocument& reply);
    void SubscribeBundleData(bool subscribe);
    // Follows the user-entered measurement's data type while some input shows it.
    void WatchDataType(const ZDataToken& token, bool connected);

    // Column index -> bundle input; the keys are 0 to n - 1.
    QMap<unsigned int, int> mColumnInputs;
    ZData::IDataBundlenD* mDataBundle = nullptr;
    ExperimentUID mSelectionScopeID;
};
