/*
 * Holds one number in its base unit and converts it on the way in and out for callers that work in
 * another unit. The setters for other units convert a copy and end in SetDataValue, which filters
 * unusable input, skips unchanged numbers, narrows the display range and raises the change event.
 * A data symbol is kept beside the value and is either assigned or drawn on first demand. Saving
 * and opening carry both through XML.
 */
#include "Sources/ZSingleValueDataSource.h"

#include "Adapters/ZConstantDataAdapter.h"
#include "Adapters/ZUnitConverter.h"
#include "Enumerations/ZDataError.h"
#include "Numerics/ZDoubleHelper.h"

#include <QDomDocument>

namespace {

const QString kValue = QStringLiteral("Value");
const QString kDataSymbol = QStringLiteral("DataSymbol");

constexpr unsigned int kHighestAcceptedWord = 0x0FFFFFFFu;

// The stored number as values compare: NaN stands for an imaginary value.
double ComparableNumber(const ZDataValue& value)
{
    return value.IsImaginary() ? ZDoubleHelper::Nan : value.GetNumber();
}

// Converts in place; answers the converter's set-up result (non-zero leaves the value alone).
int ConvertUnits(ZDataValue& value, ZData::UnitType::Enum from, ZData::UnitType::Enum to)
{
    ZUnitConverter converter;
    converter.SetInUnit(from);
    const int setup = converter.SetOutUnit(to);
    converter.ConvertDataValueOut(value);
    return setup;
}

} // namespace

ZSingleValueDataSource::ZSingleValueDataSource(const ExperimentUID& id) { SetID(id); }

int ZSingleValueDataSource::SetDataValue(const ZDataValue& value)
{
    if (ZDoubleHelper::IsNan(value.GetNumber()) || value.IsEmpty() || value.IsImaginary()
        || value.GetState() > kHighestAcceptedWord)
        return 0;
    // An empty value differs from every number, 0 included.
    const double old = ComparableNumber(mValue);
    // Setting 5.0 over 5.0 is silent, but 0 over an empty value is a change. An imaginary old
    // value compares as NaN and so is replaced by whatever number arrives.
    if (!mValue.IsEmpty() && !ZDoubleHelper::IsNan(old) && old == value.GetNumber())
        return 0;
    // The arguments are built while mValue still holds the old value. The event goes out last, so
    // handlers find the new value and range in place.
    ZData::ZSingleValueChangedEventArgs args(mValue, value);
    mValue = value;
    ResetDefaults();
    RaiseDataValueChangedEvent(args);
    return 0;
}

int ZSingleValueDataSource::GetDataValue(ZDataValue& value) const
{
    value = mValue;
    return 0;
}

int ZSingleValueDataSource::SetDataValueInDefaultUnit(const ZDataValue& value)
{
    if (GetDefaultUnit() == GetBaseUnit())
        return SetDataValue(value);
    ZDataValue copy = value;
    ConvertUnits(copy, GetDefaultUnit(), GetBaseUnit());
    SetDataValue(copy);
    return 0;
}

int ZSingleValueDataSource::SetDataValueInSpecifiedUnit(const ZDataValue& value, ZData::UnitType::Enum unit)
{
    if (unit == GetBaseUnit())
        return SetDataValue(value);
    ZDataValue copy = value;
    // When the converter refuses the unit pair, the stored value stays as it was and no event is
    // raised.
    if (ConvertUnits(copy, unit, GetBaseUnit()) != 0)
        return ZData::DataError::InvalidOperation;
    SetDataValue(copy);
    return 0;
}

int ZSingleValueDataSource::GetDataValueInDefaultUnit(ZDataValue& value) const
{
    value = mValue;
    if (GetDefaultUnit() != GetBaseUnit())
        ConvertUnits(value, GetBaseUnit(), GetDefaultUnit());
    return 0;
}

int ZSingleValueDataSource::GetDataValueInSpecifiedUnit(ZDataValue& value, ZData::UnitType::Enum unit) const
{
    value = mValue;
    if (unit == GetBaseUnit())
        return 0;
    // On failure the output already holds the number in the base unit, so callers must check the
    // result before using it.
    if (ConvertUnits(value, GetBaseUnit(), unit) != 0)
        return ZData::DataError::InvalidOperation;
    return 0;
}

ZConstantDataAdapter* ZSingleValueDataSource::GetDataConstantAdapter() { return new ZConstantDataAdapter(this); }

void ZSingleValueDataSource::ResetDefaults()
{
    mMinimumTypicalValue = ComparableNumber(mValue);
    mMaximumTypicalValue = ComparableNumber(mValue);
    mDefaultAccuracy = 0.0;
}

int ZSingleValueDataSource::SetDataSymbol(const ZDataSymbol& symbol)
{
    // Without an assigned symbol even one equal to the default is accepted and announced, because
    // the assignment itself is news.
    if (mSymbolAssigned && !(symbol != mDataSymbol))
        return 0;
    mDataSymbol = symbol;
    mSymbolAssigned = true;
    ZData::ZDataSymbolChangedEventArgs args(mDataSymbol);
    RaiseSingleDataValueDataSymbolChangedEvent(args);
    return 0;
}

ZDataSymbol ZSingleValueDataSource::GetDataSymbol()
{
    // Not const because the first call may draw a symbol and keep it, so later calls return the
    // same one. No event is raised for it.
    if (!mSymbolAssigned) {
        mDataSymbol = ZDataSymbol::NextSymbol();
        mSymbolAssigned = true;
    }
    return mDataSymbol;
}

void ZSingleValueDataSource::Save(QDomElement& element)
{
    ZDataSource::Save(element);
    element.setAttribute(kValue, ComparableNumber(mValue));
    QDomElement symbol = element.ownerDocument().createElement(kDataSymbol);
    mDataSymbol.Save(symbol);
    element.appendChild(symbol);
}

void ZSingleValueDataSource::Open(QDomElement& element)
{
    ZDataSource::Open(element);
    // A missing or unreadable attribute gives 0.0. The value is set directly, without the change
    // event or the range reset of SetDataValue.
    mValue = element.attribute(kValue).toDouble();
    QDomElement symbol = element.firstChildElement(kDataSymbol);
    // Without the element mSymbolAssigned is left as it is, so a new source still draws a symbol
    // when first asked.
    if (!symbol.isNull()) {
        mDataSymbol.Open(symbol);
        mSymbolAssigned = true;
    }
}
