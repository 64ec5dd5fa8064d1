#pragma once

class JSONDocument;

// The page's crash-report requests: each adds its "result" to the reply.
// Without crash reporting started they do nothing and nothing is pending.
namespace CrashReportRequests {

void HasPendingCrashReport(JSONDocument& reply);
void SendPendingCrashPeport(JSONDocument& reply);
void DeletePendingCrashReport(JSONDocument& reply);

} // namespace CrashReportRequests
