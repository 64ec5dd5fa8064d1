#pragma once

#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <atomic>

#include "CrashReports/CrashReportUploader.h"

// Starts crash reporting for this process: in-process handlers of the fatal
// signals write a report into the database, and an uploader on the
// application thread sends the reports asked for.
class CrashReportClient
{
public:
    CrashReportClient();
    ~CrashReportClient();

    // The handler path, restartable and asynchronous start have no meaning
    // for in-process handlers; the arguments ask for what the uploader does
    // anyway (no rate limit, no compression). The annotations go into every
    // report; the attachments are copied into it at the crash.
    bool StartHandler(const QString& handler, const QString& databaseFolder, const QString& metricsFolder,
                      const QUrl& uploadAddress, const QMap<QString, QString>& annotations,
                      const QStringList& arguments, bool restartable, bool asynchronousStart,
                      const QStringList& attachments);

    // Sends every report marked for upload (any thread).
    void UploadRequestedReports();
    // Plain http upload addresses are refused unless this is set.
    void SetAllowInsecureAddresses(bool allow);

private:
    QPointer<CrashReportUploader> mUploader;
    std::atomic<bool> mAllowInsecureAddresses{false};
};
