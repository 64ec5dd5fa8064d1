/*
 * Tests the bundle for many inputs, above all its calls that exclude, include or delete data on
 * several inputs at once. Such a call takes a list, works through it and leaves at most one step
 * in the history, which a single reverse call takes back. The tests watch the depth of that
 * history, the excluded mark on single values and the data sizes. The rest covers reading values,
 * announcing selections to listeners and creating the bundle through the repository.
 */
#include "Bundles/BundleFixture.h"

#include "Bundles/ZDataBundlenD.h"
#include "Events/ZDelegate.h"
#include "Events/ZEventHandlerHost.h"

using ZData::DataError;
using ZData::ZInputBatchInfo;

namespace {

// The attribute bit that an excluded value carries.
constexpr unsigned int kExcluded = 0x20000u;

// Opens the history depths to the tests and lets them raise the selection event directly.
class ProbenD : public ZDataBundlenD
{
public:
    ProbenD() : ZDataBundlenD(nullptr) {}
    void SelectionAdded(const ZSelection& selection)
    {
        // An added selection has no earlier state, so the empty one stands in as the previous.
        ZData::ZSelectionEventArgs args(selection, ZSelection::EMPTY_SELECTION);
        RaiseSelectionAddedEvent(args);
    }
    using ZDataBundle::GetDeleteHistoryDepth;
    using ZDataBundle::GetIncludeExcludeHistoryDepth;
};

class Counter : public ZEventHandlerHost
{
public:
    void Heard(ZData::IDataBundle&, ZData::ZSelectionEventArgs&) { ++count; }
    int count = 0;
};

class BundlenDTest : public BundleTest
{
protected:
    // A measurement whose run holds n values 0, 1, 2, ... at the times 0, 1, 2, ...
    SourceMeasurement* Counting(unsigned int n)
    {
        SourceMeasurement* source = AddSource();
        ZDataSet* set = source->AddRun(1);
        // Value, time and row agree, so the last of 30 values is 29.
        for (unsigned int i = 0; i < n; ++i)
            EXPECT_EQ(set->AppendDataValue(ZDataValue(double(i)), ZDataValue(double(i))), DataError::NoError);
        return source;
    }
    // Three inputs of 30 values each.
    void ThreeColumns()
    {
        // The inputs go in as one batch, and the alignment is completed by hand so that rows can
        // be read as soon as this returns.
        mN.BeginBatchAdd();
        for (unsigned int i = 0; i < 3; ++i)
            ASSERT_EQ(mN.AddDataInput(Counting(30)->GetDataToken()), i);
        mN.EndBatchAdd(false);
        mN.CompleteAlignment(0xFFFFFFFFu, false);
    }
    bool Excluded(unsigned int input, unsigned int row)
    {
        ZDataValue value;
        // A row that cannot be read also answers false, so a false answer does not prove that the
        // row exists.
        return mN.GetDataFromInput(input, row, value) == DataError::NoError
            && (value.GetAttributes() & kExcluded) != 0;
    }

    // Separate from the bundle behind B(). As a member of the fixture it is destroyed only after
    // TearDown has run.
    ProbenD mN;
};

TEST_F(BundlenDTest, ANewBundleTakesInputsAndLooksUpSelectionsInItsScope)
{
    ZData::IDataBundlenD& face = mN;
    EXPECT_EQ(face.GetBundleType(), 2);
    EXPECT_TRUE(face.GetUseSelectionScope());
    EXPECT_TRUE(face.IsEmpty());
    ThreeColumns();
    EXPECT_EQ(face.GetNumberOfInputs(), 3u);
    EXPECT_EQ(face.GetAlignedDataSize(), 30u);
    EXPECT_EQ(face.GetMaxDataSizeOfAllInputs(false), 30u);
    EXPECT_EQ(face.GetNonPreviewDataSizeForInput(2), 30u);
    // Three inputs have positions 0 to 2. Position 3 is the first invalid one and gets a neutral
    // answer or an error, here and below.
    EXPECT_EQ(face.GetNonPreviewDataSizeForInput(3), 0u);

    // Starts at 7 so that the 29 read below must have come from the input.
    ZDataValue value(7.0);
    EXPECT_EQ(face.GetCurrentDataValueForInput(1, value), DataError::NoError);
    EXPECT_EQ(value.GetValue(), 29.0);
    EXPECT_EQ(face.GetCurrentDataValueForInput(3, value), DataError::InputIndexInvalid);
    EXPECT_FALSE(face.IsInputActivelyCollectingData(0));
    EXPECT_FALSE(face.IsInputActivelyCollectingData(3));
    EXPECT_FALSE(face.InputHasTargetedPreviewData(0, face.GetDataTokenForInput(0)));

    face.RemoveDataInput(0);
    EXPECT_EQ(face.GetNumberOfInputs(), 2u);
}

TEST_F(BundlenDTest, PreviewValuesExistOnlyWhileRecordingManuallyOrBeforeTheStart)
{
    ThreeColumns();
    ZDataValue value(7.0);
    EXPECT_EQ(mN.GetCurrentPreviewValue(0, value), DataError::ValueNotFound);
    // The failed call leaves the caller's value as it was.
    EXPECT_EQ(value.GetValue(), 7.0);
    ZStringValue text;
    // A position without an input gives the same code as an input without a preview.
    EXPECT_EQ(mN.GetCurrentPreviewValue(9, text), DataError::ValueNotFound);
}

TEST_F(BundlenDTest, ExclusionOverTwoInputsIsUndoneInOneStep)
{
    ThreeColumns();
    // The ranges include both ends: 10 to 12 covers row 12.
    EXPECT_EQ(mN.ExcludeDataForInputs({ZInputBatchInfo(0, 2, 4, true), ZInputBatchInfo(1, 10, 12, true)}),
              DataError::NoError);
    // Two batches in one call count as one step, so the single reverse below restores both inputs.
    EXPECT_EQ(mN.GetIncludeExcludeHistoryDepth(), 1);
    EXPECT_TRUE(Excluded(0, 3));
    EXPECT_TRUE(Excluded(1, 12));
    EXPECT_FALSE(Excluded(2, 3));
    EXPECT_TRUE(mN.AnyInputHasExcludedData());

    EXPECT_EQ(mN.ReverseLastExcludeSelection(), DataError::NoError);
    EXPECT_FALSE(Excluded(0, 3));
    EXPECT_FALSE(Excluded(1, 12));
    EXPECT_EQ(mN.GetIncludeExcludeHistoryDepth(), 0);
}

TEST_F(BundlenDTest, ALastBatchNamingNoInputFailsButTheEarlierOnesStandAsOneStep)
{
    ThreeColumns();
    // Input 7 does not exist. The two batches before it are not rolled back, and they can be
    // reversed although the call failed.
    EXPECT_EQ(mN.ExcludeDataForInputs({ZInputBatchInfo(0, 1, 1, true), ZInputBatchInfo(2, 5, 6, true),
                                       ZInputBatchInfo(7, 0, 1, true)}),
              DataError::InputIndexInvalid);
    EXPECT_TRUE(Excluded(0, 1));
    EXPECT_TRUE(Excluded(2, 6));
    EXPECT_EQ(mN.GetIncludeExcludeHistoryDepth(), 1);
    EXPECT_EQ(mN.ReverseLastExcludeSelection(), DataError::NoError);
    EXPECT_FALSE(Excluded(0, 1));
    EXPECT_FALSE(Excluded(2, 6));
}

// Answering the last element's code would report this call as a success.
TEST_F(BundlenDTest, TheFirstFailureIsAnsweredEvenWhenLaterBatchesSucceed)
{
    ThreeColumns();
    // Here the bad batch comes first and the good one is still carried out.
    EXPECT_EQ(mN.ExcludeDataForInputs({ZInputBatchInfo(9, 1, 2, true), ZInputBatchInfo(1, 3, 4, true)}),
              DataError::InputIndexInvalid);
    EXPECT_TRUE(Excluded(1, 4));
    EXPECT_EQ(mN.GetIncludeExcludeHistoryDepth(), 1);

    // Inclusion: a row range the input refuses, then a good one.
    EXPECT_EQ(mN.IncludeDataForInputs({ZInputBatchInfo(0, 40, 45, true), ZInputBatchInfo(1, 3, 4, true)}),
              DataError::InvalidIndex);
    EXPECT_FALSE(Excluded(1, 4));
    // One step from the exclusion above and one from this inclusion. Reversing the inclusion
    // excludes the rows again.
    EXPECT_EQ(mN.GetIncludeExcludeHistoryDepth(), 2);
    EXPECT_EQ(mN.ReverseLastIncludeSelection(), DataError::NoError);
    EXPECT_TRUE(Excluded(1, 4));
}

TEST_F(BundlenDTest, ABatchThatChangesNothingLeavesNoStep)
{
    ThreeColumns();
    EXPECT_EQ(mN.ExcludeDataForInputs({}), DataError::NoError);
    // An unknown input is an error, while an empty list or inputs without a selection are not.
    // None of the three adds a step.
    EXPECT_EQ(mN.ExcludeDataForInputs({ZInputBatchInfo(5, 0, 1, true)}), DataError::InputIndexInvalid);
    EXPECT_EQ(mN.ExcludeSelectedDataForInputs({0, 1}), DataError::NoError);
    EXPECT_EQ(mN.GetIncludeExcludeHistoryDepth(), 0);
    // With an empty history there is no transaction to reverse.
    EXPECT_EQ(mN.ReverseLastExcludeSelection(), DataError::TransactionIDNotFound);
}

TEST_F(BundlenDTest, IncludingAllDataOfSeveralInputsIsOneStep)
{
    ThreeColumns();
    ASSERT_EQ(mN.ExcludeDataForInputs({ZInputBatchInfo(0, 0, 5, true), ZInputBatchInfo(2, 0, 5, true)}),
              DataError::NoError);
    EXPECT_EQ(mN.IncludeAllDataForInputs({0, 2}), DataError::NoError);
    EXPECT_FALSE(mN.InputHasExcludedData(0));
    EXPECT_FALSE(mN.InputHasExcludedData(2));
    // The exclusion is the first step; including everything on both inputs adds only one more.
    EXPECT_EQ(mN.GetIncludeExcludeHistoryDepth(), 2);
    EXPECT_EQ(mN.ReverseLastIncludeSelection(), DataError::NoError);
    EXPECT_TRUE(Excluded(0, 5));
    EXPECT_TRUE(Excluded(2, 5));
}

TEST_F(BundlenDTest, DeletionOverSeveralInputsIsOneStepAndNothingToDeleteMakesNone)
{
    ThreeColumns();
    // Nothing is selected or excluded yet, so both deletions succeed without leaving a step.
    EXPECT_EQ(mN.DeleteSelectedDataForInputs({0, 1, 2}), DataError::NoError);
    EXPECT_EQ(mN.DeleteExcludedDataForInputs({0, 1, 2}), DataError::NoError);
    EXPECT_EQ(mN.GetDeleteHistoryDepth(), 0);

    ASSERT_EQ(mN.ExcludeDataForInputs({ZInputBatchInfo(0, 0, 4, true), ZInputBatchInfo(1, 20, 29, true)}),
              DataError::NoError);
    // Input 8 does not exist, but here it is passed over without an error, unlike in the exclusion
    // batches.
    EXPECT_EQ(mN.DeleteExcludedDataForInputs({0, 1, 8}), DataError::NoError);
    EXPECT_EQ(mN.GetDeleteHistoryDepth(), 1);
    // Rows 0 to 4 are 5 of 30, which leaves 25. Rows 20 to 29 are 10, which leaves 20.
    EXPECT_EQ(mN.GetInput(0)->GetUpstreamAdapter()->GetDataSize(), 25u);
    EXPECT_EQ(mN.GetInput(1)->GetUpstreamAdapter()->GetDataSize(), 20u);
    EXPECT_EQ(mN.ReverseLastDeleteData(), DataError::NoError);
    EXPECT_EQ(mN.GetInput(0)->GetUpstreamAdapter()->GetDataSize(), 30u);
    EXPECT_EQ(mN.GetInput(1)->GetUpstreamAdapter()->GetDataSize(), 30u);
}

TEST_F(BundlenDTest, ASelectionIsAnnouncedOncePerInputShowingItsData)
{
    // One source is shown at positions 0 and 2, with another between them.
    SourceMeasurement* shared = Counting(5);
    ASSERT_EQ(mN.AddDataInput(shared->GetDataToken()), 0u);
    ASSERT_EQ(mN.AddDataInput(Counting(5)->GetDataToken()), 1u);
    ASSERT_EQ(mN.AddDataInput(shared->GetDataToken()), 2u);
    Counter counter;
    mN.SelectionAddedEvent.Subscribe(
        ZTwoArgDelegate<Counter, Counter, ZData::IDataBundle&, ZData::ZSelectionEventArgs&>(&counter,
                                                                                         &Counter::Heard));
    ZSelection onShared(ExperimentUID(QUuid::createUuid()), mN.GetDataTokenForInput(0));
    mN.SelectionAdded(onShared);
    // One call each for inputs 0 and 2, and none for input 1.
    EXPECT_EQ(counter.count, 2);

    // No input shows this data, so the count must stay at 2.
    ZSelection elsewhere(ExperimentUID(QUuid::createUuid()), Counting(3)->GetDataToken());
    mN.SelectionAdded(elsewhere);
    EXPECT_EQ(counter.count, 2);
}

TEST_F(BundlenDTest, TheRepositoryMakesAndHoldsIt)
{
    ZData::IDataBundlenD* bundle = mRepository->CreateDataBundlenD(nullptr);
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->GetBundleType(), 2);
    EXPECT_NE(mRepository->GetIBundleDetailInterface(bundle), nullptr);
    mRepository->ReleaseBundleInterface(bundle);
    // After the release the pointer serves only as a key to look up, and the repository no longer
    // knows it.
    EXPECT_EQ(mRepository->GetIBundleDetailInterface(bundle), nullptr);
}

} // namespace
