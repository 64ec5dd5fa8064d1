/*
 * Turns each expiry of an inner _TimerQT, created and deleted here, into an Elapsed event that
 * carries the Qt timer id.
 */
#include "Timers/ZTimer.h"

ZTimer::ZTimer(TimerRepeat::Enum repeat)
    : mTimer(new _TimerQT(ZCallback(new ZCallback0<ZTimer, ZTimer>(this, &ZTimer::OnTimerEvent)),
                          repeat == TimerRepeat::SingleShot))
{
}

ZTimer::~ZTimer()
{
    mTimer->stop();
    delete mTimer;
    // Elapsed is destroyed after this: its delegates leave their hosts.
}

void ZTimer::Start()
{
    mTimer->start();
}

void ZTimer::Restart()
{
    // An idle timer stays idle here, whereas Start would arm it.
    if (mTimer->isActive()) {
        mTimer->stop();
        mTimer->start();
    }
}

void ZTimer::Stop()
{
    if (mTimer->isActive())
        mTimer->stop();
}

void ZTimer::OnTimerEvent()
{
    ZTimerElapsedEventArgs args(mTimer->timerId());
    Elapsed.Raise(*this, args);
}
