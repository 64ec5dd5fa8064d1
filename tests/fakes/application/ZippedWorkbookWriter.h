#pragma once

#include <QByteArray>
#include <QString>

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace OstranaTest {

// A JSON value written exactly as built: members in the order they were
// added (a name may occur twice), integers and reals apart (2 and 2.0).
class JsonValue
{
public:
    enum class Kind { Null, Bool, Int, Real, String, Array, Object };

    JsonValue() = default;
    static JsonValue Null() { return JsonValue(); }
    static JsonValue Bool(bool value);
    static JsonValue Int(long long value);
    static JsonValue Real(double value);
    static JsonValue String(const std::string& text);
    static JsonValue Array(std::initializer_list<JsonValue> items = {});
    static JsonValue Object();

    // Object: appends a member. Array: appends an element.
    JsonValue& Set(const std::string& name, JsonValue value);
    JsonValue& Push(JsonValue value);
    // Object: removes every member of that name.
    JsonValue& Remove(const std::string& name);
    // Object: the first member of that name, added as null when there is none.
    JsonValue& operator[](const std::string& name);
    // Array: the element at that position.
    JsonValue& At(size_t index) { return mItems.at(index); }
    size_t Size() const { return mKind == Kind::Object ? mMembers.size() : mItems.size(); }
    Kind GetKind() const { return mKind; }

    // Pretty (four blanks, as the oldest-format handler writes) or compact.
    std::string Text(bool pretty = true) const;

private:
    void Write(std::string& out, bool pretty, int depth) const;

    Kind mKind = Kind::Null;
    bool mBool = false;
    long long mInt = 0;
    double mReal = 0.0;
    std::string mString;
    std::vector<JsonValue> mItems;
    std::vector<std::pair<std::string, JsonValue>> mMembers;
};

// A workbook folder of the zipped older format, as the oldest-format handler
// publishes it: "EPUB/config/experiment.json", run CSV files beside it, the
// table of contents, page documents and an optional version file. The entry
// builders give the members in the handler's order, with its types, and only
// the members the handler writes.
class ZippedWorkbookWriter
{
public:
    struct Page
    {
        std::string jsonFile;
        std::string htmlFile;
        JsonValue document;
    };

    // The top level with the sampling keys; sampleRateUnit 0 leaves them all out.
    static JsonValue Document(int sampleRateUnit = 2, double interval = 1.0, bool manual = false,
                              double stopValue = 0.0, int stopUnit = 256, int stopCondition = 0);
    // A sensor entry: "sensorId", "shouldZeroOnStart", "adapterMode", "sensorName".
    static JsonValue Sensor(int sensorId, bool zeroOnStart = false, int adapterMode = 0,
                            const std::string& name = std::string());
    // A timer entry: "sensorId" 1128, "timerType", "variableList", "minimumInputCount".
    static JsonValue Timer(int timerType, std::initializer_list<double> variables = {}, int minimumInputs = 1);
    // The handler's "Time" and "Index" entries.
    static JsonValue TimeEntry();
    static JsonValue IndexEntry();
    // A measurement of a sensor at that position of "sensorList".
    static JsonValue SensorMeasurement(int measurementId, int sensorIndex, const std::string& name,
                                       int standardMeasurementId, int defaultUnitId);
    // A user-entered measurement ("DMVAR"): "preferredSensorIndex" -1, unit entry with "unitName".
    static JsonValue UserEnteredMeasurement(const std::string& name, const std::string& unitName, bool text = false);
    // A calculation: "calculationInformation" with "name", "infixExpression", "angleMode",
    // "alignmentMode" and the variables ("varType" 5, "variableName", "body",
    // "experimentMeasurementIndex", "standardUnitId").
    struct Variable
    {
        std::string name;
        int index = -1;
        int unitId = 0;
    };
    static JsonValue Calculation(const std::string& measurementName, const std::string& calculationName,
                                 const std::string& infix, std::initializer_list<Variable> variables);
    // A unit entry as read from a file: "accuracy", "unitId", "unitType", ranges, number format.
    static JsonValue Unit(int unitId, double accuracy = 0.1);
    // A run entry: "isTimeBased", "timeInterval", "isStringData", "runNumber", "dataFilePath".
    static JsonValue Run(bool timeBased, double interval, int runNumber, const std::string& dataFilePath,
                         bool stringData = false);

    // Run file text from lines: the header "X,Y", then each row as "x,y", every line ended by "\n".
    static QByteArray RunFileText(const std::vector<std::pair<std::string, std::string>>& rows);

    explicit ZippedWorkbookWriter(const QString& folder) : mFolder(folder) {}
    QString Folder() const { return mFolder; }
    QString Config() const { return mFolder + QStringLiteral("/EPUB/config/"); }
    // The path the handler writes into "dataFilePath".
    std::string RunPath(const std::string& name) const { return (Config() + QString::fromStdString(name)).toStdString(); }

    JsonValue experiment = Document();
    std::vector<std::pair<std::string, QByteArray>> runFiles;
    // Written as "toc.json" only when there are pages, or when tocText is set.
    std::vector<Page> pages;
    std::optional<QByteArray> tocText;
    std::optional<JsonValue> versionInfo;
    // Written in place of the experiment document when set.
    std::optional<QByteArray> experimentText;

    void AddRunFile(const std::string& name, const QByteArray& text) { runFiles.emplace_back(name, text); }
    void AddPage(const std::string& name, JsonValue document);
    bool Write() const;

    // Packs every file below the folder into a zip archive, names relative to the folder.
    static bool Zip(const QString& folder, const QString& archive);

private:
    QString mFolder;
};

} // namespace OstranaTest
