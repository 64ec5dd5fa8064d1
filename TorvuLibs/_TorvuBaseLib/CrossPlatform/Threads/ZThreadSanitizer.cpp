#include "Threads/ZThreadSanitizer.h"

// Only in the ThreadSanitizer build: a thread's end as a hand-over to the
// threads that wait for it or see it finished. Qt 5 runs its threads detached
// and waits for them on its own futex lock, so ThreadSanitizer would take
// every access of a thread's last moments against the owner's delete for a
// race. The thread releases on its QThread object as it emits finished (after
// run() and the event loop), and QThread::wait, isFinished and isRunning,
// answering that it ended, acquire there. They stand in for Qt's, which they
// call, in the programs of this build.
#ifdef Z_TSAN_ENABLED

#include <QDeadlineTimer>
#include <QObject>
#include <QThread>

#include <dlfcn.h>

// Qt's signal hook (qobject_p.h), called on the emitting thread for every signal.
struct QSignalSpyCallbackSet
{
    using BeginCallback = void (*)(QObject* caller, int signal_or_method_index, void** argv);
    using EndCallback = void (*)(QObject* caller, int signal_or_method_index);
    BeginCallback signal_begin_callback, slot_begin_callback;
    EndCallback signal_end_callback, slot_end_callback;
};
void qt_register_signal_spy_callbacks(QSignalSpyCallbackSet* callback_set);

namespace {

// A QThread signals on its own thread only at its start and its end.
void OnSignal(QObject* caller, int, void**)
{
    if (caller && caller == QThread::currentThread())
        Z_TSAN_RELEASE(caller);
}

QSignalSpyCallbackSet sHooks = {&OnSignal, nullptr, nullptr, nullptr};

const bool sInstalled = [] {
    qt_register_signal_spy_callbacks(&sHooks);
    return true;
}();

template <typename F>
F Real(const char* name)
{
    return reinterpret_cast<F>(dlvsym(RTLD_NEXT, name, "Qt_5"));
}

} // namespace

bool QThread::wait(QDeadlineTimer deadline)
{
    static const auto real = Real<bool (*)(QThread*, QDeadlineTimer)>("_ZN7QThread4waitE14QDeadlineTimer");
    const bool ended = real(this, deadline);
    if (ended)
        Z_TSAN_ACQUIRE(this);
    return ended;
}

bool QThread::wait(unsigned long time)
{
    static const auto real = Real<bool (*)(QThread*, unsigned long)>("_ZN7QThread4waitEm");
    const bool ended = real(this, time);
    if (ended)
        Z_TSAN_ACQUIRE(this);
    return ended;
}

bool QThread::isFinished() const
{
    static const auto real = Real<bool (*)(const QThread*)>("_ZNK7QThread10isFinishedEv");
    const bool finished = real(this);
    if (finished)
        Z_TSAN_ACQUIRE(this);
    return finished;
}

bool QThread::isRunning() const
{
    static const auto real = Real<bool (*)(const QThread*)>("_ZNK7QThread9isRunningEv");
    const bool running = real(this);
    if (!running)
        Z_TSAN_ACQUIRE(this);
    return running;
}

#endif
