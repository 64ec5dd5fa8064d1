/*
 * Drives the accessories and outputs of a Bluetooth interface and compares the announced events,
 * the channel list, the accessory map and the frames sent. Connected brings up a fake device, the
 * test changes what its port reports, and Poll lets the manager notice. AccessoryEvents then
 * returns what was announced since the last look, so tests also call it just to discard earlier
 * events. Other tests take a detached cart and set its detection fields by hand. A fan or motor is
 * one object held both by a channel and by mAccessories, so the two must be kept in step.
 */
#include "WirelessRig.h"

#include "Outputs/TorvuOutput.h"
#include "TorvuBLE/TorvuBLEProtocol.h"
#include "Wireless/BLEAccessory.h"

#include <QStringList>

using namespace OstranaTest;

namespace {

using Kind = Zelka::AccessoryDeviceType;
using TorvuBLEProtocol::CUSTOM_CMD;
using TorvuBLEProtocol::LIGHT_SOURCE_CMD;

// The cart, interface 1029, is listed with its two sensor channels alone, because the channel for
// a fan or motor is appended at run time. Interface 1037 needs three channels, as one test drives
// its channel index 2.
const char* kCartCatalogue = R"(<Datasheets><Sensors>
<Sensor ID="1234" Name="Position" DefaultRate="10Hz"><Measurement ID="1" Name="X" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="1240" Name="Force" DefaultRate="10Hz"><Measurement ID="1" Name="F" Type="RawAnalog" DataSize="2"/></Sensor>
</Sensors>
<Interfaces>
<Interface ID="1029"><Channel ID="0" Type="Trelis" SensorID="1234" ChannelIDTag="P"/>
<Channel ID="1" Type="Trelis" SensorID="1240" ChannelIDTag="F"/></Interface>
<Interface ID="1037"><Channel ID="0" Type="Trelis" ChannelIDTag="L1"/><Channel ID="1" Type="Trelis" ChannelIDTag="L2"/>
<Channel ID="2" Type="Trelis" ChannelIDTag="L3"/></Interface>
<Interface ID="1051"><Channel ID="0" Type="Trelis" ChannelIDTag="G"/></Interface>
<Interface ID="1056"><Channel ID="0" Type="Trelis" ChannelIDTag="C"/></Interface>
<Interface ID="1057"><Channel ID="0" Type="Trelis" ChannelIDTag="S1"/></Interface>
<Interface ID="1065"><Channel ID="0" Type="Trelis" ChannelIDTag="M"/></Interface>
<Interface ID="1064"><Channel ID="0" Type="Trelis" ChannelIDTag="GM"/></Interface>
</Interfaces></Datasheets>)";

// Adds to the wireless fixture an object that answers the manager's questions whether an accessory
// or output may be removed.
class CartAccessoryTest : public WirelessFixture
{
protected:
    // The base goes first, since the answers are attached to the mHardware it sets up.
    void SetUp() override
    {
        WirelessFixture::SetUp();
        mQueries = std::make_unique<RemovalAnswers>(*mHardware);
    }
    // Reverse order of SetUp: the answers go before the base tears down the hardware they refer
    // to.
    void TearDown() override
    {
        mQueries.reset();
        WirelessFixture::TearDown();
    }

    // A connected device of that type whose accessory port is active (for a cart) with nothing plugged in.
    BLEInterface* Connected(int type, FakeBLESensor** fake)
    {
        FakeBLESensorConfig config;
        config.mInterfaceType = type;
        config.mAccessoryPortReply = 0;
        *fake = AddFake(config);
        mHardware->PollForConnections();
        Settle(*fake);
        BLEInterface* wireless = Wireless();
        // ASSERT macros need a function returning void, so the failure is just noted here and
        // callers check the returned pointer for null themselves.
        EXPECT_TRUE(wireless && wireless->IsConnected());
        return wireless;
    }
    // A new manager and scanner with no device.
    void StartOver()
    {
        // Recorder and answers were built on the old manager, so both go before it is replaced.
        mRecorder.reset();
        mQueries.reset();
        RestartHardware();
        // The suite's scanner takes over in between, so that the one installed is not the one
        // destroyed by the assignment below.
        SuiteScanner().Install();
        mScanner = std::make_unique<FakeBLEScanner>();
        mScanner->Install();
        // The old pointer is stale after the restart, and the recorder and answers below must be
        // tied to the new instance.
        mHardware = TorvuHardware::Instance();
        mRecorder = std::make_unique<HardwareEventRecorder>(*mHardware);
        mQueries = std::make_unique<RemovalAnswers>(*mHardware);
    }
    // Settles on both sides of the poll: first for what the test has just made the device report,
    // then for the traffic the poll itself causes, so that checks made afterwards see the final
    // state.
    void Poll(FakeBLESensor* fake)
    {
        Settle(fake);
        mHardware->PollForConnections();
        Settle(fake);
    }
    // The accessory and output events recorded since the last look.
    QStringList AccessoryEvents()
    {
        QStringList kept;
        // Take empties the recorder, so the lines filtered out here are lost to later checks as
        // well. Name and value changes also begin with "Output" and have to be excluded by hand.
        for (const QString& line : mRecorder->Take()) {
            if ((line.startsWith("Output") && !line.startsWith("OutputNameChanged") && !line.startsWith("OutputChanged"))
                || line.startsWith("Accessory") || line.startsWith("CanRemoveAccessory")
                || line.startsWith("CanRemoveOutput"))
                kept << line;
        }
        return kept;
    }
    // An accessory's output channel is appended at the end, so the last channel is the one to look
    // at. The result is null when that channel has no output.
    static TorvuOutput* LastOutput(BLEInterface* wireless)
    {
        return dynamic_cast<TorvuOutput*>(wireless->mChannels.last()->mOutput);
    }
    // Counts the frames starting with 0xA5, which ask the port what is plugged in. Call
    // ClearWrites first to count from a known point.
    static int IdentifyFrames(FakeBLESensor* fake)
    {
        int count = 0;
        for (const QByteArray& frame : fake->AccessoryFrames())
            count += frame.startsWith(char(0xA5)) ? 1 : 0;
        return count;
    }

    // The string table supplies the names Fan and Motor that the tests expect as output names and
    // in the removal question.
    HardwareCatalogueFolder mCartCatalogue{QString::fromLatin1(kCartCatalogue),
                                           {{"enu", QStringLiteral("[InterfaceStrings]\nBreezelAccessory=Fan\n"
                                                                   "RotavoAccessory=Motor\n")}}};
    std::unique_ptr<RemovalAnswers> mQueries;
};

} // namespace

// Follows the port from an unknown kind, through a fan, to a port that is no longer asked.
TEST_F(CartAccessoryTest, AFanPluggedOnTheCartGetsAnOutputChannelAndIsAnnouncedInOrder)
{
    FakeBLESensor* fake = nullptr;
    BLEInterface* cart = Connected(1029, &fake);
    ASSERT_NE(cart, nullptr);
    const int channels = cart->mChannels.size();
    // Discards what connecting the cart announced, so the first check starts from an empty list.
    AccessoryEvents();

    // An unknown kind counts as nothing plugged in, and every poll asks again.
    fake->SetAccessoryType(7);
    fake->ClearWrites();
    Poll(fake);
    Poll(fake);
    EXPECT_EQ(IdentifyFrames(fake), 2);
    EXPECT_TRUE(AccessoryEvents().isEmpty());
    EXPECT_EQ(cart->GetAccessoryDeviceType(), Kind::NoAccessory);
    EXPECT_EQ(cart->mChannels.size(), channels);

    // Kind 1 on the port becomes an output of device type 7. On arrival the output is announced
    // before the accessory, and added comes before connected for both.
    fake->SetAccessoryType(1);
    Poll(fake);
    EXPECT_EQ(AccessoryEvents(), (QStringList{"OutputAdded(true)", "OutputConnected(true)", "AccessoryAdded(1)",
                                              "AccessoryConnected(1)"}));
    ASSERT_EQ(cart->mChannels.size(), channels + 1);
    TorvuOutput* fan = LastOutput(cart);
    ASSERT_NE(fan, nullptr);
    EXPECT_EQ(int(fan->GetOutputDeviceType()), 7);
    EXPECT_EQ(fan->GetOutputName(), QStringLiteral("Fan"));
    EXPECT_TRUE(fan->GetAccessoryConnected());
    // The output object is itself the accessory; the cast gives the base pointer that the map
    // stores.
    EXPECT_EQ(cart->mAccessories.value(Kind::BreezelFan), static_cast<Zelka::IHardwareAccessory*>(fan));
    // The channel is appended, so its index equals the number of channels there were before.
    EXPECT_EQ(cart->mAccessoryOutputChannel, channels);
    EXPECT_TRUE(cart->InterfaceHasConnectedAccessory());
    EXPECT_TRUE(cart->InterfaceHasOutput());
    EXPECT_EQ(cart->Outputs(), Zelka::OutputCollection{fan});

    // Once identified, the port is not asked again.
    fake->ClearWrites();
    Poll(fake);
    EXPECT_EQ(IdentifyFrames(fake), 0);
    EXPECT_TRUE(AccessoryEvents().isEmpty());
}

// A fan that someone references must outlive being unplugged and come back as the same object with
// its speed restored.
TEST_F(CartAccessoryTest, AReferencedFanReturnsAsTheSameOutputAndGetsItsSettingAgain)
{
    FakeBLESensor* fake = nullptr;
    BLEInterface* cart = Connected(1029, &fake);
    ASSERT_NE(cart, nullptr);
    fake->SetAccessoryType(1);
    Poll(fake);
    TorvuOutput* fan = LastOutput(cart);
    ASSERT_NE(fan, nullptr);
    // This reference is what keeps the fan: on unplugging no removal question is asked, and
    // nothing is announced as removed.
    fan->AddReference();
    fan->SetOutputVoltage(50.0);
    fan->SetOutputEnabled(true);
    AccessoryEvents();

    fake->ReportAccessoryPort(false);
    Poll(fake);
    EXPECT_EQ(AccessoryEvents(), (QStringList{"AccessoryDisconnected(1)", "OutputDisconnected(true)"}));
    EXPECT_EQ(LastOutput(cart), fan);
    EXPECT_FALSE(fan->GetAccessoryConnected());
    // The channel and its output are still there, but the index is reset because nothing is
    // plugged in.
    EXPECT_EQ(cart->mAccessoryOutputChannel, -1);

    fake->ClearWrites();
    fake->ReportAccessoryPort(true);
    Poll(fake);
    EXPECT_EQ(AccessoryEvents(), (QStringList{"OutputConnected(true)", "AccessoryConnected(1)"}));
    EXPECT_EQ(LastOutput(cart), fan);
    EXPECT_TRUE(fan->IsOutputEnabled());
    // Keeps just the frames starting with 0xA6, which carry the fan's speed, and leaves out others
    // such as the identify request.
    QVector<QByteArray> speeds;
    for (const QByteArray& frame : fake->AccessoryFrames()) {
        if (frame.startsWith(char(0xA6)))
            speeds << frame;
    }
    // The fan is first set to zero and then given its old level again: 50 is 0x32.
    EXPECT_EQ(speeds, (QVector<QByteArray>{QByteArray::fromHex("a600"), QByteArray::fromHex("a632")}));
}

// With no reference held, unplugging asks for permission and then removes first the accessory,
// then the output with its channel. The order of the six events is part of the check.
TEST_F(CartAccessoryTest, AnUnusedFanGoesWithItsChannelWhenUnplugged)
{
    FakeBLESensor* fake = nullptr;
    BLEInterface* cart = Connected(1029, &fake);
    ASSERT_NE(cart, nullptr);
    const int channels = cart->mChannels.size();
    fake->SetAccessoryType(1);
    Poll(fake);
    AccessoryEvents();

    fake->ReportAccessoryPort(false);
    Poll(fake);
    EXPECT_EQ(AccessoryEvents(),
              (QStringList{"AccessoryDisconnected(1)", "CanRemoveAccessory(1)", "AccessoryRemoved(1)",
                           "OutputDisconnected(true)", "CanRemoveOutput(Fan)", "OutputRemoved(true)"}));
    EXPECT_EQ(cart->mChannels.size(), channels);
    EXPECT_TRUE(cart->mAccessories.isEmpty());
    EXPECT_EQ(cart->mAccessoryDeviceType, Kind::NoAccessory);
    EXPECT_FALSE(cart->HasAccessoryConnected());
}

// Two accessories compete for one appended channel: the held fan loses its place to the motor but
// not its life, and later gets a new channel.
TEST_F(CartAccessoryTest, TheMotorTakesTheChannelOfAHeldFanAndTheFanComesBackOnAnOutputChannel)
{
    FakeBLESensor* fake = nullptr;
    BLEInterface* cart = Connected(1029, &fake);
    ASSERT_NE(cart, nullptr);
    const int channels = cart->mChannels.size();
    fake->SetAccessoryType(1);
    Poll(fake);
    TorvuOutput* fan = LastOutput(cart);
    ASSERT_NE(fan, nullptr);
    fan->AddReference();
    fake->ReportAccessoryPort(false);
    Poll(fake);
    AccessoryEvents();

    fake->SetAccessoryType(4);
    fake->ReportAccessoryPort(true);
    Poll(fake);
    // The motor sits on the channel the fan had, so the channel count stays at one more than at
    // the start.
    TorvuOutput* motor = LastOutput(cart);
    ASSERT_NE(motor, nullptr);
    EXPECT_EQ(int(motor->GetOutputDeviceType()), 12);
    EXPECT_EQ(motor->GetOutputName(), QStringLiteral("Motor"));
    EXPECT_EQ(cart->mChannels.size(), channels + 1);
    // The held fan waits in the map; the fan accessory, still referenced, stays until the motor replaces it.
    EXPECT_EQ(cart->mAccessories.value(Kind::BreezelFan), static_cast<Zelka::IHardwareAccessory*>(fan));
    EXPECT_EQ(cart->mAccessories.value(Kind::RotavoMotor), static_cast<Zelka::IHardwareAccessory*>(motor));
    // The displaced fan is not announced as removed, since it is still held and still in the map.
    EXPECT_EQ(AccessoryEvents(), (QStringList{"OutputAdded(true)", "OutputConnected(true)", "AccessoryAdded(4)",
                                              "AccessoryConnected(4)"}));
    EXPECT_EQ(cart->mAccessoryDeviceType, Kind::RotavoMotor);

    // The motor goes with its channel; the fan plugged in again returns on an output channel of its own.
    fake->ReportAccessoryPort(false);
    // Nobody holds the motor, so its channel goes with it. The fan is now in the map without a
    // channel, and the next step has to append one for it.
    Poll(fake);
    ASSERT_EQ(cart->mChannels.size(), channels);
    fake->SetAccessoryType(1);
    fake->ReportAccessoryPort(true);
    Poll(fake);
    ASSERT_EQ(cart->mChannels.size(), channels + 1);
    EXPECT_EQ(LastOutput(cart), fan);
    EXPECT_EQ(cart->mChannels.last()->mChannelType, Zelka::ChannelType::Output);
    // The fan must not land on the cart's last built-in channel, which is what simply using the
    // last channel would do here.
    EXPECT_EQ(cart->mChannels[channels - 1]->mOutput, nullptr);
    EXPECT_TRUE(fan->GetAccessoryConnected());
    EXPECT_EQ(cart->mAccessoryOutputChannel, channels);
}

// Sends one setting per row and checks both the exact frame and the return value, false meaning
// that nothing was sent.
TEST_F(CartAccessoryTest, FanAndMotorLevelsBecomeTheirSpeedFrames)
{
    FakeBLESensor* fake = nullptr;
    BLEInterface* cart = Connected(1029, &fake);
    ASSERT_NE(cart, nullptr);
    struct Case
    {
        int deviceType;
        int detected;
        double level;
        bool enabled;
        const char* frame; // hex; empty: nothing sent and false
    };
    // The fan takes one signed byte, cut to whole numbers and held within 100 either way: 150
    // gives 0x64 and -3.7 gives -3, or 0xFD. The motor takes tenths as a signed 16-bit number, low
    // byte first: 12.34 gives 123, or 7B 00, and -200 is held at -1000, or 18 FC. Disabling sends
    // zero whatever the level. When the detected kind does not fit the output's type, no frame
    // goes out.
    const Case cases[] = {
        {7, 1, 150.0, true, "a664"},  {7, 1, -3.7, true, "a6fd"},   {7, 1, 40.0, false, "a600"},
        {12, 4, 12.34, true, "b17b00"}, {12, 4, -200.0, true, "b118fc"}, {12, 4, 5.0, false, "b10000"},
        {7, 4, 50.0, true, ""},       {12, 0, 50.0, true, ""},
        // Far out of range: bounded, never converted as it is.
        {7, 1, -1e300, true, "a69c"}, {12, 4, -1e300, true, "b118fc"},
    };
    for (const Case& c : cases) {
        TorvuOutput output{Zelka::OutputDeviceType::Enum(c.deviceType)};
        // With the cart as owner, the output's own setters reach the device.
        output.SetOwner(cart);
        // Written directly, so that mismatched pairs can be tried without plugging anything in.
        cart->mDetectedAccessory = c.detected;
        output.SetOutputVoltage(c.level);
        Settle(fake);
        // Drops whatever setting the level has sent, so the frame compared below comes from
        // SetOutputEnabled alone.
        fake->ClearWrites();
        const bool sent = output.SetOutputEnabled(c.enabled);
        Settle(fake);
        const QByteArray expected = QByteArray::fromHex(c.frame);
        EXPECT_EQ(sent, !expected.isEmpty()) << c.deviceType << " " << c.level;
        EXPECT_EQ(fake->AccessoryFrames(), expected.isEmpty() ? QVector<QByteArray>{} : QVector<QByteArray>{expected})
            << c.deviceType << " " << c.level;
        // The output is destroyed at the end of this pass, so it is parted from the cart first.
        output.SetOwner(nullptr);
    }
}

// Covers the interface types other than the cart. Each row connects its own device, puts an output
// on a channel and compares the payloads sent under one command.
TEST_F(CartAccessoryTest, OutputSettingsOfTheOtherDevicesBecomeTheirCommands)
{
    struct Case
    {
        const char* name;
        int interfaceType;
        int deviceType;
        int channel;
        Zelka::OutputWaveType::Enum waveform;
        double frequency;
        double level;
        int command;
        QVector<QByteArray> payloads;
        bool result;
    };
    // Level 300 on the light source is held at 255, or FF. Tones under 3 Hz on interface 1056 and
    // under 20 Hz on 1057 are sent as 0. The heater's 300 goes low byte first as 2C 01, whereas
    // the Geiger voltage of 500 goes high byte first as 01 F4, and twice. Sine frequency and level
    // are sent in thousandths over four bytes: 1.5 gives 1500, or DC 05 00 00. Rows with no
    // payload are outputs the device lacks, and enabling those returns false.
    const Case cases[] = {
        {"light source on channel 2", 1037, 5, 2, Zelka::OutputWaveType::None, 0.0, 300.0, LIGHT_SOURCE_CMD,
         {QByteArray::fromHex("1001"), QByteArray::fromHex("03ff"), QByteArray::fromHex("06ff")}, true},
        {"code-node tone of 2 Hz is off", 1056, 14, 0, Zelka::OutputWaveType::None, 2.0, 0.0, CUSTOM_CMD,
         {QByteArray::fromHex("040000")}, true},
        {"code-node tone of 3 Hz", 1056, 14, 0, Zelka::OutputWaveType::None, 3.0, 0.0, CUSTOM_CMD,
         {QByteArray::fromHex("040300")}, true},
        {"control-node tone of 19 Hz is off", 1057, 14, 0, Zelka::OutputWaveType::None, 19.0, 0.0, CUSTOM_CMD,
         {QByteArray::fromHex("0a0000")}, true},
        {"control-node tone of 20 Hz", 1057, 14, 0, Zelka::OutputWaveType::None, 20.0, 0.0, CUSTOM_CMD,
         {QByteArray::fromHex("0a1400")}, true},
        {"control node has no LED output", 1057, 13, 0, Zelka::OutputWaveType::None, 20.0, 5.0, CUSTOM_CMD, {},
         false},
        {"melt-temperature fan", 1065, 17, 0, Zelka::OutputWaveType::None, 0.0, 42.9, CUSTOM_CMD,
         {QByteArray::fromHex("032a")}, true},
        {"melt-temperature heater", 1065, 18, 0, Zelka::OutputWaveType::None, 0.0, 300.0, CUSTOM_CMD,
         {QByteArray::fromHex("022c01")}, true},
        {"melt-temperature apparatus has no light", 1065, 5, 0, Zelka::OutputWaveType::None, 0.0, 3.0, CUSTOM_CMD,
         {}, false},
        {"code-node LED", 1056, 13, 0, Zelka::OutputWaveType::None, 0.0, 7.0, CUSTOM_CMD,
         {QByteArray::fromHex("021807")}, true},
        {"Geiger tube voltage", 1064, 15, 0, Zelka::OutputWaveType::None, 0.0, 500.0, CUSTOM_CMD,
         {QByteArray::fromHex("01f401f401")}, true},
        {"AC/DC sine", 1051, 3, 0, Zelka::OutputWaveType::Sine, 1.5, 2.5, CUSTOM_CMD,
         {QByteArray::fromHex("0102"), QByteArray::fromHex("02dc050000"), QByteArray::fromHex("03c4090000"),
          QByteArray::fromHex("0401")},
         true},
    };
    for (const Case& c : cases) {
        FakeBLESensor* fake = nullptr;
        BLEInterface* wireless = Connected(c.interfaceType, &fake);
        ASSERT_NE(wireless, nullptr) << c.name;
        auto* output = new TorvuOutput(Zelka::OutputDeviceType::Enum(c.deviceType));
        wireless->mChannels[c.channel]->mOutput = output;
        output->SetOwner(wireless);
        output->SetOutputWaveform(c.waveform);
        output->SetOutputFrequency(c.frequency);
        output->SetOutputVoltage(c.level);
        // The setters above may already have sent something; settling and then clearing leaves the
        // commands of SetOutputEnabled alone to be compared.
        Settle(fake);
        fake->ClearWrites();
        EXPECT_EQ(output->SetOutputEnabled(true), c.result) << c.name;
        Settle(fake);
        EXPECT_EQ(fake->Commands(c.command), c.payloads) << c.name;
        // A fresh manager for each row, or the devices of earlier rows would still be known to it.
        StartOver();
    }
}

// An unsupported waveform must be refused without a single command going out, and so must any
// setting on a cart with no device behind it.
TEST_F(CartAccessoryTest, AWaveformTheFunctionGeneratorLacksSendsNothing)
{
    FakeBLESensor* fake = nullptr;
    BLEInterface* generator = Connected(1051, &fake);
    ASSERT_NE(generator, nullptr);
    TorvuOutput output{Zelka::OutputDeviceType::Enum(3)};
    // The output has no owner, so this just stores the waveform; the attempt to send it is the
    // direct call on the generator below.
    output.SetOutputWaveform(Zelka::OutputWaveType::RampUp);
    Settle(fake);
    fake->ClearWrites();
    EXPECT_FALSE(generator->SetOutputWaveform(&output));
    Settle(fake);
    EXPECT_TRUE(fake->Commands(CUSTOM_CMD).isEmpty());
    // Without a device nothing is sent either.
    BLEInterface* detached = AddDetached(1029);
    TorvuOutput fan{Zelka::OutputDeviceType::BreezelFan};
    // Makes the fan match the detected kind, so the two refusals below come from the missing
    // device and not from a mismatch.
    detached->mDetectedAccessory = 1;
    EXPECT_FALSE(detached->SetOutputVoltage(&fan));
    EXPECT_FALSE(detached->SetOutputEnabled(&fan));
}

// Walks one cart through a chain of choices. Each step starts from the state the previous one
// left, so rows cannot be reordered or dropped on their own.
TEST_F(CartAccessoryTest, AccessoriesChosenByHandFollowTheRegisteredOne)
{
    BLEInterface* cart = AddDetached(1029);
    mRecorder->Take();
    enum Op { Set, Add, Remove, Detect };
    // The field registered is the accessory kind the cart must hold after the step, whether or not
    // the step changed it.
    struct Step
    {
        const char* name;
        Op op;
        int type;
        bool result;
        QStringList events;
        int registered;
    };
    // The return value does not tell whether anything was removed: taking away the launcher
    // announces its removal and still returns false. A launcher added while the display is
    // detected leaves the display registered, and adding the detected kind again succeeds without
    // an event. Setting the fan registers its kind but announces nothing and returns false.
    const Step steps[] = {
        {"display chosen", Set, 3, true, {"AccessoryAdded(3)"}, 3},
        {"display chosen again", Set, 3, false, {}, 3},
        {"the display reports itself", Detect, 3, false, {}, 3},
        {"launcher added beside the detected display", Add, 2, true, {"AccessoryAdded(2)"}, 3},
        {"the detected kind again", Add, 3, true, {}, 3},
        {"the display stops reporting", Detect, 0, false, {}, 3},
        {"unknown kind removed", Remove, 5, false, {}, 3},
        {"launcher removed", Remove, 2, false, {"AccessoryRemoved(2)"}, 3},
        {"the present display removed", Remove, 3, false, {"AccessoryDisconnected(3)", "AccessoryRemoved(3)"}, 3},
        {"launcher chosen over the present display", Set, 2, true,
         {"AccessoryDisconnected(3)", "AccessoryRemoved(3)", "AccessoryAdded(2)"}, 2},
        {"none chosen", Set, 0, true, {"AccessoryDisconnected(2)", "AccessoryRemoved(2)"}, 0},
        {"none chosen again", Set, 0, false, {}, 0},
        {"a fan registers silently", Set, 1, false, {}, 1},
    };
    for (const Step& s : steps) {
        bool result = false;
        switch (s.op) {
        case Set: result = cart->SetAccessory(Kind::Enum(s.type)); break;
        case Add: result = cart->AddAccessory(Kind::Enum(s.type)); break;
        case Remove: result = cart->RemoveAccessory(Kind::Enum(s.type)); break;
        case Detect:
            cart->mDetectedAccessory = s.type;
            // Once something has been detected, the connected flag stays up, even when a later
            // step detects nothing. That is why the launcher chosen afterwards is announced as
            // disconnected when it is dropped.
            cart->mAccessoryConnected = cart->mAccessoryConnected || s.type != 0;
            break;
        }
        EXPECT_EQ(result, s.result) << s.name;
        EXPECT_EQ(mRecorder->Take(), s.events) << s.name;
        EXPECT_EQ(int(cart->mAccessoryDeviceType), s.registered) << s.name;
    }
    // The launcher is still in the map although its removal was announced, while the display is
    // gone. The fan that was set last has no entry, so asking with NoAccessory, which does not
    // filter by kind, finds one accessory.
    EXPECT_TRUE(cart->mAccessories.contains(Kind::LobrexLauncher));
    EXPECT_FALSE(cart->mAccessories.contains(Kind::VectrolDisplay));
    EXPECT_EQ(cart->GetAccessories(Kind::NoAccessory).size(), 1);
    EXPECT_TRUE(cart->GetAccessories(Kind::VectrolDisplay).isEmpty());
}

// The same question is put twice, before and after taking a reference. Without one the manager is
// asked and agrees, so the cart is not kept; with one it is kept and no question goes out.
TEST_F(CartAccessoryTest, AHeldAccessoryKeepsTheCartWithoutAskingAnyone)
{
    BLEInterface* cart = AddDetached(1029);
    cart->SetAccessory(Kind::LobrexLauncher);
    // Switches off the general wish to keep the interface, so that the accessory alone decides.
    cart->mKeepWhenDisconnected = false;
    mRecorder->Take();
    EXPECT_FALSE(cart->KeepDisconnectedInterface());
    EXPECT_EQ(mRecorder->Named("CanRemoveAccessory").size(), 1);
    cart->GetAccessories(Kind::LobrexLauncher).first()->GetHardwareAssetInterface()->AddReference();
    mRecorder->Take();
    EXPECT_TRUE(cart->KeepDisconnectedInterface());
    EXPECT_TRUE(mRecorder->Take().isEmpty());
}

// The cart is created with new instead of through AddDetached, so the test can delete it and watch
// what its destructor announces.
TEST_F(CartAccessoryTest, ADestroyedCartAnnouncesItsPresentAccessoryGone)
{
    auto* cart = new BLEInterface(ZData::InterfaceType::Enum(1029), ZData::InterfaceSubType::None);
    cart->SetAccessory(Kind::VectrolDisplay);
    cart->mAccessoryConnected = true;
    // Appending the fan as an accessory also registers its kind in place of the display, which is
    // why the events name kind 1 and not 3.
    cart->AppendOutputChannel(Zelka::OutputDeviceType::BreezelFan, true);
    mRecorder->Take();
    delete cart;
    EXPECT_EQ(mRecorder->Take(), (QStringList{"AccessoryDisconnected(1)", "AccessoryRemoved(1)"}));
}

// Takes a motor through adding, a refused restore, removal and a real restore, checking each time
// that the map and the registered kind follow the output.
TEST_F(CartAccessoryTest, OutputsRemovedAndRestoredKeepTheMapInStep)
{
    BLEInterface* cart = AddDetached(1029);
    // With true, the output is also registered as the cart's accessory, as the checks below show.
    ASSERT_TRUE(cart->AppendOutputChannel(Zelka::OutputDeviceType::RotavoMotor, true));
    TorvuInterfaceChannel* channel = cart->mChannels.last();
    auto* motor = dynamic_cast<TorvuOutput*>(channel->mOutput);
    ASSERT_NE(motor, nullptr);
    EXPECT_EQ(cart->mAccessoryDeviceType, Kind::RotavoMotor);
    EXPECT_EQ(cart->mAccessories.value(Kind::RotavoMotor), static_cast<Zelka::IHardwareAccessory*>(motor));

    // A channel of another interface is refused, and the map entry comes back.
    TorvuInterfaceChannel foreign;
    EXPECT_FALSE(cart->RestoreOutput(motor, &foreign));
    EXPECT_EQ(cart->mAccessories.value(Kind::RotavoMotor), static_cast<Zelka::IHardwareAccessory*>(motor));

    // The motor must survive this removal, since the same object is handed back to RestoreOutput
    // below.
    EXPECT_TRUE(cart->RemoveOutput(channel, true));
    EXPECT_FALSE(cart->mAccessories.contains(Kind::RotavoMotor));
    EXPECT_EQ(cart->mAccessoryDeviceType, Kind::NoAccessory);

    mRecorder->Take();
    EXPECT_TRUE(cart->RestoreOutput(motor, channel));
    EXPECT_EQ(cart->mAccessories.value(Kind::RotavoMotor), static_cast<Zelka::IHardwareAccessory*>(motor));
    EXPECT_EQ(cart->mAccessoryDeviceType, Kind::RotavoMotor);

    // The map-only form: no entry, no event.
    TorvuOutput stray{Zelka::OutputDeviceType::BreezelFan};
    mRecorder->Take();
    EXPECT_FALSE(cart->RemoveOutput(static_cast<Zelka::IOutput*>(&stray)));
    EXPECT_TRUE(mRecorder->Take().isEmpty());
    // The cast selects the overload that takes an output instead of a channel. Its event carries
    // false, where removal along with a channel announces true.
    EXPECT_TRUE(cart->RemoveOutput(static_cast<Zelka::IOutput*>(motor)));
    EXPECT_EQ(mRecorder->Take(), QStringList{"OutputRemoved(false)"});
    EXPECT_FALSE(cart->mAccessories.contains(Kind::RotavoMotor));
}

// An output that is no accessory has no place in the map, so once it loses its channel nothing
// would hold it. It must therefore be removed for good, unlike the held fan that waits in the map.
TEST_F(CartAccessoryTest, AnOutputOfNoAccessoryDisplacedFromTheLastChannelIsRemovedAndDeleted)
{
    FakeBLESensor* fake = nullptr;
    BLEInterface* cart = Connected(1029, &fake);
    ASSERT_NE(cart, nullptr);
    const int channels = cart->mChannels.size();
    // With false, the output gets a channel but is not registered as an accessory.
    ASSERT_TRUE(cart->AppendOutputChannel(Zelka::OutputDeviceType::Enum(13), false));
    TorvuOutput* other = LastOutput(cart);
    ASSERT_NE(other, nullptr);
    other->SetOutputName(QStringLiteral("Other"));
    // Held, so the fan's arrival cannot take its channel away with it.
    other->AddReference();
    // Marked as not connected, it counts as an output whose channel the arriving fan may take
    // over.
    other->SetAccessoryConnected(false);
    AccessoryEvents();

    fake->SetAccessoryType(1);
    Poll(fake);
    ASSERT_EQ(cart->mChannels.size(), channels + 1);
    TorvuOutput* fan = LastOutput(cart);
    ASSERT_NE(fan, nullptr);
    EXPECT_EQ(int(fan->GetOutputDeviceType()), 7);
    // Nothing could reach the other output any more: it is announced gone (and deleted, which the
    // sanitizers check) before the fan appears.
    EXPECT_EQ(AccessoryEvents(), (QStringList{"OutputRemoved(true)", "OutputAdded(true)", "OutputConnected(true)",
                                              "AccessoryAdded(1)", "AccessoryConnected(1)"}));
    EXPECT_EQ(cart->GetAccessories(Kind::NoAccessory),
              HardwareAccessoryCollection{static_cast<Zelka::IHardwareAccessory*>(fan)});
}

// Unlike the fan and the motor, a launcher brings no output: it gets no channel and lives in the
// accessory map alone. The test unplugs it twice, first with the removal refused and then with it
// allowed.
TEST_F(CartAccessoryTest, ALauncherOnThePortIsAPlainAccessoryThatStaysInTheMapWhenUnplugged)
{
    FakeBLESensor* fake = nullptr;
    BLEInterface* cart = Connected(1029, &fake);
    ASSERT_NE(cart, nullptr);
    const int channels = cart->mChannels.size();
    AccessoryEvents();

    fake->SetAccessoryType(2);
    Poll(fake);
    EXPECT_EQ(AccessoryEvents(), (QStringList{"AccessoryAdded(2)", "AccessoryConnected(2)"}));
    // Kept as a copy of the pointer list, so later comparisons prove that the same object came
    // back and not a new one of the same kind.
    const HardwareAccessoryCollection launchers = cart->GetAccessories(Kind::LobrexLauncher);
    ASSERT_EQ(launchers.size(), 1);
    auto* launcher = dynamic_cast<BLEAccessory*>(launchers.first());
    ASSERT_NE(launcher, nullptr);
    EXPECT_TRUE(launcher->IsAccessoryConnected());
    EXPECT_EQ(launcher->GetAccessoryOwner(), cart);
    EXPECT_EQ(launcher->GetOutputInterface(), nullptr);
    EXPECT_EQ(cart->mChannels.size(), channels);
    EXPECT_EQ(cart->GetAccessoryDeviceType(), Kind::LobrexLauncher);

    // Refused: the launcher stays registered, only its presence changes.
    mQueries->mAccessories = false;
    fake->ReportAccessoryPort(false);
    Poll(fake);
    EXPECT_EQ(AccessoryEvents(), (QStringList{"AccessoryDisconnected(2)", "CanRemoveAccessory(2)"}));
    EXPECT_FALSE(launcher->IsAccessoryConnected());
    EXPECT_EQ(cart->GetAccessoryDeviceType(), Kind::LobrexLauncher);

    // Back again: the same object, connected without being added anew.
    fake->ReportAccessoryPort(true);
    Poll(fake);
    EXPECT_EQ(AccessoryEvents(), QStringList{"AccessoryConnected(2)"});
    EXPECT_EQ(cart->GetAccessories(Kind::LobrexLauncher), launchers);
    EXPECT_TRUE(launcher->IsAccessoryConnected());

    // Now the removal is allowed. The launcher loses its registration and is announced as removed,
    // yet the map still returns the same object, where an unheld fan would have left the map.
    mQueries->mAccessories = true;
    fake->ReportAccessoryPort(false);
    Poll(fake);
    EXPECT_EQ(AccessoryEvents(),
              (QStringList{"AccessoryDisconnected(2)", "CanRemoveAccessory(2)", "AccessoryRemoved(2)"}));
    EXPECT_EQ(cart->GetAccessoryDeviceType(), Kind::NoAccessory);
    EXPECT_EQ(cart->GetAccessories(Kind::LobrexLauncher), launchers);
}

namespace {

// A cart that reports an accessory on its port goes back to the interface that holds that accessory.
TEST_F(CartAccessoryTest, ACartComesBackToTheInterfaceHoldingTheAccessoryItReports)
{
    // Added first, so it is the one a plain search for a free cart would pick. The launcher's cart
    // can win only through the accessory the device reports.
    BLEInterface* plain = AddDetached(1029);
    BLEInterface* launcher = AddDetached(1029);
    launcher->SetAccessory(Kind::LobrexLauncher);
    FakeBLESensorConfig config;
    config.mInterfaceType = 1029;
    config.mAccessoryType = int(Kind::LobrexLauncher);
    config.mAccessoryPortReply = 0;
    FakeBLESensor* fake = AddFake(config);
    EXPECT_EQ(mHardware->AddInterfaceIfNotExists(ZData::InterfaceType::Enum(1029), ZData::InterfaceSubType::None,
                                                 config.mName),
              launcher);
    // The question has to read the device's accessory, so it must also let go of the device and
    // leave no event handler behind.
    EXPECT_FALSE(fake->mInUse) << "asking leaves the device to the interface that connects";
    EXPECT_EQ(fake->mEventHandler.load(), nullptr);

    fake->SetAccessoryType(0);
    EXPECT_EQ(mHardware->AddInterfaceIfNotExists(ZData::InterfaceType::Enum(1029), ZData::InterfaceSubType::None,
                                                 config.mName),
              plain)
        << "without a report the first free cart interface";

    fake->SetAccessoryType(int(Kind::LobrexLauncher));
    // The same choice has to hold for a real connection: the driver goes to the launcher's cart,
    // the plain one stays without, and no third interface is added.
    Poll(fake);
    EXPECT_NE(launcher->GetBLEDriver(), nullptr);
    EXPECT_EQ(plain->GetBLEDriver(), nullptr);
    EXPECT_EQ(mHardware->mInterfaces.size(), 2);
}

} // namespace
