// Page documents of zipped-format workbooks brought to the current form by
// the converter's workspace step: measurement fields, run numbers, axes,
// visibility flags, annotation anchors and slopes, workbook page numbers.
#include "Workbook/WorkbookConvertOTK2Fixture.h"

#include "LogCapture.h"

#include "Codecs/RapidJSONHeaders.h"
#include "Resources/ZHWResourceInfo.h"

#include <QFile>
#include <QRegularExpression>

#include <map>
#include <set>

using namespace Otk2Testing;

namespace {

// Serves the failure text of ExpectItems, where the item found and the item wanted stand under
// each other in the same compact form.
std::string Compact(const rapidjson::Value& value)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

// Members are compared without their order: the rewrite removes and adds them.
bool SameJson(const rapidjson::Value& a, const rapidjson::Value& b)
{
    // RapidJSON compares array elements in order and numbers by value, so a list in the wrong
    // order differs while 4 and 4.0 are equal.
    return a == b;
}

// The search goes on behind the inserted text, so a value that contains its own placeholder is not
// expanded again. Names are tried in sorted order, a shorter one before a longer one that starts
// with it: a new $TIMER would lose its first five characters to $TIME. No placeholder may
// therefore begin with another.
std::string Replaced(std::string text, const std::map<std::string, std::string>& names)
{
    for (const auto& name : names) {
        size_t at = 0;
        while ((at = text.find(name.first, at)) != std::string::npos) {
            text.replace(at, name.first.size(), name.second);
            at += name.second.size();
        }
    }
    return text;
}

} // namespace

// The tests share one workbook with a temperature, an entered value, a constant and a calculation.
// A test adds pages with AddPage, runs ConvertPages and checks the written pages with ExpectItems.
// The order counts, because the placeholders and the unit fields used in expected texts are filled
// in during ConvertPages.
class WorkbookConvertOTK2PagesTest : public WorkbookConvertOTK2Test
{
protected:
    void SetUp() override
    {
        WorkbookConvertOTK2Test::SetUp();
        Sensors().Push(W::Sensor(7));
        // Slot 2: a temperature with four runs: (0, 0), (1, 2), (2, 6); eight
        // values 10 to 17; seven values 20 to 26; one value.
        std::vector<JsonValue> runs;
        const std::vector<std::vector<double>> values = {
            {0, 2, 6}, {10, 11, 12, 13, 14, 15, 16, 17}, {20, 21, 22, 23, 24, 25, 26}, {5}};
        JsonValue list = JsonValue::Array();
        for (size_t r = 0; r < values.size(); ++r) {
            // The position serves as x, so the run of 10 to 17 has its points at (0, 10) to (7,
            // 17). File numbers count from 0 and run numbers from 1: run_M2_R0.csv is run 1.
            std::vector<std::pair<std::string, std::string>> rows;
            for (size_t i = 0; i < values[r].size(); ++i)
                rows.emplace_back(std::to_string(i), std::to_string(values[r][i]));
            const std::string file = "run_M2_R" + std::to_string(r) + ".csv";
            Writer().AddRunFile(file, W::RunFileText(rows));
            list.Push(W::Run(true, 1.0, int(r) + 1, Writer().RunPath(file)));
        }
        // Run 5 is sampled by hand: (1, 1) and (1, 3), one x twice.
        Writer().AddRunFile("run_M2_R4.csv", "X,Y\n1,1\n1,1\n2,1\n2,3\n");
        // The first column of that file numbers the point and appears twice for each, once for x
        // and once for y: the rows 2,1 and 2,3 make the second point, (1, 3).
        list.Push(W::Run(false, -1.0, 5, Writer().RunPath("run_M2_R4.csv")));
        JsonValue temperature = W::SensorMeasurement(1, 0, "Temperature", 3, kDegreesC);
        // The run list that the entry comes with gives way to the one built above.
        temperature.Remove("runList").Set("runList", list);
        Measurements().Push(temperature);
        // Slot 3 user-entered, 4 a constant, 5 an unclassified calculation.
        Measurements().Push(W::UserEnteredMeasurement("Height", "cm"));
        // Pages refer to measurements by their place in this list, so a new one belongs at the
        // end. Put in between, it would shift the indexes that the pages and the identifier map
        // use.
        Measurements().Push(W::Calculation("Gravity", "g", "9.81", {}));
        Measurements().Push(W::Calculation("Timed", "Tm", "t*2", {{"t", 0, 256}}));
    }

    // A page file of that text, listed in the table of contents.
    void AddPage(const std::string& jsonFile, const std::string& text)
    {
        // Nothing is written yet; the order of these calls becomes the order of the contents list.
        mPages.emplace_back(jsonFile, text);
    }
    bool ConvertPages(const std::function<void(OTK2ExperimentConvert&)>& look = {})
    {
        std::string toc = "{\"tableOfContents\": [";
        for (size_t i = 0; i < mPages.size(); ++i) {
            std::string quoted;
            // Backslashes and quotes are escaped, so a name such as ..\x.json reaches the
            // converter intact instead of breaking the JSON around it.
            for (char c : mPages[i].first)
                quoted += c == '\\' || c == '"' ? std::string("\\") + c : std::string(1, c);
            toc += (i ? "," : "") + std::string("{\"jsonFile\": \"") + quoted + "\", \"htmlFile\": \"p"
                   + std::to_string(i) + ".html\"}";
            const QString name = QString::fromStdString(mPages[i].first);
            // Names that are not plain file names are listed but not written, since the write
            // would land elsewhere or have no target. A test that needs a file at such a place
            // writes it itself.
            if (name.contains('/') || name.contains('\\') || name.isEmpty() || name == "." || name == "..")
                continue;
            EXPECT_TRUE(OstraTest::WriteFile(ConfigFile(name), QByteArray::fromStdString(mPages[i].second)));
        }
        Writer().tocText = QByteArray::fromStdString(toc + "]}");
        return Convert([&](OTK2ExperimentConvert& converter) {
            // The ids are not known beforehand, so they are picked up here while the converter
            // still exists. The key is the measurement's place in the old list: 2 is the
            // temperature, 4 the constant.
            const auto& map = converter.GetIdentifierMap();
            mNames = {{"$TIME", map.value(0).toString().toStdString()},
                      {"$TEMP", map.value(2).toString().toStdString()},
                      {"$HEIGHT", map.value(3).toString().toStdString()},
                      {"$GRAVITY", map.value(4).toString().toStdString()},
                      {"$NULL", ExperimentUID().toString().toStdString()},
                      {"$CLOCKNAME", converter.GetMeasurementList().at(0)->mName.toStdString()},
                      {"$EMPTY", mManager->GetEmptyMeasurementName().toStdString()}};
            // Asked with contains, because value gives a null id for a missing key as well and
            // could not tell the two apart.
            mTimedHasIdentifier = map.contains(5);
            // Name and type of the unit come from the running engine, so the expected texts do not
            // repeat numbers or spellings of the current unit table.
            mUnitName = ZHWResourceInfo::Instance()->GetLocalizedUnitName(mManager->MeridelUnitTypeFromOstraUnitID(kDegreesC)).toStdString();
            mUnitType = int(mManager->MeridelUnitTypeFromOstraUnitID(kDegreesC));
            if (look)
                look(converter);
        });
    }
    // The page as written back, with every axis id checked and taken out.
    rapidjson::Document Page(const std::string& jsonFile)
    {
        // Axis ids can't be foretold, so they are checked for their form and for being distinct
        // and then removed, which leaves a page that can be compared with fixed text. A page
        // without an items array is returned as it was read.
        rapidjson::Document page;
        const QByteArray text = OstraTest::ReadFile(ConfigFile(QString::fromStdString(jsonFile)));
        page.Parse(text.constData(), size_t(text.size()));
        EXPECT_FALSE(page.HasParseError()) << text.toStdString();
        if (!page.IsObject() || !page.HasMember("items") || !page["items"].IsArray())
            return page;
        for (rapidjson::Value& item : page["items"].GetArray()) {
            for (const char* list : {"xAxisList", "yAxisList"}) {
                if (!item.IsObject() || !item.HasMember(list) || !item[list].IsArray())
                    continue;
                for (rapidjson::Value& axis : item[list].GetArray()) {
                    if (!axis.IsObject() || !axis.HasMember("axisID"))
                        continue;
                    EXPECT_TRUE(axis["axisID"].IsString());
                    const std::string id = axis["axisID"].IsString() ? axis["axisID"].GetString() : "";
                    // The 36 characters are the 32 hexadecimal digits and four hyphens of an id,
                    // here in lower case and inside braces.
                    EXPECT_TRUE(QRegularExpression("^\\{[0-9a-f-]{36}\\}$").match(QString::fromStdString(id)).hasMatch())
                        << id;
                    // The set lasts for the whole test, so ids must differ between pages too. For
                    // the same reason a page with axes can be read through here just once in a
                    // test: a second reading would meet its own ids again.
                    EXPECT_TRUE(mAxisIds.insert(id).second) << "axis ids are distinct: " << id;
                    axis.RemoveMember("axisID");
                }
            }
        }
        return page;
    }
    // Each item of the page against its expected text.
    void ExpectItems(const std::string& jsonFile, const std::vector<std::string>& expected)
    {
        SCOPED_TRACE(jsonFile);
        const rapidjson::Document page = Page(jsonFile);
        ASSERT_TRUE(page.IsObject() && page.HasMember("items") && page["items"].IsArray());
        const rapidjson::Value& items = page["items"];
        ASSERT_EQ(items.Size(), expected.size());
        for (rapidjson::SizeType i = 0; i < items.Size(); ++i) {
            rapidjson::Document want;
            // Resolved after ConvertPages has filled mNames; with the map still empty the
            // placeholders would stay in the text and no item that uses them would match.
            const std::string text = Replaced(expected[i], mNames);
            want.Parse(text.c_str());
            ASSERT_FALSE(want.HasParseError()) << text;
            EXPECT_TRUE(SameJson(items[i], want)) << "item " << i << "\n got:  " << Compact(items[i])
                                                   << "\n want: " << Compact(want);
        }
    }
    QByteArray PageBytes(const std::string& jsonFile) const
    {
        // Gives the file as it is, without parsing, for checks on whether a page was written back
        // at all.
        return OstraTest::ReadFile(ConfigFile(QString::fromStdString(jsonFile)));
    }
    // Gives members without braces, to be put inside an object. The text in more is appended as it
    // is, so it has to bring its own leading comma. The $TEMP in the result is resolved later, by
    // ExpectItems.
    std::string Temp(const std::string& more = std::string()) const
    {
        return R"("measurementEUID": "$TEMP", "measurementName": "Temperature", "unitName": ")" + mUnitName
               + R"(", "unitType": )" + std::to_string(mUnitType) + more;
    }

    // The "WorkbookPage" numbers of the NameFactory section.
    QStringList WorkbookPageNumbers()
    {
        // The result is empty both when the name space is missing and when it has no numbers; the
        // tests take either as no pages.
        QStringList numbers;
        const QDomElement names = Section("NameFactory");
        for (QDomElement ns = names.firstChildElement(); !ns.isNull(); ns = ns.nextSiblingElement())
            if (ns.attribute("name") == "WorkbookPage")
                for (QDomElement id = ns.firstChildElement("nameID"); !id.isNull(); id = id.nextSiblingElement("nameID"))
                    numbers << id.attribute("value");
        return numbers;
    }

    std::vector<std::pair<std::string, std::string>> mPages;
    std::map<std::string, std::string> mNames;
    std::set<std::string> mAxisIds;
    std::string mUnitName;
    int mUnitType = 0;
    bool mTimedHasIdentifier = false;
};

TEST_F(WorkbookConvertOTK2PagesTest, DisplayItemsTakeTheMeasurementFieldsRunNumbersAndZeroBasedAxes)
{
    // Run indexes count from 0 and run numbers from 1, so activeRunIndex -1 becomes 0 and runIndex
    // 1 becomes 2. In visibleRunList, 0 and 2 become runs 1 and 3, which gives four flags with
    // those two set. A list that already holds flags gets one false put in front: true, false
    // turns into false, true, false. Axis indexes go down instead, from 1 to 0 and from 2 to 1,
    // and 0 stays.
    AddPage("graphs.json", R"({"items": [
        {"displayType": "GRAPH", "activeRunIndex": -1, "activeYAxisIndex": 1, "runIndex": 1,
         "xAxisList": [{"measurementIndex": 0, "standardMeasurementId": 1, "unitId": -1}],
         "yAxisList": [{"measurementIndex": 2, "standardMeasurementId": 3, "unitId": 6912, "visibleRunList": [0, 2],
                        "activeRunIndex": 1}]},
        {"displayType": "GRAPH", "activeYAxisIndex": 0, "runIndex": 1, "customSeriesYAxisIndex": 2,
         "yAxisList": [{"measurementIndex": "2", "unitId": "6912", "visibleRunIndexes": [true, false]}]},
        {"displayType": "SCOPE", "activeRunIndex": 0, "customSeriesYAxisIndex": 0,
         "yAxisList": [{"measurementIndex": 9, "visibleRunList": []}]},
        {"displayType": "BARGRAPH", "activeRunIndex": 0, "runIndex": 3,
         "xAxisList": [{"measurementIndex": 3, "unitId": -2}],
         "yAxisList": [{"measurementIndex": 2, "unitId": 6912, "measurementType": 7,
                        "visibleRunIndexes": [null, true], "visibleRunList": [5]}]}
    ]})");
    // Columns get a measurementType, 1001 for the entered value and 1000 for the temperature, as
    // the bar graph's axes do and the plain graph's do not. Their run goes into activeRunNumber,
    // so -1 becomes 0 and 1 becomes 2.
    AddPage("tables.json", R"({"items": [
        {"displayType": "TABLE", "columns": [
            {"measurementId": 1, "measurementIndex": 3, "activeRunIndex": -1, "standardMeasurementId": -2, "unitId": -2},
            {"measurementId": 0, "measurementIndex": 2, "activeRunIndex": 1, "standardMeasurementId": 3, "unitId": 6912}]}
    ]})");
    // The cases differ by measurement index: one that converts, 7 that the map does not hold, -1
    // for no measurement, none given at all, and the entered value without any unit id.
    AddPage("digits.json", R"({"items": [
        {"displayType": "DIGITS", "measurementIndex": 2, "activeRunIndex": 2, "standardMeasurementId": 3, "unitId": 6912},
        {"displayType": "METER", "measurementIndex": 7, "activeRunIndex": 1, "unitId": 6912},
        {"displayType": "DIGITS", "measurementIndex": -1, "activeRunIndex": 0, "standardMeasurementId": -1, "unitId": -1},
        {"displayType": "METER", "activeRunIndex": 1},
        {"displayType": "DIGITS", "measurementIndex": 3, "activeRunIndex": 0}
    ]})");
    ASSERT_TRUE(ConvertPages());

    // The bar graph carries both forms of the visibility list. Its flags win, the null among them
    // counts as false, and the list with 5 is dropped. Its old measurementType 7 gives way to
    // 1000. In the second graph the index and the unit are given as text and work like numbers.
    ExpectItems("graphs.json", {
        R"({"displayType": "GRAPH", "activeRunNumber": 0, "activeYAxisIndex": 0, "runNumber": 2,
            "xAxisList": [{"standardMeasurementId": 1, "measurementEUID": "$TIME", "measurementName": "$CLOCKNAME",
                           "unitName": "", "unitType": -1}],
            "yAxisList": [{"standardMeasurementId": 3, )" + Temp(R"(, "visibleRunIndexes": [false, true, false, true],
                           "activeRunNumber": 2}]})"),
        // activeYAxisIndex 0 stays, and so does the item's run index.
        R"({"displayType": "GRAPH", "activeYAxisIndex": 0, "runIndex": 1, "customSeriesYAxisIndex": 1,
            "yAxisList": [{)" + Temp(R"(, "visibleRunIndexes": [false, true, false]}]})"),
        // A measurement index the map does not hold is left; the axis still gets its id.
        R"({"displayType": "SCOPE", "activeRunNumber": 1, "customSeriesYAxisIndex": 0,
            "yAxisList": [{"measurementIndex": 9, "visibleRunIndexes": []}]})",
        R"({"displayType": "BARGRAPH", "activeRunNumber": 1, "runNumber": 4,
            "xAxisList": [{"measurementType": 1001, "measurementEUID": "$HEIGHT", "measurementName": "Height",
                           "unitName": "cm", "unitType": 32768}],
            "yAxisList": [{"measurementType": 1000, )" + Temp(R"(, "visibleRunIndexes": [false, false, true]}]})"),
    });
    ExpectItems("tables.json", {
        R"({"displayType": "TABLE", "columns": [
            {"measurementId": 1, "standardMeasurementId": -2, "measurementType": 1001, "measurementEUID": "$HEIGHT",
             "measurementName": "Height", "unitName": "cm", "unitType": 32768, "activeRunNumber": 0},
            {"measurementId": 0, "standardMeasurementId": 3, "measurementType": 1000, )" + Temp(R"(, "activeRunNumber": 2}]})"),
    });
    // These displays keep their run in runNumber, not in activeRunNumber, so index 2 becomes
    // runNumber 3.
    ExpectItems("digits.json", {
        R"({"displayType": "DIGITS", "standardMeasurementId": 3, )" + Temp(R"(, "runNumber": 3})"),
        R"({"displayType": "METER", "measurementIndex": 7, "activeRunIndex": 1, "unitId": 6912})",
        // Rewritten, but its run index stays.
        R"({"displayType": "DIGITS", "activeRunIndex": 0, "standardMeasurementId": -1, "measurementEUID": "$NULL",
            "measurementName": "$EMPTY", "unitName": "", "unitType": -1})",
        R"({"displayType": "METER", "activeRunIndex": 1})",
        R"({"displayType": "DIGITS", "measurementEUID": "$HEIGHT", "measurementName": "Height", "unitName": "cm",
            "unitType": 32768, "runNumber": 1})",
    });
    // Two axes on the first graph, one each on the second graph and the scope, and two on the bar
    // graph. The one with the unknown measurement 9 is among them.
    EXPECT_EQ(mAxisIds.size(), 6u);
}

TEST_F(WorkbookConvertOTK2PagesTest, PagesWithoutAReportedChangeAreNotWrittenBack)
{
    // An index of -1 is turned into the empty measurement, as the digits page of the first test
    // shows, where other items cause the write. Alone on a page it causes none, so the old text
    // stays on disk.
    const std::string emptyOnly = R"({"items": [{"displayType": "DIGITS", "measurementIndex": -1, "activeRunIndex": 0}]})";
    // The camera item names measurement 2, which exists, but a camera is not a display whose
    // measurement is converted.
    const std::string texts = R"({"items": [{"displayType": "TEXT", "text": "a", "activeRunIndex": 0},
        {"displayType": "IMAGEVIDEO", "filePath": "x.png"}, {"displayType": "CAMERA", "measurementIndex": 2}]})";
    const std::string nothing = R"({"items": []})";
    // Here items is an object and not an array, so the display inside is not converted even though
    // it names a measurement.
    const std::string noItems = R"({"pageName": "p", "items": {"displayType": "DIGITS", "measurementIndex": 2}})";
    AddPage("empty.json", emptyOnly);
    AddPage("texts.json", texts);
    AddPage("nothing.json", nothing);
    AddPage("noitems.json", noItems);
    // A page that breaks off must not make the conversion fail; it is left as it is while the
    // others are handled.
    AddPage("unparsed.json", "{\"items\": [");
    // These axes have no measurement to convert, yet each takes an id, two for x and one for y,
    // and that alone is enough for the page to be written.
    AddPage("axes.json", R"({"items": [{"displayType": "GRAPH", "xAxisList": [{}, {"unitId": 3}], "yAxisList": [{}]}]})");
    ASSERT_TRUE(ConvertPages());
    EXPECT_EQ(PageBytes("empty.json").toStdString(), emptyOnly) << "rewritten in memory, reported unchanged";
    EXPECT_EQ(PageBytes("texts.json").toStdString(), texts);
    EXPECT_EQ(PageBytes("nothing.json").toStdString(), nothing);
    EXPECT_EQ(PageBytes("noitems.json").toStdString(), noItems);
    EXPECT_EQ(PageBytes("unparsed.json").toStdString(), "{\"items\": [");
    // Every axis gets an id of its own, and the page is then written back.
    ExpectItems("axes.json", {R"({"displayType": "GRAPH", "xAxisList": [{}, {"unitId": 3}], "yAxisList": [{}]})"});
    EXPECT_EQ(mAxisIds.size(), 3u);
}

TEST_F(WorkbookConvertOTK2PagesTest, ConstantsNameTheirDisplaysAndUnconvertedCalculationsShowAsEmpty)
{
    AddPage("constants.json", R"({"items": [
        {"displayType": "DIGITS", "measurementIndex": 4, "activeRunIndex": 0, "unitId": -2},
        {"displayType": "METER", "measurementIndex": 5, "activeRunIndex": 0, "unitId": 6912},
        {"displayType": "TABLE", "columns": [{"measurementIndex": 4, "activeRunIndex": 0}, {"measurementIndex": 5}]}
    ]})");
    ASSERT_TRUE(ConvertPages());
    // Whether the map holds the index decides the outcome. Index 7 in the first test is not in it,
    // and that item was left alone; index 5 is in it but has no measurement, so its displays are
    // turned into empty ones.
    ASSERT_TRUE(mTimedHasIdentifier) << "the unclassified calculation keeps an identifier but no measurement";
    // For the constant, run index 0 becomes run 1, in runNumber for the digits and in
    // activeRunNumber for the column, which also gets measurementType 101. The meter shown as
    // empty keeps its activeRunIndex, just as with index -1.
    ExpectItems("constants.json", {
        R"({"displayType": "DIGITS", "measurementEUID": "$GRAVITY", "measurementName": "Gravity", "unitName": "",
            "unitType": 32768, "runNumber": 1})",
        R"({"displayType": "METER", "activeRunIndex": 0, "measurementEUID": "$NULL", "measurementName": "$EMPTY",
            "unitName": "", "unitType": -1})",
        R"({"displayType": "TABLE", "columns": [
            {"measurementType": 101, "measurementEUID": "$GRAVITY", "measurementName": "Gravity", "unitName": "",
             "unitType": 32768, "activeRunNumber": 1},
            {"measurementEUID": "$NULL", "measurementName": "$EMPTY", "unitName": "", "unitType": -1}]})",
    });
}

TEST_F(WorkbookConvertOTK2PagesTest, EveryTableOfContentsEntryIsAWorkbookPageButOnlyPlainNamesAreRead)
{
    // The same convertible item is put at the places the odd names could lead to. If one of them
    // were read and written back, its bytes would change, as those of page1.json and page2.json do
    // below.
    const QByteArray outside = R"({"items": [{"displayType": "DIGITS", "measurementIndex": 2, "activeRunIndex": 0}]})";
    ASSERT_TRUE(OstraTest::WriteFile(mFolder + "/EPUB/x.json", outside));
    ASSERT_TRUE(OstraTest::WriteFile(mFolder + "/x.json", outside));
    // A backslash separates folders on Windows but is an ordinary character in file names
    // elsewhere. The name therefore means either a file one level up or a file with an odd name,
    // and in both cases it has to stay untouched.
    ASSERT_TRUE(OstraTest::WriteFile(Config() + "..\\x.json", outside));
    AddPage("page1.json", outside.toStdString());
    AddPage("../x.json", "");
    AddPage("../../x.json", "");
    AddPage("..\\x.json", "");
    AddPage("", "");
    AddPage("..", "");
    AddPage("page2.json", outside.toStdString());
    int pages = 0;
    std::vector<std::string> json, html;
    ASSERT_TRUE(ConvertPages([&](OTK2ExperimentConvert& c) { pages = c.EnumeratePageFileNames(json, html); }));
    // The odd names count as well, so page numbers stay in step with the places in the contents
    // list.
    EXPECT_EQ(pages, 7);
    EXPECT_EQ(json, (std::vector<std::string>{"page1.json", "../x.json", "../../x.json", "..\\x.json", "", "..",
                                               "page2.json"}));
    EXPECT_EQ(html, (std::vector<std::string>{"p0.html", "p1.html", "p2.html", "p3.html", "p4.html", "p5.html",
                                               "p6.html"}));
    EXPECT_EQ(OstraTest::ReadFile(mFolder + "/EPUB/x.json"), outside);
    EXPECT_EQ(OstraTest::ReadFile(mFolder + "/x.json"), outside);
    EXPECT_EQ(OstraTest::ReadFile(Config() + "..\\x.json"), outside);
    EXPECT_NE(PageBytes("page1.json"), outside);
    // This page is listed after the odd names, so its change shows that they are passed over
    // without ending the loop.
    EXPECT_NE(PageBytes("page2.json"), outside);

    EXPECT_EQ(WorkbookPageNumbers(), (QStringList{"1", "2", "3", "4", "5", "6", "7"})) << MainXml().toStdString();
}

TEST_F(WorkbookConvertOTK2PagesTest, ATableOfContentsOfThreePagesNumbersThreeWorkbookPages)
{
    for (const char* name : {"a.json", "b.json", "c.json"})
        AddPage(name, R"({"items": []})");
    ASSERT_TRUE(ConvertPages());
    EXPECT_EQ(WorkbookPageNumbers(), (QStringList{"1", "2", "3"})) << MainXml().toStdString();
    // Set on the writer and followed by Convert, because ConvertPages would put its own contents
    // list over it. With an object in place of the list there are no pages to number.
    Writer().tocText = QByteArray("{\"tableOfContents\": {}}");
    ASSERT_TRUE(Convert());
    EXPECT_EQ(WorkbookPageNumbers(), QStringList());
    EXPECT_EQ(ChildNames(Section("Workbook")), QStringList{"ViewModels"});
}

TEST_F(WorkbookConvertOTK2PagesTest, AnnotationsAreAnchoredAtAPointOfTheirRun)
{
    // Each graph has the temperature as its one y axis, then its annotations.
    const std::string axis = R"("yAxisList": [{"measurementIndex": 2, "unitId": 6912)";
    // The anchor is the middle one of the points whose x lies in the range: the first position
    // plus half the count, rounded down. On run 2, x from 3 to 6 covers four points, so 3 + 2 = 5
    // with y 15. The range ending at 5 covers three, so 3 + 1 = 4 with y 14.
    const std::string range36 = R"("anchorDataPointRange": {"start": {"x": 3, "y": 0}, "end": {"x": 6, "y": 100}})";
    const std::string range35 = R"("anchorDataPointRange": {"start": {"x": 3, "y": 0}, "end": {"x": 5, "y": 100}})";
    // The axis fragment leaves its object and its list open, so each item closes them itself, the
    // second one after adding text annotations to the axis.
    AddPage("annotations.json", R"({"items": [
        {"displayType": "GRAPH", )" + axis + R"(}],
         "statisticsAnnotation": {"yAxisIndex": 2, "runIndex": 0,
             "anchorDataPointRange": {"start": {"x": 1.5, "y": 2.0}, "end": {"x": 1.5, "y": 2.0}}}},
        {"displayType": "GRAPH", )" + axis + R"(, "textAnnotationList": [
             {"runIndex": 1, )" + range35 + R"(}, {"runIndex": 1}, {"text": "no run"}, {"runIndex": 1, "yAxisIndex": 1}]}],
         "statisticsAnnotation": {"runIndex": 1, )" + range36 + R"(},
         "coordinateAnnotation": {"runIndex": 1, )" + range35 + R"(},
         "curveFit": {"runIndex": 2, "fitType": 1}},
        {"displayType": "GRAPH", )" + axis + R"(}],
         "statisticsAnnotation": {"runIndex": 1, "anchorDataPointRange": {"start": {"x": 6, "y": 0}, "end": {"x": 3, "y": 100}}},
         "coordinateAnnotation": null,
         "curveFit": {"runIndex": 1, "anchorDataPointRange": {"start": {"x": 100, "y": 0}, "end": {"x": 200, "y": 100}}}},
        {"displayType": "GRAPH", )" + axis + R"(}],
         "statisticsAnnotation": {"yAxisIndex": 3, "runIndex": 0},
         "coordinateAnnotation": {"runIndex": 6},
         "curveFit": {"fitType": 2}},
        {"displayType": "BARGRAPH", )" + axis + R"(}], "statisticsAnnotation": {"runIndex": 2}}
    ]})");
    struct Slope
    {
        // Counted from 0 as in the old page; the expected text names the run one higher.
        int run;
        int dataIndex;
        std::string expected;
    };
    // The slope is taken to the previous point, and at the first point to the next one. For (0,
    // 0), (1, 2), (2, 6) that gives 2 / 1 at index 0, again 2 / 1 at index 1, and 4 / 1 at index
    // 2. Without a usable point both slope and dataPoint are zero, while equal x values give slope
    // 0 but keep the point (1, 3).
    const std::vector<Slope> slopes = {
        {0, 0, R"("slope": 2.0, "dataPoint": {"x": 0.0, "y": 0.0})"},
        {0, 1, R"("slope": 2.0, "dataPoint": {"x": 1.0, "y": 2.0})"},
        {0, 2, R"("slope": 4.0, "dataPoint": {"x": 2.0, "y": 6.0})"},
        // Too few values, an index outside the data, no data set, equal x values.
        {3, 0, R"("slope": 0.0, "dataPoint": {"x": 0.0, "y": 0.0})"},
        {0, 3, R"("slope": 0.0, "dataPoint": {"x": 0.0, "y": 0.0})"},
        {0, -1, R"("slope": 0.0, "dataPoint": {"x": 0.0, "y": 0.0})"},
        {8, 1, R"("slope": 0.0, "dataPoint": {"x": 0.0, "y": 0.0})"},
        {4, 1, R"("slope": 0.0, "dataPoint": {"x": 1.0, "y": 3.0})"},
    };
    // One graph for each case, in the order of the table, so the item number in a failure is the
    // row in slopes.
    std::string slopePage = R"({"items": [)";
    for (size_t i = 0; i < slopes.size(); ++i)
        slopePage += std::string(i ? "," : "") + R"({"displayType": "GRAPH", )" + axis + R"(}], "slopeAnnotation": )"
                     + R"({"runIndex": )" + std::to_string(slopes[i].run) + R"(, "dataIndex": )"
                     + std::to_string(slopes[i].dataIndex) + "}}";
    AddPage("slopes.json", slopePage + "]}");
    ASSERT_TRUE(ConvertPages());

    // Has to come after ConvertPages, since Temp puts in the unit that was read during it. Like
    // axis, it leaves the object and the list open.
    const std::string yAxis = R"("yAxisList": [{)" + Temp();
    // Without a range the whole run counts: eight points give position 4 and seven give 3. The
    // coordinates' own range would give 4, yet they take the 5 of the statistics, which are on the
    // same run. In the first item the yAxisIndex becomes 1 on a graph with a single axis and the
    // anchor is set all the same, because a range of one point needs no data.
    ExpectItems("annotations.json", {
        // A rectangle of one point is the anchor, without a look at the data.
        R"({"displayType": "GRAPH", )" + yAxis + R"(}],
            "statisticsAnnotation": {"yAxisIndex": 1, "runNumber": 1,
                "anchorDataPointRange": {"start": {"x": 1.5, "y": 2.0}, "end": {"x": 1.5, "y": 2.0}},
                "anchorDataPoint": {"x": 1.5, "y": 2.0}}})",
        // Positions 3 to 6 give 5; the coordinates share it; the curve fit's run
        // of seven values gives 3; each text annotation computes its own.
        R"({"displayType": "GRAPH", )" + yAxis + R"(, "textAnnotationList": [
                {"runNumber": 2, )" + range35 + R"(, "anchorDataPoint": {"x": 4.0, "y": 14.0}},
                {"runNumber": 2, "anchorDataPoint": {"x": 4.0, "y": 14.0}},
                {"text": "no run"},
                {"runNumber": 2, "yAxisIndex": 0, "anchorDataPoint": {"x": 4.0, "y": 14.0}}]}],
            "statisticsAnnotation": {"runNumber": 2, )" + range36 + R"(, "anchorDataPoint": {"x": 5.0, "y": 15.0}},
            "coordinateAnnotation": {"runNumber": 2, )" + range35 + R"(, "anchorDataPoint": {"x": 5.0, "y": 15.0}},
            "curveFit": {"runNumber": 3, "fitType": 1, "anchorDataPoint": {"x": 3.0, "y": 23.0}}})",
        // A reversed rectangle holds nothing, nor one beside the data.
        R"({"displayType": "GRAPH", )" + yAxis + R"(}],
            "statisticsAnnotation": {"runNumber": 2, "anchorDataPointRange": {"start": {"x": 6, "y": 0}, "end": {"x": 3, "y": 100}}},
            "coordinateAnnotation": null,
            "curveFit": {"runNumber": 2, "anchorDataPointRange": {"start": {"x": 100, "y": 0}, "end": {"x": 200, "y": 100}}}})",
        // No axis 2, no run 7, no run at all.
        R"({"displayType": "GRAPH", )" + yAxis + R"(}],
            "statisticsAnnotation": {"yAxisIndex": 2, "runNumber": 1},
            "coordinateAnnotation": {"runNumber": 7},
            "curveFit": {"fitType": 2}})",
        R"({"displayType": "BARGRAPH", "yAxisList": [{"measurementType": 1000, )" + Temp() + R"(}],
            "statisticsAnnotation": {"runNumber": 3, "anchorDataPoint": {"x": 3.0, "y": 23.0}}})",
    });
    std::vector<std::string> expected;
    // Only the run number differs from the input, by one; dataIndex stays as it was, even at -1 or
    // beyond the data.
    for (const Slope& slope : slopes)
        expected.push_back(R"({"displayType": "GRAPH", )" + yAxis + R"(}], "slopeAnnotation": {"runNumber": )"
                           + std::to_string(slope.run + 1) + R"(, "dataIndex": )" + std::to_string(slope.dataIndex)
                           + ", " + slope.expected + "}}");
    ExpectItems("slopes.json", expected);
}

TEST_F(WorkbookConvertOTK2PagesTest, VisibilityListsThatCannotBeFlagsStayAsTheyAre)
{
    // A run index of 2^31 - 1 would ask for two billion flags.
    const std::string axes = R"("yAxisList": [{"visibleRunList": [2147483647]}, {"visibleRunList": [1, "x"]},
        {"visibleRunIndexes": [1]}, {"visibleRunIndexes": {}}, {"visibleRunList": [-1, 1]}])";
    // The axes name no measurement, so the visibility step is tested by itself. The ids they
    // receive still cause the page to be written.
    AddPage("visibility.json", R"({"items": [{"displayType": "GRAPH", )" + axes + "}]}");
    ASSERT_TRUE(ConvertPages());
    // Only the last list is converted: index -1 becomes place 0 and index 1 becomes place 2, which
    // makes three flags with the middle one false. A number is not taken for a flag, and a single
    // text among run indexes keeps the whole list as it was.
    ExpectItems("visibility.json", {R"({"displayType": "GRAPH", "yAxisList": [{"visibleRunList": [2147483647]},
        {"visibleRunList": [1, "x"]}, {"visibleRunIndexes": [1]}, {"visibleRunIndexes": {}},
        {"visibleRunIndexes": [true, false, true]}]})"});
}
