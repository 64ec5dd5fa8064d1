/*
 * Searches the bars of a histogram bundle for the one nearest to a position, on a worker of its
 * own, and raises the result as an event. The worker reads the bars in blocks and measures up to
 * two candidates for each, a middle and, in stacked mode, a stack top. It also reports whether a
 * stacked bar's middle won, and the search object then shows that bar's own value instead of its
 * stacked position. The search object overrides the base operations because its worker is kept in
 * mHistogramThread and not in mThread.
 */
#include "Bundles/ZNearestDataPointHistogram.h"

#include "Bundles/IDataBundleHistogram.h"
#include "Callbacks/ZCallbackWithOutput1.h"
#include "Numerics/ZDoubleHelper.h"
#include "System/ZSystemUtility.h"
#include "Threads/ZThreadCompletionCallback.h"

#include "Threads/ZMutex.h"

#include <algorithm>
#include <cmath>

namespace {

using FoundTarget = ZCallbackWithOutput1<ZNearestDataPointHistogram, ZNearestDataPointHistogram,
                                         HistogramNearestDataPointFoundArgs>;

constexpr unsigned int kUnknownSize = 0xFFFFFFFFu;

// An imaginary value becomes NaN, which makes the distance NaN. The test against best is then
// false, so such a point can't win.
double NumberOf(const ZDataValue& value)
{
    return value.IsImaginary() ? std::nan("") : value.GetValue();
}

} // namespace

// ---- the worker ----

ZNearestDataPointHistogramThread::~ZNearestDataPointHistogramThread()
{
    // No pass may run on into a half-destroyed worker.
    QuitAndWait();
    ZMutexLocker lock(&mHistogramCompletionLock);
    delete mHistogramCompletionCallback;
    mHistogramCompletionCallback = nullptr;
}

// Takes ownership of the callback and deletes the previous one. ReportHistogram holds the same
// lock while invoking, so a callback isn't deleted during its call.
void ZNearestDataPointHistogramThread::SetHistogramCompletionCallback(
    ICallbackWithOutput<HistogramNearestDataPointFoundArgs>* callback)
{
    ZMutexLocker lock(&mHistogramCompletionLock);
    delete mHistogramCompletionCallback;
    mHistogramCompletionCallback = callback;
}

// One distance per index doesn't fit a bar with two candidates, so CalculateNearestDataPoint
// measures them itself.
double ZNearestDataPointHistogramThread::GetDataPointDistanceAtIndex(int) { return ZDoubleHelper::Max; }

// mFound isn't copied from the stored result; DoHistogramNearestDataPointFound ignores it and
// raises false.
void ZNearestDataPointHistogramThread::ReportHistogram(const NearestDataPointFoundArgs& stored, bool layerHit)
{
    HistogramNearestDataPointFoundArgs result;
    result.mIndex = stored.mIndex;
    result.mX = stored.mX;
    result.mY = stored.mY;
    result.mExtra1 = stored.mExtra1;
    result.mExtra2 = stored.mExtra2;
    result.mHoldSearch = stored.mHoldSearch;
    result.mLayerHit = layerHit;
    ZMutexLocker lock(&mHistogramCompletionLock);
    if (mHistogramCompletionCallback)
        mHistogramCompletionCallback->Invoke(result);
}

void ZNearestDataPointHistogramThread::CalculateNearestDataPoint()
{
    ZData::IDataBundle2D* bundle = GetBundle();
    if (!bundle) {
        ReportHistogram(StoredResult(false), false);
        return;
    }
    unsigned int n = bundle->GetAlignedDataSize();
    // Ends the pass without a report, before the size is stored.
    if (n == kUnknownSize)
        return;
    SetDataSize(n);
    if (GetHoldSearch() || Abandoned())
        return;
    // Any other kind of bundle gives null here, which skips the loop and goes straight to the
    // report with no layer hit.
    auto* histogram = dynamic_cast<ZData::IDataBundleHistogram*>(bundle);
    double best = ZDoubleHelper::Max;
    unsigned int first = 0;
    bool isTop = false;
    bool stacked = false;
    QVector<ZDataValue> xs, ys, topXs, topYs;
    while (n > 0 && histogram) {
        if (Abandoned())
            return;
        unsigned int count = std::min(n, kBlockSize);
        bool middles = false;
        if (histogram->GetDataPointRangeAtIndexForHistogramNearestPoint(first, count, xs, ys, middles)
            != ZData::DataError::NoError) {
            // A failed read reports nothing; it leaves a restart pending and ends this pass.
            SetRestartPending(true);
            return;
        }
        stacked = histogram->GetHistogramMode() == ZData::IDataBundleHistogram::StackedMode;
        bool stackTops = stacked && histogram->GetNearestIncludesStackTops();
        if (stackTops) {
            unsigned int topCount = count;
            if (histogram->GetDataPointRangeAtIndexForHistogramNearestPoint(first, topCount, topXs, topYs, stackTops)
                != ZData::DataError::NoError) {
                SetRestartPending(true);
                return;
            }
        }
        // Only rows present in every list that was read are measured, so the indexing below stays
        // in range.
        unsigned int read = std::min({count, unsigned(xs.size()), unsigned(ys.size())});
        if (stackTops)
            read = std::min({read, unsigned(topXs.size()), unsigned(topYs.size())});
        for (unsigned int j = 0; j < read; ++j) {
            if (Abandoned())
                return;
            // Changed data ends the pass with a report, whereas an abandoned pass ends silently.
            if (GetDataChanged()) {
                ReportHistogram(StoredResult(false), stacked && !isTop);
                return;
            }
            const double pointX = GetPointX();
            const double pointY = GetPointY();
            const double scaleX = GetScaleX();
            const double scaleY = GetScaleY();
            // Squared distances order the points just as real ones do, so no root is taken. With
            // scales 2 and 1, position (3, 4) and a bar at (1, 1) give 4 * 4 + 3 * 3 = 25.
            const auto distance = [&](double x, double y) {
                const double dx = (pointX - x) * scaleX;
                const double dy = (pointY - y) * scaleY;
                return dx * dx + dy * dy;
            };
            bool skipMiddle = false;
            if (stacked) {
                ZDataValue binX, plain;
                // In stacked mode a bar whose own value is exactly 0 offers no middle, though its
                // top can still win. If the value can't be read, the middle stays a candidate.
                skipMiddle = histogram->GetNonAdjustedDataPoint(first + j, binX, plain) == ZData::DataError::NoError
                    && plain.GetValue() == 0.0;
            }
            if (!skipMiddle) {
                const double x = NumberOf(xs[int(j)]);
                const double y = NumberOf(ys[int(j)]);
                const double d = distance(x, y);
                // The strict test keeps the earlier candidate on a tie: the lower index, and
                // within one bar the middle before the top.
                if (d < best) {
                    SetFoundPoint(int(first + j), x, y);
                    isTop = false;
                    best = d;
                }
            }
            if (stackTops) {
                const double x = NumberOf(topXs[int(j)]);
                const double y = NumberOf(topYs[int(j)]);
                const double d = distance(x, y);
                if (d < best) {
                    SetFoundPoint(int(first + j), x, y);
                    isTop = true;
                    best = d;
                }
            }
        }
        // Advances by the rows measured, not those requested: if 500 were asked for and 300
        // arrived, the next block starts 300 further on. The minimum keeps n from wrapping below
        // zero.
        first += read;
        n -= std::min(n, read);
        // Sleeping after each block leaves processor time to other threads during a long pass.
        ZSystemUtility::SleepMilliseconds(kPauseMs);
    }
    // A layer hit means that the stacked bar's middle won, not its top.
    ReportHistogram(StoredResult(false), stacked && !isTop);
}

// ---- the search object ----

ZNearestDataPointHistogram::~ZNearestDataPointHistogram()
{
    // The base destructor only knows mThread, so this class has to end its own worker while the
    // members its callback uses still exist.
    UnsubscribeFromBundle();
    if (mHistogramThread) {
        // Clearing the callback first stops further reports from the worker before it is deleted.
        mHistogramThread->SetHistogramCompletionCallback(nullptr);
        delete mHistogramThread;
        mHistogramThread = nullptr;
    }
}

void ZNearestDataPointHistogram::StartFindNearestDataPoint(double x, double y, double scaleX, double scaleY,
                                                           bool hold)
{
    // The base version would go on to use mThread, which this class leaves null.
    if (!mHistogramThread)
        StartThread();
    SendBundleDataToThread();
    mHistogramThread->DoFindNearestDataPoint(x, y, scaleX, scaleY, hold);
}

void ZNearestDataPointHistogram::StopFindNearestDatapoint()
{
    if (mHistogramThread)
        mHistogramThread->StopNearestDataPointThread();
}

// Needed because the base version returns at once when mThread is null, and the histogram worker
// would not learn of the change.
void ZNearestDataPointHistogram::OnBundleDataChanged(ZData::IDataBundle&, ZData::ZBundleDataChangedEventArgs& args)
{
    if (!mHistogramThread)
        return;
    if (args.mValueAction == ZData::DataValueChangeAction::Deleted
        || args.mValueAction == ZData::DataValueChangeAction::FrameComplete)
        mHistogramThread->SetDataChanged(true);
}

void ZNearestDataPointHistogram::SendBundleDataToThread()
{
    mHistogramThread->SetBundle(mBundle);
    SubscribeToBundle();
}

void ZNearestDataPointHistogram::StartThread()
{
    if (mHistogramThread)
        return;
    mHistogramThread = new ZNearestDataPointHistogramThread;
    mHistogramThread->start(QThread::InheritPriority);
    mHistogramThread->SetHistogramCompletionCallback(new ZThreadCompletionCallback<HistogramNearestDataPointFoundArgs>(
        new FoundTarget(this, &ZNearestDataPointHistogram::OnHistogramNearestDataPointFound), false));
}

void ZNearestDataPointHistogram::OnHistogramNearestDataPointFound(HistogramNearestDataPointFoundArgs args)
{
    DoHistogramNearestDataPointFound(args.mIndex, args.mX, args.mY, args.mExtra1, args.mExtra2, args.mFound,
                                     args.mHoldSearch, args.mLayerHit);
}

// The first y of the event is the value to show and the later one the position of the hit. If a
// layer is hit at y 5.5 and its own value is 3, the event carries 3 and then 5.5. For a top hit,
// or when the own value can't be read, both are the same.
void ZNearestDataPointHistogram::DoHistogramNearestDataPointFound(int index, double x, double y, double extra1,
                                                                  double extra2, bool, bool hold, bool layerHit)
{
    if (!mBundle)
        return;
    double shown = y;
    auto* histogram = dynamic_cast<ZData::IDataBundleHistogram*>(mBundle);
    // The index test guards the cast below, which would turn a negative index into a huge unsigned
    // one.
    if (layerHit && histogram && index >= 0) {
        ZDataValue binX, plain;
        if (histogram->GetNonAdjustedDataPoint(unsigned(index), binX, plain) == ZData::DataError::NoError)
            shown = plain.GetValue();
    }
    // A bar is never reported as found, and has no neighbours to tell of.
    ZData::ZFindNearestPointEventArgs args(index, x, shown, false, hold, x, y, extra1, extra2, false, false);
    NearestDataPointFound.Raise(*mBundle, args);
}
