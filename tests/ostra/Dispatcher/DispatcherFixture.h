/*
 * Gives dispatcher tests a running ThreadDispatcher whose replies and pause notices are recorded
 * in the fixture. SetUp starts the dispatcher and then hangs two callbacks on its instance. A test
 * sends request text through Dispatch, waits with WaitForReplies, and looks replies up by id.
 * TearDown lets active requests drain before it stops the dispatcher, because the callbacks point
 * into this fixture.
 */
#pragma once

#include "OstraTestSupport.h"
#include "TestEnvironment.h"
#include "request/ThreadDispatcher.h"

#include "Callbacks/ZCallbackWithOutput1.h"
#include "Callbacks/ZMemberCallback.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QString>

#include <string>
#include <vector>

// A started dispatcher on the test thread, which plays the GUI thread; every
// reply text is kept in arrival order.
class DispatcherFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The callbacks are members of the instance, so it must exist before they can be set.
        ThreadDispatcher::Start();
        ASSERT_NE(ThreadDispatcher::sInstance, nullptr);
        ThreadDispatcher::sInstance->mRequestCompletionCallback = ZCallbackOut1<std::string>(
                new ZCallbackWithOutput1<DispatcherFixture, DispatcherFixture, std::string>(
                        this, &DispatcherFixture::OnReply));
        ThreadDispatcher::sInstance->mPausedCallback =
                ZCallback(new ZCallback0<DispatcherFixture, DispatcherFixture>(this, &DispatcherFixture::OnPaused));
    }

    void TearDown() override
    {
        // A test may have stopped the dispatcher itself, in which case there is nothing to wait
        // for.
        if (ThreadDispatcher::sInstance) {
            ASSERT_TRUE(OstranaTest::WaitUntil(
                    [] { return ThreadDispatcher::sInstance->GetActiveRequestCount() == 0; }));
        }
        ThreadDispatcher::Stop();
        EXPECT_EQ(ThreadDispatcher::sInstance, nullptr);
    }

    // The parts are inserted without JSON escaping, so a quote or backslash in them would break
    // the request text.
    static std::string Request(const std::string& id, const std::string& object, const std::string& method)
    {
        return "{\"id\":\"" + id + "\",\"object\":\"" + object + "\",\"method\":\"" + method
               + "\",\"params\":{},\"sessionId\":\"system\"}";
    }
    static std::string TestRequest(const std::string& id, const std::string& method)
    {
        return Request(id, "TestHandler", method);
    }

    ThreadDispatcherError::Enum Dispatch(const std::string& request)
    {
        return ThreadDispatcher::DispatchRequest(request);
    }

    // Returns false on timeout. The count is the total since the test began, not the number of new
    // replies.
    bool WaitForReplies(size_t count, int timeoutMs = 10000)
    {
        return OstranaTest::WaitUntil([&] { return mReplies.size() >= count; }, timeoutMs);
    }

    // The reply whose "id" line names the id, or empty text.
    std::string ReplyFor(const std::string& id) const
    {
        // Matches the spaced form of formatted replies. The closing quote keeps "r1" from matching
        // "r10".
        const std::string line = "\"id\": \"" + id + "\"";
        for (const std::string& reply : mReplies)
            if (reply.find(line) != std::string::npos)
                return reply;
        return std::string();
    }
    // The position of that reply among all replies, or -1.
    int ReplyIndex(const std::string& id) const
    {
        const std::string line = "\"id\": \"" + id + "\"";
        for (size_t i = 0; i < mReplies.size(); ++i)
            if (mReplies[i].find(line) != std::string::npos)
                return static_cast<int>(i);
        return -1;
    }

    void OnReply(std::string reply)
    {
        mReplies.push_back(reply);
        mEvents.push_back("reply");
    }
    void OnPaused()
    {
        ++mPausedCount;
        // Stays -1 unless the test started mSincePause before it paused the dispatcher.
        mPausedAfterMs = mSincePause.isValid() ? mSincePause.elapsed() : -1;
        mEvents.push_back("paused");
    }

    OstraTest::GuiQueue mGui;
    std::vector<std::string> mReplies;
    // Replies and pauses in one sequence, so a test can check which came first.
    std::vector<std::string> mEvents;
    int mPausedCount = 0;
    qint64 mPausedAfterMs = -1;
    QElapsedTimer mSincePause;
};
