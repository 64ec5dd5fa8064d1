/*
 * Couples a data value with a unit and a valid flag of its own. The value and the flag are judged
 * together by IsValid, and the unit travels with the value through copying, assignment and saving.
 */
#pragma once

#include "Units/ZUnitType.h"
#include "Values/ZDataValue.h"
#include "Xml/ISavable.h"

#include <QString>

// A data value with a unit.
class ZPhysicalQuantity : public ISavable, public ZDataValue
{
public:
    constexpr ZPhysicalQuantity() noexcept {}
    constexpr ZPhysicalQuantity(const ZPhysicalQuantity& other) noexcept
        : ISavable(), ZDataValue(other), mUnit(other.mUnit), mValid(other.mValid)
    {
    }
    constexpr ZPhysicalQuantity(const ZDataValue& value, ZData::UnitType::Enum unit) noexcept
        : ZDataValue(value), mUnit(unit)
    {
    }
    constexpr ZPhysicalQuantity(double value, ZData::UnitType::Enum unit) noexcept : ZDataValue(value), mUnit(unit) {}
    constexpr ZPhysicalQuantity(int value, ZData::UnitType::Enum unit) noexcept
        : ZDataValue(double(value)), mUnit(unit)
    {
    }
    // Takes over the other's unit along with its value, so nothing is converted to the unit held
    // before.
    ZPhysicalQuantity& operator=(const ZPhysicalQuantity& other)
    {
        ZDataValue::operator=(other);
        mUnit = other.mUnit;
        mValid = other.mValid;
        return *this;
    }
    ~ZPhysicalQuantity() override { SetEmpty(); }

    // A valid data value with the valid flag set.
    bool IsValid() const { return ZDataValue::IsValid() && mValid; }
    // Can be true while IsValid is false, because the data value itself may be invalid.
    bool GetValidFlag() const { return mValid; }
    void SetValidFlag(bool valid) { mValid = valid; }
    ZData::UnitType::Enum GetUnit() const { return mUnit; }

    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;
    // "0.001000 Seconds"
    virtual QString ToString() const;
    virtual QString ToDebugString() const;

protected:
    // A default-constructed quantity is Unitless, which is a different unit from None.
    ZData::UnitType::Enum mUnit = ZData::UnitType::Unitless;
    bool mValid = true;
};
