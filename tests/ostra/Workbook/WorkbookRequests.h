/*
 * Builds JSON requests, sends them to WorkbookHandler::handle on the data-engine thread and
 * unpacks the replies for the tests. Request makes the text, Handle gathers the completions,
 * Answer insists on exactly one, and Result and BoolResult take the value out of it; AddPage, Save
 * and Open are built on that chain. Columns and EngineValues go round the handler and work on the
 * engine's data directly, so a test can compare values before and after a request. The managers
 * live in a table shared with the handler and are looked up under WorkbookSessions::sMutex. A test
 * that uses a further session has to name it to ForgetSession, or TearDown will not clean it up.
 */
#pragma once

// Requests to "WorkbookHandler" as the page sends them, on a started engine:
// the sessions a test uses get their managers from the handler and lose them
// again at the end, with their folders.
#include "PageText.h"
#include "Engine/EngineFixture.h"
#include "Zip/ZipTestSupport.h"

#include "workbook/WorkbookHandler.h"
#include "support/FileManager.h"
#include "workbook/WorkbookManager.h"
#include "workbook/WorkbookSessions.h"
#include "engine/DataEngineHelper.h"
#include "request/JSONText.h"

#include "DataSets/IDataEdit.h"
#include "DataSets/IDataInfo.h"
#include "DataSets/IDataRead.h"
#include "Repository/IRepository.h"
#include "Sources/IDataMeasurement.h"
#include "Sources/IDataSource.h"
#include "Sources/ZDataSummary.h"
#include "System/ZModuleInstance.h"
#include "Values/ZDataValue.h"

#include <QDir>
#include <QFile>
#include "Threads/ZMutex.h"
#include <QSet>
#include <QTemporaryDir>

#include <map>
#include <string>
#include <vector>

namespace WorkbookTest {

using Values = std::map<QString, std::vector<std::vector<double>>>;

// Makes a JSON string literal, quotes included: a"b becomes "a\"b". Newline, quote and backslash
// are the characters it escapes; other control characters pass unchanged, so the text must not
// contain them.
inline std::string Quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// Text that does not parse gives a null document, so callers ask IsObject before they look for
// members.
inline rapidjson::Document Parsed(const std::string& text)
{
    rapidjson::Document document;
    document.Parse(text.c_str(), text.size());
    return document;
}

// Searches the raw text, so it depends on the reply having exactly one space after "code":. -32602
// is the JSON-RPC code for invalid params. A reply that also carries a "result" does not count.
inline bool IsInvalidParams(const std::string& reply)
{
    return reply.find("\"code\": -32602") != std::string::npos && reply.find("\"result\"") == std::string::npos;
}

} // namespace WorkbookTest

class WorkbookRequestTest : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        // A fatal failure inside StartEngine returns from that function alone; this wrapper makes
        // SetUp stop as well, so that the rest does not run without an engine.
        ASSERT_NO_FATAL_FAILURE(StartEngine());
        mSession = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ASSERT_TRUE(mFiles.isValid());
        ForgetSession(mSession);
    }
    void TearDown() override
    {
        // The managers are deleted on the engine thread, and before the base class's TearDown,
        // while that thread can still take work.
        EXPECT_TRUE(EngineTest::RunOnEngine([this] {
            ZMutexLocker lock(&WorkbookSessions::sMutex);
            for (const QString& session : qAsConst(mSessions)) {
                // take removes the entry as it returns it, so the table keeps no dangling pointer.
                // For a session that never got a manager it returns null, and deleting null does
                // nothing.
                delete WorkbookSessions::sWorkbookManagers.take(session);
                QDir(OstraTest::FromStd(FileManager::getInstance()->getApplicationTempPath(session.toStdString())))
                        .removeRecursively();
            }
        }));
        EngineFixture::TearDown();
    }

    // The session's folders go at the end, and so does its manager.
    void ForgetSession(const std::string& session)
    {
        const QString id = OstraTest::FromStd(session);
        // A set, so naming a session twice is harmless. SetUp has already entered the test's own.
        mSessions.insert(id);
        // The folder is removed now as well, so that what an earlier run left under the same name
        // cannot affect this test.
        QDir(OstraTest::FromStd(FileManager::getInstance()->getApplicationTempPath(session))).removeRecursively();
    }

    // params is JSON text and goes in as it stands; strings inside it must already have been
    // through WorkbookTest::Quoted.
    std::string Request(const std::string& method, const std::string& params = "{}") const
    {
        return RequestFor(mSession, method, params);
    }
    static std::string RequestFor(const std::string& session, const std::string& method,
                                  const std::string& params = "{}")
    {
        // The id is fixed to "w1", and Answer checks that the reply carries the same one.
        return "{\"id\":\"w1\",\"object\":\"WorkbookHandler\",\"method\":" + WorkbookTest::Quoted(method)
               + ",\"params\":" + params + ",\"sessionId\":" + WorkbookTest::Quoted(session) + "}";
    }
    // Every completion of one request handled on the data-engine thread.
    std::vector<HandlerArgs> Handle(const std::string& request)
    {
        OstraTest::CompletionRecord record;
        EXPECT_TRUE(EngineTest::RunOnEngine([&] { PageText::Send(&WorkbookHandler::handle,
                                                                 request, record.Completion()); }, 60000));
        return record.Calls();
    }
    std::string Answer(const std::string& request)
    {
        // With no reply or several, the text returned is for example "<2 replies>". That is not
        // JSON, so Result turns it into null and the calling check fails with no access to a
        // missing element.
        const std::vector<HandlerArgs> calls = Handle(request);
        EXPECT_EQ(calls.size(), 1u) << request;
        if (calls.size() != 1)
            return "<" + std::to_string(calls.size()) + " replies>";
        EXPECT_EQ(calls[0].id, "w1");
        return calls[0].response;
    }
    // The "result" of the answer; null when it has none.
    rapidjson::Document Result(const std::string& method, const std::string& params = "{}")
    {
        const rapidjson::Document reply = WorkbookTest::Parsed(Answer(Request(method, params)));
        rapidjson::Document result;
        // FindMember is reached just when the reply is an object. The value found belongs to the
        // reply, which ends with this function, so it is copied deeply with the allocator of the
        // document returned.
        if (const rapidjson::Value* value = reply.IsObject() ? JSONText::FindMember(reply, "result") : nullptr)
            result.CopyFrom(*value, result.GetAllocator());
        return result;
    }
    bool BoolResult(const std::string& method, const std::string& params = "{}")
    {
        // An answer of another type fails the test and then counts as false, so an error reply is
        // not mistaken for a plain "false".
        const rapidjson::Document result = Result(method, params);
        EXPECT_TRUE(result.IsBool()) << method << " " << params;
        return result.IsBool() && result.GetBool();
    }

    // An empty session means the test's own. The result is null until a request has made the
    // manager. The pointer stays owned by the table: callers must not delete it, and it is invalid
    // after TearDown. The lock covers the lookup, not the later use.
    WorkbookManager* Manager(const std::string& session = std::string())
    {
        const std::string id = session.empty() ? mSession : session;
        ZMutexLocker lock(&WorkbookSessions::sMutex);
        return WorkbookSessions::sWorkbookManagers.value(OstraTest::FromStd(id), nullptr);
    }
    QString TempFolder(const std::string& session = std::string()) const
    {
        return OstraTest::FromStd(FileManager::getInstance()->getApplicationTempPath(session.empty() ? mSession : session));
    }
    QString WorkingFolder(const std::string& session = std::string()) const
    {
        return TempFolder(session) + QStringLiteral("/torvu/workbook");
    }
    // Ends with a slash, unlike WorkingFolder, so a file name can be appended directly.
    QString Config(const std::string& session = std::string()) const
    {
        return WorkingFolder(session) + QStringLiteral("/EPUB/config/");
    }
    // A path for a test file of the test's own.
    std::string Path(const QString& name) const { return (mFiles.path() + "/" + name).toStdString(); }

    // Pages through the page's request.
    bool AddPage(int position, const std::string& name, const std::string& json)
    {
        // The page's json travels as a quoted string, not as a nested object. The name is also put
        // into the html text without escaping, so it must hold no quote or backslash.
        return BoolResult("addPage", "{\"fileName\":" + WorkbookTest::Quoted(name) + ",\"appVersion\":\"1.0\","
                                             "\"pageNumber\":" + std::to_string(position) + ",\"ownsDashboard\":false,"
                                             "\"needsConversion\":false,\"json\":" + WorkbookTest::Quoted(json)
                                             + ",\"html\":\"<p>" + name + "</p>\"}");
    }
    bool Save(const std::string& path, bool clear = false)
    {
        return BoolResult("saveExperiment", "{\"filePath\":" + WorkbookTest::Quoted(path)
                                                    + ",\"shouldClearAssessmentData\":" + (clear ? "true" : "false")
                                                    + ",\"appVersion\":\"1.0\"}");
    }
    bool Open(const std::string& path)
    {
        return BoolResult("open", "{\"filePath\":" + WorkbookTest::Quoted(path) + ",\"appVersion\":\"1.0\"}");
    }

    // User-entered columns with values in two runs each, the values offset by base.
    QList<ExperimentUID> Columns(const QStringList& names, double base)
    {
        QList<ExperimentUID> ids;
        EXPECT_TRUE(EngineTest::RunOnEngine([&] {
            // row runs on across runs and columns, so no value repeats. With base 10 the first run
            // gets 10 to 12 in steps of 0.5, the second 12.5 to 14.5, and the next column begins
            // at 15; a mixed-up run or column therefore shows in a comparison.
            int row = 0;
            for (const QString& name : names) {
                ZData::IDataMeasurement* column = DataEngineHelper::CreateUEDMeasurement(
                        name, QStringLiteral("cm"), false, false, ExperimentUID::createUuid());
                // This assertion leaves the lambda alone, so after a failure the returned list can
                // be shorter than names.
                ASSERT_NE(column, nullptr);
                ids << column->GetID();
                // The further run is made before the sets are listed, so that the loop below fills
                // it too.
                DataEngineHelper::CreateNextUEDRun(column->GetID());
                QList<ExperimentUID> sets;
                column->GetDataSetIDList(sets, ZData::DataSetFilter::NormalSets);
                for (const ExperimentUID& set : sets) {
                    ZData::IDataEdit* edit = column->GetDataEdit(set);
                    ASSERT_NE(edit, nullptr);
                    for (int i = 0; i < 5; ++i, ++row)
                        edit->AppendDataValue(ZDataValue(double(i)), ZDataValue(base + row * 0.5));
                }
            }
        }));
        return ids;
    }
    // Every normal data set of every user-entered or sensor column, by name and run.
    static WorkbookTest::Values EngineValues()
    {
        WorkbookTest::Values values;
        EXPECT_TRUE(EngineTest::RunOnEngine([&] {
            ZData::IRepository* repository = ZData::Repository();
            ZDataSummaryDefinition definition;
            definition.AddChildGroup(ZDataSummaryType::DataSource);
            ZDataSummary summary;
            repository->GetDataSummaryList(summary, definition, DataSummaryFilter::AnyVisibility,
                                           ZData::DataSetFilter::NormalSets, ZData::GenericMeasurementType::Enum(-1),
                                           ZData::UnitType::Enum(-1), QList<ZData::GenericMeasurementType::Enum>());
            for (int child = 0; child < summary.GetChildCount(); ++child) {
                ZData::IDataSource* source = summary.GetChildAtIndex(child)->GetDataSource();
                // A child without a data source, or whose source is no measurement, gives null and
                // is passed over below.
                ZData::IDataMeasurement* measurement = source ? repository->GetDataMeasurement(source->GetID()) : nullptr;
                // User-entered columns are the ones that pass this test.
                if (!measurement
                    || measurement->GetDataSourceType() != ZData::DataSourceType::UserEnteredDataMeasurement)
                    continue;
                QList<ExperimentUID> sets;
                measurement->GetDataSetIDList(sets, ZData::DataSetFilter::NormalSets);
                for (const ExperimentUID& set : sets) {
                    ZData::IDataInfo* info = measurement->GetDataInfo(set);
                    ZData::IDataRead* read = info ? info->GetDataRead() : nullptr;
                    // A set that cannot be read adds no entry, not even an empty one, so later
                    // runs of that column move up by one place.
                    if (!read)
                        continue;
                    std::vector<double> run;
                    for (unsigned int i = 0; i < read->GetDataSize(); ++i) {
                        ZDataValue value;
                        read->GetDataAtIndex(i, value);
                        run.push_back(value.GetValue());
                    }
                    // Runs keep the order of the set list. Columns that share a long name are
                    // joined under one key, so tests should give their columns different names.
                    values[measurement->GetLongName()].push_back(run);
                }
            }
        }));
        return values;
    }

    std::string mSession;
    // The sessions TearDown has to clean up, as Qt strings because the manager table is keyed that
    // way.
    QSet<QString> mSessions;
    // Holds the tests' own files; QTemporaryDir deletes the folder with its content when the
    // fixture is destroyed.
    QTemporaryDir mFiles;
};
