#pragma once

#include "Units/ZUnitType.h"
#include "Values/ZDataValue.h"

// Converts values between two units of one unit group through the group's
// base unit: a linear mapping whose factors come from the unit table. A value
// class; copying copies every member.
class ZUnitConverter
{
public:
    // 0 ready (also for equal units), 1 a unit is not set, 2 the units are not in one group.
    int SetInUnit(ZData::UnitType::Enum unit);
    int SetOutUnit(ZData::UnitType::Enum unit);
    int SetupConversionParameters();

    // In place; empty values, equal units and a failed set-up leave the value alone.
    // In unit to out unit:
    void ConvertDataValueOut(ZDataValue& value) const;
    // Out unit to in unit:
    void ConvertDataValueIn(ZDataValue& value) const;
    // The half-steps, applied whatever the set-up says.
    void InToBase(ZDataValue& value) const;
    void OutToBase(ZDataValue& value) const;
    void BaseToIn(ZDataValue& value) const;
    void BaseToOut(ZDataValue& value) const;
    bool AreUnitsEquivalent() const;
    // Whether ConvertDataValueOut and ConvertDataValueIn leave every value alone.
    bool LeavesValuesAlone() const { return mInUnit == mOutUnit || mConvertible != 1; }

    // 1 when both units are set, differ and share a group.
    qint32 mConvertible = 0;
    // The unit of the values that come in (stored) and go out (shown); None = not set.
    ZData::UnitType::Enum mInUnit = ZData::UnitType::None;
    ZData::UnitType::Enum mOutUnit = ZData::UnitType::None;

private:
    bool Converts(const ZDataValue& value) const
    {
        return !value.IsEmpty() && mInUnit != mOutUnit && mConvertible == 1;
    }

    double mBaseOffsetFactor = 1.0;
    double mInScale = 1.0;
    double mInOffset = 0.0;
    double mOutScale = 1.0;
    double mOutOffset = 0.0;
};
