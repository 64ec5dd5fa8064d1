#pragma once

#include "request/HandlerArgs.h"
#include "request/MethodTable.h"

#include <atomic>
#include <string>
#include <vector>

// The page object "TestHandler", with which the page checks the request road:
// "ping" ("complete"), "GeneralTesting" ("OK"), and a background counter that
// answers at once and keeps its thread busy counting to 10000, one step per
// millisecond, until "stopBackgroundCounter"; "getBackgroundCounterProgress"
// polls it from another thread.
class TestHandler
{
public:
    // The dispatcher's entry; runs on a pooled thread.
    static void handle(PageRequestPtr request, HandlerCallbackFunction completion);
    // The names of the methods it answers.
    static std::vector<std::string> MethodNames();

    void ping(JSONDocument& document);
    // Sends the reply itself, then counts on the calling thread.
    void startBackgroundCounter(JSONDocument& document, HandlerCallbackFunction completion);
    void stopBackgroundCounter(JSONDocument& document);
    void getBackgroundCounterProgress(JSONDocument& document);
    void DoGeneralTesting(JSONDocument& document);

    static TestHandler* sInstance;

private:
    TestHandler() = default;
    static TestHandler* Instance();

    // The methods the handler answers; none refuses, and a name in no row gets the bare reply.
    static const MethodRow<TestHandler> kMethods[];
    static constexpr ReplyPolicy kReplies = {ReplyPolicy::Refused::AsWritten, ReplyPolicy::Unknown::BareReply};
    void Ping(MethodCall& call);
    void StartBackgroundCounter(MethodCall& call);
    void StopBackgroundCounter(MethodCall& call);
    void GetBackgroundCounterProgress(MethodCall& call);
    void GeneralTesting(MethodCall& call);

    // Other requests read and set these while the counter runs.
    std::atomic<int> mCounter{0};
    std::atomic<bool> mStopRequested{false};
};
