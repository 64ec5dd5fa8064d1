/*
 * Turns calls on TrelisDriver into USB vendor requests to the device, one small wrapper per
 * operation. Memory, firmware and JTAG calls use request numbers of their own, while most of the
 * rest share kReqExtended through ExtendedIn and ExtendedOut, which put a sub-command into the
 * index word. WritePSOCFlashFast is the exception and streams over a bulk endpoint. The wrappers
 * keep almost no state, so the order of calls is up to the caller. Only a few methods run a
 * sequence themselves, such as SetNewInterfaceID, which reads, rewrites and then verifies the
 * stored id.
 */
#include "Trelis/TrelisDriver.h"

#include "Trelis/TrelisProtocol.h"

#include "Usb/UsbDriver.h"

#include <QtDebug>

#include <algorithm>
#include <cstring>

using namespace TrelisProtocol;

// IsRVNInBootMode compares this with the first character of the firmware version text and gives no
// answer when they match.
char TrelisDriver::sLoggerAppMarker = 'A';

namespace {

constexpr int kReqMemory = 160;
constexpr int kReqFirmwareValid = 161;
constexpr int kReqFirmwareGeneration = 162;
constexpr int kReqUnlockUpgrade = 163;
constexpr int kReqJtagBit = 244;
constexpr int kReqJtagBitsOut = 245;
constexpr int kReqJtagBitsIn = 246;
constexpr int kReqEepromRead = 247;
constexpr int kReqEepromWrite = 248;
constexpr int kReqExtended = 251;
constexpr int kReqFauxProductID = 237;

constexpr int kCpuControlAddress = 0x7F92;
// A block of 128 bits is 16 bytes, and a packet holds one block of TMS followed by one of TDI,
// which makes the 32 bytes of kJtagPacketSize. The two constants and the offset 16 in SendJTAGBits
// must change together.
constexpr int kJtagBlockBits = 128;
constexpr int kJtagPacketSize = 32;
// Limit in bytes for a single addressed EEPROM write; the overload without an address does not
// apply it.
constexpr long kEepromAddressedMax = 32;
constexpr int kPsocEndpoint = 3;
constexpr int kInterfaceIDAddress = 0x1000;
constexpr int kInterfaceIDAreaSize = 256;
constexpr int kOldInterfaceIDSize = 8;
constexpr int kBootCheckAddress = 0x10000000;
constexpr int kBootCheckSize = 64;

// Sub-commands of kReqExtended. Each value travels in the high byte of the 16-bit index word, so
// it has to fit in 8 bits. Several serve both directions, for example ExtRam, where the choice of
// ExtendedIn or ExtendedOut decides between read and write; flash has separate codes for the two.
enum Extended {
    ExtWriteLCD = 0x01,
    ExtResetLCD = 0x02,
    ExtRam = 0x03,
    ExtReadFlash = 0x04,
    ExtWriteFlash = 0x05,
    ExtEraseFlashSector = 0x06,
    ExtFlashID = 0x08,
    ExtRTC = 0x09,
    ExtPower = 0x0A,
    ExtEraseFlash = 0x0B,
    ExtXData = 0x0C,
    ExtStartButtonTest = 0x0D,
    ExtReadButtonTest = 0x0E,
    ExtInterruptTest = 0x0F,
    ExtEeprom = 0x10,
    ExtCopyRamToFlash = 0x11,
    ExtResetHardware = 0x12,
    ExtRtsCts = 0x13,
    ExtSerialFifo = 0x14,
    ExtADC = 0x15,
    ExtCopyRamToFPGA = 0x17,
    ExtExecuteCode = 0x18,
    ExtCopyStatus = 0x19,
    ExtMSP430Cmd = 0x1A,
    ExtCopyRamToMSP430 = 0x1B,
    ExtMSP430Response = 0x1C,
    ExtPrinter = 0x1D,
    ExtRvnVersions = 0x1E,
    ExtUsbDevicePort = 0x1F,
    ExtBootLoader = 0x21,
    ExtCpldFpgaVersion = 0x22,
    ExtPsocFlash = 0x24,
    ExtBattery = 0x25,
    ExtParity = 0x27,
    ExtIAP = 0x28,
    ExtTIBleBootloader = 0x32,
    ExtOldInterfaceID = 0x34,
    ExtMFi = 0x36,
};

// Low half of an address for the request's value word. Together with AddressLow it carries 24
// bits: 0x123456 is sent as value 0x3456 and low byte 0x12, and bits 24 and up are dropped.
int AddressValue(long address)
{
    return static_cast<int>(address & 0xFFFF);
}

// Yields bits 16 to 23 of the address, the part that goes beside the sub-command in the index
// word.
int AddressLow(long address)
{
    return static_cast<int>((address >> 16) & 0xFF);
}

} // namespace

// The index word is the sub-command in the high byte and low in the low byte, so sub 0x04 with low
// 0x12 gives 0x0412. Masking low keeps an oversized argument from altering the sub-command.
bool TrelisDriver::ExtendedIn(int sub, int value, int low, void* data, int length, int* received)
{
    return VendorRequestIn(kReqExtended, value, (sub << 8) | (low & 0xFF), data, length, received);
}

bool TrelisDriver::ExtendedOut(int sub, int value, int low, const void* data, int length)
{
    return VendorRequestOut(kReqExtended, value, (sub << 8) | (low & 0xFF), data, length);
}

// Shared by the three copy commands, which differ only in sub. The 32-bit fields go in the data
// stage because value and index could not hold them, and their order of destination, source,
// length is fixed by the offsets 0, 4 and 8.
bool TrelisDriver::SendCopyRecord(int sub, std::uint32_t destination, std::uint32_t source, std::uint32_t length)
{
    unsigned char record[12];
    WriteLE32(record, destination);
    WriteLE32(record + 4, source);
    WriteLE32(record + 8, length);
    return ExtendedOut(sub, 0, 0, record, 12);
}

// ---- memory and firmware state

bool TrelisDriver::LoadFirmware(long length, long address, unsigned char* data)
{
    // Here the index word has no sub-command in it, so the upper 16 address bits fit whole and the
    // full 32-bit address space is reachable, unlike the 24 bits of the extended requests.
    return VendorRequestOut(kReqMemory, AddressValue(address), static_cast<int>((address >> 16) & 0xFFFF), data,
                            static_cast<int>(length));
}

bool TrelisDriver::ReadFirmware(long length, long address, unsigned char* data)
{
    return VendorRequestIn(kReqMemory, AddressValue(address), static_cast<int>((address >> 16) & 0xFFFF), data,
                           static_cast<int>(length), nullptr);
}

bool TrelisDriver::ReadMemory(void* data, int address, int length, int* received)
{
    // The conversion to unsigned makes the shift fill with zeros. An address with the top bit set,
    // such as 0x80000000, then gives index 0x8000 instead of a negative number.
    const unsigned int a = static_cast<unsigned int>(address);
    return VendorRequestIn(kReqMemory, static_cast<int>(a & 0xFFFF), static_cast<int>(a >> 16), data, length,
                           received);
}

bool TrelisDriver::WriteMemory(const void* data, int address, int length)
{
    const unsigned int a = static_cast<unsigned int>(address);
    return VendorRequestOut(kReqMemory, static_cast<int>(a & 0xFFFF), static_cast<int>(a >> 16), data, length);
}

// Uses the ordinary memory write request on the one-byte control register at kCpuControlAddress: 1
// holds the processor in reset, 0 lets it run. A caller that holds it must make a second call with
// false to release it.
bool TrelisDriver::AnchorReset(bool hold)
{
    const unsigned char byte = hold ? 1 : 0;
    return VendorRequestOut(kReqMemory, kCpuControlAddress, 0, &byte, 1);
}

bool TrelisDriver::IsFirmwareValid()
{
    unsigned char byte = 0;
    int received = 0;
    // A failed request, an empty answer and a zero byte all give false, so the caller cannot tell
    // invalid firmware from a device that did not answer.
    return VendorRequestIn(kReqFirmwareValid, 0, 0, &byte, 1, &received) && received >= 1 && byte != 0;
}

int TrelisDriver::GetFirmwareGeneration()
{
    unsigned char byte = 0;
    int received = 0;
    if (VendorRequestIn(kReqFirmwareGeneration, 0, 0, &byte, 1, &received) && received >= 1)
        return byte;
    // Generation 1 is the fallback for a device that fails the request or returns no data.
    return 1;
}

bool TrelisDriver::UnlockUpgrade(int code)
{
    // The code travels in the value word with no data stage, so only its low 16 bits reach the
    // device.
    return VendorRequestOut(kReqUnlockUpgrade, code & 0xFFFF, 0, nullptr, 0);
}

// ---- JTAG and configuration EEPROM

bool TrelisDriver::SendJTAGBit(bool tms, bool tdi, bool* tdo)
{
    unsigned char byte = 0;
    int received = 0;
    // TMS takes bit 0 of the value word and TDI bit 8, so both set gives 0x0101. The clocked-out
    // TDO level comes back in the same request, which saves a second transfer per bit.
    const bool ok = VendorRequestIn(kReqJtagBit, (tms ? 1 : 0) | ((tdi ? 1 : 0) << 8), 0, &byte, 1, &received);
    if (tdo)
        *tdo = byte != 0;
    return ok;
}

// Shifts count bits in blocks of up to 128, bit 0 of each byte first. For 200 bits the first pass
// sends 128 bits from 16 bytes and the second sends 72 bits from 9 bytes at offset 16. tms and tdi
// are required, while tdo may be null when the output is of no interest. The first failing
// transfer ends the loop, with earlier blocks already shifted into the device.
bool TrelisDriver::SendJTAGBits(long count, unsigned char* tms, unsigned char* tdi, unsigned char* tdo)
{
    if (count <= 0 || !tms || !tdi)
        return false;
    long done = 0;
    long byteOffset = 0;
    bool result = false;
    while (done < count) {
        const int bits = static_cast<int>(std::min<long>(count - done, kJtagBlockBits));
        const int bytes = (bits + 7) / 8;
        // The packet is zeroed and always sent at full size, so a short last block is padded; the
        // bit count in the value word tells the device how much of it counts.
        unsigned char packet[kJtagPacketSize] = {};
        std::memcpy(packet, tms + byteOffset, static_cast<size_t>(bytes));
        std::memcpy(packet + 16, tdi + byteOffset, static_cast<size_t>(bytes));
        result = VendorRequestOut(kReqJtagBitsOut, bits, 0, packet, kJtagPacketSize);
        // TDO is fetched by a second request for the block just sent, so it has to happen before
        // the next block goes out.
        if (result && tdo) {
            unsigned char answer[16] = {};
            int received = 0;
            result = VendorRequestIn(kReqJtagBitsIn, bits, 0, answer, bytes, &received);
            if (result) {
                for (int i = 0; i < bits; ++i) {
                    const long bit = done + i;
                    // Bits are merged one at a time so that bits past count in the caller's last
                    // byte survive. With count 130 the second block has 2 bits, and only bits 0
                    // and 1 of tdo[16] change.
                    const unsigned char mask = static_cast<unsigned char>(1u << (bit % 8));
                    if ((answer[i / 8] >> (i % 8)) & 1)
                        tdo[bit / 8] |= mask;
                    else
                        tdo[bit / 8] &= static_cast<unsigned char>(~mask);
                }
            }
        }
        if (!result)
            break;
        byteOffset += bytes;
        done += bits;
    }
    return result;
}

// This overload passes no address and uses a dedicated request; the one that takes an address goes
// through ExtEeprom.
bool TrelisDriver::WriteConvEEPROM(void* data, long length)
{
    return VendorRequestOut(kReqEepromWrite, 0, 0, data, static_cast<int>(length));
}

bool TrelisDriver::ReadConvEEPROM(void* data, long length, int* received)
{
    return VendorRequestIn(kReqEepromRead, 0, 0, data, static_cast<int>(length), received);
}

bool TrelisDriver::WriteConvEEPROM(void* data, long address, long length)
{
    // Oversized writes are refused before anything is sent, so callers must split longer data into
    // pieces of at most 32 bytes and advance the address themselves.
    if (length > kEepromAddressedMax)
        return false;
    return ExtendedOut(ExtEeprom, static_cast<int>(address & 0xFFFF), 0, data, static_cast<int>(length));
}

bool TrelisDriver::ReadConvEEPROM(void* data, long address, long length, int* received)
{
    return ExtendedIn(ExtEeprom, static_cast<int>(address & 0xFFFF), 0, data, static_cast<int>(length), received);
}

// ---- extended requests

bool TrelisDriver::WriteLCD(int position, const char* text, int length)
{
    // A zero length with text present means the text is zero-terminated and gets measured; the
    // terminator is not sent. Null text sends the position alone, whatever length says.
    if (text && length == 0)
        length = static_cast<int>(std::strlen(text));
    return ExtendedOut(ExtWriteLCD, position, 0, text, text ? length : 0);
}

// Offered with TrelisDriver's interface; only the tests ask for it.
bool TrelisDriver::ResetLCD() { return ExtendedIn(ExtResetLCD, 0, 0, nullptr, 0, nullptr); }

// Only the low 24 bits of the address are sent, split by AddressValue and AddressLow. The RAM,
// flash and XData calls below share this scheme.
bool TrelisDriver::ReadRam(void* data, long address, int length, int* received)
{
    return ExtendedIn(ExtRam, AddressValue(address), AddressLow(address), data, length, received);
}

bool TrelisDriver::WriteRam(const void* data, long address, int length)
{
    return ExtendedOut(ExtRam, AddressValue(address), AddressLow(address), data, length);
}

bool TrelisDriver::ReadFlash(void* data, long address, int length, int* received)
{
    return ExtendedIn(ExtReadFlash, AddressValue(address), AddressLow(address), data, length, received);
}

bool TrelisDriver::WriteFlash(const void* data, long address, int length)
{
    return ExtendedOut(ExtWriteFlash, AddressValue(address), AddressLow(address), data, length);
}

bool TrelisDriver::EraseFlashSector(long address)
{
    // The address alone selects the sector, so there is no data stage.
    return ExtendedOut(ExtEraseFlashSector, AddressValue(address), AddressLow(address), nullptr, 0);
}

// Offered with TrelisDriver's interface; only the tests ask for it.
bool TrelisDriver::GetFlashID(long* id)
{
    // Cleared first so that a failed request leaves 0 instead of the caller's old value. A null id
    // is allowed and turns the call into a plain probe.
    if (id)
        *id = 0;
    unsigned char bytes[2] = {};
    int received = 0;
    const bool ok = ExtendedIn(ExtFlashID, 0, 0, bytes, 2, &received);
    if (ok && id)
        *id = ReadLE16(bytes);
    return ok;
}

// Offered with TrelisDriver's interface; nothing here asks for it yet.
bool TrelisDriver::ReadRTC(void* data, int address, int length, int* received)
{
    // Only the low 8 bits of the address are used, so 0x105 reads from 0x05.
    return ExtendedIn(ExtRTC, address & 0xFF, 0, data, length, received);
}

// Offered with TrelisDriver's interface; only the tests ask for it.
bool TrelisDriver::WriteRTC(const void* data, int address, int length)
{
    return ExtendedOut(ExtRTC, address & 0xFF, 0, data, length);
}

// The command sits in the value word, and the request has no data stage although it is sent as an
// inbound one.
bool TrelisDriver::SendPowerCmd(int command) { return ExtendedIn(ExtPower, command, 0, nullptr, 0, nullptr); }
bool TrelisDriver::EraseFlash() { return ExtendedIn(ExtEraseFlash, 0, 0, nullptr, 0, nullptr); }

bool TrelisDriver::ReadXData(void* data, long address, int length, int* received)
{
    return ExtendedIn(ExtXData, AddressValue(address), AddressLow(address), data, length, received);
}

// Offered with TrelisDriver's interface; only the tests ask for it.
bool TrelisDriver::WriteXData(const void* data, long address, int length)
{
    return ExtendedOut(ExtXData, AddressValue(address), AddressLow(address), data, length);
}

// Offered with TrelisDriver's interface; nothing here asks for it yet.
bool TrelisDriver::StartButtonTest() { return ExtendedIn(ExtStartButtonTest, 0, 0, nullptr, 0, nullptr); }

// Offered with TrelisDriver's interface; nothing here asks for it yet.
bool TrelisDriver::ReadButtonTest(unsigned long* state)
{
    // The state is zeroed up front and filled from a single byte on success, so it lies between 0
    // and 255.
    if (state)
        *state = 0;
    unsigned char byte = 0;
    int received = 0;
    const bool ok = ExtendedIn(ExtReadButtonTest, 0, 0, &byte, 1, &received);
    if (ok && state)
        *state = byte;
    return ok;
}

// Offered with TrelisDriver's interface; nothing here asks for these yet.
bool TrelisDriver::StartInterruptMsgTest() { return ExtendedIn(ExtInterruptTest, 1, 0, nullptr, 0, nullptr); }
// The value word picks the action of ExtInterruptTest: 1 starts, 2 stops and 3 sends a single
// message.
bool TrelisDriver::StopInterruptMsgTest() { return ExtendedIn(ExtInterruptTest, 2, 0, nullptr, 0, nullptr); }

// Offered with TrelisDriver's interface; only the tests ask for it.
bool TrelisDriver::OneShotInterruptMsgTest(int byte)
{
    // The message byte shares the value word with action 3: byte 0x41 gives 0x4103.
    return ExtendedIn(ExtInterruptTest, ((byte & 0xFF) << 8) | 3, 0, nullptr, 0, nullptr);
}

bool TrelisDriver::CopyRamToFlash(std::uint32_t destination, std::uint32_t source, std::uint32_t length)
{
    return SendCopyRecord(ExtCopyRamToFlash, destination, source, length);
}

bool TrelisDriver::ResetHardware() { return ExtendedOut(ExtResetHardware, 0, 0, nullptr, 0); }
// Offered with TrelisDriver's interface; nothing here asks for it yet.
bool TrelisDriver::SetRtsState(bool on) { return ExtendedOut(ExtRtsCts, on ? 1 : 0, 0, nullptr, 0); }

// Offered with TrelisDriver's interface; only the tests ask for it.
bool TrelisDriver::GetRtsCtsState(bool* rts, bool* cts)
{
    unsigned char byte = 0;
    int received = 0;
    const bool ok = ExtendedIn(ExtRtsCts, 0, 0, &byte, 1, &received);
    // Bit 0 is RTS and bit 1 is CTS, so an answer of 2 means RTS off and CTS on. Either pointer
    // may be null.
    if (rts)
        *rts = (byte & 1) != 0;
    if (cts)
        *cts = (byte & 2) != 0;
    return ok;
}

bool TrelisDriver::WriteSerialFifo(const void* data, int length)
{
    // The FIFO has no address, so value and low stay zero and the direction of the request alone
    // separates this from ReadSerialFifo.
    return ExtendedOut(ExtSerialFifo, 0, 0, data, length);
}

bool TrelisDriver::ReadSerialFifo(void* data, int length, int* received)
{
    return ExtendedIn(ExtSerialFifo, 0, 0, data, length, received);
}

// Offered with TrelisDriver's interface; only the tests ask for it.
bool TrelisDriver::ReadADC(unsigned short* value)
{
    // A null pointer is refused before the device is asked, and value is written only after
    // exactly two bytes arrive.
    if (!value)
        return false;
    unsigned char bytes[2] = {};
    int received = 0;
    if (!ExtendedIn(ExtADC, 0, 0, bytes, 2, &received) || received != 2)
        return false;
    *value = ReadLE16(bytes);
    return true;
}

bool TrelisDriver::CopyRamToFPGA(std::uint32_t destination, std::uint32_t source, std::uint32_t length)
{
    return SendCopyRecord(ExtCopyRamToFPGA, destination, source, length);
}

bool TrelisDriver::ExecuteCode(std::uint32_t address)
{
    // The address goes in the data stage so that all 32 bits reach the device; the value word and
    // low byte would carry only 24.
    unsigned char bytes[4];
    WriteLE32(bytes, address);
    return ExtendedOut(ExtExecuteCode, 0, 0, bytes, 4);
}

bool TrelisDriver::GetCopyStatus(int* status)
{
    unsigned char bytes[4] = {};
    int received = 0;
    const bool ok = ExtendedIn(ExtCopyStatus, 0, 0, bytes, 4, &received);
    // The caller's status is left untouched when the request fails, so the return value has to be
    // checked first.
    if (ok && status)
        *status = static_cast<int>(ReadLE32(bytes));
    return ok;
}

bool TrelisDriver::WriteRvnMSP430Cmd(int value, bool flag, const void* data, int length)
{
    return ExtendedOut(ExtMSP430Cmd, value, flag ? 1 : 0, data, length);
}

bool TrelisDriver::CopyRamToRVNMSP430(std::uint32_t destination, std::uint32_t source, std::uint32_t length)
{
    return SendCopyRecord(ExtCopyRamToMSP430, destination, source, length);
}

// Works in two steps under one sub-command. Value 0 fetches a 6-byte header whose first word must
// be nonzero, otherwise there is no response to collect and the call returns false. Value 1 then
// fetches the response data. The second header word is handed out through value, which is
// therefore already set if the data step fails.
bool TrelisDriver::ReadRvnMSP430Response(long* value, void* data, long length, int* received)
{
    if (received)
        *received = 0;
    unsigned char header[6] = {};
    int count = 0;
    if (!ExtendedIn(ExtMSP430Response, 0, 0, header, 6, &count) || count != 6 || ReadLE16(header) == 0)
        return false;
    if (value)
        *value = ReadLE16(header + 2);
    return ExtendedIn(ExtMSP430Response, 1, 0, data, static_cast<int>(length), received);
}

// Offered with TrelisDriver's interface; only the tests ask for it.
bool TrelisDriver::WriteRVNPrinter(const void* data, int length, const void* setup)
{
    // The optional setup block must be 8 bytes long and goes ahead under value 1. The data then
    // follows under value 2, or under value 3 when there was no setup. If the setup fails, no data
    // is sent.
    if (setup && !ExtendedOut(ExtPrinter, 1, 0, setup, 8))
        return false;
    return ExtendedOut(ExtPrinter, setup ? 2 : 3, 0, data, length);
}

// Offered with TrelisDriver's interface; nothing here asks for it yet.
bool TrelisDriver::ReadRVNPrinter(void* data, int length, int* received, const void* setup)
{
    // Cleared before the setup stage, because a failure there returns without reaching the read
    // that would report a count.
    if (received)
        *received = 0;
    if (setup && !ExtendedOut(ExtPrinter, 1, 0, setup, 8))
        return false;
    return ExtendedIn(ExtPrinter, setup ? 2 : 3, 0, data, length, received);
}

// Offered with TrelisDriver's interface; only the tests ask for it.
int TrelisDriver::IsRVNPrinterBusy()
{
    unsigned char byte = 0;
    int received = 0;
    // A failed request gives 0, the same result as a zero byte from the device.
    if (!ExtendedIn(ExtPrinter, 4, 0, &byte, 1, &received))
        return 0;
    return byte;
}

bool TrelisDriver::GetAllRVNFirmwareVersions(unsigned& a, unsigned& b, unsigned& c)
{
    a = b = c = 0;
    unsigned char bytes[6] = {};
    int received = 0;
    const bool ok = ExtendedIn(ExtRvnVersions, 0, 0, bytes, 6, &received);
    if (ok) {
        unsigned* versions[3] = {&a, &b, &c};
        // Each version is two bytes, with the second moved to the upper half: bytes 5 and 2 give
        // (2 << 16) + 5 = 131077. The bound accepts complete pairs only, so an answer of 4 bytes
        // fills a and b and leaves c at 0.
        for (int i = 0; i < 3 && 2 * i + 1 < received; ++i)
            *versions[i] = (static_cast<unsigned>(bytes[2 * i + 1]) << 16) + bytes[2 * i];
    }
    return ok;
}

// Offered with TrelisDriver's interface; only the tests ask for it.
bool TrelisDriver::WriteRVNUsbDevice(int port, const void* data, int length, const void* setup)
{
    if (setup && !ExtendedOut(ExtUsbDevicePort, 1, 0, setup, 8))
        return false;
    // Uses the same values 1, 2 and 3 as the printer calls, with the port number added in the low
    // byte of the index for the data stage.
    return ExtendedOut(ExtUsbDevicePort, setup ? 2 : 3, port, data, length);
}

// Offered with TrelisDriver's interface; nothing here asks for it yet.
bool TrelisDriver::ReadRVNUsbDevice(int port, void* data, int length, int* received, const void* setup)
{
    if (received)
        *received = 0;
    if (setup && !ExtendedOut(ExtUsbDevicePort, 1, 0, setup, 8))
        return false;
    return ExtendedIn(ExtUsbDevicePort, setup ? 2 : 3, port, data, length, received);
}

bool TrelisDriver::GoBootLoader(int mode) { return ExtendedOut(ExtBootLoader, mode, 0, nullptr, 0); }

// The value word chooses which version is read. The answer has its high byte first, so bytes 1 and
// 4 give 1 * 256 + 4 = 260. The version is written only for a two-byte answer.
bool TrelisDriver::GetCpldFpgaVersion(int select, int* version)
{
    unsigned char bytes[2] = {};
    int received = 0;
    if (!ExtendedIn(ExtCpldFpgaVersion, select, 0, bytes, 2, &received) || !version || received != 2)
        return false;
    *version = bytes[0] * 256 + bytes[1];
    return true;
}

// The row takes the low byte of the index word, so it must lie in 0 to 255; value takes the full
// value word.
bool TrelisDriver::WritePSOCFlash(int row, int value, const void* data, int length)
{
    return ExtendedOut(ExtPsocFlash, value, row, data, length);
}

// Offered with TrelisDriver's interface; nothing here asks for it yet.
bool TrelisDriver::ReadPSOCFlash(int row, int value, void* data, int length, int* received)
{
    return ExtendedIn(ExtPsocFlash, value, row, data, length, received);
}

// Sends the row over the bulk endpoint as three transfers in fixed order: an 8-byte header with a
// marker, the data, and an 8-byte trailer with a second marker. The target comes last, in the
// trailer, where row and second have 16 bits each, more than the 8 bits WritePSOCFlash has for a
// row.
bool TrelisDriver::WritePSOCFlashFast(int row, int second, int length, const void* data)
{
    if (!mUsbDriver)
        return false;
    unsigned char header[8] = {};
    WriteLE32(header, 0xDECACAFEu);
    unsigned char trailer[8] = {};
    WriteLE32(trailer, 0x0FACE0FFu);
    WriteLE16(trailer + 4, static_cast<std::uint16_t>(row));
    WriteLE16(trailer + 6, static_cast<std::uint16_t>(second));
    int written = 0;
    mUsbDriver->BulkWriteRequest(kPsocEndpoint, header, 8, &written);
    mUsbDriver->BulkWriteRequest(kPsocEndpoint, data, length, &written);
    return mUsbDriver->BulkWriteRequest(kPsocEndpoint, trailer, 8, &written);
}

// Offered with TrelisDriver's interface; only the tests ask for it.
bool TrelisDriver::ReadBatteryLevel(int& level, bool& first, bool& second)
{
    unsigned char bytes[10] = {};
    int received = 0;
    // A reply of any other size is rejected before the references are touched, so the caller's
    // values survive a failure. The level is taken from the first two bytes and the flags from
    // bits 0 and 1 of byte 8.
    if (!ExtendedIn(ExtBattery, 0, 0, bytes, 10, &received) || received != 10)
        return false;
    level = ReadLE16(bytes);
    first = (bytes[8] & 1) != 0;
    second = (bytes[8] & 2) != 0;
    return true;
}

bool TrelisDriver::SetParity(int parity) { return ExtendedOut(ExtParity, parity, 0, nullptr, 0); }
// The state travels in the value word as 1 or 0, with no data stage.
bool TrelisDriver::SetIAPState(bool on) { return ExtendedOut(ExtIAP, on ? 1 : 0, 0, nullptr, 0); }

// Offered with TrelisDriver's interface; nothing here asks for it yet.
bool TrelisDriver::WriteTIBleBootloaderRequest(const void* data, int length)
{
    return ExtendedOut(ExtTIBleBootloader, 0, 0, data, length);
}

// Offered with TrelisDriver's interface; nothing here asks for it yet.
bool TrelisDriver::ReadTIBleBootloaderRequest(void* data, int length, int* received)
{
    return ExtendedIn(ExtTIBleBootloader, 0, 0, data, length, received);
}

// Offered with TrelisDriver's interface; only the tests ask for it.
bool TrelisDriver::GetMFiCoprocessorInfo(int& a, int& b, bool& c)
{
    unsigned char bytes[7] = {};
    int received = 0;
    if (!ExtendedIn(ExtMFi, 0, 0, bytes, 7, &received) || received != 7)
        return false;
    a = static_cast<int>(ReadLE32(bytes));
    // The cast to a signed 16-bit type restores negative values: 0xFFFF becomes -1 instead of
    // 65535.
    b = static_cast<std::int16_t>(ReadLE16(bytes + 4));
    c = bytes[6] != 0;
    return true;
}

// Offered with TrelisDriver's interface; only the tests ask for it.
bool TrelisDriver::IsRVNInBootMode(bool& boot)
{
    long major = 0;
    long minor = 0;
    char text[64] = {};
    if (!GetFirmwareVersion(major, minor, text, sizeof(text)) || text[0] == sLoggerAppMarker)
        return false;
    // Set before the read so that unreadable memory also reports boot mode.
    boot = true;
    unsigned char memory[kBootCheckSize];
    int received = 0;
    // A short read counts as a failed one.
    if (!ReadMemory(memory, kBootCheckAddress, kBootCheckSize, &received) || received != kBootCheckSize)
        return true;
    for (unsigned char byte : memory) {
        if (byte != 0xFF) {
            boot = false;
            break;
        }
    }
    return true;
}

// Offered with TrelisDriver's interface; only the tests ask for it.
bool TrelisDriver::SetNewInterfaceID(int id)
{
    unsigned char area[kInterfaceIDAreaSize];
    std::memset(area, 0xFF, sizeof(area));
    int received = 0;
    bool older = false;
    if (ExtendedIn(ExtOldInterfaceID, 0, 0, area, kOldInterfaceIDSize, &received) &&
        received == kOldInterfaceIDSize) {
        older = true;
    } else {
        // The first attempt may have put some bytes into area, so it is refilled before the second
        // read.
        std::memset(area, 0xFF, sizeof(area));
        received = 0;
        if (!ReadMemory(area, kInterfaceIDAddress, kInterfaceIDAreaSize, &received) ||
            received != kInterfaceIDAreaSize) {
            qWarning("SetNewInterfaceID: Failed to read interface ID storage area");
            return false;
        }
    }
    // An unchanged id returns early, which spares the flash an erase cycle.
    if (ReadLE16(area) == (id & 0xFFFF)) {
        qDebug("SetNewInterfaceID: Interface ID already set to %d", id);
        return true;
    }
    if (older) {
        // The old record is rebuilt from scratch: the id in the first two bytes and 0xFF in the
        // other six.
        std::memset(area, 0xFF, sizeof(area));
        WriteLE16(area, static_cast<std::uint16_t>(id));
        if (!ExtendedOut(ExtOldInterfaceID, 0, 0, area, kOldInterfaceIDSize)) {
            qWarning("SetNewInterfaceID: Failed to write old interface ID storage area");
            return false;
        }
    } else {
        // The rest of the sector is kept: only the id is patched in.
        WriteLE16(area, static_cast<std::uint16_t>(id));
        // The erase has to follow the read, since area then holds the only copy of the other
        // bytes, and precede the write, since flash must be erased before it is programmed.
        if (!EraseFlashSector(kInterfaceIDAddress)) {
            qWarning("SetNewInterfaceID: Failed to erase new interface ID storage area");
            return false;
        }
        if (!WriteFlash(area, kInterfaceIDAddress, kInterfaceIDAreaSize)) {
            qWarning("SetNewInterfaceID: Failed to write new interface ID storage area");
            return false;
        }
    }
    unsigned char answer[2] = {};
    int count = 0;
    // A failed or short answer becomes -1, which matches no 16-bit id and so fails the comparison
    // below.
    const int reported =
        (VendorRequestIn(kReqFauxProductID, 0, 0, answer, 2, &count) && count == 2) ? ReadLE16(answer) : -1;
    if (reported != id) {
        qWarning("SetNewInterfaceID: Interface ID verification failed: %d/%d", reported, id);
        return false;
    }
    return true;
}
