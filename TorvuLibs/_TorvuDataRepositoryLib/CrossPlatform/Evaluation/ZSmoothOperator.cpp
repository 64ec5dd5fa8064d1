#include "Evaluation/ZSmoothOperator.h"

#include "Numerics/ZSavitskyGolayHelper.h"

#include <algorithm>
#include <cstring>

ZSmoothOperator::ZSmoothOperator()
{
    mCurrentSpan = 0;
    SetCurrentSmoothingSpan(5, true);
}

ZSmoothOperator::~ZSmoothOperator()
{
    delete[] mCoefficientBuffer;
}

void ZSmoothOperator::ReallocCoefficientArrays(int span)
{
    const unsigned int needed = 2u * unsigned(span | 1) + 4u;
    if (mCoefficientBuffer && mCoefficientCapacity >= needed)
        return;
    delete[] mCoefficientBuffer;
    mCoefficientBuffer = new double[needed]();
    mCoefficientCapacity = needed;
}

void ZSmoothOperator::ComputeCoefficients(bool enlarge)
{
    if (mSmoothingType == SavitzkyGolay)
        SetCoefficientsForSavGolAlgorithm(enlarge, mCurrentSpan);
    else
        SetCoefficientsForSimpleAverage(enlarge, mCurrentSpan);
}

bool ZSmoothOperator::SetCurrentSmoothingSpan(int span, bool enlargeBuffer)
{
    if (span == mCurrentSpan && mCoefficientBuffer)
        return false;
    mCurrentSpan = span;
    mCurrentOddSpan = span | 1;
    mHalfWidth = span / 2;
    ComputeCoefficients(enlargeBuffer || !mCoefficientBuffer);
    return true;
}

bool ZSmoothOperator::SetSmoothingSpan(unsigned int span)
{
    if (span < 2)
        return false;
    if (span == mSmoothingSpan && mCoefficientBuffer)
        return true;
    mSmoothingSpan = span;
    mCurrentSpan = 0;
    SetCurrentSmoothingSpan(int(span), true);
    return true;
}

bool ZSmoothOperator::SetSmoothingSpanAlgorithm(unsigned int span, SmoothingType type)
{
    if (span < 2)
        return false;
    if (span == mSmoothingSpan && type == mSmoothingType && mCoefficientBuffer)
        return true;
    const bool grew = span > mSmoothingSpan;
    mSmoothingSpan = span;
    mSmoothingType = type;
    mCurrentSpan = 0;
    SetCurrentSmoothingSpan(int(span), grew);
    return true;
}

bool ZSmoothOperator::SetSmoothingAlgorithm(SmoothingType type)
{
    mSmoothingType = type;
    mCurrentSpan = 0;
    SetCurrentSmoothingSpan(int(mSmoothingSpan), false);
    return true;
}

bool ZSmoothOperator::SetSmoothingPolynomialOrder(int order)
{
    if (order > ZSavitskyGolayHelper::kMaxOrder || order < 0)
        return false;
    if (order == mPolynomialOrder)
        return true;
    mPolynomialOrder = order;
    if (mSmoothingType == SavitzkyGolay) {
        mCurrentSpan = 0;
        SetCurrentSmoothingSpan(int(mSmoothingSpan), false);
    }
    return true;
}

void ZSmoothOperator::SetCoefficientsForSimpleAverage(bool enlarge, int span)
{
    // The buffer always grows to the span, whatever the caller asked, so the
    // coefficients never run past it.
    (void)enlarge;
    ReallocCoefficientArrays(span);
    mCoefficients = mCoefficientBuffer + (span | 1) + 2;
    const double w = 1.0 / span;
    if (span & 1) {
        for (int i = 0; i < span; ++i)
            mCoefficients[i] = w;
    } else {
        mCoefficients[0] = w / 2;
        for (int i = 1; i < span; ++i)
            mCoefficients[i] = w;
        mCoefficients[span] = w / 2;
    }
}

void ZSmoothOperator::SetCoefficientsForSavGolAlgorithm(bool enlarge, int span)
{
    (void)enlarge;
    ReallocCoefficientArrays(span);
    mCoefficients = mCoefficientBuffer + (span | 1) + 2;
    const int half = span / 2;
    Savgol(mCoefficients, span | 1, half, half);
}

void ZSmoothOperator::Savgol(double* coefficients, int span, int left, int right)
{
    // An even span is widened to the odd window around the point; a window
    // too short for the polynomial order is fitted with the highest order it
    // can determine (a window of one point passes the point through).
    const int window = span | 1;
    if (left + right + 1 != window) {
        left = window / 2;
        right = window / 2;
    }
    const int order = std::min(mPolynomialOrder, window - 1);
    std::fill(coefficients + 1, coefficients + window + 1, 0.0);
    if (order <= 0) {
        for (int i = 1; i <= window; ++i)
            coefficients[i] = 1.0 / window;
        return;
    }
    ZSavitskyGolayHelper::savgol(coefficients, window, left, right, 0, order);
}

ZDataValue ZSmoothOperator::Smooth(unsigned int index, int left, int right, const std::vector<ZDataValue>& values)
{
    return Smooth(index, left, right, values.data(), values.size());
}

namespace {

// The centred sums of n consecutive windows of 2H + 1 numbers, each summed
// as SmoothCentred sums it; the windows side by side, so that the sums of
// neighbouring points overlap.
template <int H>
void CentredSums(const double* weights, const double* v, size_t n, double* sums)
{
    // A copy of the weights, which no store of a sum can touch.
    double c[2 * H + 2];
    for (int i = 0; i < 2 * H + 2; ++i)
        c[i] = weights[i];
    for (size_t k = 0; k < n; ++k) {
        const double* w = v + k + H;
        double sum = w[0] * c[1];
#if defined(__GNUC__)
#pragma GCC unroll 8
#endif
        for (int j = 1; j <= H; ++j) {
            sum = sum + w[-j] * c[j + 1];
            sum = sum + w[j] * c[2 * H + 1 - j + 1];
        }
        sums[k] = sum;
    }
}

// The same, written as results: each window's centre state word with its sum.
template <int H>
void CentredResults(const double* weights, const double* v, const ZDataValue* centre, size_t n, ZDataValue* out)
{
    double c[2 * H + 2];
    for (int i = 0; i < 2 * H + 2; ++i)
        c[i] = weights[i];
    for (size_t k = 0; k < n; ++k) {
        const double* w = v + k + H;
        double sum = w[0] * c[1];
#if defined(__GNUC__)
#pragma GCC unroll 8
#endif
        for (int j = 1; j <= H; ++j) {
            sum = sum + w[-j] * c[j + 1];
            sum = sum + w[j] * c[2 * H + 1 - j + 1];
        }
        ZDataValue r = centre[k];
        r.SetNumber(sum);
        out[k] = r;
    }
}

} // namespace

void ZSmoothOperator::SmoothCentredRun(const ZDataValue* values, size_t count, ZDataValue* out)
{
    const int h = mHalfWidth;
    const size_t window = size_t(2 * h + 1);
    if (mSmoothingType != SavitzkyGolay || h < 1 || h > 7) {
        for (size_t k = 0; k < count; ++k)
            out[k] = Smooth(0, h, h, values + k, window);
        return;
    }
    // A chunk at a time: the numbers gathered, the sums in one sweep, then the
    // kinds. A window holding any value that is not real gives an empty value;
    // the others carry the attribute bits of their centre, as SmoothCentred
    // gives them (the centre's bits are among those of the whole window).
    constexpr size_t kChunk = 1024;
    alignas(64) double numbers[kChunk + 14];
    alignas(64) double sums[kChunk];
    for (size_t at = 0; at < count; at += kChunk) {
        const size_t n = std::min(kChunk, count - at);
        const ZDataValue* v = values + at;
        unsigned int kinds = 0;
        for (size_t i = 0; i < n + window - 1; ++i) {
            numbers[i] = v[i].GetNumber();
            kinds |= v[i].GetKind() ^ ZDataValue::KindReal;
        }
        if (kinds == 0) {
            // Every value real: each result is its centre's state word with the sum.
            const ZDataValue* centre = v + h;
            ZDataValue* o = out + at;
            switch (h) {
            case 1: CentredResults<1>(mCoefficients, numbers, centre, n, o); break;
            case 2: CentredResults<2>(mCoefficients, numbers, centre, n, o); break;
            case 3: CentredResults<3>(mCoefficients, numbers, centre, n, o); break;
            case 4: CentredResults<4>(mCoefficients, numbers, centre, n, o); break;
            case 5: CentredResults<5>(mCoefficients, numbers, centre, n, o); break;
            case 6: CentredResults<6>(mCoefficients, numbers, centre, n, o); break;
            default: CentredResults<7>(mCoefficients, numbers, centre, n, o); break;
            }
            continue;
        }
        switch (h) {
        case 1: CentredSums<1>(mCoefficients, numbers, n, sums); break;
        case 2: CentredSums<2>(mCoefficients, numbers, n, sums); break;
        case 3: CentredSums<3>(mCoefficients, numbers, n, sums); break;
        case 4: CentredSums<4>(mCoefficients, numbers, n, sums); break;
        case 5: CentredSums<5>(mCoefficients, numbers, n, sums); break;
        case 6: CentredSums<6>(mCoefficients, numbers, n, sums); break;
        default: CentredSums<7>(mCoefficients, numbers, n, sums); break;
        }
        size_t notReal = 0;
        for (size_t i = 0; i + 1 < window; ++i)
            notReal += !v[i].IsReal();
        for (size_t k = 0; k < n; ++k) {
            notReal += !v[k + window - 1].IsReal();
            out[at + k] = notReal ? ZDataValue() : ZDataValue(v[k + size_t(h)].GetAttributes(), sums[k]);
            notReal -= !v[k].IsReal();
        }
    }
}

ZDataValue ZSmoothOperator::SmoothGeneral(int left, int right, const ZDataValue* values, size_t count)
{
    if (left < 0 || right < 0 || count != size_t(left) + size_t(right) + 1)
        return ZDataValue(0.0);
    // The sum is taken on the numbers, in the order the value arithmetic
    // would take it: a window with a value that is not a real number gives
    // an empty value, as that arithmetic does; otherwise the sum carries the
    // attribute bits of all the window's values.
    unsigned int states = 0;
    unsigned int notReal = 0;
    for (size_t i = 0; i < count; ++i) {
        const unsigned int state = values[i].GetState();
        states |= state;
        notReal |= (state & ZDataValue::kKindMask) ^ ZDataValue::KindReal;
    }
    double sum = 0.0;
    unsigned int reference = 0;
    if (mSmoothingType == SavitzkyGolay) {
        const int w = mCurrentOddSpan;
        if (left == right && left == mHalfWidth) {
            const double* c = mCoefficients;
            const ZDataValue* v = values + mHalfWidth;
            sum = v[0].GetNumber() * c[1];
            for (int k = 1; k <= mHalfWidth; ++k) {
                sum = sum + v[-k].GetNumber() * c[k + 1];
                sum = sum + v[k].GetNumber() * c[w - k + 1];
            }
        } else {
            // Window near an end: fresh coefficients at the buffer's start keep
            // the current span's coefficients intact.
            double* fresh = mCoefficientBuffer;
            const int window = left + right + 1;
            std::fill(fresh, fresh + window + 1, 0.0);
            const int order = std::min(mPolynomialOrder, window - 1);
            if (order <= 0)
                for (int i = 1; i <= window; ++i)
                    fresh[i] = 1.0 / window;
            else
                ZSavitskyGolayHelper::savgol(fresh, window, left, right, 0, order);
            const ZDataValue* v = values + left;
            sum = v[0].GetNumber() * fresh[1];
            for (int k = 1; k <= left; ++k)
                sum = sum + v[-k].GetNumber() * fresh[k + 1];
            for (int k = 1; k <= right; ++k)
                sum = sum + v[k].GetNumber() * fresh[window - k + 1];
        }
        reference = values[left].GetAttributes();
    } else {
        for (size_t i = 0; i < count; ++i)
            sum = sum + values[i].GetNumber() * mCoefficients[i];
        reference = values[count / 2].GetAttributes();
    }
    if (notReal)
        return ZDataValue();
    return ZDataValue(states & reference, sum);
}
