#pragma once

#include "LogCapture.h"
#include "OstraWebPage.h"
#include "OstranaMainWindow.h"
#include "TestEnvironment.h"
#include "WebView.h"
#include "WindowTestPaths.h"

#include "Settings/ZSettings.h"
#include "System/ZModuleInstance.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QVariant>
#include <QWebEnginePage>

#include <memory>

// The real main window on the test page of this folder (through the
// resources setting), loaded and with its web channel up.
class WindowFixture : public ::testing::Test
{
protected:
    // The resources folder the window is started on.
    virtual QString ResourcesFolder() const { return QStringLiteral(OSTRANA_WINDOW_TEST_DIR); }
    // True in the page once it has loaded.
    virtual QString ReadyScript() const { return QStringLiteral("received.ready"); }

    void SetUp() override
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Torvu"));
        ZModuleInstance::SetModuleName(QStringLiteral("Ostrana"));
        {
            ZSettings settings(QSettings::UserScope);
            settings.setValue(QStringLiteral("Paths/ResourcesFolder"), ResourcesFolder());
        }
        OstranaMainWindow::sCommandLineArgument.clear();
        mWindow = std::make_unique<OstranaMainWindow>();
        mWindow->show();
        ASSERT_TRUE(OstranaTest::WaitUntil([&] { return Eval(ReadyScript()).toBool(); }, 30000))
                << "the test page did not load";
    }
    void TearDown() override
    {
        if (mWindow && mWindow->isVisible()) {
            mWindow->closeApp();
            EXPECT_TRUE(OstranaTest::WaitUntil([&] { return !mWindow->isVisible(); }, 20000));
        }
        mWindow.reset();
        ZSettings settings(QSettings::UserScope);
        settings.remove(QStringLiteral("Paths/ResourcesFolder"));
    }

    // The script's value in the page; invalid when it gives none in time.
    QVariant Eval(const QString& script, int timeoutMs = 5000)
    {
        auto answer = std::make_shared<QVariant>();
        auto done = std::make_shared<bool>(false);
        mWindow->GetWebView()->GetPage()->runJavaScript(script, [answer, done](const QVariant& value) {
            *answer = value;
            *done = true;
        });
        OstranaTest::WaitUntil([&] { return *done; }, timeoutMs);
        return *answer;
    }

    std::unique_ptr<OstranaMainWindow> mWindow;
};
