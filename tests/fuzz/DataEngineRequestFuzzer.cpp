// Request text through the data-engine handler on the data-engine thread,
// in turns: a stretch of inputs before the engine start, then one after it,
// then a fresh controller again.
#include "Callbacks/ICallback.h"
#include "Callbacks/ICallbackWithOutput.h"
#include "FuzzHome.h"
#include "System/ZModuleInstance.h"
#include "Threads/_ThreadWithMessageQueueQT.h"
#include "handlers/DataEngineHandler.h"
#include "util/DataEngineController.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QThread>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

const int kInputsPerTurn = 256;
int gInputs = 0;

class IgnoringCompletion : public ICallbackWithOutput<HandlerArgs>
{
public:
    void Invoke(HandlerArgs) override {}
    IgnoringCompletion* Clone() const override { return new IgnoringCompletion; }
};

// Runs the handler (or the engine start) on the data-engine thread and waits.
class EngineWork : public ICallback
{
public:
    EngineWork(std::shared_ptr<std::string> text, std::shared_ptr<QSemaphore> done)
        : mText(std::move(text)), mDone(std::move(done))
    {
    }
    void Invoke() override
    {
        if (mText)
            DataEngineHandler::handle(*mText, HandlerCallbackFunction(new IgnoringCompletion));
        else
            DataEngineController::DoDeferredStart();
        mDone->release();
    }
    ICallback* Clone() const override { return new EngineWork(mText, mDone); }
    bool Equals(const ICallback&) const override { return false; }
    bool EqualsTarget(const void*, const ZMethodIdentity&) const override { return false; }

private:
    std::shared_ptr<std::string> mText;
    std::shared_ptr<QSemaphore> mDone;
};

void RunOnEngine(std::shared_ptr<std::string> text)
{
    auto done = std::make_shared<QSemaphore>();
    DataEngineController::PostWorkToDataEngineThread(ZCallback(new EngineWork(std::move(text), done)));
    if (!done->tryAcquire(1, 20000))
        std::abort(); // the engine thread never answered
}

void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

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
    qInstallMessageHandler(&Quiet);

    new QCoreApplication(*argc, *argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Torvu"));
    ZModuleInstance::SetModuleName(QStringLiteral("Ostrana"));
    static ThreadWithMessageQueue gui;
    gui.AdoptThread(QThread::currentThread());
    DataEngineController::Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int turn = gInputs / kInputsPerTurn;
    if (gInputs % kInputsPerTurn == 0 && gInputs > 0) {
        if (turn % 2 == 1) {
            RunOnEngine(nullptr);
        } else {
            DataEngineController::Stop();
            DataEngineController::Start();
        }
    }
    ++gInputs;
    RunOnEngine(std::make_shared<std::string>(reinterpret_cast<const char*>(data), size));
    return 0;
}
