/*
 * Checks an adapter that replaces each dependent value by a Savitzky-Golay smoothing over a window
 * of neighbours. The fixture links an array source, the smoother and a listening bottom adapter:
 * reads enter at the smoother and show up in the source's record of fetched ranges, while changes
 * start at the source and show up in the bottom adapter's log. The smoother caches its last
 * window, so tests that count fetches call Link() for a new smoother with nothing cached. The last
 * test covers deletion during a read on another thread.
 */
#include "ArraySourceAdapter.h"

#include "Adapters/ZSmoothAdapter.h"
#include "Enumerations/ZDataNotifications.h"

#include <QDomDocument>
#include "Threads/ZSemaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using ZData::DataError;
using ZData::DataValueChangeAction;

namespace {

class ZSmoothAdapterTest : public ::testing::Test
{
protected:
    void SetUp() override { Link(); }
    // Takes the chain apart from the bottom up, before the members are destroyed.
    void TearDown() override
    {
        mBottom.DisconnectFromUpstreamAdapter();
        if (mSmooth)
            mSmooth->DisconnectFromUpstreamAdapter();
    }
    void Link(unsigned int span = 5)
    {
        // The assignment below destroys the old smoother, so the bottom adapter has to let go of
        // it first. On the call from SetUp there is none yet.
        if (mSmooth)
            mBottom.DisconnectFromUpstreamAdapter();
        mSmooth = std::make_unique<ZSmoothAdapter>(49, span);
        mSmooth->InsertAdapter(&mSource);
        mBottom.InsertAdapter(mSmooth.get());
    }
    // A pulse of 231 at `at` over zeros: with span 7 the smoothed values
    // around it are the Savitzky-Golay weights (order 4) times 231.
    void Pulse(unsigned int count, unsigned int at)
    {
        mSource.Ramp(count);
        for (ZDataValue& v : mSource.mY)
            v = ZDataValue(0.0);
        // Indexes the vector directly, so `at` must be less than count.
        mSource.mY[int(at)] = ZDataValue(231.0);
    }
    double Read(unsigned int index)
    {
        ZDataValue v;
        // EXPECT is used because ASSERT needs a function returning void; after a failure the test
        // goes on with whatever v holds.
        EXPECT_EQ(mSmooth->GetDataAtIndex(index, v), DataError::NoError) << index;
        return v.GetValue();
    }

    ArraySourceAdapter mSource;
    std::unique_ptr<ZSmoothAdapter> mSmooth;
    ProbeAdapter mBottom{ZData::DataAdapterType::Enum(1012), 100};
    ReaderEventLog mLog{mBottom};
};

} // namespace

TEST_F(ZSmoothAdapterTest, SpansAreOddAndTooSmallSpansAreIgnored)
{
    ZSmoothAdapter a(49);
    EXPECT_EQ(a.GetSpan(), 5u);
    EXPECT_EQ(a.GetHalfWidth(), 2u);
    // An even span is raised to the next odd one so that the window has a middle point: 6 becomes
    // 7, with (7 - 1) / 2 = 3 neighbours on each side. Spans of 1 and 0 leave the 7 in place.
    a.SetSpan(6);
    EXPECT_EQ(a.GetSpan(), 7u);
    EXPECT_EQ(a.GetHalfWidth(), 3u);
    a.SetSpan(1);
    a.SetSpan(0);
    EXPECT_EQ(a.GetSpan(), 7u);
    // A parameter that does not convert to a number leaves the span unchanged.
    a.SetAdapterParameter1(QVariant(QStringLiteral("nine")));
    EXPECT_EQ(a.GetSpan(), 7u);
    a.SetAdapterParameter1(QVariant(9u));
    EXPECT_EQ(a.GetSpan(), 9u);
    const ZAdapterToken token = a.GetAdapterToken();
    EXPECT_EQ(token.mAction, ZAdapterToken::Describe);
    EXPECT_EQ(token.mAdapterType, int(ZData::DataAdapterType::Smooth));
    EXPECT_EQ(token.mRank, 49);
    EXPECT_EQ(token.mParameter1.toUInt(), 9u);
    // The smoother offers no copy, so code that copies adapters has to expect null here.
    EXPECT_EQ(a.CopyAdapter(), nullptr);
}

TEST_F(ZSmoothAdapterTest, SmoothsWithTheSavitzkyGolayWeightsShiftedAtTheEnds)
{
    Link(7);
    Pulse(100, 50);
    // The seven numbers add up to 231, so the weights add up to 1 and a constant signal keeps its
    // level. With three neighbours on each side, points 47 to 53 see the pulse at 50; the window
    // of point 46 ends at 49 and misses it.
    const double expected[] = {5.0, -30.0, 75.0, 131.0, 75.0, -30.0, 5.0};
    for (unsigned int k = 0; k < 7; ++k)
        EXPECT_NEAR(Read(47 + k), expected[k], 1e-9) << k;
    EXPECT_NEAR(Read(46), 0.0, 1e-9);
    // Independent values and evaluations are not smoothed.
    ZDataValue v;
    EXPECT_EQ(mSmooth->EvaluateAt(ZDataValue(50.0), v), DataError::NoError);
    EXPECT_DOUBLE_EQ(v.GetValue(), 231.0);

    // At the ends the window keeps its length: point 0 reads 0..4, point 99 reads 95..99.
    Link(5);
    // Each Link leaves the cache empty, so both reads fetch a whole window. A centred window for
    // point 99 would be 97..101; it is moved back to start at 95 and keeps its five values.
    mSource.mRangeReads.clear();
    Read(0);
    Link(5);
    Read(99);
    ASSERT_EQ(mSource.mRangeReads.size(), 2u);
    EXPECT_EQ(mSource.mRangeReads[0], std::make_pair(0u, 5u));
    EXPECT_EQ(mSource.mRangeReads[1], std::make_pair(95u, 5u));
}

TEST_F(ZSmoothAdapterTest, NeighbouringReadsFetchOnlyTheNewValue)
{
    mSource.Ramp(100);
    // Point 10 needs the whole window 8..12; point 11 then lacks only value 13, and point 12 only
    // value 14.
    const unsigned int fetched[] = {5, 1, 1};
    for (unsigned int k = 0; k < 3; ++k) {
        Read(10 + k);
        EXPECT_EQ(mSource.TakeFetched(), fetched[k]) << 10 + k;
    }
    // A range of m points: one window and then one value per point.
    Link(5);
    unsigned int count = 20;
    QVector<ZDataValue> values;
    EXPECT_EQ(mSmooth->GetDataRangeAtIndex(30, count, values), DataError::NoError);
    EXPECT_EQ(count, 20u);
    // Discards the counts of the first range read; the Link below also drops its cached window, so
    // the second read is measured from an empty cache.
    mSource.TakeFetched();
    mSource.mRangeReads.clear();
    Link(5);
    EXPECT_EQ(mSmooth->GetDataRangeAtIndex(30, count, values), DataError::NoError);
    // The 44 values are the 20 raw values of the range, 5 for the window of point 30, and 1 for
    // each of the 19 points after it.
    EXPECT_EQ(mSource.TakeFetched(), 20u + 20u + 4u);
}

TEST_F(ZSmoothAdapterTest, ARangeIsSmoothedPointByPoint)
{
    Link(7);
    Pulse(30, 10);
    unsigned int count = 9;
    QVector<ZDataValue> values;
    ASSERT_EQ(mSmooth->GetDataRangeAtIndex(6, count, values), DataError::NoError);
    ASSERT_EQ(values.size(), 9);
    // values[k] belongs to index 6 + k, so the pulse at 10 is in the middle at k = 4. Indices 6
    // and 14 are four away from it, outside the half width of 3, and give 0.
    const double expected[] = {0.0, 5.0, -30.0, 75.0, 131.0, 75.0, -30.0, 5.0, 0.0};
    for (int k = 0; k < 9; ++k)
        EXPECT_NEAR(values[k].GetValue(), expected[k], 1e-9) << k;
}

TEST_F(ZSmoothAdapterTest, ShortDataIsShownRawOrWithANarrowerWindow)
{
    Link(7);
    // With two points no window is fetched and the raw value 3 + 1 = 4 comes back. With three
    // points the span of 7 shrinks to a window over all three.
    mSource.Ramp(2, 3.0);
    EXPECT_DOUBLE_EQ(Read(1), 4.0);
    EXPECT_TRUE(mSource.mRangeReads.empty());
    mSource.Ramp(3, 3.0);
    Read(1);
    ASSERT_EQ(mSource.mRangeReads.size(), 1u);
    EXPECT_EQ(mSource.mRangeReads[0], std::make_pair(0u, 3u));

    ZDataValue v;
    // Without data there is no current value to smooth. An adapter without a source gives the same
    // code for the current value, but NoDataConnection for a read by index.
    mSource.Ramp(0);
    EXPECT_EQ(mSmooth->GetCurrentDataValue(v), DataError::UndefinedResult);
    ZSmoothAdapter lonely(49);
    EXPECT_EQ(lonely.GetDataAtIndex(0, v), DataError::NoDataConnection);
    EXPECT_EQ(lonely.GetCurrentDataValue(v), DataError::UndefinedResult);
}

TEST_F(ZSmoothAdapterTest, UpstreamFailuresAreReportedAndLeaveTheRawValue)
{
    mSource.Ramp(10, 1.0);
    ZDataValue v;
    EXPECT_EQ(mSmooth->GetDataAtIndex(20, v), DataError::InvalidIndex);
    // The raw value is readable but its window is not. The caller gets the error code and, in v,
    // the unsmoothed 1 + 4 = 5, so the code must be checked before v is taken as smoothed.
    mSource.mFailRanges = true;
    EXPECT_EQ(mSmooth->GetDataAtIndex(4, v), DataError::StorageBufferError);
    EXPECT_DOUBLE_EQ(v.GetValue(), 5.0);
    unsigned int index = 0;
    mSource.mFailRanges = false;
    EXPECT_EQ(mSmooth->GetDataByIndependentVar(ZDataValue(3.0), index, v), DataError::NoError);
    EXPECT_EQ(index, 3u);
    EXPECT_EQ(mSmooth->GetDataByIndependentVar(ZDataValue(30.0), index, v), DataError::ValueNotFound);
}

TEST_F(ZSmoothAdapterTest, ChangesAreWidenedByHalfASpanWithinTheData)
{
    mSource.Ramp(100);
    // A changed value affects every point whose window holds it, two on each side for span 5. 50
    // becomes 48..52, 1 is cut at 0, 99 is cut at the last index, and an open end (0xFFFFFFFF)
    // becomes 99 without wrapping.
    const struct {
        unsigned int first, last, widenedFirst, widenedLast;
    } cases[] = {{50, 50, 48, 52}, {1, 1, 0, 3}, {99, 99, 97, 99}, {98, 0xFFFFFFFFu, 96, 99}};
    for (const auto& c : cases) {
        mLog.lines.clear();
        mSource.Change(c.first, c.last, DataValueChangeAction::Modified);
        EXPECT_EQ(mLog.lines, QStringList{QString("changed %1..%2 action 3").arg(c.widenedFirst).arg(c.widenedLast)});
    }
    mLog.lines.clear();
    mSource.Ramp(0);
    // With no data left there is no range to report, so nothing reaches the bottom adapter.
    mSource.Change(0, 0, DataValueChangeAction::Modified);
    EXPECT_TRUE(mLog.lines.isEmpty());
}

TEST_F(ZSmoothAdapterTest, AChangeOtherThanAnAppendDropsTheCachedWindow)
{
    Link(7);
    Pulse(40, 20);
    EXPECT_NEAR(Read(20), 131.0, 1e-9);
    // The pulse moves by one: the window of point 20 has changed values.
    mSource.mY[20] = ZDataValue(0.0);
    mSource.mY[21] = ZDataValue(231.0);
    // The vectors were edited directly, so this notification is what tells the smoother that its
    // window is stale.
    mSource.Change(20, 21, DataValueChangeAction::Modified);
    // Point 20 is now one place from the pulse, where the weight is 75/231.
    EXPECT_NEAR(Read(20), 75.0, 1e-9);

    // After an append the cached window stays and only the new value is fetched.
    Read(21);
    mSource.TakeFetched();
    mSource.mX.append(ZDataValue(40.0));
    mSource.mY.append(ZDataValue(0.0));
    mSource.Change(40, 40, DataValueChangeAction::Appended);
    Read(22);
    // Point 21 had the window 18..24, so point 22 lacks only value 25. A window dropped by the
    // append would have cost seven values.
    EXPECT_EQ(mSource.TakeFetched(), 1u);
}

TEST_F(ZSmoothAdapterTest, SavedAndOpened)
{
    ZSmoothAdapter saved(49, 9);
    QDomDocument doc;
    QDomElement element = doc.createElement("DataAdapter");
    saved.Save(element);
    EXPECT_EQ(element.attribute("Count"), "9");
    // Built with rank 1 and the default span, so the 49 and 9 checked below can only come from the
    // element.
    ZSmoothAdapter opened(1);
    opened.Open(element);
    EXPECT_EQ(opened.GetRank(), 49u);
    EXPECT_EQ(opened.GetSpan(), 9u);

    // A missing, zero or negative count leaves the default span of 5; an even one is rounded up as
    // in SetSpan.
    const struct {
        const char* count;
        unsigned int span;
    } cases[] = {{nullptr, 5}, {"0", 5}, {"-3", 5}, {"6", 7}};
    for (const auto& c : cases) {
        QDomElement e = doc.createElement("DataAdapter");
        e.setAttribute("DataAdapterRank", "49");
        if (c.count)
            e.setAttribute("Count", c.count);
        ZSmoothAdapter a(49);
        a.Open(e);
        EXPECT_EQ(a.GetSpan(), c.span) << (c.count ? c.count : "none");
    }
}

namespace {

// Holds its range reads until released.
class GatedSource : public ArraySourceAdapter
{
public:
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                               QVector<ZDataValue>& values) override
    {
        // Announces the read before blocking, so the test can start the deletion while the read is
        // certainly under way.
        mEntered.release();
        mGate.acquire();
        return ArraySourceAdapter::GetDataRangeAtIndex(first, count, values);
    }
    using ArraySourceAdapter::GetDataRangeAtIndex;

    ZSemaphore mEntered;
    ZSemaphore mGate;
};

} // namespace

TEST(ZSmoothAdapterDestructionTest, WaitsForAReadInProgress)
{
    GatedSource source;
    source.Ramp(50);
    // A raw pointer, because another thread deletes the adapter while the reader is still inside
    // it.
    auto* smooth = new ZSmoothAdapter(49, 5);
    smooth->InsertAdapter(&source);
    DataError::Enum readResult = DataError::UndefinedResult;
    std::thread reader([&] {
        ZDataValue v;
        readResult = smooth->GetDataAtIndex(20, v);
    });
    source.mEntered.acquire();
    std::atomic<bool> destroyed{false};
    std::thread destroyer([&] {
        delete smooth;
        destroyed = true;
    });
    // Gives the destroyer time to reach the delete. If the destructor did not wait for the reader,
    // the flag would normally be set by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(destroyed);
    // One release is enough: a single read at index 20 fetches one window.
    source.mGate.release();
    reader.join();
    destroyer.join();
    EXPECT_TRUE(destroyed);
    // readResult is a plain variable, so it is looked at only after join() has ordered the
    // reader's write before this line.
    EXPECT_EQ(readResult, DataError::NoError);
}
