set(TorvuDataCommonLib_BENCH_LIBS PkgConfig::FFTW3)
