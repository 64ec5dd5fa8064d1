#pragma once

#include <QCryptographicHash>
#include <QFile>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <atomic>

#include "Updates/IFileDownloader.h"

class QNetworkAccessManager;

// The downloader over Qt Network. Every slot, file and network operation runs
// on the thread the object belongs to (the application thread).
class IFileDownloaderQtImpl : public QObject, public IFileDownloader
{
    Q_OBJECT

public:
    // A transfer silent this long ends as a network error.
    static constexpr int kDefaultTransferTimeoutMs = 60000;

    explicit IFileDownloaderQtImpl(QObject* parent = nullptr);
    ~IFileDownloaderQtImpl() override;

    bool StartDownload(const QUrl& address, const QString& localPath) override;
    void CancelDownload() override;
    bool IsDownloading() override;

    bool IsType(const QString& name) const;
    // Lets the tests shorten the transfer timeout; the product keeps the default.
    void SetTransferTimeout(int milliseconds) { mTransferTimeoutMs = milliseconds; }

Q_SIGNALS:
    void signalMarshalStartDownloadToQApplicationThread(const QUrl& address, const QString& localPath);

private Q_SLOTS:
    void slotRequestFinished();
    void slotOnDownloadProgress(qint64 received, qint64 total);
    void slotOnError(QNetworkReply::NetworkError code);
    void slotOnReadyRead();
    void slotStartDownloadOnQApplicationThread(const QUrl& address, const QString& localPath);

private:
    void RaiseComplete(bool success, const QString& digest);
    bool RemoveFile();
    QNetworkReply* SenderReply();

    QNetworkAccessManager* mNetworkManager;
    std::atomic<bool> mDownloading{false};
    std::atomic<bool> mCancelRequested{false};
    QCryptographicHash* mHash;
    QFile mFile;
    QPointer<QNetworkReply> mReply;
    std::atomic<int> mTransferTimeoutMs{kDefaultTransferTimeoutMs};
};
