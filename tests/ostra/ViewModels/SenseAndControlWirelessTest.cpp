// The block-coding page's device commands reaching a real wireless Actuna and
// Progna: the engine's own hardware manager with the protocol driver speaking
// to a fake device byte for byte.
#include "Engine/EngineFixture.h"
#include "FakeBLEScanner.h"
#include "FakeBLESensor.h"
#include "HardwareCatalogueFolder.h"
#include "RecordingJavascriptSink.h"
#include "Shim/ShimDeviceFakes.h"

#include "blockcoding/LuaBridge.h"
#include "blockcoding/SenseAndControlViewModel.h"
#include "request/JSONDocument.h"
#include "request/JSONText.h"

#include "System/ZModuleInstance.h"
#include "TorvuBLE/TorvuBLEProtocol.h"
#include "Wireless/BLEInterface.h"
#include "Zelka/IZelka.h"

#include <QDir>
#include <QTemporaryDir>

#include <memory>

using EngineTest::RunOnEngine;

namespace {

// The two interface numbers are the ones the test classes pass to Connect: 1057 has four Trelis
// channels, S1 to S4, and 1056 has the single channel C. The sensor list is empty because no test
// here needs one.
const char kCatalogue[] = R"(<Datasheets><Sensors/><Interfaces>
<Interface ID="1057"><Channel ID="0" Type="Trelis" ChannelIDTag="S1"/><Channel ID="1" Type="Trelis" ChannelIDTag="S2"/>
<Channel ID="2" Type="Trelis" ChannelIDTag="S3"/><Channel ID="3" Type="Trelis" ChannelIDTag="S4"/></Interface>
<Interface ID="1056"><Channel ID="0" Type="Trelis" ChannelIDTag="C"/></Interface>
</Interfaces></Datasheets>)";

// The view model is built with this id and the event helpers filter recorded scripts by it, so
// both have to use the same text.
const char kModelID[] = "{5e5e5e5e-0000-4000-8000-000000000115}";

// A derived SetUp runs EngineFixture::SetUp and then Connect; the helpers work only after that.
// ActunaEvents and StatusEvents share mMark, so calling either one also consumes the events the
// other would have returned.
class SenseAndControlWirelessFixture : public EngineFixture
{
protected:
    // Answers the device-script status query (command 62) with the three bytes: running, position, stored.
    static FakeBLECommandHandler StatusAnswer(const char* hex)
    {
        // The bytes are captured by value because the handler is stored in the fake's
        // configuration and runs long after this call has returned. "010501" becomes the three
        // bytes 01 05 01.
        const QByteArray bytes = QByteArray::fromHex(hex);
        return [bytes](int, int code, const QByteArray&, QByteArray& reply, int& status) {
            // For another command code the handler returns false and leaves reply and status as
            // they were.
            if (code != TorvuBLEProtocol::READ_TORVUCODE_STATUS)
                return false;
            reply = bytes;
            status = 0;
            return true;
        };
    }
    // Brings up the engine with one fake device of the given type, waits until the hardware
    // manager has it connected, and only then builds the sink and the view model. The events of
    // this first connection therefore come before the sink exists.
    void Connect(int interfaceType)
    {
        OstranaTest::InstallShimDeviceFakes();
        ASSERT_TRUE(mStaging.isValid());
        // Kept so that TearDown can put it back, since the staging path is static and would
        // otherwise point into a deleted temporary folder for later tests.
        mOldStaging = ZModuleInstance::sExperimentStagingPath;
        ZModuleInstance::SetExperimentStagingPath(QDir(mStaging.path()));
        ZModuleInstance::CreateStagingSubDirectories();
        mCatalogueXml = QByteArray(kCatalogue);
        OstranaTest::HardwareCatalogueFolder::Reset();
        // A fatal assertion inside StartEngine returns only from StartEngine, so the wrapper is
        // needed to end Connect as well. Fakes, staging folder and catalogue text are all set
        // before this point.
        ASSERT_NO_FATAL_FAILURE(StartEngine());

        mScanner = std::make_unique<FakeBLEScanner>();
        mScanner->Install();
        FakeBLESensorConfig config;
        config.mInterfaceType = interfaceType;
        config.mSensorIds[0] = {};
        // The device-script status: stopped, at position 0, nothing stored.
        config.mHandler = StatusAnswer("000000");
        // The fixture keeps this pointer only to inspect the fake and never deletes it; the object
        // is handed to the scanner below.
        mFake = new FakeBLESensor(config);
        mFake->mConnected = true;
        mFake->mLastSeen = IBLEDevice::Now();
        mScanner->AddSensor(mFake);
        // One poll is not enough: the manager first announces a device and then connects it. The
        // fake is flushed before each poll so that traffic from the previous round has been dealt
        // with, and the poll itself runs on the engine.
        for (int poll = 0; poll < 2; ++poll) {
            mFake->Flush();
            ASSERT_TRUE(RunOnEngine([] { Zelka::Hardware()->PollForConnections(); }));
        }
        mFake->Flush();
        // The interface is picked by type as well as by connection, and its id is kept in braces,
        // the form the requests and events carry. The sink is made before the model so that it is
        // there for whatever the model raises.
        ASSERT_TRUE(RunOnEngine([this, interfaceType] {
            for (Zelka::IInterface* candidate : Zelka::Hardware()->GetInterfaces()) {
                auto* wireless = dynamic_cast<BLEInterface*>(candidate);
                if (wireless && wireless->IsConnected() && int(wireless->GetInterfaceType()) == interfaceType)
                    mDeviceID = wireless->GetInterfaceEUID().toString(QUuid::WithBraces).toStdString();
            }
            mSink = std::make_unique<RecordingJavascriptSink>();
            mModel = std::make_unique<SenseAndControlViewModel>(ExperimentUID(QLatin1String(kModelID)));
        }));
        // Without a match the id stays empty and each later request would name no device, so the
        // test stops here.
        ASSERT_FALSE(mDeviceID.empty());
    }
    void TearDown() override
    {
        // The model goes before the sink, and both on the engine where they were made. EXPECT is
        // used so that a failure here does not skip the rest of the cleanup.
        EXPECT_TRUE(RunOnEngine([this] {
            mModel.reset();
            mSink.reset();
        }));
        // This flag is static and outlives the test, so it is put back for the next one.
        LuaBridge::sIgnoreHardwareErrors = false;
        EngineFixture::TearDown();
        // The engine is gone, and with it the interface that spoke to the fake.
        OstranaTest::ShimScanner().Install();
        // Freed only after the engine is down and the shim scanner is installed again, so nothing
        // is left using the fake one.
        mScanner.reset();
        OstranaTest::HardwareCatalogueFolder::Reset();
        ZModuleInstance::sExperimentStagingPath = mOldStaging;
    }

    // The result of the request with the device's id, compact.
    std::string Function(int function, const std::string& members = std::string())
    {
        // The extra members must begin with a comma, because they are pasted in behind the id.
        // Function(58, ",\"start\":false") sends
        // {"Function":58,"interfaceEUID":"{...}","start":false}.
        const std::string params = "{\"Function\":" + std::to_string(function) + ",\"interfaceEUID\":\"" + mDeviceID
                                   + "\"" + members + "}";
        std::string text;
        EXPECT_TRUE(RunOnEngine([&] {
            rapidjson::Document document;
            EXPECT_TRUE(JSONText::Parse(document, params)) << params;
            JSONDocument reply("t");
            mModel->HandleRequest(document, reply);
            // A reply without a result gives an empty string, which differs from an empty object,
            // "{}".
            const rapidjson::Value* result = JSONText::FindMember(reply, "result");
            if (!result)
                return;
            rapidjson::StringBuffer buffer;
            rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
            result->Accept(writer);
            text.assign(buffer.GetString(), buffer.GetSize());
        }));
        return text;
    }
    // The frames written to the device's command characteristic since the last call, in hex.
    QStringList CommandFrames()
    {
        // Flushing first makes sure that writes still under way are in the list before it is read
        // and cleared. Tests also call this just to drop frames they do not care about.
        mFake->Flush();
        QStringList frames;
        for (const FakeBLESensor::Written& written : mFake->WritesTo(TorvuBLEProtocol::kIndexCommand))
            frames << QString::fromLatin1(written.mBytes.toHex(' '));
        mFake->ClearWrites();
        return frames;
    }
    // The frames of one command code only.
    QStringList FramesOf(int code)
    {
        QStringList frames;
        // The code is matched as two hex digits, so 61 looks for frames starting with "3d". Frames
        // of other codes are lost too, as CommandFrames empties the whole list.
        for (const QString& frame : CommandFrames())
            if (frame.startsWith(QStringLiteral("%1").arg(code, 2, 16, QLatin1Char('0'))))
                frames << frame;
        return frames;
    }
    // The program image as the device's flash received it.
    QByteArray Flashed(int from)
    {
        mFake->Flush();
        QByteArray bytes;
        const QVector<QPair<quint32, QByteArray>> writes = mFake->FlashWrites();
        // The flash list is not cleared between calls, so the caller notes its size before a
        // command and passes it as the start. The data is joined, so how the image was split into
        // writes does not matter; the addresses are not looked at.
        for (int i = from; i < writes.size(); ++i)
            bytes += writes[i].second;
        return bytes;
    }
    // The names and argument texts of the view model's Actuna events since the last call.
    QStringList ActunaEvents()
    {
        QStringList events;
        EXPECT_TRUE(RunOnEngine([&] {
            const QString prefix = QStringLiteral("(new EventManager()).Raise('%1','").arg(QLatin1String(kModelID));
            for (const QString& script : mSink->Scripts().mid(mMark)) {
                if (!script.startsWith(prefix + QStringLiteral("BlocklyActuna")))
                    continue;
                // With the prefix gone, the rest is name, "',{", arguments and three closing
                // characters. For a name of 20 and arguments of 13 characters the size is 39, and
                // 39 - 20 - 6 gives back the 13.
                const QString rest = script.mid(prefix.size());
                const int nameEnd = rest.indexOf(QStringLiteral("',{"));
                events << rest.left(nameEnd) + QLatin1Char(' ') + rest.mid(nameEnd + 3, rest.size() - nameEnd - 6);
            }
            // The mark moves past all scripts recorded so far, including those the filter skipped.
            mMark = mSink->Count();
        }));
        return events;
    }
    QStringList StatusEvents()
    {
        QStringList events;
        EXPECT_TRUE(RunOnEngine([&] {
            const QString prefix = QStringLiteral("(new EventManager()).Raise('%1','BlocklyActunaStatusChanged',{")
                                           .arg(QLatin1String(kModelID));
            // The prefix here already holds the event name and the opening brace, so only the
            // argument text is returned, less the three closing characters.
            for (const QString& script : mSink->Scripts().mid(mMark))
                if (script.startsWith(prefix))
                    events << script.mid(prefix.size(), script.size() - prefix.size() - 3);
            mMark = mSink->Count();
        }));
        return events;
    }

    QTemporaryDir mStaging;
    QDir mOldStaging;
    std::unique_ptr<FakeBLEScanner> mScanner;
    FakeBLESensor* mFake = nullptr;
    std::string mDeviceID;
    std::unique_ptr<RecordingJavascriptSink> mSink;
    std::unique_ptr<SenseAndControlViewModel> mModel;
    // Number of recorded scripts already consumed by either event helper.
    int mMark = 0;
};

class SenseAndControlWirelessActunaTest : public SenseAndControlWirelessFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(Connect(1057));
    }
};

// The steps build on each other: each one expects the upload and run state the previous one left
// behind.
TEST_F(SenseAndControlWirelessActunaTest, TheDeviceScriptIsUploadedStartedStoppedAndClearedAsTheDeviceReceivesIt)
{
    const QString id = QLatin1Char('"') + QString::fromStdString(mDeviceID) + QLatin1Char('"');
    // Frames and events left from connecting are dropped so that the comparisons below see only
    // their own command.
    CommandFrames();
    StatusEvents();

    // 57: the image with its header lands in the script flash as it is.
    int before = 0;
    before = mFake->FlashWrites().size();
    EXPECT_EQ(Function(57, ",\"torvucode\":\"add\\nsub\""), "{\"HWConnectError\":false,\"cmdResult\":true}");
    // The first ten bytes are the header, as the empty program further down shows, and 01 02 are
    // the two assembled instructions.
    EXPECT_EQ(Flashed(before).toHex(' '), QByteArray("5c 4a 02 00 00 00 fc ff 00 00 01 02"));
    // Uploading alone does not start the program, so it is reported as stored but not executing.
    EXPECT_EQ(StatusEvents(), QStringList({"interfaceUUID:" + id + ", codeUploaded:true, codeExecuting:false"}));
    CommandFrames();

    // 50 and 58: command 61 with its two flags.
    EXPECT_EQ(Function(50, ",\"command\":1"), "{\"cmdResult\":true}");
    // Function 50 sets both flags, while function 58 with start true sets only the first and sends
    // 3d 01 00.
    EXPECT_EQ(FramesOf(TorvuBLEProtocol::EXECUTE_TORVUCODE), QStringList({"3d 01 01"}));
    EXPECT_EQ(StatusEvents(), QStringList({"interfaceUUID:" + id + ", codeUploaded:true, codeExecuting:true"}));
    EXPECT_EQ(Function(58, ",\"start\":false"), "{\"HWConnectError\":false,\"cmdResult\":true}");
    EXPECT_EQ(FramesOf(TorvuBLEProtocol::EXECUTE_TORVUCODE), QStringList({"3d 00 00"}));
    EXPECT_EQ(StatusEvents(), QStringList({"interfaceUUID:" + id + ", codeUploaded:true, codeExecuting:false"}));
    EXPECT_EQ(Function(58, ",\"start\":true"), "{\"HWConnectError\":false,\"cmdResult\":true}");
    EXPECT_EQ(FramesOf(TorvuBLEProtocol::EXECUTE_TORVUCODE), QStringList({"3d 01 00"}));
    StatusEvents();

    // 59: a single zero byte.
    before = mFake->FlashWrites().size();
    EXPECT_EQ(Function(59), "{\"HWConnectError\":false,\"cmdResult\":true}");
    EXPECT_EQ(Flashed(before).toHex(' '), QByteArray("00"));
    // The program had just been started by function 58, so clearing has to withdraw both states,
    // not only the stored one.
    EXPECT_EQ(StatusEvents(), QStringList({"interfaceUUID:" + id + ", codeUploaded:false, codeExecuting:false"}));

    // An empty program: the header alone.
    before = mFake->FlashWrites().size();
    EXPECT_EQ(Function(57, ",\"torvucode\":\"\""), "{\"HWConnectError\":false,\"cmdResult\":true}");
    EXPECT_EQ(Flashed(before).toHex(' '), QByteArray("5c 4a 00 00 00 00 ff ff 00 00"));

    // A text that does not assemble sends nothing.
    CommandFrames();
    before = mFake->FlashWrites().size();
    // The connection is fine and only the command failed, so the two members of the answer differ.
    // Assembly is done before anything is written, which the two empty lists below confirm.
    EXPECT_EQ(Function(57, ",\"torvucode\":\"no such mnemonic\""), "{\"HWConnectError\":false,\"cmdResult\":false}");
    EXPECT_EQ(Flashed(before), QByteArray());
    EXPECT_EQ(CommandFrames(), QStringList());
}

TEST_F(SenseAndControlWirelessActunaTest, ASecondActunaIsAnnouncedQualifiedWithItsStatusReadFromTheDevice)
{
    // Moves the mark, so that the list read later starts with the arrival of the second device.
    ActunaEvents();
    FakeBLESensorConfig config;
    // Name and serial number are given here so that the two Actunas can be told apart.
    config.mName = QStringLiteral("Actuna 222-333");
    config.mDeviceNames[0] = "Actuna 222-333";
    config.mDeviceNames[1] = "A>2";
    config.mSerialNumber = 222333;
    config.mInterfaceType = 1057;
    config.mSensorIds[0] = {};
    // Running, at position 5, a program stored.
    config.mHandler = StatusAnswer("010501");
    auto* second = new FakeBLESensor(config);
    second->mConnected = true;
    second->mLastSeen = IBLEDevice::Now();
    mScanner->AddSensor(second);
    // Both fakes are flushed in each round, because the poll deals with the first device as well
    // as the new one.
    for (int poll = 0; poll < 2; ++poll) {
        second->Flush();
        mFake->Flush();
        ASSERT_TRUE(RunOnEngine([] { Zelka::Hardware()->PollForConnections(); }));
    }
    second->Flush();
    std::string secondID;
    QString firstName;
    QString secondName;
    // The expected names are built by the view model's own function once both devices are
    // connected. The interface whose id is mDeviceID is the first; the other one is the newcomer.
    ASSERT_TRUE(RunOnEngine([&] {
        for (Zelka::IInterface* candidate : Zelka::Hardware()->GetInterfaces()) {
            auto* wireless = dynamic_cast<BLEInterface*>(candidate);
            if (!wireless || int(wireless->GetInterfaceType()) != 1057)
                continue;
            const std::string id = wireless->GetInterfaceEUID().toString(QUuid::WithBraces).toStdString();
            if (id == mDeviceID) {
                firstName = SenseAndControlViewModel::BuildInterfaceName(wireless, true);
            } else {
                secondID = id;
                secondName = SenseAndControlViewModel::BuildInterfaceName(wireless, true);
            }
        }
    }));
    ASSERT_FALSE(secondID.empty());
    // The real manager announces the device before it is connected and has its device id, then
    // connects it: the new one comes in plain and is renamed once its id is known.
    const QStringList events = ActunaEvents();
    QStringList names;
    for (const QString& event : events)
        names << event.section(QLatin1Char(' '), 0, 0);
    // Fatal on a mismatch, because the checks below index events 0 to 5.
    ASSERT_EQ(names, QStringList({"BlocklyActunaAdded", "BlocklyActunaRenamed", "BlocklyActunaChanged",
                                  "BlocklyActunaRenamed", "BlocklyActunaConnected", "BlocklyActunaStatusChanged"}))
            << events.join('\n').toStdString();
    const QString first = QString::fromStdString(mDeviceID);
    const QString other = QString::fromStdString(secondID);
    EXPECT_TRUE(events[0].contains(QStringLiteral("interfaceUUID:\"%1\"").arg(other))) << events[0].toStdString();
    // The arrival of a second Actuna renames the first one too. Its zeros come from the status
    // bytes 00 00 00.
    EXPECT_EQ(events[1], QStringLiteral("BlocklyActunaRenamed interfaceName:\"%1\",interfaceUUID:\"%2\", connected:1, "
                                        "codeUploaded:0, codeExecuting:0,configFlags:0")
                                 .arg(firstName, first));
    EXPECT_EQ(events[2], QStringLiteral("BlocklyActunaChanged interfaceUUID:\"%1\",configFlags:0").arg(other));
    // The two ones come from the first and last status bytes of 01 05 01; the position in between
    // does not appear in the event.
    EXPECT_EQ(events[3], QStringLiteral("BlocklyActunaRenamed interfaceName:\"%1\",interfaceUUID:\"%2\", connected:1, "
                                        "codeUploaded:1, codeExecuting:1,configFlags:0")
                                 .arg(secondName, other));
    EXPECT_TRUE(events[4].startsWith(QStringLiteral("BlocklyActunaConnected interfaceName:\"%1\"").arg(secondName)));
    // Read from the device by command 62: running, a program stored.
    EXPECT_EQ(events[5], QStringLiteral("BlocklyActunaStatusChanged interfaceUUID:\"%1\", codeUploaded:1, codeExecuting:1")
                                 .arg(other));
    EXPECT_NE(firstName, secondName);
}

class SenseAndControlWirelessPrognaTest : public SenseAndControlWirelessFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(Connect(1056));
    }
};

TEST_F(SenseAndControlWirelessPrognaTest, TheLedCommandsReachTheDeviceAsItsCustomCommands)
{
    CommandFrames();
    // Rows are flipped: y 0 is device row 4, so x 2 gives 4 * 5 + 2 = 22, hex 16. The points (0,0)
    // and (4,4) become LEDs 20 and 4, hence bits 20 and 4 in 10 00 10, low byte first; with clear
    // false the fourth byte is c0 as well. Intensity is not linear: 10 gives 255, 5 gives 75 and 1
    // gives 5.
    const struct
    {
        int code;
        const char* members;
        const char* frame;
    } cases[] = {
        // LED 22 (device row 4, column 2) at 255.
        {46, ",\"x\":2,\"y\":0,\"intensity\":10", "37 02 16 ff"},
        {47, ",\"coordinates\":\"0 0 4 4\",\"clear\":false,\"intensity\":10", "37 03 10 00 10 c0 ff"},
        {47, ",\"coordinates\":\"0 0 4 4\",\"clear\":true,\"intensity\":1", "37 03 10 00 10 00 05"},
        {48, ",\"bitflags\":5,\"intensity\":5", "37 03 05 00 00 00 4b"},
        {49, ",\"r\":10,\"g\":0,\"b\":0", "37 03 ff 00 00 80 00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Function(c.code, c.members), "{\"cmdResult\":true}") << c.code << c.members;
        // Exactly one frame per command is expected, and reading it empties the list for the next
        // case.
        EXPECT_EQ(CommandFrames(), QStringList({QLatin1String(c.frame)})) << c.code << c.members;
    }
    // Off the matrix: the interface refuses, nothing is sent.
    EXPECT_EQ(Function(46, ",\"x\":2,\"y\":5,\"intensity\":10"), "{\"cmdResult\":false}");
    EXPECT_EQ(CommandFrames(), QStringList());
    // A Progna is no Actuna.
    EXPECT_EQ(Function(59), "{\"HWConnectError\":true,\"cmdResult\":false}");
    EXPECT_EQ(CommandFrames(), QStringList());
}

} // namespace
