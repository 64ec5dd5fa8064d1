#pragma once

#include "FormatterDefaults.h"
#include "System/ZModuleInstance.h"

#include <QByteArray>
#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/mount.h>
#include <sys/resource.h>

// A fresh staging folder with its "data" sub-folder while it lives; storage
// files stay when their storage is deleted, as in a running experiment.
class StagingFolder
{
public:
    StagingFolder()
    {
        OstranaTest::InstallFormatterDefaults();
        mOldStaging = ZModuleInstance::sExperimentStagingPath;
        mOldHardReset = ZModuleInstance::GetModuleRequiresHardReset();
        ZModuleInstance::SetExperimentStagingPath(QDir(mFolder.path()));
        ZModuleInstance::CreateStagingSubDirectories();
        ZModuleInstance::SetModuleRequiresHardReset(false);
    }
    ~StagingFolder()
    {
        ZModuleInstance::SetModuleRequiresHardReset(mOldHardReset);
        ZModuleInstance::sExperimentStagingPath = mOldStaging;
    }

    QString DataPath(const QString& name) const { return mFolder.path() + "/data/" + name; }
    QString StagingPath(const QString& relative) const { return mFolder.path() + "/" + relative; }
    QByteArray FileBytes(const QString& relative) const
    {
        QFile f(StagingPath(relative));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QDomElement NewElement(const QString& tag = QStringLiteral("Storage"))
    {
        QDomElement e = mDocument.createElement(tag);
        mDocument.appendChild(e);
        return e;
    }

    QTemporaryDir mFolder;
    QDomDocument mDocument;

private:
    QDir mOldStaging;
    bool mOldHardReset = true;
};

class StagingFolderTest : public ::testing::Test, public StagingFolder
{
protected:
    void SetUp() override { ASSERT_TRUE(mFolder.isValid()); }
};

// Limits the size of files this process may write, as a full disk would.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &mOld);
        mOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = mOld;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { Lift(); }
    void Lift()
    {
        if (mLifted)
            return;
        setrlimit(RLIMIT_FSIZE, &mOld);
        std::signal(SIGXFSZ, mOldHandler);
        mLifted = true;
    }

private:
    rlimit mOld{};
    void (*mOldHandler)(int) = nullptr;
    bool mLifted = false;
};


// A small file system (tmpfs) mounted over the staging folder's "data"
// sub-folder while it lives: the disk the storage files fill up. Mounting needs
// root; where it is refused, Reason() says why, for the test to skip with.
class SmallDataDisk
{
public:
    SmallDataDisk(const StagingFolder& staging, unsigned int kilobytes)
        : mPath(QFile::encodeName(staging.DataPath(QString())))
    {
        const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k";
        if (::mount("tmpfs", mPath.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) == 0)
            mMounted = true;
        else
            mReason = "cannot mount a small tmpfs over the data folder (" + std::string(std::strerror(errno))
                + "); this needs root";
    }
    ~SmallDataDisk()
    {
        if (mMounted)
            ::umount2(mPath.constData(), MNT_DETACH);
    }
    SmallDataDisk(const SmallDataDisk&) = delete;
    SmallDataDisk& operator=(const SmallDataDisk&) = delete;

    bool IsMounted() const { return mMounted; }
    const std::string& Reason() const { return mReason; }

private:
    QByteArray mPath;
    bool mMounted = false;
    std::string mReason;
};
