// The page object "WorkbookHandler": its envelope, sessions, parameters and
// the replies of its methods.
#include "PageText.h"
#include "Workbook/WorkbookRequests.h"

#include "ExperimentControl/IExperimentControl.h"
#include "Hardware/TorvuHardware.h"
#include "viewmodels/ViewModelHandler.h"
#include "import/OTKHandler.h"
#include "engine/HostedSessionHelper.h"
#include "request/ThreadDispatcher.h"

#include "Events/ZDelegate.h"
#include "workbook/WorkbookSessions.h"

#include <QThread>

using WorkbookTest::IsInvalidParams;
using WorkbookTest::Parsed;
using WorkbookTest::Quoted;

namespace {

// A complete reply without a result. The tests cut off its last two characters, the line break and
// the closing brace, to append a "result" member, so the text must keep ending in these two.
const std::string kEnvelope = "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"w1\"\n}";

// The hardware manager's open-file flag whenever experiment control resets.
class FlagWatch : public ZEventHandlerHost
{
public:
    // Notes the flag while the reset is running; it is cleared again by the time the open's reply
    // goes out, so reading it afterwards would not show it.
    void OnResetting(ExperimentControls::IExperimentControl&, ZEventArgs&)
    {
        mFlags.push_back(static_cast<TorvuHardware*>(Zelka::Hardware())->mOpenFileConfiguration);
    }
    std::vector<bool> mFlags;
};
using ResettingDelegate =
        ZTwoArgDelegate<FlagWatch, FlagWatch, ExperimentControls::IExperimentControl&, ZEventArgs&>;

} // namespace

using WorkbookHandlerTest = WorkbookRequestTest;

TEST_F(WorkbookHandlerTest, TheDispatcherSendsTheObjectToTheDataEngineThread)
{
    EXPECT_EQ(HandlerID::NameOf(HandlerID::WorkbookHandler), QStringLiteral("WorkbookHandler"));
    EXPECT_TRUE(HandlerID::RunsOnDataEngineThread(HandlerID::WorkbookHandler));
}

TEST_F(WorkbookHandlerTest, RepliesCarryTheEnvelopeAndTheirResult)
{
    struct Case
    {
        const char* method;
        const char* params;
        const char* reply; // the text after the envelope's "id" member
    };
    ASSERT_TRUE(BoolResult("clearWorkingFolder"));
    // The rows run in this order within one session, so later ones meet the pages and documents of
    // earlier ones. A deletion of page 4, which was not built, still answers true. The number
    // given as the export's path is answered with false and not with an invalid-parameter error,
    // unlike the methods in the test on parameter types.
    for (const Case& c : {Case{"buildPageJson", R"({"pageConfigurationSettings": null})", "true"},
                          Case{"exportToGoogleSheets", "{}", "true"},
                          Case{"onWorkbookInitialized", "{}", "true"},
                          Case{"closeWorkbook", "{}", "true"},
                          Case{"clearWorkingFolder", "{}", "true"},
                          Case{"buildPage", R"({"pageIndex": 2, "html": "<p/>"})", "true"},
                          Case{"deletePage", R"({"pageNumber": 4})", "true"},
                          Case{"notifyHotSpotsAdded", R"({"pageNumber": 0, "numHotSpots": 1, "ownsDashboard": true})",
                               "false"},
                          Case{"updateExperimentXml", "{}", "true"},
                          Case{"reloadExperimentXml", R"({"persistDataFiles": true})", "true"},
                          Case{"completeOTK2Conversion", R"({"filePath": "", "appVersion": "1.0"})", "true"},
                          Case{"exportData", R"({"filePath": 7})", "false"}}) {
        const std::string reply = Answer(Request(c.method, c.params));
        // The whole text is compared, so indentation, member order and the lack of further members
        // count too.
        EXPECT_EQ(reply, kEnvelope.substr(0, kEnvelope.size() - 2) + ",\n    \"result\": " + c.reply + "\n}")
                << c.method;
    }
    // Shows that "buildPage" did its work: the page index 2 becomes part of the file name, and the
    // page is still there after the reload and the conversion further down the list.
    EXPECT_EQ(OstraTest::ReadFile(WorkingFolder() + "/EPUB/html/page_2.html"), QByteArray("<p/>"));
}

TEST_F(WorkbookHandlerTest, TextThatIsNoRequestGetsNoReplyAndUnknownMethodsAnEmptyOne)
{
    // "{" and the empty text do not parse; the array and the bare string do, but are no objects.
    // All four get no completion call.
    for (const char* text : {"{", "[1, 2]", "\"open\"", ""}) {
        OstraTest::StdoutCapture capture;
        EXPECT_TRUE(Handle(text).empty()) << text;
        // Text that is no JSON is refused by the parser the dispatcher uses and never reaches the
        // handler; JSON that is no object does, and is logged.
        const bool parses = PageRequest::Parse(text) != nullptr;
        EXPECT_EQ(capture.Text().contains("WorkbookHandler::DoWork: error parsing jsonRequest"), parses) << text;
    }
    for (const char* method : {"updateExperimentJson", "Open", ""}) {
        OstraTest::StdoutCapture capture;
        const std::vector<HandlerArgs> calls = Handle(Request(method));
        // An unknown method is answered once, with its ID and an empty response, which differs
        // from the silence for text that is no request. Names are compared with their case, so
        // "Open" is as unknown as the empty name.
        ASSERT_EQ(calls.size(), 1u) << method;
        EXPECT_EQ(calls[0].response, "") << method;
        EXPECT_EQ(calls[0].id, "w1");
        const QByteArray printed = capture.Text();
        // "updateExperimentJson" is the exception: it gets the same empty response, but is not
        // reported as unsupported.
        EXPECT_EQ(printed.contains(QByteArray("!!!!!!!!!!!!! Unsupported Handler Function: WorkbookHandler:") + method
                                   + "\n"),
                  std::string(method) != "updateExperimentJson")
                << method << ": " << printed.toStdString();
    }
}

TEST_F(WorkbookHandlerTest, TheHostOfASessionIsAnnouncedToTheHostedSessionHelper)
{
    HostedSessionHelper* helper = nullptr;
    ASSERT_TRUE(EngineTest::RunOnEngine([&] { helper = HostedSessionHelper::GetInstance(); }));
    // -32602 is the JSON-RPC code for invalid parameters. The check on the helper afterwards shows
    // that the session ID alone changed nothing.
    EXPECT_NE(Answer(Request("notifyHostConnected", R"({"sessionId": "hosted"})")).find("-32602"), std::string::npos);
    EXPECT_FALSE(helper->mIsConnected) << "a request without the host's id connects nothing";

    EXPECT_TRUE(BoolResult("notifyHostConnected", R"({"sessionId": "hosted", "hostUserId": "teacher"})"));
    EXPECT_TRUE(helper->mIsConnected);
    EXPECT_EQ(helper->mSessionId, QStringLiteral("hosted"));
    EXPECT_EQ(helper->mHostUserId, QStringLiteral("teacher"));
    EXPECT_TRUE(BoolResult("notifyHostDisconnected"));
    EXPECT_FALSE(helper->mIsConnected);
    // The helper is a shared instance, so it is freed to keep this session's IDs out of later
    // tests.
    ASSERT_TRUE(EngineTest::RunOnEngine([] { HostedSessionHelper::FreeInstance(); }));
}

TEST_F(WorkbookHandlerTest, EverySessionGetsItsManagerWithItsFirstRequest)
{
    const std::string fresh = mSession + "Fresh";
    // Starts from a session without a manager, so the one found below must have been made by the
    // request.
    ForgetSession(fresh);
    ASSERT_EQ(Manager(fresh), nullptr);
    // Even a method that does not exist is enough, because the manager is fetched before the
    // method is chosen.
    Handle(RequestFor(fresh, "noSuchMethod"));
    WorkbookManager* manager = Manager(fresh);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(OstraTest::FromStd(manager->mWorkbookPath), WorkingFolder(fresh));
    EXPECT_FALSE(QDir(TempFolder(fresh)).exists()) << "a manager makes no folder";
    Handle(RequestFor(fresh, "getOpenProgress"));
    EXPECT_EQ(Manager(fresh), manager) << "and keeps it";

    // Without "sessionId" the empty session's, whose folder lies in the temporary folder itself.
    ForgetSession("");
    // Written out by hand, because this request has to lack the "sessionId" member.
    const std::string request = R"({"id":"w1","object":"WorkbookHandler","method":"getOpenProgress","params":{}})";
    EXPECT_NE(Answer(request).find("\"result\""), std::string::npos);
    WorkbookManager* empty = nullptr;
    {
        // The map is read under its mutex, and the block gives the mutex back before further
        // requests are sent.
        ZMutexLocker lock(&WorkbookSessions::sMutex);
        empty = WorkbookSessions::sWorkbookManagers.value(QString(), nullptr);
    }
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->mWorkbookPath, FileManager::getInstance()->getApplicationTempPath("") + "/torvu/workbook");

    // A session id that would name a folder elsewhere, or is no text, makes nothing.
    for (const char* session : {R"("../x/y")", R"("a/b")", "5"}) {
        // The values carry their own quotes, so the last one is the bare number 5 and not a text.
        const std::string text = std::string(R"({"id":"w1","object":"WorkbookHandler","method":"clearWorkingFolder",)")
                                 + R"("params":{},"sessionId":)" + session + "}";
        EXPECT_TRUE(IsInvalidParams(Answer(text))) << session;
    }
    ZMutexLocker lock(&WorkbookSessions::sMutex);
    // Checks the keys of all sessions, not just those tried here, since each key becomes part of a
    // folder path.
    for (const QString& session : WorkbookSessions::sWorkbookManagers.keys())
        EXPECT_FALSE(session.contains('/')) << session.toStdString();
}

TEST_F(WorkbookHandlerTest, AParameterOfAnotherTypeRunsNothing)
{
    struct Case
    {
        const char* method;
        const char* params;
    };
    // The rows cover a missing member, a wrong type, null, a page number that is not whole, a
    // number in place of a boolean, and params that are no object. In "addPage" only the 0.5 is
    // wrong, so one bad member is enough to refuse the call.
    for (const Case& c : {Case{"open", R"({"filePath": "x.otklab"})"},
                          Case{"completeOTK2Conversion", R"({"filePath": 1, "appVersion": "1"})"},
                          Case{"buildPage", R"({"pageIndex": "2", "html": "<p/>"})"},
                          Case{"buildPage", R"({"html": "<p/>"})"},
                          Case{"buildPageJson", "{}"},
                          Case{"copyWorkingFolderToSession", R"({"sessionId": "b"})"},
                          Case{"addPage", R"({"fileName": "a", "appVersion": "1", "pageNumber": 0.5,
                               "ownsDashboard": false, "needsConversion": false, "json": "{}", "html": ""})"},
                          Case{"notifyHotSpotsAdded", R"({"pageNumber": 0, "numHotSpots": 1, "ownsDashboard": 1})"},
                          Case{"deletePage", R"({"pageNumber": null})"},
                          Case{"reloadExperimentXml", R"({"persistDataFiles": "yes"})"},
                          Case{"saveExperiment", R"({"filePath": "x", "shouldClearAssessmentData": false})"},
                          Case{"getFirstPageImage", "{}"},
                          Case{"open", "[]"},
                          Case{"saveExperiment", "7"}}) {
        EXPECT_TRUE(IsInvalidParams(Answer(Request(c.method, c.params)))) << c.method << " " << c.params;
    }
    // Methods that work on the session would have made its folder, so its absence shows that the
    // check comes before the work.
    EXPECT_FALSE(QDir(TempFolder()).exists()) << "nothing ran";
}

TEST_F(WorkbookHandlerTest, TheFileVersionOfAWorkbookFile)
{
    const QString newer = mFiles.path() + "/newer.otklab";
    const QString none = mFiles.path() + "/none.otklab";
    ASSERT_TRUE(ZipTest::MakeArchives(
            {qMakePair(newer, QByteArray(R"({"prefix": "73", "entries": [{"name": "EPUB/config/versionInfo.json",
                                         "data": "{\"fileVersion\": \"2.10\"}"}]})")),
             qMakePair(none, QByteArray(R"({"entries": [{"name": "EPUB/config/toc.json", "data": "{}"}]})"))}));
    const std::string prefix = kEnvelope.substr(0, kEnvelope.size() - 2) + ",\n    \"result\": {\n";
    // The parts of a version are compared as numbers: 10 is greater than 2, so "2.10" is newer
    // than "2.2". Compared as text or as decimal fractions it would be older.
    EXPECT_EQ(Answer(Request("testFileVersion", "{\"filePath\":" + Quoted(newer.toStdString()) + "}")),
              prefix + "        \"isFileNewer\": true,\n        \"curVersion\": \"2.2\",\n"
                       "        \"fileVersion\": \"2.10\"\n    }\n}");
    // An archive without version information, a missing path and a path of the wrong type give the
    // same object, with an empty version that does not count as newer. This method does not answer
    // with an error for them.
    for (const std::string& params : {"{\"filePath\":" + Quoted(none.toStdString()) + "}", std::string("{}"),
                                      std::string(R"({"filePath": 12})")}) {
        const rapidjson::Document result = Result("testFileVersion", params);
        ASSERT_TRUE(result.IsObject()) << params;
        EXPECT_FALSE(result["isFileNewer"].GetBool()) << params;
        EXPECT_STREQ(result["curVersion"].GetString(), "2.2");
        EXPECT_STREQ(result["fileVersion"].GetString(), "") << params;
    }
}

TEST_F(WorkbookHandlerTest, TheBlockCodingViewModelIdWhenThereIsOne)
{
    // Without such a view model the reply has no "result" member at all, not an empty one.
    EXPECT_EQ(Answer(Request("getSenseAndControlEUID")), kEnvelope);
}

TEST_F(WorkbookHandlerTest, ChromeExportsAnswerThePathAndTheHandle)
{
    // A path of the wrong type gives plain false, while a good one gives an array of path and
    // handle, so the caller has to tell the two by type.
    EXPECT_EQ(Answer(Request("exportChromeData", R"({"filePath": 4, "entryHandle": "h"})")),
              kEnvelope.substr(0, kEnvelope.size() - 2) + ",\n    \"result\": false\n}");
    const std::string path = Path("data.txt");
    rapidjson::Document result = Result("exportChromeData", "{\"filePath\":" + Quoted(path) + "}");
    ASSERT_TRUE(result.IsArray());
    ASSERT_EQ(result.Size(), 2u);
    EXPECT_EQ(result[0].GetString(), path);
    // A handle that was not sent comes back as an empty text, so the array keeps its two entries.
    EXPECT_STREQ(result[1].GetString(), "");
    result = Result("exportChromeData", "{\"filePath\":" + Quoted(path) + R"(, "entryHandle": "entry-7"})");
    EXPECT_STREQ(result[1].GetString(), "entry-7");
    EXPECT_FALSE(BoolResult("exportData", R"({"filePath": ""})"));
}

TEST_F(WorkbookHandlerTest, OpenSuspendsTheConnectionPollsUntilItsReplyIsWritten)
{
    ASSERT_TRUE(BoolResult("clearWorkingFolder"));
    Columns({QStringLiteral("Height")}, 1.0);
    const std::string lab = Path("lab.otklab");
    ASSERT_TRUE(BoolResult("saveExperiment", "{\"filePath\":" + Quoted(lab)
                                                     + ",\"shouldClearAssessmentData\":false,\"appVersion\":\"1.0\"}"));
    FlagWatch watch;
    ASSERT_TRUE(EngineTest::RunOnEngine([&] {
        ExperimentControls::ExperimentControl()->ResettingEvent.Subscribe(
                ResettingDelegate(&watch, &FlagWatch::OnResetting));
    }));
    // Starts as true, so the false expected later must have been stored by the completion.
    bool afterReply = true;
    // The flag as the completion sees it.
    class FlagAtCompletion : public ICallbackWithOutput<HandlerArgs>
    {
    public:
        // Holds a pointer to the test's variable, because the callback can be cloned: each copy
        // then writes to the same place. The variable has to outlive the callback.
        explicit FlagAtCompletion(bool* flag) : mFlag(flag) {}
        void Invoke(HandlerArgs args) override
        {
            *mFlag = static_cast<TorvuHardware*>(Zelka::Hardware())->mOpenFileConfiguration;
            mReply = args.response;
        }
        FlagAtCompletion* Clone() const override { return new FlagAtCompletion(*this); }
        bool* mFlag;
        std::string mReply;
    };
    const std::string open = Request("open", "{\"filePath\":" + Quoted(lab) + ",\"appVersion\":\"1.0\"}");
    // Sent from the data-engine thread, where the dispatcher runs this object, so the flag is read
    // on the thread that changes it.
    ASSERT_TRUE(EngineTest::RunOnEngine(
            [&] { PageText::Send(&WorkbookHandler::handle,
                                 open, HandlerCallbackFunction(new FlagAtCompletion(&afterReply))); }));
    // One entry, so the open resets once, and the flag was already set by then. The completion saw
    // it cleared, which puts the clearing between the reset and the reply.
    EXPECT_EQ(watch.mFlags, std::vector<bool>{true}) << "set through the open's reset";
    EXPECT_FALSE(afterReply);

    // The open of a folder in place sets nothing of its own before its reset.
    watch.mFlags.clear();
    EXPECT_TRUE(BoolResult("completeOTK2Conversion", R"({"filePath": "", "appVersion": "1.0"})"));
    EXPECT_EQ(watch.mFlags, std::vector<bool>{false});
    // A failed open clears it too.
    watch.mFlags.clear();
    // Set to true again, or the false from the first open would satisfy the check below.
    afterReply = true;
    const std::string missing = Request("open", "{\"filePath\":" + Quoted(Path("missing.otklab")) + ",\"appVersion\":\"1\"}");
    ASSERT_TRUE(EngineTest::RunOnEngine(
            [&] { PageText::Send(&WorkbookHandler::handle,
                                 missing, HandlerCallbackFunction(new FlagAtCompletion(&afterReply))); }));
    EXPECT_FALSE(afterReply);
    // The missing file ends the open before any reset, so the current experiment is left alone
    // while the flag is still cleared.
    EXPECT_TRUE(watch.mFlags.empty()) << "nothing was reset";
    // The watch is a local, so it has to leave the event before the test ends.
    ASSERT_TRUE(EngineTest::RunOnEngine([&] {
        ExperimentControls::ExperimentControl()->ResettingEvent.Unsubscribe(
                ResettingDelegate(&watch, &FlagWatch::OnResetting));
    }));
}

TEST_F(WorkbookHandlerTest, AManagerAskedForFromAnotherThreadIsMadeOnTheDataEngineThread)
{
    const std::string pooled = mSession + "Pooled";
    ForgetSession(pooled);
    WorkbookManager* manager = nullptr;
    QThread* madeOn = nullptr;
    QThread* engine = nullptr;
    // Asked for on the data-engine thread itself, to compare with the thread the manager's timer
    // belongs to.
    ASSERT_TRUE(EngineTest::RunOnEngine([&] { engine = QThread::currentThread(); }));
    std::unique_ptr<QThread> thread(QThread::create([&] {
        manager = WorkbookSessions::GetWorkbookManager(OstraTest::FromStd(pooled));
        // A Qt timer belongs to the thread it was made on, so its thread tells where the manager
        // was made, although the request for it came from the pooled thread.
        madeOn = manager ? manager->mMeasurementCentricityTimer->GetTimer()->thread() : nullptr;
        // The older-format handler's cancel reaches the same manager.
        OstraTest::CompletionRecord record;
        PageText::Send(&OTKHandler::handle, RequestFor(pooled, "cancelExportData"), record.Completion());
    }));
    thread->start();
    // Waited for on the test's thread and not inside RunOnEngine, so the data-engine thread stays
    // free to make the manager. The limit turns a hand-over that does not finish into a failure,
    // and the results are read only after the thread has ended.
    ASSERT_TRUE(thread->wait(20000));
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(madeOn, engine);
    EXPECT_EQ(Manager(pooled), manager);
    // The cancel went in through the other handler with only the session ID in common, so the mark
    // on this manager shows that both handlers share the session's manager.
    EXPECT_TRUE(manager->mCancelExport);
}
