// A program that starts crash reporting as program entry does, then:
//   segv   writes through a null pointer
//   abort  aborts
//   query  prints the pending-report answer, deletes the pending reports and
//          prints the answer again
// Before starting it prints what the report functions answer then. The crash
// tests run it as a child process with their own data folder.
#include "support/CrashpadDatabase.h"
#include "support/CreateLog.h"

#include <QCoreApplication>
#include <QtDebug>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A real write through null: the sanitizers must not catch it first.
__attribute__((no_sanitize("undefined"))) void WriteThroughNull()
{
    static int* volatile target = nullptr;
    *target = 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    CreateLog();
    const char* mode = argc > 1 ? argv[1] : "";
    const bool before = CrashpadDatabase::HasPendnigCrashReport();
    CrashpadDatabase::SendPendingCrashreport();
    CrashpadDatabase::DeletePendingCrashreport();
    std::fprintf(stderr, "before: %s\n", before ? "true" : "false");
    qDebug().noquote() << "crash probe log line";
    const bool started = CrashpadDatabase::InitializeCrashpad("Ostrana", "/../Resources/crashpad_handler", "",
                                                             GetStandardLogFileFullPath(), false);
    std::fprintf(stderr, "started: %s\n", started ? "true" : "false");
    if (std::strcmp(mode, "segv") == 0) {
        WriteThroughNull();
    } else if (std::strcmp(mode, "abort") == 0) {
        std::abort();
    } else if (std::strcmp(mode, "query") == 0) {
        std::fprintf(stderr, "pending: %s\n", CrashpadDatabase::HasPendnigCrashReport() ? "true" : "false");
        CrashpadDatabase::DeletePendingCrashreport();
        std::fprintf(stderr, "pending: %s\n", CrashpadDatabase::HasPendnigCrashReport() ? "true" : "false");
    }
    CloseLog();
    return 0;
}
