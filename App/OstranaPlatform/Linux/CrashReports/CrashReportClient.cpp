#include "CrashReports/CrashReportClient.h"

#include "CrashReports/CrashReportUploader.h"
#include "CrashReports/CrashSignalHandler.h"

#include <QCoreApplication>

CrashReportClient::CrashReportClient() = default;

// The uploader belongs to the application object.
CrashReportClient::~CrashReportClient() = default;

bool CrashReportClient::StartHandler(const QString&, const QString& databaseFolder, const QString&,
                                     const QUrl& uploadAddress, const QMap<QString, QString>& annotations,
                                     const QStringList&, bool, bool, const QStringList& attachments)
{
    // One uploader for the client's life: a pass queued by an earlier start
    // then runs on the same reports in flight and cannot send one twice.
    if (mUploader)
        mUploader->SetTarget(databaseFolder, uploadAddress);
    else
        mUploader = new CrashReportUploader(databaseFolder, uploadAddress, QCoreApplication::instance());
    mUploader->SetAllowInsecureAddresses(mAllowInsecureAddresses);
    const bool installed = CrashSignalHandler::Install(databaseFolder, annotations, attachments);
    // Reports requested before this start (uploads switched on) go now.
    mUploader->UploadRequestedReports();
    return installed;
}

void CrashReportClient::UploadRequestedReports()
{
    if (mUploader)
        mUploader->UploadRequestedReports();
}

void CrashReportClient::SetAllowInsecureAddresses(bool allow)
{
    mAllowInsecureAddresses = allow;
    if (mUploader)
        mUploader->SetAllowInsecureAddresses(allow);
}
