// Workbook bytes through the request "open" on the started engine, then a
// save of whatever was opened. An open that answers false must leave the
// working folder as it was; no entry name may reach a file outside it. The
// engine, the folders and the files the inputs are checked against are set up
// once; a refused file, which leaves all as the last save wrote it, is not
// saved again.
#include "PageText.h"
#include "Callbacks/ICallbackWithOutput.h"
#include "FuzzEngine.h"
#include "FuzzHome.h"
#include "workbook/WorkbookHandler.h"
#include "support/FileManager.h"
#include "request/JSONText.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

using OstranaFuzz::RunOnEngine;
using OstranaFuzz::WriteFile;

namespace {

QString gBox;
QString gSession;
const QByteArray kKeep("keep");

class Reply : public ICallbackWithOutput<HandlerArgs>
{
public:
    explicit Reply(std::string* text) : mText(text) {}
    void Invoke(HandlerArgs args) override { *mText = args.response; }
    Reply* Clone() const override { return new Reply(*this); }

private:
    std::string* mText;
};

std::string Ask(const std::string& method, const std::string& params)
{
    const std::string request = "{\"id\":\"f\",\"object\":\"WorkbookHandler\",\"method\":\"" + method
                                + "\",\"params\":" + params + ",\"sessionId\":\"fuzz\"}";
    std::string reply;
    RunOnEngine([&] { PageText::Send(&WorkbookHandler::handle, request, HandlerCallbackFunction(new Reply(&reply))); });
    return reply;
}

// What any write to a file changes: its inode, size, and modification and
// status-change times (the last cannot be set back).
struct Stamp
{
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modified = 0;
    qint64 changed = 0;
    bool operator==(const Stamp& o) const
    {
        return inode == o.inode && size == o.size && modified == o.modified && changed == o.changed;
    }
    bool operator!=(const Stamp& o) const { return !(*this == o); }
};

// Every file below the folder with its stamp.
QMap<QString, Stamp> Tree(const QString& root)
{
    QMap<QString, Stamp> tree;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat info;
        Stamp stamp;
        if (::lstat(QFile::encodeName(path).constData(), &info) == 0) {
            stamp.inode = info.st_ino;
            stamp.size = info.st_size;
            stamp.modified = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
            stamp.changed = qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
        }
        tree.insert(path, stamp);
    }
    return tree;
}

// The working folder as the last save left it.
QMap<QString, Stamp> gSaved;

QString WorkingFolder()
{
    return gSession + QStringLiteral("/torvu/workbook");
}

QStringList KeepFiles()
{
    return {gSession + QStringLiteral("/torvu/keep"), gSession + QStringLiteral("/keep"), gBox + QStringLiteral("/keep")};
}

void Save()
{
    Ask("saveExperiment", "{\"filePath\":\"" + (gBox + QStringLiteral("/out.otklab")).toStdString()
                                  + "\",\"shouldClearAssessmentData\":true,\"appVersion\":\"1.0\"}");
    gSaved = Tree(WorkingFolder());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    OstranaFuzz::StartQuietEngine(argc, argv, "{\"20202\": \"Run %d\"}");
    gBox = QDir::homePath() + QStringLiteral("/box");
    gSession = QString::fromStdString(FileManager::getInstance()->getApplicationTempPath("fuzz"));
    QDir().mkpath(gBox);
    Ask("clearWorkingFolder", "{}");
    // Beside the working folder and where a "../" in an entry name could reach;
    // every input checks them, so they stay as written here.
    for (const QString& path : KeepFiles())
        WriteFile(path, kKeep);
    Save();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString workbook = gBox + QStringLiteral("/in.otklab");
    WriteFile(workbook, QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size)));

    const std::string opened = Ask("open", "{\"filePath\":\"" + workbook.toStdString() + "\",\"appVersion\":\"1.0\"}");
    rapidjson::Document reply;
    if (!JSONText::Parse(reply, opened) || !reply.IsObject() || !reply.HasMember("result") || !reply["result"].IsBool())
        std::abort(); // "open" always answers true or false
    const bool done = reply["result"].GetBool();
    if (!done && QFile::exists(gSession + QStringLiteral("/torvu/incoming")))
        std::abort(); // a failed open left its unpacked folder
    // A refused file changes nothing; one that unpacked fails only for want of "main.xml".
    const QString mainXml = WorkingFolder() + QStringLiteral("/EPUB/config/main.xml");
    const bool refused = !done && QFileInfo(mainXml).isFile();
    if (refused && Tree(WorkingFolder()) != gSaved)
        std::abort();
    for (const QString& path : KeepFiles()) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || file.readAll() != kKeep)
            std::abort(); // an entry reached outside the working folder
    }
    // A refused file left the workbook as the last save wrote it: saving it
    // again would repeat that save.
    if (!refused)
        Save();
    return 0;
}
