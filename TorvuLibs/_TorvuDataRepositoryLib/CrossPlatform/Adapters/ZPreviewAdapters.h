#pragma once

#include "Adapters/ZDataAdapter.h"
#include "Values/ZDataValue.h"
#include "Values/ZStringValue.h"

// The adapters that show live values of a measurement that are not recorded
// yet, at the upstream end of a bundle input's chain. Each is known by its
// settings (its token); the values pass unchanged until the preview windows
// are in place.
class ZPreviewAdapterBase : public ZDataAdapter
{
public:
    ZPreviewAdapterBase(ZData::DataAdapterType::Enum type, unsigned int rank, unsigned int count, QVariant second);

    ZDataAdapter* CopyAdapter() override { return nullptr; }
    ZData::DataAdapterType::Enum GetAdapterType() override { return mType; }
    ZAdapterToken GetAdapterToken() const override;
    bool IsRemovable() override { return true; }
    int GetNumberOfAdapterParameters() override { return 2; }
    bool PreservesRegularInterval() override { return true; }
    void SetAdapterParameter1(const QVariant& value) override;
    void SetAdapterParameter2(const QVariant& value) override;

protected:
    ZData::DataAdapterType::Enum mType;
    unsigned int mCount;
    QVariant mSecond;
};

// Shows a fixed value for the sample that manual sampling keeps next.
class ZPreviewDataFixedValueAdapter : public ZPreviewAdapterBase
{
public:
    ZPreviewDataFixedValueAdapter(unsigned int offset, unsigned int size, const ZDataValue& value);
    void SetFixedDataValue(const ZDataValue& value) { mValue = value; }
    const ZDataValue& GetFixedDataValue() const { return mValue; }
    // With the flag the count is the number of values a read may see.
    void SetNumberOfKeptValues(unsigned int count, bool) { mKept = count; }
    unsigned int GetNumberOfKeptValues() const { return mKept; }
    ZAdapterToken GetAdapterToken() const override;

private:
    ZDataValue mValue;
    unsigned int mKept = 0;
};

// The same for a text measurement.
class ZPreviewDataFixedStringValueAdapter : public ZPreviewAdapterBase
{
public:
    ZPreviewDataFixedStringValueAdapter(unsigned int offset, unsigned int size, const ZStringValue& value);
    void SetFixedDataValue(const ZStringValue& value) { mValue = value; }
    const ZStringValue& GetFixedDataValue() const { return mValue; }
    void SetNumberOfKeptValues(unsigned int count, bool) { mKept = count; }
    unsigned int GetNumberOfKeptValues() const { return mKept; }
    ZAdapterToken GetAdapterToken() const override;

private:
    ZStringValue mValue;
    unsigned int mKept = 0;
};

// A preview window of a fixed length in independent values.
class ZPreviewFixedLengthAdapter : public ZPreviewAdapterBase
{
public:
    ZPreviewFixedLengthAdapter(unsigned int count, double length);
};

// A preview window of the last values.
class ZPreviewDataSlidingWindowAdapter : public ZPreviewAdapterBase
{
public:
    ZPreviewDataSlidingWindowAdapter(unsigned int offset, unsigned int size);
};
