/*
 * Passes transfer requests given as standard strings to the shared FileTransfer and hands its
 * completions to the delegate set on this adapter. Each request first registers the adapter as
 * FileTransfer's delegate, so the completion handlers at the end can be reached. The calls block
 * until the transfer ends, and the bool they return is FileTransfer's own.
 */
#include "FileTransfer/FileTransferAdapter.h"

#include "FileTransfer/FileTransfer.h"
#include "FileTransfer/FileTransferAdapterDelegate.h"

#include <QDir>
#include <QFileInfo>
#include <QtDebug>

namespace {

QString FromStd(const std::string& text)
{
    return QString::fromUtf8(text.data(), int(text.size()));
}

} // namespace

FileTransferAdapter* FileTransferAdapter::getInstance()
{
    // Built once on first use, even when several threads arrive together, and kept until the
    // process ends.
    static FileTransferAdapter* const instance = new FileTransferAdapter;
    return instance;
}

bool FileTransferAdapter::download(const std::string& url, const std::string& destination)
{
    qDebug() << "++ Called download in FileTransferAdapter";
    const QString path = FromStd(destination);
    // The folder comes before the request: for "/a/b/c.txt" this makes "/a/b", with its parents
    // where they are missing.
    QDir().mkpath(QFileInfo(path).absolutePath());
    FileTransfer* transfer = FileTransfer::sharedInstance();
    transfer->setDelegate(this);
    return transfer->downloadFile(FromStd(url), path);
}

bool FileTransferAdapter::upload(const std::string& file)
{
    qDebug() << "++ Called uploadFile in FileTransferAdapter";
    FileTransfer* transfer = FileTransfer::sharedInstance();
    transfer->setDelegate(this);
    return transfer->uploadToFilePicker(FromStd(file));
}

bool FileTransferAdapter::upload(const std::string& file, const std::string& destinationUrl)
{
    qDebug() << "++ Called uploadFileTo in FileTransferAdapter";
    FileTransfer* transfer = FileTransfer::sharedInstance();
    transfer->setDelegate(this);
    return transfer->uploadTo(FromStd(file), FromStd(destinationUrl));
}

double FileTransferAdapter::getProgress()
{
    return FileTransfer::sharedInstance()->getProgress();
}

void FileTransferAdapter::onDownloadCompleted(bool success, const std::string& text)
{
    // With no delegate set the completion is dropped.
    if (mDelegate)
        mDelegate->onDownloadCompleted(success, text);
}

void FileTransferAdapter::onUploadCompleted(bool success, const std::string& text)
{
    if (mDelegate)
        mDelegate->onUploadCompleted(success, text);
}
