// A workbook's own documents through the page operations: the first byte
// chooses whether the rest becomes "toc.json" (0) or the page file it lists
// (1). Nothing outside the working folder may change.
#include "FuzzEngine.h"
#include "FuzzHome.h"
#include "support/FileManager.h"
#include "workbook/WorkbookManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

using OstranaFuzz::WriteFile;

namespace {

// Runs WorkbookManager's page operations over a small workbook that is written anew for each
// input. The manager and the sentinel path are made once and shared by all inputs, while the
// folder is removed and refilled each time. One document in it comes from the input and the others
// are fixed, so that the operations find a page to work on. Afterwards three keep files are
// compared byte for byte, and any difference aborts.
std::unique_ptr<WorkbookManager> gManager;
QString gSentinel;

// A file that is missing or cannot be opened reads as empty, which never equals the keep text, so
// a deleted keep file is noticed just like a changed one.
QByteArray Read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    OstranaFuzz::MakeHome();
    qInstallMessageHandler(&OstranaFuzz::Quiet);
    new QCoreApplication(*argc, *argv);
    gManager = std::make_unique<WorkbookManager>(QStringLiteral("fuzz"));
    // Beside the working folder, and in each folder a "../" could reach.
    gSentinel = QString::fromStdString(gManager->mSessionTempPath) + QStringLiteral("/torvu/keep.json");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte is the selector, so an empty input has nothing to choose with; a single byte
    // gives an empty document.
    if (size == 0)
        return 0;
    const QByteArray text(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1));
    const QString workbook = QString::fromStdString(gManager->mWorkbookPath);
    // Must come before the keep files are written, because two of them lie inside this folder.
    QDir(workbook).removeRecursively();
    const QString config = workbook + QStringLiteral("/EPUB/config/");
    const QString html = workbook + QStringLiteral("/EPUB/html/");
    // Holds the same id as oldId below, so a replacement that strayed into a keep file would turn
    // its "0a" into "0b" and show up in the comparison.
    const QByteArray keep("{\"measurementEUID\": \"{00000000-0000-0000-0000-00000000000a}\"}");
    for (const QString& path : {gSentinel, workbook + QStringLiteral("/keep.json"),
                                workbook + QStringLiteral("/EPUB/keep.json")})
        WriteFile(path, keep);
    // Taken from the workbook folder, this path resolves to its "keep.json": "images/../.." climbs
    // out of "EPUB". Deleting the page must not take that file along as one of its images.
    WriteFile(html + QStringLiteral("pageA.html"),
              "<div style=\"background-image: url(EPUB/images/../../keep.json);\">");

    const ExperimentUID oldId(QStringLiteral("{00000000-0000-0000-0000-00000000000a}"));
    const ExperimentUID newId(QStringLiteral("{00000000-0000-0000-0000-00000000000b}"));
    if (data[0] % 2 == 0) {
        WriteFile(config + QStringLiteral("toc.json"), text);
        WriteFile(config + QStringLiteral("pageA.json"), "{\"items\": [{\"displayType\": \"FFT\"}]}");
        gManager->notifyHotSpotsAddedToPage(0, 1, true);
        gManager->addWorkbookPage(1, "B", "{\"pageName\": \"B\"}", "<p/>", false, false, "1.0");
        gManager->ReplaceMeasurementEUIDInPageJSON(oldId, newId);
        gManager->DoesSignalGeneratorScopeFFTorBreezelDisplayExist();
        gManager->updateVersionInfoJSON("2.0");
        // Deletion comes last, since it takes away what the calls above work on. For a list of two
        // pages counted from 0, 2 is past the end, the two zeros empty the list and -1 is
        // negative.
        for (int position : {2, 0, 0, -1})
            gManager->deleteWorkbookPage(position);
    } else {
        // The list is fixed and names "pageA.json", so the input is reached as page 0, which is
        // also the page deleted at the end.
        WriteFile(config + QStringLiteral("toc.json"),
                  "{\"tableOfContents\": [{\"jsonFile\": \"pageA.json\", \"htmlFile\": \"pageA.html\"}]}");
        WriteFile(config + QStringLiteral("pageA.json"), text);
        gManager->ReplaceMeasurementEUIDInPageJSON(oldId, newId);
        gManager->updateVersionInfoJSON("2.0");
        gManager->deleteWorkbookPage(0);
    }
    for (const QString& path : {gSentinel, workbook + QStringLiteral("/keep.json"),
                                workbook + QStringLiteral("/EPUB/keep.json")})
        if (Read(path) != keep)
            std::abort(); // a name from the workbook reached outside its folder
    return 0;
}
