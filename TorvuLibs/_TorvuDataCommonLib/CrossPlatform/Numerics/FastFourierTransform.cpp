#include "Numerics/FastFourierTransform.h"

#include <cmath>
#include <limits>
#include <utility>

namespace {

bool IsPowerOfTwo(unsigned long n)
{
    return n != 0 && (n & (n - 1)) == 0;
}

// Advances the twiddle factor (wr, wi) by the angle whose recurrence
// constants are wpr = -2 sin^2(theta / 2) and wpi = sin(theta).
void Rotate(double& wr, double& wi, double wpr, double wpi)
{
    const double previous = wr;
    wr = previous * wpr - wi * wpi + previous;
    wi = wi * wpr + previous * wpi + wi;
}

} // namespace

FastFourierTransform::FastFourierTransform(double* data, unsigned long n)
    : mMeanInterval(0.0)
    , mSampleCount(0)
    , mStatus(0)
    , mSpectrum(nullptr)
{
    ComputeSpectrum(data, n);
}

FastFourierTransform::FastFourierTransform(const std::vector<DataPoint>& points)
    : mMeanInterval(0.0)
    , mSampleCount(0)
    , mStatus(-1)
    , mSpectrum(nullptr)
{
    if (points.size() < kMinPoints)
        return;
    unsigned long n = kMaxSamples;
    while (n > points.size())
        n /= 2;

    mSpectrum = new double[n + 1];
    mSpectrum[0] = 0.0;
    double sum = 0.0;
    for (unsigned long i = 0; i < n; ++i) {
        mSpectrum[i + 1] = points[i].y;
        if (i > 0)
            sum += points[i].x - points[i - 1].x;
    }
    mMeanInterval = sum / double(n);
    mSampleCount = n;
    ComputeSpectrum(mSpectrum, n);
    mStatus = 0;
}

FastFourierTransform::~FastFourierTransform()
{
    delete[] mSpectrum;
}

bool FastFourierTransform::FFT(double* data, unsigned long nn)
{
    if (!data || nn < 2 || !IsPowerOfTwo(nn))
        return false;
    const unsigned long n = nn << 1;

    // Bit-reversal reordering of the complex points.
    unsigned long j = 1;
    for (unsigned long i = 1; i < n; i += 2) {
        if (j > i) {
            std::swap(data[j], data[i]);
            std::swap(data[j + 1], data[i + 1]);
        }
        unsigned long m = nn;
        while (m >= 2 && j > m) {
            j -= m;
            m >>= 1;
        }
        j += m;
    }

    // Danielson-Lanczos butterflies.
    for (unsigned long mmax = 2; n > mmax; mmax <<= 1) {
        const unsigned long step = mmax << 1;
        const double theta = 6.28318530717959 / double(mmax);
        const double half = std::sin(0.5 * theta);
        const double wpr = -2.0 * half * half;
        const double wpi = std::sin(theta);
        double wr = 1.0;
        double wi = 0.0;
        for (unsigned long m = 1; m < mmax; m += 2) {
            for (unsigned long i = m; i <= n; i += step) {
                const unsigned long k = i + mmax;
                const double tr = wr * data[k] - wi * data[k + 1];
                const double ti = wr * data[k + 1] + wi * data[k];
                data[k] = data[i] - tr;
                data[k + 1] = data[i + 1] - ti;
                data[i] += tr;
                data[i + 1] += ti;
            }
            Rotate(wr, wi, wpr, wpi);
        }
    }
    return true;
}

bool FastFourierTransform::ComputeSpectrum(double* data, unsigned long n)
{
    if (!data || n < 4 || !IsPowerOfTwo(n))
        return false;

    // The n real samples as n/2 complex points, then the split that turns
    // their transform into the transform of the real sequence.
    FFT(data, n >> 1);
    const double theta = 3.141592653589793 / double(n >> 1);
    const double c1 = 0.5;
    const double c2 = -0.5;
    const double half = std::sin(0.5 * theta);
    const double wpr = -2.0 * half * half;
    const double wpi = std::sin(theta);
    double wr = 1.0 + wpr;
    double wi = wpi;
    for (unsigned long i = 2; i <= (n >> 2); ++i) {
        const unsigned long i1 = i + i - 1;
        const unsigned long i2 = i1 + 1;
        const unsigned long i3 = n + 3 - i2;
        const unsigned long i4 = i3 + 1;
        const double h1r = c1 * (data[i1] + data[i3]);
        const double h1i = c1 * (data[i2] - data[i4]);
        const double h2r = -c2 * (data[i2] + data[i4]);
        const double h2i = c2 * (data[i1] - data[i3]);
        data[i1] = h1r + wr * h2r - wi * h2i;
        data[i2] = h1i + wr * h2i + wi * h2r;
        data[i3] = h1r - wr * h2r + wi * h2i;
        data[i4] = -h1i + wr * h2i + wi * h2r;
        Rotate(wr, wi, wpr, wpi);
    }
    const double first = data[1];
    const double dc = first + data[2];
    const double nyquist = first - data[2];

    // Amplitudes, written ahead of the pairs still to be read.
    const double count = double(n);
    data[1] = std::fabs(dc) / count;
    for (unsigned long j = 2; j <= n / 2; ++j) {
        const double re = data[2 * j - 1];
        const double im = data[2 * j];
        data[j] = 2.0 * std::sqrt(re * re + im * im) / count;
    }
    data[n / 2 + 1] = 2.0 * std::fabs(nyquist) / count;

    unsigned long peak = 1;
    double largest = 0.0;
    for (unsigned long j = 2; j <= n / 2; ++j) {
        if (data[j] > largest) {
            largest = data[j];
            peak = j;
        }
    }
    if (data[n / 2 + 1] > largest)
        peak = n / 2 + 1;
    data[0] = double(peak);
    return true;
}

int FastFourierTransform::GetFrequencyInfo(double* frequencies, double* amplitudes, int count) const
{
    if (!frequencies || !amplitudes || count <= 0)
        return 0;
    int found = 0;
    if (mSpectrum && mStatus == 0) {
        const double resolution = 1.0 / (double(mSampleCount) * mMeanInterval);
        double previousAmplitude = std::numeric_limits<double>::max();
        unsigned long previousIndex = 0;
        for (; found < count; ++found) {
            unsigned long best = 0;
            double bestAmplitude = 0.0;
            for (unsigned long j = 1; j <= mSampleCount / 2; ++j) {
                const double amplitude = mSpectrum[j];
                const unsigned long distance = j > previousIndex ? j - previousIndex : previousIndex - j;
                if (amplitude > bestAmplitude && amplitude < previousAmplitude && distance > 1) {
                    bestAmplitude = amplitude;
                    best = j;
                }
            }
            // No further peak: reported as none rather than as an entry.
            if (best == 0)
                break;
            frequencies[found] = double(best - 1) * resolution;
            amplitudes[found] = bestAmplitude;
            previousAmplitude = bestAmplitude;
            previousIndex = best;
        }
    }
    for (int i = found; i < count; ++i) {
        frequencies[i] = 0.0;
        amplitudes[i] = 0.0;
    }
    return found;
}
