// The main window with the web view and the bridge, on the test page: the
// page's requests and their replies, page events, console messages, file-open
// events and the orderly close.
#include "WindowFixture.h"
#include "LogCapture.h"

#include "Callbacks/ICallback.h"
#include "Ostrana/OstranaApplication.h"
#include "support/TestHandler.h"
#include "lifecycle/DataEngineController.h"
#include "request/EventManager.h"
#include "request/JSONDocument.h"
#include "request/ThreadDispatcher.h"

#include <QFileOpenEvent>
#include "Threads/ZSemaphore.h"

namespace {

// Work item for the data engine thread: it raises one event there, then signals the test. Clones
// share the same semaphore, so whichever copy gets run releases the one the test waits on.
class RaiseOnEngine : public ICallback
{
public:
    explicit RaiseOnEngine(std::shared_ptr<ZSemaphore> done) : mDone(std::move(done)) {}
    void Invoke() override
    {
        // The last argument is the inside of an args object, without its braces: name: "from the
        // engine" is read back in the page as args.name.
        EventManager::Raise(QStringLiteral("{00000000-0000-0000-0000-000000000001}"), QStringLiteral("EngineEvent"),
                            QStringLiteral("name: \"from the engine\""));
        // Released after Raise, so a successful tryAcquire means that the call has returned. The
        // event's way to the page is waited for separately.
        mDone->release();
    }
    ICallback* Clone() const override { return new RaiseOnEngine(mDone); }
    // Both comparisons answer no, even for a clone of this callback or the object itself.
    bool Equals(const ICallback&) const override { return false; }
    bool EqualsTarget(const void*, const ZMethodIdentity&) const override { return false; }

private:
    std::shared_ptr<ZSemaphore> mDone;
};

// Puts id and method into the JSON unescaped, so neither may hold a quote or a backslash. The
// tests place the result between single quotes in a script, which rules out an apostrophe too.
// TestRequest("p1", "ping") gives {"id":"p1","object":"TestHandler","method":"ping","params":{}}.
QString TestRequest(const QString& id, const QString& method)
{
    return QStringLiteral("{\"id\":\"%1\",\"object\":\"TestHandler\",\"method\":\"%2\",\"params\":{}}").arg(id, method);
}

} // namespace

// GoogleTest builds a new fixture for each test, so each one has its own window and freshly loaded
// page, and reply counts start from zero.
class WindowTest : public WindowFixture
{
};

TEST_F(WindowTest, ThePageLoadsFromTheResourcesFolder)
{
    const QString address = OstranaMainWindow::PageAddress();
    // The address has four slashes after "file:", one more than usual for an absolute path. The
    // URL the page reports must still map to the plain path of index.html.
    EXPECT_TRUE(address.startsWith(QStringLiteral("file:////"))) << address.toStdString();
    EXPECT_TRUE(address.endsWith(QStringLiteral("/www/index.html"))) << address.toStdString();
    EXPECT_EQ(mWindow->GetWebView()->GetPage()->url().toLocalFile(),
              QStringLiteral(OSTRANA_WINDOW_TEST_DIR "/www/index.html"));
    // The window opens at its minimum size, hence the same numbers twice.
    EXPECT_EQ(mWindow->size(), QSize(1024, 680));
    EXPECT_EQ(mWindow->minimumSize(), QSize(1024, 680));
}

TEST_F(WindowTest, RepliesReachThePageAsObjects)
{
    // Eval waits for the script's own value, not for the reply to the request, which arrives
    // later. That is why the replies are polled next.
    Eval(QStringLiteral("bridge.sendMessage(%1)").arg(QStringLiteral("'") + TestRequest("p1", "ping") + "'"));
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return Eval("repliesWithResult('complete')").toInt() == 1; }, 10000));
    EXPECT_EQ(Eval("received.replies[received.replies.length - 1].id").toString(), QStringLiteral("p1"));
    EXPECT_EQ(Eval("received.replies[received.replies.length - 1].jsonrpc").toString(), QStringLiteral("2.0"));
}

// The page's text goes to the dispatcher up to its first NUL: a request that
// is whole before it is answered, one cut inside its JSON is refused.
TEST_F(WindowTest, RequestsEndAtTheirFirstNul)
{
    LogCapture log;
    // The NUL is made inside the page, so the script text itself holds none. Were the tail "not
    // JSON" passed on, the request could not be parsed.
    Eval(QStringLiteral("bridge.sendMessage('%1' + String.fromCharCode(0) + 'not JSON'); true")
                 .arg(TestRequest("n1", "ping")));
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return Eval("repliesWithResult('complete')").toInt() == 1; }, 10000));
    EXPECT_EQ(Eval("received.replies[received.replies.length - 1].id").toString(), QStringLiteral("n1"));

    // Here the NUL follows "object":, so only {"id":"n2","object": is left, which is not complete
    // JSON.
    Eval("bridge.sendMessage('{\"id\":\"n2\",\"object\":' + String.fromCharCode(0) + '\"TestHandler\"}'); true");
    ASSERT_TRUE(OstranaTest::WaitUntil(
            [&] { return log.Count(QStringLiteral("\"Thread Dispatcher Error\" 1")) == 1; }, 10000));
    // The logged error shows that n2 has been dealt with. Checked right after sending, a count of
    // zero could also mean a reply still on its way.
    EXPECT_EQ(Eval("received.replies.filter(function (r) { return r.id === 'n2'; }).length").toInt(), 0);
}

// The reply's text reaches the page as written: an id with characters beyond
// ASCII, quotes and a backslash comes back in the reply unchanged.
TEST_F(WindowTest, RepliesKeepEveryCharacterOfTheirText)
{
    Eval("bridge.sendMessage(JSON.stringify({id: 'r\\u00e9\\u20ac\\ud83d\\ude00 \"q\" \\\\ end', "
         "object: 'TestHandler', method: 'ping', params: {}})); true");
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return Eval("repliesWithResult('complete')").toInt() == 1; }, 10000));
    EXPECT_EQ(Eval("received.replies[received.replies.length - 1].id").toString(),
              QStringLiteral("r\u00e9\u20ac") + QString::fromUcs4(U"\U0001F600") + QStringLiteral(" \"q\" \\ end"));
}

// The page's text comes as UTF-16 and goes on as UTF-8, a lone surrogate
// replaced; what can still stand for one is its escape, as JSON.stringify
// writes it, which would decode to bytes that are no UTF-8. Such a request is
// refused as unparsable and never answered.
TEST_F(WindowTest, ALoneSurrogateFromThePageIsRefusedAsUnparsable)
{
    LogCapture log;
    Eval("bridge.sendMessage(JSON.stringify({id: 'm-7\\udc00', object: 'TestHandler', method: 'ping', "
         "params: {}})); true");
    Eval("bridge.sendMessage('{\"id\":\"m-8\\\\udfff\",\"object\":\"TestHandler\",\"method\":\"ping\","
         "\"params\":{}}'); true");
    ASSERT_TRUE(OstranaTest::WaitUntil(
            [&] { return log.Count(QStringLiteral("\"Thread Dispatcher Error\" 1")) == 2; }, 10000));
    // A sound request after the two refused ones shows that the dispatcher goes on answering.
    Eval(QStringLiteral("bridge.sendMessage('%1'); true").arg(TestRequest("after", "ping")));
    ASSERT_TRUE(OstranaTest::WaitUntil(
            [&] {
                return Eval("received.replies.filter(function (r) { return r.id === 'after'; }).length").toInt() == 1;
            },
            10000));
    // Matching the prefix "m-" covers both ids, and would also find a reply whose surrogate had
    // been turned into some other character.
    EXPECT_EQ(Eval("received.replies.filter(function (r) { return String(r.id).indexOf('m-') === 0; }).length")
                      .toInt(),
              0);
}

TEST_F(WindowTest, TheProgramsFirstRequestIsAnsweredTrue)
{
    Eval(QStringLiteral("bridge.sendMessage('%1'); true")
                 .arg(QStringLiteral("{\"id\": \"app_start\", \"object\": \"ServerHandler\", "
                                     "\"method\": \"startWebServerIfEnabled\", \"params\": {}, "
                                     "\"sessionId\": \"system\"}")));
    // Asks for at least one reply, so a second one with the same id does no harm. The result must
    // be the value true itself, not just something truthy.
    ASSERT_TRUE(OstranaTest::WaitUntil(
            [&] { return Eval("received.replies.filter(function (r) { return r.id === 'app_start' && r.result === true; })"
                              ".length").toInt() >= 1; },
            10000));
}

TEST_F(WindowTest, EventsFromTheDataEngineThreadReachTheEventManager)
{
    // Shared, not local to the test: if the wait below times out and the test returns, the
    // callback still holds a live semaphore to release.
    auto done = std::make_shared<ZSemaphore>();
    DataEngineController::PostWorkToDataEngineThread(ZCallback(new RaiseOnEngine(done)));
    ASSERT_TRUE(done->tryAcquire(1, 10000));
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return Eval("received.events.length").toInt() == 1; }, 10000));
    EXPECT_EQ(Eval("received.events[0].eventName").toString(), QStringLiteral("EngineEvent"));
    EXPECT_EQ(Eval("received.events[0].sourceId").toString(), QStringLiteral("{00000000-0000-0000-0000-000000000001}"));
    EXPECT_EQ(Eval("received.events[0].args.name").toString(), QStringLiteral("from the engine"));
}

TEST_F(WindowTest, ConsoleWarningsOfAtMost200CharactersAreLogged)
{
    LogCapture log;
    // One short warning, one info message and one long warning; the short warning is the one
    // waited for in the log.
    Eval("warnX(); infoY(); longWarning(); true");
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return log.Count(QStringLiteral("Warn:  (app.js:12) x")) == 1; }));
    // Messages arrive in order: the later two came before a marker warning.
    Eval("console.warn('marker'); true");
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return log.Lines().join('\n').contains("marker"); }));
    for (const QString& line : log.Lines()) {
        // A logged message reads "(file:line) text", so the info message would show up as ") y".
        EXPECT_FALSE(line.contains(QStringLiteral(") y"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("www"))) << line.toStdString();
    }
}

TEST_F(WindowTest, FileOpenEventsAppendToTheArguments)
{
    // Null if the tests run in some other application class, in which case the signal below would
    // not exist.
    auto* application = qobject_cast<OstranaApplication*>(QCoreApplication::instance());
    ASSERT_NE(application, nullptr);
    // The window is the receiver, so Qt drops this connection when TearDown destroys it, and later
    // tests do not inherit it.
    QObject::connect(application, &OstranaApplication::commandLineOpenFile, mWindow.get(),
                     &OstranaMainWindow::commandLineOpenFile);
    QFileOpenEvent first(QStringLiteral("/tmp/one.torvu"));
    QFileOpenEvent second(QStringLiteral("/tmp/two.torvu"));
    // sendEvent delivers before it returns, so the arguments can be checked below without waiting,
    // in the order of the two calls.
    QCoreApplication::sendEvent(application, &first);
    QCoreApplication::sendEvent(application, &second);
    // Each file adds " -OPEN:" and its path, leading space included. SetUp cleared the static
    // argument text, so nothing comes before the first.
    EXPECT_EQ(mWindow->getCommandLineArguments(), QStringLiteral(" -OPEN:/tmp/one.torvu -OPEN:/tmp/two.torvu"));
    // The bridge answers through a callback, so the page stores the text and the test polls for
    // it.
    Eval("bridge.getCommandLineArguments(function (t) { received.arguments = t; }); true");
    ASSERT_TRUE(OstranaTest::WaitUntil(
            [&] { return Eval("received.arguments").toString() == mWindow->getCommandLineArguments(); }));
}

TEST_F(WindowTest, ThePageThatWantsToAskKeepsTheWindowOpenUntilItCloses)
{
    // Makes the page answer that it wants to prompt before the window closes.
    Eval("shutdownAnswer = true; true");
    LogCapture log;
    mWindow->close();
    // Nothing is waited for here: close() must have the page's answer, and have given up closing,
    // by the time it returns.
    EXPECT_TRUE(mWindow->isVisible());
    EXPECT_FALSE(mWindow->IsClosing());
    EXPECT_EQ(log.Count(QStringLiteral("viewController.promptToSave() returned true!")), 1);
    ASSERT_NE(ThreadDispatcher::sInstance, nullptr);
    // The dispatcher must still take requests, since the page stays in use while the user decides.
    EXPECT_FALSE(ThreadDispatcher::sInstance->IsPaused());

    // shutdownAnswer is still true, yet this call closes the window: the page's own closeApp is
    // not held back by the prompt.
    Eval("bridge.closeApp(); true");
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return !mWindow->isVisible(); }, 20000));
    // Checked as soon as the window is hidden, so both instances must be gone before it
    // disappears.
    EXPECT_EQ(ThreadDispatcher::sInstance, nullptr);
    EXPECT_EQ(DataEngineController::sInstance, nullptr);
}

// The counter keeps its thread busy, which holds the ping back. Closing must then wait until the
// counter is stopped and the ping has been answered.
TEST_F(WindowTest, ClosingWaitsForTheRequestStillRunning)
{
    Eval(QStringLiteral("bridge.sendMessage('%1'); true").arg(TestRequest("c1", "startBackgroundCounter")));
    ASSERT_TRUE(OstranaTest::WaitUntil(
            [&] { return Eval("received.replies.filter(function (r) { return r.id === 'c1' && r.result === true; })"
                              ".length").toInt() == 1; },
            10000));
    // Queued on the counter's thread, behind the counting.
    Eval(QStringLiteral("bridge.sendMessage('%1'); true").arg(TestRequest("p2", "ping")));
    // c1 has its answer already, so the one active request is the ping.
    ASSERT_TRUE(OstranaTest::WaitUntil([] { return ThreadDispatcher::sInstance->GetActiveRequestCount() == 1; }));

    mWindow->close();
    EXPECT_TRUE(mWindow->IsClosing());
    // The condition is never true, so this simply lets 200 ms pass, time in which a window that
    // did not wait would close.
    OstranaTest::WaitUntil([] { return false; }, 200);
    EXPECT_TRUE(mWindow->isVisible()) << "the ping is still due";
    // The reply to c1 has the result true, so it is not counted here.
    EXPECT_EQ(Eval("repliesWithResult('complete')").toInt(), 0);

    // The paused dispatcher takes no request: the test stops the counter itself.
    JSONDocument ignored("x");
    TestHandler::sInstance->stopBackgroundCounter(ignored);
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return !mWindow->isVisible(); }, 20000));
    // The hidden window still exists until TearDown, so its page can still be asked.
    EXPECT_EQ(Eval("repliesWithResult('complete')").toInt(), 1) << "the ping's reply came before the close";
}
