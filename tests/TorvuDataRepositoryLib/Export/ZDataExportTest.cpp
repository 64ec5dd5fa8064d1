// The whole export over the repository: measurement selection, one bundle per run, the text layouts,
// progress and cancellation, and the GPX and KML documents.

#include "ExportFixture.h"

#include "Sources/ZDataTimer.h"

#include <gtest/gtest.h>

namespace {

using Mode = ZData::ZAlignmentMode;
using Progress = ZData::ZExportProgressEventArgs;

// Records every progress event ("stage kind count") and cancels the one it is told to.
class ProgressLog : public ZEventHandlerHost
{
public:
    // The handler is bound to this object's address, so the logs here are declared after their
    // exporter and destroyed before it.
    explicit ProgressLog(ZDataExport& exporter)
    {
        exporter.ExportProgressChangedEvent.Subscribe(
            ZOneArgDelegate<ProgressLog, ProgressLog, Progress&>(this, &ProgressLog::OnProgress));
    }
    // The arguments come by reference, so setting mCancel here is the answer the raising export
    // reads back. An event of stage 2, kind 0 and count 4 becomes the text "2 0 4".
    void OnProgress(Progress& args)
    {
        const QString event = QString("%1 %2 %3").arg(args.mStage).arg(args.mKind).arg(args.mCount);
        // Alignment events are counted and not listed, so the expected event lists need not fix
        // how many there are. They still pass the cancel check below.
        if (args.mStage != Progress::Alignment)
            mEvents << event;
        else
            ++mAlignmentEvents;
        // Every string starts with an empty string, so without the isEmpty test a log with no
        // cancel point would cancel at the first event. mCancelled limits it to one request,
        // although several events can share a prefix.
        if (event.startsWith(mCancelAt) && !mCancelAt.isEmpty() && !mCancelled) {
            args.mCancel = true;
            mCancelled = true;
        }
    }
    QStringList mEvents;
    int mAlignmentEvents = 0;
    // A prefix of the event text, not a whole event: "2 2" matches "2 2 1" whatever the count is,
    // and "1 " takes the first alignment event. The trailing space there keeps the 1 a whole
    // number.
    QString mCancelAt;
    bool mCancelled = false;
};

int CountOf(const QString& text, const QString& part)
{
    return text.count(part);
}

} // namespace

// Checks the column order by position. Notes take column 0, run 1 takes 1 to 6 and run 2 takes 7
// to 12, so 1 + 2 * 6 = 13 columns. Temperature is the third of its run's six, which gives 3 and
// 9.
TEST_F(ExportTest, OneBundlePerRunAfterTheColumnsOutsideRuns)
{
    MakeExperiment();
    const QList<QList<QString>> table = Table();
    ASSERT_FALSE(table.isEmpty());
    const QStringList header(table[0]);
    // Notes; the date-time and time axes, temperature, latitude, longitude, altitude of run 1; the same of run 2.
    ASSERT_EQ(header.size(), 13) << header.join("|").toStdString();
    EXPECT_EQ(header[0], "Notes Notes set");
    const int temperature1 = header.indexOf("Temperature value Run 1");
    const int temperature2 = header.indexOf("Temperature value Run 2");
    EXPECT_EQ(temperature1, 3) << header.join("|").toStdString();
    EXPECT_EQ(temperature2, 9);
    EXPECT_TRUE(header[2].startsWith("?Time?")) << header[2].toStdString();
    EXPECT_TRUE(header[8].startsWith("?Time?") && header[8].endsWith("Run 2")) << header[8].toStdString();
    // The longest run gives the rows; every row has every cell.
    ASSERT_EQ(table.size(), 7);
    for (const QList<QString>& row : table)
        EXPECT_EQ(row.size(), 13);
    // Row 0 is the header, so table[1] is the first sample. The values rise by 0.25 a row, and the
    // sixth is 20.00 + 5 * 0.25 = 21.25.
    EXPECT_EQ(table[1][temperature1], "20.00");
    EXPECT_EQ(table[6][temperature1], "21.25");
    EXPECT_EQ(table[3][temperature2], "20.50");
    // Run 2 has three samples, so row 4 lies behind its end. Its cells stay as empty strings,
    // which keeps the later columns in place.
    EXPECT_EQ(table[4][temperature2], "");
    EXPECT_EQ(table[4][temperature2 + 1], "");
    // The cells carry tab-text escaping: the comma needs no quotes, and the line feed in
    // "two\nlines" has become a space. The CSV tests find that same note in quotes with its line
    // feed kept.
    EXPECT_EQ(table[2][0], "a, b");
    EXPECT_EQ(table[4][0], "two lines");
    EXPECT_EQ(table[5][0], "");
}

// Ties three outputs together: a .tsv file, a file without a suffix, which falls back to tab text,
// and the list stream joined with tabs and line feeds.
TEST_F(ExportTest, TheTabFileIsTheListStreamsText)
{
    MakeExperiment();
    ZDataExport exporter(false, true);
    ASSERT_TRUE(exporter.ExportAllDataToFile(Path("x.tsv"), Mode::Time_Interleaved));
    ASSERT_TRUE(exporter.ExportAllDataToFile(Path("x"), Mode::Time_Interleaved));
    const QByteArray bytes = Read(Path("x.tsv"));
    // These three bytes are the UTF-8 byte order mark. The check uses the raw bytes because
    // decoding to text can swallow the mark.
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_EQ(bytes, Read(Path("x")));
    ListStream list;
    ASSERT_TRUE(exporter.ExportAllDataToListStream(list, Mode::Time_Interleaved, ZDataExport::kNoRowLimit));
    // The text ends in a line feed; the list stream adds one for the empty row behind it.
    EXPECT_EQ(list.toString("\t", "\n"), ReadText(Path("x.tsv")) + "\n");
}

TEST_F(ExportTest, AStreamGetsTheTextOfTheListCellsInEveryFormatAndDecimalPoint)
{
    // Cells that need quoting or flattening, cells longer than the stream's
    // buffer, a character beyond the basic plane, and rows enough to fill that
    // buffer many times over.
    AddSensors();
    // The two long cells give 70,005 + 65,536 = 135,541 characters. The 3,000 rows have to supply
    // the rest of the more than 262,144 that the size check below asks for.
    Record(1, 3000);
    // The comma makes this cell need quotes in CSV under a decimal point, but not under a decimal
    // comma, where the delimiter is a semicolon. One long cell thus takes both paths.
    const QString longCell = QString(70000, QLatin1Char('x')) + QStringLiteral(", end");
    const QString bufferCell = QString(65536, QLatin1Char('y'));
    // The clef is two UTF-16 units, which must not be torn apart at a buffer's end. The cells of
    // repeated letters put a quote at index 21, and a semicolon at 16 with a tab at 22, so a
    // search for special characters has to get past a stretch of plain ones.
    AddNotes({"plain", "a, b", "say \"hi\"", "two\nlines", "tab\there", "cr\rhere", "semi;colon", longCell,
              bufferCell, QString::fromUtf16(u"clef \U0001D11E"), "", QString(21, 'z') + "\"" + QString(9, 'w'),
              QString(16, 'v') + ";" + QString(5, 'u') + "\t" + QString(7, 't')});
    for (const QString& point : {QStringLiteral("."), QStringLiteral(",")}) {
        SetDecimalPoint(point);
        for (const ZDataExport::ExportFormat format : {ZDataExport::CSV, ZDataExport::TabText}) {
            ZDataExport exporter(false, true);
            QString text;
            QTextStream stream(&text);
            // An empty token list asks for all measurements. The same call is made for the text
            // stream and the list stream, so any difference between the results comes from the way
            // cells are written.
            ASSERT_TRUE(exporter.ExportDataToStream(stream, QList<ZDataToken>(), format, Mode::Time_Interleaved,
                                                    ZDataExport::kNoRowLimit, QString()));
            // QTextStream buffers its output, so the string is complete only after the flush.
            stream.flush();
            ListStream list;
            ASSERT_TRUE(exporter.ExportDataToStream(list, QList<ZDataToken>(), format, Mode::Time_Interleaved,
                                                    ZDataExport::kNoRowLimit, QString()));
            const QString delimiter = ZDataExport::GetDelimiterString(format);
            EXPECT_GT(text.size(), 4 * 65536);
            // The list stream adds a line feed for the empty row behind the last one.
            EXPECT_TRUE(list.toString(delimiter, "\n") == text + "\n") << int(format) << " " << point.toStdString();
            // Compares two truths: CSV must contain the note with its line feed in quotes, and tab
            // text must not, since it turns the line feed into a space.
            EXPECT_EQ(format == ZDataExport::CSV, text.contains(QStringLiteral("\"two\nlines\"")));
            // The cell has no quote inside it to be doubled, so its text appears in one piece
            // whether or not CSV puts quotes around it.
            EXPECT_TRUE(text.contains(longCell) || text.contains("\"" + longCell + "\""));
        }
    }
}

TEST_F(ExportTest, CSVUnderADecimalCommaUsesSemicolonsAndQuotedHeaders)
{
    SetDecimalPoint(",");
    MakeExperiment();
    ZDataExport exporter(false, true);
    ASSERT_TRUE(exporter.ExportAllDataToFile(Path("x.CsV"), Mode::Time_Interleaved));
    const QStringList lines = ReadText(Path("x.CsV")).split("\n");
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith("\"Notes")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains("\";\"Temperature value Run 1\";")) << lines[0].toStdString();
    EXPECT_FALSE(lines[1].contains("\t"));
    // With the semicolon as delimiter a number such as 20,00 can hold its comma without quotes.
    EXPECT_TRUE(lines[1].contains(",")) << lines[1].toStdString();
    EXPECT_TRUE(ReadText(Path("x.CsV")).contains("\"two\nlines\""));
}

// The measurement and data set names swap places within a header cell, "Temperature value Run 1"
// becoming "Run 1 Temperature value". The columns keep their order: notes at 0, temperature at 3.
TEST_F(ExportTest, RightToLeftHeadersPutTheRunFirst)
{
    SetRightToLeft(true);
    MakeExperiment();
    const QList<QList<QString>> table = Table();
    ASSERT_FALSE(table.isEmpty());
    ASSERT_GE(table[0].size(), 2);
    EXPECT_EQ(table[0][0], "Notes set Notes");
    EXPECT_EQ(table[0][3], "Run 1 Temperature value");
}

// Under index alignment the header is split in two: the first row names the data set, the second
// the measurement. The columns are the same 13 as in the interleaved layout.
TEST_F(ExportTest, IndexAlignedTextHasTwoHeaderRowsAndPadsShortColumns)
{
    MakeExperiment();
    ZDataExport exporter(false, true);
    ASSERT_TRUE(exporter.ExportAllDataToFile(Path("x.txt"), Mode::Index));
    QStringList lines = ReadText(Path("x.txt")).split("\n");
    // The file ends in a line feed, so the split leaves one empty string at the end. It has to go
    // before the rows are counted.
    ASSERT_EQ(lines.takeLast(), "");
    ASSERT_EQ(lines.size(), 2 + 6);
    const QStringList names = lines[0].split("\t");
    const QStringList headers = lines[1].split("\t");
    ASSERT_EQ(names.size(), 13);
    EXPECT_EQ(names[0], "Notes set");
    EXPECT_EQ(names[3], "Run 1");
    EXPECT_EQ(headers[0], "Notes");
    EXPECT_EQ(headers[3], "Temperature value");
    EXPECT_EQ(headers[9], "Temperature value");
    // split keeps empty parts, so 13 parts mean that all 12 tabs are there, also where a short
    // column has ended.
    for (const QString& line : lines)
        EXPECT_EQ(line.split("\t").size(), 13);
    // The 2 skips the header rows, so this is data row 3, counted from 0. Run 2 has rows 0 to 2
    // and leaves its temperature cell empty, while the notes still have a value.
    EXPECT_EQ(lines[2 + 3].split("\t")[9], "");
    EXPECT_EQ(lines[2 + 3].split("\t")[0], "two lines");
    EXPECT_EQ(lines.last().split("\t")[0], "");
}

// Typed values alone do not bring a run's time axis into the export, so run 2 keeps its typed
// column and loses the clock.
TEST_F(ExportTest, ARunWithoutPrimaryDataLosesItsTime)
{
    AddSensors();
    Record(1, 3);
    // Run 2 holds a clock over time and typed values, no sensor, calculation or video data.
    const ExperimentUID run2 = NewID();
    mRepository->PrepareNewRunParameters(run2, 2, "Run 2");
    mRepository->AddDataSource(new RunSource(ZData::DataSourceType::TimeMeasurement, "Clock", run2, 2, {0.0, 1.0}));
    const ZDataToken typed = mRepository->AddUserEnteredData("Typed", ZData::DataType::Numeric, true);
    auto* column = dynamic_cast<ZUserEnteredDataMeasurement*>(mRepository->FindDataSource(typed.GetDataSourceID()));
    ASSERT_NE(column, nullptr);
    ExperimentUID set = run2;
    // The typed column needs a data set for run 2 before its info can be found, and the info's set
    // ID is what leads to the editor that takes the value.
    column->CreateUEDDataSet(set, QString(), 2);
    ZData::IDataInfo* info = column->GetDataInfo(ZData::DataParameter::DataGroup::Run, 2);
    ASSERT_NE(info, nullptr);
    ZData::IDataEdit* edit = column->GetDataEdit(info->GetSetID());
    ASSERT_NE(edit, nullptr);
    ASSERT_EQ(edit->AppendDataValue(ZDataValue(0.0), ZDataValue(7.0)), ZData::DataError::NoError);

    const QStringList header(Table().value(0));
    // The sensors of run 1 give six columns, as the next test counts for the same recording. The
    // typed measurement brings the seventh.
    EXPECT_EQ(header.filter("Run 1").size(), 7) << header.join("|").toStdString();
    EXPECT_EQ(header.filter("Run 2"), QStringList({"Typed Run 2"}));
    EXPECT_EQ(header.filter("Clock").size(), 0) << header.join("|").toStdString();
    EXPECT_TRUE(header.last().startsWith("Typed")) << header.join("|").toStdString();
}

// Here run 2 has nothing but its clock, so unlike in the test above the whole run vanishes from
// the header.
TEST_F(ExportTest, ARunOfTimeAloneGivesNoColumns)
{
    AddSensors();
    Record(1, 3);
    const ExperimentUID run2 = NewID();
    mRepository->PrepareNewRunParameters(run2, 2, "Run 2");
    mRepository->AddDataSource(new RunSource(ZData::DataSourceType::TimeMeasurement, "Clock", run2, 2, {0.0, 1.0}));
    // A run number the run table keeps for rows of no run of their own is left out, too.
    const ExperimentUID spare = NewID();
    mRepository->PrepareNewRunParameters(spare, 4294967294u, "Spare");
    // This source is a sensor measurement with a value, so its type would let it into the export.
    // The run number is what keeps it out.
    mRepository->AddDataSource(new RunSource(ZData::DataSourceType::SensorMeasurement, "Spare sensor", spare,
                                             4294967294u, {0.0}));
    const QStringList header(Table().value(0));
    EXPECT_EQ(header.size(), 6) << header.join("|").toStdString();
    // A held bundle is one the export has taken from the repository and not given back. The count
    // must be zero after a success as well as after a failure.
    EXPECT_EQ(mRepository->GetNumberOfHeldBundles(), 0);
}

TEST_F(ExportTest, TimersIndexAndFrequencyAxesAreNeverExported)
{
    MakeExperiment();
    ZDataExport exporter;
    QList<ExperimentUID> ids;
    exporter.IdentifyAllDataMeasurements(ids);
    // With no ids the loop below would pass without checking a thing.
    EXPECT_FALSE(ids.isEmpty());
    EXPECT_FALSE(ids.contains(Timer()->GetID()));
    for (const ExperimentUID& id : ids) {
        const ZData::DataSourceType::Enum type = mRepository->GetDataMeasurement(id)->GetDataSourceType();
        EXPECT_NE(type, ZData::DataSourceType::DataTimer);
        EXPECT_NE(type, ZData::DataSourceType::IndexMeasurement);
        EXPECT_NE(type, ZData::DataSourceType::FrequencyMeasurement);
    }
}

// A token names a data set together with its unit. The first export finds the one temperature
// column of run 1 and adds no time axis to it.
TEST_F(ExportTest, RequestedTokensChooseDataSetsByUnitToo)
{
    MakeExperiment();
    const ExperimentUID run1 = Parameters()->GetUniqueRunGroupID(1);
    ZData::IDataInfo* info = mTemperature.mMeasurement->GetDataInfo(run1);
    ASSERT_NE(info, nullptr);
    ZDataToken token = info->GetDataToken();
    {
        ZDataExport exporter;
        ListStream list;
        ASSERT_TRUE(exporter.ExportDataToStream(list, {token}, ZDataExport::TabText, Mode::Time_Interleaved,
                                                ZDataExport::kNoRowLimit, QString()));
        ASSERT_FALSE(list.Rows().isEmpty());
        EXPECT_EQ(list.Rows()[0].size(), 1);
    }
    // Only the unit changes, to the next enum value. Measurement and data set still match, yet the
    // export must find nothing and fail.
    token.SetUnitOfMeasure(ZData::UnitType::Enum(int(token.GetUnitOfMeasure()) + 1));
    ZDataExport exporter;
    ListStream list;
    EXPECT_FALSE(exporter.ExportDataToStream(list, {token}, ZDataExport::TabText, Mode::Time_Interleaved,
                                             ZDataExport::kNoRowLimit, QString()));
    EXPECT_EQ(mRepository->GetNumberOfHeldBundles(), 0);
}

TEST_F(ExportTest, AnExtraHeaderTextEndsTheHeaderAfterTwoDelimiters)
{
    MakeExperiment();
    ZDataExport exporter;
    QString text;
    QTextStream stream(&text);
    ASSERT_TRUE(exporter.ExportDataToStream(stream, {}, ZDataExport::CSV, Mode::Time_Interleaved, 2, "more"));
    stream.flush();
    // Gives the header, two rows and an empty string behind the last line feed. The note with a
    // line feed inside is in row 4, beyond the limit, so it cannot disturb the count.
    const QStringList lines = text.split("\n");
    EXPECT_TRUE(lines[0].endsWith(",,more")) << lines[0].toStdString();
    // The row limit keeps two rows.
    EXPECT_EQ(lines.size(), 1 + 2 + 1);
}

// Two ways to fail: an empty repository, where the file holds no bytes at all, and a missing
// directory, which the export does not create.
TEST_F(ExportTest, NothingToExportWritesNothingAndFails)
{
    ZDataExport exporter;
    EXPECT_FALSE(exporter.ExportAllDataToFile(Path("empty.csv"), Mode::Time_Interleaved));
    EXPECT_TRUE(Read(Path("empty.csv")).isEmpty());
    EXPECT_FALSE(exporter.ExportAllDataToFile(Path("missing/x.csv"), Mode::Time_Interleaved));
    EXPECT_FALSE(QFile::exists(Path("missing/x.csv")));
}

class ExportProgressTest : public ExportTest
{
protected:
    // One run of 25,000 temperature samples with their time: F 25,000, T 50,000.
    void SetUp() override
    {
        ExportTest::SetUp();
        mTemperature = AddTemperature();
        Record(1, 25000);
    }
};

TEST_F(ExportProgressTest, StepsEveryTenThousandRowsBetweenStartAndFinish)
{
    ZDataExport exporter;
    ProgressLog log(exporter);
    ASSERT_TRUE(exporter.ExportAllDataToFile(Path("p.csv"), Mode::Time_Interleaved));
    // The three "2 2 1" events are the row steps at rows 0, 10,000 and 20,000 of the 25,000. The
    // alignment stage falls between the "0" and "2" events but is left out of this list.
    EXPECT_EQ(log.mEvents, QStringList({"0 0 2", "0 1 2", "0 2 1", "2 0 4", "2 1 4", "2 2 1", "2 2 1", "2 2 1",
                                        "2 3 0", "0 3 0"}));
    EXPECT_GT(log.mAlignmentEvents, 0);
    EXPECT_EQ(mRepository->GetNumberOfHeldBundles(), 0);
}

// A cancel fails the export even at the last events, when all 25,000 rows and the header are
// already in the file, hence the 25,001 lines. Rows written before the cancel are not taken back.
TEST_F(ExportProgressTest, ACancelAtAnyStageFailsReleasesTheBundlesAndKeepsWrittenRows)
{
    struct Case
    {
        const char* cancelAt;
        int lines;
    };
    // Lines of the file: nothing before the header, the header and row 0 after the first row step.
    const Case cases[] = {{"0 0", 0}, {"0 1", 0}, {"1 ", 0}, {"0 2", 0}, {"2 0", 1}, {"2 2", 2}, {"2 3", 25001},
                          {"0 3", 25001}};
    for (const Case& c : cases) {
        // A new exporter, log and file for each case, so no cancel flag or text carries over to
        // the next.
        ZDataExport exporter;
        ProgressLog log(exporter);
        log.mCancelAt = c.cancelAt;
        const QString path = Path(QString("cancel %1.csv").arg(c.cancelAt));
        EXPECT_FALSE(exporter.ExportAllDataToFile(path, Mode::Time_Interleaved)) << c.cancelAt;
        EXPECT_TRUE(log.mCancelled) << c.cancelAt;
        EXPECT_EQ(mRepository->GetNumberOfHeldBundles(), 0) << c.cancelAt;
        EXPECT_EQ(ReadText(path).count("\n"), c.lines) << c.cancelAt;
    }
}

// The first export is large but has no subscriber and must simply succeed. The second has a
// subscriber, but its row limit makes it small.
TEST_F(ExportProgressTest, SmallExportsOrNoListenerRaiseNothing)
{
    ZDataExport exporter;
    ASSERT_TRUE(exporter.ExportAllDataToFile(Path("quiet.csv"), Mode::Time_Interleaved));
    ZDataExport limited;
    ProgressLog log(limited);
    QString text;
    QTextStream stream(&text);
    // Three inputs of at most 3,000 values: 9,000 in all.
    ASSERT_TRUE(limited.ExportDataToStream(stream, {}, ZDataExport::TabText, Mode::Time_Interleaved, 3000, {}));
    EXPECT_TRUE(log.mEvents.isEmpty());
}

TEST_F(ExportTest, GPXHasOneTrackPerGPSRunNumberedFromOne)
{
    AddSensors();
    // The angle brackets in the run name must come out as XML entities. The 6 and 3 samples add up
    // to the nine track points counted below.
    Record(1, 6, "Run <1>");
    Record(2, 3);
    ZDataExport exporter;
    ASSERT_TRUE(exporter.ExportAllDataToFile(Path("x.gpx"), Mode::Time_Interleaved));
    const QString text = ReadText(Path("x.gpx"));
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<gpx xmlns:xsi="));
    EXPECT_TRUE(text.endsWith("\t</trk>\n</gpx>\n"));
    EXPECT_EQ(CountOf(text, "\t<trk>\r"), 2);
    EXPECT_TRUE(text.contains("\t<name>Run &lt;1&gt;</name>\n\t<trkseg>\n"));
    // Found twice because the point number starts again at 1 in the second track.
    EXPECT_EQ(CountOf(text, "<name>Point #1</name>"), 2);
    EXPECT_EQ(CountOf(text, "<trkpt lat= \""), 9);
    EXPECT_TRUE(text.contains("<trkpt lat= \"47.500000\" lon=\"8.250000\">")) << text.toStdString();
    EXPECT_EQ(mRepository->GetNumberOfHeldBundles(), 0);
}

TEST_F(ExportTest, KMLHasPointsAndRouteFoldersPerGPSRun)
{
    AddSensors();
    Record(1, 6);
    Record(2, 3);
    ZDataExport exporter;
    ASSERT_TRUE(exporter.ExportAllDataToFile(Path("x.kml"), Mode::Time_Interleaved));
    const QString text = ReadText(Path("x.kml"));
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<kml xmlns:xsi="));
    EXPECT_TRUE(text.endsWith("\t\t</Folder>\n\t</Document>\n</kml>\n"));
    // Two runs with a points folder and a route folder each make four. Placemark numbers start at
    // 2, so "Point #1" must not occur, and the 6 + 3 points carry nine time stamps.
    EXPECT_EQ(CountOf(text, "\t\t<Folder>\n"), 4);
    EXPECT_EQ(CountOf(text, "<name>Point #2</name>"), 2);
    EXPECT_EQ(CountOf(text, "<name>Point #1</name>"), 0);
    EXPECT_EQ(CountOf(text, "<TimeStamp>"), 9);
    EXPECT_TRUE(text.contains("<name>Route, Run 2</name>"));
}

TEST_F(ExportTest, ARunWithoutGPSIsLeftOutOfTheTrack)
{
    // With temperature alone there is no position to write. The export still succeeds and leaves a
    // complete GPX document that has metadata and no track.
    mTemperature = AddTemperature();
    Record(1, 4);
    ZDataExport exporter;
    ASSERT_TRUE(exporter.ExportAllDataToFile(Path("x.gpx"), Mode::Time_Interleaved));
    const QString text = ReadText(Path("x.gpx"));
    EXPECT_FALSE(text.contains("<trk>"));
    EXPECT_TRUE(text.endsWith("</metadata>\n</gpx>\n"));
}
