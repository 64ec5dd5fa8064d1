/*
 * Talks to a link's Bluetooth module in text commands through the serial FIFO, and to the link's
 * own pairing table through USB vendor requests. LoadSettings gathers the module's replies in the
 * shared buffer mReply and parses version, address and name from it; SaveSettings sends its
 * commands, runs LoadSettings again and searches that same buffer for them. The operations that
 * clear, transfer or dump whole pairing tables load the settings first, because the version code
 * decides which listing command the module gets and whether a local table is expected. Replies
 * carry no length, so the code pauses after a command and then reads what has arrived; the pauses
 * are part of the protocol.
 */
#include "Modules/BTModuleSettings.h"

#include "Programmer/FirmwareSettings.h"
#include "System/ZSystemUtility.h"
#include "Trelis/TrelisDriver.h"
#include "Usb/UsbDriver.h"

#include <QRegularExpression>
#include <QStringList>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifndef OSTRANA_BT_MODULE_PIN
#define OSTRANA_BT_MODULE_PIN "0000"
#endif
#ifndef OSTRANA_PAIRING_TABLE_WRITE_GUARD
#define OSTRANA_PAIRING_TABLE_WRITE_GUARD 0
#endif
#ifndef OSTRANA_PAIRING_TABLE_CLEAR_GUARD
#define OSTRANA_PAIRING_TABLE_CLEAR_GUARD 0
#endif

namespace {

// One vendor request number serves table slots, table header and UART rate. The index argument
// tells them apart, and a slot number is added to kSlotIndex.
constexpr int kRequest = 251;
constexpr int kSlotIndex = 0x3000;
constexpr int kStatsIndex = 0x3100;
constexpr int kUartRateIndex = 0x2F00;
// Upper limit for the slots ReadLocalPairingTable reads, because the count in the table header is
// a 16-bit number from the device and could be as large as 65535.
constexpr int kMaxSlots = 500;

// Kept apart from the PIN so that SaveSettings can name this command in a warning without showing
// the digits.
const char* const kPinCommand = "SET BT AUTH * ";
// Written after the name and the PIN, in this order.
const char* const kFixedCommands[] = {
        "SET BT SSP 3 0",
        "SET BT CLASS 240408",
        "SET CONTROL INIT sdp add 00000000-deca-fade-deca-deafdecacaff Wireless iAP",
        "SET CONTROL CD 80 0",
        "SET BT PAGEMODE 3 2000 1",
        "SET CONTROL ECHO 3",
};

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Two hexadecimal digits at text; -1 otherwise.
int HexPair(const char* text)
{
    const int high = HexDigit(text[0]);
    // The second character is read only after the first proved to be a digit, so a string that
    // ends here is not read past its terminator. For "a7" the result is 10 * 16 + 7 = 167.
    if (high < 0)
        return -1;
    const int low = HexDigit(text[1]);
    return low < 0 ? -1 : high * 16 + low;
}

// Splitting the value by hand keeps the stored layout independent of the host's byte order: 0x1234
// becomes 0x34, 0x12.
void PutLE16(unsigned char* bytes, std::uint16_t value)
{
    bytes[0] = static_cast<unsigned char>(value & 0xFF);
    bytes[1] = static_cast<unsigned char>(value >> 8);
}

std::uint16_t GetLE16(const unsigned char* bytes)
{
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

QString AddressText(const std::uint8_t* address)
{
    return QString::asprintf("%02x:%02x:%02x:%02x:%02x:%02x", address[0], address[1], address[2], address[3],
                             address[4], address[5]);
}

} // namespace

// Writes each field at a fixed offset instead of copying the struct, so padding and host byte
// order have no influence. The offsets 0, 2, 4, 5, 6, 12 and 28 fill the 32 bytes of kSize without
// a gap, and FromBytes has to use the same ones.
void PairingTableEntry::ToBytes(unsigned char* bytes) const
{
    PutLE16(bytes, signature);
    PutLE16(bytes + 2, sequence);
    bytes[4] = keyType;
    bytes[5] = slot;
    std::memcpy(bytes + 6, address, 6);
    std::memcpy(bytes + 12, linkKey, 16);
    std::memcpy(bytes + 28, reserved, 4);
}

void PairingTableEntry::FromBytes(const unsigned char* bytes)
{
    signature = GetLE16(bytes);
    sequence = GetLE16(bytes + 2);
    keyType = bytes[4];
    slot = bytes[5];
    std::memcpy(address, bytes + 6, 6);
    std::memcpy(linkKey, bytes + 12, 16);
    // The reserved bytes are carried along as they are, so reading an entry and writing it again
    // does not alter them.
    std::memcpy(reserved, bytes + 28, 4);
}

// Only the first 10 of the 16 header bytes are decoded; the remaining six are ignored.
void PairingTableStats::FromBytes(const unsigned char* bytes)
{
    signature = GetLE16(bytes);
    slots = GetLE16(bytes + 2);
    used = GetLE16(bytes + 4);
    sequence = GetLE16(bytes + 6);
    nextFree = GetLE16(bytes + 8);
}

// Trims the setting before matching it, so surrounding blanks do no harm. Anything but four ASCII
// digits gives an empty string, on which SaveSettings gives up before it sends a command.
QString BTModuleSettings::GetModulePin()
{
    const QString pin = FirmwareSettings::ReadText("Firmware/BluetoothModulePin", OSTRANA_BT_MODULE_PIN).trimmed();
    static const QRegularExpression fourDigits(QStringLiteral("^[0-9]{4}$"));
    return fourDigits.match(pin).hasMatch() ? pin : QString();
}

// The guard travels as the value argument of the vendor request. With 0, WritePairingTableEntry
// refuses without contacting the device.
int BTModuleSettings::GetWriteGuard()
{
    return int(FirmwareSettings::ReadValue("Firmware/PairingTableWriteGuard", OSTRANA_PAIRING_TABLE_WRITE_GUARD,
                                           0xFFFF));
}

// Separate from the write guard, so clearing can be enabled or left disabled independently of
// writing.
int BTModuleSettings::GetClearGuard()
{
    return int(FirmwareSettings::ReadValue("Firmware/PairingTableClearGuard", OSTRANA_PAIRING_TABLE_CLEAR_GUARD,
                                           0xFFFF));
}

qint64 BTModuleSettings::VersionCode() const
{
    // Version 5.0.2 build 901 gives 5000000 + 0 + 20000 + 901 = 5020901, which is
    // kLocalTableVersion. Widening the factors to 64 bits first keeps large numbers from
    // overflowing an int.
    return qint64(mVersion[0]) * 1000000 + qint64(mVersion[1]) * 100000 + qint64(mVersion[2]) * 10000 + mVersion[3];
}

void BTModuleSettings::Sleep(unsigned int ms)
{
    if (mSleep)
        mSleep(ms);
    else
        ZSystemUtility::SleepMilliseconds(ms);
}

bool BTModuleSettings::Send(const char* text)
{
    // The length comes from strlen, so the terminator is not sent. Without a driver the result is
    // false.
    return mDriver && mDriver->WriteSerialFifo(text, int(std::strlen(text)));
}

// Reads at most maximum bytes and clamps the reported count to 0..maximum, which lets callers use
// it as an index for their terminator. It does not terminate the text itself.
bool BTModuleSettings::Read(char* into, int maximum, int* received)
{
    *received = 0;
    // A maximum of 0 is a success with nothing read, as long as there is a driver. LoadSettings
    // gets here when the INFO reply has already filled the buffer.
    if (!mDriver || maximum <= 0)
        return maximum == 0 && mDriver;
    if (!mDriver->ReadSerialFifo(into, maximum, received))
        return false;
    *received = qBound(0, *received, maximum);
    return true;
}

void BTModuleSettings::LogVersion(const char* format) const
{
    qWarning(format, mVersion[0], mVersion[1], mVersion[2], mVersion[3]);
}

// Finds the first place in mReply where key occurs, skips blanks after it and copies the rest of
// that line, cut to size - 1 characters. With the key "SET BT NAME" and the line "SET BT NAME
// Demo", out becomes "Demo". The key may match anywhere in the reply, not just at the start of a
// line, so it has to be specific enough.
const char* BTModuleSettings::FindLine(const char* key, char* out, int size) const
{
    if (!out || size <= 0)
        return nullptr;
    // Emptied before the search, so a missing key leaves an empty string in out and not old text.
    out[0] = '\0';
    if (!mReply || !key)
        return nullptr;
    const char* at = std::strstr(mReply, key);
    if (!at)
        return nullptr;
    at += std::strlen(key);
    while (*at == ' ' || *at == '\t')
        ++at;
    int n = 0;
    while (n < size - 1 && at[n] != '\0' && at[n] != '\r' && at[n] != '\n') {
        out[n] = at[n];
        ++n;
    }
    out[n] = '\0';
    return out;
}

// Needs mDriver and mReply to be set. Asks for INFO and SET, joins both replies in mReply and
// fills the identity fields from the text.
bool BTModuleSettings::LoadSettings()
{
    if (!mDriver || !mReply)
        return false;
    // The line ends finish any command line left half sent, and the read after them takes pending
    // input out of the FIFO so it cannot mix with the INFO reply.
    Send("\r\n");
    Send("\r\n");
    int received = 0;
    Read(mReply, kReplySize, &received);
    // Wipes the discarded input too. As the INFO read below leaves the last byte alone, mReply
    // stays terminated even when the method returns early.
    std::memset(mReply, 0, kReplySize);
    std::memset(mName, 0, sizeof(mName));
    std::memset(mVersion, 0, sizeof(mVersion));

    if (!Send("INFO\n")) {
        qWarning("FAILED: Could not write INFO command");
        return false;
    }
    // The reply is fetched with one read, so the module needs time to finish it; text that arrives
    // later would be read with the SET reply.
    Sleep(500);
    int count = 0;
    if (!Read(mReply, kReplySize - 1, &count)) {
        qWarning("FAILED: Could not read INFO data");
        return false;
    }
    if (!Send("SET\n")) {
        qWarning("FAILED: Could not write SETR command");
        return false;
    }
    Sleep(500);
    int more = 0;
    // Appends behind the INFO text. One byte stays reserved, so count + more is at most kReplySize
    // - 1 and the terminator below fits.
    if (!Read(mReply + count, kReplySize - 1 - count, &more)) {
        qWarning("FAILED: Could not read SET data");
        return false;
    }
    mReply[count + more] = '\0';

    // From here on a missing item clears ok but does not stop the parsing, so the other fields are
    // still filled and each problem gets its own warning.
    bool ok = true;
    char line[64];
    // The key includes the opening parenthesis, so line starts with the version digits. From
    // "5.0.2 build 901)" come 5, 0 and 2, and the text after "build" gives 901. Numbers that
    // cannot be read stay 0 from the memset above.
    const bool haveVersion = FindLine("WRAP THOR AI (", line, sizeof(line)) != nullptr;
    if (haveVersion) {
        std::sscanf(line, "%d.%d.%d", &mVersion[0], &mVersion[1], &mVersion[2]);
        if (const char* build = std::strstr(line, "build"))
            std::sscanf(build + 5, "%d", &mVersion[3]);
    } else {
        qWarning("FAILED: Could not find BT Module version");
        ok = false;
    }

    if (FindLine("SET BT BDADDR", line, sizeof(line))) {
        bool all = true;
        for (int k = 0; k < 6 && all; ++k) {
            // Pair k starts at 3 * k and, except for the first, needs a colon just before it: pair
            // 2 sits at positions 6 and 7 with its colon at 5. The loop ends at the first
            // mismatch, so a short line is not read beyond its terminator.
            const int value = (k == 0 || line[3 * k - 1] == ':') ? HexPair(line + 3 * k) : -1;
            if (value < 0)
                all = false;
            else
                mAddress[k] = static_cast<unsigned char>(value);
        }
        if (!all) {
            qWarning("FAILED: Invalid BT Module MAC Address");
            ok = false;
        } else if (haveVersion) {
            // Six pairs and five colons make 17 characters, kept in the module's own spelling.
            // This text is stored only if the version was found as well, whereas mAddress is
            // filled in either case.
            std::memcpy(mAddressText, line, 17);
            mAddressText[17] = '\0';
        }
    } else {
        qWarning("FAILED: Could not find BT Module MAC Address");
        ok = false;
    }

    // Copies straight into mName, so a longer name is cut to 31 characters.
    if (!FindLine("SET BT NAME", mName, sizeof(mName))) {
        qWarning("FAILED: Could not find BT Module Name");
        ok = false;
    }
    return ok;
}

// Sends the name in mName, the PIN and the fixed commands, clears the module's pairings and then
// reads everything back to check it. The caller sets mName beforehand; afterwards the identity
// fields hold what the reload found.
bool BTModuleSettings::SaveSettings()
{
    if (!mDriver || !mReply)
        return false;
    // Checked before the first command goes out, so an invalid PIN setting leaves the module
    // unchanged.
    const QByteArray pin = GetModulePin().toLatin1();
    if (pin.isEmpty()) {
        qWarning("FAILED: The Bluetooth module PIN setting is not four digits");
        return false;
    }
    const QByteArray pinCommand = QByteArray(kPinCommand) + pin;
    // The positions matter: the first loop below adds the name to entry 0, and the check at the
    // end hides the PIN of entry 1.
    std::vector<QByteArray> commands = {QByteArray("SET BT NAME "), pinCommand};
    for (const char* command : kFixedCommands)
        commands.emplace_back(command);

    for (size_t i = 0; i < commands.size(); ++i) {
        if (Send(commands[i].constData()) && i == 0) {
            // One byte longer than mName and zeroed, with at most 31 characters copied, so the
            // name is terminated even if mName is not.
            char name[sizeof(mName) + 1] = {};
            std::memcpy(name, mName, sizeof(mName) - 1);
            Send(name);
        }
        // The line end is sent even when the command text failed, so a partial line cannot run
        // into the next command. A failure is only logged here, because the read-back below
        // decides the result.
        const bool ended = Send("\r\n");
        Sleep(200);
        if (!ended)
            qWarning("FAILED: Could not write BT command");
    }
    if (!Send("SET BT PAIR *\r\n")) {
        qWarning("FAILED: Could not clear pairing table");
        return false;
    }
    // LoadSettings overwrites mName, so the expected name has to be saved before the reload.
    char name[sizeof(mName)];
    std::memcpy(name, mName, sizeof(mName));
    name[sizeof(name) - 1] = '\0';
    const bool reloaded = LoadSettings();
    if (!reloaded)
        qWarning("FAILED: Could not reload BT info");
    // Checked before the result of the reload, so the log also names the missing name when the
    // reload itself failed.
    if (!std::strstr(mReply, name)) {
        qWarning("FAILED: Could not find BT name '%s'", name);
        return false;
    }
    if (!reloaded)
        return false;
    // Each command must show up in the SET listing exactly as it was sent, so its wording and
    // spacing have to match what the module prints. Entry 0 is only the prefix, as the name was
    // checked above; entry 1 is compared with its PIN.
    for (size_t i = 0; i < commands.size(); ++i) {
        if (std::strstr(mReply, commands[i].constData()))
            continue;
        // The PIN itself is never logged.
        const QByteArray shown = i == 1 ? QByteArray(kPinCommand).trimmed() : commands[i];
        qWarning("FAILED: Could not find BT cmd '%s'", shown.constData());
        return false;
    }
    return true;
}

// Uses a buffer of its own, so mReply keeps the text of the last LoadSettings. The result is 0 on
// any failure, a value that is never a valid rate.
int BTModuleSettings::GetBaudRate()
{
    if (!mDriver)
        return 0;
    std::vector<char> buffer(kReplySize + 1, '\0');
    int received = 0;
    // An empty line and a discarded read clear out old input, so an earlier reply is not mistaken
    // for the answer.
    Send("\r\n");
    Sleep(200);
    Read(buffer.data(), kReplySize, &received);
    const bool sent = Send("SET CONTROL\r\n");
    Sleep(500);
    if (!sent) {
        qWarning("FAILED: Could not send SET CONTROL command");
        return 0;
    }
    std::fill(buffer.begin(), buffer.end(), '\0');
    if (!Read(buffer.data(), kReplySize - 1, &received)) {
        qWarning("FAILED: Could not read SET CONTROL response");
        return 0;
    }
    buffer[size_t(received)] = '\0';
    const char* at = std::strstr(buffer.data(), "CONTROL BAUD");
    // The key has 12 characters and the 13th is the blank after it; atoi stops at the comma, so
    // "CONTROL BAUD 115200,8n1" gives 115200. If the key ends the reply, at + 13 is still inside,
    // since the buffer has two bytes more than the longest reply.
    const int rate = at ? std::atoi(at + 13) : 0;
    if (rate <= 0) {
        qWarning("FAILED: Could not find current baud rate");
        return 0;
    }
    return rate;
}

// Offered with BTModuleSettings's interface; only the tests ask for it.
bool BTModuleSettings::SetBaudRate(int rate)
{
    if (rate != 115200 && rate != 460800) {
        qWarning("FAILED: Bluetooth module only supports 115200 and 460800 baud");
        return false;
    }
    // A missing driver or USB driver counts as product 0 and is turned away here. The code below
    // relies on that when it uses both pointers without another check.
    const int product = mDriver && mDriver->mUsbDriver ? mDriver->mUsbDriver->GetProductID() : 0;
    if (product != 32 && product != 14) {
        qWarning("FAILED: This interface does not support faster Bluetooth baud rates");
        return false;
    }
    const int current = GetBaudRate();
    if (current == 0) {
        qWarning("FAILED: Could not read current baud rate from the module");
        return false;
    }
    // Already at the wanted rate, so neither the module nor the link's UART is touched.
    if (current == rate)
        return true;
    char command[64];
    std::snprintf(command, sizeof(command), "SET CONTROL BAUD %d,8N1", rate);
    // The line end is added to a copy, because command is printed again in a warning further down.
    const QByteArray text = QByteArray(command) + "\r\n";
    // The module is told first, while both sides still run at the old rate; the link's UART
    // follows. In the other order this command would go out at a speed the module is not using.
    const bool sent = Send(text.constData());
    Sleep(100);
    if (!sent) {
        qWarning("FAILED: Could not set module baud rate");
        return false;
    }
    // The rate goes out least significant byte first: 460800 is 0x00070800 and becomes 00 08 07
    // 00.
    const unsigned char bytes[4] = {static_cast<unsigned char>(rate & 0xFF),
                                    static_cast<unsigned char>((rate >> 8) & 0xFF),
                                    static_cast<unsigned char>((rate >> 16) & 0xFF),
                                    static_cast<unsigned char>((rate >> 24) & 0xFF)};
    if (!mDriver->mUsbDriver->VendorRequestOut(kRequest, 0, kUartRateIndex, bytes, 4)) {
        qWarning("FAILED: Could not set UART baud rate %s", command);
        return false;
    }
    // Asking again at the new rate shows that both ends agree; 0 means that no readable answer
    // came back.
    const int now = GetBaudRate();
    if (now == 0) {
        qWarning("FAILED: Could not read new baud rate from the module");
        return false;
    }
    if (now == rate)
        return true;
    qWarning("FAILED: Module reported incorrect new baud rate");
    return false;
}

// Sends the text as UTF-8 and adds no line end, so the caller has to include it.
bool BTModuleSettings::WriteModule(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return mDriver && mDriver->WriteSerialFifo(bytes.constData(), bytes.size());
}

// Reads until the FIFO is empty or fails, at most ten times 1023 bytes. It does not wait between
// reads, so the caller pauses first to let the reply arrive.
QString BTModuleSettings::ReadModule()
{
    QString result;
    if (!mDriver)
        return result;
    char buffer[1024];
    for (int i = 0; i < 10; ++i) {
        int received = 0;
        if (!mDriver->ReadSerialFifo(buffer, 1023, &received) || received <= 0 || received > 1023)
            break;
        buffer[received] = '\0';
        result += QString::fromUtf8(buffer);
    }
    return result;
}

// Appends the module's pairings to out without clearing it. Needs the version from LoadSettings,
// and returns true even when no pairing was found.
bool BTModuleSettings::ReadPairingTableFromModule(QVector<PairingTableEntry>& out)
{
    const qint64 code = VersionCode();
    // The command depends on the version code: 4000000 lists all settings, 5010620 asks for the
    // pairings, and 5020901 asks for them with their key types.
    const char* command = code <= 4999999  ? "SET\r\n"
                          : code > 5020900 ? "SET BT PAIR KEYTYPE\r\n"
                                           : "SET BT PAIR\r\n";
    WriteModule(QString::fromLatin1(command));
    Sleep(1000);
    const QString reply = ReadModule();
    for (const QString& line : reply.split(QStringLiteral("\r\n"))) {
        // "SET BT PAIR" and a blank take 12 characters, the address 17, another blank 1 and the
        // key 32, so a full line has at least 62. The length test drops short lines such as an
        // echoed command, and the prefix test picks the pairings out of a complete SET listing.
        if (line.size() <= 60 || !line.startsWith(QLatin1String("SET BT PAIR")))
            continue;
        const QStringList fields = line.mid(12).split(QLatin1Char(' '));
        // The exact sizes keep the offsets below in range: the last address digit is at 3 * 5 + 1
        // = 16 and the last key digit at 2 * 15 + 1 = 31.
        if (fields.size() < 2 || fields.size() > 3 || fields[0].size() != 17 || fields[1].size() != 32)
            continue;
        PairingTableEntry entry;
        const QByteArray address = fields[0].toLatin1();
        const QByteArray key = fields[1].toLatin1();
        bool valid = true;
        for (int k = 0; k < 6 && valid; ++k) {
            const int value = HexPair(address.constData() + 3 * k);
            valid = value >= 0;
            // A failed pair stores a meaningless byte here, but valid is then false and the entry
            // is dropped.
            entry.address[k] = static_cast<std::uint8_t>(value);
        }
        for (int k = 0; k < 16 && valid; ++k) {
            const int value = HexPair(key.constData() + 2 * k);
            valid = value >= 0;
            entry.linkKey[k] = static_cast<std::uint8_t>(value);
        }
        // Stands for a key type that was not reported, as on lines with only an address and a key.
        entry.keyType = 255;
        if (valid && fields.size() == 3) {
            bool ok = false;
            const int type = fields[2].toInt(&ok, 10);
            valid = ok && type >= 0 && type <= 255;
            entry.keyType = static_cast<std::uint8_t>(type);
        }
        if (valid)
            out.append(entry);
        else
            qWarning("Warning: Invalid pairing table entry:");
    }
    return true;
}

bool BTModuleSettings::ReadPairingTableEntry(int slot, PairingTableEntry& entry)
{
    // Reset first, so a failed read leaves a default entry and not the caller's old one.
    entry = PairingTableEntry();
    if (!mDriver || slot < 0 || slot > 0xFF + 0x100)
        return false;
    unsigned char bytes[PairingTableEntry::kSize] = {};
    int received = 0;
    const bool ok = mDriver->VendorRequestIn(kRequest, 0, kSlotIndex + slot, bytes, sizeof(bytes), &received);
    // A short answer counts as a failure, because the missing bytes would otherwise be decoded as
    // zeros.
    if (!ok || received != PairingTableEntry::kSize)
        return false;
    entry.FromBytes(bytes);
    entry.slot = static_cast<std::uint8_t>(slot);
    return true;
}

// Stores the entry in the given slot as the 32 bytes of ToBytes, with the write guard as the
// request's value. The caller fills in the signature beforehand, since ReadLocalPairingTable skips
// entries without the current one.
bool BTModuleSettings::WritePairingTableEntry(int slot, const PairingTableEntry& entry)
{
    const int guard = GetWriteGuard();
    if (!mDriver || guard == 0 || slot < 0)
        return false;
    unsigned char bytes[PairingTableEntry::kSize];
    entry.ToBytes(bytes);
    return mDriver->VendorRequestOut(kRequest, guard, kSlotIndex + slot, bytes, sizeof(bytes));
}

bool BTModuleSettings::ClearPairingTableEntry(int slot)
{
    const int guard = GetClearGuard();
    if (!mDriver || guard == 0 || slot < 0)
        return false;
    // Uses the same slot index as a write, but carries no data and the clear guard instead of the
    // write guard.
    return mDriver->VendorRequestOut(kRequest, guard, kSlotIndex + slot, nullptr, 0);
}

// Fetches the table header. ReadLocalPairingTable takes a failure here to mean that the device has
// no local table.
bool BTModuleSettings::ReadPairingTableStats(PairingTableStats& stats)
{
    stats = PairingTableStats();
    if (!mDriver)
        return false;
    unsigned char bytes[PairingTableStats::kSize] = {};
    int received = 0;
    if (!mDriver->VendorRequestIn(kRequest, 0, kStatsIndex, bytes, sizeof(bytes), &received)
        || received != PairingTableStats::kSize)
        return false;
    stats.FromBytes(bytes);
    return true;
}

bool BTModuleSettings::ReadLocalPairingTable(QVector<PairingTableEntry>& out)
{
    PairingTableStats stats;
    if (!ReadPairingTableStats(stats)) {
        qWarning("Local pairing table not supported on this device");
        return false;
    }
    qWarning("Local pairing table: %d/%d entries, seq=%d, sig=0x%04x", stats.used, stats.slots, stats.sequence,
             stats.signature);
    for (int slot = 0; slot < stats.slots && slot < kMaxSlots; ++slot) {
        PairingTableEntry entry;
        if (!ReadPairingTableEntry(slot, entry)) {
            qWarning("Failed to read local pairing table entry");
            return false;
        }
        // A slot belongs to the table only if its signature equals the one in the header; others
        // are passed over without an error.
        if (entry.signature == stats.signature)
            out.append(entry);
    }
    return true;
}

// Entries parsed from the module's listing print slot and sequence as 0 until TransferPairingTable
// has filled them in.
void BTModuleSettings::DumpPairingTableEntry(PairingTableEntry& entry)
{
    // The link key stays out of the log.
    qWarning("%2d: %04x %s %d", entry.slot, entry.sequence, qPrintable(AddressText(entry.address)), entry.keyType);
}

// Offered with BTModuleSettings's interface; only the tests ask for it.
bool BTModuleSettings::ClearPairingTable()
{
    qWarning("Clearing local pairing table");
    if (!mDriver || !LoadSettings())
        return false;
    LogVersion("Found Bluetooth module ver %d.%d.%d.%d");
    // Only the exact version qualifies, so a newer module is turned away as well. The comparison
    // has to come after LoadSettings, which fills mVersion.
    if (VersionCode() != kLocalTableVersion) {
        LogVersion("Local pairing table not supported on Bluetooth module ver %d.%d.%d.%d");
        return false;
    }
    PairingTableStats stats;
    if (!ReadPairingTableStats(stats)) {
        qWarning("Failed to read pairing table stats");
        return false;
    }
    // Stops at the first failure, and slots cleared before it stay cleared. With a clear guard of
    // 0 the first slot already fails.
    for (int slot = 0; slot < stats.slots; ++slot) {
        if (!ClearPairingTableEntry(slot)) {
            qWarning("Failed to clear pairing table entry %d", slot);
            return false;
        }
    }
    return true;
}

// Offered with BTModuleSettings's interface; only the tests ask for it.
bool BTModuleSettings::TransferPairingTable()
{
    qWarning("Transferring Bluetooth module's pairing table to the local pairing table");
    if (!mDriver || !LoadSettings())
        return false;
    LogVersion("Found Bluetooth module ver %d.%d.%d.%d");
    if (VersionCode() != kLocalTableVersion) {
        LogVersion("Local pairing table not supported on Bluetooth module ver %d.%d.%d.%d");
        return false;
    }
    QVector<PairingTableEntry> pairings;
    QVector<PairingTableEntry> local;
    ReadPairingTableFromModule(pairings);
    ReadLocalPairingTable(local);
    for (PairingTableEntry& entry : pairings) {
        // Read again for each entry, since every write may change the header and with it the next
        // free slot.
        PairingTableStats stats;
        if (!ReadPairingTableStats(stats)) {
            qWarning("Failed to read pairing table stats");
            return false;
        }
        // The module's listing has no signature or sequence, so both are taken from the local
        // table's header. Without its signature the entry would not be recognised as part of the
        // table.
        entry.signature = stats.signature;
        entry.sequence = stats.sequence;
        entry.slot = static_cast<std::uint8_t>(stats.nextFree);
        DumpPairingTableEntry(entry);
        const PairingTableEntry* known = nullptr;
        for (const PairingTableEntry& kept : local) {
            // Only the address is compared. A device already in the local table keeps its entry
            // there, even if the module holds a different link key for it.
            if (std::memcmp(kept.address, entry.address, 6) == 0) {
                known = &kept;
                break;
            }
        }
        if (known) {
            qWarning("Entry is already in the local table at index %d", known->slot);
            continue;
        }
        if (!WritePairingTableEntry(stats.nextFree, entry)) {
            qWarning("Failed to write pairing table entry to index %d", stats.nextFree);
            return false;
        }
    }
    return true;
}

// Offered with BTModuleSettings's interface; only the tests ask for it.
bool BTModuleSettings::DumpPairingTable()
{
    qWarning("Dumping Bluetooth module's pairing table");
    if (!mDriver || !LoadSettings())
        return false;
    LogVersion("Found Bluetooth module ver %d.%d.%d.%d");
    QVector<PairingTableEntry> entries;
    ReadPairingTableFromModule(entries);
    qWarning("Found %d entries in the module's pairing table:", entries.size());
    for (PairingTableEntry& entry : entries)
        DumpPairingTableEntry(entry);
    // The module's own table can be listed for any version, the local one only for this version.
    // Otherwise the result is false although the first list has been printed.
    if (VersionCode() != kLocalTableVersion) {
        LogVersion("Local pairing table not supported on Bluetooth module ver %d.%d.%d.%d");
        return false;
    }
    // ReadLocalPairingTable appends, so the module's entries have to go first or they would be
    // printed and counted again.
    entries.clear();
    ReadLocalPairingTable(entries);
    qWarning("Found %d entries in the local pairing table:", entries.size());
    for (PairingTableEntry& entry : entries)
        DumpPairingTableEntry(entry);
    return true;
}

// Offered with BTModuleSettings's interface; only the tests ask for it.
bool BTModuleSettings::DisableInternalProcessing()
{
    return mDriver && mDriver->SetIAPState(false);
}

// Offered with BTModuleSettings's interface; only the tests ask for it.
bool BTModuleSettings::EnableInternalProcessing()
{
    return mDriver && mDriver->SetIAPState(true);
}
