// The software-update view model (kind 9), without an update manager and on
// the real one fetching from the local server, its events relayed from the
// thread that raises them.
#include "LocalHttpServer.h"
#include "RecordingJavascriptSink.h"
#include "TestEnvironment.h"
#include "ViewModels/NoEngineTest.h"
#include "viewmodels/UpdateManagerViewModel.h"
#include "viewmodels/ViewModelHandler.h"
#include "request/JSONDocument.h"
#include "request/JSONText.h"
#include "viewmodels/UpdateManagerEvents.h"

#include "ExperimentControl/IExperimentControl.h"
#include "Threads/_ThreadWithMessageQueueQT.h"
#include "Updates/ZUpdateManager.h"
#include "Updates/ZUpdatePlatform.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>

#include <atomic>
#include <functional>
#include <memory>

namespace {

using OstranaTest::WaitUntil;

// Runs one request straight on the calling thread. The fixed id "u" ends up in the reply, which
// lets the tests compare whole replies with the two constants below. EXPECT_TRUE does not stop the
// call, so text that fails to parse is reported together with params and the request still runs.
std::string Ask(ViewModelBase& model, const std::string& params)
{
    rapidjson::Document document;
    EXPECT_TRUE(JSONText::Parse(document, params)) << params;
    JSONDocument reply("u");
    model.HandleRequest(document, reply);
    return reply.GetString();
}

// Replies are compared character by character, so the indentation here belongs to the expectation
// and must follow the writer's output.
const std::string kReturnValue = "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"u\",\n    \"result\": {\n"
                                 "        \"ReturnValue\": true\n    }\n}";
// -32602 is the JSON-RPC code for invalid parameters; the error carries no message member.
const std::string kInvalid = "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"u\",\n    \"error\": {\n"
                             "        \"code\": -32602\n    }\n}";

// All three texts go through one arg() call, which replaces the markers in a single pass. A
// percent sequence inside the arguments would therefore not be taken for a marker.
QString Script(const ExperimentUID& id, const QString& event, const QString& arguments)
{
    return QStringLiteral("(new EventManager()).Raise('%1','%2',{%3});")
            .arg(id.toString(QUuid::WithBraces), event, arguments);
}

QString State(int state, const QString& update, int autoCheck, const QString& current = QStringLiteral("4.9.9.9999"))
{
    return QStringLiteral("State:%1,CurrentRevision:'%2',UpdateRevision:'%3',AutoCheckForUpdatesComplete:%4,"
                          "DisableSoftwareUpdates:false")
            .arg(state)
            .arg(current, update)
            .arg(autoCheck);
}

// Stands in for the real process start: it counts the call and reports success, so the install
// path runs to its end without launching the downloaded file. The counter is atomic because the
// test reads it without knowing which thread made the start.
class StarterStub : public IInstallProcessStarter
{
public:
    bool StartDetached(const QString&, const QStringList&) override
    {
        ++mStarts;
        return true;
    }
    std::atomic<int> mStarts{0};
};

// The callback takes a plain function and one argument, so the work travels as that argument.
// Passing the shared pointer by value keeps the function alive while it runs.
void RunFunction(std::shared_ptr<std::function<void()>> function)
{
    (*function)();
}

class UpdateManagerViewModelTest : public NoEngineTest
{
protected:
    void SetUp() override
    {
        // Experiment control belongs to the test thread, not the worker.
        ExperimentControls::ExperimentControl();
        mWorker.start();
    }
    // The order matters. The view model is destroyed on the worker while its queue still runs;
    // then the worker is stopped and joined. Detaching the events comes before the manager they
    // were attached to is destroyed, and the base fixture goes last.
    void TearDown() override
    {
        OnWorker([this] { mViewModel.reset(); });
        mWorker.Quit();
        mWorker.Wait();
        UpdateManagerEvents::Detach();
        ZUpdateManager::sInstance.reset();
        NoEngineTest::TearDown();
    }

    // Runs the call on the worker, the data-engine thread here, and waits for it.
    void OnWorker(std::function<void()> call)
    {
        std::atomic<bool> done{false};
        // The flag is set after the call has returned, so results the call wrote through its
        // captures can be read once the wait succeeds. AskOnWorker relies on this for its reply.
        auto function = std::make_shared<std::function<void()>>([&call, &done] {
            call();
            done = true;
        });
        mWorker.PostWork(ZCallback(new ZStaticCallback1<std::shared_ptr<std::function<void()>>>(&RunFunction, function)));
        ASSERT_TRUE(WaitUntil([&done] { return done.load(); }, 20000));
    }
    std::string AskOnWorker(const std::string& params)
    {
        std::string reply;
        OnWorker([&] { reply = Ask(*mViewModel, params); });
        return reply;
    }
    // Used before the view model is made when a test needs a manager. Attach gets a raw pointer to
    // it, which is why TearDown detaches first. The version 4.9.9.9999 lies below the announced
    // 5.0.1, so a check finds an update.
    void MakeManager()
    {
        ZUpdateManager::sInstance = std::make_unique<ZUpdateManager>(
                mServer.Url(QStringLiteral("/updates/SoftwareUpdates.xml")), QStringLiteral("Ostrana"),
                QStringLiteral("Linux"), ZVersion(4, 9, 9, 9999), QStringLiteral("Ostrana"));
        ZUpdateManager::sInstance->SetAllowInsecureAddresses(true);
        UpdateManagerEvents::Attach(ZUpdateManager::sInstance.get());
    }
    void Announce()
    {
        // Three chunks of 4000 bytes, sent 50 ms apart, make a download of 12000 bytes that takes
        // long enough to be seen in progress.
        HttpReply installer = HttpReply::Body("");
        installer.chunks = {QByteArray(4000, 'a'), QByteArray(4000, 'b'), QByteArray(4000, 'c')};
        installer.chunkIntervalMs = 50;
        mServer.SetReply(QStringLiteral("/files/Ostrana.run"), installer);
        QByteArray bytes;
        for (const QByteArray& chunk : installer.chunks)
            bytes += chunk;
        // The hash covers the joined chunks, the same bytes the server sends; a change to the
        // chunks changes the announced hash with them.
        const QString md5 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
        // Platform and application id repeat the names given to the manager in MakeManager. The
        // three-part revision "5.0.1" is reported in the events as 5.0.1.0.
        mServer.SetReply(
                QStringLiteral("/updates/SoftwareUpdates.xml"),
                HttpReply::Body(QStringLiteral("<?xml version=\"1.0\"?>\n<Applications><Application id=\"Ostrana\">"
                                               "<Update Platform=\"Linux\" Revision=\"5.0.1\" InstallerURL=\"%1\" "
                                               "ApplicationPageURL=\"https://example.org/\" MD5FileHash=\"%2\"/>"
                                               "</Application></Applications>")
                                        .arg(mServer.Url(QStringLiteral("/files/Ostrana.run")).toString(), md5)
                                        .toUtf8()));
    }
    // The scripts of one event, in order.
    QStringList Events(const QString& name) const
    {
        // The quotes and commas around the name are those Script puts there, so the whole event
        // name has to match and not just a part of it.
        return mPage.Scripts().filter(QStringLiteral("','") + name + QStringLiteral("',"));
    }
    // Returns as soon as enough events are there, counting from the start of the test. With
    // EXPECT_FALSE it is used the other way round: the full time has to pass without the event.
    bool WaitForEvents(const QString& name, int count, int milliseconds = 10000)
    {
        return WaitUntil([&] { return Events(name).size() >= count; }, milliseconds);
    }

    // Members are destroyed in reverse order, so the page and the server outlive the worker and
    // the view model that use them.
    RecordingJavascriptSink mPage;
    LocalHttpServer mServer;
    _ThreadWithMessageQueueQT mWorker;
    std::unique_ptr<UpdateManagerViewModel> mViewModel;
    const ExperimentUID mId = ExperimentUID(QUuid::createUuid());
};

TEST_F(UpdateManagerViewModelTest, WithoutAManagerOneStateEventFollowsAfterAboutOneAndAHalfSeconds)
{
    // The clock starts before the view model exists, so the measured time cannot be shorter than
    // the timer's own run. With 1500 ms less 5 % being 1425 ms, the lower bound of 1400 leaves a
    // little room.
    QElapsedTimer clock;
    clock.start();
    OnWorker([this] { mViewModel = std::make_unique<UpdateManagerViewModel>(mId); });
    EXPECT_FALSE(WaitForEvents(QStringLiteral("StateChanged"), 1, 1200));
    ASSERT_TRUE(WaitForEvents(QStringLiteral("StateChanged"), 1, 3000));
    // A coarse timer may fire up to 5 % early.
    EXPECT_GE(clock.elapsed(), 1400);
    const QStringList expected{
            Script(mId, QStringLiteral("StateChanged"), State(1, QStringLiteral("0.0.0.0"), 0, QStringLiteral("0.0.0.0")))};
    EXPECT_EQ(Events(QStringLiteral("StateChanged")), expected);

    // Without a manager the known codes are still acknowledged, and so are the unknown codes 9 and
    // -1.
    for (const char* params : {R"({"Function":0})", R"({"Function":1,"IsAutoCheckForUpdates":true})",
                               R"({"Function":2})", R"({"Function":3})", R"({"Function":4})", R"({"Function":9})",
                               R"({"Function":-1})"})
        EXPECT_EQ(AskOnWorker(params), kReturnValue) << params;
    EXPECT_TRUE(mViewModel->IsAutoCheckForUpdates());
    // Refused are a missing code, a code that is text or a fraction, and code 1 whose flag is
    // missing or not a boolean.
    for (const char* params : {R"({})", R"({"Function":"1"})", R"({"Function":1.5})", R"({"Function":1})",
                               R"({"Function":1,"IsAutoCheckForUpdates":1})"})
        EXPECT_EQ(AskOnWorker(params), kInvalid) << params;
    EXPECT_FALSE(WaitForEvents(QStringLiteral("StateChanged"), 2, 2000)) << "one event only";
}

TEST_F(UpdateManagerViewModelTest, TheRealManagerChecksDownloadsAndInstallsThroughTheRequests)
{
    // The installer folder is emptied before and after, so a file left by an earlier run cannot
    // influence the download.
    QDir(ZUpdatePlatform::LocalInstallerFolder()).removeRecursively();
    Announce();
    MakeManager();
    auto starter = std::make_unique<StarterStub>();
    // The manager takes ownership of the starter; the raw pointer is kept to read the counter and
    // stays usable while the manager holds the starter.
    StarterStub* starts = starter.get();
    ZUpdateManager::sInstance->SetProcessStarter(std::move(starter));
    OnWorker([this] { mViewModel = std::make_unique<UpdateManagerViewModel>(mId); });
    // Nothing without a change: the timer is for a missing manager only.
    EXPECT_FALSE(WaitForEvents(QStringLiteral("StateChanged"), 1, 1800));

    EXPECT_EQ(AskOnWorker(R"({"Function":1,"IsAutoCheckForUpdates":true})"), kReturnValue);
    ASSERT_TRUE(WaitForEvents(QStringLiteral("StateChanged"), 2));
    EXPECT_EQ(Events(QStringLiteral("StateChanged")),
              (QStringList{Script(mId, QStringLiteral("StateChanged"), State(0, QStringLiteral("0.0.0.0"), 1)),
                           Script(mId, QStringLiteral("StateChanged"), State(2, QStringLiteral("5.0.1.0"), 1))}));

    EXPECT_EQ(AskOnWorker(R"({"Function":2})"), kReturnValue);
    ASSERT_TRUE(WaitForEvents(QStringLiteral("StateChanged"), 4));
    // The page keeps every script, so the counts add up: two events from the check, four after the
    // download, six after the install. mid() skips those already compared.
    const QStringList states = Events(QStringLiteral("StateChanged")).mid(2);
    EXPECT_EQ(states, (QStringList{Script(mId, QStringLiteral("StateChanged"), State(3, QStringLiteral("5.0.1.0"), 1)),
                                   Script(mId, QStringLiteral("StateChanged"), State(5, QStringLiteral("5.0.1.0"), 1))}));
    // How many progress events arrive depends on timing, so the test looks at the last one: 3 x
    // 4000 = 12000 bytes received of 12000.
    const QStringList progress = Events(QStringLiteral("DownloadProgress"));
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_TRUE(progress.last().endsWith(QStringLiteral("{BytesReceived:12000,BytesTotal:12000});")))
            << progress.last().toStdString();

    EXPECT_EQ(AskOnWorker(R"({"Function":4})"), kReturnValue);
    ASSERT_TRUE(WaitForEvents(QStringLiteral("StateChanged"), 6));
    EXPECT_EQ(Events(QStringLiteral("StateChanged")).mid(4),
              (QStringList{Script(mId, QStringLiteral("StateChanged"), State(6, QStringLiteral("5.0.1.0"), 1)),
                           Script(mId, QStringLiteral("StateChanged"), State(8, QStringLiteral("5.0.1.0"), 1))}));
    EXPECT_EQ(starts->mStarts, 1);
    QDir(ZUpdatePlatform::LocalInstallerFolder()).removeRecursively();
}

TEST_F(UpdateManagerViewModelTest, TheRegistryKeepsOneSoEachChangeIsReportedOnce)
{
    MakeManager();
    ExperimentUID first = mId;
    ExperimentUID second = ExperimentUID(QUuid::createUuid());
    ViewModelBase* a = nullptr;
    ViewModelBase* b = nullptr;
    auto handler = std::make_shared<ViewModelHandler>();
    OnWorker([&] {
        // The id is passed by reference: the second call returns the existing view model and
        // overwrites the id with the first one.
        a = handler->CreateViewModel(ViewModelType::UpdateManager, first);
        b = handler->CreateViewModel(ViewModelType::UpdateManager, second);
    });
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(second, first);
    ZUpdateManager::sInstance->setState(SoftwareUpdateState::UpdateAvailable);
    ZUpdateManager::sInstance->DownloadProgress.Raise(DownloadProgressEventArgs(5, 10));
    // The progress event was raised after the state change. Processing the remaining events
    // afterwards gives a duplicate of either the chance to show up before the lists are compared.
    ASSERT_TRUE(WaitForEvents(QStringLiteral("DownloadProgress"), 1));
    QCoreApplication::processEvents();
    EXPECT_EQ(Events(QStringLiteral("StateChanged")),
              QStringList{Script(first, QStringLiteral("StateChanged"), State(2, QStringLiteral("0.0.0.0"), 0))});
    EXPECT_EQ(Events(QStringLiteral("DownloadProgress")),
              QStringList{Script(first, QStringLiteral("DownloadProgress"), QStringLiteral("BytesReceived:5,BytesTotal:10"))});
    // Dropping the handler on the worker destroys the view model on the thread that created it.
    OnWorker([&] { handler.reset(); });
    // Gone with the registry: no more events.
    ZUpdateManager::sInstance->setState(SoftwareUpdateState::NoUpdateAvailable);
    QCoreApplication::processEvents();
    EXPECT_EQ(Events(QStringLiteral("StateChanged")).size(), 1);
}

TEST_F(UpdateManagerViewModelTest, EventsFromTheGuiThreadMeetViewModelsComingAndGoing)
{
    MakeManager();
    std::atomic<bool> done{false};
    // Each of the 200 view models lives for at least 50 microseconds, so creation and destruction
    // keep overlapping with the events raised below.
    auto churn = std::make_shared<std::function<void()>>([&done] {
        for (int i = 0; i < 200; ++i) {
            auto model = std::make_unique<UpdateManagerViewModel>(ExperimentUID(QUuid::createUuid()));
            QThread::usleep(50);
        }
        done = true;
    });
    // Posted directly and not through OnWorker, which would wait for the end and leave no time to
    // raise events meanwhile.
    mWorker.PostWork(ZCallback(new ZStaticCallback1<std::shared_ptr<std::function<void()>>>(&RunFunction, churn)));
    int raised = 0;
    while (!done) {
        ZUpdateManager::sInstance->setState(raised % 2 ? SoftwareUpdateState::UpdateAvailable
                                                       : SoftwareUpdateState::NoUpdateAvailable);
        ZUpdateManager::sInstance->DownloadProgress.Raise(DownloadProgressEventArgs(raised, 1000));
        // Every 50 rounds the work queued for this thread is run, so that delivery is mixed with
        // the raising too.
        if (++raised % 50 == 0)
            QCoreApplication::processEvents();
    }
    EXPECT_GT(raised, 0);
    // The last view model is destroyed at the end of its loop pass, before done is set, so the
    // shared pointer must be empty by now.
    EXPECT_EQ(UpdateManagerViewModel::sInstance.load(), nullptr);
}

} // namespace
