#pragma once

#include "Files/IUrlOpener.h"

#include "Threads/ZMutex.h"

#include <string>
#include <vector>

// Keeps the URLs it is asked to open instead of opening them.
class RecordingUrlOpener : public IUrlOpener
{
public:
    bool openUrl(const std::string& url) override
    {
        ZMutexLocker lock(&mMutex);
        mOpened.push_back(url);
        return true;
    }
    std::vector<std::string> Opened() const
    {
        ZMutexLocker lock(&mMutex);
        return mOpened;
    }

private:
    mutable ZMutex mMutex;
    std::vector<std::string> mOpened;
};
