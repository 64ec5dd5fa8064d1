/*
 * Checks how the resource manager builds file names, loads string tables and calculator token
 * tables from tab-separated text, and picks a file for the current language. The fixture points
 * the global resource path at a temporary folder, and tests write small files there before loading
 * them. The language must be set before a load, because it selects the string file and how a tilde
 * is translated. Path and language settings are shared by the whole process, so the fixture saves
 * them and puts them back.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "Locale/ZLocaleSettings.h"
#include "Resources/ZResourceManager.h"
#include "Strings/QStringHelper.h"
#include "System/ZModuleInstance.h"
#include "TestEnvironment.h"

namespace {

class ResourceManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both values are saved before the assertion below, because TearDown runs even when SetUp
        // fails and would otherwise restore empty ones.
        mSavedResourcePath = ZModuleInstance::GetResourcePath();
        mSavedApplication = ZLocaleSettings::sLocaleSettingsInstance.mApplicationSettings;
        ASSERT_TRUE(mDir.isValid());
        // QFile does not create missing folders, so Strings must exist before Write is used.
        QDir(mDir.path()).mkpath("Strings");
        ZModuleInstance::SetResourcePath(QDir(mDir.path()));
        SetLanguage("enu");
    }
    void TearDown() override
    {
        ZModuleInstance::SetResourcePath(mSavedResourcePath);
        ZLocaleSettings::sLocaleSettingsInstance.mApplicationSettings = mSavedApplication;
    }

    static void SetLanguage(const QString& code)
    {
        // The ids stay 9 and 1 whatever the code is; the tests here vary only the abbreviation.
        ZLocaleSettings::sLocaleSettingsInstance.ForceLanguageCode(code, 9, 1);
    }

    void Write(const QString& relative, const QByteArray& bytes)
    {
        QFile file(mDir.path() + "/" + relative);
        // A failed assertion leaves only this helper, not the calling test. On success the file is
        // closed when it goes out of scope, so its content is on disk before the test loads it.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Qt replaces the X letters with a unique suffix and deletes the folder with this member,
    // which happens after TearDown has restored the old path.
    QTemporaryDir mDir {OstranaTest::TempRoot() + "/res-XXXXXX"};
    QDir mSavedResourcePath;
    ZAvailableLanguageResource mSavedApplication;
    ZResourceManager mManager;
};

} // namespace

TEST_F(ResourceManagerTest, FileNamesUnderResourceFolder)
{
    const QString root = mDir.path();
    EXPECT_EQ(mManager.BuildResourceFileName("Strings/base", "txt", "dex", true), root + "/Strings/base_dex.txt");
    EXPECT_EQ(mManager.BuildResourceFileName("help", "html", "dex", false), root + "/help.html");
    // The current language supplies the suffix. None of the files named in this test exist, so the
    // paths are built without looking at the disk.
    EXPECT_EQ(mManager.FindAndPickResourceLanguageFile("Guide", "pdf", true), root + "/Guide_enu.pdf");
    EXPECT_EQ(mManager.GetResourcePath("a.xml"), root + "/a.xml");
    EXPECT_EQ(mManager.GetPathToIconResource("i.png"), root + "/Images/i.png");
    EXPECT_EQ(mManager.GetPathToSplashImageResource("s.png"), root + "/Images/Splash/s.png");
}

TEST_F(ResourceManagerTest, LoadsStringTableLines)
{
    // Two fields give an empty string; blank lines, comments and lines with four fields are
    // dropped. An id that is not a number becomes 0, and the last of two equal ids wins. The bytes
    // E2 90 8A are U+240A, which stands for a line break inside a string.
    Write("Strings/base_enu.txt",
          QByteArray("\xEF\xBB\xBF") + "STR_EMPTY\t12\n"
          "\n"
          "// comment\t13\tignored\n"
          "STR_FOUR\t14\ta\tb\n"
          "STR_DIR\t20\ta~b\n"
          "STR_LINES\t21\tx\xE2\x90\x8Ay\n"
          "STR_TWICE\t7\tfirst\n"
          "STR_TWICE\t7\tsecond\n"
          "STR_BADID\tabc\tzero\n"
          "STR_U\t22\t\xC3\xA9t\xC3\xA9\r\n");
    ASSERT_TRUE(mManager.LoadLanguageResources("base"));

    EXPECT_TRUE(mManager.HasStringResource(12));
    EXPECT_EQ(mManager.StringResourceLength(12), 0);
    EXPECT_EQ(mManager.LoadStringResource(12), "");
    EXPECT_FALSE(mManager.HasStringResource(13));
    EXPECT_FALSE(mManager.HasStringResource(14));
    // A missing id yields this placeholder text but a length of 0. Id 12 also has length 0, so
    // only HasStringResource tells an empty string from a missing one.
    EXPECT_EQ(mManager.LoadStringResource(14), "bad resource ID");
    EXPECT_EQ(mManager.StringResourceLength(14), 0);
    EXPECT_EQ(mManager.LoadStringResource(20), QString("a") + QStringHelper::mRightToLeftMarker + "b");
    EXPECT_EQ(mManager.LoadStringResource(21), "x\ny");
    EXPECT_EQ(mManager.LoadStringResource(7), "second");
    EXPECT_EQ(mManager.LoadStringResource(0), "zero");
    EXPECT_EQ(mManager.LoadStringResource(22), QString::fromUtf8("\xC3\xA9t\xC3\xA9"));
    // The length counts characters, not the five UTF-8 bytes, and the carriage return before the
    // line end is not part of the string.
    EXPECT_EQ(mManager.StringResourceLength(22), 3);

    mManager.FreeAllResources();
    EXPECT_FALSE(mManager.HasStringResource(7));
}

TEST_F(ResourceManagerTest, ThaiTildeBecomesZeroWidthSpace)
{
    // The same tilde that becomes a right-to-left marker under "enu" becomes U+200B under "tha".
    SetLanguage("tha");
    Write("Strings/base_tha.txt", "STR_DIR\t20\ta~b\n");
    ASSERT_TRUE(mManager.LoadLanguageResources("base"));
    EXPECT_EQ(mManager.LoadStringResource(20), QString("a") + QChar(0x200B) + "b");
}

TEST_F(ResourceManagerTest, MissingFileEmptiesTableAndFails)
{
    Write("Strings/base_enu.txt", "STR_A\t1\tA\n");
    ASSERT_TRUE(mManager.LoadLanguageResources("base"));
    // There is no file for "dex". The failed load still clears the table, so strings of the
    // previous language do not linger.
    SetLanguage("dex");
    EXPECT_FALSE(mManager.LoadLanguageResources("base"));
    EXPECT_FALSE(mManager.HasStringResource(1));
    EXPECT_EQ(mManager.LoadStringResource(1), "bad resource ID");
}

TEST_F(ResourceManagerTest, MultiLineStrings)
{
    Write("Strings/base_enu.txt", "A\t1\tA\nB\t2\tB\nC\t3\tC\nE\t4\n");
    ASSERT_TRUE(mManager.LoadLanguageResources("base"));
    EXPECT_EQ(mManager.LoadTwoLineStringResource(1, 2, true), "A\n\nB");
    EXPECT_EQ(mManager.LoadTwoLineStringResource(1, 2, false), "A\nB");
    // Id 9 is missing and id 4 is empty; either way the second line is left out together with its
    // line break. If the first id is missing, the placeholder stands alone.
    EXPECT_EQ(mManager.LoadTwoLineStringResource(1, 9, true), "A");
    EXPECT_EQ(mManager.LoadTwoLineStringResource(1, 4, true), "A");
    EXPECT_EQ(mManager.LoadTwoLineStringResource(9, 2, true), "bad resource ID");
    EXPECT_EQ(mManager.LoadThreeLineStringResource(1, 2, 3), "A\nB\nC");
    // A missing second string also cuts off the third, even though id 3 exists, while an empty
    // second string is skipped and the third kept.
    EXPECT_EQ(mManager.LoadThreeLineStringResource(1, 9, 3), "A");
    EXPECT_EQ(mManager.LoadThreeLineStringResource(1, 4, 3), "A\nC");
    EXPECT_EQ(mManager.LoadThreeLineStringResource(9, 2, 3), "bad resource ID");
}

TEST_F(ResourceManagerTest, DateTimeFormatFollowsString9)
{
    // No table is loaded yet, so string 9 is missing and the month-first default applies.
    // DD_MM_YYYY puts the day first.
    EXPECT_EQ(mManager.GetDateTimeFormatString(), "ddd MMM d yyyy hh:mm:ss");
    Write("Strings/base_enu.txt", "STR_DATE\t9\tDD_MM_YYYY\n");
    ASSERT_TRUE(mManager.LoadLanguageResources("base"));
    EXPECT_EQ(mManager.GetDateTimeFormatString(), "ddd d MMM yyyy hh:mm:ss");
}

TEST_F(ResourceManagerTest, CalculatorTokensAndLanguageColumns)
{
    // The LOST row comes before the LanguagePairs line and is ignored, since the columns are not
    // known yet. The TWO row has no text and OTHER has no known prefix, so only ids 40 and 41
    // remain.
    Write("Strings/calc_calc_tokens.txt",
          "STR_CALCULATOR_FUNCTION_TOKEN_LOST\t99\tlost\n"
          "// header\n"
          "LanguagePairs\t9,1\t7,1\tbad\n"
          "STR_CALCULATOR_FUNCTION_TOKEN_SIN\t40\tsin\n"
          "STR_CALCULATOR_FUNCTION_TOKEN_COS\t41\tcos\tkos\n"
          "STR_CALCULATOR_FUNCTION_TOKEN_TWO\t42\n"
          "STR_DS19_CALCULATOR_FUNCTION_TOKEN_SIN\t40\t\tSINUS\told\n"
          "STR_DS19_CALCULATOR_FUNCTION_TOKEN_NONE\t77\tnone\n"
          "OTHER\t43\tx\n");
    ASSERT_TRUE(mManager.LoadCalculatorTokenResources("calc"));

    // A pair is primary,sub and combines as sub * 1024 + primary: 7,1 gives 1031 = 0x0407.
    EXPECT_EQ(mManager.GetLanguageIDList(), QList<unsigned short>({0x0409, 0x0407}));
    EXPECT_EQ(mManager.GetNumCalculatorTokenLanguages(), 2);
    EXPECT_EQ(mManager.GetNumCalculatorTokenIDs(), 2);
    // The malformed third field still makes a column.
    EXPECT_EQ(mManager.GetCalculatorTokenListByID(40), QStringList({"sin", "sin", "sin"}));
    // A row shorter than the column count is filled up with its last text, so "cos, kos" gains a
    // second "kos".
    EXPECT_EQ(mManager.GetCalculatorTokenListByID(41), QStringList({"cos", "kos", "kos"}));
    EXPECT_TRUE(mManager.GetCalculatorTokenListByID(99).isEmpty());

    unsigned int id = 5;
    EXPECT_EQ(mManager.GetCalculatorTokenListByName("sin", 0x0409, id), QStringList({"sin"}));
    EXPECT_EQ(id, 40u);
    // Lookup by name uses only the texts written in the file: "sin" has no second column of its
    // own, so it is not found for 0x0407, although the list by id shows it there. A failed lookup
    // sets the id to 0.
    EXPECT_TRUE(mManager.GetCalculatorTokenListByName("sin", 0x0407, id).isEmpty());
    EXPECT_EQ(id, 0u);
    id = 5;
    EXPECT_EQ(mManager.GetCalculatorTokenListByName("kos", 0x0407, id), QStringList({"cos", "kos"}));
    EXPECT_EQ(id, 41u);
    EXPECT_TRUE(mManager.GetCalculatorTokenListByName("sin", 0x040C, id).isEmpty());
    EXPECT_EQ(id, 0u);

    // The test does not rely on the order of the index, so the ids are collected and sorted before
    // they are compared.
    QList<unsigned int> seen;
    for (int i = 0; i < mManager.GetNumCalculatorTokenIDs(); ++i) {
        unsigned int byIndex = 0;
        const QStringList list = mManager.GetCalculatorTokenListByIndex(i, byIndex);
        EXPECT_EQ(list, mManager.GetCalculatorTokenListByID(byIndex));
        seen.append(byIndex);
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, QList<unsigned int>({40, 41}));
    id = 123;
    EXPECT_TRUE(mManager.GetCalculatorTokenListByIndex(2, id).isEmpty());
    // An index past the end leaves the id alone, unlike a failed lookup by name, which sets it to
    // 0.
    EXPECT_EQ(id, 123u);

    // The empty first column adds nothing; the third has no language id.
    ASSERT_EQ(mManager.GetNumCalculatorLegacyTokens(), 2);
    QString token, legacy;
    unsigned short language = 0;
    ASSERT_TRUE(mManager.GetCalculatorLegacyTokenByIndex(0, token, language, legacy));
    EXPECT_EQ(token, "sin");
    EXPECT_EQ(language, 0x0407);
    EXPECT_EQ(legacy, "SINUS");
    // Token 77 has no function list.
    token = "keep";
    EXPECT_FALSE(mManager.GetCalculatorLegacyTokenByIndex(1, token, language, legacy));
    EXPECT_EQ(token, "keep");
    EXPECT_FALSE(mManager.GetCalculatorLegacyTokenByIndex(2, token, language, legacy));

    QStringList texts;
    QList<unsigned short> languages;
    EXPECT_TRUE(mManager.GetCalculatorLegacyTokensByResource(40, texts, languages));
    EXPECT_EQ(texts, QStringList({"SINUS"}));
    EXPECT_EQ(languages, QList<unsigned short>({0x0407}));
    // Id 41 has a function row but no legacy row, so there is nothing to return.
    EXPECT_FALSE(mManager.GetCalculatorLegacyTokensByResource(41, texts, languages));

    // A second load adds to the tables; with four language ids the third
    // legacy column now has one too.
    ASSERT_TRUE(mManager.LoadCalculatorTokenResources("calc"));
    EXPECT_EQ(mManager.GetNumCalculatorTokenLanguages(), 4);
    // The first load left two entries, SINUS and the one for id 77. The second adds both again
    // plus "old", which makes five.
    EXPECT_EQ(mManager.GetNumCalculatorLegacyTokens(), 5);
    // The rows carry the same ids as before, so the number of tokens does not grow.
    EXPECT_EQ(mManager.GetNumCalculatorTokenIDs(), 2);
}

TEST_F(ResourceManagerTest, MalformedLanguagePairStillCountsAsColumn)
{
    Write("Strings/gap_calc_tokens.txt",
          "LanguagePairs\t9,1\tbogus\t7,1\n"
          "STR_CALCULATOR_FUNCTION_TOKEN_SIN\t40\tsin\n"
          "STR_CALCULATOR_FUNCTION_TOKEN_COS\t41\tcos\tcosx\n");
    ASSERT_TRUE(mManager.LoadCalculatorTokenResources("gap"));

    // The malformed field adds a column but no id, so 0x0407 is second in this list although it is
    // the third field of the line.
    EXPECT_EQ(mManager.GetLanguageIDList(), QList<unsigned short>({0x0409, 0x0407}));
    EXPECT_EQ(mManager.GetNumCalculatorTokenLanguages(), 2);
    EXPECT_EQ(mManager.GetCalculatorTokenListByID(40), QStringList({"sin", "sin", "sin"}));
    EXPECT_EQ(mManager.GetCalculatorTokenListByID(41), QStringList({"cos", "cosx", "cosx"}));
    for (int i = 0; i < mManager.GetNumCalculatorTokenIDs(); ++i) {
        unsigned int id = 0;
        EXPECT_EQ(mManager.GetCalculatorTokenListByIndex(i, id).size(), 3) << id;
    }

    // A second file adds its columns to those of the first.
    Write("Strings/more_calc_tokens.txt",
          "LanguagePairs\tx\n"
          "STR_CALCULATOR_FUNCTION_TOKEN_TAN\t42\ttan\n");
    ASSERT_TRUE(mManager.LoadCalculatorTokenResources("more"));
    EXPECT_EQ(mManager.GetNumCalculatorTokenLanguages(), 2);
    // The single malformed field adds a fourth column to the three of the first file, so "tan" is
    // repeated four times while the language count stays at 2.
    EXPECT_EQ(mManager.GetCalculatorTokenListByID(42), QStringList({"tan", "tan", "tan", "tan"}));
}

TEST_F(ResourceManagerTest, TokenFileWithoutUsablePairsLineFails)
{
    // Three ways to fail: no LanguagePairs line, such a line without fields, and no file at all.
    // None of them may leave tokens or languages behind.
    Write("Strings/none_calc_tokens.txt", "STR_CALCULATOR_FUNCTION_TOKEN_SIN\t40\tsin\n");
    Write("Strings/empty_calc_tokens.txt", "LanguagePairs\nSTR_CALCULATOR_FUNCTION_TOKEN_SIN\t40\tsin\n");
    EXPECT_FALSE(mManager.LoadCalculatorTokenResources("none"));
    EXPECT_FALSE(mManager.LoadCalculatorTokenResources("empty"));
    EXPECT_FALSE(mManager.LoadCalculatorTokenResources("missing"));
    EXPECT_EQ(mManager.GetNumCalculatorTokenIDs(), 0);
    EXPECT_EQ(mManager.GetNumCalculatorTokenLanguages(), 0);
}

TEST_F(ResourceManagerTest, PickResourceLanguageFile)
{
    SetLanguage("esx");
    struct Case { QStringList candidates; QString expected; };
    // The full code "esx" is preferred, in a file suffix or as a folder name, and the first such
    // file wins. Next comes the two-letter "es"; "_esl" does not count as a match for it, so the
    // es folder wins in the fourth row. Without a match the first candidate is returned, and an
    // empty list gives an empty string.
    const Case cases[] = {
        {{}, ""},
        {{"/r/a_dex.pdf", "/r/b_fr.pdf"}, "/r/a_dex.pdf"},
        {{"/r/a_esl.pdf", "/r/b_esx.pdf", "/r/c_esx.pdf"}, "/r/b_esx.pdf"},
        {{"/r/a_esl.pdf", "/r/es/b.pdf", "/r/c_dex.pdf"}, "/r/es/b.pdf"},
        {{"/r/a_dex.pdf", "/r/esx/b.pdf"}, "/r/esx/b.pdf"},
        {{"/r/a_ES.pdf", "/r/b_dex.pdf"}, "/r/a_ES.pdf"},
    };
    for (const Case& c : cases) {
        // The table rows are const, so the method is given a modifiable copy.
        QStringList candidates = c.candidates;
        EXPECT_EQ(mManager.PickResourceLanguageFile(candidates), c.expected) << c.candidates.join(",").toStdString();
    }
}
