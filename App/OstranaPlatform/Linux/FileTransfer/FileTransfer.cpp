/*
 * Downloads and uploads files over HTTP and tells a delegate, if one is set, how each transfer
 * ended. The public calls all go through Send, which blocks its caller in a nested event loop
 * until the reply finishes, so the delegate is called before the public method returns. An HTTP
 * answer counts as connected whatever its status code, so a reported upload success means that the
 * server answered, not that it accepted the file. The methods return true in failure cases too;
 * the outcome has to be taken from the delegate.
 */
#include "FileTransfer/FileTransfer.h"

#include "FileTransfer/FileTransferAdapter.h"
#include "Settings/ZSettings.h"
#include "Strings/CredentialMask.h"
#include "System/ZFileSave.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTextCodec>
#include <QtDebug>

const char* const FileTransfer::kBaseUrlKey = "CloudStore/BaseUrl";
const char* const FileTransfer::kApiKeyKey = "CloudStore/ApiKey";
const char* const FileTransfer::kAllowInsecureKey = "Network/AllowInsecureAddresses";

namespace {

const char* const kStorePath = "/api/store/S3";

// Every line: addresses, and the network layer's error texts that quote them.
void Trace(const QString& line)
{
    qDebug().noquote() << CredentialMask::Masked(line);
}

// Network-layer and proxy errors: no whole response came back.
bool IsConnectionError(QNetworkReply::NetworkError error)
{
    // Qt numbers network and proxy errors below ContentAccessDenied and errors from the server's
    // answer from there up. A 404 is therefore not a connection error, while a timeout or a
    // refused connection is.
    return error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

// The body as UTF-8; the empty text when it is not valid UTF-8.
QString Utf8OrEmpty(const QByteArray& bytes)
{
    QTextCodec* codec = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    const QString text = codec->toUnicode(bytes.constData(), bytes.size(), &state);
    // remainingChars is nonzero when the bytes stop inside a character: a body ending in a lone
    // 0xC3 gives the empty text.
    return state.invalidChars == 0 && state.remainingChars == 0 ? text : QString();
}

} // namespace

FileTransfer* FileTransfer::sharedInstance()
{
    // Created on the first call and not deleted, so it stays usable while other static objects are
    // destroyed at exit.
    static FileTransfer* const instance = new FileTransfer;
    return instance;
}

QString FileTransfer::maskedAddress(const QUrl& address)
{
    return CredentialMask::Masked(address).toString();
}

// A null body makes a GET; any other, even an empty one, makes a POST. An invalid or relative
// address returns a default Response without touching the network.
FileTransfer::Response FileTransfer::Send(const QUrl& address, const QByteArray* body)
{
    Response response;
    if (!address.isValid() || address.isRelative())
        return response;
    QNetworkAccessManager network;
    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork);
    // Redirects are not followed: a 3xx answer comes back as the response itself.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // A transfer that stalls for this long is aborted, which finishes the reply and ends the wait
    // below.
    request.setTransferTimeout(mTimeoutMs);
    QNetworkReply* reply = nullptr;
    if (body) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
        request.setHeader(QNetworkRequest::ContentLengthHeader, QByteArray::number(body->size()));
        reply = network.post(request, *body);
    } else {
        reply = network.get(request);
    }
    // The check for an already finished reply avoids waiting for a signal that has been emitted
    // before. User input is held back during the wait, but timers and other events still run, so
    // other code on this thread can be entered before Send returns.
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Both tests are needed: an answer cut off midway has a status code but also a network error,
    // and its partial body must not be taken as whole.
    const bool hasStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    response.connected = hasStatus && !IsConnectionError(reply->error());
    if (response.connected)
        response.body = reply->readAll();
    else
        Trace(QStringLiteral("FileTransfer: ") + maskedAddress(address) + QStringLiteral(": ") + reply->errorString());
    delete reply;
    return response;
}

bool FileTransfer::downloadFile(const QString& url, const QString& destination)
{
    Trace(QStringLiteral("++ Called downloadFile in FileTransfer: ") + maskedAddress(QUrl(url)));
    mDestinationFilePath = destination;
    const Response response = Send(QUrl(url), nullptr);
    if (!response.connected) {
        if (mDelegate)
            mDelegate->onDownloadCompleted(false, std::string());
        return true;
    }
    // The body, error pages included; a body that cannot be stored is no download.
    const bool written = ZFileSave::WriteWhole(destination, response.body);
    if (!written)
        Trace(QStringLiteral("FileTransfer: the download could not be written to ") + destination);
    // The delegate gets the path when the file was stored and an empty string otherwise.
    if (mDelegate)
        mDelegate->onDownloadCompleted(written, written ? destination.toStdString() : std::string());
    return true;
}

bool FileTransfer::uploadTo(const QString& filePath, const QString& destinationUrl)
{
    Trace(QStringLiteral("++ Called uploadTo in FileTransfer: ") + maskedAddress(QUrl(destinationUrl)));
    return createPostRequest(filePath, destinationUrl);
}

bool FileTransfer::uploadToFilePicker(const QString& filePath)
{
    Trace(QStringLiteral("++ Called uploadToFilePicker in FileTransfer"));
    // The settings are read on each call, so a changed address or key applies to the next upload.
    ZSettings settings(QSettings::UserScope);
    const QString base = settings.value(QLatin1String(kBaseUrlKey)).toString();
    const QString key = settings.value(QLatin1String(kApiKeyKey)).toString();
    const bool allowInsecure = settings.value(QLatin1String(kAllowInsecureKey), false).toBool();
    const QUrl baseUrl(base);
    const QString scheme = baseUrl.scheme().toLower();
    // Plain http passes when the settings switch allows it; other schemes are refused either way.
    // A refusal still reaches the delegate as a failed upload.
    if (base.isEmpty() || key.isEmpty() || !baseUrl.isValid()
        || !(scheme == QLatin1String("https") || (allowInsecure && scheme == QLatin1String("http")))) {
        Trace(QStringLiteral("FileTransfer: no cloud store, or its address is not https; nothing sent"));
        ReportUpload(false, QString());
        return true;
    }
    // The file's name is sent without its folder. Percent-encoding keeps characters such as & from
    // splitting the query: /tmp/a&b.txt is sent as filename=a%26b.txt.
    const QString name = QFileInfo(filePath).fileName();
    const QString address = base + QLatin1String(kStorePath) + QStringLiteral("?key=")
                            + QString::fromLatin1(QUrl::toPercentEncoding(key)) + QStringLiteral("&filename=")
                            + QString::fromLatin1(QUrl::toPercentEncoding(name));
    return createPostRequest(filePath, address);
}

bool FileTransfer::createPostRequest(const QString& filePath, const QString& destinationUrl)
{
    mDestinationFilePath = filePath;
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        // Nothing is sent for a file that cannot be read.
        Trace(QStringLiteral("FileTransfer: cannot read ") + filePath);
        ReportUpload(false, QString());
        return true;
    }
    const QByteArray body = file.readAll();
    // readAll returns what it got even when reading fails partway, so the error state decides
    // whether the body is whole. It is taken before close, which can reset it.
    const bool readWhole = file.error() == QFileDevice::NoError;
    file.close();
    if (!readWhole) {
        Trace(QStringLiteral("FileTransfer: cannot read ") + filePath);
        ReportUpload(false, QString());
        return true;
    }
    // The body stays valid for the whole transfer because Send returns after the reply has
    // finished. An answer that is not valid UTF-8 still counts as a success, with empty text.
    const Response response = Send(QUrl(destinationUrl), &body);
    if (!response.connected)
        ReportUpload(false, QString());
    else
        ReportUpload(true, Utf8OrEmpty(response.body));
    return true;
}

// The one place where upload results reach the delegate; without a delegate the result is dropped.
// The text is passed on as UTF-8 and is empty on failure.
void FileTransfer::ReportUpload(bool success, const QString& text)
{
    if (mDelegate)
        mDelegate->onUploadCompleted(success, text.toStdString());
}
