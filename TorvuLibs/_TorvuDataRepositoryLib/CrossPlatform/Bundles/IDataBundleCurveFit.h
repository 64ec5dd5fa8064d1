#pragma once

#include "Bundles/IDataBundle2D.h"
#include "CurveFits/CurveFitParams.h"
#include "Enumerations/ZDataNotifications.h"
#include "Events/ZEventArgs.h"

#include <QString>
#include <QVector>

namespace ZData {

class IDataCurveFitFunction;
class IDataBundleCurveFit;

// How far a fit has come: its last outcome (all ones without a fit engine)
// and the progress the engine reports.
class ZCurveFitBundleProgressEventArgs : public ZEventArgs
{
public:
    ZCurveFitBundleProgressEventArgs(quint32 lastError, quint32 progress) : mLastError(lastError), mProgress(progress)
    {
    }
    quint32 mLastError;
    quint32 mProgress;
};

// An x/y bundle with a curve fitted to the points of another x/y bundle (the
// input bundle); EvaluateAt gives the curve's y at an x.
class IDataBundleCurveFit : public IDataBundle2D
{
public:
    ~IDataBundleCurveFit() override = default;

    virtual void SetInputBundle(IDataBundle2D* bundle) = 0;
    virtual QString GetIndependentSymbolName() const = 0;
    virtual void SetFunction(IDataCurveFitFunction* function) = 0;
    virtual void SetParams(const QVector<CurveFit::Params>& params) = 0;
    // Parameters and outcome of a saved fit, without fitting.
    virtual void SetResultsFromOpen(const QVector<CurveFit::Params>& params, CurveFit::Error error) = 0;
    virtual QVector<CurveFit::Params> GetParams() const = 0;
    virtual bool GetIgnorePreviewData() const = 0;
    virtual void SetIgnorePreviewData(bool ignore) = 0;
    virtual void SetMaxIterations(unsigned int iterations) = 0;
    virtual unsigned int GetMaxIterations() const = 0;
    // All bits set without a fit engine.
    virtual CurveFit::Error GetLastError() const = 0;
    virtual double GetMeanSquaredError() const = 0;
    virtual double GetLinearCorrelationCoefficient() const = 0;
    virtual unsigned int GetFunctionParameterCount() const = 0;
    virtual CurveFit::Func GetFunctionType() const = 0;
    virtual ExperimentUID GetInputBundleID() const = 0;
    virtual double GetInputDateTimeToRelativeTimeConversion(ZInputIndex input) const = 0;
    virtual void CancelFit() = 0;
    virtual bool IsFitting() const = 0;
    virtual void EvaluateFit() = 0;

    // The fit engine's way back, on the thread that made the bundle: a fit
    // has ended, and how many model evaluations it used.
    virtual void CurveFitFinished() = 0;
    virtual void UpdateProgress(unsigned int progress) = 0;

    ZEvent<IDataBundleCurveFit&, ZCurveFitBundleProgressEventArgs&> CurveFitProgressEvent;
};

} // namespace ZData
