// Calculated measurements of typed calculations, computed on their workers over real measurements.
#include "CalculatorMeasurementFixture.h"

#include "Model/ZCalcExpression.h"
#include "Symbols/ZCalcContainerManager.h"

#include <gtest/gtest.h>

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
