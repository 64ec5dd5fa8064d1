// Request text through the signal-generator, firmware-updater and user
// handlers on the calling thread, as a pooled thread runs them: the signal
// generator's work reaches the started engine's shim, the firmware updater
// reads a manager that lists two records, and the user list lives in the
// fuzzer's own documents folder. Every reply parses as JSON, but the user
// handler's empty answer to a method it does not know.
#include "PageText.h"
#include "Callbacks/ICallbackWithOutput.h"
#include "Firmware/TorvuFirmwareMgrAccess.h"
#include "FuzzEngine.h"
#include "FuzzHome.h"
#include "Settings/ZSettings.h"
#include "hardware/FirmwareUpdaterHandler.h"
#include "hardware/SignalGeneratorHandler.h"
#include "accounts/UserHandler.h"
#include "accounts/UserManager.h"
#include "support/FileManager.h"
#include "lifecycle/DataEngineController.h"
#include "request/JSONText.h"

#include <QFile>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

const int kInputsPerTurn = 256;
int gInputs = 0;

class KeepReply : public ICallbackWithOutput<HandlerArgs>
{
public:
    explicit KeepReply(std::string* reply) : mReply(reply) {}
    void Invoke(HandlerArgs args) override { *mReply = args.response; }
    KeepReply* Clone() const override { return new KeepReply(mReply); }

private:
    std::string* mReply;
};

// The handler's one reply, when it gave one.
std::string Reply(HandlerEntryFunction handle, const std::string& text, bool& answered)
{
    std::string reply = "<none>";
    PageText::Send(handle, text, HandlerCallbackFunction(new KeepReply(&reply)));
    answered = reply != "<none>";
    return reply;
}

void Check(HandlerEntryFunction handle, const std::string& text, bool mayBeEmpty)
{
    bool answered = false;
    const std::string reply = Reply(handle, text, answered);
    if (!answered || (mayBeEmpty && reply.empty()))
        return;
    rapidjson::Document document;
    if (!JSONText::Parse(document, reply) || !document.IsObject() || !document.HasMember("jsonrpc"))
        std::abort();
}

TorvuFirmwareDevice* Record(const QString& port, int product, int state)
{
    auto* device = new TorvuFirmwareDevice(TorvuFirmwareMgr::Instance());
    device->mPortName = port;
    device->mProductID = product;
    device->mState = state;
    TorvuFirmwareInfo part;
    part.mPartName = QStringLiteral("Main \u00e9");
    part.mFirmwareType = 35;
    part.SetDeviceVersion(1, 2, 0, 0);
    part.SetFileVersion(2 << 16);
    part.mBootMode = product == 16;
    device->mFirmwareInfo.append(part);
    return device;
}

// The firmware records and the user list as the turn starts.
void NewTurn()
{
    TorvuFirmwareMgr* manager = TorvuFirmwareMgr::Instance();
    manager->Reset();
    TorvuFirmwareMgrAccess::Add(*manager, Record(QStringLiteral("AB 123-456"), 1030, TorvuFirmwareDevice::kPending));
    TorvuFirmwareMgrAccess::Add(*manager, Record(QStringLiteral("Tablet"), 16, TorvuFirmwareDevice::kDeclined));
    UserManager::destroyInstance();
    QFile::remove(QString::fromStdString(FileManager::getInstance()->getApplicationDocumentsPath("system"))
                  + QStringLiteral("/.users.json"));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    const QString root = OstranaFuzz::MakeHome();
    OstranaFuzz::WriteOptionalResources(root, "{}");
    qInstallMessageHandler(&OstranaFuzz::Quiet);
    OstranaFuzz::StartEngineController(argc, argv);
    OstranaFuzz::RunOnEngine([] { DataEngineController::DoDeferredStart(); });
    // Cheap hashes: every signup and login hashes once.
    ZSettings settings(QSettings::UserScope);
    settings.setValue(QStringLiteral("Users/PasswordHashCost"), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (gInputs++ % kInputsPerTurn == 0)
        NewTurn();
    const std::string text(reinterpret_cast<const char*>(data), size);
    Check(&SignalGeneratorHandler::handle, text, false);
    Check(&FirmwareUpdaterHandler::handle, text, false);
    Check(&UserHandler::handle, text, true);
    return 0;
}
