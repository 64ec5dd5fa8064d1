#pragma once

// Requests through a started dispatcher, as the page sends them; the test
// thread plays the GUI thread and collects the replies.
#include "TestEnvironment.h"
#include "request/ThreadDispatcher.h"

#include "Callbacks/ZCallbackWithOutput1.h"

#include "Codecs/RapidJSONHeaders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class DispatchedRequests
{
public:
    DispatchedRequests()
    {
        ThreadDispatcher::Start();
        ThreadDispatcher::sInstance->mRequestCompletionCallback = ZCallbackOut1<std::string>(
                new ZCallbackWithOutput1<DispatchedRequests, DispatchedRequests, std::string>(
                        this, &DispatchedRequests::OnReply));
    }
    ~DispatchedRequests()
    {
        EXPECT_TRUE(OstranaTest::WaitUntil(
                [] { return ThreadDispatcher::sInstance->GetActiveRequestCount() == 0; }, 10000));
        ThreadDispatcher::Stop();
    }
    DispatchedRequests(const DispatchedRequests&) = delete;
    DispatchedRequests& operator=(const DispatchedRequests&) = delete;

    static std::string Request(const std::string& id, const std::string& object, const std::string& method,
                               const std::string& params, const std::string& session = "system")
    {
        return "{\"id\":\"" + id + "\",\"object\":\"" + object + "\",\"method\":\"" + method
               + "\",\"params\":" + params + ",\"sessionId\":\"" + session + "\"}";
    }

    // A fresh request id; the request is dispatched and not waited for.
    std::string Send(const std::string& object, const std::string& method, const std::string& params = "{}")
    {
        const std::string id = "r" + std::to_string(++mNext);
        EXPECT_EQ(ThreadDispatcher::DispatchRequest(Request(id, object, method, params)),
                  ThreadDispatcherError::None) << method;
        return id;
    }
    // The reply to the id, waited for; empty when none came in ten seconds.
    std::string ReplyFor(const std::string& id)
    {
        const std::string line = "\"id\": \"" + id + "\"";
        std::string found;
        OstranaTest::WaitUntil(
                [&] {
                    for (const std::string& reply : mReplies) {
                        if (reply.find(line) != std::string::npos) {
                            found = reply;
                            return true;
                        }
                    }
                    return false;
                },
                10000);
        return found;
    }
    std::string Ask(const std::string& object, const std::string& method, const std::string& params = "{}")
    {
        return ReplyFor(Send(object, method, params));
    }
    size_t Count() const { return mReplies.size(); }

    static rapidjson::Document Parsed(const std::string& text)
    {
        rapidjson::Document document;
        document.Parse(text.c_str());
        return document;
    }

private:
    void OnReply(std::string reply) { mReplies.push_back(std::move(reply)); }

    std::vector<std::string> mReplies;
    int mNext = 0;
};
