/*
 * Computes convolution weights by least squares: savgol builds the normal equations of a
 * polynomial fit over the offsets -nl to nr, factors them with ludcmp and solves them for one unit
 * vector with lubksb. ludcmp overwrites the matrix with its factors and fills indx, and lubksb
 * needs both exactly as ludcmp left them. Nothing is kept between calls.
 */
#include "Numerics/ZSavitskyGolayHelper.h"

#include <QDebug>

#include <cmath>

namespace {
// Replaces a zero pivot; a single-precision constant, as the stored results
// have always been computed with it.
const double kTinyPivot = double(1.0e-20f);
}

void ZSavitskyGolayHelper::savgol(double* c, int np, int nl, int nr, int ld, int m)
{
    if (!c || np <= nl + nr || nl < 0 || nr < 0 || m < 0 || m > kMaxOrder || ld < 0 || ld > m)
        return;

    const int size = m + 1;
    double a[10][10] = {};
    // Normal equations: entry (i, j) is the sum over the window of k^(i + j).
    for (int power = 0; power <= 2 * m; ++power) {
        // The centre sample has k = 0, so it adds 1 to the sum for power 0 and nothing to the
        // others; both loops can therefore start at 1.
        double sum = power == 0 ? 1.0 : 0.0;
        for (int k = 1; k <= nr; ++k)
            sum += std::pow(double(k), double(power));
        for (int k = 1; k <= nl; ++k)
            sum += std::pow(double(-k), double(power));
        for (int i = 0; i <= m; ++i) {
            const int j = power - i;
            if (j >= 0 && j <= m)
                a[1 + i][1 + j] = sum;
        }
    }

    int indx[10] = {};
    double parity = 1.0;
    ludcmp(a, size, indx, &parity);

    // Row ld of the inverse gives the weights of the ld-th polynomial term.
    double b[10] = {};
    b[ld + 1] = 1.0;
    lubksb(a, size, indx, b);

    for (int i = 1; i <= np; ++i)
        c[i] = 0.0;
    // The weight of offset k is the solved polynomial taken at k. With nl = nr = 2, m = 1 and ld =
    // 1 the matrix is diagonal with 5 and 10, b becomes 0, 0.1, and offsets -2 to 2 get -0.2,
    // -0.1, 0, 0.1, 0.2.
    for (int k = -nl; k <= nr; ++k) {
        double sum = b[1];
        double factor = 1.0;
        for (int term = 1; term <= m; ++term) {
            factor *= k;
            sum += b[term + 1] * factor;
        }
        // For np = 5, offset 0 lands in c[1], -1 in c[2] and 1 in c[5]; np > nl + nr keeps two
        // offsets from sharing a slot.
        c[((np - k) % np) + 1] = sum;
    }
}

void ZSavitskyGolayHelper::ludcmp(double (*a)[10], int n, int* indx, double* d)
{
    double scale[10] = {};
    *d = 1.0;
    for (int i = 1; i <= n; ++i) {
        double largest = 0.0;
        for (int j = 1; j <= n; ++j) {
            if (std::fabs(a[i][j]) > largest)
                largest = std::fabs(a[i][j]);
        }
        if (largest == 0.0)
            qDebug() << "Singular matrix in routine LUDCMP";
        scale[i] = 1.0 / largest;
    }

    for (int j = 1; j <= n; ++j) {
        for (int i = 1; i < j; ++i) {
            double sum = a[i][j];
            for (int k = 1; k < i; ++k)
                sum -= a[i][k] * a[k][j];
            a[i][j] = sum;
        }
        // NaN merits (from a zero row) never win, so the pivot stays defined.
        double largest = 0.0;
        int pivot = j;
        for (int i = j; i <= n; ++i) {
            double sum = a[i][j];
            for (int k = 1; k < j; ++k)
                sum -= a[i][k] * a[k][j];
            a[i][j] = sum;
            const double merit = scale[i] * std::fabs(sum);
            if (merit >= largest) {
                largest = merit;
                pivot = i;
            }
        }
        if (pivot != j) {
            for (int k = 1; k <= n; ++k) {
                const double t = a[pivot][k];
                a[pivot][k] = a[j][k];
                a[j][k] = t;
            }
            *d = -*d;
            // Row j is finished and its scale is not read again, so only the row moved down to
            // pivot needs its scale carried along.
            scale[pivot] = scale[j];
        }
        indx[j] = pivot;
        // A zero would be divided by just below, and again in the back substitution of lubksb.
        if (a[j][j] == 0.0)
            a[j][j] = kTinyPivot;
        if (j != n) {
            const double inverse = 1.0 / a[j][j];
            for (int i = j + 1; i <= n; ++i)
                a[i][j] *= inverse;
        }
    }
}

void ZSavitskyGolayHelper::lubksb(double (*a)[10], int n, int* indx, double* b)
{
    // Forward substitution, unscrambling the permutation and skipping the
    // leading zeros of b.
    int first = 0;
    for (int i = 1; i <= n; ++i) {
        const int row = indx[i];
        double sum = b[row];
        b[row] = b[i];
        if (first) {
            for (int j = first; j < i; ++j)
                sum -= a[i][j] * b[j];
        } else if (sum != 0.0) {
            first = i;
        }
        b[i] = sum;
    }
    // Only the upper factor's diagonal is stored, the lower one's being all ones, so the division
    // happens in this pass alone.
    for (int i = n; i >= 1; --i) {
        double sum = b[i];
        for (int j = i + 1; j <= n; ++j)
            sum -= a[i][j] * b[j];
        b[i] = sum / a[i][i];
    }
}
