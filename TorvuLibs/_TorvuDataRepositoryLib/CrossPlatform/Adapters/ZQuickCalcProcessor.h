#pragma once

#include "DataSets/IDataRead.h"
#include "Enumerations/ZDataKinds.h"

class ZDataValue;

// The function of a quick calculation and its inverse. The base is the
// do-nothing processor of an adapter without a valid type: it answers
// InvalidValue and leaves values as they are.
class ZQuickCalcProcessor
{
public:
    virtual ~ZQuickCalcProcessor() = default;

    virtual ZData::QuickCalcType::Enum GetQuickCalcType() const;
    // Value to shown value.
    virtual ZData::DataError::Enum ProcessData(ZDataValue& value) const;
    // Shown value back to stored value.
    virtual ZData::DataError::Enum ProcessInverseData(ZDataValue& value) const;
};

class ZQuickCalcSquaredProcessor : public ZQuickCalcProcessor
{
public:
    ZData::QuickCalcType::Enum GetQuickCalcType() const override { return ZData::QuickCalcType::Squared; }
    ZData::DataError::Enum ProcessData(ZDataValue& value) const override;
    ZData::DataError::Enum ProcessInverseData(ZDataValue& value) const override;
};

class ZQuickCalcCubedProcessor : public ZQuickCalcProcessor
{
public:
    ZData::QuickCalcType::Enum GetQuickCalcType() const override { return ZData::QuickCalcType::Cubed; }
    ZData::DataError::Enum ProcessData(ZDataValue& value) const override;
    ZData::DataError::Enum ProcessInverseData(ZDataValue& value) const override;
};

// The inverse of a negative shown root keeps the sign in the negative-root
// attribute, so that the stored square reads back as the same root.
class ZQuickCalcSqrtProcessor : public ZQuickCalcProcessor
{
public:
    ZData::QuickCalcType::Enum GetQuickCalcType() const override { return ZData::QuickCalcType::Sqrt; }
    ZData::DataError::Enum ProcessData(ZDataValue& value) const override;
    ZData::DataError::Enum ProcessInverseData(ZDataValue& value) const override;
};

class ZQuickCalcInverseProcessor : public ZQuickCalcProcessor
{
public:
    ZData::QuickCalcType::Enum GetQuickCalcType() const override { return ZData::QuickCalcType::Inverse; }
    ZData::DataError::Enum ProcessData(ZDataValue& value) const override;
    ZData::DataError::Enum ProcessInverseData(ZDataValue& value) const override;
};

class ZQuickCalcInverseSqProcessor : public ZQuickCalcProcessor
{
public:
    ZData::QuickCalcType::Enum GetQuickCalcType() const override { return ZData::QuickCalcType::InverseSq; }
    ZData::DataError::Enum ProcessData(ZDataValue& value) const override;
    ZData::DataError::Enum ProcessInverseData(ZDataValue& value) const override;
};

class ZQuickCalcNegateProcessor : public ZQuickCalcProcessor
{
public:
    ZData::QuickCalcType::Enum GetQuickCalcType() const override { return ZData::QuickCalcType::Negate; }
    ZData::DataError::Enum ProcessData(ZDataValue& value) const override;
    ZData::DataError::Enum ProcessInverseData(ZDataValue& value) const override;
};

class ZQuickCalcNaturalLogProcessor : public ZQuickCalcProcessor
{
public:
    ZData::QuickCalcType::Enum GetQuickCalcType() const override { return ZData::QuickCalcType::NaturalLog; }
    ZData::DataError::Enum ProcessData(ZDataValue& value) const override;
    ZData::DataError::Enum ProcessInverseData(ZDataValue& value) const override;
};
