/*
 * Exercises how the repository compares data tokens, builds them from source and set identifiers,
 * and finds sources by name. Each test adds its sources to the fixture's repository, turns them
 * into tokens, usually through TokenOf, and checks the repository's answer. Tests share no data,
 * because gtest builds a new fixture for each one. Unknown identifiers come from NewID, and out
 * parameters are filled with wrong values beforehand so that a call which leaves them alone is
 * noticed.
 */
#include "RepositoryFixture.h"

#include "Enumerations/ZDataFixedIDs.h"
#include "Identifiers/ZExperimentUIDManager.h"
#include "Tokens/ZDataToken.h"

#include <gtest/gtest.h>

namespace {

using Kind = ZData::DataSourceType;
using Criteria = ZData::MatchCriteria;
using Convention = ZData::NamingConventionID;
using Group = ZData::DataParameter::DataGroup;

// With the default set the token names a source but no data set. Passing a set makes it point at
// that set whether or not the source has one, which the comparison tests rely on.
ZDataToken TokenOf(const ZDataSource* source, const ExperimentUID& set = ZData::NullSetID)
{
    ZDataToken token = source->GetDataToken();
    token.SetDataSetID(set);
    return token;
}

// The result belongs to nothing in the repository until a test hands it over, so it also serves as
// an unknown source, set or run.
ExperimentUID NewID() { return ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(); }

class TokensTest : public RepositoryTest
{
protected:
    ZDataToken Null() const { return ZDataToken(); }
};

// The rows show what the criteria bits ask for: 0x10 wants the same source, 0x20 the same set and
// 0x30 both. One source with sets a and b therefore matches under 0x10 and fails under 0x30, while
// two sources sharing set a match under 0x20.
TEST_F(TokensTest, CompareTokensMatrix)
{
    CountedSource* motion = Add(Kind::SensorMeasurement, "Position");
    CountedSource* force = Add(Kind::SensorMeasurement, "Force");
    ZDataSource* time = mRepository->GetMasterTimeMeasurement();
    ZDataSource* dateTime = mRepository->GetMasterDateTimeMeasurement();
    ZDataSource* index = mRepository->GetMasterIndexMeasurement();
    ZData::IDataSource* proxy
        = mRepository->AddProxyIndependentMeasurement(ZData::IndependentMeasurementType::Time, nullptr);
    // The table below dereferences proxy while it is being built, so the test has to stop here on
    // null.
    ASSERT_NE(proxy, nullptr);
    const ExperimentUID a = NewID();
    const ExperimentUID b = NewID();

    struct Case
    {
        // Printed when a row fails, as the loop would otherwise not tell which one it was.
        const char* name;
        ZDataToken left;
        ZDataToken right;
        // Kept as a plain integer so that bit combinations can be written directly; the loop casts
        // it to the enumeration.
        qint32 criteria;
        bool expected;
    };
    // Two null tokens are equal under 0x30 as well as 0x01, but a null and a real token differ
    // even under 0x00, where no bit asks for anything. The proxy equals the master time it stands
    // for, and the wild card equals a source it has no relation to.
    const Case cases[] = {
        {"null null 0x30", Null(), Null(), 0x30, true},
        {"null null 0x01", Null(), Null(), 0x01, true},
        {"null real", Null(), TokenOf(motion), 0x10, false},
        {"real null", TokenOf(motion), Null(), 0x00, false},
        {"proxy time against master time", proxy->GetDataToken(), TokenOf(time), 0x10, true},
        {"time against date-time", TokenOf(time), TokenOf(dateTime), 0x10, false},
        {"time against index", TokenOf(time), TokenOf(index), 0x10, false},
        {"time against a sensor", TokenOf(time), TokenOf(motion), 0x10, false},
        {"same source other set 0x30", TokenOf(motion, a), TokenOf(motion, b), 0x30, false},
        {"same source other set 0x10", TokenOf(motion, a), TokenOf(motion, b), 0x10, true},
        {"same source same set 0x30", TokenOf(motion, a), TokenOf(motion, a), 0x30, true},
        {"other source 0x10", TokenOf(motion), TokenOf(force), 0x10, false},
        {"wild card", mRepository->GetWildCardDataToken(), TokenOf(force), 0x10, true},
        {"no source test", TokenOf(motion, a), TokenOf(force, a), 0x20, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mRepository->CompareTokens(c.left, c.right, Criteria::Enum(c.criteria)), c.expected) << c.name;

    // Units only with 0x40.
    ZDataToken other = TokenOf(motion);
    // Only the unit differs now. The token still matches under SameDataSource, and fails under
    // 0x50, which is 0x10 for the source plus 0x40 for the unit.
    ZDataRepository::SetTokenUnit(other, ZData::UnitType::Enum(7));
    EXPECT_TRUE(mRepository->CompareTokens(TokenOf(motion), other, Criteria::SameDataSource));
    EXPECT_FALSE(mRepository->CompareTokens(TokenOf(motion), other, Criteria::Enum(0x50)));
}

// The tokens compared always come from two different sources, so a match can only come from the
// run or the set.
TEST_F(TokensTest, RunNumbersCountOnlyWhenBothRowsExist)
{
    CountedSource* motion = Add(Kind::SensorMeasurement, "Position");
    CountedSource* force = Add(Kind::SensorMeasurement, "Force");
    const ExperimentUID one = NewID();
    const ExperimentUID two = NewID();
    mRepository->PrepareNewRunParameters(one, 1, "Run 1");
    mRepository->PrepareNewRunParameters(two, 2, "Run 2");
    // This identifier gets no PrepareNewRunParameters call and so has no run number. Under
    // SameRunNumber even two tokens with this same set do not match.
    const ExperimentUID noRow = NewID();

    EXPECT_TRUE(mRepository->CompareTokens(TokenOf(motion, one), TokenOf(force, one), Criteria::SameRunNumber));
    EXPECT_FALSE(mRepository->CompareTokens(TokenOf(motion, one), TokenOf(force, two), Criteria::SameRunNumber));
    EXPECT_FALSE(mRepository->CompareTokens(TokenOf(motion, noRow), TokenOf(force, noRow), Criteria::SameRunNumber));
    // The same set is enough with 0x20 whatever the rows.
    EXPECT_TRUE(mRepository->CompareTokens(TokenOf(motion, noRow), TokenOf(force, noRow), Criteria::Enum(0x22)));
}

TEST_F(TokensTest, TokensOfSourcesAndSets)
{
    CountedSource* motion = Add(Kind::SensorMeasurement, "Position");
    const ExperimentUID missing = NewID();
    // No set of that identifier: the source's own token.
    EXPECT_EQ(mRepository->GetDataToken(motion->GetID(), missing), motion->GetDataToken());
    // With the source unknown as well there is no token to fall back on, so the result equals a
    // default-constructed one.
    EXPECT_EQ(mRepository->GetDataToken(NewID(), missing), ZDataToken());

    // A user-entered column answers for a set it does not have yet.
    const ZDataToken column = mRepository->AddUserEnteredData("Notes", ZData::DataType::Numeric, true);
    const ZDataToken columnToken = mRepository->GetDataToken(column.GetDataSourceID(), missing);
    EXPECT_EQ(columnToken.GetDataSourceID(), column.GetDataSourceID());
    EXPECT_EQ(columnToken.GetDataSetID(), missing);
    EXPECT_EQ(columnToken.GetDataSourceType(), Kind::UserEnteredDataMeasurement);
    // The unit passed as third argument ends up in the token returned.
    EXPECT_EQ(mRepository->GetDataToken(column.GetDataSourceID(), missing, ZData::UnitType::Enum(3)).GetUnitOfMeasure(),
              ZData::UnitType::Enum(3));

    // The current-source stand-in keeps the set only when a run row has it.
    const ExperimentUID row = NewID();
    mRepository->PrepareNewRunParameters(row, 1, "Run");
    EXPECT_EQ(mRepository->GetDataToken(ZData::UseCurrentSourceID, row).GetDataSetID(), row);
    const ZDataToken current = mRepository->GetDataToken(ZData::UseCurrentSourceID, missing);
    EXPECT_EQ(current.GetDataSourceID(), ZData::UseCurrentSourceID);
    EXPECT_EQ(current.GetDataSetID(), ZData::NullSetID);

    EXPECT_EQ(mRepository->GetTimeDataToken(), mRepository->GetMasterTimeMeasurement()->GetDataToken());
    EXPECT_EQ(mRepository->GetIndexDataToken(), mRepository->GetMasterIndexMeasurement()->GetDataToken());
    EXPECT_EQ(mRepository->GetFrequencyDataToken(), ZDataToken::EMPTY_TOKEN);
    EXPECT_EQ(mRepository->GetWildCardDataToken().GetDataSourceID(), ZDataToken::WildCardDataSourceID);
}

// Both results are out parameters. They start as Run and 7, values the call must replace even when
// it finds neither source nor set.
TEST_F(TokensTest, GroupAndNumberDefaults)
{
    Group::Enum group = Group::Run;
    unsigned int number = 7;
    mRepository->GetDataGroupAndNumber(NewID(), NewID(), group, number);
    EXPECT_EQ(group, Group::None);
    // This is 2^32 - 1, the largest 32-bit unsigned value, and it is what the caller gets when
    // there is no group number.
    EXPECT_EQ(number, 4294967295u);

    // A measurement without that set leaves both defaults.
    CountedSource* motion = Add(Kind::SensorMeasurement, "Position");
    // The call before left None here, so Run is put back to show that this call writes the default
    // again.
    group = Group::Run;
    mRepository->GetDataGroupAndNumber(TokenOf(motion, NewID()), group, number);
    EXPECT_EQ(group, Group::None);
    EXPECT_EQ(number, 4294967295u);

    // A source outside the measurement family sets only its group.
    const ZDataToken constant = mRepository->AddExperimentalConstant("g", ZDataValue(9.81), true);
    ZDataSource* source = mRepository->FindDataSource(constant.GetDataSourceID());
    ASSERT_NE(source, nullptr);
    mRepository->GetDataGroupAndNumber(constant, group, number);
    // Compared with the source's own answer, so the test does not depend on which group a constant
    // belongs to.
    EXPECT_EQ(group, source->GetDataGroup());
    EXPECT_EQ(number, 4294967295u);

    // The list starts with an entry to prove that an unknown source empties it and does not merely
    // add nothing.
    QList<Group::Enum> groups{Group::Run};
    mRepository->GetListOfDataGroupsForDataSource(NewID(), groups);
    EXPECT_TRUE(groups.isEmpty());
    EXPECT_EQ(mRepository->GetDataFromToken(TokenOf(motion)), nullptr);
    // A failed lookup must also clear the name, or a caller ignoring the return value would show
    // the old one.
    QString name = "stale";
    EXPECT_FALSE(mRepository->GetDataSetName(name, TokenOf(motion)));
    EXPECT_TRUE(name.isEmpty());
}

TEST_F(TokensTest, FindDataSourceByNameTakesTheFirstLiveMatch)
{
    // Added and removed before the others, so a search that still looked at removed sources would
    // meet this one first.
    CountedSource* deleted = Add(Kind::CalculationMeasurement, "Speed");
    mRepository->RemoveDataSource(deleted->GetID(), true);
    CountedSource* first = Add(Kind::SensorMeasurement, "Speed");
    CountedSource* second = Add(Kind::CalculationMeasurement, "Speed");
    // The symbol and the short name go to different sources. "spd" must then find the second
    // source although the first one wins for "Speed", and "v" must not be found as a long name.
    first->SetSymbolName("v");
    second->SetShortName("spd");
    EXPECT_EQ(mRepository->FindDataSource("Speed", Convention::LongName), first->GetDataSourceInterface());
    // The value 9 gives the same answer as LongName.
    EXPECT_EQ(mRepository->FindDataSource("Speed", 9), first->GetDataSourceInterface());
    EXPECT_EQ(mRepository->FindDataSource("spd", Convention::ShortName), second->GetDataSourceInterface());
    EXPECT_EQ(mRepository->FindDataSource("v", Convention::SymbolName), first->GetDataSourceInterface());
    EXPECT_EQ(mRepository->FindDataSource("v", Convention::LongName), nullptr);
    // Through the interface the calculator holds.
    ZData::IRepository* repository = ZData::Repository();
    EXPECT_EQ(repository->FindDataSource("spd", Convention::ShortName), second->GetDataSourceInterface());
}

TEST_F(TokensTest, DuplicateNames)
{
    CountedSource* sensor = Add(Kind::SensorMeasurement, "Position");
    CountedSource* calculation = Add(Kind::CalculationMeasurement, "Speed");
    Add(Kind::ExperimentalConstant, "g");
    CountedSource* deleted = Add(Kind::CalculationMeasurement, "Gone");
    mRepository->RemoveDataSource(deleted->GetID(), true);

    // An empty name is never a duplicate, whichever convention value from 0 to 4 is used and with
    // or without the two optional flags.
    for (int convention = 0; convention <= 4; ++convention) {
        EXPECT_FALSE(mRepository->CheckDuplicateMeasurementName("", Convention::Enum(convention))) << convention;
        EXPECT_FALSE(mRepository->CheckDuplicateMeasurementName("", Convention::Enum(convention), true, false));
    }
    EXPECT_TRUE(mRepository->CheckDuplicateMeasurementName("Position", Convention::LongName));
    // Removing a source frees its name, even though it was removed with true.
    EXPECT_FALSE(mRepository->CheckDuplicateMeasurementName("Gone", Convention::LongName));
    // Constants do not take part under the symbol convention.
    EXPECT_TRUE(mRepository->CheckDuplicateMeasurementName("g", Convention::LongName));
    EXPECT_FALSE(mRepository->CheckDuplicateMeasurementName("g", Convention::SymbolName));
    // No symbol is set for the calculation in this test, yet its name counts as taken under the
    // symbol convention, unlike the constant's.
    EXPECT_TRUE(mRepository->CheckDuplicateMeasurementName("Speed", Convention::SymbolName));

    // Sensors are passed over only for a checked source that is no sensor.
    EXPECT_FALSE(mRepository->CheckDuplicateMeasurementName("Position", Convention::LongName, false, true));
    // The first flag says that the checked source is a sensor, the second that sensors may be
    // passed over. "Position" is free only for false and true together; true and true, or false
    // and false, report the sensor's name as taken.
    EXPECT_TRUE(mRepository->CheckDuplicateMeasurementName("Position", Convention::LongName, true, true));
    EXPECT_TRUE(mRepository->CheckDuplicateMeasurementName("Position", Convention::LongName, false, false));
    EXPECT_FALSE(mRepository->CheckDuplicateMeasurementName("g", Convention::SymbolName, false, false));

    // By identifier: a calculation may take a sensor's name, a sensor may not
    // take a calculation's.
    EXPECT_FALSE(
        mRepository->CheckDuplicateMeasurementNameWithID("Position", Convention::LongName, calculation->GetID()));
    EXPECT_TRUE(mRepository->CheckDuplicateMeasurementNameWithID("Speed", Convention::LongName, sensor->GetID()));
    // The source asked about is not left out of the search, so a calculation's current name is
    // reported as a duplicate of itself.
    EXPECT_TRUE(mRepository->CheckDuplicateMeasurementNameWithID("Speed", Convention::LongName, calculation->GetID()));
    // An identifier without a source does not get the allowance that a calculation has for sensor
    // names.
    EXPECT_TRUE(mRepository->CheckDuplicateMeasurementNameWithID("Position", Convention::LongName, NewID()));
}

} // namespace
