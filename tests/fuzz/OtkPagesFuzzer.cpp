// Oldest-format file bytes through the direct converter's page extraction:
// the page document always writes as JSON, and the images it places lie in
// the workbook folder its conversion helper names, with nothing left behind.
#include "FakeConversionHelper.h"
#include "FuzzHome.h"

#include "Converters/OTKExperimentConvert.h"
#include "RecordFile/Compartment.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <cstdint>
#include <cstdlib>

namespace {

QString gRoot;
QString gWorkbook;
QString gInput;
// Sorted baseline of paths, taken once at start-up and compared after every input.
QStringList gOthers;

void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// Lists files only, so a new empty folder goes unnoticed, and compares paths, not contents.
// Sorting is needed because QDirIterator promises no order.
QStringList Others()
{
    QStringList others;
    QDirIterator it(gRoot, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.startsWith(gWorkbook + QLatin1Char('/')) && path != gInput)
            others << path;
    }
    others.sort();
    return others;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    gRoot = OstranaFuzz::MakeHome();
    // Set before any conversion runs, so that temporary files land below gRoot, where Others() can
    // see them.
    setenv("TMPDIR", (gRoot + "/tmp").toLocal8Bit().constData(), 1);
    QDir().mkpath(gRoot + "/tmp/ImageCache");
    qInstallMessageHandler(&Quiet);
    new QCoreApplication(*argc, *argv);
    gWorkbook = gRoot + QStringLiteral("/workbook");
    gInput = gRoot + QStringLiteral("/input.otk");
    gOthers = Others();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        // The inner block closes the file, flushing its bytes before the converter opens it by
        // path.
        QFile input(gInput);
        if (!input.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        input.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    {
        // The converter and its compartments are destroyed at the end of this block, before
        // Others() looks for leftovers.
        OstranaTest::FakeConversionHelper helper;
        helper.mFolder = gWorkbook;
        // Starts as an object because the check below demands one even when the input is refused
        // and no pages are extracted.
        rapidjson::Document pages(rapidjson::kObjectType);
        OTKExperimentConvert converter(&helper, QStringLiteral("1.0"), pages);
        if (converter.PrepareForConversion(gInput)) {
            OSTRAExperimentCompartment root(converter.GetRootCompartment());
            // The compartment comes from the converter, so this view must not own it.
            root.SetCompartmentOwnership(false);
            OSTRAWorkspaceCompartment workspace(nullptr);
            if (root.GetChild(4, workspace) == 0)
                converter.ExtractWorkbookPages(workspace, pages);
        }
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        // Accept fails when the writer refuses a value, such as a NaN or infinite double.
        if (!pages.Accept(writer))
            std::abort(); // a value JSON cannot hold
        rapidjson::Document again;
        again.Parse(buffer.GetString(), buffer.GetSize());
        if (again.HasParseError() || !again.IsObject())
            std::abort();
    }
    if (Others() != gOthers)
        std::abort(); // written outside the workbook folder, or a file left behind
    // Others() skips this folder, so images left here would silently carry over to the next input.
    QDir(gWorkbook).removeRecursively();
    return 0;
}
