// The working folder's pages, table of contents and version file.
#include "OstraTestSupport.h"
#include "Zip/ZipTestSupport.h"

#include "System/ZModuleInstance.h"
#include "support/FileManager.h"
#include "hardware/TorvuLibShim.h"
#include "workbook/WorkbookManager.h"
#include "request/JSONText.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <memory>
#include <string>

namespace {

using OstraTest::FromStd;
using OstraTest::ReadFile;
using OstraTest::WriteFile;

const char* const kHtml = "<html></html>";

// Fixture that gives each of its tests a manager with a working folder of its own. The tests drive
// the manager, then read the files back from disk, so they check what was written and not what the
// manager remembers. A test starts without "toc.json", which is why several can begin with a first
// page.
class WorkbookPagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The running test's name is the session name, which keeps the tests out of each other's
        // folders. The name ends up in the folder path, and TheConverterSeesTheFolder expects its
        // own name there, so renaming that test means changing its expected path too.
        const std::string session = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        mManager = std::make_unique<WorkbookManager>(FromStd(session));
        // The path comes from the manager, so the cleanup has to follow its construction.
        // Leftovers of an aborted run would otherwise count as existing pages and shift every
        // position.
        QDir(FromStd(mManager->mSessionTempPath)).removeRecursively();
        mConfig = FromStd(mManager->mWorkbookPath) + QStringLiteral("/EPUB/config/");
        mHtml = FromStd(mManager->mWorkbookPath) + QStringLiteral("/EPUB/html/");
    }
    // The manager is still alive here, since gtest destroys the fixture's members after TearDown.
    void TearDown() override { QDir(FromStd(mManager->mSessionTempPath)).removeRecursively(); }

    rapidjson::Document Json(const QString& path)
    {
        rapidjson::Document document;
        // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
        // function that returns a document. After a failed parse the caller goes on with whatever
        // the document holds.
        EXPECT_TRUE(JSONText::Parse(document, ReadFile(path).toStdString())) << path.toStdString();
        return document;
    }
    rapidjson::Document Toc() { return Json(mConfig + "toc.json"); }
    // The page names of "toc.json" in order, with each lock state after a ":".
    std::string Entries()
    {
        // The document needs a name of its own: the loop walks references into it, and a temporary
        // inside the loop header would be gone before the first entry is read.
        rapidjson::Document toc = Toc();
        std::string out;
        for (const rapidjson::Value& entry : toc["tableOfContents"].GetArray()) {
            out += out.empty() ? "" : " ";
            out += JSONText::StringMember(entry, "pageName");
            if (entry.HasMember("pageLockState"))
                out += ":" + std::to_string(entry["pageLockState"].GetInt());
        }
        return out;
    }
    // The name serves twice: as "pageName" in the default JSON and as the part after "page" in the
    // file names, so "A" gives pageA.json and pageA.html. An empty json argument selects that
    // default text.
    bool Add(int position, const std::string& name, const std::string& json = std::string())
    {
        return mManager->addWorkbookPage(position, name, json.empty() ? "{\"pageName\": \"" + name + "\"}" : json,
                                         kHtml, false, false, "1.0");
    }
    // A page whose items have these display types.
    static std::string PageWithDisplays(const std::string& name, std::initializer_list<const char*> types)
    {
        // The types {"GRAPH", "FFT3"} give the items {"displayType": "GRAPH"},{"displayType":
        // "FFT3"}; the comma is left out while the list is still empty. Nothing is escaped, so
        // names and types must hold no quotes or backslashes.
        std::string items;
        for (const char* type : types)
            items += std::string(items.empty() ? "" : ",") + "{\"displayType\": \"" + type + "\"}";
        return "{\"pageName\": \"" + name + "\", \"items\": [" + items + "]}";
    }

    std::unique_ptr<WorkbookManager> mManager;
    // Both folder paths end in a slash, so file names can be appended directly.
    QString mConfig;
    QString mHtml;
};

TEST_F(WorkbookPagesTest, TheFirstPageCreatesTheTableOfContentsAndTheVersionFile)
{
    ASSERT_TRUE(mManager->addWorkbookPage(0, "a", "{\"pageName\": \"P1\"}", kHtml, false, false, "1.0"));

    // The whole text is compared, so member order and the indentation of four spaces are fixed as
    // well. The file names follow the second argument "a", while "pageName" comes from the page's
    // JSON. "nextPageId" stays 0 although a page was added.
    EXPECT_EQ(ReadFile(mConfig + "toc.json").toStdString(),
              "{\n"
              "    \"nextPageId\": 0,\n"
              "    \"ownsDashboard\": false,\n"
              "    \"tableOfContents\": [\n"
              "        {\n"
              "            \"pageName\": \"P1\",\n"
              "            \"htmlFile\": \"pagea.html\",\n"
              "            \"jsonFile\": \"pagea.json\"\n"
              "        }\n"
              "    ]\n"
              "}");
    // The page's JSON is stored byte for byte as passed, without the indentation that the table of
    // contents gets.
    EXPECT_EQ(ReadFile(mConfig + "pagea.json"), QByteArray("{\"pageName\": \"P1\"}"));
    EXPECT_EQ(ReadFile(mHtml + "pagea.html"), QByteArray(kHtml));

    // Joining the names checks their order along with their presence; a further or a moved member
    // makes the comparison fail.
    rapidjson::Document version = Json(mConfig + "versionInfo.json");
    std::string names;
    for (const auto& member : version.GetObject())
        names += std::string(member.name.GetString()) + " ";
    EXPECT_EQ(names, "appVersionSave appVersionHistory owns2.3Display ownsFFTDisplay ownsFanDisplay "
                     "ownsRVDDisplay ownsQLRADisplay fileVersion ");
    EXPECT_EQ(JSONText::StringMember(version, "fileVersion"), "2.2");
    // Every history entry ends in a semicolon, the last one too. The search for a known version
    // relies on that text form.
    EXPECT_EQ(JSONText::StringMember(version, "appVersionHistory"), "1.0;");
}

TEST_F(WorkbookPagesTest, APageNeedingConversionOrNotFirstLeavesTheVersionFileAlone)
{
    ASSERT_TRUE(mManager->addWorkbookPage(0, "a", "{}", kHtml, true, true, "1.0"));
    EXPECT_FALSE(QFile::exists(mConfig + "versionInfo.json"));
    // This call has its last flag off, so what keeps the version file away now is that the table
    // already holds a page.
    ASSERT_TRUE(mManager->addWorkbookPage(1, "b", "{}", kHtml, true, false, "1.0"));
    EXPECT_FALSE(QFile::exists(mConfig + "versionInfo.json"));
    EXPECT_TRUE(Toc()["ownsDashboard"].GetBool());
}

TEST_F(WorkbookPagesTest, PagesGoWhereTheirPositionSays)
{
    ASSERT_TRUE(Add(0, "A"));
    ASSERT_TRUE(Add(1, "C"));
    // C already holds position 1, so B is inserted before it and C moves to 2.
    ASSERT_TRUE(Add(1, "B"));
    EXPECT_EQ(Entries(), "A B C");
    // A position equal to the number of entries, here 3, is still in range and appends.
    ASSERT_TRUE(Add(3, "D"));
    EXPECT_EQ(Entries(), "A B C D");
    // Beyond the end: the files are written, the table keeps its entries.
    ASSERT_TRUE(Add(9, "X"));
    EXPECT_EQ(Entries(), "A B C D");
    EXPECT_TRUE(QFile::exists(mConfig + "pageX.json"));
    EXPECT_TRUE(QFile::exists(mHtml + "pageX.html"));
}

TEST_F(WorkbookPagesTest, AnUnparsableTableOfContentsRefusesTheNewPage)
{
    // The text breaks off in the middle of a member. The manager must not take this for an empty
    // table, or it would replace the user's entries with a single new page.
    ASSERT_TRUE(WriteFile(mConfig + "toc.json", "{\"nextPageId\": "));
    EXPECT_FALSE(Add(0, "A"));
    // The table is parsed before any page file is written, so a refusal leaves no stray files
    // behind.
    EXPECT_FALSE(QFile::exists(mConfig + "pageA.json"));
    EXPECT_EQ(ReadFile(mConfig + "toc.json"), QByteArray("{\"nextPageId\": "));
}

TEST_F(WorkbookPagesTest, LockedPagesCarryTheirLockStates)
{
    // The input mixes cases: A has its own unit format, B has none, and C has one of the wrong
    // type. "extra" and "note" are unknown members, one at the top level and one in an entry.
    ASSERT_TRUE(WriteFile(mConfig + "toc.json", R"({"nextPageId": 4, "numLockedPages": 2, "selectedUnitFormat": 3,
        "extra": true, "tableOfContents": [
        {"pageName": "A", "htmlFile": "pageA.html", "jsonFile": "pageA.json", "note": 1, "selectedUnitFormat": 1},
        {"pageName": "B", "htmlFile": "pageB.html", "jsonFile": "pageB.json"},
        {"pageName": "C", "htmlFile": "pageC.html", "jsonFile": "pageC.json", "selectedUnitFormat": "x"}]})"));
    // The old position decides: A and B stay locked, the new page at 1 is the last locked one.
    ASSERT_TRUE(Add(1, "N"));
    // With two locked pages, position 0 gets state 3 and position 1, the last locked one, gets 1.
    // B is judged by its old position 1 and gets 1 as well; C was at 2 and gets none.
    EXPECT_EQ(Entries(), "A:3 N:1 B:1 C");
    rapidjson::Document toc = Toc();
    EXPECT_EQ(toc["nextPageId"].GetInt(), 4);
    // Unknown members survive at the top level, but entries are rebuilt from known members, so
    // "note" is lost.
    EXPECT_TRUE(toc["extra"].GetBool());
    const rapidjson::Value& entries = toc["tableOfContents"];
    EXPECT_FALSE(entries[0].HasMember("note"));
    // A keeps its own format 1. The new page N takes the top-level value 3. C's "x" is not a
    // number and is dropped.
    EXPECT_EQ(entries[0]["selectedUnitFormat"].GetInt(), 1);
    EXPECT_EQ(entries[1]["selectedUnitFormat"].GetInt(), 3);
    EXPECT_FALSE(entries[3].HasMember("selectedUnitFormat"));
    // The table of contents moved to the end of its document.
    EXPECT_STREQ((toc.MemberEnd() - 1)->name.GetString(), "tableOfContents");
}

TEST_F(WorkbookPagesTest, HotSpotsLockTheFirstPages)
{
    ASSERT_TRUE(Add(0, "A"));
    ASSERT_TRUE(Add(1, "B"));
    ASSERT_TRUE(Add(2, "C"));
    ASSERT_TRUE(Add(3, "D"));
    // A second argument of 2 locks three pages: positions 0 and 1 get state 3, position 2 gets 1,
    // and D stays without a state.
    ASSERT_TRUE(mManager->notifyHotSpotsAddedToPage(0, 2, false));
    EXPECT_EQ(Entries(), "A:3 B:3 C:1 D");
    EXPECT_EQ(Toc()["numLockedPages"].GetInt(), 3);

    // The same count again writes nothing, not even the dashboard flag.
    const QByteArray before = ReadFile(mConfig + "toc.json");
    ASSERT_TRUE(mManager->notifyHotSpotsAddedToPage(0, 2, true));
    EXPECT_EQ(ReadFile(mConfig + "toc.json"), before);

    // Now the count drops from three locked pages to one, so the file is written again and the
    // dashboard flag goes in with it. A becomes the last locked page, and B and C lose their
    // states.
    ASSERT_TRUE(mManager->notifyHotSpotsAddedToPage(0, 0, true));
    EXPECT_EQ(Entries(), "A:1 B C D");
    EXPECT_TRUE(Toc()["ownsDashboard"].GetBool());
}

TEST_F(WorkbookPagesTest, HotSpotsWithoutTableOfContentsAnswerFalse)
{
    // A missing table and an unparsable one give the same answer, so a caller cannot tell them
    // apart by the result.
    EXPECT_FALSE(mManager->notifyHotSpotsAddedToPage(0, 1, false));
    ASSERT_TRUE(WriteFile(mConfig + "toc.json", "not json"));
    EXPECT_FALSE(mManager->notifyHotSpotsAddedToPage(0, 1, false));
}

TEST_F(WorkbookPagesTest, DeletingAPageRemovesItsFilesAndImage)
{
    ASSERT_TRUE(Add(0, "A"));
    // The image to delete is found through the background-image address in the page's HTML. The
    // query "?r=5" must be cut off to arrive at the file back.png.
    ASSERT_TRUE(mManager->addWorkbookPage(1, "B", "{\"pageName\": \"B\"}",
                                          "<div style=\"background-image: url(EPUB/images/back.png?r=5);\"></div>",
                                          false, false, "1.0"));
    const QString images = FromStd(mManager->mWorkbookPath) + "/EPUB/images/";
    ASSERT_TRUE(WriteFile(images + "back.png", "png"));
    // This gives A state 3 and B state 1, which makes it visible afterwards that deleting B does
    // not work out A's state anew.
    ASSERT_TRUE(mManager->notifyHotSpotsAddedToPage(0, 1, false));

    ASSERT_TRUE(mManager->deleteWorkbookPage(1));
    EXPECT_FALSE(QFile::exists(mConfig + "pageB.json"));
    EXPECT_FALSE(QFile::exists(mHtml + "pageB.html"));
    EXPECT_FALSE(QFile::exists(images + "back.png"));
    // Lock states stay as they were.
    EXPECT_EQ(Entries(), "A:3");
    EXPECT_EQ(Toc()["numLockedPages"].GetInt(), 2);

    // One entry is left, so index 1 is now past the end. Like the negative index, it is answered
    // with false.
    EXPECT_FALSE(mManager->deleteWorkbookPage(1));
    EXPECT_FALSE(mManager->deleteWorkbookPage(-1));
}

TEST_F(WorkbookPagesTest, DeletingWithAnUnreadableTableOfContentsDeletesNothing)
{
    ASSERT_TRUE(WriteFile(mConfig + "pageA.json", "{}"));
    // Without a table the answer is true, and so it is with a broken one below. True therefore
    // does not prove that a page was deleted; an index outside a readable table gives false.
    EXPECT_TRUE(mManager->deleteWorkbookPage(0));
    ASSERT_TRUE(WriteFile(mConfig + "toc.json", "{\"tableOfContents\": [{\"jsonFile\": \"pageA.json\""));
    EXPECT_TRUE(mManager->deleteWorkbookPage(0));
    EXPECT_TRUE(QFile::exists(mConfig + "pageA.json"));
}

TEST_F(WorkbookPagesTest, NamesFromTheWorkbookStayInsideTheirFolders)
{
    const QString outside = FromStd(mManager->mSessionTempPath) + "/torvu/keep.txt";
    ASSERT_TRUE(WriteFile(outside, "keep"));
    ASSERT_TRUE(WriteFile(mHtml + "pageA.html", "<p></p>"));
    ASSERT_TRUE(WriteFile(mConfig + "pageA.json", "{}"));
    struct Case
    {
        const char* json;
        const char* html;
    };
    // Each case spoils one of the two names and leaves the other valid. As the valid file must
    // survive too, both names have to be checked before either file is deleted. "sub/pageA.json"
    // does not climb anywhere but is refused as well, because it is not a plain name.
    for (const Case& c : {Case{"../../keep.txt", "pageA.html"}, Case{"pageA.json", "../../keep.txt"},
                          Case{"..", "pageA.html"}, Case{".", "pageA.html"}, Case{"", "pageA.html"},
                          Case{"sub/pageA.json", "pageA.html"}}) {
        ASSERT_TRUE(WriteFile(mConfig + "toc.json", QByteArray("{\"tableOfContents\": [{\"jsonFile\": \"") + c.json
                                                            + "\", \"htmlFile\": \"" + c.html + "\"}]}"));
        EXPECT_FALSE(mManager->deleteWorkbookPage(0)) << c.json << " " << c.html;
        EXPECT_TRUE(QFile::exists(outside));
        EXPECT_TRUE(QFile::exists(mConfig + "pageA.json"));
        EXPECT_TRUE(QFile::exists(mHtml + "pageA.html"));
    }

    // An image name that climbs out of the images folder is left alone.
    const QString image = FromStd(mManager->mWorkbookPath) + "/EPUB/keep.png";
    ASSERT_TRUE(WriteFile(image, "png"));
    // This address starts with the images folder but resolves to EPUB/keep.png, one level above
    // it. A check of the beginning alone would let it through.
    ASSERT_TRUE(WriteFile(mHtml + "pageA.html", "<div style=\"background-image: url(EPUB/images/../keep.png);\">"));
    ASSERT_TRUE(WriteFile(mConfig + "toc.json",
                          "{\"tableOfContents\": [{\"jsonFile\": \"pageA.json\", \"htmlFile\": \"pageA.html\"}]}"));
    // A refused image does not stop the deletion: the page's own files still go.
    EXPECT_TRUE(mManager->deleteWorkbookPage(0));
    EXPECT_TRUE(QFile::exists(image));
    EXPECT_FALSE(QFile::exists(mHtml + "pageA.html"));

    // Page files are read and written only by plain names.
    rapidjson::Document page;
    EXPECT_FALSE(mManager->ReadPageJSON("../../keep.txt", page));
    // An empty object gives the write something valid to store, so the refusal comes from the name
    // and not from the content.
    page.SetObject();
    EXPECT_FALSE(mManager->WritePageJSON("../../keep.txt", page));
    EXPECT_EQ(ReadFile(outside), QByteArray("keep"));

    // A page's file name from the page makes no file outside the two folders.
    const QByteArray toc = ReadFile(mConfig + "toc.json");
    // The length 3 keeps the zero character inside the last name; built from the literal alone,
    // the string would end after "a".
    for (const std::string& name : {std::string("/../../../keep"), std::string("x/../../../../torvu/keep"),
                                    std::string("a\0b", 3)})
        EXPECT_FALSE(mManager->addWorkbookPage(0, name, "{}", kHtml, false, false, "1.0")) << name;
    EXPECT_EQ(ReadFile(outside), QByteArray("keep"));
    EXPECT_FALSE(QFile::exists(FromStd(mManager->mSessionTempPath) + "/torvu/keep.json"));
    EXPECT_FALSE(QFile::exists(FromStd(mManager->mSessionTempPath) + "/torvu/keep.html"));
    // A refused name must leave the table untouched too, or it would list a page that has no
    // files.
    EXPECT_EQ(ReadFile(mConfig + "toc.json"), toc);
}

TEST_F(WorkbookPagesTest, TheVersionFileFollowsTheSavesAndTheDisplays)
{
    ASSERT_TRUE(Add(0, "A", PageWithDisplays("A", {"GRAPH", "FFT3"})));
    rapidjson::Document version = Json(mConfig + "versionInfo.json");
    // "FFT3" raises the FFT flag, so a type need not be exactly "FFT" to count.
    EXPECT_TRUE(version["ownsFFTDisplay"].GetBool());
    EXPECT_FALSE(version["owns2.3Display"].GetBool());

    // Saving twice with one version keeps one history entry; a version that is
    // a substring of the history ("1.0;" inside "11.0;") is not added.
    ASSERT_TRUE(mManager->updateVersionInfoJSON("11.0"));
    ASSERT_TRUE(mManager->updateVersionInfoJSON("11.0"));
    EXPECT_EQ(JSONText::StringMember(Json(mConfig + "versionInfo.json"), "appVersionHistory"), "1.0;11.0;");
    // "1.0" is found in the history, which stays as it is, but the last saved version still
    // changes from "11.0" to "1.0".
    ASSERT_TRUE(mManager->updateVersionInfoJSON("1.0"));
    version = Json(mConfig + "versionInfo.json");
    EXPECT_EQ(JSONText::StringMember(version, "appVersionHistory"), "1.0;11.0;");
    EXPECT_EQ(JSONText::StringMember(version, "appVersionSave"), "1.0");
    // The replaced text moved to the end; the flags stayed in place.
    EXPECT_STREQ((version.MemberEnd() - 1)->name.GetString(), "appVersionSave");

    // Nothing changed: the file is not rewritten.
    const QByteArray before = ReadFile(mConfig + "versionInfo.json");
    // The added space is a marker: the file remains valid JSON, and writing the document out again
    // would drop the space.
    ASSERT_TRUE(WriteFile(mConfig + "versionInfo.json", before + " "));
    ASSERT_TRUE(mManager->updateVersionInfoJSON("1.0"));
    EXPECT_EQ(ReadFile(mConfig + "versionInfo.json"), before + " ");

    ASSERT_TRUE(mManager->deleteWorkbookPage(0));
    // The flags must now reflect page B alone: the FFT flag of the deleted page goes back to
    // false, and the four types together raise the four other flags.
    ASSERT_TRUE(Add(0, "B", PageWithDisplays("B", {"SCOPE3", "LOBREX", "BREEZEL", "ROVERLYVECTORDISPLAY"})));
    version = Json(mConfig + "versionInfo.json");
    EXPECT_FALSE(version["ownsFFTDisplay"].GetBool());
    EXPECT_TRUE(version["owns2.3Display"].GetBool());
    EXPECT_TRUE(version["ownsFanDisplay"].GetBool());
    EXPECT_TRUE(version["ownsRVDDisplay"].GetBool());
    EXPECT_TRUE(version["ownsQLRADisplay"].GetBool());
}

TEST_F(WorkbookPagesTest, DisplaySearchSkipsBrokenPages)
{
    // Here the items are not an array; the next page has a numeric type and an item that is no
    // object. Neither may end the search, since the match sits on the third page.
    ASSERT_TRUE(Add(0, "A", "{\"items\": 5}"));
    ASSERT_TRUE(Add(1, "B", "{\"items\": [{\"displayType\": 7}, 3, {\"displayType\": \"TABLE\"}]}"));
    EXPECT_FALSE(mManager->DoesSignalGeneratorScopeFFTorBreezelDisplayExist());
    ASSERT_TRUE(Add(2, "C", PageWithDisplays("C", {"SIGGEN"})));
    EXPECT_TRUE(mManager->DoesSignalGeneratorScopeFFTorBreezelDisplayExist());

    const char* const types[2] = {"SIGGEN", "FFT"};
    bool found[2] = {false, false};
    // The result is true as soon as one of the types exists; the array tells which, in the order
    // of the types given.
    EXPECT_TRUE(mManager->DoSpecifiedDisplaysExist(2, types, found));
    EXPECT_TRUE(found[0]);
    EXPECT_FALSE(found[1]);

    // A table of contents that is an object and not an array counts as having no pages.
    ASSERT_TRUE(WriteFile(mConfig + "toc.json", "{\"tableOfContents\": {}}"));
    bool none[2] = {false, false};
    EXPECT_FALSE(mManager->DoSpecifiedDisplaysExist(2, types, none));
    EXPECT_FALSE(mManager->DoesSignalGeneratorScopeFFTorBreezelDisplayExist());
}

TEST_F(WorkbookPagesTest, VersionFieldsAreReadAndUpdated)
{
    rapidjson::Document document;
    ASSERT_TRUE(JSONText::Parse(document, R"({"a": true, "b": null, "c": "yes"})"));
    // Starting from true shows that a null or a missing field leaves the caller's value alone and
    // is reported with false.
    bool value = true;
    EXPECT_FALSE(WorkbookManager::readVersionInfoJSONField(document, "b", value));
    EXPECT_FALSE(WorkbookManager::readVersionInfoJSONField(document, "z", value));
    EXPECT_TRUE(value);
    // A field of another type counts as read and yields false, whatever its text says.
    EXPECT_TRUE(WorkbookManager::readVersionInfoJSONField(document, "c", value));
    EXPECT_FALSE(value);
    EXPECT_TRUE(WorkbookManager::readVersionInfoJSONField(document, "a", value));
    EXPECT_TRUE(value);

    // The result tells whether the document changed, which lets a caller skip writing the file.
    EXPECT_FALSE(WorkbookManager::updateVersionInfoJSONField(document, "a", true));
    EXPECT_TRUE(WorkbookManager::updateVersionInfoJSONField(document, "a", false));
    // "c" already reads as false, yet storing false is a change because a string was there before.
    // The missing field "d" is added at the end.
    EXPECT_TRUE(WorkbookManager::updateVersionInfoJSONField(document, "c", false));
    EXPECT_TRUE(WorkbookManager::updateVersionInfoJSONField(document, "d", true));
    EXPECT_FALSE(document["a"].GetBool());
    EXPECT_FALSE(document["c"].GetBool());
    EXPECT_STREQ((document.MemberEnd() - 1)->name.GetString(), "d");
}

TEST(WorkbookVersionTest, VersionTextsCompareByNumberedParts)
{
    struct Case
    {
        const char* a;
        const char* b;
        int expected;
    };
    // Parts compare as numbers, so "2.2" is below "2.10". When all shared parts are equal, the
    // text with more parts is greater, as "2.0" over "2". Equal numbers written differently still
    // differ: "2.0" is below "2.00". A part that is empty or not a number ranks below 0, as in
    // "2..1" and "2.x".
    for (const Case& c : {Case{"2.2", "2.2", 0}, Case{"2.2", "2.10", -1}, Case{"2.2", "2.1.9", 1},
                          Case{"2.0", "2", 1}, Case{"2.0", "2.00", -1}, Case{"2", "2.0", -1},
                          Case{"1.9", "2.0", -1}, Case{"2.x", "2.0", -1}, Case{"10", "9", 1},
                          Case{"", "", 0}, Case{"2..1", "2.0.1", -1}})
        EXPECT_EQ(WorkbookManager::CompareVersionStrings(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

TEST_F(WorkbookPagesTest, TheFileVersionOfAWorkbookFile)
{
    const QString folder = FromStd(mManager->mSessionTempPath) + "/files/";
    // The folder has to be made here, because the manager creates none when it is constructed.
    ASSERT_TRUE(QDir().mkpath(folder));
    // Each pair is an archive's path and a JSON text listing its entries. The raw strings keep the
    // backslashes, so every "data" value is itself JSON with escaped quotes.
    ASSERT_TRUE(ZipTest::MakeArchives(
            {qMakePair(folder + "newer.otklab",
                       QByteArray(R"({"prefix": "73", "entries": [{"name": "EPUB/config/versionInfo.json",
                                     "data": "{\"fileVersion\": \"2.10\"}"}]})")),
             qMakePair(folder + "same.otklab",
                       QByteArray(R"({"entries": [{"name": "EPUB/config/versionInfo.json",
                                     "data": "{\"fileVersion\": \"2.2\"}"}]})")),
             qMakePair(folder + "none.otklab",
                       QByteArray(R"({"entries": [{"name": "EPUB/config/toc.json", "data": "{}"}]})")),
             qMakePair(folder + "noversion.otklab",
                       QByteArray(R"({"entries": [{"name": "EPUB/config/versionInfo.json",
                                     "data": "{\"appVersionSave\": \"1\"}"}]})"))}));
    std::string current;
    std::string version;
    // The sign describes the manager's version against the file's: 2.2 is below 2.10, hence -1.
    EXPECT_EQ(mManager->CompareFileVersions((folder + "newer.otklab").toStdString(), current, version), -1);
    EXPECT_EQ(current, "2.2");
    EXPECT_EQ(version, "2.10");
    EXPECT_EQ(mManager->CompareFileVersions((folder + "same.otklab").toStdString(), current, version), 0);
    for (const char* name : {"none.otklab", "noversion.otklab", "missing.otklab"}) {
        // The old value proves that the output is cleared when no version can be read. An archive
        // without the version file, one without the field and a missing archive all give 1, so
        // such a file ranks as older.
        version = "stale";
        EXPECT_EQ(mManager->CompareFileVersions((folder + name).toStdString(), current, version), 1) << name;
        EXPECT_EQ(version, "") << name;
    }
    EXPECT_EQ(mManager->CompareFileVersions("", current, version), 1);
}

TEST_F(WorkbookPagesTest, BuildPageWritesTheIndexedHtml)
{
    rapidjson::Document params;
    ASSERT_TRUE(JSONText::Parse(params, R"({"pageIndex": 3, "html": "<b>x</b>"})"));
    EXPECT_TRUE(mManager->buildPage(params));
    // The file name is built from the index with an underscore, page_3.html, unlike the pageA.html
    // form of added pages.
    EXPECT_EQ(ReadFile(FromStd(mManager->mWorkbookPath) + "/EPUB/html/page_3.html"), QByteArray("<b>x</b>"));
    EXPECT_TRUE(mManager->buildPageJson(params));
}

TEST_F(WorkbookPagesTest, TheConverterSeesTheFolder)
{
    const QString base = FromStd(mManager->mWorkbookPath);
    EXPECT_EQ(mManager->GetDesiredFileType(), 7);
    // The configuration path has no slash at the end, while the three paths after it do. Code that
    // appends a file name must add the slash here.
    EXPECT_EQ(mManager->GetWorkbookConfigurationPath(), base + "/EPUB/config");
    EXPECT_EQ(mManager->GetWorkbookHTMLPath(), base + "/EPUB/html/");
    EXPECT_EQ(mManager->GetWorkbookDataPath(), base + "/EPUB/data/");
    EXPECT_EQ(mManager->GetWorkbookImagesPath(), base + "/EPUB/images/");
    EXPECT_TRUE(base.endsWith(QStringLiteral("/torvu_TheConverterSeesTheFolder/torvu/workbook")));

    rapidjson::Document document;
    EXPECT_FALSE(mManager->ReadExperimentJSON(document));
    EXPECT_FALSE(mManager->RemoveExperimentJSON());
    // "null" is well-formed JSON but still no experiment; an empty object is enough to be
    // accepted.
    ASSERT_TRUE(WriteFile(mConfig + "experiment.json", "null"));
    EXPECT_FALSE(mManager->ReadExperimentJSON(document));
    ASSERT_TRUE(WriteFile(mConfig + "experiment.json", "{\"a\": "));
    EXPECT_FALSE(mManager->ReadExperimentJSON(document));
    ASSERT_TRUE(WriteFile(mConfig + "experiment.json", "{}"));
    EXPECT_TRUE(mManager->ReadExperimentJSON(document));
    EXPECT_TRUE(mManager->RemoveExperimentJSON());
    EXPECT_FALSE(QFile::exists(mConfig + "experiment.json"));

    EXPECT_FALSE(mManager->ReadTableOfContents(document));
    ASSERT_TRUE(WriteFile(mConfig + "toc.json", "{\"tableOfContents\": []}"));
    EXPECT_TRUE(mManager->ReadTableOfContents(document));
    ASSERT_TRUE(JSONText::Parse(document, "{\"pageName\": \"Z\"}"));
    EXPECT_TRUE(mManager->WritePageJSON("pageZ.json", document));
    // A page written from a document is indented and has no line break at the end, whereas
    // addWorkbookPage stores its text unchanged.
    EXPECT_EQ(ReadFile(mConfig + "pageZ.json"), QByteArray("{\n    \"pageName\": \"Z\"\n}"));
    rapidjson::Document page;
    EXPECT_TRUE(mManager->ReadPageJSON("pageZ.json", page));
    EXPECT_FALSE(mManager->ReadPageJSON("pageY.json", page));

    // The expected values come from the shim, so this checks that both agree and not what the
    // numbers are. Negative and zero ids are included.
    for (int unit : {256, 7936, -12345, 0})
        EXPECT_EQ(mManager->MeridelUnitTypeFromOstraUnitID(unit),
                  ZData::UnitType::Enum(TorvuLibShim::MeridelUnitIDFromOstraUnitID(unit)));
    // Pairs of input and expected value. No fixed offset fits: 0 gives 1 and 10 gives 11, but 11
    // gives 0 and 57 stays 57. The negative id gives 0.
    const int measurements[][2] = {{0, 1}, {10, 11}, {11, 0}, {57, 57}, {58, 23}, {60, 80}, {78, 62}, {-3, 0}, {59, 0}};
    for (const auto& c : measurements)
        EXPECT_EQ(mManager->MeridelMeasTypeFromOstraMeasID(c[0]), ZData::GenericMeasurementType::Enum(c[1])) << c[0];
    // Creating a manager makes no folder.
    EXPECT_FALSE(QDir(FromStd(mManager->mSessionTempPath) + "/torvu/workbook/EPUB/html").exists());
    EXPECT_TRUE(mManager->getSenseAndControlEUID().isNull());
}

} // namespace

TEST(WorkbookStagingTest, OnlyTheFirstManagerMakesItsFolderTheStagingFolderAndNoneCreatesOne)
{
    // Both values are static and outlive this test, so they are saved here and put back at the
    // end. The checks in between are EXPECT, which carries on after a failure, so the restoring
    // lines are still reached.
    const QDir earlier = ZModuleInstance::sExperimentStagingPath;
    const bool earlierSet = WorkbookManager::sStagingFolderSet;
    // An earlier test in the same process may have built a manager and set this flag already;
    // without the reset, the first manager here would not count as the first.
    WorkbookManager::sStagingFolderSet = false;
    const auto staging = [] { return ZModuleInstance::GetExperimentStagingPath(ZModuleInstance::StagingData).absolutePath(); };
    const auto temp = [](const char* session) {
        return FromStd(FileManager::getInstance()->getApplicationTempPath(session));
    };
    for (const char* session : {"StagingFirst", "StagingSecond"})
        QDir(temp(session)).removeRecursively();
    {
        // The inner block ends the life of both managers before the folder is removed and the
        // static values are restored.
        WorkbookManager first(QStringLiteral("StagingFirst"));
        const QString config = temp("StagingFirst") + "/torvu/workbook/EPUB/config";
        EXPECT_EQ(staging(), config + "/data");
        EXPECT_FALSE(QDir(temp("StagingFirst")).exists()) << "no folder is made";
        WorkbookManager second(QStringLiteral("StagingSecond"));
        EXPECT_EQ(staging(), config + "/data") << "a later session leaves the run files where they are";
        EXPECT_FALSE(QDir(temp("StagingSecond")).exists());
        // Clearing moves it all the same, and makes the sub-folders.
        EXPECT_TRUE(second.clearWorkingFolder());
        EXPECT_EQ(staging(), temp("StagingSecond") + "/torvu/workbook/EPUB/config/data");
        EXPECT_TRUE(QDir(temp("StagingSecond") + "/torvu/workbook/EPUB/config/sprites").exists());
        EXPECT_TRUE(QDir(temp("StagingSecond") + "/torvu/workbook/EPUB/images").exists());
    }
    // The first session made no folder, so the second one's is all there is to remove.
    QDir(temp("StagingSecond")).removeRecursively();
    ZModuleInstance::sExperimentStagingPath = earlier;
    WorkbookManager::sStagingFolderSet = earlierSet;
}
