// What request 0 tells the block-coding page about the hardware and the
// measurements, and the argument texts its page events carry.
#include "SenseAndControlFixture.h"

#include "engine/DataEngineHelper.h"

#include "Resources/ZHWResourceInfo.h"
#include "Sources/ZSensorMeasurement.h"
#include "Units/ZUnitManager.h"

using SenseTest::Braced;

namespace {

// Each test builds its fakes and data inside RunOnEngine and sends request 0 from outside it.
// Where a whole text is compared, the order of the members, the quotes around a number and the
// absence of a member are all part of the expectation, so reordering the writer's output fails
// here even if the JSON means the same.
class SenseAndControlDescriptionTest : public SenseAndControlFixture
{
protected:
    // The named array of request 0's result, compact.
    std::string Array(const char* name)
    {
        // Each call sends request 0 again, so the result shows the state at that moment, and a
        // test can change a fake between two calls and compare.
        const std::string text = Function(0);
        rapidjson::Document document;
        // EXPECT is needed here: gtest's ASSERT macros return without a value, which does not
        // compile in a function that returns a string.
        EXPECT_TRUE(JSONText::Parse(document, text)) << text;
        const rapidjson::Value* array = JSONText::FindMember(document, name);
        // An absent array gives "missing" instead of "[]", so the exact comparisons can tell a
        // dropped member from an empty one.
        return array ? SenseTest::Compact(*array) : std::string("missing");
    }
    // The expected name is asked of the same resource table instead of being written out, so the
    // expectations hold whatever language the names are localized to.
    static std::string Name(int interfaceType)
    {
        return ZHWResourceInfo::Instance()->GetLocalizedInterfaceName(ZData::InterfaceType::Enum(interfaceType)).toStdString();
    }
    static std::string UnitName(int unit)
    {
        return ZUnitManager::GetLocalizedUnitName(ZData::UnitType::Enum(unit)).toStdString();
    }
    // Ids are read from the live objects and put into the expected text in braces, the form in
    // which the page receives them.
    static std::string Id(const ExperimentUID& id) { return Braced(id).toStdString(); }
};

TEST_F(SenseAndControlDescriptionTest, WithNoHardwareAndNoMeasurementTheSixArraysAreEmptyInTheirOrder)
{
    // The raw reply is compared because Array picks a member by its name and would not notice a
    // changed order. It also fixes that an empty array is written as [] and not left out.
    EXPECT_EQ(Function(0), R"({"prognas":[],"actunas":[],"outputs":[],"measurements":[],"sensors":[],"accessories":[]})");
}

// One sensor measurement goes through three states: sensor on, sensor off, and sensor on again but
// cut off from its data source. The steps build on each other, so their order matters.
TEST_F(SenseAndControlDescriptionTest, ASensorMeasurementIsListedWhileItsSensorIsOnAndWithoutIdentityWhenItsSensorIsGone)
{
    FakeSensor* sensor = nullptr;
    ExperimentUID measurement;
    std::string name;
    ASSERT_TRUE(RunOnEngine([&] {
        FakeInterface* wired = AddDevice(6, QStringLiteral("W1"));
        // Spare is plugged in but never added to the repository. It must therefore show up among
        // the sensors while the measurements list holds only the one from Force.
        Plug(wired, 90, QStringLiteral("Spare"));
        sensor = Plug(wired, 2018, QStringLiteral("Force"));
        sensor->mSupportsZeroOnStart = true;
        // The ID and the default flag are set to values that can be recognised in the reply, as
        // MeasurementID 3 and IsPreferred true.
        sensor->mMeasurements.front()->mID = 3;
        sensor->mMeasurements.front()->mDefaultMeasurement = true;
        // The id is kept as a value because it is the key for finding the data source again later,
        // once its link to the sensor has been cut.
        measurement = sensor->mMeasurements.front()->mExperimentUID;
        AddToRepository(sensor);
        name = DataEngineHelper::GetDataSourceName(mRepository->GetDataSource(measurement)).toStdString();
    }));
    // Unit numbers travel as JSON strings, unlike MeasurementType and MeasurementDataType, which
    // are plain numbers. The first unit of the list, 256, is also the expected DefaultUnit.
    const std::string units = "[{\"UnitType\":\"256\",\"UnitName\":\"" + UnitName(256) + "\"},{\"UnitType\":\"257\","
                              "\"UnitName\":\"" + UnitName(257) + "\"}]";
    // The three members that identify the hardware come last: MeasurementID from the fake's mID,
    // SensorID from the type it was plugged in with, and ChannelID 1 for the second sensor on the
    // interface.
    EXPECT_EQ(Array("measurements"), "[{\"MeasurementName\":\"" + name + "\",\"MeasurementEUID\":\"" + Id(measurement)
                                             + "\",\"MeasurementType\":1000,\"MeasurementDataType\":1,\"IsPreferred\":true,"
                                               "\"UnitTypeList\":" + units + ",\"DefaultUnit\":\"256\",\"MeasurementID\":3,"
                                               "\"SensorID\":2018,\"ChannelID\":1}]");
    // Sensors appear in the order they were plugged in. CanZero is true only for Force, whose
    // mSupportsZeroOnStart was set above.
    EXPECT_EQ(Array("sensors"), "[{\"SensorName\":\"Spare\",\"SensorUUID\":\"" + Id(mHardware->GetSensors()[0]->GetUniqueID())
                                        + "\",\"SensorID\":90,\"CanZero\":false},{\"SensorName\":\"Force\",\"SensorUUID\":\""
                                        + Id(sensor->GetUniqueID()) + "\",\"SensorID\":2018,\"CanZero\":true}]");

    // Turning the sensor off removes it from both arrays although it stays plugged in. Its data
    // source also stays in the repository, since the next step fetches it there by the same id.
    ASSERT_TRUE(RunOnEngine([&] { sensor->mEnabledAndOn = false; }));
    EXPECT_EQ(Array("measurements"), "[]") << "turned off";
    EXPECT_EQ(Array("sensors").find("Force"), std::string::npos);

    // The sensor is switched on again first, so that what changes in the reply comes from the cut
    // link and not from the off state.
    ASSERT_TRUE(RunOnEngine([&] {
        sensor->mEnabledAndOn = true;
        dynamic_cast<ZSensorMeasurement*>(mRepository->GetDataSource(measurement))->DisconnectFromMeasurement();
        name = DataEngineHelper::GetDataSourceName(mRepository->GetDataSource(measurement)).toStdString();
    }));
    const std::string gone = Array("measurements");
    // The measurement stays listed under its own id, because its data can still be used without
    // the sensor. The members that came from the sensor are left out altogether, not written as
    // null or 0.
    EXPECT_NE(gone.find("\"MeasurementEUID\":\"" + Id(measurement)), std::string::npos) << gone;
    // The fake sensor still has mDefaultMeasurement set, so false here is the value for a
    // measurement that can no longer reach its sensor.
    EXPECT_NE(gone.find("\"IsPreferred\":false"), std::string::npos) << gone;
    EXPECT_EQ(gone.find("MeasurementID"), std::string::npos) << gone;
    EXPECT_EQ(gone.find("SensorID"), std::string::npos) << gone;
    EXPECT_EQ(gone.find("ChannelID"), std::string::npos) << gone;
}

TEST_F(SenseAndControlDescriptionTest, UserEnteredDataListsItsRunsWithNoBreakSpacesAndCodeOutputsTheirKind)
{
    ExperimentUID column;
    ASSERT_TRUE(RunOnEngine([&] {
        column = mRepository->AddUserEnteredData(QStringLiteral("Height"), ZData::DataType::Numeric, true)
                         .GetDataSourceID();
    }));
    const std::string withoutSets = Array("measurements");
    // Although the column was added as Numeric, its MeasurementDataType is 0 while it has no
    // values. A DataSetList member is absent, not empty, until there is a run, and a DefaultUnit
    // of "-1" goes with the empty unit list.
    EXPECT_EQ(withoutSets, "[{\"MeasurementName\":\"Height\",\"MeasurementEUID\":\"" + Id(column)
                                   + "\",\"MeasurementType\":1001,\"MeasurementDataType\":0,\"IsPreferred\":false,"
                                     "\"UnitTypeList\":[],\"DefaultUnit\":\"-1\"}]")
            << "a column without values has no data type yet, and no unit";

    ExperimentUID run;
    ASSERT_TRUE(RunOnEngine([&] {
        // Starting and stopping a run without collecting anything is enough to give the
        // user-entered column a data set of its own, named after the run.
        mRepository->StartCollectingRunData(ZData::DataParameter::DataGroup::Run, 1, QStringLiteral("Run 1"),
                                            ZData::RecordingMode::Continuous, 0.0, false, ZData::MaxTimeValue);
        mRepository->StopCollectingRunData();
        QList<ZData::IDataInfo*> sets;
        mRepository->GetDataMeasurement(column)->GetDataSetList(sets, ZData::DataSetFilter::AllSets);
        // ASSERT leaves only the lambda here, not the test. Its job is to guard the access to
        // sets[0] that follows.
        ASSERT_EQ(sets.size(), 1);
        run = sets[0]->GetSetID();
        // The engine keeps the name with an ordinary space. The no-break space expected further
        // down is put in when the list is written, so it must not be used to look up a set by
        // name.
        EXPECT_EQ(sets[0]->GetName(), QStringLiteral("Run 1"));
    }));
    // Requests 3 and 1 each add a measurement of type 1013, one with data type 1 and the other
    // with data type 2, which the last two checks look for.
    EXPECT_EQ(Function(3, "\"name\":\"Counter\""), "{\"result\":true}");
    EXPECT_EQ(Function(1, "\"name\":\"Words\""), "{\"result\":true}");
    const std::string listed = Array("measurements");
    EXPECT_NE(listed.find("\"DataSetList\":[{\"DataSetEUID\":\"" + Id(run) + "\",\"DataSetName\":\"Run\u00A01\"}]"),
              std::string::npos)
            << listed;
    EXPECT_NE(listed.find("\"MeasurementName\":\"Counter\""), std::string::npos) << listed;
    EXPECT_NE(listed.find("\"MeasurementType\":1013,\"MeasurementDataType\":1,"), std::string::npos) << listed;
    EXPECT_NE(listed.find("\"MeasurementType\":1013,\"MeasurementDataType\":2,"), std::string::npos) << listed;

    // The event text of the same list.
    ASSERT_TRUE(RunOnEngine([&] {
        int count = 0;
        // The digit 1 is passed as an argument of its own because "%21" would be read by
        // QString::arg as place marker 21. The event text differs from the JSON reply in its
        // unquoted member names and the blank after each comma.
        EXPECT_EQ(SenseAndControlViewModel::BuildDataSetListInfo(mRepository->GetDataMeasurement(column), count),
                  QStringLiteral("[{DataSetEUID:\"%1\", DataSetName:\"Run%2%3\"}]")
                          .arg(Braced(run), QChar(0x00A0), QStringLiteral("1")));
        EXPECT_EQ(count, 1);
        // Without a measurement the text is an empty list and the count is written as well: it
        // still holds 1 from the call above and must come back as 0.
        EXPECT_EQ(SenseAndControlViewModel::BuildDataSetListInfo(nullptr, count), QStringLiteral("[]"));
        EXPECT_EQ(count, 0);
    }));
}

// The name depends on what else is present, so adding the second device also changes the entry of
// the first. The page cannot keep an old name after a device arrives; the UUID is what stays the
// same.
TEST_F(SenseAndControlDescriptionTest, APrognaAloneGoesByItsTypeNameAndTwoByTheirDeviceIds)
{
    ExperimentUID first;
    ExperimentUID second;
    ASSERT_TRUE(RunOnEngine([&] { first = AddDevice(1056, QStringLiteral("P-1"))->GetInterfaceEUID(); }));
    EXPECT_EQ(Array("prognas"), "[{\"interfaceUUID\":\"" + Id(first) + "\",\"interfaceName\":\"" + Name(1056) + "\"}]");
    ASSERT_TRUE(RunOnEngine([&] { second = AddDevice(1056, QStringLiteral("P-2"))->GetInterfaceEUID(); }));
    EXPECT_EQ(Array("prognas"), "[{\"interfaceUUID\":\"" + Id(first) + "\",\"interfaceName\":\"" + Name(1056)
                                        + ", P-1\"},{\"interfaceUUID\":\"" + Id(second) + "\",\"interfaceName\":\""
                                        + Name(1056) + ", P-2\"}]");
}

// Output kinds 6, 8 and 9 are covered: 6 supports output, 8 reports only a frequency, and 9 is not
// listed at all.
TEST_F(SenseAndControlDescriptionTest, OutputsShowTheirGroupsRangesAndWaveformsAndQualifyAcrossInterfaces)
{
    FakeInterface* node = nullptr;
    FakeOutput* generator = nullptr;
    FakeOutput* second = nullptr;
    FakeOutput* clock = nullptr;
    ASSERT_TRUE(RunOnEngine([&] {
        node = AddDevice(1030, QStringLiteral("N-1"));
        generator = AddOutput(node, 6, QStringLiteral("Gen"));
        generator->mQualifiedName = QStringLiteral("Gen, N-1");
        generator->mHasFrequencyRange = true;
        // A negative minimum is shown as 0, so -0.5 to 1000.25 becomes "0-1000.25". A positive
        // fraction is kept, as the clock's "0.5-20" shows.
        generator->mFrequencyMinimum = -0.5;
        generator->mFrequencyMaximum = 1000.25;
        generator->mWaveformsSupported = true;
        generator->mWaveforms = {1, 2, 4};
        // This is an index into the list, while the page gets the value found there: index 1 of
        // {1, 2, 4} is reported as waveform 2.
        generator->mDefaultWaveformIndex = 1;
        // The second generator has neither a frequency range nor waveforms. It still reports
        // supportsFrequency, with an empty freqRange, and its waveforms and defWaveform members
        // are left out.
        second = AddOutput(node, 6, QStringLiteral("Gen"));
        second->mQualifiedName = QStringLiteral("Gen, N-1");
        clock = AddOutput(node, 8, QStringLiteral("Clock"));
        clock->mHasFrequencyRange = true;
        clock->mFrequencyMinimum = 0.5;
        clock->mFrequencyMaximum = 20;
        // This output must not appear anywhere, which the comparison of the complete array below
        // proves.
        AddOutput(node, 9, QStringLiteral("Hidden"));
    }));
    const std::string generatorText = "{\"interfaceUUID\":\"" + Id(node->GetInterfaceEUID()) + "\",\"outputUUID\":\""
                                      + Id(generator->GetExperimentUID())
                                      + "\",\"outputName\":\"Gen\",\"supportsOutput\":true,\"supportsFrequency\":true,"
                                        "\"freqRange\":\"0-1000.25\",\"supportsWaveform\":true,\"waveforms\":[1,2,4],"
                                        "\"defWaveform\":\"2\"}";
    const std::string secondText = "{\"interfaceUUID\":\"" + Id(node->GetInterfaceEUID()) + "\",\"outputUUID\":\""
                                   + Id(second->GetExperimentUID())
                                   + "\",\"outputName\":\"Gen\",\"supportsOutput\":true,\"supportsFrequency\":true,"
                                     "\"freqRange\":\"\",\"supportsWaveform\":false}";
    const std::string clockText = "{\"interfaceUUID\":\"" + Id(node->GetInterfaceEUID()) + "\",\"outputUUID\":\""
                                  + Id(clock->GetExperimentUID())
                                  + "\",\"outputName\":\"Clock\",\"supportsOutput\":false,\"supportsFrequency\":true,"
                                    "\"freqRange\":\"0.5-20\",\"supportsWaveform\":false}";
    EXPECT_EQ(Array("outputs"), "[" + generatorText + "," + secondText + "," + clockText + "]")
            << "two of a kind on one interface keep their plain names";

    // The same kind on a second interface: every one of the kind is qualified.
    ASSERT_TRUE(RunOnEngine([&] {
        // Being on two interfaces is what makes a kind ambiguous, not being there twice. Kind 6
        // now is, so its outputs take their mQualifiedName, while the clock remains on one
        // interface and keeps its plain name.
        FakeInterface* other = AddDevice(1030, QStringLiteral("N-2"));
        FakeOutput* third = AddOutput(other, 6, QStringLiteral("Gen"));
        third->mQualifiedName = QStringLiteral("Gen, N-2");
    }));
    const std::string qualified = Array("outputs");
    EXPECT_NE(qualified.find(Id(generator->GetExperimentUID()) + "\",\"outputName\":\"Gen, N-1\""), std::string::npos)
            << qualified;
    EXPECT_NE(qualified.find("\"outputName\":\"Gen, N-2\""), std::string::npos) << qualified;
    EXPECT_NE(qualified.find("\"outputName\":\"Clock\""), std::string::npos) << qualified;

    // A default outside the list gives -1, in the object and in the event text.
    ASSERT_TRUE(RunOnEngine([&] { generator->mDefaultWaveformIndex = 3; }));
    EXPECT_NE(Array("outputs").find("\"waveforms\":[1,2,4],\"defWaveform\":\"-1\""), std::string::npos);
    ASSERT_TRUE(RunOnEngine([&] {
        // The third argument adds the capabilities and the fourth chooses the qualified name. The
        // caller decides on the name: this text says plain "Gen" although the kind is on two
        // interfaces by now. Flags are written as 1 or 0, and defWaveform has no quotes, unlike in
        // the JSON reply.
        const QString text = SenseAndControlViewModel::BuildOutputArgs(generator, node, true, false);
        EXPECT_EQ(text, QStringLiteral("interfaceUUID:\"%1\", outputUUID:\"%2\", outputName:\"Gen\", supportsOutput:1, "
                                       "supportsFrequency:1, freqRange:\"0-1000.25\", supportsWaveform:1, "
                                       "waveforms:[1,2,4], defWaveform:-1")
                                .arg(Braced(node->GetInterfaceEUID()), Braced(generator->GetExperimentUID())));
        generator->mWaveforms.clear();
        // Index 0 is out of range too when the list is empty, so the default is again -1.
        generator->mDefaultWaveformIndex = 0;
        EXPECT_TRUE(SenseAndControlViewModel::BuildOutputArgs(generator, node, true, true)
                            .endsWith(QStringLiteral("waveforms:[], defWaveform:-1")));
        // An output that gives no list at all.
        generator->mWaveformsSupported = false;
        EXPECT_TRUE(SenseAndControlViewModel::BuildOutputArgs(generator, node, true, true)
                            .endsWith(QStringLiteral("waveforms:[], defWaveform:-1")));
        // Without the capabilities the text stops after the name, and no trailing comma is left
        // behind.
        EXPECT_EQ(SenseAndControlViewModel::BuildOutputArgs(generator, node, false, true),
                  QStringLiteral("interfaceUUID:\"%1\", outputUUID:\"%2\", outputName:\"Gen, N-1\"")
                          .arg(Braced(node->GetInterfaceEUID()), Braced(generator->GetExperimentUID())));
    }));
}

// An accessory needs both the right type and a connection. R-8 has type 2 but is not set as
// connected, R-9 is connected but has type 1, so R-7 alone is listed. The entry uses the id of the
// cart itself, and the quotes in the launcher's name are escaped.
TEST_F(SenseAndControlDescriptionTest, ACartCarryingTheLauncherIsListedAsAnAccessory)
{
    ExperimentUID cart;
    ASSERT_TRUE(RunOnEngine([&] {
        FakeInterface* carrying = AddDevice(1029, QStringLiteral("R-7"));
        carrying->mAccessoryType = Zelka::AccessoryDeviceType::Enum(2);
        carrying->mAccessoryConnected = true;
        cart = carrying->GetInterfaceEUID();
        FakeInterface* other = AddDevice(1029, QStringLiteral("R-8"));
        other->mAccessoryType = Zelka::AccessoryDeviceType::Enum(2);
        FakeInterface* fan = AddDevice(1029, QStringLiteral("R-9"));
        fan->mAccessoryType = Zelka::AccessoryDeviceType::Enum(1);
        fan->mAccessoryConnected = true;
    }));
    EXPECT_EQ(Array("accessories"), "[{\"accessoryUUID\":\"" + Id(cart) + "\",\"accessoryName\":\"Launcher \\\"L\\\", R-7\"}]");
}

TEST_F(SenseAndControlDescriptionTest, AnActunaReportsItsConnectionItsAccessoriesAndItsScriptWhenItAnswers)
{
    FakeInterface* actuna = nullptr;
    ASSERT_TRUE(RunOnEngine([&] {
        actuna = AddDevice(1057, QStringLiteral("A-1"));
        // The ports follow the order of these calls, so swapping two lines would change the
        // expected flags.
        Plug(actuna, 2501);
        Plug(actuna, 2502);
        Plug(actuna, 2504);
    }));
    const std::string id = Id(actuna->GetInterfaceEUID());
    // The first two accessories alone give 9, as the next test shows; 2504 on port 2 adds 256,
    // which makes 265. No answer to the status query is set up yet, so the two script members are
    // left out.
    EXPECT_EQ(Array("actunas"), "[{\"interfaceUUID\":\"" + id + "\",\"interfaceName\":\"" + Name(1057)
                                        + "\",\"connected\":1,\"configFlags\":265}]")
            << "2501 on port 0, 2502 on port 1, 2504 on port 2";
    ASSERT_TRUE(RunOnEngine([&] {
        // Results are looked up by the name of the device call. With this entry the query
        // succeeds, and the script state is reported even though the device counts as disconnected
        // in the same step.
        actuna->mDeviceResults.insert(QStringLiteral("GetActunaCodeStatus"), true);
        actuna->mCodeUploaded = true;
        actuna->mCodeRunning = false;
        actuna->mConnected = false;
    }));
    EXPECT_EQ(Array("actunas"), "[{\"interfaceUUID\":\"" + id + "\",\"interfaceName\":\"" + Name(1057)
                                        + "\",\"connected\":0,\"configFlags\":265,\"codeUploaded\":true,"
                                          "\"codeExecuting\":false}]");
}

// Unlike the JSON reply, the event text keeps codeUploaded and codeExecuting when the query fails
// and writes both as 0, so its shape does not change.
TEST_F(SenseAndControlDescriptionTest, TheInterfaceTextOfAnActunaWhoseStatusQueryFails)
{
    ASSERT_TRUE(RunOnEngine([&] {
        FakeInterface* actuna = AddDevice(1057, QStringLiteral("A-1"));
        Plug(actuna, 2501);
        Plug(actuna, 2502);
        const QString name = ZHWResourceInfo::Instance()->GetLocalizedInterfaceName(ZData::InterfaceType::Enum(1057));
        EXPECT_EQ(SenseAndControlViewModel::BuildInterfaceArgs(actuna, false),
                  QStringLiteral("interfaceName:\"%1\",interfaceUUID:\"%2\", connected:1, codeUploaded:0, "
                                 "codeExecuting:0,configFlags:9")
                          .arg(name, Braced(actuna->GetInterfaceEUID())));
        // A device that answers but reports no position counts as nothing uploaded.
        actuna->mDeviceResults.insert(QStringLiteral("GetActunaCodeStatus"), true);
        actuna->mCodeUploaded = true;
        actuna->mCodeRunning = true;
        // A position of -1 overrides both flags: uploaded and running are true here, yet the text
        // reports 0 for each. With position 12 below, the same flags come through as 1.
        actuna->mCodePosition = -1;
        EXPECT_TRUE(SenseAndControlViewModel::BuildInterfaceArgs(actuna, true)
                            .endsWith(QStringLiteral(", codeUploaded:0, codeExecuting:0,configFlags:9")));
        actuna->mCodePosition = 12;
        EXPECT_EQ(SenseAndControlViewModel::BuildInterfaceArgs(actuna, true),
                  QStringLiteral("interfaceName:\"%1, A-1\",interfaceUUID:\"%2\", connected:1, codeUploaded:1, "
                                 "codeExecuting:1,configFlags:9")
                          .arg(name, Braced(actuna->GetInterfaceEUID())));
    }));
}

TEST_F(SenseAndControlDescriptionTest, TheMeasurementTextListsACustomUnitOnceAndAnEmptyGroupAsUnitZero)
{
    ASSERT_TRUE(RunOnEngine([&] {
        ZData::IDataSource* column = mRepository->GetDataSource(
                mRepository->AddUserEnteredData(QStringLiteral("Mass \"m\""), ZData::DataType::Numeric, false)
                        .GetDataSourceID());
        const QString id = Braced(column->GetID());
        // The name contains quotes, which must arrive escaped. A column without units still gets
        // one entry, unit 0 with an empty name, while DefaultUnit stays -1.
        EXPECT_EQ(mModel->BuildMeasurementInfo(column).toStdString(),
                  QStringLiteral("UnitTypeList:[{UnitType:\"0\", UnitName:\"\"}], MeasurementName:\"Mass \\\"m\\\"\", "
                                 "MeasurementEUID:\"%1\", MeasurementType:1001, MeasurementDataType:0, DefaultUnit:\"-1\"")
                          .arg(id).toStdString());
        // A custom unit has the base unit 0x8000, which is the 32768 in the texts below. It must
        // appear as a single entry with the column's own unit text.
        column->SetCustomUnit(QStringLiteral("apples"), false);
        EXPECT_EQ(int(column->GetBaseUnit()), 0x8000);
        EXPECT_TRUE(mModel->BuildMeasurementInfo(column).startsWith(
                QStringLiteral("UnitTypeList:[{UnitType:\"32768\", UnitName:\"%1\"}], ").arg(column->GetDefaultUnitString())));
        // QString treats a null and an empty string as equal, so this check only asks for no text.
        EXPECT_EQ(mModel->BuildMeasurementInfo(nullptr), QString());
    }));
    const std::string listed = Array("measurements");
    EXPECT_NE(listed.find("\"UnitTypeList\":[{\"UnitType\":\"32768\",\"UnitName\":\"apples\"}]"), std::string::npos)
            << listed;
}

// GetSensorRequiresQualifiedName looks at the hardware as it is now, so its answer for one and the
// same sensor changes as others come and go.
TEST_F(SenseAndControlDescriptionTest, SensorsAreQualifiedWhileTheirNameWouldBeAmbiguous)
{
    ASSERT_TRUE(RunOnEngine([&] {
        FakeInterface* wired = AddDevice(6, QStringLiteral("W"));
        FakeSensor* alone = Plug(wired, 500, QStringLiteral("Alone"));
        alone->mQualifiedName = QStringLiteral("Alone, W");
        EXPECT_FALSE(SenseAndControlViewModel::GetSensorRequiresQualifiedName(alone));
        FakeSensor* twin = Plug(wired, 500, QStringLiteral("Alone"));
        EXPECT_TRUE(SenseAndControlViewModel::GetSensorRequiresQualifiedName(alone)) << "two share one id";
        // A sensor that is no longer connected does not count as a twin, so the plain name is
        // clear enough again.
        twin->mConnected = false;
        EXPECT_FALSE(SenseAndControlViewModel::GetSensorRequiresQualifiedName(alone));

        FakeInterface* wireless = AddDevice(1047, QStringLiteral("T-1"));
        FakeSensor* temperature = Plug(wireless, 1234, QStringLiteral("Temp"));
        temperature->mQualifiedName = QStringLiteral("Temp, T-1");
        EXPECT_FALSE(SenseAndControlViewModel::GetSensorRequiresQualifiedName(temperature));
        // The second interface of this type has no sensor plugged in. Its presence alone makes the
        // first one's sensor ambiguous.
        AddDevice(1047, QStringLiteral("T-2"));
        EXPECT_TRUE(SenseAndControlViewModel::GetSensorRequiresQualifiedName(temperature)) << "a twin interface";
        EXPECT_EQ(SenseAndControlViewModel::BuildSensorArgs(temperature, true),
                  QStringLiteral("SensorName:\"Temp, T-1\",SensorUUID:\"%1\", SensorID:1234, CanZero:0")
                          .arg(Braced(temperature->GetUniqueID())));
        // A sensor without an interface has nothing to be qualified by, and null is accepted as
        // well; both answer false.
        FakeSensor* loose = Plug(nullptr, 4321, QStringLiteral("Loose"));
        EXPECT_FALSE(SenseAndControlViewModel::GetSensorRequiresQualifiedName(loose));
        EXPECT_FALSE(SenseAndControlViewModel::GetSensorRequiresQualifiedName(nullptr));
    }));
    const std::string sensors = Array("sensors");
    EXPECT_NE(sensors.find("\"SensorName\":\"Temp, T-1\""), std::string::npos) << sensors;
}

TEST_F(SenseAndControlDescriptionTest, StringArraysAndTheReadWriteKinds)
{
    EXPECT_EQ(SenseAndControlViewModel::BuildStringArrayArg({}), QStringLiteral("[]"));
    EXPECT_EQ(SenseAndControlViewModel::BuildStringArrayArg({QStringLiteral("a \"b\""), QStringLiteral("c\\d\n")}),
              QStringLiteral("[\"a \\\"b\\\"\",\"c\\\\d\\u000a\"]"));
    // The loop takes in the neighbours of each supported type, so a range check in place of the
    // single values would fail. Types 1000 and 1013 can be read and written but do not allow a
    // unit change.
    for (int type = 990; type < 1020; ++type) {
        EXPECT_EQ(SenseAndControlViewModel::SupportsDataSourceTypeForReadWrite(type),
                  type == 1000 || type == 1001 || type == 1007 || type == 1013)
                << type;
        EXPECT_EQ(SenseAndControlViewModel::SupportsDataSourceTypeForUnitChange(type), type == 1001 || type == 1007)
                << type;
    }
}

} // namespace
