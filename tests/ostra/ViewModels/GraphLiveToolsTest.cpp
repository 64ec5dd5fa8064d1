// The tools of a live graph that work through the bundle's workers: stepping
// to the next and previous selected point, the anchor of a selection, the
// "SelectionUpdated" and "InterpolatedResultsComplete" events, and scale to
// fit with prediction bounds and with the origin lock on two y axes.
#include "GraphLiveFixture.h"

#include "TestEnvironment.h"

// Adds requests and waits for the tools whose answers arrive later through the engine thread's
// queue. Connect has to run before these helpers, because they use the axis and interface ids it
// sets up.
class GraphLiveToolsTest : public GraphLiveTest
{
protected:
    // Rows 0 .. count - 1 with y = slope * row + offset, bounds 0 .. 10 on both axes.
    void Line(unsigned int count, double slope, double offset)
    {
        // Put waits until each row is aligned, so all rows are in place when the bounds are set.
        // Line(5, 2.0, 1.0), for example, stores 1, 3, 5, 7 and 9 at x 1 to 5.
        for (unsigned int row = 0; row < count; ++row)
            Put(row, slope * row + offset);
        SetBounds(mXAxis, 0, 10);
        SetBounds(mYAxis, 0, 10);
        // The statistics of both inputs are asked for again after the last row and then waited
        // for, so that a range read right after Line covers all the rows.
        Bundle()->RecalculateStats(0);
        Bundle()->RecalculateStats(1);
        WaitForStatistics();
    }
    void SetBounds(const std::string& axis, double minimum, double maximum)
    {
        // Seventeen significant digits carry a double through text unchanged, which is why tests
        // may compare the resulting bounds with EXPECT_EQ.
        Graph("\"Function\":5,\"AxisID\":\"" + axis + "\",\"AxisBoundsMinimum\":"
              + QString::number(minimum, 'g', 17).toStdString() + ",\"AxisBoundsMaximum\":"
              + QString::number(maximum, 'g', 17).toStdString());
    }
    std::string Ids() const { return "\"AxisID\":\"" + mYAxis + "\",\"DataInterfaceID\":\"" + mInterface + "\""; }
    // Asks for the selected point after or before index. The index itself is not a hit: from 1 the
    // next one is 2. When the search finds nothing, the reply repeats the index it was given.
    rapidjson::Document Selected(unsigned int index, bool next)
    {
        return Result(Graph("\"Function\":15," + Ids() + ",\"BeginDataIndex\":" + std::to_string(index)
                            + ",\"RescaleIfOutOfBounds\":false,\"GetSlope\":false,\"SearchForNext\":"
                            + (next ? "true" : "false")));
    }
    // Runs the engine thread's queue while it waits, since the tests occupy that thread and a
    // plain sleep would hold back the very events awaited. It gives up silently after 5 seconds,
    // so the caller has to check the condition afterwards.
    static void WaitFor(const std::function<bool()>& done)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    QString Arguments(const QString& script) const
    {
        // Cuts the event's arguments out of the script. The search text is three characters long,
        // as is the closing part that is chopped off, so Raise('g','E',{a:1}); gives a:1. A script
        // without an object argument gives an empty string.
        const int at = script.indexOf(QStringLiteral("',{"));
        return at < 0 ? QString() : script.mid(at + 3).chopped(3);
    }
};

TEST_F(GraphLiveToolsTest, SteppingBetweenSelectedPointsAndTheSelectionsAnchor)
{
    ASSERT_TRUE(RunOnEngine([this] {
        Connect();
        Line(10, 1.0, 0.0);
        const int before = mSink->Count();
        // The rectangle spans x 1.5 to 4.5. Put stores x as row + 1, so x 2, 3 and 4 lie inside,
        // which are rows 1, 2 and 3. Its y range of -100 to 100 holds all ten values, leaving x to
        // decide.
        ASSERT_NE(Graph("\"Function\":9," + Ids() + ",\"StartPointX\":1.5,\"StartPointY\":-100,\"EndPointX\":4.5,"
                                                    "\"EndPointY\":100")
                          .find("\"result\": {}"),
                  std::string::npos);
        // The rows are found after the request has been answered. The wait ends once stepping from
        // 0 reaches row 1 and at least one event has been raised.
        WaitFor([&] { return Selected(0, true)["DataIndex"].GetUint() == 1u && !Named(before, "SelectionUpdated").isEmpty(); });

        // Rows 1 to 3 are selected.
        const struct
        {
            unsigned int from;
            bool next;
            unsigned int found;
        } steps[] = {{0, true, 1}, {1, true, 2}, {3, true, 3}, {9, false, 3}, {2, false, 1}, {1, false, 1}, {40, false, 3}};
        // From 3 there is no later selected row and from 1 no earlier one, so both return
        // themselves. From 9 and from 40, which is beyond the ten rows, stepping back lands on 3.
        for (const auto& step : steps) {
            const rapidjson::Document point = Selected(step.from, step.next);
            ASSERT_TRUE(point.HasMember("DataIndex")) << step.from;
            EXPECT_EQ(point["DataIndex"].GetUint(), step.found) << step.from << (step.next ? " next" : " previous");
            // On this line y equals the row, so the y value confirms that the reply describes the
            // row it names. The check is left out where the step did not move.
            if (step.found != step.from)
                EXPECT_DOUBLE_EQ(point["PointY"].GetDouble(), double(step.found)) << step.from;
            EXPECT_TRUE(point["PointXStr"].IsString());
        }

        // The selection's event, and its anchor row that the anchor tool then answers.
        // (The selection is first announced as it is added, before its rows are found.)
        QString text;
        // Only an event that reports selected points together with a start point will do. The loop
        // runs to the end, so the latest such event supplies the text.
        const auto found = [&] {
            for (const QString& script : Named(before, "SelectionUpdated"))
                if (Arguments(script).startsWith(QStringLiteral("HasSelectedPoints:true,StartPointX:")))
                    text = Arguments(script);
            return !text.isEmpty();
        };
        WaitFor(found);
        ASSERT_TRUE(found()) << Named(before, "SelectionUpdated").join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(text.endsWith(QStringLiteral(",DataInterfaceID:'%1'").arg(QString::fromStdString(mInterface))))
                << text.toStdString();
        const int at = text.indexOf(QStringLiteral("DataIndex:"));
        ASSERT_GE(at, 0);
        // The label is 10 characters long, so the number starts at at + 10 and ends at the next
        // comma. Unreadable text would become 0, which the lower limit of 1 rejects.
        const unsigned int anchor = text.mid(at + 10).section(QLatin1Char(','), 0, 0).toUInt();
        EXPECT_GE(anchor, 1u);
        EXPECT_LE(anchor, 3u);
        // Which of the three rows becomes the anchor is left open; what matters is that the event
        // and the anchor request name the same one.
        EXPECT_EQ(Result(Graph("\"Function\":11," + Ids()))["DataIndex"].GetUint(), anchor);

        // Without selection nothing is found and the index itself answers.
        Graph("\"Function\":10," + Ids());
        // While rows 1 to 3 are selected this step gives 1. Once the selection is gone it falls
        // back to its own index 0, which marks the end of the wait.
        WaitFor([&] { return Selected(0, true)["DataIndex"].GetUint() == 0u; });
        EXPECT_EQ(Selected(0, true)["DataIndex"].GetUint(), 0u);
        EXPECT_EQ(Selected(5, false)["DataIndex"].GetUint(), 5u);
    }));
}

TEST_F(GraphLiveToolsTest, InterpolationAtAnXIsAnnouncedWithItsTexts)
{
    ASSERT_TRUE(RunOnEngine([this] {
        Connect();
        Line(10, 1.0, 0.0);
        const int before = mSink->Count();
        // The reply is just an empty result. The interpolated value comes later in an event, so
        // the mark is taken before the request.
        EXPECT_NE(Graph("\"Function\":42,\"DataInterfaceID\":\"" + mInterface + "\",\"PointX\":2.5")
                          .find("\"result\": {}"),
                  std::string::npos);
        WaitFor([&] { return !Named(before, "InterpolatedResultsComplete").isEmpty(); });
        const QStringList raised = Named(before, "InterpolatedResultsComplete");
        ASSERT_EQ(raised.size(), 1);
        const QString text = Arguments(raised.first());
        EXPECT_TRUE(text.startsWith(QStringLiteral("DataInterfaceID:'%1',PointXStr:'").arg(QString::fromStdString(mInterface))))
                << text.toStdString();
        // x 2.5 lies halfway between row 1 (x 2, y 1) and row 2 (x 3, y 2), so the value is 1 +
        // 0.5 * (2 - 1) = 1.5.
        EXPECT_TRUE(text.contains(QStringLiteral("',PointX:2.5,InterpolatedParams:[{currentValue: 1.5, stringValue: '")))
                << text.toStdString();
        // The stored x values run from 1 to 10, so 2.5 has neighbours on both sides and both flags
        // are true.
        EXPECT_TRUE(text.endsWith(QStringLiteral("}],HasSmallerIndependentValue:true,HasLargerIndependentValue:true")))
                << text.toStdString();
    }));
}

TEST_F(GraphLiveToolsTest, ScaleToFitTakesInThePredictionBounds)
{
    ASSERT_TRUE(RunOnEngine([this] {
        Connect();
        Line(5, 2.0, 1.0);
        const std::string data = "\"ScaleToFitData\":[{\"AxisID\":\"" + mYAxis + "\",\"DataInterfaceList\":[\""
                                 + mInterface + "\"]}],\"ActiveRunInterfaceID\":\"" + mInterface + "\"";
        Graph("\"Function\":13," + data);
        const GraphViewModel::AxisInfo plain = Model()->GetYAxisInfos().value(Id(mYAxis));
        // The y data runs from 1 to 9. Five percent of that span, 8 * 0.05 = 0.4, is added at each
        // end, giving 0.6 to 9.4.
        EXPECT_NEAR(plain.mMinimum, 1.0 - 0.4, 1e-9);
        EXPECT_NEAR(plain.mMaximum, 9.0 + 0.4, 1e-9);
        // Kept for later, because the next request widens the x axis and the one after it must
        // bring it back to these bounds.
        const double xLow = Model()->GetXAxisInfo().mMinimum;
        const double xHigh = Model()->GetXAxisInfo().mMaximum;

        Graph("\"Function\":13," + data + ",\"PredictionBounds\":{\"AxisID\":\"" + mYAxis
              + "\",\"xMin\":-5,\"xMax\":20,\"yMin\":-10,\"yMax\":20}");
        const GraphViewModel::AxisInfo predicted = Model()->GetYAxisInfos().value(Id(mYAxis));
        // The prediction reaches beyond the data on both sides, so the range is -10 to 20 with a
        // margin of 30 * 0.05 = 1.5, giving -11.5 to 21.5. On x the range -5 to 20 has a margin of
        // 1.25, giving -6.25 to 21.25.
        EXPECT_NEAR(predicted.mMinimum, -10.0 - 1.5, 1e-9);
        EXPECT_NEAR(predicted.mMaximum, 20.0 + 1.5, 1e-9);
        EXPECT_NEAR(Model()->GetXAxisInfo().mMinimum, -5.0 - 25 * 0.05, 1e-9);
        EXPECT_NEAR(Model()->GetXAxisInfo().mMaximum, 20.0 + 25 * 0.05, 1e-9);

        // Bounds inside the data change nothing beyond the data's own fit; a prediction of another axis is left out.
        Graph("\"Function\":13," + data + ",\"PredictionBounds\":{\"AxisID\":\"" + mYAxis
              + "\",\"xMin\":2,\"xMax\":3,\"yMin\":4,\"yMax\":5}");
        EXPECT_NEAR(Model()->GetYAxisInfos().value(Id(mYAxis)).mMinimum, plain.mMinimum, 1e-9);
        EXPECT_NEAR(Model()->GetYAxisInfos().value(Id(mYAxis)).mMaximum, plain.mMaximum, 1e-9);
        EXPECT_NEAR(Model()->GetXAxisInfo().mMinimum, xLow, 1e-9);
        EXPECT_NEAR(Model()->GetXAxisInfo().mMaximum, xHigh, 1e-9);
        Graph("\"Function\":13," + data + ",\"PredictionBounds\":{\"AxisID\":\"{00000000-0000-0000-0000-000000000001}\","
                                          "\"xMin\":-5,\"xMax\":20,\"yMin\":-10,\"yMax\":20}");
        // The y maximum would be 21.5 if the prediction for the other axis were counted; it has to
        // stay at 9.4.
        EXPECT_NEAR(Model()->GetYAxisInfos().value(Id(mYAxis)).mMaximum, plain.mMaximum, 1e-9);
    }));
}

TEST_F(GraphLiveToolsTest, TheOriginLockGivesEveryYAxisTheSameScale)
{
    ASSERT_TRUE(RunOnEngine([this] {
        Connect();
        Line(5, 2.0, 1.0);
        // A second y axis on the same plot area, with its own line of 100 to 104.
        const ZDataToken other = mRepository->AddUserEnteredData(QStringLiteral("Depth"), ZData::DataType::Numeric, true);
        const std::string second = Text(Result(Graph("\"Function\":2,\"UnitType\":" + std::to_string(int(other.GetUnitOfMeasure()))
                                                     + ",\"PlotAreaID\":\"" + mArea + "\",\"MeasurementEUID\":\""
                                                     + Braced(other.GetDataSourceID()) + "\"")),
                                        "AxisID");
        ASSERT_FALSE(second.empty());
        const std::string line = Text(Result(Graph("\"Function\":4,\"RunNumber\":1,\"AxisID\":\"" + second + "\"")),
                                      "DataInterfaceID");
        ASSERT_FALSE(line.empty()) << Graph("\"Function\":4,\"RunNumber\":1,\"AxisID\":\"" + second + "\"");
        ZData::IDataBundle2D* bundle = Model()->GetBundle2D(Id(line));
        ASSERT_NE(bundle, nullptr);
        // Written straight to the second bundle, because Put writes to the bundle of mInterface.
        for (unsigned int row = 0; row < 5; ++row)
            bundle->SetDataAtIndexForInput(1, row, ZDataValue(double(row)), ZDataValue(100.0 + row));
        WaitFor([&] { return bundle->GetAlignedDataSize() >= 5; });
        bundle->RecalculateStats(1);
        // A finished flag might belong to a pass made before the last row, so the wait also asks
        // for the maximum of 104, the value of row 4. The size is tested first because at() needs
        // the entry to exist.
        WaitFor([&] {
            const ZStatisticsInfo info = bundle->GetStatistics(1);
            return info.mComplete && info.mStatistics.size() > ZData::StatisticType::Max
                   && info.mStatistics.at(ZData::StatisticType::Max).GetValue() == 104.0;
        });

        // Locked origin: setting one axis moves the other with it, and the page hears of the other.
        EXPECT_NE(Graph(R"("Function":27,"OriginLocked":true)").find("\"result\""), std::string::npos);
        // Marked after the lock request, so that just the events of the following bounds change
        // are examined.
        int before = mSink->Count();
        SetBounds(mYAxis, -3, 30);
        const GraphViewModel::AxisInfo synced = Model()->GetYAxisInfos().value(Id(second));
        EXPECT_EQ(synced.mMinimum, -3.0);
        EXPECT_EQ(synced.mMaximum, 30.0);
        const QStringList moved = Named(before, "AxisBoundsChanged");
        ASSERT_EQ(moved.size(), 1);
        EXPECT_TRUE(moved.first().contains(Bounds(second, "-3.000000", "30.000000"))) << moved.first().toStdString();

        // Scale to fit under the lock: one range over both lines' data for both axes.
        before = mSink->Count();
        Graph("\"Function\":13,\"ActiveRunInterfaceID\":\"" + mInterface + "\",\"ScaleToFitData\":[{\"AxisID\":\"" + mYAxis
              + "\",\"DataInterfaceList\":[\"" + mInterface + "\"]},{\"AxisID\":\"" + second
              + "\",\"DataInterfaceList\":[\"" + line + "\"]}]");
        const GraphViewModel::AxisInfo first = Model()->GetYAxisInfos().value(Id(mYAxis));
        const GraphViewModel::AxisInfo both = Model()->GetYAxisInfos().value(Id(second));
        // The lowest value, 1, comes from the first line and the highest, 104, from the second.
        // The margin is 103 * 0.05 = 5.15, so both axes must run from -4.15 to 109.15.
        const double pad = (104.0 - 1.0) * 0.05;
        EXPECT_NEAR(first.mMinimum, 1.0 - pad, 1e-9);
        EXPECT_NEAR(first.mMaximum, 104.0 + pad, 1e-9);
        EXPECT_EQ(both.mMinimum, first.mMinimum);
        EXPECT_EQ(both.mMaximum, first.mMaximum);

        // A locked y axis keeps every y axis where it is.
        Graph("\"Function\":18,\"AxisID\":\"" + second + "\",\"AxisLocked\":true");
        // Bounds of 0 to 1 leave out most of the data, which runs from 1 to 9. A fit that went
        // through would therefore raise the maximum, so finding it still at 1.0 shows that the
        // lock on the other axis held this one too.
        SetBounds(mYAxis, 0, 1);
        Graph("\"Function\":13,\"ActiveRunInterfaceID\":\"" + mInterface + "\",\"ScaleToFitData\":[{\"AxisID\":\"" + mYAxis
              + "\",\"DataInterfaceList\":[\"" + mInterface + "\"]}]");
        EXPECT_EQ(Model()->GetYAxisInfos().value(Id(mYAxis)).mMaximum, 1.0);
    }));
}
