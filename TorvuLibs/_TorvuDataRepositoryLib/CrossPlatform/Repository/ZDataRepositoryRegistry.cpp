/*
 * Keeps the repository's list of sources and finds, adds, removes, recovers and replaces them. A
 * source in mDataSources is either live or marked deleted: a recoverable removal only sets the
 * mark, while a final one takes the source off the list and destroys it. Lookups by identifier
 * search one of the two states, and the typed getters check the source type before they cast.
 * Handlers may remove a source while an event is raised, so code that still needs the source
 * afterwards first checks that it is listed.
 */
#include "Repository/ZDataRepository.h"

#include "Bundles/ZDataBundle.h"
#include "DataSets/IDataInfo.h"
#include "Sources/IDataControl.h"
#include "Parameters/ZDataParameterManager.h"
#include "Sources/IDataMeasurement.h"
#include "Sources/ISensorMeasurement.h"
#include "Sources/ISingleValueDataSource.h"
#include "Sources/IVideoAnalysisMeasurement.h"
#include "Sources/ZDataMeasurement.h"
#include "Sources/ZSingleValueDataSource.h"
#include "Sources/ZVideoDataSource.h"

namespace {

using ZData::DataSourceType;

// What the user may remove; a constant only when the user made it.
bool IsRemovable(const ZDataSource* source)
{
    // Types without a case, sensor measurements among them, are refused by RemoveDataSource.
    // RemoveDataSourceFromList does not ask here and can still take them out.
    switch (source->GetDataSourceType()) {
    case DataSourceType::ExperimentalConstant:
        return source->IsUserDefined();
    case DataSourceType::ImmediateCalculation:
    case DataSourceType::VideoDataSource:
    case DataSourceType::VideoSnapshotDataSource:
    case DataSourceType::UserEnteredDataMeasurement:
    case DataSourceType::ModelRangeMeasurement:
    case DataSourceType::CalculationMeasurement:
    case DataSourceType::VideoAnalysisMeasurement:
    case DataSourceType::SnapshotMeasurement:
    case DataSourceType::ConfigurableMeasurement:
    case DataSourceType::SenseAndControlMeasurement:
    case DataSourceType::RunParameterMeasurement:
    case DataSourceType::TrialParameterMeasurement:
    case DataSourceType::RunParameterCalculation:
    case DataSourceType::TrialParameterCalculation:
        return true;
    default:
        return false;
    }
}

// The source must not be null. The result is null when its interface is no data measurement, so
// callers test it even after checking the type.
ZData::IDataMeasurement* MeasurementInterface(ZDataSource* source)
{
    return dynamic_cast<ZData::IDataMeasurement*>(source->GetDataSourceInterface());
}

} // namespace

// Narrower than the enum's own test: index and frequency measurements are left out, so
// GetActualDataMeasurement returns null for them.
bool ZDataRepository::IsDataMeasurementType(DataSourceType::Enum type)
{
    return DataSourceType::IsDataMeasurement(type) && type != DataSourceType::IndexMeasurement
        && type != DataSourceType::FrequencyMeasurement;
}

// Counts the sets under the AllSets filter; a null source or one without a measurement interface
// counts as 0.
int ZDataRepository::CountDataSets(ZDataSource* source)
{
    ZData::IDataMeasurement* measurement = source ? MeasurementInterface(source) : nullptr;
    if (!measurement)
        return 0;
    QList<ExperimentUID> ids;
    measurement->GetDataSetIDList(ids, ZData::DataSetFilter::AllSets);
    return ids.size();
}

// Lookups

ZDataSource* ZDataRepository::FindDataSource(const ExperimentUID& id) const
{
    // The null identifier matches nothing, even if a listed source carries it.
    if (id.isNull())
        return nullptr;
    // Deleted sources stay in the list, so the mark has to be tested: a live and a deleted source
    // may share an identifier. The pointer returned still belongs to the repository and is good
    // only until the source is destroyed.
    for (ZDataSource* source : mDataSources)
        if (!source->IsDeleted() && source->GetID() == id)
            return source;
    return nullptr;
}

// The counterpart of FindDataSource for sources that are marked deleted but not yet destroyed;
// recovery and final removal start from here.
ZDataSource* ZDataRepository::FindDeletedDataSource(const ExperimentUID& id) const
{
    if (id.isNull())
        return nullptr;
    for (ZDataSource* source : mDataSources)
        if (source->IsDeleted() && source->GetID() == id)
            return source;
    return nullptr;
}

ZData::IDataSource* ZDataRepository::GetDataSource(const ExperimentUID& id)
{
    ZDataSource* source = FindDataSource(id);
    return source ? source->GetDataSourceInterface() : nullptr;
}

ZData::IDataSource* ZDataRepository::GetDeletedDataSource(const ExperimentUID& id) const
{
    ZDataSource* source = FindDeletedDataSource(id);
    return source ? source->GetDataSourceInterface() : nullptr;
}

// Only live sources are found. The type test comes first, and the cast can still give null, so
// null means unknown, deleted or of the wrong kind alike.
ZData::IDataMeasurement* ZDataRepository::GetDataMeasurement(const ExperimentUID& id) const
{
    ZDataSource* source = FindDataSource(id);
    if (!source || !DataSourceType::SupportsIDataMeasurement(source->GetDataSourceType()))
        return nullptr;
    return MeasurementInterface(source);
}

ZData::ISensorMeasurement* ZDataRepository::GetSensorMeasurement(const ExperimentUID& id) const
{
    ZDataSource* source = FindDataSource(id);
    if (!source || source->GetDataSourceType() != DataSourceType::SensorMeasurement)
        return nullptr;
    return dynamic_cast<ZData::ISensorMeasurement*>(source->GetDataSourceInterface());
}

ZData::ISingleValueDataSource* ZDataRepository::GetSingleValueDataSource(const ExperimentUID& id) const
{
    ZDataSource* source = FindDataSource(id);
    if (!source || !DataSourceType::IsConstant(source->GetDataSourceType()))
        return nullptr;
    return dynamic_cast<ZData::ISingleValueDataSource*>(source->GetDataSourceInterface());
}

ZData::IVideoAnalysisMeasurement* ZDataRepository::GetVideoAnalysisMeasurement(const ExperimentUID& id) const
{
    ZDataSource* source = FindDataSource(id);
    if (!source || source->GetDataSourceType() != DataSourceType::VideoAnalysisMeasurement)
        return nullptr;
    return dynamic_cast<ZData::IVideoAnalysisMeasurement*>(source->GetDataSourceInterface());
}

// A null from GetDataMeasurement passes through the cast as null, so no test of its own is needed.
ZData::IDataControl* ZDataRepository::GetDataControl(const ExperimentUID& id) const
{
    return dynamic_cast<ZData::IDataControl*>(GetDataMeasurement(id));
}

ZData::IDataInfo* ZDataRepository::GetDataMeasurementDataSetInfo(const ExperimentUID& sourceID,
                                                                 const ExperimentUID& dataSetID) const
{
    ZDataSource* source = FindDataSource(sourceID);
    if (!source || !DataSourceType::IsDataMeasurement(source->GetDataSourceType()))
        return nullptr;
    ZData::IDataMeasurement* measurement = MeasurementInterface(source);
    return measurement ? measurement->GetDataInfo(dataSetID) : nullptr;
}

ZDataSource* ZDataRepository::GetActualDataMeasurement(const ExperimentUID& id) const
{
    return GetActualDataMeasurement(FindDataSource(id));
}

// Filters a source the caller already holds. It looks at the type alone, so a deleted source
// passes as well.
ZDataSource* ZDataRepository::GetActualDataMeasurement(ZDataSource* source)
{
    return source && IsDataMeasurementType(source->GetDataSourceType()) ? source : nullptr;
}

ZDataSource* ZDataRepository::GetActualVideoSource(const ExperimentUID& id) const
{
    return GetActualVideoSource(FindDataSource(id));
}

ZDataSource* ZDataRepository::GetActualVideoSource(ZDataSource* source)
{
    return source && source->GetDataSourceType() == DataSourceType::VideoDataSource ? source : nullptr;
}

// Goes from an interface back to the object behind it, for constants, video sources and data
// measurements. It checks neither that the source is listed nor that it is live.
ZDataSource* ZDataRepository::GetActualDataSource(ZData::IDataSource* source)
{
    if (!source)
        return nullptr;
    const DataSourceType::Enum type = source->GetDataSourceType();
    if (!DataSourceType::IsConstant(type) && type != DataSourceType::VideoDataSource
        && type != DataSourceType::VideoSnapshotDataSource && !DataSourceType::IsDataMeasurement(type))
        return nullptr;
    return dynamic_cast<ZDataSource*>(source);
}

// Null when the measurement is not found, is index or frequency, or is no ZDataMeasurement;
// otherwise the measurement itself answers for the set.
ZDataSet* ZDataRepository::GetActualDataSet(const ExperimentUID& measurementID, const ExperimentUID& setID) const
{
    const auto* measurement = dynamic_cast<const ZDataMeasurement*>(GetActualDataMeasurement(measurementID));
    return measurement ? measurement->GetDataSet(setID) : nullptr;
}

// Hidden sources are not counted, so the result can be lower than the number of live sources of
// the type.
int ZDataRepository::GetNumDataSources(DataSourceType::Enum type) const
{
    int count = 0;
    for (const ZDataSource* source : mDataSources)
        if (!source->IsDeleted() && source->GetDataSourceType() == type && source->IsVisible())
            ++count;
    return count;
}

// Registration

bool ZDataRepository::_AddDataSource(ZDataSource* source)
{
    // A listed object (a deleted one, say) is never listed twice.
    if (!source || FindDataSource(source->GetID()) || mDataSources.contains(source))
        return false;
    // Listing comes before the event, so that handlers can already look the source up.
    mDataSources.append(source);
    if (DataSourceAdded.HasDelegates()) {
        ZData::ZDataSourceEventArgs args(source->GetDataSourceInterface());
        DataSourceAdded.Raise(*this, args);
    }
    // A handler may have removed and destroyed the source, so the pointer is compared with the
    // list before it is used. The true returned below says that the source was added, not that it
    // is still there.
    if (mDataSources.contains(source))
        AddIndpendentMeasurementAssociation(source->GetDataToken());
    return true;
}

// Takes over the source: it ends up listed or is deleted here. When another live source already
// has its identifier, the caller gets that source's token, so the pointer passed in must not be
// used after the call.
ZDataToken ZDataRepository::_AddNewDataSource(const QString& name, ZDataSource* source)
{
    if (!source)
        return ZDataToken::EMPTY_TOKEN;
    // Read before adding, because a handler of DataSourceAdded may destroy the source and the
    // token is still to be returned.
    const ZDataToken token = source->GetDataToken();
    source->SetLongName(name);
    if (_AddDataSource(source) || mDataSources.contains(source))
        return token;
    const ZDataSource* listed = FindDataSource(source->GetID());
    delete source;
    return listed ? listed->GetDataToken() : token;
}

ZDataToken ZDataRepository::AddNewDataMeasurement(const QString& name, ZDataMeasurement* measurement)
{
    return _AddNewDataSource(name, measurement);
}

ZDataToken ZDataRepository::AddNewSingleValueDataSource(const QString& name, ZSingleValueDataSource* source,
                                                        const ZDataValue& value)
{
    if (!source)
        return ZDataToken::EMPTY_TOKEN;
    const ZDataToken token = source->GetDataToken();
    // Names and value are set before the source is listed and announced, so handlers see it
    // complete.
    source->SetLongName(name);
    source->SetMeasurementName(name);
    source->SetDataValue(value);
    mDataSources.append(source);
    if (DataSourceAdded.HasDelegates()) {
        ZData::ZDataSourceEventArgs args(source->GetDataSourceInterface());
        DataSourceAdded.Raise(*this, args);
    }
    return token;
}

// Removal, recovery, replacement

bool ZDataRepository::RemoveDataSource(const ExperimentUID& id, bool recoverable)
{
    // Removes a source together with those related to it as RemovedTogether. The result speaks for
    // the given identifier alone; what happens to the related ones is not reported.
    QList<ExperimentUID> related;
    bool result = false;
    if (ZDataSource* source = FindDataSource(id)) {
        // A refusal ends the whole removal, so the related sources stay as well.
        if (!IsRemovable(source))
            return false;
        // Fetched before the removal, since a final one destroys the source that holds the
        // relations.
        related = source->GetRelatedDataSourceIDs(ZDataRelationshipType::RemovedTogether, false);
        RemoveListedSource(source, recoverable);
        result = true;
    } else {
        // The source is not live, and a recoverable removal has nothing to add to one already
        // marked. This also ends the recursion when two sources name each other: the first is
        // marked by the time the second asks for it.
        if (recoverable)
            return false;
        if (const ZDataSource* deleted = FindDeletedDataSource(id))
            related = deleted->GetRelatedDataSourceIDs(ZDataRelationshipType::RemovedTogether, true)
                + deleted->GetRelatedDataSourceIDs(ZDataRelationshipType::RemovedTogether, false);
        result = RemoveDeletedDataSource(id);
    }
    for (const ExperimentUID& relatedID : related)
        RemoveDataSource(relatedID, recoverable);
    return result;
}

// Takes out just this source, without asking whether its type may be removed and without following
// relations.
void ZDataRepository::RemoveDataSourceFromList(const ExperimentUID& id, bool recoverable)
{
    if (ZDataSource* source = FindDataSource(id))
        RemoveListedSource(source, recoverable);
    else if (!recoverable)
        RemoveDeletedDataSource(id);
}

void ZDataRepository::RemoveListedSource(ZDataSource* source, bool recoverable)
{
    if (source->IsDeleted()) {
        if (!recoverable)
            DestroyDeletedSource(source);
        return;
    }
    // The arguments are built while the source is still live; they serve the two events of a
    // recoverable removal below.
    ZData::ZDataSourceDeletedEventArgs args(source->GetDataSourceInterface(), recoverable);
    // The mark comes before the steps below, so the live lookups no longer find the source while
    // collection stops and the name qualifiers are worked out again.
    source->SetDeleted(true);
    StopSourceCollection(source);
    DetermineWhichMeasurementsNeedToShowChannelIDOnDataSourceDeletion(source);
    if (!recoverable) {
        // The very source marked here goes, not an older deleted one of the same id.
        DestroyDeletedSource(source);
        return;
    }
    if (DataSourceDeleted.HasDelegates())
        DataSourceDeleted.Raise(*this, args);
    // A handler of the repository's event may have destroyed the source, so its own event is
    // raised only if it is still listed.
    if (mDataSources.contains(source))
        source->RaiseSourceDeletedEvent(args);
}

// Ends what the source is doing in the current collection, with the stop call that fits the kind
// of collection. Nothing happens when no data is being collected.
void ZDataRepository::StopSourceCollection(ZDataSource* source)
{
    if (!IsCollectingData())
        return;
    // The source is marked deleted already: it is reached directly, not through the live lookups.
    if (auto* video = source->GetDataSourceType() == DataSourceType::VideoDataSource
            ? dynamic_cast<ZVideoDataSource*>(source) : nullptr) {
        // A video source takes part only in replays and recorded runs; for the other kinds it has
        // nothing to stop.
        if (mCollectionKind == CollectionKind::Replay)
            video->StopDataReplay();
        else if (mCollectionKind == CollectionKind::RunData)
            video->StopRecordingData();
        return;
    }
    ZDataMeasurement* measurement = DataMeasurementOf(source);
    if (!measurement)
        return;
    switch (mCollectionKind) {
    case CollectionKind::RunData:
    case CollectionKind::LoggedData:
        measurement->StopCollectingData(ZData::MaxTimeValue);
        break;
    case CollectionKind::RemoteRunData:
        measurement->StopCollectinRemoteData();
        break;
    case CollectionKind::Replay:
        measurement->StopDataReplay();
        break;
    case CollectionKind::None:
        break;
    }
}

bool ZDataRepository::RemoveDeletedDataSource(const ExperimentUID& id)
{
    ZDataSource* source = FindDeletedDataSource(id);
    if (!source)
        return false;
    DestroyDeletedSource(source);
    return true;
}

// Ends a source for good, and the pointer is dead afterwards. One removed recoverably before has
// already been announced, so its handlers hear of it a second time, now with recoverable false.
void ZDataRepository::DestroyDeletedSource(ZDataSource* source)
{
    if (DataSourceDeleted.HasDelegates()) {
        ZData::ZDataSourceDeletedEventArgs args(source->GetDataSourceInterface(), false);
        DataSourceDeleted.Raise(*this, args);
    }
    // The event above may have led a handler to destroy the source already. Looking the pointer up
    // does not touch the object, and a missing entry means there is nothing left to do.
    const int index = mDataSources.indexOf(source);
    if (index < 0)
        return;
    // Off the list before its own event is raised: a handler that asks for the removal again no
    // longer finds the source, so it cannot be deleted twice.
    mDataSources.removeAt(index);
    ForgetMaster(source);
    // Holders let go while the source is whole: its destructor could only answer them half-destroyed.
    ZData::ZDataSourceDeletedEventArgs final(source->GetDataSourceInterface(), false);
    source->RaiseSourceDeletedEvent(final);
    // Delegates left over are dropped, so none is reached through this event while the destructor
    // runs.
    if (ZData::IDataSource* face = source->GetDataSourceInterface())
        face->SourceDeletedEvent.RemoveAllDelegates();
    delete source;
}

// Brings back a source marked deleted and then those related to it. The recursion ends because the
// mark is cleared first: a source already back is no longer found here.
bool ZDataRepository::RecoverDataSource(const ExperimentUID& id)
{
    ZDataSource* source = FindDeletedDataSource(id);
    if (!source)
        return false;
    source->SetDeleted(false);
    DetermineWhichMeasurementsNeedToShowChannelIDOnDataSourceUndeletion(source);
    if (ZDataMeasurement* measurement = DataMeasurementOf(source)) {
        QList<ZData::IDataInfo*> sets;
        measurement->GetDataSetList(sets, ZData::DataSetFilter::AllSets);
        // Only sets that are runs have their run parameters recovered; the others are passed over.
        if (ZDataParameterManager* parameters = ZDataParameterManager::Instance())
            for (const ZData::IDataInfo* set : sets)
                if (set->IsDataSetARun())
                    parameters->RecoverRunParameterSet(set->GetSetID());
        // A source back during a replay joins it.
        if (mCollectionKind == CollectionKind::Replay)
            measurement->StartDataReplay(mCollectionDataSetID, GetDataReplayControl());
    }
    // Fetched before the events, after which the source may be gone.
    const QList<ExperimentUID> related =
        source->GetRelatedDataSourceIDs(ZDataRelationshipType::RemovedTogether, true);
    ZData::ZDataSourceUndeletedEventArgs args(source->GetDataSourceInterface());
    if (DataSourceUndeleted.HasDelegates())
        DataSourceUndeleted.Raise(*this, args);
    // Tested after each of the two events, because handlers of either may remove the source again.
    if (mDataSources.contains(source)) {
        source->RaiseSourceUndeletedEvent(args);
        if (mDataSources.contains(source))
            AddIndpendentMeasurementAssociation(source->GetDataToken());
    }
    for (const ExperimentUID& relatedID : related)
        RecoverDataSource(relatedID);
    return true;
}

// Lets one live source take the place of another by copying its names, unit and display settings.
// Both must be live, or nothing changes. The previous source is neither removed nor marked deleted
// here; the two only record each other's identifiers.
void ZDataRepository::ReplaceDataSource(const ExperimentUID& oldID, const ExperimentUID& newID, bool flag)
{
    ZDataSource* previous = FindDataSource(oldID);
    ZDataSource* replacement = FindDataSource(newID);
    if (!previous || !replacement)
        return;
    replacement->SetLongName(previous->GetLongName());
    replacement->SetShortName(previous->GetShortName());
    replacement->SetSymbolName(previous->GetSymbolName());
    replacement->SetNamingConvention(previous->GetNamingConvention());
    replacement->SetDefaultUnit(previous->GetDefaultUnit());
    ZNumberFormatter formatter = previous->GetNumberFormatter();
    replacement->SetNumberFormatter(formatter);
    replacement->SetShowMeasurementSymbol(previous->GetShowMeasurementSymbol());
    replacement->SetShowUnits(previous->GetShowUnits());
    previous->CopyErrorProperties(replacement);
    replacement->SetReplacesDataSourceID(oldID);
    previous->SetReplacedByDataSourceID(newID);
    // The bundles switch over before the event, so handlers already find the new source in them.
    for (ZDataBundle* bundle : mBundles)
        bundle->ReplaceDataSource(oldID, newID, flag);
    if (!DataSourceReplaced.HasDelegates())
        return;
    // Handlers get the name as it is shown: the qualified long name if the replacement displays
    // its qualifier, the plain one otherwise.
    const QString name = replacement->GetShowDataSourceNameQualifier() ? replacement->GetQualifiedLongName()
                                                                       : replacement->GetLongName();
    ZData::ZDataSourceReplacedEventArgs args(oldID, newID, flag, name);
    DataSourceReplaced.Raise(*this, args);
}
