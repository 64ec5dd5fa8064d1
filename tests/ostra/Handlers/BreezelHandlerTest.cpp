// The fan request object: thrust and run state of the cart's fan (or of the
// output kind a request names), sequenced updates and an older experiment's
// fan state.
#include "PageText.h"
#include "Handlers/CartAccessoryFixture.h"

#include "LogCapture.h"
#include "hardware/RoverlyAccessories.h"
#include "hardware/BreezelFan.h"

#include <QDomDocument>

using CartTest::Text;

namespace {

BreezelHandler& Breezel()
{
    return BreezelHandler::sInstance;
}

// The fan state an experiment left, waiting for a fan.
BreezelFan& SavedFan()
{
    return BreezelFan::sInstance;
}

// The attributes are pasted unescaped into the tag, so they must be valid XML text. A typing slip
// fails the expectation inside Element instead of giving a fan state with nothing in it.
QDomElement FanState(QDomDocument& document, const QString& attributes)
{
    return CartTest::Element(document, QStringLiteral("<BreezelState %1/>").arg(attributes));
}

} // namespace

class BreezelHandlerTest : public CartAccessoryFixture
{
protected:
    // Writes the handler's field directly, on the engine thread, so that a step can start next to
    // the top of the 32-bit range without sending billions of updates.
    void SetLastIndex(quint32 index)
    {
        EXPECT_TRUE(RunOnEngine([index] { Breezel().mLastMessageIndex = index; }));
    }
    // The index is a long long so that values up to 4294967295, and beyond them, can be written as
    // they are. std::to_string gives the thrust six decimals, so 10 goes out as 10.000000.
    std::string Amplitude(double value, long long index)
    {
        return "{\"amplitude\":" + std::to_string(value) + ",\"messageIndex\":" + std::to_string(index) + "}";
    }
    // Read on the engine thread, like the other looks at an output here, because requests change
    // the output there while the test runs on its own thread.
    double Voltage(TorvuOutput* output)
    {
        return OnEngine<double>([output] { return output->GetOutputVoltage(); });
    }
};

TEST_F(BreezelHandlerTest, ThrustUpdatesAreTakenInSequenceWithWrapAround)
{
    TorvuOutput* fan = AddOutputCart(7);
    struct Step
    {
        long long preset; // < 0: the index the last step left
        long long index;
        bool result;
    };
    // A higher index is newer and an equal or lower one is refused, except around the wrap. There
    // a lower index passes if the last one was at least 4294967245, which is 50 below the 32-bit
    // maximum, and the new one is below 50. So 4294967290 then 49 is taken, 4294967290 then 50 is
    // not, and 4294967244 then 3 is not.
    const Step steps[] = {
            {-1, 0, false},          // 0 right after start is no newer update
            {-1, 7, true},  {-1, 5, false}, {-1, 8, true}, {-1, 8, false},
            {4294967290, 3, true},   // wraps around
            {4294967290, 49, true},  {4294967290, 50, false}, {4294967290, 60, false},
            {4294967244, 3, false},  // not close enough to the top
            {4294967245, 3, true},   {4294967290, 4294967295, true},
    };
    int step = 0;
    for (const Step& s : steps) {
        // Steps with -1 build on one another: 7 is taken, 5 is refused and leaves 7, and 8 is then
        // newer than 7. Reordering them changes the expected results.
        if (s.preset >= 0)
            SetLastIndex(quint32(s.preset));
        // Kept to prove that a refused update leaves the index alone; otherwise one stale message
        // could shift the window for those after it.
        const quint32 before = OnEngine<quint32>([] { return Breezel().mLastMessageIndex; });
        // Each step sends a thrust of its own, 10 to 21 over the twelve steps, so a refused value
        // can't match one that an earlier step left on the fan.
        const double value = 10.0 + step++;
        const rapidjson::Document reply = Fan("setBZAmplitude", Amplitude(value, s.index));
        EXPECT_EQ(Result(reply), s.result) << s.preset << " then " << s.index;
        const quint32 after = OnEngine<quint32>([] { return Breezel().mLastMessageIndex; });
        EXPECT_EQ(after, s.result ? quint32(s.index) : before) << s.index;
        if (s.result)
            EXPECT_EQ(Voltage(fan), value);
        else
            EXPECT_NE(Voltage(fan), value);
    }
    // Without an index an update is always carried out and leaves the index.
    SetLastIndex(100);
    EXPECT_TRUE(Result(Fan("setBZAmplitude", R"({"amplitude":42})")));
    EXPECT_EQ(Voltage(fan), 42.0);
    EXPECT_EQ(OnEngine<quint32>([] { return Breezel().mLastMessageIndex; }), 100u);
    // Settings follow the same sequence but always answer true.
    EXPECT_TRUE(Result(Fan("setBZSettings", R"({"amplitude":43,"fanEnabled":true,"autoEnabled":false,"messageIndex":99})")));
    // Index 99 is behind the 100 set above, so the thrust of 43 was dropped although the reply
    // said true. Only the voltage shows the refusal.
    EXPECT_EQ(Voltage(fan), 42.0);
    EXPECT_TRUE(Result(Fan("setBZSettings", R"({"amplitude":44,"fanEnabled":true,"autoEnabled":false,"messageIndex":101})")));
    EXPECT_EQ(Voltage(fan), 44.0);
    EXPECT_EQ(OnEngine<quint32>([] { return Breezel().mLastMessageIndex; }), 101u);
}

TEST_F(BreezelHandlerTest, TheStateRequestDerivesTheEnabledType)
{
    TorvuOutput* fan = AddOutputCart(7);
    struct Case
    {
        const char* params;
        int type;
        bool active;
    };
    // autoEnabled decides first: with it the type is 2 whatever fanEnabled says. Without it the
    // type is 1 or 0 after fanEnabled. Whether the output runs now follows fanEnabled alone, so
    // the first case is type 2 and still switched off.
    const Case cases[] = {
            {R"({"fanEnabled":false,"autoEnabled":true})", 2, false},
            {R"({"fanEnabled":true,"autoEnabled":false})", 1, true},
            {R"({"fanEnabled":true,"autoEnabled":true})", 2, true},
            {R"({"fanEnabled":false,"autoEnabled":false})", 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(Result(Fan("setBZState", c.params))) << c.params;
        EXPECT_TRUE(RunOnEngine([&] {
            EXPECT_EQ(int(fan->GetOutputEnabledType()), c.type) << c.params;
            EXPECT_EQ(fan->IsOutputEnabled(), c.active) << c.params;
            // The accessory object keeps its own copy of the enabled type per output id. It has to
            // move together with the output, or the two would tell different stories.
            EXPECT_EQ(int(RoverlyAccessories::sInstance.mFanOutputs.at(fan->GetExperimentUID()).mEnabledType),
                      c.type);
        }));
        EXPECT_EQ(Result(Fan("getBZActive")), c.active);
        // This answer also follows the running state: with the fan present but switched off it is
        // false, just like getBZActive.
        EXPECT_EQ(Result(Fan("getBZSupported")), c.active);
    }
    // Both switches are needed: with autoEnabled left out the request is answered with false and
    // not with an error. An amplitude sent as text is treated the same way.
    EXPECT_FALSE(Result(Fan("setBZState", R"({"fanEnabled":true})")));
    EXPECT_FALSE(Result(Fan("setBZAmplitude", R"({"amplitude":"9"})")));
}

TEST_F(BreezelHandlerTest, SettingsAreReportedWithTheOutputsIdentity)
{
    // The cart gets a name of its own so that the check on deviceName below can tell the output's
    // name from the cart's.
    TorvuOutput* fan = AddOutputCart(7, nullptr, QStringLiteral("Cart A"));
    Fan("setBZSettings", R"({"amplitude":70,"fanEnabled":true,"autoEnabled":false})");
    const rapidjson::Document reply = Fan("getBZSettings");
    // Has to be an ASSERT, because the lines below index into members that are only known to be
    // there after a true result.
    ASSERT_TRUE(Result(reply));
    EXPECT_EQ(reply["BZSettings"]["amplitude"].GetDouble(), 70.0);
    EXPECT_FALSE(reply["BZSettings"]["autoState"].GetBool());
    EXPECT_TRUE(reply["BZSettings"]["active"].GetBool());
    EXPECT_EQ(Text(reply["deviceID"]), fan->GetExperimentUID().toString());
    EXPECT_EQ(Text(reply["deviceName"]), QStringLiteral("Fan"));
    EXPECT_TRUE(reply["isAvailable"].GetBool());

    // The id names the output whatever kind it is; an id of nothing falls back to the kind.
    const std::string byId = "{\"deviceID\":\"" + fan->GetExperimentUID().toString().toStdString() + "\",\"deviceType\":12}";
    // The id wins over the kind: deviceType 12 asks for a motor, yet the fan's id still finds the
    // fan.
    EXPECT_TRUE(Result(Fan("getBZSettings", byId)));
    EXPECT_FALSE(Result(Fan("getBZSettings", R"({"deviceType":12})")));
    // An id that matches no output is ignored, and a deviceType given as text counts as none, so
    // the request ends at the fan. A fractional number as deviceType is rejected instead, as a
    // later test shows.
    EXPECT_TRUE(Result(Fan("getBZSettings", R"({"deviceID":"{00000000-0000-0000-0000-0000000000aa}","deviceType":"x"})")));
}

TEST_F(BreezelHandlerTest, WithoutAnOutputOnlyTheSettingsAnswerTrue)
{
    for (const char* method : {"getBZSupported", "getBZActive", "getBZSettings"})
        EXPECT_FALSE(Result(Fan(method))) << method;
    EXPECT_FALSE(Result(Fan("setBZAmplitude", R"({"amplitude":3})")));
    EXPECT_FALSE(Result(Fan("setBZState", R"({"fanEnabled":true,"autoEnabled":false})")));
    // setBZSettings answers true with no output to act on and even with an amplitude of the wrong
    // kind, so a caller can't take its answer as proof that something changed.
    EXPECT_TRUE(Result(Fan("setBZSettings", R"({"amplitude":3,"fanEnabled":true,"autoEnabled":false})")));
    EXPECT_TRUE(Result(Fan("setBZSettings", R"({"amplitude":"3"})")));
    EXPECT_TRUE(RunOnEngine([] {
        // Requests that found no output must leave no trace: no cached entry that a later fan
        // could pick up, and no change to the sequence.
        EXPECT_TRUE(RoverlyAccessories::sInstance.mFanOutputs.empty());
        EXPECT_EQ(Breezel().mLastMessageIndex, 0u);
    }));
}

TEST_F(BreezelHandlerTest, OutputsAreListedByKindTheFanWhenNoneIsGiven)
{
    TorvuOutput* fan = AddOutputCart(7);
    TorvuOutput* motor = AddOutputCart(12);
    const rapidjson::Document fans = Fan("enumOutputDevices");
    EXPECT_TRUE(Result(fans));
    ASSERT_EQ(fans["DeviceIDs"].Size(), 1u);
    EXPECT_EQ(Text(fans["DeviceIDs"][0]), fan->GetExperimentUID().toString());
    EXPECT_EQ(Text(fans["DeviceNames"][0]), QStringLiteral("Fan"));
    const rapidjson::Document motors = Fan("enumOutputDevices", R"({"deviceType":12})");
    ASSERT_EQ(motors["DeviceIDs"].Size(), 1u);
    EXPECT_EQ(Text(motors["DeviceIDs"][0]), motor->GetExperimentUID().toString());
    // A kind without outputs still gets a reply with an empty DeviceIDs array, so callers can read
    // its size without looking for the member first.
    EXPECT_EQ(Fan("enumOutputDevices", R"({"deviceType":13})")["DeviceIDs"].Size(), 0u);

    // The motor through the same requests.
    Fan("setBZSettings", R"({"amplitude":-30,"fanEnabled":true,"autoEnabled":false,"deviceType":12})");
    // The negative thrust reaches the motor unchanged. The change is booked for the motor only,
    // though both kinds pass through the same handler.
    EXPECT_TRUE(RunOnEngine([&] {
        EXPECT_EQ(motor->GetOutputVoltage(), -30.0);
        EXPECT_TRUE(motor->IsOutputEnabled());
        EXPECT_TRUE(RoverlyAccessories::sInstance.HasRoverlyMotorChanges());
        EXPECT_FALSE(RoverlyAccessories::sInstance.HasRoverlyFanChanges());
    }));
}

TEST_F(BreezelHandlerTest, ASavedFanStateWaitsForAFanAndReachesItOnTheFirstSettingsRequest)
{
    QDomDocument document;
    QDomElement element = FanState(document, QStringLiteral(R"(Thrust="60" EnableOnRecord="TRUE")"));
    // No fan is connected yet, so Open can only store the state and mark it pending.
    EXPECT_TRUE(RunOnEngine([&] { SavedFan().Open(Zelka::OutputDeviceType::Enum(7), element); }));
    EXPECT_TRUE(OnEngine<bool>([] { return SavedFan().mSavedSettingsPending; }));

    FakeWiredInterface* cart = nullptr;
    TorvuOutput* fan = AddOutputCart(7, &cart);
    EXPECT_TRUE(RunOnEngine([&] {
        EXPECT_EQ(fan->GetOutputVoltage(), 100.0) << "a new fan gets the initial thrust first";
        // Drops the calls made while the fan was added, so that the list checked below holds only
        // what the settings request causes.
        cart->mOutputCalls.clear();
    }));
    // This request reads settings, yet it is also the point where the pending state is put on the
    // fan. The reply already shows the result, 60 and not the initial 100.
    const rapidjson::Document reply = Fan("getBZSettings");
    ASSERT_TRUE(Result(reply));
    EXPECT_EQ(reply["BZSettings"]["amplitude"].GetDouble(), 60.0);
    EXPECT_TRUE(reply["BZSettings"]["autoState"].GetBool());
    EXPECT_FALSE(reply["BZSettings"]["active"].GetBool());
    EXPECT_TRUE(RunOnEngine([&] {
        EXPECT_EQ(int(fan->GetOutputEnabledType()), 2);
        // The cart sees a single call, the one that switches the output off. The thrust of 60
        // shows up in the output and in the cached entry, but not as a call of its own.
        EXPECT_EQ(cart->mOutputCalls, QStringList{QStringLiteral("enabled:0")});
        EXPECT_FALSE(SavedFan().mSavedSettingsPending);
        const RoverlyOutputInfo& cached = RoverlyAccessories::sInstance.mFanOutputs.at(fan->GetExperimentUID());
        EXPECT_EQ(cached.mThrust, 60.0);
        EXPECT_EQ(int(cached.mEnabledType), 2);
        // A restored state counts as the user's own, the same as a thrust set by request.
        EXPECT_TRUE(cached.mChangedByUser);
    }));
    // Applied once: the user's later thrust stays.
    Fan("setBZAmplitude", R"({"amplitude":25})");
    // If the pending flag were still set, this second read would bring back 60 over the user's 25.
    EXPECT_EQ(Fan("getBZSettings")["BZSettings"]["amplitude"].GetDouble(), 25.0);
}

TEST_F(BreezelHandlerTest, ASavedFanStateReachesAPresentFanAtOnce)
{
    TorvuOutput* fan = AddOutputCart(7);
    QDomDocument document;
    QDomElement element = FanState(document, QStringLiteral(R"(Thrust="35")"));
    EXPECT_TRUE(RunOnEngine([&] {
        // Set by hand before Open, because the element has no EnableOnRecord. Type 2 below can
        // then only come from this flag.
        SavedFan().mSavedEnableOnRecord = true;
        SavedFan().Open(Zelka::OutputDeviceType::Enum(7), element);
        EXPECT_FALSE(SavedFan().mSavedSettingsPending);
        EXPECT_EQ(fan->GetOutputVoltage(), 35.0);
        EXPECT_EQ(int(fan->GetOutputEnabledType()), 2) << "a missing attribute leaves the saved flag";

        // A reset drops a pending state but keeps the index.
        Breezel().mLastMessageIndex = 12;
        // Planted by hand: the fan is present, so Open has already used up the real pending state
        // and Reset would have nothing to drop.
        SavedFan().mSavedSettingsPending = true;
        SavedFan().Reset();
        EXPECT_FALSE(SavedFan().mSavedSettingsPending);
        EXPECT_EQ(Breezel().mLastMessageIndex, 12u);
    }));
}

TEST_F(BreezelHandlerTest, KeysOfAWrongKindRejectTheRequest)
{
    AddOutputCart(7);
    // A messageIndex must be a whole number from 0 to 4294967295, so 4294967296 fails by one. A
    // numeric deviceType must be a whole number that fits its integer type, and the parameters
    // must be an object. These break the request itself, unlike an amplitude of the wrong kind,
    // which is answered with false.
    const std::pair<const char*, const char*> rejected[] = {
            {"setBZAmplitude", R"({"amplitude":3,"messageIndex":"4"})"},
            {"setBZAmplitude", R"({"amplitude":3,"messageIndex":-4})"},
            {"setBZAmplitude", R"({"amplitude":3,"messageIndex":4.5})"},
            {"setBZAmplitude", R"({"amplitude":3,"messageIndex":4294967296})"},
            {"getBZSettings", R"({"deviceType":7.5})"},
            {"enumOutputDevices", R"({"deviceType":1e10})"},
            {"getBZSupported", "[]"},
            {"setBZSettings", "7"},
    };
    for (const auto& request : rejected) {
        const rapidjson::Document reply = Fan(request.first, request.second);
        EXPECT_FALSE(reply.HasMember("result")) << request.second;
        ASSERT_TRUE(reply.HasMember("error")) << request.second;
        // -32602 is the JSON-RPC code for invalid parameters.
        EXPECT_EQ(reply["error"]["code"].GetInt(), -32602);
    }
    // The fan still has its initial thrust of 100, so none of the rejected requests applied its
    // amplitude of 3 before failing. The empty id makes the lookup go by kind.
    EXPECT_EQ(OnEngine<double>([] {
                  return RoverlyAccessories::sInstance.GetInterfaceAccessoryOutput(ExperimentUID(),
                                                                                        Zelka::OutputDeviceType::Enum(7))
                          ->GetOutputVoltage();
              }),
              100.0);

    LogCapture log;
    OstraTest::StdoutCapture out;
    // An unknown method still gets a reply, or Fan would report a timeout, but one with neither
    // result nor error. The only sign of the problem is the line on standard output.
    const rapidjson::Document unknown = Fan("getBZEverything");
    EXPECT_FALSE(unknown.HasMember("result"));
    EXPECT_FALSE(unknown.HasMember("error"));
    EXPECT_TRUE(out.Text().contains("!!!!!!!!!!!!! Unsupported Handler Function: BreezelHandler:getBZEverything\n"));
    OstraTest::CompletionRecord record;
    // Text that is no JSON is refused by the parser the dispatcher uses: it never reaches the handler.
    EXPECT_FALSE(PageText::Send(&BreezelHandler::handle, "{\"method\":", record.Completion()));
    // Text that doesn't parse is refused before any completion is called, so no reply may be
    // recorded, and the handler's own parse message must not be logged.
    EXPECT_TRUE(record.Calls().empty());
    EXPECT_EQ(log.Count(QStringLiteral("\"BreezelHandler::DoWork: error parsing jsonRequest\"")), 0);
}
