#pragma once

#include <string>

// Where the file-transfer manager reports a finished transfer.
class FileTransferManagerDelegate
{
public:
    virtual ~FileTransferManagerDelegate() = default;
    virtual void onDownloadCompleted(bool success, std::string text) = 0;
    virtual void onUploadCompleted(bool success, std::string text) = 0;
};
