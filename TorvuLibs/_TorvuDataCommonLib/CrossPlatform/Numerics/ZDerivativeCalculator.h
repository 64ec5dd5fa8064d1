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
    ZDerivativeOrder::Enum GetDerivativeOrder() const { return mOrder; }
    int GetDerivativeSpan() const { return mSpan; }
    int GetBufferedPointCount() const { return mCount; }

    // Appends the sample; true when a derivative point was written to out.
    bool CalculateDerivative(const ZPointEx<double>& in, ZPointEx<double>& out);
    // One step of the end-of-stream flush over a window two samples shorter
    // than the last; call until it returns false.
    bool Finalize(ZPointEx<double>& out);

private:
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
};
