// "main.xml" bytes read into the started data engine after its reset, as an
// open does; every document reads (an unparsable one as empty).
#include "Callbacks/ICallback.h"
#include "FuzzHome.h"
#include "System/ZModuleInstance.h"
#include "Threads/_ThreadWithMessageQueueQT.h"
#include "managers/WorkbookManager.h"
#include "util/DataEngineController.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QThread>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>

namespace {

WorkbookManager* gManager = nullptr;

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

void Write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(bytes);
}

void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    const QString root = OstranaFuzz::MakeHome();
    const QString resources = root + QStringLiteral("/resources");
    Write(resources + QStringLiteral("/Strings/Ostra_enu.json"), "{\"20202\": \"Run %d\"}");
    Write(resources + QStringLiteral("/Sensors/datasheets.xml"), "<Datasheets/>");
    Write(root + QStringLiteral("/config/Torvu/Ostrana.ini"), ("[Paths]\nResourcesFolder=" + resources + "\n").toUtf8());
    qInstallMessageHandler(&Quiet);

    new QCoreApplication(*argc, *argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Torvu"));
    ZModuleInstance::SetModuleName(QStringLiteral("Ostrana"));
    static ThreadWithMessageQueue gui;
    gui.AdoptThread(QThread::currentThread());
    DataEngineController::Start();
    RunOnEngine([] { gManager = new WorkbookManager(QStringLiteral("fuzz")); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Write(QString::fromStdString(gManager->mWorkbookPath) + QStringLiteral("/EPUB/config/main.xml"),
          QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size)));
    RunOnEngine([] {
        DataEngineController::SynchronousReset();
        if (!gManager->ReadExperimentXML())
            std::abort(); // the file is there: it must read
    });
    return 0;
}
