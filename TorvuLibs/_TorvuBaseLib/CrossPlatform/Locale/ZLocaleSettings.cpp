/*
 * Keeps two sets of language conventions, one filled from the platform and one the application
 * works with. Initialize reads the first and copies it whole over the second, so overrides have to
 * come after it or they are lost. The getters, setters and Force functions here work on the
 * application set. A language is carried as a primary number, a sub number and an abbreviation;
 * file name suffixes and a few language-specific behaviours are derived from the abbreviation.
 */
#include "Locale/ZLocaleSettings.h"

#include "Locale/ZPlatformLocale.h"

#include <clocale>

// Constructed during static initialisation, so static initialisers in other source files must not
// count on it being ready. Platform values arrive only with Initialize.
ZLocaleSettings ZLocaleSettings::sLocaleSettingsInstance;

ZLocaleSettings::ZLocaleSettings() = default;
ZLocaleSettings::~ZLocaleSettings() = default;

void ZLocaleSettings::Initialize()
{
    GetSystemSettings();
    // Copies every field, so a second Initialize also discards whatever was forced or set since
    // the first.
    mApplicationSettings = mSystemSettings;
}

namespace {
// Ties a platform language tag to the numbers and the abbreviation used for it here.
struct PreferredLanguage
{
    const char* code;
    int primary;
    int sub;
    const char* abbreviation;
};

// Tags are compared whole, so the order of rows does not matter and a regional tag does not fall
// back to its base: "es-MX" has no row and does not match "es".
const PreferredLanguage kPreferredLanguages[] = {
    {"en", 9, 1, "enu"},     {"en-US", 9, 1, "enu"},   {"es", 10, 0, "esx"},    {"de", 7, 0, "dex"},
    {"it", 16, 0, "ita"},    {"pt", 22, 0, "ptb"},     {"nl", 19, 0, "nlx"},    {"da", 6, 0, "dan"},
    {"sv", 29, 0, "sve"},    {"fr", 12, 0, "frf"},     {"tr", 31, 0, "trx"},    {"nb", 20, 1, "nor"},
    {"ru", 25, 0, "rux"},    {"kk", 63, 0, "kkz"},     {"es-ES", 10, 3, "esx"}, {"es-419", 10, 21, "esl"},
    {"fr-CA", 12, 3, "frc"}, {"pt-BR", 22, 1, "ptb"},  {"pt-PT", 22, 2, "ptp"},
};
}

void ZLocaleSettings::GetSystemSettings()
{
    // Failing is harmless: the C library then keeps its current character type.
    std::setlocale(LC_CTYPE, "en_US.UTF-8");

    const ZPlatformLocaleInfo platform = ZPlatformLocale::Read();
    // With no preferred language the system set stays entirely as it was, separators included.
    if (platform.preferredLanguages.isEmpty())
        return;

    // Only the first preference is looked up. If no row matches it, the numbers and the
    // abbreviation keep their earlier values, while the formats below are still taken from the
    // locale.
    const QString& first = platform.preferredLanguages.first();
    for (const PreferredLanguage& entry : kPreferredLanguages) {
        if (first == QLatin1String(entry.code)) {
            mSystemSettings.mPrimaryLanguageID = entry.primary;
            mSystemSettings.mSubLanguageID = entry.sub;
            mSystemSettings.mNativeAbbreviation = QLatin1String(entry.abbreviation);
            break;
        }
    }

    // The formats come from the system locale and not from the language matched above, so the two
    // can differ, as with English and a decimal comma.
    const QLocale& locale = platform.systemLocale;
    mSystemSettings.mNativeDescription = locale.name();
    // Both tests are needed: an Arabic locale may write 0 to 9, and other languages have native
    // digits too.
    if (locale.zeroDigit() != QLatin1Char('0') && locale.language() == QLocale::Arabic) {
        QString digits;
        // Appended in ascending order, so each digit's index equals its value.
        // ReplaceEuropeanNumeralsWithNativeDigits depends on that when it indexes the string.
        for (ushort c = 0x0660; c <= 0x0669; ++c)
            digits.append(QChar(c));
        mSystemSettings.mNonEuropeanNumerals = digits;
        mSystemSettings.mUsesEuropeanNumerals = false;
    }
    mSystemSettings.mDecimalPoint = QString(locale.decimalPoint());
    // A decimal comma would be ambiguous between function arguments, so the semicolon takes over:
    // 1,5;2 is two arguments, 1.5 and 2.
    mSystemSettings.mFunctionArgumentSeparator =
        mSystemSettings.mDecimalPoint == QLatin1String(",") ? QStringLiteral(";") : QStringLiteral(",");
    mSystemSettings.mNumericSeparator = QString(locale.groupSeparator());
}

// Replaces only the language identity; separators and numerals stay as they were. The code is an
// abbreviation such as "frc", not a tag such as "fr-CA", since the suffix functions cut it up
// directly.
void ZLocaleSettings::ForceLanguageCode(const QString& code, int primary, int sub)
{
    mApplicationSettings.mNativeAbbreviation = code;
    mApplicationSettings.mPrimaryLanguageID = primary;
    mApplicationSettings.mSubLanguageID = sub;
}

// Leaves the argument separator alone: the choice between comma and semicolon is made only in
// GetSystemSettings.
void ZLocaleSettings::ForceDecimalSeparator(const QString& decimalPoint)
{
    mApplicationSettings.mDecimalPoint = decimalPoint;
}

QString ZLocaleSettings::GetApplicationDecimalPoint() const { return mApplicationSettings.mDecimalPoint; }
// Offered with ZLocaleSettings's interface; only the tests ask for it.
void ZLocaleSettings::SetApplicationDecimalPoint(const QString& value) { mApplicationSettings.mDecimalPoint = value; }
QString ZLocaleSettings::GetApplicationNumericSeperator() const { return mApplicationSettings.mNumericSeparator; }

QString ZLocaleSettings::GetApplicationArgumentSeparator() const
{
    return mApplicationSettings.mFunctionArgumentSeparator;
}

// Offered with ZLocaleSettings's interface; only the tests ask for it.
void ZLocaleSettings::SetApplicationArgumentSeparator(const QString& value)
{
    mApplicationSettings.mFunctionArgumentSeparator = value;
}

// GetSystemSettings does not fill the time and date fields, so their values come from the setters
// here.
QString ZLocaleSettings::GetApplicationHoursMinutesSeparator() const
{
    return mApplicationSettings.mHoursMinutesSeparator;
}

void ZLocaleSettings::SetApplicationHoursMinutesSeparator(const QString& value)
{
    mApplicationSettings.mHoursMinutesSeparator = value;
}

QString ZLocaleSettings::GetApplicationMinutesSecondsSeparator() const
{
    return mApplicationSettings.mMinutesSecondsSeparator;
}

void ZLocaleSettings::SetApplicationMinutesSecondsSeparator(const QString& value)
{
    mApplicationSettings.mMinutesSecondsSeparator = value;
}

QString ZLocaleSettings::GetApplicationNumericDateSeparator() const
{
    return mApplicationSettings.mNumericDateSeparator;
}

void ZLocaleSettings::SetApplicationNumericDateSeparator(const QString& value)
{
    mApplicationSettings.mNumericDateSeparator = value;
}

QString ZLocaleSettings::GetApplicationDateComponentOrder() const
{
    return mApplicationSettings.mDefaultDateComponentOrder;
}

void ZLocaleSettings::SetApplicationDateComponentOrder(const QString& value)
{
    mApplicationSettings.mDefaultDateComponentOrder = value;
}

// Also not read from the platform in GetSystemSettings; false until set.
bool ZLocaleSettings::GetApplication24HourClock() const { return mApplicationSettings.m24HourClock; }
void ZLocaleSettings::SetApplication24HourClock(bool value) { mApplicationSettings.m24HourClock = value; }

bool ZLocaleSettings::GetApplicationUsesEuropeanNumerals() const
{
    return mApplicationSettings.mUsesEuropeanNumerals;
}

// GetSystemSettings fills this together with clearing the European numerals flag, so the two
// belong together.
QString ZLocaleSettings::GetApplicationNonEuropeanNumerals() const
{
    return mApplicationSettings.mNonEuropeanNumerals;
}

bool ZLocaleSettings::GetApplicationUsesRightToLeftLayout() const
{
    return mApplicationSettings.mRightToLeftLayout;
}

// Offered with ZLocaleSettings's interface; only the tests ask for these.
int ZLocaleSettings::GetApplicationPrimaryLanguageID() const { return mApplicationSettings.mPrimaryLanguageID; }
int ZLocaleSettings::GetApplicationSubLanguageID() const { return mApplicationSettings.mSubLanguageID; }
QString ZLocaleSettings::GetApplicationLanguageAbbreviation() const { return mApplicationSettings.mNativeAbbreviation; }
QString ZLocaleSettings::GetLanguageResourceFileName() const { return mApplicationSettings.mFileName; }

// The sub number sits above the low ten bits: Canadian French, 12 and 3, gives 3 * 1024 + 12 =
// 3084.
std::int32_t ZLocaleSettings::GetApplicationLanguageID() const
{
    return mApplicationSettings.GetCombinedLanguageID();
}

QString ZLocaleSettings::GetCompleteFilenameSuffix() const
{
    return mApplicationSettings.mNativeAbbreviation;
}

// "frf" and "frc" both give "fr". The result need not match the platform tag: "nor" gives "no",
// though its tag is "nb".
QString ZLocaleSettings::GetPrimaryLanguageFilenameSuffix() const
{
    return mApplicationSettings.mNativeAbbreviation.left(2);
}

// Offered with ZLocaleSettings's interface; only the tests ask for it.
QString ZLocaleSettings::GetSubLanguageFilenameSuffix() const
{
    return mApplicationSettings.mNativeAbbreviation.right(1);
}

// Offered with ZLocaleSettings's interface; only the tests ask for it.
QString ZLocaleSettings::GetQtSpecificLanguageAbbreviation() const
{
    const QString& code = mApplicationSettings.mNativeAbbreviation;
    struct Mapping { const char* code; const char* qt; };
    // For these abbreviations the first two letters would be the wrong code: "jpn" would give "jp"
    // and not "ja". They are therefore looked up before the general cut below.
    static const Mapping mappings[] = {
        {"chx", "zh_TW"}, {"chz", "zh_CN"}, {"ces", "cs"}, {"jpn", "ja"}, {"pol", "pl"},
    };
    for (const Mapping& m : mappings) {
        if (code.compare(QLatin1String(m.code), Qt::CaseInsensitive) == 0)
            return QLatin1String(m.qt);
    }
    // left(2) would pass a single letter through as if it were a code; a null string is returned
    // for it.
    if (code.length() < 2)
        return QString();
    return code.left(2);
}

// No row of kPreferredLanguages gives this abbreviation, but ForceLanguageCode can set it. The
// comparison is case-sensitive.
bool ZLocaleSettings::GetApplicationUsesX10ExponentialNotationOnly() const
{
    return mApplicationSettings.mNativeAbbreviation == QLatin1String("arx");
}

// Offered with ZLocaleSettings's interface; only the tests ask for it.
bool ZLocaleSettings::SupportsTangentLineMethod() const
{
    return mApplicationSettings.mNativeAbbreviation == QLatin1String("frf");
}

bool ZLocaleSettings::ReadSavedSensorMeasurementNamesFromFile() const
{
    return mReadSavedSensorMeasurementNamesFromFile;
}

void ZLocaleSettings::SetReadSavedSensorMeasurementNamesFromFile(bool value)
{
    mReadSavedSensorMeasurementNamesFromFile = value;
}

// Offered with ZLocaleSettings's interface; only the tests ask for it.
void ZLocaleSettings::GetPrimaryAndSubLanguageIDFromLocaleID(int localeID, int& primary, int& sub)
{
    // Only these ids are split. For any other id both outputs stay untouched, so the caller should
    // give them values first.
    static const int known[] = {1028, 1029, 1030, 1031, 1033, 1036, 1040, 1041, 1042, 1044, 1046, 1049,
                                1053, 1055, 1087, 1143, 2052, 2058, 2070, 3073, 3082, 3084, 21514};
    for (int id : known) {
        if (id == localeID) {
            // Reverses GetCombinedLanguageID: 21514 & 0x3FF is 10 and 21514 >> 10 is 21, Latin
            // American Spanish.
            primary = localeID & 0x3FF;
            sub = localeID >> 10;
            return;
        }
    }
}

// Offered with ZLocaleSettings's interface; only the tests ask for it.
bool ZLocaleSettings::ReplaceEuropeanNumeralsWithNativeDigits(QString& text, const QString& digits,
                                                              bool keepBeforePi) const
{
    // An empty search text would match at every position.
    if (digits.isEmpty())
        return false;
    const QString& numerals = mApplicationSettings.mNonEuropeanNumerals;
    QString native;
    for (const QChar c : digits) {
        const int d = c.unicode() >= '0' && c.unicode() <= '9' ? c.unicode() - '0' : -1;
        // Characters without a native form are kept as they are.
        native.append(d >= 0 && d < numerals.length() ? numerals.at(d) : c);
    }

    if (!keepBeforePi) {
        // Works on a copy, so text is changed only when the answer is true.
        QString replaced = text;
        replaced.replace(digits, native, Qt::CaseSensitive);
        if (replaced == text)
            return false;
        text = replaced;
        return true;
    }

    const QChar pi(0x03C0);
    QString result = text;
    bool changed = false;
    int from = 0;
    while (true) {
        const int pos = result.indexOf(digits, from, Qt::CaseSensitive);
        if (pos < 0)
            break;
        // With digits "2" and text "2π+2", the match at 0 is kept because π follows, and the
        // search resumes at 1; the match at 3 ends the text and is replaced.
        if (pos + 1 < result.length() && result.at(pos + 1) == pi) {
            from = pos + 1;
            continue;
        }
        // native has one character for each in digits, so the replacement does not shift the
        // positions after it.
        result.replace(pos, digits.length(), native);
        changed = true;
        from = pos + 1;
    }
    if (changed)
        text = result;
    return changed;
}
