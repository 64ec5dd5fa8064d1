#pragma once

// The Lua thread of a block program on the headless engine: the real
// data-engine thread, repository and experiment control, with a fake hardware
// manager whose devices record every call.
#include "Engine/EngineFixture.h"
#include "FakeHardware.h"

#include "blockcoding/LuaBridge.h"
#include "blockcoding/LuaThread.h"

#include "Enumerations/ZDataParameter.h"
#include "Repository/ZDataRepository.h"
#include "System/ZModuleInstance.h"
#include "Zelka/IZelka.h"

#include <QElapsedTimer>
#include <QDir>
#include "Threads/ZSemaphore.h"
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <memory>

using EngineTest::RunOnEngine;
using OstranaTest::FakeHardware;
using OstranaTest::FakeInterface;
using OstranaTest::FakeOutput;

namespace LuaTest {

struct Outcome
{
    int error = -1;
    QString text;
};

// Waits (at most ten seconds) until the condition holds.
inline bool WaitFor(const std::function<bool()>& condition, int milliseconds = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > milliseconds)
            return false;
        QThread::msleep(1);
    }
    return true;
}

inline QString Id(const ExperimentUID& id)
{
    return id.toString();
}

} // namespace LuaTest

class LuaFixture : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        // The data sets' storage files go to a staging folder of the test's own.
        ASSERT_TRUE(mStaging.isValid());
        mOldStaging = ZModuleInstance::sExperimentStagingPath;
        ZModuleInstance::SetExperimentStagingPath(QDir(mStaging.path()));
        ZModuleInstance::CreateStagingSubDirectories();
        WriteCatalogue();
        StartController();
        ASSERT_TRUE(Started());
        ASSERT_TRUE(RunOnEngine([this] {
            mRepository = static_cast<ZDataRepository*>(ZData::Repository());
            mSavedHardware = Zelka::Hardware();
            mSavedRunning = Zelka::IsZelkaSubsystemRunning();
            mHardware = std::make_unique<FakeHardware>();
            mThread = std::make_unique<LuaThread>();
            mThread->StartThread();
        }));
        ASSERT_TRUE(LuaTest::WaitFor([this] { return mThread->IsStarted(); }));
    }
    void TearDown() override
    {
        EXPECT_TRUE(RunOnEngine([this] {
            mThread.reset();
            mOutputs.clear();
            mHardware.reset();
            Zelka::SetHardware(mSavedHardware);
            Zelka::SetZelkaSubsystemRunning(mSavedRunning);
        }));
        LuaBridge::sIgnoreHardwareErrors = false;
        EngineFixture::TearDown();
        ZModuleInstance::sExperimentStagingPath = mOldStaging;
    }

    // Runs the program to its end (its clean-up and posted work included).
    LuaTest::Outcome Run(const QString& program)
    {
        EXPECT_TRUE(RunOnEngine([&] { mThread->Execute(program); }));
        EXPECT_TRUE(LuaTest::WaitFor([this] { return !mThread->IsRunning(); })) << program.toStdString();
        return Result();
    }
    LuaTest::Outcome Result()
    {
        LuaTest::Outcome outcome;
        // Behind the posted writes and the stop of experiment control.
        EXPECT_TRUE(RunOnEngine([] {}));
        EXPECT_TRUE(RunOnEngine([&] {
            outcome.error = mThread->GetLastError();
            outcome.text = mThread->GetLastErrorString();
        }));
        return outcome;
    }
    LuaTest::Outcome Interrupt()
    {
        EXPECT_TRUE(RunOnEngine([this] { mThread->SendLuaInterrupt(); }));
        return Result();
    }
    void Start(const QString& program)
    {
        ASSERT_TRUE(RunOnEngine([&] { mThread->Execute(program); }));
    }

    FakeInterface* AddDevice(int type)
    {
        FakeInterface* device = nullptr;
        EXPECT_TRUE(RunOnEngine([&] { device = mHardware->AddInterface(ZData::InterfaceType::Enum(type), "d"); }));
        return device;
    }
    FakeOutput* AddOutput(FakeInterface* device, int type = 6)
    {
        mOutputs.push_back(std::make_unique<FakeOutput>(device, Zelka::OutputDeviceType::Enum(type)));
        return mOutputs.back().get();
    }
    // The calls a device got, read on the data-engine thread.
    QStringList Calls(FakeInterface* device)
    {
        QStringList calls;
        EXPECT_TRUE(RunOnEngine([&] { calls = device->mDeviceCalls; }));
        return calls;
    }
    void ClearCalls(FakeInterface* device)
    {
        EXPECT_TRUE(RunOnEngine([&] { device->mDeviceCalls.clear(); }));
    }

    QTemporaryDir mStaging;
    QDir mOldStaging;
    ZDataRepository* mRepository = nullptr;
    std::unique_ptr<FakeHardware> mHardware;
    std::vector<std::unique_ptr<FakeOutput>> mOutputs;
    std::unique_ptr<LuaThread> mThread;
    Zelka::IZelka* mSavedHardware = nullptr;
    bool mSavedRunning = false;
};
