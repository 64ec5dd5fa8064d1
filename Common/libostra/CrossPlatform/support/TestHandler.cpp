#include "support/TestHandler.h"

#include "request/JSONDocument.h"
#include "request/JSONText.h"
#include "request/MethodTable.h"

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

namespace {

// A method that sends its reply itself answers true.
struct Row
{
    const char* name;
    bool (*run)(TestHandler& handler, JSONDocument& reply, HandlerCallbackFunction& completion);
};

const Row kMethods[] = {
        {"ping",
         [](TestHandler& handler, JSONDocument& reply, HandlerCallbackFunction&) {
             handler.ping(reply);
             return false;
         }},
        {"startBackgroundCounter",
         [](TestHandler& handler, JSONDocument& reply, HandlerCallbackFunction& completion) {
             handler.startBackgroundCounter(reply, completion);
             return true;
         }},
        {"stopBackgroundCounter",
         [](TestHandler& handler, JSONDocument& reply, HandlerCallbackFunction&) {
             handler.stopBackgroundCounter(reply);
             return false;
         }},
        {"getBackgroundCounterProgress",
         [](TestHandler& handler, JSONDocument& reply, HandlerCallbackFunction&) {
             handler.getBackgroundCounterProgress(reply);
             return false;
         }},
        {"GeneralTesting",
         [](TestHandler& handler, JSONDocument& reply, HandlerCallbackFunction&) {
             handler.DoGeneralTesting(reply);
             return false;
         }},
};

} // namespace

void TestHandler::handle(PageRequestPtr request, HandlerCallbackFunction completion)
{
    const std::string& id = request->Id();
    const std::string& method = request->Method();
    std::printf("TestManager::interface execute method = %s\n", method.c_str());

    JSONDocument reply(id);
    if (const Row* row = FindMethod(kMethods, method)) {
        if (row->run(*Instance(), reply, completion))
            return;
    }
    SendReply(completion, reply, id);
}

void TestHandler::ping(JSONDocument& document)
{
    document.AddMember("result", rapidjson::StringRef("complete"), document.GetAllocator());
}

void TestHandler::startBackgroundCounter(JSONDocument& document, HandlerCallbackFunction completion)
{
    std::printf("TestHandler::%s\n", "startBackgroundCounter");
    mStopRequested = false;
    document.AddMember("result", true, document.GetAllocator());
    if (!completion.IsEmpty())
        completion.Invoke(HandlerArgs(document.GetString(), JSONText::StringMember(document, "id")));
    mCounter = 0;
    for (;;) {
        std::printf("background thread count: %i\n", mCounter.load());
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
    const int counter = mCounter;
    std::printf("TestHandler::%s - %i\n", "getBackgroundCounterProgress", counter);
    document.AddMember("result", counter, document.GetAllocator());
}

void TestHandler::DoGeneralTesting(JSONDocument& document)
{
    document.AddMember("result", rapidjson::StringRef("OK"), document.GetAllocator());
}
