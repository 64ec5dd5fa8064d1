// Zipped-format workbook folders converted by the workbook manager: the
// sections, the hardware, the measurements and the experiment control.
#include "Workbook/WorkbookConvertOTK2Fixture.h"

#include "LogCapture.h"

#include "Conditions/ICondition.h"
#include "ExperimentControl/IExperimentControl.h"
#include "Settings/ZExperimentSettings.h"

#include <QFile>

using namespace Otk2Testing;

// Pins the section order of a converted workbook. The order is compared as a whole list, so a
// missing, extra or moved section fails as well as a renamed one.
TEST_F(WorkbookConvertOTK2Test, TheConvertedDocumentHasEverySectionInOrder)
{
    ASSERT_TRUE(Convert());
    // The fixture hands out single sections, so the root is reached as the parent of one of them.
    const QDomElement root = Section(QStringLiteral("Header")).parentNode().toElement();
    EXPECT_EQ(ChildNames(root), (QStringList{"Header", "NameFactory", "Hardware", "DataRepository",
                                             "CalculationManager", "ExperimentControl", "Workbook"}));
    const QDomElement header = root.firstChildElement("Header");
    EXPECT_EQ(header.attribute("Version"), "2.1");
    EXPECT_EQ(header.attribute("ImportedFileName"), "lab.otk2");
    EXPECT_FALSE(header.hasAttribute("Language"));
    EXPECT_EQ(root.firstChildElement("Hardware").attribute("Version"), "1");
    // Without "SigGenState" the workbook section holds the view models' element only.
    EXPECT_EQ(ChildNames(root.firstChildElement("Workbook")), QStringList{"ViewModels"});
    EXPECT_TRUE(root.firstChildElement("Workbook").firstChildElement("ViewModels").childNodes().isEmpty());
    EXPECT_TRUE(Reopen());
}

// Five unusable inputs go through the same check: the conversion returns false, logs the import
// exception exactly once and leaves main.xml byte for byte as it was.
TEST_F(WorkbookConvertOTK2Test, ADocumentThatCannotBeReadOrIsNoObjectConvertsNothing)
{
    const QByteArray kept("<OstraExperiment><Kept/></OstraExperiment>");
    // A nullopt stands for an absent file. The other texts are written as they are: the first is
    // cut off in the middle of an array, the last three are valid JSON whose top level is not an
    // object.
    const std::vector<std::pair<const char*, std::optional<QByteArray>>> cases = {
        {"missing", std::nullopt}, {"not JSON", QByteArray("{\"sensorList\": [")},
        {"null", QByteArray("null")}, {"an array", QByteArray("[]")}, {"a number", QByteArray("5")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        // main.xml is written again for each case, so the comparison at the end does not depend on
        // what the case before did to it.
        ASSERT_TRUE(OstraTest::WriteFile(ConfigFile("main.xml"), kept));
        // The missing case passes an empty text here only to let Write() run; its experiment.json
        // is deleted right after.
        Writer().experimentText = c.second.value_or(QByteArray());
        ASSERT_TRUE(Writer().Write());
        if (!c.second)
            ASSERT_TRUE(QFile::remove(ConfigFile("experiment.json")));
        // Created inside the loop and after the setup, so the count of one belongs to this
        // conversion alone.
        LogCapture log;
        // Starts as true, the opposite of the expected value, so a call that never assigned it
        // could not pass.
        bool result = true;
        ASSERT_TRUE(RunOnEngine([&] { result = mManager->ConvertOTK2Experiment("lab.otk2", "2.1"); }, 60000));
        EXPECT_FALSE(result);
        EXPECT_EQ(log.Count("Exception importing experiment file"), 1) << log.Lines().join('\n').toStdString();
        EXPECT_EQ(MainXml(), kept);
    }
}

// Hardware.

TEST_F(WorkbookConvertOTK2Test, WithoutASensorListTheSignalGeneratorIsStillReadAndSwitchesTheInterface)
{
    // The object is empty on purpose: its presence alone makes a signal generator, and the values
    // checked below are the ones used when no key is given.
    Document().Set("SigGenState", JsonValue::Object());
    bool present = false;
    int sensors = -1;
    ASSERT_TRUE(Convert([&](OTK2ExperimentConvert& c) {
        present = c.HasSignalGenerator();
        sensors = c.GetInterface().mSensors.size();
    }));
    EXPECT_TRUE(present);
    EXPECT_EQ(sensors, 0);
    const QDomElement hardware = Section("Hardware");
    EXPECT_EQ(hardware.attribute("Version"), "1");
    const QDomElement interface = hardware.firstChildElement("Interface");
    EXPECT_EQ(interface.attribute("Type"), "22");
    const QDomNodeList outputs = interface.elementsByTagName("Output");
    ASSERT_EQ(outputs.count(), 1);
    const QDomElement output = outputs.at(0).toElement();
    EXPECT_EQ(output.attribute("WaveType"), "1");
    EXPECT_EQ(output.attribute("Frequency"), "1000");
    EXPECT_EQ(output.attribute("Scale"), "1");
    EXPECT_EQ(output.attribute("DCVoltage"), "1");
    const QDomElement state = Section("Workbook").firstChildElement("SigGenState");
    ASSERT_FALSE(state.isNull());
    QStringList attributes;
    // QDomNamedNodeMap promises no order, so the attributes are gathered as name=value texts and
    // sorted. Comparing the full list also catches an attribute that should not be there.
    for (int i = 0; i < state.attributes().count(); ++i)
        attributes << state.attributes().item(i).nodeName() + "=" + state.attributes().item(i).nodeValue();
    attributes.sort();
    EXPECT_EQ(attributes, (QStringList{"EnableOnRecord=FALSE", "MaximumFrequency=50000", "RecordCurrent=FALSE",
                                       "RecordVoltage=FALSE"}));
}

// The amplitude feeds both Scale and DCVoltage. An integer or a text is not taken and leaves the
// default of 1; only the real 2.0 gives 2.
TEST_F(WorkbookConvertOTK2Test, TheAmplitudeIsReadOnlyAsAReal)
{
    struct Case
    {
        JsonValue amplitude;
        const char* expected;
    };
    const Case cases[] = {{JsonValue::Int(2), "1"}, {JsonValue::Real(2.0), "2"}, {JsonValue::String("2"), "1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amplitude.Text());
        JsonValue state = JsonValue::Object();
        // The other keys differ from their defaults (wave type 3 instead of 1, frequency 50
        // instead of 1000), which shows that a refused amplitude does not stop the rest of the
        // state from being read.
        state.Set("waveform", JsonValue::Int(3)).Set("amplitude", c.amplitude).Set("frequency", JsonValue::Real(50.0));
        state.Set("auto", JsonValue::Bool(true)).Set("recOV", JsonValue::Bool(true));
        state.Set("maxFrequency", JsonValue::Real(12000.0));
        // The document lives across the loop, so the state of the previous case is taken out
        // before the new one goes in.
        Document().Remove("SigGenState").Set("SigGenState", state);
        ASSERT_TRUE(Convert());
        const QDomElement output = Section("Hardware").elementsByTagName("Output").at(0).toElement();
        EXPECT_EQ(output.attribute("Scale"), c.expected);
        EXPECT_EQ(output.attribute("DCVoltage"), c.expected);
        EXPECT_EQ(output.attribute("WaveType"), "3");
        EXPECT_EQ(output.attribute("Frequency"), "50");
        const QDomElement sig = Section("Workbook").firstChildElement("SigGenState");
        EXPECT_EQ(sig.attribute("EnableOnRecord"), "TRUE");
        EXPECT_EQ(sig.attribute("RecordVoltage"), "TRUE");
        // No key for the current is set in this state, so this one stays at its default while the
        // voltage flag beside it follows recOV.
        EXPECT_EQ(sig.attribute("RecordCurrent"), "FALSE");
        EXPECT_EQ(sig.attribute("MaximumFrequency"), "12000");
    }
}

// The imported list keeps one entry per document entry, because measurements refer to sensors by
// position. Dropping a skipped sensor from it would shift the later indexes onto the wrong
// sensors.
TEST_F(WorkbookConvertOTK2Test, SensorIdsMapToTheImportedSensorsAndSkippedEntriesKeepTheirPlace)
{
    Sensors()
        .Push(W::Sensor(5151))
        .Push(W::Sensor(21130))
        .Push(W::Sensor(21131))
        .Push(W::Sensor(5208))
        .Push(W::Timer(3))
        .Push(W::Timer(5))
        .Push(W::Timer(7))
        .Push(W::Timer(15))
        .Push(JsonValue::Object().Set("sensorId", JsonValue::Int(1128)))
        .Push(W::Sensor(7))
        // Unknown ids are imported as they are, an absent one as 0.
        .Push(W::Sensor(99999))
        .Push(JsonValue::Object());
    QList<int> ids;
    int interfaceSensors = 0;
    QList<OTK2ExperimentConvert::TimerName> timerNames;
    ASSERT_TRUE(Convert([&](OTK2ExperimentConvert& c) {
        for (const auto& sensor : c.GetSensorList())
            ids << sensor.mSensorId;
        interfaceSensors = c.GetInterface().mSensors.size();
    }));
    // Read position by position against the list above: 5151 and 5208 become placeholders with id
    // 0, 21130 becomes 23012, 21131 becomes 23013, and the timers 3, 5, 7 and 15 become 23003,
    // 1128, 23007 and 23015.
    EXPECT_EQ(ids, (QList<int>{0, 23012, 23013, 0, 23003, 1128, 23007, 23015, 1128, 7, 99999, 0}));
    // Twelve entries less the two placeholders, 5151 and 5208, leave ten.
    EXPECT_EQ(interfaceSensors, 10) << "the placeholders are not on the interface";
    const QDomNodeList written = Section("Hardware").elementsByTagName("Sensor");
    QList<int> writtenIds;
    for (int i = 0; i < written.count(); ++i)
        writtenIds << written.at(i).toElement().attribute("ID").toInt();
    // The final 0 comes from the entry without an id and is written, while the placeholders' zeros
    // are not. An id of 0 alone therefore does not mark a placeholder.
    EXPECT_EQ(writtenIds, (QList<int>{23012, 23013, 23003, 1128, 23007, 23015, 1128, 7, 99999, 0}));
    EXPECT_TRUE(Reopen());
}

// Here timer type 5 maps to sensor 1128 and leaves a pending name. The measurement with number 0
// at the timer's position takes that name in place of its own, and the name is then removed from
// the pending list.
TEST_F(WorkbookConvertOTK2Test, ATimerOfTypeFiveOutsideTheGroupNamesItsFirstMeasurement)
{
    // Another sensor comes first so that the timer sits at position 1; a name matched to the wrong
    // position would not reach the measurement.
    Sensors().Push(W::Sensor(7)).Push(W::Timer(5));
    // Measurement 0 of the timer's entry at position 1.
    Measurements().Push(W::SensorMeasurement(0, 1, "Gate State", -3, -3));
    int remaining = -1;
    ASSERT_TRUE(Convert([&](OTK2ExperimentConvert& c) { remaining = c.GetTimerNames().size(); }));
    EXPECT_EQ(remaining, 0) << "the name was used";
    EXPECT_FALSE(Source("Photogate Time").isNull());
    EXPECT_TRUE(Source("Gate State").isNull());
}

// Runs the conversion with a catalogue whose group includes 23005, the id that timer type 5 maps
// to when it is a member.
class WorkbookConvertOTK2PhotogateInGroupTest : public WorkbookConvertOTK2Test
{
protected:
    // The catalogue text carries a %GROUP% mark that is filled in here, so this fixture differs
    // from its base in the group range and in nothing else.
    QByteArray CatalogueXml() const override { return QByteArray(kCatalogue).replace("%GROUP%", "23001-23005"); }
};

// Counterpart of the test outside the group: with 23005 available the timer is imported under that
// id instead of 1128, no pending name is made, and the measurement keeps its title.
TEST_F(WorkbookConvertOTK2PhotogateInGroupTest, ATimerOfTypeFiveInTheGroupBecomesItsTimerSensor)
{
    Sensors().Push(W::Timer(5));
    Measurements().Push(W::SensorMeasurement(0, 0, "Gate State", -3, -3));
    QList<int> ids;
    int names = -1;
    ASSERT_TRUE(Convert([&](OTK2ExperimentConvert& c) {
        for (const auto& sensor : c.GetSensorList())
            ids << sensor.mSensorId;
        names = c.GetTimerNames().size();
    }));
    EXPECT_EQ(ids, QList<int>{23005});
    EXPECT_EQ(names, 0);
    EXPECT_FALSE(Source("Gate State").isNull()) << "the document's name stays";
}

// The resolution is taken only from an integer and the distance only from a real. A value of the
// wrong type falls back without failing the conversion.
TEST_F(WorkbookConvertOTK2Test, TheRotaryConfigurationIsReadWithItsTypes)
{
    struct Case
    {
        int sensorId;
        JsonValue config;
        int resolution;
        double distance;
    };
    auto config = [](JsonValue resolution, JsonValue distance) {
        return JsonValue::Object().Set("rotResolution", resolution).Set("rotDistance", distance);
    };
    // In the first row the integer distance 2 is ignored and 0.15 is used for sensor 1131. In the
    // fourth the real resolution 90.0 is ignored and 0 remains, while its distance 0.5 is still
    // read.
    const std::vector<Case> cases = {
        {1131, config(JsonValue::Int(0), JsonValue::Int(2)), 0, 0.15},
        {1131, config(JsonValue::Int(720), JsonValue::Real(0.3)), 720, 0.3},
        {21131, config(JsonValue::Int(0), JsonValue::Real(0.5)), 0, 0.5},
        {21131, config(JsonValue::Real(90.0), JsonValue::Real(0.5)), 0, 0.5},
        // Only the rotary sensors read them.
        {7, config(JsonValue::Int(720), JsonValue::Real(0.3)), 0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sensorId);
        Document().Remove("sensorList");
        Sensors().Push(W::Sensor(c.sensorId).Set("config", c.config));
        ImportHelper::Interface::Sensor sensor(0);
        // value() returns the given sensor when the list is empty, so a failed import shows up in
        // the checks below instead of as an out-of-range access.
        ASSERT_TRUE(Convert([&](OTK2ExperimentConvert& converter) { sensor = converter.GetSensorList().value(0, sensor); }));
        EXPECT_EQ(sensor.mResolution, c.resolution);
        EXPECT_DOUBLE_EQ(sensor.mDistanceForFullRotation, c.distance);
        const QDomElement written = Section("Hardware").elementsByTagName("Sensor").at(0).toElement();
        EXPECT_EQ(written.attribute("SensorResolution").toInt(), c.resolution);
    }
}

// The order of precedence is a boolean zeroOnStart in the configuration, then the entry's
// shouldZeroOnStart, then the datasheet.
TEST_F(WorkbookConvertOTK2Test, ZeroOnStartComesFromTheConfigurationElseFromTheHandlersKey)
{
    struct Case
    {
        const char* what;
        std::optional<bool> handlerKey;
        std::optional<JsonValue> configKey;
        const char* expected;
    };
    // The fourth row is the subtle one: an integer 0 in the configuration is not read as false. It
    // counts as absent, so the handler's true decides.
    const std::vector<Case> cases = {
        {"the handler's key alone", true, std::nullopt, "TRUE"},
        {"the configuration wins", true, JsonValue::Bool(false), "FALSE"},
        {"the configuration alone", std::nullopt, JsonValue::Bool(true), "TRUE"},
        {"a configuration key of another type", true, JsonValue::Int(0), "TRUE"},
        {"neither: the datasheet's default", std::nullopt, std::nullopt, "FALSE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        JsonValue entry = JsonValue::Object().Set("sensorId", JsonValue::Int(7));
        // The keys are added only when the case has a value, since an absent key and a false one
        // lead to different results.
        if (c.handlerKey)
            entry.Set("shouldZeroOnStart", JsonValue::Bool(*c.handlerKey));
        if (c.configKey)
            entry.Set("config", JsonValue::Object().Set("zeroOnStart", *c.configKey));
        Document().Remove("sensorList");
        Sensors().Push(entry);
        ASSERT_TRUE(Convert());
        const QDomElement sensor = Section("Hardware").elementsByTagName("Sensor").at(0).toElement();
        EXPECT_EQ(sensor.attribute("SensorZeroOnStart"), c.expected);
    }
}

// Two links are followed: the document's interval of 0.25 into the sensor's SamplePeriod, and the
// sensor's measurement id into the written source and on into the reopened repository.
TEST_F(WorkbookConvertOTK2Test, SensorsTakeTheSamplingIntervalAndOpenWithTheirMeasurementIds)
{
    Document() = W::Document(2, 0.25);
    Sensors().Push(W::Sensor(7, true, 0, "Temperature"));
    Measurements().Push(W::SensorMeasurement(1, 0, "Temperature", 3, kDegreesC));
    ExperimentUID id;
    // The key 1 is the measurement number given to SensorMeasurement above, not a position in the
    // measurement list.
    ASSERT_TRUE(Convert([&](OTK2ExperimentConvert& c) { id = c.GetSensorList().at(0).mMeasurementUniqueIDs.value(1); }));
    const QDomElement sensor = Section("Hardware").elementsByTagName("Sensor").at(0).toElement();
    EXPECT_EQ(sensor.attribute("SamplePeriod"), "0.25");
    // Checked before the comparison, because two missing ids could otherwise pass as equal.
    ASSERT_FALSE(id.isNull());
    EXPECT_EQ(ExperimentUID(Source("Temperature").attribute("EUID")), id);
    ASSERT_TRUE(Reopen());
    bool opened = false;
    ASSERT_TRUE(RunOnEngine([&] { opened = ZData::Repository()->GetDataMeasurement(id) != nullptr; }));
    EXPECT_TRUE(opened);
}

// Measurements.

TEST_F(WorkbookConvertOTK2Test, OnlyTimeAndIndexWriteTheFixedSourcesAndTheTimeFormat)
{
    // Called without a Push: the list then holds just its two leading entries, time and index.
    // This is why the other tests find their first own measurement at position 2.
    Measurements();
    int decimals = 0;
    bool formatted = false;
    ASSERT_TRUE(Convert([&](OTK2ExperimentConvert& c) {
        formatted = c.GetMeasurementList().at(0)->mHasNumberFormat;
        decimals = c.GetMeasurementList().at(0)->mNumberFormatter.GetFixedPrecision();
    }));
    const QDomElement repository = Section("DataRepository");
    EXPECT_EQ(ChildNames(repository), (QStringList{"SelectionManager", "MasterTimeMeasurement", "DataTimerMeasurement",
                                                   "RunParameters"}));
    // The time entry's first base unit (seconds) gives its format: four decimals.
    EXPECT_TRUE(formatted);
    EXPECT_EQ(decimals, 4);
    EXPECT_FALSE(repository.firstChildElement("MasterTimeMeasurement").firstChildElement("DataSourceNumberFormatter").isNull());
    ASSERT_TRUE(Reopen());
}

// The suffix is added until the name is free. The second A becomes A_2; the third finds A and then
// A_2 taken and becomes A_2_2. The constant, source type 101, takes no part in this and stays A.
TEST_F(WorkbookConvertOTK2Test, EqualNamesGetASuffixPerRepeatButConstantsKeepTheirs)
{
    for (int i = 0; i < 3; ++i)
        Measurements().Push(W::UserEnteredMeasurement("A", "cm"));
    Measurements().Push(W::Calculation("A", "Calc", "5", {}));
    ASSERT_TRUE(Convert());
    QStringList names;
    for (const QDomElement& source : Sources())
        names << source.attribute("MeasurementName") + ":" + source.attribute("DataMeasSourceType");
    EXPECT_EQ(names, (QStringList{"A:1001", "A_2:1001", "A_2_2:1001", "A:101"}));
    ASSERT_TRUE(Reopen());
}

// The measurement number selects the type for a counting sensor: number 0 gives 78 and number 1
// gives 79, both with unit 9728. Number 2 gets neither and stays unknown.
TEST_F(WorkbookConvertOTK2Test, CountingSensorsTakeTheRadiationUnitForTheirFirstTwoMeasurements)
{
    Sensors().Push(W::Sensor(21013));
    for (int m = 0; m < 3; ++m) {
        JsonValue entry = W::SensorMeasurement(m, 0, "M" + std::to_string(m), 0, 0);
        // Without these two keys the entry says nothing about its own unit, so the result can come
        // only from the sensor and the measurement number.
        entry.Remove("standardMeasurementId").Remove("defaultUnitId");
        Measurements().Push(entry);
    }
    // Unit 9728 with no standard measurement gives 79 whatever the sensor.
    Measurements().Push(W::UserEnteredMeasurement("Counted", "").Remove("standardMeasurementId").Remove("defaultUnitId").Set(
        "defaultUnitId", JsonValue::Int(9728)));
    std::vector<std::pair<int, int>> units;
    std::pair<int, int> expected78, expected79, unknown;
    ASSERT_TRUE(Convert([&](OTK2ExperimentConvert& c) {
        // Starts at 2 to pass over time and index. An entry may be null, and -99 then makes the
        // mismatch visible without a dereference.
        for (int j = 2; j < c.GetMeasurementList().size(); ++j) {
            const ImportHelper::DataMeasurement* m = c.GetMeasurementList().at(j);
            units.emplace_back(m ? m->mDefaultUnit : -99, m ? m->mGenericMeasurementType : -99);
        }
        // The expected pairs go through the manager's own mapping, so the test fixes which ids are
        // chosen and not the numbers they map to.
        expected78 = {mManager->MeridelUnitTypeFromOstraUnitID(9728), mManager->MeridelMeasTypeFromOstraMeasID(78)};
        expected79 = {mManager->MeridelUnitTypeFromOstraUnitID(9728), mManager->MeridelMeasTypeFromOstraMeasID(79)};
        unknown = {mManager->MeridelUnitTypeFromOstraUnitID(-3), mManager->MeridelMeasTypeFromOstraMeasID(-3)};
    }));
    EXPECT_EQ(units, (std::vector<std::pair<int, int>>{expected78, expected79, unknown, expected79}));
    // If 78 and 79 mapped to the same type, the comparison above could not tell the first
    // measurement from the second.
    EXPECT_NE(expected78.second, expected79.second);
}

// Four kinds of index are covered: a placeholder's position 0, a real sensor's position 1, -1 for
// no sensor, and 2, which is one past the end of a two-entry list.
TEST_F(WorkbookConvertOTK2Test, TheSensorIndexDecidesWhatAnEntryBecomes)
{
    Sensors().Push(W::Sensor(5151)).Push(W::Sensor(7));
    // A placeholder's measurement: a sensor measurement with no identifier.
    Measurements().Push(W::SensorMeasurement(1, 0, "Placeholder", 3, kDegreesC));
    Measurements().Push(W::SensorMeasurement(1, 1, "Temperature", 3, kDegreesC));
    // No sensor, user-entered: becomes a user-entered measurement.
    Measurements().Push(W::SensorMeasurement(1, -1, "Typed", 3, kDegreesC).Remove("isUserDefined").Set(
        "isUserDefined", JsonValue::Bool(true)));
    // An index past the sensor list: dropped.
    Measurements().Push(W::SensorMeasurement(1, 2, "Beyond", 3, kDegreesC));
    ASSERT_TRUE(Convert());
    EXPECT_EQ(Source("Placeholder").attribute("DataMeasSourceType"), "1000");
    EXPECT_TRUE(ExperimentUID(Source("Placeholder").attribute("EUID")).isNull());
    EXPECT_EQ(Source("Temperature").attribute("DataMeasSourceType"), "1000");
    EXPECT_FALSE(ExperimentUID(Source("Temperature").attribute("EUID")).isNull());
    EXPECT_EQ(Source("Typed").attribute("DataMeasSourceType"), "1001");
    EXPECT_TRUE(Source("Beyond").isNull());
    // The total also rules out that the dropped entry was written under some other name.
    EXPECT_EQ(Sources().size(), 3u);
}

// Each row replaces one key of the unit and checks the one formatter property it controls, hence a
// predicate per row.
TEST_F(WorkbookConvertOTK2Test, NumberFormatsAreReadWithTheirTypes)
{
    struct Case
    {
        const char* what;
        const char* key;
        JsonValue value;
        std::function<bool(const ZNumberFormatter&)> holds;
    };
    // Wrong or out-of-range values do not fail the import: a text leaves the scientific transition
    // on, a real 5.0 leaves two fixed decimals, and mode 6 ends as fixed decimals.
    const std::vector<Case> cases = {
        {"transition 0", "allowTransitionToScientificNotation", JsonValue::Int(0),
         [](const ZNumberFormatter& f) { return !f.GetAllowAutoTransitionToScientificNotation(); }},
        {"transition 1", "allowTransitionToScientificNotation", JsonValue::Int(1),
         [](const ZNumberFormatter& f) { return f.GetAllowAutoTransitionToScientificNotation(); }},
        {"transition false", "allowTransitionToScientificNotation", JsonValue::Bool(false),
         [](const ZNumberFormatter& f) { return !f.GetAllowAutoTransitionToScientificNotation(); }},
        {"transition text", "allowTransitionToScientificNotation", JsonValue::String("x"),
         [](const ZNumberFormatter& f) { return f.GetAllowAutoTransitionToScientificNotation(); }},
        {"fixed decimals as a real", "fixedPrecisionDigitsCount", JsonValue::Real(5.0),
         [](const ZNumberFormatter& f) { return f.GetFixedPrecision() == 2; }},
        {"fixed decimals", "fixedPrecisionDigitsCount", JsonValue::Int(5),
         [](const ZNumberFormatter& f) { return f.GetFixedPrecision() == 5; }},
        {"mode out of range", "numericOutputFormatMode", JsonValue::Int(6),
         [](const ZNumberFormatter& f) { return f.GetNumericOutputFormatMode() == FixedDecimals; }},
        {"mode", "numericOutputFormatMode", JsonValue::Int(0),
         [](const ZNumberFormatter& f) { return f.GetNumericOutputFormatMode() == Scientific; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Document().Remove("measurementList");
        JsonValue entry = W::UserEnteredMeasurement("A", "cm");
        entry["unitList"].At(0).Remove(c.key).Set(c.key, c.value);
        Measurements().Push(entry);
        ZNumberFormatter formatter;
        bool present = false, autoDetect = true;
        ASSERT_TRUE(Convert([&](OTK2ExperimentConvert& converter) {
            // Position 2 is the entry pushed above. The cast is valid only because that entry is a
            // user-entered measurement.
            auto* m = static_cast<ImportHelper::UserEnteredMeasurement*>(converter.GetMeasurementList().at(2));
            formatter = m->mNumberFormatter;
            present = m->mHasNumberFormat;
            autoDetect = m->mAutoDetectNumberFormat;
        }));
        EXPECT_TRUE(present);
        EXPECT_FALSE(autoDetect) << "a unit list's format switches the detection off";
        EXPECT_TRUE(c.holds(formatter));
    }
}

TEST_F(WorkbookConvertOTK2Test, AnUpperZeroThresholdAboveAMillionBecomesZero)
{
    // The limit itself is still accepted: 1000000 is kept and 2000000 becomes 0. The lower
    // threshold stays at -1 in all three cases.
    const std::pair<double, double> cases[] = {{2000000.0, 0.0}, {1000000.0, 1000000.0}, {0.5, 0.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        Document().Remove("measurementList");
        JsonValue entry = W::UserEnteredMeasurement("A", "cm");
        entry["unitList"].At(0).Set("upperZeroDetectionThreshold", JsonValue::Real(c.first));
        Measurements().Push(entry);
        double lower = 0, upper = -1;
        ASSERT_TRUE(Convert([&](OTK2ExperimentConvert& converter) {
            converter.GetMeasurementList().at(2)->mNumberFormatter.GetZeroLevelThresholds(lower, upper);
        }));
        EXPECT_DOUBLE_EQ(upper, c.second);
        EXPECT_DOUBLE_EQ(lower, -1.0);
    }
}

TEST_F(WorkbookConvertOTK2Test, ASensorMeasurementTakesTheFormatOfItsFirstBaseUnit)
{
    Sensors().Push(W::Sensor(7));
    // Both measurements get the same list, with a different number of decimals per unit (5, 4 and
    // 1), so the decimals found tell which unit was chosen.
    auto units = [] {
        JsonValue fahrenheit = W::Unit(kDegreesF);
        fahrenheit.Remove("fixedPrecisionDigitsCount").Set("fixedPrecisionDigitsCount", JsonValue::Int(5));
        JsonValue other = W::Unit(kDegreesF);
        other.Remove("fixedPrecisionDigitsCount").Set("fixedPrecisionDigitsCount", JsonValue::Int(4));
        // The sensor's base unit is put last on purpose, and the 0.5 given here is the accuracy
        // expected in DefaultAccuracy.
        JsonValue celsius = W::Unit(kDegreesC, 0.5);
        celsius.Remove("fixedPrecisionDigitsCount").Set("fixedPrecisionDigitsCount", JsonValue::Int(1));
        return JsonValue::Array({fahrenheit, other, celsius});
    };
    JsonValue sensor = W::SensorMeasurement(1, 0, "Temperature", 3, kDegreesF);
    sensor.Remove("unitList").Set("unitList", units());
    JsonValue typed = W::UserEnteredMeasurement("Typed", "cm");
    typed.Remove("unitList").Set("unitList", units());
    Measurements().Push(sensor).Push(typed);
    int sensorDecimals = 0, typedDecimals = 0;
    ASSERT_TRUE(Convert([&](OTK2ExperimentConvert& c) {
        sensorDecimals = c.GetMeasurementList().at(2)->mNumberFormatter.GetFixedPrecision();
        typedDecimals = c.GetMeasurementList().at(3)->mNumberFormatter.GetFixedPrecision();
    }));
    // The sensor measurement skips the two Fahrenheit units and takes the Celsius one, although
    // its default unit is Fahrenheit. The typed measurement has no sensor to name a base unit and
    // takes the first entry, with five decimals.
    EXPECT_EQ(sensorDecimals, 1);
    EXPECT_EQ(typedDecimals, 5);
    EXPECT_EQ(Source("Temperature").attribute("DefaultAccuracy"), "0.5");
    // The datasheet's unit is the base unit, the document's the default.
    EXPECT_EQ(Source("Temperature").attribute("BaseUnit"), QString::number(0x0F00));
    EXPECT_EQ(Source("Temperature").attribute("DefaultUnit"), QString::number(0x0F01));
}

// Experiment control.

TEST_F(WorkbookConvertOTK2Test, AStopAfterATimeIsConvertedIntoSeconds)
{
    struct Case
    {
        int condition;
        JsonValue value;
        int unit;
        std::optional<double> seconds;
    };
    // Unit 256 keeps the value, 257 multiplies by 60 (5 gives 300) and 258 by 3600 (2 gives 7200).
    // With the unknown unit 999 the value 3 is not used and the stop is at 1 second. Conditions 0
    // and 1 set no active stop, whatever the value and unit.
    const std::vector<Case> cases = {
        {2, JsonValue::Int(5), 257, 300.0},  {2, JsonValue::Real(5.0), 256, 5.0},
        {2, JsonValue::Real(2.0), 258, 7200.0}, {2, JsonValue::Int(3), 999, 1.0},
        {1, JsonValue::Int(5), 257, std::nullopt}, {0, JsonValue::Int(5), 257, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.condition) + " " + c.value.Text() + " " + std::to_string(c.unit));
        Document() = W::Document(2, 1.0);
        Document().Remove("autoStopCondition").Set("autoStopCondition", JsonValue::Int(c.condition));
        Document().Remove("autoStopUnitValue").Set("autoStopUnitValue", c.value);
        Document().Remove("autoStopUnitId").Set("autoStopUnitId", JsonValue::Int(c.unit));
        ASSERT_TRUE(Convert());
        // The settings below are read from the engine, so the converted workbook has to be opened
        // first.
        ASSERT_TRUE(Reopen());
        bool active = false;
        double stop = -1;
        ASSERT_TRUE(RunOnEngine([&] {
            auto* settings = static_cast<ExperimentControls::ZExperimentSettings*>(
                ExperimentControls::ExperimentControl()->GetCurrentSettings());
            Conditions::ICondition* condition = settings ? settings->GetStopCondition() : nullptr;
            active = condition && condition->GetActive();
            // A missing condition and an inactive one both count as no stop; the threshold is
            // compared only where a time is expected.
            stop = condition ? condition->GetValueThreshold().GetValue() : -1;
        }));
        EXPECT_EQ(active, c.seconds.has_value());
        if (c.seconds)
            EXPECT_DOUBLE_EQ(stop, *c.seconds);
    }
}

// The rate must survive manual mode both in the written XML and in the settings the engine holds
// after reopening.
TEST_F(WorkbookConvertOTK2Test, ManualSamplingStillHasTheCommonRate)
{
    Document() = W::Document(2, 0.5, true);
    ASSERT_TRUE(Convert());
    const QDomElement settings = Section("ExperimentControl").firstChildElement().firstChildElement("ExperimentSettings");
    EXPECT_EQ(settings.firstChildElement("RecordingMode").attribute("Value"), "Manual");
    EXPECT_EQ(settings.firstChildElement("CommonSamplingRate").attribute("Value"), "0.5");
    EXPECT_EQ(settings.firstChildElement("CommonSamplingRate").attribute("Units"), "256");
    ASSERT_TRUE(Reopen());
    double rate = 0;
    ASSERT_TRUE(RunOnEngine([&] {
        auto* current = static_cast<ExperimentControls::ZExperimentSettings*>(
            ExperimentControls::ExperimentControl()->GetCurrentSettings());
        rate = current ? current->GetCommonSamplingRate().GetValue() : 0;
    }));
    EXPECT_DOUBLE_EQ(rate, 0.5);
}

// With no sampling keys the interval falls back to 1 second and the mode to continuous. A
// StopCondition element is still written, but as inactive.
TEST_F(WorkbookConvertOTK2Test, TheDocumentWithoutSamplingKeysSamplesContinuouslyEverySecond)
{
    // What the oldest-format handler writes for a file without sampling options.
    Document() = W::Document(0);
    double interval = 0;
    ASSERT_TRUE(Convert([&](OTK2ExperimentConvert& c) { interval = c.GetSamplingInterval(); }));
    EXPECT_DOUBLE_EQ(interval, 1.0);
    const QDomElement settings = Section("ExperimentControl").firstChildElement().firstChildElement("ExperimentSettings");
    EXPECT_EQ(settings.firstChildElement("CommonSamplingRate").attribute("Value"), "1");
    EXPECT_EQ(settings.firstChildElement("RecordingMode").attribute("Value"), "Continuous");
    EXPECT_EQ(Section("ExperimentControl").elementsByTagName("StopCondition").at(0).toElement().attribute("Active"), "0");
}

TEST_F(WorkbookConvertOTK2Test, EachWorkbookPageGetsExperimentSettings)
{
    // A workbook without pages still gets one set of settings, so the second number is the page
    // count but at least 1.
    const std::pair<int, int> cases[] = {{3, 3}, {0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        // The table of contents and the writer's page list both outlast a case. They are cleared
        // so that the case with no pages cannot pick up the three from before.
        QFile::remove(ConfigFile("toc.json"));
        Writer().pages.clear();
        for (int i = 0; i < c.first; ++i)
            Writer().AddPage("page" + std::to_string(i), JsonValue::Object().Set("items", JsonValue::Array()));
        int pages = -1;
        ASSERT_TRUE(Convert([&](OTK2ExperimentConvert& converter) {
            pages = converter.NumberOfWorkbookPagesFromTableOfContents();
        }));
        // The converter reports the true count, 0 in the second case; the minimum of one applies
        // only to the settings written.
        EXPECT_EQ(pages, c.first);
        EXPECT_EQ(ChildElements(Section("ExperimentControl").firstChildElement("ExperimentSettingsCollection"),
                                "ExperimentSettings")
                      .size(),
                  c.second);
    }
}
