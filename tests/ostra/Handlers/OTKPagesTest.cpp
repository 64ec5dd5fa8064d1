// The display items OTKHandler builds for the zipped format's page JSON, one
// builder at a time, over compartments written by the shared fixture.
#include "OTKImportTestAccess.h"
#include "OtkExperimentFixture.h"
#include "import/OTKHandler.h"

#include "Codecs/RapidJSONHeaders.h"
#include "Colors/ZColor.h"
#include "RecordFile/Compartment.h"
#include "RecordFile/ZRect.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

using Otk = OstranaTest::OtkExperimentFixture;

namespace {

// Writes the value without white space and with its members in stored order, so a comparison also
// fixes the order. Doubles keep their fraction, which tells 100.0 from an integer 100.
std::string Compact(const rapidjson::Value& value)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return buffer.GetString();
}

// Lists a name as often as it occurs, because rapidjson does not merge members of the same name.
std::vector<std::string> Keys(const rapidjson::Value& object)
{
    std::vector<std::string> keys;
    for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it)
        keys.emplace_back(it->name.GetString());
    return keys;
}

// An argument left out stays unset, so its record is missing rather than zero. Runs are given
// counted from one, while the items count from zero: run 1 becomes index 0.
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

int Count(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

Otk::Bundle Bundle(const std::vector<Otk::Property>& properties)
{
    Otk::Bundle b;
    b.properties = properties;
    return b;
}

// Only the text element is set. Bounds, colours, corners and locks stay unset until a case fills
// them in.
Otk::Annotation Text(const char* text)
{
    Otk::Annotation a;
    a.text = Otk::TextElement();
    a.text->contents = QString::fromUtf8(text);
    return a;
}

} // namespace

// Holds one handler and one document for a test. A case writes records with the fixture, opens
// them through View, and calls a builder, which appends its item to the document's "items" array.
// The measurement table lives in the handler, so it lasts for the whole test even when the items
// are cleared.
class OTKPagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mFolder.isValid());
        // Overlay images are written below this folder, so it has to lie inside the temporary
        // directory that is removed with the fixture.
        OTKImportTestAccess::SetWorkingFolder(mHandler, Work());
        mDocument.SetObject();
        // Items and Clear look this member up without checking for it, and rapidjson asserts on a
        // missing name, so the array has to exist before the first builder runs.
        mDocument.AddMember("items", rapidjson::Value(rapidjson::kArrayType), mDocument.GetAllocator());
    }

    std::string Work() const { return mFolder.path().toStdString() + "/work"; }

    // A compartment of the writer's records, as its typed view; the test holds it.
    template <typename T>
    T& View(const OtkFileWriter& records)
    {
        QByteArray bytes = records.Build();
        auto compartment = std::make_unique<Compartment>();
        EXPECT_EQ(compartment->Initialize(reinterpret_cast<unsigned char*>(bytes.data()),
                                          static_cast<unsigned int>(bytes.size())),
                  0);
        auto view = std::make_unique<T>(compartment.get());
        // The compartment is owned by mCompartments. If the view owned it as well, it would be
        // deleted twice.
        view->SetCompartmentOwnership(false);
        // The reference stays good after the move below, since moving a unique_ptr does not move
        // the object it points to.
        T& result = *view;
        mCompartments.push_back(std::move(compartment));
        mViews.push_back(std::move(view));
        return result;
    }
    KERNELDataBundleCompartment& BundleView(const Otk::Bundle& bundle)
    {
        return View<KERNELDataBundleCompartment>(Otk::BundleCompartment(bundle));
    }

    // Refills the one shared entry and returns a reference to it, so a later call overwrites what
    // an earlier one returned. The members take their memory from the document's allocator, and
    // the entry must not outlive the document.
    rapidjson::Value& Entry(int x, int y, int width, int height)
    {
        auto& allocator = mDocument.GetAllocator();
        mEntry.SetObject();
        mEntry.AddMember("x", x, allocator);
        mEntry.AddMember("y", y, allocator);
        mEntry.AddMember("width", width, allocator);
        mEntry.AddMember("height", height, allocator);
        return mEntry;
    }

    const rapidjson::Value& Items() const { return mDocument["items"]; }
    // A missing item gives a readable text instead of an assertion inside rapidjson, so the
    // comparison fails with a plain message.
    std::string Item(rapidjson::SizeType i = 0) const
    {
        return Items().Size() > i ? Compact(Items()[i]) : std::string("<no item>");
    }
    // Empties the array but keeps the registered measurements, which the case loops rely on.
    void Clear() { mDocument["items"].Clear(); }
    void Measurement(int scope, const char* name, int index)
    {
        OTKImportTestAccess::AddMeasurement(mHandler, scope, name, index);
    }

    // Clears first, so the returned item 0 is the graph just built. The frame size matters to
    // cases with text boxes, whose centres become fractions of it.
    std::string Graph(const Otk::LineGraph& graph, const Otk::Bundle& bundle, int width = 100, int height = 100)
    {
        Clear();
        mHandler.addGraphProperty(View<OSTRALineGraphCompartment>(Otk::LineGraphCompartment(graph)),
                                  BundleView(bundle), mDocument, mDocument, Entry(0, 0, width, height));
        return Item();
    }

    // Runs the two stages in turn: publishing turns the records into one array element, and
    // formatting turns that element into the form used on the page. The output starts as a null
    // value, so an expected "{}" also shows that formatting made it an object.
    std::string Formatted(const Otk::Annotation& annotation, double x, double y, double width, double height)
    {
        rapidjson::Value published(rapidjson::kArrayType);
        mHandler.publishDataAnnotationCompartment(
            View<OSTRADataAnnotationCompartment>(Otk::AnnotationCompartment(annotation)), published, mDocument);
        rapidjson::Value out;
        mHandler.formatDataAnnotation(published[0], out, x, y, width, height, mDocument);
        return Compact(out);
    }

    // Members are destroyed in reverse order. The views go before the compartments they read, the
    // entry goes before the document whose allocator holds its members, and the folder goes last,
    // after the handler that writes into it.
    QTemporaryDir mFolder;
    OTKImport mHandler;
    rapidjson::Document mDocument;
    rapidjson::Value mEntry;
    std::vector<std::unique_ptr<Compartment>> mCompartments;
    std::vector<std::unique_ptr<ZCompartment>> mViews;
};

TEST_F(OTKPagesTest, TheHandlerLookupWritesTheEntriesItPassesAndScopesSevenAndEightWin)
{
    // The second argument of each printed pair is the registered index. Looking up "#3" passes the
    // entries with 2 and 3 and prints both, then stops at 4. "#1" matches at once and prints
    // nothing, while "#7" passes all three and gives -1.
    Measurement(3, "#1", 2);
    Measurement(3, "#2", 3);
    Measurement(3, "#3", 4);
    // Registered with 5, yet the item below shows 1: scope 8 gives 1 and scope 7 gives 0 without
    // regard to the table, and neither prints anything.
    Measurement(8, "#5", 5);
    struct Case
    {
        Otk::Property property;
        std::string item;
        std::string output;
    } cases[] = {
        {Prop(3, "#3"), R"({"displayType":"DIGITS","measurementIndex":4})", "  [3, 2]\n  [3, 3]\n"},
        {Prop(3, "#1"), R"({"displayType":"DIGITS","measurementIndex":2})", ""},
        {Prop(8, "#5"), R"({"displayType":"DIGITS","measurementIndex":1})", ""},
        {Prop(7, "#9"), R"({"displayType":"DIGITS","measurementIndex":0})", ""},
        {Prop(3, "#7"), R"({"displayType":"DIGITS","measurementIndex":-1})", "  [3, 2]\n  [3, 3]\n  [3, 4]\n"},
        {Prop(4, nullptr), R"({"displayType":"DIGITS","measurementIndex":-1})", ""},
        {Prop(std::nullopt, "#1"), R"({"displayType":"DIGITS"})", ""},
    };
    for (const Case& c : cases) {
        Clear();
        // Google Test allows one stdout capture at a time, so each one is fetched before the next
        // begins.
        testing::internal::CaptureStdout();
        mHandler.addDigitsProperty(View<OSTRADigitsCompartment>(OtkFileWriter()), BundleView(Bundle({c.property})),
                                   mDocument, mDocument);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output) << c.item;
        EXPECT_EQ(Item(), c.item);
    }
}

TEST_F(OTKPagesTest, MetersAndTablesCountTheEntriesOfTheScopeFirst)
{
    // Two entries in scope 3 make the meter print a count of 2, and finding "#2" passes the first
    // of them. The table asks for scope 5, which has no entries, so it prints 0 and a heading with
    // no pairs below it.
    Measurement(3, "#1", 2);
    Measurement(3, "#2", 3);
    testing::internal::CaptureStdout();
    mHandler.addMeterProperty(View<OSTRAMeterCompartment>(OtkFileWriter()), BundleView(Bundle({Prop(3, "#2")})),
                              mDocument, mDocument);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Number of elements with key in meter: 2\n\nRange of \"b\" elements:\n  [3, 2]\n");
    testing::internal::CaptureStdout();
    mHandler.addTableProperty(View<OSTRATableCompartment>(OtkFileWriter()), BundleView(Bundle({Prop(5, "#2")})),
                              mDocument, mDocument);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Number of elements with key in table: 0\n\nRange of \"b\" elements:\n");
}

TEST_F(OTKPagesTest, DigitsShowTheFirstPropertyOnly)
{
    Measurement(3, "#1", 4);
    Measurement(3, "#2", 5);
    Otk::Digits digits;
    digits.showStatistics = true;
    digits.selectedStats = 3;
    // Record 0 is the statistics flag and record 1 the selected statistics, which come out as true
    // and 3 in each item below.
    OtkFileWriter records;
    records.Bool(0, 1).Int(1, 3);
    // A name that starts with DMVAR, in capitals, has its stored ids replaced by -2, and an id
    // that was not stored stays absent. "xDMVAR3" and "dmvar3" keep their own 12. The run is
    // lowered by one but not below -1: run 1 gives 0, while 0 and -5 both give -1.
    struct Case
    {
        std::vector<Otk::Property> properties;
        std::string item;
    } cases[] = {
        {{Prop(3, "#1", 1, 12, 5), Prop(3, "#2", 2, 13, 6)},
         R"({"displayType":"DIGITS","showStatistics":true,"selectedStats":3,"measurementIndex":4,"activeRunIndex":0,"standardMeasurementId":12,"unitId":5})"},
        {{Prop(3, "DMVAR3", 0, 12, 7)},
         R"({"displayType":"DIGITS","showStatistics":true,"selectedStats":3,"measurementIndex":-1,"activeRunIndex":-1,"standardMeasurementId":-2,"unitId":-2})"},
        {{Prop(3, "DMVAR3")}, R"({"displayType":"DIGITS","showStatistics":true,"selectedStats":3,"measurementIndex":-1})"},
        {{Prop(3, "xDMVAR3", -5, 12)},
         R"({"displayType":"DIGITS","showStatistics":true,"selectedStats":3,"measurementIndex":-1,"activeRunIndex":-1,"standardMeasurementId":12})"},
        {{Prop(3, "dmvar3", std::nullopt, 12)},
         R"({"displayType":"DIGITS","showStatistics":true,"selectedStats":3,"measurementIndex":-1,"standardMeasurementId":12})"},
    };
    for (const Case& c : cases) {
        Clear();
        mHandler.addDigitsProperty(View<OSTRADigitsCompartment>(records), BundleView(Bundle(c.properties)), mDocument,
                                   mDocument);
        EXPECT_EQ(Item(), c.item);
    }
}

TEST_F(OTKPagesTest, MetersGiveTheMaximumBeforeTheMinimumAndDataModelVariablesNoIds)
{
    // The records are written out of number order to show that the item has an order of its own.
    // Record 5 is the upper limit, 4 the lower, 2 the style, 1 the selected statistics, 0 the
    // statistics flag and 3 the range flag.
    OtkFileWriter meter;
    meter.Double(5, 100.0).Double(4, -10.0).Int(2, 2).Int(1, 1).Bool(0, 1).Bool(3, 0);
    // Unlike digits, a meter gives a DMVAR name the ids -2 even when none were stored. In the
    // third case the second property leaves no trace, because only the first one is shown.
    struct Case
    {
        std::vector<Otk::Property> properties;
        std::string members;
    } cases[] = {
        {{Prop(8, "#1", 3, 5, 6)}, R"("measurementIndex":1,"activeRunIndex":2,"standardMeasurementId":5,"unitId":6})"},
        {{Prop(3, "DMVAR1")}, R"("measurementIndex":-1,"standardMeasurementId":-2,"unitId":-2})"},
        {{Prop(7, "#1", std::nullopt, 1, 2), Prop(3, "DMVAR2", 1, 3, 4)},
         R"("measurementIndex":0,"standardMeasurementId":1,"unitId":2})"},
    };
    for (const Case& c : cases) {
        Clear();
        mHandler.addMeterProperty(View<OSTRAMeterCompartment>(meter), BundleView(Bundle(c.properties)), mDocument,
                                  mDocument);
        EXPECT_EQ(Item(), R"({"displayType":"METER","displayRangeMax":100.0,"displayRangeMin":-10.0,"meterStyle":2,)"
                          R"("selectedStats":1,"showStatistics":true,"specifyRange":false,)" + c.members);
    }
}

TEST_F(OTKPagesTest, TablesGiveOneColumnPerPropertyWithDefaults)
{
    Measurement(3, "#7", 9);
    // The number after a leading # becomes measurementId, so "#7" gives 7, whereas "DMVAR#2" gives
    // 0 and a missing name leaves the member out. Scope 5 has no registered measurement and yields
    // index 0 here, where digits would give -1. Scope 8 yields 1.
    Otk::Bundle bundle = Bundle({Prop(3, "#7", 2, 4, 5), Prop(5, "#3"), Prop(8, "DMVAR#2", std::nullopt, 4, 5),
                                 Prop(std::nullopt, nullptr), Prop(std::nullopt, "#12")});
    mHandler.addTableProperty(View<OSTRATableCompartment>(OtkFileWriter()), BundleView(bundle), mDocument, mDocument);
    // Members found in the property come first and the missing ones are filled in behind them with
    // -1. That is why measurementIndex precedes activeRunIndex in the second column but follows it
    // in the fourth, whose property has no scope.
    EXPECT_EQ(Item(), R"({"displayType":"TABLE","selectedStats":0,"showStatistics":false,"columns":[)"
                      R"({"measurementId":7,"measurementIndex":9,"standardMeasurementId":4,"unitId":5,"activeRunIndex":1},)"
                      R"({"measurementId":3,"measurementIndex":0,"activeRunIndex":-1,"standardMeasurementId":-1,"unitId":-1},)"
                      R"({"measurementId":0,"measurementIndex":1,"activeRunIndex":-1,"standardMeasurementId":-2,"unitId":-2},)"
                      R"({"activeRunIndex":-1,"measurementIndex":-1,"standardMeasurementId":-1,"unitId":-1},)"
                      R"({"measurementId":12,"activeRunIndex":-1,"measurementIndex":-1,"standardMeasurementId":-1,"unitId":-1}]})");
}

TEST_F(OTKPagesTest, ACountOfTheBundleWalksOnlyTheStoredProperties)
{
    // No count record means 255; a count of 255 over two stored properties alike.
    for (const bool withCount : {false, true}) {
        Otk::Bundle bundle = Bundle({Prop(3, "#1"), Prop(3, "#2")});
        // When this is false the count record is left out, and the 255 set below is not written.
        bundle.writeCount = withCount;
        bundle.count = 255;
        Clear();
        mHandler.addTableProperty(View<OSTRATableCompartment>(OtkFileWriter()), BundleView(bundle), mDocument,
                                  mDocument);
        EXPECT_EQ(Items()[0]["columns"].Size(), 2u);
        // The meter item is appended behind the table, but only its output is examined. Both
        // properties are looked up, although a meter shows just the first.
        testing::internal::CaptureStdout();
        mHandler.addMeterProperty(View<OSTRAMeterCompartment>(OtkFileWriter()), BundleView(bundle), mDocument,
                                  mDocument);
        // One lookup per stored property.
        EXPECT_EQ(Count(testing::internal::GetCapturedStdout(), "in meter"), 2);
    }
}

TEST_F(OTKPagesTest, TextItemsCarryTheirTextWhenTheElementHasIt)
{
    // The text is record 6 of the element in child 1. The next two calls leave out first the whole
    // element and then only its text, and both must still produce an item, without a text member.
    mHandler.addTextProperty(View<OSTRATextDisplayCompartment>(OtkFileWriter().Child(1, OtkFileWriter().Text(6, QString::fromUtf8("Hi \xc3\xa9")))),
                             mDocument, mDocument);
    mHandler.addTextProperty(View<OSTRATextDisplayCompartment>(OtkFileWriter().Int(0, 1)), mDocument, mDocument);
    mHandler.addTextProperty(View<OSTRATextDisplayCompartment>(OtkFileWriter().Child(1, OtkFileWriter().Bool(0, 1))),
                             mDocument, mDocument);
    EXPECT_EQ(Item(0), "{\"displayType\":\"TEXT\",\"text\":\"Hi \xc3\xa9\"}");
    EXPECT_EQ(Item(1), R"({"displayType":"TEXT"})");
    EXPECT_EQ(Item(2), R"({"displayType":"TEXT"})");
}

TEST_F(OTKPagesTest, VideoPansAreFractionsOfTheItemsFrame)
{
    struct Case
    {
        Otk::Video video;
        int width, height;
        std::string item;
    };
    // With a frame of 640 by 480, a pan of 160 becomes 160 / 640 = 0.25 and a pan of -120 becomes
    // -120 / 480 = -0.25. Each axis depends only on its own side, so a width of 0 drops panX and
    // keeps panY.
    Otk::Video full;
    full.cameraRef = 2;
    full.imageGuid = 7;
    full.zoom = 1.5;
    full.panX = 160;
    full.panY = -120;
    Otk::Video noZoom = full;
    noZoom.zoom.reset();
    const Case cases[] = {
        {full, 640, 480,
         R"({"displayType":"CAMERA","videoCameraRef":2,"imageGUID":7,"zoom":1.5,"panX":0.25,"panY":-0.25,"annotationList":[]})"},
        {noZoom, 640, 480,
         R"({"displayType":"CAMERA","videoCameraRef":2,"imageGUID":7,"panX":0.25,"panY":-0.25,"annotationList":[]})"},
        // No fraction of a frame without width or height.
        {full, 0, 480, R"({"displayType":"CAMERA","videoCameraRef":2,"imageGUID":7,"zoom":1.5,"panY":-0.25,"annotationList":[]})"},
        {full, 640, 0, R"({"displayType":"CAMERA","videoCameraRef":2,"imageGUID":7,"zoom":1.5,"panX":0.25,"annotationList":[]})"},
        {Otk::Video(), 640, 480, R"({"displayType":"CAMERA","annotationList":[]})"},
    };
    for (const Case& c : cases) {
        Clear();
        mHandler.addVideoDisplayProperty(View<OSTRAVideoDisplayCompartment>(Otk::VideoCompartment(c.video)),
                                         mDocument, mDocument, Entry(0, 0, c.width, c.height));
        EXPECT_EQ(Item(), c.item);
    }
    Clear();
    // The blank item is made without a compartment. It has fixed values, written as integers, and
    // a camera flag that the items above do not have.
    mHandler.addBlankVideoDisplayProperty(mDocument, mDocument);
    EXPECT_EQ(Item(), R"({"displayType":"CAMERA","videoCameraRef":0,"imageGUID":-1,"zoom":1,"panX":0,"panY":0,)"
                      R"("annotationList":[],"isCameraRunning":false})");
}

TEST_F(OTKPagesTest, VideoOverlaysMoveTheirImageAndListTheirMarks)
{
    Otk::Overlay overlay;
    overlay.imageGuid = 3;
    overlay.image = Otk::Image(QStringLiteral("png"), Otk::PngBytes());
    overlay.conversion = 0.5;
    Otk::Mark mark;
    mark.text = QStringLiteral("a");
    // Colours are given with alpha first, so this is opaque red, which appears below as red 255
    // and alpha 255.
    mark.color = Otk::Color{255, 255, 0, 0};
    mark.startX = 1;
    mark.startY = 2;
    mark.endX = 3;
    mark.endY = 4;
    // A gap stands among the marks without being one: the published list holds only the mark
    // before it.
    Otk::Mark gap;
    gap.gap = true;
    overlay.measurements = {mark, gap};
    Otk::Mark text;
    text.text = QStringLiteral("t");
    overlay.texts = {text};
    overlay.unitName = QStringLiteral("cm");
    overlay.precision = 2;
    Otk::Video video;
    // The second overlay has no records at all. It still gets its place in the list, with both
    // mark lists empty and no other member.
    video.overlays = {overlay, Otk::Overlay()};
    mHandler.addVideoDisplayProperty(View<OSTRAVideoDisplayCompartment>(Otk::VideoCompartment(video)), mDocument,
                                     mDocument, Entry(0, 0, 640, 480));

    const rapidjson::Value& list = Items()[0]["annotationList"];
    ASSERT_EQ(list.Size(), 2u);
    ASSERT_TRUE(list[0]["overlayImagePath"].IsString());
    const std::string path = list[0]["overlayImagePath"].GetString();
    // Only the folder is compared, as the file name is left open. A search with rfind from
    // position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(path.rfind(Work() + "/EPUB/overlayImages/", 0), 0u) << path;
    QFile placed(QString::fromStdString(path));
    ASSERT_TRUE(placed.open(QIODevice::ReadOnly));
    EXPECT_EQ(placed.readAll(), Otk::PngBytes());
    EXPECT_EQ(Keys(list[0]), (std::vector<std::string>{"overlayImagePath", "imageGUID", "measurementConvFactor",
                                                        "measurementUnitName", "measurementDisplayPrecision",
                                                        "measurementAnnotationList", "textAnnotationList"}));
    EXPECT_EQ(Compact(list[0]["measurementAnnotationList"]),
              R"([{"text":"a","color":{"red":255.0,"green":0.0,"blue":0.0,"alpha":255.0},"startX":1,"startY":2,"endX":3,"endY":4}])");
    EXPECT_EQ(Compact(list[0]["textAnnotationList"]), R"([{"text":"t"}])");
    EXPECT_EQ(Compact(list[1]), R"({"measurementAnnotationList":[],"textAnnotationList":[]})");
}

TEST_F(OTKPagesTest, AnOverlayImageThatCannotBeMovedIsNotNamed)
{
    // A file where the folder should be.
    QDir().mkpath(QString::fromStdString(Work() + "/EPUB"));
    // A plain file under the folder's name makes creating the folder fail whatever rights the test
    // runs with. The overlay must keep its other members and drop only overlayImagePath.
    QFile blocker(QString::fromStdString(Work() + "/EPUB/overlayImages"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Otk::Overlay overlay;
    overlay.image = Otk::Image(QStringLiteral("png"), Otk::PngBytes());
    overlay.imageGuid = 4;
    Otk::Video video;
    video.overlays = {overlay};
    mHandler.addVideoDisplayProperty(View<OSTRAVideoDisplayCompartment>(Otk::VideoCompartment(video)), mDocument,
                                     mDocument, Entry(0, 0, 640, 480));
    EXPECT_EQ(Compact(Items()[0]["annotationList"]),
              R"([{"imageGUID":4,"measurementAnnotationList":[],"textAnnotationList":[]}])");
}

TEST_F(OTKPagesTest, BarGraphsTakeTheXAxisFromTheFirstPropertyAndTheRunsOfTheEvenOnes)
{
    Measurement(3, "#1", 2);
    Measurement(3, "#2", 3);
    Otk::BarGraph bar;
    bar.xMinimum = 0.0;
    bar.xMaximum = 10.0;
    bar.yMinimum = -1.0;
    bar.yMaximum = 1.0;
    bar.activeRun = 2;
    bar.statisticsToolActive = true;
    bar.selectedStats = 4;
    bar.showBarValues = true;
    bar.preferredDataSets = 3;
    bar.annotations = {Text("bar"), Text("two")};
    // The first property gives the x axis and the second the y axis. The y runs are collected from
    // properties 2 and 4, whose runs 1 and 2 become [0,1]. The third property adds nothing to the
    // x axis, which keeps [0].
    mHandler.addBarProperty(View<OSTRABarGraphCompartment>(Otk::BarGraphCompartment(bar)),
                            BundleView(Bundle({Prop(3, "#1", 1, 10, 11), Prop(3, "#2", 1, 20, -1), Prop(3, "#3", 2),
                                               Prop(3, "#4", 2)})),
                            mDocument, mDocument);
    // The graph's own active run of 2 is passed on as it is, while the runs of the properties are
    // lowered by one. A stored unit of -1 comes out as -3.
    EXPECT_EQ(Item(), R"({"displayType":"BARGRAPH","showStatistics":false,"selectedStats":4,"showBarValuesActive":true,)"
                      R"("statisticsToolActive":true,"activeRunIndex":2,"preferredNumberOfActiveDataSets":3,)"
                      R"("xAxisList":[{"displayRangeMin":0.0,"displayRangeMax":10.0,"measurementIndex":2,"standardMeasurementId":10,"unitId":11,"visibleRunList":[0]}],)"
                      R"("yAxisList":[{"displayRangeMin":-1.0,"displayRangeMax":1.0,"measurementIndex":3,"standardMeasurementId":20,"unitId":-3,"visibleRunList":[0,1]}],)"
                      R"("annotationList":[{"textElement":{"textContents":"bar"}},{"textElement":{"textContents":"two"}}]})");

    Clear();
    // Without records or properties both axes still exist, each with just an empty run list. The
    // active run falls back to -1, and the preferred number of data sets is left out.
    mHandler.addBarProperty(View<OSTRABarGraphCompartment>(Otk::BarGraphCompartment(Otk::BarGraph())),
                            BundleView(Bundle({})), mDocument, mDocument);
    EXPECT_EQ(Item(), R"({"displayType":"BARGRAPH","showStatistics":false,"selectedStats":0,"showBarValuesActive":false,)"
                      R"("statisticsToolActive":false,"activeRunIndex":-1,"xAxisList":[{"visibleRunList":[]}],)"
                      R"("yAxisList":[{"visibleRunList":[]}],"annotationList":[]})");

    Clear();
    // Run 0 is no visible run, so the x list stays empty, while run 3 of the second property shows
    // as 2.
    mHandler.addBarProperty(View<OSTRABarGraphCompartment>(Otk::BarGraphCompartment(Otk::BarGraph())),
                            BundleView(Bundle({Prop(3, "DMVAR1", 0, 4, 5), Prop(std::nullopt, "DMVAR2", 3, 6, 7)})),
                            mDocument, mDocument);
    EXPECT_EQ(Compact(Items()[0]["xAxisList"]),
              R"([{"measurementIndex":-1,"standardMeasurementId":-2,"unitId":-2,"visibleRunList":[]}])");
    // Without a scope no lookup runs and the property is no data-model variable.
    EXPECT_EQ(Compact(Items()[0]["yAxisList"]), R"([{"standardMeasurementId":6,"unitId":7,"visibleRunList":[2]}])");
}

TEST_F(OTKPagesTest, GraphsMergeTheYAxesOfOneMeasurement)
{
    Measurement(3, "#5", 2);
    Measurement(3, "#6", 3);
    Otk::LineGraph graph;
    graph.xMinimum = 0.0;
    graph.xMaximum = 10.0;
    graph.yMinimum = -5.0;
    graph.yMaximum = 5.0;
    graph.activeRun = 1;
    graph.backgroundMode = 2;
    // Both y axes carry this same range, because the graph stores only one.
    const std::string y = R"("displayRangeMin":-5.0,"displayRangeMax":5.0,)";
    // Properties come in pairs of x and y, and only the first x makes an x axis. Properties 2 and
    // 4 share "#5", so their runs 1 and 3 merge into [0,2] on one axis. Property 6 has "#6" and
    // opens a second axis with run 2 as [1].
    EXPECT_EQ(Graph(graph, Bundle({Prop(7, "#1", 1, 0, 256), Prop(3, "#5", 1, 3, -1), Prop(3, "#9", 1),
                                   Prop(3, "#5", 3), Prop(3, "#8", 5), Prop(3, "#6", 2)}),
                    200, 100),
              R"({"displayType":"GRAPH","parentX":0,"parentY":0,"parentWidth":200,"parentHeight":100,"showStatistics":false,)"
              R"("activeRunIndex":1,"backgroundMode":2,"activeYAxisIndex":0,)"
              R"("xAxisList":[{"displayRangeMin":0.0,"displayRangeMax":10.0,"measurementIndex":0,"standardMeasurementId":0,"unitId":256,"visibleRunList":[0]}],)"
              R"("yAxisList":[{)" + y + R"("measurementIndex":2,"standardMeasurementId":3,"unitId":-3,"visibleRunList":[0,2],"textAnnotationList":[]},)"
              R"({)" + y + R"("measurementIndex":3,"visibleRunList":[1],"textAnnotationList":[]}]})");
}

TEST_F(OTKPagesTest, GraphPropertiesTable)
{
    Measurement(8, "#4", 6);
    // Only y axes are compared. The first two cases have runs 0 and -1, which make no run visible,
    // and show that DMVAR counts only at the start of a name. In the third, scope 8 gives 1
    // although 6 was registered.
    struct Case
    {
        std::vector<Otk::Property> properties;
        std::string yAxes;
    } cases[] = {
        {{Prop(7, "#1"), Prop(3, "DMVAR#1", 0, 9, 9)},
         R"([{"measurementIndex":-1,"standardMeasurementId":-2,"unitId":-2,"visibleRunList":[],"textAnnotationList":[]}])"},
        {{Prop(7, "#1"), Prop(3, "xDMVAR#1", -1, 9, 9)},
         R"([{"measurementIndex":-1,"standardMeasurementId":9,"unitId":9,"visibleRunList":[],"textAnnotationList":[]}])"},
        {{Prop(7, "#1"), Prop(8, "#4")}, R"([{"measurementIndex":1,"visibleRunList":[],"textAnnotationList":[]}])"},
        // Different measurements on properties 2 and 4: two axes.
        {{Prop(7, "#1"), Prop(3, "#2", 1), Prop(7, "#1"), Prop(8, "#3", 2)},
         R"([{"measurementIndex":-1,"visibleRunList":[0],"textAnnotationList":[]},)"
         R"({"measurementIndex":1,"visibleRunList":[1],"textAnnotationList":[]}])"},
        // A property without scope has the key -1.
        {{Prop(7, "#1"), Prop(std::nullopt, "#2", 1), Prop(7, "#1"), Prop(3, "#3", 2)},
         R"([{"visibleRunList":[0,1],"textAnnotationList":[]}])"},
    };
    for (const Case& c : cases) {
        Graph(Otk::LineGraph(), Bundle(c.properties));
        EXPECT_EQ(Compact(Items()[0]["yAxisList"]), c.yAxes);
    }
    // With no properties at all the axis lists are empty, unlike a bar graph, which keeps one bare
    // axis in each.
    EXPECT_EQ(Graph(Otk::LineGraph(), Bundle({})),
              R"({"displayType":"GRAPH","parentX":0,"parentY":0,"parentWidth":100,"parentHeight":100,)"
              R"("showStatistics":false,"xAxisList":[],"yAxisList":[]})");
}

TEST_F(OTKPagesTest, GraphTextAnnotationsAreFormattedOnEveryYAxis)
{
    Measurement(3, "#2", 2);
    Measurement(3, "#4", 3);
    Otk::LineGraph graph;
    Otk::Annotation note = Text("peak");
    // The rectangle is left, top, right, bottom. Its centre is (20, 30), which in a frame of 200
    // by 100 gives the fractions 0.1 and 0.3.
    note.textItemBounds = Otk::Rect{10, 20, 30, 40};
    note.lockedOnBundle = 1;
    graph.annotations = {note, Text("low")};
    Graph(graph, Bundle({Prop(7, "#1"), Prop(3, "#2"), Prop(3, "#3"), Prop(3, "#4")}), 200, 100);
    const rapidjson::Value& axes = Items()[0]["yAxisList"];
    ASSERT_EQ(axes.Size(), 2u);
    // Annotations belong to the graph and not to one axis, so each y axis repeats the full list.
    // The second note has no box or lock and keeps only its text.
    for (const auto& axis : axes.GetArray())
        EXPECT_EQ(Compact(axis["textAnnotationList"]),
                  R"([{"text":"peak","textBoxCenterPercentagePoint":{"x":0.1,"y":0.3},"runIndex":1},{"text":"low"}])");
}

TEST_F(OTKPagesTest, GraphToolsGiveTheirMembersInThePagesOrder)
{
    Otk::LineGraph graph;
    graph.activeRun = 5;
    Otk::Annotation mean = Text("mean");
    // The middle of 10 and 21 is taken in whole numbers, giving 15 and so 0.15 of the width of
    // 100, not 0.155.
    mean.textItemBounds = Otk::Rect{10, 0, 21, 0};
    graph.statistics = Otk::Statistics{{mean}, 2, true};
    graph.coordinates = std::vector<Otk::Annotation>{Text("xy")};
    // The count is 2 with two x values and one y value. The first point gets both members, and the
    // second gets only x.
    graph.prediction = Otk::Prediction{2, {1.0, 2.0}, {3.0}};
    Otk::Annotation slope = Text("slope");
    slope.lockedOnBundle = 4;
    // The annotation is locked on 4 while the slope has its own run 1 and data index 9. Both runs
    // are written, the lock's first, because rapidjson appends a member without looking for its
    // name.
    graph.slope = Otk::Slope{{slope}, 1, 9};
    Otk::CurveFit fit;
    fit.type = 4;
    graph.curveFit = fit;
    graph.curveFitAnnotations = std::vector<Otk::Annotation>{Text("fit")};
    Otk::Bundle bundle = Bundle({});
    // The two values of each end are read as x and y, so the start 2.0, 5.5 becomes the point
    // (2.0, 5.5).
    bundle.selection = Otk::Selection{3, 7, std::vector<double>{2.0, 5.5}, std::vector<double>{4.0, 6.5}};
    // The bundle has no properties, so no activeRunIndex appears although the graph's active run
    // is 5. That run still reaches the curve fit, whose annotation has no lock of its own. The
    // statistics settings appear twice, on the graph and in their annotation.
    EXPECT_EQ(Graph(graph, bundle),
              R"({"displayType":"GRAPH","parentX":0,"parentY":0,"parentWidth":100,"parentHeight":100,"showStatistics":false,)"
              R"("selectedDataPointRange":{"firstIndex":3,"lastIndex":7,"start":{"x":2.0,"y":5.5},"end":{"x":4.0,"y":6.5}},)"
              R"("showArea":true,"selectedStats":2,)"
              R"("statisticsAnnotation":{"text":"mean","textBoxCenterPercentagePoint":{"x":0.15,"y":0.0},"showArea":true,"selectedStats":2},)"
              R"("coordinateAnnotation":{"text":"xy"},"customSeriesData":[{"y":3.0,"x":1.0},{"x":2.0}],)"
              R"("slopeAnnotation":{"text":"slope","runIndex":4,"dataIndex":9,"runIndex":1},)"
              R"("curveFit":{"text":"fit","fitType":4,"runIndex":5},"xAxisList":[],"yAxisList":[]})");
}

TEST_F(OTKPagesTest, GraphToolsTable)
{
    struct Case
    {
        const char* what;
        Otk::LineGraph graph;
        std::optional<Otk::Selection> selection;
        std::string members;
    };
    // Builds a graph and lets the given function change it, so that a case can be written as one
    // expression inside the table.
    auto with = [](auto set) {
        Otk::LineGraph g;
        set(g);
        return g;
    };
    Otk::Annotation locked = Text("fit");
    locked.lockedOnBundle = 2;
    // A selection needs both indices and two values at each end, or nothing is written. A first
    // index of 0xFFFFFFFF reads as -1: it drops the two indices but keeps the points. Statistics
    // without records still give their defaults, while slope and coordinates need an annotation. A
    // prediction stops at its stored points, whatever its count says.
    const Case cases[] = {
        {"negative first index", Otk::LineGraph(), Otk::Selection{0xFFFFFFFFu, 7, std::vector<double>{1, 2}, std::vector<double>{3, 4}},
         R"("selectedDataPointRange":{"start":{"x":1.0,"y":2.0},"end":{"x":3.0,"y":4.0}},)"},
        {"no last index", Otk::LineGraph(), Otk::Selection{1, std::nullopt, std::vector<double>{1, 2}, std::vector<double>{3, 4}}, ""},
        {"empty start", Otk::LineGraph(), Otk::Selection{1, 2, std::vector<double>{}, std::vector<double>{3, 4}}, ""},
        {"one start value", Otk::LineGraph(), Otk::Selection{1, 2, std::vector<double>{1}, std::vector<double>{3, 4}}, ""},
        {"no end", Otk::LineGraph(), Otk::Selection{1, 2, std::vector<double>{1, 2}, std::nullopt}, ""},
        {"statistics without records", with([](Otk::LineGraph& g) { g.statistics = Otk::Statistics(); }), std::nullopt,
         R"("showArea":false,"selectedStats":0,)"},
        {"slope without records", with([](Otk::LineGraph& g) { g.slope = Otk::Slope{{Text("s")}, std::nullopt, std::nullopt}; }),
         std::nullopt, R"("slopeAnnotation":{"text":"s","dataIndex":0,"runIndex":-1},)"},
        {"slope without annotation", with([](Otk::LineGraph& g) { g.slope = Otk::Slope{{}, 1, 2}; }), std::nullopt, ""},
        {"coordinates without annotation", with([](Otk::LineGraph& g) { g.coordinates = std::vector<Otk::Annotation>(); }),
         std::nullopt, ""},
        {"prediction without points", with([](Otk::LineGraph& g) { g.prediction = Otk::Prediction(); }), std::nullopt,
         R"("customSeriesData":[],)"},
        {"prediction counting more than stored",
         with([](Otk::LineGraph& g) { g.prediction = Otk::Prediction{0xFFFFFFFFu, {1.0}, {}}; }), std::nullopt,
         R"("customSeriesData":[{"x":1.0}],)"},
        {"curve fit without renderer", with([](Otk::LineGraph& g) {
             // A type alone is not enough: without an annotation the curve fit is left out.
             g.curveFit = Otk::CurveFit();
             g.curveFit->type = 4;
         }),
         std::nullopt, ""},
        {"curve fit without type", with([](Otk::LineGraph& g) {
             // The reverse also holds: an annotation without a type gives no curve fit.
             g.curveFit = Otk::CurveFit();
             g.curveFitAnnotations = std::vector<Otk::Annotation>{Text("fit")};
         }),
         std::nullopt, ""},
        {"curve fit locked on a run", with([&locked](Otk::LineGraph& g) {
             // The lock on run 2 takes precedence over the active run 5. It is written with the
             // annotation, so runIndex comes before fitType here and after it in the next case.
             g.activeRun = 5;
             g.curveFit = Otk::CurveFit();
             g.curveFit->type = 1;
             g.curveFitAnnotations = std::vector<Otk::Annotation>{locked};
         }),
         std::nullopt, R"("curveFit":{"text":"fit","runIndex":2,"fitType":1},)"},
        {"curve fit of no active run", with([](Otk::LineGraph& g) {
             // With neither a lock nor an active run, the fit is still written and its run is -1.
             g.curveFit = Otk::CurveFit();
             g.curveFit->type = 1;
             g.curveFitAnnotations = std::vector<Otk::Annotation>{Text("fit")};
         }),
         std::nullopt, R"("curveFit":{"text":"fit","fitType":1,"runIndex":-1},)"},
    };
    for (const Case& c : cases) {
        // An empty bundle keeps both axis lists empty, so what stands between the fixed start and
        // end of the item comes from the tools alone.
        Otk::Bundle bundle = Bundle({});
        bundle.selection = c.selection;
        EXPECT_EQ(Graph(c.graph, bundle),
                  R"({"displayType":"GRAPH","parentX":0,"parentY":0,"parentWidth":100,"parentHeight":100,"showStatistics":false,)" +
                      c.members + R"("xAxisList":[],"yAxisList":[]})")
            << c.what;
    }
}

TEST_F(OTKPagesTest, CurveFitsPublishTheirSettings)
{
    Otk::CurveFit fit;
    fit.dataIndex = 2;
    fit.mode = 1;
    fit.type = 4;
    fit.xOffset = true;
    fit.deviations = false;
    fit.terms = 3;
    fit.variables = 2;
    fit.userGuess = true;
    fit.displayVariable = false;
    fit.angleMode = 1;
    Otk::LineGraph graph;
    graph.curveFit = fit;
    OtkFileWriter records = Otk::LineGraphCompartment(graph);
    OSTRALineGraphCompartment& view = View<OSTRALineGraphCompartment>(records);
    OSTRACurveFitCompartment child(nullptr);
    // Child 10 of the line graph holds the curve fit. GetChild fills the view that was created
    // empty and returns 0 on success, so the assertion stops the test before an unfilled view is
    // published.
    ASSERT_EQ(view.GetChild(10, child), 0);
    rapidjson::Value object(rapidjson::kObjectType);
    mHandler.publishCurveFitCompartment(child, object, mDocument);
    // The data index is published last although the fixture sets it first.
    EXPECT_EQ(Compact(object), R"({"fitMode":1,"fitType":4,"applyXOffset":true,"displayStandardDeviations":false,)"
                               R"("fitTermCount":3,"fitVariableCount":2,"userEnteredGuess":true,"displayVariable":false,)"
                               R"("curveFitAngleMode":1,"indexOfDataToBeFit":2})");
    // A view that was never given a compartment publishes nothing and leaves the object as it was.
    OSTRACurveFitCompartment absent(nullptr);
    rapidjson::Value none(rapidjson::kObjectType);
    mHandler.publishCurveFitCompartment(absent, none, mDocument);
    EXPECT_EQ(Compact(none), "{}");
}

TEST_F(OTKPagesTest, SelectionsPublishTheirValues)
{
    OtkFileWriter start;
    // Record 0 is the count, and record 1 occurs once for each value, holding its attribute, its
    // number and its text. A null string is published as an empty one, and the attribute comes out
    // as a double, so 4 becomes 4.0.
    start.UInt(0, 2).DataValue(1, 4, 2.5, QString()).DataValue(1, 0, 0.0, QStringLiteral("ab"));
    // Records 3 and 4 are the first and last index, and child 5 is the start. No end is stored, so
    // none is published.
    ZDataSelectionCompartment& selection =
        View<ZDataSelectionCompartment>(OtkFileWriter().UInt(3, 1).UInt(4, 9).Child(5, start));
    rapidjson::Value array(rapidjson::kArrayType);
    mHandler.publishZDataSelectionCompartment(selection, array, mDocument);
    EXPECT_EQ(Compact(array), R"([{"firstIndex":1,"lastIndex":9,"start":[{"stringValue":"","numericValue":2.5,"attribute":4.0},)"
                              R"({"stringValue":"ab","numericValue":0.0,"attribute":0.0}]}])");
}

TEST_F(OTKPagesTest, AnnotationFormattingTable)
{
    Otk::Annotation corners;
    corners.unitTopLeftX = 1.0;
    corners.unitTopLeftY = 2.0;
    corners.unitBottomRightX = 3.0;
    corners.unitBottomRightY = 4.0;
    Otk::Annotation located = corners;
    located.unitLocationX = 5.0;
    located.unitLocationY = 6.0;
    // Lacks just one of the four corner values, yet the result is "{}": the location is dropped
    // along with the range, since it is formatted only when all the corners are there.
    Otk::Annotation partial = located;
    partial.unitTopLeftY.reset();
    Otk::Annotation bounds;
    bounds.textItemBounds = Otk::Rect{10, 0, 21, 0};
    Otk::Annotation backwards;
    // Half the width is added to the left side: 10 + (7 - 10) / 2 is 10 - 1 = 9, because integer
    // division rounds toward zero. Averaging the two sides would give 8 instead. For the forward
    // box it is 10 + 11 / 2 = 15.
    backwards.textItemBounds = Otk::Rect{10, 0, 7, 0};
    Otk::Annotation empty;
    empty.text = Otk::TextElement();
    Otk::Annotation run;
    run.lockedOnBundle = 3;
    struct Case
    {
        const char* what;
        Otk::Annotation annotation;
        double width;
        std::string formatted;
    } cases[] = {
        {"corners and location", located, 100,
         R"({"unitLocationX":5.0,"unitLocationY":6.0,"anchorDataPointRange":{"start":{"x":1.0,"y":2.0},"end":{"x":3.0,"y":4.0}}})"},
        {"corners without location", corners, 100, R"({"anchorDataPointRange":{"start":{"x":1.0,"y":2.0},"end":{"x":3.0,"y":4.0}}})"},
        {"a corner missing", partial, 100, "{}"},
        {"the box centre", bounds, 100, R"({"textBoxCenterPercentagePoint":{"x":0.15,"y":0.0}})"},
        {"a box drawn backwards", backwards, 100, R"({"textBoxCenterPercentagePoint":{"x":0.09,"y":0.0}})"},
        {"a frame without width", bounds, 0, "{}"},
        {"a text element without text", empty, 100, "{}"},
        {"a run", run, 100, R"({"runIndex":3})"},
    };
    // The frame starts at 0, 0 and is 100 high throughout, so only the width differs. A width of 0
    // leaves the box centre out, as no fraction of it can be formed.
    for (const Case& c : cases)
        EXPECT_EQ(Formatted(c.annotation, 0, 0, c.width, 100), c.formatted) << c.what;
    // The published form keeps the records the formatting left out.
    rapidjson::Value published(rapidjson::kArrayType);
    mHandler.publishDataAnnotationCompartment(View<OSTRADataAnnotationCompartment>(Otk::AnnotationCompartment(partial)),
                                              published, mDocument);
    EXPECT_EQ(Compact(published),
              R"([{"unitTopLeft_x":1.0,"unitBottomRight_x":3.0,"unitBottomRight_y":4.0,"unitLocation_x":5.0,"unitLocation_y":6.0}])");
}

TEST_F(OTKPagesTest, PublishedAnnotationsKeepTheTablesOrder)
{
    Otk::Annotation a = Text("note");
    a.text->showBorder = true;
    a.text->bounds = Otk::Rect{1, 2, 3, 4};
    a.textItemBounds = Otk::Rect{10, 20, 30, 40};
    a.activeColor = Otk::Color{128, 255, 0, 0};
    a.inactiveColor = Otk::Color{255, 1, 2, 3};
    // These two flags make the fixture add an anchor point and a connecting line with fixed
    // values, which are the ones compared further down.
    a.anchor = true;
    a.line = true;
    a.annotatingSelectedRegion = false;
    // Only one coordinate of each pair is set here, and only that one may appear among the keys:
    // publishing handles each record by itself, while formatting asks for complete corners.
    a.unitTopLeftX = 1;
    a.unitLocationY = 2;
    a.autoUpdate = true;
    a.lockedOnBundle = 0xFFFFFFFFu;
    a.lockedOnPoint = 12;
    rapidjson::Value published(rapidjson::kArrayType);
    mHandler.publishDataAnnotationCompartment(View<OSTRADataAnnotationCompartment>(Otk::AnnotationCompartment(a)),
                                              published, mDocument);
    const rapidjson::Value& p = published[0];
    EXPECT_EQ(Keys(p), (std::vector<std::string>{"textItemBounds", "activeColor", "inactiveColor", "anchorPointObject",
                                                  "connectingLineObject", "textElement", "annotatingSelectedRegion",
                                                  "unitTopLeft_x", "unitLocation_y", "allowAutoUpdateTextContents",
                                                  "lockedOnBundleIndex", "lockedOnDataPointIndex"}));
    EXPECT_EQ(Compact(p["textItemBounds"]), R"({"topLeftPoint":{"x":10,"y":20},"bottomRightPoint":{"x":30,"y":40}})");
    EXPECT_EQ(Compact(p["activeColor"]), R"({"red":255.0,"green":0.0,"blue":0.0,"alpha":128.0})");
    EXPECT_EQ(Compact(p["anchorPointObject"]),
              R"({"anchorPointSize":5,"anchorPointAppearance":1,"activeColor":{"red":0.0,"green":128.0,"blue":0.0,"alpha":255.0},)"
              R"("targetPenWidth":2,"drawReferenceLines":true,"allowAnchorPointSizing":false,)"
              R"("anchorPointBounds":{"topLeftPoint":{"x":1,"y":2},"bottomRightPoint":{"x":9,"y":8}},)"
              R"("hotspotRelativeLocation_X":0.5,"hotspotRelativeLocation_Y":0.25})");
    EXPECT_EQ(Compact(p["connectingLineObject"]),
              R"({"connectedLineThickness":3,"connectingLineOriginationPointName":1,"connectingLineTerminationPointName":2,)"
              R"("originationPointLineCap":0,"terminationPointLineCap":1,"terminationPointLocation_X":10,)"
              R"("terminationPointLocation_Y":11,"originationPointLocation_X":12,"originationPointLocation_Y":13,)"
              R"("allowTerminationPointMovement":true,"allowOriginationPointMovement":false,"allowSegmentMovementOnly":true})");
    EXPECT_EQ(Compact(p["textElement"]),
              R"({"showBorder":true,"textBounds":{"topLeftPoint":{"x":1,"y":2},"bottomRightPoint":{"x":3,"y":4}},"textContents":"note"})");
    // The lock was stored as 0xFFFFFFFF and is published as a signed number, hence -1.
    EXPECT_EQ(p["lockedOnBundleIndex"].GetInt(), -1);

    rapidjson::Value colour(rapidjson::kObjectType);
    // The colour and rectangle helpers fill an object the caller has prepared, and can be called
    // without an annotation. The constructor takes alpha first, so 128 ends up as alpha.
    mHandler.publishZColor(ZColor(128, 255, 0, 0), colour, mDocument);
    EXPECT_EQ(Compact(colour), R"({"red":255.0,"green":0.0,"blue":0.0,"alpha":128.0})");
    rapidjson::Value rect(rapidjson::kObjectType);
    mHandler.publishZRect(ZRect(1, 2, 3, 4), rect, mDocument);
    EXPECT_EQ(Compact(rect), R"({"topLeftPoint":{"x":1,"y":2},"bottomRightPoint":{"x":3,"y":4}})");
}

TEST_F(OTKPagesTest, MultiYGraphsMergeTheirStackedGraphs)
{
    Measurement(3, "#1", 2);
    Measurement(3, "#2", 3);
    Measurement(3, "#3", 4);
    Otk::LineGraph first;
    first.activeRun = 0;
    first.prediction = Otk::Prediction{1, {1.0}, {2.0}};
    Otk::LineGraph second;
    second.showStatistics = true;
    second.activeRun = 1;
    second.statistics = Otk::Statistics{{}, 3, false};
    Otk::LineGraph third;
    third.activeRun = 2;
    Otk::MultiY multi;
    multi.activeAxis = 2;
    multi.graphs = {first, second, third};
    // Each stacked graph uses its own pair of properties, an x followed by a y: the first graph
    // takes "#1", the second "#2" and the third "#3".
    const Otk::Bundle bundle = Bundle({Prop(7, "#0"), Prop(3, "#1"), Prop(7, "#0"), Prop(3, "#2"), Prop(7, "#0"),
                                       Prop(3, "#3")});
    mHandler.addMultiYGraphProperty(View<OSTRALineGraphMultiYCompartment>(Otk::MultiYCompartment(multi)),
                                    BundleView(bundle), mDocument, mDocument, Entry(0, 0, 100, 100));
    const rapidjson::Value& item = Items()[0];
    EXPECT_EQ(Keys(item), (std::vector<std::string>{"displayType", "activeYAxisIndex", "customSeriesData", "xAxisList",
                                                     "yAxisList", "showStatistics", "selectedStats", "showArea",
                                                     "activeRunIndex"}));
    // The active axis counts from zero and is published one higher, so 2 becomes 3. It also picks
    // the graph that supplies the active run: position 2 is the third graph, with run 2.
    EXPECT_EQ(item["activeYAxisIndex"].GetInt(), 3);
    EXPECT_EQ(item["activeRunIndex"].GetInt(), 2);
    // The statistics values come from the second graph and the custom series from the first. Both
    // are lifted onto the one merged item, even though neither graph is the active one.
    EXPECT_TRUE(item["showStatistics"].GetBool());
    EXPECT_FALSE(item["showArea"].GetBool());
    EXPECT_EQ(item["selectedStats"].GetInt(), 3);
    EXPECT_EQ(Compact(item["customSeriesData"]), R"([{"y":2.0,"x":1.0}])");
    EXPECT_EQ(item["xAxisList"].Size(), 3u);
    ASSERT_EQ(item["yAxisList"].Size(), 3u);
    // The registered indices 2, 3 and 4 come back in the order of the graphs, so the expected
    // value is the position plus 2.
    for (rapidjson::SizeType j = 0; j < 3; ++j)
        EXPECT_EQ(item["yAxisList"][j]["measurementIndex"].GetInt(), int(j) + 2);

    // An active axis naming no stacked graph gives no active run.
    Clear();
    // The published axis is still one higher, 6, although only two graphs are stored. The bundle
    // keeps its three pairs, and the last one makes no axis because no graph claims it.
    multi.activeAxis = 5;
    multi.graphs = {first, second};
    mHandler.addMultiYGraphProperty(View<OSTRALineGraphMultiYCompartment>(Otk::MultiYCompartment(multi)),
                                    BundleView(bundle), mDocument, mDocument, Entry(0, 0, 100, 100));
    EXPECT_EQ(Items()[0]["activeYAxisIndex"].GetInt(), 6);
    EXPECT_EQ(Items()[0]["activeRunIndex"].GetInt(), -1);
    EXPECT_EQ(Items()[0]["yAxisList"].Size(), 2u);

    Clear();
    mHandler.addMultiYGraphProperty(View<OSTRALineGraphMultiYCompartment>(OtkFileWriter()), BundleView(bundle),
                                    mDocument, mDocument, Entry(0, 0, 100, 100));
    // With no records the active axis counts as 0 and is published as 1. The six properties are
    // ignored because there are no graphs to use them, and the statistics members get defaults
    // instead of being left out.
    EXPECT_EQ(Item(), R"({"displayType":"GRAPH","activeYAxisIndex":1,"xAxisList":[],"yAxisList":[],)"
                      R"("showStatistics":false,"selectedStats":0,"showArea":false,"activeRunIndex":-1})");
}
