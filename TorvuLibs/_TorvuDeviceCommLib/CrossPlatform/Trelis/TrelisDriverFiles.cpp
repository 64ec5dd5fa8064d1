/*
 * Carries file, log and clock operations to the device as vendor requests, with VendorRequestIn
 * fetching replies and VendorRequestOut sending payloads. Paths become zero-terminated UTF-16
 * units before they are sent by FSOpen or FSDelete. FSOpen returns the handle that reading,
 * writing, seeking and closing then take, and 0 stands for failure. The log file calls need no
 * handle and name their file by number in the request value. The only state kept here is the
 * process-wide token counter, which pairs the two requests of an open.
 */
#include "Trelis/TrelisDriver.h"

#include "Trelis/TrelisProtocol.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace TrelisProtocol;

std::atomic<std::uint16_t> TrelisDriver::sOpenToken{0};

namespace {

constexpr int kReqLogFileCounts = 133;
constexpr int kReqLogFileSize = 134;
constexpr int kReqLogFilePosition = 135;
constexpr int kReqReadLogFile = 136;
constexpr int kReqDeleteLogFile = 137;
constexpr int kReqLoggerTime = 139;
constexpr int kReqFileSystem = 144;

// Sent as the value of request 144. The index then carries the handle, the directory or, while
// opening, the token; commands that need none of these send 0.
enum FileSystemCommand {
    FSCmdOpen = 1,
    FSCmdClose = 2,
    FSCmdCloseAll = 3,
    FSCmdRead = 4,
    FSCmdWrite = 5,
    FSCmdSeek = 6,
    FSCmdSeekFlag = 8,
    FSCmdFileInfo = 9,
    FSCmdNextFile = 10,
    FSCmdFreeSpace = 11,
    FSCmdNumDirFiles = 12,
    FSCmdNumOpenFiles = 13,
    FSCmdOpenHandle = 14,
    FSCmdDelete = 15,
    FSCmdFileInfoFirst = 18,
    FSCmdFileInfoSecond = 19,
};

// Offset of name in _FSFileInfo: five 32-bit fields and 8 reserved bytes, 5 * 4 + 8 = 28. It must
// change together with the struct.
constexpr int kRecordHeaderSize = 28;
// The header plus one 16-bit name unit; a shorter reply counts as a failure.
constexpr int kMinimumRecord = 30;
// Leaves room for the closing 0 in the 256 units of _FSFileInfo::name.
constexpr int kMaxPathLength = 255;
const char16_t kNewSavedExperimentsPath[] = u"\\settings\\NewFileSave";

// The path's UTF-16 units and a 0 unit; false when the record cannot hold it.
bool PathUnits(const QString& path, std::vector<std::uint16_t>& units)
{
    // The size counts UTF-16 units, not characters, so a surrogate pair uses two of the 255.
    if (path.size() > kMaxPathLength)
        return false;
    units.clear();
    for (QChar c : path)
        units.push_back(c.unicode());
    units.push_back(0);
    return true;
}

} // namespace

// Lock-free, so drivers on different threads can open files at once and still draw different
// tokens until the counter wraps. When another thread gets in first, the failed exchange reloads
// token and the loop computes next again.
std::uint16_t TrelisDriver::NextOpenToken()
{
    std::uint16_t token = sOpenToken.load();
    std::uint16_t next = 0;
    do {
        next = static_cast<std::uint16_t>(token + 1);
        // After 65535 the cast gives 0, which is skipped, so the sequence runs 65534, 65535, 1.
        if (next == 0)
            next = 1;
    } while (!sOpenToken.compare_exchange_weak(token, next));
    return next;
}

// Opens in two steps: the record goes out under a fresh token, then a second request with the same
// token fetches the 16-bit handle. Returns 0 when the path is too long or either request fails.
int TrelisDriver::FSOpen(const QString& path, int first, int second, int mode)
{
    std::vector<std::uint16_t> units;
    if (!PathUnits(path, units))
        return 0;
    _FSFileInfo record;
    // Clears the fields not set below, so that size and reserved go out as 0 and not as stack
    // contents.
    std::memset(&record, 0, sizeof(record));
    record.first = static_cast<std::uint32_t>(first);
    record.second = static_cast<std::uint32_t>(second);
    record.mode = static_cast<std::uint32_t>(mode);
    // Cannot overrun name, since PathUnits yields at most 256 units.
    std::memcpy(record.name, units.data(), units.size() * sizeof(std::uint16_t));
    const std::uint16_t token = NextOpenToken();
    // Only the used part of the name is sent: a path of 21 units has 22 with its 0, giving 28 + 44
    // = 72 bytes.
    const int length = kRecordHeaderSize + static_cast<int>(units.size()) * 2;
    if (!VendorRequestOut(kReqFileSystem, FSCmdOpen, token, &record, length))
        return 0;
    unsigned char handle[2] = {};
    int received = 0;
    if (!VendorRequestIn(kReqFileSystem, FSCmdOpenHandle, token, handle, 2, &received) || received != 2)
        return 0;
    return ReadLE16(handle);
}

bool TrelisDriver::FSClose(int handle)
{
    return VendorRequestOut(kReqFileSystem, FSCmdClose, handle, nullptr, 0);
}

// Offered with TrelisDriver's interface; only the tests ask for it.
bool TrelisDriver::FSCloseAll()
{
    return VendorRequestOut(kReqFileSystem, FSCmdCloseAll, 0, nullptr, 0);
}

// Offered with TrelisDriver's interface; only the tests ask for it.
bool TrelisDriver::FSRead(int handle, void* data, int length, int* received)
{
    return VendorRequestIn(kReqFileSystem, FSCmdRead, handle, data, length, received);
}

bool TrelisDriver::FSWrite(int handle, const void* data, int length)
{
    return VendorRequestOut(kReqFileSystem, FSCmdWrite, handle, data, length);
}

// Offered with TrelisDriver's interface; only the tests ask for it.
bool TrelisDriver::FSSeek(int handle, std::uint32_t position, bool flag)
{
    // The position travels as a 4-byte payload because value and index are already taken by the
    // command and the handle.
    unsigned char bytes[4];
    WriteLE32(bytes, position);
    return VendorRequestOut(kReqFileSystem, flag ? FSCmdSeekFlag : FSCmdSeek, handle, bytes, 4);
}

bool TrelisDriver::FSGetFileInfo(int handle, _FSFileInfo* info, bool first, bool second)
{
    if (!info)
        return false;
    // Cleared before the request, so old contents of the caller's record don't survive a failure.
    std::memset(info, 0, sizeof(*info));
    // second takes precedence: with both flags set, command 19 is sent.
    const int command = second ? FSCmdFileInfoSecond : (first ? FSCmdFileInfoFirst : FSCmdFileInfo);
    int received = 0;
    return VendorRequestIn(kReqFileSystem, command, handle, info, sizeof(*info), &received) &&
           received >= kMinimumRecord;
}

// Same request as the overload above, unpacked into separate outputs. Each output pointer may be
// null, and none is written when the request fails or the reply is too short.
bool TrelisDriver::FSGetFileInfo(int handle, int* size, int* third, int* firstWord, int* secondWord, QString* name,
                                 bool first, bool second)
{
    _FSFileInfo record;
    std::memset(&record, 0, sizeof(record));
    const int command = second ? FSCmdFileInfoSecond : (first ? FSCmdFileInfoFirst : FSCmdFileInfo);
    int received = 0;
    if (!VendorRequestIn(kReqFileSystem, command, handle, &record, sizeof(record), &received) ||
        received < kMinimumRecord)
        return false;
    if (size)
        *size = static_cast<int>(record.size);
    if (third)
        *third = static_cast<int>(record.third);
    if (firstWord)
        *firstWord = static_cast<int>(record.first);
    if (secondWord)
        *secondWord = static_cast<int>(record.second);
    if (name) {
        name->clear();
        // Only the units that arrived are read.
        const int units = std::min<int>((std::min<int>(received, sizeof(record)) - kRecordHeaderSize) / 2, 256);
        // Ends at the first 0 or at the last unit received: 38 bytes give (38 - 28) / 2 = 5 units,
        // a full 540 give 256.
        for (int i = 0; i < units && record.name[i] != 0; ++i)
            name->append(QChar(static_cast<ushort>(record.name[i] & 0xFF)));
    }
    return true;
}

// Sends the same command as the record overload; only the requested length differs, 2 bytes for a
// handle here against 540 there. A result of 0 means that no handle was obtained.
int TrelisDriver::FSGetNextFileInDir(int directory)
{
    unsigned char handle[2] = {};
    int received = 0;
    if (!VendorRequestIn(kReqFileSystem, FSCmdNextFile, directory, handle, 2, &received) || received < 2)
        return 0;
    return ReadLE16(handle);
}

bool TrelisDriver::FSGetNextFileInDir(int directory, _FSFileInfo* info)
{
    if (!info)
        return false;
    std::memset(info, 0, sizeof(*info));
    int received = 0;
    return VendorRequestIn(kReqFileSystem, FSCmdNextFile, directory, info, sizeof(*info), &received) &&
           received >= kMinimumRecord;
}

namespace {

// Shared by the three count queries below. A failed request also gives 0, so callers can't tell it
// from a real count of 0.
std::uint32_t ReadCount(TrelisDriver& driver, int command, int index)
{
    unsigned char bytes[4] = {};
    int received = 0;
    if (!driver.VendorRequestIn(kReqFileSystem, command, index, bytes, 4, &received))
        return 0;
    return ReadLE32(bytes);
}

} // namespace

// Offered with TrelisDriver's interface; only the tests ask for it.
std::uint32_t TrelisDriver::FSGetFreeSpace(int handle)
{
    return ReadCount(*this, FSCmdFreeSpace, handle);
}

// Offered with TrelisDriver's interface; only the tests ask for it.
std::uint32_t TrelisDriver::FSGetNumDirFiles(int handle)
{
    return ReadCount(*this, FSCmdNumDirFiles, handle);
}

// Offered with TrelisDriver's interface; only the tests ask for it.
std::uint32_t TrelisDriver::FSGetNumOpenFiles()
{
    return ReadCount(*this, FSCmdNumOpenFiles, 0);
}

bool TrelisDriver::FSDelete(const QString& path)
{
    std::vector<std::uint16_t> units;
    if (!PathUnits(path, units))
        return false;
    // Unlike FSOpen, the payload is the bare path with its 0, without a record header.
    return VendorRequestOut(kReqFileSystem, FSCmdDelete, 0, units.data(), static_cast<int>(units.size()) * 2);
}

// Offered with TrelisDriver's interface; only the tests ask for it.
bool TrelisDriver::CheckNewSavedExperiments(bool remove)
{
    const QString path = QString::fromUtf16(kNewSavedExperimentsPath);
    const int handle = FSOpen(path, 0, 0, 0);
    if (handle == 0)
        return false;
    // The handle is released before the delete, so this driver doesn't hold the file open while
    // removing it.
    FSClose(handle);
    if (remove)
        FSDelete(path);
    return true;
}

// Offered with TrelisDriver's interface; only the tests ask for it.
bool TrelisDriver::GetLogFileCounts(unsigned short* counts, int n)
{
    // A negative n must stop here, as the cast to size_t below would turn it into a huge
    // allocation.
    if (!counts || n < 0)
        return false;
    std::vector<unsigned char> bytes(static_cast<size_t>(n) * 2);
    int received = 0;
    const bool ok = VendorRequestIn(kReqLogFileCounts, 0, 0, bytes.data(), n * 2, &received);
    for (int i = 0; i < n; ++i)
        counts[i] = ReadLE16(bytes.data() + 2 * i);
    return ok;
}

// Offered with TrelisDriver's interface; only the tests ask for it.
bool TrelisDriver::GetLogFileSize(int file, int* size)
{
    unsigned char bytes[4] = {};
    int received = 0;
    const bool ok = VendorRequestIn(kReqLogFileSize, file, 0, bytes, 4, &received);
    // Written even when the request fails, so the return value decides whether the size means
    // anything.
    if (size)
        *size = static_cast<int>(ReadLE32(bytes));
    return ok;
}

// Offered with TrelisDriver's interface; only the tests ask for it.
bool TrelisDriver::SetLogFilePosition(int file, int position, int mode)
{
    unsigned char bytes[4];
    WriteLE32(bytes, static_cast<std::uint32_t>(position));
    return VendorRequestOut(kReqLogFilePosition, file, mode, bytes, 4);
}

// Offered with TrelisDriver's interface; only the tests ask for it.
bool TrelisDriver::ReadLogFile(int file, char* data, int length, int* received)
{
    return VendorRequestIn(kReqReadLogFile, file, 0, data, length, received);
}

// Offered with TrelisDriver's interface; only the tests ask for it.
bool TrelisDriver::DeleteLogFile(int file)
{
    // Goes out as an IN request without data, although it changes the device.
    return VendorRequestIn(kReqDeleteLogFile, file, 0, nullptr, 0, nullptr);
}

// Offered with TrelisDriver's interface; only the tests ask for it.
bool TrelisDriver::SetLoggerTime(unsigned short value, unsigned long time, unsigned short a, int c, int b)
{
    // Layout: time at 0, a at 4, b at 6, c at 8, little-endian. GetLoggerTime reads the same
    // offsets. Note that c comes before b in the parameters but after it in the record.
    unsigned char record[12];
    // unsigned long has 64 bits on some platforms; only the low 32 are sent.
    WriteLE32(record, static_cast<std::uint32_t>(time & 0xFFFFFFFFu));
    WriteLE16(record + 4, a);
    WriteLE16(record + 6, static_cast<std::uint16_t>(b & 0xFFFF));
    WriteLE32(record + 8, static_cast<std::uint32_t>(c));
    return VendorRequestOut(kReqLoggerTime, value, 0, record, 12);
}

// Offered with TrelisDriver's interface; only the tests ask for it.
bool TrelisDriver::GetLoggerTime(unsigned long* time, unsigned short* a, int* c, int* b)
{
    unsigned char record[12] = {};
    int received = 0;
    // Two reply forms are accepted: 12 bytes with all fields, or 6 with only time and a. time and
    // a are required, while b and c may be null.
    if (!VendorRequestIn(kReqLoggerTime, 0, 0, record, 12, &received) || !time || !a ||
        (received != 12 && received != 6))
        return false;
    *time = ReadLE32(record);
    *a = ReadLE16(record + 4);
    // After a 6-byte reply b and c keep the caller's values, so initialize them before the call.
    if (received == 12) {
        if (b)
            *b = ReadLE16(record + 6);
        if (c)
            *c = static_cast<std::int32_t>(ReadLE32(record + 8));
    }
    return true;
}
