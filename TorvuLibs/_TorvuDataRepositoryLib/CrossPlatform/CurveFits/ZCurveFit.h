#pragma once

#include "Callbacks/ZThreadCompletionArgs.h"
#include "CurveFits/CurveFitParams.h"
#include "CurveFits/lmmin.h"
#include "Enumerations/ZDataNotifications.h"
#include "Events/ZEventHandlerHost.h"

#include "Threads/ZMutex.h"
#include <QThread>
#include <QVector>

#include <functional>
#include <vector>

template <typename T>
class ZThreadCompletionCallback;
class ZDataValue;

namespace ZData {
class IDataBundle;
class IDataBundle2D;
class IDataBundleCurveFit;
class IDataCurveFitFunction;
class ZBundleDataChangedEventArgs;
class ZDataBundleDeletedEventArgs;
class ZErrorOptionsChangedEventArgs;
class ZSelectionEventArgs;
class ZSelectionUpdatedEventArgs;
} // namespace ZData

// What a fit reports while it ends: the number of model evaluations it used
// (0 for a line in closed form).
class ZCurveFitUpdateCallbackArgs : public ZThreadCompletionArgs
{
public:
    ZCurveFitUpdateCallbackArgs() = default;
    explicit ZCurveFitUpdateCallbackArgs(unsigned int evaluations) : mEvaluations(evaluations) {}

    quint32 mEvaluations = 0;
};

// Fits the active model to the points of an x/y bundle: collects the points on
// the calling thread, estimates starting values, then fits a straight line in
// closed form or runs Levenberg-Marquardt on its own thread. Results come back
// to the owner on the thread that made the engine.
//
// The fit mutex guards everything below it; the in-progress flag is the stop
// signal. A run that a stop could not end within its wait is disowned (its
// generation no longer matches): it then touches neither points, parameters
// nor results, and a fit asked for meanwhile runs on the same thread after it.
class ZCurveFit : public QThread, public lmmin, public ZEventHandlerHost
{
public:
    static constexpr double PI = 3.141592653589793;
    static constexpr double PIOver2 = 1.5707963267948966;
    static constexpr unsigned int kBlockRows = 10000;
    static constexpr unsigned long kStopWaitMilliseconds = 5000;

    explicit ZCurveFit(ZData::IDataBundleCurveFit* owner);
    // Never returns while its thread runs.
    ~ZCurveFit() override;
    ZCurveFit(const ZCurveFit&) = delete;
    ZCurveFit& operator=(const ZCurveFit&) = delete;

    void SetInputBundle(ZData::IDataBundle2D* bundle);
    ZData::IDataBundle2D* GetInputBundle() const;
    void SetActiveFunction(ZData::IDataCurveFitFunction* function);
    void SetParams(const QVector<ZData::CurveFit::Params>& params);
    void SetResultsFromOpen(const QVector<ZData::CurveFit::Params>& params, ZData::CurveFit::Error error);
    void SetIgnorePreviewData(bool ignore);
    void SetMaxIterations(unsigned int iterations);

    bool IsFitInProgress() const;
    void CancelFit();
    // True when the thread is not running afterwards.
    bool StopWorkerThread();
    void EvaluateFit(bool threaded);
    // DBL_MAX without a model.
    double EvaluateAt(const ZDataValue& x) const;

    QVector<ZData::CurveFit::Params> GetParams() const;
    ZData::CurveFit::Error GetLastError() const;
    double GetMeanSquaredError() const;
    double GetLinearCorrelationCoefficient() const;
    unsigned int GetMaxIterations() const;
    bool GetIgnorePreviewData() const;
    // Calls read under the fit mutex with the input bundle and the active model (either may be null).
    void ReadUnderLock(const std::function<void(ZData::IDataBundle2D*, ZData::IDataCurveFitFunction*)>& read) const;

    // Delivered on the constructing thread.
    void OnUpdateProgress(ZCurveFitUpdateCallbackArgs args);
    void OnCurveFitComplete(ZThreadCompletionArgs args);
    void UpdateProgress(unsigned int evaluations);
    void CurveFitComplete();

    // Handlers of the input bundle's events.
    virtual void BundleDataChanged(ZData::IDataBundle& sender, ZData::ZBundleDataChangedEventArgs& args);
    virtual void BundleDeleted(ZData::IDataBundle& sender, ZData::ZDataBundleDeletedEventArgs& args);
    virtual void OnInputSelectionUpdated(ZData::IDataBundle& sender, ZData::ZSelectionUpdatedEventArgs& args);
    virtual void SelectionAdded(ZData::IDataBundle& sender, ZData::ZSelectionEventArgs& args);
    virtual void SelectionDeleted(ZData::IDataBundle& sender, ZData::ZSelectionEventArgs& args);
    virtual void SelectionActivated(ZData::IDataBundle& sender, ZData::ZSelectionEventArgs& args);
    virtual void SelectionDeactivated(ZData::IDataBundle& sender, ZData::ZSelectionEventArgs& args);
    virtual void BundleErrorChanged(ZData::IDataBundle& sender, ZData::ZErrorOptionsChangedEventArgs& args);

    // The window and persistence of the periodic analysis of n points.
    static void PeriodicWindow(unsigned int n, int& window, int& persistence);
    // Whether a fitted value's uncertainty is believable: below ten units of
    // the value's leading digit at its decade, and not zero. A value that is
    // not finite fails.
    static bool IsPlausibleUncertainty(double value, double uncertainty);

protected:
    void run() override;
    void printout(int, const double*, int, const double*, int, int, int, int) override {}
    void evaluate(const double* par, int m, double* fvec, int* info, unsigned int iter) override;

    // Starting values; under the fit mutex, after the points are collected.
    void __CheckEstimateInitialGuess();
    // The inverse model gets no estimate: this does nothing, and the guess table does not point at it.
    void __EstimateInverseFitInitialGuess() {}
    void __EstimateInverseSquareFitInitialGuess();
    void __EstimateInverseExponentialFitInitialGuess();
    void __EstimateSineFitInitialGuess();
    void __EstimateGaussianFitInitialGuess();
    void __EstimateNormalizedGaussianFitInitialGuess();
    void __EstimateCosineFitInitialGuess();
    double __EstimateFrequencyUsingFFTMethod(const double* y, unsigned int n, double dx);
    void __AnalyzePeriodicData(const double* x, const double* y, unsigned int n, double minX, double maxX,
                               double midY, double* phase, double* frequency);

    // The sums of the line about the (weighted) means of x and y: x and y far
    // from 0 (times in seconds since 1970) then keep their digits.
    struct LinearFitStats
    {
        bool weighted = false;
        double sumW = 0.0;
        double sumWX = 0.0;
        double sumWY = 0.0;
        double meanX = 0.0;
        double sxx = 0.0;
        unsigned int count = 0;
        // S: the sum of the weights, or the count; the weighted means; the
        // weighted sums of squares and products about them.
        double s = 0.0;
        double centreX = 0.0;
        double centreY = 0.0;
        double sxxW = 0.0;
        double syyW = 0.0;
        double sxyW = 0.0;
        // S times sxxW: the determinant of the normal equations.
        double delta = 0.0;
    };
    // The line in closed form over the collected points of the run of the
    // generation; each takes the mutex where it reads the points.
    void CalculateLinearFitStats(LinearFitStats& stats, quint64 generation);
    ZData::CurveFit::Error CalculateLinearParameterValues(const LinearFitStats& stats, double& intercept,
                                                          double& slope);
    double CalculateLinearCorrelationCoefficient(const LinearFitStats& stats, double slope);
    void CalculateLinearParameterUncertainties(const LinearFitStats& stats, double intercept, double slope,
                                               double& interceptUncertainty, double& slopeUncertainty,
                                               quint64 generation);

    // The statistics of the collected points.
    double mMaxY = 0.0;
    double mMinY = 0.0;
    double mMaxX = 0.0;
    double mMinX = 0.0;
    double mMeanY = 0.0;
    double mMeanX = 0.0;
    double mMidRangeY = 0.0;
    double mMidRangeX = 0.0;
    double mStdDevX = 0.0;
    double mMinNonZeroUncertainty = 0.0;
    QVector<ZData::CurveFit::Params> mParams;
    ZData::IDataCurveFitFunction* mFunction = nullptr;
    std::vector<double> mX;
    std::vector<double> mY;
    unsigned int mCount = 0;

private:
    template <typename Args>
    struct CallbackHolder
    {
        ZMutex mutex;
        ZThreadCompletionCallback<Args>* callback = nullptr;
        ~CallbackHolder();
        void Set(ZThreadCompletionCallback<Args>* replacement);
        void Invoke(const Args& args);
    };

    void RunOnce();
    void EndAttempt();  // under the mutex
    void ReleasePoints();
    void UpdateLineFlags();
    void Subscribe(ZData::IDataBundle2D* bundle, bool subscribe);
    bool IsEstimated(int k) const;
    void Estimate(int k, double value);

    CallbackHolder<ZCurveFitUpdateCallbackArgs> mProgress;
    CallbackHolder<ZThreadCompletionArgs> mCompletion;
    ZData::IDataBundleCurveFit* mOwner;
    ZData::IDataBundle2D* mInputBundle = nullptr;
    QVector<ZData::CurveFit::Params> mStartParams;
    mutable ZMutex mMutex;
    std::vector<double> mUncertainty1;
    std::vector<double> mUncertainty2;
    unsigned int mMaxIterations = 10000;
    bool mInProgress = false;
    ZData::CurveFit::Error mLastError = ZData::CurveFit::NoResult;
    double mMeanSquaredError = 0.0;
    double mCorrelation = 0.0;
    bool mIsLine = false;
    bool mClosedForm = false;
    bool mIgnorePreviewData = false;
    bool mWeighted = false;
    // Which run owns the points and may write results.
    quint64 mGeneration = 0;
    quint64 mCollectedGeneration = 0;
    // The worker thread is inside its loop, and a fit waits for it.
    bool mWorkerLooping = false;
    bool mRestart = false;
};
