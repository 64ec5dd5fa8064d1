#pragma once

// Non-linear least squares by Levenberg-Marquardt (MINPACK's lmdif: finite
// difference Jacobian, QR with column pivoting, trust region), with the
// standard uncertainty of every parameter from the covariance of the final
// factorization. A subclass supplies the residuals.
//
// Outcome codes: 0 sum of squares below the underflow limit, 1 to 3 converged
// (sum of squares, solution, both), 4 residuals orthogonal to the Jacobian,
// 5 call limit reached, 6 to 8 tolerances too small to improve further,
// 9 out of memory, 10 invalid input, 11 stopped by evaluate.
class lmmin
{
public:
    struct lm_control_struct
    {
        double ftol;
        double xtol;
        double gtol;
        double epsilon;
        double stepbound;
        // The run stops with 5 after (n + 1) * maxcall evaluations.
        int maxcall;
        // Non-zero: scale the parameters automatically; zero: unit scaling.
        int scale_diag;
        int printflags;
    };

    struct lm_status_struct
    {
        double fnorm = 0.0;
        int nfev = 0;
        int info = 0;
    };

    static const lm_control_struct lm_control_double;

    // Called after every evaluation: iflag 0 for the first, 1 during a
    // Jacobian, 2 for a trial step; once more at the end with iflag -1 and
    // the outcome in iter.
    virtual void printout(int n, const double* par, int m, const double* fvec, int printflags, int iflag, int iter,
                          int nfev);
    // The m residuals at par; a negative *info stops the run. iter is the
    // outer iteration (0 for the first evaluation).
    virtual void evaluate(const double* par, int m, double* fvec, int* info, unsigned int iter) = 0;

    // Minimizes from x and leaves the solution there. With uncertainties, n
    // values: the square roots of the diagonal of (JtJ)^-1, not scaled by the
    // residual variance; 0 where none could be computed (outcomes above 3).
    void minimize(int n, double* x, unsigned int m, double* uncertainties, const lm_control_struct* control,
                  lm_status_struct* status);

    // (JtJ)^-1 in place in the n x n block of r from the R factor and the
    // permutation (0-based) of a pivoted QR; wa holds n doubles.
    static void mp_covar(int n, double* r, int ldr, int* ipvt, double tol, double* wa);
    // Writes a matrix to the debug log.
    static void PrintJacobian(int rows, int columns, double* matrix);

protected:
    lmmin() = default;
    ~lmmin() = default;
};
