/*
 * Runs the fit engine on a fake bundle and owner, and checks end codes, values, uncertainties and
 * the way fits start, stop and finish. A test loads points, installs a model with UseModel and
 * starts a fit; the completion arrives on this thread, so the test waits until owner.finished has
 * risen before it reads the results. Two-parameter polynomials are solved in closed form without
 * solver evaluations. Exponentials with free parameters go through the iterative solver on another
 * thread, where the afterEvaluation hook also runs.
 */
#include "CurveFits/FitParams.h"
#include "CurveFitProbe.h"
#include "CurveFits/IDataCurveFitFunction.h"
#include "FakeBundle2D.h"
#include "TestEnvironment.h"
#include "ThreadQueue.h"
#include "Threads/ZThreadMessengerManager.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <memory>
#include <thread>

namespace {

namespace CurveFit = ZData::CurveFit;

// This thread receives the engine's results, as the data-engine thread does.
class ZCurveFitTest : public ::testing::Test
{
protected:
    // The message queue of this thread is set up before the engine, so that completions have
    // somewhere to arrive.
    void SetUp() override
    {
        ZThreadMessengerManager::GetInstance();
        mQueue = OstranaTest::QueueOnThisThread();
        fit = std::make_unique<CurveFitProbe>(&owner);
        fit->SetInputBundle(&bundle);
    }
    void TearDown() override
    {
        // The engine goes first: its destruction waits for a running solver, which may still need
        // the model and the queue.
        fit.reset();
        mQueue.reset();
    }

    // The previous model is destroyed before the engine receives the new one, so no fit may be
    // running at this call. The weighted flag belongs to the model and has to be set again
    // afterwards.
    void UseModel(CurveFit::Func type, int order, const QVector<CurveFit::Params>& params)
    {
        model.reset(ZData::IDataCurveFitFunction::CreateCurveFitFunc(type));
        model->SetOrder(order);
        fit->SetActiveFunction(model.get());
        fit->SetParams(params);
    }
    // completions is the total that owner.finished must reach, not a number of new fits. A second
    // fit in the same test passes 2 or finished + 1; with the default the wait would end at once
    // on the earlier completion.
    bool FitAndWait(int completions = 1)
    {
        fit->EvaluateFit(true);
        return OstranaTest::WaitUntil([&] { return owner.finished >= completions; });
    }

    FakeCurveFitOwner owner;
    FakeBundle2D bundle;
    std::unique_ptr<ZData::IDataCurveFitFunction> model;
    std::unique_ptr<CurveFitProbe> fit;

private:
    std::unique_ptr<_ThreadWithMessageQueueQT> mQueue;
};

TEST_F(ZCurveFitTest, ALineIsFittedInClosedForm)
{
    bundle.SetPoints({0, 1, 2, 3}, {1.1, 2.9, 5.1, 6.9});
    UseModel(CurveFit::Polynomial, 2, FitParams({0, 0}));
    ASSERT_TRUE(FitAndWait());
    EXPECT_EQ(fit->GetLastError(), CurveFit::SumOfSquaresUnderflow);
    const auto p = fit->GetParams();
    // By hand: the sums are x 6, y 16, xy 33.8 and x^2 14, so delta = 20, slope = (4 * 33.8 - 6 *
    // 16) / 20 = 1.96 and intercept = (14 * 16 - 6 * 33.8) / 20 = 1.06.
    EXPECT_NEAR(p[0].value, 1.06, 1e-12);
    EXPECT_NEAR(p[1].value, 1.96, 1e-12);
    // s = sqrt(SSE / (n - 2)), sigma(slope) = sqrt(n / delta) s with delta = 4 * 14 - 36.
    double ss = 0;
    const double ys[] = {1.1, 2.9, 5.1, 6.9};
    for (int i = 0; i < 4; ++i)
        ss += std::pow(ys[i] - 1.06 - 1.96 * i, 2);
    const double s = std::sqrt(ss / 2);
    EXPECT_NEAR(p[1].uncertainty, std::sqrt(4.0 / 20.0) * s, 1e-12);
    EXPECT_NEAR(p[0].uncertainty, std::sqrt(14.0 / 20.0) * s, 1e-12);
    EXPECT_GT(fit->GetLinearCorrelationCoefficient(), 0.99);
    // The mean squared error divides by all 4 points, while s above divides by the 2 degrees of
    // freedom.
    EXPECT_NEAR(fit->GetMeanSquaredError(), ss / 4, 1e-15);
    // The closed form makes no solver evaluations, so the progress stays at 0.
    EXPECT_EQ(owner.lastProgress, 0u);
    EXPECT_FALSE(fit->IsFitInProgress());
}

// x in seconds since 1970, a minute apart, and y = a + b x plus residuals
// 1, -2, 0, 2, -1 (times c), which sum to 0 and to 0 against the positions 0
// to 4, so the least-squares line is a + b x exactly; with dx = 60 (i - 2) the
// centred sums are Sxx = 36000, Sxy = 36000 b and Syy = 36000 b^2 + 10 c^2.
TEST_F(ZCurveFitTest, ALineOverTimesInSecondsKeepsItsDigits)
{
    struct Case
    {
        double x0, a, b, c;
    };
    const Case cases[] = {
        {1.7e9, 3.0, 0.5, 1.0},
        {1.7e9, -20.0, -1.5, 0.25},
        {1700000040.0, 1e6, 0.0078125, 0.125},
        {0.0, 3.0, 0.5, 1.0},
    };
    const double residuals[] = {1, -2, 0, 2, -1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x0);
        std::vector<double> xs, ys;
        for (int i = 0; i < 5; ++i) {
            xs.push_back(c.x0 + 60.0 * i);
            ys.push_back(c.a + c.b * xs.back() + c.c * residuals[i]);
        }
        bundle.SetPoints(xs, ys);
        UseModel(CurveFit::Polynomial, 2, FitParams({0, 0}));
        ASSERT_TRUE(FitAndWait(owner.finished + 1));
        EXPECT_EQ(fit->GetLastError(), CurveFit::SumOfSquaresUnderflow);
        const auto p = fit->GetParams();
        EXPECT_NEAR(p[1].value, c.b, std::fabs(c.b) * 1e-12);
        // The intercept is the line 1.7e9 s away from the data: its digits go with the slope's.
        EXPECT_NEAR(p[0].value, c.a, std::fabs(c.b) * c.x0 * 1e-12 + std::fabs(c.a) * 1e-12);
        // s^2 = 10 c^2 / 3; sigma(slope) = s / sqrt(Sxx), sigma(intercept) = s sqrt(1/5 + mean^2 / Sxx).
        const double s = c.c * std::sqrt(10.0 / 3.0);
        // The mean x is that of the middle point, i = 2, at 2 * 60 s after the start.
        const double mean = c.x0 + 120.0;
        EXPECT_NEAR(p[1].uncertainty, s / std::sqrt(36000.0), s / std::sqrt(36000.0) * 1e-9);
        const double sigmaIntercept = s * std::sqrt(0.2 + mean * mean / 36000.0);
        EXPECT_NEAR(p[0].uncertainty, sigmaIntercept, sigmaIntercept * 1e-9);
        // This is Sxy / sqrt(Sxx Syy), and its sign follows the slope, so the case with b = -1.5
        // expects a negative coefficient. For b = 0.5 and c = 1, Syy is 9010 and r about 0.9994.
        const double r = 36000.0 * c.b / std::sqrt(36000.0 * (36000.0 * c.b * c.b + 10.0 * c.c * c.c));
        EXPECT_NEAR(fit->GetLinearCorrelationCoefficient(), r, 1e-12);
    }
}

// The 36 ozone calibration points of the linear least-squares reference set
// "Norris", with its certified estimates, their standard deviations and R^2.
TEST_F(ZCurveFitTest, TheNorrisLineHasItsCertifiedValues)
{
    const std::vector<double> ys = {0.1,   338.8, 118.1, 888.0, 9.2,   228.1, 668.5, 998.5, 449.1, 778.9, 559.2, 0.3,
                                    0.1,   778.1, 668.8, 339.3, 448.9, 10.8,  557.7, 228.3, 998.0, 888.8, 119.6, 0.3,
                                    0.6,   557.6, 339.3, 888.0, 998.5, 778.9, 10.2,  117.6, 228.9, 668.4, 449.2, 0.2};
    const std::vector<double> xs = {0.2,   337.4, 118.2, 884.6, 10.1,  226.5, 666.3, 996.3, 448.6, 777.0, 558.2, 0.4,
                                    0.6,   775.5, 666.9, 338.0, 447.5, 11.6,  556.0, 228.1, 995.8, 887.6, 120.2, 0.3,
                                    0.3,   556.8, 339.1, 887.2, 999.0, 779.0, 11.1,  118.3, 229.2, 669.1, 448.9, 0.5};
    bundle.SetPoints(xs, ys);
    UseModel(CurveFit::Polynomial, 2, FitParams({0, 0}));
    ASSERT_TRUE(FitAndWait());
    EXPECT_EQ(fit->GetLastError(), CurveFit::SumOfSquaresUnderflow);
    const auto p = fit->GetParams();
    // Turns a number of agreeing digits into a relative tolerance: 11 digits of -0.2623 allow a
    // difference of about 2.6e-12.
    auto expectDigits = [](double value, double certified, double digits) {
        EXPECT_NEAR(value, certified, std::fabs(certified) * std::pow(10.0, -digits)) << certified;
    };
    // The intercept is a small difference between means of several hundred, so rounding costs it
    // more digits than the slope.
    expectDigits(p[0].value, -0.262323073774029, 11);
    expectDigits(p[1].value, 1.00211681802045, 13);
    expectDigits(p[0].uncertainty, 0.232818234301152, 11);
    expectDigits(p[1].uncertainty, 0.429796848199937e-03, 11);
    const double r = fit->GetLinearCorrelationCoefficient();
    expectDigits(r * r, 0.999993745883712, 13);
    // The residual standard deviation squared, times 34 / 36.
    expectDigits(fit->GetMeanSquaredError(), 0.884796396144373 * 0.884796396144373 * 34.0 / 36.0, 12);
}

TEST_F(ZCurveFitTest, ALineThroughOneXIsInvalidWithPositiveCorrelation)
{
    // With one x for all points there is no spread to take a slope from. The starting values of 5
    // make it visible that the engine overwrites both parameters with 0.
    bundle.SetPoints({1, 1, 1}, {1, 2, 3});
    UseModel(CurveFit::Polynomial, 2, FitParams({5, 5}));
    ASSERT_TRUE(FitAndWait());
    EXPECT_EQ(fit->GetLastError(), CurveFit::InvalidInput);
    EXPECT_EQ(fit->GetParams()[0].value, 0.0);
    EXPECT_EQ(fit->GetParams()[1].value, 0.0);
    EXPECT_EQ(fit->GetLinearCorrelationCoefficient(), 1.0);
}

TEST_F(ZCurveFitTest, WeightedLineReplacesZeroErrors)
{
    // Every error 0: sigma is the double epsilon for all points.
    bundle.SetPoints({0, 1, 2, 3}, {1, 3, 5, 8});
    bundle.errors = {0, 0, 0, 0};
    UseModel(CurveFit::Polynomial, 2, FitParams({0, 0}));
    // The flag must follow UseModel, which creates a fresh model.
    model->SetWeighted(true);
    ASSERT_TRUE(FitAndWait());
    const double eps = 2.220446049250313e-16;
    auto p = fit->GetParams();
    // The comparison is made on the ratio because the uncertainties are near 1e-16; an absolute
    // tolerance of 1e-12 would accept almost any tiny value.
    EXPECT_NEAR(p[1].uncertainty / (eps * std::sqrt(4.0 / 20.0)), 1.0, 1e-12);
    EXPECT_NEAR(p[0].uncertainty / (eps * std::sqrt(14.0 / 20.0)), 1.0, 1e-12);

    // With one error given, the others are a thousandth of the smallest.
    bundle.errors = {0.5, 0, 0, 0};
    ASSERT_TRUE(FitAndWait(2));
    p = fit->GetParams();
    // The smallest error given is 0.5, so the zeros become 0.0005 and the weights are 4 and
    // 4,000,000.
    const double wSmall = 1.0 / (0.0005 * 0.0005), wBig = 1.0 / 0.25;
    // The point with the small weight lies at x = 0 and adds only to sw; the others give 1 + 2 + 3
    // = 6 and 1 + 4 + 9 = 14.
    const double sw = wBig + 3 * wSmall, swx = 6 * wSmall, swx2 = 14 * wSmall;
    const double delta = sw * swx2 - swx * swx;
    EXPECT_NEAR(p[1].uncertainty / std::sqrt(sw / delta), 1.0, 1e-9);
}

TEST_F(ZCurveFitTest, AllParametersFixedGivesThreeAndScalesTheUncertainties)
{
    bundle.SetPoints({0, 1, 2}, {3, 2, 2});
    QVector<CurveFit::Params> params = FitParams({1, 2, 1});
    for (CurveFit::Params& p : params) {
        p.fixed = true;
        // An uncertainty of 1 goes in so that the factor the engine applies can be read directly
        // from the result.
        p.uncertainty = 1.0;
    }
    UseModel(CurveFit::ExponentialNatural, 0, params);
    ASSERT_TRUE(FitAndWait());
    EXPECT_EQ(fit->GetLastError(), CurveFit::BothConverged);
    double sse = 0;
    const double ys[] = {3, 2, 2};
    for (int i = 0; i < 3; ++i)
        sse += std::pow(1 + 2 * std::exp(-1.0 * i) - ys[i], 2);
    // With no free parameter the divisor is the full 3 points. The model gives 3, 1.736 and 1.271
    // against 3, 2 and 2, so SSE is about 0.602 and the factor about 0.448.
    for (const CurveFit::Params& p : fit->GetParams())
        EXPECT_NEAR(p.uncertainty, std::sqrt(sse / 3), 1e-12);
    EXPECT_EQ(fit->GetParams()[1].value, 2.0);
    EXPECT_EQ(owner.lastProgress, 0u);
}

TEST_F(ZCurveFitTest, TheSolverFitsAnExponentialAndScalesItsUncertainties)
{
    std::vector<double> xs, ys;
    for (int i = 0; i < 40; ++i) {
        xs.push_back(i * 0.1);
        // The last term runs through -2, 0, 2, -1 and 1 times 0.002: repeatable noise that sums to
        // zero over five points, small enough to leave the decay rate near 0.8.
        ys.push_back(0.5 + 3.0 * std::exp(-0.8 * xs.back()) + ((i * 7) % 5 - 2) * 0.002);
    }
    bundle.SetPoints(xs, ys);
    UseModel(CurveFit::ExponentialNatural, 0, FitParams({1, 1, 1}));
    ASSERT_TRUE(FitAndWait());
    const CurveFit::Error e = fit->GetLastError();
    EXPECT_TRUE(e >= 1 && e <= 3) << e;
    const auto p = fit->GetParams();
    EXPECT_NEAR(p[2].value, 0.8, 0.01);
    EXPECT_GT(p[2].uncertainty, 0.0);
    EXPECT_LT(p[2].uncertainty, 0.01);
    // The start and three Jacobian columns make 4 evaluations, so a higher count shows that at
    // least one trial step was made.
    EXPECT_GT(owner.lastProgress, 4u);
    EXPECT_EQ(owner.progressReports, 1);
}

TEST_F(ZCurveFitTest, AsManyPointsAsFreeParametersLeaveNoUncertainty)
{
    bundle.SetPoints({0, 1, 2}, {3, 2, 2.5});
    UseModel(CurveFit::ExponentialNatural, 0, FitParams({1, 1, 1}));
    ASSERT_TRUE(FitAndWait());
    // Three points less three free parameters leave no degrees of freedom, so the residual
    // variance is undefined and reported as NaN.
    for (const CurveFit::Params& p : fit->GetParams())
        EXPECT_TRUE(std::isnan(p.uncertainty));
}

TEST_F(ZCurveFitTest, CancellingTheSolverGivesElevenAndACompletion)
{
    std::vector<double> xs, ys;
    for (int i = 0; i < 40; ++i) {
        xs.push_back(i * 0.1);
        ys.push_back(0.5 + 3.0 * std::exp(-0.8 * xs.back()));
    }
    bundle.SetPoints(xs, ys);
    UseModel(CurveFit::ExponentialNatural, 0, FitParams({1, 1, 1}));
    // Both flags are atomic because the hook uses them on the solver's thread while this thread
    // waits and cancels.
    std::atomic<bool> reached{false};
    std::atomic<bool> release{false};
    fit->afterEvaluation = [&](int evaluations) {
        if (evaluations == 3) {
            reached = true;
            // Holding the solver here keeps the fit in progress until CancelFit has been called.
            // The hook runs outside the fit mutex, so the calls from this thread are not blocked
            // by the pause.
            while (!release)
                QThread::usleep(100);
        }
    };
    fit->EvaluateFit(true);
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return bool(reached); }));
    EXPECT_TRUE(fit->IsFitInProgress());
    fit->CancelFit();
    release = true;
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return owner.finished >= 1; }));
    EXPECT_EQ(fit->GetLastError(), CurveFit::Stopped);
    EXPECT_EQ(owner.lastProgress, 4u);  // the evaluation that saw the stop counts
    EXPECT_FALSE(fit->IsFitInProgress());
}

TEST_F(ZCurveFitTest, UnreadablePointsEndWithTenAndNoCompletion)
{
    bundle.SetPoints({0, 1, 2}, {1, 2, 3});
    UseModel(CurveFit::Polynomial, 2, FitParams({0, 0}));
    bundle.readError = ZData::DataError::InvalidIndex;
    fit->EvaluateFit(true);
    // The points are read inside EvaluateFit, so the end code can be checked at once. FitAndWait
    // would time out here, as no completion follows.
    EXPECT_EQ(fit->GetLastError(), CurveFit::InvalidInput);
    EXPECT_FALSE(fit->IsFitInProgress());
    // A block of no rows while rows remain ends the collection too.
    bundle.readError = ZData::DataError::NoError;
    bundle.shortBlocks = true;
    bundle.reads = 0;
    fit->EvaluateFit(true);
    EXPECT_EQ(fit->GetLastError(), CurveFit::InvalidInput);
    // A single read shows that the collection gives up at the first empty block instead of asking
    // for it again.
    EXPECT_EQ(bundle.reads, 1);
    // A completion sent by mistake gets time to arrive before the count is compared with 0.
    QThread::msleep(20);
    QCoreApplication::processEvents();
    EXPECT_EQ(owner.finished, 0);
}

TEST_F(ZCurveFitTest, AParameterVectorOfTheWrongSizeGivesTwelveWithACompletion)
{
    bundle.SetPoints({0, 1, 2}, {1, 2, 3});
    // The exponential takes three parameters and gets two. Unlike unreadable points, this failure
    // does reach the owner, so waiting for it works.
    UseModel(CurveFit::ExponentialNatural, 0, FitParams({0, 0}));
    ASSERT_TRUE(FitAndWait());
    EXPECT_EQ(fit->GetLastError(), CurveFit::NoResult);
}

TEST_F(ZCurveFitTest, WithoutBundleOrModelNothingStarts)
{
    fit->EvaluateFit(true);
    EXPECT_FALSE(fit->IsFitInProgress());
    // Without a model there is no value to return, and DBL_MAX stands for that.
    EXPECT_EQ(fit->EvaluateAt(ZDataValue(1.0)), DBL_MAX);
    EXPECT_EQ(bundle.reads, 0);
}

TEST_F(ZCurveFitTest, PointsAreChosenByAttributesAndOffsets)
{
    // Two lines: y = x on the used points, y = 100 elsewhere.
    struct Case
    {
        const char* name;
        bool selections;
        bool ignorePreview;
        unsigned int usedAttributes;
        unsigned int skippedAttributes;
    };
    // The selection case marks the used points, and the other two mark the skipped ones. The bits
    // go on the x values; the y values carry none.
    const Case cases[] = {
        {"excluded", false, false, 0, 0x20000},
        {"selection", true, false, 0x10000, 0},
        {"preview ignored", false, true, 0, 0x400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bundle.columns.assign(2, {});
        // Even positions lie on y = x and odd ones at 100, so an intercept of 0 and a slope of 1
        // come out only if every odd point is left out.
        for (int i = 0; i < 6; ++i) {
            const bool used = i % 2 == 0;
            const unsigned int a = used ? c.usedAttributes : c.skippedAttributes;
            bundle.columns[0].push_back(ZDataValue(a, double(i)));
            bundle.columns[1].push_back(ZDataValue(0, used ? double(i) : 100.0));
        }
        bundle.columns[0].push_back(ZDataValue());  // an empty value is never a point
        bundle.columns[1].push_back(ZDataValue(0, 50.0));
        bundle.selections = c.selections;
        fit->SetIgnorePreviewData(c.ignorePreview);
        UseModel(CurveFit::Polynomial, 2, FitParams({0, 0}));
        const int before = owner.finished;
        ASSERT_TRUE(FitAndWait(before + 1));
        EXPECT_NEAR(fit->GetParams()[0].value, 0.0, 1e-12);
        EXPECT_NEAR(fit->GetParams()[1].value, 1.0, 1e-12);
    }
    // A date-time x is fitted on the time relative to the bundle's offset.
    bundle.selections = false;
    fit->SetIgnorePreviewData(false);
    bundle.SetPoints({1000, 1001, 1002}, {0, 1, 2});
    // Subtracting the offset turns x into 0, 1, 2, so the intercept is 0; on the raw values it
    // would be -1000.
    bundle.dateTimeOffset[0] = 1000.0;
    const int before = owner.finished;
    ASSERT_TRUE(FitAndWait(before + 1));
    EXPECT_NEAR(fit->GetParams()[0].value, 0.0, 1e-9);
    EXPECT_NEAR(fit->GetParams()[1].value, 1.0, 1e-12);
}

TEST_F(ZCurveFitTest, TheBundlesEventsStartFits)
{
    bundle.SetPoints({0, 1, 2}, {1, 2, 3});
    UseModel(CurveFit::Polynomial, 2, FitParams({0, 0}));
    ZData::ZBundleDataChangedEventArgs args(0, 2, 2, ZData::DataValueChangeAction::Appended,
                                            ZData::BundleDataChangeAction::MeasurementDataChanged,
                                            ZData::DataValueChangeAction::Appended);
    bundle.BundleDataChangedEvent.Raise(bundle, args);
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return owner.finished >= 1; }));
    // Error options matter only to a weighted line.
    ZData::ZErrorOptionsChangedEventArgs errorArgs;
    const int reads = bundle.reads;
    bundle.ErrorOptionsChangedEvent.Raise(bundle, errorArgs);
    // The count can be compared straight after Raise because a fit started by the event reads its
    // points before Raise returns.
    EXPECT_EQ(bundle.reads, reads);
    model->SetWeighted(true);
    bundle.ErrorOptionsChangedEvent.Raise(bundle, errorArgs);
    EXPECT_GT(bundle.reads, reads);
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return owner.finished >= 2; }));
    // A deleted bundle is let go.
    ZData::ZDataBundleDeletedEventArgs deleted(&bundle);
    // After this event the engine must no longer hold the bundle's pointer, as the bundle is about
    // to go away.
    bundle.DataBundleDeletedEvent.Raise(bundle, deleted);
    EXPECT_EQ(fit->GetInputBundle(), nullptr);
}

TEST_F(ZCurveFitTest, PlausibilityFailsForValuesThatAreNotFinite)
{
    EXPECT_TRUE(ZCurveFit::IsPlausibleUncertainty(3.2, 0.5));
    // An uncertainty above the value itself can still pass: at 0.032 the limit lies between 0.25,
    // about 8 times the value, and 0.31, nearly 10 times.
    EXPECT_TRUE(ZCurveFit::IsPlausibleUncertainty(0.032, 0.25));
    EXPECT_FALSE(ZCurveFit::IsPlausibleUncertainty(0.032, 0.31));
    EXPECT_FALSE(ZCurveFit::IsPlausibleUncertainty(3.2, 0.0));
    EXPECT_FALSE(ZCurveFit::IsPlausibleUncertainty(0.0, 0.1));
    // Infinities and NaN need cases of their own, since comparisons with NaN are false and could
    // slip through a plain range test.
    EXPECT_FALSE(ZCurveFit::IsPlausibleUncertainty(INFINITY, 0.1));
    EXPECT_FALSE(ZCurveFit::IsPlausibleUncertainty(-INFINITY, 0.1));
    EXPECT_FALSE(ZCurveFit::IsPlausibleUncertainty(NAN, 0.1));
    EXPECT_FALSE(ZCurveFit::IsPlausibleUncertainty(5.0, INFINITY));
}

TEST_F(ZCurveFitTest, TheModelTakenAwayWhileTheSolverRunsEndsTheFitWithoutAResult)
{
    std::vector<double> xs, ys;
    for (int i = 0; i < 40; ++i) {
        xs.push_back(i * 0.1);
        ys.push_back(0.5 + 3.0 * std::exp(-0.8 * xs.back()));
    }
    bundle.SetPoints(xs, ys);
    UseModel(CurveFit::ExponentialNatural, 0, FitParams({1, 1, 1}));
    // Between two evaluations the fit's lock is free, and the page may choose no model.
    fit->afterEvaluation = [&](int evaluations) {
        // Evaluation 2 is the first Jacobian column, so the model vanishes in the middle of an
        // iteration. The fit still has to report a completion, with NaN as its mean squared error.
        if (evaluations == 2)
            fit->SetActiveFunction(nullptr);
    };
    ASSERT_TRUE(FitAndWait());
    EXPECT_TRUE(std::isnan(fit->GetMeanSquaredError()));
    EXPECT_FALSE(fit->IsFitInProgress());
}

TEST_F(ZCurveFitTest, ANewFitStopsTheRunningOneAndDestructionWaitsForTheThread)
{
    std::vector<double> xs, ys;
    for (int i = 0; i < 40; ++i) {
        xs.push_back(i * 0.1);
        ys.push_back(0.5 + 3.0 * std::exp(-0.8 * xs.back()));
    }
    bundle.SetPoints(xs, ys);
    UseModel(CurveFit::ExponentialNatural, 0, FitParams({1, 1, 1}));
    std::atomic<int> pauses{0};
    fit->afterEvaluation = [&](int evaluations) {
        // Only the first fit sleeps, at its second evaluation, so it is still running when the
        // second call comes. The test on evaluations stands first so that pauses counts nothing
        // else.
        if (evaluations == 2 && pauses++ == 0)
            QThread::msleep(50);
    };
    fit->EvaluateFit(true);
    fit->EvaluateFit(true);  // stops the first (it ends with 11) and fits again
    // Two completions are expected because the stopped fit reports one as well; the last error
    // then belongs to the second fit.
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return owner.finished >= 2; }));
    const CurveFit::Error e = fit->GetLastError();
    EXPECT_TRUE(e >= 1 && e <= 3) << e;
    // A fit still running when the engine goes is waited for.
    pauses = 0;
    fit->EvaluateFit(true);
    // The engine is destroyed here and not left to TearDown, because the hook refers to the local
    // pauses, which must outlive the solver's thread.
    fit.reset();
}

} // namespace
