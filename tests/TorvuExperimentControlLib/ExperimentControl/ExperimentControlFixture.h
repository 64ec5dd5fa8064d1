#pragma once

#include "../../TorvuDataRepositoryLib/Repository/HardwareRepositoryFixture.h"
#include "../../TorvuDataRepositoryLib/Storage/StagingFolder.h"

#include "DataSets/ZDataSet.h"
#include "ExperimentControl/ZExperimentControl.h"
#include "Namespaces/ZNumberedObjectID.h"
#include "Settings/ZExperimentSettings.h"
#include "Threads/ZThreadMessengerManager.h"

#include "TestEnvironment.h"
#include "ThreadQueue.h"

#include <memory>

// Experiment control over the real repository and the fake hardware. The log
// holds, in order, what the control announced ("prepare", "state 0->2",
// "run 1", "deleted 1", "error 6 0") and the repository's collection starts
// and stops ("collect 1", "collect stop").
class ExperimentControlTest : public HardwareEventTest, public ZEventHandlerHost
{
protected:
    struct Sensor
    {
        OstranaTest::FakeSensor* mSensor;
        OstranaTest::FakeMeasurement* mHardware;
        ZSensorMeasurement* mMeasurement;
    };

    void SetUp() override
    {
        // Statistics of the start and stop conditions come back on this thread's queue, as on the data engine's.
        ZThreadMessengerManager::GetInstance();
        mQueue = OstranaTest::QueueOnThisThread();
        Namespaces::ZNumberedObjectID::Reset();
        HardwareEventTest::SetUp();
        // The fixture's own sensor has no measurement; it takes no part here.
        mHardware->RemoveSensor(mSensor->GetUniqueID());
        mSensor = nullptr;
        mControl = std::make_unique<ExperimentControls::ZExperimentControl>();
        mControl->Startup();
        mControl->CreateSettings(1, true);
        Listen(*mControl);
        using Collection
            = ZTwoArgDelegate<ExperimentControlTest, ExperimentControlTest, ZData::IRepository&,
                              ZData::DataCollectionEventArgs&>;
        mRepository->StartedRecordingData.Subscribe(Collection(this, &ExperimentControlTest::OnCollecting));
        mRepository->StoppedRecordingData.Subscribe(Collection(this, &ExperimentControlTest::OnCollectionStopped));
    }
    void TearDown() override
    {
        mControl.reset();
        HardwareEventTest::TearDown();
        Namespaces::ZNumberedObjectID::Reset();
        mQueue.reset();
    }

    void Listen(ExperimentControls::IExperimentControl& control)
    {
        using Plain = ZTwoArgDelegate<ExperimentControlTest, ExperimentControlTest,
                                      ExperimentControls::IExperimentControl&, ZEventArgs&>;
        control.PrepareHardwareForRecording.Subscribe(Plain(this, &ExperimentControlTest::OnPrepare));
        control.StateChangedEvent.Subscribe(
            ZTwoArgDelegate<ExperimentControlTest, ExperimentControlTest, ExperimentControls::IExperimentControl&,
                            ExperimentControls::ZExperimentControlEventArgs&>(this, &ExperimentControlTest::OnState));
        control.ErrorEvent.Subscribe(
            ZTwoArgDelegate<ExperimentControlTest, ExperimentControlTest, ExperimentControls::IExperimentControl&,
                            ExperimentControls::ZExperimentControlErrorEventArgs&>(this,
                                                                                    &ExperimentControlTest::OnError));
        using Run = ZTwoArgDelegate<ExperimentControlTest, ExperimentControlTest,
                                    ExperimentControls::IExperimentControl&, ExperimentControls::ZRunEventArgs&>;
        control.RunCreatedEvent.Subscribe(Run(this, &ExperimentControlTest::OnRunCreated));
        control.RunDeletedEvent.Subscribe(Run(this, &ExperimentControlTest::OnRunDeleted));
    }

    // A connected sensor sampling at that period, with one announced measurement.
    Sensor AddSensor(const QString& name, double period = 0.1)
    {
        OstranaTest::FakeSensor* sensor = mHardware->AddSensor(NewHardwareID(), name);
        sensor->mSamplePeriod = period;
        // Not a time measurement: those have their values moved with a trigger.
        OstranaTest::FakeMeasurement* hardware = Announce(sensor, name + " value", "1", 2);
        hardware->mRegularInterval = period;
        Sensor added{sensor, hardware, SourceOf(hardware)};
        EXPECT_NE(added.mMeasurement, nullptr);
        // The control hears of sensors from the manager's added event.
        Zelka::SensorEventArgs args(sensor);
        mHardware->SensorAdded.Raise(*mHardware, args);
        return added;
    }

    ExperimentControls::ZExperimentSettings* Settings() const
    {
        return static_cast<ExperimentControls::ZExperimentSettings*>(mControl->GetCurrentSettings());
    }

    // The values of the sensor's data set of the run.
    QVector<double> Values(const Sensor& sensor, unsigned int run) const
    {
        QVector<double> values;
        ZDataSet* set = sensor.mMeasurement->GetDataSet(mControl->GetUniqueRunGroupID(run));
        if (!set)
            return values;
        for (unsigned int i = 0; i < set->GetDataSize(); ++i) {
            ZDataValue value;
            set->GetDataAtIndex(i, value);
            values << value.GetValue();
        }
        return values;
    }

    // Starts a recording, clears the log, and gives the sensor's data set in
    // the new run (null where the run has none).
    ZDataSet* StartRecordingOf(const Sensor& sensor, Namespaces::ZNumberedObjectID& run)
    {
        EXPECT_TRUE(mControl->StartRecording(run));
        Take();
        return sensor.mMeasurement->GetDataSet(mControl->GetUniqueRunGroupID(run.GetValue()));
    }

    // Sends batches of a thousand points until one is not kept whole (a full
    // disk); how many points were sent.
    unsigned int SendUntilDropped(const Sensor& sensor, ZDataSet& set)
    {
        unsigned int sent = 0;
        while (set.GetDataSize() == sent && sent < 1000000) {
            sensor.mHardware->SendSeries(sent * 0.1, 0.1, 1000);
            sent += 1000;
        }
        return sent;
    }

    // Lets the deferred work of the control run.
    bool WaitForState(ExperimentControls::State::Enum state)
    {
        return OstranaTest::WaitUntil([&] { return mControl->GetState() == state; }, 2000);
    }

    QStringList Take()
    {
        QStringList taken = mLog;
        mLog.clear();
        return taken;
    }

    StagingFolder mStaging;
    std::unique_ptr<ExperimentControls::ZExperimentControl> mControl;
    std::unique_ptr<_ThreadWithMessageQueueQT> mQueue;
    QStringList mLog;
    // Whether a run existed when the hardware was reported prepared.
    bool mRunExistedAtPrepare = false;

private:
    void OnPrepare(ExperimentControls::IExperimentControl&, ZEventArgs&)
    {
        mRunExistedAtPrepare = !mRepository->GetCollectionDataSetID().isNull();
        mLog << "prepare";
    }
    void OnState(ExperimentControls::IExperimentControl&, ExperimentControls::ZExperimentControlEventArgs& a)
    {
        mLog << QString("state %1->%2").arg(a.mOldState).arg(a.mNewState);
    }
    void OnError(ExperimentControls::IExperimentControl&, ExperimentControls::ZExperimentControlErrorEventArgs& a)
    {
        mLog << QString("error %1 %2").arg(a.mErrorCode).arg(a.mHardwareErrorCode);
    }
    void OnRunCreated(ExperimentControls::IExperimentControl&, ExperimentControls::ZRunEventArgs& a)
    {
        mLog << QString("run %1").arg(a.mRunNumber);
    }
    void OnRunDeleted(ExperimentControls::IExperimentControl&, ExperimentControls::ZRunEventArgs& a)
    {
        mLog << QString("deleted %1").arg(a.mRunNumber);
    }
    void OnCollecting(ZData::IRepository&, ZData::DataCollectionEventArgs& a)
    {
        mLog << QString("collect %1").arg(a.mRecordingMode);
    }
    void OnCollectionStopped(ZData::IRepository&, ZData::DataCollectionEventArgs&) { mLog << "collect stop"; }
};
