#pragma once

#include "Enumerations/ZInterfaceType.h"
#include "Zelka/ZelkaCollections.h"

#include <QString>

namespace Zelka {

// An interface device as the data layers see it.
class IInterface
{
public:
    virtual ~IInterface() = default;

    virtual ZData::InterfaceType::Enum GetInterfaceType() const = 0;
    // Whether the names of its sensors carry the interface's qualifier.
    virtual bool HasQualifiedName() const = 0;
    // Whether the device goes by a virtual name (one that begins with x).
    virtual bool HasVirtualDeviceName() const = 0;
    // The text that tells this interface apart from others of its kind.
    virtual QString GetQualifierString() const = 0;
    // Its channels in channel order.
    virtual InterfaceChannelCollection Channels() const = 0;
    // Where the data logged in the device begins, in milliseconds since the epoch.
    virtual qint64 GetLoggingTimeStamp() const = 0;
};

} // namespace Zelka
