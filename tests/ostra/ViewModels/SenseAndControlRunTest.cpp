// Program runs, code outputs, references on the hardware the blocks use, and
// measurement reads, as the block-coding page asks for them.
#include "SenseAndControlFixture.h"

#include "DataSets/IDataEdit.h"
#include "Events/ZDelegate.h"
#include "Events/ZEventHandlerHost.h"
#include "blockcoding/LuaBridge.h"
#include "DataSets/IDataRead.h"
#include "blockcoding/LuaThread.h"
#include "Sources/ZDataSourceTypes.h"
#include "Values/ZStringValue.h"

#include <QElapsedTimer>
#include <QThread>

#include <functional>

using SenseTest::Braced;

namespace {

// Polls the condition about once a millisecond and gives up after ten seconds. The condition runs
// on the calling thread, so one that reads repository data has to make its own trip through
// RunOnEngine, as written() in the queueing test does.
bool WaitFor(const std::function<bool()>& condition)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        // The deadline is looked at only after the condition has failed, so the condition is tried
        // at least once, and one that comes true late in a slow evaluation still counts as met.
        if (clock.elapsed() > 10000)
            return false;
        QThread::msleep(1);
    }
    return true;
}

// The accessory types of the hardware manager's accessory-connected events.
class AccessoryRecorder : public ZEventHandlerHost
{
public:
    // The delegate keeps the address of this object, so the recorder has to stay where it was
    // built. The test holds it in a unique_ptr and both creates and resets it on the engine.
    explicit AccessoryRecorder(Zelka::IZelka& hardware)
    {
        hardware.AccessoryConnected.Subscribe(
                ZTwoArgDelegate<AccessoryRecorder, AccessoryRecorder, Zelka::IZelka&, Zelka::AccessoryChangedEventArgs&>(
                        this, &AccessoryRecorder::OnConnected));
    }
    // Types are kept as plain ints in order of arrival, so a test can compare the whole sequence
    // and a mismatch prints readable numbers.
    void OnConnected(Zelka::IZelka&, Zelka::AccessoryChangedEventArgs& args) { mTypes.push_back(int(args.mType)); }
    std::vector<int> mTypes;
};

class SenseAndControlRunTest : public SenseAndControlFixture
{
protected:
    // The flag is static and outlives the fixture object. The test of run errors switches ignoring
    // on partway and can leave early through an ASSERT, so without this reset a later test in the
    // same process could start with hardware errors ignored.
    void TearDown() override
    {
        LuaBridge::sIgnoreHardwareErrors = false;
        SenseAndControlFixture::TearDown();
    }
    // Makes a run by starting a collection and stopping it at once, so no time is spent measuring.
    // The tests that write to or read from a latest data set call this first. A failing ASSERT
    // leaves only this helper, not the test that called it.
    void Record(unsigned int number)
    {
        ASSERT_TRUE(RunOnEngine([&] {
            mRepository->StartCollectingRunData(ZData::DataParameter::DataGroup::Run, number, QStringLiteral("Run"),
                                                ZData::RecordingMode::Continuous, 0.0, false, ZData::MaxTimeValue);
            mRepository->StopCollectingRunData();
        }));
    }
    // Waits until the program has ended on its own.
    bool Ended()
    {
        // This looks at the thread's running flag directly, without going through the engine. It
        // says that the Lua thread is done, not that the engine has dealt with everything that
        // followed from it.
        return WaitFor([this] { return !mModel->GetLuaThread()->IsRunning(); });
    }
    // The result is null when no source has the name, and tests use that to prove absence. The
    // calls in these tests are made inside RunOnEngine blocks.
    ZData::IDataSource* Named(const QString& name)
    {
        return mRepository->FindDataSource(name, 2);
    }
    std::string Id(const ExperimentUID& id) { return Quote(Braced(id)); }
    // Gives the id in braces and quotes, ready to paste into a request. It enters the engine by
    // itself, so tests call it outside their own RunOnEngine blocks. The text is a copy and stays
    // usable after the source is renamed or removed. An unknown name records a failure and gives
    // an empty string.
    std::string IdOf(const QString& name)
    {
        std::string text;
        EXPECT_TRUE(RunOnEngine([&] {
            ZData::IDataSource* source = Named(name);
            EXPECT_NE(source, nullptr) << name.toStdString();
            if (source)
                text = Id(source->GetID());
        }));
        return text;
    }
};

TEST_F(SenseAndControlRunTest, AnEmptyProgramDoesNotStartAndAStopWithoutARunTouchesNothing)
{
    FakeInterface* progna = nullptr;
    FakeInterface* wired = nullptr;
    ASSERT_TRUE(RunOnEngine([&] {
        progna = AddDevice(1056);
        wired = AddDevice(6);
        // The output is switched on so that a stop which did act on the hardware would leave calls
        // behind: the next test shows that a real stop sets such an output to 0 V and disables it.
        AddOutput(wired, 6)->mEnabled = true;
    }));
    // A refused start must also skip the preparation of the outputs. The empty call lists below
    // cover that as well as the stop.
    EXPECT_EQ(Function(24, "\"Lua\":\"\""), "{\"started\":false}");
    EXPECT_EQ(Function(25), "{\"LastError\":0,\"LastErrorStr\":\"\"}");
    ASSERT_TRUE(RunOnEngine([&] {
        EXPECT_FALSE(mModel->IsLuaRunning());
        EXPECT_EQ(progna->mDeviceCalls, QStringList());
        EXPECT_EQ(wired->mDeviceCalls, QStringList());
    }));
}

// The loop never returns control by itself, so the program can end only if the stop request breaks
// into it.
TEST_F(SenseAndControlRunTest, AnEndlessProgramStopsWithoutErrorAndEveryDeviceIsSwitchedOffInOrder)
{
    FakeInterface* progna = nullptr;
    FakeInterface* actuna = nullptr;
    FakeInterface* cart = nullptr;
    FakeInterface* wired = nullptr;
    FakeOutput* output = nullptr;
    std::unique_ptr<AccessoryRecorder> accessories;
    ASSERT_TRUE(RunOnEngine([&] {
        progna = AddDevice(1056);
        actuna = AddDevice(1057);
        cart = AddDevice(1029);
        wired = AddDevice(6);
        output = AddOutput(wired, 6);
        output->mEnabled = true;
        output->mVoltage = 3.0;
        AddOutput(cart, 7, QStringLiteral("Fan"));
        AddOutput(cart, 12, QStringLiteral("Motor"));
        // The recorder subscribes after the fan and the motor have been added, so its list holds
        // only the events raised by the start of the program.
        accessories = std::make_unique<AccessoryRecorder>(*mHardware);
    }));
    EXPECT_EQ(Function(24, "\"Lua\":\"while true do end\""), "{\"started\":true}");
    ASSERT_TRUE(RunOnEngine([&] {
        EXPECT_TRUE(mModel->IsLuaRunning());
        // Each output at 0 V before the run; the fan and the motor count as connected accessories.
        EXPECT_EQ(wired->mDeviceCalls, QStringList({"SetOutputVoltage(0)"}));
        EXPECT_EQ(cart->mDeviceCalls, QStringList({"SetOutputVoltage(0)", "SetOutputVoltage(0)"}));
        // The fan was added before the motor, so its type 1 comes before type 4. The output on the
        // wired device raises no event.
        EXPECT_EQ(accessories->mTypes, std::vector<int>({1, 4}));
        for (FakeInterface* device : {progna, actuna, cart, wired})
            device->mDeviceCalls.clear();
    }));
    EXPECT_EQ(Function(25), "{\"LastError\":0,\"LastErrorStr\":\"\"}");
    ASSERT_TRUE(RunOnEngine([&] {
        EXPECT_FALSE(mModel->IsLuaRunning());
        EXPECT_FALSE(mModel->GetLuaThread()->IsRunning());
        // The Lua thread's own clean-up first, then the view model's switch-off.
        const QStringList prognaOff = {"SetPrognaLEDs(0x00000000,0)", "SetPrognaLEDs(0x80000000,0)"};
        // Only the last two calls are compared, because the number of calls made before them by
        // the thread's clean-up is not fixed here. The full list is printed if the tail differs.
        EXPECT_EQ(progna->mDeviceCalls.mid(progna->mDeviceCalls.size() - 2), prognaOff)
                << progna->mDeviceCalls.join(' ').toStdString();
        EXPECT_EQ(actuna->mDeviceCalls.last(), QStringLiteral("StopActunaAccessories()"));
        const QStringList outputOff = {"SetOutputVoltage(0)", "SetOutputEnabled(false)"};
        EXPECT_EQ(wired->mDeviceCalls.mid(wired->mDeviceCalls.size() - 2), outputOff)
                << wired->mDeviceCalls.join(' ').toStdString();
        // The cart has two outputs with two calls each, so the last four calls are 0 V, off, 0 V,
        // off: one output is finished before the next is begun.
        EXPECT_EQ(cart->mDeviceCalls.mid(cart->mDeviceCalls.size() - 4), outputOff + outputOff)
                << cart->mDeviceCalls.join(' ').toStdString();
        EXPECT_FALSE(output->mEnabled);
        for (FakeInterface* device : {progna, actuna, cart, wired})
            device->mDeviceCalls.clear();
    }));
    // Stopped again: nothing runs, nothing is touched.
    EXPECT_EQ(Function(25), "{\"LastError\":0,\"LastErrorStr\":\"\"}");
    ASSERT_TRUE(RunOnEngine([&] {
        for (FakeInterface* device : {progna, actuna, cart, wired})
            EXPECT_EQ(device->mDeviceCalls, QStringList());
        // The recorder is destroyed on the engine, where it subscribed, instead of at the end of
        // the test body on the test thread.
        accessories.reset();
    }));
}

// Each case runs one program to its end and then reads the outcome from the answer to the stop
// request. All cases share one model, so the table also shows that an error does not linger: the
// case expecting 0 comes right after one that ended with 3.
TEST_F(SenseAndControlRunTest, ARunEndsWithItsHardwareErrorOrItsScriptErrorAndTheIgnoreSwitchLetsItPass)
{
    // The id is well formed but belongs to no device here, so the bridge calls fail on the lookup
    // and not on the format.
    const std::string missing = "{00000000-0000-4000-8000-000000000001}";
    struct Case
    {
        const char* ignore;
        std::string program;
        std::string stop;
    };
    // Level 0 in error('boom', 0) keeps Lua from adding a position, so the message is the bare
    // word. A syntax error has the program text as its chunk name, with its quotes escaped for
    // JSON. Even that program is answered with started true, since the error is reported only by
    // the stop. The last three rows make the same call with ignoring off, on and off again.
    const Case cases[] = {
        {nullptr, "LuaBridgeZeroSensor('" + missing + "')", "{\"LastError\":1,\"LastErrorStr\":\"\"}"},
        {nullptr, "error('boom', 0)", "{\"LastError\":6,\"LastErrorStr\":\"boom\"}"},
        {nullptr, "x = =", "{\"LastError\":6,\"LastErrorStr\":\"[string \\\"x = =\\\"]:1: unexpected symbol near '='\"}"},
        {nullptr, "LuaBridgeSetOutputVoltage('" + missing + "', 1)", "{\"LastError\":3,\"LastErrorStr\":\"\"}"},
        {"true", "LuaBridgeSetOutputVoltage('" + missing + "', 1) passed = true", "{\"LastError\":0,\"LastErrorStr\":\"\"}"},
        {"false", "LuaBridgeSetOutputVoltage('" + missing + "', 1)", "{\"LastError\":3,\"LastErrorStr\":\"\"}"},
    };
    for (const Case& c : cases) {
        // A null entry sends no request and leaves the switch as the previous case left it. The
        // order of the rows therefore matters: the "false" row has to undo the "true" row before
        // it.
        if (c.ignore) {
            EXPECT_EQ(Function(36, std::string("\"IgnoreHardwareErrors\":") + c.ignore), "{\"result\":true}");
        }
        EXPECT_EQ(Function(24, "\"Lua\":" + Json(QString::fromStdString(c.program))), "{\"started\":true}") << c.program;
        ASSERT_TRUE(Ended()) << c.program;
        // An empty trip through the engine after the thread has ended, so that work already
        // waiting there can be handled before the stop request asks for the error.
        ASSERT_TRUE(RunOnEngine([] {}));
        EXPECT_EQ(Function(25), c.stop) << c.program;
    }
}

// The first program sets the global only as its very last step, after the sleep. The second
// asserts it, so it passes only if it starts after the first has finished and sees the same
// globals. Run side by side or in a fresh state, it would fail with a script error and the final
// stop would not report 0.
TEST_F(SenseAndControlRunTest, ASecondStartQueuesItsTextAndTheSwitchDoesNotStopIt)
{
    Record(1);
    ASSERT_EQ(Function(1, "\"name\":\"Done\""), "{\"result\":true}");
    // The id arrives in double quotes. Single quotes make it a Lua string literal that needs no
    // further escaping within the JSON text.
    const QString done = QString::fromStdString(IdOf("Done")).replace('"', '\'');
    // Counts the values in the output's latest data set and gives 0 while the output or its data
    // cannot be found, so it can be polled from the start.
    const auto written = [&] {
        unsigned int size = 0;
        EXPECT_TRUE(RunOnEngine([&] {
            auto* output = dynamic_cast<ZData::IDataMeasurement*>(Named("Done"));
            ZData::IDataRead* read = output ? output->GetData(output->GetLatestDataSetID()) : nullptr;
            size = read ? read->GetDataSize() : 0;
        }));
        return size;
    };
    // The switch is turned off before either program is sent, yet both starts are accepted and
    // both programs run.
    EXPECT_EQ(Function(37, "\"enabled\":false"), "{}");
    EXPECT_EQ(Function(24, "\"Lua\":" + Json(QStringLiteral("LuaBridgeWriteTextUED(%1, 'a') LuaBridgeSleep(300) first = 1")
                                                     .arg(done))),
              "{\"started\":true}");
    // Seeing the first value proves that the first program is already under way, with its sleep
    // still ahead or in progress. Sending the second text without this wait would not reliably
    // test the queue.
    ASSERT_TRUE(WaitFor([&] { return written() == 1; }));
    // While the first runs, the second text is handed over; it runs once the first has ended.
    EXPECT_EQ(Function(24, "\"Lua\":" + Json(QStringLiteral("assert(first == 1) LuaBridgeWriteTextUED(%1, 'b')").arg(done))),
              "{\"started\":true}");
    ASSERT_TRUE(WaitFor([&] { return written() == 2; }));
    ASSERT_TRUE(Ended());
    EXPECT_EQ(Function(25), "{\"LastError\":0,\"LastErrorStr\":\"\"}");
}

TEST_F(SenseAndControlRunTest, CodeOutputsAreCreatedUnderFreeNamesOnly)
{
    Record(1);
    ASSERT_TRUE(RunOnEngine([&] {
        mRepository->AddUserEnteredData(QStringLiteral("Height"), ZData::DataType::Numeric, true);
    }));
    // The numeric member tells which kind was asked for, not what holds the name: Height is
    // numeric, yet request 1 answers false and request 3 answers true.
    EXPECT_EQ(Function(1, "\"name\":\"Height\""), "{\"result\":false,\"numeric\":false,\"Name\":\"Height\"}");
    EXPECT_EQ(Function(3, "\"name\":\"Height\""), "{\"result\":false,\"numeric\":true,\"Name\":\"Height\"}");
    EXPECT_EQ(Function(1, "\"name\":\"Log\""), "{\"result\":true}");
    EXPECT_EQ(Function(3, "\"name\":\"Speed\""), "{\"result\":true}");
    EXPECT_EQ(Function(1, "\"name\":\"\""), "{\"result\":true}") << "nothing made, still true";
    ASSERT_TRUE(RunOnEngine([&] {
        for (const char* name : {"Log", "Speed"}) {
            auto* measurement = dynamic_cast<ZData::IDataMeasurement*>(Named(QLatin1String(name)));
            // An ASSERT inside the lambda leaves only the lambda. It keeps the next line from
            // using a null pointer, and the rest of the test still runs.
            ASSERT_NE(measurement, nullptr) << name;
            EXPECT_EQ(int(measurement->GetDataSourceType()), 1013) << name;
        }
        // Both outputs have the same source type, so the data type is what separates the text
        // output of request 1 from the numeric one of request 3.
        EXPECT_EQ(dynamic_cast<ZData::IDataMeasurement*>(Named("Log"))->GetDataType(), ZData::DataType::Enum(2));
        EXPECT_EQ(dynamic_cast<ZData::IDataMeasurement*>(Named("Speed"))->GetDataType(), ZData::DataType::Enum(1));
        EXPECT_EQ(Named(QString()), nullptr);
    }));
    EXPECT_EQ(Function(3, "\"name\":\"Speed\""), "{\"result\":false,\"numeric\":true,\"Name\":\"Speed\"}");
}

TEST_F(SenseAndControlRunTest, ValuesGoToTheLatestSetAtTheNextIndexOrAtTheTimeInSeconds)
{
    Record(1);
    ASSERT_EQ(Function(1, "\"name\":\"Log\""), "{\"result\":true}");
    ASSERT_EQ(Function(3, "\"name\":\"Speed\""), "{\"result\":true}");
    const std::string log = IdOf("Log");
    const std::string speed = IdOf("Speed");
    // Text values are sent without a time, so each takes the next free index: a, b, c and fourth
    // land at 0, 1, 2 and 3.
    for (const char* text : {"a", "b", "c", "fourth"})
        EXPECT_EQ(Function(2, "\"measurementEUID\":" + log + ",\"value\":\"" + text + "\""), "{\"result\":true}");
    EXPECT_EQ(Function(4, "\"measurementEUID\":" + speed + ",\"value\":2.5,\"time\":1500"), "{\"result\":true}");
    // Missing targets are dropped quietly.
    EXPECT_EQ(Function(2, "\"measurementEUID\":\"{00000000-0000-4000-8000-000000000009}\",\"value\":\"x\""),
              "{\"result\":true}");
    // An id that cannot be parsed gets the same answer as an unknown one. The sizes of 4 and 1
    // checked below show that neither request added a value to these outputs.
    EXPECT_EQ(Function(4, "\"measurementEUID\":\"nonsense\",\"value\":1,\"time\":1"), "{\"result\":true}");
    ASSERT_TRUE(RunOnEngine([&] {
        auto* text = dynamic_cast<ZData::IDataMeasurement*>(Named("Log"));
        ZData::IDataRead* read = text->GetData(text->GetLatestDataSetID());
        ASSERT_NE(read, nullptr);
        ASSERT_EQ(read->GetDataSize(), 4u);
        ZDataValue index;
        ZStringValue value;
        read->GetIndependentValueAtIndex(3, index);
        read->GetDataAtIndex(3, value);
        EXPECT_EQ(index.GetValue(), 3.0);
        EXPECT_EQ(value.GetText(), QStringLiteral("fourth"));

        auto* numeric = dynamic_cast<ZData::IDataMeasurement*>(Named("Speed"));
        ZData::IDataRead* numbers = numeric->GetData(numeric->GetLatestDataSetID());
        ASSERT_NE(numbers, nullptr);
        ASSERT_EQ(numbers->GetDataSize(), 1u);
        ZDataValue time;
        ZDataValue number;
        numbers->GetIndependentValueAtIndex(0, time);
        numbers->GetDataAtIndex(0, number);
        // The request gave the time as 1500 and the set holds 1.5, so the time is divided by 1000
        // on the way in, while the value 2.5 is stored unchanged.
        EXPECT_EQ(time.GetValue(), 1.5);
        EXPECT_EQ(number.GetValue(), 2.5);
    }));
}

TEST_F(SenseAndControlRunTest, RenamingToATakenNameEchoesTheIdAndRemovingAsksTheRepository)
{
    Record(1);
    ASSERT_EQ(Function(3, "\"name\":\"Speed\""), "{\"result\":true}");
    ASSERT_EQ(Function(1, "\"name\":\"Log\""), "{\"result\":true}");
    const std::string speed = IdOf("Speed");
    const std::string log = IdOf("Log");
    // Here numeric describes the measurement being renamed: true for Speed, false for Log, and
    // false as well when the id names nothing.
    EXPECT_EQ(Function(5, "\"euid\":" + speed + ",\"name\":\"Log\""),
              "{\"result\":false,\"numeric\":true,\"MeasurementEUID\":" + speed + ",\"Name\":\"Log\"}");
    EXPECT_EQ(Function(5, "\"euid\":" + log + ",\"name\":\"Speed\""),
              "{\"result\":false,\"numeric\":false,\"MeasurementEUID\":" + log + ",\"Name\":\"Speed\"}");
    // The name is checked before the id. An unknown id with a taken name gets the full collision
    // answer, while the same id with a free name further down gets only a false result.
    EXPECT_EQ(Function(5, "\"euid\":\"{00000000-0000-4000-8000-000000000009}\",\"name\":\"Log\""),
              "{\"result\":false,\"numeric\":false,\"MeasurementEUID\":\"{00000000-0000-4000-8000-000000000009}\","
              "\"Name\":\"Log\"}");
    EXPECT_EQ(Function(5, "\"euid\":" + speed + ",\"name\":\"Velocity\""), "{\"result\":true}");
    EXPECT_EQ(Function(5, "\"euid\":\"{00000000-0000-4000-8000-000000000009}\",\"name\":\"Free\""),
              "{\"result\":false}");
    ASSERT_TRUE(RunOnEngine([&] {
        EXPECT_EQ(Named("Speed"), nullptr);
        EXPECT_NE(Named("Velocity"), nullptr);
    }));
    EXPECT_EQ(Function(6, "\"euid\":" + log), "{\"result\":true}");
    // The first removal took the measurement out of the repository, so repeating it finds nothing
    // and reports false.
    EXPECT_EQ(Function(6, "\"euid\":" + log), "{\"result\":false}");
    ASSERT_TRUE(RunOnEngine([&] { EXPECT_EQ(Named("Log"), nullptr); }));
}

TEST_F(SenseAndControlRunTest, ReferencesAreAddedAndRemovedOnWhatTheIdsName)
{
    FakeInterface* actuna = nullptr;
    FakeInterface* cart = nullptr;
    FakeSensor* stepper = nullptr;
    FakeSensor* other = nullptr;
    FakeOutput* output = nullptr;
    std::unique_ptr<OstranaTest::FakeAccessory> launcher;
    OstranaTest::FakeHardwareAsset interfaceAsset;
    OstranaTest::FakeHardwareAsset outputAsset;
    ExperimentUID measurement;
    ASSERT_TRUE(RunOnEngine([&] {
        actuna = AddDevice(1057);
        actuna->mAsset = &interfaceAsset;
        // Port 0 holds a stepper, port 1 nothing, port 2 another sensor, port 3 an output.
        stepper = Plug(actuna, 2501, QStringLiteral("Stepper"));
        actuna->AddChannel(nullptr);
        other = Plug(actuna, 2503, QStringLiteral("Other"));
        output = AddOutput(actuna, 6);
        output->mAsset = &outputAsset;
        cart = AddDevice(1029);
        AddToRepository(stepper);
        measurement = stepper->mMeasurements.front()->mExperimentUID;
    }));
    const std::string a = Quote(Braced(actuna->mEUID));
    // Measurements: the repository's count.
    int measurementReferences = 0;
    // The count is taken before the first request because the repository may hold references of
    // its own. The checks that follow are relative to it.
    ASSERT_TRUE(RunOnEngine([&] {
        measurementReferences = mRepository->GetDataSource(measurement)->GetMeasurementReferenceCount();
    }));
    // The requests come in pairs: an even number adds a reference and the odd number after it
    // takes the reference away, from 8 and 9 for measurements up to 22 and 23 for the output on a
    // port.
    EXPECT_EQ(Function(8, IdMember("measurementEUID", measurement)), "{\"result\":true}");
    ASSERT_TRUE(RunOnEngine([&] {
        EXPECT_EQ(mRepository->GetDataSource(measurement)->GetMeasurementReferenceCount(), measurementReferences + 1);
    }));
    EXPECT_EQ(Function(9, IdMember("measurementEUID", measurement)), "{\"result\":true}");
    EXPECT_EQ(Function(8, "\"measurementEUID\":\"nonsense\""), "{\"result\":false}");
    ASSERT_TRUE(RunOnEngine([&] {
        EXPECT_EQ(mRepository->GetDataSource(measurement)->GetMeasurementReferenceCount(), measurementReferences);
    }));

    EXPECT_EQ(Function(10, IdMember("sensorEUID", other->GetUniqueID())), "{\"result\":true}");
    EXPECT_EQ(Function(12, IdMember("outputEUID", output->mEUID)), "{\"result\":true}");
    EXPECT_EQ(Function(16, "\"interfaceEUID\":" + a), "{\"result\":true}");
    EXPECT_EQ(Function(16, IdMember("interfaceEUID", cart->mEUID)), "{\"result\":false}") << "a cart without asset";
    EXPECT_EQ(Function(14, IdMember("accessoryEUID", cart->mEUID)), "{\"result\":false}") << "no launcher";
    ASSERT_TRUE(RunOnEngine([&] {
        // The accessory is named by the id of the cart that carries it. The same request that just
        // failed succeeds once a launcher is attached.
        launcher = std::make_unique<OstranaTest::FakeAccessory>(cart, Zelka::AccessoryDeviceType::Enum(2));
    }));
    EXPECT_EQ(Function(14, IdMember("accessoryEUID", cart->mEUID)), "{\"result\":true}");
    ASSERT_TRUE(RunOnEngine([&] {
        EXPECT_EQ(other->mAsset.mReferences, 1);
        EXPECT_EQ(outputAsset.mReferences, 1);
        EXPECT_EQ(interfaceAsset.mReferences, 1);
        // The launcher already counts one reference of its own, so adding one makes 2, and the
        // later check after the removal finds 1. The other three start from 0.
        EXPECT_EQ(launcher->mReferences, 2);
    }));
    EXPECT_EQ(Function(15, IdMember("accessoryEUID", cart->mEUID)), "{\"result\":true}");
    EXPECT_EQ(Function(11, IdMember("sensorEUID", other->GetUniqueID())), "{\"result\":true}");
    EXPECT_EQ(Function(13, IdMember("outputEUID", output->mEUID)), "{\"result\":true}");
    EXPECT_EQ(Function(17, "\"interfaceEUID\":" + a), "{\"result\":true}");
    EXPECT_EQ(Function(11, "\"sensorEUID\":\"{00000000-0000-4000-8000-000000000009}\""), "{\"result\":false}");

    // 18: only the stepper on port 0 (port 1 is empty); 19 takes it off again.
    EXPECT_EQ(Function(18, "\"interfaceEUID\":" + a), "{\"result\":true}");
    ASSERT_TRUE(RunOnEngine([&] {
        EXPECT_EQ(stepper->mAsset.mReferences, 1);
        EXPECT_EQ(other->mAsset.mReferences, 0);
        EXPECT_EQ(launcher->mReferences, 1);
        // The interface's own asset stays at 0, so request 18 counts on the sensor in the port and
        // not on the interface, unlike request 16.
        EXPECT_EQ(interfaceAsset.mReferences, 0);
    }));
    EXPECT_EQ(Function(19, "\"interfaceEUID\":" + a), "{\"result\":true}");
    EXPECT_EQ(Function(18, IdMember("interfaceEUID", cart->mEUID)), "{\"result\":false}");

    // 20 and 21 halve the port index toward zero: 5 names port 2, -1 port 0.
    EXPECT_EQ(Function(20, "\"interfaceEUID\":" + a + ",\"portIndex\":5"), "{\"result\":true}");
    EXPECT_EQ(Function(20, "\"interfaceEUID\":" + a + ",\"portIndex\":-1"), "{\"result\":true}");
    EXPECT_EQ(Function(20, "\"interfaceEUID\":" + a + ",\"portIndex\":3"), "{\"result\":false}") << "port 1 is empty";
    // The index 3 that led request 20 to the empty port 1 reaches the output here, so request 22
    // does not halve it.
    EXPECT_EQ(Function(22, "\"interfaceEUID\":" + a + ",\"portIndex\":3"), "{\"result\":true}") << "the output";
    // The ports end at 3, so index 9 names nothing, halved or not.
    EXPECT_EQ(Function(22, "\"interfaceEUID\":" + a + ",\"portIndex\":9"), "{\"result\":false}");
    ASSERT_TRUE(RunOnEngine([&] {
        EXPECT_EQ(other->mAsset.mReferences, 1);
        EXPECT_EQ(stepper->mAsset.mReferences, 1);
        EXPECT_EQ(outputAsset.mReferences, 1);
    }));
    // Adding and removing need not use the same index, only the same port: 4 halves to port 2 like
    // the 5 used above, and 1 halves to port 0 like the -1.
    EXPECT_EQ(Function(21, "\"interfaceEUID\":" + a + ",\"portIndex\":4"), "{\"result\":true}");
    EXPECT_EQ(Function(21, "\"interfaceEUID\":" + a + ",\"portIndex\":1"), "{\"result\":true}");
    EXPECT_EQ(Function(23, "\"interfaceEUID\":" + a + ",\"portIndex\":3"), "{\"result\":true}");
    ASSERT_TRUE(RunOnEngine([&] {
        EXPECT_EQ(other->mAsset.mReferences, 0);
        EXPECT_EQ(stepper->mAsset.mReferences, 0);
        EXPECT_EQ(outputAsset.mReferences, 0);
        // The launcher is released on the engine, where it was made, rather than when the test
        // body ends.
        launcher.reset();
    }));
}

TEST_F(SenseAndControlRunTest, AReadGivesTheCurrentValueInTheUnitAskedForOrNothing)
{
    Record(1);
    ExperimentUID column;
    ExperimentUID imaginary;
    ASSERT_TRUE(RunOnEngine([&] {
        column = mRepository->AddUserEnteredData(QStringLiteral("Height"), ZData::DataType::Numeric, true)
                         .GetDataSourceID();
        ZData::IDataMeasurement* measurement = mRepository->GetDataMeasurement(column);
        measurement->SetDefaultUnit(ZData::UnitType::Enum(256));
        ZData::IDataEdit* edit = measurement->GetDataEdit(measurement->GetLatestDataSetID());
        ASSERT_NE(edit, nullptr);
        // Two different values are stored so that the read shows which one counts as current: it
        // must return 2.5, the last one, and not 1.5.
        edit->AppendDataValue(ZDataValue(0.0), ZDataValue(1.5));
        edit->AppendDataValue(ZDataValue(1.0), ZDataValue(2.5));

        imaginary = mRepository->AddUserEnteredData(QStringLiteral("Root"), ZData::DataType::Numeric, true)
                            .GetDataSourceID();
        ZData::IDataMeasurement* root = mRepository->GetDataMeasurement(imaginary);
        ZDataValue value(-1.0);
        // The number itself is -1.0, but its state marks it as imaginary. The read must go by the
        // state and must not hand out -1.
        value.SetState(ZDataValue::KindImaginary);
        root->GetDataEdit(root->GetLatestDataSetID())->AppendDataValue(ZDataValue(0.0), value);
    }));
    EXPECT_EQ(Function(39, IdMember("measurementEUID", column) + ",\"unitType\":256"),
              "{\"cmdResult\":true,\"ReturnValue\":2.5}");
    // The column is stored in unit 256. Asking for 257 converts the value by a factor of 100, so
    // 2.5 becomes 250.0.
    EXPECT_EQ(Function(39, IdMember("measurementEUID", column) + ",\"unitType\":257"),
              "{\"cmdResult\":true,\"ReturnValue\":250.0}");
    // The read still counts as successful, because the measurement and its value exist. Only the
    // number is replaced by a bare NaN.
    EXPECT_EQ(Function(39, IdMember("measurementEUID", imaginary) + ",\"unitType\":-1"),
              "{\"cmdResult\":true,\"ReturnValue\":NaN}");
    // An unknown measurement gives an empty object without cmdResult, which sets it apart from a
    // value that exists but is not a real number.
    EXPECT_EQ(Function(39, "\"measurementEUID\":\"{00000000-0000-4000-8000-000000000009}\",\"unitType\":256"), "{}");

    // A sensor measurement whose sensor is off is not available.
    FakeSensor* sensor = nullptr;
    ASSERT_TRUE(RunOnEngine([&] {
        sensor = Plug(AddDevice(6), 301, QStringLiteral("Temp"));
        AddToRepository(sensor);
        // The sensor is in the repository before it is switched off, so the empty answer comes
        // from its state and not from an unknown id.
        sensor->mEnabledAndOn = false;
    }));
    EXPECT_EQ(Function(39, IdMember("measurementEUID", sensor->mMeasurements.front()->mExperimentUID)
                                   + ",\"unitType\":256"),
              "{}");
}

} // namespace
