/*
 * Checks USB requests at three levels: the placeholder driver that refuses requests, a fake driver
 * that records vendor calls while product ID lookup and firmware loading run on it, and the
 * manager list that forwards to its managers. Firmware tests need the resource path pointed at a
 * prepared folder before loading, since the image is read from there. The list tests plug fake
 * devices into fake managers and read order and early exit from the handler's records and the call
 * counters.
 */
#include "Usb/CordelFirmwareImage.h"
#include "Usb/UsbDriver.h"
#include "Tethra/TethraUsbDriverMgr.h"
#include "Usb/UsbDriverMgrList.h"

#include "System/ZModuleInstance.h"
#include "TestEnvironment.h"
#include "Usb/FakeUsbDriver.h"
#include "Usb/FakeUsbDriverMgr.h"
#include "Usb/RecordingUsbHandler.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// Fills byte i with the low eight bits of i * 7 + 3: 3, 10, 17, and at i = 37 the sum 262 wraps to
// 6. The pattern repeats after 256 bytes, and 1000 is no multiple of that, so a chunk sent twice
// or out of order would not compare equal.
QByteArray SyntheticImage(int size)
{
    QByteArray image(size, '\0');
    for (int i = 0; i < size; ++i)
        image[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    return image;
}

// Points the common resource folder at a temporary one holding the image.
class FirmwareFolder
{
public:
    // A null image leaves the Firmware folder empty. Removing the folder first clears an image
    // written by an earlier test, which would otherwise be found here.
    explicit FirmwareFolder(const QByteArray* image)
    {
        mPrevious = ZModuleInstance::GetCommonResourcePath();
        const QString root = OstranaTest::TempRoot() + QStringLiteral("/resources-usb");
        QDir(root + QStringLiteral("/Firmware")).removeRecursively();
        QDir().mkpath(root + QStringLiteral("/Firmware"));
        ZModuleInstance::SetCommonResourcePath(root);
        if (image) {
            // The resource path has to be switched before this, because GetPath must name a file
            // in the temporary folder. The file is closed, and so flushed, when it goes out of
            // scope, before the test loads it.
            QFile file(CordelFirmwareImage::GetPath());
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*image);
        }
    }
    ~FirmwareFolder() { ZModuleInstance::SetCommonResourcePath(mPrevious); }

private:
    QString mPrevious;
};

} // namespace

TEST(UsbDriverTest, PlaceholderFailsEveryRequest)
{
    UsbDriver* placeholder = UsbDriver::GetPlaceholder();
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder, UsbDriver::GetPlaceholder());
    unsigned char buffer[8] = {};
    // Starts from 99 so that the zero below proves the failed call wrote the count.
    int count = 99;
    EXPECT_FALSE(placeholder->VendorRequestIn(1, 0, 0, buffer, 8, &count));
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(placeholder->VendorRequestOut(1, 0, 0, buffer, 8));
    count = 99;
    EXPECT_FALSE(placeholder->BulkReadRequest(0x82, buffer, 8, &count));
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(placeholder->BulkWriteRequest(2, buffer, 8, &count));
    EXPECT_FALSE(placeholder->ClearEpStall(0x82));
    EXPECT_FALSE(placeholder->AbortEp(0x82));
    EXPECT_FALSE(placeholder->ReservedQuery());
    EXPECT_FALSE(placeholder->IsHighSpeed());
    EXPECT_EQ(placeholder->GetCurrentFrame(), -1);
    EXPECT_EQ(placeholder->GetTransportType(), 0);
    EXPECT_EQ(placeholder->GetVendorID(), 0);
    EXPECT_EQ(placeholder->GetProductID(), 0);
    EXPECT_TRUE(placeholder->GetPortName().isEmpty());
    EXPECT_EQ(placeholder->GetTransportDriver(), placeholder);
    EXPECT_EQ(placeholder->GetFauxUsbProductID(), -1);
}

TEST(UsbDriverTest, FauxProductIdNeedsExactlyTwoBytes)
{
    struct Case
    {
        QByteArray reply;
        bool ok;
        int expected;
    };
    // The reply is little-endian: bytes 34 12 give 0x12 * 256 + 0x34 = 0x1234. The explicit
    // lengths keep the zero bytes, and a short, empty or refused reply gives -1.
    const Case cases[] = {
        {QByteArray("\x34\x12", 2), true, 0x1234},
        {QByteArray("\x06\x00", 2), true, 6},
        {QByteArray("\x06", 1), true, -1},
        {QByteArray(), true, -1},
        {QByteArray("\x06\x00", 2), false, -1},
    };
    for (const Case& c : cases) {
        FakeUsbDriver device;
        device.AddInReply(237, 0, 0, c.reply, c.ok);
        EXPECT_EQ(device.GetFauxUsbProductID(), c.expected) << c.reply.toHex().constData();
        const auto calls = device.GetVendorCalls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_TRUE(calls[0].in);
        EXPECT_EQ(calls[0].length, 2);
    }
}

TEST(UsbDriverTest, LinkFirmwareIsWrittenInChunksBetweenResetAndRelease)
{
    const QByteArray image = SyntheticImage(CordelFirmwareImage::kImageSize);
    FirmwareFolder folder(&image);
    FakeUsbDriver device;
    device.SetDefaultResults(false, true);
    ASSERT_TRUE(device.LoadCordelFirmware());

    const auto calls = device.GetVendorCalls();
    // One call to hold the device in reset, six chunks and one release. Five chunks of 1000 bytes
    // plus the last of 168 make 5168 bytes.
    ASSERT_EQ(calls.size(), 8u);
    EXPECT_EQ(calls[0].request, 0xA0);
    EXPECT_EQ(calls[0].value, 0x7F92);
    EXPECT_EQ(calls[0].data, QByteArray("\x01", 1));
    QByteArray written;
    for (int i = 1; i <= 6; ++i) {
        EXPECT_FALSE(calls[i].in);
        EXPECT_EQ(calls[i].request, 0xA0);
        EXPECT_EQ(calls[i].index, 0);
        // The value field carries the chunk's offset, so the sixth chunk goes to 5000.
        EXPECT_EQ(calls[i].value, (i - 1) * 1000);
        EXPECT_EQ(calls[i].length, i == 6 ? 168 : 1000);
        written += calls[i].data;
    }
    EXPECT_EQ(written, image);
    EXPECT_EQ(calls[7].value, 0x7F92);
    EXPECT_EQ(calls[7].data, QByteArray("\x00", 1));
}

TEST(UsbDriverTest, LinkFirmwareStopsAtRefusedChunkWithoutRelease)
{
    const QByteArray image = SyntheticImage(CordelFirmwareImage::kImageSize);
    FirmwareFolder folder(&image);
    FakeUsbDriver device;
    device.SetDefaultResults(false, true);
    // Only the write at 1000, the second chunk, is refused. The calls are then the hold, the chunk
    // at 0 and the refused one, with no release after them.
    device.AddOutResult(0xA0, 1000, 0, false);
    EXPECT_FALSE(device.LoadCordelFirmware());
    const auto calls = device.GetVendorCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].length, 1000);
    EXPECT_EQ(calls[2].value, 1000);
}

TEST(UsbDriverTest, LinkFirmwareRefusedHoldWritesNothingElse)
{
    const QByteArray image = SyntheticImage(CordelFirmwareImage::kImageSize);
    FirmwareFolder folder(&image);
    FakeUsbDriver device;
    device.SetDefaultResults(false, true);
    device.AddOutResult(0xA0, 0x7F92, 0, false);
    EXPECT_FALSE(device.LoadCordelFirmware());
    EXPECT_EQ(device.GetVendorCalls().size(), 1u);
}

TEST(UsbDriverTest, LinkFirmwareNeedsAnImageOfTheRightSize)
{
    {
        FirmwareFolder folder(nullptr);
        FakeUsbDriver device;
        device.SetDefaultResults(false, true);
        EXPECT_FALSE(device.LoadCordelFirmware());
        EXPECT_TRUE(device.GetVendorCalls().empty());
    }
    // One byte short and one byte long are both refused before any request goes out, so a wrong
    // size leaves the device untouched.
    for (int size : {CordelFirmwareImage::kImageSize - 1, CordelFirmwareImage::kImageSize + 1}) {
        const QByteArray image = SyntheticImage(size);
        FirmwareFolder folder(&image);
        FakeUsbDriver device;
        device.SetDefaultResults(false, true);
        EXPECT_FALSE(device.LoadCordelFirmware()) << size;
        EXPECT_TRUE(device.GetVendorCalls().empty());
    }
}

TEST(UsbDriverMgrListTest, InitWithoutLibUsbKeepsTheFirstList)
{
    UsbDriverMgrList list;
    EXPECT_TRUE(list.Init(true, true));
    ASSERT_EQ(list.GetManagers().size(), 1u);
    EXPECT_NE(dynamic_cast<TethraUsbDriverMgr*>(list.GetManagers()[0]), nullptr);
    // A repeated Init reports success but adds no second manager, even with other arguments.
    EXPECT_TRUE(list.Init(true, false));
    EXPECT_EQ(list.GetManagers().size(), 1u);
}

TEST(UsbDriverMgrListTest, EmptyListForwardsNothing)
{
    UsbDriverMgrList list;
    RecordingUsbHandler handler;
    // The entry put in beforehand shows that GetAllDevices empties the vector even when there is
    // nothing to add.
    std::vector<UsbDriver*> drivers{UsbDriver::GetPlaceholder()};
    EXPECT_TRUE(list.CheckDevices(&handler));
    EXPECT_TRUE(list.Reset(&handler, nullptr));
    EXPECT_TRUE(list.ResetAndDisconnect(&handler, nullptr));
    EXPECT_TRUE(list.GetAllDevices(drivers, 0));
    EXPECT_TRUE(drivers.empty());
    EXPECT_EQ(list.ConnectDevice(&handler, QStringLiteral("x")), nullptr);
}

TEST(UsbDriverMgrListTest, ForwardsToEveryManagerInOrder)
{
    UsbDriverMgrList list;
    auto* first = new FakeUsbDriverMgr;
    auto* second = new FakeUsbDriverMgr;
    list.AddManager(first);
    list.AddManager(second);
    auto* a = new FakeUsbDriver(1, 1);
    auto* b = new FakeUsbDriver(2, 2);
    first->Plug(a);
    second->Plug(b);

    RecordingUsbHandler handler;
    EXPECT_TRUE(list.CheckDevices(&handler));
    EXPECT_EQ(handler.added, (std::vector<UsbDriver*>{a, b}));

    std::vector<UsbDriver*> drivers{UsbDriver::GetPlaceholder()};
    list.GetAllDevices(drivers, 0);
    EXPECT_EQ(drivers, (std::vector<UsbDriver*>{a, b}));

    // Only b is reported removed; a stays known to the first manager until it is unplugged below.
    list.Reset(&handler, b);
    EXPECT_EQ(handler.removed, (std::vector<UsbDriver*>{b}));

    first->Unplug(a);
    list.CheckDevices(&handler);
    EXPECT_EQ(handler.removed, (std::vector<UsbDriver*>{b, a}));
    EXPECT_EQ(handler.added.back(), b);  // found again after its reset
}

TEST(UsbDriverMgrListTest, ConnectDeviceStopsAtTheFirstAnswer)
{
    UsbDriverMgrList list;
    auto* first = new FakeUsbDriverMgr;
    auto* second = new FakeUsbDriverMgr;
    auto* third = new FakeUsbDriverMgr;
    list.AddManager(first);
    list.AddManager(second);
    list.AddManager(third);
    auto* device = new FakeUsbDriver(1, 1);
    second->Plug(device);
    second->SetNamedDevice(QStringLiteral("port"), device);
    EXPECT_EQ(list.ConnectDevice(nullptr, QStringLiteral("port")), device);
    EXPECT_EQ(first->connectCalls, 1);
    EXPECT_EQ(second->connectCalls, 1);
    EXPECT_EQ(third->connectCalls, 0);
    // No manager knows this name, so the search reaches the third one, whose count rises from 0 to
    // 1.
    EXPECT_EQ(list.ConnectDevice(nullptr, QStringLiteral("other")), nullptr);
    EXPECT_EQ(third->connectCalls, 1);
}
