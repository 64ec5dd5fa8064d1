// report.json bytes through the crash-report listing and the report calls.
#include "CrashReports/CrashReportDatabase.h"
#include "FuzzHome.h"

#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Writes each input as report.json into one fixed folder under the database's completed reports,
// lists the reports from disk, then requests and cancels an upload for each one listed. The same
// bytes also go straight to ParseReport, and a report that parses must come through serialising
// and a second parse unchanged. The initializer has to run first, since it sets both globals.
std::unique_ptr<CrashReportDatabase> gDatabase;
QString gReport;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const QString root = OstranaFuzz::MakeHome();
    gDatabase = CrashReportDatabase::Initialize(root + "/db");
    if (!gDatabase)
        std::abort();
    gReport = gDatabase->CompletedFolder() + "/fuzzreport";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QDir().mkpath(gReport);
    {
        // The inner scope closes the file, which flushes the bytes to disk before the listing
        // reads them.
        QFile file(gReport + "/report.json");
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    std::vector<CrashReportDatabase::Report> reports;
    gDatabase->GetCompletedReports(reports);
    for (const auto& report : reports) {
        // The id must equal the folder's name whatever the JSON says, as this is the only report
        // folder made here.
        if (report.id != QLatin1String("fuzzreport"))
            std::abort();
        for (const QString& name : report.attachments) {
            if (name.contains(QLatin1Char('/')) || name == QLatin1String(".."))
                std::abort();
        }
        gDatabase->RequestUpload(report.id);
        gDatabase->CancelUploadRequest(report.id);
    }
    // The serialised form reads back as the same report.
    CrashReportDatabase::Report parsed;
    if (CrashReportDatabase::ParseReport(QByteArray(reinterpret_cast<const char*>(data), int(size)), parsed)) {
        CrashReportDatabase::Report again;
        if (!CrashReportDatabase::ParseReport(CrashReportDatabase::SerializeReport(parsed), again)
            || again.id != parsed.id || again.uploaded != parsed.uploaded || again.annotations != parsed.annotations
            || again.attachments != parsed.attachments || again.signal != parsed.signal)
            std::abort();
    }
    return 0;
}
