#include "Numerics/FastFourierTransform.h"
#include "System/ZCpuFeatures.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <list>
#include <mutex>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

// A complex value (re, im) held as one SSE2 register where there is one.
// Products and sums act on both parts alike, so a complex product is built
// as (wr, wr) * (re, im) + (-wi, wi) * (im, re): adding the product with the
// negated factor gives exactly the difference the scalar form takes.
#if defined(__SSE2__)
using Pair = __m128d;
inline Pair Load(const double* p) { return _mm_loadu_pd(p); }
inline void Store(double* p, Pair v) { _mm_storeu_pd(p, v); }
inline Pair Add(Pair a, Pair b) { return _mm_add_pd(a, b); }
inline Pair Sub(Pair a, Pair b) { return _mm_sub_pd(a, b); }
inline Pair Mul(Pair a, Pair b) { return _mm_mul_pd(a, b); }
inline Pair Swap(Pair a) { return _mm_shuffle_pd(a, a, 1); }
#else
struct Pair
{
    double re;
    double im;
};
inline Pair Load(const double* p) { return {p[0], p[1]}; }
inline void Store(double* p, Pair v)
{
    p[0] = v.re;
    p[1] = v.im;
}
inline Pair Add(Pair a, Pair b) { return {a.re + b.re, a.im + b.im}; }
inline Pair Sub(Pair a, Pair b) { return {a.re - b.re, a.im - b.im}; }
inline Pair Mul(Pair a, Pair b) { return {a.re * b.re, a.im * b.im}; }
inline Pair Swap(Pair a) { return {a.im, a.re}; }
#endif

// Twiddle factors k = 0 ... count - 1 as the pairs their products take:
// real + 2k holds (wr, wr) and imag + 2k holds (-wi, wi), so the factors of
// neighbouring butterflies lie side by side.
struct Factors
{
    const double* real;
    const double* imag;
};

// w * b, with tr = wr br - wi bi and ti = wr bi + wi br.
inline Pair Rotated(const double* wr, const double* wi, Pair b)
{
    return Add(Mul(Load(wr), b), Mul(Load(wi), Swap(b)));
}

// Twiddle factors, made once per stage or length and kept for the life of
// the program. They come from the recurrence the factors were always
// advanced with, so each butterfly computes what it did when the factors
// were advanced in the loop.
class TwiddleTables
{
public:
    // The mmax / 2 factors of the butterfly stage of span mmax (in doubles).
    Factors Butterflies(unsigned long mmax)
    {
        const unsigned long count = mmax / 2;
        return Get(mButterflies[Log2(mmax)], count, [mmax, count](double* real, double* imag) {
            const double theta = 6.28318530717959 / double(mmax);
            const double half = std::sin(0.5 * theta);
            const double wpr = -2.0 * half * half;
            const double wpi = std::sin(theta);
            double wr = 1.0;
            double wi = 0.0;
            for (unsigned long k = 0; k < count; ++k) {
                Put(real, imag, k, wr, wi);
                Rotate(wr, wi, wpr, wpi);
            }
        });
    }

    // The factors of the real-input split of n samples, for i = 2 ... n / 4
    // at i - 2.
    Factors Split(unsigned long n)
    {
        const unsigned long count = (n >> 2) - 1;
        return Get(mSplits[Log2(n)], count, [n](double* real, double* imag) {
            const double theta = 3.141592653589793 / double(n >> 1);
            const double half = std::sin(0.5 * theta);
            const double wpr = -2.0 * half * half;
            const double wpi = std::sin(theta);
            double wr = 1.0 + wpr;
            double wi = wpi;
            for (unsigned long i = 2; i <= (n >> 2); ++i) {
                Put(real, imag, i - 2, wr, wi);
                Rotate(wr, wi, wpr, wpi);
            }
        });
    }

private:
    static const int kSlots = 64;

    static void Put(double* real, double* imag, unsigned long k, double wr, double wi)
    {
        real[2 * k] = wr;
        real[2 * k + 1] = wr;
        imag[2 * k] = -wi;
        imag[2 * k + 1] = wi;
    }

    template <typename Fill>
    Factors Get(std::atomic<const double*>& slot, unsigned long count, Fill fill)
    {
        const double* table = slot.load(std::memory_order_acquire);
        if (!table) {
            std::lock_guard<std::mutex> lock(mMutex);
            table = slot.load(std::memory_order_relaxed);
            if (!table) {
                // Aligned to a cache line, so that no load of a factor
                // straddles two.
                mOwned.emplace_back(4 * count + 8);
                double* owned = mOwned.back().data();
                while (reinterpret_cast<std::uintptr_t>(owned) % 64 != 0)
                    ++owned;
                fill(owned, owned + 2 * count);
                table = owned;
                slot.store(table, std::memory_order_release);
            }
        }
        return Factors{table, table + 2 * count};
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

// The butterfly (a, b) -> (a + w b, a - w b).
inline void Butterfly(Pair& a, Pair& b, const double* wr, const double* wi)
{
    const Pair t = Rotated(wr, wi, b);
    b = Sub(a, t);
    a = Add(a, t);
}

// The same with the factor's pairs at hand.
inline void Butterfly(Pair& a, Pair& b, Pair wr, Pair wi)
{
    const Pair t = Add(Mul(wr, b), Mul(wi, Swap(b)));
    b = Sub(a, t);
    a = Add(a, t);
}

// Four points through the stage of span mmax (factor k of w1, pairing 0-1
// and 2-3) and then the stage of span 2 mmax (factors k and k + mmax / 2 of
// w2, pairing 0-2 and 1-3); m = 2k.
inline void TwoStages(Pair& p0, Pair& p1, Pair& p2, Pair& p3, Factors w1, Factors w2, unsigned long m,
                      unsigned long mmax)
{
    Butterfly(p0, p1, w1.real + m, w1.imag + m);
    Butterfly(p2, p3, w1.real + m, w1.imag + m);
    Butterfly(p0, p2, w2.real + m, w2.imag + m);
    Butterfly(p1, p3, w2.real + m + mmax, w2.imag + m + mmax);
}

// One butterfly stage of span mmax over the whole blocks of 2 mmax doubles in
// data[first ... last - 1], block after block.
void ButterflyStage(double* data, unsigned long first, unsigned long last, unsigned long mmax, Factors w)
{
    const unsigned long step = mmax << 1;
    for (unsigned long block = first; block < last; block += step) {
        double* a = data + block;
        double* b = a + mmax;
        for (unsigned long m = 0; m < mmax; m += 2) {
            Pair pa = Load(a + m);
            Pair pb = Load(b + m);
            Butterfly(pa, pb, w.real + m, w.imag + m);
            Store(a + m, pa);
            Store(b + m, pb);
        }
    }
}

// The stages of span mmax and 2 mmax in one sweep over blocks of 4 mmax
// doubles: each group of four points goes through both while it is at hand.
// Every butterfly does the arithmetic it does in its own stage.
void ButterflyStagePair(double* data, unsigned long first, unsigned long last, unsigned long mmax, Factors w1,
                        Factors w2)
{
    const unsigned long step = mmax << 2;
    for (unsigned long block = first; block < last; block += step) {
        double* p0 = data + block;
        double* p1 = p0 + mmax;
        double* p2 = p1 + mmax;
        double* p3 = p2 + mmax;
        for (unsigned long m = 0; m < mmax; m += 2) {
            Pair r0 = Load(p0 + m);
            Pair r1 = Load(p1 + m);
            Pair r2 = Load(p2 + m);
            Pair r3 = Load(p3 + m);
            TwoStages(r0, r1, r2, r3, w1, w2, m, mmax);
            Store(p0 + m, r0);
            Store(p1 + m, r1);
            Store(p2 + m, r2);
            Store(p3 + m, r3);
        }
    }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define OSTRANA_FFT_AVX 1
#endif

#if OSTRANA_FFT_AVX
// The same butterflies two at a time in AVX registers, for machines that
// have AVX2 and fused multiply-add: (re, im) of butterfly m and of butterfly
// m + 2 side by side, each lane taking the product with the factor's real
// part and the sum in one rounding (the last bits then differ from the
// two-lane form's).
#define OSTRANA_AVX __attribute__((target("avx2,fma")))

OSTRANA_AVX inline void ButterflyAvx(__m256d& a, __m256d& b, const double* wr, const double* wi)
{
    const __m256d t = _mm256_fmadd_pd(_mm256_loadu_pd(wr), b,
                                      _mm256_mul_pd(_mm256_loadu_pd(wi), _mm256_permute_pd(b, 5)));
    b = _mm256_sub_pd(a, t);
    a = _mm256_add_pd(a, t);
}

// ButterflyStage for mmax >= 4.
OSTRANA_AVX void ButterflyStageAvx(double* data, unsigned long first, unsigned long last, unsigned long mmax,
                                   Factors w)
{
    const unsigned long step = mmax << 1;
    for (unsigned long block = first; block < last; block += step) {
        double* a = data + block;
        double* b = a + mmax;
        for (unsigned long m = 0; m < mmax; m += 4) {
            __m256d pa = _mm256_loadu_pd(a + m);
            __m256d pb = _mm256_loadu_pd(b + m);
            ButterflyAvx(pa, pb, w.real + m, w.imag + m);
            _mm256_storeu_pd(a + m, pa);
            _mm256_storeu_pd(b + m, pb);
        }
    }
    _mm256_zeroupper();
}

// ButterflyStagePair for mmax >= 4.
OSTRANA_AVX void ButterflyStagePairAvx(double* data, unsigned long first, unsigned long last, unsigned long mmax,
                                       Factors w1, Factors w2)
{
    const unsigned long step = mmax << 2;
    for (unsigned long block = first; block < last; block += step) {
        double* p0 = data + block;
        double* p1 = p0 + mmax;
        double* p2 = p1 + mmax;
        double* p3 = p2 + mmax;
        for (unsigned long m = 0; m < mmax; m += 4) {
            __m256d r0 = _mm256_loadu_pd(p0 + m);
            __m256d r1 = _mm256_loadu_pd(p1 + m);
            __m256d r2 = _mm256_loadu_pd(p2 + m);
            __m256d r3 = _mm256_loadu_pd(p3 + m);
            ButterflyAvx(r0, r1, w1.real + m, w1.imag + m);
            ButterflyAvx(r2, r3, w1.real + m, w1.imag + m);
            ButterflyAvx(r0, r2, w2.real + m, w2.imag + m);
            ButterflyAvx(r1, r3, w2.real + m + mmax, w2.imag + m + mmax);
            _mm256_storeu_pd(p0 + m, r0);
            _mm256_storeu_pd(p1 + m, r1);
            _mm256_storeu_pd(p2 + m, r2);
            _mm256_storeu_pd(p3 + m, r3);
        }
    }
    _mm256_zeroupper();
}

// The stages of span mmax, 2 mmax and 4 mmax in one sweep over blocks of
// 8 mmax doubles, for mmax >= 4.
OSTRANA_AVX void ButterflyStageTripleAvx(double* data, unsigned long first, unsigned long last, unsigned long mmax,
                                         Factors w1, Factors w2, Factors w3)
{
    const unsigned long step = mmax << 3;
    for (unsigned long block = first; block < last; block += step) {
        double* p = data + block;
        for (unsigned long m = 0; m < mmax; m += 4) {
            double* q = p + m;
            __m256d r0 = _mm256_loadu_pd(q);
            __m256d r1 = _mm256_loadu_pd(q + mmax);
            __m256d r2 = _mm256_loadu_pd(q + 2 * mmax);
            __m256d r3 = _mm256_loadu_pd(q + 3 * mmax);
            __m256d r4 = _mm256_loadu_pd(q + 4 * mmax);
            __m256d r5 = _mm256_loadu_pd(q + 5 * mmax);
            __m256d r6 = _mm256_loadu_pd(q + 6 * mmax);
            __m256d r7 = _mm256_loadu_pd(q + 7 * mmax);
            ButterflyAvx(r0, r1, w1.real + m, w1.imag + m);
            ButterflyAvx(r2, r3, w1.real + m, w1.imag + m);
            ButterflyAvx(r4, r5, w1.real + m, w1.imag + m);
            ButterflyAvx(r6, r7, w1.real + m, w1.imag + m);
            ButterflyAvx(r0, r2, w2.real + m, w2.imag + m);
            ButterflyAvx(r1, r3, w2.real + m + mmax, w2.imag + m + mmax);
            ButterflyAvx(r4, r6, w2.real + m, w2.imag + m);
            ButterflyAvx(r5, r7, w2.real + m + mmax, w2.imag + m + mmax);
            ButterflyAvx(r0, r4, w3.real + m, w3.imag + m);
            ButterflyAvx(r1, r5, w3.real + m + mmax, w3.imag + m + mmax);
            ButterflyAvx(r2, r6, w3.real + m + 2 * mmax, w3.imag + m + 2 * mmax);
            ButterflyAvx(r3, r7, w3.real + m + 3 * mmax, w3.imag + m + 3 * mmax);
            _mm256_storeu_pd(q, r0);
            _mm256_storeu_pd(q + mmax, r1);
            _mm256_storeu_pd(q + 2 * mmax, r2);
            _mm256_storeu_pd(q + 3 * mmax, r3);
            _mm256_storeu_pd(q + 4 * mmax, r4);
            _mm256_storeu_pd(q + 5 * mmax, r5);
            _mm256_storeu_pd(q + 6 * mmax, r6);
            _mm256_storeu_pd(q + 7 * mmax, r7);
        }
    }
    _mm256_zeroupper();
}

// The amplitudes 2 sqrt(re re + im im) / n of pairs j ... into data[j] ...,
// four at a time while four remain up to last, as in ComputeSpectrum; keeps
// the largest in lanes and returns the next j.
OSTRANA_AVX unsigned long AmplitudesAvx(double* data, unsigned long j, unsigned long last, double inverse,
                                        double& largest)
{
    const __m256d two = _mm256_set1_pd(2.0);
    const __m256d scale = _mm256_set1_pd(inverse);
    __m256d lanes = _mm256_setzero_pd();
    for (; j + 3 <= last; j += 4) {
        const double* p = data + (2 * j - 1);
        // Pairs j and j + 2, and j + 1 and j + 3, so that the unpacking below
        // puts the four in order.
        const __m256d even = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(p)), _mm_loadu_pd(p + 4), 1);
        const __m256d odd = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(p + 2)), _mm_loadu_pd(p + 6), 1);
        const __m256d re = _mm256_unpacklo_pd(even, odd);
        const __m256d im = _mm256_unpackhi_pd(even, odd);
        const __m256d power = _mm256_fmadd_pd(re, re, _mm256_mul_pd(im, im));
        const __m256d amplitude = _mm256_mul_pd(_mm256_mul_pd(two, _mm256_sqrt_pd(power)), scale);
        _mm256_storeu_pd(data + j, amplitude);
        lanes = _mm256_max_pd(amplitude, lanes);
    }
    double four[4];
    _mm256_storeu_pd(four, lanes);
    _mm256_zeroupper();
    for (int k = 0; k < 4; ++k)
        largest = four[k] > largest ? four[k] : largest;
    return j;
}

// The split steps i ... of ComputeSpectrum two at a time while two remain up
// to the last step n / 4: the pairs of steps i and i + 1 side by side, the
// high pairs (which lie the other way round in memory) swapped into place.
// Returns the next step.
OSTRANA_AVX unsigned long SplitAvx(double* data, unsigned long n, unsigned long i, Factors w)
{
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d halves = _mm256_set_pd(-0.5, 0.5, -0.5, 0.5);
    const __m256d negateIm = _mm256_set_pd(-0.0, 0.0, -0.0, 0.0);
    const __m256d negateRe = _mm256_set_pd(0.0, -0.0, 0.0, -0.0);
    for (; i + 1 <= (n >> 2); i += 2) {
        double* low = data + (i + i - 1);
        double* high = data + (n + 1 - (i + i));
        const __m256d a = _mm256_loadu_pd(low);
        const __m256d highPairs = _mm256_loadu_pd(high);
        const __m256d b = _mm256_permute2f128_pd(highPairs, highPairs, 1);
        const __m256d sum = _mm256_add_pd(a, b);
        const __m256d difference = _mm256_sub_pd(a, b);
        const __m256d h1 = _mm256_mul_pd(half, _mm256_shuffle_pd(sum, difference, 10));
        const __m256d h2 = _mm256_mul_pd(halves, _mm256_shuffle_pd(sum, difference, 5));
        const __m256d h2Swapped = _mm256_permute_pd(h2, 5);
        const __m256d wr = _mm256_loadu_pd(w.real + 2 * (i - 2));
        const __m256d wi = _mm256_loadu_pd(w.imag + 2 * (i - 2));
        const __m256d wiBoth = _mm256_unpackhi_pd(wi, wi);
        _mm256_storeu_pd(low, _mm256_fmadd_pd(wi, h2Swapped, _mm256_fmadd_pd(wr, h2, h1)));
        const __m256d out = _mm256_fmadd_pd(wiBoth, h2Swapped,
                                            _mm256_fmadd_pd(_mm256_xor_pd(wr, negateRe), h2,
                                                            _mm256_xor_pd(h1, negateIm)));
        _mm256_storeu_pd(high, _mm256_permute2f128_pd(out, out, 1));
    }
    _mm256_zeroupper();
    return i;
}

#endif

// Stages whose blocks fit this many doubles run block by block while the
// block stays in the first-level cache; wider stages sweep the whole array.
const unsigned long kCacheBlock = 4096;

// Swaps complex point i (0-based, at data[2i + 1]) with the point at the
// bit-reversed index, for transforms too short for the tiled reordering.
void BitReverse(double* data, unsigned long nn)
{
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
}

// The bit-reversal reordering of nn >= 16 points together with the first two
// butterfly stages. An index splits into two high bits h, middle bits m and
// two low bits l; its reverse is (rev l, rev m, rev h). The sixteen points of
// a middle value m (four runs of four) hence fill, reordered, the four runs
// of rev m, each run being a group of the first two stages; so each pair
// (m, rev m) is loaded once, and every group goes through both stages before
// it is stored.
void BitReverseWithFirstStages(double* data, unsigned long nn, Factors w1, Factors w2)
{
    const int bits = Log2(nn);
    const int middleBits = bits - 4;
    const unsigned long middleCount = 1ul << middleBits;
    const int highShift = bits - 2;
    double* const points = data + 1;
    const auto at = [points, highShift](unsigned long high, unsigned long middle) {
        return points + 2 * ((high << highShift) | (middle << 2));
    };
    // The factors, held apart from the data they are used on.
    const Pair w1r = Load(w1.real);
    const Pair w1i = Load(w1.imag);
    const Pair w2r = Load(w2.real);
    const Pair w2i = Load(w2.imag);
    const Pair w2br = Load(w2.real + 2);
    const Pair w2bi = Load(w2.imag + 2);
    // Reversing two bits: 0 1 2 3 -> 0 2 1 3.
    static const int kReverse2[4] = {0, 2, 1, 3};
    // The groups of rev m from the tile of m: group h' takes, in order, the
    // points (l = rev h') of the runs h = 0, 2, 1, 3.
    const auto scatter = [&](const Pair (&tile)[4][4], unsigned long target) {
        for (int h = 0; h < 4; ++h) {
            const int l = kReverse2[h];
            Pair q0 = tile[0][l];
            Pair q1 = tile[2][l];
            Pair q2 = tile[1][l];
            Pair q3 = tile[3][l];
            Butterfly(q0, q1, w1r, w1i);
            Butterfly(q2, q3, w1r, w1i);
            Butterfly(q0, q2, w2r, w2i);
            Butterfly(q1, q3, w2br, w2bi);
            double* out = at(h, target);
            Store(out, q0);
            Store(out + 2, q1);
            Store(out + 4, q2);
            Store(out + 6, q3);
        }
    };
    const auto gather = [&](Pair (&tile)[4][4], unsigned long middle) {
        for (int h = 0; h < 4; ++h) {
            const double* in = at(h, middle);
            for (int l = 0; l < 4; ++l)
                tile[h][l] = Load(in + 2 * l);
        }
    };

    unsigned long reversed = 0;
    for (unsigned long middle = 0; middle < middleCount; ++middle) {
        if (reversed == middle) {
            Pair tile[4][4];
            gather(tile, middle);
            scatter(tile, middle);
        } else if (reversed > middle) {
            Pair tile[4][4];
            Pair partner[4][4];
            gather(tile, middle);
            gather(partner, reversed);
            scatter(tile, reversed);
            scatter(partner, middle);
        }
        // Next reversed value: add one at the top bit, carrying downwards.
        unsigned long bit = middleCount >> 1;
        while (bit && (reversed & bit)) {
            reversed ^= bit;
            bit >>= 1;
        }
        reversed |= bit;
    }
}

#if OSTRANA_FFT_AVX
// BitReverseWithFirstStages with two groups side by side in AVX registers:
// each run of a tile loads as two registers, points (0, 1) and (2, 3), so
// half 0 of the runs holds the groups of h' = 0 and 2 and half 1 those of
// h' = 1 and 3 (the points l = rev h').
struct FirstStagesAvx
{
    __m256d w1r, w1i, w2r, w2i, w2br, w2bi;
    double* points;
    int highShift;
};

OSTRANA_AVX inline void ButterflyAvx(__m256d& a, __m256d& b, __m256d wr, __m256d wi)
{
    const __m256d t = _mm256_fmadd_pd(wr, b, _mm256_mul_pd(wi, _mm256_permute_pd(b, 5)));
    b = _mm256_sub_pd(a, t);
    a = _mm256_add_pd(a, t);
}

OSTRANA_AVX inline double* RunAt(const FirstStagesAvx& f, unsigned long high, unsigned long middle)
{
    return f.points + 2 * ((high << f.highShift) | (middle << 2));
}

OSTRANA_AVX inline void GatherAvx(const FirstStagesAvx& f, __m256d (&tile)[4][2], unsigned long middle)
{
    for (int h = 0; h < 4; ++h) {
        const double* in = RunAt(f, h, middle);
        tile[h][0] = _mm256_loadu_pd(in);
        tile[h][1] = _mm256_loadu_pd(in + 4);
    }
}

OSTRANA_AVX inline void ScatterAvx(const FirstStagesAvx& f, const __m256d (&tile)[4][2], unsigned long target)
{
    for (int half = 0; half < 2; ++half) {
        __m256d q0 = tile[0][half];
        __m256d q1 = tile[2][half];
        __m256d q2 = tile[1][half];
        __m256d q3 = tile[3][half];
        ButterflyAvx(q0, q1, f.w1r, f.w1i);
        ButterflyAvx(q2, q3, f.w1r, f.w1i);
        ButterflyAvx(q0, q2, f.w2r, f.w2i);
        ButterflyAvx(q1, q3, f.w2br, f.w2bi);
        double* first = RunAt(f, half, target);
        double* second = RunAt(f, half + 2, target);
        _mm256_storeu_pd(first, _mm256_permute2f128_pd(q0, q1, 0x20));
        _mm256_storeu_pd(first + 4, _mm256_permute2f128_pd(q2, q3, 0x20));
        _mm256_storeu_pd(second, _mm256_permute2f128_pd(q0, q1, 0x31));
        _mm256_storeu_pd(second + 4, _mm256_permute2f128_pd(q2, q3, 0x31));
    }
}

OSTRANA_AVX void BitReverseWithFirstStagesAvx(double* data, unsigned long nn, Factors w1, Factors w2)
{
    const int bits = Log2(nn);
    const unsigned long middleCount = 1ul << (bits - 4);
    const auto both = [](const double* pair) { return _mm_loadu_pd(pair); };
    FirstStagesAvx f;
    f.w1r = _mm256_set_m128d(both(w1.real), both(w1.real));
    f.w1i = _mm256_set_m128d(both(w1.imag), both(w1.imag));
    f.w2r = _mm256_set_m128d(both(w2.real), both(w2.real));
    f.w2i = _mm256_set_m128d(both(w2.imag), both(w2.imag));
    f.w2br = _mm256_set_m128d(both(w2.real + 2), both(w2.real + 2));
    f.w2bi = _mm256_set_m128d(both(w2.imag + 2), both(w2.imag + 2));
    f.points = data + 1;
    f.highShift = bits - 2;

    unsigned long reversed = 0;
    for (unsigned long middle = 0; middle < middleCount; ++middle) {
        if (reversed == middle) {
            __m256d tile[4][2];
            GatherAvx(f, tile, middle);
            ScatterAvx(f, tile, middle);
        } else if (reversed > middle) {
            __m256d tile[4][2];
            __m256d partner[4][2];
            GatherAvx(f, tile, middle);
            GatherAvx(f, partner, reversed);
            ScatterAvx(f, tile, reversed);
            ScatterAvx(f, partner, middle);
        }
        unsigned long bit = middleCount >> 1;
        while (bit && (reversed & bit)) {
            reversed ^= bit;
            bit >>= 1;
        }
        reversed |= bit;
    }
    _mm256_zeroupper();
}
#endif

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
    TwiddleTables& twiddles = Twiddles();

    unsigned long firstSpan = 2;
    if (nn >= 16) {
#if OSTRANA_FFT_AVX
        if (ZCpuFeatures::HasAvx2Fma())
            BitReverseWithFirstStagesAvx(data, nn, twiddles.Butterflies(2), twiddles.Butterflies(4));
        else
#endif
            BitReverseWithFirstStages(data, nn, twiddles.Butterflies(2), twiddles.Butterflies(4));
        firstSpan = 8;
    } else {
        BitReverse(data, nn);
    }

    // Danielson-Lanczos butterflies, every stage swept in memory order, two
    // stages a sweep; where their number is odd, the first three go in one
    // (not more: eight points a power of two apart compete for the same
    // cache sets once the span is wide).
#if OSTRANA_FFT_AVX
    const bool avx = ZCpuFeatures::HasAvx2Fma();
#endif
    const auto stages = [&](unsigned long first, unsigned long last, unsigned long from, unsigned long to) {
        unsigned long mmax = from;
        while (to > mmax) {
            const int left = Log2(to) - Log2(mmax);
#if OSTRANA_FFT_AVX
            if (avx && mmax >= 4) {
                if (left >= 3 && left % 2 == 1) {
                    ButterflyStageTripleAvx(data, first, last, mmax, twiddles.Butterflies(mmax),
                                            twiddles.Butterflies(mmax << 1), twiddles.Butterflies(mmax << 2));
                    mmax <<= 3;
                } else if (left >= 2) {
                    ButterflyStagePairAvx(data, first, last, mmax, twiddles.Butterflies(mmax),
                                          twiddles.Butterflies(mmax << 1));
                    mmax <<= 2;
                } else {
                    ButterflyStageAvx(data, first, last, mmax, twiddles.Butterflies(mmax));
                    mmax <<= 1;
                }
                continue;
            }
#endif
            if (left >= 2) {
                ButterflyStagePair(data, first, last, mmax, twiddles.Butterflies(mmax), twiddles.Butterflies(mmax << 1));
                mmax <<= 2;
            } else {
                ButterflyStage(data, first, last, mmax, twiddles.Butterflies(mmax));
                mmax <<= 1;
            }
        }
    };
    const unsigned long block = n < kCacheBlock ? n : kCacheBlock;
    for (unsigned long start = 1; start <= n; start += block)
        stages(start, start + block, firstSpan, block);
    stages(1, n + 1, block, n);
    return true;
}

bool FastFourierTransform::ComputeSpectrum(double* data, unsigned long n)
{
    if (!data || n < 4 || !IsPowerOfTwo(n))
        return false;

    // The n real samples as n/2 complex points, then the split that turns
    // their transform into the transform of the real sequence. With the pair
    // (d1, d2) at i1 and (d3, d4) at i3:
    //   h1 = (c1 (d1 + d3), c1 (d2 - d4)), h2 = (-c2 (d2 + d4), c2 (d1 - d3)),
    //   (d1, d2) = h1 + w h2, (d3, d4) = (h1r, -h1i) + w' h2 with w' = (-wr, wi)
    // taken as sums of the same products in the same order (fused where the
    // processor has fused multiply-add).
    FFT(data, n >> 1);
    const double c1 = 0.5;
    const double c2 = -0.5;
    const Factors w = Twiddles().Split(n);
#if defined(__SSE2__)
    const __m128d half = _mm_set1_pd(c1);
    const __m128d halves = _mm_set_pd(c2, -c2);
    const __m128d negateIm = _mm_set_pd(-0.0, 0.0);
    const __m128d negateRe = _mm_set_pd(0.0, -0.0);
    unsigned long i = 2;
#if OSTRANA_FFT_AVX
    if (ZCpuFeatures::HasAvx2Fma())
        i = SplitAvx(data, n, i, w);
#endif
    for (; i <= (n >> 2); ++i) {
        double* low = data + (i + i - 1);
        double* high = data + (n + 3 - (i + i));
        const __m128d a = _mm_loadu_pd(low);
        const __m128d b = _mm_loadu_pd(high);
        const __m128d sum = _mm_add_pd(a, b);
        const __m128d difference = _mm_sub_pd(a, b);
        const __m128d h1 = _mm_mul_pd(half, _mm_shuffle_pd(sum, difference, 2));
        const __m128d h2 = _mm_mul_pd(halves, _mm_shuffle_pd(sum, difference, 1));
        const __m128d h2Swapped = _mm_shuffle_pd(h2, h2, 1);
        const __m128d wr = _mm_loadu_pd(w.real + 2 * (i - 2));
        const __m128d wi = _mm_loadu_pd(w.imag + 2 * (i - 2));
        const __m128d wiBoth = _mm_unpackhi_pd(wi, wi);
        _mm_storeu_pd(low, _mm_add_pd(_mm_add_pd(h1, _mm_mul_pd(wr, h2)), _mm_mul_pd(wi, h2Swapped)));
        _mm_storeu_pd(high, _mm_add_pd(_mm_add_pd(_mm_xor_pd(h1, negateIm), _mm_mul_pd(_mm_xor_pd(wr, negateRe), h2)),
                                       _mm_mul_pd(wiBoth, h2Swapped)));
    }
#else
    for (unsigned long i = 2; i <= (n >> 2); ++i) {
        const unsigned long i1 = i + i - 1;
        const unsigned long i2 = i1 + 1;
        const unsigned long i3 = n + 3 - i2;
        const unsigned long i4 = i3 + 1;
        const double wr = w.real[2 * (i - 2)];
        const double wi = w.imag[2 * (i - 2) + 1];
        const double h1r = c1 * (data[i1] + data[i3]);
        const double h1i = c1 * (data[i2] - data[i4]);
        const double h2r = -c2 * (data[i2] + data[i4]);
        const double h2i = c2 * (data[i1] - data[i3]);
        data[i1] = h1r + wr * h2r - wi * h2i;
        data[i2] = h1i + wr * h2i + wi * h2r;
        data[i3] = h1r - wr * h2r + wi * h2i;
        data[i4] = -h1i + wr * h2i + wi * h2r;
    }
#endif
    const double first = data[1];
    const double dc = first + data[2];
    const double nyquist = first - data[2];

    // Amplitudes, written ahead of the pairs still to be read, with the
    // largest above DC kept on the way. n is a power of two, so multiplying
    // by its inverse is exactly dividing by it.
    const double inverse = 1.0 / double(n);
    const unsigned long last = n / 2;
    data[1] = std::fabs(dc) * inverse;
    unsigned long j = 2;
    double largest = 0.0;
#if OSTRANA_FFT_AVX
    if (ZCpuFeatures::HasAvx2Fma())
        j = AmplitudesAvx(data, j, last, inverse, largest);
#endif
#if defined(__SSE2__)
    {
        const __m128d two = _mm_set1_pd(2.0);
        const __m128d scale = _mm_set1_pd(inverse);
        __m128d lanes = _mm_setzero_pd();
        for (; j + 1 <= last; j += 2) {
            const __m128d a = _mm_loadu_pd(data + (2 * j - 1));
            const __m128d b = _mm_loadu_pd(data + (2 * j + 1));
            const __m128d re = _mm_unpacklo_pd(a, b);
            const __m128d im = _mm_unpackhi_pd(a, b);
            const __m128d power = _mm_add_pd(_mm_mul_pd(re, re), _mm_mul_pd(im, im));
            const __m128d amplitude = _mm_mul_pd(_mm_mul_pd(two, _mm_sqrt_pd(power)), scale);
            _mm_storeu_pd(data + j, amplitude);
            // Keeps the lane where the amplitude is not larger (or is NaN),
            // as the comparison below does.
            lanes = _mm_max_pd(amplitude, lanes);
        }
        double both[2];
        _mm_storeu_pd(both, lanes);
        largest = both[0] > largest ? both[0] : largest;
        largest = both[1] > largest ? both[1] : largest;
    }
#endif
    for (; j <= last; ++j) {
        const double re = data[2 * j - 1];
        const double im = data[2 * j];
        data[j] = 2.0 * std::sqrt(re * re + im * im) * inverse;
        largest = data[j] > largest ? data[j] : largest;
    }
    // The Nyquist term, like DC, has no mirror bin to fold in: not doubled.
    data[last + 1] = std::fabs(nyquist) * inverse;

    // The first strictly largest entry: the largest value (which the order
    // of comparing does not change), then where it first occurs.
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

// Offered with FastFourierTransform's interface; only the tests ask for it.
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
