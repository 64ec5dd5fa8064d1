/*
 * Pins down how typed reads find and convert records. Each test builds bytes with OtkFileWriter,
 * opens them as a Compartment, whose index groups records by tag, and reads by tag and an
 * occurrence counted from 1. The results are 0 for success, 3 for a wrong type or size, 101 for an
 * absent tag, 102 for an absent occurrence and 104 for a buffer that is too small. A stored 3
 * blocks later reads until it is cleared, while 101 and 104 are only remembered, so the order of
 * reads within a test matters.
 */
#include "RecordFileSupport.h"

#include "Colors/ZColor.h"
#include "RecordFile/ZCompartment.h"
#include "RecordFile/ZDataValueImport.h"
#include "RecordFile/ZRect.h"
#include "RecordFile/ZString.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

using RecordFileTest::Open;

namespace {

TEST(CompartmentReadTest, ThreeShortRecordsAtOneTagFoldIntoOneEntry)
{
    OtkFileWriter w;
    w.Int(7, 10).Int(7, 20).Int(7, 30);
    auto c = Open(w.Build());
    ASSERT_EQ(c->GetLastError(), 0);
    ASSERT_EQ(c->GetIndex().size(), 1u);
    // mDuplicates counts the records after the first, so three make 2.
    EXPECT_EQ(c->GetIndex()[0].mDuplicates, 2u);
    for (int n = 1; n <= 3; ++n) {
        int value = 0;
        EXPECT_EQ(c->GetRecord(7, &value, n), 0);
        EXPECT_EQ(value, 10 * n);
    }
    int value = -1;
    EXPECT_EQ(c->GetRecord(7, &value, 4), 102);
    EXPECT_EQ(value, -1);
    EXPECT_EQ(c->GetOccurrenceCount(7), 3);
}

TEST(CompartmentReadTest, AnEmptyCompartmentAnswers101AndKeepsReading)
{
    auto c = Open(OtkFileWriter().Build());
    ASSERT_EQ(c->GetLastError(), 0);
    int value = 0;
    EXPECT_EQ(c->GetRecord(1, &value), 101);
    EXPECT_EQ(c->GetLastError(), 101);
    EXPECT_EQ(c->GetRecord(1, &value), 101);
}

// Every folded element counts, also when a tag has several entries.
TEST(CompartmentReadTest, OccurrencesCountEveryFoldedElement)
{
    OtkFileWriter w;
    // Records share an entry only with neighbours of equal type and length: here the first two do
    // and the third stands alone; at tag 4 it is the last two. Occurrence 3 must be found across
    // the entries in both orders.
    w.Text8(3, "ab").Text8(3, "cd").Text8(3, "efg");
    w.Text8(4, "xyz").Text8(4, "de").Text8(4, "fg");
    auto c = Open(w.Build());
    const std::vector<std::pair<short, std::vector<std::string>>> expected = {
        {3, {"ab", "cd", "efg"}}, {4, {"xyz", "de", "fg"}}};
    for (const auto& tag : expected) {
        for (size_t i = 0; i < tag.second.size(); ++i) {
            char text[16] = {};
            // A capacity of 15 in 16 zeroed characters leaves a terminator for the string
            // comparison.
            EXPECT_EQ(c->GetRecord(tag.first, 15, text, static_cast<int>(i) + 1), 0);
            EXPECT_EQ(std::string(text), tag.second[i]) << tag.first << " " << i;
        }
        char text[16] = {};
        EXPECT_EQ(c->GetRecord(tag.first, 15, text, 4), 102);
        EXPECT_EQ(c->GetOccurrenceCount(tag.first), 3);
    }
}

TEST(CompartmentReadTest, FoldingStopsAbove32Bytes)
{
    struct Case
    {
        int size;
        size_t entries;
    };
    // Three records of 32 bytes share one entry, three of 33 get one each; the reads below must
    // not show the difference.
    for (const Case k : {Case{32, 1u}, Case{33, 3u}}) {
        OtkFileWriter w;
        for (char fill : {'a', 'b', 'c'})
            w.Bytes(2, QByteArray(k.size, fill), false);
        auto c = Open(w.Build());
        EXPECT_EQ(c->GetIndex().size(), k.entries) << k.size;
        for (int n = 1; n <= 3; ++n) {
            QByteArray got(k.size, '\0');
            EXPECT_EQ(c->GetRecord(2, k.size, reinterpret_cast<unsigned char*>(got.data()), n), 0);
            EXPECT_EQ(got, QByteArray(k.size, static_cast<char>('a' + n - 1)));
        }
    }
}

TEST(CompartmentReadTest, MixedLengthsAndTypesDoNotFold)
{
    OtkFileWriter w;
    // The two ints have equal type and length but the double stands between them, so they keep
    // separate entries and the occurrence numbers follow the file order.
    w.Int(1, 1).Double(1, 2.0).Int(1, 3).Bool(1, 1);
    auto c = Open(w.Build());
    EXPECT_EQ(c->GetIndex().size(), 4u);
    double d = 0;
    EXPECT_EQ(c->GetRecord(1, &d, 2), 0);
    EXPECT_EQ(d, 2.0);
    int i = 0;
    EXPECT_EQ(c->GetRecord(1, &i, 3), 0);
    EXPECT_EQ(i, 3);
}

TEST(CompartmentReadTest, RecordsOutOfOrderAndNegativeTagsAreFound)
{
    OtkFileWriter w;
    w.Int(9, 9).Int(-5, -5).Int(0, 0).Int(-32768, 1).Int(32767, 2);
    auto c = Open(w.Build());
    ASSERT_EQ(c->GetIndex().size(), 5u);
    // The index is sorted by tag, not by place in the file; the ends are the limits of a 16-bit
    // tag.
    EXPECT_EQ(c->GetIndex().front().mTag, -32768);
    EXPECT_EQ(c->GetIndex().back().mTag, 32767);
    for (short tag : {9, -5, 0}) {
        // Not 0, so that a read of tag 0 which fills nothing would be noticed.
        int v = 1234;
        EXPECT_EQ(c->GetRecord(tag, &v), 0);
        EXPECT_EQ(v, tag);
    }
}

// Code x read: 0 for an accepted code, 3 for any other.
struct CodeCase
{
    std::uint16_t code;
    // Bytes of data in the record. An accepted code with another length is refused too: code 7 is
    // read as a double at 8 bytes but not at 4.
    int length;
    int boolRead, shortRead, intRead, ushortRead, uintRead, doubleRead, floatRead;
};

class CompartmentCodes : public ::testing::TestWithParam<CodeCase>
{
};

TEST_P(CompartmentCodes, EachReadAcceptsOnlyItsCodesAndLength)
{
    const CodeCase& k = GetParam();
    // Opens a new compartment for each read, because a refusal is stored and would make the next
    // read answer 3 as well.
    const auto read = [&](auto reader) {
        OtkFileWriter w;
        w.Raw(k.code, 1, QByteArray(k.length, '\x01'));
        auto c = Open(w.Build());
        return reader(*c);
    };
    EXPECT_EQ(read([](Compartment& c) { bool v; return c.GetRecord(1, &v); }), k.boolRead);
    EXPECT_EQ(read([](Compartment& c) { short v; return c.GetRecord(1, &v); }), k.shortRead);
    EXPECT_EQ(read([](Compartment& c) { int v; return c.GetRecord(1, &v); }), k.intRead);
    EXPECT_EQ(read([](Compartment& c) { unsigned short v; return c.GetRecord(1, &v); }), k.ushortRead);
    EXPECT_EQ(read([](Compartment& c) { unsigned int v; return c.GetRecord(1, &v); }), k.uintRead);
    EXPECT_EQ(read([](Compartment& c) { double v; return c.GetRecord(1, &v); }), k.doubleRead);
    EXPECT_EQ(read([](Compartment& c) { float v; return c.GetRecord(1, &v); }), k.floatRead);
}

// Codes 2 and 3 are both read as int, 5 and 6 both as unsigned int; bool and the short types still
// take 4 bytes in the record. Codes 9 and 12 suit none of the seven reads.
INSTANTIATE_TEST_SUITE_P(Codes, CompartmentCodes,
                         ::testing::Values(CodeCase{0, 4, 0, 3, 3, 3, 3, 3, 3}, CodeCase{1, 4, 3, 0, 3, 3, 3, 3, 3},
                                           CodeCase{2, 4, 3, 3, 0, 3, 3, 3, 3}, CodeCase{3, 4, 3, 3, 0, 3, 3, 3, 3},
                                           CodeCase{4, 4, 3, 3, 3, 0, 3, 3, 3}, CodeCase{5, 4, 3, 3, 3, 3, 0, 3, 3},
                                           CodeCase{6, 4, 3, 3, 3, 3, 0, 3, 3}, CodeCase{7, 8, 3, 3, 3, 3, 3, 0, 3},
                                           CodeCase{7, 4, 3, 3, 3, 3, 3, 3, 3}, CodeCase{20, 4, 3, 3, 3, 3, 3, 3, 0},
                                           CodeCase{2, 8, 3, 3, 3, 3, 3, 3, 3}, CodeCase{9, 4, 3, 3, 3, 3, 3, 3, 3},
                                           CodeCase{12, 4, 3, 3, 3, 3, 3, 3, 3}));

TEST(CompartmentReadTest, ATypeMismatchBlocksUntilClearError)
{
    OtkFileWriter w;
    w.UInt(1, 3).Int(2, 8);
    ZCompartment holder(Open(w.Build()).release());
    Compartment& c = *holder.GetCompartment();
    unsigned int u = 0;
    EXPECT_EQ(c.GetRecord(1, &u), 0);
    EXPECT_EQ(u, 3u);
    int i = 0;
    EXPECT_EQ(c.GetRecord(1, &i), 3);
    EXPECT_EQ(c.GetRecord(2, &i), 3);
    // Tag 99 is absent and would answer 101, but the stored 3 comes first.
    EXPECT_EQ(c.GetRecord(99, &i), 3);
    EXPECT_EQ(i, 0);
    holder.ClearError();
    EXPECT_EQ(c.GetRecord(2, &i), 0);
    EXPECT_EQ(i, 8);
}

TEST(CompartmentReadTest, ReportsNeverBlockAndSuccessNeverClears)
{
    OtkFileWriter w;
    w.Int(2, 8);
    ZCompartment holder(Open(w.Build()).release());
    Compartment& c = *holder.GetCompartment();
    int i = 0;
    EXPECT_EQ(c.GetRecord(3, &i), 101);
    EXPECT_EQ(c.GetRecord(2, &i), 0);
    // The success above did not clear the earlier 101.
    EXPECT_EQ(c.GetLastError(), 101);
    holder.AbortRead();
    EXPECT_EQ(c.GetRecord(2, &i), 0);
    // The abort is reported as 105 but does not stop reads.
    EXPECT_EQ(holder.GetLastError(), 105);
}

TEST(CompartmentReadTest, ValuesAreReadBack)
{
    OtkFileWriter w;
    // Bool 7 is read back as true: a stored value other than 0 or 1 is allowed.
    w.Short(1, -2).UShort(2, 65535).Bool(3, 7).Float(4, 0.25f).Double(5, -1.5);
    w.IntArray(6, {1, -70000, 3}).IntArray(7, {-1, 40000}, 11).DoubleArray(8, {0.5, 2}).FloatArray(9, {1.5f});
    w.IntArray(10, {4, 5}, 16).IntArray(11, {6}, 13);
    auto c = Open(w.Build());
    short s = 0;
    unsigned short us = 0;
    bool b = false;
    float f = 0;
    double d = 0;
    EXPECT_EQ(c->GetRecord(1, &s), 0);
    EXPECT_EQ(c->GetRecord(2, &us), 0);
    EXPECT_EQ(c->GetRecord(3, &b), 0);
    EXPECT_EQ(c->GetRecord(4, &f), 0);
    EXPECT_EQ(c->GetRecord(5, &d), 0);
    EXPECT_EQ(s, -2);
    EXPECT_EQ(us, 65535);
    EXPECT_TRUE(b);
    EXPECT_EQ(f, 0.25f);
    EXPECT_EQ(d, -1.5);
    int ints[3] = {};
    EXPECT_EQ(c->GetRecord(6, 3, ints), 0);
    EXPECT_EQ(ints[1], -70000);
    short shorts[2] = {};
    EXPECT_EQ(c->GetRecord(7, 2, shorts), 0);  // code 11, as the 16-bit append writes it
    EXPECT_EQ(shorts[0], -1);
    // 40000 does not fit in a signed 16-bit value and wraps to 40000 - 65536 = -25536.
    EXPECT_EQ(shorts[1], static_cast<short>(40000));
    EXPECT_EQ(c->GetRecord(6, 2, shorts), 3);  // wrong count
    // The wrong count stored a 3, which would refuse the reads that follow.
    c->SetLastError(0);
    double doubles[2] = {};
    float floats[1] = {};
    unsigned int uints[2] = {};
    EXPECT_EQ(c->GetRecord(8, 2, doubles), 0);
    EXPECT_EQ(doubles[1], 2.0);
    EXPECT_EQ(c->GetRecord(9, 1, floats), 0);
    EXPECT_EQ(floats[0], 1.5f);
    EXPECT_EQ(c->GetRecord(10, 2, uints), 0);
    EXPECT_EQ(uints[1], 5u);
    EXPECT_EQ(c->GetRecord(11, 1, ints), 0);
    EXPECT_EQ(ints[0], 6);
    EXPECT_EQ(c->GetRecord(7, 2, ints), 3);  // the int array read takes no code 11
}

TEST(CompartmentReadTest, TextsOfBothCodes)
{
    const QString pair = QString::fromUtf8("x\xf0\x9f\x98\x80y");  // a surrogate pair inside
    OtkFileWriter w;
    w.Text(1, pair).Text8(2, "\xc3\xa9t\xc3\xa9").Text(3, QStringLiteral("open"), false).Text8(4, QByteArray("ab\0cd", 5));
    auto c = Open(w.Build());
    ZString s;
    EXPECT_EQ(c->GetRecord(1, s), 0);
    EXPECT_EQ(s.mString, pair);
    // Four UTF-16 units: x, two for the pair, y.
    EXPECT_EQ(s.mString.size(), 4);
    EXPECT_EQ(c->GetRecord(2, s), 0);
    EXPECT_EQ(s.mString, QString::fromUtf8("\xc3\xa9t\xc3\xa9"));
    EXPECT_EQ(c->GetRecord(3, s), 0);
    EXPECT_EQ(s.mString, QStringLiteral("open"));
    EXPECT_EQ(c->GetRecord(4, s), 0);
    // An 8-bit text ends at its first zero, so the two letters after it are dropped.
    EXPECT_EQ(s.mString, QStringLiteral("ab"));
    wchar_t wide[8] = {};
    EXPECT_EQ(c->GetRecord(1, 8, wide), 0);
    EXPECT_EQ(wide[1], static_cast<wchar_t>(0xD83D));  // each stored unit is one character
    EXPECT_EQ(wide[4], 0);
    EXPECT_EQ(c->GetRecord(2, 8, wide), 0);
    EXPECT_EQ(std::wstring(wide), L"\u00e9t\u00e9");
    EXPECT_EQ(c->GetRecord(-1, s), 101);
}

TEST(CompartmentReadTest, TheTextCapacityCountsTheTerminator)
{
    OtkFileWriter w;
    // 31 characters and the terminator fill 32 places; 32 characters would need 33.
    w.Text(1, QString(31, QLatin1Char('a'))).Text(2, QString(32, QLatin1Char('b')));
    auto c = Open(w.Build());
    wchar_t text[32];
    std::wmemset(text, L'?', 32);
    EXPECT_EQ(c->GetRecord(1, 32, text), 0);
    EXPECT_EQ(text[31], 0);
    std::wmemset(text, L'?', 32);
    EXPECT_EQ(c->GetRecord(2, 32, text), 104);
    // Refused before the first character is copied.
    EXPECT_EQ(text[0], L'?');
    EXPECT_EQ(c->GetLastError(), 104);
}

TEST(CompartmentReadTest, ALongTextIsReadWholeAndOnlyThePointerFormClears104)
{
    const QString text(5000, QLatin1Char('z'));
    OtkFileWriter w;
    w.Text(1, text);
    auto c = Open(w.Build());
    ZString s;
    EXPECT_EQ(c->GetRecord(1, s), 0);
    EXPECT_EQ(s.mString, text);
    // The text is complete and the result is 0, yet this form leaves 104 as the last error, so
    // callers cannot take GetLastError alone as a failure.
    EXPECT_EQ(c->GetLastError(), 104);
    ZString p;
    EXPECT_EQ(c->GetRecord(1, &p), 0);
    EXPECT_EQ(p.mString, text);
    EXPECT_EQ(c->GetLastError(), 0);
    // A null destination is accepted and answers 0; the cast selects the pointer form.
    EXPECT_EQ(c->GetRecord(1, static_cast<ZString*>(nullptr)), 0);
}

TEST(CompartmentReadTest, BlocksWithAndWithoutLength)
{
    OtkFileWriter w;
    w.Bytes(1, "hello", true).Bytes(2, "abc", false);
    auto c = Open(w.Build());
    unsigned char buffer[8] = {};
    int length = 0;
    EXPECT_EQ(c->GetRecord(1, 8, buffer, 1, &length), 0);
    EXPECT_EQ(length, 5);
    // Too small by one byte; length still holds the record's full 5.
    EXPECT_EQ(c->GetRecord(1, 4, buffer, 1, &length), 104);
    EXPECT_EQ(length, 5);
    // Without a length pointer the count must equal the record's size, so 8 is refused and 3
    // accepted.
    EXPECT_EQ(c->GetRecord(2, 8, buffer), 3);
    c->SetLastError(0);
    EXPECT_EQ(c->GetRecord(2, 3, buffer), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 3), "abc");
}

TEST(CompartmentReadTest, ColoursRectanglesAndDataValuesMustTakeTheirWholeRecord)
{
    OtkFileWriter w;
    w.Color(1, 1.0, 0.0, 0.5, 1.0);
    // Five doubles, 40 bytes, where a colour takes four, 32 bytes.
    w.Raw(24, 2, OtkFileWriter::F64(1) + OtkFileWriter::F64(1) + OtkFileWriter::F64(1) + OtkFileWriter::F64(1) +
                     OtkFileWriter::F64(1));
    w.Rect(3, {1, 9});
    w.Rect(4, {1, 2, 3, 4, 5});
    w.DataValue(5, 4, 2.5, QStringLiteral("ab"));
    auto c = Open(w.Build());
    ZColor color;
    EXPECT_EQ(c->GetRecord(1, color), 0);
    QByteArray four = OtkFileWriter::F64(1.0) + OtkFileWriter::F64(0.0) + OtkFileWriter::F64(0.5) + OtkFileWriter::F64(1.0);
    // Built from the same 32 bytes, so the test does not need to know how a colour packs them.
    ZColor direct(0u);
    direct.OpenFromBuffer(reinterpret_cast<unsigned char*>(four.data()), four.size());
    EXPECT_EQ(color.GetColor(), direct.GetColor());
    EXPECT_EQ(c->GetRecord(2, color), 3);
    EXPECT_EQ(c->GetLastError(), 0);  // answered, not stored
    ZRect rect;
    EXPECT_EQ(c->GetRecord(3, rect), 0);
    // Two values fill left and right, in that order; the others are 0.
    EXPECT_EQ(rect.mLeft, 1);
    EXPECT_EQ(rect.mRight, 9);
    EXPECT_EQ(rect.mTop, 0);
    EXPECT_EQ(rect.mBottom, 0);
    EXPECT_EQ(c->GetRecord(4, &rect), 3);
    EXPECT_EQ(c->GetLastError(), 0);
    ZDataValueImport value;
    EXPECT_EQ(c->GetRecord(5, value), 0);
    EXPECT_EQ(value.mAttributes, 4u);
    EXPECT_EQ(value.mValue, 2.5);
    ASSERT_NE(value.mText, nullptr);
    EXPECT_EQ(value.mText->mString, QStringLiteral("ab"));
}

TEST(CompartmentReadTest, ParentAndChildReadsMayAlternate)
{
    OtkFileWriter grandchild;
    grandchild.Text(1, QString(40, QLatin1Char('g')));
    OtkFileWriter child;
    child.Double(1, 1.25).Text(2, QString(40, QLatin1Char('c'))).Child(3, grandchild);
    OtkFileWriter root;
    root.Text(1, QString(40, QLatin1Char('r'))).Child(2, child).Child(2, child).Int(3, 5);
    auto c = Open(root.Build());
    ASSERT_EQ(c->GetLastError(), 0);
    Compartment* first = nullptr;
    Compartment* second = nullptr;
    ASSERT_EQ(c->GetRecord(2, &first, 1), 0);
    // Both children stay open at once and share the reading position with the parent, so each read
    // has to seek for itself.
    ASSERT_EQ(c->GetRecord(2, &second, 2), 0);
    ZString s;
    // The second round starts after a grandchild was read and deleted, which must not disturb the
    // parent or the children.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(c->GetRecord(1, s), 0);
        EXPECT_EQ(s.mString, QString(40, QLatin1Char('r')));
        EXPECT_EQ(first->GetRecord(2, s), 0);
        EXPECT_EQ(s.mString, QString(40, QLatin1Char('c')));
        double d = 0;
        EXPECT_EQ(second->GetRecord(1, &d), 0);
        EXPECT_EQ(d, 1.25);
        Compartment* leaf = nullptr;
        ASSERT_EQ(second->GetRecord(3, &leaf), 0);
        EXPECT_EQ(leaf->GetRecord(1, s), 0);
        EXPECT_EQ(s.mString, QString(40, QLatin1Char('g')));
        delete leaf;
        int i = 0;
        EXPECT_EQ(c->GetRecord(3, &i), 0);
        EXPECT_EQ(i, 5);
    }
    // The children belong to the caller and are deleted while the parent still lives.
    delete first;
    delete second;
    Compartment* none = nullptr;
    // Tag 3 holds an int, so no child is made and the pointer stays null.
    EXPECT_EQ(c->GetRecord(3, &none), 3);
    EXPECT_EQ(none, nullptr);
}

TEST(CompartmentReadTest, ChildAccessorsHandTheChildToTheDestination)
{
    OtkFileWriter child;
    child.Int(1, 42);
    OtkFileWriter root;
    root.Child(5, child);
    OSTRAExperimentCompartment parent(Open(root.Build()).release());
    KERNELExperimentSetupCompartment setup(nullptr);
    EXPECT_EQ(parent.GetChild(5, setup), 0);
    ASSERT_NE(setup.GetCompartment(), nullptr);
    int v = 0;
    EXPECT_EQ(setup.GetCompartment()->GetRecord(1, &v), 0);
    EXPECT_EQ(v, 42);
    KERNELExperimentSetupCompartment missing(nullptr);
    EXPECT_EQ(parent.GetChild(5, missing, 2), 102);
    EXPECT_EQ(missing.GetCompartment(), nullptr);
    OSTRAExperimentCompartment empty(nullptr);
    // A wrapper without a compartment answers -1, for the child read as well as for the last
    // error.
    EXPECT_EQ(empty.GetChild(5, missing), -1);
    EXPECT_EQ(empty.GetLastError(), -1);
}

} // namespace
