/*
 * Opens the module's INI settings and can move the user-scope file to an external folder. The
 * redirect reads two keys from the default file, checks that the external file exists and then
 * changes Qt's path for the whole process. Objects created afterwards use the new folder, so it
 * must run before other settings are opened.
 */
#include "Settings/ZSettings.h"

#include "Settings/ZSettingsLocation.h"
#include "Strings/QStringHelper.h"
#include "System/ZModuleInstance.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>

const QString ZSettings::Key_UseExternalIni = QStringLiteral("UseExternalIni");
const QString ZSettings::Key_ExternalIniPath = QStringLiteral("ExternalIniPath");

bool ZSettings::sInitialized = false;

ZSettings::ZSettings(QSettings::Scope scope)
    : QSettings(QSettings::IniFormat, scope, QCoreApplication::organizationName(), ZModuleInstance::GetModuleName())
{
}

ZSettings::~ZSettings() = default;

QString ZSettings::FolderAboveOrganisation(const QString& folder)
{
    // Only the organisation folder itself is dropped: a parent folder whose
    // name happens to contain the organisation name must stay intact.
    QString result = QStringHelper::StripTerminalSeparators(folder);
    // With the organisation "Org", "/cfg/Org" becomes "/cfg", while "/cfg/OrgData" stays whole.
    // Separators go first because a path ending in one has an empty file name.
    const QString organisation = QCoreApplication::organizationName();
    if (!organisation.isEmpty() && QFileInfo(result).fileName() == organisation)
        result.chop(organisation.length());
    return QStringHelper::StripTerminalSeparators(result);
}

void ZSettings::InitExternalIniFile()
{
    if (sInitialized)
        return;
    // Set before the work, so a failed search is not repeated either.
    sInitialized = true;

    ZSettings settings(QSettings::UserScope);
    qDebug().noquote() << QStringLiteral("Default settings file: ") + QDir::toNativeSeparators(settings.fileName());

    if (!settings.value(Key_UseExternalIni, false).toBool())
        return;

    QString path;
    // The path may exist as a folder, hence the second test.
    if (FindExternalIniFile(path) && QFileInfo(path).isFile()) {
        const QString folder = FolderAboveOrganisation(QFileInfo(path).absolutePath());
        // Qt appends organisation and file name itself, so it needs the folder above them.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);

        // A new object is needed, as setPath does not affect existing ones. The keys are written
        // so that later lookups in the external file find the same folder.
        ZSettings external(QSettings::UserScope);
        external.setValue(Key_UseExternalIni, true);
        external.setValue(Key_ExternalIniPath, folder);
        qDebug().noquote() << QStringLiteral("Using external settings file: ")
                + QDir::toNativeSeparators(external.fileName());
        return;
    }
    qDebug().noquote() << QStringLiteral("External settings file  %1 not found.)").arg(QDir::toNativeSeparators(path));
}

bool ZSettings::FindExternalIniFile(QString& path)
{
    ZSettings settings(QSettings::UserScope);
    const QString folder = settings.value(Key_ExternalIniPath).toString();
    if (folder.isEmpty())
        return false;
    // The folder "/cfg" gives "/cfg/Org/App.ini" for organisation Org and application App. The
    // path is set even when the file is missing, which lets the caller report it.
    path = QDir::toNativeSeparators(QStringHelper::EnsureTerminalSeparator(folder) + settings.organizationName()
                                    + QDir::separator() + settings.applicationName() + QStringLiteral(".ini"));
    return QFileInfo::exists(path);
}

QString ZSettings::GetCurrentPath() const
{
    return FolderAboveOrganisation(QFileInfo(fileName()).absolutePath());
}

QString ZSettings::GetDefaultPath() const
{
    return QStringHelper::StripTerminalSeparators(ZSettingsLocation::UserIniFolder());
}

// Offered with ZSettings's interface; only the tests ask for it.
bool ZSettings::IsUsingExternalIniFile() const
{
    // A new user-scope object makes the answer independent of this object's scope.
    ZSettings settings(QSettings::UserScope);
    return settings.GetCurrentPath() != GetDefaultPath();
}
