#pragma once

#include "Units/ZUnitType.h"
#include "Values/ZDataValue.h"

// Converts values between two units of one unit group through the group's base unit.
class ZUnitConverter
{
public:
    // 0 ready (also for equal units), 1 a unit is not set, 2 the units are not in one group.
    int SetInUnit(ZData::UnitType::Enum unit);
    int SetOutUnit(ZData::UnitType::Enum unit);
    int SetupConversionParameters();

    // In place; empty values, equal units and a failed set-up leave the value alone.
    void ConvertDataValueOut(ZDataValue& value) const;
    void ConvertDataValueIn(ZDataValue& value) const;
    void InToBase(ZDataValue& value) const;
    void OutToBase(ZDataValue& value) const;
    void BaseToIn(ZDataValue& value) const;
    void BaseToOut(ZDataValue& value) const;
    bool AreUnitsEquivalent() const;

    qint32 mConvertible = 0;
    ZData::UnitType::Enum mInUnit = ZData::UnitType::None;
    ZData::UnitType::Enum mOutUnit = ZData::UnitType::None;

private:
    bool Converts(const ZDataValue& value) const
    {
        return !value.IsEmpty() && mInUnit != mOutUnit && mConvertible == 1;
    }

    static constexpr double kBaseOffsetFactor = 1.0;
    double mInScale = 1.0;
    double mInOffset = 0.0;
    double mOutScale = 1.0;
    double mOutOffset = 0.0;
};
