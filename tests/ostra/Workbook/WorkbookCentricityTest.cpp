// Saved sensor measurements move onto live ones of the same kind after an
// open, and the pages follow.
#include "Workbook/WorkbookEngineFixture.h"

#include "FakeHardware.h"

#include "Events/ZDelegate.h"
#include "Sources/ISensorMeasurement.h"
#include "Timers/ZTimer.h"
#include "Timers/ZTimerElapsedEventArgs.h"
#include "Zelka/MeasurementEventArgs.h"
#include "request/JSONText.h"

#include <QElapsedTimer>
#include <QThread>

#include <memory>
#include <vector>

namespace {

using OstranaTest::FakeMeasurement;
using OstranaTest::FakeSensor;

// Ids are compared as text in braces, the default form of toString, so an expected id has to come
// through here. The reference test also feeds in the bare form and still expects braces back.
std::string Braced(const ExperimentUID& id)
{
    return id.toString().toStdString();
}

// Every display kind with a reference to the measurement; "@" stands for its id.
const char* const kReferencingPage = R"({"pageName": "One", "items": [
  {"displayType": "GRAPH", "xAxisList": [{"measurementEUID": "@"}, {"measurementEUID": "@"}],
   "yAxisList": [{"measurementEUID": "@"}, {"measurementEUID": "{00000000-0000-0000-0000-000000000001}"}]},
  {"displayType": "LINEGRAPH3", "PlotAreaConfigList": [{
      "IndependentAxisConfig": {"InternalConfig": {"CurrentMeasurementItem": {"measurementEUID": "@"}}},
      "LeftAxisConfigList": [{"InternalConfig": {"CurrentMeasurementItem": {"measurementEUID": "@"}}}],
      "RightAxisConfigList": [{"InternalConfig": {"CurrentMeasurementItem": {"measurementEUID": "@"}}}]}]},
  {"displayType": "DIGITS", "measurementEUID": "@"},
  {"displayType": "DIGITS3", "CurrentMeasurementItem": {"measurementEUID": "@"},
   "DefaultMeasurementItem": {"measurementEUID": "@"}},
  {"displayType": "DIGITS3", "CurrentMeasurementItem": {"measurementEUID": "@"}, "DefaultMeasurementItem": null},
  {"displayType": "TABLE", "columns": [{"measurementEUID": "@"}, {"measurementEUID": 5}]},
  {"displayType": "BARMETER3", "InternalBarMeterConfig": {"MeasurementList": [{"measurementEUID": "@"}]},
   "RenderAreaConfig": {"XAxisConfig": {"InternalConfig": {"CurrentMeasurementItem": {"measurementEUID": "@"}}},
                        "YAxisConfig": {"InternalConfig": {"CurrentMeasurementItem": {"measurementEUID": "@"}}}}},
  {"displayType": "NOTES", "measurementEUID": "@"},
  {"displayType": "TABLE", "columns": 3},
  {"displayType": "LINEGRAPH3", "PlotAreaConfigList": [{"IndependentAxisConfig": {"InternalConfig": 4}}]}]})";

// Swaps every @ in the template for the id, so a template can't use @ for anything else. An id
// spelled out in the template, such as the one ending in 1 on the second y axis, stays and stands
// for another measurement.
QByteArray WithId(const char* text, const ExperimentUID& id)
{
    QByteArray page(text);
    page.replace("@", QByteArray::fromStdString(Braced(id)));
    return page;
}

// Listens to the centricity timer and notes how often it fired and when. The -1 that mAt starts
// with can't meet the test's lower bound of 20 ms, so a pass that never came is not taken for a
// punctual one. mClock must be started before the first event, as mAt is measured from there.
class PassCounter : public ZEventHandlerHost
{
public:
    void OnElapsed(ZTimer&, ZTimerElapsedEventArgs&)
    {
        ++mPasses;
        mAt = mClock.elapsed();
    }
    QElapsedTimer mClock;
    int mPasses = 0;
    qint64 mAt = -1;
};

} // namespace

// Drives the pass through fake sensors: Announce fills the repository and, on request, the
// manager's pending list, WritePages lays out the pages, Pass runs one pass, and ReplacedBy and
// Pending read back what it did. Manager and repository are touched inside RunOnEngine, and
// results are copied out to be checked on the test's side.
class WorkbookCentricityTest : public WorkbookEngineTest
{
protected:
    void TearDown() override
    {
        WorkbookEngineTest::TearDown();
        // The repository that pointed at the fakes is gone with the engine.
        mSensors.clear();
    }

    // A sensor with one measurement of the generic type, announced to the repository.
    FakeMeasurement* Announce(const QString& name, bool connected, int genericType, bool pending)
    {
        // Each sensor sits behind its own pointer, so the raw pointers handed to tests stay valid
        // when later calls make the vector grow.
        mSensors.push_back(std::make_unique<FakeSensor>(name));
        FakeSensor* sensor = mSensors.back().get();
        sensor->mConnected = connected;
        FakeMeasurement* measurement = sensor->AddMeasurement(ExperimentUID::createUuid(), name);
        measurement->mGenericType = ZData::GenericMeasurementType::Enum(genericType);
        EXPECT_TRUE(RunOnEngine([&] {
            // As while the hardware section of a document is read.
            using Added = ZTwoArgDelegate<WorkbookManager, WorkbookManager, ZData::IRepository&,
                                          ZData::ZDataSourceEventArgs&>;
            // The manager is subscribed for this one addition. With pending false the repository
            // still learns of the measurement, which makes it a possible target without listing it
            // as one to be moved.
            if (pending)
                mRepository->DataSourceAdded.Subscribe(Added(mManager.get(), &WorkbookManager::OnDataSourceAdded));
            Zelka::MeasurementAddedEventArgs args(measurement, false);
            // The connected state and the generic type are set above, before this call, because
            // handlers of the addition depend on them: a connected measurement is not listed even
            // with pending set.
            mRepository->OnMeasurementAdded(*Zelka::Hardware(), args);
            if (pending)
                mRepository->DataSourceAdded.Unsubscribe(Added(mManager.get(), &WorkbookManager::OnDataSourceAdded));
        }));
        return measurement;
    }
    // Besides the two pages, the contents list has a number, a path that leads out of the folder
    // and a file that is never written, so a pass has to get past entries that give no page. The
    // second page comes after two of them.
    void WritePages(const QByteArray& first, const QByteArray& second)
    {
        ASSERT_TRUE(OstraTest::WriteFile(Config() + "pageOne.json", first));
        ASSERT_TRUE(OstraTest::WriteFile(Config() + "pageTwo.json", second));
        ASSERT_TRUE(OstraTest::WriteFile(Config() + "toc.json", R"({"tableOfContents": [
            {"jsonFile": "pageOne.json"}, {"jsonFile": 7}, {"jsonFile": "../toc.json"}, {"jsonFile": "pageTwo.json"},
            {"jsonFile": "pageMissing.json"}]})"));
    }
    // Calls the pass itself instead of waiting for the timer, so its effects can be checked as
    // soon as this returns.
    void Pass()
    {
        ASSERT_TRUE(RunOnEngine([this] { mManager->DoMeasurementCentricity(); }));
    }
    // A null id comes back both when the measurement was not replaced and when the repository does
    // not hold it, so a test that expects null must know which of the two it means.
    ExperimentUID ReplacedBy(const ExperimentUID& id)
    {
        ExperimentUID by;
        EXPECT_TRUE(RunOnEngine([&] {
            if (ZData::IDataSource* source = mRepository->GetDataSource(id))
                by = source->GetReplacedByDataSourceID();
        }));
        return by;
    }
    QList<ExperimentUID> Pending()
    {
        QList<ExperimentUID> pending;
        // The list is copied on the engine thread, so the test compares a snapshot and not the
        // manager's own list.
        EXPECT_TRUE(RunOnEngine([&] { pending = mManager->mPendingMeasurements; }));
        return pending;
    }

    // Owns the fakes that the repository points at, so nothing may be taken out of here while the
    // engine runs.
    std::vector<std::unique_ptr<FakeSensor>> mSensors;
};

TEST_F(WorkbookCentricityTest, ASavedMeasurementMovesOntoALiveOneAndThePagesFollow)
{
    FakeMeasurement* saved = Announce("Saved", false, 5, true);
    // Of the three candidates, this one has kind 6 and must be passed over although it was
    // announced first. The other two share kind 5 with the saved one, and the earlier of them is
    // expected to win.
    Announce("Other kind", true, 6, false);
    FakeMeasurement* live = Announce("Live", true, 5, true);
    Announce("Live but later", true, 5, false);
    EXPECT_EQ(Pending(), QList<ExperimentUID>{saved->GetExperimentUID()}) << "live measurements are not listed";

    // The item is of a kind that can hold references but has none. Comparing raw bytes later also
    // catches a rewrite that changes nothing but the spacing.
    const QByteArray untouched = WithId(R"({"items": [{"displayType": "TABLE", "columns": []}]})", saved->GetExperimentUID());
    WritePages(WithId(kReferencingPage, saved->GetExperimentUID()), untouched);
    Pass();

    EXPECT_EQ(ReplacedBy(saved->GetExperimentUID()), live->GetExperimentUID());
    // The second x axis, the non-display item and an item of another kind keep the old id.
    rapidjson::Document page;
    // The page is parsed again because a rewrite may change spacing and member order; from here on
    // the values count.
    ASSERT_TRUE(JSONText::Parse(page, OstraTest::ReadFile(Config() + "pageOne.json").toStdString()));
    const std::string oldId = Braced(saved->GetExperimentUID());
    const std::string newId = Braced(live->GetExperimentUID());
    const rapidjson::Value& items = page["items"];
    EXPECT_EQ(JSONText::StringMember(items[0]["xAxisList"][0], "measurementEUID"), newId);
    EXPECT_EQ(JSONText::StringMember(items[0]["xAxisList"][1], "measurementEUID"), oldId);
    EXPECT_EQ(JSONText::StringMember(items[0]["yAxisList"][0], "measurementEUID"), newId);
    const rapidjson::Value& area = items[1]["PlotAreaConfigList"][0];
    // The independent, left and right axes nest their measurement in the same way, so one check
    // serves all three.
    for (const rapidjson::Value* axis : {&area["IndependentAxisConfig"], &area["LeftAxisConfigList"][0],
                                         &area["RightAxisConfigList"][0]})
        EXPECT_EQ(JSONText::StringMember((*axis)["InternalConfig"]["CurrentMeasurementItem"], "measurementEUID"),
                  newId);
    EXPECT_EQ(JSONText::StringMember(items[2], "measurementEUID"), newId);
    EXPECT_EQ(JSONText::StringMember(items[3]["CurrentMeasurementItem"], "measurementEUID"), newId);
    EXPECT_EQ(JSONText::StringMember(items[3]["DefaultMeasurementItem"], "measurementEUID"), newId);
    EXPECT_EQ(JSONText::StringMember(items[4]["CurrentMeasurementItem"], "measurementEUID"), newId);
    EXPECT_EQ(JSONText::StringMember(items[5]["columns"][0], "measurementEUID"), newId);
    EXPECT_EQ(JSONText::StringMember(items[6]["InternalBarMeterConfig"]["MeasurementList"][0], "measurementEUID"),
              newId);
    EXPECT_EQ(JSONText::StringMember(items[6]["RenderAreaConfig"]["XAxisConfig"]["InternalConfig"]
                                          ["CurrentMeasurementItem"],
                                     "measurementEUID"),
              newId);
    EXPECT_EQ(JSONText::StringMember(items[6]["RenderAreaConfig"]["YAxisConfig"]["InternalConfig"]
                                          ["CurrentMeasurementItem"],
                                     "measurementEUID"),
              newId);
    EXPECT_EQ(JSONText::StringMember(items[7], "measurementEUID"), oldId);
    EXPECT_EQ(OstraTest::ReadFile(Config() + "pageTwo.json"), untouched) << "a page without references keeps its bytes";

    // A second pass moves nothing and rewrites nothing.
    const QByteArray once = OstraTest::ReadFile(Config() + "pageOne.json");
    // The saved id is still on the pending list, so this pass meets it again. It has to stay with
    // Live, without moving on to the later candidate and without altering the page.
    Pass();
    EXPECT_EQ(OstraTest::ReadFile(Config() + "pageOne.json"), once);
    EXPECT_EQ(ReplacedBy(saved->GetExperimentUID()), live->GetExperimentUID());
    EXPECT_EQ(Pending().size(), 1) << "the pass keeps its list";
}

// Two reasons to skip are set up together: the ion-selective pair shares kind 66 and would match
// by kind alone, and the one live measurement of kind 5 has already taken another's place.
TEST_F(WorkbookCentricityTest, IonSelectiveAndAlreadyReplacingMeasurementsAreSkipped)
{
    FakeMeasurement* ise = Announce("ISE", false, 66, true);
    ise->mISE = true;
    FakeMeasurement* saved = Announce("Saved", false, 5, true);
    // Not listed as pending, so the replacement made by hand below is what ties it to Replacing,
    // not a pass.
    FakeMeasurement* first = Announce("First saved", false, 5, false);
    FakeMeasurement* replacing = Announce("Replacing", true, 5, false);
    FakeMeasurement* liveIse = Announce("Live ISE", true, 66, false);
    liveIse->mISE = true;
    ASSERT_TRUE(RunOnEngine([&] {
        mRepository->ReplaceDataSource(first->GetExperimentUID(), replacing->GetExperimentUID(), false);
    }));
    Pass();
    EXPECT_TRUE(ReplacedBy(ise->GetExperimentUID()).isNull());
    EXPECT_TRUE(ReplacedBy(saved->GetExperimentUID()).isNull()) << "the only live one already replaced another";

    // A free live measurement was all that was lacking. The saved one is still listed from before
    // the first pass, so the next pass moves it without a new announcement.
    FakeMeasurement* live = Announce("Live", true, 5, false);
    Pass();
    EXPECT_EQ(ReplacedBy(saved->GetExperimentUID()), live->GetExperimentUID());
}

TEST_F(WorkbookCentricityTest, AnalogSensorsMoveEvenWhenLive)
{
    // Announced unconnected so that it gets onto the list, which a connected one would not.
    FakeMeasurement* saved = Announce("Analog", false, 5, true);
    FakeMeasurement* live = Announce("Live", true, 5, false);
    // Connected only after the read: a live measurement of an analog sensor still moves.
    static_cast<FakeSensor*>(saved->GetSensor())->mConnected = true;
    static_cast<FakeSensor*>(saved->GetSensor())->mJXAnalog = true;
    Pass();
    EXPECT_EQ(ReplacedBy(saved->GetExperimentUID()), live->GetExperimentUID());

    // The counterpart uses kind 7, which no measurement above has, so it can't match any of them.
    // It is connected after listing just like the analog one, but mJXAnalog is left unset, and so
    // it stays.
    FakeMeasurement* plain = Announce("Plain", false, 7, true);
    Announce("Live plain", true, 7, false);
    static_cast<FakeSensor*>(plain->GetSensor())->mConnected = true;
    Pass();
    EXPECT_TRUE(ReplacedBy(plain->GetExperimentUID()).isNull()) << "a live measurement stays";
}

TEST_F(WorkbookCentricityTest, DeletedMeasurementsAndResetsLeaveNothingDangling)
{
    FakeMeasurement* gone = Announce("Gone", false, 5, true);
    FakeMeasurement* kept = Announce("Kept", false, 5, true);
    ASSERT_EQ(Pending().size(), 2);
    ASSERT_TRUE(RunOnEngine([&] {
        using Deleted = ZTwoArgDelegate<WorkbookManager, WorkbookManager, ZData::IRepository&,
                                        ZData::ZDataSourceDeletedEventArgs&>;
        // Through this subscription the manager learns of the deletion and takes the id off its
        // list, which the check after this block relies on.
        mRepository->DataSourceDeleted.Subscribe(Deleted(mManager.get(), &WorkbookManager::OnDataSourceDeleted));
        Zelka::MeasurementRemovedEventArgs args(gone, true);
        mRepository->OnMeasurementRemoved(*Zelka::Hardware(), args);
    }));
    EXPECT_EQ(Pending(), QList<ExperimentUID>{kept->GetExperimentUID()});

    // The reset deletes the rest, and drops the repository's deleted-event
    // subscribers: a measurement read afterwards and then deleted stays listed
    // and must name nothing at the next pass.
    ASSERT_TRUE(RunOnEngine([] { DataEngineController::SynchronousReset(); }));
    FakeMeasurement* again = Announce("Again", false, 5, true);
    ASSERT_TRUE(Pending().contains(again->GetExperimentUID()));
    ASSERT_TRUE(RunOnEngine([&] {
        Zelka::MeasurementRemovedEventArgs args(again, true);
        mRepository->OnMeasurementRemoved(*Zelka::Hardware(), args);
    }));
    // Live has the kind of the deleted measurement, so a pass that still acted on the listed id
    // would have something to move it onto.
    FakeMeasurement* live = Announce("Live", true, 5, false);
    Pass();
    EXPECT_TRUE(ReplacedBy(live->GetExperimentUID()).isNull());
    // Starts as true so that the last check holds only if the lambda ran and found a null id.
    bool replacedAnything = true;
    ASSERT_TRUE(RunOnEngine([&] {
        replacedAnything = !mRepository->GetDataSource(live->GetExperimentUID())->GetReplacesDataSourceID().isNull();
    }));
    EXPECT_FALSE(replacedAnything);
}

TEST_F(WorkbookCentricityTest, ABurstOfHardwareEventsGivesOnePass)
{
    // Lives on this function's stack while the timer holds a delegate to it, which is why the test
    // ends by unsubscribing it.
    PassCounter counter;
    ASSERT_TRUE(RunOnEngine([&] {
        mManager->mMeasurementCentricityTimer->Elapsed.Subscribe(
                ZTwoArgDelegate<PassCounter, PassCounter, ZTimer&, ZTimerElapsedEventArgs&>(&counter,
                                                                                         &PassCounter::OnElapsed));
        // Started before the first event, so the measured time is never shorter than the real
        // delay after that event.
        counter.mClock.start();
        for (int i = 0; i < 10; ++i) {
            // The events carry no measurement, since the handlers are used here just to start the
            // timer. Of the ten, five are additions and five report an available measurement.
            Zelka::MeasurementAddedEventArgs added(nullptr, false);
            Zelka::MeasurementEventArgs available(nullptr);
            if (i % 2)
                mManager->OnMeasurementAdded(*Zelka::Hardware(), added);
            else
                mManager->OnMeasurementAvailable(*Zelka::Hardware(), available);
        }
    }));
    int passes = 0;
    bool active = true;
    qint64 passedAt = 0;
    QElapsedTimer deadline;
    deadline.start();
    // Polls through the engine because the timer and its counter are used there. The loop stops at
    // the first pass or after five seconds, so a timer that never fires ends in a failed check and
    // not in a hang.
    while (passes == 0 && deadline.elapsed() < 5000) {
        ASSERT_TRUE(RunOnEngine([&] {
            passes = counter.mPasses;
            // Read in the same call as the count, so both describe the same moment.
            active = mManager->mMeasurementCentricityTimer->IsActive();
            passedAt = counter.mAt;
        }));
        if (passes == 0)
            QThread::yieldCurrentThread();
    }
    EXPECT_EQ(passes, 1);
    EXPECT_FALSE(active) << "no second pass is pending";
    EXPECT_GE(passedAt, 20) << "the pass comes 20 ms after the first event";
    ASSERT_TRUE(RunOnEngine([&] {
        mManager->mMeasurementCentricityTimer->Elapsed.Unsubscribe(
                ZTwoArgDelegate<PassCounter, PassCounter, ZTimer&, ZTimerElapsedEventArgs&>(&counter,
                                                                                         &PassCounter::OnElapsed));
    }));
}

TEST(WorkbookReferenceTest, ReferencesAreRewrittenOnlyForTheirOwnId)
{
    const ExperimentUID oldId = ExperimentUID::createUuid();
    const ExperimentUID newId = ExperimentUID::createUuid();
    rapidjson::Document document;
    // The document has the id without braces, while the replacement is expected with them: a
    // reference is matched by the id it means, not by its spelling.
    const std::string bare = oldId.toString(QUuid::WithoutBraces).toStdString();
    ASSERT_TRUE(JSONText::Parse(document, "[{\"measurementEUID\": \"" + bare + "\"}, {\"measurementEUID\": 3},"
                                          "{\"measurementEUID\": \"nonsense\"}, {}, 4]"));
    EXPECT_TRUE(WorkbookManager::ReplaceMeasurementEUIDInItemJSON(oldId, newId, document[0], document));
    EXPECT_EQ(JSONText::StringMember(document[0], "measurementEUID"), Braced(newId));
    // The other entries are, in turn, a number, a text that is no id, an object without the member
    // and a value that is no object. Each must be reported as not replaced.
    for (rapidjson::SizeType i = 1; i < 5; ++i)
        EXPECT_FALSE(WorkbookManager::ReplaceMeasurementEUIDInItemJSON(oldId, newId, document[i], document));
    EXPECT_FALSE(WorkbookManager::ReplaceMeasurementEUIDInItemJSON(ExperimentUID::Null, newId, document[2], document))
            << "a text that is no id never matches the null id";

    rapidjson::Value object(rapidjson::kObjectType);
    // A null id is refused with false, and the same object then takes a real one.
    EXPECT_FALSE(WorkbookManager::WriteObjectEUIDIntoJSON(ExperimentUID::Null, object, document.GetAllocator()));
    EXPECT_TRUE(WorkbookManager::WriteObjectEUIDIntoJSON(newId, object, document.GetAllocator()));
    EXPECT_EQ(JSONText::StringMember(object, "measurementEUID"), Braced(newId));

    rapidjson::Value strings(rapidjson::kObjectType);
    WorkbookManager::WriteStringValueToJSON("a", "1", strings, document, true);
    WorkbookManager::WriteStringValueToJSON("b", "2", strings, document, true);
    EXPECT_TRUE(WorkbookManager::WriteStringValueToJSON("a", "3", strings, document, false));
    // RapidJSON lets an object hold a name twice, so a count of two proves that the old "a" went
    // when the new one came. The order a, b becomes b, a because the new entry goes to the end.
    ASSERT_EQ(strings.MemberCount(), 2u);
    EXPECT_STREQ(strings.MemberBegin()->name.GetString(), "b");
    EXPECT_STREQ((strings.MemberBegin() + 1)->value.GetString(), "3");
}
