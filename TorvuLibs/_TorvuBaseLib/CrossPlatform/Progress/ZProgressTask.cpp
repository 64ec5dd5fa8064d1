#include "Progress/ZProgressTask.h"

#include "Progress/IWorkspace.h"

ZProgressTask::ZProgressTask(int total)
    : mTotal(total)
    , mProgress(0)
{
}

ZProgressTask::~ZProgressTask() = default;

// Offered with ZProgressTask's interface; only the tests ask for it.
void ZProgressTask::StartTask()
{
    if (IWorkspace::sInstance)
        IWorkspace::sInstance->TaskStarted(*this);
}

// Offered with ZProgressTask's interface; only the tests ask for it.
void ZProgressTask::UpdateTask()
{
    // Progress is only counted while someone watches it.
    if (IWorkspace::sInstance) {
        ++mProgress;
        IWorkspace::sInstance->TaskUpdated(*this);
    }
}

// Offered with ZProgressTask's interface; only the tests ask for it.
void ZProgressTask::CompleteTask()
{
    if (IWorkspace::sInstance)
        IWorkspace::sInstance->TaskCompleted(*this);
}
