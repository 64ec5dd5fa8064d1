#pragma once

#include <string>

// Where the file-transfer adapter reports a finished transfer.
class FileTransferAdapterDelegate
{
public:
    virtual ~FileTransferAdapterDelegate() = default;
    virtual void onDownloadCompleted(bool success, std::string text) = 0;
    virtual void onUploadCompleted(bool success, std::string text) = 0;
};
