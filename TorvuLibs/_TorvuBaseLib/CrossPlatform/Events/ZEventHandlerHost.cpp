#include "Events/ZEventHandlerHost.h"

#include "Events/ZEventBase.h"

ZEventHandlerHost::~ZEventHandlerHost()
{
    // Walk a copy: an event may remove itself from the set meanwhile. The map
    // keeps its keys in ascending address order.
    const QMap<ZEventBase*, ZEventBase*> events = mEvents;
    for (auto it = events.constBegin(); it != events.constEnd(); ++it)
        it.value()->RemoveDelegatesOfHost(this);
    mEvents.clear();
}
