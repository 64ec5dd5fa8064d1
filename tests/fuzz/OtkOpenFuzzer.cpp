// Oldest-format file bytes opened by OTKHandler's "open" and previewed by
// "getFirstPageImage" through its request entry into a session's working
// folder: every reply is one JSON object, every file written lies below the
// working folder, and no image or temporary file is left behind.
#include "PageText.h"
#include "FuzzHome.h"

#include "Callbacks/ICallbackWithOutput.h"
#include "Codecs/RapidJSONHeaders.h"
#include "import/OTKHandler.h"
#include "support/FileManager.h"
#include "catalogue/MeasurementUnitManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

QString gRoot;
QString gWork;
QString gInput;
QStringList gOthers;

void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

class Completion : public ICallbackWithOutput<HandlerArgs>
{
public:
    explicit Completion(std::string* reply)
        : mReply(reply)
    {
    }
    void Invoke(HandlerArgs args) override { *mReply = args.response; }
    Completion* Clone() const override { return new Completion(mReply); }

private:
    std::string* mReply;
};

QStringList Others()
{
    QStringList others;
    QDirIterator it(gRoot, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.startsWith(gWork + QLatin1Char('/')) && path != gInput)
            others << path;
    }
    others.sort();
    return others;
}

// The reply of one request: one JSON object, with its members of the right kind.
void Ask(const char* method, const char* member)
{
    const std::string request = std::string(R"({"id":"f","object":"OTKHandler","sessionId":"fuzz","method":")") +
                                method + R"(","params":{"filePath":")" + gInput.toStdString() +
                                R"(","appVersion":"1"}})";
    std::string reply = "<none>";
    PageText::Send(&OTKHandler::handle, request, HandlerCallbackFunction(new Completion(&reply)));
    rapidjson::Document document;
    document.Parse(reply.c_str(), reply.size());
    if (document.HasParseError() || !document.IsObject())
        std::abort(); // the page could not read the reply
    const auto result = document.FindMember("result");
    const auto error = document.FindMember("error");
    if (error != document.MemberEnd() && !error->value.IsString())
        std::abort();
    if (result == document.MemberEnd())
        return;
    if (member == nullptr) {
        if (!result->value.IsString())
            std::abort();
        return;
    }
    if (!result->value.IsObject() || !result->value.HasMember(member) || !result->value[member].IsArray())
        std::abort();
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
    gWork = QString::fromStdString(FileManager::getInstance()->getApplicationTempPath("fuzz") + "/torvu/workbook");
    if (!gWork.startsWith(gRoot + QLatin1Char('/')))
        std::abort(); // the working folder must lie in the fuzzer's own
    gInput = gRoot + QStringLiteral("/input.otk");
    // The unit tables are made once, with whatever files they make.
    MeasurementUnitManager::getInstance();
    QDir().mkpath(gRoot + "/tmp/ImageCache");
    gOthers = Others();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        QFile input(gInput);
        if (!input.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        input.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    Ask("open", "workbookJsonPages");
    Ask("getFirstPageImage", nullptr);
    if (Others() != gOthers)
        std::abort(); // written outside the working folder, or an image or temporary file left behind
    return 0;
}
