#include "Evaluation/ZSmoothOperator.h"

#include "Numerics/ZSavitskyGolayHelper.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Changes the smoothing kind of a made operator; nothing changes it after making today.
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

// The centred windows of n consecutive points, each summed as SmoothCentred
// sums it, straight from the values (n + 2H of them): every result is written
// as its centre's state word with the sum, whatever the kinds. The answer
// says whether every value was real; if not, some results want emptying.
// Two points a step: the numbers of neighbouring values side by side, so a
// step reads the two values that enter the windows and keeps the others.
template <int H>
bool CentredRun(const double* weights, const ZDataValue* v, size_t n, ZDataValue* out)
{
    // Every kind is real when the kinds OR-ed together hold no other bit and
    // the states AND-ed together keep the real bit.
    unsigned int states = 0;
    unsigned int common = ~0u;
    auto enter = [&](size_t i) {
        const unsigned int state = v[i].GetState();
        states |= state;
        common &= state;
    };
    // A copy of the weights, which no store of a result can touch.
    double c[2 * H + 2];
    for (int i = 0; i < 2 * H + 2; ++i)
        c[i] = weights[i];
    size_t k = 0;
#if defined(__SSE2__)
    __m128d w[2 * H + 2];
    for (int i = 0; i < 2 * H + 2; ++i)
        w[i] = _mm_set1_pd(c[i]);
    auto pair = [&](size_t i) {
        enter(i);
        enter(i + 1);
        return _mm_set_pd(v[i + 1].GetNumber(), v[i].GetNumber());
    };
    // p[j] holds the numbers at k + 2j and k + 2j + 1.
    __m128d p[H + 1];
    for (int j = 0; j < H; ++j)
        p[j] = pair(size_t(2 * j));
    for (; k + 2 <= n; k += 2) {
        p[H] = pair(k + 2 * H);
        // The numbers at k + t and k + t + 1.
        auto tap = [&](int t) { return (t & 1) ? _mm_shuffle_pd(p[t / 2], p[t / 2 + 1], 1) : p[t / 2]; };
        __m128d sum = _mm_mul_pd(tap(H), w[1]);
#if defined(__GNUC__)
#pragma GCC unroll 8
#endif
        for (int j = 1; j <= H; ++j) {
            sum = _mm_add_pd(sum, _mm_mul_pd(tap(H - j), w[j + 1]));
            sum = _mm_add_pd(sum, _mm_mul_pd(tap(H + j), w[2 * H + 1 - j + 1]));
        }
        out[k].SetState(v[k + H].GetState());
        out[k].SetNumber(_mm_cvtsd_f64(sum));
        out[k + 1].SetState(v[k + H + 1].GetState());
        out[k + 1].SetNumber(_mm_cvtsd_f64(_mm_unpackhi_pd(sum, sum)));
        for (int j = 0; j < H; ++j)
            p[j] = p[j + 1];
    }
    if (k < n)
        enter(k + 2 * H);
#else
    for (size_t i = 0; i + 1 < size_t(2 * H + 1); ++i)
        enter(i);
#endif
    for (; k < n; ++k) {
#if !defined(__SSE2__)
        enter(k + 2 * H);
#endif
        const ZDataValue* x = v + k + H;
        double sum = x[0].GetNumber() * c[1];
#if defined(__GNUC__)
#pragma GCC unroll 8
#endif
        for (int j = 1; j <= H; ++j) {
            sum = sum + x[-j].GetNumber() * c[j + 1];
            sum = sum + x[j].GetNumber() * c[2 * H + 1 - j + 1];
        }
        out[k].SetState(x[0].GetState());
        out[k].SetNumber(sum);
    }
    return (states & ZDataValue::kKindMask) == ZDataValue::KindReal && (common & ZDataValue::KindReal) != 0;
}

// A window holding any value that is not real gives an empty value.
void EmptyWindowsNotReal(const ZDataValue* v, size_t n, size_t window, ZDataValue* out)
{
    size_t notReal = 0;
    for (size_t i = 0; i + 1 < window; ++i)
        notReal += !v[i].IsReal();
    for (size_t k = 0; k < n; ++k) {
        notReal += !v[k + window - 1].IsReal();
        if (notReal)
            out[k] = ZDataValue();
        notReal -= !v[k].IsReal();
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
    // A chunk at a time, read once: the results as if every value were real
    // (each its centre's state word with the sum, as SmoothCentred gives it:
    // the centre's bits are among those of the whole window), then, where
    // some value was not, the windows holding one emptied.
    constexpr size_t kChunk = 512;
    for (size_t at = 0; at < count; at += kChunk) {
        const size_t n = std::min(kChunk, count - at);
        const ZDataValue* v = values + at;
        ZDataValue* o = out + at;
        bool allReal = true;
        switch (h) {
        case 1: allReal = CentredRun<1>(mCoefficients, v, n, o); break;
        case 2: allReal = CentredRun<2>(mCoefficients, v, n, o); break;
        case 3: allReal = CentredRun<3>(mCoefficients, v, n, o); break;
        case 4: allReal = CentredRun<4>(mCoefficients, v, n, o); break;
        case 5: allReal = CentredRun<5>(mCoefficients, v, n, o); break;
        case 6: allReal = CentredRun<6>(mCoefficients, v, n, o); break;
        default: allReal = CentredRun<7>(mCoefficients, v, n, o); break;
        }
        if (!allReal)
            EmptyWindowsNotReal(v, n, window, o);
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
