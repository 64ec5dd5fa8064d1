/*
 * Checks the summary trees that the repository builds from a request tree, and after them the GPS
 * lookup, the search for sensor runs, the data transports and the clock of a remote run. A summary
 * test adds sources or fake sensors, passes nested type groups to GetDataSummaryList and usually
 * compares the answer as indented text. The number that starts each text line is the node's type
 * code, so the expected lists depend on the values of ZDataSummaryType. The data tests load a
 * hardware catalogue as well; most of them record a run with Start and StopCollectingRunData and
 * then look at the sets it left.
 */
#include "RunControlFixture.h"

#include "FakeCalculationExpression.h"
#include "HardwareCatalogueFolder.h"
#include "Adapters/AdapterTestSupport.h"

#include "DataSets/IMeasurementDataTransport.h"
#include "DataSets/IMultiMeasurementDataTransport.h"
#include "DataSets/ZMultiMeasurementDataTransport.h"
#include "Repository/ICommonCalculationSource.h"
#include "Repository/SurrogateTimeSync.h"
#include "Sources/ZDataSummary.h"

#include <memory>

namespace {

using Type = ZDataSummaryType::Enum;
using Kind = ZData::DataSourceType;
// The value -1 switches the filter by type or unit off. Summary takes both as defaults, so a test
// that names no type or unit gets sources of every kind of quantity.
constexpr auto kAnyType = ZData::GenericMeasurementType::Enum(-1);
constexpr auto kAnyUnit = ZData::UnitType::Enum(-1);

// A calculated source whose expression a test gives it.
class CalculatedSource : public CountedSource, public ZData::ICommonCalculationSource
{
public:
    CalculatedSource(Kind::Enum kind, const QString& name) : CountedSource(kind, name) {}
    ZCalculationSupport::ICalculationExpression* GetCalculationExpression() override { return mExpression; }
    // Both flags are ignored, and the former expression is not deleted, because the source owns
    // none.
    void SetCalculationExpression(ZCalculationSupport::ICalculationExpression* expression, bool, bool) override
    {
        mExpression = expression;
    }
    void NotifyCalculationMorphing(const ExperimentUID&, bool) override {}
    void NotifyExpressionTextChanged() override {}
    void SetCalculationSourceFlag(bool flag) override { mFlag = flag; }
    bool GetCalculationSourceFlag() const override { return mFlag; }
    // Borrowed pointer: SummaryTest::mExpressions owns the expressions that Calculation() sets
    // here.
    ZCalculationSupport::ICalculationExpression* mExpression = nullptr;
    bool mFlag = false;
};

// One line per node: indentation, type code and display name.
void Dump(const ZDataSummary& node, int level, QStringList& lines)
{
    for (int i = 0; i < node.GetChildCount(); ++i) {
        const ZDataSummary* child = node.GetChildAtIndex(i);
        QString name = child->GetItemName();
        // A parameter reference is printed with its own name and the number of its data group,
        // which gives lines such as "13 Name 1".
        if (const ZDataSummaryParameterReference* reference = child->GetDataParameterReference())
            name = QString("%1 %2").arg(reference->mParameterName).arg(reference->mDataGroup);
        // This node is printed under the name of its sensor instead of its item name, which is how
        // "4 Port" comes about below.
        if (child->mType == ZDataSummaryType::SensorWithID33002 && child->GetSensor())
            name = child->GetSensor()->GetName();
        // trimmed() works on the code and name alone, before the indentation goes in front. A data
        // set without a name therefore reads "12" with no trailing blank, while the leading blanks
        // still show the level.
        lines << QString(level, ' ') + (QString::number(child->mType) + " " + name).trimmed();
        Dump(*child, level + 1, lines);
    }
}

// Walks a request tree in the same order and with the same indentation as Dump, but prints the
// type code alone.
void DumpDefinition(const ZDataSummaryDefinition& node, int level, QStringList& lines)
{
    for (int i = 0; i < node.GetChildCount(); ++i) {
        lines << QString(level, ' ') + QString::number(node.GetChildAtIndex(i)->mType);
        DumpDefinition(*node.GetChildAtIndex(i), level + 1, lines);
    }
}

} // namespace

// Adds to the run fixture what a summary test needs: builders for requests, sources and
// calculations, and Summary(), which turns a result into lines.
class SummaryTest : public RunControlTest
{
protected:
    // The result of a request, without the repository's own sources (masters and data timer).
    QStringList Summary(const ZDataSummaryDefinition& request,
                        DataSummaryFilter::Enum filter = DataSummaryFilter::VisibleOnly,
                        ZData::GenericMeasurementType::Enum type = kAnyType, ZData::UnitType::Enum unit = kAnyUnit,
                        const QList<ZData::GenericMeasurementType::Enum>& excluded = {}, const QString& text = {})
    {
        ZDataSummary result;
        // The text has to be in place before the call, because the repository compares custom
        // units with the text of the result node.
        result.mText = text;
        mRepository->GetDataSummaryList(result, request, filter, ZData::DataSetFilter::NormalSets, type, unit,
                                        excluded);
        // Removing these first lets the expected lists name just what the test added, whatever the
        // repository brings along.
        DropOwnSources(result);
        QStringList lines;
        Dump(result, 0, lines);
        return lines;
    }
    void DropOwnSources(ZDataSummary& node)
    {
        // Runs backwards, so taking a child out does not shift the indexes still to come.
        for (int i = node.GetChildCount() - 1; i >= 0; --i) {
            ZDataSummary* child = node.GetChildAtIndex(i);
            ZDataSource* source = ZDataRepository::GetActualDataSource(child->GetDataSource());
            // The node type is tested as well, so only direct children of the root are dropped.
            // The masters below a clock node stay, and a child without a source is kept and
            // searched further.
            if (source && node.mType == ZDataSummaryType::Root
                && (IsMaster(source) || source->GetDataSourceType() == Kind::DataTimer)) {
                // takeAt only unlinks the child, so it is deleted here. The continue is needed
                // because the call below would otherwise enter the deleted node.
                delete node.mChildren.takeAt(i);
                continue;
            }
            DropOwnSources(*child);
        }
    }
    // A request of one child, which has the given children.
    static std::unique_ptr<ZDataSummaryDefinition> Request(Type type, std::initializer_list<Type> children = {})
    {
        auto request = std::make_unique<ZDataSummaryDefinition>();
        ZDataSummaryDefinition* child = request->AddChildGroup(type);
        for (Type grandChild : children)
            child->AddChildGroup(grandChild);
        return request;
    }
    CountedSource* Source(Kind::Enum kind, const QString& name, int genericType = 0, bool visible = true)
    {
        CountedSource* source = Add(kind, name);
        source->_SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Enum(genericType), ZData::UnitType::None,
                                           true, false, false);
        source->SetVisible(visible);
        return source;
    }
    // The equation flag goes to the fake expression. For an immediate calculation it decides the
    // group: true puts it in group 7, false in group 8.
    CalculatedSource* Calculation(Kind::Enum kind, const QString& name, bool equation, bool visible = true)
    {
        auto expression = std::make_unique<OstranaTest::FakeCalculationExpression>(equation);
        auto* source = new CalculatedSource(kind, name);
        // The pointer is taken before the move below, which leaves the local unique_ptr empty.
        source->mExpression = expression.get();
        mExpressions.push_back(std::move(expression));
        mRepository->AddDataSource(source);
        source->SetVisible(visible);
        return source;
    }

    // Owner of the expressions that the sources point to. Each one sits behind its own unique_ptr,
    // so its address holds when the vector grows.
    std::vector<std::unique_ptr<OstranaTest::FakeCalculationExpression>> mExpressions;
};

TEST_F(SummaryTest, TheStockRequestTreeHasItsEightGroupsInOrder)
{
    ZDataSummaryDefinition definition;
    // This child is there to be replaced: the code 12 of a data set does not occur in the expected
    // tree.
    definition.AddChildGroup(ZDataSummaryType::DataSet);
    mRepository->GetStockMeasurementGroupDefinition(definition);
    QStringList lines;
    DumpDefinition(definition, 0, lines);
    // The eight groups are the lines without a blank: 3, 4, 23, 17, 29, 18, 24 and 15. The deepest
    // branch is 23, then 6, then 30, then 11.
    EXPECT_EQ(lines, QStringList({"3", " 11", "4", " 11", "23", " 6", "  11", "  30", "   11", "17", " 11", "29",
                                  " 11", "18", " 7", " 8", " 9", "24", " 11", "15", " 11"}));
}

TEST_F(SummaryTest, ARequestWithoutChildrenOrOfInvalidTypeLeavesTheResultEmpty)
{
    Source(Kind::UserEnteredDataMeasurement, "Notes");
    ZDataSummary result;
    // A leftover child, which has to be gone afterwards: the result is cleared even when the
    // request asks for nothing.
    result.AddChildGroup(ZDataSummaryType::DataSource);
    ZDataSummaryDefinition empty;
    mRepository->GetDataSummaryList(result, empty, DataSummaryFilter::AnyVisibility, ZData::DataSetFilter::NormalSets,
                                    kAnyType, kAnyUnit, {});
    EXPECT_EQ(result.GetChildCount(), 0);

    // The child group alone would list Notes, so it is the type of the request's own root that
    // keeps the result empty.
    ZDataSummaryDefinition invalid(ZDataSummaryType::Enum(1));
    invalid.AddChildGroup(ZDataSummaryType::DataSource);
    mRepository->GetDataSummaryList(result, invalid, DataSummaryFilter::AnyVisibility,
                                    ZData::DataSetFilter::NormalSets, kAnyType, kAnyUnit, {});
    EXPECT_EQ(result.GetChildCount(), 0);
}

TEST_F(SummaryTest, SourcesFollowTheListOrderAndDataSetsOnlyDataMeasurements)
{
    CountedSource* notes = Source(Kind::UserEnteredDataMeasurement, "Notes");
    // The identifiers are random because only their number counts: two sets give two lines with
    // code 12.
    notes->mSets << ExperimentUID(QUuid::createUuid()) << ExperimentUID(QUuid::createUuid());
    CountedSource* constant = Source(Kind::ExperimentalConstant, "g");
    // The constant has a set too, yet no 12 follows it in the expected lines. The kind of source
    // decides here, not the number of sets.
    constant->mSets << ExperimentUID(QUuid::createUuid());
    Source(Kind::SenseAndControlMeasurement, "Output");
    // The temporary request lives until the end of the full expression, so the reference stays
    // valid throughout the call.
    EXPECT_EQ(Summary(*Request(ZDataSummaryType::DataSource, {ZDataSummaryType::DataSet})),
              QStringList({"11 Notes", " 12", " 12", "11 g", "11 Output"}));
}

struct FilterCase
{
    // Becomes the suffix of the test name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    DataSummaryFilter::Enum filter;
    // Expected lines for the user-entered data request; the next field holds those for the
    // calculations request.
    QStringList general;
    QStringList calculations;
};

class SummaryFilterTest : public SummaryTest, public ::testing::WithParamInterface<FilterCase>
{
};

TEST_P(SummaryFilterTest, TheFilterChoosesVisibleHiddenAndInternalSources)
{
    Source(Kind::UserEnteredDataMeasurement, "Shown");
    Source(Kind::UserEnteredDataMeasurement, "Hidden", 0, false);
    // This source is visible, as that is the default, so the internal flag alone keeps it out of
    // the first three filters.
    Source(Kind::UserEnteredDataMeasurement, "Inner")->SetInternal(true);
    Calculation(Kind::CalculationMeasurement, "CalcShown", true);
    Calculation(Kind::CalculationMeasurement, "CalcHidden", true, false);
    Calculation(Kind::CalculationMeasurement, "CalcInner", true)->SetInternal(true);

    const FilterCase& c = GetParam();
    EXPECT_EQ(Summary(*Request(ZDataSummaryType::UserEnteredDataCategory, {ZDataSummaryType::DataSource}), c.filter),
              c.general);
    EXPECT_EQ(Summary(*Request(ZDataSummaryType::CalculationsCategory, {ZDataSummaryType::CalculationGroup}), c.filter),
              c.calculations);
}

// The two requests treat HiddenOnly differently. It removes the visible user-entered source, but
// the calculation group still lists CalcShown and gives the same lines as AnyVisibility. Internal
// sources appear in both only with IncludeInternal.
INSTANTIATE_TEST_SUITE_P(
    Filters, SummaryFilterTest,
    ::testing::Values(
        FilterCase{"Visible", DataSummaryFilter::VisibleOnly, {"17 !User Entered Data!", " 11 Shown"},
                   {"18 !Calculations!", " 7", "  11 CalcShown"}},
        FilterCase{"Hidden", DataSummaryFilter::HiddenOnly, {"17 !User Entered Data!", " 11 Hidden"},
                   {"18 !Calculations!", " 7", "  11 CalcShown", "  11 CalcHidden"}},
        FilterCase{"Any", DataSummaryFilter::AnyVisibility, {"17 !User Entered Data!", " 11 Shown", " 11 Hidden"},
                   {"18 !Calculations!", " 7", "  11 CalcShown", "  11 CalcHidden"}},
        FilterCase{"Internal",
                   DataSummaryFilter::IncludeInternal,
                   {"17 !User Entered Data!", " 11 Shown", " 11 Hidden", " 11 Inner"},
                   {"18 !Calculations!", " 7", "  11 CalcShown", "  11 CalcHidden", "  11 CalcInner"}}),
    [](const ::testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

TEST_F(SummaryTest, CategoryAndHiddenSourcesNodesStayWhenEmpty)
{
    // The given name takes the place of the default label "!User Entered Data!" that other tests
    // expect.
    mRepository->SetUserEnteredDataGroupName("Typed");
    EXPECT_EQ(Summary(*Request(ZDataSummaryType::UserEnteredDataCategory, {ZDataSummaryType::DataSource})),
              QStringList({"17 Typed"}));

    // The tree itself is kept here, since the link checked below cannot be seen in the text lines
    // of Summary().
    ZDataSummary result;
    mRepository->GetDataSummaryList(result, *Request(ZDataSummaryType::HiddenSources, {ZDataSummaryType::DataSource}),
                                    DataSummaryFilter::VisibleOnly, ZData::DataSetFilter::NormalSets, kAnyType,
                                    kAnyUnit, {});
    ASSERT_EQ(result.GetChildCount(), 1);
    const ZDataSummary* hidden = result.GetChildAtIndex(0);
    EXPECT_EQ(hidden->GetCategory()->mLabel, "!Hidden Sources!");
    // The link holds the address of this very result object, not of a copy.
    EXPECT_EQ(hidden->GetCategory()->mLinkedNode, &result);
    EXPECT_EQ(hidden->GetChildCount(), 0);
}

TEST_F(SummaryTest, TheClockListsBothMastersFirstThenTheOtherTimeMeasurements)
{
    CountedSource* stopwatch = Source(Kind::TimeMeasurement, "Stopwatch");
    // Hidden, and therefore missing from the three expected children. The master hidden on the
    // next line is listed all the same, so the visibility filter does not reach the masters.
    Source(Kind::TimeMeasurement, "Lap", 0, false);
    mRepository->GetMasterTimeMeasurement()->SetVisible(false);
    mRepository->SetClockGroupName("Clock");

    ZDataSummary result;
    mRepository->GetDataSummaryList(result, *Request(ZDataSummaryType::ClockCategory, {ZDataSummaryType::DataSource}),
                                    DataSummaryFilter::VisibleOnly, ZData::DataSetFilter::NormalSets, kAnyType,
                                    kAnyUnit, {});
    ASSERT_EQ(result.GetChildCount(), 1);
    const ZDataSummary* clock = result.GetChildAtIndex(0);
    EXPECT_EQ(clock->GetItemName(), "Clock");
    ASSERT_EQ(clock->GetChildCount(), 3);
    // The sources are compared by pointer, so the order is checked without relying on the names of
    // the masters.
    EXPECT_EQ(clock->GetChildAtIndex(0)->GetDataSource(),
              mRepository->GetMasterTimeMeasurement()->GetDataSourceInterface());
    EXPECT_EQ(clock->GetChildAtIndex(1)->GetDataSource(),
              mRepository->GetMasterDateTimeMeasurement()->GetDataSourceInterface());
    EXPECT_EQ(clock->GetChildAtIndex(2)->GetDataSource(), stopwatch->GetDataSourceInterface());

}

TEST_F(SummaryTest, SensorsWithExcludedDatasheetIdsAreNeverListed)
{
    // Every sensor gets a measurement, so the four that are missing from the result are left out
    // for their datasheet id alone. The id 7 is the counterexample.
    for (int id : {221, 1129, 266, 2055, 7}) {
        OstranaTest::FakeSensor* sensor = mHardware->AddSensor(NewHardwareID(), QString("S%1").arg(id), id);
        Announce(sensor, QString("M%1").arg(id));
    }
    // Motion is the fixture's own sensor. It is turned on, so it is listed although nothing has
    // been announced for it.
    EXPECT_EQ(Summary(*Request(ZDataSummaryType::Sensor, {ZDataSummaryType::DataSource})),
              QStringList({"2 Motion", "2 S7", " 11 M7"}));
}

TEST_F(SummaryTest, TheExpansionPortNodeListsTheMeasurementsOfEveryExpansionPortSensor)
{
    OstranaTest::FakeSensor* other = mHardware->AddSensor(NewHardwareID(), "Probe", 900);
    other->mExpansionPort = true;
    Announce(other, "Temperature");
    // Without the sensor 33002 there is no node, whatever else sits on the port.
    EXPECT_EQ(Summary(*Request(ZDataSummaryType::SensorWithID33002, {ZDataSummaryType::DataSource})), QStringList());

    // This sensor brings the node into being and gives it its name, but the node also lists the
    // measurement of Probe, which came first and so stands first.
    OstranaTest::FakeSensor* port = mHardware->AddSensor(NewHardwareID(), "Port", 33002);
    port->mExpansionPort = true;
    OstranaTest::FakeSensor* plain = mHardware->AddSensor(NewHardwareID(), "Plain", 901);
    Announce(plain, "Force");
    Announce(port, "Light");

    EXPECT_EQ(Summary(*Request(ZDataSummaryType::SensorWithID33002, {ZDataSummaryType::DataSource})),
              QStringList({"4 Port", " 11 Temperature", " 11 Light"}));
    // The request for the other sensors leaves every expansion-port sensor out.
    EXPECT_EQ(Summary(*Request(ZDataSummaryType::NonExpansionPortSensors, {ZDataSummaryType::DataSource})),
              QStringList({"2 Motion", "2 Plain", " 11 Force"}));
}

TEST_F(SummaryTest, ASensorTurnedOffShowsOnlyWithDataSetsAndATurnedOnOneEvenWhenEmpty)
{
    // Turned off and still without data sets, Motion drops out of the first list.
    mSensor->mEnabledAndOn = false;
    OstranaTest::FakeSensor* on = mHardware->AddSensor(NewHardwareID(), "On", 5);
    // The 7 is the generic type that the exclusion list below names, so Pressure disappears while
    // its sensor remains.
    Announce(on, "Pressure", "1", 7);
    const auto request = Request(ZDataSummaryType::Sensor, {ZDataSummaryType::DataSource});
    // The turned-on sensor stays although its one measurement is excluded.
    EXPECT_EQ(Summary(*request, DataSummaryFilter::VisibleOnly, kAnyType, kAnyUnit,
                      {ZData::GenericMeasurementType::Enum(7)}),
              QStringList({"2 On"}));

    // A run gives the sensor's measurement a data set; turned off afterwards, the sensor stays listed.
    mSensor->mEnabledAndOn = true;
    OstranaTest::FakeMeasurement* position = Announce(mSensor, "Position");
    // The run sends no values. The empty set it creates is enough to keep the sensor listed once
    // it is turned off.
    Start();
    mRepository->StopCollectingRunData();
    ASSERT_EQ(SourceOf(position)->GetNumberOfDataSets(ZData::DataSetFilter::NormalSets), 1u);
    mSensor->mEnabledAndOn = false;
    EXPECT_EQ(Summary(*request), QStringList({"2 Motion", " 11 Position", "2 On", " 11 Pressure"}));
}

TEST_F(SummaryTest, GenericTypeAndUnitChooseSensorsAndSources)
{
    OstranaTest::FakeSensor* force = mHardware->AddSensor(NewHardwareID(), "Force", 5);
    Announce(force, "Push", "1", 9);
    Announce(mSensor, "Position", "1", 3);
    const auto request = Request(ZDataSummaryType::Sensor, {ZDataSummaryType::DataSource});
    // A type filter is stricter than an exclusion: Motion is turned on, but its only measurement
    // has type 3, not 9, so the sensor itself goes too.
    EXPECT_EQ(Summary(*request, DataSummaryFilter::VisibleOnly, ZData::GenericMeasurementType::Enum(9)),
              QStringList({"2 Force", " 11 Push"}));

    // A custom unit matches by its text against the text given to the result.
    CountedSource* custom = Add(Kind::UserEnteredDataMeasurement, "Beats");
    custom->_SetGenericTypeAndCustomUnit(ZData::GenericMeasurementType::None, "bpm", false, false);
    const auto column = Request(ZDataSummaryType::UserEnteredDataCategory, {ZDataSummaryType::DataSource});
    // This unit code only says that the unit is a text. Which text is meant comes with the last
    // argument of Summary, so "bpm" finds Beats and "Hz" finds nothing, though both calls pass the
    // same code.
    const auto customUnit = ZData::UnitType::Enum(0x8000);
    EXPECT_EQ(Summary(*column, DataSummaryFilter::VisibleOnly, ZData::GenericMeasurementType::None, customUnit, {},
                      "bpm"),
              QStringList({"17 !User Entered Data!", " 11 Beats"}));
    EXPECT_EQ(Summary(*column, DataSummaryFilter::VisibleOnly, ZData::GenericMeasurementType::None, customUnit, {},
                      "Hz"),
              QStringList({"17 !User Entered Data!"}));
}

TEST_F(SummaryTest, TheCalculationGroupsAppearByWhatTheyHold)
{
    // The groups come out in the order asked for here: 7, 8, 9, 10. Of these, only 7 appears while
    // empty.
    const auto request = Request(ZDataSummaryType::CalculationsCategory,
                                 {ZDataSummaryType::CalculationGroup, ZDataSummaryType::CalculatedConstantGroup,
                                  ZDataSummaryType::ExperimentalConstantGroup,
                                  ZDataSummaryType::ImmediateCalculationGroup});
    // The equation group is there even when empty.
    EXPECT_EQ(Summary(*request), QStringList({"18 !Calculations!", " 7"}));

    // Immediate calculations are listed twice. Area is no equation and goes to 8 and 10, Slope is
    // one and goes to 7 and 10. Range is of another kind and goes to 7 although its flag is false.
    Calculation(Kind::ImmediateCalculation, "Area", false);
    Calculation(Kind::ImmediateCalculation, "Slope", true);
    Calculation(Kind::ModelRangeMeasurement, "Range", false);
    EXPECT_EQ(Summary(*request), QStringList({"18 !Calculations!", " 7", "  11 Slope", "  11 Range", " 8",
                                              "  11 Area", " 10", "  11 Area", "  11 Slope"}));

    // The constant opens group 9, which takes its place between 8 and 10 instead of going to the
    // end.
    Source(Kind::ExperimentalConstant, "g");
    EXPECT_EQ(Summary(*request), QStringList({"18 !Calculations!", " 7", "  11 Slope", "  11 Range", " 8",
                                              "  11 Area", " 9", "  11 g", " 10", "  11 Area", "  11 Slope"}));
}

TEST_F(SummaryTest, TheImmediateCalculationGroupNeedsAnImmediateCalculation)
{
    // The request has no children, yet the group lists its sources: it does not need a DataSource
    // group below it.
    const auto request = Request(ZDataSummaryType::ImmediateCalculationGroup);
    // It has the same generic type as Area below, so nothing but its kind can keep it out of the
    // group.
    Source(Kind::ExperimentalConstant, "g", 4);
    EXPECT_EQ(Summary(*request), QStringList());
    Calculation(Kind::ImmediateCalculation, "Area", false)
        ->_SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Enum(4), ZData::UnitType::None, true, false,
                                     false);
    EXPECT_EQ(Summary(*request), QStringList({"10", " 11 Area"}));
    // An excluded one is not listed, and leaves no empty group behind.
    EXPECT_EQ(Summary(*request, DataSummaryFilter::VisibleOnly, kAnyType, kAnyUnit,
                      {ZData::GenericMeasurementType::Enum(4)}),
              QStringList());
}

TEST_F(SummaryTest, SystemRunParametersAreReferencesAndUserOnesAreSources)
{
    const ExperimentUID userParameter = NewID();
    // A return of 0 means that the parameter was added.
    ASSERT_EQ(Parameters()->AddRunParameter(userParameter, "Mass", ZData::DataParameter::Attribute::UserParameter),
              0);
    // The source carries the identifier of the parameter, which ties the two together and lets the
    // category list it as a source.
    Add(Kind::RunParameterMeasurement, "Mass", userParameter);
    // No parameter stands behind this source, so the category must not show it.
    Add(Kind::RunParameterMeasurement, "Loose");

    // The names of the system parameters are not written down here. The expected lines are built
    // from the repository's own parameter list, in its order and without the user's parameter. The
    // 1 at the end of each line is the data group as Dump prints it.
    QStringList expected{"28"};
    QList<ExperimentUID> ids;
    Parameters()->GetDataParameterList(ZData::DataParameter::DataGroup::Run, ids);
    for (const ExperimentUID& id : ids) {
        auto group = ZData::DataParameter::DataGroup::None;
        QString name;
        auto attributes = ZData::DataParameter::Attribute::None;
        Parameters()->GetDataParameterInfo(id, group, name, attributes);
        if (id != userParameter)
            expected << QString(" 13 %1 1").arg(name);
    }
    // With no system parameter at all, the heading "28" would match by itself and the test would
    // show nothing.
    ASSERT_GT(expected.size(), 1);
    EXPECT_EQ(Summary(*Request(ZDataSummaryType::SystemRunParameters)), expected);
    EXPECT_EQ(Summary(*Request(ZDataSummaryType::RunParametersCategory, {ZDataSummaryType::DataSource})),
              QStringList({"27", " 11 Mass"}));
}

TEST_F(SummaryTest, UnexpectedCombinationsAreLoggedAndAddNothing)
{
    // The capture has to exist before the requests run, as it is what the message checks below
    // read.
    AdapterLogCapture log;
    auto request = std::make_unique<ZDataSummaryDefinition>();
    // The data sets are asked for directly below the root, with no source above them that could
    // own any.
    request->AddChildGroup(ZDataSummaryType::DataSet);
    request->AddChildGroup(ZDataSummaryType::CalculatedConstantGroup)->AddChildGroup(ZDataSummaryType::DataSource);
    Calculation(Kind::ImmediateCalculation, "Area", false);
    // Data sources below a constant group are fine; below the data-set request only the log speaks.
    EXPECT_EQ(Summary(*request), QStringList({"8", " 11 Area"}));
    EXPECT_TRUE(log.Captured().contains("ZDataRepository::ConstructDataSummaryGroup: Unexpected data summary type 1 "
                                        "in data summary for data set."));

    ZDataSummary result;
    // The group is filled by a direct call, which allows a parent of type 7 with a bare DataSource
    // request. The message reports the type of the parent.
    ZDataSummary* group = result.AddChildGroup(ZDataSummaryType::CalculationGroup);
    mRepository->ConstructDataSummaryGroup(*group, *Request(ZDataSummaryType::DataSource),
                                           DataSummaryFilter::VisibleOnly, ZData::DataSetFilter::NormalSets, kAnyType,
                                           kAnyUnit, {});
    EXPECT_EQ(group->GetChildCount(), 0);
    EXPECT_TRUE(log.Captured().contains(
        "ZDataRepository::ConstructDataSummaryGroup: Unexpected data summary type 7 in data summary"));
}

// Runs over a catalogue whose sensor group 24 holds the position sensors.
class RepositoryDataTest : public SummaryTest
{
protected:
    void SetUp() override
    {
        // The catalogue member is constructed before SetUp runs, so its text is in place when
        // Load() is called after the base fixture is ready.
        SummaryTest::SetUp();
        OstranaTest::HardwareCatalogueFolder::Load();
    }
    // The group covers the ids 500 to 501. The GPS test takes 500 as a position sensor and 7 as
    // one outside the group.
    OstranaTest::HardwareCatalogueFolder mCatalogue{QStringLiteral(
        "<Datasheets><Sensors/><SensorGroups><Group ID=\"24\" SensorIDs=\"500-501\"/></SensorGroups></Datasheets>")};
};

TEST_F(RepositoryDataTest, GPSDataIsAskedOfTheFirstMeasurementOfEachPositionSensor)
{
    OstranaTest::FakeSensor* gps = mHardware->AddSensor(NewHardwareID(), "GPS", 500);
    OstranaTest::FakeMeasurement* latitude = Announce(gps, "Latitude");
    OstranaTest::FakeMeasurement* longitude = Announce(gps, "Longitude");
    OstranaTest::FakeSensor* force = mHardware->AddSensor(NewHardwareID(), "Force", 7);
    OstranaTest::FakeMeasurement* push = Announce(force, "Push");
    EXPECT_FALSE(mRepository->HasGPSData());

    Start();
    // Data goes to the second measurement and to another sensor, but not to Latitude, the first
    // one announced and the only one that counts here.
    longitude->SendSeries(0.0, 0.1, 3);
    push->SendSeries(0.0, 0.1, 3);
    mRepository->StopCollectingRunData();
    // Only the second measurement of the position sensor holds data.
    EXPECT_FALSE(mRepository->HasGPSData());

    Start(ZData::RecordingMode::Continuous, ZData::MaxTimeValue, 2);
    // Now the first measurement has values, and the answer changes.
    latitude->SendSeries(0.0, 0.1, 2);
    mRepository->StopCollectingRunData();
    EXPECT_TRUE(mRepository->HasGPSData());
    // A deleted measurement is passed over: the next one of its sensor is asked instead.
    mHardware->RemoveMeasurement(latitude, true);
    ASSERT_TRUE(SourceOf(latitude)->IsDeleted());
    EXPECT_TRUE(mRepository->HasGPSData());
    // With both measurements deleted the answer is false, although Push still holds data: its
    // sensor is not in the position group.
    mHardware->RemoveMeasurement(longitude, true);
    ASSERT_TRUE(SourceOf(longitude)->IsDeleted());
    EXPECT_FALSE(mRepository->HasGPSData());
}

TEST_F(RepositoryDataTest, SensorRunsAreFoundByTheirSetIdentifier)
{
    Sensor motion = AddSensor("Distance", 0.1);
    Start();
    mRepository->StopCollectingRunData();
    const ExperimentUID run = Parameters()->GetUniqueRunGroupID(1);
    // No values were sent, so a run counts as soon as a measurement has a set with its identifier,
    // even an empty one.
    EXPECT_TRUE(mRepository->DoesAnySensorMeasurementHaveRun(run));
    EXPECT_FALSE(mRepository->DoesAnySensorMeasurementHaveRun(NewID()));
    // Deleted measurements count too.
    mHardware->RemoveMeasurement(motion.mHardware, true);
    ASSERT_TRUE(motion.mMeasurement->IsDeleted());
    EXPECT_TRUE(mRepository->DoesAnySensorMeasurementHaveRun(run));
}

TEST_F(RepositoryDataTest, ReadTransportsHoldTheRunsSensorSetsInListOrder)
{
    Sensor first = AddSensor("Distance", 0.1);
    Sensor second = AddSensor("Force", 0.1);
    Start();
    // Only the first sensor sends values. The second keeps an empty set, which the two kinds of
    // read transport treat differently.
    first.mHardware->SendSeries(0.0, 0.1, 4);
    mRepository->StopCollectingRunData();

    // The transport of a whole run includes the empty set as an entry with a count of 0. The test
    // owns the returned object.
    std::unique_ptr<ZData::IMultiMeasurementDataTransport> all(
        mRepository->GetDataTransportForSensorMeasurements(1, true, 0));
    ASSERT_EQ(all->NumContainedMeasurements(), 2);
    EXPECT_EQ(all->GetMeasurementDataTransport(0)->GetDataMeasurement(),
              first.mMeasurement->GetDataMeasurementInterface());
    EXPECT_EQ(all->GetMeasurementDataTransport(0)->GetDataCount(), 4u);
    EXPECT_EQ(all->GetMeasurementDataTransport(1)->GetDataMeasurement(),
              second.mMeasurement->GetDataMeasurementInterface());
    EXPECT_EQ(all->GetMeasurementDataTransport(1)->GetDataCount(), 0u);

    // Run 2 was never recorded. The result is an empty transport, not a null pointer.
    std::unique_ptr<ZData::IMultiMeasurementDataTransport> none(
        mRepository->GetDataTransportForSensorMeasurements(2, true, 0));
    EXPECT_EQ(none->NumContainedMeasurements(), 0);

    // From given indexes, only sets with data; a measurement not in the map starts at 0.
    std::unique_ptr<ZData::IMultiMeasurementDataTransport> fromStart(
        mRepository->GetDataTransportForSensorMeasurementsAtIndex(1, true, {}));
    ASSERT_EQ(fromStart->NumContainedMeasurements(), 1);
    EXPECT_EQ(fromStart->GetMeasurementDataTransport(0)->GetStartingDataIndex(), 0u);
    EXPECT_EQ(fromStart->GetMeasurementDataTransport(0)->GetDataCount(), 4u);
    // Of the 4 values with indexes 0 to 3, a start at 3 leaves 4 - 3 = 1.
    std::unique_ptr<ZData::IMultiMeasurementDataTransport> later(
        mRepository->GetDataTransportForSensorMeasurementsAtIndex(1, true, {{first.mMeasurement->GetID(), 3u}}));
    ASSERT_EQ(later->NumContainedMeasurements(), 1);
    EXPECT_EQ(later->GetMeasurementDataTransport(0)->GetStartingDataIndex(), 3u);
    EXPECT_EQ(later->GetMeasurementDataTransport(0)->GetDataCount(), 1u);
}

TEST_F(RepositoryDataTest, TheWriteTransportCarriesThePagesValuesIntoTheSets)
{
    Sensor first = AddSensor("Distance", 0.1);
    Sensor second = AddSensor("Force", 0.1);
    Start();
    first.mHardware->SendSeries(0.0, 0.1, 3);
    mRepository->StopCollectingRunData();
    std::unique_ptr<ZData::IMultiMeasurementDataTransport> read(
        mRepository->GetDataTransportForSensorMeasurements(1, true, 0));
    // The window belongs to the transport held in read, which has to outlive its use.
    const ZData::IMeasurementDataTransport* window = read->GetMeasurementDataTransport(0);
    // Kept in a local object because the write transport below is handed a bare pointer into it.
    // The text must stay alive and unchanged until the synchronization is done.
    const QByteArray text(window->GetEncodedDataForTransport());

    std::unique_ptr<ZData::IMultiMeasurementDataTransport> write(mRepository->ConstructDataTransportObject());
    EXPECT_EQ(write->NumContainedMeasurements(), 0);
    // The set belongs to the second sensor, which sent nothing in run 1. The 3 values found in it
    // at the end can only have come through the transport.
    ZDataSet* target = second.mMeasurement->GetDataSet(ZData::DataParameter::DataGroup::Run, 1);
    ASSERT_NE(target, nullptr);
    // The encoding type comes from the same window as the text, since the two have to agree for
    // the values to be read back.
    write->AddMeasurementDataTransportForWrite(second.mMeasurement->GetID(), target->GetSetID(), 0, 3,
                                               window->GetDataTransportType(), text.constData(), 0.0);
    ASSERT_EQ(write->NumContainedMeasurements(), 1);
    EXPECT_EQ(mRepository->SynchronizeSensorMeasurementsViaDataTransport(1, write.get()), 0);
    EXPECT_EQ(target->GetDataSize(), 3u);
    // A null transport is accepted and gives 0, the same answer as the successful call.
    EXPECT_EQ(mRepository->SynchronizeSensorMeasurementsViaDataTransport(1, nullptr), 0);
}

TEST_F(RepositoryDataTest, TheExperimentClockFollowsThePageOnlyDuringARemoteRun)
{
    class Listener : public ZEventHandlerHost
    {
    public:
        void OnTime(ZData::IDataTimeSyncAndControl&, ZData::ZDataReplayTimeUpdatedEventArgs& args)
        {
            mTimes << args.mReplayTime.GetValue();
        }
        QList<double> mTimes;
    } listener;
    // No remote run is going on, so this call must not create the time sync object by itself.
    mRepository->SynchronizeExperimentClockTime(ZDataValue(1.5));
    EXPECT_EQ(mRepository->mSurrogateTimeSync, nullptr);

    mRepository->StartCollectingRemoteRunData(ZData::DataParameter::DataGroup::Run, 1, "Remote",
                                              ZData::RecordingMode::Continuous);
    ASSERT_NE(mRepository->mSurrogateTimeSync, nullptr);
    // Subscribing is possible only now, because the object appears with the start of the remote
    // run.
    mRepository->mSurrogateTimeSync->ReplayTimeSyncEvent.Subscribe(
        ZTwoArgDelegate<Listener, Listener, ZData::IDataTimeSyncAndControl&, ZData::ZDataReplayTimeUpdatedEventArgs&>(
            &listener, &Listener::OnTime));
    mRepository->SynchronizeExperimentClockTime(ZDataValue(2.25));
    // The list holds 2.25 alone: the time sent during the run arrives once, and the earlier 1.5 is
    // not delivered later.
    EXPECT_EQ(listener.mTimes, QList<double>({2.25}));
    // Ends the remote run while the subscribed listener, a local object, still exists.
    mRepository->StopCollectingRemoteRunData();
}
