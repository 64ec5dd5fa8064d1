// The data table: its columns over one n-input bundle, their connections to
// measurements and runs, the rows the page reads (also while sampling
// manually), typed values, new user-entered columns, names, selections and
// statistics, and the refusal of requests that name no column.
#include "ViewModels/AllocationWatch.h"
#include "ViewModels/DisplayFixture.h"

#include "viewmodels/TableViewModel.h"

#include "Bundles/IDataBundlenD.h"
#include "Conditions/ZStartStopCondition.h"
#include "Bundles/ZBundleTypes.h"
#include "DataSets/IDataInfo.h"
#include "Sources/IUserEnteredDataMeasurement.h"
#include "Statistics/ZDataStatsEventArgs.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using Inputs = QMap<unsigned int, int>;

// Builds the parameters of a Function 4 request, which ties a column to a measurement, a unit and
// a run. The pieces are joined without escaping, which is enough because the braced UUID text
// holds no character JSON would need escaped. Connect(0, id, 0, -1) asks for column 0 with a
// negative run, meaning that the run already shown is kept.
std::string Connect(unsigned int column, const ExperimentUID& measurement, int unit, int run)
{
    return "{\"Function\":4,\"ColumnIndex\":" + std::to_string(column) + ",\"MeasurementEUID\":\""
           + measurement.toString(QUuid::WithBraces).toStdString() + "\",\"UnitType\":" + std::to_string(unit)
           + ",\"RunNumber\":" + std::to_string(run) + "}";
}

// Builds the parameters of a Function 5 request for the rows from first on, at most count of them.
// Mode 1 is the plain read; the manual sampling tests pass 2, which adds the preview row and its
// members to the reply.
std::string Read(unsigned int first, unsigned int count, int mode = 1, bool statistics = false)
{
    return "{\"Function\":5,\"DataIndex\":" + std::to_string(first) + ",\"NumPoints\":" + std::to_string(count)
           + ",\"RecordingMode\":" + std::to_string(mode) + ",\"GetStatistics\":" + (statistics ? "true" : "false")
           + "}";
}

// The cells of every column of a read's "TableData".
std::vector<std::vector<std::string>> Cells(const rapidjson::Value& result)
{
    // A column without cells still gets its own empty vector, so the outer index stays the column
    // index. The lookups use rapidjson's operator[], which asserts on a missing member, so the
    // caller must hold a successful read reply.
    std::vector<std::vector<std::string>> columns;
    for (const rapidjson::Value& column : result["TableDataInfo"]["TableData"].GetArray()) {
        columns.emplace_back();
        for (const rapidjson::Value& cell : column.GetArray())
            columns.back().emplace_back(cell.GetString());
    }
    return columns;
}

// The sizes of the whole columns, not of the window that was read: columns of 10, 25 and 3 rows
// give 10, 25, 3 even when the window starts at row 20.
std::vector<unsigned int> Counts(const rapidjson::Value& result)
{
    std::vector<unsigned int> counts;
    for (const rapidjson::Value& count : result["TableDataInfo"]["ColumnCounts"].GetArray())
        counts.push_back(count.GetUint());
    return counts;
}

// The array comes with replies that deal with preview values, that is while waiting or with mode
// 2. A plain read leaves it out, so calling this on one would hit rapidjson's assertion. A column
// that shows no preview cell has "#000000" here.
std::vector<std::string> Colors(const rapidjson::Value& result)
{
    std::vector<std::string> colors;
    for (const rapidjson::Value& color : result["TableDataInfo"]["colorArray"].GetArray())
        colors.emplace_back(color.GetString());
    return colors;
}

// The member names in the order they stand in the reply. Rapidjson keeps repeated members when it
// parses, so a name written twice appears twice; comparing the whole list therefore checks
// presence, order and duplicates at once.
std::vector<std::string> Keys(const rapidjson::Value& object)
{
    std::vector<std::string> keys;
    for (const auto& member : object.GetObject())
        keys.emplace_back(member.name.GetString());
    return keys;
}

} // namespace

// One table view model per test on top of the display fixture. Tests drive it with request texts
// and then check both the reply and the state behind it: the map from columns to inputs, and the
// bundle.
class TableTest : public DisplayTest
{
protected:
    void SetUp() override
    {
        // The base comes up before the table is made and goes down after the table is destroyed,
        // so the view model never outlives what the base set up for it.
        DisplayTest::SetUp();
        mTable = std::make_unique<TableViewModel>(ExperimentUID(QUuid::createUuid()));
        ASSERT_NE(mTable->GetDataBundle(), nullptr);
    }
    void TearDown() override
    {
        // Destroying the table must come before the base's teardown, in the reverse order of
        // SetUp.
        mTable.reset();
        DisplayTest::TearDown();
    }

    // The whole reply as text, for requests that are expected to be refused or to have no result.
    // TableResult goes straight to the parsed result, so it suits requests that are answered.
    std::string Table(const std::string& params) { return Ask(*mTable, params); }
    rapidjson::Document TableResult(const std::string& params) { return AskResult(*mTable, params); }
    // Appends columns at the end: the index is read afresh from the current column count in every
    // round. On an empty table a count of 3 sends the indexes 0, 1 and 2. The replies are not
    // looked at.
    void AddColumns(unsigned int count)
    {
        for (unsigned int i = 0; i < count; ++i)
            Table("{\"Function\":1,\"ColumnIndex\":" + std::to_string(mTable->GetColumnInputs().size()) + "}");
    }
    // The bundle counts inputs, not columns. The two numbers part as soon as a column is inserted
    // before another, so a test that uses a column number here relies on columns that were only
    // appended, or goes through GetColumnInputs.
    ZData::IDataBundlenD* Bundle() const { return mTable->GetDataBundle(); }
    // A new user-entered column at the end, holding the values typed in row by row.
    void TypedColumn(const QStringList& values)
    {
        // Taken before the column is added, so the old count is the index of the new column.
        const unsigned int column = unsigned(mTable->GetColumnInputs().size());
        AddColumns(1);
        // Function 13 has to come before the typing: a column without a source answers Function 7
        // with a data error.
        TableResult("{\"Function\":13,\"ColumnIndex\":" + std::to_string(column) + "}");
        // A failed assertion leaves this helper only, not the test that called it, because the
        // macro is a plain return from a void function.
        for (int row = 0; row < values.size(); ++row)
            ASSERT_EQ(TableResult("{\"Function\":7,\"ColumnIndex\":" + std::to_string(column) + ",\"DataIndex\":"
                                  + std::to_string(row) + ",\"StringValue\":\"" + values[row].toStdString() + "\"}")
                              ["dataError"]
                                      .GetInt(),
                      0);
    }
    // The values count from 1 while rows count from 0, so row r holds r + 1: row 20 reads back as
    // 21.00.
    static QStringList Numbers(int count)
    {
        QStringList values;
        for (int i = 0; i < count; ++i)
            values << QString::number(i + 1);
        return values;
    }

    std::unique_ptr<TableViewModel> mTable;
};

TEST_F(TableTest, InsertingAColumnShiftsTheLaterOnesAndGivesItTheNewInput)
{
    // The appended columns 0, 1 and 2 get the inputs 0, 1 and 2.
    AddColumns(3);
    EXPECT_EQ(TableResult(R"({"Function":1,"ColumnIndex":1})")["ColumnIndex"].GetUint(), 1u);
    // Inserting at 1 moves the old columns 1 and 2 to 2 and 3, and they take their inputs 1 and 2
    // along. The new column gets input 3, the next unused one, so no existing input has to be
    // reconnected.
    EXPECT_EQ(mTable->GetColumnInputs(), (Inputs{{0, 0}, {1, 3}, {2, 1}, {3, 2}}));
    EXPECT_EQ(Bundle()->GetNumberOfInputs(), 4u);
    // Beyond the end of the row: refused, nothing added.
    EXPECT_TRUE(IsInvalidParams(Table(R"({"Function":1,"ColumnIndex":5})")));
    // With four columns, index 4 would append and is the highest that is accepted; 5 would leave a
    // gap.
    EXPECT_EQ(Bundle()->GetNumberOfInputs(), 4u);
}

TEST_F(TableTest, RemovingColumnsRenumbersAndARangePastTheEndRemovesNothing)
{
    // Three different sources, so that the source behind an input tells which column survived a
    // removal.
    const Sensor a = AddSensor("A", 2001);
    const Sensor b = AddSensor("B", 2002);
    const Sensor c = AddSensor("C", 2003);
    AddColumns(3);
    Table(Connect(0, a.mHardware->GetExperimentUID(), 0, 0));
    Table(Connect(1, b.mHardware->GetExperimentUID(), 0, 0));
    Table(Connect(2, c.mHardware->GetExperimentUID(), 0, 0));

    // A range naming a column the table lacks is refused whole: input 0 keeps its data.
    for (const char* request : {R"({"Function":2,"ColumnIndex":3,"NumColumns":1})",
                                R"({"Function":2,"ColumnIndex":2,"NumColumns":2})",
                                R"({"Function":2,"ColumnIndex":4294967295,"NumColumns":2})"}) {
        // With three columns, 3 + 1 and 2 + 2 both end at 4, one too far. In 32 bits 4294967295 +
        // 2 wraps round to 1, which looks like a range inside the table, so a check on the plain
        // sum would let it through.
        EXPECT_TRUE(IsInvalidParams(Table(request))) << request;
        EXPECT_EQ(mTable->GetColumnInputs(), (Inputs{{0, 0}, {1, 1}, {2, 2}})) << request;
        EXPECT_EQ(Bundle()->GetDataTokenForInput(0).GetDataSourceID(), a.mHardware->GetExperimentUID()) << request;
    }

    // Here the raw text is kept, because the next check pins the reply's exact spacing and the
    // small first letter of "columnIndex", which a parsed reply would only partly show.
    const std::string removed = Table(R"({"Function":2,"ColumnIndex":0,"NumColumns":1})");
    EXPECT_NE(removed.find("\"result\": {\n        \"success\": true,\n        \"columnIndex\": 0\n    }"),
              std::string::npos)
            << removed;
    // Taking out column 0 also takes out input 0. The remaining inputs close up, so sensor B, once
    // on input 1, is now found on input 0 and column 0 points at it.
    EXPECT_EQ(mTable->GetColumnInputs(), (Inputs{{0, 0}, {1, 1}}));
    EXPECT_EQ(Bundle()->GetDataTokenForInput(0).GetDataSourceID(), b.mHardware->GetExperimentUID());

    // The last column whose input is its index goes without a rebuild.
    Table(R"({"Function":2,"ColumnIndex":1,"NumColumns":1})");
    EXPECT_EQ(mTable->GetColumnInputs(), (Inputs{{0, 0}}));
    EXPECT_EQ(Bundle()->GetDataTokenForInput(0).GetDataSourceID(), b.mHardware->GetExperimentUID());

    // A count of zero at a column that exists is a success that changes nothing, not a refusal.
    const rapidjson::Document none = TableResult(R"({"Function":2,"ColumnIndex":0,"NumColumns":0})");
    EXPECT_TRUE(none["success"].GetBool());
    EXPECT_EQ(none["columnIndex"].GetUint(), 0u);
    EXPECT_EQ(mTable->GetColumnInputs().size(), 1);
}

TEST_F(TableTest, MissingMembersSelectNothingMistypedOnesAndAbsentColumnsAreRefused)
{
    AddColumns(1);
    // The requests here leave out a member or name a function without a handler, such as 0. What
    // is checked is that the reply has no result; the requests of the next list must in addition
    // be answered with the invalid-parameters error.
    for (const char* request : {R"({})", R"({"Function":16})", R"({"Function":0})", R"({"Function":1})",
                                R"({"Function":2,"ColumnIndex":0})", R"({"Function":7,"ColumnIndex":0,"DataIndex":0})",
                                R"({"Function":11})"})
        EXPECT_FALSE(HasResult(Table(request))) << request;
    // The first group has members of the wrong JSON type, for example a number sent as text, a
    // negative index, true for a count or 1 for a flag, and a list whose elements are wrong. The
    // second group is well formed but reaches past the single column 0: the selection from column
    // 0 with two columns, for instance, would need column 1.
    const char* const refused[] = {
        R"({"Function":"1","ColumnIndex":0})",
        R"({"Function":1,"ColumnIndex":"0"})",
        R"({"Function":1,"ColumnIndex":-1})",
        R"({"Function":2,"ColumnIndex":0,"NumColumns":true})",
        R"({"Function":5,"DataIndex":0,"NumPoints":10,"RecordingMode":1,"GetStatistics":1})",
        R"({"Function":11,"ConnectionInfoList":{}})",
        R"({"Function":11,"ConnectionInfoList":[3]})",
        R"({"Function":11,"ConnectionInfoList":[{"ColumnIndex":"0"}]})",
        R"({"Function":11,"ConnectionInfoList":[{"ColumnIndex":1,"MeasurementEUID":"","UnitType":0,"RunNumber":0}]})",
        // Columns the table lacks.
        R"({"Function":4,"ColumnIndex":1,"MeasurementEUID":"","UnitType":0,"RunNumber":0})",
        R"({"Function":7,"ColumnIndex":1,"DataIndex":0,"StringValue":"1"})",
        R"({"Function":8,"ColumnIndex":2,"DataIndex":0})",
        R"({"Function":9,"ColumnIndex":0,"RowIndex":0,"NumColumns":2,"NumRows":1,"GetStatistics":false})",
        R"({"Function":13,"ColumnIndex":1})",
        R"({"Function":14,"ColumnIndex":7,"MeasurementEUID":"","MeasurementName":"x"})",
        R"({"Function":15,"ColumnIndex":9,"MeasurementEUID":"","UnitName":"x"})",
    };
    // Function 13 makes a new measurement in the repository, so a refusal has to come before that
    // step. Comparing the number of sources before and after shows that no measurement is left
    // behind without a column.
    const int sources = mRepository->GetNumDataSources(ZData::DataSourceType::UserEnteredDataMeasurement);
    for (const char* request : refused) {
        EXPECT_TRUE(IsInvalidParams(Table(request))) << request;
        EXPECT_EQ(mTable->GetColumnInputs(), (Inputs{{0, 0}})) << request;
    }
    EXPECT_EQ(mRepository->GetNumDataSources(ZData::DataSourceType::UserEnteredDataMeasurement), sources)
            << "no new column was made";
}

TEST_F(TableTest, AColumnConnectsToARunOfItsMeasurement)
{
    const Sensor force = AddSensor("Force", 2001);
    // The recording becomes run 1, which the connection below asks for by number.
    RecordRun(force, {{0.0, 1.0}, {0.1, 2.0}});
    AddColumns(2);
    const ExperimentUID id = force.mHardware->GetExperimentUID();
    const rapidjson::Document profile = TableResult(Connect(0, id, 0, 1));
    EXPECT_EQ(Keys(profile), (std::vector<std::string>{"MeasurementEUID", "UnitType", "ColumnIndex", "RunNumber"}));
    EXPECT_EQ(profile["MeasurementEUID"].GetString(), Braced(id));
    EXPECT_EQ(profile["RunNumber"].GetInt(), 1);
    // Although the run was named by its number, the input goes on to follow the latest set rather
    // than being locked to the run.
    EXPECT_EQ(Bundle()->GetLatestDataSetTrackingModeForInput(0), ZData::InputLatestDataSetTrackingMode::TrackLatest);

    // A negative run keeps the run the column showed.
    EXPECT_EQ(TableResult(Connect(0, id, 0, -1))["RunNumber"].GetInt(), 1);

    // The time measurement: its automatic set, followed no further.
    const ExperimentUID time = mRepository->GetTimeDataToken().GetDataSourceID();
    // Run 4 does not exist here. For the time measurement the number makes no difference: the
    // input ends on the automatic set and is locked there.
    TableResult(Connect(1, time, 256, 4));
    EXPECT_EQ(Bundle()->GetDataTokenForInput(1).GetDataSetID(), ZData::AutoSetID);
    EXPECT_EQ(Bundle()->GetLatestDataSetTrackingModeForInput(1), ZData::InputLatestDataSetTrackingMode::Locked);
}

TEST_F(TableTest, RunZeroOfAUserEnteredColumnIsItsLatestSet)
{
    AddColumns(2);
    TableResult(R"({"Function":13,"ColumnIndex":0})");
    // The new column's token gives the source and unit with which the second column is connected
    // to the same measurement.
    const ZDataToken column = Bundle()->GetDataTokenForInput(0);
    ZData::IDataMeasurement* measurement = mRepository->GetDataMeasurement(column.GetDataSourceID());
    ASSERT_NE(measurement, nullptr);
    const rapidjson::Document profile = TableResult(Connect(1, column.GetDataSourceID(), int(column.GetUnitOfMeasure()), 0));
    // Run 0 is not looked up as a run number; it resolves to the newest set of the measurement's
    // run group.
    EXPECT_EQ(Bundle()->GetDataTokenForInput(1).GetDataSetID(),
              measurement->GetLatestDataSetID(ZData::DataParameter::DataGroup::Run));
    // The profile changes the type on its way out, while the UEDDataTypeChanged event reports 3 as
    // it is. Page code that compares the two has to allow for that.
    EXPECT_EQ(profile["measurementDataType"].GetInt(), 2) << "data type 3 is reported as 2";
    EXPECT_EQ(profile["DataSourceType"].GetInt(), 1001);
}

TEST_F(TableTest, AppendingStopsAtAColumnThatIsNotTheNext)
{
    const Sensor force = AddSensor("Force", 2001);
    AddColumns(3);
    const std::string id = Braced(force.mHardware->GetExperimentUID());
    // With three columns, index 3 is the next and is added. The next index is then 4, so the
    // element that names 5 ends the request with a failure.
    const rapidjson::Document refused = TableResult(
            "{\"Function\":12,\"ConnectionInfoList\":[{\"ColumnIndex\":3,\"MeasurementEUID\":\"" + id
            + "\",\"UnitType\":0,\"RunNumber\":0},{\"ColumnIndex\":5,\"MeasurementEUID\":\"" + id
            + "\",\"UnitType\":0,\"RunNumber\":0}]}");
    EXPECT_FALSE(refused["success"].GetBool());
    // The failure does not undo what came before it: the column added for the first element
    // remains, but it is not connected to the measurement.
    EXPECT_EQ(mTable->GetColumnInputs().size(), 4) << "column 3 stays";
    EXPECT_TRUE(Bundle()->GetDataTokenForInput(3).GetDataSourceID().isNull()) << "unconnected";

    // Index 4 is now the next one because column 3 stayed. The second element has neither a column
    // nor a measurement; it is passed over and the request still succeeds.
    const rapidjson::Document appended = TableResult(
            "{\"Function\":12,\"ConnectionInfoList\":[{\"ColumnIndex\":4,\"MeasurementEUID\":\"" + id
            + "\",\"UnitType\":0,\"RunNumber\":0},{\"UnitType\":0}]}");
    ASSERT_TRUE(appended["success"].GetBool());
    ASSERT_EQ(appended["ColumnResults"].Size(), 1u) << "an incomplete element adds no result";
    EXPECT_EQ(appended["ColumnResults"][0]["ColumnIndex"].GetUint(), 4u);
    EXPECT_TRUE(appended["ColumnResults"][0]["success"].GetBool());
    EXPECT_EQ(Bundle()->GetDataTokenForInput(4).GetDataSourceID(), force.mHardware->GetExperimentUID());
}

TEST_F(TableTest, InputEventsNameTheColumnAndTableEventsPauseWhileRecording)
{
    AddColumns(2);
    // The insertion at the front makes the columns 0, 1 and 2 show the inputs 2, 0 and 1, so that
    // an event that passed on the input number instead of the column would be noticed.
    Table(R"({"Function":1,"ColumnIndex":0})");
    ZData::IDataBundlenD* bundle = Bundle();
    // No column shows input 7. The event is still sent, and its ColumnIndex is then 3, the number
    // of columns, one past the last valid index.
    ZData::ZInputDataSetChangedEventArgs unused(7, ExperimentUID(), nullptr, nullptr);
    bundle->InputDataSetChangedEvent.Raise(*bundle, unused);
    // Input 0 is shown in column 1, so that is the index the page gets. Both events carry null
    // data sets, for which the run number is 0.
    ZData::ZInputDataSetChangedEventArgs shown(0, ExperimentUID(), nullptr, nullptr);
    bundle->InputDataSetChangedEvent.Raise(*bundle, shown);
    ASSERT_TRUE(Settle([&] { return Events("InputDataSetChanged").size() == 2; }));
    EXPECT_EQ(Events("InputDataSetChanged"), QStringList({"ColumnIndex:3,RunNumber:0", "ColumnIndex:1,RunNumber:0"}));

    ZData::ZBundleDataChangedEventArgs changed(0, 0, 0, ZData::DataValueChangeAction::Enum(3),
                                               ZData::BundleDataChangeAction::Enum(0),
                                               ZData::DataValueChangeAction::Enum(3));
    bundle->BundleDataChangedEvent.Raise(*bundle, changed);
    // The states are announced by raising the event by hand; no recording is started. The old
    // state comes before the new one in the arguments.
    ExperimentControls::ZExperimentControlEventArgs recording(1, 1, ExperimentControls::State::Idle,
                                                              ExperimentControls::State::Recording);
    mControl->StateChangedEvent.Raise(*mControl, recording);
    bundle->BundleDataChangedEvent.Raise(*bundle, changed);
    ExperimentControls::ZExperimentControlEventArgs idle(1, 1, ExperimentControls::State::Recording,
                                                         ExperimentControls::State::Idle);
    mControl->StateChangedEvent.Raise(*mControl, idle);
    // The return to idle is announced twice on purpose: a second announcement must not make the
    // next change reach the page twice. Of the three changes raised, the first and the last count,
    // which makes two events.
    mControl->StateChangedEvent.Raise(*mControl, idle);
    bundle->BundleDataChangedEvent.Raise(*bundle, changed);
    ASSERT_TRUE(Settle([&] { return Events("BundleDataChanged").size() >= 2; }));
    EXPECT_EQ(Events("BundleDataChanged"), QStringList({"", ""})) << "none while recording, one after it";
}

TEST_F(TableTest, ReadsAWindowOfEveryColumn)
{
    // No columns: nothing exists, nothing is empty.
    const rapidjson::Document empty = TableResult(Read(0, 10));
    EXPECT_EQ(Keys(empty["TableDataInfo"]),
              (std::vector<std::string>{"DataExists", "DataIsEmpty", "FirstDataIndex", "LastDataIndex", "AlignedSize",
                                        "MaximumSize", "ColumnCounts", "TableData"}));
    EXPECT_FALSE(empty["TableDataInfo"]["DataExists"].GetBool());
    EXPECT_FALSE(empty["TableDataInfo"]["DataIsEmpty"].GetBool());
    EXPECT_EQ(empty["TableDataInfo"]["LastDataIndex"].GetUint(), 0u);
    EXPECT_TRUE(Counts(empty).empty());
    // Mode 2 adds the preview members even when the table has no columns, with zeros and an empty
    // colour array. MaximumKept, however, is left out.
    const rapidjson::Document manualEmpty = TableResult(Read(0, 10, 2));
    EXPECT_EQ(manualEmpty["TableDataInfo"]["PreviewDataIndex"].GetUint(), 0u);
    EXPECT_EQ(manualEmpty["TableDataInfo"]["NumKeptPoints"].GetUint(), 0u);
    EXPECT_TRUE(Colors(manualEmpty).empty());
    EXPECT_FALSE(manualEmpty["TableDataInfo"].HasMember("MaximumKept"));

    // The lengths 10, 25 and 3 are chosen so that a window from row 20 meets the second column
    // alone.
    TypedColumn(Numbers(10));
    TypedColumn(Numbers(25));
    TypedColumn(Numbers(3));
    const rapidjson::Document window = TableResult(Read(20, 10));
    const auto cells = Cells(window);
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells[0].size(), 0u);
    EXPECT_EQ(cells[1], (std::vector<std::string>{"21.00", "22.00", "23.00", "24.00", "25.00"}));
    EXPECT_EQ(cells[2].size(), 0u);
    // The last row that has data, not the end of the window: five cells from row 20 end at 20 + 5
    // - 1 = 24, while the window itself would run to 29.
    EXPECT_EQ(window["TableDataInfo"]["LastDataIndex"].GetUint(), 24u);
    EXPECT_EQ(window["TableDataInfo"]["FirstDataIndex"].GetUint(), 20u);
    EXPECT_TRUE(window["TableDataInfo"]["DataExists"].GetBool());
    EXPECT_EQ(Counts(window), (std::vector<unsigned int>{10, 25, 3}));
    EXPECT_EQ(window["TableDataInfo"]["MaximumSize"].GetUint(), 25u);

    // The last rows: 10 of 25 from row 15.
    const rapidjson::Document last =
            TableResult(R"({"Function":6,"NumPoints":10,"RecordingMode":1,"GetStatistics":true})");
    // The start is worked out from the longest column: 25 - 10 = 15.
    EXPECT_EQ(last["TableDataInfo"]["FirstDataIndex"].GetUint(), 15u);
    EXPECT_EQ(last["TableDataStats"].Size(), 3u) << "statistics after the rows when asked";
}

// The cells are written into the reply as they are read: no text is kept for each cell.
TEST_F(TableTest, AReadWritesItsCellsWithoutATextForEachCell)
{
    // Without the watch the count would say nothing about the reply, and the limit at the end
    // would be met by any implementation.
    if (!AllocationWatch::Seen())
        GTEST_SKIP() << "allocations are seen in the address-sanitizer build only";
    constexpr int kRows = 400;
    TypedColumn(Numbers(kRows));
    // The request is parsed before the watch starts, so the blocks its document needs are not
    // counted against the reply.
    const rapidjson::Document params = [] {
        rapidjson::Document document;
        JSONText::Parse(document, Read(0, kRows));
        return document;
    }();
    // Declared outside the block so that they outlive the watch; the checks after it allocate a
    // good deal themselves and must not be counted.
    std::string text;
    size_t count = 0;
    {
        AllocationWatch::Scope watch;
        // The reply is made inside the watched block, so the growth of its buffer counts too, as
        // does the copy of its text.
        JSONDocument reply("d");
        mTable->HandleRequest(params, reply);
        text = reply.GetString();
        count = watch.Count();
    }
    rapidjson::Document read;
    ASSERT_TRUE(JSONText::Parse(read, text)) << text;
    const auto cells = Cells(read["result"]);
    ASSERT_EQ(cells.size(), 1u);
    ASSERT_EQ(cells[0].size(), size_t(kRows));
    EXPECT_EQ(cells[0][kRows - 1], "400.00");
    // The limit is 400 / 4 = 100 blocks. That leaves room for the document and its growing buffer
    // but is far below the 400 or more that one block per cell would take.
    EXPECT_LT(count, size_t(kRows / 4)) << "blocks asked of the heap for " << kRows << " cells";
}

TEST_F(TableTest, TheLastRowsOfAShortTableStartAtItsFirst)
{
    TypedColumn(Numbers(4));
    // Ten rows are asked of a table of four. The start has to be held at 0, since 4 - 10 in
    // unsigned arithmetic would give a huge index.
    const rapidjson::Document last =
            TableResult(R"({"Function":6,"NumPoints":10,"RecordingMode":1,"GetStatistics":false})");
    EXPECT_EQ(last["TableDataInfo"]["FirstDataIndex"].GetUint(), 0u);
    EXPECT_EQ(Cells(last)[0].size(), 4u);
    EXPECT_FALSE(last.HasMember("TableDataStats"));
}

TEST_F(TableTest, WhileWaitingEachColumnShowsItsPreviewValue)
{
    const Sensor force = AddSensor("Force", 2001);
    AddColumns(2);
    Table(Connect(0, force.mHardware->GetExperimentUID(), 0, 0));
    // The start condition keeps the experiment in the waiting state: it asks for a value above
    // 100, and the sensor sends 1.5 and 2.5. It has to be set up before StartRecording, or
    // recording would begin at once.
    ZStartStopCondition* start = Settings()->StartCondition();
    start->SetDataSource(force.mHardware->GetExperimentUID());
    start->SetBehavior(ZData::TriggerMode::IsAbove);
    start->SetValueThreshold(ZPhysicalQuantity(100.0, ZData::UnitType::Unitless));
    start->SetActive(true);
    Namespaces::ZNumberedObjectID run;
    ASSERT_TRUE(mControl->StartRecording(run));
    ASSERT_EQ(mControl->GetState(), ExperimentControls::State::Waiting);
    // These points do not meet the condition, so nothing is recorded, but they give the connected
    // column a preview value.
    force.mHardware->SendPoints({{0.0, 1.5}, {0.1, 2.5}});

    // Row 7 is asked for, yet the reply starts at row 0 and has a single row. While waiting, the
    // requested window does not matter, even in the plain read mode.
    const rapidjson::Document waiting = TableResult(Read(7, 10));
    const rapidjson::Value& info = waiting["TableDataInfo"];
    EXPECT_EQ(Keys(info), (std::vector<std::string>{"PreviewDataIndex", "colorArray", "DataExists", "DataIsEmpty",
                                                    "FirstDataIndex", "LastDataIndex", "AlignedSize", "MaximumSize",
                                                    "ColumnCounts", "TableData"}));
    const auto cells = Cells(waiting);
    ASSERT_EQ(cells.size(), 2u);
    ASSERT_EQ(cells[0].size(), 1u);
    // The second column was never connected. It has no preview value, so its cell list is empty
    // and its colour is black.
    EXPECT_EQ(cells[1].size(), 0u);
    EXPECT_EQ(info["FirstDataIndex"].GetUint(), 0u);
    EXPECT_EQ(info["LastDataIndex"].GetUint(), 0u);
    EXPECT_TRUE(info["DataExists"].GetBool());
    EXPECT_EQ(Colors(waiting)[1], "#000000");
    EXPECT_NE(Colors(waiting)[0], "#000000");
    mControl->StopActivity();
}

// The table during a manual sampling run, with three connected sensors that differ in what they
// have sent: one with a value newer than the last kept sample, one without such a value and one
// that never sent anything.
class ManualTableTest : public TableTest
{
protected:
    // Five kept samples and a preview value of 6 on the column.
    void SetUp() override
    {
        TableTest::SetUp();
        mForce = AddSensor("Force", 2001);
        mLight = AddSensor("Light", 2002);
        mDark = AddSensor("Dark", 2003);
        AddColumns(3);
        Table(Connect(0, mForce.mHardware->GetExperimentUID(), 0, 0));
        Table(Connect(1, mLight.mHardware->GetExperimentUID(), 0, 0));
        // The third sensor sends nothing: it has no preview value to read.
        Table(Connect(2, mDark.mHardware->GetExperimentUID(), 0, 0));
        // The mode must be set before the start, because the run that StartRecording begins is to
        // be sampled manually.
        Settings()->SetRecordingMode(ZData::RecordingMode::Manual);
        Namespaces::ZNumberedObjectID run;
        ASSERT_TRUE(mControl->StartRecording(run));
        // Points go out first and are then kept, so each round fills one row: the rows 0 to 4 hold
        // 1 to 5 for the first sensor and 10 to 50 for the second.
        for (int i = 1; i <= 5; ++i) {
            mForce.mHardware->SendPoints({{0.1 * i, double(i)}});
            mLight.mHardware->SendPoints({{0.1 * i, 10.0 * i}});
            mControl->KeepSample();
        }
        // Only the first sensor has a preview value now.
        mForce.mHardware->SendPoints({{0.6, 6.0}});
        // Five kept samples fill the rows 0 to 4, which leaves row 5 as the target of the next
        // one. The tests below count from this position.
        ASSERT_EQ(Target(), 5);
    }
    void TearDown() override
    {
        // The run is ended while the table and its sensors still exist; the base teardown then
        // destroys the table.
        mControl->StopActivity();
        TableTest::TearDown();
    }
    // The row the next kept sample would go to, read from the first target. It gives -1 when there
    // are no targets, so a comparison with a real row fails instead of reading from an empty
    // vector.
    int Target() const
    {
        const QVector<ZDataAddress> targets = mControl->GetManualSamplingTargets();
        return targets.isEmpty() ? -1 : targets.first().mIndex;
    }

    Sensor mForce{};
    Sensor mLight{};
    Sensor mDark{};
};

TEST_F(ManualTableTest, KeptRowsComeWithThePreviewRow)
{
    const rapidjson::Document read = TableResult(Read(0, 10, 2));
    const rapidjson::Value& info = read["TableDataInfo"];
    EXPECT_EQ(Keys(info).front(), "MaximumKept");
    // The member stands first in the reply and is present because samples have been kept; the read
    // of an empty table did without it.
    EXPECT_EQ(info["MaximumKept"].GetUint(), 5u);
    const auto cells = Cells(read);
    ASSERT_EQ(cells[0].size(), 6u) << "five kept values, then the preview";
    EXPECT_NE(cells[0][4], cells[0][5]) << "the preview value follows the last kept one";
    EXPECT_EQ(Counts(read)[0], 6u);
    // The second sensor sent nothing after the last kept sample and still shows a sixth cell.
    EXPECT_EQ(cells[1].size(), 6u);
    EXPECT_TRUE(cells[2].empty()) << "an unreadable preview leaves the column's cells out";
    // The count takes in the preview row even though the column has no cell for it, so the counts
    // of a reply and the lengths of its cell lists can differ.
    EXPECT_EQ(Counts(read)[2], Bundle()->GetNonPreviewDataSizeForInput(2) + 1);
    EXPECT_GE(info["MaximumSize"].GetUint(), 6u);
    // The preview row is the target row, here the one right after the kept rows 0 to 4, and
    // therefore also the last row with data.
    EXPECT_EQ(info["PreviewDataIndex"].GetUint(), 5u);
    EXPECT_EQ(info["NumKeptPoints"].GetUint(), Bundle()->GetNonPreviewDataSizeForInput(2))
            << "the last sampled column's";
    EXPECT_EQ(info["LastDataIndex"].GetUint(), 5u);
    const auto colors = Colors(read);
    EXPECT_NE(colors[0], "#000000");
    EXPECT_NE(colors[1], "#000000");
    EXPECT_EQ(colors[2], "#000000");

    // A window starting at or after the last kept row reads no kept range.
    const rapidjson::Document after = TableResult(Read(7, 10, 2));
    EXPECT_TRUE(Cells(after)[0].empty());
    EXPECT_FALSE(after["TableDataInfo"]["DataExists"].GetBool());
    // Starting at row 5 leaves out the kept rows 0 to 4 but still reaches the preview row. From
    // row 7, as above, not even that one is inside the window, so no data exists there.
    const rapidjson::Document at = TableResult(Read(5, 10, 2));
    EXPECT_EQ(Cells(at)[0].size(), 1u) << "the preview alone";
    EXPECT_EQ(at["TableDataInfo"]["LastDataIndex"].GetUint(), 5u);
}

TEST_F(ManualTableTest, TheTargetMovesThePreviewRow)
{
    // Cells before the move: index 4 is the last kept value and index 5 the preview value, whose
    // text is looked for again at its new place.
    const auto before = Cells(TableResult(Read(0, 10, 2)));
    ASSERT_EQ(before[0].size(), 6u);
    // Function 10 sets the target row. The reply gives the place before and after the move, from
    // which the page can tell which two rows to draw again.
    const rapidjson::Document moved = TableResult(R"({"Function":10,"DataIndex":2})");
    EXPECT_EQ(moved["OldPreviewDataIndex"].GetUint(), 5u);
    ASSERT_EQ(Target(), 2);
    EXPECT_EQ(moved["PreviewDataIndex"].GetUint(), 2u);
    // Moving the target discards no kept sample; the number stays at 5.
    EXPECT_EQ(moved["NumKeptPoints"].GetUint(), 5u);
    EXPECT_TRUE(moved["success"].GetBool());
    const auto inside = Cells(TableResult(Read(0, 10, 2)));
    // The preview is shown in place of the kept value of row 2 and no longer takes a row of its
    // own after the kept ones, so six cells become five. The neighbours in rows 1 and 3 are
    // unchanged.
    ASSERT_EQ(inside[0].size(), 5u) << "the preview takes the third row";
    EXPECT_EQ(inside[0][2], before[0][5]);
    EXPECT_EQ(inside[0][1], before[0][1]);
    EXPECT_EQ(inside[0][3], before[0][3]);

    TableResult(R"({"Function":10,"DataIndex":30})");
    ASSERT_EQ(Target(), 30);
    // The window covers the rows 0 to 8, so it holds the five kept values but not the preview in
    // row 30. The colour is black for that reason, although the sensor does have a preview value.
    const rapidjson::Document far = TableResult(Read(0, 9, 2));
    EXPECT_EQ(Cells(far)[0].size(), 5u) << "the preview row lies outside the window";
    EXPECT_EQ(Colors(far)[0], "#000000");
    // The size reaches up to the target row: 30 + 1 = 31.
    EXPECT_EQ(far["TableDataInfo"]["MaximumSize"].GetUint(), 31u);

    TableResult(R"({"Function":10,"DataIndex":5})");
    // The old index is 5, the target set by the request just before and not the 30 from earlier,
    // so it has to be read before the new target is set.
    const rapidjson::Document seven = TableResult(R"({"Function":10,"DataIndex":7})");
    EXPECT_EQ(seven["OldPreviewDataIndex"].GetUint(), 5u);
    EXPECT_EQ(seven["PreviewDataIndex"].GetUint(), 7u);
}

TEST_F(TableTest, ATargetOutsideManualSamplingFails)
{
    const rapidjson::Document result = TableResult(R"({"Function":10,"DataIndex":3})");
    // The reply has the success flag alone. The preview indexes are left out, so they must not be
    // read before the flag has been checked.
    EXPECT_EQ(Keys(result), std::vector<std::string>{"success"});
    EXPECT_FALSE(result["success"].GetBool());
}

TEST_F(TableTest, NewUserEnteredColumnsTakeTheFirstFreeName)
{
    AddColumns(2);
    const rapidjson::Document first = TableResult(R"({"Function":13,"ColumnIndex":0})");
    // The first column has taken number 1, so the search goes on to 2.
    const rapidjson::Document second = TableResult(R"({"Function":13,"ColumnIndex":1})");
    EXPECT_EQ(std::string(first["MeasurementName"].GetString()), "Column 1");
    EXPECT_EQ(std::string(second["MeasurementName"].GetString()), "Column 2");
    EXPECT_EQ(std::string(first["UnitName"].GetString()), "units");
    // Counted rather than searched for, since a member written twice would still be found by a
    // plain lookup.
    const std::vector<std::string> keys = Keys(first);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), std::string("RunNumber")), 1) << "one run number";
    const ZDataToken token = Bundle()->GetDataTokenForInput(0);
    ZData::IDataInfo* set = mRepository->GetDataMeasurementDataSetInfo(token.GetDataSourceID(), token.GetDataSetID());
    ASSERT_NE(set, nullptr) << "connected to its first set";
    // The run number of the reply is the group number of the data set that the column is connected
    // to.
    EXPECT_EQ(first["RunNumber"].GetUint(), set->GetDataGroupNumber());
}

TEST_F(TableTest, ANamePatternWithoutItsNumberGetsOne)
{
    // Replaces the strings with a set whose column name has no place for a number. Without one,
    // two new columns would ask for the same name.
    ASSERT_TRUE(OstraTest::WriteFile(mResources.path() + QStringLiteral("/Strings/Ostra_enu.json"),
                                     "{\"32005\":\"Column\",\"11100\":\"\",\"20202\":\"Run\"}"));
    // The locale manager is dropped so that the next use makes a new one, which reads the file
    // just written instead of keeping the strings it has.
    LocaleManager::destroyInstance();
    AddColumns(2);
    // The number is put after the name with a space between, so the result is the same as with a
    // pattern that has a place for it.
    EXPECT_EQ(std::string(TableResult(R"({"Function":13,"ColumnIndex":0})")["MeasurementName"].GetString()),
              "Column 1");
    EXPECT_EQ(std::string(TableResult(R"({"Function":13,"ColumnIndex":1})")["MeasurementName"].GetString()),
              "Column 2");
}

TEST_F(TableTest, TypedValuesGoIntoUserEnteredColumnsOnly)
{
    const Sensor force = AddSensor("Force", 2001);
    RecordRun(force, {{0.0, 1.0}});
    AddColumns(3);
    TableResult(R"({"Function":13,"ColumnIndex":0})");
    // The value goes to row 3 of an empty column: the rows before it need not be filled first. The
    // reply returns the text as it was typed, 4.5, not in the two-decimal form of a read.
    const rapidjson::Document typed = TableResult(R"({"Function":7,"ColumnIndex":0,"DataIndex":3,"StringValue":"4.5"})");
    EXPECT_EQ(Keys(typed),
              (std::vector<std::string>{"dataError", "StringValue", "MeasurementEUID", "RunNumber", "dataIndex"}));
    EXPECT_EQ(typed["dataError"].GetInt(), 0);
    EXPECT_EQ(std::string(typed["StringValue"].GetString()), "4.5");
    EXPECT_EQ(typed["dataIndex"].GetUint(), 3u);
    EXPECT_EQ(typed["MeasurementEUID"].GetString(), Braced(Bundle()->GetDataTokenForInput(0).GetDataSourceID()));

    // An unconnected column and a recorded one refuse.
    const rapidjson::Document unconnected = TableResult(R"({"Function":7,"ColumnIndex":1,"DataIndex":0,"StringValue":"1"})");
    // A refusal has the error alone. The members that name the place, such as the measurement and
    // the run, come only with success.
    EXPECT_EQ(Keys(unconnected), std::vector<std::string>{"dataError"});
    EXPECT_EQ(unconnected["dataError"].GetInt(), 2);
    Table(Connect(2, force.mHardware->GetExperimentUID(), 0, 1));
    // Function 8 clears a cell. On a recorded column it is refused; the test asks for some error
    // and does not fix which one.
    const rapidjson::Document refused = TableResult(R"({"Function":8,"ColumnIndex":2,"DataIndex":0})");
    EXPECT_NE(refused["dataError"].GetInt(), 0);
    EXPECT_EQ(Keys(refused), std::vector<std::string>{"dataError"});
    const rapidjson::Document cleared = TableResult(R"({"Function":8,"ColumnIndex":0,"DataIndex":3})");
    EXPECT_EQ(cleared["dataError"].GetInt(), 0);
    // The reply to a clearing has the same members as the one to a typed value, less the text.
    EXPECT_EQ(Keys(cleared), (std::vector<std::string>{"dataError", "MeasurementEUID", "RunNumber", "dataIndex"}));
}

TEST_F(TableTest, RenamingAColumnRefusesAnotherMeasurementsName)
{
    AddColumns(3);
    TableResult(R"({"Function":13,"ColumnIndex":0})");
    TableResult(R"({"Function":13,"ColumnIndex":1})");
    // The measurement identifier is left empty, so the column alone decides which measurement is
    // renamed.
    const auto rename = [this](unsigned int column, const std::string& name) {
        return TableResult("{\"Function\":14,\"ColumnIndex\":" + std::to_string(column)
                           + ",\"MeasurementEUID\":\"\",\"MeasurementName\":\"" + name + "\"}");
    };
    // A column may be given the name it already has. The search for a name in use must leave out
    // the measurement itself, or this would be refused as taken.
    const rapidjson::Document same = rename(0, "Column 1");
    EXPECT_EQ(Keys(same), std::vector<std::string>{"success"});
    EXPECT_TRUE(same["success"].GetBool());
    // The other column's name is refused, and the reply then has an Error member in front of the
    // success flag. An empty name and a column without a source set Error as well.
    const rapidjson::Document taken = rename(0, "Column 2");
    EXPECT_EQ(Keys(taken), (std::vector<std::string>{"Error", "success"}));
    EXPECT_FALSE(taken["success"].GetBool());
    EXPECT_TRUE(rename(0, "")["Error"].GetBool());
    EXPECT_TRUE(rename(2, "Free")["Error"].GetBool()) << "a column without a source";
    EXPECT_TRUE(rename(0, "Height")["success"].GetBool());
    EXPECT_EQ(Bundle()->GetDataSourceAccess(0)->GetLongName(), QStringLiteral("Height"));

    // The unit name is set in the same way as the column name, and column 2, which has no source,
    // is refused again.
    EXPECT_TRUE(TableResult(R"({"Function":15,"ColumnIndex":0,"MeasurementEUID":"","UnitName":"cm"})")["success"].GetBool());
    EXPECT_EQ(Bundle()->GetDataSourceAccess(0)->GetDefaultUnitString(), QStringLiteral("cm"));
    EXPECT_FALSE(TableResult(R"({"Function":15,"ColumnIndex":2,"MeasurementEUID":"","UnitName":"cm"})")["success"].GetBool());
}

TEST_F(TableTest, SelectionsCoverTheNamedCellsAndClearingRemovesThem)
{
    TypedColumn(Numbers(5));
    TypedColumn(Numbers(5));
    EXPECT_TRUE(TableResult(R"({"Function":9,"ColumnIndex":0,"RowIndex":1,"NumColumns":2,"NumRows":3,"GetStatistics":false})")
                        ["success"]
                                .GetBool());
    EXPECT_FALSE(mTable->GetSelectionScopeID().isNull());
    // Both columns were appended, so their column and input numbers agree and the loop can use one
    // for the other.
    for (unsigned int input = 0; input < 2; ++input) {
        const ZSelectionList list = Bundle()->GetSelectionList(input);
        ASSERT_EQ(list.size(), 1) << input;
        EXPECT_TRUE(list.first().IsActive()) << "active from the first request";
        EXPECT_EQ(list.first().GetSelectionType(), ZSelection::IndexRange);
    }
    const ExperimentUID scope = mTable->GetSelectionScopeID();
    // This selects column 1 alone with the rows 0 and 1. The statistics still come for both
    // columns of the table, not just for the selected one.
    const rapidjson::Document withStatistics = TableResult(
            R"({"Function":9,"ColumnIndex":1,"RowIndex":0,"NumColumns":1,"NumRows":2,"GetStatistics":true})");
    EXPECT_EQ(withStatistics["TableDataStats"].Size(), 2u);
    EXPECT_EQ(mTable->GetSelectionScopeID(), scope) << "one scope for the table";
    EXPECT_EQ(Bundle()->GetSelectionList(1).size(), 1) << "the first selection moved";

    // Counts whose 32-bit product is 0 still name columns the table lacks: refused, not a clearing.
    EXPECT_TRUE(IsInvalidParams(Table(
            R"({"Function":9,"ColumnIndex":0,"RowIndex":0,"NumColumns":65536,"NumRows":65536,"GetStatistics":false})")));
    // As 32-bit numbers 65536 times 65536 is 4294967296, which wraps to 0, the same as an empty
    // selection. The refusal must leave the existing selection in place.
    EXPECT_EQ(Bundle()->GetSelectionList(0).size(), 1);

    // No rows means clear. The column is not checked in that case: 5 does not exist, and the
    // selections of both inputs go all the same.
    TableResult(R"({"Function":9,"ColumnIndex":5,"RowIndex":0,"NumColumns":2,"NumRows":0,"GetStatistics":false})");
    EXPECT_TRUE(Bundle()->GetSelectionList(0).isEmpty());
    EXPECT_TRUE(Bundle()->GetSelectionList(1).isEmpty());
}

TEST_F(TableTest, StatisticsProfilesAndTheirEventNameTheColumn)
{
    // Without columns the reply has an empty array rather than no member at all.
    EXPECT_EQ(Table(R"({"Function":3})").find("\"TableDataStats\": []") != std::string::npos, true);

    AddColumns(1);
    Table(R"({"Function":1,"ColumnIndex":0})");
    Table(R"({"Function":1,"ColumnIndex":0})");
    // Two insertions at the front have pushed the first column from 0 to 2. The event raised below
    // speaks of input 0, so the page must be told column 2.
    ASSERT_EQ(mTable->GetColumnInputs().value(2), 0) << "input 0 shows in column 2";
    const rapidjson::Document none = TableResult(R"({"Function":3})");
    ASSERT_EQ(none["TableDataStats"].Size(), 3u);
    EXPECT_EQ(Keys(none["TableDataStats"][0]), std::vector<std::string>{"DataExists"});

    ZStatisticsInfo info;
    info.mComplete = true;
    info.mInputValue = 0;
    const double values[] = {1.2, 5.7, 3.1, 1.05, 12.0};
    for (int i = 0; i < 5; ++i)
        info.mStatistics[i] = ZPhysicalQuantity(values[i], ZData::UnitType::Unitless);
    // One of the five values gets a state other than a plain number. It must still be sent with a
    // text of its own, which the count of the quotes below checks.
    info.mStatistics[3].SetState(ZDataValue::KindImaginary);
    ZData::ZDataStatsEventArgs args(info);
    Bundle()->StatisticsChangedEvent.Raise(*Bundle(), args);
    // Statistics that are not marked complete must not reach the page, which is why exactly one
    // event is expected from the two that are raised.
    ZData::ZDataStatsEventArgs incomplete(ZStatisticsInfo{});
    Bundle()->StatisticsChangedEvent.Raise(*Bundle(), incomplete);
    ASSERT_TRUE(Settle([&] { return !Events("StatisticsComplete").isEmpty(); }));
    ASSERT_EQ(Events("StatisticsComplete").size(), 1);
    const QString text = Events("StatisticsComplete").first();
    EXPECT_TRUE(text.startsWith("ColumnIndex:2,ColumnDataStats:{DataExists:true,0:'")) << text.toStdString();
    EXPECT_TRUE(text.endsWith("'}")) << text.toStdString();
    // Five statistics with an opening and a closing quote each make ten.
    EXPECT_EQ(text.count(QLatin1Char('\'')), 10) << text.toStdString();
    EXPECT_FALSE(text.contains("0:''")) << "every statistic has its text";
    // The event formats the count, 12.0, with the decimals of the column, unlike the profile that
    // Function 3 returns, where a count of four is plainly "4".
    ZNumberFormatter columnFormatter = Bundle()->GetCurrentNumberFormatterForInput(0);
    EXPECT_TRUE(text.endsWith(",4:'" + columnFormatter.FormatString(12.0) + "'}"))
            << "the event counts with the column's formatter: " << text.toStdString();

    // With data the profile holds the five texts, the count without decimals. The
    // statistics of a column still being typed may come first: wait for all four rows.
    TypedColumn(Numbers(4));
    // Each round sends the request again, since the statistics are ready at a later time. The
    // member is looked for before it is read, because rapidjson asserts when operator[] finds
    // nothing.
    ASSERT_TRUE(Settle([&] {
        const rapidjson::Document again = TableResult(R"({"Function":3})");
        const rapidjson::Value& profile = again["TableDataStats"][3];
        return profile["DataExists"].GetBool() && profile.HasMember("4") && profile["4"].IsString()
               && std::string(profile["4"].GetString()) == "4";
    }));
    // The count has reached 4 by now, so this reply describes the finished column. The typed
    // column was appended after three others, hence index 3.
    const rapidjson::Document ready = TableResult(R"({"Function":3})");
    EXPECT_EQ(Keys(ready["TableDataStats"][3]), (std::vector<std::string>{"DataExists", "0", "1", "2", "3", "4"}));
    EXPECT_EQ(std::string(ready["TableDataStats"][3]["4"].GetString()), "4");
}

TEST_F(TableTest, AShownUserEnteredColumnReportsItsDataTypeUntilItsColumnGoes)
{
    AddColumns(2);
    TableResult(R"({"Function":13,"ColumnIndex":0})");
    const ZDataToken token = Bundle()->GetDataTokenForInput(0);
    // The cast to the user-entered interface gives access to its data type event, which the test
    // raises itself.
    auto* column = dynamic_cast<ZData::IUserEnteredDataMeasurement*>(
            mRepository->GetDataMeasurement(token.GetDataSourceID()));
    ASSERT_NE(column, nullptr);
    // A second column on the same measurement keeps one subscription.
    Table(Connect(1, token.GetDataSourceID(), int(token.GetUnitOfMeasure()), 0));
    ZData::ZDataTypeChangedEventArgs args(ZData::DataType::Numeric, ZData::DataType::Mixed);
    column->DataTypeChangedEvent.Raise(*column, args);
    // Two columns show the measurement, but the comparison below allows one event. A subscription
    // for each column would send the same news twice.
    ASSERT_TRUE(Settle([&] { return !Events("UEDDataTypeChanged").isEmpty(); }));
    EXPECT_EQ(Events("UEDDataTypeChanged"),
              QStringList({"MeasurementEUID:'" + token.GetDataSourceID().toString(QUuid::WithBraces)
                           + "',measurementDataType:3"}))
            << "the type as the measurement gives it";

    // Both columns go at once, since the subscription is needed as long as one of them shows the
    // measurement. The measurement itself stays in the repository, so the pointer can still be
    // used to raise the event again.
    Table(R"({"Function":2,"ColumnIndex":0,"NumColumns":2})");
    column->DataTypeChangedEvent.Raise(*column, args);
    EXPECT_EQ(Events("UEDDataTypeChanged").size(), 1) << "no column shows it any more";
}
