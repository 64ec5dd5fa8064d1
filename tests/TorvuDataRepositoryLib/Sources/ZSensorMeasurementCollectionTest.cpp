/*
 * Drives a sensor measurement through starting, keeping, resuming and stopping, mostly by calling
 * it directly instead of through the repository. Fake hardware supplies readiness, interval, range
 * and samples, and the tests change its fields between calls to steer the outcome. A start makes a
 * new set when the sensor is ready, a resume continues an existing one, and a stop must come
 * before the next start. The later tests cover units, number format and the saved element, where
 * the user's choices have to be told apart from what the hardware reports.
 */
#include "Repository/RunControlFixture.h"

#include "Storage/IDataStorage.h"

#include <QDomDocument>
#include <gtest/gtest.h>

namespace {

using Group = ZData::DataParameter::DataGroup;
using Mode = ZData::RecordingMode;

// Holds one sensor and the ID of the run started last. Runs started here get no row in the
// repository from the fixture, so a test that depends on a run's stored mode adds the row itself.
class SensorCollectionTest : public RunControlTest
{
protected:
    void SetUp() override
    {
        RunControlTest::SetUp();
        // The 0.5 is the regular sample interval, which the interval and sample rate tests expect
        // back.
        mMotion = AddSensor("Motion", 0.5);
    }
    // Starts a run under a fresh ID, so two calls give two sets. Returns the current set, which is
    // null when the sensor is not ready. Each call overwrites mRun; copy it first if the earlier
    // run is needed again.
    ZDataSet* StartDirectly(Mode::Enum mode, double stopTime, Group::Enum group = Group::Run, bool live = true)
    {
        mRun = NewID();
        mMotion.mMeasurement->StartCollectingData(mRun, group, 1, mode, 0.0, false, stopTime, live);
        return mMotion.mMeasurement->GetCurrentDataSet();
    }
    // The result of the read is not checked, so callers make sure first that the set holds data.
    double FirstTime(ZDataSet* set) const
    {
        ZDataValue value;
        set->GetIndependentValueAtIndex(0, value);
        return value.GetValue();
    }

    Sensor mMotion{};
    ExperimentUID mRun;
};

// One stop time passed to the start, with whether the measurement then collects and which stop
// time the set reports.
struct StopCase
{
    double stopTime;
    bool collecting;
    double setStop;
};

class SensorStopTimeTest : public SensorCollectionTest, public ::testing::WithParamInterface<StopCase>
{
};

// Logged imports pass 0: no stop time; any other value is the set's.
TEST_P(SensorStopTimeTest, AStopTimeOfZeroSetsNone)
{
    ZDataSet* set = StartDirectly(Mode::Continuous, GetParam().stopTime);
    ASSERT_NE(set, nullptr);
    // A stop time of 0 still gives a set, but the measurement does not count as collecting; 4.0
    // and the maximum both do.
    EXPECT_EQ(mMotion.mMeasurement->IsCollectingData(), GetParam().collecting);
    EXPECT_FALSE(mMotion.mMeasurement->HasReceivedStopTime());
    EXPECT_DOUBLE_EQ(set->GetStopTimeValue(), GetParam().setStop);
    mMotion.mMeasurement->StopCollectingData(ZData::MaxTimeValue);
}

// MaxTimeValue is how a set says that it has no stop time, so 0.0 comes back as the maximum, while
// 4.0 comes back unchanged.
INSTANTIATE_TEST_SUITE_P(StopTimes, SensorStopTimeTest,
                         ::testing::Values(StopCase{0.0, false, ZData::MaxTimeValue}, StopCase{4.0, true, 4.0},
                                           StopCase{ZData::MaxTimeValue, true, ZData::MaxTimeValue}));

TEST_F(SensorCollectionTest, CalibrationRunsKeepTheirGroupOtherGroupsTakeTheMeasurements)
{
    ZDataSet* calibration = StartDirectly(Mode::Continuous, ZData::MaxTimeValue, Group::Enum(1536));
    // Group 1536 survives the start, unlike the user-entered group below, which is replaced by the
    // measurement's own group, Run.
    EXPECT_EQ(calibration->GetDataGroup(), Group::Enum(1536));
    mMotion.mMeasurement->StopCollectingData(ZData::MaxTimeValue);
    ZDataSet* other = StartDirectly(Mode::Continuous, ZData::MaxTimeValue, Group::UserEnteredData);
    EXPECT_EQ(other->GetDataGroup(), Group::Run);
    // Only the group is replaced: the set still carries the run's ID, and it is read-only although
    // the group asked for was user-entered.
    EXPECT_EQ(other->GetSetID(), mRun);
    EXPECT_TRUE(other->IsDataSetReadOnly());
    mMotion.mMeasurement->StopCollectingData(ZData::MaxTimeValue);
}

TEST_F(SensorCollectionTest, ManualSamplesHaveNoRegularInterval)
{
    ZSensorMeasurement* m = mMotion.mMeasurement;
    ExperimentUID ignored;
    ZDataSet* manual = StartDirectly(Mode::Manual, ZData::MaxTimeValue);
    // The set's recording mode is its run row's.
    mRepository->AddNewRunParameters(Zelka::SensorCollection(), mRun, 1, "Manual", Mode::Manual);
    // The hardware still has its interval of 0.5; manual mode hides it, and the interval reads as
    // 0.0.
    EXPECT_FALSE(m->HasRegularInterval());
    EXPECT_DOUBLE_EQ(m->GetRegularInterval(), 0.0);
    EXPECT_FALSE(manual->IndependentDataHasRegularInterval());
    EXPECT_TRUE(manual->IsPreviewPhase());
    // Saved now because the next start overwrites mRun, and both runs are compared at the end.
    const ExperimentUID manualRun = mRun;
    m->StopCollectingData(ZData::MaxTimeValue);

    ZDataSet* continuous = StartDirectly(Mode::Continuous, ZData::MaxTimeValue);
    EXPECT_TRUE(m->HasRegularInterval());
    EXPECT_DOUBLE_EQ(m->GetRegularInterval(), 0.5);
    EXPECT_TRUE(continuous->IndependentDataHasRegularInterval());
    EXPECT_FALSE(continuous->IsPreviewPhase());
    m->StopCollectingData(ZData::MaxTimeValue);
    // The run recorded by hand is counted, whatever its own axis.
    EXPECT_EQ(m->GetNaturalIndependentVariableType(manualRun, ignored), ZData::IndependentVariableType::Index);
    // The answer is given per run, so a finished manual run and a later continuous one differ
    // within one measurement. An unknown run gives Undefined instead of falling back on the
    // measurement's axis.
    EXPECT_EQ(m->GetNaturalIndependentVariableType(mRun, ignored), ZData::IndependentVariableType::Time);
    EXPECT_EQ(m->GetNaturalIndependentVariableType(NewID(), ignored), ZData::IndependentVariableType::Undefined);
}

TEST_F(SensorCollectionTest, ANeverPreviewingMeasurementStoresManualPointsAtOnce)
{
    // Set before the start, because the new set's phase is checked as soon as it exists. PreStart
    // mode is used as a mode that would otherwise preview.
    mMotion.mMeasurement->SetNeverPreviews(true);
    EXPECT_FALSE(StartDirectly(Mode::PreStart, ZData::MaxTimeValue)->IsPreviewPhase());
    mMotion.mMeasurement->StopCollectingData(ZData::MaxTimeValue);
}

TEST_F(SensorCollectionTest, KeepingSnapsTheStartToTheNearestSampleTime)
{
    // The first round has a regular interval to snap to, the second has none.
    for (double interval : {0.5, 0.0}) {
        mMotion.mHardware->mRegularInterval = interval;
        mMotion.mHardware->mHasRegularInterval = interval != 0.0;
        ZDataSet* set = StartDirectly(Mode::PreStart, ZData::MaxTimeValue);
        // Six samples at 0.0, 0.5, 1.0, 1.5, 2.0 and 2.5 arrive before keeping starts, so the set
        // already holds points on both sides of the start time.
        mMotion.mHardware->SendSeries(0.0, 0.5, 6);
        // With an interval, 1.26 / 0.5 = 2.52 rounds to 3 steps, so keeping starts at 1.5. Without
        // one it starts at 1.26 exactly, and the first sample after it, 1.5, lands at 1.5 - 1.26 =
        // 0.24.
        mMotion.mMeasurement->StartKeepingData(1.26, 0.0, Mode::Continuous, 6.0);
        EXPECT_EQ(mMotion.mMeasurement->GetRecordingMode(), Mode::Continuous);
        // The switching state must be over by the time the call returns; left on, it would
        // describe a change that is already complete.
        EXPECT_FALSE(mMotion.mMeasurement->_IsSwitchingFromPreStartMode());
        EXPECT_TRUE(mMotion.mMeasurement->IsCollectingData());
        // Kept from 1.5, which becomes time 0; unsnapped, 1.26 would.
        ASSERT_GT(set->GetDataSize(), 0u) << interval;
        EXPECT_NEAR(FirstTime(set), interval != 0.0 ? 0.0 : 0.24, 1e-9) << interval;
        mMotion.mMeasurement->StopCollectingData(ZData::MaxTimeValue);
    }
}

TEST_F(SensorCollectionTest, AResumedSetGetsANewSegmentOnlyWhenItHoldsData)
{
    ZSensorMeasurement* m = mMotion.mMeasurement;
    ZDataSet* empty = StartDirectly(Mode::Continuous, ZData::MaxTimeValue);
    const ExperimentUID emptyRun = mRun;
    m->StopCollectingData(ZData::MaxTimeValue);
    m->ResumeCollectingData(emptyRun, Mode::Continuous);
    // Nothing was recorded before the stop, so the resumed data can go into the first segment.
    EXPECT_EQ(empty->GetSegments().size(), 1);
    m->StopCollectingData(ZData::MaxTimeValue);

    ZDataSet* set = StartDirectly(Mode::Continuous, ZData::MaxTimeValue);
    mMotion.mHardware->SendSeries(0.0, 0.5, 3);
    m->StopCollectingData(ZData::MaxTimeValue);
    EXPECT_FALSE(set->IsCollectingData());
    // The set now holds three samples, so the resume opens a second segment to keep the two
    // stretches apart.
    m->ResumeCollectingData(mRun, Mode::Continuous);
    EXPECT_EQ(set->GetSegments().size(), 2);
    EXPECT_TRUE(set->IsCollectingData());
    mMotion.mHardware->SendSeries(5.0, 0.5, 2);
    // Three samples from before the stop and two after it: both segments count towards the set's
    // size.
    EXPECT_EQ(set->GetDataSize(), 5u);
    m->StopCollectingData(ZData::MaxTimeValue);

    // Framed data replaces its frame instead.
    m->SetExpectsFramedData(true);
    // The set holds five values here, so without framed data this resume would have added a third
    // segment.
    m->ResumeCollectingData(mRun, Mode::Continuous);
    EXPECT_EQ(set->GetSegments().size(), 2);
    m->StopCollectingData(ZData::MaxTimeValue);
}

TEST_F(SensorCollectionTest, ASensorNotReadyGetsNoSet)
{
    mMotion.mSensor->mConnected = false;
    // The start is refused before a set is made, which the count of 0 confirms: no empty set is
    // left behind.
    EXPECT_EQ(StartDirectly(Mode::Continuous, ZData::MaxTimeValue), nullptr);
    EXPECT_EQ(mMotion.mMeasurement->GetNumberOfDataSets(ZData::DataSetFilter::AllSets), 0u);
    // Remote runs need only the binding.
    mMotion.mMeasurement->StartCollectingRemoteData(NewID(), Group::Run, 1, Mode::Continuous);
    ASSERT_NE(mMotion.mMeasurement->GetCurrentDataSet(), nullptr);
    // The sensor is still disconnected at this point, so this start does not ask for readiness.
    EXPECT_TRUE(mMotion.mMeasurement->GetCurrentDataSet()->IsCollectingData());
    mMotion.mMeasurement->StopCollectinRemoteData();
    EXPECT_EQ(mMotion.mMeasurement->GetCurrentDataSet(), nullptr);
}

TEST_F(SensorCollectionTest, KeepingOneValueNeedsManualModeAndASet)
{
    ZDataValue value(0.0);
    // Nothing has been started, so the measurement is not in manual mode, and that is tested
    // before the missing set.
    EXPECT_EQ(mMotion.mMeasurement->KeepCurrentDataValue(0, value), ZData::DataError::InvalidOperation);
    StartDirectly(Mode::Manual, ZData::MaxTimeValue);
    mMotion.mMeasurement->SetSampleRateChanged(true);
    EXPECT_TRUE(mMotion.mMeasurement->HasSampleRateChanged());
    mMotion.mMeasurement->StopCollectingData(ZData::MaxTimeValue);
    // Stopping clears the changed-rate flag, so it does not carry over into the next run.
    EXPECT_FALSE(mMotion.mMeasurement->HasSampleRateChanged());
    // Puts the measurement back into manual mode without giving it a set, since the stop ended the
    // last one. The mode check now passes and the missing set gives the second error.
    mMotion.mMeasurement->StartKeepingData(0.0, 0.0, Mode::Manual, ZData::MaxTimeValue);
    EXPECT_EQ(mMotion.mMeasurement->KeepCurrentDataValue(0, value), ZData::DataError::UnitializedStorage);
}

TEST_F(SensorCollectionTest, AnswersTheHardwaresRangeAndAxis)
{
    ZSensorMeasurement* m = mMotion.mMeasurement;
    ZDataValue low, high;
    EXPECT_EQ(m->GetDefaultDataRange(low, high), ZData::DataError::NoError);
    EXPECT_DOUBLE_EQ(low.GetValue(), 0.0);
    EXPECT_DOUBLE_EQ(high.GetValue(), 5.0);
    EXPECT_EQ(m->GetIndependentVariableType(), ZData::IndependentVariableType::Time);
    EXPECT_TRUE(m->IsStartValueOnInterval(ZData::NullSetID));
    EXPECT_TRUE(m->IsSampled());
    mMotion.mSensor->mPhotogateTimer = true;
    EXPECT_FALSE(m->IsSampled());
    // Without hardware there is no range: the call fails and must also empty both outputs, which
    // still hold 0 and 5 from above.
    m->DisconnectFromMeasurement();
    EXPECT_EQ(m->GetDefaultDataRange(low, high), ZData::DataError::NoDataConnection);
    EXPECT_TRUE(low.IsEmpty() && high.IsEmpty());
    EXPECT_EQ(m->GetIndependentVariableType(), ZData::IndependentVariableType::Undefined);
    EXPECT_FALSE(m->HasRegularInterval());
}

TEST_F(SensorCollectionTest, TheSampleRateIsTheOneStoredWithTheRun)
{
    // Goes through the repository this time, because the sample rate is looked up in what is
    // stored with the run.
    Start();
    const ExperimentUID run = mRepository->GetCollectionDataSetID();
    mRepository->StopCollectingRunData();
    EXPECT_DOUBLE_EQ(mMotion.mMeasurement->GetSampleRate(run), 0.5);
    // An unknown run has no stored rate and gives 0.0, not the sensor's present interval of 0.5.
    EXPECT_DOUBLE_EQ(mMotion.mMeasurement->GetSampleRate(NewID()), 0.0);
    // A photogate timer has none.
    mMotion.mSensor->mPhotogateTimer = true;
    EXPECT_DOUBLE_EQ(mMotion.mMeasurement->GetSampleRate(run), 0.0);
}

TEST_F(SensorCollectionTest, OnlyTheCustomSensorsOwnMeasurementChangesItsUnits)
{
    ZSensorMeasurement* m = mMotion.mMeasurement;
    // An ordinary sensor ignores the request entirely: its type stays as it was and nothing
    // reaches the calibration.
    m->SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Enum(5), ZData::UnitType::Enum(256), true, false);
    EXPECT_NE(m->GetGenericMeasurementType(), ZData::GenericMeasurementType::Enum(5));
    EXPECT_TRUE(mMotion.mHardware->mCalibration.mCalls.isEmpty());

    // Sensor 20165 with measurement 5 is the one combination treated as the user's own custom
    // measurement. Both numbers have to match.
    mMotion.mSensor->mSensorID = 20165;
    mMotion.mHardware->mID = 5;
    m->SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Enum(5), ZData::UnitType::Enum(256), true, false);
    m->SetCustomGenericMeasurementTypeString("Glow");
    m->SetGenericTypeAndCustomUnit(ZData::GenericMeasurementType::Enum(1000), "lumps", false);
    // Every change is passed on to the hardware's calibration in order. The first call gives "type
    // 5" and "unit 256", naming the type gives "type 1000 Glow", and the last call gives "type
    // 1000" and the custom unit.
    EXPECT_EQ(mMotion.mHardware->mCalibration.mCalls,
              QStringList({"type 5", "unit 256", "type 1000 Glow", "type 1000", "custom unit lumps"}));
    EXPECT_EQ(m->GetGenericMeasurementType(), ZData::GenericMeasurementType::Enum(1000));
}

TEST_F(SensorCollectionTest, TheUsersFormatStopsTheHardwaresDigits)
{
    ZSensorMeasurement* m = mMotion.mMeasurement;
    ZNumberFormatter formatter = m->GetNumberFormatter();
    // One more than the present count, so the digits are certain to differ and count as the user's
    // change.
    formatter.SetDisplayDigitsCount(formatter.GetDisplayDigitsCount() + 1);
    m->SetNumberFormatter(formatter);
    // Digits and output mode are tracked separately: changing one must not stop the other from
    // following the hardware.
    EXPECT_TRUE(m->GetUserChangedDigitsCount());
    EXPECT_FALSE(m->GetUserChangedOutputFormatMode());
    const int digits = m->GetNumberFormatter().GetDisplayDigitsCount();
    mMotion.mHardware->ChangeDigitsCount(7);
    EXPECT_EQ(m->GetNumberFormatter().GetDisplayDigitsCount(), digits);
    formatter.SetNumericOutputFormatMode(2);
    m->SetNumberFormatter(formatter);
    EXPECT_TRUE(m->GetUserChangedOutputFormatMode());
}

// One way of opening a saved measurement. The hardware fields are what the hardware reports by the
// time of opening; the last two are the user-changed flags expected afterwards.
struct OpenCase
{
    const char* name;
    // Attributes removed from the saved element before it is opened.
    bool dropFlags;
    int hardwareMode;
    double hardwarePrecision;
    bool userMode;
    bool userDigits;
};

class SensorOpenTest : public SensorCollectionTest, public ::testing::WithParamInterface<OpenCase>
{
};

TEST_P(SensorOpenTest, OlderDocumentsTellTheUsersFormatByTheHardware)
{
    const OpenCase& c = GetParam();
    ZSensorMeasurement* m = mMotion.mMeasurement;
    m->SetShowDataSourceNameQualifier(true);
    QDomDocument doc;
    QDomElement element = doc.createElement("DataSource");
    m->Save(element);
    EXPECT_EQ(element.attribute("ChannelIDName"), "1");
    EXPECT_EQ(element.attribute("ShowChannelIDName"), "TRUE");
    // These two attributes mark a virtual measurement, so a real one leaves them out.
    EXPECT_FALSE(element.hasAttribute("LongNameDiffers"));
    EXPECT_FALSE(element.hasAttribute("RealSensorMeasurementID"));
    if (c.dropFlags) {
        element.removeAttribute("UserChangedOutputFormatMode");
        element.removeAttribute("UserChangedDigitsCount");
    }
    // Changed after saving, so the element keeps the old format, mode 1 with 2 digits, for Open to
    // compare with the new values. The measurement stays bound, which makes that comparison
    // possible.
    mMotion.mHardware->mOutputFormatMode = c.hardwareMode;
    mMotion.mHardware->mPrecision = c.hardwarePrecision;
    m->Open(element);
    EXPECT_EQ(m->GetUserChangedOutputFormatMode(), c.userMode);
    EXPECT_EQ(m->GetUserChangedDigitsCount(), c.userDigits);
    EXPECT_TRUE(m->GetShowDataSourceNameQualifier());
}

// With the flags present they decide, even though mode 2 and 5 digits differ from the saved
// format. With them absent, a difference counts as the user's: mode 1 against 2 sets the mode
// flag, 2 digits against 4 sets the digits flag.
INSTANTIATE_TEST_SUITE_P(Flags, SensorOpenTest,
                         ::testing::Values(OpenCase{"Saved", false, 2, 5.0, false, false},
                                           OpenCase{"AbsentSameAsHardware", true, 1, 2.0, false, false},
                                           OpenCase{"AbsentOtherMode", true, 2, 2.0, true, false},
                                           OpenCase{"AbsentOtherDigits", true, 1, 4.0, false, true}),
                         [](const ::testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });

TEST_F(SensorCollectionTest, AVirtualMeasurementSavesItsRealOne)
{
    const ZDataToken token = mRepository->AddVirtualSensorMeasurement(mMotion.mMeasurement, "Copy");
    auto* copy = dynamic_cast<ZSensorMeasurement*>(mRepository->FindDataSource(token.GetDataSourceID()));
    ASSERT_NE(copy, nullptr);
    // The new name is what causes LongNameDiffers to be written below.
    copy->SetLongName("Renamed");
    QDomDocument doc;
    QDomElement element = doc.createElement("DataSource");
    copy->Save(element);
    EXPECT_EQ(element.attribute("RealSensorMeasurementID"), QUuid(mMotion.mMeasurement->GetID()).toString());
    EXPECT_EQ(element.attribute("LongNameDiffers"), "TRUE");
    // Never bound to hardware, so being virtual and the real measurement's ID must both come from
    // the element.
    ZSensorMeasurement opened;
    opened.Open(element);
    EXPECT_TRUE(opened.IsVirtual());
    EXPECT_EQ(opened.GetRealSensorMeasurementID(), mMotion.mMeasurement->GetID());
}

} // namespace
