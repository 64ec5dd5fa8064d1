/*
 * Pins down a cursor that reads and writes numbers, strings and raw buffers in a memory block
 * owned by the caller. Plain reads and writes start at mCurrent and advance it, and mEnd bounds
 * them. A number or buffer that does not fit is refused whole: the cursor stays, a read number is
 * 0, and mOverflow is set and stays set, though later accesses that fit still run. Strings may
 * instead be transferred in part. The tests compare raw bytes and cursor offsets, often over a
 * block prefilled with 0xEE so that untouched bytes stand out.
 */
#include "Codecs/CMemParser.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Copies the bytes from the block's start up to the cursor. Writes at an explicit offset do not
// move the cursor, so they may fall outside this result.
Bytes Written(const CMemParser& parser)
{
    return Bytes(parser.mBegin, parser.mCurrent);
}

long Offset(const CMemParser& parser)
{
    return long(parser.mCurrent - parser.mBegin);
}

} // namespace

TEST(CMemParser, IntegersAreLittleEndian)
{
    Bytes block(16, 0xEE);
    CMemParser parser(block.data(), long(block.size()));
    // Values wider than the field keep only their low bytes: 0x1AB is stored as AB, and 0x51234 as
    // 34 12.
    parser.WriteUINT1(0x1AB);
    parser.WriteUINT2(0x51234);
    parser.WriteUINT4(0xA1B2C3D4u);
    EXPECT_EQ(Written(parser), (Bytes{0xAB, 0x34, 0x12, 0xD4, 0xC3, 0xB2, 0xA1}));
    EXPECT_EQ(parser.mOverflow, 0);

    // Rewinds by setting the cursor directly. The writes took 1 + 2 + 4 = 7 bytes, so the fourth
    // read below meets the 0xEE fill.
    parser.mCurrent = parser.mBegin;
    EXPECT_EQ(parser.ReadUINT1(), 0xABu);
    EXPECT_EQ(parser.ReadUINT2(), 0x1234u);
    EXPECT_EQ(parser.ReadUINT4(), 0xA1B2C3D4u);
    EXPECT_EQ(parser.ReadUINT1(), 0xEEu);
    EXPECT_EQ(parser.mOverflow, 0);
}

TEST(CMemParser, OffsetWritesLeaveTheCursor)
{
    Bytes block(8, 0);
    CMemParser parser(block.data(), 8);
    parser.WriteUINT1(0x11);
    // The second argument counts bytes from the block's start, not from the cursor: the cursor is
    // at 1, yet the value lands in bytes 4 to 7.
    parser.WriteUINT4(0xA1B2C3D4u, 4);
    parser.WriteUINT2(0xBEEF, 2);
    EXPECT_EQ(Offset(parser), 1);
    EXPECT_EQ(block, (Bytes{0x11, 0, 0xEF, 0xBE, 0xD4, 0xC3, 0xB2, 0xA1}));
    EXPECT_EQ(parser.mOverflow, 0);

    // An offset write that would cross the end writes nothing.
    parser.WriteUINT4(0xFFFFFFFFu, 5);
    // As a signed 32-bit number this offset would be -16, a place before the block; it has to be
    // refused like other offsets past the end.
    parser.WriteUINT2(0xFFFF, 0xFFFFFFF0u);
    EXPECT_EQ(block, (Bytes{0x11, 0, 0xEF, 0xBE, 0xD4, 0xC3, 0xB2, 0xA1}));
    EXPECT_EQ(parser.mOverflow, 1);
}

TEST(CMemParser, RefusedAccessWritesNothingAndLaterAccessesStillRun)
{
    Bytes block(3, 0x55);
    CMemParser parser(block.data(), 3);
    parser.WriteUINT4(0x01020304);
    EXPECT_EQ(parser.mOverflow, 1);
    // Three bytes of room for a four-byte value: nothing is written in part and the cursor does
    // not move.
    EXPECT_EQ(Offset(parser), 0);
    EXPECT_EQ(block, (Bytes{0x55, 0x55, 0x55}));

    parser.WriteUINT1(0x7F);
    EXPECT_EQ(Offset(parser), 1);
    EXPECT_EQ(block[0], 0x7F);
    EXPECT_EQ(parser.mOverflow, 1); // stays set

    // Two bytes remain, so the eight-byte and four-byte reads give 0 and leave the cursor, and the
    // two-byte read after them still succeeds.
    EXPECT_EQ(parser.ReadDouble(), 0.0);
    EXPECT_EQ(parser.ReadUINT4(), 0u);
    EXPECT_EQ(Offset(parser), 1);
    EXPECT_EQ(parser.ReadUINT2(), 0x5555u);
}

TEST(CMemParser, ReadsAtTheEndGiveZero)
{
    unsigned char byte = 0xFF;
    CMemParser parser(&byte, 1);
    EXPECT_EQ(parser.ReadUINT1(), 255u);
    EXPECT_EQ(parser.mOverflow, 0);
    // A refused read returns the same 0 that a stored zero would, so only mOverflow tells the two
    // apart.
    EXPECT_EQ(parser.ReadUINT1(), 0u);
    EXPECT_EQ(parser.ReadFixed(), 0.0);
    EXPECT_EQ(parser.ReadFloat(), 0.0);
    EXPECT_EQ(parser.mOverflow, 1);
    EXPECT_EQ(parser.mCurrent, parser.mEnd);
}

TEST(CMemParser, FixedPoint)
{
    // The stored form is a signed 32-bit integer equal to value * 65536, low byte first. For
    // example 1.5 gives 98304 = 0x00018000, stored as 00 80 01 00, and -0.5 gives -32768 =
    // 0xFFFF8000. For 1/131072 the product is 0.5, which becomes 0 with either sign.
    struct Case { double value; Bytes bytes; };
    const Case cases[] = {
        {1.5, {0x00, 0x80, 0x01, 0x00}},
        {-0.5, {0x00, 0x80, 0xFF, 0xFF}},
        {1.0, {0x00, 0x00, 0x01, 0x00}},
        {1.0 / 131072.0, {0x00, 0x00, 0x00, 0x00}},   // truncated toward zero
        {-1.0 / 131072.0, {0x00, 0x00, 0x00, 0x00}},
        {-32768.0, {0x00, 0x00, 0x00, 0x80}},
    };
    for (const Case& c : cases) {
        Bytes block(4, 0xEE);
        CMemParser writer(block.data(), 4);
        writer.WriteFixed(c.value);
        EXPECT_EQ(block, c.bytes) << c.value;
    }

    Bytes one{0x00, 0x00, 0x01, 0x00, 0x00, 0x80, 0xFF, 0xFF};
    CMemParser reader(one.data(), 8);
    EXPECT_EQ(reader.ReadFixed(), 1.0);
    EXPECT_EQ(reader.ReadFixed(), -0.5);
}

TEST(CMemParser, FixedOutOfRangeSaturates)
{
    Bytes block(12, 0);
    CMemParser parser(block.data(), 12);
    // Values outside the 32-bit range go to the nearest limit, 0x7FFFFFFF or 0x80000000, and NaN
    // is stored as 0.
    parser.WriteFixed(1e12);
    parser.WriteFixed(-1e12);
    parser.WriteFixed(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(block, (Bytes{0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x00, 0x80, 0, 0, 0, 0}));
}

TEST(CMemParser, FloatAndDouble)
{
    Bytes block(12, 0);
    CMemParser parser(block.data(), 12);
    parser.WriteFloat(0.1);
    parser.WriteDouble(-2.5);
    EXPECT_EQ(Bytes(block.begin(), block.begin() + 4), (Bytes{0xCD, 0xCC, 0xCC, 0x3D}));
    EXPECT_EQ(Bytes(block.begin() + 4, block.end()), (Bytes{0, 0, 0, 0, 0, 0, 0x04, 0xC0}));

    CMemParser reader(block.data(), 12);
    // The value was narrowed to four bytes when written, so it comes back as the float nearest to
    // 0.1, widened to double, and not as 0.1 itself.
    EXPECT_EQ(reader.ReadFloat(), double(0.1f));
    EXPECT_EQ(reader.ReadDouble(), -2.5);
    EXPECT_EQ(reader.mOverflow, 0);
}

TEST(CMemParser, WriteStringLimits)
{
    // maxLength counts the terminator, and 0 means no limit. With "abc" and a limit of 3, two
    // characters are written, the cursor stops after them, and overflow is reported.
    struct Case { const char* text; int maxLength; int blockSize; Bytes written; bool overflow; };
    const Case cases[] = {
        {"abc", 4, 8, {'a', 'b', 'c', 0}, false},
        {"abc", 3, 8, {'a', 'b'}, true},            // no terminator
        {"abc", 0, 8, {'a', 'b', 'c', 0}, false},   // no limit
        {"abc", 0, 4, {'a', 'b', 'c', 0}, false},   // exactly fits
        {"abc", 0, 3, {'a', 'b'}, true},            // a byte needs room for the terminator
        {"", 0, 1, {0}, false},
        {"", 0, 0, {}, true},
    };
    for (const Case& c : cases) {
        // One byte more than the parser is told about; it must still be 0xEE at the end, which
        // shows that nothing was written past the block.
        Bytes block(size_t(c.blockSize) + 1, 0xEE);
        CMemParser parser(block.data(), c.blockSize);
        parser.WriteString(c.text, c.maxLength);
        EXPECT_EQ(Written(parser), c.written) << c.text << " " << c.maxLength << " " << c.blockSize;
        EXPECT_EQ(parser.mOverflow != 0, c.overflow) << c.text << " " << c.maxLength;
        EXPECT_EQ(block.back(), 0xEE);
    }
}

TEST(CMemParser, WriteWideString)
{
    Bytes block(8, 0xEE);
    CMemParser parser(block.data(), 8);
    // Each character takes two bytes, low byte first, whatever the size of wchar_t on the
    // platform.
    parser.WriteString(L"A\x1234", 0);
    EXPECT_EQ(Written(parser), (Bytes{'A', 0, 0x34, 0x12, 0, 0}));

    // The limit counts characters including the terminator.
    CMemParser limited(block.data(), 8);
    limited.WriteString(L"xyz", 3);
    EXPECT_EQ(Written(limited), (Bytes{'x', 0, 'y', 0}));
    EXPECT_EQ(limited.mOverflow, 1);

    // Characters need only their own room; the terminator is refused.
    CMemParser tight(block.data(), 5);
    // Two characters fill four of the five bytes, and the single byte left cannot hold a two-byte
    // terminator. The narrow form differs: there a character is written only if a terminator would
    // still fit after it.
    tight.WriteString(L"qr", 0);
    EXPECT_EQ(Written(tight), (Bytes{'q', 0, 'r', 0}));
    EXPECT_EQ(tight.mOverflow, 1);
}

TEST(CMemParser, ReadStringCutsAtCapacity)
{
    Bytes block{'a', 'b', 'c', 'd', 'e', 'f', 0, 'z'};
    CMemParser parser(block.data(), long(block.size()));
    // Looks ahead for the terminator without moving the cursor, so the string can still be read
    // afterwards.
    EXPECT_EQ(parser.GetStringLength(), 6);
    EXPECT_EQ(Offset(parser), 0);
    char out[4] = {1, 1, 1, 1};
    // The cursor advances by the full capacity of 4, while out receives three characters and a
    // zero. The next read therefore starts at 'e', and 'd' appears in neither result.
    parser.ReadString(out, 4);
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(Offset(parser), 4); // two bytes short of the terminator
    EXPECT_EQ(parser.mOverflow, 0);

    char whole[8];
    parser.ReadString(whole, 8);
    EXPECT_STREQ(whole, "ef");
    EXPECT_EQ(Offset(parser), 7);
    EXPECT_EQ(parser.GetStringLength(), 0);
    EXPECT_EQ(parser.mOverflow, 1); // 'z' has no terminator
}

TEST(CMemParser, ReadStringWithoutTerminatorOverflows)
{
    Bytes block{'a', 'b', 'c'};
    CMemParser parser(block.data(), 3);
    char out[16];
    // Without a terminator the block's last byte is not delivered: out gets "ab" and the cursor
    // stops in front of 'c'.
    parser.ReadString(out, 16);
    EXPECT_STREQ(out, "ab");
    EXPECT_EQ(parser.mOverflow, 1);
    EXPECT_EQ(Offset(parser), 2);

    CMemParser atEnd(block.data() + 3, 0);
    // Preset so that the check proves the read stores an empty string even when the block has no
    // bytes.
    out[0] = 'x';
    atEnd.ReadString(out, 16);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(atEnd.mOverflow, 1);

    CMemParser zeroCapacity(block.data(), 3);
    // With no room even for a terminator the call does nothing, and this is not counted as an
    // overflow.
    zeroCapacity.ReadString(out, 0);
    EXPECT_EQ(zeroCapacity.mOverflow, 0);
    EXPECT_EQ(Offset(zeroCapacity), 0);
}

TEST(CMemParser, ReadStringEndingAtTheBlockEnd)
{
    Bytes block{'h', 'i', 0};
    CMemParser parser(block.data(), 3);
    char out[8];
    parser.ReadString(out, 8);
    EXPECT_STREQ(out, "hi");
    EXPECT_EQ(parser.mOverflow, 0);
    EXPECT_EQ(parser.mCurrent, parser.mEnd);
}

TEST(CMemParser, ReadWideString)
{
    Bytes block{'A', 0, 0x34, 0x12, 0, 0, 'B', 0, 'C', 0};
    CMemParser parser(block.data(), long(block.size()));
    // The length is in 16-bit units without the terminator, so the six bytes of the first string
    // count as 2.
    EXPECT_EQ(parser.GetStringLengthW(), 2);
    wchar_t out[8];
    parser.ReadString(out, 8);
    EXPECT_EQ(std::wstring(out), std::wstring(L"A\x1234"));
    EXPECT_EQ(Offset(parser), 6);

    // Cut at capacity - 1 units at the block end: the cursor stops at the end.
    wchar_t cut[3];
    parser.ReadString(cut, 3);
    EXPECT_EQ(std::wstring(cut), std::wstring(L"BC"));
    EXPECT_EQ(parser.mCurrent, parser.mEnd);
    EXPECT_EQ(parser.mOverflow, 0);

    // One whole unit and half of another. The reader delivers the whole unit, stops in front of
    // the odd byte and reports an overflow; the length query gives 0.
    Bytes odd{'x', 0, 'y'};
    CMemParser unterminated(odd.data(), 3);
    EXPECT_EQ(unterminated.GetStringLengthW(), 0);
    EXPECT_EQ(unterminated.mOverflow, 1);
    CMemParser reader(odd.data(), 3);
    reader.ReadString(out, 8);
    EXPECT_EQ(std::wstring(out), std::wstring(L"x"));
    EXPECT_EQ(reader.mOverflow, 1);
    EXPECT_EQ(Offset(reader), 2);
}

TEST(CMemParser, AsciiStringsWriteLatin1AndReadUtf8)
{
    Bytes stored{0xC2, 0xB0, 0x43, 0x00};
    CMemParser reader(stored.data(), 4);
    QString text;
    // C2 B0 is the UTF-8 form of the degree sign. Reading decodes UTF-8 but writing emits one
    // Latin-1 byte per character, so the four bytes read here become three when written below.
    reader.ReadAsciiString(text);
    EXPECT_EQ(text, QString::fromUtf8("\xC2\xB0" "C"));

    Bytes block(8, 0xEE);
    CMemParser writer(block.data(), 8);
    writer.WriteAsciiString(text);
    EXPECT_EQ(Written(writer), (Bytes{0xB0, 0x43, 0x00}));

    CMemParser outside(block.data(), 8);
    // The euro sign has no Latin-1 code, so it is written as '?'.
    outside.WriteAsciiString(QString::fromUtf8("a\xE2\x82\xAC"));
    EXPECT_EQ(Written(outside), (Bytes{'a', '?', 0}));
}

TEST(CMemParser, AsciiStringReadsAtMost1023Bytes)
{
    Bytes block(1100, 'q');
    // The terminator lies beyond the 1024 bytes that one call covers, so the text is cut to 1023
    // characters while the cursor moves by 1024, in the same pattern as ReadString with a small
    // buffer.
    block[1050] = 0;
    CMemParser parser(block.data(), long(block.size()));
    QString text;
    parser.ReadAsciiString(text);
    EXPECT_EQ(text.size(), 1023);
    EXPECT_EQ(Offset(parser), 1024);
}

TEST(CMemParser, UnicodeStrings)
{
    Bytes block(16, 0xEE);
    CMemParser writer(block.data(), 16);
    writer.WriteUnicodeString(QString::fromUtf8("\xC3\xA9z"));
    EXPECT_EQ(Written(writer), (Bytes{0xE9, 0, 'z', 0, 0, 0}));

    // A character beyond 16 bits keeps only its low 16 bits.
    CMemParser wide(block.data(), 16);
    // U+1F600 is stored as the single unit F600, bytes 00 F6, and not as a surrogate pair.
    wide.WriteUnicodeString(QString::fromUcs4(U"\U0001F600"));
    EXPECT_EQ(Written(wide), (Bytes{0x00, 0xF6, 0, 0}));

    Bytes stored{0xE9, 0, 'z', 0, 0, 0};
    CMemParser reader(stored.data(), long(stored.size()));
    QString text;
    reader.ReadUnicodeString(text);
    EXPECT_EQ(text, QString::fromUtf8("\xC3\xA9z"));
    EXPECT_EQ(reader.mCurrent, reader.mEnd);

    // 'a' takes two of the three bytes; the last one is too little for 'b' or a terminator, so the
    // text ends without one.
    CMemParser full(block.data(), 3);
    full.WriteUnicodeString(QStringLiteral("ab"));
    EXPECT_EQ(Written(full), (Bytes{'a', 0}));
    EXPECT_EQ(full.mOverflow, 1);
}

TEST(CMemParser, Buffers)
{
    Bytes block(4, 0);
    CMemParser parser(block.data(), 4);
    parser.WriteBuffer("xyz", 3);
    // Three bytes are used and one is left, so neither character is copied and the last byte stays
    // 0.
    parser.WriteBuffer("pq", 2); // crosses the end
    parser.WriteBuffer(nullptr, 0);
    EXPECT_EQ(block, (Bytes{'x', 'y', 'z', 0}));
    EXPECT_EQ(Offset(parser), 3);
    EXPECT_EQ(parser.mOverflow, 1);

    CMemParser reader(block.data(), 4);
    char out[4] = {};
    reader.ReadBuffer(out, 3);
    EXPECT_EQ(std::string(out, 3), "xyz");
    reader.ReadBuffer(out, 2);
    EXPECT_EQ(reader.mOverflow, 1);
    EXPECT_EQ(Offset(reader), 3);
}

TEST(CMemParser, NegativeLengthsAreRefused)
{
    Bytes block(8, 0xEE);
    CMemParser parser(block.data(), 8);
    parser.WriteUINT1(1);
    // A length of -1 must not pull the cursor back over the byte already written.
    parser.WriteBuffer("abc", -1);
    EXPECT_EQ(parser.mOverflow, 1);
    EXPECT_EQ(Offset(parser), 1);

    CMemParser reader(block.data(), 8);
    char out[4] = {'k', 'k', 'k', 'k'};
    reader.ReadBuffer(out, -5);
    EXPECT_EQ(reader.mOverflow, 1);
    EXPECT_EQ(Offset(reader), 0);
    EXPECT_EQ(out[0], 'k');

    // A negative size is treated as an empty block, so the first write is refused and block[0]
    // keeps the 1 from above.
    CMemParser negativeBlock(block.data(), -4);
    EXPECT_EQ(negativeBlock.mEnd, negativeBlock.mBegin);
    negativeBlock.WriteUINT1(9);
    EXPECT_EQ(negativeBlock.mOverflow, 1);
    EXPECT_EQ(block[0], 1);
}

TEST(CMemParser, ByteArrayIsDetachedBeforeWriting)
{
    QByteArray original(4, '\0');
    QByteArray copy = original;
    // Copied QByteArrays share their data until one is detached. The parser writes through a raw
    // pointer, so without a detach the write would also change original.
    CMemParser parser(copy);
    parser.WriteUINT4(0x04030201);
    EXPECT_EQ(copy, QByteArray("\x01\x02\x03\x04", 4));
    EXPECT_EQ(original, QByteArray(4, '\0'));
    EXPECT_EQ(parser.mEnd - parser.mBegin, 4);
}
