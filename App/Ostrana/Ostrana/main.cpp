#include "OstranaMainWindow.h"
#include "Ostrana/DumpEnvironment.h"
#include "Ostrana/OstranaApplication.h"

#include "Settings/ZSettings.h"
#include "System/ZModuleInstance.h"
#include "util/CreateLog.h"

#include <QDateTime>
#include <QVariant>
#include <QtDebug>

namespace {

const QString applicationName = QStringLiteral("Ostrana");

// The maker's reverse-domain identifier; a setting.
const char* const kOrganisationDomainKey = "Application/OrganisationDomain";
const char* const kDefaultOrganisationDomain = "com.torvu";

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

    LogGuiLines();
    application->setProperty("ApplicationVersion", OstranaEntry::VersionText());

    {
        OstranaMainWindow window;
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

    const QString hyphens(48, QLatin1Char('-'));
    qDebug() << "";
    qDebug() << hyphens;
    qDebug() << "";
    qDebug() << "Ostrana shutting down " << QDateTime::currentDateTime().toString(Qt::TextDate);
    qDebug() << "";
    qDebug() << hyphens;
    CloseLog();
    delete application;
    return 0;
}
