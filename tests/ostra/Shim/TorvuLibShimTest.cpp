/*
 * Drives the hardware shim with fake sensors, interfaces and outputs, and checks the records,
 * names, id mappings, JSON replies and page events it produces. For the fixture tests, SetUp
 * writes a small catalogue and two translation sources to a folder, starts the shim and keeps
 * pointers to it and to the hardware manager. The tests then raise the manager's events by hand or
 * go through fake interfaces, and read the shim's lists directly. Shim, manager, locale manager
 * and unit manager are process-wide, so TearDown ends them before the next test. The tests without
 * the fixture cover lookups with no shim, the calibration tracker and two static maps.
 */
#include "FakeHardware.h"
#include "FakeWiredInterface.h"
#include "HardwareCatalogueFolder.h"
#include "OstraTestSupport.h"
#include "RecordingJavascriptSink.h"
#include "ShimDeviceFakes.h"
#include "viewmodels/ViewModelHandler.h"
#include "ScriptedBLEScanner.h"
#include "ScriptedInterface.h"
#include "Usb/FakeUsbDriverMgr.h"
#include "support/LocaleManager.h"
#include "catalogue/MeasurementUnitManager.h"
#include "hardware/TorvuLibShim.h"
#include "hardware/VLSSigGenOutput.h"
#include "request/JSONDocument.h"
#include "support/MyFile.h"

#include "Formatting/ZNumberFormatter.h"
#include "Hardware/TorvuHardware.h"
#include "Sensors/TorvuMeasurement.h"
#include "Sensors/TorvuSensor.h"
#include "Zelka/IOutput.h"
#include "Resources/ZHWResourceInfo.h"
#include "Strings/QStringHelper.h"
#include "Upgrade/TorvuFirmwareMgr.h"
#include "Usb/UsbDriverMgrList.h"
#include "Zelka/IZelka.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStandardPaths>

#include <memory>
#include <vector>

using namespace OstranaTest;

namespace {

// The ids matter to the tests: 7 is created by auto-detection and 20305 by recording an output
// current, and both need an entry here. Interface 13 carries an image path with a folder in front,
// which the icon test expects to be replaced.
const char* kCatalogue = R"(<Datasheets><Sensors>
<Sensor ID="7" Name="Probe" DefaultRate="10Hz"><Measurement ID="1" Name="A" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="8" Name="Other" DefaultRate="10Hz"><Measurement ID="1" Name="B" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="20305" Name="Output Current" DefaultRate="10Hz"><Measurement ID="1" Name="I" Type="RawAnalog" DataSize="2"/></Sensor>
</Sensors><Interfaces>
<Interface ID="13" DiscoveryImage="Sub/Icon13.png"><Channel ID="1" Type="Trelis" ChannelIDTag="CH1"/></Interface>
</Interfaces></Datasheets>)";

// Names looked up by numeric key. Some expected names are joined from two of these entries:
// "Speed" and " A" give the "Speed A" of timer 23011, measurement 2.
const char* kStrings = R"({"11031": "Gate", "11063": "Pendulum", "12045": "State", "12113": "Speed",
"15002": " A", "15003": " B", "12032": "degrees F"})";

// "datasheet.lang" with an English block.
QByteArray LangFile()
{
    // The file is built in place in this zeroed buffer. It must stay larger than the entries
    // written below, since its size is fixed here.
    std::vector<unsigned char> bytes(4096, 0);
    MyFile file;
    file.Open(bytes.data(), bytes.size());
    // One entry is a tag, an id, the name as 16-bit characters and a closing zero. Going through
    // unsigned char keeps a character above 127 from being sign-extended into a different 16-bit
    // value.
    auto named = [&file](unsigned short tag, unsigned short id, const char* name) {
        file.Write(tag);
        file.Write(id);
        for (const char* p = name; *p; ++p)
            file.Write(static_cast<unsigned short>(static_cast<unsigned char>(*p)));
        file.Write(static_cast<unsigned short>(0));
    };
    file.Write(static_cast<unsigned short>(0));
    // Packs 1 above bit 10 with 9 below it, giving 1033, the Windows language id of US English.
    file.Write(static_cast<unsigned short>((1 << 10) | 9));
    file.Write("English");
    // Order carries meaning from here on. A tag 1 entry names a sensor, and the tag 2
    // (measurement) and tag 3 (unit) entries after it belong to that sensor. "Third" is thus
    // measurement 3 of sensor 23001, and moving it below the 23002 entry would change what the
    // name tests find.
    named(1, 7, "Probe EN");
    named(1, 21130, "Timer Twelve");
    named(1, 23016, "Sixteen");
    named(1, 23001, "Gate EN");
    named(2, 3, "Third");
    named(1, 23002, "Gate Two");
    named(2, 0, "Zeroth");
    named(1, 1130, "Base");
    named(2, 4, "Base Four");
    named(1, 256, "Clock");
    named(3, 1, "inches");
    // QByteArray copies the bytes, so the local buffer may go away. Cutting at the write position
    // leaves out the unused zeros of the 4096.
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), int(file.GetPos()));
}

// The hardware manager's device lists stay empty: no bus is scanned, no radio asked.
void InstallDeviceFakes()
{
    InstallShimDeviceFakes();
}

// Stands in for the application's answer when the manager asks whether a sensor may be removed. It
// subscribes in its constructor, so creating one on the stack is enough for a test.
struct EveryRemovalAllowed : ZEventHandlerHost
{
    explicit EveryRemovalAllowed(Zelka::IZelka& hardware)
    {
        hardware.CanRemoveSensor.Subscribe(
            ZTwoArgDelegate<EveryRemovalAllowed, EveryRemovalAllowed, Zelka::IZelka&, Zelka::SensorQueryEventArgs&>(
                this, &EveryRemovalAllowed::On));
    }
    // The answer travels back through the argument object, which is why it is taken by non-const
    // reference.
    void On(Zelka::IZelka&, Zelka::SensorQueryEventArgs& args) { args.mAnswer = true; }
};

// Each test gets a freshly started shim over its own catalogue folder. The helpers raise the
// manager's events directly, so a fake sensor reaches the shim without belonging to a real
// interface.
class ShimTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The fakes go in before Start brings up the hardware manager, so that it finds them in
        // place of real devices.
        InstallDeviceFakes();
        RemoveLocaleSettings();
        // Both translation files are written before the locale manager is dropped, the catalogue
        // loaded and the unit manager rebuilt. With the order reversed, those could hold names
        // from before this test's files existed.
        ASSERT_TRUE(OstraTest::WriteFile(mFolder.Root() + QStringLiteral("/Strings/Ostra_enu.json"), kStrings));
        mFolder.WriteFile(QStringLiteral("Sensors/datasheet.lang"), LangFile());
        LocaleManager::destroyInstance();
        HardwareCatalogueFolder::Load();
        // The names come from this test's translation file.
        delete MeasurementUnitManager::sInstance;
        MeasurementUnitManager::sInstance = nullptr;
        MeasurementUnitManager::getInstance();
        TorvuLibShim::Start();
        mShim = TorvuLibShim::GetInstance();
        // A fatal assertion in SetUp makes GoogleTest skip the test body, so the tests can use
        // mShim and mHardware without checking them. TearDown still runs.
        ASSERT_NE(mShim, nullptr);
        mHardware = Zelka::Hardware();
        ASSERT_NE(mHardware, nullptr);
    }
    void TearDown() override
    {
        mShim = nullptr;
        TorvuLibShim::Stop();
        // The pointer is cleared after the delete because the next SetUp deletes it again.
        // Deleting null does nothing, while a stale pointer would be freed twice.
        delete MeasurementUnitManager::sInstance;
        MeasurementUnitManager::sInstance = nullptr;
        LocaleManager::destroyInstance();
        RemoveLocaleSettings();
    }

    // The event arguments live only for the duration of the call and refer to the sensor by
    // pointer. The sensor stays owned by the test.
    void Announce(FakeSensor& sensor)
    {
        Zelka::SensorEventArgs args(&sensor);
        mHardware->SensorAdded.Raise(*mHardware, args);
    }
    void AnnounceMeasurement(FakeMeasurement* measurement)
    {
        Zelka::MeasurementAddedEventArgs args(measurement, false);
        mHardware->MeasurementAdded.Raise(*mHardware, args);
    }
    void Remove(FakeSensor& sensor)
    {
        Zelka::SensorEventArgs args(&sensor);
        mHardware->SensorRemoved.Raise(*mHardware, args);
    }
    // A fresh random id per sensor keeps lookups by unique id apart even when two fakes share a
    // sensor number, as in the onboard test. The owner is a plain pointer, so a test declares its
    // interface before its sensors, and null makes a sensor without an interface.
    std::unique_ptr<FakeSensor> MakeSensor(const QString& name, int id, FakeInterface* owner = nullptr)
    {
        auto sensor = std::make_unique<FakeSensor>(name, ExperimentUID(QUuid::createUuid()), id);
        sensor->mInterface = owner;
        return sensor;
    }
    // Returns the names in list order, not sorted, because the order of the records is what the
    // caller checks.
    QStringList RecordNames() const
    {
        QStringList names;
        for (VLSSensor* record : mShim->mSensors)
            names << QString::fromStdString(record->mName);
        return names;
    }

    // Must be declared before mResources, whose initializer calls mFolder.Root(). Members are
    // built in declaration order and destroyed in reverse, so the setting also goes before the
    // folder it points to.
    HardwareCatalogueFolder mFolder{QString::fromLatin1(kCatalogue)};
    OstraTest::ResourcesFolderSetting mResources{mFolder.Root()};
    TorvuLibShim* mShim = nullptr;
    Zelka::IZelka* mHardware = nullptr;
};

// SetUp has already started the shim, so the Start here is the second one. A repeated subscription
// would make the shim handle an event twice.
TEST_F(ShimTest, StartTwiceKeepsOneShimOneManagerAndOneDelegatePerEvent)
{
    TorvuLibShim::Start();
    EXPECT_EQ(TorvuLibShim::GetInstance(), mShim);
    EXPECT_EQ(Zelka::Hardware(), mHardware);
    const ZEventBase* events[] = {
        &mHardware->CanSupportInterface, &mHardware->MeasurementAdded,  &mHardware->MeasurementRemoved,
        &mHardware->SensorAdded,         &mHardware->SensorRemoved,     &mHardware->SensorConnected,
        &mHardware->SensorDisconnected,  &mHardware->SensorTurnedOn,    &mHardware->SensorTurnedOff,
        &mHardware->UnconfiguredAdapterAdded, &mHardware->InterfaceAdded, &mHardware->InterfaceRemoved,
        &mHardware->InterfaceConnected,  &mHardware->InterfaceDisconnected, &mHardware->OutputAdded,
        &mHardware->OutputRemoved,       &mHardware->AccessoryConnected, &mHardware->CanRemoveSensor,
        &mHardware->ChannelPluginDetected, &mHardware->ChannelUnplugDetected, &mHardware->ZelkaReset,
        &mHardware->ZelkaDocumentRead,   &mHardware->ShouldConnectAndHarvestData,
        &mHardware->HarvestDataProgressUpdate};
    // The two checks belong together: a count of 1 rules out a second delegate, and IsSubscribedTo
    // shows that the one present is the shim's.
    for (const ZEventBase* event : events) {
        EXPECT_EQ(event->GetDelegateCount(), 1);
        EXPECT_TRUE(mShim->IsSubscribedTo(event));
    }
}

TEST_F(ShimTest, StopEndsTheShimAndTheManager)
{
    TorvuLibShim::Stop();
    EXPECT_EQ(TorvuLibShim::GetInstance(), nullptr);
    EXPECT_EQ(Zelka::Hardware(), nullptr);
    EXPECT_FALSE(Zelka::IsZelkaSubsystemRunning());
    // A Stop with nothing running must do nothing, and a Start after it must still work. TearDown
    // depends on neither having been the last call.
    TorvuLibShim::Stop();
    TorvuLibShim::Start();
    EXPECT_NE(TorvuLibShim::GetInstance(), nullptr);
    EXPECT_TRUE(Zelka::IsZelkaSubsystemRunning());
    // The pointer taken in SetUp refers to the shim that was stopped above, so the fixture is
    // given the new one.
    mShim = TorvuLibShim::GetInstance();
}

TEST_F(ShimTest, TheStartFixesTheStringSettingsAndPausesFirmwarePolling)
{
    // 0x221E is the Unicode infinity sign. These are static settings of the formatting classes, so
    // they are checked on the classes and not on the shim.
    EXPECT_EQ(ZNumberFormatter::mNegativeInfinity, QStringLiteral("-") + QChar(0x221E));
    EXPECT_EQ(ZNumberFormatter::mPositiveInfinity, QString(QChar(0x221E)));
    EXPECT_EQ(QStringHelper::mMeasNameWithChannelFormat, QStringLiteral("%1, Ch %2"));
    EXPECT_EQ(QStringHelper::mMLNameUnitsFormat, QStringLiteral("%1\n(%2)"));
    EXPECT_EQ(ZNumberFormatter::mNotANumber, QStringLiteral("NAN"));
    EXPECT_TRUE(ZHWResourceInfo::Instance()->mMissingTextMarker.isEmpty());
    EXPECT_FALSE(TorvuFirmwareMgr::Instance()->mPollForUpdates);
    EXPECT_FALSE(mShim->mSigGenOutput->mOutput);
    EXPECT_EQ(mShim->mSigGenOutput->mMaximumFrequency, 20000.0);
    EXPECT_EQ(mShim->mSigGenOutput->mOutputFrequency, 1000.0);
    EXPECT_EQ(int(mShim->mSigGenOutput->mOutputWaveform), 1);

    // Firmware polling is off after Start and goes on only with this notification, so a shim that
    // never receives it would leave polling paused.
    mShim->NotifyWorkbookInitialized();
    EXPECT_TRUE(TorvuFirmwareMgr::Instance()->mPollForUpdates);
    EXPECT_TRUE(mShim->mWorkbookInitialized);
}

TEST_F(ShimTest, FakeSensorsThatComeAndGoGetAndLoseTheirRecords)
{
    // Created first so that the removal at the end of the test gets a yes when CanRemoveSensor is
    // raised.
    EveryRemovalAllowed allowed(*mHardware);
    auto* link = new ScriptedInterface(ZData::InterfaceType::Enum(3));
    link->AddChannel(1, QStringLiteral("1"));
    auto* hardware = TorvuHardware::Instance();
    hardware->mInterfaces.append(link);
    bool added = false;
    // Takes the interface's own detection path in place of raising SensorAdded by hand, so the
    // sensor and its measurement are built from catalogue entry 7. The flag is an output and
    // starts false, so the assertion below proves that it was set.
    link->OnAutoDetectSensorAdded(0, 7, added, false);
    ASSERT_TRUE(added);
    ASSERT_EQ(mShim->mSensors.size(), 1);
    VLSSensor* record = mShim->mSensors.first();
    Zelka::ISensor* sensor = record->mSensor;
    // The catalogue calls this sensor "Probe", and the translation file wins. Its measurement has
    // no translation and so keeps the catalogue name "A".
    EXPECT_EQ(record->mName, "Probe EN");
    EXPECT_EQ(record->mSensorId, 7);
    EXPECT_TRUE(record->mDismissed);
    EXPECT_EQ(record->mAdapterState, -1);
    ASSERT_EQ(mShim->mMeasurements.size(), 1);
    EXPECT_EQ(mShim->mMeasurements.first()->mName, "A");
    EXPECT_EQ(mShim->mMeasurements.first()->GetSensor(), record);
    EXPECT_EQ(mShim->GetSensorFromSensorEUID(sensor->GetUniqueID()), record);
    const auto measurementId = mShim->mMeasurements.first()->mMeasurement->GetExperimentUID();
    EXPECT_EQ(mShim->GetMeasurementFromSensorAndMeasurementEUID(sensor->GetUniqueID(), measurementId),
              mShim->mMeasurements.first());
    EXPECT_EQ(mShim->GetMeasurementFromSensorEUIDAndMeasurementID(sensor->GetUniqueID(), 1),
              mShim->mMeasurements.first());
    // Sensor 7 has a single measurement with id 1, so id 2 is the unknown case, and it answers
    // null and not the nearest record.
    EXPECT_EQ(mShim->GetMeasurementFromSensorEUIDAndMeasurementID(sensor->GetUniqueID(), 2), nullptr);

    EXPECT_TRUE(link->OnAutoDetectSensorRemoved(0));
    // One removal takes the sensor record and its measurement record with it. The record and
    // sensor pointers taken earlier must not be used after this point.
    EXPECT_TRUE(mShim->mSensors.isEmpty());
    EXPECT_TRUE(mShim->mMeasurements.isEmpty());
}

TEST_F(ShimTest, ASensorAnnouncedTwiceHasOneRecord)
{
    auto sensor = MakeSensor(QStringLiteral("Own"), 9);
    Announce(*sensor);
    Announce(*sensor);
    Zelka::SensorEventArgs args(sensor.get());
    // A connect event for a sensor that already has a record must not add another, just like the
    // second announcement.
    mHardware->SensorConnected.Raise(*mHardware, args);
    ASSERT_EQ(mShim->mSensors.size(), 1);
    // No translation for 9: the sensor's own name.
    EXPECT_EQ(mShim->mSensors.first()->mName, "Own");
    Remove(*sensor);
    // Removing a sensor that no longer has a record is ignored.
    Remove(*sensor);
    EXPECT_TRUE(mShim->mSensors.isEmpty());
}

TEST_F(ShimTest, AConnectedSensorIsNamedByTheTranslationsAndAdaptersWaitForASelection)
{
    auto adapter = MakeSensor(QStringLiteral("Adapter"), 266);
    auto probe = MakeSensor(QStringLiteral("Probe"), 7);
    Zelka::SensorEventArgs first(adapter.get());
    mHardware->SensorConnected.Raise(*mHardware, first);
    Zelka::SensorEventArgs second(probe.get());
    mHardware->SensorConnected.Raise(*mHardware, second);
    ASSERT_EQ(mShim->mSensors.size(), 2);
    VLSSensor* adapterRecord = mShim->mSensors.at(0);
    // An undismissed record is one still waiting for the user's choice. The adapter starts that
    // way, while the ordinary probe 7 starts out dismissed in the detection test above.
    EXPECT_FALSE(adapterRecord->mDismissed);
    EXPECT_EQ(adapterRecord->mAdapterState, -1);
    EXPECT_EQ(mShim->mSensors.at(1)->mName, "Probe EN");

    auto added = MakeSensor(QStringLiteral("Analog adapter"), 221);
    Announce(*added);
    VLSSensor* addedRecord = mShim->GetSensorFromSensorEUID(added->GetUniqueID());
    ASSERT_NE(addedRecord, nullptr);
    EXPECT_FALSE(addedRecord->mDismissed);
    // The added adapter 221 starts in state 0, whereas the connected adapter 266 above starts at
    // -1.
    EXPECT_EQ(addedRecord->mAdapterState, 0);
    // An adapter serving a created sensor is not found by its own id.
    addedRecord->mLinkedSensor = mShim->mSensors.at(1);
    EXPECT_EQ(mShim->GetSensorFromSensorEUID(added->GetUniqueID()), nullptr);
    // The link is a plain pointer to the probe's record. Removing the probe has to clear it, or
    // the adapter's record would keep pointing at a record that is gone.
    Remove(*probe);
    EXPECT_EQ(addedRecord->mLinkedSensor, nullptr);
}

TEST_F(ShimTest, SensorsAreZeroableIsRaisedOnEverySensorChange)
{
    // Records the scripts sent to the page, so the exact sequence of events can be compared at the
    // end.
    RecordingJavascriptSink sink;
    auto zeroable = MakeSensor(QStringLiteral("Force"), 40);
    zeroable->mSupportsZeroOnStart = true;
    Announce(*zeroable);
    EXPECT_EQ(sink.Count(), 0); // no view-model handler, no page event
    ViewModelHandler::sInstance = new ViewModelHandler();
    auto plain = MakeSensor(QStringLiteral("Plain"), 41);
    Announce(*plain);
    // The state is changed before the event is raised because the answer comes from the sensor's
    // state at that moment, not from the kind of event.
    zeroable->mEnabledAndOn = false;
    Zelka::SensorEventArgs off(zeroable.get());
    mHardware->SensorTurnedOff.Raise(*mHardware, off);
    zeroable->mEnabledAndOn = true;
    Zelka::SensorEventArgs on(zeroable.get());
    mHardware->SensorTurnedOn.Raise(*mHardware, on);
    mShim->NotifyWorkbookInitialized();
    Remove(*zeroable);
    ViewModelHandler::DeleteInstance();
    const QString event =
        QStringLiteral("(new EventManager()).Raise('{00000000-0000-0000-0000-000000000000}','SensorsAreZeroable',"
                       "{isZeroable:%1});");
    // In order: Plain is added while Force is on (1), Force goes off (0), comes on (1), the
    // workbook is ready (1), and Force is removed (0), which leaves only Plain. The first
    // announcement is not in the list, as no handler existed then.
    EXPECT_EQ(sink.Scripts(), (QStringList{event.arg(1), event.arg(0), event.arg(1), event.arg(1), event.arg(0)}));
}

TEST_F(ShimTest, TimerRecordsUseTheApplicationNumbering)
{
    auto timer = MakeSensor(QStringLiteral("Timer"), 23053);
    Announce(*timer);
    ASSERT_EQ(mShim->mSensors.size(), 1);
    // Hardware number 23053 splits into the shared sensor id 1128 and the timer type 53, which is
    // 23053 less 23000.
    EXPECT_EQ(mShim->mSensors.first()->mSensorId, 1128);
    EXPECT_EQ(mShim->mSensors.first()->mTimerType, 53);
}

TEST_F(ShimTest, OnBoardSensorsEndLastAndDisplayOrderRulesWithinAnInterface)
{
    FakeInterface onBoard(ZData::InterfaceType::Enum(23), QString());
    FakeInterface wired(ZData::InterfaceType::Enum(3), QString());
    FakeInterface ordered(ZData::InterfaceType::Enum(5), QString());
    // With this flag the sensors of the interface follow mDisplayOrder, so Early (1) comes before
    // Late (5) although Late is announced first.
    ordered.mHasSensorDisplayOrder = true;
    FakeInterface second(ZData::InterfaceType::Enum(3), QString());
    auto board = MakeSensor(QStringLiteral("Board"), 31, &onBoard);
    auto loose = MakeSensor(QStringLiteral("Loose"), 32);
    auto wire = MakeSensor(QStringLiteral("Wire"), 33, &wired);
    auto late = MakeSensor(QStringLiteral("Late"), 34, &ordered);
    late->mDisplayOrder = 5;
    auto early = MakeSensor(QStringLiteral("Early"), 35, &ordered);
    early->mDisplayOrder = 1;
    auto other = MakeSensor(QStringLiteral("OtherWire"), 36, &second);
    auto wireToo = MakeSensor(QStringLiteral("WireToo"), 37, &wired);
    // The announcing order is mixed on purpose. Loose, without an interface, moves to the front,
    // and Board, announced first, moves to the end. WireToo comes last but joins Wire on its own
    // interface, ahead of OtherWire on another interface of the same type.
    for (FakeSensor* sensor : {board.get(), wire.get(), late.get(), loose.get(), early.get(), other.get(),
                               wireToo.get()})
        Announce(*sensor);
    EXPECT_EQ(RecordNames(),
              (QStringList{"Loose", "Wire", "WireToo", "OtherWire", "Early", "Late", "Board"}));
}

TEST_F(ShimTest, AMeasurementRecordTakesItsNameAndMovesItsUnitIntoTheFamily)
{
    auto sensor = MakeSensor(QStringLiteral("Gate"), 23002);
    // The sensor needs its record before its measurements are announced, so that theirs can be
    // tied to it.
    Announce(*sensor);
    FakeMeasurement* state = sensor->AddMeasurement(ExperimentUID(QUuid::createUuid()), QStringLiteral("Own name"));
    state->mID = 1;
    // Meridel 4:0 is Ostra volts: a current unit outside that family moves to its first unit, one inside stays.
    state->mUnit = ZData::UnitType::Enum(4 << 8);
    // The high byte of a unit is its family and the low byte its place in it. 768 is 3:0, outside
    // family 4, so it is moved to 1024 (4:0). The 1025 (4:1) used below is inside the family and
    // stays.
    state->mDefaultUnit = ZData::UnitType::Enum(768);
    FakeMeasurement* zeroth = sensor->AddMeasurement(ExperimentUID(QUuid::createUuid()), QStringLiteral("Zero"));
    zeroth->mID = 0;
    zeroth->mUnit = ZData::UnitType::Enum(4 << 8);
    zeroth->mDefaultUnit = ZData::UnitType::Enum((4 << 8) + 1);
    AnnounceMeasurement(state);
    AnnounceMeasurement(zeroth);
    ASSERT_EQ(mShim->mMeasurements.size(), 2);
    // Neither fake keeps its own name: "State" comes from the string table and "Zeroth" from the
    // translation file, listed under sensor 23002.
    EXPECT_EQ(mShim->mMeasurements.at(0)->mName, "State");
    EXPECT_EQ(mShim->mMeasurements.at(1)->mName, "Zeroth");
    EXPECT_EQ(int(state->mDefaultUnit), 4 << 8);
    EXPECT_EQ(int(zeroth->mDefaultUnit), (4 << 8) + 1);
    EXPECT_EQ(mShim->mMeasurements.at(1)->GetSensor(), mShim->mSensors.first());

    // The record is matched by the measurement itself, so its sibling on the same sensor survives.
    Zelka::MeasurementRemovedEventArgs removed(state, false);
    mHardware->MeasurementRemoved.Raise(*mHardware, removed);
    ASSERT_EQ(mShim->mMeasurements.size(), 1);
    EXPECT_EQ(mShim->mMeasurements.first()->mMeasurement, zeroth);
}

TEST_F(ShimTest, TimerAndTranslatedNames)
{
    struct Case
    {
        int sensor;
        int measurement;
        std::string name;
    };
    // Three sources are covered: plain strings, strings with a suffix joined on, and names from
    // the translation file. "Base Four" is filed there under sensor 1130, yet both 23010 and 23012
    // reach it. The last two cases have no name and must answer an empty string.
    const Case measurements[] = {
        {23001, 0, "State"},        {23001, 3, "Third"},       {23002, 0, "Zeroth"}, {23002, 1, "State"},
        {23011, 2, "Speed A"},      {23011, 3, "Speed B"},     {23012, 4, "Base Four"},
        {23010, 4, "Base Four"},    {23053, 0, ""},            {23009, 0, ""},
    };
    for (const Case& c : measurements)
        EXPECT_EQ(mShim->GetMeasurementName(c.sensor, c.measurement), c.name) << c.sensor << "/" << c.measurement;
    // The translation file holds "Gate EN" for 23001, so this shows that the string table goes
    // first for this timer. 23012 is found under its other number, 21130, and 23016 under its own.
    EXPECT_EQ(mShim->GetSensorName(23001), "Gate");
    EXPECT_EQ(mShim->GetSensorName(23009), "Pendulum");
    EXPECT_EQ(mShim->GetSensorName(23012), "Timer Twelve");
    EXPECT_EQ(mShim->GetSensorName(23016), "Sixteen");
    EXPECT_EQ(mShim->GetSensorName(23053),
              ZHWResourceInfo::Instance()->GetLocalizedSensorName(23053).toUtf8().toStdString());
    EXPECT_EQ(mShim->GetSensorName(7), "Probe EN");
}

TEST_F(ShimTest, UnitAndSensorMaps)
{
    struct Case
    {
        int in;
        int out;
    };
    // A unit is family times 256 plus place, and -3 means that there is no counterpart. 257 (1:1)
    // becomes 260 (1:4). 65536 + 257 guards the range check: cut to 16 bits it would be 257 and
    // wrongly give 260.
    const Case toOstra[] = {{257, 260},   {259, 257},   {9730, 6658}, {9216, 9472}, {11008, 9472},
                            {5122, -3},   {5121, 3586}, {-2, -2},     {-1, -1},     {0, 0},
                            {1, -3},      {1542, -3},   {2049, 2304}, {2048, 2305}, {9729, -3},
                            {65536 + 257, -3}, {-4, -3}};
    for (const Case& c : toOstra)
        EXPECT_EQ(TorvuLibShim::OstraUnitIDFromMeridelUnitID(c.in), c.out) << c.in;
    // Not a plain inverse of the table above. The special value -2 passes unchanged one way but
    // becomes 32768 here, and 3585 gives 5122 although 5122 gives -3 in the other direction.
    const Case toMeridel[] = {{9472, 9216}, {3585, 5122}, {-2, 32768}, {-1, -1}, {0, 0},
                              {260, 257},   {6658, 9730}, {2305, 2048}, {255, -3}, {-3, -3}};
    for (const Case& c : toMeridel)
        EXPECT_EQ(TorvuLibShim::MeridelUnitIDFromOstraUnitID(c.in), c.out) << c.in;
    // 9216 and 11008 both become 9472, so the way back can give only one of them. A round trip
    // therefore turns 11008 into 9216.
    EXPECT_EQ(TorvuLibShim::MeridelUnitIDFromOstraUnitID(TorvuLibShim::OstraUnitIDFromMeridelUnitID(11008)), 9216);

    int timer = -1;
    EXPECT_EQ(TorvuLibShim::OstraSensorIDFromMeridelSensorID(23053, timer), 1128);
    EXPECT_EQ(timer, 53);
    // A number without a mapping is returned as it is. The timer output must still be written, or
    // the 53 from the call before would be taken for this sensor's type.
    EXPECT_EQ(TorvuLibShim::OstraSensorIDFromMeridelSensorID(23009, timer), 23009);
    EXPECT_EQ(timer, 0);
    EXPECT_EQ(TorvuLibShim::OstraSensorIDFromMeridelSensorID(23012, timer), 21130);
    EXPECT_EQ(TorvuLibShim::OstraSensorIDFromMeridelSensorID(23001, timer), 1128);
    EXPECT_EQ(timer, 1);
}

TEST_F(ShimTest, UnitNames)
{
    // An odd starting value, so that a key which was written can be told from one left alone.
    int key = -7;
    // Meridel 2:1 is Ostra 1025, whose key is in the string table.
    EXPECT_EQ(mShim->GetUnitName((2 << 8) + 1, key), "degrees F");
    EXPECT_EQ(key, 12032);
    key = -7;
    // This unit takes its name straight from the hardware resources and leaves the key untouched.
    // The later cases also find no key but write 0, so a caller cannot rely on the key being set
    // unless it gave it a value first.
    EXPECT_EQ(mShim->GetUnitName(11008, key),
              ZHWResourceInfo::Instance()->GetLocalizedUnitName(ZData::UnitType::Enum(11008)).toUtf8().toStdString());
    EXPECT_EQ(key, -7);
    // Meridel 5:5 is Ostra 1285, which has no key: the unit manager's unit of sensor 256, measurement 1.
    EXPECT_EQ(mShim->GetUnitName((5 << 8) + 5, key), "inches");
    EXPECT_EQ(key, 0);
    const std::string fallback =
        ZHWResourceInfo::Instance()->GetLocalizedUnitName(ZData::UnitType::Enum(6656)).toUtf8().toStdString();
    // Two empty strings would also compare equal, so this makes sure that the comparison below
    // proves something.
    EXPECT_FALSE(fallback.empty());
    EXPECT_EQ(mShim->GetUnitName(6656, key), fallback);
    EXPECT_EQ(key, 0);
}

TEST_F(ShimTest, QualifiedNamesAndSuffixes)
{
    FakeInterface plain(ZData::InterfaceType::Enum(3), QString());
    FakeInterface sub(ZData::InterfaceType::Enum(3), QString());
    sub.mSubtype = 2;
    FakeInterface named(ZData::InterfaceType::Enum(3), QStringLiteral("ABC-123"));
    named.mHasQualifiedName = true;
    struct Case
    {
        FakeInterface* owner;
        QString channel;
        std::string name;
        QString suffix;
    };
    // The channel decides before the interface name does: the named interface shows "ABC-123" only
    // when the sensor has no channel. The "Ch" prefix is dropped on an interface with a subtype or
    // a qualified name, and kept when there is no interface at all.
    const Case cases[] = {
        {&plain, QStringLiteral("1"), "Probe EN, Ch 1", QStringLiteral(", Ch 1")},
        {&sub, QStringLiteral("1"), "Probe EN, 1", QStringLiteral(", 1")},
        {&named, QStringLiteral("1"), "Probe EN, 1", QStringLiteral(", 1")},
        {&named, QString(), "Probe EN, ABC-123", QStringLiteral(", ABC-123")},
        {&plain, QString(), "Probe EN", QString()},
        {nullptr, QStringLiteral("2"), "Probe EN, Ch 2", QStringLiteral(", Ch 2")},
    };
    for (const Case& c : cases) {
        auto sensor = MakeSensor(QStringLiteral("Probe"), 7, c.owner);
        sensor->mChannelIDString = c.channel;
        EXPECT_EQ(mShim->GetQualifiedSensorName(sensor.get()), c.name);
        EXPECT_EQ(mShim->GetQualifiedSensorSuffix(sensor.get()), c.suffix);
    }
    EXPECT_EQ(mShim->GetQualifiedSensorName(nullptr), "");
    EXPECT_EQ(mShim->GetQualifiedSensorSuffix(nullptr), QString());
    // No name: nothing to qualify.
    auto unnamed = MakeSensor(QStringLiteral("Nameless"), 99, &plain);
    unnamed->mChannelIDString = QStringLiteral("1");
    // Sensor 99 has no translated name, and the sensor's own "Nameless" is not used here. A sensor
    // record does fall back to that name, as "Own" shows for sensor 9.
    EXPECT_EQ(mShim->GetQualifiedSensorName(unnamed.get()), "");
}

TEST_F(ShimTest, InterfaceIconsArePathsBelowThePage)
{
    // The folder "Sub/" of the catalogue path is replaced by the page's image folder. A second
    // argument of 1 puts an "r" before the extension, and an interface unknown to the catalogue
    // gives an empty string.
    EXPECT_EQ(mShim->GetInterfaceIconStringRelativeToHtmlPath(13, 0), QStringLiteral("./images/Icon13.png"));
    EXPECT_EQ(mShim->GetInterfaceIconStringRelativeToHtmlPath(13, 1), QStringLiteral("./images/Icon13r.png"));
    EXPECT_EQ(mShim->GetInterfaceIconStringRelativeToHtmlPath(14, 0), QString());
}

// Uses no fixture, so nothing has started a shim. It also relies on each fixture test having
// stopped its own.
TEST(ShimAbsent, LookupsOfNoShimAreNull)
{
    EXPECT_EQ(TorvuLibShim::GetInstance(), nullptr);
    TorvuLibShim::Stop();
    VLSMeasurement record(nullptr);
    EXPECT_EQ(record.GetSensor(), nullptr);
    // The letter U+00E9 must come out as its two UTF-8 bytes.
    EXPECT_EQ(UseMeridelName(QStringLiteral("\u00e9")), "\xC3\xA9");
}

TEST(CalibrationPrompts, AreListedPerInterfaceName)
{
    CalibrationPromptTracker tracker;
    EXPECT_FALSE(tracker.GetPromptedForSensor(QStringLiteral("Node"), 7));
    // The call itself marks the pair as prompted: passing false still makes the lookup answer
    // true. The mark holds for this name and this sensor number together, so changing either one
    // gives false again.
    tracker.SetPromptedForSensor(QStringLiteral("Node"), 7, false);
    EXPECT_TRUE(tracker.GetPromptedForSensor(QStringLiteral("Node"), 7));
    EXPECT_FALSE(tracker.GetPromptedForSensor(QStringLiteral("Node"), 8));
    EXPECT_FALSE(tracker.GetPromptedForSensor(QStringLiteral("Other"), 7));
}

} // namespace

namespace {

// A universal interface owned by the hardware manager, with channels 2 to 7
// and the given number of signal-generator outputs.
FakeWiredInterface* AddUniversalInterface(int outputs, bool connected)
{
    auto* interface = new FakeWiredInterface(ZData::InterfaceType::Enum(22));
    // The connection flag, channels and outputs are set before AddInterface, because the shim
    // handles the interface-added event during that call and looks for an output there.
    interface->mConnectedToHardware = connected;
    // A channel's position in Channels() is its id less 2, so the tests reach channel 5 with at(3)
    // and channel 6 with at(4).
    for (int id = 2; id <= 7; ++id)
        interface->AddChannel(id, QStringLiteral("CH%1").arg(id));
    for (int i = 0; i < outputs; ++i)
        interface->AppendOutputChannel(Zelka::OutputDeviceType::Enum(6), false);
    TorvuHardware::Instance()->AddInterface(static_cast<TorvuInterface*>(interface));
    return interface;
}

} // namespace

TEST_F(ShimTest, TheFirstMatchingOutputIsAttachedAndALaterOneIgnored)
{
    RecordingJavascriptSink sink;
    ViewModelHandler::sInstance = new ViewModelHandler();
    FakeWiredInterface* first = AddUniversalInterface(2, true);
    FakeWiredInterface* second = AddUniversalInterface(1, true);
    VLSSigGenOutput* wrapper = mShim->mSigGenOutput;
    // The interface-added event attached the first one's output and ignored the second's.
    EXPECT_EQ(wrapper->mOutput, first->Outputs().at(0));
    ASSERT_EQ(sink.Count(), 1);
    EXPECT_EQ(sink.Scripts().first(),
              QStringLiteral("(new EventManager()).Raise('{00000000-0000-0000-0000-000000000000}','OutputIgnored',"
                             "{deviceID:'%1'});")
                  .arg(second->Outputs().at(0)->GetExperimentUID().toString()));
    // Detaches the output so that the assignment can be tried by hand. The count taken next is the
    // baseline for events raised from here on.
    wrapper->SetOutput(nullptr);
    const int raised = sink.Count();
    // A wrong maximum on purpose: finding 20000 again below proves that attaching an output sets
    // it.
    wrapper->mMaximumFrequency = 5.0;

    EXPECT_FALSE(wrapper->AssignMatchingOutput(first, Zelka::OutputDeviceType::Enum(9)));
    EXPECT_FALSE(wrapper->GetOutputDeviceExists());
    ASSERT_TRUE(wrapper->AssignMatchingOutput(first, Zelka::OutputDeviceType::Enum(6)));
    EXPECT_EQ(wrapper->mOutput, first->Outputs().at(0));
    EXPECT_EQ(wrapper->mMaximumFrequency, 20000.0);
    EXPECT_TRUE(wrapper->InterfaceOwnsOutput(first));
    EXPECT_FALSE(wrapper->InterfaceOwnsOutput(second));
    // Assigning the output that is already attached succeeds without an event, so a repeated
    // announcement does not reach the page as an ignored output.
    EXPECT_TRUE(wrapper->AssignMatchingOutput(first, Zelka::OutputDeviceType::Enum(6)));
    EXPECT_EQ(sink.Count(), raised);

    // True here means that a matching output was found, not that it was attached. The first output
    // stays in place and the page is told that the second was ignored.
    EXPECT_TRUE(wrapper->AssignMatchingOutput(second, Zelka::OutputDeviceType::Enum(6)));
    EXPECT_EQ(wrapper->mOutput, first->Outputs().at(0));
    ViewModelHandler::DeleteInstance();
    ASSERT_EQ(sink.Count(), raised + 1);
    EXPECT_EQ(sink.Scripts().last(),
              QStringLiteral("(new EventManager()).Raise('{00000000-0000-0000-0000-000000000000}','OutputIgnored',"
                             "{deviceID:'%1'});")
                  .arg(second->Outputs().at(0)->GetExperimentUID().toString()));
    wrapper->SetOutput(nullptr);
}

TEST_F(ShimTest, RecordingTheOutputCurrentCreatesItsSensorAndDisablingKeepsIt)
{
    FakeWiredInterface* interface = AddUniversalInterface(1, true);
    Zelka::IOutput* output = interface->Outputs().at(0);
    // Channel 5 sits at position 3. Channel 11 does not exist on this interface and, like a null
    // output, answers null.
    ASSERT_EQ(mShim->GetChannelForOutputMeasurement(output, 5), interface->Channels().at(3));
    EXPECT_EQ(mShim->GetChannelForOutputMeasurement(output, 11), nullptr);
    EXPECT_EQ(mShim->GetChannelForOutputMeasurement(nullptr, 5), nullptr);

    // Switching the recording off when no sensor exists must not create one.
    mShim->SetOutputMeasurementEnabled(output, 20305, 5, false);
    EXPECT_EQ(interface->Channels().at(3)->GetSensor(), nullptr);
    mShim->SetOutputMeasurementEnabled(output, 20305, 5, true);
    Zelka::ISensor* sensor = interface->Channels().at(3)->GetSensor();
    ASSERT_NE(sensor, nullptr);
    EXPECT_EQ(sensor->GetSensorID(), 20305);
    EXPECT_TRUE(mShim->GetOutputMeasurementEnabled(output, 5));

    // Switching off keeps the same sensor object on the channel and only disables it and its
    // measurement, so pointers to it stay usable.
    mShim->SetOutputMeasurementEnabled(output, 20305, 5, false);
    EXPECT_EQ(interface->Channels().at(3)->GetSensor(), sensor);
    EXPECT_FALSE(sensor->IsSensorEnabled());
    // value(0) gives null for an empty list and the cast gives null for another type, so either
    // case fails the assertion below instead of crashing.
    auto* first = dynamic_cast<TorvuMeasurement*>(sensor->Measurements(false).value(0));
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->mDisabled);
}

TEST_F(ShimTest, UniversalInterfacesAndTheirPorts)
{
    EXPECT_EQ(mShim->GetAnalogInterface(false), nullptr);
    FakeWiredInterface* offline = AddUniversalInterface(0, false);
    FakeWiredInterface* online = AddUniversalInterface(0, true);
    // Without the need for a connection the first interface added is returned. With it, the
    // offline one is passed over.
    EXPECT_EQ(mShim->GetAnalogInterface(false), offline);
    EXPECT_EQ(mShim->GetAnalogInterface(true), online);
    EXPECT_EQ(mShim->GetDigitalInterface(true), online);
    EXPECT_FALSE(mShim->IsValidAnalogInterface(offline, true));
    EXPECT_TRUE(mShim->IsValidDigitalInterface(offline, false));

    struct Case {
        int channel;
        bool analog;
        bool digital;
        bool first;
    };
    // On a universal interface the ids 2 and 3 are analog, 6 and 7 digital, and 5 is neither. Only
    // 6 counts as the first digital port.
    for (const Case& c : {Case{2, true, false, false}, Case{3, true, false, false}, Case{5, false, false, false},
                          Case{6, false, true, true}, Case{7, false, true, false}}) {
        SCOPED_TRACE(c.channel);
        EXPECT_EQ(mShim->IsValidAnalogChannel(online, c.channel), c.analog);
        bool isFirst = true;
        EXPECT_EQ(mShim->IsValidDigitalChannel(online, c.channel, isFirst), c.digital);
        // The flag is written only for a digital channel. For channels 2, 3 and 5 it must still
        // hold the true it was given, whatever the table says.
        EXPECT_EQ(isFirst, c.digital ? c.first : true);
    }
    // Type 3 is not a universal interface, so ids that are accepted on type 22 are refused here.
    FakeWiredInterface other(ZData::InterfaceType::Enum(3));
    bool untouched = true;
    EXPECT_FALSE(mShim->IsValidDigitalChannel(&other, 6, untouched));
    EXPECT_FALSE(mShim->IsValidAnalogChannel(&other, 2));
}

TEST_F(ShimTest, TheSignalGeneratorKeepsItsSettingsWithoutAnOutput)
{
    // A wrapper of its own, apart from the shim's, so it starts with default settings and no
    // output.
    VLSSigGenOutput wrapper;
    EXPECT_EQ(wrapper.mMaximumFrequency, 20000.0);
    EXPECT_EQ(int(wrapper.GetOutputDeviceType()), 0);
    EXPECT_TRUE(wrapper.SetOutputFrequency(50.0));
    EXPECT_TRUE(wrapper.SetOutputVoltage(2.5));
    EXPECT_TRUE(wrapper.SetOutputWaveform(Zelka::OutputWaveType::Enum(3)));
    EXPECT_TRUE(wrapper.SetOutputEnabledType(Zelka::OutputEnabledType::Enum(2)));
    // The settings above are stored and answer true without a device, but there is nothing to
    // switch on, so enabling is refused and the stored state stays off.
    EXPECT_FALSE(wrapper.SetOutputEnabled(true));
    EXPECT_FALSE(wrapper.GetOutputEnabled());
    // Nothing to record without a device.
    EXPECT_FALSE(wrapper.getSupportsRecordOutputOptions());
    wrapper.setRecordOutputCurrent(true);
    EXPECT_TRUE(wrapper.getRecordOutputCurrent());
    EXPECT_EQ(wrapper.GetOutputFrequency(), 50.0);

    double min = 0.0;
    double max = 0.0;
    // The range of parameter 1 reaches 100000 and is separate from mMaximumFrequency, which is
    // 20000 here. A parameter without a range answers false.
    EXPECT_TRUE(wrapper.GetOutputParameterInfo(Zelka::OutputParameter::Enum(1), min, max));
    EXPECT_EQ(min, 0.1);
    EXPECT_EQ(max, 100000.0);
    EXPECT_TRUE(wrapper.GetOutputParameterInfo(Zelka::OutputParameter::Enum(3), min, max));
    EXPECT_EQ(max, 8.0);
    EXPECT_FALSE(wrapper.GetOutputParameterInfo(Zelka::OutputParameter::Enum(2), min, max));
    EXPECT_FALSE(wrapper.GetOutputParameterInfo(Zelka::OutputParameter::Enum(0), min, max));
    EXPECT_FALSE(wrapper.GetOutputParameterInfo(Zelka::OutputParameter::Enum(14), min, max));

    // Set directly because SetOutputEnabled refuses without a device. Otherwise Reset would have
    // nothing to clear.
    wrapper.mOutputEnabled = true;
    wrapper.Reset();
    EXPECT_EQ(int(wrapper.GetOutputEnabledType()), 0);
    EXPECT_FALSE(wrapper.mOutputEnabled);
    EXPECT_EQ(int(wrapper.GetOutputWaveform()), 1);
    EXPECT_EQ(wrapper.GetOutputFrequency(), 1000.0);
    EXPECT_EQ(wrapper.GetOutputVoltage(), 1.0);
    EXPECT_FALSE(wrapper.getRecordOutputCurrent());
}

TEST_F(ShimTest, SetSGOutputPushesTheStoredSettings)
{
    FakeWiredInterface* interface = AddUniversalInterface(1, true);
    Zelka::IOutput* output = interface->Outputs().at(0);
    VLSSigGenOutput wrapper;
    wrapper.SetOutputFrequency(250.0);
    wrapper.SetOutputVoltage(2.0);
    // The wrapper's settings win: 250 and 2.0 were stored before there was an output, and
    // attaching writes them to the device instead of reading the device's own.
    wrapper.SetSGOutput(output);
    EXPECT_EQ(wrapper.mOutput, output);
    EXPECT_EQ(output->GetOutputFrequency(), 250.0);
    EXPECT_EQ(output->GetOutputVoltage(), 2.0);
    wrapper.mOutputEnabled = true;
    // Detaching also clears the enabled state, so that it cannot carry over to the next output
    // attached.
    wrapper.SetSGOutput(nullptr);
    EXPECT_FALSE(wrapper.GetOutputDeviceExists());
    EXPECT_FALSE(wrapper.mOutputEnabled);
}

TEST_F(ShimTest, ZeroingAllWithNoZeroableSensorAnswersFalse)
{
    // False covers two cases: no sensors at all, and sensors of which none can be zeroed.
    EXPECT_FALSE(mShim->ZeroAllZeroableSensors());
    auto plain = MakeSensor(QStringLiteral("Plain"), 41);
    Announce(*plain);
    EXPECT_FALSE(mShim->ZeroAllZeroableSensors());
    Remove(*plain);
}

TEST_F(ShimTest, ZeroingAllZeroesEveryZeroableSensorWhateverItsState)
{
    auto plain = MakeSensor(QStringLiteral("Plain"), 41);
    auto on = MakeSensor(QStringLiteral("On"), 42);
    auto away = MakeSensor(QStringLiteral("Away"), 43);
    on->mSupportsZeroOnStart = true;
    away->mSupportsZeroOnStart = true;
    // Away is neither connected nor on, and is still zeroed. This differs from the
    // SensorsAreZeroable event, which reports 0 when the only zeroable sensor is off.
    away->mConnected = false;
    away->mEnabledAndOn = false;
    for (FakeSensor* sensor : {plain.get(), on.get(), away.get()})
        Announce(*sensor);
    EXPECT_TRUE(mShim->ZeroAllZeroableSensors());
    EXPECT_EQ(plain->mZeroCalls, 0);
    EXPECT_EQ(on->mZeroCalls, 1);
    EXPECT_EQ(away->mZeroCalls, 1);
    for (FakeSensor* sensor : {away.get(), on.get(), plain.get()})
        Remove(*sensor);
}

namespace {

// Returns the "result" part of the reply as compact JSON. RapidJSON keeps members in the order
// they were added, so the expected strings also fix the order of the fields.
QString ChannelCheck(TorvuLibShim* shim, bool checkDigital, bool checkAnalog)
{
    JSONDocument reply("1");
    shim->CheckHardwareChannels(checkDigital, checkAnalog, reply);
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    reply["result"].Accept(writer);
    return QString::fromUtf8(buffer.GetString());
}

} // namespace

TEST_F(ShimTest, TheChannelCheckListsTheFreePortsOfConnectedUniversalInterfaces)
{
    // A list appears in the result only when it was asked for, so asking for neither gives an
    // empty object and not two empty lists.
    EXPECT_EQ(ChannelCheck(mShim, false, false), QStringLiteral("{}"));
    FakeWiredInterface* online = AddUniversalInterface(0, true);
    AddUniversalInterface(0, false);
    // The first analog port is taken.
    ASSERT_NE(online->AddSensor(Zelka::InterfaceChannelCollection{online->Channels().at(0)}, 7, false, false),
              nullptr);

    auto text = [online](int position) {
        return static_cast<TorvuInterfaceChannel*>(online->Channels().at(position))->GetUniqueIDString();
    };
    // The index belongs to the port and not to its place in the list. Port 2 has 98 and port 3 has
    // 99, so with port 2 taken the remaining entry is still 99. The unconnected interface adds
    // nothing.
    EXPECT_EQ(ChannelCheck(mShim, false, true),
              QStringLiteral(R"({"analogChannels":[{"channelIdString":"%1","analogChIndex":99}]})").arg(text(1)));
    EXPECT_EQ(ChannelCheck(mShim, true, false), QStringLiteral(R"({"digitalChannels":[]})"));
    // With a count of 0 the digital list was empty although both ports are free. A count of 1
    // lists port 6, at position 4, but not port 7.
    mShim->mDigitalPluginCount = 1;
    EXPECT_EQ(ChannelCheck(mShim, true, false),
              QStringLiteral(R"({"digitalChannels":[{"channelIdString":"%1","digitalChIndex":198,)"
                             R"("channelID":198,"sensorId":1129}]})")
                  .arg(text(4)));
    EXPECT_EQ(ChannelCheck(mShim, false, false), QStringLiteral("{}"));
    mShim->mDigitalPluginCount = 0;
}

TEST_F(ShimTest, TheChannelIndexesStartAgainOnEachUniversalInterface)
{
    FakeWiredInterface* first = AddUniversalInterface(0, true);
    FakeWiredInterface* second = AddUniversalInterface(0, true);
    mShim->mDigitalPluginCount = 2;
    JSONDocument reply("1");
    mShim->CheckHardwareChannels(true, true, reply);
    mShim->mDigitalPluginCount = 0;
    // A reference into the reply document, which therefore has to stay alive for the checks below.
    const rapidjson::Value& result = reply["result"];
    std::vector<int> analog;
    for (const rapidjson::Value& entry : result["analogChannels"].GetArray())
        analog.push_back(entry["analogChIndex"].GetInt());
    // Both interfaces yield 98 and 99, so an index alone does not identify a port. The channel id
    // string does, and the digital check below uses it to tell the owners apart.
    EXPECT_EQ(analog, (std::vector<int>{98, 99, 98, 99}));
    ASSERT_EQ(result["digitalChannels"].Size(), 2u);
    for (int i : {0, 1}) {
        const rapidjson::Value& entry = result["digitalChannels"][rapidjson::SizeType(i)];
        FakeWiredInterface* owner = i == 0 ? first : second;
        EXPECT_EQ(entry["digitalChIndex"].GetInt(), 198);
        EXPECT_EQ(entry["channelIdString"].GetString(), owner->Channels().at(4)->GetUniqueIDString().toStdString());
    }
}

TEST_F(ShimTest, TimerNumbersMapToDatasheetIds)
{
    struct Case {
        int page;
        int datasheet;
    };
    // Small numbers gain 23000, except 9, which has no counterpart. 12 and 21130 both lead to
    // 23012, and 13 and 21131 to 23013. Numbers such as 23050 and 23999 pass unchanged, while
    // 24000 lies beyond the range and gives 0.
    for (const Case& c : {Case{1, 23001}, Case{8, 23008}, Case{9, 0}, Case{10, 23010}, Case{11, 23011},
                          Case{12, 23012}, Case{21130, 23012}, Case{13, 23013}, Case{21131, 23013},
                          Case{23050, 23050}, Case{23999, 23999}, Case{24000, 0}, Case{0, 0}}) {
        SCOPED_TRACE(c.page);
        EXPECT_EQ(TorvuLibShim::MeridelTimerIDFromOstraTimerID(c.page), c.datasheet);
    }
    // The reverse gives the small number, so 23013 becomes 13 and not 21131. A timer without one,
    // such as 23009 or 23014, answers 0.
    for (const Case& c : {Case{1, 23001}, Case{8, 23008}, Case{0, 23009}, Case{10, 23010}, Case{13, 23013},
                          Case{0, 23014}, Case{0, 23050}}) {
        SCOPED_TRACE(c.datasheet);
        EXPECT_EQ(TorvuLibShim::OstraTimerIDFromMeridelTimerID(c.datasheet), c.page);
    }
    // The 99 already in the list must be gone afterwards: the call replaces the content and does
    // not append to it.
    QVector<int> ids{99};
    TorvuLibShim::GetAllOstraTimerIDs(ids);
    EXPECT_EQ(ids, (QVector<int>{21130, 21131, 1, 2, 4, 5, 6, 7, 8, 10, 11}));

    int timerType = -5;
    EXPECT_FALSE(mShim->IsConfigurableTimerSensor(23010, timerType));
    EXPECT_TRUE(mShim->IsTimerSensor(23010));
    EXPECT_TRUE(mShim->IsConfigurableTimerSensor(23053, timerType));
    // 23012 has a timer number in the map above and still does not count as a timer sensor, so the
    // two questions must not be swapped for one another.
    EXPECT_FALSE(mShim->IsTimerSensor(23012));
}

TEST_F(ShimTest, InitializeSensorsListsWaitingAdaptersOrTellsWhetherSensorsAreHeld)
{
    // Starts a new reply for each call, so no earlier result can show through. The three kinds of
    // answer are false for no sensors, true for sensors with none waiting, and a list of the
    // waiting adapters.
    auto result = [this] {
        JSONDocument reply("1");
        mShim->InitializeSensors(reply);
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        reply["result"].Accept(writer);
        return QString::fromUtf8(buffer.GetString());
    };
    EXPECT_EQ(result(), QStringLiteral("false"));
    auto plain = MakeSensor(QStringLiteral("Plain"), 41);
    Announce(*plain);
    EXPECT_EQ(result(), QStringLiteral("true"));
    auto adapter = MakeSensor(QStringLiteral("Adapter"), 1129);
    Announce(*adapter);
    EXPECT_EQ(result(), QStringLiteral(R"([{"sensorEUID":"%1","sensorId":1129}])")
                            .arg(adapter->GetUniqueID().toString()));
    // The return value only tells whether an adapter was found. With false as the second argument
    // the adapter stays undismissed and is listed again, and only true takes it off the list.
    EXPECT_TRUE(mShim->DismissAdapterSensor(198, false));
    EXPECT_FALSE(mShim->DismissAdapterSensor(98, false));
    EXPECT_EQ(result(), QStringLiteral(R"([{"sensorEUID":"%1","sensorId":1129}])")
                            .arg(adapter->GetUniqueID().toString()));
    EXPECT_TRUE(mShim->DismissAdapterSensor(adapter->GetUniqueID(), true));
    EXPECT_FALSE(mShim->DismissAdapterSensor(ExperimentUID(QUuid::createUuid()), true));
    EXPECT_EQ(result(), QStringLiteral("true"));
    Remove(*adapter);
    Remove(*plain);
}

TEST(ShimMaps, HardwareMeasurementTypesAsStandardIds)
{
    // Types 1 and 11 become 0 and 10, one less, while 12 maps to itself, so the shift ends there.
    // Type 0 gives -1, and a type without a standard id, such as 58 or a negative one, gives -3.
    const int cases[][2] = {{0, -1}, {1, 0}, {11, 10}, {12, 12}, {57, 57}, {58, -3}, {62, 78}, {65, 25}, {66, 17},
                            {67, 80}, {73, 73}, {77, 77}, {80, 60}, {91, 69}, {92, 92}, {93, 93}, {94, -3},
                            {-5, -3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        EXPECT_EQ(TorvuLibShim::OstraMeasTypeFromMeridelMeasType(c[0]), c[1]);
    }
}

TEST(ShimMaps, StandardIdsAsTheOtherApplicationsMeasurementTypes)
{
    // Here 0 stands for no counterpart. Standard id 11 is such a gap, because type 11 maps to 10
    // and type 12 to 12. 60 and 80 are easily confused: 60 gives 80, but 80 gives 67.
    const int cases[][2] = {{-1, 0}, {-3, 0}, {0, 1}, {10, 11}, {11, 0}, {12, 12}, {57, 57}, {58, 23}, {59, 0},
                            {60, 80}, {61, 0}, {69, 91}, {73, 73}, {77, 77}, {78, 62}, {79, 0}, {80, 67}, {92, 92},
                            {93, 93}, {94, 0}, {1000, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        EXPECT_EQ(TorvuLibShim::MeridelMeasTypeFromOstraMeasType(c[0]), c[1]);
    }
    // The standard id of every hardware type 1 to 57 maps back to that type.
    for (int type = 1; type <= 57; ++type) {
        SCOPED_TRACE(type);
        EXPECT_EQ(TorvuLibShim::MeridelMeasTypeFromOstraMeasType(TorvuLibShim::OstraMeasTypeFromMeridelMeasType(type)),
                  type);
    }
}

TEST_F(ShimTest, OwnershipPredicatesWalkTheRecords)
{
    // Declared before the sensors, which keep a plain pointer to it, so it outlives them at the
    // end of the test.
    FakeInterface wired(ZData::InterfaceType::Enum(3), QString());
    auto on = MakeSensor(QStringLiteral("On"), 40, &wired);
    auto off = MakeSensor(QStringLiteral("Off"), 41, &wired);
    off->mEnabledAndOn = false;
    auto loose = MakeSensor(QStringLiteral("Loose"), 42);
    Announce(*on);
    Announce(*off);
    Announce(*loose);

    // The number asked for here is the interface type, 3 for both attached sensors, and not a
    // sensor id.
    EXPECT_TRUE(mShim->OwnsSensorWithDeviceID(3));
    EXPECT_FALSE(mShim->OwnsSensorWithDeviceID(4));
    // With -1701 as the second argument the interface type is not compared, so sensor 40 matches
    // on its id alone. Sensor 41 fails in the same call because it is off.
    EXPECT_TRUE(mShim->OwnsEnabledSensorWithDeviceID(40, -1701));
    EXPECT_TRUE(mShim->OwnsEnabledSensorWithDeviceID(40, 3));
    EXPECT_FALSE(mShim->OwnsEnabledSensorWithDeviceID(40, 4));
    EXPECT_FALSE(mShim->OwnsEnabledSensorWithDeviceID(41, -1701));
    // A sensor without interface never matches.
    EXPECT_FALSE(mShim->OwnsEnabledSensorWithDeviceID(42, -1701));
    EXPECT_FALSE(mShim->OwnsSensorWithMeasurementID(3, 12345));
    // Only the sensors of the datasheet layer carry gains and timer constants.
    EXPECT_FALSE(mShim->SetAnalogSensorGain(on.get(), 100));
    EXPECT_FALSE(mShim->SetAnalogSensorGain(nullptr, 100));
    QVector<double> values;
    // The random id belongs to no record. An unknown sensor answers false, as does the timing call
    // below.
    EXPECT_FALSE(mShim->GetTimerConstants(ExperimentUID(QUuid::createUuid()), values));
    EXPECT_FALSE(mShim->SetUKTimingConfiguration(ExperimentUID(QUuid::createUuid()), 1, 4, 1));
    Remove(*loose);
    Remove(*off);
    Remove(*on);
}

TEST_F(ShimTest, OnboardSensorsOfAnyKindAreSwitchedAndOthersAreLeftAlone)
{
    // Both sensors have the number 1129, so only the onboard flag can decide which one is
    // switched.
    auto onboard = MakeSensor(QStringLiteral("Onboard"), 1129);
    onboard->mOnboard = true;
    auto external = MakeSensor(QStringLiteral("External"), 1129);
    Announce(*onboard);
    Announce(*external);
    ASSERT_EQ(mShim->mSensors.size(), 2);

    mShim->SetOnboardSensorsEnabled(false);
    mShim->SetOnboardSensorsEnabled(true);
    // The fake notes each call in order, so this shows exactly one switch off followed by one
    // switch on, and not merely the final state.
    EXPECT_EQ(onboard->mEnabledSet, std::vector<bool>({false, true}));
    EXPECT_TRUE(external->mEnabledSet.empty());
    Remove(*onboard);
    Remove(*external);
}
