/*
 * Checks the bootloader commands byte by byte against a fake USB driver, then end to end against a
 * fake ROM. A command goes out as vendor request 251 with index 0x3200, and its response is read
 * back through the same request. The fixture wires one loader to one fake, while the tests script
 * the replies and compare packets, return values and log lines.
 */
#include "Programmer/CC26xxBootloader.h"

#include "Firmware/FakeCc26xxRom.h"
#include "LogCapture.h"
#include "Usb/FakeUsbDriver.h"

#include <gtest/gtest.h>

namespace {

class CC26xxBootloaderTest : public ::testing::Test
{
protected:
    // Both directions succeed by default, so a test scripts just the reply or failure it is about.
    void SetUp() override
    {
        mUsb.SetDefaultResults(true, true);
        mLoader.SetDriver(&mUsb);
    }

    // The one packet the last command sent, as hexadecimal, and its value.
    QByteArray LastPacket(int* value = nullptr)
    {
        const auto calls = mUsb.GetVendorCalls(251);
        // Walks backwards past the response reads to the newest outgoing call. With no such call
        // the result is empty and value stays untouched.
        for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
            if (!it->in) {
                EXPECT_EQ(it->index, 0x3200);
                if (value)
                    *value = it->value;
                return it->data.toHex();
            }
        }
        return QByteArray();
    }

    FakeUsbDriver mUsb;
    CC26xxBootloader mLoader;
};

// A packet is its total length, a checksum, the command and its arguments, high byte first. The
// checksum is the low byte of the sum from the command on: for the download 0x21 + 0x10 + 0x02 =
// 0x33, and the length is 0x0b = 11 bytes. For send data 0x24 + 0x01 + 0x02 + 0xFF = 0x126, which
// is cut to 0x26. The auto baud bytes have neither length nor checksum.
TEST_F(CC26xxBootloaderTest, PacketsOfEachCommand)
{
    unsigned char bytes[4] = {};
    const struct {
        const char* name;
        std::function<void()> send;
        const char* packet;
        // The value of the outgoing request is 1 for the commands that fetch data back (status,
        // chip id, memory read) and 0 for the others.
        int value;
    } cases[] = {
        {"auto baud", [&] { mLoader.AutoBaudDetect(); }, "5555", 0},
        {"ping", [&] { mLoader.Ping(); }, "032020", 0},
        {"download", [&] { mLoader.Download(0x1000, 0x20000); }, "0b33210000100000020000", 0},
        {"status", [&] { mLoader.GetStatus(); }, "032323", 1},
        {"chip id", [&] { mLoader.GetChipID(); }, "032828", 1},
        {"memory read", [&] { mLoader.MemoryRead(0x50001318, bytes, 4); }, "09a92a500013180004", 1},
        {"bank erase", [&] { mLoader.BankErase(); }, "032c2c", 0},
        {"send data", [&] { mLoader.SendData("\x01\x02\xFF", 3); }, "0626240102ff", 0},
    };
    for (const auto& c : cases) {
        // Without clearing, a command that sent nothing would be judged by the packet of the case
        // before it.
        mUsb.ClearVendorCalls();
        c.send();
        // Starts at a value no case expects, so a missing packet fails here too.
        int value = -1;
        EXPECT_EQ(LastPacket(&value), QByteArray(c.packet)) << c.name;
        EXPECT_EQ(value, c.value) << c.name;
    }
}

// The length byte counts itself, the checksum and the command too: 252 + 3 = 255 is the largest it
// can hold. One data byte more would need 256.
TEST_F(CC26xxBootloaderTest, SendDataTakesAtMost252Bytes)
{
    const QByteArray data(253, '\x01');
    ASSERT_TRUE(mLoader.SendData(data.constData(), 252));
    const auto calls = mUsb.GetVendorCalls(251);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].data.size(), 255);
    EXPECT_EQ(quint8(calls[0].data[0]), 255);
    // 0x24 + 252 is 288, so the checksum wraps to 0x20.
    EXPECT_EQ(quint8(calls[0].data[1]), (0x24 + 252) & 0xFF);

    mUsb.ClearVendorCalls();
    // The oversized block is refused before anything reaches the device.
    EXPECT_FALSE(mLoader.SendData(data.constData(), 253));
    EXPECT_TRUE(mUsb.GetVendorCalls().empty());
}

TEST_F(CC26xxBootloaderTest, ResponsesWithoutDataOrWithABadChecksum)
{
    QByteArray next;
    // The handler holds next by reference, so assigning to it below changes the answer to the
    // following read.
    mUsb.AddHandler(true, 251, FakeUsbDriver::kAny, 0x3200, [&next](const FakeUsbDriver::VendorCall&, QByteArray& reply) {
        reply = next;
        return true;
    });
    // A response of length 2 is just length and checksum. It is well formed but has no data, so
    // the status is -1 and the chip id 0, while the response length still reads 2.
    next = QByteArray::fromHex("0200");
    EXPECT_EQ(mLoader.GetStatus(), -1);
    EXPECT_EQ(mLoader.GetChipID(), 0u);
    EXPECT_EQ(mLoader.GetResponseLength(), 2);

    LogCapture log;
    // The data byte 0x40 sums to 0x40 but the packet states 0x41; the log gives the computed sum
    // first.
    next = QByteArray::fromHex("034140");
    EXPECT_EQ(mLoader.GetStatus(), -1);
    EXPECT_TRUE(log.Lines().contains("CC26xxBootloader::DoCmd: Checksum failed: 0040/0041"));

    next = QByteArray::fromHex("034040");
    EXPECT_EQ(mLoader.GetStatus(), 0x40);
    // 0x2b + 0x9b + 0xe0 + 0x2f = 0x1d5, whose low byte is the stated 0xd5. The id is assembled
    // high byte first.
    next = QByteArray::fromHex("06d52b9be02f");
    EXPECT_EQ(mLoader.GetChipID(), 0x2B9BE02Fu);
}

// Walks through the three places a command can fail in DoCmd: no driver, a refused request and an
// unreadable response. Each has its own log line.
TEST_F(CC26xxBootloaderTest, FailuresOfTheTransport)
{
    LogCapture log;
    CC26xxBootloader alone;
    EXPECT_FALSE(alone.Ping());
    EXPECT_TRUE(log.Lines().contains("CC26xxBootloader::DoCmd: No driver specified"));

    mUsb.AddOutResult(251, FakeUsbDriver::kAny, 0x3200, false);
    EXPECT_FALSE(mLoader.BankErase());
    EXPECT_TRUE(log.Lines().contains("CC26xxBootloader::DoCmd: Failed to send request"));

    FakeUsbDriver other;
    // The write has to succeed here, or the command would end before it reaches the read.
    other.AddOutResult(251, FakeUsbDriver::kAny, 0x3200, true);
    other.AddInFailure(251, FakeUsbDriver::kAny, 0x3200);
    mLoader.SetDriver(&other);
    EXPECT_EQ(mLoader.GetStatus(), -1);
    EXPECT_TRUE(log.Lines().contains("CC26xxBootloader::DoCmd: Failed to read response"));
}

// A device that stops answering fails every command: the log gets the first
// failure and, when the run ends, its count.
TEST_F(CC26xxBootloaderTest, ARunOfTheSameFailureIsLoggedOnceWithItsCount)
{
    const QString readFailure = QStringLiteral("CC26xxBootloader::DoCmd: Failed to read response");
    const QString checksum = QStringLiteral("CC26xxBootloader::DoCmd: Checksum failed: 0040/0041");
    // The device's answer to each read; empty: the read fails.
    QByteArray answer;
    // Declared outside the inner block so that it still captures the count the loader logs when it
    // is destroyed.
    LogCapture log;
    {
        // The device is declared before the loader and so outlives it.
        FakeUsbDriver device;
        device.SetDefaultResults(true, true);
        device.AddHandler(true, 251, FakeUsbDriver::kAny, 0x3200,
                          [&answer](const FakeUsbDriver::VendorCall&, QByteArray& reply) {
                              reply = answer;
                              return !answer.isEmpty();
                          });
        CC26xxBootloader loader;
        loader.SetDriver(&device);
        for (int i = 0; i < 5000; ++i)
            ASSERT_EQ(loader.GetStatus(), -1);
        // During the run the log holds one line; the count is held back until something ends the
        // run.
        EXPECT_EQ(log.Lines(), QStringList{readFailure});

        // An answer ends the run.
        answer = QByteArray::fromHex("034040");
        EXPECT_EQ(loader.GetStatus(), 0x40);
        EXPECT_EQ(loader.GetStatus(), 0x40);
        // 5000 failures are one logged line and 4999 repeats. The second good answer adds nothing,
        // as the run was already closed.
        EXPECT_EQ(log.Lines(), (QStringList{readFailure, readFailure + QStringLiteral(" (repeated 4999 times)")}));

        // So does another failure; a single one has no count.
        answer.clear();
        // From here on: one read failure, logged without a count; two checksum failures, logged
        // with one repeat; three read failures, whose two repeats are still pending when the block
        // ends.
        EXPECT_EQ(loader.GetStatus(), -1);
        answer = QByteArray::fromHex("034140");
        EXPECT_EQ(loader.GetStatus(), -1);
        EXPECT_EQ(loader.GetStatus(), -1);
        answer.clear();
        EXPECT_EQ(loader.GetStatus(), -1);
        EXPECT_EQ(loader.GetStatus(), -1);
        EXPECT_EQ(loader.GetStatus(), -1);
    }
    // And so does the end of the loader.
    const QStringList expected{readFailure, readFailure + QStringLiteral(" (repeated 4999 times)"),
                               readFailure, checksum, checksum + QStringLiteral(" (repeated 1 times)"),
                               readFailure, readFailure + QStringLiteral(" (repeated 2 times)")};
    EXPECT_EQ(log.Lines().join('\n').toStdString(), expected.join('\n').toStdString());
}

// These commands report failure without touching the USB driver, so a caller must not rely on them
// for erasing, resetting or configuring.
TEST_F(CC26xxBootloaderTest, UnofferedCommandsSendNothing)
{
    EXPECT_FALSE(mLoader.SectorErase(0));
    EXPECT_FALSE(mLoader.Reset());
    EXPECT_FALSE(mLoader.SetCcfg(1, 2));
    EXPECT_FALSE(mLoader.MemoryWrite("x", 1));
    EXPECT_TRUE(mUsb.GetVendorCalls().empty());
}

// The erase has to come first and the download has to announce address and size before data is
// sent. After either step GetStatus tells whether the ROM accepted it.
TEST(CC26xxBootloaderRom, DownloadSendDataAndReadBack)
{
    FakeUsbDriver usb;
    FakeCc26xxRom rom(usb);
    CC26xxBootloader loader;
    loader.SetDriver(&usb);
    ASSERT_TRUE(loader.BankErase());
    ASSERT_TRUE(loader.Download(0x100, 6));
    EXPECT_EQ(loader.GetStatus(), 0x40);
    ASSERT_TRUE(loader.SendData("\x10\x20\x30\x40\x50\x60", 6));
    EXPECT_EQ(loader.GetStatus(), 0x40);
    unsigned char back[6] = {};
    ASSERT_TRUE(loader.MemoryRead(0x100, back, 6));
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(back), 6), QByteArray("\x10\x20\x30\x40\x50\x60"));
    // Two bytes on either side of the six are included, to show that the write stayed inside 0x100
    // to 0x105.
    EXPECT_EQ(rom.Flash().mid(0xFE, 10), QByteArray::fromHex("ffff102030405060ffff"));
    // One byte more than the download announced is refused.
    ASSERT_TRUE(loader.SendData("\x01", 1));
    // SendData still returned true, because the packet was delivered. The refusal shows up only in
    // the status, so callers have to ask for it.
    EXPECT_EQ(loader.GetStatus(), FakeCc26xxRom::kInvalidAddress);

    // The response must hold exactly the bytes asked for.
    rom.SetNextResponse(QByteArray::fromHex("0506010203"));
    // The scripted response is valid, with length 5 and checksum 1 + 2 + 3 = 6, but carries three
    // bytes where four were asked for.
    EXPECT_FALSE(loader.MemoryRead(0x100, back, 4));
    // A read of 253 bytes is refused.
    EXPECT_FALSE(loader.MemoryRead(0, back, 253));
    // A null destination does not make the read fail.
    EXPECT_TRUE(loader.MemoryRead(0, nullptr, 4));
}

} // namespace
