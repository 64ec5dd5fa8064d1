// Request text through the workbook handler on the started engine. Every
// path the text names ("filePath", "experimentName") is moved into a folder
// of the fuzzer's own first (one component below it), so that the requests
// cannot touch the machine's files; the session folders lie in the fuzzer's
// home. An input starting with 0x01 names a method by its second byte and
// builds "params" from the rest. A request that is a JSON object gets
// exactly one reply, any other text none.
#include "PageText.h"
#include "Callbacks/ICallbackWithOutput.h"
#include "FuzzEngine.h"
#include "FuzzHome.h"
#include "workbook/WorkbookHandler.h"
#include "request/JSONText.h"

#include <QDir>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using OstranaFuzz::RunOnEngine;

namespace {

std::atomic<int> gReplies{0};
std::string gBox;

class CountingCompletion : public ICallbackWithOutput<HandlerArgs>
{
public:
    void Invoke(HandlerArgs) override { ++gReplies; }
    CountingCompletion* Clone() const override { return new CountingCompletion; }
};

// The handler's own table, and a name in no row.
const std::vector<std::string>& Methods()
{
    static const std::vector<std::string> methods = [] {
        std::vector<std::string> names = WorkbookHandler::MethodNames();
        names.push_back("unknownMethod");
        return names;
    }();
    return methods;
}

const char* const kKeys[] = {"filePath",   "appVersion",  "pageIndex", "html",      "pageConfigurationSettings",
                             "sessionId",  "fileName",    "pageNumber", "json",     "ownsDashboard",
                             "needsConversion", "numHotSpots", "persistDataFiles", "shouldClearAssessmentData",
                             "experimentName", "entryHandle"};

const char* const kTexts[] = {"\"\"", "\"lab.otklab\"", "\"1.0\"", "\"{\\\"pageName\\\": \\\"P\\\"}\"",
                              "\"<p/>\"", "\"a\"", "\"../x\"", "\"2.10\"", "\"x.csv\"", "\"other\""};

struct Bytes
{
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t Next() { return at < size ? data[at++] : 0; }
};

std::string Value(Bytes& in)
{
    switch (in.Next() % 6) {
    case 0:
        return in.Next() & 1 ? "true" : "false";
    case 1:
        return std::to_string(static_cast<int8_t>(in.Next()));
    case 2:
        return "null";
    case 3:
        return "[]";
    default:
        return kTexts[in.Next() % (sizeof(kTexts) / sizeof(kTexts[0]))];
    }
}

std::string MethodRequest(const uint8_t* data, size_t size)
{
    Bytes in{data, size};
    in.Next();
    const std::string& method = Methods()[in.Next() % Methods().size()];
    std::string params = "{";
    const int members = in.Next() % 8;
    for (int i = 0; i < members; ++i)
        params += std::string(i ? "," : "") + "\"" + kKeys[in.Next() % (sizeof(kKeys) / sizeof(kKeys[0]))]
                  + "\":" + Value(in);
    return std::string("{\"id\":\"f\",\"object\":\"WorkbookHandler\",\"method\":\"") + method + "\",\"params\":"
           + params + "},\"sessionId\":\"fuzz\"}";
}

std::string Boxed(const std::string& value)
{
    std::string name;
    for (char c : value)
        name += (c == '/' || c == '\0') ? '_' : c;
    if (name == "." || name == "..")
        name = "_";
    return gBox + "/" + name;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    OstranaFuzz::StartQuietEngine(argc, argv, "{\"20202\": \"Run %d\", \"30004\": \"Empty\"}");
    gBox = (QDir::homePath() + QStringLiteral("/box")).toStdString();
    QDir().mkpath(QString::fromStdString(gBox));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QDir().mkpath(QString::fromStdString(gBox));
    std::string text = size > 1 && data[0] == 0x01 ? MethodRequest(data, size)
                                                   : std::string(reinterpret_cast<const char*>(data), size);
    rapidjson::Document request;
    const bool isObject = JSONText::ParsePageText(request, text) && request.IsObject();
    if (isObject) {
        auto params = request.FindMember("params");
        if (params != request.MemberEnd() && params->value.IsObject()) {
            for (auto it = params->value.MemberBegin(); it != params->value.MemberEnd(); ++it) {
                const std::string key(it->name.GetString(), it->name.GetStringLength());
                if (it->value.IsString() && (key == "filePath" || key == "experimentName")) {
                    const std::string boxed = Boxed(std::string(it->value.GetString(), it->value.GetStringLength()));
                    it->value.SetString(boxed.data(), static_cast<rapidjson::SizeType>(boxed.size()),
                                        request.GetAllocator());
                }
            }
        }
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        request.Accept(writer);
        text.assign(buffer.GetString(), buffer.GetSize());
    }
    gReplies = 0;
    RunOnEngine([&text] { PageText::Send(&WorkbookHandler::handle,
                                         text, HandlerCallbackFunction(new CountingCompletion)); });
    if (gReplies != (isObject ? 1 : 0))
        std::abort(); // a request went unanswered, was answered twice, or text that is none was answered
    return 0;
}
