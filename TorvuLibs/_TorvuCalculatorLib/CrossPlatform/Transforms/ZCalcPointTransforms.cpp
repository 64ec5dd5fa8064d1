/*
 * Turns one incoming point into one outgoing point plus a status: Value when the row has a result,
 * NoValue when it has none, DataSetValue when the result stands for the whole data set. Range
 * tests, limits and time functions depend just on the given row and on constructor parameters. The
 * point-number lookup and the final value also keep members between calls and renew them at index
 * 0.
 */
#include "Transforms/ZCalcPointTransforms.h"

#include "Language/ZCalcFunctionInfo.h"

#include <cmath>

using namespace ZCalcParserLib;

ZCalcInRangeTransform::ZCalcInRangeTransform(double low, double high)
    : ZCalcFunctionTransform(FuncInRange), mLow(low), mHigh(high)
{
}

int ZCalcInRangeTransform::EvaluateTransform(unsigned int, const ZDataPoint2D& in, ZDataPoint2D& out)
{
    out = in;
    if (IsUsable(in.y)) {
        // Both bounds belong to the range: with 2 and 5, y = 5 gives 1 and y = 5.1 gives 0. An
        // unusable y is passed on as it came.
        const bool outside = in.y < ZDataValue(mLow) || in.y > ZDataValue(mHigh);
        out.y.SetNumber(outside ? 0.0 : 1.0);
    }
    return ZCalcEvalStatus::Value;
}

ZCalcFilterTransform::ZCalcFilterTransform(int functionType, double low, double high, bool isFilter)
    : ZCalcFunctionTransform(functionType), mLow(low), mHigh(high), mIsFilter(isFilter)
{
}

int ZCalcFilterTransform::EvaluateTransform(unsigned int, const ZDataPoint2D& in, ZDataPoint2D& out)
{
    out = in;
    if (!IsUsable(in.y))
        return ZCalcEvalStatus::Value;
    // With bounds 2 and 5, y = 7 becomes 5 as a limit but yields NoValue as a filter. The filter
    // has already copied the row to out by then, so callers must go by the status.
    if (in.y < ZDataValue(mLow)) {
        if (mIsFilter)
            return ZCalcEvalStatus::NoValue;
        out.y.SetNumber(mLow);
    } else if (in.y > ZDataValue(mHigh)) {
        if (mIsFilter)
            return ZCalcEvalStatus::NoValue;
        out.y.SetNumber(mHigh);
    }
    return ZCalcEvalStatus::Value;
}

ZCalcTimeFilterTransform::ZCalcTimeFilterTransform(double start)
    : ZCalcFunctionTransform(FuncTimeFilter), mStart(start)
{
}

int ZCalcTimeFilterTransform::EvaluateTransform(unsigned int, const ZDataPoint2D& in, ZDataPoint2D& out)
{
    // The negated >= also drops an x that fails the comparison without being smaller.
    if (!(in.x >= ZDataValue(mStart)))
        return ZCalcEvalStatus::NoValue;
    out = in;
    // With a start of 5, a row at x = 7.5 comes out at 2.5 with its y unchanged.
    out.x = in.x - mStart;
    return ZCalcEvalStatus::Value;
}

ZCalcTimeAtValueTransform::ZCalcTimeAtValueTransform(double value)
    : ZCalcFunctionTransform(FuncTimeAtValue), mValue(value)
{
}

int ZCalcTimeAtValueTransform::EvaluateTransform(unsigned int, const ZDataPoint2D& in, ZDataPoint2D& out)
{
    // The tolerance is relative: a wanted value of 200 accepts y within 0.002, while 0 accepts
    // exact equality only.
    if (!IsUsable(in.y) || std::fabs(mValue - in.y.GetNumber()) > std::fabs(1e-5 * mValue))
        return ZCalcEvalStatus::NoValue;
    out.x = in.x;
    out.y = in.x;
    return ZCalcEvalStatus::Value;
}

// Point numbers count from 1 and indexes from 0, so point 3 waits for index 2. A number of 0 wraps
// to the largest unsigned value.
ZCalcIndexedTransform::ZCalcIndexedTransform(bool isValue, int pointNumber)
    : ZCalcFunctionTransform(isValue ? FuncValueAt : FuncTimeAt), mIsValue(isValue),
      mPointNumber(pointNumber), mWantedIndex(unsigned(pointNumber) - 1u)
{
}

int ZCalcIndexedTransform::EvaluateTransform(unsigned int index, const ZDataPoint2D& in, ZDataPoint2D& out)
{
    if (index == 0) {
        // A data set computed again from its start looks for its point anew.
        mFound = false;
        mStoredValue.SetEmpty();
    }
    if (index != mWantedIndex)
        return ZCalcEvalStatus::NoValue;
    mStoredValue = mIsValue ? in.y : in.x;
    mFound = true;
    out.x = in.x;
    out.y = mStoredValue;
    return ZCalcEvalStatus::Value;
}

ZCalcTimeofTransform::ZCalcTimeofTransform() : ZCalcFunctionTransform(FuncTimeOf) {}

int ZCalcTimeofTransform::EvaluateTransform(unsigned int, const ZDataPoint2D& in, ZDataPoint2D& out)
{
    out.x = in.x;
    out.y = in.x;
    return ZCalcEvalStatus::Value;
}

ZCalcFinalValueTransform::ZCalcFinalValueTransform() : ZCalcFunctionTransform(FuncFinalValue) {}

int ZCalcFinalValueTransform::EvaluateTransform(unsigned int index, const ZDataPoint2D& in, ZDataPoint2D& out)
{
    // Going back to an earlier row keeps the stored point: after rows 0 to 4, asking for row 2
    // returns the point of row 4.
    if (index == 0 || index >= mNextIndex)
        mStored = in;
    out = mStored;
    mNextIndex = index + 1;
    return ZCalcEvalStatus::DataSetValue;
}
