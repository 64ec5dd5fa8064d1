// A block program driving a real wireless Actuna: the engine's own hardware
// manager with the protocol driver speaking to a fake device byte for byte.
#include "Engine/EngineFixture.h"
#include "FakeBLEScanner.h"
#include "FakeBLESensor.h"
#include "HardwareCatalogueFolder.h"
#include "Shim/ShimDeviceFakes.h"

#include "blockcoding/LuaBridge.h"
#include "blockcoding/LuaThread.h"

#include "System/ZModuleInstance.h"
#include "TorvuBLE/TorvuBLEProtocol.h"
#include "Wireless/BLEInterface.h"
#include "Zelka/IZelka.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <memory>

using EngineTest::RunOnEngine;

namespace {

// A catalogue with one interface type and no sensors. The ID 1057 has to agree with the type given
// to the fake device and with the one SetUp looks for; with any other number mActunaID would stay
// empty and the fixture would stop there.
const char kActunaCatalogue[] = R"(<Datasheets><Sensors/><Interfaces>
<Interface ID="1057"><Channel ID="0" Type="Trelis" ChannelIDTag="S1"/><Channel ID="1" Type="Trelis" ChannelIDTag="S2"/>
<Channel ID="2" Type="Trelis" ChannelIDTag="S3"/><Channel ID="3" Type="Trelis" ChannelIDTag="S4"/></Interface>
</Interfaces></Datasheets>)";

// Sleeps between checks without processing events, so whatever the condition waits for has to
// happen on another thread. After ten seconds it returns false, which lets the calling ASSERT fail
// instead of hanging the test.
bool WaitFor(const std::function<bool()>& condition)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > 10000)
            return false;
        QThread::msleep(1);
    }
    return true;
}

class LuaWirelessActunaTest : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        OstranaTest::InstallShimDeviceFakes();
        ASSERT_TRUE(mStaging.isValid());
        // The staging path is static and outlives the fixture, so the old value is kept here and
        // put back in TearDown.
        mOldStaging = ZModuleInstance::sExperimentStagingPath;
        ZModuleInstance::SetExperimentStagingPath(QDir(mStaging.path()));
        ZModuleInstance::CreateStagingSubDirectories();
        mCatalogueXml = QByteArray(kActunaCatalogue);
        // The catalogue must be in place before the engine starts, hence the reset ahead of
        // StartEngine.
        OstranaTest::HardwareCatalogueFolder::Reset();
        ASSERT_NO_FATAL_FAILURE(StartEngine());

        mScanner = std::make_unique<FakeBLEScanner>();
        mScanner->Install();
        FakeBLESensorConfig config;
        config.mInterfaceType = 1057;
        config.mSensorIds[0] = {};
        mFake = new FakeBLESensor(config);
        mFake->mConnected = true;
        mFake->mLastSeen = IBLEDevice::Now();
        mScanner->AddSensor(mFake);
        // Connecting is driven by hand. Each round flushes the fake and then polls on the engine,
        // and one more flush after the loop lets the last poll's work through before the interface
        // is searched for.
        for (int poll = 0; poll < 2; ++poll) {
            mFake->Flush();
            ASSERT_TRUE(RunOnEngine([] { Zelka::Hardware()->PollForConnections(); }));
        }
        mFake->Flush();
        // The interface is looked up on the engine, and its EUID is kept as text because the
        // script names the device by that string. The Lua thread object is created there too, and
        // TearDown destroys it there.
        ASSERT_TRUE(RunOnEngine([this] {
            for (Zelka::IInterface* candidate : Zelka::Hardware()->GetInterfaces()) {
                auto* wireless = dynamic_cast<BLEInterface*>(candidate);
                if (wireless && wireless->IsConnected() && int(wireless->GetInterfaceType()) == 1057)
                    mActunaID = wireless->GetInterfaceEUID().toString();
            }
            mThread = std::make_unique<LuaThread>();
            mThread->StartThread();
        }));
        ASSERT_FALSE(mActunaID.isEmpty());
        ASSERT_TRUE(WaitFor([this] { return mThread->IsStarted(); }));
    }
    void TearDown() override
    {
        // EXPECT rather than ASSERT, so a failure here does not skip the rest of the clean-up.
        EXPECT_TRUE(RunOnEngine([this] { mThread.reset(); }));
        LuaBridge::sIgnoreHardwareErrors = false;
        EngineFixture::TearDown();
        // The engine is gone, and with it the interface that spoke to the fake.
        OstranaTest::ShimScanner().Install();
        mScanner.reset();
        OstranaTest::HardwareCatalogueFolder::Reset();
        ZModuleInstance::sExperimentStagingPath = mOldStaging;
    }

    // The frames written to the device's command characteristic, in hex.
    QStringList CommandFrames()
    {
        // Flushing first makes sure that writes still on their way are recorded before the list is
        // read.
        mFake->Flush();
        QStringList frames;
        for (const FakeBLESensor::Written& written : mFake->WritesTo(TorvuBLEProtocol::kIndexCommand))
            frames << QString::fromLatin1(written.mBytes.toHex(' '));
        return frames;
    }

    QTemporaryDir mStaging;
    QDir mOldStaging;
    std::unique_ptr<FakeBLEScanner> mScanner;
    FakeBLESensor* mFake = nullptr;
    // Stays empty when no connected wireless interface of type 1057 was found.
    QString mActunaID;
    std::unique_ptr<LuaThread> mThread;
};

TEST_F(LuaWirelessActunaTest, AServoCallAndTheCleanUpReachTheDeviceAsFrames)
{
    // Drops the frames written while connecting, so the comparison at the end sees those of the
    // script and its clean-up.
    mFake->ClearWrites();
    ASSERT_TRUE(RunOnEngine([this] { mThread->Execute(QStringLiteral("LuaBridgeSetActunaServo(0, 30, '%1')").arg(mActunaID)); }));
    ASSERT_TRUE(WaitFor([this] { return !mThread->IsRunning(); }));
    // Behind the clean-up and the posted stop of experiment control.
    ASSERT_TRUE(RunOnEngine([] {}));
    // Starts at a value that cannot pass for success should the engine never fill it in.
    int error = -1;
    QString text;
    ASSERT_TRUE(RunOnEngine([&] {
        error = mThread->GetLastError();
        text = mThread->GetLastErrorString();
    }));
    EXPECT_EQ(error, 0) << text.toStdString();
    // Device command 55: servo pair 1 (sub-command 3), the first servo at
    // pulse 150 - 30 = 120 with period 2000, little-endian; then the stop of
    // every servo, stepper and output (sub-command 9).
    EXPECT_EQ(CommandFrames(), QStringList({"37 03 01 78 00 d0 07 78 00 d0 07", "37 09"}));
}

} // namespace
