// Spectra and streamed derivatives of a fixed seeded sample against values
// recorded from the straightforward implementations, so that faster versions
// are held to the same results. The sample is the benchmarks' input. The
// Nyquist entries (and their share of the sums) are the recorded ones halved:
// that bin is no longer doubled.
#include "Numerics/FastFourierTransform.h"
#include "Numerics/ZDerivativeCalculator.h"
#include "SeededSample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

namespace {

// Moves the sample up by one, since the transform counts from 1 and uses slot 0 for the peak
// index. n must be a power of two of at least 4; otherwise the samples would come back
// untransformed, because the return value is not looked at.
std::vector<double> Spectrum(size_t n)
{
    const std::vector<double> y = SeededSample::Values(n);
    std::vector<double> data(n + 1, 0.0);
    std::copy(y.begin(), y.end(), data.begin() + 1);
    FastFourierTransform::ComputeSpectrum(data.data(), n);
    return data;
}

struct SpectrumGolden
{
    size_t samples;
    // Index of the strongest entry, kept as a double because the transform stores it among the
    // amplitudes. 0x1.54p+6 is 85, for example.
    double peak;
    double sum;
    double weightedSum; // sum of j * amplitude[j]
    // Pairs of index and amplitude, spot checks that locate an error which the two sums can only
    // detect. Index 1 is DC, and the last pair of each row is the Nyquist bin at samples / 2 + 1,
    // such as 4097 for 8192.
    std::vector<std::pair<size_t, double>> entries;
};

// Hexadecimal literals state the doubles exactly, with no rounding from decimal digits.
const SpectrumGolden kSpectra[] = {
    {8192, 0x1.54p+6, 0x1.a8eac2b65835cp+3, 0x1.0d86b1a17c2eep+14,
     {{1, 0x1.dad717306853ap-3}, {2, 0x1.800e856c2b5eap-7}, {3, 0x1.b0f69913b097p-7}, {85, 0x1.c95b313c301d3p-2},
      {1027, 0x1.17e61f9372919p-9}, {2049, 0x1.0af45f017b211p-10}, {2730, 0x1.73ac70df54d9ep-11},
      {4096, 0x1.81c7ad36c21aap-11}, {4097, 0x1.dd5c694a18p-11}}},
    {16384, 0x1.54p+7, 0x1.f21de58b22b82p+3, 0x1.611b434717a14p+15,
     {{1, 0x1.e5b2fb65b405ap-3}, {2, 0x1.c9c33b376ffc5p-9}, {3, 0x1.91e7cd56ac3ccp-9}, {4, 0x1.227cbc2110a6p-8},
      {5, 0x1.2670c4abeb832p-8}, {169, 0x1.0672d375b5d4ep-4}, {170, 0x1.41e5a8a133c53p-1},
      {1024, 0x1.c0b2f4adda1dfp-9}, {2051, 0x1.4f7c77ac36661p-11}, {4097, 0x1.924bb234fc1f5p-11},
      {5461, 0x1.1322cf4eb2a2fp-10}, {8192, 0x1.acd8055ab77b1p-10}, {8193, 0x1.3499ee8ddp-20}}},
    {32768, 0x1.53p+8, 0x1.3f54fb8025751p+4, 0x1.d1bb1957824efp+16,
     {{1, 0x1.eadc7a38d285ap-3}, {2, 0x1.627154e55bbddp-11}, {3, 0x1.47fb831995532p-10}, {338, 0x1.18a9ded8f421cp-3},
      {339, 0x1.33c442d1e3684p-1}, {4099, 0x1.81cc19398746ep-11}, {8193, 0x1.f8e0c1bec3e3cp-12},
      {10922, 0x1.d501b3b0d0b43p-11}, {16384, 0x1.7b369c768b674p-11}, {16385, 0x1.10c5f5084748p-11}}},
    {1048576, 0x1.51d8p+13, 0x1.2bc3f0cb4b72ap+6, 0x1.15f5d729e569dp+24,
     {{1, 0x1.eb168e4ab398fp-3}, {2, 0x1.0f9a3772ad74p-13}, {3, 0x1.0c33f01b3b38ep-14}, {4, 0x1.a46858eb746d1p-15},
      {5, 0x1.74140d1a61705p-13}, {10811, 0x1.440bc90142171p-1}, {65536, 0x1.83516ab504e55p-14},
      {131075, 0x1.420fa3e57a4d3p-14}, {262145, 0x1.c07a0d2461e16p-15}, {349525, 0x1.4abf335744153p-13},
      {524288, 0x1.358600b073d1ep-13}, {524289, 0x1.3d5bd4cea58p-14}}},
};

// One calculator configuration. The expected results sit at the same position in kDerivatives.
struct DerivativeCase
{
    ZDerivativeAlgorithm::Enum algorithm;
    int span;
    bool prefill;
    bool alignment;
    ZDerivativeOrder::Enum order;
};

// Mixes the algorithms with short and long spans, prefill, alignment and second order. A case that
// is added, removed or moved here needs the same change in kDerivatives, because the two tables
// are matched by index alone.
const DerivativeCase kDerivativeCases[] = {
    {ZDerivativeAlgorithm::SavitskyGolay, 5, false, false, ZDerivativeOrder::Default},
    {ZDerivativeAlgorithm::SavitskyGolay, 7, false, false, ZDerivativeOrder::Default},
    {ZDerivativeAlgorithm::SavitskyGolay, 9, true, false, ZDerivativeOrder::Default},
    {ZDerivativeAlgorithm::SavitskyGolay, 11, false, true, ZDerivativeOrder::Default},
    {ZDerivativeAlgorithm::SavitskyGolay, 13, true, false, ZDerivativeOrder::Second},
    {ZDerivativeAlgorithm::Averaging, 4, true, false, ZDerivativeOrder::Default},
    {ZDerivativeAlgorithm::Averaging, 25, false, false, ZDerivativeOrder::Default},
    {ZDerivativeAlgorithm::TorvuLegacy, 9, false, true, ZDerivativeOrder::Default},
    {ZDerivativeAlgorithm::TorvuLegacy, 128, true, false, ZDerivativeOrder::Default},
    {ZDerivativeAlgorithm::Vernier, 13, true, true, ZDerivativeOrder::Default},
    {ZDerivativeAlgorithm::Vernier, 3, false, false, ZDerivativeOrder::Default},
    {ZDerivativeAlgorithm::TorvuCalculatorLegacy, 6, true, false, ZDerivativeOrder::Default},
    {ZDerivativeAlgorithm::TorvuCalculatorLegacy, 21, false, false, ZDerivativeOrder::Second},
};

// Everything a configured calculator gives over the sample, flush included;
// the samples one per call, or (chunk above 0) chunk samples per call of
// CalculateDerivatives.
std::vector<ZPointEx<double>> Derivatives(const DerivativeCase& c, size_t n, size_t* flushed, size_t chunk = 0)
{
    ZDerivativeCalculator calculator;
    calculator.SetDerivativeAlgorithm(c.algorithm);
    calculator.SetDerivativeOrder(c.order);
    calculator.SetForceAlignment(c.alignment);
    calculator.SetDerivativeSpan(c.span);
    calculator.SetEnablePrefill(c.prefill);
    const std::vector<double> x = SeededSample::Times(n);
    const std::vector<double> y = SeededSample::Values(n);
    std::vector<ZPointEx<double>> results;
    ZPointEx<double> out;
    if (chunk == 0) {
        for (size_t i = 0; i < n; ++i) {
            // Not every sample yields a result: false means none is ready, and out is then not
            // collected. The first case ends with 4996 results from 5000 samples.
            if (calculator.CalculateDerivative(ZPointEx<double>(x[i], y[i]), out))
                results.push_back(out);
        }
    } else {
        // One chunk of room is enough because a call gives at most as many results as it takes
        // samples, which the check below confirms.
        std::vector<double> ox(chunk), oy(chunk);
        for (size_t i = 0; i < n; i += chunk) {
            // The last call takes what remains: 5000 samples in chunks of 997 make five full calls
            // and one of 15.
            const size_t count = std::min(chunk, n - i);
            const size_t got = calculator.CalculateDerivatives(x.data() + i, y.data() + i, count, ox.data(), oy.data());
            EXPECT_LE(got, count);
            for (size_t k = 0; k < got; ++k)
                results.emplace_back(ox[k], oy[k]);
        }
    }
    // Marks where streaming ended, so that the results held back until the flush can be counted
    // apart.
    const size_t streamed = results.size();
    // Each call hands out one remaining result and returns false when none is left. It must come
    // after the last sample, and the number of rounds depends on the configuration, from 0 to 62
    // in the golden rows.
    while (calculator.Finalize(out))
        results.push_back(out);
    *flushed = results.size() - streamed;
    return results;
}

// A fingerprint of one result list: its length, its sums and four single values. The sums catch a
// change anywhere in the list, and the single values help to tell whether it lies at the start, in
// the middle or in the flushed end.
struct DerivativeGolden
{
    size_t count;
    // How many of the count results came from Finalize. With 0 flushed, lastStreamed and last are
    // the same element, as in the first row.
    size_t flushed;
    double sumX;
    double sumY;
    double first;
    double middle;
    double lastStreamed;
    double last;
};

const size_t kDerivativeSamples = 5000;

// Each row belongs to the configuration at the same index in kDerivativeCases and holds for
// kDerivativeSamples samples only, so changing that number invalidates the whole table.
const DerivativeGolden kDerivatives[] = {
    {4996, 0, 0x1.863ffa3377996p+13, 0x1.2739a693f4f66p+10, 0x1.843dd6d066fep+6, -0x1.aaf7e335bfb4fp+5, -0x1.b81c4117892dep+2, -0x1.b81c4117892dep+2},
    {4995, 1, 0x1.863ff5f7c551fp+13, 0x1.e1c431fe78758p+9, 0x1.74b3f68ca3806p+4, -0x1.0438ea5551162p+4, 0x1.adc1ca0cb5fddp+4, -0x1.b81c4117892dep+2},
    {4996, 2, 0x1.863ffa1ecce21p+13, 0x1.13bcafa816329p+10, 0x1.843dd6d066fep+6, -0x1.4b0e183c3cba2p+3, 0x1.5fe5f6bb47d8ep+5, -0x1.b81c4117892dep+2},
    {4993, 3, 0x1.863fed38fb205p+13, 0x1.e1898d21fb6e7p+9, 0x1.17e5bd3334356p+3, 0x1.8f690cf89b734p+4, 0x1.db4d36399eeaap+5, -0x1.b81c4117892dep+2},
    {4996, 4, 0x1.863ffa0f43d6ap+13, 0x1.1890479562cb9p+10, 0x1.843dd6d066fep+6, 0x1.1bc46b892c662p+4, 0x1.5afa92be078f5p+5, -0x1.b81c4117892dep+2},
    {4999, 1, 0x1.867bf793bbad4p+13, 0x1.2892fd5d921e3p+10, -0x1.9ea11b9ed73f6p+4, 0x1.b6e9d13a36244p+3, 0x1.14251065751b9p+4, 0x1.4e25ee3e6dbb5p+2},
    {4987, 11, 0x1.86676e742d4ffp+13, 0x1.a53150777cf53p+9, 0x1.52f453a98f8ecp+4, 0x1.4e18859cf1486p+4, 0x1.3966ae1c005d6p+4, 0x1.362afad35a729p+5},
    {4995, 3, 0x1.8667f1d8fdf05p+13, 0x1.00baedb777736p+10, 0x1.17d80302225p+3, 0x1.35ef197dee68ep+4, 0x1.f82d5ade010cbp+4, 0x1.362afad35a729p+5},
    {4998, 62, 0x1.8667f4a32f7cp+13, 0x1.84fcaf022d22ep+10, 0x1.e678fdf006338p+3, 0x1.586a59146fe1dp+2, 0x1.0a77fce524f23p+2, 0x1.362afad35a729p+5},
    {4998, 5, 0x1.86681167ed96ap+13, 0x1.22cfefb1de6ffp+10, 0x1.e678fdf006338p+3, 0x1.4a506fdb91402p+2, 0x1.31d22bdee06a2p+5, 0x1.362afad35a729p+5},
    {4998, 0, 0x1.8667f8bc16562p+13, 0x1.38b244d99b778p+10, 0x1.e678fdf006338p+3, -0x1.2acfb3743b043p+5, 0x1.362afad35a729p+5, 0x1.362afad35a729p+5},
    {4999, 2, 0x1.867bf7769f47ep+13, -0x1.6339ba2dd615p+17, 0x1.076569a8b016fp+10, -0x1.6d5eceea360cfp+7, 0x1.e9edd17369987p+3, -0x1.9548e7de0010bp+6},
    {4988, 8, 0x1.863f9ddb2f57fp+13, 0x1.a158edcb68a6ep+9, 0x1.283b91ed6f0d2p+4, 0x1.144ce711e5b5fp+4, 0x1.35510d9b20cdfp+4, 0x1.b91ce6ab87f87p+1},
};

} // namespace

TEST(NumericsGolden, SpectraOfTheSample)
{
    for (const SpectrumGolden& g : kSpectra) {
        const std::vector<double> data = Spectrum(g.samples);
        const size_t last = g.samples / 2 + 1;
        // The range starts after slot 0, whose peak index would otherwise exceed the amplitudes
        // and loosen the tolerance. It ends one past the Nyquist entry and so leaves out the
        // leftovers above it.
        const double largest = *std::max_element(data.begin() + 1, data.begin() + long(last) + 1);
        const double tolerance = 1e-12 * largest;
        EXPECT_EQ(data[0], g.peak) << g.samples;
        double sum = 0.0, weighted = 0.0;
        for (size_t j = 1; j <= last; ++j) {
            sum += data[j];
            weighted += double(j) * data[j];
        }
        // Each of the last entries may be off by one tolerance, so the sum may be off by last
        // times that. In the weighted sum an error is multiplied by an index of up to last, which
        // adds a second factor.
        EXPECT_NEAR(sum, g.sum, tolerance * double(last)) << g.samples;
        EXPECT_NEAR(weighted, g.weightedSum, tolerance * double(last) * double(last)) << g.samples;
        for (const auto& entry : g.entries)
            EXPECT_NEAR(data[entry.first], entry.second, tolerance) << g.samples << " at " << entry.first;
    }
}

namespace {

// The golden values of every case, the samples given chunk at a time (0: one per call).
void ExpectGoldenDerivatives(size_t chunk)
{
    // The tables are paired by index, so unequal lengths would read past the end of one or leave
    // cases unchecked.
    ASSERT_EQ(std::size(kDerivativeCases), std::size(kDerivatives));
    for (size_t i = 0; i < std::size(kDerivativeCases); ++i) {
        const DerivativeCase& c = kDerivativeCases[i];
        const DerivativeGolden& g = kDerivatives[i];
        // Adds the chunk size to the failure messages, which otherwise name just the case.
        SCOPED_TRACE(chunk);
        size_t flushed = 0;
        const std::vector<ZPointEx<double>> r = Derivatives(c, kDerivativeSamples, &flushed, chunk);
        // Stops here on a wrong length, since the accesses to the front, middle and back below
        // rely on a list of the expected size.
        ASSERT_EQ(r.size(), g.count) << "case " << i;
        EXPECT_EQ(flushed, g.flushed) << "case " << i;
        double sumX = 0.0, sumY = 0.0;
        for (const ZPointEx<double>& p : r) {
            // Added in list order with plain doubles: another order could round differently and
            // break the exact comparison below.
            sumX += p.x;
            sumY += p.y;
        }
        // The arithmetic is done in the same order, so the values are exact.
        EXPECT_EQ(sumX, g.sumX) << "case " << i;
        EXPECT_EQ(sumY, g.sumY) << "case " << i;
        EXPECT_EQ(r.front().y, g.first) << "case " << i;
        EXPECT_EQ(r[r.size() / 2].y, g.middle) << "case " << i;
        // Steps back over the flushed results. With 4995 results and 1 flushed this is index 4993,
        // the last one that came while samples were still arriving.
        EXPECT_EQ(r[r.size() - flushed - 1].y, g.lastStreamed) << "case " << i;
        EXPECT_EQ(r.back().y, g.last) << "case " << i;
    }
}

} // namespace

TEST(NumericsGolden, DerivativesOfTheSample)
{
    // Zero selects the call that takes a single sample, so this test covers CalculateDerivative
    // and the chunked ones cover CalculateDerivatives.
    ExpectGoldenDerivatives(0);
}

// The parameter is the number of samples given to each call.
class DerivativeChunks : public ::testing::TestWithParam<size_t>
{
};

// The samples given in chunks: a chunk shorter than the widest window, one of
// a prime length, one of several windows and the whole sample at once.
TEST_P(DerivativeChunks, DerivativesOfTheSample)
{
    ExpectGoldenDerivatives(GetParam());
}

// A chunk of 1 is not the same as 0 above: it sends single samples through the array call. The
// same golden rows serve every size, so results must not depend on how the input is cut up.
INSTANTIATE_TEST_SUITE_P(NumericsGolden, DerivativeChunks, ::testing::Values(size_t(1), size_t(3), size_t(13), size_t(997),
                                                                         kDerivativeSamples));
