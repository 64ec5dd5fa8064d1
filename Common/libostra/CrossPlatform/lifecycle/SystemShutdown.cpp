/*
 * Chains the closing steps, each of which sets off the next. Initiate posts BeginClosingApp to a
 * new thread; that step leaves a callback with the dispatcher and asks it to pause. The callback
 * starts a one-interval timer, and the timer's handler stops the controller, then the dispatcher,
 * then the thread's message loop.
 */
#include "lifecycle/SystemShutdown.h"

#include "lifecycle/DataEngineController.h"
#include "request/ThreadDispatcher.h"

#include "Callbacks/ZCallback.h"
#include "Callbacks/ZMemberCallback.h"
#include "Events/ZDelegate.h"
#include "Threads/_ThreadWithMessageQueueQT.h"
#include "Timers/ZTimer.h"
#include "Timers/ZTimerElapsedEventArgs.h"

#include <mutex>

_ThreadWithMessageQueueQT* SystemShutdown::sShutdownThread = nullptr;

namespace {

using FinalizeDelegate = ZTwoArgDelegate<SystemShutdown, SystemShutdown, ZTimer&, ZTimerElapsedEventArgs&>;

} // namespace

void SystemShutdown::Initiate()
{
    // Only the first request starts the sequence, also when several arrive
    // at once.
    static std::once_flag once;
    // The shutdown instance and its thread live as long as the process.
    static SystemShutdown* instance = nullptr;
    std::call_once(once, [] {
        instance = new SystemShutdown;
        auto* thread = new _ThreadWithMessageQueueQT;
        sShutdownThread = thread;
        thread->start(QThread::InheritPriority);
        thread->PostWork(
            ZCallback(new ZCallback0<SystemShutdown, SystemShutdown>(instance, &SystemShutdown::BeginClosingApp)));
    });
}

void SystemShutdown::BeginClosingApp()
{
    ThreadDispatcher* dispatcher = ThreadDispatcher::sInstance;
    if (dispatcher == nullptr)
        return;
    // Set before the pause is requested, so that the callback is in place even if the dispatcher
    // has nothing left to finish.
    dispatcher->mPausedCallback = ZCallback(
        new ZCallback0<SystemShutdown, SystemShutdown>(this, &SystemShutdown::OnThreadDispatcherPaused));
    ThreadDispatcher::PauseDispatcher();
}

void SystemShutdown::OnThreadDispatcherPaused()
{
    // Stops nothing itself: the teardown is left to the timer's handler, so the dispatcher's
    // callback can return first.
    mFinalizeTimer = new ZTimer(TimerRepeat::Repeating);
    mFinalizeTimer->Elapsed.Subscribe(FinalizeDelegate(this, &SystemShutdown::OnFinalizeClosing));
    mFinalizeTimer->SetInterval(1);
    mFinalizeTimer->Start();
}

void SystemShutdown::OnFinalizeClosing(ZTimer& timer, ZTimerElapsedEventArgs&)
{
    // The timer repeats, and the stops below can outlast its interval; stopped and unsubscribed
    // first, it cannot start the teardown again.
    timer.Stop();
    timer.Elapsed.Unsubscribe(FinalizeDelegate(this, &SystemShutdown::OnFinalizeClosing));
    // Returns only once the data-engine thread has ended, so the dispatcher outlives the engine.
    DataEngineController::Stop();
    ThreadDispatcher::Stop();
    if (sShutdownThread != nullptr)
        sShutdownThread->Quit();
}
