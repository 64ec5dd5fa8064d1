#pragma once

#include "OtkFileWriter.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace OstranaTest {

// An oldest-format experiment file described field by field and written with
// OtkFileWriter, from the format's record tables alone. A field left unset
// writes no record, so broken files are as easy to make as whole ones. What a
// later reader needs and the fields do not cover yet goes into the "extra"
// writers: their records are appended to their compartment as they stand.
//
// The tree: root records 1 (version) and 5 (language); tag 2 the setup
// (sensors, timers), tag 3 the experiment data (measurements with data part,
// general data, run descriptions, units, variable properties, value blocks
// and calculation part), tag 4 the workspace with its workbook (tag 1) and
// the sampling options (workbook tag 2).
struct OtkExperimentFixture
{
    // One serialised value of a data list: flag bit 4 marks the number.
    struct Item
    {
        std::optional<double> number;
        QString text;
    };
    using Block = std::vector<Item>;

    // Run description (general-data tag 8) and data list (data-part tag 4).
    struct RunDescription
    {
        std::optional<unsigned> number;      // 0
        std::optional<bool> fixedInterval;   // 7
        std::optional<double> interval;      // 8, a value record
        QString name;                        // 4; null: absent
        OtkFileWriter extra;
    };
    struct DataList
    {
        std::optional<unsigned> runNumber;   // 0
        std::optional<unsigned> count;       // 1; unset: the number of items
        std::vector<Block> blocks;           // 3, one element each (code 26)
        OtkFileWriter extra;
    };
    // A run as its measurement stores it: either half may be left out.
    struct Run
    {
        bool described = true;
        RunDescription description;
        bool listed = true;
        DataList values;
    };

    struct UnitProperties
    {
        std::optional<int> unitId;           // 0
        std::optional<double> displayMaximum, defaultMinimum, defaultMaximum, displayMinimum, accuracy; // 1 .. 5
        std::optional<int> unitType;         // 6
        OtkFileWriter numberFormat;          // child 7 when it holds records
    };
    struct UnitList
    {
        std::optional<int> count;            // 0; unset: units - 1 (the list tries count + 1)
        bool writeCount = true;
        std::vector<UnitProperties> units;   // 1
    };
    // A user-entered measurement's unit: element 2 of general-data tag 6.
    struct VariableProperties
    {
        QString record0;                     // 0; null: absent
        QString unitName;                    // 1; null: absent
        std::optional<double> rangeMaximum, rangeMinimum, accuracy; // 2, 3, 4
        std::optional<int> measurementType;  // 5
        OtkFileWriter extra;
    };
    struct GeneralData
    {
        QString name;                        // 0; null: absent
        QString description;                 // 1; null: absent
        std::optional<VariableProperties> variable; // record 5 and tag 6
        std::optional<unsigned> runDescriptionCount; // 7; unset: the runs described
        std::optional<UnitList> units;       // 11
        std::optional<std::uint16_t> standardMeasurementId; // 12
        std::optional<bool> textData;        // 14
        OtkFileWriter extra;
    };
    struct DataPart
    {
        std::optional<bool> newSetGetsPriorData, record1, protectFromRunDeletion; // 0, 1, 5
        std::optional<int> runCount;         // 3; unset: runs
        bool hasGeneral = true;
        GeneralData general;                 // 2, holds the run descriptions
        std::vector<Run> runs;
        OtkFileWriter extra;
    };
    // A variable compartment of an expression (record 1000).
    struct Variable
    {
        std::optional<int> type;             // 1001
        QString name;                        // 1002
        QString reference;                   // 1003
        std::optional<int> scope;            // 1004
        std::optional<double> constant;      // 1007
        OtkFileWriter extra;
    };
    struct Calculation
    {
        QString name;                        // 0; null: absent
        std::optional<GeneralData> general;  // 2
        bool hasExpression = true;           // 1, the expression compartment
        QString expression;                  // expression record 1; null: absent
        QString variableName;                // 1016; null: absent
        std::optional<int> angleMode, alignmentMode; // 1015, 1017
        std::vector<Variable> variables;     // 1000
        OtkFileWriter extra, expressionExtra;
    };
    struct Measurement
    {
        bool stored = true;                  // false: counted, not stored
        QString variable;                    // 0; null: absent
        std::optional<int> scope;            // 1
        std::optional<int> type;             // 2
        std::optional<Calculation> calculation; // 3
        std::optional<DataPart> data;        // 4
        OtkFileWriter extra;
    };

    struct Sensor
    {
        bool stored = true;                  // false: counted, not stored
        std::optional<int> compartmentId;    // 0
        std::optional<int> sensorId;         // 1
        std::optional<double> samplePeriod;  // 2
        QByteArray datasheet;                // 3 and 4 when not empty
        std::optional<bool> zeroOnStart;     // 5
        std::optional<int> adapterMode;      // 8
        OtkFileWriter extra;
    };
    struct Timer
    {
        std::optional<int> type;             // 0
        std::optional<int> compartmentId;    // 1
        std::vector<double> parameters;      // 2
        std::vector<std::pair<int, int>> pattern; // 3 and 4 per step
        std::optional<int> minimumInputs;    // 5
        OtkFileWriter extra;
    };
    struct SamplingOptions
    {
        std::optional<int> mode;             // 0: 1 manual, 2 continuous
        std::optional<unsigned> rateIndex;   // 1
        std::optional<int> rateUnit;         // 2: 1 Hz, 2 s, 3 min, 4 h
        std::optional<int> stopCondition;    // 3: 2 stops after the time
        std::optional<double> stopTime;      // 4, a value record
        std::optional<int> stopUnit;         // 5
        OtkFileWriter extra;
    };

    QString version = QStringLiteral("Experiment Version: 2.3.1, Build 7"); // root 1; null: absent
    QString language;                        // root 5; null: absent
    bool hasSetup = true;
    std::optional<std::uint16_t> sensorCount; // setup 0; unset: sensors
    std::vector<Sensor> sensors;
    std::vector<Timer> timers;
    bool hasData = true;
    std::optional<std::uint16_t> measurementCount; // data 2; unset: measurements
    std::vector<Measurement> measurements;
    std::optional<SamplingOptions> sampling; // the workspace and workbook come with it
    OtkFileWriter rootExtra, setupExtra, dataExtra, workspaceExtra, workbookExtra;

    // Where a value block's bytes lie in the built file.
    struct BlockPlace
    {
        int measurement;                     // position in measurements
        int run;                             // position in its runs
        int block;
        std::int64_t offset;
        std::int64_t length;
    };
    QByteArray Build(std::vector<BlockPlace>* places = nullptr) const;
    bool Write(const QString& path, std::vector<BlockPlace>* places = nullptr) const;

    // The bytes of one block: per item a 32-bit length, then the value.
    static QByteArray BlockBytes(const Block& block);
    static std::vector<Item> Numbers(const std::vector<double>& numbers);
    // The numbers in as few blocks as the 32768-byte limit allows.
    static std::vector<Block> FullBlocks(const std::vector<double>& numbers);
    static constexpr int kBlockLimit = 32768;

    // Shorthands for the common shapes.
    static Sensor MakeSensor(int compartmentId, int sensorId, double samplePeriod = -1.0);
    static Timer MakeTimer(int type, int compartmentId, const std::vector<double>& parameters = {});
    // Interval > 0: a fixed-interval run; otherwise record 7 false with the interval in record 8.
    static Run MakeRun(unsigned number, double interval, const std::vector<std::vector<double>>& blocks,
                       const QString& name = QString());
    static Measurement MakeMeasurement(const QString& variable, int scope, const QString& name,
                                       const std::vector<Run>& runs, bool textData = false);
    // A calculated measurement: scope 2, named by its calculation's general data.
    static Measurement MakeCalculation(const QString& name, const QString& expression);
    static SamplingOptions MakeSampling(std::optional<int> rateUnit, std::optional<unsigned> rateIndex,
                                        std::optional<int> mode, std::optional<int> stopCondition,
                                        std::optional<double> stopTime, std::optional<int> stopUnit);
    // A binary datasheet image of the sensor with measurements (id, name, units).
    static QByteArray DatasheetImage(int sensorId, const QByteArray& name,
                                     const std::vector<std::pair<int, std::pair<QByteArray, QByteArray>>>& measurements);

    // A catalogue of the sensors the fixtures name: sensor 7 (temperature,
    // with constant 100), the timers of the timer table, the two-input adapter
    // 1129 with the one-channel interface it sits on, the probes 22128 and
    // 22133, and the unit tags; and its strings.
    static const char* const kCatalogue;
    static const char* const kStrings;
};

} // namespace OstranaTest
