/*
 * Answers a few test requests through a table from names to methods. handle wraps the request in a
 * MethodCall and finds its row; the capitalized method of that row forwards to the lower-case or
 * Do method that fills the reply. The counter request is different: it sends its own reply and
 * then keeps its thread counting. Stop and progress requests reach that loop through the two
 * atomics of the one shared instance.
 */
#include "support/TestHandler.h"

#include "request/JSONDocument.h"
#include "request/JSONText.h"

#include "Threads/ZMutex.h"
#include <QThread>

#include <cstdio>

TestHandler* TestHandler::sInstance = nullptr;

namespace {
const int kCounterEnd = 10000;
}

TestHandler* TestHandler::Instance()
{
    static ZMutex mutex;
    ZMutexLocker lock(&mutex);
    if (!sInstance)
        sInstance = new TestHandler;
    return sInstance;
}

const MethodRow<TestHandler> TestHandler::kMethods[] = {
    {"ping", &TestHandler::Ping},
    {"startBackgroundCounter", &TestHandler::StartBackgroundCounter},
    {"stopBackgroundCounter", &TestHandler::StopBackgroundCounter},
    {"getBackgroundCounterProgress", &TestHandler::GetBackgroundCounterProgress},
    {"GeneralTesting", &TestHandler::GeneralTesting},
};

std::vector<std::string> TestHandler::MethodNames()
{
    return ::MethodNames(kMethods);
}

void TestHandler::Ping(MethodCall& call)
{
    ping(call.reply);
}

void TestHandler::StartBackgroundCounter(MethodCall& call)
{
    // The completion is taken out of the call because the reply goes out long before this method
    // returns.
    startBackgroundCounter(call.reply, call.TakeCompletion().Callback());
}

void TestHandler::StopBackgroundCounter(MethodCall& call)
{
    stopBackgroundCounter(call.reply);
}

void TestHandler::GetBackgroundCounterProgress(MethodCall& call)
{
    getBackgroundCounterProgress(call.reply);
}

void TestHandler::GeneralTesting(MethodCall& call)
{
    DoGeneralTesting(call.reply);
}

void TestHandler::handle(PageRequestPtr request, HandlerCallbackFunction completion)
{
    const std::string& id = request->Id();
    const std::string& method = request->Method();
    std::printf("TestManager::interface execute method = %s\n", method.c_str());

    JSONDocument reply(id);
    MethodCall call(*request, reply, completion);
    AnswerCall(*Instance(), FindMethod(kMethods, method), kReplies, call);
}

void TestHandler::ping(JSONDocument& document)
{
    document.AddMember("result", rapidjson::StringRef("complete"), document.GetAllocator());
}

void TestHandler::startBackgroundCounter(JSONDocument& document, HandlerCallbackFunction completion)
{
    std::printf("TestHandler::%s\n", "startBackgroundCounter");
    // Drops a stop request left from earlier, which would end the new count at its first check.
    mStopRequested = false;
    document.AddMember("result", true, document.GetAllocator());
    // Sent before the loop, which holds this thread for at least about ten seconds unless it is
    // stopped.
    if (!completion.IsEmpty())
        completion.Invoke(HandlerArgs(document.GetString(), JSONText::StringMember(document, "id")));
    mCounter = 0;
    for (;;) {
        std::printf("background thread count: %i\n", mCounter.load());
        // Reading and clearing in one step uses the stop request up, so it ends one count.
        if (mStopRequested.exchange(false))
            break;
        QThread::msleep(1);
        if (++mCounter >= kCounterEnd)
            break;
    }
}

void TestHandler::stopBackgroundCounter(JSONDocument& document)
{
    std::printf("TestHandler::%s\n", "stopBackgroundCounter");
    mStopRequested = true;
    document.AddMember("result", true, document.GetAllocator());
}

void TestHandler::getBackgroundCounterProgress(JSONDocument& document)
{
    // Read once, so that the printed and the returned number agree while the counter runs.
    const int counter = mCounter;
    std::printf("TestHandler::%s - %i\n", "getBackgroundCounterProgress", counter);
    document.AddMember("result", counter, document.GetAllocator());
}

void TestHandler::DoGeneralTesting(JSONDocument& document)
{
    document.AddMember("result", rapidjson::StringRef("OK"), document.GetAllocator());
}
