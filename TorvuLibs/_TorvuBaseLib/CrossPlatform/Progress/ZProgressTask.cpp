#include "Progress/ZProgressTask.h"

#include "Progress/IWorkspace.h"

ZProgressTask::ZProgressTask(int total)
    : mTotal(total)
    , mProgress(0)
{
}

ZProgressTask::~ZProgressTask() = default;

void ZProgressTask::StartTask()
{
    if (IWorkspace::sInstance)
        IWorkspace::sInstance->TaskStarted(*this);
}

void ZProgressTask::UpdateTask()
{
    // Progress is only counted while someone watches it.
    if (IWorkspace::sInstance) {
        ++mProgress;
        IWorkspace::sInstance->TaskUpdated(*this);
    }
}

void ZProgressTask::CompleteTask()
{
    if (IWorkspace::sInstance)
        IWorkspace::sInstance->TaskCompleted(*this);
}
