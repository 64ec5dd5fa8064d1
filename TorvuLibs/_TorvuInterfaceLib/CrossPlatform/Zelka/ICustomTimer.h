#pragma once

#include <QVector>

namespace Zelka {

class IInterfaceChannel;
class IMeasurement;

namespace DigitalTimer {
// The kind of digital event a timer waits for: 1 and 2 the two edges of a
// digital input, 3 a value report, -1 either edge.
enum EventType : int { AnyEdge = -1, None = 0, Edge1 = 1, Edge2 = 2, Value = 3 };
} // namespace DigitalTimer

// A user-built timing sequence over digital channels.
class ICustomTimer
{
public:
    // The number of events in the sequence.
    virtual int GetEventCount() = 0;
    // The channel (null for any) and type of event i; false when there is no event i.
    virtual bool GetEvent(int i, IInterfaceChannel*& channel, DigitalTimer::EventType& type) = 0;
    virtual bool AppendEvent(IInterfaceChannel* channel, DigitalTimer::EventType type) = 0;
    virtual bool ClearEvents() = 0;
    virtual IMeasurement* GetMeasurement() = 0;
    // Every event whose channel number is the given one now waits on the given channel.
    virtual void UpdateInterfaceChannel(int channelNumber, IInterfaceChannel* channel) = 0;
    // Whether every channel of the sequence is there to report.
    virtual bool IsConnected() const = 0;

    virtual ~ICustomTimer() = default;
};

using CustomTimerCollection = QVector<ICustomTimer*>;

} // namespace Zelka
