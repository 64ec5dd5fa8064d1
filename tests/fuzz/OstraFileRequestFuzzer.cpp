// Page requests to "FileHandler". Every path the text names is moved into a
// folder of the fuzzer's own first (one component below it), so that the
// requests cannot touch the machine's files; texts that are no paths stay.
// Each request that parses must be answered exactly once.
#include "PageText.h"
#include "Callbacks/ICallbackWithOutput.h"
#include "Files/FileAdapter.h"
#include "Files/IUrlOpener.h"
#include "FuzzHome.h"
#include "workbook/FileHandler.h"
#include "request/JSONText.h"

#include <QCoreApplication>
#include <QDir>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

std::atomic<int> gReplies{0};
std::string gBox;

class CountingCompletion : public ICallbackWithOutput<HandlerArgs>
{
public:
    void Invoke(HandlerArgs) override { ++gReplies; }
    CountingCompletion* Clone() const override { return new CountingCompletion; }
};

class NoOpener : public IUrlOpener
{
public:
    bool openUrl(const std::string&) override { return true; }
};

void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

std::string Boxed(const std::string& value)
{
    std::string name;
    for (char c : value)
        name += (c == '/' || c == '\0') ? '_' : c;
    if (name == "." || name == "..")
        name = "_";
    return gBox + "/" + name;
}

bool KeepsText(const std::string& method, const std::string& key)
{
    if (key == "contents")
        return method != "zipFile";
    return key == "image" || key == "propertyName" || key == "propertyValue" || key == "type" || key == "Url";
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    const QString root = OstranaFuzz::MakeHome();
    qInstallMessageHandler(&Quiet);
    new QCoreApplication(*argc, *argv);
    gBox = (root + "/box").toStdString();
    QDir().mkpath(QString::fromStdString(gBox));
    static NoOpener opener;
    FileAdapter::setUrlOpener(&opener);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QDir().mkpath(QString::fromStdString(gBox));
    rapidjson::Document request;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (!JSONText::ParsePageText(request, text) || !request.IsObject())
        return 0;
    const std::string method = JSONText::StringMember(request, "method");
    auto params = request.FindMember("params");
    if (params != request.MemberEnd() && params->value.IsObject()) {
        for (auto it = params->value.MemberBegin(); it != params->value.MemberEnd(); ++it) {
            const std::string key(it->name.GetString(), it->name.GetStringLength());
            if (it->value.IsString() && !KeepsText(method, key)) {
                const std::string boxed = Boxed(std::string(it->value.GetString(), it->value.GetStringLength()));
                it->value.SetString(boxed.data(), static_cast<rapidjson::SizeType>(boxed.size()),
                                    request.GetAllocator());
            }
        }
    }
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    // A number the parser read as infinite ("874678e303") is not written back: the text is then cut short
    // and is no request, and the handler rightly leaves unreadable text unanswered.
    if (!request.Accept(writer))
        return 0;

    const int before = gReplies;
    PageText::Send(&FileHandler::handle, std::string(buffer.GetString(), buffer.GetSize()),
                   HandlerCallbackFunction(new CountingCompletion));
    if (gReplies != before + 1)
        std::abort(); // a request went unanswered or was answered twice
    return 0;
}
