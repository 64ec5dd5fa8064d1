// The cart's accessories end to end: a wireless cart that speaks the device
// protocol byte for byte, and requests on several pooled threads while the
// cart comes and goes.
#include "Handlers/CartAccessoryFixture.h"

#include "FakeBLEScanner.h"
#include "FakeBLESensor.h"

#include "Wireless/BLEInterface.h"
#include "hardware/RoverlyAccessories.h"

#include <thread>
#include <vector>

namespace {

const QByteArray kFireFrame = QByteArray::fromHex("b100");

} // namespace

class CartAccessoryRoadTest : public CartAccessoryFixture
{
protected:
    void TearDown() override
    {
        // The engine has to go first, while the fake scanner is still installed and alive, because
        // its interfaces hold on to the fake sensor.
        CartAccessoryFixture::TearDown();
        // The engine is gone, and with it every interface that spoke to the fake.
        OstranaTest::ShimScanner().Install();
        // Freed only after the shim scanner has taken its place, so the installed scanner is never
        // a deleted one.
        mScanner.reset();
    }

    // A connected wireless cart with an active accessory port and nothing plugged in.
    FakeBLESensor* ConnectWirelessCart()
    {
        mScanner = std::make_unique<FakeBLEScanner>();
        mScanner->Install();
        FakeBLESensorConfig config;
        config.mInterfaceType = 1029;
        config.mAccessoryPortReply = 0;
        auto* fake = new FakeBLESensor(config);
        // The fake is marked connected and just seen before the scanner learns of it, so the first
        // poll finds a device that is present.
        fake->mConnected = true;
        fake->mLastSeen = IBLEDevice::Now();
        mScanner->AddSensor(fake);
        Poll(fake);
        // Looks at the first wireless interface only and gives false if there is none, so a cart
        // that was never found fails here and not in some later frame check.
        EXPECT_TRUE(OnEngine<bool>([] {
            for (Zelka::IInterface* interface : Zelka::Hardware()->GetInterfaces()) {
                if (auto* wireless = dynamic_cast<BLEInterface*>(interface))
                    return wireless->IsConnected();
            }
            return false;
        }));
        return fake;
    }
    // Flushes on both sides of the poll: first for what the fake still has waiting, then for the
    // traffic the poll itself set off. Without the second one a check could look at the frames too
    // early.
    void Poll(FakeBLESensor* fake)
    {
        fake->Flush();
        EXPECT_TRUE(RunOnEngine([] { Zelka::Hardware()->PollForConnections(); }));
        fake->Flush();
    }
    // Picks the frames whose first byte is the command and keeps their order, so the tests can
    // compare whole lists and notice a frame sent twice.
    static QVector<QByteArray> Frames(FakeBLESensor* fake, char command)
    {
        QVector<QByteArray> frames;
        for (const QByteArray& frame : fake->AccessoryFrames()) {
            if (frame.startsWith(command))
                frames << frame;
        }
        return frames;
    }

    std::unique_ptr<FakeBLEScanner> mScanner;
};

TEST_F(CartAccessoryRoadTest, TheFanAndTheLauncherOfAWirelessCartGetTheirFrames)
{
    FakeBLESensor* fake = ConnectWirelessCart();
    fake->SetAccessoryType(1);
    Poll(fake);
    // The new fan output is set off at once: speed 0.
    EXPECT_EQ(Frames(fake, char(0xA6)), QVector<QByteArray>{QByteArray::fromHex("a600")});

    fake->ClearWrites();
    EXPECT_TRUE(Result(Fan("setBZSettings", R"({"amplitude":60,"fanEnabled":true,"autoEnabled":false})")));
    fake->Flush();
    // The second byte is the speed: 0x3c is 60, the amplitude asked for.
    EXPECT_EQ(Frames(fake, char(0xA6)), QVector<QByteArray>{QByteArray::fromHex("a63c")});
    const rapidjson::Document settings = Fan("getBZSettings");
    ASSERT_TRUE(Result(settings));
    EXPECT_EQ(settings["BZSettings"]["amplitude"].GetDouble(), 60.0);
    EXPECT_TRUE(settings["BZSettings"]["active"].GetBool());
    EXPECT_TRUE(settings["isAvailable"].GetBool());

    // Far beyond the fan's range the speed is the fan's full speed backwards.
    fake->ClearWrites();
    Fan("setBZAmplitude", R"({"amplitude":-1e300})");
    fake->Flush();
    // The speed is a signed byte, so 0x9c, or 156, reads as 156 - 256 = -100. The huge value is
    // limited before it becomes a byte; a plain conversion of -1e300 would be undefined.
    EXPECT_EQ(Frames(fake, char(0xA6)), QVector<QByteArray>{QByteArray::fromHex("a69c")});

    // The launcher replaces the fan on the accessory port.
    fake->ReportAccessoryPort(false);
    Poll(fake);
    // The type changes while the port is reported as empty, so the cart sees the fan leave before
    // the launcher arrives.
    fake->SetAccessoryType(2);
    fake->ReportAccessoryPort(true);
    Poll(fake);
    Poll(fake);
    EXPECT_TRUE(Cart("getLobrexInfo")["LobrexInfo"]["isAvailable"].GetBool());
    fake->ClearWrites();
    // The answer is false even though the launch frame goes out, so the frame list below is what
    // proves the launch.
    EXPECT_FALSE(Result(Cart("fireLobrex")));
    fake->Flush();
    EXPECT_EQ(Frames(fake, char(0xB1)), QVector<QByteArray>{kFireFrame});
    // The fan the user configured stays listed while its accessory is away.
    const rapidjson::Document fans = Fan("enumOutputDevices");
    // The fan stays listed because setBZSettings above marked it as changed by the user.
    EXPECT_EQ(fans["DeviceIDs"].Size(), 1u);
}

TEST_F(CartAccessoryRoadTest, RequestsOnFourPooledThreadsWhileTheCartComesAndGoes)
{
    FakeWiredInterface* cart = nullptr;
    TorvuOutput* fan = AddOutputCart(7, &cart);
    FakeWiredInterface* display = AddCart(3);
    Plug(display, 2027);
    // Read up front because the cached fan entries are looked up by this id at the end.
    const ExperimentUID fanId = OnEngine<ExperimentUID>([fan] { return fan->GetExperimentUID(); });

    std::atomic<bool> stop{false};
    std::atomic<int> toggles{0};
    std::thread hardware([&] {
        while (!stop.load()) {
            // The cart starts out connected, so toggle 0 takes it away, toggle 1 brings it back,
            // and so on.
            const bool connected = toggles.load() % 2 == 1;
            RunOnEngine([&] {
                // The flag and its event change within one engine run, so no request on the engine
                // thread can see one without the other.
                cart->mConnectedToHardware = connected;
                Zelka::OutputChangedEventArgs args(cart, connected);
                if (connected)
                    Zelka::Hardware()->OutputAdded.Raise(*fan, args);
                else
                    Zelka::Hardware()->OutputRemoved.Raise(*fan, args);
                Zelka::AccessoryChangedEventArgs shown(display, Zelka::AccessoryDeviceType::Enum(3));
                // Reported again on every pass although the display never left. The single entry
                // checked at the end shows that repeats add nothing.
                Zelka::Hardware()->AccessoryConnected.Raise(*Zelka::Hardware(), shown);
            });
            ++toggles;
            std::this_thread::yield();
        }
    });

    const std::pair<const char*, std::string> requests[] = {
            {"RoverlyAccessoryHandler", "getVectorDisplayStrings"},
            {"BreezelHandler", "setBZAmplitude"},
            {"RoverlyAccessoryHandler", "setVectorDisplayInfo"},
            {"BreezelHandler", "getBZSettings"},
    };
    int sent = 0;
    for (int round = 0; round < 12; ++round) {
        const int before = ReplyCount();
        for (const auto& request : requests) {
            std::string params = "{}";
            // The index starts at 1, since a fresh handler refuses 0, and rises to 12 in the last
            // round. The thrust runs from 0 to 11.
            if (request.second == "setBZAmplitude")
                params = "{\"amplitude\":" + std::to_string(round) + ",\"messageIndex\":" + std::to_string(round + 1) + "}";
            else if (request.second == "setVectorDisplayInfo")
                params = R"({"deviceID":"","vectrolMode":3,"rangeValue":)" + std::to_string(round) + R"(,"changeSign":false})";
            // The prefix keeps these ids apart from the plain numbers used by Ask. They must all
            // differ, because ReplyCount counts ids.
            Dispatch("r" + std::to_string(sent++), request.first, request.second, params);
        }
        // The next round waits for all four replies. setVectorDisplayInfo carries no index, so
        // with overlapping rounds an older range could land last and the final check for 11 would
        // depend on timing.
        ASSERT_TRUE(OstranaTest::WaitUntil([&] { return ReplyCount() >= before + 4; }, 20000));
    }
    stop = true;
    // Joined before the final checks, so that toggles and the connection state no longer change.
    hardware.join();
    EXPECT_GT(toggles.load(), 0);

    // The last pass used the count before its increment. After 3 toggles that was 2, an even
    // number, so the cart was left disconnected, and 3 % 2 == 0 gives false as well.
    const bool connected = toggles.load() % 2 == 0;
    EXPECT_TRUE(RunOnEngine([&] {
        RoverlyAccessories& handler = RoverlyAccessories::sInstance;
        ASSERT_EQ(handler.mFanOutputs.size(), 1u);
        const RoverlyOutputInfo& info = handler.mFanOutputs.at(fanId);
        EXPECT_EQ(info.mConnected, connected) << "the last report counts";
        EXPECT_EQ(info.mThrust, 11.0);
        EXPECT_TRUE(info.mChangedByUser);
        // Back to one reference: no request or event may still hold the output once all is quiet.
        // The last check below asks the same of the display's accessory.
        EXPECT_EQ(fan->GetReferenceCount(), 1);
        EXPECT_EQ(BreezelHandler::sInstance.mLastMessageIndex, 12u);
        ASSERT_EQ(handler.mVectorDisplays.size(), 1u);
        EXPECT_EQ(handler.mCurrentVectorDisplay, display->GetInterfaceEUID());
        const VectorDislayInfo& shown = handler.mVectorDisplays.at(display->GetInterfaceEUID());
        EXPECT_EQ(int(shown.mMode), 3);
        EXPECT_EQ(shown.mRanges[3], 11.0);
        EXPECT_EQ(display->GetAccessories(Zelka::AccessoryDeviceType::Enum(3))
                          .first()
                          ->GetHardwareAssetInterface()
                          ->GetReferenceCount(),
                  1);
    }));
}
