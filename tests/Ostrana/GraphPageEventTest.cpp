// One script of each family of the graph's page events run through the real
// page's EventManager, raised on the data-engine thread from bundles that
// stand in for the repository's: cell texts with a quote and a backslash
// arrive unchanged, a slope over equal x as the script's Infinity; and the
// bar graph's "XAxisLabelsUpdated" with its empty object; and the digits
// meter's "StatisticsChanged" with an infinite and a missing statistic.
#include "EngineWork.h"
#include "FakeBundle.h"
#include "FakeBundle2D.h"
#include "WindowFixture.h"

#include "viewmodels/BarGraphViewModel.h"
#include "viewmodels/DigitsMeterViewModel.h"
#include "viewmodels/GraphViewModel.h"

#include "Bundles/ZBundleEventArgs.h"
#include "Bundles/ZFindNearestPointEventArgs.h"
#include "Bundles/ZInterpolationTypes.h"
#include "ExperimentControl/IExperimentControl.h"
#include "ExperimentControl/ZExperimentControlEventArgs.h"
#include "Selections/ZSelectionEventArgs.h"
#include "Statistics/ZDataStatsEventArgs.h"

#include <cmath>
#include <limits>

using EngineTest::RunOnEngine;

namespace {

const char* const kGraphID = "{11111111-2222-4333-8444-555555555599}";
const ExperimentUID kLineID(QStringLiteral("{22222222-2222-4333-8444-555555555599}"));
const QString kCell = QStringLiteral("it's \"x\" \\ y");

// Two points at the same x whose texts hold a quote and a backslash.
class QuotedLine : public FakeBundle2D
{
public:
    QuotedLine()
    {
        bundleID = kLineID;
        SetPoints({2.0, 2.0}, {1.0, 5.0});
    }
    ZData::DataError::Enum GetDataPoint(unsigned int row, ZStringValue& x, ZStringValue& y) const override
    {
        x = ZStringValue(kCell);
        y = ZStringValue(kCell + QString::number(row));
        return ZData::DataError::NoError;
    }
    using FakeBundle2D::GetDataPoint;
};

class FinishedSine : public FakeCurveFitOwner
{
public:
    QVector<ZData::CurveFit::Params> GetParams() const override
    {
        QVector<ZData::CurveFit::Params> params(4);
        params[1].value = 1.5;
        return params;
    }
    ZData::CurveFit::Error GetLastError() const override { return ZData::CurveFit::SolutionConverged; }
    unsigned int GetFunctionParameterCount() const override { return 4; }
    ZData::CurveFit::Func GetFunctionType() const override { return ZData::CurveFit::Sine; }
    ExperimentUID GetInputBundleID() const override { return kLineID; }
};

// A graph showing the line, its statistics named with the quoted cell text.
class PageGraph : public GraphViewModel
{
public:
    PageGraph() : GraphViewModel(ExperimentUID(QLatin1String(kGraphID))) {}
    ~PageGraph() override
    {
        mBundles.clear();
        mCurveFitBundles.clear();
    }
    void Show(ZData::IDataBundle* line, ZData::IDataBundle* fit)
    {
        mBundles.insert(kLineID, line);
        mCurveFitBundles.insert(kLineID, fit);
        mSelectedStatistics.insert(kLineID, 1u << ZData::StatisticType::Count);
        GraphSelection*& selection = mSelections[kLineID];
        selection = new GraphSelection;
        selection->mYSelection = ZSelection(ExperimentUID(QUuid::createUuid()), ZDataToken());
    }
    const ZSelection& Selection() const { return mSelections.value(kLineID)->mYSelection; }
    QString FormatStatisticString(int, const ZPhysicalQuantity&) override { return kCell; }
};

} // namespace

class GraphPageEventTest : public WindowFixture
{
};

TEST_F(GraphPageEventTest, EveryFamilyOfGraphEventsIsAnObjectOfThePage)
{
    const ExperimentUID axis(QStringLiteral("{33333333-2222-4333-8444-555555555599}"));
    ASSERT_TRUE(RunOnEngine([&] {
        QuotedLine line;
        FinishedSine fit;
        PageGraph graph;
        graph.Show(&line, &fit);

        GraphViewModel::AxisBoundsChanges changes;
        changes.insert(axis, {axis, -1.5, 12.6});
        graph.RaiseAxisBoundsChangedEvent(changes);
        graph.RaiseBundleDataChangedEvent(line, true, false, 9);
        GraphViewModel::AxisStateInfo deleted;
        deleted.mAxisID = axis;
        deleted.mDataInterfaceIDs = {kLineID};
        graph.RaiseBundlesDeletedEvent(deleted);
        if (ExperimentControls::IExperimentControl* control = ExperimentControls::ExperimentControl()) {
            ExperimentControls::ZExperimentControlEventArgs recording(0, 0, ExperimentControls::State::Waiting,
                                                                     ExperimentControls::State::Recording);
            graph.OnRecordingStateChanged(*control, recording);
        }
        ZStatisticsInfo info;
        info.mComplete = true;
        info.mInputValue = 1;
        ZData::ZDataStatsEventArgs statistics(info);
        graph.OnDataStatsChanged(line, statistics);
        ZData::ZBundleDataChangedEventArgs fitted(0, 0, 0, ZData::DataValueChangeAction::Enum(0),
                                                  ZData::BundleDataChangeAction::Enum(10),
                                                  ZData::DataValueChangeAction::Enum(0));
        graph.OnCurveFitBundleDataChangedEvent(fit, fitted);
        ZSelectionResult result;
        result.mSelectedCount = 2;
        result.mAnchorIndex = 1;
        result.mEndY = ZDataValue(std::numeric_limits<double>::infinity());
        ZData::ZSelectionUpdatedEventArgs selected(graph.Selection(), graph.Selection(), result);
        graph.OnSelectionUpdated(line, selected);
        ZData::ZFindNearestPointEventArgs nearest(0, 2.0, 1.0, true, false, 0, 0, 0, 0, false, true);
        graph.OnNearestPointFound(line, nearest);
        ZData::ZInterpolatedValuesResultArgs interpolated(0, 1, ZDataValue(2.0), true);
        interpolated.mValues = {ZDataValue(-std::numeric_limits<double>::infinity())};
        graph.OnInterpolatedResultsReady(line, interpolated);

        BarGraphViewModel bars{ExperimentUID(QUuid::createUuid())};
        ZData::ZBundleDataChangedEventArgs labels(0, 0, 0, ZData::DataValueChangeAction::Enum(0),
                                                  ZData::BundleDataChangeAction::Enum(0),
                                                  ZData::DataValueChangeAction::Enum(0));
        bars.OnXAxisStringBundleDataChanged(line, labels);

        DigitsMeterViewModel digits{ExperimentUID(QUuid::createUuid()), ViewModelType::DigitsMeter5};
        FakeBundle meterBundle;
        ZStatisticsInfo meterInfo;
        meterInfo.mComplete = true;
        meterInfo.mStatistics = {ZPhysicalQuantity(std::numeric_limits<double>::infinity(), ZData::UnitType::Enum(0)),
                                 ZPhysicalQuantity()};
        ZData::ZDataStatsEventArgs meterStatistics(meterInfo);
        digits.OnStatisticsChanged(meterBundle, meterStatistics);
    }));

    const QStringList names = {"AxisBoundsChanged",        "DataInterfaceDataChanged", "DataInterfacesDeleted",
                               "RecordingStateChanged",    "StatisticsComplete",       "CurveFitComplete",
                               "SelectionUpdated",         "NearestPointFound",        "InterpolatedResultsComplete",
                               "XAxisLabelsUpdated",       "StatisticsChanged"};
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return Eval("received.events.length").toInt() == names.size(); }, 10000))
            << "the page ran " << Eval("received.events.length").toInt() << " of " << names.size() << " events";
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ(Eval(QStringLiteral("received.events[%1].eventName").arg(i)).toString(), names.at(i)) << i;
    const auto args = [](int i) { return QStringLiteral("received.events[%1].args").arg(i); };
    const QString line = kLineID.toString(QUuid::WithBraces);

    EXPECT_EQ(Eval(args(0) + ".AxisBoundsChangedInfoList[0].AxisBoundsMaximum").toDouble(), 12.6);
    EXPECT_EQ(Eval(args(1) + ".DataInterfaceID").toString(), line);
    EXPECT_EQ(Eval(args(1) + ".ModifiedData").toInt(), 1);
    EXPECT_EQ(Eval(args(1) + ".Count").toInt(), 9);
    EXPECT_EQ(Eval(args(2) + ".DataInterfaces[0]").toString(), line);
    EXPECT_EQ(Eval(args(3) + ".RecordingState").toInt(), 2);
    EXPECT_EQ(Eval(args(3) + ".PreviousRecordingState").toInt(), 1);
    EXPECT_EQ(Eval(args(4) + ".StatisticsList").toString(), kCell);
    EXPECT_EQ(Eval(args(4) + ".DataInterfaceID").toString(), line);
    EXPECT_EQ(Eval(args(5) + ".CurveFitParams[0].currentValue").toDouble(), 1.5);
    EXPECT_TRUE(Eval(args(5) + ".CurveFitParams[1].currentValue === Infinity").toBool()) << "6.28 / 0";
    EXPECT_TRUE(Eval(args(5) + ".CurveFitSuccess").toBool());
    EXPECT_TRUE(Eval(args(6) + ".EndPointY === Infinity").toBool());
    EXPECT_EQ(Eval(args(6) + ".DataIndex").toInt(), 1);
    EXPECT_EQ(Eval(args(7) + ".PointXStr").toString(), kCell);
    EXPECT_EQ(Eval(args(7) + ".PointYStr").toString(), kCell + QStringLiteral("0"));
    EXPECT_TRUE(Eval(QStringLiteral("Math.abs(%1.SlopeValue) === Infinity").arg(args(7))).toBool())
            << "a slope over equal x";
    EXPECT_TRUE(Eval(args(7) + ".HasLargerIndependentValue").toBool());
    EXPECT_TRUE(Eval(args(8) + ".InterpolatedParams[0].currentValue === -Infinity").toBool());
    EXPECT_EQ(Eval(args(8) + ".PointX").toDouble(), 2.0);
    EXPECT_EQ(Eval(QStringLiteral("Object.keys(%1).length").arg(args(9))).toInt(), 0);
    EXPECT_EQ(Eval(args(10) + ".Statistics.length").toInt(), 2);
    EXPECT_EQ(Eval(QStringLiteral("typeof %1.Statistics[0]").arg(args(10))).toString(), QStringLiteral("string"));
    EXPECT_FALSE(Eval(args(10) + ".Statistics[0]").toString().isEmpty());
    EXPECT_EQ(Eval(args(10) + ".Statistics[1]").toString(), QString());
}
