/*
 * Connects the application to a crash-report database and the client that starts the handler and
 * uploads. InitializeCrashpad derives the folders, opens the database and then starts the client;
 * the page's later calls work on the two static pointers it leaves behind. Until those are set,
 * sending and deleting return at once and the query answers false. The permission for insecure
 * addresses is kept apart from the client, so it can be given before one exists.
 */
#include "support/CrashpadDatabase.h"

#include "CrashReports/CrashReportClient.h"
#include "CrashReports/CrashReportDatabase.h"
#include "Strings/Utf8Text.h"
#include "System/ZVersion.h"

#include <QMap>
#include <QOperatingSystemVersion>
#include <QStandardPaths>
#include <QSysInfo>
#include <QUrl>

#include <unistd.h>
#include <vector>

using Utf8Text::FromUtf8;

std::unique_ptr<CrashReportDatabase> CrashpadDatabase::sDatabase;
CrashReportClient* CrashpadDatabase::sClient = nullptr;
std::atomic<bool> CrashpadDatabase::sAllowInsecureAddresses{false};

QString CrashpadDatabase::getExecutableDir()
{
    std::vector<char> buffer(512);
    for (;;) {
        // readlink adds no terminating 0 and cuts a long path without an error. A length equal to
        // the buffer, such as 512 of 512, may therefore be a cut path, and only a shorter one is
        // accepted.
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0)
            return QString();
        if (size_t(length) < buffer.size()) {
            const QString path = QString::fromLocal8Bit(buffer.data(), int(length));
            const int slash = path.lastIndexOf(QLatin1Char('/'));
            return slash < 0 ? QString() : path.left(slash);
        }
        // Too small: ask again with room to spare.
        buffer.resize(buffer.size() * 2);
    }
}

QString CrashpadDatabase::getApplicationSupportPath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // The limit counts UTF-8 bytes, not characters, and applies before the suffix is added.
    if (folder.isEmpty() || folder.toUtf8().size() > 1024)
        return QString();
    return folder + QStringLiteral("/Torvu");
}

bool CrashpadDatabase::InitializeCrashpad(const std::string& product, const std::string& handlerPath,
                                          const std::string& uploadAddress, const std::string& attachmentPath,
                                          bool automaticUploads)
{
    const QString productName = FromUtf8(product);
    const QString supportPath = getApplicationSupportPath();
    // Without a support folder this stays empty; joining anyway would give "/" and the product
    // name, a folder at the root of the file system.
    const QString databaseFolder = supportPath.isEmpty() ? QString() : supportPath + QLatin1Char('/') + productName;
    // The two parts are joined without a separator, so handlerPath must bring its leading "/".
    const QString handler = getExecutableDir() + FromUtf8(handlerPath);

    QMap<QString, QString> annotations;
    annotations.insert(QStringLiteral("format"), QStringLiteral("minidump"));
    annotations.insert(QStringLiteral("product"), productName);
    annotations.insert(QStringLiteral("database"), productName);
    // Qt names no Linux system here; its product name stands in.
    QString platform = QOperatingSystemVersion::current().name();
    if (platform.isEmpty())
        platform = QSysInfo::prettyProductName();
    annotations.insert(QStringLiteral("platform"), platform);
    annotations.insert(QStringLiteral("architecture"), QSysInfo::buildCpuArchitecture());
    annotations.insert(QStringLiteral("version"), ZVersion::fromResource());
    const QStringList arguments{QStringLiteral("--no-rate-limit"), QStringLiteral("--no-upload-gzip")};

    // The assignment drops any database opened earlier before the result is tested. After a
    // failure the pointer is null, and the functions below find no database.
    sDatabase = CrashReportDatabase::Initialize(databaseFolder);
    if (!sDatabase)
        return false;
    CrashReportSettings* settings = sDatabase->GetSettings();
    if (!settings)
        return false;
    settings->SetUploadsEnabled(automaticUploads);

    // The client lives until the process ends; a later start reuses it.
    if (!sClient)
        sClient = new CrashReportClient();
    // Hands over a permission that was set while no client existed; it has to reach the client
    // before the upload address does in the next call.
    sClient->SetAllowInsecureAddresses(sAllowInsecureAddresses);
    return sClient->StartHandler(handler, databaseFolder, databaseFolder, QUrl(FromUtf8(uploadAddress)), annotations,
                                 arguments, true, true, {FromUtf8(attachmentPath)});
}

// The query also cleans up, but only as far as it reads. With reports uploaded, pending, uploaded,
// it deletes the first, returns true at the second and leaves the third for a later call.
bool CrashpadDatabase::HasPendnigCrashReport()
{
    if (!sDatabase)
        return false;
    std::vector<CrashReportDatabase::Report> reports;
    sDatabase->GetCompletedReports(reports);
    for (const CrashReportDatabase::Report& report : reports) {
        if (!report.uploaded)
            return true;
        sDatabase->DeleteReport(report.id);
    }
    return false;
}

namespace {

// The reports that wait for their upload; false without a database and client.
bool CompletedReports(CrashReportDatabase* database, CrashReportClient* client,
                      std::vector<CrashReportDatabase::Report>& reports)
{
    return database && client && database->GetCompletedReports(reports) == CrashReportDatabase::kNoError;
}

} // namespace

void CrashpadDatabase::SendPendingCrashreport()
{
    std::vector<CrashReportDatabase::Report> reports;
    // Passing this test also proves sClient is not null for the upload call at the end.
    if (!CompletedReports(sDatabase.get(), sClient, reports))
        return;
    // The database refuses reports that were sent already.
    for (const CrashReportDatabase::Report& report : reports)
        sDatabase->RequestUpload(report.id);
    // One call after the loop serves all the requests marked above.
    sClient->UploadRequestedReports();
}

void CrashpadDatabase::DeletePendingCrashreport()
{
    std::vector<CrashReportDatabase::Report> reports;
    if (!CompletedReports(sDatabase.get(), sClient, reports))
        return;
    // The loop runs over a local list, so deleting from the database does not disturb it.
    for (const CrashReportDatabase::Report& report : reports)
        sDatabase->DeleteReport(report.id);
}

// Has no effect before the database is open, and a later InitializeCrashpad overwrites it with its
// own argument.
void CrashpadDatabase::SetAutomaticUploads(bool enabled)
{
    if (sDatabase && sDatabase->GetSettings())
        sDatabase->GetSettings()->SetUploadsEnabled(enabled);
}

void CrashpadDatabase::SetAllowInsecureAddresses(bool allow)
{
    // Stored even when a client exists, because each InitializeCrashpad passes this value on
    // again.
    sAllowInsecureAddresses = allow;
    if (sClient)
        sClient->SetAllowInsecureAddresses(allow);
}
