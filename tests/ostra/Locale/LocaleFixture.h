/*
 * Gives locale tests a known starting point: no settings file, US English as the system language
 * and a LocaleManager with nothing loaded. A test writes dictionaries and settings, then calls the
 * manager, which picks them up on its next load. A test that changes either after a load must call
 * destroyInstance() or send a locale request first.
 */
#pragma once

#include "Locale/ZPlatformLocale.h"
#include "OstraTestSupport.h"
#include "support/LocaleManager.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

// A resources folder of the test's own with a "Strings" folder, the support
// folder's ".locale.json" under the test's control, and a system language
// chosen by the test.
class LocaleFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mResources.isValid());
        RemoveSettings();
        // The list is static and outlives a test, so it is set afresh here.
        sPreferred = QStringList{QStringLiteral("en-US")};
        ZPlatformLocale::SetReader(&PreferredLanguages);
        LocaleManager::destroyInstance();
    }
    void TearDown() override
    {
        // Drops the dictionary read from this test's folder before the next test runs.
        LocaleManager::destroyInstance();
        ZPlatformLocale::SetReader(nullptr);
        RemoveSettings();
    }

    QString StringsFolder() const { return mResources.path() + QStringLiteral("/Strings"); }
    QString DictionaryPath(const QString& name) const { return StringsFolder() + QLatin1Char('/') + name; }
    void WriteDictionary(const QString& name, const QByteArray& json)
    {
        ASSERT_TRUE(OstraTest::WriteFile(DictionaryPath(name), json));
    }
    static QString SettingsPath() { return OstraTest::SupportFolder() + QStringLiteral("/.locale.json"); }
    static QString DocumentsSettingsPath()
    {
        return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/.locale.json");
    }
    static void WriteSettings(const QByteArray& json) { ASSERT_TRUE(OstraTest::WriteFile(SettingsPath(), json)); }
    static void RemoveSettings()
    {
        QFile::remove(SettingsPath());
        QFile::remove(DocumentsSettingsPath());
    }

    // Reads sPreferred at the time of the call, so a test may change the list after SetUp().
    static ZPlatformLocaleInfo PreferredLanguages()
    {
        ZPlatformLocaleInfo info;
        info.preferredLanguages = sPreferred;
        return info;
    }

    static QStringList sPreferred;
    QTemporaryDir mResources;
    // Must stay declared after mResources, whose path it takes when it is built.
    OstraTest::ResourcesFolderSetting mSetting{mResources.path()};
};
