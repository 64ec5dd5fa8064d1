#pragma once

#include "Values/ZDataValue.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Smooths one point of a series from a window of its neighbours.
class ZSmoothOperator
{
public:
    enum SmoothingType { SimpleAverage = 0, SavitzkyGolay = 1 };

    ZSmoothOperator();
    ~ZSmoothOperator();
    ZSmoothOperator(const ZSmoothOperator&) = delete;
    ZSmoothOperator& operator=(const ZSmoothOperator&) = delete;

    // Part of the operations this class offers; only the tests call it today.
    bool SetSmoothingSpan(unsigned int span);
    bool SetSmoothingSpanAlgorithm(unsigned int span, SmoothingType type);
    bool SetSmoothingAlgorithm(SmoothingType type);
    // Part of the operations this class offers; only the tests call it today.
    bool SetSmoothingPolynomialOrder(int order);
    bool SetCurrentSmoothingSpan(int span, bool enlargeBuffer);
    void SetCoefficientsForSimpleAverage(bool enlarge, int span);
    void SetCoefficientsForSavGolAlgorithm(bool enlarge, int span);
    void Savgol(double* coefficients, int span, int left, int right);
    void ReallocCoefficientArrays(int span);
    bool NotifyDataSize(unsigned int size)
    {
        int wanted = mCurrentSpan;
        if (size < mSmoothingSpan) {
            if (mSmoothingType == SavitzkyGolay && size >= 3)
                wanted = int((size & 1) ? size : size - 1);
            else if (mSmoothingType == SimpleAverage && size >= 2)
                wanted = int(size);
            else
                return false;
        } else if (size == mSmoothingSpan && (size & 1) == 0) {
            wanted = int(size) - 1;
        } else {
            wanted = int(mSmoothingSpan);
        }
        if (wanted == mCurrentSpan)
            return false;
        return SetCurrentSmoothingSpan(wanted, false);
    }
    bool GetNumLeftRightSuggestion(unsigned int index, unsigned int size, int& left, int& right) const
    {
        const int width = mSmoothingType == SavitzkyGolay ? mCurrentOddSpan : mCurrentSpan;
        if (int64_t(size) < width)
            return false;
        left = right = mHalfWidth;
        const int64_t i = index;
        if (i < mHalfWidth) {
            left = int(i);
            right = 2 * mHalfWidth - int(i);
        }
        if (i + mHalfWidth >= int64_t(size)) {
            const int over = int(i + mHalfWidth - int64_t(size) + 1);
            right -= over;
            left += over;
            if (right < 0) {
                left += right;
                right = 0;
            }
        }
        if (left < 0) {
            right += left;
            left = 0;
        }
        return true;
    }
    ZDataValue Smooth(unsigned int index, int left, int right, const std::vector<ZDataValue>& values);
    // The same over count values from values (a data span's run). The
    // centred Savitzky-Golay window of a common width, nearly every point of
    // a series, is taken here without a call.
    ZDataValue Smooth(unsigned int index, int left, int right, const ZDataValue* values, size_t count)
    {
        if (mSmoothingType == SavitzkyGolay && left == right && left == mHalfWidth
            && count == size_t(2 * left + 1)) {
            switch (left) {
            case 1: return SmoothCentred<1>(values);
            case 2: return SmoothCentred<2>(values);
            case 3: return SmoothCentred<3>(values);
            case 4: return SmoothCentred<4>(values);
            case 5: return SmoothCentred<5>(values);
            case 6: return SmoothCentred<6>(values);
            case 7: return SmoothCentred<7>(values);
            default: break;
            }
        }
        return SmoothGeneral(left, right, values, count);
    }

    // Smooth(index, h, h, ...) of count consecutive points with the centred
    // window of the current span (half width h): values holds count + 2h
    // values, the window of out[k] starting at values[k]; out lies apart
    // from values.
    void SmoothCentredRun(const ZDataValue* values, size_t count, ZDataValue* out);

    // Read by the tests; the core never asks.
    int GetCurrentSpan() const { return mCurrentSpan; }
    int GetCurrentOddSpan() const { return mCurrentOddSpan; }
    int GetHalfWidth() const { return mHalfWidth; }
    SmoothingType GetSmoothingType() const { return mSmoothingType; }
    // Read by the tests; the core never asks.
    int GetPolynomialOrder() const { return mPolynomialOrder; }

private:
    void ComputeCoefficients(bool enlarge);
    ZDataValue SmoothGeneral(int left, int right, const ZDataValue* values, size_t count);
    // The centred window of 2H + 1 values, summed as SmoothGeneral sums it;
    // kept inline in the caller's loop, where its cost is that of the sum.
    template <int H>
#if defined(__GNUC__)
    __attribute__((always_inline))
#endif
    ZDataValue SmoothCentred(const ZDataValue* values) const
    {
        // Every kind is real when the kinds OR-ed together hold no other bit
        // and the states AND-ed together keep the real bit.
        unsigned int states = 0;
        unsigned int common = ~0u;
#if defined(__GNUC__)
#pragma GCC unroll 16
#endif
        for (int i = 0; i < 2 * H + 1; ++i) {
            const unsigned int state = values[i].GetState();
            states |= state;
            common &= state;
        }
        const bool allReal = (states & ZDataValue::kKindMask) == ZDataValue::KindReal
            && (common & ZDataValue::KindReal) != 0;
        const double* c = mCoefficients;
        const ZDataValue* v = values + H;
        double sum = v[0].GetNumber() * c[1];
#if defined(__GNUC__)
#pragma GCC unroll 8
#endif
        for (int k = 1; k <= H; ++k) {
            sum = sum + v[-k].GetNumber() * c[k + 1];
            sum = sum + v[k].GetNumber() * c[2 * H + 1 - k + 1];
        }
        if (!allReal)
            return ZDataValue();
        return ZDataValue(states & values[H].GetAttributes(), sum);
    }

    unsigned int mSmoothingSpan = 5;
    int mCurrentSpan = 5;
    int mCurrentOddSpan = 5;
    int mHalfWidth = 2;
    unsigned int mCoefficientCapacity = 0;
    SmoothingType mSmoothingType = SavitzkyGolay;
    int mPolynomialOrder = 4;
    double* mCoefficients = nullptr;
    double* mCoefficientBuffer = nullptr;
};
