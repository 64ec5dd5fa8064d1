/*
 * Tests how LocaleManager picks a dictionary, answers lookups from it and lets go of it. The
 * settings file may name a dictionary in the Strings folder; otherwise Ostra_enu.json is loaded.
 * What was loaded stays in use until destroyInstance() or a locale request drops it, so the table
 * tests destroy the instance between rows. The loading messages go to standard output, where
 * StdoutCapture collects them. The last test runs lookups on several threads while requests keep
 * dropping the dictionary.
 */
#include "PageText.h"
#include "LocaleFixture.h"
#include "support/LocaleHandler.h"

#include <QThread>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace {

using OstraTest::StdoutCapture;

class LocaleManagerTest : public LocaleFixture
{
protected:
    void SetUp() override
    {
        LocaleFixture::SetUp();
        // Key 21 holds a number to test a value of the wrong type. The C of key 22 is written \x43
        // because a plain C right after \xb0 would be read as another hex digit of that escape.
        WriteDictionary(QStringLiteral("Ostra_enu.json"),
                        "{\"0\":\"9\",\"1\":\"1\",\"3\":\"enu\",\"4\":\".\",\"20\":\"Run\",\"21\":7,"
                        "\"22\":\"Grad \xc2\xb0\x43\"}");
        WriteDictionary(QStringLiteral("Ostra_deu.json"), "{\"0\":\"7\",\"3\":\"deu\",\"4\":\",\",\"20\":\"Lauf\"}");
    }
};

TEST_F(LocaleManagerTest, LanguageInfoTakesWhatTheSettingsHold)
{
    struct Case
    {
        const char* json; // null: no file
        bool result;
        std::string id;
        int number;
        int subNumber;
    };
    // Each member is judged by itself: one that is missing or of the wrong type leaves the
    // caller's value alone. The text "7", the fraction 1.5 and 5000000000, which is too large for
    // a 32-bit int, all leave the number at 9. The result tells only whether languageId was a
    // text, so the third row returns false although it changes both numbers.
    const Case cases[] = {
        {"{\"languageId\":\"deu\",\"languageNumber\":7,\"subLanguageNumber\":1}", true, "deu", 7, 1},
        {"{\"languageId\":\"deu\",\"languageNumber\":\"7\",\"subLanguageNumber\":2}", true, "deu", 9, 2},
        {"{\"languageNumber\":12,\"subLanguageNumber\":3}", false, "enu", 12, 3},
        {"{\"languageId\":5,\"languageNumber\":12}", false, "enu", 12, 1},
        {"{\"languageId\":\"fra\",\"languageNumber\":1.5,\"subLanguageNumber\":null}", true, "fra", 9, 1},
        {"{\"languageId\":\"x\",\"languageNumber\":5000000000}", true, "x", 9, 1},
        {"[\"languageId\"]", false, "enu", 9, 1},
        {"not json", false, "enu", 9, 1},
        {"", false, "enu", 9, 1},
        {nullptr, false, "enu", 9, 1},
    };
    for (const Case& c : cases) {
        RemoveSettings();
        if (c.json)
            WriteSettings(c.json);
        // These start values are set again for each row, so that a member the call leaves alone
        // shows up as enu, 9 or 1.
        std::string id = "enu";
        int number = 9;
        int subNumber = 1;
        EXPECT_EQ(LocaleManager::getLanguageInfo(id, number, subNumber), c.result) << (c.json ? c.json : "none");
        EXPECT_EQ(id, c.id) << (c.json ? c.json : "none");
        EXPECT_EQ(number, c.number) << (c.json ? c.json : "none");
        EXPECT_EQ(subNumber, c.subNumber) << (c.json ? c.json : "none");
    }
}

TEST_F(LocaleManagerTest, TheSettingsChooseTheDictionaryWhenItIsAPlainFileThatExists)
{
    struct Case
    {
        const char* json; // null: no file
        const char* loaded;
    };
    const Case cases[] = {
        {"{\"fileName\":\"Ostra_deu.json\"}", "Ostra_deu.json"},
        {nullptr, "Ostra_enu.json"},
        {"{\"fileName\":\"Ostra_xyz.json\"}", "Ostra_enu.json"},
        {"{\"fileName\":7}", "Ostra_enu.json"},
        {"{\"fileName\":\"\"}", "Ostra_enu.json"},
        {"{\"fileName\":\".\"}", "Ostra_enu.json"},
        {"{\"fileName\":\"..\"}", "Ostra_enu.json"},
        {"{\"fileName\":\"../Strings/Ostra_deu.json\"}", "Ostra_enu.json"},
        {"{\"fileName\":\"sub/Ostra_deu.json\"}", "Ostra_enu.json"},
        {"{\"fileName\":\"..\\\\Strings\\\\Ostra_deu.json\"}", "Ostra_enu.json"},
        {"{\"fileName\":\"Ostra_deu.json\\u0000x\"}", "Ostra_enu.json"},
        {"broken", "Ostra_enu.json"},
    };
    // Puts a real file at sub/Ostra_deu.json, so that the row naming it cannot fall back merely
    // because the file is missing.
    QDir().mkpath(StringsFolder() + QStringLiteral("/sub"));
    QFile::copy(DictionaryPath(QStringLiteral("Ostra_deu.json")),
                StringsFolder() + QStringLiteral("/sub/Ostra_deu.json"));
    for (const Case& c : cases) {
        RemoveSettings();
        if (c.json)
            WriteSettings(c.json);
        LocaleManager::destroyInstance();
        // The capture must begin before getInstance(), which prints the path while it loads the
        // dictionary.
        StdoutCapture out;
        LocaleManager* locale = LocaleManager::getInstance();
        const QByteArray printed = out.Text();
        const QString path = DictionaryPath(QString::fromLatin1(c.loaded));
        // Full equality also shows that refused or broken settings add no line of their own to
        // standard output.
        EXPECT_EQ(printed, "Strings file: \"" + path.toUtf8() + "\"\n") << (c.json ? c.json : "none");
        // Characters 6 to 8 of the file name are the language, "deu" in Ostra_deu.json, and each
        // dictionary holds the same three letters under key 3. The lookup thus proves that the
        // printed file is the one in use.
        EXPECT_EQ(locale->getStringForKey(3), QString::fromLatin1(c.loaded).mid(6, 3).toStdString())
                << (c.json ? c.json : "none");
    }
}

TEST_F(LocaleManagerTest, LookupsAnswerTextOrNothing)
{
    LocaleManager* locale = LocaleManager::getInstance();
    EXPECT_EQ(locale->getStringForKey(20), "Run");
    EXPECT_EQ(locale->getStringForKey(21), "");    // not a string
    EXPECT_EQ(locale->getStringForKey(99999), ""); // missing
    EXPECT_EQ(locale->getStringForKey(-1), "");
    // The two UTF-8 bytes c2 b0 must come back as the single character U+00B0.
    EXPECT_EQ(locale->getQStringForKey(22), QStringLiteral("Grad \u00b0C"));
    EXPECT_TRUE(locale->getQStringForKey(99999).isEmpty());
}

TEST_F(LocaleManagerTest, ADictionaryThatCannotBeReadAnswersEmptyTextAfterItsErrorLine)
{
    struct Case
    {
        QByteArray content; // empty: no file
        QByteArray errorLine;
    };
    // The number in brackets is RapidJSON's parse error code. A missing file is reported like an
    // empty document, code 1; a text that ends where a value should start gives 3, and text after
    // the root gives 2.
    const Case cases[] = {
        {QByteArray(), "Error loading localized string dictionary, error = The document is empty.(1)\n"},
        {"{\"20\": ", "Error loading localized string dictionary, error = Invalid value.(3)\n"},
        {"{\"20\":\"Run\"} x", "Error loading localized string dictionary, error = The document root must not be "
                               "followed by other values.(2)\n"},
    };
    for (const Case& c : cases) {
        QFile::remove(DictionaryPath(QStringLiteral("Ostra_enu.json")));
        if (!c.content.isEmpty())
            WriteDictionary(QStringLiteral("Ostra_enu.json"), c.content);
        LocaleManager::destroyInstance();
        StdoutCapture out;
        LocaleManager* locale = LocaleManager::getInstance();
        const QByteArray printed = out.Text();
        // The line with the file's path is printed first, so only the end is compared.
        EXPECT_TRUE(printed.endsWith(c.errorLine)) << printed.toStdString();
        EXPECT_EQ(locale->getStringForKey(20), "");
    }
}

TEST_F(LocaleManagerTest, ADictionaryThatIsNoObjectAnswersEmptyText)
{
    // This is valid JSON, so no parse error guards the lookup. Key 0 is asked for because "Run"
    // stands at index 0 of the array, and it must not be found that way.
    WriteDictionary(QStringLiteral("Ostra_enu.json"), "[\"Run\"]");
    EXPECT_EQ(LocaleManager::getInstance()->getStringForKey(0), "");
    EXPECT_FALSE(LocaleManager::getInstance()->isRightToLeftLanguage());
}

TEST_F(LocaleManagerTest, RightToLeftComesFromKeysTenAndThree)
{
    struct Case
    {
        const char* flag; // key 10; null: missing
        bool rightToLeft;
    };
    // The rows agree with a look at the first character alone, which must be 1 or a capital T:
    // "10" counts as set, while "true" and " 1" do not.
    const Case cases[] = {
        {"1", true},  {"TRUE", true},  {"True", true}, {"T", true},   {"10", true},
        {"true", false}, {"t", false}, {"0", false},  {"", false},   {" 1", false}, {nullptr, false},
    };
    for (const Case& c : cases) {
        QByteArray json = "{\"3\":\"heb\"";
        if (c.flag)
            json += ",\"10\":\"" + QByteArray(c.flag) + "\"";
        json += "}";
        WriteDictionary(QStringLiteral("Ostra_enu.json"), json);
        LocaleManager::destroyInstance();
        EXPECT_EQ(LocaleManager::getInstance()->isRightToLeftLanguage(), c.rightToLeft) << (c.flag ? c.flag : "none");
    }
    // The dictionary of the last row is still loaded. It has "heb" under key 3 and no key 10, so
    // this answer comes from key 3 and not from the flag.
    EXPECT_TRUE(LocaleManager::getInstance()->isRightToLeftLanguageUsingLeftToRightNumber());
    // "hebrew" begins with "heb" but is no match, so key 3 is compared as a whole.
    WriteDictionary(QStringLiteral("Ostra_enu.json"), "{\"3\":\"hebrew\"}");
    LocaleManager::destroyInstance();
    EXPECT_FALSE(LocaleManager::getInstance()->isRightToLeftLanguageUsingLeftToRightNumber());
}

TEST_F(LocaleManagerTest, DestroyingDropsTheDictionarySoTheNextUseReadsTheSettingsAgain)
{
    LocaleManager* locale = LocaleManager::getInstance();
    EXPECT_EQ(locale->getStringForKey(20), "Run");
    WriteSettings("{\"fileName\":\"Ostra_deu.json\"}");
    // New settings alone change nothing while a dictionary is loaded.
    EXPECT_EQ(locale->getStringForKey(20), "Run");
    LocaleManager::destroyInstance();
    // A pointer kept from before stays usable.
    EXPECT_EQ(locale->getStringForKey(20), "Lauf");
    // The instance keeps its address when it is destroyed, which is why callers may hold on to the
    // pointer.
    EXPECT_EQ(LocaleManager::getInstance(), locale);
}

TEST_F(LocaleManagerTest, DefaultLanguageIdsPackPrimaryLowAndSubHigh)
{
    sPreferred = QStringList{QStringLiteral("pt-PT")};
    // For pt-PT the value is 2 * 4294967296 + 22 = 8589934614.
    const int64_t ids = LocaleManager::getInstance()->getDefaultLanguageIds();
    EXPECT_EQ(ids & 0xffffffff, 22);
    EXPECT_EQ(ids >> 32, 2);
}

TEST_F(LocaleManagerTest, WideCopiesAreCutToTheBuffer)
{
    // One character each of one, two, three and four UTF-8 bytes.
    WriteDictionary(QStringLiteral("Ostra_enu.json"), "{\"5\":\"A\xc3\x84\xe2\x82\xac\xf0\x9f\x98\x80\"}");
    LocaleManager* locale = LocaleManager::getInstance();
    wchar_t whole[8];
    // The size counts the terminator too: a buffer of 3 gets two characters and the NUL. A size of
    // 0 writes nothing at all, and a missing key writes an empty text.
    locale->CopyStringToWChar(5, 8, whole);
    EXPECT_EQ(std::wstring(whole), std::wstring(L"A\u00c4\u20ac\U0001F600"));
    wchar_t cut[3] = {L'x', L'x', L'x'};
    locale->CopyStringToWChar(5, 3, cut);
    EXPECT_EQ(std::wstring(cut), std::wstring(L"A\u00c4"));
    wchar_t untouched[1] = {L'x'};
    locale->CopyStringToWChar(5, 0, untouched);
    EXPECT_EQ(untouched[0], L'x');
    wchar_t missing[2] = {L'x', L'x'};
    locale->CopyStringToWChar(6, 2, missing);
    EXPECT_EQ(missing[0], L'\0');
}

// A lookup that met a dropped or half-loaded dictionary would answer something other than the
// expected text, and wrong would count it.
TEST_F(LocaleManagerTest, LookupsOnFourThreadsSurviveLocaleRequestsDroppingTheDictionary)
{
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::atomic<int> lookups{0};
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < 4; ++t) {
        // The lambda holds the counters by reference, so the threads must have ended before this
        // function returns.
        threads.emplace_back(QThread::create([&] {
            LocaleManager* locale = LocaleManager::getInstance();
            while (!done) {
                if (locale->getStringForKey(20) != "Run")
                    ++wrong;
                if (locale->getQStringForKey(22) != QStringLiteral("Grad \u00b0C"))
                    ++wrong;
                ++lookups;
            }
        }));
        threads.back()->start();
    }
    // Every request drops the dictionary while the threads read it.
    OstraTest::CompletionRecord record;
    // Keeps the lines printed by the repeated loads out of the test's own output.
    StdoutCapture out;
    for (int i = 0; i < 200; ++i)
        PageText::Send(&LocaleHandler::handle, "{\"id\":\"L" + std::to_string(i) + "\",\"object\":\"LocaleHandler\","
                       "\"method\":\"getDefaultLanguageCodes\",\"params\":{}}",
                       record.Completion());
    // Makes sure that the threads really did work; without it they might have been stopped before
    // many lookups had run.
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return lookups.load() > 400; }));
    done = true;
    for (auto& thread : threads)
        ASSERT_TRUE(thread->wait(10000));
    EXPECT_EQ(wrong.load(), 0);
    // The completions add up to one for each of the 200 requests.
    EXPECT_EQ(record.Calls().size(), 200u);
}

} // namespace
