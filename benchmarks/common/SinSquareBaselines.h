#pragma once
// Baselines for the expression "2*sin(x)+x^2": the muparser library, point
// by point and in its bulk mode, and a hand-written loop, each filling out[i]
// from xs[i].
#include "BenchCompare.h"

#include <benchmark/benchmark.h>
#include <muParser.h>

#include <cmath>
#include <vector>

namespace OstranaBench {

inline void TwoSinXPlusXSquaredByMuparser(const std::vector<double>& xs, std::vector<double>& out)
{
    struct Expression
    {
        Expression()
        {
            parser.DefineVar("x", &x);
            parser.SetExpr("2*sin(x)+x^2");
        }
        double x = 0.0;
        mu::Parser parser;
    };
    static Expression e;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        e.x = xs[i];
        out[i] = e.parser.Eval();
    }
}

// muparser's bulk mode: x bound to the inputs themselves, Eval(results, n)
// reads the variable's i-th element for the i-th result.
inline void TwoSinXPlusXSquaredByMuparserBulk(const std::vector<double>& xs, std::vector<double>& out)
{
    struct Expression
    {
        Expression() { parser.SetExpr("2*sin(x)+x^2"); }
        const double* bound = nullptr;
        mu::Parser parser;
    };
    static Expression e;
    if (e.bound != xs.data()) {
        e.parser.DefineVar("x", const_cast<double*>(xs.data()));
        e.bound = xs.data();
    }
    e.parser.Eval(out.data(), int(xs.size()));
}

inline void TwoSinXPlusXSquaredByHand(const std::vector<double>& xs, std::vector<double>& out)
{
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const double x = xs[i];
        out[i] = 2.0 * std::sin(x) + x * x;
    }
}

// Times an evaluation that fills a vector of Points values per iteration.
template <std::size_t Points>
void TimeVectorFill(benchmark::State& state, void (*evaluate)(std::vector<double>&))
{
    std::vector<double> out(Points);
    AllocationCounter allocations(state);
    for (auto _ : state) {
        evaluate(out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * Points);
}

} // namespace OstranaBench
