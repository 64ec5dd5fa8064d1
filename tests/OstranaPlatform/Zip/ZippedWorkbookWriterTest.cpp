// The test writer of zipped-format workbooks: its JSON keeps member order and
// number kinds, and its archives unpack with the file layer's zip service.
#include "ZippedWorkbookWriter.h"
#include "Zip/ZipManager.h"

#include "Codecs/RapidJSONHeaders.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

using OstranaTest::JsonValue;
using OstranaTest::ZippedWorkbookWriter;

namespace {

// Maps each file found under the folder, at any depth, to its bytes, keyed by its path relative to
// that folder. Relative keys let two folders in different places compare equal when they hold the
// same files, and QMap keeps the keys sorted, which the expected name list relies on.
QMap<QString, QByteArray> Files(const QString& folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        files.insert(QDir(folder).relativeFilePath(path), file.readAll());
    }
    return files;
}

} // namespace

TEST(ZippedWorkbookWriterTest, IntegersAndRealsStayApartAndMembersKeepTheirOrder)
{
    JsonValue value = JsonValue::Object();
    value.Set("b", JsonValue::Int(2)).Set("a", JsonValue::Real(2.0)).Set("c", JsonValue::Real(1e-05));
    // Setting "b" again does not replace the first member: a second "b" is appended after "c", as
    // the expected text shows.
    value.Set("b", JsonValue::String("again\n")).Set("list", JsonValue::Array({JsonValue::Bool(true), JsonValue()}));
    EXPECT_EQ(value.Text(false), R"({"b":2,"a":2.0,"c":1e-05,"b":"again\n","list":[true,null]})");
    rapidjson::Document parsed;
    parsed.Parse(value.Text().c_str());
    ASSERT_FALSE(parsed.HasParseError());
    // The text holds two members named "b"; rapidjson's lookup returns the first match, so this
    // sees the integer 2 and not the later string.
    EXPECT_TRUE(parsed["b"].IsInt());
    EXPECT_TRUE(parsed["a"].IsDouble());
    // One Remove takes out both members named "b" and keeps the order of the rest.
    value.Remove("b");
    EXPECT_EQ(value.Text(false), R"({"a":2.0,"c":1e-05,"list":[true,null]})");
}

TEST(ZippedWorkbookWriterTest, AWrittenFolderZipsIntoAnArchiveThatUnpacksToTheSameFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ZippedWorkbookWriter writer(dir.path() + "/workbook");
    writer.experiment.Set("sensorList", JsonValue::Array({ZippedWorkbookWriter::Sensor(7)}));
    writer.AddRunFile("run_M2_R0.csv", ZippedWorkbookWriter::RunFileText({{"1", "0.5"}, {"2", "1.5"}}));
    writer.AddPage("page1", JsonValue::Object().Set("items", JsonValue::Array()));
    writer.versionInfo = JsonValue::Object().Set("fileVersion", JsonValue::String("1.9"));
    ASSERT_TRUE(writer.Write());
    const QMap<QString, QByteArray> written = Files(writer.Folder());
    // The names must be listed in sorted order. One AddPage call accounts for two of them, the
    // page's JSON and its html file.
    EXPECT_EQ(written.keys(), (QStringList{"EPUB/config/experiment.json", "EPUB/config/page1.json",
                                           "EPUB/config/run_M2_R0.csv", "EPUB/config/toc.json",
                                           "EPUB/config/versionInfo.json", "EPUB/html/page1.html"}));
    EXPECT_EQ(written.value("EPUB/config/run_M2_R0.csv"), QByteArray("X,Y\n1,0.5\n2,1.5\n"));

    const QString archive = dir.path() + "/lab.otk2";
    ASSERT_TRUE(ZippedWorkbookWriter::Zip(writer.Folder(), archive));
    // Unpacking goes to a new folder beside the source, so the last check compares names and
    // contents of two separate trees.
    ASSERT_TRUE(ZipManager::sharedInstance()->unzipFileAtPath(archive.toStdString(), (dir.path() + "/out").toStdString()));
    EXPECT_EQ(Files(dir.path() + "/out"), written);
}
