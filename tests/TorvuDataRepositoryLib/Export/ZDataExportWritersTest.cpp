// The export's writers on their own: format choice, delimiters, cell escaping, progress steps,
// the list stream, header and row cells, GPS recognition and the GPX and KML layouts over a table bundle.

#include "Export/ZDataExport.h"

#include "FakeHardware.h"
#include "FormatterDefaults.h"
#include "FakeTableBundle.h"

#include "Formatting/ZNumberFormatter.h"
#include "Locale/ZLocaleSettings.h"

#include <QTextStream>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <limits>

namespace {

// Stands for a missing value in a numeric column; the writers turn it into an empty cell, and a
// position lacking a coordinate gives no point.
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

// The decimal point is set in the application's locale settings first, then the number formatter
// is told to take it over. Both are shared by the whole process, so a test that changes them has
// to put them back.
void SetDecimalPoint(const QString& point)
{
    ZLocaleSettings::sLocaleSettingsInstance.SetApplicationDecimalPoint(point);
    ZNumberFormatter::UpdateCurrentDecimalPoint();
}

// Gives a column a set number of decimals, so expected texts can be exact: Fixed(2) writes 20.5 as
// "20.50" and Fixed(1) writes 0 as "0.0".
ZNumberFormatter Fixed(int decimals)
{
    ZNumberFormatter formatter;
    formatter.SetNumericOutputFormatMode(1);
    formatter.SetFixedPrecision(decimals);
    return formatter;
}

// Locale switches of one test, undone afterwards.
class LocaleTest : public ::testing::Test
{
protected:
    void SetUp() override { OstranaTest::InstallFormatterDefaults(); }
    // The settings outlive the test, and a comma or a right-to-left layout left behind would
    // change the texts of later tests. GoogleTest runs this also after a failed assertion.
    void TearDown() override
    {
        SetDecimalPoint(".");
        ZLocaleSettings::sLocaleSettingsInstance.mApplicationSettings.mRightToLeftLayout = false;
        OstranaTest::InstallFormatterDefaults();
    }
    static void SetRightToLeft(bool on)
    {
        ZLocaleSettings::sLocaleSettingsInstance.mApplicationSettings.mRightToLeftLayout = on;
    }
};

} // namespace

// The last suffix decides, so "x.csv.txt" is tab text, and the dot in the directory "a.b" plays no
// part. A path without a suffix, or with one such as .txt, falls back to tab text.
TEST(ZDataExportFormatTest, TheSuffixChoosesTheFormatInAnyCase)
{
    struct Case
    {
        const char* path;
        ZDataExport::ExportFormat format;
    };
    const Case cases[] = {
        {"/tmp/x.CsV", ZDataExport::CSV},  {"/tmp/x.csv", ZDataExport::CSV},     {"/tmp/x.tsv", ZDataExport::TabText},
        {"/tmp/x", ZDataExport::TabText},  {"/tmp/x.txt", ZDataExport::TabText}, {"/tmp/a.b/x.GPX", ZDataExport::GPX},
        {"/tmp/x.kml", ZDataExport::KML}, {"/tmp/x.csv.txt", ZDataExport::TabText},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZDataExport::FormatForPath(c.path), c.format) << c.path;
}

// The CSV delimiter must differ from the decimal point, or 1,25 would read as two cells. A tab
// can't clash with either sign and stays. KML, and a value outside the known formats, give an
// empty delimiter.
TEST_F(LocaleTest, ADecimalCommaMakesCSVAndGPXUseSemicolonsAndLeavesTheTab)
{
    EXPECT_EQ(ZDataExport::GetDelimiterString(ZDataExport::TabText), "\t");
    EXPECT_EQ(ZDataExport::GetDelimiterString(ZDataExport::CSV), ",");
    EXPECT_EQ(ZDataExport::GetDelimiterString(ZDataExport::GPX), ",");
    EXPECT_EQ(ZDataExport::GetDelimiterString(ZDataExport::KML), "");
    SetDecimalPoint(",");
    EXPECT_EQ(ZDataExport::GetDelimiterString(ZDataExport::TabText), "\t");
    EXPECT_EQ(ZDataExport::GetDelimiterString(ZDataExport::CSV), ";");
    EXPECT_EQ(ZDataExport::GetDelimiterString(ZDataExport::GPX), ";");
    EXPECT_EQ(ZDataExport::GetDelimiterString(ZDataExport::ExportFormat(7)), "");
}

TEST(ZDataExportCellTest, CellsThatWouldBreakTheTableAreQuotedOrFlattened)
{
    struct Case
    {
        QString text;
        ZDataExport::ExportFormat format;
        QString delimiter;
        QString expected;
    };
    // CSV quotes a cell that holds the delimiter, a quote, a line feed or a carriage return, and
    // doubles inner quotes. So "1,25" stays bare when the delimiter is a semicolon, but "a,b" is
    // quoted when it is a comma. Tab text has no quoting: a tab, line feed or carriage return
    // becomes one space, and quotes pass through.
    const Case cases[] = {
        {"1.25", ZDataExport::CSV, ",", "1.25"},
        {"1,25", ZDataExport::CSV, ";", "1,25"},
        {"a,b", ZDataExport::CSV, ",", "\"a,b\""},
        {"a;b", ZDataExport::CSV, ";", "\"a;b\""},
        {"say \"hi\"", ZDataExport::CSV, ",", "\"say \"\"hi\"\"\""},
        {"two\nlines", ZDataExport::CSV, ",", "\"two\nlines\""},
        {"cr\rhere", ZDataExport::CSV, ",", "\"cr\rhere\""},
        {"a\tb\nc\rd", ZDataExport::TabText, "\t", "a b c d"},
        {"a,\"b\"", ZDataExport::TabText, "\t", "a,\"b\""},
        {"", ZDataExport::CSV, ",", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZDataExport::EscapeCell(c.text, c.format, c.delimiter), c.expected) << c.text.toStdString();
    EXPECT_EQ(ZDataExport::QuoteCell("T (\"s\")"), "\"T (\"\"s\"\")\"");
    // Double quotes are left as they are, which XML allows in element text.
    EXPECT_EQ(ZDataExport::EscapeXml("a & b <c> \"d\""), "a &amp; b &lt;c&gt; \"d\"");
}

// In all these cases the count is the longest bundle divided by the step, rounded down: 25,000 /
// 10,000 gives 2.
TEST(ZDataExportProgressTest, RowStepsFollowTheLongestBundleAndNeverReachZero)
{
    struct Case
    {
        unsigned int largest;
        unsigned int total;
        unsigned int step;
        unsigned int count;
    };
    // At 10,000 rows a step, 1,010,000 rows would take 101 steps, so the step widens to 10,100 and
    // the count stays at 100. A bundle of 5,001 rows in a total of 10,000 is halved instead, 5,001
    // / 2 = 2,500. Halving a single row would give 0, so the step is held at 1. A total of 9,999
    // gives no step at all.
    const Case cases[] = {
        {25000, 50000, 10000, 2},    {1010000, 1010000, 10100, 100}, {2000000, 2000000, 20000, 100},
        {5000, 20000, 2500, 2},      {5001, 10000, 2500, 2},         {1, 10000, 1, 1},
        {9999, 9999, 10000, 0},      {10000, 10000, 10000, 1},
    };
    for (const Case& c : cases) {
        unsigned int step = 0;
        unsigned int count = 0;
        ZDataExport::ComputeProgressSteps(c.largest, c.total, step, count);
        EXPECT_EQ(step, c.step) << c.largest;
        EXPECT_EQ(count, c.count) << c.largest;
        // A step of 0 would be useless as a divisor or an increment for whoever counts rows with
        // it.
        EXPECT_GE(step, 1u);
    }
}

// The two constructor arguments are the cell and row separators that toString uses when it is
// given none.
TEST(ListStreamTest, TabsCutCellsLineFeedsCutRowsAndOtherTextJoinsTheLastCell)
{
    ListStream stream("|", "#");
    EXPECT_EQ(stream.toString(), "");
    // A separator counts only when it arrives as a string of its own. "a" and "b" join into one
    // cell, the lone tab starts the next, and the tab inside "d\te" stays part of the text.
    stream << QString("a") << QString("b") << QString("\t") << QString("c") << QString("\n") << QString("\t")
           << QString("d\te");
    ASSERT_EQ(stream.Rows().size(), 2);
    EXPECT_EQ(stream.Rows()[0], QList<QString>({"ab", "c"}));
    EXPECT_EQ(stream.Rows()[1], QList<QString>({"", "d\te"}));
    // toString puts the row separator behind each row, the last one included.
    EXPECT_EQ(stream.toString(), "ab|c#|d\te#");
    EXPECT_EQ(stream.toString("\t", "\n"), "ab\tc\n\td\te\n");
    // A line feed closes the current row and opens an empty one at once. One line feed therefore
    // makes two rows, both ended by a semicolon. This is why an exported list has one line feed
    // more than the file.
    ListStream one;
    one << QString("\n");
    EXPECT_EQ(one.toString(",", ";"), ";;");
}

// Builds table bundles by hand, so the writers can be tested without a repository. Measurement and
// Info create the parts, the bundles refer to them, and Header runs the header writer over both
// bundles.
class ExportTableTest : public LocaleTest
{
protected:
    // The fixture owns the measurement; callers get a plain pointer that is valid until the test
    // ends. The short name is the first letter of the long one, so "Force" gives "F".
    FakeTableMeasurement* Measurement(const QString& name, const QString& unit, int generic = 0)
    {
        auto* m = new FakeTableMeasurement;
        m->mLongName = name;
        m->mShortName = name.left(1);
        m->mQualifiedLongName = name + " (Sensor 1)";
        m->mUnit = unit;
        m->mGenericType = generic;
        mMeasurements.emplace_back(m);
        return m;
    }
    FakeTableDataInfo* Info(const QString& name, ZData::IDataMeasurement* measurement)
    {
        auto* info = new FakeTableDataInfo;
        info->mName = name;
        info->mMeasurement = measurement;
        mInfos.emplace_back(info);
        return info;
    }
    // A template because the same header writer is run on a QTextStream and on a ListStream.
    template <typename Stream>
    QString Header(ZDataExport& exporter, ZDataExport::WriteNameType type, ZDataExport::ExportFormat format,
                   Stream& stream, QString extra = QString())
    {
        ZDataExport::BundleList bundles{&mFirst, &mSecond};
        QString delimiter = ZDataExport::GetDelimiterString(format);
        mLargest = exporter.ExportSpecialRow(type, format, false, stream, delimiter, 2, bundles, extra);
        // The returned string is always empty: the text is in the stream and the longest row count
        // in mLargest.
        return QString();
    }
    QString HeaderText(ZDataExport& exporter, ZDataExport::WriteNameType type, ZDataExport::ExportFormat format,
                       QString extra = QString())
    {
        QString text;
        QTextStream stream(&text);
        Header(exporter, type, format, stream, extra);
        stream.flush();
        return text;
    }
    // Two runs: time and temperature of run 1 (3 rows), a text column of run 2 (2 rows).
    void TwoRuns()
    {
        FakeTableMeasurement* time = Measurement("Time", "s", 1);
        FakeTableMeasurement* temperature = Measurement("Temperature", "°C");
        FakeTableMeasurement* notes = Measurement("Notes", "");
        mFirst.AddColumn(Info("Run 1", time), {0.0, 0.5, 1.0}).mFormatter = Fixed(1);
        mFirst.AddColumn(Info("Run 1", temperature), {20.25, 20.5, kNone}).mFormatter = Fixed(2);
        mSecond.AddTextColumn(Info("Run \"2\"", notes), {"a, b", "say \"x\"\nnow"});
    }

    // Held by pointer, so the addresses given out stay valid while the vectors grow. The two lists
    // are declared before the bundles and so are destroyed after them.
    std::vector<std::unique_ptr<FakeTableMeasurement>> mMeasurements;
    std::vector<std::unique_ptr<FakeTableDataInfo>> mInfos;
    FakeTableBundle mFirst;
    FakeTableBundle mSecond;
    unsigned int mLargest = 0;
};

// Name, unit and run are joined first and quoted once, so quotes inside the run name are doubled
// within that single pair. An empty unit leaves out the brackets, as for Notes.
TEST_F(ExportTableTest, CSVHeaderCellsHoldNameUnitAndRunInOnePairOfQuotes)
{
    TwoRuns();
    ZDataExport exporter;
    EXPECT_EQ(HeaderText(exporter, ZDataExport::MeasurementAndDataSetName, ZDataExport::CSV),
              "\"Time (s) Run 1\",\"Temperature (°C) Run 1\",\"Notes Run \"\"2\"\"\"\n");
    // The longest column decides: three rows in run 1 against two in run 2.
    EXPECT_EQ(mLargest, 3u);
    EXPECT_EQ(HeaderText(exporter, ZDataExport::MeasurementName, ZDataExport::CSV),
              "\"Time (s)\",\"Temperature (°C)\",\"Notes\"\n");
    // Data set names alone are quoted only when they need it, while cells with a measurement name
    // are quoted in any case.
    EXPECT_EQ(HeaderText(exporter, ZDataExport::DataSetName, ZDataExport::CSV), "Run 1,Run 1,\"Run \"\"2\"\"\"\n");
    // Tab text leaves the quotes of the run name alone. The extra text comes after two tabs, so an
    // empty cell sets it apart from the last column.
    EXPECT_EQ(HeaderText(exporter, ZDataExport::MeasurementAndDataSetName, ZDataExport::TabText, "extra"),
              "Time (s) Run 1\tTemperature (°C) Run 1\tNotes Run \"2\"\t\textra\n");
    SetRightToLeft(true);
    EXPECT_EQ(HeaderText(exporter, ZDataExport::MeasurementAndDataSetName, ZDataExport::CSV),
              "\"Run 1 Time (s)\",\"Run 1 Temperature (°C)\",\"Run \"\"2\"\" Notes\"\n");
}

// The longer name needs both switches: the exporter's second constructor argument and the
// measurement's own mShowQualifier. With either one missing the plain name is used.
TEST_F(ExportTableTest, QualifiedNamesAreUsedOnlyWhenAskedForAndShown)
{
    FakeTableMeasurement* m = Measurement("Force", "N");
    mFirst.AddColumn(Info("Run 1", m), {1.0});
    ZDataExport plain;
    ZDataExport qualified(false, true);
    EXPECT_EQ(qualified.DetermineMeasurementName(m, false), "Force");
    m->mShowQualifier = true;
    EXPECT_EQ(plain.DetermineMeasurementName(m, false), "Force");
    EXPECT_EQ(qualified.DetermineMeasurementName(m, false), "Force (Sensor 1)");
    // Asking for the short name wins over the qualifier. A null measurement gives an empty name.
    EXPECT_EQ(qualified.DetermineMeasurementName(m, true), "F");
    EXPECT_EQ(plain.DetermineMeasurementName(nullptr, false), "");
}

TEST_F(ExportTableTest, RowCellsKeepEveryDelimiterAndEscapeText)
{
    TwoRuns();
    ZDataExport exporter;
    // Puts a row together from two bundles with one delimiter between them. The delimiter is
    // looked up at each call, so the switch to a decimal comma further down takes effect.
    auto row = [&](ZDataExport::ExportFormat format, int i) {
        QString text;
        QTextStream stream(&text);
        QString delimiter = ZDataExport::GetDelimiterString(format);
        exporter.ExportBundleDataAtIndex(stream, &mFirst, i, delimiter, format);
        stream << delimiter;
        exporter.ExportBundleDataAtIndex(stream, &mSecond, i, delimiter, format);
        stream.flush();
        return text;
    };
    EXPECT_EQ(row(ZDataExport::CSV, 0), "0.0,20.25,\"a, b\"");
    EXPECT_EQ(row(ZDataExport::CSV, 1), "0.5,20.50,\"say \"\"x\"\"\nnow\"");
    // Row 2 has a time, a missing temperature and nothing from run 2, which ended after two rows.
    // Both delimiters are still written, giving "1.0,,".
    EXPECT_EQ(row(ZDataExport::CSV, 2), "1.0,,");
    EXPECT_EQ(row(ZDataExport::TabText, 1), "0.5\t20.50\tsay \"x\" now");
    SetDecimalPoint(",");
    // The decimal comma stays unquoted because the delimiter has changed to a semicolon along with
    // it.
    EXPECT_EQ(row(ZDataExport::CSV, 1), "0,5;20,50;\"say \"\"x\"\"\nnow\"");
}

TEST_F(ExportTableTest, AListStreamGetsOneCellPerValue)
{
    TwoRuns();
    ZDataExport exporter;
    ListStream list;
    Header(exporter, ZDataExport::MeasurementAndDataSetName, ZDataExport::TabText, list);
    QString delimiter("\t");
    // No format is passed here, and the cell comes out flattened as in tab text, with a space for
    // its line feed.
    exporter.ExportBundleDataAtIndex(list, &mFirst, 1, delimiter);
    list << delimiter;
    exporter.ExportBundleDataAtIndex(list, &mSecond, 1, delimiter);
    // Ends the data row and thereby opens an empty one, so the header, one row and that empty row
    // make three.
    list << ZDataExport::END_OF_LINE;
    ASSERT_EQ(list.Rows().size(), 3);
    EXPECT_EQ(list.Rows()[0], QList<QString>({"Time (s) Run 1", "Temperature (°C) Run 1", "Notes Run \"2\""}));
    EXPECT_EQ(list.Rows()[1], QList<QString>({"0.5", "20.50", "say \"x\" now"}));
    EXPECT_EQ(list.Rows()[2], QList<QString>({""}));
}

TEST_F(ExportTableTest, RowRangesOfChosenInputs)
{
    TwoRuns();
    ZDataExport exporter;
    QString header;
    QString rows;
    // Both row limits are inclusive: 0 to 1 gives two rows. The text has no line feed behind the
    // last row, and these headers leave out the units that the file headers show.
    ASSERT_TRUE(exporter.ExportData(ZDataExport::TabText, &mFirst, {0, 1}, 0, 1, header, rows));
    EXPECT_EQ(header, "Time Run 1\tTemperature Run 1\n");
    EXPECT_EQ(rows, "0.0\t20.25\n0.5\t20.50");
    header.clear();
    rows.clear();
    // The last row is cut to the data; an empty range is refused.
    ASSERT_TRUE(exporter.ExportData(ZDataExport::CSV, &mFirst, {1}, 1, 9, header, rows));
    // Row 2 of this column is a missing value, so its empty cell follows the line feed behind
    // 20.50.
    EXPECT_EQ(rows, "20.50\n");
    EXPECT_FALSE(exporter.ExportData(ZDataExport::CSV, &mFirst, {1}, 2, 9, header, rows));
}

// Adds fake sensors to the table fixture, because a position column is recognised by the hardware
// behind it and not by its name.
class GPSExportTest : public ExportTableTest
{
protected:
    void SetUp() override
    {
        ExportTableTest::SetUp();
        mGPS = std::make_unique<OstranaTest::FakeSensor>("GPS", ExperimentUID(QUuid::createUuid()), 237);
        mOther = std::make_unique<OstranaTest::FakeSensor>("Force", ExperimentUID(QUuid::createUuid()), 5);
    }
    // Ties a table measurement to a sensor and to one of its hardware measurements. The generic
    // type goes to both, while the measurement id sits on the hardware side alone.
    FakeTableMeasurement* Hardware(OstranaTest::FakeSensor* sensor, const QString& name, int id, int generic,
                                   const QString& unit)
    {
        OstranaTest::FakeMeasurement* hardware = sensor->AddMeasurement(ExperimentUID(QUuid::createUuid()), name);
        hardware->mID = id;
        hardware->mGenericType = ZData::GenericMeasurementType::Enum(generic);
        FakeTableMeasurement* m = Measurement(name, unit, generic);
        m->mSourceType = ZData::DataSourceType::SensorMeasurement;
        m->mSensor = sensor;
        m->mHardware = hardware;
        return m;
    }
    // Time, latitude, longitude, altitude (unless left out) and a speed of generic type 50.
    void GPSRun(FakeTableBundle& bundle, const QString& run, bool altitude = true)
    {
        // The gaps are placed so that row 0 alone has both coordinates: row 1 lacks the longitude
        // and row 2 the latitude. Tests that need a second point fill in the longitude of row 1.
        FakeTableMeasurement* time = Measurement("Time", "s", 1);
        FakeTableDataInfo* timeInfo = Info(run, time);
        bundle.AddColumn(timeInfo, {0.0, 1.5, 3.0}).mFormatter = Fixed(1);
        bundle.mColumns.back().mUnit = ZData::UnitType::Seconds;
        FakeTableDataInfo* latitude = Info(run, Hardware(mGPS.get(), "Latitude", 0, 49, "°"));
        // The start is 14:00 at an offset of 3,600 seconds, which is 13:00 UTC. The offset makes a
        // time written without conversion show up as wrong.
        latitude->mStart = QDateTime(QDate(2024, 3, 1), QTime(14, 0, 0), QTimeZone(3600));
        bundle.AddColumn(latitude, {47.5, 47.25, kNone}).mFormatter = Fixed(1);
        bundle.AddColumn(Info(run, Hardware(mGPS.get(), "Longitude", 1, 51, "°")), {8.125, kNone, 8.5}).mFormatter
            = Fixed(1);
        if (altitude)
            bundle.AddColumn(Info(run, Hardware(mGPS.get(), "Altitude", 4, 12, "m")), {400.0, 400.0, 402.0})
                .mFormatter = Fixed(1);
        // The speed comes from the same GPS sensor but is no coordinate, so it must not be
        // recognised as one or appear in the point descriptions.
        bundle.AddColumn(Info(run, Hardware(mGPS.get(), "Speed", 2, 50, "m/s")), {1.0, 2.0, 3.0});
    }
    // Runs the given writer on a text stream and flushes it, so the returned string is complete.
    template <typename Write>
    QString Text(Write write)
    {
        QString text;
        QTextStream stream(&text);
        write(stream);
        stream.flush();
        return text;
    }

    std::unique_ptr<OstranaTest::FakeSensor> mGPS;
    std::unique_ptr<OstranaTest::FakeSensor> mOther;
};

// The return value counts all inputs, not the recognised ones: the second bundle gives 5 although
// just two of its columns match. Inputs not found are set to -1.
TEST_F(GPSExportTest, GPSInputsAreRecognisedBySensorMeasurementAndGenericType)
{
    GPSRun(mFirst, "Run 1");
    int time, lat, lon, alt;
    EXPECT_EQ(ZDataExport::IdentifyGPSInputs(&mFirst, time, lat, lon, alt), 5);
    EXPECT_EQ(std::vector<int>({time, lat, lon, alt}), std::vector<int>({0, 1, 2, 3}));

    // The second GPS sensor has its own measurement ids; a wrong id or sensor is not recognised.
    FakeTableBundle other;
    auto second = std::make_unique<OstranaTest::FakeSensor>("GPS 2", ExperimentUID(QUuid::createUuid()), 2038);
    // Input 0 is this sensor's latitude, with id 5. Input 1 has the longitude id of the other GPS
    // sensor, input 2 belongs to the force sensor and input 3 has no sensor at all. Input 4, with
    // id 6, is the longitude, which gives -1, 0, 4, -1.
    other.AddColumn(Info("R", Hardware(second.get(), "Lat", 5, 49, "°")), {1.0});
    other.AddColumn(Info("R", Hardware(second.get(), "Lon", 1, 51, "°")), {1.0});
    other.AddColumn(Info("R", Hardware(mOther.get(), "Lon", 1, 51, "°")), {1.0});
    FakeTableMeasurement* unbound = Measurement("Lon", "°", 51);
    unbound->mSourceType = ZData::DataSourceType::SensorMeasurement;
    other.AddColumn(Info("R", unbound), {1.0});
    other.AddColumn(Info("R", Hardware(second.get(), "Lon", 6, 51, "°")), {1.0});
    EXPECT_EQ(ZDataExport::IdentifyGPSInputs(&other, time, lat, lon, alt), 5);
    EXPECT_EQ(std::vector<int>({time, lat, lon, alt}), std::vector<int>({-1, 0, 4, -1}));
    EXPECT_EQ(ZDataExport::IdentifyGPSInputs(nullptr, time, lat, lon, alt), 0);
    // The call above had left 0 here, so a null bundle resets the outputs too.
    EXPECT_EQ(lat, -1);
}

// Rows 1 and 2 each lack a coordinate, so the track has a single point. The columns are formatted
// with one decimal, yet the position and altitude are written with six.
TEST_F(GPSExportTest, AGPXTrackListsPointsWithLatitudeAndLongitude)
{
    GPSRun(mFirst, "Run <1> & co");
    ZDataExport exporter;
    ZDataExport::BundleList bundles{&mFirst};
    const QString text = Text([&](QTextStream& s) { EXPECT_TRUE(exporter.WriteGPXTrack(s, &mFirst, bundles, 99)); });
    const QString description = "Run &lt;1&gt; &amp; co,\nTime (s) = 0.0,\nLatitude (°) = 47.500000,\n"
                                "Longitude (°) = 8.125000,\nAltitude (m) = 400.000000,\n";
    EXPECT_EQ(text, "\t<trk>\r\t<name>Run &lt;1&gt; &amp; co</name>\n\t<trkseg>\n"
                    "\t<trkpt lat= \"47.500000\" lon=\"8.125000\">\n\t\t<name>Point #1</name>\n\t\t<desc>\n"
                        + description
                        + "\n\t\t</desc>\n\t</trkpt>\n\t</trkseg>\n\t</trk>\n");
    // Writing a track aligns the bundle exactly once.
    EXPECT_EQ(mFirst.mAlignments, 1);
    // A bundle without position columns is refused before any text is written, so no half-open
    // track element is left in the document.
    FakeTableBundle plain;
    plain.AddColumn(Info("R", Measurement("Force", "N")), {1.0});
    EXPECT_EQ(Text([&](QTextStream& s) { EXPECT_FALSE(exporter.WriteGPXTrack(s, &plain, bundles, 99)); }), "");
}

// GPX attributes need a decimal point whatever the locale says, so 47.250000 stands in the
// attribute and 47,250000 in the description. The description ends its lines with semicolons,
// since a comma could be mistaken for part of the number.
TEST_F(GPSExportTest, UnderADecimalCommaCoordinatesKeepTheirPointAndDescriptionsUseSemicolons)
{
    SetDecimalPoint(",");
    GPSRun(mFirst, "Run 1");
    // Fills the gap in row 1, so the track gets a second point.
    mFirst.mColumns[2].mValues[1] = ZDataValue(8.25);
    ZDataExport exporter;
    ZDataExport::BundleList bundles{&mFirst};
    const QString text = Text([&](QTextStream& s) { exporter.WriteGPXTrack(s, &mFirst, bundles, 99); });
    EXPECT_TRUE(text.contains("\t<trkpt lat= \"47.250000\" lon=\"8.250000\">\n\t\t<name>Point #2</name>"));
    EXPECT_TRUE(text.contains("Run 1;\nTime (s) = 1,5;\nLatitude (°) = 47,250000;\n"));
    // The row limit cuts the track.
    const QString cut = Text([&](QTextStream& s) { exporter.WriteGPXTrack(s, &mFirst, bundles, 1); });
    EXPECT_FALSE(cut.contains("Point #2"));
}

// The points folder comes first and the route folder after it, both drawn from the same rows. KML
// order is longitude, latitude, altitude, the reverse of the latitude and longitude in GPX.
TEST_F(GPSExportTest, KMLFoldersCarryPlacemarksFromTwoWithUTCTimesAndTheRoute)
{
    GPSRun(mFirst, "Run 1");
    mFirst.mColumns[2].mValues[1] = ZDataValue(8.25);
    ZDataExport exporter;
    ZDataExport::BundleList bundles{&mFirst};
    const QString text = Text([&](QTextStream& s) { EXPECT_TRUE(exporter.WriteKMLFolders(s, &mFirst, bundles)); });
    // Row 0 is numbered 2. Its time is the start converted to UTC, and position and altitude have
    // 14 decimals. The column formatters' single decimal remains for the time.
    const QString first = "\t\t\t<Placemark>\n\t\t\t\t<name>Point #2</name>\n\t\t\t\t<styleUrl>#waypoint</styleUrl>\n"
                          "\t\t\t\t<TimeStamp>\n\t\t\t\t\t<when>2024-03-01T13:00:00Z</when>\n\t\t\t\t</TimeStamp>\n"
                          "\t\t\t\t<description>\nRun 1\nTime (s) = 0.0\nLatitude (°) = 47.50000000000000\n"
                          "Longitude (°) = 8.12500000000000\nAltitude (m) = 400.00000000000000\n\n\n"
                          "\t\t\t\t</description>\n\t\t\t\t<Point>\n"
                          "\t\t\t\t\t<coordinates>8.12500000000000,47.50000000000000,400.00000000000000</coordinates>\n"
                          "\t\t\t\t</Point>\n\t\t\t</Placemark>\n";
    EXPECT_TRUE(text.startsWith("\t\t<Folder>\n\t\t\t<name>Data Points, Run 1</name>\n" + first)) << text.toStdString();
    // 1.5 s after the start.
    EXPECT_TRUE(text.contains("<name>Point #3</name>\n\t\t\t\t<styleUrl>#waypoint</styleUrl>\n\t\t\t\t<TimeStamp>\n"
                              "\t\t\t\t\t<when>2024-03-01T13:00:01Z</when>"));
    // Row 2 has no latitude, so it gets no placemark and no place in the route, which lists two
    // points with a space behind each.
    EXPECT_FALSE(text.contains("Point #4"));
    EXPECT_TRUE(text.endsWith(
        "\t\t</Folder>\n\t\t<Folder>\n\t\t\t<name>Route, Run 1</name>\n\t\t\t<Placemark>\n\t\t\t\t<name>Path</name>\n"
        "\t\t\t\t<styleUrl>#routeStyle</styleUrl>\n\t\t\t\t<LineString>\n\t\t\t\t<tessellate>1</tessellate>\n"
        "\t\t\t\t\t<coordinates>8.12500000000000,47.50000000000000,400.00000000000000 "
        "8.25000000000000,47.25000000000000,400.00000000000000 \n\t\t\t\t\t</coordinates>\n"
        "\t\t\t\t</LineString>\n\t\t\t</Placemark>\n\t\t</Folder>\n"))
        << text.toStdString();
}

// The comma behind the latitude is written even when no altitude follows. In the route the space
// that separates points comes right after it.
TEST_F(GPSExportTest, WithoutAltitudeKMLTriplesEndInAComma)
{
    GPSRun(mFirst, "Run 1", false);
    ZDataExport exporter;
    ZDataExport::BundleList bundles{&mFirst};
    // The longitude of row 1 is still missing here, so the route consists of one point.
    const QString text = Text([&](QTextStream& s) { exporter.WriteKMLFolders(s, &mFirst, bundles); });
    EXPECT_TRUE(text.contains("<coordinates>8.12500000000000,47.50000000000000,</coordinates>"));
    EXPECT_TRUE(text.contains("<coordinates>8.12500000000000,47.50000000000000, \n"));
}

// Each line turns around as a whole, value first and name last, while the run name stays at the
// top.
TEST_F(GPSExportTest, RightToLeftDescriptionsReadValueEqualsName)
{
    SetRightToLeft(true);
    GPSRun(mFirst, "Run 1");
    ZDataExport exporter;
    QString separator("\n");
    const QString text
        = Text([&](QTextStream& s) { exporter.ExportFormattedBundleDataAtIndex(s, &mFirst, 0, separator, false); });
    EXPECT_TRUE(text.startsWith("Run 1\n0.0 = Time (s)\n47.5 = Latitude (°)\n")) << text.toStdString();
    // The text ends with the altitude, so the speed column behind it is left out here as well.
    EXPECT_TRUE(text.endsWith("\n400.0 = Altitude (m)\n")) << text.toStdString();
}
