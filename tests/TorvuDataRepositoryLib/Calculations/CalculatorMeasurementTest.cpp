// Calculated measurements of typed calculations, computed on their workers over real measurements.
#include "CalculatorMeasurementFixture.h"

#include "Model/ZCalcExpression.h"
#include "Symbols/ZCalcContainerManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

using OstranaTest::CalculatorMeasurementTest;
using OstranaTest::DependencySource;

// The tree of a calculation changes while its workers compute a long run: they stop first and the
// calculation ends with every value of the new tree.
TEST_F(CalculatorMeasurementTest, ChangingTheCalculationWhileItComputesEndsWithConsistentValues)
{
    struct Case
    {
        const char* name;
        std::function<void()> change;
        // The factor the values end with; 0 when the calculation is gone.
        double factor;
    };
    DependencySource* a = nullptr;
    const Case cases[] = {
        {"rename the input", [&] { a->SetLongName("A2"); }, 2},
        {"redefine", [this] { ASSERT_EQ(Save("y = smooth(5,[A])*3", 0, true), 0); }, 3},
        {"refresh", [this] { Slot(0)->GetExpression()->RefreshExpression(Slot(0)); }, 2},
        {"invalidate and recover",
         [this] {
             symbol* input = Sources()->FindMeasurement("[A]");
             parser->GetContainerManager()->OnDataSourceInvalidated(input, true);
             EXPECT_FALSE(ZCalcParserLib::IsValidExpression(Slot(0)->GetExpressionValidity()));
             parser->GetContainerManager()->OnDataSourceRecovered(input);
             EXPECT_TRUE(ZCalcParserLib::IsValidExpression(Slot(0)->GetExpressionValidity()));
         },
         2},
        {"delete", [this] { ASSERT_TRUE(container->RemoveExpression(0, false, nullptr)); }, 0},
    };
    const unsigned int n = 20000;
    std::vector<double> ramp;
    for (unsigned int i = 0; i < n; ++i)
        ramp.push_back(i);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mRepository->Reset();
        manager->Reset();
        Refresh();
        a = RunSource("A", 1);
        Append(a, RunID(1), ramp);
        // Smoothing over 5 points keeps a straight line.
        ASSERT_EQ(Save("y = smooth(5,[A])*2", -1), 0);
        ASSERT_NE(Measurement(0), nullptr);
        OstranaTest::WaitUntil([&] { return Measurement(0)->GetDataSet(RunID(1))->GetDataSize() > 0; });

        c.change();

        ZCalculationMeasurement* y = container->NumExpressions() > 0 ? Measurement(0) : nullptr;
        if (c.factor == 0) {
            EXPECT_EQ(y, nullptr);
            continue;
        }
        ASSERT_NE(y, nullptr);
        const std::vector<double> values = Wait(y, RunID(1), n);
        ASSERT_EQ(values.size(), n);
        for (unsigned int i = 0; i < n; ++i)
            ASSERT_NEAR(values[i], c.factor * i, 1e-6 * (1 + i)) << "at " << i;
    }
}

} // namespace

namespace {

// The hidden calculation of the calculation's smoothing, and the data dependencies that name it.
ZCalculationMeasurement* HiddenSmoothing(ZDataRepository* repository, ZCalculationMeasurement* y)
{
    for (const ZExpressionDataDependencyInfo& dependency : y->GetDataDependencies()) {
        ZData::IDataSource* source = repository->GetDataSource(dependency.mDataSourceID);
        if (source && source->IsInternal() && source->GetDataSourceType() == ZData::DataSourceType::CalculationMeasurement)
            return dynamic_cast<ZCalculationMeasurement*>(source);
    }
    return nullptr;
}

TEST_F(CalculatorMeasurementTest, ASmoothedTermIsComputedThroughItsHiddenCalculation)
{
    DependencySource* a = RunSource("A", 1);
    DependencySource* b = RunSource("B", 1);
    std::vector<double> av;
    std::vector<double> bv;
    for (int i = 0; i < 40; ++i) {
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
    auto smoothed = [&](const std::vector<double>& data, size_t i) {
        double sum = 0;
        for (int k = -3; k <= 3; ++k)
            sum += weights[k + 3] * data[i + k];
        return sum / 231.0;
    };
    const std::vector<double> ys = Wait(y, RunID(1), av.size());
    const std::vector<double> hs = Wait(hidden, RunID(1), av.size());
    ASSERT_EQ(ys.size(), av.size());
    ASSERT_EQ(hs.size(), av.size());
    for (size_t i = 3; i + 3 < av.size(); ++i) {
        EXPECT_NEAR(hs[i], smoothed(av, i), 1e-9) << i;
        EXPECT_NEAR(ys[i], bv[i] + smoothed(av, i), 1e-9) << i;
    }
    // At the ends the window shifts inside the data; the sum still reads the hidden values.
    for (size_t i : {size_t(0), size_t(1), av.size() - 1})
        EXPECT_NEAR(ys[i], bv[i] + hs[i], 1e-9) << i;
    EXPECT_NE(hs.front(), av.front());

    // Appended points extend both and recompute the points whose window they reach.
    std::vector<double> more;
    for (int i = 40; i < 50; ++i) {
        more.push_back(i % 2 ? 3.0 : -1.0);
        av.push_back(more.back());
        bv.push_back(100 + i);
    }
    Append(a, RunID(1), more);
    Append(b, RunID(1), std::vector<double>(bv.begin() + 40, bv.end()));
    const std::vector<double> grown = Wait(y, RunID(1), av.size());
    ASSERT_EQ(grown.size(), av.size());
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
    const Case cases[] = {
        // Five points fit a quartic exactly: span 5 returns every point.
        {"y = [B] + smooth(5,[A])", [](int i) { return (i * 7919 % 13) - 6.5; }},
        {"y = [B] + smooth(7,[A])", [](int i) { return 0.01 * i * i * i * i - 0.3 * i * i * i + i - 4; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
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
        for (size_t i = 0; i < av.size(); ++i)
            EXPECT_NEAR(ys[i], bv[i] + av[i], 1e-6 * (1 + std::fabs(av[i]))) << i;
    }
}

} // namespace
