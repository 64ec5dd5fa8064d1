/*
 * Finds the SI prefix for a power of ten or for a prefix type in one table that the constructor
 * fills, ordered from the largest exponent down. A lookup by number also stores the row it found
 * in mCurrentIndex, and the getters without an argument read that row again, so they answer for
 * the latest lookup by number. Lookups by type scan the same table but leave mCurrentIndex alone.
 */
#include "Formatting/EngineeringNotationConverter.h"

#include <cmath>

// The remembered row belongs to this shared object, so a lookup by number in one place changes
// what the argumentless getters return elsewhere.
EngineeringNotationConverter engineeringNotationConverter;

EngineeringNotationConverter::EngineeringNotationConverter()
{
    struct Row { UnitPrefixesType::Enum type; int exponent; const char* longName; const char16_t* abbreviation; };
    // The order matters: the search by number takes the first row that fits, so exponents must
    // fall, yocto must stay at index kYocto and the end mark must come last.
    static const Row rows[kFilled] = {
        {UnitPrefixesType::Yotta, 24, "yotta", u"Y"},  {UnitPrefixesType::Zetta, 21, "zetta", u"Z"},
        {UnitPrefixesType::Exa, 18, "exa", u"E"},      {UnitPrefixesType::Peta, 15, "peta", u"P"},
        {UnitPrefixesType::Tera, 12, "tera", u"T"},    {UnitPrefixesType::Giga, 9, "giga", u"G"},
        {UnitPrefixesType::Mega, 6, "mega", u"M"},     {UnitPrefixesType::Kilo, 3, "kilo", u"K"},
        {UnitPrefixesType::Hecto, 2, "hecto", u"h"},   {UnitPrefixesType::Deka, 1, "deka", u"da"},
        {UnitPrefixesType::None, 0, "", u""},          {UnitPrefixesType::Deci, -1, "deci", u"d"},
        {UnitPrefixesType::Centi, -2, "centi", u"c"},  {UnitPrefixesType::Milli, -3, "milli", u"m"},
        {UnitPrefixesType::Micro, -6, "micro", u"\u00B5"}, {UnitPrefixesType::Nano, -9, "nano", u"n"},
        {UnitPrefixesType::Pico, -12, "pico", u"p"},   {UnitPrefixesType::Femto, -15, "femto", u"f"},
        {UnitPrefixesType::Atto, -18, "atto", u"a"},   {UnitPrefixesType::Zepto, -21, "zepto", u"z"},
        {UnitPrefixesType::Yocto, -24, "yocto", u"y"}, {UnitPrefixesType::EndMark, 999, "end mark", u" "},
    };
    // Table entries past kFilled keep their defaults, type None and exponent 0, so the searches
    // must stop before them.
    for (int i = 0; i < kFilled; ++i) {
        mTable[i].type = rows[i].type;
        mTable[i].exponent = rows[i].exponent;
        mTable[i].longName = QString::fromLatin1(rows[i].longName);
        mTable[i].abbreviation = QString::fromUtf16(rows[i].abbreviation);
    }
}

int EngineeringNotationConverter::FindPrefixIndex(double x) const
{
    // x is a power of ten, not the quantity itself: 4 gives kilo (3) and -4 gives micro (-6). The
    // bound leaves out the end mark. NaN fails each comparison and ends at yocto.
    for (int i = 0; i < kFilled - 1; ++i) {
        if (mTable[i].exponent <= x)
            return i;
    }
    return kYocto;
}

QString EngineeringNotationConverter::GetLongName(double x)
{
    mCurrentIndex = FindPrefixIndex(x);
    return mTable[mCurrentIndex].longName;
}

QString EngineeringNotationConverter::GetAbbreviationName(double x)
{
    mCurrentIndex = FindPrefixIndex(x);
    return mTable[mCurrentIndex].abbreviation;
}

// Offered with EngineeringNotationConverter's interface; only the tests ask for it.
int EngineeringNotationConverter::GetClosestExponent(double x)
{
    mCurrentIndex = FindPrefixIndex(x);
    return mTable[mCurrentIndex].exponent;
}

// Before the first lookup by number the index is 0, so these getters answer for yotta.
QString EngineeringNotationConverter::GetLongName() const { return mTable[mCurrentIndex].longName; }
QString EngineeringNotationConverter::GetAbbreviationName() const { return mTable[mCurrentIndex].abbreviation; }
// Offered with EngineeringNotationConverter's interface; only the tests ask for it.
int EngineeringNotationConverter::GetClosestExponent() const { return mTable[mCurrentIndex].exponent; }
// The tests read the chosen prefix step through it; the conversion keeps it to itself.
int EngineeringNotationConverter::GetCurrentIndex() const { return mCurrentIndex; }

int EngineeringNotationConverter::FindPrefixIndex(UnitPrefixesType::Enum type) const
{
    // Unlike the search by number, this one includes the end mark, which therefore finds its own
    // row.
    for (int i = 0; i < kFilled; ++i) {
        if (mTable[i].type == type)
            return i;
    }
    return kYocto;
}

QString EngineeringNotationConverter::GetLongName(UnitPrefixesType::Enum type) const
{
    return mTable[FindPrefixIndex(type)].longName;
}

QString EngineeringNotationConverter::GetAbbreviationName(UnitPrefixesType::Enum type) const
{
    return mTable[FindPrefixIndex(type)].abbreviation;
}

QString EngineeringNotationConverter::GetLongName(UnitPrefixesType::Enum type)
{
    // The cast selects the const overload; without it this method would call itself without end.
    return static_cast<const EngineeringNotationConverter&>(*this).GetLongName(type);
}

QString EngineeringNotationConverter::GetAbbreviationName(UnitPrefixesType::Enum type)
{
    return static_cast<const EngineeringNotationConverter&>(*this).GetAbbreviationName(type);
}

int EngineeringNotationConverter::GetExponent(UnitPrefixesType::Enum type) const
{
    return mTable[FindPrefixIndex(type)].exponent;
}

// Offered with EngineeringNotationConverter's interface; only the tests ask for it.
double EngineeringNotationConverter::Convert(double value, UnitPrefixesType::Enum from,
                                             UnitPrefixesType::Enum to) const
{
    // From mega to kilo the factor is 10^(6 - 3), so 5 becomes 5000.
    return value * std::pow(10.0, GetExponent(from) - GetExponent(to));
}
