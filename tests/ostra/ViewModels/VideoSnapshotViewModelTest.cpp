// The snapshot viewer (kind 17) on the started engine: connecting to a
// snapshot source and run, stepping through the snapshots, the image files
// it reads (only inside the staging images folder), the announcements of new
// snapshots and of the run shown, and its "VideoSnapshotInfo" element.
#include "ViewModels/SnapshotToolsFixture.h"

#include "DataSets/ZVideoSnapshotSet.h"
#include "Formatting/ZTimeFormatter.h"

#include <QDomDocument>
#include <QDomElement>

#include <cmath>
#include <limits>

namespace {

// The answer for a source that cannot be connected, and the DataInterfaceID in the announcements
// of a changed set.
const std::string kNullId = "{00000000-0000-0000-0000-000000000000}";

// Expected time codes come from the formatter itself, so the tests pin down the milliseconds and
// leave the layout of the text to ZTimeFormatter.
QString Code(qint64 milliseconds)
{
    ZTimeFormatter formatter(ZTimeFormatter::IncludeHoursAlways, 2);
    return formatter.GetFormattedTimeString(milliseconds);
}

} // namespace

// Drives one viewer through requests while the helpers change the repository underneath it.
// Changes to sources and sets, and direct looks into the view model, run inside OnEngine; replies
// and recorded events are checked from the test.
class VideoSnapshotTest : public SnapshotToolsTest
{
protected:
    // A fatal failure here keeps the test body from running, so the tests can rely on a viewer id
    // that is not empty.
    void SetUp() override
    {
        SnapshotToolsTest::SetUp();
        mViewer = Create(17);
        ASSERT_FALSE(mViewer.empty());
    }

    // A camera snapshot source of the repository.
    ExperimentUID AddSource(const QString& name)
    {
        ExperimentUID id;
        // ASSERT_NE leaves just the lambda, not the test. If creation fails, the failure is
        // recorded and the caller gets a null id.
        OnEngine([&] {
            ZData::IVideoSnapshotDataSource* source = mRepository->CreateVideoSnapshotDataSource(name, true);
            ASSERT_NE(source, nullptr);
            id = source->GetID();
        });
        return id;
    }
    // Goes from the id to the video source and from there to its snapshot interface; an unknown id
    // gives null. The helpers call it inside OnEngine.
    ZData::IVideoSnapshotDataSource* SourceOf(const ExperimentUID& id) const
    {
        ZData::IVideoDataSource* video = mRepository->GetVideoDataSource(id);
        return video ? video->GetVideoSnapshotDataSource() : nullptr;
    }
    // The run's snapshot set; its id.
    ExperimentUID AddRun(const ExperimentUID& source, unsigned int run)
    {
        // The id is chosen here and handed to the source, so the tests can compare it later with
        // the set the viewer reports.
        ExperimentUID set = ExperimentUID::createUuid();
        OnEngine([&] { SourceOf(source)->CreateVideoSnapshotSet(set, run); });
        return set;
    }
    // A snapshot of the set; the image is written first unless it is to be missing.
    void Snap(const ExperimentUID& source, const ExperimentUID& set, double time, const QString& name,
              bool image = true, const QString& imageName = QString())
    {
        // The image has to be on disk before the row is added, because a new row is announced only
        // if its image can be read at that moment. imageName lets the file differ from the stored
        // name, as with "sub\two.png" stored and "sub/two.png" written.
        if (image) {
            ASSERT_TRUE(WriteImage(imageName.isEmpty() ? name : imageName));
        }
        OnEngine([&] {
            ZVideoSnapshotSet* snapshots = SourceOf(source)->GetVideoSnapshotSet(set);
            ASSERT_NE(snapshots, nullptr);
            snapshots->AddSnapshot(time, name);
        });
    }
    void DeleteSet(const ExperimentUID& source, const ExperimentUID& set)
    {
        OnEngine([&] { SourceOf(source)->DeleteVideoSnapshotSet(set, false); });
    }
    // Builds the request of code 2. Run 0 asks for the latest run, and a run the source does not
    // have leaves the shown set as it was.
    std::string Connect(const ExperimentUID& source, int run)
    {
        return "{\"Function\":2,\"MeasurementEUID\":\"" + Braced(source) + "\",\"RunNumber\":" + std::to_string(run)
               + "}";
    }
    // Sends a code without further parameters: 1 connects to a source by itself, 3 reads the
    // current snapshot, 4 steps back, 5 steps forward and 6 goes to the last.
    rapidjson::Document Step(int function) { return Result(mViewer, "{\"Function\":" + std::to_string(function) + "}"); }
    VideoSnapshotViewModel* Viewer() const { return Find<VideoSnapshotViewModel>(mViewer); }
    // Reads the row position on the engine side; -1 means the last row, whichever that is when the
    // next request comes.
    int Index()
    {
        int index = 0;
        OnEngine([&] { index = Viewer()->GetIndex(); });
        return index;
    }
    QString SetChanged(const ExperimentUID& source, int run) const
    {
        return QStringLiteral("DataInterfaceID:\"%1\",MeasurementEUID:\"%2\",RunNumber:%3")
                .arg(Text(kNullId), Text(Braced(source)))
                .arg(run);
    }
    static std::string Str(const rapidjson::Value& object, const char* name)
    {
        return JSONText::StringMember(object, name);
    }
    // -999 marks a member that is missing or no integer. It keeps such a case apart from run
    // number 0, which is a real answer.
    static int Int(const rapidjson::Value& object, const char* name)
    {
        const rapidjson::Value* value = JSONText::FindMember(object, name);
        return value && value->IsInt() ? value->GetInt() : -999;
    }
    // 1 true, 0 false, -1 missing.
    static int Flag(const rapidjson::Value& object, const char* name)
    {
        const rapidjson::Value* value = JSONText::FindMember(object, name);
        return value && value->IsBool() ? int(value->GetBool()) : -1;
    }

    std::string mViewer;
};

TEST_F(VideoSnapshotTest, WithoutASnapshotSourceCodeOneAnswersAnEmptyResult)
{
    // With no source in the repository, code 1 succeeds but has nothing to report.
    EXPECT_NE(Ask(mViewer, R"({"Function":1})").find("\"result\": {}"), std::string::npos);
    // Reading and stepping without a connection must answer with hasSnapshot false and nothing
    // else, not with an error.
    for (int function : {3, 4, 5, 6}) {
        const rapidjson::Document read = Step(function);
        EXPECT_EQ(read.MemberCount(), 1u) << function;
        EXPECT_EQ(Flag(read, "hasSnapshot"), 0) << function;
    }
    // An unknown code is answered with an empty result, whereas a request without any code gets no
    // result at all.
    EXPECT_NE(Ask(mViewer, R"({"Function":0})").find("\"result\": {}"), std::string::npos);
    EXPECT_EQ(Ask(mViewer, "{}").find("\"result\""), std::string::npos) << "no function, no result";
    const std::string source = Braced(ExperimentUID::createUuid());
    // In turn: a code given as text, a missing source, a missing run, a source that is a number, a
    // run that is a fraction and a run that is text. The source id is well formed, so the run is
    // what gets refused in the last two.
    for (const std::string& params :
         std::vector<std::string>{std::string(R"({"Function":"1"})"), std::string(R"({"Function":2,"RunNumber":1})"),
          "{\"Function\":2,\"MeasurementEUID\":\"" + source + "\"}",
          "{\"Function\":2,\"MeasurementEUID\":7,\"RunNumber\":1}",
          "{\"Function\":2,\"MeasurementEUID\":\"" + source + "\",\"RunNumber\":1.5}",
          "{\"Function\":2,\"MeasurementEUID\":\"" + source + "\",\"RunNumber\":\"1\"}"})
        EXPECT_TRUE(IsInvalidParams(Ask(mViewer, params))) << params;
    EXPECT_TRUE(Events(QStringLiteral("DataInterfaceDataSetChanged")).isEmpty());
}

// After a connection code 3 shows the last snapshot; the steps stay inside the run.
TEST_F(VideoSnapshotTest, ConnectingShowsTheLatestRunAndTheStepsWalkItsSnapshots)
{
    // The quotes in the name check that it is escaped in the reply and comes back unchanged after
    // parsing.
    const ExperimentUID source = AddSource(QStringLiteral("Cam \"1\""));
    const ExperimentUID first = AddRun(source, 1);
    Snap(source, first, 0.25, QStringLiteral("a.png"));
    const ExperimentUID second = AddRun(source, 2);
    Snap(source, second, 0.5, QStringLiteral("b.png"));
    Snap(source, second, 1.25, QStringLiteral("c.png"), true);
    Snap(source, second, 3661.5, QStringLiteral("d.png"), true);

    const rapidjson::Document connected = Step(1);
    EXPECT_EQ(Str(connected, "MeasurementEUID"), Braced(source));
    EXPECT_EQ(Str(connected, "MeasurementName"), "Cam \"1\"");
    EXPECT_EQ(Int(connected, "RunNumber"), 2) << "the latest run";
    EXPECT_NE(Int(connected, "DataSymbol"), -999);
    EXPECT_EQ(Str(connected, "DataColor").size(), 7u) << "#RRGGBB";
    ASSERT_TRUE(WaitForEvents(QStringLiteral("DataInterfaceDataSetChanged"), 1));
    EXPECT_EQ(Events(QStringLiteral("DataInterfaceDataSetChanged")), QStringList{SetChanged(source, 2)});

    // Three rows give the indexes 0 to 2, and code 3 after connecting shows index 2. Its time of
    // 3661.5 s becomes 3661500 ms, which takes the time code past one hour.
    const rapidjson::Document last = Step(3);
    EXPECT_EQ(Flag(last, "hasSnapshot"), 1);
    EXPECT_EQ(Flag(last, "isLast"), 1);
    EXPECT_EQ(Flag(last, "isFirst"), 0);
    EXPECT_EQ(Text(Str(last, "TimeCode")), Code(3661500));
    ASSERT_TRUE(last.HasMember("Snapshot"));
    EXPECT_EQ(Int(last["Snapshot"], "width"), 640);
    EXPECT_EQ(Int(last["Snapshot"], "height"), 480);
    EXPECT_EQ(Text(Str(last["Snapshot"], "fileName")), ImagesFolder() + QStringLiteral("d.png"));

    // The walk starts at index 2. Two steps back reach 0 and a third stays there; two steps
    // forward reach 2 and a third stays there; one more step back gives 1, and code 6 returns to
    // 2. The rows build on each other, so their order counts.
    const struct
    {
        int function;
        int index;
        const char* file;
    } steps[] = {{4, 1, "c.png"}, {4, 0, "b.png"}, {4, 0, "b.png"}, {5, 1, "c.png"},
                 {5, 2, "d.png"}, {5, 2, "d.png"}, {4, 1, "c.png"}, {6, 2, "d.png"}};
    for (const auto& s : steps) {
        SCOPED_TRACE(testing::Message() << "code " << s.function << " to " << s.index);
        const rapidjson::Document read = Step(s.function);
        EXPECT_EQ(Index(), s.index);
        EXPECT_EQ(Flag(read, "isFirst"), s.index == 0 ? 1 : 0);
        EXPECT_EQ(Flag(read, "isLast"), s.index == 2 ? 1 : 0);
        ASSERT_TRUE(read.HasMember("Snapshot"));
        EXPECT_EQ(Text(Str(read["Snapshot"], "fileName")), ImagesFolder() + QLatin1String(s.file));
    }
    // Right after connecting the index stands for the last row, also for code 4.
    Result(mViewer, Connect(source, 2));
    // Index -1 is not turned into a row by connecting. Code 4 then shows d.png, the last row, and
    // not c.png, the one before it.
    EXPECT_EQ(Index(), -1);
    EXPECT_EQ(Text(Str(Step(4)["Snapshot"], "fileName")), ImagesFolder() + QStringLiteral("d.png"));
}

TEST_F(VideoSnapshotTest, CodeTwoConnectsToTheRunAskedAndKeepsTheSetWhenTheRunHasNone)
{
    const ExperimentUID source = AddSource(QStringLiteral("Cam"));
    const ExperimentUID first = AddRun(source, 1);
    Snap(source, first, 1.0, QStringLiteral("one.png"));
    const ExperimentUID second = AddRun(source, 2);
    Snap(source, second, 2.0, QStringLiteral("two.png"));

    EXPECT_EQ(Int(Result(mViewer, Connect(source, 0)), "RunNumber"), 2) << "0: the latest run";
    EXPECT_EQ(Int(Result(mViewer, Connect(source, 1)), "RunNumber"), 1);

    // The source is known but has no run 7: the reply names the source with run 0 and leaves out
    // the symbol, while the viewer goes on showing run 1.
    const rapidjson::Document none = Result(mViewer, Connect(source, 7));
    EXPECT_EQ(Int(none, "RunNumber"), 0);
    EXPECT_EQ(Str(none, "MeasurementEUID"), Braced(source));
    EXPECT_FALSE(none.HasMember("DataSymbol"));
    EXPECT_EQ(Text(Str(Step(3)["Snapshot"], "fileName")), ImagesFolder() + QStringLiteral("one.png"))
            << "still the set shown before";

    // The time source has a valid id but no snapshots. It is treated like a random id and the null
    // id: two members, with the null id and run 0.
    ExperimentUID time;
    OnEngine([&] { time = mRepository->GetTimeDataToken().GetDataSourceID(); });
    for (const ExperimentUID& id : std::vector<ExperimentUID>{ExperimentUID(QUuid::createUuid()), time, ExperimentUID()}) {
        const rapidjson::Document unknown = Result(mViewer, Connect(id, 1));
        EXPECT_EQ(unknown.MemberCount(), 2u);
        EXPECT_EQ(Str(unknown, "MeasurementEUID"), kNullId);
        EXPECT_EQ(Int(unknown, "RunNumber"), 0);
    }
    // After four failed connections the viewer must still hold the source, run and set of the last
    // successful one.
    OnEngine([&] {
        EXPECT_EQ(Viewer()->GetSourceID(), source);
        EXPECT_EQ(Viewer()->GetRunNumber(), 1);
        EXPECT_EQ(Viewer()->GetSnapshotSetID(), first);
    });
}

TEST_F(VideoSnapshotTest, AMissingImageStillGivesTheTimeCodeAndThePlace)
{
    const ExperimentUID source = AddSource(QStringLiteral("Cam"));
    const ExperimentUID run = AddRun(source, 1);
    // No file is written, but the row is in the set. The reply can therefore still give its time,
    // 0.75 s as 750 ms, and its place; as the sole row it is both first and last.
    Snap(source, run, 0.75, QStringLiteral("gone.png"), false);
    Result(mViewer, Connect(source, 1));
    const rapidjson::Document read = Step(3);
    EXPECT_EQ(Flag(read, "hasSnapshot"), 0);
    EXPECT_FALSE(read.HasMember("Snapshot"));
    EXPECT_EQ(Text(Str(read, "TimeCode")), Code(750));
    EXPECT_EQ(Flag(read, "isFirst"), 1);
    EXPECT_EQ(Flag(read, "isLast"), 1);
}

// Snapshot names come from the sets and so from any workbook: a name that
// leads out of the images folder is an image that cannot be read.
TEST_F(VideoSnapshotTest, OnlyImagesInsideTheImagesFolderAreRead)
{
    const ExperimentUID source = AddSource(QStringLiteral("Cam"));
    const ExperimentUID run = AddRun(source, 1);
    // A real, readable image just outside the images folder. A refusal then comes from the path
    // and not from a file that does not exist.
    QImage outside(16, 8, QImage::Format_ARGB32);
    outside.fill(Qt::blue);
    ASSERT_TRUE(outside.save(mStaging.path() + QStringLiteral("/outside.png")));
    const QString absolute = mStaging.path() + QStringLiteral("/outside.png");
    Result(mViewer, Connect(source, 1));

    // Each way out is tried with forward slashes and with backslashes, also by way of a subfolder.
    // A subfolder that stays inside is allowed.
    const struct
    {
        const char* name;
        bool readable;
    } names[] = {{"../outside.png", false},     {"..\\outside.png", false}, {"sub/../../outside.png", false},
                 {"sub\\..\\..\\outside.png", false}, {"inside.png", true}, {"sub/inside.png", true}};
    ASSERT_TRUE(WriteImage(QStringLiteral("inside.png"), 16, 8));
    ASSERT_TRUE(WriteImage(QStringLiteral("sub/inside.png"), 16, 8));
    int row = 0;
    for (const auto& n : names) {
        SCOPED_TRACE(n.name);
        // The times rise with each row and code 6 goes to the last row, so each pass reads the
        // name it has just added. The images are already written, hence false.
        Snap(source, run, double(row++), QLatin1String(n.name), false);
        EXPECT_EQ(Flag(Step(6), "hasSnapshot"), n.readable ? 1 : 0);
    }
    // The time 10.0 follows the rows at 0 to 5 s, so this one is last as well.
    Snap(source, run, 10.0, absolute, false);
    EXPECT_EQ(Flag(Step(6), "hasSnapshot"), 0) << "an absolute name";
    // Announced are the two inside the folder, nothing else.
    ASSERT_TRUE(WaitForEvents(QStringLiteral("NewVideoSnapshotAdded"), 2));
    const QStringList announced = Events(QStringLiteral("NewVideoSnapshotAdded"));
    EXPECT_EQ(announced.size(), 2);
    for (const QString& event : announced)
        EXPECT_TRUE(event.endsWith(QStringLiteral("inside.png\""))) << event.toStdString();
}

TEST_F(VideoSnapshotTest, NewSnapshotsAreAnnouncedWithForwardSlashesAndBecomeTheCurrentOne)
{
    const ExperimentUID source = AddSource(QStringLiteral("Cam"));
    const ExperimentUID run = AddRun(source, 3);
    Result(mViewer, Connect(source, 3));
    // The viewer is connected before the rows arrive; four are added and the two with a readable
    // image inside the folder are announced.
    Snap(source, run, 1.5, QStringLiteral("first.png"));
    Snap(source, run, 2.0, QStringLiteral("gone.png"), false);             // no image: nothing
    Snap(source, run, 2.5, QStringLiteral("../outside.png"), false);       // outside: nothing
    Snap(source, run, 3.0, QStringLiteral("sub\\two.png"), true, QStringLiteral("sub/two.png"));
    ASSERT_TRUE(WaitForEvents(QStringLiteral("NewVideoSnapshotAdded"), 2));
    const QString prefix = QStringLiteral("MeasurementEUID:\"%1\",RunNumber:3,TimeCode:\"").arg(Text(Braced(source)));
    EXPECT_EQ(Events(QStringLiteral("NewVideoSnapshotAdded")),
              (QStringList{prefix + Code(1500) + QStringLiteral("\",width:640,height:480,fileName:\"")
                                   + ImagesFolder() + QStringLiteral("first.png\""),
                           prefix + Code(3000) + QStringLiteral("\",width:640,height:480,fileName:\"")
                                   + ImagesFolder() + QStringLiteral("sub/two.png\"")}));
    // The rows have the indexes 0 to 3, so the two that were not announced still count for the
    // position.
    EXPECT_EQ(Index(), 3) << "the announced row";
    EXPECT_EQ(Flag(Step(3), "isLast"), 1);
}

TEST_F(VideoSnapshotTest, ANewRunIsShownAndItsArrivalsAreFollowedAfterTheNextConnection)
{
    const ExperimentUID source = AddSource(QStringLiteral("Cam"));
    const ExperimentUID first = AddRun(source, 1);
    Result(mViewer, Connect(source, 1));
    // The viewer is connected to run 1. The new run makes it switch to run 2 without a request,
    // with the index at -1 for the last row.
    const ExperimentUID second = AddRun(source, 2);
    ASSERT_TRUE(WaitForEvents(QStringLiteral("DataInterfaceDataSetChanged"), 2));
    EXPECT_EQ(Events(QStringLiteral("DataInterfaceDataSetChanged")).value(1), SetChanged(source, 2));
    ASSERT_TRUE(WaitForEvents(QStringLiteral("RunAdded"), 1));
    OnEngine([&] {
        EXPECT_EQ(Viewer()->GetSnapshotSetID(), second);
        EXPECT_EQ(Viewer()->GetRunNumber(), 2);
        EXPECT_EQ(Viewer()->GetIndex(), -1);
    });
    // Neither is announced: early.png belongs to the new run, but the page has not connected to it
    // yet, and old.png belongs to the run no longer shown.
    Snap(source, second, 1.0, QStringLiteral("early.png"));
    Snap(source, first, 1.0, QStringLiteral("old.png"));
    Result(mViewer, Connect(source, 2));
    Snap(source, second, 2.0, QStringLiteral("late.png"));
    ASSERT_TRUE(WaitForEvents(QStringLiteral("NewVideoSnapshotAdded"), 1));
    // late.png was added last, so an announcement of one of the earlier two would already be in
    // the list.
    const QStringList announced = Events(QStringLiteral("NewVideoSnapshotAdded"));
    ASSERT_EQ(announced.size(), 1) << "only after the page connected to the new run";
    EXPECT_TRUE(announced.first().endsWith(QStringLiteral("late.png\""))) << announced.first().toStdString();
}

TEST_F(VideoSnapshotTest, DeletingTheShownRunShowsTheLatestRunLeft)
{
    const ExperimentUID source = AddSource(QStringLiteral("Cam"));
    const ExperimentUID one = AddRun(source, 1);
    const ExperimentUID two = AddRun(source, 2);
    const ExperimentUID three = AddRun(source, 3);
    Result(mViewer, Connect(source, 3));
    // With run 3 gone, runs 1 and 2 are left and the viewer moves to 2, the latest of them.
    DeleteSet(source, three);
    ASSERT_TRUE(WaitForEvents(QStringLiteral("DataInterfaceDataSetChanged"), 2));
    EXPECT_EQ(Events(QStringLiteral("DataInterfaceDataSetChanged")).value(1), SetChanged(source, 2));
    OnEngine([&] {
        EXPECT_EQ(Viewer()->GetSnapshotSetID(), two);
        EXPECT_EQ(Viewer()->GetRunNumber(), 2);
    });
    // Deleting a run that is not shown raises RunDeleted but must not change the shown set.
    DeleteSet(source, one); // not the one shown
    DeleteSet(source, two);
    ASSERT_TRUE(WaitForEvents(QStringLiteral("DataInterfaceDataSetChanged"), 3));
    // Waiting for all three deletions first makes the count below meaningful: one change from
    // connecting, one from deleting run 3 and one from deleting run 2.
    ASSERT_TRUE(WaitForEvents(QStringLiteral("RunDeleted"), 3));
    const QStringList changes = Events(QStringLiteral("DataInterfaceDataSetChanged"));
    EXPECT_EQ(changes.size(), 3);
    EXPECT_EQ(changes.value(2), SetChanged(source, 0)) << "no run left";
    OnEngine([&] {
        // The announcement says run 0, yet the view model keeps the set id and run number it had;
        // reading a snapshot then finds nothing.
        EXPECT_EQ(Viewer()->GetSnapshotSetID(), two) << "the ids stay";
        EXPECT_EQ(Viewer()->GetRunNumber(), 2);
    });
    EXPECT_EQ(Flag(Step(3), "hasSnapshot"), 0);
}

TEST_F(VideoSnapshotTest, SaveAndOpenRestoreSourceSetRunAndIndex)
{
    const ExperimentUID source = AddSource(QStringLiteral("Cam"));
    const ExperimentUID run = AddRun(source, 4);
    for (int i = 0; i < 3; ++i)
        Snap(source, run, double(i), QStringLiteral("s%1.png").arg(i));
    Result(mViewer, Connect(source, 4));
    // Code 3 turns the -1 from connecting into index 2 and code 4 steps back to 1. Without these
    // steps the saved index would not be that of a row.
    Step(3);
    Step(4);
    OnEngine([&] {
        QDomDocument document;
        QDomElement element = document.createElement(QStringLiteral("ViewModel"));
        Viewer()->Save(element);
        const QDomElement info = element.firstChildElement(QStringLiteral("VideoSnapshotInfo"));
        ASSERT_FALSE(info.isNull());
        EXPECT_EQ(info.attribute(QStringLiteral("EUID")), source.toString(QUuid::WithBraces));
        EXPECT_EQ(info.attribute(QStringLiteral("DataSetID")), run.toString(QUuid::WithBraces));
        EXPECT_EQ(info.attribute(QStringLiteral("RunNumber")), QStringLiteral("4"));
        EXPECT_EQ(info.attribute(QStringLiteral("Index")), QStringLiteral("1"));

        // A new view model with its own id: source, set, run and index have to come from the
        // element alone.
        VideoSnapshotViewModel reopened{ExperimentUID::createUuid()};
        reopened.Open(element);
        EXPECT_EQ(reopened.GetSourceID(), source);
        EXPECT_EQ(reopened.GetSnapshotSetID(), run);
        EXPECT_EQ(reopened.GetRunNumber(), 4);
        EXPECT_EQ(reopened.GetIndex(), 1);
        rapidjson::Document params;
        ASSERT_TRUE(JSONText::Parse(params, R"({"Function":3})"));
        JSONDocument reply("r");
        // Called directly because this code already runs inside OnEngine. Code 3 shows the
        // restored row 1, s1.png, and not the last row s2.png.
        reopened.HandleRequest(params, reply);
        EXPECT_NE(std::string(reply.GetString()).find("s1.png"), std::string::npos) << "its row again";

        // The source is not an id and the run is not a number, while the set and the index are
        // missing. Each falls back to the null id or to 0, so Open must cope with damaged
        // elements.
        QDomElement odd = document.createElement(QStringLiteral("ViewModel"));
        QDomElement broken = document.createElement(QStringLiteral("VideoSnapshotInfo"));
        broken.setAttribute(QStringLiteral("EUID"), QStringLiteral("camera"));
        broken.setAttribute(QStringLiteral("RunNumber"), QStringLiteral("four"));
        odd.appendChild(broken);
        VideoSnapshotViewModel malformed{ExperimentUID::createUuid()};
        malformed.Open(odd);
        EXPECT_TRUE(malformed.GetSourceID().isNull());
        EXPECT_TRUE(malformed.GetSnapshotSetID().isNull());
        EXPECT_EQ(malformed.GetRunNumber(), 0);
        EXPECT_EQ(malformed.GetIndex(), 0);
    });
}

TEST_F(VideoSnapshotTest, TimeCodesRoundHalfAwayFromZero)
{
    // 0.0095 s is 9.5 ms and becomes 10, and the negative value becomes -10. 59.9994 s is 59999.4
    // ms and goes down to 59999, so it does not turn into a full minute.
    const struct
    {
        double seconds;
        qint64 milliseconds;
    } cases[] = {{0.0095, 10}, {-0.0095, -10}, {1.0, 1000}, {59.9994, 59999}, {3600.25, 3600250}};
    for (const auto& c : cases) {
        QString text;
        EXPECT_TRUE(VideoSnapshotViewModel::TimeCode(c.seconds, text)) << c.seconds;
        EXPECT_EQ(text, Code(c.milliseconds)) << c.seconds;
    }
    // A value that is not finite or does not fit is refused and the caller's text stays as it was.
    // 1e300 s is finite, but as milliseconds far beyond the roughly 9.2e18 a qint64 can hold.
    QString text = QStringLiteral("kept");
    EXPECT_FALSE(VideoSnapshotViewModel::TimeCode(std::numeric_limits<double>::quiet_NaN(), text));
    EXPECT_FALSE(VideoSnapshotViewModel::TimeCode(std::numeric_limits<double>::infinity(), text));
    EXPECT_FALSE(VideoSnapshotViewModel::TimeCode(1e300, text));
    EXPECT_EQ(text, QStringLiteral("kept"));
}
