// Request parameters through the block-coding view model's HandleRequest on
// the started engine, over a fake hardware manager with a Progna, an Actuna, a
// cart and a wired interface (an output and a stepper sensor) whose devices
// answer true. Every reply holds a result or an error, never both, and one
// without "Function" neither.
//
// Input: the first byte picks the code (byte % 72 - 2, so -2 to 69; with the
// top bit set "Function" is left as the text gives it); the rest is the
// "params" JSON. "@P", "@A", "@C", "@W", "@O", "@S" and "@M" in the text stand
// for the ids of the Progna, the Actuna, the cart, the wired interface, the
// output, the sensor and its measurement. Files stay in the fuzzer's home: the
// "FileName" of 31 to 33 is replaced by a file there, which 32 and 33 first
// fill with the text the input gave as "FileName". A started program is
// stopped before the next input.
#include "FakeHardware.h"
#include "FuzzEngine.h"
#include "FuzzHome.h"
#include "blockcoding/SenseAndControlViewModel.h"
#include "request/JSONDocument.h"
#include "request/JSONText.h"

#include "Repository/ZDataRepository.h"
#include "Sources/IDataMeasurement.h"
#include "Zelka/IZelka.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

using OstranaFuzz::RunOnEngine;

namespace {

const int kInputsPerModel = 64;
int gInputs = 0;
QString gHome;
std::unique_ptr<OstranaTest::FakeHardware> gHardware;
std::vector<std::unique_ptr<OstranaTest::FakeOutput>> gOutputs;
std::unique_ptr<SenseAndControlViewModel> gModel;
QString gIds[7];

ExperimentUID Fixed(int n)
{
    return ExperimentUID(QUuid(QStringLiteral("{00000000-0000-4000-8000-%1}").arg(n, 12, 10, QLatin1Char('0'))));
}

void Build()
{
    gModel.reset();
    gOutputs.clear();
    gHardware.reset();
    gHardware = std::make_unique<OstranaTest::FakeHardware>();
    const int types[] = {1056, 1057, 1029, 6};
    OstranaTest::FakeInterface* devices[4] = {};
    for (int i = 0; i < 4; ++i) {
        devices[i] = gHardware->AddInterface(ZData::InterfaceType::Enum(types[i]), QStringLiteral("D%1").arg(i));
        devices[i]->mEUID = Fixed(i + 1);
        devices[i]->mDeviceResult = true;
        gIds[i] = devices[i]->mEUID.toString();
    }
    OstranaTest::FakeInterface* wired = devices[3];
    gOutputs.push_back(std::make_unique<OstranaTest::FakeOutput>(wired, Zelka::OutputDeviceType::Enum(6)));
    gOutputs.back()->mEUID = Fixed(5);
    OstranaTest::FakeInterfaceChannel* outputChannel = wired->AddChannel(nullptr);
    outputChannel->mChannelType = Zelka::ChannelType::Enum(4);
    outputChannel->mOutput = gOutputs.back().get();
    gOutputs.push_back(std::make_unique<OstranaTest::FakeOutput>(devices[2], Zelka::OutputDeviceType::Enum(7)));
    OstranaTest::FakeInterfaceChannel* fanChannel = devices[2]->AddChannel(nullptr);
    fanChannel->mChannelType = Zelka::ChannelType::Enum(4);
    fanChannel->mOutput = gOutputs.back().get();
    OstranaTest::FakeSensor* sensor = gHardware->AddSensor(Fixed(6), QStringLiteral("Stepper"), 2501);
    OstranaTest::FakeInterfaceChannel* channel = devices[1]->AddChannel(sensor);
    channel->mChannelType = Zelka::ChannelType::Enum(3);
    sensor->mInputChannels = {channel};
    OstranaTest::FakeMeasurement* measurement = sensor->AddMeasurement(Fixed(7), QStringLiteral("Position"));
    measurement->mUnit = ZData::UnitType::Enum(256);
    measurement->mDefaultUnit = ZData::UnitType::Enum(256);
    gIds[4] = Fixed(5).toString();
    gIds[5] = Fixed(6).toString();
    gIds[6] = Fixed(7).toString();
    gModel = std::make_unique<SenseAndControlViewModel>(ExperimentUID(QUuid::createUuid()));
}

void Check(const QByteArray& bytes)
{
    if (!gModel || ++gInputs % kInputsPerModel == 0)
        Build();
    const int code = int(quint8(bytes.isEmpty() ? 0 : bytes[0]) & 0x7F) % 72 - 2;
    const bool keepFunction = !bytes.isEmpty() && (quint8(bytes[0]) & 0x80);
    QString text = QString::fromUtf8(bytes.mid(1));
    const char* const marks[] = {"@P", "@A", "@C", "@W", "@O", "@S", "@M"};
    for (int i = 0; i < 7; ++i)
        text.replace(QLatin1String(marks[i]), gIds[i]);
    const std::string json = text.toStdString();

    rapidjson::Document params;
    if (!JSONText::Parse(params, json) || !params.IsObject())
        params.SetObject();
    auto& allocator = params.GetAllocator();
    if (!keepFunction) {
        params.RemoveMember("Function");
        params.AddMember("Function", rapidjson::Value(code), allocator);
    }
    const rapidjson::Value* function = JSONText::FindMember(params, "Function");
    const int actual = function && function->IsInt() ? function->GetInt() : -1000;
    if (actual >= 31 && actual <= 33) {
        const QString path = gHome + QStringLiteral("/program.vkbx");
        const rapidjson::Value* name = JSONText::FindMember(params, "FileName");
        if (actual != 31 && name && name->IsString()) {
            QFile file(path);
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                file.write(name->GetString(), name->GetStringLength());
        }
        if (name) {
            params.RemoveMember("FileName");
            const std::string utf8 = path.toStdString();
            params.AddMember("FileName", rapidjson::Value(utf8.c_str(), rapidjson::SizeType(utf8.size()), allocator),
                             allocator);
        }
    }

    JSONDocument reply("f");
    gModel->HandleRequest(params, reply);
    const bool hasResult = JSONText::FindMember(reply, "result") != nullptr;
    const bool hasError = JSONText::FindMember(reply, "error") != nullptr;
    if (hasResult && hasError)
        std::abort();
    if (!function && (hasResult || hasError))
        std::abort();
    if (function && !hasResult && !hasError)
        std::abort();
    if (gModel->IsLuaRunning()) {
        rapidjson::Document stop;
        stop.SetObject();
        stop.AddMember("Function", 25, stop.GetAllocator());
        JSONDocument stopped("f");
        gModel->HandleRequest(stop, stopped);
        if (gModel->IsLuaRunning())
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    OstranaFuzz::StartQuietEngine(argc, argv, "{\"20202\": \"Run %d\", \"32005\": \"Data Set\"}");
    gHome = QString::fromLocal8Bit(std::getenv("HOME"));
    OstranaFuzz::WriteFile(gHome + QStringLiteral("/resources/CodeAddIns/codeIndex.xml"),
                           "<Index><Category Index=\"1\" Name=\"Basics\"><AddIn FileName=\"a.vkbx\" Name=\"A\"/>"
                           "</Category><Category Index=\"2\" Name=\"Robots\" InterfaceReq=\"1057\">"
                           "<AddIn FileName=\"r.vkbx\"/></Category></Index>");
    std::atexit([] {
        RunOnEngine([] {
            gModel.reset();
            gOutputs.clear();
            gHardware.reset();
        });
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    RunOnEngine([&bytes] { Check(bytes); });
    return 0;
}
