/*
 * Tests the equation parser and its operations without a sensor around them. EquationRig builds an
 * equation, Step feeds the inputs of one sample as measurement ID, value and optional time, and
 * the answer is a point or nothing. Feed does the same for a row of values 0.1 s apart and joins
 * the results as text, a dash marking a step without a value. Tables of cases cover single values,
 * sequences, short argument lists, failed builds and timing answers. Operations that keep history
 * are also run again after a reset.
 */
#include "EquationRig.h"

#include "Equations/TorvuMacroPhysiology.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Both inputs are fed in every case, even when the equation reads only one or neither.
struct ValueCase
{
    const char* equation;
    double input1;
    double input2;
    double expected;
};

class EquationValueTest : public ::testing::TestWithParam<ValueCase>
{
};

TEST_P(EquationValueTest, OneSample)
{
    const ValueCase& c = GetParam();
    EquationRig rig;
    ASSERT_TRUE(rig.Build(c.equation)) << c.equation;
    const auto point = rig.Step(0.5, {{1, c.input1, std::nullopt}, {2, c.input2, std::nullopt}});
    ASSERT_TRUE(point.has_value()) << c.equation;
    // NaN compares unequal to itself, so it needs its own check.
    if (std::isnan(c.expected))
        EXPECT_TRUE(std::isnan(point->y)) << c.equation;
    else
        EXPECT_DOUBLE_EQ(point->y, c.expected) << c.equation;
}

// Grouping to the right makes 10-4-3 into 10-(4-3) = 9, 8/4*2 into 8/(4*2) = 1, and 5-2+1 into
// 5-(2+1) = 2. Function names ignore case, log is base 10 and ln is natural, and a leading name
// with an equals sign is dropped. Division by zero and the root of a negative number yield
// infinity and NaN as values, not a missing result.
INSTANTIATE_TEST_SUITE_P(
    Values, EquationValueTest,
    ::testing::Values(ValueCase{"[1]+[2]", 3, 4, 7}, ValueCase{"[1]-[2]", 3, 4, -1}, ValueCase{"[2]*10", 0, 4, 40},
                      // Equal precedence groups to the right.
                      ValueCase{"10-4-3", 0, 0, 9}, ValueCase{"8/4*2", 0, 0, 1}, ValueCase{"[1]-[2]+1", 5, 2, 2},
                      ValueCase{"1+2*3", 0, 0, 7}, ValueCase{"2^3", 0, 0, 8}, ValueCase{"7%3", 0, 0, 1},
                      ValueCase{"-7%3", 0, 0, -1}, ValueCase{"-2*[1]", 3, 0, -6}, ValueCase{"2*-3", 0, 0, -6},
                      ValueCase{"1e-3*[1]", 5, 0, 0.005}, ValueCase{"sqrt([1])", 9, 0, 3},
                      ValueCase{"SQRT([1])", 9, 0, 3}, ValueCase{"Sqrt([1])", 9, 0, 3},
                      ValueCase{"log(1000)", 0, 0, 3}, ValueCase{"ln([1])", 1, 0, 0},
                      ValueCase{"sin(0)+cos(0)", 0, 0, 1}, ValueCase{"tan(0)", 0, 0, 0},
                      ValueCase{"asin(1)", 0, 0, M_PI / 2}, ValueCase{"acos(1)", 0, 0, 0},
                      ValueCase{"atan(1)", 0, 0, M_PI / 4}, ValueCase{"atan2([1],[2])", 1, -1, 3 * M_PI / 4},
                      ValueCase{"limit([1],0,5)", 7, 0, 5}, ValueCase{"limit([1],0,5)", -1, 0, 0},
                      ValueCase{"limit([1],0,5)", 3, 0, 3}, ValueCase{"[1]/0", 1, 0, HUGE_VAL},
                      ValueCase{"sqrt(-1)", 0, 0, NAN},
                      // A literal that is no number reads as 0.
                      ValueCase{"1.2.3+[1]", 4, 0, 4}, ValueCase{"y = [1]*2", 4, 0, 8},
                      ValueCase{"windchill(15,10)", 0, 0, 15}));

TEST(EquationOperationsTest, WeatherValues)
{
    EquationRig rig;
    ASSERT_TRUE(rig.Build("dewpoint([1],[2])"));
    EXPECT_NEAR(rig.Step(0, {{1, 20, {}}, {2, 50, {}}})->y, 8.47, 0.005);
    ASSERT_TRUE(rig.Build("windchill([1],[2])"));
    EXPECT_NEAR(rig.Step(0, {{1, 0, {}}, {2, 10, {}}})->y, -7.03, 0.005);
    // At 15 degrees the wind has no effect and the temperature itself comes back, while at 0 the
    // formula applies.
    EXPECT_DOUBLE_EQ(rig.Step(0, {{1, 15, {}}, {2, 10, {}}})->y, 15.0);
    ASSERT_TRUE(rig.Build("heatindex([1],[2])"));
    EXPECT_NEAR(rig.Step(0, {{1, 30, {}}, {2, 50, {}}})->y, 36.20, 0.005);
}

TEST(EquationOperationsTest, TimeFollowsInputsAndLiteralsPassNone)
{
    EquationRig rig;
    ASSERT_TRUE(rig.Build("[2]*10"));
    auto point = rig.Step(0.5, {{2, 4, 0.7}});
    ASSERT_TRUE(point);
    // The input's own time wins over the step time of 0.5. The literal 10 contributes no time.
    EXPECT_DOUBLE_EQ(point->x, 0.7);
    ASSERT_TRUE(rig.Build("2*3"));
    point = rig.Step(0.3, {});
    ASSERT_TRUE(point);
    // With literals alone there is no input time to follow, so the step time is used.
    EXPECT_DOUBLE_EQ(point->x, 0.3);
    EXPECT_DOUBLE_EQ(point->y, 6.0);
}

TEST(EquationOperationsTest, NoValueWithoutNewInput)
{
    EquationRig rig;
    ASSERT_TRUE(rig.Build("[1]+[2]"));
    // An operator needs a value from each of its inputs in the same step; one of two is not
    // enough.
    EXPECT_FALSE(rig.Step(0, {{1, 1, {}}}));
    EXPECT_TRUE(rig.Step(0, {{1, 1, {}}, {2, 2, {}}}));
}

// Operations given fewer arguments than they read build, and never give a value.
class ShortArgumentsTest : public ::testing::TestWithParam<const char*>
{
};

TEST_P(ShortArgumentsTest, YieldsNoValue)
{
    EquationRig rig;
    ASSERT_TRUE(rig.Build(GetParam())) << GetParam();
    // Four steps with changing input, so an operation that merely waits for history would have had
    // time to answer.
    for (int k = 0; k < 4; ++k)
        EXPECT_FALSE(rig.Step(k * 0.1, {{1, 1.0 + k, {}}})) << GetParam();
}

// The two nested cases show that a missing value passes up through an outer function, and that a
// surplus argument with a value does not make up for it.
INSTANTIATE_TEST_SUITE_P(Short, ShortArgumentsTest,
                         ::testing::Values("limit([1],0)", "atan2([1])", "filter([1],0)", "chgfilter([1])",
                                           "count([1])", "last([1])", "smooth([1])", "timestamp([1])",
                                           "usound([1])", "prognapos([1],1)", "ekgbeat([1])",
                                           "perbreathvolume([1],[1])", "dewpoint([1])", "windchill([1])",
                                           "heatindex([1])", "diff([1])", "table([1],0,0,10)", "bpmap(1)",
                                           "sqrt(limit([1]))", "sqrt(limit([1]),[1])"));

struct BuildFailure
{
    const char* equation;
    const char* message;
};

class EquationBuildFailureTest : public ::testing::TestWithParam<BuildFailure>
{
};

TEST_P(EquationBuildFailureTest, LogsAndGivesNoCalc)
{
    LogCapture log;
    TorvuMacroCalc calc;
    EXPECT_EQ(calc.BuildCalculation(GetParam().equation), nullptr);
    EXPECT_EQ(calc.GetRoot(), nullptr);
    // A failed build must leave nothing behind. In the case [1]+sqrt(foo) a valid input comes
    // before the error and still must not stay in the list.
    EXPECT_TRUE(calc.GetInputs().isEmpty());
    // An empty message means that the log is not checked for that case.
    if (*GetParam().message) {
        EXPECT_TRUE(log.Lines().contains(GetParam().message)) << log.Lines().join('|').toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Failures, EquationBuildFailureTest,
                         ::testing::Values(BuildFailure{"foo([1])", "Unrecognized operator/function 'foo'"},
                                           BuildFailure{"x+1", "Variable 'x' does not start with '['"},
                                           BuildFailure{"1 ! 2", "Unrecognized operator/function '!'"},
                                           BuildFailure{"[1]+sqrt(foo)", "Variable 'foo' does not start with '['"},
                                           BuildFailure{"sqrt()", "Failed to build tree from infix"},
                                           BuildFailure{"", ""}));

TEST(EquationOperationsTest, BracketIdsReadUpToFirstNonDigit)
{
    TorvuMacroCalc calc;
    ASSERT_TRUE(calc.BuildCalculation("[12]+[3a]*[]"));
    QVector<int> ids;
    for (const TorvuMacroOpInput* input : calc.GetInputs())
        ids << input->mMeasurementID;
    // Digits are read until something else comes: 3a gives 3 and empty brackets give 0. Inputs
    // keep the order of the equation.
    EXPECT_EQ(ids, QVector<int>({12, 3, 0}));
    EXPECT_EQ(calc.mEquation, QString("[12]+[3a]*[]"));
}

// The outputs hold one word per input value, a dash where the step gave none.
struct SequenceCase
{
    const char* equation;
    std::vector<double> inputs;
    const char* outputs;
};

class EquationSequenceTest : public ::testing::TestWithParam<SequenceCase>
{
};

TEST_P(EquationSequenceTest, FedOnePerSample)
{
    const SequenceCase& c = GetParam();
    EquationRig rig;
    ASSERT_TRUE(rig.Build(c.equation)) << c.equation;
    EXPECT_EQ(rig.Feed(c.inputs), QString(c.outputs)) << c.equation;
    // A reset starts over.
    rig.mCalc.Reset();
    // The second run must match the first exactly. A sum left at 6 would give 7 9 12 and not 1 3
    // 6.
    EXPECT_EQ(rig.Feed(c.inputs), QString(c.outputs)) << c.equation << " after a reset";
}

// The change filter compares with the last value it passed: 1.6 is 0.6 away from 1.0 and passes,
// though only 0.4 from the 1.2 before it. Tables interpolate between their points and extend the
// outer segments, so 15 gives 50 and 25 gives -50, but a single point gives nothing. In the
// timestamp case the word with its top bit set supplies the upper part: 0x8001 then 2 make 32770,
// or 32.77. A beat 0.2 s after the last is refused, yet the next gap is measured from it.
INSTANTIATE_TEST_SUITE_P(
    Sequences, EquationSequenceTest,
    ::testing::Values(SequenceCase{"deriv([1])", {0, 1, 4}, "- 10 30"},
                      SequenceCase{"chgfilter(0.5,[1])", {1.0, 1.2, 1.6, 1.7}, "1 - 1.6 -"},
                      SequenceCase{"filter([1],0,10)", {5, -1, 11, 10}, "5 - - 10"},
                      SequenceCase{"sum([1])", {1, 2, 3}, "1 3 6"},
                      SequenceCase{"integral([1])", {1, 2}, "0.1 0.3"},
                      SequenceCase{"max([1])", {3, 1, 5}, "3 3 5"},
                      SequenceCase{"last([1],[1])", {1, 2, 3}, "- 1 2"},
                      SequenceCase{"table([1],0,0,10,100)", {5, 20, -5, 10}, "50 200 -50 100"},
                      SequenceCase{"table([1],0,0,10,100,20,0)", {15, 25, -10}, "50 -50 -100"},
                      SequenceCase{"table([1],0,0)", {5}, "-"},
                      SequenceCase{"timestamp([1],0.001)", {0x8001, 0x0002, 0x0003}, "- 32.77 32.771"},
                      SequenceCase{"prognapos([1],0.001,0.5)", {0x9001, 0x2005, 0xFFFF, 0x2805}, "- 5 - 4"},
                      // Fewer than five values fit the highest order the window allows.
                      SequenceCase{"smooth([1],5)", {0, 1, 2, 3, 4, 5}, "- 0 1 1 2 3"},
                      SequenceCase{"smooth([1],5)", {0, 1, 4, 9}, "- 0 1 1"},
                      SequenceCase{"smooth([1],7)", {2, 2, 2, 2, 2, 2, 2, 2, 2}, "- - 2 2 2 2 2 2 2"},
                      SequenceCase{"smooth([1],0)", {1, 2}, "- -"},
                      SequenceCase{"smooth([1],99999999999)", {1, 2}, "- -"},
                      SequenceCase{"ekgbeat([1],0)", {1.0, 2.0, 3.0, 3.2, 4.2}, "- 60 60 - 60"},
                      // A negative averaging time gives no value.
                      SequenceCase{"ekgbeat([1],-1)", {1.0, 2.0, 3.0}, "- - -"}));

TEST(EquationOperationsTest, EkgBeatAveragesInWholeNumbers)
{
    EquationRig rig;
    ASSERT_TRUE(rig.Build("ekgbeat([1],3)"));
    const double b1 = 2.0;
    // A gap of 60 / 61.9 s means a rate of 61.9, which counts as 61.
    const double b2 = b1 + 60.0 / 61.9;
    const double b3 = b2 + 60.0 / 62.5;
    // The averages are 60, then (60 + 61) / 2 cut to 60, then (60 + 61 + 62) / 3 = 61.
    EXPECT_EQ(rig.Feed({1.0, b1, b2, b3}), QString("- 60 60 61"));
    // Beats more than three seconds old leave the window.
    EXPECT_EQ(rig.Feed({b3 + 0.96, b3 + 2 * 0.96, b3 + 3 * 0.96, b3 + 4 * 0.96}), QString("61 61 62 62"));
}

TEST(EquationOperationsTest, CountSumsEachInterval)
{
    EquationRig rig;
    ASSERT_TRUE(rig.Build("count([1],1)", 0.1));
    QVector<ZPointEx<double>> values;
    for (int k = 0; k < 20; ++k)
        if (const auto point = rig.Step(k * 0.1, {{1, 1.0, {}}}))
            values << *point;
    // Twenty samples of 0.1 s fill two intervals of one second, ten counts in each.
    ASSERT_EQ(values.size(), 2);
    EXPECT_DOUBLE_EQ(values[0].y, 10.0);
    // The value is stamped with the end of the interval, not with its last sample at 0.9.
    EXPECT_NEAR(values[0].x, 1.0, 1e-9);
    EXPECT_DOUBLE_EQ(values[1].y, 10.0);
    EXPECT_NEAR(values[1].x, 2.0, 1e-9);
}

TEST(EquationOperationsTest, DerivativeAtMidpointTimes)
{
    EquationRig rig;
    ASSERT_TRUE(rig.Build("deriv([1])"));
    EXPECT_FALSE(rig.Step(0.0, {{1, 0, {}}}));
    const auto point = rig.Step(0.2, {{1, 1, {}}});
    ASSERT_TRUE(point);
    // The slope 1 / 0.2 = 5 belongs to the midpoint of the two samples.
    EXPECT_DOUBLE_EQ(point->x, 0.1);
    EXPECT_DOUBLE_EQ(point->y, 5.0);
}

TEST(EquationOperationsTest, CacheKeepsLastValue)
{
    EquationRig rig;
    ASSERT_TRUE(rig.Build("cache([1])"));
    EXPECT_FALSE(rig.Step(0.0, {}));
    EXPECT_EQ(rig.Step(0.1, {{1, 5, {}}})->y, 5.0);
    // With no new input the old value is given again, and it keeps its original time of 0.1.
    const auto point = rig.Step(0.2, {});
    ASSERT_TRUE(point);
    EXPECT_EQ(point->y, 5.0);
    EXPECT_DOUBLE_EQ(point->x, 0.1);
}

TEST(EquationOperationsTest, DiffPairsInputsArrivingApart)
{
    EquationRig rig;
    ASSERT_TRUE(rig.Build("diff([1],[2],1)"));
    EXPECT_FALSE(rig.Step(0.0, {{1, 0, {}}}));
    // With a third argument of 1 the result is a slope from the first input to the second: (1 - 0)
    // / 0.1 = 10, placed halfway at 0.05.
    auto point = rig.Step(0.1, {{2, 1, {}}});
    ASSERT_TRUE(point);
    EXPECT_DOUBLE_EQ(point->x, 0.05);
    EXPECT_NEAR(point->y, 10.0, 1e-9);
    // A finished pair is used up, so the first input has to wait for a new partner. The next slope
    // is then (2 - 4) / 0.1 = -20.
    EXPECT_FALSE(rig.Step(0.2, {{1, 4, {}}}));
    point = rig.Step(0.3, {{2, 2, {}}});
    ASSERT_TRUE(point);
    EXPECT_NEAR(point->y, -20.0, 1e-9);

    // Without the third argument it is a plain difference, first minus second, so the sign runs
    // the other way.
    ASSERT_TRUE(rig.Build("diff([1],[2])"));
    point = rig.Step(0.0, {{1, 5, {}}, {2, 2, {}}});
    ASSERT_TRUE(point);
    EXPECT_DOUBLE_EQ(point->y, 3.0);
}

TEST(EquationOperationsTest, CombineTakesFirstWithValue)
{
    EquationRig rig;
    ASSERT_TRUE(rig.Build("combine([1],[2])"));
    EXPECT_FALSE(rig.Step(0.0, {}));
    // The first input has no value, so the second supplies both the value and the time, 0.05
    // rather than the step's 0.1. When both have values, the first argument wins.
    auto point = rig.Step(0.1, {{2, 7, 0.05}});
    ASSERT_TRUE(point);
    EXPECT_EQ(point->y, 7.0);
    EXPECT_EQ(point->x, 0.05);
    EXPECT_EQ(rig.Step(0.2, {{1, 1, {}}, {2, 7, {}}})->y, 1.0);
}

TEST(EquationOperationsTest, UltrasoundDistance)
{
    EquationRig rig;
    ASSERT_TRUE(rig.Build("usound([1],343)", 0.5));
    // The echo covers the distance twice: 5830 microseconds * 343 m/s / 2 = 0.999845 m.
    EXPECT_NEAR(rig.Step(0.0, {{1, 5830, {}}})->y, 0.999845, 1e-9);

    ASSERT_TRUE(rig.Build("usound([1],343)", 0.05));
    // At the shorter sample period the value is held back one step and then reported with the time
    // of the sample before.
    EXPECT_FALSE(rig.Step(0.0, {{1, 5830, {}}}));
    const auto point = rig.Step(0.05, {{1, 5830, {}}});
    ASSERT_TRUE(point);
    EXPECT_DOUBLE_EQ(point->x, 0.0);
    EXPECT_NEAR(point->y, 0.999845, 1e-9);
}

TEST(EquationOperationsTest, GeigerCountsPerInterval)
{
    EquationRig rig;
    ASSERT_TRUE(rig.Build("gmIntervalCount([1])", 0.1));
    rig.mCalc.SetComplementarySensorSampleInterval(1.0);
    // An interval of 1.0 holds ten samples of 0.1, so the running count reaches 10 and starts
    // over.
    EXPECT_EQ(rig.Feed({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}), QString("1 2 3 4 5 6 7 8 9 10 1 2"));

    // One sample per interval passes the counts through.
    ASSERT_TRUE(rig.Build("gmIntervalCount([1])", 1.0));
    rig.mCalc.SetComplementarySensorSampleInterval(1.0);
    EXPECT_EQ(rig.Feed({3, 4}), QString("3 4"));
}

TEST(EquationOperationsTest, PerBreathVolumeOnConfirmedExhalations)
{
    EquationRig rig;
    ASSERT_TRUE(rig.Build("perbreathvolume([1],[2],3)"));
    // (flow, volume): an exhalation, an inhalation, an exhalation.
    const double samples[][2] = {{-0.1, 1.0}, {-0.5, 1.0}, {0.1, 1.0}, {0.5, 3.0}, {-0.1, 3.0}, {-0.5, 1.5}};
    QStringList out;
    for (int k = 0; k < 6; ++k) {
        const auto point = rig.Step(k * 0.1, {{1, samples[k][0], {}}, {2, samples[k][1], {}}});
        out << (point ? EquationRig::Text(point->y) : "-");
    }
    // The volume goes from 3.0 on the inhalation to 1.5 when the second exhalation is confirmed, a
    // change of -1.5. The first exhalation has no inhalation before it to compare with.
    EXPECT_EQ(out.join(' '), QString("- - - - - -1.5"));

    // Many breaths: the volumes of at most three breaths are kept.
    const double flows[] = {-0.1, -0.5, 0.1, 0.5};
    for (int k = 0; k < 40; ++k)
        rig.Step(1 + k * 0.1, {{1, flows[k % 4], {}}, {2, double(k), {}}});
    auto* op = dynamic_cast<TorvuMacroOpPerBreathVolume*>(rig.mCalc.GetRoot());
    ASSERT_NE(op, nullptr);
    // Two volumes are kept for each of three breaths. The newest stands first, so the front entry
    // is the 39.0 of the last step.
    EXPECT_EQ(op->mVolumes.size(), 6);
    EXPECT_EQ(op->mVolumes.first(), 39.0);
}

struct IntervalCase
{
    const char* equation;
    bool regular;
    bool firstOnInterval;
};

class EquationIntervalTest : public ::testing::TestWithParam<IntervalCase>
{
};

// Both answers come from the built equation alone; no sample is fed.
TEST_P(EquationIntervalTest, Answers)
{
    EquationRig rig;
    ASSERT_TRUE(rig.Build(GetParam().equation));
    EXPECT_EQ(rig.mCalc.HasRegularTimeInterval(), GetParam().regular) << GetParam().equation;
    EXPECT_EQ(rig.mCalc.IsFirstValueOnInterval(), GetParam().firstOnInterval) << GetParam().equation;
}

// Multiplying passes on the answer of its operand, so 2*deriv is not first on the interval, but
// usound answers for itself even around a derivative. Filters drop samples and so lose the regular
// spacing.
INSTANTIATE_TEST_SUITE_P(Intervals, EquationIntervalTest,
                         ::testing::Values(IntervalCase{"[1]*2", true, true}, IntervalCase{"deriv([1])", true, false},
                                           IntervalCase{"2*deriv([1])", true, false},
                                           IntervalCase{"chgfilter(1,[1])", false, true},
                                           IntervalCase{"filter([1],0,1)", false, true},
                                           IntervalCase{"usound(deriv([1]),2)", true, true},
                                           IntervalCase{"timestamp([1],1)", false, false},
                                           IntervalCase{"prognapos([1],1,1)", false, false},
                                           IntervalCase{"ekgbeat([1],0)", false, false},
                                           IntervalCase{"perbreathvolume([1],[2],1)", false, false},
                                           IntervalCase{"bppeak([1])", false, true},
                                           IntervalCase{"systolic([1])", false, true}));

TEST(EquationOperationsTest, BloodPressureReadersNeedBloodPressureRoot)
{
    EquationRig rig;
    ASSERT_TRUE(rig.Build("bpmap([1])"));
    // Measurement 1 computes an equation that is no blood-pressure analysis.
    auto* other = new TorvuMacroCalc;
    ASSERT_TRUE(other->BuildCalculation("[2]*2"));
    rig.Macro(1)->mCalculation = other;
    // The reader looks for an analysis at the root of the calculation behind its input. The root
    // here is a multiplication, so new samples of measurement 1 still yield nothing.
    for (int k = 0; k < 5; ++k)
        EXPECT_FALSE(rig.Step(k * 0.01, {{1, 1.0, {}}}));
}

} // namespace
