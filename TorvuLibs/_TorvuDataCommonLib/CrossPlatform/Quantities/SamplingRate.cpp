/*
 * Holds a sampling rate as a value with a unit, which may be a frequency or a period, and
 * converts, compares and formats it. Conversions are looked up in a static table of functions,
 * filled during static initialisation by a constructor that exists for that purpose. ConvertTo
 * changes the object itself, while the other conversions work on copies. Comparison and the choice
 * of a display unit go through seconds, so rates held in different units meet on one scale.
 */
#include "Quantities/SamplingRate.h"

#include "Numerics/ZDoubleHelper.h"
#include "Strings/ZStringBuilder.h"
#include "Units/ZUnitManager.h"

#include <limits>

using ZData::UnitType;

// The table before its creator: both in this file, in this order.
SamplingRate::ConversionTable SamplingRate::sConversionTable;
SamplingRate SamplingRate::sConversionTableCreator(0);

// On the scale of seconds used for comparing, the largest frequency gives the smallest period and
// the largest period stays the largest, so these two bound the positive rates.
const SamplingRate SamplingRate::Fastest(std::numeric_limits<double>::max(), UnitType::Hertz);
const SamplingRate SamplingRate::Slowest(std::numeric_limits<double>::max(), UnitType::Seconds);
const SamplingRate SamplingRate::Null(0.0, UnitType::None);
QString SamplingRate::sRateUnitFormat = QStringLiteral("%1 %2");
QString SamplingRate::sHourSymbol;
QString SamplingRate::sDaySymbol;

// The outer key is the unit held, the inner key the unit wanted. Every row has an entry for 256,
// and row 256 reaches all ten codes, so two steps through it join any pair that lacks a direct
// entry. Keep that true when adding a unit, since FormatSamplingRate relies on it.
SamplingRate::SamplingRate(int)
{
    ConversionTable& t = sConversionTable;
    t[256][256] = [](double x) { return x; };
    t[256][257] = [](double x) { return x * 1000; };
    t[256][258] = [](double x) { return x * 1e6; };
    t[256][259] = [](double x) { return x * 0.016666666666666666; };
    t[256][260] = [](double x) { return x * 0.0002777777777777778; };
    t[256][261] = [](double x) { return x / 86400; };
    t[256][7936] = [](double x) { return 1 / x; };
    t[256][7937] = [](double x) { return 1 / (x * 1000); };
    t[256][7938] = [](double x) { return 1 / (x * 1e6); };
    t[256][7939] = [](double x) { return 1 / (x * 1e9); };
    t[257][256] = [](double x) { return x * 0.001; };
    t[257][7936] = [](double x) { return 1 / (x * 0.001); };
    t[258][256] = [](double x) { return x * 1e-6; };
    t[258][7936] = [](double x) { return 1e6 / x; };
    t[259][256] = [](double x) { return x * 60; };
    t[260][256] = [](double x) { return x * 3600; };
    t[260][261] = [](double x) { return x / 24; };
    t[261][256] = [](double x) { return ((x * 60) * 60) * 24; };
    t[7936][256] = [](double x) { return 1 / x; };
    t[7936][258] = [](double x) { return 1e6 / x; };
    t[7936][7936] = [](double x) { return x; };
    t[7936][7937] = [](double x) { return x * 0.001; };
    t[7936][7938] = [](double x) { return x * 1e-6; };
    t[7936][7939] = [](double x) { return x * 1e-9; };
    t[7937][256] = [](double x) { return 1 / (x * 1000); };
    t[7937][7936] = [](double x) { return x * 1000; };
    t[7938][256] = [](double x) { return 1 / (x * 1e6); };
    t[7938][7936] = [](double x) { return x * 1e6; };
    t[7939][256] = [](double x) { return 1 / (x * 1e9); };
    t[7939][7936] = [](double x) { return x * 1e9; };
}

bool SamplingRate::CanConvertTo(UnitType::Enum target) const
{
    const auto from = sConversionTable.constFind(mUnit);
    return from != sConversionTable.constEnd() && from->contains(target);
}

bool SamplingRate::ConvertTo(UnitType::Enum target)
{
    if (target == mUnit)
        return true;
    // A refused conversion leaves value and unit as they were, which lets FormatSamplingRate fall
    // back to another route.
    if (!CanConvertTo(target))
        return false;
    // No rate stays no rate: an empty value must not turn into a valid infinity.
    if (!ZDataValue::IsEmpty()) {
        // Both lookups must hit, which the check above ensures; a missing entry would yield an
        // empty function here. The assignment goes to the base part alone, so the unit has to be
        // set separately afterwards.
        const double converted = sConversionTable.value(mUnit).value(target)(GetValue());
        ZDataValue::operator=(ZDataValue(converted));
    }
    mUnit = target;
    mValid = true;
    return true;
}

// The result of ConvertTo is not passed on: when the table has no entry for the held unit, the
// copy comes back in that unit.
SamplingRate SamplingRate::toHertz() const
{
    SamplingRate copy(*this);
    copy.ConvertTo(UnitType::Hertz);
    return copy;
}

SamplingRate SamplingRate::toSeconds() const
{
    SamplingRate copy(*this);
    copy.ConvertTo(UnitType::Seconds);
    return copy;
}

QString SamplingRate::ToString() const
{
    return ZPhysicalQuantity::ToString();
}

QString SamplingRate::ToString(UnitType::Enum unit) const
{
    SamplingRate copy(*this);
    copy.ConvertTo(unit);
    return copy.ZPhysicalQuantity::ToString();
}

QString SamplingRate::ToDebugString() const
{
    ZStringBuilder b;
    b << "{" << "Value: " << GetValue() << ", UnitType: " << int(mUnit) << "}";
    return b.toString();
}

// Expects a period in seconds. Limits belong to the coarser side: 0.001 gives KiloHertz, while 60
// still gives Seconds, 3600 gives Hours and 86400 gives Days. Zero and negative values end at
// GigaHertz, and NaN fails every test and ends at Seconds.
UnitType::Enum SamplingRate::DetermineBestUnit(double s)
{
    if (s <= 1) {
        if (s > 0.001)
            return UnitType::Hertz;
        if (s > 1e-6)
            return UnitType::KiloHertz;
        if (s > 1e-9)
            return UnitType::MegaHertz;
        return UnitType::GigaHertz;
    }
    if (s > 60) {
        if (s < 3600)
            return UnitType::Minutes;
        if (s < 86400)
            return UnitType::Hours;
        return UnitType::Days;
    }
    return UnitType::Seconds;
}

QString SamplingRate::FormatSamplingRate(NumericOutputFormatMode mode, int digits) const
{
    const SamplingRate seconds = toSeconds();
    // A rate of 0.5 hertz is a period of 2 seconds, so it is shown in Seconds with the value 2.
    const UnitType::Enum unit = DetermineBestUnit(seconds.GetValue());
    ZNumberFormatter formatter(1.0, mode, digits);
    SamplingRate shown(*this);
    // Not every unit converts to every other in one step; seconds reach them all.
    if (!shown.ConvertTo(unit)) {
        shown = seconds;
        shown.ConvertTo(unit);
    }
    const QString number = formatter.FormatString(shown.GetValue());
    QString unitText;
    // The day and hour symbols start out empty, and until they are set those units use the
    // localized name like the rest.
    if (unit == UnitType::Days && !sDaySymbol.isEmpty())
        unitText = sDaySymbol;
    else if (unit == UnitType::Hours && !sHourSymbol.isEmpty())
        unitText = sHourSymbol;
    else
        unitText = ZUnitManager::GetLocalizedUnitName(unit);
    // Passing both texts in one arg call fills the places in a single pass, so a percent sign
    // inside the number or unit is not taken for a place marker.
    return sRateUnitFormat.arg(number, unitText);
}

// Units do not matter, only the period: 1000 hertz and 1 kilohertz both become 0.001 seconds and
// are equal.
bool SamplingRate::operator==(const SamplingRate& other) const
{
    return ZDoubleHelper::Compare(toSeconds().GetValue(), other.toSeconds().GetValue(), 2.220446049250313e-16) == 0;
}

// A longer period means a slower rate: 0.5 hertz is 2 seconds and so slower than 1 hertz. Unlike
// equality, this comparison has no tolerance.
bool SamplingRate::IsSlowerThanOrEqualTo(const SamplingRate& other) const
{
    return toSeconds().GetValue() >= other.toSeconds().GetValue();
}
