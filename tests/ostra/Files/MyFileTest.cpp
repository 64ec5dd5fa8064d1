/*
 * Checks MyFile, which reads and writes through one moving position over either a memory block or
 * a disk file, and the text and hex conversions of BufferUtil. The memory tests own the bytes, so
 * they can lay out input and compare output byte by byte. The disk tests write through one object
 * and read back through another. Tagged blocks need an order of calls: WriteTagHdr reserves the
 * length and reports where it is, the contents follow, and FinishBlock fills the length in from
 * the current position.
 */
#include "support/BufferUtil.h"
#include "support/MyFile.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Text still in the stdio buffer has to be flushed before the capture is collected. Collecting
// also ends the capture, so one call belongs to each CaptureStdout.
std::string CaptureEnd()
{
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

// mFile works directly on the storage of mBytes, so the vector must not be resized while the file
// is open.
class MemoryFile : public ::testing::Test
{
protected:
    void Open(size_t size)
    {
        // The filler is not zero, so bytes written as zero can be told from bytes that were not
        // written.
        mBytes.assign(size, 0xEE);
        ASSERT_TRUE(mFile.Open(mBytes.data(), mBytes.size()));
    }
    void OpenWith(const std::vector<unsigned char>& bytes)
    {
        mBytes = bytes;
        ASSERT_TRUE(mFile.Open(mBytes.data(), mBytes.size()));
    }

    std::vector<unsigned char> mBytes;
    MyFile mFile;
};

TEST_F(MemoryFile, OpeningNeedsBytes)
{
    MyFile file;
    unsigned char byte = 0;
    // A null pointer with a length and a pointer without a length are both refused, and the object
    // then behaves as a closed file.
    EXPECT_FALSE(file.Open(nullptr, 4));
    EXPECT_FALSE(file.Open(&byte, 0));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.GetPos(), 0u);
    EXPECT_TRUE(file.Eof());
    ASSERT_TRUE(file.Open(&byte, 1));
    EXPECT_TRUE(file.IsOpen());
    EXPECT_TRUE(file.Eof()); // no file stream
}

TEST_F(MemoryFile, FixedPointRealsAreSixteenSixteen)
{
    Open(8);
    // 1.5 * 65536 is 98304, or 0x00018000, stored with the lowest byte first.
    EXPECT_TRUE(mFile.Write(1.5));
    // -0.00001 * 65536 is about -0.66 and is cut towards zero. Rounding to the nearest whole
    // number would store -1, four bytes of 0xFF.
    EXPECT_TRUE(mFile.Write(-0.00001));
    EXPECT_EQ(std::vector<unsigned char>(mBytes.begin(), mBytes.begin() + 8),
              (std::vector<unsigned char>{0x00, 0x80, 0x01, 0x00, 0, 0, 0, 0}));
    ASSERT_TRUE(mFile.Seek(0, false));
    double value = 0;
    EXPECT_TRUE(mFile.Read(&value));
    EXPECT_EQ(value, 1.5);
    EXPECT_TRUE(mFile.Read(&value));
    EXPECT_EQ(value, 0.0);
}

TEST_F(MemoryFile, ValuesOutsideTheFixedPointRangeStopAtItsEnds)
{
    Open(8);
    // Converting a double that does not fit into an integer is undefined in C++, so the value has
    // to be limited first. Reading back as plain integers shows the stored bits, the largest and
    // the smallest signed 32-bit value.
    EXPECT_TRUE(mFile.Write(1e12));
    EXPECT_TRUE(mFile.Write(-1e12));
    ASSERT_TRUE(mFile.Seek(0, false));
    unsigned int high = 0;
    unsigned int low = 0;
    EXPECT_TRUE(mFile.Read(&high));
    EXPECT_TRUE(mFile.Read(&low));
    EXPECT_EQ(high, 0x7FFFFFFFu);
    EXPECT_EQ(low, 0x80000000u);
}

TEST_F(MemoryFile, TypedValuesAreLittleEndian)
{
    // The values take 1 + 2 + 4 + 3 = 10 bytes, the string counting its terminating zero. The next
    // four-byte write finds one byte left and must not write part of itself.
    Open(11);
    EXPECT_TRUE(mFile.Write(static_cast<unsigned char>(0xAB)));
    EXPECT_TRUE(mFile.Write(static_cast<unsigned short>(0x1234)));
    EXPECT_TRUE(mFile.Write(static_cast<unsigned int>(0x89ABCDEF)));
    EXPECT_TRUE(mFile.Write("hi"));
    EXPECT_FALSE(mFile.Write(static_cast<unsigned int>(1))); // one byte left
    EXPECT_EQ(mFile.GetPos(), 10u);
    EXPECT_EQ(std::vector<unsigned char>(mBytes.begin(), mBytes.begin() + 10),
              (std::vector<unsigned char>{0xAB, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x89, 'h', 'i', 0}));
    ASSERT_TRUE(mFile.Seek(0, false));
    unsigned char byte = 0;
    unsigned short word = 0;
    unsigned int dword = 0;
    EXPECT_TRUE(mFile.Read(&byte));
    EXPECT_TRUE(mFile.Read(&word));
    EXPECT_TRUE(mFile.Read(&dword));
    EXPECT_EQ(byte, 0xAB);
    EXPECT_EQ(word, 0x1234);
    EXPECT_EQ(dword, 0x89ABCDEFu);
}

TEST_F(MemoryFile, AReadThatDoesNotFitFailsWithoutMoving)
{
    OpenWith({1, 2, 3});
    unsigned char buffer[4] = {};
    // The start value is neither 0 nor 3, which shows that the count is set on failure as well.
    unsigned count = 9;
    EXPECT_FALSE(mFile.Read(buffer, 4, &count));
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(mFile.GetPos(), 0u);
    EXPECT_TRUE(mFile.Read(buffer, 3, &count));
    EXPECT_EQ(count, 3u);
    unsigned short word = 0;
    EXPECT_FALSE(mFile.Read(&word));
}

TEST_F(MemoryFile, SeekStaysBelowTheLength)
{
    Open(10);
    ASSERT_TRUE(mFile.Seek(4, false));
    // The highest position Seek accepts is length - 1. From 4, a relative 6 would give 10 and is
    // refused, while 5 gives 9. The refused calls leave the position alone.
    EXPECT_FALSE(mFile.Seek(10, false));
    EXPECT_EQ(mFile.GetPos(), 4u);
    EXPECT_FALSE(mFile.Seek(6, true));
    EXPECT_TRUE(mFile.Seek(5, true));
    EXPECT_EQ(mFile.GetPos(), 9u);
    EXPECT_EQ(mFile.GetLength(), 10u);
}

TEST_F(MemoryFile, ReadStringKeepsWhatFitsAndConsumesTheRest)
{
    std::vector<unsigned char> bytes(100, 'x');
    bytes.push_back(0);
    bytes.push_back('z');
    OpenWith(bytes);
    // The size passed to ReadString leaves out the terminator, so the buffer needs one byte more.
    char buffer[65];
    unsigned count = 0;
    EXPECT_TRUE(mFile.ReadString(buffer, 64, &count));
    EXPECT_EQ(count, 64u);
    EXPECT_EQ(std::string(buffer), std::string(64, 'x'));
    // The whole string is consumed, 100 characters and its zero, although just 64 were kept. The
    // next read therefore starts at 'z' and not in the middle of the text.
    EXPECT_EQ(mFile.GetPos(), 101u);
}

TEST_F(MemoryFile, ReadStringWithoutCountExpectsTheFieldSize)
{
    OpenWith({'a', 'b', 'c', 0, 'a', 'b', 'c', 0});
    char buffer[65];
    // With no count to fill in, the string and its zero must take up exactly the given size: "abc"
    // needs 4. The second call asks for 64 and is answered with false.
    EXPECT_TRUE(mFile.ReadString(buffer, 4, nullptr));
    EXPECT_EQ(std::string(buffer), "abc");
    EXPECT_FALSE(mFile.ReadString(buffer, 64, nullptr));
    EXPECT_EQ(std::string(buffer), "abc");
}

TEST_F(MemoryFile, ReadStringWarnsAtTheEnd)
{
    OpenWith({'a', 'b'});
    char buffer[8];
    unsigned count = 0;
    ::testing::internal::CaptureStdout();
    // The data ends without a zero. What was read is kept and the answer is true, so the printed
    // warning is the one sign of the missing terminator.
    EXPECT_TRUE(mFile.ReadString(buffer, 7, &count));
    EXPECT_EQ(CaptureEnd(), "WARNING: Reached end of file");
    EXPECT_EQ(std::string(buffer), "ab");
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(mFile.ReadString(buffer, 7, &count));
    EXPECT_EQ(CaptureEnd(), "WARNING: Unable to read past the end of the file: 2");
}

TEST_F(MemoryFile, GetStrLenLooksAtMostAt512Bytes)
{
    std::vector<unsigned char> bytes(600, 'q');
    OpenWith(bytes);
    // No zero lies within the first 512 bytes, which gives 0 and not 512. The position does not
    // move.
    EXPECT_EQ(mFile.GetStrLen(), 0u);
    EXPECT_EQ(mFile.GetPos(), 0u);
    // The open file sees this change because it reads the block in place. Index 511 is the last
    // one looked at, so a zero at 512 is no longer found.
    mBytes[511] = 0;
    EXPECT_EQ(mFile.GetStrLen(), 511u);
    mBytes[511] = 'q';
    mBytes[512] = 0;
    EXPECT_EQ(mFile.GetStrLen(), 0u);
}

TEST_F(MemoryFile, SkipMovesByCountOrPastOneString)
{
    OpenWith({'a', 'b', 0, 1, 2, 3, 4});
    // A count of 0 means "past the next string": two letters and the zero lead to position 3. The
    // answer is false although the position moved.
    EXPECT_FALSE(mFile.Skip(0));
    EXPECT_EQ(mFile.GetPos(), 3u);
    EXPECT_TRUE(mFile.Skip(65536 + 2)); // counted modulo 65536
    EXPECT_EQ(mFile.GetPos(), 5u);
    // 5 + 3 would pass the seven bytes, so nothing moves.
    EXPECT_FALSE(mFile.Skip(3));
    EXPECT_EQ(mFile.GetPos(), 5u);
}

TEST_F(MemoryFile, WideStringsBecomeUtf8)
{
    // "Aé" then a surrogate pair (U+1F600), terminated.
    OpenWith({'A', 0, 0xE9, 0, 0x3D, 0xD8, 0x00, 0xDE, 0, 0, 'n', 0});
    // 128 bytes hold 64 units of 16 bits, and a unit becomes at most three UTF-8 bytes. A
    // surrogate pair needs four bytes for two units, which stays within that. The last byte is for
    // the terminator.
    char buffer[128 / 2 * 3 + 1];
    unsigned count = 0;
    EXPECT_TRUE(mFile.ReadWideString(buffer, 128, &count));
    EXPECT_EQ(std::string(buffer), "A\xC3\xA9\xF0\x9F\x98\x80");
    // Four units and the terminator, two bytes each, make 10.
    EXPECT_EQ(mFile.GetPos(), 10u);
}

TEST_F(MemoryFile, AWideStringBeyondTheWorkAreaIsCutNotOverrun)
{
    std::vector<unsigned char> bytes;
    for (int i = 0; i < 700; ++i) {
        bytes.push_back('w');
        bytes.push_back(0);
    }
    bytes.push_back(0);
    bytes.push_back(0);
    OpenWith(bytes);
    // The given size would allow 1000 units, more than the 700 in the data, so the cut at 512
    // comes from inside ReadWideString. The rest is still consumed up to the terminator.
    std::vector<char> buffer(2000 / 2 * 3 + 1, 'X');
    unsigned count = 0;
    EXPECT_TRUE(mFile.ReadWideString(buffer.data(), 2000, &count));
    EXPECT_EQ(std::string(buffer.data()), std::string(512, 'w'));
    EXPECT_EQ(mFile.GetPos(), bytes.size());
}

TEST_F(MemoryFile, TagHeadersChooseTheirLengthWidth)
{
    Open(12);
    EXPECT_TRUE(mFile.WriteTagHdr(static_cast<unsigned short>(0x0007), 0x1234u));
    // The high bit of the tag selects a four-byte length, which 0x12345 needs. The headers take 4
    // and 6 bytes, and the high bit is still set in the tag that is read back.
    EXPECT_TRUE(mFile.WriteTagHdr(static_cast<unsigned short>(0x8007), 0x12345u));
    ASSERT_TRUE(mFile.Seek(0, false));
    unsigned short tag = 0;
    unsigned length = 0;
    EXPECT_TRUE(mFile.ReadTagHdr(&tag, &length));
    EXPECT_EQ(tag, 7);
    EXPECT_EQ(length, 0x1234u);
    EXPECT_TRUE(mFile.ReadTagHdr(&tag, &length));
    EXPECT_EQ(tag, 0x8007);
    EXPECT_EQ(length, 0x12345u);
    EXPECT_EQ(mFile.GetPos(), 10u);
}

// Whether a block of the given content length can be finished.
struct BlockCase
{
    unsigned short tag;
    unsigned contents;
    bool finished;
};

class FinishBlockTest : public ::testing::TestWithParam<BlockCase>
{
};

TEST_P(FinishBlockTest, TheLengthHasItsLimit)
{
    const BlockCase c = GetParam();
    const unsigned header = (c.tag & 0x8000) ? 6 : 4;
    std::vector<unsigned char> bytes(header + c.contents, 0);
    MyFile file;
    ASSERT_TRUE(file.Open(bytes.data(), bytes.size()));
    unsigned lengthPos = 0;
    ASSERT_TRUE(file.WriteTagHdr(c.tag, &lengthPos));
    EXPECT_EQ(lengthPos, 2u);
    // Move to the block's end, which is the end of the memory block.
    unsigned long target = header + c.contents - 1;
    ASSERT_TRUE(file.Seek(unsigned(target), false));
    unsigned char last = 0;
    // Seek stops one short of the length, so reading the last byte is what brings the position to
    // the end. With tag 1 and one content byte: seek to 4, read, position 5.
    ASSERT_TRUE(file.Read(&last));
    // An arbitrary start value that shows whether a refused block leaves the output alone.
    unsigned length = 77;
    EXPECT_EQ(file.FinishBlock(lengthPos, &length), c.finished);
    if (c.finished) {
        EXPECT_EQ(length, c.contents);
        EXPECT_EQ(file.GetPos(), bytes.size());
        file.Open(bytes.data(), bytes.size());
        unsigned short tag = 0;
        unsigned read = 0;
        ASSERT_TRUE(file.ReadTagHdr(&tag, &read));
        EXPECT_EQ(read, c.contents);
    } else {
        EXPECT_EQ(length, 77u);
        // A refused block leaves the position at the length field and not at the end, so a caller
        // that goes on writing has to seek first.
        EXPECT_EQ(file.GetPos(), 2u); // after the tag
    }
}

// Each header kind is tried at its largest accepted length and one above it. The short form ends
// at 0xFFF8, a little below what 16 bits could hold.
INSTANTIATE_TEST_SUITE_P(Blocks, FinishBlockTest,
                         ::testing::Values(BlockCase{0x0001, 0xFFF8, true}, BlockCase{0x0001, 0xFFF9, false},
                                           BlockCase{0x8001, 0x100000, true}, BlockCase{0x8001, 0x100001, false},
                                           BlockCase{0x0001, 1, true}));

TEST(MyFileFinishBlock, NeedsALengthPositionAfterATag)
{
    unsigned char bytes[8] = {};
    MyFile file;
    ASSERT_TRUE(file.Open(bytes, sizeof bytes));
    // Position 1 leaves no room for the two-byte tag in front of it, and 20 lies outside the eight
    // bytes.
    EXPECT_FALSE(file.FinishBlock(1, nullptr));
    EXPECT_FALSE(file.FinishBlock(20, nullptr));
}

TEST(MyFileCopy, WriteAppendsAnotherFileAndKeepsItsPosition)
{
    std::vector<unsigned char> source(300);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<unsigned char>(i);
    // One byte for the marker and 300 for the copy, so the copy has to fit exactly up to the end.
    std::vector<unsigned char> target(301, 0);
    MyFile from;
    MyFile to;
    ASSERT_TRUE(from.Open(source.data(), source.size()));
    ASSERT_TRUE(to.Open(target.data(), target.size()));
    ASSERT_TRUE(from.Seek(17, false));
    ASSERT_TRUE(to.Write(static_cast<unsigned char>(0xFF)));
    // The whole source is copied, not just the part after position 17, and its own position is put
    // back afterwards.
    EXPECT_TRUE(to.Write(&from));
    EXPECT_EQ(from.GetPos(), 17u);
    EXPECT_EQ(std::vector<unsigned char>(target.begin() + 1, target.end()), source);
    // The cast picks the overload. A bare nullptr would fit the string version as well.
    EXPECT_FALSE(to.Write(static_cast<MyFile*>(nullptr)));
}

class DiskFile : public ::testing::Test
{
protected:
    std::string Path(const char* name) const { return (mDir.path() + "/" + name).toStdString(); }
    QTemporaryDir mDir;
};

TEST_F(DiskFile, WritesAndReadsBackTheSameValues)
{
    const std::string path = Path("values.bin");
    {
        MyFile file;
        // The last argument chooses the direction: false creates the file for writing, true opens
        // it for reading.
        ASSERT_TRUE(file.Open(path.c_str(), 0, false));
        unsigned lengthPos = 0;
        EXPECT_TRUE(file.WriteTagHdr(static_cast<unsigned short>(3), &lengthPos));
        EXPECT_TRUE(file.Write(2.25));
        EXPECT_TRUE(file.Write("abc"));
        unsigned length = 0;
        EXPECT_TRUE(file.FinishBlock(lengthPos, &length));
        // Four bytes for the fixed-point number and four for "abc" with its zero. The header adds
        // another four, which gives 12 in total.
        EXPECT_EQ(length, 8u);
        EXPECT_EQ(file.GetPos(), 12u);
        EXPECT_EQ(file.Close(), 0);
    }
    EXPECT_EQ(MyFile::GetLength(path.c_str()), 12u);
    MyFile file;
    ASSERT_TRUE(file.Open(path.c_str(), 0, true));
    EXPECT_EQ(file.GetLength(), 12u);
    unsigned short tag = 0;
    unsigned length = 0;
    ASSERT_TRUE(file.ReadTagHdr(&tag, &length));
    EXPECT_EQ(tag, 3);
    EXPECT_EQ(length, 8u);
    double value = 0;
    EXPECT_TRUE(file.Read(&value));
    EXPECT_EQ(value, 2.25);
    // Measuring the string does not move the position, so ReadString below still finds it.
    EXPECT_EQ(file.GetStrLen(), 3u);
    char text[5];
    unsigned count = 0;
    EXPECT_TRUE(file.ReadString(text, 4, &count));
    EXPECT_EQ(std::string(text), "abc");
    EXPECT_FALSE(file.Read(&value));
    // With a real stream the end is reported once a read has run into it.
    EXPECT_TRUE(file.Eof());
}

TEST_F(DiskFile, AShortReadWithoutCountSetsTheStickyError)
{
    const std::string path = Path("short.bin");
    {
        MyFile file;
        ASSERT_TRUE(file.Open(path.c_str(), 0, false));
        EXPECT_TRUE(file.Write(static_cast<unsigned char>(1)));
    }
    MyFile file;
    ASSERT_TRUE(file.Open(path.c_str(), 0, true));
    unsigned short word = 0;
    EXPECT_FALSE(file.Read(&word));
    // Sticky until the next Open.
    EXPECT_TRUE(file.Seek(0, false));
    // One byte would fit, and the seek worked, yet the read fails because of the earlier error.
    unsigned char byte = 0;
    EXPECT_FALSE(file.Read(&byte));
    ASSERT_TRUE(file.Open(path.c_str(), 0, true));
    EXPECT_TRUE(file.Read(&byte));
}

TEST_F(DiskFile, OpeningAMissingFileForReadingFails)
{
    MyFile file;
    EXPECT_FALSE(file.Open(Path("missing.bin").c_str(), 0, true));
    // A missing file gives 0, just as an empty one does, so the length alone does not tell them
    // apart.
    EXPECT_EQ(MyFile::GetLength(Path("missing.bin").c_str()), 0u);
}

TEST_F(DiskFile, DeleteFileIsTrueForAMissingPath)
{
    const std::string path = Path("gone.bin");
    EXPECT_TRUE(MyFile::DeleteFile(path.c_str()));
    {
        MyFile file;
        // Opening for writing is enough to create the file. The object leaves its scope before the
        // path is deleted.
        ASSERT_TRUE(file.Open(path.c_str(), 0, false));
    }
    EXPECT_TRUE(MyFile::DeleteFile(path.c_str()));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(path)));
}

TEST(BufferUtilHex, BufferToStringWritesPairs)
{
    const unsigned char bytes[] = {0x0A, 0xFF};
    char text[7];
    // Two digits a byte and a space between them. The result leaves out the terminator, and a
    // count of 0 still writes one, which clears the old text.
    EXPECT_EQ(BufferUtil::bufferToString(text, bytes, 2), 5);
    EXPECT_EQ(std::string(text), "0a ff");
    EXPECT_EQ(BufferUtil::bufferToString(text, bytes, 0), 0);
    EXPECT_EQ(std::string(text), "");
}

TEST(BufferUtilHex, ParseHexPairsDigitsByPosition)
{
    struct Case
    {
        const char* text;
        int result;
        std::vector<unsigned char> bytes;
    };
    // An even index holds the high digit and an odd one the low digit, and separators count as
    // positions. In "0a:1b" the '1' is at index 3 and gives 0x01, while 'b' at 4 has no partner.
    // In "0A, 1B" the two separators keep the pairs aligned. A high digit followed by a non-digit
    // gives -1.
    const Case cases[] = {
        {"0a1b", 2, {0x0a, 0x1b}},
        {"0a:1b", 2, {0x0a, 0x01}},
        {"0a0x", -1, {0x0a}},
        {"0A, 1B", 2, {0x0a, 0x1b}},
        {"zz", 0, {}},
    };
    for (const Case& c : cases) {
        unsigned char bytes[8] = {};
        const int n = int(std::strlen(c.text));
        EXPECT_EQ(BufferUtil::parseHex(bytes, c.text, n), c.result) << c.text;
        EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + c.bytes.size()), c.bytes) << c.text;
    }
}

TEST(BufferUtilText, Utf16ToUtf8ReportsBrokenSurrogates)
{
    std::string out;
    const unsigned char lone[] = {'a', 0, 0x3D, 0xD8};
    // -2 means the input ends after the first half of a pair; -1, below, means another character
    // follows it. Text converted before the error stays in the output.
    EXPECT_EQ(BufferUtil::convertUtf16ToUtf8(out, lone, 4), -2);
    EXPECT_EQ(out, "a");
    out.clear();
    const unsigned char unpaired[] = {0x3D, 0xD8, 'b', 0};
    EXPECT_EQ(BufferUtil::convertUtf16ToUtf8(out, unpaired, 4), -1);
    out = "x";
    const unsigned char pair[] = {0x3D, 0xD8, 0x00, 0xDE};
    // Output is appended, and the result is the length of the whole string: one byte for "x" and
    // four for the pair.
    EXPECT_EQ(BufferUtil::convertUtf16ToUtf8(out, pair, 4), 5);
    EXPECT_EQ(out, "x\xF0\x9F\x98\x80");
}

TEST(BufferUtilText, Utf8ToUtf16WritesSurrogatePairs)
{
    const char text[] = "A\xC3\xA9\xF0\x9F\x98\x80";
    wchar_t units[8] = {};
    int count = 0;
    BufferUtil::convertUtf8ToUtf16(units, &count, text, int(sizeof text - 1));
    // Two single units, a pair and the terminator. Each element holds one 16-bit unit even where
    // wchar_t is wider.
    EXPECT_EQ(count, 5);
    EXPECT_EQ(units[0], wchar_t('A'));
    EXPECT_EQ(units[1], wchar_t(0xE9));
    EXPECT_EQ(units[2], wchar_t(0xD83D));
    EXPECT_EQ(units[3], wchar_t(0xDE00));
    EXPECT_EQ(units[4], wchar_t(0));
    int only = 0;
    // Without an output buffer the units are just counted. The count stops at the embedded zero,
    // giving 'a', 'b' and the terminator.
    BufferUtil::convertUtf8ToUtf16(nullptr, &only, "ab\0cd", 5);
    EXPECT_EQ(only, 3);
}

TEST(BufferUtilText, Latin1ToUtf8StopsAtZero)
{
    std::string out = ">";
    // The explicit length keeps the zero and the 'z' inside the string; without it the constructor
    // would stop at the zero itself and the test would show nothing.
    BufferUtil::convertLatin1ToUtf8(out, std::string("a\xE9\0z", 4));
    EXPECT_EQ(out, ">a\xC3\xA9");
}

} // namespace
