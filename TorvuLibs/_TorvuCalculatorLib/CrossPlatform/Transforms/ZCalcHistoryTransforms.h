#pragma once

#include "Evaluation/ZCalcDataSpan.h"
#include "Evaluation/ZSmoothOperator.h"
#include "Numerics/ZDerivativeCalculator.h"
#include "Transforms/ZCalcFunctionBaseTransform.h"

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

private:
    int mPoints;
    ZDerivativeCalculator mCalculator;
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
    virtual void InitializeTransform();

private:
    int mSpan;
    ZCalcDataSpan mDataSpan;
    ZSmoothOperator mOperator;
};
