// The language settings file and the string dictionaries through the locale
// manager. The first byte chooses the file the rest becomes: ".locale.json",
// the default dictionary or a second dictionary.
#include "FuzzHome.h"
#include "support/FileManager.h"
#include "support/LocaleManager.h"

#include "Settings/ZSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

QString gSettings;
QString gStrings;

void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

void Write(const QString& path, const uint8_t* data, size_t size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // The home comes first, so that the environment already points into the fresh folder when the
    // application and the settings are created.
    const QString root = OstranaFuzz::MakeHome();
    qInstallMessageHandler(&Quiet);
    new QCoreApplication(*argc, *argv);

    gSettings = root + "/data/Torvu/Ostrana/.locale.json";
    gStrings = root + "/resources/Strings";
    QDir().mkpath(root + "/data/Torvu/Ostrana");
    QDir().mkpath(gStrings);
    ZSettings settings(QSettings::UserScope);
    settings.setValue(QStringLiteral("Paths/ResourcesFolder"), root + "/resources");
    // Writes the settings out now, so that the resources folder is on disk before a locale manager
    // looks for it.
    settings.sync();
    QFile::remove(gStrings + "/Ostra_enu.json");
    return 0;
}

// An input replaces one file and leaves the other two as earlier inputs wrote them, so the manager
// may meet a mix of several inputs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    switch (data[0] % 3) {
    case 0:
        Write(gSettings, data + 1, size - 1);
        break;
    case 1:
        Write(gStrings + "/Ostra_enu.json", data + 1, size - 1);
        break;
    default:
        Write(gStrings + "/Ostra_deu.json", data + 1, size - 1);
        break;
    }

    // The manager is destroyed after the write and made anew, since an instance left from the
    // previous input was created before this file had its present content.
    LocaleManager::destroyInstance();
    LocaleManager* locale = LocaleManager::getInstance();
    // The texts are not compared with anything; the calls are there to run the lookup, for keys a
    // dictionary may well lack.
    for (int key = 0; key <= 12; ++key)
        locale->getQStringForKey(key);
    locale->isRightToLeftLanguage();
    locale->isRightToLeftLanguageUsingLeftToRightNumber();
    wchar_t wide[16];
    // The count passed must match the length of the array, 16 wide characters.
    locale->CopyStringToWChar(4, 16, wide);

    std::string id = "enu";
    int number = 9;
    int subNumber = 1;
    LocaleManager::getLanguageInfo(id, number, subNumber);
    FileManager::getInstance()->getPrimaryAndSubLanguageNumbers(std::string());
    return 0;
}
