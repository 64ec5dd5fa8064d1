#pragma once

#include "request/HandlerArgs.h"

#include <QMap>
#include <QMutex>
#include <QString>

#include <string>

class WorkbookManager;

// The page object "WorkbookHandler": opening, saving, converting and copying
// the workbook of the request's session, its pages and the data export. Runs
// on the data-engine thread, one request at a time; each session id has one
// workbook manager, made on its first request and kept until the program
// ends.
class WorkbookHandler
{
public:
    static constexpr int kInvalidParams = -32602;

    // The dispatcher's entry.
    static void handle(PageRequestPtr request, HandlerCallbackFunction completion);

    // The session's manager, made when it has none. Callable from any thread:
    // a manager is always made on the data-engine thread, whose timer and
    // staging folder it uses, while that thread runs.
    static WorkbookManager* GetWorkbookManager(const QString& sessionId);

    // Guarded by sMutex; never emptied. Kept on the heap, so the managers it
    // names stay reachable to the end.
    static QMap<QString, WorkbookManager*>& sWorkbookManagers;
    static QMutex sMutex;
};
