#pragma once

#include "Evaluation/ZCalcDataSpan.h"
#include "Evaluation/ZSmoothOperator.h"
#include "Numerics/ZDerivativeCalculator.h"
#include "Transforms/ZCalcFunctionBaseTransform.h"

#include <vector>

// integral(y, x): running trapezoid sum.
class ZCalcIntegralTransform : public ZCalcFunctionTransformWHP
{
public:
    ZCalcIntegralTransform();
    using ZCalcFunctionTransformWHP::EvaluateTransform;
    bool TransformAlsoRequiresIndependentData() const override { return true; }
    ZCalcFunctionBaseTransform* Clone() const override { return new ZCalcIntegralTransform(); }
    void InitializeTransform() override;
    int EvaluateTransform(const ZDataPoint2D& in, ZDataPoint2D& out) override;
    int EvaluateTransform(const ZDataValue& independent, const ZDataPoint2D& in, ZDataPoint2D& out) override;

private:
    ZDataValue mSum;
};

// derivative(n, y, x): averaging derivative over n points.
class ZCalcDerivativeTransform : public ZCalcFunctionTransformWHP
{
public:
    explicit ZCalcDerivativeTransform(int points);
    using ZCalcFunctionTransformWHP::EvaluateTransform;
    bool TransformAlsoRequiresIndependentData() const override { return true; }
    ZCalcFunctionBaseTransform* Clone() const override { return new ZCalcDerivativeTransform(mPoints); }
    void InitializeTransform() override;
    int EvaluateTransform(const ZDataPoint2D& in, ZDataPoint2D& out) override;
    int EvaluateTransform(const ZDataValue& independent, const ZDataPoint2D& in, ZDataPoint2D& out) override;
    // Once the history is full, the following points are computed in one
    // sweep and the history then holds their last points, as point by point.
    unsigned int EvaluateTransformRun(unsigned int first, unsigned int count, const ZDataPoint2D* in,
                                      const ZDataValue* independents, ZDataPoint2D* out, int* statuses) override;

private:
    int mPoints;
    ZDerivativeCalculator mCalculator;
    // A sweep's samples (the history's, then the new ones) and derivatives, kept for their room.
    std::vector<double> mSweepX;
    std::vector<double> mSweepY;
    std::vector<double> mSlopeX;
    std::vector<double> mSlopeY;
    std::vector<ZDataValue> mSweepZ;
    std::vector<uint8_t> mSweepPreview;
};

// previous(n, y) and diff(n, y): the y of n rows back, or the change since then.
class ZCalcPreviousTransform : public ZCalcFunctionTransformWHP
{
public:
    ZCalcPreviousTransform(int count, bool isDifference);
    using ZCalcFunctionTransformWHP::EvaluateTransform;
    ZCalcFunctionBaseTransform* Clone() const override { return new ZCalcPreviousTransform(mCountBack, mIsDifference); }
    int EvaluateTransform(const ZDataPoint2D& in, ZDataPoint2D& out) override;

private:
    int mCountBack;
    bool mIsDifference;
};

// avgfilter(n, y): the mean of each block of n rows.
class ZCalcAverageFilterTransform : public ZCalcFunctionTransformWHP
{
public:
    explicit ZCalcAverageFilterTransform(int blockSize);
    using ZCalcFunctionTransformWHP::EvaluateTransform;
    ZCalcFunctionBaseTransform* Clone() const override { return new ZCalcAverageFilterTransform(mBlockSize); }
    int EvaluateTransform(const ZDataPoint2D& in, ZDataPoint2D& out) override;

private:
    int mBlockSize;
};

// period and amplitude of a wave, cycle by cycle.
class ZCalcWaveTransform : public ZCalcFunctionTransformWHP
{
public:
    ZCalcWaveTransform(int functionType, double upperPercentage, double lowerPercentage, double settleTime);
    using ZCalcFunctionTransformWHP::EvaluateTransform;
    ZCalcFunctionBaseTransform* Clone() const override
    {
        return new ZCalcWaveTransform(mFunctionType, mUpper * 100.0, mLower * 100.0, mSettleTime);
    }
    void InitializeTransform() override;
    int EvaluateTransform(const ZDataPoint2D& in, ZDataPoint2D& out) override;

private:
    double mUpper;
    double mLower;
    double mSettleTime;
    double mStartX = 0.0;
};

// smooth(n, y): Savitzky-Golay smoothing over neighbouring rows.
class ZCalcSmoothTransform : public ZCalcFunctionTransform
{
public:
    explicit ZCalcSmoothTransform(int span);
    using ZCalcFunctionTransform::EvaluateTransform;
    bool RequiresTransformPerDataSet(const ExperimentUID&) const override { return true; }
    bool TransformRequiresDataSpan() const override { return true; }
    ZCalcFunctionBaseTransform* Clone() const override { return new ZCalcSmoothTransform(mSpan); }
    int EvaluateTransform(unsigned int index, const ZDataPoint2D& in, ZDataPoint2D& out) override;
    int EvaluateTransform(ZCalcEvaluator* evaluator, ASTNode* yNode, ZCalcEvaluationData* data,
                          const ZDataPoint2D& in, ZDataPoint2D& out) override;
    // The points whose window lies inside the data and follows on the held one
    // are smoothed in one sweep; the others, and what the data span holds
    // afterwards, as point by point.
    unsigned int EvaluateSpanRun(ZCalcEvaluator* evaluator, ASTNode* yNode, ZCalcEvaluationData* data,
                                 unsigned int first, unsigned int count, unsigned int size, const ZDataValue* xs,
                                 const ZDataValue* ys, unsigned int yCount, ZDataValue* outYs,
                                 int* statuses) override;
    unsigned int GetSpanLookahead() const override { return unsigned(mSpan | 1) / 2; }
    virtual void InitializeTransform();

private:
    // One point with the data size given; valueAt computes the y argument at an index.
    template <typename ValueAt>
    void SmoothPoint(unsigned int index, unsigned int size, const ZDataPoint2D& in, ZDataPoint2D& out,
                     ValueAt valueAt);

    int mSpan;
    ZCalcDataSpan mDataSpan;
    ZSmoothOperator mOperator;
    // A sweep's window values and the window it hands over, kept for their room.
    std::vector<ZDataValue> mSweepValues;
    std::vector<ZDataValue> mHandOver;
};
