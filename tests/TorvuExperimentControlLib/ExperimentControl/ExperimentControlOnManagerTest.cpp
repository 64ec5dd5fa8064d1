/*
 * Runs experiment control against the real hardware manager and repository, with a scripted
 * interface in place of a device. The interface's calls and the control's state changes land in
 * one log, so a test can check their order across both. One test follows a recording from start to
 * stop, the other a start that the interface refuses.
 */
#include "HardwareRig.h"

#include "ExperimentControl/ZExperimentControl.h"
#include "FormatterDefaults.h"
#include "Namespaces/ZNumberedObjectID.h"
#include "Repository/ZDataRepository.h"
#include "System/ZModuleInstance.h"

#include <QDir>
#include <QTemporaryDir>

using namespace OstranaTest;

namespace {

// Experiment control on the real hardware manager with a scripted wired
// interface, the repository recording into a staging folder of its own.
class ManagerRecordingTest : public HardwareFixture, public ZEventHandlerHost
{
protected:
    // The staging path must point at the temporary folder, with its subdirectories made, before
    // the repository is initialized, and the control comes up only after the repository.
    void SetUp() override
    {
        HardwareFixture::SetUp();
        OstranaTest::InstallFormatterDefaults();
        Namespaces::ZNumberedObjectID::Reset();
        mOldStaging = ZModuleInstance::sExperimentStagingPath;
        ZModuleInstance::SetExperimentStagingPath(QDir(mFolder.path()));
        ZModuleInstance::CreateStagingSubDirectories();
        ZDataRepository::Initialize();
        mControl = std::make_unique<ExperimentControls::ZExperimentControl>();
        mControl->Startup();
        mControl->CreateSettings(1, true);
        mControl->StateChangedEvent.Subscribe(
            ZTwoArgDelegate<ManagerRecordingTest, ManagerRecordingTest, ExperimentControls::IExperimentControl&,
                            ExperimentControls::ZExperimentControlEventArgs&>(this, &ManagerRecordingTest::OnState));
    }
    // Takes things down in reverse: the control goes first, while the repository and hardware it
    // works with still exist.
    void TearDown() override
    {
        mControl.reset();
        ZDataRepository::Stop();
        ZModuleInstance::sExperimentStagingPath = mOldStaging;
        Namespaces::ZNumberedObjectID::Reset();
        HardwareFixture::TearDown();
    }
    void OnState(ExperimentControls::IExperimentControl&, ExperimentControls::ZExperimentControlEventArgs& a)
    {
        mLog << QString("state %1->%2").arg(a.mOldState).arg(a.mNewState);
    }

    QTemporaryDir mFolder;
    QDir mOldStaging;
    std::unique_ptr<ExperimentControls::ZExperimentControl> mControl;
};

TEST_F(ManagerRecordingTest, ARecordingStartsAndStopsTheInterfacesAndEndsAtTheFlush)
{
    TorvuSensor* sensor = MakeSensor(7);
    ScriptedInterface* wired = AddScripted(3, sensor);
    (void)wired;
    Namespaces::ZNumberedObjectID run;
    ASSERT_TRUE(mControl->StartRecording(run));
    EXPECT_TRUE(mHardware->IsSampling());
    EXPECT_EQ(mLog, QStringList({"prepare 3", "start 65534 3", "state 0->2"}));
    mLog.clear();
    mControl->StopActivity();
    EXPECT_FALSE(mHardware->IsSampling());
    // The interface stops before the move to idle is announced.
    EXPECT_EQ(mLog, QStringList({"stop 3", "state 2->0"}));
    // No value reached the run: the stop deleted it.
    EXPECT_TRUE(mControl->GetRunIDs().isEmpty());
}

TEST_F(ManagerRecordingTest, AFailedStartLeavesNoRunAndReportsTheHardwareCode)
{
    TorvuSensor* sensor = MakeSensor(7);
    ScriptedInterface* wired = AddScripted(3, sensor);
    // The refused start rolls the recording back: the control is idle, no run is left, and the
    // move to Recording is not announced, because that happens only after the hardware has
    // started.
    wired->mStartOk = false;
    Namespaces::ZNumberedObjectID run;
    EXPECT_FALSE(mControl->StartRecording(run));
    EXPECT_EQ(mControl->GetState(), ExperimentControls::State::Idle);
    EXPECT_EQ(mControl->GetRecordingError(), 5);
    EXPECT_TRUE(mControl->GetRunIDs().isEmpty());
    EXPECT_FALSE(mHardware->IsSampling());
    EXPECT_FALSE(mLog.contains("state 0->2"));
}

} // namespace
