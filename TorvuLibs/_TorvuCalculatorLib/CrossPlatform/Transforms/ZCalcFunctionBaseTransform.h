#pragma once

#include "Evaluation/ZCalcDataHistory.h"
#include "Evaluation/ZCalcEvaluationData.h"
#include "Identifiers/ExperimentUID.h"

struct ASTNode;
class ZCalcEvaluator;

// A data-set transform: fed the points of a data set in index order, it
// answers an output point and an evaluation status.
class ZCalcFunctionBaseTransform
{
public:
    explicit ZCalcFunctionBaseTransform(int functionType) : mFunctionType(functionType) {}
    virtual ~ZCalcFunctionBaseTransform() = default;

    virtual bool RequiresTransformPerDataSet(const ExperimentUID& dataSetID) const;
    // What a transform keeps between points, for the transform's owners; nothing asks it today.
    virtual bool HasRunningState() const { return false; }
    virtual bool HasHistory() const { return false; }
    virtual bool HasHistorySpan() const { return false; }
    virtual bool TransformIsImmediate() const { return false; }
    virtual bool TransformRequiresDataSpan() const { return false; }
    virtual bool TransformAlsoRequiresIndependentData() const { return false; }
    virtual bool TransformRequiresRecalculationFromIndex(unsigned int index, unsigned int& from) const;
    virtual ZCalcFunctionBaseTransform* Clone() const = 0;
    virtual int EvaluateTransform(unsigned int index, const ZDataPoint2D& in, ZDataPoint2D& out) = 0;
    virtual int EvaluateTransform(unsigned int index, const ZDataValue& independent, const ZDataPoint2D& in,
                                  ZDataPoint2D& out);
    virtual int EvaluateTransform(ZCalcEvaluator* evaluator, ASTNode* yNode, ZCalcEvaluationData* data,
                                  const ZDataPoint2D& in, ZDataPoint2D& out);

    // The points first .. first + count - 1 in order, each as the evaluator
    // gives it to the transform on its own: the index form, or for a transform
    // that also requires independent data the independent-value form with the
    // point's independent value. Ends after the first status of 3 or more and
    // answers the number of points given.
    virtual unsigned int EvaluateTransformRun(unsigned int first, unsigned int count, const ZDataPoint2D* in,
                                              const ZDataValue* independents, ZDataPoint2D* out, int* statuses);
    // The same for a transform that requires a data span, each point as the
    // context form gives it with a data size of size: point k is (xs[k],
    // ys[k]), and ys holds the y argument at the indexes first .. first +
    // yCount - 1 (yCount at least count; other indexes are evaluated as the
    // context form evaluates them). Such a transform keeps every point's x:
    // only the y values come out.
    virtual unsigned int EvaluateSpanRun(ZCalcEvaluator* evaluator, ASTNode* yNode, ZCalcEvaluationData* data,
                                         unsigned int first, unsigned int count, unsigned int size,
                                         const ZDataValue* xs, const ZDataValue* ys, unsigned int yCount,
                                         ZDataValue* outYs, int* statuses);
    // How many indexes past a point the context form reads of the y argument at most.
    virtual unsigned int GetSpanLookahead() const { return 0; }

    // Offered with the transform's interface; callers ask the transform helper instead.
    int GetFunctionType() const { return mFunctionType; }

    // The evaluator's test: real, not NaN, none of the invalid attribute bits.
    static bool IsUsable(const ZDataValue& value);

protected:
    int mFunctionType;
};

// Plain transforms: no state carried from point to point.
class ZCalcFunctionTransform : public ZCalcFunctionBaseTransform
{
public:
    using ZCalcFunctionBaseTransform::ZCalcFunctionBaseTransform;
};

// Transforms whose state accumulates from the first point of a data set.
class ZCalcFunctionTransformWD : public ZCalcFunctionBaseTransform
{
public:
    using ZCalcFunctionBaseTransform::ZCalcFunctionBaseTransform;
    using ZCalcFunctionBaseTransform::EvaluateTransform;

    bool RequiresTransformPerDataSet(const ExperimentUID&) const override { return true; }
    bool HasRunningState() const override { return true; }
    bool TransformRequiresRecalculationFromIndex(unsigned int index, unsigned int& from) const override;
    int EvaluateTransform(unsigned int index, const ZDataPoint2D& in, ZDataPoint2D& out) override;

    virtual void InitializeTransform() = 0;
    virtual int EvaluateTransform(const ZDataPoint2D& in, ZDataPoint2D& out) = 0;

protected:
    unsigned int mNextIndex = 0;
};

// Running statistics with a single-value form.
class ZCalcFunctionTransformWDF : public ZCalcFunctionTransformWD
{
public:
    ZCalcFunctionTransformWDF(int functionType, bool singleValue)
        : ZCalcFunctionTransformWD(functionType), mSingleValue(singleValue)
    {
    }

protected:
    // Counts the row as the form asks; true when it takes part.
    bool CountRow(const ZDataValue& y);
    int Status() const { return mSingleValue ? ZCalcEvalStatus::DataSetValue : ZCalcEvalStatus::Value; }

    bool mSingleValue;
    int mCount = 0;
};

// Transforms over a history of recent points.
class ZCalcFunctionTransformWHP : public ZCalcFunctionBaseTransform
{
public:
    ZCalcFunctionTransformWHP(int functionType, uint64_t span) : ZCalcFunctionBaseTransform(functionType), mHistory(span) {}
    using ZCalcFunctionBaseTransform::EvaluateTransform;

    bool RequiresTransformPerDataSet(const ExperimentUID&) const override { return true; }
    bool HasHistory() const override { return true; }
    bool HasHistorySpan() const override { return true; }
    int EvaluateTransform(unsigned int index, const ZDataPoint2D& in, ZDataPoint2D& out) override;
    int EvaluateTransform(unsigned int index, const ZDataValue& independent, const ZDataPoint2D& in,
                          ZDataPoint2D& out) override;

    virtual void InitializeTransform() { mHistory.ClearHistory(); }
    virtual int EvaluateTransform(const ZDataPoint2D& in, ZDataPoint2D& out) = 0;
    virtual int EvaluateTransform(const ZDataValue& independent, const ZDataPoint2D& in, ZDataPoint2D& out);

protected:
    bool Advance(unsigned int index);

    ZCalcDataHistory mHistory;
    unsigned int mNextIndex = 0;
};
