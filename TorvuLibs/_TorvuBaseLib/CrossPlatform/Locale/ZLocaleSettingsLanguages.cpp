// The list of available languages of ZLocaleSettings: definition files,
// choosing the application language, code tables and listeners.
#include "Locale/ZLocaleSettings.h"

#include "Locale/LocaleSettingsCustomer.h"
#include "System/ZModuleInstance.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QTextStream>

#include <algorithm>

namespace {

// One entry for each key that a definition file has to contain. RequiredKeyCount sizes the seen
// table and ends the reading loop, so a new key goes before it and needs a matching mark() call;
// without that call no file would be accepted. The numeric separator has no entry, so a file may
// leave it out.
enum RequiredKey {
    KeyPrimary,
    KeySub,
    KeyDescription,
    KeyDescription2,
    KeyAbbreviation,
    KeyDecimalPoint,
    KeyArgumentSeparator,
    KeyHoursMinutes,
    KeyMinutesSeconds,
    KeyDateSeparator,
    Key24Hour,
    KeyDateOrder,
    KeyRightToLeft,
    RequiredKeyCount
};

// Reads the ids of the definition files as hexadecimal, so "0A" gives 10, the number used for
// Spanish in kLanguages. Text that does not parse gives 0 and raises no error.
int HexValue(const QString& text)
{
    return text.toInt(nullptr, 16);
}

struct TagRule
{
    // True compares just the start of the language tag, false the whole tag.
    bool prefix;
    const char* tag;
    const char* code;
};

// ConvertAndroidLanguageTag takes the first rule that fits, so the exact regional tags must stand
// before the prefix of the same language. "es-MX" gives "esm", while "es-AR" passes the exact
// rules and reaches the prefix "es", which gives "esl". With the prefix first, "es-MX" would give
// "esl" too.
const TagRule kTagRules[] = {
    {true, "ar", "arx"},
    {false, "zh-Hans", "chz"}, {false, "zh-Hans-CN", "chz"}, {false, "zh-Hans-SG", "chz"},
    {false, "zh-Hans-MO", "chz"}, {false, "ug-CN", "chz"}, {false, "ii-CN", "chz"},
    {false, "zh-Hant", "chx"}, {false, "zh-Hant-MO", "chx"},
    {true, "en", "enu"},
    {false, "es-MX", "esm"},
    {false, "es-ES", "esx"}, {false, "ca-ES", "esx"}, {false, "gl-ES", "esx"},
    {true, "es", "esl"},
    {true, "cs", "ces"},
    {true, "da", "dan"},
    {true, "de", "dex"},
    {false, "sv-FI", "fin"},
    {false, "fr-CA", "frc"},
    {true, "fr", "frf"},
    {true, "it", "ita"},
    {true, "ja", "jpn"},
    {true, "kk", "kkz"},
    {true, "nl", "nlx"},
    {true, "nn", "nor"},
    {true, "pl", "pol"},
    {false, "pt-BR", "ptb"},
    {true, "pt", "ptp"},
    {true, "ru", "rux"},
    {false, "ko", "kor"},
    {true, "sk", "skx"},
    {true, "sv", "sve"},
    {true, "th", "tha"},
    {true, "tr", "trx"},
    {true, "vi", "vix"},
    {true, "he", "heb"},
};

// sub -1 matches any sub-language.
struct LanguageEntry
{
    int primary;
    int sub;
    const char* code;
    // Plain ASCII, with other letters written as HTML character references, so it has to be shown
    // as HTML.
    const char* nativeName;
};

// Searched from the top, so a row with a definite sub-language must come before the -1 row of the
// same primary id. For primary 10, sub 2 gives "esm" and sub 5 falls through to "esl". English has
// no row because FindLanguageAbbreviation starts from it as its default.
const LanguageEntry kLanguages[] = {
    {1, -1, "arx", "&#1575;&#1604;&#1593;&#1585;&#1576;&#1610;&#1577;"},
    {4, 1, "chx", "&#20013;&#25991; (&#32321;&#39636;)"},
    {4, -1, "chz", "&#20013;&#25991; (&#31616;&#20307;)"},
    {5, -1, "ces", "&#269;esky"},
    {6, -1, "dan", "Dansk"},
    {7, -1, "dex", "Deutsch"},
    {10, 2, "esm", "Espa&#241;ol (M&#233;xico)"},
    {10, 3, "esx", "Espa&#241;ol (Espa&#241;a)"},
    {10, -1, "esl", "Espa&#241;ol (Am&#233rica Latina)"},
    {11, -1, "fin", "Suomi"},
    {12, 1, "frf", "Fran&#231;ais (France)"},
    {12, -1, "frc", "Fran&#231;ais (Canada)"},
    {13, -1, "heb", "&#1506;&#1489;&#1512;&#1497;&#1514;"},
    {16, -1, "ita", "Italiano"},
    {17, -1, "jpn", "&#26085;&#26412;&#35486;"},
    {18, -1, "kor", "&#54620;&#44397;&#50612;"},
    {19, -1, "nlx", "Nederlands"},
    {20, -1, "nor", "Norsk"},
    {21, -1, "pol", "Polski"},
    {22, 2, "ptp", "Portugu&#234;s (Portuguesa)"},
    {22, -1, "ptb", "Portugu&#234;s (Brasil)"},
    {25, -1, "rux", "Pycck&#1080;&#1081"},
    {27, -1, "skx", "Slovak"},
    {29, -1, "sve", "Svenska"},
    {30, -1, "tha", "&#3742;&#3762;&#3754;&#3762;&#3780;&#3735;"},
    {31, -1, "trx", "T&#252;rk&#231;e"},
    {42, -1, "vix", "Ti&#x1EBF;ng Vi&#xEA;&#x323;t"},
    {63, -1, "kkz", "&#1050;&#1072;&#1079;&#1072;&#1082;"},
};

// The code the system's language ids stand for; empty when unknown.
QString CodeForSystemIDs(int primary, int sub)
{
    // The sub-language matters just for ids 4, 10, 12 and 22; there one code is the fallback for
    // the sub ids not named. For example 12 with sub 1 gives "frf", and 12 with any other sub
    // gives "frc".
    switch (primary) {
    case 1: return QStringLiteral("arx");
    case 4: return sub == 1 ? QStringLiteral("chx") : QStringLiteral("chz");
    case 6: return QStringLiteral("dan");
    case 7: return QStringLiteral("dex");
    case 9: return QStringLiteral("enu");
    case 10:
        if (sub == 2)
            return QStringLiteral("esm");
        return sub == 3 ? QStringLiteral("esx") : QStringLiteral("esl");
    case 12: return sub == 1 ? QStringLiteral("frf") : QStringLiteral("frc");
    case 13: return QStringLiteral("heb");
    case 16: return QStringLiteral("ita");
    case 17: return QStringLiteral("jpn");
    case 18: return QStringLiteral("kor");
    case 19: return QStringLiteral("nlx");
    case 20: return QStringLiteral("nor");
    case 22: return sub == 2 ? QStringLiteral("ptp") : QStringLiteral("ptb");
    case 25: return QStringLiteral("rux");
    case 29: return QStringLiteral("sve");
    case 31: return QStringLiteral("trx");
    default: return QString();
    }
}

} // namespace

// Rebuilds the list and then selects from it, in a fixed order: the system record must be read
// before SetLanguageCode, which falls back on its abbreviation and ids and copies its native
// digits. If no file can be used, the application record keeps what Initialize() put there.
void ZLocaleSettings::Initialize(const QString& code, bool useSystemFormats)
{
    mAvailableLanguages.clear();
    Initialize();

    // cleanPath drops a trailing slash, so one is added again at the end; the loop below joins
    // folder and file name without a separator.
    const QString folder =
        QDir::cleanPath(QDir::cleanPath(ZModuleInstance::GetResourcePath().path()) + QStringLiteral("/Strings/"))
        + QLatin1Char('/');
    const QString pattern = ZModuleInstance::GetModuleName() + QStringLiteral("_*.txt");
    // Sorting by name makes the result independent of the order in which the file system lists the
    // files, which matters for entries with equal descriptions.
    const QStringList names =
        QDir(folder).entryList(QStringList(pattern), QDir::Files, QDir::Name | QDir::IgnoreCase);
    if (names.isEmpty())
        qDebug("WARNING: No candidate resource string files found!");

    ZAvailableLanguageResource record;
    for (const QString& name : names) {
        if (!ExtractLanguageDefinitionFromFile(folder + name, record))
            continue;
        // Finds the first entry with a greater description and inserts before it, which keeps the
        // list in ascending order. With "Dansk" and "Suomi" present, "Deutsch" goes between them.
        // Equal descriptions stay in file name order. The comparison goes by character code, not
        // by the rules of a language.
        auto pos = std::find_if(mAvailableLanguages.begin(), mAvailableLanguages.end(),
                                [&record](const ZAvailableLanguageResource& entry) {
                                    return entry.mNativeDescription > record.mNativeDescription;
                                });
        mAvailableLanguages.insert(pos, record);
    }
    if (mAvailableLanguages.empty())
        qDebug("WARNING: No language resource string files found!");

    // A starting value that a successful selection replaces. It stays 0 when the list is empty, so
    // check the list before using the index.
    mSelectedLanguageIndex = 0;
    SetLanguageCode(code);

    // Has to follow SetLanguageCode, because selecting a language overwrites the whole application
    // record and would discard formats copied earlier.
    if (useSystemFormats)
        mApplicationSettings.CopyLocaleFormatStrings(mSystemSettings);
}

// Fills the record line by line, so after a false return some fields may already hold values of
// the rejected file. The caller must not use the record then; Initialize skips it.
bool ZLocaleSettings::ExtractLanguageDefinitionFromFile(const QString& path, ZAvailableLanguageResource& record)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream in(&file);
    // The encoding must be set before the first read. UTF-8 is the default, and a UTF-16 or UTF-32
    // byte order mark at the start of the file overrides it.
    in.setCodec("UTF-8");
    in.setAutoDetectUnicode(true);

    bool seen[RequiredKeyCount] = {};
    int seenCount = 0;
    // Counts each key once, so a repeated line cannot make up for a missing one. The repeated
    // value still replaces the earlier one.
    const auto mark = [&seen, &seenCount](RequiredKey key) {
        if (!seen[key]) {
            seen[key] = true;
            ++seenCount;
        }
    };
    // The caller may pass a record filled from another file, so its decimal point may be compared
    // only after this file has set it. In a definition file the decimal point must therefore
    // precede the numeric separator for the check to work.
    bool decimalPointRead = false;

    while (seenCount < RequiredKeyCount && !in.atEnd()) {
        const QString line = in.readLine();
        // The test for an empty line has to come first, since at(0) needs at least one character.
        // Lines starting with a slash are skipped as comments.
        if (line.isEmpty() || line.at(0) == QLatin1Char('/'))
            continue;
        // Empty parts are kept so that a line with nothing in its middle field, or an empty value,
        // still has three fields. A value containing a tab makes four, and the line is ignored.
        const QStringList fields = line.split(QLatin1Char('\t'), Qt::KeepEmptyParts);
        if (fields.size() != 3)
            continue;
        const QString& key = fields.at(0);
        const QString& value = fields.at(2);
        if (key == QLatin1String("STR_PRIMARY_LANGUAGE_ID")) {
            record.mPrimaryLanguageID = HexValue(value);
            mark(KeyPrimary);
        } else if (key == QLatin1String("STR_SUB_LANGUAGE_ID")) {
            record.mSubLanguageID = HexValue(value);
            mark(KeySub);
        } else if (key == QLatin1String("STR_NATIVE_LANGUAGE_DESCRIPTION")) {
            record.mNativeDescription = value;
            mark(KeyDescription);
        } else if (key == QLatin1String("STR_NATIVE_LANGUAGE_DESCRIPTION2")) {
            record.mNativeDescription2 = value;
            mark(KeyDescription2);
        } else if (key == QLatin1String("STR_NATIVE_LANGUAGE_ABBREVIATION")) {
            record.mNativeAbbreviation = value;
            mark(KeyAbbreviation);
        } else if (key == QLatin1String("STR_DECIMAL_POINT")) {
            record.mDecimalPoint = value;
            decimalPointRead = true;
            mark(KeyDecimalPoint);
        } else if (key == QLatin1String("STR_NUMERIC_SEPERATOR")) {
            // A group separator equal to the decimal point would make numbers ambiguous.
            record.mNumericSeparator =
                decimalPointRead && value == record.mDecimalPoint ? QStringLiteral(" ") : value;
        } else if (key == QLatin1String("STR_FUNCTION_ARGUMENT_SEPARATOR")) {
            record.mFunctionArgumentSeparator = value;
            mark(KeyArgumentSeparator);
        } else if (key == QLatin1String("STR_HOURS_MINUTES_SEPARATOR")) {
            record.mHoursMinutesSeparator = value;
            mark(KeyHoursMinutes);
        } else if (key == QLatin1String("STR_MINUTES_SECONDS_SEPARATOR")) {
            record.mMinutesSecondsSeparator = value;
            mark(KeyMinutesSeconds);
        } else if (key == QLatin1String("STR_NUMERIC_DATE_SEPARATOR")) {
            record.mNumericDateSeparator = value;
            mark(KeyDateSeparator);
        } else if (key == QLatin1String("STR_24_HOUR_CLOCK_BOOLEAN")) {
            // The spelling must be exactly "True"; other text means a 12-hour clock, yet the key
            // counts as present.
            record.m24HourClock = value == QLatin1String("True");
            mark(Key24Hour);
        } else if (key == QLatin1String("STR_DEFAULT_DATE_COMPONENT_ORDER")) {
            record.mDefaultDateComponentOrder = value;
            mark(KeyDateOrder);
        } else if (key == QLatin1String("STR_UI_LAYOUT_RIGHT_TO_LEFT")) {
            // Upper and lower case are treated alike here, so "TRUE" and "true" also turn the
            // layout on.
            record.mRightToLeftLayout = value.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
            mark(KeyRightToLeft);
        }
    }
    if (seenCount < RequiredKeyCount)
        return false;
    record.mFileName = path;
    return true;
}

// The other selecting methods end here, which keeps the application record and the selected index
// in step. An index past the end changes neither.
bool ZLocaleSettings::ChangeSelectedLanguageByIndex(std::size_t index)
{
    if (index >= mAvailableLanguages.size())
        return false;
    // Replaces the whole record by a copy, so later changes to the application settings leave the
    // list entry untouched, and earlier ones are lost.
    mApplicationSettings = mAvailableLanguages[index];
    // Native digits always follow the system.
    mApplicationSettings.mUsesEuropeanNumerals = mSystemSettings.mUsesEuropeanNumerals;
    mApplicationSettings.mNonEuropeanNumerals = mSystemSettings.mNonEuropeanNumerals;
    mSelectedLanguageIndex = static_cast<std::int64_t>(index);
    return true;
}

bool ZLocaleSettings::ChangeSelectedLanguageByAbbreviation(const QString& code)
{
    // The comparison is exact and respects case. If two files share an abbreviation, the one
    // earlier in the sorted list wins.
    for (std::size_t i = 0; i < mAvailableLanguages.size(); ++i) {
        if (mAvailableLanguages[i].mNativeAbbreviation == code)
            return ChangeSelectedLanguageByIndex(i);
    }
    return false;
}

// Offered with ZLocaleSettings's interface; only the tests ask for it.
bool ZLocaleSettings::ChangeSelectedLanguageByPrimaryLanguageName(const QString& name)
{
    for (std::size_t i = 0; i < mAvailableLanguages.size(); ++i) {
        if (mAvailableLanguages[i].mNativeDescription == name)
            return ChangeSelectedLanguageByIndex(i);
    }
    return false;
}

// An empty code asks for the system's language. True means that some language was selected,
// possibly a fallback and not the requested one. False is left for an empty list.
bool ZLocaleSettings::SetLanguageCode(const QString& code)
{
    if (!code.isEmpty() && ChangeSelectedLanguageByAbbreviation(code))
        return true;
    if (FindBestLanguageMatch(mSystemSettings.mNativeAbbreviation))
        return true;
    qDebug("WARNING: Language resource string file did not load!");
    return false;
}

// Tries ever looser matches and stops at the first success: the code itself, the code for the
// system's ids, the first two letters, English, then the first entry. It fails just when the list
// is empty.
bool ZLocaleSettings::FindBestLanguageMatch(const QString& code)
{
    if (ChangeSelectedLanguageByAbbreviation(code))
        return true;
    if (ChangeSelectedLanguageByAbbreviation(
            CodeForSystemIDs(mSystemSettings.mPrimaryLanguageID, mSystemSettings.mSubLanguageID)))
        return true;
    // Helps when the system and the files use different third letters. With system id 27, which
    // CodeForSystemIDs does not know, "SKY" becomes "sk" and finds "skx". The entry's own
    // abbreviation is not lowered, so the files must use small letters.
    const QString prefix = code.left(2).toLower();
    for (std::size_t i = 0; i < mAvailableLanguages.size(); ++i) {
        if (mAvailableLanguages[i].mNativeAbbreviation.left(2) == prefix)
            return ChangeSelectedLanguageByIndex(i);
    }
    if (ChangeSelectedLanguageByAbbreviation(QStringLiteral("enu")))
        return true;
    return ChangeSelectedLanguageByIndex(0);
}

// Offered with ZLocaleSettings's interface; only the tests ask for it.
QString ZLocaleSettings::GetSpecifiedLanguageDescriptiveName(std::size_t index) const
{
    if (mAvailableLanguages.empty())
        return QString();
    // An index past the end is clamped to the last entry: with three languages, index 9 reads
    // entry 2. The empty list is handled before, as size() - 1 would wrap around.
    return mAvailableLanguages[std::min(index, mAvailableLanguages.size() - 1)].mNativeDescription;
}

// Offered with ZLocaleSettings's interface; only the tests ask for it.
int ZLocaleSettings::GetSpecifiedLanguagePrimaryID(std::size_t index, int* sub) const
{
    if (mAvailableLanguages.empty()) {
        if (sub)
            *sub = 0;
        return 0;
    }
    const ZAvailableLanguageResource& entry = mAvailableLanguages[std::min(index, mAvailableLanguages.size() - 1)];
    // The caller may pass null when the sub-language is of no interest.
    if (sub)
        *sub = entry.mSubLanguageID;
    return entry.mPrimaryLanguageID;
}

// Offered with ZLocaleSettings's interface; only the tests ask for it.
QString ZLocaleSettings::GetLanguageAbbreviation(int index) const
{
    // Unlike the two getters above, a bad index is not clamped but gives empty text.
    if (index < 0 || static_cast<std::size_t>(index) >= mAvailableLanguages.size())
        return QString();
    return mAvailableLanguages[static_cast<std::size_t>(index)].mNativeAbbreviation;
}

// Offered with ZLocaleSettings's interface; only the tests ask for it.
QString ZLocaleSettings::GetLanguageAbbreviation(int primary, int sub) const
{
    const ZAvailableLanguageResource* samePrimary = nullptr;
    for (const ZAvailableLanguageResource& entry : mAvailableLanguages) {
        if (entry.mPrimaryLanguageID != primary)
            continue;
        if (entry.mSubLanguageID == sub)
            return entry.mNativeAbbreviation;
        // Overwritten by each further entry of the same primary language, so without an exact
        // match the last one in list order supplies the abbreviation.
        samePrimary = &entry;
    }
    return samePrimary ? samePrimary->mNativeAbbreviation : QString();
}

// Offered with ZLocaleSettings's interface; only the tests ask for it.
bool ZLocaleSettings::GetLanguageResource(int primary, int sub, ZAvailableLanguageResource** out)
{
    for (ZAvailableLanguageResource& entry : mAvailableLanguages) {
        if (entry.mPrimaryLanguageID == primary && entry.mSubLanguageID == sub) {
            // Points into mAvailableLanguages, so it is valid until the list is next changed, for
            // instance by Initialize with a code. Writing through it does not alter the
            // application record.
            if (out)
                *out = &entry;
            return true;
        }
    }
    if (out)
        *out = nullptr;
    return false;
}

// Offered with ZLocaleSettings's interface; only the tests ask for it.
bool ZLocaleSettings::IsLanguageAlreadyDefined(ZAvailableLanguageResource& record) const
{
    return std::any_of(mAvailableLanguages.begin(), mAvailableLanguages.end(),
                       [&record](const ZAvailableLanguageResource& entry) {
                           return entry.IsExactLanguageIDMatch(record);
                       });
}

// Offered with ZLocaleSettings's interface; only the tests ask for it.
std::int64_t ZLocaleSettings::GetAvailablePrimaryLanguageNames(QStringList& names, bool useSecondName) const
{
    // The names keep the order of mAvailableLanguages, so the returned index fits both. It is -1
    // before a list has been built.
    names.clear();
    const bool markDirection = !mApplicationSettings.mRightToLeftLayout;
    for (const ZAvailableLanguageResource& entry : mAvailableLanguages) {
        QString name = useSecondName ? entry.mNativeDescription2 : entry.mNativeDescription;
        // Puts a Unicode embedding mark in front, right-to-left (0x202B) or left-to-right
        // (0x202A), so each name runs in its own direction. A marked name no longer equals the
        // stored description; select by index, not by this text.
        if (markDirection)
            name.prepend(QChar(entry.mRightToLeftLayout ? 0x202B : 0x202A));
        names.append(name);
    }
    return mSelectedLanguageIndex;
}

// Offered with ZLocaleSettings's interface; only the tests ask for it.
QString ZLocaleSettings::GetTorvuRecognizedLanguageDescriptiveName(
    ZAvailableLanguageResource::PrimaryLanguageIDs, ZAvailableLanguageResource::SubLanguageIDs) const
{
    return QStringLiteral("Not Implemented");
}

// Offered with ZLocaleSettings's interface; nothing here asks for it yet.
void ZLocaleSettings::UpdateStartupConfiguration(std::size_t)
{
}

// Offered with ZLocaleSettings's interface; only the tests ask for it.
QString ZLocaleSettings::ConvertAndroidLanguageTag(QString& tag) const
{
    // The order of the table decides, as the first fitting rule returns. The comparison respects
    // case, and a tag without a rule gives "enu".
    for (const TagRule& rule : kTagRules) {
        const QLatin1String ruleTag(rule.tag);
        if (rule.prefix ? tag.startsWith(ruleTag) : tag == ruleTag)
            return QLatin1String(rule.code);
    }
    return QStringLiteral("enu");
}

// Offered with ZLocaleSettings's interface; only the tests ask for it.
void ZLocaleSettings::FindLanguageAbbreviation(int primary, int sub, QString& code, QString& webFile,
                                               QString& nativeName)
{
    // These defaults serve English as well as unknown ids, since neither has a row in the table.
    code = QStringLiteral("enu");
    nativeName = QStringLiteral("English");
    for (const LanguageEntry& entry : kLanguages) {
        if (entry.primary == primary && (entry.sub < 0 || entry.sub == sub)) {
            code = QLatin1String(entry.code);
            nativeName = QLatin1String(entry.nativeName);
            break;
        }
    }
    // Built after the search so that it follows the final code: primary 7 gives "Ostra_dex.json".
    webFile = QStringLiteral("Ostra_") + code + QStringLiteral(".json");
}

// Offered with ZLocaleSettings's interface; only the tests ask for it.
void ZLocaleSettings::AddCustomer(LocaleSettingsCustomer* customer)
{
    // The list holds a plain pointer, so a listener must be removed before it is destroyed.
    mCustomers.Append(customer);
}

// Offered with ZLocaleSettings's interface; only the tests ask for it.
void ZLocaleSettings::RemoveCustomer(LocaleSettingsCustomer* customer)
{
    // Takes out one entry per call; a listener that is not in the list is ignored.
    const int index = mCustomers.IndexOf([customer](const LocaleSettingsCustomer* c) { return c == customer; });
    if (index >= 0)
        mCustomers.TakeAt(std::size_t(index));
}

// Offered with ZLocaleSettings's interface; only the tests ask for it.
void ZLocaleSettings::NotifyCustomers(LocaleSettingsCustomerNotification notification)
{
    switch (notification) {
    // The three kinds of request lead to the same call without an argument, so listeners cannot
    // tell them apart.
    case LanguageChangeRequest:
    case NumberFormatChangeRequest:
    case DateTimeFormatChangeRequest:
        AskCustomersToChange();
        break;
    case LocaleChanged:
        // Listeners may remove themselves or others while they are told.
        mCustomers.Walk([](LocaleSettingsCustomer* customer) {
            customer->OnLocaleNotification();
            return true;
        });
        break;
    // The enum is based on int, so a converted number may arrive here; it reaches no listener.
    default:
        break;
    }
}

void ZLocaleSettings::AskCustomersToChange()
{
    mCustomers.Walk([](LocaleSettingsCustomer* customer) {
        customer->OnLocaleChangeRequest();
        return true;
    });
}

// Offered with ZLocaleSettings's interface; only the tests ask for it.
bool ZLocaleSettings::RequestChangeSelectedLanguageByIndex(std::size_t index)
{
    if (index >= mAvailableLanguages.size())
        return false;
    // The index has been checked but is not passed on. True means that the listeners were asked,
    // not that the language changed.
    AskCustomersToChange();
    return true;
}

// Offered with ZLocaleSettings's interface; only the tests ask for it.
bool ZLocaleSettings::RequestChangeSelectedLanguageByAbbreviation(const QString& code)
{
    // Uses the same exact comparison as ChangeSelectedLanguageByAbbreviation, so an accepted code
    // is one that method can select.
    const bool known = std::any_of(mAvailableLanguages.begin(), mAvailableLanguages.end(),
                                   [&code](const ZAvailableLanguageResource& entry) {
                                       return entry.mNativeAbbreviation == code;
                                   });
    if (!known)
        return false;
    AskCustomersToChange();
    return true;
}
