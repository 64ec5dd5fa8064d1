// Both older experiment-file formats opened end to end as the page does it:
// an oldest-format file through OTKHandler "open", the pages written from its
// reply and "completeOTK2Conversion"; a zipped-format archive through the
// workbook "open". Every value of the file is then read from the engine.
#include "PageText.h"
#include "Workbook/WorkbookRequests.h"

#include "DomChildren.h"
#include "HardwareCatalogueFolder.h"
#include "OtkExperimentFixture.h"
#include "ZippedWorkbookWriter.h"
#include "import/OTKHandler.h"

#include "Conditions/ICondition.h"
#include "ExperimentControl/IExperimentControl.h"
#include "Settings/ZExperimentSettings.h"
#include "Values/ZStringValue.h"

#include <QDirIterator>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QThread>

#include <set>

using Otk = OstranaTest::OtkExperimentFixture;
using OstranaTest::JsonValue;
using W = OstranaTest::ZippedWorkbookWriter;

namespace {

// Writes a handler's reply text into a string the caller owns. The string must outlive this object
// and its clones, since they hold only its address.
class Completion : public ICallbackWithOutput<HandlerArgs>
{
public:
    explicit Completion(std::string* reply)
        : mReply(reply)
    {
    }
    void Invoke(HandlerArgs args) override { *mReply = args.response; }
    // A clone keeps the same target pointer, so whichever copy gets invoked, the reply lands in
    // the one string the test reads.
    Completion* Clone() const override { return new Completion(mReply); }

private:
    std::string* mReply;
};

// Serialises a value with no added whitespace. WritePages uses it to put single members of a reply
// on disk as files of their own.
std::string Compact(const rapidjson::Value& value)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

// Names one property of a bundle. Without a run the property stays unbound to one, as in the
// fixture's table; the graph and the digits pass a run number.
Otk::Property Prop(int scope, const char* name, std::optional<int> run = std::nullopt)
{
    Otk::Property p;
    p.scope = scope;
    p.name = QString::fromUtf8(name);
    p.run = run;
    return p;
}

// Every item gets the same rectangle and a bundle, even when the property list is empty. An item
// that must have no bundle has to reset it afterwards, as the fixture's picture does.
Otk::PlacedItem Placed(const char* className, const Otk::Display& display, const std::vector<Otk::Property>& properties)
{
    Otk::PlacedItem item;
    item.className = QString::fromUtf8(className);
    item.rect = Otk::Rect{0, 0, 99, 99};
    item.display = display;
    Otk::Bundle bundle;
    bundle.properties = properties;
    item.bundle = bundle;
    return item;
}

// Word and Number each make one cell of a data list, so a list can mix text and numbers, which the
// plain number lists given to MakeRun cannot.
Otk::Item Word(const char* text)
{
    Otk::Item item;
    item.text = QString::fromUtf8(text);
    return item;
}

Otk::Item Number(double value)
{
    Otk::Item item;
    item.number = value;
    return item;
}

// Every member value of that name anywhere below the value.
void Collect(const rapidjson::Value& value, const char* name, std::vector<std::string>& found)
{
    if (value.IsObject()) {
        for (auto it = value.MemberBegin(); it != value.MemberEnd(); ++it) {
            // Only string values are recorded. The walk still goes down into every member, so a
            // match nested inside another match is found too.
            if (std::string(it->name.GetString()) == name && it->value.IsString())
                found.emplace_back(it->value.GetString());
            Collect(it->value, name, found);
        }
    } else if (value.IsArray()) {
        // Array elements have no name of their own; they are searched only for objects further
        // down.
        for (const rapidjson::Value& element : value.GetArray())
            Collect(element, name, found);
    }
}

// One data set as read from the engine: its run number and its (x, y) pairs in stored order. In a
// text read the words go to texts and each y is 0.0, so texts[i] belongs to values[i].first.
struct Set
{
    unsigned int run = 0;
    std::vector<std::pair<double, double>> values;
    std::vector<QString> texts;
    bool operator==(const Set& other) const
    {
        return run == other.run && values == other.values && texts == other.texts;
    }
};

} // namespace

// Drives a conversion in the order the tests rely on: WriteInput puts the file on disk, OpenOtk
// gets the reply, WritePages stores it as page files and Complete asks for the conversion. The
// Expect methods then compare main.xml, the page files and the engine's data with the fixture.
// Several helpers use ASSERT in void functions, which leaves only the helper, so callers wrap them
// in ASSERT_NO_FATAL_FAILURE to stop the test as well.
class OlderFormatsRoadTest : public WorkbookRequestTest
{
protected:
    void SetUp() override
    {
        // The catalogue and the datasheet strings are put in place before the base SetUp runs, so
        // that everything it starts already finds them.
        OstranaTest::HardwareCatalogueFolder::Reset();
        mCatalogueXml = QByteArray(Otk::kCatalogue);
        ASSERT_TRUE(OstraTest::WriteFile(mResources.path() + QStringLiteral("/Sensors/DatasheetStrings_enu.txt"),
                                         QByteArray(Otk::kStrings)));
        WorkbookRequestTest::SetUp();
    }
    void TearDown() override
    {
        // Reverse order of SetUp: the base is torn down first, and the catalogue folder is reset
        // only after that.
        WorkbookRequestTest::TearDown();
        OstranaTest::HardwareCatalogueFolder::Reset();
    }

    // The fixture file: a temperature sampled every 0.1 s in runs 1 and 2, a
    // height and a colour entered by hand, twice the temperature, sampling
    // every second that stops after 30 s, and pages with a graph, digits, a
    // table and an image, a journal and captured images.
    static Otk Fixture()
    {
        Otk file;
        // The 40 is repeated by the temperature measurement, by the variable's scope and by the
        // page properties for "#1"; they must change together. The 7 is the sensor ID that
        // ExpectFixtureValues looks for in the Hardware section.
        Otk::Sensor temperature = Otk::MakeSensor(40, 7, 0.1);
        // The datasheet's "Temp" is the name the converted data source carries, not the
        // measurement's own "Temperature"; the checks look it up as "Temp".
        temperature.datasheet = Otk::DatasheetImage(7, "Temperature", {{1, {"Temp", "C"}}});
        file.sensors = {temperature};
        // Run 2 is stored in two blocks, {20, 21} and {22}, and has to come back as one set of
        // three values: 20, 21, 22.
        Otk::Measurement temp = Otk::MakeMeasurement(
            "#1", 40, "Temperature", {Otk::MakeRun(1, 0.1, {{7, 8, 9, 10, 11}}), Otk::MakeRun(2, 0.1, {{20, 21}, {22}})});
        // Hand-entered runs hold x and y in turn: 0, 1.5, 1, 2.5 reads back as the points (0, 1.5)
        // and (1, 2.5). They have no sampling interval, hence the -1.0.
        Otk::Measurement height = Otk::MakeMeasurement(
            "DMVAR#1", 3, "Height", {Otk::MakeRun(1, -1.0, {{0, 1.5, 1, 2.5}}), Otk::MakeRun(2, -1.0, {{0, 3.5}})});
        Otk::VariableProperties unit;
        unit.unitName = "cm";
        height.data->general.variable = unit;
        Otk::Measurement colour =
            Otk::MakeMeasurement("DMVAR#2", 3, "Colour", {Otk::MakeRun(1, -1.0, {})}, true);
        // The run is created without values and filled here because its list mixes numbers with
        // words: x = 1 goes with "red" and x = 2 with "blue".
        colour.data->runs[0].values.blocks = {{Number(1), Word("red"), Number(2), Word("blue")}};
        Otk::Measurement doubled = Otk::MakeCalculation("Doubled", "2*T");
        Otk::Variable variable;
        variable.type = 5;
        variable.name = "T";
        // T is tied to the temperature by its reference "#1" and scope 40, so 2*T over run 1 (7 to
        // 11) must give 14, 16, 18, 20, 22.
        variable.reference = "#1";
        variable.scope = 40;
        doubled.calculation->variables = {variable};
        // The order matters to other tests: WhatTheHandlerLeavesOutStillConverts changes entries 0
        // and 1 by index and drops the calculation with pop_back.
        file.measurements = {temp, height, colour, doubled};
        // The 30.0 is the stop value that ExpectFixtureValues reads back as the threshold of an
        // active stop condition.
        file.sampling = Otk::MakeSampling(2, 1, 2, 2, 30.0, 256);
        file.hasWorkbook = true;

        Otk::Page first;
        first.name = QStringLiteral("Data");
        first.rect = Otk::Rect{0, 0, 799, 599};
        Otk::Display graph;
        graph.graph = Otk::LineGraph();
        graph.graph->activeRun = 1;
        Otk::Annotation note;
        note.text = Otk::TextElement();
        note.text->contents = QStringLiteral("mean");
        note.textItemBounds = Otk::Rect{110, 20, 130, 40};
        note.lockedOnBundle = 1;
        graph.graph->statistics = Otk::Statistics{{note}, 1, true};
        // The graph holds "#0" and the temperature once for each of the two runs, so both runs are
        // on the same graph.
        first.items.push_back(Placed("OstraGraphClassFactory", graph,
                                     {Prop(7, "#0", 1), Prop(40, "#1", 1), Prop(7, "#0", 2), Prop(40, "#1", 2)}));
        Otk::Display digits;
        digits.digits = Otk::Digits();
        // The digits name run 2 only, unlike the graph, which names both runs.
        first.items.push_back(Placed("OstraDigitsClassFactory", digits, {Prop(40, "#1", 2)}));
        Otk::Display table;
        table.table = Otk::Digits();
        // None of the table's three properties names a run, which covers the path where Prop
        // leaves the run out.
        first.items.push_back(Placed("OstraTableClassFactory", table,
                                     {Prop(3, "DMVAR#1"), Prop(3, "DMVAR#2"), Prop(2, "Doubled")}));
        Otk::Page second;
        second.name = QStringLiteral("Picture");
        Otk::Display image;
        image.image = Otk::Image(QStringLiteral("png"), Otk::PngBytes());
        Otk::PlacedItem picture = Placed("OstraImageClassFactory", image, {});
        // Placed has attached an empty bundle; the picture must have none at all.
        picture.bundle.reset();
        second.items = {picture};
        file.pages = {first, second};

        Otk::JournalEntry entry;
        entry.title = QStringLiteral("Notes");
        entry.image = Otk::Image(QStringLiteral("png"), Otk::PngBytes());
        file.journal = std::vector<Otk::JournalEntry>{entry};
        Otk::CapturedImage shot;
        shot.guid = 3;
        shot.name = QStringLiteral("shot");
        shot.image = Otk::Image(QStringLiteral("png"), Otk::PngBytes());
        file.capturedImages = std::vector<Otk::CapturedImage>{shot};
        return file;
    }

    // Returns the path even if writing fails. The EXPECT marks the test as failed but lets it run
    // on, because a function with a return value cannot use ASSERT.
    std::string WriteInput(const QByteArray& bytes, const QString& name)
    {
        const std::string path = Path(name);
        EXPECT_TRUE(OstraTest::WriteFile(QString::fromStdString(path), bytes));
        return path;
    }
    // OTKHandler "open"; the reply's "result", or null with the reply text in mText.
    rapidjson::Document OpenOtk(const std::string& path)
    {
        // The path and session id go through Quoted because they are placed inside JSON text,
        // where a backslash or quote would otherwise break the request.
        const std::string request = R"({"id":"r1","object":"OTKHandler","sessionId":)" + WorkbookTest::Quoted(mSession)
                                    + R"(,"method":"open","params":{"filePath":)" + WorkbookTest::Quoted(path)
                                    + R"(,"appVersion":"2.1"}})";
        // A marker that is not JSON. If no reply has arrived by the time Send returns, it stays in
        // mText, the result stays null and the failure message shows it.
        mText = "<none>";
        PageText::Send(&OTKHandler::handle, request, HandlerCallbackFunction(new Completion(&mText)));
        rapidjson::Document reply = WorkbookTest::Parsed(mText);
        // A new Document is null, and it stays so when the reply has no "result"; WritePages then
        // fails on its first check and prints mText.
        rapidjson::Document result;
        if (reply.IsObject() && reply.HasMember("result"))
            result.CopyFrom(reply["result"], result.GetAllocator());
        // The result was deep-copied into its own allocator, so it stays valid after the reply
        // document is destroyed here.
        return result;
    }
    // What the page does with the reply: the table of contents, each entry
    // with its html file, and the page documents.
    void WritePages(const rapidjson::Value& result)
    {
        ASSERT_TRUE(result.IsObject() && result.HasMember("workbookPages") && result.HasMember("workbookJsonPages"))
            << mText;
        const rapidjson::Value& entries = result["workbookPages"];
        const rapidjson::Value& pages = result["workbookJsonPages"];
        // Entries and pages are matched by position: entry i describes page document i. With
        // unequal sizes the loop would read past the shorter list.
        ASSERT_EQ(entries.Size(), pages.Size());
        rapidjson::Document toc(rapidjson::kObjectType);
        rapidjson::Value list(rapidjson::kArrayType);
        for (rapidjson::SizeType i = 0; i < entries.Size(); ++i) {
            // The entry is copied into the new document's allocator, because the reply is const
            // and the entry still has to gain a member.
            rapidjson::Value entry(entries[i], toc.GetAllocator());
            const std::string html = "page_" + std::to_string(i) + ".html";
            entry.AddMember("htmlFile", rapidjson::Value(html.c_str(), toc.GetAllocator()), toc.GetAllocator());
            list.PushBack(entry, toc.GetAllocator());
            // The page file takes the name the reply gives it, while the html name is made up from
            // the position, page_0.html for the first entry.
            const QString name = QString::fromUtf8(entries[i]["jsonFile"].GetString());
            ASSERT_TRUE(OstraTest::WriteFile(Config() + name, QByteArray::fromStdString(Compact(pages[i]))));
            // A minimal html file is enough here, as the checks in these tests read only the JSON
            // pages.
            ASSERT_TRUE(OstraTest::WriteFile(WorkingFolder() + "/EPUB/html/" + QString::fromStdString(html),
                                             QByteArray("<div></div>")));
        }
        toc.AddMember("tableOfContents", list, toc.GetAllocator());
        // The table of contents is written last, when every page and html file it lists is already
        // on disk.
        ASSERT_TRUE(OstraTest::WriteFile(Config() + "toc.json", QByteArray::fromStdString(Compact(toc))));
    }
    bool Complete(const std::string& path)
    {
        return BoolResult("completeOTK2Conversion",
                          "{\"filePath\":" + WorkbookTest::Quoted(path) + ",\"appVersion\":\"2.1\"}");
    }

    // Parses main.xml anew on each call, so a check made after a conversion or a reopening sees
    // the current file. Each call replaces mDocument. A missing section gives a null element,
    // which has no children, so the callers below then find nothing.
    QDomElement Section(const QString& name)
    {
        mDocument = QDomDocument();
        EXPECT_TRUE(mDocument.setContent(OstraTest::ReadFile(Config() + "main.xml")));
        return mDocument.documentElement().firstChildElement(name);
    }
    // The converted data sources by name, and every id the repository section names.
    std::map<QString, ExperimentUID> Sources()
    {
        // Keyed by measurement name: two sources of the same name would leave only the later one.
        // Callers check count() before at(), which throws on a missing name.
        std::map<QString, ExperimentUID> sources;
        for (const QDomElement& e : ChildElements(Section("DataRepository"), "DataSource"))
            sources[e.attribute("MeasurementName")] = ExperimentUID(e.attribute("EUID"));
        return sources;
    }
    std::set<std::string> RepositoryIds()
    {
        std::set<std::string> ids;
        // The "*" matches elements at any depth, so ids on nested elements are collected along
        // with those of the data sources.
        const QDomNodeList all = Section("DataRepository").elementsByTagName("*");
        for (int i = 0; i < all.count(); ++i) {
            const QString id = all.at(i).toElement().attribute("EUID");
            if (!id.isEmpty())
                ids.insert(id.toStdString());
        }
        return ids;
    }
    // Reads the normal data sets of a measurement, as numbers or as text. An unknown id gives an
    // empty list rather than a failure, so callers check the size before they index.
    std::vector<Set> Sets(const ExperimentUID& id, bool text = false)
    {
        std::vector<Set> sets;
        // The lambda fills locals of this function by reference and they are used right after the
        // call, so this depends on RunOnEngine having finished the work when it returns.
        EXPECT_TRUE(EngineTest::RunOnEngine([&] {
            ZData::IDataMeasurement* measurement = ZData::Repository()->GetDataMeasurement(id);
            if (!measurement)
                return;
            QList<ExperimentUID> ids;
            measurement->GetDataSetIDList(ids, ZData::DataSetFilter::NormalSets);
            for (const ExperimentUID& setId : ids) {
                ZData::IDataInfo* info = measurement->GetDataInfo(setId);
                ZData::IDataRead* read = info ? info->GetDataRead() : nullptr;
                // A set without info or a reader is left out, so the list can be shorter than the
                // list of ids.
                if (!read)
                    continue;
                Set set;
                set.run = info->GetDataGroupNumber();
                for (unsigned int i = 0; i < read->GetDataSize(); ++i) {
                    ZDataValue x, y;
                    read->GetIndependentValueAtIndex(i, x);
                    // Text and numbers are read through different value types. The x value is read
                    // the same way for both.
                    if (text) {
                        ZStringValue s;
                        read->GetDataAtIndex(i, s);
                        set.texts.push_back(s.GetText());
                    } else {
                        read->GetDataAtIndex(i, y);
                    }
                    set.values.emplace_back(x.GetValue(), text ? 0.0 : y.GetValue());
                }
                sets.push_back(set);
            }
        }));
        return sets;
    }
    // Polls until the first set has at least the wanted number of values, because a calculation's
    // results may not be there at once. After 60 seconds it returns whatever it read last and
    // leaves the failure to the caller's size checks.
    std::vector<Set> Computed(const ExperimentUID& id, size_t values)
    {
        QElapsedTimer timer;
        timer.start();
        std::vector<Set> sets;
        while (timer.elapsed() < 60000) {
            sets = Sets(id);
            if (!sets.empty() && sets[0].values.size() >= values)
                break;
            // The wait takes place outside RunOnEngine, so the engine is free to calculate between
            // two reads.
            QThread::msleep(20);
        }
        return sets;
    }
    // Gives an empty string when the measurement is not found, which then fails the comparison
    // with the expected unit.
    QString Unit(const ExperimentUID& id)
    {
        QString unit;
        EXPECT_TRUE(EngineTest::RunOnEngine([&] {
            if (ZData::IDataMeasurement* m = ZData::Repository()->GetDataMeasurement(id))
                unit = m->GetDefaultUnitString();
        }));
        return unit;
    }
    // Searches the whole working folder, subfolders included. The tests expect an empty list,
    // meaning that no csv run file remains there after opening.
    QStringList RunFiles() const
    {
        QStringList files;
        QDirIterator it(WorkingFolder(), {"run_*.csv"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        return files;
    }
    // The fixture's values, as the engine holds them now.
    void ExpectFixtureValues(const char* when)
    {
        // Used for the state after conversion and again after save and reopen; the label tells the
        // two apart in a failure message.
        SCOPED_TRACE(when);
        const std::map<QString, ExperimentUID> sources = Sources();
        ASSERT_EQ(sources.count("Temp"), 1u) << OstraTest::ReadFile(Config() + "main.xml").toStdString();
        const std::vector<Set> temperature = Sets(sources.at("Temp"));
        ASSERT_EQ(temperature.size(), 2u);
        EXPECT_EQ(temperature[0].run, 1u);
        EXPECT_EQ(temperature[1].run, 2u);
        ASSERT_EQ(temperature[0].values.size(), 5u);
        for (int i = 0; i < 5; ++i) {
            // The times get a tolerance because 0.1 has no exact binary form. The values
            // themselves are small whole numbers and are compared exactly.
            EXPECT_NEAR(temperature[0].values[size_t(i)].first, 0.1 * i, 1e-12);
            EXPECT_EQ(temperature[0].values[size_t(i)].second, 7.0 + i);
        }
        ASSERT_EQ(temperature[1].values.size(), 3u);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(temperature[1].values[size_t(i)].second, 20.0 + i);

        ASSERT_EQ(sources.count("Height"), 1u);
        const std::vector<Set> height = Sets(sources.at("Height"));
        ASSERT_EQ(height.size(), 2u);
        EXPECT_EQ(height[0].run, 1u);
        EXPECT_EQ(height[0].values, (std::vector<std::pair<double, double>>{{0, 1.5}, {1, 2.5}}));
        EXPECT_EQ(height[1].run, 2u);
        EXPECT_EQ(height[1].values, (std::vector<std::pair<double, double>>{{0, 3.5}}));
        EXPECT_EQ(Unit(sources.at("Height")), QStringLiteral("cm"));

        ASSERT_EQ(sources.count("Colour"), 1u);
        const std::vector<Set> colour = Sets(sources.at("Colour"), true);
        ASSERT_EQ(colour.size(), 1u);
        EXPECT_EQ(colour[0].texts, (std::vector<QString>{"red", "blue"}));

        ASSERT_EQ(sources.count("Doubled"), 1u);
        // The only source read through Computed: its values come from a formula, while the others
        // are stored in the file.
        const std::vector<Set> doubled = Computed(sources.at("Doubled"), 5);
        ASSERT_FALSE(doubled.empty());
        ASSERT_EQ(doubled[0].values.size(), 5u);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(doubled[0].values[size_t(i)].second, 2 * (7.0 + i));

        // The starting values are chosen to fail the checks below. The ASSERT_NE inside the lambda
        // leaves only the lambda, so without settings these stay false and 0.0.
        bool continuous = false;
        double rate = 0.0;
        bool stops = false;
        double stop = 0.0;
        ASSERT_TRUE(EngineTest::RunOnEngine([&] {
            auto* settings = static_cast<ExperimentControls::ZExperimentSettings*>(
                ExperimentControls::ExperimentControl()->GetCurrentSettings());
            ASSERT_NE(settings, nullptr);
            continuous = settings->GetRecordingMode() == ZData::RecordingMode::Continuous;
            rate = settings->GetCommonSamplingRate().GetValue();
            Conditions::ICondition* condition = settings->GetStopCondition();
            stops = condition && condition->GetActive();
            stop = condition ? condition->GetValueThreshold().GetValue() : 0.0;
        }));
        EXPECT_TRUE(continuous);
        // The expected rate is taken from the import code's own table, from its second entry, so
        // the test does not repeat the number.
        EXPECT_DOUBLE_EQ(rate, double(OTKImport::samplePeriodTableSecondsMinutes[1]));
        EXPECT_TRUE(stops);
        EXPECT_DOUBLE_EQ(stop, 30.0);
        const QDomNodeList sensors = Section("Hardware").elementsByTagName("Sensor");
        ASSERT_EQ(sensors.count(), 1);
        EXPECT_EQ(sensors.at(0).toElement().attribute("ID"), "7");
    }
    // Every page's measurement ids name a data source of the repository.
    void ExpectPagesNameTheirSources(size_t least)
    {
        rapidjson::Document toc = WorkbookTest::Parsed(OstraTest::ReadFile(Config() + "toc.json").toStdString());
        ASSERT_TRUE(toc.IsObject() && toc["tableOfContents"].IsArray());
        // Ids found in main.xml count as well, for those the engine does not return as a data
        // source.
        const std::set<std::string> ids = RepositoryIds();
        // Counts the ids over all pages. Without the minimum at the end, pages that had lost all
        // their ids would pass, since the inner loop would have nothing to check.
        size_t named = 0;
        for (const rapidjson::Value& entry : toc["tableOfContents"].GetArray()) {
            const QByteArray text = OstraTest::ReadFile(Config() + QString::fromUtf8(entry["jsonFile"].GetString()));
            rapidjson::Document page = WorkbookTest::Parsed(text.toStdString());
            ASSERT_TRUE(page.IsObject()) << text.toStdString();
            std::vector<std::string> euids;
            Collect(page, "measurementEUID", euids);
            for (const std::string& id : euids) {
                bool known = false;
                ASSERT_TRUE(EngineTest::RunOnEngine([&] {
                    known = ZData::Repository()->GetDataSource(ExperimentUID(QString::fromStdString(id))) != nullptr;
                }));
                EXPECT_TRUE(known || ids.count(id) == 1) << id << " in " << text.toStdString();
            }
            named += euids.size();
            std::vector<std::string> indexes;
            Collect(page, "measurementIndex", indexes);
            // No reference by position may remain after the conversion. The search includes the
            // quotes, so "activeRunIndex" or "visibleRunIndexes" does not match "runIndex".
            EXPECT_TRUE(text.indexOf("\"measurementIndex\"") < 0) << text.toStdString();
            EXPECT_TRUE(text.indexOf("\"runIndex\"") < 0) << text.toStdString();
        }
        EXPECT_GE(named, least);
    }

    // The raw text of the last OTKHandler reply, kept so that failure messages can show an error
    // reply that has no result.
    std::string mText;
    QDomDocument mDocument;
};

// The whole road for the oldest format: open, write the pages, complete, check, then save, reopen
// and check again.
TEST_F(OlderFormatsRoadTest, AnOldestFormatFileOpensAndCompletesIntoAWorkbookWithEveryValue)
{
    const std::string path = WriteInput(Fixture().Build(), "lab.otk");
    const rapidjson::Document result = OpenOtk(path);
    ASSERT_NO_FATAL_FAILURE(WritePages(result));
    // The page files have to be on disk by now, because completion is asked for with only the path
    // and the version, not the pages.
    ASSERT_TRUE(Complete(path)) << OstraTest::ReadFile(Config() + "main.xml").toStdString();
    EXPECT_TRUE(RunFiles().isEmpty()) << RunFiles().join(' ').toStdString();
    ASSERT_NO_FATAL_FAILURE(ExpectFixtureValues("converted"));
    ASSERT_NO_FATAL_FAILURE(ExpectPagesNameTheirSources(5));

    // The graph's statistics now name a run number and sit on a point of it.
    const QByteArray page = OstraTest::ReadFile(Config() + "page_0.json");
    rapidjson::Document document = WorkbookTest::Parsed(page.toStdString());
    ASSERT_TRUE(document.IsObject());
    // The graph was the first item placed on the fixture's first page, so it is item 0 of
    // page_0.json.
    const rapidjson::Value& graph = document["items"][0];
    ASSERT_EQ(std::string(graph["displayType"].GetString()), "GRAPH") << page.toStdString();
    ASSERT_TRUE(graph.HasMember("statisticsAnnotation")) << page.toStdString();
    const rapidjson::Value& statistics = graph["statisticsAnnotation"];
    EXPECT_TRUE(statistics.HasMember("runNumber")) << page.toStdString();
    EXPECT_TRUE(graph.HasMember("activeRunNumber")) << page.toStdString();
    EXPECT_EQ(graph["yAxisList"][0]["visibleRunIndexes"].Size(), 3u) << page.toStdString();
    for (const char* list : {"xAxisList", "yAxisList"})
        for (const rapidjson::Value& axis : graph[list].GetArray())
            EXPECT_TRUE(axis.HasMember("axisID")) << page.toStdString();

    // Saved and opened again, the workbook holds the same values.
    const std::string saved = Path("lab.otklab");
    // The second round runs the same checks on what the saved workbook gives back, so a value lost
    // in saving or loading shows up under the label "reopened".
    ASSERT_TRUE(Save(saved));
    ASSERT_TRUE(Open(saved));
    ASSERT_NO_FATAL_FAILURE(ExpectFixtureValues("reopened"));
}

TEST_F(OlderFormatsRoadTest, WhatTheHandlerLeavesOutStillConverts)
{
    // No sampling options, a measurement the handler cannot read (its {}
    // placeholder) and a run without its data list.
    Otk file = Fixture();
    file.sampling.reset();
    file.hasWorkbook = true;
    // Entry 1 is Height, which becomes the placeholder. Entry 0 is the temperature, whose second
    // run loses its list. The pop_back below drops Doubled, so Colour is then the last one.
    file.measurements[1].stored = false;
    file.measurements[0].data->runs[1].listed = false;
    file.measurements.pop_back();
    const std::string path = WriteInput(file.Build(), "short.otk");
    const rapidjson::Document result = OpenOtk(path);
    ASSERT_NO_FATAL_FAILURE(WritePages(result));
    const QByteArray experiment = OstraTest::ReadFile(Config() + "experiment.json");
    // Looked for before completion, to prove that the placeholder really is in the input of the
    // conversion.
    EXPECT_TRUE(experiment.contains("{}")) << experiment.toStdString();
    ASSERT_TRUE(Complete(path));
    EXPECT_TRUE(RunFiles().isEmpty());
    const std::map<QString, ExperimentUID> sources = Sources();
    ASSERT_EQ(sources.count("Temp"), 1u);
    const std::vector<Set> temperature = Sets(sources.at("Temp"));
    // The run without a data list gives no set at all rather than an empty one: only run 1 with
    // its five values is left.
    ASSERT_EQ(temperature.size(), 1u);
    EXPECT_EQ(temperature[0].values.size(), 5u);
    ASSERT_EQ(sources.count("Colour"), 1u);
    // Colour comes after the placeholder in the list, so this also shows that the gap does not
    // shift later measurements onto the wrong data.
    EXPECT_EQ(Sets(sources.at("Colour"), true).at(0).texts, (std::vector<QString>{"red", "blue"}));
    ASSERT_NO_FATAL_FAILURE(ExpectPagesNameTheirSources(5));
}

// The zipped format: archives as the older program saved them.

class ZippedFormatRoadTest : public OlderFormatsRoadTest
{
protected:
    // The unit id given to the temperature and to the graph's axis; ExpectWorkbookValues expects
    // it to come back as the unit string for degrees Celsius.
    static constexpr int kDegreesC = 6912;

    // A temperature in two runs whose paths name another machine's folders,
    // a height entered by hand, and a graph page.
    static W Workbook(const QString& folder, std::optional<std::string> version)
    {
        W writer(folder);
        // The 0.5 is the sampling rate that ExpectWorkbookValues reads back from the engine's
        // settings.
        writer.experiment = W::Document(2, 0.5);
        writer.experiment.Remove("sensorList").Set("sensorList", JsonValue::Array({W::Sensor(7)}));
        JsonValue temperature = W::SensorMeasurement(1, 0, "Temperature", 3, kDegreesC);
        // The folders in these paths do not exist in the archive. Only the last part matches a
        // file added below, so the values can be found only by file name.
        temperature.Remove("runList")
            .Set("runList", JsonValue::Array({W::Run(true, 0.5, 1, "C:\\Users\\lab\\Temp\\run_M2_R0.csv"),
                                              W::Run(true, 0.5, 2, "D:\\run_M2_R1.csv")}));
        JsonValue height = W::UserEnteredMeasurement("Height", "cm");
        height.Remove("runList").Set("runList", JsonValue::Array({W::Run(false, 0.0, 1, "run_M3_R0.csv")}));
        // Position is identity here: time is 0, index is 1, temperature is 2 and height is 3. The
        // axes below refer to 0 and 2, and the run files carry M2 and M3 in their names.
        writer.experiment.Remove("measurementList")
            .Set("measurementList", JsonValue::Array({W::TimeEntry(), W::IndexEntry(), temperature, height}));
        // The first column is a row number, not a time. With the interval of 0.5, rows 0, 1 and 2
        // become the points (0, 1.5), (0.5, 2.5) and (1.0, 3.5).
        writer.AddRunFile("run_M2_R0.csv", W::RunFileText({{"0", "1.5"}, {"1", "2.5"}, {"2", "3.5"}}));
        writer.AddRunFile("run_M2_R1.csv", W::RunFileText({{"0", "4"}}));
        // Hand-entered points take two lines with the same first number, x and then y: "1,0" and
        // "1,10" make (0, 10), and the two lines numbered 2 make (1, 20).
        writer.AddRunFile("run_M3_R0.csv", W::RunFileText({{"1", "0"}, {"1", "10"}, {"2", "1"}, {"2", "20"}}));
        JsonValue axis = JsonValue::Object();
        axis.Set("measurementIndex", JsonValue::Int(2)).Set("unitId", JsonValue::Int(kDegreesC));
        // Runs are counted from 0 on the old page, whereas the engine's run numbers start at 1.
        axis.Set("visibleRunList", JsonValue::Array({JsonValue::Int(0), JsonValue::Int(1)}));
        JsonValue graph = JsonValue::Object();
        // Active run index 1 is the second run, so the converted page must say "activeRunNumber":
        // 2.
        graph.Set("displayType", JsonValue::String("GRAPH")).Set("activeRunIndex", JsonValue::Int(1));
        graph.Set("xAxisList", JsonValue::Array({JsonValue::Object().Set("measurementIndex", JsonValue::Int(0))}));
        graph.Set("yAxisList", JsonValue::Array({axis}));
        writer.AddPage("page_0", JsonValue::Object().Set("items", JsonValue::Array({graph})));
        // Without a version the writer's versionInfo is left as it was, which makes the case of an
        // archive that states none.
        if (version)
            writer.versionInfo = JsonValue::Object().Set("fileVersion", JsonValue::String(*version));
        return writer;
    }
    // Checks the open workbook against what Workbook() put in. It reads only the engine and the
    // working folder, so it also serves to show that a refused open has left the earlier workbook
    // in place.
    void ExpectWorkbookValues()
    {
        const std::map<QString, ExperimentUID> sources = Sources();
        ASSERT_EQ(sources.count("Temperature"), 1u) << OstraTest::ReadFile(Config() + "main.xml").toStdString();
        const std::vector<Set> temperature = Sets(sources.at("Temperature"));
        ASSERT_EQ(temperature.size(), 2u);
        EXPECT_EQ(temperature[0].run, 1u);
        EXPECT_EQ(temperature[0].values, (std::vector<std::pair<double, double>>{{0, 1.5}, {0.5, 2.5}, {1.0, 3.5}}));
        EXPECT_EQ(temperature[1].run, 2u);
        EXPECT_EQ(temperature[1].values, (std::vector<std::pair<double, double>>{{0, 4}}));
        EXPECT_EQ(Unit(sources.at("Temperature")), QStringLiteral("\u00B0C"));
        ASSERT_EQ(sources.count("Height"), 1u);
        const std::vector<Set> height = Sets(sources.at("Height"));
        ASSERT_EQ(height.size(), 1u);
        EXPECT_EQ(height[0].values, (std::vector<std::pair<double, double>>{{0, 10}, {1, 20}}));
        EXPECT_EQ(Unit(sources.at("Height")), QStringLiteral("cm"));
        double rate = 0.0;
        ASSERT_TRUE(EngineTest::RunOnEngine([&] {
            auto* settings = static_cast<ExperimentControls::ZExperimentSettings*>(
                ExperimentControls::ExperimentControl()->GetCurrentSettings());
            // Missing settings give 0.0, which fails the comparison with 0.5 below.
            rate = settings ? settings->GetCommonSamplingRate().GetValue() : 0.0;
        }));
        EXPECT_DOUBLE_EQ(rate, 0.5);
        EXPECT_TRUE(RunFiles().isEmpty());
        // The graph refers to two measurements, one on each axis, so at least two ids must be
        // found.
        ASSERT_NO_FATAL_FAILURE(ExpectPagesNameTheirSources(2));
        const std::string page = OstraTest::ReadFile(Config() + "page_0.json").toStdString();
        // The search text has a space after the colon, so it depends on how the page file is
        // formatted as well as on the value.
        EXPECT_NE(page.find("\"activeRunNumber\": 2"), std::string::npos) << page;
        EXPECT_NE(page.find("\"visibleRunIndexes\""), std::string::npos) << page;
    }
};

TEST_F(ZippedFormatRoadTest, ArchivesWithAnOlderVersionOrNoneOpenThroughTheWorkbookRequest)
{
    for (const std::optional<std::string>& version : {std::optional<std::string>("1.5"), std::optional<std::string>()}) {
        SCOPED_TRACE(version.value_or("no version"));
        const QString folder = mFiles.path() + "/folder";
        // Both passes use the same folder and archive name. Clearing them keeps a version file
        // from the first pass out of the archive that must have none.
        QDir(folder).removeRecursively();
        ASSERT_TRUE(Workbook(folder, version).Write());
        const QString archive = mFiles.path() + "/lab.otk2";
        QFile::remove(archive);
        ASSERT_TRUE(W::Zip(folder, archive));
        ASSERT_TRUE(Open(archive.toStdString()));
        ASSERT_NO_FATAL_FAILURE(ExpectWorkbookValues());
    }
}

TEST_F(ZippedFormatRoadTest, CraftedArchivesOpenNothingAndWriteNothingOutside)
{
    // What is open stays open.
    const QString folder = mFiles.path() + "/folder";
    ASSERT_TRUE(Workbook(folder, std::string("1.5")).Write());
    const QString good = mFiles.path() + "/good.otk2";
    ASSERT_TRUE(W::Zip(folder, good));
    // A good workbook is opened first, so the refusals below have an open state that they could
    // damage.
    ASSERT_TRUE(Open(good.toStdString()));
    const QString root = TempFolder();
    // Taken after the good open, so its files belong to the expected state.
    const QMap<QString, QByteArray> before = ZipTest::Tree(root);

    const QByteArray experiment = OstraTest::ReadFile(folder + "/EPUB/config/experiment.json");
    // The experiment text has to become a JSON string. It is serialised as a one-element array,
    // which does the escaping, and then the outer brackets are cut off: ["a"] becomes "a".
    const QByteArray config = R"({"name": "EPUB/config/experiment.json", "data": )"
                              + QJsonDocument(QJsonArray{QString::fromUtf8(experiment)}).toJson(QJsonDocument::Compact).mid(1).chopped(1)
                              + "}";
    // Each name leads out of the target folder in its own way: straight up, from the root, one
    // level in and two up, and two levels in and three up through a folder that the archive really
    // uses.
    const char* const names[] = {"../x", "/x", "a/../../x", "EPUB/config/../../../x"};
    QList<QPair<QString, QByteArray>> archives;
    // Each archive also holds the valid experiment file, so the entry name is what sets it apart
    // from an archive that could open.
    for (size_t i = 0; i < 4; ++i)
        archives << qMakePair(mFiles.path() + QStringLiteral("/crafted%1.otk2").arg(i),
                              R"({"entries": [)" + config + R"(, {"name": ")" + QByteArray(names[i]) + R"(", "data": "x"}]})");
    ASSERT_TRUE(ZipTest::MakeArchives(archives));
    // Taken once the crafted archives exist, so that they are part of the expected tree.
    QMap<QString, QByteArray> inputsBefore = ZipTest::Tree(mFiles.path());
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_FALSE(Open(archives[int(i)].first.toStdString()));
        // Comparing the whole tree catches a file that was added, changed or removed anywhere
        // under the folder, not just the entry named x.
        EXPECT_TRUE(ZipTest::Tree(root) == before);
        EXPECT_TRUE(ZipTest::Tree(mFiles.path()) == inputsBefore);
        EXPECT_FALSE(QFile::exists(root + "/x"));
        EXPECT_FALSE(QFile::exists(root + "/torvu/x"));
    }
    // After four refusals the engine and the working folder must still hold the first workbook's
    // values.
    ASSERT_NO_FATAL_FAILURE(ExpectWorkbookValues());
}

TEST_F(OlderFormatsRoadTest, CraftedOldestFormatFilesGiveClearErrors)
{
    // A record whose length runs past the end of the file.
    const QByteArray bytes = Fixture().Build();
    // Dropping the last 7 bytes leaves the start of the file intact, so the damage is met only
    // when the reader gets to the end.
    const std::string cut = WriteInput(bytes.left(bytes.size() - 7), "cut.otk");
    rapidjson::Document result = OpenOtk(cut);
    // The message is matched exactly as the handler spells it, followed by the path of the file.
    EXPECT_NE(mText.find("OTKHandler::open: error initilizing compartment for file " + cut), std::string::npos)
        << mText;
    // The result may be null here, and HasMember may be called only on an object, so IsObject is
    // tested first.
    EXPECT_FALSE(result.IsObject() && result.HasMember("workbookPages")) << mText;

    // A unit list that claims 2^31 - 1 units: the walk stops at the stored ones.
    Otk file = Fixture();
    Otk::UnitList units;
    // The claimed count is 2147483647, while only the one unit set below is stored.
    units.count = 2147483647;
    Otk::UnitProperties celsius;
    celsius.unitId = 6912;
    units.units = {celsius};
    file.measurements[0].data->general.units = units;
    const std::string claimed = WriteInput(file.Build(), "claimed.otk");
    QElapsedTimer timer;
    timer.start();
    result = OpenOtk(claimed);
    // The time is checked because a walk through every claimed unit could end with the same result
    // and differ only in how long it took.
    EXPECT_LT(timer.elapsed(), 60000);
    ASSERT_NO_FATAL_FAILURE(WritePages(result));
    ASSERT_TRUE(Complete(claimed));
    // The false count must not cost any data: both temperature runs are still there.
    EXPECT_EQ(Sets(Sources().at("Temp")).size(), 2u);

}
