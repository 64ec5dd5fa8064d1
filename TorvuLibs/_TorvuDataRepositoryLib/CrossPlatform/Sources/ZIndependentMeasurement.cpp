/*
 * Builds the values of an independent axis from the measurements it is associated with.
 * AddAssociation binds a measurement; its later news arrives in the Notify methods, which create,
 * fill, extend or recompute the axis's own data sets. An axis with mMaster set is a proxy: it
 * takes names, units, accuracy and number format from the master but has associations and sets of
 * its own. The set named by mSpecialDataSetID additionally receives, on a proxy, the data of the
 * set an association is restricted to. While mEventFiringSuspended is on, starting and recovering
 * sets are queued, and NotifyPendingAction carries them out later.
 */
#include "Sources/ZIndependentMeasurement.h"

#include "DataSets/ZDataSet.h"
#include "Enumerations/ZDataNotifications.h"
#include "Parameters/ZDataParameterManager.h"
#include "Repository/ZDataRepository.h"
#include "Sources/DataSetCache.h"
#include "Xml/DomUtils.h"

#include <QDomElement>

using ZData::DataSourceType;
using Group = ZData::DataParameter::DataGroup;

const ZData::DataSetFilter::Enum ZIndependentMeasurement::sOthersDataSetFilter = ZData::DataSetFilter::Enum(5);
const ZData::DataSetFilter::Enum ZIndependentMeasurement::sMyDataSetFilter = ZData::DataSetFilter::AllSets;

namespace {

const QString kUsingGlobalDefaultAccuracy = QStringLiteral("UsingGlobalDefaultAccuracy");

// The kinds an axis follows; time and snapshot measurements only on a proxy.
bool AcceptsKind(DataSourceType::Enum kind, bool proxy)
{
    switch (kind) {
    case DataSourceType::SensorMeasurement:
    case DataSourceType::CalculationMeasurement:
    case DataSourceType::VideoAnalysisMeasurement:
    case DataSourceType::ConfigurableMeasurement:
    case DataSourceType::SenseAndControlMeasurement:
    case DataSourceType::VideoSnapshotDataSource:
        return true;
    case DataSourceType::TimeMeasurement:
    case DataSourceType::SnapshotMeasurement:
        return proxy;
    default:
        return false;
    }
}

// Gives null both when there is no repository and when the lookup finds nothing, so callers need
// one check.
ZData::IDataMeasurement* FindMeasurement(const ExperimentUID& id)
{
    ZData::IRepository* repository = ZData::Repository();
    return repository ? repository->GetDataMeasurement(id) : nullptr;
}

} // namespace

// The unnamed bool is ignored. A proxy copies its master's mAccuracyFixed as a starting value;
// without a master the accuracy starts out adjustable.
ZIndependentMeasurement::ZIndependentMeasurement(const ExperimentUID& id,
                                                 ZData::IndependentMeasurementType::Enum type, bool,
                                                 bool passCollectionChanges, ZIndependentMeasurement* master,
                                                 ZDataBundle* bundle)
    : ZDataMeasurement(id), mType(type), mPassCollectionChanges(passCollectionChanges), mMaster(master),
      mOwningBundle(bundle), mResolution(ZData::MaxMeasurementResolution / 10.0),
      mAccuracyFixed(master ? master->mAccuracyFixed : false)
{
    mNumberFormatter.SetNumericOutputFormatMode(1);
}

ZIndependentMeasurement::~ZIndependentMeasurement()
{
    // Normally gone already through _InitialDestructorCleanup.
    qDeleteAll(mDataSetCaches);
    // qDeleteAll frees the objects but leaves their pointers in the container, so it has to be
    // emptied as well.
    mDataSetCaches.clear();
    qDeleteAll(mAssociations);
    mAssociations.clear();
}

// Time and DateTime both become Time, so the result cannot tell those two axis types apart. Types
// not listed give Undefined.
ZData::IndependentVariableType::Enum ZIndependentMeasurement::DataSetVariableType() const
{
    switch (mType) {
    case ZData::IndependentMeasurementType::Time:
    case ZData::IndependentMeasurementType::DateTime:
        return ZData::IndependentVariableType::Time;
    case ZData::IndependentMeasurementType::Index:
        return ZData::IndependentVariableType::Index;
    case ZData::IndependentMeasurementType::Wavelength:
        return ZData::IndependentVariableType::Wavelength;
    default:
        return ZData::IndependentVariableType::Undefined;
    }
}

// ---- associations ----

void ZIndependentMeasurement::AddAssociation(const ZDataToken& token)
{
    if (!AcceptsKind(token.GetDataSourceType(), !IsMaster()))
        return;
    // An unknown identifier is ignored, and so is the axis itself, which must not become its own
    // source.
    ZData::IDataMeasurement* candidate = FindMeasurement(token.GetDataSourceID());
    if (!candidate || candidate == GetDataMeasurementInterface())
        return;
    // When the candidate is itself an axis, Time and DateTime refuse each other in both
    // directions. Other pairings go on to the variable type check below.
    if (DataSourceType::IsIndependentMeasurementType(candidate->GetDataSourceType()))
        if (auto* axis = dynamic_cast<ZData::IIndependentMeasurement*>(candidate)) {
            const auto offered = axis->GetIndependentMeasurementType();
            if (mType == ZData::IndependentMeasurementType::Time
                && offered == ZData::IndependentMeasurementType::DateTime)
                return;
            if (mType == ZData::IndependentMeasurementType::DateTime
                && offered == ZData::IndependentMeasurementType::Time)
                return;
        }
    // The type of the token's own data set decides; the measurement's general type stands in when
    // that set has no info.
    const ZData::IDataInfo* info = candidate->GetDataInfo(token.GetDataSetID());
    const auto offeredType = info ? info->GetIndependentVariableType() : candidate->GetIndependentVariableType();
    if (offeredType != GetIndependentVariableType())
        return;
    // From the append on, mAssociations owns this object: RemoveAssociation or the destructor
    // deletes it.
    auto* association = new ZDataAssociation(this);
    association->mPassCollectionChanges = mPassCollectionChanges;
    association->SetMeasurement(candidate);
    association->SetSpecificDataSetID(token.GetDataSetID());
    // The axis follows the largest accuracy value among its measurements unless one was set
    // explicitly. On a master at 0.01, a candidate with 0.05 raises it and one with 0.001 leaves
    // it alone.
    if (!mAccuracyFixed) {
        const double accuracy = candidate->GetIndependentVariableDefaultAccuracy();
        if (GetDefaultAccuracy() < accuracy)
            _SetDefaultAccuracy(accuracy);
    }
    // The hook gets the association fully filled in but not yet listed; EvaluateAssociations then
    // runs with it in the list.
    AboutToAddAssociation(*association);
    mAssociations.append(association);
    EvaluateAssociations();
}

// Removes the first association bound to the token, so a token bound twice needs two calls.
void ZIndependentMeasurement::RemoveAssociation(const ZDataToken& token)
{
    for (int i = 0; i < mAssociations.size(); ++i) {
        const ZDataAssociation* association = mAssociations[i];
        if (association->IsBoundTo(token)) {
            // The indexes shift and the association is freed here, so the loop has to end right
            // after.
            RemoveAssociation(i, false);
            break;
        }
    }
    // The removed measurement may have been the one that set the largest accuracy, so the value is
    // worked out again from those left.
    ResetAccuracy();
}

// An index out of range removes nothing, but the associations are still evaluated. The destroying
// flag is handed on to AssociationRemoved, which lets it tell tear-down from an ordinary removal.
void ZIndependentMeasurement::RemoveAssociation(int index, bool destroying)
{
    if (index >= 0 && index < mAssociations.size()) {
        // Taken out of the list first, so that AssociationRemoved and whatever it calls no longer
        // find it there. It must stay alive until both that hook and ClearMeasurement are done
        // with it.
        ZDataAssociation* association = mAssociations.takeAt(index);
        AssociationRemoved(*association, destroying);
        association->ClearMeasurement();
        delete association;
    }
    EvaluateAssociations();
}

// Moves the first association bound to the token to another data set. The evaluation follows even
// when none matched.
void ZIndependentMeasurement::UpdateAssociationDataSet(const ZDataToken& token, const ExperimentUID& newID)
{
    for (ZDataAssociation* association : mAssociations)
        if (association->IsBoundTo(token)) {
            association->SetSpecificDataSetID(newID);
            break;
        }
    EvaluateAssociations();
}

void ZIndependentMeasurement::EndBatchAddRemove()
{
    // The flag drops before the evaluation, which therefore runs outside the batch and covers all
    // the changes made during it.
    mBatch = false;
    EvaluateAssociations();
}

void ZIndependentMeasurement::SetInformationOnly(bool informationOnly)
{
    // Setting the same value again must not cause another evaluation of the associations.
    if (informationOnly == mInformationOnly)
        return;
    mInformationOnly = informationOnly;
    EvaluateAssociations();
}

void ZIndependentMeasurement::NotifyDataSourceDeleted(ZDataAssociation& association,
                                                      ZData::ZDataSourceDeletedEventArgs&)
{
    // Walks backwards because a removal shifts the entries behind it. The index is checked against
    // the size again since RemoveAssociation also runs AssociationRemoved and
    // EvaluateAssociations, which may shorten the list. Once removed, the association is freed, so
    // the loop compares its address and does not read it.
    for (int i = mAssociations.size() - 1; i >= 0; --i)
        if (i < mAssociations.size() && mAssociations[i] == &association)
            RemoveAssociation(i, false);
}

// True for an empty list, as no association is left to wait for.
bool ZIndependentMeasurement::AllAssociationFramesHaveCompleted() const
{
    for (const ZDataAssociation* association : mAssociations)
        if (!association->mFrameCompleted)
            return false;
    return true;
}

// An association whose mSpecificDataSetID is NullSetID follows all sets, so it matches whatever id
// is asked for. Without associations the answer is false.
bool ZIndependentMeasurement::ADataAssociationReferencesThisDataSet(ExperimentUID id)
{
    for (const ZDataAssociation* association : mAssociations)
        if (association->mSpecificDataSetID == ZData::NullSetID || association->mSpecificDataSetID == id)
            return true;
    return false;
}

// ---- accuracy ----

double ZIndependentMeasurement::GetDefaultAccuracy() const
{
    return mMaster ? mMaster->GetDefaultAccuracy() : ZDataSource::GetDefaultAccuracy();
}

// An explicit value sets mAccuracyFixed, after which _SetDefaultAccuracy has no effect and the
// measurements no longer move the accuracy. ResetDefaults lifts this again.
void ZIndependentMeasurement::SetDefaultAccuracy(double accuracy)
{
    mAccuracyFixed = true;
    ZDataSource::SetDefaultAccuracy(accuracy);
}

void ZIndependentMeasurement::_SetDefaultAccuracy(double accuracy)
{
    if (!mAccuracyFixed)
        ZDataSource::SetDefaultAccuracy(accuracy);
}

void ZIndependentMeasurement::ResetAccuracy()
{
    // Starts from zero so that the accuracy can also fall. On a master, measurements with 0.01,
    // 0.05 and 0.02 end at 0.05. With mAccuracyFixed set, neither this call nor those in the loop
    // change anything.
    _SetDefaultAccuracy(0.0);
    for (const ZDataAssociation* association : mAssociations) {
        if (!association->mMeasurement)
            continue;
        const double accuracy = association->mMeasurement->GetIndependentVariableDefaultAccuracy();
        if (GetDefaultAccuracy() < accuracy)
            _SetDefaultAccuracy(accuracy);
    }
}

void ZIndependentMeasurement::ResetDefaults()
{
    ZDataSource::ResetDefaults();
    // Has to be cleared before ResetAccuracy, whose writes would otherwise be ignored.
    mAccuracyFixed = false;
    ResetAccuracy();
}

bool ZIndependentMeasurement::HasRegularInterval() const
{
    // The set being collected has precedence; between collections the special set answers. With
    // neither there, the interval counts as irregular.
    const ZDataSet* set = mCurrentDataSet ? mCurrentDataSet : GetDataSet(mSpecialDataSetID);
    return set && set->IndependentDataHasRegularInterval();
}

// ---- collecting, replay, recovery ----

void ZIndependentMeasurement::StartCollectingData(const ExperimentUID& id, DataGroup group, unsigned int number,
                                                  ZData::RecordingMode::Enum mode, double countdownTime,
                                                  bool countdown, double stopTime, bool live)
{
    ZDataMeasurement::StartCollectingData(id, group, number, mode, countdownTime, countdown, stopTime, live);
    // The base class has been told by now, but an axis for information only, or one whose
    // associations are all restricted to other sets, makes no set for this id.
    if (mInformationOnly || !ADataAssociationReferencesThisDataSet(id))
        return;
    // The recording mode is not part of the queued action. RunPendingCreateAndFill reads it back
    // from the data set when it needs it.
    if (mEventFiringSuspended) {
        mPendingActions.append(new ZPendingActionItem(
            CreateAndFillRunSet, new ZPendingCreateAndFillDataSetAction(id, group, number, false, live)));
        return;
    }
    if (mAssociations.isEmpty())
        return;
    CreateDataSet(id, group, number, QString(), false);
    FillDataSet(id);
    // The set is looked up again by id after creating and filling it, and it may be absent, hence
    // the check that follows.
    mCurrentDataSet = GetDataSet(id);
    if (mCurrentDataSet) {
        if (live)
            mCurrentDataSet->SetCollectingData(true);
        else
            mCurrentDataSet->SetDataSetUpdating(true);
    }
    if (ZDataSet* special = GetDataSet(mSpecialDataSetID)) {
        special->SetCollectingData(true);
        // The mode is written once for AutoSetID, by the master, so that its proxies do not repeat
        // the write.
        if (IsMaster())
            if (ZDataParameterManager* parameters = ZDataParameterManager::Instance()) {
                QVariant value{unsigned(mode)};
                parameters->_SetRunParameterValue(ZData::AutoSetID, ZData::DataParameter::RecordingMode, value, true,
                                                  false);
            }
    }
}

void ZIndependentMeasurement::ResumeCollectingData(const ExperimentUID& id, ZData::RecordingMode::Enum mode)
{
    ZDataMeasurement::ResumeCollectingData(id, mode);
    if (mAssociations.isEmpty())
        return;
    if (mCurrentDataSet)
        mCurrentDataSet->SetCollectingData(true);
    if (ZDataSet* special = GetDataSet(mSpecialDataSetID))
        special->SetCollectingData(true);
}

void ZIndependentMeasurement::StopCollectingData(double stopTime)
{
    // Without a current set, as after a start that returned early, the special set is left as it
    // is and just the base class is told.
    if (mCurrentDataSet) {
        mCurrentDataSet->SetCollectingData(false);
        mCurrentDataSet->StopDoubleBuffering();
        // Forgotten before the base class stops, so from here on HasRegularInterval answers from
        // the special set.
        mCurrentDataSet = nullptr;
        if (ZDataSet* special = GetDataSet(mSpecialDataSetID))
            special->SetCollectingData(false);
    }
    ZDataMeasurement::StopCollectingData(stopTime);
}

void ZIndependentMeasurement::StartDataReplay(const ExperimentUID& id, ZData::IDataReplayControl* control)
{
    ZDataMeasurement::StartDataReplay(id, control);
    if (!mCurrentDataSet || mSpecialDataSetID == ZData::NullSetID)
        return;
    // The special set replays only when an association is restricted to exactly this id. With one
    // restricted to set A, replaying A starts it and replaying B does not; an association that
    // follows all sets does not count.
    bool restricted = false;
    for (const ZDataAssociation* association : mAssociations)
        if (association->mSpecificDataSetID != ZData::NullSetID && association->mSpecificDataSetID == id)
            restricted = true;
    if (!restricted)
        return;
    if (ZDataSet* special = GetDataSet(mSpecialDataSetID))
        special->StartDataReplay(control);
}

void ZIndependentMeasurement::StopDataReplay()
{
    ZDataMeasurement::StopDataReplay();
    if (ZDataSet* special = GetDataSet(mSpecialDataSetID))
        special->StopDataReplay();
}

void ZIndependentMeasurement::RecoverDataSet(const ExperimentUID& id)
{
    // A set that is still listed needs no recovery, and no event is raised for it.
    if (mDataSets.contains(id))
        return;
    ZDataSet* information = nullptr;
    // A set from the deleted list goes back into mDataSets at once, even if the filling is queued
    // below.
    if (ZDataSet* deleted = RemoveDataSetFromDeletedList(id)) {
        mDataSets.insert(id, deleted);
        information = deleted;
    } else {
        // Otherwise the first association that knows the set supplies its group and number; the
        // assignment inside the condition is intended. That set belongs to the measurement, so it
        // is read here and not inserted into mDataSets.
        for (const ZDataAssociation* association : mAssociations)
            if ((information = association->GetDataSet(id)))
                break;
        if (!information)
            return;
    }
    const auto group = information->GetDataGroup();
    const unsigned int number = information->GetDataGroupNumber();
    if (number == 4294967295u)
        return;
    if (mEventFiringSuspended) {
        mPendingActions.append(new ZPendingActionItem(
            CreateAndFillRecoveredSet, new ZPendingCreateAndFillDataSetAction(id, group, number, true, false)));
        return;
    }
    CreateDataSet(id, group, number, QString(), false);
    FillDataSet(id);
    // Raised last, so that listeners find the recovered set already filled.
    ZData::ZDataSetUndeletedEventArgs args(id, GetDataInfo(id));
    RaiseDataSetRecoveredEvent(args);
}

bool ZIndependentMeasurement::PendingActionItemsAreEqual(ZPendingActionItem* a, ZPendingActionItem* b) const
{
    // Two queued items count as equal when kind, set id and recover flag agree. Group, number and
    // live flag are not compared, so a live and a non-live start of the same set are equal.
    // Missing arguments make them unequal, and other kinds are left to the base class.
    if (a && b && a->GetKind() == b->GetKind()
        && (a->GetKind() == CreateAndFillRecoveredSet || a->GetKind() == CreateAndFillRunSet)) {
        const auto* x = static_cast<const ZPendingCreateAndFillDataSetAction*>(a->GetArgs());
        const auto* y = static_cast<const ZPendingCreateAndFillDataSetAction*>(b->GetArgs());
        return x && y && x->mDataSetID == y->mDataSetID && x->mRecover == y->mRecover;
    }
    return ZDataMeasurement::PendingActionItemsAreEqual(a, b);
}

void ZIndependentMeasurement::NotifyPendingAction(ZPendingActionItem* item)
{
    // RunPendingCreateAndFill casts the arguments without checking them, so the kind and the
    // pointer must be tested here.
    if (item && (item->GetKind() == CreateAndFillRecoveredSet || item->GetKind() == CreateAndFillRunSet)
        && item->GetArgs())
        RunPendingCreateAndFill(*item);
}

void ZIndependentMeasurement::RunPendingCreateAndFill(ZPendingActionItem& item)
{
    const auto& action = *static_cast<const ZPendingCreateAndFillDataSetAction*>(item.GetArgs());
    const ExperimentUID id = action.mDataSetID;
    const auto group = DataGroup(action.mDataGroup);
    if (item.GetKind() == CreateAndFillRunSet) {
        // The associations present when the start was queued may have been removed since.
        if (mAssociations.isEmpty())
            return;
        CreateDataSet(id, group, action.mGroupNumber, QString(), false);
        FillDataSet(id);
        mCurrentDataSet = GetDataSet(id);
        if (mCurrentDataSet) {
            if (action.mLive)
                mCurrentDataSet->SetCollectingData(true);
            else
                mCurrentDataSet->SetDataSetUpdating(true);
        }
        if (ZDataSet* special = GetDataSet(mSpecialDataSetID)) {
            if (action.mLive)
                special->SetCollectingData(true);
            else
                special->SetDataSetUpdating(true);
            if (IsMaster() && mCurrentDataSet)
                if (ZDataParameterManager* parameters = ZDataParameterManager::Instance()) {
                    // The queued action carries no mode, so it comes from the set just created;
                    // that is why mCurrentDataSet is part of the condition.
                    QVariant value{unsigned(mCurrentDataSet->GetRecordingMode())};
                    parameters->_SetRunParameterValue(ZData::AutoSetID, ZData::DataParameter::RecordingMode, value,
                                                      true, false);
                }
        }
        return;
    }
    // RecoverDataSet puts a deleted set back before it queues the action, so this step matters
    // when the set has landed in the deleted list since then.
    if (action.mRecover && !mDataSets.contains(id) && FindIndexOfDeletedDataSet(id) >= 0)
        if (ZDataSet* deleted = RemoveDataSetFromDeletedList(id))
            mDataSets.insert(id, deleted);
    CreateDataSet(id, group, action.mGroupNumber, QString(), false);
    FillDataSet(id);
    if (action.mRecover) {
        ZData::ZDataSetUndeletedEventArgs args(id, GetDataInfo(id));
        RaiseDataSetRecoveredEvent(args);
    }
}

// ---- what the associations tell ----

QList<ZDataSet*> ZIndependentMeasurement::NotificationTargets(ZDataAssociation& association,
                                                               const ZDataSet& source) const
{
    // Collects the axis's sets that a change in the source concerns. With a proxy's association
    // restricted to A, news from A reaches the axis's own A and the special set, while news from B
    // reaches B alone. The contains check keeps a set from being handled twice when both lookups
    // give the same one. The list may be empty.
    QList<ZDataSet*> targets;
    const ExperimentUID id = source.GetSetID();
    if (ZDataSet* own = GetDataSet(id))
        targets.append(own);
    if (!IsMaster() && association.mSpecificDataSetID == id)
        if (ZDataSet* special = GetDataSet(mSpecialDataSetID))
            if (!targets.contains(special))
                targets.append(special);
    return targets;
}

void ZIndependentMeasurement::NotifyDataSetAdded(ZDataAssociation&, ZData::ZDataSetAddedEventArgs& args)
{
    // Run data does not get its set here; StartCollectingData creates that one.
    if (!Group::IsSnapshotData(args.mDataGroup) && args.mDataGroup != Group::Enum(12))
        return;
    CreateDataSet(args.mDataSetID, args.mDataGroup, args.mGroupNumber,
                  args.mDataSet ? args.mDataSet->GetName() : QString(), false);
    FillDataSet(args.mDataSetID);
}

void ZIndependentMeasurement::NotifyDataSetDeleted(ZDataAssociation& association,
                                                   ZData::ZDataSetDeletedEventArgs& args)
{
    const ExperimentUID id = args.mDataSetID;
    // The cache was built on the set, so it has to go while the set still exists.
    RemoveDataSetCacheFromList(id);
    DeleteDataSetFromList(id, args.mKept);
    // The special set showed the deleted set's data through this association, so it is created and
    // filled anew.
    if (mSpecialDataSetID != ZData::NullSetID && association.mSpecificDataSetID == id) {
        CreateDataSet(mSpecialDataSetID, Group::Run, mSpecialGroupNumber, QString(), false);
        FillDataSet(mSpecialDataSetID);
    }
}

void ZIndependentMeasurement::NotifyDataChanged(ZDataAssociation& association, ZDataSet& source,
                                                ZData::ZDataChangedEventArgs& args)
{
    // A change in dependent values alone leaves the axis as it is, and a source set without a
    // counterpart here has nothing to update.
    if (mInformationOnly || args.mDependentOnly || !GetDataSet(source.GetSetID()))
        return;
    // Holds for this one notification: whatever the calls below reach can read it, and it is reset
    // at the end.
    mSwitchingFromPreStart = args.mOwnerSwitching;
    for (ZDataSet* target : NotificationTargets(association, source)) {
        const ExperimentUID id = target->GetSetID();
        // After a change of sample rate the set is rebuilt before the change itself is applied.
        // CreateDataSet may replace the object, so the pointer is fetched again by id.
        if (mSampleRateChanged) {
            CreateDataSet(id, target->GetDataGroup(), target->GetDataGroupNumber(), QString(), false);
            FillDataSet(id);
            target = GetDataSet(id);
            if (!target)
                continue;
        }
        switch (args.mAction) {
        case ZData::DataValueChangeAction::Appended:
            InsertDataIntoDataSet(*target, source, args.mFirstIndex, args.mLastIndex);
            break;
        case ZData::DataValueChangeAction::Inserted:
            // Storage based on one fixed step cannot hold uneven values: 0, 1, 2 has a step of 1,
            // but with 1.5 inserted it has none. The target is therefore converted before the new
            // values go in.
            if (target->DependentDataHasRegularInterval() && !source.IndependentDataHasRegularInterval())
                target->ConvertAllIntervalStorageToBufferedStorage();
            InsertDataIntoDataSet(*target, source, args.mFirstIndex, args.mLastIndex);
            break;
        case ZData::DataValueChangeAction::Modified:
        case ZData::DataValueChangeAction::Deleted: {
            if (target->DependentDataHasRegularInterval() && !source.IndependentDataHasRegularInterval())
                target->ConvertAllIntervalStorageToBufferedStorage();
            // The update starts from the last value before the change: for a first index of 5,
            // that is the source's value at index 4. Index 0 has no predecessor, so the target is
            // emptied and the start value stays as constructed.
            ZDataValue from;
            if (args.mFirstIndex != 0)
                source._GetIndependentValueAtIndex(args.mFirstIndex - 1, from, true);
            else
                target->ClearAllData();
            UpdateDataSet(target, from);
            break;
        }
        case ZData::DataValueChangeAction::Attribute_Preview:
            if (DataSetCache* cache = GetDataSetCache(id)) {
                // The cache's window would bring the old attributes back.
                cache->FlushCache();
                target->ClearAllPreviewAttributes();
                // Has to follow the clearing, so that the cache starts again from the set without
                // its preview attributes.
                cache->Initialize();
            } else {
                target->ClearAllPreviewAttributes();
            }
            break;
        default:
            break;
        }
    }
    mSwitchingFromPreStart = false;
    // Cleared after the loop and not inside it, since each target has to be rebuilt.
    mSampleRateChanged = false;
}

void ZIndependentMeasurement::NotifyDataSetCleared(ZDataAssociation& association, ZDataSet& source,
                                                   ZData::ZDataChangedEventArgs&)
{
    for (ZDataSet* target : NotificationTargets(association, source)) {
        // A start value left as constructed is what NotifyDataChanged also passes for a change at
        // index 0, so the whole set is updated.
        ZDataValue from;
        UpdateDataSet(target, from);
    }
}

void ZIndependentMeasurement::NotifyFrameStarted(ZDataAssociation& association, ZDataSet& source)
{
    if (mInformationOnly || !GetDataSet(source.GetSetID()))
        return;
    for (ZDataSet* target : NotificationTargets(association, source)) {
        // Several associations can announce the same frame; the first one opens it and the later
        // ones find it open.
        if (!target->IsInFrame())
            target->StartDataFrame();
        CreateDataSet(target->GetSetID(), target->GetDataGroup(), target->GetDataGroupNumber(), QString(), true);
    }
}

void ZIndependentMeasurement::NotifyFrameEnded(ZDataAssociation& association, ZDataSet& source)
{
    // The frame ends with the last association to complete. With two sensors, the first one's end
    // returns here and the second one's closes the frame on the targets.
    if (mInformationOnly || !AllAssociationFramesHaveCompleted() || !GetDataSet(source.GetSetID()))
        return;
    for (ZDataSet* target : NotificationTargets(association, source))
        target->EndDataFrame();
}

// ---- caches and tear-down ----

DataSetCache* ZIndependentMeasurement::CacheFor(ZDataSet& target)
{
    // Creates the cache on first use and keeps one for each set id. mDataSetCaches owns it, and it
    // must be removed before its target set is deleted.
    const ExperimentUID id = target.GetSetID();
    DataSetCache* cache = mDataSetCaches.value(id, nullptr);
    if (!cache) {
        cache = new DataSetCache(target);
        mDataSetCaches.insert(id, cache);
    }
    return cache;
}

void ZIndependentMeasurement::RemoveDataSetCacheFromList(ExperimentUID id)
{
    // take gives null for an unknown id, so sets that never had a cache need no special case.
    if (DataSetCache* cache = mDataSetCaches.take(id))
        delete cache;
}

void ZIndependentMeasurement::RemoveAllDataSetCaches()
{
    // keys returns a separate list, so entries can be removed from the map during the loop.
    for (const ExperimentUID& id : mDataSetCaches.keys())
        RemoveDataSetCacheFromList(id);
    mDataSetCaches.clear();
}

void ZIndependentMeasurement::_InitialDestructorCleanup()
{
    // The order matters. Suspension ends first, because work queued now would come too late. The
    // caches go next, as they were built on the sets that ClearDataSetList then takes away. The
    // associations come last, inside a batch, since each removal asks for an evaluation.
    mEventFiringSuspended = false;
    RemoveAllDataSetCaches();
    ClearDataSetList();
    BeginBatchAddRemove();
    // Each pass takes the first entry off the list, so the loop ends when the list is empty.
    while (!mAssociations.isEmpty())
        RemoveAssociation(0, true);
    EndBatchAddRemove();
}

void ZIndependentMeasurement::TellDeletedOnce()
{
    ZData::IDataSource& source = *GetDataSourceInterface();
    // Once the delegates have been removed below, a second call also returns here, which keeps the
    // news to a single telling.
    if (!source.SourceDeletedEvent.HasDelegates())
        return;
    ZData::ZDataSourceDeletedEventArgs args(&source, false);
    source.SourceDeletedEvent.Raise(source, args);
    // The interface base would tell it again.
    source.SourceDeletedEvent.RemoveAllDelegates();
}

// ---- document ----

void ZIndependentMeasurement::Save(QDomElement& element)
{
    // A proxy writes nothing, since its names, units and accuracy come from the master, which
    // saves them itself.
    if (!IsMaster())
        return;
    ZDataSource::Save(element);
    // Whatever the attribute's name suggests, it holds mAccuracyFixed: 1 when the accuracy was set
    // explicitly, 0 when it follows the measurements.
    DomUtils::WriteInt(element, kUsingGlobalDefaultAccuracy, mAccuracyFixed ? 1 : 0);
}

void ZIndependentMeasurement::Open(QDomElement& element)
{
    ZDataSource::Open(element);
    // A document without the attribute leaves the flag as it was.
    if (element.hasAttribute(kUsingGlobalDefaultAccuracy))
        DomUtils::ReadBool(element, kUsingGlobalDefaultAccuracy, mAccuracyFixed);
}

// ---- what a proxy takes from its master ----

QString ZIndependentMeasurement::GetGenericName() const
{
    // Here and in the methods below, a proxy passes the call to its master and does not consult
    // its own stored value. If the master is itself a proxy, the call travels on until it reaches
    // an axis without one.
    return mMaster ? mMaster->GetGenericName() : ZDataSource::GetGenericName();
}

QString ZIndependentMeasurement::GetMeasurementName() const
{
    return mMaster ? mMaster->GetMeasurementName() : ZDataSource::GetMeasurementName();
}

QString ZIndependentMeasurement::GetLongName() const
{
    return mMaster ? mMaster->GetLongName() : ZDataSource::GetLongName();
}

QString ZIndependentMeasurement::GetQualifiedLongName() const
{
    return mMaster ? mMaster->GetQualifiedLongName() : ZDataSource::GetQualifiedLongName();
}

void ZIndependentMeasurement::SetLongName(const QString& name)
{
    // Setters go to the master too, so a name given through one proxy is seen on the master and on
    // all its other proxies.
    if (mMaster)
        mMaster->SetLongName(name);
    else
        ZDataSource::SetLongName(name);
}

QString ZIndependentMeasurement::GetShortName() const
{
    return mMaster ? mMaster->GetShortName() : ZDataSource::GetShortName();
}

QString ZIndependentMeasurement::GetQualifiedShortName() const
{
    return mMaster ? mMaster->GetQualifiedShortName() : ZDataSource::GetQualifiedShortName();
}

void ZIndependentMeasurement::SetShortName(const QString& name)
{
    if (mMaster)
        mMaster->SetShortName(name);
    else
        ZDataSource::SetShortName(name);
}

QString ZIndependentMeasurement::GetSymbolName() const
{
    return mMaster ? mMaster->GetSymbolName() : ZDataSource::GetSymbolName();
}

void ZIndependentMeasurement::SetSymbolName(const QString& name)
{
    if (mMaster)
        mMaster->SetSymbolName(name);
    else
        ZDataSource::SetSymbolName(name);
}

void ZIndependentMeasurement::SetShowMeasurementSymbol(bool show)
{
    if (mMaster)
        mMaster->SetShowMeasurementSymbol(show);
    else
        ZDataSource::SetShowMeasurementSymbol(show);
}

bool ZIndependentMeasurement::GetShowMeasurementSymbol() const
{
    return mMaster ? mMaster->GetShowMeasurementSymbol() : ZDataSource::GetShowMeasurementSymbol();
}

QString ZIndependentMeasurement::GetDefaultUnitString() const
{
    return mMaster ? mMaster->GetDefaultUnitString() : ZDataSource::GetDefaultUnitString();
}

ZData::UnitType::Enum ZIndependentMeasurement::GetBaseUnit() const
{
    return mMaster ? mMaster->GetBaseUnit() : ZDataSource::GetBaseUnit();
}

ZData::UnitType::Enum ZIndependentMeasurement::GetDefaultUnit() const
{
    return mMaster ? mMaster->GetDefaultUnit() : ZDataSource::GetDefaultUnit();
}

void ZIndependentMeasurement::SetDefaultUnit(ZData::UnitType::Enum unit)
{
    // The unit is shared in the same way: changing it on a proxy changes it for the master, so the
    // axes cannot drift apart.
    if (mMaster)
        mMaster->SetDefaultUnit(unit);
    else
        ZDataSource::SetDefaultUnit(unit);
}

void ZIndependentMeasurement::GetListOfValidUnits(QList<ZData::UnitInfo>& units) const
{
    if (mMaster)
        mMaster->GetListOfValidUnits(units);
    else
        ZDataSource::GetListOfValidUnits(units);
}

void ZIndependentMeasurement::SetNumberFormatter(ZNumberFormatter& formatter)
{
    // A proxy's own mNumberFormatter, though set up in the constructor, is neither written nor
    // read by this pair of methods.
    if (mMaster)
        mMaster->SetNumberFormatter(formatter);
    else
        mNumberFormatter = formatter;
}

ZNumberFormatter ZIndependentMeasurement::GetNumberFormatter() const
{
    // Returned by value, so changes to the result take effect only when passed back through
    // SetNumberFormatter.
    return mMaster ? mMaster->GetNumberFormatter() : mNumberFormatter;
}
