// Workbooks saved into files and opened again through the page's requests:
// the archive, failed opens that change nothing, saves that replace their
// target only when complete, the staging folder's run files, older
// workbooks, cleaned and session copies.
#include "Workbook/WorkbookRequests.h"
#include "LogCapture.h"
#include "SmallFileSystem.h"
#include "ZippedWorkbookWriter.h"

#include "Repository/ZDataRepository.h"
#include "Zelka/IZelka.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <iostream>

using WorkbookTest::Quoted;
using WorkbookTest::Values;

namespace {

// Page "Two" of the experiments built here. The cleaning test relies on its order: items[0] has
// answers, a "text" to blank and a "prompt" to keep, and items[1] has a plain "text". "prompt"
// stands last on purpose of that check: when a cleaned page ends in "text" instead, the member was
// removed and added again.
const char* const kFormsPage = R"({"pageName": "Answers", "items": [
    {"displayType": "FORMS", "userSelectedAnswers": [1, 2], "text": "mine", "prompt": "keep"},
    {"displayType": "TEXT", "text": "notes"}, {"displayType": "GRAPH"}]})";

// The entries of an archive as python's zipfile reads it.
QJsonObject ReadArchive(const QString& path)
{
    // Output that is not JSON gives an empty object. Then "bad" is undefined rather than null and
    // the list of names is empty, so a caller's checks fail instead of passing on nothing.
    return QJsonDocument::fromJson(ZipTest::Python(QString::fromUtf8(ZipTest::kReadArchive), {path})).object();
}

QStringList Names(const QJsonObject& archive)
{
    QStringList names;
    for (const QJsonValue& name : archive.value(QStringLiteral("names")).toArray())
        names << name.toString();
    return names;
}

// The files below the folder as archive entry names.
QStringList FilesBelow(const QString& folder, const QString& prefix)
{
    QStringList names;
    // The keys are paths relative to the folder and can name folders as well. The isFile() check
    // drops those, because the result is compared with an archive that stores files alone.
    for (const QString& path : ZipTest::Tree(folder).keys())
        if (QFileInfo(folder + "/" + path).isFile())
            names << prefix + path;
    // Sorted because the archive keeps its own entry order; a caller sorts that list too before
    // comparing.
    names.sort();
    return names;
}

QByteArray FileBytes(const std::string& path)
{
    return OstraTest::ReadFile(OstraTest::FromStd(path));
}

} // namespace

// Two places matter in these tests. Saved workbooks and hand-made archives go below mFiles, while
// the session's unpacked workbook lives below TempFolder(). A test usually saves, puts different
// content into folder and engine, opens the file, and then compares both with what was noted
// before.
class WorkbookOpenSaveTest : public WorkbookRequestTest
{
protected:
    // A cleared folder with three pages and two columns of two runs each.
    void BuildExperiment(double base = 1.0)
    {
        // Clearing first lets a test call this again to replace the previous experiment. A failed
        // assertion in this helper returns from the helper alone; the test goes on with the
        // failure recorded.
        ASSERT_TRUE(BoolResult("clearWorkingFolder"));
        ASSERT_TRUE(AddPage(0, "One", R"({"pageName": "One", "items": [{"displayType": "TABLE"}]})"));
        ASSERT_TRUE(AddPage(1, "Two", kFormsPage));
        ASSERT_TRUE(AddPage(2, "Three", R"({"pageName": "Three", "items": []})"));
        // The base shifts the measured values, so experiments built with 1.0 and 100.0 have the
        // same pages and column names but different engine values. Tests need that difference to
        // tell a real open from one that did nothing.
        Columns({QStringLiteral("Height"), QStringLiteral("Width")}, base);
    }
    // The session's whole temporary folder and the engine's values: what a failure leaves alone.
    struct State
    {
        // Relative path to content, so a changed byte shows as well as an added or missing file.
        QMap<QString, QByteArray> tree;
        Values values;
        // The two delegate counts reveal a failed open that left a subscription behind or dropped
        // one, which neither files nor values would show.
        int measurementAdded = 0;
        int deleted = 0;
        // A field added to State must be compared here too, or Snapshot() == before would not
        // notice its change.
        bool operator==(const State& o) const
        {
            return tree == o.tree && values == o.values && measurementAdded == o.measurementAdded
                   && deleted == o.deleted;
        }
    };
    State Snapshot()
    {
        State state;
        state.tree = ZipTest::Tree(TempFolder());
        state.values = EngineValues();
        // The events are read on the engine's side. The lambda writes into the local state by
        // reference, so this relies on RunOnEngine returning after the lambda has run.
        EXPECT_TRUE(EngineTest::RunOnEngine([&] {
            state.measurementAdded = Zelka::Hardware()->MeasurementAdded.GetDelegateCount();
            state.deleted = ZData::Repository()->DataSourceDeleted.GetDelegateCount();
        }));
        return state;
    }
    // The names follow the page titles given in BuildExperiment, so a page renamed there has to be
    // renamed here; otherwise a missing file would be compared with a missing file.
    QMap<QString, QByteArray> Pages()
    {
        QMap<QString, QByteArray> pages;
        for (const QString& name : {"toc.json", "pageOne.json", "pageTwo.json", "pageThree.json"})
            pages.insert(name, OstraTest::ReadFile(Config() + name));
        return pages;
    }
};

TEST_F(WorkbookOpenSaveTest, ASavedWorkbookOpensWithEveryValueAndPageAndIsAZipOfItsFolder)
{
    BuildExperiment();
    const Values saved = EngineValues();
    // One entry per column, not per run: two columns of two runs each give 2.
    ASSERT_EQ(saved.size(), 2u);
    const std::string lab = Path("lab.otklab");
    ASSERT_TRUE(Save(lab));
    const QMap<QString, QByteArray> pages = Pages();

    const QByteArray bytes = FileBytes(lab);
    ASSERT_FALSE(bytes.isEmpty());
    // One byte, the letter "s", stands before the zip's own signature, so the archive proper
    // starts at offset 1. The cast to uchar keeps the comparison independent of the sign of char.
    EXPECT_EQ(uchar(bytes[0]), 0x73);
    EXPECT_EQ(bytes.mid(1, 4), QByteArray("PK\x03\x04", 4));
    const QJsonObject archive = ReadArchive(OstraTest::FromStd(lab));
    EXPECT_TRUE(archive.value(QStringLiteral("bad")).isNull()) << "testzip finds every entry whole";
    QStringList names = Names(archive);
    names.sort();
    // Equality of the two sorted lists works both ways: no file of the folder is left out, and no
    // entry comes from elsewhere, such as a temporary file.
    EXPECT_EQ(names, FilesBelow(WorkingFolder() + "/EPUB", QStringLiteral("EPUB/")));
    EXPECT_TRUE(names.contains(QStringLiteral("EPUB/config/main.xml")));
    EXPECT_TRUE(std::any_of(names.begin(), names.end(),
                            [](const QString& name) { return name.startsWith(QStringLiteral("EPUB/config/data/Z_")); }))
            << "the run data files travel";
    // 8 is the zip format's number for Deflate; a stored entry would have 0.
    for (const QJsonValue& type : archive.value(QStringLiteral("types")).toArray())
        EXPECT_EQ(type.toInt(), 8);
    EXPECT_EQ(Result("getSaveProgress").GetDouble(), 1.0);

    // Another experiment in the folder, then the file again: saved in this
    // run, its data files are named as the live storages the open's reset lets go.
    BuildExperiment(100.0);
    // Without this difference the comparison after the open would hold even if the open had loaded
    // nothing.
    ASSERT_NE(EngineValues(), saved);
    ASSERT_TRUE(Open(lab));
    EXPECT_EQ(EngineValues(), saved);
    EXPECT_EQ(Pages(), pages);
    // The folder an archive is unpacked into must be gone after a successful open, not left beside
    // the working folder.
    EXPECT_FALSE(QDir(TempFolder() + "/torvu/incoming").exists());
    EXPECT_EQ(Result("getOpenProgress").GetDouble(), 1.0);

    // Without ".otklab" in the path the plain archive, which opens alike.
    const std::string plain = Path("lab.zip");
    ASSERT_TRUE(Save(plain));
    EXPECT_EQ(FileBytes(plain).left(4), QByteArray("PK\x03\x04", 4));
    // A third set of values, so that the match below can come from the plain archive alone and not
    // from the open before it.
    BuildExperiment(7.0);
    ASSERT_TRUE(Open(plain));
    EXPECT_EQ(EngineValues(), saved);
}

TEST_F(WorkbookOpenSaveTest, ThePrefixByteFollowsTheTextOfThePathAndEmptyFoldersAreNotStored)
{
    BuildExperiment();
    // Two nested folders without a file: neither the inner one nor its parent, which holds just a
    // folder, may become an entry.
    ASSERT_TRUE(QDir().mkpath(WorkingFolder() + "/EPUB/empty/inner"));
    ASSERT_TRUE(OstraTest::WriteFile(WorkingFolder() + "/EPUB/.hidden", "h"));
    struct Case
    {
        const char* path;
        bool prefixed;
    };
    // The prefix depends on ".otklab" occurring anywhere in the path, in exact case.
    // "box.otklab/lab" has it in the folder part and is prefixed, while "LAB.OTKLAB" differs in
    // case and is not.
    for (const Case& c : {Case{"box.otklab/lab", true}, Case{"LAB.OTKLAB", false}, Case{"new/folder/lab.otklab", true}}) {
        const std::string path = Path(QString::fromLatin1(c.path));
        ASSERT_TRUE(Save(path)) << c.path;
        const QByteArray bytes = FileBytes(path);
        // The two checks complement each other: a file that starts with neither signature fails
        // one of them whichever way the case goes.
        EXPECT_EQ(bytes.startsWith("sPK\x03\x04"), c.prefixed) << c.path;
        EXPECT_EQ(bytes.startsWith("PK\x03\x04"), !c.prefixed) << c.path;
        const QStringList names = Names(ReadArchive(OstraTest::FromStd(path)));
        EXPECT_TRUE(names.contains(QStringLiteral("EPUB/.hidden"))) << c.path;
        // An entry for a folder ends in a slash by the zip convention, so this looks for folder
        // entries of either kind, by their form and by the name "empty".
        EXPECT_FALSE(std::any_of(names.begin(), names.end(),
                                 [](const QString& name) { return name.endsWith('/') || name.contains("empty"); }))
                << c.path;
    }
    // The working folder still has EPUB/empty from the start of the test. Its absence afterwards
    // shows that an open replaces the folder instead of unpacking over it.
    ASSERT_TRUE(Open(Path("new/folder/lab.otklab")));
    EXPECT_FALSE(QDir(WorkingFolder() + "/EPUB/empty").exists());
    EXPECT_TRUE(QFile::exists(WorkingFolder() + "/EPUB/.hidden"));
}

TEST_F(WorkbookOpenSaveTest, AFailedOpenChangesNothing)
{
    BuildExperiment();
    const std::string good = Path("good.otklab");
    ASSERT_TRUE(Save(good));
    // The engine and folder now hold other content than good.otklab, from which the first damaged
    // files are cut. An open that took over part of such a file would therefore show in the
    // snapshot.
    BuildExperiment(50.0);
    ASSERT_TRUE(Save(Path("current.otklab")));
    const QByteArray bytes = FileBytes(good);

    const QString damaged = mFiles.path() + "/damaged";
    ASSERT_TRUE(QDir().mkpath(damaged));
    // A zip keeps its directory at the end, so half the file still starts with a proper signature
    // and entries but has lost the list of them.
    ASSERT_TRUE(OstraTest::WriteFile(damaged + "/truncated.otklab", bytes.left(bytes.size() / 2)));
    // The end of the central directory cut off.
    ASSERT_TRUE(OstraTest::WriteFile(damaged + "/cut.otklab", bytes.left(bytes.size() - 30)));
    ASSERT_TRUE(OstraTest::WriteFile(damaged + "/notzip.otklab", QByteArray(4096, 'x')));
    // A sound first entry for the hand-made archives, so that the refusal has to come from the
    // entry after it.
    const QByteArray toc = R"({"name": "EPUB/config/toc.json", "data": "{}"})";
    // "EPUB/../../x" goes one folder down and two up, which ends above the folder being unpacked
    // into; "/abs" ignores that folder altogether. flipcrc takes an entry's index counted from
    // zero, so 1 damages the checksum of main.xml and not of toc.json.
    ASSERT_TRUE(ZipTest::MakeArchives(
            {qMakePair(damaged + "/climbing.otklab",
                       R"({"prefix": "73", "entries": [)" + toc + R"(, {"name": "EPUB/../../x", "data": "x"}]})"),
             qMakePair(damaged + "/absolute.otklab",
                       R"({"entries": [)" + toc + R"(, {"name": "/abs", "data": "x"}]})"),
             qMakePair(damaged + "/crc.otklab",
                       R"({"prefix": "73", "flipcrc": 1, "entries": [)" + toc
                               + R"(, {"name": "EPUB/config/main.xml", "data": "<OstraExperiment/>"}]})")}));

    const State before = Snapshot();
    // With no values in the engine, an open that wrongly emptied it would look like one that
    // changed nothing.
    ASSERT_FALSE(before.values.empty());
    // The last name has no file behind it; the others were written above. The snapshot is compared
    // after each name, so a change is reported with the file that caused it.
    for (const char* name : {"truncated.otklab", "cut.otklab", "notzip.otklab", "climbing.otklab", "absolute.otklab",
                             "crc.otklab", "missing.otklab"}) {
        EXPECT_FALSE(Open((damaged + "/" + name).toStdString())) << name;
        EXPECT_TRUE(Snapshot() == before) << name;
    }
    EXPECT_FALSE(Open(""));
    EXPECT_TRUE(Snapshot() == before);
    // A request whose parameter has another type runs nothing.
    EXPECT_TRUE(WorkbookTest::IsInvalidParams(Answer(Request("open", R"({"filePath": 5, "appVersion": "1.0"})"))));
    EXPECT_TRUE(Snapshot() == before);
}

TEST_F(WorkbookOpenSaveTest, AFailingSaveLeavesTheOldFileByteForByte)
{
    BuildExperiment();
    const std::string lab = Path("lab.otklab");
    ASSERT_TRUE(Save(lab));
    const QByteArray old = FileBytes(lab);
    // Hidden files are listed too, so a partly written file left beside the target by a failed
    // save is noticed even if its name starts with a dot.
    const auto leftovers = [this] {
        return QDir(mFiles.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    };
    ASSERT_EQ(leftovers(), QStringList{QStringLiteral("lab.otklab")});

    // "main.xml" that cannot be written.
    ASSERT_TRUE(QFile::remove(Config() + "main.xml"));
    // A folder of that name makes writing the document fail without depending on file permissions,
    // which would not stop a test run as root.
    ASSERT_TRUE(QDir().mkpath(Config() + "main.xml"));
    EXPECT_FALSE(Save(lab));
    EXPECT_FALSE(Save(lab, true));
    EXPECT_EQ(FileBytes(lab), old);
    // The obstacle is taken away so that the next save fails for its own reason and not for this
    // one.
    ASSERT_TRUE(QDir(Config() + "main.xml").removeRecursively());

    // A cleaned copy that cannot be made.
    ASSERT_TRUE(OstraTest::WriteFile(TempFolder() + "/torvu/temp", "in the way"));
    // The cleaned copy is built in a folder at torvu/temp, and a plain file now occupies that
    // name. The failed save is also expected to remove it, which is what lets a later save
    // succeed.
    EXPECT_FALSE(Save(lab, true));
    EXPECT_EQ(FileBytes(lab), old);
    EXPECT_FALSE(QFileInfo::exists(TempFolder() + "/torvu/temp")) << "what the cleaned copy left goes";

    // A target folder that cannot be written.
    EXPECT_FALSE(Save(Path("lab.otklab/inside.otklab")));
    // The target's parent, lab.otklab, is an existing file, so no folder can be made there. The
    // list shows that the attempt neither replaced that file nor left another one.
    EXPECT_EQ(leftovers(), QStringList{QStringLiteral("lab.otklab")});
    // The failures must not block what follows: the same target can be saved again once the
    // obstacles are gone.
    EXPECT_TRUE(Save(lab));
}

TEST_F(WorkbookOpenSaveTest, ASaveWhoseDocumentsDoNotFitAnswersFalseAndKeepsTheOldFile)
{
    BuildExperiment();
    const std::string lab = Path("lab.otklab");
    ASSERT_TRUE(Save(lab));
    const QByteArray old = FileBytes(lab);
    const QString config = Config();
    // Read before the disk is mounted over the config folder, because the first case below has to
    // put these bytes back.
    const QByteArray versionInfo = OstraTest::ReadFile(config + "versionInfo.json");
    ASSERT_FALSE(versionInfo.isEmpty());

    // The config folder on a full disk of its own; the run files stay where they were.
    SmallFileSystem disk(config);
    // Mounting may not be possible where the tests run; that skips the test instead of failing it.
    if (!disk.IsMounted())
        GTEST_SKIP() << disk.Reason().toStdString();
    struct Case
    {
        const char* what;
        bool versionFileInPlace; // then only "main.xml" is written
        const char* logged;
    };
    // With the version file present, main.xml is the document that no longer fits. With it
    // removed, the save has to write it anew and fails there, so the two cases reach different
    // write errors.
    const Case cases[] = {{"main.xml", true, "main.xml"}, {"the version file", false, "versionInfo.json"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The order counts: room is freed first so the version file can be written, and the disk
        // is filled last so that nothing is left for the save.
        disk.Free();
        QFile::remove(config + "versionInfo.json");
        if (c.versionFileInPlace)
            ASSERT_TRUE(OstraTest::WriteFile(config + "versionInfo.json", versionInfo));
        ASSERT_TRUE(disk.Fill());
        // A new capture for each case, so that lines logged in the first cannot satisfy the check
        // of the second.
        LogCapture log;
        EXPECT_FALSE(Save(lab));
        EXPECT_FALSE(Save(lab, true));
        EXPECT_EQ(FileBytes(lab), old);
        EXPECT_FALSE(log.Lines().filter(QString::fromLatin1(c.logged)).isEmpty()) << log.Lines().join('\n').toStdString();
        EXPECT_EQ(QDir(mFiles.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("lab.otklab")});
    }
}

TEST_F(WorkbookOpenSaveTest, RunFilesOfTheOpenWorkbookStayWithItWhenAnotherSessionAsks)
{
    BuildExperiment();
    const std::string lab = Path("lab.otklab");
    ASSERT_TRUE(Save(lab));
    // Opening the file, rather than going on with the built experiment, makes the run files those
    // of an opened workbook, which is the state another session's request must not disturb.
    ASSERT_TRUE(Open(lab));
    const Values opened = EngineValues();

    // Another page session's first request, then a new run of a column.
    const std::string other = mSession + "Other";
    ForgetSession(other);
    EXPECT_TRUE(Answer(RequestFor(other, "getOpenProgress")).find("\"result\"") != std::string::npos);
    ASSERT_NE(Manager(other), nullptr);
    const QList<ExperimentUID> added = Columns({QStringLiteral("Later")}, 900.0);
    const Values withLater = EngineValues();
    // The opened workbook's two entries and "Later" make three.
    ASSERT_EQ(withLater.size(), opened.size() + 1);
    EXPECT_FALSE(QDir(TempFolder(other)).exists()) << "the other session's folder is not the staging folder";

    const std::string again = Path("again.otklab");
    // This save has to collect run files from two sources, the opened workbook and the run added
    // since. The folder is then cleared by BuildExperiment, so the three entries can come back
    // from the file alone.
    ASSERT_TRUE(Save(again));
    BuildExperiment(3.0);
    ASSERT_TRUE(Open(again));
    EXPECT_EQ(EngineValues(), withLater);
}

TEST_F(WorkbookOpenSaveTest, OlderWorkbooksGoThroughTheConversionStep)
{
    struct Case
    {
        const char* version; // null: no version file; "-": one without "fileVersion"
        bool converted;
    };
    int n = 0;
    // The numbers are compared by their parts and not as text or decimals: "2.10" counts as
    // current and "1.10" as old. "2" without a second part is converted although "2.0" is not, as
    // are a version file without "fileVersion" and no version file.
    for (const Case& c : {Case{"2.0", false}, Case{"2.2", false}, Case{"2.10", false}, Case{"1.9", true},
                          Case{"1.10", true}, Case{"2", true}, Case{"-", true}, Case{nullptr, true}}) {
        // The JSON array is left open here; the branches below may add a version entry before the
        // bracket closes it.
        QByteArray entries = R"([{"name": "EPUB/config/main.xml", "data": "<OstraExperiment><Workbook/></OstraExperiment>"})";
        if (c.version && std::string(c.version) == "-")
            entries += R"(, {"name": "EPUB/config/versionInfo.json", "data": "{\"appVersionSave\": \"0.9\"}"})";
        else if (c.version)
            entries += QByteArray(R"(, {"name": "EPUB/config/versionInfo.json", "data": "{\"fileVersion\": \")")
                       + c.version + "\\\"}\"}";
        entries += "]";
        // A new name for each case, older1 to older8, so that no archive is written over an
        // earlier one.
        const QString path = mFiles.path() + QStringLiteral("/older%1.otklab").arg(++n);
        ASSERT_TRUE(ZipTest::MakeArchive(path, "{\"prefix\": \"73\", \"entries\": " + entries + "}"));
        ASSERT_TRUE(Open(path.toStdString())) << (c.version ? c.version : "none");
        rapidjson::Document version;
        ASSERT_TRUE(JSONText::Parse(version, OstraTest::ReadFile(Config() + "versionInfo.json").toStdString()))
                << (c.version ? c.version : "none");
        // A version that is not converted stays as it was: "2.10" is still "2.10" and not lowered
        // to "2.2". The null case is marked as converted, so a null pointer never reaches the
        // string.
        const std::string expected = c.converted ? "2.2" : c.version;
        EXPECT_EQ(JSONText::StringMember(version, "fileVersion"), expected) << (c.version ? c.version : "none");
        // The history gains the opening application's "1.0;" exactly when the conversion ran,
        // which tells a converted "2.2" from one that was already there.
        EXPECT_EQ(JSONText::StringMember(version, "appVersionHistory").find("1.0;") != std::string::npos, c.converted)
                << (c.version ? c.version : "none");
        // The staging sub-folders are there either way.
        EXPECT_TRUE(QDir(Config() + "data").exists());
    }
    // The zipped older format brings its experiment as JSON: the open converts it into "main.xml".
    OstranaTest::ZippedWorkbookWriter older(mFiles.path() + QStringLiteral("/older"));
    using W = OstranaTest::ZippedWorkbookWriter;
    // The user-entered "Height" is what the check on main.xml looks for, as proof that the list
    // was carried over and not just an empty document written.
    older.experiment["measurementList"] = OstranaTest::JsonValue::Array(
            {W::TimeEntry(), W::IndexEntry(), W::UserEnteredMeasurement("Height", "m")});
    ASSERT_TRUE(older.Write());
    const QString archive = mFiles.path() + QStringLiteral("/older.otk2");
    ASSERT_TRUE(W::Zip(older.Folder(), archive));
    EXPECT_TRUE(Open(archive.toStdString()));
    EXPECT_TRUE(QFile::exists(Config() + "main.xml"));
    EXPECT_TRUE(OstraTest::ReadFile(Config() + "main.xml").contains("Height"));
    rapidjson::Document version;
    ASSERT_TRUE(JSONText::Parse(version, OstraTest::ReadFile(Config() + "versionInfo.json").toStdString()));
    EXPECT_EQ(JSONText::StringMember(version, "fileVersion"), "2.2");

    // One whose document cannot be read writes no "main.xml", and the open fails.
    const QString broken = mFiles.path() + QStringLiteral("/broken.otk2");
    ASSERT_TRUE(ZipTest::MakeArchive(
            broken, R"({"entries": [{"name": "EPUB/config/experiment.json", "data": "{\"measurementList\": "}]})"));
    // Unlike an archive that cannot be unpacked, this one fails after the folder was replaced: the
    // main.xml of the open before is gone. The promise that a failed open changes nothing does not
    // reach this far.
    EXPECT_FALSE(Open(broken.toStdString()));
    EXPECT_FALSE(QFile::exists(Config() + "main.xml"));
}

TEST_F(WorkbookOpenSaveTest, ACleanedCopyLosesTheAnswersWhileTheFolderKeepsThem)
{
    BuildExperiment();
    ASSERT_TRUE(OstraTest::WriteFile(WorkingFolder() + "/EPUB/journal/entry.html", "journal"));
    ASSERT_TRUE(OstraTest::WriteFile(WorkingFolder() + "/EPUB/covers/data:image-1.png", "drawn"));
    ASSERT_TRUE(OstraTest::WriteFile(WorkingFolder() + "/EPUB/covers/cover.png", "cover"));
    ASSERT_TRUE(OstraTest::WriteFile(Config() + "experiment.json", kFormsPage));
    ASSERT_TRUE(OstraTest::WriteFile(Config() + "broken.json", "{\"items\": "));
    // Kept for comparison, since cleaning must work on a copy and leave this file untouched.
    const QByteArray answers = OstraTest::ReadFile(Config() + "pageTwo.json");
    const std::string lab = Path("clean.otklab");
    // The second argument asks for the cleaned copy. The files written above cover what it drops
    // (the journal, the cover named "data:image-1.png") and what it passes on (cover.png,
    // experiment.json and a document that does not parse).
    ASSERT_TRUE(Save(lab, true));

    // The folder as it was.
    EXPECT_EQ(OstraTest::ReadFile(Config() + "pageTwo.json"), answers);
    EXPECT_TRUE(QFile::exists(WorkingFolder() + "/EPUB/journal/entry.html"));
    EXPECT_TRUE(QFile::exists(WorkingFolder() + "/EPUB/covers/data:image-1.png"));
    EXPECT_FALSE(QDir(TempFolder() + "/torvu/temp").exists());

    const QString unpacked = mFiles.path() + "/unpacked";
    ASSERT_TRUE(FileManager::getInstance()->unzipFileAtPath("x", lab, unpacked.toStdString()));
    rapidjson::Document page;
    ASSERT_TRUE(JSONText::Parse(page, OstraTest::ReadFile(unpacked + "/EPUB/config/pageTwo.json").toStdString()));
    const rapidjson::Value& forms = page["items"][0];
    // The answers are emptied and not removed, so the member is still an array for whoever reads
    // the page.
    EXPECT_TRUE(forms["userSelectedAnswers"].IsArray() && forms["userSelectedAnswers"].Empty());
    EXPECT_STREQ(forms["text"].GetString(), "");
    EXPECT_STREQ(forms["prompt"].GetString(), "keep");
    EXPECT_STREQ((forms.MemberEnd() - 1)->name.GetString(), "text") << "a replaced member moves to the end";
    EXPECT_STREQ(page["items"][1]["text"].GetString(), "");
    EXPECT_FALSE(QDir(unpacked + "/EPUB/journal").exists());
    EXPECT_FALSE(QFile::exists(unpacked + "/EPUB/covers/data:image-1.png"));
    EXPECT_TRUE(QFile::exists(unpacked + "/EPUB/covers/cover.png"));
    // This file has the same content as page "Two", yet it comes through byte for byte: cleaning
    // goes by which file it is, not just by the items inside.
    EXPECT_EQ(OstraTest::ReadFile(unpacked + "/EPUB/config/experiment.json"), QByteArray(kFormsPage));
    EXPECT_EQ(OstraTest::ReadFile(unpacked + "/EPUB/config/broken.json"), QByteArray("{\"items\": "));
}

TEST_F(WorkbookOpenSaveTest, ASessionCopyReplacesTheOtherSessionsFolder)
{
    BuildExperiment();
    ASSERT_TRUE(OstraTest::WriteFile(WorkingFolder() + "/EPUB/journal/entry.html", "journal"));
    const std::string other = mSession + "Copy";
    ForgetSession(other);
    // A file the source does not have. The comparison of the trees below would find it if the copy
    // were merged into the target folder.
    ASSERT_TRUE(OstraTest::WriteFile(WorkingFolder(other) + "/stale.txt", "stale"));
    // Quoted() brings the quotation marks for %1, and %2 takes a bare true or false. Both are
    // filled in by one arg() call, so a percent sign in the session's name is not taken for a
    // placeholder.
    const QString params = QStringLiteral("{\"sessionId\":%1,\"shouldClearAssessmentData\":%2}");
    ASSERT_TRUE(BoolResult("copyWorkingFolderToSession",
                           params.arg(OstraTest::FromStd(Quoted(other)), QStringLiteral("false")).toStdString()));
    EXPECT_EQ(ZipTest::Tree(WorkingFolder(other)), ZipTest::Tree(WorkingFolder()));
    EXPECT_EQ(Manager(other), nullptr) << "the other session's manager is not made";

    // The first copy put the journal into the target, so its absence now shows that the second
    // replaced the folder with a cleaned one.
    ASSERT_TRUE(BoolResult("copyWorkingFolderToSession",
                           params.arg(OstraTest::FromStd(Quoted(other)), QStringLiteral("true")).toStdString()));
    EXPECT_FALSE(QDir(WorkingFolder(other) + "/EPUB/journal").exists());
    EXPECT_NE(OstraTest::ReadFile(Config(other) + "pageTwo.json"), OstraTest::ReadFile(Config() + "pageTwo.json"));
    EXPECT_TRUE(QDir(WorkingFolder() + "/EPUB/journal").exists());

    // Onto itself nothing is lost; a target that names another folder is refused.
    const QMap<QString, QByteArray> own = ZipTest::Tree(WorkingFolder());
    EXPECT_TRUE(BoolResult("copyWorkingFolderToSession",
                           params.arg(OstraTest::FromStd(Quoted(mSession)), QStringLiteral("false")).toStdString()));
    EXPECT_EQ(ZipTest::Tree(WorkingFolder()), own);
    EXPECT_TRUE(WorkbookTest::IsInvalidParams(Answer(Request(
            "copyWorkingFolderToSession", R"({"sessionId": "x/../../y", "shouldClearAssessmentData": false})"))));
}

TEST_F(WorkbookOpenSaveTest, SharedSessionsRefuseWorkbooksWithTheirDisplays)
{
    ASSERT_TRUE(BoolResult("clearWorkingFolder"));
    ASSERT_TRUE(AddPage(0, "One", R"({"items": [{"displayType": "TABLE"}]})"));
    // Without a workbook's name the pages of the current folder decide. A table is accepted, and
    // one FFT3 item on a second page is enough to turn the answer.
    EXPECT_TRUE(BoolResult("validateExperimentForSharedSession"));
    ASSERT_TRUE(AddPage(1, "Two", R"({"items": [{"displayType": "FFT3"}]})"));
    EXPECT_FALSE(BoolResult("validateExperimentForSharedSession", R"({"experimentName": ""})"));
    EXPECT_TRUE(WorkbookTest::IsInvalidParams(
            Answer(Request("validateExperimentForSharedSession", R"({"experimentName": 3})"))));

    const QString folder = mFiles.path();
    // Each archive holds a single entry, so the answer has to come from the "owns...Display"
    // members of the version file and not from pages. One member that is true refuses the
    // workbook; false, null or no version file does not.
    ASSERT_TRUE(ZipTest::MakeArchives(
            {qMakePair(folder + "/fft.otklab", QByteArray(R"({"prefix": "73", "entries": [{"name":
                "EPUB/config/versionInfo.json", "data": "{\"ownsFFTDisplay\": true, \"owns2.3Display\": false}"}]})")),
             qMakePair(folder + "/none.otklab", QByteArray(R"({"entries": [{"name": "EPUB/config/versionInfo.json",
                "data": "{\"fileVersion\": \"2.2\", \"ownsFanDisplay\": null}"}]})")),
             qMakePair(folder + "/noversion.otklab",
                       QByteArray(R"({"entries": [{"name": "EPUB/config/toc.json", "data": "{}"}]})"))}));
    struct Case
    {
        const char* name;
        bool shared;
    };
    // A file that does not exist answers true, the same as a workbook that declares no display, so
    // true is no proof that the workbook can be read.
    for (const Case& c : {Case{"fft.otklab", false}, Case{"none.otklab", true}, Case{"noversion.otklab", true},
                          Case{"missing.otklab", true}})
        EXPECT_EQ(BoolResult("validateExperimentForSharedSession",
                             "{\"experimentName\":" + Quoted((folder + "/" + c.name).toStdString()) + "}"),
                  c.shared)
                << c.name;
}

TEST_F(WorkbookOpenSaveTest, TheFirstPageImageOfAnotherWorkbook)
{
    ASSERT_TRUE(BoolResult("clearWorkingFolder"));
    const QString folder = mFiles.path();
    ASSERT_TRUE(ZipTest::MakeArchives(
            {qMakePair(folder + "/cover.otklab", QByteArray(R"({"prefix": "73", "entries": [
                {"name": "EPUB/covers/first.png", "data": "png"}]})")),
             qMakePair(folder + "/plain.otklab",
                       QByteArray(R"({"entries": [{"name": "EPUB/config/toc.json", "data": "{}"}]})"))}));
    // The request has to make the folder for the image itself.
    ASSERT_TRUE(QDir(WorkingFolder() + "/EPUB/images").removeRecursively());
    const rapidjson::Document image =
            Result("getFirstPageImage", "{\"filePath\":" + Quoted((folder + "/cover.otklab").toStdString()) + "}");
    ASSERT_TRUE(image.IsString());
    // The answer is a path, not the image: the picture is taken out of the other archive into this
    // session's images folder, and the open workbook is otherwise not needed for it.
    EXPECT_EQ(OstraTest::ReadFile(QString::fromUtf8(image.GetString())), QByteArray("png"));
    EXPECT_TRUE(QString::fromUtf8(image.GetString()).startsWith(WorkingFolder() + "/EPUB/images"));
    const rapidjson::Document none =
            Result("getFirstPageImage", "{\"filePath\":" + Quoted((folder + "/plain.otklab").toStdString()) + "}");
    ASSERT_TRUE(none.IsString());
    // A workbook without a cover image is not an error; the answer is still a string, but an empty
    // one.
    EXPECT_STREQ(none.GetString(), "");
}

TEST_F(WorkbookOpenSaveTest, OpeningSubscribesOnceAndClosingLetsGo)
{
    BuildExperiment();
    const std::string lab = Path("lab.otklab");
    ASSERT_TRUE(Save(lab));
    struct Subscriptions
    {
        // Total delegates and whether the manager is among them, in the order of the event list
        // below. The comparison after closing goes by these indices.
        std::vector<int> counts;
        std::vector<bool> manager;
    };
    const auto subscriptions = [this] {
        Subscriptions s;
        EXPECT_TRUE(EngineTest::RunOnEngine([&] {
            Zelka::IZelka* hardware = Zelka::Hardware();
            // The casts give the list one element type, the common base, whatever the events' own
            // types are.
            for (const ZEventBase* event : {static_cast<const ZEventBase*>(&hardware->MeasurementAdded),
                                            static_cast<const ZEventBase*>(&hardware->MeasurementAvailable),
                                            static_cast<const ZEventBase*>(&hardware->MeasurementValid)}) {
                s.counts.push_back(event->GetDelegateCount());
                s.manager.push_back(Manager()->IsSubscribedTo(event));
            }
        }));
        return s;
    };
    ASSERT_TRUE(Open(lab));
    const Subscriptions once = subscriptions();
    EXPECT_EQ(once.manager, std::vector<bool>(3, true));
    // Opened again without closing. A manager that simply subscribed each time would raise every
    // count by one here.
    ASSERT_TRUE(Open(lab));
    EXPECT_EQ(subscriptions().counts, once.counts) << "a second open subscribes nothing twice";

    bool referencing = false;
    EXPECT_TRUE(BoolResult("onWorkbookInitialized"));
    ASSERT_TRUE(EngineTest::RunOnEngine([&] {
        referencing = static_cast<ZDataRepository*>(ZData::Repository())->GetAutoReferenceSensorMeasurements();
    }));
    EXPECT_TRUE(referencing);
    EXPECT_TRUE(BoolResult("closeWorkbook"));
    const Subscriptions closed = subscriptions();
    EXPECT_EQ(closed.manager, std::vector<bool>(3, false));
    // Each event loses exactly one delegate, the manager's own; a larger drop would mean that
    // closing also removed somebody else's subscription.
    EXPECT_EQ(closed.counts, (std::vector<int>{once.counts[0] - 1, once.counts[1] - 1, once.counts[2] - 1}));
    ASSERT_TRUE(EngineTest::RunOnEngine([&] {
        referencing = static_cast<ZDataRepository*>(ZData::Repository())->GetAutoReferenceSensorMeasurements();
        // No measurement may stay queued for a workbook that has been closed.
        EXPECT_TRUE(Manager()->mPendingMeasurements.isEmpty());
    }));
    EXPECT_FALSE(referencing);
    EXPECT_TRUE(QFile::exists(Config() + "main.xml")) << "closing keeps the folder";
}

namespace {

// The declared length of every entry, added up, as Python's zipfile reads them.
qint64 DeclaredBytes(const std::string& archive)
{
    // The lengths come from the archive's directory, without unpacking. If Python fails,
    // toLongLong() gives 0, which the caller's check for more than 0 catches in the page count
    // made the same way.
    return ZipTest::Python(QStringLiteral("import sys, zipfile\n"
                                          "print(sum(i.file_size for i in zipfile.ZipFile(sys.argv[1]).infolist()))"),
                           {OstraTest::FromStd(archive)})
        .trimmed()
        .toLongLong();
}

// The declared lengths rounded up to pages, as a file system of them keeps them.
qint64 DeclaredPages(const std::string& archive)
{
    // Negating twice turns Python's floor division into rounding up: 5000 bytes give -(-5000 //
    // 4096) = 2 pages, or 8192 bytes. An empty file is counted as one page.
    return ZipTest::Python(QStringLiteral("import sys, zipfile\n"
                                          "print(sum(max(1, -(-i.file_size // 4096)) * 4096 "
                                          "for i in zipfile.ZipFile(sys.argv[1]).infolist()))"),
                           {OstraTest::FromStd(archive)})
        .trimmed()
        .toLongLong();
}

} // namespace

// The session's folder on a small disk that is nearly full: a workbook of a
// few tens of kilobytes and one of 5 MB open with a little more than their
// size free, and are refused while their size and a small reserve are not
// free, the reply saying so. The smallest room a workbook of 5 MB opens in
// is found by halving.
TEST_F(WorkbookOpenSaveTest, ANearlyFullDiskOpensWhatFitsAndTellsThePageWhatDoesNot)
{
    // Mounted before anything is built, so that the experiment itself lies on the small disk and
    // its room is already taken when the free space is set.
    SmallFileSystem disk(TempFolder(), 48 << 20);
    if (!disk.IsMounted())
        GTEST_SKIP() << disk.Reason().toStdString();
    BuildExperiment();
    const Values saved = EngineValues();
    const std::string small = Path("small.otklab");
    ASSERT_TRUE(Save(small));
    // A photograph's worth of bytes that do not deflate.
    QByteArray photo(5 << 20, '\0');
    // A fixed seed gives the same bytes in each run. The unsigned arithmetic wraps at 32 bits, and
    // the top byte is taken because the lowest byte of such a generator repeats every 256 steps
    // and would deflate well.
    quint32 state = 12345;
    for (char& byte : photo) {
        state = state * 1103515245u + 12345u;
        byte = char(state >> 24);
    }
    ASSERT_TRUE(OstraTest::WriteFile(WorkingFolder() + "/EPUB/images/photo.jpg", photo));
    const std::string large = Path("large.otklab");
    ASSERT_TRUE(Save(large));
    // The photograph stays in large.otklab alone, so the working folder is small again before the
    // disk is filled.
    ASSERT_TRUE(QFile::remove(WorkingFolder() + "/EPUB/images/photo.jpg"));

    struct Case
    {
        const char* what;
        std::string path;
    };
    for (const Case& c : {Case{"small", small}, Case{"5 MB", large}}) {
        SCOPED_TRACE(c.what);
        const qint64 pages = DeclaredPages(c.path);
        ASSERT_GT(pages, 0);
        std::cout << c.what << ": its entries declare " << DeclaredBytes(c.path) << " bytes, " << pages
                  << " in pages\n";
        // Its pages and the reserve (a twentieth of the room here) free, and two pages over.
        const qint64 enough = (pages * 20 / 19 / 4096 + 2) * 4096;
        disk.Free();
        ASSERT_TRUE(disk.Fill(enough));
        // The limits are tested to the page, so the filling must have left exactly the room asked
        // for.
        ASSERT_EQ(disk.FreeBytes(), enough);
        EXPECT_TRUE(Open(c.path));
        EXPECT_EQ(EngineValues(), saved);

        // Only its own size free: refused, and the page hears why.
        disk.Free();
        ASSERT_TRUE(disk.Fill(pages));
        ASSERT_EQ(disk.FreeBytes(), pages);
        // Taken after the filling, so that whatever the filling put on the disk is the same in
        // both snapshots.
        const State before = Snapshot();
        const rapidjson::Document reply = WorkbookTest::Parsed(
            Answer(Request("open", "{\"filePath\":" + Quoted(c.path) + ",\"appVersion\":\"1.0\"}")));
        ASSERT_TRUE(reply.IsObject());
        // The reply carries "result": false together with the error, so a page that looks at the
        // result alone still learns that the open failed.
        ASSERT_TRUE(reply.HasMember("result") && reply["result"].IsBool());
        EXPECT_FALSE(reply["result"].GetBool());
        ASSERT_TRUE(reply.HasMember("error") && reply["error"].IsObject());
        EXPECT_EQ(reply["error"]["code"].GetInt(), -32000);
        const std::string message = reply["error"]["message"].GetString();
        // rfind with position 0 tests for a beginning. The amounts in the text vary with the
        // workbook, so just the fixed parts are compared.
        EXPECT_EQ(message.rfind("The workbook needs ", 0), 0u) << message;
        EXPECT_NE(message.find(" are free."), std::string::npos) << message;
        EXPECT_TRUE(Snapshot() == before);
    }

    // The least room the 5 MB workbook opens in, to the page.
    disk.Free();
    const qint64 pages = DeclaredPages(large);
    // The search keeps two bounds, both shown by the loop above: with "refused" bytes free the
    // workbook does not open, with "opens" bytes free it does. Both are whole pages, and the
    // search ends when they are one page apart.
    qint64 refused = pages;
    qint64 opens = (pages * 20 / 19 / 4096 + 2) * 4096;
    while (opens - refused > 4096) {
        // Rounded down to a page. As the bounds are at least two pages apart, the middle lies
        // strictly between them and each round narrows the range: 10 and 13 pages give 11.
        const qint64 middle = (refused + opens) / 2 / 4096 * 4096;
        disk.Free();
        ASSERT_TRUE(disk.Fill(middle));
        (Open(large) ? opens : refused) = middle;
    }
    std::cout << "the 5 MB workbook opens with " << opens << " bytes free, not with " << refused << "\n";
    // pages + pages / 19 is the same 20/19 as above, with one page allowed for rounding up. A
    // larger result would mean that the open asks for more than its size and the reserve.
    EXPECT_LE(opens, pages + pages / 19 + 4096);
}

// A damaged entry and entries compressed by methods that are not read
// (bzip2, LZMA, Deflate64): refused with a text that says which and why. An
// open refused for no such reason answers false alone, as before.
TEST_F(WorkbookOpenSaveTest, ARefusedOpenTellsThePageWhy)
{
    BuildExperiment();
    const State before = Snapshot();
    const QString folder = mFiles.path();
    const QByteArray toc = R"({"name": "EPUB/config/toc.json", "data": "{}"})";
    // The closing brace is missing on purpose: the archives below either add a "method" to this
    // entry or close it as it is.
    const QByteArray main = R"({"name": "EPUB/config/main.xml", "data": "<OstraExperiment/>")";
    // In each archive the fault is in entry 1, main.xml, behind a sound toc.json. Python's zipfile
    // can write bzip2 (12) and LZMA (14) but not Deflate64, so there setmethod gives entry 1 the
    // number 9.
    ASSERT_TRUE(ZipTest::MakeArchives(
        {qMakePair(folder + "/crc.otklab", R"({"prefix": "73", "flipcrc": 1, "entries": [)" + toc + "," + main + "}]}"),
         qMakePair(folder + "/bzip2.otklab", R"({"entries": [)" + toc + "," + main + R"(, "method": 12}]})"),
         qMakePair(folder + "/lzma.otklab", R"({"entries": [)" + toc + "," + main + R"(, "method": 14}]})"),
         qMakePair(folder + "/deflate64.otklab", R"({"setmethod": [1, 9], "entries": [)" + toc + "," + main + "}]}")}));
    struct Case
    {
        const char* file;
        const char* message;
    };
    const Case cases[] = {
        {"crc.otklab", "The workbook is damaged: the entry EPUB/config/main.xml does not match its checksum."},
        {"bzip2.otklab", "The entry EPUB/config/main.xml cannot be read: compression method 12 is not supported."},
        {"lzma.otklab", "The entry EPUB/config/main.xml cannot be read: compression method 14 is not supported."},
        {"deflate64.otklab", "The entry EPUB/config/main.xml cannot be read: compression method 9 is not supported."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string text = Answer(Request("open", "{\"filePath\":" + Quoted((folder + "/" + c.file).toStdString())
                                                            + ",\"appVersion\":\"1.0\"}"));
        // The whole reply is compared as text, which also fixes the order of the members and the
        // indentation by four spaces.
        EXPECT_EQ(text, "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"w1\",\n    \"result\": false,\n    \"error\": {\n"
                        "        \"code\": -32000,\n        \"message\": \""
                            + std::string(c.message) + "\"\n    }\n}");
        EXPECT_TRUE(Snapshot() == before);
    }
    // For a file that is not there the reply has no "error" member at all, so a page must not
    // expect a message with each refusal.
    EXPECT_EQ(Answer(Request("open", "{\"filePath\":" + Quoted(Path("missing.otklab")) + ",\"appVersion\":\"1.0\"}")),
              "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"w1\",\n    \"result\": false\n}");
}
