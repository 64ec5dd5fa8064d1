/*
 * Sends stored crash reports over HTTP and writes each outcome back to the database. A queued pass
 * lists the completed reports, drops those that are not requested, already uploaded or still in
 * flight, and posts each of the rest as one multipart form. When a reply finishes, its id leaves
 * the in-flight set and the report is either recorded as uploaded or loses its upload request.
 */
#include "CrashReports/CrashReportUploader.h"
#include "Threads/ZInvoke.h"

#include "CrashReports/CrashReportDatabase.h"
#include "Strings/CredentialMask.h"

#include <QDebug>
#include <QFile>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <vector>

namespace {

// Backslashes are escaped before quotes; the other order would double the backslashes that the
// quote step adds. The name a"b becomes "a\"b". CR and LF are removed because either could end the
// part's header line early.
QString QuotedName(const QString& name)
{
    QString escaped = name;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('"'), QLatin1String("\\\""));
    escaped.remove(QLatin1Char('\r'));
    escaped.remove(QLatin1Char('\n'));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

} // namespace

CrashReportUploader::CrashReportUploader(const QString& databaseFolder, const QUrl& address, QObject* parent)
    : QObject(parent), mDatabase(CrashReportDatabase::Initialize(databaseFolder)), mAddress(address),
      mNetwork(new QNetworkAccessManager(this))
{
}

CrashReportUploader::~CrashReportUploader() = default;

void CrashReportUploader::SetTarget(const QString& databaseFolder, const QUrl& address)
{
    mDatabase = CrashReportDatabase::Initialize(databaseFolder);
    mAddress = address;
}

void CrashReportUploader::UploadRequestedReports()
{
    ZInvokeMethod(this, [this]() { UploadNow(); }, Qt::QueuedConnection);
}

void CrashReportUploader::UploadNow()
{
    // The database is null when Initialize failed, and a pass then does nothing.
    if (!mDatabase)
        return;
    std::vector<CrashReportDatabase::Report> reports;
    mDatabase->GetCompletedReports(reports);
    for (const CrashReportDatabase::Report& report : reports) {
        // The database shows a report as requested until its reply finishes, so without the
        // in-flight check a second pass would post it twice.
        if (report.uploadRequested && !report.uploaded && !mInFlight.contains(report.id))
            Upload(report.id);
    }
}

void CrashReportUploader::Upload(const QString& id)
{
    CrashReportDatabase::Report report;
    if (mDatabase->LookUpReport(id, report) != CrashReportDatabase::kNoError)
        return;
    const bool secure = mAddress.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    // A refused address leaves the upload request in place, so a later pass with another target
    // can still send the report.
    if (!mAddress.isValid() || mAddress.isEmpty() || (!secure && !mAllowInsecureAddresses)) {
        qDebug() << "Crash report upload refused, the address is not https: " << CredentialMask::Masked(mAddress);
        return;
    }

    auto* multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    for (auto it = report.annotations.constBegin(); it != report.annotations.constEnd(); ++it) {
        QHttpPart field;
        field.setHeader(QNetworkRequest::ContentDispositionHeader,
                        QStringLiteral("form-data; name=") + QuotedName(it.key()));
        field.setBody(it.value().toUtf8());
        multiPart->append(field);
    }
    for (const QString& name : report.attachments) {
        // The body is read from the file while the transfer runs, so the file must outlive this
        // method and is owned by the multipart. An attachment that cannot be opened is left out
        // and the rest is still sent.
        auto* file = new QFile(report.folder + QLatin1Char('/') + name, multiPart);
        if (!file->open(QIODevice::ReadOnly)) {
            delete file;
            continue;
        }
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=") + QuotedName(name) + QStringLiteral("; filename=")
                           + QuotedName(name));
        part.setBodyDevice(file);
        multiPart->append(part);
    }

    QNetworkRequest request(mAddress);
    request.setTransferTimeout(60000);
    QNetworkReply* reply = mNetwork->post(request, multiPart);
    // The reply now owns the multipart and, through it, the open files; deleting the reply in
    // OnFinished releases them all.
    multiPart->setParent(reply);
    mInFlight.insert(id);
    // The captured shared pointer keeps this report's database alive even if SetTarget replaces
    // mDatabase before the reply finishes.
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, id, database = mDatabase]() { OnFinished(reply, id, *database); });
}

void CrashReportUploader::OnFinished(QNetworkReply* reply, const QString& id, CrashReportDatabase& database)
{
    mInFlight.remove(id);
    // With no HTTP answer the attribute is invalid and converts to 0, which fails the 2xx test
    // below.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool accepted = reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
    if (accepted)
        database.RecordUploaded(id);
    else
        database.CancelUploadRequest(id);
    qDebug() << "Crash report upload" << id << (accepted ? "accepted" : "failed") << status;
    // Deletion is deferred because this runs inside the reply's own finished signal.
    reply->deleteLater();
}
