#pragma once

#include "Events/ZListenerList.h"
#include "Locale/ZAvailableLanguageResource.h"

#include <QString>
#include <QStringList>

#include <cstddef>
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

    // Languages from definition files in the resource folder's "Strings" folder.
    enum LocaleSettingsCustomerNotification : int {
        LanguageChangeRequest = 0,
        NumberFormatChangeRequest = 1,
        DateTimeFormatChangeRequest = 2,
        LocaleChanged = 3,
    };

    // Rescans the definition files and chooses the language for code.
    void Initialize(const QString& code, bool useSystemFormats);
    // True when the file holds every required key; then record.mFileName = path.
    bool ExtractLanguageDefinitionFromFile(const QString& path, ZAvailableLanguageResource& record);

    bool ChangeSelectedLanguageByIndex(std::size_t index);
    bool ChangeSelectedLanguageByAbbreviation(const QString& code);
    bool ChangeSelectedLanguageByPrimaryLanguageName(const QString& name);
    bool SetLanguageCode(const QString& code);
    bool FindBestLanguageMatch(const QString& code);

    // Empty text and 0 for an empty list.
    QString GetSpecifiedLanguageDescriptiveName(std::size_t index) const;
    int GetSpecifiedLanguagePrimaryID(std::size_t index, int* sub) const;
    QString GetLanguageAbbreviation(int index) const;
    QString GetLanguageAbbreviation(int primary, int sub) const;
    bool GetLanguageResource(int primary, int sub, ZAvailableLanguageResource** out);
    bool IsLanguageAlreadyDefined(ZAvailableLanguageResource& record) const;
    std::int64_t GetAvailablePrimaryLanguageNames(QStringList& names, bool useSecondName) const;
    QString GetTorvuRecognizedLanguageDescriptiveName(ZAvailableLanguageResource::PrimaryLanguageIDs primary,
                                                      ZAvailableLanguageResource::SubLanguageIDs sub) const;
    void UpdateStartupConfiguration(std::size_t index);

    // Three-letter code of a platform language tag ("de-AT" gives "dex").
    QString ConvertAndroidLanguageTag(QString& tag) const;
    static void FindLanguageAbbreviation(int primary, int sub, QString& code, QString& webFile,
                                         QString& nativeName);

    void AddCustomer(LocaleSettingsCustomer* customer);
    void RemoveCustomer(LocaleSettingsCustomer* customer);
    void NotifyCustomers(LocaleSettingsCustomerNotification notification);
    // Asks the listeners to change the language; the selection stays as it is.
    bool RequestChangeSelectedLanguageByIndex(std::size_t index);
    bool RequestChangeSelectedLanguageByAbbreviation(const QString& code);

    ZAvailableLanguageResource mSystemSettings;
    std::vector<ZAvailableLanguageResource> mAvailableLanguages;
    std::int64_t mSelectedLanguageIndex = -1;
    ZAvailableLanguageResource mApplicationSettings;
    ZListenerList<LocaleSettingsCustomer*> mCustomers;
    bool mReadSavedSensorMeasurementNamesFromFile = true;

private:
    // Calls OnLocaleChangeRequest on every listener.
    void AskCustomersToChange();
};
