// The cart accessory request object: vector displays and the launcher
// through the dispatcher, with carts that record what reaches them.
#include "PageText.h"
#include "Handlers/CartAccessoryFixture.h"

#include "hardware/TorvuLibShim.h"
#include "hardware/RoverlyAccessories.h"

#include "LogCapture.h"

#include <QDomDocument>

using CartTest::Text;

namespace {

using VectrolCalls = QList<QPair<int, double>>;

// Builds the params object with deviceID first. The comma after it is fixed, so rest must hold at
// least one member, written as raw JSON: Params(id, "\"x\":0") gives {"deviceID":"...","x":0}.
// Nothing is escaped, so the device text must not contain quotes.
std::string Params(const QString& device, const char* rest)
{
    return "{\"deviceID\":\"" + device.toStdString() + "\"," + rest + "}";
}

// GetDouble takes a number of either JSON form, so 5 and 5.0 both read as 5.0. The value must be
// an array, because rapidjson asserts on other types.
std::vector<double> Doubles(const rapidjson::Value& array)
{
    std::vector<double> values;
    for (const rapidjson::Value& value : array.GetArray())
        values.push_back(value.GetDouble());
    return values;
}

// Keeps the order of the reply, so the names and ids of one listing can be compared position by
// position.
QStringList Texts(const rapidjson::Value& array)
{
    QStringList texts;
    for (const rapidjson::Value& value : array.GetArray())
        texts << Text(value);
    return texts;
}

} // namespace

// Requests go in through Cart() as a page would send them, and the effects are then read from the
// fake cart or the handler on the engine thread. Two kind numbers recur, in AddCart and in the
// accessory lookups: 3 is the vector display, 2 the launcher.
class RoverlyAccessoryHandlerTest : public CartAccessoryFixture
{
protected:
    // A vector-display cart with the cart's own sensors, listed once.
    FakeWiredInterface* ListedDisplay(const QString& name = QStringLiteral("Cart A"))
    {
        FakeWiredInterface* cart = AddCart(3, name);
        Plug(cart, 2027);
        Plug(cart, 2025);
        // The listing is what makes the display known to the handler. It also sends the initial
        // setting to the cart, so tests that count later sends call ClearCalls first.
        EXPECT_TRUE(Result(Cart("getVectorDisplayStrings")));
        return cart;
    }
    VectrolCalls Sent(FakeWiredInterface* cart)
    {
        // The lambda returns a copy made on the engine thread, so the test compares a snapshot and
        // not a list that may still change.
        return OnEngine<VectrolCalls>([cart] { return cart->mVectrolModes; });
    }
    // Must run on the engine thread; tests go through ReferencesOnEngine. The -1 for a cart
    // without such an accessory keeps that case apart from 0, an accessory that nothing holds.
    static int References(FakeWiredInterface* cart, int kind)
    {
        const Zelka::HardwareAccessoryCollection accessories =
                cart->GetAccessories(Zelka::AccessoryDeviceType::Enum(kind));
        return accessories.isEmpty() ? -1 : accessories.first()->GetHardwareAssetInterface()->GetReferenceCount();
    }
    int ReferencesOnEngine(FakeWiredInterface* cart, int kind)
    {
        return OnEngine<int>([cart, kind] { return References(cart, kind); });
    }
    // Takes the first accessory without a check, so the cart must have been added with this kind.
    // The tests call it inside RunOnEngine.
    static BLEAccessory* Accessory(FakeWiredInterface* cart, int kind)
    {
        return static_cast<BLEAccessory*>(cart->GetAccessories(Zelka::AccessoryDeviceType::Enum(kind)).first());
    }
    // The text form of the interface id, which the replies carry as deviceID and the saved state
    // as EUID.
    static QString Id(FakeWiredInterface* cart) { return cart->GetInterfaceEUID().toString(); }
};

TEST_F(RoverlyAccessoryHandlerTest, BeforeAnyListingTheDisplayInfoIsOnlyFalse)
{
    // The cart is already there, so the false answer comes from the missing listing and not from
    // missing hardware.
    AddCart(3);
    const rapidjson::Document reply = Cart("getVectorDisplayInfo");
    EXPECT_FALSE(Result(reply));
    EXPECT_FALSE(reply.HasMember("VectorDisplayInfo"));
}

TEST_F(RoverlyAccessoryHandlerTest, ListingOneCartRegistersItOnceAndSendsTheInitialSettings)
{
    FakeWiredInterface* cart = AddCart(3, QStringLiteral("Cart A"));
    Plug(cart, 2027);
    Plug(cart, 2025);
    const rapidjson::Document reply = Cart("getVectorDisplayStrings");
    EXPECT_TRUE(Result(reply));
    EXPECT_EQ(Texts(reply["DeviceNames"]), QStringList{QStringLiteral("Vector Display")});
    EXPECT_EQ(Texts(reply["DeviceIDs"]), QStringList{Id(cart)});
    // The cart carries no sideways sensor (2026): mode 2 has no label.
    const rapidjson::Value& strings = reply["VectorDisplayStrings"];
    // An assertion and not an expectation, since strings[0] is indexed further down.
    ASSERT_EQ(strings.Size(), 3u);
    std::vector<int> modes;
    for (const rapidjson::Value& entry : strings.GetArray())
        modes.push_back(entry["modeValue"].GetInt());
    // The order matters as well as the content: mode 4 comes first, so strings[0] below is the
    // entry of mode 4.
    EXPECT_EQ(modes, (std::vector<int>{4, 3, 1}));
    // The expected label is asked of the shim at run time, so the test does not depend on the
    // wording: mode 4 is labelled with measurement 2 of sensor 2027.
    const QString velocity = OnEngine<QString>(
            [] { return QString::fromStdString(TorvuLibShim::GetInstance()->GetMeasurementName(2027, 2)); });
    EXPECT_EQ(Text(strings[0]["measName"]), velocity);
    EXPECT_TRUE(strings[0]["unitName"].IsString());
    // The default goes out as mode 2 with 5.0, although this cart offers no label for mode 2.
    EXPECT_EQ(Sent(cart), (VectrolCalls{qMakePair(2, 5.0)}));

    EXPECT_TRUE(Result(Cart("getVectorDisplayStrings")));
    EXPECT_EQ(Sent(cart).size(), 1) << "a listed display is not sent again";

    const rapidjson::Document info = Cart("getVectorDisplayInfo");
    ASSERT_TRUE(Result(info));
    const rapidjson::Value& display = info["VectorDisplayInfo"];
    EXPECT_EQ(Text(display["deviceID"]), Id(cart));
    EXPECT_EQ(display["vectrolMode"].GetInt(), 2);
    EXPECT_EQ(display["rangeValue"].GetDouble(), 5.0);
    EXPECT_FALSE(display["changeSign"].GetBool());
    EXPECT_TRUE(display["isAvailable"].GetBool());
    // One range is remembered for each of four modes, and all start at 5.
    EXPECT_EQ(Doubles(display["rangeValues"]), (std::vector<double>{5.0, 5.0, 5.0, 5.0}));
}

TEST_F(RoverlyAccessoryHandlerTest, ASettingGoesToTheCurrentDisplayScaledSignedAndSaved)
{
    FakeWiredInterface* cart = ListedDisplay();
    ClearCalls(cart);
    // The result is false even though the setting is taken, so success has to be read from what
    // the cart recorded.
    EXPECT_FALSE(Result(Cart("setVectorDisplayInfo",
                             Params(Id(cart), R"("vectrolMode":4,"rangeValue":3,"changeSign":true)"))));
    const VectrolCalls sent = Sent(cart);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].first, 4);
    // Mode 4 is sent at a tenth of the user's range, and changeSign negates it: 3 becomes 0.3,
    // then -0.3. Mode 1 goes out unscaled in the tests below, such as 8 sent as -8.
    EXPECT_DOUBLE_EQ(sent[0].second, -0.3);

    const rapidjson::Document info = Cart("getVectorDisplayInfo");
    const rapidjson::Value& display = info["VectorDisplayInfo"];
    EXPECT_EQ(display["vectrolMode"].GetInt(), 4);
    // The reply shows the range as the user gave it, 3, without the scale and sign applied for the
    // cart.
    EXPECT_EQ(display["rangeValue"].GetDouble(), 3.0);
    EXPECT_TRUE(display["changeSign"].GetBool());
    // The first slot belongs to mode 4. The other three keep their 5, so switching modes does not
    // lose a range.
    EXPECT_EQ(Doubles(display["rangeValues"]), (std::vector<double>{3.0, 5.0, 5.0, 5.0}));

    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("RoverlyAccessoryState"));
    // The lambda fills element by reference, so the save must have finished on the engine thread
    // before the checks below read it.
    EXPECT_TRUE(RunOnEngine([&] { RoverlyAccessories::sInstance.Save(element); }));
    const QDomNodeList states = element.elementsByTagName(QStringLiteral("RoverlyVectorDisplayState"));
    ASSERT_EQ(states.size(), 1);
    ASSERT_EQ(element.childNodes().size(), 1) << "no launcher or output state";
    const QDomElement state = states.at(0).toElement();
    EXPECT_EQ(state.attribute(QStringLiteral("EUID")), Id(cart));
    EXPECT_EQ(state.attribute(QStringLiteral("VectorDisplayMeasType")), QStringLiteral("4"));
    // The V range is the one of mode 4, and it is saved as the user's 3, not as the scaled -0.3.
    EXPECT_EQ(state.attribute(QStringLiteral("VectorDisplayRangeV")), QStringLiteral("3"));
    for (const char* other : {"VectorDisplayRangeF", "VectorDisplayRangeAx", "VectorDisplayRangeA"})
        EXPECT_EQ(state.attribute(QLatin1String(other)), QStringLiteral("5")) << other;
    EXPECT_EQ(state.attribute(QStringLiteral("VectorDisplayChangeSign")), QStringLiteral("TRUE"));
    // Seven is the whole set: the EUID, the measurement type, four ranges and the sign. A new
    // attribute has to be added to this test too.
    EXPECT_EQ(state.attributes().size(), 7);
}

TEST_F(RoverlyAccessoryHandlerTest, SettingsOfAnotherShapeChangeNothing)
{
    FakeWiredInterface* cart = ListedDisplay();
    ClearCalls(cart);
    const QString id = Id(cart);
    // Each entry breaks one rule: a fractional range, a mode above 4, a mode below 0, a mode
    // written as 4.0, a number for the sign, no sign, a numeric deviceID and no deviceID. The
    // deviceID must be a string even though it does not choose the display.
    const std::string unchanged[] = {
            Params(id, R"("vectrolMode":4,"rangeValue":2.5,"changeSign":true)"),
            Params(id, R"("vectrolMode":5,"rangeValue":3,"changeSign":true)"),
            Params(id, R"("vectrolMode":-1,"rangeValue":3,"changeSign":true)"),
            Params(id, R"("vectrolMode":4.0,"rangeValue":3,"changeSign":true)"),
            Params(id, R"("vectrolMode":4,"rangeValue":3,"changeSign":1)"),
            Params(id, R"("vectrolMode":4,"rangeValue":3)"),
            R"({"deviceID":7,"vectrolMode":4,"rangeValue":3,"changeSign":true})",
            R"({"vectrolMode":4,"rangeValue":3,"changeSign":true})",
    };
    for (const std::string& params : unchanged) {
        const rapidjson::Document reply = Cart("setVectorDisplayInfo", params);
        // A setting that is taken also answers false, so this line alone proves little. The empty
        // call list and the unset change flag after the loop show that nothing happened.
        EXPECT_FALSE(Result(reply)) << params;
        EXPECT_FALSE(reply.HasMember("error")) << params;
    }
    EXPECT_TRUE(Sent(cart).isEmpty());
    // Listing the display and sending its default does not count as a change; only an accepted
    // user setting raises the flag.
    EXPECT_FALSE(OnEngine<bool>([] { return RoverlyAccessories::sInstance.HasVectorDisplayChanges(); }));

    // Mode 0 is taken, with its own range.
    EXPECT_FALSE(Result(Cart("setVectorDisplayInfo", Params(id, R"("vectrolMode":0,"rangeValue":0,"changeSign":false)"))));
    EXPECT_EQ(Sent(cart), (VectrolCalls{qMakePair(0, 0.0)}));
    EXPECT_EQ(Cart("getVectorDisplayInfo")["VectorDisplayInfo"]["vectrolMode"].GetInt(), 0);
    EXPECT_TRUE(OnEngine<bool>([] { return RoverlyAccessories::sInstance.HasVectorDisplayChanges(); }));
}

TEST_F(RoverlyAccessoryHandlerTest, TheFirstSettingHoldsTheDisplayAvailableAfterItGoes)
{
    FakeWiredInterface* cart = ListedDisplay();
    // Asks the same question in two ways, through the page request and directly on the handler,
    // and expects both to agree each time it is called.
    const auto available = [this] {
        const bool shown = Cart("getVectorDisplayInfo")["VectorDisplayInfo"]["isAvailable"].GetBool();
        const bool offered = OnEngine<bool>([] {
            return RoverlyAccessories::sInstance.HasAccessoryAvailableForConfiguration(
                    Zelka::AccessoryDeviceType::Enum(3));
        });
        EXPECT_EQ(shown, offered);
        return shown;
    };
    const auto connect = [this, cart](bool connected) {
        EXPECT_TRUE(RunOnEngine([cart, connected] { Accessory(cart, 3)->SetConnected(connected); }));
    };
    EXPECT_EQ(ReferencesOnEngine(cart, 3), 0) << "listing adds no reference";
    connect(false);
    EXPECT_FALSE(available()) << "gone and held by nothing";

    // The display is connected again before the setting is made, so that the setting finds an
    // accessory to hold.
    connect(true);
    const std::string params = Params(Id(cart), R"("vectrolMode":3,"rangeValue":2,"changeSign":false)");
    Cart("setVectorDisplayInfo", params);
    EXPECT_EQ(ReferencesOnEngine(cart, 3), 1);
    // The same setting a second time must not add another reference, or the count would grow with
    // every change the user makes.
    Cart("setVectorDisplayInfo", params);
    EXPECT_EQ(ReferencesOnEngine(cart, 3), 1);
    connect(false);
    EXPECT_TRUE(available()) << "held by the user's setting";
}

TEST_F(RoverlyAccessoryHandlerTest, TwoCartsWithMotionSensorsAreNamedByTheirInterfaces)
{
    FakeWiredInterface* first = AddCart(3, QStringLiteral("Cart A"));
    Plug(first, 2027);
    // This cart has no 2027 sensor yet, so only one of the two listed displays has a motion
    // sensor.
    FakeWiredInterface* second = AddCart(3, QStringLiteral("Cart B"));
    const rapidjson::Document alone = Cart("getVectorDisplayStrings");
    EXPECT_EQ(Texts(alone["DeviceNames"]), (QStringList{"Vector Display", "Vector Display"}))
            << "one motion sensor leaves the names alone";

    Plug(second, 2027);
    const rapidjson::Document both = Cart("getVectorDisplayStrings");
    EXPECT_EQ(Texts(both["DeviceNames"]), (QStringList{"Vector Display, Cart A", "Vector Display, Cart B"}));
    EXPECT_EQ(Texts(both["DeviceIDs"]), (QStringList{Id(first), Id(second)}));
    // One call on each cart after two listings: the second listing renames the displays but does
    // not send the default again.
    EXPECT_EQ(Sent(first), (VectrolCalls{qMakePair(2, 5.0)}));
    EXPECT_EQ(Sent(second), (VectrolCalls{qMakePair(2, 5.0)}));
    EXPECT_EQ(Text(Cart("getVectorDisplayInfo")["VectorDisplayInfo"]["deviceID"]), Id(first))
            << "the first listed is current";

    // The "x" member is only filler, because Params needs something after the deviceID.
    const rapidjson::Document chosen = Cart("setCurrentVectorDisplay", Params(Id(second), "\"x\":0"));
    EXPECT_TRUE(Result(chosen));
    EXPECT_EQ(Text(chosen["VectorDisplayInfo"]["deviceID"]), Id(second));
    Cart("setVectorDisplayInfo", Params(Id(first), R"("vectrolMode":1,"rangeValue":9,"changeSign":false)"));
    EXPECT_EQ(Sent(second).last(), qMakePair(1, 9.0)) << "the current display takes it, whatever deviceID says";
    EXPECT_EQ(Sent(first).size(), 1);

    // An id that was never listed is refused and the reply has no display info. The earlier choice
    // stays, as the last check shows.
    const rapidjson::Document unknown =
            Cart("setCurrentVectorDisplay", R"({"deviceID":"{00000000-0000-0000-0000-0000000000aa}"})");
    EXPECT_FALSE(Result(unknown));
    EXPECT_FALSE(unknown.HasMember("VectorDisplayInfo"));
    EXPECT_EQ(Text(Cart("getVectorDisplayInfo")["VectorDisplayInfo"]["deviceID"]), Id(second));
}

TEST_F(RoverlyAccessoryHandlerTest, TheResetForgetsTheDisplaysButKeepsTheCurrentIdAndTheLauncherValues)
{
    FakeWiredInterface* cart = ListedDisplay();
    // No launcher is present here; the values are stored all the same, ready for the checks after
    // the reset.
    Cart("setLobrexInfo", R"({"triggerType":2,"triggerDistanceValue":12,"triggerTimeValue":3.5})");
    EXPECT_TRUE(RunOnEngine([] { RoverlyAccessories::sInstance.Reset(); }));
    // The current id survives the reset, but with no listed display behind it the info request
    // still answers false.
    EXPECT_FALSE(Result(Cart("getVectorDisplayInfo")));
    EXPECT_TRUE(RunOnEngine([cart] {
        RoverlyAccessories& handler = RoverlyAccessories::sInstance;
        EXPECT_EQ(handler.mCurrentVectorDisplay, cart->GetInterfaceEUID());
        // Only the flag is cleared. The type, distance and time below keep what the user last set.
        EXPECT_FALSE(handler.mHasLobrexSettings);
        EXPECT_EQ(int(handler.mLobrexTriggerType), 2);
        EXPECT_EQ(handler.mLobrexTriggerDistance, 12.0);
        EXPECT_EQ(handler.mLobrexTriggerTime, 3.5);
    }));
    // One new listing is enough for the info to answer again; no display has to be chosen first.
    Cart("getVectorDisplayStrings");
    EXPECT_TRUE(Result(Cart("getVectorDisplayInfo")));
}

TEST_F(RoverlyAccessoryHandlerTest, TheLauncherTakesDistanceOrTimeAndFires)
{
    FakeWiredInterface* cart = AddCart(2);
    const rapidjson::Document strings = Cart("getLobrexStrings");
    EXPECT_TRUE(Result(strings));
    EXPECT_TRUE(strings["DistanceUnit"].IsString());
    EXPECT_TRUE(strings["TimeUnit"].IsString());

    // Type 3: the values are kept and the launcher counts as configured, but nothing is sent.
    EXPECT_FALSE(Result(Cart("setLobrexInfo", R"({"triggerType":3,"triggerDistanceValue":12.5,"triggerTimeValue":4})")));
    rapidjson::Document info = Cart("getLobrexInfo");
    EXPECT_TRUE(Result(info));
    // Type 3 is not taken over: the reply still says 1, while the distance and time sent with it
    // are stored.
    EXPECT_EQ(info["LobrexInfo"]["triggerType"].GetInt(), 1);
    EXPECT_EQ(info["LobrexInfo"]["triggerDistanceValue"].GetDouble(), 12.5);
    EXPECT_EQ(info["LobrexInfo"]["triggerTimeValue"].GetDouble(), 4.0);
    EXPECT_TRUE(info["LobrexInfo"]["isAvailable"].GetBool());
    EXPECT_TRUE(OnEngine<bool>([] { return RoverlyAccessories::sInstance.mHasLobrexSettings; }));
    EXPECT_TRUE(OnEngine<bool>([cart] { return cart->mLobrexModes.isEmpty(); }));

    // Type 1 sends the distance and type 2 the time, so the same pair of values gives (1, 20) and
    // then (2, 2).
    Cart("setLobrexInfo", R"({"triggerType":1,"triggerDistanceValue":20,"triggerTimeValue":2})");
    Cart("setLobrexInfo", R"({"triggerType":2,"triggerDistanceValue":20,"triggerTimeValue":2})");
    // Mistyped: nothing at all.
    Cart("setLobrexInfo", R"({"triggerType":"1","triggerDistanceValue":5,"triggerTimeValue":5})");
    Cart("setLobrexInfo", R"({"triggerType":1,"triggerDistanceValue":5})");
    EXPECT_EQ(OnEngine<VectrolCalls>([cart] { return cart->mLobrexModes; }),
              (VectrolCalls{qMakePair(1, 20.0), qMakePair(2, 2.0)}));
    EXPECT_EQ(ReferencesOnEngine(cart, 2), 0) << "the first setting, of type 3, had no launcher to hold";

    // Firing answers false even when the launcher fires, so the cart's own counter is the
    // evidence.
    EXPECT_FALSE(Result(Cart("fireLobrex")));
    EXPECT_EQ(OnEngine<int>([cart] { return cart->mLobrexFires; }), 1);
}

TEST_F(RoverlyAccessoryHandlerTest, TheFirstLauncherSettingHoldsTheLauncher)
{
    FakeWiredInterface* cart = AddCart(2);
    Cart("setLobrexInfo", R"({"triggerType":1,"triggerDistanceValue":20,"triggerTimeValue":2})");
    Cart("setLobrexInfo", R"({"triggerType":1,"triggerDistanceValue":30,"triggerTimeValue":2})");
    // Two settings, one reference: only the first takes the hold. Here it is of type 1, which does
    // reach the launcher, unlike type 3 in the test above.
    EXPECT_EQ(ReferencesOnEngine(cart, 2), 1);
    // The launcher stays available after the disconnect because the reference from the first
    // setting still holds it.
    EXPECT_TRUE(RunOnEngine([cart] { Accessory(cart, 2)->SetConnected(false); }));
    EXPECT_TRUE(Cart("getLobrexInfo")["LobrexInfo"]["isAvailable"].GetBool());
}

TEST_F(RoverlyAccessoryHandlerTest, WithoutACartTheSettingsAreKeptAndNothingIsSent)
{
    EXPECT_FALSE(Result(Cart("fireLobrex")));
    Cart("setLobrexInfo", R"({"triggerType":2,"triggerDistanceValue":1,"triggerTimeValue":9})");
    const rapidjson::Document info = Cart("getLobrexInfo");
    EXPECT_EQ(info["LobrexInfo"]["triggerType"].GetInt(), 2);
    EXPECT_FALSE(info["LobrexInfo"]["isAvailable"].GetBool());
    const rapidjson::Document strings = Cart("getVectorDisplayStrings");
    // With no display at all the listing still succeeds and returns empty arrays, so a page can
    // tell it from a failed request.
    EXPECT_TRUE(Result(strings));
    EXPECT_EQ(strings["VectorDisplayStrings"].Size(), 0u);
    EXPECT_EQ(strings["DeviceNames"].Size(), 0u);
    EXPECT_EQ(strings["DeviceIDs"].Size(), 0u);
}

TEST_F(RoverlyAccessoryHandlerTest, TheShimSendsTheUsersSettingsToAnAccessoryThatConnects)
{
    FakeWiredInterface* display = ListedDisplay();
    Cart("setVectorDisplayInfo", Params(Id(display), R"("vectrolMode":1,"rangeValue":8,"changeSign":true)"));
    FakeWiredInterface* launcher = AddCart(2);
    Cart("setLobrexInfo", R"({"triggerType":2,"triggerDistanceValue":1,"triggerTimeValue":6})");
    // Drops the default and the user's settings sent so far, so that the lists hold only what the
    // connect events cause.
    ClearCalls(display);
    ClearCalls(launcher);
    // Raises the connect events by hand on the engine thread, one for each kind, in place of real
    // hardware arriving.
    EXPECT_TRUE(RunOnEngine([&] {
        Zelka::IZelka* hardware = Zelka::Hardware();
        Zelka::AccessoryChangedEventArgs shown(display, Zelka::AccessoryDeviceType::Enum(3));
        hardware->AccessoryConnected.Raise(*hardware, shown);
        Zelka::AccessoryChangedEventArgs fired(launcher, Zelka::AccessoryDeviceType::Enum(2));
        hardware->AccessoryConnected.Raise(*hardware, fired);
    }));
    // The whole setting is sent again, sign included: mode 1 with range 8 and changeSign gives -8.
    // For the launcher, type 2 picks the time 6 and not the distance 1.
    EXPECT_EQ(Sent(display), (VectrolCalls{qMakePair(1, -8.0)}));
    EXPECT_EQ(OnEngine<VectrolCalls>([launcher] { return launcher->mLobrexModes; }),
              (VectrolCalls{qMakePair(2, 6.0)}));
}

TEST_F(RoverlyAccessoryHandlerTest, TheEnvelopeIsCheckedBeforeAnyWork)
{
    // Both captures must exist before the first request, since they can only see output written
    // while they are alive.
    LogCapture log;
    OstraTest::StdoutCapture out;
    // An unknown method is answered with a bare envelope, neither result nor error; the only trace
    // is the line on stdout.
    const rapidjson::Document unknown = Cart("getEverything");
    EXPECT_FALSE(unknown.HasMember("result"));
    EXPECT_FALSE(unknown.HasMember("error"));
    EXPECT_EQ(Text(unknown["jsonrpc"]), QStringLiteral("2.0"));
    EXPECT_TRUE(out.Text().contains(
            "!!!!!!!!!!!!! Unsupported RoverlyAccessoryHandler Function: RoverlyAccessoryHandler:getEverything\n"));

    // The methods that read "params" need an object; the others do without.
    EXPECT_EQ(Cart("setCurrentVectorDisplay", "[]")["error"]["code"].GetInt(), -32602);
    EXPECT_EQ(Cart("setLobrexInfo", "3")["error"]["code"].GetInt(), -32602);
    EXPECT_TRUE(Result(Cart("getLobrexInfo", "[]")));

    OstraTest::CompletionRecord record;
    // A method that is a number and, in the next request, no method at all: both are malformed
    // envelopes, although params is a proper object.
    PageText::Send(&RoverlyAccessoryHandler::handle,
                   R"({"id":"n","object":"RoverlyAccessoryHandler","method":7,"params":{}})",
                   record.Completion());
    PageText::Send(&RoverlyAccessoryHandler::handle, R"({"id":"p","object":"RoverlyAccessoryHandler","params":{}})",
                   record.Completion());
    // Text that is no JSON is refused by the parser the dispatcher uses: it never reaches the handler.
    // JSON that is no object does reach it, and is logged.
    EXPECT_FALSE(PageText::Send(&RoverlyAccessoryHandler::handle, "{\"id\":", record.Completion()));
    PageText::Send(&RoverlyAccessoryHandler::handle, "[1]", record.Completion());
    const std::vector<HandlerArgs> calls = record.Calls();
    // Four texts were sent but only two completions arrive, and both carry the invalid params
    // code.
    ASSERT_EQ(calls.size(), 2u);
    for (const HandlerArgs& call : calls)
        EXPECT_NE(call.response.find("-32602"), std::string::npos) << call.response;
    EXPECT_EQ(log.Count(QStringLiteral("\"RoverlyAccessoryHandler::DoWork: error parsing jsonRequest\"")), 1);
}

// Without a data-engine thread to run on nothing is done, and the reply says so.
TEST(RoverlyAccessoryHandlerNoEngineTest, RequestsAnswerFalse)
{
    // The precondition of the test: an engine left running by an earlier test would make the
    // request succeed, so it stops here instead.
    ASSERT_EQ(DataEngineController::sInstance, nullptr);
    OstraTest::CompletionRecord record;
    PageText::Send(&RoverlyAccessoryHandler::handle,
                   R"({"id":"1","object":"RoverlyAccessoryHandler","method":"getLobrexInfo"})",
                   record.Completion());
    // The completion must be called exactly once even though no work can run, or the page would
    // wait for its answer.
    ASSERT_EQ(record.Calls().size(), 1u);
    rapidjson::Document reply;
    ASSERT_TRUE(JSONText::Parse(reply, record.Calls()[0].response));
    EXPECT_FALSE(reply["result"].GetBool());
    EXPECT_FALSE(reply.HasMember("LobrexInfo"));
}
