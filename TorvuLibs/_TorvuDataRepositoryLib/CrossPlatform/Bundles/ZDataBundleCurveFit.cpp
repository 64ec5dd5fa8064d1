/*
 * Hands curve-fit requests to an engine that the bundle creates and owns, and turns the engine's
 * reports into bundle events. The setters and EvaluateFit go down to the engine, while
 * UpdateProgress and CurveFitFinished are its way back up. Questions about the input bundle or the
 * function go through ReadUnderLock, which lends both pointers to a callback; the callback copies
 * out a plain value, so neither pointer is kept here. Without an engine the setters do nothing and
 * the getters return a default.
 */
#include "Bundles/ZDataBundleCurveFit.h"

#include "CurveFits/IDataCurveFitFunction.h"
#include "CurveFits/ZCurveFit.h"
#include "Sources/IDataSource.h"

#include <cmath>

using ZData::DataError;

namespace {

// Returned by GetLastError when there is no engine to ask; it is cast from -1 rather than taken
// from a named enumerator.
const ZData::CurveFit::Error kNoEngine = ZData::CurveFit::Error(-1);

} // namespace

// The engine receives this bundle as the object it reports to, so the bundle must outlive it; the
// destructor sees to that.
ZDataBundleCurveFit::ZDataBundleCurveFit(ZData::IDataBundleOwner* owner)
    : ZDataBundleKind<ZData::IDataBundleCurveFit>(owner), mCurveFit(new ZCurveFit(this))
{
}

ZDataBundleCurveFit::~ZDataBundleCurveFit()
{
    // Teardown is announced and the inputs are dropped while the engine still exists, so a
    // forwarder reached from these two calls finds a valid pointer.
    BeginDestruction();
    _RemoveAllDataInputs();
    // Ends the engine's worker before the interface it reports to goes.
    delete mCurveFit;
    mCurveFit = nullptr;
}

// ---- passed to the engine ----

void ZDataBundleCurveFit::SetInputBundle(ZData::IDataBundle2D* bundle)
{
    if (mCurveFit)
        mCurveFit->SetInputBundle(bundle);
}

QString ZDataBundleCurveFit::GetIndependentSymbolName() const
{
    // The callback writes into this local by reference, so the result depends on ReadUnderLock
    // running it before returning. The name stays empty when there is no engine, no input bundle
    // or no source at input 0.
    QString name;
    if (mCurveFit) {
        mCurveFit->ReadUnderLock([&name](ZData::IDataBundle2D* bundle, ZData::IDataCurveFitFunction*) {
            ZData::IDataSource* source = bundle ? bundle->GetDataSourceAccess(0) : nullptr;
            if (source)
                name = source->GetSymbolName();
        });
    }
    return name;
}

void ZDataBundleCurveFit::SetFunction(ZData::IDataCurveFitFunction* function)
{
    if (mCurveFit)
        mCurveFit->SetActiveFunction(function);
}

void ZDataBundleCurveFit::SetParams(const QVector<ZData::CurveFit::Params>& params)
{
    if (mCurveFit)
        mCurveFit->SetParams(params);
}

void ZDataBundleCurveFit::SetResultsFromOpen(const QVector<ZData::CurveFit::Params>& params,
                                             ZData::CurveFit::Error error)
{
    if (mCurveFit)
        mCurveFit->SetResultsFromOpen(params, error);
}

QVector<ZData::CurveFit::Params> ZDataBundleCurveFit::GetParams() const
{
    return mCurveFit ? mCurveFit->GetParams() : QVector<ZData::CurveFit::Params>();
}

bool ZDataBundleCurveFit::GetIgnorePreviewData() const { return mCurveFit && mCurveFit->GetIgnorePreviewData(); }

void ZDataBundleCurveFit::SetIgnorePreviewData(bool ignore)
{
    if (mCurveFit)
        mCurveFit->SetIgnorePreviewData(ignore);
}

void ZDataBundleCurveFit::SetMaxIterations(unsigned int iterations)
{
    if (mCurveFit)
        mCurveFit->SetMaxIterations(iterations);
}

unsigned int ZDataBundleCurveFit::GetMaxIterations() const { return mCurveFit ? mCurveFit->GetMaxIterations() : 0; }

ZData::CurveFit::Error ZDataBundleCurveFit::GetLastError() const
{
    return mCurveFit ? mCurveFit->GetLastError() : kNoEngine;
}

double ZDataBundleCurveFit::GetMeanSquaredError() const { return mCurveFit ? mCurveFit->GetMeanSquaredError() : 0.0; }

double ZDataBundleCurveFit::GetLinearCorrelationCoefficient() const
{
    return mCurveFit ? mCurveFit->GetLinearCorrelationCoefficient() : 0.0;
}

unsigned int ZDataBundleCurveFit::GetFunctionParameterCount() const
{
    unsigned int count = 0;
    if (mCurveFit) {
        mCurveFit->ReadUnderLock([&count](ZData::IDataBundle2D*, ZData::IDataCurveFitFunction* function) {
            if (function)
                count = unsigned(function->GetParameterCount());
        });
    }
    return count;
}

ZData::CurveFit::Func ZDataBundleCurveFit::GetFunctionType() const
{
    // Polynomial is also the answer when no function is set, so it does not prove that one is.
    // GetFunctionParameterCount starts from 0 in the same situation.
    ZData::CurveFit::Func type = ZData::CurveFit::Polynomial;
    if (mCurveFit) {
        mCurveFit->ReadUnderLock([&type](ZData::IDataBundle2D*, ZData::IDataCurveFitFunction* function) {
            if (function)
                type = ZData::CurveFit::Func(function->GetFunctionType());
        });
    }
    return type;
}

ExperimentUID ZDataBundleCurveFit::GetInputBundleID() const
{
    ExperimentUID id;
    if (mCurveFit) {
        mCurveFit->ReadUnderLock([&id](ZData::IDataBundle2D* bundle, ZData::IDataCurveFitFunction*) {
            if (bundle)
                id = bundle->GetBundleID();
        });
    }
    return id;
}

double ZDataBundleCurveFit::GetInputDateTimeToRelativeTimeConversion(ZData::ZInputIndex input) const
{
    // The index refers to an input of the bundle being fitted, since the curve has none itself. A
    // result of 0.0 can mean that no input bundle is set.
    double conversion = 0.0;
    if (mCurveFit) {
        mCurveFit->ReadUnderLock([&conversion, input](ZData::IDataBundle2D* bundle, ZData::IDataCurveFitFunction*) {
            if (bundle)
                conversion = bundle->GetDateTimeToRelativeTimeConversion(input);
        });
    }
    return conversion;
}

void ZDataBundleCurveFit::CancelFit()
{
    if (mCurveFit)
        mCurveFit->CancelFit();
}

bool ZDataBundleCurveFit::IsFitting() const { return mCurveFit && mCurveFit->IsFitInProgress(); }

void ZDataBundleCurveFit::EvaluateFit()
{
    if (mCurveFit)
        mCurveFit->EvaluateFit(true);
}

// ---- the curve ----

// Used by the tests; nothing in the core calls it.
DataError::Enum ZDataBundleCurveFit::EvaluateAt(const ZDataValue& x, ZDataValue& y) const
{
    // Without an engine y is left untouched, unlike the non-finite case below, which clears it.
    if (!mCurveFit)
        return DataError::UndefinedResult;
    const double value = mCurveFit->EvaluateAt(x);
    // The largest double is finite: a curve without a model answers it as it is.
    if (std::isfinite(value))
        y = ZDataValue(value);
    else
        y.SetEmpty();
    // NoError is returned even when y was emptied: a NaN from the engine gives an empty y and
    // NoError, so callers must look at y as well as the code.
    return DataError::NoError;
}

// ---- the engine's way back ----

void ZDataBundleCurveFit::CurveFitFinished()
{
    // A finished fit travels as an ordinary data-changed event; the CurveFitComplete action is
    // what lets a listener tell it from other changes.
    ZData::ZBundleDataChangedEventArgs args(0, 0, 0xFFFFFFFFu, ZData::DataValueChangeAction::Modified,
                                            ZData::BundleDataChangeAction::CurveFitComplete,
                                            ZData::DataValueChangeAction::Modified, false);
    RaiseBundleDataChangedEvent(args);
}

void ZDataBundleCurveFit::UpdateProgress(unsigned int progress)
{
    // Progress that arrives while events are suppressed or nobody listens is dropped, not kept for
    // later.
    if (EventsSuppressed() || !CurveFitProgressEvent.HasDelegates())
        return;
    // GetLastError goes back into the engine, which reads it under its lock, so the engine must
    // report progress from a point where that lock can be taken.
    ZData::ZCurveFitBundleProgressEventArgs args(quint32(GetLastError()), progress);
    CurveFitProgressEvent.Raise(*this, args);
}
