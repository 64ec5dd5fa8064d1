#pragma once

#include <QString>

#include <cstdint>

// One language and its number, date and time conventions, as read from the
// system or from a language definition file.
class ZAvailableLanguageResource
{
public:
    // Primary language numbers of the Windows language-identifier convention.
    enum PrimaryLanguageIDs {
        LANG_NEUTRAL = 0,
        LANG_ARABIC = 1,
        LANG_CHINESE = 4,
        LANG_CZECH = 5,
        LANG_DANISH = 6,
        LANG_GERMAN = 7,
        LANG_ENGLISH = 9,
        LANG_SPANISH = 10,
        LANG_FRENCH = 12,
        LANG_ITALIAN = 16,
        LANG_JAPANESE = 17,
        LANG_KOREAN = 18,
        LANG_DUTCH = 19,
        LANG_NORWEGIAN = 20,
        LANG_POLISH = 21,
        LANG_PORTUGUESE = 22,
        LANG_RUSSIAN = 25,
        LANG_SWEDISH = 29,
        LANG_TURKISH = 31,
        LANG_KAZAK = 63,
    };

    // Sub-language numbers used by this system.
    enum SubLanguageIDs {
        SUBLANG_NEUTRAL = 0,
        SUBLANG_DEFAULT = 1,
        SUBLANG_ENGLISH_US = 1,
        SUBLANG_NORWEGIAN_BOKMAL = 1,
        SUBLANG_PORTUGUESE_BRAZILIAN = 1,
        SUBLANG_PORTUGUESE = 2,
        SUBLANG_FRENCH_CANADIAN = 3,
        SUBLANG_SPANISH_MODERN = 3,
        SUBLANG_SPANISH_LATIN_AMERICA = 21,
    };

    ZAvailableLanguageResource() = default;
    ZAvailableLanguageResource(const ZAvailableLanguageResource&) = default;
    ZAvailableLanguageResource& operator=(const ZAvailableLanguageResource&) = default;
    virtual ~ZAvailableLanguageResource() = default;

    // Sub id in bits 10 and up, primary id in the low bits (English US: 0x0409).
    std::int32_t GetCombinedLanguageID() const;
    bool IsPrimaryIDMatch(const ZAvailableLanguageResource& other) const;
    bool IsExactLanguageIDMatch(const ZAvailableLanguageResource& other) const;
    void SetPrimaryLanguageID(int id);
    void SetSubLanguageID(int id);
    // Copies the decimal point, separators and numerals; always true.
    bool CopyLocaleFormatStrings(const ZAvailableLanguageResource& other);

    static bool IsPrimaryLanguageRecognized(int primary);
    static bool IsSubLanguageRecognized(int primary, int sub);

    QString mFileName;
    std::int32_t mPrimaryLanguageID = 0;
    std::int32_t mSubLanguageID = 0;
    QString mNativeDescription;
    QString mNativeDescription2;
    QString mNativeAbbreviation;
    QString mDecimalPoint;
    QString mNumericSeparator;
    QString mFunctionArgumentSeparator;
    QString mHoursMinutesSeparator;
    QString mMinutesSecondsSeparator;
    QString mNumericDateSeparator;
    QString mDefaultDateComponentOrder;
    bool m24HourClock = false;
    bool mUsesEuropeanNumerals = true;
    QString mNonEuropeanNumerals;
    bool mRightToLeftLayout = false;
};
