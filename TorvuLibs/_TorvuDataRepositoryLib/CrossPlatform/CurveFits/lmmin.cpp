#include "CurveFits/lmmin.h"

#include <cminpack.h>

#include <QDebug>
#include <QString>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr double kUserTolerance = 30 * DBL_EPSILON;
constexpr double kCovarianceTolerance = 1e-14;
// The outcome of a run that converged where the residuals or the covariance
// are no numbers: the sum of squares cannot be reduced to a number there.
constexpr int kNoFiniteSolution = 6;

bool AllFinite(const std::vector<double>& values)
{
    for (double v : values)
        if (!std::isfinite(v))
            return false;
    return true;
}

// What the MINPACK callback needs to reach the subclass and to report lmfit's
// iteration numbers and evaluation kinds.
struct Run
{
    lmmin* self;
    const double* startResiduals;  // served to MINPACK's first call, already evaluated
    int printflags;
    unsigned int iter = 0;
    int evaluations = 0;
    bool inJacobian = false;
    bool stopped = false;
};

} // namespace

// The C entry for MINPACK lives outside the class.
class lmminCaller
{
public:
    static int Residuals(void* p, int m, int n, const double* x, double* fvec, int iflag)
    {
        Run& run = *static_cast<Run*>(p);
        if (iflag == 0)
            return 0;  // a print request: printout follows every evaluation already
        if (run.startResiduals) {
            std::memcpy(fvec, run.startResiduals, sizeof(double) * size_t(m));
            run.startResiduals = nullptr;
            return 0;
        }
        int kind;
        if (iflag == 2) {
            if (!run.inJacobian) {
                run.inJacobian = true;
                ++run.iter;
            }
            kind = 1;
        } else {
            run.inJacobian = false;
            kind = 2;
        }
        int info = 0;
        run.self->evaluate(x, m, fvec, &info, run.iter);
        ++run.evaluations;
        run.self->printout(n, x, m, fvec, run.printflags, kind, int(run.iter), run.evaluations);
        if (info < 0) {
            run.stopped = true;
            return -1;
        }
        return 0;
    }
};

const lmmin::lm_control_struct lmmin::lm_control_double = {
    kUserTolerance, kUserTolerance, kUserTolerance, kUserTolerance, 100.0, 100, 1, 0};

void lmmin::printout(int n, const double* par, int m, const double* fvec, int printflags, int iflag, int iter,
                     int nfev)
{
    if (!printflags)
        return;
    QString line;
    if (printflags & 1) {
        if (iflag == 2)
            line += QStringLiteral("trying step in gradient direction  ");
        else if (iflag == 1)
            line += QStringLiteral("determining gradient (iteration %1)").arg(iter, 2);
        else if (iflag == 0)
            line += QStringLiteral("starting minimization              ");
        else if (iflag == -1)
            line += QStringLiteral("terminated after %1 evaluations   ").arg(nfev, 3);
    }
    if (printflags & 2) {
        line += QStringLiteral("  par: ");
        for (int i = 0; i < n; ++i)
            line += QStringLiteral(" %1").arg(par[i], 18, 'g', 11);
        line += QStringLiteral(" => norm: %1").arg(__cminpack_func__(enorm)(m, fvec), 18, 'g', 11);
    }
    if (printflags & 3)
        qDebug().noquote() << line;
    if ((printflags & 8) || ((printflags & 4) && iflag == -1)) {
        qDebug().noquote() << "  residuals:";
        for (int i = 0; i < m; ++i)
            qDebug().noquote() << QStringLiteral("    fvec[%1]=%2").arg(i, 2).arg(fvec[i], 12, 'g');
    }
}

void lmmin::minimize(int n, double* x, unsigned int m, double* uncertainties, const lm_control_struct* control,
                     lm_status_struct* status)
{
    status->info = 0;
    status->nfev = 0;
    status->fnorm = 0.0;
    if (uncertainties)
        for (int j = 0; j < n; ++j)
            uncertainties[j] = 0.0;

    const long long limit = (static_cast<long long>(n) + 1) * control->maxcall;
    const int maxfev = limit > INT_MAX ? INT_MAX : int(limit);
    const int mode = control->scale_diag ? 1 : 2;
    // MINPACK would refuse these too, but only after lmfit's start evaluation.
    const bool rejected = n < 1 || m > unsigned(INT_MAX) || int(m) < n || control->ftol < 0.0 ||
                          control->xtol < 0.0 || control->gtol < 0.0 || limit < 1 || control->stepbound <= 0.0;
    if (rejected) {
        status->info = 10;
        printout(n, x, 0, nullptr, control->printflags, -1, status->info, 0);
        return;
    }
    const int mi = int(m);

    std::vector<double> fvec, diag, qtf, wa1, wa2, wa3, wa4, fjac;
    std::vector<int> ipvt;
    try {
        fvec.assign(m, 0.0);
        diag.assign(size_t(n), 0.0);
        qtf.assign(size_t(n), 0.0);
        wa1.assign(size_t(n), 0.0);
        wa2.assign(size_t(n), 0.0);
        wa3.assign(size_t(n), 0.0);
        wa4.assign(m, 0.0);
        fjac.assign(size_t(n) * m, 0.0);
        ipvt.assign(size_t(n), 0);  // MINPACK's 1-based "none", -1 once converted
    } catch (const std::bad_alloc&) {
        status->info = 9;
        printout(n, x, 0, nullptr, control->printflags, -1, status->info, 0);
        return;
    }
    if (mode == 2)
        for (double& d : diag)
            d = 1.0;

    Run run{this, nullptr, control->printflags};
    int info = 0;
    evaluate(x, mi, fvec.data(), &info, 0);
    run.evaluations = 1;
    printout(n, x, mi, fvec.data(), control->printflags, 0, 0, 1);
    if (info < 0) {
        status->info = 11;
    } else if (__cminpack_func__(enorm)(mi, fvec.data()) <= DBL_MIN) {
        status->info = 0;
    } else {
        std::vector<double> start(fvec);
        run.startResiduals = start.data();
        int nfev = 0;
        const int code = __cminpack_func__(lmdif)(
            &lmminCaller::Residuals, &run, mi, n, x, fvec.data(), control->ftol, control->xtol, control->gtol,
            maxfev, control->epsilon, diag.data(), mode, control->stepbound, 0, &nfev, fjac.data(), mi, ipvt.data(),
            qtf.data(), wa1.data(), wa2.data(), wa3.data(), wa4.data());
        if (run.stopped || code < 0)
            status->info = 11;
        else if (code == 0)
            status->info = 10;
        else if (__cminpack_func__(enorm)(mi, fvec.data()) <= DBL_MIN)
            status->info = 0;
        else
            status->info = code;
    }
    // Converged where a residual is no number is no solution: the model cannot
    // be evaluated there (MINPACK's tests pass on NaN and infinity).
    if (status->info <= 3 && !AllFinite(fvec))
        status->info = kNoFiniteSolution;
    status->nfev = run.evaluations;
    printout(n, x, mi, fvec.data(), control->printflags, -1, status->info, status->nfev);
    status->fnorm = __cminpack_func__(enorm)(mi, fvec.data());

    bool pivotsValid = true;
    for (int& p : ipvt) {
        --p;
        if (p < 0 || p >= n)
            pivotsValid = false;
    }
    if (pivotsValid && status->info <= 3) {
        mp_covar(n, fjac.data(), mi, ipvt.data(), kCovarianceTolerance, wa1.data());
        bool finite = true;
        for (int j = 0; j < n; ++j)
            finite = finite && std::isfinite(fjac[size_t(j) * m + size_t(j)]);
        if (!finite) {
            // A covariance that is no number (a Jacobian of NaN or infinity) gives no
            // uncertainties: the outcome is no success, and they stay 0.
            status->info = kNoFiniteSolution;
        } else if (uncertainties) {
            for (int j = 0; j < n; ++j) {
                const double c = fjac[size_t(j) * m + size_t(j)];
                uncertainties[j] = c > 0.0 ? std::sqrt(c) : 0.0;
            }
        }
    }
}

void lmmin::mp_covar(int n, double* r, int ldr, int* ipvt, double tol, double* wa)
{
    if (n < 1)
        return;
    std::vector<int> oneBased(ipvt, ipvt + n);
    for (int& p : oneBased)
        ++p;
    __cminpack_func__(covar)(n, r, ldr, oneBased.data(), tol, wa);
}

// A debugging aid: writes a matrix to the log; nothing calls it in a normal run.
void lmmin::PrintJacobian(int rows, int columns, double* matrix)
{
    qDebug().noquote() << "<<<<<<<<<< Jacobian Matrix >>>>>>>>>>";
    for (int c = 0; c < columns; ++c) {
        QString line;
        for (int r = 0; r < rows; ++r)
            line += QStringLiteral("%1 ").arg(matrix[c + r * columns], 10, 'f', 5);
        qDebug().noquote() << line;
    }
}
