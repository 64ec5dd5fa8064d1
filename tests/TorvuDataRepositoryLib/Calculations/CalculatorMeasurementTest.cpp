// Calculated measurements of typed calculations, computed on their workers over real measurements.
#include "CalculatorMeasurementFixture.h"

#include "Language/ICalculationParserTester.h"
#include "Model/ZCalcExpression.h"
#include "RecordingDiagramScene.h"
#include "Bundles/IDataBundleOwner.h"
#include "Bundles/ZDataBundle.h"
#include "Bundles/ZDataInput.h"
#include "Export/ZDataExport.h"
#include "Repository/ZRepositoryEventArgs.h"
#include "Sources/IUserEnteredDataMeasurement.h"
#include "Symbols/ZCalcContainerManager.h"

#include <QDomDocument>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>

namespace {

using OstranaTest::CalculatorMeasurementTest;
using OstranaTest::DependencySource;

// The hidden calculation of the calculation's smoothing, and the data dependencies that name it.
ZCalculationMeasurement* HiddenSmoothing(ZDataRepository* repository, ZCalculationMeasurement* y)
{
    // Returns the first dependency that is an internal calculation, or null when there is none,
    // which lets the tests also assert that smoothing got one. The texts used here contain one
    // smooth term each, so the first match is the one wanted.
    for (const ZExpressionDataDependencyInfo& dependency : y->GetDataDependencies()) {
        ZData::IDataSource* source = repository->GetDataSource(dependency.mDataSourceID);
        if (source && source->IsInternal() && source->GetDataSourceType() == ZData::DataSourceType::CalculationMeasurement)
            return dynamic_cast<ZCalculationMeasurement*>(source);
    }
    return nullptr;
}

// The tree of a calculation changes while its workers compute a long run: they stop first and the
// calculation ends with every value of the new tree.
TEST_F(CalculatorMeasurementTest, ChangingTheCalculationWhileItComputesEndsWithConsistentValues)
{
    // One way of disturbing a running calculation, together with the factor of A that the values
    // must have afterwards.
    struct Case
    {
        const char* name;
        std::function<void()> change;
        // The factor the values end with; 0 when the calculation is gone.
        double factor;
    };
    // Both pointers are null while the table is built. The rename captures by reference and so
    // sees the source that the loop creates for its own round.
    DependencySource* a = nullptr;
    DependencySource* b = nullptr;
    const Case cases[] = {
        {"rename the input", [&] { a->SetLongName("A2"); }, 2},
        {"rewrite the references to the input",
         [this] {
             symbol* input = Sources()->FindMeasurement("[A]");
             // The new symbol has another name but the type and data source id of the old one, so
             // the references move to another record while the data they read stays the same. The
             // factor therefore remains 2.
             symbol* same = container->AddNewSymbol("[A']");
             same->type = input->type;
             same->dataSourceId = input->dataSourceId;
             ASSERT_EQ(container->ReplaceSymbol(input, same, false, true), 1);
         },
         2},
        {"revalidate", [this] { Measurement(0)->RevalidateExpression(); }, 2},
        {"redefine", [this] { ASSERT_EQ(Save("y = [B] + smooth(5,[A])*3", 0, true), 0); }, 3},
        {"refresh", [this] { Slot(0)->GetExpression()->RefreshExpression(Slot(0)); }, 2},
        {"invalidate and recover",
         [this] {
             symbol* input = Sources()->FindMeasurement("[A]");
             // Invalidating and recovering are called directly on the container manager. The
             // source itself is never removed, so its data is unchanged when the calculation
             // becomes valid again.
             parser->GetContainerManager()->OnDataSourceInvalidated(input, true);
             EXPECT_FALSE(ZCalcParserLib::IsValidExpression(Slot(0)->GetExpressionValidity()));
             parser->GetContainerManager()->OnDataSourceRecovered(input);
             EXPECT_TRUE(ZCalcParserLib::IsValidExpression(Slot(0)->GetExpressionValidity()));
         },
         2},
        {"delete", [this] { ASSERT_TRUE(container->RemoveExpression(0, false, nullptr)); }, 0},
    };
    // The run is long so that the change can arrive while the workers are busy. A's value at index
    // i is i itself, which makes the expected result simply factor times i.
    const unsigned int n = 10000;
    std::vector<double> ramp;
    for (unsigned int i = 0; i < n; ++i)
        ramp.push_back(i);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from an empty repository and calculator, so y lands in slot 0 each
        // time and no worker or value of the previous case plays a part.
        mRepository->Reset();
        manager->Reset();
        Refresh();
        a = RunSource("A", 1);
        Append(a, RunID(1), ramp);
        b = RunSource("B", 1);
        // B is zero throughout, so y shows the smoothed A alone. At index 100 it is 200 before the
        // redefinition and 300 after it, which exposes a value left over from the old tree.
        Append(b, RunID(1), std::vector<double>(n, 0.0));
        // Smoothing over 5 points keeps a straight line; the smoothing has a hidden calculation of its own.
        ASSERT_EQ(Save("y = [B] + smooth(5,[A])*2", -1), 0);
        ASSERT_NE(Measurement(0), nullptr);
        ASSERT_NE(HiddenSmoothing(mRepository, Measurement(0)), nullptr);
        // Only the first value is awaited, not all of them, so that the change can fall into the
        // middle of the computation.
        OstranaTest::WaitUntil([&] { return Measurement(0)->GetDataSet(RunID(1))->GetDataSize() > 0; });

        c.change();

        // The deleting case leaves no slot at all, and Measurement(0) would dereference a missing
        // one, so the number of expressions is asked first.
        ZCalculationMeasurement* y = container->NumExpressions() > 0 ? Measurement(0) : nullptr;
        if (c.factor == 0) {
            EXPECT_EQ(y, nullptr);
            continue;
        }
        ASSERT_NE(y, nullptr);
        // The measurement is fetched again after the change and waited for until all n values are
        // there and no worker computes; reading earlier could catch a half-finished set.
        std::vector<double> values = Wait(y, RunID(1), n);
        ASSERT_EQ(values.size(), n);
        // The tolerance grows with the index because the values do: about 1e-6 at the start and
        // 0.01 at index 9999.
        for (unsigned int i = 0; i < n; ++i)
            ASSERT_NEAR(values[i], c.factor * i, 1e-6 * (1 + i)) << "at " << i;
        // The calculation and its hidden one follow the data again.
        Append(a, RunID(1), {double(n), double(n + 1), double(n + 2)});
        // y reads both inputs, so B needs the same three points as A before n + 3 values can be
        // expected.
        Append(b, RunID(1), {0, 0, 0});
        values = Wait(y, RunID(1), n + 3, 5000);
        ASSERT_EQ(values.size(), n + 3);
        // The last point has index n + 2 = 10002, so with factor 2 the value must be 20004.
        EXPECT_NEAR(values.back(), c.factor * (n + 2), 1e-6 * n);
    }
}

} // namespace

namespace {

TEST_F(CalculatorMeasurementTest, ASmoothedTermIsComputedThroughItsHiddenCalculation)
{
    DependencySource* a = RunSource("A", 1);
    DependencySource* b = RunSource("B", 1);
    std::vector<double> av;
    std::vector<double> bv;
    for (int i = 0; i < 40; ++i) {
        // The input jumps between -1 and 3 so that smoothing changes it clearly. A straight line
        // would come back unchanged and could not show whether the hidden calculation was used.
        av.push_back(i % 2 ? 3.0 : -1.0);
        bv.push_back(100 + i);
    }
    Append(a, RunID(1), av);
    Append(b, RunID(1), bv);
    ASSERT_EQ(Save("y = [B] + smooth(7,[A])"), 0);
    ZCalculationMeasurement* y = Measurement(0);
    ASSERT_NE(y, nullptr);
    ZCalculationMeasurement* hidden = HiddenSmoothing(mRepository, y);
    ASSERT_NE(hidden, nullptr);
    EXPECT_NE(hidden, y);
    EXPECT_FALSE(hidden->IsVisible());

    // The published 7-point quartic weights away from the ends.
    const double weights[] = {5, -30, 75, 131, 75, -30, 5};
    // Valid only with three neighbours on either side, which is why the loops run from 3 to size -
    // 4. The weights add up to 231, hence the divisor. For an even i the sum is 3*(75+75+5+5) -
    // (131-30-30) = 409, which gives about 1.77 where the raw value is -1.
    auto smoothed = [&](const std::vector<double>& data, size_t i) {
        double sum = 0;
        for (int k = -3; k <= 3; ++k)
            sum += weights[k + 3] * data[i + k];
        return sum / 231.0;
    };
    const std::vector<double> ys = Wait(y, RunID(1), av.size());
    // The hidden calculation is a measurement with its own workers. Wait on y looks only at the
    // workers of y, so the hidden one is waited for separately before its values are read.
    const std::vector<double> hs = Wait(hidden, RunID(1), av.size());
    ASSERT_EQ(ys.size(), av.size());
    ASSERT_EQ(hs.size(), av.size());
    for (size_t i = 3; i + 3 < av.size(); ++i) {
        EXPECT_NEAR(hs[i], smoothed(av, i), 1e-9) << i;
        // y adds the unsmoothed B to the smoothed A: at i = 4 that is 104 + 1.77, about 105.77.
        EXPECT_NEAR(ys[i], bv[i] + smoothed(av, i), 1e-9) << i;
    }
    // At the ends the window shifts inside the data; the sum still reads the hidden values.
    for (size_t i : {size_t(0), size_t(1), av.size() - 1})
        EXPECT_NEAR(ys[i], bv[i] + hs[i], 1e-9) << i;
    // The first value must differ from the raw one, so an end point that was merely copied through
    // would be noticed.
    EXPECT_NE(hs.front(), av.front());

    // Appended points extend both and recompute the points whose window they reach.
    std::vector<double> more;
    // Counting on from 40 continues both patterns without a break, so the same formula holds
    // across the seam.
    for (int i = 40; i < 50; ++i) {
        more.push_back(i % 2 ? 3.0 : -1.0);
        av.push_back(more.back());
        bv.push_back(100 + i);
    }
    Append(a, RunID(1), more);
    // Only the ten new values of B are appended; the first 40 are already in the set.
    Append(b, RunID(1), std::vector<double>(bv.begin() + 40, bv.end()));
    const std::vector<double> grown = Wait(y, RunID(1), av.size());
    ASSERT_EQ(grown.size(), av.size());
    // Points 37 to 39 were end points of the first 40 values and had a shifted window. Now they
    // have three neighbours on each side, so they pass only if they were computed again.
    for (size_t i = 3; i + 3 < av.size(); ++i)
        EXPECT_NEAR(grown[i], bv[i] + smoothed(av, i), 1e-9) << i;
}

TEST_F(CalculatorMeasurementTest, SmoothingKeepsWhatItsFitReproduces)
{
    struct Case
    {
        const char* text;
        std::function<double(int)> a;
    };
    // The first input leaps about: it starts -6.5, -4.5, -2.5 and falls from 5.5 to -5.5 between i
    // = 6 and i = 7. The second is itself a quartic, which a quartic fit over seven points
    // reproduces. In both cases smoothing must therefore return its input.
    const Case cases[] = {
        // Five points fit a quartic exactly: span 5 returns every point.
        {"y = [B] + smooth(5,[A])", [](int i) { return (i * 7919 % 13) - 6.5; }},
        {"y = [B] + smooth(7,[A])", [](int i) { return 0.01 * i * i * i * i - 0.3 * i * i * i + i - 4; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Both cases save a calculation named y over sources A and B, so the state is emptied
        // first and Save returns slot 0 again.
        mRepository->Reset();
        manager->Reset();
        Refresh();
        DependencySource* a = RunSource("A", 1);
        DependencySource* b = RunSource("B", 1);
        std::vector<double> av;
        std::vector<double> bv;
        for (int i = 0; i < 30; ++i) {
            av.push_back(c.a(i));
            bv.push_back(i * 0.5);
        }
        Append(a, RunID(1), av);
        Append(b, RunID(1), bv);
        ASSERT_EQ(Save(c.text), 0);
        ZCalculationMeasurement* y = Measurement(0);
        ASSERT_NE(y, nullptr);
        ASSERT_NE(HiddenSmoothing(mRepository, y), nullptr);
        const std::vector<double> ys = Wait(y, RunID(1), av.size());
        ASSERT_EQ(ys.size(), av.size());
        // Unlike the test with the weights, this one also checks the end points, since a shifted
        // window reproduces these inputs as well. The tolerance is relative for large values and
        // absolute near zero.
        for (size_t i = 0; i < av.size(); ++i)
            EXPECT_NEAR(ys[i], bv[i] + av[i], 1e-6 * (1 + std::fabs(av[i]))) << i;
    }
}

// The independent values of a set, in order.
std::vector<double> Xs(ZDataSet* set)
{
    // A null set gives an empty list, because the pointer is tested in the loop condition.
    std::vector<double> xs;
    for (unsigned int i = 0; set && i < set->GetDataSize(); ++i) {
        ZDataValue x;
        set->GetIndependentValueAtIndex(i, x);
        xs.push_back(x.GetValue());
    }
    return xs;
}

// A calculation over a column indexed by entry shows the column's indexes, computed and reopened alike.
TEST_F(CalculatorMeasurementTest, ACalculationByIndexKeepsItsIndexesThroughSaveAndReopen)
{
    auto* column = dynamic_cast<ZData::IUserEnteredDataMeasurement*>(mRepository->GetDataMeasurement(
        mRepository->AddUserEnteredData("A", ZData::DataType::Numeric, false).GetDataSourceID()));
    ASSERT_NE(column, nullptr);
    ExperimentUID setID;
    // The call fills setID, which is needed to fetch the set itself on the next line.
    column->CreateUEDDataSet(setID, "A1");
    ZDataSet* a = mRepository->GetActualDataSet(column->GetID(), setID);
    ASSERT_NE(a, nullptr);
    for (int i = 0; i < 3; ++i)
        a->AppendDataValue(ZDataValue(double(i)), ZDataValue(10.0 + i));
    // The expected indexes are read back from the column instead of being written down here, so
    // the calculation is compared with what the column itself reports.
    const std::vector<double> columnXs = Xs(a);
    ASSERT_EQ(Save("y = 2*[A]+1"), 0);

    // The same steps serve the calculation before saving and after reopening. The measurement and
    // its set ids are looked up anew in each call, because the reset in between does away with the
    // earlier objects.
    const auto computed = [this](const char* when) {
        SCOPED_TRACE(when);
        ZCalculationMeasurement* y = Measurement(0);
        QList<ExperimentUID> ids;
        if (y)
            y->GetDataSetIDList(ids, ZData::DataSetFilter::Enum(13));
        // A lambda that returns a value cannot use the ASSERT macros, so a missing measurement or
        // set is recorded as a failure and a pair of empty lists is returned.
        EXPECT_FALSE(ids.isEmpty());
        if (ids.isEmpty())
            return std::make_pair(std::vector<double>(), std::vector<double>());
        const std::vector<double> ys = Wait(y, ids.first(), 3);
        return std::make_pair(Xs(y->GetDataSet(ids.first())), ys);
    };
    const auto first = computed("first computed");
    EXPECT_EQ(first.first, columnXs);
    // The column holds 10, 11 and 12, and 2*10+1 = 21 is followed by 23 and 25.
    EXPECT_EQ(first.second, (std::vector<double>{21, 23, 25}));

    QDomDocument document;
    QDomElement root = document.createElement("Experiment");
    document.appendChild(root);
    QDomElement repositorySection = document.createElement("DataRepository");
    root.appendChild(repositorySection);
    mRepository->Save(repositorySection);
    QDomElement calculatorSection = document.createElement("CalculationManager");
    root.appendChild(calculatorSection);
    manager->Save(calculatorSection);
    // Both sides are emptied before opening, so the values below cannot come from the objects that
    // were saved.
    mRepository->Reset();
    manager->Reset();
    Refresh();
    mRepository->Open(repositorySection);
    manager->Open(calculatorSection);

    // Whether the values were read from the document or computed again makes no difference here:
    // indexes and values must equal the first result exactly.
    const auto reopened = computed("reopened");
    EXPECT_EQ(reopened.first, first.first);
    EXPECT_EQ(reopened.second, first.second);
}

} // namespace

namespace {

// Only its class name: the bundles of these tests have no owner of their own.
class TestBundleOwner : public ZData::IDataBundleOwner
{
public:
    QString GetBundleOwnerDescription() const override { return "TestBundleOwner"; }
    void* GetBundleOwnerContext() const override { return nullptr; }
    bool AcceptDataSourceReplacement(const ExperimentUID&, const ExperimentUID&, bool) override { return false; }
};

// A gap in a sensor's column stays a gap through a calculation: the calculated point is there with an
// empty value, not a real 0, whether the workers compute it in a run or it is evaluated on its own, and
// it exports as an empty cell.
TEST_F(CalculatorMeasurementTest, AGapInTheInputStaysEmptyThroughTheCalculation)
{
    struct Case
    {
        const char* text;
        std::function<double(double)> value;
    };
    // The three texts cover plain arithmetic, a function with a power, and a bare reference that
    // hands its input straight on.
    const Case cases[] = {
        {"y = [A]*2 + 1", [](double a) { return a * 2 + 1; }},
        {"z = sin([A]) - [A]^2", [](double a) { return std::sin(a) - std::pow(a, 2.0); }},
        {"w = [A]", [](double a) { return a; }},
    };
    const unsigned int n = 12;
    const unsigned int gap = 5;
    DependencySource* a = RunSource("A", 1);
    ZDataSet* column = a->GetDataSet(RunID(1));
    // A default ZDataValue is empty. The other points follow 0.5*i - 1, so index 2 holds a real 0,
    // which must stay real while the gap at index 5 stays empty.
    for (unsigned int i = 0; i < n; ++i)
        column->AppendDataValue(ZDataValue(double(i)), i == gap ? ZDataValue() : ZDataValue(0.5 * i - 1.0));
    for (int k = 0; k < int(std::size(cases)); ++k)
        ASSERT_EQ(Save(cases[k].text), k) << cases[k].text;
    for (int k = 0; k < int(std::size(cases)); ++k) {
        SCOPED_TRACE(cases[k].text);
        ZCalculationMeasurement* m = Measurement(k);
        ASSERT_NE(m, nullptr);
        // The gap counts as a point, so all 12 are awaited; a calculation that skipped it would
        // stop at 11.
        ASSERT_EQ(Wait(m, RunID(1), n).size(), size_t(n));
        ZDataSet* set = m->GetDataSet(RunID(1));
        for (unsigned int i = 0; i < n; ++i) {
            ZDataValue v;
            // Reading the gap reports no error either: the row exists and only its value is
            // missing.
            ASSERT_EQ(set->GetDataAtIndex(i, v), ZData::DataError::NoError) << i;
            if (i == gap) {
                EXPECT_TRUE(v.IsEmpty()) << "a real " << v.GetNumber();
            } else {
                ASSERT_TRUE(v.IsReal()) << i;
                EXPECT_DOUBLE_EQ(v.GetNumber(), cases[k].value(0.5 * i - 1.0)) << i;
            }
        }
        // The point on its own, as the bundle's other readers evaluate it.
        ZDataPoint2D point(ZDataValue(-1.0), ZDataValue(-1.0));
        // The point is preset to -1, so an evaluation that left it untouched would fail the check
        // for an empty value. The result 0 is expected here as well, since a gap is not an error.
        EXPECT_EQ(Slot(k)->OnEvaluate(RunID(1), gap, m->GetDataBundle(RunID(1)), nullptr, false, point), 0);
        EXPECT_TRUE(point.y.IsEmpty());
    }

    // Exported, the gap's row has empty cells where A and the calculations have no value.
    TestBundleOwner owner;
    ZData::IDataBundlenD* bundle = mRepository->CreateDataBundlenD(&owner);
    // A becomes column 0 and the three calculations columns 1 to 3, matching the list given to
    // ExportData.
    bundle->AddDataInput(mRepository->GetDataToken(a->GetID(), RunID(1)));
    for (int k = 0; k < int(std::size(cases)); ++k)
        bundle->AddDataInput(mRepository->GetDataToken(Measurement(k)->GetID(), RunID(1)));
    ZDataExport exporter(false, true);
    QString header, text;
    ASSERT_TRUE(exporter.ExportData(ZDataExport::TabText, bundle, {0, 1, 2, 3}, 0, int(n) - 1, header, text));
    const QStringList rows = text.split('\n');
    // There may be more pieces than rows, since a line break at the end of the text leaves an
    // empty one when split.
    ASSERT_GE(rows.size(), int(n)) << text.toStdString();
    for (unsigned int i = 0; i < n; ++i) {
        // split keeps empty parts, so the gap's row still yields four cells.
        const QStringList cells = rows[int(i)].split('\t');
        ASSERT_EQ(cells.size(), 4) << rows[int(i)].toStdString();
        // The comparison works both ways: each cell in the gap's row must be empty, and no cell in
        // another row may be.
        for (const QString& cell : cells)
            EXPECT_EQ(cell.isEmpty(), i == gap) << "row " << i << ": " << rows[int(i)].toStdString();
    }
    // The bundle came from the repository and is given back to it while its owner, a local of this
    // test, still exists.
    mRepository->ReleaseBundleInterface(bundle);
}

TEST_F(CalculatorMeasurementTest, ACalculationOfUserEnteredDataPreviewsAFixedValueInAManualRecording)
{
    DependencySource* h =
        OstranaTest::AddDependencySource(mRepository, ZData::DataSourceType::UserEnteredDataMeasurement, "H");
    h->AddSet(ZData::DataParameter::DataGroup::UserEnteredData, 1);
    DependencySource* s = RunSource("S", 1);
    s->mLive = true;
    ZDataSet* live = s->GetDataSet(RunID(1));
    // S is made to look like a sensor in the middle of a recording, in contrast to H, whose set
    // holds entered data.
    live->SetCollectingData(true);
    ASSERT_EQ(Save("y = 2*[H]"), 0);
    ASSERT_EQ(Save("z = 2*[S]"), 1);
    ZCalculationMeasurement* y = Measurement(0);
    ZCalculationMeasurement* z = Measurement(1);
    ASSERT_NE(y, nullptr);
    ASSERT_NE(z, nullptr);
    bool runTracked = false;
    // This is the distinction the preview relies on: y goes back to entered data and z to the live
    // run.
    EXPECT_TRUE(y->CalculationBasedOnUED(false, true, runTracked));
    EXPECT_FALSE(z->CalculationBasedOnUED(false, true, runTracked));
    QList<ExperimentUID> ySets;
    y->GetDataSetIDList(ySets, ZData::DataSetFilter::Enum(13));
    ASSERT_EQ(ySets.size(), 1);

    TestBundleOwner owner;
    ZData::IDataBundlenD* bundle = mRepository->CreateDataBundlenD(&owner);
    // The concrete class is needed for GetInput and GetManualSampleTarget below.
    auto* b = dynamic_cast<ZDataBundle*>(bundle);
    ASSERT_NE(b, nullptr);
    // Preview is switched on before the inputs are added and before the recording is announced.
    bundle->SetUsePreviewData(true);
    bundle->AddDataInput(mRepository->GetDataToken(s->GetID(), RunID(1)));
    bundle->AddDataInput(mRepository->GetDataToken(y->GetID(), ySets.first()));
    bundle->AddDataInput(mRepository->GetDataToken(z->GetID(), RunID(1)));
    ZData::DataCollectionEventArgs args(ZData::RecordingMode::Manual, ZData::RecordingMode::Enum(0), 0.0, false,
                                        RunID(1), false);
    // The start of a manual recording is only announced by raising the event; the bundle has to
    // choose its adapters in response.
    mRepository->StartedRecordingData.Raise(*mRepository, args);

    // The entry drives y: it shows one fixed value and is what the manual sample goes to; the others slide.
    const bool fixed[] = {false, true, false};
    for (unsigned int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ZDataInput* input = b->GetInput(i);
        // Each input must have exactly one of the two preview adapters, so both the presence of
        // one and the absence of the other are checked.
        EXPECT_EQ(input->FindDataAdapter(ZData::DataAdapterType::PreviewFixedValue, true) != nullptr, fixed[i]);
        EXPECT_EQ(input->FindDataAdapter(ZData::DataAdapterType::PreviewSlidingWindow, true) != nullptr, !fixed[i]);
    }
    EXPECT_EQ(b->GetManualSampleTarget().mToken.GetDataSourceID(), y->GetID());
    mRepository->ReleaseBundleInterface(bundle);
}

} // namespace

namespace {

// Address-free lines of the scene, the hidden calculation's generated name cut to its stem.
QStringList DiagramLines(const RecordingDiagramScene& scene)
{
    QStringList lines = scene.Masked();
    // The generated suffix is cut off so that the expected lines can be written as fixed text.
    for (QString& line : lines)
        line.replace(QRegularExpression("internal_y_smooth_[0-9a-f]+"), "internal_y_smooth");
    return lines;
}

TEST_F(CalculatorMeasurementTest, TheTesterDrawsAStoredCalculationsBundleWithItsHiddenCalculationBeneath)
{
    DependencySource* a = RunSource("A", 1);
    DependencySource* b = RunSource("B", 1);
    Append(a, RunID(1), {1, 2, 3, 4, 5, 6, 7, 8});
    Append(b, RunID(1), {1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_EQ(Save("y = [B] + smooth(7,[A])"), 0);
    ASSERT_EQ(Save("k = 3"), 1);
    ZCalculationMeasurement* y = Measurement(0);
    ASSERT_NE(y, nullptr);
    // Both calculations must be finished before drawing, because the diagram prints the number of
    // points and the last index, here 8 and 7.
    ASSERT_EQ(Wait(y, RunID(1), 8).size(), 8u);
    ASSERT_EQ(Wait(HiddenSmoothing(mRepository, y), RunID(1), 8).size(), 8u);

    RecordingDiagramScene scene;
    ZCalcParserLib::ICalculationParserTester* tester = manager->GetCalcParserTester();
    ASSERT_TRUE(tester->ShowExpressionDataDiagram(&scene, ZCalcParserLib::ScopeCalculation, 0));
    const QString set = QStringLiteral(" (0x*)\n%1/1:1\n8").arg(RunID(1).toString().left(10));
    const QString bundle = QStringLiteral("Bundle(0x*)\nAligned:Index\nlast index=7");
    EXPECT_EQ(DiagramLines(scene).join(" | "), (QStringList{
                                       "0 1 " + bundle + " <-1>",
                                       "2 3 Input 0(0x*)\nB\n <0>",
                                       "3 3 uc\nNone->None <1>",
                                       "4 3 " + set + " <2>",
                                       "2 3 Input 1(0x*)\ninternal_y_smooth\n <0>",
                                       "3 3 uc\nNone->None <4>",
                                       "4 3 " + set + " <5>",
                                       // The hidden calculation's own bundle, beneath its data set.
                                       "5 1 " + bundle + " <6>",
                                       "7 3 Input 0(0x*)\nA\n <7>",
                                       "8 3 uc\nNone->None <8>",
                                       "9 3 " + set + " <9>",
                                   }
                                       .join(" | ")));
    // No colours are passed in this call, and the bundle's item carries -1.
    EXPECT_EQ(scene.items[0]->color, -1);

    // A single value has no bundle to draw.
    RecordingDiagramScene none;
    // Slot 1 holds k = 3. The call must return false and leave the scene without a single line.
    EXPECT_FALSE(tester->ShowExpressionDataDiagram(&none, ZCalcParserLib::ScopeCalculation, 1));
    EXPECT_TRUE(none.lines.isEmpty());
}

TEST_F(CalculatorMeasurementTest, ABundleSetDrawsEachBundleInItsColourWithItsAdaptersNamed)
{
    DependencySource* a = RunSource("A", 1);
    Append(a, RunID(1), {1, 2, 3});
    TestBundleOwner owner;
    ZData::IDataBundlenD* first = mRepository->CreateDataBundlenD(&owner);
    ZData::IDataBundlenD* second = mRepository->CreateDataBundlenD(&owner);
    first->AddDataInput(mRepository->GetDataToken(a->GetID(), RunID(1)));
    second->AddDataInput(mRepository->GetDataToken(a->GetID(), RunID(1)));
    // The adapters are added as offset, smoothing and square, but the expected chain shows offset,
    // square, uc and then smoothing next to the data set. The place in the chain thus does not
    // follow the order of these calls.
    first->ProcessAdapterToken(0, ZAdapterToken::CreateEditOffsetAdapterToken(2.5));
    first->ProcessAdapterToken(0, ZAdapterToken::CreateEditSmoothSpanAdapterToken(5));
    first->ProcessAdapterToken(0, ZAdapterToken::CreateQuickCalcAdapterToken(ZData::QuickCalcType::Squared));

    RecordingDiagramScene empty;
    // The list decides what is drawn, not the bundle the call is made on, so an empty list draws
    // nothing, not even the frame of the set.
    first->ShowBundlesDiagram(&empty, {}, {});
    EXPECT_TRUE(empty.lines.isEmpty());

    RecordingDiagramScene scene;
    // The null in the middle draws no item and must not end the drawing of the bundles after it.
    first->ShowBundlesDiagram(&scene, {first, nullptr, second}, {7, 8, 9});
    const QString set = QStringLiteral(" (0x*)\n%1/1:1\n3").arg(RunID(1).toString().left(10));
    // 4294967295 is -1 as an unsigned 32-bit number. It appears although the data set holds 3
    // points, whereas the bundle of the computed calculation in the test above shows its real last
    // index.
    const QString bundle = QStringLiteral("Bundle(0x*)\nAligned:Index\nlast index=4294967295");
    // The chain runs from the input up to the data set, each adapter a level deeper.
    EXPECT_EQ(scene.Masked().join(" | "), (QStringList{
                                              "0 2 BundleSet <-1>",
                                              "1 1 " + bundle + " <0>",
                                              "3 3 Input 0(0x*)\nA\n <1>",
                                              "4 3 +2.5 <2>",
                                              QStringLiteral("5 3 q\u00B2 <3>"),
                                              "6 3 uc\nNone->None <4>",
                                              "7 3 smooth(5) <5>",
                                              "8 3 " + set + " <6>",
                                              "1 1 " + bundle + " <0>",
                                              "3 3 Input 0(0x*)\nA\n <8>",
                                              "4 3 uc\nNone->None <9>",
                                              "5 3 " + set + " <10>",
                                          }
                                              .join(" | ")));
    // Each bundle keeps the colour at its own place in the list.
    EXPECT_EQ(scene.items[1]->color, 7);
    // Item 8 is the second bundle, after the set's own item and the seven items of the first. Its
    // place in the list is 2, so it takes colour 9; the null at place 1 uses up colour 8.
    EXPECT_EQ(scene.items[8]->color, 9);
    mRepository->ReleaseBundleInterface(first);
    mRepository->ReleaseBundleInterface(second);
}

} // namespace
