/*
 * Holds a pair of units with the scales and offsets that lead from each to the base unit of their
 * group. Setting a unit to a new one recomputes these factors, and the conversions then only read
 * them. A conversion takes two half-steps, to the base unit and on to the other unit.
 */
#include "Adapters/ZUnitConverter.h"

#include "Units/ZUnitManager.h"

int ZUnitConverter::SetInUnit(ZData::UnitType::Enum unit)
{
    if (unit == mInUnit)
        return 0;
    mInUnit = unit;
    // The first unit to be set also fills the other side, so the pair starts with equal units,
    // which convert nothing.
    if (mOutUnit == ZData::UnitType::None)
        mOutUnit = unit;
    return SetupConversionParameters();
}

int ZUnitConverter::SetOutUnit(ZData::UnitType::Enum unit)
{
    if (unit == mOutUnit)
        return 0;
    mOutUnit = unit;
    if (mInUnit == ZData::UnitType::None)
        mInUnit = unit;
    return SetupConversionParameters();
}

int ZUnitConverter::SetupConversionParameters()
{
    // The reset comes first, so that each early return leaves neutral factors and a converter that
    // changes nothing.
    mConvertible = 0;
    mInScale = mOutScale = 1.0;
    mInOffset = mOutOffset = 0.0;
    if (mInUnit == ZData::UnitType::None || mOutUnit == ZData::UnitType::None)
        return 1;
    if (!ZUnitManager::UnitsAreInSameGroup(mInUnit, mOutUnit))
        return 2;
    if (mInUnit == mOutUnit)
        return 0;
    mConvertible = 1;
    const ZUnitManager::UnitTableEntry base = ZUnitManager::GetUnitInfo(ZUnitManager::GetUnitGroupBaseUnit(mInUnit));
    const ZUnitManager::UnitTableEntry in = ZUnitManager::GetUnitInfo(mInUnit);
    const ZUnitManager::UnitTableEntry out = ZUnitManager::GetUnitInfo(mOutUnit);
    // Factors are relative to the base unit, which itself gets scale 1 and offset 0.
    mInScale = in.scale / base.scale;
    mInOffset = in.offset - base.offset * mBaseOffsetFactor;
    mOutScale = out.scale / base.scale;
    mOutOffset = out.offset - base.offset * mBaseOffsetFactor;
    return 0;
}

void ZUnitConverter::ConvertDataValueOut(ZDataValue& value) const
{
    if (!Converts(value))
        return;
    // With in scale 1.8 and offset 32, and out scale 1 and offset 0, 212 becomes (212 - 32) / 1.8
    // = 100 and stays 100 in the second step.
    InToBase(value);
    BaseToOut(value);
}

void ZUnitConverter::ConvertDataValueIn(ZDataValue& value) const
{
    if (!Converts(value))
        return;
    OutToBase(value);
    BaseToIn(value);
}

// Each step with the value's own arithmetic: attributes stay, an imaginary value becomes empty.
void ZUnitConverter::InToBase(ZDataValue& value) const { value = (value - mInOffset) / mInScale; }

void ZUnitConverter::OutToBase(ZDataValue& value) const { value = (value - mOutOffset) / mOutScale; }

void ZUnitConverter::BaseToIn(ZDataValue& value) const { value = value * mInScale + mInOffset; }

void ZUnitConverter::BaseToOut(ZDataValue& value) const { value = value * mOutScale + mOutOffset; }

bool ZUnitConverter::AreUnitsEquivalent() const
{
    if (mInUnit == mOutUnit)
        return true;
    if (!ZUnitManager::UnitsAreInSameGroup(mInUnit, mOutUnit))
        return false;
    return mInScale == mOutScale && mInOffset == mOutOffset;
}
