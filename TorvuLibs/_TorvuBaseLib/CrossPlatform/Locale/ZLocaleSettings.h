#pragma once

#include "Locale/ZAvailableLanguageResource.h"

#include <QString>

#include <cstdint>
#include <vector>

class LocaleSettingsCustomer;

// The language and the number, date and time conventions of the system and
// of the application. Every GetApplication... answer comes from the
// application record; the application fills it at start-up.
class ZLocaleSettings
{
public:
    ZLocaleSettings();
    virtual ~ZLocaleSettings();

    static ZLocaleSettings sLocaleSettingsInstance;

    // Reads the system conventions and copies them into the application record.
    void Initialize();
    void GetSystemSettings();
    void ForceLanguageCode(const QString& code, int primary, int sub);
    void ForceDecimalSeparator(const QString& decimalPoint);

    QString GetApplicationDecimalPoint() const;
    void SetApplicationDecimalPoint(const QString& value);
    QString GetApplicationNumericSeperator() const;
    QString GetApplicationArgumentSeparator() const;
    void SetApplicationArgumentSeparator(const QString& value);
    QString GetApplicationHoursMinutesSeparator() const;
    void SetApplicationHoursMinutesSeparator(const QString& value);
    QString GetApplicationMinutesSecondsSeparator() const;
    void SetApplicationMinutesSecondsSeparator(const QString& value);
    QString GetApplicationNumericDateSeparator() const;
    void SetApplicationNumericDateSeparator(const QString& value);
    QString GetApplicationDateComponentOrder() const;
    void SetApplicationDateComponentOrder(const QString& value);
    bool GetApplication24HourClock() const;
    void SetApplication24HourClock(bool value);
    bool GetApplicationUsesEuropeanNumerals() const;
    QString GetApplicationNonEuropeanNumerals() const;
    bool GetApplicationUsesRightToLeftLayout() const;
    int GetApplicationPrimaryLanguageID() const;
    int GetApplicationSubLanguageID() const;
    QString GetApplicationLanguageAbbreviation() const;
    QString GetLanguageResourceFileName() const;

    std::int32_t GetApplicationLanguageID() const;
    QString GetCompleteFilenameSuffix() const;
    QString GetPrimaryLanguageFilenameSuffix() const;
    QString GetSubLanguageFilenameSuffix() const;
    QString GetQtSpecificLanguageAbbreviation() const;
    bool GetApplicationUsesX10ExponentialNotationOnly() const;
    bool SupportsTangentLineMethod() const;
    bool ReadSavedSensorMeasurementNamesFromFile() const;
    void SetReadSavedSensorMeasurementNamesFromFile(bool value);

    // Splits the Windows locale ids this system knows; other ids leave the outputs alone.
    static void GetPrimaryAndSubLanguageIDFromLocaleID(int localeID, int& primary, int& sub);

    // Replaces the European digits of `digits` inside text by the application's
    // native digits; with keepBeforePi, occurrences followed by a pi sign stay.
    bool ReplaceEuropeanNumeralsWithNativeDigits(QString& text, const QString& digits, bool keepBeforePi) const;

    ZAvailableLanguageResource mSystemSettings;
    std::vector<ZAvailableLanguageResource> mAvailableLanguages;
    std::int64_t mSelectedLanguageIndex = -1;
    ZAvailableLanguageResource mApplicationSettings;
    std::vector<LocaleSettingsCustomer*> mCustomers;
    bool mReadSavedSensorMeasurementNamesFromFile = true;
};
