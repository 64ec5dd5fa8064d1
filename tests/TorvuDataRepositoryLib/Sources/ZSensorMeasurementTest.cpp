/*
 * Checks how a sensor measurement takes its names, units, range, format and colour from hardware,
 * and what it keeps or drops when that tie ends. Constructing it with an ID does not bind it;
 * ConnectToMeasurement does, once, copying values and subscribing to the hardware's colour and
 * digit changes. Later queries ask the bound hardware directly and give neutral answers without
 * it. Small log classes record events as text, so that tests can compare both their content and
 * their order. The hardware is fake and rebuilt for each test, and the name formats are global and
 * reinstalled afterwards.
 */
#include "EventLog.h"
#include "FakeHardware.h"
#include "Storage/StagingFolder.h"
#include "TestDataMeasurement.h"

#include "FormatterDefaults.h"
#include "Repository/ZDataRepository.h"
#include "Sources/ZSensorMeasurement.h"
#include "Strings/QStringHelper.h"
#include "Units/IUnitResources.h"
#include "Units/ZUnitManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using ZData::InterfaceType;
using Mask = ZData::NamingQualifierMask;
using Convention = ZData::NamingConventionID;

// A random ID, so objects made within a test do not collide.
ExperimentUID NewID()
{
    return ExperimentUID(QUuid::createUuid());
}

// The connection and qualifier events of one sensor measurement, in arrival order.
class ConnectionLog : public ZEventHandlerHost
{
public:
    explicit ConnectionLog(ZSensorMeasurement& measurement)
    {
        using Delegate = ZTwoArgDelegate<ConnectionLog, ConnectionLog, ZData::ISensorMeasurement&,
                                         ZData::ZSensorMeasurementEventArgs&>;
        measurement.MeasurementConnectedEvent.Subscribe(Delegate(this, &ConnectionLog::OnConnected));
        measurement.MeasurementDisconnectedEvent.Subscribe(Delegate(this, &ConnectionLog::OnDisconnected));
        measurement.QualifierNameChangedEvent.Subscribe(
            ZOneArgDelegate<ConnectionLog, ConnectionLog, ZData::IDataSource&>(this, &ConnectionLog::OnQualifier));
    }
    // Hands over the events and empties the log, so each check sees just what happened since the
    // one before.
    QStringList Take()
    {
        QStringList taken = mLog;
        mLog.clear();
        return taken;
    }
    QStringList mLog;

private:
    void OnConnected(ZData::ISensorMeasurement& sender, ZData::ZSensorMeasurementEventArgs& a)
    {
        // A sender that does not match the arguments gets a different text, which makes the list
        // comparison fail without an extra check.
        mLog << (a.mMeasurement == &sender ? "connected" : "connected by another");
    }
    void OnDisconnected(ZData::ISensorMeasurement& sender, ZData::ZSensorMeasurementEventArgs& a)
    {
        mLog << (a.mMeasurement == &sender ? "disconnected" : "disconnected by another");
    }
    void OnQualifier(ZData::IDataSource&) { mLog << "qualifier"; }
};

// The removals of a measurement's sets and of the measurement itself, in one order.
class TeardownLog : public ZEventHandlerHost
{
public:
    explicit TeardownLog(ZData::ISensorMeasurement& measurement)
    {
        measurement.DataSetRemovedEvent.Subscribe(
            ZTwoArgDelegate<TeardownLog, TeardownLog, ZData::IDataMeasurement&, ZData::ZDataSetDeletedEventArgs&>(
                this, &TeardownLog::OnSetRemoved));
        measurement.SourceDeletedEvent.Subscribe(
            ZTwoArgDelegate<TeardownLog, TeardownLog, ZData::IDataSource&, ZData::ZDataSourceDeletedEventArgs&>(
                this, &TeardownLog::OnDeleted));
    }
    QStringList mLog;

private:
    void OnSetRemoved(ZData::IDataMeasurement&, ZData::ZDataSetDeletedEventArgs& a)
    {
        // Reads as removed only if the event still carries the set and does not mark it as kept.
        mLog << (a.mDataSet && !a.mKept ? "set removed" : "set kept");
    }
    void OnDeleted(ZData::IDataSource&, ZData::ZDataSourceDeletedEventArgs& a)
    {
        // The flag becomes part of the text as 0 or 1, so the expected entry "source deleted 0"
        // also checks that it is not recoverable.
        mLog << QString("source deleted %1").arg(a.mRecoverable);
    }
};

// Per-sensor default units: metric 0x0301 and US customary 0x0302 for sensor 7, measurement 2.
class SensorUnitResources : public IUnitResources
{
public:
    QDomDocument GetDatasheetsDocument() const override { return QDomDocument(); }
    QString GetLocalizedUnitName(ZData::UnitType::Enum) const override { return QString(); }
    bool GetUnitFormatTypesFromSensorMeasurement(int sensorId, int measurementId, ZData::UnitType::Enum& metric,
                                                 ZData::UnitType::Enum& usCustomary) const override
    {
        // Any other pair leaves both outputs untouched and returns false.
        if (sensorId != 7 || measurementId != 2)
            return false;
        metric = ZData::UnitType::Enum(0x0301);
        usCustomary = ZData::UnitType::Enum(0x0302);
        return true;
    }
};

// A temperature measurement of a thermometer (sensor id 7) with channel id "3",
// and the hardware manager that holds them.
class SensorMeasurementTest : public StagingFolderTest
{
protected:
    void SetUp() override
    {
        StagingFolderTest::SetUp();
        // A static format shared by the whole test program: "%1_%2" turns symbol T and channel 3
        // into "T_3". TearDown has to put the formats back for other tests.
        QStringHelper::mMeasSymbolWithChannelFormat = QStringLiteral("%1_%2");
        NewHardware();
    }
    void TearDown() override { OstranaTest::InstallNameFormats(); }

    // Replaces the hardware and points mSensor and mHw at the new objects. Table tests call it
    // once per row, which invalidates pointers kept from the row before.
    void NewHardware()
    {
        // The old hardware goes before the new one is built, so the two never exist side by side.
        mHardware.reset();
        mHardware = std::make_unique<OstranaTest::FakeHardware>();
        mSensor = mHardware->AddSensor(NewID(), "Thermometer", 7);
        mHw = mSensor->AddMeasurement(NewID(), "Temperature");
        mHw->mShortName = "Temp";
        mHw->mSymbol = "T";
        mHw->mChannelIDString = "3";
        mHw->mID = 2;
        mHw->mGenericType = ZData::GenericMeasurementType::Enum(12);
        // Base unit 0x0300 and default unit 0x0301 differ on purpose, so a mix-up of the two would
        // show.
        mHw->mUnit = ZData::UnitType::Enum(0x0300);
        mHw->mDefaultUnit = ZData::UnitType::Enum(0x0301);
        // Hidden, while an unbound measurement is visible, so the tests can see whether binding
        // copied this.
        mHw->mVisible = false;
        mHw->mTypicalMinimum = -5.0;
        mHw->mTypicalMaximum = 50.0;
        mHw->mAccuracy = 0.5;
        mHw->mPrecision = 3.0;
        mHw->mOutputFormatMode = 2;
        mHw->mHasPreferredColor = true;
        mHw->mPreferredColor = ZColor(0xFFFF0000u);
    }

    // Owns the sensor and the measurement. The two raw pointers below it refer into this object
    // and dangle once it is reset.
    std::unique_ptr<OstranaTest::FakeHardware> mHardware;
    OstranaTest::FakeSensor* mSensor = nullptr;
    OstranaTest::FakeMeasurement* mHw = nullptr;
};

// ---- binding ----

TEST_F(SensorMeasurementTest, BindingTakesNamesUnitsRangeFormatAndColourFromTheHardware)
{
    const ExperimentUID id = mHw->GetExperimentUID();
    ZSensorMeasurement m(id);
    EXPECT_EQ(m.GetID(), id);
    EXPECT_EQ(m.GetDataGroup(), ZData::DataParameter::DataGroup::Run);
    EXPECT_FALSE(m.IsVirtual());
    // Sharing the hardware's ID is not a binding; no hardware is attached until the connect call.
    EXPECT_EQ(m.GetMeasurement(), nullptr);
    EXPECT_EQ(m.GetSensor(), nullptr);

    ASSERT_TRUE(m.ConnectToMeasurement(mHw));
    EXPECT_EQ(m.GetMeasurement(), mHw);
    EXPECT_EQ(m.GetSensor(), mSensor);
    EXPECT_EQ(m.GetLongName(), "Temperature");
    EXPECT_EQ(m.GetMeasurementName(), "Temperature");
    EXPECT_EQ(m.GetShortName(), "Temp");
    EXPECT_EQ(m.GetSymbolName(), "T");
    EXPECT_EQ(m.GetDataSourceNameQualifier(), "3");
    EXPECT_FALSE(m.GetShowDataSourceNameQualifier());
    EXPECT_FALSE(m.IsVisible());
    EXPECT_EQ(int(m.GetGenericMeasurementType()), 12);
    EXPECT_EQ(int(m.GetBaseUnit()), 0x0300);
    EXPECT_EQ(int(m.GetDefaultUnit()), 0x0301);
    EXPECT_TRUE(m.GetShowUnits());
    EXPECT_EQ(m.GetMinimumTypicalValue(), -5.0);
    EXPECT_EQ(m.GetMaximumTypicalValue(), 50.0);
    EXPECT_EQ(m.GetDefaultAccuracy(), 0.5);
    EXPECT_EQ(int(m.GetNumberFormatter().GetNumericOutputFormatMode()), 2);
    // The hardware gives its precision as the floating-point value 3.0, which becomes a count of 3
    // digits.
    EXPECT_EQ(m.GetNumberFormatter().GetDisplayDigitsCount(), 3);
    EXPECT_TRUE(m.GetUsePreferredColor());
    EXPECT_EQ(m.GetPreferredColor(), ZColor(0xFFFF0000u));
    EXPECT_EQ(m.GetDataSourceType(), ZData::DataSourceType::SensorMeasurement);
    EXPECT_EQ(m.GetBufferStorageType(), ZData::BufferStorageType::Numeric);

    // A second binding and a null one change nothing.
    OstranaTest::FakeMeasurement* other = mSensor->AddMeasurement(NewID(), "Other");
    // The first binding stays until it is explicitly ended; a refused call must leave both the
    // hardware pointer and the copied names alone.
    EXPECT_FALSE(m.ConnectToMeasurement(other));
    EXPECT_FALSE(m.ConnectToMeasurement(nullptr));
    EXPECT_EQ(m.GetMeasurement(), mHw);
    EXPECT_EQ(m.GetLongName(), "Temperature");
    ZSensorMeasurement unbound(NewID());
    EXPECT_FALSE(unbound.ConnectToMeasurement(nullptr));
}

TEST_F(SensorMeasurementTest, BindingKeepsNamesAlreadyGivenAndAVirtualOneTakesNone)
{
    ZSensorMeasurement named(mHw->GetExperimentUID());
    named.SetLongName("Water");
    named.SetSymbolName("W");
    named.ConnectToMeasurement(mHw);
    EXPECT_EQ(named.GetLongName(), "Water");
    // The measurement name is taken along with the long name, so it stays empty when the long name
    // was already given.
    EXPECT_EQ(named.GetMeasurementName(), "");
    // Each name is decided separately: this one was still empty, so it is filled although its
    // neighbours are kept.
    EXPECT_EQ(named.GetShortName(), "Temp");
    EXPECT_EQ(named.GetSymbolName(), "W");

    const ExperimentUID realID = mHw->GetExperimentUID();
    // The second ID names the real measurement, and giving it makes this one virtual.
    ZSensorMeasurement copy(NewID(), realID);
    copy.SetDataSourceNameQualifier("old");
    copy.ConnectToMeasurement(mHw);
    EXPECT_TRUE(copy.IsVirtual());
    EXPECT_EQ(copy.GetRealSensorMeasurementID(), realID);
    EXPECT_EQ(copy.GetLongName(), "");
    EXPECT_EQ(copy.GetShortName(), "");
    EXPECT_EQ(copy.GetSymbolName(), "");
    // Even the qualifier set beforehand is cleared by the binding, not merely left as it was.
    EXPECT_EQ(copy.GetDataSourceNameQualifier(), "");
    EXPECT_TRUE(copy.IsVisible());
    // Units, range and format come from the hardware all the same.
    EXPECT_EQ(int(copy.GetDefaultUnit()), 0x0301);
    EXPECT_EQ(copy.GetDefaultAccuracy(), 0.5);

    ZSensorMeasurement opened;
    EXPECT_TRUE(opened.GetID().isNull());
    EXPECT_FALSE(opened.IsVirtual());
}

TEST_F(SensorMeasurementTest, AMeasurementWithoutUnitHidesItsUnits)
{
    mHw->mUnit = ZData::UnitType::None;
    ZSensorMeasurement m(mHw->GetExperimentUID());
    m.ConnectToMeasurement(mHw);
    EXPECT_FALSE(m.GetShowUnits());
}

TEST_F(SensorMeasurementTest, AMeasurementOfUnitTypeZeroHidesItsUnits)
{
    mHw->mUnit = ZData::UnitType::Unitless;
    ZSensorMeasurement m(mHw->GetExperimentUID());
    m.ConnectToMeasurement(mHw);
    EXPECT_FALSE(m.GetShowUnits());
    // Hiding the unit is a display matter: the base unit is still taken from the hardware. Both
    // None and type zero hide it.
    EXPECT_EQ(m.GetBaseUnit(), ZData::UnitType::Unitless);
}

TEST_F(SensorMeasurementTest, TheRepositorysUnitFormatChoosesTheSensorsDefaultUnit)
{
    SensorUnitResources resources;
    // Kept to be put back at the end. The resources object is local, so the manager must not still
    // point to it after this test.
    IUnitResources* previous = ZUnitManager::GetUnitResources();
    // The chosen unit format lives in the repository instance, which has to exist before the loop
    // uses it and is stopped at the end.
    ZDataRepository::Initialize();
    ZUnitManager::SetUnitResources(&resources);
    // Unlike either unit from the resources, so the result shows which source was used.
    mHw->mDefaultUnit = ZData::UnitType::Enum(0x0305);
    // Format -1 makes no choice and leaves the hardware's 0x0305; 0 picks the metric 0x0301 and 1
    // the US customary 0x0302.
    const std::pair<int, int> cases[] = {{-1, 0x0305}, {0, 0x0301}, {1, 0x0302}};
    for (const auto& c : cases) {
        ZDataRepository::Instance()->SetUnitFormatForDefaultUnits(ZData::UnitFormat::Enum(c.first));
        // The default unit is settled while binding, so each format needs a new measurement.
        ZSensorMeasurement m(NewID());
        m.ConnectToMeasurement(mHw);
        EXPECT_EQ(int(m.GetDefaultUnit()), c.second) << c.first;
    }
    // A sensor measurement without a sensor keeps the hardware's unit.
    mHw->mSensor = nullptr;
    // The format is still 1 from the last round, so with a sensor this would give 0x0302. Without
    // a sensor ID there is nothing to look up.
    ZSensorMeasurement orphan(NewID());
    orphan.ConnectToMeasurement(mHw);
    EXPECT_EQ(int(orphan.GetDefaultUnit()), 0x0305);
    ZUnitManager::SetUnitResources(previous);
    ZDataRepository::Stop();
}

TEST_F(SensorMeasurementTest, DefaultsComeFromTheHardwareWhileBound)
{
    mHw->mOutputFormatMode = 5;
    ZSensorMeasurement m(mHw->GetExperimentUID());
    // While unbound, a reset falls back on built-in values: accuracy 1e-6 and a maximum of 10.
    m.ResetDefaults();
    EXPECT_EQ(m.GetDefaultAccuracy(), 1e-6);
    EXPECT_EQ(m.GetMaximumTypicalValue(), 10.0);

    m.ConnectToMeasurement(mHw);
    // Modes beyond the formatter's own fall back to fixed decimals.
    EXPECT_EQ(int(m.GetNumberFormatter().GetNumericOutputFormatMode()), 1);
    // Overwrites the bound values so that the reset below has something to undo, including the
    // error settings, which do not come from the hardware.
    m.SetDefaultAccuracy(2.0);
    m.SetMaximumTypicalValue(7.0);
    m.SetErrorUncertaintyType(ZData::ErrorUncertaintyType::Percentage);
    m.SetMininumErrorUncertaintyDataToken(m.GetDataToken());
    m.ResetDefaults();
    EXPECT_EQ(m.GetDefaultAccuracy(), 0.5);
    EXPECT_EQ(m.GetMinimumTypicalValue(), -5.0);
    EXPECT_EQ(m.GetMaximumTypicalValue(), 50.0);
    EXPECT_EQ(m.GetNumberFormatter().GetDisplayDigitsCount(), 3);
    EXPECT_EQ(m.GetErrorUncertaintyType(), ZData::ErrorUncertaintyType::DefaultAccuracy);
    EXPECT_TRUE(m.GetMinimumErrorUncertaintyDataToken() == ZDataToken::EMPTY_TOKEN);
}

TEST_F(SensorMeasurementTest, DisconnectingForgetsTheHardwareButKeepsWhatItGave)
{
    ZSensorMeasurement m(mHw->GetExperimentUID());
    // Disconnecting before any binding is allowed and does not hinder the binding that follows.
    m.DisconnectFromMeasurement();
    m.ConnectToMeasurement(mHw);
    m.DisconnectFromMeasurement();
    EXPECT_EQ(m.GetMeasurement(), nullptr);
    EXPECT_EQ(m.GetSensor(), nullptr);
    EXPECT_EQ(m.GetLongName(), "Temperature");
    EXPECT_EQ(int(m.GetDefaultUnit()), 0x0301);
    EXPECT_EQ(m.GetNumberFormatter().GetDisplayDigitsCount(), 3);
    // Both subscriptions must be gone, or the change to 5 digits below would still reach the
    // measurement.
    EXPECT_EQ(mHw->MeasurementPreferredColorChanged.GetDelegateCount(), 0);
    EXPECT_EQ(mHw->MeasurementNumFmtDigitsCountChanged.GetDelegateCount(), 0);
    mHw->ChangeDigitsCount(5);
    EXPECT_EQ(m.GetNumberFormatter().GetDisplayDigitsCount(), 3);

    // Bound again, it follows again.
    EXPECT_TRUE(m.ConnectToMeasurement(mHw));
    // Proves that the second binding subscribed again, where the change to 5 had no effect.
    mHw->ChangeDigitsCount(4);
    EXPECT_EQ(m.GetNumberFormatter().GetDisplayDigitsCount(), 4);
}

TEST_F(SensorMeasurementTest, HardwareColourChangesCountOnlyWhileThePreferredColourIsNotInUse)
{
    ZSensorMeasurement m(mHw->GetExperimentUID());
    m.ConnectToMeasurement(mHw);
    // Binding turned the preferred colour on, so this change from the hardware is ignored and red
    // stays.
    mHw->ChangePreferredColor(true, ZColor(0xFF00FF00u));
    EXPECT_EQ(m.GetPreferredColor(), ZColor(0xFFFF0000u));

    // Once the preferred colour is off, the next hardware change is accepted, and it also turns
    // the use of the colour back on.
    m.SetUsePreferredColor(false);
    mHw->ChangePreferredColor(true, ZColor(0xFF0000FFu));
    EXPECT_TRUE(m.GetUsePreferredColor());
    EXPECT_EQ(m.GetPreferredColor(), ZColor(0xFF0000FFu));
}

TEST_F(SensorMeasurementTest, TheSubscriptionsEndWithTheMeasurement)
{
    {
        ZSensorMeasurement m(mHw->GetExperimentUID());
        m.ConnectToMeasurement(mHw);
        // A count of 1 after binding gives the later 0 its meaning: the destructor removed a
        // subscription that existed.
        EXPECT_EQ(mHw->MeasurementPreferredColorChanged.GetDelegateCount(), 1);
    }
    EXPECT_EQ(mHw->MeasurementPreferredColorChanged.GetDelegateCount(), 0);
    EXPECT_EQ(mHw->MeasurementNumFmtDigitsCountChanged.GetDelegateCount(), 0);
    // Raises both events with the measurement destroyed. A subscription left behind would call
    // into an object that no longer exists.
    mHw->ChangePreferredColor(false, ZColor());
    mHw->ChangeDigitsCount(1);

    // The hardware may go first: the measurement never touches it again by itself.
    auto m = std::make_unique<ZSensorMeasurement>(mHw->GetExperimentUID());
    m->ConnectToMeasurement(mHw);
    mHardware.reset();
    m.reset();
}

// ---- connection ----

TEST_F(SensorMeasurementTest, ReadinessAsksSensorAndMeasurementInOrder)
{
    // One fault and the readiness expected with it. The changes capture this, not the hardware
    // pointers, so they act on the objects that exist when they run.
    struct Case
    {
        const char* what;
        std::function<void()> change;
        bool ready;
    };
    const Case cases[] = {
        {"all well", [] {}, true},
        {"sensor disconnected", [this] { mSensor->mConnected = false; }, false},
        {"sensor off", [this] { mSensor->mEnabledAndOn = false; }, false},
        {"measurement invalid", [this] { mHw->mValid = false; }, false},
        {"measurement disabled", [this] { mHw->mEnabled = false; }, false},
        {"no sensor", [this] { mHw->mSensor = nullptr; }, false},
    };
    for (const Case& c : cases) {
        // Fresh hardware for each row, so that a fault from an earlier row cannot be the reason
        // for a later result.
        NewHardware();
        c.change();
        ZSensorMeasurement m(mHw->GetExperimentUID());
        // Unbound, a measurement is not ready, whatever state the hardware is in.
        EXPECT_FALSE(m.IsReadyToCollect()) << c.what;
        m.ConnectToMeasurement(mHw);
        EXPECT_EQ(m.IsReadyToCollect(), c.ready) << c.what;
    }
}

TEST_F(SensorMeasurementTest, CheckConnectionTellsWhetherTheSensorIsConnected)
{
    ZSensorMeasurement m(mHw->GetExperimentUID());
    ConnectionLog log(m);
    // With no hardware attached, the check still reports, as a disconnection.
    m.CheckConnection();
    EXPECT_FALSE(m.IsSensorConnected());
    m.ConnectToMeasurement(mHw);
    m.CheckConnection();
    EXPECT_TRUE(m.IsSensorConnected());
    // Changing the field raises nothing by itself; the next check notices it. Three checks
    // therefore give exactly three entries.
    mSensor->mConnected = false;
    m.CheckConnection();
    EXPECT_EQ(log.Take(), QStringList({"disconnected", "connected", "disconnected"}));
}

TEST_F(SensorMeasurementTest, SensorQueriesAnswerFromTheHardwareAndNeutrallyWhileUnbound)
{
    ZSensorMeasurement m(mHw->GetExperimentUID());
    // Starts as true so that the call must actively set it to false.
    bool photogate = true;
    EXPECT_FALSE(m.IsTimerBased(photogate));
    EXPECT_FALSE(photogate);
    EXPECT_FALSE(m.IsISEMeasurement());
    EXPECT_EQ(m.GetResolution(), ZData::MaxMeasurementResolution);
    EXPECT_FALSE(m.IsUserDefinedCustomMeasurement());

    mHw->mISE = true;
    mHw->mResolution = 0.25;
    m.ConnectToMeasurement(mHw);
    EXPECT_TRUE(m.IsISEMeasurement());
    EXPECT_EQ(m.GetResolution(), 0.25);

    // The return value and the output answer different questions: the first follows the photogate
    // flag, the second follows the sensor's ID.
    struct TimerCase
    {
        int sensorID;
        bool photogateFlag;
        bool timerBased;
        bool photogateTimerSensor;
    };
    for (const TimerCase& c : {TimerCase{7, false, false, false}, TimerCase{7, true, true, false},
                               TimerCase{21000, true, true, true}, TimerCase{21000, false, false, true}}) {
        mSensor->mSensorID = c.sensorID;
        mSensor->mPhotogateTimer = c.photogateFlag;
        // Preset to the opposite of the expected answer, so an output that is never written fails
        // the test.
        photogate = !c.photogateTimerSensor;
        EXPECT_EQ(m.IsTimerBased(photogate), c.timerBased) << c.sensorID;
        EXPECT_EQ(photogate, c.photogateTimerSensor) << c.sensorID;
    }

    // Only measurement 5 of the custom sensor lets its type and units be set.
    for (int measurementID : {2, 5}) {
        // With this sensor ID fixed, the measurement ID alone decides: 2 leaves type and units
        // locked, 5 opens all of them.
        mSensor->mSensorID = 20165;
        mHw->mID = measurementID;
        const bool custom = measurementID == 5;
        EXPECT_EQ(m.IsUserDefinedCustomMeasurement(), custom);
        EXPECT_EQ(m.CanSetCustomUnit(), custom);
        EXPECT_EQ(m.CanSetGenericType(), custom);
        EXPECT_EQ(m.CanSetBaseUnit(), custom);
    }
}

// ---- names and qualifiers ----

TEST_F(SensorMeasurementTest, QualifierSettersTellTheirListeners)
{
    ZSensorMeasurement m(mHw->GetExperimentUID());
    m.ConnectToMeasurement(mHw);
    ConnectionLog log(m);
    SourceEventLog names(m);
    // The binding already gave the qualifier "3", so setting it again is no change and tells
    // nobody.
    m.SetDataSourceNameQualifier("3");
    EXPECT_TRUE(log.Take().isEmpty());
    m.SetDataSourceNameQualifier("4");
    EXPECT_EQ(log.Take(), QStringList({"qualifier"}));
    // Also when the flag stays as it is.
    m.SetShowDataSourceNameQualifier(false);
    m.SetShowDataSourceNameQualifier(true);
    EXPECT_EQ(log.Take(), QStringList({"qualifier", "qualifier"}));
    EXPECT_TRUE(m.GetShowDataSourceNameQualifier());

    // Unlike the setter above, this one is silent when the flag does not change.
    m.SetShowSymbolQualifierName(false);
    EXPECT_TRUE(names.Take().isEmpty());
    m.SetShowSymbolQualifierName(true);
    EXPECT_TRUE(m.GetShowSymbolQualifierName());
    m.SetShowSymbolQualifierName(true);
    m.SetShowSymbolQualifierName(false);
    // Each entry shows the old symbol and the new one. Turning the flag on gives T to T_4, the
    // repeated call gives nothing, and turning it off goes back from T_4 to T.
    EXPECT_EQ(names.Take(), QStringList({"name 3 T>T_4", "name 3 T_4>T"}));
}

TEST_F(SensorMeasurementTest, TheQualifiedLongNameDependsOnTheSensorsInterfaceAndPort)
{
    // One place for the sensor to be plugged in and the long name expected there. The channel is
    // its zero-based position on the interface; an interface type of none leaves the sensor
    // without any.
    struct Case
    {
        const char* what;
        InterfaceType::Enum type;
        bool qualifiedInterface;
        int channel;
        QString qualifier;
        bool title;
        bool likeSensorElsewhere;
        QString expected;
    };
    const InterfaceType::Enum wired = InterfaceType::Enum(3);
    const InterfaceType::Enum cart = InterfaceType::WirelessRoverly;
    const InterfaceType::Enum node = InterfaceType::WirelessActuna;
    const InterfaceType::Enum none = InterfaceType::NoInterface;
    // The name grows from the left: a wired, qualified interface gives "Temperature", then ", Ch
    // 3", then "_Node A". Wireless sensors and the node's channel 2 carry the interface name in
    // place of the channel. The first two node channels say "Port", and a title is joined by an
    // underscore without "Ch".
    const Case cases[] = {
        {"no interface", none, false, 0, "3", false, false, "Temperature, Ch 3"},
        {"no interface, channel id a title", none, false, 0, "3", true, false, "Temperature_3"},
        {"no interface, no channel id", none, false, 0, "", false, false, "Temperature"},
        {"wired, unqualified", wired, false, 0, "3", false, false, "Temperature, Ch 3"},
        {"wired, qualified", wired, true, 0, "3", false, false, "Temperature, Ch 3_Node A"},
        {"wired, qualified, no channel id", wired, true, 0, "", false, false, "Temperature_Node A"},
        {"wireless sensor", cart, true, 0, "3", false, false, "Temperature_Node A"},
        {"wireless sensor, unqualified", cart, false, 0, "3", false, false, "Temperature, Ch 3"},
        {"node port 1", node, true, 1, "3", false, false, "Temperature, Port 3"},
        {"node port 1, like sensor on another node", node, true, 1, "3", false, true,
         "Temperature, Port 3, Port Node A"},
        {"node channel 2", node, true, 2, "3", false, false, "Temperature_Node A"},
        {"node port 0, unqualified", node, false, 0, "3", true, false, "Temperature, Port 3"},
    };
    for (const Case& c : cases) {
        NewHardware();
        // Set before the binding, which copies the channel ID into the measurement's qualifier.
        mHw->mChannelIDString = c.qualifier;
        mHw->mChannelIDStringIsTitle = c.title;
        if (c.type != none) {
            OstranaTest::FakeInterface* hardwareInterface = mHardware->AddInterface(c.type, "Node A");
            hardwareInterface->mHasQualifiedName = c.qualifiedInterface;
            // Fills the places before the sensor with empty channels: for channel 2, two are added
            // and the sensor becomes the third.
            for (int i = 0; i < c.channel; ++i)
                hardwareInterface->AddChannel(nullptr);
            hardwareInterface->AddChannel(mSensor);
        }
        // A second node with a sensor of the same ID makes the port alone ambiguous, so the name
        // also has to say which node is meant.
        if (c.likeSensorElsewhere)
            mHardware->AddInterface(c.type, "Node B")
                ->AddChannel(mHardware->AddSensor(NewID(), "Thermometer", mSensor->mSensorID));
        ZSensorMeasurement m(mHw->GetExperimentUID());
        m.ConnectToMeasurement(mHw);
        // With the qualifier switched off the name stays plain in every row, whatever the
        // interface.
        EXPECT_EQ(m.GetQualifiedLongName(), "Temperature") << c.what;
        m.SetShowDataSourceNameQualifier(true);
        EXPECT_EQ(m.GetQualifiedLongName(), c.expected) << c.what;
    }
}

TEST_F(SensorMeasurementTest, QualifiedNamesFollowTheMaskAndTheFlags)
{
    ZSensorMeasurement m(mHw->GetExperimentUID());
    m.ConnectToMeasurement(mHw);
    struct Case
    {
        Convention::Enum convention;
        int mask;
        QString expected;
    };
    // The mask bits add up: channel and symbol together give "Temperature, Ch 3, T". A symbol name
    // is not followed by itself, so the last two rows both give "T_3".
    const Case cases[] = {
        {Convention::LongName, Mask::None, "Temperature"},
        // Bit 1 qualifies even while the qualifier is not shown.
        {Convention::LongName, Mask::ChannelQualifier, "Temperature, Ch 3"},
        {Convention::LongName, Mask::ChannelQualifier | Mask::AppendSymbol, "Temperature, Ch 3, T"},
        {Convention::ShortName, Mask::AppendSymbol, "Temp, T"},
        {Convention::SymbolName, Mask::ChannelQualifier, "T_3"},
        {Convention::SymbolName, Mask::ChannelQualifier | Mask::AppendSymbol, "T_3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m.GetQualifiedName(c.convention, Mask::Enum(c.mask)), c.expected)
            << c.convention << " " << c.mask;

    // Without a mask the flags decide, and both are still off, so the names come out plain.
    EXPECT_EQ(m.GetQualifiedShortName(), "Temp");
    EXPECT_EQ(m.GetQualifiedSymbolName(), "T");
    EXPECT_TRUE(m.MatchesLongName("Temperature"));
    // A qualified name matches only while the qualifier is shown, even though the mask could
    // produce it above.
    EXPECT_FALSE(m.MatchesLongName("Temperature, Ch 3"));
    EXPECT_FALSE(m.MatchesShortName("Temp, Ch 3"));

    m.SetShowDataSourceNameQualifier(true);
    EXPECT_EQ(m.GetQualifiedShortName(), "Temp, Ch 3");
    // Showing the qualifier adds a second accepted form; the plain name goes on matching.
    EXPECT_TRUE(m.MatchesLongName("Temperature"));
    EXPECT_TRUE(m.MatchesLongName("Temperature, Ch 3"));
    EXPECT_TRUE(m.MatchesShortName("Temp, Ch 3"));
    EXPECT_TRUE(m.MatchesShortName("Temp"));
    // The symbol has a flag of its own, so showing the qualifier on the long and short names does
    // not affect it.
    EXPECT_FALSE(m.MatchesSymbolName("T_3"));
    m.SetShowSymbolQualifierName(true);
    EXPECT_EQ(m.GetQualifiedSymbolName(), "T_3");
    EXPECT_TRUE(m.MatchesSymbolName("T_3"));
    EXPECT_TRUE(m.MatchesSymbolName("T"));
    // Names are matched by kind: the short name is not accepted as a long one.
    EXPECT_FALSE(m.MatchesLongName("Temp"));
}

// ---- destruction ----

TEST_F(SensorMeasurementTest, DestructionTellsTheSetsListenersBeforeTheSourceGoes)
{
    // Held by pointer so that the test can destroy it while the log is still alive to hear about
    // it.
    auto m = std::make_unique<ZSensorMeasurement>(mHw->GetExperimentUID());
    // Created here but never deleted here: the set is handed to the measurement, whose destruction
    // reports it as removed, not kept.
    auto* set = new ZDataSet(NewID(), 1, ZData::DataParameter::DataGroup::Run, false,
                             ZData::IndependentVariableType::Time,
                             ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numeric, 16, 1e-9,
                                                                      false, true),
                             ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numeric, 16, 1e-9,
                                                                      false, true),
                             m.get());
    m->AddDataSetToList(set);
    // Held-back events would never be delivered.
    m->SuspendEventFiring();
    // Subscribes after the set was added and firing was suspended, so the log holds nothing but
    // what the destruction delivers.
    TeardownLog log(*m);
    m.reset();
    // The order matters to listeners of the set: they are told while the source that owns it has
    // not yet announced its own end.
    EXPECT_EQ(log.mLog, QStringList({"set removed", "source deleted 0"}));
}

} // namespace
