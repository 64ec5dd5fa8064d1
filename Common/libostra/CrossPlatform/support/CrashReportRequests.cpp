/*
 * Answers three page requests through CrashpadDatabase: the query stores whether a report is
 * pending, while sending and deleting store true whatever came of the call, since those functions
 * return nothing.
 */
#include "support/CrashReportRequests.h"

#include "request/JSONDocument.h"
#include "support/CrashpadDatabase.h"

namespace CrashReportRequests {

void HasPendingCrashReport(JSONDocument& reply)
{
    reply.AddMember("result", CrashpadDatabase::HasPendnigCrashReport(), reply.GetAllocator());
}

void SendPendingCrashPeport(JSONDocument& reply)
{
    CrashpadDatabase::SendPendingCrashreport();
    reply.AddMember("result", true, reply.GetAllocator());
}

void DeletePendingCrashReport(JSONDocument& reply)
{
    CrashpadDatabase::DeletePendingCrashreport();
    reply.AddMember("result", true, reply.GetAllocator());
}

} // namespace CrashReportRequests
