/*
 * Smooths one position of a short window as a weighted sum, with weights from a Savitzky-Golay
 * polynomial fit. Setting the span prepares the symmetric weights once; Smooth reuses them for a
 * centred window of that size and computes others on demand in a scratch array.
 */
#include "Equations/TorvuSGSmoother.h"

#include "Numerics/ZSavitskyGolayHelper.h"

#include <algorithm>

TorvuSGSmoother::TorvuSGSmoother()
{
    SetCurrentSmoothingSpan(5, true);
}

bool TorvuSGSmoother::SetCurrentSmoothingSpan(int span, bool reallocate)
{
    span = std::max(0, span);
    mCurrentSpan = span;
    // An even span is widened: 4 and 5 both give a window of 5 and a half-width of 2.
    mWindow = span | 1;
    mHalfWidth = span / 2;
    // The arrays must hold the window whatever the caller asked.
    if (reallocate || mSymmetric.size() < mWindow + 1)
        mSymmetric.resize(std::max(mSymmetric.size(), mWindow + 1));
    ComputeCoefficients(mSymmetric, mHalfWidth, mHalfWidth);
    return true;
}

void TorvuSGSmoother::ComputeCoefficients(QVector<double>& coefficients, int left, int right) const
{
    const int window = left + right + 1;
    if (coefficients.size() < window + 1)
        coefficients.resize(window + 1);
    std::fill(coefficients.begin(), coefficients.begin() + window + 1, 0.0);
    const int order = std::min(mPolynomialOrder, window - 1);
    // A one-point window has order 0 and gets the single weight 1, so its value passes through.
    if (order <= 0) {
        for (int i = 1; i <= window; ++i)
            coefficients[i] = 1.0 / window;
        return;
    }
    ZSavitskyGolayHelper::savgol(coefficients.data(), window, left, right, 0, order);
}

double TorvuSGSmoother::Apply(const QVector<double>& coefficients, int left, int right, const double* values)
{
    // Offset 0 at index 1, left offsets -k at k + 1, right offsets k at window - k + 1.
    const int window = left + right + 1;
    const double* c = coefficients.constData();
    const double* v = values + left;
    double sum = v[0] * c[1];
    for (int k = 1; k <= left; ++k)
        sum += v[-k] * c[k + 1];
    for (int k = 1; k <= right; ++k)
        sum += v[k] * c[window - k + 1];
    return sum;
}

double TorvuSGSmoother::Smooth(int left, int right, const QVector<double>& window)
{
    // The sum is taken in 64 bits so that large neighbour counts cannot overflow and match the
    // size by accident.
    if (left < 0 || right < 0 || qint64(left) + right + 1 != window.size())
        return 0.0;
    if (left == right && left == mHalfWidth && window.size() == mWindow)
        return Apply(mSymmetric, left, right, window.constData());
    // Off-centre positions, such as left 0 and right 4 at the start of a series, get fresh weights
    // on each call.
    ComputeCoefficients(mScratch, left, right);
    return Apply(mScratch, left, right, window.constData());
}
