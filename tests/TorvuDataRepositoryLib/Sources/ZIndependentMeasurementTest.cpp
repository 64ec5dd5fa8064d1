/*
 * Checks how a time axis follows the sources associated with it: which tokens it accepts, whether
 * a run's set is kept as an interval or as stored times, how the times of several sources merge,
 * and what happens when sets are removed, recovered, recorded or framed. Most tests create sources
 * with runs, let the repository's master axis associate with them, and read the axis set that
 * shares the run's ID. The order matters: sources filled before registration are merged as a
 * whole, while values appended afterwards reach the axis as changes and are inserted one change at
 * a time. Tests of the association rules alone use axes of their own, so that the master's own
 * associations do not disturb their counts.
 */
#include "Sources/AxisFixture.h"
#include "Sources/EventLog.h"

#include "Sources/DataSetCache.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace {

using ZData::DataSourceType;
using ZData::DataValueChangeAction;

// The test framework builds the fixture anew for each test, so the run ID and the source pointers
// are never shared between tests. Within a test that loops over cases they are reused.
class IndependentTest : public AxisTest
{
protected:
    ZTimeMeasurement* Master() const { return mRepository->GetMasterTimeMeasurement(); }
    // The association of the master with that source.
    ZDataAssociation* AssociationOf(const ZDataSource* source) const
    {
        // Compares pointers, not names or IDs, and gives null when the master does not follow that
        // source.
        for (ZDataAssociation* association : Master()->GetAssociations())
            if (association->mActualMeasurement == source)
                return association;
        return nullptr;
    }
    // Two sources with a set of the same run each, registered afterwards.
    void TwoSourcesOfOneRun(double firstInterval, double secondInterval)
    {
        // Overwrites the pointers of an earlier call, so a test that loops has to take the old
        // sources out of the repository first. Nothing is registered yet, which leaves room to
        // fill the sets or change the sources' settings beforehand.
        mFirst = new SourceMeasurement(DataSourceType::SensorMeasurement, "first");
        mSecond = new SourceMeasurement(DataSourceType::SensorMeasurement, "second");
        // Both sets carry the same run ID, which is what makes the axis combine them in one set.
        // An interval of 0.0 stands for times that are stored one by one.
        mFirstSet = mFirst->AddRun(1, firstInterval, mRun);
        mSecondSet = mSecond->AddRun(1, secondInterval, mRun);
    }
    void Register()
    {
        // The first source goes in first, and in the merge the earlier source provides the record
        // when times nearly coincide.
        mRepository->AddDataSource(mFirst);
        mRepository->AddDataSource(mSecond);
    }

    const ExperimentUID mRun = QUuid::createUuid();
    SourceMeasurement* mFirst = nullptr;
    SourceMeasurement* mSecond = nullptr;
    ZDataSet* mFirstSet = nullptr;
    ZDataSet* mSecondSet = nullptr;
};

// ---- which tokens make an association ----

TEST_F(IndependentTest, KindsDecideWhichTokensAMasterAndAProxyFollow)
{
    struct Case
    {
        DataSourceType::Enum kind;
        bool master;
        bool proxy;
    };
    // The snapshot kind is the one row where the two axes part: a proxy follows it and a master
    // does not.
    const Case cases[] = {
        {DataSourceType::SensorMeasurement, true, true},
        {DataSourceType::CalculationMeasurement, true, true},
        {DataSourceType::VideoAnalysisMeasurement, true, true},
        {DataSourceType::ConfigurableMeasurement, true, true},
        {DataSourceType::SenseAndControlMeasurement, true, true},
        {DataSourceType::VideoSnapshotDataSource, true, true},
        {DataSourceType::SnapshotMeasurement, false, true},
        {DataSourceType::UserEnteredDataMeasurement, false, false},
        {DataSourceType::ModelRangeMeasurement, false, false},
        {DataSourceType::ClockTimerMeasurement, false, false},
        {DataSourceType::RunParameterMeasurement, false, false},
    };
    ZTimeMeasurement master(QUuid::createUuid(), false);
    // Naming a master in the constructor is what makes this axis a proxy.
    ZTimeMeasurement proxy(QUuid::createUuid(), false, &master, nullptr);
    for (const Case& c : cases) {
        SourceMeasurement* source = AddSource(c.kind);
        // The axes collect associations from row to row, so each row looks at the growth and not
        // at the total.
        const int masterBefore = master.GetAssociations().size();
        const int proxyBefore = proxy.GetAssociations().size();
        master.AddAssociation(source->GetDataToken());
        proxy.AddAssociation(source->GetDataToken());
        EXPECT_EQ(master.GetAssociations().size() - masterBefore, c.master ? 1 : 0) << c.kind;
        EXPECT_EQ(proxy.GetAssociations().size() - proxyBefore, c.proxy ? 1 : 0) << c.kind;
    }
}

TEST_F(IndependentTest, TimeAxesTellTimeFromDateTimeAndFollowOnlyTheirOwnVariableType)
{
    ZTimeMeasurement time(QUuid::createUuid(), false, mRepository->GetMasterTimeMeasurement(), nullptr);
    ZTimeMeasurement dateTime(QUuid::createUuid(), true, mRepository->GetMasterDateTimeMeasurement(), nullptr);
    // Each axis is first offered the master of the other kind and must ignore it; only then does
    // it get its own.
    time.AddAssociation(mRepository->GetMasterDateTimeMeasurement()->GetDataToken());
    dateTime.AddAssociation(mRepository->GetMasterTimeMeasurement()->GetDataToken());
    EXPECT_TRUE(time.GetAssociations().isEmpty());
    EXPECT_TRUE(dateTime.GetAssociations().isEmpty());
    time.AddAssociation(mRepository->GetMasterTimeMeasurement()->GetDataToken());
    dateTime.AddAssociation(mRepository->GetMasterDateTimeMeasurement()->GetDataToken());
    EXPECT_EQ(time.GetAssociations().size(), 1);
    EXPECT_EQ(dateTime.GetAssociations().size(), 1);

    // A wavelength source and the axis itself are passed over.
    auto* spectrum = new SourceMeasurement();
    // Set before the source is registered, because the master decides at that moment whether to
    // follow it.
    spectrum->mIndependentType = ZData::IndependentVariableType::Wavelength;
    mRepository->AddDataSource(spectrum);
    time.AddAssociation(spectrum->GetDataToken());
    // An axis that followed itself would be its own source, so its own token is passed over.
    Master()->AddAssociation(Master()->GetDataToken());
    EXPECT_EQ(time.GetAssociations().size(), 1);
    EXPECT_EQ(AssociationOf(spectrum), nullptr);
}

TEST_F(IndependentTest, RemovalByTokenComparesSourceAndSetAndAlwaysRecomputesTheAccuracy)
{
    SourceMeasurement* source = AddSource();
    source->mAccuracy = 0.25;
    ZTimeMeasurement axis(QUuid::createUuid(), false);
    ZDataToken restricted = source->GetDataToken();
    // Narrows the token to one set of the source. The set need not exist, as only the IDs are
    // compared.
    restricted.SetDataSetID(QUuid::createUuid());
    axis.AddAssociation(restricted);
    EXPECT_EQ(axis.GetDefaultAccuracy(), 0.25);
    // The same source with another set ID, so it must not match the association made above.
    ZDataToken other = restricted;
    other.SetDataSetID(QUuid::createUuid());
    // A plain field that announces nothing; the axis learns of the new accuracy only when it next
    // works it out.
    source->mAccuracy = 0.5;
    // Removes nothing, yet the accuracy is worked out again and moves from 0.25 to 0.5.
    axis.RemoveAssociation(other);
    EXPECT_EQ(axis.GetAssociations().size(), 1);
    EXPECT_EQ(axis.GetDefaultAccuracy(), 0.5);
    axis.RemoveAssociation(restricted);
    EXPECT_TRUE(axis.GetAssociations().isEmpty());
    // With no source left to take it from, the accuracy falls back to zero.
    EXPECT_EQ(axis.GetDefaultAccuracy(), 0.0);
}

TEST_F(IndependentTest, AFixedAccuracyStaysUntilTheDefaultsAreReset)
{
    SourceMeasurement* source = AddSource();
    source->mAccuracy = 2.0;
    ZTimeMeasurement axis(QUuid::createUuid(), false);
    // Setting the accuracy by hand fixes it, so the source's 2.0 is ignored until the reset lifts
    // the fix and takes it up.
    axis.SetDefaultAccuracy(0.5);
    axis.AddAssociation(source->GetDataToken());
    EXPECT_EQ(axis.GetDefaultAccuracy(), 0.5);
    axis.ResetDefaults();
    EXPECT_FALSE(axis.IsAccuracyFixed());
    EXPECT_EQ(axis.GetDefaultAccuracy(), 2.0);
}

// ---- the layout of a run's set ----

TEST_F(IndependentTest, RegularSourcesOnOneGridGiveIntervalStorage)
{
    struct Case
    {
        const char* what;
        double first;
        double second;
        bool offGrid;
        bool regular;
        double interval;
    };
    // An interval serves only if every source's times fall on one grid. With 0.1 and 0.2 the finer
    // grid holds both, in either order; 0.15 is no multiple of 0.1, so those times are stored.
    // Stored times in one source, or a start off the grid, rule the interval out even when the
    // other source is regular.
    const Case cases[] = {
        {"0.1 s and 0.2 s", 0.1, 0.2, false, true, 0.1},
        {"0.2 s and 0.1 s", 0.2, 0.1, false, true, 0.1},
        {"0.1 s and 0.15 s", 0.1, 0.15, false, false, 0.0},
        {"0.1 s and stored values", 0.1, 0.0, false, false, 0.0},
        {"a first value off its grid", 0.1, 0.1, true, false, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TwoSourcesOfOneRun(c.first, c.second);
        // Marked before registration, since the layout is chosen when the axis evaluates its
        // sources.
        if (c.offGrid)
            mSecond->mOffGrid.insert(mRun);
        FillRegular(*mFirstSet, 0.0, 1.0);
        if (c.second > 0.0)
            FillRegular(*mSecondSet, 0.0, 1.0);
        else
            AppendTimes(*mSecondSet, {0.05, 0.5, 1.25});
        Register();
        // The axis set is found through the source's set, as both belong to the same run.
        ZDataSet* own = MasterSet(mFirstSet);
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(own->DependentDataHasRegularInterval(), c.regular);
        // Zero here means that there is no interval, which is why the irregular cases list 0.0.
        EXPECT_EQ(own->GetDependentDataInterval(), c.interval);
        EXPECT_EQ(Master()->GetRegularInterval(), c.interval);
        std::vector<double> expected;
        if (c.regular)
            for (int i = 0; i <= 10; ++i)
                expected.push_back(i * 0.1);
        const std::vector<double> values = IndependentValues(*own);
        if (c.regular) {
            ASSERT_EQ(values.size(), expected.size());
            // Products such as 3 x 0.1 are not exact in binary, so the times are compared within a
            // small margin.
            for (size_t i = 0; i < values.size(); ++i)
                EXPECT_NEAR(values[i], expected[i], 1e-9);
        }
        // Holds for either layout, so the irregular cases are checked at least for their order.
        EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
        // The next case uses the same run ID, and sources left here would join in its set.
        mRepository->RemoveDataSourceFromList(mFirst->GetID(), false);
        mRepository->RemoveDataSourceFromList(mSecond->GetID(), false);
    }
}

TEST_F(IndependentTest, EmptyRegularSourcesOffTheirGridSizeTheStoredValuesForTwoSeconds)
{
    TwoSourcesOfOneRun(0.05, 0.1);
    mFirst->mOffGrid.insert(mRun);
    Register();
    ZDataSet* own = MasterSet(mFirstSet);
    ASSERT_NE(own, nullptr);
    EXPECT_FALSE(own->DependentDataHasRegularInterval());
    // Two seconds at the shorter interval: 2 / 0.05 = 40 values.
    EXPECT_EQ(Master()->EstimateStoredValueCapacity(mRun), 40u);
}

TEST_F(IndependentTest, AManualRunIsDrivenByTheSourceOfTheLowestSampleRate)
{
    TwoSourcesOfOneRun(0.0, 0.0);
    // Set before the registration, because the mode of the run decides how the axis picks its
    // sources.
    SetRunMode(mRun, 1, ZData::RecordingMode::Manual);
    // The second source has the lower rate, 0.2 against 0.5, and so is the one that drives the run
    // although it was registered later.
    mFirst->mSampleRates[mRun] = 0.5;
    mSecond->mSampleRates[mRun] = 0.2;
    AppendTimes(*mFirstSet, {1.0, 2.0, 3.0});
    AppendTimes(*mSecondSet, {1.5, 2.5});
    Register();
    ZDataSet* own = MasterSet(mFirstSet);
    ASSERT_NE(own, nullptr);
    EXPECT_FALSE(own->DependentDataHasRegularInterval());
    // Only the driving association passes on collection changes; the other stays associated but
    // silent.
    EXPECT_FALSE(AssociationOf(mFirst)->mPassCollectionChanges);
    EXPECT_TRUE(AssociationOf(mSecond)->mPassCollectionChanges);
    // The driving source alone gives the values.
    EXPECT_EQ(IndependentValues(*own), std::vector<double>({1.5, 2.5}));
}

TEST_F(IndependentTest, EvaluatingTheSameAssociationsAgainChangesNothing)
{
    TwoSourcesOfOneRun(0.1, 0.1);
    FillRegular(*mFirstSet, 0.0, 1.0);
    Register();
    ZDataSet* own = MasterSet(mFirstSet);
    ASSERT_NE(own, nullptr);
    // The segment is noted as well as the set, because a rebuilt storage could hide behind an
    // unchanged set pointer.
    const ZDataSegment* segment = own->GetSegments().first();
    // Attached once the set exists, so it counts only what the second evaluation would add.
    EventCounter<ZData::IDataMeasurement, ZData::ZDataSetAddedEventArgs> added(Master()->DataSetAddedEvent);
    Master()->EvaluateAssociations();
    EXPECT_EQ(MasterSet(mFirstSet), own);
    EXPECT_EQ(own->GetSegments().first(), segment);
    EXPECT_EQ(added.mCount, 0);
}

// ---- merging ----

TEST_F(IndependentTest, SourcesOfARunMergeIntoTheirSortedUnionWithNearValuesOnce)
{
    struct Case
    {
        const char* what;
        std::vector<double> first;
        std::vector<double> second;
        std::vector<double> merged;
    };
    // In the second case 1.0 + 5e-10 is taken for the 1.0 already there, and the first source's
    // number is the one that stays.
    const Case cases[] = {
        {"overlapping", {0.0, 0.1, 0.2}, {0.1, 0.15, 0.2}, {0.0, 0.1, 0.15, 0.2}},
        {"within the tolerance", {1.0, 2.0}, {1.0 + 5e-10, 3.0}, {1.0, 2.0, 3.0}},
        {"apart", {1.0, 2.0}, {5.0, 6.0}, {1.0, 2.0, 5.0, 6.0}},
        {"one empty", {}, {4.0, 5.0}, {4.0, 5.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TwoSourcesOfOneRun(0.0, 0.0);
        AppendTimes(*mFirstSet, c.first);
        AppendTimes(*mSecondSet, c.second);
        Register();
        ZDataSet* own = MasterSet(mFirstSet);
        ASSERT_NE(own, nullptr);
        // Compared exactly, which is possible because merged times are copied and not calculated.
        EXPECT_EQ(IndependentValues(*own), c.merged);
        // The axis holds each time in both columns.
        EXPECT_EQ(DependentValues(*own), c.merged);
        // Clears the way for the next case, which reuses the run ID.
        mRepository->RemoveDataSourceFromList(mFirst->GetID(), false);
        mRepository->RemoveDataSourceFromList(mSecond->GetID(), false);
    }
}

// Sorted random times, a tenth of them shared by several sources.
std::vector<std::vector<double>> GeneratedSources(int sources, int count, quint32 seed)
{
    // The fixed seed gives the same times in every run, so a failure can be repeated.
    QRandomGenerator random(seed);
    std::vector<double> shared;
    // Shared times are whole thousandths. The sources' own times lie half a thousandth beside
    // them, far outside the tolerance, so only shared or repeated times fold.
    for (int i = 0; i < count / 10; ++i)
        shared.push_back(random.bounded(1000000) * 1e-3);
    std::vector<std::vector<double>> out(static_cast<size_t>(sources));
    for (auto& values : out) {
        // Each source starts from the same shared times and is then filled up with its own.
        values = shared;
        while (int(values.size()) < count)
            values.push_back(random.bounded(1000000) * 1e-3 + 5e-4);
        std::sort(values.begin(), values.end());
        // Removes only equal neighbours and therefore needs the sort before it. A source may end
        // up a little shorter than the count asked for.
        values.erase(std::unique(values.begin(), values.end()), values.end());
    }
    return out;
}

// The expected result, worked out without the axis: all sources in one sorted list, then near
// values dropped. The inputs must be sorted, as the standard merge requires it.
std::vector<double> MergedAndFolded(const std::vector<std::vector<double>>& sources)
{
    std::vector<double> all;
    for (const auto& values : sources) {
        std::vector<double> merged;
        std::merge(all.begin(), all.end(), values.begin(), values.end(), std::back_inserter(merged));
        all.swap(merged);
    }
    std::vector<double> folded;
    // Measured from the last time kept, not the last one seen: of 0, 6e-10 and 1.2e-9 the second
    // is dropped and the third stays.
    for (double x : all)
        if (folded.empty() || std::fabs(x - folded.back()) >= 1e-9)
            folded.push_back(x);
    return folded;
}

TEST_F(IndependentTest, LongSourcesMergeInBlocksAsAKWayMergeWould)
{
    const auto generated = GeneratedSources(3, 120000, 25);
    std::vector<SourceMeasurement*> sources;
    for (const auto& values : generated) {
        auto* source = new SourceMeasurement();
        ZDataSet* set = source->AddRun(1, 0.0, mRun);
        // Written in one go before the source is registered, so the axis meets a finished set and
        // merges it block by block.
        QVector<ZDataValue> block;
        for (double x : values)
            block.append(ZDataValue(x));
        ASSERT_EQ(set->_ModifyDataRangeAtIndex(0, block, block, true, true), ZData::DataError::NoError);
        sources.push_back(source);
    }
    for (SourceMeasurement* source : sources)
        mRepository->AddDataSource(source);
    ZDataSet* own = Master()->GetDataSet(mRun);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(IndependentValues(*own), MergedAndFolded(generated));
}

TEST_F(IndependentTest, AppendedValuesAreInsertedWhereTheyBelong)
{
    TwoSourcesOfOneRun(0.0, 0.0);
    AppendTimes(*mFirstSet, {0.0, 1.0, 2.0});
    AppendTimes(*mSecondSet, {0.5});
    Register();
    ZDataSet* own = MasterSet(mFirstSet);
    ASSERT_NE(own, nullptr);
    // From here on the sources are registered, and each append reaches the axis as a change.
    AppendTimes(*mFirstSet, {3.0, 4.0});
    // Starting from 0, 0.5, 1, 2, 3, 4, this block lands in three ways: 1.5 and 3.5 go between
    // stored times, 2.0 is there already, and 5.0 goes to the end. The last append is only 1e-10
    // beyond 5.0 and adds nothing.
    AppendTimes(*mSecondSet, {1.5, 2.0, 3.5, 5.0});
    AppendTimes(*mFirstSet, {5.0 + 1e-10});
    EXPECT_EQ(IndependentValues(*own), std::vector<double>({0.0, 0.5, 1.0, 1.5, 2.0, 3.0, 3.5, 4.0, 5.0}));
}

TEST_F(IndependentTest, InsertsFarFromTheHintLandInPlace)
{
    TwoSourcesOfOneRun(0.0, 0.0);
    QVector<ZDataValue> block;
    for (int i = 0; i < 150000; ++i)
        block.append(ZDataValue(double(i)));
    ASSERT_EQ(mFirstSet->_ModifyDataRangeAtIndex(0, block, block, true, true), ZData::DataError::NoError);
    // One time before all others, so the merged set starts at -1 and the time t first stands at
    // index t + 1.
    AppendTimes(*mSecondSet, {-1.0});
    Register();
    ZDataSet* own = MasterSet(mFirstSet);
    ASSERT_NE(own, nullptr);
    // Far behind the last value and beyond the first window of the set.
    AppendTimes(*mSecondSet, {10.5, 120000.5, 149999.5, 200000.0});
    const std::vector<double> values = IndependentValues(*own);
    // 150000 + 1 from the merge and 4 inserted.
    ASSERT_EQ(values.size(), 150005u);
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    // The time 10 is at index 11, so 10.5 follows at 12. That insert shifts everything behind it:
    // 120000 moves to index 120002 and 120000.5 comes at 120003.
    EXPECT_EQ(values[12], 10.5);
    EXPECT_EQ(values[120003], 120000.5);
    EXPECT_EQ(values.back(), 200000.0);
    EXPECT_EQ(values[values.size() - 2], 149999.5);
}

TEST_F(IndependentTest, APreviewValueReplacesAnEqualKeptOne)
{
    TwoSourcesOfOneRun(0.0, 0.0);
    AppendTimes(*mFirstSet, {1.0, 2.0});
    AppendTimes(*mSecondSet, {3.0});
    Register();
    ZDataSet* own = MasterSet(mFirstSet);
    // The attribute 0x400 marks a preview value; its time equals one that came from the other
    // source.
    const ZDataValue preview(0x400, 2.0);
    ASSERT_EQ(mSecondSet->AppendDataValue(preview, preview), ZData::DataError::NoError);
    ZDataValue stored;
    // The merged times are 1, 2, 3, so index 1 holds the 2.0 in question.
    own->_GetIndependentValueAtIndex(1, stored, true);
    EXPECT_EQ(stored.GetValue(), 2.0);
    EXPECT_EQ(stored.GetAttributes() & 0x400, 0x400u);
    // The count stays at three, which shows that the value was replaced and not added beside the
    // old one.
    EXPECT_EQ(own->GetDataSizeFullAccess(), 3u);
}

TEST_F(IndependentTest, OnlyDependentChangesLeaveTheAxisAlone)
{
    TwoSourcesOfOneRun(0.0, 0.0);
    AppendTimes(*mFirstSet, {1.0, 2.0});
    Register();
    ZDataSet* own = MasterSet(mFirstSet);
    // The last argument says that only dependent values changed, which cannot move any time.
    ZData::ZDataChangedEventArgs offset(0, 1, DataValueChangeAction::Modified, false, false, true);
    // Emptied on purpose: if the axis reacted to the first event, times would reappear here.
    own->ClearAllData();
    mFirstSet->DataSetValuesChanged.Raise(*mFirstSet, offset);
    EXPECT_EQ(own->GetDataSizeFullAccess(), 0u);
    // The same range without that mark makes the axis read its sources again.
    ZData::ZDataChangedEventArgs edited(0, 1, DataValueChangeAction::Modified);
    mFirstSet->DataSetValuesChanged.Raise(*mFirstSet, edited);
    EXPECT_EQ(IndependentValues(*own), std::vector<double>({1.0, 2.0}));
}

// ---- sets coming and going ----

TEST_F(IndependentTest, RemovedSourceSetsTakeTheAxisSetsAlongKeptExactlyWhenTheirsWere)
{
    SourceMeasurement* source = AddSource();
    ZDataSet* kept = source->AddRun(1);
    ZDataSet* gone = source->AddRun(2);
    AppendTimes(*kept, {1.0});
    AppendTimes(*gone, {2.0});
    // Brings the axis sets into being for both runs before anything is deleted.
    Master()->EvaluateAssociations();
    // The IDs are copied now, as a set deleted without being kept can no longer be asked for its
    // own.
    const ExperimentUID keptID = kept->GetSetID();
    const ExperimentUID goneID = gone->GetSetID();
    ASSERT_NE(Master()->GetDataSet(keptID), nullptr);
    ASSERT_NE(Master()->GetDataSet(goneID), nullptr);

    // The second argument says whether the deleted set is kept for recovery, and the axis must do
    // the same with its own set.
    source->DeleteDataSetFromList(keptID, true);
    source->DeleteDataSetFromList(goneID, false);
    EXPECT_EQ(Master()->GetDataSet(keptID), nullptr);
    EXPECT_EQ(Master()->GetDataSet(goneID), nullptr);
    EXPECT_GE(Master()->FindIndexOfDeletedDataSet(keptID), 0);
    EXPECT_LT(Master()->FindIndexOfDeletedDataSet(goneID), 0);
    // A further evaluation must not bring the set back while the source's set is still deleted.
    Master()->EvaluateAssociations();
    EXPECT_EQ(Master()->GetDataSet(keptID), nullptr);

    // The source set comes back: the axis set is recovered, not made anew.
    ZDataSet* keptAxis = static_cast<ZDataSet*>(Master()->GetDeletedDataInfo(keptID));
    // The source's set comes back first, so that the axis has something to follow when its own is
    // recovered.
    source->RecoverDeletedDataSet(keptID);
    Master()->RecoverDataSet(keptID);
    EXPECT_EQ(Master()->GetDataSet(keptID), keptAxis);
    EXPECT_EQ(IndependentValues(*keptAxis), std::vector<double>({1.0}));
}

TEST_F(IndependentTest, InformationOnlyDropsTheSetsAndClearingItBringsThemBack)
{
    SourceMeasurement* source = AddSource();
    ZDataSet* run = source->AddRun(1);
    AppendTimes(*run, {1.0, 2.0});
    Master()->EvaluateAssociations();
    ZDataSet* own = MasterSet(run);
    ASSERT_NE(own, nullptr);
    // An axis that is only informative offers no sets, though its source still has one.
    Master()->SetInformationOnly(true);
    EXPECT_EQ(Master()->GetNumberOfDataSets(ZData::DataSetFilter::AllSets), 0u);
    Master()->SetInformationOnly(false);
    // The same object as before, so the set was put aside and not destroyed.
    EXPECT_EQ(MasterSet(run), own);
    EXPECT_EQ(IndependentValues(*own), std::vector<double>({1.0, 2.0}));
}

// ---- collecting while events are held back ----

TEST_F(IndependentTest, WithEventsHeldARunStartQueuesOneCreationAndResumingMakesTheSet)
{
    SourceMeasurement* source = AddSource();
    ZDataSet* run = source->AddRun(5);
    AppendTimes(*run, {0.5});
    const ExperimentUID id = run->GetSetID();
    // Held back before the start, so that the start can only be queued.
    Master()->SuspendEventFiring();
    Master()->StartCollectingData(id, ZData::DataParameter::DataGroup::Run, 5, ZData::RecordingMode::Continuous, 0.0,
                                  false, ZData::MaxTimeValue, true);
    // One start queues one item, whose kind 4 stands for a set to be created; the set itself does
    // not exist until events resume.
    ASSERT_EQ(Master()->GetPendingActionItems().size(), 1);
    EXPECT_EQ(Master()->GetPendingActionItems().first()->GetKind(), 4);
    EXPECT_EQ(Master()->GetDataSet(id), nullptr);
    Master()->ResumeEventFiring();
    ZDataSet* own = Master()->GetDataSet(id);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(Master()->GetCurrentDataSet(), own);
    EXPECT_TRUE(own->IsCollectingData());
    // The automatic set collects along with the run's own set.
    EXPECT_TRUE(Master()->GetDataSet(ZData::AutoSetID)->IsCollectingData());
    // The source's value was there before the set was, so creating the set on resuming must also
    // fill it.
    EXPECT_EQ(IndependentValues(*own), std::vector<double>({0.5}));
    Master()->StopCollectingData(1.0);
    EXPECT_FALSE(own->IsCollectingData());
    // Stopping also ends the role of current set, not only the collecting.
    EXPECT_EQ(Master()->GetCurrentDataSet(), nullptr);
}

TEST_F(IndependentTest, WithEventsHeldARecoveryQueuesOneCreationAndAnnouncesItOnResume)
{
    SourceMeasurement* source = AddSource();
    ZDataSet* run = source->AddRun(3);
    AppendTimes(*run, {7.0});
    Master()->EvaluateAssociations();
    const ExperimentUID id = run->GetSetID();
    // Kept on deletion, which the recovery below depends on.
    Master()->DeleteDataSetFromList(id, true);
    // Listens from after the deletion, so that it counts recoveries made from here on.
    EventCounter<ZData::IDataMeasurement, ZData::ZDataSetUndeletedEventArgs> recovered(
        Master()->DataSetRecoveredEvent);

    Master()->SuspendEventFiring();
    Master()->RecoverDataSet(id);
    // Put back at once, announced later.
    EXPECT_NE(Master()->GetDataSet(id), nullptr);
    // The queued item has kind 3, not the 4 of a run start: the set is already back and only the
    // announcement is still to come.
    ASSERT_EQ(Master()->GetPendingActionItems().size(), 1);
    EXPECT_EQ(Master()->GetPendingActionItems().first()->GetKind(), 3);
    EXPECT_EQ(recovered.mCount, 0);
    Master()->ResumeEventFiring();
    EXPECT_EQ(recovered.mCount, 1);
    EXPECT_EQ(IndependentValues(*Master()->GetDataSet(id)), std::vector<double>({7.0}));
}

TEST_F(IndependentTest, AFrameEndsOnlyOnceEveryAssociationCompletedItsFrame)
{
    TwoSourcesOfOneRun(0.0, 0.0);
    AppendTimes(*mFirstSet, {1.0, 2.0});
    Register();
    ZDataSet* own = MasterSet(mFirstSet);
    ASSERT_NE(own, nullptr);
    // A frame starts empty and fills with what its sources receive.
    mFirstSet->StartDataFrame();
    EXPECT_TRUE(own->IsInFrame());
    EXPECT_TRUE(IndependentValues(*own).empty());
    // Both times arrive within the frame. The 1.0 and 2.0 from before must not turn up in the
    // completed frame.
    AppendTimes(*mFirstSet, {3.0, 4.0});
    // The second source joins while the first is in the middle of its frame; the axis must carry
    // on with its frame instead of starting over.
    mSecondSet->StartDataFrame();
    EXPECT_FALSE(Master()->AllAssociationFramesHaveCompleted());
    // One source finished is not enough: the second still has its frame open, so the axis stays in
    // its own and the completed buffer remains empty.
    mFirstSet->EndDataFrame();
    EXPECT_FALSE(Master()->AllAssociationFramesHaveCompleted());
    EXPECT_TRUE(own->IsInFrame());
    EXPECT_EQ(own->GetDataSizeCompletedBuffer(), 0u);
    // The last open frame closes here, and with it the frame of the axis, whose times then become
    // the completed ones.
    mSecondSet->EndDataFrame();
    EXPECT_TRUE(Master()->AllAssociationFramesHaveCompleted());
    EXPECT_FALSE(own->IsInFrame());
    // The second source's frame start kept the set and the values of the frame.
    EXPECT_EQ(MasterSet(mFirstSet), own);
    EXPECT_EQ(CompletedIndependentValues(*own), std::vector<double>({3.0, 4.0}));
}

} // namespace
