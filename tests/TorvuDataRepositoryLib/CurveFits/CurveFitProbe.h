/*
 * Opens the fit engine so tests can call its estimators without running a fit. Collect fills the
 * points and their statistics, SetEstimationState supplies the model and parameters, and Estimated
 * shows the parameters afterwards. During a running fit, printout hands the evaluation count to a
 * callback, through which a test can pause, cancel or disturb the fit between evaluations.
 */
#pragma once

#include "CurveFits/ZCurveFit.h"

#include <atomic>
#include <functional>

// The fit engine with its estimators and collected points opened to tests,
// and a hook after each solver evaluation (outside the fit mutex).
class CurveFitProbe : public ZCurveFit
{
public:
    using ZCurveFit::ZCurveFit;
    using ZCurveFit::__AnalyzePeriodicData;
    using ZCurveFit::__CheckEstimateInitialGuess;
    using ZCurveFit::__EstimateFrequencyUsingFFTMethod;

    // Points and their statistics as the collection leaves them.
    void Collect(const std::vector<double>& xs, const std::vector<double>& ys)
    {
        mX = xs;
        mY = ys;
        mCount = unsigned(xs.size());
        // The extremes start at the largest finite double with reversed signs, so the first point
        // replaces them; without points the means become 0/0, NaN.
        mMinX = mMinY = 1.7976931348623157e308;
        mMaxX = mMaxY = -1.7976931348623157e308;
        double sx = 0, sy = 0;
        for (size_t i = 0; i < xs.size(); ++i) {
            mMinX = std::min(mMinX, xs[i]);
            mMaxX = std::max(mMaxX, xs[i]);
            mMinY = std::min(mMinY, ys[i]);
            mMaxY = std::max(mMaxY, ys[i]);
            sx += xs[i];
            sy += ys[i];
        }
        mMeanX = sx / mCount;
        mMeanY = sy / mCount;
        mMidRangeY = (mMaxY - mMinY) * 0.5 + mMinY;
        mMidRangeX = (mMaxX - mMinX) * 0.5 + mMinX;
    }
    void SetEstimationState(ZData::IDataCurveFitFunction* f, const QVector<ZData::CurveFit::Params>& params,
                            double stdDevX = 0.0)
    {
        mFunction = f;
        mParams = params;
        mStdDevX = stdDevX;
    }
    const QVector<ZData::CurveFit::Params>& Estimated() const { return mParams; }

    std::function<void(int evaluations)> afterEvaluation;

protected:
    void printout(int, const double*, int, const double*, int, int iflag, int, int nfev) override
    {
        // A negative iflag marks the closing report, not an evaluation, so the hook is skipped
        // there.
        if (iflag >= 0 && afterEvaluation)
            afterEvaluation(nfev);
    }
};
