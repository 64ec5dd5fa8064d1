// Exported files read back by other programs: Python's csv module, gpxpy, GPSBabel and xmllint.
// Run by the ctest label "readback"; the copies of these tests in the plain suite skip themselves.

#include "ExportFixture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>
#include "TestDataDir.h"

namespace {

using Mode = ZData::ZAlignmentMode;

// Debian's interpreter, which sees the packaged gpxpy.
const QString kPython = QStringLiteral("/usr/bin/python3");

// Runs the Python reader script and parses its standard output as JSON. If it does not finish
// within 60 seconds or exits with an error, the test fails with the reader's error text and a null
// document is returned; its array() and object() are empty, so callers must check sizes before
// indexing.
QJsonDocument RunReader(const QStringList& arguments)
{
    QProcess process;
    process.start(kPython, QStringList{QStringLiteral(OSTRANA_TEST_DATA_DIR "/Export/read_export.py")} + arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        ADD_FAILURE() << "reader failed: " << process.readAllStandardError().toStdString();
        return QJsonDocument();
    }
    return QJsonDocument::fromJson(process.readAllStandardOutput());
}

// Asks xmllint to parse the file without printing it, and hands its messages back through errors.
// The exit status is checked as well as the code, because the code means nothing after a crash.
bool WellFormed(const QString& path, QString& errors)
{
    QProcess process;
    process.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path});
    const bool done = process.waitForFinished(60000);
    errors = QString::fromUtf8(process.readAllStandardError());
    return done && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

class ExportReadBackTest : public ExportTest
{
protected:
    void SetUp() override
    {
        // The variable must be set and not empty. GTEST_SKIP returns from SetUp at this point, so
        // no repository is set up and the test body does not run.
        if (qEnvironmentVariableIsEmpty("OSTRANA_READBACK"))
            GTEST_SKIP() << "run by the readback label";
        ExportTest::SetUp();
    }

    // Every cell read back equals the exported table's cell (a tab file's cell has no tab or line break).
    void ExpectTable(const QString& file, const QString& delimiter)
    {
        // The expected cells come from an export into memory of the same experiment. The exporter
        // for the file is built with the same arguments, so both sides use the same options.
        const QList<QList<QString>> table = Table();
        ZDataExport exporter(false, true);
        ASSERT_TRUE(exporter.ExportAllDataToFile(Path(file), Mode::Time_Interleaved));
        const QJsonArray rows = RunReader({"table", Path(file), delimiter}).array();
        // Equal row counts, and equal cell counts below, are asserted because the loops index the
        // table by what was read back.
        ASSERT_EQ(rows.size(), table.size()) << file.toStdString();
        const ZDataExport::ExportFormat format = ZDataExport::FormatForPath(file);
        for (int r = 0; r < rows.size(); ++r) {
            const QJsonArray cells = rows[r].toArray();
            ASSERT_EQ(cells.size(), table[r].size()) << file.toStdString() << " row " << r;
            for (int c = 0; c < cells.size(); ++c) {
                const QString read = cells[c].toString();
                // The table in memory is tab text, so its cells are already escaped for tabs. A
                // tab file is compared directly; a cell from a CSV file still has its original
                // line breaks and goes through the same escaping first.
                if (format == ZDataExport::TabText)
                    EXPECT_EQ(read, table[r][c]) << r << "," << c;
                else
                    EXPECT_EQ(ZDataExport::EscapeCell(read, ZDataExport::TabText, "\t"), table[r][c]) << r << "," << c;
            }
        }
    }
};

TEST_F(ExportReadBackTest, CSVAndTabTextReadBackCellForCell)
{
    MakeExperiment();
    // The path's ending selects the format; the delimiter is passed only to the reader.
    ExpectTable("x.csv", ",");
    ExpectTable("x.tsv", "\t");
    // The text with a line feed survives CSV whole.
    const QJsonArray rows = RunReader({"table", Path("x.csv"), ","}).array();
    // The notes stand in the first column below one heading row, so note n, counted from 0, is in
    // row n + 1: the quoted text in row 3 and the two-line text in row 4.
    ASSERT_GE(rows.size(), 5);
    EXPECT_EQ(rows[4].toArray()[0].toString(), "two\nlines");
    EXPECT_EQ(rows[3].toArray()[0].toString(), "say \"hi\"");
}

TEST_F(ExportReadBackTest, CSVUnderADecimalCommaReadsBackWithSemicolons)
{
    // With a comma inside numbers such as 20,25 a comma could not separate cells as well, so the
    // reader is told to split at semicolons. The expected table is made under the same setting.
    SetDecimalPoint(",");
    MakeExperiment();
    ExpectTable("comma.csv", ";");
}

TEST_F(ExportReadBackTest, GPXIsWellFormedAndReadAsOneTrackPerRun)
{
    // The decimal comma is on to show that it does not reach the coordinates, which the readers
    // must still parse as 47.505 and not 47,505.
    SetDecimalPoint(",");
    AddSensors();
    // The characters <, > and & have to be escaped in the XML and must come back unchanged as the
    // track name.
    Record(1, 6, "Run <1> & co");
    Record(2, 3);
    AddNotes({"a < b"});
    ZDataExport exporter;
    ASSERT_TRUE(exporter.ExportAllDataToFile(Path("x.gpx"), Mode::Time_Interleaved));
    QString errors;
    EXPECT_TRUE(WellFormed(Path("x.gpx"), errors)) << errors.toStdString();
    const QJsonObject read = RunReader({"gpx", Path("x.gpx")}).object();
    // Two independent readers have to agree on the same file.
    for (const QString reader : {"gpxpy", "gpsbabel"}) {
        const QJsonArray tracks = read[reader].toArray();
        ASSERT_EQ(tracks.size(), 2) << reader.toStdString();
        EXPECT_EQ(tracks[0].toObject()["name"].toString(), "Run <1> & co");
        EXPECT_EQ(tracks[1].toObject()["name"].toString(), "Run 2");
        const QJsonArray first = tracks[0].toObject()["points"].toArray();
        ASSERT_EQ(first.size(), 6) << reader.toStdString();
        EXPECT_DOUBLE_EQ(first[0].toArray()[0].toDouble(), 47.5);
        EXPECT_DOUBLE_EQ(first[0].toArray()[1].toDouble(), 8.25);
        // The sixth sample has i = 5: 47.5 + 0.005 = 47.505 and 8.25 + 0.010 = 8.26.
        EXPECT_DOUBLE_EQ(first[5].toArray()[0].toDouble(), 47.505);
        EXPECT_DOUBLE_EQ(first[5].toArray()[1].toDouble(), 8.26);
        EXPECT_EQ(first[0].toArray()[2].toString(), "Point #1");
        // Point numbers start again at 1 in each track.
        const QJsonArray second = tracks[1].toObject()["points"].toArray();
        ASSERT_EQ(second.size(), 3);
        EXPECT_EQ(second[0].toArray()[2].toString(), "Point #1");
    }
}

TEST_F(ExportReadBackTest, KMLIsWellFormedAndReadWithPointsRoutesAndTimes)
{
    SetDecimalPoint(",");
    AddSensors();
    Record(1, 6, "Run <1>");
    Record(2, 3);
    ZDataExport exporter;
    ASSERT_TRUE(exporter.ExportAllDataToFile(Path("x.kml"), Mode::Time_Interleaved));
    QString errors;
    EXPECT_TRUE(WellFormed(Path("x.kml"), errors)) << errors.toStdString();
    const QJsonObject read = RunReader({"kml", Path("x.kml")}).object();
    const QJsonArray tracks = read["tracks"].toArray();
    ASSERT_EQ(tracks.size(), 2);
    // The paths carry the exporter's path text, not the name of the run.
    for (const QJsonValue& track : tracks)
        EXPECT_EQ(track.toObject()["name"].toString(), "Path");
    EXPECT_EQ(tracks[0].toObject()["points"].toArray().size(), 6);
    EXPECT_EQ(tracks[1].toObject()["points"].toArray().size(), 3);
    // The 6 points of run 1 come first, then the 3 of run 2, so index 6 is the first point of run
    // 2.
    const QJsonArray points = read["waypoints"].toArray();
    ASSERT_EQ(points.size(), 9);
    const QJsonArray first = points[0].toArray();
    EXPECT_DOUBLE_EQ(first[0].toDouble(), 47.5);
    EXPECT_DOUBLE_EQ(first[1].toDouble(), 8.25);
    EXPECT_DOUBLE_EQ(first[2].toDouble(), 400.0);
    // In KML the first point of a run is number 2, while in GPX it is number 1.
    EXPECT_EQ(first[3].toString(), "Point #2");
    // Half a second per sample: the third point is a second after the first, in UTC.
    const QDateTime start = QDateTime::fromString(first[4].toString(), Qt::ISODate);
    ASSERT_TRUE(start.isValid()) << first[4].toString().toStdString();
    const QDateTime third = QDateTime::fromString(points[2].toArray()[4].toString(), Qt::ISODate);
    EXPECT_EQ(start.secsTo(third), 1);
    ZData::IDataInfo* info = mTemperature.mMeasurement->GetDataInfo(ZData::DataParameter::DataGroup::Run, 1);
    ASSERT_NE(info, nullptr);
    // Both sides are cut to whole seconds, so milliseconds are left out of the comparison.
    EXPECT_EQ(start.toMSecsSinceEpoch() / 1000, info->GetStartTime().ToMSecsSinceEpoch() / 1000);
    // The numbering starts again with the second run.
    EXPECT_EQ(points[6].toArray()[3].toString(), "Point #2");
}

// The workbook manager gives the export these texts from the English
// dictionary the repository ships; the names read back are its words.
TEST_F(ExportReadBackTest, TheShippedEnglishTextsNameTheKmlPointsAndPaths)
{
    QFile file(QStringLiteral(OSTRANA_TEST_DATA_DIR "/../../BundleResources/Strings/Ostra_enu.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "no English dictionary is shipped";
    const QJsonObject strings = QJsonDocument::fromJson(file.readAll()).object();
    // Pairs one of the exporter's static texts with its key in the dictionary.
    struct Text
    {
        QString* text;
        const char* key;
    };
    const Text texts[] = {{&ZDataExport::sTagExportHeader, "31098"},
                          {&ZDataExport::sTagPointNumFormat, "31099"},
                          {&ZDataExport::sKMLFolderName, "31100"},
                          {&ZDataExport::sKMLRouteName, "31101"},
                          {&ZDataExport::sKMLPathName, "31102"}};
    // The old texts are kept in the order of the array, so the same index restores each one.
    QStringList saved;
    for (const Text& t : texts) {
        ASSERT_TRUE(strings.value(QLatin1String(t.key)).isString()) << t.key;
        saved << *t.text;
        *t.text = strings.value(QLatin1String(t.key)).toString();
    }
    AddSensors();
    Record(1, 3);
    ZDataExport exporter;
    // The result is kept and asserted only after the texts are restored: a failing ASSERT returns
    // at once and would leave the changed static texts to later tests.
    const bool exported = exporter.ExportAllDataToFile(Path("words.kml"), Mode::Time_Interleaved);
    for (int i = 0; i < int(saved.size()); ++i)
        *texts[i].text = saved[i];
    ASSERT_TRUE(exported);
    const QJsonObject read = RunReader({"kml", Path("words.kml")}).object();
    const QJsonArray tracks = read["tracks"].toArray();
    ASSERT_EQ(tracks.size(), 1);
    EXPECT_EQ(tracks[0].toObject()["name"].toString(), "Path");
    const QJsonArray points = read["waypoints"].toArray();
    ASSERT_FALSE(points.isEmpty());
    EXPECT_EQ(points[0].toArray()[3].toString(), "Point #2");
}
