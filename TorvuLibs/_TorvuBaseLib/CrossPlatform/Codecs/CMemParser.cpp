/*
 * Reads and writes numbers, strings and raw bytes, low byte first, at a cursor that moves through
 * a memory block the parser does not own. Numbers and raw buffers have their bounds checked in
 * Reserve, while the string methods compare against the remaining bytes as they go. Whatever does
 * not fit sets mOverflow, which none of the methods here clears again, so a caller can run a
 * series of calls and look at it once. A number that fails leaves the cursor in place, but a
 * string may have been partly handled.
 */
#include "Codecs/CMemParser.h"

#include <QVector>

#include <cmath>
#include <cstring>
#include <limits>

namespace {
const int kReadBufferSize = 1024;
}

CMemParser::CMemParser(void* data, long length)
    : mBegin(static_cast<unsigned char*>(data))
    , mCurrent(mBegin)
    , mEnd(mBegin)
    , mOverflow(0)
{
    // Null data or a length of zero or less leaves an empty block, where the first byte asked for
    // sets mOverflow.
    if (mBegin && length > 0)
        mEnd = mBegin + length;
}

CMemParser::CMemParser(QByteArray& array)
    : mBegin(nullptr)
    , mCurrent(nullptr)
    , mEnd(nullptr)
    , mOverflow(0)
{
    // QByteArray shares its data between copies; detaching first keeps writes out of the others.
    // The pointers taken here hold only while the array is neither resized nor destroyed.
    array.detach();
    mBegin = reinterpret_cast<unsigned char*>(array.data());
    mCurrent = mBegin;
    mEnd = mBegin + array.size();
}

// Returns where size bytes may be accessed, or null with mOverflow set. The cursor is not moved;
// callers do that once they have copied. With an offset, room is counted from the block's start:
// in a 10-byte block, offset 8 leaves 2 bytes, so a 4-byte write there fails.
unsigned char* CMemParser::Reserve(qint64 size, unsigned int offset)
{
    unsigned char* target = mCurrent;
    qint64 available = Remaining();
    if (offset != kAtCursor) {
        const qint64 length = mEnd - mBegin;
        if (qint64(offset) > length) {
            mOverflow = 1;
            return nullptr;
        }
        target = mBegin + offset;
        available = length - qint64(offset);
    }
    if (size < 0 || size > available) {
        mOverflow = 1;
        return nullptr;
    }
    return target;
}

void CMemParser::WriteLittleEndian(quint64 value, int size, unsigned int offset)
{
    unsigned char* target = Reserve(size, offset);
    if (!target)
        return;
    // The lowest byte goes first on any machine: 0x1234 in two bytes is stored as 34 12.
    for (int i = 0; i < size; ++i)
        target[i] = static_cast<unsigned char>(value >> (8 * i));
    // A write at a given offset fills in a field elsewhere in the block, and sequential writing
    // continues where it was.
    if (offset == kAtCursor)
        mCurrent += size;
}

// Gives 0 when the bytes are not there, so only mOverflow tells a failed read from a stored zero.
quint64 CMemParser::ReadLittleEndian(int size)
{
    const unsigned char* source = Reserve(size);
    if (!source)
        return 0;
    quint64 value = 0;
    for (int i = 0; i < size; ++i)
        value |= quint64(source[i]) << (8 * i);
    mCurrent += size;
    return value;
}

void CMemParser::WriteUINT1(unsigned int value)
{
    WriteLittleEndian(value & 0xFFu, 1);
}

void CMemParser::WriteUINT2(unsigned int value, unsigned int offset)
{
    WriteLittleEndian(value & 0xFFFFu, 2, offset);
}

void CMemParser::WriteUINT4(unsigned int value, unsigned int offset)
{
    WriteLittleEndian(value & 0xFFFFFFFFu, 4, offset);
}

// Stores a signed number with 16 fraction bits, cut towards zero: 1.5 becomes 98304, stored as 00
// 80 01 00.
void CMemParser::WriteFixed(double value)
{
    // Out-of-range values saturate instead of an undefined conversion.
    const double scaled = std::trunc(value * 65536.0);
    qint32 fixed = 0;
    // NaN fails both range comparisons below and would reach the cast, so it is caught first.
    if (std::isnan(scaled))
        fixed = 0;
    else if (scaled >= double(std::numeric_limits<qint32>::max()))
        fixed = std::numeric_limits<qint32>::max();
    else if (scaled <= double(std::numeric_limits<qint32>::min()))
        fixed = std::numeric_limits<qint32>::min();
    else
        fixed = static_cast<qint32>(scaled);
    WriteLittleEndian(static_cast<quint32>(fixed), 4);
}

void CMemParser::WriteFloat(double value)
{
    const float single = static_cast<float>(value);
    quint32 bits = 0;
    std::memcpy(&bits, &single, sizeof bits);
    WriteLittleEndian(bits, 4);
}

// Offered with CMemParser's interface; only the tests ask for it.
void CMemParser::WriteDouble(double value)
{
    quint64 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    WriteLittleEndian(bits, 8);
}

// A positive maxLength counts the terminator; zero or less sets no limit. With maxLength 4, "abcd"
// stores a, b and c, then sets mOverflow and stops before any terminator.
void CMemParser::WriteString(const char* text, int maxLength)
{
    if (!text)
        text = "";
    for (int i = 0; text[i] != 0; ++i) {
        if (maxLength > 0 && i + 1 >= maxLength) {
            mOverflow = 1;
            return;
        }
        // The byte and its terminator must both fit.
        if (Remaining() < 2) {
            mOverflow = 1;
            return;
        }
        *mCurrent++ = static_cast<unsigned char>(text[i]);
    }
    if (Remaining() < 1) {
        mOverflow = 1;
        return;
    }
    *mCurrent++ = 0;
}

void CMemParser::WriteString(const wchar_t* text, int maxLength)
{
    if (!text)
        text = L"";
    for (int i = 0; text[i] != 0; ++i) {
        // The limit counts two-byte units, not bytes: maxLength 4 allows three characters and the
        // terminator, 8 bytes in all.
        if (maxLength > 0 && i + 1 >= maxLength) {
            mOverflow = 1;
            return;
        }
        // Only the unit itself must fit here; room for the terminator is checked after the loop.
        if (Remaining() < 2) {
            mOverflow = 1;
            return;
        }
        const quint32 unit = static_cast<quint32>(text[i]);
        *mCurrent++ = static_cast<unsigned char>(unit);
        *mCurrent++ = static_cast<unsigned char>(unit >> 8);
    }
    if (Remaining() < 2) {
        mOverflow = 1;
        return;
    }
    *mCurrent++ = 0;
    *mCurrent++ = 0;
}

void CMemParser::WriteAsciiString(const QString& text)
{
    // A null character inside the text ends the output there, since WriteString stops at the first
    // zero byte.
    const QByteArray latin1 = text.toLatin1();
    WriteString(latin1.constData(), 0);
}

void CMemParser::WriteUnicodeString(const QString& text)
{
    const QVector<uint> codePoints = text.toUcs4();
    // Every character is written, also one whose low 16 bits are zero.
    for (int i = 0; i < codePoints.size(); ++i) {
        if (Remaining() < 2) {
            mOverflow = 1;
            return;
        }
        // Each code point takes one unit holding its low 16 bits.
        const quint32 unit = codePoints[i];
        *mCurrent++ = static_cast<unsigned char>(unit);
        *mCurrent++ = static_cast<unsigned char>(unit >> 8);
    }
    if (Remaining() < 2) {
        mOverflow = 1;
        return;
    }
    *mCurrent++ = 0;
    *mCurrent++ = 0;
}

void CMemParser::WriteBuffer(const char* data, int length)
{
    // Tested before the pointer, so an empty buffer may be null without setting mOverflow.
    if (length == 0)
        return;
    if (length < 0 || !data) {
        mOverflow = 1;
        return;
    }
    unsigned char* target = Reserve(length);
    if (!target)
        return;
    std::memcpy(target, data, size_t(length));
    mCurrent += length;
}

unsigned int CMemParser::ReadUINT1()
{
    return static_cast<unsigned int>(ReadLittleEndian(1));
}

unsigned int CMemParser::ReadUINT2()
{
    return static_cast<unsigned int>(ReadLittleEndian(2));
}

unsigned int CMemParser::ReadUINT4()
{
    return static_cast<unsigned int>(ReadLittleEndian(4));
}

double CMemParser::ReadFixed()
{
    // The cast to a signed type brings back negative values: bytes 00 80 FF FF give -32768, which
    // is -0.5.
    const qint32 fixed = static_cast<qint32>(static_cast<quint32>(ReadLittleEndian(4)));
    return fixed / 65536.0;
}

double CMemParser::ReadFloat()
{
    const quint32 bits = static_cast<quint32>(ReadLittleEndian(4));
    float single = 0.0f;
    std::memcpy(&single, &bits, sizeof single);
    return single;
}

// Offered with CMemParser's interface; only the tests ask for it.
double CMemParser::ReadDouble()
{
    const quint64 bits = ReadLittleEndian(8);
    double value = 0.0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Offered with CMemParser's interface; only the tests ask for it.
int CMemParser::GetStringLength()
{
    // The search ends at the block's end, and the cursor stays put, so the string can still be
    // read afterwards.
    const void* zero = mCurrent < mEnd ? std::memchr(mCurrent, 0, size_t(Remaining())) : nullptr;
    if (!zero) {
        mOverflow = 1;
        return 0;
    }
    return int(static_cast<const unsigned char*>(zero) - mCurrent);
}

// Offered with CMemParser's interface; only the tests ask for it.
int CMemParser::GetStringLengthW()
{
    // Steps by whole units, so in 41 00 00 42 the two zeros in the middle are not taken for a
    // terminator.
    for (const unsigned char* p = mCurrent; mEnd - p >= 2; p += 2) {
        if (p[0] == 0 && p[1] == 0)
            return int((p - mCurrent) / 2);
    }
    mOverflow = 1;
    return 0;
}

void CMemParser::ReadString(char* out, int capacity)
{
    if (!out || capacity <= 0)
        return;
    // Set before the bounds check, so a failed read still leaves a valid empty string.
    out[0] = 0;
    if (Remaining() < 1) {
        mOverflow = 1;
        return;
    }
    int copied = 0;
    // Each step leaves at least one byte ahead of the cursor, which lets the loop test and the
    // final advance go unchecked. An unterminated block "ab" gives "a" and sets mOverflow.
    while (*mCurrent != 0 && copied < capacity - 1) {
        // A byte is taken only when its terminator can still follow.
        if (Remaining() < 2) {
            mOverflow = 1;
            out[copied] = 0;
            return;
        }
        out[copied++] = static_cast<char>(*mCurrent++);
    }
    // With capacity 4, "abcdef" gives "abc" and the next read starts at e.
    out[copied] = 0;
    // Past the terminator, or past the first unread byte of a cut string.
    ++mCurrent;
}

void CMemParser::ReadString(wchar_t* out, int capacity)
{
    if (!out || capacity <= 0)
        return;
    int taken = 0;
    while (taken < capacity - 1) {
        if (Remaining() < 2) {
            mOverflow = 1;
            out[taken] = 0;
            return;
        }
        // Joined from single bytes, so the cursor may be unaligned and wchar_t may be wider than
        // 16 bits.
        const unsigned int unit = unsigned(mCurrent[0]) | (unsigned(mCurrent[1]) << 8);
        if (unit == 0)
            break;
        out[taken++] = static_cast<wchar_t>(unit);
        mCurrent += 2;
    }
    out[taken] = 0;
    // Past the terminator, or past the first unread unit of a cut string,
    // never beyond the block.
    mCurrent += Remaining() < 2 ? Remaining() : 2;
}

void CMemParser::ReadAsciiString(QString& out)
{
    char buffer[kReadBufferSize];
    ReadString(buffer, kReadBufferSize);
    out = QString::fromUtf8(buffer);
}

void CMemParser::ReadUnicodeString(QString& out)
{
    // Room for 1023 units and a terminator; a longer string is cut there without setting
    // mOverflow.
    wchar_t buffer[kReadBufferSize];
    ReadString(buffer, kReadBufferSize);
    out.clear();
    for (int i = 0; i < kReadBufferSize && buffer[i] != 0; ++i)
        out.append(QChar(static_cast<ushort>(buffer[i])));
}

void CMemParser::ReadBuffer(char* out, int length)
{
    if (length == 0)
        return;
    if (length < 0 || !out) {
        mOverflow = 1;
        return;
    }
    // All or nothing: if the block holds fewer bytes, out and the cursor stay untouched.
    const unsigned char* source = Reserve(length);
    if (!source)
        return;
    std::memcpy(out, source, size_t(length));
    mCurrent += length;
}
