/*
 * Moves typed values to and from one of two backings: a stdio stream in mFile, or a caller's
 * memory block tracked by mStart, mPos and mEnd. Either Open first closes what was open, so at
 * most one backing is set. The typed overloads turn values into little-endian bytes and hand them
 * to the raw Read and Write, and the tagged blocks are built from those. mError lasts: once set,
 * later file reads and writes answer false until an Open or a successful counted Skip clears it.
 */
#include "support/MyFile.h"

#include "support/BufferUtil.h"

#include <QFileInfo>

#include <cmath>
#include <cstring>
#include <string>

namespace {

const unsigned kWideWorkArea = 1024;
const unsigned kMaxStrLen = 512;
const unsigned kCopyPiece = 128;

// The lowest byte goes first whatever the machine's own byte order; n is at most 4. The value
// 0x1234 with n = 2 is stored as 34 12.
void PutLE(unsigned char* bytes, uint32_t value, unsigned n)
{
    for (unsigned i = 0; i < n; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint32_t GetLE(const unsigned char* bytes, unsigned n)
{
    uint32_t value = 0;
    // The byte is widened to uint32_t before the shift, because it would otherwise promote to a
    // signed int, which a set top bit shifted by 24 does not fit.
    for (unsigned i = 0; i < n; ++i)
        value |= uint32_t(bytes[i]) << (8 * i);
    return value;
}

} // namespace

MyFile::MyFile() = default;

MyFile::~MyFile()
{
    Close();
}

bool MyFile::Open(const char* path, unsigned, bool readOnly)
{
    Close();
    mError = 0;
    if (!path)
        return false;
    if (readOnly) {
        // Binary mode keeps line ends untranslated, so positions and lengths count the real bytes.
        mFile = std::fopen(path, "rb");
    } else {
        // An existing file is kept; a missing one is made.
        mFile = std::fopen(path, "r+b");
        // Tried second because "w+b" empties a file that exists.
        if (!mFile)
            mFile = std::fopen(path, "w+b");
    }
    return mFile != nullptr;
}

bool MyFile::Open(unsigned char* buffer, unsigned long length)
{
    Close();
    mError = 0;
    if (!buffer || length == 0)
        return false;
    // mEnd lies one past the last byte, so mEnd - mPos is the number of bytes left. A non-null
    // mStart is what marks memory mode as open.
    mStart = buffer;
    mPos = buffer;
    mEnd = buffer + length;
    return true;
}

// Both Opens and the destructor call this, so it has to work with nothing open. A memory block is
// merely forgotten.
int MyFile::Close()
{
    if (mFile) {
        std::fflush(mFile);
        std::fseek(mFile, 0, SEEK_END);
        std::fclose(mFile);
        mFile = nullptr;
    }
    mStart = mPos = mEnd = nullptr;
    return 0;
}

bool MyFile::IsOpen() const
{
    return mFile || mStart;
}

bool MyFile::Eof() const
{
    if (!mFile)
        return true;
    // The flag rises once a read has tried to pass the end, not when the position reaches it.
    return std::feof(mFile) != 0;
}

unsigned long MyFile::GetLength()
{
    if (mFile) {
        // The length is measured by seeking to the end, so the position is noted first and put
        // back afterwards; a failed ftell gives -1, which is answered as 0.
        const long here = std::ftell(mFile);
        std::fseek(mFile, 0, SEEK_END);
        const long size = std::ftell(mFile);
        std::fseek(mFile, here, SEEK_SET);
        return size < 0 ? 0 : static_cast<unsigned long>(size);
    }
    if (mStart)
        return static_cast<unsigned long>(mEnd - mStart);
    return 0;
}

unsigned long MyFile::GetLength(const char* path)
{
    if (!path)
        return 0;
    FILE* file = std::fopen(path, "rb");
    if (!file)
        return 0;
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fclose(file);
    return size < 0 ? 0 : static_cast<unsigned long>(size);
}

unsigned long MyFile::GetPos() const
{
    if (mFile) {
        const long here = std::ftell(mFile);
        return here < 0 ? 0 : static_cast<unsigned long>(here);
    }
    if (mStart)
        return static_cast<unsigned long>(mPos - mStart);
    return 0;
}

bool MyFile::Seek(unsigned offset, bool fromCurrent)
{
    if (mFile)
        return std::fseek(mFile, long(offset), fromCurrent ? SEEK_CUR : SEEK_SET) == 0;
    if (!mStart)
        return false;
    const unsigned long base = fromCurrent ? GetPos() : 0;
    const unsigned long target = base + offset;
    // In memory the end itself is no valid target: in a block of 10 bytes offset 9 works and
    // offset 10 is refused. A file has no such limit here.
    if (target >= static_cast<unsigned long>(mEnd - mStart))
        return false;
    mPos = mStart + target;
    return true;
}

bool MyFile::Skip(unsigned count)
{
    if (!IsOpen())
        return false;
    if (count == 0) {
        // GetStrLen puts the position back, so the move covers the text and its zero: "abc" moves
        // four bytes. With no terminator found the length is 0 and the move is one byte.
        const unsigned length = GetStrLen();
        if (mFile) {
            std::fseek(mFile, long(length) + 1, SEEK_CUR);
        } else {
            const unsigned long left = static_cast<unsigned long>(mEnd - mPos);
            // The step is cut to the bytes left, so mPos stops at mEnd at the latest.
            mPos += (length + 1UL < left ? length + 1UL : left);
        }
        return false;
    }
    bool moved;
    if (mFile) {
        moved = std::fseek(mFile, long(count), SEEK_CUR) == 0;
    } else {
        const unsigned step = count % 65536;
        moved = step <= static_cast<unsigned long>(mEnd - mPos);
        if (moved)
            mPos += step;
    }
    mError = moved ? 0 : 1;
    return moved;
}

unsigned MyFile::GetStrLen()
{
    if (!IsOpen())
        return 0;
    const unsigned long start = GetPos();
    unsigned length = 0;
    bool found = false;
    // The terminator must lie within the 512 bytes looked at, so the longest length reported is
    // 511.
    for (unsigned i = 0; i < kMaxStrLen; ++i) {
        unsigned char byte = 0;
        if (!ReadByte(byte))
            break;
        if (byte == 0) {
            found = true;
            break;
        }
        ++length;
    }
    if (mFile) {
        // The scan may have run into the end of the file; clearing the stream's flags and seeking
        // back hides that from the caller.
        std::clearerr(mFile);
        std::fseek(mFile, long(start), SEEK_SET);
    } else {
        mPos = mStart + start;
    }
    return found ? length : 0;
}

// Leaves mError alone, so the string scans can meet the end of the data without marking the object
// as failed.
bool MyFile::ReadByte(unsigned char& byte)
{
    if (mFile)
        return std::fread(&byte, 1, 1, mFile) == 1;
    if (mStart && mPos < mEnd) {
        byte = *mPos++;
        return true;
    }
    return false;
}

bool MyFile::Read(void* buffer, unsigned n, unsigned* count)
{
    if (mFile) {
        const size_t got = std::fread(buffer, 1, n, mFile);
        // The count pointer decides who judges a short read. With 3 bytes left in a file and n =
        // 4, a caller passing count gets 3 and no new error; without count mError is set and the
        // answer is false.
        if (count)
            *count = unsigned(got);
        else if (got != n)
            mError = 1;
        return mError == 0;
    }
    // Memory reads are all or nothing: with 3 bytes left and n = 4 nothing is copied, the position
    // stays and *count becomes 0.
    if (!mStart || static_cast<unsigned long>(mEnd - mPos) < n) {
        if (count)
            *count = 0;
        else
            mError = 1;
        return false;
    }
    std::memcpy(buffer, mPos, n);
    mPos += n;
    if (count)
        *count = n;
    return true;
}

bool MyFile::ReadLE(unsigned char* bytes, unsigned n)
{
    // Passing no count turns a short read into an error, so the typed readers need to test just
    // the answer.
    return Read(bytes, n, nullptr);
}

bool MyFile::Read(unsigned char* value)
{
    return ReadLE(value, 1);
}

bool MyFile::Read(unsigned short* value)
{
    unsigned char bytes[2];
    if (!ReadLE(bytes, 2))
        return false;
    *value = static_cast<unsigned short>(GetLE(bytes, 2));
    return true;
}

bool MyFile::Read(unsigned int* value)
{
    unsigned char bytes[4];
    if (!ReadLE(bytes, 4))
        return false;
    *value = GetLE(bytes, 4);
    return true;
}

bool MyFile::Read(float* value)
{
    unsigned char bytes[4];
    if (!ReadLE(bytes, 4))
        return false;
    const uint32_t bits = GetLE(bytes, 4);
    // Copies the bit pattern; a cast would convert the integer's value instead. The bytes 00 00 80
    // 3F become 1.0.
    std::memcpy(value, &bits, sizeof bits);
    return true;
}

bool MyFile::Read(double* value)
{
    unsigned char bytes[4];
    if (!ReadLE(bytes, 4))
        return false;
    // The signed cast keeps negative values: the bytes 00 80 FF FF are 0xFFFF8000, which is -32768
    // and so -0.5.
    const auto fixed = static_cast<int32_t>(GetLE(bytes, 4));
    *value = double(fixed) / 65536.0;
    return true;
}

bool MyFile::Read(char*, unsigned short)
{
    return false;
}

// Used by the tests; nothing in the core calls it.
bool MyFile::ReadString(char* buffer, unsigned max, unsigned* count)
{
    // Tested before anything is stored, so at the end of the data buffer and count stay as they
    // were.
    if (GetPos() >= GetLength()) {
        std::printf("WARNING: Unable to read past the end of the file: %i", int(GetPos()));
        return false;
    }
    unsigned stored = 0;
    for (;;) {
        unsigned char byte = 0;
        if (!ReadByte(byte)) {
            std::printf("WARNING: Reached end of file");
            break;
        }
        // Bytes beyond max are still read but dropped, so the position moves past the whole string
        // even when the text is cut.
        if (stored < max)
            buffer[stored++] = char(byte);
        if (byte == 0)
            break;
    }
    // A text cut at max gets its zero at buffer[max], hence the extra byte of room. "ab" with max
    // 8 stores three bytes, terminator included, and reports 3.
    buffer[stored] = 0;
    if (count)
        *count = stored;
    else if (stored != max)
        mError = 1;
    return mError == 0;
}

bool MyFile::ReadWideString(char* buffer, unsigned max, unsigned* count)
{
    if (GetPos() >= GetLength()) {
        std::printf("WARNING: Unable to read past the end of the file: %i", int(GetPos()));
        return false;
    }
    unsigned char work[kWideWorkArea];
    unsigned used = 0;
    for (;;) {
        unsigned char unit[2];
        unsigned got = 0;
        // Asking for the count keeps the end of the data from setting mError; half a unit ends the
        // loop like no unit at all.
        if (!Read(unit, 2, &got) || got != 2) {
            std::printf("WARNING: Reached end of file");
            break;
        }
        // Units beyond the work area are consumed, not kept.
        if (used + 2 <= kWideWorkArea) {
            work[used++] = unit[0];
            work[used++] = unit[1];
        }
        if (unit[0] == 0 && unit[1] == 0)
            break;
    }
    unsigned convert = max < used ? max : used;
    // Keeps whole 16-bit units: with max 7 and used 10, convert is 7 and then 6.
    convert &= ~1u;
    std::string text;
    const int converted = BufferUtil::convertUtf16ToUtf8(text, work, int(convert));
    // A 16-bit unit needs at most three UTF-8 bytes, and a surrogate pair needs four for its two
    // units. A max of 8 thus leaves room for 12 bytes, plus the final zero.
    const size_t room = size_t(max / 2) * 3;
    size_t length = std::strlen(text.c_str());
    if (length > room)
        length = room;
    std::memcpy(buffer, text.data(), length);
    buffer[length] = 0;
    const unsigned result = converted < 0 ? unsigned(length) : unsigned(converted);
    if (count)
        *count = result;
    else if (result != max)
        mError = 1;
    return mError == 0;
}

bool MyFile::ReadTagHdr(unsigned short* tag, unsigned* length)
{
    if (!Read(tag))
        return false;
    // Bit 15 decides how much follows: tag 0x8001 has a header of 6 bytes, tag 0x0001 one of 4.
    // *tag is already set when reading the length fails.
    if (*tag & 0x8000) {
        unsigned int value = 0;
        if (!Read(&value))
            return false;
        *length = value;
        return true;
    }
    unsigned short value = 0;
    if (!Read(&value))
        return false;
    *length = value;
    return true;
}

bool MyFile::Write(const void* data, unsigned n)
{
    if (mFile) {
        if (std::fwrite(data, 1, n, mFile) == n)
            return mError == 0;
        mError = 1;
        return false;
    }
    // A memory block does not grow: a value that does not fit whole is refused, with nothing
    // written and the position unchanged.
    if (!mStart || static_cast<unsigned long>(mEnd - mPos) < n)
        return false;
    std::memcpy(mPos, data, n);
    mPos += n;
    return true;
}

bool MyFile::Write(unsigned char value)
{
    return Write(&value, 1);
}

bool MyFile::Write(unsigned short value)
{
    unsigned char bytes[2];
    PutLE(bytes, value, 2);
    return Write(bytes, 2);
}

bool MyFile::Write(unsigned int value)
{
    unsigned char bytes[4];
    PutLE(bytes, value, 4);
    return Write(bytes, 4);
}

bool MyFile::Write(double value)
{
    // Truncated toward zero; values beyond the 16.16 range stop at its ends.
    double scaled = std::trunc(value * 65536.0);
    int32_t fixed = 0;
    // NaN and out-of-range values are sorted out before the cast, whose result would be undefined
    // for them. -1.5 scales to -98304 and is stored as 00 80 FE FF; 40000.0 scales to 2621440000
    // and becomes INT32_MAX.
    if (std::isnan(scaled))
        fixed = 0;
    else if (scaled >= 2147483647.0)
        fixed = INT32_MAX;
    else if (scaled <= -2147483648.0)
        fixed = INT32_MIN;
    else
        fixed = static_cast<int32_t>(scaled);
    unsigned char bytes[4];
    PutLE(bytes, static_cast<uint32_t>(fixed), 4);
    return Write(bytes, 4);
}

bool MyFile::Write(const char* text)
{
    if (!text)
        return false;
    // The added 1 writes the terminating zero too, which the string readers look for.
    return Write(text, unsigned(std::strlen(text)) + 1);
}

// Appends the whole of other, from its start, at this object's position and then puts other's
// position back. The data goes through a small buffer: 300 bytes travel as 128, 128 and 44.
bool MyFile::Write(MyFile* other)
{
    if (!other || !other->IsOpen())
        return false;
    const unsigned long saved = other->GetPos();
    const unsigned long total = other->GetLength();
    bool ok = true;
    if (other->mFile)
        std::fseek(other->mFile, 0, SEEK_SET);
    else
        other->mPos = other->mStart;
    unsigned long copied = 0;
    unsigned char piece[kCopyPiece];
    while (copied < total) {
        const unsigned n = unsigned(total - copied < kCopyPiece ? total - copied : kCopyPiece);
        unsigned got = 0;
        // With a count a short read leaves other's mError alone, and the comparison with n catches
        // it here.
        if (!other->Read(piece, n, &got) || got != n || !Write(piece, n)) {
            ok = false;
            break;
        }
        copied += n;
    }
    // Reached after a failure too, because the loop breaks instead of returning. The memory
    // position is set directly since Seek refuses the end of the block.
    if (other->mFile) {
        std::clearerr(other->mFile);
        std::fseek(other->mFile, long(saved), SEEK_SET);
    } else {
        other->mPos = other->mStart + saved;
    }
    return ok;
}

bool MyFile::WriteTagHdr(unsigned short tag, unsigned length)
{
    if (!Write(tag))
        return false;
    if (tag & 0x8000)
        return Write(static_cast<unsigned int>(length));
    return Write(static_cast<unsigned short>(length));
}

bool MyFile::WriteTagHdr(unsigned short tag, unsigned* lengthPos)
{
    // Taken before the tag is written: the length field follows the two tag bytes, so a header
    // begun at 10 gives 12.
    if (lengthPos)
        *lengthPos = unsigned(GetPos()) + 2;
    // The suffix picks the overload that takes a length; a plain 0 could also be a null pointer.
    // FinishBlock replaces this zero.
    return WriteTagHdr(tag, 0u);
}

// Goes back to the tag to learn how wide the length field is, then counts the contents from behind
// that field to the position at the time of the call.
bool MyFile::FinishBlock(unsigned lengthPos, unsigned* blockLength)
{
    const unsigned long end = GetPos();
    if (lengthPos < 2 || !Seek(lengthPos - 2, false))
        return false;
    unsigned short tag = 0;
    if (!Read(&tag))
        return false;
    const bool isLong = (tag & 0x8000) != 0;
    const unsigned width = isLong ? 4 : 2;
    const unsigned limit = isLong ? kMaxLongBlockLength : kMaxShortBlockLength;
    // Keeps the unsigned subtraction below from wrapping when the position lies before the end of
    // the length field.
    if (end < static_cast<unsigned long>(lengthPos) + width)
        return false;
    // With lengthPos 12, a 2-byte field and the end at 34 the length is 20; the header itself is
    // not counted.
    const unsigned long length = end - lengthPos - width;
    if (length > limit)
        return false;
    const bool written = isLong ? Write(static_cast<unsigned int>(length))
                                : Write(static_cast<unsigned short>(length));
    if (!written)
        return false;
    if (blockLength)
        *blockLength = unsigned(length);
    // The block may end at the end of a memory block, where Seek refuses.
    if (mFile)
        std::fseek(mFile, long(end), SEEK_SET);
    else
        mPos = mStart + end;
    return true;
}

bool MyFile::DeleteFile(const char* path)
{
    if (!path)
        return false;
    // A file that is not there counts as deleted. exists follows symbolic links, so a link whose
    // target is gone needs the second test to be removed as well.
    if (!QFileInfo::exists(QString::fromUtf8(path)) && !QFileInfo(QString::fromUtf8(path)).isSymLink())
        return true;
    return std::remove(path) == 0;
}
