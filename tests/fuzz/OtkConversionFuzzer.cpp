// Oldest-format file bytes through the workbook manager's whole conversion on
// the started engine, with the fixtures' sensor catalogue. Everything the
// conversion writes lands in the fuzzer's own folder: the working folder,
// and temporary files that are gone again afterwards.
#include "FuzzEngine.h"
#include "FuzzHome.h"
#include "OtkExperimentFixture.h"
#include "workbook/WorkbookManager.h"

#include <QDirIterator>
#include <QSet>

#include <cstdint>
#include <cstdlib>

using OstranaFuzz::RunOnEngine;
using OstranaFuzz::WriteFile;

namespace {

WorkbookManager* gManager = nullptr;
QString gRoot;
QString gWorkbook;
QString gInput;
QSet<QString> gFiles;

// Every file below the root but the working folder's.
QSet<QString> FilesOutsideWorkbook()
{
    QSet<QString> files;
    QDirIterator it(gRoot, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.startsWith(gWorkbook + QLatin1Char('/')))
            files.insert(path);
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
    WriteFile(resources + QStringLiteral("/Sensors/datasheets.xml"), OstranaTest::OtkExperimentFixture::kCatalogue);
    WriteFile(resources + QStringLiteral("/Sensors/DatasheetStrings_enu.txt"), OstranaTest::OtkExperimentFixture::kStrings);
    WriteFile(gRoot + QStringLiteral("/config/Torvu/Ostrana.ini"),
              ("[Paths]\nResourcesFolder=" + resources + "\n").toUtf8());
    qInstallMessageHandler(&OstranaFuzz::Quiet);
    OstranaFuzz::StartEngineController(argc, argv);
    RunOnEngine([] { gManager = new WorkbookManager(QStringLiteral("fuzz")); });
    gWorkbook = QString::fromStdString(gManager->mWorkbookPath);
    if (!gWorkbook.startsWith(gRoot + QLatin1Char('/')))
        std::abort(); // the working folder must lie in the fuzzer's own
    gInput = gRoot + QStringLiteral("/input/file.otk");
    WriteFile(gInput, QByteArray());
    QDir().mkpath(gWorkbook + QStringLiteral("/EPUB/config"));
    gFiles = FilesOutsideWorkbook();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    WriteFile(gInput, QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size)));
    RunOnEngine([] {
        rapidjson::Document pages;
        gManager->ConvertOTKExperiment(gInput.toStdString(), "1.0", pages);
    });
    // The data files of the conversion go with it; the folder stays for the next.
    QDir(gWorkbook + QStringLiteral("/EPUB/config/data")).removeRecursively();
    if (FilesOutsideWorkbook() != gFiles)
        std::abort(); // something was written outside the working folder, or left behind
    return 0;
}
