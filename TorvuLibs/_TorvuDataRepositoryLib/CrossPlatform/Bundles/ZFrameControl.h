#pragma once

#include "Enumerations/ZDataNotifications.h"
#include "Events/ZEvent.h"
#include "Events/ZEventHandlerHost.h"
#include "Identifiers/ExperimentUID.h"
#include "Timers/ZTimer.h"

#include <QList>
#include <QMap>

class IBundleDetail;
class SoftTriggerAdapter;
class ZAlignmentResetEventArgs;
class ZDataInput;
class ZFrameAdapter;

namespace Conditions {
class ICondition;
class ZConditionTriggeredEventArgs;
} // namespace Conditions

namespace ZData {
class IDataBundle;
class IDataRead;
} // namespace ZData

// Framed display driven by a software trigger: a trigger adapter on one input
// of the trigger bundle fires the condition, every run input of the linked
// bundles then shows the window around the trigger through its frame adapter,
// and once every window is full the trigger is armed again and FrameComplete
// raised. The adapters belong to the input chains; this object only keeps
// pointers and learns of their deletion. Runs on the data-engine thread.
class ZFrameControl : public ZEventHandlerHost
{
public:
    ZFrameControl();
    ~ZFrameControl() override;
    ZFrameControl(const ZFrameControl&) = delete;
    ZFrameControl& operator=(const ZFrameControl&) = delete;

    ZEvent<ZFrameControl&, ZNullTypelist> FrameComplete;

    void SetActive(bool active);
    // Read by the tests; the core never asks.
    bool IsActive() const { return mActive; }
    // Stored even while inactive; installed while active.
    void SetTrigger(ZData::IDataBundle* bundle, unsigned int index, Conditions::ICondition& condition);
    void ClearTrigger();
    void AddLinkedBundle(ZData::IDataBundle* bundle);
    void AddLinkedBundle(IBundleDetail* detail);
    void RemoveLinkedBundle(ZData::IDataBundle* bundle);
    void RemoveLinkedBundle(IBundleDetail* detail);
    void RemoveAllLinkedBundles();
    // In bundle id order.
    // Part of the operations this class offers; only the tests call it today.
    void GetLinkedBundleList(QList<ZData::IDataBundle*>& list) const;
    void SetFrameMode(ZData::FrameMode::Enum mode);
    ZData::FrameMode::Enum GetFrameMode() const { return mFrameMode; }
    // Lengths in the unit of the independent variable; leaves count mode.
    void SetFrameSize(double pre, double post);
    // Count mode: the frame is count aligned samples after the trigger; 0 leaves the lengths.
    void SetFrameSize(unsigned int count);
    void UpdateFrameAdapters();
    void UpdatePrePostDataAmount(double interval);

    // Read by the tests; the core never asks.
    double GetPreTriggerLength() const { return mPreTriggerLength; }
    double GetPostTriggerLength() const { return mPostTriggerLength; }
    // Part of the operations this class offers; only the tests call it today.
    unsigned int GetFrameCount() const { return mFrameCount; }
    // Read by the tests; the core never asks.
    unsigned int GetTriggerInputIndex() const { return mTriggerInputIndex; }
    Conditions::ICondition* GetTriggerCondition() const { return mTriggerCondition; }
    SoftTriggerAdapter* GetSoftTriggerAdapter() const { return mSoftTriggerAdapter; }
    const QList<ZFrameAdapter*>& GetFrameAdapters() const { return mFrameAdapters; }

private:
    void SetTrigger(ZDataInput* input, Conditions::ICondition& condition);
    void ClearTrigger(ZDataInput* input);
    // Takes the trigger adapter off the trigger input and forgets the trigger.
    void ClearStoredTrigger();
    void ForgetTrigger();
    IBundleDetail* TriggerBundle() const;
    void AddAllBundleFrameAdapters();
    void RemoveAllBundleFrameAdapters();
    void AddBundleFrameAdapters(IBundleDetail* detail);
    void RemoveBundleFrameAdapters(IBundleDetail* detail);
    void SubscribeAlignmentReset(IBundleDetail* detail);
    void UnsubscribeAlignmentReset(IBundleDetail* detail);

    void OnBundleDeleted(IBundleDetail& detail);
    void OnBundleAlignmentReset(IBundleDetail& detail, ZAlignmentResetEventArgs& args);
    void OnTriggered(Conditions::ICondition& condition, Conditions::ZConditionTriggeredEventArgs& args);
    void OnSoftTriggerAdapterDeleted(SoftTriggerAdapter& adapter);
    void OnFrameEnd(ZData::IDataRead& read);
    void OnFrameAdapterDeleted(ZFrameAdapter& adapter);
    void OnFrameCompletionTimerElapsed(ZTimer& timer, ZTimerElapsedEventArgs& args);

    bool mActive = true;
    SoftTriggerAdapter* mSoftTriggerAdapter = nullptr;
    QMap<ExperimentUID, IBundleDetail*> mLinkedBundles;
    QList<ZFrameAdapter*> mFrameAdapters;
    ExperimentUID mTriggerBundleID;
    unsigned int mTriggerInputIndex = 0xFFFFFFFFu;
    Conditions::ICondition* mTriggerCondition = nullptr;
    double mPreTriggerLength = 0.0;
    double mPostTriggerLength = 10.0;
    unsigned int mFrameCount = 0;
    ZData::FrameMode::Enum mFrameMode = ZData::FrameMode::Off;
    ZTimer mFrameCompletionTimer;
};
