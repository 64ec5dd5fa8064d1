/*
 * Logs each trigger setting as a line of text in mCalls and then hands the same value to
 * TorvuTriggerState, whose result is returned. The line is added before the base call, so a
 * setting the base turns down is in the list too.
 */
#pragma once

#include "Trigger/TorvuTriggerState.h"
#include "Zelka/IMeasurement.h"

#include <QStringList>

// A trigger state that keeps each setting it is given, in order, as text
// ("SetOneShot(true)", "SetSource(<measurement name>)", "SetLevel(2.5)"),
// and stores it as the hardware's own would.
class RecordingTriggerState : public TorvuTriggerState
{
public:
    bool SetMode(ZData::TriggerMode::Enum mode) override
    {
        // The mode is written as its enum number, so a mode of value 1 gives "SetMode(1)".
        mCalls << QStringLiteral("SetMode(%1)").arg(int(mode));
        return TorvuTriggerState::SetMode(mode);
    }
    bool SetSource(Zelka::IMeasurement* source) override
    {
        // A null source is logged as "null" and still passed on.
        mCalls << QStringLiteral("SetSource(%1)").arg(source ? source->GetName() : QStringLiteral("null"));
        return TorvuTriggerState::SetSource(source);
    }
    bool SetOneShot(bool oneShot) override
    {
        mCalls << QStringLiteral("SetOneShot(%1)").arg(oneShot ? "true" : "false");
        return TorvuTriggerState::SetOneShot(oneShot);
    }
    bool SetLevel(double level) override
    {
        // Numbers are written with at most six significant digits: 0.1234567 is logged as
        // "0.123457", while the base gets the full value.
        mCalls << QStringLiteral("SetLevel(%1)").arg(level);
        return TorvuTriggerState::SetLevel(level);
    }
    bool SetPreTriggerSize(double seconds) override
    {
        mCalls << QStringLiteral("SetPreTriggerSize(%1)").arg(seconds);
        return TorvuTriggerState::SetPreTriggerSize(seconds);
    }
    bool SetPostTriggerSize(double seconds) override
    {
        mCalls << QStringLiteral("SetPostTriggerSize(%1)").arg(seconds);
        return TorvuTriggerState::SetPostTriggerSize(seconds);
    }
    void SetHardwareConditionTriggering(bool on) override
    {
        mCalls << QStringLiteral("SetHardwareConditionTriggering(%1)").arg(on ? "true" : "false");
        TorvuTriggerState::SetHardwareConditionTriggering(on);
    }

    QStringList mCalls;
};
