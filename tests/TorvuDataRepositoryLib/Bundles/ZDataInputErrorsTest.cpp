/*
 * Covers failed edits with their log lines, and the error values an input gives for its rows. An
 * error value depends on the type: the source's accuracy, a percentage of the row, a fixed amount,
 * or one of two further inputs, upper and lower, that read their own data sets and get copies of
 * the main input's adapters. Setters tell the owner about a change. Where a test builds its input
 * once per case, it disconnects and resets mInput before the next round.
 */
#include "Bundles/InputFixture.h"

#include "Adapters/ZAdapterOffset.h"
#include "LogCapture.h"
#include "Sources/ZIndexMeasurement.h"

#include <QUuid>

#include <cmath>
#include <functional>

using ZData::DataError;
using Side = ZData::ErrorUncertaintyValue;

namespace {

constexpr unsigned int kNone = 0xFFFFFFFFu;
// Type 0 follows the source's default accuracy, 1 takes a percentage of the row's value, 2 a fixed
// amount, and 3 reads the error inputs.
const auto kDefaultAccuracy = ZData::ErrorUncertaintyType::Enum(0);
const auto kPercent = ZData::ErrorUncertaintyType::Enum(1);
const auto kFixed = ZData::ErrorUncertaintyType::Enum(2);
const auto kDataSets = ZData::ErrorUncertaintyType::Enum(3);

// Builds its own inputs where Connected does not fit: ReadOnly for edits that the set must refuse,
// OneValue for error values that depend on one known row.
class InputErrorsTest : public InputTest
{
protected:
    // An input on a read-only set of 10 values.
    ZDataInput& ReadOnly()
    {
        mSource = AddSource();
        auto* set = new ZDataSet(ExperimentUID(QUuid::createUuid()), 1, ZData::DataParameter::DataGroup::Run, true,
                                 mSource->mIndependentType, SourceMeasurement::Numbers(),
                                 SourceMeasurement::Numbers(), mSource);
        // The set has to be in the source's list before connecting, because ConnectToData gets
        // only its ID.
        mSource->AddDataSetToList(set);
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(set->_AppendDataValue(ZDataValue(double(i)), ZDataValue(double(i)), true), DataError::NoError);
        mSet = set;
        mInput = std::make_unique<ZDataInput>(&mOwner);
        mInput->ConnectToData(mSource, set->GetSetID(), false);
        return *mInput;
    }
    // An input on one value at index 0.
    ZDataInput& OneValue(double value)
    {
        mSource = AddSource();
        mSet = mSource->AddRun(1);
        EXPECT_EQ(mSet->AppendDataValue(ZDataValue(0.0), ZDataValue(value)), DataError::NoError);
        mInput = std::make_unique<ZDataInput>(&mOwner);
        mInput->ConnectToData(mSource, mSet->GetSetID(), false);
        return *mInput;
    }
    static int Adapters(ZDataInput& input, ZData::DataAdapterType::Enum type)
    {
        int n = 0;
        for (ZDataAdapter* a = input.GetUpstreamAdapter(); a; a = a->GetUpstreamAdapter())
            n += a->GetAdapterType() == type ? 1 : 0;
        return n;
    }
};

// One edit that must fail, and the one log line expected from it. The line carries the error code,
// its name and the indexes, so a change to the wording has to be made here too.
struct EditCase
{
    const char* name;
    std::function<DataError::Enum(ZDataInput&)> edit;
    const char* line;
};

TEST_F(InputErrorsTest, AFailedEditReturnsTheSetsCodeAndLogsOneLine)
{
    // The indexes lie within the ten rows, so they pass the input's own check and the refusal
    // comes from the set.
    const EditCase cases[] = {
        {"set", [](ZDataInput& in) { return in.SetDataAtIndex(7, ZDataValue(7.0), ZDataValue(1.0)); },
         "ZDataInput::SetDataAtIndex: Error adding/modifying data, error(3) = DataIsReadOnly, index = 7"},
        {"insert", [](ZDataInput& in) { return in.InsertDataAtIndex(4, ZDataValue(3.5), ZDataValue(1.0)); },
         "ZDataInput::InsertDataAtIndex: Error inserting data, error(3) = DataIsReadOnly, beforeIndex = 4"},
        {"clear", [](ZDataInput& in) { return in.ClearDataRangeAtIndex(2, 5); },
         "ZDataInput::ClearDataRangeAtIndex: Error clearing data range, error(3) = DataIsReadOnly, begin index = 2, "
         "end index = 5"},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        ZDataInput& input = ReadOnly();
        // Starts after the input is built, so the exact comparison sees the lines of the edit
        // alone.
        LogCapture log;
        EXPECT_EQ(c.edit(input), DataError::DataIsReadOnly);
        EXPECT_EQ(log.Lines(), QStringList{QString::fromUtf8(c.line)});
        input.ConnectToData(nullptr, ZData::NullSetID, false);
        mInput.reset();
    }
}

TEST_F(InputErrorsTest, RefusedArgumentsAndMissingDataLogNothing)
{
    ZDataInput& input = ReadOnly();
    ExperimentUID id;
    LogCapture log;
    EXPECT_EQ(input.SetDataAtIndex(kNone, ZDataValue(1.0), ZDataValue(2.0)), DataError::InvalidIndex);
    EXPECT_EQ(input.ClearDataRangeAtIndex(5, 3), DataError::InvalidIndex);
    EXPECT_EQ(input.ExcludeData(id, kNone, 2), DataError::InvalidIndex);
    EXPECT_TRUE(log.Lines().isEmpty());

    // A range the set does not hold: its code, with the misspelt operation name the log has always had.
    EXPECT_EQ(input.IncludeData(id, 20, 30), DataError::InvalidIndex);
    // The rows end at 9, but 20 to 30 is a well-formed range, so the input lets it through and the
    // data set refuses it. That refusal is logged, while the earlier ones left nothing in the
    // list.
    EXPECT_EQ(log.Lines(), QStringList{"ZDataInput::ExludeData: Error including data range, error(2) = InvalidIndex, "
                                       "begin index = 20, end index = 30"});
}

// Upper and lower are set as given; the expected values are what a read at row 0 makes of them.
struct ErrorCase
{
    const char* name;
    ZData::ErrorUncertaintyType::Enum type;
    double rowValue;
    double upper;
    double lower;
    double expectedUpper;
    double expectedLower;
};

TEST_F(InputErrorsTest, ErrorValuesFollowTheType)
{
    // Error values are magnitudes. For the row -20, 5 percent gives 20 * 0.05 = 1 and 10 percent
    // gives 2; the fixed -0.5 comes back as 0.5. With type 3 and no error inputs, the 3.0 plays no
    // part and the result is 0.
    const ErrorCase cases[] = {
        {"percent of a negative row", kPercent, -20.0, 5.0, 10.0, 1.0, 2.0},
        {"fixed", kFixed, -20.0, 0.25, -0.5, 0.25, 0.5},
        {"data sets without error inputs", kDataSets, 4.0, 3.0, 3.0, 0.0, 0.0},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        ZDataInput& input = OneValue(c.rowValue);
        input.SetErrorUncertaintyType(c.type);
        input.SetErrorUncertainty(Side::Upper, c.upper);
        input.SetErrorUncertainty(Side::Lower, c.lower);
        EXPECT_DOUBLE_EQ(input.GetErrorValueAtIndex(0, Side::Upper), c.expectedUpper);
        EXPECT_DOUBLE_EQ(input.GetErrorValueAtIndex(0, Side::Lower), c.expectedLower);
        EXPECT_EQ(input.GetErrorValueAtIndex(0, Side::Enum(5)), 0.0);
        input.ConnectToData(nullptr, ZData::NullSetID, false);
        mInput.reset();
    }
}

TEST_F(InputErrorsTest, TypeZeroFollowsTheSourcesAccuracyButStillStoresAndNotifies)
{
    ZDataInput& input = OneValue(1.0);
    mSource->SetDefaultAccuracy(0.75);
    ASSERT_EQ(input.GetErrorUncertaintyType(), kDefaultAccuracy);
    mOwner.calls.clear();
    input.SetErrorUncertainty(Side::Upper, 9.0);
    EXPECT_EQ(mOwner.Count("ErrorOptionsChanged"), 1);
    EXPECT_FALSE(input.mUsingGlobalDefaultAccuracy);
    // Reads still give the source's 0.75 and not the 9.0 just set; the call shows only in the
    // report to the owner and in the cleared flag.
    EXPECT_DOUBLE_EQ(input.GetErrorUncertainty(Side::Upper), 0.75);
    EXPECT_DOUBLE_EQ(input.GetErrorValueAtIndex(0, Side::Lower), 0.75);

    // Without a source the kept value counts.
    ZDataInput alone(&mOwner);
    alone.SetErrorUncertainty(Side::Lower, 0.4);
    EXPECT_DOUBLE_EQ(alone.GetErrorUncertainty(Side::Lower), 0.4);
    EXPECT_EQ(alone.GetDefaultErrorUncertainty(kFixed, Side::Lower), 0.0);
    EXPECT_EQ(alone.GetDefaultErrorUncertaintyType(), kDefaultAccuracy);
}

TEST_F(InputErrorsTest, AnUnchangedValueNotifiesNothingAndNaNAlways)
{
    ZDataInput input(&mOwner);
    input.SetErrorUncertaintyType(kFixed);
    mOwner.calls.clear();
    mOwner.errorChanges.clear();
    input.SetErrorUncertainty(Side::Upper, 2.0);
    input.SetErrorUncertainty(Side::Upper, 2.0);
    EXPECT_EQ(mOwner.Count("ErrorOptionsChanged"), 1);
    // NaN is unequal even to itself, so the second NaN looks like a change as well: 1 + 2 = 3
    // reports.
    input.SetErrorUncertainty(Side::Upper, std::nan(""));
    input.SetErrorUncertainty(Side::Upper, std::nan(""));
    EXPECT_EQ(mOwner.Count("ErrorOptionsChanged"), 3);
    const ZData::ZErrorOptionsChangedEventArgs& first = mOwner.errorChanges.first();
    EXPECT_TRUE(first.mValuesChanged);
    EXPECT_EQ(first.mValueKind, Side::Upper);
    EXPECT_EQ(first.mValue, 2.0);
    EXPECT_EQ(first.mErrorType, kFixed);
}

TEST_F(InputErrorsTest, VisibilityChangesAreReportedWithoutValueChange)
{
    ZDataInput input(&mOwner);
    // Visibility starts as false, so this changes nothing and is not reported.
    input.SetErrorVisibility(false);
    EXPECT_EQ(mOwner.Count("ErrorOptionsChanged"), 0);
    input.SetErrorVisibility(true);
    ASSERT_EQ(mOwner.errorChanges.size(), 1);
    EXPECT_TRUE(mOwner.errorChanges[0].mErrorVisibility);
    EXPECT_FALSE(mOwner.errorChanges[0].mValuesChanged);
    EXPECT_TRUE(input.GetErrorVisibility());
}

TEST_F(InputErrorsTest, InitializingTwiceCopiesEachAdapterOnce)
{
    ZDataInput& input = OneValue(1.0);
    input.AddUpstreamAdapter(new ZAdapterOffset(ZData::DataAdapterType::Offset, 2.0));
    input.InitializeUncertainty();
    // A second run must not copy the adapters again, or each error input would hold the offset
    // twice.
    input.InitializeUncertainty();
    for (Side::Enum side : {Side::Upper, Side::Lower}) {
        ZDataInput* error = input.GetErrorInput(side);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(Adapters(*error, ZData::DataAdapterType::Offset), 1);
        EXPECT_EQ(error->mTrackingMode, ZData::InputLatestDataSetTrackingMode::Locked);
    }
    // Later adapters follow.
    input.AddUpstreamAdapter(new ZAdapterOffset(ZData::DataAdapterType::BundleOffset, 1.0));
    // The added BundleOffset arrives in the error input as type Offset, which makes 1 + 1 = 2.
    EXPECT_EQ(Adapters(*input.GetErrorInput(Side::Lower), ZData::DataAdapterType::Offset), 2);
    EXPECT_EQ(input.GetErrorInput(Side::Enum(4)), nullptr);
}

TEST_F(InputErrorsTest, AnErrorTokenWithoutSetReadsTheSetTheOwnerPicks)
{
    ZDataInput& input = OneValue(1.0);
    SourceMeasurement* errors = AddSource();
    ZDataSet* errorSet = FilledSet(*errors, 3);
    mOwner.errorDataSet = errorSet->GetSetID();
    ZDataToken token = errors->GetDataToken();
    // With no set in the token, the one the owner gives in errorDataSet is used.
    token.SetDataSetID(ZData::NullSetID);

    mOwner.calls.clear();
    input.SetErrorUncertaintyDataToken(token, Side::Upper);
    EXPECT_EQ(mOwner.Count("ErrorOptionsChanged"), 1);
    ZDataInput* upper = input.GetErrorInput(Side::Upper);
    ASSERT_NE(upper, nullptr);
    EXPECT_EQ(upper->GetDataSource(), errors);
    ASSERT_NE(upper->GetDataInfo(), nullptr);
    EXPECT_EQ(upper->GetDataInfo()->GetSetID(), errorSet->GetSetID());
    EXPECT_FALSE(input.mUsingGlobalDefaultAccuracy);

    input.SetErrorUncertaintyType(kDataSets);
    // The error set holds 0, 2, 4: the magnitude at index 2.
    EXPECT_DOUBLE_EQ(input.GetErrorValueAtIndex(2, Side::Upper), 4.0);
    // Index 2 exists only in the error set, as the main set has one row. The lower side was given
    // no token and gives 0.
    EXPECT_EQ(input.GetErrorValueAtIndex(2, Side::Lower), 0.0);
    upper->ConnectToData(nullptr, ZData::NullSetID, false);
}

TEST_F(InputErrorsTest, ErrorFormattersGoToBothErrorInputsOnly)
{
    ZDataInput input(&mOwner);
    ZNumberFormatter formatter;
    formatter.SetDefaultPrecision();
    ZNumberFormatter other = formatter;
    other.SetNumericOutputFormatMode(2);
    const auto mode = other.GetNumericOutputFormatMode();
    // If 2 were already the mode of formatter, the checks for an unchanged mode would mean
    // nothing.
    ASSERT_NE(mode, formatter.GetNumericOutputFormatMode());
    input.SetNumberFormatterForError(other);
    EXPECT_NE(input.GetNumberFormatterForError(Side::Enum(3)).GetNumericOutputFormatMode(), mode);
    // The result is dropped: the call is there to create the lower input. With one error input
    // alone the formatter is not taken over; it needs both, which the call for the upper side
    // provides.
    input.GetErrorInput(Side::Lower);
    input.SetNumberFormatterForError(other);
    EXPECT_NE(input.GetErrorInput(Side::Lower)->GetNumberFormatter().GetNumericOutputFormatMode(), mode);
    input.GetErrorInput(Side::Upper);
    input.SetNumberFormatterForError(other);
    EXPECT_EQ(input.GetNumberFormatterForError(Side::Upper).GetNumericOutputFormatMode(), mode);
    EXPECT_EQ(input.GetNumberFormatterForError(Side::Lower).GetNumericOutputFormatMode(), mode);
}

} // namespace
