// "FileTransferHandler" against the local HTTP server: downloads, uploads to
// an address and to the cloud file store, and the computer's address.
#include "PageText.h"
#include "LocalHttpServer.h"
#include "LogCapture.h"
#include "SmallFileSystem.h"
#include "OstraTestSupport.h"
#include "TestEnvironment.h"
#include "workbook/FileTransferHandler.h"
#include "workbook/FileTransferManager.h"

#include "FileTransfer/FileTransfer.h"
#include "Codecs/RapidJSONHeaders.h"
#include "Settings/ZSettings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <string>

namespace {

const char* const kKey = "AbCdEfGhIjKlMnOpQrStUv";

class FileTransferHandlerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mFolder.isValid());
        FileTransfer::sharedInstance()->setTimeoutMs(FileTransfer::kDefaultTimeoutMs);
        FileTransferManager::getInstance()->setResolver(FileTransferManager::SystemResolver());
    }
    void TearDown() override
    {
        FileTransfer::sharedInstance()->setTimeoutMs(FileTransfer::kDefaultTimeoutMs);
        FileTransferManager::getInstance()->setResolver(FileTransferManager::SystemResolver());
        ZSettings settings(QSettings::UserScope);
        settings.remove(QStringLiteral("CloudStore"));
        settings.remove(QStringLiteral("Network"));
    }

    static std::string Request(const std::string& method, const std::string& params, const std::string& id = "t")
    {
        return "{\"id\":\"" + id + "\",\"object\":\"FileTransferHandler\",\"method\":\"" + method
               + "\",\"params\":" + params + "}";
    }
    // The only reply of the request, run on this thread; "<n replies>" otherwise.
    static std::string Call(const std::string& method, const std::string& params)
    {
        OstraTest::CompletionRecord record;
        PageText::Send(&FileTransferHandler::handle, Request(method, params), record.Completion());
        const auto calls = record.Calls();
        return calls.size() == 1 ? calls[0].response : "<" + std::to_string(calls.size()) + " replies>";
    }
    static std::string Quoted(const QString& text)
    {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        const QByteArray utf8 = text.toUtf8();
        writer.String(utf8.constData(), rapidjson::SizeType(utf8.size()));
        return buffer.GetString();
    }
    static std::string Download(const QString& url, const QString& path)
    {
        return Call("download", "{\"url\":" + Quoted(url) + ",\"filePath\":" + Quoted(path) + "}");
    }
    static std::string Completion(const char* member, bool success, const QString& text, const std::string& id = "t")
    {
        return "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"" + id + "\",\n    \"result\": {\n        \"" + member
               + "\": " + (success ? "true" : "false") + ",\n        \"filePath\": " + Quoted(text) + "\n    }\n}";
    }
    static void CloudStore(const QString& base)
    {
        ZSettings settings(QSettings::UserScope);
        settings.setValue(QStringLiteral("CloudStore/BaseUrl"), base);
        settings.setValue(QStringLiteral("CloudStore/ApiKey"), QLatin1String(kKey));
    }
    static void AllowInsecure(bool allow)
    {
        ZSettings settings(QSettings::UserScope);
        settings.setValue(QStringLiteral("Network/AllowInsecureAddresses"), allow);
    }
    static quint16 FreePort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        return probe.serverPort();
    }
    QString Path(const QString& name) const { return mFolder.path() + QLatin1Char('/') + name; }

    QTemporaryDir mFolder;
    LocalHttpServer mServer;
};

TEST_F(FileTransferHandlerTest, ADownloadStoresTheBodyWhateverTheStatus)
{
    mServer.SetReply(QStringLiteral("/file.txt"), HttpReply::Body("contents\n"));
    mServer.SetReply(QStringLiteral("/gone"), HttpReply::Body("<h1>Not here</h1>", 404, "Not Found"));
    HttpReply moved = HttpReply::Body("moved", 302, "Found");
    moved.headers.append({"Location", mServer.Url(QStringLiteral("/file.txt")).toEncoded()});
    mServer.SetReply(QStringLiteral("/moved"), moved);
    struct Case
    {
        const char* path;
        QByteArray body;
    };
    const Case cases[] = {{"/file.txt", "contents\n"}, {"/gone", "<h1>Not here</h1>"}, {"/moved", "moved"}};
    for (const Case& c : cases) {
        const QString destination = Path(QStringLiteral("new folder/below/") + QLatin1String(c.path).mid(1));
        EXPECT_EQ(Download(mServer.Url(QLatin1String(c.path)).toString(), destination),
                  Completion("isDownloaded", true, destination))
                << c.path;
        EXPECT_EQ(OstraTest::ReadFile(destination), c.body) << c.path;
    }
    EXPECT_EQ(mServer.RequestCount(), 3) << "the redirect is not followed";
    EXPECT_EQ(mServer.Requests()[0].method, QByteArray("GET"));
}

TEST_F(FileTransferHandlerTest, ConnectionFailuresAndUnwritableBodiesAreNoDownload)
{
    mServer.SetReply(QStringLiteral("/file.txt"), HttpReply::Body("contents"));
    HttpReply stall = HttpReply::Body("partial");
    stall.sendLength = false;
    stall.stall = true;
    mServer.SetReply(QStringLiteral("/stall"), stall);
    ASSERT_TRUE(OstraTest::WriteFile(Path(QStringLiteral("plain")), "a file"));
    FileTransfer::sharedInstance()->setTimeoutMs(500);

    struct Case
    {
        const char* name;
        QString url;
        QString destination;
    };
    const Case cases[] = {
        {"refused port", QStringLiteral("http://127.0.0.1:%1/x").arg(FreePort()), Path(QStringLiteral("a"))},
        {"stall", mServer.Url(QStringLiteral("/stall")).toString(), Path(QStringLiteral("b"))},
        {"malformed", QStringLiteral("no address"), Path(QStringLiteral("c"))},
        {"below a regular file", mServer.Url(QStringLiteral("/file.txt")).toString(),
         Path(QStringLiteral("plain/d"))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Download(c.url, c.destination), Completion("isDownloaded", false, QString())) << c.name;
        EXPECT_FALSE(QFile::exists(c.destination)) << c.name;
    }
    EXPECT_EQ(OstraTest::ReadFile(Path(QStringLiteral("plain"))), QByteArray("a file"));
}

TEST_F(FileTransferHandlerTest, ADownloadOntoAFullDiskIsNoDownloadAndKeepsTheOldFile)
{
    SmallFileSystem disk(Path(QStringLiteral("disk")));
    if (!disk.IsMounted())
        GTEST_SKIP() << disk.Reason().toStdString();
    mServer.SetReply(QStringLiteral("/sheet.csv"), HttpReply::Body("time,value\n0,1\n"));
    const QString destination = disk.Path() + QStringLiteral("/sheet.csv");
    ASSERT_TRUE(OstraTest::WriteFile(destination, "the sheet downloaded before"));
    ASSERT_TRUE(disk.Fill());
    LogCapture log;
    EXPECT_EQ(Download(mServer.Url(QStringLiteral("/sheet.csv")).toString(), destination),
              Completion("isDownloaded", false, QString()));
    EXPECT_EQ(OstraTest::ReadFile(destination), QByteArray("the sheet downloaded before"));
    EXPECT_EQ(log.Lines().filter(QStringLiteral("ZFileSave: ") + destination).size(), 1)
            << log.Lines().join('\n').toStdString();
}

TEST_F(FileTransferHandlerTest, TwoDownloadsAtOnceAreAnsweredInTurn)
{
    HttpReply slow = HttpReply::Body("");
    slow.chunks = {"one ", "two ", "three"};
    slow.chunkIntervalMs = 150;
    mServer.SetReply(QStringLiteral("/slow"), slow);
    mServer.SetReply(QStringLiteral("/quick"), HttpReply::Body("quick"));

    OstraTest::CompletionRecord record;
    std::atomic<int> finished{0};
    const auto start = [&](const std::string& id, const QString& path, const QString& name) {
        const std::string request = Request("download", "{\"url\":" + Quoted(mServer.Url(path).toString())
                                                                + ",\"filePath\":" + Quoted(Path(name)) + "}",
                                            id);
        QThread* thread = QThread::create([request, &record, &finished] {
            PageText::Send(&FileTransferHandler::handle, request, record.Completion());
            ++finished;
        });
        thread->start();
        return thread;
    };
    QThread* first = start("first", QStringLiteral("/slow"), QStringLiteral("slow.txt"));
    ASSERT_TRUE(OstranaTest::WaitUntil([this] { return mServer.RequestCount() == 1; }, 5000));
    QThread* second = start("second", QStringLiteral("/quick"), QStringLiteral("quick.txt"));
    ASSERT_TRUE(OstranaTest::WaitUntil([&finished] { return finished == 2; }, 10000));
    first->wait();
    second->wait();
    delete first;
    delete second;

    const auto calls = record.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].id, "first");
    EXPECT_EQ(calls[0].response, Completion("isDownloaded", true, Path(QStringLiteral("slow.txt")), "first"));
    EXPECT_EQ(calls[1].id, "second");
    EXPECT_EQ(calls[1].response, Completion("isDownloaded", true, Path(QStringLiteral("quick.txt")), "second"));
    EXPECT_EQ(OstraTest::ReadFile(Path(QStringLiteral("slow.txt"))), QByteArray("one two three"));
}

TEST_F(FileTransferHandlerTest, UploadToPostsTheBytesToTheAddressAsGiven)
{
    mServer.SetReply(QStringLiteral("/in?x=1"), HttpReply::Body("stored as r\xc3\xa9sum\xc3\xa9"));
    mServer.SetReply(QStringLiteral("/latin"), HttpReply::Body("bad \xe9 text", 500, "Server Error"));
    const QByteArray bytes("a,b\r\n1,\x00\xff\n", 10);
    ASSERT_TRUE(OstraTest::WriteFile(Path(QStringLiteral("in.bin")), bytes));
    for (const char* secure : {"false", "true"}) {
        const std::string reply =
                Call("uploadTo", "{\"filePath\":" + Quoted(Path(QStringLiteral("in.bin"))) + ",\"destinationUrl\":"
                                         + Quoted(mServer.Url(QStringLiteral("/in?x=1")).toString())
                                         + ",\"useSecure\":" + secure + "}");
        EXPECT_EQ(reply, Completion("isUploaded", true, QString::fromUtf8("stored as r\xc3\xa9sum\xc3\xa9"))) << secure;
    }
    ASSERT_EQ(mServer.RequestCount(), 2);
    const RecordedRequest request = mServer.Requests()[1];
    EXPECT_EQ(request.method, QByteArray("POST"));
    EXPECT_EQ(request.path, QByteArray("/in?x=1"));
    EXPECT_EQ(request.body, bytes);
    EXPECT_EQ(request.headers.value("content-type"), QByteArray("application/octet-stream"));
    EXPECT_EQ(request.headers.value("content-length"), QByteArray("10"));
    EXPECT_EQ(OstraTest::ReadFile(Path(QStringLiteral("in.bin"))), bytes);

    // A reply that is no UTF-8 comes back as empty text, still uploaded.
    EXPECT_EQ(Call("uploadTo", "{\"filePath\":" + Quoted(Path(QStringLiteral("in.bin"))) + ",\"destinationUrl\":"
                                       + Quoted(mServer.Url(QStringLiteral("/latin")).toString())
                                       + ",\"useSecure\":false}"),
              Completion("isUploaded", true, QString()));
    // A file that cannot be read sends nothing.
    EXPECT_EQ(Call("uploadTo", "{\"filePath\":" + Quoted(Path(QStringLiteral("missing.csv"))) + ",\"destinationUrl\":"
                                       + Quoted(mServer.Url(QStringLiteral("/in")).toString()) + ",\"useSecure\":false}"),
              Completion("isUploaded", false, QString()));
    EXPECT_EQ(mServer.RequestCount(), 3);
    EXPECT_EQ(Call("uploadTo", "{\"filePath\":" + Quoted(Path(QStringLiteral("in.bin"))) + ",\"destinationUrl\":"
                                       + Quoted(QStringLiteral("http://127.0.0.1:%1/").arg(FreePort()))
                                       + ",\"useSecure\":false}"),
              Completion("isUploaded", false, QString()));
}

TEST_F(FileTransferHandlerTest, TheCloudStoreGetsTheFileByItsEncodedNameAndTheKeyStaysOutOfTheLog)
{
    mServer.SetReply(QStringLiteral("/api/store/S3?key=") + QLatin1String(kKey)
                             + QStringLiteral("&filename=data%20set%201.csv"),
                     HttpReply::Body("https://files.example/abc"));
    const QByteArray csv("time,value\n0,1.5\n");
    const QString file = Path(QStringLiteral("data set 1.csv"));
    ASSERT_TRUE(OstraTest::WriteFile(file, csv));
    const QString base = mServer.Url(QString()).toString(QUrl::RemovePath | QUrl::StripTrailingSlash);
    CloudStore(base);

    // Plain http only when insecure addresses are allowed: otherwise nothing is sent.
    AllowInsecure(false);
    EXPECT_EQ(Call("upload", "{\"filePath\":" + Quoted(file) + "}"), Completion("isUploaded", false, QString()));
    EXPECT_EQ(mServer.RequestCount(), 0);

    AllowInsecure(true);
    LogCapture log;
    EXPECT_EQ(Call("upload", "{\"filePath\":" + Quoted(file) + "}"),
              Completion("isUploaded", true, QStringLiteral("https://files.example/abc")));
    ASSERT_EQ(mServer.RequestCount(), 1);
    const RecordedRequest request = mServer.Requests()[0];
    EXPECT_EQ(request.method, QByteArray("POST"));
    EXPECT_EQ(request.path, QByteArray("/api/store/S3?key=") + kKey + "&filename=data%20set%201.csv");
    EXPECT_EQ(request.body, csv);
    EXPECT_EQ(request.headers.value("content-type"), QByteArray("application/octet-stream"));
    EXPECT_EQ(OstraTest::ReadFile(file), csv);
    EXPECT_FALSE(log.Lines().isEmpty());
    EXPECT_FALSE(log.Lines().join(QLatin1Char('\n')).contains(QLatin1String(kKey)));

    // Without a configured store nothing is sent either.
    ZSettings settings(QSettings::UserScope);
    settings.remove(QStringLiteral("CloudStore"));
    EXPECT_EQ(Call("upload", "{\"filePath\":" + Quoted(file) + "}"), Completion("isUploaded", false, QString()));
    EXPECT_EQ(mServer.RequestCount(), 1);
    EXPECT_FALSE(log.Lines().join(QLatin1Char('\n')).contains(QLatin1String(kKey)));
}

TEST_F(FileTransferHandlerTest, TracedAddressesKeepTheirCredentialsOutOfTheLog)
{
    const QString answer = QStringLiteral("https://files.example/a?X-Amz-Signature=S1gnature");
    mServer.SetReply(QStringLiteral("/in?token=T0k3n&x=1"), HttpReply::Body(answer.toUtf8()));
    ASSERT_TRUE(OstraTest::WriteFile(Path(QStringLiteral("in.bin")), "bytes"));
    QUrl destination = mServer.Url(QStringLiteral("/in?token=T0k3n&x=1"));
    destination.setUserInfo(QStringLiteral("alice:pa55word"));
    const QString unreachable = QStringLiteral("http://bob:s3cr3t@127.0.0.1:%1/x").arg(FreePort());

    LogCapture log;
    // The reply and the request keep everything; only the log is masked.
    EXPECT_EQ(Call("uploadTo", "{\"filePath\":" + Quoted(Path(QStringLiteral("in.bin"))) + ",\"destinationUrl\":"
                                       + Quoted(destination.toString()) + ",\"useSecure\":false}"),
              Completion("isUploaded", true, answer));
    ASSERT_EQ(mServer.RequestCount(), 1);
    EXPECT_EQ(mServer.Requests()[0].path, QByteArray("/in?token=T0k3n&x=1"));
    EXPECT_EQ(Call("uploadTo", "{\"filePath\":" + Quoted(Path(QStringLiteral("in.bin"))) + ",\"destinationUrl\":"
                                       + Quoted(unreachable + QStringLiteral("?api_key=K3yValue"))
                                       + ",\"useSecure\":false}"),
              Completion("isUploaded", false, QString()));
    EXPECT_EQ(Download(unreachable + QStringLiteral("?access_token=AcTok"), Path(QStringLiteral("out.bin"))),
              Completion("isDownloaded", false, QString()));

    const QString all = log.Lines().join(QLatin1Char('\n'));
    for (const char* secret : {"T0k3n", "pa55word", "S1gnature", "s3cr3t", "K3yValue", "AcTok"})
        EXPECT_FALSE(all.contains(QLatin1String(secret))) << secret << "\n" << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("token=***&x=1"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("X-Amz-Signature=***"))) << all.toStdString();
}

TEST_F(FileTransferHandlerTest, ProgressAndAddressAnswerAtOnce)
{
    EXPECT_EQ(Call("getProgress", "{}"), "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"t\",\n    \"result\": 0.0\n}");

    FileTransferManager* manager = FileTransferManager::getInstance();
    struct Case
    {
        const char* name;
        bool hasName;
        bool resolves;
        const char* answer;
    };
    const Case cases[] = {{"resolves", true, true, "192.168.0.7"},
                          {"no address", true, false, "lab-pc"},
                          {"no host name", false, false, "none"}};
    for (const Case& c : cases) {
        FileTransferManager::Resolver resolver;
        resolver.hostName = [c](std::string& name) {
            name = "lab-pc";
            return c.hasName;
        };
        resolver.ipv4 = [c](const std::string& name, std::string& address) {
            EXPECT_EQ(name, "lab-pc");
            address = "192.168.0.7";
            return c.resolves;
        };
        manager->setResolver(resolver);
        EXPECT_EQ(Call("getIPAddress", "{}"), "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"t\",\n    \"result\": \""
                                                      + std::string(c.answer) + "\"\n}")
                << c.name;
    }
    // The real host: its name or a dotted IPv4 address, never empty.
    manager->setResolver(FileTransferManager::SystemResolver());
    rapidjson::Document reply;
    reply.Parse(Call("getIPAddress", "{}").c_str());
    ASSERT_TRUE(reply.IsObject() && reply["result"].IsString());
    EXPECT_GT(reply["result"].GetStringLength(), 0u);
}

TEST_F(FileTransferHandlerTest, BadRequestsGetTheErrorReplyAndUnknownMethodsAnEmptyText)
{
    const std::string invalid =
            "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"t\",\n    \"error\": {\n        \"code\": -32602\n    }\n}";
    const char* const requests[][2] = {
        {"download", R"({"url":"http://127.0.0.1:1/"})"},
        {"download", R"({"url":5,"filePath":"/tmp/x"})"},
        {"upload", R"({"filePath":null})"},
        {"uploadTo", R"({"filePath":"/tmp/x","destinationUrl":"http://127.0.0.1:1/","useSecure":"yes"})"},
        {"uploadTo", R"({"filePath":"/tmp/x","useSecure":true})"},
    };
    for (const auto& r : requests)
        EXPECT_EQ(Call(r[0], r[1]), invalid) << r[0] << r[1];
    EXPECT_EQ(mServer.RequestCount(), 0);

    OstraTest::CompletionRecord record;
    PageText::Send(&FileTransferHandler::handle, Request("getFile", "{}", "u"), record.Completion());
    ASSERT_EQ(record.Calls().size(), 1u);
    EXPECT_EQ(record.Calls()[0].response, "");
    EXPECT_EQ(record.Calls()[0].id, "u");

    OstraTest::StdoutCapture out;
    // Text that is no JSON is refused by the parser the dispatcher uses: it never reaches the handler.
    EXPECT_FALSE(PageText::Send(&FileTransferHandler::handle, "{\"id\":", record.Completion()));
    EXPECT_EQ(out.Text(), QByteArray());
    EXPECT_EQ(record.Calls().size(), 1u);
}

} // namespace
