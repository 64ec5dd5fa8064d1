#pragma once

#include "Threads/ZMutex.h"
#include <QSet>

#include "Events/ZEventHandlerHost.h"
#include "Timers/ZTimer.h"

class ZThreadMessenger;

// Collects cancelled messengers and deletes them from a 1000 ms timer once no
// call posted through them is still queued. The timer belongs to the thread
// that first uses the manager, which must keep running an event loop.
class ZThreadMessengerManager : public ZEventHandlerHost
{
public:
    static ZThreadMessengerManager* GetInstance();

    void InitializeCleanupTimer();
    // Any thread; a messenger is listed once.
    void AddThisToCleanupList(ZThreadMessenger* messenger);
    // The sweep.
    void OnCleanupTimerElapsed(ZTimer& timer, ZTimerElapsedEventArgs& args);

    bool IsInCleanupList(const ZThreadMessenger* messenger) const;

    static ZThreadMessengerManager* sInstance;

private:
    ZThreadMessengerManager();
    ~ZThreadMessengerManager() override;

    mutable ZMutex mMutex;
    ZTimer mCleanupTimer;
    // A set, so that listing a messenger stays cheap however many wait here.
    QSet<ZThreadMessenger*> mCleanupList;
};
