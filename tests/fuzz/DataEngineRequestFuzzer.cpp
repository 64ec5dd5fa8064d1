// Request text through the data-engine handler on the data-engine thread,
// in turns: a stretch of inputs before the engine start, then one after it,
// then a fresh controller again. An input starting with 0x01 names a method
// of the handler's table by its second byte and builds random "params" from
// the rest. Every request gets one reply or none.
#include "PageText.h"
#include "Callbacks/ICallbackWithOutput.h"
#include "FuzzEngine.h"
#include "FuzzHome.h"
#include "engine/DataEngineHandler.h"
#include "lifecycle/DataEngineController.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include "Threads/ZSemaphore.h"
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using OstranaFuzz::RunOnEngine;

namespace {

const int kInputsPerTurn = 256;
int gInputs = 0;
std::atomic<int> gReplies{0};

class CountingCompletion : public ICallbackWithOutput<HandlerArgs>
{
public:
    void Invoke(HandlerArgs) override { ++gReplies; }
    CountingCompletion* Clone() const override { return new CountingCompletion; }
};

// The handler's own table; the turns start the engine themselves, not a request.
const std::vector<std::string>& Methods()
{
    static const std::vector<std::string> methods = [] {
        std::vector<std::string> names = DataEngineHandler::MethodNames();
        names.erase(std::remove(names.begin(), names.end(), "StartDataEngine"), names.end());
        return names;
    }();
    return methods;
}

const char* const kKeys[] = {
        "TZOffsetSeconds", "sensorListIncludesTime", "ExcludedMeasurementTypes", "SpecifiedGenericMeasType",
        "sourceListIncludesConstants", "measurementName", "measurementEUID", "unitType", "unitFormat", "unitName",
        "runNumber", "highestRunNumber", "startIndicesMap", "encodeAllData", "numPreviewPoints", "clockTime",
        "sensorData", "targetIndex", "dataIndex", "stringValue", "measurementProperties",
        "getNewSetGetsPriorSetDataBool", "protectDataFromRunDeletion", "calcIndex", "calcEquation",
        "calcUsesDegrees", "calcComplete", "calcList", "calcPropertiesMap", "prepForSync", "returnCalcInfo",
        "displayRangeMinimum", "displayRangeMaximum", "accuracy", "type", "start", "count", "EUID", "data"};

// Reads the input a byte at a time; zeros once it runs out.
struct Bytes
{
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool More() const { return at < size; }
    uint8_t Next() { return at < size ? data[at++] : 0; }
};

std::string Value(Bytes& in, int depth);

std::string Object(Bytes& in, int depth)
{
    std::string text = "{";
    const int members = in.Next() % 6;
    for (int i = 0; i < members; ++i) {
        if (i)
            text += ",";
        text += "\"" + std::string(kKeys[in.Next() % (sizeof(kKeys) / sizeof(kKeys[0]))]) + "\":" + Value(in, depth + 1);
    }
    return text + "}";
}

std::string Value(Bytes& in, int depth)
{
    static const char* const kTexts[] = {"\"\"", "\"{6b1c5a1e-0000-4000-8000-000000000001}\"", "\"y=2*q\"",
                                         "\"q=\"", "\"AAAAAAAAAAAAAAAA\"", "\"Run %d\"", "\"#ff0000\"",
                                         "\"\\u200Fx=1\""};
    const uint8_t kind = in.Next() % (depth > 3 ? 8 : 11);
    switch (kind) {
    case 0:
        return in.Next() & 1 ? "true" : "false";
    case 1:
        return std::to_string(static_cast<int8_t>(in.Next()));
    case 2:
        return std::to_string(static_cast<int32_t>(in.Next() << 24 | in.Next() << 16 | in.Next() << 8 | in.Next()));
    case 3:
        return "4294967295";
    case 4:
        return "1.5e300";
    case 5:
        return "-0.25";
    case 6:
        return kTexts[in.Next() % (sizeof(kTexts) / sizeof(kTexts[0]))];
    case 7:
        return "null";
    case 8: {
        std::string text = "[";
        const int elements = in.Next() % 5;
        for (int i = 0; i < elements; ++i)
            text += (i ? "," : "") + Value(in, depth + 1);
        return text + "]";
    }
    default:
        return Object(in, depth);
    }
}

// A request for one method of the table with random params.
std::string MethodRequest(const uint8_t* data, size_t size)
{
    Bytes in{data, size};
    in.Next();
    const std::string& method = Methods()[in.Next() % Methods().size()];
    return std::string("{\"id\":\"f\",\"object\":\"DataEngineHandler\",\"method\":\"") + method
           + "\",\"params\":" + Object(in, 0) + "}";
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    const QString root = OstranaFuzz::MakeHome();
    // Resources of its own: a string dictionary, no datasheet catalogue, so
    // the engine waits until it is started.
    const QString resources = root + QStringLiteral("/resources");
    QDir().mkpath(resources + QStringLiteral("/Strings"));
    QFile dictionary(resources + QStringLiteral("/Strings/Ostra_enu.json"));
    if (dictionary.open(QIODevice::WriteOnly))
        dictionary.write("{\"20202\": \"Run %d\"}");
    dictionary.close();
    QDir().mkpath(root + QStringLiteral("/config/Torvu"));
    QFile settings(root + QStringLiteral("/config/Torvu/Ostrana.ini"));
    if (settings.open(QIODevice::WriteOnly))
        settings.write(("[Paths]\nResourcesFolder=" + resources + "\n").toUtf8());
    settings.close();
    qInstallMessageHandler(&OstranaFuzz::Quiet);

    OstranaFuzz::StartEngineController(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int turn = gInputs / kInputsPerTurn;
    if (gInputs % kInputsPerTurn == 0 && gInputs > 0) {
        if (turn % 2 == 1) {
            RunOnEngine([] { DataEngineController::DoDeferredStart(); });
        } else {
            DataEngineController::Stop();
            DataEngineController::Start();
        }
    }
    ++gInputs;
    const std::string text = size > 1 && data[0] == 0x01 ? MethodRequest(data, size)
                                                         : std::string(reinterpret_cast<const char*>(data), size);
    gReplies = 0;
    RunOnEngine([&text] { PageText::Send(&DataEngineHandler::handle,
                                         text, HandlerCallbackFunction(new CountingCompletion)); });
    if (gReplies > 1)
        std::abort(); // a request answered more than once
    return 0;
}
