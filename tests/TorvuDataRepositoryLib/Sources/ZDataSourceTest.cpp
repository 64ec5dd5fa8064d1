/*
 * Pins down which events a data source raises, in what order, and what it keeps through saving,
 * opening and the deletion of related sources. In the event tests a SourceEventLog is attached to
 * a source, setters run, and the raised events are compared as short texts in which old and new
 * values are joined by ">". Take hands back the entries so far and empties the log, so each
 * expected list covers only the calls since the previous Take. The XML tests go through a
 * QDomElement, and the relationship test finds live sources through a registered repository, which
 * is state outside any single source.
 */
#include "EventLog.h"
#include "TestDataSource.h"

#include "Repository/IRepository.h"

#include <QDomDocument>
#include <gtest/gtest.h>

#include <cmath>

namespace {

using ZData::ErrorUncertaintyType;

// The element becomes the document's root, so the caller must pass a document that has no root
// element yet.
QDomElement NewElement(QDomDocument& document)
{
    QDomElement element = document.createElement("DataSource");
    document.appendChild(element);
    return element;
}

// Each value is set twice in a row, so sixteen calls must leave eight entries. The first call of a
// pair has to differ from what a new source starts with, or its entry would be missing.
TEST(ZDataSourceTest, EachSetterRaisesOnceOnAChangeAndNothingOnAnEqualValue)
{
    TestDataSource source;
    SourceEventLog log(source);
    source.SetLongName("Position");
    source.SetLongName("Position");
    source.SetShortName("Pos");
    source.SetShortName("Pos");
    source.SetSymbolName("x");
    source.SetSymbolName("x");
    source.SetVisible(false);
    source.SetVisible(false);
    source.SetNamingConvention(ZData::NamingConventionID::SymbolName);
    source.SetNamingConvention(ZData::NamingConventionID::SymbolName);
    source.SetShowUnits(false);
    source.SetShowUnits(false);
    source.SetShowMeasurementSymbol(true);
    source.SetShowMeasurementSymbol(true);
    // The precision is changed on a local formatter, and the source hears of it only through
    // SetNumberFormatter. That is why the log holds a single formatter entry.
    ZNumberFormatter formatter = source.GetNumberFormatter();
    formatter.SetFixedPrecision(7);
    source.SetNumberFormatter(formatter);
    source.SetNumberFormatter(formatter);
    // The number after "name" tells which name changed: 2 for long, 1 for short, 3 for symbol. The
    // old name was empty, so nothing stands before the ">".
    EXPECT_EQ(log.Take(), QStringList({"name 2 >Position", "name 1 >Pos", "name 3 >x", "visible 1>0",
                                       "convention 2>3", "units 0", "symbol 1", "formatter"}));
    // SetInternal hides without an event.
    source.SetInternal(false);
    // SetVisible(false) above left the source hidden, so the true seen here can only come from
    // SetInternal(false).
    EXPECT_TRUE(source.IsVisible());
    EXPECT_TRUE(log.Take().isEmpty());
}

// The setters run before a log is attached. The log must then be empty, which shows that earlier
// changes are not replayed to a late subscriber.
TEST(ZDataSourceTest, RaisesNothingWithoutSubscribers)
{
    TestDataSource source;
    source.SetLongName("a");
    source.SetDefaultUnit(ZData::UnitType::Seconds);
    source.SetDefaultAccuracy(0.5);
    SourceEventLog log(source);
    EXPECT_TRUE(log.Take().isEmpty());
}

// The steps build on one another, since each expected old value is the state left by the step
// before. In the log None is -1, Seconds 256, Minutes 259, Hours 260 and Custom 32768.
TEST(ZDataSourceTest, UnitSettersRaiseInOrder)
{
    struct Step
    {
        const char* action;
        QStringList events;
    };
    TestDataSource source;
    SourceEventLog log(source);
    source.SetDefaultUnit(ZData::UnitType::Seconds);
    // With no base unit set, a normal default unit changes alone and the base stays None.
    EXPECT_EQ(log.Take(), QStringList({"default -1>256"}));
    EXPECT_EQ(source.GetBaseUnit(), ZData::UnitType::None);

    source.SetCustomUnit("furlong", false);
    // A custom unit takes over both roles, and the base event comes before the default event.
    EXPECT_EQ(log.Take(), QStringList({"base -1>32768", "default -1>32768"}));
    EXPECT_EQ(source.GetBaseUnit(), ZData::UnitType::Custom);
    EXPECT_EQ(source.GetDefaultUnit(), ZData::UnitType::Custom);
    EXPECT_EQ(source.GetDefaultUnitString(), "furlong");
    QList<ZData::UnitInfo> units;
    source.GetListOfValidUnits(units);
    // This is an assertion that ends the test, because at(0) below needs an entry to read.
    ASSERT_EQ(units.size(), 1);
    EXPECT_EQ(units.at(0).id, ZData::UnitType::Custom);
    EXPECT_EQ(units.at(0).name, "furlong");

    source.SetCustomUnit("furlong", false);
    EXPECT_TRUE(log.Take().isEmpty());
    source.SetCustomUnit("chain", false);
    // A new text for the custom unit counts as a change although the unit number stays 32768. A
    // listener that compares only the two numbers would miss it.
    EXPECT_EQ(log.Take(), QStringList({"base 32768>32768", "default 32768>32768"}));

    // A normal default unit over a custom base unit replaces both and drops the text.
    source.SetDefaultUnit(ZData::UnitType::Minutes);
    EXPECT_EQ(log.Take(), QStringList({"base 32768>259", "default 32768>259"}));
    EXPECT_EQ(source.GetBaseUnit(), ZData::UnitType::Minutes);
    EXPECT_FALSE(source.HasCustomUnit());

    // Generic type and base unit: the default follows only when asked.
    source.SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Enum(3), ZData::UnitType::Seconds, false, false);
    EXPECT_EQ(log.Take(), QStringList({"base 259>256"}));
    EXPECT_EQ(source.GetDefaultUnit(), ZData::UnitType::Minutes);
    // With the third argument true the default moves along with the base, from 259 to 260. In the
    // call before it was false, so the default stayed at Minutes while the base went to Seconds.
    source.SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Enum(3), ZData::UnitType::Hours, true, false);
    EXPECT_EQ(log.Take(), QStringList({"base 256>260", "default 259>260"}));
    EXPECT_EQ(source.GetGenericMeasurementType(), 3);
}

TEST(ZDataSourceTest, ErrorUncertaintyGettersFollowTheType)
{
    TestDataSource source;
    source.SetDefaultAccuracy(0.01);
    source.SetMinimumErrorUncertainty(0.1, ErrorUncertaintyType::FixedValue);
    source.SetMaximumErrorUncertainty(0.2, ErrorUncertaintyType::FixedValue);
    source.SetMinimumErrorUncertainty(1.0, ErrorUncertaintyType::Percentage);
    source.SetMaximumErrorUncertainty(2.0, ErrorUncertaintyType::Percentage);
    // The types DefaultAccuracy and DataSets share one stored minimum and one stored maximum. The
    // 5.0 set here is read back under DataSets, and the 6.0 set below under DataSets is read back
    // under DefaultAccuracy.
    source.SetMinimumErrorUncertainty(5.0, ErrorUncertaintyType::DefaultAccuracy);
    source.SetMaximumErrorUncertainty(6.0, ErrorUncertaintyType::DataSets);
    struct Case
    {
        ErrorUncertaintyType::Enum type;
        double minimum;
        double maximum;
    };
    // In the first row the minimum is the default accuracy, 0.01, and not the 5.0 that was set for
    // that same type.
    const Case cases[] = {
        {ErrorUncertaintyType::DefaultAccuracy, 0.01, 6.0},
        {ErrorUncertaintyType::FixedValue, 0.1, 0.2},
        {ErrorUncertaintyType::Percentage, 1.0, 2.0},
        {ErrorUncertaintyType::DataSets, 5.0, 6.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(source.GetMinimumErrorUncertainty(c.type), c.minimum) << c.type;
        EXPECT_EQ(source.GetMaximumErrorUncertainty(c.type), c.maximum) << c.type;
    }
}

TEST(ZDataSourceTest, ErrorChangesRaiseOncePerChangeWithNanAlwaysAChange)
{
    TestDataSource source;
    SourceEventLog log(source);
    // These three calls raise nothing on a new source, so their values count as equal to its
    // starting ones.
    source.SetDefaultAccuracy(1e-6);
    source.SetErrorUncertaintyType(ErrorUncertaintyType::DefaultAccuracy);
    source.SetMinimumErrorUncertainty(0.0, ErrorUncertaintyType::FixedValue);
    EXPECT_TRUE(log.Take().isEmpty());
    // NaN is unequal even to itself, so setting it twice gives two events. The type and the data
    // token add one each, which makes four.
    source.SetDefaultAccuracy(std::nan(""));
    source.SetDefaultAccuracy(std::nan(""));
    source.SetErrorUncertaintyType(ErrorUncertaintyType::Percentage);
    source.SetMininumErrorUncertaintyDataToken(
        ZDataToken(ExperimentUID(QUuid::createUuid()), ZData::NullSetID, ZData::DataSourceType::Undefined,
                   ZData::UnitType::None));
    EXPECT_EQ(log.Take(), QStringList({"error", "error", "error", "error"}));

    // A source of type ExperimentalConstant stays silent, although both calls move away from the
    // starting accuracy and type.
    TestDataSource constant(ZData::DataSourceType::ExperimentalConstant);
    SourceEventLog constantLog(constant);
    constant.SetDefaultAccuracy(0.5);
    constant.SetErrorUncertaintyType(ErrorUncertaintyType::FixedValue);
    EXPECT_TRUE(constantLog.Take().isEmpty());
}

TEST(ZDataSourceTest, CopyErrorPropertiesTellsTheTargetOnlyOnADifference)
{
    TestDataSource from;
    TestDataSource to;
    from.SetDefaultAccuracy(0.25);
    from.SetMaximumErrorUncertainty(3.0, ErrorUncertaintyType::FixedValue);
    SourceEventLog log(to);
    // Two properties differ, the accuracy and the fixed maximum, yet the target raises one event
    // for the whole copy. The log is on the target, as the source of the copy does not change.
    from.CopyErrorProperties(&to);
    EXPECT_EQ(log.Take(), QStringList({"error"}));
    EXPECT_EQ(to.GetDefaultAccuracy(), 0.25);
    EXPECT_EQ(to.GetMaximumErrorUncertainty(ErrorUncertaintyType::FixedValue), 3.0);
    from.CopyErrorProperties(&to);
    EXPECT_TRUE(log.Take().isEmpty());
}

TEST(ZDataSourceTest, OpenAppliesDefaultsAndLegacyRules)
{
    // A null genericName means that the row does not check the name.
    struct Case
    {
        const char* xml;
        int genericType;
        int convention;
        int defaultUnit;
        QString genericName;
    };
    // Missing attributes read as 0, which for the default unit is not the -1 of None. A
    // GenericType of 71 is turned into 34, while 1000 is kept and takes its name from
    // CustomGenMeasTypeString.
    const Case cases[] = {
        {"<DataSource/>", 0, 0, 0, QString()},
        {"<DataSource GenericType=\"71\" NamingConvention=\"3\" DefaultUnit=\"256\"/>", 34, 3, 256, QString()},
        {"<DataSource GenericType=\"1000\" CustomGenMeasTypeString=\"Wobble\"/>", 1000, 0, 0, "Wobble"},
    };
    for (const Case& c : cases) {
        QDomDocument document;
        ASSERT_TRUE(document.setContent(QString(c.xml)));
        QDomElement element = document.documentElement();
        TestDataSource source;
        // Starting from Minutes makes the unit read by Open a visible change, for example "default
        // 259>0" for the empty element.
        source.SetDefaultUnit(ZData::UnitType::Minutes);
        SourceEventLog log(source);
        source.Open(element);
        EXPECT_EQ(source.GetGenericMeasurementType(), c.genericType) << c.xml;
        EXPECT_EQ(source.GetNamingConvention(), c.convention) << c.xml;
        EXPECT_EQ(source.GetDefaultUnit(), c.defaultUnit) << c.xml;
        // Looks for one entry only, so other events raised by Open do not matter here.
        EXPECT_TRUE(log.mLog.contains(QString("default 259>%1").arg(c.defaultUnit))) << c.xml;
        if (!c.genericName.isNull())
            EXPECT_EQ(source.GetGenericName(), c.genericName);
    }
}

TEST(ZDataSourceTest, SaveAndOpenRoundTripCustomUnitRelationshipsAndTokenAccuracy)
{
    TestDataSource source;
    source.SetLongName("Force");
    source.SetShortName("F");
    source.SetSymbolName("F");
    source.SetMeasurementName("Force sensor");
    source.SetCustomUnit("kp", false);
    source.SetMinimumTypicalValue(-5.0);
    source.SetMaximumTypicalValue(5.0);
    source.SetDefaultAccuracy(0.125);
    source.SetUsePreferredColor(true);
    source.SetPreferredColor(ZColor(0xFF102030u));
    const ExperimentUID minSource(QUuid::createUuid());
    const ExperimentUID maxSource(QUuid::createUuid());
    source.SetErrorUncertaintyType(ErrorUncertaintyType::DataSets);
    // This token gets a data set, a type and a unit on purpose, so that the checks after Open can
    // show which parts are not kept.
    source.SetMininumErrorUncertaintyDataToken(
        ZDataToken(minSource, ExperimentUID(QUuid::createUuid()), ZData::DataSourceType::SensorMeasurement,
                   ZData::UnitType::Seconds));
    source.SetMaximumErrorUncertaintyDataToken(
        ZDataToken(maxSource, ZData::NullSetID, ZData::DataSourceType::SensorMeasurement, ZData::UnitType::None));
    const ExperimentUID related(QUuid::createUuid());
    source.AddDataSourceRelationship(ZDataRelationshipType::RemovedTogether, ZRelatedDataSourceType::VirtualMeasurement,
                                     related);

    QDomDocument document;
    QDomElement element = NewElement(document);
    source.Save(element);
    EXPECT_EQ(element.attribute("CustomUnitString"), "kp");
    // With the type DataSets, written as 3, the MinAccuracy and MaxAccuracy attributes hold the ID
    // of a data source instead of a number.
    EXPECT_EQ(element.attribute("AccuracyType"), "3");
    EXPECT_EQ(element.attribute("MinAccuracy"), minSource.toString());
    EXPECT_EQ(element.attribute("MaxAccuracy"), maxSource.toString());
    // The colour is written as an unsigned decimal number, so 0xFF102030 becomes the text
    // 4279246896.
    EXPECT_EQ(element.attribute("PreferredColor"), QString::number(0xFF102030u));

    // Built with a default ID, so the match with the saved source below has to come from the
    // element.
    TestDataSource opened(ZData::DataSourceType::UserEnteredDataMeasurement, ExperimentUID());
    opened.Open(element);
    EXPECT_EQ(opened.GetID(), source.GetID());
    EXPECT_EQ(opened.GetLongName(), "Force");
    EXPECT_EQ(opened.GetMeasurementName(), "Force sensor");
    EXPECT_EQ(opened.GetDefaultUnitString(), "kp");
    EXPECT_EQ(opened.GetBaseUnit(), ZData::UnitType::Custom);
    EXPECT_EQ(opened.GetDefaultUnit(), ZData::UnitType::Custom);
    EXPECT_EQ(opened.GetMinimumTypicalValue(), -5.0);
    EXPECT_EQ(opened.GetMaximumTypicalValue(), 5.0);
    EXPECT_EQ(opened.GetDefaultAccuracy(), 0.125);
    EXPECT_TRUE(opened.GetUsePreferredColor());
    EXPECT_EQ(opened.GetPreferredColor().GetColor(), 0xFF102030u);
    EXPECT_EQ(opened.GetErrorUncertaintyType(), ErrorUncertaintyType::DataSets);
    const ZDataToken expectedMin(minSource, ZData::NullSetID, ZData::DataSourceType::Undefined, ZData::UnitType::None);
    // Only the source ID survives the round trip. The data set ID, SensorMeasurement and Seconds
    // come back as NullSetID, Undefined and None.
    EXPECT_EQ(opened.GetMinimumErrorUncertaintyDataToken().GetDataSourceID(), minSource);
    EXPECT_EQ(opened.GetMinimumErrorUncertaintyDataToken().GetDataSetID(), ZData::NullSetID);
    EXPECT_EQ(opened.GetMinimumErrorUncertaintyDataToken().GetDataSourceType(), ZData::DataSourceType::Undefined);
    EXPECT_EQ(opened.GetMinimumErrorUncertaintyDataToken().GetUnitOfMeasure(), ZData::UnitType::None);
    EXPECT_EQ(opened.GetMaximumErrorUncertaintyDataToken().GetDataSourceID(), maxSource);
    EXPECT_EQ(opened.GetRelatedDataSourceIDs(ZDataRelationshipType::RemovedTogether, false), QList<ExperimentUID>{related});
    EXPECT_TRUE(
        opened.HasDataSourceRelationships(ZDataRelationshipType::RemovedTogether, ZRelatedDataSourceType::VirtualMeasurement));
}

// A repository that knows a few live sources.
class SourceRepository : public ZData::IRepository
{
public:
    // Registration lasts as long as the object. The destructor registers null and does not bring
    // back an earlier repository, so two of these should not overlap.
    SourceRepository() { ZData::RegisterRepository(this); }
    ~SourceRepository() override { ZData::RegisterRepository(nullptr); }
    // Searches the list in order, compares IDs at the time of the call and returns null for an
    // unknown ID.
    ZData::IDataSource* GetDataSource(const ExperimentUID& id) override
    {
        for (TestDataSource* source : mSources)
            if (source->GetID() == id)
                return source;
        return nullptr;
    }
    ZData::IDataMeasurement* GetDataMeasurement(const ExperimentUID&) const override { return nullptr; }
    // The pointers are not owned. A listed source must stay alive for as long as lookups can reach
    // it.
    QList<TestDataSource*> mSources;
};

// Only raises the event and leaves the object alive, so the same source can be recovered or
// deleted again afterwards.
void Delete(TestDataSource& source, bool recoverable)
{
    ZData::ZDataSourceDeletedEventArgs args(&source, recoverable);
    source.RaiseSourceDeletedEvent(args);
}

void Undelete(TestDataSource& source)
{
    ZData::ZDataSourceUndeletedEventArgs args(&source);
    source.RaiseSourceUndeletedEvent(args);
}

TEST(ZDataSourceTest, RelationshipsFollowDeletionAndRecoveryOfTheRelatedSource)
{
    SourceRepository repository;
    TestDataSource first;
    TestDataSource second;
    repository.mSources = {&first, &second};
    // Declared last and therefore destroyed first, while both related sources and the repository
    // still exist.
    TestDataSource owner;
    owner.AddDataSourceRelationship(ZDataRelationshipType::RemovedTogether, ZRelatedDataSourceType::VirtualMeasurement,
                                    first.GetID());
    // Adds the same relationship a second time. The list checked below holds this ID once, so
    // duplicates are dropped.
    owner.AddDataSourceRelationship(ZDataRelationshipType::RemovedTogether, ZRelatedDataSourceType::VirtualMeasurement,
                                    first.GetID());
    owner.AddDataSourceRelationship(ZDataRelationshipType::RemovedTogether, ZRelatedDataSourceType::VirtualMeasurement,
                                    second.GetID());
    // Both lambdas ask the owner anew on each call. The flag picks the list: false for active
    // relationships, true for those whose source was deleted but can come back.
    const auto active = [&owner] { return owner.GetRelatedDataSourceIDs(ZDataRelationshipType::RemovedTogether, false); };
    const auto deleted = [&owner] { return owner.GetRelatedDataSourceIDs(ZDataRelationshipType::RemovedTogether, true); };
    EXPECT_EQ(active(), QList<ExperimentUID>({first.GetID(), second.GetID()}));

    Delete(first, true);
    EXPECT_EQ(active(), QList<ExperimentUID>({second.GetID()}));
    EXPECT_EQ(deleted(), QList<ExperimentUID>({first.GetID()}));
    Undelete(first);
    // A recovered relationship goes to the end of the active list, so the order is now second,
    // first.
    EXPECT_EQ(active(), QList<ExperimentUID>({second.GetID(), first.GetID()}));
    EXPECT_TRUE(deleted().isEmpty());

    // The first call moves the relationship to the deleted list, and the second, not recoverable,
    // removes it from there too.
    Delete(second, true);
    Delete(second, false);
    EXPECT_EQ(active(), QList<ExperimentUID>({first.GetID()}));
    EXPECT_TRUE(deleted().isEmpty());
    // Here the final deletion comes without a recoverable one before it, and takes the
    // relationship straight out of the active list.
    Delete(first, false);
    EXPECT_TRUE(active().isEmpty());
}

TEST(ZDataSourceTest, DestructionTellsHoldersThatTheSourceIsGone)
{
    // Created on the heap so that it can be destroyed while the log still exists to be read.
    auto* source = new TestDataSource;
    SourceEventLog log(*source);
    delete source;
    EXPECT_EQ(log.mLog, QStringList({"deleted 0"}));
}

} // namespace
