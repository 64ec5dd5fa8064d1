#pragma once

#include "DataSets/IDataInfo.h"
#include "Enumerations/ZDataFixedIDs.h"
#include "Sources/ZDataMeasurementEventArgs.h"

#include <QList>
#include <QMap>
#include <QVector>

#include <functional>

// The per-run sets of a source: listed by identifier, kept for recovery when
// deleted, and the source's recording and replay set. The owning source
// supplies its events and how a discarded set spares the files of the others.
template <class Set>
class ZSourceSetList
{
public:
    using DataGroup = ZData::DataParameter::DataGroup::Enum;
    using DataSetFilter = ZData::DataSetFilter::Enum;

    struct Hooks
    {
        std::function<void(ZData::ZDataSetAddedEventArgs&)> added;
        // A listed set left the list.
        std::function<void(ZData::ZDataSetDeletedEventArgs&)> removed;
        // A set kept for recovery was destroyed.
        std::function<void(ZData::ZDataSetDeletedEventArgs&)> deletedDestroyed;
        std::function<void(ZData::ZDataSetUndeletedEventArgs&)> recovered;
        // Leaves on disk whatever of the first set's files the second names.
        std::function<void(Set&, const Set&)> keepFilesOf;
    };

    explicit ZSourceSetList(Hooks hooks) : mHooks(std::move(hooks)) {}
    ZSourceSetList(const ZSourceSetList&) = delete;
    ZSourceSetList& operator=(const ZSourceSetList&) = delete;

    // Part of the operations this class offers; only the tests call it today.
    const QMap<ExperimentUID, Set*>& Listed() const { return mSets; }
    bool IsEmpty() const { return mSets.isEmpty(); }
    int Count() const { return mSets.size(); }
    int DeletedCount() const { return mDeleted.size(); }
    bool IsListed(const Set* set) const { return mSets.values().contains(const_cast<Set*>(set)); }
    Set* Value(const ExperimentUID& id) const { return mSets.value(id); }
    Set* Find(const ExperimentUID& id) const { return mSets.value(Resolve(id)); }

    Set* Recording() const { return mRecordingSet; }
    void SetRecording(Set* set) { mRecordingSet = set; }
    Set* Replay() const { return mReplaySet; }
    void SetReplay(Set* set) { mReplaySet = set; }

    ExperimentUID Resolve(const ExperimentUID& id) const { return id == ZData::LatestDataSet ? LastID() : id; }

    ExperimentUID LastID() const
    {
        const QMap<unsigned int, ExperimentUID> byNumber = ByGroupNumber();
        return byNumber.isEmpty() ? ZData::NullSetID : byNumber.last();
    }

    Set* AtGroup(DataGroup group, unsigned int number) const
    {
        for (Set* set : mSets)
            if (set->GetDataGroup() == group && set->GetDataGroupNumber() == number)
                return set;
        return nullptr;
    }

    void OrderedInfos(QList<ZData::IDataInfo*>& sets) const
    {
        sets.clear();
        const QMap<unsigned int, ExperimentUID> byNumber = ByGroupNumber();
        for (const ExperimentUID& id : byNumber)
            sets.append(mSets.value(id));
    }

    void GroupedOrderedIDs(QMap<DataGroup, QMap<unsigned int, ExperimentUID>>& out, DataSetFilter filter) const
    {
        out.clear();
        for (auto it = mSets.cbegin(); it != mSets.cend(); ++it)
            if (Takes(filter, it.key(), it.value()->GetSetID()))
                out[it.value()->GetDataGroup()].insert(it.value()->GetDataGroupNumber(), it.key());
    }

    void OrderedIDsOfGroup(QMap<unsigned int, ExperimentUID>& out, DataGroup group, DataSetFilter filter) const
    {
        out.clear();
        for (auto it = mSets.cbegin(); it != mSets.cend(); ++it)
            if (it.value()->GetDataGroup() == group && Takes(filter, it.key(), it.value()->GetSetID()))
                out.insert(it.value()->GetDataGroupNumber(), it.key());
    }

    void IDs(QList<ExperimentUID>& ids, DataSetFilter filter) const
    {
        ids.clear();
        QMap<DataGroup, QMap<unsigned int, ExperimentUID>> grouped;
        GroupedOrderedIDs(grouped, filter);
        for (const QMap<unsigned int, ExperimentUID>& group : grouped)
            for (const ExperimentUID& id : group)
                ids.append(id);
    }

    // Destroys a set that is neither listed nor deleted, leaving the files of the others on disk.
    void Discard(Set* set)
    {
        // A set under a taken identifier may name the files of the others, which must stay.
        for (const Set* other : mSets)
            mHooks.keepFilesOf(*set, *other);
        for (const Set* other : mDeleted)
            mHooks.keepFilesOf(*set, *other);
        if (mReplaySet == set)
            mReplaySet = nullptr;
        if (mRecordingSet == set)
            mRecordingSet = nullptr;
        delete set;
    }

    // False when the set is not listed; a set under a taken identifier is destroyed.
    bool Add(Set* set)
    {
        if (!set)
            return false;
        const ExperimentUID id = set->GetSetID();
        if (Set* listed = mSets.value(id)) {
            if (listed != set)
                Discard(set);
            return listed == set;
        }
        mSets.insert(id, set);
        ZData::ZDataSetAddedEventArgs args(id, set->GetDataGroup(), set->GetDataGroupNumber(),
                                           static_cast<ZData::IDataInfo*>(set));
        mHooks.added(args);
        return true;
    }

    void Delete(const ExperimentUID& requested, bool keepForRecovery)
    {
        const ExperimentUID id = Resolve(requested);
        if (Set* set = mSets.value(id)) {
            if (set == mRecordingSet)
                mRecordingSet = nullptr;
            if (set == mReplaySet)
                mReplaySet = nullptr;
            mSets.remove(id);
            if (keepForRecovery)
                mDeleted.append(set);
            ZData::ZDataSetDeletedEventArgs args(id, set, keepForRecovery);
            mHooks.removed(args);
            if (!keepForRecovery)
                delete set;
            return;
        }
        if (keepForRecovery)
            return;
        if (Set* deleted = TakeDeleted(id)) {
            ZData::ZDataSetDeletedEventArgs args(id, deleted, false);
            mHooks.deletedDestroyed(args);
            delete deleted;
        }
    }

    void Recover(const ExperimentUID& id)
    {
        Set* recovered = TakeDeleted(id);
        if (!recovered)
            return;
        const bool listed = !mSets.contains(id);
        if (listed)
            mSets.insert(id, recovered);
        ZData::ZDataSetUndeletedEventArgs args(id, recovered);
        mHooks.recovered(args);
        // The identifier was listed again meanwhile: the listed set stays, the recovered one goes.
        if (!listed)
            Discard(recovered);
    }

    void Clear()
    {
        while (!mDeleted.isEmpty())
            Delete(mDeleted.last()->GetSetID(), false);
        QList<ExperimentUID> ids;
        IDs(ids, ZData::DataSetFilter::AllSets);
        for (const ExperimentUID& id : ids)
            Delete(id, false);
        // An unlisted recording set is the source's alone.
        if (mRecordingSet && !IsListed(mRecordingSet))
            delete mRecordingSet;
        mRecordingSet = nullptr;
    }

private:
    static bool Takes(DataSetFilter filter, const ExperimentUID& key, const ExperimentUID& ownID)
    {
        return ((filter & ZData::DataSetFilter::NormalSets) && ownID != ZData::AutoSetID)
            || ((filter & ZData::DataSetFilter::AutomaticSet) && key == ZData::AutoSetID);
    }

    Set* TakeDeleted(const ExperimentUID& id)
    {
        for (int i = mDeleted.size() - 1; i >= 0; --i)
            if (mDeleted.at(i)->GetSetID() == id)
                return mDeleted.takeAt(i);
        return nullptr;
    }

    // The set under each group number; a later identifier replaces an earlier one.
    QMap<unsigned int, ExperimentUID> ByGroupNumber() const
    {
        QMap<unsigned int, ExperimentUID> byNumber;
        for (auto it = mSets.cbegin(); it != mSets.cend(); ++it)
            byNumber.insert(it.value()->GetDataGroupNumber(), it.key());
        return byNumber;
    }

    Hooks mHooks;
    QMap<ExperimentUID, Set*> mSets;
    QVector<Set*> mDeleted;
    Set* mRecordingSet = nullptr;
    Set* mReplaySet = nullptr;
};
