/*
 * Checks TrelisDriver's calls for flash, display, printer, JTAG, logger and interface id work
 * against a FakeUsbDriver. A table test runs many calls that need one request each and compares
 * its fields; further tests cover answers and calls made of several requests, where order, block
 * size and stopping after a failure matter. Many calls share request 251, whose index holds the
 * operation in its high byte. Replies and results are set on the device before the call, since a
 * request with neither a rule nor a default fails.
 */
#include "Trelis/TrelisDriver.h"
#include "TrelisVendorRequestCase.h"

#include "Usb/FakeUsbDriver.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

QByteArray Hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// The device has to stay above the driver: members are destroyed in reverse order, so the driver
// goes first and its pointer does not outlive the device.
struct Rig
{
    Rig() : driver(false) { driver.mUsbDriver = &device; }
    FakeUsbDriver device;
    TrelisDriver driver;
};

} // namespace

TEST(TrelisPeripheralsTest, RequestLayout)
{
    using Case = TrelisVendorRequestCase;
    unsigned char buffer[64] = {};
    // After the call come the direction (true for IN), request, value, index, length and data in
    // hex. Addresses are split over two fields: 0x123456 with operation 0x06 becomes value 0x3456
    // and index 0x0612, while request 160 carries 0x12345678 as value 0x5678 and index 0x1234.
    // WriteRTC keeps the low byte of 0x1F5, and WriteLCD with length 0 measures its text, 2 for
    // "Hi". CopyRamToFlash sends its three numbers as 32-bit values, low byte first.
    const Case cases[] = {
        {"EraseFlashSector", [](TrelisDriver& d) { return d.EraseFlashSector(0x123456); }, false, 251, 0x3456, 0x0612,
         0, ""},
        {"WriteFlash", [](TrelisDriver& d) { return d.WriteFlash("ab", 0x020001, 2); }, false, 251, 0x0001, 0x0502, 2,
         "6162"},
        {"ReadRam", [&](TrelisDriver& d) { return d.ReadRam(buffer, 0xAB1234, 4, nullptr); }, true, 251, 0x1234,
         0x03AB, 4, ""},
        {"ReadXData", [&](TrelisDriver& d) { return d.ReadXData(buffer, 0x10, 4, nullptr); }, true, 251, 0x10, 0x0C00, 4,
         ""},
        {"WriteRTC", [](TrelisDriver& d) { return d.WriteRTC("\x01", 0x1F5, 1); }, false, 251, 0xF5, 0x0900, 1, "01"},
        {"WriteLCD strlen", [](TrelisDriver& d) { return d.WriteLCD(3, "Hi", 0); }, false, 251, 3, 0x0100, 2, "4869"},
        {"ResetLCD", [](TrelisDriver& d) { return d.ResetLCD(); }, true, 251, 0, 0x0200, 0, ""},
        {"SendPowerCmd", [](TrelisDriver& d) { return d.SendPowerCmd(5); }, true, 251, 5, 0x0A00, 0, ""},
        {"OneShotInterruptMsgTest", [](TrelisDriver& d) { return d.OneShotInterruptMsgTest(0x42); }, true, 251, 0x4203,
         0x0F00, 0, ""},
        {"StopInterruptMsgTest", [](TrelisDriver& d) { return d.StopInterruptMsgTest(); }, true, 251, 2, 0x0F00, 0, ""},
        {"CopyRamToFlash", [](TrelisDriver& d) { return d.CopyRamToFlash(0x8000, 0x20040000, 0x100); }, false, 251, 0,
         0x1100, 12, "008000000000042000010000"},
        {"ExecuteCode", [](TrelisDriver& d) { return d.ExecuteCode(0x01020304); }, false, 251, 0, 0x1800, 4, "04030201"},
        {"WriteRvnMSP430Cmd", [](TrelisDriver& d) { return d.WriteRvnMSP430Cmd(9, true, "\x07", 1); }, false, 251, 9,
         0x1A01, 1, "07"},
        {"GoBootLoader", [](TrelisDriver& d) { return d.GoBootLoader(2); }, false, 251, 2, 0x2100, 0, ""},
        {"WritePSOCFlash", [](TrelisDriver& d) { return d.WritePSOCFlash(7, 3, "\x01\x02", 2); }, false, 251, 3, 0x2407,
         2, "0102"},
        {"SetParity", [](TrelisDriver& d) { return d.SetParity(1); }, false, 251, 1, 0x2700, 0, ""},
        {"SetIAPState", [](TrelisDriver& d) { return d.SetIAPState(true); }, false, 251, 1, 0x2800, 0, ""},
        {"EEPROM by address", [](TrelisDriver& d) {
             char data[32] = {};
             return d.WriteConvEEPROM(data, 0x40L, 32L);
         },
         false, 251, 0x40, 0x1000, 32, "0000000000000000000000000000000000000000000000000000000000000000"},
        {"EEPROM", [](TrelisDriver& d) {
             // Without an address argument the other overload is chosen, and the bytes go out
             // under request 248 instead of 251.
             char data[3] = {1, 2, 3};
             return d.WriteConvEEPROM(data, 3L);
         },
         false, 248, 0, 0, 3, "010203"},
        {"WriteMemory", [](TrelisDriver& d) { return d.WriteMemory("\x05", 0x12345678, 1); }, false, 160, 0x5678,
         0x1234, 1, "05"},
        {"AnchorReset", [](TrelisDriver& d) { return d.AnchorReset(true); }, false, 160, 0x7F92, 0, 1, "01"},
        {"UnlockUpgrade", [](TrelisDriver& d) { return d.UnlockUpgrade(0xBEEF); }, false, 163, 0xBEEF, 0, 0, ""},
        {"SendJTAGBit", [](TrelisDriver& d) { return d.SendJTAGBit(true, true, nullptr); }, true, 244, 0x101, 0, 1, ""},
    };
    for (const Case& c : cases) {
        // A new Rig for each row keeps the requests of one row out of the check of the next.
        Rig rig;
        rig.device.SetDefaultResults(true, true);
        EXPECT_TRUE(c.call(rig.driver)) << c.name;
        ExpectOnlyVendorRequest(rig.device, c);
    }
}

TEST(TrelisPeripheralsTest, AddressedEepromWriteAbove32BytesIsRefused)
{
    Rig rig;
    rig.device.SetDefaultResults(true, true);
    char data[33] = {};
    // The table test writes 32 bytes with success; 33 is one too many and is refused before any
    // request, although the device would accept it.
    EXPECT_FALSE(rig.driver.WriteConvEEPROM(data, 0L, 33L));
    EXPECT_TRUE(rig.device.GetVendorCalls().empty());
}

TEST(TrelisPeripheralsTest, JtagBitStringsGoInBlocksOf128)
{
    Rig rig;
    // 300 bits need 38 bytes: 37 full ones hold 296 bits and the last holds 4.
    std::vector<unsigned char> tms(38), tdi(38), expectedTdo(38);
    for (int i = 0; i < 38; ++i) {
        // One pattern counts up and the other down, so swapped or shifted blocks show in the
        // comparison.
        tms[i] = static_cast<unsigned char>(i);
        tdi[i] = static_cast<unsigned char>(0xFF - i);
        expectedTdo[i] = static_cast<unsigned char>(i * 37 + 1);
    }
    expectedTdo[37] &= 0x0F;  // 300 bits: only 4 bits of the last byte
    rig.device.AddOutResult(245, FakeUsbDriver::kAny, 0, true);
    int block = 0;
    // Plays the device side and serves the expected bits block by block, 16 bytes further with
    // each read. The copy takes call.length bytes, so it stays inside the 38 only if the last read
    // asks for 6: 32 + 6 = 38.
    rig.device.AddHandler(true, 246, FakeUsbDriver::kAny, 0, [&](const FakeUsbDriver::VendorCall& call, QByteArray& reply) {
        const int offset = block * 16;
        reply = QByteArray(reinterpret_cast<const char*>(expectedTdo.data()) + offset, call.length);
        // Sets the four bits after bit 300, which the driver has to mask off before it stores the
        // byte.
        if (block == 2)
            reply[call.length - 1] = static_cast<char>(reply[call.length - 1] | 0xF0);  // bits past the count
        ++block;
        return true;
    });
    // The 0xAA fill shows afterwards which bits the driver wrote and which it left.
    std::vector<unsigned char> tdo(38, 0xAA);
    ASSERT_TRUE(rig.driver.SendJTAGBits(300, tms.data(), tdi.data(), tdo.data()));
    const auto out = rig.device.GetVendorCalls(245);
    const auto in = rig.device.GetVendorCalls(246);
    ASSERT_EQ(out.size(), 3u);
    ASSERT_EQ(in.size(), 3u);
    // 300 splits into 128 + 128 + 44, and 44 bits round up to 6 bytes.
    const int bits[] = {128, 128, 44};
    const int bytes[] = {16, 16, 6};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(out[i].value, bits[i]);
        // A block is sent as 32 bytes whatever its bit count: tms from byte 0 and tdi from byte
        // 16. In the last block tms fills 6 bytes, and bytes 6 to 15 must be zero.
        EXPECT_EQ(out[i].length, 32);
        EXPECT_EQ(out[i].data.left(bytes[i]), QByteArray(reinterpret_cast<const char*>(tms.data()) + 16 * i, bytes[i]));
        EXPECT_EQ(out[i].data.mid(16, bytes[i]), QByteArray(reinterpret_cast<const char*>(tdi.data()) + 16 * i, bytes[i]));
        EXPECT_EQ(out[i].data.mid(bytes[i], 16 - bytes[i]), QByteArray(16 - bytes[i], '\0'));
        EXPECT_EQ(in[i].value, bits[i]);
        EXPECT_EQ(in[i].length, bytes[i]);
    }
    for (int i = 0; i < 37; ++i)
        EXPECT_EQ(tdo[i], expectedTdo[i]) << i;
    EXPECT_EQ(tdo[37] & 0x0F, expectedTdo[37]);
    EXPECT_EQ(tdo[37] & 0xF0, 0xA0);  // bits past the string are kept
    EXPECT_FALSE(rig.driver.SendJTAGBits(0, tms.data(), tdi.data(), nullptr));
    EXPECT_FALSE(rig.driver.SendJTAGBits(8, nullptr, tdi.data(), nullptr));
}

TEST(TrelisPeripheralsTest, JtagStopsAtTheFirstFailedBlock)
{
    Rig rig;
    rig.device.AddOutResult(245, 128, 0, true);
    // Results for the same request are used in order, so the second block fails and the third is
    // not sent. No reply is set for request 246, yet the second block is reached: with a null tdo
    // the driver does not depend on one.
    rig.device.AddOutResult(245, 128, 0, false);
    std::vector<unsigned char> tms(38), tdi(38);
    EXPECT_FALSE(rig.driver.SendJTAGBits(300, tms.data(), tdi.data(), nullptr));
    EXPECT_EQ(rig.device.GetVendorCalls(245).size(), 2u);
}

TEST(TrelisPeripheralsTest, Answers)
{
    Rig rig;
    // The high byte comes first here, so 01 02 is 256 + 2 = 258. The ADC and flash id answers have
    // the low byte first: 34 12 is 0x1234.
    rig.device.AddInReply(251, 0x0001, 0x2200, Hex("0102"));
    // Three versions of four hex digits each, with the low half in the first byte: 05 02 gives 2 x
    // 65536 + 5, and 00 01 gives 65536.
    rig.device.AddInReply(251, 0, 0x1E00, Hex("050203000001"));
    // The level is e8 03, low byte first, which is 1000. The only other non-zero byte is 03, and
    // both flags come out true.
    rig.device.AddInReply(251, 0, 0x2500, Hex("e8030000000000000300"));
    rig.device.AddInReply(251, 0, 0x3600, Hex("04030201feff01"));
    // Bit 0 is the rts state and bit 1 the cts state, so 02 means false and true.
    rig.device.AddInReply(251, 0, 0x1300, Hex("02"));
    rig.device.AddInReply(251, 0, 0x1500, Hex("3412"));
    rig.device.AddInReply(251, 0, 0x0800, Hex("cdab"));
    rig.device.AddInReply(161, 0, 0, Hex("01"));
    rig.device.AddInReply(162, 0, 0, Hex("03"));
    int version = 0;
    EXPECT_TRUE(rig.driver.GetCpldFpgaVersion(1, &version));
    EXPECT_EQ(version, 258);
    unsigned a = 9, b = 9, c = 9;
    EXPECT_TRUE(rig.driver.GetAllRVNFirmwareVersions(a, b, c));
    EXPECT_EQ(a, 2u * 65536u + 5u);
    EXPECT_EQ(b, 3u);
    EXPECT_EQ(c, 65536u);
    int level = 0;
    bool first = false, second = false;
    EXPECT_TRUE(rig.driver.ReadBatteryLevel(level, first, second));
    EXPECT_EQ(level, 1000);
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
    int ma = 0, mb = 0;
    bool mc = false;
    EXPECT_TRUE(rig.driver.GetMFiCoprocessorInfo(ma, mb, mc));
    EXPECT_EQ(ma, 0x01020304);
    EXPECT_EQ(mb, -2);
    EXPECT_TRUE(mc);
    bool rts = true, cts = false;
    EXPECT_TRUE(rig.driver.GetRtsCtsState(&rts, &cts));
    EXPECT_FALSE(rts);
    EXPECT_TRUE(cts);
    unsigned short adc = 0;
    EXPECT_TRUE(rig.driver.ReadADC(&adc));
    EXPECT_EQ(adc, 0x1234);
    EXPECT_FALSE(rig.driver.ReadADC(nullptr));
    long flash = 7;
    EXPECT_TRUE(rig.driver.GetFlashID(&flash));
    EXPECT_EQ(flash, 0xABCD);
    EXPECT_TRUE(rig.driver.IsFirmwareValid());
    EXPECT_EQ(rig.driver.GetFirmwareGeneration(), 3);

    Rig wrong;  // answers of the wrong size
    // A short answer fails the call as a whole, even where its first bytes would hold a value,
    // such as the level in e8 03.
    wrong.device.AddInReply(251, FakeUsbDriver::kAny, 0x2200, Hex("01"));
    wrong.device.AddInReply(251, 0, 0x2500, Hex("e803"));
    wrong.device.AddInReply(251, 0, 0x3600, Hex("0403020100"));
    wrong.device.AddInReply(251, 0, 0x1500, Hex("34"));
    EXPECT_FALSE(wrong.driver.GetCpldFpgaVersion(1, &version));
    EXPECT_FALSE(wrong.driver.ReadBatteryLevel(level, first, second));
    EXPECT_FALSE(wrong.driver.GetMFiCoprocessorInfo(ma, mb, mc));
    EXPECT_FALSE(wrong.driver.ReadADC(&adc));
    EXPECT_FALSE(wrong.driver.IsFirmwareValid());
    // With no answer the generation falls back to 1, and the printer counts as not busy.
    EXPECT_EQ(wrong.driver.GetFirmwareGeneration(), 1);
    EXPECT_EQ(wrong.driver.IsRVNPrinterBusy(), 0);
}

TEST(TrelisPeripheralsTest, PrinterAndUsbPortSetupComesFirst)
{
    const char setup[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    {
        Rig rig;
        rig.device.SetDefaultResults(true, true);
        // With setup bytes two requests go out, value 1 for the 8 bytes and then value 2 for the
        // data. A null setup leaves one request with value 3.
        EXPECT_TRUE(rig.driver.WriteRVNPrinter("xy", 2, setup));
        EXPECT_TRUE(rig.driver.WriteRVNPrinter("z", 1, nullptr));
        EXPECT_TRUE(rig.driver.WriteRVNUsbDevice(2, "q", 1, setup));
        const auto calls = rig.device.GetVendorCalls(251);
        ASSERT_EQ(calls.size(), 5u);
        EXPECT_EQ(calls[0].value, 1);
        EXPECT_EQ(calls[0].length, 8);
        EXPECT_EQ(calls[1].value, 2);
        EXPECT_EQ(calls[1].data, QByteArray("xy"));
        EXPECT_EQ(calls[2].value, 3);
        EXPECT_EQ(calls[3].index, 0x1F00);
        // The setup went out with index 0x1F00; the port number, 2, appears in the low byte only
        // when the data is sent.
        EXPECT_EQ(calls[4].index, 0x1F02);
        EXPECT_EQ(calls[4].value, 2);
    }
    Rig refused;
    // OUT requests fail here, so the setup is refused and the data must not follow it.
    refused.device.SetDefaultResults(true, false);
    EXPECT_FALSE(refused.driver.WriteRVNPrinter("xy", 2, setup));
    EXPECT_EQ(refused.device.GetVendorCalls().size(), 1u);
}

TEST(TrelisPeripheralsTest, Msp430ResponseNeedsAWholeNonZeroHeader)
{
    struct Case
    {
        QByteArray header;
        bool ok;
    };
    // The header is a 16-bit word that must not be zero and a 32-bit value, 07 00 00 00 for 7. The
    // payload is a second request with value 1. Its reply is set in all three cases, so the two
    // failures come from the header.
    for (const Case& c : {Case{Hex("010007000000"), true}, Case{Hex("000007000000"), false}, Case{Hex("0100070000"), false}}) {
        Rig rig;
        rig.device.AddInReply(251, 0, 0x1C00, c.header);
        rig.device.AddInReply(251, 1, 0x1C00, QByteArray("payload"));
        long value = 0;
        char data[16] = {};
        int received = 0;
        EXPECT_EQ(rig.driver.ReadRvnMSP430Response(&value, data, 16, &received), c.ok);
        if (c.ok) {
            EXPECT_EQ(value, 7);
            EXPECT_EQ(received, 7);
        }
    }
}

TEST(TrelisPeripheralsTest, PsocFastWriteFrame)
{
    Rig rig;
    EXPECT_TRUE(rig.driver.WritePSOCFlashFast(5, 0x0102, 3, "abc"));
    const auto writes = rig.device.GetBulkWrites(3);
    ASSERT_EQ(writes.size(), 3u);
    // The frame is three writes to endpoint 3: an 8-byte opening, the data as it is, and an 8-byte
    // closing that ends with 5 and 0x0102, low byte first.
    EXPECT_EQ(writes[0].toHex(), QByteArray("fecacade00000000"));
    EXPECT_EQ(writes[1], QByteArray("abc"));
    EXPECT_EQ(writes[2].toHex(), QByteArray("ffe0ac0f05000201"));
    TrelisDriver none(false);
    EXPECT_FALSE(none.WritePSOCFlashFast(5, 1, 3, "abc"));
}

TEST(TrelisPeripheralsTest, LoggerBootMode)
{
    // The marker is static and so shared with other drivers. It is put back at the end, and the
    // checks in between are EXPECTs, which do not leave the test before that.
    const char previous = TrelisDriver::sLoggerAppMarker;
    TrelisDriver::sLoggerAppMarker = 'R';
    struct Case
    {
        const char* name;
        QByteArray version;
        QByteArray memory;
        bool memoryOk;
        bool result;
        bool boot;
    };
    QByteArray erased(64, '\xFF');
    QByteArray written = erased;
    written[40] = 0x12;
    // A version text that starts with the marker, as "Rovant" does, makes the call return false.
    // Otherwise the memory decides: byte 40 holding 0x12 means programmed, so boot is false, while
    // a block full of ff means boot mode. A failed or short read counts as boot mode too.
    const Case cases[] = {
        {"erased", Hex("0100") + "Boot", erased, true, true, true},
        {"programmed", Hex("0100") + "Boot", written, true, true, false},
        {"unreadable", Hex("0100") + "Boot", erased, false, true, true},
        {"short read", Hex("0100") + "Boot", erased.left(10), true, true, true},
        {"application", Hex("0100") + "Rovant", erased, true, false, false},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.device.AddInReply(242, 0, 0, c.version);
        rig.device.AddInReply(160, 0, 0x1000, c.memory, c.memoryOk);
        bool boot = false;
        EXPECT_EQ(rig.driver.IsRVNInBootMode(boot), c.result) << c.name;
        EXPECT_EQ(boot, c.boot) << c.name;
    }
    Rig failing;
    bool boot = false;
    EXPECT_FALSE(failing.driver.IsRVNInBootMode(boot));
    TrelisDriver::sLoggerAppMarker = previous;
}

TEST(TrelisPeripheralsTest, InterfaceIdOnTheNewerStorageKeepsTheRestOfTheArea)
{
    QByteArray area(256, '\0');
    for (int i = 0; i < 256; ++i)
        area[i] = static_cast<char>(i);
    // The id is stored low byte first: the area holds 5 now, and 0x109 has to become 09 01.
    area[0] = 0x05;
    area[1] = 0x00;
    Rig rig;
    // The older storage is tried first; its failure is what sends the driver to the area at
    // 0x1000.
    rig.device.AddInFailure(251, 0, 0x3400);
    rig.device.AddInReply(160, 0x1000, 0, area);
    rig.device.AddOutResult(251, 0x1000, 0x0600, true);
    rig.device.AddOutResult(251, 0x1000, 0x0500, true);
    rig.device.AddInReply(237, 0, 0, Hex("0901"));
    ASSERT_TRUE(rig.driver.SetNewInterfaceID(0x109));
    const auto writes = rig.device.GetVendorCalls(251);
    ASSERT_EQ(writes.size(), 3u);  // old-storage read, erase, write
    EXPECT_EQ(writes[1].index, 0x0600);
    EXPECT_EQ(writes[2].index, 0x0500);
    QByteArray expected = area;
    expected[0] = 0x09;
    expected[1] = 0x01;
    // The erase comes before the write and covers the area, so the driver writes back all 256
    // bytes it had read, with just the first two changed.
    EXPECT_EQ(writes[2].data, expected);
}

TEST(TrelisPeripheralsTest, InterfaceIdOnTheOlderStorage)
{
    Rig rig;
    rig.device.AddInReply(251, 0, 0x3400, Hex("0500aabbccddeeff"));
    rig.device.AddOutResult(251, 0, 0x3400, true);
    rig.device.AddInReply(237, 0, 0, Hex("0600"));
    ASSERT_TRUE(rig.driver.SetNewInterfaceID(6));
    const auto calls = rig.device.GetVendorCalls(251);
    ASSERT_EQ(calls.size(), 2u);
    // Unlike the newer storage, the older one does not keep the bytes after the id: aa to ff are
    // replaced by six ff bytes.
    EXPECT_EQ(calls[1].data.toHex(), QByteArray("0600ffffffffffff"));
    EXPECT_TRUE(rig.device.GetVendorCalls(160).empty());
}

TEST(TrelisPeripheralsTest, InterfaceIdFailures)
{
    {
        Rig rig;  // already set: nothing written
        rig.device.AddInReply(251, 0, 0x3400, Hex("0600000000000000"));
        EXPECT_TRUE(rig.driver.SetNewInterfaceID(6));
        EXPECT_EQ(rig.device.GetVendorCalls().size(), 1u);
    }
    {
        Rig rig;  // neither storage readable
        EXPECT_FALSE(rig.driver.SetNewInterfaceID(6));
        // One read is tried for each storage, and nothing is written.
        EXPECT_EQ(rig.device.GetVendorCalls().size(), 2u);
    }
    {
        Rig rig;  // erase refused
        // The area can be read, but no result is set for the erase, so it fails. The driver must
        // stop there without writing or asking for the id.
        rig.device.AddInReply(160, 0x1000, 0, QByteArray(256, '\0'));
        EXPECT_FALSE(rig.driver.SetNewInterfaceID(6));
        EXPECT_TRUE(rig.device.GetVendorCalls(237).empty());
    }
    {
        Rig rig;  // verification answers another id
        rig.device.AddInReply(251, 0, 0x3400, Hex("0500000000000000"));
        rig.device.AddOutResult(251, 0, 0x3400, true);
        // The write is accepted, yet the device still reports 5. Success depends on this answer
        // and not on the write alone.
        rig.device.AddInReply(237, 0, 0, Hex("0500"));
        EXPECT_FALSE(rig.driver.SetNewInterfaceID(6));
    }
}
