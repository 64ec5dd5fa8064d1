#pragma once

#include "Adapters/ZDataAdapter.h"
#include "Values/ZDataValue.h"
#include "Values/ZStringValue.h"

#include <QString>

#include <atomic>

// The adapters right below a bundle input's source that shape preview values:
// the live values shown before they are kept, stored by the data set after
// its kept values and marked with the preview attribute 0x400. Each gives the
// text of its box in the bundle diagram.

// The counts both fixed-value adapters keep: a number of kept values from
// upstream, then `preview size` copies of the fixed value while there is one.
//
// Threads: workers read through the chain while the data-engine thread
// changes it. The counts are single words that change on their own when the
// upstream data change; what has to change together (the kept count and the
// fixed value) changes under the bundle input's chain lock, and the change is
// told after it.
class ZPreviewFixedValueAdapterBase : public ZDataAdapter
{
public:
    unsigned int GetNumberOfKeptValues() const { return mKept; }
    // Quiet, no change is told.
    void SetNumberOfKeptValues(unsigned int count, bool quiet);
    // Offered with the adapter's interface; nothing here asks for them yet.
    unsigned int GetPreviewSize() const { return mPreviewSize; }
    void SetAdapterWindowSize(unsigned int size);

    unsigned int GetDataSize() override;
    ZData::DataError::Enum GetIndependentValueAtIndex(unsigned int index, ZDataValue& value) override;
    ZData::DataError::Enum GetIndependentDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                          QVector<ZDataValue>& values) override;

    void InsertAdapter(ZDataAdapter* upstream) override;
    void OnDataValuesChanged(ZData::IDataRead& reader, ZData::ZDataChangedEventArgs& args) override;

    bool IsRemovable() override { return true; }
    int GetNumberOfAdapterParameters() override { return 3; }
    bool PreservesRegularInterval() override { return true; }
    // Kept count, preview size; the fixed value is the adapter's own.
    void SetAdapterParameter1(const QVariant& value) override;
    void SetAdapterParameter2(const QVariant& value) override;

protected:
    ZPreviewFixedValueAdapterBase(unsigned int rank, unsigned int kept, unsigned int previewSize);

    virtual bool HasFixedValue() const = 0;
    void RecomputeDataSize();
public:
    // Tells that the fixed value was replaced when the size was oldSize.
    void TellFixedValueReplaced(unsigned int oldSize);

protected:
    std::atomic<unsigned int> mKept{0};
    std::atomic<unsigned int> mPreviewSize{0};
    std::atomic<unsigned int> mDataSize{0};
};

// A number of kept values, then a fixed value repeated `preview size` times
// (the manual-sampling target's live value). Serves numbers and text.
class ZPreviewDataFixedValueAdapter : public ZPreviewFixedValueAdapterBase
{
public:
    static constexpr unsigned int kRank = 1;

    ZPreviewDataFixedValueAdapter();
    // A value that is not empty is marked as a preview value.
    ZPreviewDataFixedValueAdapter(unsigned int kept, unsigned int previewSize, const ZDataValue& value);

    // Read by the tests; the core never asks.
    const ZDataValue& GetFixedDataValue() const { return mFixedValue; }
    void SetFixedDataValue(const ZDataValue& value);
    // The value replaced and the size taken without a word; false when it is the same. The caller tells the
    // change with TellFixedValueReplaced(oldSize).
    bool ReplaceFixedDataValue(const ZDataValue& value, unsigned int& oldSize);
    QString GetDiagramDescription() const;

    ZData::DataError::Enum GetDataAtIndex(unsigned int index, ZDataValue& value) override;
    ZData::DataError::Enum GetDataAtIndex(unsigned int index, ZStringValue& value) override;
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                               QVector<ZDataValue>& values) override;
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                               QVector<ZStringValue>& values) override;
    ZData::DataError::Enum GetCurrentPreviewDataValue(ZDataValue& value) override;
    ZData::DataError::Enum GetCurrentPreviewDataValue(ZStringValue& value) override;
    ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue& x, unsigned int& index,
                                                   ZDataValue& value) override;
    using ZDataAdapter::GetDataByIndependentVar;

    ZDataAdapter* CopyAdapter() override;
    ZData::DataAdapterType::Enum GetAdapterType() override { return ZData::DataAdapterType::PreviewFixedValue; }
    ZAdapterToken GetAdapterToken() const override;
    // Fixed number.
    // Part of the operations this class offers; only the tests call it today.
    void SetAdapterParameter3(const QVariant& value) override;

private:
    bool HasFixedValue() const override { return !mFixedValue.IsEmpty(); }

    ZDataValue mFixedValue;
};

// The text twin of the fixed-value adapter: it serves the text reads and
// leaves the numeric value reads to the chain.
class ZPreviewDataFixedStringValueAdapter : public ZPreviewFixedValueAdapterBase
{
public:
    static constexpr unsigned int kRank = 4;

    ZPreviewDataFixedStringValueAdapter();
    ZPreviewDataFixedStringValueAdapter(unsigned int kept, unsigned int previewSize, const ZStringValue& value);

    // Read by the tests; the core never asks.
    const ZStringValue& GetFixedDataValue() const { return mFixedValue; }
    void SetFixedDataValue(const ZStringValue& value);
    // As for numbers.
    bool ReplaceFixedDataValue(const ZStringValue& value, unsigned int& oldSize);
    QString GetDiagramDescription() const;

    ZData::DataError::Enum GetDataAtIndex(unsigned int index, ZStringValue& value) override;
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                               QVector<ZStringValue>& values) override;
    ZData::DataError::Enum GetCurrentPreviewDataValue(ZStringValue& value) override;
    ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue& x, unsigned int& index,
                                                   ZStringValue& value) override;
    using ZDataAdapter::GetCurrentPreviewDataValue;
    using ZDataAdapter::GetDataAtIndex;
    using ZDataAdapter::GetDataByIndependentVar;
    using ZDataAdapter::GetDataRangeAtIndex;

    ZDataAdapter* CopyAdapter() override;
    ZData::DataAdapterType::Enum GetAdapterType() override
    {
        return ZData::DataAdapterType::PreviewFixedStringValue;
    }
    ZAdapterToken GetAdapterToken() const override;
    // Fixed text.
    // Part of the operations this class offers; only the tests call it today.
    void SetAdapterParameter3(const QVariant& value) override;

private:
    bool HasFixedValue() const override { return !mFixedValue.IsEmpty(); }

    ZStringValue mFixedValue;
};

// The first `size` values only, each shifted by an offset.
class ZPreviewFixedLengthAdapter : public ZDataAdapter
{
public:
    static constexpr unsigned int kRank = 2;

    ZPreviewFixedLengthAdapter();
    ZPreviewFixedLengthAdapter(unsigned int size, double offset);

    // Read by the tests; the core never asks.
    unsigned int GetSize() const { return mSize; }
    double GetOffset() const { return mOffset; }
    QString GetDiagramDescription() const;

    unsigned int GetDataSize() override;
    ZData::DataError::Enum GetDataAtIndex(unsigned int index, ZDataValue& value) override;
    ZData::DataError::Enum GetDataAtIndex(unsigned int index, ZStringValue& value) override;
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                               QVector<ZDataValue>& values) override;
    ZData::DataError::Enum GetIndependentValueAtIndex(unsigned int index, ZDataValue& value) override;
    ZData::DataError::Enum GetIndependentDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                          QVector<ZDataValue>& values) override;
    ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue& x, unsigned int& index,
                                                   ZDataValue& value) override;
    ZData::DataError::Enum GetCurrentDataValue(ZDataValue& value) override;
    ZData::DataError::Enum GetCurrentDataValue(ZStringValue& value) override;
    ZData::DataError::Enum GetCurrentPreviewDataValue(ZDataValue& value) override;
    ZData::DataError::Enum GetCurrentPreviewDataValue(ZStringValue& value) override;
    using ZDataAdapter::GetDataByIndependentVar;
    using ZDataAdapter::GetDataRangeAtIndex;

    void OnDataValuesChanged(ZData::IDataRead& reader, ZData::ZDataChangedEventArgs& args) override;

    ZDataAdapter* CopyAdapter() override { return new ZPreviewFixedLengthAdapter(mSize, mOffset); }
    ZData::DataAdapterType::Enum GetAdapterType() override { return ZData::DataAdapterType::PreviewFixedLength; }
    ZAdapterToken GetAdapterToken() const override;
    bool IsRemovable() override { return true; }
    int GetNumberOfAdapterParameters() override { return 2; }
    bool PreservesRegularInterval() override { return true; }

private:
    // The upstream's last value within the size, shifted.
    ZData::DataError::Enum LastValue(ZDataValue& value);

    unsigned int mSize = 0;
    double mOffset = 0.0;
};

// A number of kept values, then only the most recent `window size` preview
// values; the preview values before them are hidden.
class ZPreviewDataSlidingWindowAdapter : public ZDataAdapter
{
public:
    static constexpr unsigned int kRank = 3;

    ZPreviewDataSlidingWindowAdapter();
    ZPreviewDataSlidingWindowAdapter(unsigned int kept, unsigned int windowSize);

    void SetNumberOfKeptValues(unsigned int count);
    void SetAdapterWindowSize(unsigned int size);
    // Read by the tests; the core never asks.
    unsigned int GetHiddenCount() const { return mHidden; }
    QString GetDiagramDescription() const;

    unsigned int GetDataSize() override;
    ZData::DataError::Enum GetDataAtIndex(unsigned int index, ZDataValue& value) override;
    ZData::DataError::Enum GetDataAtIndex(unsigned int index, ZStringValue& value) override;
    ZData::DataError::Enum GetIndependentValueAtIndex(unsigned int index, ZDataValue& value) override;
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                               QVector<ZDataValue>& values) override;
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                               QVector<ZStringValue>& values) override;
    ZData::DataError::Enum GetIndependentDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                          QVector<ZDataValue>& values) override;
    ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue& x, unsigned int& index,
                                                   ZDataValue& value) override;
    ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue& x, unsigned int& index,
                                                   ZStringValue& value) override;

    void InsertAdapter(ZDataAdapter* upstream) override;
    void OnDataValuesChanged(ZData::IDataRead& reader, ZData::ZDataChangedEventArgs& args) override;

    ZDataAdapter* CopyAdapter() override { return new ZPreviewDataSlidingWindowAdapter(mKept, mWindowSize); }
    ZData::DataAdapterType::Enum GetAdapterType() override { return ZData::DataAdapterType::PreviewSlidingWindow; }
    ZAdapterToken GetAdapterToken() const override;
    bool IsRemovable() override { return true; }
    int GetNumberOfAdapterParameters() override { return 2; }
    bool PreservesRegularInterval() override { return true; }
    // Kept count, window size.
    void SetAdapterParameter1(const QVariant& value) override;
    void SetAdapterParameter2(const QVariant& value) override;

private:
    // Takes the upstream's preview counts again.
    void RefreshWindow();
    // The upstream index shown at index; false past the upstream's indexes.
    bool UpstreamIndex(unsigned int index, unsigned int& upstream) const;
    // One value read at its upstream index; kept previews read empty.
    template <typename Value, typename Read>
    ZData::DataError::Enum ReadShifted(unsigned int index, Value& value, Read read);
    // Turns the upstream's answer for an independent value into this adapter's index.
    ZData::DataError::Enum MapFoundIndex(ZData::DataError::Enum result, unsigned int& index, bool& hidden) const;

    unsigned int mKept = 0;
    unsigned int mWindowSize = 0;
    unsigned int mUpstreamKept = 0;
    unsigned int mWindowEnd = 0;
    unsigned int mHidden = 0;
};
