#pragma once

#include <QVector>

// Savitzky-Golay smoothing of short windows: the value at one position of a
// window from the least-squares polynomial through it.
class TorvuSGSmoother
{
public:
    TorvuSGSmoother();

    // Sets the span (the window is span with its lowest bit set, the half-width
    // span / 2) and recomputes the symmetric coefficients; a span of 0 is a
    // window of one point.
    bool SetCurrentSmoothingSpan(int span, bool reallocate);
    // The smoothed value at index left of the window, from left neighbours
    // before it and right neighbours after it; 0 when the window does not
    // hold left + right + 1 values.
    double Smooth(int left, int right, const QVector<double>& window);

    int GetCurrentSpan() const { return mCurrentSpan; }
    // The tests read the state through it; the product keeps it to itself.
    int GetPolynomialOrder() const { return mPolynomialOrder; }

private:
    // Weights for a window of left + right + 1 points from index 1 in the
    // helper's layout; a window too short for the polynomial order is fitted
    // with the highest order it can determine.
    void ComputeCoefficients(QVector<double>& coefficients, int left, int right) const;
    static double Apply(const QVector<double>& coefficients, int left, int right, const double* values);

    int mCurrentSpan = 0;
    int mWindow = 0;
    int mHalfWidth = 0;
    int mPolynomialOrder = 4;
    QVector<double> mSymmetric;
    QVector<double> mScratch;
};
