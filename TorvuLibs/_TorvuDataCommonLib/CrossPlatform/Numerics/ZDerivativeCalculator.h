#pragma once

#include "Numerics/ZPointEx.h"

#include <QString>

#include <vector>

struct ZDerivativeAlgorithm
{
    enum Enum : int {
        TorvuLegacy = 0,           // end-point slope
        Averaging = 1,             // difference of half-window means
        SavitskyGolay = 2,         // Savitzky-Golay convolution
        Vernier = 3,               // weighted symmetric differences
        TorvuCalculatorLegacy = 4, // least-squares slope about the centre sample
    };
};

struct ZDerivativeOrder
{
    // The order only raises what the end-of-stream flush needs.
    enum Enum : int {
        Default = 0,
        First = 1,
        Second = 2,
    };
};

// The span clamped into the algorithm's range; an even request for an
// algorithm that wants odd spans is made odd (staying in range).
int ForceSpanRange(ZDerivativeAlgorithm::Enum algorithm, int span);

// Turns a stream of samples into a stream of derivative points over a sliding
// window of span samples, one call per arriving sample.
class ZDerivativeCalculator
{
public:
    // First-derivative convolution weights, oldest sample first.
    static const double SavitskyGolay1st5[5];
    static const double SavitskyGolay1st7[7];
    static const double SavitskyGolay1st9[9];
    static const double SavitskyGolay1st11[11];
    static const double SavitskyGolay1st13[13];

    ZDerivativeCalculator();

    static QString GetDerivativeString(ZDerivativeAlgorithm::Enum algorithm);

    // Every setter that changes the calculation empties the buffer.
    void SetDerivativeAlgorithm(ZDerivativeAlgorithm::Enum algorithm);
    void SetDerivativeOrder(ZDerivativeOrder::Enum order);
    // Spans of 1 or less are ignored (the buffer is still emptied).
    void SetDerivativeSpan(int span);
    // With alignment the x of a result is that of the sample span / 2 into
    // the window (odd spans only) instead of the window's mid-point.
    void SetForceAlignment(bool force);
    // With prefill, windows shorter than the span but of the same parity
    // already give results while the buffer fills.
    void SetEnablePrefill(bool enable);
    void Reset();

    ZDerivativeAlgorithm::Enum GetDerivativeAlgorithm() const { return mAlgorithm; }
    // The tests read the order back; each caller keeps the order it chose.
    ZDerivativeOrder::Enum GetDerivativeOrder() const { return mOrder; }
    int GetDerivativeSpan() const { return mSpan; }
    int GetBufferedPointCount() const { return mCount; }

    // Appends the sample; true when a derivative point was written to out.
    // A full Savitzky-Golay window, the steady state of a stream, is taken
    // here without a call; everything else goes through CalculateGeneral.
    bool CalculateDerivative(const ZPointEx<double>& in, ZPointEx<double>& out)
    {
        if (mAlgorithm == ZDerivativeAlgorithm::SavitskyGolay && mCoefficients && mCount + 1 == mSpan
            && mCapacity >= mSpan) {
            switch (mSpan) {
            case 5: return SavitskyGolayStep<5>(in, out);
            case 7: return SavitskyGolayStep<7>(in, out);
            case 9: return SavitskyGolayStep<9>(in, out);
            case 11: return SavitskyGolayStep<11>(in, out);
            case 13: return SavitskyGolayStep<13>(in, out);
            default: break;
            }
        }
        return CalculateGeneral(in, out);
    }
    // The samples x[k], y[k] one after another as CalculateDerivative takes
    // them, the points it gives written to outX and outY in order; answers
    // how many. Full windows that follow each other are computed in one loop
    // over the samples, each as CalculateDerivative computes it.
    size_t CalculateDerivatives(const double* x, const double* y, size_t count, double* outX, double* outY);
    // One step of the end-of-stream flush over a window two samples shorter
    // than the last; call until it returns false.
    bool Finalize(ZPointEx<double>& out);

private:
    bool CalculateGeneral(const ZPointEx<double>& in, ZPointEx<double>& out);
    // Appends to a buffer one short of the window of W points and reports the
    // window's derivative, as CalculateGeneral and Compute would.
    // The weighted sum of each window is built up as its samples arrive, in
    // the order of the weights, so that a sample only completes one sum and
    // adds its term to the others instead of summing a whole window.
    template <int W>
    bool SavitskyGolayStep(const ZPointEx<double>& in, ZPointEx<double>& out)
    {
        const int capacity = mCapacity;
        const int head = mHead;
        double* x = mRingX.data() + head;
        double* y = mRingY.data() + head;
        const double* c = mCoefficients;
        double* p = mPartials;
        if (!mPartialsReady) {
            for (int j = 0; j < W - 1; ++j) {
                double sum = 0.0;
                for (int i = 0; i < W - 1 - j; ++i)
                    sum += c[i] * y[j + i];
                p[j] = sum;
            }
            mPartialsReady = true;
        }
        const int slot = head + W - 1 < capacity ? head + W - 1 : head + W - 1 - capacity;
        mRingX[size_t(slot)] = mRingX[size_t(slot + capacity)] = in.x;
        mRingY[size_t(slot)] = mRingY[size_t(slot + capacity)] = in.y;
        const double newest = in.y;
        const double sum = p[0] + c[W - 1] * newest;
        for (int j = 1; j < W - 1; ++j)
            p[j - 1] = p[j] + c[W - 1 - j] * newest;
        double first = 0.0;
        first += c[0] * newest;
        p[W - 2] = first;
        const double meanStep = (in.x - x[0]) / (W - 1);
        if (mAlignmentOffset > 0 && mAlignmentOffset < W)
            out.x = x[mAlignmentOffset];
        else
            out.x = (x[0] + in.x) / 2.0;
        out.y = sum / meanStep;
        mHead = head + 1 == capacity ? 0 : head + 1;
        return true;
    }
    // The derivatives of the count windows of mSpan samples starting at x[j], y[j].
    void SweepWindows(const double* x, const double* y, size_t count, double* outX, double* outY) const;
    // The derivative over the w points from x and y.
    bool Compute(const double* x, const double* y, int w, ZPointEx<double>& out) const;
    // Grows the ring to hold capacity points, keeping those buffered.
    void Reserve(int capacity);
    void DropOldest()
    {
        if (++mHead == mCapacity)
            mHead = 0;
        --mCount;
    }

    bool mPrefillEnabled;
    bool mForceAlignment;
    ZDerivativeAlgorithm::Enum mAlgorithm;
    ZDerivativeOrder::Enum mOrder;
    int mSpan;
    int mAlignmentOffset;
    const double* mCoefficients;
    // The point buffer, x and y apart: a ring of mCapacity points in which
    // slot k and slot k + mCapacity hold the same point, so that the mCount
    // buffered points, oldest first, always lie in one run from mHead.
    std::vector<double> mRingX;
    std::vector<double> mRingY;
    int mCapacity;
    int mHead;
    int mCount;
    // The sums, so far, of the windows still waiting for samples, oldest
    // first; valid only while full windows follow each other.
    double mPartials[12];
    bool mPartialsReady;
    // The first windows of a sweep, which begin among the buffered samples.
    std::vector<double> mSweepX;
    std::vector<double> mSweepY;
};
