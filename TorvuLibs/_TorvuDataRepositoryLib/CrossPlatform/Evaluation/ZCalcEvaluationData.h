#pragma once

#include "Enumerations/ZDataFixedIDs.h"
#include "Identifiers/ExperimentUID.h"
#include "Model/ZExpressionDataDependencyInfo.h"
#include "Values/ZDataValue.h"

#include <QHash>
#include <QList>
#include <QVector>

#include <vector>

namespace ZData {
class IDataBundlenD;
namespace CurveFit {
struct Params;
}
} // namespace ZData
struct symbol;
class ZCalcWorkerState;

// A point of two values.
struct ZDataPoint2D
{
    ZDataPoint2D() : x(0.0), y(0.0) {}
    ZDataPoint2D(const ZDataValue& px, const ZDataValue& py) : x(px), y(py) {}
    ZDataValue x;
    ZDataValue y;
};

// Evaluation statuses; they are also the answers of every transform.
namespace ZCalcEvalStatus {
enum Enum : int {
    Value = 0,
    NoValue = 1,
    DataSetValue = 2,
    NotOffered = 5,
    NotFound = 6,
    OutOfOrder = 7,
    NoContext = 8
};
}

// The result of one evaluation.
class ZCalcResultData
{
public:
    ZCalcResultData() : mX(0.0), mValue(0.0) {}
    int mStatus = 0;
    ZDataValue mX;
    ZDataValue mValue;
};

// Where a run of points goes: the status, x and value of the k-th point evaluated.
struct ZCalcPointsOutput
{
    int* mStatuses = nullptr;
    ZDataValue* mXs = nullptr;
    ZDataValue* mValues = nullptr;
};

// Bundle values read ahead for consecutive points: for each input held, the
// value and read status at every index of [mFirstIndex, mFirstIndex + mCount).
// The values stay where the bundle's range read put them.
struct ZCalcInputBlock
{
    unsigned int mFirstIndex = 0;
    unsigned int mCount = 0;
    std::vector<unsigned int> mInputs;
    // Per input: its values, and the read statuses when any value was read on its own.
    std::vector<QVector<ZDataValue>> mValues;
    std::vector<std::vector<int>> mStatuses;
    std::vector<bool> mAllRead;

    // Reads the inputs at the indexes [first, first + count) from the bundle,
    // each input in one range read; what the range leaves out is read value by value.
    void Read(const ZData::IDataBundlenD& bundle, unsigned int first, unsigned int count);
    // The held read of the input at the index; false when not held.
    bool Find(unsigned int input, unsigned int index, ZDataValue& value, int& status) const
    {
        const unsigned int offset = index - mFirstIndex;
        if (offset >= mCount)
            return false;
        for (size_t k = 0; k < mInputs.size(); ++k) {
            if (mInputs[k] == input) {
                status = mAllRead[k] ? 0 : mStatuses[k][offset];
                if (status == 0)
                    value = mValues[k].at(int(offset));
                return true;
            }
        }
        return false;
    }
    // The held reads of the input at the indexes [first, first + count); false
    // unless all of them are held. statuses is null when every value was read.
    bool FindRange(unsigned int input, unsigned int first, unsigned int count, const ZDataValue*& values,
                   const int*& statuses) const
    {
        const unsigned int offset = first - mFirstIndex;
        if (first < mFirstIndex || offset > mCount || count > mCount - offset)
            return false;
        for (size_t k = 0; k < mInputs.size(); ++k) {
            if (mInputs[k] == input) {
                values = mValues[k].constData() + offset;
                statuses = mAllRead[k] ? nullptr : mStatuses[k].data() + offset;
                return true;
            }
        }
        return false;
    }
};

// The context of one evaluation; the pointers are the caller's and never freed.
class ZCalcEvaluationData : public ZCalcResultData
{
public:
    ZCalcEvaluationData() = default;

    unsigned int GetDataSize() const;
    int GetDataAtInputIndex(unsigned int input, unsigned int secondIndex, ZDataValue& value) const
    {
        if (input == 0xFFFFFFFFu)
            return ZCalcEvalStatus::NotFound;
        if (!mBundle || !mDependencies)
            return ZCalcEvalStatus::NoContext;
        int status;
        if (mInputBlock && mInputBlock->Find(input, mIndex, value, status))
            return status;
        return ReadBundle(input, value);
    }
    int MapMeasurementIndexToInputIndex(unsigned int dependency) const
    {
        if (!mDependencies || dependency >= unsigned(mDependencies->size()))
            return -1;
        return mDependencies->at(int(dependency)).mInputIndex;
    }
    int GetDataAtMeasurementIndex(unsigned int dependency, unsigned int secondIndex, ZDataValue& value) const
    {
        // Without a dependency list nothing maps: the common case of a model's x.
        if (!mDependencies)
            return ZCalcEvalStatus::NotFound;
        return GetDependencyData(dependency, secondIndex, value);
    }

    // Values of user-function parameters bound by the evaluation in progress,
    // so that evaluating never writes into the shared symbols.
    bool LookupBoundParameter(const symbol* sym, double& value) const
    {
        return !mBoundParameters.isEmpty() && FindBoundParameter(sym, value);
    }

    ExperimentUID mDataSetID = ZData::NullSetID;
    unsigned int mIndex = 0;
    ZDataValue* mXValue = nullptr;
    const QVector<ZData::CurveFit::Params>* mFitParameters = nullptr;
    ZData::IDataBundlenD* mBundle = nullptr;
    QVector<ZDataValue>* mDependencyValues = nullptr;
    const QList<ZExpressionDataDependencyInfo>* mDependencies = nullptr;
    QList<QPair<const symbol*, double>> mBoundParameters;
    // Bundle values read ahead by a run over consecutive points; null reads the bundle.
    const ZCalcInputBlock* mInputBlock = nullptr;
    // Set on a calculation worker: the tree's caches and the symbols are then
    // only read, and random values come from the worker's own sequence.
    ZCalcWorkerState* mWorker = nullptr;

private:
    int ReadBundle(unsigned int input, ZDataValue& value) const;
    int GetDependencyData(unsigned int dependency, unsigned int secondIndex, ZDataValue& value) const;
    bool FindBoundParameter(const symbol* sym, double& value) const;
};
