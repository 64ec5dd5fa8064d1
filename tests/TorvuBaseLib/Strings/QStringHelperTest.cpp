#include "Strings/QStringHelper.h"

#include "FormatterDefaults.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {
class QStringHelperTest : public ::testing::Test
{
protected:
    void SetUp() override { OstranaTest::InstallNameFormats(); }
    void TearDown() override { OstranaTest::InstallNameFormats(); }
};
}

TEST_F(QStringHelperTest, NameWithUnits)
{
    EXPECT_EQ(QStringHelper::BuildMeasurementUnitName("Position", "m", false, false), "Position (m)");
    EXPECT_EQ(QStringHelper::BuildMeasurementUnitName("Position", "m", true, false), "Position\n(m)");
    EXPECT_EQ(QStringHelper::BuildMeasurementUnitName("Position", "", false, false), "Position");
    EXPECT_EQ(QStringHelper::BuildMeasurementUnitName("Position", "", false, true), "Position ()");
}

TEST_F(QStringHelperTest, NameWithUnitsFallsBackWhenFormatsAreNotInstalled)
{
    QStringHelper::mNameUnitsFormat.clear();
    QStringHelper::mMLNameUnitsFormat.clear();
    EXPECT_EQ(QStringHelper::BuildMeasurementUnitName("Position", "m", false, false), "Position (m)");
    EXPECT_EQ(QStringHelper::BuildMeasurementUnitName("Position", "m", true, false), "Position\n(m)");
}

TEST_F(QStringHelperTest, QualifiedNames)
{
    EXPECT_EQ(QStringHelper::BuildDataName("Voltage", "2", false, false), "Voltage, Ch 2");
    EXPECT_EQ(QStringHelper::BuildDataName("Voltage", "2", false, true), "Voltage, Port 2");
    EXPECT_EQ(QStringHelper::BuildDataName("V", "2", true, false), "V, 2");
    EXPECT_EQ(QStringHelper::BuildDataName("Voltage", "", false, false), "Voltage");
    EXPECT_EQ(QStringHelper::BuildDataName("Voltage", "2", "V", false, false), "Voltage, Ch 2 (V)");
    EXPECT_EQ(QStringHelper::BuildDataName("Voltage", "", "V", false, false), "Voltage (V)");
    EXPECT_EQ(QStringHelper::BuildDataNameWithSymbol("Voltage", "V", false), "Voltage, V");
    EXPECT_EQ(QStringHelper::BuildDataNameWithSymbol("Voltage", "V", true), "Voltage");
    // One pass: a marker inside the first part is left alone.
    EXPECT_EQ(QStringHelper::BuildVideoAnalysisObjectName("A%2", "B"), "A%2, B");
}

TEST_F(QStringHelperTest, DividerAndUnitsSpan)
{
    bool nameFirst = false;
    EXPECT_EQ(QStringHelper::GetMeasurementUnitNameDivider(false, nameFirst), " (");
    EXPECT_TRUE(nameFirst);
    EXPECT_EQ(QStringHelper::GetMeasurementUnitNameDivider(true, nameFirst), "\n(");

    int pos = 0;
    EXPECT_TRUE(QStringHelper::GetMeasurementUnitNameDividerPos("A (b) (c)", false, false, pos));
    EXPECT_EQ(pos, 1);
    EXPECT_TRUE(QStringHelper::GetMeasurementUnitNameDividerPos("A (b) (c)", false, true, pos));
    EXPECT_EQ(pos, 5);
    EXPECT_TRUE(QStringHelper::GetMeasurementUnitNameDividerPos("X (A (b)", "X (", false, false, pos));
    EXPECT_EQ(pos, 4);

    int start = 0, end = 0;
    EXPECT_TRUE(QStringHelper::GetUnitNamePositions("Position (m)", false, false, start, end));
    EXPECT_EQ(start, 10);
    EXPECT_EQ(end, 11);
    EXPECT_FALSE(QStringHelper::GetUnitNamePositions("Position", false, false, start, end));
    EXPECT_EQ(start, -1);
    EXPECT_TRUE(QStringHelper::GetUnitNamePositions("P: Position (m)", "P: ", false, false, start, end));
    EXPECT_EQ(start, 13);
    EXPECT_EQ(end, 14);

    QStringHelper::mNameUnitsFormat = "(%2) %1";
    EXPECT_EQ(QStringHelper::GetMeasurementUnitNameDivider(false, nameFirst), "");
    EXPECT_FALSE(nameFirst);
}

TEST_F(QStringHelperTest, PathPieces)
{
    EXPECT_EQ(QStringHelper::StripTerminalSeparators("/a/b//"), "/a/b");
    EXPECT_EQ(QStringHelper::StripTerminalSeparators("/a/b\\/"), "/a/b");
    EXPECT_EQ(QStringHelper::EnsureTerminalSeparator("/a/b"), "/a/b/");
    EXPECT_EQ(QStringHelper::EnsureTerminalSeparator("/a/b\\"), "/a/b\\");
    EXPECT_EQ(QStringHelper::EnsureTerminalSeparator(""), QString(QDir::separator()));
    EXPECT_EQ(QStringHelper::GetFileExtension("/x/data.run.csv"), ".csv");
    EXPECT_EQ(QStringHelper::GetFileExtension("/x/data"), "");
    EXPECT_EQ(QStringHelper::StripFileExtension("data.run.csv"), "data.run");
    EXPECT_EQ(QStringHelper::StripFileExtension("data"), "");
    EXPECT_EQ(QStringHelper::GetFileName("/x/data.csv", false), "data");
    EXPECT_EQ(QStringHelper::GetFileName("/x/data.csv", true), "data.csv");
    EXPECT_EQ(QStringHelper::GetFileName("data.csv", true), "");
    EXPECT_EQ(QStringHelper::GetByteLength("abc"), 6);
}

TEST_F(QStringHelperTest, CalculatorIdentifiers)
{
    struct Case { QString text; bool invalid; };
    const Case cases[] = {
        {"x1", false}, {QString("V") + QChar(0x2093), false}, {"a.b_c", false},
        {QString(QChar(0x03B1)) + QChar(0x0663), false},
        {"1x", true}, {"_x", true}, {"a b", true}, {"a-b", true}, {"x" + QString(QChar(0x00B2)), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QStringHelper::StringIsNotValidCalculatorToken(c.text, false), c.invalid) << c.text.toStdString();
    EXPECT_TRUE(QStringHelper::StringIsNotValidCalculatorToken("", false));
    EXPECT_FALSE(QStringHelper::StringIsNotValidCalculatorToken("", true));

    QString out = "p";
    EXPECT_TRUE(QStringHelper::ForceStringToValidCalculatorToken("1a b", out));
    EXPECT_EQ(out, "pab");
    out.clear();
    EXPECT_FALSE(QStringHelper::ForceStringToValidCalculatorToken("ab1", out));
    EXPECT_EQ(out, "ab1");
}

TEST_F(QStringHelperTest, FontSizesAndCharacterTests)
{
    QString html = "<p style=\"font-size:12pt;\">a</p><p style=\"font-size:10.5pt;\">b</p>";
    QStringHelper::ConvertFontPointSizeToPixelSize(html, 96);
    EXPECT_EQ(html, "<p style=\"font-size:16px;\">a</p><p style=\"font-size:14px;\">b</p>");
    QString same = "font-size:12pt;";
    QStringHelper::ConvertFontPointSizeToPixelSize(same, 72);
    EXPECT_EQ(same, "font-size:12pt;");

    EXPECT_TRUE(QStringHelper::StringContainsEnglishDigits("ab3"));
    EXPECT_FALSE(QStringHelper::StringContainsEnglishDigits(QString(QChar(0x0663))));
    EXPECT_TRUE(QStringHelper::StringContainsAnySpecifiedChar("abc", "xc"));
    EXPECT_FALSE(QStringHelper::StringContainsAnySpecifiedChar("abc", "C"));
    EXPECT_FALSE(QStringHelper::StringContainsAnySpecifiedChar("abc", ""));
}

TEST_F(QStringHelperTest, DateFormatPatterns)
{
    EXPECT_EQ(QStringHelper::BuildQtDateFormat("M_D_Y", "/", false, false, false), "M/d/yy");
    EXPECT_EQ(QStringHelper::BuildQtDateFormat("D_M_Y", ".", true, true, true), "dd.MM.yyyy");
    EXPECT_EQ(QStringHelper::BuildQtDateFormat("D_X_Y", "-", false, false, true), "d--yyyy");
    EXPECT_EQ(QStringHelper::BuildQtDateFormat("D__Y", "-", false, false, true), "d--yyyy");
}
