#pragma once
// FFTW's real-input transform laid out as the product's amplitude spectrum,
// the baseline of the spectrum benchmarks. Link FFTW where it is included.
#include <fftw3.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

// FFTW's r2c in place, planned once, then the same amplitude layout.
class FftwSpectrum
{
public:
    explicit FftwSpectrum(size_t n)
        : mN(n)
        , mBuffer(fftw_alloc_real(2 * (n / 2 + 1)))
        , mPlan(fftw_plan_dft_r2c_1d(int(n), mBuffer, reinterpret_cast<fftw_complex*>(mBuffer), FFTW_ESTIMATE))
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
        for (size_t k = 1; k < mN / 2; ++k) {
            const double re = mBuffer[2 * k];
            const double im = mBuffer[2 * k + 1];
            spectrum[k + 1] = 2.0 * std::sqrt(re * re + im * im) / count;
        }
        // The Nyquist bin, like DC, is not doubled.
        spectrum[mN / 2 + 1] = std::fabs(mBuffer[mN]) / count;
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
    size_t mN;
    double* mBuffer;
    fftw_plan mPlan;
};
