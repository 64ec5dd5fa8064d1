#pragma once

#include "Zip/ZipManager.h"
#include "Zip/ZipTestSupport.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>

namespace ZipTest {

// What Python's zipfile reads of an archive (kReadArchive's listing).
inline QJsonObject ReadBack(const QString& archive)
{
    const QByteArray out = Python(QString::fromUtf8(kReadArchive), {archive});
    return QJsonDocument::fromJson(out).object();
}

inline QStringList Names(const QJsonObject& listing)
{
    QStringList names;
    for (const QJsonValue& name : listing.value(QStringLiteral("names")).toArray())
        names << name.toString();
    return names;
}

// A folder of the test's own beside the zip service.
class ZipFixture : public ::testing::Test
{
protected:
    QString Path(const QString& relative) const { return mDir.path() + QLatin1Char('/') + relative; }
    void Write(const QString& relative, const QByteArray& bytes)
    {
        ASSERT_TRUE(OstraTest::WriteFile(Path(relative), bytes));
    }
    ZipManager* Zip() { return ZipManager::sharedInstance(); }

    QTemporaryDir mDir;
};

} // namespace ZipTest
