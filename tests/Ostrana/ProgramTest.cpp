// The Ostrana program itself, started with folders of its own on the test
// page, which closes the window once it has loaded when it has arguments.
#include "WindowTestPaths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

TEST(ProgramTest, StartsOpensThePageAndShutsDownInOrder)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString config = home.path() + QStringLiteral("/config");
    const QString data = home.path() + QStringLiteral("/data");
    QDir().mkpath(config + QStringLiteral("/Torvu"));
    QFile settings(config + QStringLiteral("/Torvu/Ostrana.ini"));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[Paths]\nResourcesFolder=" OSTRANA_WINDOW_TEST_DIR "\n");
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
    program.start(QStringLiteral(OSTRANA_PROGRAM),
                  {QStringLiteral("a"), QStringLiteral("REQUEST-UPDATE-URL=x/"), QStringLiteral("b")});
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_TRUE(program.waitForFinished(120000)) << "the program did not close";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAll().right(3000).toStdString();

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
    ASSERT_GE(shutdown, 0);
    EXPECT_GT(shutdown, log.indexOf(QStringLiteral("page arguments")));
    EXPECT_TRUE(log.mid(shutdown).contains(QString(48, QLatin1Char('-'))));
}
