#pragma once

#include <QString>
#include <atomic>
#include <memory>
#include <string>

class CrashReportDatabase;
class CrashReportClient;

// The application's layer over crash reporting: opened once at start; the
// page later asks whether unsent reports exist and has them sent or deleted.
class CrashpadDatabase
{
public:
    CrashpadDatabase() = default;

    // The texts are UTF-8. Opens the database under the support folder,
    // switches automatic uploads and starts the crash handler.
    static bool InitializeCrashpad(const std::string& product, const std::string& handlerPath,
                                   const std::string& uploadAddress, const std::string& attachmentPath,
                                   bool automaticUploads);
    // Deletes uploaded reports up to the first pending one; true when one is.
    static bool HasPendnigCrashReport();
    static void SendPendingCrashreport();
    static void DeletePendingCrashreport();
    // Switches automatic uploads; start-up sets them in InitializeCrashpad and nothing changes them later.
    static void SetAutomaticUploads(bool enabled);
    // Plain http upload addresses are refused unless this is set (a setting
    // that program entry hands over).
    static void SetAllowInsecureAddresses(bool allow);

    // The folder of the running executable; empty when its path has no "/".
    static QString getExecutableDir();
    // The user's data folder followed by "/Torvu"; empty when not found.
    static QString getApplicationSupportPath();

    static std::unique_ptr<CrashReportDatabase> sDatabase;
    static CrashReportClient* sClient;

private:
    static std::atomic<bool> sAllowInsecureAddresses;
};
