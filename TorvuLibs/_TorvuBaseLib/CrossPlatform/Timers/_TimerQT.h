#pragma once

#include <QTimer>

#include "Callbacks/ZCallback.h"

// A QTimer that calls back into its owner instead of emitting timeout().
class _TimerQT : public QTimer
{
public:
    _TimerQT(const ZCallback& callback, bool singleShot);
    ~_TimerQT() override = default;

protected:
    void timerEvent(QTimerEvent* e) override;

private:
    ZCallback mCallback;
};
