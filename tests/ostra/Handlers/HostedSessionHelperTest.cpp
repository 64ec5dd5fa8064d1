// The hosted session: while a host is connected, each sensor that finished
// adding its measurements goes to the page as its XML description in Base64,
// and that text taken back as "syncHWSensorAdded" adds a sensor of its id.
#include "Handlers/SensorHandlerFixture.h"

#include "FakeHardware.h"
#include "engine/HostedSessionHelper.h"

#include "Zelka/SensorEventArgs.h"

#include <QDomDocument>
#include <QRegularExpression>

// Adds a host that comes and goes to the sensor fixture. The helper is driven on the engine
// through OnEngine, and what it sends is read back from the scripts raised for the page.
class HostedSessionHelperTest : public SensorHandlerFixture
{
protected:
    void TearDown() override
    {
        // The helper is a single instance, so it is freed to let the next test begin without a
        // host. This happens before the base fixture takes down its own parts.
        OnEngine([] { HostedSessionHelper::FreeInstance(); });
        SensorHandlerFixture::TearDown();
    }
    static HostedSessionHelper* Helper() { return HostedSessionHelper::GetInstance(); }
    // The lambda holds both strings by reference, so it must have run before this returns.
    void Connect(const QString& session, const QString& user)
    {
        OnEngine([&] { Helper()->NotifyHostConnected(session, user); });
    }
    void Disconnect()
    {
        OnEngine([] { Helper()->NotifyHostDisconnected(); });
    }
    // The scripts of "HostSensorAdded" so far.
    QStringList SensorMessages()
    {
        // Other events are skipped and the order is kept. The list grows over the whole test, so
        // the tests compare running totals.
        QStringList messages;
        for (const QString& script : Scripts())
            if (script.contains(QStringLiteral("'HostSensorAdded'")))
                messages << script;
        return messages;
    }
    // The Base64 text of a message.
    static QString Encoded(const QString& script)
    {
        // Accepts Base64 characters alone up to the closing quote; a line break within the text
        // would spoil the match. No match gives an empty string, which callers treat as a failure.
        const QRegularExpressionMatch match =
                QRegularExpression(QStringLiteral("sensorXml64:\"([A-Za-z0-9+/=]*)\"")).match(script);
        return match.hasMatch() ? match.captured(1) : QString();
    }
};

TEST_F(HostedSessionHelperTest, AConnectedHostIsSentEachSensorAsItsXmlInBase64)
{
    // The id returned here is the source that the event must carry.
    const ExperimentUID control = MakeViewModels();
    // The host has to be there before the sensor is plugged in, or nothing would be sent for it.
    Connect(QStringLiteral("session-1"), QStringLiteral("host-1"));
    TorvuSensor* probe = PlugAlone(7);
    const QStringList messages = SensorMessages();
    ASSERT_EQ(messages.size(), 1);
    const QString encoded = Encoded(messages.first());
    ASSERT_FALSE(encoded.isEmpty()) << messages.first().toStdString();
    // Compares the complete script with the extracted text put back in, so that nothing else may
    // stand around it.
    EXPECT_EQ(messages.first(),
              Event(control, QStringLiteral("HostSensorAdded"),
                    QStringLiteral("methodName:\"sensorAdded\", params:{sensorXml64:\"%1\"}").arg(encoded)));

    const QByteArray xml = QByteArray::fromBase64(encoded.toLatin1());
    EXPECT_TRUE(xml.startsWith("<Sensor ")) << "no declaration: " << xml.toStdString();
    EXPECT_TRUE(xml.contains("\n <Measurement")) << "one blank per level: " << xml.toStdString();
    QDomDocument document;
    ASSERT_TRUE(document.setContent(xml));
    EXPECT_EQ(document.documentElement().tagName(), QStringLiteral("Sensor"));
    EXPECT_EQ(document.documentElement().attribute(QStringLiteral("ID")), QStringLiteral("7"));
    EXPECT_EQ(document.documentElement().attribute(QStringLiteral("EUID")), probe->GetUniqueID().toString());
    EXPECT_EQ(Helper()->mSessionId, QStringLiteral("session-1"));
    EXPECT_EQ(Helper()->mHostUserId, QStringLiteral("host-1"));
}

TEST_F(HostedSessionHelperTest, TheFirstHostStaysAndIsSubscribedOnce)
{
    MakeViewModels();
    Connect(QStringLiteral("first"), QStringLiteral("one"));
    // A second host while one is connected must change neither id and must not subscribe again.
    Connect(QStringLiteral("second"), QStringLiteral("two"));
    EXPECT_EQ(Helper()->mSessionId, QStringLiteral("first"));
    EXPECT_EQ(Helper()->mHostUserId, QStringLiteral("one"));
    // With two subscriptions this one sensor would produce two messages.
    PlugAlone(8);
    EXPECT_EQ(SensorMessages().size(), 1) << "one message per sensor";

    // Gone: no more messages; the ids stay until the next host.
    Disconnect();
    EXPECT_FALSE(Helper()->mIsConnected);
    EXPECT_EQ(Helper()->mSessionId, QStringLiteral("first"));
    Disconnect();
    EXPECT_FALSE(Helper()->mIsConnected) << "disconnecting again changes nothing";
    PlugAlone(8);
    // Still the message from before the disconnect; the sensor plugged in since then added none.
    EXPECT_EQ(SensorMessages().size(), 1);
    Connect(QStringLiteral("third"), QStringLiteral("three"));
    EXPECT_EQ(Helper()->mSessionId, QStringLiteral("third"));
    // Subscribing works again after a disconnect: one message from the first host's time, none in
    // between and one now make two.
    PlugAlone(8);
    EXPECT_EQ(SensorMessages().size(), 2);
}

TEST_F(HostedSessionHelperTest, ASensorAddedBeforeTheHostIsNeverSent)
{
    MakeViewModels();
    PlugAlone(7);
    // Connecting only starts listening; it does not go through the sensors that are already there.
    Connect(QStringLiteral("s"), QStringLiteral("u"));
    EXPECT_TRUE(SensorMessages().isEmpty());
}

TEST_F(HostedSessionHelperTest, WithoutTheRegistryNothingIsSentAndWithoutTheViewModelTheSourceIsNull)
{
    Connect(QStringLiteral("s"), QStringLiteral("u"));
    PlugAlone(7);
    EXPECT_TRUE(SensorMessages().isEmpty()) << "no view-model registry";
    // A registry without a view model: the message can now go out, but there is no id to name as
    // its source.
    OnEngine([] { ViewModelHandler::sInstance = new ViewModelHandler(); });
    PlugAlone(7);
    // Just the second sensor is counted, so the first was dropped and not kept for later.
    ASSERT_EQ(SensorMessages().size(), 1);
    EXPECT_TRUE(SensorMessages().first().startsWith(QStringLiteral(
            "(new EventManager()).Raise('{00000000-0000-0000-0000-000000000000}','HostSensorAdded',")));
}

TEST_F(HostedSessionHelperTest, ASensorThatCannotDescribeItselfIsNotSent)
{
    MakeViewModels();
    OnEngine([] {
        OstranaTest::FakeSensor sensor(QStringLiteral("Mute"));
        sensor.mSaveFails = true;
        // The handler is called directly with a sensor on the stack, so no host has to be
        // connected. Both calls use the same arguments and differ only in whether saving fails.
        Zelka::SensorEventArgs args(&sensor);
        Helper()->OnSensorMeasurementsAdded(*Zelka::Hardware(), args);
        sensor.mSaveFails = false;
        Helper()->OnSensorMeasurementsAdded(*Zelka::Hardware(), args);
    });
    // One message from two calls: the second shows that the sensor can be sent, so the missing one
    // is due to the failed save.
    EXPECT_EQ(SensorMessages().size(), 1);
}

TEST_F(HostedSessionHelperTest, TheSentTextTakenBackAddsASensorOfItsIdAndNamesItToTheShim)
{
    MakeViewModels();
    Connect(QStringLiteral("s"), QStringLiteral("u"));
    TorvuSensor* probe = PlugAlone(2033);
    const QStringList messages = SensorMessages();
    ASSERT_EQ(messages.size(), 1);
    const std::string encoded = Encoded(messages.first()).toStdString();
    // Counted before the text is taken back, so that sensors already unconnected do not disturb
    // the comparison below.
    const int unconnected = OnEngineValue<int>([this] { return mHardware->GetUnconnectedSensors().size(); });

    // The Base64 alphabet has no quote or backslash, so the text can be pasted into the JSON
    // without escaping.
    EXPECT_EQ(Result("syncHWSensorAdded", R"({"sensorXml64":")" + encoded + "\"}"), "true");
    // The shim must know the unique id of the original sensor, which the sent XML carries as its
    // EUID.
    EXPECT_TRUE(OnEngineValue<bool>([this, probe] { return mShim->mHostSensorsBeingAdded.contains(probe->GetUniqueID()); }));
    const Zelka::SensorCollection added = OnEngineValue<Zelka::SensorCollection>([this] { return mHardware->GetUnconnectedSensors(); });
    ASSERT_EQ(added.size(), unconnected + 1);
    // The new sensor is at the end of the collection and has the id from the XML, the same 2033
    // that was plugged in.
    EXPECT_EQ(added.last()->GetSensorID(), 2033);

    // Whatever the text holds, the host is told true.
    for (const char* text : {"", "bm90IHhtbA==", "PFNlbnNvci8+", "!!!!", "PA=="})
        EXPECT_EQ(Result("syncHWSensorAdded", std::string(R"({"sensorXml64":")") + text + "\"}"), "true") << text;
}
