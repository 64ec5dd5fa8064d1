// The data-engine controller: its thread, the start with and without the
// datasheet catalogue, the reset, the stop, and the page events it raises.
#include "EngineFixture.h"
#include "RecordingJavascriptSink.h"

#include "ExperimentControl/IExperimentControl.h"
#include "ExperimentControl/ZExperimentControl.h"
#include "Locale/ZLocaleSettings.h"
#include "Model/ICalculationManager.h"
#include "Namespaces/Namespace.h"
#include "Namespaces/ZNamespaceFactory.h"
#include "Namespaces/ZNumberedObjectID.h"
#include "Repository/IRepository.h"
#include "Settings/IExperimentSettings.h"
#include "Sources/IDataSource.h"
#include "Units/ZUnitType.h"
#include "viewmodels/ViewModelHandler.h"
#include "engine/OstraNameSpaceFactory.h"
#include "hardware/TorvuLibShim.h"
#include "hardware/VLSSigGenOutput.h"
#include "Zelka/IZelka.h"

#include <QStringList>

using EngineTest::RunOnEngine;

namespace {

// The expected scripts all carry this value as the first argument of Raise; the data source an
// event is about goes into the third argument, as sourceEUID.
const QString kNullSource = QStringLiteral("{00000000-0000-0000-0000-000000000000}");

// Builds the exact script text a test expects, so quoting and spacing must match the raised event
// character by character. Event("X", "a: 1") gives Raise('{0000...}','X',{a: 1}), and empty
// arguments give {}. The three values go in with one arg call, which fills all places in a single
// pass, so a percent sign inside a name or an argument is not replaced again.
QString Event(const QString& name, const QString& arguments)
{
    return QStringLiteral("(new EventManager()).Raise('%1','%2',{%3});").arg(kNullSource, name, arguments);
}

// Missing settings read as false, so only a true answer proves that settings exist. The experiment
// control itself is not checked and must exist before the call. The tests ask this inside a job on
// the engine thread.
bool UsesCommonRate()
{
    ExperimentControls::IExperimentSettings* settings =
            ExperimentControls::ExperimentControl()->GetCurrentSettings();
    return settings && settings->GetUseCommonSamplingRate();
}

} // namespace

class DataEngineControllerTest : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        DropNamingService();
    }
    // The naming service goes last, so whatever the base teardown runs can still find it.
    void TearDown() override
    {
        EngineFixture::TearDown();
        DropNamingService();
    }
    // Clearing the pointer after the delete is what makes repeated calls harmless: SetUp, TearDown
    // and the loop of the clock test all come here, and deleting null does nothing.
    static void DropNamingService()
    {
        delete Namespaces::ZNamespaceFactory::sInstance;
        Namespaces::ZNamespaceFactory::sInstance = nullptr;
    }

    // A started engine with the view-model handler in place and a sink for page events.
    void StartWithHandler()
    {
        // The catalogue has to be there before the controller starts; without it the thread comes
        // up but the engine stays unstarted until DoDeferredStart.
        WriteCatalogue();
        StartController();
        ASSERT_TRUE(Started());
        // The handler is created on the engine thread once the engine has started. Tests do not
        // delete it: Stop has to leave the instance null, which StopShutsTheEngineDown checks.
        ASSERT_TRUE(RunOnEngine([] { ViewModelHandler::sInstance = new ViewModelHandler; }));
    }

    // Needs a started engine, since the repository is used unchecked. EXPECT stands here because
    // ASSERT cannot be used in a function that returns a value; a failed job leaves the result
    // null, so callers assert on it.
    ZData::IDataSource* CreateSource(const QString& name)
    {
        ZData::IDataSource* source = nullptr;
        EXPECT_TRUE(RunOnEngine([&] {
            source = ZData::Repository()->CreateModelRange(name, 0.0, 1.0, 10);
            ZData::Repository()->AddDataSource(source);
        }));
        return source;
    }
};

TEST_F(DataEngineControllerTest, WithoutTheCatalogueTheEngineWaitsForTheDeferredStart)
{
    StartController();
    // The thread exists even though the engine has not started, and that is what lets RunOnEngine
    // carry the deferred start below.
    EXPECT_NE(DataEngineController::sInstance->mDataEngineThread, nullptr);
    EXPECT_FALSE(Started());
    EXPECT_EQ(ZData::Repository(), nullptr);

    bool deferred = false;
    ASSERT_TRUE(RunOnEngine([&] { deferred = DataEngineController::DoDeferredStart(); }));
    EXPECT_TRUE(deferred);
    EXPECT_TRUE(Started());
    ASSERT_TRUE(RunOnEngine([&] { deferred = DataEngineController::DoDeferredStart(); }));
    EXPECT_TRUE(deferred) << "a second start answers true and changes nothing";
}

TEST_F(DataEngineControllerTest, WithTheCatalogueTheEngineStartsInItsOrder)
{
    WriteCatalogue();
    StartController();
    EXPECT_TRUE(Started());
    bool ok = false;
    // Everything is looked up in one job on the engine thread. The cast also proves the kind of
    // naming service, not only that there is one, and the common rate is off here although a reset
    // turns it on.
    ASSERT_TRUE(RunOnEngine([&] {
        ok = ZData::Repository() != nullptr && ZCalcParserLib::CalculationManager() != nullptr
             && TorvuLibShim::GetInstance() != nullptr && Zelka::Hardware() != nullptr
             && dynamic_cast<OstraNameSpaceFactory*>(Namespaces::ZNamespaceFactory::sInstance) != nullptr
             && !UsesCommonRate();
    }));
    EXPECT_TRUE(ok) << "repository, calculator, shim, naming service and settings without a common rate";
}

TEST_F(DataEngineControllerTest, StartTwiceMakesOneControllerAndOneThread)
{
    StartController();
    DataEngineController* controller = DataEngineController::sInstance;
    ThreadWithMessageQueue* thread = controller->mDataEngineThread;
    DataEngineController::Start();
    EXPECT_EQ(DataEngineController::sInstance, controller);
    EXPECT_EQ(controller->mDataEngineThread, thread);
}

// No controller is started in this test, so each call must return without effect. Posted work is
// dropped, not run on the calling thread, and DoDeferredStart answers false where a running engine
// gives true.
TEST_F(DataEngineControllerTest, OperationsWithoutControllerDoNothing)
{
    bool ran = false;
    DataEngineController::PostWorkToDataEngineThread(ZCallback(new EngineTest::FunctionCallback([&] { ran = true; })));
    DataEngineController::Reset();
    DataEngineController::SynchronousReset();
    DataEngineController::Sleep();
    DataEngineController::Resume();
    DataEngineController::Stop();
    EXPECT_FALSE(DataEngineController::DoDeferredStart());
    EXPECT_FALSE(ran);
}

// Here Stop meets a controller whose thread runs but whose engine was never started, so there is
// no repository to take down.
TEST_F(DataEngineControllerTest, StopAfterAStartThatNeverRan)
{
    StartController();
    ASSERT_FALSE(Started());
    DataEngineController::Stop();
    EXPECT_EQ(DataEngineController::sInstance, nullptr);
    EXPECT_EQ(ZData::Repository(), nullptr);
}

TEST_F(DataEngineControllerTest, StopShutsTheEngineDown)
{
    WriteCatalogue();
    StartController();
    ASSERT_TRUE(Started());
    ASSERT_TRUE(RunOnEngine([] { ViewModelHandler::sInstance = new ViewModelHandler; }));
    DataEngineController::Stop();
    EXPECT_EQ(ZData::Repository(), nullptr);
    EXPECT_EQ(ZCalcParserLib::CalculationManager(), nullptr);
    EXPECT_EQ(TorvuLibShim::GetInstance(), nullptr);
    EXPECT_EQ(Zelka::Hardware(), nullptr);
    EXPECT_EQ(ViewModelHandler::sInstance, nullptr);
}

TEST_F(DataEngineControllerTest, TwentyFourHourClockFollowsKeyTenUpperCased)
{
    struct Case
    {
        const char* key10;
        bool clock24;
        bool rightToLeft;
    };
    // The second case tells the two readings apart: "true" turns the 24-hour clock on because its
    // case is ignored, but does not count as right-to-left, which needs "TRUE" exactly.
    const Case cases[] = {{"TRUE", true, true}, {"true", true, false}, {"FALSE", false, false}};
    for (const Case& c : cases) {
        // Only %1 is a place for arg; the %d in the second entry is left in the dictionary as it
        // stands.
        WriteDictionary(QStringLiteral(R"({"10": "%1", "20202": "Run %d"})").arg(QLatin1String(c.key10)).toUtf8());
        // The old instance has to go after the new dictionary is written, so that the next one is
        // made with this case's text.
        LocaleManager::destroyInstance();
        StartController();
        // No catalogue is written in this test, so the start has to be asked for.
        ASSERT_TRUE(RunOnEngine([] { DataEngineController::DoDeferredStart(); }));
        EXPECT_EQ(ZLocaleSettings::sLocaleSettingsInstance.GetApplication24HourClock(), c.clock24) << c.key10;
        EXPECT_EQ(LocaleManager::getInstance()->isRightToLeftLanguage(), c.rightToLeft) << c.key10;
        // Each case needs a full stop and a fresh naming service, because SetUp and TearDown do
        // not run between turns of the loop.
        DataEngineController::Stop();
        DropNamingService();
    }
}

TEST_F(DataEngineControllerTest, ResetRenewsTheExperimentAndTellsThePage)
{
    RecordingJavascriptSink sink;
    StartWithHandler();
    unsigned trialBefore = 0;
    ASSERT_TRUE(RunOnEngine([&] {
        // This first number is thrown away. The next Create gives 2, so the 1 seen after the reset
        // can only come from numbering that began again.
        Namespaces::ZNumberedObjectID::Create(Namespaces::Namespace::Trial);
        trialBefore = Namespaces::ZNumberedObjectID::Create(Namespaces::Namespace::Trial).GetValue();
    }));
    EXPECT_EQ(trialBefore, 2u);

    unsigned trialAfter = 0;
    bool common = false;
    ASSERT_TRUE(RunOnEngine([&] {
        // The reset has finished when this returns, so the next two lines already see the renewed
        // experiment.
        DataEngineController::SynchronousReset();
        common = UsesCommonRate();
        trialAfter = Namespaces::ZNumberedObjectID::Create(Namespaces::Namespace::Trial).GetValue();
    }));
    EXPECT_TRUE(common) << "after a reset the settings use the common rate";
    EXPECT_EQ(trialAfter, 1u) << "numbering starts again";
    // The page event reaches the sink on its own time, so the test waits for it before reading the
    // last script.
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return sink.Count() >= 1; }));
    EXPECT_EQ(sink.Scripts().last(), Event(QStringLiteral("SubsytemReset"), QString()));
}

TEST_F(DataEngineControllerTest, RenamesAndCustomUnitsBecomePageEvents)
{
    RecordingJavascriptSink sink;
    StartWithHandler();
    ZData::IDataSource* source = CreateSource(QStringLiteral("Model"));
    ASSERT_NE(source, nullptr);
    const QString id = source->GetID().toString();

    // The short name is set first on purpose: if it raised an event, that event would be the first
    // script and fail the check on the first one below.
    ASSERT_TRUE(RunOnEngine([&] { source->SetShortName(QStringLiteral("M")); }));
    // The quotes in the name test the escaping: the script must carry Say \"hi\" between its own
    // double quotes.
    ASSERT_TRUE(RunOnEngine([&] { source->SetLongName(QStringLiteral("Say \"hi\"")); }));
    ASSERT_TRUE(source->CanSetCustomUnit());
    ASSERT_TRUE(RunOnEngine([&] { source->SetCustomUnit(QStringLiteral("furlongs"), true); }));
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return sink.Count() >= 2; }));
    // Nothing more is on its way.
    ASSERT_TRUE(RunOnEngine([] {}));
    // A condition that is never true makes the wait last its whole limit, which gives a surplus
    // event time to show up in the count.
    OstranaTest::WaitUntil([] { return false; }, 50);

    const QStringList scripts = sink.Scripts();
    // Guards the call to first, which needs a list that is not empty. The exact count comes later,
    // so a wrong first event is reported with its own message.
    ASSERT_GE(scripts.size(), 1);
    EXPECT_EQ(scripts.first(), Event(QStringLiteral("SourceNameChanged"),
                                     QStringLiteral("sourceEUID: '%1', sourceName: \"Say \\\"hi\\\"\"").arg(id)))
            << "a short name alone raises nothing";
    ASSERT_EQ(scripts.size(), 2);
    EXPECT_EQ(scripts.at(1), Event(QStringLiteral("UnitNameChanged"),
                                   QStringLiteral("sourceEUID: '%1', unitName: 'furlongs'").arg(id)));
}

TEST_F(DataEngineControllerTest, DeletionWithoutHandlerIsRememberedUntilReset)
{
    RecordingJavascriptSink sink;
    WriteCatalogue();
    StartController();
    ZData::IDataSource* source = CreateSource(QStringLiteral("Model"));
    ASSERT_NE(source, nullptr);
    // The id is copied while the source exists; after the removal only the id is used.
    const ExperimentUID id = source->GetID();

    bool removed = false;
    bool remembered = false;
    // Removal and question share one job, so no other engine work can come between them.
    ASSERT_TRUE(RunOnEngine([&] {
        removed = ZData::Repository()->RemoveDataSource(id, false);
        remembered = DataEngineController::sInstance->DataSourceWasDeleted(id);
    }));
    ASSERT_TRUE(removed);
    EXPECT_TRUE(remembered);

    ASSERT_TRUE(RunOnEngine([&] {
        DataEngineController::SynchronousReset();
        remembered = DataEngineController::sInstance->DataSourceWasDeleted(id);
    }));
    EXPECT_FALSE(remembered);
    OstranaTest::WaitUntil([] { return false; }, 50);
    // Zero covers both steps: neither the deletion nor the reset may reach the page without a
    // handler.
    EXPECT_EQ(sink.Count(), 0) << "no view-model handler: no page event";
}

TEST_F(DataEngineControllerTest, DeletionWithHandlerTellsThePage)
{
    RecordingJavascriptSink sink;
    StartWithHandler();
    ZData::IDataSource* source = CreateSource(QStringLiteral("Model"));
    ASSERT_NE(source, nullptr);
    const ExperimentUID id = source->GetID();
    ASSERT_TRUE(RunOnEngine([&] { ZData::Repository()->RemoveDataSource(id, false); }));
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return sink.Count() >= 1; }));
    EXPECT_EQ(sink.Scripts().first(),
              Event(QStringLiteral("DataSourceRemoved"),
                    QStringLiteral("sourceEUID: '%1', sourceName: \"Model\"").arg(id.toString())));
}

TEST_F(DataEngineControllerTest, TheNamingServiceChecksLongNamesOfTheRepository)
{
    WriteCatalogue();
    StartController();
    ZData::IDataSource* source = CreateSource(QStringLiteral("Model"));
    ASSERT_NE(source, nullptr);
    // Each flag starts as the opposite of what is expected, so a lookup that never ran cannot
    // pass. The long name counts as taken, while the short name "Mdl", also in use by the source,
    // is still free.
    bool longUnique = true;
    bool shortUnique = false;
    bool otherUnique = false;
    ASSERT_TRUE(RunOnEngine([&] {
        source->SetShortName(QStringLiteral("Mdl"));
        QString longName = source->GetLongName();
        QString shortName = QStringLiteral("Mdl");
        QString other = QStringLiteral("Something else");
        Namespaces::ZNamespaceFactory* names = Namespaces::ZNamespaceFactory::sInstance;
        longUnique = names->ValidateNameIsUnique(longName);
        shortUnique = names->ValidateNameIsUnique(shortName);
        otherUnique = names->ValidateNameIsUnique(other);
    }));
    EXPECT_FALSE(longUnique);
    EXPECT_TRUE(shortUnique);
    EXPECT_TRUE(otherUnique);
}

TEST_F(DataEngineControllerTest, TheEngineResetResetsTheHardwareSide)
{
    WriteCatalogue();
    StartController();
    bool reset = false;
    ASSERT_TRUE(RunOnEngine([&] {
        TorvuLibShim* shim = TorvuLibShim::GetInstance();
        // Leaving early keeps reset false, so a missing shim or output fails the test at its last
        // line without a null access.
        if (!shim || !shim->mSigGenOutput)
            return;
        // These values all differ from the state checked after the reset, so each comparison shows
        // that the reset changed something.
        shim->mDigitalPluginCount = 3;
        shim->mWorkbookInitialized = true;
        shim->mHostSensorsBeingAdded.append(ExperimentUID(QUuid::createUuid()));
        shim->mSigGenOutput->mOutputFrequency = 5.0;
        shim->mSigGenOutput->mOutputEnabled = true;
        DataEngineController::SynchronousReset();
        // The shim pointer was taken before the reset, so the same shim has to live through it.
        // The frequency is compared with that of a newly made output, not with a fixed number, so
        // the test follows the default if it changes.
        reset = shim->mDigitalPluginCount == 0 && !shim->mWorkbookInitialized && shim->mHostSensorsBeingAdded.isEmpty()
                && shim->mSigGenOutput->mOutputFrequency == VLSSigGenOutput().mOutputFrequency
                && !shim->mSigGenOutput->mOutputEnabled && shim->mSigGenOutput->mOutput == nullptr
                && Zelka::Hardware() != nullptr;
    }));
    EXPECT_TRUE(reset);
}
