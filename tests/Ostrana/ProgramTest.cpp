// The Ostrana program itself, started with folders of its own on the test
// page, which closes the window once it has loaded when it has arguments
// (but "hold-close", with which a request keeps running).
#include "WindowTestPaths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <sys/types.h>

TEST(ProgramTest, StartsOpensThePageAndShutsDownInOrder)
{
    // HOME and the three XDG folders point into this temporary folder, so the program reads the
    // settings written below and writes its log where the test looks for it. A run neither sees
    // nor changes the settings of the user who runs the tests.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString config = home.path() + QStringLiteral("/config");
    const QString data = home.path() + QStringLiteral("/data");
    QDir().mkpath(config + QStringLiteral("/Torvu"));
    QFile settings(config + QStringLiteral("/Torvu/Ostrana.ini"));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[Paths]\nResourcesFolder=" OSTRANA_WINDOW_TEST_DIR "\n");
    // QFile buffers what is written. Without the close the program could start on an empty ini
    // file and miss the test page.
    settings.close();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), data);
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("OSTRANA_TEST_PASSWORD"), QStringLiteral("hunter2"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    // With the program's own name these three arguments make the "4  argument s :" expected in the
    // log. The page is expected to report "a b" only: the one in the middle must not reach it.
    program.start(QStringLiteral(OSTRANA_PROGRAM),
                  {QStringLiteral("a"), QStringLiteral("REQUEST-UPDATE-URL=x/"), QStringLiteral("b")});
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_TRUE(program.waitForFinished(120000)) << "the program did not close";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAll().right(3000).toStdString();

    // Read only after the process has ended, so the log holds the shutdown lines too.
    QFile logFile(data + QStringLiteral("/Torvu/Ostrana/OstranaLog.Txt"));
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly)) << program.readAll().left(3000).toStdString();
    const QString log = QString::fromLatin1(logFile.readAll());
    EXPECT_TRUE(log.contains(QStringLiteral("Ostrana version: "))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("4  argument s :")));
    EXPECT_TRUE(log.contains(QStringLiteral("\t \"OSTRANA_TEST_PASSWORD\"  =  \"***\"")));
    EXPECT_FALSE(log.contains(QStringLiteral("hunter2")));
    EXPECT_TRUE(log.contains(QStringLiteral("Starting with GUI")));
    // The first request ("ServerHandler", "app_start") is dispatched and answered.
    EXPECT_FALSE(log.contains(QStringLiteral("\"Thread Dispatcher Error\"")));
    EXPECT_TRUE(log.contains(QStringLiteral("JS:  \"page arguments: a b\"")));
    EXPECT_TRUE(log.contains(QStringLiteral("DataEngineController:: datasheets.xml not found")));
    const int shutdown = log.indexOf(QStringLiteral("Ostrana shutting down "));
    // indexOf gives -1 for a missing text. The assertion keeps that -1 out of the mid() below,
    // which would then search the whole log for the row of 48 dashes instead of the part after the
    // shutdown line.
    ASSERT_GE(shutdown, 0);
    EXPECT_GT(shutdown, log.indexOf(QStringLiteral("page arguments")));
    EXPECT_TRUE(log.mid(shutdown).contains(QString(48, QLatin1Char('-'))));
}

namespace {

// The program on the test page with folders of its own; killed if it still
// runs at the end.
class StartedProgram
{
public:
    // Starts the process and returns without waiting for it, so a test has to assert
    // waitForStarted itself before it uses the log or a signal.
    explicit StartedProgram(const QStringList& arguments)
    {
        const QString config = mHome.path() + QStringLiteral("/config");
        mData = mHome.path() + QStringLiteral("/data");
        QDir().mkpath(config + QStringLiteral("/Torvu"));
        QFile settings(config + QStringLiteral("/Torvu/Ostrana.ini"));
        if (settings.open(QIODevice::WriteOnly))
            settings.write("[Paths]\nResourcesFolder=" OSTRANA_WINDOW_TEST_DIR "\n");
        settings.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), mHome.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), mData);
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), mHome.path() + QStringLiteral("/cache"));
        mProgram.setProcessEnvironment(environment);
        mProgram.setProcessChannelMode(QProcess::MergedChannels);
        mProgram.start(QStringLiteral(OSTRANA_PROGRAM), arguments);
    }
    // A failed ASSERT leaves the test early, with the program possibly still running. The wait
    // after the kill lets the process end before mHome, destroyed after this body, removes the
    // folders it writes to.
    ~StartedProgram()
    {
        if (mProgram.state() != QProcess::NotRunning) {
            mProgram.kill();
            mProgram.waitForFinished(10000);
        }
    }

    // Opens and reads the whole file again on every call, so a caller sees what the program has
    // written since. Before the log exists the result is an empty string, which the polling below
    // treats as "not yet".
    QString Log() const
    {
        QFile file(mData + QStringLiteral("/Torvu/Ostrana/OstranaLog.Txt"));
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
    }
    bool WaitForLog(const QString& text, int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (!Log().contains(text)) {
            // Looks once more before giving up: the text may have been written between the check
            // in the loop's condition and the timeout or the program's end.
            if (clock.elapsed() > timeoutMs || mProgram.state() == QProcess::NotRunning)
                return Log().contains(text);
            QThread::msleep(20);
        }
        return true;
    }
    // Call it only while the program runs. Otherwise processId() is 0, and kill() with pid 0
    // addresses the caller's own process group.
    bool Signal(int signal) { return ::kill(static_cast<pid_t>(mProgram.processId()), signal) == 0; }

    QProcess& Process() { return mProgram; }

private:
    // Members are destroyed in reverse order, so the process object goes first and the folder it
    // worked in last.
    QTemporaryDir mHome;
    QString mData;
    QProcess mProgram;
};

} // namespace

// A logout or a terminal's Ctrl-C: the window closes in order, the engine
// stops and the banner is written.
TEST(ProgramTest, ASignalClosesItAsClosingTheWindowDoes)
{
    for (const int signal : {SIGTERM, SIGINT}) {
        // A new program with new folders for either signal, so the second pass cannot find the
        // first one's log lines. It gets no arguments, since with them the page would close the
        // window by itself and the signal would prove nothing.
        StartedProgram program({});
        ASSERT_TRUE(program.Process().waitForStarted(10000));
        ASSERT_TRUE(program.WaitForLog(QStringLiteral("Index.html page load finished"), 120000)) << signal;
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(program.Signal(signal));
        ASSERT_TRUE(program.Process().waitForFinished(20000)) << "signal " << signal << " did not close it";
        const qint64 closing = clock.elapsed();
        std::printf("signal %d: closed after %lld ms\n", signal, static_cast<long long>(closing));
        // The wait above allows 20 seconds, but a close passes only below 10. One of 12 seconds
        // still prints its time and fails here; one of 25 fails at the wait.
        EXPECT_LT(closing, 10000) << signal;
        EXPECT_EQ(program.Process().exitStatus(), QProcess::NormalExit) << signal;
        EXPECT_EQ(program.Process().exitCode(), 0) << program.Process().readAll().right(3000).toStdString();

        const QString log = program.Log();
        // The line break belongs to the search text: without it a search for signal 1 would also
        // match a line about signal 15.
        const int closingLine = log.indexOf(QStringLiteral("Closing on signal %1\n").arg(signal));
        ASSERT_GE(closingLine, 0) << log.right(3000).toStdString();
        const int shutdown = log.indexOf(QStringLiteral("Ostrana shutting down "));
        EXPECT_GT(shutdown, closingLine) << log.right(3000).toStdString();
        EXPECT_TRUE(log.mid(shutdown).contains(QString(48, QLatin1Char('-'))));
    }
}

// The close waits for a running request; a second signal does not.
TEST(ProgramTest, ASecondSignalEndsItAtOnce)
{
    StartedProgram program({QStringLiteral("hold-close")});
    ASSERT_TRUE(program.Process().waitForStarted(10000));
    ASSERT_TRUE(program.WaitForLog(QStringLiteral("JS:  \"holding the close\""), 120000))
            << program.Log().right(3000).toStdString();
    ASSERT_TRUE(program.Signal(SIGTERM));
    // The first signal must be seen in the log before the second is sent, or the test would not
    // show that a close was already under way.
    ASSERT_TRUE(program.WaitForLog(QStringLiteral("Closing on signal 15\n"), 10000));
    EXPECT_FALSE(program.Process().waitForFinished(1000)) << "the running request was not waited for";

    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(program.Signal(SIGINT));
    ASSERT_TRUE(program.Process().waitForFinished(3000));
    EXPECT_LT(clock.elapsed(), 3000);
    // Ended by the signal's default action, as a shell reports 128 + 2.
    EXPECT_EQ(program.Process().exitStatus(), QProcess::CrashExit);
    // For a process ended by a signal QProcess gives the signal's number as the exit code, so 2
    // here and not the shell's 130. The default action ends the process on the spot, which is why
    // the log must hold no shutdown line.
    EXPECT_EQ(program.Process().exitCode(), SIGINT);
    EXPECT_FALSE(program.Log().contains(QStringLiteral("Ostrana shutting down ")));
}
