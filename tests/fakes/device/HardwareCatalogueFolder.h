#pragma once

#include <QMap>
#include <QString>
#include <QTemporaryDir>

namespace OstranaTest {

// A resource folder holding a small "Sensors/datasheets.xml" and string
// tables, written by the test. Creating one points the common resource path
// at it, forces the application language and drops the catalogue and
// hardware-string singletons so the next use loads this folder.
class HardwareCatalogueFolder
{
public:
    // `catalogue` is the whole XML text (empty: no datasheets.xml at all);
    // `tables` maps a language code ("enu") to the text of its string table.
    explicit HardwareCatalogueFolder(const QString& catalogue, const QMap<QString, QString>& tables = {},
                                     const QString& language = QStringLiteral("enu"));
    ~HardwareCatalogueFolder();

    QString Root() const { return mDir.path(); }
    QString SensorsPath() const { return mDir.path() + QStringLiteral("/Sensors/"); }
    void WriteFile(const QString& relativePath, const QByteArray& bytes) const;

    // Drops the singletons and loads the catalogue (returns the summary count).
    static int Load();
    static void Reset();

private:
    QTemporaryDir mDir;
};

} // namespace OstranaTest
