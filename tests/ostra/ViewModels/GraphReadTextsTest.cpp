// The whole text of the graph's pixel read (function 7) on a live graph, as
// the page receives it: gaps and NaN rows, continued reads, short and empty
// ones, narrow and wide plots, rows sharing a pixel, selections, one point,
// and two runs. The texts were taken from the reply before the read walked
// the points in place and wrote the pixel runs straight; the statistics of a
// selection are those of its selected values.
#include "GraphLiveFixture.h"

#include <QElapsedTimer>

#include <limits>
#include <string>
#include <vector>

namespace {

// One read and the reply it must give. Read() turns begin, the last pixel and count into the
// request, while ExpectTexts() uses name and expected. A read that only polls can therefore leave
// both strings empty.
struct ReadCase
{
    // Printed with a mismatch, because the long replies differ in few places and don't tell which
    // read they belong to.
    const char* name;
    // Index of the first row to read, counted from 0. The reply repeats it as BeginDataIndex, even
    // when it lies past the last row.
    unsigned int begin;
    // Pixel at which the previous read ended. The reply starts with it so that a continued line
    // joins up; kNone or a negative X leaves it out.
    int lastX;
    int lastY;
    // Upper limit for the points of one read. A count of 3 on eight rows ends with
    // NextDataPointIndex 3 and MoreDataToGet true; a count of 0 gives empty pixel lists and leaves
    // the index where it began.
    int count;
    // The complete reply, compared character by character: indentation, member order and number
    // format such as 0.0 all count.
    std::string expected;
};

// Largest 32-bit signed integer, sent as both coordinates when a read starts afresh. The replies
// to such reads hold no pixel carried over from an earlier one.
constexpr int kNone = 0x7FFFFFFF;

} // namespace

// Adds to the live graph fixture the steps these tests share: write a row, wait for statistics,
// set the scale, and compare replies. Writing and statistics finish through the event loop, so the
// helpers turn it until the bundle reports the result or five seconds have passed.
class GraphReadTextsTest : public GraphLiveTest
{
protected:
    // Writes one row, with the row number as its x value, and returns once the bundle counts it.
    // Rows are put in ascending order, since the wait is for an aligned size of row + 1: after row
    // 0 the size must be at least 1. A failed assertion ends only this helper, not the test that
    // called it.
    void PutIn(ZData::IDataBundle2D* bundle, unsigned int row, const ZDataValue& value)
    {
        bundle->SetDataAtIndexForInput(1, row, ZDataValue(double(row)), value);
        QElapsedTimer timer;
        timer.start();
        while (bundle->GetAlignedDataSize() < row + 1 && timer.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        // One more turn of the event loop, so that events already queued when the size was reached
        // are handled before the next step.
        QCoreApplication::processEvents();
        ASSERT_GE(bundle->GetAlignedDataSize(), row + 1);
    }
    // Restarts the statistics of x (0) and y (1) and waits until both are complete. The replies
    // contain these numbers, so this has to come after the last row is written and before texts
    // are compared. It returns after five seconds in any case; a timeout shows only in the texts
    // that follow.
    void Statistics(ZData::IDataBundle2D* bundle)
    {
        bundle->RecalculateStats(0);
        bundle->RecalculateStats(1);
        QElapsedTimer timer;
        timer.start();
        while (!(bundle->GetStatistics(0).mComplete && bundle->GetStatistics(1).mComplete) && timer.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    // Sets the value range an axis spans, and with it the scale from values to pixels. Seventeen
    // significant digits are enough to carry a double through text unchanged. Like the other
    // requests here, this one is a list of JSON members without the outer braces.
    void SetBounds(const std::string& axis, double minimum, double maximum)
    {
        Graph("\"Function\":5,\"AxisID\":\"" + axis + "\",\"AxisBoundsMinimum\":"
              + QString::number(minimum, 'g', 17).toStdString() + ",\"AxisBoundsMaximum\":"
              + QString::number(maximum, 'g', 17).toStdString());
    }
    // Changes only the width of the plot area. The height stays at 200, so with y bounds of 0 to
    // 10 a value y lies on pixel 200 - 20 * y whatever the width.
    void SetWidth(int width)
    {
        Graph("\"Function\":41,\"PlotAreaID\":\"" + mArea
              + "\",\"XPixelOffset\":0,\"YPixelOffset\":0,\"PixelHeight\":200,\"PixelWidth\":" + std::to_string(width));
    }
    // Sends one pixel read and returns the reply as text. The interface ID picks the data:
    // RunNumber stays 1 even when the second run's interface is read, and the reply repeats that
    // 1.
    std::string Read(const std::string& interface, const ReadCase& c)
    {
        return Graph("\"Function\":7,\"AxisID\":\"" + mYAxis + "\",\"DataInterfaceID\":\"" + interface
                     + "\",\"BeginDataIndex\":" + std::to_string(c.begin) + ",\"LastPixelPoint\":{\"PointX\":"
                     + std::to_string(c.lastX) + ",\"PointY\":" + std::to_string(c.lastY)
                     + "},\"PixelPointCount\":" + std::to_string(c.count) + ",\"RunNumber\":1");
    }
    // Runs the reads in the given order. EXPECT_EQ rather than an assertion lets the remaining
    // cases run after a mismatch, so one run of the test shows which kinds of read changed.
    void ExpectTexts(const std::string& interface, const std::vector<ReadCase>& cases)
    {
        for (const ReadCase& c : cases) {
            const std::string text = Read(interface, c);
            EXPECT_EQ(text, c.expected) << c.name;
        }
    }
};

// Eight rows, two of them without a usable value, read whole and in parts, then at two other
// widths. The data stays the same throughout, so the statistics in the replies do too, and only
// the pixels and the read position vary.
TEST_F(GraphReadTextsTest, GapsNaNContinuedShortAndEmptyReads)
{
    ASSERT_TRUE(RunOnEngine([this] {
        Connect();
        // The zeros at rows 3 and 5 are placeholders that the loop replaces, so no 0.0 reaches the
        // graph. The smallest value in the statistics is therefore 1.0.
        const std::vector<double> values = {1.0, 2.5, 4.0, 0.0, 6.0, 0.0, 5.0, 3.25};
        for (unsigned int row = 0; row < values.size(); ++row) {
            ZDataValue value(values[row]);
            // Row 3 becomes a gap and row 5 a NaN. Both still count as rows, so NextDataPointIndex
            // reaches 8, but neither gives a pixel: x jumps from 300 to 500 and from 500 to 700.
            if (row == 3)
                value.SetEmpty();
            if (row == 5)
                value = ZDataValue(std::numeric_limits<double>::quiet_NaN());
            PutIn(Bundle(), row, value);
        }
        // Row r is drawn at x = r + 1, so at the initial width a range of 0 to 10 puts row 0 on
        // pixel 100 and row 7 on 800. With the same range for y, the value 2.5 lies on 200 - 50 =
        // 150.
        SetBounds(mXAxis, 0, 10);
        SetBounds(mYAxis, 0, 10);
        // Only the six usable values count: their sum 21.75 gives the mean 3.625. The deviation
        // divides by 5, one less than the count. The area joins neighbouring usable points across
        // the gaps: 1.75 + 3.25 + 10 + 11 + 4.125 = 30.125, where 10 is the mean of 4 and 6 over
        // the two steps from row 2 to row 4.
        Statistics(Bundle());
        // The continued reads all begin at row 4, whose pixel is (500, 80). If the last pixel is
        // that same point, it appears once; if it is (10, 20), it is put in front; with X at -1
        // nothing is. A read from row 20 still returns the last pixel, but has no Statistics
        // member and keeps 20 as its next index.
        ExpectTexts(mInterface, {
                {"whole", 0, kNone, kNone, 1000, R"json({
    "jsonrpc": "2.0",
    "id": "g",
    "result": {
        "Statistics": [
            [
                0.0,
                7.0,
                3.5,
                0.0,
                8.0,
                0.0,
                0.0,
                0.0,
                0.0
            ],
            [
                1.0,
                6.0,
                3.625,
                1.7871066000661518,
                6.0,
                0.0,
                30.125,
                0.0,
                8.0
            ]
        ],
        "NextDataPointIndex": 8,
        "XPixels": [
            100,
            200,
            300,
            500,
            700,
            800
        ],
        "YPixels": [
            180,
            150,
            120,
            80,
            100,
            135
        ],
        "MoreDataToGet": false,
        "PreRecording": false,
        "BeginDataIndex": 0,
        "RunNumber": 1
    }
})json"},
                {"continued from the last pixel", 4, 500, 80, 1000, R"json({
    "jsonrpc": "2.0",
    "id": "g",
    "result": {
        "Statistics": [
            [
                0.0,
                7.0,
                3.5,
                0.0,
                8.0,
                0.0,
                0.0,
                0.0,
                0.0
            ],
            [
                1.0,
                6.0,
                3.625,
                1.7871066000661518,
                6.0,
                0.0,
                30.125,
                0.0,
                8.0
            ]
        ],
        "NextDataPointIndex": 8,
        "XPixels": [
            500,
            700,
            800
        ],
        "YPixels": [
            80,
            100,
            135
        ],
        "MoreDataToGet": false,
        "PreRecording": false,
        "BeginDataIndex": 4,
        "RunNumber": 1
    }
})json"},
                {"continued from another pixel", 4, 10, 20, 1000, R"json({
    "jsonrpc": "2.0",
    "id": "g",
    "result": {
        "Statistics": [
            [
                0.0,
                7.0,
                3.5,
                0.0,
                8.0,
                0.0,
                0.0,
                0.0,
                0.0
            ],
            [
                1.0,
                6.0,
                3.625,
                1.7871066000661518,
                6.0,
                0.0,
                30.125,
                0.0,
                8.0
            ]
        ],
        "NextDataPointIndex": 8,
        "XPixels": [
            10,
            500,
            700,
            800
        ],
        "YPixels": [
            20,
            80,
            100,
            135
        ],
        "MoreDataToGet": false,
        "PreRecording": false,
        "BeginDataIndex": 4,
        "RunNumber": 1
    }
})json"},
                {"continued without a last pixel", 4, -1, 20, 1000, R"json({
    "jsonrpc": "2.0",
    "id": "g",
    "result": {
        "Statistics": [
            [
                0.0,
                7.0,
                3.5,
                0.0,
                8.0,
                0.0,
                0.0,
                0.0,
                0.0
            ],
            [
                1.0,
                6.0,
                3.625,
                1.7871066000661518,
                6.0,
                0.0,
                30.125,
                0.0,
                8.0
            ]
        ],
        "NextDataPointIndex": 8,
        "XPixels": [
            500,
            700,
            800
        ],
        "YPixels": [
            80,
            100,
            135
        ],
        "MoreDataToGet": false,
        "PreRecording": false,
        "BeginDataIndex": 4,
        "RunNumber": 1
    }
})json"},
                {"short", 0, kNone, kNone, 3, R"json({
    "jsonrpc": "2.0",
    "id": "g",
    "result": {
        "Statistics": [
            [
                0.0,
                7.0,
                3.5,
                0.0,
                8.0,
                0.0,
                0.0,
                0.0,
                0.0
            ],
            [
                1.0,
                6.0,
                3.625,
                1.7871066000661518,
                6.0,
                0.0,
                30.125,
                0.0,
                8.0
            ]
        ],
        "NextDataPointIndex": 3,
        "XPixels": [
            100,
            200,
            300
        ],
        "YPixels": [
            180,
            150,
            120
        ],
        "MoreDataToGet": true,
        "PreRecording": false,
        "BeginDataIndex": 0,
        "RunNumber": 1
    }
})json"},
                {"none wanted", 0, kNone, kNone, 0, R"json({
    "jsonrpc": "2.0",
    "id": "g",
    "result": {
        "Statistics": [
            [
                0.0,
                7.0,
                3.5,
                0.0,
                8.0,
                0.0,
                0.0,
                0.0,
                0.0
            ],
            [
                1.0,
                6.0,
                3.625,
                1.7871066000661518,
                6.0,
                0.0,
                30.125,
                0.0,
                8.0
            ]
        ],
        "NextDataPointIndex": 0,
        "XPixels": [],
        "YPixels": [],
        "MoreDataToGet": true,
        "PreRecording": false,
        "BeginDataIndex": 0,
        "RunNumber": 1
    }
})json"},
                {"past the end", 20, 10, 20, 1000, R"json({
    "jsonrpc": "2.0",
    "id": "g",
    "result": {
        "NextDataPointIndex": 20,
        "XPixels": [
            10
        ],
        "YPixels": [
            20
        ],
        "MoreDataToGet": false,
        "PreRecording": false,
        "BeginDataIndex": 20,
        "RunNumber": 1
    }
})json"},
        });
        // A width of 100000 gives 10000 pixels per unit of x, so the last rows land on 70000 and
        // 80000. Those don't fit in 16 bits, so the text also pins that large coordinates come
        // through whole.
        SetWidth(100000);
        ExpectTexts(mInterface, {{"wide", 0, kNone, kNone, 1000, R"json({
    "jsonrpc": "2.0",
    "id": "g",
    "result": {
        "Statistics": [
            [
                0.0,
                7.0,
                3.5,
                0.0,
                8.0,
                0.0,
                0.0,
                0.0,
                0.0
            ],
            [
                1.0,
                6.0,
                3.625,
                1.7871066000661518,
                6.0,
                0.0,
                30.125,
                0.0,
                8.0
            ]
        ],
        "NextDataPointIndex": 8,
        "XPixels": [
            10000,
            20000,
            30000,
            50000,
            70000,
            80000
        ],
        "YPixels": [
            180,
            150,
            120,
            80,
            100,
            135
        ],
        "MoreDataToGet": false,
        "PreRecording": false,
        "BeginDataIndex": 0,
        "RunNumber": 1
    }
})json"}});
        // Three pixels for ten units of x make rows share pixels, as positions are rounded: rows 1
        // and 2 lie at 0.6 and 0.9 and both go to pixel 1, rows 6 and 7 at 2.1 and 2.4 go to pixel
        // 2.
        SetWidth(3);
        // With a range of a million, values up to 6 move less than a hundredth of a pixel and all
        // round to 200. Rows on the same x pixel then agree in y as well and merge into one point.
        SetBounds(mYAxis, 0, 1e6);
        // Six usable rows come back as three pixels, yet NextDataPointIndex is 8: it counts rows
        // passed, not pixels written.
        ExpectTexts(mInterface, {{"rows sharing pixels", 0, kNone, kNone, 1000, R"json({
    "jsonrpc": "2.0",
    "id": "g",
    "result": {
        "Statistics": [
            [
                0.0,
                7.0,
                3.5,
                0.0,
                8.0,
                0.0,
                0.0,
                0.0,
                0.0
            ],
            [
                1.0,
                6.0,
                3.625,
                1.7871066000661518,
                6.0,
                0.0,
                30.125,
                0.0,
                8.0
            ]
        ],
        "NextDataPointIndex": 8,
        "XPixels": [
            0,
            1,
            2
        ],
        "YPixels": [
            200,
            200,
            200
        ],
        "MoreDataToGet": false,
        "PreRecording": false,
        "BeginDataIndex": 0,
        "RunNumber": 1
    }
})json"}});
    }));
}

// Builds on one graph step by step: a single point, nine rows with a selection, then a second run.
// Each stage relies on the state the previous one left, so the order of the blocks matters.
TEST_F(GraphReadTextsTest, SelectionsOnePointAndTwoRuns)
{
    ASSERT_TRUE(RunOnEngine([this] {
        Connect();
        PutIn(Bundle(), 0, ZDataValue(2.0));
        SetBounds(mXAxis, 0, 10);
        SetBounds(mYAxis, 0, 10);
        Statistics(Bundle());
        // With a single value the minimum, maximum and mean are all 2.0, while deviation and area
        // are 0. The point is still drawn, at (100, 160).
        ExpectTexts(mInterface, {{"one point", 0, kNone, kNone, 1000, R"json({
    "jsonrpc": "2.0",
    "id": "g",
    "result": {
        "Statistics": [
            [
                0.0,
                0.0,
                0.0,
                0.0,
                1.0,
                0.0,
                0.0,
                0.0,
                0.0
            ],
            [
                2.0,
                2.0,
                2.0,
                0.0,
                1.0,
                0.0,
                0.0,
                0.0,
                1.0
            ]
        ],
        "NextDataPointIndex": 1,
        "XPixels": [
            100
        ],
        "YPixels": [
            160
        ],
        "MoreDataToGet": false,
        "PreRecording": false,
        "BeginDataIndex": 0,
        "RunNumber": 1
    }
})json"}});

        // Rows 1 to 8 get 1.5 to 5.0 in steps of 0.5. Row 0 keeps its 2.0, so the line first falls
        // and then rises: y pixels 160, 170, 160, 150 and so on.
        for (unsigned int row = 1; row < 9; ++row)
            PutIn(Bundle(), row, ZDataValue(1.0 + 0.5 * row));
        Statistics(Bundle());
        // Selects by a box in axis values. Rows are drawn at x = row + 1, so 1.5 to 5.5 takes in
        // the positions 2 to 5, which are rows 1 to 4. The y range of -100 to 100 leaves out no
        // row.
        Graph("\"Function\":9,\"AxisID\":\"" + mYAxis + "\",\"DataInterfaceID\":\"" + mInterface
              + "\",\"StartPointX\":1.5,\"StartPointY\":-100,\"EndPointX\":5.5,\"EndPointY\":100");
        // The selection restarts the statistics once the bundle passes it on
        // (a task a little later), and its first statistics may still lack the
        // area: the texts below are read once the selection shows and the
        // statistics of y are those of its four selected values, their area
        // included. Those complete before are of all nine values.
        QElapsedTimer timer;
        timer.start();
        // True once the statistics are those of the selection. Rows 1 to 4 hold 1.5, 2, 2.5 and 3,
        // whose area is 1.75 + 2.25 + 2.75 = 6.75. These sums are exact in binary, so comparing
        // with == is sound.
        auto selectionCounted = [this] {
            const ZStatisticsInfo y = Bundle()->GetStatistics(1);
            // The size is checked before the list is indexed, and && stops at the first false
            // part, so an incomplete list is never read beyond its end.
            return Bundle()->GetStatistics(0).mComplete && y.mComplete
                && y.mStatistics.size() > ZData::StatisticType::Area
                && y.mStatistics[ZData::StatisticType::Count].GetNumber() == 4.0
                && y.mStatistics[ZData::StatisticType::Area].GetNumber() == 6.75;
        };
        // Polls with the same kind of read that is compared below, because the reply has a
        // SelectionState only once the selection has reached the graph. The statistics are a
        // separate condition, as the two need not arrive together.
        while ((Read(mInterface, {"", 0, kNone, kNone, 1000, ""}).find("SelectionState") == std::string::npos
                || !selectionCounted())
               && timer.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        // SelectionBlocks holds positions in the pixel lists, not row numbers. In the continued
        // read the carried pixel (400, 150) is row 3 itself and has position -1, and the first new
        // pixel has 0. Rows 3 and 4 are therefore reported as -1 and 0, though they stand first
        // and second in the lists.
        ExpectTexts(mInterface, {
                {"selected", 0, kNone, kNone, 1000, R"json({
    "jsonrpc": "2.0",
    "id": "g",
    "result": {
        "Statistics": [
            [
                0.0,
                8.0,
                4.0,
                0.0,
                9.0,
                0.0,
                0.0,
                0.0,
                0.0
            ],
            [
                1.5,
                3.0,
                2.25,
                0.6454972243679028,
                4.0,
                0.0,
                6.75,
                0.0,
                9.0
            ]
        ],
        "NextDataPointIndex": 9,
        "XPixels": [
            100,
            200,
            300,
            400,
            500,
            600,
            700,
            800,
            900
        ],
        "YPixels": [
            160,
            170,
            160,
            150,
            140,
            130,
            120,
            110,
            100
        ],
        "SelectionState": {
            "SelectionBlocks": [
                [
                    1,
                    2,
                    3,
                    4
                ]
            ],
            "NumSelectedPoints": 4
        },
        "MoreDataToGet": false,
        "PreRecording": false,
        "BeginDataIndex": 0,
        "RunNumber": 1
    }
})json"},
                {"selected, continued on a selected pixel", 3, 400, 150, 1000, R"json({
    "jsonrpc": "2.0",
    "id": "g",
    "result": {
        "Statistics": [
            [
                0.0,
                8.0,
                4.0,
                0.0,
                9.0,
                0.0,
                0.0,
                0.0,
                0.0
            ],
            [
                1.5,
                3.0,
                2.25,
                0.6454972243679028,
                4.0,
                0.0,
                6.75,
                0.0,
                9.0
            ]
        ],
        "NextDataPointIndex": 9,
        "XPixels": [
            400,
            500,
            600,
            700,
            800,
            900
        ],
        "YPixels": [
            150,
            140,
            130,
            120,
            110,
            100
        ],
        "SelectionState": {
            "SelectionBlocks": [
                [
                    -1,
                    0
                ]
            ],
            "NumSelectedPoints": 2
        },
        "MoreDataToGet": false,
        "PreRecording": false,
        "BeginDataIndex": 3,
        "RunNumber": 1
    }
})json"},
        });
        // At 0.4 pixels per unit, rows 1 and 2 (0.8 and 1.2) round to pixel 1, and rows 3 and 4
        // (1.6 and 2.0) to pixel 2.
        SetWidth(4);
        SetBounds(mYAxis, 0, 1e6);
        // The four selected rows now fill two pixels, and NumSelectedPoints is 2: it counts
        // selected pixels, while the count in the statistics remains 4.
        ExpectTexts(mInterface, {{"selected rows sharing pixels", 0, kNone, kNone, 1000, R"json({
    "jsonrpc": "2.0",
    "id": "g",
    "result": {
        "Statistics": [
            [
                0.0,
                8.0,
                4.0,
                0.0,
                9.0,
                0.0,
                0.0,
                0.0,
                0.0
            ],
            [
                1.5,
                3.0,
                2.25,
                0.6454972243679028,
                4.0,
                0.0,
                6.75,
                0.0,
                9.0
            ]
        ],
        "NextDataPointIndex": 9,
        "XPixels": [
            0,
            1,
            2,
            3,
            4
        ],
        "YPixels": [
            200,
            200,
            200,
            200,
            200
        ],
        "SelectionState": {
            "SelectionBlocks": [
                [
                    1,
                    2
                ]
            ],
            "NumSelectedPoints": 2
        },
        "MoreDataToGet": false,
        "PreRecording": false,
        "BeginDataIndex": 0,
        "RunNumber": 1
    }
})json"}});
        // Back to 100 pixels per unit of x, and below to 20 per unit of y, so that the texts of
        // both runs can be compared with the earlier ones.
        SetWidth(1000);
        SetBounds(mYAxis, 0, 10);
        // Takes the selection away before the second run starts; the texts from here on have no
        // SelectionState.
        Graph("\"Function\":10,\"AxisID\":\"" + mYAxis + "\",\"DataInterfaceID\":\"" + mInterface + "\"");

        Record(2);
        // Asks for the second run's data interface on the same y axis. Its ID leads both to the
        // bundle written below and to the reads of that run.
        const std::string second =
                Text(Result(Graph("\"Function\":4,\"RunNumber\":2,\"AxisID\":\"" + mYAxis + "\"")), "DataInterfaceID");
        // These assertions leave only the lambda. They guard the ID lookup and the use of the
        // pointer after it.
        ASSERT_FALSE(second.empty());
        ZData::IDataBundle2D* bundle = Model()->GetBundle2D(Id(second));
        ASSERT_NE(bundle, nullptr);
        // Before any y value exists, the minimum is the largest finite double and the maximum its
        // negative, with a count of 0. The x statistics already show the nine rows of the first
        // run. MoreDataToGet is false here, unlike the read that wanted no points, although both
        // stop at index 0.
        ExpectTexts(second, {{"a run without points", 0, kNone, kNone, 1000, R"json({
    "jsonrpc": "2.0",
    "id": "g",
    "result": {
        "Statistics": [
            [
                0.0,
                8.0,
                4.0,
                0.0,
                9.0,
                0.0,
                0.0,
                0.0,
                0.0
            ],
            [
                1.7976931348623157e308,
                -1.7976931348623157e308,
                0.0,
                0.0,
                0.0,
                0.0,
                0.0,
                0.0,
                0.0
            ]
        ],
        "NextDataPointIndex": 0,
        "XPixels": [],
        "YPixels": [],
        "MoreDataToGet": false,
        "PreRecording": false,
        "BeginDataIndex": 0,
        "RunNumber": 1
    }
})json"}});
        // Writes 9, 7, 5 and 3, which lie on the y pixels 20, 60, 100 and 140.
        for (unsigned int row = 0; row < 4; ++row)
            PutIn(bundle, row, ZDataValue(9.0 - 2.0 * row));
        Statistics(bundle);
        // The text expects nine points although four were written: rows 4 to 8 show the same
        // values as the first run, 3.0 to 5.0. The statistics include them, with a sum of 44 over
        // 9 values giving the mean 4.888888888888889.
        ExpectTexts(second, {{"the second run", 0, kNone, kNone, 1000, R"json({
    "jsonrpc": "2.0",
    "id": "g",
    "result": {
        "Statistics": [
            [
                0.0,
                8.0,
                4.0,
                0.0,
                9.0,
                0.0,
                0.0,
                0.0,
                0.0
            ],
            [
                3.0,
                9.0,
                4.888888888888889,
                1.9808107206674522,
                9.0,
                0.0,
                37.0,
                0.0,
                9.0
            ]
        ],
        "NextDataPointIndex": 9,
        "XPixels": [
            100,
            200,
            300,
            400,
            500,
            600,
            700,
            800,
            900
        ],
        "YPixels": [
            20,
            60,
            100,
            140,
            140,
            130,
            120,
            110,
            100
        ],
        "MoreDataToGet": false,
        "PreRecording": false,
        "BeginDataIndex": 0,
        "RunNumber": 1
    }
})json"}});
        // Clearing the selection restarted the first run's statistics: they
        // are read once they count all nine values again.
        auto allCounted = [this] {
            // Takes a copy for the whole check, so that the completeness, size and count tested
            // below belong to the same result.
            const ZStatisticsInfo y = Bundle()->GetStatistics(1);
            return Bundle()->GetStatistics(0).mComplete && y.mComplete
                && y.mStatistics.size() > ZData::StatisticType::Count
                && y.mStatistics[ZData::StatisticType::Count].GetNumber() == 9.0;
        };
        // Gives this wait its own five seconds; otherwise the time spent since the selection was
        // made would count against it.
        timer.restart();
        while (!allCounted() && timer.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        // The first run must be untouched by the second: the same pixels as before the selection
        // was cleared, and statistics over its own nine values, whose sum of 28 gives the mean
        // 3.111111111111111 and whose area is 24.5.
        ExpectTexts(mInterface, {{"the first run beside it", 0, kNone, kNone, 1000, R"json({
    "jsonrpc": "2.0",
    "id": "g",
    "result": {
        "Statistics": [
            [
                0.0,
                8.0,
                4.0,
                0.0,
                9.0,
                0.0,
                0.0,
                0.0,
                0.0
            ],
            [
                1.5,
                5.0,
                3.111111111111111,
                1.2190615698606496,
                9.0,
                0.0,
                24.5,
                0.0,
                9.0
            ]
        ],
        "NextDataPointIndex": 9,
        "XPixels": [
            100,
            200,
            300,
            400,
            500,
            600,
            700,
            800,
            900
        ],
        "YPixels": [
            160,
            170,
            160,
            150,
            140,
            130,
            120,
            110,
            100
        ],
        "MoreDataToGet": false,
        "PreRecording": false,
        "BeginDataIndex": 0,
        "RunNumber": 1
    }
})json"}});
    }));
}
