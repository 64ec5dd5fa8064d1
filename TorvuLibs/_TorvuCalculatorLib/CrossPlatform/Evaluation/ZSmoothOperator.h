/*
 * Keeps the settings and buffers for smoothing a series point by point, either by plain averaging
 * or by Savitzky-Golay coefficients. The span, type and order setters and the two coefficient
 * arrays are state shared by later Smooth calls, which take the series and the window from the
 * caller each time.
 */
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
    // The object holds raw pointers to its coefficient arrays; a memberwise copy would leave two
    // operators sharing them, so copying is ruled out.
    ZSmoothOperator(const ZSmoothOperator&) = delete;
    ZSmoothOperator& operator=(const ZSmoothOperator&) = delete;

    bool SetSmoothingSpan(unsigned int span);
    bool SetSmoothingSpanAlgorithm(unsigned int span, SmoothingType type);
    bool SetSmoothingAlgorithm(SmoothingType type);
    bool SetSmoothingPolynomialOrder(int order);
    bool SetCurrentSmoothingSpan(int span, bool enlargeBuffer);
    void SetCoefficientsForSimpleAverage(bool enlarge, int span);
    void SetCoefficientsForSavGolAlgorithm(bool enlarge, int span);
    void Savgol(double* coefficients, int span, int left, int right);
    void ReallocCoefficientArrays(int span);
    bool NotifyDataSize(unsigned int size);
    // Answers through left and right, the same pair that Smooth takes as its window.
    bool GetNumLeftRightSuggestion(unsigned int index, unsigned int size, int& left, int& right) const;
    ZDataValue Smooth(unsigned int index, int left, int right, const std::vector<ZDataValue>& values);
    // The same over count values from values (a data span's run).
    ZDataValue Smooth(unsigned int index, int left, int right, const ZDataValue* values, size_t count);

    unsigned int GetSmoothingSpan() const { return mSmoothingSpan; }
    int GetCurrentSpan() const { return mCurrentSpan; }
    int GetCurrentOddSpan() const { return mCurrentOddSpan; }
    int GetHalfWidth() const { return mHalfWidth; }
    SmoothingType GetSmoothingType() const { return mSmoothingType; }
    int GetPolynomialOrder() const { return mPolynomialOrder; }

private:
    void ComputeCoefficients(bool enlarge);

    // The defaults agree: a span of 5 is 2 + 1 + 2, hence the half width of 2, and an order 4
    // polynomial has 5 coefficients, the most that 5 points can determine.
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
