#pragma once

#include "Settings/ZSettings.h"
#include "TestEnvironment.h"
#include "Threads/_ThreadWithMessageQueueQT.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryFile>
#include <QThread>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace OstraTest {

inline QString FromStd(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

// The test thread plays the GUI thread: it gets a message queue.
class GuiQueue
{
public:
    GuiQueue() { mQueue.AdoptThread(QThread::currentThread()); }

private:
    ThreadWithMessageQueue mQueue;
};

// The support folder as the application finds it under the test's XDG folders.
inline QString SupportFolder()
{
    return QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + QStringLiteral("/Torvu/Ostrana");
}

inline bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(bytes) == bytes.size();
}

inline QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Points the application's resources folder at a folder while it lives.
class ResourcesFolderSetting
{
public:
    explicit ResourcesFolderSetting(const QString& folder)
    {
        ZSettings settings(QSettings::UserScope);
        settings.setValue(kKey, folder);
    }
    ~ResourcesFolderSetting()
    {
        ZSettings settings(QSettings::UserScope);
        settings.remove(kKey);
    }

private:
    static constexpr const char* kKey = "Paths/ResourcesFolder";
};

// Collects what this process writes to standard output while it lives (text
// printed by other threads meanwhile included).
class StdoutCapture
{
public:
    StdoutCapture()
    {
        mFile.open();
        std::fflush(stdout);
        mSaved = ::dup(STDOUT_FILENO);
        ::dup2(mFile.handle(), STDOUT_FILENO);
    }
    ~StdoutCapture() { Restore(); }

    // Ends the capture and answers what was written.
    QByteArray Text()
    {
        Restore();
        mFile.seek(0);
        return mFile.readAll();
    }

private:
    void Restore()
    {
        if (mSaved < 0)
            return;
        std::fflush(stdout);
        ::dup2(mSaved, STDOUT_FILENO);
        ::close(mSaved);
        mSaved = -1;
    }

    QTemporaryFile mFile;
    int mSaved = -1;
};

} // namespace OstraTest

#include "Callbacks/ICallbackWithOutput.h"
#include "request/HandlerArgs.h"

#include "Threads/ZMutex.h"
#include <memory>
#include <vector>

namespace OstraTest {

// A completion that keeps every HandlerArgs it is given, on the calling
// thread; copies of the completion share one record.
class CompletionRecord
{
public:
    HandlerCallbackFunction Completion() { return HandlerCallbackFunction(new Target(mShared)); }

    std::vector<HandlerArgs> Calls() const
    {
        ZMutexLocker lock(&mShared->mutex);
        return mShared->calls;
    }

private:
    struct Shared
    {
        ZMutex mutex;
        std::vector<HandlerArgs> calls;
    };
    class Target : public ICallbackWithOutput<HandlerArgs>
    {
    public:
        explicit Target(std::shared_ptr<Shared> shared) : mShared(std::move(shared)) {}
        void Invoke(HandlerArgs args) override
        {
            ZMutexLocker lock(&mShared->mutex);
            mShared->calls.push_back(args);
        }
        Target* Clone() const override { return new Target(mShared); }

    private:
        std::shared_ptr<Shared> mShared;
    };

    std::shared_ptr<Shared> mShared = std::make_shared<Shared>();
};

} // namespace OstraTest
