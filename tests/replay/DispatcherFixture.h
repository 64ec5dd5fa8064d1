#pragma once
// The handlers' fixture with the dispatcher running, as the page reaches it:
// every reply the dispatcher passes on is kept in order, and the variables
// "tmp" and "resources" are bound for the request lists.
#include "Handlers/SensorHandlerFixture.h"

#include "request/ThreadDispatcher.h"

#include "Callbacks/ZCallbackWithOutput1.h"

#include <QMap>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <string>
#include <vector>

namespace ReplayText {

inline std::string Json(const rapidjson::Value& value)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return buffer.GetString();
}

// The value of another JSON type: text becomes a number, anything else text.
inline rapidjson::Value Mistyped(const rapidjson::Value& value, rapidjson::Document::AllocatorType& allocator)
{
    if (value.IsString())
        return rapidjson::Value(7);
    if (value.IsObject())
        return rapidjson::Value(rapidjson::kArrayType);
    if (value.IsArray())
        return rapidjson::Value(rapidjson::kObjectType);
    return rapidjson::Value("x", allocator);
}

} // namespace ReplayText

class DispatcherFixture : public SensorHandlerFixture
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SensorHandlerFixture::SetUp());
        ThreadDispatcher::Start();
        ASSERT_NE(ThreadDispatcher::sInstance, nullptr);
        ThreadDispatcher::sInstance->mRequestCompletionCallback = ZCallbackOut1<std::string>(
                new ZCallbackWithOutput1<DispatcherFixture, DispatcherFixture, std::string>(
                        this, &DispatcherFixture::OnReply));
        mVariables.insert(QStringLiteral("tmp"), OstranaTest::TempRoot());
        mVariables.insert(QStringLiteral("resources"), mResources.path());
    }
    void TearDown() override
    {
        if (ThreadDispatcher::sInstance) {
            EXPECT_TRUE(OstranaTest::WaitUntil(
                    [] { return ThreadDispatcher::sInstance->GetActiveRequestCount() == 0; }, 10000));
        }
        ThreadDispatcher::Stop();
        SensorHandlerFixture::TearDown();
    }

    void OnReply(std::string reply) { mReplies.push_back(std::move(reply)); }

    // Lets the engine thread and this thread run what the requests left queued.
    void Settle()
    {
        for (int i = 0; i < 2; ++i) {
            EngineTest::RunOnEngine([] {});
            QCoreApplication::processEvents();
        }
    }

    QMap<QString, QString> mVariables;
    std::vector<std::string> mReplies;
};
