#pragma once

#include "Macros/TorvuMeasurementMacro.h"
#include "Zelka/ICustomTimer.h"

// The macro of a custom-timer measurement: a user-built sequence of events
// on chosen channels, reported as the interval from its first to its last event.
class TorvuMacroCustomTimer : public TorvuMeasurementMacro, public Zelka::ICustomTimer
{
public:
    explicit TorvuMacroCustomTimer(TorvuMeasurement* measurement = nullptr);
    ~TorvuMacroCustomTimer() override = default;

    // Zelka::ICustomTimer
    int GetEventCount() override;
    bool GetEvent(int i, Zelka::IInterfaceChannel*& channel, Zelka::DigitalTimer::EventType& type) override;
    bool AppendEvent(Zelka::IInterfaceChannel* channel, Zelka::DigitalTimer::EventType type) override;
    bool ClearEvents() override;
    Zelka::IMeasurement* GetMeasurement() override;
    void UpdateInterfaceChannel(int channelNumber, Zelka::IInterfaceChannel* channel) override;
    bool IsConnected() const override;
};
