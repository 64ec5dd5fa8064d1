#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "Settings/ZSettings.h"
#include "System/ZModuleInstance.h"
#include "TestEnvironment.h"

namespace {

QStringList gMessages;

void Capture(QtMsgType, const QMessageLogContext&, const QString& text)
{
    gMessages.append(text);
}

// Lets a test start the once-per-process redirection again.
struct ZSettingsAccess : ZSettings
{
    static void ForgetInitialization() { sInitialized = false; }
};

class SettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mSavedOrganisation = QCoreApplication::organizationName();
        mSavedModule = ZModuleInstance::GetModuleName();
        QCoreApplication::setOrganizationName("Torvu");
        ZModuleInstance::SetModuleName("Ostrana");
        mConfig = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        QFile::remove(DefaultFile());
        ZSettingsAccess::ForgetInitialization();
        ASSERT_TRUE(mDir.isValid());
    }
    void TearDown() override
    {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, mConfig);
        QFile::remove(DefaultFile());
        ZSettingsAccess::ForgetInitialization();
        QCoreApplication::setOrganizationName(mSavedOrganisation);
        ZModuleInstance::SetModuleName(mSavedModule);
    }

    QString DefaultFile() const { return mConfig + "/Torvu/Ostrana.ini"; }

    static void WriteDefault(const QVariant& useExternal, const QString& path)
    {
        ZSettings settings(QSettings::UserScope);
        if (useExternal.isValid())
            settings.setValue("UseExternalIni", useExternal);
        if (!path.isNull())
            settings.setValue("ExternalIniPath", path);
    }

    // An external file with one value of its own.
    static void WriteExternal(const QString& folder)
    {
        QDir(folder).mkpath("Torvu");
        QSettings external(folder + "/Torvu/Ostrana.ini", QSettings::IniFormat);
        external.setValue("Marker", "external");
    }

    static QStringList Init()
    {
        gMessages.clear();
        QtMessageHandler previous = qInstallMessageHandler(Capture);
        ZSettings::InitExternalIniFile();
        qInstallMessageHandler(previous);
        return gMessages;
    }

    QString mSavedOrganisation;
    QString mSavedModule;
    QString mConfig;
    QTemporaryDir mDir {OstranaTest::TempRoot() + "/ini-XXXXXX"};
};

} // namespace

TEST_F(SettingsTest, DefaultLocationIsTheConfigFolder)
{
    ZSettings settings(QSettings::UserScope);
    EXPECT_EQ(settings.format(), QSettings::IniFormat);
    EXPECT_EQ(settings.fileName(), DefaultFile());
    EXPECT_EQ(settings.GetDefaultPath(), mConfig);
    EXPECT_EQ(settings.GetCurrentPath(), mConfig);
    EXPECT_FALSE(settings.IsUsingExternalIniFile());

    EXPECT_EQ(Init(), QStringList({"Default settings file: " + DefaultFile()}));
    EXPECT_FALSE(settings.IsUsingExternalIniFile());
}

TEST_F(SettingsTest, ExternalSwitchWithoutPathIsNotFound)
{
    WriteDefault(true, QString());
    EXPECT_EQ(Init(), QStringList({"Default settings file: " + DefaultFile(),
                                   "External settings file   not found.)"}));
    EXPECT_FALSE(ZSettings(QSettings::UserScope).IsUsingExternalIniFile());
}

TEST_F(SettingsTest, MissingExternalFileKeepsDefault)
{
    WriteDefault(true, mDir.path() + "/nowhere");
    const QStringList log = Init();
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log.at(1), "External settings file  " + mDir.path() + "/nowhere/Torvu/Ostrana.ini not found.)");
    ZSettings settings(QSettings::UserScope);
    EXPECT_EQ(settings.fileName(), DefaultFile());
    EXPECT_FALSE(settings.IsUsingExternalIniFile());
}

TEST_F(SettingsTest, ExternalPathWithOrWithoutTrailingSeparator)
{
    WriteExternal(mDir.path());
    const QString expected = mDir.path() + "/Torvu/Ostrana.ini";
    for (const QString& given : {mDir.path(), mDir.path() + "/"}) {
        WriteDefault(QVariant(), given);
        QString path;
        EXPECT_TRUE(ZSettings::FindExternalIniFile(path));
        EXPECT_EQ(path, expected);
    }
    WriteDefault(QVariant(), "");
    QString untouched = "keep";
    EXPECT_FALSE(ZSettings::FindExternalIniFile(untouched));
    EXPECT_EQ(untouched, "keep");
}

TEST_F(SettingsTest, RedirectsToExistingExternalFileOnce)
{
    WriteExternal(mDir.path());
    WriteDefault(true, mDir.path() + "/");
    const QString externalFile = mDir.path() + "/Torvu/Ostrana.ini";

    EXPECT_EQ(Init(), QStringList({"Default settings file: " + DefaultFile(),
                                   "Using external settings file: " + externalFile}));
    {
        ZSettings settings(QSettings::UserScope);
        EXPECT_EQ(settings.fileName(), externalFile);
        EXPECT_TRUE(settings.IsUsingExternalIniFile());
        EXPECT_EQ(settings.GetCurrentPath(), mDir.path());
        EXPECT_EQ(settings.value("Marker").toString(), "external");
        EXPECT_TRUE(settings.value("UseExternalIni").toBool());
        EXPECT_EQ(settings.value("ExternalIniPath").toString(), mDir.path());
    }
    // The default file keeps its own keys, so the next start decides again.
    QSettings defaults(DefaultFile(), QSettings::IniFormat);
    EXPECT_EQ(defaults.value("ExternalIniPath").toString(), mDir.path() + "/");
    EXPECT_FALSE(defaults.contains("Marker"));

    EXPECT_TRUE(Init().isEmpty());
}

TEST_F(SettingsTest, FolderWhoseNameContainsOrganisationStaysIntact)
{
    const QString shared = mDir.path() + "/Torvu-shared";
    WriteExternal(shared);
    WriteDefault(true, shared);
    const QStringList log = Init();
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log.at(1), "Using external settings file: " + shared + "/Torvu/Ostrana.ini");
    ZSettings settings(QSettings::UserScope);
    EXPECT_EQ(settings.value("Marker").toString(), "external");
    EXPECT_EQ(settings.value("ExternalIniPath").toString(), shared);
    EXPECT_EQ(settings.GetCurrentPath(), shared);
}

TEST_F(SettingsTest, MalformedDefaultFileAndNonFileTargetKeepDefault)
{
    QDir(mDir.path()).mkpath("Torvu/Ostrana.ini"); // a folder, not a file
    QDir().mkpath(mConfig + "/Torvu");
    QFile file(DefaultFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("[[broken\n\xff\xfe\x01garbage\n=\n[General]\nUseExternalIni=true\nExternalIniPath=")
               + mDir.path().toUtf8() + "\n");
    file.close();

    const QStringList log = Init();
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log.at(1), "External settings file  " + mDir.path() + "/Torvu/Ostrana.ini not found.)");
    EXPECT_EQ(ZSettings(QSettings::UserScope).fileName(), DefaultFile());
}
