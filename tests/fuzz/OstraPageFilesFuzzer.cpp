// The page's files that the file manager reads: the first byte chooses what
// the rest becomes. 0: a page's HTML, searched for its background image;
// 1: ".ZQinfo.json", read and written through the property operations and
// the outdated-workbook removal; 2: a workbook's "toc.json", packed into an
// archive and read back for the first page and its image.
#include "FuzzHome.h"
#include "Settings/ZSettings.h"
#include "Zip/ZipManager.h"
#include "workbook/FileHandler.h"
#include "support/FileManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

QString gRoot;

void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// Makes the folders as well, which the archive case needs because it removes the whole book each
// time. A length of 0 leaves an empty file.
void Write(const QString& path, const char* data, size_t size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(data, static_cast<qint64>(size));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    gRoot = OstranaFuzz::MakeHome();
    qInstallMessageHandler(&Quiet);
    new QCoreApplication(*argc, *argv);
    // The folder named "Course" in the settings below must exist under the resources; no lab file
    // is put in it here.
    QDir().mkpath(gRoot + "/resources/Experiments/Course");
    ZSettings settings(QSettings::UserScope);
    settings.setValue(QStringLiteral("Paths/ResourcesFolder"), gRoot + "/resources");
    settings.setValue(QStringLiteral("Files/OutdatedLabFolder"), QStringLiteral("Course"));
    settings.setValue(QStringLiteral("Files/OutdatedLabNames"), QStringList{QStringLiteral(" 1A Old.otklab")});
    settings.sync();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // For an input of one byte this points just past the data, which is fine as the length is then
    // 0 and nothing is read.
    const char* text = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;
    FileManager* files = FileManager::getInstance();
    switch (data[0] % 3) {
    case 0: {
        Write(gRoot + "/page.html", text, length);
        const std::string name = files->parsePageHtmlForImageName((gRoot + "/page.html").toStdString());
        // The image name is expected to be a part of the page, so it can never be longer than the
        // page's text.
        if (name.size() > length)
            std::abort();
        break;
    }
    case 1: {
        // The path is asked of the manager, so that the input lands in the very file the property
        // operations use.
        const QString info = QString::fromStdString(files->getPagePropertiesFilePath());
        Write(info, text, length);
        rapidjson::Document reply;
        reply.SetObject();
        // Both reads come before the store, while the file still holds the input's own bytes.
        FileHandler::getPropertyInSettingsFile(true, "a", reply);
        // The key is the first 8 bytes of the input at most, built by length, so it may hold zero
        // bytes or be empty.
        FileHandler::getPropertyInSettingsFile(false, std::string(text, length < 8 ? length : 8), reply);
        rapidjson::Value value(true);
        // The store has to succeed even when the file's present content is no valid JSON.
        if (!FileHandler::setPropertyInSettingsFile(true, "b", value))
            std::abort(); // the support folder is writable: a store must succeed
        files->removeOldKVExperiments();
        break;
    }
    default: {
        // Starts from an empty book, so nothing from an earlier input gets into the archive.
        QDir(gRoot + "/book").removeRecursively();
        Write(gRoot + "/book/EPUB/config/toc.json", text, length);
        // The page names its image with a query, "a.png?r=1", while the file below is plain
        // "a.png"; finding it in the archive takes the name without the query.
        const std::string page = "<p style=\"background-image: url(EPUB/images/a.png?r=1);\">";
        Write(gRoot + "/book/EPUB/html/page_0.html", page.data(), page.size());
        Write(gRoot + "/book/EPUB/images/a.png", "png", 3);
        const std::string archive = (gRoot + "/book.zip").toStdString();
        // Page, image and archive are well formed whatever the input is, so a failure to pack ends
        // the run.
        if (!ZipManager::sharedInstance()->zipFileAtPath((gRoot + "/book/EPUB").toStdString(), archive))
            std::abort();
        // Only the table of contents comes from the input, and it may be nonsense, so the results
        // of these two calls are not checked.
        files->getFirstPageHtmlForEpubAtPath("fuzz", archive, (gRoot + "/toc").toStdString());
        files->unzipFirstPageImageForEpubAtPath("fuzz", archive, (gRoot + "/cover").toStdString());
        break;
    }
    }
    return 0;
}
