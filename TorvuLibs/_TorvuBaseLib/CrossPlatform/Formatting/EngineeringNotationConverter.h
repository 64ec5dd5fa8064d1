#pragma once

#include <QString>

struct UnitPrefixesType
{
    // Fixed width: values read from files and requests may lie outside the list.
    enum Enum : int {
        None = 0,
        Yotta, Zetta, Exa, Peta, Tera, Giga, Mega, Kilo, Hecto, Deka,
        Deci, Centi, Milli, Micro, Nano, Pico, Femto, Atto, Zepto, Yocto,
        EndMark = 21,
    };
};

// The SI prefixes from yotta to yocto with their powers of ten.
class EngineeringNotationConverter
{
public:
    EngineeringNotationConverter();

    // First entry whose exponent is at most x; yocto when none is.
    int FindPrefixIndex(double x) const;
    QString GetLongName(double x);
    QString GetAbbreviationName(double x);
    int GetClosestExponent(double x);
    QString GetLongName() const;
    QString GetAbbreviationName() const;
    int GetClosestExponent() const;

    // Unknown types give yocto.
    int FindPrefixIndex(UnitPrefixesType::Enum type) const;
    QString GetLongName(UnitPrefixesType::Enum type) const;
    QString GetAbbreviationName(UnitPrefixesType::Enum type) const;
    // Keep a type from choosing the double overloads on a non-const converter.
    QString GetLongName(UnitPrefixesType::Enum type);
    QString GetAbbreviationName(UnitPrefixesType::Enum type);
    int GetExponent(UnitPrefixesType::Enum type) const;
    double Convert(double value, UnitPrefixesType::Enum from, UnitPrefixesType::Enum to) const;

    int GetCurrentIndex() const;

private:
    struct Entry
    {
        UnitPrefixesType::Enum type = UnitPrefixesType::None;
        int exponent = 0;
        QString longName;
        QString abbreviation;
    };
    static constexpr int kEntries = 25;
    static constexpr int kFilled = 22;
    static constexpr int kYocto = 20;

    int mCurrentIndex = 0;
    Entry mTable[kEntries];
};

extern EngineeringNotationConverter engineeringNotationConverter;
