// The crash-handler process against forked copies of this test program that
// crash. The copies inherit this process's signal handlers, which a client's
// start installs over the sanitizer's own (the sanitizer lets a program's
// SIGSEGV handler take the place of its own), so the copies crash through the
// hand-over as the application would; this program itself never crashes.
#include "CrashHandlerPath.h"
#include "CrashReportListing.h"
#include "CrashReports/CrashReportClient.h"
#include "CrashReports/CrashReportWriter.h"
#include "OstraTestSupport.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using CrashReportTest::Reports;
using OstraTest::ReadFile;
using OstraTest::WriteFile;
using OstranaTest::WaitUntil;

// Heap blocks of this process; a crashing copy overwrites one and its neighbours.
char* sBlocks[8];

// Over the allocator's headers too: the sanitizer must not stop it.
__attribute__((no_sanitize("address"))) void SmashHeap()
{
    volatile char* around = sBlocks[4] - 32;
    for (int i = 0; i < 256 + 64; ++i)
        around[i] = char(0xA5);
}

__attribute__((no_sanitize("undefined"))) void WriteThroughNull()
{
    static int* volatile target = nullptr;
    *target = 1;
}

void SmashHeapAndWriteThroughNull()
{
    SmashHeap();
    WriteThroughNull();
}

// No descriptor is left for the crash: it cannot wait for the handler.
void AbortWithoutDescriptors()
{
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_NOFILE, &none);
    std::abort();
}

void Abort()
{
    std::abort();
}

bool Alive(pid_t process)
{
    return ::kill(process, 0) == 0 || errno != ESRCH;
}

class CrashHandlerProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mLog = mFolder.path() + "/OstranaLog.Txt";
        ASSERT_TRUE(WriteFile(mLog, "the log before the crash\n"));
    }

    QString Database() const { return mFolder.path() + "/Ostrana"; }

    bool Start(const QString& handler, QMap<QString, QString> annotations = {{"format", "minidump"},
                                                                             {"product", "Ostrana"}})
    {
        return mClient->StartHandler(handler, Database(), Database(), QUrl(QStringLiteral("https://crash.invalid/")),
                                     annotations, {"--no-rate-limit", "--no-upload-gzip"}, true, true, {mLog});
    }

    // Crashes a forked copy of this process; its wait status, once the
    // report (when one is wanted) is there.
    int CrashCopy(void (*crash)(), bool awaitReport = false)
    {
        for (char*& block : sBlocks)
            block = static_cast<char*>(std::malloc(256));
        std::fflush(nullptr);
        const pid_t copy = ::fork();
        if (copy == 0) {
            crash();
            ::_exit(0);
        }
        mCopy = copy;
        // A copy that does not wait for the handler must stay to be read.
        if (awaitReport)
            EXPECT_TRUE(WaitUntil([this] { return !Reports(Database()).empty(); }, 10000));
        int status = 0;
        while (::waitpid(copy, &status, 0) < 0 && errno == EINTR) {
        }
        for (char* block : sBlocks)
            std::free(block);
        return status;
    }

    void ExpectReport(int signal)
    {
        const auto reports = Reports(Database());
        ASSERT_EQ(reports.size(), 1u);
        const CrashReportDatabase::Report& report = reports.front();
        EXPECT_EQ(report.signal, signal);
        EXPECT_FALSE(report.uploaded);
        EXPECT_EQ(report.annotations.value("product"), QStringLiteral("Ostrana"));
        EXPECT_EQ(report.annotations.value("format"), QStringLiteral("minidump"));
        ASSERT_EQ(report.attachments, (QStringList{"OstranaLog.Txt", CrashReportWriter::kDumpFileName}));
        EXPECT_EQ(ReadFile(report.folder + "/OstranaLog.Txt"), QByteArray("the log before the crash\n"));
        mDump = ReadFile(report.folder + "/" + CrashReportWriter::kDumpFileName);
        EXPECT_TRUE(mDump.startsWith("Ostrana crash dump 1\nprocess: " + QByteArray::number(mCopy) + "\n"))
            << mDump.left(200).constData();
        EXPECT_TRUE(mDump.contains("\nsignal: " + QByteArray::number(signal) + "\n"));
    }

    QTemporaryDir mFolder;
    QString mLog;
    std::unique_ptr<CrashReportClient> mClient = std::make_unique<CrashReportClient>();
    pid_t mCopy = 0;
    QByteArray mDump;
};

TEST_F(CrashHandlerProcessTest, AWreckedProcessStillGetsItsReport)
{
    ASSERT_TRUE(Start(QStringLiteral(OSTRA_CRASH_HANDLER)));
    ASSERT_NE(mClient->HandlerProcessId(), 0);

    const int smashed = CrashCopy(&SmashHeapAndWriteThroughNull);
    ASSERT_TRUE(WIFSIGNALED(smashed) && WTERMSIG(smashed) == SIGSEGV) << smashed;
    ExpectReport(SIGSEGV);
    // Read from the copy while it waited: its one thread, its maps, its stack.
    EXPECT_TRUE(mDump.contains("\nthread: " + QByteArray::number(mCopy) + "\n"));
    EXPECT_TRUE(mDump.contains("\naddress: 0x0000000000000000\n"));
    EXPECT_TRUE(mDump.contains("\nthreads: " + QByteArray::number(mCopy) + "\n"));
    EXPECT_TRUE(mDump.contains("[stack]\n"));
    EXPECT_TRUE(mDump.contains("\nstack: 0x")) << mDump.right(300).constData();

    ASSERT_TRUE(CrashReportDatabase::Initialize(Database())->DeleteReport(Reports(Database()).front().id)
                == CrashReportDatabase::kNoError);
    const int starved = CrashCopy(&AbortWithoutDescriptors, true);
    ASSERT_TRUE(WIFSIGNALED(starved) && WTERMSIG(starved) == SIGABRT) << starved;
    ExpectReport(SIGABRT);
}

TEST_F(CrashHandlerProcessTest, AHandlerThatEndsIsStartedAgain)
{
    ASSERT_TRUE(Start(QStringLiteral(OSTRA_CRASH_HANDLER)));
    const pid_t first = mClient->HandlerProcessId();
    ASSERT_GT(first, 0);
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    ASSERT_TRUE(WaitUntil([&] { return mClient->HandlerProcessId() > 0 && mClient->HandlerProcessId() != first; }, 5000));
    // The ended one was reaped.
    EXPECT_FALSE(Alive(first));

    const int status = CrashCopy(&Abort);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
    ExpectReport(SIGABRT);
}

TEST_F(CrashHandlerProcessTest, TheStartDoesNotWaitForASlowHandler)
{
    // The handler takes two seconds to come up and writes down how it was started.
    const QString script = mFolder.path() + "/slow_handler";
    ASSERT_TRUE(WriteFile(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + mFolder.path().toUtf8()
                                      + "/arguments\"\nsleep 2\nexec \"" OSTRA_CRASH_HANDLER "\" \"$@\"\n"));
    ASSERT_TRUE(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(Start(script));
    EXPECT_LT(clock.elapsed(), 1500);
    ASSERT_TRUE(WaitUntil([this] { return QFile::exists(mFolder.path() + "/arguments"); }, 5000));
    ASSERT_TRUE(WaitUntil([this] { return ReadFile(mFolder.path() + "/arguments").endsWith("\n--client-fd=3\n"); }));
    const QByteArray database = Database().toUtf8();
    EXPECT_EQ(ReadFile(mFolder.path() + "/arguments"),
              "--database=" + database + "\n--metrics-dir=" + database
                  + "\n--annotation=format=minidump\n--annotation=product=Ostrana\n"
                    "--attachment="
                  + mLog.toUtf8() + "\n--no-rate-limit\n--no-upload-gzip\n--client-fd=3\n");

    // A crash before the handler is up waits for it.
    const int status = CrashCopy(&Abort);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
    ExpectReport(SIGABRT);
}

TEST_F(CrashHandlerProcessTest, TheHandlersCommandLineKeepsTheCredentialsOfAnnotatedAddressesOut)
{
    const QString script = mFolder.path() + "/recording_handler";
    ASSERT_TRUE(WriteFile(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + mFolder.path().toUtf8()
                                      + "/arguments\"\nexec \"" OSTRA_CRASH_HANDLER "\" \"$@\"\n"));
    ASSERT_TRUE(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    ASSERT_TRUE(Start(script, {{"proxy", "http://user:hunter2pass@proxy.invalid:8080/?token=tokenvalue42&x=1"}}));
    ASSERT_TRUE(WaitUntil([this] { return ReadFile(mFolder.path() + "/arguments").endsWith("\n--client-fd=3\n"); }));
    const QByteArray arguments = ReadFile(mFolder.path() + "/arguments");
    EXPECT_TRUE(arguments.contains("\n--annotation=proxy=http://***@proxy.invalid:8080/?token=***&x=1\n"))
            << arguments.constData();
    EXPECT_FALSE(arguments.contains("hunter2pass"));
    EXPECT_FALSE(arguments.contains("tokenvalue42"));
}

// Every local user can read a process's command line; the handler does not
// upload, so the address with its user information and token stays off it.
TEST_F(CrashHandlerProcessTest, TheUploadAddressStaysOffTheHandlersCommandLine)
{
    ASSERT_TRUE(mClient->StartHandler(
            QStringLiteral(OSTRA_CRASH_HANDLER), Database(), Database(),
            QUrl(QStringLiteral("https://reporter:hunter2pass@crash.invalid/submit?token=tokenvalue42")),
            {{"format", "minidump"}}, {"--no-rate-limit", "--no-upload-gzip"}, true, true, {mLog}));
    const pid_t handler = mClient->HandlerProcessId();
    ASSERT_GT(handler, 0);
    // The start returns once the handler program runs.
    QByteArray commandLine = ReadFile(QStringLiteral("/proc/%1/cmdline").arg(handler));
    commandLine.replace('\0', '\n');
    const QByteArray database = QFile::encodeName(Database());
    EXPECT_EQ(commandLine.toStdString(),
              (QFile::encodeName(QStringLiteral(OSTRA_CRASH_HANDLER)) + "\n--database=" + database + "\n--metrics-dir="
               + database + "\n--annotation=format=minidump\n--attachment=" + QFile::encodeName(mLog)
               + "\n--no-rate-limit\n--no-upload-gzip\n--client-fd=3\n")
                      .toStdString());
    for (const char* secret : {"hunter2pass", "tokenvalue42", "crash.invalid"})
        EXPECT_FALSE(commandLine.contains(secret)) << secret;

    // Reports are written as before.
    const int status = CrashCopy(&Abort);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
    ASSERT_EQ(Reports(Database()).size(), 1u);
}

TEST_F(CrashHandlerProcessTest, AHandlerThatCannotRunFailsTheStart)
{
    EXPECT_FALSE(Start(mFolder.path() + "/no_such_handler"));
    EXPECT_EQ(mClient->HandlerProcessId(), 0);
    ASSERT_TRUE(WriteFile(mFolder.path() + "/not_a_program", "text"));
    EXPECT_FALSE(Start(mFolder.path() + "/not_a_program"));
    EXPECT_EQ(mClient->HandlerProcessId(), 0);
}

TEST_F(CrashHandlerProcessTest, HandlersEndWithTheirStartAndTheirClient)
{
    ASSERT_TRUE(Start(QStringLiteral(OSTRA_CRASH_HANDLER)));
    const pid_t first = mClient->HandlerProcessId();
    // A second start lets the first handler go.
    ASSERT_TRUE(Start(QStringLiteral(OSTRA_CRASH_HANDLER)));
    const pid_t second = mClient->HandlerProcessId();
    EXPECT_NE(second, first);
    EXPECT_TRUE(WaitUntil([&] { return !Alive(first); }, 5000));
    EXPECT_TRUE(Alive(second));
    mClient.reset();
    EXPECT_FALSE(Alive(second));
}

} // namespace
