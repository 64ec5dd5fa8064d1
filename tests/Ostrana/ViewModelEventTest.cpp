// View-model events raised on the data-engine thread run through the real
// page's EventManager: names with quotes, backslashes and line breaks arrive
// unchanged, numbers that are not finite as the script's own words, and each
// family of the experiment-control events is an object the page reads.
#include "EngineWork.h"
#include "WindowFixture.h"

#include "Callbacks/ICallback.h"
#include "FakeHardware.h"
#include "FakeTableBundle.h"
#include "FakeViewModel.h"
#include "viewmodels/ExperimentControlViewModel.h"
#include "viewmodels/GraphViewModel.h"
#include "viewmodels/MultiMeterViewModel.h"
#include "blockcoding/SenseAndControlViewModel.h"
#include "viewmodels/SensorToolViewModel.h"
#include "viewmodels/TableViewModel.h"
#include "viewmodels/VideoSnapshotViewModel.h"
#include "ExperimentControl/IExperimentControl.h"
#include "ExperimentControl/ZExperimentControlEventArgs.h"
#include "camera/CameraManager.h"
#include "Settings/ZExperimentSettings.h"
#include "Sources/ZUserEnteredDataMeasurement.h"
#include "Statistics/ZDataStatsEventArgs.h"
#include "lifecycle/DataEngineController.h"
#include "request/EventManager.h"
#include "request/JSONText.h"
#include "DataSets/ZVideoSnapshotSet.h"
#include "Repository/ZDataRepository.h"
#include "Sources/IVideoDataSource.h"
#include "System/ZModuleInstance.h"
#include "Zelka/InterfaceEventArgs.h"

#include <QImage>
#include "Threads/ZSemaphore.h"
#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

using EngineTest::RunOnEngine;

namespace {

// The ID given to the view models under test. The page notes it as an event's sourceId, by which a
// test can tell whose event arrived.
const char* const kGraphID = "{11111111-2222-4333-8444-555555555555}";

} // namespace

// Adds nothing to the window fixture but a suite name. The tests share one pattern: raise events
// on the data-engine thread, then poll the page's received.events until they have run there, and
// read their fields back with Eval. The polling is needed because an event's script reaches the
// page later than the raise returns. Several tests count the events or address them by index, so
// they rely on a list that starts empty.
class ViewModelPageEventTest : public WindowFixture
{
};

TEST_F(ViewModelPageEventTest, NamesAndNonFiniteNumbersArriveUnchanged)
{
    // One name for each character that could end or change a quoted script string. U+2028 is among
    // them because older JavaScript engines take it for a line end inside a string. The last name
    // mixes them all, which catches escapes applied in the wrong order: if quotes were escaped
    // before backslashes, ' would become \' and then \\', and the string would end there.
    const QStringList names = {
        QStringLiteral("it's"),
        QStringLiteral("say \"hi\""),
        QStringLiteral("back\\slash"),
        QStringLiteral("two\nlines"),
        QStringLiteral("para") + QChar(0x2028) + QStringLiteral("graph"),
        QStringLiteral("all ' \" \\ \n") + QChar(0x2028),
    };
    const ExperimentUID axis(QStringLiteral("{22222222-2222-4333-8444-555555555555}"));
    // The work uses the test's local variables by reference, so they must stay alive until it has
    // run. The tests below also read IDs that such work fills in, directly after this call.
    ASSERT_TRUE(RunOnEngine([&] {
        GraphViewModel graph{ExperimentUID(QLatin1String(kGraphID))};
        // The window's engine holds no repository until a page starts one:
        // the names go through the view model's raise and the escape its
        // handlers use.
        for (const QString& name : names)
            graph.RaiseEvent(QStringLiteral("MeasurementReplaced"),
                             QStringLiteral("ToMeasurementName:'%1'").arg(EventManager::EscapeJavascriptString(name)));
        GraphViewModel::AxisBoundsChanges changes;
        // A minimum that is not a number and an infinite maximum: JSON has no form for either, so
        // they can arrive only as the script words NaN and Infinity.
        changes.insert(axis, {axis, std::nan(""), std::numeric_limits<double>::infinity()});
        graph.RaiseAxisBoundsChangedEvent(changes);
    }));

    // Six names and one bounds event make 7. The names have the indexes 0 to 5 in the order they
    // were raised, and the bounds event has index 6, which is names.size().
    const int expected = names.size() + 1;
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return Eval("received.events.length").toInt() == expected; }, 10000))
            << "the page ran " << Eval("received.events.length").toInt() << " of " << expected << " events";
    for (int i = 0; i < names.size(); ++i) {
        const QString event = QStringLiteral("received.events[%1]").arg(i);
        EXPECT_EQ(Eval(event + ".sourceId").toString(), QLatin1String(kGraphID));
        EXPECT_EQ(Eval(event + ".eventName").toString(), QStringLiteral("MeasurementReplaced"));
        EXPECT_EQ(Eval(event + ".args.ToMeasurementName").toString(), names.at(i)) << "name " << i;
    }
    const QString bounds = QStringLiteral("received.events[%1].args.AxisBoundsChangedInfoList[0]").arg(names.size());
    EXPECT_EQ(Eval(QStringLiteral("received.events[%1].eventName").arg(names.size())).toString(),
              QStringLiteral("AxisBoundsChanged"));
    EXPECT_EQ(Eval(bounds + ".AxisID").toString(), axis.toString(QUuid::WithBraces));
    // NaN equals nothing, itself included, so it needs Number.isNaN. Both limits are judged inside
    // the page, and only a bool comes back, so the result does not depend on how Eval carries such
    // numbers.
    EXPECT_TRUE(Eval(QStringLiteral("Number.isNaN(%1.AxisBoundsMinimum)").arg(bounds)).toBool());
    EXPECT_TRUE(Eval(QStringLiteral("%1.AxisBoundsMaximum === Infinity").arg(bounds)).toBool());
}

TEST_F(ViewModelPageEventTest, SamplingOptionsAndTheHandshakesSensorAddedAreObjectsOfThePage)
{
    const QString name = QStringLiteral("Force \"A\" \\ one\ntwo");
    ExperimentUID sensorID;
    ASSERT_TRUE(RunOnEngine([&] {
        // The fake hardware lives and ends within this work on the engine thread. What the checks
        // need later, such as the sensor's ID, is therefore copied out.
        OstranaTest::FakeHardware hardware;
        OstranaTest::FakeSensor* sensor = hardware.AddSensor(ExperimentUID(QUuid::createUuid()), name, 2018);
        // The page is expected to get the period of 0.05 as a rate, 1 / 0.05 = 20. The slowest
        // period is expected as it stands, 120.
        sensor->mSamplePeriod = sensor->mDefaultPeriod = 0.05;
        sensor->mSlowestPeriod = 120.0;
        sensorID = sensor->GetUniqueID();
        ExperimentControls::IExperimentControl* control = ExperimentControls::ExperimentControl();
        // The experiment control is reached through a global function and may already hold
        // settings, so they are created only if there are none.
        if (!control->GetCurrentSettings())
            control->CreateSettings(1, true);
        // The cast is not checked at run time: it holds only as long as the current settings are a
        // ZExperimentSettings. The sensor must be added before the two calls below, whose events
        // list the sensors of the settings.
        static_cast<ExperimentControls::ZExperimentSettings*>(control->GetCurrentSettings())->AddSensor(*sensor);
        ExperimentControlViewModel model{ExperimentUID(QLatin1String(kGraphID))};
        // The order of these two calls is the order the checks rely on: the state update gives
        // event 0, SamplingOptionsUpdated, and the handshake gives event 1, SensorAdded, for the
        // sensor that is already there.
        model.UpdateClientState();
        model.CompleteHandshake();
    }));
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return Eval("received.events.length").toInt() == 2; }, 10000))
            << "the page ran " << Eval("received.events.length").toInt() << " of 2 events";
    const QString updated = QStringLiteral("received.events[0].args");
    EXPECT_EQ(Eval("received.events[0].eventName").toString(), QStringLiteral("SamplingOptionsUpdated"));
    EXPECT_EQ(Eval(updated + ".SamplingOptions.CanStartRecording").toBool(), true);
    EXPECT_EQ(Eval(updated + ".SamplingOptions.RecordingMode").toInt(), 1);
    EXPECT_EQ(Eval(updated + ".SamplingOptions.CommonSampleRate.Value").toDouble(), 20.0);
    EXPECT_EQ(Eval(updated + ".SamplingOptions.CommonSampleRate.UnitType").toInt(), 7936);
    EXPECT_EQ(Eval(updated + ".SamplingOptions.StartCondition.Threshold.UnitType").toInt(), 0);
    EXPECT_EQ(Eval(updated + ".SamplingOptions.SensorsSamplingOptions[0].Name").toString(), name);
    EXPECT_EQ(Eval(updated + ".SamplingOptions.SensorsSamplingOptions[0].SensorEUID").toString(),
              sensorID.toString(QUuid::WithBraces));
    EXPECT_EQ(Eval(updated + ".RunInfos.length").toInt(), 0);
    EXPECT_EQ(Eval(updated + ".CurrentRun").toInt(), 0);

    const QString added = QStringLiteral("received.events[1].args");
    EXPECT_EQ(Eval("received.events[1].eventName").toString(), QStringLiteral("SensorAdded"));
    EXPECT_EQ(Eval(added + ".SensorSamplingOptions.Name").toString(), name);
    EXPECT_EQ(Eval(added + ".SensorSamplingOptions.SensorID").toInt(), 2018);
    EXPECT_EQ(Eval(added + ".SensorSamplingOptions.IsOnboard").toBool(), false);
    EXPECT_EQ(Eval(added + ".SensorSamplingOptions.SlowestSampleRate.Value").toDouble(), 120.0);
    EXPECT_EQ(Eval(added + ".SensorSamplingOptions.CurrentRate.UnitType").toInt(), 7936);
    // The event carries the new sensor's own options and, beside them, the options of the whole
    // experiment, whose sensor list holds this one sensor.
    EXPECT_EQ(Eval(added + ".SamplingOptions.SensorsSamplingOptions.length").toInt(), 1);
    EXPECT_EQ(Eval(added + ".IsBLESensor").toInt(), 1);
}

// The texts a table and a meter quote: statistics whose language texts for
// infinity and "not a number" hold quotes and a backslash, and a column's id.
TEST_F(ViewModelPageEventTest, TheQuotedTextsOfTableAndMeterEventsArriveUnchanged)
{
    const QString infinity = QStringLiteral("l'infini \"grand\"");
    const QString notANumber = QStringLiteral("n'est pas \\ un nombre");
    const ExperimentUID column(QStringLiteral("{33333333-2222-4333-8444-555555555555}"));
    ASSERT_TRUE(RunOnEngine([&] {
        // The formatter's texts are static and so shared by the whole test program. They are
        // copied here and put back at the end of this work, or later tests would format with these
        // ones.
        const QString positive = ZNumberFormatter::mPositiveInfinity;
        const QString negative = ZNumberFormatter::mNegativeInfinity;
        const QString nan = ZNumberFormatter::mNotANumber;
        ZNumberFormatter::SetNonNumericResultStrings(infinity, negative, notANumber);
        FakeTableBundle bundle;
        bundle.AddColumn(nullptr, {1.0});
        ZStatisticsInfo info;
        info.mComplete = true;
        // The seven entries first get their own index as value, 0 to 6. Entries 1 and 3 are then
        // overwritten: 1 becomes infinite but stays a valid quantity, while 3 gets a state that
        // makes it not valid.
        for (int i = 0; i < 7; ++i)
            info.mStatistics[i] = ZPhysicalQuantity(double(i), ZData::UnitType::Unitless);
        info.mStatistics[1] = ZPhysicalQuantity(std::numeric_limits<double>::infinity(), ZData::UnitType::Unitless);
        info.mStatistics[3].SetState(ZDataValue::KindImaginary);
        ZData::ZDataStatsEventArgs args(info);

        TableViewModel table{ExperimentUID(QLatin1String(kGraphID))};
        // The handlers are called directly, with no sender to set up. Their order fixes the
        // indexes used below: the table's statistics are event 0, its changed data type event 1
        // and the meter's statistics event 2.
        table.OnDataStatsChanged(bundle, args);
        // The measurement is created with the ID in column, which the page must get back as
        // MeasurementEUID.
        ZUserEnteredDataMeasurement measurement(column, ZData::DataType::Numeric, ZData::IndependentVariableType::Enum(0),
                                                false);
        ZData::ZDataTypeChangedEventArgs typed(ZData::DataType::Numeric, ZData::DataType::Text);
        table.OnDataTypeChanged(measurement, typed);
        MultiMeterViewModel meter{ExperimentUID(QLatin1String(kGraphID))};
        meter.OnStatsDataChanged(bundle, args);
        ZNumberFormatter::SetNonNumericResultStrings(positive, negative, nan);
    }));

    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return Eval("received.events.length").toInt() == 3; }, 10000))
            << "the page ran " << Eval("received.events.length").toInt() << " of 3 events";
    EXPECT_EQ(Eval("received.events[0].eventName").toString(), QStringLiteral("StatisticsComplete"));
    EXPECT_EQ(Eval("received.events[0].args.ColumnIndex").toInt(), 0) << "a table without columns";
    EXPECT_TRUE(Eval("received.events[0].args.ColumnDataStats.DataExists").toBool());
    // The table's statistics are one object with numbered entries next to the named DataExists,
    // while the meter sends a list with a length.
    EXPECT_EQ(Eval("received.events[0].args.ColumnDataStats[1]").toString(), infinity);
    EXPECT_EQ(Eval("received.events[0].args.ColumnDataStats[3]").toString(), notANumber);
    EXPECT_EQ(Eval("received.events[1].eventName").toString(), QStringLiteral("UEDDataTypeChanged"));
    EXPECT_EQ(Eval("received.events[1].args.MeasurementEUID").toString(), column.toString(QUuid::WithBraces));
    EXPECT_EQ(Eval("received.events[1].args.measurementDataType").toInt(), 2);
    EXPECT_EQ(Eval("received.events[2].eventName").toString(), QStringLiteral("StatisticsChanged"));
    EXPECT_EQ(Eval("received.events[2].args.Statistics.length").toInt(), 7);
    EXPECT_EQ(Eval("received.events[2].args.Statistics[1]").toString(), infinity);
    // The same entry 3 that the table shows with the text for "not a number": the meter leaves it
    // empty.
    EXPECT_EQ(Eval("received.events[2].args.Statistics[3]").toString(), QString()) << "not valid: empty";
    EXPECT_EQ(Eval("received.events[2].args.BarIndex").toInt(), -1) << "a bundle of no bar";
}

TEST_F(ViewModelPageEventTest, ExperimentControlEventsOfEveryFamilyAreObjectsOfThePage)
{
    const QString name = QStringLiteral("Force \"A\" \\ 'b'");
    const QString node = QStringLiteral("Node \"7\"");
    ExperimentUID sensorID;
    ExperimentUID measurementID;
    ExperimentUID interfaceID;
    ASSERT_TRUE(RunOnEngine([&] {
        OstranaTest::FakeHardware hardware;
        // The type number 1040 comes back as the interfaceID of the InterfaceChanged event.
        OstranaTest::FakeInterface* wired = hardware.AddInterface(ZData::InterfaceType::Enum(1040), QStringLiteral("N"));
        wired->mName = node;
        interfaceID = wired->GetInterfaceEUID();
        OstranaTest::FakeSensor* sensor = hardware.AddSensor(ExperimentUID(QUuid::createUuid()), name, 3000);
        wired->AddChannel(sensor);
        sensorID = sensor->GetUniqueID();
        OstranaTest::FakeMeasurement* measurement = sensor->AddMeasurement(ExperimentUID(QUuid::createUuid()),
                                                                           QStringLiteral("F"));
        // The IDs are noted while the objects are in place, because the measurement is removed
        // from the hardware further down and the checks run after all of it is gone.
        measurementID = measurement->GetExperimentUID();
        ExperimentControls::IExperimentControl* control = ExperimentControls::ExperimentControl();
        if (!control->GetCurrentSettings())
            control->CreateSettings(1, true);
        // The model has to exist before the hardware raises anything, since an event without a
        // listener would be lost. The sensor is there first, so that the handshake can announce it
        // as SensorAdded.
        ExperimentControlViewModel model{ExperimentUID(QLatin1String(kGraphID))};
        model.CompleteHandshake();
        hardware.SetSensorConnected(sensor, true);
        Zelka::InterfaceEventArgs connected(wired);
        hardware.InterfaceConnected.Raise(hardware, connected);
        Zelka::AccessoryChangedEventArgs accessory(wired, Zelka::AccessoryDeviceType::Enum(2));
        hardware.AccessoryConnected.Raise(hardware, accessory);
        hardware.RemoveMeasurement(measurement, false);
        // The two numbers differ so that the check can tell them apart: the page must get the
        // second one, 4, as HWErrorCode.
        ExperimentControls::ZExperimentControlErrorEventArgs error(13, 4);
        control->ErrorEvent.Raise(*control, error);
        ExperimentControls::ZRunEventArgs run(3);
        model.OnRunCreated(*control, run);
        // The change from Recording to Idle is what the page gets as RecordingStopped.
        ExperimentControls::ZExperimentControlEventArgs stopped(1, 0, ExperimentControls::State::Recording,
                                                               ExperimentControls::State::Idle);
        model.OnExperimentControlStateChanged(*control, stopped);
        model.OnCamerasChanged(*CameraManager::getInstance());
        OstranaTest::FakeViewModel scope(ViewModelType::Scope);
        model.OnViewModelCreated(&scope);
    }));
    const QStringList names = {"SensorAdded",    "SensorConnected", "InterfaceChanged", "AccessoryConnected",
                               "MeasurementRemoved", "HardwareError", "RunCreated",   "RecordingStopped",
                               "CamerasChanged", "EnteredScopeMode"};
    // Builds a piece of script and reads nothing itself; the checks append a field name to it and
    // pass the whole to Eval. It takes the first event of that name. For a name that never came,
    // find gives undefined and the script fails, so the wait below has to succeed first.
    auto args = [&](const QString& event) {
        return QStringLiteral("received.events.find(function (e) { return e.eventName === '%1'; }).args").arg(event);
    };
    // Waits for the names and not for a count or an order: the calls above may raise further
    // events, and those must not break the test.
    ASSERT_TRUE(OstranaTest::WaitUntil(
            [&] {
                for (const QString& event : names)
                    if (!Eval(QStringLiteral("received.events.some(function (e) { return e.eventName === '%1'; })")
                                      .arg(event))
                                 .toBool())
                        return false;
                return true;
            },
            10000))
            << "the page ran " << Eval("received.events.length").toInt() << " events";
    const QString braced = sensorID.toString(QUuid::WithBraces);
    EXPECT_EQ(Eval(args("SensorConnected") + ".name").toString(), name);
    EXPECT_EQ(Eval(args("SensorConnected") + ".SensorEUID").toString(), braced);
    EXPECT_EQ(Eval(args("SensorConnected") + ".SensorID").toInt(), 3000);
    EXPECT_EQ(Eval(args("SensorConnected") + ".CanStartRecording").toBool(), true);
    EXPECT_EQ(Eval(args("SensorAdded") + ".SensorSamplingOptions.Name").toString(), name);
    EXPECT_EQ(Eval(args("InterfaceChanged") + ".interfaceID").toInt(), 1040);
    EXPECT_EQ(Eval(args("InterfaceChanged") + ".IsUsbConnected").toInt(), 0);
    // The window's engine has no name formats: the name is only a text here.
    EXPECT_TRUE(Eval(QStringLiteral("typeof %1.name === 'string'").arg(args("AccessoryConnected"))).toBool());
    EXPECT_EQ(Eval(args("AccessoryConnected") + ".deviceID").toString(), interfaceID.toString(QUuid::WithBraces));
    EXPECT_EQ(Eval(args("AccessoryConnected") + ".deviceType").toInt(), 2);
    EXPECT_EQ(Eval(args("AccessoryConnected") + ".outputID").toString(), QString());
    EXPECT_EQ(Eval(args("MeasurementRemoved") + ".SensorEUID").toString(), braced);
    EXPECT_EQ(Eval(args("MeasurementRemoved") + ".MeasurementEUID").toString(),
              measurementID.toString(QUuid::WithBraces));
    EXPECT_EQ(Eval(args("HardwareError") + ".HWErrorCode").toInt(), 4);
    EXPECT_EQ(Eval(args("RunCreated") + ".RunNumber").toInt(), 3);
    EXPECT_EQ(Eval(args("RecordingStopped") + ".RunDeleted").toBool(), false);
    EXPECT_TRUE(Eval(QStringLiteral("typeof %1.Time === 'number'").arg(args("RecordingStopped"))).toBool());
    EXPECT_EQ(Eval(args("EnteredScopeMode") + ".ScopeSamplingOptions.Enabled").toBool(), true);
    EXPECT_EQ(Eval(args("EnteredScopeMode") + ".ScopeSamplingOptions.SampleRate.UnitType").toInt(), 7936);
}

// The sensor tool's prompt and beeper events and the snapshot viewer's
// announcement, whose file path holds both quotes.
TEST_F(ViewModelPageEventTest, SensorToolAndSnapshotViewerEventsAreObjectsOfThePage)
{
    QTemporaryDir staging;
    ASSERT_TRUE(staging.isValid());
    // The staging path is static and so outlives the test. It is put back after the engine's work,
    // because the temporary folder it points to disappears at the end of the test.
    const QDir oldStaging = ZModuleInstance::sExperimentStagingPath;
    ZModuleInstance::SetExperimentStagingPath(QDir(staging.path()));
    // Must run before the image is saved: the file goes into the images folder, and QImage::save
    // does not create folders.
    ZModuleInstance::CreateStagingSubDirectories();
    const QString name = QStringLiteral("Capture \"A\" 'b'.png");
    const QString path = staging.path() + QStringLiteral("/images/") + name;
    // The size is what the snapshot event must report as width and height. A real file is in place
    // before the snapshot is added under its name.
    QImage image(640, 480, QImage::Format_ARGB32);
    image.fill(Qt::darkGreen);
    ASSERT_TRUE(image.save(path, "PNG"));

    ExperimentUID sensorID;
    ExperimentUID sourceID;
    ASSERT_TRUE(RunOnEngine([&] {
        OstranaTest::FakeHardware hardware;
        OstranaTest::FakeInterface* melt = hardware.AddInterface(ZData::InterfaceType::Enum(1065), QStringLiteral("M"));
        OstranaTest::FakeSensor* sensor = hardware.AddSensor(ExperimentUID(QUuid::createUuid()), QStringLiteral("Melt"), 2080);
        // The two hardware events below name only the interface. The tool has to find the sensor
        // through its channel to send a SensorUUID, so the channel is added first.
        melt->AddChannel(sensor);
        sensorID = sensor->GetUniqueID();
        {
            // The block ends the tool before the snapshot part, so it can add no event to what
            // follows.
            SensorToolViewModel tool{ExperimentUID(QLatin1String(kGraphID))};
            Zelka::MeltTempCommandEventArgs prompt(melt, 2, 0, 0.0);
            hardware.MeltTempCommandInvoked.Raise(hardware, prompt);
            // The false given here arrives as state 0.
            Zelka::InterfaceStateChangedEventArgs beeper(melt, false);
            hardware.GeigerCounterBeeperStateChanged.Raise(hardware, beeper);
        }
        // The window's engine has no repository until a page starts one.
        const bool ownRepository = !ZData::Repository();
        if (ownRepository)
            ZData::StartRepository();
        auto* repository = dynamic_cast<ZDataRepository*>(ZData::Repository());
        // If the repository is of another type or creates no source, the steps below are skipped
        // and sourceID stays null. The assertion after the engine's work then reports it.
        ZData::IVideoSnapshotDataSource* source =
                repository ? repository->CreateVideoSnapshotDataSource(QStringLiteral("Cam"), true) : nullptr;
        if (source) {
            sourceID = source->GetID();
            ExperimentUID set = ExperimentUID(QUuid::createUuid());
            // The set belongs to run 1, the same run that the request below names.
            source->CreateVideoSnapshotSet(set, 1);
            VideoSnapshotViewModel viewer{ExperimentUID(QLatin1String(kGraphID))};
            rapidjson::Document params;
            JSONText::Parse(params, "{\"Function\":2,\"MeasurementEUID\":\""
                                            + sourceID.toString(QUuid::WithBraces).toStdString() + "\",\"RunNumber\":1}");
            JSONDocument reply("p");
            // The viewer was created with nothing but its own ID and learns the measurement and
            // the run from this request. It must therefore be handled before the snapshot is
            // added, or the viewer would not know that the snapshot concerns it. The reply is
            // needed for the call but is not checked.
            viewer.HandleRequest(params, reply);
            // Only the bare file name is given here, while the page must get the full path in the
            // staging folder's images directory.
            if (ZVideoSnapshotSet* snapshots = source->GetVideoSnapshotSet(set))
                snapshots->AddSnapshot(1.5, name);
        }
        // The viewer's block has ended by now, so no view model is left that still watches a
        // source when the repository stops.
        if (ownRepository)
            ZData::StopRepository();
    }));
    // Done before the assertion that follows, which would otherwise leave the test with the
    // temporary path still set.
    ZModuleInstance::sExperimentStagingPath = oldStaging;
    ASSERT_FALSE(sourceID.isNull());

    const QStringList names = {"MeltTempProfilePrompt", "GMCounterBeepStateChange", "NewVideoSnapshotAdded"};
    auto args = [&](const QString& event) {
        return QStringLiteral("received.events.find(function (e) { return e.eventName === '%1'; }).args").arg(event);
    };
    ASSERT_TRUE(OstranaTest::WaitUntil(
            [&] {
                for (const QString& event : names)
                    if (!Eval(QStringLiteral("received.events.some(function (e) { return e.eventName === '%1'; })")
                                      .arg(event))
                                 .toBool())
                        return false;
                return true;
            },
            10000))
            << "the page ran " << Eval("received.events.length").toInt() << " events";
    const QString braced = sensorID.toString(QUuid::WithBraces);
    EXPECT_EQ(Eval(args("MeltTempProfilePrompt") + ".SensorUUID").toString(), braced);
    EXPECT_EQ(Eval(args("GMCounterBeepStateChange") + ".SensorUUID").toString(), braced);
    EXPECT_EQ(Eval(args("GMCounterBeepStateChange") + ".state").toInt(), 0);
    const QString added = args("NewVideoSnapshotAdded");
    EXPECT_EQ(Eval(added + ".fileName").toString(), path);
    EXPECT_EQ(Eval(added + ".MeasurementEUID").toString(), sourceID.toString(QUuid::WithBraces));
    EXPECT_EQ(Eval(added + ".RunNumber").toInt(), 1);
    EXPECT_EQ(Eval(added + ".width").toInt(), 640);
    EXPECT_EQ(Eval(added + ".height").toInt(), 480);
    // Only the form of the time code is checked, a text that is not empty, and not how 1.5 is
    // written.
    EXPECT_TRUE(Eval(QStringLiteral("typeof %1.TimeCode === 'string' && %1.TimeCode.length > 0").arg(added)).toBool());
}

// The block-coding page's sensor event: a name with a quote, a backslash and a
// line break is written as a quoted script string and read back unchanged.
TEST_F(ViewModelPageEventTest, TheBlockCodingSensorEventCarriesTheNameUnchanged)
{
    const QString name = QStringLiteral("Force \"A\" \\ one\ntwo");
    ExperimentUID sensorID;
    ASSERT_TRUE(RunOnEngine([&] {
        OstranaTest::FakeHardware hardware;
        OstranaTest::FakeInterface* wired = hardware.AddInterface(ZData::InterfaceType::Enum(6), QStringLiteral("W"));
        OstranaTest::FakeSensor* sensor = hardware.AddSensor(ExperimentUID(QUuid::createUuid()), name, 2018);
        OstranaTest::FakeInterfaceChannel* channel = wired->AddChannel(sensor);
        // Channel type, input channels and the zero flag are set before the sensor is announced,
        // because the event describes the sensor as it is at that moment. CanZero is expected to
        // be true for this setup.
        channel->mChannelType = Zelka::ChannelType::Enum(3);
        sensor->mInputChannels = {channel};
        sensor->mSupportsZeroOnStart = true;
        sensorID = sensor->GetUniqueID();
        SenseAndControlViewModel model{ExperimentUID(QLatin1String(kGraphID))};
        // The model above is already there to hear this. Announced before the model existed, the
        // sensor would reach no listener.
        hardware.AnnounceSensor(sensor);
    }));
    // Waits for at least one event and then checks for exactly one. A missing event fails here
    // with its own message, while a surplus one that has already arrived fails at the count below.
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return Eval("received.events.length").toInt() >= 1; }, 10000))
            << "the page ran no event";
    EXPECT_EQ(Eval("received.events.length").toInt(), 1);
    EXPECT_EQ(Eval("received.events[0].sourceId").toString(), QLatin1String(kGraphID));
    EXPECT_EQ(Eval("received.events[0].eventName").toString(), QStringLiteral("BlocklySensorAdded"));
    EXPECT_EQ(Eval("received.events[0].args.SensorName").toString(), name);
    EXPECT_EQ(Eval("received.events[0].args.SensorUUID").toString(), sensorID.toString(QUuid::WithBraces));
    EXPECT_EQ(Eval("received.events[0].args.SensorID").toInt(), 2018);
    EXPECT_EQ(Eval("received.events[0].args.CanZero").toBool(), true);
}
