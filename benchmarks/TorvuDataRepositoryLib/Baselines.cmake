# GSL's non-linear least squares fits the same model beside the curve fit;
# the curve fit reads its points from the tests' fake x/y bundle.
pkg_check_modules(GSL IMPORTED_TARGET gsl)
set(TorvuDataRepositoryLib_BENCH_INCLUDES ${CMAKE_SOURCE_DIR}/tests/fakes/device ${CMAKE_SOURCE_DIR}/tests/fakes/repository
    ${CMAKE_SOURCE_DIR}/tests/common)
if(GSL_FOUND)
    list(APPEND TorvuDataRepositoryLib_BENCH_LIBS PkgConfig::GSL)
else()
    message(NOTICE "Curve-fit benchmark skipped: install the Debian package 'libgsl-dev' (tools/build.sh does it)")
    list(APPEND TorvuDataRepositoryLib_BENCH_EXCLUDE CurveFitBench.cpp)
endif()
# FFTW's real-input transform is the baseline of the spectrum and the spectrum bundle.
if(FFTW3_FOUND)
    list(APPEND TorvuDataRepositoryLib_BENCH_LIBS PkgConfig::FFTW3)
else()
    message(NOTICE "Spectrum benchmark skipped: install the Debian package 'libfftw3-dev' (tools/build.sh does it)")
    list(APPEND TorvuDataRepositoryLib_BENCH_EXCLUDE FFTBench.cpp)
endif()
# muparser evaluates, point by point, the expression a calculated measurement computes over a run;
# the calculator builds the calculation from its text. The calculator follows every source of the
# shared repository, so this benchmark is a program of its own.
list(APPEND TorvuDataRepositoryLib_BENCH_EXCLUDE CalculatedMeasurementBench.cpp)
if(MUPARSER_FOUND)
    add_executable(TorvuDataRepositoryLibCalculationBench
        ${CMAKE_CURRENT_SOURCE_DIR}/TorvuDataRepositoryLib/CalculatedMeasurementBench.cpp)
    target_link_libraries(TorvuDataRepositoryLibCalculationBench PRIVATE
        TorvuDataRepositoryLib TorvuCalculatorLib OstranaBenchMain PkgConfig::MUPARSER)
else()
    message(NOTICE "Calculated-measurement benchmark skipped: install the Debian package 'libmuparser-dev' (tools/build.sh does it)")
endif()
