/*
 * Runs ZDataStats over fake readers and checks its results, its announcements and its saved form.
 * A request starts a worker that reads the values on its own thread; its results are received on
 * the test thread, where the input's StatsCalculationComplete event reaches Announcements and
 * ReportStatistics gives the current list. Tests therefore wait with WaitUntil between a request
 * and its checks. The fixture shares one ZDataStats and one listener per test, and completions are
 * counted from the start of the test. The inline calculation and the XML round trip need no worker
 * and are checked directly.
 */
#include "StatsFixture.h"

#include "Enumerations/ZDataNotifications.h"
#include "Events/ZDelegate.h"
#include "Statistics/ZDataStats.h"
#include "Statistics/ZDataStatsEventArgs.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDomDocument>
#include <QDomElement>

#include <limits>

namespace {

// A list without any usable value shows this as its minimum and the negative of it as its maximum,
// both flagged invalid.
constexpr double kMax = std::numeric_limits<double>::max();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The input's announcements, as the bundle input would receive them.
struct Announcements : ZEventHandlerHost
{
    // Info and thread are stored together, so the same position in both vectors describes one
    // announcement.
    void OnStats(ZData::IDataRead&, ZData::ZDataStatsEventArgs& args)
    {
        infos.push_back(args.mInfo);
        threads.push_back(QThread::currentThread());
    }
    void Listen(ZData::IDataRead& reader)
    {
        reader.StatsCalculationComplete.Subscribe(
            ZTwoArgDelegate<Announcements, Announcements, ZData::IDataRead&, ZData::ZDataStatsEventArgs&>(
                this, &Announcements::OnStats));
    }
    // Counts complete announcements only; progress reports are in the list but add nothing.
    int Completions() const
    {
        int n = 0;
        for (const auto& i : infos)
            n += i.mComplete ? 1 : 0;
        return n;
    }
    std::vector<ZStatisticsInfo> infos;
    std::vector<QThread*> threads;
};

class ZDataStatsTest : public StatsTest
{
protected:
    // Listens before the input is set, so the first announcement is already caught. No paired
    // input is given.
    void Wire(FakeCollectingDataRead& reader)
    {
        mAnnouncements.Listen(reader);
        mStats.SetInputs(&reader, 0, nullptr);
    }
    // The number is a total since the test began, not a number of further completions: after
    // waiting for 1, waiting for 2 asks for one more.
    bool WaitForCompletions(int n)
    {
        return OstranaTest::WaitUntil([&] { return mAnnouncements.Completions() >= n; });
    }

    // The fixture owns the reader. Each sits behind its own pointer, so a returned reference stays
    // valid when the vector grows.
    FakeCollectingDataRead& MakeReader(const QVector<ZDataValue>& values)
    {
        mReaders.push_back(std::make_unique<FakeCollectingDataRead>(values));
        return *mReaders.back();
    }

    // Declared first so they outlive the statistics: its worker may still read them while it winds down.
    std::vector<std::unique_ptr<FakeCollectingDataRead>> mReaders;
    Announcements mAnnouncements;
    // Last member, so destroyed first, before the listener and the readers.
    ZDataStats mStats;
};

TEST_F(ZDataStatsTest, NewStatisticsAreFreshAndIncomplete)
{
    ZStatisticsInfo info;
    mStats.ReportStatistics(info);
    ASSERT_EQ(info.mStatistics.size(), 9);
    // Numbers and valid flags are separate: the extremes hold their starting numbers although none
    // of the nine entries is valid.
    EXPECT_EQ(info.mStatistics[Stat::Min].GetNumber(), kMax);
    EXPECT_EQ(info.mStatistics[Stat::Max].GetNumber(), -kMax);
    for (const auto& q : info.mStatistics)
        EXPECT_FALSE(q.IsValid());
    EXPECT_FALSE(info.mComplete);
    EXPECT_EQ(info.mProgress, 0);
    EXPECT_EQ(mStats.GetWorker(), nullptr);
}

TEST_F(ZDataStatsTest, StatisticsAreComputedOffThisThreadAndAnnouncedOnIt)
{
    FakeCollectingDataRead& reader = MakeReader(Values({1, 2, 3, 4}));
    Wire(reader);
    mStats.CalculateStatistics(1, QStringLiteral("Position"));
    ASSERT_TRUE(WaitForCompletions(1));
    const ZStatisticsInfo& info = mAnnouncements.infos.back();
    EXPECT_TRUE(info.mComplete);
    EXPECT_EQ(info.mProgress, 100);
    EXPECT_FALSE(info.mSelectionsInUse);
    // The mean of 1, 2, 3, 4 is 2.5 and the squared deviations add up to 2.25 + 0.25 + 0.25 + 2.25
    // = 5. Dividing by n - 1 = 3 shows that this is the sample standard deviation.
    EXPECT_NEAR(info.mStatistics[Stat::StdDev].GetNumber(), std::sqrt(5.0 / 3.0), 1e-12);
    EXPECT_EQ(mAnnouncements.threads.back(), QThread::currentThread());
    // An empty set would also not contain this thread, so the next check needs proof that someone
    // read the values.
    EXPECT_FALSE(reader.Readers().isEmpty());
    EXPECT_FALSE(reader.Readers().contains(QThread::currentThread()));
    ZStatisticsInfo reported;
    mStats.ReportStatistics(reported);
    EXPECT_EQ(reported.mStatistics[Stat::Count].GetNumber(), 4);
    EXPECT_TRUE(reported.mComplete);
}

TEST_F(ZDataStatsTest, WhileCollectingReportsShowTheLastCompleteList)
{
    FakeCollectingDataRead& reader = MakeReader(Values({1, 2, 3, 4}));
    // Set before the first request, so both passes run on an input that is still collecting.
    reader.mCollecting = true;
    Wire(reader);
    mStats.CalculateStatistics(1, QString());
    ASSERT_TRUE(WaitForCompletions(1));

    // Many values give the second pass time to report progress; 4 + 30000 values make the 30004
    // expected at the end.
    reader.Append(FakeDataRead::Ramp(30000, 10));
    mStats.CalculateStatistics(1, QString());
    // Each call also checks that the report is complete and at 100 percent, so a half-finished
    // list cannot pass with the right count.
    auto countReported = [&] {
        ZStatisticsInfo info;
        mStats.ReportStatistics(info);
        EXPECT_TRUE(info.mComplete);
        EXPECT_EQ(info.mProgress, 100);
        return info.mStatistics[Stat::Count].GetNumber();
    };
    // Nothing of the new pass has arrived: the previous result stands.
    EXPECT_EQ(countReported(), 4);
    // Progress of the new pass arrives, still the previous result is shown.
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return mStats.GetPercentComplete() > 0 || mStats.IsComplete(); }));
    // The pass may already be over when the wait returns. The old count of 4 can be demanded only
    // while it is still running.
    if (!mStats.IsComplete()) {
        EXPECT_EQ(countReported(), 4);
    }
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return mStats.IsComplete(); }));
    EXPECT_EQ(countReported(), 30004);
    reader.mCollecting = false;
}

TEST_F(ZDataStatsTest, DeletingEveryValueAnnouncesAFreshListAtOnce)
{
    FakeCollectingDataRead& reader = MakeReader(Values({1, 2}));
    Wire(reader);
    mStats.CalculateStatistics(1, QString());
    ASSERT_TRUE(WaitForCompletions(1));
    // The worker's thread starts before the request reaches it, so the request
    // may run a second pass: stopping waits for a running pass to notice, and
    // what it posted before is handed over here, not after the deletion.
    mStats.StopCalculatingStatistics();
    QCoreApplication::processEvents();
    // Taken after the queue has been emptied, so a later increase can come only from the deletion.
    const size_t before = mAnnouncements.infos.size();
    // The values go before the event is raised, so the handler already finds an empty reader.
    reader.mValues.clear();
    ZData::ZDataChangedEventArgs deleted(0, 1, ZData::DataValueChangeAction::Deleted);
    reader.DataValuesChanged.Raise(reader, deleted);
    // Raised at once with a fresh complete list, though no minimum and maximum are valid.
    ASSERT_EQ(mAnnouncements.infos.size(), before + 1);
    const ZStatisticsInfo& info = mAnnouncements.infos.back();
    EXPECT_TRUE(info.mComplete);
    EXPECT_EQ(info.mProgress, 100);
    EXPECT_FALSE(info.mStatistics[Stat::Count].IsValid());
    EXPECT_EQ(info.mStatistics[Stat::Min].GetNumber(), kMax);
    // The recalculation that follows finds no minimum and maximum: nothing more is announced.
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return mStats.IsComplete(); }));
    EXPECT_EQ(mAnnouncements.infos.size(), before + 1);
}

// One finished calculation arms the statistics for a single append. The first append event uses
// this up and extends the count from 1 to 2; the second comes with nothing in between to arm them
// again, so it must bring no third completion.
TEST_F(ZDataStatsTest, AppendsAreIgnoredUntilArmedAgain)
{
    FakeCollectingDataRead& reader = MakeReader(Values({1}));
    Wire(reader);
    mStats.CalculateStatistics(1, QString());
    ASSERT_TRUE(WaitForCompletions(1));
    reader.Append(Values({5}));
    ZData::ZDataChangedEventArgs appended(1, 1, ZData::DataValueChangeAction::Appended);
    reader.DataValuesChanged.Raise(reader, appended); // armed: extends
    ASSERT_TRUE(WaitForCompletions(2));
    EXPECT_EQ(mAnnouncements.infos.back().mStatistics[Stat::Count].GetNumber(), 2);
    reader.Append(Values({9}));
    ZData::ZDataChangedEventArgs again(2, 2, ZData::DataValueChangeAction::Appended);
    reader.DataValuesChanged.Raise(reader, again); // no longer armed
    // Absence can only be shown by a wait that runs out, so this one is given a short limit.
    EXPECT_FALSE(OstranaTest::WaitUntil([&] { return mAnnouncements.Completions() >= 3; }, 150));
}

// A pass's result that is still on its way when a new full request starts
// the statistics over answers the old request: it is not taken as the new
// complete answer.
TEST_F(ZDataStatsTest, AResultOfAPassStartedOverIsNotTheNewAnswer)
{
    FakeCollectingDataRead& reader = MakeReader(Values({1, 2, 3, 4}));
    Wire(reader);
    mStats.CalculateStatistics(1, QString());
    // The first pass has counted every value: its result is posted, or is
    // about to be before the pass ends, and none is received on this thread.
    QDeadlineTimer deadline(5000);
    // Asks the worker directly and sleeps instead of using WaitUntil, which would let this thread
    // receive the posted result and spoil the situation under test.
    while (!mStats.GetWorker()->GetStatistics()[Stat::ScannedCount].GetValidFlag() && !deadline.hasExpired())
        QThread::usleep(200);
    // Tells a finished count from a loop that ended because the deadline passed.
    ASSERT_TRUE(mStats.GetWorker()->GetStatistics()[Stat::ScannedCount].GetValidFlag());
    reader.Append(Values({5, 6, 7, 8, 9}));
    // Returns once a pass still running has noticed the request.
    mStats.CalculateStatistics(1, QString());
    // The old result may be waiting for this thread at this point, but the new request must
    // already have cleared the complete state.
    EXPECT_FALSE(mStats.IsComplete());
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return mStats.IsComplete(); }));
    ZStatisticsInfo info;
    mStats.ReportStatistics(info);
    // The values are now 1 to 9: nine of them with the sum 45, so the mean is 5. The old pass
    // would have given 4 and 2.5.
    EXPECT_EQ(info.mStatistics[Stat::Count].GetNumber(), 9);
    EXPECT_EQ(info.mStatistics[Stat::Mean].GetNumber(), 5);
    // The outdated result must not have been announced either, not even as progress.
    for (const ZStatisticsInfo& announced : mAnnouncements.infos)
        EXPECT_EQ(announced.mStatistics[Stat::Count].GetNumber(), 9);
}

TEST_F(ZDataStatsTest, InlineMinimumAndMaximumUseOnlyUsableValues)
{
    // The two numbers lie far outside the others on purpose. With the usable value 2 beside them
    // the result must be 2 and 2; if they took part, the maximum would be 5000 or the minimum
    // -7000.
    ZDataValue unusable(5000);
    unusable.SetState(0x10000000u | ZDataValue::KindReal);
    ZDataValue imaginary(-7000);
    imaginary.SetState(ZDataValue::KindImaginary);
    // An expected minimum or maximum is given even where the result is invalid, since the number
    // must then still be the starting one. An empty value ahead of 3 and 4 must leave the minimum
    // at 3; read as zero it would give 0.
    struct Case
    {
        const char* name;
        QVector<ZDataValue> values;
        bool valid;
        double min, max;
    } cases[] = {
        {"all NaN", Values({kNaN, kNaN}), false, kMax, -kMax},
        {"no values", {}, false, kMax, -kMax},
        {"empty values are no zeros", QVector<ZDataValue>{ZDataValue(), ZDataValue(3), ZDataValue(4)}, true, 3, 4},
        {"flagged and imaginary values take no part", QVector<ZDataValue>{unusable, imaginary, ZDataValue(2)}, true,
         2, 2},
        {"NaN among numbers", Values({kNaN, -1, 6}), true, -1, 6},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCollectingDataRead reader(c.values);
        ZDataStats stats;
        stats.SetInputs(&reader, 0, nullptr);
        QList<ZPhysicalQuantity> out;
        // Fills the list before it returns, so neither a worker nor a wait is involved.
        stats.CalculateStatsInline(out);
        EXPECT_EQ(out[Stat::Min].GetValidFlag(), c.valid);
        EXPECT_EQ(out[Stat::Max].GetValidFlag(), c.valid);
        EXPECT_EQ(out[Stat::Min].GetNumber(), c.min);
        EXPECT_EQ(out[Stat::Max].GetNumber(), c.max);
    }
}

TEST_F(ZDataStatsTest, SaveAndOpenKeepEntriesZeroToSixUnderTheirNames)
{
    QList<ZPhysicalQuantity> list = ZStatisticsInfo().mStatistics;
    // Sets the valid flag explicitly for each entry, so valid and invalid ones are mixed and the
    // flags can be followed through the file format.
    auto set = [&](int i, double v, bool valid) {
        ZPhysicalQuantity q(v, ZData::UnitType::Unitless);
        q.SetValidFlag(valid);
        list[i] = q;
    };
    set(Stat::Min, -1.5, true);
    set(Stat::Max, 8.25, true);
    set(Stat::Mean, 2, true);
    set(Stat::StdDev, 0.5, false);
    set(Stat::Count, 12, true);
    set(Stat::Mode, 3, true);
    set(Stat::Area, 0, false);
    set(Stat::Spare, 77, true);
    set(Stat::ScannedCount, 12, true);
    ZDataStats source;
    for (int i = 0; i < list.size(); ++i)
        source.SetStatistic(ZData::StatisticType::Enum(i), list[i]);
    ZPhysicalQuantity sd = list[Stat::StdDev];
    QDomDocument doc;
    QDomElement element = doc.createElement(QStringLiteral("Statistics"));
    source.Save(element);
    EXPECT_EQ(element.attribute("StatMinValid"), "TRUE");
    EXPECT_EQ(element.attribute("StatMin"), "-1.5");
    EXPECT_EQ(element.attribute("StatMax"), "8.25");
    EXPECT_EQ(element.attribute("StatCount"), "12");
    EXPECT_EQ(element.attribute("StatMode"), "3");
    EXPECT_TRUE(element.hasAttribute("StatStdDevValid"));
    EXPECT_TRUE(element.hasAttribute("StatAreaValid"));
    // Seven entries with a value and a valid attribute each make 14.
    EXPECT_EQ(element.attributes().count(), 14); // entries 7 and 8 are not saved

    // The element is edited to cover three forms of the flag: the word FALSE, the number 1 and a
    // missing attribute. StdDev was saved as invalid and Mean as valid, so the results below can
    // come only from these edits.
    element.setAttribute("StatAreaValid", "FALSE");
    element.setAttribute("StatStdDevValid", "1");
    element.removeAttribute("StatMeanValid");
    ZDataStats opened;
    opened.Open(element);
    ZStatisticsInfo info;
    opened.ReportStatistics(info);
    // Opened statistics count as a finished result although nothing was calculated.
    EXPECT_TRUE(info.mComplete);
    EXPECT_EQ(info.mProgress, 100);
    const auto& s = info.mStatistics;
    EXPECT_EQ(s[Stat::Min].GetNumber(), -1.5);
    EXPECT_TRUE(s[Stat::Min].IsValid());
    EXPECT_EQ(s[Stat::Max].GetNumber(), 8.25);
    EXPECT_EQ(s[Stat::Count].GetNumber(), 12);
    EXPECT_EQ(s[Stat::Mode].GetNumber(), 3);
    EXPECT_TRUE(s[Stat::Mode].IsValid());
    EXPECT_TRUE(s[Stat::StdDev].IsValid()); // "1" reads as true
    EXPECT_EQ(s[Stat::StdDev].GetNumber(), sd.GetNumber());
    EXPECT_FALSE(s[Stat::Mean].IsValid()); // absent reads as false
    EXPECT_FALSE(s[Stat::Area].IsValid());
    // The source held 77 and 12 in the two unsaved entries; after opening they are back at zero
    // and invalid.
    EXPECT_EQ(s[Stat::Spare].GetNumber(), 0);
    EXPECT_FALSE(s[Stat::Spare].IsValid());
    EXPECT_EQ(s[Stat::ScannedCount].GetNumber(), 0);
    EXPECT_FALSE(s[Stat::ScannedCount].IsValid());
}

TEST_F(ZDataStatsTest, ImaginaryEntrySavesAsNaNAndBadTextOpensAsZero)
{
    ZDataStats stats;
    ZPhysicalQuantity q(4.0, ZData::UnitType::Unitless);
    // The entry still holds 4.0, but its kind makes Save write a NaN instead of that number.
    q.SetState(ZDataValue::KindImaginary);
    stats.SetStatistic(ZData::StatisticType::Mean, q);
    QDomDocument doc;
    QDomElement element = doc.createElement(QStringLiteral("Statistics"));
    stats.Save(element);
    EXPECT_TRUE(std::isnan(element.attribute("StatMean").toDouble()) || element.attribute("StatMean") == "nan");
    element.setAttribute("StatMax", "not a number");
    ZDataStats opened;
    opened.Open(element);
    // Unreadable text does not stop Open; the entry just gets the number 0.
    EXPECT_EQ(opened.GetStatisticsList()[Stat::Max].GetNumber(), 0);
}

TEST_F(ZDataStatsTest, DisabledStatisticsCreateNoWorker)
{
    FakeCollectingDataRead& reader = MakeReader(Values({1, 2}));
    Wire(reader);
    mStats.DoNotCalculateStats(true);
    mStats.CalculateStatistics(1, QString());
    EXPECT_EQ(mStats.GetWorker(), nullptr);
    mStats.DoNotCalculateStats(false);
    mStats.CalculateStatistics(1, QString());
    EXPECT_NE(mStats.GetWorker(), nullptr);
    // The worker must also deliver, not merely exist, once calculation is enabled again.
    ASSERT_TRUE(WaitForCompletions(1));
}

} // namespace
