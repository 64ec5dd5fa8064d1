// The pages the direct converter writes into its page document: the walk of
// the file handler's pages in the current form, with the common measurement
// fields of the converter's measurement table.
#include "ConverterFixture.h"
#include "LogCapture.h"

#include <QDir>
#include <QFileInfo>

using namespace ConverterTesting;

namespace {

// Writes without white space and keeps the members in the order they were added, so the string
// comparisons below check the member order as well as the values.
std::string Compact(const rapidjson::Value& value)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return buffer.GetString();
}

// An argument left out stays an empty optional, which differs from a zero. Prop(3, "DMVAR#1", 1,
// 4, 5) means scope 3, run 1, standard measurement id 4 and unit id 5, and a null name becomes an
// empty string.
Otk::Property Prop(std::optional<int> scope, const char* name, std::optional<int> run = std::nullopt,
                   std::optional<int> standard = std::nullopt, std::optional<int> unit = std::nullopt)
{
    Otk::Property p;
    p.scope = scope;
    p.name = name ? QString::fromUtf8(name) : QString();
    p.run = run;
    p.standardMeasurementId = standard;
    p.unitId = unit;
    return p;
}

// The edges of the rectangle count as inside it: the default 0 to 99 comes out as a width and
// height of 100 in the graph test. The bundle is set even when there are no properties.
Otk::PlacedItem Placed(const Otk::Display& display, const std::vector<Otk::Property>& properties = {},
                       std::optional<Otk::Rect> rect = Otk::Rect{0, 0, 99, 99})
{
    Otk::PlacedItem item;
    item.className = QStringLiteral("Factory");
    item.rect = rect;
    item.display = display;
    Otk::Bundle bundle;
    bundle.properties = properties;
    item.bundle = bundle;
    return item;
}

// A user-entered measurement with its own unit, entry 2 of the converter's table.
Otk HeightExperiment()
{
    // The run has no fixed interval, so its two values 0 and 1.5 form one pair. Setting
    // hasWorkbook is what makes the conversion write the page arrays, even for a file without
    // pages.
    Otk file;
    Otk::Measurement height = Otk::MakeMeasurement(QStringLiteral("DMVAR#1"), 3, QStringLiteral("Height"),
                                                   {Otk::MakeRun(1, -1.0, {{0, 1.5}})});
    Otk::VariableProperties unit;
    unit.unitName = QStringLiteral("cm");
    height.data->general.variable = unit;
    file.measurements = {height};
    file.hasWorkbook = true;
    return file;
}

} // namespace

// Keeps the converter alive after the conversion, so that a test can build the expected JSON from
// identifiers that are known only once the file has been converted.
class ConverterPagesTest : public ConverterTest
{
protected:
    void SetUp() override
    {
        ConverterTest::SetUp();
        // Lies inside the temporary folder, so images placed by a conversion go away with it.
        mHelper.mFolder = mDir.path() + QStringLiteral("/workbook");
    }

    // The page document of a conversion of the file.
    const rapidjson::Document& Pages(const Otk& file)
    {
        // Clears the pages of an earlier call and makes the document an object, to which members
        // can be added. A default rapidjson document is null and takes none.
        mPages.SetObject();
        mConverter = Converter(Write(file));
        EXPECT_TRUE(mLoaded);
        Convert(*mConverter);
        return mPages;
    }
    std::string EUID(int entry) const
    {
        // The map gives a default identifier for an entry it lacks, so a wrong entry number shows
        // up as a failed comparison and not as a crash.
        return mConverter->GetIdentifierMap().value(entry).toString().toStdString();
    }
    std::string Fields(int entry, const char* name, const char* unitName, int unitType) const
    {
        // A run of members without enclosing braces or outer commas, to be spliced into a larger
        // expected string. The caller adds what comes before and after it.
        return R"("measurementEUID":")" + EUID(entry) + R"(","measurementName":")" + name + R"(","unitName":")" +
               unitName + R"(","unitType":)" + std::to_string(unitType);
    }
    const rapidjson::Value& PageItems(rapidjson::SizeType page = 0) const
    {
        // Reads the converted items. The parallel array workbookPages holds the placed entries and
        // can be longer, since an entry may have no item here. The page must exist, as rapidjson
        // asserts on a missing member or index.
        return mPages["workbookJsonPages"][page]["items"];
    }

    std::unique_ptr<OTKExperimentConvert> mConverter;
};

TEST_F(ConverterPagesTest, DigitsMetersAndTablesNameTheirMeasurementsByTheCommonFields)
{
    // Runs count from 1 in the file and from 0 in the JSON: run 1 gives activeRunIndex 0, run 2
    // gives 1, and a property without a run gives -1. The properties with scope 3 and "DMVAR#1"
    // report standard id -2 although they carry 4, while "#2" without a scope names table entry 2
    // directly and keeps its 9.
    Otk file = HeightExperiment();
    Otk::Page page;
    Otk::Display digits;
    digits.digits = Otk::Digits();
    Otk::Display meter;
    meter.meter = Otk::Meter();
    meter.meter->style = 3;
    Otk::Display table;
    table.table = Otk::Digits();
    page.items = {Placed(digits, {Prop(3, "DMVAR#1", 1, 4, 5), Prop(3, "#2")}),
                  Placed(meter, {Prop(3, "DMVAR#1")}),
                  Placed(table, {Prop(std::nullopt, "#2", 2, 9), Prop(std::nullopt, "#12"), Prop(std::nullopt, "Temp", 1),
                                 Prop(3, "DMVAR#1", std::nullopt, 4)})};
    file.pages = {page};
    LogCapture log;
    Pages(file);
    ASSERT_TRUE(mPages.HasMember("workbookPages"));
    const std::string fields = Fields(2, "Height", "cm", 32768);
    // 32 hexadecimal digits, four hyphens and two braces. A null identifier has the same length,
    // so this checks the form only.
    EXPECT_EQ(EUID(2).size(), 38u);
    EXPECT_EQ(Compact(PageItems()[0]), R"({"displayType":"DIGITS",)" + fields +
                                           R"(,"activeRunIndex":0,"standardMeasurementId":-2})");
    EXPECT_EQ(Compact(PageItems()[1]), R"({"displayType":"METER","meterStyle":3,)" + fields +
                                           R"(,"standardMeasurementId":-2})");
    // "#12" names no entry of the table: no fields, as a name without number.
    EXPECT_EQ(Compact(PageItems()[2]["columns"]),
              "[{" + fields + R"(,"standardMeasurementId":9,"activeRunIndex":1},)"
                  R"({"activeRunIndex":-1,"standardMeasurementId":-1},{"activeRunIndex":0,"standardMeasurementId":-1},{)" +
                  fields + R"(,"activeRunIndex":-1,"standardMeasurementId":-2}])");
    EXPECT_EQ(log.Count(QStringLiteral("Table channel count is %i\n 4")), 1);
    EXPECT_EQ(log.Count(QStringLiteral("meter Style is %i\n 3")), 1);
    EXPECT_EQ(log.Count(QStringLiteral("Added Column List")), 1);
    // The entry numbers stay as they were: the lookup added none.
    EXPECT_EQ(mConverter->GetMeasurementTable().size(), 3);
}

TEST_F(ConverterPagesTest, TheConverterLookupLetsAMatchWinOverTheSpecialScopes)
{
    // A to D become entries 2 to 5. Scope 8 with "#4" matches D and gives 5, while scope 8 with
    // "#9" matches nothing and falls back to entry 1. Scope 7 falls back to entry 0 in the same
    // way. An ordinary scope has no fallback: "#4" exists, but under scope 8, so scope 3 gives -1.
    Otk file;
    file.measurements = {Otk::MakeMeasurement("#1", 3, "A", {}), Otk::MakeMeasurement("#2", 7, "B", {}),
                         Otk::MakeMeasurement("#3", 3, "C", {}), Otk::MakeMeasurement("#4", 8, "D", {})};
    Pages(file);
    struct Case
    {
        int scope;
        const char* name;
        int index;
    } cases[] = {{8, "#4", 5}, {8, "#9", 1}, {7, "#2", 3}, {7, "#9", 0}, {3, "#3", 4}, {3, "#9", -1}, {3, "#4", -1}};
    for (const Case& c : cases)
        EXPECT_EQ(mConverter->GetMeasurementIndexFromScopeAndName(c.scope, QString::fromUtf8(c.name)), c.index)
            << c.scope << " " << c.name;
}

TEST_F(ConverterPagesTest, GraphsCarryTheirToolsButNoAnnotations)
{
    Otk file = HeightExperiment();
    Otk::Display graph;
    graph.graph = Otk::LineGraph();
    graph.graph->xMinimum = 0.0;
    graph.graph->activeRun = 1;
    Otk::Annotation note;
    note.text = Otk::TextElement();
    note.text->contents = QStringLiteral("peak");
    graph.graph->annotations = {note};
    graph.graph->statistics = Otk::Statistics{{note}, 2, true};
    graph.graph->coordinates = std::vector<Otk::Annotation>{note};
    graph.graph->prediction = Otk::Prediction{1, {1.0}, {2.0}};
    graph.graph->slope = Otk::Slope{{note}, 0, 3};
    graph.graph->curveFit = Otk::CurveFit();
    graph.graph->curveFit->type = 2;
    graph.graph->curveFitAnnotations = std::vector<Otk::Annotation>{note};
    // The first property becomes the x axis, with run 1 as visible run 0. The second and fourth
    // name the same measurement and share one y axis, with runs 2 and 3 as visible runs 1 and 2.
    // "#7" matches nothing and adds no axis, although it still counts among the four logged
    // channels.
    Otk::PlacedItem item = Placed(graph, {Prop(3, "DMVAR#1", 1, 4, 5), Prop(3, "DMVAR#1", 2, 6, 7), Prop(3, "#7"),
                                          Prop(3, "DMVAR#1", 3)});
    item.bundle->selection = Otk::Selection{0, 1, std::vector<double>{0, 1}, std::vector<double>{2, 3}};
    Otk::Display multi;
    multi.multiY = Otk::MultiY();
    multi.multiY->activeAxis = 1;
    multi.multiY->graphs = {Otk::LineGraph(), *graph.graph};
    Otk::Page page;
    // Scope 8 with "#0" matches no measurement and falls back to entry 1, which is why the first x
    // axis of the merged graph is named "Index".
    page.items = {item, Placed(multi, {Prop(8, "#0"), Prop(3, "DMVAR#1", 1)})};
    file.pages = {page};
    LogCapture log;
    Pages(file);
    const std::string fields = Fields(2, "Height", "cm", 32768);
    // The notes set on the graph leave no trace: textAnnotationList is empty. The prediction's
    // point (1, 2) survives as customSeriesData, and the graph's active run stays 1, unlike the
    // runs of the properties, which drop by one.
    EXPECT_EQ(Compact(PageItems()[0]),
              R"({"displayType":"GRAPH","parentX":0,"parentY":0,"parentWidth":100,"parentHeight":100,"showStatistics":false,)"
              R"("showArea":true,"selectedStats":2,"customSeriesData":[{"y":2.0,"x":1.0}],"activeRunIndex":1,"activeYAxisIndex":0,)"
              R"("xAxisList":[{"displayRangeMin":0.0,)" + fields + R"(,"standardMeasurementId":-2,"visibleRunList":[0]}],)"
              R"("yAxisList":[{)" + fields + R"(,"standardMeasurementId":-2,"visibleRunList":[1,2],"textAnnotationList":[]}]})");
    const rapidjson::Value& merged = PageItems()[1];
    EXPECT_EQ(merged["activeYAxisIndex"].GetInt(), 2);
    EXPECT_EQ(merged["activeRunIndex"].GetInt(), 1);
    EXPECT_EQ(merged["yAxisList"].Size(), 1u);
    EXPECT_EQ(merged["xAxisList"].Size(), 2u);
    EXPECT_STREQ(merged["xAxisList"][0]["measurementName"].GetString(), "Index");
    EXPECT_EQ(log.Count(QStringLiteral("curve fit annotation list size is %i\n 0")), 2);
    EXPECT_EQ(log.Count(QStringLiteral("++ Channel Count is %i\n 4")), 1);
    EXPECT_EQ(log.Count(QStringLiteral("temp item array size is %i\n 2")), 1);
    bool multiLogged = false;
    // Compares the start of the line only, because the rest of the logged JSON follows in the same
    // message.
    for (const QString& line : log.Lines())
        multiLogged = multiLogged || line.startsWith(QStringLiteral("++MultiY Item : %s {\n    \"displayType\": \"GRAPH\""));
    EXPECT_TRUE(multiLogged);
}

TEST_F(ConverterPagesTest, VideosImagesAndBarGraphsOfTheCurrentForm)
{
    Otk file = HeightExperiment();
    Otk::Display video;
    video.video = Otk::Video();
    video.video->panX = 160;
    video.video->zoom = 2.0;
    Otk::Overlay overlay;
    overlay.image = Otk::Image(QStringLiteral("png"), Otk::PngBytes());
    video.video->overlays = {overlay};
    Otk::Display image;
    image.image = Otk::Image(QStringLiteral("png"), Otk::PngBytes());
    Otk::Display bar;
    bar.bar = Otk::BarGraph();
    Otk::PlacedItem blank = Placed(Otk::Display());
    blank.className = QStringLiteral("OstraLargeVideoDisplayClassFactory");
    Otk::Page page;
    // The rectangle is 640 wide with both edges counted, so a panX of 160 comes out as 160 / 640 =
    // 0.25. The blank item has no display of its own, so its class name alone makes it a camera.
    page.items = {Placed(video, {}, Otk::Rect{0, 0, 639, 479}), Placed(image), Placed(bar, {Prop(3, "DMVAR#1")}), blank};
    file.pages = {page};
    Pages(file);
    EXPECT_EQ(Compact(PageItems()[0]), R"({"displayType":"CAMERA","zoom":2.0,"panX":0.25,"annotationList":[]})");
    const rapidjson::Value& entries = mPages["workbookPages"][0]["items"];
    const std::string placed = entries[1]["filePath"].GetString();
    // The rest of the file name is not fixed, so only the start is compared: rfind from position 0
    // gives 0 exactly when the path begins with the prefix.
    EXPECT_EQ(placed.rfind(mHelper.mFolder.toStdString() + "/EPUB/images/Image-", 0), 0u) << placed;
    QFile file1(QString::fromStdString(placed));
    ASSERT_TRUE(file1.open(QIODevice::ReadOnly));
    // The image must arrive byte for byte, so it may not be encoded again on the way.
    EXPECT_EQ(file1.readAll(), Otk::PngBytes());
    EXPECT_EQ(Compact(PageItems()[1]), R"({"filePath":")" + placed + R"(","lockStatus":false,"displayType":"IMAGEVIDEO"})");
    // The bar graph keeps its entry and index but has no item of this form.
    EXPECT_STREQ(entries[2]["displayType"].GetString(), "BARGRAPH");
    EXPECT_EQ(entries[2]["propertyIndex"].GetInt(), 2);
    EXPECT_EQ(entries[3]["propertyIndex"].GetInt(), 3);
    // Four entries but three items: the blank camera is entry 3 and item 2. The two arrays
    // therefore can't be walked with one index once a bar graph comes before other items.
    ASSERT_EQ(PageItems().Size(), 3u);
    EXPECT_STREQ(PageItems()[2]["displayType"].GetString(), "CAMERA");
    EXPECT_TRUE(PageItems()[2].HasMember("isCameraRunning"));
    // Overlay images stay where the converter leaves them: nothing is placed for them.
    EXPECT_FALSE(QFileInfo::exists(mHelper.mFolder + QStringLiteral("/EPUB/overlayImages")));
}

TEST_F(ConverterPagesTest, AFileWithoutWorkspaceLeavesThePageDocumentAsItWas)
{
    Otk file;
    Pages(file);
    // The empty object comes from Pages itself. With hasWorkbook set and no pages, the same file
    // gives both arrays, empty, so a reader can tell the two cases apart.
    EXPECT_EQ(Compact(mPages), "{}");
    file.hasWorkbook = true;
    Pages(file);
    EXPECT_EQ(Compact(mPages), R"({"workbookPages":[],"workbookJsonPages":[]})");
}
