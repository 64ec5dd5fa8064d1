#include "OstranaMainWindow.h"
#include "Ostrana/CloseSignals.h"
#include "Ostrana/DumpEnvironment.h"
#include "Ostrana/OstranaApplication.h"

#include "Files/FileAdapter.h"
#include "Panels/OpenFilePanel.h"
#include "Panels/PrintDocument.h"
#include "Settings/ZSettings.h"
#include "System/ZModuleInstance.h"
#include "System/ZVersion.h"
#include "Updates/ZUpdateManager.h"
#include "support/LocaleManager.h"
#include "support/CrashpadDatabase.h"
#include "support/CreateLog.h"
#include "viewmodels/UpdateManagerEvents.h"
#include "Updates/ZUpdatePlatform.h"
#include "Zip/ZipManager.h"

#include <QDateTime>
#include <QUrl>
#include <QVariant>
#include <QtDebug>

#include <memory>

namespace {

const QString applicationName = QStringLiteral("Ostrana");

// The maker's reverse-domain identifier; a setting.
const char* const kOrganisationDomainKey = "Application/OrganisationDomain";
const char* const kDefaultOrganisationDomain = "com.torvu";
// The update server's base address (ends with a slash); no default server.
const char* const kUpdatesBaseKey = "Updates/MetadataBaseAddress";
const char* const kUpdateMetadataFile = "SoftwareUpdates.xml";
// The crash-collection server; none by default.
const char* const kCrashUploadKey = "Crash/UploadAddress";
// Plain http addresses for updates and crash uploads only when this is true.
const char* const kAllowInsecureKey = "Network/AllowInsecureAddresses";

void LogGuiLines()
{
    qDebug() << "---";
    qDebug() << "";
    qDebug() << "Starting with GUI";
    qDebug() << "";
}

} // namespace

int main(int argc, char* argv[])
{
    const OstranaEntry::CommandLine commandLine = OstranaEntry::ScanArguments(argc, argv);

    CreateLog();
    OstranaEntry::DumpEnvironment(argc, argv);
    OstranaEntry::RaiseOpenFileLimit();
    ZModuleInstance::SetModuleName(applicationName);

    // Qt WebEngine shares its GL contexts; it must be asked before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    auto* application = new OstranaApplication(argc, argv);
    QCoreApplication::setApplicationName(applicationName);
    QCoreApplication::setOrganizationName(QStringLiteral("Torvu"));
    {
        ZSettings settings(QSettings::UserScope);
        QCoreApplication::setOrganizationDomain(
                settings.value(QLatin1String(kOrganisationDomainKey), QLatin1String(kDefaultOrganisationDomain))
                        .toString());
    }
    ZSettings::InitExternalIniFile();
    // What a save killed in an earlier run left beside its workbook.
    ZipManager::removeStaleTemporaries();

    ZSettings settings(QSettings::UserScope);
    const bool allowInsecure = settings.value(QLatin1String(kAllowInsecureKey), false).toBool();
    CrashpadDatabase::SetAllowInsecureAddresses(allowInsecure);
    CrashpadDatabase::InitializeCrashpad("Ostrana", "/../Resources/crashpad_handler",
                                         settings.value(QLatin1String(kCrashUploadKey)).toString().toStdString(),
                                         GetStandardLogFileFullPath(), false);

    LogGuiLines();
    application->setProperty("ApplicationVersion", OstranaEntry::VersionText());

    QString updatesMetadataUrlPath = settings.value(QLatin1String(kUpdatesBaseKey)).toString();
    if (!commandLine.updateBaseOverride.isEmpty())
        updatesMetadataUrlPath = commandLine.updateBaseOverride;
    ZUpdateManager::Initialize(QUrl(updatesMetadataUrlPath + QLatin1String(kUpdateMetadataFile)), applicationName,
                               ZUpdatePlatform::PlatformID(), ZVersion::FromText(ZVersion::fromResource()),
                               applicationName);
    if (ZUpdateManager::sInstance)
        ZUpdateManager::sInstance->SetAllowInsecureAddresses(allowInsecure);
    // The update view model hears the manager through this relay, subscribed here on the GUI thread.
    UpdateManagerEvents::Attach(ZUpdateManager::sInstance.get());

    // The file panels and printing need widgets; the headless file layer reaches them through these.
    OpenFilePanel::sharedInstance()->setStringLookup(
            [](int key) { return LocaleManager::getInstance()->getQStringForKey(key); });
    FileAdapter::setFilePanelHost(OpenFilePanel::sharedInstance());
    FileAdapter::setPrintHost(PrintDocument::sharedInstance());

    // A logout or a terminal's Ctrl-C closes the window in order, as closing it does.
    auto closeSignals = std::make_unique<CloseSignals>();
    {
        OstranaMainWindow window;
        QObject::connect(closeSignals.get(), &CloseSignals::closeRequested, &window, &OstranaMainWindow::closeApp);
        application->setActivationWindow(&window, true);
        QObject::connect(application, &OstranaApplication::messageReceived, &window, &OstranaMainWindow::activate);
        QObject::connect(application, &OstranaApplication::commandLineOpenFile, &window,
                         &OstranaMainWindow::commandLineOpenFile);
        if (!commandLine.pageArguments.isEmpty())
            window.setCommandLineArguments(commandLine.pageArguments);
        window.show();
        LogGuiLines();
        application->exec();
    }
    UpdateManagerEvents::Detach();

    const QString hyphens(48, QLatin1Char('-'));
    qDebug() << "";
    qDebug() << hyphens;
    qDebug() << "";
    qDebug() << "Ostrana shutting down " << QDateTime::currentDateTime().toString(Qt::TextDate);
    qDebug() << "";
    qDebug() << hyphens;
    CloseLog();
    closeSignals.reset();
    delete application;
    return 0;
}
