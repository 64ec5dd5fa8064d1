// Archive bytes through unpacking: the whole archive, one named entry and the
// cover image. Whatever the bytes, nothing may appear outside the folder an
// archive is unpacked into, and a refused archive leaves that folder as it was.
#include "FuzzHome.h"
#include "Zip/ZipManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <string>

namespace {

QString gBox;

void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

QStringList Listing(const QString& folder)
{
    QStringList names;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        names << it.next();
    names.sort();
    return names;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    const QString root = OstranaFuzz::MakeHome();
    qInstallMessageHandler(&Quiet);
    new QCoreApplication(*argc, *argv);
    gBox = root + "/box";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Byte for byte: entry names need not be valid UTF-8.
    std::error_code ignored;
    std::filesystem::remove_all(gBox.toStdString(), ignored);
    QDir().mkpath(gBox + "/dest");
    {
        QFile keep(gBox + "/dest/keep");
        if (!keep.open(QIODevice::WriteOnly))
            std::abort();
        keep.write("kept");
    }
    const std::string archive = (gBox + "/archive.zip").toStdString();
    {
        QFile file(QString::fromStdString(archive));
        if (!file.open(QIODevice::WriteOnly))
            std::abort();
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    ZipManager* zip = ZipManager::sharedInstance();
    const QStringList before = Listing(gBox + "/dest");
    const bool ok = zip->unzipFileAtPath(archive, (gBox + "/dest").toStdString());
    if (!ok && Listing(gBox + "/dest") != before)
        std::abort(); // a refused archive changed the destination
    zip->unzipSpecificFileAtPath(archive, "EPUB/config/toc.json", (gBox + "/one").toStdString());
    zip->unzipFirstPageImageForEpubAtPath(archive, (gBox + "/cover").toStdString());
    const double fraction = zip->getZipCompletionPercentage();
    if (!(fraction >= 0.0 && fraction <= 1.0))
        std::abort();
    // Only the archive and the three folders may exist beside each other.
    for (const QString& name : QDir(gBox).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        if (name != "archive.zip" && name != "dest" && name != "one" && name != "cover")
            std::abort();
    if (QFileInfo::exists(QDir(gBox).absoluteFilePath("../x")) || QFileInfo::exists(QDir(gBox).absoluteFilePath("../x.txt")))
        std::abort();
    return 0;
}
