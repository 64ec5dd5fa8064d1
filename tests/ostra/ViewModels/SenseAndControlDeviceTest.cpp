// Single blocks tried on the devices: each request and the call it makes, the
// checks that come first, and the image of an uploaded device script.
#include "SenseAndControlFixture.h"

using SenseTest::Braced;

namespace {

// The fakes record each device call as text, with its arguments already converted. A test sends a
// request and then compares both the reply and the recorded calls, so a correct reply without the
// right call still fails.
class SenseAndControlDeviceTest : public SenseAndControlFixture
{
protected:
    // The base SetUp has to come first because RunOnEngine and AddDevice work on what it prepares.
    // All three devices are told to accept their calls, so a false reply in a test comes from a
    // check unless the test changes this.
    void SetUp() override
    {
        SenseAndControlFixture::SetUp();
        ASSERT_TRUE(RunOnEngine([this] {
            mProgna = AddDevice(1056);
            mActuna = AddDevice(1057);
            mCart = AddDevice(1029);
            for (FakeInterface* device : {mProgna, mActuna, mCart})
                device->mDeviceResult = true;
        }));
    }
    // Reading also clears the record, so each comparison covers just the calls since the last one.
    // Call it once per step and keep the result if it is needed twice.
    QStringList Calls(FakeInterface* device)
    {
        QStringList calls;
        EXPECT_TRUE(RunOnEngine([&] {
            calls = device->mDeviceCalls;
            device->mDeviceCalls.clear();
        }));
        return calls;
    }
    // The id is the first member of the request, which is why the texts appended to it begin with
    // a comma.
    std::string Target(FakeInterface* device) { return IdMember("interfaceEUID", device->mEUID); }

    FakeInterface* mProgna = nullptr;
    FakeInterface* mActuna = nullptr;
    FakeInterface* mCart = nullptr;
};

struct CommandCase
{
    int code;
    char device;         // 'P' Progna, 'A' Actuna, 'C' cart
    std::string members; // after the interface id
    // An empty list means that the request must not reach the device.
    QStringList calls;
    std::string result;
};

// For the signal requests, port p is limited to 0 to 3. Request 53 uses the mask 3 << 2p and bytes
// 2p and 2p + 1: port 1 gives 0x0c and bytes 2 and 3, and 50 percent of 255 is cut to 127. Request
// 54 uses only the first line of a port, so port 7 becomes 3, with mask 0x40 and byte 6. Request
// 55 takes four lines, 0x0f or 0xf0, with R in the first and B in the third.
TEST_F(SenseAndControlDeviceTest, EachCommandMakesItsCallWithTheValuesConverted)
{
    const std::string ok = "{\"cmdResult\":true}";
    // The script requests 57 to 59 report the connection separately from the result, so a script
    // that does not assemble gives false for both.
    const std::string script = "{\"HWConnectError\":false,\"cmdResult\":true}";
    // "wait" is left out here so that the two cases using this text can add it with either value.
    const std::string stepper = ",\"channel1\":true,\"speed1\":1.5,\"accel1\":2,\"distance1\":3,\"channel2\":false,"
                                "\"speed2\":4,\"accel2\":5,\"distance2\":-6,\"units\":2";
    // An LED at column x and row y is bit 5 * (4 - y) + x: (0,0) is bit 20, (4,4) is bit 4 and
    // (1,1) is bit 16. Without "clear" the two top bits are set too. Intensities are limited to 0
    // to 10 before conversion, but the row is not limited: y = 5 is passed on as -1. Request 49
    // packs its colours with r in the lowest byte, so 1, 5, 10 gives 0x80ff4b05.
    const CommandCase cases[] = {
        {45, 'C', "", {"FireLobrex()"}, ok},
        // Page row 0 is device row 4; B(10) = 255, B(1) = 5, B(5) = 75.
        {46, 'P', ",\"x\":2,\"y\":0,\"intensity\":10", {"SetPrognaLED(2,4,255)"}, ok},
        {46, 'P', ",\"x\":0,\"y\":4,\"intensity\":1", {"SetPrognaLED(0,0,5)"}, ok},
        {46, 'P', ",\"x\":2,\"y\":5,\"intensity\":5", {"SetPrognaLED(2,-1,75)"}, ok},
        {46, 'P', ",\"x\":1,\"y\":1,\"intensity\":-3", {"SetPrognaLED(1,3,0)"}, ok},
        {46, 'P', ",\"x\":1,\"y\":1,\"intensity\":10.5", {"SetPrognaLED(1,3,255)"}, ok},
        // Pairs 0 0 and 4 4 between other characters: bits 20 and 4.
        {47, 'P', ",\"coordinates\":\"(0, 0) (4; 4)\",\"clear\":true,\"intensity\":10", {"SetPrognaLEDs(0x00100010,255)"}, ok},
        {47, 'P', ",\"coordinates\":\"0 0 4 4\",\"clear\":false,\"intensity\":10", {"SetPrognaLEDs(0xc0100010,255)"}, ok},
        // Digits above 4 and a lone last digit are skipped; so is a digit beyond Latin-1.
        {47, 'P', ",\"coordinates\":\"0 9 0 7 2\",\"clear\":true,\"intensity\":1", {"SetPrognaLEDs(0x00100000,5)"}, ok},
        {47, 'P', ",\"coordinates\":\"1\\u0664 1\",\"clear\":true,\"intensity\":1", {"SetPrognaLEDs(0x00010000,5)"}, ok},
        {47, 'P', ",\"coordinates\":\"\",\"clear\":false,\"intensity\":0", {"SetPrognaLEDs(0xc0000000,0)"}, ok},
        {48, 'P', ",\"bitflags\":5,\"intensity\":5", {"SetPrognaLEDs(0x00000005,75)"}, ok},
        {48, 'P', ",\"bitflags\":-1,\"intensity\":11", {"SetPrognaLEDs(0xffffffff,255)"}, ok},
        {49, 'P', ",\"r\":10,\"g\":0,\"b\":0", {"SetPrognaLEDs(0x800000ff,0)"}, ok},
        {49, 'P', ",\"r\":1,\"g\":5,\"b\":10", {"SetPrognaLEDs(0x80ff4b05,0)"}, ok},
        {50, 'A', ",\"command\":1", {"ExecuteActunaCode(true,true)"}, ok},
        {50, 'A', ",\"command\":0", {"ExecuteActunaCode(false,true)"}, ok},
        {50, 'A', ",\"command\":-4", {"ExecuteActunaCode(false,true)"}, ok},
        {51, 'A', ",\"channel\":2,\"value\":45.5", {"SetActunaServo(2,45.5)"}, ok},
        // "wait" must be there; its value changes nothing.
        {52, 'A', stepper + ",\"wait\":true", {"SetActunaStepper(true,1.5,2,3,false,4,5,-6,2)"}, ok},
        {52, 'A', stepper + ",\"wait\":false", {"SetActunaStepper(true,1.5,2,3,false,4,5,-6,2)"}, ok},
        // One byte per direction: reverse at half speed on port 1 is byte 3 = 127.
        {53, 'A', ",\"port\":1,\"percent\":-50", {"SetActunaSignals(0x0c,2000,00 00 00 7f 00 00 00 00)"}, ok},
        {53, 'A', ",\"port\":0,\"percent\":100", {"SetActunaSignals(0x03,2000,ff 00 00 00 00 00 00 00)"}, ok},
        {53, 'A', ",\"port\":3,\"percent\":300", {"SetActunaSignals(0xc0,2000,00 00 00 00 00 00 ff 00)"}, ok},
        {53, 'A', ",\"port\":-2,\"percent\":-0.1", {"SetActunaSignals(0x03,2000,00 00 00 00 00 00 00 00)"}, ok},
        {53, 'A', ",\"port\":2,\"percent\":0", {"SetActunaSignals(0x30,2000,00 00 00 00 00 00 00 00)"}, ok},
        {54, 'A', ",\"port\":7,\"on\":true", {"SetActunaSignals(0x40,0,00 00 00 00 00 00 ff 00)"}, ok},
        {54, 'A', ",\"port\":-1,\"on\":true", {"SetActunaSignals(0x01,0,ff 00 00 00 00 00 00 00)"}, ok},
        {54, 'A', ",\"port\":1,\"on\":false", {"SetActunaSignals(0x04,0,00 00 00 00 00 00 00 00)"}, ok},
        // L(v) inverted: L(10) = 0, L(0) = 255, L(1) = 229, L(5) = 127, L(9) = 25.
        {55, 'A', ",\"port\":1,\"R\":10,\"B\":0", {"SetActunaSignals(0xf0,2000,00 00 00 00 00 00 ff 00)"}, ok},
        {55, 'A', ",\"port\":0,\"R\":1,\"B\":5", {"SetActunaSignals(0x0f,2000,e5 00 7f 00 00 00 00 00)"}, ok},
        {55, 'A', ",\"port\":-3,\"R\":9,\"B\":11", {"SetActunaSignals(0x0f,2000,19 00 00 00 00 00 00 00)"}, ok},
        {57, 'A', ",\"torvucode\":\"add\\nsub\"", {"UploadActunaCode(12)"}, script},
        {57, 'A', ",\"torvucode\":\"\"", {"UploadActunaCode(10)"}, script},
        {57, 'A', ",\"torvucode\":\"no such mnemonic\"", {}, "{\"HWConnectError\":false,\"cmdResult\":false}"},
        {58, 'A', ",\"start\":true", {"ExecuteActunaCode(true,false)"}, script},
        {58, 'A', ",\"start\":false", {"ExecuteActunaCode(false,false)"}, script},
        {59, 'A', "", {"UploadActunaCode(1)"}, script},
    };
    for (const CommandCase& c : cases) {
        FakeInterface* device = c.device == 'P' ? mProgna : (c.device == 'A' ? mActuna : mCart);
        EXPECT_EQ(Function(c.code, Target(device) + c.members), c.result) << c.code << c.members;
        EXPECT_EQ(Calls(device), c.calls) << c.code << c.members;
        // The other two devices must stay untouched, which shows that the id alone selects the
        // target.
        for (FakeInterface* other : {mProgna, mActuna, mCart}) {
            if (other != device) {
                EXPECT_EQ(Calls(other), QStringList()) << c.code << c.members;
            }
        }
    }
}

TEST_F(SenseAndControlDeviceTest, TheUploadedImagesCarryTheHeaderAndTheClearIsOneZeroByte)
{
    ASSERT_EQ(Function(57, Target(mActuna) + ",\"torvucode\":\"add\\nsub\""), "{\"HWConnectError\":false,\"cmdResult\":true}");
    ASSERT_EQ(Function(57, Target(mActuna) + ",\"torvucode\":\"\""), "{\"HWConnectError\":false,\"cmdResult\":true}");
    ASSERT_EQ(Function(59, Target(mActuna)), "{\"HWConnectError\":false,\"cmdResult\":true}");
    // The images are copied out inside RunOnEngine and compared afterwards.
    QList<QByteArray> uploads;
    ASSERT_TRUE(RunOnEngine([&] { uploads = mActuna->mUploads; }));
    ASSERT_EQ(uploads.size(), 3);
    // After the two leading bytes comes the code length, 2, low byte first. The checksum is stored
    // the same way: the code bytes 1 and 2 add up to 3, and its complement is 0xfffc. For the
    // empty script the sum is 0 and the checksum 0xffff.
    EXPECT_EQ(uploads[0].toHex(' '), QByteArray("5c 4a 02 00 00 00 fc ff 00 00 01 02"));
    EXPECT_EQ(uploads[1].toHex(' '), QByteArray("5c 4a 00 00 00 00 ff ff 00 00"));
    EXPECT_EQ(uploads[2].toHex(' '), QByteArray("00"));

    // Without header only the code; a failed assembly leaves the image untouched.
    QVector<unsigned char> image = {9};
    EXPECT_TRUE(SenseAndControlViewModel::AssembleTorvucode(false, QStringLiteral("add\nsub"), image));
    EXPECT_EQ(image, QVector<unsigned char>({9, 1, 2}));
    EXPECT_FALSE(SenseAndControlViewModel::AssembleTorvucode(true, QStringLiteral("foo"), image));
    EXPECT_EQ(image, QVector<unsigned char>({9, 1, 2}));
    // The checksum is the complement of the sum of the code bytes, modulo 65536.
    QString many;
    // With 300 instructions, the length and the sum both exceed one byte. Each "sub" is the byte
    // 2, so the sum is 600 and the checksum 65535 - 600 = 64935. The size is 10 header bytes plus
    // 300, so the line break at the end adds no code.
    for (int i = 0; i < 300; ++i)
        many += QStringLiteral("sub\n");
    QVector<unsigned char> big;
    ASSERT_TRUE(SenseAndControlViewModel::AssembleTorvucode(true, many, big));
    ASSERT_EQ(big.size(), 310);
    EXPECT_EQ(big[2] | (big[3] << 8), 300);
    EXPECT_EQ(big[6] | (big[7] << 8), int(~600u & 0xFFFF));
}

TEST_F(SenseAndControlDeviceTest, ATargetThatFailsItsCheckGetsFalseAndNoCall)
{
    FakeInterface* asleep = nullptr;
    ASSERT_TRUE(RunOnEngine([&] {
        asleep = AddDevice(1057);
        // This device has the right type and would accept a call, so the lack of a connection is
        // the one reason for it to be turned down.
        asleep->mConnected = false;
        asleep->mDeviceResult = true;
    }));
    const std::string missing = "\"interfaceEUID\":\"{00000000-0000-4000-8000-000000000009}\"";
    // The targets fail for different reasons: a device of another type, an id that belongs to no
    // device here, and a device that is not connected. The reply does not tell them apart.
    const struct
    {
        int code;
        std::string target;
        std::string members;
    } cases[] = {
        {45, Target(mActuna), ""},
        {45, missing, ""},
        {46, Target(mActuna), ",\"x\":1,\"y\":1,\"intensity\":1"},
        {48, Target(mCart), ",\"bitflags\":1,\"intensity\":1"},
        {50, Target(mProgna), ",\"command\":1"},
        {50, Target(asleep), ",\"command\":1"},
        {53, missing, ",\"port\":1,\"percent\":1"},
        {55, Target(asleep), ",\"port\":1,\"R\":1,\"B\":1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Function(c.code, c.target + c.members), "{\"cmdResult\":false}") << c.code << c.target;
    }
    // The script requests turn down the same kinds of target but also set HWConnectError, which
    // stays false when only the assembly fails.
    for (const std::string& target : {Target(mProgna), Target(asleep), missing}) {
        EXPECT_EQ(Function(57, target + ",\"torvucode\":\"add\""), "{\"HWConnectError\":true,\"cmdResult\":false}");
        EXPECT_EQ(Function(58, target + ",\"start\":true"), "{\"HWConnectError\":true,\"cmdResult\":false}");
        EXPECT_EQ(Function(59, target), "{\"HWConnectError\":true,\"cmdResult\":false}");
    }
    // One look at the end is enough, since the records have not been cleared since the loops
    // began.
    for (FakeInterface* device : {mProgna, mActuna, mCart, asleep})
        EXPECT_EQ(Calls(device), QStringList());
    // A device that refuses answers false.
    ASSERT_TRUE(RunOnEngine([&] { mProgna->mDeviceResult = false; }));
    // Here the call is made and recorded, and the false comes from the device itself, unlike in
    // the cases above.
    EXPECT_EQ(Function(46, Target(mProgna) + ",\"x\":2,\"y\":5,\"intensity\":1"), "{\"cmdResult\":false}");
    EXPECT_EQ(Calls(mProgna), QStringList({"SetPrognaLED(2,-1,5)"}));
}

// The steps share one output and depend on what the earlier ones left behind. A request for the
// present value still answers true, because the output is already in the wanted state.
TEST_F(SenseAndControlDeviceTest, OutputCommandsCallOnlyWhenTheValueDiffers)
{
    FakeInterface* wired = nullptr;
    FakeOutput* output = nullptr;
    FakeOutput* fan = nullptr;
    FakeOutput* motor = nullptr;
    ASSERT_TRUE(RunOnEngine([&] {
        wired = AddDevice(6);
        output = AddOutput(wired, 6);
        fan = AddOutput(mCart, 7, QStringLiteral("Fan"));
        motor = AddOutput(mCart, 12, QStringLiteral("Motor"));
    }));
    const std::string o = IdMember("outputEUID", output->mEUID);
    // Disabled at 0 V, asked for 0 V: enabled, no voltage set.
    EXPECT_EQ(Function(40, o + ",\"value\":0"), "{\"cmdResult\":true}");
    EXPECT_EQ(Calls(wired), QStringList({"SetOutputEnabled(true)"}));
    // The output was enabled by the step before, so only the voltage is set now.
    EXPECT_EQ(Function(40, o + ",\"value\":2.5"), "{\"cmdResult\":true}");
    EXPECT_EQ(Calls(wired), QStringList({"SetOutputVoltage(2.5)"}));
    EXPECT_EQ(Function(41, o + ",\"value\":100"), "{\"cmdResult\":true}");
    EXPECT_EQ(Calls(wired), QStringList({"SetOutputFrequency(100)"}));
    EXPECT_EQ(Function(41, o + ",\"value\":100"), "{\"cmdResult\":true}");
    EXPECT_EQ(Calls(wired), QStringList());
    // The present waveform: no call.
    EXPECT_EQ(Function(42, o + ",\"value\":0"), "{\"cmdResult\":true}");
    EXPECT_EQ(Calls(wired), QStringList());
    EXPECT_EQ(Function(42, o + ",\"value\":2"), "{\"cmdResult\":true}");
    EXPECT_EQ(Calls(wired), QStringList({"SetOutputWaveform(2)"}));
    // The first voltage request has already enabled the output, so there is nothing to do until it
    // is switched off below.
    EXPECT_EQ(Function(43, o + ",\"enabled\":true"), "{\"cmdResult\":true}");
    EXPECT_EQ(Calls(wired), QStringList());
    EXPECT_EQ(Function(43, o + ",\"enabled\":false"), "{\"cmdResult\":true}");
    EXPECT_EQ(Calls(wired), QStringList({"SetOutputEnabled(false)"}));

    // An output whose interface is gone from its hardware, and cart outputs without their accessory.
    ASSERT_TRUE(RunOnEngine([&] { wired->mConnected = false; }));
    EXPECT_EQ(Function(40, o + ",\"value\":1"), "{\"cmdResult\":false}");
    EXPECT_EQ(Function(43, IdMember("outputEUID", fan->mEUID) + ",\"enabled\":true"), "{\"cmdResult\":false}");
    EXPECT_EQ(Function(43, "\"outputEUID\":\"{00000000-0000-4000-8000-000000000009}\",\"enabled\":true"),
              "{\"cmdResult\":false}");
    // Accessory type 4 lets the motor, kind 12, through but not the fan, kind 7. Being connected
    // is not enough; the type must suit the output.
    ASSERT_TRUE(RunOnEngine([&] {
        mCart->mAccessoryType = Zelka::AccessoryDeviceType::Enum(4);
        mCart->mAccessoryConnected = true;
    }));
    EXPECT_EQ(Function(43, IdMember("outputEUID", fan->mEUID) + ",\"enabled\":true"), "{\"cmdResult\":false}")
            << "a fan needs accessory 1";
    EXPECT_EQ(Function(43, IdMember("outputEUID", motor->mEUID) + ",\"enabled\":true"), "{\"cmdResult\":true}");
    EXPECT_EQ(Calls(wired), QStringList());
    // The record holds the motor's call alone, so neither of the refused fan requests reached the
    // cart.
    EXPECT_EQ(Calls(mCart), QStringList({"SetOutputEnabled(true)"}));
}

TEST_F(SenseAndControlDeviceTest, ZeroingNeedsAConnectedSensor)
{
    FakeSensor* sensor = nullptr;
    ASSERT_TRUE(RunOnEngine([&] { sensor = Plug(AddDevice(6), 301); }));
    EXPECT_EQ(Function(44, IdMember("sensorEUID", sensor->GetUniqueID())), "{\"cmdResult\":true}");
    ASSERT_TRUE(RunOnEngine([&] {
        EXPECT_EQ(sensor->mZeroCalls, 1);
        sensor->mConnected = false;
    }));
    EXPECT_EQ(Function(44, IdMember("sensorEUID", sensor->GetUniqueID())), "{\"cmdResult\":false}");
    EXPECT_EQ(Function(44, "\"sensorEUID\":\"x\""), "{\"cmdResult\":false}");
    // The count is still 1: neither the disconnected sensor nor the id that names no sensor led to
    // another zeroing.
    ASSERT_TRUE(RunOnEngine([&] { EXPECT_EQ(sensor->mZeroCalls, 1); }));
}

} // namespace
