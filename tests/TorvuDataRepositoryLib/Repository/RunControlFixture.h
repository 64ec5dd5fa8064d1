/*
 * Prepares tests that start and stop the recording of run data. On top of the started repository
 * it adds sensors whose single measurement shares their sample period, starts a run with ready
 * defaults, and notes each start and stop event as a short text. The helpers go through the
 * running repository and its managers, so they belong between SetUp and TearDown.
 */
#pragma once

#include "HardwareRepositoryFixture.h"
#include "Storage/StagingFolder.h"

#include "DataSets/ZDataSet.h"
#include "Identifiers/ZExperimentUIDManager.h"
#include "Parameters/ZDataParameterManager.h"
#include "Sources/ZDataTimer.h"

#include <QVariant>

// The repository over a staging folder with the fake hardware: sensors with
// one announced measurement each, and a log of the collection events.
class RunControlTest : public HardwareEventTest
{
protected:
    // Bare pointers to the two hardware objects and to the repository's source for the same
    // identifier. The struct owns none of them.
    struct Sensor
    {
        OstranaTest::FakeSensor* mSensor;
        OstranaTest::FakeMeasurement* mHardware;
        ZSensorMeasurement* mMeasurement;
    };

    void SetUp() override
    {
        // Must come first, because it creates the mRepository used below.
        HardwareEventTest::SetUp();
        using Delegate
            = ZTwoArgDelegate<RunControlTest, RunControlTest, ZData::IRepository&, ZData::DataCollectionEventArgs&>;
        mRepository->StartedRecordingData.Subscribe(Delegate(this, &RunControlTest::OnStarted));
        mRepository->StoppedRecordingData.Subscribe(Delegate(this, &RunControlTest::OnStopped));
    }

    // A connected sensor sampling at that period, with one announced measurement on the same interval.
    Sensor AddSensor(const QString& name, double period, bool onboard = false)
    {
        OstranaTest::FakeSensor* sensor = mHardware->AddSensor(NewHardwareID(), name);
        // The period and the onboard flag are set before Announce. The measurement's interval has
        // to follow it, since Announce both creates and announces the measurement.
        sensor->mSamplePeriod = period;
        sensor->mOnboard = onboard;
        OstranaTest::FakeMeasurement* hardware = Announce(sensor, name + " value");
        hardware->mRegularInterval = period;
        ZSensorMeasurement* measurement = SourceOf(hardware);
        // An ASSERT would not compile in a function that returns a value, so after a failure the
        // caller still receives a null mMeasurement.
        EXPECT_NE(measurement, nullptr);
        return Sensor{sensor, hardware, measurement};
    }

    static ZDataParameterManager* Parameters() { return ZDataParameterManager::Instance(); }
    static ExperimentUID NewID() { return ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(); }
    QVariant RunValue(const ExperimentUID& row, const ExperimentUID& column) const
    {
        // Comes back as an invalid QVariant if the lookup writes nothing.
        QVariant value;
        Parameters()->_GetRunParameterValue(value, row, column);
        return value;
    }
    ZDataTimer* Timer() const { return mRepository->GetDataTimer(); }

    void Start(ZData::RecordingMode::Enum mode = ZData::RecordingMode::Continuous,
               double stopTime = ZData::MaxTimeValue, unsigned int number = 1,
               ZData::DataParameter::DataGroup::Enum group = ZData::DataParameter::DataGroup::Run)
    {
        mRepository->StartCollectingRunData(group, number, QStringLiteral("Run"), mode, 0.0, false, stopTime);
    }

    QStringList mEvents;
    // As a member it is built before SetUp starts the repository and goes only after TearDown has
    // stopped it.
    StagingFolder mStaging;

private:
    void OnStarted(ZData::IRepository&, ZData::DataCollectionEventArgs& a)
    {
        // Going from mode 0 to mode 1 reads "started 1 0", and "started 1 0 resumed" when the run
        // was resumed.
        mEvents << QString("started %1 %2%3")
                       .arg(a.mRecordingMode)
                       .arg(a.mPreviousRecordingMode)
                       .arg(a.mResumed ? " resumed" : "");
    }
    void OnStopped(ZData::IRepository&, ZData::DataCollectionEventArgs& a)
    {
        mEvents << QString("stopped %1 %2").arg(a.mRecordingMode).arg(a.mPreviousRecordingMode);
    }
};
