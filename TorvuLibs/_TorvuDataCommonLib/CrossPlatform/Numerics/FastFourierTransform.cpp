#include "Numerics/FastFourierTransform.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <list>
#include <mutex>
#include <utility>
#include <vector>

namespace {

bool IsPowerOfTwo(unsigned long n)
{
    return n != 0 && (n & (n - 1)) == 0;
}

int Log2(unsigned long n)
{
    int bits = 0;
    while (n > 1) {
        n >>= 1;
        ++bits;
    }
    return bits;
}

// Advances the twiddle factor (wr, wi) by the angle whose recurrence
// constants are wpr = -2 sin^2(theta / 2) and wpi = sin(theta).
void Rotate(double& wr, double& wi, double wpr, double wpi)
{
    const double previous = wr;
    wr = previous * wpr - wi * wpi + previous;
    wi = wi * wpr + previous * wpi + wi;
}

// Twiddle factors as (wr, wi) pairs, made once per stage or length and kept
// for the life of the program. They come from the recurrence the factors
// were always advanced with, so each butterfly computes what it did when the
// factors were advanced in the loop.
class TwiddleTables
{
public:
    // The mmax / 2 factors of the butterfly stage of span mmax.
    const double* Butterflies(unsigned long mmax)
    {
        return Get(mButterflies[Log2(mmax)], [mmax](std::vector<double>& table) {
            const double theta = 6.28318530717959 / double(mmax);
            const double half = std::sin(0.5 * theta);
            const double wpr = -2.0 * half * half;
            const double wpi = std::sin(theta);
            double wr = 1.0;
            double wi = 0.0;
            table.resize(mmax);
            for (unsigned long m = 0; m < mmax; m += 2) {
                table[m] = wr;
                table[m + 1] = wi;
                Rotate(wr, wi, wpr, wpi);
            }
        });
    }

    // The factors of the real-input split of n samples, for i = 2 ... n / 4
    // at 2 (i - 2).
    const double* Split(unsigned long n)
    {
        return Get(mSplits[Log2(n)], [n](std::vector<double>& table) {
            const double theta = 3.141592653589793 / double(n >> 1);
            const double half = std::sin(0.5 * theta);
            const double wpr = -2.0 * half * half;
            const double wpi = std::sin(theta);
            double wr = 1.0 + wpr;
            double wi = wpi;
            table.resize(n >> 1);
            for (unsigned long i = 2; i <= (n >> 2); ++i) {
                table[2 * i - 4] = wr;
                table[2 * i - 3] = wi;
                Rotate(wr, wi, wpr, wpi);
            }
        });
    }

private:
    static const int kSlots = 64;

    template <typename Fill>
    const double* Get(std::atomic<const double*>& slot, Fill fill)
    {
        const double* table = slot.load(std::memory_order_acquire);
        if (table)
            return table;
        std::lock_guard<std::mutex> lock(mMutex);
        table = slot.load(std::memory_order_relaxed);
        if (!table) {
            mOwned.emplace_back();
            fill(mOwned.back());
            table = mOwned.back().data();
            slot.store(table, std::memory_order_release);
        }
        return table;
    }

    std::mutex mMutex;
    std::list<std::vector<double>> mOwned;
    std::atomic<const double*> mButterflies[kSlots] = {};
    std::atomic<const double*> mSplits[kSlots] = {};
};

TwiddleTables& Twiddles()
{
    static TwiddleTables tables;
    return tables;
}

// One butterfly stage of span mmax over the whole blocks of 2 mmax doubles in
// data[first ... last - 1], block after block.
inline void ButterflyStage(double* data, unsigned long first, unsigned long last, unsigned long mmax,
                           const double* w)
{
    const unsigned long step = mmax << 1;
    for (unsigned long block = first; block < last; block += step) {
        double* a = data + block;
        double* b = a + mmax;
        for (unsigned long m = 0; m < mmax; m += 2) {
            const double wr = w[m];
            const double wi = w[m + 1];
            const double tr = wr * b[m] - wi * b[m + 1];
            const double ti = wr * b[m + 1] + wi * b[m];
            b[m] = a[m] - tr;
            b[m + 1] = a[m + 1] - ti;
            a[m] += tr;
            a[m + 1] += ti;
        }
    }
}

// The stages of span mmax and 2 mmax in one sweep over blocks of 4 mmax
// doubles: each group of four points goes through both while it is at hand.
// Every butterfly does the arithmetic it does in its own stage.
inline void ButterflyStagePair(double* data, unsigned long first, unsigned long last, unsigned long mmax,
                               const double* w1, const double* w2)
{
    const unsigned long step = mmax << 2;
    for (unsigned long block = first; block < last; block += step) {
        double* p0 = data + block;
        double* p1 = p0 + mmax;
        double* p2 = p1 + mmax;
        double* p3 = p2 + mmax;
        for (unsigned long m = 0; m < mmax; m += 2) {
            double r0 = p0[m], i0 = p0[m + 1];
            double r1 = p1[m], i1 = p1[m + 1];
            double r2 = p2[m], i2 = p2[m + 1];
            double r3 = p3[m], i3 = p3[m + 1];
            {
                const double wr = w1[m];
                const double wi = w1[m + 1];
                double tr = wr * r1 - wi * i1;
                double ti = wr * i1 + wi * r1;
                r1 = r0 - tr;
                i1 = i0 - ti;
                r0 += tr;
                i0 += ti;
                tr = wr * r3 - wi * i3;
                ti = wr * i3 + wi * r3;
                r3 = r2 - tr;
                i3 = i2 - ti;
                r2 += tr;
                i2 += ti;
            }
            {
                const double wr = w2[m];
                const double wi = w2[m + 1];
                const double tr = wr * r2 - wi * i2;
                const double ti = wr * i2 + wi * r2;
                p2[m] = r0 - tr;
                p2[m + 1] = i0 - ti;
                p0[m] = r0 + tr;
                p0[m + 1] = i0 + ti;
            }
            {
                const double wr = w2[m + mmax];
                const double wi = w2[m + mmax + 1];
                const double tr = wr * r3 - wi * i3;
                const double ti = wr * i3 + wi * r3;
                p3[m] = r1 - tr;
                p3[m + 1] = i1 - ti;
                p1[m] = r1 + tr;
                p1[m + 1] = i1 + ti;
            }
        }
    }
}

// Stages whose blocks fit this many doubles run block by block while the
// block stays in the first-level cache; wider stages sweep the whole array.
const unsigned long kCacheBlock = 4096;

// Swaps complex point i (0-based, at data[2i + 1]) with the point at the
// bit-reversed index. With the index split into high bits a, the middle bit
// of an odd width and low bits c, the reversed index has reversed c high,
// the same middle bit and reversed a low; so each pair to swap is visited once
// by running r over the reversed-low values above a, without comparing
// indexes.
void BitReverse(double* data, unsigned long nn)
{
    const int bits = Log2(nn);
    const int half = bits / 2;
    const unsigned long low = 1ul << half;
    const unsigned long middle = bits % 2 ? 2 : 1;
    const unsigned long highShift = half + (bits % 2);
    static const int kMaxHalf = 12;
    unsigned long reversed[1ul << kMaxHalf];
    if (half > kMaxHalf) {
        // Past 2^24 points: the plain reordering loop.
        const unsigned long n = nn << 1;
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
        return;
    }
    reversed[0] = 0;
    for (unsigned long k = 1; k < low; ++k)
        reversed[k] = (reversed[k >> 1] >> 1) | ((k & 1) << (half - 1));
    for (unsigned long mid = 0; mid < middle; ++mid) {
        const unsigned long centre = mid << half;
        for (unsigned long a = 0; a < low; ++a) {
            const unsigned long j0 = centre | reversed[a];
            const unsigned long i0 = (a << highShift) | centre;
            for (unsigned long r = a + 1; r < low; ++r) {
                double* p = data + 2 * (i0 | reversed[r]) + 1;
                double* q = data + 2 * ((r << highShift) | j0) + 1;
                std::swap(p[0], q[0]);
                std::swap(p[1], q[1]);
            }
        }
    }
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

    BitReverse(data, nn);

    // Danielson-Lanczos butterflies, every stage swept in memory order.
    // Stages are taken two at a time where two remain within the range.
    TwiddleTables& twiddles = Twiddles();
    const auto stages = [&twiddles, data](unsigned long first, unsigned long last, unsigned long from,
                                          unsigned long to) {
        unsigned long mmax = from;
        for (; to > (mmax << 1); mmax <<= 2)
            ButterflyStagePair(data, first, last, mmax, twiddles.Butterflies(mmax), twiddles.Butterflies(mmax << 1));
        if (to > mmax)
            ButterflyStage(data, first, last, mmax, twiddles.Butterflies(mmax));
    };
    const unsigned long block = n < kCacheBlock ? n : kCacheBlock;
    for (unsigned long start = 1; start <= n; start += block)
        stages(start, start + block, 2, block);
    stages(1, n + 1, block, n);
    return true;
}

bool FastFourierTransform::ComputeSpectrum(double* data, unsigned long n)
{
    if (!data || n < 4 || !IsPowerOfTwo(n))
        return false;

    // The n real samples as n/2 complex points, then the split that turns
    // their transform into the transform of the real sequence.
    FFT(data, n >> 1);
    const double c1 = 0.5;
    const double c2 = -0.5;
    const double* w = Twiddles().Split(n);
    for (unsigned long i = 2; i <= (n >> 2); ++i) {
        const unsigned long i1 = i + i - 1;
        const unsigned long i2 = i1 + 1;
        const unsigned long i3 = n + 3 - i2;
        const unsigned long i4 = i3 + 1;
        const double wr = w[2 * i - 4];
        const double wi = w[2 * i - 3];
        const double h1r = c1 * (data[i1] + data[i3]);
        const double h1i = c1 * (data[i2] - data[i4]);
        const double h2r = -c2 * (data[i2] + data[i4]);
        const double h2i = c2 * (data[i1] - data[i3]);
        data[i1] = h1r + wr * h2r - wi * h2i;
        data[i2] = h1i + wr * h2i + wi * h2r;
        data[i3] = h1r - wr * h2r + wi * h2i;
        data[i4] = -h1i + wr * h2i + wi * h2r;
    }
    const double first = data[1];
    const double dc = first + data[2];
    const double nyquist = first - data[2];

    // Amplitudes, written ahead of the pairs still to be read. n is a power
    // of two, so multiplying by its inverse is exactly dividing by it.
    const double inverse = 1.0 / double(n);
    const unsigned long last = n / 2;
    data[1] = std::fabs(dc) * inverse;
    for (unsigned long j = 2; j <= last; ++j) {
        const double re = data[2 * j - 1];
        const double im = data[2 * j];
        data[j] = 2.0 * std::sqrt(re * re + im * im) * inverse;
    }
    data[last + 1] = 2.0 * std::fabs(nyquist) * inverse;

    // The first strictly largest entry: the largest value, kept in four
    // independent running maxima, then where it first occurs.
    double lanes[4] = {0.0, 0.0, 0.0, 0.0};
    unsigned long j = 2;
    for (; j + 3 <= last; j += 4) {
        for (int k = 0; k < 4; ++k)
            lanes[k] = data[j + k] > lanes[k] ? data[j + k] : lanes[k];
    }
    for (; j <= last; ++j)
        lanes[0] = data[j] > lanes[0] ? data[j] : lanes[0];
    double largest = lanes[0];
    for (int k = 1; k < 4; ++k)
        largest = lanes[k] > largest ? lanes[k] : largest;
    unsigned long peak = 1;
    if (largest > 0.0) {
        peak = 2;
        while (data[peak] != largest)
            ++peak;
    }
    if (data[last + 1] > largest)
        peak = last + 1;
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
