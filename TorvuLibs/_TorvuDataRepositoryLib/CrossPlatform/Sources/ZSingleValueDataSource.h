#pragma once

#include "Sources/ISingleValueDataSource.h"
#include "Sources/ZDataSourceInterfaceOf.h"

class ZConstantDataAdapter;

// The implementation of the sources that hold one number in their base unit.
class ZSingleValueDataSource : public ZDataSource
{
public:
    explicit ZSingleValueDataSource(const ExperimentUID& id);

    virtual int SetDataValueInBaseUnit(const ZDataValue& value) { return SetDataValue(value); }
    virtual int SetDataValueInDefaultUnit(const ZDataValue& value);
    virtual int SetDataValueInSpecifiedUnit(const ZDataValue& value, ZData::UnitType::Enum unit);
    virtual int GetDataValueInBaseUnit(ZDataValue& value) const { return GetDataValue(value); }
    virtual int GetDataValueInDefaultUnit(ZDataValue& value) const;
    virtual int GetDataValueInSpecifiedUnit(ZDataValue& value, ZData::UnitType::Enum unit) const;
    virtual ZData::ISingleValueDataSource* GetSingleValueDataSourceInterface() = 0;
    // A new adapter over this source; the caller owns it.
    virtual ZConstantDataAdapter* GetDataConstantAdapter();
    virtual void RaiseDataValueChangedEvent(ZData::ZSingleValueChangedEventArgs& args) = 0;
    virtual void RaiseSingleDataValueDataSymbolChangedEvent(ZData::ZDataSymbolChangedEventArgs& args) = 0;

    // The display range collapses onto the value; the accuracy becomes 0.
    void ResetDefaults() override;
    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;

    // Ignores NaN, empty and imaginary values and attribute bits from 0x10000000 on; always 0.
    int SetDataValue(const ZDataValue& value);
    int GetDataValue(ZDataValue& value) const;
    int SetDataSymbol(const ZDataSymbol& symbol);
    // The first call without a symbol draws the next one of the shared sequence.
    ZDataSymbol GetDataSymbol();
    // Read by the tests; the core never asks.
    bool IsSymbolAssigned() const { return mSymbolAssigned; }

protected:
    ZDataValue mValue;
    ZDataSymbol mDataSymbol;
    bool mSymbolAssigned = false;
};

// ZDataSourceInterfaceOf for single values: also forwards the value and symbol operations.
template <class Impl, class Interface>
class ZSingleValueDataSourceInterfaceOf : public ZDataSourceInterfaceOf<Impl, Interface>
{
public:
    using ZDataSourceInterfaceOf<Impl, Interface>::ZDataSourceInterfaceOf;

    ZData::ISingleValueDataSource* GetSingleValueDataSourceInterface() override { return this; }

    int SetDataValueInBaseUnit(const ZDataValue& value) override { return Impl::SetDataValueInBaseUnit(value); }
    // Used by the tests; nothing in the core calls it.
    int SetDataValueInDefaultUnit(const ZDataValue& value) override { return Impl::SetDataValueInDefaultUnit(value); }
    int SetDataValueInSpecifiedUnit(const ZDataValue& value, ZData::UnitType::Enum unit) override
    {
        return Impl::SetDataValueInSpecifiedUnit(value, unit);
    }
    int GetDataValueInBaseUnit(ZDataValue& value) const override { return Impl::GetDataValueInBaseUnit(value); }
    // Read by the tests; the core never asks.
    int GetDataValueInDefaultUnit(ZDataValue& value) const override { return Impl::GetDataValueInDefaultUnit(value); }
    int GetDataValueInSpecifiedUnit(ZDataValue& value, ZData::UnitType::Enum unit) const override
    {
        return Impl::GetDataValueInSpecifiedUnit(value, unit);
    }
    // Used by the tests; nothing in the core calls it.
    int SetDataSymbol(const ZDataSymbol& symbol) override { return Impl::SetDataSymbol(symbol); }
    ZDataSymbol GetDataSymbol() override { return Impl::GetDataSymbol(); }

    void RaiseDataValueChangedEvent(ZData::ZSingleValueChangedEventArgs& args) override
    {
        if (Interface::DataValueChangedEvent.HasDelegates())
            Interface::DataValueChangedEvent.Raise(*this, args);
    }
    void RaiseSingleDataValueDataSymbolChangedEvent(ZData::ZDataSymbolChangedEventArgs& args) override
    {
        if (Interface::SingleDataValueDataSymbolChangedEvent.HasDelegates())
            Interface::SingleDataValueDataSymbolChangedEvent.Raise(*this, args);
    }
};
