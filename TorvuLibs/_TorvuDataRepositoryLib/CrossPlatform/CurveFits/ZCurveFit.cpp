/*
 * Fits a model function to the points of a two-input bundle, either on the caller's thread or on
 * its own worker thread. EvaluateFit copies the usable points under mMutex, then RunOnce solves a
 * line with two free parameters in closed form and hands other models to the least-squares solver,
 * which calls back evaluate for residuals. Results go into the members under the same mutex, and
 * the owner is then told through callbacks. Long calculations run unlocked, so a generation number
 * ties a run to its points: StopWorkerThread raises it when a run outlasts the wait, and that run
 * then drops its results.
 */
#include "CurveFits/ZCurveFit.h"

#include "Bundles/IDataBundle2D.h"
#include "Bundles/IDataBundleCurveFit.h"
#include "Callbacks/ZCallbackWithOutput1.h"
#include "CurveFits/IDataCurveFitFunction.h"
#include "Events/ZDelegate.h"
#include "Numerics/ZDoubleHelper.h"
#include "Selections/ZSelectionEventArgs.h"
#include "Threads/ZThreadCompletionCallback.h"
#include "Values/ZDataValue.h"

#include "Threads/ZMutex.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

namespace {

// Bits of a value's state. The states of X and Y are or-ed before each test, so one marked
// coordinate marks the whole point.
constexpr unsigned int kPreview = 0x400u;
constexpr unsigned int kSelected = 0x10000u;
constexpr unsigned int kExcluded = 0x20000u;
// The spacing of doubles at 1. It is the tolerance of the comparisons and also stands in for sigma
// when a weighted fit has no nonzero uncertainty.
constexpr double kEpsilon = 2.220446049250313e-16;
// Five times kEpsilon; a spread this small counts as none when the correlation is calculated.
constexpr double kLineTolerance = 1.1102230246251565e-15;

template <typename Args>
using BundleDelegate = ZTwoArgDelegate<ZCurveFit, ZCurveFit, ZData::IDataBundle&, Args&>;
using ProgressTarget = ZCallbackWithOutput1<ZCurveFit, ZCurveFit, ZCurveFitUpdateCallbackArgs>;
using CompletionTarget = ZCallbackWithOutput1<ZCurveFit, ZCurveFit, ZThreadCompletionArgs>;

} // namespace

// |value| as m 10^e with 1 <= m < 10; a value that is not finite has no such
// form and would never leave the loops.
bool ZCurveFit::IsPlausibleUncertainty(double value, double uncertainty)
{
    double m = std::fabs(value);
    if (!std::isfinite(m))
        return false;
    int e = 0;
    while (ZDoubleHelper::Compare(m, 0.0, kEpsilon) > 0 && ZDoubleHelper::Compare(m, 1.0, kEpsilon) < 0) {
        m *= 10.0;
        --e;
    }
    while (ZDoubleHelper::Compare(m, 10.0, kEpsilon) >= 0) {
        m /= 10.0;
        ++e;
    }
    // The bound is ten times the value cut to its leading digit. For 250, m is 2.5 and e is 2, so
    // the bound is 10 * 100 * 2 = 2000: an uncertainty of 1999 passes and 2000 does not. A value
    // of 0 has the bound 0, so nothing passes for it.
    const double bound = 10.0 * std::pow(10.0, e) * std::trunc(m);
    const double u = std::fabs(uncertainty);
    return ZDoubleHelper::Compare(u, bound, kEpsilon) < 0 && ZDoubleHelper::Compare(u, 0.0, kEpsilon) != 0;
}

// ---- callback holders ----

template <typename Args>
ZCurveFit::CallbackHolder<Args>::~CallbackHolder()
{
    // Waits for an Invoke on another thread to return before its callback is deleted.
    ZMutexLocker lock(&mutex);
    delete callback;
    callback = nullptr;
}

// Takes ownership of the replacement; null only drops the old callback. The lock keeps the old one
// alive until an Invoke on another thread has returned.
template <typename Args>
void ZCurveFit::CallbackHolder<Args>::Set(ZThreadCompletionCallback<Args>* replacement)
{
    ZMutexLocker lock(&mutex);
    delete callback;
    callback = replacement;
}

template <typename Args>
void ZCurveFit::CallbackHolder<Args>::Invoke(const Args& args)
{
    ZMutexLocker lock(&mutex);
    if (callback)
        callback->Invoke(args);
}

// ---- life ----

ZCurveFit::ZCurveFit(ZData::IDataBundleCurveFit* owner) : QThread(nullptr), mOwner(owner)
{
    mProgress.Set(new ZThreadCompletionCallback<ZCurveFitUpdateCallbackArgs>(
        new ProgressTarget(this, &ZCurveFit::OnUpdateProgress), new ZThreadMessenger, false));
    mCompletion.Set(new ZThreadCompletionCallback<ZThreadCompletionArgs>(
        new CompletionTarget(this, &ZCurveFit::OnCurveFitComplete), new ZThreadMessenger, false));
}

ZCurveFit::~ZCurveFit()
{
    // The worker must be stopped before anything else goes, since it uses the points, the mutex
    // and both callbacks.
    if (!StopWorkerThread()) {
        // A model evaluation outlasted the wait: the run is disowned and ends
        // at its next check; the thread must end before it is destroyed.
        wait();
    }
    ZData::IDataBundle2D* bundle;
    {
        ZMutexLocker lock(&mMutex);
        bundle = mInputBundle;
        mInputBundle = nullptr;
    }
    if (bundle)
        Subscribe(bundle, false);
    // Queued deliveries go with the callbacks, before the members they would use.
    mProgress.Set(nullptr);
    mCompletion.Set(nullptr);
}

// One list serves both directions, so an event added here is also dropped when the bundle is
// replaced or this object ends.
void ZCurveFit::Subscribe(ZData::IDataBundle2D* bundle, bool subscribe)
{
    using namespace ZData;
    auto apply = [subscribe](auto& event, const auto& delegate) {
        if (subscribe)
            event.Subscribe(delegate);
        else
            event.Unsubscribe(delegate);
    };
    apply(bundle->BundleDataChangedEvent,
          BundleDelegate<ZBundleDataChangedEventArgs>(this, &ZCurveFit::BundleDataChanged));
    apply(bundle->DataBundleDeletedEvent, BundleDelegate<ZDataBundleDeletedEventArgs>(this, &ZCurveFit::BundleDeleted));
    apply(bundle->SelectionUpdatedEvent,
          BundleDelegate<ZSelectionUpdatedEventArgs>(this, &ZCurveFit::OnInputSelectionUpdated));
    apply(bundle->SelectionAddedEvent, BundleDelegate<ZSelectionEventArgs>(this, &ZCurveFit::SelectionAdded));
    apply(bundle->SelectionDeletedEvent, BundleDelegate<ZSelectionEventArgs>(this, &ZCurveFit::SelectionDeleted));
    apply(bundle->SelectionActivatedEvent, BundleDelegate<ZSelectionEventArgs>(this, &ZCurveFit::SelectionActivated));
    apply(bundle->SelectionDeactivatedEvent,
          BundleDelegate<ZSelectionEventArgs>(this, &ZCurveFit::SelectionDeactivated));
    apply(bundle->ErrorOptionsChangedEvent,
          BundleDelegate<ZErrorOptionsChangedEventArgs>(this, &ZCurveFit::BundleErrorChanged));
}

// ---- settings ----

void ZCurveFit::SetInputBundle(ZData::IDataBundle2D* bundle)
{
    // Moves the subscriptions from the old bundle to the new one; null only detaches. No fit
    // starts here, and a run already under way is not disturbed, because it works on copied
    // points.
    ZMutexLocker lock(&mMutex);
    if (mInputBundle)
        Subscribe(mInputBundle, false);
    mInputBundle = bundle;
    if (bundle)
        Subscribe(bundle, true);
}

ZData::IDataBundle2D* ZCurveFit::GetInputBundle() const
{
    ZMutexLocker lock(&mMutex);
    return mInputBundle;
}

void ZCurveFit::SetActiveFunction(ZData::IDataCurveFitFunction* function)
{
    // The pointer is stored and never deleted here. The line flags depend on both the function and
    // the start parameters, so each setter of either must refresh them.
    ZMutexLocker lock(&mMutex);
    mFunction = function;
    UpdateLineFlags();
}

// The callback runs with mMutex held, so the setters cannot swap the pointers during it. Either
// pointer may be null, and neither is protected once the callback returns.
void ZCurveFit::ReadUnderLock(
    const std::function<void(ZData::IDataBundle2D*, ZData::IDataCurveFitFunction*)>& read) const
{
    ZMutexLocker lock(&mMutex);
    read(mInputBundle, mFunction);
}

// The caller holds mMutex. A polynomial with two start parameters is a line; if one of them is
// fixed it stays a line but leaves the closed form and goes to the solver.
void ZCurveFit::UpdateLineFlags()
{
    mIsLine = dynamic_cast<PolynomialFunc*>(mFunction) != nullptr && mStartParams.size() == 2;
    mClosedForm = mIsLine && !mStartParams[0].fixed && !mStartParams[1].fixed;
}

void ZCurveFit::SetParams(const QVector<ZData::CurveFit::Params>& params)
{
    // The stop must come before the lock: the worker needs mMutex to finish, so waiting with it
    // held would use up the whole wait. It also ends the writing of trial values into mParams.
    StopWorkerThread();
    ZMutexLocker lock(&mMutex);
    mParams = params;
    mStartParams = params;
    UpdateLineFlags();
}

void ZCurveFit::SetResultsFromOpen(const QVector<ZData::CurveFit::Params>& params, ZData::CurveFit::Error error)
{
    // Puts known results in place without a fit. The start values are left alone, so the next
    // EvaluateFit still resets estimated parameters to those given to SetParams.
    StopWorkerThread();
    ZMutexLocker lock(&mMutex);
    mParams = params;
    mLastError = error;
}

void ZCurveFit::SetIgnorePreviewData(bool ignore)
{
    // Read while points are collected, so a change shows only from the next EvaluateFit.
    ZMutexLocker lock(&mMutex);
    mIgnorePreviewData = ignore;
}

void ZCurveFit::SetMaxIterations(unsigned int iterations)
{
    // Handed to the solver as its limit of calls when a run begins; a solver already running keeps
    // its old limit.
    ZMutexLocker lock(&mMutex);
    mMaxIterations = iterations;
}

// ---- readers ----

bool ZCurveFit::IsFitInProgress() const
{
    ZMutexLocker lock(&mMutex);
    return mInProgress;
}

QVector<ZData::CurveFit::Params> ZCurveFit::GetParams() const
{
    // While the solver runs this can return the values of a trial step, because evaluate writes
    // them into mParams.
    ZMutexLocker lock(&mMutex);
    return mParams;
}

ZData::CurveFit::Error ZCurveFit::GetLastError() const
{
    ZMutexLocker lock(&mMutex);
    return mLastError;
}

double ZCurveFit::GetMeanSquaredError() const
{
    // NaN when the last run summed no points, for example because it was cancelled in the solver.
    ZMutexLocker lock(&mMutex);
    return mMeanSquaredError;
}

double ZCurveFit::GetLinearCorrelationCoefficient() const
{
    // Only the closed-form line calculates this; after any other fit it is 0.
    ZMutexLocker lock(&mMutex);
    return mCorrelation;
}

unsigned int ZCurveFit::GetMaxIterations() const
{
    ZMutexLocker lock(&mMutex);
    return mMaxIterations;
}

bool ZCurveFit::GetIgnorePreviewData() const
{
    ZMutexLocker lock(&mMutex);
    return mIgnorePreviewData;
}

double ZCurveFit::EvaluateAt(const ZDataValue& x) const
{
    // Uses the current parameters, which may be trial values during a fit. DBL_MAX signals that no
    // function is set.
    ZMutexLocker lock(&mMutex);
    if (!mFunction)
        return DBL_MAX;
    return mFunction->Evaluate(x.GetValue(), mParams);
}

// ---- stopping ----

void ZCurveFit::CancelFit()
{
    // Lowers the flag without waiting for the thread. The solver is told to stop at its next
    // evaluate, and the run still goes through the end of RunOnce and reports completion.
    ZMutexLocker lock(&mMutex);
    mInProgress = false;
}

// Must be called without mMutex held. Returns true when the thread has ended; false means the run
// was disowned and is still finishing.
bool ZCurveFit::StopWorkerThread()
{
    {
        ZMutexLocker lock(&mMutex);
        mInProgress = false;
        // A pending restart is dropped too, or the loop in run would go on to another fit instead
        // of ending.
        mRestart = false;
    }
    if (isRunning() && !wait(kStopWaitMilliseconds)) {
        ZMutexLocker lock(&mMutex);
        // RunOnce compares its own copy of the generation after each unlocked stretch, so raising
        // it keeps the late run from overwriting newer results.
        ++mGeneration;
    }
    return !isRunning();
}

// ---- collecting ----

void ZCurveFit::ReleasePoints()
{
    // Assigning new vectors gives the memory back, where clear would keep the capacity. The zero
    // count makes later loops over the points do nothing.
    mX = std::vector<double>();
    mY = std::vector<double>();
    mUncertainty1 = std::vector<double>();
    mUncertainty2 = std::vector<double>();
    mCount = 0;
}

// The caller holds mMutex. mLastError is left as it is: NoResult from the start of the attempt,
// unless the caller set another code first.
void ZCurveFit::EndAttempt()
{
    mInProgress = false;
    ReleasePoints();
}

void ZCurveFit::EvaluateFit(bool threaded)
{
    ZMutexLocker lock(&mMutex);
    // The old run reads the same point arrays that are refilled below, so it is stopped first,
    // with the lock released because the worker needs it to finish.
    if (mInProgress) {
        lock.unlock();
        StopWorkerThread();
        lock.relock();
    }
    if (!mInputBundle || !mFunction)
        return;
    mInProgress = true;
    mLastError = ZData::CurveFit::NoResult;
    mCollectedGeneration = mGeneration;
    // Only parameters marked as estimates go back to their start values; the others continue from
    // the last result.
    for (int i = 0; i < mParams.size() && i < mStartParams.size(); ++i)
        if (mParams[i].estimate)
            mParams[i] = mStartParams[i];

    mCorrelation = 0.0;
    // The extremes start at the opposite ends, so the first point kept sets all four.
    mMaxX = mMaxY = -DBL_MAX;
    mMinX = mMinY = DBL_MAX;
    mStdDevX = 0.0;
    mMeanX = mMeanY = 0.0;
    mMinNonZeroUncertainty = DBL_MAX;
    ReleasePoints();

    ZData::IDataBundle2D* bundle = mInputBundle;
    const unsigned int rows = bundle->GetAlignedDataSize();
    const bool selections = bundle->AnyInputHasSelections();
    // Weights count only for the line; a polynomial with more parameters is fitted unweighted even
    // if its weighting is on.
    mWeighted = mIsLine && mFunction->IsWeighted();
    // Sized for every row, but skipped rows leave the tail unused. Loops over the points must
    // therefore run to mCount and not to size().
    mX.resize(rows);
    mY.resize(rows);
    if (mWeighted) {
        mUncertainty1.resize(rows);
        mUncertainty2.resize(rows);
    }
    const double xOffset = bundle->IsInputConnectedToDateTime(0) ? bundle->GetDateTimeToRelativeTimeConversion(0) : 0.0;
    const double yOffset = bundle->IsInputConnectedToDateTime(1) ? bundle->GetDateTimeToRelativeTimeConversion(1) : 0.0;

    double sumX = 0.0;
    double sumY = 0.0;
    unsigned int first = 0;
    unsigned int remaining = rows;
    QVector<ZDataValue> xs;
    QVector<ZDataValue> ys;
    while (remaining > 0 && mInProgress) {
        const unsigned int asked = std::min(remaining, kBlockRows);
        // The bundle may return fewer rows than asked. Asked for 100 and given 60, the next block
        // starts 60 rows further on with 60 fewer remaining.
        unsigned int count = asked;
        xs.clear();
        ys.clear();
        const ZData::DataError::Enum rc = bundle->GetDataPointRangeAtIndex(first, count, xs, ys);
        // A block of no rows while rows remain would be asked for again and again.
        if (rc != ZData::DataError::NoError || count == 0 || count > asked || unsigned(xs.size()) != count ||
            xs.size() != ys.size()) {
            mLastError = ZData::CurveFit::InvalidInput;
            EndAttempt();
            return;
        }
        remaining -= count;
        for (unsigned int j = 0; j < count; ++j) {
            if (!mInProgress) {
                EndAttempt();
                return;
            }
            const ZDataValue& X = xs[int(j)];
            const ZDataValue& Y = ys[int(j)];
            if (mIgnorePreviewData && ((X.GetState() | Y.GetState()) & kPreview))
                continue;
            // The validity test follows the offset, so a difference that became invalid is skipped
            // as well.
            const double x = X.GetNumber() - xOffset;
            const double y = Y.GetNumber() - yOffset;
            if (!X.IsReal() || !Y.IsReal() || !ZDoubleHelper::IsValid(x) || !ZDoubleHelper::IsValid(y))
                continue;
            if ((X.GetState() | Y.GetState()) & kExcluded)
                continue;
            // Selections restrict the fit only when an input has some; without them every
            // remaining point counts.
            if (selections && !((X.GetState() | Y.GetState()) & kSelected))
                continue;
            mX[mCount] = x;
            mY[mCount] = y;
            if (mWeighted) {
                // Uncertainties are looked up by the bundle's row, which runs ahead of mCount once
                // a row is skipped: after one skipped row, row 5 is stored at index 4.
                const unsigned int row = first + j;
                double u1 = bundle->GetErrorUncertaintyValueAtIndexFromInput(1, row,
                                                                             ZData::ErrorUncertaintyValue::Upper);
                double u2 = bundle->GetErrorUncertaintyValueAtIndexFromInput(1, row,
                                                                             ZData::ErrorUncertaintyValue::Lower);
                if (!ZDoubleHelper::IsValid(u1))
                    u1 = 0.0;
                if (!ZDoubleHelper::IsValid(u2))
                    u2 = 0.0;
                mUncertainty1[mCount] = u1;
                mUncertainty2[mCount] = u2;
                // Zero means no uncertainty and stays out of the minimum, because the minimum is
                // what later replaces the zeros.
                if (u1 != 0.0 && u1 < mMinNonZeroUncertainty)
                    mMinNonZeroUncertainty = u1;
            }
            ++mCount;
            mMaxX = std::max(mMaxX, x);
            mMinX = std::min(mMinX, x);
            mMaxY = std::max(mMaxY, y);
            mMinY = std::min(mMinY, y);
            sumX += x;
            sumY += y;
        }
        first += count;
    }
    if (!mInProgress) {
        EndAttempt();
        return;
    }
    if (mCount > 0) {
        mMeanX = sumX / mCount;
        mMeanY = sumY / mCount;
        mMidRangeY = (mMaxY - mMinY) * 0.5 + mMinY;
        mMidRangeX = (mMaxX - mMinX) * 0.5 + mMinX;
        const int type = mFunction->GetFunctionType();
        if (type == ZData::CurveFit::Gaussian || type == ZData::CurveFit::GaussianNormalized) {
            if (!mInProgress) {
                EndAttempt();
                return;
            }
            double ss = 0.0;
            // The sample deviation with n - 1, needed only by the two Gaussian models. For x of 1
            // and 3 the mean is 2, ss is 2 and the result is the root of 2; a single point gives 0
            // instead of a division by zero.
            for (unsigned int i = 0; i < mCount; ++i)
                ss += (mX[i] - mMeanX) * (mX[i] - mMeanX);
            mStdDevX = mCount < 2 ? 0.0 : std::sqrt(ss / (mCount - 1));
        }
        // No points give no estimates: the fit ends with 10 anyway.
        __CheckEstimateInitialGuess();
    }
    if (!mInProgress) {
        EndAttempt();
        return;
    }
    if (!threaded) {
        // RunOnce takes the mutex itself and the owner is called back afterwards, so the lock
        // cannot be kept.
        lock.unlock();
        RunOnce();
        CurveFitComplete();
        return;
    }
    if (mWorkerLooping) {
        // The thread is still ending a run that a stop disowned; it takes this fit next.
        mRestart = true;
        return;
    }
    // Set before unlocking, so another EvaluateFit sees a busy worker and asks for a restart
    // instead of starting the thread a second time.
    mWorkerLooping = true;
    lock.unlock();
    if (isRunning())
        wait();  // past its loop already: only the thread's own end remains
    start(QThread::InheritPriority);
}

// ---- fitting ----

void ZCurveFit::run()
{
    for (;;) {
        RunOnce();
        // The restart flag is tested and the loop declared over under one lock. A new fit thus
        // either is seen here or finds the loop ended and starts the thread itself; none is lost
        // between.
        ZMutexLocker lock(&mMutex);
        if (!mRestart) {
            mWorkerLooping = false;
            return;
        }
        mRestart = false;
    }
}

void ZCurveFit::RunOnce()
{
    ZMutexLocker lock(&mMutex);
    const quint64 generation = mCollectedGeneration;
    if (generation != mGeneration)
        return;
    // The model and the parameter list can be set separately and may disagree. Such an attempt
    // reports completion only and leaves NoResult as the error.
    if (!mFunction || mParams.size() != mFunction->GetParameterCount()) {
        EndAttempt();
        lock.unlock();
        mCompletion.Invoke(ZThreadCompletionArgs());
        return;
    }

    int freeCount = 0;
    ZData::CurveFit::Error code = ZData::CurveFit::NoResult;
    unsigned int evaluations = 0;
    double correlation = 0.0;
    if (mIsLine && mClosedForm) {
        LinearFitStats stats;
        stats.weighted = mFunction->IsWeighted();
        lock.unlock();
        CalculateLinearFitStats(stats, generation);
        double intercept = 0.0;
        double slope = 0.0;
        code = CalculateLinearParameterValues(stats, intercept, slope);
        correlation = CalculateLinearCorrelationCoefficient(stats, slope);
        double interceptUncertainty = 0.0;
        double slopeUncertainty = 0.0;
        CalculateLinearParameterUncertainties(stats, intercept, slope, interceptUncertainty, slopeUncertainty,
                                              generation);
        lock.relock();
        // A disowned run leaves without touching the flag or the points, which may already belong
        // to the next fit.
        if (generation != mGeneration)
            return;
        mParams[0].value = intercept;
        mParams[0].uncertainty = interceptUncertainty;
        mParams[1].value = slope;
        mParams[1].uncertainty = slopeUncertainty;
    } else {
        std::vector<double> solution;
        // Only free parameters are packed, in order, and evaluate unpacks them the same way. With
        // the second of three fixed, solution holds the first and the third.
        for (const ZData::CurveFit::Params& p : mParams)
            if (!p.fixed)
                solution.push_back(p.value);
        freeCount = int(solution.size());
        if (freeCount > 0) {
            lmmin::lm_control_struct control = lm_control_double;
            control.maxcall = int(std::min<unsigned int>(mMaxIterations, INT_MAX));
            const unsigned int points = mCount;
            std::vector<double> uncertainties(solution.size(), 0.0);
            lock.unlock();
            lm_status_struct status;
            minimize(freeCount, solution.data(), points, uncertainties.data(), &control, &status);
            lock.relock();
            if (generation != mGeneration)
                return;
            int k = 0;
            for (ZData::CurveFit::Params& p : mParams)
                if (!p.fixed) {
                    p.value = solution[size_t(k)];
                    p.uncertainty = uncertainties[size_t(k)];
                    ++k;
                }
            // The solver's code is taken over by number, so the values of Error must agree with
            // the solver's.
            code = ZData::CurveFit::Error(status.info);
            evaluations = unsigned(status.nfev);
        } else {
            // With everything fixed there is nothing to solve; only the error of the given curve
            // is measured below.
            code = ZData::CurveFit::BothConverged;
        }
    }

    double sse = 0.0;
    unsigned int summed = 0;
    bool evaluable = true;
    for (unsigned int i = 0; i < mCount; ++i) {
        // The model may have been taken away while the solver ran unlocked.
        if (!mFunction || mFunction->GetParameterCount() != mParams.size() || !mInProgress)
            break;
        const double f = mFunction->Evaluate(mX[i], mParams);
        evaluable = evaluable && std::isfinite(f);
        const double d = f - mY[i];
        sse += d * d;
        // Counted separately from mCount because the loop can break early; the mean must divide by
        // the points really summed.
        ++summed;
    }
    // A result whose model cannot be evaluated at the data is no fit of it.
    if (!evaluable && code <= ZData::CurveFit::BothConverged)
        code = ZData::CurveFit::SumOfSquaresNotReducible;
    if (!mIsLine) {
        // Scales by the residual error per degree of freedom: sse 32 over 10 points with 2 free
        // parameters gives the root of 32 / 8, which is 2. With no degrees of freedom left and a
        // nonzero sse, the check below turns all uncertainties into NaN.
        const double scale = std::sqrt(sse / (double(summed) - double(freeCount)));
        for (ZData::CurveFit::Params& p : mParams)
            p.uncertainty *= scale;
        // An exact fit is left out because its uncertainties scale to 0, which the plausibility
        // test rejects. Otherwise one implausible value discredits the whole set.
        if (sse != 0.0) {
            for (const ZData::CurveFit::Params& p : mParams) {
                if (std::isnan(p.uncertainty) || (!p.fixed && !IsPlausibleUncertainty(p.value, p.uncertainty))) {
                    for (ZData::CurveFit::Params& q : mParams)
                        q.uncertainty = ZDoubleHelper::Nan;
                    break;
                }
            }
        }
    }
    // Points, flag and results change in one locked stretch, so a reader that finds the fit over
    // finds its results in place. The callbacks run after the unlock.
    ReleasePoints();
    mInProgress = false;
    mMeanSquaredError = summed ? sse / summed : ZDoubleHelper::Nan;
    mLastError = code;
    mCorrelation = correlation;
    lock.unlock();
    mProgress.Invoke(ZCurveFitUpdateCallbackArgs(evaluations));
    mCompletion.Invoke(ZThreadCompletionArgs());
}

void ZCurveFit::evaluate(const double* par, int m, double* fvec, int* info, unsigned int)
{
    ZMutexLocker lock(&mMutex);
    // A negative info tells the solver to give up; fvec is then left unfilled.
    if (!mInProgress || mCollectedGeneration != mGeneration || !mFunction) {
        *info = -1;
        return;
    }
    int k = 0;
    for (ZData::CurveFit::Params& p : mParams)
        if (!p.fixed)
            p.value = par[k++];
    // The points may have been released since the solver was given m, so the smaller count keeps
    // the reads inside the arrays.
    const int points = std::min(m, int(mCount));
    for (int i = 0; i < points; ++i) {
        if (!mInProgress) {
            *info = -1;
            return;
        }
        fvec[i] = mY[size_t(i)] - mFunction->Evaluate(mX[size_t(i)], mParams);
    }
}

// ---- the line in closed form ----

void ZCurveFit::CalculateLinearFitStats(LinearFitStats& s, quint64 generation)
{
    // Leaving early keeps the count unset, and CalculateLinearParameterValues then reports
    // InvalidInput.
    ZMutexLocker lock(&mMutex);
    if (generation != mGeneration || mCount == 0 || !mInProgress)
        return;
    s.count = mCount;
    std::vector<double> weights(s.weighted ? mCount : 0);
    for (unsigned int i = 0; i < mCount; ++i) {
        double w = 1.0;
        if (s.weighted) {
            double sigma = mUncertainty1[i];
            // A sigma of 0 would weigh infinitely. With 0.5 as the smallest nonzero uncertainty it
            // becomes 0.0005, a weight of 4000000 against 4, so the point dominates but stays
            // finite. If all are 0, all get the same weight.
            if (sigma == 0.0)
                sigma = mMinNonZeroUncertainty != DBL_MAX ? mMinNonZeroUncertainty / 1000.0 : kEpsilon;
            w = 1.0 / (sigma * sigma);
            weights[i] = w;
            s.sumW += w;
        }
        s.sumWX += w * mX[i];
        s.sumWY += w * mY[i];
    }
    s.meanX = s.sumWX / s.count;
    for (unsigned int i = 0; i < mCount; ++i)
        s.sxx += (mX[i] - s.meanX) * (mX[i] - s.meanX);
    s.s = s.weighted ? s.sumW : double(s.count);
    // The second pass sums about the weighted centre, because subtracting large sums of squares
    // would lose digits when x is far from 0.
    s.centreX = s.sumWX / s.s;
    s.centreY = s.sumWY / s.s;
    for (unsigned int i = 0; i < mCount; ++i) {
        const double w = s.weighted ? weights[i] : 1.0;
        const double dx = mX[i] - s.centreX;
        const double dy = mY[i] - s.centreY;
        s.sxxW += w * dx * dx;
        s.syyW += w * dy * dy;
        s.sxyW += w * dx * dy;
    }
    s.delta = s.s * s.sxxW;
}

ZData::CurveFit::Error ZCurveFit::CalculateLinearParameterValues(const LinearFitStats& s, double& intercept,
                                                                 double& slope)
{
    // delta is 0 when all x are equal, where no slope exists. For (0,1), (1,3), (2,5) the centre
    // is (1,3), sxxW 2 and sxyW 4, so the slope is 2 and the intercept 3 - 2 * 1 = 1.
    if (s.count >= 2 && s.delta != 0.0) {
        slope = s.sxyW / s.sxxW;
        intercept = s.centreY - slope * s.centreX;
        return ZData::CurveFit::SumOfSquaresUnderflow;
    }
    intercept = slope = 0.0;
    return ZData::CurveFit::InvalidInput;
}

double ZCurveFit::CalculateLinearCorrelationCoefficient(const LinearFitStats& s, double slope)
{
    if (s.count < 2)
        return 0.0;
    const double dx = s.s * s.sxxW;
    const double dy = s.s * s.syyW;
    const double d = std::sqrt(dx * dy);
    // Written so that a NaN passes each test.
    if (!(d == 0.0) && !(std::fabs(dx) <= kLineTolerance) && !(std::fabs(dy) <= kLineTolerance) && !(s.sxx == 0.0))
        return s.sxyW / std::sqrt(s.sxxW * s.syyW);
    // Without spread in x or y the quotient would be 0 / 0 or close to it, so the slope's sign
    // decides; a level line gives 1.
    return (slope < 0.0 || std::isnan(slope)) ? -1.0 : 1.0;
}

void ZCurveFit::CalculateLinearParameterUncertainties(const LinearFitStats& s, double intercept, double slope,
                                                      double& interceptUncertainty, double& slopeUncertainty,
                                                      quint64 generation)
{
    Q_UNUSED(intercept)
    interceptUncertainty = slopeUncertainty = 0.0;
    // Two points fix the line exactly and leave no degree of freedom: the divisor n - 2 would be
    // 0, so both uncertainties stay 0.
    if (s.count <= 2)
        return;
    // S sxx / delta is 1 and the sum of w x^2 is sxx + S centreX^2, so the
    // two are 1 / sxx and 1 / S + centreX^2 / sxx, without the large sums.
    const double slopeFactor = std::sqrt(1.0 / s.sxxW);
    const double interceptFactor = std::sqrt(1.0 / s.s + s.centreX * s.centreX / s.sxxW);
    // The weights already carry the measured sigmas, so the scatter of the residuals is not
    // applied on top.
    if (s.weighted) {
        slopeUncertainty = slopeFactor;
        interceptUncertainty = interceptFactor;
        return;
    }
    ZMutexLocker lock(&mMutex);
    if (generation != mGeneration || !mInProgress)
        return;
    // The residuals about the centre, where the line passes through it.
    double ss = 0.0;
    for (unsigned int i = 0; i < mCount; ++i) {
        const double r = (mY[i] - s.centreY) - slope * (mX[i] - s.centreX);
        ss += r * r;
    }
    // For (0,0), (1,1), (2,0) the slope is 0 and ss is 2/3, so sd is about 0.816; with sxxW of 2
    // the slope uncertainty is about 0.577.
    const double sd = std::sqrt(ss / (double(s.count) - 2.0));
    slopeUncertainty = slopeFactor * sd;
    interceptUncertainty = interceptFactor * sd;
}

// ---- delivery ----

void ZCurveFit::OnUpdateProgress(ZCurveFitUpdateCallbackArgs args) { UpdateProgress(args.mEvaluations); }

void ZCurveFit::OnCurveFitComplete(ZThreadCompletionArgs) { CurveFitComplete(); }

void ZCurveFit::UpdateProgress(unsigned int evaluations)
{
    if (mOwner)
        mOwner->UpdateProgress(evaluations);
}

// Reached from the completion callback and directly from an unthreaded EvaluateFit. Without an
// owner nothing is reported.
void ZCurveFit::CurveFitComplete()
{
    if (mOwner)
        mOwner->CurveFitFinished();
}

// ---- input bundle events ----

void ZCurveFit::BundleDataChanged(ZData::IDataBundle&, ZData::ZBundleDataChangedEventArgs&) { EvaluateFit(true); }

void ZCurveFit::BundleDeleted(ZData::IDataBundle&, ZData::ZDataBundleDeletedEventArgs&)
{
    // The worker is stopped before the lock is taken, as in SetParams. Clearing the pointer keeps
    // the destructor and later fits from using the deleted bundle.
    StopWorkerThread();
    ZMutexLocker lock(&mMutex);
    mInputBundle = nullptr;
}

void ZCurveFit::OnInputSelectionUpdated(ZData::IDataBundle&, ZData::ZSelectionUpdatedEventArgs&) { EvaluateFit(true); }

void ZCurveFit::SelectionAdded(ZData::IDataBundle&, ZData::ZSelectionEventArgs&) {}

void ZCurveFit::SelectionDeleted(ZData::IDataBundle& sender, ZData::ZSelectionEventArgs&)
{
    // Events from a bundle that is no longer the input are ignored. There is no test for remaining
    // selections, since losing the last one widens the fit to all points.
    ZData::IDataBundle2D* bundle = GetInputBundle();
    if (bundle && sender.GetBundleID() == bundle->GetBundleID())
        EvaluateFit(true);
}

void ZCurveFit::SelectionActivated(ZData::IDataBundle& sender, ZData::ZSelectionEventArgs&)
{
    ZData::IDataBundle2D* bundle = GetInputBundle();
    // An activation matters only if the input reports selections, the same condition that makes
    // EvaluateFit filter by them.
    if (bundle && sender.GetBundleID() == bundle->GetBundleID() && bundle->AnyInputHasSelections())
        EvaluateFit(true);
}

void ZCurveFit::SelectionDeactivated(ZData::IDataBundle& sender, ZData::ZSelectionEventArgs& args)
{
    SelectionDeleted(sender, args);
}

void ZCurveFit::BundleErrorChanged(ZData::IDataBundle&, ZData::ZErrorOptionsChangedEventArgs&)
{
    ZMutexLocker lock(&mMutex);
    // Uncertainties enter only the weighted line, so other fits need no new run when the error
    // options change.
    if (!(mIsLine && mFunction && mFunction->IsWeighted()))
        return;
    // Released first because EvaluateFit may stop the worker, which needs this mutex to finish.
    lock.unlock();
    EvaluateFit(true);
}
