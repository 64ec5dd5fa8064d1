/*
 * Builds data sets for tests, reads their columns back and records the changes they announce.
 * DataSetTest creates ProbeDataSet objects over new storages and keeps them in mSets, while the
 * tests work with the raw pointers it returns. DataChangeLog copies the arguments of three events
 * of a set into one list, so the order between different events can be checked too. A log has to
 * be attached before the change it should record, and ProbeDataSet puts a set into states by
 * writing its members directly.
 */
#pragma once

#include "Storage/StagingFolder.h"

#include "DataSets/ZDataSegment.h"
#include "DataSets/ZDataSet.h"
#include "Enumerations/ZDataNotifications.h"
#include "FakeDataSetContainer.h"
#include "Repository/ZDataRepository.h"
#include "Storage/ZIntervalCache.h"

#include <QUuid>

#include <memory>
#include <vector>

// Every change a data set tells, in the order it told them.
struct DataChangeLog : public ZEventHandlerHost
{
    // A copy of the event's arguments, so an entry stays valid after the handler has returned.
    struct Entry
    {
        QString event; // "set", "read" or "cleared"
        quint32 first;
        quint32 last;
        quint32 action;
        bool collection;
        bool owner;
        bool dependentOnly;
        bool replay;
    };

    // The delegates carry this log's address, so the log must stay where it is while subscribed.
    // Attaching several sets mixes their entries, as an entry does not name its set.
    void Attach(ZDataSet& set)
    {
        using SetDelegate = ZTwoArgDelegate<DataChangeLog, DataChangeLog, ZDataSet&, ZData::ZDataChangedEventArgs&>;
        using ReadDelegate =
            ZTwoArgDelegate<DataChangeLog, DataChangeLog, ZData::IDataRead&, ZData::ZDataChangedEventArgs&>;
        set.DataSetValuesChanged.Subscribe(SetDelegate(this, &DataChangeLog::OnSet));
        set.DataValuesChanged.Subscribe(ReadDelegate(this, &DataChangeLog::OnRead));
        set.DataSetCleared.Subscribe(SetDelegate(this, &DataChangeLog::OnCleared));
    }
    void Add(const QString& event, const ZData::ZDataChangedEventArgs& a)
    {
        // Entry is filled by position. The last four fields are all bool, so a swapped pair would
        // compile and only show as wrong test results.
        entries.push_back({event, a.mFirstIndex, a.mLastIndex, a.mAction, a.mIsCollectionChange, a.mOwnerSwitching,
                           a.mDependentOnly, a.mReplayChange});
    }
    void OnSet(ZDataSet&, ZData::ZDataChangedEventArgs& a) { Add("set", a); }
    void OnRead(ZData::IDataRead&, ZData::ZDataChangedEventArgs& a) { Add("read", a); }
    void OnCleared(ZDataSet&, ZData::ZDataChangedEventArgs& a) { Add("cleared", a); }

    // "set 3..4 Appended" for each entry.
    QStringList Lines() const
    {
        QStringList out;
        // An index of 0xFFFFFFFF is printed as -1 instead of 4294967295. The action number is used
        // directly as the position in the table of names.
        for (const Entry& e : entries)
            out << QString("%1 %2..%3 %4")
                       .arg(e.event)
                       .arg(qint64(e.first == 0xFFFFFFFFu ? -1 : qint64(e.first)))
                       .arg(qint64(e.last == 0xFFFFFFFFu ? -1 : qint64(e.last)))
                       .arg(ZData::DataValueChangeAction::names[e.action]);
        return out;
    }
    // Drops the entries but keeps the subscriptions, so a test can clear the set-up's changes and
    // go on to log the step it checks.
    void Clear() { entries.clear(); }

    std::vector<Entry> entries;
};

// A data set whose replay window, time-zero offset and kept sample a test sets
// directly, without the collection that sets them in the running system.
class ProbeDataSet : public ZDataSet
{
public:
    using ZDataSet::ZDataSet;
    // Flag and size belong together: the size is the number of values the replay shows. It is not
    // compared with the number stored.
    void ShowOnly(unsigned int visible)
    {
        mReplaying = true;
        mReplayDataSize = visible;
    }
    void SetOffset(double offset) { mTimeZeroOffset = offset; }
    void SetLastKeptDependentValue(const ZDataValue& value) { mLastKeptDependentValue = value; }
    void SetStopTimeTo(double time) { mStopTime = time; }
    void SetCompletedSegment(ZDataSegment* segment) { mCompletedSegment = segment; }
};

// Storages and sets on a fresh staging folder.
class DataSetTest : public StagingFolderTest
{
protected:
    // Each call creates a new storage, so the two columns of a set never share one.
    static IDataStorage* Numbers()
    {
        return ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numeric, 16, 1e-9, false, true);
    }
    static IDataStorage* Texts()
    {
        return ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::String, 16, 1e-9, false, true);
    }
    static IDataStorage* Interval(double interval) { return ZDataRepository::CreateIntervalDataStorage(interval); }

    // A writable time set over the given storages, owned by the test.
    ProbeDataSet* MakeSet(IDataStorage* independent, IDataStorage* dependent, IDataSetContainer* container = nullptr,
                      bool readOnly = false,
                      ZData::DataParameter::DataGroup::Enum group = ZData::DataParameter::DataGroup::None,
                      unsigned int number = 1)
    {
        // Growing mSets moves only the unique_ptrs, so pointers returned earlier stay valid until
        // the fixture is destroyed. Each set gets a new identifier, so two sets made here do not
        // pass as one run.
        mSets.push_back(std::make_unique<ProbeDataSet>(QUuid::createUuid(), number, group, readOnly,
                                                   ZData::IndependentVariableType::Time, independent, dependent,
                                                   container));
        return mSets.back().get();
    }
    // A numeric time set with the points (times[i], values[i]).
    ProbeDataSet* MakeNumericSet(const std::vector<double>& times, const std::vector<double>& values,
                             IDataSetContainer* container = nullptr)
    {
        ProbeDataSet* set = MakeSet(Numbers(), Numbers(), container);
        // The loop runs over values, so times needs at least as many entries. EXPECT is used since
        // ASSERT cannot stand in a function that returns a value.
        for (size_t i = 0; i < values.size(); ++i)
            EXPECT_EQ(set->AppendDataValue(ZDataValue(times[i]), ZDataValue(values[i])), ZData::DataError::NoError);
        return set;
    }
    // Values 0..count-1 times scale, at times 0..count-1.
    ProbeDataSet* MakeRamp(unsigned int count, double scale = 1.0, IDataSetContainer* container = nullptr)
    {
        // MakeRamp(4, 2.5) gives the values 0, 2.5, 5 and 7.5 at the times 0, 1, 2 and 3.
        std::vector<double> t;
        std::vector<double> v;
        for (unsigned int i = 0; i < count; ++i) {
            t.push_back(i);
            v.push_back(i * scale);
        }
        return MakeNumericSet(t, v, container);
    }
    // Appends (time, value) points to the set's receiving segment.
    static void AppendPoints(ZDataSet& set, double firstTime, unsigned int count, double firstValue)
    {
        // Time and value both rise by one: a first time of 10, a count of 3 and a first value of
        // 100 append (10, 100), (11, 101) and (12, 102).
        for (unsigned int i = 0; i < count; ++i)
            EXPECT_EQ(set.AppendDataValue(ZDataValue(firstTime + i), ZDataValue(firstValue + i)),
                      ZData::DataError::NoError);
    }
    static std::vector<double> Dependent(ZDataSet& set) { return ReadEach(set, &ZDataSet::GetDataAtIndexFullAccess); }
    static std::vector<double> Independent(ZDataSet& set)
    {
        return ReadEach(set, &ZDataSet::GetIndependentValueAtIndexFullAccess);
    }
    // Every value read one by one with read; -999 stands for an empty one.
    static std::vector<double> ReadEach(ZDataSet& set,
                                        ZData::DataError::Enum (ZDataSet::*read)(unsigned int, ZDataValue&))
    {
        std::vector<double> out;
        const unsigned int n = set.GetDataSizeFullAccess();
        for (unsigned int i = 0; i < n; ++i) {
            // A new value for each read, because the result code is not looked at; a failed read
            // cannot then repeat the previous value. Test data should avoid a real -999, which
            // looks the same as an empty value.
            ZDataValue v;
            (set.*read)(i, v);
            out.push_back(v.IsEmpty() ? -999.0 : v.GetNumber());
        }
        return out;
    }
    // One start index for each segment, in the set's order: {0, 3} says that a second segment
    // begins at index 3.
    static std::vector<quint32> Starts(const ZDataSet& set)
    {
        std::vector<quint32> out;
        for (const ZDataSegment* s : set.GetSegments())
            out.push_back(s->GetStartIndex());
        return out;
    }

    // Declared before mSets and so destroyed after it: sets given this container never outlive it.
    FakeDataSetContainer mContainer;
    std::vector<std::unique_ptr<ProbeDataSet>> mSets;
};
