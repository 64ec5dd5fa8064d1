/*
 * Runs IFileDownloaderQtImpl against a local HTTP server and checks the stored file, the digest,
 * the progress reports and the completions. The fixture gives each test its own server, temporary
 * folder, downloader and recorder. A test sets replies by path, starts a download and waits for
 * the completion count to grow. Completions pile up in the recorder, so a test with several
 * downloads notes the count before a start and reads the entry at that index. StartDownload
 * returning true does not promise success: failed and even dropped starts return true as well.
 */
#include "DownloadRecorder.h"
#include "LocalHttpServer.h"
#include "TestEnvironment.h"
#include "Updates/IFileDownloaderQtImpl.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>

namespace {

using OstranaTest::WaitUntil;

QString Md5(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// Gives the same empty result for an unreadable file and an empty one, so a check for an empty
// body needs a separate test that the file exists.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class FileDownloaderTest : public ::testing::Test
{
protected:
    // The recorder is built from *mDownloader, so mDownloader has to stay declared before
    // mRecorder; members are initialised in declaration order, and the recorder is destroyed
    // first.
    FileDownloaderTest() : mDownloader(std::make_unique<IFileDownloaderQtImpl>()), mRecorder(*mDownloader) {}

    QString Target(const QString& name = QStringLiteral("file.bin")) const { return mFolder.path() + "/" + name; }

    // Starts a download and waits for its first completion.
    void Download(const QString& path, const QString& target)
    {
        // A failed ASSERT leaves only this helper, and the test body goes on after it.
        ASSERT_TRUE(mDownloader->StartDownload(mServer.Url(path), target));
        ASSERT_TRUE(WaitUntil([this] { return mRecorder.CompleteCount() > 0; }, 10000));
        // Both the error and the end of a failed reply complete; let the second arrive.
        QCoreApplication::processEvents();
    }

    LocalHttpServer mServer;
    QTemporaryDir mFolder;
    std::unique_ptr<IFileDownloaderQtImpl> mDownloader;
    DownloadRecorder mRecorder;
};

TEST_F(FileDownloaderTest, BodiesAreStoredWithTheirDigest)
{
    struct Case
    {
        const char* name;
        HttpReply reply;
        QByteArray body;
    };
    HttpReply chunked = HttpReply::Body("");
    chunked.chunks = {"first ", "second ", "third"};
    chunked.chunkIntervalMs = 5;
    // Its own body is what should be stored. The target path gets a different reply below, so a
    // followed redirect would show both in the file and in the request list.
    HttpReply redirect = HttpReply::Body("moved body", 302, "Found");
    redirect.headers = {{"Location", "/elsewhere"}};
    const Case cases[] = {
        {"plain", HttpReply::Body("hello update"), "hello update"},
        {"empty", HttpReply::Body(""), ""},
        {"chunked", chunked, "first second third"},
        {"redirect not followed", redirect, "moved body"},
    };
    mServer.SetReply(QStringLiteral("/elsewhere"), HttpReply::Body("followed"));
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The path takes the index before the next line raises it, so case 0 uses /case0 and the
        // file case0.
        const QString path = QStringLiteral("/case%1").arg(index);
        const QString target = Target(QStringLiteral("case%1").arg(index++));
        mServer.SetReply(path, c.reply);
        const int before = mRecorder.CompleteCount();
        ASSERT_TRUE(mDownloader->StartDownload(mServer.Url(path), target));
        ASSERT_TRUE(WaitUntil([&] { return mRecorder.CompleteCount() > before; }, 10000));
        const auto complete = mRecorder.Complete().at(before);
        EXPECT_TRUE(complete.first);
        EXPECT_EQ(complete.second, Md5(c.body));
        EXPECT_TRUE(QFileInfo::exists(target));
        EXPECT_EQ(ReadAll(target), c.body);
        EXPECT_FALSE(mDownloader->IsDownloading());
    }
    EXPECT_EQ(Md5(""), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    for (const RecordedRequest& request : mServer.Requests())
        EXPECT_NE(request.path, QByteArray("/elsewhere"));
}

TEST_F(FileDownloaderTest, NotFoundDeletesTheFileAndFails)
{
    // Puts a file at the target first, so the test also shows that a failed download leaves no
    // earlier content behind.
    QFile old(Target());
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("earlier content");
    old.close();
    Download(QStringLiteral("/missing"), Target());
    // The error and the end both complete.
    EXPECT_EQ(mRecorder.CompleteCount(), 2);
    for (const auto& complete : mRecorder.Complete())
        EXPECT_FALSE(complete.first);
    EXPECT_TRUE(mRecorder.Complete().first().second.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(Target()));
    EXPECT_FALSE(mDownloader->IsDownloading());
}

TEST_F(FileDownloaderTest, WithoutLengthTheTotalIsMinusOne)
{
    HttpReply reply = HttpReply::Body("");
    reply.chunks = {"no ", "length"};
    reply.chunkIntervalMs = 100;
    reply.sendLength = false;
    mServer.SetReply(QStringLiteral("/nolength"), reply);
    Download(QStringLiteral("/nolength"), Target());
    const auto progress = mRecorder.Progress();
    // Asserted rather than expected, because last() below must not be called on an empty list.
    ASSERT_FALSE(progress.isEmpty());
    // Unknown to the end, the last report included.
    for (int i = 0; i < progress.size(); ++i)
        EXPECT_EQ(progress.at(i).second, -1) << i;
    // "no " is 3 bytes and "length" is 6, so the last report counts 9.
    EXPECT_EQ(progress.last().first, 9);
    EXPECT_TRUE(mRecorder.Complete().first().first);
    EXPECT_EQ(ReadAll(Target()), QByteArray("no length"));
}

TEST_F(FileDownloaderTest, CancelStopsAtTheNextProgressReport)
{
    HttpReply reply = HttpReply::Body("");
    // Four chunks 100 ms apart leave roughly 300 ms after the first one in which the cancel can
    // take effect before the body is complete.
    reply.chunks = {QByteArray(1000, 'a'), QByteArray(1000, 'b'), QByteArray(1000, 'c'), QByteArray(1000, 'd')};
    reply.chunkIntervalMs = 100;
    mServer.SetReply(QStringLiteral("/slow"), reply);
    mRecorder.mCancelAtFirstProgress = true;
    Download(QStringLiteral("/slow"), Target());
    for (const auto& complete : mRecorder.Complete())
        EXPECT_FALSE(complete.first);
    EXPECT_FALSE(QFileInfo::exists(Target()));
    EXPECT_FALSE(mDownloader->IsDownloading());
    // The cancel request does not outlive the download it stopped.
    mRecorder.mCancelAtFirstProgress = false;
    mServer.SetReply(QStringLiteral("/after"), HttpReply::Body("after"));
    // The cancelled download has already left completions in the recorder, so the new one is found
    // at this index and not at the front.
    const int before = mRecorder.CompleteCount();
    ASSERT_TRUE(mDownloader->StartDownload(mServer.Url(QStringLiteral("/after")), Target()));
    ASSERT_TRUE(WaitUntil([&] { return mRecorder.CompleteCount() > before; }, 10000));
    EXPECT_TRUE(mRecorder.Complete().at(before).first);
}

TEST_F(FileDownloaderTest, ASecondStartWhileRunningIsDropped)
{
    HttpReply reply = HttpReply::Body("");
    reply.chunks = {"part", "rest"};
    // The 300 ms gap keeps the first download running while the second start is made.
    reply.chunkIntervalMs = 300;
    mServer.SetReply(QStringLiteral("/first"), reply);
    mServer.SetReply(QStringLiteral("/second"), HttpReply::Body("second"));
    ASSERT_TRUE(mDownloader->StartDownload(mServer.Url(QStringLiteral("/first")), Target("first")));
    // Returns true although the request is dropped. What shows the drop is the single completion,
    // the missing second file and the single request at the server.
    ASSERT_TRUE(mDownloader->StartDownload(mServer.Url(QStringLiteral("/second")), Target("second")));
    ASSERT_TRUE(WaitUntil([this] { return mRecorder.CompleteCount() > 0; }, 10000));
    QCoreApplication::processEvents();
    ASSERT_EQ(mRecorder.CompleteCount(), 1);
    EXPECT_TRUE(mRecorder.Complete().first().first);
    EXPECT_EQ(ReadAll(Target("first")), QByteArray("partrest"));
    EXPECT_FALSE(QFileInfo::exists(Target("second")));
    EXPECT_EQ(mServer.RequestCount(), 1);
}

TEST_F(FileDownloaderTest, AnUnopenableFileFailsAfterTheCallReturns)
{
    // The folder does not exist, so the file cannot be opened. The failure is not reported from
    // inside the call: the count is still 0 right after it and rises during the wait.
    EXPECT_TRUE(mDownloader->StartDownload(mServer.Url(QStringLiteral("/any")), mFolder.path() + "/no/such/dir/f"));
    EXPECT_EQ(mRecorder.CompleteCount(), 0);
    ASSERT_TRUE(WaitUntil([this] { return mRecorder.CompleteCount() > 0; }, 10000));
    EXPECT_FALSE(mRecorder.Complete().first().first);
    EXPECT_TRUE(mRecorder.Complete().first().second.isEmpty());
    // The file is opened before anything is sent, so the server sees no request.
    EXPECT_EQ(mServer.RequestCount(), 0);
    EXPECT_FALSE(mDownloader->IsDownloading());
}

TEST_F(FileDownloaderTest, AStalledTransferEndsAsAnErrorAndTheNextStartRuns)
{
    HttpReply stalled = HttpReply::Body("begun");
    stalled.stall = true;
    mServer.SetReply(QStringLiteral("/stall"), stalled);
    // Far below the 10000 ms wait, so the timeout ends the transfer and not the test. It has to be
    // set before the start.
    mDownloader->SetTransferTimeout(300);
    Download(QStringLiteral("/stall"), Target());
    EXPECT_FALSE(mRecorder.Complete().first().first);
    EXPECT_FALSE(QFileInfo::exists(Target()));
    EXPECT_FALSE(mDownloader->IsDownloading());

    mServer.SetReply(QStringLiteral("/next"), HttpReply::Body("next"));
    // The stalled download may have completed twice, once for the error and once for the end, so
    // the index is taken from the count and not assumed to be 1.
    const int before = mRecorder.CompleteCount();
    ASSERT_TRUE(mDownloader->StartDownload(mServer.Url(QStringLiteral("/next")), Target()));
    ASSERT_TRUE(WaitUntil([&] { return mRecorder.CompleteCount() > before; }, 10000));
    EXPECT_TRUE(mRecorder.Complete().at(before).first);
    EXPECT_EQ(ReadAll(Target()), QByteArray("next"));
}

TEST_F(FileDownloaderTest, ItAnswersToBothTypeNames)
{
    EXPECT_TRUE(mDownloader->IsType(QStringLiteral("IFileDownloaderQtImpl")));
    EXPECT_TRUE(mDownloader->IsType(QStringLiteral("IFileDownloader")));
    EXPECT_FALSE(mDownloader->IsType(QStringLiteral("QObject")));
}

TEST(CreateFileDownloaderTest, TheApplicationObjectOwnsIt)
{
    IFileDownloader* downloader = CreateFileDownloader();
    // The interface pointer is cast across to QObject to reach the parent. Being a child of the
    // application object, the downloader is deleted with it, so a caller must not delete it.
    auto* object = dynamic_cast<QObject*>(downloader);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->parent(), QCoreApplication::instance());
}

} // namespace
