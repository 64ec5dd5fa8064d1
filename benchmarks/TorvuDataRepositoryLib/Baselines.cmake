# GSL's non-linear least squares fits the same model beside the curve fit;
# the curve fit reads its points from the tests' fake x/y bundle.
pkg_check_modules(GSL IMPORTED_TARGET gsl)
if(GSL_FOUND)
    set(TorvuDataRepositoryLib_BENCH_LIBS PkgConfig::GSL)
    set(TorvuDataRepositoryLib_BENCH_INCLUDES ${CMAKE_SOURCE_DIR}/tests/fakes ${CMAKE_SOURCE_DIR}/tests/common)
else()
    message(NOTICE "Curve-fit benchmark skipped: install the Debian package 'libgsl-dev' (tools/build.sh does it)")
    set(TorvuDataRepositoryLib_BENCH_EXCLUDE CurveFitBench.cpp)
endif()
