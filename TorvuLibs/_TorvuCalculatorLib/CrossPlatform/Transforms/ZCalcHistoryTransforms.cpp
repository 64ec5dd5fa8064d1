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
    const bool produced = mCalculator.CalculateDerivative(ZPointEx<double>(x, y), result);
    HistoryPoint oldest;
    if (!produced || !full || !mHistory.GetOldestPoint(oldest))
        return ZCalcEvalStatus::NoValue;
    out.x = (oldest.z + z) / 2.0;
    out.x.SetState((out.x.GetState() & ZDataValue::kKindMask) | (out.x.GetAttributes() & 0x400u));
    out.y = ZDataValue(mHistory.CompositeHistoryAttributes() & 0x400u, result.y);
    return ZCalcEvalStatus::Value;
}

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
    out.x = (in.x + oldest.x) / 2.0;
    out.y = sum / n;
    mHistory.ClearHistory();
    return ZCalcEvalStatus::Value;
}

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
        if (x - p.x.GetValue() > mSettleTime)
            break;
    }
    if (minimum > maximum)
        return ZCalcEvalStatus::NoValue;
    const double high = maximum - (maximum - minimum) * mUpper;
    const double low = minimum + (maximum - minimum) * mLower;

    bool started = false, goneLow = false, aboveHigh = false;
    ZCalcDataHistory::iterator start, peak;
    double peakValue = 0.0;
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
                    result = p.y.GetValue() - (count ? sum / count : 0.0);
                }
                out.y = ZDataValue(p.y.GetAttributes() & 0x400u, result);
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

ZCalcSmoothTransform::ZCalcSmoothTransform(int span)
    : ZCalcFunctionTransform(FuncSmooth), mSpan(span), mDataSpan(uint64_t(span | 1))
{
    mOperator.SetSmoothingSpanAlgorithm(unsigned(span | 1), ZSmoothOperator::SavitzkyGolay);
}

void ZCalcSmoothTransform::InitializeTransform()
{
    mDataSpan.Clear();
}

int ZCalcSmoothTransform::EvaluateTransform(unsigned int index, const ZDataPoint2D& in, ZDataPoint2D& out)
{
    if (index == 0)
        InitializeTransform();
    out = in;
    return ZCalcEvalStatus::Value;
}

int ZCalcSmoothTransform::EvaluateTransform(ZCalcEvaluator* evaluator, ASTNode* yNode, ZCalcEvaluationData* data,
                                            const ZDataPoint2D& in, ZDataPoint2D& out)
{
    if (!evaluator || !yNode || !data)
        return ZCalcEvalStatus::NoValue;
    const unsigned int size = data->GetDataSize();
    if (mOperator.NotifyDataSize(size))
        mDataSpan.Clear();
    int left = 0, right = 0;
    const unsigned int index = data->mIndex;
    out = in;
    if (mOperator.GetNumLeftRightSuggestion(index, size, left, right) && unsigned(left) <= index) {
        unsigned int from = index - unsigned(left);
        unsigned int to = index + unsigned(right);
        bool needed = false;
        if (mDataSpan.AdjustIndicesForAppend(from, to, needed)) {
            if (needed) {
                for (unsigned int i = from; i <= to; ++i) {
                    ZCalcEvaluationData copy(*data);
                    copy.mIndex = i;
                    mDataSpan.AppendDataValue(i, evaluator->ResumeEvaluation(yNode, copy));
                }
            }
            unsigned int first = 0, end = 0;
            if (mDataSpan.GetIndexRange(first, end) && first == index - unsigned(left)
                && end == index + unsigned(right) + 1)
                out.y = mOperator.Smooth(index, left, right, mDataSpan.GetData(), mDataSpan.GetCount());
        }
    }
    return ZCalcEvalStatus::Value;
}
