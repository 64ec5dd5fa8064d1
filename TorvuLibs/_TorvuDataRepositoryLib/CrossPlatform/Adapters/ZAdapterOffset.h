#pragma once

#include "Adapters/ZDataAdapter.h"

// Shifts the dependent values of a chain by a constant, just above the
// bundle input: the user's offset (Offset), the one the 2D bundle adds by
// itself (BundleOffset), or the reference moment that turns absolute date-time
// values into relative times (DateTimeOffset). Edits pass unchanged.
class ZAdapterOffset : public ZDataAdapter
{
public:
    // A user offset of 0.0, as opened from a file.
    ZAdapterOffset();
    ZAdapterOffset(ZData::DataAdapterType::Enum type, double offset);

    double GetOffset() const { return mOffset; }
    void SetOffset(double offset) { mOffset = offset; }
    // Add (out) or subtract (in) the offset; empty values stay empty.
    void ConvertDataValueOut(ZDataValue& value) const;
    void ConvertDataValueIn(ZDataValue& value) const;

    // The offset, as a double.
    void SetAdapterParameter1(const QVariant& value) override;

    ZData::DataError::Enum GetDataAtIndex(unsigned int index, ZDataValue& value) override;
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                               QVector<ZDataValue>& values) override;
    ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue& x, unsigned int& index,
                                                   ZDataValue& value) override;
    ZData::DataError::Enum GetCurrentDataValue(ZDataValue& value) override;
    ZData::DataError::Enum GetCurrentPreviewDataValue(ZDataValue& value) override;
    ZData::DataError::Enum GetCurrentPreviewDataValue(ZStringValue& value) override;
    using ZDataAdapter::GetCurrentDataValue;
    using ZDataAdapter::GetDataAtIndex;
    using ZDataAdapter::GetDataByIndependentVar;
    using ZDataAdapter::GetDataRangeAtIndex;
    // Keyed by x: upstream is asked with x less the offset.
    ZData::DataError::Enum EvaluateAt(const ZDataValue& x, ZDataValue& value) override;
    unsigned int GetIndexOfNearestIndependentValue(const ZDataValue& x, bool atOrAfter, bool onlyExisting) override;
    unsigned int GetIndexOfIndependentData(const ZDataValue& x) override;
    void TransformAttributeValueOut(ZDataValue& value) override;

    // A user offset (type Offset) with the same rank and offset, whatever this one's type.
    ZDataAdapter* CopyAdapter() override;
    ZData::DataAdapterType::Enum GetAdapterType() override { return mAdapterType; }
    // Always of type Offset.
    ZAdapterToken GetAdapterToken() const override;
    bool IsRemovable() override { return true; }
    int GetNumberOfAdapterParameters() override { return 1; }
    bool PreservesRegularInterval() override { return true; }

    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;

private:
    // Shifts a successful read.
    ZData::DataError::Enum Shifted(ZData::DataError::Enum result, ZDataValue& value) const;
    ZDataValue Unshifted(const ZDataValue& x) const;

    ZData::DataAdapterType::Enum mAdapterType;
    double mOffset;
};
