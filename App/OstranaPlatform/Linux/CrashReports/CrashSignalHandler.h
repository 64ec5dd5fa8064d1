#pragma once

#include <sys/types.h>

// Fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) hand over to the
// crash-handler process, which writes the report, and then end the process
// with the signal's default action. The signal handler writes no file and
// allocates nothing: it sends one datagram (CrashHandOver.h) and waits for the
// answer, so a crash that has wrecked the heap still gets its report.
namespace CrashSignalHandler {

// Installs the signal handlers (once is enough; again does no harm).
bool Install();
// The socket of the handler process that takes the next crash, and that
// process (allowed to read this one's memory at the crash); -1 and 0: none.
void SetHandler(int socket, pid_t handler);
// Forgets the socket if it is still the one set.
void ClearHandler(int socket);

} // namespace CrashSignalHandler
