#pragma once

#include <QMap>
#include "Threads/ZMutex.h"
#include <QString>

#include <string>

class WorkbookManager;

// The workbook managers of the page's sessions: each session id has one, made
// on its first request and kept until the program ends.
class WorkbookSessions
{
public:
    // The session's manager, made when it has none. Callable from any thread:
    // a manager is always made on the data-engine thread, whose timer and
    // staging folder it uses, while that thread runs.
    static WorkbookManager* GetWorkbookManager(const QString& sessionId);
    // A session id that cannot leave the temporary folder it names.
    static bool IsSafeSessionId(const std::string& sessionId);

    // Guarded by sMutex; never emptied. Kept on the heap, so the managers it
    // names stay reachable to the end.
    static QMap<QString, WorkbookManager*>& sWorkbookManagers;
    static ZMutex sMutex;
};
