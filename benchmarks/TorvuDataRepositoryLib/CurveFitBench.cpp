// The curve fit of y = p0 + p1 exp(-p2 x) to 10,000 noisy points, from
// EvaluateFit to the completion (collection from an x/y bundle, the solver on
// the fit's thread, the uncertainties), against GSL's non-linear least squares
// (Levenberg-Marquardt, the same start and tolerances) with its covariance
// scaled by the residual variance alike: at its best, with the model's
// analytic Jacobian and the Cholesky solver, and as called by default, with a
// finite-difference Jacobian and the QR solver.
#include "BenchCompare.h"
#include "FakeBundle2D.h"
#include "SeededSample.h"

#include "CurveFits/IDataCurveFitFunction.h"
#include "CurveFits/ZCurveFit.h"
#include "CurveFits/lmmin.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gsl/gsl_blas.h>
#include <gsl/gsl_matrix.h>
#include <gsl/gsl_multifit_nlinear.h>
#include <gsl/gsl_vector.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr unsigned kPoints = 10000;
const double kStart[3] = {1.0, 1.0, 1.0};

struct Sample
{
    std::vector<double> x;
    std::vector<double> y;
    Sample()
    {
        SeededSample::Generator random(32);
        for (unsigned i = 0; i < kPoints; ++i) {
            const double xi = i * 0.001;
            x.push_back(xi);
            y.push_back(0.5 + 3.0 * std::exp(-0.8 * xi) + 0.02 * (random.Next() - 0.5));
        }
    }
};

const Sample& Data()
{
    static const Sample sample;
    return sample;
}

struct Result
{
    double value[3];
    double uncertainty[3];
    int code;
};

// ---- GSL ----

int GslResiduals(const gsl_vector* p, void* data, gsl_vector* f)
{
    const Sample& s = *static_cast<const Sample*>(data);
    const double p0 = gsl_vector_get(p, 0), p1 = gsl_vector_get(p, 1), p2 = gsl_vector_get(p, 2);
    for (unsigned i = 0; i < kPoints; ++i)
        gsl_vector_set(f, i, s.y[i] - (p0 + p1 * std::exp(-p2 * s.x[i])));
    return GSL_SUCCESS;
}

// The residuals' derivatives: -1, -exp(-p2 x), p1 x exp(-p2 x).
int GslJacobian(const gsl_vector* p, void* data, gsl_matrix* j)
{
    const Sample& s = *static_cast<const Sample*>(data);
    const double p1 = gsl_vector_get(p, 1), p2 = gsl_vector_get(p, 2);
    for (unsigned i = 0; i < kPoints; ++i) {
        const double e = std::exp(-p2 * s.x[i]);
        double* row = gsl_matrix_ptr(j, i, 0);
        row[0] = -1.0;
        row[1] = -e;
        row[2] = p1 * s.x[i] * e;
    }
    return GSL_SUCCESS;
}

enum class GslWay
{
    Best,    // analytic Jacobian, Cholesky solver
    Default, // finite-difference Jacobian, QR solver
};

Result FitGsl(GslWay way)
{
    const double tol = lmmin::lm_control_double.ftol;
    gsl_multifit_nlinear_parameters params = gsl_multifit_nlinear_default_parameters();
    params.trs = gsl_multifit_nlinear_trs_lm;
    params.h_df = std::sqrt(lmmin::lm_control_double.epsilon);
    if (way == GslWay::Best)
        params.solver = gsl_multifit_nlinear_solver_cholesky;
    gsl_multifit_nlinear_fdf fdf;
    fdf.f = GslResiduals;
    fdf.df = way == GslWay::Best ? GslJacobian : nullptr;
    fdf.fvv = nullptr;
    fdf.n = kPoints;
    fdf.p = 3;
    fdf.params = const_cast<Sample*>(&Data());
    gsl_multifit_nlinear_workspace* w =
        gsl_multifit_nlinear_alloc(gsl_multifit_nlinear_trust, &params, kPoints, 3);
    gsl_vector_const_view start = gsl_vector_const_view_array(kStart, 3);
    gsl_multifit_nlinear_init(&start.vector, &fdf, w);
    int info = 0;
    const int status = gsl_multifit_nlinear_driver(10000, tol, tol, tol, nullptr, nullptr, &info, w);
    gsl_matrix* covar = gsl_matrix_alloc(3, 3);
    gsl_multifit_nlinear_covar(gsl_multifit_nlinear_jac(w), 0.0, covar);
    double chi = 0.0;
    gsl_blas_ddot(gsl_multifit_nlinear_residual(w), gsl_multifit_nlinear_residual(w), &chi);
    Result r;
    for (int j = 0; j < 3; ++j) {
        r.value[j] = gsl_vector_get(gsl_multifit_nlinear_position(w), size_t(j));
        r.uncertainty[j] = std::sqrt(gsl_matrix_get(covar, size_t(j), size_t(j)) * chi / (kPoints - 3));
    }
    r.code = status;
    gsl_matrix_free(covar);
    gsl_multifit_nlinear_free(w);
    return r;
}

// ---- the curve fit ----

struct Engine
{
    FakeCurveFitOwner owner;
    FakeBundle2D bundle;
    std::unique_ptr<ZData::IDataCurveFitFunction> model{
        ZData::IDataCurveFitFunction::CreateCurveFitFunc(ZData::CurveFit::ExponentialNatural)};
    ZCurveFit fit{&owner};
    Engine()
    {
        bundle.SetPoints(Data().x, Data().y);
        QVector<ZData::CurveFit::Params> params(3);
        for (int j = 0; j < 3; ++j)
            params[j].value = kStart[j];
        fit.SetInputBundle(&bundle);
        fit.SetActiveFunction(model.get());
        fit.SetParams(params);
    }
    Result Fit()
    {
        const int before = owner.finished;
        fit.EvaluateFit(true);
        // The completion comes back through this thread's message queue (BenchMain.cpp's),
        // posted before the fit's thread ends: wait for the thread without spinning, since
        // a pinned run shares its one core with it, then take the completion.
        fit.wait();
        QElapsedTimer waited;
        waited.start();
        while (owner.finished == before && waited.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        Result r;
        const QVector<ZData::CurveFit::Params> p = fit.GetParams();
        for (int j = 0; j < 3; ++j) {
            r.value[j] = p[j].value;
            r.uncertainty[j] = p[j].uncertainty;
        }
        r.code = owner.finished > before ? fit.GetLastError() : -1;
        return r;
    }
};

Engine& TheEngine()
{
    static Engine* engine = new Engine;  // kept to the end, like the bench's other fixtures
    return *engine;
}

bool Close(double a, double b, double relative)
{
    return std::fabs(a - b) <= relative * std::max(std::fabs(a), std::fabs(b));
}

} // namespace

bool FitEqualsGsl(GslWay way)
{
    const Result g = FitGsl(way);
    const Result o = TheEngine().Fit();
    bool ok = g.code == GSL_SUCCESS && o.code >= 0 && o.code <= 3;
    for (int j = 0; j < 3; ++j) {
        std::fprintf(stderr, "p%d: ours %.15g +- %.6g, GSL %.15g +- %.6g\n", j, o.value[j], o.uncertainty[j], g.value[j],
                     g.uncertainty[j]);
        ok = ok && Close(o.value[j], g.value[j], 1e-6) && Close(o.uncertainty[j], g.uncertainty[j], 1e-3);
    }
    if (!ok)
        std::fprintf(stderr, "codes: ours %d, GSL %d\n", o.code, g.code);
    return ok;
}

OSTRANA_BENCH_CHECK("the curve fit's parameters and uncertainties equal GSL's (analytic Jacobian, Cholesky)")
{
    return FitEqualsGsl(GslWay::Best);
}

OSTRANA_BENCH_CHECK("the curve fit's parameters and uncertainties equal GSL's (finite differences, QR)")
{
    return FitEqualsGsl(GslWay::Default);
}

static void CurveFit_Baseline(benchmark::State& state)
{
    for (auto _ : state) {
        Result r = FitGsl(GslWay::Best);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(CurveFit_Baseline)->Name("CurveFitExponential10k/Baseline")->Unit(benchmark::kMillisecond);

static void CurveFit_BaselineDefault(benchmark::State& state)
{
    for (auto _ : state) {
        Result r = FitGsl(GslWay::Default);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(CurveFit_BaselineDefault)->Name("CurveFitExponential10k/BaselineDefault")->Unit(benchmark::kMillisecond);

static void CurveFit_Ostrana(benchmark::State& state)
{
    Engine& engine = TheEngine();
    OstranaBench::AllocationCounter allocations(state);
    for (auto _ : state) {
        Result r = engine.Fit();
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(CurveFit_Ostrana)->Name("CurveFitExponential10k/Ostrana")->Unit(benchmark::kMillisecond);
