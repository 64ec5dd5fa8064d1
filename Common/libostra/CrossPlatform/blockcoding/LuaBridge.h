#pragma once

#include "blockcoding/LuaThread.h"
#include "Timers/ZHighResolutionTimer.h"

#include <atomic>

struct lua_State;
struct lua_Debug;

namespace Zelka {
class IOutput;
}
class ExperimentUID;

// The globals through which a block program reaches the system, and the
// state they share with the Lua thread. Every function runs on the Lua thread;
// what it does with hardware or the repository runs on the data-engine thread,
// which owns those objects, while the Lua thread waits.
class LuaBridge
{
public:
    // A stop was requested.
    static std::atomic<bool> sBreakExecution;
    // The code the next "BreakExecution" error stands for.
    static std::atomic<int> sLastError;
    static std::atomic<bool> sIgnoreHardwareErrors;
    // The first read of a run still waits for data to flow.
    static std::atomic<bool> sDoCheckForData;
    static unsigned int sOutputSleepDelayInMS;
    // Runs while a program runs.
    static ZHighResolutionTimer sTimer;

    // The count hook.
    static void TestBreakExecution(lua_State* L, lua_Debug* ar);
    // Raises "BreakExecution" with the code; does not return.
    static int BreakExecution(lua_State* L, LuaThread::Error code);
    // Sets the flag and gives every watched state the count hook, so that
    // even a loop without bridge calls sees the stop within 20 instructions.
    static void SetBreakExecution();
    static void ClearBreakExecution();
    // Offered with the bridge's interface; the Lua thread keeps its own switch.
    static void SetIgnoreHardwareErrors(bool ignore);

    // A program's main state runs without the count hook (the hook costs
    // every instruction) until a stop arms it; its coroutines always carry
    // it. Lua thread: watch a state from its creation to its close.
    static void WatchForBreak(lua_State* L);
    static void StopWatchingForBreak(lua_State* L);
    // Lua thread, before a run: takes the hook off unless a stop is pending.
    static void DisarmUnlessBreakPending(lua_State* L);
    // Lua thread: the count hook on the state, as a stop would set it.
    static void ArmBreakHook(lua_State* L);

    static int LuaBridgePrint(lua_State* L);
    static int LuaBridgeSleep(lua_State* L);
    static void LuaBridgeSleep(lua_State* L, unsigned int milliseconds);
    static int LuaBridgeReadMeasurement(lua_State* L);
    static int LuaBridgeSetOutputVoltage(lua_State* L);
    static int LuaBridgeSetOutputFrequency(lua_State* L);
    static int LuaBridgeSetOutputWaveform(lua_State* L);
    static int LuaBridgeEnableOutput(lua_State* L);
    static int LuaBridgeZeroSensor(lua_State* L);
    static int LuaBridgeWriteTextUED(lua_State* L);
    static int LuaBridgeWriteNumericUED(lua_State* L);
    static int LuaBridgeGetElapsedTime(lua_State* L);
    static int LuaBridgeFireLobrex(lua_State* L);
    static int LuaBridgeSetPrognaLED(lua_State* L);
    static int LuaBridgeSetPrognaLEDs(lua_State* L);
    static int LuaBridgeSetProgna5x5LEDs(lua_State* L);
    static int LuaBridgeSetPrognaRGBLEDs(lua_State* L);
    static int LuaBridgeSetActunaExecution(lua_State* L);
    static int LuaBridgeSetActunaServo(lua_State* L);
    static int LuaBridgeSetActunaDualStepper(lua_State* L);
    static int LuaBridgeSetActunaDCMotor(lua_State* L);
    static int LuaBridgeSetActunaSignal(lua_State* L);
    static int LuaBridgeSetActunaGrowLight(lua_State* L);
    static int LuaBridgeCreateListFromUEDDataSet(lua_State* L);

    // Lua thread: waits up to 2 s for the latest run data of the measurement
    // to hold a point, while sDoCheckForData is set. Deaf to a stop.
    static void DoCommonWaitForDataFlow(const ExperimentUID& measurement);
    // Data-engine thread: 0 when the output may be driven, else the error code.
    static int ValidateOutput(Zelka::IOutput* output);
    // The same rule, whatever the hardware-error setting: the output exists,
    // its interface is connected, and on a cart the accessory it drives through is there.
    static LuaThread::Error OutputReadiness(Zelka::IOutput* output);

    // The brightness byte of a Progna level 0 to 10.
    static int BrightnessCurve(double level);
    // The LED mask of a Progna pattern text.
    static unsigned int PrognaPatternMask(const QString& pattern, bool clear);
};

// Data-engine thread: stops the device scripts the program started.
void StopExecutedActunas();
// Data-engine thread: Progna matrices dark, Actuna accessories stopped, every
// output at 0 V and off.
void TurnOffAllSenseAndControlOutputs();
// Empties the list of started device scripts without stopping them.
void ClearExecutedActunas();
// How many device scripts the list holds.
// Read by the tests; the core never asks.
int CountExecutedActunas();
