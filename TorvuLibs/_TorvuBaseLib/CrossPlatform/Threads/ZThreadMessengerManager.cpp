/*
 * Holds cancelled messengers in a set under mMutex until a repeating timer finds them without
 * queued calls and deletes them. The delete is put off because a queued call keeps a plain pointer
 * to its messenger and uses it when it runs and when it is destroyed.
 */
#include "Threads/ZThreadMessengerManager.h"

#include "Threads/ZMutex.h"
#include <mutex>

#include "Threads/ZThreadMessenger.h"

ZThreadMessengerManager* ZThreadMessengerManager::sInstance = nullptr;

ZThreadMessengerManager* ZThreadMessengerManager::GetInstance()
{
    // Threads racing to the first use wait here until one of them has built the manager, so they
    // all get the same one.
    static std::once_flag once;
    // Lives until the program ends.
    std::call_once(once, [] { sInstance = new ZThreadMessengerManager; });
    return sInstance;
}

ZThreadMessengerManager::ZThreadMessengerManager() : mCleanupTimer(TimerRepeat::Repeating)
{
    InitializeCleanupTimer();
}

ZThreadMessengerManager::~ZThreadMessengerManager() = default;

void ZThreadMessengerManager::InitializeCleanupTimer()
{
    ZMutexLocker lock(&mMutex);
    mCleanupTimer.Stop();
    mCleanupTimer.Elapsed.Subscribe(
        ZTwoArgDelegate<ZThreadMessengerManager, ZThreadMessengerManager, ZTimer&, ZTimerElapsedEventArgs&>(
            this, &ZThreadMessengerManager::OnCleanupTimerElapsed));
    mCleanupTimer.SetInterval(1000);
    mCleanupTimer.Start();
}

void ZThreadMessengerManager::AddThisToCleanupList(ZThreadMessenger* messenger)
{
    ZMutexLocker lock(&mMutex);
    mCleanupList.insert(messenger);
}

void ZThreadMessengerManager::OnCleanupTimerElapsed(ZTimer&, ZTimerElapsedEventArgs&)
{
    ZMutexLocker lock(&mMutex);
    for (auto it = mCleanupList.begin(); it != mCleanupList.end();) {
        ZThreadMessenger* messenger = *it;
        // With two calls queued, a messenger stays listed until both are destroyed, run or not.
        // Zero is final, since nobody may post through a cancelled messenger.
        if (messenger->IsCancelled() && !messenger->HasQueuedWork()) {
            // Erasing yields the next position, so this branch must not advance the iterator
            // again.
            it = mCleanupList.erase(it);
            delete messenger;
        } else {
            ++it;
        }
    }
}

// The tests see whether a finished messenger waits for cleanup; the manager keeps its own list.
bool ZThreadMessengerManager::IsInCleanupList(const ZThreadMessenger* messenger) const
{
    ZMutexLocker lock(&mMutex);
    return mCleanupList.contains(const_cast<ZThreadMessenger*>(messenger));
}
