/*
 * Checks File, the byte-level access beneath the record format, and the values ZString, ZRect and
 * ZDataValueImport. The File tests cover encoding marks at the start, error codes that stay set,
 * and a handle shared by two objects. The value tests feed buffers of chosen sizes and check how
 * many bytes are consumed, since the length helps decide which fields are present.
 */
#include "RecordFileSupport.h"

#include "RecordFile/File.h"
#include "RecordFile/ZDataValueImport.h"
#include "RecordFile/ZRect.h"
#include "RecordFile/ZString.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cwchar>

namespace {

// A mark that is found leaves the position behind it, 2 bytes for UTF-16 and 3 for UTF-8. Without
// one the position is back at 0, so the first bytes of data are not lost to the probe.
TEST(RecordFileFileTest, MarksAreRecognisedAndOtherwiseThePositionReturns)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/f");
    struct Case
    {
        QByteArray bytes;
        File::FileEncoding encoding;
        int markLength;
        std::int64_t position;
    };
    for (const Case& k : {Case{QByteArray("\xFF\xFE\x01\x02", 4), File::FILE_ENCODING_UTF16_LITTLE_ENDIAN, 2, 2},
                          Case{QByteArray("\xFE\xFF\x01\x02", 4), File::FILE_ENCODING_UTF16_BIG_ENDIAN, 2, 2},
                          Case{QByteArray("\xEF\xBB\xBF\x01", 4), File::FILE_ENCODING_UTF8, 3, 3},
                          Case{QByteArray("\x05\x00\x00\x00", 4), File::FILE_ENCODING_NONE, 0, 0}}) {
        ASSERT_TRUE(RecordFileTest::WriteAll(path, k.bytes));
        File f;
        EXPECT_EQ(f.Initialize(path, false, false, false, File::FILE_ENCODING_NONE, QString()), 0);
        EXPECT_EQ(f.GetEncoding(), k.encoding);
        EXPECT_EQ(f.GetFileEncodingLength(), k.markLength);
        EXPECT_EQ(f.GetPosition(), k.position);
        EXPECT_EQ(f.SetStartOfFileData(), k.markLength);
    }
}

TEST(RecordFileFileTest, MissingFilesAndTheEndOfFileAreSticky)
{
    QTemporaryDir dir;
    File missing;
    EXPECT_EQ(missing.Initialize(dir.path() + QStringLiteral("/no"), false, false, false, File::FILE_ENCODING_NONE,
                                 QString()),
              3);
    const QString path = dir.path() + QStringLiteral("/f");
    ASSERT_TRUE(RecordFileTest::WriteAll(path, QByteArray("\x05\x00\x00\x00", 4)));
    File f;
    ASSERT_EQ(f.Initialize(path, false, false, false, File::FILE_ENCODING_NONE, QString()), 0);
    int v = 0;
    EXPECT_EQ(f.Read(&v), 0);
    EXPECT_EQ(v, 5);
    // The first read past the end returns 5 and the File keeps that result: seeking back to 0 does
    // not clear it, and a write gets 5 as well. The last read asks for 0 bytes and still returns
    // 5, not the -1 such a request gets on a File without an error, so the stored error is checked
    // before the size.
    EXPECT_EQ(f.Read(&v), 5);
    EXPECT_EQ(f.SetFilePointer(0, 0), 5);
    EXPECT_EQ(f.Write(1), 5);
    unsigned char b;
    EXPECT_EQ(f.Read(&b, 0), 5);
}

TEST(RecordFileFileTest, ZeroByteRequestsAreRefusedWithoutBeingStored)
{
    File f;
    ASSERT_EQ(f.Initialize(QString(), true, false, true, File::FILE_ENCODING_NONE, QStringLiteral("T")), 0);
    unsigned char b = 0;
    EXPECT_EQ(f.Write(&b, 0), -1);
    EXPECT_EQ(f.Read(&b, 0), -1);
    // The refusal leaves no error behind, so the write after it still succeeds.
    EXPECT_EQ(f.GetLastError(), 0);
    EXPECT_EQ(f.Write(static_cast<unsigned short>(0xBBEF)), 0);
    EXPECT_EQ(f.GetFileSize(), 2);
}

TEST(RecordFileFileTest, MarksAreWrittenForEachEncoding)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/w");
    for (const auto& k : {std::make_pair(File::FILE_ENCODING_UTF16_LITTLE_ENDIAN, QByteArray("\xFF\xFE")),
                          std::make_pair(File::FILE_ENCODING_UTF16_BIG_ENDIAN, QByteArray("\xFE\xFF")),
                          std::make_pair(File::FILE_ENCODING_UTF8, QByteArray("\xEF\xBB\xBF"))}) {
        {
            File f;
            ASSERT_EQ(f.Initialize(path, false, true, true, k.first, QString()), 0);
        }
        EXPECT_EQ(RecordFileTest::ReadAll(path), k.second);
    }
}

TEST(RecordFileFileTest, ABorrowedHandleIsNotClosed)
{
    File owner;
    ASSERT_EQ(owner.Initialize(QString(), true, false, true, File::FILE_ENCODING_NONE, QStringLiteral("T")), 0);
    {
        // borrowed goes out of scope first; had it closed the shared handle, the owner's write
        // below would fail.
        File borrowed;
        EXPECT_EQ(borrowed.Initialize(&owner), 0);
        EXPECT_TRUE(borrowed.IsWritable());
    }
    EXPECT_EQ(owner.Write(7), 0);
    EXPECT_EQ(owner.Flush(), 0);
    EXPECT_EQ(owner.GetFileSize(), 4);
}

TEST(RecordFileValuesTest, StringCopyHonoursTheCapacity)
{
    const ZString s("abcdef");
    struct Case
    {
        int capacity;
        const wchar_t* expected;
    };
    // Capacity includes the terminator: 4 leaves room for three characters and 1 for none, while 7
    // just fits all six. Capacity 0, tried further down, writes nothing, not even the terminator.
    for (const Case& k : {Case{4, L"abc"}, Case{7, L"abcdef"}, Case{10, L"abcdef"}, Case{1, L""}}) {
        wchar_t buffer[12];
        std::wmemset(buffer, L'?', 12);
        s.StringCopy(buffer, k.capacity);
        EXPECT_EQ(std::wstring(buffer), std::wstring(k.expected)) << k.capacity;
    }
    wchar_t untouched[2] = {L'?', L'?'};
    s.StringCopy(untouched, 0);
    EXPECT_EQ(untouched[0], L'?');
}

TEST(RecordFileValuesTest, WideTextKeepsCharactersPast16Bits)
{
    ZString s;
    // A character past 16 bits is a single wchar_t or a surrogate pair, depending on the platform;
    // whichever it is, it must end up as the same four UTF-8 bytes.
    s = L"a\U0001F600";
    EXPECT_EQ(s.mString, QString::fromUtf8("a\xf0\x9f\x98\x80"));
    char* utf8 = s.MakeUTF8String();
    EXPECT_STREQ(utf8, "a\xf0\x9f\x98\x80");
    delete[] utf8;
    EXPECT_TRUE(ZString(static_cast<const char*>(nullptr)).mString.isEmpty());
}

TEST(RecordFileValuesTest, RectanglesTakeUpToFourFields)
{
    struct Case
    {
        QByteArray bytes;
        int consumed;
        std::int32_t left, right, top, bottom;
    };
    // Left and right come first, and fields are filled as far as whole 4-byte values last: 8 bytes
    // set two and leave the others 0, 20 bytes use just 16, and 3 bytes are not enough for one.
    for (const Case& k : {Case{OtkFileWriter::I32(1) + OtkFileWriter::I32(9), 8, 1, 9, 0, 0},
                          Case{QByteArray(20, '\x01'), 16, 0x01010101, 0x01010101, 0x01010101, 0x01010101},
                          Case{QByteArray(3, '\x01'), 0, 0, 0, 0, 0}}) {
        ZRect r;
        QByteArray b = k.bytes;
        EXPECT_EQ(r.OpenFromBuffer(reinterpret_cast<unsigned char*>(b.data()), b.size()), k.consumed);
        EXPECT_EQ(r.mLeft, k.left);
        EXPECT_EQ(r.mRight, k.right);
        EXPECT_EQ(r.mTop, k.top);
        EXPECT_EQ(r.mBottom, k.bottom);
    }
    const ZRect d;
    EXPECT_EQ(d.Width(), 0);
    EXPECT_EQ(d.Height(), 0);
}

TEST(RecordFileValuesTest, DataValueBufferForm)
{
    ZDataValueImport v;
    v.mAttributes = 4;
    v.mValue = 2.5;
    v.SetText(new ZString(QStringLiteral("ab")));
    unsigned char buffer[16];
    // Attributes take 4 bytes, the value 8 and the two characters 4, with no terminator, so 16 is
    // the exact need and 15 is refused with 0.
    EXPECT_EQ(v.SaveToBuffer(buffer, 15), 0);
    ASSERT_EQ(v.SaveToBuffer(buffer, 16), 16);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(buffer), 16),
              QByteArray::fromHex("040000000000000000000440610062 00"));
    ZDataValueImport back;
    EXPECT_EQ(back.OpenFromBuffer(buffer, 16), 16);
    EXPECT_EQ(back.mAttributes, 4u);
    EXPECT_EQ(back.mValue, 2.5);
    ASSERT_NE(back.mText, nullptr);
    EXPECT_EQ(back.mText->mString, QStringLiteral("ab"));
}

TEST(RecordFileValuesTest, DataValueReadsOfTheOtherForms)
{
    {
        ZDataValueImport v;
        QByteArray b = OtkFileWriter::U32(4);
        EXPECT_EQ(v.OpenFromBuffer(reinterpret_cast<unsigned char*>(b.data()), 4), 4);
        EXPECT_EQ(v.mAttributes, 4u);
        EXPECT_EQ(v.mValue, 0.0);
        EXPECT_EQ(v.mText, nullptr);
    }
    {
        ZDataValueImport v;
        // 28 = 4 attributes + 8 filler + 8 value + 8 text. If the filler were not stepped over,
        // the CC bytes would be taken for the value.
        QByteArray b = OtkFileWriter::U32(4) + QByteArray(8, '\xCC') + OtkFileWriter::F64(-7.5) +
                       OtkFileWriter::Units(QStringLiteral("wxyz"));
        ASSERT_EQ(b.size(), 28);
        EXPECT_EQ(v.OpenFromBuffer(reinterpret_cast<unsigned char*>(b.data()), 28), 28);
        EXPECT_EQ(v.mValue, -7.5);
        ASSERT_NE(v.mText, nullptr);
        EXPECT_EQ(v.mText->mString, QStringLiteral("wxyz"));
    }
    {
        // Three bytes are too few for attributes, so these keep their 9 and the buffer is read as
        // text: one 2-byte character, with the odd byte consumed but not used.
        ZDataValueImport v;
        v.mAttributes = 9;
        QByteArray b = OtkFileWriter::Units(QStringLiteral("q")) + "x";
        EXPECT_EQ(v.OpenFromBuffer(reinterpret_cast<unsigned char*>(b.data()), 3), 3);
        EXPECT_EQ(v.mAttributes, 9u);
        ASSERT_NE(v.mText, nullptr);
        EXPECT_EQ(v.mText->mString, QStringLiteral("q"));
    }
}

} // namespace
