/*
 * Reads the CSV files behind a measurement's runs into data sets. For each run entry the list
 * converters work out a run number and a local path, get the shared run from RunFor, create a data
 * set and pass it to the reader that fits. The readers take whole files through CsvLines, skip the
 * first line, and read values from the second field, either one line per sample or a pair of lines
 * per sample. A file is deleted once it has been read, so it can be converted only once.
 */
#include "Converters/OTK2ExperimentConvert.h"

#include "Adapters/ZUnitConverter.h"
#include "Enumerations/ZSensorID.h"
#include "Identifiers/ZExperimentUIDManager.h"
#include "JSON/JSONHelper.h"
#include "JSON/JSONHelper.h"
#include "Values/ZDataValue.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <climits>
#include <cmath>
#include <limits>

using ImportHelper::DataMeasurement;
using ImportHelper::RunParameters;

namespace {

// A piece of the run file's bytes; the file's text outlives it.
struct Bytes
{
    const char* data = nullptr;
    int size = 0;
};

// The lines of a run file, read whole: a line ends at "\n", a "\r" before it
// is dropped, and a last line without its "\n" counts when it is not empty.
class CsvLines
{
public:
    explicit CsvLines(QFile& file) : mText(file.readAll()), mAt(mText.constData()), mEnd(mAt + mText.size()) {}
    bool AtEnd() const { return mAt == mEnd; }
    Bytes Next()
    {
        const char* start = mAt;
        const char* eol = static_cast<const char*>(std::memchr(start, '\n', size_t(mEnd - start)));
        const char* stop = eol ? eol : mEnd;
        mAt = eol ? eol + 1 : mEnd;
        // The first test keeps stop[-1] inside the line when the line is empty. "3,4\r\n" comes
        // out as the three bytes "3,4".
        if (stop != start && stop[-1] == '\r')
            --stop;
        return Bytes{start, int(stop - start)};
    }

private:
    // Declared before the pointers because they are initialised from it, in declaration order.
    // Being const, it is not changed or reallocated, so the pointers and the Bytes handed out hold
    // while this object lives.
    const QByteArray mText;
    const char* mAt;
    const char* mEnd;
};

// At least two comma-separated fields.
bool Usable(const Bytes& line)
{
    return std::memchr(line.data, ',', size_t(line.size)) != nullptr;
}

Bytes SecondField(const Bytes& line)
{
    // "12,3.5,x" gives "3.5" and "12," gives an empty field. Without a comma the whole line would
    // come back, which is why callers test Usable first.
    const char* end = line.data + line.size;
    const char* first = static_cast<const char*>(std::memchr(line.data, ',', size_t(line.size)));
    const char* from = first ? first + 1 : line.data;
    const char* second = static_cast<const char*>(std::memchr(from, ',', size_t(end - from)));
    return Bytes{from, int((second ? second : end) - from)};
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// -?digits(.digits)?([eE][+-]?digits)?: a number every reader takes alike.
bool IsPlainNumber(const char* p, const char* end)
{
    if (p != end && *p == '-')
        ++p;
    // Moves p past a row of digits and tells whether there was at least one. That is how ".5" and
    // "5." are refused here and left to Qt's reading.
    const auto digits = [&] {
        const char* from = p;
        while (p != end && IsDigit(*p))
            ++p;
        return p != from;
    };
    if (!digits())
        return false;
    if (p != end && *p == '.') {
        ++p;
        if (!digits())
            return false;
    }
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p != end && (*p == '+' || *p == '-'))
            ++p;
        if (!digits())
            return false;
    }
    return p == end;
}

// In the C locale whatever the process locale is; not a number reads as 0.
// The written numbers take the short road; anything else (signs, words,
// numbers out of range) Qt's reading decides as before.
double Number(const Bytes& field)
{
    const char* p = field.data;
    const char* end = p + field.size;
    while (p != end && IsBlank(*p))
        ++p;
    while (end != p && IsBlank(end[-1]))
        --end;
    if (IsPlainNumber(p, end)) {
        double value = 0.0;
        const std::from_chars_result r = std::from_chars(p, end, value);
        // Checks that the whole field was used and the value is zero or a normal finite number.
        // 1e400 is out of range and 1e-310 lies below the smallest normal double, so both go on to
        // Qt.
        if (r.ec == std::errc() && r.ptr == end && std::isfinite(value)
            && (value == 0.0 || std::fabs(value) >= std::numeric_limits<double>::min()))
            return value;
    }
    bool ok = false;
    const double value = QByteArray(p, int(end - p)).toDouble(&ok);
    return ok ? value : 0.0;
}

// Converting a double outside the int range is undefined in C++, so such values are clamped first
// and NaN becomes row 0. Values in range are cut toward zero: 2.9 gives 2.
int Row(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= double(INT_MAX))
        return INT_MAX;
    if (value <= double(INT_MIN))
        return INT_MIN;
    return int(value);
}

// From the measurement's default unit to its base unit; values pass unchanged without one.
class ValueConverter
{
public:
    explicit ValueConverter(const DataMeasurement* measurement)
    {
        // A null measurement means no conversion; the numeric user-entered reader depends on this.
        if (!measurement)
            return;
        mUsed = true;
        mConverter.SetInUnit(ZData::UnitType::Enum(measurement->mDefaultUnit));
        mConverter.SetOutUnit(ZData::UnitType::Enum(measurement->mBaseUnit));
    }
    double operator()(double y) const
    {
        if (!mUsed)
            return y;
        ZDataValue value(y);
        mConverter.ConvertDataValueOut(value);
        // A result with no real value is stored as NaN, so the sample keeps its place in the set.
        return value.IsImaginary() ? std::numeric_limits<double>::quiet_NaN() : value.GetValue();
    }

private:
    ZUnitConverter mConverter;
    bool mUsed = false;
};

// The next pair of usable lines, the first giving the independent value;
// false at the end of the file. Short lines are reported and skipped, and a
// last line without its partner is dropped.
template <typename Report>
bool NextPair(CsvLines& lines, Bytes& a, Bytes& b, Report report)
{
    if (lines.AtEnd())
        return false;
    a = lines.Next();
    // Looks for the first line of the pair. It stops at the end of the file even if the last line
    // is short, and the next test then ends the reading.
    while (!Usable(a) && !lines.AtEnd()) {
        report();
        a = lines.Next();
    }
    if (lines.AtEnd())
        return false;
    b = lines.Next();
    if (!Usable(b)) {
        // One report covers all short lines in a row before the partner. With "1,10", "bad" and
        // "1,5", the first and third lines form the pair.
        report();
        while (!Usable(b) && !lines.AtEnd())
            b = lines.Next();
        if (!Usable(b))
            return false;
    }
    return true;
}

bool IsPlainName(const QString& name)
{
    // "." and ".." name folders and not a file, and a null character would end the name early in
    // system calls.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QChar(0));
}

} // namespace

// Keeps just the last part of the stored path and looks for it in the workbook's own folder:
// "C:\data\run_M2_R3.csv" becomes that folder plus "/run_M2_R3.csv". An empty result means there
// is no usable file name or no conversion helper.
QString OTK2ExperimentConvert::RunFilePath(const std::string& dataFilePath)
{
    // Files written on other systems name their folders with "\".
    const QString path = QString::fromStdString(dataFilePath);
    // With neither separator both searches give -1, so the name starts at 0 and is the whole text.
    const int slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    const QString name = path.mid(slash + 1);
    if (!IsPlainName(name) || !mConversionHelper)
        return QString();
    return mConversionHelper->GetWorkbookConfigurationPath() + QLatin1Char('/') + name;
}

bool OTK2ExperimentConvert::IsRunFile(const QString& path)
{
    // Only regular files: a folder or a pipe of that name is not read and not deleted.
    return !path.isEmpty() && QFileInfo(path).isFile();
}

void OTK2ExperimentConvert::RemoveRunFile(const QString& path)
{
    if (IsRunFile(path))
        QFile::remove(path);
}

// Returns the run's number and sets the path. 0 means that neither the entry nor the file name
// gave a number, and callers skip such runs.
int OTK2ExperimentConvert::GetRunNumberAndFileName(const rapidjson::Value& run, QString& path)
{
    int number = JSONHelper::ReadInt(run, "runNumber", 0);
    const std::string dataFilePath = JSONHelper::ReadString(run, "dataFilePath", std::string());
    path = RunFilePath(dataFilePath);
    if (number != 0)
        return number;

    const QString whole = QString::fromStdString(dataFilePath);
    const QString name =
        whole.mid(std::max(whole.lastIndexOf(QLatin1Char('/')), whole.lastIndexOf(QLatin1Char('\\'))) + 1);
    const int e = name.indexOf(QStringLiteral(".csv"));
    const int r = name.indexOf(QStringLiteral("_R"));
    // "run_M2_R3.csv" has "_R" at 6 and ".csv" at 9, so the text between is "3" and the run number
    // is 4: names count from 0 and runs from 1. The test r > 5 requires something between "run_M"
    // and "_R".
    if (e > 0 && name.startsWith(QStringLiteral("run_M")) && r > 5 && r < e) {
        bool ok = false;
        // Text that is not a number counts as index 0 and gives run 1.
        const qlonglong index = name.mid(r + 2, e - r - 2).toLongLong(&ok);
        const qlonglong next = (ok ? index : 0) + 1;
        // A number past the int range counts as no number.
        number = (next > INT_MAX || next < INT_MIN) ? 1 : int(next);
    }
    return number;
}

// Finds the run with this number or creates it, so measurements that share a run number share one
// data set id. The first caller fixes the mode, period and numbering; later callers get the stored
// run and their arguments have no effect.
RunParameters::RunInfo OTK2ExperimentConvert::RunFor(int runNumber, int samplingMode, double period, bool numbering)
{
    RunParameters::RunInfo run;
    if (mRunParameters.GetRunInfo(unsigned(runNumber), run))
        return run;
    run = RunParameters::RunInfo();
    run.mRunNumber = quint32(runNumber);
    // The document's entry is not asked for a time here, so start and stop are both the moment of
    // conversion.
    run.mStartTime = QDateTime::currentDateTime();
    run.mStopTime = run.mStartTime;
    const QString format = mConversionHelper ? mConversionHelper->GetRunFormatString() : QStringLiteral("%1");
    // A format of "Run %1" and number 3 give "Run 3".
    run.mName = QString(format).replace(QStringLiteral("%1"), QString::number(runNumber));
    run.mDataSetID = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    run.mSamplingMode = samplingMode;
    run.mPeriod = period;
    run.mRunNumbering = numbering;
    mRunParameters.AddRun(run);
    return run;
}

bool OTK2ExperimentConvert::ConvertSensorMeasurementRunList(int sensorId, const rapidjson::Value& entry,
                                                            DataMeasurement* measurement)
{
    const rapidjson::Value* runs = JSONHelper::FindArray(entry, "runList");
    if (!runs || !measurement)
        return true;
    const int measurementId = JSONHelper::ReadInt(entry, "measurementId", -1);
    // Measurements 1 and 2 of a counting sensor are read as pairs even when the run is marked as
    // time-based.
    const bool periodicAllowed = !(ZData::SensorID::IsCountingSensor(sensorId)
                                   && (measurementId == 1 || measurementId == 2));
    for (const rapidjson::Value& runEntry : runs->GetArray()) {
        const bool timeBased = JSONHelper::ReadBool(runEntry, "isTimeBased", false);
        QString path;
        const int number = GetRunNumberAndFileName(runEntry, path);
        const double interval = JSONHelper::ReadNumber(runEntry, "timeInterval", 0.0);
        // Without a number or a file the entry says nothing usable, and its file stays.
        if (number == 0 || path.isEmpty())
            continue;
        const bool periodic = timeBased && periodicAllowed;
        // The mode is 1 for periodic runs and 2 for the rest, matching the choice of reader below.
        RunParameters::RunInfo run = RunFor(number, periodic ? 1 : 2, interval, true);
        DataSet* set = CreateDataSet(DataSet::SensorData, periodic, interval, run);
        set->mDataGroupNumber = run.mRunNumber;
        set->mName = run.mName;
        set->mRunGroup = false;
        if (periodic)
            ConvertPeriodicallySampledCSVFileToRun(path, interval, measurement, set);
        else
            ConvertManuallySampledCSVFileToRun(path, measurement, set);
        // The reader's result is not looked at: a run whose file could not be opened is still
        // added, as an empty set.
        measurement->AddDataSet(set);
    }
    return true;
}

bool OTK2ExperimentConvert::ConvertUEDMeasurementRunList(const rapidjson::Value& entry, DataMeasurement* measurement,
                                                         bool text)
{
    const rapidjson::Value* runs = JSONHelper::FindArray(entry, "runList");
    if (!runs || !measurement)
        return true;
    for (const rapidjson::Value& runEntry : runs->GetArray()) {
        const bool timeBased = JSONHelper::ReadBool(runEntry, "isTimeBased", false);
        QString path;
        const int number = GetRunNumberAndFileName(runEntry, path);
        if (number == 0 || path.isEmpty())
            continue;
        RunParameters::RunInfo run = RunFor(number, timeBased ? 1 : 2, 0.0, false);
        // User-entered sets are created as non-periodic with interval 0 even in a time-based run,
        // because their rows carry their own independent value.
        DataSet* set = CreateDataSet(DataSet::UserEnteredData, false, 0.0, run);
        set->mDataGroupNumber = run.mRunNumber;
        set->mName = run.mName;
        set->mRunGroup = true;
        if (text)
            ConvertTextUserEnteredDataCSVFileToDataSet(path, set);
        else
            ConvertNumericUserEnteredDataCSVFileToDataSet(path, set);
        measurement->AddDataSet(set);
    }
    return true;
}

// Reads one sample per line and works out the time from the sample's position. Values are
// converted from the measurement's default unit to its base unit. Returns false if the file is not
// there or cannot be opened.
bool OTK2ExperimentConvert::ConvertPeriodicallySampledCSVFileToRun(const QString& path, double interval,
                                                                   DataMeasurement* measurement, DataSet* set)
{
    QFile file(path);
    if (!IsRunFile(path) || !file.open(QIODevice::ReadOnly))
        return false;
    const ValueConverter convert(measurement);
    CsvLines lines(file);
    if (!lines.AtEnd())
        lines.Next();
    // Counts the samples stored, not the lines read. With an interval of 0.5 and a short third
    // data line, the fourth gets time 1.0, so the times have no gap.
    long long k = 0;
    while (!lines.AtEnd()) {
        const Bytes line = lines.Next();
        if (!Usable(line)) {
            RegisterErrorDetected(1, path);
            continue;
        }
        set->AddDataValue(double(k) * interval, convert(Number(SecondField(line))));
        ++k;
    }
    // Closed before deletion, since some systems refuse to delete an open file. The content is
    // already in memory.
    file.close();
    RemoveRunFile(path);
    return true;
}

// Reads two lines per sample: the second field of the first line is the independent value, that of
// the second line the measured one. Only the measured value goes through the unit conversion.
bool OTK2ExperimentConvert::ConvertManuallySampledCSVFileToRun(const QString& path, DataMeasurement* measurement,
                                                               DataSet* set)
{
    QFile file(path);
    if (!IsRunFile(path) || !file.open(QIODevice::ReadOnly))
        return false;
    const ValueConverter convert(measurement);
    CsvLines lines(file);
    if (!lines.AtEnd())
        lines.Next();
    Bytes a, b;
    while (NextPair(lines, a, b, [&] { RegisterErrorDetected(1, path); }))
        set->AddDataValue(Number(SecondField(a)), convert(Number(SecondField(b))));
    file.close();
    RemoveRunFile(path);
    return true;
}

bool OTK2ExperimentConvert::ConvertTextUserEnteredDataCSVFileToDataSet(const QString& path, DataSet* set)
{
    QFile file(path);
    if (!IsRunFile(path) || !file.open(QIODevice::ReadOnly))
        return false;
    CsvLines lines(file);
    if (!lines.AtEnd())
        lines.Next();
    // Short lines are reported and skipped as the numeric readers do.
    Bytes a, b;
    while (NextPair(lines, a, b, [&] { RegisterErrorDetected(1, path); })) {
        // Points into the text held by lines; fromUtf8 then makes a QString of its own, so the
        // stored text outlives the reader.
        const Bytes text = SecondField(b);
        // The independent value serves as a row number here, which is why it passes through Row to
        // become an int.
        set->AddDataValue(Row(Number(SecondField(a))), QString::fromUtf8(text.data, text.size));
    }
    file.close();
    RemoveRunFile(path);
    return true;
}

bool OTK2ExperimentConvert::ConvertNumericUserEnteredDataCSVFileToDataSet(const QString& path, DataSet* set)
{
    // The null measurement switches the unit conversion off, so the numbers are stored as they
    // were entered.
    return ConvertManuallySampledCSVFileToRun(path, nullptr, set);
}
