// The camera manager's snapshots of the adapter's newest frame on the fake driver.
#include "Camera/CameraAdapterFixture.h"
#include "Camera/FakeCameraDriver.h"
#include "camera/CameraManager.h"

#include "SmallFileSystem.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

using OstranaTest::CameraAdapterTest;
using OstranaTest::FakeCameraDriver;

TEST_F(CameraAdapterTest, ASavedSnapshotReadsBackAsTheFrame)
{
    // The frame is delivered before the save because the snapshot takes the newest frame the
    // adapter has.
    mDriver.Deliver(FakeCameraDriver::Solid(640, 480, qRgb(255, 0, 0)));
    QTemporaryDir folder;
    const QString path = folder.path() + QStringLiteral("/Capture Image.png");
    ASSERT_TRUE(CameraManager::getInstance()->saveNewSnapshotImage(path.toStdString()));
    const QImage saved(path);
    // Asserted rather than expected: a null image has no pixels, and the reads below would be out
    // of range.
    ASSERT_EQ(saved.size(), QSize(640, 480));
    EXPECT_EQ(saved.pixel(0, 0), qRgb(255, 0, 0));
    // The last pixel is at width minus one and height minus one, so 640x480 ends at (639, 479).
    // Checking both corners shows the image was not cut short.
    EXPECT_EQ(saved.pixel(639, 479), qRgb(255, 0, 0));
    // The parent folders do not exist, so the save must report failure even though a frame is
    // available.
    EXPECT_FALSE(CameraManager::getInstance()->saveNewSnapshotImage(
            (folder.path() + QStringLiteral("/missing/folder/x.png")).toStdString()));
}

TEST_F(CameraAdapterTest, ASnapshotThatDoesNotFitOnTheDiskIsNoSnapshot)
{
    mDriver.Deliver(FakeCameraDriver::Solid(64, 48, qRgb(0, 255, 0)));
    QTemporaryDir folder;
    SmallFileSystem disk(folder.path() + QStringLiteral("/images"));
    if (!disk.IsMounted())
        GTEST_SKIP() << disk.Reason().toStdString();
    ASSERT_TRUE(disk.Fill());
    const QString path = disk.Path() + QStringLiteral("/Capture Image.png");
    EXPECT_FALSE(CameraManager::getInstance()->saveNewSnapshotImage(path.toStdString()));
    EXPECT_FALSE(QFileInfo::exists(path)) << "no cut-short image";
    disk.Free();
    // Same path and same frame as the failed save: only the freed space differs, so the failure
    // neither blocks the path nor uses up the frame.
    EXPECT_TRUE(CameraManager::getInstance()->saveNewSnapshotImage(path.toStdString()));
    EXPECT_FALSE(QImage(path).isNull());
}
