// Each section the model writes, opened by its own reader in a fresh engine.
#include "../../TorvuDataRepositoryLib/Repository/HardwareRepositoryFixture.h"
#include "ImportModelFixture.h"

#include "Conditions/ZCondition.h"
#include "DataSets/ZDataSet.h"
#include "ExperimentControl/ZExperimentControl.h"
#include "Hardware/TorvuHardware.h"
#include "Interfaces/TorvuInterface.h"
#include "ImportModel/DataSet.h"
#include "ImportModel/DataSource.h"
#include "ImportModel/TimeBases.h"
#include "Parameters/IDataParameterControl.h"
#include "ScriptedBLEScanner.h"
#include "Sensors/TorvuMeasurement.h"
#include "Sensors/TorvuSensor.h"
#include "Settings/ZExperimentSettings.h"
#include "Sources/ZUserEnteredDataMeasurement.h"
#include "Usb/FakeUsbDriverMgr.h"
#include "Usb/UsbDriverMgrList.h"
#include "Values/ZStringValue.h"
#include "Zelka/IZelka.h"

using namespace ImportModelTesting;
using DataSet = ImportHelper::DataMeasurement::DataSet;
using ImportHelper::Interface;

namespace {

// Shared by the sensor's data set, the text data set and the run record, which is how the three
// are tied to one run.
const ExperimentUID kRunSet(QStringLiteral("{00000000-0000-4000-8000-000000000201}"));

// The model is filled through its setters and the static period map, written once, and then
// checked only through the reader's own getters.
TEST_F(ImportModelTest, TheExperimentControlSectionOpensWithItsModeRateConditionAndSensorRates)
{
    const ExperimentUID sensor(QStringLiteral("{00000000-0000-4000-8000-00000000000a}"));
    // The model stores a period in seconds while the reader reports a rate, so 0.02 here is
    // expected back as 1 / 0.02 = 50.
    Interface::sSensorPeriodMap.insert(sensor, 0.02);
    ImportHelper::RunParameters runs;
    ImportHelper::ExperimentControl model(runs, 2, false);
    model.mRecordingMode = ZData::RecordingMode::Manual;
    model.SetCommonSamplingRate(true, 0.25, ZData::UnitType::Seconds);
    model.SetStopConditionOnTime(12.0);
    QDomElement section = Section("ExperimentControl");
    model.WriteToDOM(section);

    ExperimentControls::ZExperimentControl control;
    ASSERT_TRUE(control.Open(section));
    auto* settings = static_cast<ExperimentControls::ZExperimentSettings*>(control.GetCurrentSettings());
    // The static cast above checks no type, so this guards only against a missing current settings
    // object before it is dereferenced.
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->GetSettingsID(), 1u);
    ASSERT_NE(control.GetSettings(2), nullptr);
    EXPECT_EQ(settings->GetRecordingMode(), ZData::RecordingMode::Manual);
    EXPECT_TRUE(settings->GetUseCommonSamplingRate());
    EXPECT_DOUBLE_EQ(settings->GetCommonSamplingRate().GetValue(), 0.25);
    EXPECT_EQ(settings->GetCommonSamplingRate().GetUnit(), ZData::UnitType::Seconds);
    // A stop time of 12 is not stored as a plain duration: it comes back as an active condition
    // that watches the master time source and fires above the threshold 12.
    Conditions::ICondition* stop = settings->GetStopCondition();
    ASSERT_NE(stop, nullptr);
    EXPECT_TRUE(stop->GetActive());
    EXPECT_EQ(stop->GetBehavior(), ZData::TriggerMode::IsAbove);
    EXPECT_EQ(stop->GetDataSourceID(), ImportHelper::MasterTime::sMasterTimeUniqueID);
    EXPECT_DOUBLE_EQ(stop->GetValueThreshold().GetValue(), 12.0);
    EXPECT_FALSE(settings->GetStartCondition()->GetActive());
    ASSERT_EQ(settings->GetSensorSettings().size(), 1);
    EXPECT_DOUBLE_EQ(settings->GetSensorSettings().value(sensor)->GetSamplingRate().GetValue(), 50.0);
    // The only sensor with a period is also expected to become the active one, although nothing
    // above selects it.
    EXPECT_EQ(settings->GetActiveSensor(), sensor);
}

// The repository started over the staging folder, with the fake hardware announcing a sensor measurement.
class RepositoryRoundTripTest : public HardwareEventTest
{
protected:
    // The fixture's members are built before SetUp runs, so the catalogue and staging folders
    // already exist here. The catalogue is loaded and the model's static state cleared before the
    // base class starts the repository.
    void SetUp() override
    {
        OstranaTest::HardwareCatalogueFolder::Load();
        ImportHelper::Reset();
        HardwareEventTest::SetUp();
    }
    // The base class is torn down first, then the model's static state is cleared again so that
    // nothing carries over into the next test.
    void TearDown() override
    {
        HardwareEventTest::TearDown();
        ImportHelper::Reset();
    }

    OstranaTest::HardwareCatalogueFolder mCatalogue{QString::fromUtf8(kCatalogue),
                                                    {{"enu", QString::fromUtf8(kStrings)}}};
    StagingFolder mStaging;
    QDomDocument mDocument;
};

// Writes a sensor measurement with numbers, a user-entered one with texts and a single run, lets
// the model objects go out of scope, and reopens the section in the repository. The values must
// then come from the files in the staging folder.
TEST_F(RepositoryRoundTripTest, TheDataRepositorySectionOpensWithTheValuesOfTheKeptFiles)
{
    // The announced measurement supplies the id that the model's measurement takes below; sharing
    // it is what lets the reopened data be looked up through the hardware object.
    OstranaTest::FakeMeasurement* hardware = Announce(mSensor, "Distance");
    QDomElement section = mDocument.createElement("DataRepository");
    mDocument.appendChild(section);
    {
        ImportHelper::SelectionManager::WriteToDOM(section);
        ImportHelper::MasterTime::WriteToDOM(section, nullptr);
        ImportHelper::DataTimer::WriteToDOM(section);

        // The measurements and the run table live only inside this block, so they are destroyed
        // before the repository opens the section.
        ImportHelper::DataMeasurement distance;
        distance.mDataSourceType = ZData::DataSourceType::SensorMeasurement;
        distance.mName = "Distance";
        distance.mEUID = hardware->GetExperimentUID();
        distance.mDefaultUnit = distance.mBaseUnit = 0x0500;
        auto* periodic = new DataSet(DataSet::SensorData, 0.5);
        periodic->mDataSetID = kRunSet;
        // Gives 1, 2, 5 and 10. The uneven gaps make a lost, repeated or swapped value visible.
        for (int i = 0; i < 4; ++i)
            periodic->AddDataValue(0.0, 1.0 + i * i);
        distance.AddDataSet(periodic);

        ImportHelper::UserEnteredMeasurement notes;
        notes.mName = "Notes";
        notes.mEUID = ExperimentUID(QStringLiteral("{00000000-0000-4000-8000-000000000301}"));
        notes.mDefaultUnit = notes.mBaseUnit = 0x8000;
        notes.mUserDataType = 2;
        notes.mDataSetsTrackRuns = true;
        auto* texts = new DataSet(DataSet::UserEnteredData);
        texts->mDataSetID = kRunSet;
        texts->mRunGroup = true;
        texts->AddDataValue(0, QStringLiteral("calm"));
        texts->AddDataValue(1, QStringLiteral("windy"));
        notes.AddDataSet(texts);

        distance.WriteToDOM(section);
        notes.WriteToDOM(section);

        ImportHelper::RunParameters runs;
        ImportHelper::RunParameters::RunInfo run;
        run.mRunNumber = 1;
        run.mName = "Run 1";
        // The same id as both data sets above, so the run refers to the numbers and the texts
        // alike.
        run.mDataSetID = kRunSet;
        run.mSamplingMode = 1;
        run.mPeriod = 0.5;
        runs.AddRun(run);
        runs.WriteToDOM(section);
    }
    // The column names are the ones the running parameter manager holds.
    const QDomElement definition = section.firstChildElement("RunParameters").firstChildElement().firstChildElement();
    EXPECT_EQ(definition.attribute("RunParameterName"),
              ZData::RunParameterControl()->GetSystemParameterName(ZData::DataParameter::RecordingStartTime));
    // Two empty names would also pass the comparison above, so emptiness is ruled out separately.
    EXPECT_FALSE(definition.attribute("RunParameterName").isEmpty());
    // The model is gone; the values are only in the files its storages kept.
    mRepository->Reset();
    // Added again after the reset and before Open, so that the hardware measurement is present
    // when the section is read.
    mHardware->AddMeasurement(hardware, false);
    mRepository->Open(section);

    ZSensorMeasurement* opened = SourceOf(hardware);
    ASSERT_NE(opened, nullptr);
    ZDataSet* set = opened->GetDataSet(kRunSet);
    ASSERT_NE(set, nullptr);
    QStringList values;
    for (unsigned int i = 0; i < set->GetDataSize(); ++i) {
        ZDataValue value;
        set->GetDataAtIndex(i, value);
        // The default number format drops the fraction of whole values, so 1.0 becomes "1" in the
        // comparison below.
        values << QString::number(value.GetValue());
    }
    EXPECT_EQ(values, QStringList({"1", "2", "5", "10"}));

    // The cast gives null for a source of another type, so the assertion below also checks that
    // the notes came back as user-entered data.
    auto* notes = dynamic_cast<ZUserEnteredDataMeasurement*>(
        mRepository->FindDataSource(ExperimentUID(QStringLiteral("{00000000-0000-4000-8000-000000000301}"))));
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(notes->GetLongName(), "Notes");
    ZDataSet* texts = notes->GetDataSet(kRunSet);
    ASSERT_NE(texts, nullptr);
    QStringList words;
    for (unsigned int i = 0; i < texts->GetDataSize(); ++i) {
        // Text is read through a string value here, where the numeric set above used a plain data
        // value.
        ZStringValue value;
        texts->GetDataAtIndex(i, value);
        words << value.GetText();
    }
    EXPECT_EQ(words, QStringList({"calm", "windy"}));
}

// A running hardware manager with no bus scanned, as the hardware suite has it.
class HardwareRoundTripTest : public ImportModelTest
{
protected:
    // The order matters: the fake USB manager and the scripted scanner must be in place before the
    // start call, and the hardware instance is fetched only after it.
    void SetUp() override
    {
        ImportModelTest::SetUp();
        // A static initialiser runs once per process, so the list gets a single fake manager
        // however many tests use this fixture.
        static FakeUsbDriverMgr* usb = [] {
            auto* manager = new FakeUsbDriverMgr();
            // Owned by the list; with a manager present it adds no real ones.
            UsbDriverMgrList::sInstance.AddManager(manager);
            return manager;
        }();
        (void)usb;
        mScanner.Install();
        Zelka::StartZelka(true);
        mHardware = TorvuHardware::Instance();
        // A fatal failure in SetUp makes the test framework skip the test body, so the tests may
        // use the pointer without checking it; TearDown still runs.
        ASSERT_NE(mHardware, nullptr);
    }
    // Undoes SetUp in reverse: the engine is stopped before the base fixture is taken down.
    void TearDown() override
    {
        Zelka::StopZelka();
        ImportModelTest::TearDown();
    }

    ScriptedBLEScanner mScanner;
    TorvuHardware* mHardware = nullptr;
};

// Writes two sensors of the same kind, one given a channel and one not, and checks that the first
// returns on the interface and the second among the unconnected sensors.
TEST_F(HardwareRoundTripTest, TheHardwareSectionOpensWithItsInterfaceSensorsAndIds)
{
    const ExperimentUID temperatureID(QStringLiteral("{00000000-0000-4000-8000-000000000401}"));
    Interface model;
    model.SetTargetInterface(ZData::InterfaceType::Enum(9));
    Interface::Sensor temperature(7);
    // This assignment is what separates the two sensors: the second gets no channel index and is
    // therefore expected back as unconnected.
    temperature.mChannelIndex = 1;
    temperature.mSamplePeriod = 0.25;
    // The 1 is the measurement's number within the sensor; the same number is used to find it
    // again after opening.
    temperature.SetMeasurementUniqueID(1, temperatureID);
    model.AddSensor(temperature);
    Interface::Sensor waiting(7);
    waiting.mSamplePeriod = 2.0;
    model.AddSensor(waiting);
    QDomElement section = Section("Hardware");
    model.WriteToDOM(section);

    mHardware->Open(section);
    TorvuInterface* opened = mHardware->GetInterfaceOfType(ZData::InterfaceType::Enum(9));
    ASSERT_NE(opened, nullptr);
    TorvuSensor* placed = nullptr;
    // Any channel may hold the sensor, since its index is not checked here. The const view keeps
    // the range loop from detaching the Qt container.
    for (TorvuInterfaceChannel* channel : qAsConst(opened->mChannels))
        if (auto* sensor = dynamic_cast<TorvuSensor*>(channel->GetSensor()))
            placed = sensor;
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->GetSensorID(), 7);
    // Both sensors have sensor id 7, so only the unique id proves that the right one was placed.
    EXPECT_EQ(placed->GetUniqueID(), temperature.mEUID);
    EXPECT_DOUBLE_EQ(placed->GetSamplePeriod(true), 0.25);
    TorvuMeasurement* measurement = placed->FindMeasurement(1);
    ASSERT_NE(measurement, nullptr);
    EXPECT_EQ(measurement->GetExperimentUID(), temperatureID);

    const Zelka::SensorCollection unconnected = mHardware->GetUnconnectedSensors();
    ASSERT_EQ(unconnected.size(), 1);
    // Together with the size check, this shows that the waiting sensor was kept and that the
    // placed one is not listed a second time.
    EXPECT_EQ(unconnected.first()->GetUniqueID(), waiting.mEUID);
}

} // namespace
