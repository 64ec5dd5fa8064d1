#pragma once

// A workbook manager on a started data engine: the real repository,
// calculation manager, experiment control and hardware manager.
#include "Engine/EngineFixture.h"

#include "workbook/WorkbookManager.h"
#include "lifecycle/DataEngineController.h"

#include "Repository/ZDataRepository.h"
#include "System/ZModuleInstance.h"

#include <QDir>

#include <memory>

using EngineTest::RunOnEngine;

class WorkbookEngineTest : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(StartEngine());
        const QString session = QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
        ASSERT_TRUE(RunOnEngine([this, session] {
            mManager = std::make_unique<WorkbookManager>(session);
            mRepository = static_cast<ZDataRepository*>(ZData::Repository());
        }));
        mFolder = OstraTest::FromStd(mManager->mWorkbookPath);
        QDir(OstraTest::FromStd(mManager->mSessionTempPath)).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(Config()));
        // What the hardware shim's staging call will do for the manager: the
        // repository keeps its data files in the config folder.
        ASSERT_TRUE(RunOnEngine([this] {
            ZModuleInstance::SetExperimentStagingPath(QDir(Config()));
            ZModuleInstance::CreateStagingSubDirectories();
        }));
    }
    void TearDown() override
    {
        // The manager's timer belongs to the data-engine thread.
        EXPECT_TRUE(RunOnEngine([this] { mManager.reset(); }));
        EngineFixture::TearDown();
        if (!mFolder.isEmpty())
            QDir(mFolder).removeRecursively();
    }
    QString Config() const { return mFolder + QStringLiteral("/EPUB/config/"); }
    QByteArray MainXml() const { return OstraTest::ReadFile(Config() + QStringLiteral("main.xml")); }

    std::unique_ptr<WorkbookManager> mManager;
    ZDataRepository* mRepository = nullptr;
    QString mFolder;
};
