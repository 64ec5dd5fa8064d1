/*
 * Writes English settings into static members that the whole process shares, so a value changed by
 * one test stays until something writes it again. The locale record is filled first, then the
 * number formatter's signs and formats, then the date-time strings, and the name formats last. The
 * update and initialise calls sit behind the values they depend on, so keep that order when adding
 * a setting.
 */
#include "FormatterDefaults.h"

#include "Formatting/ZDateTime.h"
#include "Formatting/ZNumberFormatter.h"
#include "Locale/ZLocaleSettings.h"
#include "Strings/QStringHelper.h"

#include <QString>

namespace OstranaTest {

void InstallNameFormats()
{
    // With "Voltage" for %1 and "V" for %2 this gives "Voltage (V)"; the format after it puts the
    // bracketed part on a second line.
    QStringHelper::mNameUnitsFormat = QStringLiteral("%1 (%2)");
    QStringHelper::mMLNameUnitsFormat = QStringLiteral("%1\n(%2)");
    QStringHelper::mDelimitedUnitFormat = QStringLiteral("(%1)");
    QStringHelper::mMeasNameWithPortFormat = QStringLiteral("%1, Port %2");
    QStringHelper::mMeasNameWithChannelFormat = QStringLiteral("%1, Ch %2");
    QStringHelper::mMeasSymbolWithChannelFormat = QStringLiteral("%1, %2");
    QStringHelper::mMeasNameWithSymbolNameFormat = QStringLiteral("%1, %2");
    QStringHelper::mVideoAnalysisObjectNameFormat = QStringLiteral("%1, %2");
}

void InstallFormatterDefaults()
{
    ZAvailableLanguageResource& app = ZLocaleSettings::sLocaleSettingsInstance.mApplicationSettings;
    // Assigning a fresh record through the reference resets the shared one, so fields not set
    // below return to their defaults instead of keeping an earlier test's values.
    app = ZAvailableLanguageResource();
    app.mPrimaryLanguageID = 9;
    app.mSubLanguageID = 1;
    app.mNativeAbbreviation = QStringLiteral("enu");
    app.mNativeDescription = QStringLiteral("en_US");
    app.mDecimalPoint = QStringLiteral(".");
    app.mNumericSeparator = QStringLiteral(",");
    app.mFunctionArgumentSeparator = QStringLiteral(",");
    app.mHoursMinutesSeparator = QStringLiteral(":");
    app.mMinutesSecondsSeparator = QStringLiteral(":");
    app.mNumericDateSeparator = QStringLiteral("/");
    app.mDefaultDateComponentOrder = QStringLiteral("m_d_yyyy");
    app.m24HourClock = false;

    ZNumberFormatter::mPositiveSign = QStringLiteral("+");
    ZNumberFormatter::mNegativeSign = QStringLiteral("-");
    ZNumberFormatter::mScientificExponentSign = QStringLiteral("E");
    ZNumberFormatter::mMultiplicationXSign = QStringLiteral("x");
    ZNumberFormatter::mMultiplicationStarSign = QStringLiteral("*");
    ZNumberFormatter::mPositiveInfinity = QString(QChar(0x221E));
    ZNumberFormatter::mNegativeInfinity = QStringLiteral("-") + QChar(0x221E);
    ZNumberFormatter::mNotANumber = QStringLiteral("NAN");
    ZNumberFormatter::mScientificStar10ToTheFormat = QStringLiteral("%1*10%2");
    ZNumberFormatter::mScientificX10ToTheFormat = QStringLiteral("%1x10%2");
    ZNumberFormatter::mScientificENotationFormat = QStringLiteral("%1E%2");
    ZNumberFormatter::mExponentionSign = QStringLiteral("^");
    // Runs once the locale record and the signs are in place, so that it works from the new state.
    ZNumberFormatter::UpdateCurrentLocaleSettings();

    // The patterns are built from the locale record's separators and date order, so those must be
    // set before this.
    ZDateTime::InitializeDefaultStrings();
    // The list starts with Sunday at index 0, unlike QDate::dayOfWeek(), which counts Monday as 1.
    ZDateTime::SetDOWShortNames({"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"});
    ZDateTime::SetDOWLongNames({"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"});
    ZDateTime::SetMonthShortNames({"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"});
    ZDateTime::SetMonthLongNames({"January", "February", "March", "April", "May", "June", "July", "August",
                                  "September", "October", "November", "December"});
    ZDateTime::SetAMStringLC(QStringLiteral("am"));
    ZDateTime::SetAMStringUC(QStringLiteral("AM"));
    ZDateTime::SetPMStringLC(QStringLiteral("pm"));
    ZDateTime::SetPMStringUC(QStringLiteral("PM"));
    ZDateTime::ClearTimeZone();

    InstallNameFormats();
}

} // namespace OstranaTest
