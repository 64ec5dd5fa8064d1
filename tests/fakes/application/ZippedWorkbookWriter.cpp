/*
 * Builds JSON trees and turns them into a workbook folder on disk, which can then be packed into a
 * zip archive. The static entry builders return JsonValue objects with their members in a fixed
 * order; the caller puts these into the writer's public fields, and Write() reads the fields and
 * turns each tree into text through JsonValue::Text(). Zip() uses none of those fields: it packs
 * whatever files lie below the given folder, so Write() has to run first. Both report failure
 * through their result and leave behind what was written up to that point.
 */
#include "ZippedWorkbookWriter.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <minizip/zip.h>

#include <cstdio>
#include <cstring>

namespace OstranaTest {

// Each factory fills only the field that belongs to its kind. The other fields keep their
// defaults, and Write() picks the field to print by mKind alone.
JsonValue JsonValue::Bool(bool value)
{
    JsonValue v;
    v.mKind = Kind::Bool;
    v.mBool = value;
    return v;
}

JsonValue JsonValue::Int(long long value)
{
    JsonValue v;
    v.mKind = Kind::Int;
    v.mInt = value;
    return v;
}

JsonValue JsonValue::Real(double value)
{
    JsonValue v;
    v.mKind = Kind::Real;
    v.mReal = value;
    return v;
}

JsonValue JsonValue::String(const std::string& text)
{
    JsonValue v;
    v.mKind = Kind::String;
    v.mString = text;
    return v;
}

// The elements of an initializer list are const, so each item is copied in, with its whole
// subtree.
JsonValue JsonValue::Array(std::initializer_list<JsonValue> items)
{
    JsonValue v;
    v.mKind = Kind::Array;
    v.mItems.assign(items.begin(), items.end());
    return v;
}

JsonValue JsonValue::Object()
{
    JsonValue v;
    v.mKind = Kind::Object;
    return v;
}

// Appends without looking for an earlier member of that name, so a second Set() adds a duplicate
// instead of replacing the value. The kind is neither checked nor changed: members set on a value
// that is not an Object are stored but do not appear in the text. Returns the value itself so that
// calls can be chained.
JsonValue& JsonValue::Set(const std::string& name, JsonValue value)
{
    mMembers.emplace_back(name, std::move(value));
    return *this;
}

JsonValue& JsonValue::Push(JsonValue value)
{
    mItems.push_back(std::move(value));
    return *this;
}

// erase() returns the iterator after the removed member, so the loop steps forward only when it
// keeps one. Two neighbouring members with the same name are therefore both removed.
JsonValue& JsonValue::Remove(const std::string& name)
{
    for (auto it = mMembers.begin(); it != mMembers.end();)
        it = it->first == name ? mMembers.erase(it) : it + 1;
    return *this;
}

// The reference points into the member vector, so a later Set(), Remove() or adding lookup on the
// same object can make it dangle. Use it before changing the object again.
JsonValue& JsonValue::operator[](const std::string& name)
{
    for (auto& member : mMembers)
        if (member.first == name)
            return member.second;
    mMembers.emplace_back(name, JsonValue());
    return mMembers.back().second;
}

namespace {

// Reads the text as unsigned bytes. With a signed char, the bytes of a UTF-8 sequence would be
// negative and fall under the control character test; this way they are copied unchanged.
void Quoted(std::string& out, const std::string& text)
{
    out += '"';
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", c);
                out += escape;
            } else {
                out += char(c);
            }
        }
    }
    out += '"';
}

// Always with a fraction or an exponent, so a reader types it as a real.
std::string RealText(double value)
{
    // The shortest text that reads back as the same number, in the C locale
    // whatever the process's is.
    QByteArray text;
    // Tries the short forms first: 0.1 already reads back equal at 15 digits, while the sum 0.1 +
    // 0.2 needs 17 and gives 0.30000000000000004. Seventeen significant digits are enough for any
    // finite double, so the loop needs no further step.
    for (int precision = 15; precision <= 17; ++precision) {
        text = QByteArray::number(value, 'g', precision);
        if (text.toDouble() == value)
            break;
    }
    std::string s = text.toStdString();
    // A whole number such as 2 comes out as "2" and becomes "2.0"; 1e+20 already has its exponent
    // and stays as it is.
    if (s.find_first_of(".eE") == std::string::npos)
        s += ".0";
    return s;
}

// Starts a new line and indents it by four blanks per level. In compact form it adds nothing, so
// Write() can use the same code for both forms.
void Indent(std::string& out, bool pretty, int depth)
{
    if (!pretty)
        return;
    out += '\n';
    out.append(size_t(depth) * 4, ' ');
}

} // namespace

// Appends this value to out and calls itself for the children with depth + 1. The depth is that of
// the line on which the value's closing bracket stands; the caller has already written the indent
// in front of the value itself.
void JsonValue::Write(std::string& out, bool pretty, int depth) const
{
    switch (mKind) {
    case Kind::Null: out += "null"; break;
    case Kind::Bool: out += mBool ? "true" : "false"; break;
    case Kind::Int: out += std::to_string(mInt); break;
    case Kind::Real: out += RealText(mReal); break;
    case Kind::String: Quoted(out, mString); break;
    case Kind::Array:
        out += '[';
        for (size_t i = 0; i < mItems.size(); ++i) {
            if (i)
                out += ',';
            Indent(out, pretty, depth + 1);
            mItems[i].Write(out, pretty, depth + 1);
        }
        // Only a filled array puts its closing bracket on a line of its own; an empty one stays
        // "[]" even in pretty form. Objects below follow the same rule with "{}".
        if (!mItems.empty())
            Indent(out, pretty, depth);
        out += ']';
        break;
    case Kind::Object:
        out += '{';
        for (size_t i = 0; i < mMembers.size(); ++i) {
            if (i)
                out += ',';
            Indent(out, pretty, depth + 1);
            Quoted(out, mMembers[i].first);
            out += pretty ? ": " : ":";
            mMembers[i].second.Write(out, pretty, depth + 1);
        }
        if (!mMembers.empty())
            Indent(out, pretty, depth);
        out += '}';
        break;
    }
}

std::string JsonValue::Text(bool pretty) const
{
    std::string out;
    Write(out, pretty, 0);
    return out;
}

// "sensorRunIndex" is written in either case. The interval and the stop value are reals, so an
// interval of 1 appears as 1.0, while the unit ids and the condition are integers.
JsonValue ZippedWorkbookWriter::Document(int sampleRateUnit, double interval, bool manual, double stopValue,
                                         int stopUnit, int stopCondition)
{
    JsonValue root = JsonValue::Object();
    root.Set("sensorRunIndex", JsonValue::Int(-1));
    if (sampleRateUnit != 0) {
        root.Set("sampleRateUnit", JsonValue::Int(sampleRateUnit));
        root.Set("samplingTimeInterval", JsonValue::Real(interval));
        root.Set("isSamplingManual", JsonValue::Bool(manual));
        root.Set("autoStopUnitValue", JsonValue::Real(stopValue));
        root.Set("autoStopUnitId", JsonValue::Int(stopUnit));
        root.Set("autoStopCondition", JsonValue::Int(stopCondition));
    }
    return root;
}

// An empty name leaves "sensorName" out altogether instead of writing an empty string.
JsonValue ZippedWorkbookWriter::Sensor(int sensorId, bool zeroOnStart, int adapterMode, const std::string& name)
{
    JsonValue entry = JsonValue::Object();
    entry.Set("sensorId", JsonValue::Int(sensorId));
    entry.Set("shouldZeroOnStart", JsonValue::Bool(zeroOnStart));
    entry.Set("adapterMode", JsonValue::Int(adapterMode));
    if (!name.empty())
        entry.Set("sensorName", JsonValue::String(name));
    return entry;
}

// "variableList" is present even without variables, as an empty array. The variables are written
// as reals, so 5 appears as 5.0.
JsonValue ZippedWorkbookWriter::Timer(int timerType, std::initializer_list<double> variables, int minimumInputs)
{
    JsonValue entry = JsonValue::Object();
    entry.Set("sensorId", JsonValue::Int(1128));
    entry.Set("timerType", JsonValue::Int(timerType));
    JsonValue list = JsonValue::Array();
    for (double v : variables)
        list.Push(JsonValue::Real(v));
    entry.Set("variableList", list);
    entry.Set("minimumInputCount", JsonValue::Int(minimumInputs));
    return entry;
}

JsonValue ZippedWorkbookWriter::TimeEntry()
{
    struct TimeUnit
    {
        int id;
        double accuracy;
        double maximum;
    };
    // The rows give one accuracy and one maximum in different scales. Against the first row the
    // factors are 1000000, 1000, 1/60 and 1/3600: the maximum 30 becomes 30000000, 30000, 0.5 and
    // 30/3600. A change to the first row has to be carried through the others.
    static const TimeUnit kUnits[] = {{256, 0.0001, 30.0},
                                      {261, 100.0, 30000000.0},
                                      {260, 0.1, 30000.0},
                                      {257, 0.0001 / 60, 0.5},
                                      {258, 0.0001 / 3600, 30.0 / 3600}};
    JsonValue entry = JsonValue::Object();
    entry.Set("preferredSensorIndex", JsonValue::Int(-1));
    entry.Set("measurementType", JsonValue::Int(1));
    entry.Set("isStringMeasurement", JsonValue::Bool(false));
    entry.Set("standardMeasurementId", JsonValue::Int(0));
    entry.Set("isUserDefined", JsonValue::Bool(false));
    entry.Set("measurementName", JsonValue::String("Time"));
    JsonValue units = JsonValue::Array();
    for (const TimeUnit& u : kUnits) {
        JsonValue unit = JsonValue::Object();
        unit.Set("accuracy", JsonValue::Real(u.accuracy));
        unit.Set("unitId", JsonValue::Int(u.id));
        unit.Set("defaultRangeMinimum", JsonValue::Real(0.0));
        unit.Set("defaultRangeMaximum", JsonValue::Real(u.maximum));
        unit.Set("displayRangeMinimum", JsonValue::Real(0.0));
        unit.Set("displayRangeMaximum", JsonValue::Real(u.maximum));
        unit.Set("numericOutputFormatMode", JsonValue::Int(1));
        unit.Set("significantFiguresDigitsCount", JsonValue::Int(3));
        unit.Set("fixedPrecisionDigitsCount", JsonValue::Int(4));
        unit.Set("scientificNotationDigitsCount", JsonValue::Int(3));
        unit.Set("engineeringNotationDigitsCount", JsonValue::Int(3));
        // An integer here, whereas Unit() writes the member of the same name as a boolean. The
        // text differs, 1 against true, so the two builders cannot simply share this part.
        unit.Set("allowTransitionToScientificNotation", JsonValue::Int(1));
        unit.Set("lowerScientificNotationExponentTransitionThreshold", JsonValue::Int(-4));
        unit.Set("upperScientificNotationExponentTransitionThreshold", JsonValue::Int(7));
        unit.Set("exponentFormat", JsonValue::Int(0));
        unit.Set("negativeNumberLocaleSettings", JsonValue::Int(1));
        unit.Set("allowZeroThresholdDetection", JsonValue::Bool(true));
        unit.Set("upperZeroDetectionThreshold", JsonValue::Int(1606394788));
        unit.Set("lowerZeroDetectionThreshold", JsonValue::Int(0));
        unit.Set("performRangeValidation", JsonValue::Bool(false));
        unit.Set("rangeValidationAction", JsonValue::Int(2));
        units.Push(unit);
    }
    // Set() takes its value by copy, so the list must be complete at this point; units pushed
    // afterwards would not reach the entry.
    entry.Set("unitList", units);
    return entry;
}

// Unlike the time entry it has an empty unit list, and "isUserDefined" comes last. Since members
// are written in the order of the Set() calls, moving a line here changes the file.
JsonValue ZippedWorkbookWriter::IndexEntry()
{
    JsonValue entry = JsonValue::Object();
    entry.Set("preferredSensorIndex", JsonValue::Int(-1));
    entry.Set("measurementType", JsonValue::Int(1));
    entry.Set("isStringMeasurement", JsonValue::Bool(false));
    entry.Set("standardMeasurementId", JsonValue::Int(1));
    entry.Set("measurementName", JsonValue::String("Index"));
    entry.Set("unitList", JsonValue::Array());
    entry.Set("isUserDefined", JsonValue::Bool(false));
    return entry;
}

JsonValue ZippedWorkbookWriter::Unit(int unitId, double accuracy)
{
    JsonValue unit = JsonValue::Object();
    unit.Set("accuracy", JsonValue::Real(accuracy));
    unit.Set("unitId", JsonValue::Int(unitId));
    unit.Set("unitType", JsonValue::Int(0));
    unit.Set("defaultRangeMinimum", JsonValue::Real(-10.0));
    unit.Set("defaultRangeMaximum", JsonValue::Real(10.0));
    unit.Set("displayRangeMinimum", JsonValue::Real(-10.0));
    unit.Set("displayRangeMaximum", JsonValue::Real(10.0));
    unit.Set("numericOutputFormatMode", JsonValue::Int(1));
    unit.Set("fixedPrecisionDigitsCount", JsonValue::Int(2));
    unit.Set("allowTransitionToScientificNotation", JsonValue::Bool(true));
    return unit;
}

// The one unit in "unitList" is built from defaultUnitId, so the default refers to a unit that is
// present, with scale 1 and offset 0 leaving values as they are. "runList" starts empty; runs can
// be added through entry["runList"].Push().
JsonValue ZippedWorkbookWriter::SensorMeasurement(int measurementId, int sensorIndex, const std::string& name,
                                                  int standardMeasurementId, int defaultUnitId)
{
    JsonValue entry = JsonValue::Object();
    entry.Set("measurementId", JsonValue::Int(measurementId));
    entry.Set("isUserDefined", JsonValue::Bool(false));
    entry.Set("preferredSensorIndex", JsonValue::Int(sensorIndex));
    entry.Set("measurementType", JsonValue::Int(0));
    entry.Set("getNewSetGetsPriorSetDataBool", JsonValue::Bool(false));
    entry.Set("isStringMeasurement", JsonValue::Bool(false));
    entry.Set("standardMeasurementId", JsonValue::Int(standardMeasurementId));
    entry.Set("measurementName", JsonValue::String(name));
    entry.Set("unitList", JsonValue::Array({Unit(defaultUnitId)}));
    entry.Set("defaultUnitId", JsonValue::Int(defaultUnitId));
    entry.Set("defaultUnitScale", JsonValue::Real(1.0));
    entry.Set("defaultUnitOffset", JsonValue::Real(0.0));
    entry.Set("runList", JsonValue::Array());
    return entry;
}

JsonValue ZippedWorkbookWriter::UserEnteredMeasurement(const std::string& name, const std::string& unitName, bool text)
{
    JsonValue entry = JsonValue::Object();
    entry.Set("measurementId", JsonValue::Int(0));
    entry.Set("isUserDefined", JsonValue::Bool(true));
    entry.Set("preferredSensorIndex", JsonValue::Int(-1));
    entry.Set("measurementType", JsonValue::Int(3));
    entry.Set("getNewSetGetsPriorSetDataBool", JsonValue::Bool(false));
    entry.Set("protectDataFromRunDeletion", JsonValue::Bool(false));
    entry.Set("isStringMeasurement", JsonValue::Bool(text));
    entry.Set("standardMeasurementId", JsonValue::Int(-2));
    entry.Set("measurementName", JsonValue::String(name));
    JsonValue unit = JsonValue::Object();
    // Without a unit name the unit gets a single blank as its name and the id 0; with "cm" it gets
    // "cm" and the id -2. "defaultUnitId" below is -2 in both cases.
    unit.Set("unitName", JsonValue::String(unitName.empty() ? " " : unitName));
    unit.Set("unitId", JsonValue::Int(unitName.empty() ? 0 : -2));
    unit.Set("defaultRangeMinimum", JsonValue::Real(0.0));
    unit.Set("displayRangeMinimum", JsonValue::Real(0.0));
    unit.Set("defaultRangeMaximum", JsonValue::Real(10.0));
    unit.Set("displayRangeMaximum", JsonValue::Real(10.0));
    unit.Set("accuracy", JsonValue::Real(0.01));
    unit.Set("numericOutputFormatMode", JsonValue::Int(1));
    unit.Set("fixedPrecisionDigitsCount", JsonValue::Int(2));
    entry.Set("unitList", JsonValue::Array({unit}));
    // The second "measurementType" of this entry. Set() appends, so the text holds 3 first and 0
    // here. operator[] reaches only the first one, and Remove() would drop both.
    entry.Set("measurementType", JsonValue::Int(0));
    entry.Set("defaultUnitId", JsonValue::Int(-2));
    entry.Set("defaultUnitScale", JsonValue::Real(0.0));
    entry.Set("defaultUnitOffset", JsonValue::Real(0.0));
    entry.Set("runList", JsonValue::Array());
    return entry;
}

// Puts the formula and its variables into a nested "calculationInformation" object. The infix text
// is stored as given; nothing checks that the names it uses occur among the variables.
JsonValue ZippedWorkbookWriter::Calculation(const std::string& measurementName, const std::string& calculationName,
                                            const std::string& infix, std::initializer_list<Variable> variables)
{
    JsonValue entry = JsonValue::Object();
    entry.Set("measurementId", JsonValue::Int(-1));
    entry.Set("isUserDefined", JsonValue::Bool(false));
    entry.Set("preferredSensorIndex", JsonValue::Int(-1));
    entry.Set("measurementType", JsonValue::Int(2));
    entry.Set("isStringMeasurement", JsonValue::Bool(false));
    entry.Set("standardMeasurementId", JsonValue::Int(-1));
    entry.Set("measurementName", JsonValue::String(measurementName));
    entry.Set("unitList", JsonValue::Array());
    entry.Set("defaultUnitId", JsonValue::Int(-3));
    entry.Set("defaultUnitScale", JsonValue::Real(0.0));
    entry.Set("defaultUnitOffset", JsonValue::Real(0.0));
    JsonValue information = JsonValue::Object();
    information.Set("name", JsonValue::String(calculationName));
    information.Set("infixExpression", JsonValue::String(infix));
    information.Set("angleMode", JsonValue::Int(2));
    information.Set("alignmentMode", JsonValue::Int(1));
    JsonValue list = JsonValue::Array();
    for (const Variable& v : variables) {
        JsonValue body = JsonValue::Object();
        // Set() returns a reference to the temporary object, which lives until the end of the
        // statement. The outer Set() copies it before then; keeping that reference in a variable
        // would leave it dangling.
        body.Set("range", JsonValue::Object().Set("constant", JsonValue::Object()));
        body.Set("constant", JsonValue::Object().Set("numberFormatter", JsonValue::Object()));
        body.Set("iterator", JsonValue::Object().Set("range", JsonValue::Object().Set("constant", JsonValue::Object())));
        JsonValue variable = JsonValue::Object();
        variable.Set("varType", JsonValue::Int(5));
        variable.Set("variableName", JsonValue::String(v.name));
        variable.Set("body", body);
        variable.Set("experimentMeasurementIndex", JsonValue::Int(v.index));
        variable.Set("standardUnitId", JsonValue::Int(v.unitId));
        list.Push(variable);
    }
    information.Set("variableList", list);
    // Again a copy, so "variableList" has to be in place before the information object is added to
    // the entry.
    entry.Set("calculationInformation", information);
    entry.Set("runList", JsonValue::Array());
    return entry;
}

// An empty path leaves "dataFilePath" out. A path that is given is written unchanged, without a
// check that the file exists; RunPath() gives the one that matches a file added under the same
// name.
JsonValue ZippedWorkbookWriter::Run(bool timeBased, double interval, int runNumber, const std::string& dataFilePath,
                                    bool stringData)
{
    JsonValue run = JsonValue::Object();
    run.Set("isTimeBased", JsonValue::Bool(timeBased));
    run.Set("timeInterval", JsonValue::Real(interval));
    run.Set("isStringData", JsonValue::Bool(stringData));
    run.Set("runNumber", JsonValue::Int(runNumber));
    if (!dataFilePath.empty())
        run.Set("dataFilePath", JsonValue::String(dataFilePath));
    return run;
}

// Cells are joined as they are, without quoting, so a comma inside a cell would read as a further
// column. No rows gives the header line alone.
QByteArray ZippedWorkbookWriter::RunFileText(const std::vector<std::pair<std::string, std::string>>& rows)
{
    QByteArray text("X,Y\n");
    for (const auto& row : rows)
        text += QByteArray::fromStdString(row.first + "," + row.second + "\n");
    return text;
}

// Both file names come from the one name: "p1" gives "p1.json" and "p1.html". Adding the same name
// twice lists two pages, but the later document overwrites the earlier file in Write().
void ZippedWorkbookWriter::AddPage(const std::string& name, JsonValue document)
{
    pages.push_back({name + ".json", name + ".html", std::move(document)});
}

namespace {

// Creates the parent folders first, so a name with a subfolder works too. An existing file is
// emptied and replaced, and a short write counts as failure.
bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray Bytes(const JsonValue& value)
{
    return QByteArray::fromStdString(value.Text());
}

} // namespace

// Once a step fails, ok stays false and the && chains skip the remaining writes. The folder is not
// cleared beforehand, so files from an earlier call that have no successor stay in place.
bool ZippedWorkbookWriter::Write() const
{
    bool ok = QDir().mkpath(Config()) && QDir().mkpath(mFolder + QStringLiteral("/EPUB/html"));
    // experimentText goes out byte for byte, so it can hold text that JsonValue could not produce,
    // such as broken JSON.
    ok = ok && WriteBytes(Config() + QStringLiteral("experiment.json"), experimentText ? *experimentText : Bytes(experiment));
    for (const auto& file : runFiles)
        ok = ok && WriteBytes(Config() + QString::fromStdString(file.first), file.second);
    // Setting tocText replaces only the table of contents; the document and HTML file of each page
    // are still written.
    if (!pages.empty() || tocText) {
        JsonValue toc = JsonValue::Object();
        JsonValue list = JsonValue::Array();
        for (const Page& page : pages) {
            JsonValue entry = JsonValue::Object();
            entry.Set("pageName", JsonValue::String(page.jsonFile));
            entry.Set("htmlFile", JsonValue::String(page.htmlFile));
            entry.Set("jsonFile", JsonValue::String(page.jsonFile));
            list.Push(entry);
            ok = ok && WriteBytes(Config() + QString::fromStdString(page.jsonFile), Bytes(page.document));
            ok = ok && WriteBytes(mFolder + QStringLiteral("/EPUB/html/") + QString::fromStdString(page.htmlFile),
                                  QByteArray("<html></html>"));
        }
        toc.Set("tableOfContents", list);
        ok = ok && WriteBytes(Config() + QStringLiteral("toc.json"), tocText ? *tocText : Bytes(toc));
    }
    if (versionInfo)
        ok = ok && WriteBytes(Config() + QStringLiteral("versionInfo.json"), Bytes(*versionInfo));
    return ok;
}

// Packs files only, so an empty folder leaves no trace in the archive. Keep the archive path
// outside the folder: it is created before the walk starts, and the walk could otherwise meet it.
bool ZippedWorkbookWriter::Zip(const QString& folder, const QString& archive)
{
    const QDir root(folder);
    zipFile zip = zipOpen64(QFile::encodeName(archive).constData(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    bool ok = true;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (ok && it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            ok = false;
            break;
        }
        const QByteArray bytes = file.readAll();
        // Below "/tmp/w", the file "/tmp/w/EPUB/config/toc.json" is stored as
        // "EPUB/config/toc.json".
        const QByteArray name = root.relativeFilePath(path).toUtf8();
        zip_fileinfo info;
        // Zeroed, so no time stamp or attributes are taken over from the file on disk.
        std::memset(&info, 0, sizeof info);
        ok = zipOpenNewFileInZip64(zip, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                   Z_DEFAULT_COMPRESSION, 0) == ZIP_OK
            && zipWriteInFileInZip(zip, bytes.constData(), unsigned(bytes.size())) == ZIP_OK;
        // The close call stands before ok so that it runs even when the write failed; the other
        // order would skip it.
        ok = zipCloseFileInZip(zip) == ZIP_OK && ok;
    }
    // zipClose() comes first for the same reason: it writes the central directory and frees the
    // handle, also after the loop has ended early.
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

} // namespace OstranaTest
