/*
 * Keeps what an IFileDownloader reports: byte counts for each progress event, success and digest
 * for each completion. Both handlers append under one mutex and the readers return copies taken
 * under it, so a test can poll while reports still arrive. Nothing is cleared, so the lists grow
 * over all downloads of one recorder.
 */
#pragma once

#include "Updates/IFileDownloader.h"

#include <QList>
#include "Threads/ZMutex.h"
#include <QPair>
#include <QString>

// Records what a downloader reports.
class DownloadRecorder : public ZEventHandlerHost
{
public:
    explicit DownloadRecorder(IFileDownloader& downloader) : mDownloader(downloader)
    {
        downloader.DownloadProgress.Subscribe(
            ZOneArgDelegate<DownloadRecorder, DownloadRecorder, DownloadProgressEventArgs const&>(
                this, &DownloadRecorder::OnProgress));
        downloader.DownloadComplete.Subscribe(
            ZOneArgDelegate<DownloadRecorder, DownloadRecorder, DownloadCompleteEventArgs&>(
                this, &DownloadRecorder::OnComplete));
    }

    void OnProgress(DownloadProgressEventArgs const& args)
    {
        ZMutexLocker locker(&mMutex);
        mProgress.append({args.mBytesReceived, args.mBytesTotal});
        // The size is tested after the append, so 1 means this is the first report and the cancel
        // is sent once per recorder.
        if (mCancelAtFirstProgress && mProgress.size() == 1)
            mDownloader.CancelDownload();
    }
    void OnComplete(DownloadCompleteEventArgs& args)
    {
        ZMutexLocker locker(&mMutex);
        mComplete.append({args.mSuccess, args.mDigest});
    }

    QList<QPair<qint64, qint64>> Progress() const
    {
        ZMutexLocker locker(&mMutex);
        return mProgress;
    }
    QList<QPair<bool, QString>> Complete() const
    {
        ZMutexLocker locker(&mMutex);
        return mComplete;
    }
    int CompleteCount() const { return Complete().size(); }

    bool mCancelAtFirstProgress = false;

private:
    // Not owned; it has to outlive the recorder's use of it.
    IFileDownloader& mDownloader;
    mutable ZMutex mMutex;
    QList<QPair<qint64, qint64>> mProgress;
    QList<QPair<bool, QString>> mComplete;
};
