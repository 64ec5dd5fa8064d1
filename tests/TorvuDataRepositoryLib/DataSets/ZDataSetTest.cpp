/*
 * Checks what a ZDataSet is and how it lives: construction, names, symbols, tokens, filters,
 * questions passed to the owner, copying, loss of a segment and the notice of deletion. The
 * fixture puts a NamingMeasurement behind mContainer, so a rename can be followed from the set
 * through its owner to the measurement, while small listeners record the events of the set itself.
 * Run names live in the ZDataParameterManager singleton, which has to be running before a test
 * adds a run. That manager, the default calibration run name and the symbol generator are shared
 * between tests, so whoever changes them has to put them back.
 */
#include "DataSets/DataSetFixture.h"

#include "Parameters/ZDataParameterManager.h"
#include "Sources/IDataMeasurement.h"
#include "StubDataMeasurement.h"
#include "Symbols/ZDataSymbol.h"

#include <QDomDocument>

using ZData::DataError;
using DataGroup = ZData::DataParameter::DataGroup;

namespace {

// The measurement behind a container: its kind, whether its sets follow runs,
// and every data-set-recovered event it raised.
class NamingMeasurement : public StubDataMeasurement<ZData::IDataMeasurement>, public ZEventHandlerHost
{
public:
    NamingMeasurement()
    {
        // The measurement listens to its own event, which is why it is also an event handler host.
        // Tests can then read recovered directly, without a separate listener.
        DataSetRecoveredEvent.Subscribe(
            ZTwoArgDelegate<NamingMeasurement, NamingMeasurement, ZData::IDataMeasurement&,
                            ZData::ZDataSetUndeletedEventArgs&>(this, &NamingMeasurement::OnRecovered));
    }
    ZData::DataSourceType::Enum GetDataSourceType() const override { return mType; }
    bool DataSetsTrackRuns() const override { return mTracksRuns; }
    ZData::IDataRead* GetData(const ExperimentUID&) const override { return nullptr; }
    ZData::IDataInfo* GetDataInfo(const ExperimentUID&) const override { return nullptr; }
    void GetDataSetIDList(QList<ExperimentUID>&, ZData::DataSetFilter::Enum) const override {}
    void OnRecovered(ZData::IDataMeasurement&, ZData::ZDataSetUndeletedEventArgs& args)
    {
        recovered.push_back(args.mDataSetID);
    }

    // These defaults are the one combination tested here in which a run without a row can be
    // renamed. The test of such runs overwrites both fields for its other cases.
    ZData::DataSourceType::Enum mType = ZData::DataSourceType::UserEnteredDataMeasurement;
    bool mTracksRuns = true;
    std::vector<ExperimentUID> recovered;
};

// Keeps names and symbols in the order they arrive, so a test sees a repeated or surplus event and
// not just the last state. It has to be attached before the change that it should record.
struct NameLog : ZEventHandlerHost
{
    void Attach(ZDataSet& set)
    {
        set.DataSetNameChanged.Subscribe(
            ZTwoArgDelegate<NameLog, NameLog, ZData::IDataInfo&, ZData::ZDataSetNameChangedEventArgs&>(
                this, &NameLog::OnName));
        set.DataSymbolChanged.Subscribe(
            ZTwoArgDelegate<NameLog, NameLog, ZData::IDataInfo&, ZData::ZDataSymbolChangedEventArgs&>(
                this, &NameLog::OnSymbol));
    }
    void OnName(ZData::IDataInfo&, ZData::ZDataSetNameChangedEventArgs& args) { names << args.mName; }
    void OnSymbol(ZData::IDataInfo&, ZData::ZDataSymbolChangedEventArgs& args) { symbols.push_back(args.mSymbol); }
    QStringList names;
    std::vector<ZDataSymbol> symbols;
};

class ZDataSetTest : public DataSetTest
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first. The manager must be running before AddRun is called,
        // since AddRun works on its instance.
        DataSetTest::SetUp();
        ZDataParameterManager::Initialize();
        mContainer.mMeasurement = &mMeasurement;
    }
    void TearDown() override
    {
        // The sets go before the manager they read run names from. They also have to go before
        // this class's members are destroyed: mSets belongs to the base class and would otherwise
        // outlive mMeasurement, to which the container points.
        mSets.clear();
        ZDataParameterManager::Stop();
        // One test changes this global name to a pattern. Setting it back keeps later tests
        // independent of the order in which they run.
        ZDataRepository::SetDefaultCalibrationRunName(QStringLiteral("!CalibrationRun!"));
    }
    // A run row of the parameter table; its id is the id of the run's data sets.
    ExperimentUID AddRun(unsigned int number, const QString& name)
    {
        ZDataParameterManager* manager = ZDataParameterManager::Instance();
        const ExperimentUID id(QUuid::createUuid());
        // The row is created before its number and name are written. Sets find it through their
        // own id, so a run set has to be made with the id returned here.
        manager->CreateRunParameterSet(id);
        QVariant n(number), text(name);
        // EXPECT is used because the ASSERT macros return without a value and so do not compile in
        // a function that returns one.
        EXPECT_EQ(manager->_SetRunParameterValue(id, ZData::DataParameter::RunNumber, n, true, false), 0);
        EXPECT_EQ(manager->_SetRunParameterValue(id, ZData::DataParameter::RunName, text, true, false), 0);
        return id;
    }
    // Leaves open what naming and saving depend on: id, group, number and owner. The set is owned
    // by mSets, so the returned pointer is valid until TearDown clears the list.
    ZDataSet* MakeGroupSet(const ExperimentUID& id, DataGroup::Enum group, unsigned int number,
                           IDataSetContainer* container)
    {
        mSets.push_back(std::make_unique<ProbeDataSet>(id, number, group, false, ZData::IndependentVariableType::Time,
                                                       Numbers(), Numbers(), container));
        return mSets.back().get();
    }

    NamingMeasurement mMeasurement;
};

// A new set has one segment in both roles, receiving and completed, starting at index 0. Its stop
// time is the largest time value, which means that no end has been set.
TEST_F(ZDataSetTest, FullConstructorMakesOneSegmentThatReceivesAndCompletes)
{
    ZDataSet* set = MakeSet(Numbers(), Numbers(), &mContainer);
    ASSERT_EQ(set->GetSegments().size(), 1);
    EXPECT_EQ(set->GetReceivingSegment(), set->GetSegments().first());
    EXPECT_EQ(set->GetCompletedSegment(), set->GetSegments().first());
    EXPECT_EQ(set->GetSegments().first()->GetStartIndex(), 0u);
    EXPECT_EQ(set->GetStopTimeValue(), ZData::MaxTimeValue);
    EXPECT_EQ(set->GetDataSize(), 0u);
    // The set is its own reader and its own filter. The casts choose the base class in which the
    // pointers are compared, since a base part can lie at a different address from the whole
    // object.
    EXPECT_EQ(set->GetDataRead(), static_cast<ZData::IDataRead*>(set));
    EXPECT_EQ(set->GetDataFilter(), static_cast<ZData::IDataReadFilter*>(set));
    EXPECT_EQ(set->GetContainingMeasurement(), &mMeasurement);
}

// A set made from just a container has no segment, yet the readers must still answer: sizes are 0
// and lookups find nothing. It is also read-only, so appending is refused until CopyDataSet has
// filled it.
TEST_F(ZDataSetTest, ContainerOnlyConstructorHasNoSegmentAndReadsAsEmpty)
{
    ZDataSet set(&mContainer);
    EXPECT_TRUE(set.GetSegments().isEmpty());
    EXPECT_EQ(set.GetSetID(), ZData::NullSetID);
    EXPECT_EQ(set.GetDataGroup(), DataGroup::None);
    EXPECT_TRUE(set.IsDataSetReadOnly());
    EXPECT_EQ(set.GetDataSize(), 0u);
    ZDataValue v;
    EXPECT_EQ(set.GetDataAtIndex(0, v), DataError::InvalidIndex);
    EXPECT_EQ(set.GetMaxIndexOfAnyTime(ZDataValue(1.0)), 0xFFFFFFFFu);
    EXPECT_FALSE(set.IndependentDataHasRegularInterval());
    EXPECT_EQ(set.GetIndependentDataInterval(), 0.0);
    unsigned int index = 0;
    EXPECT_EQ(set.GetDataByIndependentVar(ZDataValue(1.0), index, v), DataError::ValueNotFound);
    EXPECT_EQ(set.GetIndexOfNearestIndependentValue(ZDataValue(1.0), false, false), 0xFFFFFFFFu);
    EXPECT_EQ(set.GetDataSizeCompletedBuffer(), 0u);
    // The completed reader has no segment to ask and says so with its own error, not with the
    // InvalidIndex that GetDataAtIndex returns above.
    EXPECT_EQ(set.GetCurrentDataValueCompletedBuffer(v), DataError::UnitializedStorage);
    EXPECT_EQ(set.AppendDataValue(ZDataValue(1.0), ZDataValue(1.0)), DataError::DataIsReadOnly);
}

// The ramp gives the value 10 * i at time i. Index 4 is the last point and has a segment; 5 is one
// past the end and has none, and neither has the largest index, which other lookups use for "not
// found".
TEST_F(ZDataSetTest, AppendedPointsAreReadBackAndFoundBySegment)
{
    ZDataSet* set = MakeRamp(5, 10.0);
    EXPECT_EQ(set->GetDataSize(), 5u);
    EXPECT_EQ(Dependent(*set), (std::vector<double>{0, 10, 20, 30, 40}));
    EXPECT_EQ(Independent(*set), (std::vector<double>{0, 1, 2, 3, 4}));
    EXPECT_EQ(set->FindSegment(4), set->GetSegments().first());
    EXPECT_EQ(set->FindSegment(5), nullptr);
    EXPECT_EQ(set->FindSegment(0xFFFFFFFFu), nullptr);
}

// Where a name comes from depends on the group. A run takes the run name from its parameter row
// and falls back to the stored name if that is empty or there is no row. Group 1536 uses the
// default calibration name, and group 3 uses the stored name.
TEST_F(ZDataSetTest, NamesFollowTheDataGroup)
{
    const ExperimentUID run = AddRun(3, QStringLiteral("Trial run"));
    const ExperimentUID unnamed = AddRun(4, QString());
    struct Case
    {
        const char* what;
        ExperimentUID id;
        int group;
        unsigned int number;
        QString expected;
    } cases[] = {
        {"run with a run name", run, DataGroup::Run, 3, QStringLiteral("Trial run")},
        {"run whose run name is empty", unnamed, DataGroup::Run, 4, QStringLiteral("stored")},
        {"run without a row", QUuid::createUuid(), DataGroup::Run, 9, QStringLiteral("stored")},
        {"calibration run", QUuid::createUuid(), 1536, 2, QStringLiteral("!CalibrationRun!")},
        {"other group", QUuid::createUuid(), 3, 1, QStringLiteral("stored")},
    };
    for (const Case& c : cases) {
        ZDataSet* set = MakeGroupSet(c.id, DataGroup::Enum(c.group), c.number, nullptr);
        // Each set gets the same stored name, so the result shows whether it was used or passed
        // over.
        set->_SetName(QStringLiteral("stored"));
        EXPECT_EQ(set->GetName(), c.expected) << c.what;
    }
    // %1 is replaced by the run number, here 7. The default name used in the table has no %1, so
    // the number 2 did not show there.
    ZDataRepository::SetDefaultCalibrationRunName(QStringLiteral("Calibration %1"));
    EXPECT_EQ(MakeGroupSet(QUuid::createUuid(), DataGroup::Enum(1536), 7, nullptr)->GetName(),
              QStringLiteral("Calibration 7"));
}

// The second call passes the name the set already has and must stay silent, which leaves one name
// event and one entry at the measurement instead of two.
TEST_F(ZDataSetTest, RenamingTellsNameListenersAndTheMeasurementOnlyOnAChange)
{
    ZDataSet* set = MakeGroupSet(QUuid::createUuid(), DataGroup::Enum(3), 1, &mContainer);
    NameLog log;
    log.Attach(*set);
    set->SetName(QStringLiteral("Model"));
    set->SetName(QStringLiteral("Model"));
    EXPECT_EQ(set->GetName(), QStringLiteral("Model"));
    EXPECT_EQ(log.names, QStringList{QStringLiteral("Model")});
    EXPECT_EQ(mMeasurement.recovered, std::vector<ExperimentUID>{set->GetSetID()});
}

// The run has a row, so the new name is written there and read back from there. This detour must
// not add a second event: the listener and the measurement are told once each.
TEST_F(ZDataSetTest, RunNamesGoThroughTheRunParametersWhenTheRunHasARow)
{
    const ExperimentUID run = AddRun(2, QStringLiteral("Run 2"));
    ZDataSet* set = MakeGroupSet(run, DataGroup::Run, 2, &mContainer);
    NameLog log;
    log.Attach(*set);
    set->SetName(QStringLiteral("Cart"));
    EXPECT_EQ(set->GetName(), QStringLiteral("Cart"));
    EXPECT_EQ(log.names, QStringList{QStringLiteral("Cart")});
    EXPECT_EQ(mMeasurement.recovered, std::vector<ExperimentUID>{run});
}

// Without a row there is no run parameter to hold the name. The set then accepts one only if its
// measurement is user-entered and also tracks runs; changing either condition makes SetName do
// nothing.
TEST_F(ZDataSetTest, RunsWithoutARowAreRenamedOnlyInUserEnteredMeasurementsThatTrackRuns)
{
    struct Case
    {
        ZData::DataSourceType::Enum type;
        bool tracksRuns;
        bool renamed;
    } cases[] = {
        {ZData::DataSourceType::UserEnteredDataMeasurement, true, true},
        {ZData::DataSourceType::UserEnteredDataMeasurement, false, false},
        {ZData::DataSourceType::SensorMeasurement, true, false},
    };
    for (const Case& c : cases) {
        mMeasurement.mType = c.type;
        mMeasurement.mTracksRuns = c.tracksRuns;
        ZDataSet* set = MakeGroupSet(QUuid::createUuid(), DataGroup::Run, 8, &mContainer);
        set->SetName(QStringLiteral("Typed"));
        // The set never had a stored name, so a refused rename shows as an empty string.
        EXPECT_EQ(set->GetName(), c.renamed ? QStringLiteral("Typed") : QString()) << c.type << c.tracksRuns;
    }
    // Without an owner there is no measurement to ask, and the rename is refused too.
    ZDataSet* orphan = MakeGroupSet(QUuid::createUuid(), DataGroup::Run, 8, nullptr);
    orphan->SetName(QStringLiteral("Typed"));
    EXPECT_EQ(orphan->GetName(), QString());
}

// The generator of standard symbols is global and moves on with each draw. The test draws the next
// shape and colour, then rewinds the generator so that the set is given the same pair. Without
// RestoreState the set would get the following ones.
TEST_F(ZDataSetTest, SymbolOfASetWithoutContainerTakesTheNextStandardColour)
{
    ZDataSymbol::InitializeStandardColors();
    const ZDataSymbol::State state = ZDataSymbol::SaveState();
    const ZDataSymbol::SymbolShape shape = ZDataSymbol::NextShapeOnly();
    const ZColor colour = ZDataSymbol::NextColorOnly();
    ZDataSymbol::RestoreState(state);

    ZDataSet* set = MakeSet(Numbers(), Numbers(), nullptr);
    ZDataSymbol* symbol = set->GetDataSetSymbol();
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(symbol->GetShape(), shape);
    EXPECT_EQ(symbol->GetColor(), colour);
    EXPECT_EQ(set->GetDataSetColor(), colour);
    // Asking again must return the same object, so a pointer obtained earlier still refers to the
    // set's symbol.
    EXPECT_EQ(set->GetDataSetSymbol(), symbol);
}

// While the owner's flag is on, its preferred colour is used. With the flag off, the set gets the
// next colour of the generator, which is found by drawing and rewinding as in the test above.
TEST_F(ZDataSetTest, SymbolColourIsTheOwnersPreferredOneWhileItUsesIt)
{
    ZDataSymbol::InitializeStandardColors();
    mContainer.mUsePreferredColor = true;
    EXPECT_EQ(MakeSet(Numbers(), Numbers(), &mContainer)->GetDataSetColor(), mContainer.mPreferredColor);
    mContainer.mUsePreferredColor = false;
    const ZDataSymbol::State state = ZDataSymbol::SaveState();
    // The shape is drawn and dropped so that the generator takes the same steps as when a whole
    // symbol is made.
    ZDataSymbol::NextShapeOnly();
    const ZColor colour = ZDataSymbol::NextColorOnly();
    ZDataSymbol::RestoreState(state);
    EXPECT_EQ(MakeSet(Numbers(), Numbers(), &mContainer)->GetDataSetColor(), colour);
}

// Symbols are compared by content. Setting the green shape 2 twice gives one event, and changing
// just the shape to 3 is enough for a second one.
TEST_F(ZDataSetTest, SettingAnEqualSymbolTellsNothing)
{
    ZDataSet* set = MakeSet(Numbers(), Numbers(), &mContainer);
    NameLog log;
    log.Attach(*set);
    ZDataSymbol square;
    square.SetShape(ZDataSymbol::SymbolShape(2));
    square.SetColor(ZColor(0xFF00FF00u));
    set->SetDataSetSymbol(square);
    set->SetDataSetSymbol(square);
    ASSERT_EQ(log.symbols.size(), 1u);
    EXPECT_EQ(log.symbols[0], square);
    EXPECT_EQ(*set->GetDataSetSymbol(), square);
    ZDataSymbol circle = square;
    circle.SetShape(ZDataSymbol::SymbolShape(3));
    set->SetDataSetSymbol(circle);
    EXPECT_EQ(log.symbols.size(), 2u);
}

// A token names a set by two ids, that of the source and that of the set, and both have to match.
// The two altered tokens change one id each, so neither can make up for the other.
TEST_F(ZDataSetTest, TokenCarriesTheSetIDAndNamesOnlyThisSet)
{
    ZDataSet* set = MakeSet(Numbers(), Numbers(), &mContainer);
    const ZDataToken token = set->GetDataToken();
    EXPECT_EQ(token.GetDataSourceID(), mContainer.mID);
    EXPECT_EQ(token.GetDataSetID(), set->GetSetID());
    EXPECT_TRUE(set->IsSameSet(token));
    ZDataToken otherSet = token;
    otherSet.SetDataSetID(QUuid::createUuid());
    EXPECT_FALSE(set->IsSameSet(otherSet));
    ZDataToken otherSource = token;
    otherSource.SetDataSourceID(QUuid::createUuid());
    EXPECT_FALSE(set->IsSameSet(otherSource));
    // This set has no owner that could supply a source id, and it is not matched by the token of
    // another set.
    EXPECT_FALSE(MakeSet(Numbers(), Numbers(), nullptr)->IsSameSet(token));
}

// The flags and the list of numbers are kept together and can be read as a QList or a QVector.
// Setting and clearing are one change each, which makes two notices to the owner; the reads in
// between add none.
TEST_F(ZDataSetTest, FiltersAreKeptAndTheOwnerIsToldOfEachChange)
{
    ZDataSet* set = MakeSet(Numbers(), Numbers(), &mContainer);
    EXPECT_FALSE(set->HasDataFilter());
    set->SetTrialDataFilter(0x11, QVector<unsigned int>{3, 5});
    QList<unsigned int> list;
    EXPECT_EQ(set->GetDataFilter(list), 0x11u);
    EXPECT_EQ(list, (QList<unsigned int>{3, 5}));
    QVector<unsigned int> vector;
    EXPECT_EQ(set->GetTrialDataFilter(vector), 0x11u);
    EXPECT_EQ(vector, (QVector<unsigned int>{3, 5}));
    EXPECT_TRUE(set->HasDataFilter());
    set->ClearDataFilter();
    EXPECT_FALSE(set->HasDataFilter());
    // Reading after the clear has to empty the list passed in, which still holds 3 and 5 from the
    // first read.
    EXPECT_EQ(set->GetDataFilter(list), 0u);
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(mContainer.mFilterNotices, 2);
    EXPECT_EQ(mContainer.mFilterSetID, set->GetSetID());
}

// The three sets differ in id or group from an ordinary run. The automatic id alone is enough to
// keep a set from being saved, and so is group 1536 alone.
TEST_F(ZDataSetTest, AutomaticSetsAndCalibrationRunsAreNotSaved)
{
    EXPECT_TRUE(MakeGroupSet(QUuid::createUuid(), DataGroup::Run, 1, nullptr)->IsSaved());
    EXPECT_FALSE(MakeGroupSet(ZData::AutoSetID, DataGroup::Run, 1, nullptr)->IsSaved());
    EXPECT_FALSE(MakeGroupSet(QUuid::createUuid(), DataGroup::Enum(1536), 1, nullptr)->IsSaved());
    EXPECT_EQ(MakeSet(Numbers(), Numbers())->GetAggregateDataSet(), nullptr);
}

// An owner, an owner that is previewing, and running collection are needed together. Each false
// row takes away one of the three. In the last one the container still says it is previewing, but
// the set is not connected to it.
TEST_F(ZDataSetTest, CollectingPreviewNeedsAPreviewingOwnerAndCollection)
{
    struct Case
    {
        bool container;
        bool previewing;
        bool collecting;
        bool expected;
    } cases[] = {{true, true, true, true},
                 {true, true, false, false},
                 {true, false, true, false},
                 {false, true, true, false}};
    for (const Case& c : cases) {
        mContainer.mPreviewing = c.previewing;
        ZDataSet* set = MakeSet(Numbers(), Numbers(), c.container ? &mContainer : nullptr);
        set->SetCollectingData(c.collecting);
        EXPECT_EQ(set->IsCollectingPreviewData(), c.expected) << c.container << c.previewing << c.collecting;
    }
}

// The set passes these questions on to its owner. Without one it answers false, 0.0 and None, so a
// sample rate of 0.0 must be expected by callers that divide by it.
TEST_F(ZDataSetTest, OwnerAnswersSamplingQuestionsAndNeutralValuesWithoutOwner)
{
    mContainer.mSampled = true;
    mContainer.mSampleRate = 20.0;
    EXPECT_TRUE(MakeSet(Numbers(), Numbers(), &mContainer)->IsSampled());
    EXPECT_EQ(MakeSet(Numbers(), Numbers(), &mContainer)->GetSampleRate(), 20.0);
    EXPECT_FALSE(MakeSet(Numbers(), Numbers())->IsSampled());
    EXPECT_EQ(MakeSet(Numbers(), Numbers())->GetSampleRate(), 0.0);
    EXPECT_EQ(MakeSet(Numbers(), Numbers())->GetRecordingMode(), ZData::RecordingMode::None);
}

// This set has no run row, so it has no valid times at first. A start time set explicitly is then
// returned as it is; the comparison in milliseconds does not depend on the time zone.
TEST_F(ZDataSetTest, StartTimeToUseWinsOverTheRunParameter)
{
    ZDataSet* set = MakeSet(Numbers(), Numbers());
    EXPECT_FALSE(set->GetStartTime().IsValid());
    EXPECT_FALSE(set->GetStopTime().IsValid());
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1600000000);
    set->SetStartTimeToUse(ZDateTime(when));
    EXPECT_EQ(set->GetStartTime().ToMSecsSinceEpoch(), when.toMSecsSinceEpoch());
}

// The source has 3 + 2 points in two segments, and the copy must keep that layout, with starts at
// 0 and 3. Listeners are told once about the whole range 0..4 and not once per segment.
TEST_F(ZDataSetTest, CopyingASetOfTwoSegmentsClonesThemAndTellsTheSetOnce)
{
    ZDataSet* source = MakeRamp(3, 2.0);
    source->AddNewSegment(Numbers(), Numbers());
    AppendPoints(*source, 10.0, 2, 100.0);
    ZDataSymbol symbol;
    symbol.SetShape(ZDataSymbol::SymbolShape(4));
    source->SetDataSetSymbol(symbol);
    source->_SetName(QStringLiteral("Source"));

    // Begins without segments and read-only. The copy has to supply the segments and make the set
    // writable, which is checked at the end.
    ZDataSet copy(&mContainer);
    DataChangeLog log;
    log.Attach(copy);
    const ExperimentUID id = QUuid::createUuid();
    copy.CopyDataSet(*source, id, true, true, true);

    ASSERT_EQ(copy.GetSegments().size(), 2);
    // Different storage pointers show that the points were cloned. With shared storages, appending
    // to one set would change the other.
    EXPECT_NE(copy.GetSegments()[0]->GetDependentStorage(), source->GetSegments()[0]->GetDependentStorage());
    EXPECT_EQ(Dependent(copy), (std::vector<double>{0, 2, 4, 100, 101}));
    EXPECT_EQ(Independent(copy), (std::vector<double>{0, 1, 2, 10, 11}));
    EXPECT_EQ(Starts(copy), (std::vector<quint32>{0, 3}));
    EXPECT_EQ(copy.GetReceivingSegment(), copy.GetSegments().last());
    EXPECT_EQ(copy.GetCompletedSegment(), copy.GetSegments().last());
    EXPECT_EQ(copy.GetSetID(), id);
    EXPECT_EQ(copy.GetName(), QStringLiteral("Source"));
    EXPECT_EQ(*copy.GetDataSetSymbol(), symbol);
    EXPECT_FALSE(copy.IsDataSetReadOnly());
    EXPECT_EQ(log.Lines(), QStringList{QStringLiteral("set 0..4 Appended")});
}

// The target has four points and an empty second segment. Listeners first hear that 0..3 is gone
// and then that 0..1 has arrived, so they can drop what they derived from the old points before
// using the new ones.
TEST_F(ZDataSetTest, CopyingOverASetClearsItFirstAndReplacesItsSegments)
{
    ZDataSet* source = MakeRamp(2, 5.0);
    ZDataSet* target = MakeRamp(4, 1.0);
    target->AddNewSegment(Numbers(), Numbers());
    DataChangeLog log;
    log.Attach(*target);
    // The handler reads the completed frame: the segments it points at must be the new ones by then.
    struct FrameReader : ZEventHandlerHost
    {
        // The fields are overwritten on each event, so after the copy they hold what could be read
        // during the last one: two points, ending in 5.0.
        void OnChanged(ZDataSet& set, ZData::ZDataChangedEventArgs&)
        {
            size = set.GetDataSizeCompletedBuffer();
            set.GetCurrentDataValueCompletedBuffer(last);
        }
        unsigned int size = 0;
        ZDataValue last;
    } reader;
    target->DataSetValuesChanged.Subscribe(
        ZTwoArgDelegate<FrameReader, FrameReader, ZDataSet&, ZData::ZDataChangedEventArgs&>(&reader,
                                                                                           &FrameReader::OnChanged));
    // Passing the target's own id lets the set keep its identity while its content is replaced.
    target->CopyDataSet(*source, target->GetSetID(), false, false, false);
    EXPECT_EQ(reader.size, 2u);
    EXPECT_EQ(reader.last.GetNumber(), 5.0);
    EXPECT_EQ(target->GetSegments().size(), 1);
    EXPECT_EQ(Dependent(*target), (std::vector<double>{0, 5}));
    EXPECT_EQ(log.Lines(), (QStringList{QStringLiteral("cleared 0..3 Deleted"), QStringLiteral("set 0..1 Appended")}));
}

// Five points from index 3 are copied into new storages of the same kinds as the originals. Both
// out pointers are required, and a start behind the ten points is an InvalidIndex.
TEST_F(ZDataSetTest, CopyingARangeOfAnIntervalSetMakesLikeStorages)
{
    ZDataSet* set = MakeSet(Interval(0.5), Numbers());
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(set->AppendDataValue(ZDataValue(i * 0.5), ZDataValue(i * 3.0)), DataError::NoError);
    IDataStorage* independent = nullptr;
    IDataStorage* dependent = nullptr;
    EXPECT_EQ(set->_CopyDataStorageRangeAtIndex(3, 5, nullptr, &dependent, false), DataError::InvalidOperation);
    EXPECT_EQ(set->_CopyDataStorageRangeAtIndex(12, 5, &independent, &dependent, false), DataError::InvalidIndex);
    // ASSERT stops the test on failure, because the code below uses both pointers.
    ASSERT_EQ(set->_CopyDataStorageRangeAtIndex(3, 5, &independent, &dependent, false), DataError::NoError);
    // The caller owns the storages that come back, so they go into unique_ptr at once and are
    // freed even if a later check ends the test.
    std::unique_ptr<IDataStorage> ownedIndependent(independent);
    std::unique_ptr<IDataStorage> ownedDependent(dependent);
    EXPECT_EQ(independent->GetStorageType(), ZData::DataStorageType::IntervalCache);
    EXPECT_EQ(dependent->GetStorageType(), ZData::DataStorageType::DataCache);
    ASSERT_EQ(independent->GetDataSize(), 5u);
    ASSERT_EQ(dependent->GetDataSize(), 5u);
    for (unsigned int i = 0; i < 5; ++i) {
        ZDataValue x;
        ZDataValue y;
        independent->GetDataAtIndex(i, x);
        dependent->GetDataAtIndex(i, y);
        // The first copied time is 3 * 0.5 = 1.5: the interval storage keeps the place of the
        // range on the axis and does not start again at 0.
        EXPECT_DOUBLE_EQ(x.GetNumber(), (3 + i) * 0.5) << i;
        EXPECT_DOUBLE_EQ(y.GetNumber(), (3 + i) * 3.0) << i;
    }
}

// The set has 3 + 2 points when its last segment is reported as gone. That segment was the
// receiving and the completed one, so both roles must move to the segment that remains; otherwise
// the set would keep pointing at one it has lost. The size drops from 5 to 3.
TEST_F(ZDataSetTest, LinkedSegmentGoneLeavesTheListAndTheLastSegmentReceives)
{
    ZDataSet* set = MakeRamp(3);
    set->AddNewSegment(Numbers(), Numbers());
    AppendPoints(*set, 3.0, 2, 3.0);
    ZDataSegment* last = set->GetSegments().last();
    set->NotifyLinkedSegmentDeleted(*last);
    ASSERT_EQ(set->GetSegments().size(), 1);
    EXPECT_EQ(set->GetReceivingSegment(), set->GetSegments().first());
    EXPECT_EQ(set->GetCompletedSegment(), set->GetSegments().first());
    EXPECT_EQ(set->GetDataSize(), 3u);
}

// Deletion is announced from the destructor, exactly once. The listener is declared before the set
// and so outlives it.
TEST_F(ZDataSetTest, DestructorTellsDeletionOnceWithTheSetID)
{
    struct Listener : ZEventHandlerHost
    {
        void OnDeleted(ZDataSet&, ZData::ZDataSetDeletedEventArgs& args)
        {
            ids.push_back(args.mDataSetID);
            kept.push_back(args.mKept);
        }
        std::vector<ExperimentUID> ids;
        std::vector<bool> kept;
    } listener;
    // The set is held here and not in mSets, because the test has to destroy it itself while the
    // listener is still there.
    auto set = std::make_unique<ZDataSet>(QUuid::createUuid(), 1u, DataGroup::None, false,
                                          ZData::IndependentVariableType::Time, Numbers(), Numbers(), nullptr);
    // The id is copied now, since the set cannot be asked for it after reset().
    const ExperimentUID id = set->GetSetID();
    set->DataSetDeleted.Subscribe(
        ZTwoArgDelegate<Listener, Listener, ZDataSet&, ZData::ZDataSetDeletedEventArgs&>(&listener,
                                                                                         &Listener::OnDeleted));
    set.reset();
    EXPECT_EQ(listener.ids, std::vector<ExperimentUID>{id});
    EXPECT_EQ(listener.kept, std::vector<bool>{false});
}

} // namespace
