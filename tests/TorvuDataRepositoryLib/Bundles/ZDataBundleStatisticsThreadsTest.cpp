#include "Bundles/BundleFixture.h"

#include "Statistics/ZDataStatsEventArgs.h"
#include "TestEnvironment.h"
#include "Threads/ZMutex.h"
#include "Threads/ZThreadMessenger.h"

#include <QElapsedTimer>

#include <atomic>
#include <memory>
#include <vector>

using Stat = ZData::StatisticType;

namespace {

// A bundle that notes where each statistics report reached it, and whether
// another report of any bundle was being handled at that moment.
class ReportingBundle : public FakeDataBundle
{
public:
    void RaiseStatisticsChanged(ZData::ZDataStatsEventArgs& args) override
    {
        if (++sInside > 1)
            ++sOverlaps;
        if (QThread::currentThread() != sOwner) {
            ++sElsewhere;
            // Holds the report a while, so that another one at the same time is seen.
            QThread::usleep(2000);
        }
        {
            ZMutexLocker lock(&sLastMutex);
            mLast = args.mInfo;
        }
        --sInside;
    }
    ZStatisticsInfo Last() const
    {
        ZMutexLocker lock(&sLastMutex);
        return mLast;
    }

    static inline std::atomic<int> sInside{0};
    static inline std::atomic<int> sOverlaps{0};
    static inline std::atomic<int> sElsewhere{0};
    static inline QThread* sOwner = nullptr;

private:
    // Reports may reach it on a worker when the owner has no queue.
    static inline ZMutex sLastMutex;
    ZStatisticsInfo mLast;
};

// Many bundles, each with its own statistics worker, owned by the test thread
// as the data-engine thread owns them.
class BundleStatisticsThreadsTest : public BundleTest
{
protected:
    static constexpr int kBundles = 16;
    static constexpr int kRounds = 50;
    static constexpr unsigned int kPerRound = 40;

    void SetUp() override
    {
        BundleTest::SetUp();
        ReportingBundle::sOwner = QThread::currentThread();
        ReportingBundle::sInside = 0;
        ReportingBundle::sOverlaps = 0;
        ReportingBundle::sElsewhere = 0;
    }
    void TearDown() override
    {
        // Workers first: their destructors wait for them.
        mBundles.clear();
        BundleTest::TearDown();
    }

    void MakeBundles()
    {
        for (int b = 0; b < kBundles; ++b) {
            ZDataSet* set = nullptr;
            SourceMeasurement* source = Regular(1.0, kPerRound, 0.0, &set);
            auto bundle = std::make_unique<ReportingBundle>();
            bundle->Base().AddDataInput(source->GetDataToken());
            mSets.push_back(set);
            mBundles.push_back(std::move(bundle));
        }
    }
    // Every bundle's latest report on this thread counts n values 0, 2, 4, ...
    // 2 (n - 1): their mean is n - 1 exactly.
    bool AllReported(unsigned int n) const
    {
        for (const auto& bundle : mBundles) {
            const QList<ZPhysicalQuantity> s = bundle->Last().mStatistics;
            if (s.size() <= Stat::Count || !s[Stat::Count].IsValid() || s[Stat::Count].GetNumber() != double(n)
                || s[Stat::Mean].GetNumber() != double(n - 1))
                return false;
        }
        return true;
    }
    // Appends the next values to every set and asks each bundle again, all at once.
    void Round(unsigned int& n)
    {
        for (ZDataSet* set : mSets)
            Append(*set, double(n), 1.0, kPerRound);
        n += kPerRound;
        for (const auto& bundle : mBundles)
            bundle->Base().RecalculateStats(0);
    }

    std::vector<ZDataSet*> mSets;
    std::vector<std::unique_ptr<ReportingBundle>> mBundles;
};

// The workers of many bundles finish together, round after round; each
// report reaches its bundle and input on the owning thread, one at a time.
// Without a queue on the owning thread they reach them on the workers, one at
// a time still; and once the thread has its queue, there.
TEST_F(BundleStatisticsThreadsTest, ManyBundlesFinishingAtOnceReportOnTheOwningThreadOneAtATime)
{
    for (const bool queueFirst : {true, false}) {
        SCOPED_TRACE(queueFirst ? "queue first" : "queue after the workers");
        if (!queueFirst)
            mQueue.reset();
        MakeBundles();
        unsigned int n = kPerRound;
        for (const auto& bundle : mBundles)
            bundle->Base().RecalculateStats(0);
        if (queueFirst) {
            ASSERT_TRUE(OstranaTest::WaitUntil([&] { return AllReported(n); }, 20000));
        } else {
            // The reports run on the workers, beside this thread: it runs no
            // events of its own meanwhile (the bundles' timers), as it would
            // touch what the reports touch.
            QElapsedTimer waited;
            waited.start();
            while (!AllReported(n) && waited.elapsed() < 20000)
                QThread::msleep(1);
            ASSERT_TRUE(AllReported(n));
            EXPECT_GE(ReportingBundle::sElsewhere, kBundles);
            EXPECT_EQ(ReportingBundle::sOverlaps, 0);
            {
                // The last of those reports has ended once their lock is free.
                ZMutexLocker serial(&ZThreadMessenger::QueuelessLock(QThread::currentThread()));
            }
            ReportingBundle::sElsewhere = 0;
            mQueue = OstranaTest::QueueOnThisThread();
        }
        for (int round = 0; round < kRounds; ++round) {
            Round(n);
            ASSERT_TRUE(OstranaTest::WaitUntil([&] { return AllReported(n); }, 20000)) << "round " << round;
        }
        EXPECT_EQ(ReportingBundle::sElsewhere, 0);
        EXPECT_EQ(ReportingBundle::sOverlaps, 0);
        mBundles.clear();
        mSets.clear();
    }
}

} // namespace
