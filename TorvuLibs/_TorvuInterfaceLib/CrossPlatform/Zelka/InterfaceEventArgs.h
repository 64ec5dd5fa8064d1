#pragma once

#include "Enumerations/ZInterfaceType.h"
#include "Events/ZEventArgs.h"
#include "Zelka/AccessoryDeviceType.h"

#include <QString>

namespace Zelka {

class IInterface;
class IInterfaceChannel;
class IOutput;

// An interface changed its subtype (the colour of a motion cart, say).
class InterfaceSubtypeChangedEventArgs : public ZEventArgs
{
public:
    InterfaceSubtypeChangedEventArgs(IInterface* hardwareInterface, int oldSubtype, int newSubtype)
        : mInterface(hardwareInterface), mOldSubtype(oldSubtype), mNewSubtype(newSubtype)
    {
    }
    IInterface* mInterface;
    int mOldSubtype;
    int mNewSubtype;
};

// An interface was added, connected, disconnected or renamed.
class InterfaceEventArgs : public ZEventArgs
{
public:
    explicit InterfaceEventArgs(IInterface* hardwareInterface = nullptr) : mInterface(hardwareInterface) {}
    IInterface* mInterface;
};

// An interface left the manager; the flag tells whether it was a real removal.
class InterfaceRemovedEventArgs : public InterfaceEventArgs
{
public:
    InterfaceRemovedEventArgs(IInterface* hardwareInterface, bool flag)
        : InterfaceEventArgs(hardwareInterface), mFlag(flag)
    {
    }
    bool mFlag;
};

// Whether an interface type may be used; the listeners write the answer.
class InterfaceSupportQueryEventArgs : public ZEventArgs
{
public:
    InterfaceSupportQueryEventArgs(ZData::InterfaceType::Enum type, bool supported)
        : mType(type), mSupported(supported)
    {
    }
    ZData::InterfaceType::Enum mType;
    bool mSupported;
};

// Whether an interface should connect and harvest the data logged in it; the
// listeners write the answer.
class ConnectAndHarvestDataQueryEventArgs : public InterfaceEventArgs
{
public:
    ConnectAndHarvestDataQueryEventArgs(IInterface* hardwareInterface, bool answer, bool flag)
        : InterfaceEventArgs(hardwareInterface), mAnswer(answer), mFlag(flag)
    {
    }
    bool mAnswer;
    bool mFlag;
};

// Progress of reading a device's log back: percentage, done and error as the
// export reports them; a listener sets mCancel to stop the export.
class HarvestDataProgressEventArgs : public InterfaceEventArgs
{
public:
    HarvestDataProgressEventArgs(IInterface* hardwareInterface, int percent, bool done, bool error)
        : InterfaceEventArgs(hardwareInterface), mPercent(percent), mDone(done), mError(error)
    {
    }
    int mPercent;
    bool mDone;
    bool mError;
    bool mCancel = false;
};

// A channel's plug was detected in or out.
class ChannelEventArgs : public ZEventArgs
{
public:
    explicit ChannelEventArgs(IInterfaceChannel* channel = nullptr) : mChannel(channel) {}
    IInterfaceChannel* mChannel;
};

// An accessory of an interface appeared, went or changed its identity.
class AccessoryChangedEventArgs : public ZEventArgs
{
public:
    AccessoryChangedEventArgs(IInterface* hardwareInterface, AccessoryDeviceType::Enum type)
        : mInterface(hardwareInterface), mType(type)
    {
    }
    IInterface* mInterface;
    AccessoryDeviceType::Enum mType;
};

// Whether an accessory may go; the listeners write the answer.
class AccessoryQueryEventArgs : public ZEventArgs
{
public:
    AccessoryQueryEventArgs(IInterface* hardwareInterface, AccessoryDeviceType::Enum type, bool answer)
        : mInterface(hardwareInterface), mType(type), mAnswer(answer)
    {
    }
    IInterface* mInterface;
    AccessoryDeviceType::Enum mType;
    bool mAnswer;
};

// An output was renamed.
class OutputNameChangedEventArgs : public ZEventArgs
{
public:
    OutputNameChangedEventArgs(IOutput* output, const QString& newName, const QString& oldName)
        : mOutput(output), mNewName(newName), mOldName(oldName)
    {
    }
    IOutput* mOutput;
    QString mNewName;
    QString mOldName;
};

// Whether an interface should stay registered; the listeners write the answer.
class InterfaceQueryEventArgs : public InterfaceEventArgs
{
public:
    InterfaceQueryEventArgs(IInterface* hardwareInterface, bool answer)
        : InterfaceEventArgs(hardwareInterface), mAnswer(answer)
    {
    }
    bool mAnswer;
};

// Whether an output may go; the listeners write the answer.
class OutputQueryEventArgs : public ZEventArgs
{
public:
    OutputQueryEventArgs(IOutput* output, bool answer) : mOutput(output), mAnswer(answer) {}
    IOutput* mOutput;
    bool mAnswer;
};

// A wireless device reported its battery.
class BatteryStatusChangedEventArgs : public InterfaceEventArgs
{
public:
    BatteryStatusChangedEventArgs(IInterface* hardwareInterface, bool low)
        : InterfaceEventArgs(hardwareInterface), mLow(low)
    {
    }
    bool mLow;
};

// The wireless sensors were synchronised.
using BLETimeSynceEventArgs = ZEventArgs;

} // namespace Zelka
