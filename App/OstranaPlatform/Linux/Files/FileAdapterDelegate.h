#pragma once

#include <string>

// Receives the path a file panel answered (empty text after a cancel).
class FileAdapterDelegate
{
public:
    virtual void onMediaFileSelected(std::string filePath) = 0;

protected:
    ~FileAdapterDelegate() = default;
};
