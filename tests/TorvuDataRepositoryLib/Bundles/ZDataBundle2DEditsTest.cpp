/*
 * Exercises edits made through a two-input bundle: excluding, including and deleting selected rows
 * with their undo steps, selection events and updates, and appending to prediction sets.
 * Measurements are built with predictable rows and bound to input 0 (x) and input 1 (y). The test
 * then selects or appends through the bundle and checks the result in row attributes, set sizes,
 * history depths and error codes. Both sources of a pair use one set ID, so the same ID finds the
 * matching set in each. Small event hosts count or record what the bundle and its selection sets
 * raise.
 */
#include "Bundles/BundleFixture.h"

#include "Bundles/ZDataBundle2D.h"
#include "Events/ZDelegate.h"
#include "Events/ZEventHandlerHost.h"
#include "Selections/ZSelectionEventArgs.h"
#include "Selections/ZSelectionManager.h"
#include "Selections/ZSelectionSet.h"

#include <QThread>
#include <QUuid>

#include <algorithm>
#include <memory>
#include <vector>

using ZData::DataError;
using Group = ZData::DataParameter::DataGroup;

namespace {

constexpr unsigned int kNone = 0xFFFFFFFFu;
// An attribute bit, tested with a mask because a value can carry other attribute bits beside it.
constexpr unsigned int kExcluded = 0x20000u;

// Raises the selection events as the base's tasks do.
class Probe2D : public ZDataBundle2D
{
public:
    Probe2D() : ZDataBundle2D(nullptr) {}
    void Added(const ZSelection& selection)
    {
        // The same selection fills both arguments, since these tests look at how often the event
        // arrives and not at what it carries.
        ZData::ZSelectionEventArgs args(selection, selection);
        RaiseSelectionAddedEvent(args);
    }
};

// Counts the selection events that reach a subscriber. The tests declare it after the bundle it
// listens to, so it is destroyed before that bundle.
class Heard : public ZEventHandlerHost
{
public:
    void Listen(ZEvent<ZData::IDataBundle&, ZData::ZSelectionEventArgs&>& event)
    {
        event.Subscribe(ZTwoArgDelegate<Heard, Heard, ZData::IDataBundle&, ZData::ZSelectionEventArgs&>(
            this, &Heard::Count));
    }
    void Count(ZData::IDataBundle&, ZData::ZSelectionEventArgs&) { ++count; }
    int count = 0;
};

// The test thread stands for the data-engine thread: workers post their results to its queue.
class Bundle2DEditsTest : public BundleTest
{
protected:
    void SetUp() override
    {
        BundleTest::SetUp();
    }
    void TearDown() override
    {
        BundleTest::TearDown();
    }

    // A measurement whose set of the shared run holds n values 0, 1, 2, ... at the times 0, 1, 2, ...
    SourceMeasurement* Counting(unsigned int n)
    {
        SourceMeasurement* source = AddTimed();
        // Each source gets its own set under the one mRunID, so GetDataSet(mRunID) works on x and
        // on y alike. Row index, time and value are equal: row 3 holds 3.0 at time 3.0, and a test
        // can read its expected numbers off the index.
        ZDataSet* set = source->AddRun(1, 0.0, mRunID);
        for (unsigned int i = 0; i < n; ++i)
            EXPECT_EQ(set->AppendDataValue(ZDataValue(double(i)), ZDataValue(double(i))), DataError::NoError);
        return source;
    }
    // Input 0 takes x and input 1 takes y. A failing ASSERT returns from this helper alone:
    // alignment is then skipped, but the calling test runs on.
    void Connect(ZDataBundle2D& bundle, ZData::IDataSource* x, ZData::IDataSource* y)
    {
        ASSERT_EQ(bundle.ConnectInputToData(0, x->GetDataToken()), DataError::NoError);
        ASSERT_EQ(bundle.ConnectInputToData(1, y->GetDataToken()), DataError::NoError);
        bundle.CompleteAlignment(kNone, false);
    }
    // Reads the row through the input's data stream and tests the attribute bit. A row that can't
    // be read also gives false, so the tests ask about rows known to exist.
    static bool Excluded(ZDataBundle2D& bundle, unsigned int input, unsigned int row)
    {
        ZDataValue value;
        return bundle.GetInput(input)->GetDataAtIndexFromDataStream(row, value) == DataError::NoError
            && (value.GetAttributes() & kExcluded) != 0;
    }
    // An index selection of the input's rows, stored in its set with the internal flag as given.
    static ZSelection Select(ZDataBundle2D& bundle, unsigned int input, unsigned int first, unsigned int last,
                             bool internal = false)
    {
        // The set is first given an ordered range, whatever order the caller used: a request for 5
        // to 2 is added as 2 to 5. The raw order is put back below, and only for internal
        // selections.
        ZSelection selection = bundle.ZDataBundle::AddSelection(input, std::min(first, last), std::max(first, last));
        EXPECT_FALSE(selection.IsEmpty());
        if (internal) {
            ZSelectionSet* set = bundle.GetSelectionSetFromInput(*bundle.GetInput(input));
            EXPECT_NE(set, nullptr);
            selection.SetInternal(true);
            // Writes the bounds as the caller gave them, so a reversed range such as 5 to 2 can
            // get into the set.
            selection.SetIndexRange(first, last);
            // The flag and range were changed on a local copy; this call is what carries them into
            // the stored selection. It goes to the set directly and not through the bundle's own
            // update.
            set->UpdateSelection(selection, true, false, ZSelectionResult::EMPTY_SELECTION_RESULT);
        }
        return selection;
    }

    // googletest builds a new fixture object for each test, so the ID is shared within one test
    // and differs between tests.
    const ExperimentUID mRunID = QUuid::createUuid();
};

TEST_F(Bundle2DEditsTest, ExcludingASelectionOverBothInputsIsUndoneInOneStep)
{
    ZDataBundle2D bundle(nullptr);
    Connect(bundle, Counting(10), Counting(10));
    bundle.SetSelectionScopeID(QUuid::createUuid());
    Select(bundle, 0, 2, 4);
    Select(bundle, 1, 6, 7);

    EXPECT_EQ(bundle.ExcludeCurrentSelection(), DataError::NoError);
    // Two inputs were changed by one call, yet the history grows by one entry. That is what lets a
    // single reversal restore both.
    EXPECT_EQ(bundle.GetIncludeExcludeHistoryDepth(), 1);
    EXPECT_TRUE(Excluded(bundle, 0, 3));
    EXPECT_TRUE(Excluded(bundle, 1, 7));
    // Row 3 lies in x's selection (2 to 4) but outside y's (6 to 7), so each input is excluded by
    // its own selection.
    EXPECT_FALSE(Excluded(bundle, 1, 3));
    EXPECT_TRUE(bundle.HasExcludedData());
    EXPECT_TRUE(bundle.CurrentSelectionHasExcludedData());

    EXPECT_EQ(bundle.ReverseLastExcludeSelection(), DataError::NoError);
    EXPECT_EQ(bundle.GetIncludeExcludeHistoryDepth(), 0);
    EXPECT_FALSE(Excluded(bundle, 0, 3));
    EXPECT_FALSE(Excluded(bundle, 1, 7));
    EXPECT_FALSE(bundle.HasExcludedData());
    // The exclusion was already undone and no inclusion was made, so there is no transaction left
    // to reverse and the call reports that as an error.
    EXPECT_EQ(bundle.ReverseLastIncludeSelection(), DataError::TransactionIDNotFound);
}

TEST_F(Bundle2DEditsTest, AnExclusionThatExcludesNothingLeavesTheUndoStack)
{
    ZDataBundle2D bundle(nullptr);
    Connect(bundle, Counting(5), Counting(5));
    // With no selection the call still succeeds. It must not push an empty step, or a later undo
    // would appear to do nothing.
    EXPECT_EQ(bundle.ExcludeCurrentSelection(), DataError::NoError);
    EXPECT_EQ(bundle.GetIncludeExcludeHistoryDepth(), 0);
    EXPECT_FALSE(bundle.CurrentSelectionHasNonExcludedData());
}

// A failing x inclusion is reported even when y's inclusion succeeds after
// it; what succeeded is one undo step.
TEST_F(Bundle2DEditsTest, IncludingReportsTheFirstFailureAndKeepsWhatSucceeded)
{
    ZDataBundle2D bundle(nullptr);
    Connect(bundle, Counting(10), Counting(10));
    bundle.SetSelectionScopeID(QUuid::createUuid());
    ExperimentUID id;
    // Excludes all ten rows of y on the input itself, bypassing the bundle. The bundle's history
    // stays empty, so the depth of 1 checked below comes from the inclusion alone.
    ASSERT_EQ(bundle.GetInput(1)->ExcludeData(id, 0, 9), DataError::NoError);
    // Stored the wrong way round: the inclusion refuses it.
    Select(bundle, 0, 5, 2, true);
    Select(bundle, 1, 3, 4, true);

    // The x range 5 to 2 gives the error, while y's rows 3 and 4 are included all the same. Row 5
    // lies outside y's selection and stays excluded.
    EXPECT_EQ(bundle.IncludeCurrentSelection(), DataError::InvalidIndex);
    EXPECT_FALSE(Excluded(bundle, 1, 3));
    EXPECT_TRUE(Excluded(bundle, 1, 5));
    ASSERT_EQ(bundle.GetIncludeExcludeHistoryDepth(), 1);
    // Reversing an inclusion excludes its rows again, so row 3 returns to the state set up at the
    // start.
    EXPECT_EQ(bundle.ReverseLastIncludeSelection(), DataError::NoError);
    EXPECT_TRUE(Excluded(bundle, 1, 3));
}

TEST_F(Bundle2DEditsTest, SelectedRowsAreDeletedAndRestoredOverBothInputs)
{
    ZDataBundle2D bundle(nullptr);
    SourceMeasurement* x = Counting(10);
    SourceMeasurement* y = Counting(10);
    Connect(bundle, x, y);
    bundle.SetSelectionScopeID(QUuid::createUuid());
    EXPECT_TRUE(bundle.CanDeleteData());
    EXPECT_TRUE(bundle.CanExcludeData());
    Select(bundle, 0, 2, 3, true);
    Select(bundle, 1, 2, 3, true);
    // Rows 2 and 3 go from each input, leaving 8 of 10. Both deletions form one history entry, and
    // one reversal brings both sets back to 10 rows.
    EXPECT_EQ(bundle.DeleteSelectedData(), DataError::NoError);
    EXPECT_EQ(x->GetDataSet(mRunID)->GetDataSize(), 8u);
    EXPECT_EQ(y->GetDataSet(mRunID)->GetDataSize(), 8u);
    EXPECT_EQ(bundle.GetDeleteHistoryDepth(), 1);
    EXPECT_EQ(bundle.ReverseLastDeleteData(), DataError::NoError);
    EXPECT_EQ(x->GetDataSet(mRunID)->GetDataSize(), 10u);
    EXPECT_EQ(y->GetDataSet(mRunID)->GetDataSize(), 10u);
    // Nothing selected any more: nothing to delete.
    EXPECT_EQ(bundle.DeleteExcludedData(), DataError::NoError);
    // As with exclusion, a deletion that removes no rows succeeds without adding a history entry.
    EXPECT_EQ(bundle.GetDeleteHistoryDepth(), 0);
}

TEST_F(Bundle2DEditsTest, SelectionEventsNameOnlyThisBundlesData)
{
    Probe2D bundle;
    SourceMeasurement* x = Counting(3);
    SourceMeasurement* y = Counting(3);
    Connect(bundle, x, y);
    Heard heard;
    heard.Listen(bundle.SelectionAddedEvent);

    // The selection ID is new and belongs to no set. What ties the selection to the bundle is the
    // data token, here that of input 1.
    bundle.Added(ZSelection(QUuid::createUuid(), bundle.GetDataTokenForInput(1)));
    EXPECT_EQ(heard.count, 1);
    // This third measurement is not connected to the bundle, so its token matches neither input
    // and the count stays at 1.
    bundle.Added(ZSelection(QUuid::createUuid(), Counting(3)->GetDataToken()));
    EXPECT_EQ(heard.count, 1);

    // Both inputs on the same data: reported for each.
    Probe2D same;
    Connect(same, x, x);
    Heard twice;
    twice.Listen(same.SelectionAddedEvent);
    same.Added(ZSelection(QUuid::createUuid(), same.GetDataTokenForInput(0)));
    // One raised selection gives two events, because the token matches input 0 and input 1 in
    // turn.
    EXPECT_EQ(twice.count, 2);
}

// Keeps a copy of each result that a selection set reports, in order of arrival, so that a test
// can inspect the latest after the update has returned.
class UpdateLog : public ZEventHandlerHost
{
public:
    void Listen(ZSelectionSet& set)
    {
        set.SelectionUpdatedEvent.Subscribe(
            ZTwoArgDelegate<UpdateLog, UpdateLog, ZSelectionSet&, ZData::ZSelectionUpdatedEventArgs&>(
                this, &UpdateLog::OnUpdated));
    }
    void OnUpdated(ZSelectionSet&, ZData::ZSelectionUpdatedEventArgs& args) { results.push_back(args.mResult); }
    std::vector<ZSelectionResult> results;
};

TEST_F(Bundle2DEditsTest, AOneRowIndexSelectionReportsOnePointThreeTimes)
{
    ZDataBundle2D bundle(nullptr);
    // The mode is chosen before the inputs are connected and aligned, so the alignment completed
    // in Connect already works by index.
    bundle.SetAlignmentMode(ZData::ZAlignmentMode::Index);
    Connect(bundle, Counting(10), Counting(10));
    bundle.SetSelectionScopeID(QUuid::createUuid());
    ZSelection selection = Select(bundle, 1, 5, 5);
    ZSelectionSet* set = bundle.GetSelectionSetFromInput(*bundle.GetInput(1));
    ASSERT_NE(set, nullptr);
    UpdateLog log;
    log.Listen(*set);

    selection.SetIndexRange(5, 5);
    bundle.UpdateSelection(1, selection, true);
    // Must stop the test when nothing was reported, since back() on an empty vector is undefined.
    ASSERT_FALSE(log.results.empty());
    const ZSelectionResult& r = log.results.back();
    // Both bounds are inclusive, so 5 to 5 is one row. Start, end and anchor all fall on that row,
    // and since row 5 of both inputs holds 5.0, the x and y values checked below are all 5.0.
    EXPECT_EQ(r.mSelectedCount, 1);
    EXPECT_EQ(r.mFirstIndex, 5u);
    EXPECT_EQ(r.mLastIndex, 5u);
    EXPECT_EQ(r.mAnchorIndex, 5u);
    EXPECT_EQ(r.mStartX.GetValue(), 5.0);
    EXPECT_EQ(r.mEndX.GetValue(), 5.0);
    EXPECT_EQ(r.mAnchorY.GetValue(), 5.0);
    // Index alignment keeps the stored range as it is.
    EXPECT_FALSE(selection.IsIndexMapped());
}

TEST_F(Bundle2DEditsTest, AnInactiveSelectionOfAPairIsStoredAgainWithoutAnUpdate)
{
    ZDataBundle2D bundle(nullptr);
    Connect(bundle, Counting(10), Counting(10));
    bundle.SetSelectionScopeID(QUuid::createUuid());
    ZDataValue x0(2.0), x1(4.0), y0(1.0), y1(8.0);
    ZSelection xs, ys;
    // Makes the pair in one call: x from 2.0 to 4.0 and y from 1.0 to 8.0. The two selections come
    // back through xs and ys, which start empty.
    bundle.AddSelections(0, x0, x1, xs, 1, y0, y1, ys);
    ASSERT_FALSE(xs.IsEmpty());
    ASSERT_FALSE(ys.IsEmpty());
    // The manager finds the owning set from the selection's ID, so the stored copy can be compared
    // with the local ys.
    ZSelectionSet* ySet = ZSelectionManager::Instance()->GetSelectionSet(ys.GetID());
    ASSERT_NE(ySet, nullptr);
    EXPECT_EQ(ys.GetBundle(), static_cast<ZDataBundle*>(&bundle));

    ys.SetActive(false);
    // The stored copy takes over the inactive state, and the bundle then reports no current
    // selection.
    bundle.UpdateSelections(0, xs, 1, ys, false);
    EXPECT_FALSE(ySet->GetSelection(ys.GetID()).IsActive());
    EXPECT_EQ(bundle.GetCurrentSelection().GetSelectionType(), ZSelection::None);
    // An input index past the pair changes nothing.
    ys.SetActive(true);
    // The valid inputs are 0 and 1, so index 2 makes the whole call a no-op. The local ys is
    // active again while the stored copy stays inactive, which shows that nothing was written.
    bundle.UpdateSelections(0, xs, 2, ys, true);
    EXPECT_FALSE(ySet->GetSelection(ys.GetID()).IsActive());
}

// ---- predictions ----

// Makes sets of the prediction group by hand, one of them read-only.
class PredictionSource : public TimedMeasurement
{
public:
    // Both sets of a pair must be made with the same ID. The source is passed as the set's parent
    // and lists it; the returned pointer is for the test to read and is not deleted there.
    ZDataSet* AddPredictionSet(const ExperimentUID& id, bool readOnly)
    {
        auto* set = new ZDataSet(id, 1, Group::SnapshotOther, readOnly, ZData::IndependentVariableType::Index,
                                 Numbers(), Numbers(), this);
        AddDataSetToList(set);
        return set;
    }
};

class Bundle2DPredictionTest : public Bundle2DEditsTest
{
protected:
    // Two calls in one test give two sources whose run sets share mRunID, as a pair needs.
    PredictionSource* AddPredictionSource()
    {
        auto* source = new PredictionSource;
        mRepository->AddDataSource(source);
        // A run set so that the bundle connects before the prediction sets exist.
        source->AddRun(1, 0.0, mRunID);
        return source;
    }
    // Gives 0 both for an empty set and for an input without data info, so a test should first
    // make sure that the info exists.
    static unsigned int Size(ZData::IDataBundle2D& bundle, unsigned int input)
    {
        return bundle.GetInputDataInfo(input) ? bundle.GetInputDataInfo(input)->GetDataRead()->GetDataSize() : 0;
    }
};

TEST_F(Bundle2DPredictionTest, AppendsNeedPredictionDataAndEqualBlocks)
{
    ZDataBundle2D bundle(nullptr);
    // Each call here meets a different refusal. Without connections the append reports
    // NoDataConnection; with ordinary run sets connected it reports InvalidOperation, because they
    // are not of the prediction group.
    EXPECT_EQ(bundle.AppendPredictionData(ZDataValue(1.0), ZDataValue(2.0)), DataError::NoDataConnection);
    Connect(bundle, Counting(3), Counting(3));
    EXPECT_EQ(bundle.AppendPredictionData(ZDataValue(1.0), ZDataValue(2.0)), DataError::InvalidOperation);
    QVector<ZDataValue> xs{ZDataValue(1.0), ZDataValue(2.0), ZDataValue(3.0)};
    QVector<ZDataValue> ys{ZDataValue(1.0), ZDataValue(2.0)};
    // Three x values against two y values. The bundle is still on ordinary run sets, so
    // InvalidValue instead of InvalidOperation shows that the lengths are compared before the
    // group is checked.
    EXPECT_EQ(bundle.AppendPredictionData(xs, ys), DataError::InvalidValue);
    QVector<ZDataValue> none;
    QVector<ZDataValue> none2;
    // Two empty blocks count as success even without prediction sets, and they leave no step to
    // undo.
    EXPECT_EQ(bundle.AppendPredictionData(none, none2), DataError::NoError);
    EXPECT_EQ(bundle.GetPredictionAppendDepth(), 0);
    // Undoing with an empty history is no error here, unlike ReverseLastIncludeSelection, which
    // reports TransactionIDNotFound.
    EXPECT_EQ(bundle.ReverseLastPredictionDataAppend(), DataError::NoError);
}

TEST_F(Bundle2DPredictionTest, PredictionSetsShareOneIDAndAppendsAreUndoneOneByOne)
{
    ZDataBundle2D bundle(nullptr);
    PredictionSource* x = AddPredictionSource();
    PredictionSource* y = AddPredictionSource();
    Connect(bundle, x, y);
    bundle.CreateAndConnectToPredictionDataSets();
    ZData::IDataInfo* yInfo = bundle.GetInputDataInfo(1);
    ZData::IDataInfo* xInfo = bundle.GetInputDataInfo(0);
    ASSERT_NE(yInfo, nullptr);
    ASSERT_NE(xInfo, nullptr);
    EXPECT_EQ(yInfo->GetDataGroup(), Group::SnapshotOther);
    // The x and y sets live in different sources; the common ID is what makes them a pair.
    EXPECT_EQ(xInfo->GetSetID(), yInfo->GetSetID());
    // The first number is read and not assumed; the test relies only on the next pair getting one
    // more.
    const unsigned int first = yInfo->GetDataGroupNumber();
    EXPECT_EQ(yInfo->GetName(), QStringLiteral("!Prediction Set #%1!").arg(first));

    EXPECT_EQ(bundle.AppendPredictionData(ZDataValue(1.0), ZDataValue(10.0)), DataError::NoError);
    QVector<ZDataValue> xs{ZDataValue(2.0), ZDataValue(3.0)};
    QVector<ZDataValue> ys{ZDataValue(20.0), ZDataValue(30.0)};
    // A block is one undo step, however many rows it holds. One single point and one block of two
    // give 3 rows but a depth of 2, so the first reversal goes from 3 rows to 1 and the second
    // from 1 to 0.
    EXPECT_EQ(bundle.AppendPredictionData(xs, ys), DataError::NoError);
    EXPECT_EQ(Size(bundle, 0), 3u);
    EXPECT_EQ(Size(bundle, 1), 3u);
    EXPECT_EQ(bundle.GetPredictionAppendDepth(), 2);

    EXPECT_EQ(bundle.ReverseLastPredictionDataAppend(), DataError::NoError);
    EXPECT_EQ(Size(bundle, 0), 1u);
    EXPECT_EQ(Size(bundle, 1), 1u);
    EXPECT_EQ(bundle.ReverseLastPredictionDataAppend(), DataError::NoError);
    EXPECT_EQ(Size(bundle, 0), 0u);
    EXPECT_EQ(Size(bundle, 1), 0u);
    EXPECT_EQ(bundle.ReverseLastPredictionDataAppend(), DataError::NoError);

    // The next pair takes the next number.
    bundle.CreateAndConnectToPredictionDataSets();
    EXPECT_EQ(bundle.GetInputDataInfo(1)->GetDataGroupNumber(), first + 1);
}

// The x row of a point whose y append fails goes again: no half point stays.
TEST_F(Bundle2DPredictionTest, AFailedYAppendTakesTheXRowBack)
{
    ZDataBundle2D bundle(nullptr);
    PredictionSource* x = AddPredictionSource();
    PredictionSource* y = AddPredictionSource();
    const ExperimentUID id = QUuid::createUuid();
    // The x set accepts rows and the y set refuses them, so the append fails halfway through a
    // point.
    ZDataSet* xSet = x->AddPredictionSet(id, false);
    ZDataSet* ySet = y->AddPredictionSet(id, true);
    ASSERT_EQ(bundle.ConnectInputToData(0, xSet->GetDataToken()), DataError::NoError);
    ASSERT_EQ(bundle.ConnectInputToData(1, ySet->GetDataToken()), DataError::NoError);

    EXPECT_EQ(bundle.AppendPredictionData(ZDataValue(1.0), ZDataValue(2.0)), DataError::DataIsReadOnly);
    EXPECT_EQ(xSet->GetDataSize(), 0u);
    EXPECT_EQ(bundle.GetPredictionAppendDepth(), 0);
    QVector<ZDataValue> xs{ZDataValue(2.0), ZDataValue(3.0)};
    QVector<ZDataValue> ys{ZDataValue(20.0), ZDataValue(30.0)};
    // The same holds for a block: neither of its two x rows stays, and no history entry is made.
    EXPECT_EQ(bundle.AppendPredictionData(xs, ys), DataError::DataIsReadOnly);
    EXPECT_EQ(xSet->GetDataSize(), 0u);
    EXPECT_EQ(bundle.GetPredictionAppendDepth(), 0);
}

TEST_F(Bundle2DPredictionTest, WithATimeXOnlyTheYSetGrowsAndAReversalTakesExactlyItsRows)
{
    ZDataBundle2D bundle(nullptr);
    PredictionSource* y = AddPredictionSource();
    ASSERT_EQ(bundle.ConnectInputToData(1, y->GetDataToken()), DataError::NoError);
    // Needs y connected and x still free. The return value 0 is the input that received the time.
    ASSERT_EQ(bundle.ConnectToNaturalIndependent(), 0u);
    bundle.CreateAndConnectToPredictionDataSets();
    ZData::IDataInfo* info = bundle.GetInputDataInfo(1);
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->GetDataGroup(), Group::SnapshotOther);
    ZDataSet* set = y->GetDataSet(info->GetSetID());
    ASSERT_NE(set, nullptr);

    EXPECT_EQ(bundle.AppendPredictionData(ZDataValue(0.5), ZDataValue(3.0)), DataError::NoError);
    EXPECT_EQ(bundle.AppendPredictionData(ZDataValue(1.5), ZDataValue(4.0)), DataError::NoError);
    // There is no separate x set here: the x value of each point becomes the independent value of
    // its row in the y set, and the y value the dependent one.
    EXPECT_EQ(IndependentValues(*set), (std::vector<double>{0.5, 1.5}));
    EXPECT_EQ(bundle.ReverseLastPredictionDataAppend(), DataError::NoError);
    // The reversal takes the row of the second append, 1.5 and 4.0, and leaves the row of the
    // first, 0.5 and 3.0.
    EXPECT_EQ(IndependentValues(*set), (std::vector<double>{0.5}));
    EXPECT_EQ(DependentValues(*set), (std::vector<double>{3.0}));
}

TEST_F(Bundle2DPredictionTest, DeletedPredictionSetsComeBackWithTheirID)
{
    ZDataBundle2D bundle(nullptr);
    PredictionSource* x = AddPredictionSource();
    PredictionSource* y = AddPredictionSource();
    Connect(bundle, x, y);
    bundle.CreateAndConnectToPredictionDataSets();
    // The ID is kept before the deletion, as it is the key for checking both sources afterwards.
    const ExperimentUID id = bundle.GetInputDataInfo(1)->GetSetID();
    ASSERT_NE(x->GetDataSet(id), nullptr);

    EXPECT_EQ(bundle.DeleteCurrentPredictionDataSets(), DataError::NoError);
    EXPECT_EQ(x->GetDataSet(id), nullptr);
    EXPECT_EQ(y->GetDataSet(id), nullptr);
    // The pair is remembered as one entry although two sets were deleted. Restoring uses that
    // entry up, so the list is empty again at the end.
    ASSERT_EQ(bundle.GetDeletedPredictionDataSets().size(), 1);
    bundle.ReverseLastPredictionDataSetsDelete();
    EXPECT_NE(x->GetDataSet(id), nullptr);
    EXPECT_NE(y->GetDataSet(id), nullptr);
    EXPECT_TRUE(bundle.GetDeletedPredictionDataSets().isEmpty());
}

} // namespace
