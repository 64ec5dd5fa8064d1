/*
 * Checks what interfaces answer to queries and what they send to their device. Without a device,
 * queries give empty or zero answers and commands return false. With one, a test attaches a fake
 * driver, queues replies or accepted writes, makes the call and inspects the transfers or log
 * entries recorded. Wired port, universal and on-board interfaces are covered this way, along with
 * qualified names, reference counting and the sensor list. The fake drivers are locals of their
 * tests, so the order in which they are attached, released and destroyed matters.
 */
#include "HardwareRig.h"

#include "Sound/RecordingSoundDriver.h"
#include "Usb/FakeUsbDriver.h"

#include "Interfaces/OnBoardSensorInterface.h"
#include "Interfaces/QuentaInterface.h"
#include "Interfaces/TrelisInterface.h"
#include "Outputs/TorvuOutput.h"
#include "Quenta/QuentaProtocol.h"

using namespace OstranaTest;

namespace {

// An interface without a device answers every query and command as having none.
TEST(TorvuInterfaceQueriesTest, AnInterfaceWithoutADeviceGivesTheBaseAnswers)
{
    FakeWiredInterface wired;
    // The calls go through the abstract interface, as a client would make them.
    Zelka::IInterface& i = wired;
    EXPECT_EQ(i.GetInterfaceEUID(), wired.GetExperimentUID());
    // With no device to supply a key, the text of the experiment UID stands in for it.
    EXPECT_EQ(i.GetDeviceKey(), wired.GetExperimentUID().toString());
    EXPECT_TRUE(i.GetDeviceIDString().isEmpty());
    EXPECT_TRUE(i.GetFirmwareVersion().isEmpty());
    // Both pointers may be null when the caller has no use for the extra values.
    EXPECT_EQ(i.GetBatteryPercent(nullptr, nullptr), 0);
    EXPECT_FALSE(i.GetIsBatteryLow());
    EXPECT_FALSE(i.HasLoggingSupport());
    EXPECT_FALSE(i.StartDataLogging({1.0, 2.0}, false));
    EXPECT_FALSE(i.ExportLoggedData(true));
    EXPECT_EQ(i.GetLoggingTimeStamp(), 0);
    EXPECT_EQ(i.GetLoggingDuration({1.0}), 0);
    EXPECT_FALSE(i.DeleteLoggedData());
    EXPECT_FALSE(i.ClearLoggingZero(true));
    EXPECT_FALSE(i.CO2ProbeCalZero());
    EXPECT_FALSE(i.SetMeltTempProfile("5:250;"));
    EXPECT_FALSE(i.ResumeMeltTempProfile());
    EXPECT_FALSE(i.SetGMCounterProfile(true, 1.0, 2.0));
    EXPECT_FALSE(i.SetGMCounterBeeperEnabled(true));
    EXPECT_FALSE(i.SetVectrolMode(Zelka::VectrolMode::Force, 5.0));
    EXPECT_FALSE(i.FireLobrex());
    EXPECT_FALSE(i.SetLobrexMode(Zelka::BallisticLauncherTriggerType::Time, 1.0));
    EXPECT_FALSE(i.SetPrognaLED(1, 1, 1));
    EXPECT_FALSE(i.SetPrognaLEDs(7, 2));
    EXPECT_FALSE(i.StopActunaAccessories());
    EXPECT_FALSE(i.SetActunaServo(0, 10.0));
    EXPECT_FALSE(i.SetActunaStepper(true, 1, 1, 1, false, 0, 0, 0, 0));
    unsigned char levels[2] = {1, 2};
    EXPECT_FALSE(i.SetActunaSignals(0, 2, levels));
    int a = 7, b = 7, c = 7, d = 7;
    EXPECT_FALSE(i.GetActunaStepperInfo(a, b, c, d));
    EXPECT_FALSE(i.ExecuteActunaCode(false, false));
    EXPECT_TRUE(i.GetAccessories(Zelka::AccessoryDeviceType::LobrexLauncher).isEmpty());
    EXPECT_EQ(i.GetAccessoryDeviceType(), Zelka::AccessoryDeviceType::NoAccessory);
    EXPECT_FALSE(i.IsConnectedToHardware());
    EXPECT_EQ(i.GetUsbDriver(), nullptr);
    EXPECT_EQ(i.GetBLEDriver(), nullptr);
    EXPECT_FALSE(i.UpdateStoredSensorProperties());
    // There is no result to check; the call only has to return normally without a device.
    i.SetTriggerSettings(0.001, 0.5, ZData::TriggerMode::IsAbove, 0.2);
}

struct QualifierCase
{
    const char* qualifier;
    int subtype;
    bool qualified;
};

class QualifiedNameTest : public ::testing::TestWithParam<QualifierCase>
{
};

TEST_P(QualifiedNameTest, SensorsCarryTheQualifierOfASubtypedOrNumberedDevice)
{
    FakeWiredInterface wired;
    wired.SetQualifierString(QString::fromLatin1(GetParam().qualifier));
    wired.mSubType = ZData::InterfaceSubType::Enum(GetParam().subtype);
    EXPECT_EQ(wired.HasQualifiedName(), GetParam().qualified) << GetParam().qualifier;
    // Holds for the unqualified cases too: "Blue" with subtype 0 is still returned as the name
    // although HasQualifiedName is false.
    EXPECT_EQ(wired.GetQualifiedName(), QString::fromLatin1(GetParam().qualifier));
}

// A name counts as qualified if it is not empty and the subtype is not zero, or if it reads as
// three digits, a dash and three digits. "1234567" and "12-3456" are as long as "123-456" but fail
// on the dash, while "123-45" and "123-4567" are one digit short and one too long.
INSTANTIATE_TEST_SUITE_P(Cases, QualifiedNameTest,
                         ::testing::Values(QualifierCase{"", 0, false}, QualifierCase{"", 1, false},
                                           QualifierCase{"Red", 1, true}, QualifierCase{"123-456", 0, true},
                                           QualifierCase{"1234567", 0, false}, QualifierCase{"12-3456", 0, false},
                                           QualifierCase{"123-45", 0, false}, QualifierCase{"123-4567", 0, false},
                                           QualifierCase{"Blue", 0, false}));

TEST(TorvuInterfaceQueriesTest, TheReferenceCountNeverGoesBelowZero)
{
    FakeWiredInterface wired;
    Zelka::IHardwareAsset* asset = wired.GetHardwareAssetInterface();
    ASSERT_NE(asset, nullptr);
    // Removing at zero must leave the count at 0 and not store -1, or the next AddReference would
    // return 0 instead of 1.
    EXPECT_EQ(asset->RemoveReference(), 0);
    EXPECT_EQ(asset->AddReference(), 1);
    EXPECT_EQ(asset->AddReference(), 2);
    EXPECT_EQ(asset->RemoveReference(), 1);
    EXPECT_EQ(wired.mReferenceCount, 1);
}

using InterfaceHardwareTest = HardwareFixture;

// One sensor on two channels must be listed once, and the empty third channel must add no null
// entry.
TEST_F(InterfaceHardwareTest, GetSensorsListsEachSensorOfTheChannelsOnce)
{
    FakeWiredInterface wired;
    TorvuInterfaceChannel* first = wired.AddChannel(1, "CH1");
    TorvuInterfaceChannel* second = wired.AddChannel(2, "CH2");
    wired.AddChannel(3, "CH3");
    TorvuSensor* sensor = MakeSensor(7);
    first->SetSensor(sensor);
    second->SetSensor(sensor);
    EXPECT_EQ(wired.GetSensors(), Zelka::SensorCollection({sensor}));
    // The channels hold plain pointers, so both are cleared before the sensor is deleted.
    // Otherwise the last query would read a destroyed object.
    first->SetSensor(nullptr);
    second->SetSensor(nullptr);
    delete sensor;
    EXPECT_TRUE(wired.GetSensors().isEmpty());
}

TEST_F(InterfaceHardwareTest, TheWiredPortReadsAndWritesUserCalibrationsInBuffer197)
{
    TrelisInterface port(ZData::InterfaceType::Enum(3));
    char data[4] = {0, 0, 0, 0};
    EXPECT_FALSE(port.ReadRawUserCalDataFromSensor(2, 4, data)) << "no device";
    FakeUsbDriver usb(kMakerVendor, 2);
    port.SetUsbDriver(&usb);
    // The reply is keyed by request 195, value 197 and the channel as index, so a read of channel
    // 2 finds it and a read of channel 3 needs its own.
    usb.AddInReply(195, 197, 2, QByteArray("\x01\x02\x03\x04", 4));
    ASSERT_TRUE(port.ReadRawUserCalDataFromSensor(2, 4, data));
    EXPECT_EQ(QByteArray(data, 4), QByteArray("\x01\x02\x03\x04", 4));
    usb.AddInReply(195, 197, 3, QByteArray("\x01\x02", 2));
    // Two bytes arrive where four were asked for. A partial block must not pass for a complete
    // calibration.
    EXPECT_FALSE(port.ReadRawUserCalDataFromSensor(3, 4, data)) << "a short read fails";
    EXPECT_FALSE(port.ReadRawUserCalDataFromSensor(2, 4, nullptr));

    usb.AddOutResult(195, 197, FakeUsbDriver::kAny, true);
    EXPECT_TRUE(port.WriteRawUserCalDataToSensor(1, 3, "abc"));
    // A null pointer is accepted only with length 0, which still sends a transfer without data.
    // With length 3 it is refused before anything is sent, which is why two writes are counted
    // below and not three.
    EXPECT_TRUE(port.WriteRawUserCalDataToSensor(1, 0, nullptr)) << "the empty write clears";
    EXPECT_FALSE(port.WriteRawUserCalDataToSensor(1, 3, nullptr));
    // The reads above use request 195 as well, so the outgoing calls have to be picked out first.
    const std::vector<FakeUsbDriver::VendorCall> writes = usb.GetVendorCalls(195);
    std::vector<FakeUsbDriver::VendorCall> out;
    for (const FakeUsbDriver::VendorCall& call : writes)
        if (!call.in)
            out.push_back(call);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].value, 197);
    EXPECT_EQ(out[0].index, 1);
    EXPECT_EQ(out[0].data, QByteArray("abc"));
    EXPECT_EQ(out[1].length, 0);
    // The driver was declared after the port and is destroyed before it, so the port must drop its
    // pointer here.
    port.SetUsbDriver(nullptr);
}

// Only 0, 1 and 2 are valid types. A number on either side of that range gives a limit of 0.0.
TEST(UniversalInterfaceTest, LimitTypesAreTheThreeCurrents)
{
    EXPECT_DOUBLE_EQ(QuentaInterface::CurrentLimitForType(0), 0.55);
    EXPECT_DOUBLE_EQ(QuentaInterface::CurrentLimitForType(1), 1.1);
    EXPECT_DOUBLE_EQ(QuentaInterface::CurrentLimitForType(2), 1.5);
    EXPECT_DOUBLE_EQ(QuentaInterface::CurrentLimitForType(3), 0.0);
    EXPECT_DOUBLE_EQ(QuentaInterface::CurrentLimitForType(-1), 0.0);
}

TEST_F(InterfaceHardwareTest, TheUniversalInterfaceSendsTheCurrentLimitAndReadsOverCurrent)
{
    QuentaInterface universal(ZData::InterfaceType::Enum(22));
    ASSERT_TRUE(universal.AppendOutputChannel(Zelka::OutputDeviceType::Enum(1), false));
    auto* output = dynamic_cast<TorvuOutput*>(universal.Outputs().value(0));
    ASSERT_NE(output, nullptr);
    // Looked up and not assumed, because the write checked below must carry this channel's own ID.
    const int channel = universal.GetOutputChannel(output)->mChannelID;
    double value = -1.0;
    output->SetOutputCurrentLimitType(Zelka::OutputCurrentLimitType::Medium);
    EXPECT_FALSE(universal.SetOutputCurrentLimitType(output)) << "no device";
    EXPECT_FALSE(universal.GetOutputStatusValue(output, Zelka::OutputStatus::OverCurrent, value));

    FakeUsbDriver usb(kMakerVendor, 14);
    universal.SetUsbDriver(&usb);
    usb.AddOutResult(QuentaProtocol::Param, FakeUsbDriver::kAny, FakeUsbDriver::kAny, true);
    // A disabled output only stores its settings; the interface sends them when asked.
    EXPECT_TRUE(universal.SetOutputCurrentLimitType(output));
    const std::vector<FakeUsbDriver::VendorCall> calls = usb.GetVendorCalls(QuentaProtocol::Param);
    // back() on an empty vector is undefined, so the test has to stop here if nothing was sent.
    // Only the last call is compared, which leaves room for earlier ones.
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().value, channel);
    EXPECT_EQ(calls.back().index, 111);
    // The limit travels as a whole number of thousandths: 1.1 becomes 1100.
    EXPECT_EQ(calls.back().data, QuentaProtocol::EncodeInt32(1100));

    usb.AddInReply(QuentaProtocol::Param, 35, 117, QuentaProtocol::EncodeInt32(1));
    // Asked through the output this time, which has to pass the question on to its interface. The
    // integer 1 from the device comes back as 1.0.
    EXPECT_TRUE(output->GetOutputStatusValue(Zelka::OutputStatus::OverCurrent, value));
    EXPECT_DOUBLE_EQ(value, 1.0);
    // No reply is queued for this status, and the answer has to be false even though a device is
    // attached.
    EXPECT_FALSE(universal.GetOutputStatusValue(output, Zelka::OutputStatus::PresentReading, value));
    universal.SetUsbDriver(nullptr);
}

TEST_F(InterfaceHardwareTest, OnBoardSoundRatesAndTriggerGoToTheSoundDriver)
{
    RecordingSoundDriver sound;
    sound.mRates = {8000, 22050, 44100};
    auto* onBoard = new OnBoardSensorInterface();
    onBoard->SetSoundDriver(&sound);
    // Filled beforehand, so that an empty result proves the manager clears the list and does not
    // merely leave it alone.
    QVector<int> rates{1};
    mHardware->GetSoundSupportedSampleRates(rates);
    EXPECT_TRUE(rates.isEmpty()) << "no on-board interface yet";
    mHardware->mInterfaces.append(onBoard);
    mHardware->GetSoundSupportedSampleRates(rates);
    EXPECT_EQ(rates, sound.mRates);

    onBoard->SetTriggerSettings(0.001, 0.5, ZData::TriggerMode::IsAbove, 0.25);
    // The frame settings go first, with the length 0.5 ahead of the period 0.001, and then the
    // trigger with its mode as a number and its threshold.
    EXPECT_EQ(sound.mLog, QStringList({"frame 0.5 0.001", "trigger 4 0.25"}));
    // A period of zero holds back both messages, the trigger included, so the log stays at two
    // entries.
    onBoard->SetTriggerSettings(0.0, 0.5, ZData::TriggerMode::IsAbove, 0.25);
    EXPECT_EQ(sound.mLog.size(), 2) << "no period, nothing sent";
}

// In scope mode the sound sensor samples raw frames at a rate the microphone offers.
TEST_F(InterfaceHardwareTest, InScopeModeTheSoundPeriodSnapsToAnOfferedRate)
{
    RecordingSoundDriver sound;
    sound.mRates = {8000, 22050, 44100};
    auto* onBoard = new OnBoardSensorInterface();
    onBoard->SetSoundDriver(&sound);
    mHardware->mInterfaces.append(onBoard);
    TorvuSensor* microphone = MakeSensor(7);
    // The period is snapped only for the sensor with this ID, so an ordinary test sensor is given
    // it. The second sensor keeps its own ID as the control.
    microphone->mSensorID = OnBoardSensorInterface::kSoundSensorID;
    TorvuSensor* other = MakeSensor(8);

    EXPECT_DOUBLE_EQ(onBoard->ValidateSamplePeriod(microphone, 0.001, true), 0.001) << "outside scope mode";
    mHardware->mTriggerState.SetScopeMode(true);
    // 20000 Hz goes to 22050. 33075 Hz lies halfway between 22050 and 44100 and goes to the faster
    // one. 1000 Hz is below all the offered rates and gets the lowest, 8000. Zero and negative
    // periods are no rates at all and come back unchanged.
    struct Case
    {
        double period;
        double expected;
    } const cases[] = {{1.0 / 20000, 1.0 / 22050}, {1.0 / 44100, 1.0 / 44100}, {0.001, 1.0 / 8000},
                       {1.0 / 33075, 1.0 / 44100}, {0.0, 0.0}, {-1.0, -1.0}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(onBoard->ValidateSamplePeriod(microphone, c.period, true), c.expected) << c.period;
    EXPECT_DOUBLE_EQ(onBoard->ValidateSamplePeriod(other, 0.001, true), 0.001) << "other sensors keep theirs";
    sound.mRates.clear();
    EXPECT_DOUBLE_EQ(onBoard->SnapSoundPeriod(0.001), 0.001) << "no rates offered";
    mHardware->mTriggerState.SetScopeMode(false);
    // These sensors were never put on a channel, so no interface frees them and the test has to.
    delete microphone;
    delete other;
}

} // namespace
