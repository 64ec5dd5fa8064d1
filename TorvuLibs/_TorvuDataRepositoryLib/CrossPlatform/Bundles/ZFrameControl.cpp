/*
 * Runs a repeating cycle of triggered frames over a set of linked bundles. SetTrigger puts a
 * trigger adapter on one input; when its condition fires, OnTriggered hands the trigger position
 * to the frame adapters on the bundles' run inputs. Once no frame is open, OnFrameEnd starts a
 * timer whose handler arms the trigger again and raises FrameComplete. Frame lengths are given
 * directly or, in count mode, computed from the trigger bundle's aligning interval. Deletion
 * handlers keep the bundle map, the adapter list and the trigger pointer free of dead objects. The
 * trigger bundle is found through the map, so it must be linked for its trigger to be taken off
 * again.
 */
#include "Bundles/ZFrameControl.h"

#include "Adapters/SoftTriggerAdapter.h"
#include "Adapters/ZFrameAdapter.h"
#include "Bundles/IBundleDetail.h"
#include "Bundles/ZDataInput.h"
#include "Conditions/ICondition.h"
#include "DataSets/IDataInfo.h"
#include "Events/ZDelegate.h"
#include "Repository/ZDataRepository.h"
#include "Sources/IDataSource.h"

#include <cmath>

namespace {

using TimerDelegate = ZTwoArgDelegate<ZFrameControl, ZFrameControl, ZTimer&, ZTimerElapsedEventArgs&>;
using DeletedDelegate = ZOneArgDelegate<ZFrameControl, ZFrameControl, IBundleDetail&>;
using ResetDelegate = ZTwoArgDelegate<ZFrameControl, ZFrameControl, IBundleDetail&, ZAlignmentResetEventArgs&>;
using TriggeredDelegate = ZTwoArgDelegate<ZFrameControl, ZFrameControl, Conditions::ICondition&,
                                          Conditions::ZConditionTriggeredEventArgs&>;
using TriggerDeletedDelegate = ZOneArgDelegate<ZFrameControl, ZFrameControl, SoftTriggerAdapter&>;
using FrameEndDelegate = ZOneArgDelegate<ZFrameControl, ZFrameControl, ZData::IDataRead&>;
using FrameDeletedDelegate = ZOneArgDelegate<ZFrameControl, ZFrameControl, ZFrameAdapter&>;

// Marks "no trigger input"; the same value as the header's initial mTriggerInputIndex, so the two
// must change together.
constexpr unsigned int kNoIndex = 0xFFFFFFFFu;

// Gives null for a null bundle and also when no repository exists, so callers need just one null
// check.
IBundleDetail* DetailOf(ZData::IDataBundle* bundle)
{
    ZDataRepository* repository = ZDataRepository::Instance();
    return bundle && repository ? repository->GetIBundleDetailInterface(bundle) : nullptr;
}

// The connection is tested before the data info is asked for, and a missing info counts as "not a
// run".
bool ReadsARun(ZDataInput& input)
{
    if (!input.IsConnectedToData())
        return false;
    ZData::IDataInfo* info = input.GetDataInfo();
    return info && info->GetDataGroup() == ZData::DataParameter::DataGroup::Run;
}

ZData::DataSourceType::Enum SourceTypeOf(const ZDataInput& input)
{
    return input.GetDataSource() ? input.GetDataSource()->GetDataSourceType() : ZData::DataSourceType::Undefined;
}

} // namespace

ZFrameControl::ZFrameControl() : mTriggerBundleID(), mFrameCompletionTimer(TimerRepeat::Repeating)
{
    // The timer repeats, so its handler has to stop it. It moves the end of the cycle out of
    // OnFrameEnd, which runs inside an adapter's event.
    mFrameCompletionTimer.SetInterval(0);
    mFrameCompletionTimer.Elapsed.Subscribe(TimerDelegate(this, &ZFrameControl::OnFrameCompletionTimerElapsed));
}

ZFrameControl::~ZFrameControl()
{
    // The timer goes first, so no completion can start while the bundles are being unlinked.
    // Unlinking then takes off the adapters and delegates that point to this object.
    mFrameCompletionTimer.Stop();
    mFrameCompletionTimer.Elapsed.Unsubscribe(TimerDelegate(this, &ZFrameControl::OnFrameCompletionTimerElapsed));
    RemoveAllLinkedBundles();
}

// ---- activation ----

// Used by the tests; nothing in the core calls it.
void ZFrameControl::SetActive(bool active)
{
    if (active == mActive)
        return;
    mActive = active;
    // Deactivating also forgets the stored trigger, so a later activation installs a trigger that
    // was set while inactive.
    if (!active) {
        RemoveAllBundleFrameAdapters();
        ClearTrigger();
        return;
    }
    IBundleDetail* trigger = TriggerBundle();
    if (!trigger || mTriggerInputIndex == kNoIndex || !mTriggerCondition)
        return;
    AddAllBundleFrameAdapters();
    SetTrigger(trigger->GetDataBundleInterface(), mTriggerInputIndex, *mTriggerCondition);
}

// ---- trigger ----

IBundleDetail* ZFrameControl::TriggerBundle() const
{
    // Null also when a trigger is stored but its bundle is not linked.
    return mTriggerBundleID.isNull() ? nullptr : mLinkedBundles.value(mTriggerBundleID, nullptr);
}

void ZFrameControl::SetTrigger(ZData::IDataBundle* bundle, unsigned int index, Conditions::ICondition& condition)
{
    IBundleDetail* detail = DetailOf(bundle);
    if (!detail)
        return;
    // The trigger is stored before the activity check, which lets SetActive install it later. The
    // condition is kept by address and not owned, so it must outlive the stored trigger.
    mTriggerBundleID = detail->GetBundleID();
    mTriggerInputIndex = index;
    mTriggerCondition = &condition;
    if (!mActive)
        return;
    // In count mode the frame length depends on the aligning interval and must follow its resets.
    if (mFrameCount != 0)
        SubscribeAlignmentReset(detail);
    ZDataInput* input = detail->GetInput(index);
    if (input)
        SetTrigger(input, condition);
}

void ZFrameControl::SetTrigger(ZDataInput* input, Conditions::ICondition& condition)
{
    // The old adapter has to go before mSoftTriggerAdapter is overwritten: its deletion handler
    // ends the condition's subscription only while that pointer still names it.
    ClearTrigger(input);
    auto* adapter = new SoftTriggerAdapter(condition);
    mSoftTriggerAdapter = adapter;
    condition.TriggeredEvent.Subscribe(TriggeredDelegate(this, &ZFrameControl::OnTriggered));
    adapter->AdapterDeletedEvent.Subscribe(
        TriggerDeletedDelegate(this, &ZFrameControl::OnSoftTriggerAdapterDeleted));
    input->AddUpstreamAdapter(adapter);
    // Comes after mSoftTriggerAdapter is set, because UpdatePrePostDataAmount does nothing without
    // a trigger adapter.
    if (mFrameCount != 0) {
        if (IBundleDetail* trigger = TriggerBundle())
            UpdatePrePostDataAmount(trigger->GetCurrentAligningInterval());
    }
    // Armed last, when the adapter is in the input chain and the frame lengths are up to date.
    adapter->SetArmed(true);
}

void ZFrameControl::ClearTrigger(ZDataInput* input)
{
    if (!input)
        return;
    // The cast relies on the lookup by adapter type.
    auto* adapter = static_cast<SoftTriggerAdapter*>(input->FindDataAdapter(ZData::DataAdapterType::SoftTrigger, true));
    if (!adapter)
        return;
    // Taking the adapter out of the chain comes before the question whether it may be deleted
    // here.
    adapter->RemoveAdapter();
    if (adapter->IsRemovable())
        delete adapter;
}

void ZFrameControl::ClearTrigger()
{
    ClearStoredTrigger();
}

void ZFrameControl::ClearStoredTrigger()
{
    // Bundle and input are looked up through the stored id and index, so this must happen before
    // ForgetTrigger resets them.
    if (IBundleDetail* trigger = TriggerBundle()) {
        ClearTrigger(trigger->GetInput(mTriggerInputIndex));
        UnsubscribeAlignmentReset(trigger);
    }
    ForgetTrigger();
}

void ZFrameControl::ForgetTrigger()
{
    // Resets the fields without touching the bundle, which lets OnBundleDeleted use it while the
    // bundle is going away.
    mTriggerBundleID = ExperimentUID();
    mTriggerInputIndex = kNoIndex;
    mTriggerCondition = nullptr;
}

void ZFrameControl::SubscribeAlignmentReset(IBundleDetail* detail)
{
    detail->AlignmentReset.Subscribe(ResetDelegate(this, &ZFrameControl::OnBundleAlignmentReset));
}

void ZFrameControl::UnsubscribeAlignmentReset(IBundleDetail* detail)
{
    detail->AlignmentReset.Unsubscribe(ResetDelegate(this, &ZFrameControl::OnBundleAlignmentReset));
}

// ---- linked bundles ----

void ZFrameControl::AddLinkedBundle(ZData::IDataBundle* bundle)
{
    if (bundle)
        AddLinkedBundle(DetailOf(bundle));
}

void ZFrameControl::AddLinkedBundle(IBundleDetail* detail)
{
    // A bundle that is already linked is ignored; a second pass would subscribe OnBundleDeleted
    // twice.
    if (!detail || mLinkedBundles.contains(detail->GetBundleID()))
        return;
    detail->SetFrameMode(mFrameMode);
    detail->DetailDeleted.Subscribe(DeletedDelegate(this, &ZFrameControl::OnBundleDeleted));
    mLinkedBundles.insert(detail->GetBundleID(), detail);
    if (mActive)
        AddBundleFrameAdapters(detail);
}

void ZFrameControl::RemoveLinkedBundle(ZData::IDataBundle* bundle)
{
    if (bundle)
        RemoveLinkedBundle(DetailOf(bundle));
}

void ZFrameControl::RemoveLinkedBundle(IBundleDetail* detail)
{
    // The pointer must be the one stored under its id; null and bundles that are not linked are
    // ignored.
    if (!detail || mLinkedBundles.value(detail->GetBundleID(), nullptr) != detail)
        return;
    RemoveBundleFrameAdapters(detail);
    // Done while the bundle is still in the map, because TriggerBundle looks it up there. After
    // the removal the trigger adapter would stay on the input.
    if (!mTriggerBundleID.isNull() && detail->GetBundleID() == mTriggerBundleID)
        ClearStoredTrigger();
    detail->SetFrameMode(ZData::FrameMode::Off);
    detail->DetailDeleted.Unsubscribe(DeletedDelegate(this, &ZFrameControl::OnBundleDeleted));
    mLinkedBundles.remove(detail->GetBundleID());
}

void ZFrameControl::RemoveAllLinkedBundles()
{
    // Works on a copy of the ids, since RemoveLinkedBundle changes the map during the loop.
    const QList<ExperimentUID> ids = mLinkedBundles.keys();
    for (const ExperimentUID& id : ids)
        RemoveLinkedBundle(mLinkedBundles.value(id, nullptr));
}

void ZFrameControl::GetLinkedBundleList(QList<ZData::IDataBundle*>& list) const
{
    list.clear();
    for (IBundleDetail* detail : mLinkedBundles)
        list.append(detail->GetDataBundleInterface());
}

void ZFrameControl::SetFrameMode(ZData::FrameMode::Enum mode)
{
    if (mode == mFrameMode)
        return;
    // Stored as well as passed on, so bundles linked later start in the same mode.
    mFrameMode = mode;
    for (IBundleDetail* detail : mLinkedBundles)
        detail->SetFrameMode(mode);
}

// ---- frame adapters ----

void ZFrameControl::AddAllBundleFrameAdapters()
{
    const QList<ExperimentUID> ids = mLinkedBundles.keys();
    for (const ExperimentUID& id : ids)
        if (IBundleDetail* detail = mLinkedBundles.value(id, nullptr))
            AddBundleFrameAdapters(detail);
}

void ZFrameControl::RemoveAllBundleFrameAdapters()
{
    // The ids are copied and looked up again one by one, so a bundle unlinked during the loop is
    // skipped.
    const QList<ExperimentUID> ids = mLinkedBundles.keys();
    for (const ExperimentUID& id : ids)
        if (IBundleDetail* detail = mLinkedBundles.value(id, nullptr))
            RemoveBundleFrameAdapters(detail);
}

void ZFrameControl::AddBundleFrameAdapters(IBundleDetail* detail)
{
    for (unsigned int position = 0; position < detail->GetNumberOfInputs(); ++position) {
        ZDataInput* input = detail->GetInput(position);
        if (!input || !ReadsARun(*input))
            continue;
        // An input that already has a frame adapter just gets the current lengths. This makes
        // repeated calls harmless: no second adapter and no second subscription.
        auto* existing = static_cast<ZFrameAdapter*>(input->FindDataAdapter(ZData::DataAdapterType::Frame, true));
        if (existing) {
            existing->SetFrameSize(mPreTriggerLength, mPostTriggerLength);
            continue;
        }
        const ZData::DataSourceType::Enum type = SourceTypeOf(*input);
        const bool timeOrIndex =
            type == ZData::DataSourceType::TimeMeasurement || type == ZData::DataSourceType::IndexMeasurement;
        // A time measurement gives timeOrIndex true and timeIndependent false, whatever its
        // independent variable. An index measurement over time gives true for both.
        const bool timeIndependent =
            input->HasTimeIndependentVariable() && type != ZData::DataSourceType::TimeMeasurement;
        auto* adapter = new ZFrameAdapter(timeOrIndex, timeIndependent);
        // Subscribed before the adapter joins the chain, so that no event raised from then on is
        // missed.
        adapter->FrameEnd.Subscribe(FrameEndDelegate(this, &ZFrameControl::OnFrameEnd));
        adapter->AdapterDeletedEvent.Subscribe(FrameDeletedDelegate(this, &ZFrameControl::OnFrameAdapterDeleted));
        input->AddUpstreamAdapter(adapter);
        mFrameAdapters.append(adapter);
        adapter->SetFrameSize(mPreTriggerLength, mPostTriggerLength);
    }
}

void ZFrameControl::RemoveBundleFrameAdapters(IBundleDetail* detail)
{
    for (unsigned int position = 0; position < detail->GetNumberOfInputs(); ++position) {
        ZDataInput* input = detail->GetInput(position);
        // Unlike adding, this does not ask whether the input reads a run: an input may have lost
        // its data since it got its adapter.
        if (!input)
            continue;
        auto* adapter = static_cast<ZFrameAdapter*>(input->FindDataAdapter(ZData::DataAdapterType::Frame, true));
        if (!adapter)
            continue;
        adapter->FrameEnd.Unsubscribe(FrameEndDelegate(this, &ZFrameControl::OnFrameEnd));
        adapter->AdapterDeletedEvent.Unsubscribe(FrameDeletedDelegate(this, &ZFrameControl::OnFrameAdapterDeleted));
        adapter->RemoveAdapter();
        // The deletion handler was unsubscribed above, so the list entry is removed by hand;
        // otherwise it would dangle after the delete.
        mFrameAdapters.removeAll(adapter);
        if (adapter->IsRemovable())
            delete adapter;
    }
}

// ---- frame size ----

// Used by the tests; nothing in the core calls it.
void ZFrameControl::SetFrameSize(double pre, double post)
{
    // Leaving count mode first keeps a later alignment reset from overwriting the lengths given
    // here.
    mFrameCount = 0;
    mPreTriggerLength = pre;
    mPostTriggerLength = post;
    UpdateFrameAdapters();
}

// Used by the tests; nothing in the core calls it.
void ZFrameControl::SetFrameSize(unsigned int count)
{
    mFrameCount = count;
    // Without a trigger the count is just stored; SetTrigger applies it later.
    if (count == 0 || mTriggerBundleID.isNull())
        return;
    if (IBundleDetail* trigger = TriggerBundle()) {
        SubscribeAlignmentReset(trigger);
        UpdatePrePostDataAmount(trigger->GetCurrentAligningInterval());
    }
}

void ZFrameControl::UpdateFrameAdapters()
{
    for (ZFrameAdapter* adapter : mFrameAdapters)
        adapter->SetFrameSize(mPreTriggerLength, mPostTriggerLength);
}

void ZFrameControl::UpdatePrePostDataAmount(double interval)
{
    if (mFrameCount == 0 || !mSoftTriggerAdapter)
        return;
    // The frame starts at the trigger, so nothing lies before it. A count of 100 at an interval of
    // 0.5 gives a length of 50; an interval of 0 or less counts each sample as one unit and gives
    // 100.
    mPreTriggerLength = 0.0;
    mPostTriggerLength = interval > 0.0 ? double(mFrameCount) * interval : double(mFrameCount);
    UpdateFrameAdapters();
}

// ---- the frame cycle ----

void ZFrameControl::OnBundleAlignmentReset(IBundleDetail&, ZAlignmentResetEventArgs& args)
{
    UpdatePrePostDataAmount(args.mInterval);
}

void ZFrameControl::OnTriggered(Conditions::ICondition&, Conditions::ZConditionTriggeredEventArgs& args)
{
    // An imaginary trigger value reaches the adapters as NaN.
    const double at = args.mValue.IsImaginary() ? std::nan("") : args.mValue.GetNumber();
    // A frame that ends at once may make a handler change the list.
    const QList<ZFrameAdapter*> adapters = mFrameAdapters;
    // An adapter deleted by an earlier handler has already left mFrameAdapters, so the check keeps
    // its dead pointer in the copy from being used.
    for (ZFrameAdapter* adapter : adapters)
        if (mFrameAdapters.contains(adapter))
            adapter->Activate(at);
}

void ZFrameControl::OnFrameEnd(ZData::IDataRead&)
{
    // With three open frames the first two ends return here, and the third starts the timer. An
    // adapter without an open frame does not hold up the cycle.
    for (ZFrameAdapter* adapter : mFrameAdapters)
        if (adapter->IsFrameOpen())
            return;
    mFrameCompletionTimer.Start();
}

void ZFrameControl::OnFrameCompletionTimerElapsed(ZTimer&, ZTimerElapsedEventArgs&)
{
    mFrameCompletionTimer.Stop();
    // Armed before the event, so a FrameComplete handler finds the trigger ready and may replace
    // or clear it; nothing is changed afterwards.
    if (mSoftTriggerAdapter)
        mSoftTriggerAdapter->SetArmed(true);
    if (FrameComplete.HasDelegates())
        FrameComplete.Raise(*this);
}

void ZFrameControl::OnSoftTriggerAdapterDeleted(SoftTriggerAdapter& adapter)
{
    if (&adapter != mSoftTriggerAdapter)
        return;
    // The condition is taken from the adapter, not from mTriggerCondition: when a trigger is
    // replaced, that field already names the new condition while the old adapter is being removed.
    adapter.GetCondition().TriggeredEvent.Unsubscribe(TriggeredDelegate(this, &ZFrameControl::OnTriggered));
    mSoftTriggerAdapter = nullptr;
}

void ZFrameControl::OnFrameAdapterDeleted(ZFrameAdapter& adapter)
{
    mFrameAdapters.removeAll(&adapter);
}

void ZFrameControl::OnBundleDeleted(IBundleDetail& detail)
{
    // The bundle is going away, so its mode and inputs are left alone. Frame and trigger adapters
    // on its inputs report their own deletion to the handlers above.
    const ExperimentUID id = detail.GetBundleID();
    if (!mTriggerBundleID.isNull() && id == mTriggerBundleID)
        ForgetTrigger();
    mLinkedBundles.remove(id);
}
