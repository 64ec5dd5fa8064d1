// Zipped-format workbook folders converted by the workbook manager: run
// files, calculations, and documents as the oldest-format handler leaves them.
#include "Workbook/WorkbookConvertOTK2Fixture.h"

#include "LogCapture.h"
#include "OTKImportTestAccess.h"
#include "OtkExperimentFixture.h"
#include "import/OTKHandler.h"

#include "Language/ZCalcParser.h"
#include "Model/ICalculationExpressionAccess.h"
#include "Model/ICalculationManager.h"
#include "Model/ZCalcScopeContainer.h"
#include "Parameters/IDataParameterControl.h"
#include "RecordFile/Compartment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <clocale>
#include <cmath>

using namespace Otk2Testing;

namespace {

using Values = std::vector<std::pair<double, double>>;

// A measurement of sensor 7 (position 0 of "sensorList") in °F with its runs.
JsonValue Temperature(const std::string& name, std::initializer_list<JsonValue> runs, int unit = kDegreesC)
{
    // The unit defaults to °C. The manual-sampling test passes °F instead, to see values turned
    // into the base unit.
    JsonValue entry = W::SensorMeasurement(1, 0, name, 3, unit);
    JsonValue list = JsonValue::Array(runs);
    // The builder's own run list is taken out first, so the entry ends with a single "runList"
    // however Set treats a key that already exists.
    entry.Remove("runList").Set("runList", list);
    return entry;
}

// The entry is taken by value and handed back changed, so a builder's temporary can be wrapped
// directly inside a Push call.
JsonValue WithRuns(JsonValue entry, std::initializer_list<JsonValue> runs)
{
    entry.Remove("runList").Set("runList", JsonValue::Array(runs));
    return entry;
}

} // namespace

// Starts each test with one sensor of id 7 and adds the way back from a converted workbook: the id
// comes from the saved source element, and the values come from the experiment once it is opened
// again. The helpers that read sources need a finished Convert() before them.
class WorkbookConvertOTK2RunsTest : public WorkbookConvertOTK2Test
{
protected:
    void SetUp() override
    {
        // The base set-up comes first, and the sensor pushed after it is the one the measurement
        // entries refer to as position 0. A test that needs another sensor there has to remove
        // "sensorList" first.
        WorkbookConvertOTK2Test::SetUp();
        Sensors().Push(W::Sensor(7));
    }
    // Reads the saved "EUID" attribute, so it has a result only after a conversion. A name without
    // a source element gives an empty attribute, which is why some tests check the id for null.
    ExperimentUID Id(const QString& name) { return ExperimentUID(Source(name).attribute("EUID")); }
    // The values of the measurement's only set after the experiment is opened again.
    Values OpenedValues(const QString& name)
    {
        // The id is looked up before reopening and then used to find the same measurement in the
        // opened experiment.
        const ExperimentUID id = Id(name);
        EXPECT_TRUE(Reopen());
        const std::vector<OpenedSet> sets = Sets(id);
        EXPECT_EQ(sets.size(), 1u) << name.toStdString();
        // EXPECT_EQ does not leave the function, so the empty case is handled here rather than
        // indexing an empty vector.
        return sets.empty() ? Values() : sets[0].values;
    }
    // The name is appended without a separator, so Config() has to end in one. A folder of that
    // name counts as existing too, hence the separate isDir() checks where a folder is meant.
    bool Exists(const std::string& name) const { return QFile::exists(Config() + QString::fromStdString(name)); }
};

TEST_F(WorkbookConvertOTK2RunsTest, APeriodicRunFileGivesItsValuesAlongTheIntervalAndIsDeleted)
{
    // The middle line has a single field, so it is reported and skipped while the lines around it
    // are still read.
    Writer().AddRunFile("run_M2_R0.csv", "X,Y\n0,1.5\nx\n2,2.5\n");
    Measurements().Push(Temperature("Temperature", {W::Run(true, 0.5, 1, Writer().RunPath("run_M2_R0.csv"))}));
    LogCapture log;
    ASSERT_TRUE(Convert());
    const QStringList errors = log.Lines().filter("Got FileImportError");
    ASSERT_EQ(errors.size(), 1) << log.Lines().join('\n').toStdString();
    EXPECT_TRUE(errors[0].contains(ConfigFile("run_M2_R0.csv"))) << errors[0].toStdString();
    EXPECT_TRUE(errors[0].contains(" 1 ")) << errors[0].toStdString();
    EXPECT_FALSE(Exists("run_M2_R0.csv"));
    // Times come from the position among the values kept, not from the X column: 2.5 is the second
    // value, so it lies at 1 * 0.5 = 0.5 although its line says 2. The skipped line uses up no
    // interval.
    EXPECT_EQ(OpenedValues("Temperature"), (Values{{0.0, 1.5}, {0.5, 2.5}}));
}

TEST_F(WorkbookConvertOTK2RunsTest, TheRunNumberComesFromTheEntryOrFromTheFileName)
{
    struct Case
    {
        // Zero means that the entry gives no number, and the file name decides instead.
        int runNumber;
        std::string file;
        std::string dataFilePath;
        // Without a value, the entry is expected to be skipped: no run, no data set, and the file
        // left in place.
        std::optional<unsigned> run;
    };
    // File names count runs from 0 and the workbook from 1, so "_R4" becomes run 5. An "_R" part
    // that is no number reads as 0 and gives run 1, while a missing "_R" part or a capital "Run"
    // skips the entry. A nonzero number in the entry wins over the name, so even "notes.csv" is
    // read. Foreign paths with slashes or backslashes are cut down to their last part, which is
    // then looked up in the workbook folder.
    const std::vector<Case> cases = {
        {0, "run_M2_R4.csv", "", 5u},
        {0, "run_M2.csv", "", std::nullopt},
        {0, "run_M2_Rx.csv", "", 1u},
        {0, "Run_M2_R4.csv", "", std::nullopt},
        {3, "run_M2_R0.csv", "/elsewhere/run_M2_R0.csv", 3u},
        {3, "run_M2_R0.csv", "C:\\Users\\lab\\run_M2_R0.csv", 3u},
        {2, "notes.csv", "", 2u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " " + c.dataFilePath);
        // Run files and measurements of the previous case are dropped, so the one measurement
        // pushed below is again the first of its list.
        Writer().runFiles.clear();
        Writer().AddRunFile(c.file, "X,Y\n0,1\n1,2\n");
        Document().Remove("measurementList");
        const std::string path = c.dataFilePath.empty() ? Writer().RunPath(c.file) : c.dataFilePath;
        Measurements().Push(Temperature("Temperature", {W::Run(true, 1.0, c.runNumber, path)}));
        QList<unsigned> runs;
        int values = -1;
        ASSERT_TRUE(Convert([&](OTK2ExperimentConvert& converter) {
            converter.GetRunParameters().GetRunNumbers(runs, false);
            // The first entry of "measurementList" ends up at index 2 of the converter's list, and
            // the calculation variables in the later tests count the same way.
            const auto* m = converter.GetMeasurementList().at(2);
            // -1 stands for no data set at all, which keeps a skipped entry apart from a set that
            // exists but is empty.
            values = m->GetDataSetCount() ? m->GetDataSetAt(0)->GetDataValueCount() : -1;
        }));
        if (c.run) {
            EXPECT_EQ(runs, QList<unsigned>{*c.run});
            EXPECT_EQ(values, 2);
            EXPECT_FALSE(Exists(c.file));
        } else {
            EXPECT_TRUE(runs.isEmpty());
            EXPECT_EQ(values, -1);
            EXPECT_TRUE(Exists(c.file)) << "a skipped entry leaves its file";
        }
        // A skipped case leaves its file behind, so it is cleared away here to keep it out of the
        // next case.
        QFile::remove(ConfigFile(QString::fromStdString(c.file)));
    }
}

TEST_F(WorkbookConvertOTK2RunsTest, APathThatNamesNoFileSkipsTheRunAndDeletesNothing)
{
    // The file outside has a valid run name, so reading or deleting through the given path instead
    // of the workbook folder would show.
    QTemporaryDir outside;
    ASSERT_TRUE(OstraTest::WriteFile(outside.path() + "/run_M2_R0.csv", "X,Y\n0,1\n"));
    Writer().AddRunFile("keep.csv", "X,Y\n0,1\n");
    // mkpath makes a folder, not a file, under a valid run file name. A bare existence check would
    // accept it.
    ASSERT_TRUE(QDir().mkpath(ConfigFile("run_M2_R1.csv")));
    // Run numbers are all nonzero, so only the path can cause a skip. Covered are paths that end
    // in a separator, dot names, an empty path and a name with a NUL inside. The length 9 is
    // needed for that last one: built from the literal alone, the string would stop at the NUL and
    // become "ke".
    Measurements().Push(Temperature(
        "Temperature", {W::Run(true, 1.0, 1, outside.path().toStdString() + "/"), W::Run(true, 1.0, 2, "C:\\lab\\"),
                        W::Run(true, 1.0, 3, "/a/.."), W::Run(true, 1.0, 4, ".."), W::Run(true, 1.0, 5, "."),
                        W::Run(true, 1.0, 6, ""), W::Run(true, 1.0, 7, std::string("ke\0ep.csv", 9)),
                        // A folder of the run file's name is not read and stays.
                        W::Run(true, 1.0, 8, Writer().RunPath("run_M2_R1.csv"))}));
    // Calculations delete their run files as well, so the parent folder and the folder with a run
    // file's name are tried through that path too.
    Measurements().Push(W::Calculation("Calc", "C", "1", {}).Remove("runList").Set(
        "runList", JsonValue::Array({W::Run(false, 0.0, 1, ".."), W::Run(false, 0.0, 1, Writer().RunPath("run_M2_R1.csv"))})));
    QList<unsigned> runs;
    ASSERT_TRUE(Convert([&](OTK2ExperimentConvert& c) { c.GetRunParameters().GetRunNumbers(runs, false); }));
    // The folder's name passes as a plain name, so its run is recorded even though there is
    // nothing to read.
    EXPECT_EQ(runs, QList<unsigned>{8}) << "only the folder's name was a plain file name";
    EXPECT_TRUE(QFile::exists(outside.path() + "/run_M2_R0.csv"));
    EXPECT_TRUE(Exists("keep.csv"));
    EXPECT_TRUE(QFileInfo(ConfigFile("run_M2_R1.csv")).isDir());
    // "." and ".." would name the workbook folder and its parent, so the folder itself must still
    // be there.
    EXPECT_TRUE(QFileInfo(Config()).isDir());
    // A run that was recorded without data must not keep the workbook from opening.
    ASSERT_TRUE(Reopen());
}

TEST_F(WorkbookConvertOTK2RunsTest, ManuallySampledFilesArePairsOfLinesInTheBaseUnit)
{
    struct Case
    {
        const char* what;
        QByteArray text;
        Values values;
        int errors;
    };
    // 32 °F is 0 °C and 212 °F is 100 °C.
    const std::vector<Case> cases = {
        {"pairs", "X,Y\n1,0.2\n1,32\n2,0.4\n2,212\n", {{0.2, 0.0}, {0.4, 100.0}}, 0},
        {"an odd last line is dropped", "X,Y\n1,0.2\n1,32\n2,0.4\n", {{0.2, 0.0}}, 0},
        {"CRLF", "X,Y\r\n1,0.2\r\n1,32\r\n2,0.4\r\n2,212\r\n", {{0.2, 0.0}, {0.4, 100.0}}, 0},
        {"short lines are reported and skipped", "X,Y\nbad\n1,0.2\n\n1,32\n", {{0.2, 0.0}}, 2},
        {"a field that is no number is 0", "X,Y\n1,zero\n1,32,extra\n", {{0.0, 0.0}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Writer().runFiles.clear();
        Writer().AddRunFile("run_M2_R0.csv", c.text);
        Document().Remove("measurementList");
        Measurements().Push(Temperature("Temperature", {W::Run(false, -1.0, 1, Writer().RunPath("run_M2_R0.csv"))},
                                        kDegreesF));
        Values values;
        LogCapture log;
        ASSERT_TRUE(Convert([&](OTK2ExperimentConvert& converter) {
            const auto* set = converter.GetMeasurementList().at(2)->GetDataSetAt(0);
            // A missing data set ends the loop at once, so a failed read shows up as an empty list
            // in the comparison instead of a crash.
            for (int i = 0; set && i < set->GetDataValueCount(); ++i) {
                double x = 0, y = 0;
                set->GetDataValueAtIndex(i, x, y);
                // The conversion from °F can leave a tiny remainder, so y is rounded to nine
                // decimals before the exact comparison with 0 and 100.
                values.emplace_back(x, std::round(y * 1e9) / 1e9);
            }
        }));
        EXPECT_EQ(values, c.values);
        EXPECT_EQ(log.Lines().filter("Got FileImportError").size(), c.errors);
        // The file goes even when some of its lines were reported as errors.
        EXPECT_FALSE(Exists("run_M2_R0.csv"));
    }
}

TEST_F(WorkbookConvertOTK2RunsTest, NumbersAreReadAlsoUnderADecimalCommaLocale)
{
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // A null argument above only queries the locale. The answer is copied because later setlocale
    // calls may overwrite the buffer it points to.
    const std::string saved = previous ? previous : "C";
    // A failed setlocale changes nothing, so skipping at this point leaves no locale to restore.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "de_DE"))
        GTEST_SKIP() << "no decimal-comma locale installed";
    const QLocale locale;
    // The C locale and Qt's default locale are separate settings, and number parsing may depend on
    // either, so both are switched.
    QLocale::setDefault(QLocale(QLocale::German));
    Writer().AddRunFile("run_M2_R0.csv", "X,Y\n0,2.5\n1,1e-05\n");
    Measurements().Push(Temperature("Temperature", {W::Run(true, 0.5, 1, Writer().RunPath("run_M2_R0.csv"))}));
    Values values;
    // The result is kept rather than asserted here: a failing ASSERT would return before the
    // locales are put back and would affect the tests that follow.
    const bool converted = Convert([&](OTK2ExperimentConvert& converter) {
        const auto* set = converter.GetMeasurementList().at(2)->GetDataSetAt(0);
        for (int i = 0; set && i < set->GetDataValueCount(); ++i) {
            double x = 0, y = 0;
            set->GetDataValueAtIndex(i, x, y);
            values.emplace_back(x, y);
        }
    });
    std::setlocale(LC_NUMERIC, saved.c_str());
    QLocale::setDefault(locale);
    ASSERT_TRUE(converted);
    // Parsing that follows a decimal-comma locale would stop at the point and read 2.5 as 2.
    EXPECT_EQ(values, (Values{{0.0, 2.5}, {0.5, 1e-05}}));
}

TEST_F(WorkbookConvertOTK2RunsTest, CountingSensorsReadTheirRatesAsManuallySampled)
{
    // Sensor 7 from SetUp is removed so that the counting sensor takes position 0, which the three
    // measurements refer to.
    Document().Remove("sensorList");
    Sensors().Push(W::Sensor(21013));
    for (int m = 0; m < 3; ++m) {
        const std::string file = "run_M" + std::to_string(m + 2) + "_R0.csv";
        Writer().AddRunFile(file, "X,Y\n1,10\n2,20\n3,30\n4,40\n");
        // All three entries carry the same periodic run and the same file contents, so differing
        // results can only come from which of the sensor's measurements is meant.
        Measurements().Push(WithRuns(W::SensorMeasurement(m, 0, "M" + std::to_string(m), 78, 9728),
                                     {W::Run(true, 1.0, 1, Writer().RunPath(file))}));
    }
    std::vector<Values> values;
    ASSERT_TRUE(Convert([&](OTK2ExperimentConvert& c) {
        for (int j = 2; j < 5; ++j) {
            Values v;
            const auto* set = c.GetMeasurementList().at(j)->GetDataSetAt(0);
            for (int i = 0; set && i < set->GetDataValueCount(); ++i) {
                double x = 0, y = 0;
                set->GetDataValueAtIndex(i, x, y);
                v.emplace_back(x, y);
            }
            values.push_back(v);
        }
    }));
    ASSERT_EQ(values.size(), 3u);
    // The first measurement follows its entry: one value per line at multiples of 1.0.
    EXPECT_EQ(values[0], (Values{{0, 10}, {1, 20}, {2, 30}, {3, 40}}));
    // The other two are read in pairs of lines although their entries say periodic: 10 and 20 make
    // the first point, 30 and 40 the second, and the interval is not used.
    EXPECT_EQ(values[1], (Values{{10, 20}, {30, 40}}));
    EXPECT_EQ(values[2], (Values{{10, 20}, {30, 40}}));
}

TEST_F(WorkbookConvertOTK2RunsTest, TwoMeasurementsOfOneRunShareItAndTheFirstKeepsItsFields)
{
    Writer().AddRunFile("run_M2_R1.csv", "X,Y\n0,1\n1,2\n");
    // A user-entered file pairs the row (counted from 0) with the value.
    Writer().AddRunFile("run_M3_R1.csv", "X,Y\n1,0\n2,6\n");
    // This entry comes first, so its periodic sampling and interval of 0.5 are the ones the shared
    // run keeps.
    Measurements().Push(Temperature("Temperature", {W::Run(true, 0.5, 2, Writer().RunPath("run_M2_R1.csv"))}));
    // The same run number with manual sampling and an interval of -1: it must join the existing
    // run without overwriting its fields.
    Measurements().Push(WithRuns(W::UserEnteredMeasurement("Typed", "cm"),
                                 {W::Run(false, -1.0, 2, Writer().RunPath("run_M3_R1.csv"))}));
    // The runs are copied out because the converter is only at hand inside the callback.
    std::vector<ImportHelper::RunParameters::RunInfo> runs;
    ASSERT_TRUE(Convert([&](OTK2ExperimentConvert& c) {
        for (const auto& run : c.GetRunParameters().mRuns)
            runs.push_back(run);
    }));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].mRunNumber, 2u);
    EXPECT_EQ(runs[0].mSamplingMode, 1);
    EXPECT_DOUBLE_EQ(runs[0].mPeriod, 0.5);
    EXPECT_TRUE(runs[0].mRunNumbering);
    EXPECT_EQ(runs[0].mName, "Run 2");
    ASSERT_TRUE(Reopen());
    const std::vector<OpenedSet> typed = Sets(Id("Typed"));
    ASSERT_EQ(typed.size(), 1u);
    EXPECT_EQ(typed[0].run, 2u);
    // "1,0" gives row 0 and "2,6" the value 6, so the measurement's own values are still read as
    // pairs although the run it shares is periodic.
    EXPECT_EQ(typed[0].values, (Values{{0, 6}}));
    bool exists = false;
    ASSERT_TRUE(RunOnEngine([&] { exists = ZData::RunParameterControl()->RunParameterSetExists(2); }));
    EXPECT_TRUE(exists);
}

TEST_F(WorkbookConvertOTK2RunsTest, TextRunsArePairsOfRowAndText)
{
    // Lines pair up as row and text: "1,0" with "red", then "1.9" with "blue". The line "short" is
    // reported without breaking the pairing, and "5,7" has no partner.
    Writer().AddRunFile("run_M2_R0.csv", "X,Y\n1,0\n2,red\nshort\n3,1.9\n4,blue\n5,7\n");
    Measurements().Push(WithRuns(W::UserEnteredMeasurement("Notes", "", true),
                                 {W::Run(false, -1.0, 1, Writer().RunPath("run_M2_R0.csv"), true)}));
    std::vector<double> rows;
    LogCapture log;
    ASSERT_TRUE(Convert([&](OTK2ExperimentConvert& c) {
        const auto* set = c.GetMeasurementList().at(2)->GetDataSetAt(0);
        for (int i = 0; set && i < set->GetDataValueCount(); ++i) {
            // x starts at -1, which is no row, so a value that was not filled in cannot pass for
            // row 0.
            double x = -1, y = 0;
            set->GetDataValueAtIndex(i, x, y);
            rows.push_back(x);
        }
    }));
    EXPECT_EQ(rows, (std::vector<double>{0, 1})) << "rows truncated toward zero; the last line is dropped";
    EXPECT_EQ(log.Lines().filter("Got FileImportError").size(), 1);
    EXPECT_FALSE(Exists("run_M2_R0.csv"));
    EXPECT_EQ(Source("Notes").attribute("UserDataType2"), "2");
    ASSERT_TRUE(Reopen());
}

// Calculations.

TEST_F(WorkbookConvertOTK2RunsTest, CalculationsBecomeConstantsOrCalculatedMeasurementsByTheirDependencies)
{
    // The pushes below take indices 2 to 7 in order, which is what the file names and the
    // variables' indices refer to.
    Writer().AddRunFile("run_M2_R0.csv", "X,Y\n0,1\n1,2\n2,3\n");
    Writer().AddRunFile("run_M3_R0.csv", "X,Y\n0,0\n1,0\n");
    Writer().AddRunFile("run_M5_R0.csv", "X,Y\n0,0\n");
    Writer().AddRunFile("run_M6_R0.csv", "X,Y\n0,0\n");
    Measurements().Push(Temperature("Temperature", {W::Run(true, 1.0, 1, Writer().RunPath("run_M2_R0.csv"))}));
    // The run file of this calculation holds only zeros. The 2, 4 and 6 expected after opening
    // therefore show that the values are computed and not taken from the file.
    Measurements().Push(WithRuns(W::Calculation("Doubled", "D", "2*T", {{"T", 2, kDegreesC}}),
                                 {W::Run(true, 1.0, 1, Writer().RunPath("run_M3_R0.csv"))}));
    // No variables, so nothing varies along a run and the entry becomes a constant.
    Measurements().Push(W::Calculation("Gravity", "g", "9.81", {}));
    // It depends on index 0 alone and on no measurement from the list. Its expression is kept and
    // its file deleted, but no source element is saved for it.
    Measurements().Push(WithRuns(W::Calculation("Timed", "Tm", "t*2", {{"t", 0, 256}}),
                                 {W::Run(true, 1.0, 1, Writer().RunPath("run_M5_R0.csv"))}));
    // Pending, but no calculation: a constant of its name, without an expression; its files stay.
    Measurements().Push(WithRuns(W::Calculation("Bare", "B", "1", {}).Remove("calculationInformation"),
                                 {W::Run(true, 1.0, 1, Writer().RunPath("run_M6_R0.csv"))}));
    // Index 3 is itself a calculation, so this covers one calculated measurement built on another.
    Measurements().Push(W::Calculation("Twice", "Tw", "2*Doubled", {{"Doubled", 3, 0}}));
    LogCapture log;
    // The two counts start at different values, so the comparison fails if either of them is never
    // filled in.
    int expressions = 0, calculationsBefore = -1, calculationsAfter = -2;
    auto count = [] { return ZData::Repository()->GetNumDataSources(ZData::DataSourceType::CalculationMeasurement); };
    ASSERT_TRUE(RunOnEngine([&] { calculationsBefore = count(); }));
    ASSERT_TRUE(Convert([&](OTK2ExperimentConvert& c) {
        // The number of expressions is found by asking for one index after another until none is
        // returned.
        while (c.GetCalculationContainer()->GetExpressionAccess(expressions))
            ++expressions;
        calculationsAfter = count();
    }));
    EXPECT_EQ(calculationsAfter, calculationsBefore) << "the running engine is left alone";
    EXPECT_EQ(log.Count("Did *not* see this coming!"), 1);
    EXPECT_EQ(expressions, 4) << "Doubled, Gravity, Timed and Twice";
    EXPECT_EQ(Source("Doubled").attribute("DataMeasSourceType"), "1007");
    EXPECT_EQ(Source("Twice").attribute("DataMeasSourceType"), "1007");
    EXPECT_EQ(Source("Gravity").attribute("DataMeasSourceType"), "101");
    EXPECT_EQ(Source("Bare").attribute("DataMeasSourceType"), "101");
    EXPECT_TRUE(Source("Timed").isNull());
    EXPECT_FALSE(Exists("run_M3_R0.csv"));
    EXPECT_FALSE(Exists("run_M5_R0.csv"));
    EXPECT_TRUE(Exists("run_M6_R0.csv"));

    const ExperimentUID doubled = Id("Doubled");
    const ExperimentUID twice = Id("Twice");
    ASSERT_TRUE(Reopen());
    const std::vector<OpenedSet> computed = ComputedSets(doubled, 3);
    ASSERT_FALSE(computed.empty()) << MainXml().toStdString();
    EXPECT_EQ(computed[0].values, (Values{{0, 2}, {1, 4}, {2, 6}}));
    const std::vector<OpenedSet> again = ComputedSets(twice, 3);
    ASSERT_FALSE(again.empty());
    // Twice doubles what Doubled computed: 1 becomes 2 and then 4, and 3 becomes 6 and then 12.
    EXPECT_EQ(again[0].values, (Values{{0, 4}, {1, 8}, {2, 12}}));
    QString expression;
    ASSERT_TRUE(RunOnEngine([&] {
        ZCalcParserLib::ICalculationExpressionAccess* e = ZCalcParserLib::CalculationManager()->GetCalcExpression(doubled);
        expression = e ? e->GetExpressionString(false, false, false, false) : QString();
    }));
    // The variable's unit went with its token.
    EXPECT_TRUE(expression.contains("Doubled")) << expression.toStdString();
    // The stored token refers to the measurement by id, and the readable form shows its name and
    // unit in place of the "T" that was typed.
    EXPECT_TRUE(expression.contains(QStringLiteral("=2*[Temp (\u00B0C)"))) << expression.toStdString();
}

TEST_F(WorkbookConvertOTK2RunsTest, AVariableBecomesItsQualifiedTokenEverywhereInTheExpression)
{
    // A second sensor of the same id takes position 1, so the two temperature measurements can
    // belong to different sensors.
    Sensors().Push(W::Sensor(7));
    Measurements().Push(Temperature("T1", {}));
    JsonValue second = Temperature("T2", {});
    second.Remove("preferredSensorIndex").Set("preferredSensorIndex", JsonValue::Int(1));
    Measurements().Push(second);
    Measurements().Push(W::Calculation("Sum", "S", "x+x*x", {{"x", 3, 0}}));
    QString token, tokenWithUnit, find;
    ExperimentUID id;
    int unit = 0;
    ASSERT_TRUE(Convert([&](OTK2ExperimentConvert& c) {
        // Index 3 is T2, after T1 at 2. The identifier map is what turns an index from the file
        // into the id that goes into the token.
        id = c.GetIdentifierMap().value(3);
        unit = mManager->MeridelUnitTypeFromOstraUnitID(kDegreesC);
        rapidjson::Document variable;
        variable.Parse(R"({"variableName": "x", "experimentMeasurementIndex": 3, "standardUnitId": 0})");
        c.ReadQualifiedCalculationVariable(variable, find, token);
        // An index written as text is read as a number, truncated.
        variable.Parse(R"({"variableName": "x", "experimentMeasurementIndex": "3.7", "standardUnitId": 6912})");
        // A nonzero unit makes the token longer. "3.7" is cut to 3, so it must name the same
        // measurement as before.
        c.ReadQualifiedCalculationVariable(variable, find, tokenWithUnit);
    }));
    // Checked first, since two null ids would also compare equal below.
    ASSERT_FALSE(id.isNull());
    EXPECT_EQ(id, Id("T2"));
    EXPECT_EQ(find, "x");
    // The id stands between two 0x1A characters inside brackets. With a unit, 0x1B follows the id
    // and then the manager's own unit type, not the number from the file.
    EXPECT_EQ(token, QStringLiteral("[") + QChar(0x1A) + id.toString() + QChar(0x1A) + "]");
    EXPECT_EQ(tokenWithUnit, QStringLiteral("[") + QChar(0x1A) + id.toString() + QChar(0x1B) + QString::number(unit)
                                 + QChar(0x1A) + "]");
    // Every "x" names T2 in the saved expression.
    QStringList named;
    const QDomNodeList nodes = Section("CalculationManager").elementsByTagName("ASTNode");
    // Nodes of type "3" are those that name a measurement. "x+x*x" uses the variable three times,
    // so three of them must carry T2's id.
    for (int i = 0; i < nodes.count(); ++i)
        if (nodes.at(i).toElement().attribute("Type") == "3")
            named << nodes.at(i).toElement().attribute("EUID");
    EXPECT_EQ(named, (QStringList{id.toString(), id.toString(), id.toString()}));
    ASSERT_TRUE(Reopen());
}

TEST_F(WorkbookConvertOTK2RunsTest, VariablesAreReplacedInOnePassSoTokensStayIntact)
{
    // Braced ids hold the letters a to f: replacing "b" after "a" would break a's token.
    Sensors().Push(W::Sensor(7));
    // One value per measurement, 3 and 7, is enough to tell whether each letter reached its own
    // measurement.
    Writer().AddRunFile("run_M2_R0.csv", "X,Y\n0,3\n");
    Writer().AddRunFile("run_M3_R0.csv", "X,Y\n0,7\n");
    Measurements().Push(Temperature("Temperature", {W::Run(true, 1.0, 1, Writer().RunPath("run_M2_R0.csv"))}));
    JsonValue other = Temperature("Other", {W::Run(true, 1.0, 1, Writer().RunPath("run_M3_R0.csv"))});
    other.Remove("preferredSensorIndex").Set("preferredSensorIndex", JsonValue::Int(1));
    Measurements().Push(other);
    // The letters alternate between indices 2 and 3, and each one is also a hexadecimal digit that
    // can occur in an id already inserted.
    Measurements().Push(W::Calculation("Product", "P", "a*b+c*d+e*f", {{"a", 2, 0}, {"b", 3, 0}, {"c", 2, 0},
                                                                     {"d", 3, 0}, {"e", 2, 0}, {"f", 3, 0}}));
    ASSERT_TRUE(Convert());
    const ExperimentUID product = Id("Product");
    ASSERT_TRUE(Reopen());
    const std::vector<OpenedSet> computed = ComputedSets(product, 1);
    ASSERT_FALSE(computed.empty());
    ASSERT_FALSE(computed[0].values.empty());
    // Each of the three products is 3 * 7 = 21, which makes 63 in total.
    EXPECT_DOUBLE_EQ(computed[0].values[0].second, 3 * 3 * 7);
}

TEST_F(WorkbookConvertOTK2RunsTest, ABracketedVariableWithoutAnIdentifierGetsItsUnitName)
{
    std::vector<std::pair<bool, QString>> results;
    Measurements().Push(W::UserEnteredMeasurement("Typed", "furlongs"));
    ASSERT_TRUE(Convert([&](OTK2ExperimentConvert& c) {
        // The fallback needs brackets in the name and a unit that has a name: "[Temp]" with 6912
        // becomes "[Temp (°C)]". Without brackets, or with unit 0, no replacement is made. An
        // index that has an identifier gets the id token before any of this matters.
        const char* cases[] = {
            R"({"variableName": "[Temp]", "experimentMeasurementIndex": -1, "standardUnitId": 6912})",
            R"({"variableName": "[Typed]", "experimentMeasurementIndex": 2, "standardUnitId": -2})",
            R"({"variableName": "[Typed]", "experimentMeasurementIndex": 9, "standardUnitId": -2})",
            R"({"variableName": "Temp", "experimentMeasurementIndex": -1, "standardUnitId": 6912})",
            R"({"variableName": "[Temp]", "experimentMeasurementIndex": -1, "standardUnitId": 0})",
        };
        for (const char* text : cases) {
            rapidjson::Document variable;
            variable.Parse(text);
            // Declared inside the loop so that a refused case shows an empty replacement and not
            // the text of the case before it.
            QString find, replacement;
            const bool made = c.ReadQualifiedCalculationVariable(variable, find, replacement);
            results.emplace_back(made, replacement);
        }
    }));
    // The user-entered measurement at 2 has an identifier: it gets the token.
    ASSERT_EQ(results.size(), 5u);
    EXPECT_EQ(results[0], std::make_pair(true, QStringLiteral("[Temp (\u00B0C)]")));
    EXPECT_TRUE(results[1].first);
    EXPECT_TRUE(results[1].second.startsWith(QStringLiteral("[") + QChar(0x1A)));
    EXPECT_EQ(results[2], std::make_pair(false, QString())) << "no measurement at 9";
    EXPECT_FALSE(results[3].first);
    EXPECT_FALSE(results[4].first);
}

// Documents as the oldest-format handler leaves them.

class WorkbookConvertOTK2HandlerTest : public WorkbookConvertOTK2Test
{
protected:
    using Otk = OstranaTest::OtkExperimentFixture;
    // The sensor catalogue and the strings come from the fixture that builds the files, so that
    // the sensors in a published file are known to the manager as well.
    QByteArray CatalogueXml() const override { return QByteArray(Otk::kCatalogue); }
    const char* Strings() const override { return Otk::kStrings; }

    // The handler publishes the file into the working folder, which then converts.
    void Publish(const Otk& file)
    {
        OTKImport handler;
        OTKImportTestAccess::SetWorkingFolder(handler, mFolder.toStdString());
        const QByteArray bytes = file.Build();
        Compartment root;
        // Initialize takes a writable pointer, hence the casts. The byte array is a local declared
        // before the compartment, so it outlives both the compartment and the view.
        ASSERT_EQ(root.Initialize(reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.constData())),
                                  static_cast<unsigned int>(bytes.size())),
                  0);
        OSTRAExperimentCompartment view(&root);
        // An ASSERT only leaves this helper and not the test that called it, so callers have to
        // wrap the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(handler.publishExperimentJson(view));
    }
    // Calls the manager directly, because the handler has already filled the working folder and no
    // document has to be written first. The result stays false if the call does not run on the
    // engine.
    bool ConvertPublished()
    {
        bool result = false;
        EXPECT_TRUE(RunOnEngine([&] { result = mManager->ConvertOTK2Experiment("lab.otk", "2.1"); }, 60000));
        return result;
    }
};

TEST_F(WorkbookConvertOTK2HandlerTest, APublishedFileConvertsAndOpensWithItsValues)
{
    Otk file;
    // The measurement and the calculation's variable below refer to this sensor by 40, while 7 is
    // the id that appears in the saved hardware section.
    Otk::Sensor temperature = Otk::MakeSensor(40, 7, 0.1);
    temperature.datasheet = Otk::DatasheetImage(7, "Temperature", {{1, {"Temp", "C"}}});
    temperature.zeroOnStart = true;
    file.sensors = {temperature};
    file.timers = {Otk::MakeTimer(6, 41, {0.25})};
    // The second run holds its samples in two blocks, which must come out as one set of three
    // values.
    Otk::Measurement temp = Otk::MakeMeasurement(
        "#1", 40, "Temperature", {Otk::MakeRun(1, 0.1, {{7, 8, 9, 10, 11}}), Otk::MakeRun(2, 0.1, {{20, 21}, {22}})});
    // Rows and values alternate in one flat list: 0, 1.5, 1, 2.5 is row 0 with 1.5 and row 1 with
    // 2.5.
    Otk::Measurement height = Otk::MakeMeasurement(
        "DMVAR#1", 3, "Height", {Otk::MakeRun(1, -1.0, {{0, 1.5, 1, 2.5}}), Otk::MakeRun(2, -1.0, {{0, 3.5}})});
    Otk::VariableProperties unit;
    unit.unitName = "cm";
    height.data->general.variable = unit;
    Otk::Measurement doubled = Otk::MakeCalculation("Doubled", "2*T");
    Otk::Variable variable;
    variable.type = 5;
    variable.name = "T";
    // The variable points at the temperature measurement by the name it was given above, and the
    // handler has to turn this into an index the converter can use.
    variable.reference = "#1";
    variable.scope = 40;
    doubled.calculation->variables = {variable};
    file.measurements = {temp, height, doubled};
    ASSERT_NO_FATAL_FAILURE(Publish(file));
    ASSERT_TRUE(QFile::exists(ConfigFile("experiment.json")));

    ASSERT_TRUE(ConvertPublished());
    // Run files are deleted once read, so one left over would mean a measurement or calculation
    // that did not pick up its data.
    EXPECT_TRUE(QDir(Config()).entryList({"run_*.csv"}).isEmpty()) << "every run file was read";
    const QDomElement sensor = Section("Hardware").elementsByTagName("Sensor").at(0).toElement();
    EXPECT_EQ(sensor.attribute("ID"), "7");
    EXPECT_EQ(sensor.attribute("SensorZeroOnStart"), "TRUE") << "the handler's key is read";

    const ExperimentUID temperatureId(Source("Temp").attribute("EUID"));
    const ExperimentUID heightId(Source("Height").attribute("EUID"));
    const ExperimentUID doubledId(Source("Doubled").attribute("EUID"));
    EXPECT_EQ(Source("Doubled").attribute("DataMeasSourceType"), "1007");
    ASSERT_FALSE(temperatureId.isNull()) << MainXml().toStdString();
    ASSERT_FALSE(heightId.isNull());
    ASSERT_TRUE(Reopen());
    const std::vector<OpenedSet> temperatureSets = Sets(temperatureId);
    ASSERT_EQ(temperatureSets.size(), 2u);
    EXPECT_EQ(temperatureSets[0].run, 1u);
    ASSERT_EQ(temperatureSets[0].values.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        // Multiples of 0.1 are not exact in binary, so the times get a tolerance, while the small
        // whole-number values are compared exactly.
        EXPECT_NEAR(temperatureSets[0].values[i].first, 0.1 * i, 1e-12);
        EXPECT_EQ(temperatureSets[0].values[i].second, 7.0 + i);
    }
    EXPECT_EQ(temperatureSets[1].values.size(), 3u);
    const std::vector<OpenedSet> heightSets = Sets(heightId);
    ASSERT_EQ(heightSets.size(), 2u);
    EXPECT_EQ(heightSets[0].values, (Values{{0, 1.5}, {1, 2.5}}));
    EXPECT_EQ(heightSets[1].values, (Values{{0, 3.5}}));
    QString heightUnit;
    ASSERT_TRUE(RunOnEngine([&] { heightUnit = ZData::Repository()->GetDataMeasurement(heightId)->GetDefaultUnitString(); }));
    EXPECT_EQ(heightUnit, "cm");
    const std::vector<OpenedSet> computed = ComputedSets(doubledId, 5);
    ASSERT_FALSE(computed.empty());
    ASSERT_EQ(computed[0].values.size(), 5u);
    // The first run's 7 to 11 must come back as 14 to 22, which takes the variable through the
    // handler, the conversion and the reopened workbook.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(computed[0].values[i].second, 2 * (7.0 + i));
}
