#pragma once

#include "Events/ZEvent.h"
#include "Timers/TimerRepeat.h"
#include "Timers/ZTimerElapsedEventArgs.h"
#include "Timers/_TimerQT.h"

// A timer that announces each expiry through its Elapsed event. It belongs to
// the thread that creates it: start, stop and destroy it there; that thread
// must run an event loop. A handler may stop the timer, never destroy it.
class ZTimer
{
public:
    explicit ZTimer(TimerRepeat::Enum repeat = TimerRepeat::Repeating);
    ~ZTimer();
    ZTimer(const ZTimer&) = delete;
    ZTimer& operator=(const ZTimer&) = delete;

    ZEvent<ZTimer&, ZTimerElapsedEventArgs&> Elapsed;

    // Starts the timer, or begins the interval anew when it runs.
    void Start();
    // Begins the interval anew if the timer runs; nothing otherwise.
    void Restart();
    void Stop();
    void OnTimerEvent();

    // The inner Qt timer; its owner sets the interval there.
    _TimerQT* GetTimer() const { return mTimer; }
    void SetInterval(int milliseconds) { mTimer->setInterval(milliseconds); }
    int GetInterval() const { return mTimer->interval(); }
    bool IsActive() const { return mTimer->isActive(); }

private:
    _TimerQT* mTimer;
};
