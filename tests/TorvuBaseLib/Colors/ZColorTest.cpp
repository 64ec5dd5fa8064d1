/*
 * Checks a colour packed into 32 bits as alpha, red, green and blue from the top byte down, with
 * its conversions to hex text, fractional levels and a buffer of four doubles. A last test covers
 * a string builder that collects streamed values.
 */
#include "Colors/ZColor.h"
#include "Strings/ZStringBuilder.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(ZColorTest, PackingAndHexText)
{
    EXPECT_EQ(ZColor().GetColor(), 0xFFFFFFFFu);
    const ZColor c(255, 0, 128, 255);
    EXPECT_EQ(c.GetColor(), 0xFF0080FFu);
    EXPECT_EQ(c.GetRGBHexString(), "#0080ff");
    EXPECT_EQ(ZColor(1, 2, 3).GetColor(), 0xFF010203u);

    // Accepted text is "#" and six to eight hex digits, where digits after the sixth give the
    // alpha: "80" is 0x80 and a lone "8" is 0x08. Other text yields opaque white.
    const struct { const char* text; unsigned int argb; } cases[] = {
        {"#0080FF", 0xFF0080FFu}, {"#0080ff80", 0x800080FFu}, {"#0080FF8", 0x080080FFu},
        {"0080FF", 0xFFFFFFFFu},  {"#0080F", 0xFFFFFFFFu},    {"#00G0FF", 0xFFFFFFFFu},
        {"#+1+2+3", 0xFFFFFFFFu}, {"#0080FF801", 0xFFFFFFFFu}};
    for (const auto& k : cases)
        EXPECT_EQ(ZColor::FromRGBHexString(QString::fromLatin1(k.text)).GetColor(), k.argb) << k.text;

    // The hex text leaves alpha out, so 0x80 comes back as 0xFF.
    const ZColor half(0x80, 1, 2, 3);
    EXPECT_EQ(ZColor::FromRGBHexString(half.GetRGBHexString()).GetColor(), 0xFF010203u);
}

TEST(ZColorTest, Levels)
{
    ZColor c(0u);
    // 0.5 * 255 = 127.5 is cut to 127, not rounded.
    c.SetRedLevel(0.5);
    EXPECT_EQ(c.GetRed(), 127);
    c.SetAlphaLevel(1.0);
    EXPECT_EQ(c.GetAlpha(), 255);
    EXPECT_EQ(c.GetGreen(), 0);
    ZColor a(51, 0, 0, 0);
    EXPECT_DOUBLE_EQ(a.GetAlphaLevel(), 0.2);
}

TEST(ZColorTest, BufferOfFourDoubles)
{
    unsigned char buf[32];
    const ZColor c(0x80, 10, 20, 30);
    EXPECT_EQ(c.SaveToBuffer(buf, 31), 0);
    EXPECT_EQ(c.SaveToBuffer(buf, 32), 32);
    double d[4];
    std::memcpy(d, buf, sizeof d);
    EXPECT_EQ(d[0], 128.0);
    EXPECT_EQ(d[3], 30.0);

    ZColor back;
    EXPECT_EQ(back.OpenFromBuffer(buf, 32), 32);
    EXPECT_EQ(back.GetColor(), c.GetColor());
    // Only two whole doubles fit in 20 bytes, so alpha and red are read, and green and blue become
    // 0 instead of keeping their old values.
    EXPECT_EQ(back.OpenFromBuffer(buf, 20), 16);
    EXPECT_EQ(back.GetColor(), 0x800A0000u);
    EXPECT_EQ(back.OpenFromBuffer(buf, 7), 0);
    EXPECT_EQ(back.GetColor(), 0u);

    const double huge[2] = {1e300, 300.7};
    std::memcpy(buf, huge, sizeof huge);
    EXPECT_EQ(back.OpenFromBuffer(buf, 16), 16);
    // 300.7 becomes 300 = 0x12C, of which the low byte 0x2C is kept; 1e300 ends up as 0.
    EXPECT_EQ(back.GetColor(), 0x002C0000u);
}

TEST(ZStringBuilderTest, CollectsWrittenText)
{
    ZStringBuilder b;
    EXPECT_TRUE(b.toString().isEmpty());
    b << "Value: " << 0.5;
    EXPECT_EQ(b.toString(), "Value: 0.5");
    // Reading the text does not end or clear it, so later values are appended. Doubles print with
    // six significant digits.
    b << ", n " << 12 << ' ' << 1.0 / 3;
    EXPECT_EQ(b.toString(), "Value: 0.5, n 12 0.333333");
    b << "unflushed";
}
