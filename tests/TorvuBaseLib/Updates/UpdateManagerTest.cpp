/*
 * Drives ZUpdateManager through check, download and install against a local HTTP server, and runs
 * the install script in a real shell. Manager calls are posted to a worker thread; state changes
 * land in a locked list that each step takes and empties, so an expected list holds that step's
 * changes alone. Steps build on each other: a check finds the update, a download makes it ready,
 * an install starts it. In the lists, 0 opens a check, ending in 1 without an update or 2 with
 * one; 3 opens a download, 5 means ready, and 4 is a failure followed by 2.
 */
#include "LocalHttpServer.h"
#include "LogCapture.h"
#include "SmallFileSystem.h"
#include "TestEnvironment.h"
#include "Threads/ZInvoke.h"
#include "Threads/_ThreadWithMessageQueueQT.h"
#include "Updates/IFileDownloaderQtImpl.h"
#include "Updates/ZUpdateManager.h"
#include "Updates/ZUpdatePlatform.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include "Threads/ZMutex.h"
#include <QProcess>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

namespace {

using OstranaTest::WaitUntil;
using State = SoftwareUpdateState::Enum;

// Gives lower-case hex, which matters to the test that announces an upper-case digest.
QString Md5(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// A short write counts as failure too, so a test does not go on with a partial file.
bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Entry
{
    QString platform;
    QString revision;
    QString installer;
    QString md5;
};

// Values go into the attributes unescaped, so callers must pass text that is valid there. An empty
// list gives an application element without updates.
QByteArray Metadata(const QString& application, const std::vector<Entry>& entries)
{
    QString xml = QStringLiteral("<?xml version=\"1.0\"?>\n<Applications>\n  <Application id=\"%1\">\n").arg(application);
    // All four values are passed to one arg() call, which replaces them in a single pass; a
    // percent sequence inside an address is therefore not taken for a later place marker.
    for (const Entry& e : entries)
        xml += QStringLiteral("    <Update Platform=\"%1\" Revision=\"%2\" InstallerURL=\"%3\" "
                              "ApplicationPageURL=\"https://example.org/page\" MD5FileHash=\"%4\"/>\n")
                   .arg(e.platform, e.revision, e.installer, e.md5);
    xml += QStringLiteral("  </Application>\n</Applications>\n");
    return xml.toUtf8();
}

// Records what a starter is asked to start; answers as told.
class RecordingStarter : public IInstallProcessStarter
{
public:
    // The answer counts only when reallyStart is false; otherwise the result of the real start is
    // returned.
    RecordingStarter(bool answer, bool reallyStart) : mAnswer(answer), mReallyStart(reallyStart) {}
    bool StartDetached(const QString& program, const QStringList& arguments) override
    {
        // Recorded before the start, so a call that fails is listed as well.
        mCalls.append({program, arguments});
        if (mReallyStart)
            return QProcess::startDetached(program, arguments);
        return mAnswer;
    }
    QList<QPair<QString, QStringList>> mCalls;

private:
    bool mAnswer;
    bool mReallyStart;
};

// Plays the main window's part: at state 8 it asks, through a queued call,
// for the application to close.
class ClosingSubscriber : public QObject, public ZEventHandlerHost
{
public:
    explicit ClosingSubscriber(ZUpdateManager& manager) : mManager(manager)
    {
        manager.StateChanged.Subscribe(Delegate(this, &ClosingSubscriber::OnUpdateManagerStateChanged));
    }
    void OnUpdateManagerStateChanged(ZUpdateManager* manager, State)
    {
        // Asks the manager for its state and ignores the one passed along.
        if (manager->GetState() != SoftwareUpdateState::InstallStarted)
            return;
        // Unsubscribing at the first match limits each window to one close request.
        mManager.StateChanged.Unsubscribe(Delegate(this, &ClosingSubscriber::OnUpdateManagerStateChanged));
        // The change may be raised on another thread than the application's, while closeApp checks
        // that it runs on the application thread. Queuing the call through this object brings it
        // there.
        ZInvokeMethod(
            this, [this]() { closeApp(); }, Qt::QueuedConnection);
    }
    void closeApp()
    {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        ++mCloseRequests;
    }
    // Atomic because the test polls it while waiting.
    std::atomic<int> mCloseRequests{0};

private:
    using Delegate = ZTwoArgDelegate<ClosingSubscriber, ClosingSubscriber, ZUpdateManager*, State>;
    ZUpdateManager& mManager;
};

// The static callback takes a plain function and one argument, so the std::function travels as
// that argument. The shared pointer keeps it alive until the worker has run it.
void RunFunction(std::shared_ptr<std::function<void()>> function)
{
    (*function)();
}

class UpdateManagerTest : public ::testing::Test, public ZEventHandlerHost
{
protected:
    void SetUp() override
    {
        // The folder's path is the same for all tests. An installer left by an earlier one would
        // be found by the next check and add states to its list.
        QDir(ZUpdatePlatform::LocalInstallerFolder()).removeRecursively();
        mWorker.start();
        mMetadataUrl = mServer.Url(QStringLiteral("/updates/SoftwareUpdates.xml"));
        MakeManager(mMetadataUrl);
    }
    void TearDown() override
    {
        // The worker is stopped and joined before the members are destroyed, so no posted call can
        // still be using the manager.
        mWorker.Quit();
        mWorker.Wait();
    }

    void MakeManager(const QUrl& metadata)
    {
        // 4.9.9.9999 is the version updates are compared with: 5.0.1 is newer, while 4.9.9.9999
        // itself is not.
        mManager = std::make_unique<ZUpdateManager>(metadata, QStringLiteral("Ostrana"), QStringLiteral("Linux"),
                                                    ZVersion(4, 9, 9, 9999), QStringLiteral("Ostrana"));
        // The local server has a plain http address, which the manager refuses when this is off.
        mManager->SetAllowInsecureAddresses(true);
        mManager->StateChanged.Subscribe(StateDelegate(this, &UpdateManagerTest::OnStateChanged));
    }

    void OnStateChanged(ZUpdateManager*, State state)
    {
        ZMutexLocker locker(&mMutex);
        // Stored as numbers, so they compare directly with the expected lists and print readably
        // on a failure.
        mStates.push_back(int(state));
    }
    // Takes and empties the list under one lock, so a change arriving meanwhile is neither lost
    // nor counted twice.
    std::vector<int> TakeStates()
    {
        ZMutexLocker locker(&mMutex);
        std::vector<int> states;
        states.swap(mStates);
        return states;
    }
    size_t StateCount()
    {
        ZMutexLocker locker(&mMutex);
        return mStates.size();
    }

    // Runs the call on the second message-queue thread, as the page's
    // requests do, and waits for it to return.
    void OnWorker(std::function<void()> call)
    {
        // The posted function refers to this flag and to the call by reference, so the wait below
        // is needed before the method returns.
        std::atomic<bool> done{false};
        auto function = std::make_shared<std::function<void()>>([&call, &done]() {
            call();
            done = true;
        });
        mWorker.PostWork(ZCallback(new ZStaticCallback1<std::shared_ptr<std::function<void()>>>(&RunFunction, function)));
        ASSERT_TRUE(WaitUntil([&done] { return done.load(); }, 10000));
    }

    // Runs the call on the worker and waits for the states it leads to.
    std::vector<int> Run(std::function<void()> call, size_t expectedStates)
    {
        // This returns when the manager's method does, but a transfer it began may go on; the
        // states are therefore waited for separately.
        OnWorker(call);
        // Waits for at least the expected number, so surplus states also reach the caller's
        // comparison. With 0 expected it ends at once. EXPECT is used because ASSERT would need a
        // method that returns void.
        EXPECT_TRUE(WaitUntil([&] { return StateCount() >= expectedStates; }, 10000));
        // Nothing more may follow.
        QCoreApplication::processEvents();
        return TakeStates();
    }

    // The argument is only how many states to wait for; the test compares the returned list
    // itself.
    std::vector<int> Check(size_t expected) { return Run([this] { mManager->CheckForUpdates(); }, expected); }
    std::vector<int> Download(size_t expected) { return Run([this] { mManager->DownloadUpdate(); }, expected); }

    // Serves metadata announcing the installer bytes under /files/<name>.
    void Announce(const QString& name, const QByteArray& installer, const QString& md5)
    {
        mServer.SetReply(QStringLiteral("/files/") + name, HttpReply::Body(installer));
        // The names are written in lower case while the manager was built with "Ostrana" and
        // "Linux", so tests using this also depend on matching that ignores case.
        mServer.SetReply(QStringLiteral("/updates/SoftwareUpdates.xml"),
                         HttpReply::Body(Metadata(QStringLiteral("ostrana"),
                                                  {{QStringLiteral("linux"), QStringLiteral("5.0.1"),
                                                    mServer.Url(QStringLiteral("/files/") + name).toString(), md5}})));
    }

    using StateDelegate = ZTwoArgDelegate<UpdateManagerTest, UpdateManagerTest, ZUpdateManager*, State>;

    LocalHttpServer mServer;
    _ThreadWithMessageQueueQT mWorker;
    QUrl mMetadataUrl;
    std::unique_ptr<ZUpdateManager> mManager;
    ZMutex mMutex;
    std::vector<int> mStates;
    // A real shell script of two lines; its digest is what Announce is usually given.
    const QByteArray mInstaller = QByteArray("#!/bin/sh\nexit 0\n");
};

using States = std::vector<int>;

TEST_F(UpdateManagerTest, TheFirstNewerEntryWins)
{
    mServer.SetReply(QStringLiteral("/updates/SoftwareUpdates.xml"),
                     HttpReply::Body(Metadata(QStringLiteral("ostrana"),
                                              {{QStringLiteral("macos"), QStringLiteral("9.0"), "https://x/mac.dmg", ""},
                                               {QStringLiteral("linux"), QStringLiteral("4.0.0.1"), "https://x/old", ""},
                                               {QStringLiteral("LINUX"), QStringLiteral("5.0.1"), "https://x/new", ""},
                                               {QStringLiteral("linux"), QStringLiteral("6.0"), "https://x/newer", ""}})));
    EXPECT_EQ(Check(2), (States{0, 2}));
    // Missing parts of a revision count as 0, so 5.0.1 reads as 5.0.1.0.
    EXPECT_EQ(mManager->GetUpdateRevision().ToString(), QStringLiteral("5.0.1.0"));
    // The local file name is the last part of the installer's address.
    EXPECT_EQ(mManager->getLocalInstallerFileName(), QStringLiteral("new"));
}

TEST_F(UpdateManagerTest, BothOlderLeavesTheLastRevisionRead)
{
    // The first entry equals the running version, which is not enough: a revision has to be
    // greater to be offered.
    mServer.SetReply(QStringLiteral("/updates/SoftwareUpdates.xml"),
                     HttpReply::Body(Metadata(QStringLiteral("Ostrana"),
                                              {{QStringLiteral("linux"), QStringLiteral("4.9.9.9999"), "https://x/a", ""},
                                               {QStringLiteral("linux"), QStringLiteral("3.2"), "https://x/b", ""}})));
    EXPECT_EQ(Check(2), (States{0, 1}));
    // The revision keeps the last entry read even though it was turned down, so a filled revision
    // does not mean that an update was found.
    EXPECT_EQ(mManager->GetUpdateRevision().ToString(), QStringLiteral("3.2.0.0"));
    EXPECT_FALSE(mManager->localMetadataExists());
}

TEST_F(UpdateManagerTest, FailedChecksEndWithNoUpdate)
{
    struct Case
    {
        const char* name;
        HttpReply reply;
    };
    // The cases fail at different depths: the transfer, the parsing, the root element, the
    // application ID and the platform.
    const Case cases[] = {
        {"not found", HttpReply::Body("gone", 404, "Not Found")},
        {"not xml", HttpReply::Body("<Applications><Application")},
        {"no root", HttpReply::Body("<Other><Application id=\"Ostrana\"/></Other>")},
        {"other application", HttpReply::Body(Metadata(QStringLiteral("Elsewhere"),
                                                       {{QStringLiteral("linux"), "9.0", "https://x/a", ""}}))},
        {"other platform", HttpReply::Body(Metadata(QStringLiteral("Ostrana"),
                                                    {{QStringLiteral("MacOS"), "9.0", "https://x/a", ""}}))},
    };
    // One manager runs all cases in turn, which also shows that a failed check does not block the
    // next one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mServer.SetReply(QStringLiteral("/updates/SoftwareUpdates.xml"), c.reply);
        EXPECT_EQ(Check(2), (States{0, 1}));
    }
}

TEST_F(UpdateManagerTest, AMatchingUpperCaseDigestMakesItReady)
{
    // The announced digest is in upper case while the helper makes lower case, so reaching 5
    // requires a comparison that ignores case.
    Announce(QStringLiteral("Ostrana-5.0.1.run"), mInstaller, Md5(mInstaller).toUpper());
    EXPECT_EQ(Check(2), (States{0, 2}));
    EXPECT_EQ(Download(2), (States{3, 5}));
    EXPECT_EQ(ReadFile(mManager->getLocalInstallerFilePath()), mInstaller);
    // Already on disk: only the log line.
    LogCapture log;
    EXPECT_EQ(Download(0), (States{}));
    EXPECT_TRUE(log.Lines().filter(QStringLiteral("Update already downloaded: ")).size() == 1);
}

// An installer address with credentials: the download uses them, the log
// masks them.
TEST_F(UpdateManagerTest, TracedAddressesHideTheirCredentials)
{
    const QString path = QStringLiteral("/files/Ostrana.run");
    mServer.SetReply(path, HttpReply::Body(mInstaller));
    QUrl installer = mServer.Url(path);
    // Puts a user name and password into the address, which then reaches the manager through the
    // metadata.
    installer.setUserInfo(QStringLiteral("mirror:S3cretWord"));
    mServer.SetReply(QStringLiteral("/updates/SoftwareUpdates.xml"),
                     HttpReply::Body(Metadata(QStringLiteral("ostrana"),
                                              {{QStringLiteral("linux"), QStringLiteral("5.0.1"),
                                                installer.toString(), Md5(mInstaller)}})));
    LogCapture log;
    EXPECT_EQ(Check(2), (States{0, 2}));
    EXPECT_EQ(Download(2), (States{3, 5}));
    // One request for the metadata and one for the installer; asserted so that index 1 below
    // exists.
    ASSERT_EQ(mServer.RequestCount(), 2);
    EXPECT_EQ(mServer.Requests()[1].path, path.toUtf8());
    const QString all = log.Lines().join(QLatin1Char('\n'));
    // Both parts are searched for in the whole log, so masking the password alone would not pass.
    for (const char* secret : {"mirror", "S3cretWord"})
        EXPECT_FALSE(all.contains(QLatin1String(secret))) << secret << "\n" << all.toStdString();
    // The complete user part is replaced by three asterisks, while scheme and host stay readable.
    EXPECT_TRUE(all.contains(QStringLiteral("Downloading update at:  QUrl(\"http://***@127.0.0.1:")))
            << all.toStdString();
}

TEST_F(UpdateManagerTest, AWrongDigestDeletesTheDownload)
{
    // The digest belongs to other bytes, so the transfer succeeds and the comparison afterwards is
    // what fails.
    Announce(QStringLiteral("Ostrana.run"), mInstaller, Md5("something else"));
    EXPECT_EQ(Check(2), (States{0, 2}));
    LogCapture log;
    EXPECT_EQ(Download(3), (States{3, 4, 2}));
    EXPECT_FALSE(mManager->localUpdatePackageExists());
    const QStringList lines = log.Lines().filter(QStringLiteral("Removing corrupt local package: "));
    ASSERT_EQ(lines.size(), 1);
    // The log line ends with the result of the removal, here true.
    EXPECT_TRUE(lines.first().endsWith(QStringLiteral("true")));
}

TEST_F(UpdateManagerTest, AFailedDownloadGoesBackToAvailable)
{
    Announce(QStringLiteral("Ostrana.run"), mInstaller, Md5(mInstaller));
    // Has to come after Announce, which sets a good reply for the same path. The metadata stays
    // valid, so the check still finds the update.
    mServer.SetReply(QStringLiteral("/files/Ostrana.run"), HttpReply::Body("no", 500, "Server Error"));
    EXPECT_EQ(Check(2), (States{0, 2}));
    EXPECT_EQ(Download(3), (States{3, 4, 2}));
    EXPECT_FALSE(mManager->localUpdatePackageExists());
}

TEST_F(UpdateManagerTest, AnAbortedDownloadSkipsTheFailure)
{
    Announce(QStringLiteral("Ostrana.run"), mInstaller, Md5(mInstaller));
    HttpReply slow = HttpReply::Body("");
    // Four chunks 100 ms apart keep the transfer open for about 300 ms after the first, time
    // enough for the abort to reach it.
    slow.chunks = {QByteArray(500, 'a'), QByteArray(500, 'b'), QByteArray(500, 'c'), QByteArray(500, 'd')};
    slow.chunkIntervalMs = 100;
    mServer.SetReply(QStringLiteral("/files/Ostrana.run"), slow);
    EXPECT_EQ(Check(2), (States{0, 2}));
    // Abort while nothing downloads does nothing.
    OnWorker([this] { mManager->AbortDownload(); });
    EXPECT_EQ(TakeStates(), (States{}));

    std::atomic<int> progress{0};
    // A delegate needs an event handler host as its target, so a bare lambda would not do here.
    struct ProgressCounter : ZEventHandlerHost
    {
        std::atomic<int>* count;
        void OnProgress(DownloadProgressEventArgs const&) { ++*count; }
    } counter;
    counter.count = &progress;
    mManager->DownloadProgress.Subscribe(
        ZOneArgDelegate<ProgressCounter, ProgressCounter, DownloadProgressEventArgs const&>(&counter,
                                                                                           &ProgressCounter::OnProgress));
    OnWorker([this] { mManager->DownloadUpdate(); });
    // Waiting for the first progress report makes sure that the abort meets a running transfer.
    ASSERT_TRUE(WaitUntil([&] { return progress > 0; }, 10000));
    OnWorker([this] { mManager->AbortDownload(); });
    ASSERT_TRUE(WaitUntil([&] { return StateCount() >= 2; }, 10000));
    QCoreApplication::processEvents();
    // The 4 that a failed download reports is missing here: an abort goes from 3 straight back to
    // 2.
    EXPECT_EQ(TakeStates(), (States{3, 2}));
    EXPECT_FALSE(mManager->localUpdatePackageExists());
}

TEST_F(UpdateManagerTest, AnInstallerOnDiskIsCheckedAtTheCheck)
{
    Announce(QStringLiteral("Ostrana.run"), mInstaller, Md5(mInstaller));
    // Placed under the name the announced address ends in, since that is where the manager looks
    // for it.
    ASSERT_TRUE(WriteFile(ZUpdatePlatform::LocalInstallerFolder() + "Ostrana.run", mInstaller));
    // The file on disk matches the digest, so the check itself goes on from 2 through 7 to 5
    // without a download.
    EXPECT_EQ(Check(4), (States{0, 2, 7, 5}));

    // A truncated one is deleted and the update stays available.
    ASSERT_TRUE(WriteFile(ZUpdatePlatform::LocalInstallerFolder() + "Ostrana.run", mInstaller.left(5)));
    // Five bytes do not match the digest, so the list stops at 2 and the file is gone afterwards.
    EXPECT_EQ(Check(2), (States{0, 2}));
    EXPECT_FALSE(mManager->localUpdatePackageExists());
}

TEST_F(UpdateManagerTest, DownloadWithNothingFoundOnlyLogs)
{
    LogCapture log;
    EXPECT_EQ(Download(0), (States{}));
    // The same line is logged as for a finished download, so it does not prove that an installer
    // exists.
    EXPECT_EQ(log.Lines().filter(QStringLiteral("Update already downloaded: ")).size(), 1);
    EXPECT_EQ(mServer.RequestCount(), 0);
}

TEST_F(UpdateManagerTest, NothingFoundCleansUpThisRunsFiles)
{
    Announce(QStringLiteral("Ostrana.run"), mInstaller, Md5(mInstaller));
    EXPECT_EQ(Check(2), (States{0, 2}));
    EXPECT_EQ(Download(2), (States{3, 5}));
    // Written by hand, because no install has run that would have created the script.
    ASSERT_TRUE(WriteFile(mManager->getLocalInstallerScriptFilePath(), "#!/bin/sh\n"));
    // The application is still listed but has no entries, so this check finds nothing and clears
    // the installer, the metadata and the script.
    mServer.SetReply(QStringLiteral("/updates/SoftwareUpdates.xml"),
                     HttpReply::Body(Metadata(QStringLiteral("Ostrana"), {})));
    EXPECT_EQ(Check(2), (States{0, 1}));
    EXPECT_FALSE(mManager->localUpdatePackageExists());
    EXPECT_FALSE(mManager->localMetadataExists());
    EXPECT_FALSE(mManager->localInstallerScriptFileExists());
}

TEST_F(UpdateManagerTest, AStalledServerEndsTheCheckAndTheNextOneRuns)
{
    // The timeout belongs to the Qt implementation and is reached through a cast. The check
    // fetches its metadata with this downloader, so the setting applies to it.
    auto* downloader = dynamic_cast<IFileDownloaderQtImpl*>(mManager->GetDownloader());
    ASSERT_NE(downloader, nullptr);
    downloader->SetTransferTimeout(300);
    HttpReply stalled = HttpReply::Body("<Applications>");
    stalled.stall = true;
    mServer.SetReply(QStringLiteral("/updates/SoftwareUpdates.xml"), stalled);
    EXPECT_EQ(Check(2), (States{0, 1}));

    // Replaces the stalled reply, so the second check shows that the timed-out one left the
    // downloader usable.
    Announce(QStringLiteral("Ostrana.run"), mInstaller, Md5(mInstaller));
    EXPECT_EQ(Check(2), (States{0, 2}));
}

TEST_F(UpdateManagerTest, PlainAddressesAreRefusedUnlessAllowed)
{
    mManager->SetAllowInsecureAddresses(false);
    // The address is refused before anything is sent: the check ends as if nothing was found, and
    // the server counts no request.
    EXPECT_EQ(Check(2), (States{0, 1}));
    EXPECT_EQ(mServer.RequestCount(), 0);

    Announce(QStringLiteral("Ostrana.run"), mInstaller, Md5(mInstaller));
    mManager->SetAllowInsecureAddresses(true);
    EXPECT_EQ(Check(2), (States{0, 2}));
    mManager->SetAllowInsecureAddresses(false);
    // No 3 appears, because the download is refused before it begins. The one request counted
    // below is the metadata of the allowed check.
    EXPECT_EQ(Download(2), (States{4, 2}));
    EXPECT_EQ(mServer.RequestCount(), 1);
    EXPECT_FALSE(mManager->localUpdatePackageExists());
}

TEST_F(UpdateManagerTest, InstallStartsTheScriptAndTheWindowIsAskedToClose)
{
    Announce(QStringLiteral("Ostrana.run"), mInstaller, Md5(mInstaller));
    EXPECT_EQ(Check(2), (States{0, 2}));
    EXPECT_EQ(Download(2), (States{3, 5}));
    auto starter = std::make_unique<RecordingStarter>(true, false);
    // The manager takes ownership of the starter below, so the pointer for reading the calls is
    // taken before the move. It is valid while the manager keeps that starter.
    RecordingStarter* calls = starter.get();
    mManager->SetProcessStarter(std::move(starter));
    // Declared in the test body, so it is gone before the fixture's manager, to which it holds a
    // reference.
    ClosingSubscriber window(*mManager);

    // The relaunch path is empty, so the script names the running application instead, as the last
    // check of this test shows.
    EXPECT_EQ(Run([this] { mManager->InstallUpdate(QString()); }, 2), (States{6, 8}));
    ASSERT_TRUE(WaitUntil([&] { return window.mCloseRequests == 1; }, 10000));
    ASSERT_EQ(calls->mCalls.size(), 1);
    EXPECT_EQ(calls->mCalls.first().first, QStringLiteral("/bin/sh"));
    // The script is the only argument; the installer and relaunch paths stand inside it and not on
    // the command line.
    EXPECT_EQ(calls->mCalls.first().second, QStringList{mManager->getLocalInstallerScriptFilePath()});

    const QFileDevice::Permissions own = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    const QFileDevice::Permissions all = own | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                         | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // permissions() also reports what the current user may do. The mask drops those bits and
    // leaves owner, group and others to compare.
    EXPECT_EQ(QFileInfo(mManager->getLocalInstallerScriptFilePath()).permissions() & all, own);
    EXPECT_EQ(QFileInfo(ZUpdatePlatform::LocalInstallerFolder()).permissions() & all, own);
    const QByteArray script = ReadFile(mManager->getLocalInstallerScriptFilePath());
    // The path is searched for in its quoted form, and the ampersand starts the program in the
    // background, so the script need not wait for it.
    EXPECT_TRUE(script.contains(ZUpdatePlatform::ShellQuote(QCoreApplication::applicationFilePath()).toUtf8() + " &"));
}

TEST_F(UpdateManagerTest, AScriptThatDoesNotFitOnTheDiskIsNeverRun)
{
    // Mounted over the installer folder, so it has to exist before the check and download write
    // there. Where mounting is not possible the test is skipped.
    SmallFileSystem disk(ZUpdatePlatform::LocalInstallerFolder());
    if (!disk.IsMounted())
        GTEST_SKIP() << disk.Reason().toStdString();
    Announce(QStringLiteral("Ostrana.run"), mInstaller, Md5(mInstaller));
    EXPECT_EQ(Check(2), (States{0, 2}));
    EXPECT_EQ(Download(2), (States{3, 5}));
    auto starter = std::make_unique<RecordingStarter>(true, false);
    RecordingStarter* calls = starter.get();
    mManager->SetProcessStarter(std::move(starter));
    // Filled after the download, so the installer fits and the script is what finds no room.
    ASSERT_TRUE(disk.Fill());

    LogCapture log;
    // The list stops at 6: no 8, because nothing was started. The starter's empty list confirms
    // it, and no partial script stays on disk.
    EXPECT_EQ(Run([this] { mManager->InstallUpdate(QString()); }, 1), (States{6}));
    EXPECT_TRUE(calls->mCalls.isEmpty());
    EXPECT_FALSE(mManager->localInstallerScriptFileExists());
    EXPECT_EQ(log.Lines().filter(QStringLiteral("ZFileSave: ") + mManager->getLocalInstallerScriptFilePath()).size(), 1)
            << log.Lines().join('\n').toStdString();
}

TEST_F(UpdateManagerTest, AScriptThatDoesNotStartOffersTheInstallerAgain)
{
    Announce(QStringLiteral("Ostrana.run"), mInstaller, Md5(mInstaller));
    EXPECT_EQ(Check(2), (States{0, 2}));
    EXPECT_EQ(Download(2), (States{3, 5}));
    // A starter that answers false without starting anything.
    mManager->SetProcessStarter(std::make_unique<RecordingStarter>(false, false));
    // After the failed start the states go through 7 back to 5, so the installer can be tried
    // again without a new download.
    EXPECT_EQ(Run([this] { mManager->InstallUpdate(QString()); }, 3), (States{6, 7, 5}));
}

TEST_F(UpdateManagerTest, AnInstallerChangedOnDiskIsNotStarted)
{
    Announce(QStringLiteral("Ostrana.run"), mInstaller, Md5(mInstaller));
    EXPECT_EQ(Check(2), (States{0, 2}));
    EXPECT_EQ(Download(2), (States{3, 5}));
    auto starter = std::make_unique<RecordingStarter>(true, false);
    RecordingStarter* calls = starter.get();
    mManager->SetProcessStarter(std::move(starter));

    // Swapped after the digest was accepted. The install compares it again, so it ends in 4 and 2,
    // without the 6 that precedes writing the script.
    ASSERT_TRUE(WriteFile(mManager->getLocalInstallerFilePath(), "#!/bin/sh\necho swapped\n"));
    EXPECT_EQ(Run([this] { mManager->InstallUpdate(QString()); }, 2), (States{4, 2}));
    EXPECT_FALSE(mManager->localUpdatePackageExists());

    // Missing altogether: the same.
    EXPECT_EQ(Run([this] { mManager->InstallUpdate(QString()); }, 2), (States{4, 2}));
    // Covers both attempts, the swapped installer and the missing one.
    EXPECT_TRUE(calls->mCalls.isEmpty());
    EXPECT_FALSE(mManager->localInstallerScriptFileExists());
}

TEST_F(UpdateManagerTest, TheScriptRunsTheInstallerThenRelaunchesWithOddNames)
{
    QTemporaryDir folder;
    const QString markers = folder.path() + "/markers";
    // Both programs append to one file, so its content shows that each ran and in which order.
    const QByteArray installer = "#!/bin/sh\necho installer >> '" + markers.toUtf8() + "'\n";
    Announce(QStringLiteral("Ostrana.run"), installer, Md5(installer));
    EXPECT_EQ(Check(2), (States{0, 2}));
    EXPECT_EQ(Download(2), (States{3, 5}));

    // Space, both kinds of quotes, a semicolon and a command substitution in one name. If the
    // shell took any of it as code, touch would leave a file called injected, which is looked for
    // at the end.
    const QString relaunch = folder.path() + "/re launch 'single' \"double\" ; $(touch injected)";
    ASSERT_TRUE(WriteFile(relaunch, "#!/bin/sh\necho relaunch >> '" + markers.toUtf8() + "'\n"));
    // The script runs this file as a program, so it needs the execute bit.
    QFile::setPermissions(relaunch, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Really starts the shell here, so the script runs detached and the test can only watch its
    // effects.
    auto starter = std::make_unique<RecordingStarter>(true, true);
    RecordingStarter* calls = starter.get();
    mManager->SetProcessStarter(std::move(starter));

    EXPECT_EQ(Run([&] { mManager->InstallUpdate(relaunch); }, 2), (States{6, 8}));
    ASSERT_EQ(calls->mCalls.size(), 1);
    EXPECT_EQ(calls->mCalls.first().second.size(), 1);
    // The generated script contains a sleep of 3 seconds and there is no process to wait on, hence
    // the generous limit.
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(markers) == "installer\nrelaunch\n"; }, 20000)) << ReadFile(markers).constData();
    EXPECT_FALSE(QFileInfo::exists(QDir::currentPath() + "/injected"));
    EXPECT_FALSE(QFileInfo::exists(folder.path() + "/injected"));
}

TEST(UpdateScriptTest, EveryValueIsOneLiteralWord)
{
    QTemporaryDir folder;
    const QString markers = folder.path() + "/markers";
    const QString installer = folder.path() + "/in stall 'q' \"dq\" ;$(touch injected)";
    const QString relaunch = folder.path() + "/re;launch $(touch injected) 'x'";
    // $0 is the path the installer was run under, so the marker file checked below appears only if
    // the odd name arrived intact.
    ASSERT_TRUE(WriteFile(installer, "#!/bin/sh\necho installer >> \"$0.markers\"\n"));
    ASSERT_TRUE(WriteFile(relaunch, "#!/bin/sh\necho relaunch >> '" + markers.toUtf8() + "'\n"));
    QFile::setPermissions(relaunch, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString script = folder.path() + "/script.sh";
    QByteArray text;
    // encodeName gives the bytes the file system uses for a path, so names in the script match
    // those on disk.
    for (const QString& line : ZUpdatePlatform::InstallScriptLines(installer, relaunch, folder.path() + "/script log 'x'"))
        text += QFile::encodeName(line) + '\n';
    ASSERT_TRUE(WriteFile(script, text));

    QProcess shell;
    // A stray touch would write to the working directory, so this puts it where the check below
    // looks.
    shell.setWorkingDirectory(folder.path());
    shell.start(QStringLiteral("/bin/sh"), {script});
    ASSERT_TRUE(shell.waitForFinished(20000));
    // The text after << is evaluated only on failure, so the error output is still unread for the
    // last check.
    EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().constData();
    // The installer has finished by the time the shell exits, so its marker is read at once. The
    // relaunched program runs in the background and has to be waited for.
    EXPECT_EQ(ReadFile(installer + ".markers"), QByteArray("installer\n"));
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(markers) == "relaunch\n"; }, 10000));
    EXPECT_FALSE(QFileInfo::exists(folder.path() + "/injected"));
    // The installer was written without the execute bit, so the script must have set it.
    EXPECT_TRUE(QFileInfo(installer).permissions() & QFileDevice::ExeOwner);
    // The trace went to the script's own log.
    EXPECT_TRUE(ReadFile(folder.path() + "/script log 'x'").contains("+ sleep 3"));
    EXPECT_TRUE(shell.readAllStandardError().isEmpty());
}

TEST(UpdateVersionTest, TextAndOrder)
{
    EXPECT_EQ(ZVersion::FromText(QStringLiteral("5.0.1")).ToString(), QStringLiteral("5.0.1.0"));
    // "x" and the empty part each count as 0, 4 becomes the fourth part, and the fifth, 9, is
    // dropped.
    EXPECT_EQ(ZVersion::FromText(QStringLiteral("1.x..4.9")).ToString(), QStringLiteral("1.0.0.4"));
    EXPECT_EQ(ZVersion::FromText(QString()).ToString(), QStringLiteral("0.0.0.0"));
    // The first differing part decides: 4 < 5, whatever the 9999 at the end.
    EXPECT_TRUE(ZVersion(4, 9, 9, 9999) < ZVersion::FromText(QStringLiteral("5.0.1")));
    EXPECT_FALSE(ZVersion::FromText(QStringLiteral("5.0.1")) < ZVersion(4, 9, 9, 9999));
    // Equal versions are not less than each other, which is why the running version is not offered
    // as an update.
    EXPECT_FALSE(ZVersion(1, 2, 3, 4) < ZVersion(1, 2, 3, 4));
    // The third part, 3 < 4, settles it before the fourth, where 4 is greater than 0.
    EXPECT_TRUE(ZVersion(1, 2, 3, 4) < ZVersion(1, 2, 4, 0));
}

} // namespace
