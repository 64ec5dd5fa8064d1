// The camera manager's list polling and the "CameraHandler" requests, on the
// fake camera driver.
#include "PageText.h"
#include "Camera/CameraAdapter.h"
#include "Camera/FakeCameraDriver.h"
#include "OstraTestSupport.h"
#include "camera/CameraHandler.h"
#include "camera/CameraManager.h"
#include "request/JSONText.h"

#include "Callbacks/ICallbackWithOutput.h"
#include "Events/ZDelegate.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>

#include <memory>
#include <string>
#include <vector>

namespace {

using OstranaTest::FakeCameraDriver;
using Names = std::vector<std::string>;

// Tests the camera manager from two sides. The polling tests set names on the fake driver, call
// the timer's handler directly and look at the cached list and at the number of CamerasChanged
// events in a ChangeCounter. The request tests send JSON to CameraHandler through Request and
// mostly compare the reply, layout included, with the text Envelope builds. The polling tests use
// managers of their own, while the camera index after a request is read from the shared
// CameraManager::getInstance().
class ChangeCounter : public ZEventHandlerHost
{
public:
    void OnChanged(ICameraManager&) { ++mCount; }
    int mCount = 0;
};

// The shared adapter holds a pointer to this fixture's mDriver, so TearDown has to take it out
// before the member is destroyed.
class CameraManagerTest : public ::testing::Test
{
protected:
    void SetUp() override { CameraAdapter::getInstance()->setDriver(&mDriver); }
    void TearDown() override { CameraAdapter::getInstance()->setDriver(nullptr); }

    // Not part of SetUp, because some tests need ticks that nobody listens to.
    void Listen()
    {
        mManager.CamerasChanged.Subscribe(
                ZOneArgDelegate<ChangeCounter, ChangeCounter, ICameraManager&>(&mCounter, &ChangeCounter::OnChanged));
    }
    // One tick of the polling timer with the platform listing these names.
    void Tick(const Names& names)
    {
        // The names must be set before the handler is called. The timer is never started; it only
        // fills the argument, so the whole tick is over when this method returns.
        mDriver.SetNames(names);
        ZTimer timer;
        ZTimerElapsedEventArgs args(0);
        mManager.OnCameraTimerElapsed(timer, args);
    }

    FakeCameraDriver mDriver;
    CameraManager mManager;
    ChangeCounter mCounter;
};

// The reply to one request, answered on this thread.
struct Answer
{
    // Tells a missing reply from an empty one.
    bool answered = false;
    std::string text;
};

// Clones point to the same Answer, so any copy can deliver the reply; the Answer has to outlive
// them all.
class ReplyCapture : public ICallbackWithOutput<HandlerArgs>
{
public:
    explicit ReplyCapture(Answer* answer) : mAnswer(answer) {}
    void Invoke(HandlerArgs args) override
    {
        mAnswer->answered = true;
        mAnswer->text = args.response;
    }
    ReplyCapture* Clone() const override { return new ReplyCapture(mAnswer); }

private:
    Answer* mAnswer;
};

// Empty params leave the member out altogether, which is not the same request as "{}". The closing
// brace is added only in the call to Send, and the answer is read as soon as Send returns.
Answer Request(const std::string& method, const std::string& params = std::string())
{
    Answer answer;
    std::string text = R"({"id":"c1","object":"CameraHandler","method":")" + method + "\"";
    if (!params.empty())
        text += ",\"params\":" + params;
    PageText::Send(&CameraHandler::handle, text + "}", HandlerCallbackFunction(new ReplyCapture(&answer)));
    return answer;
}

// The id matches the one Request sends, and the line breaks and four-space indents are part of
// what is compared. An empty member gives a reply with neither result nor error.
std::string Envelope(const std::string& member)
{
    return "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"c1\"" + (member.empty() ? "" : ",\n    " + member) + "\n}";
}

} // namespace

TEST_F(CameraManagerTest, PollingRaisesOnlyWhenTheListReallyChanged)
{
    Listen();
    // The rows pin when a tick counts as a change. Another order or another case does not, while a
    // different length does. {"A"} followed by {"B"} keeps "A", and {"A", "A"} followed by {"A",
    // "B"} is no change either: both cached names occur in the fresh list.
    struct Case
    {
        Names cached;
        Names fresh;
        bool raised;
        Names kept;
    } const cases[] = {
            {{"A", "B"}, {"B", "A"}, false, {"A", "B"}}, {{"A", "B"}, {"a", "b"}, false, {"A", "B"}},
            {{"A", "B"}, {"A", "C"}, true, {"A", "C"}},  {{"A"}, {"B"}, false, {"A"}},
            {{"A"}, {"A", "B"}, true, {"A", "B"}},       {{"A", "A"}, {"A", "B"}, false, {"A", "A"}},
            {{"A", "B"}, {"A"}, true, {"A"}},
    };
    for (const Case& c : cases) {
        // New for each row, so the cache starts empty and the count at 0. The first tick brings it
        // to 1, and the second to 2 only where the row expects an event.
        CameraManager manager;
        ChangeCounter counter;
        manager.CamerasChanged.Subscribe(
                ZOneArgDelegate<ChangeCounter, ChangeCounter, ICameraManager&>(&counter, &ChangeCounter::OnChanged));
        ZTimer timer;
        ZTimerElapsedEventArgs args(0);
        mDriver.SetNames(c.cached);
        manager.OnCameraTimerElapsed(timer, args);
        ASSERT_EQ(counter.mCount, 1) << "the first filled tick raises";
        mDriver.SetNames(c.fresh);
        manager.OnCameraTimerElapsed(timer, args);
        EXPECT_EQ(counter.mCount, c.raised ? 2 : 1) << c.fresh.front();
        // Without an event the cache must keep the old list, even its order: after {"B", "A"} it
        // still holds {"A", "B"}.
        EXPECT_EQ(manager.GetCachedCameraList(), c.kept) << c.fresh.front();
    }
}

TEST_F(CameraManagerTest, AnEmptyTickRaisesNothingAndWithoutSubscribersOnlyTheCacheChanges)
{
    Tick({});
    EXPECT_TRUE(mManager.GetCachedCameraList().empty());
    Tick({"A", "B"});
    EXPECT_EQ(mManager.GetCachedCameraList(), Names({"A", "B"}));
    Tick({"C", "D"});
    EXPECT_EQ(mManager.GetCachedCameraList(), Names({"C", "D"}));
    // Subscribed only now, so the counter has missed both earlier changes. Repeating the cached
    // list must not make up for them.
    Listen();
    Tick({"C", "D"});
    EXPECT_EQ(mCounter.mCount, 0);
}

TEST_F(CameraManagerTest, CameraNamesComeFromTheCacheWithinItsBounds)
{
    QString name;
    EXPECT_FALSE(mManager.getVideoCameraName(0, name)) << "before the first tick";
    Tick({"Front", "Caméra"});
    // With two names cached, 0 and 1 are valid; -1 and 2 are the nearest values outside.
    EXPECT_FALSE(mManager.getVideoCameraName(-1, name));
    EXPECT_FALSE(mManager.getVideoCameraName(2, name));
    ASSERT_TRUE(mManager.getVideoCameraName(1, name));
    EXPECT_EQ(name, QStringLiteral("Caméra"));
    // The platform is not asked.
    mDriver.SetNames({});
    EXPECT_TRUE(mManager.getVideoCameraName(0, name));
    EXPECT_EQ(name, QStringLiteral("Front"));
}

// The in-order match minds case and the out-of-order match does not. As an empty first list
// matches anything here, a match alone cannot tell that an empty cache has just been filled, which
// the polling test above expects to raise an event.
TEST_F(CameraManagerTest, TheComparisonsTakeAnEmptyFirstListAsTheSame)
{
    EXPECT_TRUE(CameraManager::PerformInOrderMatch({}, {"A"}));
    EXPECT_TRUE(CameraManager::PerformOutOfOrderMatch({}, {"A"}));
    EXPECT_FALSE(CameraManager::PerformInOrderMatch({"A", "B"}, {"A", "b"}));
    EXPECT_TRUE(CameraManager::PerformOutOfOrderMatch({"A", "B"}, {"b", "a"}));
    EXPECT_FALSE(CameraManager::PerformOutOfOrderMatch({"A", "B"}, {"A", "C"}));
}

TEST_F(CameraManagerTest, TheTimerPollsOnItsThreadUntilStopped)
{
    Listen();
    mDriver.SetNames({"A"});
    mManager.StartCameraTimer();
    // The first tick waits a whole interval; the handler runs at once here.
    EXPECT_TRUE(mManager.GetCachedCameraList().empty());
    // A second stop in a row must be harmless, and the timer must start again after it. The count
    // stays 0 as long as each stop comes before the first interval is over.
    mManager.StopCameraTimer();
    mManager.StopCameraTimer();
    mManager.StartCameraTimer();
    mManager.StopCameraTimer();
    EXPECT_EQ(mCounter.mCount, 0);
}

TEST_F(CameraManagerTest, TheCameraListAnswersTheNamesInDeviceOrder)
{
    // No tick runs between SetNames and the request, so the reply has to follow the driver's
    // present list and not an earlier one.
    mDriver.SetNames({"A", "B"});
    EXPECT_EQ(Request("getCameraList").text, Envelope("\"result\": [\n        \"A\",\n        \"B\"\n    ]"));
    // Quotes inside a name must come back escaped, or the reply would not be valid JSON.
    mDriver.SetNames({"A", "B \"back\""});
    EXPECT_EQ(Request("getCameraList").text, Envelope("\"result\": [\n        \"A\",\n        \"B \\\"back\\\"\"\n    ]"));
    mDriver.SetNames({});
    EXPECT_EQ(Request("getCameraList").text, Envelope("\"result\": []"));
}

TEST_F(CameraManagerTest, OpeningAndCaptureRequestsReachTheDriver)
{
    mDriver.SetNames({"A", "B"});
    EXPECT_EQ(Request("initialize", R"({"cameraIndex":-1})").text, Envelope("\"result\": 0"));
    EXPECT_EQ(CameraManager::getInstance()->getCameraIndex(), -1) << "-1 stays -1";
    EXPECT_EQ(Request("initialize", R"({"cameraIndex":1})").text, Envelope("\"result\": 0"));
    EXPECT_EQ(CameraManager::getInstance()->getCameraIndex(), 1);
    // Only 0 and 1 exist, so the answer is -1; the call list below shows that the index still
    // reached the driver.
    EXPECT_EQ(Request("initialize", R"({"cameraIndex":2})").text, Envelope("\"result\": -1"));
    // The driver's status becomes the result unchanged. It stays set for the three calls that
    // follow, which answer true all the same.
    mDriver.SetStatus(-3);
    EXPECT_EQ(Request("initialize", R"({"cameraIndex":0})").text, Envelope("\"result\": -3"));
    for (const char* method : {"startCamera", "stopCamera", "deinitialize"})
        EXPECT_EQ(Request(method).text, Envelope("\"result\": true")) << method;
    EXPECT_EQ(mDriver.Calls(), QStringList({"initialize(-1)", "initialize(1)", "initialize(2)", "initialize(0)",
                                            "startCamera", "stopCamera", "deinitialize"}));
    // The manager is shared by the whole process, so the index must be back at -1 and not stay at
    // the 1 set above.
    EXPECT_EQ(CameraManager::getInstance()->getCameraIndex(), -1);
}

TEST_F(CameraManagerTest, WrongParametersUnknownMethodsAndBadTextAreAnsweredAsTheHandlerDoes)
{
    const std::string invalid = Envelope("\"error\": {\n        \"code\": -32602\n    }");
    // In turn: no params at all, no index, an index as text, a fraction, and an array in place of
    // the object.
    for (const char* params : {"", R"({})", R"({"cameraIndex":"0"})", R"({"cameraIndex":1.5})", R"([1])"})
        EXPECT_EQ(Request("initialize", params).text, invalid) << params;
    // Set up before the "zoom" request, because the handler reports an unknown method on standard
    // output; the reply itself carries no error.
    OstraTest::StdoutCapture capture;
    EXPECT_EQ(Request("zoom").text, Envelope(""));
    // Sent without Request, which always completes the JSON object.
    Answer answer;
    // Text that is no JSON is refused by the parser the dispatcher uses: it never reaches the handler.
    EXPECT_FALSE(PageText::Send(&CameraHandler::handle,
                                "{\"id\":", HandlerCallbackFunction(new ReplyCapture(&answer))));
    const QByteArray printed = capture.Text();
    EXPECT_FALSE(answer.answered);
    EXPECT_TRUE(printed.contains("!!!!!!!!!!!!! Unsupported Handler Function: CameraHandler:zoom\n")) << printed.data();
    EXPECT_FALSE(printed.contains("error parsing jsonRequest")) << printed.data();
}

TEST_F(CameraManagerTest, ImageRequestsAnswerAnImageObject)
{
    // The preview halves this 640 by 480 frame to 320 by 240, while the snapshot further down
    // keeps the full width.
    mDriver.Deliver(FakeCameraDriver::Solid(640, 480, qRgb(1, 2, 3)));
    const Answer preview = Request("getPreviewImage");
    rapidjson::Document document;
    ASSERT_TRUE(JSONText::Parse(document, preview.text));
    const rapidjson::Value& result = document["result"];
    ASSERT_TRUE(result["data"].IsString());
    // The pixels come as text inside a JSON string, four numbers each in the order red, green,
    // blue, alpha; these 20 characters cover the first two pixels.
    EXPECT_EQ(std::string(result["data"].GetString()).substr(0, 20), "[1,2,3,255,1,2,3,255");
    EXPECT_EQ(result["width"].GetInt(), 320);
    EXPECT_EQ(result["height"].GetInt(), 240);
    EXPECT_STREQ(result["format"].GetString(), "json/rgba");
    // The order of the members is checked in the raw text, as looking them up by name would not
    // show it.
    EXPECT_LT(preview.text.find("\"data\""), preview.text.find("\"width\""));
    EXPECT_LT(preview.text.find("\"height\""), preview.text.find("\"format\""));

    const Answer snapshot = Request("getSnapshotImage");
    ASSERT_TRUE(JSONText::Parse(document, snapshot.text));
    EXPECT_EQ(document["result"]["width"].GetInt(), 640);

    const Answer base64 = Request("getImageBufferBase64");
    ASSERT_TRUE(JSONText::Parse(document, base64.text));
    EXPECT_GT(document["result"].GetStringLength(), 100u);
}

TEST_F(CameraManagerTest, PreviewAndSnapshotFromTwoThreadsAreWholeImages)
{
    QImage frame(640, 480, QImage::Format_ARGB32);
    // Neighbouring pixels differ, so a reply mixed from two images would not match. The pixel at x
    // 300, y 10 gets red 44, green 10 and blue 62, each cut to its low eight bits.
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            frame.setPixel(x, y, qRgba(x & 0xFF, y & 0xFF, (x * 7 + y) & 0xFF, 255));
    mDriver.Deliver(frame);
    // Both expected replies are taken before any thread starts. They must differ, or a thread that
    // got the other one's image would go unnoticed.
    const std::string snapshot = Request("getSnapshotImage").text;
    const std::string preview = Request("getPreviewImage").text;
    ASSERT_NE(snapshot, preview);

    // Atomic because both threads add to it; the lambda refers to it, so both are waited for
    // before it is read.
    std::atomic<int> wrong{0};
    auto run = [&](const char* method, const std::string& expected) {
        for (int i = 0; i < 4; ++i)
            if (Request(method).text != expected)
                ++wrong;
    };
    std::unique_ptr<QThread> first(QThread::create(run, "getSnapshotImage", snapshot));
    std::unique_ptr<QThread> second(QThread::create(run, "getPreviewImage", preview));
    first->start();
    second->start();
    ASSERT_TRUE(first->wait(60000));
    ASSERT_TRUE(second->wait(60000));
    EXPECT_EQ(wrong, 0);
}
