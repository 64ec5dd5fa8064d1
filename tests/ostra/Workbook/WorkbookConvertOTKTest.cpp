// Oldest-format files converted by the workbook manager into "main.xml" and
// opened again in the reset engine.
#include "PageText.h"
#include "Workbook/WorkbookEngineFixture.h"

#include "DomChildren.h"
#include "HardwareCatalogueFolder.h"
#include "LogCapture.h"
#include "OtkExperimentFixture.h"
#include "ScriptedExperimentImport.h"

#include "Conditions/ICondition.h"
#include "DataSets/IDataInfo.h"
#include "DataSets/IDataRead.h"
#include "ExperimentControl/IExperimentControl.h"
#include "Model/ICalculationExpressionAccess.h"
#include "Model/ICalculationManager.h"
#include "Parameters/IDataParameterControl.h"
#include "Settings/ZExperimentSettings.h"
#include "Sources/IDataMeasurement.h"
#include "Values/ZStringValue.h"
#include "Zelka/IZelka.h"
#include "Zelka/ISensor.h"
#include "import/OTKHandler.h"

#include <QDomDocument>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <map>
#include <vector>

using Otk = OstranaTest::OtkExperimentFixture;

namespace {

// One data set as the opened repository holds it.
struct OpenedSet
{
    QString name;
    // Taken from the set's data group number, so sets that belong to one run carry the same value.
    unsigned int run = 0;
    // Each pair is the independent value and the measured value of one row, in row order.
    std::vector<std::pair<double, double>> values;
    // The doubles are compared exactly, which suits values such as 1.5 that pass through
    // unchanged. Times computed from a sampling period are compared with a tolerance in the tests
    // instead.
    bool operator==(const OpenedSet& o) const { return name == o.name && run == o.run && values == o.values; }
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// OpenedSet. A failed comparison then prints, for example, "1 run 1: (0, 1.5) (1, 2.5)" instead of
// raw bytes.
std::ostream& operator<<(std::ostream& out, const OpenedSet& set)
{
    out << set.name.toStdString() << " run " << set.run << ":";
    for (const auto& v : set.values)
        out << " (" << v.first << ", " << v.second << ")";
    return out;
}

// Every experiment part of the catalogue's sensors, and runs of each kind.
Otk FullExperiment()
{
    Otk file;
    // The 40 is repeated in the "#1" measurement below, which ties that measurement to this
    // sensor.
    Otk::Sensor temperature = Otk::MakeSensor(40, 7, 0.1);
    // The datasheet calls the quantity "Temp" while the measurement is called "Temperature". The
    // difference lets a test tell which of the two names the opened experiment shows.
    temperature.datasheet = Otk::DatasheetImage(7, "Temperature", {{1, {"Temp", "C"}}});
    file.sensors = {temperature};
    file.timers = {Otk::MakeTimer(6, 41, {0.25})};

    // The second run is split into two blocks, {20, 21} and {22}. They have to come back as one
    // set of three values at times 0, 0.1 and 0.2, so the time must keep counting across the block
    // border.
    Otk::Measurement temp = Otk::MakeMeasurement(
        "#1", 40, "Temperature", {Otk::MakeRun(1, 0.1, {{7, 8, 9, 10, 11}}), Otk::MakeRun(2, 0.1, {{20, 21}, {22}})});
    // With a period of -1.0 the block holds positions and values in turn: {0, 1.5, 1, 2.5} opens
    // as (0, 1.5) and (1, 2.5). A block here therefore needs an even number of entries.
    Otk::Measurement height = Otk::MakeMeasurement(
        "DMVAR#1", 3, "Height", {Otk::MakeRun(1, -1.0, {{0, 1.5, 1, 2.5}}), Otk::MakeRun(2, -1.0, {{0, 3.5}})});
    Otk::VariableProperties unit;
    unit.unitName = "cm";
    height.data->general.variable = unit;
    Otk::Measurement notes = Otk::MakeMeasurement("DMVAR#2", 3, "Notes", {Otk::MakeRun(1, -1.0, {})}, true);
    // The run is made without values and its block is set by hand, because the entries pair an
    // optional number with a text: a position first, then "red" without a number. The opened set
    // is expected to exist but to hold no rows.
    notes.data->runs[0].values.blocks = {{{0.0, QString()}, {std::nullopt, QStringLiteral("red")}}};
    // The expression uses the name from the file. After opening, the source is called "Temp", so
    // the expression has to follow the measurement and not keep the old text.
    Otk::Measurement doubled = Otk::MakeCalculation("Doubled", "2*Temperature");
    file.measurements = {temp, height, notes, doubled};

    // The 2.9 is a stop time in minutes that counts as whole minutes: it becomes 2 minutes, which
    // experiment control shows as a threshold of 120.
    file.sampling = Otk::MakeSampling(3, 1, 2, 2, 2.9, 257);
    return file;
}

} // namespace

// Adds the conversion steps to the engine fixture. A test writes a file with Input, converts it
// with Convert, reads the ids it needs from MainDocument, and calls Reopen before it asks Sets for
// the repository's values. Everything that touches the manager or the repository goes through
// RunOnEngine; results are copied into locals and checked afterwards where possible.
class WorkbookConvertOTKTest : public WorkbookEngineTest
{
protected:
    void SetUp() override
    {
        // The catalogue singletons load this test's catalogue when the engine starts.
        OstranaTest::HardwareCatalogueFolder::Reset();
        // Both the catalogue and the strings file must be in place before the base SetUp below,
        // since that call starts the engine.
        mCatalogueXml = QByteArray(Otk::kCatalogue);
        ASSERT_TRUE(OstraTest::WriteFile(mResources.path() + QStringLiteral("/Sensors/DatasheetStrings_enu.txt"),
                                         QByteArray(Otk::kStrings)));
        WorkbookEngineTest::SetUp();
    }

    void TearDown() override
    {
        // The engine is shut down before the catalogue is reset, the reverse of the order in
        // SetUp, so nothing running still uses the catalogue. The reset keeps this test's
        // catalogue from reaching the next one.
        WorkbookEngineTest::TearDown();
        OstranaTest::HardwareCatalogueFolder::Reset();
    }

    // The counter gives each call its own file, lab1.otk, then lab2.otk, so a test can convert
    // several inputs. A failed write is recorded, but the path is still returned.
    QString Input(const Otk& file)
    {
        const QString path = mInputs.path() + QStringLiteral("/lab%1.otk").arg(++mCount);
        EXPECT_TRUE(file.Write(path));
        return path;
    }
    // The result starts as false, so a conversion that never ran on the engine thread counts as
    // failed. The JSON pages are dropped here; a test that needs them calls the manager itself.
    bool Convert(const QString& path)
    {
        bool result = false;
        EXPECT_TRUE(RunOnEngine([&] {
            rapidjson::Document pages;
            result = mManager->ConvertOTKExperiment(path.toStdString(), "1.0", pages);
        }));
        return result;
    }
    // Reads main.xml from disk on each call, so the document shows the latest conversion. Copies
    // taken earlier do not change.
    QDomDocument MainDocument()
    {
        QDomDocument document;
        EXPECT_TRUE(document.setContent(MainXml()));
        return document;
    }
    // Loads the converted main.xml into the running engine. Until this is called the repository
    // holds none of the converted measurements, and Sets would find nothing under their ids.
    bool Reopen()
    {
        bool read = false;
        EXPECT_TRUE(RunOnEngine([&] { read = mManager->ReloadExperimentXML(true); }));
        return read;
    }
    // Every set of the measurement with that id, in the repository's order.
    std::vector<OpenedSet> Sets(const ExperimentUID& id)
    {
        std::vector<OpenedSet> sets;
        EXPECT_TRUE(RunOnEngine([&] {
            // An unknown id yields an empty list without a test failure, so callers check the size
            // before they index into the result.
            ZData::IDataMeasurement* measurement = ZData::Repository()->GetDataMeasurement(id);
            if (!measurement)
                return;
            QList<ExperimentUID> ids;
            measurement->GetDataSetIDList(ids, ZData::DataSetFilter::NormalSets);
            for (const ExperimentUID& set : ids) {
                ZData::IDataInfo* info = measurement->GetDataInfo(set);
                ZData::IDataRead* read = info ? info->GetDataRead() : nullptr;
                // A set without info or reader is left out of the result, so a missing set shows
                // up as a wrong count.
                if (!read)
                    continue;
                OpenedSet opened;
                opened.name = info->GetName();
                opened.run = info->GetDataGroupNumber();
                for (unsigned int i = 0; i < read->GetDataSize(); ++i) {
                    // Both columns are read with the same index, which keeps each value with its
                    // own position. The loop length comes from the data column.
                    ZDataValue x, y;
                    read->GetIndependentValueAtIndex(i, x);
                    read->GetDataAtIndex(i, y);
                    opened.values.emplace_back(x.GetValue(), y.GetValue());
                }
                sets.push_back(opened);
            }
        }));
        return sets;
    }

    // Removes the written files when the fixture is destroyed.
    QTemporaryDir mInputs;
    int mCount = 0;
};

TEST_F(WorkbookConvertOTKTest, TheConvertedDocumentHasEverySectionInOrderAndRecordsTheFileVersion)
{
    // A table of contents left from earlier must not survive a successful conversion. The test for
    // files that do not load checks the opposite: there it stays.
    ASSERT_TRUE(OstraTest::WriteFile(Config() + "toc.json", "{}"));
    const QString path = Input(FullExperiment());
    ASSERT_TRUE(Convert(path));
    EXPECT_FALSE(QFile::exists(Config() + "toc.json"));

    const QDomElement root = MainDocument().documentElement();
    EXPECT_EQ(root.tagName(), "OstraExperiment");
    // Comparing the whole list checks the order as well as the presence of the sections, and fails
    // on an extra one.
    EXPECT_EQ(ChildNames(root), (QStringList{"Header", "NameFactory", "Hardware", "DataRepository",
                                             "CalculationManager", "ExperimentControl", "Workbook"}));
    const QDomElement header = root.firstChildElement("Header");
    EXPECT_EQ(header.attribute("Version"), "1.0");
    EXPECT_EQ(header.attribute("ImportedFileName"), path);
    EXPECT_FALSE(header.hasAttribute("Language"));
    EXPECT_FALSE(root.firstChildElement("NameFactory").isNull());

    rapidjson::Document version;
    // The inner ASSERT leaves just the lambda, so the member is checked again outside before it is
    // read; RapidJSON does not allow reading a missing member through operator[] on a const or
    // non-const value.
    ASSERT_TRUE(RunOnEngine([&] { ASSERT_TRUE(mManager->getVersionInfoJson(version)); }));
    ASSERT_TRUE(version.HasMember("appVersionSave"));
    // Differs on purpose from the "1.0" passed to the conversion, which is what the header's
    // Version attribute holds.
    EXPECT_STREQ(version["appVersionSave"].GetString(), "2.3.1");
}

TEST_F(WorkbookConvertOTKTest, TheConvertedExperimentOpensWithEveryValueInPlace)
{
    auto calculations = [] {
        int count = -1;
        // The count starts at -1, a value no real count has, so a call that did not run cannot
        // pass for an empty repository.
        EXPECT_TRUE(RunOnEngine([&] {
            count = ZData::Repository()->GetNumDataSources(ZData::DataSourceType::CalculationMeasurement);
        }));
        return count;
    };
    const int before = calculations();
    ASSERT_TRUE(Convert(Input(FullExperiment())));
    // The conversion leaves the running engine's repository as it was.
    EXPECT_EQ(calculations(), before);
    const QDomDocument document = MainDocument();
    // Keyed by name, so two sources with the same name would collapse into one entry and the size
    // check below would fail. That check also matters because operator[] would quietly add a null
    // element for a missing name.
    std::map<QString, QDomElement> sources;
    for (const QDomElement& source :
         ChildElements(document.documentElement().firstChildElement("DataRepository"), "DataSource"))
        sources[source.attribute("MeasurementName")] = source;
    ASSERT_EQ(sources.size(), 4u);
    // The ids are taken from the written document before it is opened. Finding the measurements
    // under them afterwards shows that opening keeps the ids.
    const ExperimentUID temperature(sources["Temperature"].attribute("EUID"));
    const ExperimentUID height(sources["Height"].attribute("EUID"));
    const ExperimentUID notes(sources["Notes"].attribute("EUID"));
    const ExperimentUID doubled(sources["Doubled"].attribute("EUID"));
    ASSERT_FALSE(temperature.isNull());
    ASSERT_FALSE(doubled.isNull());

    ASSERT_TRUE(Reopen());

    std::vector<OpenedSet> temperatureSets = Sets(temperature);
    ASSERT_EQ(temperatureSets.size(), 2u);
    EXPECT_EQ(temperatureSets[0].name, "1");
    EXPECT_EQ(temperatureSets[0].run, 1u);
    ASSERT_EQ(temperatureSets[0].values.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        // The times are computed from the period, and 0.1 * 3 is not exactly 0.3 in binary, hence
        // the tolerance. The values 7 to 11 are whole numbers and must match exactly.
        EXPECT_NEAR(temperatureSets[0].values[i].first, 0.1 * i, 1e-12);
        EXPECT_EQ(temperatureSets[0].values[i].second, 7.0 + i);
    }
    EXPECT_EQ(temperatureSets[1].run, 2u);
    ASSERT_EQ(temperatureSets[1].values.size(), 3u);
    EXPECT_EQ(temperatureSets[1].values[2].second, 22.0);
    EXPECT_NEAR(temperatureSets[1].values[2].first, 0.2, 1e-12);

    const std::vector<OpenedSet> heightSets = Sets(height);
    EXPECT_EQ(heightSets, (std::vector<OpenedSet>{{"1", 1, {{0, 1.5}, {1, 2.5}}}, {"2", 2, {{0, 3.5}}}}));

    const std::vector<OpenedSet> noteSets = Sets(notes);
    ASSERT_EQ(noteSets.size(), 1u);
    EXPECT_TRUE(noteSets[0].values.empty()) << "the texts are not kept";

    QString temperatureName, heightName, heightUnit, doubledExpression;
    ExperimentUID expressionSource;
    // Zero differs from both expected units, so a lambda that ends early cannot make the unit
    // checks pass.
    ZData::UnitType::Enum temperatureUnit = ZData::UnitType::Enum(0), heightBase = ZData::UnitType::Enum(0);
    int runs = 0;
    // The pointers are used on the engine thread and plain copies are carried out. An ASSERT in
    // here ends the lambda but not the test, so the checks below then run on the initial values
    // and fail too.
    ASSERT_TRUE(RunOnEngine([&] {
        ZData::IRepository* repository = ZData::Repository();
        ZData::IDataSource* t = repository->GetDataMeasurement(temperature);
        ZData::IDataSource* h = repository->GetDataMeasurement(height);
        ASSERT_NE(t, nullptr);
        ASSERT_NE(h, nullptr);
        temperatureName = t->GetLongName();
        temperatureUnit = t->GetDefaultUnit();
        heightName = h->GetLongName();
        heightUnit = h->GetDefaultUnitString();
        heightBase = h->GetBaseUnit();
        ASSERT_NE(repository->GetDataMeasurement(doubled), nullptr) << "the calculation has its data source";
        ZCalcParserLib::ICalculationExpressionAccess* expression =
                ZCalcParserLib::CalculationManager()->GetCalcExpression(doubled);
        ASSERT_NE(expression, nullptr);
        expressionSource = expression->GetExpressionDataSourceID();
        doubledExpression = expression->GetExpressionString(false, false, false, false);
        ZData::IDataParameterControl* control = ZData::RunParameterControl();
        for (unsigned int run = 1; run <= 3; ++run)
            runs += control->RunParameterSetExists(run) ? int(run) : 0;
    }));
    // A sensor measurement is named by its sensor's datasheet.
    EXPECT_EQ(temperatureName, "Temp");
    EXPECT_EQ(int(temperatureUnit), 0x0F00);
    EXPECT_EQ(heightName, "Height");
    EXPECT_EQ(heightUnit, "cm");
    EXPECT_EQ(int(heightBase), -1);
    // The expression and its data source share one id, so either can be found from the other.
    EXPECT_EQ(expressionSource, doubled);
    EXPECT_TRUE(doubledExpression.contains("[" + temperatureName + "]")) << doubledExpression.toStdString();
    EXPECT_EQ(runs, 1 + 2) << "runs 1 and 2";
}

TEST_F(WorkbookConvertOTKTest, TheSamplingOptionsAndTheSensorsOpenIntoExperimentControlAndHardware)
{
    ASSERT_TRUE(Convert(Input(FullExperiment())));
    const QDomElement root = MainDocument().documentElement();
    // The unnamed firstChildElement steps into whichever element comes first under
    // ExperimentControl; the settings lie one level below it.
    const QDomElement settings =
        root.firstChildElement("ExperimentControl").firstChildElement().firstChildElement("ExperimentSettings");
    EXPECT_EQ(settings.firstChildElement("CommonSamplingRate").attribute("Value"), "120");
    EXPECT_EQ(settings.firstChildElement("CommonSamplingRate").attribute("Units"), "256");
    // Every sensor the section names, with its measurements' ids.
    std::map<QString, std::pair<int, QStringList>> written;
    // Searches at any depth, so sensors nested inside other hardware elements are found too.
    const QDomNodeList elements = root.firstChildElement("Hardware").elementsByTagName("Sensor");
    for (int i = 0; i < elements.count(); ++i) {
        const QDomElement sensor = elements.at(i).toElement();
        QStringList measurements;
        for (const QDomElement& m : ChildElements(sensor, "Measurement"))
            measurements << m.attribute("EUID");
        // Maps a sensor's id to its sensor number and the ids of its measurements. The same shape
        // is filled from the opened hardware below, so one comparison covers everything.
        written[sensor.attribute("EUID")] = {sensor.attribute("ID").toInt(), measurements};
    }
    ASSERT_EQ(written.size(), 4u) << "the temperature sensor, the timer and its two adapters";
    ASSERT_TRUE(Reopen());

    double rate = 0, stop = 0;
    bool stopActive = false;
    std::map<QString, std::pair<int, QStringList>> opened;
    ASSERT_TRUE(RunOnEngine([&] {
        auto* current = static_cast<ExperimentControls::ZExperimentSettings*>(
                ExperimentControls::ExperimentControl()->GetCurrentSettings());
        ASSERT_NE(current, nullptr);
        rate = current->GetCommonSamplingRate().GetValue();
        Conditions::ICondition* condition = current->GetStopCondition();
        ASSERT_NE(condition, nullptr);
        stopActive = condition->GetActive();
        stop = condition->GetValueThreshold().GetValue();
        Zelka::IZelka* hardware = Zelka::Hardware();
        for (const auto& entry : written) {
            Zelka::ISensor* sensor = hardware->GetSensor(ExperimentUID(entry.first));
            // Sensors and measurements that the hardware does not know are left out of the opened
            // map, so anything lost makes it differ from the written one. Walking the written ids
            // keeps their order, so the hardware's own order does not matter.
            if (!sensor)
                continue;
            QStringList measurements;
            for (const QString& id : entry.second.second)
                if (hardware->GetMeasurement(ExperimentUID(id)))
                    measurements << id;
            opened[entry.first] = {sensor->GetSensorID(), measurements};
        }
    }));
    EXPECT_DOUBLE_EQ(rate, 120.0);
    EXPECT_TRUE(stopActive);
    EXPECT_DOUBLE_EQ(stop, 120.0) << "2.9 minutes stop after two";
    EXPECT_EQ(opened, written);
}

TEST_F(WorkbookConvertOTKTest, AFileThatDoesNotLoadConvertsNothing)
{
    // The recognisable content makes visible whether a failed conversion touched the earlier
    // experiment.
    ASSERT_TRUE(OstraTest::WriteFile(Config() + "main.xml", "<OstraExperiment><Kept/></OstraExperiment>"));
    ASSERT_TRUE(OstraTest::WriteFile(Config() + "toc.json", "{}"));
    const QString cut = Input(FullExperiment());
    QFile file(cut);
    // Three bytes remain, so the file exists but cannot be read as an experiment. The loop pairs
    // it with a path where no file exists, and both must end the same way.
    ASSERT_TRUE(file.resize(3));
    for (const QString& path : {mInputs.path() + QStringLiteral("/missing.otk"), cut}) {
        LogCapture log;
        EXPECT_FALSE(Convert(path));
        // Other log lines are allowed; exactly one may name the file.
        const QStringList lines = log.Lines().filter(path);
        ASSERT_EQ(lines.size(), 1) << log.Lines().join("\n").toStdString();
        EXPECT_TRUE(lines[0].contains("compartment error 1")) << lines[0].toStdString();
        EXPECT_EQ(MainXml(), QByteArray("<OstraExperiment><Kept/></OstraExperiment>"));
        EXPECT_TRUE(QFile::exists(Config() + "toc.json"));
    }
}

TEST_F(WorkbookConvertOTKTest, AnImporterThatThrowsWritesNothingAndIsLeftToItsOwner)
{
    int destructions = 0;
    // Starts as true, so the false expected below can only come from the call itself.
    bool result = true;
    QStringList calls;
    {
        LogCapture log;
        ASSERT_TRUE(RunOnEngine([&] {
            OstranaTest::ScriptedExperimentImport importer(&destructions);
            importer.mThrowIn = "DataRepository";
            result = mManager->ConvertOTKxExperiment(&importer, "old.otk2");
            calls = importer.mCalls;
            // Read while the importer is still in scope: a count of 1 here would mean that the
            // manager had destroyed an object it does not own. After the lambda the count must be
            // exactly 1, from the stack object going out of scope.
            EXPECT_EQ(destructions, 0);
        }));
        EXPECT_EQ(log.Count("Exception importing experiment file"), 1);
    }
    EXPECT_FALSE(result);
    EXPECT_EQ(destructions, 1);
    // The throwing section is the last one asked for; the three that would follow are not called.
    EXPECT_EQ(calls, (QStringList{"Header", "Hardware", "DataRepository"}));
    EXPECT_FALSE(QFile::exists(Config() + "main.xml"));

    bool written = false;
    ASSERT_TRUE(RunOnEngine([&] {
        // The same manager is used again with an importer that does not throw, which shows that
        // the failure left it able to convert.
        OstranaTest::ScriptedExperimentImport importer;
        written = mManager->ConvertOTKxExperiment(&importer, "old.otk2");
        calls = importer.mCalls;
    }));
    EXPECT_TRUE(written);
    EXPECT_EQ(calls, (QStringList{"Header", "Hardware", "DataRepository", "CalculationManager", "ExperimentControl",
                                  "Workbook"}));
    const QDomElement root = MainDocument().documentElement();
    EXPECT_EQ(root.firstChildElement("Header").attribute("ImportedFileName"), "old.otk2");
    EXPECT_FALSE(root.firstChildElement("Workbook").firstChildElement("MarkerWorkbook").isNull());
}

TEST_F(WorkbookConvertOTKTest, TwoConversionsWriteTheSameTimeBaseIds)
{
    // Holds four ids, master and timer of the first conversion, then master and timer of the
    // second. Equal kinds are therefore two places apart: 0 with 2, and 1 with 3.
    QStringList ids;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(Convert(Input(FullExperiment())));
        const QDomElement repository = MainDocument().documentElement().firstChildElement("DataRepository");
        ids << repository.firstChildElement("MasterTimeMeasurement").attribute("EUID")
            << repository.firstChildElement("DataTimerMeasurement").attribute("EUID");
    }
    EXPECT_EQ(ids[0], ids[2]);
    EXPECT_EQ(ids[1], ids[3]);
    // Two missing attributes would compare equal as well, so the id must also have content.
    EXPECT_FALSE(ids[0].isEmpty());
}


namespace {

// Copies a handler's response into a string of the caller. The string is not owned and must
// outlive the completion and its clones.
class ReplyCompletion : public ICallbackWithOutput<HandlerArgs>
{
public:
    explicit ReplyCompletion(std::string* reply)
        : mReply(reply)
    {
    }
    void Invoke(HandlerArgs args) override { *mReply = args.response; }
    // The clone shares the target string, so it does not matter which copy the handler invokes.
    ReplyCompletion* Clone() const override { return new ReplyCompletion(mReply); }

private:
    std::string* mReply;
};

// Wraps a display as a page item. All items get the same rectangle, and the bundle is set even
// when there are no properties, as for the image and the text.
Otk::PlacedItem PlacedDisplay(const Otk::Display& display, const std::vector<Otk::Property>& properties)
{
    Otk::PlacedItem item;
    item.className = QStringLiteral("Factory");
    item.rect = Otk::Rect{0, 0, 199, 99};
    item.display = display;
    Otk::Bundle bundle;
    bundle.properties = properties;
    item.bundle = bundle;
    return item;
}

// Entries of the table of contents without the placed files' paths, which
// lie in each twin's own folder.
void DropFilePaths(rapidjson::Value& pages)
{
    for (auto& page : pages.GetArray())
        for (auto& entry : page["items"].GetArray())
            entry.RemoveMember("filePath");
}

// Members are written in their stored order, so comparing two results also compares member order.
std::string CompactJson(const rapidjson::Value& value)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return buffer.GetString();
}

} // namespace

TEST_F(WorkbookConvertOTKTest, TheDirectConversionGivesTheFileHandlersPagesInTheCurrentForm)
{
    Otk file = FullExperiment();
    file.hasWorkbook = true;
    Otk::Property height;
    height.scope = 3;
    height.name = QStringLiteral("DMVAR#1");
    height.run = 1;
    height.standardMeasurementId = 4;
    height.unitId = 5;
    Otk::Property time;
    time.scope = 7;
    time.name = QStringLiteral("#0");
    Otk::Display digits;
    digits.digits = Otk::Digits();
    Otk::Display graph;
    graph.graph = Otk::LineGraph();
    Otk::Display bar;
    bar.bar = Otk::BarGraph();
    Otk::Display image;
    image.image = Otk::Image(QStringLiteral("png"), Otk::PngBytes());
    Otk::Display text;
    text.text = QStringLiteral("Notes");
    Otk::Page page;
    page.name = QStringLiteral("One");
    page.rect = Otk::Rect{0, 0, 799, 599};
    // The order matters to the indexes below: digits 0, graph 1, bar 2, image 3, text 4.
    page.items = {PlacedDisplay(digits, {height}), PlacedDisplay(graph, {time, height}), PlacedDisplay(bar, {time, height}),
                  PlacedDisplay(image, {}), PlacedDisplay(text, {})};
    file.pages = {page, page};
    const QString path = Input(file);

    rapidjson::Document converted;
    bool result = false;
    // Calls the manager directly because Convert throws away the pages that this test compares.
    ASSERT_TRUE(RunOnEngine([&] { result = mManager->ConvertOTKExperiment(path.toStdString(), "1.0", converted); }));
    ASSERT_TRUE(result);

    std::string reply;
    PageText::Send(&OTKHandler::handle,
                   R"({"id":"t","object":"OTKHandler","sessionId":"otk-twin","method":"open","params":{"filePath":)" +
                   CompactJson(rapidjson::Value(path.toUtf8().constData(), converted.GetAllocator())) +
                   R"(,"appVersion":"1.0"}})",
                   HandlerCallbackFunction(new ReplyCompletion(&reply)));
    rapidjson::Document opened;
    opened.Parse(reply.c_str());
    ASSERT_TRUE(opened.IsObject() && opened.HasMember("result")) << reply;
    rapidjson::Value& handlerPages = opened["result"]["workbookPages"];
    ASSERT_TRUE(converted.HasMember("workbookPages"));
    // The converter places its images in the workbook's images folder.
    const std::string placed = converted["workbookPages"][0]["items"][3]["filePath"].GetString();
    // Searching backwards from position 0 can match only at the start, so a result of 0 means that
    // the path begins with the images folder.
    EXPECT_EQ(placed.rfind(mManager->mWorkbookPath + "/EPUB/images/", 0), 0u) << placed;
    EXPECT_TRUE(QFile::exists(QString::fromStdString(placed)));
    DropFilePaths(handlerPages);
    DropFilePaths(converted["workbookPages"]);
    EXPECT_EQ(CompactJson(converted["workbookPages"]), CompactJson(handlerPages));

    const rapidjson::Value& handlerItems = opened["result"]["workbookJsonPages"][0]["items"];
    const rapidjson::Value& items = converted["workbookJsonPages"][0]["items"];
    ASSERT_EQ(handlerItems.Size(), 5u);
    // No bar-graph item in the current form.
    ASSERT_EQ(items.Size(), 4u);
    EXPECT_STREQ(handlerItems[2]["displayType"].GetString(), "BARGRAPH");
    // The file's run 1 appears as activeRunIndex 0.
    EXPECT_EQ(CompactJson(handlerItems[0]), R"({"displayType":"DIGITS","measurementIndex":3,"activeRunIndex":0,)"
                                            R"("standardMeasurementId":-2,"unitId":-2})");
    const rapidjson::Value& digitsItem = items[0];
    // The current form names the measurement, its unit and its id where the handler's form has an
    // index and unit numbers. The unit "cm" comes from the variable's own properties.
    EXPECT_STREQ(digitsItem["measurementName"].GetString(), "Height");
    EXPECT_STREQ(digitsItem["unitName"].GetString(), "cm");
    EXPECT_EQ(digitsItem["unitType"].GetInt(), 32768);
    EXPECT_EQ(std::string(digitsItem["measurementEUID"].GetString()).size(), 38u);
    EXPECT_FALSE(digitsItem.HasMember("measurementIndex"));
    EXPECT_FALSE(digitsItem.HasMember("unitId"));
    EXPECT_STREQ(items[1]["xAxisList"][0]["measurementName"].GetString(), "Time");
    // The graph and the digits show the same variable, so both items must carry the same id.
    EXPECT_STREQ(items[1]["yAxisList"][0]["measurementEUID"].GetString(), digitsItem["measurementEUID"].GetString());
    // Without the bar graph the later items move up by one, so the text is item 3 here and item 4
    // in the handler's list.
    EXPECT_EQ(CompactJson(items[3]), CompactJson(handlerItems[4]));
}
