#pragma once

#include "Adapters/ZDataAdapter.h"
#include "Evaluation/ZCalcDataSpan.h"
#include "Evaluation/ZSmoothOperator.h"

#include "Threads/ZMutex.h"

// Shows the dependent values Savitzky-Golay smoothed over a window of `span`
// neighbouring points (an odd number), shifted at the ends of the data. The
// window's raw values are cached, so that consecutive points fetch only the
// one new value; changes are told widened by half a span on each side, as
// far as they move smoothed values. The operator and the cache are guarded by
// a mutex held for each smoothed read and each span change.
class ZSmoothAdapter : public ZDataAdapter
{
public:
    static constexpr unsigned int kDefaultSpan = 5;

    explicit ZSmoothAdapter(unsigned int rank);
    ZSmoothAdapter(unsigned int rank, unsigned int span);
    // Waits for a read in progress.
    ~ZSmoothAdapter() override;

    unsigned int GetSpan() const { return mSpan; }
    // Read by the tests; the core never asks.
    unsigned int GetHalfWidth() const { return mHalfWidth; }
    // 0 and 1 are ignored; an even span becomes the next odd one. Empties the cache.
    void SetSpan(unsigned int span);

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

    void OnDataValuesChanged(ZData::IDataRead& reader, ZData::ZDataChangedEventArgs& args) override;
    void InsertAdapter(ZDataAdapter* upstream) override;

    ZDataAdapter* CopyAdapter() override { return nullptr; }
    ZData::DataAdapterType::Enum GetAdapterType() override { return ZData::DataAdapterType::Smooth; }
    ZAdapterToken GetAdapterToken() const override;
    bool IsRemovable() override { return true; }
    int GetNumberOfAdapterParameters() override { return 1; }
    bool PreservesRegularInterval() override { return false; }
    // The span, as an unsigned number.
    void SetAdapterParameter1(const QVariant& value) override;

    // "Count" holds the span.
    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;

private:
    // The rest run under the mutex. The smoothed value of point i of n into
    // value, which holds its raw value; value stays raw where the operator
    // declines or the window cannot be fetched.
    ZData::DataError::Enum SmoothPoint(unsigned int index, unsigned int size, ZDataValue& value);
    // Brings the window's raw values into the cache, fetching only what it lacks.
    ZData::DataError::Enum RetrieveDataValuesForSmoothing(unsigned int first, unsigned int last);
    void ClearCache();

    unsigned int mSpan = kDefaultSpan;
    unsigned int mHalfWidth = kDefaultSpan / 2;
    ZSmoothOperator mOperator;
    ZCalcDataSpan mCache{kDefaultSpan};
    ZMutex mMutex;
};
