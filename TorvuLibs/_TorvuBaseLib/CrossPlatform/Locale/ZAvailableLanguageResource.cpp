#include "Locale/ZAvailableLanguageResource.h"

std::int32_t ZAvailableLanguageResource::GetCombinedLanguageID() const
{
    const std::uint32_t sub = static_cast<std::uint32_t>(mSubLanguageID) & 0xFFFFu;
    const std::uint32_t primary = static_cast<std::uint32_t>(mPrimaryLanguageID) & 0xFFFFu;
    return static_cast<std::int32_t>((sub << 10) | primary);
}

// Offered with ZAvailableLanguageResource's interface; only the tests ask for it.
bool ZAvailableLanguageResource::IsPrimaryIDMatch(const ZAvailableLanguageResource& other) const
{
    return mPrimaryLanguageID == other.mPrimaryLanguageID;
}

bool ZAvailableLanguageResource::IsExactLanguageIDMatch(const ZAvailableLanguageResource& other) const
{
    return mPrimaryLanguageID == other.mPrimaryLanguageID && mSubLanguageID == other.mSubLanguageID;
}

// Offered with ZAvailableLanguageResource's interface; only the tests ask for it.
void ZAvailableLanguageResource::SetPrimaryLanguageID(int id)
{
    mPrimaryLanguageID = id;
}

// Offered with ZAvailableLanguageResource's interface; only the tests ask for it.
void ZAvailableLanguageResource::SetSubLanguageID(int id)
{
    mSubLanguageID = id;
}

bool ZAvailableLanguageResource::CopyLocaleFormatStrings(const ZAvailableLanguageResource& other)
{
    mDecimalPoint = other.mDecimalPoint;
    mNumericSeparator = other.mNumericSeparator;
    mFunctionArgumentSeparator = other.mFunctionArgumentSeparator;
    mUsesEuropeanNumerals = other.mUsesEuropeanNumerals;
    mNonEuropeanNumerals = other.mNonEuropeanNumerals;
    return true;
}

// Offered with ZAvailableLanguageResource's interface; only the tests ask for it.
bool ZAvailableLanguageResource::IsPrimaryLanguageRecognized(int p)
{
    return (p >= 1 && p <= 22) || (p >= 24 && p <= 39) || (p >= 41 && p <= 45) || p == 47
        || (p >= 54 && p <= 57) || (p >= 62 && p <= 65) || (p >= 67 && p <= 80) || (p >= 86 && p <= 90)
        || p == 96 || p == 97 || p == 101 || p == 119;
}

// Offered with ZAvailableLanguageResource's interface; only the tests ask for it.
bool ZAvailableLanguageResource::IsSubLanguageRecognized(int primary, int sub)
{
    const unsigned s = static_cast<unsigned>(sub);
    switch (primary) {
    case 1: return s < 17;
    case 4:
    case 7: return s < 6;
    case 9: return s < 14;
    case 10: return s < 22;
    case 12: return s < 7;
    case 18:
    case 39: return s < 2;
    case 26: return s == 0 || s == 2 || s == 3;
    case 96:
    case 97: return s == 0 || s == 2;
    default: return s < 3;
    }
}
