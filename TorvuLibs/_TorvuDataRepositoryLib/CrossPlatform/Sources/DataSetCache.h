#pragma once

#include "Enumerations/ZDataError.h"
#include "Values/ZDataValue.h"

#include <QVector>

#include <vector>

class ZDataSet;

// A write-back window over one data set of an independent measurement: values
// are inserted into the window and written to the set in one range write, at
// the latest once the window holds 110,001 values. In such a set the
// independent and dependent values are the same.
class DataSetCache
{
public:
    static constexpr unsigned int kWindowLength = 100000;
    static constexpr unsigned int kWindowLead = 50000;
    static constexpr int kWriteBackLength = 110001;
    static constexpr unsigned int kBlockLength = 100000;
    static constexpr unsigned int kLinearSearchLength = 100;
    static constexpr unsigned int kNoIndex = 0xFFFFFFFFu;

    explicit DataSetCache(ZDataSet& set);
    // Writes back what is pending.
    ~DataSetCache();
    DataSetCache(const DataSetCache&) = delete;
    DataSetCache& operator=(const DataSetCache&) = delete;

    // Empties the window and takes the set's size and last value afresh.
    void Initialize();
    // Writes back what is pending, then empties the window.
    void ClearCache();
    ZData::DataError::Enum FlushCache();
    // Loads the window around index, writing back first.
    ZData::DataError::Enum CacheMoreData(unsigned int index);
    ZData::DataError::Enum AppendDataRange(QVector<ZDataValue>& independent, QVector<ZDataValue>& dependent);
    ZData::DataError::Enum InsertDataAtIndex(unsigned int index, const ZDataValue& independent,
                                             const ZDataValue& dependent);
    // Nothing changes when index cannot be brought into the window.
    ZData::DataError::Enum ModifyDataAtIndex(unsigned int index, const ZDataValue& independent,
                                             const ZDataValue& dependent);
    ZData::DataError::Enum GetDataAtIndex(unsigned int index, ZDataValue& value);
    ZData::DataError::Enum GetCurrentDataValue(ZDataValue& value) const;
    // The window's bounds once it holds the value (or lies next to where it belongs); kNoIndex for none.
    void CacheDataAroundDataValue(const ZDataValue& value, unsigned int& low, unsigned int& high);
    // Takes values from..count-1 in as the search of ZIndependentMeasurement::FindInsertPoint followed
    // by InsertDataAtIndex (or, for an equal preview value, ModifyDataAtIndex) would, value after
    // value with hint and the last advance moving on as there, but in one pass over the window. It
    // stops before the first value for which that could differ: one that would append, move the
    // window, fill it up, or meet more than one stored value within the tolerance. Returns the index
    // of the first value it left.
    int InsertOrderedValues(const ZDataValue* values, int from, int count, unsigned int& hint);

    // Whether the window holds that index of the set as the cache sees it.
    bool WindowHolds(unsigned int index) const;
    // Read by the tests; the core never asks.
    int GetWindowLength() const { return mDependent.size(); }
    int GetWindowStart() const { return mWindowStart; }
    int GetFirstChangedIndex() const { return mFirstChangedIndex; }
    bool IsDirty() const { return mDirty; }
    unsigned int GetSize() const { return mSize; }
    qint32 GetLastAdvance() const { return mLastAdvance; }
    void SetLastAdvance(qint32 advance) { mLastAdvance = advance; }
    ZDataSet& GetDataSet() const { return *mDataSet; }

private:
    // Where the window ends, in the indexes of the set as the cache sees it.
    qint64 WindowEnd() const { return qint64(mWindowStart) + mDependent.size(); }
    // Whether the window stands for the end of the set.
    bool WindowReachesEnd() const;
    // Writes the window at its start and moves what follows it in the set by
    // the number of values the window gained.
    ZData::DataError::Enum WriteWindow();
    ZData::DataError::Enum WriteBackWhenFull();
    // Moves the window to hold index before an insert or a modification.
    void BringIntoWindow(unsigned int index);
    // Whether the window's dependent values first..end-1 ascend (equal ones allowed) without a NaN.
    bool Ascends(int first, int end) const;
    // After a change of the window around first..end-1: whether it still ascends.
    void KeepOrdered(int first, int end);
    // The window took new values in place of its old ones.
    void ForgetOrder() { mOrder = Order::Unknown; }

    bool mDirty = false;
    QVector<ZDataValue> mIndependent;
    QVector<ZDataValue> mDependent;
    qint32 mWindowStart = -1;
    qint32 mFirstChangedIndex = -1;
    ZDataSet* mDataSet;
    quint32 mSize = 0;
    ZDataValue mLastValue;
    qint32 mLastAdvance = -1;
    // How many values of the set the window stands for; the rest of the set follows them.
    qint32 mLoadedCount = 0;
    // Whether the window's dependent values ascend, kept up as they change.
    enum class Order { Unknown, Ascending, NotAscending };
    Order mOrder = Order::Unknown;
    // The changes a run of InsertOrderedValues makes, by window position before the run.
    struct PlannedChange
    {
        int mBefore;
        int mValue;
        int mInsert;
    };
    std::vector<PlannedChange> mPlan;
};
