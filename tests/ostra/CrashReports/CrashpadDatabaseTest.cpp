/*
 * Checks the crash report store from two sides. One fixture starts a separate probe process that
 * really crashes, then reads the report it left in a data folder private to the test. The other
 * writes finished reports by hand into this process's support folder, initializes the database
 * with a local HTTP server as the upload address, and follows what the query, delete and send
 * calls do to them. Uploads finish after the send call has returned, so these tests poll the
 * stored report, the server's request count or the log before they judge the outcome.
 */
#include "CrashProbePath.h"
#include "CrashReportListing.h"
#include "CrashReports/CrashReportDatabase.h"
#include "CrashReports/CrashReportWriter.h"
#include "LocalHttpServer.h"
#include "LogCapture.h"
#include "OstraTestSupport.h"
#include "support/CrashpadDatabase.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <csignal>
#include <thread>
#include <vector>

namespace {

using CrashReportTest::Ids;
using CrashReportTest::Reports;
using OstraTest::ReadFile;
using OstraTest::SupportFolder;
using OstraTest::WriteFile;
using OstranaTest::WaitUntil;
using Database = CrashReportDatabase;

// Runs the crash probe with a data folder of its own.
class CrashChildTest : public ::testing::Test
{
protected:
    // Lies below the folder that Run passes as XDG_DATA_HOME, so the reports of each probe run in
    // one test collect here and no other test sees them.
    QString DatabaseFolder() const { return mData.path() + QStringLiteral("/Torvu/Ostrana"); }

    // Runs the probe once in the given mode and returns its error output. A crash is a valid
    // outcome, so the caller names the exit status it expects. Runs within one test share mData,
    // which lets a later process find an earlier one's report.
    QByteArray Run(const QString& mode, QProcess::ExitStatus expected)
    {
        QProcess probe;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), mData.path());
        const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
        // AddressSanitizer otherwise may keep the SIGSEGV handler to itself, and the crash would
        // never reach the probe's own handler. Options already set are kept, joined by a colon:
        // "detect_leaks=0" becomes "detect_leaks=0:allow_user_segv_handler=1".
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           (asan.isEmpty() ? QString() : asan + ":") + QStringLiteral("allow_user_segv_handler=1"));
        probe.setProcessEnvironment(environment);
        probe.start(QStringLiteral(OSTRA_CRASH_PROBE), {mode});
        // Read while the process is running: QProcess gives 0 once it has finished, and the dump
        // checks need the real id.
        mProbeId = probe.processId();
        EXPECT_TRUE(probe.waitForFinished(60000));
        EXPECT_EQ(probe.exitStatus(), expected) << probe.readAllStandardError().constData();
        return probe.readAllStandardError();
    }

    // Checks the single report left by the last Run, so Run must come first: mProbeId is compared
    // with the ids in the dump.
    void ExpectOnePendingReport(int signal)
    {
        const auto reports = Reports(DatabaseFolder());
        // Stops here on an empty list, since front() below needs an element.
        ASSERT_EQ(reports.size(), 1u);
        const Database::Report& report = reports.front();
        EXPECT_FALSE(report.uploaded);
        EXPECT_EQ(report.signal, signal);
        EXPECT_TRUE(report.time.isValid());
        EXPECT_EQ(report.annotations.value("format"), QStringLiteral("minidump"));
        EXPECT_EQ(report.annotations.value("product"), QStringLiteral("Ostrana"));
        EXPECT_EQ(report.annotations.value("database"), QStringLiteral("Ostrana"));
        EXPECT_FALSE(report.annotations.value("platform").isEmpty());
        EXPECT_FALSE(report.annotations.value("architecture").isEmpty());
        EXPECT_TRUE(report.annotations.contains("version"));
        // The list is compared in order, the log first and the dump second.
        ASSERT_EQ(report.attachments, (QStringList{"OstranaLog.Txt", CrashReportWriter::kDumpFileName}));
        EXPECT_TRUE(ReadFile(report.folder + "/OstranaLog.Txt").contains("crash probe log line"));
        // Nothing may stay behind in "new" once the report is complete.
        EXPECT_TRUE(QDir(DatabaseFolder() + "/new").entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
        // Written by the handler process while the probe waited.
        const QByteArray dump = ReadFile(report.folder + "/" + CrashReportWriter::kDumpFileName);
        // The dump must name the crashed probe, not the handler process that wrote it.
        EXPECT_TRUE(dump.startsWith("Ostrana crash dump 1\nprocess: " + QByteArray::number(mProbeId) + "\n"))
            << dump.left(200).constData();
        EXPECT_TRUE(dump.contains("\nsignal: " + QByteArray::number(signal) + "\n"));
        // On Linux the main thread's id equals the process id, so the thread list is expected to
        // begin with the probe's own id.
        EXPECT_TRUE(dump.contains("\nthreads: " + QByteArray::number(mProbeId)));
        EXPECT_TRUE(dump.contains("ostraCrashProbe\n"));
        EXPECT_TRUE(dump.contains("\nstack: 0x")) << dump.right(300).constData();
    }

    QTemporaryDir mData;
    qint64 mProbeId = 0;
};

TEST_F(CrashChildTest, ANullWriteLeavesOnePendingReport)
{
    const QByteArray errors = Run(QStringLiteral("segv"), QProcess::CrashExit);
    // The probe reports no pending crash before it crashes, so the report found afterwards comes
    // from this run.
    EXPECT_TRUE(errors.contains("before: false")) << errors.constData();
    EXPECT_TRUE(errors.contains("started: true")) << errors.constData();
    ExpectOnePendingReport(SIGSEGV);

    // A second process on the same data folder sees the first one's report. Its answers go from
    // true to false, and no report is left on disk afterwards.
    const QByteArray query = Run(QStringLiteral("query"), QProcess::NormalExit);
    EXPECT_TRUE(query.contains("pending: true\npending: false\n")) << query.constData();
    EXPECT_TRUE(Ids(DatabaseFolder()).isEmpty());
}

TEST_F(CrashChildTest, AnAbortLeavesOnePendingReport)
{
    Run(QStringLiteral("abort"), QProcess::CrashExit);
    ExpectOnePendingReport(SIGABRT);
}

// In this process: the reports are written by hand.
class CrashpadDatabaseTest : public ::testing::Test
{
protected:
    // The support folder is shared by the tests of this process, so reports of an earlier test are
    // removed first. The local server is reached over plain HTTP, which uploads accept only while
    // the insecure flag is on.
    void SetUp() override
    {
        QDir(Completed()).removeRecursively();
        CrashpadDatabase::SetAllowInsecureAddresses(true);
        mLog = SupportFolder() + "/OstranaLog.Txt";
    }
    // The flag is static and would otherwise carry over into later tests.
    void TearDown() override { CrashpadDatabase::SetAllowInsecureAddresses(false); }

    QString Completed() const { return SupportFolder() + "/completed"; }

    // Writes a finished report as it would lie on disk: a folder named by the id, holding
    // report.json and one log. The log text contains the id, so an upload body shows which report
    // it came from. Time is in seconds since the epoch.
    void AddReport(const QString& id, qint64 time, bool uploaded)
    {
        Database::Report report;
        report.id = id;
        report.time = QDateTime::fromSecsSinceEpoch(time, Qt::UTC);
        report.uploaded = uploaded;
        report.annotations.insert(QStringLiteral("product"), QStringLiteral("Ostrana"));
        report.annotations.insert(QStringLiteral("format"), QStringLiteral("minidump"));
        report.attachments = QStringList{QStringLiteral("OstranaLog.Txt")};
        ASSERT_TRUE(WriteFile(Completed() + "/" + id + "/report.json", Database::SerializeReport(report)));
        ASSERT_TRUE(WriteFile(Completed() + "/" + id + "/OstranaLog.Txt", "log of " + id.toUtf8()));
    }
    // Places the one pending report between two uploaded ones by time, so a rule that stops at the
    // first pending report treats aaaa and cccc differently.
    void AddABC()
    {
        AddReport(QStringLiteral("aaaa"), 100, true);
        AddReport(QStringLiteral("bbbb"), 200, false);
        AddReport(QStringLiteral("cccc"), 300, true);
    }

    bool Initialize(const QUrl& upload)
    {
        return CrashpadDatabase::InitializeCrashpad("Ostrana", "/../Resources/crashpad_handler",
                                                    upload.toString().toStdString(), mLog.toStdString(), false);
    }

    // The lookup's result is not checked, so an id that is not found gives whatever the default
    // report holds. The wait loops call this again and again to see the stored state change.
    Database::Report Report(const QString& id)
    {
        Database::Report report;
        Database::Initialize(SupportFolder())->LookUpReport(id, report);
        return report;
    }

    // The page's requests come on a pooled thread.
    static void SendFromAnotherThread()
    {
        // The join waits only for the send call to return. The upload itself may still be running,
        // which is why callers poll afterwards.
        std::thread sender([] { CrashpadDatabase::SendPendingCrashreport(); });
        sender.join();
    }

    LocalHttpServer mServer;
    QString mLog;
};

TEST_F(CrashpadDatabaseTest, TheQueryDeletesUploadedReportsUpToTheFirstPending)
{
    AddABC();
    ASSERT_TRUE(Initialize(mServer.Url(QStringLiteral("/crash"))));
    EXPECT_TRUE(CrashpadDatabase::HasPendnigCrashReport());
    // Going by time, aaaa (100) is uploaded and is deleted, bbbb (200) is pending and ends the
    // sweep, and cccc (300) stays although it is uploaded.
    EXPECT_EQ(Ids(SupportFolder()), (QStringList{"bbbb", "cccc"}));
    CrashpadDatabase::DeletePendingCrashreport();
    EXPECT_FALSE(CrashpadDatabase::HasPendnigCrashReport());
    // With bbbb deleted, no pending report shields cccc any more, so the folder ends up empty.
    EXPECT_TRUE(Ids(SupportFolder()).isEmpty());
}

TEST_F(CrashpadDatabaseTest, ASendPostsOnlyThePendingReport)
{
    AddABC();
    mServer.SetReply(QStringLiteral("/crash"), HttpReply::Body("thanks"));
    ASSERT_TRUE(Initialize(mServer.Url(QStringLiteral("/crash"))));
    SendFromAnotherThread();
    // The report is marked uploaded only after the server has answered, so the request is complete
    // when it is examined below.
    ASSERT_TRUE(WaitUntil([this] { return Report(QStringLiteral("bbbb")).uploaded; }, 10000));
    ASSERT_EQ(mServer.RequestCount(), 1);
    const RecordedRequest request = mServer.Requests().first();
    EXPECT_EQ(request.method, QByteArray("POST"));
    EXPECT_TRUE(request.headers.value("content-type").startsWith("multipart/form-data"));
    // In multipart form data a blank line separates a part's headers from its value, hence the two
    // line breaks before the text.
    EXPECT_TRUE(request.body.contains("name=\"product\"\r\n\r\nOstrana\r\n")) << request.body.constData();
    EXPECT_TRUE(request.body.contains("name=\"format\"\r\n\r\nminidump\r\n"));
    EXPECT_TRUE(request.body.contains("filename=\"OstranaLog.Txt\""));
    EXPECT_TRUE(request.body.contains("log of bbbb"));
    EXPECT_FALSE(request.body.contains("log of aaaa"));

    // Sent once: a second send posts nothing.
    SendFromAnotherThread();
    // Lets work queued on this thread run before the request count is checked again.
    QCoreApplication::processEvents();
    EXPECT_FALSE(CrashpadDatabase::HasPendnigCrashReport());
    EXPECT_EQ(mServer.RequestCount(), 1);
}

TEST_F(CrashpadDatabaseTest, ARefusedUploadStaysPending)
{
    AddReport(QStringLiteral("bbbb"), 200, false);
    mServer.SetReply(QStringLiteral("/crash"), HttpReply::Body("no", 500, "Server Error"));
    ASSERT_TRUE(Initialize(mServer.Url(QStringLiteral("/crash"))));
    SendFromAnotherThread();
    ASSERT_TRUE(WaitUntil([this] { return mServer.RequestCount() == 1; }, 10000));
    // The server counts the request before the client has handled the 500 reply. Waiting for the
    // request mark to clear makes the check of uploaded a check of the final state.
    ASSERT_TRUE(WaitUntil([this] { return !Report(QStringLiteral("bbbb")).uploadRequested; }, 10000));
    EXPECT_FALSE(Report(QStringLiteral("bbbb")).uploaded);
    EXPECT_TRUE(CrashpadDatabase::HasPendnigCrashReport());
}

TEST_F(CrashpadDatabaseTest, APlainUploadAddressIsRefused)
{
    AddReport(QStringLiteral("bbbb"), 200, false);
    // Undoes what SetUp allowed, so the server's plain HTTP address must now be turned down.
    CrashpadDatabase::SetAllowInsecureAddresses(false);
    ASSERT_TRUE(Initialize(mServer.Url(QStringLiteral("/crash"))));
    // Created before the send so that it catches the refusal. That log line is what the test waits
    // for, as no request will arrive.
    LogCapture log;
    SendFromAnotherThread();
    ASSERT_TRUE(WaitUntil([&] { return !log.Lines().filter(QStringLiteral("Crash report upload refused")).isEmpty(); },
                          10000));
    EXPECT_EQ(mServer.RequestCount(), 0);
    EXPECT_FALSE(Report(QStringLiteral("bbbb")).uploaded);
}

TEST_F(CrashpadDatabaseTest, WithUploadsOnStartRequestsEveryPendingReport)
{
    AddReport(QStringLiteral("bbbb"), 200, false);
    mServer.SetReply(QStringLiteral("/crash"), HttpReply::Body("thanks"));
    // Set before Initialize, which acts on it at the start: the report is sent without any send
    // call, and the setting is off again afterwards.
    ASSERT_TRUE(Database::Initialize(SupportFolder())->GetSettings()->SetUploadsEnabled(true));
    ASSERT_TRUE(Initialize(mServer.Url(QStringLiteral("/crash"))));
    ASSERT_TRUE(WaitUntil([this] { return Report(QStringLiteral("bbbb")).uploaded; }, 10000));
    EXPECT_FALSE(Database::Initialize(SupportFolder())->GetSettings()->GetUploadsEnabled());
}

TEST_F(CrashpadDatabaseTest, ASecondStartSendsAPendingReportOnce)
{
    AddReport(QStringLiteral("bbbb"), 200, false);
    mServer.SetReply(QStringLiteral("/crash"), HttpReply::Body("thanks"));
    // The first start requests the report; both queue a pass before either has run.
    ASSERT_TRUE(Database::Initialize(SupportFolder())->GetSettings()->SetUploadsEnabled(true));
    ASSERT_TRUE(Initialize(mServer.Url(QStringLiteral("/crash"))));
    ASSERT_TRUE(Initialize(mServer.Url(QStringLiteral("/crash"))));
    ASSERT_TRUE(WaitUntil([this] { return Report(QStringLiteral("bbbb")).uploaded; }, 10000));
    // Time for a second post to arrive.
    WaitUntil([] { return false; }, 500);
    // Two queued passes over one requested report must still make a single post.
    EXPECT_EQ(mServer.RequestCount(), 1);
}

TEST(CrashpadPathsTest, ExecutableFolderAndSupportPath)
{
    const QString folder = CrashpadDatabase::getExecutableDir();
    EXPECT_EQ(folder, QCoreApplication::applicationDirPath());
    EXPECT_TRUE(QFileInfo::exists(folder + "/" + QFileInfo(QCoreApplication::applicationFilePath()).fileName()));
    // Reads the same variable the test process runs with, so the expected path follows the
    // environment instead of a fixed home folder.
    EXPECT_EQ(CrashpadDatabase::getApplicationSupportPath(),
              QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + QStringLiteral("/Torvu"));
}

} // namespace
