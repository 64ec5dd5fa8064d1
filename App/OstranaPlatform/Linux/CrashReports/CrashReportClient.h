#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <atomic>
#include <memory>
#include <sys/types.h>
#include <vector>

#include "CrashReports/CrashReportUploader.h"

class QObject;

// Starts crash reporting for this process: a crash-handler process of its
// own (the handler program, started with fork and exec) writes the report of
// a crash that the in-process signal handlers hand over to it, and an
// uploader on the application thread sends the reports asked for.
class CrashReportClient
{
public:
    CrashReportClient();
    // Ends the handler processes this client started.
    ~CrashReportClient();

    // Starts the handler program with the database folder, the metrics
    // folder, the annotations and attachments of every report and the
    // arguments; the upload address goes to the uploader only, never onto
    // the handler's command line. A handler started earlier is let go. The
    // start never waits for the handler to be ready (a crash before then
    // waits for it instead), so the asynchronous flag changes nothing. A
    // restartable handler that ends is started again on the thread that
    // started it (at most once a second), which needs that thread's event
    // loop. False when the program cannot be run or the signal handlers
    // cannot be installed.
    bool StartHandler(const QString& handler, const QString& databaseFolder, const QString& metricsFolder,
                      const QUrl& uploadAddress, const QMap<QString, QString>& annotations,
                      const QStringList& arguments, bool restartable, bool asynchronousStart,
                      const QStringList& attachments);

    // Sends every report marked for upload (any thread).
    void UploadRequestedReports();
    // Plain http upload addresses are refused unless this is set.
    void SetAllowInsecureAddresses(bool allow);

    // The running handler process; 0 when none.
    // Used by the tests; nothing in the core calls it.
    pid_t HandlerProcessId() const;

private:
    class HandlerProcess;

    bool Launch();
    void OnHandlerEnded(HandlerProcess* process);

    QPointer<CrashReportUploader> mUploader;
    std::atomic<bool> mAllowInsecureAddresses{false};

    QString mHandlerPath;
    QList<QByteArray> mHandlerArguments;
    bool mRestartable = false;
    qint64 mLaunchedAt = 0;
    // Owns the watchers and the restart timer; made on the starting thread.
    std::unique_ptr<QObject> mContext;
    std::unique_ptr<HandlerProcess> mCurrent;
    // Handlers let go of, until they have ended.
    std::vector<std::unique_ptr<HandlerProcess>> mRetired;
};
