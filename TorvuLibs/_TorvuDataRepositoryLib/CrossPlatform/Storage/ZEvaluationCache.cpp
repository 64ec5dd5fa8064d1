/*
 * Runs one independent value through the calculation's expression and turns the resulting status
 * into a storage error code; the epsilon is the one thing kept in XML, so the expression has to
 * come through the constructor.
 */
#include "Storage/ZEvaluationCache.h"

#include "Enumerations/ZDataFixedIDs.h"
#include "Evaluation/ZCalcEvaluationData.h"
#include "Model/ICalculationExpression.h"
#include "Xml/DomUtils.h"

#include <QDomElement>

using ZData::DataError;

namespace {

const QString kEpsilon = QStringLiteral("CacheEpsilon");

} // namespace

ZEvaluationCache::ZEvaluationCache(ZCalculationSupport::ICalculationExpression* expression) : mExpression(expression)
{
}

DataError::Enum ZEvaluationCache::EvaluateAt(const ZDataValue& x, ZDataValue& value)
{
    value.SetEmpty();
    if (!mExpression)
        return DataError::NoDataConnection;
    const int status = mExpression->OnEvaluate(x, value);
    // A value of its own or one read from a data set: both are results.
    if (status == ZCalcEvalStatus::Value || status == ZCalcEvalStatus::DataSetValue)
        return DataError::NoError;
    // Drops whatever the expression left in value, so a failed call hands back an empty one.
    value.SetEmpty();
    return DataError::InvalidValue;
}

void ZEvaluationCache::Save(QDomElement& element)
{
    DomUtils::WriteDouble(element, kEpsilon, mEpsilon);
}

void ZEvaluationCache::Open(QDomElement& element)
{
    double epsilon = ZData::MaxMeasurementResolution;
    // The fallback is assigned again on failure, so nothing depends on what a failed read leaves
    // in epsilon.
    if (!DomUtils::ReadDouble(element, kEpsilon, epsilon))
        epsilon = ZData::MaxMeasurementResolution;
    mEpsilon = epsilon;
}
