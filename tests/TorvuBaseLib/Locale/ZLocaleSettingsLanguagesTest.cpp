/*
 * Exercises language definition files from parsing to selection, along with listener calls and the
 * mapping of platform tags and ids to language codes. The fixture points the process-wide resource
 * path and module name at a temporary folder and installs a reader that returns gPlatform, so a
 * test chooses the files and the system language itself. The usual order is to write files, set
 * the system language, call Initialize, which scans the folder and selects a language, and then
 * query the settings. The global values are put back after each test.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <map>

#include "Locale/LocaleSettingsCustomer.h"
#include "Locale/ZLocaleSettings.h"
#include "Locale/ZPlatformLocale.h"
#include "System/ZModuleInstance.h"
#include "TestEnvironment.h"

namespace {

// FakeReader returns a copy of this, so a change has to be made before the Initialize call that is
// meant to see it.
ZPlatformLocaleInfo gPlatform;
QStringList gMessages;

ZPlatformLocaleInfo FakeReader()
{
    return gPlatform;
}

// Keeps the bare message text without its type, so expected lists can be compared directly.
void Capture(QtMsgType, const QMessageLogContext&, const QString& text)
{
    gMessages.append(text);
}

typedef std::vector<std::pair<QString, QString>> Lines;

// Every required key, in file order.
Lines Definition(const QString& code, const QString& name, int primary, int sub)
{
    // Ids are written in base 16: primary id 29 goes into the file as 1d. Several tests insert or
    // rotate by position, with the decimal point at index 5 and the date order at index 11, so
    // reordering these lines changes what those tests check.
    return {
        {"STR_PRIMARY_LANGUAGE_ID", QString::number(primary, 16)},
        {"STR_SUB_LANGUAGE_ID", QString::number(sub, 16)},
        {"STR_NATIVE_LANGUAGE_DESCRIPTION", name},
        {"STR_NATIVE_LANGUAGE_DESCRIPTION2", name + "2"},
        {"STR_NATIVE_LANGUAGE_ABBREVIATION", code},
        {"STR_DECIMAL_POINT", "."},
        {"STR_FUNCTION_ARGUMENT_SEPARATOR", ","},
        {"STR_HOURS_MINUTES_SEPARATOR", ":"},
        {"STR_MINUTES_SECONDS_SEPARATOR", ":"},
        {"STR_NUMERIC_DATE_SEPARATOR", "/"},
        {"STR_24_HOUR_CLOCK_BOOLEAN", "True"},
        {"STR_DEFAULT_DATE_COMPONENT_ORDER", "MDY"},
        {"STR_UI_LAYOUT_RIGHT_TO_LEFT", "false"},
    };
}

// Does nothing when the key is absent, so a misspelt key would leave the definition complete.
void Remove(Lines& lines, const QString& key)
{
    lines.erase(std::remove_if(lines.begin(), lines.end(), [&key](const auto& l) { return l.first == key; }),
                lines.end());
}

// Changes existing lines and adds none; an optional key such as STR_NUMERIC_SEPERATOR has to be
// inserted by the test.
void Set(Lines& lines, const QString& key, const QString& value)
{
    for (auto& l : lines) {
        if (l.first == key)
            l.second = value;
    }
}

class LanguageSelectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps gtest from running the test body, which could not work
        // without the folder.
        ASSERT_TRUE(mDir.isValid());
        QDir(mDir.path()).mkpath("Strings");
        // Both values are shared by the whole process, so they are saved before being replaced and
        // restored in TearDown.
        mSavedResourcePath = ZModuleInstance::GetResourcePath();
        mSavedModule = ZModuleInstance::GetModuleName();
        ZModuleInstance::SetResourcePath(QDir(mDir.path()));
        ZModuleInstance::SetModuleName("Ostrana");
        gPlatform = ZPlatformLocaleInfo();
        // A German system locale gives a comma as decimal point, which tells system conventions
        // apart from the "." in the default definition.
        gPlatform.systemLocale = QLocale(QLocale::German, QLocale::Germany);
        ZPlatformLocale::SetReader(&FakeReader);
    }
    void TearDown() override
    {
        // Tests that run later in the same program would otherwise go on reading gPlatform.
        ZPlatformLocale::SetReader(nullptr);
        ZModuleInstance::SetResourcePath(mSavedResourcePath);
        ZModuleInstance::SetModuleName(mSavedModule);
    }

    // Writes one line per entry as three tab-separated fields: key, 1 and value. The leading
    // comment and blank line make the parser prove that it skips them.
    QString Write(const QString& fileName, const Lines& lines)
    {
        QByteArray bytes = "// language definition\n\n";
        for (const auto& l : lines)
            bytes += (l.first + "\t1\t" + l.second + "\n").toUtf8();
        const QString path = mDir.path() + "/Strings/" + fileName;
        // The local QFile closes when the function returns, which flushes the bytes before the
        // caller parses the path.
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // The prefix has to equal the module name set in SetUp, because the scan leaves out files with
    // another prefix.
    void WriteLanguage(const QString& code, const QString& name, int primary, int sub)
    {
        Write("Ostrana_" + code + ".txt", Definition(code, name, primary, sub));
    }

    void System(const QString& preferred)
    {
        // An empty argument means no preferred language at all, which differs from a list holding
        // one empty string.
        gPlatform.preferredLanguages = preferred.isEmpty() ? QStringList() : QStringList(preferred);
    }

    // Qt replaces the XXXXXX with a unique suffix and deletes the folder together with the fixture
    // object.
    QTemporaryDir mDir {OstranaTest::TempRoot() + "/lang-XXXXXX"};
    QDir mSavedResourcePath;
    QString mSavedModule;
    // Constructed before SetUp installs the fake reader, so tests that depend on the platform
    // values call Initialize first.
    ZLocaleSettings mSettings;
};

// Counts the two callbacks separately, to show which kind of call a notification turns into.
class CountingCustomer : public LocaleSettingsCustomer
{
public:
    void OnLocaleNotification() override { ++mNotifications; }
    void OnLocaleChangeRequest() override { ++mRequests; }
    int mNotifications = 0;
    int mRequests = 0;
};

// A listener that runs a step of its own on every call.
class ScriptedCustomer : public LocaleSettingsCustomer
{
public:
    void OnLocaleNotification() override { Called(); }
    void OnLocaleChangeRequest() override { Called(); }
    void Called()
    {
        ++mCalls;
        // Calling an empty std::function throws, so listeners without a step are checked for
        // first.
        if (mOnCall)
            mOnCall();
    }
    std::function<void()> mOnCall;
    int mCalls = 0;
};

} // namespace

TEST_F(LanguageSelectionTest, ReadsEveryFieldOfADefinitionFile)
{
    Lines lines = Definition("dex", "Deutsch", 7, 1);
    Set(lines, "STR_DECIMAL_POINT", ",");
    // Case does not matter for this key, whereas the clock key on the next line is refused in
    // lower case.
    Set(lines, "STR_UI_LAYOUT_RIGHT_TO_LEFT", "TRUE");
    Set(lines, "STR_24_HOUR_CLOCK_BOOLEAN", "true");
    // Position 6 is right after the decimal point. This insertion comes first, because the one at
    // the front shifts all later positions by one.
    lines.insert(lines.begin() + 6, {"STR_NUMERIC_SEPERATOR", "."});
    lines.insert(lines.begin(), {"STR_UNRELATED", "x"});
    const QString path = Write("Ostrana_dex.txt", lines);

    ZAvailableLanguageResource record;
    ASSERT_TRUE(mSettings.ExtractLanguageDefinitionFromFile(path, record));
    EXPECT_EQ(record.mFileName, path);
    EXPECT_EQ(record.mPrimaryLanguageID, 7);
    EXPECT_EQ(record.mSubLanguageID, 1);
    EXPECT_EQ(record.mNativeDescription, "Deutsch");
    EXPECT_EQ(record.mNativeDescription2, "Deutsch2");
    EXPECT_EQ(record.mNativeAbbreviation, "dex");
    EXPECT_EQ(record.mDecimalPoint, ",");
    EXPECT_EQ(record.mNumericSeparator, ".");
    EXPECT_EQ(record.mFunctionArgumentSeparator, ",");
    EXPECT_EQ(record.mHoursMinutesSeparator, ":");
    EXPECT_EQ(record.mMinutesSecondsSeparator, ":");
    EXPECT_EQ(record.mNumericDateSeparator, "/");
    EXPECT_EQ(record.mDefaultDateComponentOrder, "MDY");
    EXPECT_FALSE(record.m24HourClock); // only "True" counts
    EXPECT_TRUE(record.mRightToLeftLayout);
}

TEST_F(LanguageSelectionTest, FileMissingARequiredKeyIsRejected)
{
    Lines lines = Definition("enu", "English", 9, 1);
    Remove(lines, "STR_24_HOUR_CLOCK_BOOLEAN");
    const QString path = Write("Ostrana_enu.txt", lines);
    ZAvailableLanguageResource record;
    EXPECT_FALSE(mSettings.ExtractLanguageDefinitionFromFile(path, record));
    // A rejected file must leave the record without a file name, so a caller cannot take it for a
    // loaded one.
    EXPECT_TRUE(record.mFileName.isEmpty());
    EXPECT_FALSE(mSettings.ExtractLanguageDefinitionFromFile(mDir.path() + "/Strings/absent.txt", record));

    // Lines of other than three fields do not count.
    lines = Definition("enu", "English", 9, 1);
    // The extra tab makes this a line of four fields. It is ignored, its key then counts as
    // missing, and the whole file is refused.
    Set(lines, "STR_DEFAULT_DATE_COMPONENT_ORDER", "MDY\textra");
    EXPECT_FALSE(mSettings.ExtractLanguageDefinitionFromFile(Write("Ostrana_x.txt", lines), record));
}

TEST_F(LanguageSelectionTest, DateOrderLastIsAccepted)
{
    Lines lines = Definition("enu", "English", 9, 1);
    // Moves the date order from index 11 to the end, behind the layout key, to show that the last
    // line is parsed like the others.
    std::rotate(lines.begin() + 11, lines.begin() + 12, lines.end());
    ASSERT_EQ(lines.back().first, "STR_DEFAULT_DATE_COMPONENT_ORDER");
    ZAvailableLanguageResource record;
    EXPECT_TRUE(mSettings.ExtractLanguageDefinitionFromFile(Write("Ostrana_enu.txt", lines), record));
    EXPECT_EQ(record.mDefaultDateComponentOrder, "MDY");
}

TEST_F(LanguageSelectionTest, GroupSeparatorEqualToDecimalPointBecomesSpace)
{
    Lines after = Definition("frf", "Francais", 12, 1);
    Set(after, "STR_DECIMAL_POINT", ",");
    // Here the group separator follows the decimal point, so the clash of two commas is noticed
    // and the separator becomes a space.
    after.insert(after.begin() + 7, {"STR_NUMERIC_SEPERATOR", ","});
    ZAvailableLanguageResource record;
    ASSERT_TRUE(mSettings.ExtractLanguageDefinitionFromFile(Write("Ostrana_frf.txt", after), record));
    EXPECT_EQ(record.mNumericSeparator, " ");

    Lines before = Definition("frf", "Francais", 12, 1);
    Set(before, "STR_DECIMAL_POINT", ",");
    // With the separator in front, the decimal point is not known yet when it is read, and the
    // comma stays. The outcome thus depends on the order of the lines.
    before.insert(before.begin(), {"STR_NUMERIC_SEPERATOR", ","});
    ZAvailableLanguageResource other;
    ASSERT_TRUE(mSettings.ExtractLanguageDefinitionFromFile(Write("Ostrana_frf2.txt", before), other));
    EXPECT_EQ(other.mNumericSeparator, ",");
}

TEST_F(LanguageSelectionTest, ScanSortsByNativeNameAndSkipsOtherFiles)
{
    System("de");
    WriteLanguage("sve", "Svenska", 29, 1);
    WriteLanguage("dex", "Deutsch", 7, 1);
    WriteLanguage("enu", "English", 9, 1);
    // This file is complete and is passed over for its prefix alone, while the Dutch one below has
    // the right prefix and fails for its missing key.
    Write("Other_ita.txt", Definition("ita", "Italiano", 16, 1));
    Lines broken = Definition("nlx", "Nederlands", 19, 1);
    Remove(broken, "STR_DECIMAL_POINT");
    Write("Ostrana_nlx.txt", broken);

    mSettings.Initialize("enu", false);
    ASSERT_EQ(mSettings.mAvailableLanguages.size(), 3u);
    // Entries are ordered by native name, not by code or by the order of writing. An index beyond
    // the end, such as 9, gives the last entry.
    EXPECT_EQ(mSettings.GetSpecifiedLanguageDescriptiveName(0), "Deutsch");
    EXPECT_EQ(mSettings.GetSpecifiedLanguageDescriptiveName(1), "English");
    EXPECT_EQ(mSettings.GetSpecifiedLanguageDescriptiveName(2), "Svenska");
    EXPECT_EQ(mSettings.GetSpecifiedLanguageDescriptiveName(9), "Svenska");
    int sub = -1;
    EXPECT_EQ(mSettings.GetSpecifiedLanguagePrimaryID(0, &sub), 7);
    EXPECT_EQ(sub, 1);

    // The index refers to the sorted list, where English comes second.
    EXPECT_EQ(mSettings.mSelectedLanguageIndex, 1);
    EXPECT_EQ(mSettings.GetApplicationLanguageAbbreviation(), "enu");
    EXPECT_EQ(mSettings.GetApplicationDecimalPoint(), ".");
    EXPECT_EQ(mSettings.GetLanguageResourceFileName(), mDir.path() + "/Strings/Ostrana_enu.txt");
    // The system's language is kept apart from the selected one, so choosing English leaves the
    // German entry here.
    EXPECT_EQ(mSettings.mSystemSettings.mNativeAbbreviation, "dex");

    // With system formats the separators come from the system (German here).
    mSettings.Initialize("enu", true);
    EXPECT_EQ(mSettings.GetApplicationDecimalPoint(), ",");
    // The comma is already the decimal point, so function arguments need a different separator.
    EXPECT_EQ(mSettings.GetApplicationArgumentSeparator(), ";");
    EXPECT_EQ(mSettings.GetApplicationHoursMinutesSeparator(), ":");
}

TEST_F(LanguageSelectionTest, EmptyFolderLogsAndKeepsSystemConventions)
{
    System("de");
    // The message list is shared between tests, and the handler is installed just around
    // Initialize, so nothing else can slip into the expected three warnings.
    gMessages.clear();
    QtMessageHandler previous = qInstallMessageHandler(Capture);
    mSettings.Initialize("enu", false);
    qInstallMessageHandler(previous);
    EXPECT_EQ(gMessages, QStringList({"WARNING: No candidate resource string files found!",
                                      "WARNING: No language resource string files found!",
                                      "WARNING: Language resource string file did not load!"}));
    EXPECT_TRUE(mSettings.mAvailableLanguages.empty());
    // System formats were not asked for, yet the German comma appears, because no file was loaded
    // that could replace it.
    EXPECT_EQ(mSettings.GetApplicationDecimalPoint(), ",");
    EXPECT_TRUE(mSettings.GetSpecifiedLanguageDescriptiveName(0).isEmpty());
    EXPECT_EQ(mSettings.GetSpecifiedLanguagePrimaryID(0, nullptr), 0);
}

TEST_F(LanguageSelectionTest, BestMatchRules)
{
    struct Case { QStringList files; QString preferred; QString code; QString expected; };
    const Case cases[] = {
        // The code itself.
        {{"dex", "enu"}, "en", "dex", "dex"},
        // Unknown code: the system's code.
        {{"dex", "enu"}, "de", "fr", "dex"},
        // No system language: English.
        {{"dex", "enu"}, "", "fr", "enu"},
        // System ids 10/3 give "esx"; no such entry, so the same first two letters.
        {{"esl"}, "es-ES", "", "esl"},
        // Neither: the first entry.
        {{"sve", "dex"}, "", "it", "sve"},
    };
    for (const Case& c : cases) {
        // Removes the files of the previous row, which would otherwise still be candidates for
        // this one.
        QDir(mDir.path() + "/Strings").removeRecursively();
        QDir(mDir.path()).mkpath("Strings");
        // The names Language0, Language1 make the sorted order equal to the order in the row, so
        // "first entry" means the first file listed. The primary id is 1 throughout, which leaves
        // the code as the thing to match.
        for (int i = 0; i < c.files.size(); ++i)
            WriteLanguage(c.files.at(i), QString("Language%1").arg(i), 1, i);
        System(c.preferred);
        // A fresh object per row, so no earlier selection can influence the match.
        ZLocaleSettings settings;
        settings.Initialize(c.code, false);
        EXPECT_EQ(settings.GetApplicationLanguageAbbreviation(), c.expected) << c.code.toStdString();
    }
}

TEST_F(LanguageSelectionTest, SelectionKeepsSystemNumerals)
{
    WriteLanguage("arx", "Arabic", 1, 1);
    gPlatform.systemLocale = QLocale(QLocale::Arabic, QLocale::Egypt);
    System("ar");
    mSettings.Initialize("arx", false);
    ASSERT_EQ(mSettings.GetApplicationLanguageAbbreviation(), "arx");
    // Compared with the system settings instead of a fixed value: the definition file says nothing
    // about numerals, so selecting a language must leave the system's choice in place.
    EXPECT_EQ(mSettings.GetApplicationUsesEuropeanNumerals(), mSettings.mSystemSettings.mUsesEuropeanNumerals);
    EXPECT_EQ(mSettings.GetApplicationNonEuropeanNumerals(), mSettings.mSystemSettings.mNonEuropeanNumerals);
    // One language is installed, so index 1 is out of range and is refused, not clamped. The name
    // lookup below is case-sensitive.
    EXPECT_FALSE(mSettings.ChangeSelectedLanguageByIndex(1));
    EXPECT_TRUE(mSettings.ChangeSelectedLanguageByPrimaryLanguageName("Arabic"));
    EXPECT_FALSE(mSettings.ChangeSelectedLanguageByPrimaryLanguageName("arabic"));
}

TEST_F(LanguageSelectionTest, LookupsByLanguageIds)
{
    // The prefixes A and B fix the sorted order, giving esm index 0 and esx index 1.
    WriteLanguage("esm", "A Mexico", 10, 2);
    WriteLanguage("esx", "B Espana", 10, 3);
    mSettings.Initialize("esm", false);
    // No entry has sub id 9, yet the primary id 10 still yields a Spanish code, esx. An unknown
    // primary id such as 7 gives an empty text.
    EXPECT_EQ(mSettings.GetLanguageAbbreviation(10, 9), "esx");
    EXPECT_EQ(mSettings.GetLanguageAbbreviation(10, 2), "esm");
    EXPECT_EQ(mSettings.GetLanguageAbbreviation(7, 1), "");
    // With one argument the number is a list index, not a language id. Values outside 0 to 1 give
    // an empty text here, unlike the descriptive name lookup, which falls back to the last entry.
    EXPECT_EQ(mSettings.GetLanguageAbbreviation(1), "esx");
    EXPECT_EQ(mSettings.GetLanguageAbbreviation(-1), "");
    EXPECT_EQ(mSettings.GetLanguageAbbreviation(2), "");

    ZAvailableLanguageResource* found = nullptr;
    EXPECT_TRUE(mSettings.GetLanguageResource(10, 3, &found));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->mNativeAbbreviation, "esx");
    // This lookup needs both ids to match. A miss also resets the caller's pointer to null, so the
    // result of the earlier call cannot linger, and a null output argument is allowed.
    EXPECT_FALSE(mSettings.GetLanguageResource(10, 1, &found));
    EXPECT_EQ(found, nullptr);
    EXPECT_FALSE(mSettings.GetLanguageResource(10, 1, nullptr));

    // Just the two ids are filled in, so the answer cannot come from a name or a code.
    ZAvailableLanguageResource probe;
    probe.mPrimaryLanguageID = 10;
    probe.mSubLanguageID = 2;
    EXPECT_TRUE(mSettings.IsLanguageAlreadyDefined(probe));
    probe.mSubLanguageID = 4;
    EXPECT_FALSE(mSettings.IsLanguageAlreadyDefined(probe));
}

TEST_F(LanguageSelectionTest, NamesCarryDirectionMarks)
{
    Lines hebrew = Definition("heb", "Ivrit", 13, 1);
    Set(hebrew, "STR_UI_LAYOUT_RIGHT_TO_LEFT", "True");
    Write("Ostrana_heb.txt", hebrew);
    WriteLanguage("enu", "English", 9, 1);
    mSettings.Initialize("enu", false);

    // The stale entry shows that the list is replaced, not extended. The return value is the index
    // of the selected language.
    QStringList names {"stale"};
    EXPECT_EQ(mSettings.GetAvailablePrimaryLanguageNames(names, false), 0);
    // U+202A and U+202B are the Unicode marks that open left-to-right and right-to-left embedding,
    // chosen by each language's own layout direction.
    EXPECT_EQ(names, QStringList({QChar(0x202A) + QString("English"), QChar(0x202B) + QString("Ivrit")}));
    EXPECT_EQ(mSettings.GetAvailablePrimaryLanguageNames(names, true), 0);
    EXPECT_EQ(names, QStringList({QChar(0x202A) + QString("English2"), QChar(0x202B) + QString("Ivrit2")}));

    ASSERT_TRUE(mSettings.ChangeSelectedLanguageByAbbreviation("heb"));
    // Once the right-to-left language is selected, the names come back without marks, and the
    // returned index moves to 1.
    EXPECT_EQ(mSettings.GetAvailablePrimaryLanguageNames(names, false), 1);
    EXPECT_EQ(names, QStringList({"English", "Ivrit"}));
}

TEST_F(LanguageSelectionTest, ListenersAndChangeRequests)
{
    WriteLanguage("dex", "Deutsch", 7, 1);
    WriteLanguage("enu", "English", 9, 1);
    mSettings.Initialize("dex", false);

    CountingCustomer a, b;
    mSettings.AddCustomer(&a);
    mSettings.AddCustomer(&b);
    // Registering a listener twice is allowed and doubles its calls: two change requests give a
    // four calls and b two.
    mSettings.AddCustomer(&a);
    mSettings.NotifyCustomers(ZLocaleSettings::LanguageChangeRequest);
    mSettings.NotifyCustomers(ZLocaleSettings::DateTimeFormatChangeRequest);
    mSettings.NotifyCustomers(ZLocaleSettings::LocaleChanged);
    // The value 4 matches none of the kinds above and must reach no listener.
    mSettings.NotifyCustomers(static_cast<ZLocaleSettings::LocaleSettingsCustomerNotification>(4));
    EXPECT_EQ(a.mRequests, 4);
    EXPECT_EQ(a.mNotifications, 2);
    EXPECT_EQ(b.mRequests, 2);
    EXPECT_EQ(b.mNotifications, 1);

    // Takes away one of a's two registrations, so from here on a is called once per request.
    mSettings.RemoveCustomer(&a);
    EXPECT_TRUE(mSettings.RequestChangeSelectedLanguageByIndex(1));
    // A request asks the listeners and does not switch the language itself, so the index stays at
    // 0.
    EXPECT_EQ(mSettings.mSelectedLanguageIndex, 0);
    EXPECT_FALSE(mSettings.RequestChangeSelectedLanguageByIndex(2));
    EXPECT_TRUE(mSettings.RequestChangeSelectedLanguageByAbbreviation("enu"));
    EXPECT_FALSE(mSettings.RequestChangeSelectedLanguageByAbbreviation("ita"));
    // The two valid requests add two calls to each listener, 4 to 6 and 2 to 4; the refused ones
    // add none.
    EXPECT_EQ(a.mRequests, 6);
    EXPECT_EQ(b.mRequests, 4);
    EXPECT_EQ(mSettings.GetApplicationLanguageAbbreviation(), "dex");
    mSettings.RemoveCustomer(&a);
    // Both registrations of a are gone by now, so this checks that removing an unknown listener
    // does no harm.
    mSettings.RemoveCustomer(&a);
    mSettings.RemoveCustomer(&b);
    EXPECT_TRUE(mSettings.mCustomers.empty());
}

TEST_F(LanguageSelectionTest, ListenersMayChangeTheListDuringAWalk)
{
    WriteLanguage("enu", "English", 9, 1);

    // The four entry points that call listeners; each must cope with a list that changes while it
    // is being walked.
    const std::pair<const char*, std::function<void(ZLocaleSettings&)>> walks[] = {
        {"notify request", [](ZLocaleSettings& s) { s.NotifyCustomers(ZLocaleSettings::LanguageChangeRequest); }},
        {"notify changed", [](ZLocaleSettings& s) { s.NotifyCustomers(ZLocaleSettings::LocaleChanged); }},
        {"by index", [](ZLocaleSettings& s) { EXPECT_TRUE(s.RequestChangeSelectedLanguageByIndex(0)); }},
        {"by code", [](ZLocaleSettings& s) { EXPECT_TRUE(s.RequestChangeSelectedLanguageByAbbreviation("enu")); }},
    };
    for (const auto& walk : walks) {
        SCOPED_TRACE(walk.first);
        // a removes itself, b removes d (not yet called) and adds e; every
        // other listener is called once and e waits for the next walk.
        ScriptedCustomer a, b, c, d, e;
        // Together with e these make nine additions during one walk of a four-entry list, enough
        // to force growth that a walk relying on old storage would not survive. The listeners are
        // declared before the settings, so they outlive the object that holds their addresses.
        std::vector<ScriptedCustomer> fillers(8);
        ZLocaleSettings settings;
        settings.Initialize("enu", false);
        a.mOnCall = [&] { settings.RemoveCustomer(&a); };
        b.mOnCall = [&] {
            settings.RemoveCustomer(&d);
            settings.AddCustomer(&e);
            for (ScriptedCustomer& f : fillers)
                settings.AddCustomer(&f);
        };
        // The order matters: d has to come after b, so that it is still waiting when b removes it.
        for (ScriptedCustomer* customer : {&a, &b, &c, &d})
            settings.AddCustomer(customer);
        walk.second(settings);
        EXPECT_EQ(a.mCalls, 1);
        EXPECT_EQ(b.mCalls, 1);
        EXPECT_EQ(c.mCalls, 1);
        EXPECT_EQ(d.mCalls, 0);
        EXPECT_EQ(e.mCalls, 0);
        EXPECT_EQ(fillers.front().mCalls, 0);

        // The second walk must not alter the list again. It shows the result of the first: a stays
        // at one call, c reaches two, and e gets its first.
        b.mOnCall = nullptr;
        walk.second(settings);
        EXPECT_EQ(a.mCalls, 1);
        EXPECT_EQ(c.mCalls, 2);
        EXPECT_EQ(e.mCalls, 1);
        // a and d are already out. If b's step had registered a listener twice, one entry would
        // survive this and the list would not be empty.
        for (ScriptedCustomer* customer : {&b, &c, &e})
            settings.RemoveCustomer(customer);
        for (ScriptedCustomer& f : fillers)
            settings.RemoveCustomer(&f);
        EXPECT_TRUE(settings.mCustomers.empty());
    }
}

TEST_F(LanguageSelectionTest, PlatformTagsToCodes)
{
    // Language and region decide together: sv-FI gives fin but sv-SE gives sve. A Spanish region
    // without a row of its own, such as AR, gives esl, and an empty tag gives enu.
    const std::pair<const char*, const char*> cases[] = {
        {"ug-CN", "chz"}, {"sv-FI", "fin"}, {"es-AR", "esl"}, {"pt-AO", "ptp"}, {"zh-TW", "enu"},
        {"ar-EG", "arx"}, {"zh-Hant", "chx"}, {"zh-Hans-HK", "enu"}, {"es-MX", "esm"}, {"gl-ES", "esx"},
        {"fr-CA", "frc"}, {"fr-BE", "frf"}, {"pt-BR", "ptb"}, {"ko", "kor"}, {"ko-KR", "enu"},
        {"nn-NO", "nor"}, {"sv-SE", "sve"}, {"EN", "enu"}, {"he", "heb"}, {"", "enu"},
    };
    for (const auto& c : cases) {
        QString tag = c.first;
        EXPECT_EQ(mSettings.ConvertAndroidLanguageTag(tag), c.second) << c.first;
        // The conversion must leave the caller's string as it was.
        EXPECT_EQ(tag, c.first);
    }
}

TEST_F(LanguageSelectionTest, LanguageIdsToCodesNamesAndWebFiles)
{
    struct Case { int primary; int sub; const char* code; const char* name; };
    // Names are HTML text with numeric character references, so &#241; stands for an n with tilde.
    // The sub id separates variants of one primary id, as with 4/1 and 4/2, and the unknown
    // primary id 99 falls back to English.
    const Case cases[] = {
        {4, 1, "chx", "&#20013;&#25991; (&#32321;&#39636;)"},
        {4, 2, "chz", "&#20013;&#25991; (&#31616;&#20307;)"},
        {10, 2, "esm", "Espa&#241;ol (M&#233;xico)"},
        {10, 3, "esx", "Espa&#241;ol (Espa&#241;a)"},
        {10, 21, "esl", "Espa&#241;ol (Am&#233rica Latina)"},
        {12, 1, "frf", "Fran&#231;ais (France)"},
        {12, 3, "frc", "Fran&#231;ais (Canada)"},
        {22, 1, "ptb", "Portugu&#234;s (Brasil)"},
        {25, 0, "rux", "Pycck&#1080;&#1081"},
        {63, 0, "kkz", "&#1050;&#1072;&#1079;&#1072;&#1082;"},
        {9, 1, "enu", "English"},
        {99, 0, "enu", "English"},
    };
    for (const Case& c : cases) {
        QString code, web, name;
        // A static call that fills three output strings, so neither definition files nor
        // Initialize are needed.
        ZLocaleSettings::FindLanguageAbbreviation(c.primary, c.sub, code, web, name);
        EXPECT_EQ(code, c.code) << c.primary;
        EXPECT_EQ(name, c.name) << c.primary;
        // The web file name is built from the code, so chx leads to Ostra_chx.json.
        EXPECT_EQ(web, QString("Ostra_%1.json").arg(c.code));
    }
    EXPECT_EQ(mSettings.GetTorvuRecognizedLanguageDescriptiveName(ZAvailableLanguageResource::LANG_ENGLISH,
                                                                  ZAvailableLanguageResource::SUBLANG_ENGLISH_US),
              "Not Implemented");
}
