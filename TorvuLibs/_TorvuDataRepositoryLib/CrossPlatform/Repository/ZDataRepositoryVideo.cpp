/*
 * Sends the repository's video work to one of two kinds of source, video files or video snapshots.
 * Recording, deleting, recovering and replaying start from a plain ZDataSource pointer: the two
 * Live... helpers test it in turn, and whichever returns non-null gets the call. A null, deleted
 * or other source matches neither helper, so the call does nothing. New sources reach the shared
 * mDataSources list through AddVideoDataSource, or through _AddDataSource when they are read from
 * XML.
 */
#include "Repository/ZDataRepository.h"

#include "Identifiers/ZExperimentUIDManager.h"
#include <QDomElement>

#include "Repository/ZRepositoryEventArgs.h"
#include "Sources/ZVideoAnalysisMeasurement.h"
#include "Sources/ZVideoDataSource.h"
#include "Sources/ZVideoSnapshotDataSource.h"

using Kind = ZData::DataSourceType;

// The null test has to come first, since the other two tests call into the source. The cast can
// still give null if the type tag and the real class disagree, so callers test the result and not
// the tag.
ZVideoDataSource* ZDataRepository::LiveVideoFileSourceOf(ZDataSource* source)
{
    if (!source || source->IsDeleted() || source->GetDataSourceType() != Kind::VideoDataSource)
        return nullptr;
    return dynamic_cast<ZVideoDataSource*>(source);
}

ZVideoSnapshotDataSource* ZDataRepository::LiveVideoSnapshotSourceOf(ZDataSource* source)
{
    if (!source || source->IsDeleted() || source->GetDataSourceType() != Kind::VideoSnapshotDataSource)
        return nullptr;
    return dynamic_cast<ZVideoSnapshotDataSource*>(source);
}

// Both pointers must refer to the same object: source is its interface for name, token and event,
// object is its base class for the list. If either is null, nothing is listed and the empty token
// comes back. Duplicates are not looked for, so a source should be passed in once.
ZDataToken ZDataRepository::AddVideoDataSource(const QString& name, ZData::IVideoDataSource* source,
                                               ZDataSource* object)
{
    if (!source || !object)
        return ZDataToken::EMPTY_TOKEN;
    const ZDataToken token = source->GetDataToken();
    source->SetLongName(name);
    mDataSources.append(object);
    // Raised after naming and appending, so handlers find the source named and already in
    // mDataSources. The arguments live on the stack and are gone once Raise returns, so a handler
    // must not keep a pointer to them.
    if (DataSourceAdded.HasDelegates()) {
        ZData::ZDataSourceEventArgs args(source);
        DataSourceAdded.Raise(*this, args);
    }
    return token;
}

// The new source gets a fresh id and its name but is not put in mDataSources, unlike a snapshot
// source. The caller has to hand it to AddVideoDataSource to have it listed and announced.
ZData::IVideoFileDataSource* ZDataRepository::CreateVideoDataSource(const QString& name)
{
    auto* source = new ZVideoDataSource(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID());
    source->SetLongName(name);
    return source;
}

ZData::IVideoSnapshotDataSource* ZDataRepository::CreateVideoSnapshotDataSource(const QString& name,
                                                                               bool withoutSensor)
{
    auto* source =
        new ZVideoSnapshotDataSource(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(), withoutSensor);
    // The one pointer converts to both parameter types. This call already lists the source, so the
    // caller must not add it again.
    AddVideoDataSource(name, source, source);
    return source;
}

// The way from ZDataSource to the video interface leads through the concrete class, which has both
// as bases; hence the two helpers. A deleted source gives null even if FindDataSource still
// returns it.
ZData::IVideoDataSource* ZDataRepository::GetVideoDataSource(const ExperimentUID& id) const
{
    ZDataSource* source = FindDataSource(id);
    if (ZVideoDataSource* video = LiveVideoFileSourceOf(source))
        return video;
    if (ZVideoSnapshotDataSource* snapshots = LiveVideoSnapshotSourceOf(source))
        return snapshots;
    return nullptr;
}

void ZDataRepository::StartVideoRecordingOf(ZDataSource* source, const ExperimentUID& id,
                                            ZData::DataParameter::DataGroup::Enum group, unsigned int number,
                                            ZData::RecordingMode::Enum mode)
{
    // The inner test must not fall through to the else branch, so the braces matter: a video
    // source that does not track runs is simply skipped.
    if (ZVideoDataSource* video = LiveVideoFileSourceOf(source)) {
        if (video->DataSetsTrackRuns())
            video->StartRecordingData(id, group, number, mode);
    } else if (ZVideoSnapshotDataSource* snapshots = LiveVideoSnapshotSourceOf(source)) {
        if (snapshots->DataSetsTrackRuns())
            snapshots->StartRecordingData(id, group, number, mode);
    }
}

// Snapshot sources are kept and stopped like video sources, so that a run's
// snapshot set started in pre-start is listed, and its offset is taken at the stop.
void ZDataRepository::KeepVideoRecordingOf(ZDataSource* source, double triggerTime, bool keepPreTrigger)
{
    // There is no mode parameter here as there is in StartVideoRecordingOf; what is kept is always
    // kept as Continuous.
    if (ZVideoDataSource* video = LiveVideoFileSourceOf(source)) {
        if (video->DataSetsTrackRuns())
            video->StartKeepingData(triggerTime, keepPreTrigger, ZData::RecordingMode::Continuous);
    } else if (ZVideoSnapshotDataSource* snapshots = LiveVideoSnapshotSourceOf(source)) {
        if (snapshots->DataSetsTrackRuns())
            snapshots->StartKeepingData(triggerTime, keepPreTrigger, ZData::RecordingMode::Continuous);
    }
}

// DataSetsTrackRuns is not asked here, so the stop also reaches live sources that the start and
// keep calls passed over.
void ZDataRepository::StopVideoRecordingOf(ZDataSource* source)
{
    if (ZVideoDataSource* video = LiveVideoFileSourceOf(source))
        video->StopRecordingData();
    else if (ZVideoSnapshotDataSource* snapshots = LiveVideoSnapshotSourceOf(source))
        snapshots->StopRecordingData();
}

// The id names a set inside the source, not the source itself. keepRecoverable is passed on
// unchanged, and RecoverVideoSetOf is the counterpart that asks for the set back.
void ZDataRepository::DeleteVideoSetOf(ZDataSource* source, const ExperimentUID& id, bool keepRecoverable)
{
    if (ZVideoDataSource* video = LiveVideoFileSourceOf(source))
        video->DeleteFileSet(id, keepRecoverable);
    else if (ZVideoSnapshotDataSource* snapshots = LiveVideoSnapshotSourceOf(source))
        snapshots->DeleteVideoSnapshotSet(id, keepRecoverable);
}

void ZDataRepository::RecoverVideoSetOf(ZDataSource* source, const ExperimentUID& id)
{
    if (ZVideoDataSource* video = LiveVideoFileSourceOf(source))
        video->RecoverFileSet(id);
    else if (ZVideoSnapshotDataSource* snapshots = LiveVideoSnapshotSourceOf(source))
        snapshots->RecoverVideoSnapshotSet(id);
}

// The control goes to snapshot sources alone; a video file source starts its replay from the set
// id and never sees it.
void ZDataRepository::StartVideoReplayOf(ZDataSource* source, const ExperimentUID& id,
                                         ZData::IDataReplayControl* control)
{
    if (ZVideoDataSource* video = LiveVideoFileSourceOf(source))
        video->StartDataReplay(id);
    else if (ZVideoSnapshotDataSource* snapshots = LiveVideoSnapshotSourceOf(source))
        snapshots->StartDataReplay(id, control);
}

void ZDataRepository::StopVideoReplayOf(ZDataSource* source)
{
    if (ZVideoDataSource* video = LiveVideoFileSourceOf(source))
        video->StopDataReplay();
    else if (ZVideoSnapshotDataSource* snapshots = LiveVideoSnapshotSourceOf(source))
        snapshots->StopDataReplay();
}

// Asks each live video or snapshot source in list order and stops at the first that has
// information for this group and number. Sets held by a deleted source do not count.
bool ZDataRepository::HasVideoSetOf(ZData::DataParameter::DataGroup::Enum group, unsigned int number) const
{
    for (ZDataSource* source : mDataSources) {
        if (ZVideoDataSource* video = LiveVideoFileSourceOf(source)) {
            if (video->GetDataInfo(group, number))
                return true;
        } else if (ZVideoSnapshotDataSource* snapshots = LiveVideoSnapshotSourceOf(source)) {
            if (snapshots->GetDataInfo(group, number))
                return true;
        }
    }
    return false;
}

// Any type other than VideoDataSource creates a snapshot source, so callers must pass one of the
// two video types.
void ZDataRepository::OpenVideoDataSource(QDomElement& element, ZData::DataSourceType::Enum type)
{
    const ExperimentUID id(element.attribute(QStringLiteral("EUID")));
    ZDataSource* listed = FindDataSource(id);
    // A listed source of the same id and type is read again in place. Pointers to it held
    // elsewhere stay valid, and no second object with that id is made.
    if (listed && listed->GetDataSourceType() == type) {
        listed->Open(element);
        return;
    }
    ZDataSource* source = nullptr;
    if (type == Kind::VideoDataSource)
        source = new ZVideoDataSource(id);
    else
        source = new ZVideoSnapshotDataSource(id);
    // The source is read before it is offered to the repository, so it has its content by the time
    // it is listed. If _AddDataSource returns false the object still belongs to this method and is
    // deleted; after true it must be left alone.
    source->Open(element);
    if (!_AddDataSource(source))
        delete source;
}

ZDataToken ZDataRepository::AddVideoAnalysisMeasurement(ZData::GenericMeasurementType::Enum genericType,
                                                        const QString& name, const QString& qualifier,
                                                        ZData::IndependentVariableType::Enum independentType,
                                                        Zelka::IVideoSensor* sensor, ZData::IAnalysisObjectInfo* info)
{
    auto* measurement = new ZVideoAnalysisMeasurement(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(),
                                                      genericType, independentType);
    measurement->SetVideoSensor(sensor);
    measurement->SetAnalysisObjectInfo(info);
    measurement->SetDataSourceNameQualifier(qualifier);
    // A measurement added while a replay is the current collection has to join the data set being
    // replayed, or it would sit idle beside the others. This happens before AddNewDataMeasurement,
    // so the measurement is fully set up when it is added.
    if (mCollectionKind == CollectionKind::Replay)
        measurement->StartDataReplay(mCollectionDataSetID, GetDataReplayControl());
    return AddNewDataMeasurement(name, measurement);
}
