#pragma once

class ThreadWithMessageQueue;

// The owner of the data-engine thread, on which the requests of the data
// engine's objects run one after another.
class DataEngineController
{
public:
    // The controller, or null while the data engine is not started.
    static DataEngineController* sInstance;

    // The data-engine thread; null until the controller starts it. Never
    // owned by the request dispatcher.
    ThreadWithMessageQueue* mDataEngineThread = nullptr;
};
