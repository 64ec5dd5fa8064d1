// Oldest-format file bytes published by OTKHandler as experiment JSON and run
// data files into a fresh folder: the written "experiment.json" always parses,
// and nothing is written outside the folder.
#include "FuzzHome.h"
#include "OTKImportTestAccess.h"

#include "RecordFile/Compartment.h"
#include "catalogue/MeasurementUnitManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

QString gRoot;
QString gWork;
QStringList gOthers;
int gRun = 0;

void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// Every file below the root, temporary files included.
QStringList Files(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

QStringList Others()
{
    QStringList others;
    for (const QString& path : Files(gRoot))
        if (!path.startsWith(gWork + QLatin1Char('/')))
            others << path;
    return others;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    gRoot = OstranaFuzz::MakeHome();
    setenv("TMPDIR", (gRoot + "/tmp").toLocal8Bit().constData(), 1);
    setenv("XDG_CACHE_HOME", (gRoot + "/cache").toLocal8Bit().constData(), 1);
    QDir().mkpath(gRoot + "/tmp");
    qInstallMessageHandler(&Quiet);
    new QCoreApplication(*argc, *argv);
    gWork = gRoot + QStringLiteral("/work");
    // The unit tables are made once, with whatever files they make.
    MeasurementUnitManager::getInstance();
    gOthers = Others();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString folder = gWork + QStringLiteral("/%1").arg(++gRun);
    {
        std::vector<unsigned char> bytes(data, data + size);
        Compartment root;
        if (root.Initialize(bytes.data(), static_cast<unsigned int>(bytes.size())) != 0)
            return 0;
        OSTRAExperimentCompartment view(&root);
        OTKImport handler;
        OTKImportTestAccess::SetWorkingFolder(handler, folder.toStdString());
        const bool published = handler.publishExperimentJson(view);

        QFile json(folder + QStringLiteral("/EPUB/config/experiment.json"));
        if (!published || !json.open(QIODevice::ReadOnly))
            std::abort(); // a fresh folder takes every file
        const QByteArray text = json.readAll();
        rapidjson::Document document;
        document.Parse(text.constData(), static_cast<size_t>(text.size()));
        if (document.HasParseError() || !document.IsObject())
            std::abort(); // the converter could not read it
    }
    for (const QString& path : Files(gWork)) {
        if (!path.startsWith(folder + QStringLiteral("/EPUB/config/")))
            std::abort(); // written outside the folder
    }
    if (Others() != gOthers)
        std::abort(); // written elsewhere, or a temporary file left behind
    QDir(folder).removeRecursively();
    return 0;
}
