#include "Timers/_TimerQT.h"

#include <QTimerEvent>

_TimerQT::_TimerQT(const ZCallback& callback, bool singleShot) : QTimer(nullptr), mCallback(callback)
{
    setSingleShot(singleShot);
}

void _TimerQT::timerEvent(QTimerEvent* e)
{
    if (e->timerId() != timerId()) {
        QTimer::timerEvent(e);
        return;
    }
    // Stopped before the call, so a handler may arm it again.
    if (isSingleShot())
        stop();
    mCallback.Invoke();
}
