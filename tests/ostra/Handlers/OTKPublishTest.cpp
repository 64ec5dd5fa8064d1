// An oldest-format file published by OTKHandler as "EPUB/config/experiment.json"
// and run data files in a working folder of the test's own.
#include "OTKImportTestAccess.h"
#include "OtkExperimentFixture.h"
#include "import/OTKHandler.h"

#include "Codecs/RapidJSONHeaders.h"
#include "RecordFile/Compartment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

using Otk = OstranaTest::OtkExperimentFixture;

// Runs the importer end to end on small files that each test describes with the fixture's structs.
// Publish turns a description into bytes, loads them as a compartment and hands a view to the
// handler, which writes experiment.json and one CSV per stored run below the temporary folder; the
// helpers read those files back as text or as parsed JSON. The document's measurementList opens
// with two built-in entries, "Time" and "Index", so the first measurement of a file sits at
// position 2 and its first run is usually run_M2_R0.csv. One handler serves a whole test, so a
// second Publish also shows what a new run resets or overwrites. The parsed document is shared
// too: every call of Json or Measurement parses again, and values taken from an earlier call must
// not be used after it.
class OTKPublishTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test publishes into a
        // folder that was not created.
        ASSERT_TRUE(mFolder.isValid());
        OTKImportTestAccess::SetWorkingFolder(mHandler, mFolder.path().toStdString());
    }

    // Returns what the handler returned, or false if the bytes do not load. The bytes, the root
    // and the view live until the handler is done; afterwards a test has the written files and the
    // tables kept in the handler.
    bool Publish(const Otk& file)
    {
        const QByteArray bytes = file.Build();
        Compartment root;
        // Initialize takes a pointer to non-const bytes, hence the casts, and anything but zero
        // counts as a failed load. ADD_FAILURE is used because gtest's fatal ASSERT macros need a
        // function that returns void.
        if (root.Initialize(reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.constData())),
                            static_cast<unsigned int>(bytes.size())) != 0) {
            ADD_FAILURE() << "the fixture's file does not load";
            return false;
        }
        OSTRAExperimentCompartment view(&root);
        const bool published = mHandler.publishExperimentJson(view);
        // The root stays the caller's.
        EXPECT_FALSE(view.OwnsCompartment());
        return published;
    }

    QString Config() const { return mFolder.path() + QStringLiteral("/EPUB/config"); }

    std::string Text(const QString& name) const
    {
        QFile file(Config() + QLatin1Char('/') + name);
        // The marker keeps a file that cannot be opened apart from one that is empty, and it shows
        // up readably in a failed comparison.
        if (!file.open(QIODevice::ReadOnly))
            return "<missing>";
        return file.readAll().toStdString();
    }
    bool Exists(const QString& name) const { return QFile::exists(Config() + QLatin1Char('/') + name); }

    // The written document, parsed as every reader does.
    const rapidjson::Document& Json()
    {
        // The raw text is kept as a member because several tests search it directly, for key names
        // at any depth or for the way a number is spelled. They must call Json or Measurement
        // after Publish first, or they would search the text of the publish before.
        mJsonText = Text(QStringLiteral("experiment.json"));
        mJson.Parse(mJsonText.c_str());
        EXPECT_FALSE(mJson.HasParseError()) << mJsonText;
        // A broken document becomes an empty object after the failure is reported, so that
        // HasMember can still be called on the result.
        if (mJson.HasParseError() || !mJson.IsObject())
            mJson.SetObject();
        return mJson;
    }
    // Position counts from 0 and includes the two built-in entries: measurement i of a file,
    // counted from 0, is at i + 2. A position past the end gives an empty object.
    const rapidjson::Value& Measurement(int position)
    {
        const rapidjson::Document& d = Json();
        // Static because the function returns a reference, which must stay valid after the return.
        static const rapidjson::Value kNone(rapidjson::kObjectType);
        if (!d.HasMember("measurementList") || !d["measurementList"].IsArray() ||
            d["measurementList"].Size() <= rapidjson::SizeType(position))
            return kNone;
        return d["measurementList"][rapidjson::SizeType(position)];
    }
    static std::vector<std::string> Keys(const rapidjson::Value& object)
    {
        // Names come in written order and repeated names stay in, since rapidjson keeps duplicate
        // members. Tests rely on both.
        std::vector<std::string> keys;
        for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it)
            keys.emplace_back(it->name.GetString());
        return keys;
    }
    static std::string Written(const rapidjson::Value& value)
    {
        // Compact output keeps the member order and the difference between 1 and 1.0, so one
        // string comparison pins order, values and number types at once.
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        value.Accept(writer);
        return buffer.GetString();
    }

    const std::map<int, int>& SensorIndexTable() const { return OTKImportTestAccess::SensorIndexTable(mHandler); }
    const std::map<std::string, int>& UserDataTable() const { return OTKImportTestAccess::UserDataTable(mHandler); }
    int MeasurementCounter() const { return OTKImportTestAccess::MeasurementCounter(mHandler); }
    const std::string& FailedPath() const { return OTKImportTestAccess::FailedPath(mHandler); }

    // One measurement of sensor 1130 with a time-based run of the values.
    static Otk SensorMeasurement(const QString& variable, const std::vector<double>& values, int sensorId = 1130)
    {
        // The 50 links the two: it is the sensor's key in the file and the second argument of the
        // measurement. The sensorId is the model number that the handler compares with 1130. Run
        // number 1 leads to the file run_M2_R0.csv.
        Otk file;
        file.sensors = {Otk::MakeSensor(50, sensorId)};
        file.measurements = {Otk::MakeMeasurement(variable, 50, QStringLiteral("Signal"),
                                                  {Otk::MakeRun(1, 0.1, {values})})};
        return file;
    }
    // A user-entered measurement (record 12 and variable properties) with one run.
    static Otk UserEntered(const std::vector<Otk::Item>& items, bool textData = false)
    {
        Otk file;
        // An interval of -1.0 makes a run that is not time based. The run starts without values
        // because MakeRun takes plain numbers, while the items here may mix numbers and texts.
        Otk::Measurement m = Otk::MakeMeasurement(QStringLiteral("DMVAR#1"), 3, QStringLiteral("Height"),
                                                  {Otk::MakeRun(1, -1.0, {})}, textData);
        m.data->runs[0].values.blocks = {items};
        // A numeric user-entered measurement is marked by standard id 0 together with variable
        // properties; text data goes without both.
        if (!textData) {
            m.data->general.standardMeasurementId = 0;
            Otk::VariableProperties unit;
            unit.unitName = QStringLiteral("cm");
            m.data->general.variable = unit;
        }
        file.measurements = {m};
        return file;
    }

    // Declared before the handler and therefore destroyed after it, so the folder is removed once
    // the handler is gone.
    QTemporaryDir mFolder;
    OTKImport mHandler;
    std::string mJsonText;
    rapidjson::Document mJson;
};

namespace {

Otk::Item Number(double n)
{
    return {n, QString()};
}

Otk::Item Word(const char* text)
{
    // An item without a number is a text item, even if the text is empty.
    return {std::nullopt, QString::fromUtf8(text)};
}

Otk::UnitProperties Unit(int id)
{
    // Just the id and an accuracy are set. Properties left unset do not appear in the published
    // unit, which keeps the expected strings of the tests short.
    Otk::UnitProperties u;
    u.unitId = id;
    u.accuracy = 0.1;
    return u;
}

} // namespace

TEST_F(OTKPublishTest, AFileWithoutSetupHasRunIndexMinusOneAndNoSensorList)
{
    Otk file;
    file.hasSetup = false;
    file.measurements = {Otk::MakeMeasurement(QStringLiteral("#1"), 40, QStringLiteral("Temperature"),
                                              {Otk::MakeRun(1, 0.1, {{1, 2}})})};
    ASSERT_TRUE(Publish(file));
    const rapidjson::Document& d = Json();
    ASSERT_TRUE(d.HasMember("sensorRunIndex"));
    EXPECT_TRUE(d["sensorRunIndex"].IsInt());
    EXPECT_EQ(d["sensorRunIndex"].GetInt(), -1);
    EXPECT_FALSE(d.HasMember("sensorList"));
    // The raw text is searched instead of one object, because these keys must not turn up at any
    // depth. The last check below uses rfind from position 0 as a "starts with" test.
    EXPECT_EQ(mJsonText.find("sensorMeasurementDetails"), std::string::npos);
    EXPECT_EQ(mJsonText.find("measurementPropertiesList"), std::string::npos);
    // Written with four blanks of indent.
    EXPECT_EQ(mJsonText.rfind("{\n    \"sensorRunIndex\": -1,\n", 0), 0u) << mJsonText;
}

TEST_F(OTKPublishTest, SetupRecordThreeGivesTheSensorRunIndex)
{
    // The published index is the record's value less one: 3 gives 2 and 0 gives -1. A missing
    // record gives the same -1 as a stored 0.
    const struct
    {
        std::optional<unsigned> record3;
        int expected;
    } cases[] = {{std::nullopt, -1}, {0u, -1}, {3u, 2}};
    for (const auto& c : cases) {
        Otk file;
        if (c.record3)
            file.setupExtra.UInt(3, *c.record3, 6);
        ASSERT_TRUE(Publish(file));
        const rapidjson::Document& d = Json();
        EXPECT_EQ(d["sensorRunIndex"].GetInt(), c.expected);
        // Set in place: still the first member.
        EXPECT_STREQ(d.MemberBegin()->name.GetString(), "sensorRunIndex");
        // The setup is present in these files, so the list is written even though it has no
        // sensors; without a setup it is missing altogether.
        EXPECT_TRUE(d.HasMember("sensorList"));
    }
}

TEST_F(OTKPublishTest, SamplingOptionsGiveThePeriodOfTheirUnitAndIndex)
{
    // The index chooses a period within the unit: in unit 4, index 0 is 3600 seconds and index 1
    // is 7200. Index 27 of unit 1 still has a period and 28 has none. An unknown unit such as 5,
    // or no unit at all, gives no interval either.
    const struct
    {
        std::optional<int> unit;
        std::optional<unsigned> index;
        const char* written; // null: no "samplingTimeInterval"
    } cases[] = {
        {4, 1u, "\"samplingTimeInterval\": 7200.0"},
        {4, 0u, "\"samplingTimeInterval\": 3600.0"},
        {3, 5u, "\"samplingTimeInterval\": 1800.0"},
        {2, 6u, "\"samplingTimeInterval\": 60.0"},
        {1, 27u, "\"samplingTimeInterval\": 0.000001"},
        {1, 28u, nullptr},
        {3, 7u, nullptr},
        {5, 0u, nullptr},
        {std::nullopt, 1u, nullptr},
    };
    for (const auto& c : cases) {
        Otk file;
        // After unit and index come the sampling mode, the stop condition, the stop value and its
        // unit. Mode 1 is published as manual, and the checks below find 2, 2.5 and 257 again
        // under the autoStop names.
        file.sampling = Otk::MakeSampling(c.unit, c.index, 1, 2, 2.5, 257);
        ASSERT_TRUE(Publish(file));
        const rapidjson::Document& d = Json();
        SCOPED_TRACE(mJsonText);
        if (c.written == nullptr) {
            EXPECT_FALSE(d.HasMember("samplingTimeInterval"));
        } else {
            // The text is searched because the spelling counts: 7200.0 must keep its decimal part
            // and 0.000001 must not turn into an exponent form.
            EXPECT_NE(mJsonText.find(c.written), std::string::npos);
            EXPECT_TRUE(d["samplingTimeInterval"].IsDouble());
        }
        // The unit is published whenever it is stored, even if no period belongs to it: unit 5
        // gives "sampleRateUnit" but no "samplingTimeInterval".
        EXPECT_EQ(d.HasMember("sampleRateUnit"), c.unit.has_value());
        EXPECT_TRUE(d["isSamplingManual"].GetBool());
        EXPECT_TRUE(d["autoStopUnitValue"].IsDouble());
        EXPECT_EQ(d["autoStopUnitValue"].GetDouble(), 2.5);
        EXPECT_EQ(d["autoStopUnitId"].GetInt(), 257);
        EXPECT_EQ(d["autoStopCondition"].GetInt(), 2);
    }
    Otk periodic;
    // Mode 2 is not manual. A stop value that is not stored leaves its member out; no default
    // takes its place.
    periodic.sampling = Otk::MakeSampling(1, 0u, 2, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(Publish(periodic));
    EXPECT_FALSE(Json()["isSamplingManual"].GetBool());
    EXPECT_FALSE(Json().HasMember("autoStopUnitValue"));
}

TEST_F(OTKPublishTest, SensorsSkipAMissingElementAndTimersFollowThem)
{
    Otk file;
    Otk::Sensor first = Otk::MakeSensor(40, 7);
    first.zeroOnStart = true;
    first.adapterMode = 3;
    Otk::Sensor missing = Otk::MakeSensor(41, 8);
    // The element is counted in the file but not written, so the reader meets a hole between the
    // first and the third sensor.
    missing.stored = false;
    Otk::Sensor third = Otk::MakeSensor(42, 9);
    file.sensors = {first, missing, third};
    Otk::Timer gate = Otk::MakeTimer(6, 60, {0.25, 1.5});
    // Each pair is channel state, then input index: {1, 0} is published as state 1 for input 0.
    gate.pattern = {{1, 0}, {0, 1}};
    gate.minimumInputs = 2;
    Otk::Timer plain = Otk::MakeTimer(4, 61);
    file.timers = {gate, plain};
    ASSERT_TRUE(Publish(file));

    const rapidjson::Value& list = Json()["sensorList"];
    ASSERT_EQ(list.Size(), 4u);
    // The two optional settings appear because this sensor sets them, and they follow the
    // sensorId.
    EXPECT_EQ(Keys(list[0]), (std::vector<std::string>{"sensorId", "shouldZeroOnStart", "adapterMode"}));
    EXPECT_EQ(list[0]["sensorId"].GetInt(), 7);
    EXPECT_EQ(list[1]["sensorId"].GetInt(), 9);
    // Timers are published with sensorId 1128 whatever their key in the file is; 60 and 61 appear
    // only in the index table. The timer without values still gets an empty variableList, but
    // neither a pattern nor a minimumInputCount.
    EXPECT_EQ(Written(list[2]), "{\"sensorId\":1128,\"timerType\":6,\"variableList\":[0.25,1.5],\"pattern\":["
                                "{\"patternChannelstate\":1,\"patternInputIndex\":0},"
                                "{\"patternChannelstate\":0,\"patternInputIndex\":1}],\"minimumInputCount\":2}");
    EXPECT_EQ(Written(list[3]), "{\"sensorId\":1128,\"timerType\":4,\"variableList\":[]}");
    // The table maps a key in the file to a position in the published list. The missing sensor 41
    // has no entry and uses up no position, so 42 maps to 1, and the timers continue at 2 and 3.
    EXPECT_EQ(SensorIndexTable(), (std::map<int, int>{{40, 0}, {42, 1}, {60, 2}, {61, 3}}));
}

TEST_F(OTKPublishTest, DatasheetsNameSensorsAndTheirMeasurements)
{
    Otk file;
    Otk::Sensor a = Otk::MakeSensor(40, 7);
    // The datasheet's entries are numbered by measurement id: "#1" has id 1 and so gets
    // "Temperature" and "DegC", while entry 2 stays unused here.
    a.datasheet = Otk::DatasheetImage(7, "Thermometer", {{1, {"Temperature", "DegC"}}, {2, {"Raw", "V"}}});
    // Same model number as the first sensor but a different datasheet, to show which of the two is
    // used for measurements.
    Otk::Sensor b = Otk::MakeSensor(41, 7);
    b.datasheet = Otk::DatasheetImage(7, "Second", {{1, {"Other", "DegF"}}});
    Otk::Sensor bare = Otk::MakeSensor(42, 7);
    file.sensors = {a, b, bare};
    Otk::Measurement first = Otk::MakeMeasurement(QStringLiteral("#1"), 40, QStringLiteral("Temp"),
                                                  {Otk::MakeRun(1, 0.1, {{1}})});
    // A unit without id chooses no default unit.
    Otk::UnitList units;
    units.units = {Otk::UnitProperties()};
    first.data->general.units = units;
    Otk::Measurement second = Otk::MakeMeasurement(QStringLiteral("#1"), 41, QStringLiteral("Temp"),
                                                   {Otk::MakeRun(1, 0.1, {{1}})});
    second.data->general.units = units;
    file.measurements = {first, second};
    ASSERT_TRUE(Publish(file));

    const rapidjson::Value& sensors = Json()["sensorList"];
    EXPECT_STREQ(sensors[0]["sensorName"].GetString(), "Thermometer");
    EXPECT_STREQ(sensors[1]["sensorName"].GetString(), "Second");
    // The third sensor has the same model number but no datasheet of its own, and it does not
    // inherit a name from the first one.
    EXPECT_FALSE(sensors[2].HasMember("sensorName"));
    EXPECT_EQ(mJsonText.find("sensorMeasurementDetails"), std::string::npos);

    // Both sensors are the same model: the first one's names and units win.
    for (int position : {2, 3}) {
        // Position 3 belongs to sensor 41, whose own datasheet says "Other" and "DegF". It still
        // gets the first sheet's texts, although each sensor keeps its own sensorName.
        const rapidjson::Value& m = Measurement(position);
        SCOPED_TRACE(Written(m));
        // The name stands last because the datasheet's name is added anew at the end. Lookup by
        // key finds the first member of that name, so the next check also shows that the stored
        // "Temp" no longer stands before it.
        EXPECT_EQ(Keys(m).back(), "measurementName");
        EXPECT_STREQ(m["measurementName"].GetString(), "Temperature");
        // The datasheet's unit text fills in the unit.
        EXPECT_STREQ(m["unitList"][0]["unitName"].GetString(), "DegC");
    }
}

TEST_F(OTKPublishTest, DatasheetUnitsReplaceAnUnknownDefaultUnit)
{
    Otk file;
    Otk::Sensor sensor = Otk::MakeSensor(40, 7);
    sensor.datasheet = Otk::DatasheetImage(7, "Thermometer", {{1, {"Temperature", "DegC"}}});
    // Model 140 comes without a datasheet, so its unit has to come from the handler's sensor
    // table.
    Otk::Sensor table = Otk::MakeSensor(41, 140);
    file.sensors = {sensor, table};
    Otk::Measurement unknown = Otk::MakeMeasurement(QStringLiteral("#1"), 40, QStringLiteral("Temp"), {});
    Otk::UnitList units;
    // Id -1 stands for an unknown unit. Both measurements start with it, so the different results
    // below come from their sensors alone.
    units.units = {Unit(-1)};
    unknown.data->general.units = units;
    Otk::Measurement known = Otk::MakeMeasurement(QStringLiteral("#1"), 41, QStringLiteral("Probe"), {});
    known.data->general.units = units;
    file.measurements = {unknown, known};
    ASSERT_TRUE(Publish(file));

    const rapidjson::Value& m = Measurement(2);
    // The unit text "DegC" is turned into unit 1024 and standard measurement 4. The id is put into
    // the default and into the unit list entry, so the two agree.
    EXPECT_EQ(m["defaultUnitId"].GetInt(), 1024);
    EXPECT_EQ(m["standardMeasurementId"].GetInt(), 4);
    EXPECT_EQ(m["unitList"][0]["unitId"].GetInt(), 1024);
    // The sensor table has the last word.
    EXPECT_EQ(Measurement(3)["defaultUnitId"].GetInt(), 3840);
}

TEST_F(OTKPublishTest, MeasurementTextsGiveIdsAndUserDefinedFlags)
{
    // The "#" is taken out and the rest is read as a number: "#12" gives 12 and "3#4" gives 34.
    // Text that is no number gives -1. A DMVAR text is user defined and has id 0, whatever digits
    // follow.
    const struct
    {
        const char* text;
        int id;
        bool user;
    } cases[] = {{"DMVAR#3", 0, true}, {"#7", 7, false}, {"Temp", -1, false}, {"3#4", 34, false}, {"#12", 12, false}};
    Otk file;
    for (const auto& c : cases)
        file.measurements.push_back(Otk::MakeMeasurement(QString::fromUtf8(c.text), 3, QStringLiteral("M"), {}));
    ASSERT_TRUE(Publish(file));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const rapidjson::Value& m = Measurement(int(i) + 2);
        SCOPED_TRACE(cases[i].text);
        EXPECT_EQ(m["measurementId"].GetInt(), cases[i].id);
        EXPECT_EQ(m["isUserDefined"].GetBool(), cases[i].user);
        EXPECT_EQ(m["preferredSensorIndex"].GetInt(), -1);
    }
    // The user-defined measurement alone is recorded, under its text without the "#", with its
    // position in the published list. Calculation variables look it up by this key.
    EXPECT_EQ(UserDataTable(), (std::map<std::string, int>{{"DMVAR3", 2}}));
}

TEST_F(OTKPublishTest, AMissingMeasurementKeepsItsPlaceAsAnEmptyEntry)
{
    // Three counted, two stored: the third element is missing.
    Otk file;
    file.measurements = {Otk::MakeMeasurement(QStringLiteral("#1"), 3, QStringLiteral("A"), {}),
                         Otk::MakeMeasurement(QStringLiteral("#2"), 3, QStringLiteral("B"), {}),
                         Otk::MakeMeasurement(QStringLiteral("#3"), 3, QStringLiteral("C"), {})};
    // The hole is at the end, where just the stored count tells that a third measurement belongs
    // to the file.
    file.measurements[2].stored = false;
    ASSERT_TRUE(Publish(file));
    // Two built-in entries and three from the file. Positions matter beyond this list: run file
    // names and the experimentMeasurementIndex of variables are built from them, so a hole must
    // not shift the entries after it.
    ASSERT_EQ(Json()["measurementList"].Size(), 5u);
    EXPECT_STREQ(Measurement(3)["measurementName"].GetString(), "B");
    EXPECT_EQ(Written(Measurement(4)), "{}");
    EXPECT_EQ(MeasurementCounter(), 5);
}

TEST_F(OTKPublishTest, AnUnreadableMeasurementLeavesTheLaterOnesTheirData)
{
    // Element 2 is there but is no compartment: its failed read is its own.
    Otk file;
    file.measurements = {Otk::MakeMeasurement(QStringLiteral("#1"), 3, QStringLiteral("A"), {}),
                         Otk::MakeMeasurement(QStringLiteral("#2"), 3, QStringLiteral("B"), {}),
                         Otk::MakeMeasurement(QStringLiteral("#3"), 3, QStringLiteral("C"), {}),
                         Otk::MakeMeasurement(QStringLiteral("#4"), 3, QStringLiteral("D"), {})};
    // Unlike an element that is not stored, this one exists and fails when it is opened. The error
    // must not carry over to the reads of elements 3 and 4.
    file.measurements[1].gap = true;
    ASSERT_TRUE(Publish(file));
    ASSERT_EQ(Json()["measurementList"].Size(), 6u);
    EXPECT_STREQ(Measurement(2)["measurementName"].GetString(), "A");
    EXPECT_EQ(Written(Measurement(3)), "{}");
    // Checked fatally first, because rapidjson's operator[] asserts when the member is not there.
    ASSERT_TRUE(Measurement(4).HasMember("measurementName")) << mJsonText;
    EXPECT_STREQ(Measurement(4)["measurementName"].GetString(), "C");
    EXPECT_EQ(Measurement(4)["measurementId"].GetInt(), 3);
    ASSERT_TRUE(Measurement(5).HasMember("measurementName")) << mJsonText;
    EXPECT_STREQ(Measurement(5)["measurementName"].GetString(), "D");
    EXPECT_EQ(MeasurementCounter(), 6);
}

TEST_F(OTKPublishTest, TheDefaultEntriesKeepTheirIntegers)
{
    Otk file;
    // A data part without any measurements is enough to bring out the two built-in entries.
    file.hasData = true;
    ASSERT_TRUE(Publish(file));
    const rapidjson::Value& time = Measurement(0);
    // "Time" has no "defaultUnitId", and this is why a variable that resolves to position 0 gets
    // no standard unit.
    EXPECT_EQ(Keys(time), (std::vector<std::string>{"preferredSensorIndex", "measurementType", "isStringMeasurement",
                                                    "standardMeasurementId", "isUserDefined", "measurementName",
                                                    "unitList"}));
    ASSERT_EQ(time["unitList"].Size(), 5u);
    const rapidjson::Value& seconds = time["unitList"][0];
    // The exact text fixes which members are integers and which are doubles. For example,
    // allowTransitionToScientificNotation is the integer 1 here, while a unit read from a file
    // writes true for it.
    EXPECT_EQ(Written(seconds),
              "{\"accuracy\":0.0001,\"unitId\":256,\"defaultRangeMinimum\":0.0,\"defaultRangeMaximum\":30.0,"
              "\"displayRangeMinimum\":0.0,\"displayRangeMaximum\":30.0,\"numericOutputFormatMode\":1,"
              "\"significantFiguresDigitsCount\":3,\"fixedPrecisionDigitsCount\":4,"
              "\"scientificNotationDigitsCount\":3,\"engineeringNotationDigitsCount\":3,"
              "\"allowTransitionToScientificNotation\":1,\"lowerScientificNotationExponentTransitionThreshold\":-4,"
              "\"upperScientificNotationExponentTransitionThreshold\":7,\"exponentFormat\":0,"
              "\"negativeNumberLocaleSettings\":1,\"allowZeroThresholdDetection\":true,"
              "\"upperZeroDetectionThreshold\":1606394788,\"lowerZeroDetectionThreshold\":0,"
              "\"performRangeValidation\":false,\"rangeValidationAction\":2}");
    EXPECT_TRUE(seconds["upperZeroDetectionThreshold"].IsInt());
    EXPECT_TRUE(seconds["defaultRangeMinimum"].IsDouble());
    const int ids[] = {256, 261, 260, 257, 258};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(time["unitList"][i]["unitId"].GetInt(), ids[i]);
    // The fifth unit's accuracy is the first one's divided by 3600, about 2.8e-8. The comparison
    // allows for the last digits of a value that went through text.
    EXPECT_DOUBLE_EQ(time["unitList"][4]["accuracy"].GetDouble(), 0.0001 / 3600);
    // The member order differs from that of "Time": isUserDefined comes last here, and the empty
    // unitList is still written.
    EXPECT_EQ(Written(Measurement(1)),
              "{\"preferredSensorIndex\":-1,\"measurementType\":1,\"isStringMeasurement\":false,"
              "\"standardMeasurementId\":1,\"measurementName\":\"Index\",\"unitList\":[],\"isUserDefined\":false}");
}

TEST_F(OTKPublishTest, GeneralDataNamesUnitsAndDefaultUnits)
{
    Otk file;
    Otk::Measurement time = Otk::MakeMeasurement(QStringLiteral("#1"), 3, QStringLiteral("Temperature  "), {});
    Otk::UnitList seconds;
    seconds.units = {Unit(256)};
    Otk::UnitProperties shown = Unit(256);
    shown.unitType = 5;
    shown.defaultMinimum = 1.0;
    shown.defaultMaximum = 2.0;
    shown.displayMinimum = 3.0;
    shown.displayMaximum = 4.0;
    // Record 3 is the output format mode, 8 the switch to scientific notation and 15 the upper
    // zero threshold; the expected text below shows them as 2, true and 0.5. Records left out give
    // no members.
    shown.numberFormat.Int(3, 2).Bool(8, 1).Double(15, 0.5);
    seconds.units = {shown};
    time.data->general.units = seconds;
    time.data->general.standardMeasurementId = 9;
    Otk::Measurement later = Otk::MakeMeasurement(QStringLiteral("#2"), 3, QStringLiteral("Later"), {});
    Otk::UnitList two;
    // 260 comes first on purpose: if the first unit of the list simply became the default, the
    // result would be 260.
    two.units = {Unit(260), Unit(256)};
    later.data->general.units = two;
    Otk::Measurement bare = Otk::MakeMeasurement(QStringLiteral("#3"), 3, QStringLiteral("Bare"), {});
    Otk::UnitList uncounted;
    uncounted.units = {Unit(768)};
    // The unit is stored but its count is not, so the reader does not look for it.
    uncounted.writeCount = false;
    bare.data->general.units = uncounted;
    file.measurements = {time, later, bare};
    ASSERT_TRUE(Publish(file));

    const rapidjson::Value& m = Measurement(2);
    // The trailing blanks of the name are kept. The stored standard id 9 is not what gets
    // published: the next check expects 4.
    EXPECT_STREQ(m["measurementName"].GetString(), "Temperature  ");
    EXPECT_EQ(m["standardMeasurementId"].GetInt(), 4);
    EXPECT_EQ(Written(m["unitList"]),
              "[{\"accuracy\":0.1,\"unitId\":256,\"unitType\":5,\"defaultRangeMinimum\":1.0,"
              "\"defaultRangeMaximum\":2.0,\"displayRangeMinimum\":3.0,\"displayRangeMaximum\":4.0,"
              "\"numericOutputFormatMode\":2,\"allowTransitionToScientificNotation\":true,"
              "\"upperZeroDetectionThreshold\":0.5}]");
    EXPECT_EQ(m["defaultUnitId"].GetInt(), 256);
    EXPECT_TRUE(m["defaultUnitScale"].IsDouble());
    EXPECT_EQ(m["defaultUnitScale"].GetDouble(), 1.0);
    // 260 is of the group an earlier measurement chose 256 for.
    EXPECT_EQ(Measurement(3)["defaultUnitId"].GetInt(), 256);
    // The choice affects the default alone; both stored units stay in the list.
    EXPECT_EQ(Measurement(3)["unitList"].Size(), 2u);
    // No count, no units; the list is still there.
    EXPECT_EQ(Written(Measurement(4)["unitList"]), "[]");
    // With no unit to choose from, the default is -3, which differs from the -2 of a user-entered
    // measurement.
    EXPECT_EQ(Measurement(4)["defaultUnitId"].GetInt(), -3);
}

TEST_F(OTKPublishTest, AUnitListTriesOneElementMoreThanItsCount)
{
    Otk file;
    Otk::Measurement m = Otk::MakeMeasurement(QStringLiteral("#1"), 3, QStringLiteral("M"), {});
    Otk::UnitList units;
    // A count of 2 makes the reader try three elements. Units 768, 769 and 770 are published and
    // the fourth stored unit, 771, is not reached.
    units.count = 2;
    units.units = {Unit(768), Unit(769), Unit(770), Unit(771)};
    m.data->general.units = units;
    file.measurements = {m};
    ASSERT_TRUE(Publish(file));
    EXPECT_EQ(Measurement(2)["unitList"].Size(), 3u);
}

TEST_F(OTKPublishTest, AUserEnteredUnitWithoutNameIsABlank)
{
    Otk file;
    Otk::Measurement m = Otk::MakeMeasurement(QStringLiteral("DMVAR#1"), 3, QStringLiteral("Zorbs"), {});
    // Standard id 0 and the variable properties below mark the measurement as user entered; the
    // published standard id becomes -2.
    m.data->general.standardMeasurementId = 0;
    Otk::VariableProperties unit;
    unit.rangeMaximum = 10.0;
    unit.rangeMinimum = -1.0;
    unit.accuracy = 0.5;
    unit.measurementType = 4;
    m.data->general.variable = unit;
    // The variable properties take precedence over a stored unit list, so unit 768 must not show
    // up: the published list has one entry, with unitId 0.
    Otk::UnitList ignored;
    ignored.units = {Unit(768)};
    m.data->general.units = ignored;
    file.measurements = {m};
    ASSERT_TRUE(Publish(file));
    const rapidjson::Value& entry = Measurement(2);
    SCOPED_TRACE(Written(entry));
    ASSERT_EQ(entry["unitList"].Size(), 1u);
    // The one stored range fills both the default and the display range, and a missing name is
    // published as a single blank.
    EXPECT_EQ(Written(entry["unitList"][0]),
              "{\"unitName\":\" \",\"unitId\":0,\"defaultRangeMinimum\":-1.0,\"displayRangeMinimum\":-1.0,"
              "\"defaultRangeMaximum\":10.0,\"displayRangeMaximum\":10.0,\"accuracy\":0.5}");
    EXPECT_EQ(entry["standardMeasurementId"].GetInt(), -2);
    EXPECT_EQ(entry["defaultUnitId"].GetInt(), -2);
    // The type comes from the variable properties, not from the general data.
    EXPECT_EQ(entry["measurementType"].GetInt(), 4);
}

TEST_F(OTKPublishTest, CalculationVariablesByType)
{
    Otk file;
    Otk::Measurement calc = Otk::MakeCalculation(QStringLiteral("Sum"), QStringLiteral("a+b"));
    Otk::Calculation& c = *calc.calculation;
    c.variableName = QStringLiteral("Sum");
    c.angleMode = 1;
    c.alignmentMode = 2;
    Otk::Variable legacy;
    legacy.type = 3;
    legacy.name = QStringLiteral("a");
    legacy.constant = 2.5;
    // The meaning of these records depends on the variable type. For type 3, 1008 is the old
    // precision, 1009 an image path, and 1010 and 1011 are the start and end of the range.
    legacy.extra.Double(1008, 3.0).Text(1009, QStringLiteral("img.png")).Double(1010, 1.0).Double(1011, 9.0);
    Otk::Variable plain;
    plain.type = 7;
    plain.name = QStringLiteral("b");
    Otk::Variable formatted;
    formatted.type = 6;
    formatted.name = QStringLiteral("c");
    formatted.constant = 1.0;
    OtkFileWriter format;
    format.Int(3, 2).Int(4, 5);
    // For type 6 the same record 1009 holds the units text. Record 1012 is the number of steps and
    // child 23 the number format.
    formatted.extra.Text(1009, QStringLiteral("cm")).UInt(1012, 4, 6).Child(23, format);
    c.variables = {legacy, plain, formatted};
    file.measurements = {calc};
    ASSERT_TRUE(Publish(file));

    const rapidjson::Value& info = Measurement(2)["calculationInformation"];
    EXPECT_EQ(Keys(info), (std::vector<std::string>{"name", "variablename", "infixExpression", "angleMode",
                                                    "alignmentMode", "variableList"}));
    const rapidjson::Value& vars = info["variableList"];
    ASSERT_EQ(vars.Size(), 3u);
    // The constant lands below "range", and the type 3 variable also gets a number formatter with
    // mode 1 that the file does not store.
    EXPECT_EQ(Written(vars[0]),
              "{\"varType\":3,\"variableName\":\"a\",\"precisionLegacy\":3.0,\"body\":{\"range\":{\"startValue\":1.0,"
              "\"endValue\":9.0,\"constant\":{\"value\":2.5}},\"constant\":{\"numberFormatter\":"
              "{\"numericOutputFormatMode\":1}},\"iterator\":{\"range\":{\"constant\":{\"imagePath\":\"img.png\"}}}}}");
    // A type 7 variable that stores nothing further still gets the whole skeleton, so readers find
    // the nested objects, though empty.
    EXPECT_EQ(Written(vars[1]["body"]),
              "{\"range\":{\"constant\":{}},\"constant\":{\"numberFormatter\":{}},\"iterator\":{\"range\":"
              "{\"constant\":{}}}}");
    const rapidjson::Value& body = vars[2]["body"];
    EXPECT_EQ(body["range"]["constant"]["numberFormatter"]["numericOutputFormatMode"].GetInt(), 2);
    EXPECT_EQ(body["range"]["constant"]["numberFormatter"]["significantFiguresDigitsCount"].GetInt(), 5);
    // The file stores just records 3 and 4 of the format. This member is filled in by the handler.
    EXPECT_TRUE(body["range"]["constant"]["numberFormatter"].HasMember("rangeValidationAction"));
    EXPECT_EQ(body["iterator"]["numberOfSteps"].GetInt(), 4);
    EXPECT_STREQ(body["iterator"]["range"]["constant"]["units"].GetString(), "cm");
    EXPECT_EQ(mJsonText.find("measurementPropertiesList"), std::string::npos);
}

TEST_F(OTKPublishTest, AtMostTenVariablesAndAnUnreadableOneEndsTheList)
{
    Otk file;
    Otk::Measurement calc = Otk::MakeCalculation(QStringLiteral("Many"), QStringLiteral("x"));
    // Twelve variables go past the limit of ten by two; the last two are dropped and the
    // calculation itself is kept.
    for (int i = 0; i < 12; ++i) {
        Otk::Variable v;
        v.type = 10;
        v.name = QStringLiteral("v%1").arg(i);
        calc.calculation->variables.push_back(v);
    }
    Otk::Measurement broken = Otk::MakeCalculation(QStringLiteral("Broken"), QStringLiteral("x"));
    Otk::Variable good;
    good.type = 10;
    good.name = QStringLiteral("g");
    // No name is set, and this is what makes the variable unreadable. The good variable before it
    // is kept, and the equally good one after it is lost.
    Otk::Variable nameless;
    nameless.type = 10;
    broken.calculation->variables = {good, nameless, good};
    file.measurements = {calc, broken};
    ASSERT_TRUE(Publish(file));
    EXPECT_EQ(Measurement(2)["calculationInformation"]["variableList"].Size(), 10u);
    EXPECT_EQ(Measurement(3)["calculationInformation"]["variableList"].Size(), 1u);
}

TEST_F(OTKPublishTest, VariablesResolveToTheMeasurementTheyRead)
{
    Otk file;
    file.sensors = {Otk::MakeSensor(40, 7)};
    Otk::Measurement sensor = Otk::MakeMeasurement(QStringLiteral("#1"), 40, QStringLiteral("Temp"), {});
    Otk::UnitList units;
    units.units = {Unit(1024)};
    sensor.data->general.units = units;
    Otk::Measurement user = Otk::MakeMeasurement(QStringLiteral("DMVAR#2"), 3, QStringLiteral("Height"), {});
    user.data->general.units = units;
    Otk::Measurement calc = Otk::MakeCalculation(QStringLiteral("Calc"), QStringLiteral("a+b+c+d"));
    // Type 5 names a sensor's measurement by id and sensor key: "#1" with scope 40 is the first
    // measurement. Type 4 names a user-defined one by its text. Scope 99 belongs to no sensor of
    // this file, and the type 4 lookup still succeeds.
    const struct
    {
        int type;
        const char* reference;
        int scope;
    } variables[] = {{5, "#1", 40}, {4, "DMVAR2", 99}, {4, "DMVAR#2", 99}, {5, "#4", 40}};
    for (const auto& v : variables) {
        Otk::Variable variable;
        variable.type = v.type;
        variable.name = QStringLiteral("x");
        variable.reference = QString::fromUtf8(v.reference);
        variable.scope = v.scope;
        calc.calculation->variables.push_back(variable);
    }
    // A sensor variable without a scope cannot be looked up. It gets no index at all, which
    // differs from a lookup that was made and found nothing.
    Otk::Variable unscoped;
    unscoped.type = 5;
    unscoped.name = QStringLiteral("u");
    unscoped.reference = QStringLiteral("#1");
    calc.calculation->variables.push_back(unscoped);
    file.measurements = {sensor, user, calc};
    ASSERT_TRUE(Publish(file));

    const rapidjson::Value& vars = Measurement(4)["calculationInformation"]["variableList"];
    ASSERT_EQ(vars.Size(), 5u);
    EXPECT_EQ(vars[0]["experimentMeasurementIndex"].GetInt(), 2);
    // The unit is taken over from the default unit of the measurement found, here 1024.
    EXPECT_EQ(vars[0]["standardUnitId"].GetInt(), 1024);
    // DMVAR2 finds the measurement DMVAR#2; the text with its "#" finds nothing.
    EXPECT_EQ(vars[1]["experimentMeasurementIndex"].GetInt(), 3);
    EXPECT_EQ(vars[2]["experimentMeasurementIndex"].GetInt(), 0);
    // Position 0 is "Time", which has no default unit.
    EXPECT_FALSE(vars[2].HasMember("standardUnitId"));
    // Sensor 40 has no measurement with id 4, so the index falls back to 0.
    EXPECT_EQ(vars[3]["experimentMeasurementIndex"].GetInt(), 0);
    EXPECT_FALSE(vars[4].HasMember("experimentMeasurementIndex"));
}

TEST_F(OTKPublishTest, ALongVariableNameIsLeftOut)
{
    Otk file;
    Otk::Measurement fits = Otk::MakeCalculation(QStringLiteral("A"), QStringLiteral("x"));
    // 31 characters is the longest name that is kept. With one more, the name is dropped as a
    // whole and not cut to fit.
    fits.calculation->variableName = QString(31, QLatin1Char('n'));
    Otk::Measurement tooLong = Otk::MakeCalculation(QStringLiteral("B"), QStringLiteral("x"));
    tooLong.calculation->variableName = QString(32, QLatin1Char('n'));
    tooLong.calculation->angleMode = 1;
    file.measurements = {fits, tooLong};
    ASSERT_TRUE(Publish(file));
    EXPECT_EQ(Measurement(2)["calculationInformation"]["variablename"].GetStringLength(), 31u);
    const rapidjson::Value& info = Measurement(3)["calculationInformation"];
    EXPECT_FALSE(info.HasMember("variablename"));
    // Only a report: the rest is read.
    EXPECT_EQ(info["angleMode"].GetInt(), 1);
}

TEST_F(OTKPublishTest, TheSecondPaddedSensorMeasurementGetsTwoRowsEachSide)
{
    ASSERT_TRUE(Publish(SensorMeasurement(QStringLiteral("#3"), {0.5, 1.5, 2.5, 3.5})));
    // Id 3 gives two empty rows on each side. They take part in the numbering, so the first value
    // is on row 3. In the file name, M2 is the measurement's position in the list and R0 is the
    // stored run number 1 less one.
    EXPECT_EQ(Text(QStringLiteral("run_M2_R0.csv")), "X,Y\n1,\n2,\n3,0.5\n4,1.5\n5,2.5\n6,3.5\n7,\n8,\n");
    const rapidjson::Value& run = Measurement(2)["runList"][0];
    EXPECT_EQ(Keys(run),
              (std::vector<std::string>{"isTimeBased", "timeInterval", "isStringData", "runNumber", "dataFilePath"}));
    EXPECT_TRUE(run["isTimeBased"].GetBool());
    EXPECT_EQ(run["timeInterval"].GetDouble(), 0.1);
    EXPECT_EQ(run["runNumber"].GetInt(), 1);
    // The path is written in full, with the working folder in front.
    EXPECT_EQ(run["dataFilePath"].GetString(), (Config() + QStringLiteral("/run_M2_R0.csv")).toStdString());
}

TEST_F(OTKPublishTest, PaddingBelongsToSensor1130Only)
{
    // The number of empty rows on each side is the measurement id less one: "#2" gets one and "#1"
    // none. Sensor 1131 gets none even with "#3".
    const struct
    {
        const char* variable;
        int sensor;
        const char* content;
    } cases[] = {
        {"#2", 1130, "X,Y\n1,\n2,1e-05\n3,\n"},
        {"#1", 1130, "X,Y\n1,1e-05\n"},
        {"#3", 1131, "X,Y\n1,1e-05\n"},
    };
    for (const auto& c : cases) {
        // All three cases write the same file name. The second content is shorter than the first,
        // so an exact match also shows that the old file is replaced and leaves no tail behind.
        ASSERT_TRUE(Publish(SensorMeasurement(QString::fromUtf8(c.variable), {0.00001}, c.sensor)));
        EXPECT_EQ(Text(QStringLiteral("run_M2_R0.csv")), c.content) << c.variable << " " << c.sensor;
    }
}

TEST_F(OTKPublishTest, UserEnteredAndTextRowsPairTheirItems)
{
    // Items are read in pairs, and the first item of a pair is published as the pair's number from
    // 0, not as its value: 4 becomes 0. The text "x" in third place gives no row but still counts,
    // so 7 lands on row 4.
    ASSERT_TRUE(Publish(UserEntered({Number(4), Number(2.5), Word("x"), Number(7)})));
    EXPECT_EQ(Text(QStringLiteral("run_M2_R0.csv")), "X,Y\n1,0\n2,2.5\n4,7\n");
    EXPECT_FALSE(Measurement(2)["runList"][0]["isTimeBased"].GetBool());

    // With text data the second item of each pair is its text, while the first one again gives the
    // pair number: rows 1 and 3 hold 0 and 1.
    ASSERT_TRUE(Publish(UserEntered({Number(1), Word("red"), Number(2), Word("blue")}, true)));
    EXPECT_EQ(Text(QStringLiteral("run_M2_R0.csv")), "X,Y\n1,0\n2,red\n3,1\n4,blue\n");
    EXPECT_TRUE(Measurement(2)["runList"][0]["isStringData"].GetBool());
}

TEST_F(OTKPublishTest, OtherMeasurementsWriteEveryItemAndZeroForNoNumber)
{
    Otk file;
    Otk::Measurement m = Otk::MakeMeasurement(QStringLiteral("#1"), 3, QStringLiteral("M"),
                                              {Otk::MakeRun(2, -1.0, {})});
    // Two blocks, with a text among the numbers. The text is written as 0 and keeps its row,
    // unlike in a user-entered measurement, and the numbering goes on into the second block with
    // row 4.
    m.data->runs[0].values.blocks = {{Number(123456.789), Word("x"), Number(0.1)}, {Number(-2)}};
    file.measurements = {m};
    ASSERT_TRUE(Publish(file));
    EXPECT_EQ(Text(QStringLiteral("run_M2_R1.csv")), "X,Y\n1,123456.789\n2,0\n3,0.1\n4,-2\n");
}

TEST_F(OTKPublishTest, RunDescriptionsGiveNumbersAndIntervals)
{
    // A number after "#" in the name beats the stored one: "Set #3" gives 3 although 1 is stored.
    // "Run 5" counts just when no number is stored, and then the interval is 0.0 and the run is
    // not time based. An interval that is not marked as fixed is published as -1.0; a fixed one
    // without a value as 0.0.
    const struct
    {
        std::optional<unsigned> number;
        const char* name;
        std::optional<bool> fixed;
        std::optional<double> interval;
        int runNumber;
        double timeInterval;
        bool timeBased;
    } cases[] = {
        {1u, "Set #3", true, 0.5, 3, 0.5, true},
        {1u, "Run 5", true, 0.5, 1, 0.5, true},
        {std::nullopt, "Run 5", true, 0.5, 5, 0.0, false},
        {1u, "Other", false, 0.5, 1, -1.0, false},
        {1u, "Other", std::nullopt, 0.5, 1, -1.0, false},
        {1u, "Other", true, std::nullopt, 1, 0.0, false},
    };
    for (const auto& c : cases) {
        Otk file;
        Otk::Run run = Otk::MakeRun(1, 0.5, {{1, 2}});
        run.description.number = c.number;
        run.description.name = QString::fromUtf8(c.name);
        run.description.fixedInterval = c.fixed;
        run.description.interval = c.interval;
        file.measurements = {Otk::MakeMeasurement(QStringLiteral("#1"), 3, QStringLiteral("M"), {run})};
        ASSERT_TRUE(Publish(file));
        const rapidjson::Value& entry = Measurement(2)["runList"][0];
        SCOPED_TRACE(Written(entry));
        EXPECT_EQ(entry["runNumber"].GetInt(), c.runNumber);
        // The interval has to stay a double, also for 0.0 and -1.0.
        EXPECT_TRUE(entry["timeInterval"].IsDouble());
        EXPECT_EQ(entry["timeInterval"].GetDouble(), c.timeInterval);
        EXPECT_EQ(entry["isTimeBased"].GetBool(), c.timeBased);
    }
}

TEST_F(OTKPublishTest, RunListsLeaveOutEmptyTimeBasedRuns)
{
    Otk file;
    // Time based and without values: this run gets no entry at all. The interval of -1.0 in the
    // other three keeps them out of this rule.
    Otk::Run empty = Otk::MakeRun(1, 0.1, {});
    empty.values.count = 0;
    Otk::Run unlisted = Otk::MakeRun(2, -1.0, {});
    unlisted.listed = false;
    Otk::Run zero = Otk::MakeRun(3, -1.0, {{1}});
    // The file name uses the run number less one as an unsigned 32-bit value, so 0 becomes
    // 4294967295.
    zero.values.runNumber = 0;
    Otk::Run unnamed = Otk::MakeRun(4, -1.0, {{1}});
    // With no run number among the values no file name can be formed, so the run is listed without
    // a dataFilePath.
    unnamed.values.runNumber.reset();
    // Data lists are stored for the runs that have one: element i + 1 is run index i.
    Otk::Measurement m =
        Otk::MakeMeasurement(QStringLiteral("#1"), 3, QStringLiteral("M"), {empty, zero, unnamed, unlisted});
    file.measurements = {m};
    ASSERT_TRUE(Publish(file));
    const rapidjson::Value& runs = Measurement(2)["runList"];
    // Four runs less the empty one. The entries keep the order of the file: runs 3, 4 and then 2.
    ASSERT_EQ(runs.Size(), 3u) << Written(runs);
    EXPECT_EQ(runs[0]["runNumber"].GetInt(), 3);
    EXPECT_TRUE(Exists(QStringLiteral("run_M2_R4294967295.csv")));
    EXPECT_NE(std::string(runs[0]["dataFilePath"].GetString()).find("_R4294967295.csv"), std::string::npos);
    EXPECT_EQ(runs[1]["runNumber"].GetInt(), 4);
    EXPECT_FALSE(runs[1].HasMember("dataFilePath"));
    EXPECT_EQ(runs[2]["runNumber"].GetInt(), 2);
    EXPECT_FALSE(runs[2].HasMember("dataFilePath"));
    // R0 would be the file of the empty run. Being left out means that it gets no file either.
    EXPECT_FALSE(Exists(QStringLiteral("run_M2_R0.csv")));
    EXPECT_EQ(QDir(Config()).entryList(QDir::Files).size(), 2); // experiment.json and the one run file
    EXPECT_EQ(mJsonText.find("\"sensorId\""), std::string::npos);
}

TEST_F(OTKPublishTest, BlocksBeyondTheLimitAndItemsPastTheirBlockEndTheData)
{
    // A first block over 32768 bytes: the header alone.
    Otk big = SensorMeasurement(QStringLiteral("#3"), {});
    // 2049 numbers are just enough to take the block over the limit. Measurement "#3" would
    // normally get two empty rows on each side, so a header alone shows that the padding is
    // skipped too.
    big.measurements[0].data->runs[0].values.blocks = {Otk::Numbers(std::vector<double>(2049, 1.0))};
    ASSERT_TRUE(Publish(big));
    EXPECT_EQ(Text(QStringLiteral("run_M2_R0.csv")), "X,Y\n");

    // A later one: the data before it, then the padding.
    Otk later = SensorMeasurement(QStringLiteral("#3"), {});
    later.measurements[0].data->runs[0].values.blocks = {{Number(1)}, Otk::Numbers(std::vector<double>(2049, 1.0)),
                                                          {Number(2)}};
    ASSERT_TRUE(Publish(later));
    // The block over the limit ends the reading: the 2 in the third block is not written. The one
    // value read before it keeps its two empty rows on each side.
    EXPECT_EQ(Text(QStringLiteral("run_M2_R0.csv")), "X,Y\n1,\n2,\n3,1\n4,\n5,\n");

    // An item whose length runs past its block.
    Otk cut = SensorMeasurement(QStringLiteral("#1"), {});
    QByteArray block = Otk::BlockBytes({Number(1), Number(2)});
    // Four bytes less leave the second item with a length that points past the end of the block,
    // while the first item stays whole.
    block.chop(4);
    cut.measurements[0].data->runs[0].values.blocks.clear();
    cut.measurements[0].data->runs[0].values.count = 2;
    // The blocks go in as raw bytes, since the fixture would otherwise build them whole; the count
    // is therefore set by hand. The second block is intact but must not be read after the damaged
    // one.
    cut.measurements[0].data->runs[0].values.extra.Bytes(3, block, true).Bytes(3, Otk::BlockBytes({Number(3)}), true);
    ASSERT_TRUE(Publish(cut));
    EXPECT_EQ(Text(QStringLiteral("run_M2_R0.csv")), "X,Y\n1,1\n");

    // Full blocks follow one another.
    std::vector<double> many(2500);
    for (size_t i = 0; i < many.size(); ++i)
        many[i] = double(i);
    // Each value equals its index from 0, so row n must hold n - 1. A block that was skipped or
    // read twice would break this at row 2500.
    Otk full = SensorMeasurement(QStringLiteral("#1"), {});
    full.measurements[0].data->runs[0].values.blocks = Otk::FullBlocks(many);
    ASSERT_EQ(full.measurements[0].data->runs[0].values.blocks.size(), 2u);
    ASSERT_TRUE(Publish(full));
    const std::string text = Text(QStringLiteral("run_M2_R0.csv"));
    // One line for the header and 2500 for the values.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2501);
    EXPECT_NE(text.find("\n2500,2499\n"), std::string::npos);
}

TEST_F(OTKPublishTest, RowsHoldPrintfDigitsOfTheirNumbersAndTextsWhole)
{
    // Values where 15 significant digits show: 0.1 + 0.2 becomes 0.3, 1e15 already needs an
    // exponent, and 999999999999999.9 rounds up to the same 1e+15. Negative zero keeps its sign,
    // and the extremes and infinities test the longest and the non-numeric forms.
    const double values[] = {0.0, -0.0, 0.1 + 0.2, 1.0 / 3.0, -2.5e-7, 123456789012345678.0, 1e15, 1e16,
                             999999999999999.9, 4.9e-324, -1.7976931348623157e308, 2.2250738585072014e-308,
                             std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                             65536.0, 1e-5, 100.0};
    // Padded on both sides, and not.
    for (const char* variable : {"#1", "#3"}) {
        const bool padded = std::string(variable) == "#3";
        std::string expected = "X,Y\n";
        int row = 1;
        char line[96];
        if (padded)
            for (int p = 0; p < 2; ++p)
                expected += std::to_string(row++) + ",\n";
        for (double v : values) {
            // The expected rows come from snprintf itself, so the files are held to the C
            // library's digits whatever way the handler produces them.
            std::snprintf(line, sizeof line, "%d,%.15g\n", row++, v);
            expected += line;
        }
        if (padded)
            for (int p = 0; p < 2; ++p)
                expected += std::to_string(row++) + ",\n";
        ASSERT_TRUE(Publish(SensorMeasurement(QString::fromUtf8(variable),
                                              std::vector<double>(std::begin(values), std::end(values)))));
        EXPECT_EQ(Text(QStringLiteral("run_M2_R0.csv")), expected) << variable;
    }

    // Texts longer than a row of numbers, and not ASCII, go in whole.
    const std::string longWord(150, 'w');
    // 150 characters are more than any row of a number needs, the accented word must come out as
    // the same UTF-8 bytes, and an empty text still gets its row, "6,".
    ASSERT_TRUE(Publish(UserEntered({Number(1), Word(longWord.c_str()), Number(2), Word("\xC3\xA9t\xC3\xA9"),
                                     Number(3), Word("")},
                                    true)));
    EXPECT_EQ(Text(QStringLiteral("run_M2_R0.csv")), "X,Y\n1,0\n2," + longWord + "\n3,1\n4,\xC3\xA9t\xC3\xA9\n5,2\n6,\n");
}

TEST_F(OTKPublishTest, RunFilesUseAPointUnderACommaLocale)
{
    // Copied into a string, because a later setlocale call may overwrite the text that the
    // returned pointer refers to.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    const char* german = std::setlocale(LC_ALL, "de_DE.UTF-8");
    if (german == nullptr)
        german = std::setlocale(LC_ALL, "de_DE");
    if (german == nullptr)
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    // The result is kept and checked after the locale is restored. An ASSERT here would leave the
    // test early and pass the German locale on to the tests that follow.
    const bool published = Publish(SensorMeasurement(QStringLiteral("#1"), {0.5, 1234.25}));
    std::setlocale(LC_ALL, before.c_str());
    ASSERT_TRUE(published);
    EXPECT_EQ(Text(QStringLiteral("run_M2_R0.csv")), "X,Y\n1,0.5\n2,1234.25\n");
}

TEST_F(OTKPublishTest, NumbersThatAreNotFiniteAreWrittenAsNull)
{
    Otk file;
    Otk::Measurement m = Otk::MakeMeasurement(QStringLiteral("#1"), 3, QStringLiteral("M"), {});
    Otk::UnitList units;
    Otk::UnitProperties odd = Unit(768);
    // JSON has no NaN or infinity, and rapidjson's Writer refuses both by default, so the handler
    // has to put null in their place to keep the document valid.
    odd.accuracy = std::numeric_limits<double>::quiet_NaN();
    odd.defaultMaximum = std::numeric_limits<double>::infinity();
    units.units = {odd};
    m.data->general.units = units;
    file.measurements = {m};
    ASSERT_TRUE(Publish(file));
    const rapidjson::Value& unit = Measurement(2)["unitList"][0];
    EXPECT_TRUE(unit["accuracy"].IsNull());
    EXPECT_TRUE(unit["defaultRangeMaximum"].IsNull());
    // The finite members of the same unit are not affected.
    EXPECT_EQ(unit["unitId"].GetInt(), 768);
}

TEST_F(OTKPublishTest, AFileThatCannotBeWrittenFailsThePublish)
{
    // A folder with the name of the file makes opening it for writing fail on any platform,
    // without a change of permissions.
    ASSERT_TRUE(QDir().mkpath(Config() + QStringLiteral("/experiment.json")));
    EXPECT_FALSE(Publish(SensorMeasurement(QStringLiteral("#1"), {1})));
    EXPECT_EQ(FailedPath(), (Config() + QStringLiteral("/experiment.json")).toStdString());
    // The run files are written before experiment.json, so this one is already there when the
    // publish fails.
    EXPECT_TRUE(Exists(QStringLiteral("run_M2_R0.csv")));

    ASSERT_TRUE(QDir(Config()).rmdir(QStringLiteral("experiment.json")));
    // The run file left by the first attempt has to go before a folder of that name can take its
    // place.
    ASSERT_TRUE(QFile::remove(Config() + QStringLiteral("/run_M2_R0.csv")));
    ASSERT_TRUE(QDir().mkpath(Config() + QStringLiteral("/run_M2_R0.csv")));
    EXPECT_FALSE(Publish(SensorMeasurement(QStringLiteral("#1"), {1})));
    // FailedPath names the file that failed this time, not the one of the attempt before.
    EXPECT_EQ(FailedPath(), (Config() + QStringLiteral("/run_M2_R0.csv")).toStdString());

    ASSERT_TRUE(QDir(Config()).rmdir(QStringLiteral("run_M2_R0.csv")));
    EXPECT_TRUE(Publish(SensorMeasurement(QStringLiteral("#1"), {1})));
    // A successful publish clears the path that the failed one left in the same handler.
    EXPECT_TRUE(FailedPath().empty());
}

TEST_F(OTKPublishTest, TheGeneralDataOfTheDataPartIsReadFirst)
{
    Otk file;
    Otk::Measurement m = Otk::MakeMeasurement(QStringLiteral("#1"), 3, QStringLiteral("Measured"), {});
    Otk::Calculation calc;
    calc.name = QStringLiteral("Calc");
    calc.expression = QStringLiteral("1");
    // The calculation part brings general data of its own under another name, so the result tells
    // which part was read first.
    Otk::GeneralData general;
    general.name = QStringLiteral("Calculated");
    calc.general = general;
    m.calculation = calc;
    file.measurements = {m};
    ASSERT_TRUE(Publish(file));
    const rapidjson::Value& entry = Measurement(2);
    EXPECT_STREQ(entry["measurementName"].GetString(), "Measured");
    const std::vector<std::string> keys = Keys(entry);
    // Both names are written, and lookup by key returns the first, the one of the data part. So
    // the order of reading decides what a reader of the document sees.
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "measurementName"), 2);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "runList"), 1);
    EXPECT_EQ(keys.back(), "calculationInformation");
}
