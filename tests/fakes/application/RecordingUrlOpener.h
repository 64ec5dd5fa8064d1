#pragma once

#include "Files/IUrlOpener.h"

#include <QMutex>
#include <QMutexLocker>

#include <string>
#include <vector>

// Keeps the URLs it is asked to open instead of opening them.
class RecordingUrlOpener : public IUrlOpener
{
public:
    bool openUrl(const std::string& url) override
    {
        QMutexLocker lock(&mMutex);
        mOpened.push_back(url);
        return true;
    }
    std::vector<std::string> Opened() const
    {
        QMutexLocker lock(&mMutex);
        return mOpened;
    }

private:
    mutable QMutex mMutex;
    std::vector<std::string> mOpened;
};
