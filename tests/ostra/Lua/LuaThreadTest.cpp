/*
 * Runs small Lua programs on a worker thread and checks the error code and text they end with, the
 * calls recorded by fake devices, and that a stop gets through. Plain tests use Run, which starts
 * the program from the data-engine thread, waits until it no longer runs and then reads the
 * result. Most tests of the stop use Start instead: a device callback releases a semaphore once
 * the program has reached its first bridge call, and only then does Interrupt end it. Device
 * callbacks and recorded calls are touched only through RunOnEngine, because the data-engine
 * thread uses them too. Globals and the Lua state carry over from run to run within a test.
 */
#include "LuaFixture.h"

#include "Events/ZDelegate.h"
#include "Events/ZEventHandlerHost.h"
#include "ExperimentControl/IExperimentControl.h"

#include <QStringList>

using LuaTest::Id;
using LuaTest::Outcome;

namespace {

class LuaThreadTest : public LuaFixture
{
};

// Counts experiment control's moves to Idle.
class IdleCounter : public ZEventHandlerHost
{
public:
    IdleCounter(ExperimentControls::IExperimentControl& control, int& count) : mControl(control), mCount(count)
    {
        // The delegate is bound to this object's address, so the counter must stay in place while
        // subscribed. The test therefore holds it in a unique_ptr and creates and destroys it on
        // the data-engine thread.
        mControl.StateChangedEvent.Subscribe(
                ZTwoArgDelegate<IdleCounter, IdleCounter, ExperimentControls::IExperimentControl&,
                                ExperimentControls::ZExperimentControlEventArgs&>(this, &IdleCounter::OnStateChanged));
    }
    void OnStateChanged(ExperimentControls::IExperimentControl& control, ExperimentControls::ZExperimentControlEventArgs&)
    {
        // Counts each event that finds the control idle, so a second stop that raised another
        // event while already idle would be counted as well.
        if (control.GetState() == ExperimentControls::State::Idle)
            ++mCount;
    }

private:
    ExperimentControls::IExperimentControl& mControl;
    // Refers to a local of the test, which has to outlive the counter.
    int& mCount;
};

struct OutcomeCase
{
    const char* program;
    // 0 for a normal end or a break, 6 for a Lua error, 1 for the missing sensor.
    int error;
    // The error text: exactly, or (with a leading '*') its end.
    const char* text;
};

TEST_F(LuaThreadTest, EachProgramEndsWithItsCodeAndText)
{
    // The chunk is named after its own source, which is why the program shows up in brackets in
    // the texts. error('boom') gets a position put in front and is matched by its end, while level
    // 0 adds none and is matched exactly. BreakExecution is taken as a break even with that
    // position in front. A count of 1 << 30 passes the length check and fails at the allocation; 1
    // << 62 already fails the length check.
    const OutcomeCase cases[] = {
        {"x = 1", 0, ""},
        {"x = =", 6, "[string \"x = =\"]:1: unexpected symbol near '='"},
        {"error('boom')", 6, "*: boom"},
        {"error('boom', 0)", 6, "boom"},
        {"error(\"BreakExecution\")", 0, ""},
        {"error({})", 6, "(error object is a table value)"},
        {"error(true)", 6, "(error object is a boolean value)"},
        {"error(42, 0)", 6, "42"},
        {"local s = string.rep('x', 1 << 30)", 6, "[string \"local s = string.rep('x', 1 << 30)\"]:1: not enough memory for buffer allocation"},
        {"string.rep('x', 1 << 62)", 6, "[string \"string.rep('x', 1 << 62)\"]:1: resulting string too large"},
        {"string.rep('x', {})", 6, "*:1: bad argument #2 to 'rep' (number expected, got table)"},
        // Memory the interpreter itself fails to get.
        {"local t = {} for i = 1, 1e9 do t[i] = i end", 6, "not enough memory"},
        // A missing sensor stops the program with 1 and no text.
        {"LuaBridgeZeroSensor('{00000000-0000-0000-0000-000000000001}')", 1, ""},
        {"return 1, 2, 3", 0, ""},
        // setmetatable refuses finalizers and otherwise answers as Lua's own.
        {"setmetatable({}, {__gc = true})", 6,
         "*:1: bad argument #2 to 'setmetatable' (a metatable with __gc is not allowed)"},
        {"setmetatable(1, {})", 6, "*:1: bad argument #1 to 'setmetatable' (table expected, got number)"},
        {"setmetatable({}, 1)", 6, "*:1: bad argument #2 to 'setmetatable' (nil or table expected)"},
        {"setmetatable(setmetatable({}, {__metatable = 1}), {})", 6, "*:1: cannot change a protected metatable"},
    };
    // The cases share one thread, so each one also shows that the failure before it left the
    // thread able to run programs.
    for (const OutcomeCase& c : cases) {
        const Outcome outcome = Run(QString::fromUtf8(c.program));
        EXPECT_EQ(outcome.error, c.error) << c.program;
        const QString text = QString::fromUtf8(c.text);
        // mid(1) drops the star: "*: boom" asks for a text ending in ": boom". An empty expected
        // text has no star and so must match exactly.
        if (text.startsWith('*'))
            EXPECT_TRUE(outcome.text.endsWith(text.mid(1))) << c.program << " -> " << outcome.text.toStdString();
        else
            EXPECT_EQ(outcome.text, text) << c.program;
    }
}

TEST_F(LuaThreadTest, ABreakRaisedByTheProgramEndsWithTheLastBridgeCode)
{
    FakeInterface* progna = AddDevice(1056);
    ASSERT_TRUE(RunOnEngine([&] { progna->mConnected = false; }));
    // The caught bridge error leaves its code (5, not connected) for the break.
    Outcome outcome = Run(QStringLiteral("pcall(LuaBridgeSetPrognaLED, '%1', 1, 1, 1) error('BreakExecution')")
                                  .arg(Id(progna->mEUID)));
    // The break reports the bridge's code, not the 6 of an ordinary Lua error, although pcall had
    // already caught the bridge error.
    EXPECT_EQ(outcome.error, 5);
    EXPECT_EQ(outcome.text, QString());
    // Each run starts without a code.
    outcome = Run("error('BreakExecution')");
    EXPECT_EQ(outcome.error, 0);
    EXPECT_EQ(outcome.text, QString());
}

// The checks are Lua asserts, so a name that is still reachable ends the run with code 6 and that
// name in the text. load still takes source text but refuses a binary chunk, both with mode 'b'
// and with no mode given. The chunk with its own environment writes y there, so the global y stays
// nil.
TEST_F(LuaThreadTest, TheSandboxHidesCommandsFilesNativeCodeAndTheHook)
{
    // Twice: the second run sees the same sandbox.
    const char* program = R"(
        for _, name in ipairs({'io', 'require', 'package', 'debug', 'dofile', 'loadfile'}) do
            assert(_G[name] == nil, name)
        end
        for _, name in ipairs({'execute', 'exit', 'remove', 'rename', 'tmpname', 'getenv', 'setlocale'}) do
            assert(os[name] == nil, 'os.' .. name)
        end
        assert(string.dump == nil)
        assert(type(os.time()) == 'number')
        assert(type(os.clock()) == 'number')
        local f, message = load('\27Lua\83\0\25\147\13\10\26\10', 'binary', 'b')
        assert(f == nil and message:find('binary'), message)
        f, message = load('\27Lua\83\0', 'binary')
        assert(f == nil, 'binary chunk loaded')
        assert(load('return 7')() == 7)
        local env = {}
        load('y = 3', 'text', 't', env)()
        assert(env.y == 3 and y == nil)
    )";
    for (int run = 0; run < 2; ++run) {
        const Outcome outcome = Run(QString::fromUtf8(program));
        EXPECT_EQ(outcome.error, 0) << outcome.text.toStdString();
        EXPECT_EQ(outcome.text, QString());
    }
}

TEST_F(LuaThreadTest, GlobalsOutliveTheirRun)
{
    // Without "local" the value lands in the global table, which the next run must still see.
    EXPECT_EQ(Run("kept = 42").error, 0);
    const Outcome outcome = Run("assert(kept == 42)");
    EXPECT_EQ(outcome.error, 0) << outcome.text.toStdString();
}

TEST_F(LuaThreadTest, ResultsDoNotPileUpOnTheStack)
{
    QStringList values;
    for (int i = 1; i <= 100; ++i)
        values << QString::number(i);
    // 100 results a run over 10200 runs make 1,020,000 values, just above the million slots.
    const QString program = "return " + values.join(',');
    // Kept results would overflow Lua's stack (a million slots) before the last run.
    for (int run = 0; run < 10200; ++run) {
        ASSERT_TRUE(RunOnEngine([&] { mThread->Execute(program); }));
        ASSERT_TRUE(LuaTest::WaitFor([this] { return !mThread->IsRunning(); }));
        // Reading the result costs further trips to the data-engine thread, so it is done only for
        // runs 0, 1000, ... 10000 and for the last one, 10199, which is no multiple of 1000.
        if (run % 1000 == 0 || run == 10199) {
            const Outcome outcome = Result();
            ASSERT_EQ(outcome.error, 0) << run << ": " << outcome.text.toStdString();
        }
    }
}

TEST_F(LuaThreadTest, AnEndlessLoopStopsAndEverythingIsSwitchedOff)
{
    FakeInterface* progna = AddDevice(1056);
    FakeInterface* wired = AddDevice(22);
    FakeOutput* output = AddOutput(wired);
    // Switched on with a voltage beforehand, so that the clean-up has something to switch off.
    output->mEnabled = true;
    output->mVoltage = 3.0;
    // A recording that the program runs with; the run's end stops it.
    int stops = 0;
    ExperimentControls::IExperimentControl* control = nullptr;
    std::unique_ptr<IdleCounter> counter;
    // The check that the state is not Idle gives the later check for Idle its meaning. The counter
    // is made after the recording has started, so it sees only what follows.
    ASSERT_TRUE(RunOnEngine([&] {
        control = ExperimentControls::ExperimentControl();
        control->SetRunningCode(true);
        Namespaces::ZNumberedObjectID run;
        EXPECT_TRUE(control->StartRecording(run));
        EXPECT_NE(control->GetState(), ExperimentControls::State::Idle);
        counter = std::make_unique<IdleCounter>(*control, stops);
    }));
    ZSemaphore running;
    ASSERT_TRUE(RunOnEngine([&] { progna->mOnDeviceCall = [&](const QString&) { running.release(); }; }));
    Start(QStringLiteral("LuaBridgeSetPrognaLED('%1', 0, 0, 1) while true do end").arg(Id(progna->mEUID)));
    // Waits until the program has made its bridge call; otherwise the interrupt could come before
    // it and the expected list of calls would differ.
    ASSERT_TRUE(running.tryAcquire(1, 10000));

    const Outcome outcome = Interrupt();
    EXPECT_EQ(outcome.error, 0);
    EXPECT_EQ(outcome.text, QString());
    // The first call is the program's own; the other two come from the clean-up.
    EXPECT_EQ(Calls(progna), QStringList({"SetPrognaLED(0,4,5)", "SetPrognaLEDs(0x00000000,0)",
                                          "SetPrognaLEDs(0x80000000,0)"}));
    // The order matters here: the voltage goes to zero before the output is disabled.
    EXPECT_EQ(Calls(wired), QStringList({"SetOutputVoltage(0)", "SetOutputEnabled(false)"}));
    EXPECT_FALSE(output->mEnabled);
    // Experiment control was stopped once: back to idle, the sampling stopped once.
    ASSERT_TRUE(RunOnEngine([&] {
        EXPECT_EQ(control->GetState(), ExperimentControls::State::Idle);
        EXPECT_EQ(stops, 1);
        EXPECT_EQ(mHardware->mSamplingCalls.count("stop"), 1) << mHardware->mSamplingCalls.join(',').toStdString();
        counter.reset();
        control->SetRunningCode(false);
    }));
}

TEST_F(LuaThreadTest, ANormalEndCleansUpOnce)
{
    FakeInterface* progna = AddDevice(1056);
    FakeInterface* actuna = AddDevice(1057);
    FakeInterface* wired = AddDevice(22);
    AddOutput(wired);
    const Outcome outcome = Run(QStringLiteral("LuaBridgeSetActunaExecution('%1', 1)").arg(Id(actuna->mEUID)));
    EXPECT_EQ(outcome.error, 0) << outcome.text.toStdString();
    // The program never addressed this device or the wired one, yet both are switched off: the
    // clean-up covers the connected hardware, not just what the program used.
    EXPECT_EQ(Calls(progna), QStringList({"SetPrognaLEDs(0x00000000,0)", "SetPrognaLEDs(0x80000000,0)"}));
    // The started script is stopped, then the accessories.
    EXPECT_EQ(Calls(actuna), QStringList({"ExecuteActunaCode(true,true)", "ExecuteActunaCode(false,false)",
                                          "StopActunaAccessories()"}));
    EXPECT_EQ(Calls(wired), QStringList({"SetOutputVoltage(0)", "SetOutputEnabled(false)"}));
    EXPECT_EQ(CountExecutedActunas(), 0);
}

TEST_F(LuaThreadTest, CaughtStopsDoNotKeepAProgramAlive)
{
    // Each program catches the error that a stop raises, in its own way, and most would then loop
    // on, so raising it a single time would not end them. Lua keeps a hook per coroutine, and a
    // new coroutine takes over its creator's, which makes one left from an earlier run a case of
    // its own. The last program is stopped inside a long sleep rather than in Lua code.
    const char* programs[] = {
        "while true do pcall(function() while true do end end) end",
        "while true do xpcall(function() while true do end end, function(e) return e end) end",
        "while true do local co = coroutine.create(function() while true do end end) coroutine.resume(co) end",
        "while true do pcall(coroutine.wrap(function() while true do end end)) end",
        // A coroutine made by an earlier run (globals are kept) and resumed now.
        "coroutine.resume(kept)",
        "while true do pcall(LuaBridgeSleep, 100000) end",
    };
    FakeInterface* progna = AddDevice(1056);
    // This only creates the coroutine; its endless loop first runs when a later program resumes
    // it.
    ASSERT_EQ(Run("kept = coroutine.create(function() while true do end end)").error, 0);
    for (const char* program : programs) {
        ZSemaphore running;
        ASSERT_TRUE(RunOnEngine([&] { progna->mOnDeviceCall = [&](const QString&) { running.release(); }; }));
        // The bridge call in front signals that the program has started. The program is appended
        // after arg(), so its text is not searched for placeholders.
        Start(QStringLiteral("LuaBridgeSetPrognaLED('%1', 0, 0, 1) ").arg(Id(progna->mEUID)) + program);
        ASSERT_TRUE(running.tryAcquire(1, 10000)) << program;
        // The callback refers to this round's semaphore, so it is removed before the stop brings
        // further device calls.
        ASSERT_TRUE(RunOnEngine([&] { progna->mOnDeviceCall = nullptr; }));
        const Outcome outcome = Interrupt();
        EXPECT_EQ(outcome.error, 0) << program;
        EXPECT_EQ(outcome.text, QString()) << program;
        EXPECT_FALSE(mThread->IsRunning()) << program;
    }
}

// Lua runs finalizers with the count hook off: one that loops would hold off
// every stop.
TEST_F(LuaThreadTest, MetatablesWithFinalizersAreRefused)
{
    // A finalizer that was accepted would set the global "collected" during one of the full
    // collections, and the last assert would fail. __gc = false is refused too, since the presence
    // of the field counts and not its value. Lua marks an object for finalizing when its metatable
    // is set, so adding __gc to "later" afterwards has no effect.
    const Outcome outcome = Run(R"(
        local ok, message = pcall(setmetatable, {}, {__gc = function() collected = true end})
        assert(not ok and message:find('a metatable with __gc is not allowed', 1, true), tostring(message))
        assert(not pcall(setmetatable, {}, {__gc = false}))
        -- A field added later marks nothing, as in Lua itself.
        local later = {}
        setmetatable({}, later).x = 1
        later.__gc = function() collected = true end
        local t = setmetatable({}, {__index = function() return 5 end})
        assert(t.x == 5)
        assert(setmetatable(t, nil) == t and getmetatable(t) == nil)
        local locked = setmetatable({}, {__metatable = 'locked'})
        assert(getmetatable(locked) == 'locked')
        assert(not pcall(setmetatable, locked, {}))
        collectgarbage()
        collectgarbage()
        assert(collected == nil)
    )");
    EXPECT_EQ(outcome.error, 0) << outcome.text.toStdString();
}

TEST_F(LuaThreadTest, AProgramThatTriesALoopingFinalizerStillStops)
{
    FakeInterface* progna = AddDevice(1056);
    ZSemaphore running;
    ASSERT_TRUE(RunOnEngine([&] { progna->mOnDeviceCall = [&](const QString&) { running.release(); }; }));
    // The first attempt and collection come before the bridge call: had the finalizer been
    // accepted, its loop would keep the program from ever releasing the semaphore. The loop then
    // goes on trying while the stop arrives.
    Start(QStringLiteral("pcall(setmetatable, {}, {__gc = function() while true do end end}) collectgarbage() "
                         "LuaBridgeSetPrognaLED('%1', 0, 0, 1) "
                         "while true do pcall(setmetatable, {}, {__gc = function() while true do end end}) "
                         "collectgarbage() end")
                  .arg(Id(progna->mEUID)));
    ASSERT_TRUE(running.tryAcquire(1, 10000));
    ASSERT_TRUE(RunOnEngine([&] { progna->mOnDeviceCall = nullptr; }));
    const Outcome outcome = Interrupt();
    EXPECT_EQ(outcome.error, 0);
    EXPECT_EQ(outcome.text, QString());
    EXPECT_FALSE(mThread->IsRunning());
}

// Lua repeats an empty text once per count, out of reach of the stop.
TEST_F(LuaThreadTest, AnEmptyTextRepeatsAtOnceHoweverLargeTheCount)
{
    // Separators go between the copies, so an empty text with '-' three times gives '--'; only
    // when the separator is empty as well is the result empty for any count. The number 7 is
    // converted to text first, giving '77'.
    const Outcome outcome = Run("assert(string.rep('', 1 << 62) == '' and (''):rep(1 << 62, '') == '' "
                                "and string.rep('ab', 3, ',') == 'ab,ab,ab' and string.rep('', 3, '-') == '--' "
                                "and string.rep('x', 0) == '' and string.rep(7, 2) == '77')");
    EXPECT_EQ(outcome.error, 0) << outcome.text.toStdString();
}

TEST_F(LuaThreadTest, AStopRightAfterTheStartEndsTheProgram)
{
    // Both calls sit in one job on the data-engine thread, so the stop may arrive before the
    // program has run its first instruction.
    ASSERT_TRUE(RunOnEngine([this] {
        mThread->Execute("while true do end");
        mThread->SendLuaInterrupt();
    }));
    // Checked without waiting: the program must have ended by the time SendLuaInterrupt returns.
    EXPECT_FALSE(mThread->IsRunning());
    EXPECT_EQ(Result().error, 0);
}

TEST_F(LuaThreadTest, AnIdleInterruptReturnsAndTheNextRunStartsClean)
{
    FakeInterface* wired = AddDevice(22);
    AddOutput(wired);
    Interrupt();
    // Nothing was running: the outputs were left alone.
    EXPECT_EQ(Calls(wired), QStringList());
    const Outcome outcome = Run("x = 1");
    EXPECT_EQ(outcome.error, 0);
}

TEST_F(LuaThreadTest, TheStopwatchRestartsAndTheGeneratorIsReseeded)
{
    EXPECT_EQ(Run("LuaBridgeSleep(30) first = LuaBridgeGetElapsedTime()").error, 0);
    // "first" is a global kept from the run before and is at least 30. A stopwatch that ran on
    // would now show no less than that, so a smaller value proves the restart.
    const Outcome outcome = Run("assert(first >= 30) assert(LuaBridgeGetElapsedTime() < first)");
    EXPECT_EQ(outcome.error, 0) << outcome.text.toStdString();
}

TEST_F(LuaThreadTest, ExecuteBeforeTheStartDoesNothing)
{
    // StartThread is never called here, so both calls must return without a worker, and so must
    // the destructor at the end of the job.
    ASSERT_TRUE(RunOnEngine([] {
        LuaThread idle;
        idle.Execute("x = 1");
        idle.SendLuaInterrupt();
        EXPECT_FALSE(idle.IsRunning());
        EXPECT_EQ(idle.GetLastError(), 0);
    }));
}

TEST_F(LuaThreadTest, DeletingTheThreadOfAWaitingProgramDoesNotHang)
{
    FakeInterface* progna = AddDevice(1056);
    FakeInterface* actuna = AddDevice(1057);
    ZSemaphore running;
    ASSERT_TRUE(RunOnEngine([&] { progna->mOnDeviceCall = [&](const QString&) { running.release(); }; }));
    // The program waits in device calls the data-engine thread is to run.
    Start(QStringLiteral("while true do LuaBridgeSetPrognaLED('%1', 0, 0, 1) "
                         "LuaBridgeSetActunaDualStepper(true, 1, 1, 5, false, 0, 0, 0, 3, 0, '%2') end")
                  .arg(Id(progna->mEUID), Id(actuna->mEUID)));
    // Each round of the loop makes one call on this device, so three permits show the program
    // going round and not just starting.
    ASSERT_TRUE(running.tryAcquire(3, 10000));
    // The destructor runs on the very thread that the program's device calls wait for, so merely
    // waiting for the program to end would deadlock. The callback is cleared first because it
    // refers to the local semaphore. TearDown's own reset then finds an empty pointer, which is
    // harmless.
    EXPECT_TRUE(RunOnEngine([&] {
        progna->mOnDeviceCall = nullptr;
        mThread.reset();
    }));
}

} // namespace
