#include "CrashReports/CrashReportDatabase.h"

#include "LogCapture.h"
#include "SmallFileSystem.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <vector>

namespace {

using Database = CrashReportDatabase;

QByteArray Read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QFileDevice::Permissions Own(QFileDevice::Permissions wanted, const QString& path)
{
    const QFileDevice::Permissions mask = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                          | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                          | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_EQ(QFileInfo(path).permissions() & mask, wanted) << path.toStdString();
    return wanted;
}

class CrashReportDatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mDatabase = Database::Initialize(mFolder.path() + "/db");
        ASSERT_NE(mDatabase, nullptr);
    }

    void AddReport(const QString& id, qint64 time, bool uploaded)
    {
        Database::Report report;
        report.id = id;
        report.time = QDateTime::fromSecsSinceEpoch(time, Qt::UTC);
        report.uploaded = uploaded;
        report.annotations.insert(QStringLiteral("product"), QStringLiteral("Ostrana"));
        report.attachments = QStringList{QStringLiteral("OstranaLog.Txt")};
        const QString folder = mDatabase->CompletedFolder() + "/" + id;
        ASSERT_TRUE(WriteFile(folder + "/report.json", Database::SerializeReport(report)));
        ASSERT_TRUE(WriteFile(folder + "/OstranaLog.Txt", "log of " + id.toUtf8()));
    }

    QStringList Ids()
    {
        std::vector<Database::Report> reports;
        EXPECT_EQ(mDatabase->GetCompletedReports(reports), Database::kNoError);
        QStringList ids;
        for (const auto& report : reports)
            ids << report.id;
        return ids;
    }

    QTemporaryDir mFolder;
    std::unique_ptr<Database> mDatabase;
};

TEST_F(CrashReportDatabaseTest, TheFoldersAreTheUsersOwn)
{
    const auto own = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    Own(own, mDatabase->Folder());
    Own(own, mDatabase->NewFolder());
    Own(own, mDatabase->CompletedFolder());
    Own(QFileDevice::ReadOwner | QFileDevice::WriteOwner, mDatabase->Folder() + "/settings.json");
    EXPECT_FALSE(mDatabase->GetSettings()->GetUploadsEnabled());
    EXPECT_TRUE(mDatabase->GetSettings()->SetUploadsEnabled(true));
    EXPECT_TRUE(mDatabase->GetSettings()->GetUploadsEnabled());
}

TEST_F(CrashReportDatabaseTest, ReportsAreListedOldestFirst)
{
    AddReport(QStringLiteral("c"), 300, false);
    AddReport(QStringLiteral("a"), 100, true);
    AddReport(QStringLiteral("b"), 200, false);
    // Written, not completed: not listed.
    ASSERT_TRUE(WriteFile(mDatabase->NewFolder() + "/d/report.json", "{\"id\":\"d\"}"));
    // Unreadable: left out.
    ASSERT_TRUE(WriteFile(mDatabase->CompletedFolder() + "/e/report.json", "{not json"));
    EXPECT_EQ(Ids(), (QStringList{"a", "b", "c"}));
    Database::Report report;
    ASSERT_EQ(mDatabase->LookUpReport(QStringLiteral("a"), report), Database::kNoError);
    EXPECT_TRUE(report.uploaded);
    EXPECT_EQ(report.annotations.value(QStringLiteral("product")), QStringLiteral("Ostrana"));
    EXPECT_EQ(report.attachments, QStringList{QStringLiteral("OstranaLog.Txt")});
}

TEST_F(CrashReportDatabaseTest, AnUploadedReportIsNotRequestedAgain)
{
    AddReport(QStringLiteral("a"), 100, true);
    AddReport(QStringLiteral("b"), 200, false);
    EXPECT_EQ(mDatabase->RequestUpload(QStringLiteral("a")), Database::kAlreadyUploaded);
    EXPECT_EQ(mDatabase->RequestUpload(QStringLiteral("b")), Database::kNoError);
    Database::Report report;
    ASSERT_EQ(mDatabase->LookUpReport(QStringLiteral("b"), report), Database::kNoError);
    EXPECT_TRUE(report.uploadRequested);
    Own(QFileDevice::ReadOwner | QFileDevice::WriteOwner, report.folder + "/report.json");
    EXPECT_EQ(mDatabase->RecordUploaded(QStringLiteral("b")), Database::kNoError);
    EXPECT_EQ(mDatabase->RequestUpload(QStringLiteral("b")), Database::kAlreadyUploaded);
    EXPECT_EQ(mDatabase->RequestUpload(QStringLiteral("missing")), Database::kReportNotFound);
}

TEST_F(CrashReportDatabaseTest, OnAFullDiskTheSettingsAndReportsStayAsTheyWere)
{
    SmallFileSystem disk(mFolder.path() + "/full");
    if (!disk.IsMounted())
        GTEST_SKIP() << disk.Reason().toStdString();
    std::unique_ptr<Database> database = Database::Initialize(disk.Path() + "/db");
    ASSERT_NE(database, nullptr);
    Database::Report report;
    report.id = QStringLiteral("b");
    report.time = QDateTime::fromSecsSinceEpoch(200, Qt::UTC);
    const QString reportFile = database->CompletedFolder() + "/b/report.json";
    const QString settingsFile = database->Folder() + "/settings.json";
    ASSERT_TRUE(WriteFile(reportFile, Database::SerializeReport(report)));
    const QByteArray reportBytes = Read(reportFile);
    const QByteArray settingsBytes = Read(settingsFile);
    ASSERT_FALSE(settingsBytes.isEmpty());
    ASSERT_TRUE(disk.Fill());

    LogCapture log;
    EXPECT_FALSE(database->GetSettings()->SetUploadsEnabled(true));
    EXPECT_EQ(Read(settingsFile), settingsBytes);
    EXPECT_FALSE(database->GetSettings()->GetUploadsEnabled());
    EXPECT_EQ(database->RequestUpload(QStringLiteral("b")), Database::kFileSystemError);
    EXPECT_EQ(Read(reportFile), reportBytes);
    Database::Report read;
    ASSERT_EQ(database->LookUpReport(QStringLiteral("b"), read), Database::kNoError);
    EXPECT_FALSE(read.uploadRequested);
    EXPECT_EQ(log.Lines().filter(settingsFile).size(), 1) << log.Lines().join('\n').toStdString();
    EXPECT_EQ(log.Lines().filter(reportFile).size(), 1) << log.Lines().join('\n').toStdString();
}

TEST_F(CrashReportDatabaseTest, IdentifiersNeverLeaveTheDatabase)
{
    ASSERT_TRUE(WriteFile(mFolder.path() + "/outside/report.json", "{\"id\":\"outside\"}"));
    for (const char* id : {"../outside", "..", ".", "", "a/b", "/tmp"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(mDatabase->DeleteReport(QString::fromLatin1(id)), Database::kReportNotFound);
        EXPECT_EQ(mDatabase->RequestUpload(QString::fromLatin1(id)), Database::kReportNotFound);
    }
    EXPECT_TRUE(QFileInfo::exists(mFolder.path() + "/outside/report.json"));
}

TEST_F(CrashReportDatabaseTest, DeleteRemovesTheWholeReport)
{
    AddReport(QStringLiteral("a"), 100, false);
    EXPECT_EQ(mDatabase->DeleteReport(QStringLiteral("a")), Database::kNoError);
    EXPECT_FALSE(QFileInfo::exists(mDatabase->CompletedFolder() + "/a"));
    EXPECT_EQ(mDatabase->DeleteReport(QStringLiteral("a")), Database::kReportNotFound);
}

TEST_F(CrashReportDatabaseTest, AnAddedReportIsCompletedWhole)
{
    Database::Report report;
    report.id = QStringLiteral("added");
    report.time = QDateTime::fromSecsSinceEpoch(500, Qt::UTC);
    report.signal = 11;
    report.attachments = QStringList{QStringLiteral("OstranaLog.Txt"), QStringLiteral("crashdump.txt")};
    ASSERT_EQ(mDatabase->AddReport(report, {{"OstranaLog.Txt", "the log"}, {"crashdump.txt", "the dump"}}),
              Database::kNoError);
    EXPECT_EQ(Ids(), QStringList{QStringLiteral("added")});
    Database::Report read;
    ASSERT_EQ(mDatabase->LookUpReport(QStringLiteral("added"), read), Database::kNoError);
    EXPECT_EQ(read.signal, 11);
    EXPECT_FALSE(read.uploaded);
    EXPECT_EQ(read.attachments, report.attachments);
    const auto own = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    Own(own | QFileDevice::ExeOwner, read.folder);
    Own(own, read.folder + "/crashdump.txt");
    QFile dump(read.folder + "/crashdump.txt");
    ASSERT_TRUE(dump.open(QIODevice::ReadOnly));
    EXPECT_EQ(dump.readAll(), QByteArray("the dump"));

    // Refused whole: nothing stays in new/ or completed/.
    struct Case
    {
        const char* name;
        QString id;
        QString file;
    };
    const Case refused[] = {
        {"same id again", QStringLiteral("added"), QStringLiteral("log")},
        {"id a path", QStringLiteral("../x"), QStringLiteral("log")},
        {"file a path", QStringLiteral("other"), QStringLiteral("../log")},
        {"file the record", QStringLiteral("other"), QStringLiteral("report.json")},
    };
    ASSERT_TRUE(WriteFile(mDatabase->NewFolder() + "/added/keep", "x"));
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        Database::Report bad;
        bad.id = c.id;
        EXPECT_NE(mDatabase->AddReport(bad, {{c.file, "bytes"}}), Database::kNoError);
        EXPECT_EQ(Ids(), QStringList{QStringLiteral("added")});
    }
    EXPECT_EQ(QDir(mDatabase->NewFolder()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList{QStringLiteral("added")});
    EXPECT_TRUE(QFileInfo::exists(mDatabase->NewFolder() + "/added/keep"));
}

TEST(CrashReportParseTest, OnlyReportsParse)
{
    struct Case
    {
        const char* name;
        QByteArray bytes;
        bool parses;
    };
    const Case cases[] = {
        {"minimal", "{\"id\":\"abc\"}", true},
        {"full", "{\"id\":\"abc-1\",\"time\":5,\"uploaded\":true,\"signal\":11,\"annotations\":{\"k\":\"v\"}}", true},
        {"not an object", "[1,2]", false},
        {"no id", "{\"time\":5}", false},
        {"id a path", "{\"id\":\"../x\"}", false},
        {"id a number", "{\"id\":5}", false},
        {"empty", "", false},
        {"huge time", "{\"id\":\"a\",\"time\":1e300}", true},
        {"negative time", "{\"id\":\"a\",\"time\":-5}", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Database::Report report;
        EXPECT_EQ(Database::ParseReport(c.bytes, report), c.parses);
    }
    Database::Report report;
    ASSERT_TRUE(Database::ParseReport("{\"id\":\"a\",\"time\":1e300,\"attachments\":[\"../x\",\"log\",\"report.json\",3],"
                                      "\"annotations\":{\"n\":3,\"s\":\"t\"}}",
                                      report));
    EXPECT_FALSE(report.time.isValid());
    EXPECT_EQ(report.attachments, QStringList{QStringLiteral("log")});
    EXPECT_EQ(report.annotations.keys(), QStringList{QStringLiteral("s")});
}

} // namespace
