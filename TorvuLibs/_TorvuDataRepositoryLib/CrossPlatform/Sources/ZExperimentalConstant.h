#pragma once

#include "Sources/ZSingleValueDataSource.h"

// A constant of the experiment: made by the user, or built in from the repository's table.
class ZExperimentalConstant
    : public ZSingleValueDataSourceInterfaceOf<ZSingleValueDataSource, ZData::IExperimentalConstant>
{
public:
    // Opened from a document: "EUID" gives the identifier.
    ZExperimentalConstant();
    ZExperimentalConstant(const ExperimentUID& id, bool userDefined);

    ZData::DataSourceType::Enum GetDataSourceType() const override { return ZData::DataSourceType::ExperimentalConstant; }
    int GetSourceFamily() const override { return 0; }
    ZData::DataType::Enum GetDataType() const override { return ZData::DataType::Numeric; }
    // Read by the tests; the core never asks.
    ZData::DataParameter::DataGroup::Enum GetDataGroup() const override
    {
        return ZData::DataParameter::DataGroup::ExperimentalConstants;
    }
    // Read by the tests; the core never asks.
    bool IsUserDefined() const override { return mUserDefined; }
    bool IsUserDefinedConstant() const override { return mUserDefined; }
    ZData::ConfiguredSystemConstantType::Enum GetConstantType() const override { return mConstantType; }
    void SetConstantType(ZData::ConfiguredSystemConstantType::Enum type) { mConstantType = type; }
    bool CanSetCustomUnit() const override { return false; }
    bool CanSetGenericType() const override { return false; }
    bool CanSetBaseUnit() const override { return false; }
    bool DataSetsTrackRuns() const override { return false; }
    bool IsComputedSource() const override { return false; }

    void ResetDefaults() override { ZSingleValueDataSource::ResetDefaults(); }
    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;

private:
    bool mUserDefined = false;
    ZData::ConfiguredSystemConstantType::Enum mConstantType = ZData::ConfiguredSystemConstantType::None;
};
