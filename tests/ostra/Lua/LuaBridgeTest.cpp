/*
 * Runs short Lua programs against fake devices and a data repository, and judges the bridge
 * functions by the device calls recorded, the data stored and the error code of the run. The
 * fixture executes a program and returns its Outcome, in which 0 means it ended well. The tests
 * here see 3 for an output that cannot be used, 4 for a refused fire and 5 for a disconnected
 * device. Changes to a fake's fields and to the repository are made inside RunOnEngine, because
 * programs use the same objects.
 */
#include "LuaFixture.h"

#include "DataSets/IDataEdit.h"
#include "DataSets/IDataRead.h"
#include "Sources/IDataMeasurement.h"
#include "Values/ZDataValue.h"
#include "Values/ZStringValue.h"

#include <QStringList>

using LuaTest::Id;
using LuaTest::Outcome;

namespace {

class LuaBridgeTest : public LuaFixture
{
protected:
    // Runs the program with %1 as the device's id; expects the code.
    QStringList Drive(FakeInterface* device, const QString& program, int error = 0)
    {
        // Forgets the calls of earlier runs, so the returned list belongs to this program alone.
        ClearCalls(device);
        // A program whose %1 was already filled in by the caller passes through unchanged.
        const Outcome outcome = Run(program.arg(Id(device->mEUID)));
        EXPECT_EQ(outcome.error, error) << program.toStdString() << ": " << outcome.text.toStdString();
        // Without the clean-up calls of the run's end.
        QStringList calls = Calls(device);
        // Each entry is compared with the last call still in the list, so the order here runs from
        // the latest clean-up call back to the earliest. An entry is removed at most once: if a
        // program itself ends with SetOutputEnabled(false) and the clean-up repeats it, the
        // program's own call stays.
        for (const QString& cleanUp : {QStringLiteral("SetOutputEnabled(false)"), QStringLiteral("SetOutputVoltage(0)"),
                                       QStringLiteral("StopActunaAccessories()"),
                                       QStringLiteral("SetPrognaLEDs(0x80000000,0)"),
                                       QStringLiteral("SetPrognaLEDs(0x00000000,0)")}) {
            if (calls.endsWith(cleanUp) && calls.size() > 0)
                calls.removeLast();
        }
        return calls;
    }
    // Leaves a finished run in the repository, for the tests that then add measurements and ask
    // for their latest data set.
    void Record(unsigned int number)
    {
        ASSERT_TRUE(RunOnEngine([&] {
            mRepository->StartCollectingRunData(ZData::DataParameter::DataGroup::Run, number, QStringLiteral("Run"),
                                                ZData::RecordingMode::Continuous, 0.0, false, ZData::MaxTimeValue);
            mRepository->StopCollectingRunData();
        }));
    }
};

// One row of the table below: a program and the calls it must cause on a new device.
struct DeviceCase
{
    // The type number given to AddDevice(); the bridge functions check it and ignore a device of
    // the wrong kind.
    int type;
    const char* program;
    // The expected calls in order, without those of the clean-up. An empty list means that the
    // device is left alone.
    QStringList calls;
};

// Brightness runs from 0 to 10 and is not linear: 1 becomes 5, 5 becomes 75, and 10 or more
// becomes 255. The RGB call packs these into one word with the first colour lowest, so 10, 1, 0
// gives 0x800005ff and a third value of 5 gives 0x4b, which is 75, in the third byte. In the
// matrix, pair 00 is bit 20 and pair 44 is bit 4, hence 0x00100010. A false last argument adds
// 0xc0000000.
TEST_F(LuaBridgeTest, DeviceFunctionsSendWhatTheirArgumentsSay)
{
    // A motor owns two neighbouring channels and the sign picks one. Motor 3 has channels 6 and 7,
    // mask 0xc0; -50 drives channel 7 with 50 * 255 / 100 = 127.5, cut to 0x7f. Motor 0 at 100
    // drives channel 0 with 0xff. Fractions in motor, servo and LED numbers are cut, so 1.5 is
    // motor 1 counted into the first pair. A stepper row without GetActunaStepperInfo() also shows
    // that the program did not wait.
    const DeviceCase cases[] = {
        // Pairs 00 and 44; the letter and the lone 2 are skipped.
        {1056, "LuaBridgeSetPrognaLEDs('%1', '00 44x2', 10, true)", {"SetPrognaLEDs(0x00100010,255)"}},
        {1056, "LuaBridgeSetPrognaLEDs('%1', '0 0', 5, false)", {"SetPrognaLEDs(0xc0100000,75)"}},
        {1056, "LuaBridgeSetPrognaLED('%1', 2, 1, 0)", {"SetPrognaLED(2,3,0)"}},
        {1056, "LuaBridgeSetPrognaLED('%1', 2.9, 1, 11)", {"SetPrognaLED(2,3,255)"}},
        {1056, "LuaBridgeSetPrognaLED('%1', 7, 0, 1)", {"SetPrognaLED(7,4,5)"}},
        {1056,
         "LuaBridgeSetProgna5x5LEDs('%1', 10, true, false, false, false, false, false, false, false, false, false, "
         "false, false, false, false, false, false, false, false, false, false, false, false, false, false, true)",
         {"SetPrognaLEDs(0x00100010,255)"}},
        {1056, "LuaBridgeSetPrognaRGBLEDs('%1', 10, 1, 0)", {"SetPrognaLEDs(0x800005ff,0)"}},
        {1037, "LuaBridgeSetPrognaRGBLEDs('%1', 0, 0, 5)", {"SetPrognaLEDs(0x804b0000,0)"}},
        // A light source is no Progna for the matrix.
        {1037, "LuaBridgeSetPrognaLEDs('%1', '00', 10, true)", {}},
        // Motor 5 is motor 3.
        {1057, "LuaBridgeSetActunaDCMotor(5, -50, '%1')", {"SetActunaSignals(0xc0,2000,00 00 00 00 00 00 00 7f)"}},
        {1057, "LuaBridgeSetActunaDCMotor(0, 100, '%1')", {"SetActunaSignals(0x03,2000,ff 00 00 00 00 00 00 00)"}},
        {1057, "LuaBridgeSetActunaDCMotor(1.5, 100, '%1')", {"SetActunaSignals(0x03,2000,ff 00 00 00 00 00 00 00)"}},
        {1057, "LuaBridgeSetActunaSignal(4, true, '%1')", {}},
        {1057, "LuaBridgeSetActunaSignal(1, true, '%1')", {"SetActunaSignals(0x04,0,00 00 ff 00 00 00 00 00)"}},
        {1057, "LuaBridgeSetActunaGrowLight(0, 10, 0, '%1')", {"SetActunaSignals(0x0f,2000,00 00 ff 00 00 00 00 00)"}},
        {1057, "LuaBridgeSetActunaGrowLight(1, 1, 5, '%1')", {"SetActunaSignals(0xf0,2000,00 00 00 00 e6 00 80 00)"}},
        {1057, "LuaBridgeSetActunaServo(2.7, 45.5, '%1')", {"SetActunaServo(2,45.5)"}},
        // Flags 1 without a distance or stop bit: no wait.
        {1057, "LuaBridgeSetActunaDualStepper(true, 10, 5, 3, true, 20, 0, 4, 1, 2, '%1')",
         {"SetActunaStepper(true,10,5,0,true,0,0,0,2)"}},
        {1057, "LuaBridgeSetActunaDualStepper(true, 10, 5, 3, true, 20, 6, 0, 6 + 16, 0, '%1')",
         {"SetActunaStepper(true,10,5,3,true,0,0,0,0)"}},
        {1057, "LuaBridgeSetActunaDualStepper(true, 10, 5, 3, false, 0, 0, 0, 8, 0, '%1')",
         {"SetActunaStepper(true,0,5,0,false,0,0,0,0)"}},
        // The wrong kind of device does nothing.
        {1056, "LuaBridgeSetActunaServo(1, 1, '%1')", {}},
    };
    for (const DeviceCase& c : cases) {
        // Each row gets a new device, while those of earlier rows stay in place. The id in the
        // program is what selects the right one.
        FakeInterface* device = AddDevice(c.type);
        // Drive() expects code 0 here, so a wrong kind of device or a signal number out of range
        // is passed over without an error.
        EXPECT_EQ(Drive(device, QString::fromUtf8(c.program)), c.calls) << c.program;
    }
}

TEST_F(LuaBridgeTest, DisconnectedDevicesStopTheProgramUnlessErrorsAreIgnored)
{
    FakeInterface* progna = AddDevice(1056);
    FakeInterface* actuna = AddDevice(1057);
    FakeInterface* cart = AddDevice(1029);
    // The disconnection is checked before anything is sent: the three programs below stop with
    // code 5 and their call lists stay empty.
    ASSERT_TRUE(RunOnEngine([&] { progna->mConnected = actuna->mConnected = cart->mConnected = false; }));
    EXPECT_EQ(Drive(progna, "LuaBridgeSetPrognaLED('%1', 1, 1, 1)", 5), QStringList());
    EXPECT_EQ(Drive(actuna, "LuaBridgeSetActunaServo(1, 1, '%1')", 5), QStringList());
    EXPECT_EQ(Drive(cart, "LuaBridgeFireLobrex('%1')", 5), QStringList());

    // From here on the same calls go out to the devices although they are still disconnected.
    ASSERT_TRUE(RunOnEngine([this] { mThread->SetIgnoreHardwareErrors(true); }));
    EXPECT_EQ(Drive(progna, "LuaBridgeSetPrognaLED('%1', 1, 1, 1)"), QStringList({"SetPrognaLED(1,3,5)"}));
    EXPECT_EQ(Drive(actuna, "LuaBridgeSetActunaServo(1, 1, '%1')"), QStringList({"SetActunaServo(1,1)"}));
    // Still fired, and no error although the cart refuses.
    EXPECT_EQ(Drive(cart, "LuaBridgeFireLobrex('%1')"), QStringList({"FireLobrex()"}));
}

TEST_F(LuaBridgeTest, TheLobrexReportsARefusedFire)
{
    FakeInterface* cart = AddDevice(1029);
    // The fake refuses until its result is set to true below. The call is recorded both times, so
    // code 4 comes from the answer and not from a check made beforehand.
    EXPECT_EQ(Drive(cart, "LuaBridgeFireLobrex('%1')", 4), QStringList({"FireLobrex()"}));
    ASSERT_TRUE(RunOnEngine([&] { cart->mDeviceResults["FireLobrex"] = true; }));
    EXPECT_EQ(Drive(cart, "LuaBridgeFireLobrex('%1')"), QStringList({"FireLobrex()"}));
    // Upper-case text is no match.
    EXPECT_EQ(Drive(cart, QStringLiteral("LuaBridgeFireLobrex(string.upper('%1'))")), QStringList());
}

TEST_F(LuaBridgeTest, OutputsChangeOnlyWhatDiffers)
{
    FakeInterface* wired = AddDevice(22);
    FakeOutput* output = AddOutput(wired);
    const QString id = Id(output->mEUID);
    // A row gives the program, whether the output is on beforehand, and the calls that must
    // follow.
    struct Case
    {
        QString program;
        bool enabledBefore;
        QStringList calls;
    };
    // A value equal to the present one sends nothing, and asking for 0 does not switch on an
    // output that is off. The order differs by function: a voltage switches the output on first
    // and then sets 2.5, whereas a frequency is set to 50 first and the output switched on
    // afterwards. The waveform 2.8 is cut to 2.
    const Case cases[] = {
        {"LuaBridgeSetOutputVoltage('x', '%1', 2.5)", false, {"SetOutputEnabled(true)", "SetOutputVoltage(2.5)"}},
        {"LuaBridgeSetOutputVoltage('x', '%1', 0)", true, {}},
        {"LuaBridgeSetOutputFrequency('x', '%1', 0)", false, {}},
        {"LuaBridgeSetOutputFrequency('x', '%1', 50)", false, {"SetOutputFrequency(50)", "SetOutputEnabled(true)"}},
        {"LuaBridgeSetOutputWaveform('x', '%1', 0)", true, {}},
        {"LuaBridgeSetOutputWaveform('x', '%1', 2.8)", true, {"SetOutputWaveform(2)"}},
        // Only a Lua boolean switches on: the number 1 switches off.
        {"LuaBridgeEnableOutput('x', '%1', 1)", true, {"SetOutputEnabled(false)"}},
        {"LuaBridgeEnableOutput('x', '%1', true)", false, {"SetOutputEnabled(true)"}},
        {"LuaBridgeEnableOutput('x', '%1', true)", true, {}},
    };
    for (const Case& c : cases) {
        // The rows share one output, so its state is put back before each of them; otherwise a
        // value left by an earlier row could suppress an expected call.
        ASSERT_TRUE(RunOnEngine([&] {
            output->mEnabled = c.enabledBefore;
            output->mVoltage = 0.0;
            output->mFrequency = 0.0;
            output->mWaveform = 0;
        }));
        // This fills %1 with the id of the output, not of the device, so Drive() finds no
        // placeholder left to replace.
        EXPECT_EQ(Drive(wired, c.program.arg(id)), c.calls) << c.program.toStdString();
    }
}

TEST_F(LuaBridgeTest, UnusableOutputsStopTheProgram)
{
    FakeInterface* wired = AddDevice(22);
    FakeInterface* cart = AddDevice(1029);
    FakeOutput* output = AddOutput(wired);
    FakeOutput* fan = AddOutput(cart, 7);
    // No output has this id, which gives code 3; the known output of a disconnected device gives 5
    // below.
    EXPECT_EQ(Run("LuaBridgeSetOutputVoltage('x', '{00000000-0000-0000-0000-000000000002}', 1)").error, 3);
    ASSERT_TRUE(RunOnEngine([&] { wired->mConnected = false; }));
    EXPECT_EQ(Run(QStringLiteral("LuaBridgeSetOutputVoltage('x', '%1', 1)").arg(Id(output->mEUID))).error, 5);
    // A cart output without its accessory.
    EXPECT_EQ(Run(QStringLiteral("LuaBridgeEnableOutput('x', '%1', true)").arg(Id(fan->mEUID))).error, 3);
    // The cart's output becomes usable once an accessory is present and connected, and the same
    // program then ends with 0.
    ASSERT_TRUE(RunOnEngine([&] {
        cart->mAccessoryType = Zelka::AccessoryDeviceType::Enum(1);
        cart->mAccessoryConnected = true;
    }));
    EXPECT_EQ(Run(QStringLiteral("LuaBridgeEnableOutput('x', '%1', true)").arg(Id(fan->mEUID))).error, 0);
    // The clean-up at the end of the run may have switched the output off again, so a recorded
    // call is accepted as well.
    EXPECT_TRUE(fan->mEnabled || Calls(cart).contains("SetOutputEnabled(true)"));

    // With hardware errors ignored, an id that belongs to nothing is passed over and the program
    // runs on to its end.
    ASSERT_TRUE(RunOnEngine([this] { mThread->SetIgnoreHardwareErrors(true); }));
    EXPECT_EQ(Run("LuaBridgeSetOutputVoltage('x', '{00000000-0000-0000-0000-000000000002}', 1)").error, 0);
    EXPECT_EQ(Run("LuaBridgeZeroSensor('{00000000-0000-0000-0000-000000000002}')").error, 0);
}

TEST_F(LuaBridgeTest, TheStepperWaitEndsWhenTheMotorStopsOnFiveFailedReadsOrOnAStop)
{
    FakeInterface* actuna = AddDevice(1057);
    // The distance 3 together with the flags 3 makes the function wait for the motor after sending
    // the command.
    const QString program = "LuaBridgeSetActunaDualStepper(true, 10, 5, 3, false, 0, 0, 0, 3, 0, '%1')";
    // The first and third numbers tell whether a motor is moving. The first two answers each have
    // one of them set, so the wait goes on; the third has 0 in both places and ends it. The sevens
    // in the other places must not matter.
    ASSERT_TRUE(RunOnEngine([&] { actuna->mStepperStatus = {{1, 0, 0, 0}, {0, 0, 1, 0}, {0, 7, 0, 7}}; }));
    QStringList calls = Drive(actuna, program);
    EXPECT_EQ(calls, QStringList({"SetActunaStepper(true,10,5,3,false,0,0,0,0)", "GetActunaStepperInfo()",
                                  "GetActunaStepperInfo()", "GetActunaStepperInfo()"}));

    // No answers: five failed reads in a row.
    calls = Drive(actuna, program);
    // The three answers were used up by the first run, so each read now fails. Giving up after the
    // fifth is no error, as Drive() still expects code 0.
    EXPECT_EQ(calls.count("GetActunaStepperInfo()"), 5);

    // A stop during the wait.
    ZSemaphore reading;
    // So many "moving" answers are queued that the wait cannot come to its end by itself before
    // the stop arrives. The hook releases the semaphore at each read.
    ASSERT_TRUE(RunOnEngine([&] {
        actuna->mStepperStatus = QList<QVector<int>>();
        for (int i = 0; i < 100000; ++i)
            actuna->mStepperStatus.append({1, 0, 0, 0});
        actuna->mOnDeviceCall = [&](const QString& call) {
            if (call == "GetActunaStepperInfo()")
                reading.release();
        };
    }));
    // Start() is used because the test has to act while the program is still running.
    Start(program.arg(Id(actuna->mEUID)));
    // Two reads prove that the program is inside the waiting loop when it is interrupted.
    ASSERT_TRUE(reading.tryAcquire(2, 10000));
    EXPECT_EQ(Interrupt().error, 0);
    // The hook refers to the local semaphore, so it must be gone before this function returns.
    ASSERT_TRUE(RunOnEngine([&] { actuna->mOnDeviceCall = nullptr; }));
}

TEST_F(LuaBridgeTest, SleepRoundsItsCount)
{
    // Lower bounds are used for the positive counts because a sleep may last longer than asked,
    // but not shorter. A count of 2.5 must take at least 3, which shows rounding, while 2.4 needs
    // only 2. Zero and negative counts must come back soon; the limit of 1000 leaves room for a
    // slow machine.
    const char* program = R"(
        local function slept(count)
            local before = LuaBridgeGetElapsedTime()
            LuaBridgeSleep(count)
            return LuaBridgeGetElapsedTime() - before
        end
        assert(slept(2.4) >= 2)
        assert(slept(2.5) >= 3)
        assert(slept(-5) < 1000)
        assert(slept(0) < 1000)
        assert(slept(20) >= 20)
    )";
    const Outcome outcome = Run(program);
    // A failed assert inside the Lua program shows up here as a code other than 0, with its
    // message in the text.
    EXPECT_EQ(outcome.error, 0) << outcome.text.toStdString();
}

TEST_F(LuaBridgeTest, CodeOutputWritesArriveInOrder)
{
    Record(1);
    ZDataToken numbers, texts;
    ASSERT_TRUE(RunOnEngine([&] {
        // Two outputs of different data types, so that numeric and text writes can be told apart
        // when the program mixes them.
        numbers = mRepository->AddSenseAndControlMeasurement("Numbers", ZData::DataType::Numeric,
                                                              ZData::IndependentVariableType::Enum(1),
                                                              ZData::IndependentVariableType::Enum(1),
                                                              ZData::NullDataSourceID);
        texts = mRepository->AddSenseAndControlMeasurement("Texts", ZData::DataType::Text,
                                                            ZData::IndependentVariableType::Enum(1),
                                                            ZData::IndependentVariableType::Enum(1),
                                                            ZData::NullDataSourceID);
    }));
    // Writes to the two outputs take turns. Each must still receive its own three values in order.
    const Outcome outcome =
            Run(QStringLiteral("for i = 1, 3 do LuaBridgeWriteNumericUED('%1', i * 10) LuaBridgeWriteTextUED('%2', "
                               "'t' .. i) end")
                        .arg(Id(numbers.GetDataSourceID()), Id(texts.GetDataSourceID())));
    EXPECT_EQ(outcome.error, 0) << outcome.text.toStdString();
    ASSERT_TRUE(RunOnEngine([&] {
        ZData::IDataMeasurement* numeric = mRepository->GetDataMeasurement(numbers.GetDataSourceID());
        ZData::IDataRead* read = numeric->GetData(numeric->GetLatestDataSetID());
        ASSERT_NE(read, nullptr);
        ASSERT_EQ(read->GetDataSize(), 3u);
        // Starting at -1 lets the first time pass whatever it is. The later ones must lie at least
        // 0.019 s apart, 1 ms less than the 20 ms step, to allow for rounding.
        double previous = -1.0;
        for (unsigned int i = 0; i < 3; ++i) {
            ZDataValue time, value;
            read->GetIndependentValueAtIndex(i, time);
            read->GetDataAtIndex(i, value);
            EXPECT_EQ(value.GetValue(), 10.0 * (i + 1));
            // Seconds since the start, each write 20 ms or more after the last.
            EXPECT_GE(time.GetValue(), previous + 0.019);
            EXPECT_LT(time.GetValue(), 10.0);
            previous = time.GetValue();
        }
        ZData::IDataMeasurement* text = mRepository->GetDataMeasurement(texts.GetDataSourceID());
        ZData::IDataRead* textRead = text->GetData(text->GetLatestDataSetID());
        ASSERT_NE(textRead, nullptr);
        ASSERT_EQ(textRead->GetDataSize(), 3u);
        // Text rows are numbered 0, 1, 2 by their independent value, whereas the numeric rows
        // above carry a time in seconds.
        for (unsigned int i = 0; i < 3; ++i) {
            ZStringValue value;
            ZDataValue index;
            textRead->GetDataAtIndex(i, value);
            textRead->GetIndependentValueAtIndex(i, index);
            EXPECT_EQ(value.GetText(), QStringLiteral("t%1").arg(i + 1));
            EXPECT_EQ(index.GetValue(), double(i));
        }
    }));
}

TEST_F(LuaBridgeTest, UserEnteredListsHoldAtMost1024Values)
{
    Record(1);
    ZDataToken column, codeOutput;
    ExperimentUID columnSet, codeSet;
    ASSERT_TRUE(RunOnEngine([&] {
        column = mRepository->AddUserEnteredData("Heights", ZData::DataType::Numeric, true);
        ZData::IDataMeasurement* measurement = mRepository->GetDataMeasurement(column.GetDataSourceID());
        columnSet = measurement->GetLatestDataSetID();
        ZData::IDataEdit* edit = measurement->GetDataEdit(columnSet);
        ASSERT_NE(edit, nullptr);
        // Writes 2000 rows, well past the limit, each holding half its index. The list must keep
        // the first 1024, so its last entry is row 1023 with 1023 * 0.5 = 511.5.
        for (int i = 0; i < 2000; ++i)
            edit->AppendDataValue(ZDataValue(double(i)), ZDataValue(i * 0.5));
        // This output gets a value of its own, so the empty list expected for it below comes from
        // its kind and not from a lack of data.
        codeOutput = mRepository->AddSenseAndControlMeasurement("Out", ZData::DataType::Numeric,
                                                                 ZData::IndependentVariableType::Enum(1),
                                                                 ZData::IndependentVariableType::Enum(1),
                                                                 ZData::NullDataSourceID);
        ZData::IDataMeasurement* out = mRepository->GetDataMeasurement(codeOutput.GetDataSourceID());
        codeSet = out->GetLatestDataSetID();
        if (ZData::IDataEdit* outEdit = out->GetDataEdit(codeSet))
            outEdit->AppendDataValue(ZDataValue(0.0), ZDataValue(1.0));
    }));
    // Lua lists count from 1, so list[1] is row 0. A data set id that the column does not have
    // gives an empty list instead of an error.
    const Outcome outcome = Run(QStringLiteral(R"(
        local list = LuaBridgeCreateListFromUEDDataSet('%1', '%2')
        assert(#list == 1024, #list)
        assert(list[1] == 0 and list[1024] == 511.5)
        assert(#LuaBridgeCreateListFromUEDDataSet('%3', '%4') == 0)
        assert(#LuaBridgeCreateListFromUEDDataSet('%1', '{00000000-0000-0000-0000-000000000009}') == 0)
    )")
                                        .arg(Id(column.GetDataSourceID()), Id(columnSet),
                                             Id(codeOutput.GetDataSourceID()), Id(codeSet)));
    EXPECT_EQ(outcome.error, 0) << outcome.text.toStdString();
}

TEST_F(LuaBridgeTest, ReadingAMeasurementWithoutDataGivesZero)
{
    Record(1);
    ZDataToken column;
    ASSERT_TRUE(RunOnEngine([&] { column = mRepository->AddUserEnteredData("Values", ZData::DataType::Numeric, true); }));
    // An id that the test has given to no measurement reads as 0, and the program goes on without
    // an error.
    const Outcome outcome = Run(QStringLiteral(R"(
        assert(LuaBridgeReadMeasurement('{00000000-0000-0000-0000-000000000003}', 0) == 0)
    )"));
    EXPECT_EQ(outcome.error, 0) << outcome.text.toStdString();
}

} // namespace
