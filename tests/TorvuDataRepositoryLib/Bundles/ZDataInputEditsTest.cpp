/*
 * Edits a data set through a ZDataInput and checks which errors come back. The input checks
 * indexes first, then the connection, and passes the edit on to the data set. Excluding and
 * deleting fill in an ID, which the matching call needs to undo them.
 */
#include "Bundles/InputFixture.h"

using ZData::DataError;

namespace {

using InputEditsTest = InputTest;

TEST_F(InputEditsTest, BadIndexesAreRefusedBeforeTheConnectionIsLookedAt)
{
    ZDataInput input(&mOwner);
    ExperimentUID id;
    EXPECT_EQ(input.SetDataAtIndex(0xFFFFFFFFu, ZDataValue(1.0), ZDataValue(2.0)), DataError::InvalidIndex);
    EXPECT_EQ(input.InsertDataAtIndex(0xFFFFFFFFu, ZDataValue(1.0), ZStringValue("a")), DataError::InvalidIndex);
    // A range that ends before it begins counts as a bad index too.
    EXPECT_EQ(input.ClearDataRangeAtIndex(5, 3), DataError::InvalidIndex);
    EXPECT_EQ(input.DeleteDataRangeAtIndex(id, 0, 0xFFFFFFFFu, false), DataError::InvalidIndex);
    EXPECT_EQ(input.ExcludeData(id, 4, 2), DataError::InvalidIndex);
    EXPECT_EQ(input.IncludeData(id, 0xFFFFFFFFu, 0xFFFFFFFFu), DataError::InvalidIndex);
    // Unconnected.
    EXPECT_EQ(input.SetDataAtIndex(0, ZDataValue(1.0), ZDataValue(2.0)), DataError::NoDataConnection);
    // Good indexes get as far as the connection check. The two calls after this one take just an
    // ID, so they have no index to refuse.
    EXPECT_EQ(input.ExcludeData(id, 0, 1), DataError::NoDataConnection);
    EXPECT_EQ(input.RecoverDeletedDataBlock(id), DataError::NoDataConnection);
    EXPECT_EQ(input.ReverseIncludeExcludeTransaction(id), DataError::NoDataConnection);
    EXPECT_FALSE(input.HasExcludedData());
}

TEST_F(InputEditsTest, ExclusionGoesToTheDataSetAndIsReversible)
{
    ZDataInput& input = Connected(10);
    ExperimentUID id;
    ASSERT_EQ(input.ExcludeData(id, 2, 4), DataError::NoError);
    EXPECT_FALSE(id.isNull());
    EXPECT_TRUE(input.HasExcludedData());
    EXPECT_TRUE(input.HasExcludedDataInRange(0, 2));
    // Both ends belong to the range: were 4 left out, this would find it not excluded.
    EXPECT_FALSE(input.HasNonExcludedDataInRange(2, 4));
    ZDataValue value;
    // An excluded row can still be read; it is marked by an attribute bit.
    ASSERT_EQ(input.GetDataAtIndex(3, value), DataError::NoError);
    EXPECT_NE(value.GetAttributes() & 0x20000u, 0u);

    EXPECT_EQ(input.ReverseIncludeExcludeTransaction(id), DataError::NoError);
    EXPECT_FALSE(input.HasExcludedData());
}

TEST_F(InputEditsTest, DeletionNamesTheBlockAndRecoveryPutsItBack)
{
    ZDataInput& input = Connected(10);
    ExperimentUID id;
    ASSERT_EQ(input.DeleteDataRangeAtIndex(id, 3, 5, true), DataError::NoError);
    // Rows 3, 4 and 5 are gone: 10 - 3 = 7. Reading 2 * 4 = 8 at index 4 afterwards shows that
    // recovery restores the old places.
    EXPECT_EQ(input.GetDataSize(), 7u);
    EXPECT_EQ(input.RecoverDeletedDataBlock(id), DataError::NoError);
    EXPECT_EQ(input.GetDataSize(), 10u);
    ZDataValue value;
    ASSERT_EQ(input.GetDataAtIndex(4, value), DataError::NoError);
    EXPECT_DOUBLE_EQ(value.GetValue(), 8.0);
}

// Their values are computed: nothing of them is edited.
TEST_F(InputEditsTest, TimeAndIndexMeasurementsAreNotEdited)
{
    for (auto kind : {ZData::DataSourceType::TimeMeasurement, ZData::DataSourceType::IndexMeasurement}) {
        SCOPED_TRACE(int(kind));
        SourceMeasurement* source = AddSource(kind);
        ZDataSet* set = FilledSet(*source, 4);
        ZDataInput input(&mOwner);
        input.ConnectToData(source, set->GetSetID(), false);
        ASSERT_TRUE(input.IsConnectedToData());
        ExperimentUID id;
        // The input is connected and the indexes are valid, so the refusal comes from the kind of
        // source alone.
        EXPECT_EQ(input.SetDataAtIndex(0, ZDataValue(1.0), ZDataValue(2.0)), DataError::InvalidOperation);
        EXPECT_EQ(input.DeleteDataRangeAtIndex(id, 0, 1, true), DataError::InvalidOperation);
        EXPECT_EQ(input.ExcludeData(id, 0, 1), DataError::InvalidOperation);
        EXPECT_EQ(input.RecoverDeletedDataBlock(id), DataError::InvalidOperation);
        EXPECT_EQ(input.GetDataSize(), 4u);
        // Leaves the source before the input goes out of scope.
        input.ConnectToData(nullptr, ZData::NullSetID, false);
    }
}

} // namespace
