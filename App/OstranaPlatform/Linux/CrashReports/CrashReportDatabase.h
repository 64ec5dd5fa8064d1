#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>
#include <utility>
#include <vector>

// The database's settings file: the automatic-uploads switch.
class CrashReportSettings
{
public:
    explicit CrashReportSettings(const QString& path) : mPath(path) {}

    bool SetUploadsEnabled(bool enabled);
    bool GetUploadsEnabled() const;

private:
    QString mPath;
};

// Crash reports on disk:
//   new/<id>/        a report being written by the crash handler
//   completed/<id>/  report.json and a copy of each attachment
//   settings.json    the uploads switch
// Folders are made 0700 and files 0600: reports carry the user's log.
class CrashReportDatabase
{
public:
    enum OperationStatus
    {
        kNoError = 0,
        kReportNotFound,
        kFileSystemError,
        kBadReport,
        kAlreadyUploaded,
    };

    struct Report
    {
        QString id;
        QString folder;
        QDateTime time;
        bool uploaded = false;
        bool uploadRequested = false;
        int signal = 0;
        QMap<QString, QString> annotations;
        QStringList attachments; // file names inside the report's folder
    };

    static constexpr const char* kReportFileName = "report.json";
    static constexpr const char* kSettingsFileName = "settings.json";

    // Opens or creates the database in the folder; null on failure. With
    // uploads switched on, every pending report is requested for upload.
    static std::unique_ptr<CrashReportDatabase> Initialize(const QString& folder);

    CrashReportSettings* GetSettings() { return &mSettings; }
    // Used by the tests; nothing in the core calls it.
    const QString& Folder() const { return mFolder; }
    QString NewFolder() const { return mFolder + QStringLiteral("/new"); }
    QString CompletedFolder() const { return mFolder + QStringLiteral("/completed"); }

    // Reports in completed/, oldest first (then by id); a report whose
    // report.json cannot be read is left out. An error only when completed/
    // cannot be read.
    OperationStatus GetCompletedReports(std::vector<Report>& reports);
    OperationStatus LookUpReport(const QString& id, Report& report);
    // Marks the report for the uploader; an uploaded report is refused.
    OperationStatus RequestUpload(const QString& id);
    OperationStatus RecordUploaded(const QString& id);
    // A failed upload leaves the report pending, no longer requested.
    OperationStatus CancelUploadRequest(const QString& id);
    OperationStatus DeleteReport(const QString& id);
    // The crash handler's new report: its files (plain names and their bytes)
    // and report.json go into new/<id>/, which then moves to completed/.
    // A report that cannot be written whole leaves nothing behind.
    OperationStatus AddReport(const Report& report, const std::vector<std::pair<QString, QByteArray>>& files);

    // Reads report.json bytes; false when they do not describe a report.
    static bool ParseReport(const QByteArray& bytes, Report& report);
    static QByteArray SerializeReport(const Report& report);
    // Report identifiers are plain tokens, never paths.
    static bool IsValidId(const QString& id);

private:
    explicit CrashReportDatabase(const QString& folder);
    OperationStatus WriteReport(const Report& report);

    QString mFolder;
    CrashReportSettings mSettings;
};
