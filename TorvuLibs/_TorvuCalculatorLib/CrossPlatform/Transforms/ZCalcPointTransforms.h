#pragma once

#include "Transforms/ZCalcFunctionBaseTransform.h"

// inrange(low, high, y): 1 inside the range, 0 outside.
class ZCalcInRangeTransform : public ZCalcFunctionTransform
{
public:
    ZCalcInRangeTransform(double low, double high);
    bool TransformIsImmediate() const override { return true; }
    ZCalcFunctionBaseTransform* Clone() const override { return new ZCalcInRangeTransform(mLow, mHigh); }
    int EvaluateTransform(unsigned int index, const ZDataPoint2D& in, ZDataPoint2D& out) override;
    using ZCalcFunctionTransform::EvaluateTransform;

private:
    double mLow;
    double mHigh;
};

// limit (clamps into the range) and filter (drops rows outside it).
class ZCalcFilterTransform : public ZCalcFunctionTransform
{
public:
    ZCalcFilterTransform(int functionType, double low, double high, bool isFilter);
    bool TransformIsImmediate() const override { return !mIsFilter; }
    ZCalcFunctionBaseTransform* Clone() const override
    {
        return new ZCalcFilterTransform(mFunctionType, mLow, mHigh, mIsFilter);
    }
    int EvaluateTransform(unsigned int index, const ZDataPoint2D& in, ZDataPoint2D& out) override;
    using ZCalcFunctionTransform::EvaluateTransform;

private:
    double mLow;
    double mHigh;
    bool mIsFilter;
};

// timefilter(t0, y): rows from t0 on, with x counted from t0.
class ZCalcTimeFilterTransform : public ZCalcFunctionTransform
{
public:
    explicit ZCalcTimeFilterTransform(double start);
    ZCalcFunctionBaseTransform* Clone() const override { return new ZCalcTimeFilterTransform(mStart); }
    int EvaluateTransform(unsigned int index, const ZDataPoint2D& in, ZDataPoint2D& out) override;
    using ZCalcFunctionTransform::EvaluateTransform;

private:
    double mStart;
};

// timeAtValue(y, v): the x of rows whose y equals v.
class ZCalcTimeAtValueTransform : public ZCalcFunctionTransform
{
public:
    explicit ZCalcTimeAtValueTransform(double value);
    ZCalcFunctionBaseTransform* Clone() const override { return new ZCalcTimeAtValueTransform(mValue); }
    int EvaluateTransform(unsigned int index, const ZDataPoint2D& in, ZDataPoint2D& out) override;
    using ZCalcFunctionTransform::EvaluateTransform;

private:
    double mValue;
};

// valueAt(n, y) and timeAt(n, y): the y or x of point number n.
class ZCalcIndexedTransform : public ZCalcFunctionTransform
{
public:
    ZCalcIndexedTransform(bool isValue, int pointNumber);
    // Its found value is data-set state: each data set gets its own instance.
    bool RequiresTransformPerDataSet(const ExperimentUID&) const override { return true; }
    ZCalcFunctionBaseTransform* Clone() const override
    {
        return new ZCalcIndexedTransform(mIsValue, mPointNumber);
    }
    int EvaluateTransform(unsigned int index, const ZDataPoint2D& in, ZDataPoint2D& out) override;
    using ZCalcFunctionTransform::EvaluateTransform;

private:
    bool mIsValue;
    int mPointNumber;
    unsigned int mWantedIndex;
    bool mFound = false;
    ZDataValue mStoredValue;
};

// timeof(y): the row's x as its value.
class ZCalcTimeofTransform : public ZCalcFunctionTransform
{
public:
    ZCalcTimeofTransform();
    bool TransformIsImmediate() const override { return true; }
    ZCalcFunctionBaseTransform* Clone() const override { return new ZCalcTimeofTransform(); }
    int EvaluateTransform(unsigned int index, const ZDataPoint2D& in, ZDataPoint2D& out) override;
    using ZCalcFunctionTransform::EvaluateTransform;
};

// finalValue(y): the last point of the data set, as a value for the whole set.
class ZCalcFinalValueTransform : public ZCalcFunctionTransform
{
public:
    ZCalcFinalValueTransform();
    // The stored point is data-set state: each data set gets its own instance.
    bool RequiresTransformPerDataSet(const ExperimentUID&) const override { return true; }
    ZCalcFunctionBaseTransform* Clone() const override { return new ZCalcFinalValueTransform(); }
    int EvaluateTransform(unsigned int index, const ZDataPoint2D& in, ZDataPoint2D& out) override;
    using ZCalcFunctionTransform::EvaluateTransform;

private:
    ZDataPoint2D mStored;
    unsigned int mNextIndex = 0;
};
