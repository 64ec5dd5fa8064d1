/*
 * Keeps crash reports on disk, each a folder holding a JSON description and its attachments. A
 * report is built in one folder and renamed into the completed one, where the lookups, flag
 * changes and deletion find it by id. A flag change reads the description, alters it and replaces
 * the file whole, all under one mutex shared by the process. The upload switch lives in a settings
 * file of its own, and opening the database with the switch on requests the upload of completed
 * reports not yet sent.
 */
#include "CrashReports/CrashReportDatabase.h"

#include "System/ZFileSave.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include "Threads/ZMutex.h"
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

constexpr QFileDevice::Permissions kFolderPermissions =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// An existing folder counts as success and has its permissions set again, so one left open to
// others is closed to them at the next start. Parents that mkpath creates on the way keep the
// default mode.
bool MakeOwnFolder(const QString& path)
{
    if (!QDir().mkpath(path))
        return false;
    return QFile::setPermissions(path, kFolderPermissions);
}

// Whole or not at all (a full disk keeps the old file), for the owner only.
bool WriteOwnFile(const QString& path, const QByteArray& bytes)
{
    return ZFileSave::WriteWhole(path, bytes, 0600);
}

// The page's requests (a pooled thread) and the uploader (the application
// thread) change the same report files.
ZMutex& ChangeMutex()
{
    // One mutex for every database object in the process, since two objects may be open on the
    // same folder. It does not hold back another process.
    static ZMutex mutex;
    return mutex;
}

// Keeps a name joined to a folder inside that folder: "log.txt" passes, "a/b" and ".." do not.
bool IsPlainFileName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".")
           && name != QLatin1String("..");
}

} // namespace

bool CrashReportSettings::SetUploadsEnabled(bool enabled)
{
    QJsonObject object;
    object.insert(QStringLiteral("uploads_enabled"), enabled);
    return WriteOwnFile(mPath, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// A missing, unreadable or malformed file, or a value that is not a boolean, counts as uploads
// switched off.
bool CrashReportSettings::GetUploadsEnabled() const
{
    QFile file(mPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QJsonDocument document = QJsonDocument::fromJson(file.read(4096));
    return document.isObject() && document.object().value(QStringLiteral("uploads_enabled")).toBool(false);
}

CrashReportDatabase::CrashReportDatabase(const QString& folder)
    : mFolder(folder), mSettings(folder + QLatin1Char('/') + QLatin1String(kSettingsFileName))
{
}

std::unique_ptr<CrashReportDatabase> CrashReportDatabase::Initialize(const QString& folder)
{
    if (folder.isEmpty())
        return nullptr;
    std::unique_ptr<CrashReportDatabase> database(new CrashReportDatabase(QDir::cleanPath(folder)));
    if (!MakeOwnFolder(database->mFolder) || !MakeOwnFolder(database->NewFolder())
        || !MakeOwnFolder(database->CompletedFolder()))
        return nullptr;
    // Written only when absent, so the user's choice survives later starts.
    if (!QFileInfo::exists(database->mFolder + QLatin1Char('/') + QLatin1String(kSettingsFileName)))
        database->mSettings.SetUploadsEnabled(false);
    // The list is read without the mutex and serves only to pick ids. RequestUpload reads each
    // report again under the mutex, so it must not be held here.
    if (database->mSettings.GetUploadsEnabled()) {
        std::vector<Report> reports;
        database->GetCompletedReports(reports);
        for (const Report& report : reports) {
            if (!report.uploaded)
                database->RequestUpload(report.id);
        }
    }
    return database;
}

bool CrashReportDatabase::IsValidId(const QString& id)
{
    // Ids become folder names, so neither a slash nor a dot may pass: "3f-a_1" matches, while
    // "..", "a/b" and "-x" do not.
    static const QRegularExpression pattern(QStringLiteral("^[0-9A-Za-z][0-9A-Za-z_-]{0,63}$"));
    return pattern.match(id).hasMatch();
}

// The caller's report stays untouched until the id has proved valid. The folder is not set here;
// LookUpReport adds it.
bool CrashReportDatabase::ParseReport(const QByteArray& bytes, Report& report)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonObject object = document.object();
    const QString id = object.value(QStringLiteral("id")).toString();
    if (!IsValidId(id))
        return false;
    report = Report();
    report.id = id;
    // The range is checked before the cast because converting a double too large for qint64 is
    // undefined. A fraction is dropped: 12.9 becomes second 12.
    const double seconds = object.value(QStringLiteral("time")).toDouble(0.0);
    // Beyond year 9999 or before 1970 the time is not one the handler wrote.
    if (std::isfinite(seconds) && seconds >= 0.0 && seconds < 253402300800.0)
        report.time = QDateTime::fromSecsSinceEpoch(qint64(seconds), Qt::UTC);
    report.uploaded = object.value(QStringLiteral("uploaded")).toBool(false);
    report.uploadRequested = object.value(QStringLiteral("upload_requested")).toBool(false);
    report.signal = object.value(QStringLiteral("signal")).toInt(0);
    const QJsonObject annotations = object.value(QStringLiteral("annotations")).toObject();
    for (auto it = annotations.constBegin(); it != annotations.constEnd(); ++it) {
        if (it.value().isString())
            report.annotations.insert(it.key(), it.value().toString());
    }
    for (const QJsonValue& value : object.value(QStringLiteral("attachments")).toArray()) {
        const QString name = value.toString();
        // A bad name is dropped and the rest of the report still counts. The description itself is
        // never listed as an attachment.
        if (IsPlainFileName(name) && name != QLatin1String(kReportFileName))
            report.attachments.append(name);
    }
    return true;
}

// Writes only the fields of Report, so any other key in the file, and any annotation that was not
// a string, is gone after the first rewrite.
QByteArray CrashReportDatabase::SerializeReport(const Report& report)
{
    QJsonObject object;
    object.insert(QStringLiteral("id"), report.id);
    object.insert(QStringLiteral("time"), report.time.isValid() ? double(report.time.toSecsSinceEpoch()) : 0.0);
    object.insert(QStringLiteral("uploaded"), report.uploaded);
    object.insert(QStringLiteral("upload_requested"), report.uploadRequested);
    object.insert(QStringLiteral("signal"), report.signal);
    QJsonObject annotations;
    for (auto it = report.annotations.constBegin(); it != report.annotations.constEnd(); ++it)
        annotations.insert(it.key(), it.value());
    object.insert(QStringLiteral("annotations"), annotations);
    object.insert(QStringLiteral("attachments"), QJsonArray::fromStringList(report.attachments));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Takes no lock. A method that writes the report back must hold ChangeMutex from this read until
// its write, or a change made in between would be lost.
CrashReportDatabase::OperationStatus CrashReportDatabase::LookUpReport(const QString& id, Report& report)
{
    if (!IsValidId(id))
        return kReportNotFound;
    const QString folder = CompletedFolder() + QLatin1Char('/') + id;
    // Through a link, reads and later rewrites would land outside the database.
    if (QFileInfo(folder).isSymLink())
        return kReportNotFound;
    QFile file(folder + QLatin1Char('/') + QLatin1String(kReportFileName));
    if (!file.open(QIODevice::ReadOnly))
        return kReportNotFound;
    // A report file is small; a huge one is not ours.
    const QByteArray bytes = file.read(1 << 20);
    if (!ParseReport(bytes, report))
        return kBadReport;
    // The folder names the report.
    report.id = id;
    report.folder = folder;
    return kNoError;
}

CrashReportDatabase::OperationStatus CrashReportDatabase::GetCompletedReports(std::vector<Report>& reports)
{
    reports.clear();
    QDir completed(CompletedFolder());
    if (!completed.exists())
        return kFileSystemError;
    // Entries that are not valid reports are skipped without failing the list.
    for (const QString& id : completed.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name)) {
        Report report;
        if (LookUpReport(id, report) == kNoError)
            reports.push_back(report);
    }
    // Entries arrive in name order and the sort is stable, so equal times stay ordered by id: a at
    // 9, b at 5 and c at 5 give b, c, a.
    std::stable_sort(reports.begin(), reports.end(),
                     [](const Report& a, const Report& b) { return a.time < b.time; });
    return kNoError;
}

// Needs the folder that LookUpReport filled in, and ChangeMutex held by the caller.
CrashReportDatabase::OperationStatus CrashReportDatabase::WriteReport(const Report& report)
{
    return WriteOwnFile(report.folder + QLatin1Char('/') + QLatin1String(kReportFileName), SerializeReport(report))
               ? kNoError
               : kFileSystemError;
}

CrashReportDatabase::OperationStatus CrashReportDatabase::RequestUpload(const QString& id)
{
    ZMutexLocker locker(&ChangeMutex());
    Report report;
    const OperationStatus status = LookUpReport(id, report);
    if (status != kNoError)
        return status;
    // Each report is sent once.
    if (report.uploaded)
        return kAlreadyUploaded;
    // Asking twice succeeds without rewriting the file.
    if (report.uploadRequested)
        return kNoError;
    report.uploadRequested = true;
    return WriteReport(report);
}

CrashReportDatabase::OperationStatus CrashReportDatabase::RecordUploaded(const QString& id)
{
    ZMutexLocker locker(&ChangeMutex());
    Report report;
    const OperationStatus status = LookUpReport(id, report);
    if (status != kNoError)
        return status;
    // Both flags change in one write, so the file never shows a sent report as still waiting.
    report.uploaded = true;
    report.uploadRequested = false;
    return WriteReport(report);
}

// Leaves the uploaded flag alone. An unsent report is requested again by the next Initialize with
// uploads on.
CrashReportDatabase::OperationStatus CrashReportDatabase::CancelUploadRequest(const QString& id)
{
    ZMutexLocker locker(&ChangeMutex());
    Report report;
    const OperationStatus status = LookUpReport(id, report);
    if (status != kNoError)
        return status;
    report.uploadRequested = false;
    return WriteReport(report);
}

// Does not read the description, so a report that LookUpReport refuses as bad can still be
// deleted.
CrashReportDatabase::OperationStatus CrashReportDatabase::DeleteReport(const QString& id)
{
    ZMutexLocker locker(&ChangeMutex());
    if (!IsValidId(id))
        return kReportNotFound;
    const QString path = CompletedFolder() + QLatin1Char('/') + id;
    // Removes the link and not its target. This comes before the exists check, which follows links
    // and would miss a dangling one.
    if (QFileInfo(path).isSymLink())
        return QFile::remove(path) ? kNoError : kFileSystemError;
    QDir folder(path);
    if (!folder.exists())
        return kReportNotFound;
    return folder.removeRecursively() ? kNoError : kFileSystemError;
}

// The rename comes last, so a report appears among the completed ones only with all its files.
// File names are not added to report.attachments; the caller lists them there.
CrashReportDatabase::OperationStatus
CrashReportDatabase::AddReport(const Report& report, const std::vector<std::pair<QString, QByteArray>>& files)
{
    if (!IsValidId(report.id))
        return kBadReport;
    const QString folder = NewFolder() + QLatin1Char('/') + report.id;
    // A folder of that name already there is not this report's.
    if (!QDir().mkdir(folder))
        return kFileSystemError;
    bool written = QFile::setPermissions(folder, kFolderPermissions);
    for (const auto& file : files) {
        if (!written)
            break;
        // Here one unsuitable name fails the whole report. The description's name is refused
        // because the write below would replace that file.
        written = IsPlainFileName(file.first) && file.first != QLatin1String(kReportFileName)
                  && WriteOwnFile(folder + QLatin1Char('/') + file.first, file.second);
    }
    written = written && WriteOwnFile(folder + QLatin1Char('/') + QLatin1String(kReportFileName), SerializeReport(report));
    written = written && QDir().rename(folder, CompletedFolder() + QLatin1Char('/') + report.id);
    if (!written) {
        // Reached only after mkdir made this folder, so an older folder of the same name is never
        // removed.
        QDir(folder).removeRecursively();
        return kFileSystemError;
    }
    return kNoError;
}
