/*
 * Checks the transform's results from its definition: signals with known amplitudes, a direct
 * summation, and hand-worked frequencies and sample counts. Raw samples go through Transform,
 * which shifts them to a buffer counted from 1 and has the spectrum written over them, so bin k is
 * read at index k + 1 and index 0 names the strongest entry. Timed points go through Points into
 * the constructor that picks a block size and keeps its own spectrum, which GetFrequencyInfo then
 * searches for peaks.
 */
#include "Numerics/FastFourierTransform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <random>
#include <vector>

namespace {

const double kTight = 1e-12;
const double kPi = 3.141592653589793;

// Straightforward DFT amplitudes in the spectrum layout, index 1 = DC.
std::vector<double> ReferenceAmplitudes(const std::vector<double>& samples)
{
    const size_t n = samples.size();
    // Slot 0 stays 0 as a placeholder for the peak index, so both layouts line up: n = 8 gives six
    // elements, with bins 0 to 4 at 1 to 5.
    std::vector<double> result(n / 2 + 2, 0.0);
    for (size_t k = 0; k <= n / 2; ++k) {
        std::complex<double> sum = 0.0;
        for (size_t t = 0; t < n; ++t)
            sum += samples[t] * std::polar(1.0, -2.0 * kPi * double(k * t) / double(n));
        // A real signal splits each inner bin's amplitude between the bin and its mirror image,
        // hence the factor 2; bin 0 and bin n / 2 have no mirror. The sum above uses negative
        // angles, which for real samples changes the phases but not these magnitudes.
        result[k + 1] = (k == 0 || 2 * k == n ? 1.0 : 2.0) * std::abs(sum) / double(n);
    }
    return result;
}

std::vector<double> Transform(const std::vector<double>& samples)
{
    std::vector<double> data(samples.size() + 1, 0.0);
    for (size_t i = 0; i < samples.size(); ++i)
        data[i + 1] = samples[i];
    // The temporary works on the caller's buffer, so the spectrum stays in data after the object
    // is gone.
    FastFourierTransform(data.data(), samples.size());
    return data;
}

// Times start at 0, so the span is (count - 1) * step, one step less than count * step.
std::vector<DataPoint> Points(int count, double step, const std::function<double(double)>& f)
{
    std::vector<DataPoint> points;
    for (int i = 0; i < count; ++i)
        points.push_back({i * step, f(i * step)});
    return points;
}

} // namespace

TEST(FastFourierTransform, ConstantSignal)
{
    const std::vector<double> data = Transform(std::vector<double>(8, 3.0));
    EXPECT_NEAR(data[1], 3.0, kTight);
    for (int j = 2; j <= 5; ++j)
        EXPECT_NEAR(data[size_t(j)], 0.0, kTight) << j;
    EXPECT_EQ(data[0], 1.0); // nothing above 0 besides DC
}

TEST(FastFourierTransform, CosineAtBinTwo)
{
    std::vector<double> samples;
    for (int t = 0; t < 16; ++t)
        samples.push_back(std::cos(2 * kPi * 2 * t / 16));
    const std::vector<double> data = Transform(samples);
    // Two full periods fit into the 16 samples, so the energy sits in bin 2, at index 3, and does
    // not leak into the others.
    EXPECT_NEAR(data[3], 1.0, kTight);
    EXPECT_EQ(data[0], 3.0);
    for (int j = 1; j <= 9; ++j) {
        if (j != 3) {
            EXPECT_NEAR(data[size_t(j)], 0.0, kTight) << j;
        }
    }
}

TEST(FastFourierTransform, NyquistAndOffsetCosine)
{
    std::vector<double> samples;
    // The alternating sign is the highest frequency the samples can hold and lands at 128 / 2 + 1
    // = 65. The phase of 0.3 does not affect the amplitude 2.5 at index 6, which is also the peak
    // because it exceeds 0.75.
    for (int t = 0; t < 128; ++t)
        samples.push_back(1.0 + 2.5 * std::cos(2 * kPi * 5 * t / 128 + 0.3) + 0.75 * (t % 2 ? -1 : 1));
    const std::vector<double> data = Transform(samples);
    EXPECT_NEAR(data[1], 1.0, kTight);
    EXPECT_NEAR(data[6], 2.5, kTight);
    EXPECT_NEAR(data[65], 0.75, kTight);
    EXPECT_EQ(data[0], 6.0);

    // A Nyquist term stronger than every bin is the peak.
    std::vector<double> alternating;
    for (int t = 0; t < 16; ++t)
        alternating.push_back(t % 2 ? -1.0 : 1.0);
    EXPECT_EQ(Transform(alternating)[0], 9.0);
}

// One-sided amplitudes of exact constructions: DC and the Nyquist bin, which
// have no mirror image, carry their amplitude undoubled, like every bin between.
TEST(FastFourierTransform, EachBinCarriesItsAmplitude)
{
    struct Case
    {
        unsigned long n;
        double offset;
        int bin;
        double amplitude;
        double nyquist;
    };
    // The offset and Nyquist terms may be negative, and the spectrum reports their magnitudes. The
    // fourth row, for example, expects 2 at index 1, 3 at index 18 and 7 at index 129.
    const Case cases[] = {
        {16, 0.0, 3, 0.0, 1.0},   {16, 0.0, 3, 0.0, 2.5},   {64, 4.0, 5, 1.5, 0.25},
        {256, -2.0, 17, 3.0, 7.0}, {8, 0.5, 1, 0.0, -3.0},
    };
    for (const Case& c : cases) {
        std::vector<double> samples;
        for (unsigned long t = 0; t < c.n; ++t)
            samples.push_back(c.offset + c.amplitude * std::cos(2 * kPi * c.bin * double(t) / double(c.n)) +
                              c.nyquist * (t % 2 ? -1.0 : 1.0));
        const std::vector<double> data = Transform(samples);
        const unsigned long last = c.n / 2 + 1;
        EXPECT_NEAR(data[1], std::fabs(c.offset), kTight) << c.n;
        EXPECT_NEAR(data[last], std::fabs(c.nyquist), kTight) << c.n;
        EXPECT_NEAR(data[size_t(c.bin + 1)], c.amplitude, kTight) << c.n;
    }
}

TEST(FastFourierTransform, MatchesADirectTransform)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> value(-5.0, 5.0);
    for (size_t n : {size_t(4), size_t(8), size_t(64), size_t(256)}) {
        std::vector<double> samples(n);
        for (double& s : samples)
            s = value(random);
        const std::vector<double> data = Transform(samples);
        const std::vector<double> expected = ReferenceAmplitudes(samples);
        for (size_t j = 1; j <= n / 2 + 1; ++j)
            EXPECT_NEAR(data[j], expected[j], 1e-11) << n << ":" << j;
    }
}

TEST(FastFourierTransform, RefusesUnusableLengths)
{
    // Length 2 is a power of two but still below the smallest spectrum of 4. The buffer has n + 1
    // elements, so even n = 0 passes a valid pointer.
    for (unsigned long n : {0ul, 2ul, 3ul, 6ul, 12ul}) {
        std::vector<double> data(n + 1, 1.25);
        EXPECT_FALSE(FastFourierTransform::ComputeSpectrum(data.data(), n)) << n;
        EXPECT_EQ(data, std::vector<double>(n + 1, 1.25)) << n;
    }
    std::vector<double> complexData(8, 1.0);
    EXPECT_FALSE(FastFourierTransform::FFT(complexData.data(), 1));
    EXPECT_FALSE(FastFourierTransform::FFT(complexData.data(), 3));
    EXPECT_FALSE(FastFourierTransform::ComputeSpectrum(nullptr, 8));
}

TEST(FastFourierTransform, ComplexTransformUsesPositiveAngles)
{
    // exp(+i 2 pi t / 4) gathers all of its energy in bin 3 with positive
    // angles (bin 1 with negative ones).
    std::vector<double> data(9, 0.0);
    for (int t = 0; t < 4; ++t) {
        data[size_t(2 * t + 1)] = std::cos(2 * kPi * t / 4);
        data[size_t(2 * t + 2)] = std::sin(2 * kPi * t / 4);
    }
    ASSERT_TRUE(FastFourierTransform::FFT(data.data(), 4));
    // Bin k has its real part at index 2k + 1, so 7 is bin 3 and 3 is bin 1. Four unit vectors add
    // up in phase to 4, which also shows that the complex transform does not divide by the number
    // of points.
    EXPECT_NEAR(data[7], 4.0, 1e-12);
    EXPECT_NEAR(data[3], 0.0, 1e-12);
}

TEST(FastFourierTransform, BlockSizeFromThePoints)
{
    struct Case { int points; int status; unsigned long n; };
    // Sixteen points are the fewest accepted. 1000 points use 512, the largest power of two that
    // fits, but 20000 use 8192 although 16384 would fit.
    const Case cases[] = {{15, -1, 0}, {16, 0, 16}, {1000, 0, 512}, {20000, 0, 8192}};
    for (const Case& c : cases) {
        FastFourierTransform fft(Points(c.points, 0.1, [](double) { return 1.0; }));
        EXPECT_EQ(fft.GetStatus(), c.status) << c.points;
        EXPECT_EQ(fft.GetSampleCount(), c.n) << c.points;
        EXPECT_EQ(fft.GetSpectrum() != nullptr, c.status == 0) << c.points;
    }
    FastFourierTransform sixteen(Points(16, 0.1, [](double) { return 1.0; }));
    // The span of 15 * 0.1 = 1.5 is divided by 16 points, giving 0.09375 instead of the step of
    // 0.1.
    EXPECT_NEAR(sixteen.GetMeanInterval(), 0.09375, kTight);
}

TEST(FastFourierTransform, StrongestComponents)
{
    // Bins 20 and 50 of 512 samples, over a DC level stronger than both.
    const double step = 0.01;
    std::vector<DataPoint> points;
    for (int i = 0; i < 512; ++i) {
        const double phase = 2 * kPi * i / 512.0;
        points.push_back({i * step, 4.0 + 3.0 * std::cos(20 * phase) + 1.0 * std::sin(50 * phase)});
    }
    FastFourierTransform fft(points);
    ASSERT_EQ(fft.GetStatus(), 0);
    // The mean interval divides the span by N, not N - 1.
    const double resolution = 1.0 / (512 * (511 * step / 512));
    double frequencies[3] = {-1, -1, -1};
    double amplitudes[3] = {-1, -1, -1};
    EXPECT_EQ(fft.GetFrequencyInfo(frequencies, amplitudes, 3), 3);
    EXPECT_NEAR(frequencies[0], 20 * resolution, 1e-9);
    EXPECT_NEAR(amplitudes[0], 3.0, 1e-12);
    EXPECT_NEAR(frequencies[1], 50 * resolution, 1e-9);
    EXPECT_NEAR(amplitudes[1], 1.0, 1e-12);
    // DC is stronger than the peak before it, so only leakage is left.
    EXPECT_LT(amplitudes[2], 1e-12);
}

TEST(FastFourierTransform, LaterPeaksAreWeakerAndNotNextToTheOneBefore)
{
    // Bin 4 (1.5) lies next to the strongest bin 3 (2.0) and is skipped; bin 7
    // (1.0) follows; bin 2 (0.5) may lie next to bin 3, which is not the peak
    // just before it.
    std::vector<DataPoint> points;
    for (int i = 0; i < 32; ++i) {
        const double phase = 2 * kPi * i / 32.0;
        points.push_back({double(i), 2.0 * std::cos(3 * phase) + 1.5 * std::cos(4 * phase) +
                                         std::cos(7 * phase) + 0.5 * std::cos(2 * phase)});
    }
    FastFourierTransform fft(points);
    double frequencies[3];
    double amplitudes[3];
    // After bin 7, bin 4 is no longer a neighbour, but its 1.5 is stronger than the 1.0 just
    // reported, so it stays out and bin 2 comes third. The ASSERT guards the arrays, which start
    // uninitialized.
    ASSERT_EQ(fft.GetFrequencyInfo(frequencies, amplitudes, 3), 3);
    // Thirty-two points one unit apart span 31, so bin 3 is expected at 3 / 31.
    const double resolution = 1.0 / 31.0;
    const double expectedBins[] = {3, 7, 2};
    const double expectedAmplitudes[] = {2.0, 1.0, 0.5};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(frequencies[i], expectedBins[i] * resolution, 1e-12) << i;
        EXPECT_NEAR(amplitudes[i], expectedAmplitudes[i], 1e-12) << i;
    }
}

TEST(FastFourierTransform, NoFurtherPeakIsReportedAsNone)
{
    // A constant: every bin above DC is 0, so there is no first peak.
    FastFourierTransform flat(Points(16, 0.5, [](double) { return 2.0; }));
    double frequencies[2] = {-7, -7};
    double amplitudes[2] = {-7, -7};
    EXPECT_EQ(flat.GetFrequencyInfo(frequencies, amplitudes, 2), 0);
    // Entries without a peak are overwritten with 0, so the -7 placed there must be gone.
    EXPECT_EQ(frequencies[0], 0.0);
    EXPECT_EQ(amplitudes[0], 0.0);
    EXPECT_EQ(frequencies[1], 0.0);

    // Without a kept spectrum there is nothing to report.
    std::vector<double> data(17, 1.0);
    // This constructor transforms the given buffer and keeps no spectrum of its own to search. The
    // ten points below are fewer than the minimum of 16 and end the same way.
    FastFourierTransform inPlace(data.data(), 16);
    EXPECT_EQ(inPlace.GetFrequencyInfo(frequencies, amplitudes, 2), 0);
    FastFourierTransform tooShort(Points(10, 0.5, [](double t) { return t; }));
    EXPECT_EQ(tooShort.GetFrequencyInfo(frequencies, amplitudes, 2), 0);
}
