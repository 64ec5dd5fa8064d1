// The shim's sensor records across the hardware reset that opening a workbook
// and reloading its experiment run: the reset deletes the sensors of the
// interfaces it takes down, and their records must not outlive them.
#include "Handlers/SensorHandlerFixture.h"

#include "workbook/WorkbookHandler.h"
#include "support/FileManager.h"
#include "workbook/WorkbookManager.h"
#include "workbook/WorkbookSessions.h"

#include "Timers/ZTimer.h"
#include "Zelka/SensorEventArgs.h"

#include <QDir>
#include "Threads/ZMutex.h"
#include <QTemporaryDir>

// Sends WorkbookHandler its JSON requests through the engine helpers and reads the shim's mSensors
// and mRemoveSensorTimer between them. The test saves an experiment so that the file to open
// exists, then for each request that resets the hardware it plugs in two sensors, leaves one
// removal pending and expects no record after the reply. The later steps reuse what the reset left
// behind, so their order matters. All requests share the id in mSession, under which TearDown also
// finds the workbook manager and temporary folder.
class SensorRecordsAcrossResetTest : public SensorHandlerFixture
{
protected:
    void TearDown() override
    {
        // Taking the manager out of the map and deleting it happen under one lock, so nobody
        // holding sMutex can look up a manager already deleted. This runs before the base TearDown
        // because it still needs OnEngine.
        OnEngine([this] {
            ZMutexLocker lock(&WorkbookSessions::sMutex);
            delete WorkbookSessions::sWorkbookManagers.take(QString::fromStdString(mSession));
            QDir(QString::fromStdString(FileManager::getInstance()->getApplicationTempPath(mSession)))
                    .removeRecursively();
        });
        SensorHandlerFixture::TearDown();
    }

    // The reply of a workbook request of this test's session.
    std::string Workbook(const std::string& method, const std::string& params)
    {
        OstraTest::CompletionRecord record;
        // params is pasted in as raw JSON, so callers must pass a complete object, "{}" when there
        // is nothing to say.
        const std::string request = R"({"id":"w1","object":"WorkbookHandler","method":")" + method
                                    + R"(","params":)" + params + R"(,"sessionId":")" + mSession + R"("})";
        EXPECT_TRUE(RunOnEngine([&] { PageText::Send(&WorkbookHandler::handle, request, record.Completion()); },
                                60000));
        const std::vector<HandlerArgs> calls = record.Calls();
        // No completion, or more than one, gives an empty string, in which a search for a true
        // result fails like any other bad reply.
        return calls.size() == 1 ? calls.front().response : std::string();
    }
    int Records() { return OnEngineValue<int>([this] { return mShim->mSensors.size(); }); }
    bool RemovalWaiting() { return OnEngineValue<bool>([this] { return mShim->mRemoveSensorTimer->IsActive(); }); }

    const std::string mSession = "records";
    QTemporaryDir mFiles;
};

TEST_F(SensorRecordsAcrossResetTest, TheRecordsOfTheSensorsTheResetDeletesGoWithThem)
{
    ASSERT_TRUE(mFiles.isValid());
    // Qt paths use forward slashes, so this one can be pasted into the JSON requests below without
    // escaping.
    const std::string lab = (mFiles.path() + QStringLiteral("/lab.otklab")).toStdString();
    const std::string pageParams = R"({"fileName":"page1","appVersion":"1.0","pageNumber":0,"ownsDashboard":false,)"
                                   R"("needsConversion":false,"json":"{}","html":"<p>1</p>"})";
    ASSERT_NE(Workbook("clearWorkingFolder", "{}").find("\"result\": true"), std::string::npos);
    ASSERT_NE(Workbook("addPage", pageParams).find("\"result\": true"), std::string::npos);
    ASSERT_NE(Workbook("saveExperiment", R"({"filePath":")" + lab
                                                 + R"(","shouldClearAssessmentData":false,"appVersion":"1.0"})")
                      .find("\"result\": true"),
              std::string::npos);

    const struct
    {
        const char* method;
        std::string params;
    } cases[] = {
        {"open", R"({"filePath":")" + lab + R"(","appVersion":"1.0"})"},
        {"reloadExperimentXml", R"({"persistDataFiles":false})"},
    };
    for (const auto& step : cases) {
        SCOPED_TRACE(step.method);
        MakeViewModels();
        PlugAlone(7);
        // A jack amplifier that was unplugged: its removal waits for the shim's timer.
        TorvuSensor* amplifier = PlugAlone(20005);
        // Raising the event by hand only announces the unplugging: the record stays and the
        // removal timer starts, which is the state the reset has to meet.
        OnEngine([&] {
            Zelka::SensorEventArgs args(amplifier);
            mHardware->SensorDisconnected.Raise(*mHardware, args);
        });
        // Both preconditions stop the test if unmet, since a count of 0 after the reset proves
        // nothing unless there were two records and a waiting removal before it.
        ASSERT_EQ(Records(), 2);
        ASSERT_TRUE(RemovalWaiting());

        const std::string reply = Workbook(step.method, step.params);
        EXPECT_NE(reply.find("\"result\": true"), std::string::npos) << reply;
        EXPECT_EQ(Records(), 0) << "the reset left no sensor";

        // What walks the records after the open: the workbook's start and the sensor requests.
        const int before = Scripts().size();
        EXPECT_NE(Workbook("onWorkbookInitialized", "{}").find("\"result\": true"), std::string::npos);
        const QStringList raised = Scripts().mid(before).filter(QStringLiteral("'SensorsAreZeroable'"));
        ASSERT_EQ(raised.size(), 1);
        EXPECT_TRUE(raised.first().endsWith(QStringLiteral("{isZeroable:0});"))) << raised.first().toStdString();
        EXPECT_EQ(Result("getOneSample", R"({"qualifyName":true,"getCalInfo":false})"), "[[]]");
        // The waiting removal finds its sensor gone.
        EXPECT_TRUE(OstranaTest::WaitUntil([this] { return !RemovalWaiting(); }, 3000));
        EXPECT_EQ(Records(), 0);
        Workbook("closeWorkbook", "{}");
    }
}
