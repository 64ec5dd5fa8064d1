// A data set of the repository fed by a wireless sensor on the real hardware manager.
#include "WirelessRig.h"

#include "DataSets/ZDataSet.h"
#include "Macros/TorvuMeasurementMacro.h"
#include "Repository/ZDataRepository.h"
#include "System/ZModuleInstance.h"

#include <QDir>
#include <QTemporaryDir>
#include <QUuid>

using namespace OstranaTest;

TEST_F(WirelessSamplingTest, ARunFillsTheRepositorysDataSetAtMultiplesOfThePeriod)
{
    QTemporaryDir staging;
    // The staging path is static and shared with other tests, so it is kept here and put back at
    // the end.
    const QDir oldStaging = ZModuleInstance::sExperimentStagingPath;
    ZModuleInstance::SetExperimentStagingPath(QDir(staging.path()));
    ZModuleInstance::CreateStagingSubDirectories();
    FakeBLESensorConfig config;
    config.mInterfaceType = 1025;
    config.mSamplePattern[0] = {100, 200, 300, 400, 500, 600, 700, 800};
    FakeBLESensor* fake = nullptr;
    BLEInterface* wireless = Attach(config, &fake);
    ASSERT_NE(wireless, nullptr);
    TorvuSensor* sensor = On(wireless, 0);
    ASSERT_NE(sensor, nullptr);
    TorvuMeasurement* temperature = sensor->mMeasurements.first();
    {
        auto make = [] {
            return ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numeric, 16, 1e-9, false, true);
        };
        // The set lives in an inner block, so it is gone before the path is put back and the
        // temporary folder is removed.
        ZDataSet set(QUuid::createUuid(), 1u, ZData::DataParameter::DataGroup::None, false,
                     ZData::IndependentVariableType::Time, make(), make(), nullptr);
        // Connected before sampling starts, so that the first sample, expected at time 0, is not
        // missed.
        set.ConnectToProvider(temperature);
        ASSERT_EQ(mHardware->StartSampling(false), 0);
        // The condition also does the work: each try polls the hardware and then drains the
        // macro's queue, which brings the samples to the set. The result of the wait is not
        // needed, as the size check below fails on a timeout.
        WaitUntil([&] {
            mHardware->PollForData();
            temperature->mMacro->mQueue.CheckQueue(true);
            return set.GetDataSizeFullAccess() >= 8;
        });
        mHardware->StopSampling(false, false);
        ASSERT_EQ(set.GetDataSizeFullAccess(), 8u);
        const double period = sensor->GetSamplePeriod(true);
        for (unsigned int k = 0; k < 8; ++k) {
            ZDataValue time;
            set.GetIndependentValueAtIndexFullAccess(k, time);
            // Sample k belongs at k periods, so the last of the eight lies at seven.
            EXPECT_NEAR(time.GetNumber(), k * period, 1e-12) << k;
        }
        // The measurement outlives the set, so the link is cut while both exist.
        set.DisconnectFromProvider();
    }
    ZModuleInstance::sExperimentStagingPath = oldStaging;
}
