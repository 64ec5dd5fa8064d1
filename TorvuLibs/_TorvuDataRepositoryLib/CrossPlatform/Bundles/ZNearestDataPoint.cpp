/*
 * Connects a bundle with a worker thread that searches for its nearest point. A request creates
 * the worker if needed, hands it the current bundle, follows that bundle's changes and then starts
 * the search. Results come back through the completion callback and are raised as an event with
 * the bundle as sender. Deleted rows and completed frames are passed on to the worker as a
 * changed-data flag.
 */
#include "Bundles/ZNearestDataPoint.h"

#include "Bundles/IDataBundle2D.h"
#include "Callbacks/ZCallbackWithOutput1.h"
#include "Threads/ZThreadCompletionCallback.h"

namespace {

using ChangeDelegate = ZTwoArgDelegate<ZNearestDataPoint, ZNearestDataPoint, ZData::IDataBundle&,
                                       ZData::ZBundleDataChangedEventArgs&>;
using FoundTarget = ZCallbackWithOutput1<ZNearestDataPoint, ZNearestDataPoint, NearestDataPointFoundArgs>;

} // namespace

ZNearestDataPoint::~ZNearestDataPoint()
{
    UnsubscribeFromBundle();
    if (mThread) {
        // Queued results go with the callback; the worker ends before the
        // bundle it reads can go.
        mThread->SetCompletionCallback(nullptr);
        delete mThread;
        mThread = nullptr;
    }
}

void ZNearestDataPoint::SetDataBundle(ZData::IDataBundle2D* bundle)
{
    // Setting the same bundle again keeps the subscription. The old bundle must still exist here,
    // because unsubscribing reads its event; the new one is subscribed to at the next request.
    if (bundle != mBundle)
        UnsubscribeFromBundle();
    mBundle = bundle;
}

void ZNearestDataPoint::StartFindNearestDataPoint(double x, double y, double scaleX, double scaleY, bool hold)
{
    if (!mThread)
        StartThread();
    // Needs mThread to exist, and must come before the search call so that the worker has the
    // current bundle.
    SendBundleDataToThread();
    mThread->DoFindNearestDataPoint(x, y, scaleX, scaleY, hold);
}

void ZNearestDataPoint::StopFindNearestDatapoint()
{
    if (mThread)
        mThread->StopNearestDataPointThread();
}

void ZNearestDataPoint::OnBundleDataChanged(ZData::IDataBundle&, ZData::ZBundleDataChangedEventArgs& args)
{
    if (!mThread)
        return;
    // Other kinds of change don't set the flag, so they don't disturb a running pass through this
    // path.
    if (args.mValueAction == ZData::DataValueChangeAction::Deleted
        || args.mValueAction == ZData::DataValueChangeAction::FrameComplete)
        mThread->SetDataChanged(true);
}

void ZNearestDataPoint::SendBundleDataToThread()
{
    mThread->SetBundle(mBundle);
    SubscribeToBundle();
}

void ZNearestDataPoint::StartThread()
{
    if (mThread)
        return;
    mThread = new ZNearestDataPointThread;
    mThread->start(QThread::InheritPriority);
    // The callback is in place before StartFindNearestDataPoint sends the first request, so its
    // result has somewhere to go.
    mThread->SetCompletionCallback(new ZThreadCompletionCallback<NearestDataPointFoundArgs>(
        new FoundTarget(this, &ZNearestDataPoint::OnNearestDataPointFound), false));
}

void ZNearestDataPoint::OnNearestDataPointFound(NearestDataPointFoundArgs args)
{
    DoNearestDataPointFound(args.mIndex, args.mX, args.mY, args.mExtra1, args.mExtra2, args.mFound,
                            args.mHoldSearch, args.mHasSmallerIndependentValue, args.mHasLargerIndependentValue);
}

void ZNearestDataPoint::DoNearestDataPointFound(int index, double x, double y, double extra1, double extra2,
                                                bool found, bool hold, bool hasSmaller, bool hasLarger)
{
    // The sender is the bundle; without one nobody can be told.
    if (!mBundle)
        return;
    // The position goes in twice; here both pairs are equal, while the histogram search may put a
    // different y in the first.
    ZData::ZFindNearestPointEventArgs args(index, x, y, found, hold, x, y, extra1, extra2, hasSmaller, hasLarger);
    NearestDataPointFound.Raise(*mBundle, args);
}

void ZNearestDataPoint::SubscribeToBundle()
{
    // Runs with every request, so the check keeps the handler from being added again each time.
    if (mBundle && !IsSubscribedTo(&mBundle->BundleDataChangedEvent))
        mBundle->BundleDataChangedEvent.Subscribe(ChangeDelegate(this, &ZNearestDataPoint::OnBundleDataChanged));
}

void ZNearestDataPoint::UnsubscribeFromBundle()
{
    // The delegate has to name the same object and method as the one given to Subscribe.
    if (mBundle && IsSubscribedTo(&mBundle->BundleDataChangedEvent))
        mBundle->BundleDataChangedEvent.Unsubscribe(ChangeDelegate(this, &ZNearestDataPoint::OnBundleDataChanged));
}
