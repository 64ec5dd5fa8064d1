# muparser evaluates the same expressions point by point beside the evaluator.
set(TorvuCalculatorLib_BENCH_LIBS PkgConfig::MUPARSER)
