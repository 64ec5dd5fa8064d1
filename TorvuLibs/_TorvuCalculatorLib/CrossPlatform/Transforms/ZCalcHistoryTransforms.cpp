/*
 * Computes integrals, derivatives, earlier values, block averages, wave measures and smoothed
 * values over the points of a data set. The history-based transforms take points in index order,
 * hold recent ones in mHistory and answer NoValue until they have enough. Their
 * InitializeTransform, reached at index 0, must also reset whatever they keep besides the history.
 * Smoothing instead needs neighbours on both sides, taken from given values or by evaluating the y
 * argument again. Derivative and smoothing have run forms that sweep many points at once while the
 * held window directly precedes them, and then leave the state that single steps would.
 */
#include "Transforms/ZCalcHistoryTransforms.h"

#include "Evaluation/ZCalcEvaluator.h"
#include "Language/ZCalcFunctionInfo.h"

#include <cfloat>
#include <cmath>

using namespace ZCalcParserLib;

ZCalcIntegralTransform::ZCalcIntegralTransform() : ZCalcFunctionTransformWHP(FuncIntegral, 2), mSum(0.0) {}

void ZCalcIntegralTransform::InitializeTransform()
{
    mHistory.ClearHistory();
    mSum = ZDataValue(0.0);
}

// The integral needs the independent value for its output x, so the form without it is not
// offered.
int ZCalcIntegralTransform::EvaluateTransform(const ZDataPoint2D&, ZDataPoint2D&)
{
    return ZCalcEvalStatus::NotOffered;
}

int ZCalcIntegralTransform::EvaluateTransform(const ZDataValue& z, const ZDataPoint2D& in, ZDataPoint2D& out)
{
    if (!mHistory.AddHistoryPoint(in, z))
        return ZCalcEvalStatus::NoValue;
    HistoryPoint older;
    mHistory.GetOldestPoint(older);
    out.x = (older.z + z) / 2.0;
    // Adds one trapezoid between the two held points. From (0, 2) to (2, 4) the sum grows by 2 * 6
    // / 2 = 6. The area is measured along in.x, while the output x is the midpoint of the two
    // independent values.
    mSum += (in.x - older.x) * (in.y + older.y) / 2.0;
    out.y = mSum;
    return ZCalcEvalStatus::Value;
}

ZCalcDerivativeTransform::ZCalcDerivativeTransform(int points)
    : ZCalcFunctionTransformWHP(FuncDerivative, uint64_t(points > 0 ? points : 0)), mPoints(points)
{
    mCalculator.SetDerivativeAlgorithm(ZDerivativeAlgorithm::Averaging);
    mCalculator.SetDerivativeSpan(points);
    mCalculator.SetEnablePrefill(false);
    mCalculator.SetForceAlignment(false);
}

// The history and the calculator each hold a window of the same points, so they are reset
// together.
void ZCalcDerivativeTransform::InitializeTransform()
{
    mHistory.ClearHistory();
    mCalculator.Reset();
}

int ZCalcDerivativeTransform::EvaluateTransform(const ZDataPoint2D&, ZDataPoint2D&)
{
    return ZCalcEvalStatus::NotOffered;
}

namespace {
// Brings infinities into the finite range of a double; NaN passes through unchanged.
double Clamped(double v)
{
    if (std::isnan(v))
        return v;
    return v > DBL_MAX ? DBL_MAX : (v < -DBL_MAX ? -DBL_MAX : v);
}
} // namespace

int ZCalcDerivativeTransform::EvaluateTransform(const ZDataValue& z, const ZDataPoint2D& in, ZDataPoint2D& out)
{
    const double x = Clamped(in.x.GetValue());
    const double y = Clamped(in.y.GetValue());
    const bool full = mHistory.AddHistoryPoint(in, z);
    ZPointEx<double> result;
    // The calculator gets every point, even while the history is still filling, so that the two
    // windows stay in step.
    const bool produced = mCalculator.CalculateDerivative(ZPointEx<double>(x, y), result);
    HistoryPoint oldest;
    if (!produced || !full || !mHistory.GetOldestPoint(oldest))
        return ZCalcEvalStatus::NoValue;
    out.x = (oldest.z + z) / 2.0;
    // Keeps only the kind and the 0x400 bit of the computed x; other attribute bits picked up from
    // the operands are dropped.
    out.x.SetState((out.x.GetState() & ZDataValue::kKindMask) | (out.x.GetAttributes() & 0x400u));
    out.y = ZDataValue(mHistory.CompositeHistoryAttributes() & 0x400u, result.y);
    return ZCalcEvalStatus::Value;
}

// Gives points one at a time until the history and the calculator are both filled and the index
// follows on, then handles the whole remainder in one sweep. With a window of 3 starting at index
// 0, points 0 to 2 go singly and the sweep begins at index 3.
unsigned int ZCalcDerivativeTransform::EvaluateTransformRun(unsigned int first, unsigned int count,
                                                            const ZDataPoint2D* in, const ZDataValue* independents,
                                                            ZDataPoint2D* out, int* statuses)
{
    const unsigned int n = mPoints > 0 ? unsigned(mPoints) : 0;
    for (unsigned int k = 0; k < count;) {
        const unsigned int index = first + k;
        // Every point from here on gives a derivative over the history's window.
        const bool follows = index != 0 && index == mNextIndex && n >= 2 && mCalculator.GetDerivativeSpan() == mPoints
            && mHistory.GetCount() == n && mCalculator.GetBufferedPointCount() == mPoints - 1;
        if (!follows) {
            statuses[k] = ZCalcFunctionTransformWHP::EvaluateTransform(index, independents[k], in[k], out[k]);
            if (statuses[k] >= 3)
                return k + 1;
            ++k;
            continue;
        }
        const unsigned int m = count - k;
        // The first new point needs the n - 1 points before it. With n = 3 and m = 4 the arrays
        // hold 2 + 4 = 6 entries, and new point j has the window j to j + 2.
        const size_t total = size_t(n) - 1 + m;
        mSweepX.resize(total);
        mSweepY.resize(total);
        mSweepZ.resize(total);
        mSweepPreview.resize(total);
        mSlopeX.resize(m);
        mSlopeY.resize(m);
        // The history less its oldest point, then the new points.
        size_t at = 0;
        auto it = mHistory.Get1stHistoryPointIterator();
        for (++it; it != mHistory.GetEndHistoryPointIterator(); ++it, ++at) {
            mSweepX[at] = Clamped((*it)->x.GetValue());
            mSweepY[at] = Clamped((*it)->y.GetValue());
            mSweepZ[at] = (*it)->z;
            mSweepPreview[at] = ((*it)->y.GetAttributes() & 0x400u) != 0;
        }
        for (unsigned int j = 0; j < m; ++j, ++at) {
            mSweepX[at] = Clamped(in[k + j].x.GetValue());
            mSweepY[at] = Clamped(in[k + j].y.GetValue());
            mSweepZ[at] = independents[k + j];
            mSweepPreview[at] = (in[k + j].y.GetAttributes() & 0x400u) != 0;
        }
        mCalculator.CalculateDerivatives(mSweepX.data() + n - 1, mSweepY.data() + n - 1, m, mSlopeX.data(),
                                         mSlopeY.data());
        // Preview points in the window of each point: the history's attribute bits.
        unsigned int previews = 0;
        // A sliding count: it starts with the first n - 1 flags, and each step adds the newest
        // flag of the window before use and removes the oldest after it. With n = 3 and flags 1,
        // 0, 0, 1 both outputs are marked, the first by entry 0 and the second by entry 3.
        for (unsigned int j = 0; j + 1 < n; ++j)
            previews += mSweepPreview[j];
        for (unsigned int j = 0; j < m; ++j) {
            previews += mSweepPreview[size_t(j) + n - 1];
            ZDataValue x = (mSweepZ[j] + mSweepZ[size_t(j) + n - 1]) / 2.0;
            x.SetState((x.GetState() & ZDataValue::kKindMask) | (x.GetAttributes() & 0x400u));
            out[k + j].x = x;
            out[k + j].y = ZDataValue(previews ? 0x400u : 0u, mSlopeY[j]);
            statuses[k + j] = ZCalcEvalStatus::Value;
            previews -= mSweepPreview[j];
        }
        // The history holds the last n points, as point by point.
        if (m >= n)
            mHistory.ClearHistory();
        // With m = 5 and n = 3 only new points 2 to 4 are added; with m = 2 both are added behind
        // the points already held.
        for (unsigned int j = m > n ? m - n : 0; j < m; ++j)
            mHistory.AddHistoryPoint(in[k + j], independents[k + j]);
        // The sweep bypasses Advance, so the next expected index is set here; otherwise the
        // following point would be taken as out of order.
        mNextIndex = first + count;
        k = count;
    }
    return count;
}

// Looking back count points takes count + 1 held points, the current one included.
ZCalcPreviousTransform::ZCalcPreviousTransform(int count, bool isDifference)
    : ZCalcFunctionTransformWHP(FuncPrevious, count >= 0 ? uint64_t(count) + 1 : 1), mCountBack(count),
      mIsDifference(isDifference)
{
}

int ZCalcPreviousTransform::EvaluateTransform(const ZDataPoint2D& in, ZDataPoint2D& out)
{
    if (!mHistory.AddHistoryPoint(in))
        return ZCalcEvalStatus::NoValue;
    HistoryPoint back;
    if (!mHistory.GetPreviousPoint(uint64_t(mCountBack), back))
        return ZCalcEvalStatus::NoValue;
    out.x = in.x;
    // With a count of 1 and y values 3 then 5, the second point gives 2 as a difference and 3 as a
    // previous value.
    out.y = mIsDifference ? in.y - back.y : back.y;
    return ZCalcEvalStatus::Value;
}

ZCalcAverageFilterTransform::ZCalcAverageFilterTransform(int blockSize)
    : ZCalcFunctionTransformWHP(FuncAvgFilter, uint64_t(blockSize > 0 ? blockSize : 1)), mBlockSize(blockSize)
{
}

int ZCalcAverageFilterTransform::EvaluateTransform(const ZDataPoint2D& in, ZDataPoint2D& out)
{
    if (!mHistory.AddHistoryPoint(in))
        return ZCalcEvalStatus::NoValue;
    HistoryPoint oldest;
    mHistory.GetOldestPoint(oldest);
    ZDataValue sum(0.0);
    for (auto it = mHistory.Get1stHistoryPointIterator(); it != mHistory.GetEndHistoryPointIterator(); ++it)
        sum += (*it)->y;
    const double n = double(mHistory.GetCount());
    // The output sits midway between the first and last x of the block. With a block size of 3, y
    // values 1, 2, 3 give 2 on the third point.
    out.x = (in.x + oldest.x) / 2.0;
    out.y = sum / n;
    // Emptying the history makes the blocks follow each other without overlap. Points left over in
    // an unfinished block at the end give no value.
    mHistory.ClearHistory();
    return ZCalcEvalStatus::Value;
}

// The percentages are kept as fractions, so 10 becomes 0.1.
ZCalcWaveTransform::ZCalcWaveTransform(int functionType, double upperPercentage, double lowerPercentage,
                                       double settleTime)
    : ZCalcFunctionTransformWHP(functionType, 0), mUpper(upperPercentage / 100.0), mLower(lowerPercentage / 100.0),
      mSettleTime(settleTime)
{
}

void ZCalcWaveTransform::InitializeTransform()
{
    mHistory.ClearHistory();
    mStartX = 0.0;
}

// Every call scans the held points afresh for a high, a low and a second high; between calls only
// the history and mStartX are kept. Nothing is answered until x has moved at least mSettleTime
// past the first point.
int ZCalcWaveTransform::EvaluateTransform(const ZDataPoint2D& in, ZDataPoint2D& out)
{
    const bool wasEmpty = mHistory.GetCount() == 0;
    mHistory.AddHistoryPointUnconditionally(in);
    const double x = in.x.GetValue();
    if (wasEmpty) {
        mStartX = x;
        return ZCalcEvalStatus::NoValue;
    }
    if (x - mStartX < mSettleTime)
        return ZCalcEvalStatus::NoValue;

    // Range of y over the recent points.
    double minimum = DBL_MAX, maximum = -DBL_MAX;
    for (auto it = mHistory.GetEndHistoryPointIterator(); it != mHistory.Get1stHistoryPointIterator();) {
        --it;
        const HistoryPoint& p = **it;
        if (IsUsable(p.y)) {
            minimum = std::min(minimum, p.y.GetNumber());
            maximum = std::max(maximum, p.y.GetNumber());
        }
        // Tested after the point is included, so the first point beyond the settle time still
        // counts. With a settle time of 5 and x = 20, a point at 14 is included and ends the scan.
        if (x - p.x.GetValue() > mSettleTime)
            break;
    }
    // The limits are still crossed when no recent point was usable.
    if (minimum > maximum)
        return ZCalcEvalStatus::NoValue;
    // For a range of 0 to 10 with percentages 10 and 20, high is 9 and low is 2.
    const double high = maximum - (maximum - minimum) * mUpper;
    const double low = minimum + (maximum - minimum) * mLower;

    bool started = false, goneLow = false, aboveHigh = false;
    ZCalcDataHistory::iterator start, peak;
    double peakValue = 0.0;
    // The stages run in order: find the first crest, wait for a drop below low, find the next
    // crest, and close the cycle when y falls below high. With high 9 and low 2, y values 0, 10,
    // 0, 10, 5 at x = 0 to 4 start at x = 1, peak at x = 3 and close at x = 4, a period of 2.
    for (auto it = mHistory.Get1stHistoryPointIterator(); it != mHistory.GetEndHistoryPointIterator(); ++it) {
        const double y = (*it)->y.GetValue();
        if (!started) {
            if (y > high) {
                start = it;
                started = true;
            }
        } else if (!goneLow) {
            if (y < low)
                goneLow = true;
            else if (y > high && y > (*start)->y.GetValue())
                start = it;
        } else if (!aboveHigh) {
            if (y > high) {
                peak = it;
                peakValue = y;
                aboveHigh = true;
            }
        } else {
            if (y > peakValue) {
                peak = it;
                peakValue = y;
            }
            if (y < high) {
                // One cycle from the start point to the peak point.
                const HistoryPoint& s = **start;
                const HistoryPoint& p = **peak;
                out.x = p.x;
                double result = 0.0;
                if (mFunctionType == FuncPeriod) {
                    result = p.x.GetValue() - s.x.GetValue();
                } else {
                    double sum = 0.0;
                    int count = 0;
                    for (auto m = start;; ++m) {
                        if (IsUsable((*m)->y)) {
                            sum += (*m)->y.GetNumber();
                            ++count;
                        }
                        if (m == peak)
                            break;
                    }
                    // The peak's height above the mean of the usable points from start to peak,
                    // both included. For y values 10, 0, 10 that is 10 - 20 / 3, about 3.33.
                    result = p.y.GetValue() - (count ? sum / count : 0.0);
                }
                out.y = ZDataValue(p.y.GetAttributes() & 0x400u, result);
                // Copied out before the history is cut at the peak.
                const double peakX = p.x.GetValue();
                mHistory.EraseIteratedPoints(peak);
                if (peakX > mSettleTime)
                    return ZCalcEvalStatus::Value;
                // Too early to count: look for the next cycle from the peak on.
                start = peak;
                goneLow = false;
                aboveHigh = false;
            }
        }
    }
    return ZCalcEvalStatus::NoValue;
}

// Setting the lowest bit makes the span odd, so the window has a centre: 4 becomes 5, and 5 stays
// 5.
ZCalcSmoothTransform::ZCalcSmoothTransform(int span)
    : ZCalcFunctionTransform(FuncSmooth), mSpan(span), mDataSpan(uint64_t(span | 1))
{
    mOperator.SetSmoothingSpanAlgorithm(unsigned(span | 1), ZSmoothOperator::SavitzkyGolay);
}

void ZCalcSmoothTransform::InitializeTransform()
{
    mDataSpan.Clear();
}

// This form sees no neighbours, so it passes the point through unsmoothed.
int ZCalcSmoothTransform::EvaluateTransform(unsigned int index, const ZDataPoint2D& in, ZDataPoint2D& out)
{
    if (index == 0)
        InitializeTransform();
    out = in;
    return ZCalcEvalStatus::Value;
}

template <typename ValueAt>
void ZCalcSmoothTransform::SmoothPoint(unsigned int index, unsigned int size, const ZDataPoint2D& in,
                                       ZDataPoint2D& out, ValueAt valueAt)
{
    if (mOperator.NotifyDataSize(size))
        mDataSpan.Clear();
    int left = 0, right = 0;
    // The default answer is the point itself, which stands wherever no full window can be had
    // below.
    out = in;
    // The test on left also keeps index - left from wrapping below zero.
    if (!mOperator.GetNumLeftRightSuggestion(index, size, left, right) || unsigned(left) > index)
        return;
    unsigned int from = index - unsigned(left);
    unsigned int to = index + unsigned(right);
    bool needed = false;
    if (!mDataSpan.AdjustIndicesForAppend(from, to, needed))
        return;
    if (needed) {
        for (unsigned int i = from; i <= to; ++i)
            mDataSpan.AppendDataValue(i, valueAt(i));
    }
    unsigned int first = 0, end = 0;
    // Smooths only when the span holds exactly the wanted window; end is one past its last index.
    // For index 10 with 2 on each side that means first = 8 and end = 13.
    if (mDataSpan.GetIndexRange(first, end) && first == index - unsigned(left) && end == index + unsigned(right) + 1)
        out.y = mOperator.Smooth(index, left, right, mDataSpan.GetData(), mDataSpan.GetCount());
}

int ZCalcSmoothTransform::EvaluateTransform(ZCalcEvaluator* evaluator, ASTNode* yNode, ZCalcEvaluationData* data,
                                            const ZDataPoint2D& in, ZDataPoint2D& out)
{
    if (!evaluator || !yNode || !data)
        return ZCalcEvalStatus::NoValue;
    SmoothPoint(data->mIndex, data->GetDataSize(), in, out, [&](unsigned int i) {
        // Evaluates on a copy, so the caller's context keeps its own index.
        ZCalcEvaluationData copy(*data);
        copy.mIndex = i;
        return evaluator->ResumeEvaluation(yNode, copy);
    });
    return ZCalcEvalStatus::Value;
}

// Points near either end of the data go through SmoothPoint; runs of points with full windows
// inside the data are swept together. One SmoothPoint call normally fills the span, after which
// the next index can start a sweep.
unsigned int ZCalcSmoothTransform::EvaluateSpanRun(ZCalcEvaluator* evaluator, ASTNode* yNode,
                                                   ZCalcEvaluationData* data, unsigned int first, unsigned int count,
                                                   unsigned int size, const ZDataValue* xs, const ZDataValue* ys,
                                                   unsigned int yCount, ZDataValue* outYs, int* statuses)
{
    if (!evaluator || !yNode || !data) {
        std::fill(statuses, statuses + count, int(ZCalcEvalStatus::NoValue));
        return count;
    }
    // The y argument at an index: given, or computed as the context form computes it.
    auto valueAt = [&](unsigned int i) {
        if (i >= first && i - first < yCount)
            return ys[i - first];
        ZCalcEvaluationData copy(*data);
        copy.mIndex = i;
        return evaluator->ResumeEvaluation(yNode, copy);
    };
    if (mOperator.NotifyDataSize(size))
        mDataSpan.Clear();
    const unsigned int h = unsigned(mOperator.GetHalfWidth());
    const unsigned int w = 2 * h + 1;
    // The sweep keeps to the window of the span the transform was made for.
    const bool sweeps = mOperator.GetSmoothingType() == ZSmoothOperator::SavitzkyGolay
        && unsigned(mOperator.GetCurrentOddSpan()) == w && mDataSpan.GetDataSpan() == w && size >= w;
    for (unsigned int k = 0; k < count;) {
        const unsigned int index = first + k;
        // The window [index - h, index + h] inside the data, the held one just before it.
        const bool follows = sweeps && index >= h + 1 && index + h < size && mDataSpan.GetCount() == w
            && mDataSpan.GetFirstIndex() == index - 1 - h;
        if (!follows) {
            ZDataPoint2D out;
            SmoothPoint(index, size, ZDataPoint2D(xs[k], ys[k]), out, valueAt);
            outYs[k] = out.y;
            statuses[k] = ZCalcEvalStatus::Value;
            ++k;
            continue;
        }
        // The last swept window must end inside the data. With size 100, h = 2 and a run up to
        // index 99, end is 98, and indexes 98 and 99 go singly.
        const unsigned int end = std::min(first + count, size - h);
        const unsigned int n = end - index;
        // The windows run over the held window less its oldest value, then the
        // values from index + h on; the first 2h of them begin among the held ones.
        const ZDataValue* held = mDataSpan.GetData() + 1;
        const unsigned int head = std::min(n, 2 * h);
        mSweepValues.resize(size_t(2 * h + (end - 1 + h - first < yCount ? head : n)));
        std::copy(held, held + 2 * h, mSweepValues.begin());
        mHandOver.resize(w);
        // True when ys reaches the farthest value needed, at index end - 1 + h.
        if (end - 1 + h - first < yCount) {
            // Every value ahead is given: only the first windows need a copy.
            const ZDataValue* ahead = ys + (index + h - first);
            std::copy(ahead, ahead + head, mSweepValues.begin() + long(2 * h));
            mOperator.SmoothCentredRun(mSweepValues.data(), head, outYs + k);
            if (n > head)
                mOperator.SmoothCentredRun(ys + (index - h + head - first), n - head, outYs + k + head);
            for (unsigned int j = 0; j < w; ++j) {
                // Position p stands for index - h + p: the first 2h positions are the held values,
                // and the rest lie ahead.
                const unsigned int p = n - 1 + j;
                mHandOver[j] = p < 2 * h ? mSweepValues[p] : ahead[p - 2 * h];
            }
        } else {
            for (unsigned int j = 0; j < n; ++j)
                mSweepValues[size_t(2 * h + j)] = valueAt(index + h + j);
            mOperator.SmoothCentredRun(mSweepValues.data(), n, outYs + k);
            std::copy(mSweepValues.begin() + long(n - 1), mSweepValues.begin() + long(n - 1 + w), mHandOver.begin());
        }
        std::fill(statuses + k, statuses + k + n, int(ZCalcEvalStatus::Value));
        // The span holds the last point's window, as point by point.
        const unsigned int last = end - 1;
        // The new window was saved in mHandOver first, since clearing drops the old one. It starts
        // at last - h, just what the next index needs to follow on.
        mDataSpan.Clear();
        for (unsigned int j = 0; j < w; ++j)
            mDataSpan.AppendDataValue(last - h + j, mHandOver[j]);
        k += n;
    }
    return count;
}
