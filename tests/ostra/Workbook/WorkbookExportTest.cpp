// The data export of "WorkbookHandler": its progress events to the page and
// its cancellation from the older-format handler's pooled thread.
#include "PageText.h"
#include "Workbook/WorkbookRequests.h"

#include "RecordingJavascriptSink.h"
#include "TestEnvironment.h"

#include "Export/ZDataExport.h"
#include "viewmodels/ViewModelHandler.h"
#include "import/OTKHandler.h"
#include "request/IJavascriptSink.h"
#include "workbook/WorkbookSessions.h"

#include <QDomElement>
#include <QRegularExpression>

#include <thread>

using WorkbookTest::Quoted;
using Progress = ZData::ZExportProgressEventArgs;

namespace {

// The arguments of the export's page events among the scripts, in order.
QStringList ExportEvents(const QStringList& scripts)
{
    QStringList events;
    // The script must end right after the closing brace and bracket. The capture is what stands
    // between the braces, for instance "percent:25, done:0, cancelled:false, error:false". Other
    // scripts do not match and are skipped, so the tests can compare the plain list.
    const QRegularExpression pattern(QStringLiteral("'ExportDataProgressUpdate',\\{(.*)\\}\\);$"));
    for (const QString& script : scripts) {
        const QRegularExpressionMatch match = pattern.match(script);
        if (match.hasMatch())
            events << match.captured(1);
    }
    return events;
}

QString Event(int percent, bool done = false)
{
    // Mirrors the page's text exactly: done is a digit, while cancelled and error are words.
    return QStringLiteral("percent:%1, done:%2, cancelled:false, error:false").arg(percent).arg(done ? 1 : 0);
}

// A page that, at the first export event, has the older-format handler
// cancel the export from a thread of its own while the export waits.
class CancellingPage : public IJavascriptSink
{
public:
    // The page makes itself the sink for scripts as soon as it exists and steps back in its
    // destructor, so it must be made before the export starts and outlive it.
    explicit CancellingPage(std::string cancelRequest) : mCancelRequest(std::move(cancelRequest))
    {
        SetJavascriptSink(this);
    }
    ~CancellingPage() override { ClearJavascriptSink(this); }

    void ExecuteInJavascript(const QString& script) override
    {
        // The lock stays held while the other thread runs. The cancel must therefore answer
        // through its completion alone; a script sent to this page from that thread would wait for
        // this mutex while this call waits for the thread.
        ZMutexLocker lock(&mMutex);
        mScripts << script;
        if (!mCancelled && script.contains(QStringLiteral("ExportDataProgressUpdate"))) {
            // Set before the thread starts, so only the first export event sends a cancel and
            // mCancelReplies counts the answers to that one request.
            mCancelled = true;
            std::thread pooled([this] {
                OstraTest::CompletionRecord record;
                PageText::Send(&OTKHandler::handle, mCancelRequest, record.Completion());
                mCancelReplies = int(record.Calls().size());
            });
            // The export goes on only when this call returns, so joining here makes sure the
            // cancel has been dealt with before the next step. It also makes mCancelReplies
            // readable without a lock.
            pooled.join();
        }
    }
    QStringList Scripts() const
    {
        // Returns a copy made under the lock, as scripts may still arrive from another thread.
        ZMutexLocker lock(&mMutex);
        return mScripts;
    }

    std::string mCancelRequest;
    int mCancelReplies = 0;

private:
    mutable ZMutex mMutex;
    QStringList mScripts;
    bool mCancelled = false;
};

} // namespace

class WorkbookExportTest : public WorkbookRequestTest
{
protected:
    void SetUp() override
    {
        // The base comes first, since the steps below need the engine and the session it provides.
        WorkbookRequestTest::SetUp();
        // The page events need the view-model handler.
        ASSERT_TRUE(EngineTest::RunOnEngine([] {
            QDomElement none;
            ViewModelHandler::Open(none);
        }));
        Handle(Request("clearWorkingFolder"));
    }
    // A column large enough for the export to report its progress.
    void LargeColumn()
    {
        ASSERT_TRUE(EngineTest::RunOnEngine([] {
            ZData::IDataMeasurement* column = DataEngineHelper::CreateUEDMeasurement(
                    QStringLiteral("Count"), QString(), false, false, ExperimentUID::createUuid());
            ASSERT_NE(column, nullptr);
            QList<ExperimentUID> sets;
            column->GetDataSetIDList(sets, ZData::DataSetFilter::NormalSets);
            ASSERT_FALSE(sets.isEmpty());
            ZData::IDataEdit* edit = column->GetDataEdit(sets[0]);
            QVector<ZDataValue> independent;
            QVector<ZDataValue> dependent;
            // The last row is 11999 * 0.25 = 2999.75, the number a test looks for in the exported
            // file to see that it was written to the end.
            for (int i = 0; i < 12000; ++i) {
                independent.append(ZDataValue(double(i)));
                dependent.append(ZDataValue(i * 0.25));
            }
            ASSERT_EQ(edit->AppendDataRange(independent, dependent), ZData::DataError::NoError);
        }));
    }
    // Hands the events to the manager's progress handler on the data-engine thread.
    QStringList Feed(const std::vector<Progress>& events)
    {
        // The sink has to exist before the first event, or its script would be missed.
        RecordingJavascriptSink sink;
        std::vector<bool> cancels;
        EXPECT_TRUE(EngineTest::RunOnEngine([&] {
            WorkbookManager* manager = WorkbookSessions::GetWorkbookManager(OstraTest::FromStd(mSession));
            // Each event is copied, because the handler writes its answer into mCancel, which is
            // noted before the next event.
            for (Progress event : events) {
                manager->OnExportProgressChanged(event);
                cancels.push_back(event.mCancel);
            }
        }));
        mCancels = cancels;
        const int expected = int(events.size());
        // Scripts reach the sink with a delay, so this waits for one per event. Where an event
        // raises none, as after a cancel, the wait ends at its limit of 2000 ms and what has
        // arrived is returned.
        OstranaTest::WaitUntil([&] { return sink.Count() >= expected; }, 2000);
        return ExportEvents(sink.Scripts());
    }

    std::vector<bool> mCancels;
};

TEST_F(WorkbookExportTest, OuterStepsGiveTheirShareOfOneHundred)
{
    // The first entry opens a count of four, so each step adds 100 / 4 = 25 percent. The closing
    // entry repeats 100 with done set.
    const std::vector<Progress> outer{{0, 0, 4}, {0, 2, 1}, {0, 2, 1}, {0, 2, 1}, {0, 2, 1}, {0, 3, 0}};
    EXPECT_EQ(Feed(outer), (QStringList{Event(0), Event(25), Event(50), Event(75), Event(100), Event(100, true)}));
    // A step beyond the count stays at the count.
    EXPECT_EQ(Feed({{0, 0, 2}, {0, 2, 1}, {0, 2, 1}, {0, 2, 1}, {0, 1, 2}, {0, 9, 0}}),
              (QStringList{Event(0), Event(50), Event(100), Event(100), Event(0), Event(0)}));
}

TEST_F(WorkbookExportTest, InnerStepsFillTheCurrentOuterStep)
{
    std::vector<Progress> events{{0, 0, 4}, {0, 2, 1}, {1, 0, 10}};
    // The outer count stands at 25 with a quarter to fill in ten steps, 2.5 percent each.
    // Whole-number division cuts this down: 100 / 40 = 2 gives 27, 200 / 40 = 5 gives 30, 300 / 40
    // = 7 gives 32.
    for (int i = 0; i < 5; ++i)
        events.push_back({2, 2, 1});
    // Ending the inner steps jumps to 50, the end of the outer quarter, although only five of ten
    // were made. Done stays unset, as it is for the outer end to set it.
    events.push_back({2, 3, 0});
    events.push_back({2, 1, 4});
    events.push_back({5, 0, 0});
    // The inner begin raises nothing; the fifth inner step is 25 + 5 * 100 / 40 = 37.
    EXPECT_EQ(Feed(events), (QStringList{Event(0), Event(25), Event(27), Event(30), Event(32), Event(35), Event(37),
                                         Event(50), Event(25), Event(0)}));
    // Counts of zero divide to nothing.
    EXPECT_EQ(Feed({{0, 0, 0}, {0, 2, 1}, {1, 1, 0}, {1, 2, 1}, {1, 3, 0}}),
              (QStringList{Event(0), Event(0), Event(0), Event(0), Event(0)}));
}

TEST_F(WorkbookExportTest, ACancelStopsTheEventsAndTheNextExportUndoesIt)
{
    ASSERT_TRUE(EngineTest::RunOnEngine([this] {
        EXPECT_TRUE(WorkbookSessions::GetWorkbookManager(OstraTest::FromStd(mSession))->cancelExportData());
    }));
    EXPECT_TRUE(Feed({{0, 0, 4}, {0, 2, 1}}).isEmpty());
    // The exporter learns of the cancel through mCancel: it is set on both events, while no script
    // goes to the page.
    EXPECT_EQ(mCancels, (std::vector<bool>{true, true}));

    LargeColumn();
    RecordingJavascriptSink sink;
    const std::string path = Path("export.csv");
    // The cancel from above is still in force when this request arrives; starting an export has to
    // clear it, or the file would not be completed.
    EXPECT_TRUE(BoolResult("exportData", "{\"filePath\":" + Quoted(path) + "}"));
    EXPECT_TRUE(QFile::exists(OstraTest::FromStd(path)));
    // The reply can come before the last script has reached the sink, so the closing event is
    // waited for.
    OstranaTest::WaitUntil([&] { return ExportEvents(sink.Scripts()).contains(Event(100, true)); }, 5000);
    const QStringList events = ExportEvents(sink.Scripts());
    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.first(), Event(0));
    EXPECT_EQ(events.last(), Event(100, true));
    EXPECT_TRUE(OstraTest::ReadFile(OstraTest::FromStd(path)).contains("2999.75"));
}

TEST_F(WorkbookExportTest, TheOlderFormatHandlersCancelEndsARunningExport)
{
    LargeColumn();
    // Made after the column and before the export, so it sees the first progress event of the
    // export and can cancel there.
    CancellingPage page(RequestFor(mSession, "cancelExportData"));
    const std::string path = Path("cancelled.txt");
    // An export that was cancelled answers false, like one that failed.
    EXPECT_FALSE(BoolResult("exportData", "{\"filePath\":" + Quoted(path) + "}"));
    EXPECT_EQ(page.mCancelReplies, 1);
    EXPECT_EQ(ExportEvents(page.Scripts()), QStringList{Event(0)}) << "nothing after the cancel";
}
