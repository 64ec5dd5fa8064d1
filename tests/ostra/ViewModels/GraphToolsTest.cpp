// The page's requests on a live graph: reading lines as pixels, the tools'
// points and slopes, statistics and curve fits, locks, run lists, stepping,
// and the bad-parameter answers of the request table.
#include "GraphLiveFixture.h"

#include "AllocationWatch.h"

#include "TestEnvironment.h"

#include "Bundles/ZFindNearestPointEventArgs.h"
#include "DataSets/IDataEdit.h"
#include "DataSets/IDataInfo.h"
#include "Statistics/ZDataStatsEventArgs.h"
#include "support/LocaleManager.h"

#include <QRegularExpression>

#include <algorithm>
#include <random>

// Sends the page's numbered requests to a graph with real data and checks the replies and the
// events. Each test runs its requests inside RunOnEngine, calls Connect first, and fills rows with
// Line or through the bundle. The bounds from SetBounds decide which pixel a row falls on, so they
// come before a Read. Read asks for the line as pixels and returns the parsed result; Bare and
// Error build whole expected reply texts. Marking a selection and fitting a curve finish after the
// request is answered, so those tests poll until the outcome shows.
class GraphToolsTest : public GraphLiveTest
{
protected:
    // Rows 0 .. count - 1 with y = slope * row + offset at x = row + 1, bounds 0 .. 10 on both axes.
    void Line(unsigned int count, double slope, double offset)
    {
        // Under bounds of 0 to 10, one x unit is 100 pixels and one y unit 20 on this plot, so
        // whole values fall on whole pixels.
        for (unsigned int row = 0; row < count; ++row)
            Put(row, slope * row + offset);
        SetBounds(mXAxis, 0, 10);
        SetBounds(mYAxis, 0, 10);
        // Statistics of both inputs are asked for and waited for, because the replies checked
        // later carry them.
        Bundle()->RecalculateStats(0);
        Bundle()->RecalculateStats(1);
        WaitForStatistics();
    }
    // Seventeen significant digits bring a double through the text unchanged, so bounds such as
    // 1e-9 reach the graph exactly.
    void SetBounds(const std::string& axis, double minimum, double maximum)
    {
        Graph("\"Function\":5,\"AxisID\":\"" + axis + "\",\"AxisBoundsMinimum\":"
              + QString::number(minimum, 'g', 17).toStdString() + ",\"AxisBoundsMaximum\":"
              + QString::number(maximum, 'g', 17).toStdString());
    }
    // The two IDs most requests share, without a comma at either end; the caller adds it.
    std::string Ids() const { return "\"AxisID\":\"" + mYAxis + "\",\"DataInterfaceID\":\"" + mInterface + "\""; }
    // The page's last pixel tells the graph where the drawn line ended. Reads from row 0 pass
    // 0x7FFFFFFF for both coordinates, a point no row here falls on, so the first row is not taken
    // for a repeat.
    rapidjson::Document Read(unsigned int begin, int x, int y, int count)
    {
        return Result(Graph("\"Function\":7," + Ids() + ",\"BeginDataIndex\":" + std::to_string(begin)
                            + ",\"LastPixelPoint\":{\"PointX\":" + std::to_string(x) + ",\"PointY\":" + std::to_string(y)
                            + "},\"PixelPointCount\":" + std::to_string(count) + ",\"RunNumber\":1"));
    }
    // The value has to be an array of whole numbers, and the member has to exist: rapidjson
    // asserts on a missing member or a wrong type. Hence the HasMember checks before the first use
    // in the tests.
    static std::vector<int> Ints(const rapidjson::Value& array)
    {
        std::vector<int> values;
        for (const rapidjson::Value& v : array.GetArray())
            values.push_back(v.GetInt());
        return values;
    }
    // The reply without a result member, compared as a whole, so spacing and line breaks count.
    static std::string Bare() { return "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"g\"\n}"; }
    // The same frame with a result that holds nothing but the error code.
    static std::string Error(int code)
    {
        return "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"g\",\n    \"result\": {\n        \"ConnectError\": "
               + std::to_string(code) + "\n    }\n}";
    }
};

TEST_F(GraphToolsTest, ReadDataPutsOutOnePointPerPixelAndTellsWhereToGoOn)
{
    // An ASSERT inside the lambda leaves only the lambda; what follows in the test body is
    // governed by the ASSERT around RunOnEngine.
    ASSERT_TRUE(RunOnEngine([this] {
        Connect();
        Line(10, 1.0, 0.0);
        const rapidjson::Document first = Read(0, 0x7FFFFFFF, 0x7FFFFFFF, 1000);
        ASSERT_TRUE(first.HasMember("XPixels") && first.HasMember("Statistics")) << Graph("\"Function\":7," + Ids());
        // Rows 0 to 9 lie at x 1 to 10, which is 100 to 1000 pixels.
        EXPECT_EQ(Ints(first["XPixels"]), (std::vector<int>{100, 200, 300, 400, 500, 600, 700, 800, 900, 1000}));
        // Pixels count from the top: y = 0 is at 200, the bottom of the plot, and y = 9 at 200 - 9
        // * 20 = 20.
        EXPECT_EQ(Ints(first["YPixels"]), (std::vector<int>{200, 180, 160, 140, 120, 100, 80, 60, 40, 20}));
        EXPECT_EQ(first["NextDataPointIndex"].GetUint(), 10u);
        EXPECT_FALSE(first["MoreDataToGet"].GetBool());
        EXPECT_FALSE(first["PreRecording"].GetBool());
        // The member is left out when nothing is selected, which other tests use to wait for a
        // selection.
        EXPECT_FALSE(first.HasMember("SelectionState"));
        EXPECT_EQ(first["BeginDataIndex"].GetUint(), 0u);
        EXPECT_EQ(first["RunNumber"].GetInt(), 1);
        ASSERT_TRUE(first["Statistics"].IsArray());
        EXPECT_EQ(first["Statistics"].Size(), 2u);

        // Continued from the page's last pixel, which is not repeated by a point on it.
        const rapidjson::Document next = Read(5, 600, 100, 1000);
        // Row 5 is at x 6 and y 5, which is pixel (600, 100), the very point given. It appears
        // once, and rows 6 to 9 follow.
        EXPECT_EQ(Ints(next["XPixels"]), (std::vector<int>{600, 700, 800, 900, 1000}));
        const rapidjson::Document other = Read(5, 10, 20, 1000);
        // (10, 20) is not the pixel of row 5, so the page's point opens the list and all five rows
        // follow it.
        EXPECT_EQ(Ints(other["XPixels"]), (std::vector<int>{10, 600, 700, 800, 900, 1000}));
        EXPECT_EQ(Ints(other["YPixels"]), (std::vector<int>{20, 100, 80, 60, 40, 20}));
        EXPECT_EQ(Ints(Read(5, -1, 20, 1000)["XPixels"]).size(), 5u) << "a negative coordinate is never put out";

        // "MoreDataToGet" at n - 1 and n.
        EXPECT_FALSE(Read(0, 0x7FFFFFFF, 0x7FFFFFFF, 9)["MoreDataToGet"].GetBool());
        // With ten rows, a count of 8 leaves more to get, while 9 already answers false.
        EXPECT_TRUE(Read(0, 0x7FFFFFFF, 0x7FFFFFFF, 8)["MoreDataToGet"].GetBool());
        // A count of 0 reads no row, so the next index stays where it began, but the statistics
        // are still sent.
        const rapidjson::Document none = Read(0, 0x7FFFFFFF, 0x7FFFFFFF, 0);
        EXPECT_TRUE(Ints(none["XPixels"]).empty());
        EXPECT_EQ(none["NextDataPointIndex"].GetUint(), 0u);
        EXPECT_TRUE(none.HasMember("Statistics"));

        // Ten rows squeezed onto one pixel column: one point.
        SetBounds(mXAxis, 0, 1e12);
        // Across 1e12 units all ten rows round to the same column and the same height.
        SetBounds(mYAxis, 0, 1e12);
        EXPECT_EQ(Ints(Read(0, 0x7FFFFFFF, 0x7FFFFFFF, 1000)["XPixels"]).size(), 1u);
        // Pixels far beyond 32 bits are clamped, not wrapped.
        SetBounds(mXAxis, 0, 1e-9);
        const std::vector<int> far = Ints(Read(0, 0x7FFFFFFF, 0x7FFFFFFF, 1000)["XPixels"]);
        // Taking the last element of an empty vector would be undefined, so this check has to stop
        // the test first.
        ASSERT_FALSE(far.empty());
        EXPECT_EQ(far.back(), 2147483647);
    }));
}

// A narrow plot of many rows puts out few points: what the read holds
// follows those, not the rows gone through.
TEST_F(GraphToolsTest, AReadOfManyRowsHoldsRoomForThePointsItPutsOutOnly)
{
    // Without the allocation hooks the limit at the end would be checked against nothing.
    if (!AllocationWatch::Seen())
        GTEST_SKIP() << "allocations are seen in the address-sanitizer build only";
    ASSERT_TRUE(RunOnEngine(
        [this] {
            Connect();
            // Enough rows that one kept number per row would show as a single large allocation.
            constexpr unsigned int kRows = 100000;
            QVector<ZDataValue> rows(static_cast<int>(kRows));
            QVector<ZDataValue> values(static_cast<int>(kRows));
            for (unsigned int row = 0; row < kRows; ++row) {
                rows[int(row)] = ZDataValue(double(row));
                values[int(row)] = ZDataValue(5.0);
            }
            ZData::IDataInfo* set = Bundle()->GetInputDataInfo(1);
            ASSERT_NE(set, nullptr);
            // The edit interface belongs to the measurement, so the data source found by ID has to
            // be cast first; a source of another type gives null.
            auto* column = dynamic_cast<ZData::IDataMeasurement*>(
                mRepository->FindDataSource(mColumn.GetDataSourceID()));
            ASSERT_NE(column, nullptr);
            // The edit is tied to the data set behind input 1. Appending all rows in one call
            // avoids 100,000 separate writes.
            ZData::IDataEdit* edit = column->GetDataEdit(set->GetSetID());
            ASSERT_NE(edit, nullptr);
            ASSERT_EQ(edit->AppendDataRange(rows, values), ZData::DataError::NoError);
            Settle(kRows);
            // A hundred rows a pixel across, one height: a point per pixel column.
            SetBounds(mXAxis, 0, kRows);
            // The constant 5 is halfway up, so all points share one height and only the column
            // tells them apart.
            SetBounds(mYAxis, 0, 10);
            size_t largest = 0;
            rapidjson::Document read;
            {
                // The scope covers the read alone. The row vectors above are large themselves and
                // would hide what is measured; the largest size is taken before the scope ends.
                AllocationWatch::Scope watch;
                read = Read(0, 0x7FFFFFFF, 0x7FFFFFFF, int(kRows));
                largest = watch.Largest();
            }
            ASSERT_TRUE(read.HasMember("XPixels")) << Graph("\"Function\":7," + Ids());
            // Columns 0 and 1000 are both reached, which makes 1001 points for 1000 pixels of
            // width.
            EXPECT_EQ(read["XPixels"].Size(), 1001u);
            // The next index counts rows gone through, not points put out.
            EXPECT_EQ(read["NextDataPointIndex"].GetUint(), kRows);
            // A row's pixel or point kept for every row would take 400 to 800 kilobytes at once.
            EXPECT_LT(largest, size_t(256 * 1024));
        },
        60000));
}

// A run longer than the read takes in one piece: rows far past the first
// thousands, the read continued from the middle of a piece, the points
// shared by many rows, and a selection across the pieces' ends, against the
// points laid out by hand.
TEST_F(GraphToolsTest, ALongRunIsReadWholeAcrossThePiecesItIsReadIn)
{
    ASSERT_TRUE(RunOnEngine(
        [this] {
            Connect();
            // More than the 4096 rows after which the first piece ends, so a whole read crosses
            // that end.
            constexpr unsigned int kRows = 5000;
            // y steps by one pixel every 3 rows, back down every 150: rows share points and points come back.
            const auto value = [](unsigned int row) { return double(row / 3 % 50); };
            for (unsigned int row = 0; row < kRows; ++row)
                Bundle()->SetDataAtIndexForInput(1, row, ZDataValue(double(row)), ZDataValue(value(row)));
            Settle(kRows);
            // 125 / 1024 pixels a unit across, one a unit up: every pixel is exact.
            SetBounds(mXAxis, 0, 8192);
            // The plot is 200 pixels high, so one unit is one pixel and the highest value, 49,
            // lies at 200 - 49 = 151.
            SetBounds(mYAxis, 0, 200);
            Bundle()->RecalculateStats(0);
            Bundle()->RecalculateStats(1);
            WaitForStatistics();
            // Works out the points by hand for a read that starts at begin. lastX and lastY are
            // taken by value and then follow the last point put out, as the reader has to do
            // across its pieces.
            const auto expected = [&](unsigned int begin, int lastX, int lastY, std::vector<int>& xs,
                                      std::vector<int>& ys) {
                xs.clear();
                ys.clear();
                // A continued read opens with the page's last point; a read from row 0 has none.
                if (begin != 0) {
                    xs.push_back(lastX);
                    ys.push_back(lastY);
                }
                for (unsigned int row = begin; row < kRows; ++row) {
                    // Adding 0.5 before cutting rounds to the nearest pixel, as the values are not
                    // negative. Row 3 is at 4 * 125 / 1024 = 0.488 and gives column 0; row 4 is at
                    // 0.610 and gives column 1.
                    const int x = int((row + 1) * (125.0 / 1024.0) + 0.5);
                    const int y = 200 - int(value(row) + 0.5);
                    // Only a row on the same column and the same height is dropped. Rows 0 to 2
                    // share (0, 200), row 3 adds (0, 199), row 4 adds (1, 199), and row 5 falls on
                    // that again and is left out.
                    if (x == lastX && y == lastY)
                        continue;
                    xs.push_back(x);
                    ys.push_back(y);
                    lastX = x;
                    lastY = y;
                }
            };
            std::vector<int> xs;
            std::vector<int> ys;
            expected(0, 0x7FFFFFFF, 0x7FFFFFFF, xs, ys);
            const rapidjson::Document whole = Read(0, 0x7FFFFFFF, 0x7FFFFFFF, int(kRows));
            ASSERT_TRUE(whole.HasMember("XPixels")) << Graph("\"Function\":7," + Ids());
            EXPECT_EQ(Ints(whole["XPixels"]), xs);
            EXPECT_EQ(Ints(whole["YPixels"]), ys);
            // These two limits guard the test data: there have to be many points, yet fewer than
            // rows, or dropping repeats would go untested.
            EXPECT_GT(xs.size(), 2000u);
            EXPECT_LT(xs.size(), size_t(kRows));
            EXPECT_EQ(whole["NextDataPointIndex"].GetUint(), kRows);
            EXPECT_FALSE(whole["MoreDataToGet"].GetBool());

            // From a later row, on the pixel of the row before: the pieces end elsewhere.
            const unsigned int begin = 500;
            // The row before begin, 499, is at x 500: 500 * 125 / 1024 = 61.04 gives column 61.
            const int lastX = int(begin * (125.0 / 1024.0) + 0.5);
            // Its value is 499 / 3 = 166, and 166 % 50 = 16, so the height is 184. Row 500 falls
            // on (61, 184) as well and must not be repeated.
            const int lastY = 200 - int(value(begin - 1) + 0.5);
            expected(begin, lastX, lastY, xs, ys);
            const rapidjson::Document continued = Read(begin, lastX, lastY, int(kRows));
            EXPECT_EQ(Ints(continued["XPixels"]), xs);
            EXPECT_EQ(Ints(continued["YPixels"]), ys);
            EXPECT_EQ(continued["NextDataPointIndex"].GetUint(), kRows);
            // A count that ends inside a piece: the rows up to it, and more to get.
            const rapidjson::Document part = Read(0, 0x7FFFFFFF, 0x7FFFFFFF, 4500);
            EXPECT_EQ(part["NextDataPointIndex"].GetUint(), 4500u);
            EXPECT_TRUE(part["MoreDataToGet"].GetBool());
            // The lists still hold the continued read, so the points from row 0 are worked out
            // again; the partial read has to be the beginning of them.
            expected(0, 0x7FFFFFFF, 0x7FFFFFFF, xs, ys);
            const std::vector<int> partXs = Ints(part["XPixels"]);
            // std::equal reads as many elements from xs as partXs has, so the shorter length must
            // hold before it is called.
            ASSERT_LE(partXs.size(), xs.size());
            EXPECT_TRUE(std::equal(partXs.begin(), partXs.end(), xs.begin()));
            // Keeps a reply that is far too short, or even empty, from passing as a matching
            // beginning.
            EXPECT_GT(partXs.size(), xs.size() / 2);

            // Rows 4000 .. 4199 (x 4001 .. 4200) selected, across the end of the first piece at row 4096.
            Graph("\"Function\":9," + Ids()
                  + ",\"StartPointX\":4000.5,\"StartPointY\":-1000,\"EndPointX\":4200.5,\"EndPointY\":1000");
            // The rows are marked after the request has been answered, so the read is repeated for
            // up to five seconds while events are processed.
            QElapsedTimer timer;
            timer.start();
            while (!Read(0, 0x7FFFFFFF, 0x7FFFFFFF, int(kRows)).HasMember("SelectionState") && timer.elapsed() < 5000)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
            // Read once more after the loop, which may also have ended by running out of time.
            const rapidjson::Document selected = Read(0, 0x7FFFFFFF, 0x7FFFFFFF, int(kRows));
            ASSERT_TRUE(selected.HasMember("SelectionState")) << Graph("\"Function\":7," + Ids());
            // The points of the selected rows, one block: a selected row on the pixel of an unselected one
            // before it opens the block at that point.
            std::vector<int> block;
            int lastPixelX = 0x7FFFFFFF;
            int lastPixelY = 0x7FFFFFFF;
            // The position of the next new point, so emitted - 1 is the point last put out.
            int emitted = 0;
            int count = 0;
            for (unsigned int row = 0; row < kRows; ++row) {
                const int x = int((row + 1) * (125.0 / 1024.0) + 0.5);
                const int y = 200 - int(value(row) + 0.5);
                // The x range 4000.5 to 4200.5 takes in x 4001 to 4200, and x is the row plus 1.
                const bool isSelected = row >= 4000 && row < 4200;
                // This happens at the very start: row 3999 and row 4000 both fall on (488, 167).
                // Row 4000 is selected and puts out no point of its own, so the block opens at the
                // point of row 3999.
                if (x == lastPixelX && y == lastPixelY) {
                    // Only the first selected row may reach back; later ones on a shared pixel
                    // belong to a point that is in the block already.
                    if (isSelected && block.empty()) {
                        block.push_back(emitted - 1);
                        ++count;
                    }
                    continue;
                }
                if (isSelected) {
                    block.push_back(emitted);
                    ++count;
                }
                lastPixelX = x;
                lastPixelY = y;
                ++emitted;
            }
            // One block, although the selection runs over the end of a piece: the reader must not
            // split it there.
            ASSERT_EQ(selected["SelectionState"]["SelectionBlocks"].Size(), 1u);
            EXPECT_EQ(Ints(selected["SelectionState"]["SelectionBlocks"][0]), block);
            EXPECT_EQ(selected["SelectionState"]["NumSelectedPoints"].GetInt(), count);
        },
        60000));
}

TEST_F(GraphToolsTest, SelectedRowsAreReportedAsBlocksOfOutputPositions)
{
    ASSERT_TRUE(RunOnEngine([this] {
        Connect();
        Line(10, 1.0, 0.0);
        // The x range 1.5 to 4.5 holds x 2, 3 and 4, which are rows 1, 2 and 3; the y range covers
        // all values. The answer itself is empty, and the selection shows in later reads.
        EXPECT_EQ(Graph("\"Function\":9," + Ids()
                        + ",\"StartPointX\":1.5,\"StartPointY\":-100,\"EndPointX\":4.5,\"EndPointY\":100")
                          .find("\"result\": {}") != std::string::npos,
                  true);
        // The bundle marks the selected values through the engine thread's queue.
        QElapsedTimer timer;
        timer.start();
        // Ends as soon as a read carries the selection, or after five seconds, so a missing
        // selection fails the ASSERT below instead of hanging.
        while (!Read(0, 0x7FFFFFFF, 0x7FFFFFFF, 1000).HasMember("SelectionState") && timer.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        const rapidjson::Document read = Read(0, 0x7FFFFFFF, 0x7FFFFFFF, 1000);
        ASSERT_TRUE(read.HasMember("SelectionState")) << Graph("\"Function\":7," + Ids());
        EXPECT_EQ(read["SelectionState"]["NumSelectedPoints"].GetInt(), 3);
        ASSERT_EQ(read["SelectionState"]["SelectionBlocks"].Size(), 1u);
        // Each row has its own pixel here, so output positions and row numbers agree.
        EXPECT_EQ(Ints(read["SelectionState"]["SelectionBlocks"][0]), (std::vector<int>{1, 2, 3}));
        // Continued on the pixel of a selected row: its block starts one before the first point put out.
        const rapidjson::Document continued = Read(1, 200, 180, 1000);
        ASSERT_TRUE(continued.HasMember("SelectionState")) << Graph("\"Function\":7," + Ids());
        EXPECT_EQ(Ints(continued["XPixels"]), (std::vector<int>{200, 300, 400, 500, 600, 700, 800, 900, 1000}));
        // Row 1 is the page's own last point, (200, 180). Positions count from the first new point
        // after it, which makes rows 1, 2 and 3 the positions -1, 0 and 1.
        EXPECT_EQ(Ints(continued["SelectionState"]["SelectionBlocks"][0]), (std::vector<int>{-1, 0, 1}));
        // The point at -1 is counted too.
        EXPECT_EQ(continued["SelectionState"]["NumSelectedPoints"].GetInt(), 3);
        // Cleared: no selection state any more.
        Graph("\"Function\":10," + Ids());
        // No waiting here: the very next read has to be without the member.
        EXPECT_FALSE(Read(0, 0x7FFFFFFF, 0x7FFFFFFF, 1000).HasMember("SelectionState"));
    }));
}

TEST_F(GraphToolsTest, ToolPointsSlopesAndTheAnchor)
{
    ASSERT_TRUE(RunOnEngine([this] {
        Connect();
        // The rows are y = 1, 3, 5, 7, 9 at x = 1 to 5, so the slope is 2 everywhere.
        Line(5, 2.0, 1.0);
        const rapidjson::Document coord = Result(Graph("\"Function\":12," + Ids()));
        EXPECT_EQ(coord["NumberOfPoints"].GetUint(), 5u);
        // With five rows the anchor is row 5 / 2 = 2, whose y is 5.
        EXPECT_EQ(coord["DataIndex"].GetUint(), 2u);
        EXPECT_DOUBLE_EQ(coord["StartPointY"].GetDouble(), 1.0);
        EXPECT_DOUBLE_EQ(coord["EndPointY"].GetDouble(), 9.0);
        EXPECT_DOUBLE_EQ(coord["AnchorPointY"].GetDouble(), 5.0);

        // The first, a middle and the last row: at either end there is a neighbour on one side
        // only, and the slope must still be 2.
        for (unsigned int index : {0u, 2u, 4u}) {
            const rapidjson::Document point = Result(Graph("\"Function\":14," + Ids() + ",\"BeginDataIndex\":"
                                                           + std::to_string(index)
                                                           + ",\"RescaleIfOutOfBounds\":false,\"GetSlope\":true"));
            EXPECT_EQ(point["DataIndex"].GetUint(), index);
            EXPECT_DOUBLE_EQ(point["SlopeValue"].GetDouble(), 2.0) << index;
            EXPECT_TRUE(point["SlopeStr"].IsString());
        }
        // Past the end: the last point; the text form is the same read.
        const rapidjson::Document past = Result(Graph("\"Function\":14," + Ids()
                                                      + ",\"BeginDataIndex\":40,\"RescaleIfOutOfBounds\":false,"
                                                        "\"GetSlope\":false"));
        // Index 40 is cut back to the last of five rows.
        EXPECT_EQ(past["DataIndex"].GetUint(), 4u);

        // The anchor: the middle of the x axis when visible; all points outside y: n / 2.
        const rapidjson::Document anchor = Result(Graph("\"Function\":11," + Ids()));
        EXPECT_TRUE(anchor.HasMember("AnchorPointXStr"));
        // Values 1 to 9 all lie below 100, so no point is visible and the anchor falls back to row
        // 2.
        SetBounds(mYAxis, 100, 200);
        EXPECT_EQ(Result(Graph("\"Function\":11," + Ids()))["DataIndex"].GetUint(), 2u);
        EXPECT_EQ(Graph("\"Function\":11,\"AxisID\":\"" + mYAxis + "\",\"DataInterfaceID\":\"{00000000-0000-0000-0000-000000000001}\""),
                  Error(25));

        // Mid points of 5 and of 4 rows are both row 2.
        GraphViewModel* graph = Model();
        // The calls below go to the view model's methods directly, past the request table, so the
        // test supplies the reply document and the object to fill.
        JSONDocument reply("m");
        rapidjson::Value target(rapidjson::kObjectType);
        graph->AddDataMidPointValue(Id(mInterface), target, reply);
        EXPECT_EQ(target["DataIndex"].GetUint(), 2u);
        ZData::IDataBundle2D* bundle = Bundle();
        // At row 0, at x 1 and y 1, the next row gives (3 - 1) / (2 - 1) = 2.
        EXPECT_EQ(graph->CalculateSlope(bundle, 0, 1.0, 1.0), 2.0);
        // At the last row the one before it gives (9 - 7) / (5 - 4) = 2.
        EXPECT_EQ(graph->CalculateSlope(bundle, 4, 5.0, 9.0), 2.0);
        // A null bundle is allowed and gives a slope of 0.
        EXPECT_EQ(graph->CalculateSlope(nullptr, 2, 0.0, 0.0), 0.0);
    }));
}

TEST_F(GraphToolsTest, StatisticsFlagsMapToTheDisplayedStatistics)
{
    ASSERT_TRUE(RunOnEngine([this] {
        Connect();
        Line(5, 2.0, 1.0);
        // All eight low bits are set, but only six statistics come back; the two others are tried
        // on their own next.
        const rapidjson::Document all = Result(Graph("\"Function\":16," + Ids() + ",\"StatisticsFlags\":255"));
        ASSERT_TRUE(all.HasMember("StatisticsList")) << Graph("\"Function\":16," + Ids() + ",\"StatisticsFlags\":255");
        EXPECT_EQ(all["StatisticsList"].Size(), 6u);
        EXPECT_EQ(all["StatisticsValues"].Size(), 6u);
        // 96 is 64 + 32, the two bits without a displayed statistic. The answer then holds empty
        // lists, not an error.
        const rapidjson::Document dropped = Result(Graph("\"Function\":16," + Ids() + ",\"StatisticsFlags\":96"));
        EXPECT_EQ(dropped["StatisticsList"].Size(), 0u);
        EXPECT_EQ(dropped["StatisticsValues"].Size(), 0u);
        // 6 is 4 + 2, so exactly two statistics are chosen.
        const rapidjson::Document two = Result(Graph("\"Function\":16," + Ids() + ",\"StatisticsFlags\":6"));
        EXPECT_EQ(two["StatisticsList"].Size(), 2u);
        // An unknown data interface forgets the selection and answers {}.
        EXPECT_NE(Graph("\"Function\":16,\"AxisID\":\"" + mYAxis
                        + "\",\"DataInterfaceID\":\"{00000000-0000-0000-0000-000000000001}\",\"StatisticsFlags\":255")
                          .find("\"result\": {}"),
                  std::string::npos);

        // The texts: no unit "%1: %2", invalid "--".
        GraphViewModel* graph = Model();
        // A default quantity has no valid value, so "--" stands where the number would be.
        EXPECT_TRUE(graph->FormatStatisticString(20193, ZPhysicalQuantity()).endsWith(QStringLiteral(": --")));
    }));
}

TEST_F(GraphToolsTest, ALineFitAnswersFourEntriesAndTheUserTypeFails)
{
    ASSERT_TRUE(RunOnEngine([this] {
        Connect();
        // Six exact points of y = 2x - 1 in terms of x, which is 2 * row + 1 at x = row + 1.
        Line(6, 2.0, 1.0);
        // The reply only repeats the type; the fitted parameters come later in a CurveFitComplete
        // event.
        const rapidjson::Document fit = Result(Graph("\"Function\":17," + Ids() + ",\"CurveFitType\":2"));
        EXPECT_EQ(fit["CurveFitType"].GetInt(), 2);
        EXPECT_EQ(Graph("\"Function\":17," + Ids() + ",\"CurveFitType\":19"), Error(22)) << "no model for the user type";
        EXPECT_EQ(Graph("\"Function\":17," + Ids() + ",\"CurveFitType\":44"), Error(22));
        // A line fit is the last request before the wait, after the two refused types.
        Graph("\"Function\":17," + Ids() + ",\"CurveFitType\":2");
    }));
    // Looks through all scripts captured so far, so an event that arrived before the wait began is
    // found too.
    const auto fitted = [this] {
        for (const QString& script : mSink->Scripts())
            if (script.contains(QLatin1String("'CurveFitComplete'")))
                return true;
        return false;
    };
    ASSERT_TRUE(OstranaTest::WaitUntil(fitted, 20000));
    QString text;
    // Keeps the last matching script, as more than one fit was asked for.
    for (const QString& script : mSink->Scripts())
        if (script.contains(QLatin1String("'CurveFitComplete'")))
            text = script;
    EXPECT_TRUE(text.contains(QLatin1String("CurveFitSuccess:true"))) << text.toStdString();
    // Slope, intercept, correlation and root error, the four entries of a straight line.
    EXPECT_EQ(text.count(QLatin1String("currentValue:")), 4) << text.toStdString();
    // The slope comes first and has to be exactly 2 in the script, with three significant digits
    // in its text.
    EXPECT_TRUE(text.contains(QLatin1String("{currentValue: 2, stringValue: '2.00'}"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("DataInterfaceID:'%1'").arg(QString::fromStdString(mInterface))));
    ASSERT_TRUE(RunOnEngine([this] {
        // Type 0 is accepted and answered with the type, unlike 19 and 44.
        EXPECT_NE(Graph("\"Function\":17," + Ids() + ",\"CurveFitType\":0").find("\"CurveFitType\": 0"), std::string::npos);
    }));
}

TEST_F(GraphToolsTest, AFitsMidPointIsTheRowAtHalfTheCount)
{
    ASSERT_TRUE(RunOnEngine([this] {
        Connect();
        Line(4, 1.0, 0.0);
        // The same line is fitted with four rows and then with a fifth added: 4 / 2 and 5 / 2 both
        // give row 2, whose y is 2.
        for (const unsigned int rows : {4u, 5u}) {
            if (rows == 5u)
                Put(4, 4.0);
            const rapidjson::Document fit =
                    Result(Graph("\"Function\":17," + Ids() + ",\"CurveFitType\":2,\"GetMidPoint\":true"));
            // Checked first because rapidjson asserts when a missing member is read.
            ASSERT_TRUE(fit.HasMember("DataIndex")) << rows;
            EXPECT_EQ(fit["DataIndex"].GetUint(), 2u) << rows;
            EXPECT_EQ(fit["PointY"].GetDouble(), 2.0) << rows;
        }
    }));
}

TEST_F(GraphToolsTest, LocksRunListsStepsAndTheirBadParameters)
{
    ASSERT_TRUE(RunOnEngine([this] {
        Connect();
        Line(5, 1.0, 0.0);
        // With no line to step along the request still succeeds. The index is then 4294967295, the
        // largest 32-bit unsigned number, so it cannot be mistaken for row 0.
        EXPECT_EQ(Graph(R"("Function":43,"StepDirection":1,"DataInterfaceList":[],"CurrentXValue":1.5)"),
                  "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"g\",\n    \"result\": {\n        \"NewXValue\": 0,\n        "
                  "\"NewXStr\": \"\",\n        \"NewXIndex\": 4294967295,\n        \"HasNextValue\": false\n    }\n}");
        // Stepping up from 1.5 lands on x 2, which is row 1. Three more rows follow, so
        // HasNextValue is true.
        const rapidjson::Document step = Result(
                Graph("\"Function\":43,\"StepDirection\":1,\"DataInterfaceList\":[\"" + mInterface + "\"],\"CurrentXValue\":1.5"));
        EXPECT_DOUBLE_EQ(step["NewXValue"].GetDouble(), 2.0);
        EXPECT_EQ(step["NewXIndex"].GetUint(), 1u);
        EXPECT_TRUE(step["HasNextValue"].GetBool());
        // One unknown ID fails the whole request, even though the first ID in the list is valid.
        EXPECT_EQ(Graph("\"Function\":43,\"StepDirection\":1,\"DataInterfaceList\":[\"" + mInterface
                        + "\",\"{00000000-0000-0000-0000-000000000001}\"],\"CurrentXValue\":1.5"),
                  Error(25));
        // An entry that is no string is a different error from an ID that leads nowhere.
        EXPECT_EQ(Graph(R"("Function":43,"StepDirection":1,"DataInterfaceList":[5],"CurrentXValue":1.5)"), Error(38));

        const rapidjson::Document runs = Result(Graph("\"Function\":28,\"AxisID\":\"" + mYAxis + "\""));
        ASSERT_EQ(runs["RunList"].Size(), 1u);
        EXPECT_EQ(runs["RunList"][0].GetUint(), 1u);
        EXPECT_EQ(Text(Result(Graph("\"Function\":30,\"RunNumber\":1,\"AxisID\":\"" + mYAxis + "\"")), "DataInterfaceID"),
                  mInterface);
        // Run 2 was not recorded: an empty result, not an error.
        EXPECT_NE(Graph("\"Function\":30,\"RunNumber\":2,\"AxisID\":\"" + mYAxis + "\"").find("\"result\": {}"),
                  std::string::npos);
        const rapidjson::Document delta = Result(
                Graph("\"Function\":29,\"DataInterfaceID\":\"" + mInterface + "\",\"DeltaValueX\":1.5,\"DeltaValueY\":2"));
        // The differences come back as formatted texts, although they were sent as numbers.
        EXPECT_TRUE(delta["DeltaValueX"].IsString());
        EXPECT_TRUE(delta["DeltaValueY"].IsString());

        // The x axis locks without a bounds event even with the origin locked.
        Graph(R"("Function":27,"OriginLocked":true)");
        // Counted after the origin was locked, so events of that request are not blamed on the
        // axis lock.
        const int before = mSink->Count();
        EXPECT_NE(Graph("\"Function\":18,\"AxisID\":\"" + mXAxis + "\",\"AxisLocked\":true").find("\"result\": {}"),
                  std::string::npos);
        EXPECT_EQ(mSink->Count(), before);
    }));
}

TEST_F(GraphToolsTest, EveryRowAnswersItsBadParameters)
{
    ASSERT_TRUE(RunOnEngine([this] {
        Connect();
        const std::string area = mArea;
        // Pairs of parameters and the whole reply. Requests grow by one parameter at a time, which
        // fixes the order of the checks: function 5 answers 6 without an axis, 19 without a
        // minimum, 20 without a maximum, and 2000 for a maximum sent as text. For function 7 a
        // missing parameter is found before a bad one: a start of -1 gives 10 while the last pixel
        // is missing, and 2000 once all are there.
        const struct
        {
            std::string params;
            std::string reply;
        } cases[] = {
                {R"("Function":0)", Bare()},
                {R"("Function":6)", Bare()},
                {R"("Function":44)", Bare()},
                {R"("Function":100)", Bare()},
                {R"("Function":"7")", Bare()},
                {R"("Function":3,"AxisID":"a","MeasurementEUID":null,"UnitType":1,"PlotAreaID":"p","AppliedQC":"x")", Error(0)},
                {R"("Function":5)", Error(6)},
                {"\"Function\":5,\"AxisID\":\"" + mYAxis + "\"", Error(19)},
                {"\"Function\":5,\"AxisID\":\"" + mYAxis + "\",\"AxisBoundsMinimum\":1", Error(20)},
                {"\"Function\":5,\"AxisID\":\"" + mYAxis + "\",\"AxisBoundsMinimum\":1,\"AxisBoundsMaximum\":\"2\"",
                 Error(2000)},
                {R"("Function":7)", Error(6)},
                {"\"Function\":7,\"AxisID\":\"" + mYAxis + "\"", Error(1)},
                {"\"Function\":7," + Ids(), Error(9)},
                {"\"Function\":7," + Ids() + ",\"BeginDataIndex\":-1", Error(10)},
                {"\"Function\":7," + Ids() + ",\"BeginDataIndex\":0", Error(10)},
                {"\"Function\":7," + Ids() + ",\"BeginDataIndex\":-1,\"LastPixelPoint\":{},\"PixelPointCount\":5",
                 Error(2000)},
                {"\"Function\":7," + Ids() + ",\"BeginDataIndex\":0,\"LastPixelPoint\":{},\"PixelPointCount\":5", Bare()},
                {"\"Function\":7,\"AxisID\":\"" + mXAxis + "\",\"DataInterfaceID\":\"" + mInterface
                         + "\",\"BeginDataIndex\":0,\"LastPixelPoint\":{\"PointX\":0,\"PointY\":0},\"PixelPointCount\":5",
                 Error(18)},
                {R"("Function":8)", Bare()},
                {"\"Function\":11," + Ids() + ",\"GetSlope\":1", Bare()},
                {"\"Function\":11,\"AxisID\":\"\",\"DataInterfaceID\":\"\"", Error(6)},
                {"\"Function\":11,\"AxisID\":\"" + mXAxis + "\",\"DataInterfaceID\":\"\"", Error(18)},
                {"\"Function\":11,\"AxisID\":\"" + mYAxis + "\",\"DataInterfaceID\":\"\"", Error(1)},
                {"\"Function\":13,\"ScaleToFitData\":{}", Bare()},
                {"\"Function\":16," + Ids() + ",\"StatisticsFlags\":-1", Bare()},
                {"\"Function\":17," + Ids() + ",\"CurveFitType\":-2", Bare()},
                {R"("Function":18)", Error(6)},
                {"\"Function\":18,\"AxisID\":\"" + mYAxis + "\"", Error(16)},
                {R"("Function":18,"AxisID":"{00000000-0000-0000-0000-000000000001}","AxisLocked":true)", Error(18)},
                {R"("Function":23)", "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"g\",\n    \"result\": {}\n}"},
                {R"("Function":27)", Error(17)},
                {R"("Function":28)", Error(6)},
                {R"("Function":28,"AxisID":"{00000000-0000-0000-0000-000000000001}")", Error(18)},
                {R"("Function":29)", Bare()},
                {R"("Function":30)", Bare()},
                {R"("Function":37)", Error(34)},
                {R"("Function":38)", Bare()},
                {R"("Function":39,"PlotAreaID":5)", Error(35)},
                {R"("Function":42)", Bare()},
                {R"("Function":43)", Error(38)},
        };
        for (const auto& c : cases)
            EXPECT_EQ(Graph(c.params), c.reply) << c.params;
    }));
}

TEST_F(GraphToolsTest, RandomParametersGetOneReplyOrNoneAndNeverStopTheProgram)
{
    ASSERT_TRUE(RunOnEngine([this] {
        Connect();
        Line(6, 1.0, 0.0);
        // A second run is recorded and its data interface asked for, so the random requests meet a
        // graph with more than one line.
        Record(2);
        Graph("\"Function\":4,\"RunNumber\":2,\"AxisID\":\"" + mYAxis + "\"");
        // A fixed seed, and plain remainders instead of a library distribution, give the same
        // requests on each run, so a failing one can be repeated.
        std::mt19937 random(67);
        // Limits of the number types, wrong types and empty containers stand beside real IDs, so
        // some requests pass the first checks and reach the code behind them.
        const std::vector<std::string> values = {"0",  "-1", "1",  "4294967295", "2147483647", "1e308", "-1e308",
                                                 "0.5", "true", "null", "\"\"", "\"x\"", "[]", "{}", "[\"" + mInterface + "\"]",
                                                 "\"" + mYAxis + "\"", "\"" + mXAxis + "\"", "\"" + mInterface + "\"",
                                                 "{\"PointX\":1,\"PointY\":2}",
                                                 "[{\"AxisID\":\"" + mYAxis + "\",\"DataInterfaceList\":[\"" + mInterface + "\",7]}]"};
        // A key may get a value meant for another, which tests the type checks as well as the
        // missing ones.
        const std::vector<std::string> keys = {"AxisID", "DataInterfaceID", "BeginDataIndex", "LastPixelPoint",
                                               "PixelPointCount", "PointX", "PointY", "GetSlope", "StartPointX",
                                               "StartPointY", "EndPointX", "EndPointY", "StatisticsFlags",
                                               "CurveFitType", "GetMidPoint", "AxisLocked", "OriginLocked",
                                               "ScaleToFitData", "ActiveRunInterfaceID", "PredictionBounds",
                                               "RescaleIfOutOfBounds", "SearchForNext", "XAxisLocked", "YAxisLocked",
                                               "AxisBoundsMinimum", "AxisBoundsMaximum", "RunNumber", "DeltaValueX",
                                               "DeltaValueY", "Initializing", "DisableInitialScaleToFit",
                                               "StepDirection", "DataInterfaceList", "CurrentXValue", "PlotAreaID",
                                               "EnableStatistics"};
        // Skipped functions use up a round too, so fewer than 1,500 requests are sent.
        for (int round = 0; round < 1500; ++round) {
            const int function = int(random() % 46);
            // Structure-changing rows stay out: they would end the graph's data.
            if (function == 2 || function == 3 || function == 35 || function == 40)
                continue;
            std::string params = "\"Function\":" + std::to_string(function);
            // Each key goes in with a chance of one in three, so requests range from nearly empty
            // to crowded.
            for (const std::string& key : keys)
                if (random() % 3 == 0)
                    params += ",\"" + key + "\":" + values[random() % values.size()];
            const std::string reply = Graph(params);
            // Only that an answer comes is checked, not what it says. The parameters are printed
            // on failure, which is enough to send the request again.
            EXPECT_NE(reply, "<no reply>") << params;
        }
    }, 120000)); // 1,500 requests take long on a loaded machine under the sanitizers
}


TEST_F(GraphToolsTest, ANearestPointOverEqualXCarriesAnInfiniteSlopeAsAScriptWord)
{
    ASSERT_TRUE(RunOnEngine([this] {
        Connect();
        Line(3, 2.0, 1.0);
        // Row 1 lies at x 2: a found point placed at x 2 as well divides by zero.
        ZData::ZFindNearestPointEventArgs args(0, 2.0, 5.0, true, false, 0, 0, 0, 0, false, true);
        // Events raised by Connect and Line are in the sink already; only those after this count
        // are looked at.
        const int before = mSink->Count();
        Model()->OnNearestPointFound(*Bundle(), args);
        const QStringList raised = Named(before, "NearestPointFound");
        ASSERT_EQ(raised.size(), 1);
        const QString text = raised.at(0);
        // The found point is (2, 5) with index 0, and the next row is (2, 3), so the slope is (3 -
        // 5) / (2 - 2) = -2 / 0.
        EXPECT_TRUE(text.contains(QLatin1String(",SlopeValue:-Infinity,"))) << text.toStdString();
        // Coordinates are written with fifteen decimals here, and the index is passed on as it was
        // found.
        EXPECT_TRUE(text.contains(QLatin1String("NextDataPointIndex:0,PointX:2.000000000000000,PointY:5.000000000000000,")))
                << text.toStdString();
        EXPECT_TRUE(text.endsWith(QLatin1String("HasSmallerIndependentValue:false,HasLargerIndependentValue:true});")))
                << text.toStdString();
    }));
}

TEST_F(GraphToolsTest, StatisticsCompleteCarriesTheSelectedTextsAsOneScriptLiteral)
{
    // After JSON decoding, the name under 20193 holds a single quote, double quotes and a
    // backslash, the characters that would end or bend a script literal if left as they are.
    WriteDictionary(QByteArrayLiteral(R"({"0": "09", "1": "01", "4": ".", "9": "MDY", "10": "TRUE",
        "20193": "N'o \"x\" \\", "20191": "Min"})"));
    ASSERT_TRUE(RunOnEngine([this] {
        // The singleton is dropped before Connect so that the next use builds it anew, after the
        // dictionary above was written.
        LocaleManager::destroyInstance();
        Connect();
        Line(3, 1.0, 0.0);
        // 3 is 2 + 1, two statistics: the count and the minimum.
        Graph("\"Function\":16," + Ids() + ",\"StatisticsFlags\":3");
        ZStatisticsInfo info;
        info.mComplete = true;
        info.mInputValue = 1;
        // Each statistic gets its own position plus 1 as its value, so a number in the text tells
        // which entry it came from: 5 is entry 4 and 1 is entry 0.
        for (int i = 0; i < ZData::StatisticType::kCount; ++i) {
            // A unit type of -1 leaves the text without a unit, in the plain form "name: value".
            ZPhysicalQuantity quantity(double(i + 1), ZData::UnitType::Enum(-1));
            // The list may start shorter than the number of statistics: entries that exist are
            // overwritten and the rest appended, which keeps index and statistic in step.
            if (i < info.mStatistics.size())
                info.mStatistics[i] = quantity;
            else
                info.mStatistics.append(quantity);
        }
        ZData::ZDataStatsEventArgs args(info);
        int before = mSink->Count();
        Model()->OnDataStatsChanged(*Bundle(), args);
        const QStringList raised = Named(before, "StatisticsComplete");
        ASSERT_EQ(raised.size(), 1);
        // Count (5) before minimum (1); the name's quotes and backslash escaped once, inside one literal.
        EXPECT_TRUE(raised.at(0).contains(QStringLiteral("{StatisticsList:'N\\'o \\\"x\\\" \\\\: 5;Min: 1',DataInterfaceID:'%1'}")
                                                  .arg(QString::fromStdString(mInterface))))
                << raised.at(0).toStdString();
        // Input 0, an incomplete one, or nothing selected while statistics are off: no event.
        info.mInputValue = 0;
        // Built again after the change to info, so the event carries the new input number.
        ZData::ZDataStatsEventArgs other(info);
        before = mSink->Count();
        Model()->OnDataStatsChanged(*Bundle(), other);
        // 32 is one of the bits without a displayed statistic, so nothing is selected from here
        // on.
        Graph("\"Function\":16," + Ids() + ",\"StatisticsFlags\":32");
        info.mInputValue = 1;
        ZData::ZDataStatsEventArgs none(info);
        Model()->OnDataStatsChanged(*Bundle(), none);
        EXPECT_TRUE(Named(before, "StatisticsComplete").isEmpty());
        Graph(R"("Function":23,"EnableStatistics":true)");
        // The same arguments as before, now with statistics switched on: the event comes, with an
        // empty list.
        Model()->OnDataStatsChanged(*Bundle(), none);
        // Still counted from before the two silent calls, so a single event shows that it came
        // from the last call.
        ASSERT_EQ(Named(before, "StatisticsComplete").size(), 1);
        EXPECT_TRUE(Named(before, "StatisticsComplete").at(0).contains(QLatin1String("{StatisticsList:'',")));
    }));
}
