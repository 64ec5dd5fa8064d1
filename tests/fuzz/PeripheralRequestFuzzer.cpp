// Request text through "FileTransferHandler" (against a local HTTP server
// that also stands as the proxy of every address, so nothing leaves the
// machine) and "ServerHandler", and the same text as the parameters of a
// software-update view model without an update manager. Transfer paths are
// kept inside the fuzzer's own folder. Every reply parses as JSON, but the
// empty answer to a method a handler does not know.
#include "PageText.h"
#include "FuzzHome.h"
#include "LocalHttpServer.h"
#include "Settings/ZSettings.h"
#include "viewmodels/UpdateManagerViewModel.h"
#include "workbook/FileTransferHandler.h"
#include "workbook/ServerHandler.h"
#include "workbook/FileTransferManager.h"
#include "request/JSONDocument.h"
#include "request/JSONText.h"

#include "Callbacks/ICallbackWithOutput.h"
#include "FileTransfer/FileTransfer.h"

#include <QCoreApplication>
#include <QDir>
#include <QNetworkProxy>
#include <QUuid>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// These three are set once in LLVMFuzzerInitialize and are not rebuilt between inputs, so whatever
// state the server and the view model gather carries over from one input to the next.
LocalHttpServer* gServer = nullptr;
UpdateManagerViewModel* gViewModel = nullptr;
QString gTransfers;

void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// Hands a handler's reply back to Check. It does not own the string it points to, and a clone
// writes to the same one, so the string must outlive the callback and its clones. A second Invoke
// would overwrite the first reply.
class KeepReply : public ICallbackWithOutput<HandlerArgs>
{
public:
    explicit KeepReply(std::string* reply) : mReply(reply) {}
    void Invoke(HandlerArgs args) override { *mReply = args.response; }
    KeepReply* Clone() const override { return new KeepReply(mReply); }

private:
    std::string* mReply;
};

void Check(HandlerEntryFunction handle, const std::string& text)
{
    // The marker tells a handler that did not call back from one that answered with an empty
    // string. Both are accepted below; any other text must be a JSON object with a "jsonrpc"
    // member.
    std::string reply = "<none>";
    PageText::Send(handle, text, HandlerCallbackFunction(new KeepReply(&reply)));
    if (reply == "<none>" || reply.empty())
        return;
    rapidjson::Document document;
    if (!JSONText::Parse(document, reply) || !document.IsObject() || !document.HasMember("jsonrpc"))
        std::abort();
}

// A local file name made from any text.
std::string LocalPath(const rapidjson::Value& value)
{
    std::string name;
    if (value.IsString()) {
        // Only ASCII letters, digits, spaces and underscores survive, up to 40 of them. Dots and
        // slashes drop out, so the name cannot climb out of the folder: "../a b.txt" becomes "a
        // btxt", and the path ends in "/fa btxt".
        for (rapidjson::SizeType i = 0; i < value.GetStringLength() && name.size() < 40; ++i) {
            const char c = value.GetString()[i];
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '_')
                name += c;
        }
    }
    // The leading "f" keeps the file name from being empty when the value is not a string or no
    // character survives.
    return gTransfers.toStdString() + "/f" + name;
}

// The request with its paths in the fuzzer's folder and only http addresses.
std::string Confined(const std::string& text)
{
    rapidjson::Document document;
    // Text that does not parse, or has no "params" object, goes on unchanged, so the handler still
    // meets malformed requests.
    if (!JSONText::Parse(document, text) || !document.IsObject())
        return text;
    auto params = document.FindMember("params");
    if (params == document.MemberEnd() || !params->value.IsObject())
        return text;
    auto& allocator = document.GetAllocator();
    for (auto& member : params->value.GetObject()) {
        const std::string name(member.name.GetString(), member.name.GetStringLength());
        if (name == "filePath" && member.value.IsString()) {
            // Passing the allocator makes rapidjson copy the characters. Without it the value
            // would point into a temporary string that is gone after this statement.
            member.value.SetString(LocalPath(member.value).c_str(), allocator);
        } else if ((name == "url" || name == "destinationUrl") && member.value.IsString()) {
            const std::string address(member.value.GetString(), member.value.GetStringLength());
            if (address.rfind("http://", 0) != 0)
                member.value.SetString(gServer->Url(QStringLiteral("/file")).toString().toStdString().c_str(),
                                       allocator);
        }
    }
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    document.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

void AskViewModel(const std::string& text)
{
    rapidjson::Document params;
    if (!JSONText::Parse(params, text))
        return;
    JSONDocument reply("f");
    gViewModel->HandleRequest(params, reply);
    rapidjson::Document document;
    // The two tests are equal when the reply has both members or neither, so exactly one of
    // "result" and "error" must be there.
    if (!JSONText::Parse(document, reply.GetString()) || document.HasMember("result") == document.HasMember("error"))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    const QString root = OstranaFuzz::MakeHome();
    // Set before the application object exists, so that cache paths Qt derives from this variable
    // lie below the fuzzer's home. The 1 replaces an inherited value.
    setenv("XDG_CACHE_HOME", (root + "/cache").toLocal8Bit().constData(), 1);
    qInstallMessageHandler(&Quiet);
    // Created before the server and the proxy, since Qt networking needs an application object. It
    // is left allocated for the life of the process.
    new QCoreApplication(*argc, *argv);
    gTransfers = root + QStringLiteral("/transfers");
    QDir().mkpath(gTransfers);
    gServer = new LocalHttpServer;
    gServer->SetReply(QStringLiteral("/file"), HttpReply::Body("contents"));
    gServer->SetReply(QStringLiteral("/api/store/S3"), HttpReply::Body("stored"));
    // The proxy port is the local server's own port, so a request for any http host arrives there.
    // The server must therefore be running before this line.
    QNetworkProxy::setApplicationProxy(
            QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), gServer->Url(QString()).port()));
    ZSettings settings(QSettings::UserScope);
    settings.setValue(QLatin1String(FileTransfer::kBaseUrlKey), gServer->Url(QString()).toString());
    settings.setValue(QLatin1String(FileTransfer::kApiKeyKey), QStringLiteral("AbCdEfGhIjKlMnOpQrStUv"));
    settings.setValue(QLatin1String(FileTransfer::kAllowInsecureKey), true);
    // A short limit, so that a transfer without an answer does not hold up the run.
    FileTransfer::sharedInstance()->setTimeoutMs(300);
    // No name service: the address comes from a fixed host.
    FileTransferManager::Resolver resolver;
    resolver.hostName = [](std::string& name) {
        name = "fuzz-host";
        return true;
    };
    resolver.ipv4 = [](const std::string&, std::string& address) {
        address = "10.0.0.1";
        return true;
    };
    FileTransferManager::getInstance()->setResolver(resolver);
    gViewModel = new UpdateManagerViewModel(ExperimentUID(QUuid::createUuid()));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Only the transfer handler gets the rewritten text; the other two targets take the input byte
    // for byte.
    Check(&FileTransferHandler::handle, Confined(text));
    Check(&ServerHandler::handle, text);
    AskViewModel(text);
    return 0;
}
