#pragma once
// FFTW's real-input transform laid out as the product's amplitude spectrum,
// the baseline of the spectrum benchmarks. Link FFTW where it is included.
//
// Two ways to use it: as a skilled user would (a measured plan, made before
// any timing, and the amplitudes four at a time in AVX2 registers where the
// processor has them), and as most users do (FFTW_ESTIMATE and a plain loop).
#include <fftw3.h>
#include "System/ZCpuFeatures.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define FFTW_SPECTRUM_AVX2 1
#endif

// FFTW's r2c in place, planned once, then the same amplitude layout.
class FftwSpectrum
{
public:
    enum class Way
    {
        Best,    // FFTW_MEASURE, vectorised amplitudes
        Default, // FFTW_ESTIMATE, a scalar amplitude loop
    };

    explicit FftwSpectrum(size_t n, Way way = Way::Best)
        : mN(n)
        , mWay(way)
        , mBuffer(fftw_alloc_real(2 * (n / 2 + 1)))
        , mPlan(fftw_plan_dft_r2c_1d(int(n), mBuffer, reinterpret_cast<fftw_complex*>(mBuffer),
                                     way == Way::Best ? FFTW_MEASURE : FFTW_ESTIMATE))
    {
    }
    ~FftwSpectrum()
    {
        fftw_destroy_plan(mPlan);
        fftw_free(mBuffer);
    }
    FftwSpectrum(const FftwSpectrum&) = delete;
    FftwSpectrum& operator=(const FftwSpectrum&) = delete;

    // spectrum[1 ... n/2 + 1] as the product lays it out; spectrum[0] the peak.
    void Run(const std::vector<double>& samples, double* spectrum)
    {
        std::memcpy(mBuffer, samples.data(), mN * sizeof(double));
        fftw_execute(mPlan);
        const double count = double(mN);
        spectrum[1] = std::fabs(mBuffer[0]) / count;
        // The Nyquist bin, like DC, is not doubled.
        spectrum[mN / 2 + 1] = std::fabs(mBuffer[mN]) / count;
#if FFTW_SPECTRUM_AVX2
        if (mWay == Way::Best && ZCpuFeatures::HasAvx2()) {
            spectrum[0] = double(VectorAmplitudes(spectrum));
            return;
        }
#endif
        for (size_t k = 1; k < mN / 2; ++k) {
            const double re = mBuffer[2 * k];
            const double im = mBuffer[2 * k + 1];
            spectrum[k + 1] = 2.0 * std::sqrt(re * re + im * im) / count;
        }
        size_t peak = 1;
        double largest = 0.0;
        for (size_t j = 2; j <= mN / 2 + 1; ++j) {
            if (spectrum[j] > largest) {
                largest = spectrum[j];
                peak = j;
            }
        }
        spectrum[0] = double(peak);
    }

private:
#if FFTW_SPECTRUM_AVX2
    // Bins 1 ... n/2 - 1, four at a time, with the largest amplitude kept in
    // the lanes; then the first bin that holds it. n is a power of two, so
    // 2 / n is exact and multiplying by it is dividing by n / 2.
    __attribute__((target("avx2"))) size_t VectorAmplitudes(double* spectrum) const
    {
        const double scale = 2.0 / double(mN);
        const __m256d factor = _mm256_set1_pd(scale);
        __m256d lanes = _mm256_setzero_pd();
        size_t k = 1;
        const size_t last = mN / 2 - 1;
        for (; k + 3 <= last; k += 4) {
            const __m256d a = _mm256_loadu_pd(mBuffer + 2 * k);
            const __m256d b = _mm256_loadu_pd(mBuffer + 2 * k + 4);
            // (|k|^2, |k+2|^2, |k+1|^2, |k+3|^2), then in order.
            const __m256d sums = _mm256_hadd_pd(_mm256_mul_pd(a, a), _mm256_mul_pd(b, b));
            const __m256d power = _mm256_permute4x64_pd(sums, 0xD8);
            const __m256d amplitude = _mm256_mul_pd(_mm256_sqrt_pd(power), factor);
            _mm256_storeu_pd(spectrum + k + 1, amplitude);
            lanes = _mm256_max_pd(amplitude, lanes);
        }
        double both[4];
        _mm256_storeu_pd(both, lanes);
        double largest = 0.0;
        for (double v : both)
            largest = v > largest ? v : largest;
        for (; k <= last; ++k) {
            const double re = mBuffer[2 * k];
            const double im = mBuffer[2 * k + 1];
            spectrum[k + 1] = std::sqrt(re * re + im * im) * scale;
            largest = spectrum[k + 1] > largest ? spectrum[k + 1] : largest;
        }
        if (spectrum[mN / 2 + 1] > largest)
            return mN / 2 + 1;
        if (!(largest > 0.0))
            return 1;
        size_t peak = 2;
        while (spectrum[peak] != largest)
            ++peak;
        return peak;
    }
#endif

    size_t mN;
    Way mWay;
    double* mBuffer;
    fftw_plan mPlan;
};
