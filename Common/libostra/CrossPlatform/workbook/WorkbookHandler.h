#pragma once

#include "request/HandlerArgs.h"

#include <string>

// The page object "WorkbookHandler": opening, saving, converting and copying
// the workbook of the request's session, its pages and the data export,
// through the session's workbook manager. Runs on the data-engine thread, one
// request at a time.
class WorkbookHandler
{
public:
    static constexpr int kInvalidParams = -32602;

    // The dispatcher's entry.
    static void handle(PageRequestPtr request, HandlerCallbackFunction completion);
};
