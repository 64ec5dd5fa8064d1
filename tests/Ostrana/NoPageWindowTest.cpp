// The main window on a resources folder without a page: it shows a page of
// its own, which needs no network, while the engine and the dispatcher run as
// with the product's page.
#include "WindowFixture.h"

#include "Callbacks/ICallback.h"
#include "NoPagePage.h"
#include "Ostrana/DumpEnvironment.h"
#include "support/CreateLog.h"
#include "engine/DataEngineController.h"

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

    QTemporaryDir mRoot;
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

    Eval(QStringLiteral("var got = []; var nativeBridge = { receive: function (r) { got.push(r); } }; true"));
    mWindow->sendMessage(QStringLiteral("{\"id\":\"n1\",\"object\":\"TestHandler\",\"method\":\"ping\",\"params\":{}}"));
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return Eval(QStringLiteral("got.length")).toInt() == 1; }, 10000));
    EXPECT_EQ(Eval(QStringLiteral("got[0].id")).toString(), QStringLiteral("n1"));
}

TEST_F(NoPageWindowTest, ClosingTheWindowClosesItWithoutAPageToAsk)
{
    mWindow->close();
    EXPECT_TRUE(OstranaTest::WaitUntil([&] { return !mWindow->isVisible(); }, 20000));
}
