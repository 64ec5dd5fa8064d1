#pragma once

#include "Enumerations/ZDataFixedIDs.h"
#include "Identifiers/ExperimentUID.h"
#include "Values/ZDataValue.h"

#include <QHash>
#include <QList>
#include <QVector>

namespace ZData {
class IDataBundlenD;
namespace CurveFit {
struct Params;
}
} // namespace ZData
struct ZExpressionDataDependencyInfo;
struct symbol;

// A point of two values.
struct ZDataPoint2D
{
    ZDataPoint2D() : x(0.0), y(0.0) {}
    ZDataPoint2D(const ZDataValue& px, const ZDataValue& py) : x(px), y(py) {}
    ZDataValue x;
    ZDataValue y;
};

// Evaluation statuses; they are also the answers of every transform.
namespace ZCalcEvalStatus {
enum Enum : int {
    Value = 0,
    NoValue = 1,
    DataSetValue = 2,
    NotOffered = 5,
    NotFound = 6,
    OutOfOrder = 7,
    NoContext = 8
};
}

// The result of one evaluation.
class ZCalcResultData
{
public:
    ZCalcResultData() : mX(0.0), mValue(0.0) {}
    int mStatus = 0;
    ZDataValue mX;
    ZDataValue mValue;
};

// The context of one evaluation; the pointers are the caller's and never freed.
class ZCalcEvaluationData : public ZCalcResultData
{
public:
    ZCalcEvaluationData() = default;

    unsigned int GetDataSize() const;
    int GetDataAtInputIndex(unsigned int input, unsigned int secondIndex, ZDataValue& value) const;
    int MapMeasurementIndexToInputIndex(unsigned int dependency) const;
    int GetDataAtMeasurementIndex(unsigned int dependency, unsigned int secondIndex, ZDataValue& value) const;

    // Values of user-function parameters bound by the evaluation in progress,
    // so that evaluating never writes into the shared symbols.
    bool LookupBoundParameter(const symbol* sym, double& value) const;

    ExperimentUID mDataSetID = ZData::NullSetID;
    unsigned int mIndex = 0;
    ZDataValue* mXValue = nullptr;
    const QVector<ZData::CurveFit::Params>* mFitParameters = nullptr;
    ZData::IDataBundlenD* mBundle = nullptr;
    QVector<ZDataValue>* mDependencyValues = nullptr;
    const QList<ZExpressionDataDependencyInfo>* mDependencies = nullptr;
    QList<QPair<const symbol*, double>> mBoundParameters;
};
