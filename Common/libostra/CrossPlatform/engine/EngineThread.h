#pragma once

#include "Callbacks/ZCallback.h"
#include "Identifiers/ExperimentUID.h"

#include <QList>

#include <atomic>
#include <functional>

class ThreadWithMessageQueue;

// The data-engine thread: the one message-queue thread on which the
// repository, the calculator, experiment control, the hardware shim, the view
// models and the data engine's request handlers live, and the data sources
// deleted there since the last engine reset. Any thread posts work to it.
// The data-engine controller (lifecycle/) is the one of its kind: it makes
// the thread, brings the engine up, resets it and shuts it down on it.
class EngineThread
{
public:
    EngineThread(const EngineThread&) = delete;
    EngineThread& operator=(const EngineThread&) = delete;

    // The data-engine controller, or null before its start and after its stop.
    static EngineThread* GetInstance();

    // Posts a copy of the callback to the data-engine thread; dropped without the thread.
    static void PostWorkToDataEngineThread(ZCallback callback);
    // Runs the work on the data-engine thread and returns once it has run (on
    // that thread at once). False, the work not run, when the engine has no
    // thread or its queue dropped the work, and when cancel turns true before
    // the work began; work that began is always waited for.
    static bool RunWorkOnDataEngineThread(const std::function<void()>& work, const std::atomic<bool>* cancel = nullptr);

    // The data source was deleted since the last reset. Data-engine thread.
    bool DataSourceWasDeleted(const ExperimentUID& id) const;

    // The data-engine thread; null until the controller starts it. Never
    // owned by the request dispatcher.
    ThreadWithMessageQueue* mDataEngineThread = nullptr;

protected:
    EngineThread();
    ~EngineThread();

    // Ids of the data sources deleted since the last reset, in deletion order; data-engine thread.
    QList<ExperimentUID> mDeletedDataSourceIDs;

private:
    static EngineThread* sCurrent;
};
