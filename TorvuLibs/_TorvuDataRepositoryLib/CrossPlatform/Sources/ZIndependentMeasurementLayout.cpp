/*
 * Decides which data sets an independent axis owns and what storage they get. EvaluateAssociations
 * collects the identifiers its associations offer, drops own sets that are no longer wanted,
 * passes the wanted ones to CreateDataSet, then sets mResolution and refills the sets. That order
 * matters: _GetResolution reads the intervals CreateDataSet has just settled, and the fill uses
 * mResolution as its merge tolerance. CreateDataSet looks at the source sets to choose between
 * interval storage and stored-value buffers, and keeps an existing set object where it can.
 */
#include "Sources/ZIndependentMeasurement.h"

#include "DataSets/ZDataSet.h"
#include "Numerics/ZDoubleHelper.h"
#include "Repository/ZDataRepository.h"
#include "Sources/DataSetCache.h"

#include <limits>

using Group = ZData::DataParameter::DataGroup;

namespace {

constexpr double kLargest = std::numeric_limits<double>::max();

ZDataRepository* Repository()
{
    return ZDataRepository::Instance();
}

} // namespace

void ZIndependentMeasurement::EvaluateAssociations()
{
    // While a batch is open nothing is evaluated. Without associations the own sets stay as they
    // are, since an empty wanted map would otherwise mark them for removal.
    if (mBatch || HasTearDownBegun() || mAssociations.isEmpty())
        return;
    // Group, then number within the group, then identifier: one slot holds one set.
    QMap<int, QMap<unsigned int, ExperimentUID>> wanted;
    QMap<ExperimentUID, QString> names;
    if (!mInformationOnly) {
        for (const ZDataAssociation* association : mAssociations) {
            const QList<ExperimentUID> ids = association->mSpecificDataSetID == ZData::NullSetID
                ? association->GetDataSetIDList(sOthersDataSetFilter)
                : QList<ExperimentUID>{association->mSpecificDataSetID};
            for (const ExperimentUID& id : ids) {
                const ZDataSet* set = association->GetDataSet(id);
                if (!set)
                    continue;
                const int group = set->GetDataGroup();
                const unsigned int number = set->GetDataGroupNumber();
                // The first association to offer a slot wins. If two of them offer run 3 under
                // different identifiers, the later identifier gets no set here.
                if (wanted.value(group).contains(number))
                    continue;
                wanted[group][number] = id;
                if (Group::IsSnapshotData(Group::Enum(group)))
                    names[id] = set->GetName();
            }
        }
        // Entered after the sources, so on a proxy the special set takes its run slot even if a
        // source set has claimed the same number.
        if (!IsMaster() && mSpecialDataSetID != ZData::NullSetID)
            wanted[Group::Run][mSpecialGroupNumber] = mSpecialDataSetID;
    }

    QList<ExperimentUID> removed;
    QList<ZData::IDataInfo*> own;
    GetDataSetList(own, sMyDataSetFilter);
    for (ZData::IDataInfo* info : own) {
        const ExperimentUID id = info->GetSetID();
        const int group = info->GetDataGroup();
        const unsigned int number = info->GetDataGroupNumber();
        const bool special = number == mSpecialGroupNumber && !mInformationOnly;
        if (!special && wanted.value(group).value(number) != id)
            removed.append(id);
    }
    // Deletion waits until the scan is over, so the list of own sets does not change while it is
    // being walked. The cache is keyed by the same identifier and has to go with its set.
    for (const ExperimentUID& id : removed) {
        DeleteDataSetFromList(id, IsMaster());
        RemoveDataSetCacheFromList(id);
    }

    // Sets that exist already pass through here too. With inFrame false a stored-value set gets
    // fresh buffers, which the fill below then loads.
    for (auto group = wanted.cbegin(); group != wanted.cend(); ++group)
        for (auto entry = group.value().cbegin(); entry != group.value().cend(); ++entry)
            CreateDataSet(entry.value(), Group::Enum(group.key()), entry.key(), names.value(entry.value()), false);

    // A tenth of the finest interval: regular sets of 0.1 and 0.05, both below
    // MaxMeasurementResolution, give 0.005.
    mResolution = _GetResolution() / 10.0;

    if (GetNumberOfDataSets(sMyDataSetFilter) > 0) {
        QList<ExperimentUID> ids;
        GetDataSetIDList(ids, sMyDataSetFilter);
        for (const ExperimentUID& id : ids) {
            FillDataSet(id);
            if (id == mReplayDataSetID)
                if (ZDataSet* set = GetDataSet(id))
                    set->UpdateReplayTime();
        }
    }
}

void ZIndependentMeasurement::CreateDataSet(const ExperimentUID& id, ZData::DataParameter::DataGroup::Enum group,
                                            unsigned int number, const QString& name, bool inFrame)
{
    if (mAssociations.isEmpty())
        return;
    const bool special = id == mSpecialDataSetID;
    const bool proxy = !IsMaster();
    // The source sets an association offers for this set.
    auto candidatesOf = [&](const ZDataAssociation* association) {
        // An ordinary set is looked up under its own identifier in each association. The special
        // set of a proxy draws on the sets its associations are bound to, whatever their
        // identifiers. On a master it has no candidates, so the mode stays None and nothing is
        // created.
        if (!special)
            return QList<ExperimentUID>{id};
        if (proxy && association->mSpecificDataSetID != ZData::NullSetID)
            return QList<ExperimentUID>{association->mSpecificDataSetID};
        return QList<ExperimentUID>();
    };

    enum class Mode { None, Regular, Stored };
    Mode mode = Mode::None;
    ZDateTime startTime;
    double interval = 0.0;
    bool manual = false;
    QList<ExperimentUID> manualCandidates;
    for (ZDataAssociation* association : mAssociations) {
        association->mPassCollectionChanges = mPassCollectionChanges;
        const QList<ExperimentUID> candidates = candidatesOf(association);
        for (const ExperimentUID& candidate : candidates) {
            const ZDataSet* source = association->GetDataSet(candidate);
            if (!source || source->GetIndependentVariableType() != GetIndependentVariableType())
                continue;
            // One manual source settles the matter, even after regular ones. Its candidates are
            // kept because the choice of the feeding association below runs over them.
            if (source->GetRecordingMode() == ZData::RecordingMode::Manual) {
                manual = true;
                manualCandidates = candidates;
                mode = Mode::Stored;
                break;
            }
            if (!source->IndependentDataHasRegularInterval()) {
                mode = Mode::Stored;
                break;
            }
            if (special) {
                const ZDateTime start = source->GetStartTime();
                if (start.IsValid() && (!startTime.IsValid() || startTime.ToMSecsSinceEpoch() > start.ToMSecsSinceEpoch()))
                    startTime = start;
            }
            const double sourceInterval = source->GetIndependentDataInterval();
            // The running interval is the finest seen so far and the earlier ones are multiples of
            // it. With 0.1 then 0.05 the ratio is 2, so the set stays regular at 0.05. With 1.0
            // then 0.3 three steps reach only 0.9, so the set needs stored values, provided the
            // epsilon is below 0.1.
            if (!source->IsStartValueOnInterval()
                || (mode == Mode::Regular && !IsMultiple(sourceInterval, interval))) {
                interval = 0.0;
                mode = Mode::Stored;
                break;
            }
            if (interval == 0.0 || interval > sourceInterval) {
                mode = Mode::Regular;
                interval = sourceInterval;
            }
        }
        if (mode == Mode::Stored)
            break;
    }
    if (mode == Mode::None)
        return;

    if (manual) {
        const ZDataAssociation* first = mAssociations.first();
        const bool followsMaster = mMaster && first->mActualMeasurement == mMaster;
        // Manual values come from one association alone, because UpdateDataSet copies from the
        // first one that passes changes on. When the first association already measures the
        // master, the flags set above are left alone.
        if (!followsMaster) {
            double best = kLargest;
            ZDataAssociation* chosen = nullptr;
            for (ZDataAssociation* association : mAssociations) {
                association->mPassCollectionChanges = false;
                for (const ExperimentUID& candidate : manualCandidates) {
                    const ZDataSet* source = association->GetDataSet(candidate);
                    // The smallest sample rate wins and a tie stays with the earlier association:
                    // rates 5, 2 and 2 choose the second. The previous winner loses its flag at
                    // once, so one at most keeps it.
                    if (source && source->GetRecordingMode() == ZData::RecordingMode::Manual
                        && source->GetSampleRate() < best) {
                        if (chosen)
                            chosen->mPassCollectionChanges = false;
                        association->mPassCollectionChanges = true;
                        chosen = association;
                        best = source->GetSampleRate();
                        break;
                    }
                }
            }
        }
    }

    // Runs before the lookup, so that a set deleted under this identifier is taken up again
    // instead of a second one being created beside it.
    if (FindIndexOfDeletedDataSet(id) >= 0)
        RecoverDeletedDataSet(id);
    ZDataSet* existing = GetDataSet(id);
    IDataStorage* independent = nullptr;
    IDataStorage* dependent = nullptr;
    if (mode == Mode::Regular) {
        mRegularInterval = interval;
        // A set already on this interval keeps its storage. In the stored mode an existing set
        // keeps its buffers only when inFrame is true.
        if (!existing || existing->GetDependentDataInterval() != interval) {
            independent = ZDataRepository::CreateIntervalDataStorage(interval);
            dependent = ZDataRepository::CreateIntervalDataStorage(interval);
        }
    } else {
        if (!existing || !inFrame) {
            const unsigned int capacity = EstimateStoredValueCapacity(id);
            independent = ZDataRepository::CreateBufferDataStorage(GetBufferStorageType(), capacity,
                                                                   ZData::MaxMeasurementResolution / 10.0, false, true);
            dependent = ZDataRepository::CreateBufferDataStorage(GetBufferStorageType(), capacity,
                                                                 ZData::MaxMeasurementResolution / 10.0, false, true);
        }
        mRegularInterval = 0.0;
    }

    ZDataSet* set = existing;
    if (existing) {
        if (independent && dependent) {
            // The dependent storage comes first here, while the constructor below takes the
            // independent one first. A cache made for the old storage has to start over, or its
            // window would describe values that are gone.
            existing->ReplaceStorage(dependent, independent);
            if (DataSetCache* cache = GetDataSetCache(id))
                cache->Initialize();
        } else {
            // The two storages are made together or not at all, so both pointers are null here and
            // delete does nothing.
            delete independent;
            delete dependent;
        }
    } else {
        set = new ZDataSet(id, number, group, true, DataSetVariableType(), independent, dependent, this);
        CreatedNewDataSet(*set, number);
        if (!name.isEmpty())
            set->SetName(name);
    }
    if (mMaster)
        if (ZDataSet* masterSet = mMaster->GetDataSet(id))
            if (ZDataSymbol* symbol = masterSet->GetDataSetSymbol())
                set->SetDataSetSymbol(*symbol);
    if (special && startTime.IsValid())
        set->SetStartTimeToUse(startTime);
    // A proxy set equipped during a recording joins it at once, but becomes the current set only
    // if the repository is collecting into that identifier.
    if (proxy)
        if (const ZDataRepository* repository = Repository())
            if (repository->GetCurrentRecordingMode() != ZData::RecordingMode::None) {
                set->SetCollectingData(true);
                if (repository->GetCollectionDataSetID() == id)
                    mCurrentDataSet = set;
            }
    // A new set enters the list last, with its name, symbol, start time and collecting state
    // already in place.
    if (!existing)
        AddDataSetToList(set);
    if (id == mReplayDataSetID && mReplayControl)
        StartDataReplay(mReplayDataSetID, mReplayControl);
}

unsigned int ZIndependentMeasurement::EstimateStoredValueCapacity(const ExperimentUID& id) const
{
    const bool special = id == mSpecialDataSetID;
    unsigned int capacity = 0;
    double smallest = kLargest;
    for (const ZDataAssociation* association : mAssociations) {
        ExperimentUID candidate = id;
        if (special) {
            if (IsMaster() || association->mSpecificDataSetID == ZData::NullSetID)
                continue;
            candidate = association->mSpecificDataSetID;
        }
        ZDataSet* source = association->GetDataSet(candidate);
        if (!source)
            continue;
        // The largest source gives the estimate: sizes 300 and 1200 give 1200. The union may need
        // more, so this is a starting size and not a limit.
        capacity = std::max(capacity, source->GetDataSizeFullAccess());
        if (source->IndependentDataHasRegularInterval())
            smallest = std::min(smallest, source->GetIndependentDataInterval());
    }
    // Empty regular sources still tell how fast values will come: two seconds' worth.
    if (capacity == 0 && smallest < kLargest && smallest > 0.0)
        capacity = unsigned(2.0 / smallest);
    return capacity;
}

void ZIndependentMeasurement::FillDataSet(const ExperimentUID& id)
{
    ZDataSet* set = GetDataSet(id);
    if (!set)
        return;
    // Without clearing, MergeSources would resume from the values still held. The empty start
    // value asks for everything from the beginning.
    set->ClearAllData();
    ZDataValue from;
    UpdateDataSet(set, from);
}

double ZIndependentMeasurement::_GetResolution() const
{
    double resolution = ZData::MaxMeasurementResolution;
    QList<ExperimentUID> ids;
    GetDataSetIDList(ids, sMyDataSetFilter);
    for (const ExperimentUID& id : ids) {
        if (IsMaster() && id == mSpecialDataSetID)
            continue;
        const ZDataSet* set = GetDataSet(id);
        if (!set)
            continue;
        // One set without a regular interval ends the search, whatever finer intervals the others
        // have.
        if (!set->IndependentDataHasRegularInterval())
            return ZData::MaxMeasurementResolution;
        if (ZDoubleHelper::Compare(set->GetIndependentDataInterval(), resolution, 2.220446049250313e-16) < 0)
            resolution = set->GetIndependentDataInterval();
    }
    return resolution;
}

bool ZIndependentMeasurement::IsMultiple(double a, double b)
{
    if (a == b)
        return true;
    const double small = std::min(a, b);
    const double large = std::max(a, b);
    // A zero or broken interval is a multiple of nothing.
    if (!(small > 0.0) || !ZDoubleHelper::IsValid(large / small))
        return false;
    const double ratio = large / small;
    // Beyond this bound the conversion to qint32 below would overflow.
    if (ratio >= 2147483647.0)
        return false;
    const qint32 n = qint32(ratio);
    return ZDoubleHelper::Compare(n * small, large, ZData::MaxMeasurementEpsilon) == 0;
}
