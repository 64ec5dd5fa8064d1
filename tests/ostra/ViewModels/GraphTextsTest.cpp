// The graph's curve fits and tool events without an engine: each curve-fit
// type's model set-up, starting values and held parameters; the fitted
// parameters in the page's order with their quality entries; and the whole
// texts of "SelectionUpdated" and "InterpolatedResultsComplete".
#include "FakeBundle2D.h"
#include "RecordingJavascriptSink.h"

#include "viewmodels/GraphViewModel.h"

#include "Bundles/ZBundleEventArgs.h"
#include "Bundles/ZInterpolationTypes.h"
#include "CurveFits/IDataCurveFitFunction.h"
#include "Selections/ZSelectionEventArgs.h"

#include "NoEngineTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

namespace CurveFit = ZData::CurveFit;

// Checks the script texts GraphViewModel writes for curve fits, selections and interpolated values
// by calling its handlers directly with fake bundles. ProbedGraph places a fit or a selection in
// the graph's own maps under kLineID, the ID the fakes report too, so the handlers find them.
// FinishedFit answers what the fit handler reads, and its fields are changed between calls. Each
// raised event lands in the fixture's sink, where Arguments cuts out its argument text for
// comparison with a text built by Entry.
const ExperimentUID kGraphID(QStringLiteral("{11111111-2222-4333-8444-555555555577}"));
const ExperimentUID kLineID(QStringLiteral("{22222222-2222-4333-8444-555555555577}"));

// A graph whose curve fits and selections the tests plant.
class ProbedGraph : public GraphViewModel
{
public:
    ProbedGraph() : GraphViewModel(kGraphID) {}
    // Runs before the base destructor and empties the map. A planted fit belongs to the test and,
    // declared after the graph, is destroyed before it, so the map would otherwise hold a dangling
    // pointer.
    ~ProbedGraph() override { mCurveFitBundles.clear(); }
    void PlantFit(ZData::IDataBundle* fit) { mCurveFitBundles.insert(kLineID, fit); }
    // Returns the selection stored for kLineID and makes it on the first call, so a test can fill
    // it in before the handler looks it up.
    GraphSelection* PlantSelection()
    {
        // A reference to the map's slot: looking up a missing key inserts a null pointer, and the
        // assignment below writes the new selection into the map itself.
        GraphSelection*& selection = mSelections[kLineID];
        if (!selection)
            selection = new GraphSelection;
        return selection;
    }
};

// A finished fit as the curve-fit bundle reports it.
class FinishedFit : public FakeCurveFitOwner
{
public:
    QVector<CurveFit::Params> GetParams() const override { return params; }
    CurveFit::Error GetLastError() const override { return error; }
    double GetMeanSquaredError() const override { return mse; }
    double GetLinearCorrelationCoefficient() const override { return correlation; }
    // Taken from the vector, so the count and the parameters cannot disagree after SetValues.
    unsigned int GetFunctionParameterCount() const override { return unsigned(params.size()); }
    CurveFit::Func GetFunctionType() const override { return model; }
    ExperimentUID GetInputBundleID() const override { return kLineID; }
    // The same offset for each input; the index is ignored.
    double GetInputDateTimeToRelativeTimeConversion(ZData::ZInputIndex) const override { return offset; }
    bool IsFitting() const override { return fitting; }

    // Replaces the parameters of the case before. Only the value is set; the other fields keep
    // their defaults.
    void SetValues(const std::vector<double>& values)
    {
        params.clear();
        for (double value : values) {
            CurveFit::Params p;
            p.value = value;
            params.append(p);
        }
    }

    QVector<CurveFit::Params> params;
    CurveFit::Error error = CurveFit::SolutionConverged;
    // A square, so the root error is exactly 2 and can be told apart from the mean squared error
    // in the expected lists.
    double mse = 4.0;
    double correlation = 0.5;
    CurveFit::Func model = CurveFit::Polynomial;
    double offset = 0.0;
    bool fitting = false;
};

// Returns the text between the event's opening brace and the closing "});", or an empty string
// when the script is of another event. From a script ending in
// "','SelectionUpdated',{HasSelectedPoints:true});" it returns "HasSelectedPoints:true".
QString Arguments(const QString& script, const char* event)
{
    // Quotes, comma and brace belong to the marker, so an event whose name merely contains this
    // one does not match.
    const QString marker = QStringLiteral("','%1',{").arg(QLatin1String(event));
    const int at = script.indexOf(marker);
    return at < 0 ? QString() : script.mid(at + marker.size()).chopped(3);
}

// One parameter as the page gets it: Entry("2", "2.00") gives {currentValue: 2, stringValue:
// '2.00'}. The number stands unquoted, so Infinity is a script word there and no string.
QString Entry(const QString& number, const QString& text)
{
    // Both texts go in by one arg call, so a percent sign inside the first is not taken for a
    // place marker by the second.
    return QStringLiteral("{currentValue: %1, stringValue: '%2'}").arg(number, text);
}

} // namespace

// The sink is made anew with the fixture for each test, so a count of 1 means the first event of
// that test.
class GraphTextsTest : public NoEngineTest
{
protected:
    RecordingJavascriptSink mSink;
};

TEST_F(GraphTextsTest, EveryCurveFitTypeSetsUpItsModelWithItsStartingAndHeldParameters)
{
    // One row per curve-fit type of the page: the model it uses, the number of parameters, their
    // starting values from p0 on, and the indices of those held fixed.
    struct Case
    {
        int type;
        CurveFit::Func model;
        int count;
        std::vector<double> start;
        std::vector<int> held;
    };
    // One model can serve several types: 1 to 4 are polynomials with one to four coefficients, and
    // 14 and 15 are both sines that start from different values. Type 5 starts at 0, 0, 0, 3 with
    // p2 held.
    const std::vector<Case> cases = {
            {1, CurveFit::Polynomial, 1, {0}, {}},
            {2, CurveFit::Polynomial, 2, {0, 1}, {}},
            {3, CurveFit::Polynomial, 3, {0, 0, 1}, {}},
            {4, CurveFit::Polynomial, 4, {0, 0, 0, 0}, {}},
            {5, CurveFit::Power, 4, {0, 0, 0, 3}, {2}},
            {6, CurveFit::Inverse, 3, {0, 1, 0}, {2}},
            {7, CurveFit::InverseSquare, 3, {0, 1, 0}, {2}},
            {8, CurveFit::InverseNth, 4, {0, 0, 0, 0}, {}},
            {9, CurveFit::Exponential, 5, {0, 0, 0, 0, 0}, {}},
            {10, CurveFit::LogNatural, 4, {1, 1, 0, 0}, {3}},
            {11, CurveFit::ExponentialBase10, 3, {0, 0, 0}, {}},
            {12, CurveFit::LogBase10, 4, {0, 0, 0, 0}, {}},
            {13, CurveFit::InverseExponential, 4, {0, 0, 0, 0}, {}},
            {14, CurveFit::Sine, 4, {0, 1, 1, 0}, {}},
            {15, CurveFit::Sine, 4, {0, 0, 0, 0}, {}},
            {16, CurveFit::Gaussian, 4, {1, 1, 1, 0}, {}},
            {17, CurveFit::CosineSquared, 4, {0, 1, 1, 0}, {}},
            {18, CurveFit::ExponentialNatural, 3, {0, 1, 0.1}, {}},
    };
    ProbedGraph graph;
    for (const Case& c : cases) {
        // A fresh model for each row, so a count set for one type cannot carry over to the next.
        std::unique_ptr<ZData::IDataCurveFitFunction> model(ZData::IDataCurveFitFunction::CreateCurveFitFunc(c.model));
        ASSERT_NE(model, nullptr) << c.type;
        // A record already in the vector stays behind the new ones.
        QVector<CurveFit::Params> params(1);
        // A value found in none of the starting lists, so the old record can be recognised after
        // the call.
        params[0].value = 99.0;
        graph.PrepareCurveFitParameters(model.get(), c.type, params);
        // For polynomials the model alone does not give the count; the call has to set it from the
        // type.
        EXPECT_EQ(model->GetParameterCount(), c.count) << c.type;
        // The new records plus the one that was there: type 2 leaves three, with values 0, 1 and
        // 99.
        ASSERT_EQ(params.size(), c.count + 1) << c.type;
        EXPECT_EQ(params.last().value, 99.0) << c.type;
        for (int i = 0; i < c.count; ++i) {
            EXPECT_EQ(params[i].value, c.start[size_t(i)]) << "type " << c.type << " p" << i;
            // Held parameters are listed by index; one that is not listed has to come out free.
            const bool held = std::find(c.held.begin(), c.held.end(), i) != c.held.end();
            EXPECT_EQ(params[i].fixed, held) << "type " << c.type << " p" << i;
            // Held parameters are marked for estimating as well, so the fixed flag alone tells
            // them apart.
            EXPECT_TRUE(params[i].estimate) << "type " << c.type << " p" << i;
            EXPECT_EQ(params[i].uncertainty, 0.0);
        }
    }
    // The user type and types past the table set nothing up; a null model is left alone.
    std::unique_ptr<ZData::IDataCurveFitFunction> line(ZData::IDataCurveFitFunction::CreateCurveFitFunc(CurveFit::Polynomial));
    line->SetOrder(2);
    QVector<CurveFit::Params> untouched;
    // Type 19 has no starting values of its own, yet the vector gets a record for each of the
    // line's two parameters, at the default value. Type 2 would have put 1 in the second.
    graph.PrepareCurveFitParameters(line.get(), 19, untouched);
    EXPECT_EQ(untouched.size(), 2);
    EXPECT_EQ(untouched[1].value, 0.0);
    // Without a model nothing is added: the two records stay, although type 2 has starting values.
    graph.PrepareCurveFitParameters(nullptr, 2, untouched);
    EXPECT_EQ(untouched.size(), 2);
}

TEST_F(GraphTextsTest, CurveFitCompleteListsTheParametersInThePagesOrder)
{
    // The expected strings are made with this formatter, so its settings have to agree with those
    // the graph uses for fit parameters. A change on one side alone breaks the comparison.
    ZNumberFormatter formatter;
    formatter.SetSignificantFigures(3);
    formatter.SetNumericOutputFormatMode(2);
    formatter.SetZeroLevelThresholds(-1e-6, 1e-6);
    formatter.SetAllowZeroThresholdDetection(false);
    // Builds the expected list: the number with up to six significant digits, its formatted text
    // beside it, and a comma without a space between entries.
    const auto entries = [&formatter](const std::vector<double>& values) {
        QStringList list;
        for (double value : values)
            list << Entry(QString::number(value, 'g', 6), formatter.FormatString(value));
        return list.join(QLatin1Char(','));
    };
    // The text ends at the offset's label, because the offset differs: the table's cases append 0,
    // the planted default.
    const QString tail = QStringLiteral(",DataInterfaceID:'%1',CurveFitXValueOffset:").arg(kLineID.toString(QUuid::WithBraces));
    // What the fit reports and what the page should get: page holds the parameters in the page's
    // order, followed by the quality entries where there are any.
    struct Case
    {
        CurveFit::Func model;
        std::vector<double> params;
        CurveFit::Error error;
        std::vector<double> page;
        bool success;
    };
    const double mse = 4.0;
    // The sine row traced: p1 = 2 is the amplitude, 6.28 / 3.14 = 2 the period, p3 times the
    // period 1 * 2 = 2 the phase, and p0 = 0.5 the offset; then come the squared error 4 and its
    // root 2. A two-term polynomial gives the correlation 0.5 in place of the squared error.
    // NoResult counts as success, while Degenerate and Stopped do not.
    const std::vector<Case> cases = {
            // Highest coefficient first; a straight line adds its correlation and the root error.
            {CurveFit::Polynomial, {1, 2}, CurveFit::SolutionConverged, {2, 1, 0.5, 2}, true},
            {CurveFit::Polynomial, {1, 2, 3}, CurveFit::BothConverged, {3, 2, 1, mse, 2}, true},
            // p2 of the power law is never reported.
            {CurveFit::Power, {1, 2, 7, 4}, CurveFit::SolutionConverged, {2, 4, 1, mse, 2}, true},
            {CurveFit::Inverse, {1, 2, 7}, CurveFit::SolutionConverged, {2, 1, mse, 2}, true},
            {CurveFit::InverseSquare, {1, 2, 7}, CurveFit::SolutionConverged, {2, 1, mse, 2}, true},
            // Amplitude, the period from 6.28, the phase times the period, the offset.
            {CurveFit::Sine, {0.5, 2, 3.14, 1}, CurveFit::SolutionConverged, {2, 2, 2, 0.5, mse, 2}, true},
            {CurveFit::CosineSquared, {1, 2, 3, 4}, CurveFit::SolutionConverged, {2, 3, 4, 1, mse, 2}, true},
            {CurveFit::LogNatural, {1, 2, 3, 4}, CurveFit::SolutionConverged, {1, 2, 3, 4, mse, 2}, true},
            {CurveFit::ExponentialNatural, {1, 2, 3}, CurveFit::SolutionConverged, {2, 3, 1, mse, 2}, true},
            {CurveFit::Gaussian, {1, 2, 3, 4}, CurveFit::SolutionConverged, {1, 2, 3, 4, mse, 2}, true},
            // A failed fit: its parameters as they are, no quality entries.
            {CurveFit::Polynomial, {1, 2}, CurveFit::Degenerate, {2, 1}, false},
            {CurveFit::Gaussian, {1, 2, 3, 4}, CurveFit::Stopped, {1, 2, 3, 4}, false},
            {CurveFit::Polynomial, {1, 2}, CurveFit::NoResult, {2, 1, 0.5, 2}, true},
    };
    ProbedGraph graph;
    FinishedFit fit;
    graph.PlantFit(&fit);
    // Action 10 is the one the handler answers with an event; the same call with action 1 is tried
    // at the end of the test.
    ZData::ZBundleDataChangedEventArgs done(0, 0, 0, ZData::DataValueChangeAction::Enum(0),
                                            ZData::BundleDataChangeAction::Enum(10),
                                            ZData::DataValueChangeAction::Enum(0));
    for (const Case& c : cases) {
        // The one planted fit is changed in place; the graph holds a pointer to it and so sees the
        // new values at the next call.
        fit.model = c.model;
        fit.SetValues(c.params);
        fit.error = c.error;
        const int before = mSink.Count();
        graph.OnCurveFitBundleDataChangedEvent(fit, done);
        // One event for each finished fit, failed ones included.
        ASSERT_EQ(mSink.Count(), before + 1) << int(c.model);
        EXPECT_EQ(Arguments(mSink.Scripts().last(), "CurveFitComplete"),
                  QStringLiteral("CurveFitParams:[") + entries(c.page) + QStringLiteral("],CurveFitSuccess:")
                          + (c.success ? QStringLiteral("true") : QStringLiteral("false")) + tail + QStringLiteral("0"))
                << int(c.model) << " " << int(c.error);
    }

    // A period of 6.28 / 0 and an offset that is no whole number.
    fit.model = CurveFit::Sine;
    // p2 = 0 makes the period 6.28 / 0, which has to appear as the word Infinity right after the
    // amplitude 1.
    fit.SetValues({0.0, 1.0, 0.0, 1.0});
    fit.error = CurveFit::SolutionConverged;
    // The fraction is cut off, not rounded: 1700000000.75 is expected as 1700000000.
    fit.offset = 1700000000.75;
    graph.OnCurveFitBundleDataChangedEvent(fit, done);
    const QString infinite = Arguments(mSink.Scripts().last(), "CurveFitComplete");
    EXPECT_TRUE(infinite.startsWith(QStringLiteral("CurveFitParams:[{currentValue: 1, ")
                                    + QStringLiteral("stringValue: '%1'},{currentValue: Infinity, ")
                                              .arg(formatter.FormatString(1.0))))
            << infinite.toStdString();
    EXPECT_TRUE(infinite.endsWith(QStringLiteral("CurveFitXValueOffset:1700000000"))) << infinite.toStdString();

    // Still fitting, another action, or a line without a fit: nothing.
    const int before = mSink.Count();
    fit.fitting = true;
    graph.OnCurveFitBundleDataChangedEvent(fit, done);
    // Reset, so that the next call is refused for its action alone and not because a fit is still
    // running.
    fit.fitting = false;
    ZData::ZBundleDataChangedEventArgs other(0, 0, 0, ZData::DataValueChangeAction::Enum(0),
                                             ZData::BundleDataChangeAction::Enum(1),
                                             ZData::DataValueChangeAction::Enum(0));
    graph.OnCurveFitBundleDataChangedEvent(fit, other);
    // A graph in which no fit was planted: the handler has nothing to report for this line.
    ProbedGraph unfitted;
    unfitted.OnCurveFitBundleDataChangedEvent(fit, done);
    // One count covers all three calls, as none of them may add a script.
    EXPECT_EQ(mSink.Count(), before);
}

TEST_F(GraphTextsTest, SelectionUpdatedCarriesTheRangeAndRecordsTheAnchorRow)
{
    ProbedGraph graph;
    FakeBundle2D bundle;
    // The handler finds the planted selection by the bundle's ID, so this has to be the key used
    // in PlantSelection.
    bundle.bundleID = kLineID;
    GraphSelection* selection = graph.PlantSelection();
    // A random ID keeps this selection different from the foreign one further down.
    selection->mYSelection = ZSelection(ExperimentUID(QUuid::createUuid()), ZDataToken());
    ZSelectionResult result;
    result.mSelectedCount = 3;
    result.mAnchorIndex = 7;
    result.mStartX = ZDataValue(1.5);
    result.mStartY = ZDataValue(-2.0);
    result.mEndX = ZDataValue(4.25);
    // An infinite coordinate has to reach the page as the unquoted word Infinity. The small anchor
    // value below comes out with six significant digits, 1.23457e-06.
    result.mEndY = ZDataValue(std::numeric_limits<double>::infinity());
    result.mAnchorX = ZDataValue(3.0);
    result.mAnchorY = ZDataValue(0.000001234567);
    ZData::ZSelectionUpdatedEventArgs args(selection->mYSelection, selection->mYSelection, result);
    graph.OnSelectionUpdated(bundle, args);
    ASSERT_EQ(mSink.Count(), 1);
    EXPECT_EQ(Arguments(mSink.Scripts().last(), "SelectionUpdated"),
              QStringLiteral("HasSelectedPoints:true,StartPointX:1.5,StartPointY:-2,EndPointX:4.25,EndPointY:Infinity,"
                             "AnchorPointX:3,AnchorPointY:1.23457e-06,DataIndex:7,DataInterfaceID:'%1'")
                      .arg(kLineID.toString(QUuid::WithBraces)));
    // The handler also writes the anchor row, 7 here, into the graph's stored selection.
    EXPECT_EQ(selection->mAnchorIndex, 7.0);

    // Nothing selected any more; another selection of the bundle raises nothing.
    result.mSelectedCount = 0;
    // An empty selection is still told, with HasSelectedPoints false, so that the page can drop
    // its marks.
    ZData::ZSelectionUpdatedEventArgs empty(selection->mYSelection, selection->mYSelection, result);
    graph.OnSelectionUpdated(bundle, empty);
    EXPECT_TRUE(Arguments(mSink.Scripts().last(), "SelectionUpdated").startsWith(QStringLiteral("HasSelectedPoints:false,")));
    const ZSelection other{ExperimentUID(QUuid::createUuid()), ZDataToken()};
    ZData::ZSelectionUpdatedEventArgs foreign(other, other, result);
    graph.OnSelectionUpdated(bundle, foreign);
    // Two scripts come from the first two calls. The foreign selection adds none, although its
    // bundle is the same.
    EXPECT_EQ(mSink.Count(), 2);
}

TEST_F(GraphTextsTest, InterpolatedResultsQuoteTheirFormattedTexts)
{
    ProbedGraph graph;
    FakeBundle2D bundle;
    bundle.bundleID = kLineID;
    // The position asked for is 2.5. Whether a larger independent value exists is left at its
    // default, which the expected text shows as false.
    ZData::ZInterpolatedValuesResultArgs args(0, 1, ZDataValue(2.5), true);
    args.mValues = {ZDataValue(1.25), ZDataValue(-std::numeric_limits<double>::infinity())};
    args.mHasSmallerIndependentValue = true;
    graph.OnInterpolatedResultsReady(bundle, args);
    ASSERT_EQ(mSink.Count(), 1);
    // The interpolated values take the number format of input 1, while the position takes that of
    // input 0.
    ZNumberFormatter copy = bundle.GetCurrentNumberFormatterForInput(1);
    const QString x = ZNumberFormatter(bundle.GetCurrentNumberFormatterForInput(0)).FormatString(2.5);
    // Each formatted text is quoted and each number is not; the second value appears as the bare
    // word -Infinity beside its quoted text.
    EXPECT_EQ(Arguments(mSink.Scripts().last(), "InterpolatedResultsComplete"),
              QStringLiteral("DataInterfaceID:'%1',PointXStr:'%2',PointX:2.5,InterpolatedParams:[%3,%4],"
                             "HasSmallerIndependentValue:true,HasLargerIndependentValue:false")
                      .arg(kLineID.toString(QUuid::WithBraces), x, Entry(QStringLiteral("1.25"), copy.FormatString(1.25)),
                           Entry(QStringLiteral("-Infinity"),
                                 copy.FormatString(-std::numeric_limits<double>::infinity()))));
}
