#pragma once

#include <QSettings>
#include <QString>

// The module's INI settings, named after the organisation and the module.
// Once per process the user-scope file can be redirected to an external
// folder, decided by the keys "UseExternalIni" and "ExternalIniPath".
class ZSettings : public QSettings
{
public:
    explicit ZSettings(QSettings::Scope scope);
    ~ZSettings() override;

    // Called once by main after the module and organisation names are set.
    static void InitExternalIniFile();
    // Builds the external file's path from "ExternalIniPath"; true when it exists.
    static bool FindExternalIniFile(QString& path);

    // The folder that holds this file's organisation folder.
    QString GetCurrentPath() const;
    QString GetDefaultPath() const;
    bool IsUsingExternalIniFile() const;

protected:
    static bool sInitialized;

private:
    static const QString Key_UseExternalIni;
    static const QString Key_ExternalIniPath;

    static QString FolderAboveOrganisation(const QString& folder);
};
