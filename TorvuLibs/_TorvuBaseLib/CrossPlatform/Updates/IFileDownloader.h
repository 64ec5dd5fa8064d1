#pragma once

#include <QString>
#include <QUrl>
#include <QtGlobal>

#include "Events/ZEvent.h"
#include "Events/ZEventArgs.h"
#include "Events/ZEventHandlerHost.h"

class DownloadProgressEventArgs : public ZEventArgs
{
public:
    DownloadProgressEventArgs(qint64 received, qint64 total) : mBytesReceived(received), mBytesTotal(total) {}

    qint64 mBytesReceived;
    qint64 mBytesTotal; // -1 when the server did not announce it
};

class DownloadCompleteEventArgs : public ZEventArgs
{
public:
    DownloadCompleteEventArgs(bool success, const QString& digest) : mSuccess(success), mDigest(digest) {}

    bool mSuccess;
    QString mDigest; // MD5 of the bytes received, 32 lower-case hex digits
};

// Fetches one file at a time into a local file. Results arrive only through
// the two events, raised on the application thread.
class IFileDownloader : public ZEventHandlerHost
{
public:
    ~IFileDownloader() override = default;

    ZEvent<DownloadProgressEventArgs const&> DownloadProgress;
    ZEvent<DownloadCompleteEventArgs&> DownloadComplete;

    // Always true: the download starts when the application thread next runs
    // its event loop.
    virtual bool StartDownload(const QUrl& address, const QString& localPath) = 0;
    // The running download stops at its next progress report.
    virtual void CancelDownload() = 0;
    virtual bool IsDownloading() = 0;
};

// A new Qt downloader whose parent is the application object.
IFileDownloader* CreateFileDownloader();
