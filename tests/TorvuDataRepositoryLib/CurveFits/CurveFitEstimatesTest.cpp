/*
 * Tests how a curve fit chooses its initial parameter values from the data. Most tests go through
 * one helper, which creates a model, hands points and starting parameters to a probe object, runs
 * the estimation and returns the parameters. A starting value that comes back unchanged shows that
 * a parameter was left alone. Other tests call the numerical steps directly: the spectrum
 * frequency, the window size and the analysis of periodic data.
 */
#include "CurveFitProbe.h"
#include "CurveFits/IDataCurveFitFunction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

namespace CurveFit = ZData::CurveFit;
constexpr double kPi = 3.141592653589793;

// Gives every parameter the same starting value, which then serves as a marker: a parameter that
// still has it was not estimated.
QVector<CurveFit::Params> Params(int n, double value = 0.5)
{
    QVector<CurveFit::Params> params(n);
    for (CurveFit::Params& p : params)
        p.value = value;
    return params;
}

struct Estimates : ::testing::Test
{
    CurveFitProbe fit{nullptr};
    // Held by the fixture because the probe receives a raw pointer, so the model has to live
    // through the estimation.
    std::unique_ptr<ZData::IDataCurveFitFunction> model;

    // The type must be one the factory can build, as the model is used without a null check.
    // Callers that need the result beyond the next run copy it with auto, since this returns a
    // reference.
    const QVector<CurveFit::Params>& Run(CurveFit::Func type, QVector<CurveFit::Params> params,
                                         const std::vector<double>& xs, const std::vector<double>& ys,
                                         int order = 0, double stdDevX = 0.0)
    {
        model.reset(ZData::IDataCurveFitFunction::CreateCurveFitFunc(type));
        model->SetOrder(order);
        fit.Collect(xs, ys);
        fit.SetEstimationState(model.get(), params, stdDevX);
        fit.__CheckEstimateInitialGuess();
        return fit.Estimated();
    }
};

TEST_F(Estimates, LevelsAndSpreadsOnlyWhereMarked)
{
    const std::vector<double> xs{0, 1, 2, 3};
    const std::vector<double> ys{2, 5, 3, 4};
    auto p = Run(CurveFit::InverseExponential, Params(4), xs, ys);
    // The y values run from 2 to 5. p[2] keeps its marker 0.5, so this model gets estimates for
    // its first two parameters but not for the third.
    EXPECT_EQ(p[0].value, 7.0);
    EXPECT_EQ(p[1].value, -5.0);
    EXPECT_EQ(p[2].value, 0.5);

    QVector<CurveFit::Params> held = Params(4);
    // A parameter not marked for estimation keeps its value. p[1] still becomes -5, so it does not
    // depend on the value held in p[0].
    held[0].estimate = false;
    p = Run(CurveFit::InverseExponential, held, xs, ys);
    EXPECT_EQ(p[0].value, 0.5);
    EXPECT_EQ(p[1].value, -5.0);

    // The level 3.5 is (2 + 5 + 3 + 4) / 4, which is also the middle between 2 and 5.
    EXPECT_EQ(Run(CurveFit::InverseSquare, Params(3), xs, ys)[0].value, 3.5);
    EXPECT_EQ(Run(CurveFit::InverseNth, Params(4), xs, ys)[0].value, 3.5);
    // The centre 1.5 is the mean of x = 0 to 3, and the width is the x deviation 1.25 passed in.
    // The amplitude p[0] keeps its marker.
    p = Run(CurveFit::Gaussian, Params(4), xs, ys, 0, 1.25);
    EXPECT_EQ(p[1].value, 1.5);
    EXPECT_EQ(p[2].value, 1.25);
    EXPECT_EQ(p[0].value, 0.5);
    // This model has no amplitude, so the centre moves to p[0] while the width stays at p[2].
    p = Run(CurveFit::GaussianNormalized, Params(3), xs, ys, 0, 1.25);
    EXPECT_EQ(p[0].value, 1.5);
    EXPECT_EQ(p[2].value, 1.25);
    // Models without an estimator keep every value.
    for (CurveFit::Func t : {CurveFit::Power, CurveFit::ExponentialNatural, CurveFit::LogNatural}) {
        // Created here only to learn the parameter count. Run replaces it with a fresh model of
        // the same type.
        model.reset(ZData::IDataCurveFitFunction::CreateCurveFitFunc(t));
        p = Run(t, Params(model->GetParameterCount()), xs, ys);
        for (const CurveFit::Params& q : p)
            EXPECT_EQ(q.value, 0.5) << t;
    }
}

TEST_F(Estimates, FewPointsGiveNoFrequencyAndNoPhase)
{
    // Three points: no spectrum (p2 stays), fewer than 7: phase 0.
    auto p = Run(CurveFit::Sine, Params(4, 2.0), {0, 1, 2}, {1, 3, 1}, 1);
    EXPECT_EQ(p[2].value, 2.0);
    EXPECT_EQ(p[3].value, 0.0);
    // Half the y range: (3 - 1) / 2 = 1. The offset below is the mid-range (3 + 1) / 2 = 2.
    EXPECT_EQ(p[1].value, 1.0);  // amplitude
    EXPECT_EQ(p[0].value, 2.0);  // mid-range
    // The damped sine puts amplitude first and offset last.
    p = Run(CurveFit::SineDamped, Params(5, 2.0), {0, 1, 2}, {1, 3, 1});
    EXPECT_EQ(p[0].value, 1.0);
    EXPECT_EQ(p[4].value, 2.0);
    EXPECT_EQ(p[1].value, 2.0);
    p = Run(CurveFit::CosineSquared, Params(4, 2.0), {0, 1, 2, 3, 4}, {1, 3, 1, 3, 1});
    // The phase 0 shifted by a quarter turn, as sin(z) equals cos(z - pi/2). A squared cosine runs
    // from 0 to 1, so the amplitude is the full range 3 - 1 = 2 and the offset is the minimum 1.
    EXPECT_DOUBLE_EQ(p[3].value, -kPi / 2);
    EXPECT_EQ(p[2].value, 0.0);
    EXPECT_EQ(p[1].value, 2.0);
    EXPECT_EQ(p[0].value, 1.0);
}

TEST_F(Estimates, EqualXValuesLeaveThePhaseAsPassedIn)
{
    // Ten points are enough for a phase analysis by count, but with all x equal there is no extent
    // in x to measure a period on.
    const std::vector<double> xs(10, 1.0);
    std::vector<double> ys;
    for (int i = 0; i < 10; ++i)
        ys.push_back(i % 2);
    auto p = Run(CurveFit::Sine, Params(4, 2.0), xs, ys, 1);
    EXPECT_EQ(p[3].value, 0.0);
    p = Run(CurveFit::CosineSquared, Params(4, 2.0), xs, ys);
    EXPECT_DOUBLE_EQ(p[3].value, -kPi / 2);
    EXPECT_EQ(p[2].value, 0.0);
}

TEST_F(Estimates, SpectrumFrequencyIsAWholeBin)
{
    std::vector<double> xs, ys;
    for (int i = 0; i < 64; ++i) {
        xs.push_back(i * 0.1);
        ys.push_back(std::sin(2 * kPi * xs.back()));
    }
    const double w = fit.__EstimateFrequencyUsingFFTMethod(ys.data(), 64, 0.1);
    // 64 samples at a step of 0.1 span 6.4, so the bins lie 2 pi / 6.4 = 0.98 apart. The tone has
    // 6.4 cycles in that span and falls between two bins, hence the tolerance of two bins.
    const double bin = 2 * kPi / 6.4;
    EXPECT_NEAR(bin, 0.9817477042468103, 1e-15);
    EXPECT_GT(w, 0.0);
    EXPECT_NEAR(w / bin, std::round(w / bin), 1e-9);
    EXPECT_NEAR(w, 2 * kPi, 2 * bin);  // the tone is 1 per unit of x
    auto p = Run(CurveFit::Sine, Params(4, 0.0), xs, ys, 1);
    // Compared exactly, because the estimation should reach the same frequency as the direct call.
    // The parameters start at 0, so w cannot be a leftover.
    EXPECT_EQ(p[2].value, w);
    EXPECT_TRUE(std::isfinite(p[3].value));

    // Null data, too few samples and a zero step all answer 0, meaning no frequency was found.
    EXPECT_EQ(fit.__EstimateFrequencyUsingFFTMethod(nullptr, 64, 0.1), 0.0);
    EXPECT_EQ(fit.__EstimateFrequencyUsingFFTMethod(ys.data(), 3, 0.1), 0.0);
    EXPECT_EQ(fit.__EstimateFrequencyUsingFFTMethod(ys.data(), 64, 0.0), 0.0);
}

TEST_F(Estimates, SpectrumUsesAtMost4096Samples)
{
    for (unsigned n : {5000u, 9000u}) {
        std::vector<double> ys(n);
        // The tone makes exactly 100 cycles in 4096 samples and so sits on bin 100 of a spectrum
        // of that length. Over all 5000 samples it would make about 122.07 cycles and miss every
        // bin by more than the tolerance allows.
        for (unsigned i = 0; i < n; ++i)
            ys[i] = std::sin(2 * kPi * 100.0 * i / 4096.0);
        const double w = fit.__EstimateFrequencyUsingFFTMethod(ys.data(), n, 1.0);
        EXPECT_NEAR(w, 100.0 * 2 * kPi / 4096.0, 1e-12) << n;
    }
}

TEST_F(Estimates, PeriodicWindowFollowsTheCubeRootOfTheCount)
{
    // The rows fit a window of the truncated cube root minus one, but at least 2, and a
    // persistence of half the window, also at least 2. For 126 the root is 5.01, giving 5 - 1 = 4
    // and 4 / 2 = 2.
    struct Case
    {
        unsigned n;
        int window;
        int persistence;
    };
    // 1000 gives 9.999999999999998 and so the window 8.
    for (const Case& c : {Case{7, 2, 2}, Case{64, 2, 2}, Case{65, 3, 2}, Case{125, 3, 2}, Case{126, 4, 2},
                          Case{1000, 8, 4}}) {
        int w = 0, h = 0;
        ZCurveFit::PeriodicWindow(c.n, w, h);
        EXPECT_EQ(w, c.window) << c.n;
        EXPECT_EQ(h, c.persistence) << c.n;
    }
}

TEST_F(Estimates, PeriodicAnalysisFindsPeriodAndPhaseOfASine)
{
    // Two and a half periods of sin(x + 0.6), sampled finely.
    std::vector<double> xs, ys;
    for (int i = 0; i < 400; ++i) {
        xs.push_back(i * 0.04);
        ys.push_back(std::sin(xs.back() + 0.6));
    }
    fit.Collect(xs, ys);
    double phase = 0.0;
    double frequency = 0.0;
    fit.__AnalyzePeriodicData(xs.data(), ys.data(), 400, xs.front(), xs.back(), 0.0, &phase, &frequency);
    // This is an angular frequency: sin(x + 0.6) has a factor of 1 before x.
    EXPECT_NEAR(frequency, 1.0, 0.05);
    // The phase is measured from the start of the section: sin(f x + phase) near the data.
    double err = 0.0;
    // Compares curves instead of phase numbers, since phases a full turn apart mean the same. The
    // limit is wide because a frequency error of 0.05 alone can shift the curve by 0.8 radians at
    // the end, where x is 15.96.
    for (size_t i = 0; i < xs.size(); ++i)
        err = std::max(err, std::fabs(std::sin(frequency * xs[i] + phase) - ys[i]));
    EXPECT_LT(err, 0.5);
    // Fewer than 7 points: phase 0 and the frequency handed back.
    frequency = 3.0;
    phase = 9.0;
    fit.__AnalyzePeriodicData(xs.data(), ys.data(), 6, 0, 1, 0, &phase, &frequency);
    EXPECT_EQ(phase, 0.0);
    EXPECT_EQ(frequency, 3.0);
}

} // namespace
