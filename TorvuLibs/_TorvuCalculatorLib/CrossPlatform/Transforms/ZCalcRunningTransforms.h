/*
 * Keeps running results over a data set: first value, peak amplitude, change filter, count,
 * extremes, sum, average and standard deviation. InitializeTransform clears the state gathered
 * from rows but leaves the constructor parameters alone. Clone passes on constructor arguments
 * only, so a clone starts without any rows behind it. The maximum and the average are their base
 * classes with a flag set, and so share the evaluation code.
 */
#pragma once

#include "Transforms/ZCalcFunctionBaseTransform.h"

// first(y): the first y of the data set on every row.
class ZCalcFirstTransform : public ZCalcFunctionTransformWD
{
public:
    ZCalcFirstTransform();
    using ZCalcFunctionTransformWD::EvaluateTransform;
    bool TransformRequiresRecalculationFromIndex(unsigned int index, unsigned int& from) const override;
    ZCalcFunctionBaseTransform* Clone() const override { return new ZCalcFirstTransform(); }
    // Takes the row's index from the caller and moves mNextIndex past it, so calls with and
    // without an index can follow one another.
    int EvaluateTransform(unsigned int index, const ZDataPoint2D& in, ZDataPoint2D& out) override;
    void InitializeTransform() override;
    int EvaluateTransform(const ZDataPoint2D& in, ZDataPoint2D& out) override;

private:
    ZDataValue mFirstValue;
    bool mHasFirst = false;
};

// peakamp(p, y): half the y range of each interval of at least p in x.
class ZCalcPeakAmpTransform : public ZCalcFunctionTransformWD
{
public:
    explicit ZCalcPeakAmpTransform(double period);
    using ZCalcFunctionTransformWD::EvaluateTransform;
    ZCalcFunctionBaseTransform* Clone() const override { return new ZCalcPeakAmpTransform(mPeriod); }
    void InitializeTransform() override;
    int EvaluateTransform(const ZDataPoint2D& in, ZDataPoint2D& out) override;

private:
    double mPeriod;
    // The x at which the last interval closed; the first interval is measured from 0.
    double mLastOutputX = 0.0;
    // Extremes of the open interval. They start at DBL_MAX and -DBL_MAX, so the first usable y
    // replaces both.
    double mMinimum;
    double mMaximum;
};

// chgfilter(c, y): drops rows that differ from the last kept row by c or less.
class ZCalcChangeFilterTransform : public ZCalcFunctionTransformWD
{
public:
    explicit ZCalcChangeFilterTransform(double threshold);
    using ZCalcFunctionTransformWD::EvaluateTransform;
    ZCalcFunctionBaseTransform* Clone() const override { return new ZCalcChangeFilterTransform(mGiven); }
    void InitializeTransform() override;
    int EvaluateTransform(const ZDataPoint2D& in, ZDataPoint2D& out) override;

private:
    // The threshold as passed in, kept so that Clone hands on the original argument.
    double mGiven;
    // The threshold compared against: the absolute value of the given one, or DBL_EPSILON when
    // that is 0. A given -0.5 thus acts as 0.5.
    double mThreshold;
    ZDataValue mKept;
    // While false, the next row is kept without a comparison, since there is nothing yet to
    // compare it with.
    bool mHasKept = false;
};

// Gives the number of rows counted so far as the y of the row, or an empty y before the first
// counted one.
class ZCalcCountTransform : public ZCalcFunctionTransformWDF
{
public:
    explicit ZCalcCountTransform(bool singleValue);
    using ZCalcFunctionTransformWD::EvaluateTransform;
    ZCalcFunctionBaseTransform* Clone() const override { return new ZCalcCountTransform(mSingleValue); }
    void InitializeTransform() override;
    int EvaluateTransform(const ZDataPoint2D& in, ZDataPoint2D& out) override;
};

// Keeps the smallest usable y so far, or the largest when maximum is set: 4, 2, 3 gives 4, 2, 2.
// An imaginary extreme is put out as the plain number from GetValue, with its attributes.
class ZCalcMinimumTransform : public ZCalcFunctionTransformWDF
{
public:
    explicit ZCalcMinimumTransform(bool singleValue, bool maximum = false);
    using ZCalcFunctionTransformWD::EvaluateTransform;
    ZCalcFunctionBaseTransform* Clone() const override { return new ZCalcMinimumTransform(mSingleValue); }
    void InitializeTransform() override;
    int EvaluateTransform(const ZDataPoint2D& in, ZDataPoint2D& out) override;

protected:
    bool mMaximum;
    ZDataValue mExtreme;
};

// Overrides Clone because the inherited one would create a ZCalcMinimumTransform, which looks for
// the smallest value.
class ZCalcMaximumTransform : public ZCalcMinimumTransform
{
public:
    explicit ZCalcMaximumTransform(bool singleValue) : ZCalcMinimumTransform(singleValue, true) {}
    ZCalcFunctionBaseTransform* Clone() const override { return new ZCalcMaximumTransform(mSingleValue); }
};

// Adds up the counted rows; with average set, the output is that sum divided by the count, while
// the stored sum stays undivided.
class ZCalcSumTransform : public ZCalcFunctionTransformWDF
{
public:
    explicit ZCalcSumTransform(bool singleValue, bool average = false);
    using ZCalcFunctionTransformWD::EvaluateTransform;
    ZCalcFunctionBaseTransform* Clone() const override { return new ZCalcSumTransform(mSingleValue); }
    void InitializeTransform() override;
    int EvaluateTransform(const ZDataPoint2D& in, ZDataPoint2D& out) override;

protected:
    bool mAverage;
    ZDataValue mSum;
};

// Needs its own Clone, as the inherited one would return a transform that gives sums.
class ZCalcAverageTransform : public ZCalcSumTransform
{
public:
    explicit ZCalcAverageTransform(bool singleValue) : ZCalcSumTransform(singleValue, true) {}
    ZCalcFunctionBaseTransform* Clone() const override { return new ZCalcAverageTransform(mSingleValue); }
};

// Gives the sample standard deviation of the rows counted so far, which is 0 for a single one. It
// gathers two pairs of sums side by side, and the shifted pair is preferred while it is valid.
class ZCalcStandardDeviationTransform : public ZCalcFunctionTransformWDF
{
public:
    explicit ZCalcStandardDeviationTransform(bool singleValue);
    using ZCalcFunctionTransformWD::EvaluateTransform;
    ZCalcFunctionBaseTransform* Clone() const override { return new ZCalcStandardDeviationTransform(mSingleValue); }
    void InitializeTransform() override;
    int EvaluateTransform(const ZDataPoint2D& in, ZDataPoint2D& out) override;

private:
    ZDataValue mSum;
    ZDataValue mSumOfSquares;
    // While every counted row is a finite real number, the same sums of the
    // values less the first of them: the spread then keeps its digits however
    // far from 0 the values lie. The sums above still give the attributes.
    bool mShiftedSums = true;
    // The first counted value. For 1000000001 and 1000000003 the differences are 0 and 2, so the
    // squares add up to 4 instead of about 2e18, and the variance is 4 - 4 / 2 = 2.
    double mShift = 0.0;
    double mShiftedSum = 0.0;
    double mShiftedSquares = 0.0;
};
