// The measurement displays' page events run through the real page's
// EventManager: the digits meter's "StatisticsChanged" with the formatter's
// texts holding a quote and a backslash, and the spectrum display's
// "AxisBoundsChanged". (The map needs the repository for its bundle; its
// "StatisticsComplete" is compared whole in the headless tests.)
#include "EngineWork.h"
#include "FakeBundle.h"
#include "WindowFixture.h"

#include "viewmodels/DigitsMeterViewModel.h"
#include "viewmodels/FFTViewModel.h"
#include "Formatting/ZNumberFormatter.h"
#include "Statistics/ZDataStatsEventArgs.h"

#include <limits>

using EngineTest::RunOnEngine;

class DisplayPageEventTest : public WindowFixture
{
};

TEST_F(DisplayPageEventTest, MeterAndSpectrumEventsAreObjectsOfThePage)
{
    const QString infinity = QStringLiteral("l'infini \"grand\"");
    const QString notANumber = QStringLiteral("n'est pas \\ un nombre");
    const ExperimentUID axis(QStringLiteral("{44444444-2222-4333-8444-555555555599}"));
    ASSERT_TRUE(RunOnEngine([&] {
        const QString positive = ZNumberFormatter::mPositiveInfinity;
        const QString negative = ZNumberFormatter::mNegativeInfinity;
        const QString nan = ZNumberFormatter::mNotANumber;
        ZNumberFormatter::SetNonNumericResultStrings(infinity, negative, notANumber);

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

    const QStringList names = {"StatisticsChanged", "AxisBoundsChanged"};
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return Eval("received.events.length").toInt() == names.size(); }, 10000))
            << "the page ran " << Eval("received.events.length").toInt() << " of " << names.size() << " events";
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ(Eval(QStringLiteral("received.events[%1].eventName").arg(i)).toString(), names.at(i)) << i;
    const auto args = [](int i) { return QStringLiteral("received.events[%1].args").arg(i); };
    EXPECT_EQ(Eval(args(0) + ".Statistics.length").toInt(), 1);
    EXPECT_EQ(Eval(args(0) + ".Statistics[0]").toString(), infinity);
    EXPECT_EQ(Eval(args(1) + ".AxisBoundsChangedInfoList[0].AxisID").toString(), axis.toString(QUuid::WithBraces));
    EXPECT_EQ(Eval(args(1) + ".AxisBoundsChangedInfoList[0].AxisBoundsMinimum").toDouble(), 0.0);
    EXPECT_EQ(Eval(args(1) + ".AxisBoundsChangedInfoList[0].AxisBoundsMaximum").toDouble(), 12.5);
}
