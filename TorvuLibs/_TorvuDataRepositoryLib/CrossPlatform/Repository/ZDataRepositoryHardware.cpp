/*
 * Keeps the repository's sources in step with hardware events. An added measurement becomes a
 * source under the measurement's own identifier, by which later events find it again. A
 * recoverable removal keeps the source as a deleted one, which a restore event reconnects and
 * recovers; other removals drop it for good. Virtual measurements follow their base through the
 * relationships stored on it. The query handlers answer whether hardware may go, judged by
 * references and recorded data. Listeners may change the source list while a handler runs, so
 * several handlers look a source up again before touching it.
 */
#include "Repository/ZDataRepository.h"

#include "Sources/ZSensorMeasurement.h"
#include "Sources/ZVideoDataSource.h"
#include "Sources/ZVideoSnapshotDataSource.h"
#include "Sources/ZTimeMeasurement.h"
#include "Zelka/IInterface.h"
#include "Zelka/IMeasurement.h"
#include "Zelka/ISensor.h"
#include "Zelka/IVideoMeasurement.h"
#include "Zelka/IVideoSensor.h"
#include "Zelka/IZelka.h"

namespace {

// Accepts null and returns null for it, so the result of a lookup can be passed in directly.
// Sources of another type also give null.
ZSensorMeasurement* AsSensorMeasurement(ZDataSource* source)
{
    return source && source->GetDataSourceType() == ZData::DataSourceType::SensorMeasurement
        ? dynamic_cast<ZSensorMeasurement*>(source)
        : nullptr;
}

// The virtual measurements made from the source, in the records kept for live and for deleted ones.
QList<ExperimentUID> VirtualMeasurementIDs(const ZDataSource* source)
{
    // Both records are needed: a virtual measurement deleted along with its base is no longer
    // listed among the live ones.
    return source->GetRelatedDataSourceIDs(ZDataRelationshipType::DerivedFrom,
                                           ZRelatedDataSourceType::VirtualMeasurement, false)
        + source->GetRelatedDataSourceIDs(ZDataRelationshipType::DerivedFrom,
                                          ZRelatedDataSourceType::VirtualMeasurement, true);
}

// Whether the source holds what the user would lose with its hardware: a
// reference (a display, say) or recorded data.
bool IsInUse(const ZDataSource* source)
{
    if (source->GetMeasurementReferenceCount() != 0)
        return true;
    // Data sets are counted only for types that can hold them. The cast is needed because
    // CountDataSets takes a pointer that is not const; the source is only being asked here.
    return ZDataRepository::IsDataMeasurementType(source->GetDataSourceType())
        && ZDataRepository::CountDataSets(const_cast<ZDataSource*>(source)) != 0;
}

} // namespace

// Can find several sources, since a virtual measurement is connected to the same hardware
// measurement as its base. Null finds none. Deleted sources are not filtered out.
QList<ZSensorMeasurement*> ZDataRepository::SensorMeasurementsOf(const Zelka::IMeasurement* measurement) const
{
    QList<ZSensorMeasurement*> found;
    for (ZDataSource* source : mDataSources) {
        ZSensorMeasurement* sensorMeasurement = AsSensorMeasurement(source);
        if (sensorMeasurement && measurement && sensorMeasurement->GetMeasurement() == measurement)
            found.append(sensorMeasurement);
    }
    // The caller gets a list of its own, so it can go on iterating while mDataSources changes; the
    // pointers in it may go stale, though, and need a check against mDataSources.
    return found;
}

// The same search by sensor, which gathers the sources of all the sensor's measurements. Callers
// that want live sources only must test for deletion themselves.
QList<ZSensorMeasurement*> ZDataRepository::SensorMeasurementsOfSensor(const Zelka::ISensor* sensor) const
{
    QList<ZSensorMeasurement*> found;
    for (ZDataSource* source : mDataSources) {
        ZSensorMeasurement* sensorMeasurement = AsSensorMeasurement(source);
        if (sensorMeasurement && sensor && sensorMeasurement->GetSensor() == sensor)
            found.append(sensorMeasurement);
    }
    return found;
}

void ZDataRepository::RemoveTimeAssociations(const ZDataToken& token)
{
    // Either master may be absent, and the token is taken out of both.
    for (ZTimeMeasurement* master : {mMasterTime, mMasterDateTime})
        if (master)
            master->RemoveAssociation(token);
}

// Creates the source for a new hardware measurement, or brings back the deleted one if the
// measurement returns. The order is fixed: connect, list, settle the names, tell the listeners,
// then associate with time.
void ZDataRepository::OnMeasurementAdded(Zelka::IZelka& hardware, Zelka::MeasurementAddedEventArgs& args)
{
    Zelka::IMeasurement* measurement = args.mMeasurement;
    if (!measurement)
        return;
    const ExperimentUID id = measurement->GetExperimentUID();
    // A measurement that comes back takes the restore path, so its old source with its data is
    // used again and no second one is created.
    if (args.mReAdded && FindDeletedDataSource(id)) {
        Zelka::MeasurementEventArgs restored(measurement);
        OnMeasurementRestored(hardware, restored);
        return;
    }
    // A second live source of one identifier could never be told apart from the first.
    if (FindDataSource(id))
        return;
    auto* sensorMeasurement = new ZSensorMeasurement(id);
    // Connected before it is listed, so a source that fails to connect is never seen by others. Up
    // to this point the handler is its sole owner and must delete it.
    if (!sensorMeasurement->ConnectToMeasurement(measurement)) {
        delete sensorMeasurement;
        return;
    }
    // Taken before the listeners hear of the source, so they find the reference already counted.
    if (mAutoReferenceSensorMeasurements)
        sensorMeasurement->AddMeasurementReference();
    mDataSources.append(sensorMeasurement);
    // Runs after the source is in the list, because the newcomer can make the names of like
    // measurements ambiguous, and theirs may have to change too.
    DetermineWhichMeasurementsNeedToShowChannelID();
    DetermineWhichMeasurementsNeedToShowSymbolChannelID();
    if (DataSourceAdded.HasDelegates()) {
        ZData::ZDataSourceEventArgs added(sensorMeasurement->GetDataSourceInterface());
        DataSourceAdded.Raise(*this, added);
    }
    // A listener may have removed the source. The pointer is only compared here, and it is used
    // for its token only if it is still listed.
    if (mDataSources.contains(sensorMeasurement))
        AddIndpendentMeasurementAssociation(sensorMeasurement->GetDataToken());
}

// Removes the source of the measurement together with the virtual measurements made from it.
// Recoverable ones are handled fully in the first loop; for the others that loop only ends the
// time associations, and the second loop removes them.
void ZDataRepository::OnMeasurementRemoved(Zelka::IZelka&, Zelka::MeasurementRemovedEventArgs& args)
{
    if (!args.mMeasurement)
        return;
    const ExperimentUID id = args.mMeasurement->GetExperimentUID();
    const ZDataSource* source = FindDataSource(id);
    if (!source)
        return;
    // The virtual measurements go first, their base last.
    QList<ExperimentUID> ids = source->GetRelatedDataSourceIDs(ZDataRelationshipType::DerivedFrom,
                                                               ZRelatedDataSourceType::VirtualMeasurement);
    // Identifiers are collected, not pointers, because removing one source may take others with
    // it.
    ids.append(id);
    for (const ExperimentUID& each : ids) {
        // Looked up afresh in each round; one that has gone in the meantime is skipped.
        ZDataSource* live = FindDataSource(each);
        if (!live)
            continue;
        // Done while the source is still live, since its token is read from it.
        RemoveTimeAssociations(live->GetDataToken());
        if (!args.mRecoverable)
            continue;
        // Resolved before the removal, because the conversion reads the source, which may no
        // longer exist afterwards.
        ZSensorMeasurement* sensorMeasurement = AsSensorMeasurement(live);
        RemoveDataSourceFromList(each, true);
        // A listener of the deletion may have removed it for good.
        if (sensorMeasurement && mDataSources.contains(live))
            sensorMeasurement->DisconnectFromMeasurement();
    }
    // A separate pass, so that no source is destroyed before the time masters have let go of the
    // whole group.
    if (!args.mRecoverable)
        for (const ExperimentUID& each : ids)
            RemoveDataSourceFromList(each, false);
    // With fewer measurements left, some names may no longer need their channel to be told apart.
    DetermineWhichMeasurementsNeedToShowChannelID();
    DetermineWhichMeasurementsNeedToShowSymbolChannelID();
}

// Undoes a recoverable removal: the base comes back first, then its virtual measurements. If no
// deleted source has the identifier, nothing happens.
void ZDataRepository::OnMeasurementRestored(Zelka::IZelka&, Zelka::MeasurementEventArgs& args)
{
    Zelka::IMeasurement* measurement = args.mMeasurement;
    ZDataSource* source = measurement ? FindDeletedDataSource(measurement->GetExperimentUID()) : nullptr;
    if (!source)
        return;
    // Read before recovery: a recovered virtual measurement moves its record back among the live ones.
    const QList<ExperimentUID> virtualIDs = VirtualMeasurementIDs(source);
    // Connected before the recovery, so that whoever is told of it finds a source bound to its
    // hardware.
    if (ZSensorMeasurement* sensorMeasurement = AsSensorMeasurement(source))
        sensorMeasurement->ConnectToMeasurement(measurement);
    // From here on the base is not touched again; the rest works from the saved identifiers.
    RecoverDataSource(source->GetID());
    for (const ExperimentUID& virtualID : virtualIDs) {
        // A virtual measurement that is not among the deleted ones is left alone.
        ZDataSource* deleted = FindDeletedDataSource(virtualID);
        if (!deleted)
            continue;
        // It is bound to the hardware measurement of its base, as AddVirtualSensorMeasurement did
        // when it was made.
        if (ZSensorMeasurement* virtualMeasurement = AsSensorMeasurement(deleted))
            virtualMeasurement->ConnectToMeasurement(measurement);
        RecoverDataSource(virtualID);
    }
    // Returning measurements may collide with like ones again, as added ones do.
    DetermineWhichMeasurementsNeedToShowChannelID();
    DetermineWhichMeasurementsNeedToShowSymbolChannelID();
}

// A measurement without a live source may go. One with a live source may go only if nothing refers
// to it and it has no data sets: a single reference is enough for a no.
void ZDataRepository::OnCanRemoveMeasurement(Zelka::IZelka&, Zelka::MeasurementQueryEventArgs& args)
{
    const ZDataSource* source = args.mMeasurement ? FindDataSource(args.mMeasurement->GetExperimentUID()) : nullptr;
    args.mAnswer = !source || !IsInUse(source);
}

// Judges the whole sensor. Recorded data in one measurement settles the answer at once, while
// references are summed and tested at the end: counts of 0, 0 and 1 give a no. A null sensor may
// go.
void ZDataRepository::OnCanRemoveSensor(Zelka::IZelka&, Zelka::SensorQueryEventArgs& args)
{
    if (!args.mSensor) {
        args.mAnswer = true;
        return;
    }
    int references = 0;
    for (Zelka::IMeasurement* measurement : args.mSensor->Measurements(false)) {
        // Measurements without a live source have nothing to lose and add nothing to the sum.
        ZDataSource* source = measurement ? FindDataSource(measurement->GetExperimentUID()) : nullptr;
        if (!source)
            continue;
        references += source->GetMeasurementReferenceCount();
        if (IsDataMeasurementType(source->GetDataSourceType()) && CountDataSets(source) != 0) {
            args.mAnswer = false;
            return;
        }
    }
    args.mAnswer = references == 0;
}

// Lets each source on the measurement, virtual ones included, check its own connection. Membership
// is tested in each round, as an earlier check may have led to a removal.
void ZDataRepository::OnMeasurementValid(Zelka::IZelka&, Zelka::MeasurementEventArgs& args)
{
    for (ZSensorMeasurement* sensorMeasurement : SensorMeasurementsOf(args.mMeasurement))
        if (mDataSources.contains(sensorMeasurement))
            sensorMeasurement->CheckConnection();
}

void ZDataRepository::OnMeasurementInvalid(Zelka::IZelka& hardware, Zelka::MeasurementEventArgs& args)
{
    // The check takes no argument that says valid or invalid, so both events can share one path.
    OnMeasurementValid(hardware, args);
}

// Renews the name qualifiers of the sensor's live sources, then decides once for all measurements
// which of them have to show their channel.
void ZDataRepository::OnSensorChannelIDNameChanged(Zelka::IZelka&, Zelka::SensorEventArgs& args)
{
    const Zelka::IInterface* sensorInterface = args.mSensor ? args.mSensor->GetInterface() : nullptr;
    for (ZSensorMeasurement* sensorMeasurement : SensorMeasurementsOfSensor(args.mSensor)) {
        if (sensorMeasurement->IsDeleted() || !mDataSources.contains(sensorMeasurement))
            continue;
        const QString qualifier = sensorMeasurement->GetMeasurement()->GetUniqueChannelIDString();
        // The channel's own text has precedence, and the interface's qualifier is the fallback. If
        // neither exists, the present qualifier stays.
        if (!qualifier.isEmpty())
            sensorMeasurement->SetDataSourceNameQualifier(qualifier);
        else if (sensorInterface && sensorInterface->HasQualifiedName())
            sensorMeasurement->SetDataSourceNameQualifier(sensorInterface->GetQualifierString());
    }
    // Left until after the loop, so the decision rests on the new qualifiers of all the sources.
    DetermineWhichMeasurementsNeedToShowChannelID();
    DetermineWhichMeasurementsNeedToShowSymbolChannelID();
}

// One handler serves both directions: the sources are only told to check, and they find the
// present state themselves.
void ZDataRepository::OnSensorConnectedOrDisconnected(Zelka::IZelka&, Zelka::SensorEventArgs& args)
{
    for (ZSensorMeasurement* sensorMeasurement : SensorMeasurementsOfSensor(args.mSensor))
        if (!sensorMeasurement->IsDeleted() && mDataSources.contains(sensorMeasurement))
            sensorMeasurement->CheckConnection();
}

// Moves the default colour of a cart's measurements along when the cart changes between red and
// blue. It is all or nothing: one measurement that does not qualify leaves the whole cart as it
// was.
void ZDataRepository::OnInterfaceSubtypeChanged(Zelka::IZelka&, Zelka::InterfaceSubtypeChangedEventArgs& args)
{
    const Zelka::IInterface* cart = args.mInterface;
    // A change from the subtype None is no swap of colours and is ignored, as are interfaces of
    // other types.
    if (!cart || cart->GetInterfaceType() != ZData::InterfaceType::WirelessRoverly
        || args.mOldSubtype == ZData::InterfaceSubType::None)
        return;
    ZColor from;
    ZColor to;
    // Only the two swaps between red and blue set the colours; any other pair of subtypes ends the
    // handler.
    if (args.mOldSubtype == ZData::InterfaceSubType::RedRoverly
        && args.mNewSubtype == ZData::InterfaceSubType::BlueRoverly) {
        from = ZData::RoverlyColorRed;
        to = ZData::RoverlyColorBlue;
    } else if (args.mOldSubtype == ZData::InterfaceSubType::BlueRoverly
               && args.mNewSubtype == ZData::InterfaceSubType::RedRoverly) {
        from = ZData::RoverlyColorBlue;
        to = ZData::RoverlyColorRed;
    } else {
        return;
    }
    // Only a cart whose measurements all still show the one default colour, and hold no data, changes.
    QList<ZSensorMeasurement*> collected;
    // Collects first and changes nothing yet, so that leaving early cannot result in a cart of
    // mixed colours.
    for (ZDataSource* source : mDataSources) {
        ZSensorMeasurement* sensorMeasurement = AsSensorMeasurement(source);
        if (!sensorMeasurement || sensorMeasurement->IsDeleted())
            continue;
        const Zelka::ISensor* sensor = sensorMeasurement->GetSensor();
        if (!sensor || sensor->GetInterface() != cart)
            continue;
        // Each measurement is compared with the first one collected. If two are red and the third
        // is green, the handler returns and all three keep their colours.
        if (sensorMeasurement->HasData() || !sensorMeasurement->GetUsePreferredColor()
            || (!collected.isEmpty()
                && sensorMeasurement->GetPreferredColor() != collected.first()->GetPreferredColor()))
            return;
        collected.append(sensorMeasurement);
    }
    // The shared colour must also be the default of the old subtype; a cart that is green
    // throughout is left alone.
    if (collected.isEmpty() || collected.first()->GetPreferredColor() != from)
        return;
    // Setting a colour may set off listeners, so each source is looked for in the list before its
    // turn.
    for (ZSensorMeasurement* sensorMeasurement : collected)
        if (mDataSources.contains(sensorMeasurement))
            sensorMeasurement->SetPreferredColor(to);
}

// The batches concern the master time measurements; without them there is nothing to tell.
// A sensor's measurements come and go together: the time masters evaluate once at the end.
void ZDataRepository::BatchTimeAssociations(bool begin)
{
    // Both masters are treated alike, and one that does not exist is skipped. Each begin needs its
    // matching end, because the evaluation waits for that.
    for (ZTimeMeasurement* master : {mMasterTime, mMasterDateTime}) {
        if (!master)
            continue;
        if (begin)
            master->BeginBatchAddRemove();
        else
            master->EndBatchAddRemove();
    }
}

// Opens the batch that OnEndAddingMeasurementsHandler closes; the added events of the sensor's
// measurements are expected between the two.
void ZDataRepository::OnBeginAddingMeasurementsHandler(Zelka::IZelka&, Zelka::SensorEventArgs&)
{
    BatchTimeAssociations(true);
}

void ZDataRepository::OnEndAddingMeasurementsHandler(Zelka::IZelka&, Zelka::SensorEventArgs&)
{
    BatchTimeAssociations(false);
}

// Removal uses the same bracket as adding, since each measurement that goes also changes the
// associations of the time masters.
void ZDataRepository::OnBeginRemovingMeasurementsHandler(Zelka::IZelka&, Zelka::SensorEventArgs&)
{
    BatchTimeAssociations(true);
}

void ZDataRepository::OnEndRemovingMeasurementsHandler(Zelka::IZelka&, Zelka::SensorEventArgs&)
{
    BatchTimeAssociations(false);
}

// A sensor's measurements arrive on their own events.
void ZDataRepository::OnSensorAdded(Zelka::IZelka&, Zelka::SensorEventArgs&) {}

// Cameras themselves leave the repository unchanged; only their video measurements count.
void ZDataRepository::OnVideoSensorAdded(Zelka::IZelka&, Zelka::VideoSensorEventArgs&) {}

void ZDataRepository::OnVideoSensorRemoved(Zelka::IZelka&, Zelka::VideoSensorRemovedEventArgs&) {}

void ZDataRepository::OnVideoSensorRestored(Zelka::IZelka&, Zelka::VideoSensorEventArgs&) {}

void ZDataRepository::OnVideoSensorConnected(Zelka::IZelka&, Zelka::VideoSensorConnectionEventArgs&) {}

void ZDataRepository::OnVideoSensorDisconnected(Zelka::IZelka&, Zelka::VideoSensorConnectionEventArgs&) {}

// A camera's video measurement becomes a video source, or a snapshot source
// when its camera takes snapshots; the source carries the measurement's identifier.
void ZDataRepository::OnVideoMeasurementAdded(Zelka::IZelka&, Zelka::VideoMeasurementEventArgs& args)
{
    Zelka::IVideoMeasurement* measurement = args.mVideoMeasurement;
    if (!measurement)
        return;
    const ExperimentUID id = measurement->GetMeasurementID();
    const QString name = measurement->GetMeasurementName();
    Zelka::IVideoSensor* camera = measurement->GetVideoSensor();
    // A measurement without a camera falls through to the plain video source.
    if (camera && camera->TakesSnapshots()) {
        auto* source = new ZVideoSnapshotDataSource(id);
        // As for sensor measurements, the connection comes first, and a source that fails is
        // deleted here because nobody else has it yet.
        if (!source->ConnectToMeasurement(measurement)) {
            delete source;
            return;
        }
        // The one object fills both source parameters of the call.
        AddVideoDataSource(name, source, source);
        return;
    }
    auto* source = new ZVideoDataSource(id);
    if (!source->ConnectToMeasurement(measurement)) {
        delete source;
        return;
    }
    AddVideoDataSource(name, source, source);
}

// A recoverable removal keeps the source as a deleted one and cuts its connection; otherwise it is
// dropped. Sources that are not video sources are left untouched.
void ZDataRepository::OnVideoMeasurementRemoved(Zelka::IZelka&, Zelka::VideoMeasurementRemovedEventArgs& args)
{
    if (!args.mVideoMeasurement)
        return;
    const ExperimentUID id = args.mVideoMeasurement->GetMeasurementID();
    ZDataSource* source = GetActualVideoSource(FindDataSource(id));
    // Deleted sources are searched as well, so a final removal also reaches a source that an
    // earlier recoverable one left behind.
    if (!source)
        source = GetActualVideoSource(FindDeletedDataSource(id));
    if (!source)
        return;
    if (args.mRecoverable) {
        RemoveDataSourceFromList(id, true);
        if (auto* video = dynamic_cast<ZVideoDataSource*>(source))
            video->DisconnectFromMeasurement();
        return;
    }
    RemoveDataSourceFromList(id, false);
}

void ZDataRepository::OnVideoMeasurementRestored(Zelka::IZelka&, Zelka::VideoMeasurementEventArgs& args)
{
    if (!args.mVideoMeasurement)
        return;
    const ExperimentUID id = args.mVideoMeasurement->GetMeasurementID();
    // The cast passes null on, so an unknown identifier and a source of another class both end at
    // the same test.
    auto* video = dynamic_cast<ZVideoDataSource*>(GetActualVideoSource(FindDeletedDataSource(id)));
    if (!video)
        return;
    // Connected before it is recovered, in the same order as for sensor measurements.
    video->ConnectToMeasurement(args.mVideoMeasurement);
    RecoverDataSource(id);
}

// A camera may go while none of its video sources holds a recording and nothing refers to them.
void ZDataRepository::OnCanRemoveVideoSensor(Zelka::IZelka&, Zelka::VideoSensorQueryEventArgs& args)
{
    // A null camera gives an empty list, so the loop is skipped and the answer is yes.
    const QList<Zelka::IVideoMeasurement*> measurements =
        args.mVideoSensor ? args.mVideoSensor->GetVideoMeasurements() : QList<Zelka::IVideoMeasurement*>();
    int references = 0;
    for (Zelka::IVideoMeasurement* measurement : measurements) {
        // A measurement without a live source holds nothing.
        ZVideoDataSource* video = measurement ? LiveVideoFileSourceOf(FindDataSource(measurement->GetMeasurementID()))
                                              : nullptr;
        if (!video)
            continue;
        // One recording settles the answer, so the remaining measurements need not be looked at.
        if (video->GetNumberOfFileSets() != 0) {
            args.mAnswer = false;
            return;
        }
        references += video->GetMeasurementReferenceCount();
    }
    // References are added up over all the camera's video sources, so one reference to any of them
    // keeps the camera.
    args.mAnswer = references == 0;
}
