// The measurement displays' page events run through the real page's
// EventManager: the map's "StatisticsComplete" with numbers that are not
// finite and formatted texts holding a quote and a backslash, the digits
// meter's "StatisticsChanged" with the same texts, and the spectrum display's
// "AxisBoundsChanged".
#include "EngineWork.h"
#include "FakeBundle.h"
#include "WindowFixture.h"

#include "ViewModels/DigitsMeterViewModel.h"
#include "ViewModels/FFTViewModel.h"
#include "ViewModels/GISMapViewModel.h"
#include "Bundles/IDataBundlenD.h"
#include "Formatting/ZNumberFormatter.h"
#include "Statistics/ZDataStatsEventArgs.h"

#include <limits>

using EngineTest::RunOnEngine;

class DisplayPageEventTest : public WindowFixture
{
};

TEST_F(DisplayPageEventTest, MapMeterAndSpectrumEventsAreObjectsOfThePage)
{
    const QString infinity = QStringLiteral("l'infini \"grand\"");
    const QString notANumber = QStringLiteral("n'est pas \\ un nombre");
    const ExperimentUID axis(QStringLiteral("{44444444-2222-4333-8444-555555555599}"));
    bool mapReady = false;
    ASSERT_TRUE(RunOnEngine([&] {
        const QString positive = ZNumberFormatter::mPositiveInfinity;
        const QString negative = ZNumberFormatter::mNegativeInfinity;
        const QString nan = ZNumberFormatter::mNotANumber;
        ZNumberFormatter::SetNonNumericResultStrings(infinity, negative, notANumber);

        GISMapViewModel map{ExperimentUID(QUuid::createUuid())};
        mapReady = map.GetDataBundle() != nullptr;
        if (mapReady) {
            // The attached measurement's minimum and maximum: infinite and missing.
            ZStatisticsInfo info;
            info.mComplete = true;
            info.mInputValue = 2;
            info.mStatistics = {ZPhysicalQuantity(std::numeric_limits<double>::infinity(), ZData::UnitType::Enum(0)),
                                ZPhysicalQuantity()};
            ZData::ZDataStatsEventArgs statistics(info);
            map.OnDataStatsChanged(*map.GetDataBundle(), statistics);
        }

        DigitsMeterViewModel digits{ExperimentUID(QUuid::createUuid()), ViewModelType::DigitsMeter5};
        FakeBundle meterBundle;
        ZStatisticsInfo meterInfo;
        meterInfo.mComplete = true;
        meterInfo.mStatistics = {ZPhysicalQuantity(std::numeric_limits<double>::infinity(), ZData::UnitType::Enum(0))};
        ZData::ZDataStatsEventArgs meterStatistics(meterInfo);
        digits.OnStatisticsChanged(meterBundle, meterStatistics);

        FFTViewModel spectrum{ExperimentUID(QUuid::createUuid())};
        GraphViewModel::AxisBoundsChanges changes;
        changes.insert(axis, {axis, 0.0, 12.5});
        spectrum.RaiseAxisBoundsChangedEvent(changes);

        ZNumberFormatter::SetNonNumericResultStrings(positive, negative, nan);
    }));
    ASSERT_TRUE(mapReady) << "the map has no bundle";

    const QStringList names = {"StatisticsComplete", "StatisticsChanged", "AxisBoundsChanged"};
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return Eval("received.events.length").toInt() == names.size(); }, 10000))
            << "the page ran " << Eval("received.events.length").toInt() << " of " << names.size() << " events";
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ(Eval(QStringLiteral("received.events[%1].eventName").arg(i)).toString(), names.at(i)) << i;
    const auto args = [](int i) { return QStringLiteral("received.events[%1].args").arg(i); };
    EXPECT_EQ(Eval(args(0) + ".RunNumber").toInt(), 0);
    EXPECT_TRUE(Eval(args(0) + ".MinValue === Infinity").toBool());
    EXPECT_TRUE(Eval(QStringLiteral("Number.isNaN(%1.MaxValue)").arg(args(0))).toBool());
    EXPECT_EQ(Eval(args(0) + ".MinValueFormatted").toString(), infinity);
    EXPECT_EQ(Eval(args(0) + ".MaxValueFormatted").toString(), notANumber);
    EXPECT_EQ(Eval(args(1) + ".Statistics.length").toInt(), 1);
    EXPECT_EQ(Eval(args(1) + ".Statistics[0]").toString(), infinity);
    EXPECT_EQ(Eval(args(2) + ".AxisBoundsChangedInfoList[0].AxisID").toString(), axis.toString(QUuid::WithBraces));
    EXPECT_EQ(Eval(args(2) + ".AxisBoundsChangedInfoList[0].AxisBoundsMinimum").toDouble(), 0.0);
    EXPECT_EQ(Eval(args(2) + ".AxisBoundsChangedInfoList[0].AxisBoundsMaximum").toDouble(), 12.5);
}
