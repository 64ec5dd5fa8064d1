/*
 * Writes a test's sensor catalogue and string tables into a temporary folder and points
 * process-wide settings at it. The constructor writes the files first, then sets the resource path
 * and language, and drops the cached singletons last, so that what loads next reads the new files.
 */
#include "HardwareCatalogueFolder.h"

#include "Catalogue/DatasheetManager.h"
#include "Locale/ZLocaleSettings.h"
#include "Resources/ZHWResourceInfo.h"
#include "System/ZModuleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace OstranaTest {

HardwareCatalogueFolder::HardwareCatalogueFolder(const QString& catalogue, const QMap<QString, QString>& tables,
                                                 const QString& language)
{
    QDir(mDir.path()).mkpath(QStringLiteral("Sensors"));
    if (!catalogue.isEmpty())
        WriteFile(QStringLiteral("Sensors/datasheets.xml"), catalogue.toUtf8());
    // A key of "enu" gives Sensors/DatasheetStrings_enu.txt; an empty map writes no table.
    for (auto it = tables.constBegin(); it != tables.constEnd(); ++it)
        WriteFile(QStringLiteral("Sensors/DatasheetStrings_%1.txt").arg(it.key()), it.value().toUtf8());
    ZModuleInstance::SetCommonResourcePath(mDir.path());
    ZLocaleSettings::sLocaleSettingsInstance.ForceLanguageCode(language, 0, 0);
    Reset();
}

HardwareCatalogueFolder::~HardwareCatalogueFolder()
{
    // The singletons go while the folder still exists, since mDir removes it only after this body.
    Reset();
    ZLocaleSettings::sLocaleSettingsInstance.ForceLanguageCode(QStringLiteral("enu"), 0, 0);
}

void HardwareCatalogueFolder::WriteFile(const QString& relativePath, const QByteArray& bytes) const
{
    const QString path = mDir.path() + QLatin1Char('/') + relativePath;
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

int HardwareCatalogueFolder::Load()
{
    Reset();
    return DatasheetManager::instance()->SummarizeSensors();
}

void HardwareCatalogueFolder::Reset()
{
    DatasheetManager::sInstance.reset();
    ZHWResourceInfo::sInstance.reset();
}

} // namespace OstranaTest
