/*
 * Runs the selection scan over real data sets behind bundle inputs and compares what it leaves in
 * the two selection sets. A test builds the first (x) and second (y) input, calls MakeSelections,
 * then Request, and reads the sets with Contents after WaitForResult has returned. Selections,
 * logs and results are handled on the queue thread through OnQueue, which blocks the test thread
 * until the work is done. The mUpdated semaphore links the two sides: the update event of the
 * first set releases it and WaitForResult takes one release for each request.
 */
#include "Bundles/InputFixture.h"
#include "SelectionEventLog.h"

#include "DataSets/IDataInfo.h"
#include "FakeDataBundle.h"
#include "Selections/ZSelectionManager.h"
#include "Selections/ZSelectionThread.h"
#include "Threads/_ThreadWithMessageQueueQT.h"

#include "Threads/ZSemaphore.h"

#include <functional>
#include <memory>
#include <tuple>

namespace {

// Runs a function on the queue thread.
class QueueCallback : public ICallback
{
public:
    explicit QueueCallback(std::function<void()> f) : mF(std::move(f)) {}
    void Invoke() override { mF(); }
    // The clone copies the function object, but references captured by the function still point at
    // the caller's locals, so those must live until the work has run.
    ICallback* Clone() const override { return new QueueCallback(mF); }
    bool Equals(const ICallback&) const override { return false; }
    bool EqualsTarget(const void*, const ZMethodIdentity&) const override { return false; }

private:
    std::function<void()> mF;
};

// A bundle whose inputs a test hands it; it deletes them with itself.
class InputBundle : public FakeDataBundle
{
public:
    void Add(ZDataInput* input) { mInputs.append(input); }
    // Called from TearDown after the queue thread has ended. Each input is disconnected from its
    // data before the first one is deleted, and the cleared list makes a second call harmless.
    void DeleteInputs()
    {
        for (ZDataInput* input : qAsConst(mInputs))
            input->ConnectToData(nullptr, ZData::NullSetID, false);
        qDeleteAll(mInputs);
        mInputs.clear();
    }
};

// One internal or user selection as the test compares it.
struct Entry
{
    // True for a run made by the scan, false for the user selection that the set was created with.
    bool internal;
    // Both bounds are inclusive, so the single point 7 is the entry 7..7.
    unsigned int low;
    unsigned int high;
    bool operator==(const Entry& o) const
    {
        return std::tie(internal, low, high) == std::tie(o.internal, o.low, o.high);
    }
};

// GoogleTest finds this by argument-dependent lookup and uses it in failure messages, where a run
// over points 2 to 4 reads "run 2..4".
void PrintTo(const Entry& e, std::ostream* os)
{
    *os << (e.internal ? "run " : "user ") << e.low << ".." << e.high;
}

using Entries = std::vector<Entry>;

// The low bound of a user selection that covers no point; its high bound is then 0.
constexpr unsigned int kNo = ZSelection::kNoIndex;

// Points 2..4 and 7 have x in 10..20 and y in 0..1; point 9 has only x inside.
bool Picked(int i) { return i == 2 || i == 3 || i == 4 || i == 7; }
// The picked points get x = 12, 13, 14 and 17. Point 9 gets 15, which is inside the x range, so
// that y alone must reject it.
double X(int i) { return Picked(i) ? 10.0 + i : (i == 9 ? 15.0 : 0.0); }
// The picked points get y = 0.2, 0.3, 0.4 and 0.7, so raising the lower y bound cuts them off one
// by one. The rest, point 9 included, get 5.0.
double Y(int i) { return Picked(i) ? 0.1 * i : 5.0; }

// A started repository with bundle inputs over real data sets; selections are
// made, scanned and their results applied on a queue thread.
class ZSelectionThreadBundleTest : public InputTest
{
protected:
    void SetUp() override
    {
        InputTest::SetUp();
        // Drops any manager left from before, so that the Instance calls of the test, made on the
        // queue thread, start without old selections.
        ZSelectionManager::Shutdown();
        mQueue.start();
    }
    void TearDown() override
    {
        // The logs were built on sets held by the manager, so they go first, and on the same
        // thread that created them.
        OnQueue([this] {
            mFirstLog.reset();
            mSecondLog.reset();
            ZSelectionManager::Shutdown();
        });
        // The queue thread must have ended before the inputs are deleted, because the work posted
        // to it uses them.
        mQueue.Quit();
        mQueue.Wait();
        mBundle.DeleteInputs();
        InputTest::TearDown();
    }
    // Posts f and waits up to ten seconds for it to finish. The wait is what lets callers capture
    // their locals by reference. Calling this from the queue thread would block the very thread
    // that has to run f.
    void OnQueue(std::function<void()> f)
    {
        ZSemaphore done;
        mQueue.PostWork(ZCallback(new QueueCallback([&] {
            f();
            // Released after f, so that whatever f wrote is complete and visible to the test
            // thread once the acquire succeeds.
            done.release();
        })));
        ASSERT_TRUE(done.tryAcquire(1, 10000));
    }
    // A set of n points of a new source whose dependent values are value(i).
    ZDataSet* SetOf(unsigned int n, const std::function<double(int)>& value,
                    ZData::DataSourceType::Enum kind = ZData::DataSourceType::SensorMeasurement)
    {
        // Each call adds a source of its own, so the two inputs of a test never share a
        // measurement. The repository owns the source.
        SourceMeasurement* source = AddSource(kind);
        ZDataSet* set = source->AddRun(1);
        // The independent value equals the point index, which lets a test read indices and axis
        // values as the same numbers.
        for (unsigned int i = 0; i < n; ++i)
            EXPECT_EQ(set->AppendDataValue(ZDataValue(double(i)), ZDataValue(value(int(i)))),
                      ZData::DataError::NoError);
        return set;
    }
    ZDataInput* InputOn(ZData::IDataSource* source, const ExperimentUID& setID)
    {
        auto* input = new ZDataInput(&mOwner);
        input->ConnectToData(source, setID, false);
        // The bundle keeps the raw pointer and frees the input in DeleteInputs; callers must not
        // delete it.
        mBundle.Add(input);
        return input;
    }
    ZDataInput* InputOn(ZDataSet* set) { return InputOn(set->GetContainingMeasurement(), set->GetSetID()); }

    // Makes the two user selections on the inputs' data, with event logs on both sets.
    void MakeSelections()
    {
        // The inputs must be connected by now, since their data tokens identify the new
        // selections.
        OnQueue([this] {
            ZSelectionManager* m = ZSelectionManager::Instance();
            mFirstID = m->CreateSelection(mFirstInput->GetDataToken(), mScope);
            mSecondID = m->CreateSelection(mSecondInput->GetDataToken(), mScope);
            mFirstLog = std::make_unique<SelectionEventLog<ZSelectionSet>>(*m->GetSelectionSet(mFirstID));
            mSecondLog = std::make_unique<SelectionEventLog<ZSelectionSet>>(*m->GetSelectionSet(mSecondID));
            // The first set is updated last.
            m->GetSelectionSet(mFirstID)->SelectionUpdatedEvent.Subscribe(
                ZTwoArgDelegate<ZSelectionThreadBundleTest, ZSelectionThreadBundleTest, ZSelectionSet&,
                                ZData::ZSelectionUpdatedEventArgs&>(this, &ZSelectionThreadBundleTest::OnUpdated));
        });
    }
    void Request(double xLow, double xHigh, double yLow, double yHigh)
    {
        // Edits local selection objects and hands them over with UpdateSelections. The two ranges
        // are combined: a point counts when its x and its y both lie inside. This returns once the
        // request is made; the outcome has to be awaited with WaitForResult.
        OnQueue([=] {
            ZSelectionManager* m = ZSelectionManager::Instance();
            ZSelection first = m->GetSelection(mFirstID);
            first.SetDataRange(xLow, xHigh);
            first.SetActive(true);
            first.SetBundle(&mBundle);
            ZSelection second = m->GetSelection(mSecondID);
            second.SetDataRange(yLow, yHigh);
            second.SetActive(true);
            second.SetBundle(&mBundle);
            m->UpdateSelections(first, second, mFirstInput, mSecondInput);
        });
    }
    // Subscribed on the first set alone. As that set is updated last, one release means that both
    // sets hold the new result.
    void OnUpdated(ZSelectionSet&, ZData::ZSelectionUpdatedEventArgs&) { mUpdated.release(); }
    bool WaitForResult() { return mUpdated.tryAcquire(1, 10000); }

    // The selections of the set in order; internal ones must belong to parent
    // and carry the token.
    Entries Contents(const ExperimentUID& parent, const ZDataToken& token, bool mapped = false)
    {
        Entries entries;
        OnQueue([&] {
            ZSelectionList all;
            ZSelectionManager::Instance()->GetSelectionSet(parent)->GetListOfAllSelections(all);
            for (const ZSelection& s : qAsConst(all)) {
                unsigned int low, high;
                // The ordered range is recorded for comparison; the raw range read further down
                // must equal it, which proves that a run is stored with its begin not above its
                // end.
                s.GetOrderedIndexRange(low, high);
                entries.push_back({s.IsInternal(), low, high});
                if (!s.IsInternal()) {
                    EXPECT_EQ(s.GetID(), parent);
                    // The user selection is index mapped just when the input is buffered, whereas
                    // runs are expected to be mapped in either case.
                    EXPECT_EQ(s.IsIndexMapped(), mapped);
                    continue;
                }
                EXPECT_NE(s.GetID(), parent);
                EXPECT_EQ(s.GetParentID(), parent);
                EXPECT_TRUE(s.IsActive());
                EXPECT_TRUE(s.IsIndexMapped());
                EXPECT_EQ(s.GetSelectionType(), ZSelection::IndexRange);
                EXPECT_EQ(s.GetDataToken(), token);
                unsigned int begin, end;
                s.GetIndexRange(begin, end);
                EXPECT_EQ(begin, low);
                EXPECT_EQ(end, high);
            }
        });
        return entries;
    }
    void CheckAxisOnTheFirstInput(ZData::DataSourceType::Enum kind);
    // The token that runs on ordinary data carry. Runs on time data carry a different one.
    static ZDataToken InfoToken(ZDataInput* input) { return input->GetDataInfo()->GetDataToken(); }

    _ThreadWithMessageQueueQT mQueue;
    InputBundle mBundle;
    ZDataInput* mFirstInput = nullptr;
    ZDataInput* mSecondInput = nullptr;
    ExperimentUID mScope{QUuid::createUuid()};
    ExperimentUID mFirstID, mSecondID;
    std::unique_ptr<SelectionEventLog<ZSelectionSet>> mFirstLog, mSecondLog;
    ZSemaphore mUpdated;
};

} // namespace

TEST_F(ZSelectionThreadBundleTest, TwelvePointsRebuildBothSetsWithTheirRuns)
{
    mFirstInput = InputOn(SetOf(12, X));
    mSecondInput = InputOn(SetOf(12, Y));
    MakeSelections();
    Request(10.0, 20.0, 0.0, 1.0);
    ASSERT_TRUE(WaitForResult());

    EXPECT_EQ(Contents(mSecondID, InfoToken(mSecondInput)),
              (Entries{{false, 2, 7}, {true, 2, 4}, {true, 7, 7}}));
    EXPECT_EQ(Contents(mFirstID, InfoToken(mFirstInput)), (Entries{{false, 2, 7}, {true, 2, 4}, {true, 7, 7}}));
    OnQueue([this] {
        for (auto* log : {mFirstLog.get(), mSecondLog.get()}) {
            // Replacing the runs must not add events of its own: one scan gives one update on each
            // set.
            EXPECT_EQ(log->Take(), QStringList{"updated"});
            EXPECT_EQ(log->mLastResult.mSelectedCount, 4);
            EXPECT_EQ(log->mLastResult.mFirstIndex, 2u);
            EXPECT_EQ(log->mLastResult.mLastIndex, 7u);
            // The selected points are 2, 3, 4 and 7, and the third of them is the anchor, so its
            // values are x = 10 + 4 and y = 0.1 * 4.
            EXPECT_EQ(log->mLastResult.mAnchorIndex, 4u);
            EXPECT_DOUBLE_EQ(log->mLastResult.mAnchorX.GetNumber(), 14.0);
            EXPECT_DOUBLE_EQ(log->mLastResult.mAnchorY.GetNumber(), 0.4);
            // The start values come from the first selected point, 2, and the end values from the
            // last, 7.
            EXPECT_DOUBLE_EQ(log->mLastResult.mStartX.GetNumber(), 12.0);
            EXPECT_DOUBLE_EQ(log->mLastResult.mEndY.GetNumber(), 0.7);
            // The old selection is the user selection as it was before the scan.
            EXPECT_EQ(log->mLastOld.GetSelectionType(), ZSelection::None);
            EXPECT_EQ(log->mLastNew.GetSelectionType(), ZSelection::DataRange);
        }
        EXPECT_EQ(mSecondLog->mLastOld.GetID(), mSecondID);
        EXPECT_EQ(mFirstLog->mLastOld.GetID(), mFirstID);
    });

    // A second drag replaces the runs rather than adding to them.
    Request(10.0, 20.0, 0.25, 1.0);
    ASSERT_TRUE(WaitForResult());
    // Point 2 has y = 0.2, below the new bound 0.25, so the user range and the first run now begin
    // at 3.
    EXPECT_EQ(Contents(mSecondID, InfoToken(mSecondInput)), (Entries{{false, 3, 7}, {true, 3, 4}, {true, 7, 7}}));
    EXPECT_EQ(Contents(mFirstID, InfoToken(mFirstInput)), (Entries{{false, 3, 7}, {true, 3, 4}, {true, 7, 7}}));
    // The range applied by the first scan has become the old selection of the second.
    OnQueue([this] { EXPECT_EQ(mSecondLog->mLastOld.GetSelectionType(), ZSelection::DataRange); });
}

// The first input is an axis (time or index) of the values 0..11.
void ZSelectionThreadBundleTest::CheckAxisOnTheFirstInput(ZData::DataSourceType::Enum kind)
{
    mFirstInput = InputOn(SetOf(12, [](int i) { return double(i); }, kind));
    mSecondInput = InputOn(SetOf(12, Y));
    // Makes sure the input reports the axis kind, since the missing runs of the first set depend
    // on it.
    ASSERT_EQ(mFirstInput->GetDataSource()->GetDataSourceType(), kind);
    MakeSelections();
    // Axis values 2..7 with y in 0..1: points 2..4 and 7.
    Request(2.0, 7.0, 0.0, 1.0);
    ASSERT_TRUE(WaitForResult());

    EXPECT_EQ(Contents(mSecondID, InfoToken(mSecondInput)),
              (Entries{{false, 2, 7}, {true, 2, 4}, {true, 7, 7}}));
    // Only the user selection remains here. The empty token is not compared with anything, because
    // Contents checks tokens on runs alone.
    EXPECT_EQ(Contents(mFirstID, ZDataToken()), (Entries{{false, 2, 7}}));
    OnQueue([this] {
        EXPECT_EQ(mFirstLog->Take(), QStringList{"updated"});
        EXPECT_EQ(mSecondLog->Take(), QStringList{"updated"});
        // The axis still takes part in the scan: 5 and 6 lie in 2..7 too, but their y of 5.0
        // rejects them, which leaves four points.
        EXPECT_EQ(mFirstLog->mLastResult.mSelectedCount, 4);
        EXPECT_DOUBLE_EQ(mFirstLog->mLastResult.mAnchorX.GetNumber(), 4.0);
    });
}

TEST_F(ZSelectionThreadBundleTest, TimeOnTheFirstAxisLeavesTheFirstSetWithoutRuns)
{
    CheckAxisOnTheFirstInput(ZData::DataSourceType::TimeMeasurement);
}

TEST_F(ZSelectionThreadBundleTest, AnIndexOnTheFirstAxisLeavesTheFirstSetWithoutRuns)
{
    CheckAxisOnTheFirstInput(ZData::DataSourceType::IndexMeasurement);
}

TEST_F(ZSelectionThreadBundleTest, BufferedInputMapsItsRunsToReferenceIndices)
{
    // Row r of the second input refers to point 2r of its data set.
    ZDataSet* ySet = SetOf(24, [](int i) { return i % 2 == 0 ? Y(i / 2) : 5.0; });
    mFirstInput = InputOn(SetOf(12, X));
    mSecondInput = InputOn(ySet);
    mSecondInput->CreateOrClearBufferedStorage(false);
    // The 0.0 is not the y that gets compared. Row 4 refers to point 8, whose value is Y(4) = 0.4,
    // and that is the anchor value expected below.
    for (unsigned int r = 0; r < 12; ++r)
        mSecondInput->AddBufferedData(ZDataValue(0.0), 2 * r);
    mSecondInput->FlushCache();
    ASSERT_TRUE(mSecondInput->IsBuffered());
    // Twelve rows over 24 points, so that the rows pair up with the twelve points of the first
    // input.
    ASSERT_EQ(mSecondInput->GetDataSize(), 12u);
    MakeSelections();
    Request(10.0, 20.0, 0.0, 1.0);
    ASSERT_TRUE(WaitForResult());

    // Rows 2..4 map to points 4..8 and row 7 to point 14; the user range 2..7 becomes 4..14 in the
    // same way.
    EXPECT_EQ(Contents(mSecondID, InfoToken(mSecondInput), true),
              (Entries{{false, 4, 14}, {true, 4, 8}, {true, 14, 14}}));
    // The unbuffered first input keeps the row indices.
    EXPECT_EQ(Contents(mFirstID, InfoToken(mFirstInput)), (Entries{{false, 2, 7}, {true, 2, 4}, {true, 7, 7}}));
    OnQueue([this] {
        // The result speaks of rows, whatever the sets map them to.
        EXPECT_EQ(mSecondLog->mLastResult.mAnchorIndex, 4u);
        EXPECT_DOUBLE_EQ(mSecondLog->mLastResult.mAnchorY.GetNumber(), 0.4);
    });
}

TEST_F(ZSelectionThreadBundleTest, NoSelectedPointEmptiesTheRunsAndStillUpdates)
{
    mFirstInput = InputOn(SetOf(12, X));
    mSecondInput = InputOn(SetOf(12, Y));
    MakeSelections();
    Request(10.0, 20.0, 0.0, 1.0);
    ASSERT_TRUE(WaitForResult());
    // The largest x is 17, so this range holds no point and the runs of the first request must
    // vanish.
    Request(100.0, 200.0, 0.0, 1.0);
    // Returns true only because an empty scan raises the update event as well.
    ASSERT_TRUE(WaitForResult());
    EXPECT_EQ(Contents(mSecondID, InfoToken(mSecondInput)), (Entries{{false, kNo, 0}}));
    EXPECT_EQ(Contents(mFirstID, InfoToken(mFirstInput)), (Entries{{false, kNo, 0}}));
    OnQueue([this] {
        EXPECT_EQ(mSecondLog->Take(), (QStringList{"updated", "updated"}));
        EXPECT_EQ(mSecondLog->mLastResult.mSelectedCount, 0);
    });
}

TEST_F(ZSelectionThreadBundleTest, RunsOnTimeDataCarryTheRepositoryTimeToken)
{
    mFirstInput = InputOn(SetOf(12, X));
    ZDataSet* times = SetOf(12, [](int i) { return double(i); }, ZData::DataSourceType::TimeMeasurement);
    mSecondInput = InputOn(times);
    MakeSelections();
    // x in 10..20 and times up to 8: points 2..4 and 7 (point 9 is too late).
    Request(10.0, 20.0, 0.0, 8.0);
    ASSERT_TRUE(WaitForResult());
    // The expected token joins the source ID of the repository's time token with the set ID of the
    // time data.
    const ZDataToken timeToken =
        mRepository->GetDataToken(mRepository->GetTimeDataToken().GetDataSourceID(), times->GetSetID());
    // If both source IDs were equal, the check that follows could not tell the time token from the
    // input's own.
    ASSERT_NE(timeToken.GetDataSourceID(), InfoToken(mSecondInput).GetDataSourceID());
    EXPECT_EQ(Contents(mSecondID, timeToken), (Entries{{false, 2, 7}, {true, 2, 4}, {true, 7, 7}}));
    EXPECT_EQ(Contents(mFirstID, InfoToken(mFirstInput)), (Entries{{false, 2, 7}, {true, 2, 4}, {true, 7, 7}}));
}
