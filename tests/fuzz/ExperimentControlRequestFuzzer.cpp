// Request parameters straight into the experiment-control view model's
// HandleRequest on the started data engine. Every reply must be either a
// "result" carrying a boolean "ReturnValue" or the error reply -32602, and the
// reply must stay parseable JSON. Every turn starts from a fresh view model.
#include "Callbacks/ICallback.h"
#include "FuzzHome.h"
#include "System/ZModuleInstance.h"
#include "Threads/_ThreadWithMessageQueueQT.h"
#include "ViewModels/ExperimentControlViewModel.h"
#include "util/DataEngineController.h"
#include "util/JSONDocument.h"
#include "util/JSONText.h"

#include "ExperimentControl/IExperimentControl.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QThread>
#include <QUuid>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace {

const int kInputsPerTurn = 128;
int gInputs = 0;
std::unique_ptr<ExperimentControlViewModel> gModel;

class EngineWork : public ICallback
{
public:
    EngineWork(std::shared_ptr<std::function<void()>> work, std::shared_ptr<QSemaphore> done)
        : mWork(std::move(work)), mDone(std::move(done))
    {
    }
    void Invoke() override
    {
        (*mWork)();
        mDone->release();
    }
    ICallback* Clone() const override { return new EngineWork(mWork, mDone); }
    bool Equals(const ICallback&) const override { return false; }
    bool EqualsTarget(const void*, const ZMethodIdentity&) const override { return false; }

private:
    std::shared_ptr<std::function<void()>> mWork;
    std::shared_ptr<QSemaphore> mDone;
};

void RunOnEngine(std::function<void()> work)
{
    auto done = std::make_shared<QSemaphore>();
    DataEngineController::PostWorkToDataEngineThread(
            ZCallback(new EngineWork(std::make_shared<std::function<void()>>(std::move(work)), done)));
    if (!done->tryAcquire(1, 20000))
        std::abort(); // the engine thread never answered
}

// A fresh view model over fresh settings; a recording left running stops first.
void Rebuild()
{
    gModel.reset();
    ExperimentControls::IExperimentControl* control = ExperimentControls::ExperimentControl();
    control->StopActivity();
    if (!control->GetCurrentSettings())
        control->CreateSettings(1, true);
    gModel = std::make_unique<ExperimentControlViewModel>(ExperimentUID(QUuid::createUuid()));
}

void Check(const std::string& params)
{
    rapidjson::Document document;
    if (!JSONText::Parse(document, params) || !document.IsObject())
        return;
    JSONDocument reply("f");
    gModel->HandleRequest(document, reply);
    rapidjson::Document written;
    if (!JSONText::Parse(written, reply.GetString()))
        std::abort();
    const rapidjson::Value* result = JSONText::FindMember(written, "result");
    const rapidjson::Value* error = JSONText::FindMember(written, "error");
    if (result) {
        const rapidjson::Value* returnValue = result->IsObject() ? JSONText::FindMember(*result, "ReturnValue") : nullptr;
        if (error || !returnValue || !returnValue->IsBool())
            std::abort();
    } else {
        const rapidjson::Value* code = error && error->IsObject() ? JSONText::FindMember(*error, "code") : nullptr;
        if (!code || !code->IsInt() || code->GetInt() != -32602)
            std::abort();
    }
}

void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    const QString root = OstranaFuzz::MakeHome();
    const QString resources = root + QStringLiteral("/resources");
    QDir().mkpath(resources + QStringLiteral("/Strings"));
    QDir().mkpath(resources + QStringLiteral("/Sensors"));
    QFile dictionary(resources + QStringLiteral("/Strings/Ostra_enu.json"));
    if (dictionary.open(QIODevice::WriteOnly))
        dictionary.write("{\"20202\": \"Run %d\", \"20535\": \"Large\"}");
    dictionary.close();
    QFile catalogue(resources + QStringLiteral("/Sensors/datasheets.xml"));
    if (catalogue.open(QIODevice::WriteOnly))
        catalogue.write("<Datasheets/>");
    catalogue.close();
    QDir().mkpath(root + QStringLiteral("/config/Torvu"));
    QFile settings(root + QStringLiteral("/config/Torvu/Ostrana.ini"));
    if (settings.open(QIODevice::WriteOnly))
        settings.write(("[Paths]\nResourcesFolder=" + resources + "\n").toUtf8());
    settings.close();
    qInstallMessageHandler(&Quiet);

    new QCoreApplication(*argc, *argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Torvu"));
    ZModuleInstance::SetModuleName(QStringLiteral("Ostrana"));
    static ThreadWithMessageQueue gui;
    gui.AdoptThread(QThread::currentThread());
    DataEngineController::Start();
    RunOnEngine([] { DataEngineController::DoDeferredStart(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (gInputs++ % kInputsPerTurn == 0)
        RunOnEngine(&Rebuild);
    const std::string text(reinterpret_cast<const char*>(data), size);
    RunOnEngine([&text] { Check(text); });
    return 0;
}
