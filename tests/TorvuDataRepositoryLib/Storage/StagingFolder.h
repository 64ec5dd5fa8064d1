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

#include <csignal>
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

