/*
 * Checks an adapter that shows only the samples in a time window around a trigger. SetFrameSize
 * gives the reach before and after, and Activate opens the window and looks up its first and last
 * index in the data above; reads and change events are then translated to indexes inside the
 * window. A frame ends once its last sample has arrived or on Reset, and keeps its data until it
 * is initialised again. The fixture builds the chain of set, source adapter and frame adapter, and
 * several tests aim at bounds that are missing or no longer fit the data.
 */
#include "Adapters/AdapterTestSupport.h"
#include "DataSets/DataSetFixture.h"

#include "Adapters/ZDataSetAdapter.h"
#include "Adapters/ZFrameAdapter.h"

#include <memory>

using ZData::DataError;

namespace {

// What GetFrameIndexes hands out for a bound that was never found.
constexpr unsigned int kNoIndex = 0xFFFFFFFFu;

class ZFrameAdapterTest : public DataSetTest
{
protected:
    void TearDown() override
    {
        // The frame is unlinked before the base tears down its part. The pointer is null in a test
        // that builds its own frame, hence the check.
        if (mFrame)
            mFrame->DisconnectFromUpstreamAdapter();
        DataSetTest::TearDown();
    }
    // `count` samples every 0.5 from 0.0 whose values are their times, under a frame adapter.
    ZFrameAdapter& Frame(unsigned int count, bool relative = true)
    {
        std::vector<double> t;
        for (unsigned int i = 0; i < count; ++i)
            t.push_back(0.5 * i);
        // Time and value are equal, so a wrong index or a missing shift by the trigger shows
        // directly in the number read.
        mSet = MakeNumericSet(t, t);
        return FrameOver(mSet, relative);
    }
    // Builds a new source and frame over the set. Assigning the source destroys the previous one
    // while the previous frame still exists, so a test that calls this again must first disconnect
    // the old frame.
    ZFrameAdapter& FrameOver(ZDataSet* set, bool relative = true)
    {
        mSource = std::make_unique<ZDataSetAdapter>(set);
        mFrame = std::make_unique<ZFrameAdapter>(relative, false);
        mFrame->AddUpstreamAdapter(mSource.get());
        return *mFrame;
    }
    // Every read a downstream reader makes, as codes.
    static std::vector<DataError::Enum> ReadCodes(ZFrameAdapter& frame)
    {
        ZDataValue v;
        ZStringValue t;
        unsigned int n = 3;
        unsigned int index = 0;
        QVector<ZDataValue> values;
        const ZDataValue x(5.0);
        // The order counts, as the tests compare with a list of codes by position: five reads by
        // index or of the current value, one lookup by x, three text reads and the evaluation. The
        // braces also make sure that n is back at 3 before the second range read.
        return {frame.GetDataAtIndex(1, v),
                frame.GetDataRangeAtIndex(0, n, values),
                frame.GetCurrentDataValue(v),
                frame.GetIndependentValueAtIndex(1, v),
                frame.GetIndependentDataRangeAtIndex(0, n = 3, values),
                frame.GetDataByIndependentVar(x, index, v),
                frame.GetDataAtIndex(1, t),
                frame.GetDataByIndependentVar(x, index, t),
                frame.GetCurrentDataValue(t),
                frame.EvaluateAt(x, v)};
    }

    // Filled by Frame only. A test that calls FrameOver directly keeps its own pointer to the set.
    ProbeDataSet* mSet = nullptr;
    // Declared before the frame and so destroyed after it, since members go in reverse order.
    std::unique_ptr<ZDataSetAdapter> mSource;
    std::unique_ptr<ZFrameAdapter> mFrame;
};

using DE = DataError;

TEST_F(ZFrameAdapterTest, BeforeTheFirstActivationTheFrameIsEmpty)
{
    ZFrameAdapter& frame = Frame(20);
    frame.SetFrameSize(1.0, 2.0);
    EXPECT_EQ(frame.GetDataSize(), 0u);
    // A size alone opens nothing. Reads by index find an empty window, the lookup by x has no
    // bounds to match, and text reads and evaluation are refused whatever the state.
    EXPECT_EQ(ReadCodes(frame),
              (std::vector<DE::Enum>{DE::InvalidIndex, DE::InvalidIndex, DE::InvalidIndex, DE::InvalidIndex,
                                     DE::InvalidIndex, DE::InvalidValue, DE::InvalidOperation, DE::InvalidOperation,
                                     DE::InvalidOperation, DE::InvalidOperation}));
    // The base's reads still pass through.
    EXPECT_EQ(frame.GetNonPreviewDataSize(), 20u);
}

TEST_F(ZFrameAdapterTest, TheFrameAroundATrigger)
{
    ZFrameAdapter& frame = Frame(20);
    ReaderEventLog log(frame);
    frame.SetFrameSize(1.0, 2.0);
    // The window runs from 5 - 1 = 4.0 to 5 + 2 = 7.0, both ends included. With a sample every 0.5
    // these are the indexes 8 and 14, so 14 - 8 + 1 = 7 samples.
    frame.Activate(5.0);
    EXPECT_EQ(log.lines, QStringList{"frame begin"});
    unsigned int first = 0;
    unsigned int last = 0;
    frame.GetFrameIndexes(first, last);
    EXPECT_EQ(first, 8u);
    EXPECT_EQ(last, 14u);
    EXPECT_EQ(frame.GetDataSize(), 7u);
    EXPECT_EQ(frame.GetTriggerTime(), 5.0);

    // A relative time input: the sample at 4.5 reads -0.5; its independent value stays 4.5.
    ZDataValue v;
    EXPECT_EQ(frame.GetDataAtIndex(1, v), DE::NoError);
    EXPECT_EQ(v.GetNumber(), -0.5);
    EXPECT_EQ(frame.GetIndependentValueAtIndex(1, v), DE::NoError);
    EXPECT_EQ(v.GetNumber(), 4.5);
    EXPECT_EQ(frame.GetDataAtIndex(7, v), DE::InvalidIndex);
    // The current value is the last one in the window and not in the set: 7.0 - 5.0 = 2.0.
    EXPECT_EQ(frame.GetCurrentDataValue(v), DE::NoError);
    EXPECT_EQ(v.GetNumber(), 2.0);

    unsigned int index = 0;
    // 3.9 is just before the window's start at 4.0. NaN is tried as well because it compares false
    // with either bound and could slip through a careless range check.
    EXPECT_EQ(frame.GetDataByIndependentVar(ZDataValue(3.9), index, v), DE::InvalidValue);
    EXPECT_EQ(frame.GetDataByIndependentVar(ZDataValue(ZDoubleHelper::Nan), index, v), DE::InvalidValue);
    // 6.0 is sample 12 of the set, which is 12 - 8 = 4 in the frame, and its value reads 6.0 - 5.0
    // = 1.0.
    EXPECT_EQ(frame.GetDataByIndependentVar(ZDataValue(6.0), index, v), DE::NoError);
    EXPECT_EQ(index, 4u);
    EXPECT_EQ(v.GetNumber(), 1.0);

    QVector<ZDataValue> values;
    // The count is cut to the window although the set has more samples after it: 7 - 4 = 3.
    unsigned int count = 100;
    EXPECT_EQ(frame.GetDataRangeAtIndex(4, count, values), DE::NoError);
    EXPECT_EQ(count, 3u);
    ASSERT_EQ(values.size(), 3);
    EXPECT_EQ(values[0].GetNumber(), 1.0);
    EXPECT_EQ(values[2].GetNumber(), 2.0);
    count = 100;
    EXPECT_EQ(frame.GetIndependentDataRangeAtIndex(5, count, values), DE::NoError);
    EXPECT_EQ(count, 2u);
    // Frame index 5 is sample 13 of the set. Its time stays 6.5, as only the values are made
    // relative.
    EXPECT_EQ(values[0].GetNumber(), 6.5);
}

TEST_F(ZFrameAdapterTest, AnAbsoluteInputKeepsItsValues)
{
    // With false the trigger is not subtracted, so the sample that read -0.5 in the test before
    // now reads 4.5.
    ZFrameAdapter& frame = Frame(20, false);
    frame.SetFrameSize(1.0, 2.0);
    frame.Activate(5.0);
    ZDataValue v;
    EXPECT_EQ(frame.GetDataAtIndex(1, v), DE::NoError);
    EXPECT_EQ(v.GetNumber(), 4.5);
}

TEST_F(ZFrameAdapterTest, ChangesAreToldRelativeToTheFrame)
{
    ZFrameAdapter& frame = Frame(20);
    ReaderEventLog log(frame);
    frame.SetFrameSize(1.0, 2.0);
    frame.Activate(5.0);
    log.lines.clear();
    // Before the frame: not passed on.
    EXPECT_EQ(mSet->ModifyDataAtIndex(2, ZDataValue(1.0), ZDataValue(9.0)), DE::NoError);
    EXPECT_TRUE(log.lines.isEmpty());
    // Inside the frame.
    EXPECT_EQ(mSet->ModifyDataAtIndex(9, ZDataValue(4.5), ZDataValue(9.0)), DE::NoError);
    EXPECT_EQ(log.lines, QStringList{"changed 1..1 action 3"});
    // Resizing an open frame tells its whole window as modified; a full window ends the frame.
    log.lines.clear();
    frame.SetFrameSize(1.0, 2.0);
    EXPECT_EQ(log.lines, (QStringList{"changed 0..6 action 3", "frame end"}));
    // Opened again, because the resize has just ended the frame and a closed one would ignore the
    // next event.
    frame.Activate(5.0);
    // An append covering 13..20 reaches the frame's last sample and ends it.
    log.lines.clear();
    // The event is given to the handler directly and the set stays unchanged. Its range is cut at
    // the frame's last index, 14, so 13 to 20 becomes 5 to 6.
    ZData::ZDataChangedEventArgs appended(13, 20, 1);
    frame.OnDataValuesChanged(*mSource, appended);
    EXPECT_EQ(log.lines, (QStringList{"changed 5..6 action 1", "frame end"}));
    EXPECT_FALSE(frame.IsFrameOpen());
    // A closed frame hears nothing and still shows its data.
    log.lines.clear();
    AppendPoints(*mSet, 10.0, 3, 10.0);
    EXPECT_TRUE(log.lines.isEmpty());
    EXPECT_EQ(frame.GetDataSize(), 7u);
    // The next trigger opens the next frame.
    frame.Activate(6.0);
    EXPECT_TRUE(frame.IsFrameOpen());
    EXPECT_EQ(log.lines, QStringList{"frame begin"});
}

TEST_F(ZFrameAdapterTest, AFrameWithNoSampleYetEndsOnAChangeAroundIt)
{
    // Samples at 0 and 10: a frame from 4 to 7 holds none of them (F = 1, L = 0).
    ProbeDataSet* set = MakeNumericSet({0.0, 10.0}, {0.0, 10.0});
    ZFrameAdapter& frame = FrameOver(set);
    ReaderEventLog log(frame);
    frame.SetFrameSize(1.0, 2.0);
    frame.Activate(5.0);
    unsigned int first = 0;
    unsigned int last = 0;
    frame.GetFrameIndexes(first, last);
    // The first sample not before 4 is number 1, and the last not after 7 is number 0. A first
    // index one above the last means an empty window: 0 - 1 + 1 = 0.
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(last, 0u);
    EXPECT_EQ(frame.GetDataSize(), 0u);
    log.lines.clear();
    ZData::ZDataChangedEventArgs args(2, 0, 1);
    frame.OnDataValuesChanged(*mSource, args);
    // There is no sample to tell about, so the end comes without a change before it.
    EXPECT_EQ(log.lines, QStringList{"frame end"});
}

TEST_F(ZFrameAdapterTest, TheWindowNeverWraps)
{
    // The indexes are unsigned, so a size worked out from bounds that do not fit could wrap to a
    // huge number. Each case leads to such bounds, and each read must then refuse.
    struct Case
    {
        const char* name;
        std::vector<double> times;
        unsigned int keep; // samples left after the activation
    };
    const std::vector<Case> cases = {
        // Nothing to search: F and L have no index.
        {"empty upstream", {}, 0},
        // Unsorted times cannot be searched: F and L have no index.
        {"no first index", {3.0, 1.0, 2.0, 4.5, 5.0, 6.0}, 6},
        // The data shrank below the frame after it was opened.
        {"first index past the data", {0.0, 0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5, 4.0, 4.5, 5.0, 5.5, 6.0, 6.5, 7.0}, 5},
    };
    for (const Case& c : cases) {
        ProbeDataSet* set = MakeNumericSet(c.times, c.times);
        ZFrameAdapter& frame = FrameOver(set);
        frame.SetFrameSize(1.0, 2.0);
        frame.Activate(5.0);
        ExperimentUID id;
        // Also keeps the empty case out, where size() - 1 would wrap.
        if (c.keep < c.times.size()) {
            ASSERT_EQ(set->DeleteDataRange(id, c.keep, unsigned(c.times.size() - 1), false), DE::NoError);
        }
        EXPECT_EQ(frame.GetDataSize(), 0u) << c.name;
        ZDataValue v;
        EXPECT_EQ(frame.GetDataAtIndex(1, v), DE::InvalidIndex) << c.name;
        EXPECT_EQ(frame.GetCurrentDataValue(v), DE::InvalidIndex) << c.name;
        EXPECT_EQ(frame.GetIndependentValueAtIndex(1, v), DE::InvalidIndex) << c.name;
        QVector<ZDataValue> values;
        unsigned int count = 3;
        EXPECT_EQ(frame.GetDataRangeAtIndex(1, count, values), DE::InvalidIndex) << c.name;
        unsigned int index = 0;
        // Just the failure is required here, as the code may differ from case to case.
        EXPECT_NE(frame.GetDataByIndependentVar(ZDataValue(5.0), index, v), DE::NoError) << c.name;
        // Needed before the next round, in which FrameOver replaces the source that this frame
        // hangs on.
        frame.DisconnectFromUpstreamAdapter();
    }
}

TEST_F(ZFrameAdapterTest, WithoutUpstreamAnActiveFrameAnswersTheDefaults)
{
    ZFrameAdapter frame(true, true);
    frame.SetFrameSize(1.0, 2.0);
    frame.Activate(5.0);
    unsigned int first = 0;
    unsigned int last = 0;
    frame.GetFrameIndexes(first, last);
    // Both bounds are the same number, so plain arithmetic would give a size of last - first + 1 =
    // 1. The size of 0 below shows that a missing index is treated apart.
    EXPECT_EQ(first, kNoIndex);
    EXPECT_EQ(last, kNoIndex);
    EXPECT_EQ(frame.GetDataSize(), 0u);
    // The frame's bounds were never computed: every x lies outside them.
    EXPECT_EQ(ReadCodes(frame),
              (std::vector<DE::Enum>{DE::NoDataConnection, DE::NoDataConnection, DE::NoDataConnection,
                                     DE::NoDataConnection, DE::NoDataConnection, DE::InvalidValue, DE::InvalidOperation,
                                     DE::InvalidOperation, DE::InvalidOperation, DE::InvalidOperation}));
}

// Notes which frame announced its deletion and how often. The base class is what lets it receive
// events through a delegate.
class DeletionWatcher : public ZEventHandlerHost
{
public:
    void OnDeleted(ZFrameAdapter& frame)
    {
        deleted = &frame;
        ++count;
    }
    ZFrameAdapter* deleted = nullptr;
    int count = 0;
};

TEST_F(ZFrameAdapterTest, LifecycleAndProperties)
{
    ZFrameAdapter& frame = Frame(20);
    ReaderEventLog log(frame);
    frame.SetFrameSize(1.0, 2.0);
    frame.Activate(5.0);
    // Reset closes the frame but keeps its window, so the 7 samples stay readable.
    // ReInitializeFrameAdapter goes further: it drops the activation, the data and the trigger
    // time.
    frame.Reset();
    EXPECT_FALSE(frame.IsFrameOpen());
    EXPECT_EQ(log.lines.last(), "frame end");
    EXPECT_EQ(frame.GetDataSize(), 7u);
    EXPECT_EQ(frame.ReInitializeFrameAdapter(), 0);
    EXPECT_FALSE(frame.IsActive());
    EXPECT_EQ(frame.GetDataSize(), 0u);
    EXPECT_EQ(frame.GetTriggerTime(), 0.0);

    const ZAdapterToken token = frame.GetAdapterToken();
    EXPECT_EQ(token.mAdapterType, 1011);
    EXPECT_EQ(token.mRank, 46);
    EXPECT_EQ(frame.GetRank(), 46u);
    EXPECT_EQ(frame.CopyAdapter(), nullptr);
    EXPECT_TRUE(frame.IsRemovable());
    EXPECT_EQ(frame.GetNumberOfAdapterParameters(), 0);
    EXPECT_TRUE(frame.PreservesRegularInterval());

    DeletionWatcher watcher;
    // Created with new, as the test has to choose the moment of deletion and subscribe before it.
    auto* doomed = new ZFrameAdapter(false, true);
    EXPECT_TRUE(doomed->IsTimeBasedInput());
    doomed->AdapterDeletedEvent.Subscribe(
        ZOneArgDelegate<DeletionWatcher, DeletionWatcher, ZFrameAdapter&>(&watcher, &DeletionWatcher::OnDeleted));
    delete doomed;
    EXPECT_EQ(watcher.count, 1);
    // Only the address is compared. The object is gone by now and must not be read through either
    // pointer.
    EXPECT_EQ(watcher.deleted, doomed);
}

} // namespace
