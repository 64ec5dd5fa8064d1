/*
 * Checks how locale settings follow from the platform's preferred languages and system locale, how
 * language ids are combined, split and recognized, and how European digits turn into native ones.
 * The fixture puts a fake reader in place of the real platform query, and that reader hands back
 * one file-wide structure. A test that reads the platform fills the structure through UsePlatform
 * and then calls Initialize or GetSystemSettings; the others set language codes, ids or digits
 * directly and need no platform data.
 */
#include "Locale/ZLocaleSettings.h"
#include "Locale/ZPlatformLocale.h"

#include <gtest/gtest.h>

namespace {
// Shared by the whole file and not reset between tests, so a test that reads the platform must
// call UsePlatform first or it gets what an earlier test left here.
ZPlatformLocaleInfo gPlatform;

ZPlatformLocaleInfo FakeReader()
{
    return gPlatform;
}

class ZLocaleSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override { ZPlatformLocale::SetReader(&FakeReader); }
    // Takes the fake out again, so that code running after this fixture does not read the
    // leftovers in gPlatform.
    void TearDown() override { ZPlatformLocale::SetReader(nullptr); }

    static void UsePlatform(const QStringList& languages, const QString& locale)
    {
        gPlatform.preferredLanguages = languages;
        gPlatform.systemLocale = QLocale(locale);
    }
};

// Shifts ASCII digits by their distance from '0' onto the block starting at U+0660, so '2' becomes
// U+0662. Other characters pass through, which lets "2x+2" keep its x and plus sign.
QString Arabic(const char* europeanDigits)
{
    QString s;
    for (const char* p = europeanDigits; *p; ++p)
        s.append(*p >= '0' && *p <= '9' ? QChar(0x0660 + (*p - '0')) : QChar(*p));
    return s;
}
}

TEST_F(ZLocaleSettingsTest, NewObjectStartsEmptyWithEuropeanNumerals)
{
    ZLocaleSettings settings;
    EXPECT_EQ(settings.mSelectedLanguageIndex, -1);
    EXPECT_TRUE(settings.mReadSavedSensorMeasurementNamesFromFile);
    EXPECT_TRUE(settings.GetApplicationUsesEuropeanNumerals());
    EXPECT_TRUE(settings.GetApplicationDecimalPoint().isEmpty());
    EXPECT_EQ(settings.GetApplicationPrimaryLanguageID(), 0);
}

TEST_F(ZLocaleSettingsTest, InitializeReadsLanguageAndSeparators)
{
    // The language comes from the first entry of the list, the separators from the system locale.
    UsePlatform({"de", "en"}, "de_DE");
    ZLocaleSettings settings;
    settings.Initialize();
    EXPECT_EQ(settings.GetApplicationLanguageAbbreviation(), "dex");
    EXPECT_EQ(settings.GetApplicationPrimaryLanguageID(), 7);
    EXPECT_EQ(settings.GetApplicationSubLanguageID(), 0);
    EXPECT_EQ(settings.mSystemSettings.mNativeDescription, "de_DE");
    // With a decimal comma the argument separator becomes a semicolon, so the two cannot be
    // confused; the point is left for grouping digits.
    EXPECT_EQ(settings.GetApplicationDecimalPoint(), ",");
    EXPECT_EQ(settings.GetApplicationArgumentSeparator(), ";");
    EXPECT_EQ(settings.GetApplicationNumericSeperator(), ".");
    EXPECT_TRUE(settings.GetApplicationHoursMinutesSeparator().isEmpty());
}

TEST_F(ZLocaleSettingsTest, LanguageTableMatchesExactCodesOnly)
{
    struct Case { const char* code; int primary; int sub; const char* abbreviation; };
    const Case cases[] = {
        {"en-US", 9, 1, "enu"}, {"es-419", 10, 21, "esl"}, {"fr-CA", 12, 3, "frc"}, {"pt-PT", 22, 2, "ptp"},
        {"nb", 20, 1, "nor"}, {"kk", 63, 0, "kkz"},
    };
    for (const Case& c : cases) {
        // The system locale stays en_US for every row, so a difference in the ids can come only
        // from the language code.
        UsePlatform({c.code}, "en_US");
        // A new object for each row matters: an unknown code leaves the old ids in place, so a
        // reused object could hide a failed match behind the previous row's values.
        ZLocaleSettings settings;
        settings.GetSystemSettings();
        EXPECT_EQ(settings.mSystemSettings.mPrimaryLanguageID, c.primary) << c.code;
        EXPECT_EQ(settings.mSystemSettings.mSubLanguageID, c.sub) << c.code;
        EXPECT_EQ(settings.mSystemSettings.mNativeAbbreviation, c.abbreviation) << c.code;
    }
}

TEST_F(ZLocaleSettingsTest, UnknownLanguageKeepsIdsButReadsSeparators)
{
    // The table knows "de" but not "de-DE", and the region is not stripped to find a match. The
    // ids set by hand below therefore survive, while the separators still come from en_US.
    UsePlatform({"de-DE"}, "en_US");
    ZLocaleSettings settings;
    settings.mSystemSettings.mPrimaryLanguageID = 9;
    settings.mSystemSettings.mNativeAbbreviation = "enu";
    settings.GetSystemSettings();
    EXPECT_EQ(settings.mSystemSettings.mPrimaryLanguageID, 9);
    EXPECT_EQ(settings.mSystemSettings.mNativeAbbreviation, "enu");
    EXPECT_EQ(settings.mSystemSettings.mDecimalPoint, ".");
    EXPECT_EQ(settings.mSystemSettings.mFunctionArgumentSeparator, ",");
    EXPECT_EQ(settings.mSystemSettings.mNumericSeparator, ",");
}

TEST_F(ZLocaleSettingsTest, NoPreferredLanguagesKeepsEverything)
{
    // An empty language list ends the read before the system locale is used: de_DE would give a
    // decimal comma, yet the "#" stays.
    UsePlatform({}, "de_DE");
    ZLocaleSettings settings;
    settings.mSystemSettings.mDecimalPoint = "#";
    settings.GetSystemSettings();
    EXPECT_EQ(settings.mSystemSettings.mDecimalPoint, "#");
    EXPECT_TRUE(settings.mSystemSettings.mNativeDescription.isEmpty());
}

TEST_F(ZLocaleSettingsTest, ArabicSystemLocaleUsesNativeDigits)
{
    UsePlatform({"ar"}, "ar_EG");
    ZLocaleSettings settings;
    settings.Initialize();
    // Which digits Qt uses for this locale depends on its locale data, so the test is skipped, not
    // failed, where that data has European ones.
    if (QLocale("ar_EG").zeroDigit() == QLatin1Char('0'))
        GTEST_SKIP() << "Qt's Arabic locale writes European digits here";
    EXPECT_FALSE(settings.GetApplicationUsesEuropeanNumerals());
    EXPECT_EQ(settings.GetApplicationNonEuropeanNumerals(), Arabic("0123456789"));
}

TEST_F(ZLocaleSettingsTest, DerivedLanguageAnswers)
{
    ZLocaleSettings settings;
    struct Case { const char* code; const char* qt; };
    // "cs" and "ja" are not the first two letters of their codes, so cutting the code short would
    // not be enough. "CHX" is matched in capitals, and a code that is too short gives an empty
    // string.
    const Case cases[] = {{"CHX", "zh_TW"}, {"chz", "zh_CN"}, {"ces", "cs"}, {"jpn", "ja"}, {"pol", "pl"},
                          {"dex", "de"}, {"x", ""}};
    for (const Case& c : cases) {
        settings.ForceLanguageCode(c.code, 0, 0);
        EXPECT_EQ(settings.GetQtSpecificLanguageAbbreviation(), c.qt) << c.code;
    }
    settings.ForceLanguageCode("esl", 10, 21);
    // The sub-language sits above the ten bits of the primary language: 21 * 1024 + 10 = 21514 =
    // 0x540A.
    EXPECT_EQ(settings.GetApplicationLanguageID(), 0x540A);
    EXPECT_EQ(settings.GetCompleteFilenameSuffix(), "esl");
    // The three-letter code splits into two letters for the language and one for the variant: "es"
    // and "l".
    EXPECT_EQ(settings.GetPrimaryLanguageFilenameSuffix(), "es");
    EXPECT_EQ(settings.GetSubLanguageFilenameSuffix(), "l");
    EXPECT_FALSE(settings.GetApplicationUsesX10ExponentialNotationOnly());
    settings.ForceLanguageCode("arx", 1, 0);
    EXPECT_TRUE(settings.GetApplicationUsesX10ExponentialNotationOnly());
    settings.ForceLanguageCode("frf", 12, 1);
    EXPECT_TRUE(settings.SupportsTangentLineMethod());
    settings.ForceDecimalSeparator(",");
    EXPECT_EQ(settings.GetApplicationDecimalPoint(), ",");
}

TEST_F(ZLocaleSettingsTest, LocaleIdsSplitOnlyForKnownIds)
{
    // Starting at -1 shows whether the outputs were written at all. 1034 would split into 10 and 1
    // by arithmetic, but it is not a known id, so both stay untouched.
    int primary = -1, sub = -1;
    ZLocaleSettings::GetPrimaryAndSubLanguageIDFromLocaleID(1034, primary, sub);
    EXPECT_EQ(primary, -1);
    EXPECT_EQ(sub, -1);
    ZLocaleSettings::GetPrimaryAndSubLanguageIDFromLocaleID(21514, primary, sub);
    EXPECT_EQ(primary, 10);
    EXPECT_EQ(sub, 21);
    ZLocaleSettings::GetPrimaryAndSubLanguageIDFromLocaleID(1033, primary, sub);
    EXPECT_EQ(primary, 9);
    EXPECT_EQ(sub, 1);
}

TEST_F(ZLocaleSettingsTest, RecognizedLanguageIds)
{
    EXPECT_TRUE(ZAvailableLanguageResource::IsPrimaryLanguageRecognized(22));
    // 22 and 119 are accepted but 23 is not, so the recognized ids have gaps and cannot be tested
    // as one range.
    EXPECT_FALSE(ZAvailableLanguageResource::IsPrimaryLanguageRecognized(23));
    EXPECT_TRUE(ZAvailableLanguageResource::IsPrimaryLanguageRecognized(119));
    EXPECT_FALSE(ZAvailableLanguageResource::IsPrimaryLanguageRecognized(0));
    EXPECT_TRUE(ZAvailableLanguageResource::IsSubLanguageRecognized(10, 21));
    // The upper limit depends on the primary language: 10 accepts 21 but not 22.
    EXPECT_FALSE(ZAvailableLanguageResource::IsSubLanguageRecognized(10, 22));
    EXPECT_FALSE(ZAvailableLanguageResource::IsSubLanguageRecognized(26, 1));
    EXPECT_TRUE(ZAvailableLanguageResource::IsSubLanguageRecognized(96, 2));
    EXPECT_FALSE(ZAvailableLanguageResource::IsSubLanguageRecognized(9, -1));
    EXPECT_TRUE(ZAvailableLanguageResource::IsSubLanguageRecognized(50, 2));

    ZAvailableLanguageResource a, b;
    a.SetPrimaryLanguageID(9);
    a.SetSubLanguageID(1);
    b.SetPrimaryLanguageID(9);
    EXPECT_EQ(a.GetCombinedLanguageID(), 0x0409);
    EXPECT_TRUE(a.IsPrimaryIDMatch(b));
    // b never had its sub-language set, so only the primary ids agree.
    EXPECT_FALSE(a.IsExactLanguageIDMatch(b));
    b.mDecimalPoint = ",";
    b.mUsesEuropeanNumerals = false;
    EXPECT_TRUE(a.CopyLocaleFormatStrings(b));
    EXPECT_EQ(a.mDecimalPoint, ",");
    EXPECT_FALSE(a.mUsesEuropeanNumerals);
}

TEST_F(ZLocaleSettingsTest, NativeDigitReplacementCanKeepDigitsBeforePi)
{
    ZLocaleSettings settings;
    // Set directly, so that the result does not depend on Qt's locale data.
    settings.mApplicationSettings.mNonEuropeanNumerals = Arabic("0123456789");
    const QString pi(QChar(0x03C0));

    QString text = "2x+2" + pi;
    // With the last argument true, a digit directly before pi keeps its European form: only the
    // first 2 changes here. With false, both change.
    EXPECT_TRUE(settings.ReplaceEuropeanNumeralsWithNativeDigits(text, "2", true));
    EXPECT_EQ(text, Arabic("2") + "x+2" + pi);

    text = "2x+2" + pi;
    EXPECT_TRUE(settings.ReplaceEuropeanNumeralsWithNativeDigits(text, "2", false));
    EXPECT_EQ(text, Arabic("2x+2") + pi);

    text = "2" + pi;
    // The only digit is the protected one, so nothing changes and the result is false; the return
    // value reports whether a replacement took place.
    EXPECT_FALSE(settings.ReplaceEuropeanNumeralsWithNativeDigits(text, "2", true));
    EXPECT_EQ(text, "2" + pi);
    text = "abc";
    EXPECT_FALSE(settings.ReplaceEuropeanNumeralsWithNativeDigits(text, "12", false));
}
