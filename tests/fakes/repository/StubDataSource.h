/*
 * Answers as a nameless, unitless numeric source with null IDs, and ignores what its setters are
 * given. A few answers are computed from others by virtual call: the token from ID, type and unit,
 * the qualified names from the plain ones, the base unit from the default unit, and the data-set
 * flags from the family. Overriding the underlying method is therefore enough to keep these groups
 * consistent.
 */
#pragma once

#include "Sources/IDataSource.h"

// Neutral answers to every data-source operation, so that a fake source of any
// interface of the family overrides only what its test looks at.
template <class Interface>
class StubDataSource : public Interface
{
public:
    // Writes nothing to the element, and Open reads nothing, so a save and reopen carries no state
    // over.
    void Save(QDomElement&) override {}
    void Open(QDomElement&) override {}
    ZDataToken GetDataToken() const override
    {
        // Built anew on each call from the current overrides. The null set ID makes the token name
        // the source as a whole and not one of its data sets.
        return ZDataToken(this->GetID(), ZData::NullSetID, this->GetDataSourceType(), this->GetDefaultUnit());
    }
    ZData::DataSourceType::Enum GetDataSourceType() const override { return ZData::DataSourceType::Undefined; }
    // Zero also turns off HoldsDataSets and HoldsRecordedDataSets below.
    int GetSourceFamily() const override { return 0; }
    ZData::DataType::Enum GetDataType() const override { return ZData::DataType::Numeric; }
    ExperimentUID GetID() const override { return ZData::NullDataSourceID; }
    ZData::GenericMeasurementType::Enum GetGenericMeasurementType() const override
    {
        return ZData::GenericMeasurementType::None;
    }
    bool IsUserDefined() const override { return false; }
    bool IsVisible() const override { return true; }
    void SetVisible(bool) override {}
    bool IsInternal() const override { return false; }
    void SetInternal(bool) override {}
    ZData::DataParameter::DataGroup::Enum GetDataGroup() const override
    {
        return ZData::DataParameter::DataGroup::None;
    }
    QString GetCustomGenericMeasurementTypeString() const override { return QString(); }
    void SetCustomGenericMeasurementTypeString(const QString&) override {}
    QString GetQualifiedName(ZData::NamingConventionID::Enum, ZData::NamingQualifierMask::Enum) const override
    {
        // Convention and qualifier mask are ignored: whichever is asked for, the long name comes
        // back, so a test of naming conventions needs its own override.
        return this->GetLongName();
    }
    QString GetGenericName() const override { return QString(); }
    QString GetMeasurementName() const override { return QString(); }
    QString GetLongName() const override { return QString(); }
    QString GetQualifiedLongName() const override { return this->GetLongName(); }
    void SetLongName(const QString&) override {}
    QString GetShortName() const override { return QString(); }
    QString GetQualifiedShortName() const override { return this->GetShortName(); }
    void SetShortName(const QString&) override {}
    QString GetSymbolName() const override { return QString(); }
    QString GetQualifiedSymbolName() const override { return this->GetSymbolName(); }
    void SetSymbolName(const QString&) override {}
    void SetShowMeasurementSymbol(bool) override {}
    bool GetShowMeasurementSymbol() const override { return false; }
    ZData::NamingConventionID::Enum GetNamingConvention() const override
    {
        // Stays LongName after SetNamingConvention, which matches GetQualifiedName returning the
        // long name.
        return ZData::NamingConventionID::LongName;
    }
    void SetNamingConvention(ZData::NamingConventionID::Enum) override {}
    void SetShowUnits(bool) override {}
    bool GetShowUnits() const override { return true; }
    QString GetDefaultUnitString() const override { return QString(); }
    // Overriding GetDefaultUnit changes this and the unit inside GetDataToken at once.
    ZData::UnitType::Enum GetBaseUnit() const override { return this->GetDefaultUnit(); }
    ZData::UnitType::Enum GetDefaultUnit() const override { return ZData::UnitType::None; }
    void SetDefaultUnit(ZData::UnitType::Enum) override {}
    bool CanSetCustomUnit() const override { return false; }
    void SetCustomUnit(const QString&, bool) override {}
    // Leaves the list as passed, without clearing it: entries the caller put there before the call
    // are still there afterwards.
    void GetListOfValidUnits(QList<ZData::UnitInfo>&) const override {}
    bool CanSetGenericType() const override { return false; }
    bool CanSetBaseUnit() const override { return false; }
    void SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Enum, ZData::UnitType::Enum, bool, bool) override
    {
    }
    void SetGenericTypeAndCustomUnit(ZData::GenericMeasurementType::Enum, const QString&, bool) override {}
    void SetNumberFormatter(ZNumberFormatter&) override {}
    ZNumberFormatter GetNumberFormatter() const override { return ZNumberFormatter(); }
    // Not counted: after adding two references GetMeasurementReferenceCount still returns 0, so a
    // test of reference balance must override all three methods.
    void AddMeasurementReference() override {}
    void RemoveMeasurementReference() override {}
    int GetMeasurementReferenceCount() const override { return 0; }
    // A fake whose GetSourceFamily returns 2 holds data sets, both here and for recorded ones; one
    // that leaves it at 0 holds neither.
    bool HoldsDataSets() const override { return this->GetSourceFamily() != 0; }
    bool HoldsRecordedDataSets() const override { return this->GetSourceFamily() != 0; }
    bool DataSetsTrackRuns() const override { return false; }
    bool IsComputedSource() const override { return false; }
    double GetDefaultAccuracy() const override { return 0.0; }
    void SetDefaultAccuracy(double) override {}
    double GetMinimumTypicalValue() const override { return 0.0; }
    void SetMinimumTypicalValue(double) override {}
    // With the minimum of 0.0 this gives a typical range of width 10, so code that divides by the
    // width does not meet a zero.
    double GetMaximumTypicalValue() const override { return 10.0; }
    void SetMaximumTypicalValue(double) override {}
    void ResetDefaults() override {}
    ZData::ErrorUncertaintyType::Enum GetErrorUncertaintyType() const override
    {
        // Points at the default accuracy, which is 0.0 here, so the stub's uncertainty is zero
        // unless GetDefaultAccuracy is overridden.
        return ZData::ErrorUncertaintyType::DefaultAccuracy;
    }
    void SetErrorUncertaintyType(ZData::ErrorUncertaintyType::Enum) override {}
    void SetMinimumErrorUncertainty(double, ZData::ErrorUncertaintyType::Enum) override {}
    void SetMaximumErrorUncertainty(double, ZData::ErrorUncertaintyType::Enum) override {}
    double GetMinimumErrorUncertainty(ZData::ErrorUncertaintyType::Enum) const override { return 0.0; }
    double GetMaximumErrorUncertainty(ZData::ErrorUncertaintyType::Enum) const override { return 0.0; }
    // A default-built token, not the one from GetDataToken, so it does not carry this source's
    // overridden ID or unit.
    ZDataToken GetMinimumErrorUncertaintyDataToken() const override { return ZDataToken(); }
    void SetMininumErrorUncertaintyDataToken(ZDataToken) override {}
    ZDataToken GetMaximumErrorUncertaintyDataToken() const override { return ZDataToken(); }
    void SetMaximumErrorUncertaintyDataToken(ZDataToken) override {}
    void DefaultErrorValuesChanged() override {}
    // Null in both directions, so the source neither replaces another nor has been replaced.
    ExperimentUID GetReplacedByDataSourceID() const override { return ZData::NullDataSourceID; }
    ExperimentUID GetReplacesDataSourceID() const override { return ZData::NullDataSourceID; }
    bool GetUsePreferredColor() const override { return false; }
    void SetUsePreferredColor(bool) override {}
    ZColor GetPreferredColor() const override { return ZColor(); }
    void SetPreferredColor(ZColor) override {}
};
