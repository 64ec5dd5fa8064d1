#pragma once

#include "Adapters/ZDataAdapter.h"

#include <QString>

// Applies a quick calculation (square, cube, root, inverse, negation, natural
// logarithm) to the values passing down the chain.
class ZQuickCalcAdapter : public ZDataAdapter
{
public:
    static constexpr unsigned int kDefaultRank = 75;

    ZQuickCalcAdapter();
    ZQuickCalcAdapter(unsigned int rank, ZData::QuickCalcType::Enum type);

    ZData::QuickCalcType::Enum GetQuickCalcType() const { return mType; }
    // The name decorated with the calculation; with unitFlag the name is a unit text.
    static QString FormatQuickCalcName(ZData::QuickCalcType::Enum type, const QString& name, bool unitFlag);

    ZData::DataError::Enum GetDataAtIndex(unsigned int index, ZDataValue& value) override;
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                               QVector<ZDataValue>& values) override;
    ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue& x, unsigned int& index,
                                                   ZDataValue& value) override;
    ZData::DataError::Enum GetCurrentDataValue(ZDataValue& value) override;
    using ZDataAdapter::GetCurrentDataValue;
    using ZDataAdapter::GetDataAtIndex;
    using ZDataAdapter::GetDataByIndependentVar;
    using ZDataAdapter::GetDataRangeAtIndex;

    ZDataAdapter* CopyAdapter() override { return new ZQuickCalcAdapter(GetRank(), mType); }
    ZData::DataAdapterType::Enum GetAdapterType() override { return ZData::DataAdapterType::QuickCalc; }
    ZAdapterToken GetAdapterToken() const override;
    bool IsRemovable() override { return true; }
    int GetNumberOfAdapterParameters() override { return 1; }
    bool PreservesRegularInterval() override { return true; }
    // The calculation kind, as an integer.
    void SetAdapterParameter1(const QVariant& value) override;

    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;

private:
    void Apply(ZDataValue& value) const;

    ZData::QuickCalcType::Enum mType;
};
