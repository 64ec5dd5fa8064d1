#pragma once

// Savitzky-Golay filter coefficients (least-squares polynomial smoothing and
// differentiation weights) for any window and polynomial order. Arrays are
// used from index 1.
class ZSavitskyGolayHelper
{
public:
    // Largest polynomial order the 10-column matrix holds.
    static const int kMaxOrder = 8;

    // Coefficients for np points, nl left and nr right of the evaluation
    // point, derivative order ld, polynomial order m, into c[1 ... np] in
    // wrap-around order: offset k goes to c[((np - k) mod np) + 1]. They are
    // not multiplied by ld!. Arguments it cannot use (np <= nl + nr, negative
    // counts, m above kMaxOrder, ld outside 0 ... m) leave c untouched.
    static void savgol(double* c, int np, int nl, int nr, int ld, int m);

    // LU decomposition (Crout, partial pivoting with implicit row scaling) of
    // the n x n matrix held from index 1 of a 10-column array; indx and d
    // record the row permutation and its parity.
    static void ludcmp(double (*a)[10], int n, int* indx, double* d);
    // Solves with the decomposition from ludcmp; b holds the right-hand side
    // on entry and the solution on return.
    static void lubksb(double (*a)[10], int n, int* indx, double* b);
};
