/*
 * Downloads one address at a time into a local file, hashes the bytes on the way and reports
 * through events. StartDownload merely emits a queued signal; its slot opens the file, sends the
 * request and connects the reply. After that, readyRead feeds file and hash, a progress report
 * also carries out a pending cancel, and the error and finished slots clean up and raise
 * DownloadComplete. The reply slots ignore a sender other than mReply, so late signals of an
 * earlier reply do no harm. The flags are atomic and may be touched from other threads; file, hash
 * and reply may not.
 */
#include "Updates/IFileDownloaderQtImpl.h"

#include "Strings/CredentialMask.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

namespace {

const char* ErrorName(QNetworkReply::NetworkError code)
{
    // valueToKey gives null for a code outside the enum, hence the fixed name as a fallback.
    const char* name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(code);
    return name ? name : "UnknownNetworkError";
}

const char* TrueFalse(bool value)
{
    return value ? "true" : "false";
}

} // namespace

IFileDownloader* CreateFileDownloader()
{
    // Call this on the application's thread with the application object in place: Qt takes no
    // parent from another thread, and the slots run on the thread that creates the object.
    return new IFileDownloaderQtImpl(QCoreApplication::instance());
}

IFileDownloaderQtImpl::IFileDownloaderQtImpl(QObject* parent)
    : QObject(parent), mNetworkManager(new QNetworkAccessManager(this)),
      mHash(new QCryptographicHash(QCryptographicHash::Md5))
{
    // Queued even when the caller is on the same thread: a DownloadComplete handler can ask for
    // the next download, and its slot runs only after the current one has finished with file and
    // hash.
    connect(this, &IFileDownloaderQtImpl::signalMarshalStartDownloadToQApplicationThread, this,
            &IFileDownloaderQtImpl::slotStartDownloadOnQApplicationThread, Qt::QueuedConnection);
}

IFileDownloaderQtImpl::~IFileDownloaderQtImpl()
{
    // A signal from a reply still running must not reach this object once the hash is deleted.
    if (mReply)
        mReply->disconnect(this);
    mFile.close();
    mNetworkManager->deleteLater();
    delete mHash;
}

// Lets the tests tell the downloader kinds apart; the update manager holds one.
bool IFileDownloaderQtImpl::IsType(const QString& name) const
{
    return name == QLatin1String("IFileDownloaderQtImpl") || name == QLatin1String("IFileDownloader");
}

bool IFileDownloaderQtImpl::StartDownload(const QUrl& address, const QString& localPath)
{
    Q_EMIT signalMarshalStartDownloadToQApplicationThread(address, localPath);
    return true;
}

void IFileDownloaderQtImpl::CancelDownload()
{
    // Nothing stops here; slotOnDownloadProgress acts on the flag. If no progress comes any more,
    // the transfer timeout ends the download instead.
    mCancelRequested = true;
}

// Offered with IFileDownloaderQtImpl's interface; only the tests ask for it.
bool IFileDownloaderQtImpl::IsDownloading()
{
    return mDownloading;
}

void IFileDownloaderQtImpl::RaiseComplete(bool success, const QString& digest)
{
    DownloadCompleteEventArgs args(success, digest);
    DownloadComplete.Raise(args);
}

bool IFileDownloaderQtImpl::RemoveFile()
{
    // The closed file also makes slotOnReadyRead drop bytes that still arrive. The result is false
    // when the file is already gone.
    mFile.close();
    return mFile.remove();
}

QNetworkReply* IFileDownloaderQtImpl::SenderReply()
{
    // sender() is set only while a signal runs the slot, so a reply slot called as a plain
    // function returns at once.
    return qobject_cast<QNetworkReply*>(sender());
}

void IFileDownloaderQtImpl::slotStartDownloadOnQApplicationThread(const QUrl& address, const QString& localPath)
{
    // A start during a running download is dropped without a completion event, although
    // StartDownload returned true for it.
    if (mDownloading)
        return;
    mDownloading = true;
    mCancelRequested = false;
    mHash->reset();

    mFile.close();
    mFile.setFileName(localPath);
    if (!mFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qDebug() << "slotStartDownloadOnQApplicationThread" << " Error opening " << localPath
                 << ", download aborted.";
        mDownloading = false;
        RaiseComplete(false, QString());
        return;
    }
    qDebug() << "slotStartDownloadOnQApplicationThread" << " Downloading from: " << CredentialMask::Masked(address)
             << " to: " << localPath;

    QNetworkRequest request(address);
    // Redirects stay unfollowed (the default); a silent server must not hold
    // the downloader forever.
    request.setTransferTimeout(mTransferTimeoutMs);
    QNetworkReply* reply = mNetworkManager->get(request);
    if (!reply) {
        mFile.close();
        mDownloading = false;
        RaiseComplete(false, QString());
        return;
    }
    // Connecting after get() loses nothing, because the reply's signals come later from the event
    // loop.
    mReply = reply;
    connect(reply, &QNetworkReply::finished, this, &IFileDownloaderQtImpl::slotRequestFinished);
    connect(reply, &QNetworkReply::errorOccurred, this, &IFileDownloaderQtImpl::slotOnError);
    connect(reply, &QNetworkReply::downloadProgress, this, &IFileDownloaderQtImpl::slotOnDownloadProgress);
    connect(reply, &QNetworkReply::readyRead, this, &IFileDownloaderQtImpl::slotOnReadyRead);
}

void IFileDownloaderQtImpl::slotOnReadyRead()
{
    QNetworkReply* reply = SenderReply();
    if (!reply || reply != mReply || !mFile.isOpen())
        return;
    // readAll takes the bytes out of the reply, so file and hash get each block once;
    // slotRequestFinished fetches what is left.
    const QByteArray bytes = reply->readAll();
    mFile.write(bytes);
    mHash->addData(bytes);
}

void IFileDownloaderQtImpl::slotOnDownloadProgress(qint64 received, qint64 total)
{
    QNetworkReply* reply = SenderReply();
    if (!reply || reply != mReply)
        return;
    const bool failed = reply->error() != QNetworkReply::NoError;
    // The error step ended this download already; its abort reports progress.
    if (failed && !mDownloading)
        return;
    if (failed)
        qDebug() << "slotOnDownloadProgress" << "Download error: " << ErrorName(reply->error());
    if (!failed && !mCancelRequested) {
        // Qt gives the bytes received as the total at the end of a reply whose
        // server named no length; that length stays unknown.
        if (!reply->header(QNetworkRequest::ContentLengthHeader).isValid())
            total = -1;
        // A reply of 5000 bytes without a Content-Length thus ends as 5000 of -1, not 5000 of
        // 5000.
        DownloadProgress.Raise(DownloadProgressEventArgs(received, total));
        return;
    }
    mCancelRequested = false;
    mHash->reset();
    const bool removed = RemoveFile();
    qDebug() << "Removing incomplete local package: " << TrueFalse(removed);
    // The abort reports the error and the end, which complete the download.
    reply->deleteLater();
    reply->abort();
}

void IFileDownloaderQtImpl::slotOnError(QNetworkReply::NetworkError code)
{
    QNetworkReply* reply = SenderReply();
    if (!reply || reply != mReply)
        return;
    qDebug() << "slotOnError" << "Download error: " << ErrorName(code);
    mHash->reset();
    const QString path = mFile.fileName();
    const bool removed = RemoveFile();
    qDebug() << "Removing incomplete local file " << path << " : " << TrueFalse(removed);
    // Cleared before the abort below, so that slotOnDownloadProgress recognises the abort's own
    // progress report and ignores it.
    mDownloading = false;
    mCancelRequested = false;
    RaiseComplete(false, QString());
    // Aborting reports the end at once: the finished step completes again,
    // after this notice.
    reply->deleteLater();
    reply->abort();
}

void IFileDownloaderQtImpl::slotRequestFinished()
{
    QNetworkReply* reply = SenderReply();
    if (!reply || reply != mReply)
        return;
    const bool failed = reply->error() != QNetworkReply::NoError;
    if (failed) {
        const QString path = mFile.fileName();
        const bool removed = RemoveFile();
        qDebug() << "Removing incomplete local file " << path << " : " << TrueFalse(removed);
    } else {
        const QByteArray rest = reply->readAll();
        mHash->addData(rest);
        mFile.write(rest);
        mFile.flush();
        mFile.close();
        // Left open by the design; an installer saved under such a name may be
        // run by its owner only.
        if (mFile.fileName().contains(QLatin1String(".exe")))
            mFile.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    mDownloading = false;
    mCancelRequested = false;
    // After a failure slotOnError has already reset the hash, so this is the MD5 of no bytes
    // rather than an empty string. Listeners must go by mSuccess.
    const QString digest = QString::fromLatin1(mHash->result().toHex());
    RaiseComplete(!failed, digest);
    mHash->reset();
    reply->deleteLater();
}
