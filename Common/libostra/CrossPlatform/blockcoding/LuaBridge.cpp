/*
 * Implements the functions a Lua program calls to wait, read and zero sensors, drive outputs and
 * command Lobrex, Progna and Actuna devices. The usual path reads the arguments on the Lua thread,
 * runs a lambda on the data-engine thread that leaves an error code in a local, and raises that
 * code as a Lua error only once back on the Lua thread. A stop sets one shared flag and puts a
 * count hook into each watched state; the hook, the sleeps and the engine calls all look at the
 * flag. Stops and hardware errors raise the same message, and sLastError tells them apart. The
 * flag stays set until ClearBreakExecution, which therefore has to come before the next run.
 */
#include "blockcoding/LuaBridge.h"

#include "Adapters/ZUnitConverter.h"
#include "Callbacks/ZStaticCallback.h"
#include "DataSets/IDataRead.h"
#include "Enumerations/ZDataKinds.h"
#include "Enumerations/ZDataParameter.h"
#include "Identifiers/ExperimentUID.h"
#include "Numerics/SaturatingCast.h"
#include "Repository/IRepository.h"
#include "Sources/IDataMeasurement.h"
#include "Sources/ISensorMeasurement.h"
#include "System/ZSystemUtility.h"
#include "Values/ZDataValue.h"
#include "Values/ZStringValue.h"
#include "Zelka/IInterface.h"
#include "Zelka/IMeasurement.h"
#include "Zelka/IOutput.h"
#include "Zelka/ISensor.h"
#include "Zelka/IZelka.h"
#include "engine/EngineThread.h"

#include <lua5.3/lua.hpp>

#include <QList>
#include "Threads/ZMutex.h"
#include <QUuid>
#include <QVector>
#include <QtDebug>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>

std::atomic<bool> LuaBridge::sBreakExecution{false};
// Holds NoError after a stop as well, so that a stopped program does not count as failed.
std::atomic<int> LuaBridge::sLastError{LuaThread::NoError};
std::atomic<bool> LuaBridge::sIgnoreHardwareErrors{false};
// Shared by all measurements: the first one seen with data clears it, and from then on every wait
// for data returns at once.
std::atomic<bool> LuaBridge::sDoCheckForData{true};
// The pause after each posted write. Posting does not wait for the engine, so this is what slows
// down a program that writes in a tight loop.
unsigned int LuaBridge::sOutputSleepDelayInMS = 20;
// Gives both the elapsed time a program reads and the time stamps of its numeric writes, so the
// two share one zero.
ZHighResolutionTimer LuaBridge::sTimer;

namespace {

// The Actuna devices whose stored script the running program started.
QList<QUuid> sExecutedActunas;
// The list is changed inside engine work and also by the free functions below, which can run on
// another thread.
ZMutex sExecutedActunasMutex;

constexpr int kRunGroup = 1;
// Longer data sets are cut to their first 1024 values.
constexpr unsigned int kMaxListValues = 1024;

// ---- arguments, read without checks: a missing or unsuitable one is no text, 0 or false ----

QString TextArg(lua_State* L, int index)
{
    // A number also gives text, and Lua then turns the value on its stack into a string. The
    // pointer belongs to Lua, so the text is copied at once.
    const char* text = lua_tolstring(L, index, nullptr);
    return text ? QString::fromUtf8(text) : QString();
}

double NumberArg(lua_State* L, int index)
{
    return lua_tonumberx(L, index, nullptr);
}

// An integer argument: a number with a fraction reads as 0.
int IntegerArg(lua_State* L, int index)
{
    const lua_Integer value = lua_tointegerx(L, index, nullptr);
    // Lua integers have 64 bits, so 3000000000 becomes 2147483647 instead of wrapping to a
    // negative number.
    return int(std::clamp<lua_Integer>(value, INT_MIN, INT_MAX));
}

// A number the function needs as an integer, truncated toward zero.
int TruncatedArg(lua_State* L, int index)
{
    // 2.9 gives 2 and -2.9 gives -2, where IntegerArg would give 0 for both.
    return SaturatingCast<int>(std::trunc(NumberArg(L, index)));
}

bool BooleanArg(lua_State* L, int index)
{
    // Lua counts only nil and false as false, and a missing argument reads the same way. The
    // number 0 and an empty string are true.
    return lua_toboolean(L, index) != 0;
}

bool Ignoring()
{
    return LuaBridge::sIgnoreHardwareErrors.load();
}

Zelka::IZelka* Hardware()
{
    return Zelka::Hardware();
}

// Runs the work on the data-engine thread, the owner of hardware and
// repository objects. A stop that comes first drops the work and ends the
// program; no Lua call may happen inside the work.
void OnEngine(lua_State* L, const std::function<void()>& work)
{
    // The callers' lambdas capture locals by reference, so this call must not return while the
    // work can still run. BreakExecution does not return either, so code after OnEngine can rely
    // on the work having run.
    if (!EngineThread::RunWorkOnDataEngineThread(work, &LuaBridge::sBreakExecution))
        LuaBridge::BreakExecution(L, LuaThread::NoError);
}

void RaiseIfError(lua_State* L, int code)
{
    // Belongs after OnEngine, on the Lua thread, because raising is a Lua call and must not happen
    // inside the work.
    if (code != LuaThread::NoError)
        LuaBridge::BreakExecution(L, LuaThread::Error(code));
}

// The first interface of the type whose id, as lower-case braced text, is the text.
Zelka::IInterface* FindInterfaceByText(const QString& id, int type, int otherType = -1)
{
    Zelka::IZelka* hardware = Hardware();
    if (!hardware)
        return nullptr;
    for (Zelka::IInterface* candidate : hardware->GetInterfaces()) {
        if (!candidate)
            continue;
        // otherType lets one search accept a second type. Its default of -1 means there is none.
        const int candidateType = int(candidate->GetInterfaceType());
        if ((candidateType == type || candidateType == otherType)
            && candidate->GetInterfaceEUID().toString() == id)
            return candidate;
    }
    return nullptr;
}

Zelka::IInterface* FindActuna(const QString& id)
{
    Zelka::IZelka* hardware = Hardware();
    Zelka::IInterface* found = hardware ? hardware->GetInterface(ExperimentUID(id)) : nullptr;
    // An id that belongs to another type of interface counts as not found.
    return found && found->GetInterfaceType() == ZData::InterfaceType::WirelessActuna ? found : nullptr;
}

// The found Progna or Actuna, or the error code of its connection check.
int CheckConnected(Zelka::IInterface* device)
{
    // The device must not be null. With hardware errors ignored, the command goes out even to a
    // device that is not connected.
    return !Ignoring() && !device->IsConnectedToHardware() ? LuaThread::InterfaceNotConnected : LuaThread::NoError;
}

// To be called from work on the engine thread, which owns the object behind the returned pointer.
ZData::IDataMeasurement* FindMeasurement(const ExperimentUID& id)
{
    ZData::IRepository* repository = ZData::Repository();
    return repository ? repository->GetDataMeasurement(id) : nullptr;
}

// An output function: lookup, checks, and the action on a usable output.
void DriveOutput(lua_State* L, const std::function<void(Zelka::IOutput*)>& action)
{
    // The output functions take the output id as argument 2 and their value as argument 3.
    const QString id = TextArg(L, 2);
    int code = LuaThread::NoError;
    OnEngine(L, [&] {
        Zelka::IZelka* hardware = Hardware();
        Zelka::IOutput* output = hardware ? hardware->GetOutput(ExperimentUID(id)) : nullptr;
        code = LuaBridge::ValidateOutput(output);
        // With hardware errors ignored, the validation passes even a null output, so the second
        // test is needed.
        if (code == LuaThread::NoError && output)
            action(output);
    });
    RaiseIfError(L, code);
}

// Sends the mask to the Progna with the id.
void SendPrognaMask(lua_State* L, const QString& id, unsigned int mask, int value, bool lightSource)
{
    int code = LuaThread::NoError;
    OnEngine(L, [&] {
        Zelka::IInterface* progna = FindInterfaceByText(id, ZData::InterfaceType::WirelessProgna,
                                                        lightSource ? ZData::InterfaceType::WirelessLightSource : -1);
        // An unknown id leaves the code at NoError, so the program goes on without an error. Only
        // a device that is found but not connected raises one. DriveActuna keeps to the same rule.
        if (!progna)
            return;
        code = CheckConnected(progna);
        if (code == LuaThread::NoError)
            progna->SetPrognaLEDs(int(mask), value);
    });
    RaiseIfError(L, code);
}

// Runs the device call on the Actuna with the id.
void DriveActuna(lua_State* L, const QString& id, const std::function<void(Zelka::IInterface*)>& action)
{
    int code = LuaThread::NoError;
    OnEngine(L, [&] {
        Zelka::IInterface* actuna = FindActuna(id);
        if (!actuna)
            return;
        code = CheckConnected(actuna);
        if (code == LuaThread::NoError)
            action(actuna);
    });
    RaiseIfError(L, code);
}

} // namespace

// ---- control ----

void LuaBridge::TestBreakExecution(lua_State* L, lua_Debug*)
{
    // Runs as a Lua hook on the thread of the program itself, where raising an error is allowed.
    // Neither the flag nor the hook is taken away, so a program that catches the error with pcall
    // is interrupted again shortly after.
    if (sBreakExecution.load()) {
        sLastError = LuaThread::NoError;
        luaL_error(L, "BreakExecution");
    }
}

int LuaBridge::BreakExecution(lua_State* L, LuaThread::Error code)
{
    // Stored first, because luaL_error does not return. The int result only lets callers write it
    // as a return statement.
    sLastError = code;
    return luaL_error(L, "BreakExecution");
}

namespace {

// Lua calls the hook after every 20 instructions, so a loop that calls none of these functions is
// stopped too.
constexpr int kBreakHookCount = 20;

// The states a stop must reach, and the lock that keeps a stop's arming and
// a run's disarming apart (a disarm after the flag was set would lose the stop).
ZMutex sWatchedStatesMutex;
QVector<lua_State*> sWatchedStates;

} // namespace

void LuaBridge::SetBreakExecution()
{
    ZMutexLocker lock(&sWatchedStatesMutex);
    // Set before the hooks go in, because a hook may fire at once and would do nothing if it found
    // the flag clear.
    sBreakExecution = true;
    // Lua lets the hook be set while the state runs on another thread: the
    // interpreter reads the hook mask before every instruction.
    for (lua_State* L : qAsConst(sWatchedStates))
        lua_sethook(L, TestBreakExecution, LUA_MASKCOUNT, kBreakHookCount);
}

void LuaBridge::WatchForBreak(lua_State* L)
{
    ZMutexLocker lock(&sWatchedStatesMutex);
    if (L && !sWatchedStates.contains(L))
        sWatchedStates.append(L);
    // A stop that came before this state was listed could not reach it, so the hook is set here
    // instead. The lock leaves no gap between the two cases.
    if (L && sBreakExecution.load())
        lua_sethook(L, TestBreakExecution, LUA_MASKCOUNT, kBreakHookCount);
}

// Has to be called before the state is closed, or a later stop would set a hook on a state that no
// longer exists. A hook already set stays in place.
void LuaBridge::StopWatchingForBreak(lua_State* L)
{
    ZMutexLocker lock(&sWatchedStatesMutex);
    sWatchedStates.removeAll(L);
}

void LuaBridge::DisarmUnlessBreakPending(lua_State* L)
{
    ZMutexLocker lock(&sWatchedStatesMutex);
    if (L && !sBreakExecution.load())
        lua_sethook(L, nullptr, 0, 0);
}

// Sets the hook whether or not a stop is pending; while the flag is clear, the hook does nothing.
// The state is not added to the watched ones.
void LuaBridge::ArmBreakHook(lua_State* L)
{
    ZMutexLocker lock(&sWatchedStatesMutex);
    if (L)
        lua_sethook(L, TestBreakExecution, LUA_MASKCOUNT, kBreakHookCount);
}

void LuaBridge::ClearBreakExecution()
{
    // Leaves the hooks in place. One that still fires finds the flag clear and lets the program
    // run.
    sBreakExecution = false;
    sLastError = LuaThread::NoError;
}

void LuaBridge::SetIgnoreHardwareErrors(bool ignore)
{
    sIgnoreHardwareErrors = ignore;
}

void StopExecutedActunas()
{
    ZMutexLocker lock(&sExecutedActunasMutex);
    Zelka::IZelka* hardware = Zelka::Hardware();
    for (const QUuid& id : qAsConst(sExecutedActunas)) {
        Zelka::IInterface* actuna = hardware ? hardware->GetInterface(ExperimentUID(id)) : nullptr;
        // A device that is gone or not connected is passed over, yet its id is dropped with the
        // rest below.
        if (actuna && actuna->IsConnectedToHardware())
            actuna->ExecuteActunaCode(false, false);
    }
    sExecutedActunas.clear();
}

// Only forgets the devices. Unlike StopExecutedActunas, it leaves their scripts running.
void ClearExecutedActunas()
{
    ZMutexLocker lock(&sExecutedActunasMutex);
    sExecutedActunas.clear();
}

// Read by the tests; the core never asks.
int CountExecutedActunas()
{
    ZMutexLocker lock(&sExecutedActunasMutex);
    return sExecutedActunas.size();
}

void TurnOffAllSenseAndControlOutputs()
{
    Zelka::IZelka* hardware = Zelka::Hardware();
    if (!hardware)
        return;
    for (Zelka::IInterface* device : hardware->GetInterfaces()) {
        if (!device)
            continue;
        const int type = int(device->GetInterfaceType());
        if (type == ZData::InterfaceType::WirelessProgna) {
            // Mask 0 is what PrognaPatternMask gives for an empty pattern with clear set. The
            // second call has the form that LuaBridgeSetPrognaRGBLEDs sends, with all three colour
            // bytes at zero.
            device->SetPrognaLEDs(0, 0);
            device->SetPrognaLEDs(int(0x80000000u), 0);
        } else if (type == ZData::InterfaceType::WirelessActuna) {
            device->StopActunaAccessories();
        }
        // The outputs of its output channels, in channel order.
        for (Zelka::IOutput* output : device->Outputs()) {
            if (!output)
                continue;
            // Only voltage and enabling are reset. A frequency or waveform the program set is not
            // touched.
            output->SetOutputVoltage(0.0);
            output->SetOutputEnabled(false);
        }
    }
}

// ---- timing ----

int LuaBridge::LuaBridgePrint(lua_State*)
{
    // The arguments are not read, so printed text is dropped, and Lua gets no result back.
    return 0;
}

int LuaBridge::LuaBridgeSleep(lua_State* L)
{
    const lua_Integer integer = lua_tointegerx(L, 1, nullptr);
    // A number with a fraction reads as integer 0 and is then rounded: 2.4 gives 2 and 2.5 gives
    // 3. A true 0 takes the same path and stays 0.
    double count = integer != 0 ? double(integer) : std::trunc(NumberArg(L, 1) + 0.5);
    // A negative count waits 0 ms.
    if (!(count > 0.0))
        count = 0.0;
    LuaBridgeSleep(L, SaturatingCast<unsigned int>(count));
    return 0;
}

void LuaBridge::LuaBridgeSleep(lua_State* L, unsigned int milliseconds)
{
    // Even a sleep of 0 ms tests the flag, so it can end a stopped program. The test after the
    // loop tells a stop from a wait that ran its full time.
    if (sBreakExecution.load())
        BreakExecution(L, LuaThread::NoError);
    // Polls without sleeping, so that a stop ends the wait at once.
    ZHighResolutionTimer timer;
    timer.StartTimer();
    while (!sBreakExecution.load() && timer.GetElapsedTimeInMs() < double(milliseconds)) {
    }
    if (sBreakExecution.load())
        BreakExecution(L, LuaThread::NoError);
}

int LuaBridge::LuaBridgeGetElapsedTime(lua_State* L)
{
    lua_pushnumber(L, sTimer.GetElapsedTimeInMs());
    // The number returned tells Lua how many values on top of its stack are results.
    return 1;
}

// ---- reading and zeroing ----

void LuaBridge::DoCommonWaitForDataFlow(const ExperimentUID& measurement)
{
    if (!sDoCheckForData.load())
        return;
    // At most 40 rounds with 50 ms between them, so about 2 seconds. Running out of rounds is no
    // error, and as the flag stays set, the next read waits again.
    for (int attempt = 0; attempt < 40; ++attempt) {
        unsigned int size = 0;
        // A stop drops the check; the wait goes on without data, as it does not hear the stop.
        EngineThread::RunWorkOnDataEngineThread(
                [&] {
                    ZData::IDataMeasurement* found = FindMeasurement(measurement);
                    ZData::IDataRead* read = found ? found->GetLatestData(ZData::IDataMeasurement::DataGroup(kRunGroup))
                                                   : nullptr;
                    size = read ? read->GetDataSize() : 0;
                },
                &sBreakExecution);
        if (size != 0) {
            sDoCheckForData = false;
            return;
        }
        // Sleeps on the calling thread, outside the engine work, so the engine is free to take in
        // data meanwhile.
        ZSystemUtility::SleepMilliseconds(50);
    }
}

int LuaBridge::LuaBridgeReadMeasurement(lua_State* L)
{
    const ExperimentUID id(TextArg(L, 1));
    const int unit = IntegerArg(L, 2);
    bool hasData = false;
    int code = LuaThread::NoError;
    OnEngine(L, [&] {
        ZData::IDataMeasurement* measurement = FindMeasurement(id);
        if (!measurement)
            return;
        // Only sensor measurements have to be ready to collect; other sources are read as they
        // are.
        if (int(measurement->GetDataSourceType()) == int(ZData::DataSourceType::SensorMeasurement) && !Ignoring()) {
            auto* sensorMeasurement = dynamic_cast<ZData::ISensorMeasurement*>(measurement);
            if (!sensorMeasurement || !sensorMeasurement->IsReadyToCollect()) {
                code = LuaThread::MeasurementNotAvailable;
                return;
            }
        }
        // True as soon as a data set exists, even an empty one, which the wait below then gives
        // time to fill. Without a set the program gets 0 at once.
        hasData = measurement->GetLatestData(ZData::IDataMeasurement::DataGroup(kRunGroup)) != nullptr;
    });
    RaiseIfError(L, code);
    if (!hasData) {
        lua_pushnumber(L, 0.0);
        return 1;
    }
    DoCommonWaitForDataFlow(id);

    double result = 0.0;
    OnEngine(L, [&] {
        // Looked up again, because the objects may have changed while the wait left the engine
        // thread. If the set is gone by now, the result stays 0.
        ZData::IDataMeasurement* measurement = FindMeasurement(id);
        ZData::IDataRead* read =
                measurement ? measurement->GetLatestData(ZData::IDataMeasurement::DataGroup(kRunGroup)) : nullptr;
        if (!read)
            return;
        ZDataValue value;
        if (read->GetCurrentDataValue(value) != ZData::DataError::NoError)
            read->GetDefaultDataValue(value);
        const int base = int(measurement->GetBaseUnit());
        // Converts from the base unit to the one asked for, and only if they differ. Measurements
        // whose base unit is 0x8000 or -1 are passed on unconverted.
        if (unit != base && base != 0x8000 && base != -1) {
            ZUnitConverter converter;
            converter.SetInUnit(ZData::UnitType::Enum(base));
            converter.SetOutUnit(ZData::UnitType::Enum(unit));
            converter.ConvertDataValueOut(value);
        }
        // An imaginary value reaches Lua as NaN, for which ordering and equality comparisons are
        // false.
        result = value.IsImaginary() ? std::nan("") : value.GetValue();
    });
    lua_pushnumber(L, result);
    return 1;
}

int LuaBridge::LuaBridgeZeroSensor(lua_State* L)
{
    const ExperimentUID id(TextArg(L, 1));
    int code = LuaThread::NoError;
    bool found = false;
    ExperimentUID firstMeasurement;
    OnEngine(L, [&] {
        Zelka::IZelka* hardware = Hardware();
        Zelka::ISensor* sensor = hardware ? hardware->GetSensor(id) : nullptr;
        if (!sensor || !sensor->IsSensorConnected()) {
            // With hardware errors ignored, found stays false and the function returns without
            // zeroing or raising.
            if (!Ignoring())
                code = LuaThread::SensorNotAvailable;
            return;
        }
        found = true;
        // The first measurement is only needed as something to wait on. A sensor without any is
        // zeroed without waiting.
        const Zelka::MeasurementCollection measurements = sensor->Measurements(false);
        if (!measurements.isEmpty() && measurements.first())
            firstMeasurement = measurements.first()->GetExperimentUID();
    });
    RaiseIfError(L, code);
    if (!found)
        return 0;
    if (sDoCheckForData.load() && !firstMeasurement.isNull())
        DoCommonWaitForDataFlow(firstMeasurement);
    OnEngine(L, [&] {
        Zelka::IZelka* hardware = Hardware();
        // The sensor is fetched afresh, since it may have gone during the wait. In that case
        // nothing happens.
        if (Zelka::ISensor* sensor = hardware ? hardware->GetSensor(id) : nullptr)
            sensor->ZeroSensor();
    });
    return 0;
}

// ---- outputs ----

int LuaBridge::ValidateOutput(Zelka::IOutput* output)
{
    return Ignoring() ? LuaThread::NoError : OutputReadiness(output);
}

// Checks without regard to sIgnoreHardwareErrors, which ValidateOutput adds. The order decides the
// error reported: a missing output first, then the connection, then the accessory of a Roverly.
LuaThread::Error LuaBridge::OutputReadiness(Zelka::IOutput* output)
{
    if (!output)
        return LuaThread::OutputNotAvailable;
    Zelka::IInterface* owner = output->Interface();
    if (!owner || !owner->IsConnectedToHardware())
        return LuaThread::InterfaceNotConnected;
    if (owner->GetInterfaceType() == ZData::InterfaceType::WirelessRoverly) {
        // A fan drives through accessory 1, every other output through accessory 4.
        const int wanted = int(output->GetOutputDeviceType()) == 7 ? 1 : 4;
        if (int(owner->GetAccessoryDeviceType()) != wanted || !owner->HasAccessoryConnected())
            return LuaThread::OutputNotAvailable;
    }
    return LuaThread::NoError;
}

int LuaBridge::LuaBridgeSetOutputVoltage(lua_State* L)
{
    const double volts = NumberArg(L, 3);
    DriveOutput(L, [volts](Zelka::IOutput* output) {
        // Enabling comes before the voltage. Both calls are skipped when the output is already in
        // that state, so a loop that repeats the same voltage sends nothing new.
        if (!output->IsOutputEnabled())
            output->SetOutputEnabled(true);
        if (volts != output->GetOutputVoltage())
            output->SetOutputVoltage(volts);
    });
    return 0;
}

int LuaBridge::LuaBridgeSetOutputFrequency(lua_State* L)
{
    const double hertz = NumberArg(L, 3);
    DriveOutput(L, [hertz](Zelka::IOutput* output) {
        // Here the value comes before enabling, because the test below reads it back: 0 Hz does
        // not switch on a disabled output. An enabled one stays enabled at 0 Hz.
        if (hertz != output->GetOutputFrequency())
            output->SetOutputFrequency(hertz);
        if (!output->IsOutputEnabled() && output->GetOutputFrequency() != 0.0)
            output->SetOutputEnabled(true);
    });
    return 0;
}

int LuaBridge::LuaBridgeSetOutputWaveform(lua_State* L)
{
    const int waveform = TruncatedArg(L, 3);
    DriveOutput(L, [waveform](Zelka::IOutput* output) {
        double current = 0.0;
        // Skips the call only if the current waveform can be read and is the same. If it cannot be
        // read, the waveform is set anyway.
        if (output->GetOutputParameterValue(Zelka::OutputParameter::Waveform, current) && current == double(waveform))
            return;
        output->SetOutputWaveform(Zelka::OutputWaveType::Enum(waveform));
    });
    return 0;
}

int LuaBridge::LuaBridgeEnableOutput(lua_State* L)
{
    // Only a Lua boolean switches on.
    const bool on = lua_isboolean(L, 3) && lua_toboolean(L, 3);
    // A number 1, which BooleanArg would take as true, switches the output off here.
    DriveOutput(L, [on](Zelka::IOutput* output) {
        const bool enabled = output->IsOutputEnabled();
        if (on && !enabled)
            output->SetOutputEnabled(true);
        else if (!on && enabled)
            output->SetOutputEnabled(false);
    });
    return 0;
}

// ---- code outputs ----

int LuaBridge::LuaBridgeWriteTextUED(lua_State* L)
{
    const QString id = TextArg(L, 1);
    const QString text = TextArg(L, 2);
    // Posted and not waited for, so a failed write raises no error in the program. The post comes
    // before the sleep, so a stop noticed in the sleep does not hold it back.
    EngineThread::PostWorkToDataEngineThread(
            ZCallback(new ZStaticCallback2<QString, QString>(&LuaThread::writeTextMeasurementValue, id, text)));
    LuaBridgeSleep(L, sOutputSleepDelayInMS);
    return 0;
}

int LuaBridge::LuaBridgeWriteNumericUED(lua_State* L)
{
    WriteNumericValueArgs args;
    args.mMeasurementID = TextArg(L, 1);
    args.mValue = NumberArg(L, 2);
    // Taken at the time of the call, in seconds, so a delay in the engine's queue does not shift
    // the time stamp.
    args.mTime = sTimer.GetElapsedTimeInMs() / 1000.0;
    EngineThread::PostWorkToDataEngineThread(
            ZCallback(new ZStaticCallback1<WriteNumericValueArgs>(&LuaThread::writeNumericMeasurementValue, args)));
    LuaBridgeSleep(L, sOutputSleepDelayInMS);
    return 0;
}

int LuaBridge::LuaBridgeCreateListFromUEDDataSet(lua_State* L)
{
    const ExperimentUID measurementID(TextArg(L, 1));
    const ExperimentUID setID(TextArg(L, 2));
    // Created first, so each failure below gives the program an empty list, not nil.
    lua_newtable(L);
    bool numeric = false;
    QVector<ZDataValue> numbers;
    QVector<ZStringValue> texts;
    OnEngine(L, [&] {
        ZData::IDataMeasurement* measurement = FindMeasurement(measurementID);
        if (!measurement
            || int(measurement->GetDataSourceType()) != int(ZData::DataSourceType::UserEnteredDataMeasurement))
            return;
        ZData::IDataRead* read = measurement->GetData(setID);
        if (!read)
            return;
        unsigned int count = std::min(kMaxListValues, read->GetDataSize());
        if (count == 0)
            return;
        // Decides which vector is filled. The values go through these vectors because the Lua
        // table must not be touched from inside the work.
        numeric = int(measurement->GetDataType()) == 1;
        const bool failed = numeric ? read->GetDataRangeAtIndex(0, count, numbers) != ZData::DataError::NoError
                                    : read->GetDataRangeAtIndex(0, count, texts) != ZData::DataError::NoError;
        // Drops whatever a failed read left behind, so the program gets an empty list and not a
        // partial one.
        if (failed) {
            numbers.clear();
            texts.clear();
            return;
        }
        numbers.resize(std::min<int>(numbers.size(), int(count)));
        texts.resize(std::min<int>(texts.size(), int(count)));
    });
    if (numeric) {
        for (int i = 0; i < numbers.size(); ++i) {
            const ZDataValue& value = numbers.at(i);
            lua_pushnumber(L, value.IsImaginary() ? std::nan("") : value.GetValue());
            // Lua lists start at 1, hence i + 1. The pushed value lies on top, so the table is at
            // -2, and the call removes the value again.
            lua_rawseti(L, -2, i + 1);
        }
    } else {
        for (int i = 0; i < texts.size(); ++i) {
            const QByteArray utf8 = texts.at(i).GetText().toUtf8();
            // Passing the length keeps text with embedded zero characters whole.
            lua_pushlstring(L, utf8.constData(), std::size_t(utf8.size()));
            lua_rawseti(L, -2, i + 1);
        }
    }
    return 1;
}

// ---- Lobrex ----

int LuaBridge::LuaBridgeFireLobrex(lua_State* L)
{
    const QString id = TextArg(L, 1);
    int code = LuaThread::NoError;
    OnEngine(L, [&] {
        Zelka::IInterface* cart = FindInterfaceByText(id, ZData::InterfaceType::WirelessRoverly);
        if (!cart)
            return;
        // With hardware errors ignored the command still goes out, and nothing is raised.
        if (Ignoring()) {
            cart->FireLobrex();
            return;
        }
        // The two failures have codes of their own: no connection, in which case nothing is sent,
        // and a command the device did not carry out.
        if (!cart->IsConnectedToHardware())
            code = LuaThread::InterfaceNotConnected;
        else if (!cart->FireLobrex())
            code = LuaThread::LobrexFireFailed;
    });
    RaiseIfError(L, code);
    return 0;
}

// ---- Progna ----

int LuaBridge::BrightnessCurve(double level)
{
    // Written so that NaN also gives 0.
    if (!(level > 0.0))
        return 0;
    if (level > 10.0)
        return 255;
    // Level 1 gives 5.80, so 5; level 5 gives 75.92, so 75; level 10 gives 258.07, which the clamp
    // cuts to 255. Close to 0 the curve turns negative, but at 0.1 the value of about -0.7
    // truncates to 0.
    const double curve = 2.1 * level * level + 4.93 * level - 1.23;
    return std::clamp(SaturatingCast<int>(std::trunc(curve)), 0, 255);
}

// Reads the digits 0 to 4 in pairs, column then row, and skips all other characters, even between
// the two digits of a pair. A last digit without a partner is dropped.
unsigned int LuaBridge::PrognaPatternMask(const QString& pattern, bool clear)
{
    unsigned int mask = 0;
    int column = -1;
    for (const QChar c : pattern) {
        const ushort code = c.unicode();
        if (code > 255 || code < '0' || code > '4')
            continue;
        const int digit = code - '0';
        if (column < 0) {
            column = digit;
            continue;
        }
        // Rows are counted from the other end in the mask: 00 sets bit 20, 24 sets bit 2 and 40
        // sets bit 24, the highest position.
        mask |= 1u << (column + 5 * (4 - digit));
        column = -1;
    }
    // The positions end at bit 24, so these two top bits cannot collide with them.
    if (!clear)
        mask |= 0xC0000000u;
    return mask;
}

int LuaBridge::LuaBridgeSetPrognaLED(lua_State* L)
{
    const QString id = TextArg(L, 1);
    const int column = TruncatedArg(L, 2);
    const int row = TruncatedArg(L, 3);
    const int value = BrightnessCurve(NumberArg(L, 4));
    // 4 - row without overflow; the interface ignores positions outside 0..4.
    const int flipped = int(std::clamp<long long>(4LL - row, INT_MIN, INT_MAX));
    int code = LuaThread::NoError;
    OnEngine(L, [&] {
        Zelka::IInterface* progna = FindInterfaceByText(id, ZData::InterfaceType::WirelessProgna);
        if (!progna)
            return;
        code = CheckConnected(progna);
        if (code == LuaThread::NoError)
            progna->SetPrognaLED(column, flipped, value);
    });
    RaiseIfError(L, code);
    return 0;
}

int LuaBridge::LuaBridgeSetPrognaLEDs(lua_State* L)
{
    const QString id = TextArg(L, 1);
    const QString pattern = TextArg(L, 2);
    const int value = BrightnessCurve(NumberArg(L, 3));
    const bool clear = BooleanArg(L, 4);
    SendPrognaMask(L, id, PrognaPatternMask(pattern, clear), value, false);
    return 0;
}

int LuaBridge::LuaBridgeSetProgna5x5LEDs(lua_State* L)
{
    const QString id = TextArg(L, 1);
    const int value = BrightnessCurve(NumberArg(L, 2));
    QStringList pairs;
    for (int r = 0; r < 5; ++r) {
        for (int c = 0; c < 5; ++c) {
            // The 25 switches are arguments 3 to 27, row by row. Row 1, column 2 is argument 10
            // and becomes the pair 21, which is bit 17 of the mask.
            if (BooleanArg(L, 3 + 5 * r + c))
                pairs << QStringLiteral("%1%2").arg(c).arg(r);
        }
    }
    SendPrognaMask(L, id, PrognaPatternMask(pairs.join(QLatin1Char(' ')), true), value, false);
    return 0;
}

int LuaBridge::LuaBridgeSetPrognaRGBLEDs(lua_State* L)
{
    const QString id = TextArg(L, 1);
    // Each brightness is at most 255 and fills one byte, so the sums never carry into the next.
    // Levels 10, 0 and 5 give 255, 0 and 75, and so the mask 0x804B00FF.
    const unsigned int mask = 0x80000000u + unsigned(BrightnessCurve(NumberArg(L, 2)))
                            + 256u * unsigned(BrightnessCurve(NumberArg(L, 3)))
                            + 65536u * unsigned(BrightnessCurve(NumberArg(L, 4)));
    // The brightness is already in the mask, so the value is 0. This is the one call that also
    // accepts a light source interface.
    SendPrognaMask(L, id, mask, 0, true);
    return 0;
}

// ---- Actuna ----

int LuaBridge::LuaBridgeSetActunaExecution(lua_State* L)
{
    const QString id = TextArg(L, 1);
    const int run = TruncatedArg(L, 2);
    DriveActuna(L, id, [&](Zelka::IInterface* actuna) {
        actuna->ExecuteActunaCode(run > 0, true);
        // Keeps the id and no pointer, so that StopExecutedActunas can look the device up afresh.
        // An id is listed once, however often the program starts the script.
        const QUuid uuid = actuna->GetInterfaceEUID();
        ZMutexLocker lock(&sExecutedActunasMutex);
        if (run != 0) {
            if (!sExecutedActunas.contains(uuid))
                sExecutedActunas.append(uuid);
        } else {
            sExecutedActunas.removeAll(uuid);
        }
    });
    return 0;
}

int LuaBridge::LuaBridgeSetActunaServo(lua_State* L)
{
    const int servo = TruncatedArg(L, 1);
    const double value = NumberArg(L, 2);
    // The functions that set servos, motors, signals and lights take the device id after their
    // values.
    DriveActuna(L, TextArg(L, 3), [&](Zelka::IInterface* actuna) { actuna->SetActunaServo(servo, value); });
    return 0;
}

int LuaBridge::LuaBridgeSetActunaDCMotor(lua_State* L)
{
    // A motor number out of range is moved to the nearest valid one, so 7 drives motor 3 and block
    // is never indexed past its end.
    const int motor = std::clamp(IntegerArg(L, 1), 0, 3);
    const double power = NumberArg(L, 2) / 100.0;
    // The power is a percentage: 50 gives 127.5, so 127, and anything above 100 stays at 255.
    const int magnitude = power == 0.0 ? 0 : std::min(255, SaturatingCast<int>(std::trunc(std::fabs(power) * 255.0)));
    unsigned char block[8] = {};
    // Each motor has two neighbouring bytes, the even one for positive power and the odd one for
    // negative; the other stays 0. Motor 2 at -50 puts 127 into byte 5, and the mask 0x30 covers
    // bytes 4 and 5.
    if (power >= 0.0)
        block[2 * motor] = (unsigned char)magnitude;
    else
        block[2 * motor + 1] = (unsigned char)magnitude;
    DriveActuna(L, TextArg(L, 3),
                [&](Zelka::IInterface* actuna) { actuna->SetActunaSignals(3 << (2 * motor), 2000, block); });
    return 0;
}

int LuaBridge::LuaBridgeSetActunaSignal(lua_State* L)
{
    const int signal = TruncatedArg(L, 1);
    // Unlike a motor number, a signal out of range is not clamped. The call does nothing, not even
    // look up the device.
    if (signal < 0 || signal > 3)
        return 0;
    unsigned char block[8] = {};
    // Uses the even byte of the pair only: signal 3 is byte 6 with mask 0x40.
    block[2 * signal] = BooleanArg(L, 2) ? 0xFF : 0x00;
    DriveActuna(L, TextArg(L, 3),
                [&](Zelka::IInterface* actuna) { actuna->SetActunaSignals(1 << (2 * signal), 0, block); });
    return 0;
}

int LuaBridge::LuaBridgeSetActunaGrowLight(lua_State* L)
{
    const int light = IntegerArg(L, 1);
    // The light number picks a half of the eight bytes: above 0 the upper four, otherwise the
    // lower four. Mask and offset have to agree.
    const int mask = light > 0 ? 0xF0 : 0x0F;
    const int offset = light > 0 ? 4 : 0;
    const int first = TruncatedArg(L, 2);
    const int second = TruncatedArg(L, 3);
    auto duty = [](int level) {
        // Maps levels 0 to 10 onto 0 to 255, so 5 gives 127, 12 gives 255 and a negative level
        // gives 0.
        return level == 0 ? 0 : int(std::clamp<long long>(level * 255LL / 10, 0, 255));
    };
    unsigned char block[8] = {};
    // The byte is sent inverted: level 0 sends 255, level 5 sends 128 and level 10 sends 0.
    block[offset] = (unsigned char)(255 - duty(first));
    block[offset + 1] = 0;
    block[offset + 2] = (unsigned char)(255 - duty(second));
    block[offset + 3] = 0;
    qDebug() << "Inside LuaBridgeSetActunaGrowLight(), rVal = " << first << "and bVal = " << second
             << " which gives us rDutyCycle = " << int(block[offset]) << " and bDutyCycle " << int(block[offset + 2]);
    DriveActuna(L, TextArg(L, 4), [&](Zelka::IInterface* actuna) { actuna->SetActunaSignals(mask, 2000, block); });
    return 0;
}

int LuaBridge::LuaBridgeSetActunaDualStepper(lua_State* L)
{
    struct Motor
    {
        bool enable;
        double speed, acceleration, distance;
        // Only a motor sent with a distance has its status looked at in the wait loop.
        bool watched() const { return enable && distance > 0.0; }
    };
    const int flags = TruncatedArg(L, 9);
    const int unit = TruncatedArg(L, 10);
    const QString id = TextArg(L, 11);
    // Reads four arguments from first on: enable, speed, acceleration and distance. Motor one
    // takes 1 to 4 and motor two 5 to 8. In the flags, 2 and 4 ask for a move over a distance, 8
    // and 16 for a stop, and 1 for waiting.
    auto motor = [&](int first, int moveBit, int stopBit) {
        const bool enable = BooleanArg(L, first);
        const double speed = NumberArg(L, first + 1);
        const double acceleration = NumberArg(L, first + 2);
        const double distance = NumberArg(L, first + 3);
        const bool moves = flags & moveBit;
        // Without acceleration, or for a move without a positive distance, the motor is sent speed
        // 0 and acceleration 0. A stop also sends speed 0 but keeps the acceleration: flags 9 with
        // speed 100 and acceleration 50 send 0 and 50.
        const bool off = acceleration <= 0.0 || (moves && distance <= 0.0);
        Motor sent;
        sent.enable = enable;
        sent.acceleration = off ? 0.0 : acceleration;
        sent.speed = off || (flags & stopBit) ? 0.0 : speed;
        sent.distance = moves ? distance : 0.0;
        return sent;
    };
    const Motor one = motor(1, 2, 8);
    const Motor two = motor(5, 4, 16);
    DriveActuna(L, id, [&](Zelka::IInterface* actuna) {
        actuna->SetActunaStepper(one.enable, one.speed, one.acceleration, one.distance, two.enable, two.speed,
                                 two.acceleration, two.distance, unit);
    });

    auto waitsFor = [&](const Motor& m, int stopBit) {
        // A motor that simply runs, with neither a distance nor a stop, has no end that could be
        // waited for.
        return m.enable && m.acceleration > 0.0 && ((flags & stopBit) || m.distance > 0.0);
    };
    if (!(flags & 1) || !(waitsFor(one, 8) || waitsFor(two, 16)) || sBreakExecution.load())
        return 0;

    int failures = 0;
    for (;;) {
        int status[4] = {0, 0, 0, 0};
        bool read = false;
        const bool ran = EngineThread::RunWorkOnDataEngineThread(
                [&] {
                    // Found anew in each round, as the device may vanish during a long move. An
                    // unknown device counts as a failed read.
                    if (Zelka::IInterface* actuna = FindActuna(id))
                        read = actuna->GetActunaStepperInfo(status[0], status[1], status[2], status[3]);
                },
                &sBreakExecution);
        // A stop ends the wait; the count hook raises it next.
        if (!ran)
            break;
        if (read) {
            // Only failures in a row count. The fifth ends the wait, after four pauses of 50 ms,
            // so a lost device cannot hold the program forever.
            failures = 0;
            // Motor one reports in entries 0 and 2 and motor two in 1 and 3. The wait goes on
            // while any entry of a watched motor is not 0.
            const bool busy = (one.watched() && (status[0] != 0 || status[2] != 0))
                           || (two.watched() && (status[1] != 0 || status[3] != 0));
            if (!busy)
                break;
        } else if (++failures >= 5) {
            break;
        }
        ZSystemUtility::SleepMilliseconds(50);
        if (sBreakExecution.load())
            break;
    }
    return 0;
}
