/*
 * Answers test requests: handle parses the JSON text, picks a method by name and gives it a reply
 * document to fill in. The background counter runs on the thread that called handle and keeps it
 * busy until the count ends, so stop and progress requests have to come in on another thread. They
 * reach the running loop through mStopRequested and mCounter on the one shared instance.
 */
#include "handlers/TestHandler.h"

#include "util/JSONDocument.h"
#include "util/JSONText.h"

#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include <cstdio>

TestHandler* TestHandler::sInstance = nullptr;

namespace {
const int kCounterEnd = 10000;
}

TestHandler* TestHandler::Instance()
{
    // The mutex covers both the test and the creation, so two first callers can't each make an
    // instance.
    static QMutex mutex;
    QMutexLocker lock(&mutex);
    if (!sInstance)
        sInstance = new TestHandler;
    return sInstance;
}

void TestHandler::handle(std::string request, HandlerCallbackFunction completion)
{
    rapidjson::Document parsed;
    if (!JSONText::Parse(parsed, request)) {
        std::printf("ViewModelHandler::DoWork: error parsing jsonRequest");
        return;
    }
    const std::string id = JSONText::StringMember(parsed, "id");
    const std::string method = JSONText::StringMember(parsed, "method");
    std::printf("TestManager::interface execute method = %s\n", method.c_str());

    TestHandler* handler = Instance();
    JSONDocument reply(id);
    if (method == "ping") {
        handler->ping(reply);
    } else if (method == "startBackgroundCounter") {
        handler->startBackgroundCounter(reply, completion);
        // The counter method sends its own reply before it starts counting, so going on to
        // SendReply would answer the request twice.
        return;
    } else if (method == "stopBackgroundCounter") {
        handler->stopBackgroundCounter(reply);
    } else if (method == "getBackgroundCounterProgress") {
        handler->getBackgroundCounterProgress(reply);
    } else if (method == "GeneralTesting") {
        handler->DoGeneralTesting(reply);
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
    // Drops a stop request left over from a time when no counter was running; it would end this
    // run at once.
    mStopRequested = false;
    document.AddMember("result", true, document.GetAllocator());
    if (!completion.IsEmpty())
        completion.Invoke(HandlerArgs(document.GetString(), JSONText::StringMember(document, "id")));
    mCounter = 0;
    for (;;) {
        std::printf("background thread count: %i\n", mCounter.load());
        // exchange reads and clears the flag in one step, so a stop is used up by the run it ends.
        if (mStopRequested.exchange(false))
            break;
        QThread::msleep(1);
        // A full run prints 0 to 9999 and leaves mCounter at 10000, after at least ten seconds of
        // 1 ms sleeps.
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
