/*
 * Puts the repository into replay of one stored run and takes it out again. A start looks up the
 * run's id, subscribes to the replay control's time event and hands id and control to the data
 * sources; from then on each time event is passed to the live measurements as a new replay time. A
 * stop pauses the control, drops the subscription and clears the shared collection kind and data
 * set id. Time sync sources are passed on to the data timer.
 */
#include "Repository/ZDataRepository.h"

#include "Events/ZDelegate.h"
#include "Parameters/ZDataParameterManager.h"
#include "Sources/IDataTimeSyncAndControl.h"
#include "Sources/ZDataMeasurement.h"
#include "Sources/ZDataTimer.h"

namespace {

using ReplayDelegate = ZTwoArgDelegate<ZDataRepository, ZDataRepository, ZData::IDataReplayControl&,
                                       ZData::ZDataReplayTimeUpdatedEventArgs&>;

} // namespace

// Used by the tests; nothing in the core calls it.
void ZDataRepository::StartDataReplay(ZData::DataParameter::DataGroup::Enum, unsigned int run)
{
    // A second start during replay is ignored, so the time event gets one subscription and the one
    // Unsubscribe in StopDataReplay undoes it.
    if (mCollectionKind == CollectionKind::Replay)
        return;
    const ZDataParameterManager* parameters = ZDataParameterManager::Instance();
    const ExperimentUID id = parameters ? parameters->GetUniqueRunGroupID(run) : ZData::NullUniqueGroupID;
    // A run without a row has nothing to replay: entering replay for it would refuse every later start.
    if (id == ZData::NullUniqueGroupID)
        return;
    ZData::IDataReplayControl* control = GetDataReplayControl();
    if (!control)
        return;
    // Stays set until the last source has been started, since until then the collection kind
    // already says Replay while some sources do not replay yet.
    mReplayTransitionInProgress = true;
    mCollectionKind = CollectionKind::Replay;
    control->ReplayTimeUpdatedEvent.Subscribe(ReplayDelegate(this, &ZDataRepository::OnReplayTimeUpdated));
    mCollectionDataSetID = id;
    for (int i = 0; i < mDataSources.size(); ++i) {
        if (ZDataMeasurement* measurement = LiveDataMeasurementOf(mDataSources.at(i)))
            measurement->StartDataReplay(id, control);
        else
            StartVideoReplayOf(mDataSources.at(i), id, control);
    }
    mReplayTransitionInProgress = false;
}

void ZDataRepository::OnReplayTimeUpdated(ZData::IDataReplayControl&, ZData::ZDataReplayTimeUpdatedEventArgs& args)
{
    const double time = args.mReplayTime.GetValue();
    for (int i = 0; i < mDataSources.size(); ++i)
        if (ZDataMeasurement* measurement = LiveDataMeasurementOf(mDataSources.at(i)))
            measurement->GotoReplayTime(time);
}

void ZDataRepository::StopDataReplay()
{
    mReplayTransitionInProgress = true;
    if (ZData::IDataReplayControl* control = GetDataReplayControl()) {
        control->Pause();
        // The delegate is built afresh here, so it must name the same object and method as the one
        // subscribed in StartDataReplay to match it.
        control->ReplayTimeUpdatedEvent.Unsubscribe(
            ReplayDelegate(this, &ZDataRepository::OnReplayTimeUpdated));
    }
    mCollectionKind = CollectionKind::None;
    for (int i = 0; i < mDataSources.size(); ++i) {
        if (ZDataMeasurement* measurement = LiveDataMeasurementOf(mDataSources.at(i)))
            measurement->StopDataReplay();
        else
            StopVideoReplayOf(mDataSources.at(i));
    }
    mCollectionDataSetID = ZData::NullUniqueGroupID;
    mReplayTransitionInProgress = false;
}

void ZDataRepository::RegisterDataReplayTimeSync(ZData::IDataTimeSyncAndControl* source)
{
    if (source && mDataTimer)
        mDataTimer->AddDataReplayTimeSyncAndControl(source);
}

void ZDataRepository::UnregisterDataReplayTimeSync(ZData::IDataTimeSyncAndControl* source)
{
    if (source && mDataTimer)
        mDataTimer->RemoveDataReplayTimeSyncAndControl(source);
}
