#pragma once

#include "CrashReports/CrashReportDatabase.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace CrashReportTest {

// The completed reports of the database in the folder, oldest first.
inline std::vector<CrashReportDatabase::Report> Reports(const QString& folder)
{
    std::vector<CrashReportDatabase::Report> reports;
    auto database = CrashReportDatabase::Initialize(folder);
    if (database)
        database->GetCompletedReports(reports);
    return reports;
}

inline QStringList Ids(const QString& folder)
{
    QStringList ids;
    for (const auto& report : Reports(folder))
        ids << report.id;
    return ids;
}

} // namespace CrashReportTest
