// Zipped-format pages through the converter's workspace step, over a small
// converted experiment (a temperature with a run of values, a height entered
// by hand and a constant): the bytes up to the first zero byte are "toc.json",
// each further zero-separated part a page document. A page written back must
// be JSON, and nothing outside "EPUB/config" may be written or deleted.
#include "FuzzEngine.h"
#include "FuzzHome.h"
#include "ZippedWorkbookWriter.h"
#include "workbook/WorkbookManager.h"

#include "Codecs/RapidJSONHeaders.h"

#include <QDirIterator>
#include <QMap>

#include <cstdint>
#include <cstdlib>

using OstranaFuzz::RunOnEngine;
using OstranaFuzz::WriteFile;
using OstranaTest::JsonValue;
using W = OstranaTest::ZippedWorkbookWriter;

namespace {

const char* const kCatalogue = R"(<Datasheets>
<Sensors><Sensor ID="7" Tag="TempTag"><Measurement ID="1" NameTag="Temp" UnitType="degC"/></Sensor></Sensors>
<Units><UnitGroup ID="15" Tag="T"><Unit ID="0" Tag="degC"/></UnitGroup></Units>
</Datasheets>)";

// The names the table of contents of the seeds lists, and names beside and above the folder.
const char* const kPages[] = {"page_0.json", "page_1.json", "page_2.json", "x.json"};

WorkbookManager* gManager = nullptr;
QString gRoot;
QString gConfig;
QByteArray gExperiment;
QMap<QString, QByteArray> gOutside;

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

QByteArray Read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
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
              "[SensorStrings]\nTempTag=Temperature\n[UnitStrings]\ndegC=\u00B0C\n");
    WriteFile(gRoot + QStringLiteral("/config/Torvu/Ostrana.ini"),
              ("[Paths]\nResourcesFolder=" + resources + "\n").toUtf8());
    qInstallMessageHandler(&OstranaFuzz::Quiet);
    OstranaFuzz::StartEngineController(argc, argv);
    RunOnEngine([] { gManager = new WorkbookManager(QStringLiteral("fuzz")); });
    const QString workbook = QString::fromStdString(gManager->mWorkbookPath);
    if (!workbook.startsWith(gRoot + QLatin1Char('/')))
        std::abort(); // the working folder must lie in the fuzzer's own
    gConfig = workbook + QStringLiteral("/EPUB/config");

    W writer(workbook);
    writer.experiment.Remove("sensorList").Set("sensorList", JsonValue::Array({W::Sensor(7)}));
    JsonValue temperature = W::SensorMeasurement(1, 0, "Temperature", 3, 6912);
    temperature.Remove("runList").Set("runList", JsonValue::Array({W::Run(true, 1.0, 1, writer.RunPath("run_M2_R0.csv")),
                                                                   W::Run(false, -1.0, 2, writer.RunPath("run_M2_R1.csv"))}));
    writer.experiment.Remove("measurementList")
        .Set("measurementList", JsonValue::Array({W::TimeEntry(), W::IndexEntry(), temperature,
                                                  W::UserEnteredMeasurement("Height", "cm"),
                                                  W::Calculation("Gravity", "g", "9.81", {})}));
    gExperiment = QByteArray::fromStdString(writer.experiment.Text());
    // Page files of the same names outside the configuration folder.
    for (const char* name : kPages) {
        WriteFile(workbook + QStringLiteral("/EPUB/") + QLatin1String(name), "{\"items\": []}");
        WriteFile(gRoot + QStringLiteral("/") + QLatin1String(name), "{\"items\": []}");
    }
    QDir().mkpath(gConfig);
    gOutside = FilesOutsideConfig();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QDir(gConfig).removeRecursively();
    QDir().mkpath(gConfig);
    WriteFile(gConfig + QStringLiteral("/experiment.json"), gExperiment);
    WriteFile(gConfig + QStringLiteral("/run_M2_R0.csv"), "X,Y\n0,0\n1,2\n2,6\n3,nan\n");
    WriteFile(gConfig + QStringLiteral("/run_M2_R1.csv"), "X,Y\n1,1\n1,1\n2,1\n2,3\n");
    const QList<QByteArray> parts = QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size)).split('\0');
    WriteFile(gConfig + QStringLiteral("/toc.json"), parts.value(0));
    QMap<QString, QByteArray> pages;
    for (int i = 1; i < parts.size() && i <= int(sizeof kPages / sizeof kPages[0]); ++i) {
        const QString path = gConfig + QLatin1Char('/') + QLatin1String(kPages[i - 1]);
        WriteFile(path, parts.at(i));
        pages.insert(path, parts.at(i));
    }
    RunOnEngine([] { gManager->ConvertOTK2Experiment("fuzz.otk2", "1.0"); });
    for (auto it = pages.cbegin(); it != pages.cend(); ++it) {
        const QByteArray after = Read(it.key());
        if (after == it.value())
            continue;
        rapidjson::Document document;
        document.Parse(after.constData(), size_t(after.size()));
        if (document.HasParseError() || !document.IsObject())
            std::abort(); // a page written back is no JSON object
    }
    if (FilesOutsideConfig() != gOutside)
        std::abort(); // something outside the configuration folder was written, changed or deleted
    return 0;
}
