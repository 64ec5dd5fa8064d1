#include "PageText.h"
#include "OstraTestSupport.h"
#include "RecordingUrlOpener.h"
#include "ScriptedPanelHost.h"
#include "Zip/ZipTestSupport.h"

#include "Files/FileAdapter.h"
#include "request/JSONRPCInterface.h"
#include "workbook/FileHandler.h"
#include "support/FileManager.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <thread>

namespace {

using OstraTest::CompletionRecord;
using OstraTest::ReadFile;
using OstraTest::WriteFile;

QString InfoPath()
{
    return OstraTest::SupportFolder() + QStringLiteral("/.ZQinfo.json");
}

// One request through the handler on this thread.
struct Answer
{
    bool answered = false;
    std::string text;
    std::string id;
    QJsonObject reply;
};

Answer Send(const QByteArray& method, const QByteArray& params = "{}", const QByteArray& session = "s1",
            const QByteArray& id = "r1")
{
    CompletionRecord record;
    const QByteArray request = "{\"id\":\"" + id + "\",\"object\":\"FileHandler\",\"method\":\"" + method
                               + "\",\"sessionId\":\"" + session + "\",\"params\":" + params + "}";
    PageText::Send(&FileHandler::handle, request.toStdString(), record.Completion());
    Answer answer;
    const std::vector<HandlerArgs> calls = record.Calls();
    if (calls.empty())
        return answer;
    answer.answered = true;
    answer.text = calls.front().response;
    answer.id = calls.front().id;
    answer.reply = QJsonDocument::fromJson(QByteArray::fromStdString(answer.text)).object();
    return answer;
}

QJsonValue Result(const Answer& answer)
{
    return answer.reply.value(QStringLiteral("result"));
}

bool IsError(const Answer& answer)
{
    return answer.reply.value(QStringLiteral("error")).isObject() && !answer.reply.contains(QStringLiteral("result"));
}

class FileHandlerFixture : public ::testing::Test
{
protected:
    void SetUp() override { QFile::remove(InfoPath()); }
    void TearDown() override { QFile::remove(InfoPath()); }

    QByteArray Path(const QString& relative) const { return (mDir.path() + QLatin1Char('/') + relative).toUtf8(); }
    QByteArray Quoted(const QString& relative) const { return "\"" + Path(relative) + "\""; }
    void Write(const QString& relative, const QByteArray& bytes)
    {
        ASSERT_TRUE(WriteFile(QString::fromUtf8(Path(relative)), bytes));
    }

    QTemporaryDir mDir;
};

TEST_F(FileHandlerFixture, EveryMethodRejectsAMissingOrMistypedParameter)
{
    struct Case
    {
        const char* method;
        const char* missing;
        const char* mistyped;
    };
    const Case cases[] = {
            {"getApplicationDocumentsPathForUser", "{}", "{\"username\":1}"},
            {"getFolderContents", "{}", "{\"folderPath\":[]}"},
            {"readTextFile", "{\"filePath\":1}", "{\"filePath\":true}"},
            {"readLanguageFile", "{\"filePath\":{}}", "{\"filePath\":2}"},
            {"readBase64", "{}", "{\"filePath\":1}"},
            {"writeBase64", "{\"contents\":\"x\"}", "{\"destinationFilePath\":\"p\",\"contents\":1}"},
            {"copyContentURIToFilePath", "{\"sourceURI\":\"u\"}", "{\"sourceURI\":1,\"destinationPath\":\"p\"}"},
            {"copyFilePathToContentURI", "{\"sourcePath\":\"p\"}", "{\"destinationURI\":\"u\",\"sourcePath\":0}"},
            {"openFileChooser", "{\"type\":\"IMAGE\"}", "{\"type\":\"IMAGE\",\"position\":{\"x\":\"1\",\"y\":2}}"},
            {"saveScreenshotToDisk", "{\"image\":\"data:,x\"}", "{\"image\":1,\"filePath\":\"p\"}"},
            {"copy", "{\"sourceFilePath\":\"a\"}", "{\"sourceFilePath\":\"a\",\"destinationFilePath\":5}"},
            {"move", "{\"destinationFilePath\":\"a\"}", "{\"sourceFilePath\":null,\"destinationFilePath\":\"b\"}"},
            {"zipFile", "{\"contents\":\"a\"}", "{\"contents\":1,\"destinationFilePath\":\"b\"}"},
            {"unzipFile", "{\"sourceFilePath\":\"a\"}", "{\"sourceFilePath\":\"a\",\"destinationFilePath\":[]}"},
            {"write", "{\"destinationFilePath\":\"a\"}", "{\"destinationFilePath\":\"a\",\"contents\":7}"},
            {"append", "{\"contents\":\"a\"}", "{\"destinationFilePath\":false,\"contents\":\"a\"}"},
            {"appendBase64", "{}", "{\"destinationFilePath\":\"a\",\"contents\":{}}"},
            {"remove", "{}", "{\"filePath\":1}"},
            {"exists", "{}", "{\"filePath\":[]}"},
            {"createDirectory", "{}", "{\"filePath\":null}"},
            {"emailAttachment", "{\"filePath\":\"a\"}", "{\"filePath\":\"a\",\"type\":\"1\"}"},
            {"printDocument", "{}", "{\"contents\":3}"},
            {"readImageDataBase64", "{}", "{\"imagePath\":1}"},
    };
    for (const Case& c : cases) {
        for (const char* params : {c.missing, c.mistyped}) {
            const Answer answer = Send(c.method, params);
            ASSERT_TRUE(answer.answered) << c.method << " " << params;
            EXPECT_EQ(answer.id, "r1");
            EXPECT_TRUE(IsError(answer)) << c.method << " " << params << " " << answer.text;
            EXPECT_EQ(answer.reply.value(QStringLiteral("error")).toObject().value(QStringLiteral("code")).toInt(),
                      JSONRPCInterface::kInvalidParamsCode);
        }
    }
    // Nothing was written anywhere meanwhile.
    EXPECT_FALSE(QFile::exists(QStringLiteral("p")));
    EXPECT_FALSE(QFile::exists(QStringLiteral("a")));
}

TEST_F(FileHandlerFixture, TheSimpleAnswers)
{
    struct Case
    {
        const char* method;
        const char* params;
        QJsonValue result;
    };
    const Case cases[] = {
            {"getAllJournals", "{}", QJsonArray()},
            {"readBase64", "{\"filePath\":\"x\"}", QStringLiteral("")},
            {"writeBase64", "{\"destinationFilePath\":\"nowhere\",\"contents\":\"x\"}", true},
            {"emailAttachment", "{\"filePath\":\"x\",\"type\":1}", true},
            {"checkExternalFilePath", "{}", QStringLiteral("")},
            {"clearExternalFilePath", "{}", true},
            {"readTextFile", "{}", QJsonObject{{QStringLiteral("text"), QStringLiteral("")}}},
            {"readTextFile", "{\"filePath\":null}", QJsonObject{{QStringLiteral("text"), QStringLiteral("")}}},
            {"openUrl", "{}", true},
            {"openUrl", "{\"Url\":5}", true},
            {"getApplicationDocumentsPathForUser", "{\"username\":\"system\"}",
             QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)},
            {"getApplicationDocumentsPathForUser", "{\"username\":\"ann\"}",
             QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/ann")},
    };
    for (const Case& c : cases) {
        const Answer answer = Send(c.method, c.params);
        EXPECT_EQ(Result(answer), c.result) << c.method << " " << answer.text;
    }
    EXPECT_FALSE(QFile::exists(QStringLiteral("nowhere")));
    // The reply is written with four blanks per level.
    EXPECT_NE(Send("getAllJournals").text.find("\n    \"id\": \"r1\""), std::string::npos);
}

TEST_F(FileHandlerFixture, UnknownMethodsAndUnparsableRequestsGetNoReplyText)
{
    for (const char* method : {"READTEXTFILE", "readtextfile", "noSuchMethod"}) {
        const Answer answer = Send(method);
        ASSERT_TRUE(answer.answered);
        EXPECT_EQ(answer.text, "") << method;
        EXPECT_EQ(answer.id, "r1");
    }
    CompletionRecord record;
    PageText::Send(&FileHandler::handle, "{not json", record.Completion());
    EXPECT_TRUE(record.Calls().empty());
}

TEST_F(FileHandlerFixture, ApplicationPathsCarryTheVersionAtTheTop)
{
    QCoreApplication::instance()->setProperty("ApplicationVersion", QStringLiteral("2.5.1"));
    const Answer answer = Send("getApplicationPaths", "{}", "abc");
    QCoreApplication::instance()->setProperty("ApplicationVersion", QVariant());
    const QJsonObject paths = Result(answer).toObject();
    EXPECT_EQ(paths.keys().size(), 8);
    EXPECT_TRUE(paths.value(QStringLiteral("documentsPath")).toString().endsWith(QStringLiteral("/abc")));
    EXPECT_TRUE(paths.value(QStringLiteral("tempPath")).toString().endsWith(QStringLiteral("/torvu_abc")));
    EXPECT_EQ(answer.reply.value(QStringLiteral("version")).toString(), QStringLiteral("2.5.1"));
}

TEST_F(FileHandlerFixture, FilesTextAndFolders)
{
    Write(QStringLiteral("lang/Ostra_enu.json"), "{\"enu\":1}");
    Write(QStringLiteral("lang/Ostra_deu.json"), "{\"deu\":1}");
    const auto text = [](const Answer& a) { return Result(a).toObject().value(QStringLiteral("text")).toString(); };
    EXPECT_EQ(text(Send("readLanguageFile", "{\"filePath\":" + Quoted("lang/Ostra_deu.json") + "}")),
              QStringLiteral("{\"deu\":1}"));
    EXPECT_EQ(text(Send("readLanguageFile", "{\"filePath\":" + Quoted("lang/Ostra_fra.json") + "}")),
              QStringLiteral("{\"enu\":1}"));
    EXPECT_EQ(text(Send("readLanguageFile", "{\"filePath\":" + Quoted("none/Ostra_fra.json") + "}")), QString());
    EXPECT_EQ(text(Send("readTextFile", "{\"filePath\":" + Quoted("lang/Ostra_fra.json") + "}")), QString());

    EXPECT_EQ(Result(Send("write", "{\"destinationFilePath\":" + Quoted("w.txt") + ",\"contents\":\"one\"}")), true);
    EXPECT_EQ(Result(Send("append", "{\"destinationFilePath\":" + Quoted("w.txt") + ",\"contents\":\"+two\"}")),
              true);
    EXPECT_EQ(Result(Send("appendBase64",
                          "{\"destinationFilePath\":" + Quoted("w.txt") + ",\"contents\":\"data:;base64,KzM=\"}")),
              true);
    EXPECT_EQ(ReadFile(QString::fromUtf8(Path("w.txt"))), QByteArray("one+two+3"));
    EXPECT_EQ(Result(Send("exists", "{\"filePath\":" + Quoted("w.txt") + "}")), true);

    Write(QStringLiteral("full/a"), "a");
    Write(QStringLiteral("full/sub/b"), "b");
    EXPECT_EQ(Result(Send("createDirectory", "{\"filePath\":" + Quoted("full") + "}")), true);
    EXPECT_TRUE(QDir(QString::fromUtf8(Path("full"))).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));

    EXPECT_EQ(Result(Send("copy", "{\"sourceFilePath\":" + Quoted("w.txt") + ",\"destinationFilePath\":"
                                          + Quoted("new/folder/c.txt") + "}")),
              true);
    EXPECT_EQ(ReadFile(QString::fromUtf8(Path("new/folder/c.txt"))), QByteArray("one+two+3"));
    Write(QStringLiteral("target.txt"), "old");
    EXPECT_EQ(Result(Send("move", "{\"sourceFilePath\":" + Quoted("new/folder/c.txt") + ",\"destinationFilePath\":"
                                          + Quoted("target.txt") + "}")),
              true);
    EXPECT_EQ(ReadFile(QString::fromUtf8(Path("target.txt"))), QByteArray("one+two+3"));
    // Onto itself: false, and the file is still there.
    for (const char* method : {"copy", "move"}) {
        EXPECT_EQ(Result(Send(method, "{\"sourceFilePath\":" + Quoted("target.txt") + ",\"destinationFilePath\":"
                                              + Quoted("target.txt") + "}")),
                  false)
                << method;
        EXPECT_EQ(ReadFile(QString::fromUtf8(Path("target.txt"))), QByteArray("one+two+3")) << method;
    }
    EXPECT_EQ(Result(Send("remove", "{\"filePath\":" + Quoted("target.txt") + "}")), true);
    EXPECT_EQ(Result(Send("remove", "{\"filePath\":" + Quoted("target.txt") + "}")), true);

    const QJsonArray listing = Result(Send("getFolderContents", "{\"folderPath\":" + Quoted("full") + "}")).toArray();
    EXPECT_TRUE(listing.isEmpty());
    const QJsonArray top = Result(Send("getFolderContents", "{\"folderPath\":" + Quoted("") + "}")).toArray();
    ASSERT_GE(top.size(), 1);
    EXPECT_EQ(top.first().toObject().value(QStringLiteral("type")).toString(), QStringLiteral("folder"));
}

TEST_F(FileHandlerFixture, ZipRequestsUseTheirSessionsAndUnzipTheSystems)
{
    Write(QStringLiteral("EPUB/config/main.xml"), "<main/>");
    const Answer zip = Send("zipFile", "{\"contents\":" + Quoted("EPUB") + ",\"destinationFilePath\":"
                                               + Quoted("lab.otklab") + "}",
                            "zipper");
    EXPECT_EQ(Result(zip), true);
    EXPECT_EQ(ReadFile(QString::fromUtf8(Path("lab.otklab"))).at(0), '\x73');
    EXPECT_EQ(FileManager::fileAdapterSessionMap.count("zipper"), 1u);
    EXPECT_EQ(Result(Send("getZipProgress", "{}", "poller")), 1.0);
    EXPECT_EQ(FileManager::fileAdapterSessionMap.count("poller"), 1u);

    const Answer unzip = Send("unzipFile", "{\"sourceFilePath\":" + Quoted("lab.otklab") + ",\"destinationFilePath\":"
                                                   + Quoted("out") + "}",
                              "unzipper");
    EXPECT_EQ(Result(unzip), true);
    EXPECT_EQ(FileManager::fileAdapterSessionMap.count("unzipper"), 0u);
    EXPECT_EQ(FileManager::fileAdapterSessionMap.count("system"), 1u);
    EXPECT_EQ(ReadFile(QString::fromUtf8(Path("out/EPUB/config/main.xml"))), QByteArray("<main/>"));

    EXPECT_EQ(Result(Send("unzipFile", "{\"sourceFilePath\":" + Quoted("missing.zip") + ",\"destinationFilePath\":"
                                               + Quoted("out2") + "}")),
              false);
    ASSERT_TRUE(ZipTest::MakeArchive(QString::fromUtf8(Path("evil.zip")),
                                     R"({"entries": [{"name": "EPUB/../../x.txt", "data": "x"}]})"));
    EXPECT_EQ(Result(Send("unzipFile", "{\"sourceFilePath\":" + Quoted("evil.zip") + ",\"destinationFilePath\":"
                                               + Quoted("out3") + "}")),
              false);
    EXPECT_FALSE(QFile::exists(QString::fromUtf8(Path("out3"))));
    EXPECT_EQ(Result(Send("zipFile", "{\"contents\":" + Quoted("EPUB") + ",\"destinationFilePath\":"
                                             + Quoted("no/folder/lab.zip") + "}")),
              false);
}

TEST_F(FileHandlerFixture, PagePropertiesLiveInOneCompactFile)
{
    const auto set = [](const QByteArray& name, const QByteArray& value, const QByteArray& scope = "true") {
        return Result(Send("setPropertyInSettingsFile",
                           "{\"isGlobalScope\":" + scope + ",\"propertyName\":\"" + name + "\",\"propertyValue\":"
                                   + value + "}"));
    };
    const auto get = [](const QByteArray& name, const QByteArray& scope = "false") {
        return Send("getPropertyInSettingsFile", "{\"isGlobalScope\":" + scope + ",\"propertyName\":\"" + name + "\"}");
    };

    EXPECT_EQ(set("a", "true"), true);
    EXPECT_EQ(ReadFile(InfoPath()), QByteArray("{\"a\":true}"));
    struct stat info;
    ASSERT_EQ(::stat(InfoPath().toLocal8Bit().constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0022, 0u);
    EXPECT_EQ(set("b", "\"x\"", "false"), true);
    EXPECT_EQ(ReadFile(InfoPath()), QByteArray("{\"a\":true,\"b\":\"x\"}"));
    // A changed text member moves to the end; other kinds change in place.
    EXPECT_EQ(set("a", "\"now text\""), true);
    EXPECT_EQ(set("b", "3"), true);
    EXPECT_EQ(ReadFile(InfoPath()), QByteArray("{\"b\":3,\"a\":\"now text\"}"));

    EXPECT_EQ(set("d", "2.5"), true);
    EXPECT_EQ(set("i", "7"), true);
    EXPECT_EQ(set("big", "2147483648"), false);
    EXPECT_EQ(set("neg", "-2147483648"), true);
    EXPECT_EQ(set("n", "null"), false);
    EXPECT_EQ(set("o", "{}"), false);
    EXPECT_EQ(Result(Send("setPropertyInSettingsFile", "{\"propertyName\":\"a\",\"propertyValue\":1}")), false);
    EXPECT_EQ(Result(Send("setPropertyInSettingsFile", "{\"isGlobalScope\":1,\"propertyName\":\"a\",\"propertyValue\":1}")),
              false);
    EXPECT_EQ(Result(Send("setPropertyInSettingsFile", "{\"isGlobalScope\":true,\"propertyValue\":1}")), false);
    EXPECT_FALSE(ReadFile(InfoPath()).contains("big"));

    const Answer d = get("d", "true");
    EXPECT_EQ(Result(d), true);
    EXPECT_TRUE(d.reply.value(QStringLiteral("propertyValue")).isDouble());
    EXPECT_EQ(d.reply.value(QStringLiteral("propertyValue")).toDouble(), 2.5);
    const Answer i = get("i");
    EXPECT_EQ(Result(i), true);
    EXPECT_NE(i.text.find("\"propertyValue\": 7,"), std::string::npos) << i.text;
    EXPECT_EQ(get("a").reply.value(QStringLiteral("propertyValue")).toString(), QStringLiteral("now text"));
    EXPECT_EQ(get("neg").reply.value(QStringLiteral("propertyValue")).toInt(), -2147483647 - 1);

    for (const Answer& answer : {get("missing"), Send("getPropertyInSettingsFile", "{\"propertyName\":\"a\"}"),
                                 Send("getPropertyInSettingsFile", "{\"isGlobalScope\":true}")}) {
        EXPECT_EQ(Result(answer), false) << answer.text;
        EXPECT_FALSE(answer.reply.contains(QStringLiteral("propertyValue")));
    }
    ASSERT_TRUE(WriteFile(InfoPath(), "{\"n\":null,\"arr\":[1],\"huge\":4294967296}"));
    for (const char* name : {"n", "arr", "huge"}) {
        const Answer answer = get(name);
        EXPECT_EQ(Result(answer), false) << name;
        EXPECT_FALSE(answer.reply.contains(QStringLiteral("propertyValue"))) << name;
    }
    // An unreadable file is replaced by a valid one holding the new member.
    ASSERT_TRUE(WriteFile(InfoPath(), "{broken"));
    EXPECT_EQ(Result(get("x")), false);
    EXPECT_EQ(set("x", "false"), true);
    EXPECT_EQ(ReadFile(InfoPath()), QByteArray("{\"x\":false}"));
    ASSERT_TRUE(WriteFile(InfoPath(), "[1,2]"));
    EXPECT_EQ(set("y", "1"), true);
    EXPECT_EQ(ReadFile(InfoPath()), QByteArray("{\"y\":1}"));
}

TEST_F(FileHandlerFixture, ContentUrisDoNotExistHere)
{
    const Answer in = Send("copyContentURIToFilePath", "{\"sourceURI\":\"content://x\",\"destinationPath\":\"p\"}");
    EXPECT_EQ(Result(in).toObject(), (QJsonObject{{QStringLiteral("errorCode"), 1}, {QStringLiteral("filePath"), QString()}}));
    EXPECT_NE(in.text.find("\"errorCode\": 1,\n        \"filePath\": \"\""), std::string::npos) << in.text;
    const Answer out = Send("copyFilePathToContentURI", "{\"destinationURI\":\"content://x\",\"sourcePath\":\"p\"}");
    EXPECT_EQ(Result(out).toObject(), (QJsonObject{{QStringLiteral("errorCode"), 1}}));
}

class ChooserFixture : public FileHandlerFixture
{
protected:
    void SetUp() override
    {
        FileHandlerFixture::SetUp();
        FileAdapter::setFilePanelHost(&mPanels);
    }
    void TearDown() override
    {
        mPanels.Release();
        FileAdapter::setFilePanelHost(nullptr);
        FileHandlerFixture::TearDown();
    }

    ScriptedPanelHost mPanels;
};

TEST_F(ChooserFixture, TheChooserAnswersThePathOrEmptyAfterACancel)
{
    mPanels.Answer("/chosen/lab.otklab");
    const Answer saved = Send("openFileChooser", "{\"type\":\"save_images\",\"position\":{\"x\":3,\"y\":4.5}}");
    EXPECT_EQ(Result(saved).toObject(), (QJsonObject{{QStringLiteral("filePath"), QStringLiteral("/chosen/lab.otklab")}}));
    mPanels.Answer("");
    const Answer cancelled = Send("openFileChooser", "{\"type\":\"OPEN_LAB\",\"position\":{\"x\":0,\"y\":0}}");
    EXPECT_EQ(Result(cancelled).toObject(), (QJsonObject{{QStringLiteral("filePath"), QString()}}));
    const std::vector<ScriptedPanelHost::Call> calls = mPanels.Calls();
    ASSERT_EQ(calls.size(), 2u);
    // "SAVE" in any case reaches the save panel, with the type as given.
    EXPECT_TRUE(calls[0].save);
    EXPECT_EQ(calls[0].type, "save_images");
    EXPECT_EQ(calls[0].x, 3.0);
    EXPECT_EQ(calls[0].y, 4.5);
    EXPECT_FALSE(calls[1].save);
    EXPECT_EQ(mPanels.mDelegate, FileAdapter::getInstance());
}

TEST_F(ChooserFixture, ChoosersWaitForEachOtherWhileOtherRequestsAreAnswered)
{
    Write(QStringLiteral("t.txt"), "meanwhile");
    mPanels.Hold();
    mPanels.Answer("/first");
    mPanels.Answer("/second");
    Answer first, second;
    std::thread a([&] { first = Send("openFileChooser", "{\"type\":\"IMAGE\",\"position\":{\"x\":0,\"y\":0}}", "s", "a"); });
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return mPanels.Open() == 1; }));
    std::thread b([&] { second = Send("openFileChooser", "{\"type\":\"VIDEO\",\"position\":{\"x\":0,\"y\":0}}", "s", "b"); });

    const Answer read = Send("readTextFile", "{\"filePath\":" + Quoted("t.txt") + "}");
    EXPECT_EQ(Result(read).toObject().value(QStringLiteral("text")).toString(), QStringLiteral("meanwhile"));
    EXPECT_EQ(mPanels.Calls().size(), 1u);

    mPanels.Release();
    a.join();
    b.join();
    EXPECT_EQ(mPanels.MostOpenAtOnce(), 1);
    ASSERT_EQ(mPanels.Calls().size(), 2u);
    EXPECT_EQ(first.id, "a");
    EXPECT_EQ(second.id, "b");
    EXPECT_EQ(Result(first).toObject().value(QStringLiteral("filePath")).toString(), QStringLiteral("/first"));
    EXPECT_EQ(Result(second).toObject().value(QStringLiteral("filePath")).toString(), QStringLiteral("/second"));
}

TEST_F(ChooserFixture, WithoutPanelsTheChooserAnswersEmpty)
{
    FileAdapter::setFilePanelHost(nullptr);
    const Answer answer = Send("openFileChooser", "{\"type\":\"SAVE\",\"position\":{\"x\":0,\"y\":0}}");
    EXPECT_EQ(Result(answer).toObject(), (QJsonObject{{QStringLiteral("filePath"), QString()}}));
}

TEST_F(FileHandlerFixture, OpenUrlOpensOnlyStrings)
{
    RecordingUrlOpener opener;
    FileAdapter::setUrlOpener(&opener);
    EXPECT_EQ(Result(Send("openUrl", "{\"Url\":\"https://example.org\"}")), true);
    EXPECT_EQ(Result(Send("openUrl", "{\"Url\":\"file:///etc/passwd\"}")), true);
    EXPECT_EQ(Result(Send("openUrl", "{}")), true);
    FileAdapter::setUrlOpener(nullptr);
    EXPECT_EQ(opener.Opened(), std::vector<std::string>{"https://example.org"});
}

} // namespace
