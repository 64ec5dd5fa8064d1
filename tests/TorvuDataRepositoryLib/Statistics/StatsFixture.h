/*
 * Runs statistics workers over fake readers and collects what they post. A test gets a configured
 * calculation from Worker, starts it with StatsThreadAction and waits; during the wait the queue
 * made in SetUp delivers the results into the ResultLog on the test thread. The log is therefore
 * filled and read on one thread and has no lock.
 */
#pragma once

#include <gtest/gtest.h>

#include "FakeCollectingDataRead.h"
#include "TestEnvironment.h"

#include "Callbacks/ZCallbackWithOutput1.h"
#include "Statistics/ZDataStatsCalculation.h"
#include "Statistics/ZStatisticsInfo.h"
#include "ThreadQueue.h"
#include "Threads/ZThreadCompletionCallback.h"
#include "Threads/ZThreadMessengerManager.h"

#include <QThread>

#include <cmath>
#include <memory>
#include <vector>

using Stat = ZData::StatisticType;

inline QVector<ZDataValue> Values(std::initializer_list<double> numbers)
{
    QVector<ZDataValue> v;
    for (double n : numbers)
        v.append(ZDataValue(n));
    return v;
}

// The test thread plays the data-engine thread: it has a message queue, and
// results posted by a worker run there while the test waits.
class StatsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZThreadMessengerManager::GetInstance();
        mQueue = OstranaTest::QueueOnThisThread();
    }
    void TearDown() override { mQueue.reset(); }

    std::unique_ptr<_ThreadWithMessageQueueQT> mQueue;
};

// What a worker posted, and on which thread it arrived.
class ResultLog
{
public:
    void OnResult(ZDataStatsCompleteArgs args)
    {
        results.push_back(args);
        threads.push_back(QThread::currentThread());
    }
    // The callback keeps a plain pointer to this log, so the log has to outlive the workers that
    // report to it.
    ZThreadCompletionCallback<ZDataStatsCompleteArgs>* Callback()
    {
        return new ZThreadCompletionCallback<ZDataStatsCompleteArgs>(
            new ZCallbackWithOutput1<ResultLog, ResultLog, ZDataStatsCompleteArgs>(this, &ResultLog::OnResult),
            false);
    }
    int Completions() const
    {
        int n = 0;
        for (const auto& r : results)
            n += r.mComplete ? 1 : 0;
        return n;
    }
    // Searches back from the newest result, skipping progress posts. Without a completion it falls
    // back to the last result, so the log must not be empty. The reference holds until another
    // result is appended.
    const ZDataStatsCompleteArgs& LastComplete() const
    {
        for (auto it = results.rbegin(); it != results.rend(); ++it)
            if (it->mComplete)
                return *it;
        return results.back();
    }

    std::vector<ZDataStatsCompleteArgs> results;
    std::vector<QThread*> threads;
};

// A worker over the reader (and the paired reader) reporting into the log.
class StatsWorkerTest : public StatsTest
{
protected:
    // The worker comes back configured but not started. It is given plain pointers, so a test
    // declares its readers before the worker.
    std::unique_ptr<ZDataStatsCalculation> Worker(ZData::IDataRead* dependent, ZData::IDataRead* paired = nullptr)
    {
        auto worker = std::make_unique<ZDataStatsCalculation>(QStringLiteral("test"));
        worker->SetCompletionCallback(mLog.Callback());
        worker->BuildStats(ZStatisticsInfo().mStatistics);
        worker->SetInputs(dependent, 0, paired);
        return worker;
    }
    // n is the total since the results were last cleared, not the number still to come.
    bool WaitForCompletions(int n) { return OstranaTest::WaitUntil([&] { return mLog.Completions() >= n; }); }

    ResultLog mLog;
};
