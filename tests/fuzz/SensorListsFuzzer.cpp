// One input two ways on a started engine: as the bytes of "quickStart.json"
// read by the quick-start list on the data-engine thread, and as request text
// through the sensor-summary handler on the calling thread, as a pooled
// thread runs it. Every answer parses as a JSON-RPC reply.
#include "PageText.h"
#include "Callbacks/ICallbackWithOutput.h"
#include "FuzzEngine.h"
#include "FuzzHome.h"
#include "hardware/SensorHandler.h"
#include "hardware/SensorSummaryHandler.h"
#include "support/FileManager.h"
#include "request/JSONDocument.h"
#include "request/JSONText.h"

#include <QFile>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

QString gCatalogue;

class KeepReply : public ICallbackWithOutput<HandlerArgs>
{
public:
    explicit KeepReply(std::string* reply) : mReply(reply) {}
    void Invoke(HandlerArgs args) override { *mReply = args.response; }
    KeepReply* Clone() const override { return new KeepReply(mReply); }

private:
    std::string* mReply;
};

void ExpectReply(const std::string& text)
{
    rapidjson::Document document;
    if (!JSONText::Parse(document, text) || !document.IsObject() || !document.HasMember("jsonrpc"))
        std::abort();
    // Either a list or a rejection, never both.
    if (document.HasMember("result") == document.HasMember("error"))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    OstranaFuzz::StartQuietEngine(argc, argv, "{\"30001\": \"Title\", \"11058\": \"Pulse\"}");
    gCatalogue = QString::fromStdString(FileManager::getInstance()->getApplicationResourcesPath())
                 + QStringLiteral("/quickStart.json");
    OstranaFuzz::WriteFile(QString::fromStdString(FileManager::getInstance()->getApplicationExperimentsPath())
                               + QStringLiteral("/Quick Start Labs/Plain.otk"),
                           "<lab/>");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    OstranaFuzz::WriteFile(gCatalogue, bytes);
    std::string labs;
    OstranaFuzz::RunOnEngine([&] {
        JSONDocument reply("q");
        SensorHandler::sInstance.GetDeviceQuickStartList(reply);
        labs = reply.GetString();
    });
    ExpectReply(labs);

    std::string summary = "<none>";
    PageText::Send(&SensorSummaryHandler::handle,
                   bytes.toStdString(), HandlerCallbackFunction(new KeepReply(&summary)));
    if (summary != "<none>") {
        rapidjson::Document document;
        if (!JSONText::Parse(document, summary) || !document.IsObject() || !document.HasMember("jsonrpc"))
            std::abort();
    }
    return 0;
}
