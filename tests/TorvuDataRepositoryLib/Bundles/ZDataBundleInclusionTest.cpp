/*
 * Drives the exclusion, re-inclusion and deletion-list functions of a bundle against small
 * in-memory measurements and reads the outcome back through the bundle. Counting() makes value,
 * time and index the same number, so a test can name a value by its index. Exclusions made through
 * the bundle collect in a list of reversal records, and pushing that list makes it one undo step,
 * however many inputs it covers. The later tests turn excluded or selected data into batch entries
 * of the kind a deletion takes, and show which inputs and selections contribute none. Ranges
 * include both ends throughout.
 */
#include "Bundles/BundleFixture.h"

#include "Selections/ZSelectionManager.h"
#include "Selections/ZSelectionSet.h"

using ZData::DataError;

namespace {

// Mask applied to a value's attributes; Excluded() takes any nonzero result as the mark of an
// excluded value.
constexpr unsigned int kExcluded = 0x20000u;

class BundleInclusionTest : public BundleTest
{
protected:
    // A measurement whose run holds n values 0, 1, 2, ... at the times 0, 1, 2, ...
    SourceMeasurement* Counting(unsigned int n)
    {
        SourceMeasurement* source = AddSource();
        ZDataSet* set = source->AddRun(1);
        QVector<ZDataValue> times;
        QVector<ZDataValue> ys;
        for (unsigned int i = 0; i < n; ++i) {
            times.append(ZDataValue(double(i)));
            ys.append(ZDataValue(double(i)));
        }
        EXPECT_EQ(set->AppendDataRange(times, ys), DataError::NoError);
        return source;
    }
    // A failed read also gives false, so a false answer means either that the value is included or
    // that there is no such value.
    bool Excluded(unsigned int input, unsigned int index)
    {
        ZDataValue value;
        return B().GetDataFromInput(input, index, value) == DataError::NoError
            && (value.GetAttributes() & kExcluded) != 0;
    }
    // Goes straight to the input and drops the transaction id, so the bundle's undo history does
    // not grow. IncludeAllData below relies on this: it finds a depth of 1 after its own push.
    void Exclude(unsigned int input, unsigned int first, unsigned int last)
    {
        ExperimentUID id;
        ASSERT_EQ(B().GetInput(input)->ExcludeData(id, first, last), DataError::NoError);
    }
    using Records = QVector<ZDataBundle::DataSetTransactionReversalRec>;
};

TEST_F(BundleInclusionTest, EmptyUndoStacksAnswerDifferently)
{
    // With nothing to reverse, the include/exclude stack reports an error while the delete stack
    // reports success. Callers cannot handle both in the same way.
    EXPECT_EQ(B().ReverseLastIncludeExcludeTransaction(), DataError::TransactionIDNotFound);
    EXPECT_EQ(B().ReverseLastDeleteData(), DataError::NoError);
}

TEST_F(BundleInclusionTest, ExcludedRowsAreOneUndoStepAcrossInputs)
{
    ASSERT_EQ(Add(Counting(30)), 0u);
    ASSERT_EQ(Add(Counting(30)), 1u);
    // Allocated on the heap because PushIncludeExcludeHistory takes the pointer and the test does
    // not delete it. The records are therefore inspected before the push.
    auto* records = new Records;
    EXPECT_EQ(B().ExcludeDataForInput(*B().GetInput(0), 10, 20, *records), DataError::NoError);
    EXPECT_EQ(B().ExcludeDataForInput(*B().GetInput(1), 5, 6, *records), DataError::NoError);
    // A refused range adds no record.
    EXPECT_EQ(B().ExcludeDataForInput(*B().GetInput(1), 8, 7, *records), DataError::InvalidIndex);
    // Three calls were made, but only the two accepted ranges left a record.
    ASSERT_EQ(records->size(), 2);
    EXPECT_EQ(records->at(0).mToken, B().GetInput(0)->GetDataToken());
    EXPECT_FALSE(records->at(0).mTransactionID.isNull());
    // Both records go in as one list, so the depth grows by 1, not by 2.
    B().PushIncludeExcludeHistory(records);
    EXPECT_EQ(B().GetIncludeExcludeHistoryDepth(), 1);
    EXPECT_TRUE(Excluded(0, 10));
    EXPECT_TRUE(Excluded(0, 20));
    // The last index of the range 10 to 20 is itself excluded, and 21 is the first value behind
    // it.
    EXPECT_FALSE(Excluded(0, 21));
    EXPECT_TRUE(B().InputHasExcludedData(1));
    EXPECT_TRUE(B().AnyInputHasExcludedData());
    // Rows 0 to 10 meet the excluded range only in row 10, which shows that the end of the queried
    // range counts too.
    EXPECT_TRUE(B().HasExcludedDataInRangeForInput(0, 0, 10));
    EXPECT_FALSE(B().HasNonExcludedDataInRangeForInput(0, 12, 18));
    // There is no input 5; the query answers false instead of failing.
    EXPECT_FALSE(B().InputHasExcludedData(5));

    // One reversal clears the exclusions of both inputs, since their records share the step.
    EXPECT_EQ(B().ReverseLastIncludeExcludeTransaction(), DataError::NoError);
    EXPECT_FALSE(B().AnyInputHasExcludedData());
    EXPECT_EQ(B().GetIncludeExcludeHistoryDepth(), 0);
}

TEST_F(BundleInclusionTest, RowsOfATimeAlignedBundleAreTurnedIntoDataIndexes)
{
    SourceMeasurement* a = Regular(1.0, 20);
    SourceMeasurement* b = Regular(0.5, 40, 0.25);
    ASSERT_EQ(Add(a), 0u);
    ASSERT_EQ(Add(b), 1u);
    B().SetAlignmentMode(ZData::ZAlignmentMode::Time_Interleaved);
    // Runs the queued alignment at once. Rows can be mapped to data indexes only after the aligned
    // rows exist.
    B().CompleteScheduledAlignement();
    ZDataInput* input = B().GetInput(0);
    // Asks which data indexes of this input the rows 10 and 20 stand for; all ones would mean that
    // none was found.
    const unsigned int first = input->GetReferenceIndex(10, true);
    const unsigned int last = input->GetReferenceIndex(20, false);
    ASSERT_NE(first, 0xFFFFFFFFu);
    ASSERT_NE(last, 0xFFFFFFFFu);
    // Rows and data indexes differ here.
    ASSERT_LT(last, 20u);
    Records records;
    ASSERT_EQ(B().ExcludeDataForInput(*input, 10, 20, records), DataError::NoError);
    // The data info is asked by data index, not by row, so it shows where the exclusion really
    // landed in the source.
    ZData::IDataInfo* info = B().GetInputDataInfo(0);
    EXPECT_FALSE(info->HasNonExcludedDataInRange(first, last));
    EXPECT_FALSE(info->HasExcludedDataInRange(last + 1, 19));
    // With first at 0 there is nothing in front of the range, and the unsigned first - 1 would
    // wrap to the largest index.
    if (first > 0)
        EXPECT_FALSE(info->HasExcludedDataInRange(0, first - 1));
}

TEST_F(BundleInclusionTest, IncludeAllDataReportsTheLastInputAndPushesOneStep)
{
    ASSERT_EQ(Add(Counting(10)), 0u);
    Exclude(0, 2, 4);
    // An input without a source is put last because the return code of IncludeAllData comes from
    // the last input.
    ASSERT_EQ(B().AddDataInput(ZDataToken()), 1u);
    // The empty last input has no range to include.
    EXPECT_EQ(B().IncludeAllData(), DataError::InvalidIndex);
    // The first input was included again although the call returned an error, so the code alone
    // does not tell whether data changed.
    EXPECT_FALSE(B().InputHasExcludedData(0));
    EXPECT_EQ(B().GetIncludeExcludeHistoryDepth(), 1);
    EXPECT_EQ(B().ReverseLastIncludeExcludeTransaction(), DataError::NoError);
    // Reversing the inclusion restores the earlier exclusion of 2 to 4.
    EXPECT_TRUE(Excluded(0, 3));

    // Nothing included: no step.
    B().RemoveDataInput(0);
    EXPECT_EQ(B().IncludeAllData(), DataError::InvalidIndex);
    EXPECT_EQ(B().GetIncludeExcludeHistoryDepth(), 0);
}

TEST_F(BundleInclusionTest, ExcludedRunsBecomeBatchEntries)
{
    struct Case
    {
        unsigned int size;
        std::vector<std::pair<unsigned int, unsigned int>> excluded;
    };
    // The cases cover a run next to a single value, runs at the very first and last index, and one
    // long run. The run 99990 to 100010 crosses index 100000 and must still come out as a single
    // entry, not as two.
    const Case cases[] = {{12, {{3, 5}, {9, 9}}}, {12, {{0, 0}, {11, 11}}}, {100020, {{99990, 100010}}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // A fresh bundle per case makes the new input number 0 again and carries no input over
        // from the case before.
        mBundle = std::make_unique<FakeDataBundle>();
        ASSERT_EQ(Add(Counting(c.size)), 0u);
        for (const auto& run : c.excluded)
            Exclude(0, run.first, run.second);
        // The list starts with a foreign entry to show that the call appends. The runs of the
        // first case, 3 to 5 and 9 to 9, land at positions 1 and 2 of a list of three.
        QList<ZData::ZInputBatchInfo> list{{7, 1, 1, false}};
        B().PrepareBatchInfoListToDeleteExcludedDataForInput(B().GetInput(0), list);
        ASSERT_EQ(list.size(), int(c.excluded.size()) + 1);
        for (size_t i = 0; i < c.excluded.size(); ++i) {
            const ZData::ZInputBatchInfo& entry = list.at(int(i) + 1);
            EXPECT_EQ(entry.mInputIndex, 0u);
            EXPECT_EQ(entry.mBeginIndex, c.excluded[i].first);
            EXPECT_EQ(entry.mEndIndex, c.excluded[i].second);
            EXPECT_TRUE(entry.mIndexesAreRows);
        }
    }
}

TEST_F(BundleInclusionTest, TimeInputsGiveNoBatchEntries)
{
    // The repository's master time measurement serves as the second input; its times are not data
    // that can be excluded or deleted.
    ZData::IDataSource* master = mRepository->GetMasterTimeMeasurement()->GetDataSourceInterface();
    ASSERT_EQ(Add(Counting(5)), 0u);
    ASSERT_EQ(B().AddDataInput(master->GetDataToken()), 1u);
    QList<ZData::ZInputBatchInfo> list;
    B().PrepareBatchInfoListToDeleteExcludedDataForInput(B().GetInput(1), list);
    B().PrepareBatchInfoListToDeleteSelectedDataForInput(B().GetInput(1), list, false);
    EXPECT_TRUE(list.isEmpty());
    Records records;
    // Excluding a selection on a time input quietly does nothing, while an explicit range is
    // refused. Neither leaves a record.
    EXPECT_EQ(B().ExcludeSelectedDataForInput(*B().GetInput(1), records), DataError::NoError);
    EXPECT_EQ(B().ExcludeDataForInput(*B().GetInput(1), 0, 1, records), DataError::InvalidOperation);
    EXPECT_TRUE(records.isEmpty());
}

// Only index ranges of the input's selection set are excluded; each is marked as such.
TEST_F(BundleInclusionTest, ExcludingSelectedDataTakesTheIndexRangesOnly)
{
    ASSERT_EQ(Add(Counting(20)), 0u);
    const ExperimentUID scope = QUuid::createUuid();
    B().SetSelectionScopeID(scope);
    ZSelection indexRange = B().AddSelection(0, 4u, 6u);
    ASSERT_FALSE(indexRange.IsEmpty());
    ZSelectionSet* set = B().GetSelectionSetFromInput(*B().GetInput(0));
    ASSERT_NE(set, nullptr);
    // This selection is defined by values and put directly into the set. Values equal indexes
    // here, so 10 to 12 would cover index 11, which must stay included below.
    ZSelection dataRange(QUuid::createUuid(), indexRange.GetDataToken());
    dataRange.SetDataRange(ZDataValue(10.0), ZDataValue(12.0));
    set->AddSelection(dataRange, false);

    Records records;
    EXPECT_EQ(B().ExcludeSelectedDataForInput(*B().GetInput(0), records), DataError::NoError);
    EXPECT_EQ(records.size(), 1);
    EXPECT_TRUE(Excluded(0, 4));
    EXPECT_TRUE(Excluded(0, 6));
    EXPECT_FALSE(Excluded(0, 7));
    EXPECT_FALSE(Excluded(0, 11));
    // Read back from the set by id, because the mark is expected on the stored selection.
    EXPECT_TRUE(set->GetSelection(indexRange.GetID()).IsExcluded());

    QList<ZData::ZInputBatchInfo> list;
    B().PrepareBatchInfoListToDeleteSelectedDataForInput(B().GetInput(0), list, false);
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list.at(0).mBeginIndex, 4u);
    EXPECT_EQ(list.at(0).mEndIndex, 6u);
    // Selections yield data indexes, whereas the entries for excluded runs above are marked as
    // rows.
    EXPECT_FALSE(list.at(0).mIndexesAreRows);
    // The value range contributes all ones, which the deletion refuses.
    EXPECT_EQ(list.at(1).mBeginIndex, 0xFFFFFFFFu);
    // Emptied first, so that the check below sees only what the second call adds. With true as its
    // last argument, the call adds nothing for either selection.
    list.clear();
    B().PrepareBatchInfoListToDeleteSelectedDataForInput(B().GetInput(0), list, true);
    EXPECT_TRUE(list.isEmpty());
}

} // namespace
