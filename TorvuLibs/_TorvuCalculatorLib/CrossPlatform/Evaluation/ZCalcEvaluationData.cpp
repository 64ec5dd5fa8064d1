/*
 * Finds the values an expression reads while one point is evaluated. A dependency's position in
 * the list is first mapped to an input, and that input is then read from the bundle at the
 * context's own mIndex; the secondIndex argument is passed along but has no part in the read.
 * Failures come back as statuses rather than as a special value.
 */
#include "Evaluation/ZCalcEvaluationData.h"

#include "Bundles/IDataBundlenD.h"
#include "Model/ZExpressionDataDependencyInfo.h"

unsigned int ZCalcEvaluationData::GetDataSize() const
{
    return mBundle ? mBundle->GetAlignedDataSize() : 0;
}

int ZCalcEvaluationData::GetDataAtInputIndex(unsigned int input, unsigned int, ZDataValue& value) const
{
    if (input == 0xFFFFFFFFu)
        return ZCalcEvalStatus::NotFound;
    if (!mBundle || !mDependencies)
        return ZCalcEvalStatus::NoContext;
    return mBundle->GetDataFromInput(input, mIndex, value);
}

int ZCalcEvaluationData::MapMeasurementIndexToInputIndex(unsigned int dependency) const
{
    if (!mDependencies || dependency >= unsigned(mDependencies->size()))
        return -1;
    return mDependencies->at(int(dependency)).mInputIndex;
}

int ZCalcEvaluationData::GetDataAtMeasurementIndex(unsigned int dependency, unsigned int secondIndex,
                                                   ZDataValue& value) const
{
    const int input = MapMeasurementIndexToInputIndex(dependency);
    if (input == -1)
        return ZCalcEvalStatus::NotFound;
    // An input of -2 marks a dependency whose value was handed in with the context: it is taken
    // from mDependencyValues at the same position, and no bundle is needed.
    if (input == -2) {
        if (!mDependencyValues || dependency >= unsigned(mDependencyValues->size()))
            return ZCalcEvalStatus::NotOffered;
        value = mDependencyValues->at(int(dependency));
        return ZCalcEvalStatus::Value;
    }
    return GetDataAtInputIndex(unsigned(input), secondIndex, value);
}

bool ZCalcEvaluationData::LookupBoundParameter(const symbol* sym, double& value) const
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
