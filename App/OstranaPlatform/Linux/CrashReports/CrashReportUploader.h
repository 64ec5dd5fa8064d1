#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <atomic>
#include <memory>

class CrashReportDatabase;
class QNetworkAccessManager;
class QNetworkReply;

// Sends the reports marked for upload, one POST each as multipart/form-data:
// the annotations as fields, the report's files as parts. A 2xx answer marks
// the report uploaded; any other outcome leaves it pending. Lives on the
// application thread.
class CrashReportUploader : public QObject
{
public:
    CrashReportUploader(const QString& databaseFolder, const QUrl& address, QObject* parent = nullptr);
    ~CrashReportUploader() override;

    // Queues a pass over the requested reports on the uploader's thread.
    void UploadRequestedReports();
    // A later start's database and address (on the uploader's thread). The
    // reports on their way are still recorded in the database they came from
    // and are not sent again.
    void SetTarget(const QString& databaseFolder, const QUrl& address);
    void SetAllowInsecureAddresses(bool allow) { mAllowInsecureAddresses = allow; }

private:
    void UploadNow();
    void Upload(const QString& id);
    void OnFinished(QNetworkReply* reply, const QString& id, CrashReportDatabase& database);

    std::shared_ptr<CrashReportDatabase> mDatabase;
    QUrl mAddress;
    QNetworkAccessManager* mNetwork;
    QSet<QString> mInFlight;
    std::atomic<bool> mAllowInsecureAddresses{false};
};
