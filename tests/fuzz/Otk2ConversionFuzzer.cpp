// Zipped-format workbook folders through the workbook manager's whole
// conversion on the started engine: the bytes up to the first zero byte are
// "experiment.json", each further zero-separated part one of the run files
// the document may name. Nothing outside "EPUB/config" may be written or
// deleted, however the document names its files.
#include "FuzzEngine.h"
#include "FuzzHome.h"
#include "workbook/WorkbookManager.h"

#include <QDirIterator>
#include <QMap>

#include <cstdint>
#include <cstdlib>

using OstranaFuzz::RunOnEngine;
using OstranaFuzz::WriteFile;

namespace {

const char* const kCatalogue = R"(<Datasheets>
<Sensors>
  <Sensor ID="7" Tag="TempTag"><Measurement ID="1" NameTag="Temp" UnitType="degC"/></Sensor>
  <Sensor ID="21013" Tag="CountTag"><Measurement ID="0" NameTag="Counts"/><Measurement ID="1" NameTag="Rate"/></Sensor>
  <Sensor ID="1131" Tag="RotaryTag"><Measurement ID="1" NameTag="Angle"/></Sensor>
  <Sensor ID="23005" Tag="TimerTag"><Measurement ID="0" NameTag="Gate"/></Sensor>
</Sensors>
<SensorGroups><Group ID="20" SensorIDs="23001-23004"/></SensorGroups>
<Units><UnitGroup ID="15" Tag="T"><Unit ID="0" Tag="degC"/><Unit ID="1" Tag="degF"/></UnitGroup></Units>
</Datasheets>)";

const char* const kRunFiles[] = {"run_M2_R0.csv", "run_M2_R1.csv", "run_M3_R0.csv", "run_M4_R0.csv",
                                 "run_M5_R0.csv", "notes.csv"};

WorkbookManager* gManager = nullptr;
QString gRoot;
QString gConfig;
QMap<QString, QByteArray> gOutside;

// Every file below the root but those of the configuration folder, with its bytes.
QMap<QString, QByteArray> FilesOutsideConfig()
{
    QMap<QString, QByteArray> files;
    QDirIterator it(gRoot, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.startsWith(gConfig + QLatin1Char('/')))
            continue;
        QFile file(path);
        files.insert(path, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>"));
    }
    return files;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    gRoot = OstranaFuzz::MakeHome();
    setenv("TMPDIR", (gRoot + "/tmp").toLocal8Bit().constData(), 1);
    setenv("XDG_CACHE_HOME", (gRoot + "/cache").toLocal8Bit().constData(), 1);
    QDir().mkpath(gRoot + "/tmp");
    const QString resources = gRoot + QStringLiteral("/resources");
    WriteFile(resources + QStringLiteral("/Strings/Ostra_enu.json"), "{\"20202\": \"Run %d\"}");
    WriteFile(resources + QStringLiteral("/Sensors/datasheets.xml"), kCatalogue);
    WriteFile(resources + QStringLiteral("/Sensors/DatasheetStrings_enu.txt"),
              "[SensorStrings]\nTempTag=Temperature\n[UnitStrings]\ndegC=\u00B0C\ndegF=\u00B0F\n");
    WriteFile(gRoot + QStringLiteral("/config/Torvu/Ostrana.ini"),
              ("[Paths]\nResourcesFolder=" + resources + "\n").toUtf8());
    qInstallMessageHandler(&OstranaFuzz::Quiet);
    OstranaFuzz::StartEngineController(argc, argv);
    RunOnEngine([] { gManager = new WorkbookManager(QStringLiteral("fuzz")); });
    const QString workbook = QString::fromStdString(gManager->mWorkbookPath);
    if (!workbook.startsWith(gRoot + QLatin1Char('/')))
        std::abort(); // the working folder must lie in the fuzzer's own
    gConfig = workbook + QStringLiteral("/EPUB/config");
    // Files of the same names outside the configuration folder, which a
    // document's paths may point at.
    for (const char* name : kRunFiles) {
        WriteFile(workbook + QStringLiteral("/EPUB/") + QLatin1String(name), "X,Y\n0,1\n1,2\n");
        WriteFile(gRoot + QStringLiteral("/") + QLatin1String(name), "X,Y\n0,1\n1,2\n");
    }
    WriteFile(workbook + QStringLiteral("/EPUB/html/page1.html"), "<html></html>");
    QDir().mkpath(gConfig);
    gOutside = FilesOutsideConfig();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QDir(gConfig).removeRecursively();
    QDir().mkpath(gConfig);
    const QList<QByteArray> parts = QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size)).split('\0');
    WriteFile(gConfig + QStringLiteral("/experiment.json"), parts.value(0));
    for (int i = 1; i < parts.size() && i <= int(sizeof kRunFiles / sizeof kRunFiles[0]); ++i)
        WriteFile(gConfig + QLatin1Char('/') + QLatin1String(kRunFiles[i - 1]), parts.at(i));
    RunOnEngine([] { gManager->ConvertOTK2Experiment("fuzz.otk2", "1.0"); });
    if (FilesOutsideConfig() != gOutside)
        std::abort(); // something outside the configuration folder was written, changed or deleted
    return 0;
}
