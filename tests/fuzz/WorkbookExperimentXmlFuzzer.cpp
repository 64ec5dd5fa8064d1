// "main.xml" bytes read into the started data engine after its reset, as an
// open does; every document reads (an unparsable one as empty).
#include "FuzzEngine.h"
#include "FuzzHome.h"
#include "workbook/WorkbookManager.h"

#include <cstdint>
#include <cstdlib>

using OstranaFuzz::RunOnEngine;
using OstranaFuzz::WriteFile;

namespace {

WorkbookManager* gManager = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    const QString root = OstranaFuzz::MakeHome();
    const QString resources = root + QStringLiteral("/resources");
    WriteFile(resources + QStringLiteral("/Strings/Ostra_enu.json"), "{\"20202\": \"Run %d\"}");
    WriteFile(resources + QStringLiteral("/Sensors/datasheets.xml"), "<Datasheets/>");
    WriteFile(root + QStringLiteral("/config/Torvu/Ostrana.ini"),
              ("[Paths]\nResourcesFolder=" + resources + "\n").toUtf8());
    qInstallMessageHandler(&OstranaFuzz::Quiet);
    OstranaFuzz::StartEngineController(argc, argv);
    RunOnEngine([] { gManager = new WorkbookManager(QStringLiteral("fuzz")); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    WriteFile(QString::fromStdString(gManager->mWorkbookPath) + QStringLiteral("/EPUB/config/main.xml"),
              QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size)));
    RunOnEngine([] {
        DataEngineController::SynchronousReset();
        if (!gManager->ReadExperimentXML())
            std::abort(); // the file is there: it must read
    });
    return 0;
}
