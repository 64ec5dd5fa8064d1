#pragma once

#include <QMap>

class ZEventBase;

// Base of every subscriber. Records the events in which it holds delegates and
// removes those delegates when it is destroyed.
class ZEventHandlerHost
{
public:
    ZEventHandlerHost() = default;
    // A copy holds no subscriptions: the delegates name the original.
    ZEventHandlerHost(const ZEventHandlerHost&) {}
    ZEventHandlerHost& operator=(const ZEventHandlerHost&) { return *this; }
    virtual ~ZEventHandlerHost();

    bool IsSubscribedTo(const ZEventBase* event) const
    {
        return mEvents.contains(const_cast<ZEventBase*>(event));
    }
    int GetSubscribedEventCount() const { return mEvents.size(); }

private:
    friend class ZEventBase;
    void AddEvent(ZEventBase* event) { mEvents.insert(event, event); }
    void RemoveEvent(ZEventBase* event) { mEvents.remove(event); }

    QMap<ZEventBase*, ZEventBase*> mEvents;
};
