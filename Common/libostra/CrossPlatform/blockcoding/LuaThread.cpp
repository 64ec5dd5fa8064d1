#include "blockcoding/LuaThread.h"

#include "blockcoding/LuaBridge.h"

#include "Callbacks/ICallback.h"
#include "Callbacks/ZMemberCallback.h"
#include "DataSets/IDataEdit.h"
#include "DataSets/IDataRead.h"
#include "ExperimentControl/IExperimentControl.h"
#include "Repository/IRepository.h"
#include "Settings/ZSettings.h"
#include "Sources/IDataMeasurement.h"
#include "Threads/_ThreadWithMessageQueueQT.h"
#include "Values/ZDataValue.h"
#include "Values/ZStringValue.h"
#include "engine/EngineThread.h"

#include <lua5.3/lua.hpp>

#include "Threads/ZMutex.h"
#include <QtDebug>

#include <cstdlib>
#include <cstring>

namespace {

using Work = ZCallback0<LuaThread, LuaThread>;

const char kSeedChunk[] = "math.randomseed(os.time())";
constexpr int kDefaultMemoryLimitMB = 64;

// The experiment-control stop posted at the end of every run.
class StopExperimentControlCallback : public ICallback
{
public:
    void Invoke() override { LuaThread::StopExperiementControl(); }
    ICallback* Clone() const override { return new StopExperimentControlCallback; }
    // Used by the tests; nothing in the core calls it.
    bool Equals(const ICallback& other) const override { return dynamic_cast<const StopExperimentControlCallback*>(&other); }
    bool EqualsTarget(const void*, const ZMethodIdentity&) const override { return false; }
};

// Lua's allocator with a ceiling: a program that asks for more memory than
// the limit gets Lua's "not enough memory" error instead of the machine's.
void* LimitedAlloc(void* ud, void* ptr, std::size_t osize, std::size_t nsize)
{
    auto* account = static_cast<LuaThread::MemoryAccount*>(ud);
    const std::size_t old = ptr ? osize : 0;
    if (nsize == 0) {
        std::free(ptr);
        account->mUsed -= old;
        return nullptr;
    }
    if (nsize > old && account->mUsed - old + nsize > account->mLimit)
        return nullptr;
    void* block = std::realloc(ptr, nsize);
    if (!block)
        return nullptr;
    account->mUsed = account->mUsed - old + nsize;
    return block;
}

int Panic(lua_State* L)
{
    const char* message = lua_tostring(L, -1);
    qWarning("Lua: unprotected error: %s", message ? message : "(error object is not a string)");
    return 0;
}

// A stop that is pending ends the program even where it would be caught.
void RaiseIfBreakPending(lua_State* L)
{
    if (LuaBridge::sBreakExecution.load())
        LuaBridge::BreakExecution(L, LuaThread::NoError);
}

int AfterGuardedCall(lua_State* L, int, lua_KContext)
{
    RaiseIfBreakPending(L);
    return lua_gettop(L);
}

// pcall, xpcall and coroutine.resume with the stop test before and after:
// a program cannot catch a stop and carry on.
int GuardedCall(lua_State* L)
{
    RaiseIfBreakPending(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_callk(L, lua_gettop(L) - 1, LUA_MULTRET, 0, AfterGuardedCall);
    return AfterGuardedCall(L, LUA_OK, 0);
}

int AfterLoad(lua_State* L, int, lua_KContext)
{
    return lua_gettop(L);
}

// load of text only: precompiled chunks are not checked by the interpreter.
int TextOnlyLoad(lua_State* L)
{
    if (lua_gettop(L) < 3)
        lua_settop(L, 3);
    lua_pushliteral(L, "t");
    lua_replace(L, 3);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_callk(L, lua_gettop(L) - 1, LUA_MULTRET, 0, AfterLoad);
    return lua_gettop(L);
}

// string.rep of an empty text with an empty separator is empty however large
// the count. The library's own loop would still take a step per repeat, inside
// a C function where the count hook never runs: a stop could not end it.
int EmptyAwareRep(lua_State* L)
{
    size_t length = 0;
    size_t separator = 0;
    luaL_checklstring(L, 1, &length);
    luaL_checkinteger(L, 2);
    luaL_optlstring(L, 3, "", &separator);
    if (length == 0 && separator == 0) {
        lua_pushliteral(L, "");
        return 1;
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    const int status = lua_pcall(L, lua_gettop(L) - 1, 1, 0);
    if (status == LUA_OK)
        return 1;
    // The library's error names the place of its caller, which is now this
    // wrapper: it gets the program's place, as it had without the wrapper.
    if (status == LUA_ERRRUN && lua_type(L, -1) == LUA_TSTRING) {
        luaL_where(L, 1);
        lua_insert(L, -2);
        lua_concat(L, 2);
    }
    return lua_error(L);
}

// setmetatable without finalizers: Lua runs a __gc function with every hook
// off, so a finalizer that loops could never be stopped. Otherwise as the
// library's own, with its messages.
int SetMetatableWithoutFinalizer(lua_State* L)
{
    const int type = lua_type(L, 2);
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_argcheck(L, type == LUA_TNIL || type == LUA_TTABLE, 2, "nil or table expected");
    if (type == LUA_TTABLE) {
        // The interpreter itself looks the field up raw when it marks an object.
        lua_pushliteral(L, "__gc");
        const bool finalizer = lua_rawget(L, 2) != LUA_TNIL;
        lua_pop(L, 1);
        if (finalizer)
            return luaL_argerror(L, 2, "a metatable with __gc is not allowed");
    }
    if (luaL_getmetafield(L, 1, "__metatable") != LUA_TNIL)
        return luaL_error(L, "cannot change a protected metatable");
    lua_settop(L, 2);
    lua_setmetatable(L, 1);
    return 1;
}

// Takes the hook off the main state again, also when the call raised an error.
class MainStateDisarm
{
public:
    MainStateDisarm(lua_State* L, bool main) : mL(main ? L : nullptr) {}
    ~MainStateDisarm()
    {
        if (mL)
            LuaBridge::DisarmUnlessBreakPending(mL);
    }
    MainStateDisarm(const MainStateDisarm&) = delete;
    MainStateDisarm& operator=(const MainStateDisarm&) = delete;

private:
    lua_State* mL;
};

// coroutine.create and coroutine.wrap: a new thread takes its hook from the
// state that makes it, so the main state carries the count hook while it
// makes one. A stop only arms the main state; a loop inside a coroutine must
// see it through the coroutine's own hook.
int HookedThreadMaker(lua_State* L)
{
    const bool main = lua_pushthread(L) == 1;
    lua_pop(L, 1);
    if (main)
        LuaBridge::ArmBreakHook(L);
    const MainStateDisarm disarm(L, main);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

void Remove(lua_State* L, const char* table, const char* name)
{
    if (lua_getglobal(L, table) == LUA_TTABLE) {
        lua_pushnil(L);
        lua_setfield(L, -2, name);
    }
    lua_pop(L, 1);
}

// Replaces table.name (or the global name when table is null) by the closure
// over its present value.
void Wrap(lua_State* L, const char* table, const char* name, lua_CFunction wrapper)
{
    if (table) {
        lua_getglobal(L, table);
        lua_getfield(L, -1, name);
        lua_pushcclosure(L, wrapper, 1);
        lua_setfield(L, -2, name);
        lua_pop(L, 1);
    } else {
        lua_getglobal(L, name);
        lua_pushcclosure(L, wrapper, 1);
        lua_setglobal(L, name);
    }
}

void Register(lua_State* L, const char* name, lua_CFunction function)
{
    lua_pushcclosure(L, function, 0);
    lua_setglobal(L, name);
}

// Builds the sandbox; run protected, so that running out of memory here is an
// error and not the panic.
int SetUpState(lua_State* L)
{
    luaL_openlibs(L);
    // Nothing that runs commands, ends the process, loads native code, reads
    // or changes files, changes the process's locale, lifts the count hook, or
    // runs code out of the hook's reach (finalizers).
    for (const char* name : {"io", "dofile", "loadfile", "require", "package", "debug"}) {
        lua_pushnil(L);
        lua_setglobal(L, name);
    }
    for (const char* name : {"execute", "exit", "remove", "rename", "tmpname", "getenv", "setlocale"})
        Remove(L, "os", name);
    Remove(L, "string", "dump");
    Wrap(L, "string", "rep", EmptyAwareRep);
    Wrap(L, nullptr, "load", TextOnlyLoad);
    Wrap(L, nullptr, "pcall", GuardedCall);
    Wrap(L, nullptr, "xpcall", GuardedCall);
    Wrap(L, "coroutine", "resume", GuardedCall);
    Wrap(L, "coroutine", "create", HookedThreadMaker);
    Wrap(L, "coroutine", "wrap", HookedThreadMaker);
    Register(L, "setmetatable", SetMetatableWithoutFinalizer);

    Register(L, "LuaBridgePrint", LuaBridge::LuaBridgePrint);
    Register(L, "LuaBridgeSleep", static_cast<int (*)(lua_State*)>(LuaBridge::LuaBridgeSleep));
    Register(L, "LuaBridgeReadMeasurement", LuaBridge::LuaBridgeReadMeasurement);
    Register(L, "LuaBridgeSetOutputVoltage", LuaBridge::LuaBridgeSetOutputVoltage);
    Register(L, "LuaBridgeSetOutputFrequency", LuaBridge::LuaBridgeSetOutputFrequency);
    Register(L, "LuaBridgeSetOutputWaveform", LuaBridge::LuaBridgeSetOutputWaveform);
    Register(L, "LuaBridgeEnableOutput", LuaBridge::LuaBridgeEnableOutput);
    Register(L, "LuaBridgeZeroSensor", LuaBridge::LuaBridgeZeroSensor);
    Register(L, "LuaBridgeWriteTextUED", LuaBridge::LuaBridgeWriteTextUED);
    Register(L, "LuaBridgeWriteNumericUED", LuaBridge::LuaBridgeWriteNumericUED);
    Register(L, "LuaBridgeGetElapsedTime", LuaBridge::LuaBridgeGetElapsedTime);
    Register(L, "LuaBridgeFireLobrex", LuaBridge::LuaBridgeFireLobrex);
    Register(L, "LuaBridgeSetPrognaLED", LuaBridge::LuaBridgeSetPrognaLED);
    Register(L, "LuaBridgeSetPrognaLEDs", LuaBridge::LuaBridgeSetPrognaLEDs);
    Register(L, "LuaBridgeSetProgna5x5LEDs", LuaBridge::LuaBridgeSetProgna5x5LEDs);
    Register(L, "LuaBridgeSetPrognaRGBLEDs", LuaBridge::LuaBridgeSetPrognaRGBLEDs);
    Register(L, "LuaBridgeSetActunaExecution", LuaBridge::LuaBridgeSetActunaExecution);
    Register(L, "LuaBridgeSetActunaServo", LuaBridge::LuaBridgeSetActunaServo);
    Register(L, "LuaBridgeSetActunaDualStepper", LuaBridge::LuaBridgeSetActunaDualStepper);
    Register(L, "LuaBridgeSetActunaDCMotor", LuaBridge::LuaBridgeSetActunaDCMotor);
    Register(L, "LuaBridgeSetActunaSignal", LuaBridge::LuaBridgeSetActunaSignal);
    Register(L, "LuaBridgeSetActunaGrowLight", LuaBridge::LuaBridgeSetActunaGrowLight);
    Register(L, "LuaBridgeCreateListFromUEDDataSet", LuaBridge::LuaBridgeCreateListFromUEDDataSet);
    return 0;
}

std::size_t MemoryLimitBytes()
{
    ZSettings settings(QSettings::UserScope);
    bool ok = false;
    int megabytes = settings.value(QStringLiteral("BlockCoding/LuaMemoryLimitMB"), kDefaultMemoryLimitMB).toInt(&ok);
    if (!ok || megabytes <= 0)
        megabytes = kDefaultMemoryLimitMB;
    return std::size_t(megabytes) * 1024u * 1024u;
}

// The error value on top of the stack as text, without running metamethods.
QString ErrorText(lua_State* L)
{
    const int type = lua_type(L, -1);
    if (type == LUA_TSTRING || type == LUA_TNUMBER)
        return QString::fromUtf8(lua_tolstring(L, -1, nullptr));
    return QStringLiteral("(error object is a %1 value)").arg(QString::fromUtf8(luaL_typename(L, -1)));
}

void CleanUpAfterRun()
{
    StopExecutedActunas();
    TurnOffAllSenseAndControlOutputs();
}

} // namespace

LuaThread::LuaThread() : mThread(new _ThreadWithMessageQueueQT)
{
    LuaBridge::sIgnoreHardwareErrors = false;
}

LuaThread::~LuaThread()
{
    if (mStarted.load())
        StopThread();
    delete mThread;
    // A state the stop did not close (the thread ended before its start ran to the end).
    if (mLuaState) {
        LuaBridge::StopWatchingForBreak(mLuaState);
        lua_close(mLuaState);
        mLuaState = nullptr;
    }
}

void LuaThread::StartThread()
{
    mThread->start(QThread::InheritPriority);
    mThread->PostWork(ZCallback(new Work(this, &LuaThread::OnStartThread)));
}

void LuaThread::OnStartThread()
{
    mMemory.mUsed = 0;
    mMemory.mLimit = MemoryLimitBytes();
    lua_State* L = lua_newstate(LimitedAlloc, &mMemory);
    if (L) {
        lua_atpanic(L, Panic);
        lua_pushcfunction(L, SetUpState);
        if (lua_pcall(L, 0, 0, 0) != LUA_OK) {
            qWarning("Lua: the interpreter could not be set up: %s", qPrintable(ErrorText(L)));
            lua_close(L);
            L = nullptr;
        }
    }
    // The main state gets the count hook only from a stop.
    if (L)
        LuaBridge::WatchForBreak(L);
    mLuaState = L;
    mStarted = true;
}

void LuaThread::Execute(const QString& program)
{
    if (!mStarted.load())
        return;
    {
        ZMutexLocker lock(&mTextMutex);
        mProgram = program;
    }
    mRunning = true;
    // Cleared here rather than in Run: a stop that follows this call at once
    // must still end the run, or the stop's handshake would wait for ever.
    LuaBridge::ClearBreakExecution();
    ClearExecutedActunas();
    mThread->PostWork(ZCallback(new Work(this, &LuaThread::Run)));
}

void LuaThread::Run()
{
    if (!mStarted.load())
        return;
    LuaBridge::sLastError = NoError;
    {
        ZMutexLocker lock(&mTextMutex);
        mLastErrorString.clear();
    }
    mLastError = NoError;
    QByteArray text;
    {
        ZMutexLocker lock(&mTextMutex);
        text = mProgram.toUtf8();
    }

    if (lua_State* L = mLuaState) {
        // The last run's stop may have left the hook on.
        LuaBridge::DisarmUnlessBreakPending(L);
        if (luaL_loadbufferx(L, kSeedChunk, std::strlen(kSeedChunk), kSeedChunk, "t") == LUA_OK)
            lua_pcall(L, 0, LUA_MULTRET, 0);
        lua_settop(L, 0);

        LuaBridge::sTimer.StartTimer();
        LuaBridge::sDoCheckForData = true;
        // Like luaL_loadstring (the text up to a NUL names the chunk), in text mode.
        const char* program = text.constData();
        int status = luaL_loadbufferx(L, program, std::strlen(program), program, "t");
        if (status == LUA_OK)
            status = lua_pcall(L, 0, LUA_MULTRET, 0);
        LuaBridge::sTimer.StopTimer();

        if (status != LUA_OK) {
            const QString message = ErrorText(L);
            if (message.contains(QLatin1String("BreakExecution"))) {
                mLastError = LuaBridge::sLastError.load();
            } else {
                {
                    ZMutexLocker lock(&mTextMutex);
                    mLastErrorString = message;
                }
                mLastError = ScriptError;
            }
        }
        // Results and error values are not kept: the stack would grow every run.
        lua_settop(L, 0);

        // After a stop the interrupt has cleaned up already, and the engine
        // thread may be waiting for this one.
        EngineThread::RunWorkOnDataEngineThread(CleanUpAfterRun, &LuaBridge::sBreakExecution);
        mRunning = false;
    }
    EngineThread::PostWorkToDataEngineThread(ZCallback(new StopExperimentControlCallback));
}

void LuaThread::SendLuaInterrupt()
{
    if (!mStarted.load())
        return;
    ZMutexLocker lock(&mInterruptMutex);
    LuaBridge::SetBreakExecution();
    StopExecutedActunas();
    if (mRunning.load())
        TurnOffAllSenseAndControlOutputs();
    const quint64 ticket = ++mInterruptsPosted;
    mThread->PostWork(ZCallback(new Work(this, &LuaThread::OnLuaInterrupt)));
    while (mInterruptsServed < ticket)
        mInterruptCondition.wait(&mInterruptMutex);
}

void LuaThread::OnLuaInterrupt()
{
    ZMutexLocker lock(&mInterruptMutex);
    ++mInterruptsServed;
    mInterruptCondition.wakeAll();
}

void LuaThread::StopThread()
{
    {
        ZMutexLocker lock(&mStopMutex);
        SendLuaInterrupt();
        mThread->PostWork(ZCallback(new Work(this, &LuaThread::OnStopThread)));
        while (mStarted.load())
            mStopCondition.wait(&mStopMutex);
    }
    mThread->Quit();
    mThread->Wait();
}

void LuaThread::OnStopThread()
{
    ZMutexLocker lock(&mStopMutex);
    if (mLuaState) {
        LuaBridge::StopWatchingForBreak(mLuaState);
        lua_close(mLuaState);
        mLuaState = nullptr;
    }
    mStarted = false;
    mStopCondition.wakeAll();
}

void LuaThread::SetIgnoreHardwareErrors(bool ignore)
{
    LuaBridge::sIgnoreHardwareErrors = ignore;
}

QString LuaThread::GetLastErrorString() const
{
    ZMutexLocker lock(&mTextMutex);
    return mLastErrorString;
}

void LuaThread::StopExperiementControl()
{
    if (ExperimentControls::IExperimentControl* control = ExperimentControls::ExperimentControl())
        control->StopActivity();
}

void LuaThread::writeTextMeasurementValue(QString id, QString text)
{
    ZData::IRepository* repository = ZData::Repository();
    ZData::IDataMeasurement* measurement = repository ? repository->GetDataMeasurement(ExperimentUID(id)) : nullptr;
    if (!measurement)
        return;
    const ExperimentUID set = measurement->GetLatestDataSetID();
    ZData::IDataEdit* edit = measurement->GetDataEdit(set);
    ZData::IDataRead* read = measurement->GetData(set);
    if (edit && read)
        edit->AppendDataValue(ZDataValue(double(read->GetDataSize())), ZStringValue(text));
}

void LuaThread::writeNumericMeasurementValue(WriteNumericValueArgs args)
{
    ZData::IRepository* repository = ZData::Repository();
    ZData::IDataMeasurement* measurement =
            repository ? repository->GetDataMeasurement(ExperimentUID(args.mMeasurementID)) : nullptr;
    if (!measurement)
        return;
    if (ZData::IDataEdit* edit = measurement->GetDataEdit(measurement->GetLatestDataSetID()))
        edit->AppendDataValue(ZDataValue(args.mTime), ZDataValue(args.mValue));
}
