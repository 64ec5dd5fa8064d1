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

bool ZCalcFunctionTransformWD::TransformRequiresRecalculationFromIndex(unsigned int index, unsigned int& from) const
{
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
    mNextIndex = index + 1;
    return EvaluateTransform(in, out);
}

bool ZCalcFunctionTransformWDF::CountRow(const ZDataValue& y)
{
    if (mSingleValue && !IsUsable(y))
        return false;
    ++mCount;
    return true;
}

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
