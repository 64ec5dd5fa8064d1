/*
 * Binary input and output over a named file, a temporary file or a byte vector held in memory,
 * behind one set of read, write and seek calls. One of the Initialize calls has to pick the source
 * first; with a path, it also writes or detects the encoding mark, so the position then stands
 * behind any mark. Numbers pass through the two helpers below as little-endian bytes, whatever the
 * machine's own order. The first stored error sticks: later reads, writes and seeks return it
 * without touching the source, and ClearEndOfFile lifts only the end-of-file case. A File made
 * from another File shares its handle or memory, and with that its position, but keeps its own
 * error.
 */
#include "RecordFile/File.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Width is at most 4, the size of the buffer. The low byte goes first: 0x1234 with width 2 is
// written as 34 12.
bool PutLittleEndian(File& file, std::uint32_t value, unsigned int width)
{
    unsigned char bytes[4];
    for (unsigned int i = 0; i < width; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    unsigned int written = 0;
    return file.Write(bytes, width, &written) == 0 && written == width;
}

// Read accepts a partial delivery as success, so a number cut off by the end of the file is turned
// into an end-of-file error here, and value stays unchanged.
int GetLittleEndian(File& file, std::uint32_t& value, unsigned int width)
{
    unsigned char bytes[4] = {0, 0, 0, 0};
    unsigned int delivered = 0;
    const int error = file.Read(bytes, width, &delivered);
    if (error != 0)
        return error;
    if (delivered != width)
        return file.SetEndOfFileError();
    value = 0;
    for (unsigned int i = 0; i < width; ++i)
        value |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
    return 0;
}

} // namespace

File::File() = default;

File::~File()
{
    // The handle has to be closed before the temporary file is removed. Close alone leaves that
    // file on disk; it goes with the object.
    Close();
    if (mTemporary && !mPath.isEmpty())
        QFile::remove(mPath);
}

int File::Initialize(const QString& path, bool update, bool writeMark, bool writable, FileEncoding encoding,
                     const QString& tempPrefix)
{
    mWritable = writable;
    // An empty path asks for a temporary file; update, writeMark and encoding are then ignored.
    if (path.isEmpty()) {
        mLastError = CreateTemporary(tempPrefix);
        return mLastError;
    }
    mTemporary = false;
    mPath = path;
    mHasMark = writeMark;
    const QByteArray native = QFile::encodeName(path);
    if (update || writable) {
        // Both modes empty an existing file. Only "wb+" also allows reading back what was written.
        mHandle = std::fopen(native.constData(), update ? "wb+" : "wb");
        if (mHandle == nullptr) {
            SetLastErrorAndMessage(errno);
        } else {
            mLastError = 0;
            if (mHasMark) {
                mEncoding = encoding;
                WriteFileEncoding();
            }
        }
        return mLastError;
    }
    mHandle = std::fopen(native.constData(), "rb");
    if (mHandle == nullptr)
        return SetLastErrorAndMessage(errno);
    SetFilePointer(0, 0);
    // When reading, the file's own first bytes decide whether there is a mark, replacing the
    // writeMark argument stored above.
    ReadFileEncoding();
    return mLastError;
}

int File::CreateTemporary(const QString& prefix)
{
    const QString folder = QDir::tempPath();
    QDir().mkpath(folder);
    // The object's address makes the name; a name in use (another process,
    // a planted file or link) moves on to the next number.
    std::uintptr_t number = reinterpret_cast<std::uintptr_t>(this);
    for (int attempt = 0; attempt < 1000; ++attempt, ++number) {
        // The hexadecimal digits are padded to 8, so 7F12 becomes 00007F12; longer addresses keep
        // all their digits.
        const QString digits = QString::number(static_cast<qulonglong>(number), 16).toUpper();
        const QString name = QStringLiteral("TORVU_") + prefix +
                             QString(qMax(0, 8 - digits.size()), QLatin1Char('0')) + digits + QStringLiteral(".tmp");
        const QString full = folder + QLatin1Char('/') + name;
        const QByteArray native = QFile::encodeName(full);
        // O_EXCL makes the test for an existing name and the creation a single step, so two
        // processes cannot both get the same file. Mode 0600 limits access to the owner.
        const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            // Only a taken name is worth another number; other errors, such as a folder without
            // write permission, would repeat on each attempt.
            if (errno == EEXIST)
                continue;
            return SetLastErrorAndMessage(errno);
        }
        mHandle = ::fdopen(fd, "w+b");
        if (mHandle == nullptr) {
            // Saved first, because close and unlink may overwrite errno.
            const int error = errno;
            ::close(fd);
            ::unlink(native.constData());
            return SetLastErrorAndMessage(error);
        }
        mTemporary = true;
        mPath = full;
        mHasMark = false;
        return 0;
    }
    return SetLastErrorAndMessage(EEXIST);
}

// Takes over the vector's contents for reading only. An empty vector is refused with kFailure.
int File::Initialize(std::vector<unsigned char>&& bytes)
{
    mTemporary = false;
    mWritable = false;
    mHasMark = false;
    if (bytes.empty()) {
        mLastError = kFailure;
        return mLastError;
    }
    mMemory = std::make_shared<Memory>();
    mMemory->bytes = std::move(bytes);
    mLastError = 0;
    return 0;
}

// Borrows the other File's source. The handle is a plain pointer that the owner closes, so the
// owner must outlive the use of this object; the memory block has shared ownership and stays
// alive. Reading or seeking through either object moves the position of both.
int File::Initialize(File* other)
{
    mHandle = other != nullptr ? other->mHandle : nullptr;
    mMemory = other != nullptr ? other->mMemory : nullptr;
    mBorrowed = true;
    mWritable = other != nullptr && other->mWritable;
    mHasMark = false;
    return 0;
}

int File::Close()
{
    // A borrowed handle is only forgotten, since closing it would cut off its owner.
    if (mHandle == nullptr || mBorrowed) {
        if (mBorrowed)
            mHandle = nullptr;
        return 0;
    }
    int result = 0;
    if (mWritable && std::fflush(mHandle) != 0)
        result = SetLastErrorAndMessage(errno);
    if (std::fclose(mHandle) != 0)
        result = SetLastErrorAndMessage(errno);
    mHandle = nullptr;
    return result;
}

// Fewer bytes than asked still count as success, with the number in delivered; only a read that
// gets nothing stores an error. A count of zero returns kFailure without storing it, so later
// calls still work.
int File::Read(void* buffer, unsigned int count, unsigned int* delivered)
{
    if (delivered != nullptr)
        *delivered = 0;
    if (mLastError != 0)
        return mLastError;
    if (count == 0)
        return kFailure;
    if (mMemory != nullptr) {
        const std::int64_t size = static_cast<std::int64_t>(mMemory->bytes.size());
        const std::int64_t at = mMemory->position;
        // With 10 bytes, position 8 and count 4, got is 2. A position at or past the end gives 0
        // instead of a negative remainder.
        const unsigned int got = at < size ? static_cast<unsigned int>(std::min<std::int64_t>(count, size - at)) : 0u;
        if (got > 0)
            std::memcpy(buffer, mMemory->bytes.data() + at, got);
        mMemory->position += got;
        if (delivered != nullptr)
            *delivered = got;
        if (got == 0)
            mLastError = kEndOfFile;
        return mLastError;
    }
    if (mHandle == nullptr) {
        mLastError = kFailure;
        return mLastError;
    }
    const size_t got = std::fread(buffer, 1, count, mHandle);
    if (delivered != nullptr)
        *delivered = static_cast<unsigned int>(got);
    if (got == 0) {
        // fread returns 0 both for a failure and at the end, so the stream's error flag tells them
        // apart.
        if (std::ferror(mHandle)) {
            std::clearerr(mHandle);
            mLastError = kFailure;
        } else {
            mLastError = kEndOfFile;
        }
        return mLastError;
    }
    return 0;
}

int File::Write(const void* buffer, unsigned int count, unsigned int* written)
{
    if (written != nullptr)
        *written = 0;
    if (mLastError != 0)
        return mLastError;
    if (count == 0)
        return kFailure;
    // The bytes in memory are read-only.
    if (mHandle == nullptr || mMemory != nullptr) {
        mLastError = kFailure;
        return mLastError;
    }
    const size_t put = std::fwrite(buffer, 1, count, mHandle);
    if (written != nullptr)
        *written = static_cast<unsigned int>(put);
    if (put != count)
        mLastError = kFailure;
    return mLastError;
}

int File::Read(short* value)
{
    std::uint32_t v = 0;
    const int error = GetLittleEndian(*this, v, 2);
    // The step through 16 bits restores the sign: the bytes FE FF give -2. A null value still
    // consumes the two bytes.
    if (error == 0 && value != nullptr)
        *value = static_cast<short>(static_cast<std::uint16_t>(v));
    return error;
}

int File::Read(unsigned short* value)
{
    std::uint32_t v = 0;
    const int error = GetLittleEndian(*this, v, 2);
    if (error == 0 && value != nullptr)
        *value = static_cast<unsigned short>(v);
    return error;
}

int File::Read(int* value)
{
    std::uint32_t v = 0;
    const int error = GetLittleEndian(*this, v, 4);
    if (error == 0 && value != nullptr)
        *value = static_cast<int>(v);
    return error;
}

int File::Read(unsigned int* value)
{
    std::uint32_t v = 0;
    const int error = GetLittleEndian(*this, v, 4);
    if (error == 0 && value != nullptr)
        *value = v;
    return error;
}

int File::Write(short value)
{
    if (mLastError != 0)
        return mLastError;
    // An error already stored by the byte-level Write is kept; kFailure only fills in when none
    // was set.
    if (!PutLittleEndian(*this, static_cast<std::uint16_t>(value), 2) && mLastError == 0)
        mLastError = kFailure;
    return mLastError;
}

int File::Write(unsigned short value)
{
    return Write(static_cast<short>(value));
}

int File::Write(int value)
{
    if (mLastError != 0)
        return mLastError;
    if (!PutLittleEndian(*this, static_cast<std::uint32_t>(value), 4) && mLastError == 0)
        mLastError = kFailure;
    return mLastError;
}

int File::Write(unsigned int value)
{
    return Write(static_cast<int>(value));
}

int File::Flush()
{
    if (mLastError != 0)
        return mLastError;
    if (mWritable && mHandle != nullptr && std::fflush(mHandle) != 0)
        return SetLastErrorAndMessage(errno);
    return 0;
}

// Origin 0 counts from the start, 1 from the current position, 2 from the end. Success returns the
// new position, so a nonzero result does not by itself mean an error.
int File::SetFilePointer(int offset, unsigned int origin)
{
    if (mLastError != 0)
        return mLastError;
    if (mMemory != nullptr && origin <= 2) {
        const std::int64_t base = origin == 0   ? 0
                                  : origin == 1 ? mMemory->position
                                                : static_cast<std::int64_t>(mMemory->bytes.size());
        // With 100 bytes, offset -10 from the end gives 90. A target past the end is accepted, and
        // the next read then reports the end of the file; one before the start is an error.
        const std::int64_t target = base + offset;
        if (target < 0)
            return SetLastErrorAndMessage(EINVAL);
        mMemory->position = target;
        return static_cast<int>(target);
    }
    if (mHandle == nullptr || origin > 2) {
        mLastError = kFailure;
        return mLastError;
    }
    const int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
    if (::fseeko(mHandle, static_cast<off_t>(offset), whence) != 0)
        return SetLastErrorAndMessage(errno);
    return static_cast<int>(::ftello(mHandle));
}

std::int64_t File::GetPosition() const
{
    if (mMemory != nullptr)
        return mMemory->position;
    return mHandle == nullptr ? -1 : static_cast<std::int64_t>(::ftello(mHandle));
}

// Writes one zero byte at offset, which makes the file at least offset + 1 bytes long: 99 gives
// 100. The result is 0 in every case; a failure shows only in the stored error.
int File::SetEndOfFile(int offset)
{
    SetFilePointer(offset, 0);
    const unsigned char zero = 0;
    Write(&zero, 1);
    return 0;
}

int File::SetStartOfFileData()
{
    return SetFilePointer(GetFileEncodingLength(), 0);
}

int File::GetFileEncodingLength() const
{
    if (!mHasMark)
        return 0;
    switch (mEncoding) {
    case FILE_ENCODING_UTF16_LITTLE_ENDIAN:
    case FILE_ENCODING_UTF16_BIG_ENDIAN:
        return 2;
    case FILE_ENCODING_UTF8:
        return 3;
    default:
        return 0;
    }
}

std::int64_t File::GetFileSize() const
{
    if (mMemory != nullptr)
        return static_cast<std::int64_t>(mMemory->bytes.size());
    if (mHandle == nullptr)
        return 0;
    // Buffered writes are pushed out first, because fstat sees only what has reached the system.
    std::fflush(mHandle);
    struct stat info;
    if (::fstat(::fileno(mHandle), &info) != 0)
        return 0;
    return static_cast<std::int64_t>(info.st_size);
}

// Tests the two-byte marks before reading a third byte, so that after a UTF-16 mark the position
// is exactly at the data.
int File::ReadFileEncoding()
{
    mHasMark = false;
    unsigned short first = 0;
    if (Read(&first) != 0)
        return mLastError;
    if (first == FILE_MARK_UNICODE_BIG_ENDIAN) {
        mEncoding = FILE_ENCODING_UTF16_BIG_ENDIAN;
        mHasMark = true;
        return 0;
    }
    if (first == FILE_MARK_UNICODE) {
        mEncoding = FILE_ENCODING_UTF16_LITTLE_ENDIAN;
        mHasMark = true;
        return 0;
    }
    unsigned char third = 0;
    if (Read(&third, 1) != 0)
        return mLastError;
    if (first == FILE_MARK_UTF8_TWO_BYTES && third == FILE_MARK_UTF8_ONE_BYTE) {
        mEncoding = FILE_ENCODING_UTF8;
        mHasMark = true;
        return 0;
    }
    mEncoding = FILE_ENCODING_NONE;
    // Without a mark the three bytes belong to the data, so the position goes back over them.
    SetFilePointer(-3, 1);
    return mLastError;
}

int File::WriteFileEncoding()
{
    switch (mEncoding) {
    case FILE_ENCODING_UTF16_LITTLE_ENDIAN:
        return Write(static_cast<unsigned short>(FILE_MARK_UNICODE));
    case FILE_ENCODING_UTF16_BIG_ENDIAN:
        return Write(static_cast<unsigned short>(FILE_MARK_UNICODE_BIG_ENDIAN));
    case FILE_ENCODING_UTF8: {
        if (Write(static_cast<unsigned short>(FILE_MARK_UTF8_TWO_BYTES)) != 0)
            return mLastError;
        const unsigned char last = FILE_MARK_UTF8_ONE_BYTE;
        unsigned int written = 0;
        if (Write(&last, 1, &written) != 0 || written != 1)
            mLastError = kFailure;
        return mLastError;
    }
    default:
        return 0;
    }
}

// Maps an errno value to the class's own codes, with kFailure for those not listed, such as
// EINVAL. It stores and returns the code, so callers can return the result directly.
int File::SetLastErrorAndMessage(int systemError)
{
    switch (systemError) {
    case EBUSY:
        mLastError = kBusy;
        break;
    case EROFS:
        mLastError = kReadOnly;
        break;
    case ENOENT:
        mLastError = kNotFound;
        break;
    case EACCES:
        mLastError = kAccessDenied;
        break;
    case EEXIST:
        mLastError = kExists;
        break;
    default:
        mLastError = kFailure;
        break;
    }
    return mLastError;
}

// Lets reading go on after the end was reached, for example following a seek back. Other stored
// errors remain, while the stream's own flags are reset in either case.
void File::ClearEndOfFile()
{
    if (mLastError == kEndOfFile)
        mLastError = 0;
    if (mHandle != nullptr)
        std::clearerr(mHandle);
}
