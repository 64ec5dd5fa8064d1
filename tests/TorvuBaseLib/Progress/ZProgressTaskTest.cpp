/*
 * Checks that a progress task reports its start, steps and end to the current workspace, and that
 * a workspace can stop a computation by throwing from its update callback. The workspace is found
 * through a static pointer, which a test sets before it starts the task. The exception travels
 * through UpdateTask into the computation, which cleans up and throws again to its caller.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Progress/IWorkspace.h"
#include "Progress/ProgressCancelException.h"
#include "Progress/ZProgressTask.h"

namespace {

class RecordingWorkspace : public IWorkspace
{
public:
    // Start and end are shifted by 1000 so that one list of numbers keeps the order of the
    // different events: a total of 10 logs -1010 at the start and 1010 at the end.
    void TaskStarted(ZProgressTask& task) override { mLog.push_back(-1000 - task.GetTotal()); }
    void TaskCompleted(ZProgressTask& task) override { mLog.push_back(1000 + task.GetProgress()); }
    void TaskUpdated(ZProgressTask& task) override
    {
        mLog.push_back(task.GetProgress());
        // The step is logged before the throw, so the cancelled step still shows in the log.
        // Progress counts up from 1, so the default of -1 never cancels.
        if (task.GetProgress() == mCancelAt)
            throw ProgressCancelException();
    }
    void TaskCancelled() override {}

    std::vector<int> mLog;
    int mCancelAt = -1;
};

class ProgressTaskTest : public ::testing::Test
{
protected:
    // The workspaces are local variables of the tests, so the static pointer would dangle if it
    // were kept.
    void TearDown() override { IWorkspace::sInstance = nullptr; }
};

// A computation that owns a task: it cleans up after a cancel and re-throws.
int CountSteps(int steps, bool& cleanedUp)
{
    ZProgressTask task(steps);
    task.StartTask();
    try {
        for (int i = 0; i < steps; ++i)
            task.UpdateTask();
    } catch (const ProgressCancelException&) {
        cleanedUp = true;
        throw ProgressCancelException();
    }
    task.CompleteTask();
    return task.GetProgress();
}

} // namespace

TEST_F(ProgressTaskTest, WithoutWorkspaceNothingIsCounted)
{
    ZProgressTask task(10);
    task.StartTask();
    for (int i = 0; i < 10; ++i)
        task.UpdateTask();
    task.CompleteTask();
    EXPECT_EQ(task.GetTotal(), 10);
    // Without a workspace UpdateTask does not advance the count, though the total is kept.
    EXPECT_EQ(task.GetProgress(), 0);
}

TEST_F(ProgressTaskTest, WorkspaceSeesStartEachStepAndEnd)
{
    RecordingWorkspace ws;
    IWorkspace::sInstance = &ws;
    bool cleanedUp = false;
    EXPECT_EQ(CountSteps(10, cleanedUp), 10);
    const std::vector<int> expected {-1010, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1010};
    EXPECT_EQ(ws.mLog, expected);
    EXPECT_FALSE(cleanedUp);
}

TEST_F(ProgressTaskTest, CancelFromWorkspaceEndsTheComputation)
{
    RecordingWorkspace ws;
    ws.mCancelAt = 3;
    IWorkspace::sInstance = &ws;
    bool cleanedUp = false;
    EXPECT_THROW(CountSteps(10, cleanedUp), ProgressCancelException);
    EXPECT_TRUE(cleanedUp);
    // No 1010 follows, because the exception skips CompleteTask.
    const std::vector<int> expected {-1010, 1, 2, 3};
    EXPECT_EQ(ws.mLog, expected);
}
