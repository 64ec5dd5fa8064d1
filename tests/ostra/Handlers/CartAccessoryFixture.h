/*
 * Runs each test against a live engine thread and a live request dispatcher. SetUp writes the
 * dictionary and sensor catalogue, starts the controller, clears the handler singletons and hooks
 * OnReply to the dispatcher. A test then adds fake carts on the engine thread and sends requests
 * through Ask, which waits until OnReply has filed the reply under the request's id. Replies
 * arrive from other threads, so mMutex guards the reply map, while engine objects are touched only
 * inside RunOnEngine. TearDown lets running requests finish before it stops the dispatcher and
 * then the engine.
 */
#pragma once

// The cart accessory and fan request objects on the headless engine: the
// real data-engine thread with the hardware shim and the real hardware
// manager, carts of type 1029 as wired fakes that record the accessory calls,
// and requests through the dispatcher on pooled threads.
#include "Engine/EngineFixture.h"
#include "FakeWiredInterface.h"
#include "HardwareCatalogueFolder.h"
#include "Shim/ShimDeviceFakes.h"

#include "hardware/BreezelHandler.h"
#include "hardware/RoverlyAccessoryHandler.h"
#include "hardware/RoverlyAccessories.h"
#include "hardware/BreezelFan.h"
#include "request/JSONDocument.h"
#include "request/JSONText.h"
#include "request/ThreadDispatcher.h"

#include "Callbacks/ZCallbackWithOutput1.h"
#include "Hardware/TorvuHardware.h"
#include "Outputs/TorvuOutput.h"
#include "Wireless/BLEAccessory.h"
#include "Zelka/HardwareEventArgs.h"
#include "Zelka/IZelka.h"
#include "Zelka/InterfaceEventArgs.h"

#include <QDomDocument>
#include "Threads/ZMutex.h"

#include <atomic>
#include <functional>
#include <map>
#include <string>

using EngineTest::RunOnEngine;
using OstranaTest::FakeWiredInterface;

namespace CartTest {

// Interface 1029 has the sensors 1234 and 1240 on its own channels 0 and 1. The sensors 2025 to
// 2027 belong to no channel here, so a test puts them on a cart with Plug.
inline const char* kCatalogue = R"(<Datasheets><Sensors>
<Sensor ID="2025" Name="Cart Force" DefaultRate="10Hz"><Measurement ID="1" Name="Raw" Type="RawAnalog" DataSize="2"/>
  <Measurement ID="4" Name="Force" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="2026" Name="Cart Sideways" DefaultRate="10Hz"><Measurement ID="3" Name="Ax" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="2027" Name="Cart Motion" DefaultRate="10Hz"><Measurement ID="2" Name="Velocity" Type="RawAnalog" DataSize="2"/>
  <Measurement ID="3" Name="Acceleration" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="1234" Name="Position" DefaultRate="10Hz"><Measurement ID="1" Name="X" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="1240" Name="Push" DefaultRate="10Hz"><Measurement ID="1" Name="F" Type="RawAnalog" DataSize="2"/></Sensor>
</Sensors><Interfaces>
<Interface ID="1029"><Channel ID="0" Type="Trelis" SensorID="1234" ChannelIDTag="P"/>
<Channel ID="1" Type="Trelis" SensorID="1240" ChannelIDTag="F"/></Interface>
</Interfaces></Datasheets>)";

// Anything but a string gives a null QString, so a member of the wrong type fails the comparison
// instead of tripping an assertion in rapidjson. The explicit length keeps text with embedded zero
// bytes whole.
inline QString Text(const rapidjson::Value& value)
{
    return value.IsString() ? QString::fromUtf8(value.GetString(), int(value.GetStringLength())) : QString();
}

// The root element of the text, which the document holds.
inline QDomElement Element(QDomDocument& document, const QString& text)
{
    EXPECT_TRUE(document.setContent(text)) << text.toStdString();
    return document.documentElement();
}

} // namespace CartTest

class CartAccessoryFixture : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        OstranaTest::InstallShimDeviceFakes();
        // The dictionary and the catalogue must be on disk before StartController. The tests
        // expect the output name Fan that is set here.
        WriteDictionary(QByteArrayLiteral(R"({"0": "09", "1": "01", "4": ".", "9": "MDY", "10": "TRUE",
            "20202": "Run %d", "113511": "Vector Display", "33017": "Fan", "42102": "Motor"})"));
        ASSERT_TRUE(OstraTest::WriteFile(mResources.path() + QStringLiteral("/Sensors/datasheets.xml"),
                                         QByteArray(CartTest::kCatalogue)));
        // The catalogue of an earlier test must not stay loaded.
        OstranaTest::HardwareCatalogueFolder::Reset();
        // An ASSERT inside a helper only leaves that helper. The wrapper makes SetUp stop as well.
        ASSERT_NO_FATAL_FAILURE(StartController());
        ASSERT_TRUE(Started());
        ASSERT_TRUE(RunOnEngine([] { ResetHandlers(); }));

        ThreadDispatcher::Start();
        // Set before any request goes out, as Ask waits for replies that arrive only through this
        // callback. It points at this fixture, so the dispatcher must be stopped before the
        // fixture is destroyed, which TearDown does.
        ThreadDispatcher::sInstance->mRequestCompletionCallback = ZCallbackOut1<std::string>(
                new ZCallbackWithOutput1<CartAccessoryFixture, CartAccessoryFixture, std::string>(
                        this, &CartAccessoryFixture::OnReply));
    }
    void TearDown() override
    {
        // TearDown also runs after SetUp has failed, possibly before the dispatcher was started.
        if (ThreadDispatcher::sInstance) {
            // Requests still running use the engine and report to this fixture, so they have to
            // end while both exist.
            EXPECT_TRUE(OstranaTest::WaitUntil(
                    [] { return ThreadDispatcher::sInstance->GetActiveRequestCount() == 0; }, 20000));
            ThreadDispatcher::Stop();
        }
        // Must come before the base TearDown, since it needs the engine thread to run on.
        EXPECT_TRUE(RunOnEngine([] { ResetHandlers(); }));
        EngineFixture::TearDown();
        OstranaTest::HardwareCatalogueFolder::Reset();
    }

    // Both handlers as at program start.
    static void ResetHandlers()
    {
        RoverlyAccessories& cart = RoverlyAccessories::sInstance;
        // Reset works on the old state before the assignment below replaces it with a fresh
        // object. The fan's Reset leaves the handler's last message index alone, so the handler is
        // replaced too; otherwise an index from one test would make the next refuse its updates.
        cart.Reset();
        cart = RoverlyAccessories();
        BreezelHandler::sInstance = BreezelHandler();
        BreezelFan::sInstance = BreezelFan();
    }

    // A connected cart owned by the hardware manager, added on the engine
    // thread; accessory is the cart's own accessory kind.
    FakeWiredInterface* AddCart(int accessory, const QString& name = QString())
    {
        FakeWiredInterface* cart = nullptr;
        EXPECT_TRUE(RunOnEngine([&] {
            cart = new FakeWiredInterface(ZData::InterfaceType::Enum(1029));
            cart->mConnectedToHardware = true;
            cart->mDeviceName = name;
            cart->mAccessoryDeviceType = Zelka::AccessoryDeviceType::Enum(accessory);
            // Only kinds 2 and 3 are attached here, and before AddInterface, so the cart already
            // carries its accessory when the manager gets it. Fans and motors need an output and
            // go through AddOutputCart.
            if (accessory == 2 || accessory == 3)
                cart->AttachAccessory(Zelka::AccessoryDeviceType::Enum(accessory));
            TorvuHardware::Instance()->AddInterface(static_cast<TorvuInterface*>(cart));
        }));
        return cart;
    }
    // A cart whose fan (7) or motor (12) accessory drives its only output,
    // switching it as asked; the shim reports the output as it is added.
    TorvuOutput* AddOutputCart(int outputKind, FakeWiredInterface** made = nullptr, const QString& name = QString())
    {
        TorvuOutput* output = nullptr;
        EXPECT_TRUE(RunOnEngine([&] {
            auto* cart = new FakeWiredInterface(ZData::InterfaceType::Enum(1029));
            cart->mConnectedToHardware = true;
            cart->mDeviceName = name;
            cart->mOutputsAnswer = true;
            // Kind 7 goes with accessory type 1; every other kind passed in gets type 4, so this
            // helper suits 7 and 12 only.
            cart->mAccessoryDeviceType = Zelka::AccessoryDeviceType::Enum(outputKind == 7 ? 1 : 4);
            // The output is attached before the cart is added, because it is reported in the
            // course of adding. The returned pointer is only borrowed and should be used on the
            // engine thread.
            output = cart->AttachAccessoryOutput(Zelka::OutputDeviceType::Enum(outputKind));
            TorvuHardware::Instance()->AddInterface(static_cast<TorvuInterface*>(cart));
            if (made)
                *made = cart;
        }));
        return output;
    }
    // Forgets what reached the cart so far.
    void ClearCalls(FakeWiredInterface* cart)
    {
        EXPECT_TRUE(RunOnEngine([cart] { cart->ClearAccessoryCalls(); }));
    }
    // Puts the sensor of that datasheet id on a new channel of the cart.
    void Plug(FakeWiredInterface* cart, int sensorId)
    {
        EXPECT_TRUE(RunOnEngine([&] {
            // The new channel takes the current channel count as its number, so a cart with none
            // gets 0 and the next call gives 1.
            TorvuInterfaceChannel* channel = cart->AddChannel(cart->mChannels.size());
            EXPECT_NE(cart->AddSensor(Zelka::InterfaceChannelCollection{channel}, sensorId, false, false), nullptr);
        }));
    }
    // The request through the dispatcher; the reply parsed (null when none came).
    rapidjson::Document Ask(const char* object, const std::string& method, const std::string& params = "{}")
    {
        const std::string id = std::to_string(++mNextId);
        Dispatch(id, object, method, params);
        rapidjson::Document reply;
        // After 20 seconds without a reply the test fails and a null document comes back, so
        // callers should check Result with an ASSERT before indexing into the reply.
        if (!OstranaTest::WaitUntil([&] { return HasReply(id); }, 20000)) {
            ADD_FAILURE() << "no reply to " << method;
            return reply;
        }
        EXPECT_TRUE(JSONText::Parse(reply, ReplyText(id))) << ReplyText(id);
        return reply;
    }
    rapidjson::Document Cart(const std::string& method, const std::string& params = "{}")
    {
        return Ask("RoverlyAccessoryHandler", method, params);
    }
    rapidjson::Document Fan(const std::string& method, const std::string& params = "{}")
    {
        return Ask("BreezelHandler", method, params);
    }
    // The params are inserted as they are and must be JSON text of their own, such as {} or 7,
    // while id, object and method are put in quotes. The ASSERT leaves only this function, so a
    // refused request shows up again in Ask as a missing reply.
    void Dispatch(const std::string& id, const char* object, const std::string& method, const std::string& params)
    {
        const std::string request = R"({"id":")" + id + R"(","object":")" + object + R"(","method":")" + method
                                    + R"(","params":)" + params + "}";
        ASSERT_EQ(ThreadDispatcher::DispatchRequest(request), ThreadDispatcherError::None) << request;
    }
    bool HasReply(const std::string& id)
    {
        ZMutexLocker lock(&mMutex);
        return mReplies.count(id) != 0;
    }
    std::string ReplyText(const std::string& id)
    {
        ZMutexLocker lock(&mMutex);
        // The count check matters: operator[] on an unknown id would add an empty entry, and
        // HasReply would then claim that a reply had come.
        return mReplies.count(id) ? mReplies[id] : std::string();
    }
    // Counts ids, not replies: a second reply to the same id replaces the first.
    int ReplyCount()
    {
        ZMutexLocker lock(&mMutex);
        return int(mReplies.size());
    }
    // A missing or non-boolean result fails the test by itself, so EXPECT_FALSE(Result(...)) can't
    // pass just because the reply had no result.
    static bool Result(const rapidjson::Document& reply)
    {
        const rapidjson::Value* result = JSONText::FindMember(reply, "result");
        EXPECT_TRUE(result && result->IsBool());
        return result && result->IsBool() && result->GetBool();
    }
    // The reader runs on the engine thread and the value is copied out. T needs a default value,
    // which is returned if the run fails.
    template <typename T>
    T OnEngine(const std::function<T()>& read)
    {
        T value{};
        EXPECT_TRUE(RunOnEngine([&] { value = read(); }));
        return value;
    }

    void OnReply(std::string reply)
    {
        rapidjson::Document parsed;
        // A reply that doesn't parse is filed under an empty id, so the Ask waiting for it times
        // out. Parsing is done before taking the lock to keep other threads from waiting on it.
        const std::string id = JSONText::Parse(parsed, reply) ? JSONText::StringMember(parsed, "id") : std::string();
        ZMutexLocker lock(&mMutex);
        mReplies[id] = reply;
    }

    ZMutex mMutex;
    std::map<std::string, std::string> mReplies;
    // Raised before use, so the first id is 1. It is atomic so that several threads may ask at
    // once.
    std::atomic<int> mNextId{0};
};
