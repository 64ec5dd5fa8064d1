/*
 * Tests calculations whose results are values of run or trial parameters. The fixture puts two
 * calculated columns into the repository's tables; Create makes a calculation for one of them, and
 * Compute stores points in a result set and reports it finished, upon which the result goes into
 * the table or, for an internal calculation, into its own series. The tests then read the table
 * and the reference sets as text. Further tests cover lookups by run and trial, preferred filters,
 * forwarded trial events and reopening from a document. Calculations belong to the fixture until a
 * test hands them to the repository.
 */
#include "EventLog.h"
#include "ParameterMeasurementFixture.h"

#include "Parameters/IDataParameterRowAccessor.h"
#include "Sources/ZDataParameterCalculationMeasurement.h"
#include "Storage/ZParameterReferenceCache.h"

#include <QDomDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using Filter = ZData::DataSetFilter;
using Kind = ZData::DataSourceType;
using Calculation = ZDataParameterCalculationMeasurement;

// The trial events of a trial measurement as "event trial-number".
class TrialEventLog : public EventTextLog
{
public:
    // Subscribes one handler for each of the six trial events, so events raised before the log
    // exists are not recorded.
    explicit TrialEventLog(ZData::ITrialMeasurement& m)
    {
        m.TrialAdded.Subscribe(Delegate(this, &TrialEventLog::Added));
        m.PreTrialDeleted.Subscribe(Delegate(this, &TrialEventLog::PreDeleted));
        m.TrialDeleted.Subscribe(Delegate(this, &TrialEventLog::Deleted));
        m.TrialUndeleted.Subscribe(Delegate(this, &TrialEventLog::Undeleted));
        m.TrialRunAdded.Subscribe(Delegate(this, &TrialEventLog::RunAdded));
        m.TrialRunRemoved.Subscribe(Delegate(this, &TrialEventLog::RunRemoved));
    }

private:
    using Delegate = ZTwoArgDelegate<TrialEventLog, TrialEventLog, ZData::ITrialMeasurement&, ZData::TrialEventArgs&>;
    // Joins the event's word and its trial number: the deletion of trial 2 leaves "pre-deleted 2",
    // then "deleted 2". Run events are logged with the number of the trial, not of the run.
    void Note(const char* name, const ZData::TrialEventArgs& a)
    {
        mLog << QString("%1 %2").arg(name).arg(a.mTrialNumber);
    }
    void Added(ZData::ITrialMeasurement&, ZData::TrialEventArgs& a) { Note("added", a); }
    void PreDeleted(ZData::ITrialMeasurement&, ZData::TrialEventArgs& a) { Note("pre-deleted", a); }
    void Deleted(ZData::ITrialMeasurement&, ZData::TrialEventArgs& a) { Note("deleted", a); }
    void Undeleted(ZData::ITrialMeasurement&, ZData::TrialEventArgs& a) { Note("undeleted", a); }
    void RunAdded(ZData::ITrialMeasurement&, ZData::TrialEventArgs& a) { Note("run added", a); }
    void RunRemoved(ZData::ITrialMeasurement&, ZData::TrialEventArgs& a) { Note("run removed", a); }
};

// The repository of the parameter fixture (runs 4, 5 in trial 1, run 6 in trial 3, trial 2 empty) with
// calculated columns "Speed" (run parameter) and "Score" (trial parameter) in the tables.
class ParameterCalculationTest : public ParameterMeasurementTest
{
protected:
    // The base fixture has to come first, as it sets up the repository and tables that are
    // extended here. Trial 2 is given no score on purpose and serves as the trial without a value.
    void SetUp() override
    {
        ParameterMeasurementTest::SetUp();
        mSpeed = NewID();
        EXPECT_EQ(Parameters()->AddRunParameter(mSpeed, "Speed", Attribute::UserParameter), 0);
        mScore = NewID();
        EXPECT_EQ(Parameters()->AddTrialParameter(mScore, "Score", Attribute::UserParameter), 0);
        SetRun(4, mSpeed, "1");
        SetRun(5, mSpeed, "2");
        SetRun(6, mSpeed, "3");
        SetTrial(1, mScore, "7");
        SetTrial(3, mScore, "9");
    }
    // The calculations have to go before the base fixture is torn down, because they work on its
    // repository.
    void TearDown() override
    {
        mOwned.clear();
        ParameterMeasurementTest::TearDown();
    }

    // The repository makes the calculation without listing it, so the caller must own it. mOwned
    // takes it over and the returned pointer is borrowed: it is valid until mOwned is cleared.
    Calculation* Create(Kind::Enum kind, const ExperimentUID& id)
    {
        ZData::ICalculationMeasurement* made = mRepository->CreateCalculationMeasurement("c", kind, id);
        auto* calculation = dynamic_cast<Calculation*>(made);
        EXPECT_NE(calculation, nullptr);
        mOwned.emplace_back(calculation);
        return calculation;
    }
    // Each call creates another calculation for the same column, so a test keeps the pointer if it
    // needs the same one twice.
    Calculation* Speed() { return Create(Kind::RunParameterCalculation, mSpeed); }
    Calculation* Score() { return Create(Kind::TrialParameterCalculation, mScore); }

    // The calculation's own set for that run or trial, holding the values, then reported computed.
    static void Compute(Calculation* c, const ExperimentUID& id, unsigned int number, Group::Enum group,
                        std::initializer_list<ZDataValue> values)
    {
        // The values become points at 0, 1, 2 and so on. An empty list leaves the set without
        // points, which is how the tests express an empty result. The set must exist before points
        // are appended, and the completion is reported last because it triggers the write-back.
        c->_CreateDataSet(id, number, group, 0, 1.0, true, false);
        ZDataSet* set = c->GetDataSet(id);
        ASSERT_NE(set, nullptr);
        double x = 0.0;
        for (const ZDataValue& value : values)
            set->_AppendDataValue(ZDataValue(x++), value, true);
        c->OnCalculationDataBundleCompleted(nullptr, id);
    }
    // Makes table values comparable as text. Invalid and null values both become "none", and NaN
    // is recognised by its number, so the result does not depend on how a variant spells it.
    static QString Text(const QVariant& value)
    {
        if (!value.isValid() || value.isNull())
            return QStringLiteral("none");
        bool ok = false;
        const double number = value.toDouble(&ok);
        if (ok && std::isnan(number))
            return QStringLiteral("NaN");
        return value.toString();
    }
    static QString TrialValue(unsigned int trial, const ExperimentUID& parameter)
    {
        QVariant value;
        Parameters()->GetTrialParameterValue(value, trial, parameter);
        return Text(value);
    }
    static QString RunText(unsigned int run, const ExperimentUID& parameter)
    {
        QVariant value;
        Parameters()->GetRunParameterValue(value, run, parameter);
        return Text(value);
    }
    // The values of a reference set as the page reads them, "-" for an empty one.
    static QStringList Read(ZDataSet* set)
    {
        QStringList values;
        for (unsigned int i = 0; set && i < set->GetDataSizeFullAccess(); ++i) {
            ZDataValue value;
            set->GetDataAtIndexFullAccess(i, value);
            values << (value.IsEmpty() ? QStringLiteral("-") : QString::number(value.GetValue()));
        }
        return values;
    }
    // Looks at the dependent storage of the first segment. A missing set, a missing segment or
    // another kind of storage gives -1, so the comparison in the test fails instead of crashing.
    static ZData::DataParameterCacheType::Enum CacheOf(ZDataSet* set)
    {
        const ZDataSegment* segment = set ? set->GetSegments().value(0) : nullptr;
        auto* cache = segment ? dynamic_cast<ZParameterReferenceCache*>(segment->GetDependentStorage()) : nullptr;
        return cache ? cache->GetCacheType() : ZData::DataParameterCacheType::Enum(-1);
    }

    ExperimentUID mSpeed;
    ExperimentUID mScore;
    // Owns what Create made. A calculation handed to the repository has to be released from here
    // first, or it would be deleted twice.
    std::vector<std::unique_ptr<Calculation>> mOwned;
};

// ---- the write-back ----

TEST_F(ParameterCalculationTest, ARunResultIsWrittenToTheRunTableImaginaryAsNaN)
{
    // An imaginary result has no real number to store, so the table receives NaN; 3.5 is stored as
    // it is.
    struct Case
    {
        ZDataValue result;
        const char* stored;
    };
    ZDataValue imaginary;
    imaginary.SetState(ZDataValue::KindImaginary);
    for (const Case& c : {Case{ZDataValue(3.5), "3.5"}, Case{imaginary, "NaN"}}) {
        SCOPED_TRACE(c.stored);
        Calculation* speed = Speed();
        Compute(speed, RunID(6), 6, Group::Run, {c.result});
        EXPECT_EQ(RunText(6, mSpeed), c.stored);
        // Run 4 was not computed and must keep its value.
        EXPECT_EQ(RunText(4, mSpeed), "1");
        // Ends the first calculation before the next pass creates another one for the same column.
        mOwned.clear();
    }
}

TEST_F(ParameterCalculationTest, AnEmptyRunResultKeepsTheRunValueAndEmptiesItsReferenceEntry)
{
    Calculation* speed = Speed();
    ASSERT_EQ(Read(speed->GetRunReferenceDataSet()), QStringList({"1", "2", "-", "3"}));
    // Run 6 is the fourth point: trial 2 without runs shows its preset value before it.
    Compute(speed, RunID(6), 6, Group::Run, {});
    EXPECT_EQ(RunText(6, mSpeed), "3");
    // The table and the reference set part here: the table keeps 3 for run 6, while the fourth
    // entry of the series becomes empty.
    EXPECT_EQ(Read(speed->GetRunReferenceDataSet()), QStringList({"1", "2", "-", "-"}));
    EXPECT_EQ(RunText(4, mSpeed), "1");
}

// Differs from the run case: an empty trial result removes the stored 9 from the table. Trial 1 is
// untouched until its own result of 4.25 arrives.
TEST_F(ParameterCalculationTest, AnEmptyTrialResultClearsTheTrialValue)
{
    Calculation* score = Score();
    Compute(score, TrialID(3), 3, Group::Trial, {});
    EXPECT_EQ(TrialValue(3, mScore), "none");
    EXPECT_EQ(TrialValue(1, mScore), "7");
    Compute(score, TrialID(1), 1, Group::Trial, {ZDataValue(4.25)});
    EXPECT_EQ(TrialValue(1, mScore), "4.25");
}

TEST_F(ParameterCalculationTest, AnInternalCalculationKeepsItsValuesAtTheRunsOwnPoints)
{
    // Not a column of the table: the values stay in the calculation's own series.
    const ExperimentUID hidden = NewID();
    Calculation* c = Create(Kind::RunParameterCalculation, hidden);
    // Being internal switches saving off and changes the type of the cache behind the reference
    // set. Setting it back at the end of the test reverses both.
    c->SetInternal(true);
    EXPECT_FALSE(c->GetSaveFlag());
    EXPECT_EQ(CacheOf(c->GetRunReferenceDataSet()), ZData::DataParameterCacheType::NumericStoredReads);
    c->StartCollectingData(RunID(4), Group::Run, 4, ZData::RecordingMode::None, 0, false, 0, true);
    // Run 6 is computed before run 4 on purpose. The values must land at index 3 and index 0, the
    // points of those runs, and not in order of arrival.
    Compute(c, RunID(6), 6, Group::Run, {ZDataValue(8.0)});
    Compute(c, RunID(4), 4, Group::Run, {ZDataValue(2.0)});
    ASSERT_EQ(c->GetRunReferenceDataSet()->GetDataSizeFullAccess(), 4u);
    ZDataValue value;
    c->GetRunReferenceDataSet()->GetDataAtIndexFullAccess(3, value);
    EXPECT_EQ(value.GetValue(), 8.0);
    c->GetRunReferenceDataSet()->GetDataAtIndexFullAccess(0, value);
    EXPECT_EQ(value.GetValue(), 2.0);
    // A set that is no run of the table has no point in the series: nothing is written anywhere.
    const QStringList before = Read(c->GetRunReferenceDataSet());
    // This identifier belongs to no run of the table, so there is no point to write to and the
    // series must stay as it was.
    Compute(c, NewID(), 9, Group::Run, {ZDataValue(1.0)});
    EXPECT_EQ(Read(c->GetRunReferenceDataSet()), before);

    c->SetInternal(false);
    EXPECT_TRUE(c->GetSaveFlag());
    EXPECT_EQ(CacheOf(c->GetRunReferenceDataSet()), ZData::DataParameterCacheType::NumericValues);
}

// ---- values, lists and preferences ----

TEST_F(ParameterCalculationTest, ATrialCalculationAnswersForARunTheValueOfTheRunsTrial)
{
    Calculation* score = Score();
    struct Case
    {
        unsigned int run;
        double value;
    };
    // Runs 4 and 5 lie in trial 1 and share its 7; run 6 lies in trial 3 and gets 9.
    for (const Case& c : {Case{4, 7.0}, Case{5, 7.0}, Case{6, 9.0}}) {
        ZDataValue value;
        EXPECT_EQ(score->GetValueForRun(c.run, value), ZData::DataError::NoError) << c.run;
        EXPECT_EQ(value.GetValue(), c.value) << c.run;
    }
    ZDataValue value;
    EXPECT_EQ(score->GetValueForTrial(3, value), ZData::DataError::NoError);
    EXPECT_EQ(value.GetValue(), 9.0);
    // Trial 2 has no value.
    EXPECT_EQ(score->GetValueForTrial(2, value), ZData::DataError::InvalidValue);
    EXPECT_TRUE(value.IsEmpty());
    // A run calculation has no single value for a trial and refuses with an error of its own.
    EXPECT_EQ(Speed()->GetValueForTrial(1, value), ZData::DataError::NoDataConnection);
}

TEST_F(ParameterCalculationTest, LatestSetsListsAndCountsFollowTheKind)
{
    Calculation* speed = Speed();
    Calculation* score = Score();
    // A trial calculation has no run sets, hence the null identifier. The run calculation answers
    // with run 6, the highest number.
    EXPECT_EQ(score->GetLatestDataSetID(Group::Run), ZData::NullSetID);
    EXPECT_EQ(score->GetLatestDataSetID(Group::RunControlParameter), ZData::RunParamReferenceDataSetID);
    EXPECT_EQ(speed->GetLatestDataSetID(Group::RunControlParameter), ZData::RunParamReferenceDataSetID);
    EXPECT_EQ(speed->GetLatestDataSetID(Group::Run), RunID(6));

    Compute(score, TrialID(1), 1, Group::Trial, {ZDataValue(1.0)});
    QList<ExperimentUID> ids;
    score->GetDataSetIDList(ids, Filter::TrialSets);
    // The two lists differ for a trial calculation: the identifiers name the reference set, while
    // the set list and the count refer to the computed set of trial 1.
    EXPECT_EQ(ids, QList<ExperimentUID>({ZData::TrialParamReferenceDataSetID}));
    QList<ZData::IDataInfo*> sets;
    score->GetDataSetList(sets, Filter::TrialSets);
    ASSERT_EQ(sets.size(), 1);
    EXPECT_EQ(sets.first()->GetSetID(), TrialID(1));
    EXPECT_EQ(score->GetNumberOfDataSets(Filter::TrialSets), 1u);

    // A run calculation's trials are its sets of runs: trials 1 and 3 have runs, trial 2 has none.
    speed->GetDataSetIDList(ids, Filter::TrialSets);
    // Trial 2 is listed although it has no runs. The exact match also shows that the call replaces
    // the list's former content.
    EXPECT_EQ(ids, QList<ExperimentUID>({TrialID(1), TrialID(2), TrialID(3)}));
    speed->GetDataSetIDList(ids, Filter::NormalSets);
    EXPECT_EQ(ids, QList<ExperimentUID>({RunID(4), RunID(5), RunID(6)}));
    EXPECT_EQ(speed->GetIndependentVariableType(), ZData::IndependentVariableType::RunParameterReference);
    EXPECT_EQ(score->GetIndependentVariableType(), ZData::IndependentVariableType::TrialParameterReference);
}

// A trial calculation asks for another filter, 0x10001, when it depends on a run parameter,
// measured or calculated. For entered data, and for a run calculation, the filter is 1.
TEST_F(ParameterCalculationTest, ATrialCalculationPrefersTheTrialSetsOfRunParameters)
{
    Calculation* speed = Speed();
    Calculation* score = Score();
    ZDataParameterMeasurement* mass = Measure(mMass);
    const ExperimentUID entered = mRepository->AddUserEnteredData("Entered", ZData::DataType::Numeric, true)
                                      .GetDataSourceID();
    auto* user = dynamic_cast<ZData::IDataMeasurement*>(mRepository->GetDataMeasurement(entered));
    ASSERT_TRUE(mass && user);
    struct Case
    {
        Calculation* calculation;
        ZData::IDataMeasurement* dependency;
        int filter;
    };
    for (const Case& c : {Case{score, mass, 0x10001}, Case{score, speed, 0x10001}, Case{score, user, 1},
                          Case{speed, mass, 1}})
        EXPECT_EQ(int(c.calculation->GetPreferredDependencyDataSetFilter(c.dependency)), c.filter);
    EXPECT_FALSE(score->PrefersUsingTrialDataSets(speed));
    Calculation* inner = Create(Kind::TrialParameterCalculation, NewID());
    // The preference for trial sets needs a trial calculation on the asking side and an internal
    // trial calculation as the dependency. Speed fails the second condition above and the first
    // one below.
    inner->SetInternal(true);
    EXPECT_TRUE(score->PrefersUsingTrialDataSets(inner));
    EXPECT_FALSE(speed->PrefersUsingTrialDataSets(inner));
}

// ---- events ----

TEST_F(ParameterCalculationTest, TrialEventsReachOnlyTrialsTheCalculationKnows)
{
    // A trial calculation knows the trials that have its value.
    SetTrial(2, mScore, "8");
    Calculation* score = Score();
    Calculation* speed = Speed();
    TrialEventLog scoreLog(*score);
    TrialEventLog speedLog(*speed);
    // Taken before the deletion, because the recovery goes by identifier and not by number.
    const ExperimentUID trial2 = TrialID(2);
    mRepository->DeleteTrial(2, true);
    EXPECT_EQ(scoreLog.Take(), QStringList({"pre-deleted 2", "deleted 2"}));
    EXPECT_EQ(speedLog.Take(), QStringList({"pre-deleted 2", "deleted 2"}));
    mRepository->RecoverTrial(trial2);
    EXPECT_EQ(scoreLog.Take(), QStringList({"undeleted 2"}));
    EXPECT_NE(score->GetTrialInfo(trial2), nullptr);
    EXPECT_NE(speed->GetDataSet(trial2), nullptr);

    // A trial the trial calculation never knew raises nothing before its deletion.
    Calculation* late = Create(Kind::TrialParameterCalculation, NewID());
    TrialEventLog lateLog(*late);
    ZData::TrialEventArgs unknown(NewID(), 9, nullptr, true);
    // Calls the handler directly with a trial this calculation does not know. Its parameter has no
    // values in the table, so no trial is known to it and the event is not passed on.
    late->OnPreTrialDeleted(*mRepository, unknown);
    EXPECT_TRUE(lateLog.Take().isEmpty());
}

TEST_F(ParameterCalculationTest, ARestoredRunRowIsToldEvenWithoutATrial)
{
    Calculation* speed = Speed();
    TrialEventLog log(*speed);
    // Looked up while the run still exists, as it is needed to recover it.
    const ExperimentUID row = RunID(5);
    mRepository->DeleteDataRun(Group::Run, 5, true, ZData::DeleteRunReason::Enum(1));
    // The number is that of trial 1, which holds run 5.
    EXPECT_EQ(log.Take(), QStringList({"run removed 1"}));
    mRepository->RecoverDataRun(row);
    EXPECT_EQ(log.Take(), QStringList({"run added 1"}));
    // A row the manager cannot say anything about.
    ZData::ZDataParameterRowChangedEventArgs bare(Group::Run, NewID(), 8, nullptr);
    // Without a trial for the row the event is still raised, with 0 as the trial number.
    speed->OnRunParameterRowRestored(*Parameters(), bare);
    EXPECT_EQ(log.Take(), QStringList({"run added 0"}));
}

// ---- creation and documents ----

TEST_F(ParameterCalculationTest, TheRepositoryCreatesTheThreeCalculatedKindsOnly)
{
    struct Case
    {
        Kind::Enum kind;
        bool made;
    };
    for (const Case& c : {Case{Kind::CalculationMeasurement, true}, Case{Kind::RunParameterCalculation, true},
                          Case{Kind::TrialParameterCalculation, true}, Case{Kind::RunParameterMeasurement, false},
                          Case{Kind::ImmediateCalculation, false}}) {
        // The caller owns the result. Kinds other than the three calculated ones give null, which
        // the loop accepts and skips.
        std::unique_ptr<ZData::ICalculationMeasurement> made(
            mRepository->CreateCalculationMeasurement("Made", c.kind, ZData::NullDataSourceID));
        ASSERT_EQ(made != nullptr, c.made) << int(c.kind);
        if (!made)
            continue;
        EXPECT_EQ(made->GetDataSourceType(), c.kind);
        EXPECT_FALSE(made->GetID().isNull());
        EXPECT_EQ(made->GetLongName(), "Made");
        // Creating does not list the calculation in the repository; that takes a separate
        // AddDataSource.
        EXPECT_EQ(mRepository->GetDataSource(made->GetID()), nullptr);
    }
    const ExperimentUID id = NewID();
    std::unique_ptr<ZData::ICalculationMeasurement> plain(mRepository->CreateCalculationMeasurement("Plain", id));
    EXPECT_EQ(plain->GetID(), id);
}

TEST_F(ParameterCalculationTest, BothKindsSaveAndReopenThroughTheRepository)
{
    for (Calculation* c : {Speed(), Score()}) {
        // Advances the aggregate counter to 1, so that the reopened calculations can be checked
        // for having kept it.
        const ExperimentUID aggregate = c->CreateAggregateDataSet(ZData::NullDataSourceID, false).GetDataSetID();
        EXPECT_FALSE(aggregate.isNull());
        // A braced list is evaluated from left to right, so the first owned entry is the one made
        // by Speed.
        c->SetLongName(c == mOwned.front().get() ? "Speed" : "Score");
        mRepository->AddDataSource(static_cast<ZData::ICalculationMeasurement*>(c));
    }
    // The repository owns them now.
    for (auto& owned : mOwned)
        owned.release();
    mOwned.clear();

    QDomDocument document;
    QDomElement section;
    const QStringList kinds = SaveRepository(document, section);
    EXPECT_TRUE(kinds.contains("1016"));
    EXPECT_TRUE(kinds.contains("1017"));

    // Empties the repository, so whatever is found after opening must come from the document.
    mRepository->Reset();
    mRepository->Open(section);
    auto* speed = dynamic_cast<Calculation*>(mRepository->FindDataSource(mSpeed));
    auto* score = dynamic_cast<Calculation*>(mRepository->FindDataSource(mScore));
    ASSERT_TRUE(speed && score);
    EXPECT_EQ(speed->GetDataSourceType(), Kind::RunParameterCalculation);
    EXPECT_EQ(score->GetDataSourceType(), Kind::TrialParameterCalculation);
    EXPECT_EQ(speed->GetLongName(), "Speed");
    EXPECT_TRUE(speed->GetSaveFlag());
    ASSERT_NE(score->GetTrialReferenceDataSet(), nullptr);
    // The run calculation has no reference set for trials; the trial calculation has one.
    EXPECT_EQ(speed->GetTrialReferenceDataSet(), nullptr);
    EXPECT_EQ(speed->GetAggregateCounter(), 1u);
    EXPECT_EQ(score->GetAggregateCounter(), 1u);
    EXPECT_NE(speed->GetDataInfo(Group::Run, 5), nullptr);
    EXPECT_NE(score->GetTrialDataInfo(3), nullptr);
}

TEST_F(ParameterCalculationTest, APlainCalculationReopensAsAPlainCalculation)
{
    ZData::ICalculationMeasurement* plain = mRepository->CreateCalculationMeasurement("Plain");
    // Copied before the repository is reset, since the pointer must not be used after that.
    const ExperimentUID id = plain->GetID();
    mRepository->AddDataSource(plain);
    QDomDocument document;
    QDomElement section = document.createElement("DataRepository");
    document.appendChild(section);
    mRepository->Save(section);
    mRepository->Reset();
    mRepository->Open(section);
    ZDataSource* opened = mRepository->FindDataSource(id);
    ASSERT_NE(opened, nullptr);
    // The saved kind has to decide what is created, so that a plain calculation does not come back
    // as a parameter calculation.
    EXPECT_EQ(opened->GetDataSourceType(), Kind::CalculationMeasurement);
    EXPECT_EQ(opened->GetLongName(), "Plain");
}

} // namespace
