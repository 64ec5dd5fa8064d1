#pragma once

#include "Events/ZEventArgs.h"
#include "Zelka/ZelkaCollections.h"

namespace Zelka {

class IInterface;
class IInterfaceChannel;
class IOutput;
class ICustomTimer;

// A hardware failure or warning: its kind, a code (usually the interface type) and whether it is fatal.
class ErrorEventArgs : public ZEventArgs
{
public:
    ErrorEventArgs(int errorType, int code, bool flag) : mErrorType(errorType), mCode(code), mFlag(flag) {}
    int mErrorType;
    int mCode;
    bool mFlag;
};

// The digital probe on a channel changed; id 0 means it went.
class ProbeEventArgs : public ZEventArgs
{
public:
    ProbeEventArgs(int probeID, IInterfaceChannel* channel) : mProbeID(probeID), mChannel(channel) {}
    int mProbeID;
    IInterfaceChannel* mChannel;
};

// A channel lost its sensor.
class SensorClearedEventArgs : public ZEventArgs
{
public:
    explicit SensorClearedEventArgs(IInterfaceChannel* channel = nullptr) : mChannel(channel) {}
    IInterfaceChannel* mChannel;
};

// A custom timer moved from one channel to another.
class ChannelSwappedEventArgs : public ZEventArgs
{
public:
    ChannelSwappedEventArgs(IInterfaceChannel* from, IInterfaceChannel* to) : mFrom(from), mTo(to) {}
    IInterfaceChannel* mFrom;
    IInterfaceChannel* mTo;
};

// A custom timer left or came back to the channels it reads.
class CustomerTimerEventArgs : public ZEventArgs
{
public:
    CustomerTimerEventArgs(ICustomTimer* timer, const InterfaceChannelCollection& channels)
        : mTimer(timer), mChannels(channels)
    {
    }
    ICustomTimer* mTimer;
    InterfaceChannelCollection mChannels;
};

// An output of an interface appeared, went or changed; the flag is its new state.
class OutputChangedEventArgs : public ZEventArgs
{
public:
    OutputChangedEventArgs(IInterface* hardwareInterface, bool flag) : mInterface(hardwareInterface), mFlag(flag) {}
    IInterface* mInterface;
    bool mFlag;
};

} // namespace Zelka
