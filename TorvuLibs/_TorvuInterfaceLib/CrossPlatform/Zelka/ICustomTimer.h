#pragma once

#include <QVector>

namespace Zelka {

class IInterfaceChannel;

// A user-built timing sequence over digital channels.
class ICustomTimer
{
public:
    virtual ~ICustomTimer() = default;

    // The channel that had the given id is now the given channel.
    virtual void UpdateInterfaceChannel(int oldChannelID, IInterfaceChannel* channel) = 0;
};

using CustomTimerCollection = QVector<ICustomTimer*>;

} // namespace Zelka
