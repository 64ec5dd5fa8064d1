/*
 * Checks ZTimeMeasurement in its two roles: a master that stands alone, and a proxy that is built
 * on a master and shows that master's names, unit and formatter. A proxy's data sets follow its
 * associations, and the master itself serves as the association when there is no other input. The
 * tests attach listeners to a measurement, act on it, its master or its inputs, and then compare
 * the event log, the associations or the time values.
 */
#include "Sources/AxisFixture.h"
#include "Sources/EventLog.h"

#include "DataSets/ZDataSegment.h"
#include "Storage/IDataStorage.h"

#include <QDomDocument>

namespace {

using ZData::DataSourceType;

// Every event a data source raises, with its sender.
struct SourceEvents : ZEventHandlerHost
{
    // The delegates bind this object, so a recorder must not move while the source can still raise
    // events.
    explicit SourceEvents(ZData::IDataSource& source)
    {
        using namespace ZData;
        source.NameChangedEvent.Subscribe(D<ZNameChangedEventArgs>(this, &SourceEvents::OnName));
        source.DefaultUnitChangedEvent.Subscribe(D<ZUnitChangedEventArgs>(this, &SourceEvents::OnUnit));
        source.DefaultNumberFormatterEvent.Subscribe(
            D<ZNumberFormatterChangedEventArgs>(this, &SourceEvents::OnFormatter));
        source.SourceDeletedEvent.Subscribe(D<ZDataSourceDeletedEventArgs>(this, &SourceEvents::OnDeleted));
    }
    // The constructor above can use this alias because member function bodies are compiled as if
    // the whole class were already declared.
    template <class Args>
    using D = ZTwoArgDelegate<SourceEvents, SourceEvents, ZData::IDataSource&, Args&>;
    void OnName(ZData::IDataSource& s, ZData::ZNameChangedEventArgs& a) { Log(s, "name " + a.mNewName); }
    void OnUnit(ZData::IDataSource& s, ZData::ZUnitChangedEventArgs& a) { Log(s, QString("unit %1").arg(a.mNewUnit)); }
    void OnFormatter(ZData::IDataSource& s, ZData::ZNumberFormatterChangedEventArgs&) { Log(s, "formatter"); }
    void OnDeleted(ZData::IDataSource& s, ZData::ZDataSourceDeletedEventArgs&) { Log(s, "deleted"); }
    // Both lists grow together, so an entry and its sender share an index. This holds only until a
    // test clears mLog alone.
    void Log(ZData::IDataSource& sender, const QString& what)
    {
        mLog << what;
        mSenders << &sender;
    }
    QStringList mLog;
    // Serves to compare identity; after a source is destroyed its entry here dangles and must not
    // be followed.
    QList<ZData::IDataSource*> mSenders;
};

class TimeTest : public AxisTest
{
protected:
    // Belongs to the repository, unlike the proxies below, so tests never delete it.
    ZTimeMeasurement* MasterTime() const { return mRepository->GetMasterTimeMeasurement(); }
    // A proxy of the master time for no bundle, owned by the test.
    std::unique_ptr<ZTimeMeasurement> Proxy(bool dateTime = false)
    {
        ZTimeMeasurement* master =
            dateTime ? mRepository->GetMasterDateTimeMeasurement() : mRepository->GetMasterTimeMeasurement();
        // The null last argument stands for the bundle. As a local in the test body the proxy is
        // destroyed before the fixture is torn down, while the master still exists.
        return std::make_unique<ZTimeMeasurement>(QUuid::createUuid(), dateTime, master, nullptr);
    }
};

TEST_F(TimeTest, TheTwoFlavoursAnswerTheirFixedValues)
{
    struct Case
    {
        bool dateTime;
        ZData::IndependentMeasurementType::Enum type;
        int unit;
        QString name;
        QString shortName;
        QString symbol;
    };
    const Case cases[] = {
        {false, ZData::IndependentMeasurementType::Time, 256, "?Time?", "?time?", "?t?"},
        {true, ZData::IndependentMeasurementType::DateTime, 0, "?DateTimeMeas?", "?DateTimeMeasSN?",
         "?DateTimeSymbol?"},
    };
    for (const Case& c : cases) {
        // No master is passed, and that alone makes the object answer IsMaster with true below.
        ZTimeMeasurement time(QUuid::createUuid(), c.dateTime);
        ZData::IIndependentMeasurement& axis = time;
        EXPECT_EQ(axis.GetDataSourceType(), DataSourceType::TimeMeasurement);
        EXPECT_EQ(axis.GetSourceFamily(), 1);
        EXPECT_EQ(axis.GetIndependentMeasurementType(), c.type);
        EXPECT_EQ(axis.GetIndependentVariableType(), ZData::IndependentVariableType::Time);
        EXPECT_EQ(axis.GetBufferStorageType(), ZData::BufferStorageType::Numeric);
        EXPECT_EQ(axis.GetBaseUnit(), c.unit);
        EXPECT_EQ(axis.GetDefaultUnit(), c.unit);
        EXPECT_EQ(axis.GetMeasurementName(), c.name);
        EXPECT_EQ(axis.GetLongName(), c.name);
        EXPECT_EQ(axis.GetShortName(), c.shortName);
        EXPECT_EQ(axis.GetSymbolName(), c.symbol);
        EXPECT_EQ(axis.GetDataGroup(), ZData::DataParameter::DataGroup::Run);
        EXPECT_EQ(axis.GetGenericMeasurementType(), 1);
        EXPECT_TRUE(axis.IsMaster());
        EXPECT_TRUE(time.GetSaveFlag());
        ZDataValue low;
        ZDataValue high;
        // Both flavours give the same range, 0 to 10, whatever their unit.
        axis.GetDefaultDataRange(low, high);
        EXPECT_EQ(low.GetValue(), 0.0);
        EXPECT_EQ(high.GetValue(), 10.0);
        axis.SetDefaultAccuracy(0.25);
        EXPECT_EQ(axis.GetIndependentVariableDefaultAccuracy(), 0.25);
    }
}

TEST_F(TimeTest, TheAutomaticSetIsNeverAnnounced)
{
    // Subscribed before anything is added, so an announcement of the automatic set would be
    // counted.
    EventCounter<ZData::IDataMeasurement, ZData::ZDataSetAddedEventArgs> added(MasterTime()->DataSetAddedEvent);
    MasterTime()->AddDataSetToList(MasterTime()->GetDataSet(ZData::AutoSetID));
    EXPECT_EQ(added.mCount, 0);
    SourceMeasurement* source = AddSource();
    source->AddRun(1);
    // The one event counted by now belongs to the run; the automatic set has still added nothing.
    MasterTime()->EvaluateAssociations();
    EXPECT_EQ(added.mCount, 1);
}

TEST_F(TimeTest, AProxyShowsItsMastersNamesUnitsAndFormatterAndPassesChangesOn)
{
    auto proxy = Proxy();
    EXPECT_FALSE(proxy->IsMaster());
    EXPECT_TRUE(proxy->IsInternal());
    EXPECT_FALSE(proxy->GetSaveFlag());
    // The automatic set is there from construction, before the proxy has any association, and
    // starts with a regular interval of 0.1.
    ZDataSet* automatic = proxy->GetDataSet(ZData::AutoSetID);
    ASSERT_NE(automatic, nullptr);
    EXPECT_EQ(automatic->GetDependentDataInterval(), 0.1);
    EXPECT_EQ(proxy->GetRegularInterval(), 0.1);

    SourceEvents events(*proxy);
    // The name is written through to the master, and the master's change comes back as an event.
    // The listener must see it exactly once and with the proxy as sender, not the master.
    proxy->SetLongName(QStringLiteral("Clock"));
    EXPECT_EQ(MasterTime()->GetLongName(), QStringLiteral("Clock"));
    EXPECT_EQ(proxy->GetLongName(), QStringLiteral("Clock"));
    ASSERT_EQ(events.mLog, QStringList({"name Clock"}));
    EXPECT_EQ(events.mSenders.first(), static_cast<ZData::IDataSource*>(proxy.get()));

    events.mLog.clear();
    ZNumberFormatter formatter;
    formatter.SetFixedPrecision(5);
    proxy->SetNumberFormatter(formatter);
    // Once relayed from the master, once told by the proxy itself.
    EXPECT_EQ(events.mLog, QStringList({"formatter", "formatter"}));
    EXPECT_EQ(proxy->GetNumberFormatter().GetFixedPrecision(), 5);

    // Resetting a proxy must not undo the name, which its master holds.
    proxy->ResetDefaults();
    EXPECT_EQ(proxy->GetLongName(), QStringLiteral("Clock"));
    EXPECT_EQ(MasterTime()->GetLongName(), QStringLiteral("Clock"));
}

TEST_F(TimeTest, AProxyWhoseMasterGoesKeepsTheCopiesItTookAtConstruction)
{
    // Made outside the repository, so the test may delete it while the proxy still points to it.
    ZTimeMeasurement* master = new ZTimeMeasurement(QUuid::createUuid(), false);
    master->SetLongName(QStringLiteral("Master clock"));
    ZTimeMeasurement proxy(QUuid::createUuid(), false, master, nullptr);
    SourceEvents events(proxy);
    // The proxy has to notice this and drop its pointer. From then on it counts as a master itself
    // and answers from its own copies, and its listeners hear nothing of the switch.
    delete master;
    EXPECT_EQ(proxy.GetMaster(), nullptr);
    EXPECT_TRUE(proxy.IsMaster());
    EXPECT_EQ(proxy.GetLongName(), QStringLiteral("Master clock"));
    EXPECT_EQ(proxy.GetDefaultUnit(), 256);
    EXPECT_TRUE(events.mLog.isEmpty());
}

TEST_F(TimeTest, TheFirstInputReplacesTheMasterFallbackAndTheLastOneBringsItBack)
{
    auto proxy = Proxy();
    proxy->CheckAddMasterTimeAssociation();
    ASSERT_EQ(proxy->GetAssociations().size(), 1);
    EXPECT_EQ(proxy->GetAssociations().first()->mActualMeasurement, MasterTime());
    // A second call adds nothing, because the fallback is only for a proxy with no association.
    proxy->CheckAddMasterTimeAssociation();
    EXPECT_EQ(proxy->GetAssociations().size(), 1);

    SourceMeasurement* input = AddSource();
    // The count stays at one: the real input takes the place of the fallback and does not join it.
    proxy->AddAssociation(input->GetDataToken());
    ASSERT_EQ(proxy->GetAssociations().size(), 1);
    EXPECT_EQ(proxy->GetAssociations().first()->mActualMeasurement, input);

    proxy->RemoveAssociation(input->GetDataToken());
    ASSERT_EQ(proxy->GetAssociations().size(), 1);
    EXPECT_EQ(proxy->GetAssociations().first()->mActualMeasurement, MasterTime());

    // The input goes for good: the master comes back as well.
    proxy->AddAssociation(input->GetDataToken());
    // Here nobody calls the proxy; it has to learn from the removal in the repository that its
    // input is gone.
    mRepository->RemoveDataSourceFromList(input->GetID(), false);
    ASSERT_EQ(proxy->GetAssociations().size(), 1);
    EXPECT_EQ(proxy->GetAssociations().first()->mActualMeasurement, MasterTime());
}

TEST_F(TimeTest, AProxysAutomaticSetFollowsTheSetsItsInputsAreRestrictedTo)
{
    SourceMeasurement* input = AddSource();
    ZDataSet* a = input->AddRun(1);
    ZDataSet* b = input->AddRun(2);
    AppendTimes(*a, {0.0, 0.3});
    AppendTimes(*b, {0.0, 5.0});
    auto proxy = Proxy();
    ZDataToken token = input->GetDataToken();
    // The set ID narrows the association to run a. The proxy then holds a set under the same ID as
    // a, and none for b.
    token.SetDataSetID(a->GetSetID());
    proxy->AddAssociation(token);
    ZDataSet* automatic = proxy->GetDataSet(ZData::AutoSetID);
    ZDataSet* own = proxy->GetDataSet(a->GetSetID());
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(proxy->GetDataSet(b->GetSetID()), nullptr);
    EXPECT_EQ(IndependentValues(*automatic), std::vector<double>({0.0, 0.3}));

    // No call on the proxy is needed: a time appended to the input's run shows at once in the
    // matching set and in the automatic one.
    AppendTimes(*a, {0.7});
    EXPECT_EQ(IndependentValues(*own), std::vector<double>({0.0, 0.3, 0.7}));
    EXPECT_EQ(IndependentValues(*automatic), std::vector<double>({0.0, 0.3, 0.7}));
    // Run b lies outside the restriction, so 6.0 must not reach the automatic set.
    AppendTimes(*b, {6.0});
    EXPECT_EQ(IndependentValues(*automatic), std::vector<double>({0.0, 0.3, 0.7}));

    // A proxy destroys what it no longer follows.
    proxy->RemoveAssociation(token);
    proxy->CheckAddMasterTimeAssociation();
    EXPECT_EQ(proxy->GetDataSet(a->GetSetID()), nullptr);
    // A negative index means not found, so the set is not kept among the deleted ones either.
    EXPECT_LT(proxy->FindIndexOfDeletedDataSet(a->GetSetID()), 0);
}

TEST_F(TimeTest, ResumingTurnsTheRunAndAutomaticSetsIntoStoredValues)
{
    SourceMeasurement* input = AddSource();
    ZDataSet* run = input->AddRun(1, 0.1);
    // From 0.0 to 0.5 in steps of 0.1 gives six values with both ends counted, which is the size
    // expected after resuming.
    FillRegular(*run, 0.0, 0.5);
    auto proxy = Proxy();
    ZDataToken token = input->GetDataToken();
    token.SetDataSetID(run->GetSetID());
    proxy->AddAssociation(token);
    ZDataSet* own = proxy->GetDataSet(run->GetSetID());
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(own->IndependentDataHasRegularInterval());
    // Only the run's ID is passed, yet the automatic set gives up its regular interval too. The
    // values already there must survive the change, hence the size check at the end.
    proxy->ResumeCollectingData(run->GetSetID(), ZData::RecordingMode::Continuous);
    EXPECT_FALSE(own->IndependentDataHasRegularInterval());
    EXPECT_FALSE(proxy->GetDataSet(ZData::AutoSetID)->IndependentDataHasRegularInterval());
    EXPECT_EQ(IndependentValues(*own).size(), 6u);
}

TEST_F(TimeTest, DestroyingAProxyTellsItsListenersOnceAfterItsAssociationsAreGone)
{
    auto proxy = Proxy();
    proxy->CheckAddMasterTimeAssociation();
    SourceEvents events(*proxy);
    // reset() empties the unique_ptr before it deletes the object, so a handler that runs during
    // destruction needs this separate pointer.
    ZTimeMeasurement* raw = proxy.get();
    // Starts at -1 to tell a probe that never ran from one that ran and found no associations.
    int associationsWhenTold = -1;
    // Unlike SourceEvents it queries the measurement from inside the handler, so the deleted event
    // has to be raised while the associations can still be read. Both pointers must be set before
    // it subscribes.
    struct Probe : ZEventHandlerHost
    {
        ZTimeMeasurement* axis;
        int* count;
        void On(ZData::IDataSource&, ZData::ZDataSourceDeletedEventArgs&) { *count = axis->GetAssociations().size(); }
    } probe;
    probe.axis = raw;
    probe.count = &associationsWhenTold;
    raw->SourceDeletedEvent.Subscribe(
        ZTwoArgDelegate<Probe, Probe, ZData::IDataSource&, ZData::ZDataSourceDeletedEventArgs&>(&probe, &Probe::On));
    proxy.reset();
    EXPECT_EQ(events.mLog, QStringList({"deleted"}));
    EXPECT_EQ(associationsWhenTold, 0);
}

TEST_F(TimeTest, AMasterSavesWhetherItsAccuracyIsFixedAndAProxySavesNothing)
{
    QDomDocument document;
    QDomElement saved = document.createElement(QStringLiteral("MasterTimeMeasurement"));
    // Setting an accuracy also marks it as fixed, and that mark is what the attribute saves as
    // "1".
    MasterTime()->SetDefaultAccuracy(0.5);
    MasterTime()->Save(saved);
    EXPECT_EQ(saved.attribute(QStringLiteral("UsingGlobalDefaultAccuracy")), QStringLiteral("1"));

    ZTimeMeasurement opened(QUuid::createUuid(), false);
    opened.Open(saved);
    EXPECT_TRUE(opened.IsAccuracyFixed());
    // Opening an element that lacks the attribute must not turn the flag off.
    QDomElement without = document.createElement(QStringLiteral("MasterTimeMeasurement"));
    opened.Open(without);
    EXPECT_TRUE(opened.IsAccuracyFixed());

    auto proxy = Proxy();
    QDomElement nothing = document.createElement(QStringLiteral("Proxy"));
    // In line with its save flag being false, a proxy leaves the element without attributes or
    // children.
    proxy->Save(nothing);
    EXPECT_TRUE(nothing.attributes().isEmpty());
    EXPECT_FALSE(nothing.hasChildNodes());
}

} // namespace
