/*
 * Converts durations in place through a static table of functions, keyed first by source unit and
 * then by target unit. CanConvertTo looks the pair up, and ConvertTo relies on it before calling
 * the function found.
 */
#include "Quantities/ZDuration.h"

#include <limits>

using ZData::UnitType;

// Has to be defined before sConversionTableCreator, whose constructor fills it during static
// initialisation.
ZDuration::ConversionTable ZDuration::sConversionTable;
ZDuration ZDuration::sConversionTableCreator(static_cast<void**>(nullptr));

const ZDuration ZDuration::Shortest(0.0, UnitType::Seconds);
const ZDuration ZDuration::Longest(std::numeric_limits<double>::max(), UnitType::Seconds);
const ZDuration ZDuration::Null(0.0, UnitType::None);

ZDuration::ZDuration(void**)
{
    ConversionTable& t = sConversionTable;
    t[256][256] = [](double x) { return x; };
    t[256][257] = [](double x) { return x * 1000; };
    t[256][258] = [](double x) { return x * 1e6; };
    // The other units connect only through 256, so 259 to 260 takes two calls: 120 becomes 7200,
    // then 2.
    t[256][259] = [](double x) { return x * 0.016666666666666666; };
    t[256][260] = [](double x) { return x * 0.0002777777777777778; };
    t[257][256] = [](double x) { return x * 0.001; };
    t[258][256] = [](double x) { return x * 1e-6; };
    t[259][256] = [](double x) { return x * 60; };
    t[260][256] = [](double x) { return x * 3600; };
}

bool ZDuration::CanConvertTo(UnitType::Enum target) const
{
    // constFind leaves the table unchanged for an unknown unit, where operator[] would insert an
    // empty row.
    const auto from = sConversionTable.constFind(mUnit);
    return from != sConversionTable.constEnd() && from->contains(target);
}

bool ZDuration::ConvertTo(UnitType::Enum target)
{
    if (!CanConvertTo(target))
        return false;
    const double converted = sConversionTable.value(mUnit).value(target)(GetValue());
    ZDataValue::operator=(ZDataValue(converted));
    mUnit = target;
    mValid = true;
    return true;
}
