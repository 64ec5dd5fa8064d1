/*
 * Checks the log file by running a separate probe program and then reading the file and the
 * probe's standard error. The arguments are commands carried out in order: log: writes a message,
 * print: writes text without a line end, state reports open or closed, and close shuts the log.
 * Each test has a temporary data folder, so runs within one test share a log and different tests
 * do not.
 */
#include "LogProbePath.h"
#include "OstraTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/types.h>

namespace {

using OstraTest::ReadFile;
using OstraTest::WriteFile;

// Runs the log probe with a data folder of its own.
class LogFileTest : public ::testing::Test
{
protected:
    QString LogPath() const { return mData.path() + QStringLiteral("/Torvu/Ostrana/OstranaLog.Txt"); }

    // The probe's standard error; the run must succeed.
    QByteArray Run(const QStringList& arguments)
    {
        QProcess probe;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Moves the user's data folder to mData for the probe alone; LogPath() relies on this.
        environment.insert(QStringLiteral("XDG_DATA_HOME"), mData.path());
        probe.setProcessEnvironment(environment);
        probe.start(QStringLiteral(OSTRA_LOG_PROBE), arguments);
        EXPECT_TRUE(probe.waitForFinished(30000));
        EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(probe.exitCode(), 0);
        return probe.readAllStandardError();
    }

    QTemporaryDir mData;
};

TEST_F(LogFileTest, EachStartRewritesTheLog)
{
    Run({QStringLiteral("log:first run"), QStringLiteral("log:more")});
    EXPECT_EQ(ReadFile(LogPath()), QByteArray("first run\nmore\n"));
    Run({QStringLiteral("log:second run")});
    EXPECT_EQ(ReadFile(LogPath()), QByteArray("second run\n"));
}

TEST_F(LogFileTest, MessagesAreLatin1LinesInTheLogAndOnStandardError)
{
    const QByteArray errors = Run({QStringLiteral("log:a\u20acb"), QStringLiteral("log:\u00e9t\u00e9"),
                                   QStringLiteral("log:smile \U0001F600!"), QStringLiteral("log:")});
    // Characters outside Latin-1 become one question mark each, even the emoji, which takes two
    // UTF-16 units. An empty message still gives a line end.
    const QByteArray expected("a?b\n\xe9t\xe9\nsmile ?!\n\n");
    EXPECT_EQ(ReadFile(LogPath()), expected);
    EXPECT_TRUE(errors.startsWith(expected)) << errors.toStdString();
}

TEST_F(LogFileTest, PrintedTextRunsOnIntoTheNextMessage)
{
    Run({QStringLiteral("print:printed "), QStringLiteral("log:then logged")});
    EXPECT_EQ(ReadFile(LogPath()), QByteArray("printed then logged\n"));
}

TEST_F(LogFileTest, NothingReachesTheLogAfterItIsClosed)
{
    // After the close, messages go on to standard error but no longer to the file.
    const QByteArray errors = Run({QStringLiteral("state"), QStringLiteral("log:kept"), QStringLiteral("close"),
                                   QStringLiteral("state"), QStringLiteral("log:after"),
                                   QStringLiteral("print:printed after")});
    EXPECT_EQ(ReadFile(LogPath()), QByteArray("kept\n"));
    EXPECT_TRUE(errors.contains("open\n"));
    EXPECT_TRUE(errors.contains("closed\n"));
    EXPECT_TRUE(errors.contains("after")) << errors.toStdString();
}

TEST_F(LogFileTest, TheLogGetsTheUsersPermissions)
{
    // The child process inherits this mask, and 0666 without the bits of 022 gives the 0644
    // expected below. The old mask is put back before the first assertion, so a failure cannot
    // leave it changed.
    const mode_t previous = ::umask(022);
    Run({QStringLiteral("log:x")});
    ::umask(previous);
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(LogPath()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST_F(LogFileTest, ALinkAtTheLogPathIsNotFollowed)
{
    QTemporaryDir elsewhere;
    const QString target = elsewhere.path() + QStringLiteral("/precious");
    ASSERT_TRUE(WriteFile(target, "keep me"));
    // No probe has run yet, so the folder for the link has to be made here.
    QDir().mkpath(QFileInfo(LogPath()).absolutePath());
    ASSERT_TRUE(QFile::link(target, LogPath()));

    // Opening through the link would have emptied or overwritten the target. The log stays closed
    // instead, and messages still reach standard error.
    const QByteArray errors = Run({QStringLiteral("state"), QStringLiteral("log:still on standard error")});
    EXPECT_EQ(ReadFile(target), QByteArray("keep me"));
    EXPECT_TRUE(QFileInfo(LogPath()).isSymLink());
    EXPECT_TRUE(errors.contains("closed\n")) << errors.toStdString();
    EXPECT_TRUE(errors.contains("still on standard error\n")) << errors.toStdString();
}

} // namespace
