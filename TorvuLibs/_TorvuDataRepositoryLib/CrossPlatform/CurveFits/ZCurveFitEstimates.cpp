// Starting values of the models drawn from the collected points.
#include "CurveFits/IDataCurveFitFunction.h"
#include "CurveFits/ZCurveFit.h"
#include "Enumerations/ZDataFixedIDs.h"
#include "Numerics/FastFourierTransform.h"
#include "Numerics/ZDoubleHelper.h"

#include <cfloat>
#include <cmath>
#include <deque>
#include <vector>

namespace {
constexpr double kThreePiOver2 = 4.71238898038469;
constexpr double kTwoPi = 6.283185307179586;

// Equality within the measurement tolerance, so x readings that differ by less than it count as
// one position.
bool Near(double a, double b) { return ZDoubleHelper::Compare(a, b, ZData::MaxMeasurementEpsilon) == 0; }
} // namespace

bool ZCurveFit::IsEstimated(int k) const { return k < mParams.size() && mParams[k].estimate; }

// Writes only where the parameter's estimate flag is set, so the other parameters keep their
// values. An index past the end is ignored, which lets callers name a position without checking
// the parameter count.
void ZCurveFit::Estimate(int k, double value)
{
    if (IsEstimated(k))
        mParams[k].value = value;
}

void ZCurveFit::__CheckEstimateInitialGuess()
{
    if (!mFunction)
        return;
    // Models that reach the default case start from the values already in mParams.
    switch (mFunction->GetFunctionType()) {
    case ZData::CurveFit::InverseSquare:
    case ZData::CurveFit::InverseNth: __EstimateInverseSquareFitInitialGuess(); break;
    case ZData::CurveFit::InverseExponential: __EstimateInverseExponentialFitInitialGuess(); break;
    case ZData::CurveFit::Sine:
    case ZData::CurveFit::SineDamped: __EstimateSineFitInitialGuess(); break;
    case ZData::CurveFit::Gaussian: __EstimateGaussianFitInitialGuess(); break;
    case ZData::CurveFit::GaussianNormalized: __EstimateNormalizedGaussianFitInitialGuess(); break;
    case ZData::CurveFit::CosineSquared: __EstimateCosineFitInitialGuess(); break;
    default: break;
    }
}

void ZCurveFit::__EstimateInverseSquareFitInitialGuess() { Estimate(0, mMeanY); }

void ZCurveFit::__EstimateInverseExponentialFitInitialGuess()
{
    // The two guesses add up to the smallest y: with y from 2 to 10 they are 12 and -10.
    Estimate(0, mMinY + mMaxY);
    Estimate(1, -mMaxY);
}

// Parameter 0 gets no guess here and keeps its value; the normalized variant leaves parameter 1
// alone instead.
void ZCurveFit::__EstimateGaussianFitInitialGuess()
{
    Estimate(1, mMeanX);
    Estimate(2, mStdDevX);
}

void ZCurveFit::__EstimateNormalizedGaussianFitInitialGuess()
{
    Estimate(0, mMeanX);
    Estimate(2, mStdDevX);
}

void ZCurveFit::__EstimateSineFitInitialGuess()
{
    const bool sine = mFunction->GetFunctionType() == ZData::CurveFit::Sine;
    // The two sine models order their parameters differently, but both keep frequency at 2 and
    // phase at 3.
    const int amplitude = sine ? 1 : 0;
    const int offset = sine ? 0 : 4;
    const bool periodic = IsEstimated(2) || IsEstimated(3);
    const double* x = mX.data();
    const double* y = mY.data();
    if (periodic && mCount >= 3) {
        // The spacing comes from the first two points alone, so the result presumes evenly spaced
        // x.
        const double w = __EstimateFrequencyUsingFFTMethod(y, mCount, std::fabs(x[1] - x[0]));
        if (w != 0.0)
            Estimate(2, w);
    }
    Estimate(amplitude, (mMaxY - mMinY) * 0.5);
    Estimate(offset, mMidRangeY);
    if (periodic) {
        double phase = 0.0;
        // Read after the estimate above, so the phase is worked out for the frequency the fit will
        // start with, whether just estimated or already set.
        double frequency = mParams.size() > 2 ? mParams[2].value : 0.0;
        __AnalyzePeriodicData(x, y, mCount, mMinX, mMaxX, mMidRangeY, &phase, &frequency);
        Estimate(3, phase);
    }
}

void ZCurveFit::__EstimateCosineFitInitialGuess()
{
    // A squared cosine runs from 0 to 1, so its factor is the full range of y, not half of it as
    // for a sine.
    Estimate(1, mMaxY - mMinY);
    Estimate(0, mMinY);
    if (IsEstimated(2) || IsEstimated(3)) {
        double phase = 0.0;
        double frequency = 0.0;
        __AnalyzePeriodicData(mX.data(), mY.data(), mCount, mMinX, mMaxX, mMidRangeY, &phase, &frequency);
        Estimate(3, phase - PIOver2);
        // A squared cosine repeats twice per turn of its argument: a measured angular frequency of
        // 4 gives 2.
        Estimate(2, frequency * 0.5);
    }
}

double ZCurveFit::__EstimateFrequencyUsingFFTMethod(const double* y, unsigned int n, double dx)
{
    if (!y || n == 0 || dx == 0.0)
        return 0.0;
    // Ends with N = b / 2 as the largest power of two not above n, capped at 4096: 100 points give
    // b = 128 and N = 64. Fewer than four points give 0, meaning no estimate.
    unsigned int b = 2;
    while (b <= n && b <= 4096)
        b *= 2;
    if (b <= 6)
        return 0.0;
    const unsigned int N = b / 2;
    std::vector<double> buffer(b, 0.0);
    // Samples start at index 1; slot 0 is read back after the transform as a one-based position.
    for (unsigned int i = 0; i < N; ++i)
        buffer[i + 1] = y[i];
    FastFourierTransform(buffer.data(), N);
    const double k = buffer[0];
    // Position 1 is frequency zero. With k = 3, N = 64 and dx = 0.5 the result is 2 / 32 * 2 pi,
    // about 0.39 radians per unit of x.
    return (k - 1.0) * (1.0 / (N * dx)) * 2.0 * PI;
}

void ZCurveFit::PeriodicWindow(unsigned int n, int& window, int& persistence)
{
    // The double nearest 1/3, not a cube root: 64 gives 3.9999999999999996.
    const int t = int(std::trunc(std::pow(double(n), 0.3333333333333333)));
    window = t < 3 ? 2 : t - 1;
    persistence = std::max(2, window / 2);
}

// Walks the points once from one end of the x range to the other, looking for the first extreme or
// midline crossing and for the second return to the starting y, one full period on. A non-zero
// incoming frequency is kept; zero asks for a measured one.
void ZCurveFit::__AnalyzePeriodicData(const double* x, const double* y, unsigned int n, double minX, double maxX,
                                      double midY, double* phase, double* frequency)
{
    double f = frequency ? *frequency : 0.0;
    double phi = 0.0;
    auto write = [&]() {
        if (phase)
            *phase = phi;
        if (frequency)
            *frequency = f;
    };
    if (n < 7) {
        write();
        return;
    }
    const long count = long(n);
    long iMin = 0;
    long iMax = 0;
    for (long i = 1; i < count; ++i) {
        if (x[i] == minX)
            iMin = i;
        if (x[i] == maxX)
            iMax = i;
    }
    // Leaves both outputs as the caller set them, unlike the short-input exit above.
    if (iMin == iMax)
        return;

    int dir;
    long start;
    long end;
    {
        const bool rising = iMin < iMax;
        dir = rising ? 1 : -1;
        const double from = rising ? minX : maxX;
        const double to = rising ? maxX : minX;
        start = rising ? iMin : iMax;
        // Skips repeated readings at the starting x, so the walk begins at the last of them.
        while (start + 1 < count && Near(x[start + 1], from))
            ++start;
        end = rising ? iMax : iMin;
        while (end > 0 && Near(x[end - 1], to))
            --end;
    }
    if (start == end)
        return;

    int w;
    int h;
    PeriodicWindow(n, w, h);

    bool Q = false;
    bool P = false;
    bool C = false;
    int T = 0;
    long iP = 0;
    long iC = 0;
    long iR = 0;
    double xR = DBL_MAX;
    if (end >= start + w) {
        const double y0 = y[start];
        double dyPrev = y[start + w - 1] - y0;
        double dPrev = y0 - midY;
        double lastX = x[start + w - 1];
        std::deque<int> votes;
        int V = 0;
        bool B = false;
        double A = 0.0;
        int cP = 0;
        double a = std::fabs(y0 - midY);
        int cC = 0;
        bool M = false;
        bool S = false;
        int R = 0;
        double r = DBL_MAX;
        int cR = 0;
        iR = start + w;
        auto returnX = [&]() {
            return x[iR - 1] + (x[iR] - x[iR - 1]) / (y[iR] - y[iR - 1]) * (y0 - y[iR - 1]);
        };
        for (long i = start + w; i <= end; ++i) {
            const long k = i - w;
            // Only points that advance in the walking direction count.
            if (Near(x[i], lastX) || (x[i] - lastX) * dir < 0)
                continue;
            if (long(votes.size()) > w) {
                V -= votes.front();
                votes.pop_front();
            }
            const int vote = y[i] > y[k] ? 1 : (y[i] < y[k] ? -1 : 0);
            votes.push_back(vote);
            V += vote;
            if (!B) {
                // T keeps the first clear trend, positive for rising; B records that the trend has
                // since reversed.
                if (std::abs(V) > h) {
                    if (T == 0)
                        T = V;
                    B = T * V < 0;
                } else if (i == count - 1 && T == 0) {
                    T = V;
                }
            }
            const double dy = y[i] - y0;
            if (Q || r < std::fabs(dy)) {
                // A return counts only after h points have failed to come closer to y0 and the
                // difference has changed sign, so noise near y0 is not taken for one.
                if (cR >= h && S) {
                    ++R;
                    if (R == 1) {
                        S = false;
                        r = DBL_MAX;
                    } else if (C || P) {
                        xR = returnX();
                        Q = true;
                    }
                }
                ++cR;
            } else {
                cR = 0;
                r = std::fabs(dy);
                iR = i;
            }
            if (T != 0 && (dyPrev * dy < 0 || (dyPrev == 0 && dy != 0)))
                S = true;
            const double d = y[i] - midY;
            bool peak;
            if (P || std::fabs(d) < A) {
                // P and C exclude each other: whichever is confirmed first blocks the other, and
                // its index then stays fixed.
                peak = C ? P : (P || B);
                if (cP < h)
                    peak = P;
                ++cP;
            } else {
                peak = P;
                cP = 0;
                A = std::fabs(d);
                iP = i;
            }
            bool crossing;
            if (C || a < std::fabs(d)) {
                crossing = !peak ? true : C;
                if (cC < h || !M)
                    crossing = C;
                ++cC;
            } else {
                crossing = C;
                cC = 0;
                a = std::fabs(d);
                iC = i;
            }
            if (T != 0 && (dPrev * d < 0 || (dPrev == 0 && d != 0)))
                M = true;
            lastX = x[i];
            P = peak;
            C = crossing;
            dPrev = d;
            dyPrev = dy;
            if (Q && (C || P))
                break;
        }
        // The data ended before the second return could be confirmed; the sign change is accepted
        // as enough.
        if (!Q && R == 1 && S) {
            xR = returnX();
            Q = true;
        }
    }

    if (f == 0.0) {
        if (Q)
            f = kTwoPi / std::fabs(xR - x[start]);
        else
            f = __EstimateFrequencyUsingFFTMethod(y, n, std::fabs((x[count - 1] - x[start]) / count));
    }
    if (f > 0) {
        // Phase travelled from the start to the point. If y rises to a peak 0.5 after the start
        // and f = 2, phi is 1.571 - 1 = 0.571.
        auto advance = [&](long index) { return ((x[index] - x[start]) / (PIOver2 / f)) * PIOver2; };
        if (P)
            phi = (T >= 1 ? PIOver2 : kThreePiOver2) - advance(iP);
        else if (C)
            phi = (T >= 1 ? kTwoPi : PI) - advance(iC);
        else
            phi = 0.0;
    }
    write();
}
