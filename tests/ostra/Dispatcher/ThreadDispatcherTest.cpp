#include "PageText.h"
#include "DispatcherFixture.h"
#include "LogCapture.h"
#include "QtPrinters.h"
#include "support/TestHandler.h"

#include "Threads/_ThreadWithMessageQueueQT.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <random>

namespace {

using Error = ThreadDispatcherError;

// The threads this process runs now, as the kernel counts them.
int ProcessThreads()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("Threads:"))
            return line.mid(8).trimmed().toInt();
    return -1;
}

TEST(ThreadDispatcherWithoutInstanceTest, NothingIsDispatched)
{
    ASSERT_EQ(ThreadDispatcher::sInstance, nullptr);
    EXPECT_EQ(ThreadDispatcher::DispatchRequest("{\"id\":\"a\",\"object\":\"TestHandler\"}"), Error::NotDispatched);
    ThreadDispatcher::PauseDispatcher();
    ThreadDispatcher::Stop();
    EXPECT_EQ(ThreadDispatcher::sInstance, nullptr);
}

TEST(HandlerIDTest, NamesAndThreadsAreFixedByTheId)
{
    EXPECT_EQ(HandlerID::NameOf(HandlerID::CameraHandler), QStringLiteral("CameraHandler"));
    EXPECT_EQ(HandlerID::NameOf(HandlerID::LocaleHandler), QStringLiteral("LocaleHandler"));
    EXPECT_EQ(HandlerID::NameOf(HandlerID::ViewModelHandler), QStringLiteral("ViewModelHandler"));
    EXPECT_EQ(HandlerID::NameOf(HandlerID::TestHandler), QStringLiteral("TestHandler"));
    QSet<int> engine;
    for (int id = 1; id <= HandlerID::kCount; ++id)
        if (HandlerID::RunsOnDataEngineThread(id))
            engine.insert(id);
    EXPECT_EQ(engine, (QSet<int>{2, 7, 15, 16}));
}

using ThreadDispatcherTest = DispatcherFixture;

TEST_F(ThreadDispatcherTest, TheEnvelopeDecidesTheCode)
{
    struct Case
    {
        std::string text;
        Error::Enum code;
    };
    const Case cases[] = {
        {"x", Error::ParseError},
        {"", Error::ParseError},
        {"{\"id\":\"a\",\"object\":\"TestHandler\"} trailing", Error::ParseError},
        {"[]", Error::NotAnObject},
        {"\"text\"", Error::NotAnObject},
        {"{}", Error::MissingID},
        {"{\"id\":5,\"object\":\"TestHandler\"}", Error::MissingID},
        {"{\"id\":null,\"object\":\"TestHandler\"}", Error::MissingID},
        {"{\"object\":\"TestHandler\"}", Error::MissingID},
        {"{\"id\":\"a\"}", Error::MissingObject},
        {"{\"id\":\"a\",\"object\":[\"TestHandler\"]}", Error::MissingObject},
        {"{\"id\":\"a\",\"object\":\"testhandler\"}", Error::NotDispatched},
        {"{\"id\":\"a\",\"object\":\"ViewModelHandler\"}", Error::NotDispatched},
        {"{\"id\":\"a\",\"object\":\"DataEngineHandler\"}", Error::NotDispatched},
        {"{\"id\":\"a\",\"object\":\"\"}", Error::NotDispatched},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Dispatch(c.text), c.code) << c.text;
    EXPECT_EQ(ThreadDispatcher::sInstance->GetActiveRequestCount(), 0);
    EXPECT_TRUE(ThreadDispatcher::sInstance->GetIdleThreads().isEmpty());

    // None of them is answered: the next reply is the ping's.
    ASSERT_EQ(Dispatch(TestRequest("after", "ping")), Error::None);
    ASSERT_TRUE(WaitForReplies(1));
    ASSERT_EQ(mReplies.size(), 1u);
    EXPECT_NE(ReplyFor("after"), "");
}

TEST_F(ThreadDispatcherTest, RefusalsAreLoggedWithTheirReason)
{
    LogCapture log;
    Dispatch("not json");
    Dispatch("{\"id\":\"a\",\"object\":\"testhandler\"}");
    Dispatch("{\"id\":\"a\",\"object\":\"Line\\nBreak\"}");
    EXPECT_EQ(log.Lines(),
              (QStringList{QStringLiteral("\"ThreadDispatcher::DispatchRequest: error parsing jsonRequest\""),
                           QStringLiteral("\"ThreadDispatcher::DispatchRequest, unknown object name, testhandler\""),
                           QStringLiteral(
                                   "\"ThreadDispatcher::DispatchRequest, unknown object name, Line\\nBreak\"")}));
}

// Text that is no UTF-8 is no JSON text: it is refused as any other text
// that does not parse, wherever the bytes stand, with the same line and no
// reply. An escape of a lone low surrogate would decode to such bytes.
TEST_F(ThreadDispatcherTest, BytesThatAreNoUtf8AreRefusedAsUnparsable)
{
    struct Bad
    {
        const char* what;
        std::string bytes;
    };
    const Bad bad[] = {
        {"ff fe", "\xff\xfe"},
        {"a lone continuation byte", "\x80"},
        {"overlong slash in two bytes", "\xc0\xaf"},
        {"overlong in two bytes from C1", "\xc1\xbf"},
        {"overlong slash in three bytes", "\xe0\x80\xaf"},
        {"overlong slash in four bytes", "\xf0\x80\x80\xaf"},
        {"the first high surrogate", "\xed\xa0\x80"},
        {"the last low surrogate", "\xed\xbf\xbf"},
        {"a two-byte form cut short", "\xc3"},
        {"a three-byte form cut short", "\xe2\x82"},
        {"a four-byte form cut short", "\xf0\x9f\x98"},
        {"above U+10FFFF", "\xf4\x90\x80\x80"},
        {"F5", "\xf5\x80\x80\x80"},
        {"a five-byte form", "\xf8\x88\x80\x80\x80"},
        {"an escaped lone low surrogate", "\\udc00"},
        {"the last escaped low surrogate", "\\udfff"},
        {"an escaped lone low surrogate after a pair", "\\ud83d\\ude00\\udc00"},
        {"an escaped lone high surrogate", "\\ud800"},
    };
    struct Place
    {
        const char* where;
        std::string before;
        std::string after;
    };
    const Place places[] = {
        {"the id", "{\"id\":\"m-7", "\",\"object\":\"TestHandler\",\"method\":\"ping\",\"params\":{}}"},
        {"a member name", "{\"id\":\"m\",\"object\":\"TestHandler\",\"method\":\"ping\",\"params\":{},\"x",
         "\":1}"},
        {"a name in params", "{\"id\":\"m\",\"object\":\"TestHandler\",\"method\":\"ping\",\"params\":{\"k",
         "\":1}}"},
        {"a params string", "{\"id\":\"m\",\"object\":\"TestHandler\",\"method\":\"ping\",\"params\":{\"text\":\"a",
         "b\"}}"},
    };
    LogCapture log;
    int refused = 0;
    for (const Bad& b : bad) {
        for (const Place& p : places) {
            EXPECT_EQ(Dispatch(p.before + b.bytes + p.after), Error::ParseError) << b.what << " in " << p.where;
            ++refused;
        }
    }
    // Cut short where the text ends: nothing past it is read.
    for (const char* tail : {"\xc3", "\xe2\x82", "\xf0\x9f\x98", "\xf1", "\xf4\x8f\xbf"}) {
        const std::string text = "{\"id\":\"m\",\"object\":\"TestHandler\",\"method\":\"ping\",\"params\":{\"text\":\""
                                 + std::string(40, 'a') + tail;
        EXPECT_EQ(Dispatch(text), Error::ParseError) << tail;
        ++refused;
    }
    // As another text that does not parse.
    EXPECT_EQ(Dispatch("{\"id\":\"m\",\"object\":\"TestHandler\",\"method\":\"ping\",\"params\":{}"),
              Error::ParseError);
    ++refused;
    QStringList lines;
    for (int i = 0; i < refused; ++i)
        lines << QStringLiteral("\"ThreadDispatcher::DispatchRequest: error parsing jsonRequest\"");
    EXPECT_EQ(log.Lines(), lines);
    EXPECT_EQ(ThreadDispatcher::sInstance->GetActiveRequestCount(), 0);
    EXPECT_TRUE(ThreadDispatcher::sInstance->GetIdleThreads().isEmpty());

    // None of them is answered: the next reply is the ping's.
    ASSERT_EQ(Dispatch(TestRequest("after", "ping")), Error::None);
    ASSERT_TRUE(WaitForReplies(1));
    ASSERT_EQ(mReplies.size(), 1u);
    EXPECT_NE(ReplyFor("after"), "");
}

// UTF-8 of every length, at the edges of each form, is taken in the id, in
// names and in strings, and the id comes back byte for byte.
TEST_F(ThreadDispatcherTest, Utf8OfEveryLengthIsAcceptedAndEchoedUnchanged)
{
    const std::string forms[] = {
        "\xc2\x80",         "\xc3\xa9",         "\xdf\xbf",         "\xe0\xa0\x80", "\xe2\x82\xac",
        "\xed\x9f\xbf",     "\xee\x80\x80",     "\xef\xbf\xbf",     "\xf0\x90\x80\x80",
        "\xf0\x9f\x98\x80", "\xf3\xbf\xbf\xbf", "\xf4\x8f\xbf\xbf",
    };
    std::vector<std::string> ids;
    for (const std::string& form : forms) {
        const std::string id = "v" + std::to_string(ids.size()) + "-" + form;
        ids.push_back(id);
        ASSERT_EQ(Dispatch("{\"id\":\"" + id + "\",\"object\":\"TestHandler\",\"method\":\"ping\",\"params\":{\"k"
                           + form + "\":\"a" + form + "b\"},\"x" + form + "\":1}"),
                  Error::None)
                << id;
    }
    // An escaped pair is the four bytes of its character.
    ASSERT_EQ(Dispatch("{\"id\":\"pair-\\ud83d\\ude00\",\"object\":\"TestHandler\",\"method\":\"ping\",\"params\":{}}"),
              Error::None);
    ids.push_back("pair-\xf0\x9f\x98\x80");
    // A long text beyond ASCII, with a byte-order mark in front.
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += "Messung \xc3\xbc\xc3\x9f \xe6\xb8\xac\xe5\xae\x9a \xf0\x9f\x98\x80 \\\"q\\\" ";
    ASSERT_EQ(Dispatch("\xef\xbb\xbf{\"id\":\"long-\xc3\xa9\",\"object\":\"TestHandler\",\"method\":\"ping\","
                       "\"params\":{\"text\":\""
                       + text + "\"}}"),
              Error::None);
    ids.push_back("long-\xc3\xa9");

    ASSERT_TRUE(WaitForReplies(ids.size()));
    for (const std::string& id : ids)
        EXPECT_NE(ReplyFor(id).find("\"result\": \"complete\""), std::string::npos) << id;
}

// A pooled thread that does not start: the request is refused as when there
// is no thread, and nothing waits for it.
TEST_F(ThreadDispatcherTest, AWorkerThreadThatDoesNotStartRefusesTheRequest)
{
    struct RestoreStarter
    {
        ~RestoreStarter() { ThreadDispatcher::sStartWorkerThread = &ThreadDispatcher::StartWorkerThread; }
    } restore;
    ThreadDispatcher::sStartWorkerThread = [](ThreadWithMessageQueue&) { return false; };
    {
        LogCapture log;
        EXPECT_EQ(Dispatch(TestRequest("lost", "ping")), Error::NotDispatched);
        EXPECT_EQ(log.Lines(),
                  QStringList{QStringLiteral("\"ThreadDispatcher::DispatchRequest: no worker thread found\"")});
    }
    EXPECT_EQ(ThreadDispatcher::sInstance->GetActiveRequestCount(), 0);
    EXPECT_EQ(ThreadDispatcher::sInstance->GetActiveThread(QStringLiteral("lost")), nullptr);
    EXPECT_TRUE(ThreadDispatcher::sInstance->GetIdleThreads().isEmpty());

    // The next thread that starts serves the next request.
    ThreadDispatcher::sStartWorkerThread = &ThreadDispatcher::StartWorkerThread;
    ASSERT_EQ(Dispatch(TestRequest("served", "ping")), Error::None);
    ASSERT_TRUE(WaitForReplies(1));
    EXPECT_EQ(ThreadDispatcher::sInstance->GetIdleThreads().size(), 1);

    ThreadDispatcher::PauseDispatcher();
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return mPausedCount == 1; }));
    ASSERT_EQ(mReplies.size(), 1u);
    EXPECT_NE(ReplyFor("served"), "");
    EXPECT_EQ(ReplyFor("lost"), "");
}

TEST_F(ThreadDispatcherTest, APingReachesTheListenerAsThePrettyReply)
{
    ASSERT_EQ(Dispatch("{\"id\":\"t1\",\"object\":\"TestHandler\",\"method\":\"ping\",\"params\":{}}"), Error::None);
    EXPECT_EQ(ThreadDispatcher::sInstance->GetActiveRequestCount(), 1);
    ASSERT_TRUE(WaitForReplies(1));
    EXPECT_EQ(mReplies.at(0), "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"t1\",\n    \"result\": \"complete\"\n}");
    EXPECT_EQ(ThreadDispatcher::sInstance->GetActiveRequestCount(), 0);
    EXPECT_EQ(ThreadDispatcher::sInstance->GetIdleThreads().size(), 1);
}

TEST_F(ThreadDispatcherTest, DeeplyNestedRequestsNeitherCrashNorStopTheRoad)
{
    const int depth = 200000;
    const std::string arrays = std::string(depth, '[') + std::string(depth, ']');
    EXPECT_EQ(Dispatch(arrays), Error::NotAnObject);

    std::string nested;
    for (int i = 0; i < depth; ++i)
        nested += "{\"a\":";
    nested += "1" + std::string(depth, '}');
    const std::string request =
            "{\"id\":\"deep\",\"object\":\"TestHandler\",\"method\":\"ping\",\"params\":" + nested + "}";
    ASSERT_EQ(Dispatch(request), Error::None);
    ASSERT_TRUE(WaitForReplies(1, 30000));
    EXPECT_NE(ReplyFor("deep").find("\"result\": \"complete\""), std::string::npos);
}

TEST_F(ThreadDispatcherTest, TwoWaitingRequestsTakeTwoThreadsAndTheFirstReturnedIsReusedFirst)
{
    ASSERT_EQ(Dispatch(TestRequest("a", "ping")), Error::None);
    ASSERT_EQ(Dispatch(TestRequest("b", "ping")), Error::None);
    _ThreadWithMessageQueueQT* threadA = ThreadDispatcher::sInstance->GetActiveThread(QStringLiteral("a"));
    _ThreadWithMessageQueueQT* threadB = ThreadDispatcher::sInstance->GetActiveThread(QStringLiteral("b"));
    ASSERT_NE(threadA, nullptr);
    ASSERT_NE(threadB, nullptr);
    EXPECT_NE(threadA, threadB);

    ASSERT_TRUE(WaitForReplies(2));
    _ThreadWithMessageQueueQT* firstReturned = ReplyIndex("a") == 0 ? threadA : threadB;
    _ThreadWithMessageQueueQT* secondReturned = firstReturned == threadA ? threadB : threadA;
    EXPECT_EQ(ThreadDispatcher::sInstance->GetIdleThreads(),
              (QList<_ThreadWithMessageQueueQT*>{firstReturned, secondReturned}));

    ASSERT_EQ(Dispatch(TestRequest("c", "ping")), Error::None);
    EXPECT_EQ(ThreadDispatcher::sInstance->GetActiveThread(QStringLiteral("c")), firstReturned);
    EXPECT_EQ(ThreadDispatcher::sInstance->GetIdleThreads(), QList<_ThreadWithMessageQueueQT*>{secondReturned});
    ASSERT_TRUE(WaitForReplies(3));
}

TEST_F(ThreadDispatcherTest, AReusedActiveIdTakesTheEntryAndItsThreadReturnsFirst)
{
    ASSERT_EQ(Dispatch(TestRequest("same", "ping")), Error::None);
    _ThreadWithMessageQueueQT* first = ThreadDispatcher::sInstance->GetActiveThread(QStringLiteral("same"));
    ASSERT_EQ(Dispatch(TestRequest("same", "GeneralTesting")), Error::None);
    _ThreadWithMessageQueueQT* second = ThreadDispatcher::sInstance->GetActiveThread(QStringLiteral("same"));
    EXPECT_NE(first, second);
    EXPECT_EQ(ThreadDispatcher::sInstance->GetActiveRequestCount(), 1);

    // Both replies still reach the listener; only the thread recorded last
    // goes back to the pool.
    ASSERT_TRUE(WaitForReplies(2));
    EXPECT_EQ(ThreadDispatcher::sInstance->GetIdleThreads(), QList<_ThreadWithMessageQueueQT*>{second});
    EXPECT_EQ(ThreadDispatcher::sInstance->GetActiveRequestCount(), 0);
}

TEST_F(ThreadDispatcherTest, APingBehindTheBackgroundCounterWaitsForItsStop)
{
    ASSERT_EQ(Dispatch(TestRequest("start", "startBackgroundCounter")), Error::None);
    _ThreadWithMessageQueueQT* counting = ThreadDispatcher::sInstance->GetActiveThread(QStringLiteral("start"));
    ASSERT_TRUE(WaitForReplies(1));
    EXPECT_EQ(mReplies.at(0), "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"start\",\n    \"result\": true\n}");
    // Answered, so its thread is idle again although it counts.
    EXPECT_EQ(ThreadDispatcher::sInstance->GetIdleThreads(), QList<_ThreadWithMessageQueueQT*>{counting});

    // Polled here, not through the pool, so that no request goes to a thread.
    const auto progressNow = [] {
        OstraTest::CompletionRecord record;
        PageText::Send(&TestHandler::handle, TestRequest("poll", "getBackgroundCounterProgress"), record.Completion());
        const std::string reply = record.Calls().at(0).response;
        return std::stoi(reply.substr(reply.find("\"result\": ") + 10));
    };

    ASSERT_EQ(Dispatch(TestRequest("behind", "ping")), Error::None);
    EXPECT_EQ(ThreadDispatcher::sInstance->GetActiveThread(QStringLiteral("behind")), counting);
    // While the counter goes on, the ping waits in its thread's queue.
    const int queuedAt = progressNow();
    EXPECT_TRUE(OstranaTest::WaitUntil([&] { return progressNow() >= queuedAt + 5; }));
    EXPECT_EQ(ReplyIndex("behind"), -1);
    ASSERT_EQ(mReplies.size(), 1u);

    ASSERT_EQ(Dispatch(TestRequest("stop", "stopBackgroundCounter")), Error::None);
    EXPECT_NE(ThreadDispatcher::sInstance->GetActiveThread(QStringLiteral("stop")), counting);
    // Both answer now, in either order: the stop's reply and the ping freed
    // by the stop race to the GUI thread.
    ASSERT_TRUE(WaitForReplies(3));
    EXPECT_NE(ReplyFor("stop").find("\"result\": true"), std::string::npos);
    EXPECT_NE(ReplyFor("behind").find("\"result\": \"complete\""), std::string::npos);

    // A stopped run leaves the counter where it was.
    ASSERT_EQ(Dispatch(TestRequest("p1", "getBackgroundCounterProgress")), Error::None);
    ASSERT_TRUE(WaitForReplies(4));
    ASSERT_EQ(Dispatch(TestRequest("p2", "getBackgroundCounterProgress")), Error::None);
    ASSERT_TRUE(WaitForReplies(5));
    const auto counterOf = [](const std::string& reply) {
        const size_t at = reply.find("\"result\": ");
        return at == std::string::npos ? -1 : std::stoi(reply.substr(at + 10));
    };
    const int progress = counterOf(ReplyFor("p1"));
    EXPECT_GE(progress, 0);
    EXPECT_LT(progress, 10000);
    EXPECT_EQ(counterOf(ReplyFor("p2")), progress);
}

TEST_F(ThreadDispatcherTest, AStopBeforeTheCounterRunsDoesNotEndTheNextRun)
{
    ASSERT_EQ(Dispatch(TestRequest("early", "stopBackgroundCounter")), Error::None);
    ASSERT_TRUE(WaitForReplies(1));
    ASSERT_EQ(Dispatch(TestRequest("start", "startBackgroundCounter")), Error::None);
    ASSERT_TRUE(WaitForReplies(2));

    // Polled and stopped from here, not through the pool: the only idle
    // thread is the one that counts, and a request there waits for the count.
    int progress = -1;
    const bool counted = OstranaTest::WaitUntil([&] {
        OstraTest::CompletionRecord record;
        PageText::Send(&TestHandler::handle, TestRequest("poll", "getBackgroundCounterProgress"), record.Completion());
        const std::string reply = record.Calls().at(0).response;
        progress = std::stoi(reply.substr(reply.find("\"result\": ") + 10));
        return progress >= 5;
    });
    EXPECT_TRUE(counted) << progress;
    OstraTest::CompletionRecord stopped;
    PageText::Send(&TestHandler::handle, TestRequest("stop", "stopBackgroundCounter"), stopped.Completion());
    EXPECT_EQ(stopped.Calls().size(), 1u);
}

TEST_F(ThreadDispatcherTest, APauseWithNothingActiveFiresAtTheFirstTick)
{
    mSincePause.start();
    ThreadDispatcher::PauseDispatcher();
    EXPECT_TRUE(ThreadDispatcher::sInstance->IsPaused());
    EXPECT_EQ(mPausedCount, 0);
    EXPECT_EQ(Dispatch(TestRequest("late", "ping")), Error::NotDispatched);
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return mPausedCount == 1; }));
    // One interval after the pause, not at once (Qt's coarse timers may run a
    // little early).
    EXPECT_GE(mPausedAfterMs, 4);
    EXPECT_TRUE(mReplies.empty());
    EXPECT_EQ(Dispatch(TestRequest("later", "ping")), Error::NotDispatched);
}

TEST_F(ThreadDispatcherTest, APauseWaitsUntilTheUndeliveredReplyHasArrived)
{
    ASSERT_EQ(Dispatch(TestRequest("slow", "ping")), Error::None);
    // The reply cannot have been delivered: this thread has not run its queue.
    mSincePause.start();
    ThreadDispatcher::PauseDispatcher();
    EXPECT_EQ(Dispatch(TestRequest("refused", "ping")), Error::NotDispatched);
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return mPausedCount == 1; }));
    EXPECT_EQ(mEvents, (std::vector<std::string>{"reply", "paused"}));
    EXPECT_EQ(ReplyIndex("slow"), 0);
    EXPECT_EQ(ReplyIndex("refused"), -1);
}

TEST_F(ThreadDispatcherTest, StopWhileARequestIsActiveLeavesThePausedDispatcher)
{
    ASSERT_EQ(Dispatch(TestRequest("active", "ping")), Error::None);
    ThreadDispatcher* dispatcher = ThreadDispatcher::sInstance;
    ThreadDispatcher::Stop();
    ASSERT_EQ(ThreadDispatcher::sInstance, dispatcher);
    EXPECT_TRUE(dispatcher->IsPaused());
    EXPECT_EQ(Dispatch(TestRequest("refused", "ping")), Error::NotDispatched);

    ASSERT_TRUE(WaitForReplies(1));
    EXPECT_NE(ReplyFor("active"), "");
    ThreadDispatcher::Stop();
    EXPECT_EQ(ThreadDispatcher::sInstance, nullptr);
    EXPECT_EQ(ThreadDispatcher::DispatchRequest(TestRequest("gone", "ping")), Error::NotDispatched);
}

TEST_F(ThreadDispatcherTest, EveryRequestOfABurstIsAnsweredOnce)
{
    const int count = 40;
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(Dispatch(TestRequest("burst" + std::to_string(i), i % 2 ? "ping" : "GeneralTesting")), Error::None);
    ASSERT_TRUE(WaitForReplies(count));
    QSet<int> seen;
    for (int i = 0; i < count; ++i) {
        const int index = ReplyIndex("burst" + std::to_string(i));
        ASSERT_GE(index, 0) << i;
        seen.insert(index);
    }
    EXPECT_EQ(seen.size(), count);
    EXPECT_EQ(ThreadDispatcher::sInstance->GetActiveRequestCount(), 0);
    EXPECT_LE(ThreadDispatcher::sInstance->GetIdleThreads().size(), count);
}

// A burst takes a thread per request; once idle for the expiry, those beyond
// the kept few end, and the pool still serves what comes next.
TEST_F(ThreadDispatcherTest, ABurstsIdleThreadsBeyondTheKeptFewEndAfterTheExpiry)
{
    ThreadDispatcher* dispatcher = ThreadDispatcher::sInstance;
    EXPECT_EQ(dispatcher->mIdleExpiryMs, 30000);
    EXPECT_EQ(dispatcher->mKeptIdleThreads, std::max(4, QThread::idealThreadCount()));
    dispatcher->mIdleExpiryMs = 300;
    const int kept = dispatcher->mKeptIdleThreads;

    // Dispatched without a turn of this thread's queue: no reply is
    // delivered, so no thread is free again, and every request has its own.
    const int count = 300;
    QSet<_ThreadWithMessageQueueQT*> threads;
    for (int i = 0; i < count; ++i) {
        const std::string id = "b" + std::to_string(i);
        ASSERT_EQ(Dispatch(TestRequest(id, "ping")), Error::None);
        threads.insert(dispatcher->GetActiveThread(QString::fromStdString(id)));
    }
    EXPECT_EQ(threads.size(), count);
    const int during = ProcessThreads();
    EXPECT_GT(during, count);
    ASSERT_TRUE(WaitForReplies(count, 60000));

    ASSERT_TRUE(OstranaTest::WaitUntil(
            [&] { return dispatcher->GetIdleThreads().size() <= kept && dispatcher->GetEndingThreadCount() == 0; },
            30000));
    EXPECT_EQ(dispatcher->GetIdleThreads().size(), kept);
    // Ended, not only out of the list (a thread or two of Qt's own may come meanwhile).
    EXPECT_TRUE(OstranaTest::WaitUntil([&] { return ProcessThreads() <= during - (count - kept) + 2; }, 10000))
            << ProcessThreads() << " threads, " << during << " during the burst";

    for (int i = 0; i < 2 * kept; ++i)
        ASSERT_EQ(Dispatch(TestRequest("after" + std::to_string(i), "ping")), Error::None);
    ASSERT_TRUE(WaitForReplies(count + 2 * kept));
    for (int i = 0; i < 2 * kept; ++i)
        EXPECT_NE(ReplyFor("after" + std::to_string(i)).find("\"result\": \"complete\""), std::string::npos) << i;
}

// Threads end at every turn while requests keep coming: each request is
// answered once, whether it arrives just before, as or just after a thread
// it might have had ends.
TEST_F(ThreadDispatcherTest, ARequestArrivingAsIdleThreadsEndIsNeverLost)
{
    ThreadDispatcher* dispatcher = ThreadDispatcher::sInstance;
    dispatcher->mIdleExpiryMs = 1;
    dispatcher->mKeptIdleThreads = 1;
    std::mt19937 random(119);
    size_t sent = 0;
    for (int round = 0; round < 400; ++round) {
        const int burst = 1 + round % 5;
        for (int i = 0; i < burst; ++i, ++sent)
            ASSERT_EQ(Dispatch(TestRequest("r" + std::to_string(sent), i % 2 ? "ping" : "GeneralTesting")),
                      Error::None);
        ASSERT_TRUE(WaitForReplies(sent, 20000)) << "round " << round;
        // Then a pause of up to three milliseconds, so that the next requests
        // come before, at and after the expiry of the threads just freed.
        QElapsedTimer pause;
        pause.start();
        const qint64 wait = std::uniform_int_distribution<int>(0, 3000)(random);
        while (pause.nsecsElapsed() < wait * 1000)
            QCoreApplication::processEvents();
    }
    ASSERT_EQ(mReplies.size(), sent);
    QSet<int> seen;
    for (size_t i = 0; i < sent; ++i) {
        const int index = ReplyIndex("r" + std::to_string(i));
        ASSERT_GE(index, 0) << i;
        seen.insert(index);
    }
    EXPECT_EQ(seen.size(), static_cast<int>(sent));
    EXPECT_EQ(dispatcher->GetActiveRequestCount(), 0);
    EXPECT_TRUE(OstranaTest::WaitUntil(
            [&] { return dispatcher->GetIdleThreads().size() <= 1 && dispatcher->GetEndingThreadCount() == 0; }));
}

} // namespace
