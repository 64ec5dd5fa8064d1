#pragma once

#include <string>

class FileTransferAdapterDelegate;

// The platform side of the file transfers: converts the texts, makes the
// download's folder and drives FileTransfer; completions go on to its delegate.
class FileTransferAdapter
{
public:
    static FileTransferAdapter* getInstance();

    void setDelegate(FileTransferAdapterDelegate* delegate) { mDelegate = delegate; }

    bool download(const std::string& url, const std::string& destination);
    // To the cloud file store.
    bool upload(const std::string& file);
    bool upload(const std::string& file, const std::string& destinationUrl);
    double getProgress();

    void onDownloadCompleted(bool success, const std::string& text);
    void onUploadCompleted(bool success, const std::string& text);

private:
    FileTransferAdapter() = default;

    FileTransferAdapterDelegate* mDelegate = nullptr;
};
