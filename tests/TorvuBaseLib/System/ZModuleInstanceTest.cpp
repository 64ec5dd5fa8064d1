/*
 * Checks the module's path settings, version text, experiment ids, clock and parity helpers and
 * the hex dump. The path setters change static state that outlives a test, so each path test sets
 * what it reads. Where the log itself is the result, a CaptureLog swaps in a message handler that
 * appends to gMessages, and the test then compares whole lines.
 */
#include "Identifiers/ZExperimentUIDManager.h"
#include "System/ZModuleInstance.h"
#include "System/ZPowerManager.h"
#include "System/ZSystemUtility.h"
#include "System/ZVersion.h"

#include "TestEnvironment.h"

#include <QDateTime>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// Shared by every capture in these tests. The handler is a plain function pointer and can carry no
// object, so the lines have to land in a global.
QStringList gMessages;

void Capture(QtMsgType, const QMessageLogContext&, const QString& text)
{
    gMessages << text;
}

// Starts with an empty list and puts the earlier handler back on scope exit, also when an ASSERT
// leaves the test early.
struct CaptureLog
{
    CaptureLog()
    {
        gMessages.clear();
        previous = qInstallMessageHandler(Capture);
    }
    ~CaptureLog() { qInstallMessageHandler(previous); }
    QtMessageHandler previous;
};

} // namespace

TEST(ZModuleInstanceTest, StagingPaths)
{
    EXPECT_TRUE(ZModuleInstance::GetModuleRequiresHardReset());
    EXPECT_FALSE(ZModuleInstance::GetAnotherInstanceIsRunning());

    ZModuleInstance::SetExperimentStagingPath(QDir(QStringLiteral("/tmp/stage")));
    EXPECT_EQ(ZModuleInstance::GetExperimentStagingPath(ZModuleInstance::StagingVideos).path(),
              QStringLiteral("/tmp/stage/videos"));
    // QDir drops the trailing separator of the root form.
    EXPECT_EQ(ZModuleInstance::GetExperimentStagingPath(ZModuleInstance::StagingRoot).path(),
              QStringLiteral("/tmp/stage"));
    EXPECT_EQ(ZModuleInstance::GetRelativeStagingFilePath(ZModuleInstance::StagingImages, "a.png"), "images/a.png");
    // 7 is outside the named folders here: the folder part comes out empty but the separator
    // stays, giving "/a.png".
    EXPECT_EQ(ZModuleInstance::GetRelativeStagingFilePath(ZModuleInstance::StagingDirectory(7), "a.png"), "/a.png");
    // Joined onto the staging path set at the top of this test.
    EXPECT_EQ(ZModuleInstance::GetAbsoluteStagingFilePath("data/x.bin"), "/tmp/stage/data/x.bin");
}

TEST(ZModuleInstanceTest, CreatesStagingSubDirectories)
{
    const QString root = OstranaTest::TempRoot() + QStringLiteral("/staging");
    QDir().mkpath(root);
    ZModuleInstance::SetExperimentStagingPath(QDir(root));
    ZModuleInstance::CreateStagingSubDirectories();
    ZModuleInstance::CreateStagingSubDirectories(); // existing folders are passed over
    for (const char* sub : {"data", "images", "videos", "sprites"})
        EXPECT_TRUE(QDir(root + '/' + sub).exists()) << sub;
}

TEST(ZModuleInstanceTest, SettersLogTheirPaths)
{
    CaptureLog log;
    ZModuleInstance::SetCommonResourcePath(QStringLiteral("res/common"));
    ZModuleInstance::SetResourcePath(QDir(QStringLiteral("/opt/res")));
    EXPECT_EQ(ZModuleInstance::GetCommonResourcePath(), "res/common");
    EXPECT_EQ(ZModuleInstance::GetResourcePath().path(), "/opt/res");
    ASSERT_EQ(gMessages.size(), 2);
    EXPECT_EQ(gMessages[0], "Common Resource Path res/common");
    EXPECT_EQ(gMessages[1], "Resource Path /opt/res");
    ZModuleInstance::SetModuleName(QStringLiteral("Ostrana"));
    EXPECT_EQ(ZModuleInstance::GetModuleName(), "Ostrana");
}

TEST(ZVersionTest, TextForms)
{
    EXPECT_EQ(ZVersion().ToString(), "0.0.0.0");
    // Parts are printed as plain signed numbers, with no clamping or padding.
    EXPECT_EQ(ZVersion(10, -1, 2, 300).ToString(), "10.-1.2.300");
    EXPECT_EQ(ZVersion::fromResource(), QStringLiteral(OSTRANA_VERSION));
}

TEST(ZExperimentUIDManagerTest, IssuesRandomVersion4Ids)
{
    ZExperimentUIDManager* m = ZExperimentUIDManager::Instance();
    EXPECT_EQ(m, ZExperimentUIDManager::Instance());
    EXPECT_EQ(ZExperimentUIDManager::sInstance, m);
    const ExperimentUID a = m->GetNextExperimentUniqueID();
    const ExperimentUID b = m->GetNextExperimentUniqueID();
    EXPECT_NE(a, b);
    EXPECT_EQ(a.version(), QUuid::Random);
    EXPECT_TRUE(ZExperimentUIDManager::NULL_EUID.isNull());
}

TEST(ZSystemUtilityTest, ClockAndParity)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Shows that the tick count is wall-clock time since the epoch, not time since start-up; a
    // second of slack covers the gap between the two readings.
    EXPECT_LE(std::llabs(ZSystemUtility::GetTickCountMilliseconds() - now), 1000);
    const qint64 before = ZSystemUtility::GetTickCountMilliseconds();
    ZSystemUtility::SleepMilliseconds(5);
    // One millisecond less than the sleep, as both readings are cut to whole milliseconds.
    EXPECT_GE(ZSystemUtility::GetTickCountMilliseconds() - before, 4);

    // A negative odd number is expected to be neither odd nor even. In C++ -3 % 2 is -1, which
    // equals neither 1 nor 0.
    EXPECT_FALSE(ZSystemUtility::IsOdd(-3));
    EXPECT_FALSE(ZSystemUtility::IsEven(-3));
    EXPECT_TRUE(ZSystemUtility::IsOdd(3));
    EXPECT_TRUE(ZSystemUtility::IsEven(-4));
    ZPowerManager::SetPowerMode(PowerMode::Recording);
}

TEST(HexDumpTest, LinesOfSixteenCells)
{
    CaptureLog log;
    qHexDump("Hello", 5);
    ASSERT_EQ(gMessages.size(), 1);
    // A cell takes three characters, so the 11 missing ones leave 33 spaces; the text column is
    // padded to 16 with 11 more.
    EXPECT_EQ(gMessages[0], "0000: 48 65 6c 6c 6f " + QString(33, ' ') + "Hello" + QString(11, ' '));

    gMessages.clear();
    unsigned char bytes[17];
    // Bytes run from 0x7A to 0x8A. Only the first five, up to 0x7E, are printable; the other 11 of
    // the first row show as dots.
    for (int i = 0; i < 17; ++i)
        bytes[i] = static_cast<unsigned char>(i + 0x7A);
    qHexDump(bytes, 17);
    ASSERT_EQ(gMessages.size(), 2);
    EXPECT_TRUE(gMessages[0].startsWith("0000: 7a 7b 7c 7d 7e 7f 80"));
    EXPECT_TRUE(gMessages[0].endsWith("z{|}~..........."));
    // The 17th byte opens a second row at offset 0x10, with 15 empty cells of three spaces.
    EXPECT_EQ(gMessages[1], "0010: 8a " + QString(45, ' ') + "." + QString(15, ' '));

    gMessages.clear();
    // Neither a null pointer nor a zero length logs even an empty row.
    qHexDump(nullptr, 4);
    qHexDump(bytes, 0);
    EXPECT_TRUE(gMessages.isEmpty());
}
