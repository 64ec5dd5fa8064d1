#pragma once

// Counts the steps of a long computation and reports them to the registered
// workspace. Without a workspace every call is silent.
class ZProgressTask
{
public:
    explicit ZProgressTask(int total);
    ~ZProgressTask();

    void StartTask();
    void UpdateTask();
    void CompleteTask();

    // The counts as the tests read them; the task reports progress through its events.
    int GetTotal() const { return mTotal; }
    int GetProgress() const { return mProgress; }

private:
    int mTotal;
    int mProgress;
};
