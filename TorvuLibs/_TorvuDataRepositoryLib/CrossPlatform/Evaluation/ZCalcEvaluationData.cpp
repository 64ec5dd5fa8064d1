#include "Evaluation/ZCalcEvaluationData.h"

#include "Bundles/IDataBundlenD.h"
#include "Model/ZExpressionDataDependencyInfo.h"

#include <algorithm>

unsigned int ZCalcEvaluationData::GetDataSize() const
{
    return mBundle ? mBundle->GetAlignedDataSize() : 0;
}

int ZCalcEvaluationData::ReadBundle(unsigned int input, ZDataValue& value) const
{
    return mBundle->GetDataFromInput(input, mIndex, value);
}

void ZCalcInputBlock::Read(const ZData::IDataBundlenD& bundle, unsigned int first, unsigned int count)
{
    mFirstIndex = first;
    mCount = count;
    mValues.resize(mInputs.size() * count);
    mStatuses.resize(mInputs.size() * count);
    for (size_t k = 0; k < mInputs.size(); ++k) {
        ZDataValue* values = mValues.data() + k * count;
        int* statuses = mStatuses.data() + k * count;
        // One read takes the input's lock once for the whole range.
        mRange.clear();
        unsigned int got = 0;
        if (bundle.GetDataRangeAtIndexFromInput(mInputs[k], first, count, mRange) == 0)
            got = std::min(count, unsigned(mRange.size()));
        for (unsigned int i = 0; i < got; ++i) {
            values[i] = mRange.at(int(i));
            statuses[i] = 0;
        }
        // Rows the range did not give answer as a single read answers them.
        for (unsigned int i = got; i < count; ++i)
            statuses[i] = bundle.GetDataFromInput(mInputs[k], first + i, values[i]);
    }
}

int ZCalcEvaluationData::GetDependencyData(unsigned int dependency, unsigned int secondIndex,
                                           ZDataValue& value) const
{
    const int input = MapMeasurementIndexToInputIndex(dependency);
    if (input == -1)
        return ZCalcEvalStatus::NotFound;
    if (input == -2) {
        if (!mDependencyValues || dependency >= unsigned(mDependencyValues->size()))
            return ZCalcEvalStatus::NotOffered;
        value = mDependencyValues->at(int(dependency));
        return ZCalcEvalStatus::Value;
    }
    return GetDataAtInputIndex(unsigned(input), secondIndex, value);
}

bool ZCalcEvaluationData::FindBoundParameter(const symbol* sym, double& value) const
{
    // The innermost binding wins (a user function calling another).
    for (int i = mBoundParameters.size() - 1; i >= 0; --i) {
        if (mBoundParameters.at(i).first == sym) {
            value = mBoundParameters.at(i).second;
            return true;
        }
    }
    return false;
}
