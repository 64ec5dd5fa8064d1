/*
 * Byte-exact expectations for OtkFileWriter, the builder that other tests use to make record files
 * by hand. Most cases compare its output with literal hex, so the layout is pinned down
 * independently of the production code. One test builds the same records through
 * Compartment::AddRecord and through the writer and compares the two results. The last test checks
 * that places noted with Mark, even inside nested children, point at the right bytes of the
 * finished output.
 */
#include "RecordFileSupport.h"

#include "RecordFile/ZCompartment.h"
#include "RecordFile/ZDataValueImport.h"
#include "RecordFile/ZString.h"

#include <gtest/gtest.h>

namespace {

// Spaces in the literals just separate the fields for the reader; they are removed before
// decoding.
QByteArray Hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

TEST(OtkFileWriterTest, RecordsAndHeadersAreTheFormatsBytes)
{
    OtkFileWriter w;
    w.Int(7, 3).Text(-2, QStringLiteral("a")).Double(1, 1.0);
    // The first four bytes give the total length including the 5-byte header: 5 + 12 + 12 + 16 =
    // 45 = 0x2D. A record is its data length, a 2-byte code, a 2-byte signed tag (-2 is FEFF) and
    // the data; those 8 leading bytes are not in its length. Text counts its terminator, so one
    // character gives 4.
    EXPECT_EQ(w.Build(), Hex("2D000000 00"
                             "04000000 0200 0700 03000000"
                             "04000000 0A00 FEFF 6100 0000"
                             "08000000 0700 0100 000000000000F03F"));
}

TEST(OtkFileWriterTest, ANestedCompartmentIsARecordOfCode18HoldingItsHeader)
{
    OtkFileWriter child;
    child.Bool(1, 1);
    OtkFileWriter parent;
    parent.Child(4, child, 9);
    EXPECT_EQ(parent.Build(), Hex("1E000000 00"
                                  "11000000 1200 0400"
                                  "11000000 09 04000000 0000 0100 01000000"));
}

TEST(OtkFileWriterTest, DataValuesInBothLayouts)
{
    OtkFileWriter w;
    w.DataValue(1, 4, 2.5, QStringLiteral("ab"));
    EXPECT_EQ(w.Records(), Hex("10000000 1600 0100 04000000 0000000000000440 6100 6200"));
    OtkFileWriter older;
    older.DataValue(1, 4, 2.5, QString(), true);
    // The older layout puts eight CC bytes between attributes and value: 4 + 8 + 8 = 20 = 0x14.
    // Without text nothing follows.
    EXPECT_EQ(older.Records(), Hex("14000000 1600 0100 04000000 CCCCCCCCCCCCCCCC 0000000000000440"));
}

TEST(OtkFileWriterTest, ImagesColoursRectanglesAndBlocks)
{
    OtkFileWriter w;
    w.Image(2, QStringLiteral("p"), QByteArray("\x01\x02", 2));
    // An image is itself a compartment of code 18 with 5 + 12 + 12 + 10 = 39 = 0x27 bytes, so that
    // number appears as the record's length and again in the nested header.
    EXPECT_EQ(w.Records(), Hex("27000000 1200 0200"
                               "27000000 00"
                               "04000000 0A00 0100 7000 0000"
                               "04000000 0500 0200 02000000"
                               "02000000 1700 0300 0102"));
    OtkFileWriter c;
    c.Color(1, 1, 0, 0, 0).Rect(2, {1, 9}).Bytes(3, "x", true).Bytes(4, "y", false);
    EXPECT_EQ(c.Records().mid(0, 8), Hex("20000000 1800 0100"));
    EXPECT_EQ(c.Records().mid(40, 16), Hex("08000000 1900 0200 01000000 09000000"));
    EXPECT_EQ(c.Records().mid(56), Hex("01000000 1A00 0300 78 01000000 1300 0400 79"));
}

TEST(OtkFileWriterTest, BrokenFormsKeepTheirDeclaredLengths)
{
    OtkFileWriter w;
    w.Raw(2, 1, OtkFileWriter::I32(5), 40);
    EXPECT_EQ(w.Build(0, 99), Hex("63000000 00 28000000 0200 0100 05000000"));
}

// What the compartment writes is what the writer builds.
TEST(OtkFileWriterTest, ACompartmentWrittenByAppendsEqualsTheWritersBytes)
{
    ZCompartment child(true);
    child.GetCompartment()->AddRecord(1, true);
    child.GetCompartment()->AddRecord(2, QString::fromUtf8("\xc3\xa9"));
    ZCompartment root(true);
    Compartment& c = *root.GetCompartment();
    c.AddRecord(7, 3);
    c.AddRecord(-3, 2.5);
    // The casts pick the overload and so the record kind; a plain 9 would become an Int record
    // like tag 7.
    c.AddRecord(5, static_cast<unsigned int>(9));
    c.AddRecord(6, static_cast<short>(-2));
    c.AddRecord(8, static_cast<unsigned short>(40000));
    c.AddRecord(9, 1.5f);
    const int ints[] = {1, -2};
    c.AddRecord(10, 2, ints);
    const short shorts[] = {-1, 2};
    c.AddRecord(11, 2, shorts);
    const double doubles[] = {0.5};
    c.AddRecord(12, 1, doubles);
    c.AddRecord(13, 3, "abc");
    const unsigned char block[] = {1, 2, 3};
    c.AddRecord(14, 3, block, true);
    c.AddRecord(15, 3, block, false);
    ZDataValueImport value;
    value.mAttributes = 4;
    value.mValue = 2.5;
    value.SetText(new ZString(QStringLiteral("ab")));
    c.AddRecord(16, value);
    c.AddRecord(17, child.GetCompartment());

    OtkFileWriter inner;
    inner.Bool(1, 1).Text(2, QString::fromUtf8("\xc3\xa9"));
    OtkFileWriter w;
    w.Int(7, 3)
        .Double(-3, 2.5)
        .UInt(5, 9)
        .Short(6, -2)
        .UShort(8, 40000)
        .Float(9, 1.5f)
        .IntArray(10, {1, -2})
        .IntArray(11, {-1, 2}, 11)
        .DoubleArray(12, {0.5})
        .Text8(13, "abc")
        .Bytes(14, QByteArray("\x01\x02\x03", 3), true)
        .Bytes(15, QByteArray("\x01\x02\x03", 3), false)
        .DataValue(16, 4, 2.5, QStringLiteral("ab"))
        .Child(17, inner);
    EXPECT_EQ(RecordFileTest::BytesOf(c), w.Build());
}

TEST(OtkFileWriterTest, AMarkedRecordsPlaceIsWhereItsDataLiesInTheBuiltBytes)
{
    OtkFileWriter inner;
    inner.Int(0, 1).Mark(7).Bytes(3, "block", true);
    OtkFileWriter middle;
    middle.Text(1, QStringLiteral("x")).Child(4, inner);
    OtkFileWriter extra;
    extra.Mark(8).Bytes(2, "tail", false);
    OtkFileWriter root;
    root.Double(9, 2.0).Child(3, middle).Append(extra);
    const QByteArray bytes = root.Build();
    const std::vector<OtkFileWriter::Place> places = root.Places();
    ASSERT_EQ(places.size(), 2u);
    EXPECT_EQ(places[0].id, 7);
    // Worked through, "block" starts at 5 + 16 + 8 + 5 + 12 + 8 + 5 + 12 + 8 = 79: a nested child
    // adds its record's 8 leading bytes and its own 5-byte header.
    EXPECT_EQ(bytes.mid(int(places[0].offset), int(places[0].length)), QByteArray("block"));
    EXPECT_EQ(places[1].id, 8);
    EXPECT_EQ(bytes.mid(int(places[1].offset), int(places[1].length)), QByteArray("tail"));
}

} // namespace
