// The cart accessory and fan handlers on the started data engine with two
// carts of type 1029 (a vector display with a launcher, and a fan). The first
// byte picks the road of the rest: request text through either handler (from
// this thread, as from a pooled one), or a "RoverlyAccessoryState" or
// "BreezelState" element through Open, followed by a save. A reply that comes
// is JSON with "result" or the error -32602, or the bare reply.
#include "PageText.h"
#include "FakeWiredInterface.h"
#include "FuzzEngine.h"
#include "FuzzHome.h"
#include "hardware/BreezelHandler.h"
#include "hardware/RoverlyAccessoryHandler.h"
#include "hardware/RoverlyAccessories.h"
#include "hardware/BreezelFan.h"
#include "request/JSONText.h"

#include "Callbacks/ICallbackWithOutput.h"
#include "Hardware/TorvuHardware.h"

#include <QDomDocument>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using OstranaFuzz::RunOnEngine;

const int kInputsPerTurn = 256;
int gInputs = 0;

class ReplyCheck : public ICallbackWithOutput<HandlerArgs>
{
public:
    void Invoke(HandlerArgs args) override
    {
        rapidjson::Document reply;
        if (!JSONText::Parse(reply, args.response) || !reply.IsObject())
            std::abort();
        const rapidjson::Value* result = JSONText::FindMember(reply, "result");
        const rapidjson::Value* error = JSONText::FindMember(reply, "error");
        if (result && error)
            std::abort();
        if (result && !result->IsBool())
            std::abort();
        if (error) {
            const rapidjson::Value* code = JSONText::FindMember(*error, "code");
            if (!code || !code->IsInt() || code->GetInt() != -32602)
                std::abort();
        }
    }
    ReplyCheck* Clone() const override { return new ReplyCheck; }
};

void AddCarts()
{
    auto* display = new OstranaTest::FakeWiredInterface(ZData::InterfaceType::Enum(1029));
    display->mConnectedToHardware = true;
    display->mAccessoryDeviceType = Zelka::AccessoryDeviceType::Enum(3);
    display->AttachAccessory(Zelka::AccessoryDeviceType::Enum(3));
    display->AttachAccessory(Zelka::AccessoryDeviceType::Enum(2), false);
    TorvuHardware::Instance()->AddInterface(static_cast<TorvuInterface*>(display));
    auto* fan = new OstranaTest::FakeWiredInterface(ZData::InterfaceType::Enum(1029));
    fan->mConnectedToHardware = true;
    fan->mOutputsAnswer = true;
    fan->mAccessoryDeviceType = Zelka::AccessoryDeviceType::Enum(1);
    fan->AttachAccessoryOutput(Zelka::OutputDeviceType::Enum(7));
    TorvuHardware::Instance()->AddInterface(static_cast<TorvuInterface*>(fan));
}

void Open(const QByteArray& text, bool fan)
{
    QDomDocument document;
    if (!document.setContent(text))
        return;
    QDomElement element = document.documentElement();
    RunOnEngine([&] {
        if (fan)
            BreezelFan::sInstance.Open(Zelka::OutputDeviceType::Enum(7), element);
        else
            RoverlyAccessories::sInstance.Open(element);
        QDomDocument saved;
        QDomElement state = saved.createElement(QStringLiteral("RoverlyAccessoryState"));
        RoverlyAccessories::sInstance.Save(state);
    });
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    const QString root = OstranaFuzz::MakeHome();
    OstranaFuzz::WriteOptionalResources(root, "{\"113511\": \"Vector Display\", \"33017\": \"Fan\"}");
    qInstallMessageHandler(&OstranaFuzz::Quiet);
    OstranaFuzz::StartEngineController(argc, argv);
    RunOnEngine([] {
        DataEngineController::DoDeferredStart();
        AddCarts();
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The maps grow with every id an input names; a turn starts them afresh.
    if (gInputs++ % kInputsPerTurn == 0)
        RunOnEngine([] { RoverlyAccessories::sInstance.Reset(); });
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 4) {
    case 0: PageText::Send(&RoverlyAccessoryHandler::handle, text, HandlerCallbackFunction(new ReplyCheck)); break;
    case 1: PageText::Send(&BreezelHandler::handle, text, HandlerCallbackFunction(new ReplyCheck)); break;
    case 2: Open(QByteArray::fromStdString(text), false); break;
    default: Open(QByteArray::fromStdString(text), true); break;
    }
    return 0;
}
