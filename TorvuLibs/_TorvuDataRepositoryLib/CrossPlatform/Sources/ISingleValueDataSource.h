#pragma once

#include "DataSets/ZDataSymbolChangedEventArgs.h"
#include "Sources/IDataSource.h"
#include "Values/ZDataValue.h"

namespace ZData {

// A single value changed: copies of the old and the new value.
class ZSingleValueChangedEventArgs : public ZEventArgs
{
public:
    ZSingleValueChangedEventArgs(const ZDataValue& oldValue, const ZDataValue& newValue)
        : mOldValue(oldValue), mNewValue(newValue)
    {
    }
    ZDataValue mOldValue;
    ZDataValue mNewValue;
};

// A source that holds one value instead of data sets.
class ISingleValueDataSource : public IDataSource
{
public:
    // 0, or 10 when the unit cannot be converted to the base unit.
    virtual int SetDataValueInBaseUnit(const ZDataValue& value) = 0;
    virtual int SetDataValueInDefaultUnit(const ZDataValue& value) = 0;
    virtual int SetDataValueInSpecifiedUnit(const ZDataValue& value, UnitType::Enum unit) = 0;
    // 0, or 10 when the unit cannot be reached from the base unit (value keeps the base-unit copy).
    virtual int GetDataValueInBaseUnit(ZDataValue& value) const = 0;
    virtual int GetDataValueInDefaultUnit(ZDataValue& value) const = 0;
    virtual int GetDataValueInSpecifiedUnit(ZDataValue& value, UnitType::Enum unit) const = 0;
    virtual int SetDataSymbol(const ZDataSymbol& symbol) = 0;
    virtual ZDataSymbol GetDataSymbol() = 0;

    ZEvent<ISingleValueDataSource&, ZSingleValueChangedEventArgs&> DataValueChangedEvent;
    ZEvent<ISingleValueDataSource&, ZDataSymbolChangedEventArgs&> SingleDataValueDataSymbolChangedEvent;
};

// A constant of the experiment, made by the user or built in.
class IExperimentalConstant : public ISingleValueDataSource
{
public:
    virtual bool IsUserDefinedConstant() const = 0;
    virtual ConfiguredSystemConstantType::Enum GetConstantType() const = 0;
};

} // namespace ZData
