#pragma once

#include "Events/ZEventHandlerHost.h"

class ZTimer;
class ZTimerElapsedEventArgs;
class _ThreadWithMessageQueueQT;

// The program's orderly shutdown, which the page asks for: on a thread of its
// own, the dispatcher is paused; once no request is active any more, the
// data-engine controller and the dispatcher are stopped and the thread ends.
// Only the first request starts it; the instance and its thread live as long
// as the process.
class SystemShutdown : public ZEventHandlerHost
{
public:
    // Starts the sequence unless a request started it before; returns at once.
    static void Initiate();

    // The steps, each on the thread that runs it.
    void BeginClosingApp();
    void OnThreadDispatcherPaused();
    void OnFinalizeClosing(ZTimer& timer, ZTimerElapsedEventArgs& args);

    // Runs the sequence; null until the first request for it, then never reset.
    static _ThreadWithMessageQueueQT* sShutdownThread;

private:
    SystemShutdown() = default;

    ZTimer* mFinalizeTimer = nullptr;
};
