/*
 * Checks the computation of Savitzky-Golay weights and the LU solver next to it, partly against
 * known fractions and partly by applying the weights to polynomials. Arrays are 1-based
 * throughout, so slot 0 is spare and buffers are one element longer than the point count. The
 * solver works in two steps: ludcmp factors the matrix in place and records the row exchanges, and
 * lubksb needs both results to turn the right-hand side into the solution.
 */
#include "Numerics/ZSavitskyGolayHelper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

const double kTight = 1e-12;

// The weight for the sample at offset k from the wrap-around layout.
double Weight(const std::vector<double>& c, int np, int k)
{
    return c[size_t(((np - k) % np) + 1)];
}

} // namespace

TEST(ZSavitskyGolayHelper, FivePointSmoothing)
{
    std::vector<double> c(6, 99.0);
    ZSavitskyGolayHelper::savgol(c.data(), 5, 2, 2, 0, 2);
    // Slot 0 keeps its marker value, which shows that writing starts at index 1.
    EXPECT_EQ(c[0], 99.0);
    EXPECT_NEAR(c[1], 17.0 / 35.0, kTight);
    EXPECT_NEAR(c[2], 12.0 / 35.0, kTight);
    EXPECT_NEAR(c[5], 12.0 / 35.0, kTight);
    EXPECT_NEAR(c[3], -3.0 / 35.0, kTight);
    EXPECT_NEAR(c[4], -3.0 / 35.0, kTight);
}

TEST(ZSavitskyGolayHelper, FivePointFirstDerivative)
{
    std::vector<double> c(6, 99.0);
    ZSavitskyGolayHelper::savgol(c.data(), 5, 2, 2, 1, 2);
    // In slot order these belong to k = 0, -1, -2, 2, 1. On the line y = k they add up to 0.1 +
    // 0.4 + 0.4 + 0.1 = 1, the right slope.
    const double expected[] = {0.0, -0.1, -0.2, 0.2, 0.1};
    for (int i = 1; i <= 5; ++i)
        EXPECT_NEAR(c[size_t(i)], expected[i - 1], kTight) << i;
}

TEST(ZSavitskyGolayHelper, WeightsReproducePolynomialsOfTheirOrder)
{
    // Applied to a polynomial of degree m, the ld-th weights give exactly
    // the ld-th derivative at the evaluation point divided by ld!.
    struct Case { int np; int nl; int nr; int ld; int m; };
    const Case cases[] = {
        {5, 2, 2, 0, 2}, {7, 3, 3, 1, 3}, {9, 6, 2, 0, 4}, {11, 0, 10, 1, 2},
        {13, 6, 6, 2, 4}, {16, 7, 7, 0, 6}, {21, 10, 10, 3, 8},
    };
    // Nine entries cover degree 8, the highest m in the cases; a larger m would read past the end.
    const double coefficients[] = {0.7, -1.3, 0.45, 0.2, -0.05, 0.01, -0.002, 0.0003, -0.00004};
    for (const Case& t : cases) {
        std::vector<double> c(size_t(t.np) + 1, 0.0);
        ZSavitskyGolayHelper::savgol(c.data(), t.np, t.nl, t.nr, t.ld, t.m);
        double sum = 0.0;
        for (int k = -t.nl; k <= t.nr; ++k) {
            double p = 0.0;
            // Horner's scheme, evaluating the polynomial at k from the highest power down.
            for (int power = t.m; power >= 0; --power)
                p = p * k + coefficients[power];
            sum += Weight(c, t.np, k) * p;
        }
        // The ld-th derivative at 0 divided by ld! is just the coefficient of that power, so no
        // factorial appears here.
        EXPECT_NEAR(sum, coefficients[t.ld], 1e-9) << t.np << "/" << t.ld << "/" << t.m;
    }
}

TEST(ZSavitskyGolayHelper, UnusableArgumentsLeaveTheCoefficients)
{
    struct Case { int np; int nl; int nr; int ld; int m; };
    // A fit of order 9 has ten unknowns, which 1-based indexing cannot place in a 10 by 10 array.
    // A window of 2 + 2 needs 5 points, so 4 are refused.
    const Case cases[] = {
        {4, 2, 2, 0, 2},   // too few points
        {5, -1, 2, 0, 2},  // negative counts
        {5, 2, -3, 0, 2},
        {20, 9, 9, 0, 9},  // beyond the matrix
        {5, 2, 2, 3, 2},   // derivative above the polynomial order
        {5, 2, 2, -1, 2},
    };
    for (const Case& t : cases) {
        std::vector<double> c(32, 5.0);
        ZSavitskyGolayHelper::savgol(c.data(), t.np, t.nl, t.nr, t.ld, t.m);
        EXPECT_EQ(c, std::vector<double>(32, 5.0)) << t.np << "/" << t.nl << "/" << t.nr;
    }
    // A null target must simply return; there is nothing to compare afterwards.
    ZSavitskyGolayHelper::savgol(nullptr, 5, 2, 2, 0, 2);
}

TEST(ZSavitskyGolayHelper, LuSolvesAPivotedSystem)
{
    // The zero in the corner forces a row exchange.
    double a[10][10] = {};
    const double m[3][3] = {{0, 2, 1}, {1, 1, 1}, {2, 1, 3}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            a[i + 1][j + 1] = m[i][j];
    const double x[3] = {1.5, -2.0, 0.25};
    // Builds the right-hand side from a known x, so the solver has to give that x back. It uses m
    // because ludcmp overwrites a.
    double b[10] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            b[i + 1] += m[i][j] * x[j];
    int indx[10] = {};
    double d = 0.0;
    ZSavitskyGolayHelper::ludcmp(a, 3, indx, &d);
    // The sign tells whether the number of row exchanges was even or odd.
    EXPECT_TRUE(d == 1.0 || d == -1.0);
    ZSavitskyGolayHelper::lubksb(a, 3, indx, b);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(b[i + 1], x[i], kTight);
}

TEST(ZSavitskyGolayHelper, SingularMatrixContinues)
{
    double a[10][10] = {};
    a[1][1] = 1.0;
    a[1][2] = 2.0; // row 2 entirely zero
    int indx[10] = {};
    double d = 0.0;
    ZSavitskyGolayHelper::ludcmp(a, 2, indx, &d);
    EXPECT_GE(indx[1], 1);
    EXPECT_LE(indx[1], 2);
    EXPECT_EQ(indx[2], 2);
    // This is 1e-20 in single precision widened to double, put in place of the zero pivot so that
    // the division can go on.
    EXPECT_EQ(a[2][2], 9.999999682655225e-21);


    double b[10] = {0.0, 1.0, 1.0};
    ZSavitskyGolayHelper::lubksb(a, 2, indx, b);
    // Dividing by the tiny pivot makes b[2] about 1e20, so a singular system shows up as a huge or
    // non-finite result and not as an error.
    EXPECT_FALSE(std::isfinite(b[1]) && std::isfinite(b[2]) && std::fabs(b[2]) < 1e10);
}
