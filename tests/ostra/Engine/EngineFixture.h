#pragma once

#include "EngineWork.h"
#include "OstraTestSupport.h"
#include "System/ZModuleInstance.h"
#include "TestEnvironment.h"
#include "support/LocaleManager.h"
#include "lifecycle/DataEngineController.h"

#include <gtest/gtest.h>

#include "Threads/ZSemaphore.h"
#include <QTemporaryDir>

#include <functional>
#include <memory>

// A resources folder of the test's own with a string dictionary and, when the
// test asks, the datasheet catalogue; the test thread plays the GUI thread.
// The controller is stopped at the end.
class EngineFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mResources.isValid());
        // The controller names the module; settings must not move to another file mid-test.
        ZModuleInstance::SetModuleName(QStringLiteral("Ostrana"));
        mSetting = std::make_unique<OstraTest::ResourcesFolderSetting>(mResources.path());
        WriteDictionary(QByteArrayLiteral(R"({"0": "09", "1": "01", "4": ".", "9": "MDY", "10": "TRUE",
            "20202": "Run %d", "32005": "Data Set", "15143": "gt", "15144": "lt"})"));
        LocaleManager::destroyInstance();
    }
    void TearDown() override
    {
        DataEngineController::Stop();
        EXPECT_EQ(DataEngineController::sInstance, nullptr);
        LocaleManager::destroyInstance();
        mSetting.reset();
    }

    void WriteDictionary(const QByteArray& json)
    {
        ASSERT_TRUE(OstraTest::WriteFile(mResources.path() + QStringLiteral("/Strings/Ostra_enu.json"), json));
    }
    void WriteCatalogue()
    {
        ASSERT_TRUE(OstraTest::WriteFile(mResources.path() + QStringLiteral("/Sensors/datasheets.xml"), mCatalogueXml));
    }
    // Starts the controller and waits until the engine start has run (or,
    // without the catalogue, until the thread has taken its first work).
    void StartController()
    {
        DataEngineController::Start();
        ASSERT_NE(DataEngineController::sInstance, nullptr);
        ASSERT_TRUE(EngineTest::RunOnEngine([] {}));
    }
    static bool Started()
    {
        bool started = false;
        EXPECT_TRUE(EngineTest::RunOnEngine([&] { started = DataEngineController::sInstance->mStarted; }));
        return started;
    }
    // The whole engine: catalogue written, controller started and the start run.
    void StartEngine()
    {
        WriteCatalogue();
        ASSERT_NO_FATAL_FAILURE(StartController());
        ASSERT_TRUE(Started());
    }

    OstraTest::GuiQueue mGui;
    QTemporaryDir mResources;
    // What StartEngine writes as the datasheet catalogue.
    QByteArray mCatalogueXml = QByteArrayLiteral("<Datasheets/>");
    std::unique_ptr<OstraTest::ResourcesFolderSetting> mSetting;
};
