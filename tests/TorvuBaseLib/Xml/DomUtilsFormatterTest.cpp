/*
 * Exercises how DomUtils stores a ZNumberFormatter as the attributes of one child element and
 * restores it from there, and how ZDoubleType renders a new value. The round-trip tests fill a
 * formatter, write it under root, then read it into a second formatter so that nothing can survive
 * by accident. Another test builds the element by hand to pin what a read leaves behind when it
 * fails midway.
 */
#include "Formatting/ZNumberFormatter.h"
#include "Properties/ZPropertyTypes.h"
#include "Xml/DomUtils.h"

#include "FormatterDefaults.h"

#include <QDomDocument>

#include <gtest/gtest.h>

namespace {

struct DomUtilsFormatterTest : ::testing::Test
{
    // Runs before each test body, so the defaults are installed before a body builds its first
    // ZNumberFormatter. Elements must come from doc, and root must be attached to it.
    void SetUp() override
    {
        OstranaTest::InstallFormatterDefaults();
        root = doc.createElement(QStringLiteral("Root"));
        doc.appendChild(root);
    }
    QDomDocument doc;
    QDomElement root;
};

} // namespace

TEST_F(DomUtilsFormatterTest, WritesFourteenAttributesAndReadsThemBack)
{
    ZNumberFormatter f;
    f.SetNumericOutputFormatMode(SignificantFigures);
    f.SetFixedPrecision(3);
    f.SetSignificantFigures(5);
    f.SetEngineeringNotationDecimals(2);
    f.SetScientificNotationDigitsCount(4);
    f.SetAllowedRanges(-100.5, 200.25);
    f.SetAccuracy(0.01);
    f.SetAllowAutoTransitionToScientificNotation(true);
    f.SetScientificNotationExponentTransitionThresholds(-3, 6);
    f.SetAllowZeroThresholdDetection(true);
    f.SetZeroLevelThresholds(-1e-6, 1e-6);
    ASSERT_TRUE(DomUtils::WriteNumberFormatter(root, QStringLiteral("Fmt"), f));
    const QDomElement e = root.firstChildElement(QStringLiteral("Fmt"));
    // Eight of the setters above supply one value each and three supply a pair, so 8 + 3 * 2 = 14
    // attributes.
    EXPECT_EQ(e.attributes().count(), 14);
    EXPECT_EQ(e.attribute("OutputFormatMode"), "2");
    EXPECT_EQ(e.attribute("SNThresholdAllowed"), "1");
    EXPECT_EQ(e.attribute("SNLowerExponent"), "-3");

    ZNumberFormatter back;
    EXPECT_TRUE(DomUtils::ReadNumberFormatter(root, QStringLiteral("Fmt"), back));
    EXPECT_EQ(back.GetNumericOutputFormatMode(), SignificantFigures);
    EXPECT_EQ(back.GetFixedPrecision(), 3);
    EXPECT_EQ(back.GetSignificantFigures(), 5);
    EXPECT_EQ(back.GetEngineeringNotationDecimals(), 2);
    EXPECT_EQ(back.GetScientificNotationDigitsCount(), 4);
    double lo = 0, hi = 0;
    back.GetAllowedRanges(lo, hi);
    EXPECT_EQ(lo, -100.5);
    EXPECT_EQ(hi, 200.25);
    EXPECT_EQ(back.GetAccuracy(), 0.01);
    EXPECT_TRUE(back.GetAllowAutoTransitionToScientificNotation());
    EXPECT_EQ(back.GetUpperScientificTransitionThresholdExponent(), 6);
    EXPECT_TRUE(back.GetAllowZeroThresholdDetection());
    back.GetZeroLevelThresholds(lo, hi);
    EXPECT_EQ(hi, 1e-6);
}

TEST_F(DomUtilsFormatterTest, EngineeringModeReadsBackAsScientific)
{
    ZNumberFormatter f;
    f.SetNumericOutputFormatMode(Engineering);
    // The two digit counts differ on purpose: the 4 expected below shows that the count read back
    // comes from the engineering setting, not from the 2 set for scientific notation.
    f.SetEngineeringNotationDecimals(4);
    f.SetScientificNotationDigitsCount(2);
    DomUtils::WriteNumberFormatter(root, QStringLiteral("Fmt"), f);
    ZNumberFormatter back;
    EXPECT_TRUE(DomUtils::ReadNumberFormatter(root, QStringLiteral("Fmt"), back));
    EXPECT_EQ(back.GetNumericOutputFormatMode(), Scientific);
    EXPECT_EQ(back.GetScientificNotationDigitsCount(), 4);
}

TEST_F(DomUtilsFormatterTest, StopsAtTheFirstMissingAttribute)
{
    QDomElement e = doc.createElement(QStringLiteral("Fmt"));
    e.setAttribute("OutputFormatMode", 1);
    e.setAttribute("FixedDecimals", 4);
    // Present but never applied: the absent significant figures entry is reached first and ends
    // the read, while the mode and fixed decimals before it have already been stored.
    e.setAttribute("EngineeringNotation", 5);
    root.appendChild(e);
    ZNumberFormatter f;
    const int engineeringBefore = f.GetEngineeringNotationDecimals();
    f.SetSignificantFigures(7);
    EXPECT_FALSE(DomUtils::ReadNumberFormatter(root, QStringLiteral("Fmt"), f));
    EXPECT_EQ(f.GetNumericOutputFormatMode(), FixedDecimals);
    EXPECT_EQ(f.GetFixedPrecision(), 4);
    EXPECT_NE(f.GetSignificantFigures(), 7); // handed 0
    EXPECT_EQ(f.GetEngineeringNotationDecimals(), engineeringBefore);

    ZNumberFormatter g;
    EXPECT_FALSE(DomUtils::ReadNumberFormatter(root, QStringLiteral("Missing"), g));
}

TEST_F(DomUtilsFormatterTest, DoubleTypeKeepsTheStyleOfItsText)
{
    ZNumberFormatter fixed(0.0, FixedDecimals, 5);
    // The text has two decimals, so 3.14159 becomes "3.14" although the formatter asks for five.
    // The formatter itself must come back unchanged.
    ZDoubleType d{1.0, QStringLiteral("1.25")};
    d.SetValue(3.14159, fixed);
    EXPECT_EQ(d.mValue, 3.14159);
    EXPECT_EQ(d.mText, "3.14");
    EXPECT_EQ(fixed.GetFixedPrecision(), 5);

    // With no text there is no style to follow, and the text stays empty after the value is set.
    ZDoubleType e{1.0, QString()};
    e.SetValue(2.0, fixed);
    EXPECT_TRUE(e.mText.isEmpty());
}
