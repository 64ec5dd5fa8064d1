#pragma once

#include "Files/IFilePanelHost.h"

#include "Threads/ZMutex.h"
#include "Threads/ZWaitCondition.h"

#include <deque>
#include <string>
#include <vector>

// File panels that answer from a script instead of a user: each call takes
// the next answer ("" is a cancel). With Hold() the panels stay open until
// Release(), so that a test can see what happens meanwhile.
class ScriptedPanelHost : public IFilePanelHost
{
public:
    struct Call
    {
        bool save;
        std::string type;
        double x;
        double y;
    };

    void Answer(const std::string& path)
    {
        ZMutexLocker lock(&mMutex);
        mAnswers.push_back(path);
    }
    void Hold()
    {
        ZMutexLocker lock(&mMutex);
        mHeld = true;
    }
    void Release()
    {
        ZMutexLocker lock(&mMutex);
        mHeld = false;
        mChanged.wakeAll();
    }
    std::vector<Call> Calls() const
    {
        ZMutexLocker lock(&mMutex);
        return mCalls;
    }
    // Panels open at this moment.
    int Open() const
    {
        ZMutexLocker lock(&mMutex);
        return mOpen;
    }
    int MostOpenAtOnce() const
    {
        ZMutexLocker lock(&mMutex);
        return mMostOpen;
    }

    void setDelegate(FileAdapter* adapter) override { mDelegate = adapter; }
    std::string displayMediaPicker(double x, double y, const std::string& type) override
    {
        return Run(false, type, x, y);
    }
    std::string openSavePanel(double x, double y, const std::string& type) override { return Run(true, type, x, y); }

    FileAdapter* mDelegate = nullptr;

private:
    std::string Run(bool save, const std::string& type, double x, double y)
    {
        ZMutexLocker lock(&mMutex);
        mCalls.push_back({save, type, x, y});
        ++mOpen;
        if (mOpen > mMostOpen)
            mMostOpen = mOpen;
        while (mHeld)
            mChanged.wait(&mMutex);
        --mOpen;
        std::string answer;
        if (!mAnswers.empty()) {
            answer = mAnswers.front();
            mAnswers.pop_front();
        }
        return answer;
    }

    mutable ZMutex mMutex;
    ZWaitCondition mChanged;
    std::deque<std::string> mAnswers;
    std::vector<Call> mCalls;
    bool mHeld = false;
    int mOpen = 0;
    int mMostOpen = 0;
};
