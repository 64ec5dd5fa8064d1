// The main window on a resources folder without a page: it shows a page of
// its own, which needs no network, while the engine and the dispatcher run as
// with the product's page.
#include "WindowFixture.h"

#include "Callbacks/ICallback.h"
#include "Callbacks/ICallbackWithOutput.h"
#include "NoPagePage.h"
#include "Ostrana/DumpEnvironment.h"
#include "support/CreateLog.h"
#include "lifecycle/DataEngineController.h"
#include "request/EventManager.h"
#include "request/ThreadDispatcher.h"

#include <QFileInfo>
#include "Threads/ZSemaphore.h"
#include <QTemporaryDir>
#include <QWebChannel>

namespace {

class ReleaseOnEngine : public ICallback
{
public:
    explicit ReleaseOnEngine(std::shared_ptr<ZSemaphore> done) : mDone(std::move(done)) {}
    void Invoke() override { mDone->release(); }
    ICallback* Clone() const override { return new ReleaseOnEngine(mDone); }
    bool Equals(const ICallback&) const override { return false; }
    bool EqualsTarget(const void*, const ZMethodIdentity&) const override { return false; }

private:
    std::shared_ptr<ZSemaphore> mDone;
};

class RaiseOnEngine : public ReleaseOnEngine
{
public:
    explicit RaiseOnEngine(std::shared_ptr<ZSemaphore> done) : ReleaseOnEngine(done), mDone(std::move(done)) {}
    void Invoke() override
    {
        EventManager::Raise(QStringLiteral("{00000000-0000-0000-0000-000000000001}"), QStringLiteral("EngineEvent"),
                            QStringLiteral("name: \"from the engine\""));
        ReleaseOnEngine::Invoke();
    }
    ICallback* Clone() const override { return new RaiseOnEngine(mDone); }

private:
    std::shared_ptr<ZSemaphore> mDone;
};

// The dispatcher's replies, noted on their way to the window.
class NoteReplies : public ICallbackWithOutput<std::string>
{
public:
    NoteReplies(OstranaMainWindow* window, std::shared_ptr<std::vector<std::string>> replies)
        : mWindow(window), mReplies(std::move(replies))
    {
    }
    void Invoke(std::string reply) override
    {
        mReplies->push_back(reply);
        mWindow->OnRequestCompletion(std::move(reply));
    }
    ICallbackWithOutput* Clone() const override { return new NoteReplies(mWindow, mReplies); }

private:
    OstranaMainWindow* mWindow;
    std::shared_ptr<std::vector<std::string>> mReplies;
};

bool NoRequestRuns()
{
    return ThreadDispatcher::sInstance && ThreadDispatcher::sInstance->GetActiveRequestCount() == 0;
}

} // namespace

// A folder name with markup characters: the page must show them as text.
class NoPageWindowTest : public WindowFixture
{
protected:
    NoPageWindowTest() { QDir().mkpath(Folder()); }

    QString Folder() const { return mRoot.path() + QStringLiteral("/no page <b>x</b> & \"q\""); }
    QString ResourcesFolder() const override { return Folder(); }
    QString ReadyScript() const override
    {
        return QStringLiteral("document.readyState === 'complete' && document.title.length > 0");
    }

    QString Text() { return Eval(QStringLiteral("document.body.innerText")).toString(); }

    // The page's console warnings and errors up to now, but the markers:
    // they come in order, so what earlier scripts printed comes before a
    // marker's.
    QStringList ConsoleUpToNow()
    {
        const QString marker = QStringLiteral("console marker %1").arg(++mMarkers);
        Eval(QStringLiteral("console.warn('%1'); true").arg(marker));
        EXPECT_TRUE(OstranaTest::WaitUntil([&] { return mLog.Lines().join('\n').contains(marker); }));
        QStringList console;
        for (const QString& line : mLog.Lines())
            if ((line.startsWith(QStringLiteral("Error: (")) || line.startsWith(QStringLiteral("Warn:  (")))
                && !line.contains(QStringLiteral("console marker")))
                console.append(line);
        return console;
    }
    int mMarkers = 0;

    QTemporaryDir mRoot;
    // From before the window exists: its start is logged too.
    LogCapture mLog;
};

TEST_F(NoPageWindowTest, SaysThatNoPageIsInstalledWhereItLookedTheLogAndTheVersion)
{
    ASSERT_TRUE(QFileInfo(Folder()).isDir());
    EXPECT_FALSE(OstranaMainWindow::PageIsInstalled());
    EXPECT_NE(mWindow->GetWebView()->GetPage()->url().scheme(), QStringLiteral("file"));
    EXPECT_EQ(Eval(QStringLiteral("document.title")).toString(), QStringLiteral("Ostrana: no page installed"));

    const QString text = Text();
    EXPECT_TRUE(text.contains(QStringLiteral("No page is installed"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("The program looked for the page at ") + Folder()
                              + QStringLiteral("/www/index.html and found no file there.")))
            << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("The resources folder is set by the setting Paths/ResourcesFolder in ")
                              + ZSettings(QSettings::UserScope).fileName()))
            << text.toStdString();
    const QString log = QString::fromStdString(GetLogFileFullPath());
    ASSERT_FALSE(log.isEmpty());
    EXPECT_TRUE(text.contains(QStringLiteral("The log file of this run is ") + log + QLatin1Char('.')))
            << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Version ") + OstranaEntry::VersionText() + QLatin1Char('.')))
            << text.toStdString();
    // The folder's markup stayed text.
    EXPECT_EQ(Eval(QStringLiteral("document.getElementsByTagName('b').length")).toInt(), 0);
    EXPECT_EQ(Eval(QStringLiteral("document.getElementsByTagName('script').length")).toInt(), 0);
}

TEST_F(NoPageWindowTest, AConfiguredFolderThatDoesNotExistIsNamed)
{
    const QString missing = Folder() + QStringLiteral("/gone");
    {
        ZSettings settings(QSettings::UserScope);
        settings.setValue(QStringLiteral("Paths/ResourcesFolder"), missing);
    }
    EXPECT_TRUE(OstranaMainWindow::NoPageHtml().contains(missing.toHtmlEscaped() + QStringLiteral("/www/index.html")));
}

TEST_F(NoPageWindowTest, TheEngineTheBridgeAndTheRepliesWorkAsWithAPage)
{
    auto done = std::make_shared<ZSemaphore>();
    DataEngineController::PostWorkToDataEngineThread(ZCallback(new ReleaseOnEngine(done)));
    EXPECT_TRUE(done->tryAcquire(1, 10000)) << "the data-engine thread does not run";
    EXPECT_TRUE(mWindow->GetWebView()->GetPage()->webChannel()->registeredObjects().contains(
            QStringLiteral("javascriptBridge")));

    // The replies come back to the window; they are for the product's page
    // only, so even a receiver put into this one gets none.
    Eval(QStringLiteral("var got = []; var nativeBridge = { receive: function (r) { got.push(r); } }; true"));
    auto replies = std::make_shared<std::vector<std::string>>();
    ThreadDispatcher::sInstance->mRequestCompletionCallback =
            ZCallbackOut1<std::string>(new NoteReplies(mWindow.get(), replies));
    mWindow->sendMessage(QStringLiteral("{\"id\":\"n1\",\"object\":\"TestHandler\",\"method\":\"ping\",\"params\":{}}"));
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return replies->size() == 1; }, 10000));
    EXPECT_NE(replies->front().find("\"id\": \"n1\""), std::string::npos) << replies->front();
    EXPECT_NE(replies->front().find("\"result\": \"complete\""), std::string::npos) << replies->front();
    ConsoleUpToNow();
    EXPECT_EQ(Eval(QStringLiteral("got.length")).toInt(), 0);
}

TEST_F(NoPageWindowTest, TheLogNamesTheFileThePageNames)
{
    const QString file = Folder() + QStringLiteral("/www/index.html");
    EXPECT_TRUE(Text().contains(QStringLiteral("The program looked for the page at ") + file)) << Text().toStdString();
    // Written through the debug stream: in quotes, the quotes inside escaped.
    QString quoted = file;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    EXPECT_EQ(mLog.Count(QStringLiteral("No page installed: \"") + quoted + QLatin1Char('"')), 1)
            << mLog.Lines().filter(QStringLiteral("No page")).join('\n').toStdString();
}

// It has no nativeBridge, EventManager or viewController: the start's reply,
// the engine's events and the close question stay out of it, and it prints
// no error.
TEST_F(NoPageWindowTest, NothingReachesThePageThatItCannotTake)
{
    ASSERT_TRUE(OstranaTest::WaitUntil(&NoRequestRuns, 10000)) << "the start's request was not answered";
    auto done = std::make_shared<ZSemaphore>();
    DataEngineController::PostWorkToDataEngineThread(ZCallback(new RaiseOnEngine(done)));
    ASSERT_TRUE(done->tryAcquire(1, 10000));
    // The event's script reaches the GUI thread as a queued call.
    OstranaTest::WaitUntil([] { return false; }, 200);
    EXPECT_EQ(ConsoleUpToNow().join('\n').toStdString(), "");

    mWindow->close();
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return !mWindow->isVisible(); }, 20000));
    EXPECT_TRUE(mLog.Lines().filter(QStringLiteral("qt webview eval")).isEmpty());
    EXPECT_EQ(ConsoleUpToNow().join('\n').toStdString(), "");
}

TEST_F(NoPageWindowTest, ClosingTheWindowClosesItWithoutAPageToAsk)
{
    mWindow->close();
    EXPECT_TRUE(OstranaTest::WaitUntil([&] { return !mWindow->isVisible(); }, 20000));
}
