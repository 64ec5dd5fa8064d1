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
        bool gap = false;                    // a record that is no compartment holds its place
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

    // The workbook's pages (workbook tag 1), journal (3) and captured images
    // (4). Rectangles are given as left, top, right, bottom and stored in the
    // record's order left, right, top, bottom. An image is an extension and
    // its bytes. Colours are alpha, red, green, blue.
    using Rect = std::vector<std::int32_t>;
    using Image = std::pair<QString, QByteArray>;
    using Color = std::vector<double>;

    // A data property of a display's bundle.
    struct Property
    {
        std::optional<int> scope;            // 1
        QString name;                        // 2; null: absent
        std::optional<int> run;              // 3
        std::optional<int> standardMeasurementId; // 4
        std::optional<int> unitId;           // 5
    };
    struct Selection
    {
        std::optional<unsigned> first, last; // 3, 4
        std::optional<std::vector<double>> start, end; // children 5 and 6: the values
    };
    struct Bundle
    {
        std::optional<std::uint16_t> count;  // 11; unset: properties
        bool writeCount = true;
        std::vector<Property> properties;    // 12
        std::optional<Selection> selection;  // record 13 and child 14
    };
    struct TextElement
    {
        std::optional<bool> showBorder;      // 0
        std::optional<Rect> bounds;          // 2
        QString contents;                    // 6; null: absent
    };
    struct Annotation
    {
        std::optional<Rect> textItemBounds;  // 711
        std::optional<Color> activeColor, inactiveColor; // 712, 713
        bool anchor = false;                 // 714, with every record
        bool line = false;                   // 715, with every record
        std::optional<TextElement> text;     // 1
        std::optional<bool> annotatingSelectedRegion; // 801
        std::optional<double> unitTopLeftX, unitTopLeftY, unitBottomRightX, unitBottomRightY; // 802 .. 805
        std::optional<double> unitLocationX, unitLocationY; // 806, 807
        std::optional<bool> autoUpdate;      // 808
        std::optional<unsigned> lockedOnBundle, lockedOnPoint; // 812, 813
    };
    struct Statistics
    {
        std::vector<Annotation> annotations; // 11
        std::optional<unsigned> selected;    // 12
        std::optional<bool> showArea;        // 13
    };
    struct Prediction
    {
        std::optional<unsigned> count;       // 1
        std::vector<double> x, y;            // 2, 3
    };
    struct Slope
    {
        std::vector<Annotation> annotations; // 0
        std::optional<unsigned> run, point;  // 1, 2
    };
    struct CurveFit
    {
        std::optional<unsigned> dataIndex;   // 0
        std::optional<int> mode, type, terms; // 1, 2, 5
        std::optional<bool> xOffset, deviations; // 3, 4
        std::optional<int> variables;        // 10
        std::optional<bool> userGuess, displayVariable; // 12, 13
        std::optional<int> angleMode;        // 14
    };
    struct LineGraph
    {
        std::optional<bool> showStatistics;  // 0
        std::optional<double> xMinimum, xMaximum, yMinimum, yMaximum; // 1 .. 4
        std::optional<unsigned> activeRun;   // 5
        std::optional<int> backgroundMode;   // 6
        std::optional<CurveFit> curveFit;    // 10
        std::optional<std::vector<Annotation>> curveFitAnnotations; // 11, the renderer
        std::vector<Annotation> annotations; // 12
        std::optional<Prediction> prediction; // 13
        std::optional<std::vector<Annotation>> coordinates; // 14
        std::optional<Statistics> statistics; // 15
        std::optional<Slope> slope;          // 16
    };
    struct MultiY
    {
        std::optional<std::uint16_t> count;  // 0; unset: graphs
        std::optional<unsigned> activeAxis;  // 1
        std::vector<LineGraph> graphs;       // 2
    };
    struct Mark
    {
        bool gap = false;                    // a record that is no compartment holds its place
        QString text;                        // 0; null: absent
        std::optional<Color> color;          // 1
        std::optional<int> startX, startY, endX, endY; // 2 .. 5
    };
    struct Overlay
    {
        std::optional<int> imageGuid;        // 0
        std::optional<Image> image;          // 1
        std::optional<double> conversion;    // 2
        std::optional<unsigned> measurementCount; // 3; unset: measurements
        std::vector<Mark> measurements;      // 4
        std::optional<unsigned> textCount;   // 5; unset: texts
        std::vector<Mark> texts;             // 6
        QString unitName;                    // 7; null: absent
        std::optional<unsigned> precision;   // 8
    };
    struct Video
    {
        std::optional<int> cameraRef, imageGuid; // 0, 1
        std::optional<double> zoom;          // 2
        std::optional<int> panX, panY;       // 3, 4
        std::optional<unsigned> overlayCount; // 5; unset: overlays
        std::vector<Overlay> overlays;       // 6
    };
    struct BarGraph
    {
        std::optional<bool> showStatistics;  // 0
        std::optional<double> xMinimum, xMaximum, yMinimum, yMaximum; // 1 .. 4
        std::optional<unsigned> activeRun;   // 5
        std::optional<bool> statisticsToolActive; // 12
        std::optional<unsigned> selectedStats; // 13
        std::optional<bool> showBarValues;   // 14
        std::vector<Annotation> annotations; // 15
        std::optional<unsigned> preferredDataSets; // 17
    };
    struct Digits
    {
        std::optional<bool> showStatistics;  // 0
        std::optional<int> selectedStats;    // 1
    };
    struct Meter
    {
        std::optional<bool> showStatistics;  // 0
        std::optional<int> selectedStats, style; // 1, 2
        std::optional<bool> specifyRange;    // 3
        std::optional<double> minimum, maximum; // 4, 5
    };
    // The display compartment (item tag 3): one child per kind it holds.
    struct Display
    {
        std::optional<Digits> table;         // 0 (a table has the digits' two records)
        std::optional<LineGraph> graph;      // 1
        std::optional<Digits> digits;        // 2
        std::optional<Meter> meter;          // 3
        std::optional<QString> text;         // 4, the text element's record 6 (null: without it)
        std::optional<Image> image;          // 5
        std::optional<Video> video;          // 6
        std::optional<MultiY> multiY;        // 7
        std::optional<BarGraph> bar;         // 8
        bool textWithoutElement = false;     // 4 without its child 1
        OtkFileWriter extra;
    };
    struct PlacedItem
    {
        bool gap = false;                    // a record that is no compartment holds its place
        QString className;                   // 0; null: absent
        std::optional<Rect> rect;            // 1
        std::optional<bool> locked;          // 4
        std::optional<Bundle> bundle;        // 2
        std::optional<Display> display;      // 3
    };
    struct Page
    {
        bool gap = false;
        QString name;                        // 0; null: absent
        std::optional<std::uint16_t> itemCount; // 1; unset: items
        std::optional<Rect> rect;            // 4
        std::vector<PlacedItem> items;       // 2
    };
    struct JournalEntry
    {
        bool gap = false;
        std::optional<Image> image;          // 0
        QString title, date, notes;          // 1 .. 3; null: absent
    };
    struct CapturedImage
    {
        bool gap = false;
        std::optional<Image> image;          // 0
        QString name;                        // 1; null: absent
        std::optional<int> guid;             // 2
    };
    // Any of these writes the workspace and its workbook.
    bool hasWorkbook = false;
    std::optional<std::uint16_t> pageCount;  // workbook 0; unset: pages (when any)
    std::vector<Page> pages;
    std::optional<std::vector<JournalEntry>> journal;
    std::optional<std::uint16_t> journalCount; // journal 0; unset: entries
    std::optional<std::vector<CapturedImage>> capturedImages;
    std::optional<std::uint32_t> capturedCount; // manager 0; unset: images
    bool writeCapturedCount = true;

    // The compartments alone, for tests of one builder.
    static OtkFileWriter BundleCompartment(const Bundle& bundle);
    static OtkFileWriter AnnotationCompartment(const Annotation& annotation);
    static OtkFileWriter LineGraphCompartment(const LineGraph& graph);
    static OtkFileWriter MultiYCompartment(const MultiY& graph);
    static OtkFileWriter VideoCompartment(const Video& video);
    static OtkFileWriter OverlayCompartment(const Overlay& overlay);
    static OtkFileWriter BarGraphCompartment(const BarGraph& bar);
    static OtkFileWriter DisplayCompartment(const Display& display);
    static OtkFileWriter SelectionCompartment(const Selection& selection);
    // A small PNG picture's bytes.
    static QByteArray PngBytes();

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
