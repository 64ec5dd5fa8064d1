// Workbook bytes through the request "open" on the started engine, then a
// save of whatever was opened. An open that answers false must leave the
// working folder as it was; no entry name may reach a file outside it.
#include "PageText.h"
#include "Callbacks/ICallbackWithOutput.h"
#include "FuzzEngine.h"
#include "FuzzHome.h"
#include "handlers/WorkbookHandler.h"
#include "managers/FileManager.h"
#include "util/JSONText.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <cstdint>
#include <cstdlib>
#include <string>

using OstranaFuzz::RunOnEngine;
using OstranaFuzz::WriteFile;

namespace {

QString gBox;
QString gSession;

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

// Every file below the folder with its bytes.
QMap<QString, QByteArray> Tree(const QString& root)
{
    QMap<QString, QByteArray> tree;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        tree.insert(path, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
    }
    return tree;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    OstranaFuzz::StartQuietEngine(argc, argv, "{\"20202\": \"Run %d\"}");
    gBox = QDir::homePath() + QStringLiteral("/box");
    gSession = QString::fromStdString(FileManager::getInstance()->getApplicationTempPath("fuzz"));
    QDir().mkpath(gBox);
    Ask("clearWorkingFolder", "{}");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString workbook = gBox + QStringLiteral("/in.otklab");
    WriteFile(workbook, QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size)));
    // Beside the working folder and where a "../" in an entry name could reach.
    const QByteArray keep("keep");
    for (const QString& path : {gSession + QStringLiteral("/torvu/keep"), gSession + QStringLiteral("/keep"),
                                gBox + QStringLiteral("/keep")})
        WriteFile(path, keep);
    const QMap<QString, QByteArray> before = Tree(gSession + QStringLiteral("/torvu/workbook"));

    const std::string opened = Ask("open", "{\"filePath\":\"" + workbook.toStdString() + "\",\"appVersion\":\"1.0\"}");
    rapidjson::Document reply;
    if (!JSONText::Parse(reply, opened) || !reply.IsObject() || !reply.HasMember("result") || !reply["result"].IsBool())
        std::abort(); // "open" always answers true or false
    const bool done = reply["result"].GetBool();
    if (!done && QFile::exists(gSession + QStringLiteral("/torvu/incoming")))
        std::abort(); // a failed open left its unpacked folder
    // A refused file changes nothing; one that unpacked fails only for want of "main.xml".
    const QString mainXml = gSession + QStringLiteral("/torvu/workbook/EPUB/config/main.xml");
    if (!done && QFileInfo(mainXml).isFile() && Tree(gSession + QStringLiteral("/torvu/workbook")) != before)
        std::abort();
    for (const QString& path : {gSession + QStringLiteral("/torvu/keep"), gSession + QStringLiteral("/keep"),
                                gBox + QStringLiteral("/keep")}) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || file.readAll() != keep)
            std::abort(); // an entry reached outside the working folder
    }
    Ask("saveExperiment", "{\"filePath\":\"" + (gBox + QStringLiteral("/out.otklab")).toStdString()
                                  + "\",\"shouldClearAssessmentData\":true,\"appVersion\":\"1.0\"}");
    return 0;
}
