/*
 * Computes functions whose result on a row depends on the rows before it, so rows must arrive in
 * order and InitializeTransform must run before a data set is started again. A call folds the row
 * into the members first and then derives the output from them. Counts, extremes, sums and
 * deviations share one pattern: CountRow decides whether the row takes part, the output stays
 * empty while mCount is 0, and the base's Status() gives the return value. A row that does not
 * take part still reports the running result.
 */
#include "Transforms/ZCalcRunningTransforms.h"

#include "Language/ZCalcFunctionInfo.h"

#include <cfloat>
#include <cmath>

using namespace ZCalcParserLib;

ZCalcFirstTransform::ZCalcFirstTransform() : ZCalcFunctionTransformWD(FuncFirst) {}

// Only a change to row 0 can alter the other rows, and it alters all of them, hence the restart
// from 0. For another index the answer is false and from is left untouched.
bool ZCalcFirstTransform::TransformRequiresRecalculationFromIndex(unsigned int index, unsigned int& from) const
{
    if (index != 0)
        return false;
    from = 0;
    return true;
}

int ZCalcFirstTransform::EvaluateTransform(unsigned int index, const ZDataPoint2D& in, ZDataPoint2D& out)
{
    // Whatever y row 0 holds is kept, even an empty one. Later rows only read it, so row 0 has to
    // be evaluated before them.
    if (index == 0) {
        mFirstValue = in.y;
        mHasFirst = true;
    }
    mNextIndex = index + 1;
    out.x = in.x;
    out.y = mFirstValue;
    return ZCalcEvalStatus::Value;
}

void ZCalcFirstTransform::InitializeTransform()
{
    mNextIndex = 0;
    mFirstValue.SetEmpty();
    mHasFirst = false;
}

int ZCalcFirstTransform::EvaluateTransform(const ZDataPoint2D& in, ZDataPoint2D& out)
{
    // The caller gives no index here, so mNextIndex supplies it; after InitializeTransform the
    // next row counts as row 0 and sets the first value.
    return EvaluateTransform(mNextIndex, in, out);
}

ZCalcPeakAmpTransform::ZCalcPeakAmpTransform(double period) : ZCalcFunctionTransformWD(FuncPeakAmp), mPeriod(period)
{
    // The minimum and maximum have no initial values of their own, so they must be set before the
    // first row is compared with them.
    InitializeTransform();
}

void ZCalcPeakAmpTransform::InitializeTransform()
{
    mNextIndex = 0;
    mLastOutputX = 0.0;
    mMinimum = DBL_MAX;
    mMaximum = -DBL_MAX;
}

int ZCalcPeakAmpTransform::EvaluateTransform(const ZDataPoint2D& in, ZDataPoint2D& out)
{
    out = in;
    // The row is folded in before the interval test, so a closing row counts in the interval it
    // ends and not in the next one.
    if (IsUsable(in.y)) {
        const double y = in.y.GetNumber();
        if (y < mMinimum)
            mMinimum = y;
        if (y > mMaximum)
            mMaximum = y;
    }
    const double x = in.x.GetValue();
    // With a period of 10 and y of 1, 7, 3 at x = 0, 5, 10, the third row closes the interval and
    // gives (7 - 1) / 2 = 3. A NaN x fails the test too and so never reaches mLastOutputX.
    if (!(x - mLastOutputX >= mPeriod))
        return ZCalcEvalStatus::NoValue;
    out.y = ZDataValue(in.y.GetAttributes(), (mMaximum - mMinimum) * 0.5);
    // The next interval is measured from this row, not from a fixed grid: one closed at x = 12
    // with a period of 10 is followed by one closing at 22 or later.
    mLastOutputX = x;
    mMinimum = DBL_MAX;
    mMaximum = -DBL_MAX;
    return ZCalcEvalStatus::Value;
}

ZCalcChangeFilterTransform::ZCalcChangeFilterTransform(double threshold)
    : ZCalcFunctionTransformWD(FuncChgFilter), mGiven(threshold),
      mThreshold(threshold == 0.0 ? DBL_EPSILON : std::fabs(threshold))
{
}

void ZCalcChangeFilterTransform::InitializeTransform()
{
    mNextIndex = 0;
    mKept.SetEmpty();
    mHasKept = false;
}

int ZCalcChangeFilterTransform::EvaluateTransform(const ZDataPoint2D& in, ZDataPoint2D& out)
{
    // The comparison is with the last kept row, not the previous one, so slow drift adds up: with
    // a threshold of 0.5, the values 1, 1.4, 1.6 keep 1 and 1.6.
    if (mHasKept && std::fabs(mKept.GetValue() - in.y.GetValue()) <= mThreshold)
        return ZCalcEvalStatus::NoValue;
    mKept = in.y;
    mHasKept = true;
    out = in;
    return ZCalcEvalStatus::Value;
}

ZCalcCountTransform::ZCalcCountTransform(bool singleValue)
    : ZCalcFunctionTransformWDF(singleValue ? FuncSingleCount : FuncCount, singleValue)
{
}

void ZCalcCountTransform::InitializeTransform()
{
    mNextIndex = 0;
    mCount = 0;
}

int ZCalcCountTransform::EvaluateTransform(const ZDataPoint2D& in, ZDataPoint2D& out)
{
    CountRow(in.y);
    out = in;
    if (mCount > 0)
        out.y = ZDataValue(double(mCount));
    else
        out.y.SetEmpty();
    return Status();
}

ZCalcMinimumTransform::ZCalcMinimumTransform(bool singleValue, bool maximum)
    : ZCalcFunctionTransformWDF(maximum ? (singleValue ? FuncSingleMax : FuncMax) : (singleValue ? FuncSingleMin : FuncMin),
                                singleValue),
      mMaximum(maximum)
{
}

void ZCalcMinimumTransform::InitializeTransform()
{
    mNextIndex = 0;
    mCount = 0;
    mExtreme.SetEmpty();
}

int ZCalcMinimumTransform::EvaluateTransform(const ZDataPoint2D& in, ZDataPoint2D& out)
{
    if (CountRow(in.y)) {
        if (mExtreme.IsEmpty()) {
            // The first usable value seeds the extreme; until then it stays empty even if rows
            // have been counted.
            if (IsUsable(in.y))
                mExtreme = in.y;
        } else if (IsUsable(in.y) && (mMaximum ? in.y > mExtreme : in.y < mExtreme)) {
            // The strict comparison leaves the earlier of two equal values in place, attributes
            // included.
            mExtreme = in.y;
        }
    }
    out = in;
    if (mCount == 0)
        out.y.SetEmpty();
    else if (mExtreme.IsImaginary())
        out.y = ZDataValue(mExtreme.GetAttributes(), mExtreme.GetValue());
    else
        out.y = mExtreme;
    return Status();
}

ZCalcSumTransform::ZCalcSumTransform(bool singleValue, bool average)
    : ZCalcFunctionTransformWDF(average ? (singleValue ? FuncSingleAvg : FuncAvg) : (singleValue ? FuncSingleSum : FuncSum),
                                singleValue),
      mAverage(average), mSum(0.0)
{
}

void ZCalcSumTransform::InitializeTransform()
{
    mNextIndex = 0;
    mCount = 0;
    mSum = ZDataValue(0.0);
}

int ZCalcSumTransform::EvaluateTransform(const ZDataPoint2D& in, ZDataPoint2D& out)
{
    if (CountRow(in.y))
        mSum += in.y;
    out = in;
    if (mCount == 0)
        out.y.SetEmpty();
    else
        out.y = mAverage ? mSum / double(mCount) : mSum;
    return Status();
}

ZCalcStandardDeviationTransform::ZCalcStandardDeviationTransform(bool singleValue)
    : ZCalcFunctionTransformWDF(singleValue ? FuncSingleStdDev : FuncStdDev, singleValue), mSum(0.0), mSumOfSquares(0.0)
{
}

void ZCalcStandardDeviationTransform::InitializeTransform()
{
    mNextIndex = 0;
    mCount = 0;
    mSum = ZDataValue(0.0);
    mSumOfSquares = ZDataValue(0.0);
    mShiftedSums = true;
    mShift = 0.0;
    mShiftedSum = 0.0;
    mShiftedSquares = 0.0;
}

int ZCalcStandardDeviationTransform::EvaluateTransform(const ZDataPoint2D& in, ZDataPoint2D& out)
{
    if (CountRow(in.y)) {
        mSum += in.y;
        mSumOfSquares += ZDataValue::Sq(in.y);
        if (mShiftedSums && in.y.IsReal() && std::isfinite(in.y.GetNumber())) {
            // The first counted row fixes the shift for the whole data set; changing it later
            // would make the sums already gathered useless.
            if (mCount == 1)
                mShift = in.y.GetNumber();
            const double d = in.y.GetNumber() - mShift;
            mShiftedSum += d;
            mShiftedSquares += d * d;
        } else {
            // The shifted sums now lack this row, so they stay out of use until
            // InitializeTransform, and the plain sums give the result.
            mShiftedSums = false;
        }
    }
    out = in;
    if (mCount == 0) {
        out.y.SetEmpty();
    } else if (mCount == 1) {
        // One value has no spread, and the general formula would divide by n - 1 = 0.
        out.y = ZDataValue(in.y.GetAttributes(), 0.0);
    } else {
        const double n = mCount;
        // This is the sample variance. For 2, 4, 9 the sums are 15 and 101, so (101 - 225 / 3) / 2
        // = 13 and the result is about 3.606.
        ZDataValue spread = (mSumOfSquares - ZDataValue::Sq(mSum) / n) / (n - 1.0);
        if (mShiftedSums && spread.IsReal()) {
            // The same spread about the first value; what rounding leaves below 0 is none.
            const double q = mShiftedSquares - mShiftedSum * mShiftedSum / n;
            spread = ZDataValue(spread.GetAttributes(), (q > 0.0 ? q : 0.0) / (n - 1.0));
        }
        out.y = ZDataValue::Sqrt(spread);
    }
    return Status();
}
