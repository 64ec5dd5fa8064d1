/*
 * Makes the base source class usable by itself in tests by giving fixed answers: numeric data,
 * family 1, not computed and no tracking of runs. Only the kind and the identifier are left to the
 * test.
 */
#pragma once

#include "Sources/ZDataSourceInterfaceOf.h"

// A plain source of a chosen kind, with every unit change allowed.
class TestDataSource : public ZDataSourceInterfaceOf<ZDataSource, ZData::IDataSource>
{
public:
    explicit TestDataSource(ZData::DataSourceType::Enum type = ZData::DataSourceType::UserEnteredDataMeasurement,
                            const ExperimentUID& id = ExperimentUID(QUuid::createUuid()))
        : mType(type)
    {
        // The identifier is set here because the base is built without one. The default is a fresh
        // random one for each object, so several sources can be told apart.
        SetID(id);
    }

    ZData::DataSourceType::Enum GetDataSourceType() const override { return mType; }
    int GetSourceFamily() const override { return 1; }
    ZData::DataType::Enum GetDataType() const override { return ZData::DataType::Numeric; }
    bool CanSetCustomUnit() const override { return true; }
    bool CanSetGenericType() const override { return true; }
    bool CanSetBaseUnit() const override { return true; }
    bool DataSetsTrackRuns() const override { return false; }
    bool IsComputedSource() const override { return false; }

private:
    ZData::DataSourceType::Enum mType;
};
