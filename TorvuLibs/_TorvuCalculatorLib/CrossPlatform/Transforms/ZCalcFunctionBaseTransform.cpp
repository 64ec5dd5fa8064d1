/*
 * Feeds points to a transform, singly or in runs, and keeps the index order that transforms with
 * state depend on. The run forms call the single-point forms in a loop, so a derived class gets
 * them without writing its own. Both stateful families restart at index 0 and then accept only the
 * index after the last one taken; another index answers OutOfOrder and leaves the state as it was.
 */
#include "Transforms/ZCalcFunctionBaseTransform.h"

#include <cmath>

bool ZCalcFunctionBaseTransform::IsUsable(const ZDataValue& value)
{
    return value.IsReal() && !std::isnan(value.GetNumber()) && (value.GetAttributes() & 0xF0000000u) == 0;
}

bool ZCalcFunctionBaseTransform::RequiresTransformPerDataSet(const ExperimentUID&) const
{
    return false;
}

bool ZCalcFunctionBaseTransform::TransformRequiresRecalculationFromIndex(unsigned int, unsigned int&) const
{
    return false;
}

// Transforms that have no use for the independent value fall back to the plain index form.
int ZCalcFunctionBaseTransform::EvaluateTransform(unsigned int index, const ZDataValue&, const ZDataPoint2D& in,
                                                  ZDataPoint2D& out)
{
    return EvaluateTransform(index, in, out);
}

int ZCalcFunctionBaseTransform::EvaluateTransform(ZCalcEvaluator*, ASTNode*, ZCalcEvaluationData*,
                                                  const ZDataPoint2D&, ZDataPoint2D&)
{
    return ZCalcEvalStatus::NoValue;
}

unsigned int ZCalcFunctionBaseTransform::EvaluateTransformRun(unsigned int first, unsigned int count,
                                                              const ZDataPoint2D* in, const ZDataValue* independents,
                                                              ZDataPoint2D* out, int* statuses)
{
    const bool independent = TransformAlsoRequiresIndependentData();
    for (unsigned int k = 0; k < count; ++k) {
        // The independents array is read only for transforms that ask for it.
        statuses[k] = independent ? EvaluateTransform(first + k, independents[k], in[k], out[k])
                                  : EvaluateTransform(first + k, in[k], out[k]);
        if (statuses[k] >= 3)
            return k + 1;
    }
    return count;
}

unsigned int ZCalcFunctionBaseTransform::EvaluateSpanRun(ZCalcEvaluator* evaluator, ASTNode* yNode,
                                                         ZCalcEvaluationData* data, unsigned int first,
                                                         unsigned int count, unsigned int, const ZDataValue* xs,
                                                         const ZDataValue* ys, unsigned int, ZDataValue* outYs,
                                                         int* statuses)
{
    for (unsigned int k = 0; k < count; ++k) {
        // The context's index is moved to each point in turn and stays at the last one evaluated.
        if (data)
            data->mIndex = first + k;
        ZDataPoint2D out;
        statuses[k] = EvaluateTransform(evaluator, yNode, data, ZDataPoint2D(xs[k], ys[k]), out);
        outYs[k] = out.y;
        if (statuses[k] >= 3)
            return k + 1;
    }
    return count;
}

bool ZCalcFunctionTransformWD::TransformRequiresRecalculationFromIndex(unsigned int index, unsigned int& from) const
{
    // State cannot be wound back, so an index already passed means starting over. After points 0
    // to 4 mNextIndex is 5: index 3 asks for a recalculation from 0, index 5 does not.
    if (index < mNextIndex) {
        from = 0;
        return true;
    }
    return false;
}

int ZCalcFunctionTransformWD::EvaluateTransform(unsigned int index, const ZDataPoint2D& in, ZDataPoint2D& out)
{
    if (index == 0)
        InitializeTransform();
    else if (index != mNextIndex)
        return ZCalcEvalStatus::OutOfOrder;
    // Set before the evaluation, so a point counts as taken even when it yields no value.
    mNextIndex = index + 1;
    return EvaluateTransform(in, out);
}

bool ZCalcFunctionTransformWDF::CountRow(const ZDataValue& y)
{
    // Only the single-value form skips unusable rows; the running form counts every row.
    if (mSingleValue && !IsUsable(y))
        return false;
    ++mCount;
    return true;
}

// Shared by both index forms below, so a data set must pass each index through just one of them.
bool ZCalcFunctionTransformWHP::Advance(unsigned int index)
{
    if (index == 0)
        InitializeTransform();
    else if (index != mNextIndex)
        return false;
    mNextIndex = index + 1;
    return true;
}

int ZCalcFunctionTransformWHP::EvaluateTransform(unsigned int index, const ZDataPoint2D& in, ZDataPoint2D& out)
{
    if (!Advance(index))
        return ZCalcEvalStatus::OutOfOrder;
    return EvaluateTransform(in, out);
}

int ZCalcFunctionTransformWHP::EvaluateTransform(unsigned int index, const ZDataValue& independent,
                                                 const ZDataPoint2D& in, ZDataPoint2D& out)
{
    if (!Advance(index))
        return ZCalcEvalStatus::OutOfOrder;
    return EvaluateTransform(independent, in, out);
}

int ZCalcFunctionTransformWHP::EvaluateTransform(const ZDataValue&, const ZDataPoint2D& in, ZDataPoint2D& out)
{
    return EvaluateTransform(in, out);
}
