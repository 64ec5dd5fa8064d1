// Display reads the page makes all the time, through HandleRequest and the
// reply's GetString: the table's read of 1,000 rows of 4 recorded columns
// (function 5), the current values of a 12-bar multi-meter (function 7) and
// the map's whole run of 100,000 track points with an attached measurement
// (function 4), and the bar graph's read of 2,000 bars (code 7); the table
// and the map also at 1,000,000 rows.
// Each baseline is a hand loop over the same values held in memory (as the
// columns were filled), formats them with the same formatters and writes the
// same reply with RapidJSON's pretty writer, its texts through the route the
// product takes (short ASCII through a buffer on the stack); the default
// baseline takes every text through a UTF-8 copy on the heap. The texts are
// checked equal before any timing.
#include "BenchCompare.h"
#include "../TorvuDataRepositoryLib/BenchRunSource.h"
#include "../TorvuDataRepositoryLib/BenchStaging.h"

#include "viewmodels/BarGraphViewModel.h"
#include "viewmodels/GISMapViewModel.h"
#include "viewmodels/MultiMeterViewModel.h"
#include "viewmodels/TableViewModel.h"
#include "request/JSONDocument.h"
#include "request/JSONText.h"

#include "Bundles/IDataBundle1D.h"
#include "Bundles/IDataBundlenD.h"
#include "DataSets/IDataEdit.h"
#include "DataSets/IDataInfo.h"
#include "Sources/IDataMeasurement.h"
#include "Formatting/ZNumberFormatter.h"
#include "Locale/ZLocaleSettings.h"
#include "Parameters/IDataParameterControl.h"
#include "Repository/ZDataRepository.h"

#include <benchmark/benchmark.h>

#include <QUuid>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Also the mark of the default table fixture: Fixture compares its row count with this value to
// pick the run number and to decide whether to build the meter. kManyRows must therefore stay
// different from it.
constexpr unsigned kRows = 1000;
constexpr unsigned kManyRows = 1000000;
constexpr int kColumns = 4;
// More bars than columns, so the columns repeat through b % kColumns: with 4 columns, bars 0, 4
// and 8 all read column 0.
constexpr int kBars = 12;
constexpr unsigned kTrackPoints = 100000;
constexpr unsigned kBarCount = 2000;
// Run numbers of their own: the repository is shared with nothing else here.
constexpr unsigned kRunNumber = 7;
// The long table has a number of its own because each Fixture prepares a new run id. MapFixture
// looks up its run by kRunNumber, and a second run under that number would leave the lookup with
// two candidates.
constexpr unsigned kLongTableRun = 8;

// NumPoints equals the row count and DataIndex is 0, so one request covers the whole table: for
// 1,000 rows it asks for rows 0 to 999.
std::string TableRead(unsigned rows)
{
    return "{\"Function\":5,\"DataIndex\":0,\"NumPoints\":" + std::to_string(rows)
           + ",\"RecordingMode\":1,\"GetStatistics\":false}";
}
const char* const kMeterRead = R"({"Function":7,"GetStatistics":false})";

// A recorded sensor measurement: value = scale * (row + 1) / 7 at every sample time.
class RecordedColumn : public BenchTimeRunSource
{
public:
    // The run id and the run number must belong together: callers pass the id that was prepared
    // under this number. The default number is the run shared by the short table, the meter and
    // the map.
    RecordedColumn(const QString& name, const ExperimentUID& run, double scale, unsigned rows = kRows,
                   unsigned runNumber = kRunNumber)
    {
        mLongName = name;
        QVector<ZDataValue> x(static_cast<int>(rows));
        QVector<ZDataValue> y(static_cast<int>(rows));
        for (unsigned i = 0; i < rows; ++i) {
            // Sample times rise by 0.01 from 0 and are the same in columns of equal length, so row
            // i of one column lines up with row i of another. The division by 7 gives mostly
            // endless fractions, which makes the formatters round: scale 1, row 0 is 0.142857...,
            // or "0.143" at three decimals.
            x[int(i)] = ZDataValue(0.01 * i);
            y[int(i)] = ZDataValue(scale * (i + 1) / 7.0);
        }
        // QVector shares its data on copy, so keeping the values here costs no second buffer
        // unless one of the copies is changed later.
        mMade = y;
        AddRunSet(run, runNumber, x, y)->SetName(QStringLiteral("Run 1"));
    }

    // The values as made, for the baselines.
    QVector<ZDataValue> mMade;
};

using Writer = rapidjson::PrettyWriter<rapidjson::StringBuffer>;

void Key(Writer& writer, const char* name)
{
    writer.Key(name);
}

// The envelope of the reply up to the inside of "result", and its end.
void StartReply(Writer& writer)
{
    writer.StartObject();
    writer.Key("jsonrpc");
    writer.String("2.0");
    // This id has to match the "b" given to JSONDocument in the reads, since the replies are
    // compared byte by byte. The same goes for the order in which keys are written here and in
    // each baseline.
    writer.Key("id");
    writer.String("b");
    writer.Key("result");
    writer.StartObject();
}

// Closes the two objects StartReply left open, first "result" and then the envelope. A baseline
// must have closed its own arrays and objects before calling this.
void EndReply(Writer& writer)
{
    writer.EndObject();
    writer.EndObject();
}

// A text as the product writes it: short ASCII through a buffer on the stack, the rest through UTF-8.
void Text(Writer& writer, const QString& text)
{
    // The bytes need to live only for the length of the callback: the writer puts them into its
    // output buffer before String returns. The length is passed along, so no terminating zero is
    // searched for.
    JSONText::WithUtf8(text, [&writer](const char* bytes, rapidjson::SizeType n) { writer.String(bytes, n); });
}

// Every text through a UTF-8 copy on the heap, as the baselines were first written.
void HeapText(Writer& writer, const QString& text)
{
    // The copy is held in a named variable so that the pointer from constData stays valid while
    // the writer reads it.
    const QByteArray bytes = text.toUtf8();
    writer.String(bytes.constData(), rapidjson::SizeType(bytes.size()));
}

using TextRoute = void (*)(Writer&, const QString&);

// Stages the recorded columns and puts a table, and for the default size a meter, on top of them.
// Table() and Meter() read through the view models, while the baselines write from mMade. All
// requests and formatters are prepared in the constructor, so the reads do no set-up work.
struct Fixture
{
    // The table over columns of rows each; the meter comes with the first.
    explicit Fixture(unsigned rows = kRows) : mRows(rows)
    {
        UseStagingFolder();
        // A fixed point as decimal separator keeps the texts independent of the machine's locale.
        // It is set before the formatter below is made and before any value is formatted.
        ZLocaleSettings::sLocaleSettingsInstance.SetApplicationDecimalPoint(QStringLiteral("."));
        ZNumberFormatter::UpdateCurrentDecimalPoint();
        ZDataRepository& repository = StagedRepository();
        const ExperimentUID run(QUuid::createUuid());
        const unsigned runNumber = rows == kRows ? kRunNumber : kLongTableRun;
        repository.PrepareNewRunParameters(run, runNumber, QStringLiteral("Run 1"));
        ZNumberFormatter formatter;
        // Three fixed decimals for all columns: the last value of column 3 in the short table is 4
        // * 1000 / 7 = 571.42857..., written as "571.429".
        formatter.SetNumericOutputFormatMode(FixedDecimals);
        formatter.SetFixedPrecision(3);
        std::string list = "[";
        for (int c = 0; c < kColumns; ++c) {
            // The row count is part of the name, so the columns of the short and the long table
            // can be told apart in the one repository. The scale c + 1 gives each column different
            // values, so swapped columns would show in the comparison.
            auto* column = new RecordedColumn(QStringLiteral("Column %1 of %2").arg(c).arg(rows), run, c + 1.0, rows,
                                              runNumber);
            column->SetNumberFormatter(formatter);
            repository.AddDataSource(column);
            mColumns.push_back(column);
            // The comma goes before each entry but the first, which keeps the list valid JSON
            // without a trailing comma. The id is written with braces, the same form the meter and
            // map requests use.
            list += std::string(c ? "," : "") + "{\"ColumnIndex\":" + std::to_string(c) + ",\"MeasurementEUID\":\""
                    + column->GetID().toString(QUuid::WithBraces).toStdString()
                    + "\",\"UnitType\":0,\"RunNumber\":" + std::to_string(runNumber) + "}";
        }
        list += "]";

        mTable = std::make_unique<TableViewModel>(ExperimentUID(QUuid::createUuid()));
        // Connects the columns through the same request entry as the reads. It has to come before
        // the alignment and before the formatters are fetched, as both work on the connected
        // inputs.
        Request(*mTable, "{\"Function\":12,\"ConnectionInfoList\":" + list + "}");
        // No event loop runs here: the rows are aligned at once.
        mTable->GetDataBundle()->CompleteAlignment(rows, false);
        // Parsed once and kept, so the timed read measures handling the request and writing the
        // reply but not parsing the request.
        JSONText::Parse(mTableParams, TableRead(rows));
        // The formatters are taken from the bundle instead of reusing the one set above, so the
        // baseline formats with what the table holds for each input. Position c in the vector is
        // input c.
        for (int c = 0; c < kColumns; ++c)
            mTableFormatters.push_back(mTable->GetDataBundle()->GetCurrentNumberFormatterForInput(unsigned(c)));
        // The long fixture stops here: its mMeter stays null and its meter formatters stay empty,
        // so Meter() and MeterBaseline() may be called on the default fixture only.
        if (rows != kRows)
            return;
        mMeter = std::make_unique<MultiMeterViewModel>(ExperimentUID(QUuid::createUuid()));
        // The list is left open in this string; its closing bracket is the first character of the
        // text added in the request below. Entry b names column b % kColumns, and MeterBaseline
        // repeats that rule to find the value for bar b.
        std::string ids = "[";
        for (int b = 0; b < kBars; ++b)
            ids += std::string(b ? ",\"" : "\"")
                   + mColumns[size_t(b % kColumns)]->GetID().toString(QUuid::WithBraces).toStdString() + "\"";
        Request(*mMeter, "{\"Function\":6,\"MeasurementIDList\":" + ids
                             + "],\"UnitTypeList\":[0],\"RunNumber\":" + std::to_string(kRunNumber) + "}");
        // Parsed once, like the table's request. The loop below then collects one formatter per
        // bar in the order of GetBars(), and MeterBaseline relies on that being the order of the
        // ids in the list.
        JSONText::Parse(mMeterParams, kMeterRead);
        // The formatters the meter formats with.
        for (ZData::IDataBundle1D* bar : mMeter->GetBars())
            mMeterFormatters.push_back(bar->GetCurrentNumberFormatterForInput(0));
    }

    // Used for set-up, where parsing the text on each call does not matter. It is static so that
    // the map and bar fixtures can send requests to their own view models. The result is a string
    // of its own and outlives the local reply.
    static std::string Request(ViewModelBase& model, const std::string& params)
    {
        rapidjson::Document document;
        JSONText::Parse(document, params);
        JSONDocument reply("b");
        model.HandleRequest(document, reply);
        return reply.GetString();
    }

    // The timed read starts a new reply on each call, so nothing written by an earlier iteration
    // is left in it. Like the baseline it returns a std::string, so both sides pay for producing
    // one.
    std::string Table()
    {
        JSONDocument reply("b");
        mTable->HandleRequest(mTableParams, reply);
        return reply.GetString();
    }
    std::string Meter()
    {
        JSONDocument reply("b");
        mMeter->HandleRequest(mMeterParams, reply);
        return reply.GetString();
    }

    // The table's reply, by hand.
    std::string TableBaseline(TextRoute write = Text)
    {
        rapidjson::StringBuffer buffer;
        Writer writer(buffer);
        StartReply(writer);
        Key(writer, "TableDataInfo");
        writer.StartObject();
        Key(writer, "DataExists");
        writer.Bool(true);
        Key(writer, "DataIsEmpty");
        writer.Bool(false);
        Key(writer, "FirstDataIndex");
        writer.Uint(0);
        Key(writer, "LastDataIndex");
        // The last index is inclusive: 1,000 rows give 999. mRows is unsigned and has to be at
        // least 1 here, or the subtraction would wrap around.
        writer.Uint(mRows - 1);
        Key(writer, "AlignedSize");
        // Asked from the bundle, whereas MaximumSize and the column counts come from the number of
        // rows the columns were filled with.
        writer.Uint(mTable->GetDataBundle()->GetAlignedDataSize());
        Key(writer, "MaximumSize");
        writer.Uint(mRows);
        Key(writer, "ColumnCounts");
        writer.StartArray();
        for (int c = 0; c < kColumns; ++c)
            writer.Uint(mRows);
        writer.EndArray();
        Key(writer, "TableData");
        writer.StartArray();
        // The data is laid out by column: the outer array has one entry per column, the inner one
        // a text per row. Column 1, row 6 is 2 * 7 / 7 = 2, written as "2.000".
        for (int c = 0; c < kColumns; ++c) {
            const QVector<ZDataValue>& values = mColumns[size_t(c)]->mMade;
            writer.StartArray();
            // One text object serves the whole column and is filled again for each value, so the
            // loop does not construct a new one per cell.
            ZStringValue text;
            for (const ZDataValue& value : values) {
                text.FormatDataValue(value, mTableFormatters[size_t(c)]);
                write(writer, text.GetText());
            }
            writer.EndArray();
        }
        writer.EndArray();
        writer.EndObject();
        EndReply(writer);
        return buffer.GetString();
    }

    // The meter's reply, by hand.
    std::string MeterBaseline(TextRoute write = Text)
    {
        rapidjson::StringBuffer buffer;
        Writer writer(buffer);
        StartReply(writer);
        Key(writer, "MultiMeterDataValues");
        writer.StartArray();
        for (int b = 0; b < kBars; ++b) {
            RecordedColumn* column = mColumns[size_t(b % kColumns)];
            // The current value of a recorded column is its last row, so the column must not be
            // empty. Bar 5 shows column 1, whose last of 1,000 values is 2 * 1000 / 7 = 285.714...
            const ZDataValue& value = column->mMade.constLast();
            ZStringValue text;
            text.FormatDataValue(value, mMeterFormatters[size_t(b)]);
            writer.StartObject();
            Key(writer, "MeasurementEUID");
            // The id takes the chosen text route as well, so the two baselines differ in two texts
            // per bar, 24 for the whole meter.
            write(writer, column->GetID().toString(QUuid::WithBraces));
            Key(writer, "YDataString");
            write(writer, text.GetText());
            Key(writer, "YDataValue");
            // The number is written unrounded next to its rounded text: column 0 gives "142.857"
            // as text and 142.857142... as value.
            writer.Double(value.GetValue());
            Key(writer, "YStatString");
            // The request asks for no statistics, and the reply still carries the key with an
            // empty text.
            writer.String("");
            writer.EndObject();
        }
        writer.EndArray();
        EndReply(writer);
        return buffer.GetString();
    }

    unsigned mRows;
    // Plain pointers, handed to the repository with AddDataSource. The fixture does not delete
    // them, and the baselines need them alive for as long as they read mMade.
    std::vector<RecordedColumn*> mColumns;
    std::unique_ptr<TableViewModel> mTable;
    // Null in the long fixture.
    std::unique_ptr<MultiMeterViewModel> mMeter;
    rapidjson::Document mTableParams;
    rapidjson::Document mMeterParams;
    // Indexed by column.
    std::vector<ZNumberFormatter> mTableFormatters;
    // Indexed by bar, not by column, so it has kBars entries although the bars share four columns.
    std::vector<ZNumberFormatter> mMeterFormatters;
};

// Declared ahead of its definition because the map and bar fixtures below call it in their
// constructors.
Fixture& Shared();

// The map over three recorded columns of one run: longitude, latitude and the attached measurement.
struct MapFixture
{
    // May be built for several sizes side by side. All sizes record into the same run, and the
    // point count in the column names tells them apart.
    explicit MapFixture(unsigned points = kTrackPoints) : mPoints(points)
    {
        // The staged repository and the run come with the first fixture.
        Shared();
        ZDataRepository& repository = StagedRepository();
        // Shared() has prepared this run, so its id can be found by number. The columns must be
        // recorded under that id, because the map's requests name the run by number.
        const ExperimentUID run = ZData::RunParameterControl()->GetUniqueRunGroupID(kRunNumber);
        ZNumberFormatter formatter;
        formatter.SetNumericOutputFormatMode(FixedDecimals);
        // Five decimals here against three in the table: the first longitude is 2 / 7 =
        // 0.285714..., written as "0.28571". The values are not kept within degrees; the latitude
        // 3 * (row + 1) / 7 passes 90 at row 210.
        formatter.SetFixedPrecision(5);
        for (int c = 0; c < 3; ++c) {
            auto* column = new RecordedColumn(QStringLiteral("Track %1 of %2").arg(c).arg(points), run, c + 2.0,
                                              points);
            column->SetNumberFormatter(formatter);
            repository.AddDataSource(column);
            mColumns.push_back(column);
        }
        mMap = std::make_unique<GISMapViewModel>(ExperimentUID(QUuid::createUuid()));
        // Longitude and latitude go straight to inputs 0 and 1 of the bundle, without a request.
        // The third column is attached by the request that follows and is read as input 2 from
        // then on.
        for (unsigned input = 0; input < 2; ++input)
            mMap->GetDataBundle()->ConnectInputToData(
                    input, repository.GetDataToken(mColumns[input]->GetID(), run, ZData::UnitType::Enum(0)));
        Fixture::Request(*mMap, "{\"Function\":2,\"MeasurementEUID\":\""
                                        + mColumns[2]->GetID().toString(QUuid::WithBraces).toStdString()
                                        + "\",\"UnitType\":0,\"RunNumber\":" + std::to_string(kRunNumber) + "}");
        // As in the table, the rows are aligned at once. This comes after all three inputs are
        // connected, so that a row holds a longitude, a latitude and the attached value.
        mMap->GetDataBundle()->CompleteAlignment(points, false);
        // The read names only the run and gives no range; its reply holds all the points.
        JSONText::Parse(mParams, "{\"Function\":4,\"RunNumber\":" + std::to_string(kRunNumber) + "}");
        for (unsigned input = 0; input < 3; ++input)
            mFormatters.push_back(mMap->GetDataBundle()->GetCurrentNumberFormatterForInput(input));
    }

    std::string Map()
    {
        JSONDocument reply("b");
        mMap->HandleRequest(mParams, reply);
        return reply.GetString();
    }

    // The map's reply, by hand.
    std::string MapBaseline(TextRoute write = Text)
    {
        // Entry i has the number key and the text key of input i. The order is shared with values
        // and mFormatters, and it also sets the order of the keys within a point, so the three
        // must change together.
        static const char* const kKeys[3][2] = {{"Longitude", "LongitudeFormatted"},
                                                {"Latitude", "LatitudeFormatted"},
                                                {"AttachedMeasurementValue", "AttachedMeasurementFormatted"}};
        const QVector<ZDataValue>* values[3] = {&mColumns[0]->mMade, &mColumns[1]->mMade, &mColumns[2]->mMade};
        rapidjson::StringBuffer buffer;
        Writer writer(buffer);
        StartReply(writer);
        Key(writer, "Data");
        writer.StartArray();
        // The starting values are the far ends of the range, so the first point replaces both.
        // Only the attached measurement is followed, not the coordinates. Its values rise with the
        // row, so 100,000 points give 4 / 7 as minimum, "0.57143", and 400000 / 7 as maximum,
        // "57142.85714".
        double minimum = DBL_MAX;
        double maximum = -DBL_MAX;
        ZStringValue text;
        for (int row = 0; row < values[0]->size(); ++row) {
            writer.StartObject();
            for (unsigned input = 0; input < 3; ++input) {
                const ZDataValue& value = values[input]->at(row);
                Key(writer, kKeys[input][0]);
                writer.Double(value.GetValue());
                Key(writer, kKeys[input][1]);
                text.FormatDataValue(value, mFormatters[input]);
                write(writer, text.GetText());
            }
            Key(writer, "IsValueEmpty");
            // Constant, since the columns are filled with a number in each row.
            writer.Bool(false);
            writer.EndObject();
            minimum = std::min(minimum, values[2]->at(row).GetValue());
            maximum = std::max(maximum, values[2]->at(row).GetValue());
        }
        writer.EndArray();
        Key(writer, "HasMoreData");
        // The whole run is in this one reply, so nothing is left to fetch.
        writer.Bool(false);
        Key(writer, "RunNumber");
        writer.Uint(kRunNumber);
        Key(writer, "MinValue");
        writer.Double(minimum);
        Key(writer, "MinValueFormatted");
        // The limits are plain doubles and go through FormatString, but with the formatter of
        // input 2, so they look like the attached values in the points.
        write(writer, mFormatters[2].FormatString(minimum));
        Key(writer, "MaxValue");
        writer.Double(maximum);
        Key(writer, "MaxValueFormatted");
        write(writer, mFormatters[2].FormatString(maximum));
        EndReply(writer);
        return buffer.GetString();
    }

    unsigned mPoints;
    // In input order: longitude, latitude, attached measurement.
    std::vector<RecordedColumn*> mColumns;
    std::unique_ptr<GISMapViewModel> mMap;
    rapidjson::Document mParams;
    std::vector<ZNumberFormatter> mFormatters;
};

// A bar graph on its shared default measurements: 2,000 typed labels and values in run 1.
struct BarFixture
{
    // Each request here needs an id from the reply before it: the plot area leads to the axes, and
    // the Y axis to the connected bar list. After that the labels and values are typed in, the
    // rows aligned and the read request built. If a step fails, the constructor returns early and
    // leaves the later members as they were initialised.
    BarFixture()
    {
        Shared();
        mBars = std::make_unique<BarGraphViewModel>(ExperimentUID(QUuid::createUuid()));
        rapidjson::Document area;
        JSONText::Parse(area, Fixture::Request(*mBars, R"({"Function":39,"PlotAreaID":null})"));
        if (!area.HasMember("result"))
            return;
        const std::string areaID = JSONText::StringMember(area["result"], "PlotAreaID");
        rapidjson::Document axes;
        JSONText::Parse(axes, Fixture::Request(*mBars, "{\"Function\":32,\"XAxisID\":null,\"YAxisID\":null,"
                                                       "\"PlotAreaID\":\"" + areaID + "\"}"));
        // The default measurements are static members of the view model class, not of this
        // instance. They are looked at after the area and axes requests have run.
        if (!axes.HasMember("result") || BarGraphViewModel::sDefaultUEDMeasurementY.isNull()) {
            std::fprintf(stderr, "bar fixture: no default measurements\n");
            return;
        }
        const std::string yAxis = JSONText::StringMember(axes["result"], "YAxisID");
        // The defaults' data sets of the newest run (the staged repository has runs of its own).
        ZData::IDataInfo* labelSet = RunSet(BarGraphViewModel::sDefaultUEDMeasurementX);
        ZData::IDataInfo* valueSet = RunSet(BarGraphViewModel::sDefaultUEDMeasurementY);
        if (!labelSet || !valueSet) {
            std::fprintf(stderr, "bar fixture: the default measurements have no run data set\n");
            return;
        }
        // The run number comes from the value data set and not from kRunNumber, because the
        // defaults keep runs of their own.
        const unsigned int run = valueSet->GetDataGroupNumber();
        rapidjson::Document connected;
        JSONText::Parse(connected, Fixture::Request(*mBars, "{\"Function\":4,\"RunNumber\":" + std::to_string(run)
                                                                + ",\"AxisID\":\"" + yAxis + "\"}"));
        // This id is used twice: as the key to find the bundle, and in the read request.
        const std::string bars = connected.HasMember("result")
                                         ? JSONText::StringMember(connected["result"], "DataInterfaceID")
                                         : std::string();
        mLabels = Run(BarGraphViewModel::sDefaultUEDMeasurementX);
        mValues = Run(BarGraphViewModel::sDefaultUEDMeasurementY);
        // The edits are opened on the data sets found above, so the labels and values are typed
        // into the run that was just connected.
        ZData::IDataEdit* labels = Edit(BarGraphViewModel::sDefaultUEDMeasurementX, labelSet);
        ZData::IDataEdit* values = Edit(BarGraphViewModel::sDefaultUEDMeasurementY, valueSet);
        if (!labels || !values || !mLabels || !mValues || bars.empty()) {
            std::fprintf(stderr, "bar fixture: no bar list to read\n");
            return;
        }
        // Label and value of bar i share index i and coordinate i, which pairs them. The labels
        // count from 1, so index 0 is "Bar 1". The values go from -100 in steps of 0.25, reach 0
        // at i = 400 and end at 399.75 for i = 1999; quarters are exact in binary, so no rounding
        // error comes in.
        for (unsigned i = 0; i < kBarCount; ++i) {
            labels->SetDataAtIndex(i, ZDataValue(double(i)), ZStringValue(QStringLiteral("Bar %1").arg(i + 1)));
            mMade.append(ZDataValue(0.25 * i - 100.0));
            values->SetDataAtIndex(i, ZDataValue(double(i)), mMade.constLast());
        }
        // An id without a bundle gives null, which is why the steps below test mBundle.
        mBundle = mBars->GetBundles().value(ExperimentUID(QString::fromStdString(bars)), nullptr);
        // No event loop runs here: the rows are aligned at once.
        mBars->GetLabelBundle()->CompleteAlignment(kBarCount, false);
        if (mBundle)
            mBundle->CompleteAlignment(kBarCount, false);
        // The read names a first index but no count, and starts at the first bar.
        JSONText::Parse(mParams, "{\"Function\":7,\"AxisID\":\"" + yAxis + "\",\"DataInterfaceID\":\"" + bars
                                         + "\",\"BeginDataIndex\":0}");
        // Input 1 carries the values, and its formatter writes YDataStrings in the baseline.
        // Without a bundle the default-constructed formatter stays in place.
        if (mBundle)
            mFormatter = mBundle->GetCurrentNumberFormatterForInput(1);
    }

    static ZData::IDataMeasurement* Measurement(const ExperimentUID& id)
    {
        return StagedRepository().GetDataMeasurement(id);
    }
    // Picks the run data set with the highest group number: for runs 1, 3 and 2 it returns 3. Sets
    // of other groups are passed over, and the result is null when the measurement is missing or
    // has no run set.
    static ZData::IDataInfo* RunSet(const ExperimentUID& id)
    {
        ZData::IDataMeasurement* measurement = Measurement(id);
        if (!measurement)
            return nullptr;
        // The list is walked through qAsConst, since a plain range loop over a non-const Qt list
        // could detach it and copy its contents.
        QList<ZData::IDataInfo*> sets;
        measurement->GetDataSetList(sets, ZData::DataSetFilter::NormalSets);
        ZData::IDataInfo* newest = nullptr;
        for (ZData::IDataInfo* set : qAsConst(sets))
            if (set && set->GetDataGroup() == ZData::DataParameter::DataGroup::Run
                && (!newest || set->GetDataGroupNumber() > newest->GetDataGroupNumber()))
                newest = set;
        return newest;
    }
    // Returns null when either the measurement or the set is missing, so the caller can pass on
    // the result of RunSet and test once at the end.
    static ZData::IDataEdit* Edit(const ExperimentUID& id, ZData::IDataInfo* set)
    {
        ZData::IDataMeasurement* measurement = Measurement(id);
        return measurement && set ? measurement->GetDataEdit(set->GetSetID()) : nullptr;
    }
    static ZData::IDataRead* Run(const ExperimentUID& id)
    {
        ZData::IDataMeasurement* measurement = Measurement(id);
        return measurement ? measurement->GetLatestData(ZData::DataParameter::DataGroup::Run) : nullptr;
    }

    std::string Bars()
    {
        JSONDocument reply("b");
        mBars->HandleRequest(mParams, reply);
        return reply.GetString();
    }

    // The bar list by hand: the values typed, held in memory as numbers, and their texts.
    std::string BarsBaseline(TextRoute write = Text)
    {
        // Without the two data sets there is nothing to compare, and an empty string cannot equal
        // a JSON reply.
        if (!mLabels || !mValues)
            return std::string();
        const QVector<ZDataValue>& values = mMade;
        rapidjson::StringBuffer buffer;
        Writer writer(buffer);
        StartReply(writer);
        Key(writer, "YDataStrings");
        writer.StartArray();
        ZStringValue text;
        // Two passes over the same values, because the reply puts all texts in one array and all
        // numbers in a second. The labels are not part of this reply.
        for (const ZDataValue& value : values) {
            text.FormatDataValue(value, mFormatter);
            write(writer, text.GetText());
        }
        writer.EndArray();
        Key(writer, "YDataValues");
        writer.StartArray();
        for (const ZDataValue& value : values)
            writer.Double(value.GetValue());
        writer.EndArray();
        Key(writer, "NextDataPointIndex");
        writer.Int(0);
        EndReply(writer);
        return buffer.GetString();
    }

    std::unique_ptr<BarGraphViewModel> mBars;
    // Looked up in mBars and not owned here; null until the bar list is connected.
    ZData::IDataBundle* mBundle = nullptr;
    // This and mValues are only tested for null, as a sign that the run has data. The baseline
    // takes its numbers from mMade.
    ZData::IDataRead* mLabels = nullptr;
    ZData::IDataRead* mValues = nullptr;
    // The values typed into the bar column.
    QVector<ZDataValue> mMade;
    rapidjson::Document mParams;
    ZNumberFormatter mFormatter;
};

// Built on the first call and kept behind a plain pointer, so the end of static lifetime does not
// destroy it; the function given to ReleaseAtEnd does. Callers get the same fixture each time and
// must not change it, since checks and timings share it.
Fixture& Shared()
{
    static Fixture* fixture = [] {
        auto* made = new Fixture;
        // The view models give their bundles back while the repository still runs.
        OstranaBench::ReleaseAtEnd([made] { delete made; });
        return made;
    }();
    return *fixture;
}

MapFixture& SharedMap(unsigned points = kTrackPoints)
{
    static std::map<unsigned, MapFixture*> fixtures;
    // A new key starts with a null pointer, which marks a size not built yet. The reference stays
    // valid because std::map does not move its entries, and it is set only once the fixture is
    // complete.
    MapFixture*& fixture = fixtures[points];
    if (!fixture) {
        auto* made = new MapFixture(points);
        OstranaBench::ReleaseAtEnd([made] { delete made; });
        fixture = made;
    }
    return *fixture;
}

// The table over the long columns, staged only for the cases that read it.
Fixture& SharedLongTable()
{
    static Fixture* fixture = [] {
        // The default fixture comes first, so its run is prepared before the long one. The row
        // count passed below makes the constructor choose kLongTableRun and skip the meter.
        Shared();
        auto* made = new Fixture(kManyRows);
        OstranaBench::ReleaseAtEnd([made] { delete made; });
        return made;
    }();
    return *fixture;
}

BarFixture& SharedBars()
{
    static BarFixture* fixture = [] {
        auto* made = new BarFixture;
        OstranaBench::ReleaseAtEnd([made] { delete made; });
        return made;
    }();
    return *fixture;
}

// On a difference it prints a window of up to 120 bytes that begins at most 60 before the first
// unequal byte: a difference at byte 100 shows bytes 40 to 159. If one text is the start of the
// other, the difference is at the shorter one's end, so the start of the window lies within both.
bool Same(const char* what, const std::string& ours, const std::string& base)
{
    if (ours == base)
        return true;
    size_t at = 0;
    while (at < ours.size() && at < base.size() && ours[at] == base[at])
        ++at;
    const size_t from = at > 60 ? at - 60 : 0;
    std::fprintf(stderr, "%s replies differ at byte %zu:\nours     \"%s\"\nbaseline \"%s\"\n", what, at,
                 ours.substr(from, 120).c_str(), base.substr(from, 120).c_str());
    return false;
}

// The time of one request, from the iterations (one request each).
void PerRequest(benchmark::State& state)
{
    // As a rate the count is divided by the measured time, and inverted it becomes seconds per
    // request: 2,000 iterations in one second show as 500 microseconds. It has to be set after the
    // loop, because iterations() is 0 before it starts.
    state.counters["per_request"] = benchmark::Counter(double(state.iterations()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

OSTRANA_BENCH_CHECK("the table read and its hand loop write the same reply")
{
    Fixture& fixture = Shared();
    const std::string ours = fixture.Table();
    // The key is looked for first, so a reply without table data fails at once without printing a
    // comparison.
    return ours.find("\"TableData\"") != std::string::npos && Same("table", ours, fixture.TableBaseline());
}

OSTRANA_BENCH_CHECK("the meter read and its hand loop write the same reply")
{
    Fixture& fixture = Shared();
    return Same("meter", fixture.Meter(), fixture.MeterBaseline());
}

OSTRANA_BENCH_CHECK("the map's whole run and its hand loop write the same reply")
{
    MapFixture& fixture = SharedMap();
    const std::string ours = fixture.Map();
    return ours.find("\"AttachedMeasurementFormatted\"") != std::string::npos
           && Same("map", ours, fixture.MapBaseline());
}

OSTRANA_BENCH_CHECK("the bar list and its hand loop write the same reply")
{
    BarFixture& fixture = SharedBars();
    // A full reply has 4,002 commas: 1,999 inside each of the two arrays, two between the three
    // members of "result" and two in the envelope. The comparison then covers each byte.
    const std::string ours = fixture.Bars();
    // Every bar is there: a comma after each text and each number but the last.
    return std::count(ours.begin(), ours.end(), ',') >= 2 * int(kBarCount) && Same("bars", ours, fixture.BarsBaseline());
}

namespace {

// The long cases' fixtures are staged when they run, and checked there before any timing.
MapFixture& CheckedMap(benchmark::State& state, unsigned points)
{
    // Building the fixture and comparing the replies happen before the timing loop and are not
    // measured. The library may call a benchmark function several times to settle on an iteration
    // count, and the set of fixtures seen keeps the costly comparison to one per fixture, shared
    // by the three variants. After SkipWithError the loop in TimeRead runs no iterations.
    MapFixture& fixture = SharedMap(points);
    static std::set<const MapFixture*> checked;
    if (!checked.count(&fixture)) {
        if (!Same("map", fixture.Map(), fixture.MapBaseline()))
            state.SkipWithError("the read and its hand loop write different replies");
        checked.insert(&fixture);
    }
    return fixture;
}

Fixture& CheckedTable(benchmark::State& state, unsigned rows)
{
    // Any count other than kRows leads to the long table, which holds kManyRows rows, so those two
    // are the only counts to pass.
    Fixture& fixture = rows == kRows ? Shared() : SharedLongTable();
    static std::set<const Fixture*> checked;
    if (!checked.count(&fixture)) {
        if (!Same("table", fixture.Table(), fixture.TableBaseline()))
            state.SkipWithError("the read and its hand loop write different replies");
        checked.insert(&fixture);
    }
    return fixture;
}

// The time of one row (a track point, or a table row of all columns), from the iterations (one read each).
void PerPoint(benchmark::State& state, unsigned points)
{
    // The count is made a double before it is multiplied, so large products do not overflow an
    // integer. Ten reads of 1,000,000 rows in two seconds show as 200 nanoseconds per row.
    state.counters["per_point"] = benchmark::Counter(double(state.iterations()) * points,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Times one read, counting its allocations.
template <typename Read>
void TimeRead(benchmark::State& state, Read read)
{
    // Lives until the function returns and so spans the whole loop. Fixtures must be ready before
    // this point, or their allocations would be counted too.
    OstranaBench::AllocationCounter allocations(state);
    // The result is handed to DoNotOptimize so the compiler cannot drop the read. The returned
    // string is freed within the iteration, which puts that cost into the time of both sides.
    for (auto _ : state)
        benchmark::DoNotOptimize(read());
}

// The size is a template argument, so each size is a benchmark of its own, and the same number
// selects the fixture and divides the time.
template <unsigned Points>
void BM_MapRun_Baseline(benchmark::State& state)
{
    MapFixture& fixture = CheckedMap(state, Points);
    TimeRead(state, [&] { return fixture.MapBaseline(); });
    PerPoint(state, Points);
}

// The same loop as the baseline above with only the text route changed, so the gap between the two
// is the cost of the heap copies.
template <unsigned Points>
void BM_MapRun_BaselineDefault(benchmark::State& state)
{
    MapFixture& fixture = CheckedMap(state, Points);
    TimeRead(state, [&] { return fixture.MapBaseline(HeapText); });
    PerPoint(state, Points);
}

template <unsigned Points>
void BM_MapRun_Ostrana(benchmark::State& state)
{
    MapFixture& fixture = CheckedMap(state, Points);
    TimeRead(state, [&] { return fixture.Map(); });
    PerPoint(state, Points);
}

template <unsigned Rows>
void BM_TableRead_Baseline(benchmark::State& state)
{
    Fixture& fixture = CheckedTable(state, Rows);
    TimeRead(state, [&] { return fixture.TableBaseline(); });
    PerPoint(state, Rows);
}

template <unsigned Rows>
void BM_TableRead_BaselineDefault(benchmark::State& state)
{
    Fixture& fixture = CheckedTable(state, Rows);
    TimeRead(state, [&] { return fixture.TableBaseline(HeapText); });
    PerPoint(state, Rows);
}

template <unsigned Rows>
void BM_TableRead_Ostrana(benchmark::State& state)
{
    Fixture& fixture = CheckedTable(state, Rows);
    TimeRead(state, [&] { return fixture.Table(); });
    PerPoint(state, Rows);
}

// The meter exists only in the default fixture, which the check above has already compared, so no
// checking step is needed here.
void BM_MeterRead_Baseline(benchmark::State& state)
{
    Fixture& fixture = Shared();
    TimeRead(state, [&] { return fixture.MeterBaseline(); });
    PerRequest(state);
}

void BM_MeterRead_BaselineDefault(benchmark::State& state)
{
    Fixture& fixture = Shared();
    TimeRead(state, [&] { return fixture.MeterBaseline(HeapText); });
    PerRequest(state);
}

void BM_MeterRead_Ostrana(benchmark::State& state)
{
    Fixture& fixture = Shared();
    TimeRead(state, [&] { return fixture.Meter(); });
    PerRequest(state);
}

// The time of one bar, from the iterations (the whole list each).
void PerBar(benchmark::State& state)
{
    // One iteration reads all 2,000 bars: one millisecond per read shows as 500 nanoseconds per
    // bar.
    state.counters["per_bar"] = benchmark::Counter(double(state.iterations()) * kBarCount,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_BarRead_Baseline(benchmark::State& state)
{
    BarFixture& fixture = SharedBars();
    TimeRead(state, [&] { return fixture.BarsBaseline(); });
    PerBar(state);
}

void BM_BarRead_BaselineDefault(benchmark::State& state)
{
    BarFixture& fixture = SharedBars();
    TimeRead(state, [&] { return fixture.BarsBaseline(HeapText); });
    PerBar(state);
}

void BM_BarRead_Ostrana(benchmark::State& state)
{
    BarFixture& fixture = SharedBars();
    TimeRead(state, [&] { return fixture.Bars(); });
    PerBar(state);
}

} // namespace

// The three variants of a read share the part of the name before the last slash, so a filter on
// that part runs them together. The names given here replace those made from the function and its
// template argument.
BENCHMARK_TEMPLATE(BM_TableRead_Baseline, kRows)->Name("TableRead/Baseline")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_TableRead_BaselineDefault, kRows)
    ->Name("TableRead/BaselineDefault")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_TableRead_Ostrana, kRows)->Name("TableRead/Ostrana")->Unit(benchmark::kMicrosecond);
// The million-row columns are staged when the first of these three runs, so a filter that leaves
// them out also saves building them.
BENCHMARK_TEMPLATE(BM_TableRead_Baseline, kManyRows)->Name("TableRead/1e6/Baseline")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_TableRead_BaselineDefault, kManyRows)
    ->Name("TableRead/1e6/BaselineDefault")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_TableRead_Ostrana, kManyRows)->Name("TableRead/1e6/Ostrana")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeterRead_Baseline)->Name("MeterRead/Baseline")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MeterRead_BaselineDefault)->Name("MeterRead/BaselineDefault")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MeterRead_Ostrana)->Name("MeterRead/Ostrana")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_MapRun_Baseline, kTrackPoints)->Name("MapRun/Baseline")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_MapRun_BaselineDefault, kTrackPoints)
    ->Name("MapRun/BaselineDefault")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_MapRun_Ostrana, kTrackPoints)->Name("MapRun/Ostrana")->Unit(benchmark::kMillisecond);
// Here kManyRows counts track points. This map is a second fixture beside the one of 100,000
// points and is likewise built on first use.
BENCHMARK_TEMPLATE(BM_MapRun_Baseline, kManyRows)->Name("MapRun/1e6/Baseline")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_MapRun_BaselineDefault, kManyRows)
    ->Name("MapRun/1e6/BaselineDefault")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_MapRun_Ostrana, kManyRows)->Name("MapRun/1e6/Ostrana")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BarRead_Baseline)->Name("BarRead/Baseline")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BarRead_BaselineDefault)->Name("BarRead/BaselineDefault")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BarRead_Ostrana)->Name("BarRead/Ostrana")->Unit(benchmark::kMicrosecond);
