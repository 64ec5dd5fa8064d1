#pragma once

#include "Threads/ZMutex.h"
#include <QString>
#include "Threads/ZWaitCondition.h"

#include <atomic>
#include <cstddef>

struct lua_State;
class _ThreadWithMessageQueueQT;

// One numeric code-output write on its way to the data-engine thread.
struct WriteNumericValueArgs
{
    QString mMeasurementID;
    double mValue = 0.0;
    // Seconds since the program started.
    double mTime = 0.0;
};

// Runs the Lua text of block programs on a thread of its own, in one
// interpreter state that keeps its globals from run to run. A program reaches
// the system only through the LuaBridge globals; every run ends with the
// device scripts it started stopped, outputs and devices off and experiment
// control stopped. Created, started, fed and deleted on the data-engine thread.
class LuaThread
{
public:
    enum Error {
        NoError = 0,
        SensorNotAvailable = 1,
        MeasurementNotAvailable = 2,
        OutputNotAvailable = 3,
        LobrexFireFailed = 4,
        InterfaceNotConnected = 5,
        ScriptError = 6,
    };

    LuaThread();
    virtual ~LuaThread();
    LuaThread(const LuaThread&) = delete;
    LuaThread& operator=(const LuaThread&) = delete;

    // Starts the thread, which then builds the interpreter; until it has,
    // Execute and SendLuaInterrupt do nothing.
    void StartThread();
    // Queues a run of the text and returns at once.
    void Execute(const QString& program);
    // Stops a running program; returns once the Lua thread has finished the
    // work it had, with the outcome in GetLastError and GetLastErrorString.
    void SendLuaInterrupt();
    void StopThread();
    void SetIgnoreHardwareErrors(bool ignore);

    int GetLastError() const { return mLastError.load(); }
    QString GetLastErrorString() const;
    bool IsStarted() const { return mStarted.load(); }
    // Read by the tests; the core never asks.
    bool IsRunning() const { return mRunning.load(); }

    // Data-engine thread. A free-standing operation, so that a posted stop
    // outlives the thread object.
    static void StopExperiementControl();
    // Data-engine thread: the code-output writes a program posts.
    static void writeTextMeasurementValue(QString id, QString text);
    static void writeNumericMeasurementValue(WriteNumericValueArgs args);

    // The Lua thread's ends of the work and the handshakes.
    void OnStartThread();
    void Run();
    void OnLuaInterrupt();
    void OnStopThread();

    // The allocator's account; a request that would go over the limit fails.
    struct MemoryAccount
    {
        std::size_t mUsed = 0;
        std::size_t mLimit = 0;
    };

private:
    _ThreadWithMessageQueueQT* mThread;
    QString mLastErrorString;
    std::atomic<int> mLastError{NoError};
    std::atomic<bool> mStarted{false};
    std::atomic<bool> mRunning{false};
    QString mProgram;
    lua_State* mLuaState = nullptr;
    ZMutex mInterruptMutex;
    ZWaitCondition mInterruptCondition;
    // Under mInterruptMutex: the handshake waits for its own answer.
    quint64 mInterruptsPosted = 0;
    quint64 mInterruptsServed = 0;
    ZMutex mStopMutex;
    ZWaitCondition mStopCondition;
    // Guards the program text and the error text, which cross threads.
    mutable ZMutex mTextMutex;
    MemoryAccount mMemory;
};
