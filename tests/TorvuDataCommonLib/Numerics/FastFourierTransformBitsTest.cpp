// The transform against the plain radix-2 kernel it was first written as:
// whatever the order in which the independent butterflies are done, and
// where the processor fuses a product with its sum, every result agrees with
// the kernel's to 12 digits of the largest (the last bits may differ), the
// peak is the same bin, and infinities and NaNs land where the kernel's do.
#include "Numerics/FastFourierTransform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace {

namespace plain {

// Subtracting 1 flips the lowest set bit and the zeros below it, so the AND is 0 when just one bit
// was set: 8 & 7 is 0, while 12 & 11 is 8. Zero would pass that test and has to be excluded
// separately.
bool IsPowerOfTwo(unsigned long n)
{
    return n != 0 && (n & (n - 1)) == 0;
}

// Turns the factor (wr, wi) by one angle step, given wpr = cos(step) - 1 and wpi = sin(step).
// Adding the small change to the old value loses less precision than multiplying by a cosine close
// to 1. The old wr must be saved because the new wi depends on it.
void Rotate(double& wr, double& wi, double wpr, double wpi)
{
    const double previous = wr;
    wr = previous * wpr - wi * wpi + previous;
    wi = wi * wpr + previous * wpi + wi;
}

// Transforms nn complex points in place, without scaling. The buffer counts from 1: point p has
// its real part at data[2p + 1] and its imaginary part at data[2p + 2], and data[0] is not
// touched, so 2 * nn + 1 elements are needed. Unusable arguments return false before anything is
// written.
bool FFT(double* data, unsigned long nn)
{
    if (!data || nn < 2 || !IsPowerOfTwo(nn))
        return false;
    const unsigned long n = nn << 1;
    unsigned long j = 1;
    // Puts the points into bit-reversed order, with j as the mirrored counterpart of i. For nn =
    // 4, j runs through 1, 5, 3, 7 while i runs through 1, 3, 5, 7, so just the second and third
    // points change places. The test j > i makes each pair swap once; without it the second visit
    // would undo the first.
    for (unsigned long i = 1; i < n; i += 2) {
        if (j > i) {
            std::swap(data[j], data[i]);
            std::swap(data[j + 1], data[i + 1]);
        }
        unsigned long m = nn;
        // Adds 1 to j from the top bit down: set bits are cleared and the carry moves to the next
        // lower one. From j = 5 with nn = 4, the 4 is taken off and 2 added, giving 3.
        while (m >= 2 && j > m) {
            j -= m;
            m >>= 1;
        }
        j += m;
    }
    // Each stage joins neighbouring blocks of mmax doubles into blocks of twice that size, which
    // hold mmax complex points. The angle step is therefore a full turn over mmax, a quarter turn
    // at mmax = 4.
    for (unsigned long mmax = 2; n > mmax; mmax <<= 1) {
        const unsigned long step = mmax << 1;
        const double theta = 6.28318530717959 / double(mmax);
        const double half = std::sin(0.5 * theta);
        // This is cos(theta) - 1, written with the half angle so that no two nearly equal numbers
        // are subtracted when theta is small.
        const double wpr = -2.0 * half * half;
        const double wpi = std::sin(theta);
        double wr = 1.0;
        double wi = 0.0;
        for (unsigned long m = 1; m < mmax; m += 2) {
            // Does the butterflies that share one factor across all blocks before the factor is
            // turned. They touch separate elements, so their order does not affect the result.
            for (unsigned long i = m; i <= n; i += step) {
                const unsigned long k = i + mmax;
                const double tr = wr * data[k] - wi * data[k + 1];
                const double ti = wr * data[k + 1] + wi * data[k];
                // The difference has to be stored before the sum, because the sum overwrites
                // data[i].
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

// Turns n real samples in data[1] to data[n] into one-sided amplitudes in place. Afterwards
// data[0] holds the index of the strongest entry, data[1] the DC level, data[k + 1] bin k, and
// data[n / 2 + 1] the Nyquist bin. Entries above that keep intermediate values, and the
// comparisons in this suite cover them too.
bool ComputeSpectrum(double* data, unsigned long n)
{
    if (!data || n < 4 || !IsPowerOfTwo(n))
        return false;
    // Treats neighbouring samples as the real and imaginary parts of n / 2 points, which halves
    // the work. The result needs no check because n has already been found to be a power of two of
    // at least 4.
    FFT(data, n >> 1);
    const double theta = 3.141592653589793 / double(n >> 1);
    const double c1 = 0.5;
    const double c2 = -0.5;
    const double half = std::sin(0.5 * theta);
    const double wpr = -2.0 * half * half;
    const double wpi = std::sin(theta);
    // The loop begins at bin 1, so the factor starts one step in rather than at 1.
    double wr = 1.0 + wpr;
    double wi = wpi;
    // Separates the two interleaved half spectra, handling bin i - 1 together with its mirror. For
    // n = 8 it runs once and pairs data[3], data[4] with data[7], data[8]. The middle bin in
    // data[5], data[6] is its own mirror and stays as it is; for n = 4 the loop does not run.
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
    // Bin 0 of the packed transform holds the sum of the odd-indexed elements in data[1] and of
    // the even-indexed ones in data[2]. Their sum is DC and their difference Nyquist. Both are
    // taken now because the next loop overwrites data[2].
    const double first = data[1];
    const double dc = first + data[2];
    const double nyquist = first - data[2];
    const double count = double(n);
    data[1] = std::fabs(dc) / count;
    // Can compact in place because it reads from 2j - 1 upwards and writes to the lower j. The
    // Nyquist amplitude must wait until afterwards: its slot is still read here, for n = 8 as
    // data[5] at j = 3.
    for (unsigned long j = 2; j <= n / 2; ++j) {
        const double re = data[2 * j - 1];
        const double im = data[2 * j];
        data[j] = 2.0 * std::sqrt(re * re + im * im) / count;
    }
    data[n / 2 + 1] = std::fabs(nyquist) / count;
    // Index 1 stands when no bin exceeds 0, as for a constant. DC itself does not compete, the
    // lowest index wins a tie, and a NaN compares false and so cannot become the peak.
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

} // namespace plain

enum class Fill { Gaussian, WideRange, SignedZeros, Sparse };

// The generator is seeded per call, so equal arguments reproduce the same samples.
std::vector<double> Samples(size_t count, Fill fill, unsigned seed)
{
    std::mt19937_64 random(seed);
    std::normal_distribution<double> gaussian(0.0, 1.0);
    std::uniform_int_distribution<int> exponent(-300, 300);
    std::vector<double> values(count);
    for (size_t i = 0; i < count; ++i) {
        switch (fill) {
        case Fill::Gaussian:
            values[i] = 3.0 + 100.0 * gaussian(random);
            break;
        case Fill::WideRange:
            // Magnitudes spread over about 600 powers of two. Squaring the largest gives around
            // 2^600, which stays far below the double limit near 2^1024, so the amplitudes remain
            // finite.
            values[i] = std::ldexp(gaussian(random), exponent(random));
            break;
        case Fill::SignedZeros:
            values[i] = (random() % 3 == 0) ? gaussian(random) : ((random() & 1) ? -0.0 : 0.0);
            break;
        case Fill::Sparse:
            values[i] = (random() % 97 == 0) ? gaussian(random) : 0.0;
            break;
        }
    }
    return values;
}

// Both NaN (a NaN's payload is not a result), the same infinity, or finite
// and within tolerance of each other.
bool Agree(double a, double b, double tolerance)
{
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    // Plain equality demands the same sign of infinity, and it fails when just one side is
    // infinite.
    if (std::isinf(a) || std::isinf(b))
        return a == b;
    return std::fabs(a - b) <= tolerance;
}

// The first index where the two buffers disagree, or -1: within 1e-12 of
// the largest finite magnitude the kernel gives.
long FirstDifference(const std::vector<double>& a, const std::vector<double>& b)
{
    if (a.size() != b.size())
        return 0;
    double largest = 0.0;
    for (double v : b) {
        // An infinity left in here would make the tolerance infinite and let any finite difference
        // pass.
        if (std::isfinite(v))
            largest = std::max(largest, std::fabs(v));
    }
    const double tolerance = 1e-12 * largest;
    for (size_t i = 0; i < a.size(); ++i) {
        if (!Agree(a[i], b[i], tolerance))
            return long(i);
    }
    return -1;
}

const Fill kFills[] = {Fill::Gaussian, Fill::WideRange, Fill::SignedZeros, Fill::Sparse};

// All kinds of input up to 2^16 points, then the wide range only, to keep
// the test short.
std::vector<Fill> FillsFor(unsigned long n)
{
    if (n <= (1ul << 16))
        return std::vector<Fill>(std::begin(kFills), std::end(kFills));
    return {Fill::WideRange};
}

} // namespace

TEST(FastFourierTransformBits, SpectrumOfEveryPowerOfTwoAgreesWithThePlainKernels)
{
    // Length 2 is included although the spectrum refuses it: both sides must then return false and
    // leave their buffers equal, which is why the return values are compared instead of being
    // expected true.
    for (unsigned long n = 2; n <= (1ul << 20); n <<= 1) {
        for (Fill fill : FillsFor(n)) {
            const std::vector<double> samples = Samples(n, fill, unsigned(n) + unsigned(fill));
            std::vector<double> ours(n + 1, 0.0);
            std::copy(samples.begin(), samples.end(), ours.begin() + 1);
            std::vector<double> expected = ours;
            ASSERT_EQ(FastFourierTransform::ComputeSpectrum(ours.data(), n),
                      plain::ComputeSpectrum(expected.data(), n))
                << n;
            // The peak's bin exactly, then the amplitudes.
            ASSERT_EQ(ours[0], expected[0]) << "n " << n << " fill " << int(fill);
            const long at = FirstDifference(ours, expected);
            ASSERT_EQ(at, -1) << "n " << n << " fill " << int(fill) << ": " << ours[size_t(at < 0 ? 0 : at)]
                              << " against " << expected[size_t(at < 0 ? 0 : at)];
        }
    }
}

TEST(FastFourierTransformBits, ComplexTransformOfEveryPowerOfTwoAgreesWithThePlainKernels)
{
    for (unsigned long nn = 2; nn <= (1ul << 20); nn <<= 1) {
        for (Fill fill : FillsFor(nn)) {
            std::vector<double> ours(2 * nn + 1, 0.0);
            const std::vector<double> samples = Samples(2 * nn, fill, unsigned(nn) * 7u + unsigned(fill));
            std::copy(samples.begin(), samples.end(), ours.begin() + 1);
            std::vector<double> expected = ours;
            ASSERT_TRUE(FastFourierTransform::FFT(ours.data(), nn)) << nn;
            ASSERT_TRUE(plain::FFT(expected.data(), nn)) << nn;
            const long at = FirstDifference(ours, expected);
            ASSERT_EQ(at, -1) << "nn " << nn << " fill " << int(fill) << ": " << ours[size_t(at < 0 ? 0 : at)]
                              << " against " << expected[size_t(at < 0 ? 0 : at)];
        }
    }
}

TEST(FastFourierTransformBits, InfinitiesAndNaNsLandWhereThePlainKernelsDo)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (unsigned long n : {4ul, 8ul, 16ul, 64ul, 1024ul, 16384ul}) {
        for (const double special : {inf, -inf, nan}) {
            // Places the special value at both ends of the input and around the middle. Index 0
            // falls into a real part of the packed points and the others into imaginary parts, so
            // both roles are exercised.
            for (const unsigned long where : {0ul, 1ul, n / 2 - 1, n - 1}) {
                std::vector<double> ours(n + 1, 0.0);
                const std::vector<double> samples = Samples(n, Fill::Gaussian, unsigned(n + where));
                std::copy(samples.begin(), samples.end(), ours.begin() + 1);
                ours[where + 1] = special;
                std::vector<double> expected = ours;
                ASSERT_TRUE(FastFourierTransform::ComputeSpectrum(ours.data(), n));
                ASSERT_TRUE(plain::ComputeSpectrum(expected.data(), n));
                EXPECT_EQ(ours[0], expected[0]) << n << " " << special << " at " << where;
                EXPECT_EQ(FirstDifference(ours, expected), -1) << n << " " << special << " at " << where;
            }
        }
    }
}

TEST(FastFourierTransformBits, OtherLengthsLeaveTheDataAlone)
{
    for (unsigned long n : {0ul, 1ul, 2ul, 3ul, 5ul, 6ul, 7ul, 12ul, 100ul, 1000ul, 16383ul, 16385ul}) {
        // Large enough for n complex points counted from 1, which take 2n + 1 elements, and not
        // empty even for n = 0, so the refusal comes from the length and not from a null pointer.
        const std::vector<double> samples = Samples(2 * n + 2, Fill::Gaussian, unsigned(n));
        std::vector<double> ours = samples;
        EXPECT_FALSE(FastFourierTransform::ComputeSpectrum(ours.data(), n)) << n;
        EXPECT_EQ(ours, samples) << n;
        // Two complex points are a valid transform, although two real samples are too few for a
        // spectrum.
        if (n != 2) {
            EXPECT_FALSE(FastFourierTransform::FFT(ours.data(), n)) << n;
            EXPECT_EQ(ours, samples) << n;
        }
    }
}
