// Page requests through the dispatcher's envelope check and, when accepted,
// through their handler on a pooled thread, back to the listener; and the same
// text straight into both handlers.
#include "PageText.h"
#include "Callbacks/ICallbackWithOutput.h"
#include "FuzzHome.h"
#include "Callbacks/ZCallbackOut1.h"
#include "Threads/_ThreadWithMessageQueueQT.h"
#include "support/LocaleHandler.h"
#include "import/OTKHandler.h"
#include "support/TestHandler.h"
#include "request/JSONText.h"
#include "request/ThreadDispatcher.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

std::atomic<int> gReplies{0};

class CountingListener : public ICallbackWithOutput<std::string>
{
public:
    void Invoke(std::string) override { ++gReplies; }
    CountingListener* Clone() const override { return new CountingListener; }
};

class CountingCompletion : public ICallbackWithOutput<HandlerArgs>
{
public:
    void Invoke(HandlerArgs) override { ++gReplies; }
    CountingCompletion* Clone() const override { return new CountingCompletion; }
};

void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// The counter keeps its thread for ten seconds by design; it is not input
// handling. File requests act on the machine's files: they have a fuzzer of
// their own that keeps them in a folder.
bool StartsTheCounter(const std::string& text)
{
    rapidjson::Document document;
    if (!JSONText::Parse(document, text))
        return false;
    return JSONText::StringMember(document, "method") == "startBackgroundCounter"
           || JSONText::StringMember(document, "object") == "FileHandler";
}

// The shutdown sequence stops the dispatcher for good; it is not input handling.
bool StartsTheShutdown(const std::string& text)
{
    rapidjson::Document document;
    if (!JSONText::Parse(document, text))
        return false;
    return JSONText::StringMember(document, "method") == "initiateSystemShutdown";
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    const std::string root = OstranaFuzz::MakeHome().toStdString();
    // A settings file in place, so that no copy is tried at every request.
    QDir().mkpath(QString::fromStdString(root + "/data/Torvu/Ostrana"));
    if (FILE* settings = std::fopen((root + "/data/Torvu/Ostrana/.locale.json").c_str(), "w")) {
        std::fputs("{\"languageId\":\"enu\"}", settings);
        std::fclose(settings);
    }
    qInstallMessageHandler(&Quiet);

    new QCoreApplication(*argc, *argv);
    static ThreadWithMessageQueue gui;
    gui.AdoptThread(QThread::currentThread());
    ThreadDispatcher::Start();
    ThreadDispatcher::sInstance->mRequestCompletionCallback = ZCallbackOut1<std::string>(new CountingListener);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (StartsTheCounter(text) || StartsTheShutdown(text))
        return 0;

    const int before = gReplies;
    if (ThreadDispatcher::DispatchRequest(text) == ThreadDispatcherError::None) {
        QDeadlineTimer deadline(20000);
        while (gReplies == before) {
            if (deadline.hasExpired())
                std::abort(); // an accepted request was never answered
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        if (ThreadDispatcher::sInstance->GetActiveRequestCount() != 0)
            std::abort();
    }

    HandlerCallbackFunction completion(new CountingCompletion);
    PageText::Send(&TestHandler::handle, text, completion);
    PageText::Send(&LocaleHandler::handle, text, completion);
    PageText::Send(&OTKHandler::handle, text, completion);
    return 0;
}
