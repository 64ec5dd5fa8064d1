/*
 * Runs the Levenberg-Marquardt minimizer on small problems with known answers and checks end
 * codes, evaluation counts, fitted values and the uncertainties in u. Solver supplies the
 * residuals through evaluate and records what the minimizer reports through printout, so a test
 * can compare both sides' counts. The last two tests call mp_covar directly on hand-made
 * triangular factors.
 */
#include "CurveFits/lmmin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

// A solver over a residual function given as a lambda; counts evaluations and
// can stop at a chosen one.
class Solver : public lmmin
{
public:
    using Residuals = std::function<void(const double* p, int m, double* f)>;
    explicit Solver(Residuals r) : mResiduals(std::move(r)) {}

    void evaluate(const double* par, int m, double* fvec, int* info, unsigned int iter) override
    {
        ++evaluations;
        iters.push_back(iter);
        mResiduals(par, m, fvec);
        // Setting info to -1 asks the minimizer to stop. The evaluation that asks still counts, so
        // nfev then equals stopAt; the default of -1 never matches the count.
        if (evaluations == stopAt)
            *info = -1;
    }
    void printout(int, const double*, int, const double*, int, int iflag, int iter, int nfev) override
    {
        kinds.push_back(iflag);
        // On the closing report iter carries the end code instead of an iteration number.
        if (iflag == -1)
            finalCode = iter;
        lastNfev = nfev;
    }

    int evaluations = 0;
    int stopAt = -1;
    int finalCode = -100;
    int lastNfev = 0;
    std::vector<int> kinds;
    std::vector<unsigned int> iters;

private:
    Residuals mResiduals;
};

// Points on y = a + b x at x = 0 to 4, so the residuals vanish at p = (a, b).
struct Line
{
    std::vector<double> x{0, 1, 2, 3, 4};
    std::vector<double> y;
    Line(double a, double b)
    {
        for (double xi : x)
            y.push_back(a + b * xi);
    }
    Solver::Residuals Residuals() const
    {
        // The lambda captures this, so the Line must outlive each solver that uses it.
        return [this](const double* p, int m, double* f) {
            for (int i = 0; i < m; ++i)
                f[i] = y[size_t(i)] - (p[0] + p[1] * x[size_t(i)]);
        };
    }
};

TEST(LmminTest, RejectedInputGivesTenWithoutEvaluation)
{
    Line line(1.0, 2.0);
    struct Case
    {
        int n;
        unsigned m;
        double ftol;
        int maxcall;
        double stepbound;
    };
    // Each row spoils one argument: no parameters, fewer points than parameters (1 < 2), a
    // negative tolerance, no calls allowed, a zero step bound.
    const Case cases[] = {{0, 5, 1e-10, 100, 100}, {2, 1, 1e-10, 100, 100}, {2, 5, -1, 100, 100},
                          {2, 5, 1e-10, 0, 100},   {2, 5, 1e-10, 100, 0}};
    for (const Case& c : cases) {
        Solver solver(line.Residuals());
        lmmin::lm_control_struct control = lmmin::lm_control_double;
        control.ftol = c.ftol;
        control.maxcall = c.maxcall;
        control.stepbound = c.stepbound;
        double x[2] = {0.5, 0.5};
        // The 9s are markers: a 0 afterwards shows that minimize clears u even when it rejects the
        // input. With n = 0 there is no element to clear.
        double u[2] = {9, 9};
        lmmin::lm_status_struct status;
        solver.minimize(c.n, x, c.m, u, &control, &status);
        EXPECT_EQ(status.info, 10);
        EXPECT_EQ(status.nfev, 0);
        EXPECT_EQ(solver.evaluations, 0);
        EXPECT_EQ(x[0], 0.5);
        if (c.n > 0)
            EXPECT_EQ(u[0], 0.0);
    }
}

TEST(LmminTest, AnExactStartEndsWithZeroAfterOneEvaluation)
{
    Line line(1.0, 2.0);
    Solver solver(line.Residuals());
    double x[2] = {1.0, 2.0};
    double u[2] = {9, 9};
    lmmin::lm_status_struct status;
    solver.minimize(2, x, 5, u, &lmmin::lm_control_double, &status);
    EXPECT_EQ(status.info, 0);
    EXPECT_EQ(status.nfev, 1);
    // Kind 0 is the starting evaluation and -1 the closing report; no Jacobian column (1) or trial
    // step (2) comes between them.
    EXPECT_EQ(solver.kinds, (std::vector<int>{0, -1}));
    EXPECT_EQ(solver.finalCode, 0);
    EXPECT_EQ(u[0], 0.0);  // no factorization was made
}

TEST(LmminTest, ALineOnExactDataConvergesWithTheCovarianceOfTheDesign)
{
    Line line(1.0, 2.0);
    Solver solver(line.Residuals());
    double x[2] = {0.3, -0.7};
    double u[2] = {0, 0};
    lmmin::lm_status_struct status;
    solver.minimize(2, x, 5, u, &lmmin::lm_control_double, &status);
    EXPECT_GE(status.info, 0);
    EXPECT_LE(status.info, 3);
    EXPECT_EQ(status.nfev, solver.evaluations);
    EXPECT_NEAR(x[0], 1.0, 1e-9);
    EXPECT_NEAR(x[1], 2.0, 1e-9);
    // X has rows (1, x_i), x = 0..4: XtX = [[5, 10], [10, 30]], det 50.
    EXPECT_NEAR(u[0], std::sqrt(30.0 / 50.0), 1e-6);
    // The inverse of XtX is [[30, -10], [-10, 5]] / 50. u holds the roots of its diagonal, about
    // 0.775 and 0.316, not scaled by the residuals, which are almost zero here.
    EXPECT_NEAR(u[1], std::sqrt(5.0 / 50.0), 1e-6);
    // First evaluation, then a Jacobian of two evaluations in iteration 1.
    ASSERT_GE(solver.kinds.size(), 4u);
    EXPECT_EQ(solver.kinds[0], 0);
    EXPECT_EQ(solver.kinds[1], 1);
    EXPECT_EQ(solver.kinds[2], 1);
    EXPECT_EQ(solver.kinds[3], 2);
    EXPECT_EQ(solver.iters[0], 0u);
    EXPECT_EQ(solver.iters[1], 1u);
    EXPECT_EQ(solver.kinds.back(), -1);
}

TEST(LmminTest, NoisyDataConvergesOnTolerance)
{
    std::vector<double> xs, ys;
    for (int i = 0; i < 20; ++i) {
        xs.push_back(i * 0.25);
        // The last term cycles through -0.01, 0 and 0.01, a repeatable disturbance the model
        // cannot follow. The residual norm therefore stays above zero, and end code 0 is not
        // accepted below.
        ys.push_back(3.0 * std::exp(-0.7 * xs.back()) + 0.5 + ((i % 3) - 1) * 0.01);
    }
    Solver solver([&](const double* p, int m, double* f) {
        for (int i = 0; i < m; ++i)
            f[i] = ys[size_t(i)] - (p[0] + p[1] * std::exp(-p[2] * xs[size_t(i)]));
    });
    double x[3] = {1.0, 1.0, 1.0};
    double u[3] = {0, 0, 0};
    lmmin::lm_status_struct status;
    solver.minimize(3, x, 20, u, &lmmin::lm_control_double, &status);
    EXPECT_GE(status.info, 1);
    EXPECT_LE(status.info, 3);
    EXPECT_NEAR(x[2], 0.7, 0.01);
    EXPECT_GT(u[2], 0.0);
    EXPECT_EQ(status.nfev, solver.evaluations);
    EXPECT_GT(status.fnorm, 0.0);
}

TEST(LmminTest, ResidualsOrthogonalToTheJacobianGiveFour)
{
    // The residuals do not depend on the parameter: the Jacobian is zero.
    Solver solver([](const double*, int m, double* f) {
        for (int i = 0; i < m; ++i)
            f[i] = 1.0;
    });
    double x[1] = {0.5};
    double u[1] = {9};
    lmmin::lm_status_struct status;
    solver.minimize(1, x, 2, u, &lmmin::lm_control_double, &status);
    // A zero Jacobian offers no direction that lowers the norm, so the run ends before any trial
    // step.
    EXPECT_EQ(status.info, 4);
    EXPECT_EQ(status.nfev, 2);  // the start and one Jacobian column
    EXPECT_EQ(u[0], 0.0);
}

TEST(LmminTest, TheCallLimitGivesFive)
{
    // Rosenbrock's valley from far away needs many more steps than allowed.
    Solver solver([](const double* p, int, double* f) {
        f[0] = 10.0 * (p[1] - p[0] * p[0]);
        f[1] = 1.0 - p[0];
    });
    lmmin::lm_control_struct control = lmmin::lm_control_double;
    control.maxcall = 2;  // (2 + 1) * 2 = 6 evaluations
    double x[2] = {-120.0, 100.0};
    double u[2] = {9, 9};
    lmmin::lm_status_struct status;
    solver.minimize(2, x, 2, u, &control, &status);
    EXPECT_EQ(status.info, 5);
    // The limit is tested after each trial step: the run ends within one
    // iteration (a Jacobian of 2 and a step) past it.
    EXPECT_GE(status.nfev, 6);
    // A run that stands at 5 evaluations may go on, and one more iteration adds 2 + 1, which gives
    // 8.
    EXPECT_LE(status.nfev, 8);
    EXPECT_EQ(status.nfev, solver.evaluations);
    EXPECT_EQ(u[0], 0.0);
}

TEST(LmminTest, AStopRequestedByEvaluateGivesEleven)
{
    Line line(1.0, 2.0);
    // The stops fall in different phases: 1 is the start, 2 the first Jacobian column, and 4 the
    // first trial step, after 1 + 2 evaluations.
    for (int stopAt : {1, 2, 4}) {
        Solver solver(line.Residuals());
        solver.stopAt = stopAt;
        double x[2] = {0.3, -0.7};
        double u[2] = {9, 9};
        lmmin::lm_status_struct status;
        solver.minimize(2, x, 5, u, &lmmin::lm_control_double, &status);
        EXPECT_EQ(status.info, 11) << stopAt;
        EXPECT_EQ(status.nfev, stopAt);
        EXPECT_EQ(solver.evaluations, stopAt);
        EXPECT_EQ(solver.finalCode, 11);
        EXPECT_EQ(u[0], 0.0);
        EXPECT_EQ(u[1], 0.0);
    }
}

TEST(LmminTest, CovarianceOfARankDeficientFactorHasZeroRows)
{
    // R of a 2-parameter problem whose second column depends on the first.
    double r[4] = {2.0, 0.0, 4.0, 1e-20};  // column-major, ldr 2
    int ipvt[2] = {0, 1};
    double wa[2];
    // The second diagonal element, 1e-20, is below the tolerance relative to the first (1e-14 *
    // 2), so the rank is 1. Only the first parameter keeps a variance, 1 / 2^2 = 0.25.
    lmmin::mp_covar(2, r, 2, ipvt, 1e-14, wa);
    EXPECT_DOUBLE_EQ(r[0], 0.25);
    EXPECT_EQ(r[1], 0.0);
    EXPECT_EQ(r[2], 0.0);
    EXPECT_EQ(r[3], 0.0);
}

TEST(LmminTest, CovarianceFollowsThePermutation)
{
    // R = diag(2, 4) of the columns swapped: (JtJ)^-1 = diag(1/16, 1/4).
    double r[4] = {2.0, 0.0, 0.0, 4.0};
    // ipvt[j] names the parameter that column j belongs to. Column 0, with the 2, is parameter 1,
    // so its 1/4 must land in r[3].
    int ipvt[2] = {1, 0};
    double wa[2];
    lmmin::mp_covar(2, r, 2, ipvt, 1e-14, wa);
    EXPECT_DOUBLE_EQ(r[0], 1.0 / 16.0);
    EXPECT_DOUBLE_EQ(r[3], 1.0 / 4.0);
}

} // namespace
