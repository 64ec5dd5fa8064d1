#include "Zip/ZipManager.h"

#include "Files/PosixFiles.h"
#include "Settings/ZSettings.h"
#include "System/ZFileSave.h"

#include <minizip/zip.h>
#include <zlib.h>

#include <QFile>
#include <QFileInfo>
#include "Threads/ZMutex.h"
#include <QStringList>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sched.h>
#include <set>
#include <thread>
#include <typeinfo>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>
#include <vector>

ZipManager* ZipManager::sInstance = nullptr;

namespace {

const size_t kBlock = 64 * 1024;

// One write per line: workers of one operation log side by side.
void Log(const char* format, ...)
{
    char line[4096];
    const int prefix = std::snprintf(line, sizeof line, "ZipManager: ");
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line + prefix, sizeof line - static_cast<size_t>(prefix) - 1, format, args);
    va_end(args);
    const size_t room = sizeof line - static_cast<size_t>(prefix) - 2;
    size_t length = static_cast<size_t>(prefix) + (n < 0 ? 0 : std::min<size_t>(static_cast<size_t>(n), room));
    line[length++] = '\n';
    std::fwrite(line, 1, length, stderr);
}

// The cores this process may run on (taskset narrows them), at least one.
size_t UsableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<size_t>(CPU_COUNT(&set));
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? cores : 1;
}

// Runs work on the calling thread and on up to helpers more threads, and
// returns when every one has finished. A thread that cannot be started
// leaves its share to the others: the calling thread always works.
void RunOnThreads(size_t helpers, const std::function<void()>& work)
{
    std::vector<std::thread> threads;
    threads.reserve(helpers);
    for (size_t i = 0; i < helpers; ++i) {
        try {
            threads.emplace_back(work);
        } catch (const std::exception& error) {
            Log("working on %zu threads, not %zu: %s", threads.size() + 1, helpers + 1, error.what());
            break;
        }
    }
    work();
    for (std::thread& thread : threads)
        thread.join();
}

std::string StripTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string Join(const std::string& folder, const std::string& name)
{
    const std::string base = StripTrailingSlashes(folder);
    if (base == "/")
        return base + name;
    return base + "/" + name;
}

std::string LastComponent(const std::string& path)
{
    const std::string clean = StripTrailingSlashes(path);
    if (clean == "/")
        return clean;
    const size_t slash = clean.rfind('/');
    return slash == std::string::npos ? clean : clean.substr(slash + 1);
}

std::string ParentFolder(const std::string& path)
{
    const std::string clean = StripTrailingSlashes(path);
    const size_t slash = clean.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return clean.substr(0, slash);
}

bool Exists(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

bool IsFolder(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A folder itself, not a link to one.
bool IsRealFolder(const std::string& path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool Present(const std::string& path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

// Removes a file, a link or a folder with its content; links are not
// followed. Names are bytes: an entry's name need not be valid UTF-8.
bool RemoveAll(const std::string& path)
{
    if (!Present(path))
        return true;
    if (!IsRealFolder(path))
        return ::unlink(path.c_str()) == 0;
    std::vector<std::string> names;
    if (!PosixFiles::ListFolder(path, names))
        return false;
    bool ok = true;
    for (const std::string& name : names)
        ok = RemoveAll(Join(path, name)) && ok;
    return ::rmdir(path.c_str()) == 0 && ok;
}

// The folder and any missing parents, with the user's default permissions.
bool MakeFolder(const std::string& path)
{
    if (IsFolder(path))
        return true;
    const std::string parent = ParentFolder(path);
    if (parent != path && !MakeFolder(parent))
        return false;
    if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST)
        return false;
    return IsFolder(path);
}

// The folders that saves and unpacking made temporaries in, kept in the
// settings, so that the next start clears what a killed run left there.
const char* const kTemporaryFoldersKey = "Files/TemporaryFolders";
const int kRememberedFolders = 64;

ZMutex& FoldersMutex()
{
    static ZMutex mutex;
    return mutex;
}

std::set<std::string>& FoldersOfThisRun()
{
    static std::set<std::string> folders;
    return folders;
}

QStringList FolderTexts(const std::set<std::string>& folders)
{
    QStringList texts;
    for (const std::string& folder : folders)
        texts << QFile::decodeName(folder.c_str());
    return texts;
}

void RememberFolder(const std::string& folder)
{
    const std::string absolute = QFile::encodeName(QFileInfo(QFile::decodeName(folder.c_str())).absoluteFilePath())
                                         .toStdString();
    ZMutexLocker lock(&FoldersMutex());
    if (!FoldersOfThisRun().insert(absolute).second)
        return;
    ZSettings settings(QSettings::UserScope);
    QStringList folders = settings.value(QLatin1String(kTemporaryFoldersKey)).toStringList();
    const QString text = QFile::decodeName(absolute.c_str());
    if (folders.contains(text))
        return;
    folders.append(text);
    while (folders.size() > kRememberedFolders)
        folders.removeFirst();
    settings.setValue(QLatin1String(kTemporaryFoldersKey), folders);
}

// Little-endian fields of the archive's records.
uint16_t U16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t U32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16
           | static_cast<uint32_t>(p[3]) << 24;
}

uint64_t U64(const unsigned char* p)
{
    return static_cast<uint64_t>(U32(p)) | static_cast<uint64_t>(U32(p + 4)) << 32;
}

const uint32_t kLocalHeaderSignature = 0x04034b50;
const uint32_t kDirectorySignature = 0x02014b50;
const uint32_t kEndSignature = 0x06054b50;
const uint32_t kEnd64Signature = 0x06064b50;
const uint32_t kLocatorSignature = 0x07064b50;
const size_t kLocalHeaderSize = 30;
const size_t kDirectoryRecordSize = 46;
const size_t kEndSize = 22;
const size_t kEnd64Size = 56;
const size_t kLocatorSize = 20;
const uint32_t kZip64Marker = 0xffffffff;

struct Entry
{
    std::string name;
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    uint32_t crc = 0;
    uint16_t flag = 0;
    uint16_t method = 0;
    // MS-DOS time and date: only logged.
    uint16_t time = 0;
    uint16_t date = 0;
    int level = 0;
    // Where its local header starts in the file, the bytes in front counted.
    uint64_t header = 0;
};

std::string Damaged(const Entry& entry, const std::string& what)
{
    return "The workbook is damaged: the entry " + entry.name + " " + what + ".";
}

std::string Unreadable(const Entry& entry, const std::string& what)
{
    return "The entry " + entry.name + " cannot be read: " + what + ".";
}

// An archive read with its central directory, ZIP64 records included (the
// system's minizip took their sizes for 4 GiB on 64-bit machines). Bytes in
// front of the archive (the workbook prefix) are found from where its
// directory ends, as readers do. Reads go to the file with pread: threads
// share one.
class ArchiveFile
{
public:
    ArchiveFile() = default;
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;
    ~ArchiveFile()
    {
        if (mFd >= 0)
            ::close(mFd);
    }

    // False, with why, when the file cannot be read or its directory is damaged.
    bool Open(const std::string& path, std::string& why)
    {
        mFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info;
        if (mFd < 0 || ::fstat(mFd, &info) != 0 || !S_ISREG(info.st_mode)) {
            why = "The workbook cannot be read: " + std::string(mFd < 0 ? std::strerror(errno) : "it is no file") + ".";
            return false;
        }
        mSize = static_cast<uint64_t>(info.st_size);
        if (ReadDirectory())
            return true;
        mEntries.clear();
        why = "The workbook is damaged: its list of entries cannot be read.";
        return false;
    }

    const std::vector<Entry>& Entries() const { return mEntries; }

    // The first byte of the entry's data, behind its local header; false
    // with why when the header or the data is not all there.
    bool DataStart(const Entry& entry, uint64_t& start, std::string& why) const
    {
        unsigned char header[kLocalHeaderSize];
        if (!ReadExactly(entry.header, header, sizeof header) || U32(header) != kLocalHeaderSignature
            || U16(header + 8) != entry.method) {
            why = Damaged(entry, "has no header where the directory puts it");
            return false;
        }
        start = entry.header + kLocalHeaderSize + U16(header + 26) + U16(header + 28);
        if (start > mSize || entry.compressedSize > mSize - start) {
            why = Damaged(entry, "ends before its data does");
            return false;
        }
        return true;
    }

    // Up to size bytes at position: fewer only at the end of the file, -1 on an error.
    ssize_t ReadAt(uint64_t position, void* buffer, size_t size) const
    {
        if (position >= mSize)
            return 0;
        size = static_cast<size_t>(std::min<uint64_t>(size, mSize - position));
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pread(mFd, static_cast<char*>(buffer) + done, size - done,
                                      static_cast<off_t>(position + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return -1;
            if (n == 0)
                break;
            done += static_cast<size_t>(n);
        }
        return static_cast<ssize_t>(done);
    }

private:
    int mFd = -1;
    uint64_t mSize = 0;
    std::vector<Entry> mEntries;

    bool ReadExactly(uint64_t position, void* buffer, size_t size) const
    {
        return position <= mSize && size <= mSize - position
               && ReadAt(position, buffer, size) == static_cast<ssize_t>(size);
    }

    bool ReadDirectory()
    {
        if (mSize < kEndSize)
            return false;
        // The last end record: a comment of up to 65,535 bytes may follow it.
        const size_t tailLength = static_cast<size_t>(std::min<uint64_t>(mSize, kEndSize + 0xffff));
        const uint64_t tailStart = mSize - tailLength;
        std::vector<unsigned char> tail(tailLength);
        if (!ReadExactly(tailStart, tail.data(), tail.size()))
            return false;
        size_t at = tailLength - kEndSize + 1;
        do {
            if (at-- == 0)
                return false;
        } while (U32(&tail[at]) != kEndSignature);
        const unsigned char* end = &tail[at];
        const uint64_t endPosition = tailStart + at;
        uint32_t disk = U16(end + 4);
        uint32_t directoryDisk = U16(end + 6);
        uint64_t count = U16(end + 10);
        uint64_t directorySize = U32(end + 12);
        uint64_t directoryOffset = U32(end + 16);
        uint64_t directoryEnd = endPosition;

        // A ZIP64 end record holds the count, size and offset that did not
        // fit; its locator stands right before the end record. The record
        // itself normally stands right before the locator; where it says it
        // is only when no bytes precede the archive.
        unsigned char locator[kLocatorSize];
        bool zip64 = false;
        if (endPosition >= kLocatorSize && ReadExactly(endPosition - kLocatorSize, locator, sizeof locator)
            && U32(locator) == kLocatorSignature) {
            const uint64_t locatorPosition = endPosition - kLocatorSize;
            std::vector<uint64_t> places;
            if (locatorPosition >= kEnd64Size)
                places.push_back(locatorPosition - kEnd64Size);
            places.push_back(U64(locator + 8));
            unsigned char record[kEnd64Size];
            bool found = false;
            for (uint64_t place : places) {
                if (place + kEnd64Size <= locatorPosition && ReadExactly(place, record, sizeof record)
                    && U32(record) == kEnd64Signature) {
                    found = true;
                    directoryEnd = place;
                    break;
                }
            }
            if (!found)
                return false;
            zip64 = true;
            disk = U32(record + 16);
            directoryDisk = U32(record + 20);
            count = U64(record + 32);
            directorySize = U64(record + 40);
            directoryOffset = U64(record + 48);
        }
        // Archives split over several disks are not read.
        if (disk != 0 || directoryDisk != 0)
            return false;
        if (directoryOffset > directoryEnd || directorySize > directoryEnd - directoryOffset)
            return false;
        const uint64_t prefix = directoryEnd - directoryOffset - directorySize;
        if (count > directorySize / kDirectoryRecordSize)
            return false;
        // minizip 1.1 wrote 65,535 and more entries as 0xffff without a ZIP64
        // end record: those archives hold as many as their directory does.
        const bool countAll = !zip64 && count == 0xffff;
        std::vector<unsigned char> directory(static_cast<size_t>(directorySize));
        if (!ReadExactly(directoryOffset + prefix, directory.data(), directory.size()))
            return false;

        mEntries.reserve(static_cast<size_t>(count));
        size_t p = 0;
        for (uint64_t i = 0; i < count || countAll; ++i) {
            if (countAll && (directory.size() - p < 4 || U32(&directory[p]) != kDirectorySignature))
                break;
            if (directory.size() - p < kDirectoryRecordSize || U32(&directory[p]) != kDirectorySignature)
                return false;
            const unsigned char* record = &directory[p];
            Entry entry;
            entry.flag = U16(record + 8);
            entry.method = U16(record + 10);
            entry.time = U16(record + 12);
            entry.date = U16(record + 14);
            entry.crc = U32(record + 16);
            entry.compressedSize = U32(record + 20);
            entry.uncompressedSize = U32(record + 24);
            const size_t nameLength = U16(record + 28);
            const size_t extraLength = U16(record + 30);
            const size_t commentLength = U16(record + 32);
            uint64_t header = U32(record + 42);
            const size_t length = kDirectoryRecordSize + nameLength + extraLength + commentLength;
            if (directory.size() - p < length)
                return false;
            const char* name = reinterpret_cast<const char*>(record + kDirectoryRecordSize);
            // As minizip did: a name ends at its first zero byte.
            entry.name.assign(name, ::strnlen(name, nameLength));
            if (!ReadZip64Sizes(record + kDirectoryRecordSize + nameLength, extraLength, entry, header))
                return false;
            if (header > UINT64_MAX - prefix)
                return false;
            entry.header = header + prefix;
            // Bits 1 and 2 of a deflated entry's flag tell the level it was made with.
            entry.level = entry.method == 0 ? 0 : ((entry.flag & 6) == 2 ? 9 : (entry.flag & 6) == 4 ? 2 : 6);
            mEntries.push_back(std::move(entry));
            p += length;
        }
        return mEntries.size() >= count;
    }

    // The ZIP64 extra field holds, in this order, the uncompressed size, the
    // compressed size and the header's offset, each only when the record's
    // own field is all ones. Without one the record's values stand.
    static bool ReadZip64Sizes(const unsigned char* extra, size_t length, Entry& entry, uint64_t& header)
    {
        uint64_t* const values[] = {&entry.uncompressedSize, &entry.compressedSize, &header};
        bool wanted[3];
        for (int i = 0; i < 3; ++i)
            wanted[i] = *values[i] == kZip64Marker;
        if (!wanted[0] && !wanted[1] && !wanted[2])
            return true;
        for (size_t p = 0; length - p >= 4;) {
            const uint16_t id = U16(extra + p);
            const size_t size = U16(extra + p + 2);
            if (size > length - p - 4)
                return true;
            if (id == 0x0001) {
                const unsigned char* field = extra + p + 4;
                size_t left = size;
                for (int i = 0; i < 3; ++i) {
                    if (!wanted[i])
                        continue;
                    if (left < 8)
                        return false;
                    *values[i] = U64(field);
                    field += 8;
                    left -= 8;
                }
                return true;
            }
            p += 4 + size;
        }
        return true;
    }
};

void LogEntry(const Entry& entry)
{
    const unsigned date = entry.date;
    const unsigned time = entry.time;
    Log("entry %s, %04u-%02u-%02u %02u:%02u:%02u, compressed %llu, level %d", entry.name.c_str(), (date >> 9) + 1980u,
        (date >> 5) & 15u, date & 31u, time >> 11, (time >> 5) & 63u, (time & 31u) * 2,
        static_cast<unsigned long long>(entry.compressedSize), entry.level);
}

bool IsFolderEntry(const Entry& entry)
{
    return entry.compressedSize == 0 || entry.name.back() == '/';
}

// What the entries may not read into: methods other than stored and
// deflated, and encryption.
bool IsReadable(const Entry& entry, std::string& why)
{
    if (IsFolderEntry(entry))
        return true;
    if (entry.method != 0 && entry.method != Z_DEFLATED) {
        why = Unreadable(entry, "compression method " + std::to_string(entry.method) + " is not supported");
        return false;
    }
    if (entry.flag & 1) {
        why = Unreadable(entry, "it is encrypted");
        return false;
    }
    return true;
}

// Beyond what the entries declare, unpacking keeps a small reserve free: 4
// MiB, or a twentieth of the free room when that is less, so that a nearly
// full disk still opens what fits.
const uint64_t kReserve = 4ull << 20;

uint64_t AddCapped(uint64_t a, uint64_t b)
{
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// What the entries take on a file system of blocks of this size: every file
// and folder at least one block, files rounded up to whole blocks.
uint64_t Needed(const std::vector<const Entry*>& entries, uint64_t block)
{
    block = std::max<uint64_t>(block, 1);
    uint64_t needed = 0;
    for (const Entry* entry : entries) {
        const uint64_t size = IsFolderEntry(*entry) ? 0 : entry->uncompressedSize;
        const uint64_t blocks = std::max<uint64_t>(1, size / block + (size % block ? 1 : 0));
        needed = AddCapped(needed, blocks > UINT64_MAX / block ? UINT64_MAX : blocks * block);
    }
    return needed;
}

// Sizes for people: decimal units, one decimal; both exact in bytes where
// that would show them equal.
std::string SizeText(uint64_t bytes, bool exact)
{
    char text[64];
    if (exact)
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    else if (bytes >= 1000000000ull)
        std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / 1e9);
    else if (bytes >= 1000000ull)
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    else
        std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(bytes) / 1e3);
    return text;
}

std::string NoRoomText(uint64_t needed, uint64_t free)
{
    const bool exact = SizeText(needed, false) == SizeText(free, false);
    return "The workbook needs " + SizeText(needed, exact) + " and " + SizeText(free, exact) + " are free.";
}

// True when what the entries declare fits, with the reserve, into the file
// system that folder (or its nearest existing parent) is on; otherwise one
// line says why, and so does why. A file system that cannot be asked is left
// to the writes.
bool HasRoomFor(const std::vector<const Entry*>& entries, const std::string& folder, const std::string& archive,
                std::string& why)
{
    std::string existing = StripTrailingSlashes(folder);
    while (!IsFolder(existing) && existing != "/" && existing != ".")
        existing = ParentFolder(existing);
    struct statvfs disk;
    if (::statvfs(existing.c_str(), &disk) != 0)
        return true;
    const uint64_t free = static_cast<uint64_t>(disk.f_bavail) * static_cast<uint64_t>(disk.f_frsize);
    const uint64_t declared = Needed(entries, disk.f_frsize);
    const uint64_t reserve = std::min(kReserve, free / 20);
    const uint64_t needed = AddCapped(declared, reserve);
    if (needed <= free)
        return true;
    Log("refusing %s: its entries declare %llu bytes, and %s has %llu bytes free, of which %llu are kept in reserve",
        archive.c_str(), static_cast<unsigned long long>(declared), existing.c_str(),
        static_cast<unsigned long long>(free), static_cast<unsigned long long>(reserve));
    why = NoRoomText(needed, free);
    return false;
}

bool HasRoomFor(const Entry& entry, const std::string& folder, const std::string& archive, std::string& why)
{
    return HasRoomFor(std::vector<const Entry*>{&entry}, folder, archive, why);
}

// The entry's data, read raw from the archive and inflated here, to out:
// what the directory gives for its compressed size bounds what is read, and
// a byte more than the entry declares stops it before that byte is written.
// Stored and deflated entries only.
class EntryData
{
public:
    EntryData(const ArchiveFile& archive, const Entry& entry, ZFileSave& out)
        : mArchive(archive), mEntry(entry), mOut(out)
    {
    }

    // True when the data ended at the declared length with the declared
    // CRC; otherwise why says what was wrong.
    bool Copy(uint64_t start, std::string& why)
    {
        mPosition = start;
        mLeft = mEntry.compressedSize;
        mCrc = crc32(0L, Z_NULL, 0);
        bool ok = mEntry.method == Z_DEFLATED ? Inflate() : CopyStored();
        if (ok && mTotal != mEntry.uncompressedSize) {
            mWhy = Damaged(mEntry,
                           "holds less than the " + std::to_string(mEntry.uncompressedSize) + " bytes it declares");
            ok = false;
        }
        if (ok && mCrc != mEntry.crc) {
            mWhy = Damaged(mEntry, "does not match its checksum");
            ok = false;
        }
        if (!ok)
            why = mWhy.empty() ? Damaged(mEntry, "cannot be inflated") : mWhy;
        return ok;
    }

private:
    const ArchiveFile& mArchive;
    const Entry& mEntry;
    ZFileSave& mOut;
    uint64_t mPosition = 0;
    uint64_t mLeft = 0;
    uint64_t mTotal = 0;
    uLong mCrc = 0;
    std::string mWhy;
    std::vector<char> mRaw = std::vector<char>(kBlock);

    // The next piece of the raw data: 0 at its end, -1 when it cannot be read.
    ssize_t Next()
    {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(mRaw.size(), mLeft));
        if (n == 0)
            return 0;
        if (mArchive.ReadAt(mPosition, mRaw.data(), n) != static_cast<ssize_t>(n)) {
            mWhy = Damaged(mEntry, "cannot be read to its end");
            return -1;
        }
        mPosition += n;
        mLeft -= n;
        return static_cast<ssize_t>(n);
    }

    bool Take(const char* data, size_t size)
    {
        if (size > mEntry.uncompressedSize - mTotal) {
            Log("entry %s holds more than the %llu bytes it declares: stopped there", mEntry.name.c_str(),
                static_cast<unsigned long long>(mEntry.uncompressedSize));
            mWhy = Damaged(mEntry,
                           "holds more than the " + std::to_string(mEntry.uncompressedSize) + " bytes it declares");
            return false;
        }
        mTotal += size;
        mCrc = crc32(mCrc, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(size));
        if (mOut.Write(data, size))
            return true;
        mWhy = "The entry " + mEntry.name + " could not be written: " + std::strerror(errno) + ".";
        return false;
    }

    bool CopyStored()
    {
        for (;;) {
            const ssize_t n = Next();
            if (n < 0)
                return false;
            if (n == 0)
                return true;
            if (!Take(mRaw.data(), static_cast<size_t>(n)))
                return false;
        }
    }

    bool Inflate()
    {
        z_stream stream;
        std::memset(&stream, 0, sizeof stream);
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
            return false;
        std::vector<char> data(kBlock);
        bool ok = true;
        bool ended = false;
        while (ok && !ended) {
            const ssize_t n = Next();
            // The raw data ends before the deflated stream does: damaged.
            if (n <= 0) {
                if (n == 0)
                    mWhy = Damaged(mEntry, "ends before its deflated data does");
                ok = false;
                break;
            }
            stream.next_in = reinterpret_cast<Bytef*>(mRaw.data());
            stream.avail_in = static_cast<uInt>(n);
            do {
                stream.next_out = reinterpret_cast<Bytef*>(data.data());
                stream.avail_out = static_cast<uInt>(data.size());
                const int status = inflate(&stream, Z_NO_FLUSH);
                if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
                    mWhy = Damaged(mEntry, "cannot be inflated");
                    ok = false;
                    break;
                }
                ended = status == Z_STREAM_END;
                ok = Take(data.data(), data.size() - stream.avail_out);
            } while (ok && !ended && stream.avail_out == 0);
        }
        inflateEnd(&stream);
        return ok;
    }
};

// Unpacks the entry to target: a compressed size of 0 is a folder (so is a
// name ending in "/", which no file can have), anything else a file written
// beside target and renamed over it once its length and CRC are right.
// Unpacked files can be unpacked again: they are not synced. Into a folder of
// its own (the staging folder) there is nothing stale to clear. False, with
// why, when it fails.
bool ExtractEntry(const ArchiveFile& archive, const Entry& entry, const std::string& target, bool ownFolder,
                  std::string& why)
{
    if (IsFolderEntry(entry)) {
        if (Exists(target))
            return true;
        if (MakeFolder(target))
            return true;
        why = "The folder " + entry.name + " could not be made: " + std::strerror(errno) + ".";
        return false;
    }
    uint64_t start = 0;
    bool ok = IsReadable(entry, why) && archive.DataStart(entry, start, why);
    if (ok && ((IsRealFolder(target) && !RemoveAll(target)) || !MakeFolder(ParentFolder(target)))) {
        why = "The entry " + entry.name + " could not be written: " + std::strerror(errno) + ".";
        ok = false;
    }
    if (ok) {
        ZFileSave file(target, "part", ZFileSave::kKeepPermissions,
                       ZFileSave::kNoSync | ZFileSave::kReplaceLinks | (ownFolder ? ZFileSave::kNoSweep : 0));
        ok = file.Open();
        if (ok) {
            EntryData data(archive, entry, file);
            ok = data.Copy(start, why);
            if (!ok)
                file.Discard();
        }
        if (ok)
            ok = file.Commit();
        if (!ok && why.empty())
            why = "The entry " + entry.name + " could not be written: " + std::strerror(errno) + ".";
    }
    if (!ok)
        Log("entry %s could not be unpacked: %s", entry.name.c_str(), why.c_str());
    return ok;
}

// The entry's place as path components, empty ones dropped.
std::vector<std::string> Components(const std::string& name)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        if (end > start)
            parts.push_back(name.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Entries that may be unpacked side by side: no file shares its place with
// another entry or stands where another entry needs a folder. Otherwise the
// order of the entries decides what is left, and they go one after another.
bool EntriesAreApart(const std::vector<Entry>& entries)
{
    std::set<std::vector<std::string>> files;
    std::set<std::vector<std::string>> folders;
    for (const Entry& entry : entries) {
        std::vector<std::string> parts = Components(entry.name);
        if (!IsFolderEntry(entry) && (files.count(parts) || folders.count(parts)))
            return false;
        if (IsFolderEntry(entry) && files.count(parts))
            return false;
        for (std::vector<std::string> above = parts; !above.empty();) {
            above.pop_back();
            if (files.count(above))
                return false;
            folders.insert(above);
        }
        (IsFolderEntry(entry) ? folders : files).insert(std::move(parts));
    }
    return true;
}

// Unpacks the entries into the staging folder on every usable core, at most
// one thread per entry, the threads reading the one archive side by side.
// The fraction counts the entries done in stored order, so that it never
// passes one that failed. The first failure's reason is kept.
class ParallelUnpacker
{
public:
    ParallelUnpacker(const ArchiveFile& archive, const std::string& staging, std::atomic<double>& fraction)
        : mArchive(archive), mEntries(archive.Entries()), mStaging(staging), mFraction(fraction)
    {
        mDone.assign(mEntries.size(), 0);
        mOrder.resize(mEntries.size());
        for (size_t i = 0; i < mEntries.size(); ++i)
            mOrder[i] = i;
        std::stable_sort(mOrder.begin(), mOrder.end(), [&](size_t a, size_t b) {
            return mEntries[a].uncompressedSize > mEntries[b].uncompressedSize;
        });
    }

    bool Run(size_t threads, std::string& why)
    {
        RunOnThreads(threads - 1, [this] { Work(); });
        if (mFailed)
            why = mWhy;
        return !mFailed;
    }

private:
    const ArchiveFile& mArchive;
    const std::vector<Entry>& mEntries;
    const std::string& mStaging;
    std::atomic<double>& mFraction;
    std::vector<char> mDone;
    std::vector<size_t> mOrder;
    size_t mNext = 0;
    size_t mPrefixDone = 0;
    bool mFailed = false;
    std::string mWhy;
    std::mutex mMutex;

    void Work()
    {
        for (;;) {
            size_t index = 0;
            {
                std::lock_guard<std::mutex> lock(mMutex);
                if (mFailed || mNext == mOrder.size())
                    break;
                index = mOrder[mNext++];
            }
            bool ok = false;
            std::string why;
            try {
                const Entry& entry = mEntries[index];
                LogEntry(entry);
                ok = ExtractEntry(mArchive, entry, Join(mStaging, entry.name), true, why);
            } catch (const std::exception& error) {
                Log("exception caught: %s: %s", typeid(error).name(), error.what());
            }
            std::lock_guard<std::mutex> lock(mMutex);
            if (!ok) {
                if (!mFailed)
                    mWhy = why;
                mFailed = true;
                break;
            }
            mDone[index] = 1;
            const size_t before = mPrefixDone;
            while (mPrefixDone < mDone.size() && mDone[mPrefixDone])
                ++mPrefixDone;
            if (mPrefixDone != before)
                mFraction = static_cast<double>(mPrefixDone) / static_cast<double>(mDone.size());
        }
    }
};
// Moves everything of source into destination: files replace what is at
// their place, folders merge; links in destination are replaced, never
// followed.
bool MergeInto(const std::string& source, const std::string& destination)
{
    std::vector<std::string> names;
    if (!PosixFiles::ListFolder(source, names))
        return false;
    for (const std::string& name : names) {
        const std::string from = Join(source, name);
        const std::string to = Join(destination, name);
        if (IsRealFolder(from) && IsRealFolder(to)) {
            if (!MergeInto(from, to))
                return false;
            continue;
        }
        if (IsRealFolder(from) || IsRealFolder(to)) {
            if (!RemoveAll(to))
                return false;
        }
        if (::rename(from.c_str(), to.c_str()) != 0) {
            Log("cannot move %s to %s: %s", from.c_str(), to.c_str(), std::strerror(errno));
            return false;
        }
    }
    return true;
}

// The files of a save in archive order, found as the folder walk finds them.
class Collector
{
public:
    struct File
    {
        std::string path;
        std::string name;
        uint64_t size = 0;
    };

    explicit Collector(const struct stat& own) : mOwn(own) {}

    void AddFile(const std::string& path, const std::string& name, uint64_t size)
    {
        mFiles.push_back(File{path, name, size});
    }

    bool AddFolder(const std::string& folder, const std::string& relative)
    {
        const std::string inner = relative == "/" ? LastComponent(folder) : relative + "/" + LastComponent(folder);
        struct stat self;
        if (::stat(folder.c_str(), &self) != 0)
            return true;
        // A link back up the tree would never end.
        const std::pair<dev_t, ino_t> key(self.st_dev, self.st_ino);
        if (!mWalking.insert(key).second)
            return true;
        std::vector<std::string> names;
        if (!PosixFiles::ListFolder(folder, names)) {
            mWalking.erase(key);
            Log("cannot list %s: %s", folder.c_str(), std::strerror(errno));
            return false;
        }
        std::sort(names.begin(), names.end());
        bool ok = true;
        for (const std::string& name : names) {
            const std::string path = Join(folder, name);
            struct stat info;
            if (::stat(path.c_str(), &info) != 0)
                continue;
            if (info.st_dev == mOwn.st_dev && info.st_ino == mOwn.st_ino)
                continue;
            if (S_ISDIR(info.st_mode))
                ok = AddFolder(path, inner);
            else if (S_ISREG(info.st_mode))
                AddFile(path, inner + "/" + name, static_cast<uint64_t>(info.st_size));
            else
                Log("skipping %s: not a regular file", path.c_str());
            if (!ok)
                break;
        }
        mWalking.erase(key);
        return ok;
    }

    std::vector<File>& Files() { return mFiles; }

private:
    struct stat mOwn;
    std::set<std::pair<dev_t, ino_t>> mWalking;
    std::vector<File> mFiles;
};

// One file deflated on its own: a raw stream at level 9 with zlib's default
// window and memory, fed in the blocks the sequential writer fed it, so that
// its bytes are the ones that writer made.
struct Deflated
{
    std::string bytes;
    uLong crc = 0;
    uint64_t length = 0;
    uint64_t statSize = 0;
    // What deflate took the data for: minizip marks text in the directory.
    int dataType = Z_BINARY;
};

bool DeflateFile(const std::string& path, Deflated& out)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        Log("cannot read %s: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return false;
    }
    out.statSize = static_cast<uint64_t>(info.st_size);
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    if (deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY) != Z_OK) {
        ::close(fd);
        return false;
    }
    out.crc = crc32(0L, Z_NULL, 0);
    out.length = 0;
    const uLong bound = deflateBound(&stream, static_cast<uLong>(std::min<uint64_t>(out.statSize, 1u << 30)));
    out.bytes.resize(std::max<size_t>(bound, kBlock));
    size_t produced = 0;
    std::vector<char> block(kBlock);
    bool ok = true;
    bool finished = false;
    while (ok && !finished) {
        ssize_t n = ::read(fd, block.data(), block.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        const int flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
        out.crc = crc32(out.crc, reinterpret_cast<const Bytef*>(block.data()), static_cast<uInt>(n));
        out.length += static_cast<uint64_t>(n);
        stream.next_in = reinterpret_cast<Bytef*>(block.data());
        stream.avail_in = static_cast<uInt>(n);
        for (;;) {
            if (out.bytes.size() - produced < kBlock)
                out.bytes.resize(out.bytes.size() + out.bytes.size() / 2 + kBlock);
            stream.next_out = reinterpret_cast<Bytef*>(&out.bytes[produced]);
            stream.avail_out = static_cast<uInt>(std::min<size_t>(out.bytes.size() - produced, 1u << 30));
            const uInt room = stream.avail_out;
            const int status = deflate(&stream, flush);
            produced += room - stream.avail_out;
            if (status == Z_STREAM_END) {
                finished = true;
                break;
            }
            if (status != Z_OK && status != Z_BUF_ERROR) {
                ok = false;
                break;
            }
            if (stream.avail_in == 0 && stream.avail_out > 0)
                break;
        }
    }
    out.dataType = stream.data_type;
    deflateEnd(&stream);
    ::close(fd);
    out.bytes.resize(produced);
    out.bytes.shrink_to_fit();
    return ok && finished;
}

// The archive written straight into the save's temporary, after the prefix:
// positions are the archive's own, as if the prefix were not there.
class ArchiveWriter
{
public:
    ArchiveWriter(ZFileSave& file, size_t prefix) : mFile(file), mPrefix(static_cast<off_t>(prefix)) {}

    zipFile Open()
    {
        zlib_filefunc64_def functions;
        functions.zopen64_file = &OpenFile;
        functions.zread_file = &ReadFile;
        functions.zwrite_file = &WriteFile;
        functions.ztell64_file = &TellFile;
        functions.zseek64_file = &SeekFile;
        functions.zclose_file = &CloseFile;
        functions.zerror_file = &ErrorFile;
        functions.opaque = this;
        return zipOpen2_64("", APPEND_STATUS_CREATE, nullptr, &functions);
    }

private:
    ZFileSave& mFile;
    off_t mPrefix;
    bool mError = false;

    static ArchiveWriter* Of(voidpf stream) { return static_cast<ArchiveWriter*>(stream); }

    static voidpf ZCALLBACK OpenFile(voidpf opaque, const void*, int) { return opaque; }
    static uLong ZCALLBACK ReadFile(voidpf, voidpf, void*, uLong) { return 0; }

    static uLong ZCALLBACK WriteFile(voidpf, voidpf stream, const void* buffer, uLong size)
    {
        ArchiveWriter* writer = Of(stream);
        if (writer->mError || !writer->mFile.Write(static_cast<const char*>(buffer), size)) {
            writer->mError = true;
            return 0;
        }
        return size;
    }

    static ZPOS64_T ZCALLBACK TellFile(voidpf, voidpf stream)
    {
        ArchiveWriter* writer = Of(stream);
        const off_t position = writer->mFile.Descriptor() < 0 ? -1 : ::lseek(writer->mFile.Descriptor(), 0, SEEK_CUR);
        if (position < writer->mPrefix) {
            writer->mError = true;
            return static_cast<ZPOS64_T>(-1);
        }
        return static_cast<ZPOS64_T>(position - writer->mPrefix);
    }

    static long ZCALLBACK SeekFile(voidpf, voidpf stream, ZPOS64_T offset, int origin)
    {
        ArchiveWriter* writer = Of(stream);
        const int fd = writer->mFile.Descriptor();
        if (fd < 0)
            return -1;
        off_t result = -1;
        if (origin == ZLIB_FILEFUNC_SEEK_SET)
            result = ::lseek(fd, static_cast<off_t>(offset) + writer->mPrefix, SEEK_SET);
        else if (origin == ZLIB_FILEFUNC_SEEK_CUR)
            result = ::lseek(fd, static_cast<off_t>(offset), SEEK_CUR);
        else if (origin == ZLIB_FILEFUNC_SEEK_END)
            result = ::lseek(fd, static_cast<off_t>(offset), SEEK_END);
        return result < 0 ? -1 : 0;
    }

    // The temporary stays open: the save commits or discards it.
    static int ZCALLBACK CloseFile(voidpf, voidpf) { return 0; }
    static int ZCALLBACK ErrorFile(voidpf, voidpf stream) { return Of(stream)->mError ? 1 : 0; }
};

// minizip 1.1 writes a count of 65,535 entries or more as 0xffff without the
// ZIP64 end record that holds the count (it writes one only for a directory
// beyond 4 GiB), and readers find 65,535 entries. The record and its locator
// go in before the end record here; prefix is where the archive starts.
bool CompleteZip64End(ZFileSave& file, uint64_t prefix, uint64_t entries)
{
    if (entries < 0xffff)
        return true;
    // The save writes only; its temporary is read through a descriptor of its own.
    const int fd = file.Descriptor();
    const off_t size = fd < 0 ? -1 : ::lseek(fd, 0, SEEK_END);
    const int reader = ::open(file.TemporaryPath().c_str(), O_RDONLY | O_CLOEXEC);
    unsigned char end[kEndSize];
    unsigned char before[4];
    const bool read = size >= 0 && reader >= 0 && static_cast<uint64_t>(size) >= prefix + kEndSize + kLocatorSize
                      && ::pread(reader, end, sizeof end, size - static_cast<off_t>(kEndSize))
                             == static_cast<ssize_t>(kEndSize)
                      && ::pread(reader, before, sizeof before, size - static_cast<off_t>(kEndSize + kLocatorSize))
                             == static_cast<ssize_t>(sizeof before);
    if (reader >= 0)
        ::close(reader);
    if (!read || U32(end) != kEndSignature) {
        Log("archive error caught: the end of the directory cannot be read back");
        return false;
    }
    if (U32(before) == kLocatorSignature)
        return true;
    const uint64_t endPosition = static_cast<uint64_t>(size) - kEndSize;
    std::string records;
    const auto put = [&records](uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            records += static_cast<char>((value >> (8 * i)) & 0xff);
    };
    put(kEnd64Signature, 4);
    put(kEnd64Size - 12, 8);
    put(45, 2);
    put(45, 2);
    put(0, 4);
    put(0, 4);
    put(entries, 8);
    put(entries, 8);
    put(U32(end + 12), 8);
    put(U32(end + 16), 8);
    put(kLocatorSignature, 4);
    put(0, 4);
    put(endPosition - prefix, 8);
    put(1, 4);
    records.append(reinterpret_cast<const char*>(end), sizeof end);
    return ::lseek(fd, static_cast<off_t>(endPosition), SEEK_SET) >= 0 && file.Write(records.data(), records.size());
}

void StampNow(zip_fileinfo& fileInfo)
{
    std::memset(&fileInfo, 0, sizeof fileInfo);
    const time_t now = std::time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    fileInfo.tmz_date.tm_sec = static_cast<uInt>(local.tm_sec);
    fileInfo.tmz_date.tm_min = static_cast<uInt>(local.tm_min);
    fileInfo.tmz_date.tm_hour = static_cast<uInt>(local.tm_hour);
    fileInfo.tmz_date.tm_mday = static_cast<uInt>(local.tm_mday);
    fileInfo.tmz_date.tm_mon = static_cast<uInt>(local.tm_mon);
    fileInfo.tmz_date.tm_year = static_cast<uInt>(local.tm_year + 1900);
}

// Writes one deflated file as a raw entry with its CRC and sizes: the same
// header, data and directory record that deflating in minizip gives.
bool WriteEntry(zipFile archive, const Collector::File& file, const Deflated& deflated)
{
    Log("packing %s, %lld bytes", file.path.c_str(), static_cast<long long>(deflated.statSize));
    zip_fileinfo fileInfo;
    StampNow(fileInfo);
    // minizip's own deflating sets the text flag from its stream; a raw entry takes it from here.
    if (deflated.dataType == Z_TEXT)
        fileInfo.internal_fa = Z_TEXT;
    // Sizes of 4 GiB or more go into ZIP64 fields, which the local header
    // must make room for before the data; the deflated size, which can pass
    // the file's own, is known here.
    const uint64_t largest = std::max<uint64_t>({deflated.statSize, deflated.length, deflated.bytes.size()});
    const int zip64 = largest >= 0xffffffffULL ? 1 : 0;
    if (zipOpenNewFileInZip3_64(archive, file.name.c_str(), &fileInfo, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 9,
                                1, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, zip64)
        != ZIP_OK)
        return false;
    bool ok = true;
    for (size_t at = 0; ok && at < deflated.bytes.size(); at += kBlock * 16) {
        const size_t n = std::min(kBlock * 16, deflated.bytes.size() - at);
        ok = zipWriteInFileInZip(archive, deflated.bytes.data() + at, static_cast<unsigned>(n)) == ZIP_OK;
    }
    if (zipCloseFileInZipRaw64(archive, deflated.length, deflated.crc) != ZIP_OK)
        ok = false;
    return ok;
}

// Deflates the files on every usable core, at most one thread per file, and
// writes them in their order as they come. The largest go first, so that one
// big file does not come last; what waits to be written is bounded.
class ParallelPacker
{
public:
    ParallelPacker(zipFile archive, std::vector<Collector::File>& files) : mArchive(archive), mFiles(files)
    {
        mResults.resize(files.size());
        mState.assign(files.size(), kWaiting);
        mOrder.resize(files.size());
        for (size_t i = 0; i < files.size(); ++i)
            mOrder[i] = i;
        std::stable_sort(mOrder.begin(), mOrder.end(),
                         [&](size_t a, size_t b) { return files[a].size > files[b].size; });
    }

    bool Run()
    {
        if (mFiles.empty())
            return true;
        const size_t threads = std::min(UsableCores(), mFiles.size());
        RunOnThreads(threads - 1, [this] { Work(); });
        return !mFailed && mWritten == mFiles.size();
    }

private:
    enum State : char
    {
        kWaiting,
        kTaken,
        kDone,
        kWritten
    };
    // Files not yet written may hold this much in memory, unless one is alone.
    static constexpr uint64_t kHeldLimit = 256ull << 20;

    zipFile mArchive;
    std::vector<Collector::File>& mFiles;
    std::vector<Deflated> mResults;
    std::vector<char> mState;
    std::vector<size_t> mOrder;
    size_t mNextTaken = 0;   // in mOrder
    size_t mWritten = 0;     // in archive order
    uint64_t mHeld = 0;
    bool mWriting = false;
    bool mFailed = false;
    std::mutex mMutex;
    std::condition_variable mChanged;

    // The next file to deflate, or none for now.
    bool Take(size_t& index)
    {
        while (mNextTaken < mOrder.size() && mState[mOrder[mNextTaken]] != kWaiting)
            ++mNextTaken;
        if (mNextTaken < mOrder.size()) {
            const size_t next = mOrder[mNextTaken];
            if (mHeld == 0 || mHeld + mFiles[next].size <= kHeldLimit) {
                index = next;
                return true;
            }
        }
        // Room or not, the file to be written next must be deflated.
        if (mWritten < mFiles.size() && mState[mWritten] == kWaiting) {
            index = mWritten;
            return true;
        }
        return false;
    }

    void Work()
    {
        std::unique_lock<std::mutex> lock(mMutex);
        while (!mFailed && mWritten < mFiles.size()) {
            if (!mWriting && mState[mWritten] == kDone) {
                // One thread writes at a time, in archive order.
                mWriting = true;
                const size_t index = mWritten;
                lock.unlock();
                bool ok = false;
                try {
                    ok = WriteEntry(mArchive, mFiles[index], mResults[index]);
                } catch (const std::exception& error) {
                    Log("exception caught: %s: %s", typeid(error).name(), error.what());
                }
                Deflated().bytes.swap(mResults[index].bytes);
                lock.lock();
                mWriting = false;
                mState[index] = kWritten;
                mHeld -= mFiles[index].size;
                ++mWritten;
                mFailed = mFailed || !ok;
                mChanged.notify_all();
                continue;
            }
            size_t index = 0;
            if (!Take(index)) {
                mChanged.wait(lock);
                continue;
            }
            mState[index] = kTaken;
            mHeld += mFiles[index].size;
            lock.unlock();
            bool ok = false;
            try {
                ok = DeflateFile(mFiles[index].path, mResults[index]);
            } catch (const std::exception& error) {
                Log("exception caught: %s: %s", typeid(error).name(), error.what());
            }
            lock.lock();
            mState[index] = kDone;
            mFailed = mFailed || !ok;
            mChanged.notify_all();
        }
        mChanged.notify_all();
    }
};

} // namespace

ZipManager* ZipManager::sharedInstance()
{
    static ZMutex mutex;
    ZMutexLocker lock(&mutex);
    if (!sInstance)
        sInstance = new ZipManager;
    return sInstance;
}

bool ZipManager::isSafeEntryName(const std::string& name)
{
    if (name.empty() || name[0] == '/' || name.find('\0') != std::string::npos)
        return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        const std::string part = name.substr(start, end - start);
        if (part == ".." || part == ".")
            return false;
        start = end + 1;
    }
    return true;
}

bool ZipManager::zipFileAtPath(const std::string& source, const std::string& archive, const std::string& prefix)
{
    Log("zipFileAtPath %s to %s", source.c_str(), archive.c_str());
    mZipCompletionPercentage = 0.0;
    if (source.empty() || !Exists(source))
        return true;
    if (archive.empty())
        return false;

    // The save clears what a killed one left in the folder (Open does) and
    // remembers the folder for the next start. The prefix goes first, the
    // archive after it, into the one temporary.
    RememberFolder(ParentFolder(archive));
    ZFileSave file(archive, "zip", ZFileSave::kKeepPermissions, ZFileSave::kReplaceLinks);
    if (!file.Open()) {
        Log("archive error caught: cannot create beside %s", archive.c_str());
        return false;
    }
    struct stat own;
    ::fstat(file.Descriptor(), &own);

    bool ok = false;
    try {
        Collector collector(own);
        if (IsFolder(source)) {
            ok = collector.AddFolder(source, "/");
        } else {
            struct stat info;
            ok = ::stat(source.c_str(), &info) == 0;
            if (ok)
                collector.AddFile(source, LastComponent(source), static_cast<uint64_t>(info.st_size));
        }
        ok = ok && file.Write(prefix.data(), prefix.size());
        ArchiveWriter writer(file, prefix.size());
        zipFile zip = ok ? writer.Open() : nullptr;
        if (zip) {
            ParallelPacker packer(zip, collector.Files());
            ok = packer.Run();
            if (zipClose(zip, nullptr) != ZIP_OK)
                ok = false;
            ok = ok && CompleteZip64End(file, prefix.size(), collector.Files().size());
        } else {
            ok = false;
        }
    } catch (const std::exception& error) {
        Log("exception caught: %s: %s", typeid(error).name(), error.what());
        ok = false;
    }
    if (ok)
        ok = file.Commit();
    else
        file.Discard();
    // A save that did not finish leaves the old archive; its temporaries go with it.
    if (!ok) {
        Log("archive error caught: %s was not written", archive.c_str());
        return false;
    }
    mZipCompletionPercentage = 1.0;
    return true;
}

bool ZipManager::unzipFileAtPath(const std::string& archive, const std::string& destination, std::string* reason)
{
    Log("unzipFileAtPath %s to %s", archive.c_str(), destination.c_str());
    mZipCompletionPercentage = 0.0;
    std::string why;
    const bool ok = Unpack(archive, destination, why);
    if (reason)
        *reason = why;
    if (!ok) {
        Log("archive error caught: %s was not unpacked%s%s", archive.c_str(), why.empty() ? "" : ": ", why.c_str());
        return false;
    }
    mZipCompletionPercentage = 1.0;
    return true;
}

bool ZipManager::Unpack(const std::string& archive, const std::string& destination, std::string& why)
{
    if (archive.empty() || destination.empty())
        return false;
    ArchiveFile zip;
    if (!zip.Open(archive, why))
        return false;
    const std::vector<Entry>& entries = zip.Entries();
    for (const Entry& entry : entries) {
        if (!isSafeEntryName(entry.name)) {
            Log("refusing %s: the entry %s leaves the destination", archive.c_str(), entry.name.c_str());
            why = "The entry " + entry.name + " would be unpacked outside its folder.";
            return false;
        }
        if (!IsReadable(entry, why))
            return false;
    }
    const std::string target = StripTrailingSlashes(destination);
    if (Exists(target) && !IsFolder(target)) {
        Log("refusing %s: %s is no folder", archive.c_str(), target.c_str());
        return false;
    }
    // Everything is unpacked beside the destination first: what the entries
    // declare must fit there before anything is made.
    const std::string parent = ParentFolder(target);
    std::vector<const Entry*> all;
    all.reserve(entries.size());
    for (const Entry& entry : entries)
        all.push_back(&entry);
    if (!HasRoomFor(all, parent, archive, why) || !MakeFolder(parent))
        return false;
    // What a killed unpacking left beside the folder goes first.
    ZFileSave::RemoveStaleTemporaries(parent);
    RememberFolder(parent);
    std::string staging;
    if (!ZFileSave::CreateTemporaryFolder(target, staging)) {
        Log("archive error caught: cannot make a folder beside %s: %s", target.c_str(), std::strerror(errno));
        return false;
    }

    bool ok = true;
    try {
        const size_t threads = std::min(UsableCores(), entries.size());
        if (threads > 1 && EntriesAreApart(entries)) {
            ParallelUnpacker unpacker(zip, staging, mZipCompletionPercentage);
            ok = unpacker.Run(threads, why);
        } else {
            const double count = static_cast<double>(entries.size());
            size_t done = 0;
            for (const Entry& entry : entries) {
                LogEntry(entry);
                if (!ExtractEntry(zip, entry, Join(staging, entry.name), true, why)) {
                    ok = false;
                    break;
                }
                ++done;
                mZipCompletionPercentage = static_cast<double>(done) / count;
            }
        }
    } catch (const std::exception& error) {
        Log("exception caught: %s: %s", typeid(error).name(), error.what());
        ok = false;
    }

    if (ok) {
        if (!Exists(target))
            ok = ::rename(staging.c_str(), target.c_str()) == 0;
        else
            ok = MergeInto(staging, target);
    }
    RemoveAll(staging);
    ZFileSave::ReleaseTemporary(staging);
    return ok;
}

bool ZipManager::unzipSpecificFileAtPath(const std::string& archive, const std::string& targetName,
                                         const std::string& destination)
{
    Log("unzipSpecificFileAtPath %s, %s to %s", archive.c_str(), targetName.c_str(), destination.c_str());
    mZipCompletionPercentage = 0.0;
    ArchiveFile zip;
    std::string why;
    if (archive.empty() || !zip.Open(archive, why)) {
        Log("archive error caught: cannot open %s%s%s", archive.c_str(), why.empty() ? "" : ": ", why.c_str());
        return false;
    }
    bool found = false;
    bool ok = false;
    for (const Entry& entry : zip.Entries()) {
        if (entry.name != targetName)
            continue;
        found = true;
        LogEntry(entry);
        if (!isSafeEntryName(entry.name))
            Log("refusing the entry %s: it leaves the destination", entry.name.c_str());
        else if (HasRoomFor(entry, destination, archive, why))
            ok = ExtractEntry(zip, entry, Join(destination, entry.name), false, why);
        break;
    }
    if (found && ok)
        mZipCompletionPercentage = 1.0;
    return found && ok;
}

std::string ZipManager::unzipFirstPageImageForEpubAtPath(const std::string& archive, const std::string& destination)
{
    Log("unzipFirstPageImageForEpubAtPath %s to %s", archive.c_str(), destination.c_str());
    mZipCompletionPercentage = 0.0;
    ArchiveFile zip;
    std::string why;
    if (archive.empty() || !zip.Open(archive, why)) {
        Log("archive error caught: cannot open %s%s%s", archive.c_str(), why.empty() ? "" : ": ", why.c_str());
        return std::string();
    }
    std::string result;
    for (const Entry& entry : zip.Entries()) {
        std::string lower = entry.name;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (lower.find("epub/covers/") == std::string::npos)
            continue;
        const std::string last = entry.name.back() == '/' ? std::string() : LastComponent(entry.name);
        const size_t dot = last.rfind('.');
        if (dot == std::string::npos || dot + 1 >= last.size() || !isSafeEntryName(entry.name))
            continue;
        LogEntry(entry);
        const std::string target = Join(destination, entry.name);
        if (HasRoomFor(entry, destination, archive, why) && ExtractEntry(zip, entry, target, false, why)) {
            result = target;
            mZipCompletionPercentage = 1.0;
        }
        break;
    }
    return result;
}

int ZipManager::removeStaleTemporaries()
{
    ZMutexLocker lock(&FoldersMutex());
    ZSettings settings(QSettings::UserScope);
    const QStringList folders = settings.value(QLatin1String(kTemporaryFoldersKey)).toStringList();
    int removed = 0;
    for (const QString& folder : folders)
        removed += ZFileSave::RemoveStaleTemporaries(QFile::encodeName(folder).toStdString());
    // Only the folders of this run, normally none yet, are remembered on.
    const QStringList kept = FolderTexts(FoldersOfThisRun());
    if (kept.isEmpty())
        settings.remove(QLatin1String(kTemporaryFoldersKey));
    else
        settings.setValue(QLatin1String(kTemporaryFoldersKey), kept);
    return removed;
}
