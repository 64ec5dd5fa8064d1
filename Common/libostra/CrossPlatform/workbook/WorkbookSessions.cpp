/*
 * Hands out one workbook manager per session id from a map shared under a mutex. A known id is
 * answered on the calling thread; on a miss the search is repeated, and the manager made, in work
 * passed to the data-engine thread, or on the calling thread when that call returns false.
 */
#include "workbook/WorkbookSessions.h"

#include "lifecycle/DataEngineController.h"
#include "workbook/WorkbookManager.h"

#include "Threads/ZMutex.h"

QMap<QString, WorkbookManager*>& WorkbookSessions::sWorkbookManagers = *new QMap<QString, WorkbookManager*>;
ZMutex WorkbookSessions::sMutex;

WorkbookManager* WorkbookSessions::GetWorkbookManager(const QString& sessionId)
{
    {
        ZMutexLocker lock(&sMutex);
        const auto found = sWorkbookManagers.constFind(sessionId);
        if (found != sWorkbookManagers.constEnd())
            return found.value();
    }
    const auto findOrMake = [&sessionId] {
        // Another thread may have added the manager since the first lookup gave up the lock, so
        // the map is searched again.
        ZMutexLocker lock(&sMutex);
        WorkbookManager*& manager = sWorkbookManagers[sessionId];
        if (!manager)
            manager = new WorkbookManager(sessionId);
        return manager;
    };
    // Not waited for under the lock: the data-engine thread may be asking too.
    WorkbookManager* manager = nullptr;
    if (!DataEngineController::RunWorkOnDataEngineThread([&] { manager = findOrMake(); }))
        manager = findOrMake();
    return manager;
}

// Dots are refused only as the whole name: "a..b" passes, and so does an empty id.
bool WorkbookSessions::IsSafeSessionId(const std::string& sessionId)
{
    if (sessionId == "." || sessionId == "..")
        return false;
    for (const char c : sessionId)
        if (c == '/' || c == '\\' || c == '\0')
            return false;
    return true;
}
