// Bytes as "datasheet.lang": the translation load of the unit tables in two
// languages, then the file readers over the same bytes in memory.
#include "FuzzHome.h"
#include "catalogue/MeasurementUnitManager.h"
#include "support/MyFile.h"

#include "System/ZModuleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// Takes each input down two paths: as a file on disk that a new MeasurementUnitManager loads, and
// as a memory buffer that ReadAll walks with MyFile, the bytes themselves choosing the calls. The
// initializer must run first, because it makes the folder for gLangFile and points the common
// resource path at it. Results of the lookups and reads are not compared with anything.
QString gLangFile;

void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

void ReadAll(std::vector<unsigned char>& bytes)
{
    MyFile file;
    if (!file.Open(bytes.data(), bytes.size()))
        return;
    // This is 1537 bytes, while the largest count passed along with it is 253, the highest byte
    // value that leaves 1 modulo 6.
    char text[1024 / 2 * 3 + 1];
    unsigned count = 0;
    // Every pass moves on or stops, so the loop ends.
    while (file.GetPos() < file.GetLength()) {
        const unsigned long before = file.GetPos();
        unsigned char choice = 0;
        if (!file.Read(&choice))
            break;
        switch (choice % 6) {
        case 0:
            file.ReadString(text, 64, &count);
            break;
        case 1:
            file.ReadWideString(text, choice, &count);
            break;
        case 2: {
            unsigned short tag = 0;
            unsigned length = 0;
            if (file.ReadTagHdr(&tag, &length))
                file.Skip(length);
            break;
        }
        case 3:
            file.GetStrLen();
            file.Skip(0);
            break;
        case 4: {
            double value = 0;
            file.Read(&value);
            break;
        }
        default:
            file.ReadString(text, 4, nullptr);
            break;
        }
        // Reading the choice byte is not proof of progress, since a later call in the same pass
        // could move the position back and repeat the loop forever.
        if (file.GetPos() <= before)
            break;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    const QString root = OstranaFuzz::MakeHome();
    qInstallMessageHandler(&Quiet);
    // QCoreApplication keeps a reference to argc, so it gets the runner's own variable, and it is
    // left alive until the process ends.
    new QCoreApplication(*argc, *argv);
    QDir().mkpath(root + "/resources/Sensors");
    ZModuleInstance::SetCommonResourcePath(root + "/resources");
    gLangFile = root + "/resources/Sensors/datasheet.lang";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        QFile file(gLangFile);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    {
        MeasurementUnitManager units;
        units.initializeTranslationMaps(7, 1);
        units.getSensorNameTranslationForSensorId(1);
        units.getUnitNameTranslationForEnglishName("deg C");
    }
    std::vector<unsigned char> bytes(data, data + size);
    ReadAll(bytes);
    return 0;
}
