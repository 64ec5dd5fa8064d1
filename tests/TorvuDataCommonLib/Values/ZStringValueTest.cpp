/*
 * Checks how numeric and string values turn into each other: the text produced, the state word
 * that travels along and the serialized bytes. The low bits of the state give the kind (0 empty, 1
 * number, 2 text) and the higher bits survive a conversion, so 0x10001 becomes 0x10002. The
 * fixture installs the formatter defaults before each test body runs.
 */
#include "Formatting/ZNumberFormatter.h"
#include "Values/ZStringValue.h"

#include "FormatterDefaults.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct ZStringValueTest : ::testing::Test
{
    void SetUp() override { OstranaTest::InstallFormatterDefaults(); }
};

} // namespace

TEST_F(ZStringValueTest, FromDataValue)
{
    ZStringValue s(ZDataValue(1.5));
    EXPECT_EQ(s.GetText(), QStringLiteral("1.50000000"));
    EXPECT_EQ(s.GetState(), 2u);
    s = ZDataValue(0.123456789012);
    EXPECT_EQ(s.GetText(), QStringLiteral("0.123456789012"));
    s = ZDataValue(0x10001u, 2.0);
    EXPECT_EQ(s.GetState(), 0x10002u);
    s = ZDataValue();
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_TRUE(s.GetText().isEmpty());
}

TEST_F(ZStringValueTest, TextAssignmentAndCopy)
{
    ZStringValue s;
    s.SetState(0x20000u);
    s = QStringLiteral("note");
    EXPECT_EQ(s.GetState(), 0x20002u);
    const ZStringValue empty;
    ZStringValue copy(empty);
    EXPECT_EQ(copy.GetState(), 0u);
    copy = s;
    EXPECT_EQ(copy.GetState(), 0x20002u);
    EXPECT_EQ(copy.GetText(), "note");
}

TEST_F(ZStringValueTest, FormatDataValueFormatsEveryValue)
{
    ZNumberFormatter f(0.0, FixedDecimals, 2);
    ZStringValue s;
    s.FormatDataValue(ZDataValue(0x400u, 3.14159), f);
    EXPECT_EQ(s.GetText(), "3.14");
    EXPECT_EQ(s.GetState(), 0x402u);
    // An empty value is formatted as zero and gets the text kind, whereas assigning one directly
    // leaves the string empty.
    s.FormatDataValue(ZDataValue(), f);
    EXPECT_EQ(s.GetText(), "0.00");
    EXPECT_EQ(s.GetState(), 2u);
}

TEST_F(ZStringValueTest, BufferForm)
{
    unsigned char buf[32];
    std::memset(buf, 0xAA, sizeof buf);
    ZStringValue s(QStringLiteral("abc"));
    s.SetState(0x10002u);
    EXPECT_EQ(s.StoreValueInBuffer(buf), 14u);
    // State 0x10002 in little-endian order, then the text length in bytes (3 UTF-16 units make 6),
    // then the units without a terminator: 4 + 4 + 6 = 14. The 0xAA fill shows that byte 14 was
    // left alone.
    const unsigned char expected[14] = {0x02, 0x00, 0x01, 0x00, 6, 0, 0, 0, 'a', 0, 'b', 0, 'c', 0};
    EXPECT_EQ(std::memcmp(buf, expected, 14), 0);
    EXPECT_EQ(buf[14], 0xAA);
    ZStringValue back(QStringLiteral("old"));
    EXPECT_EQ(back.RetrieveValueFromBuffer(buf), 14u);
    EXPECT_EQ(back.GetText(), "abc");
    EXPECT_EQ(back.GetState(), 0x10002u);

    EXPECT_EQ(ZStringValue().StoreValueInBuffer(buf), 8u);
    EXPECT_EQ(buf[4], 0);
    EXPECT_EQ(back.RetrieveValueFromBuffer(buf), 8u);
    EXPECT_TRUE(back.GetText().isEmpty());
}

TEST_F(ZStringValueTest, ToDataValue)
{
    ZStringValue s(QStringLiteral("2.5"));
    s.SetState(0x10402u);
    ZDataValue v(s);
    EXPECT_EQ(v.GetState(), 0x10401u);
    EXPECT_EQ(v.GetNumber(), 2.5);
    v = ZStringValue(QStringLiteral("abc"));
    EXPECT_TRUE(v.IsEmpty());
    EXPECT_EQ(v.GetNumber(), 0.0);
    ZStringValue emptyKind(QStringLiteral("3"));
    // The state decides over the text: with kind 0 even "3" converts to an empty value.
    emptyKind.SetState(0);
    v = 1.0;
    v = emptyKind;
    EXPECT_TRUE(v.IsEmpty());
}
