#pragma once

#include "Values/ZDataValue.h"
#include "System/ZCpuFeatures.h"

#include <QtEndian>

#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && Q_BYTE_ORDER == Q_LITTLE_ENDIAN
#include <immintrin.h>
#define OSTRANA_RECORDS_AVX2 1
#endif

// The 12-byte record of the numeric storages as it lies in their files: the
// state word (u32) and the number (f64), little-endian and unaligned. Inline:
// blocks of records are read and written in the hot loops of every reader.
namespace ZStorageRecord {

constexpr unsigned int kSize = 12;

inline unsigned int Word(const unsigned char* at)
{
    quint32 word;
    std::memcpy(&word, at, sizeof word);
    return qFromLittleEndian(word);
}

inline double Number(const unsigned char* at)
{
    quint64 bits;
    std::memcpy(&bits, at + 4, sizeof bits);
    bits = qFromLittleEndian(bits);
    double number;
    std::memcpy(&number, &bits, sizeof number);
    return number;
}

inline void Write(unsigned char* at, unsigned int word, double number)
{
    quint64 bits;
    std::memcpy(&bits, &number, sizeof bits);
    const quint32 w = qToLittleEndian(quint32(word));
    bits = qToLittleEndian(bits);
    std::memcpy(at, &w, sizeof w);
    std::memcpy(at + 4, &bits, sizeof bits);
}

inline void Write(unsigned char* at, const ZDataValue& value)
{
    Write(at, value.GetState(), value.GetNumber());
}

// The stored value with the storage's offset added to its number.
inline ZDataValue Read(const unsigned char* at, double offset)
{
    ZDataValue value;
    value.SetState(Word(at));
    value.SetNumber(Number(at) + offset);
    return value;
}

// Asks the caches for the records two kilobytes on from at, a line at a time
// (sixteen records are three lines). A mapping's pages need not lie next to
// each other, and the caches' own fetching stops at each page's end; a fetch
// past the mapping's end is ignored.
inline void FetchAhead(const unsigned char* at)
{
    __builtin_prefetch(at + 2048);
    __builtin_prefetch(at + 2048 + 64);
    __builtin_prefetch(at + 2048 + 128);
}

// fn(state word, number with the offset added) for n records from at on, in order.
template <typename Fn>
inline void ForEachRecord(const unsigned char* at, unsigned int n, double offset, Fn&& fn)
{
    unsigned int i = 0;
    for (; i + 16 <= n; i += 16, at += 16 * kSize) {
        FetchAhead(at);
        for (unsigned int q = 0; q < 16; ++q)
            fn(Word(at + q * kSize), Number(at + q * kSize) + offset);
    }
    for (; i < n; ++i, at += kSize)
        fn(Word(at), Number(at) + offset);
}

// What a read tells of the words it reads: every bit some word has (any),
// and every bit of mask by which some word differs from want (odd: 0 when
// every word's mask bits are want's), so that no second pass looks at them.
struct WordBits
{
    unsigned int mask = 0;
    unsigned int want = 0;
    unsigned int any = 0;
    unsigned int odd = 0;

    void Take(unsigned int word)
    {
        any |= word;
        odd |= (word & mask) ^ want;
    }
};

#if defined(__SSE2__) && Q_BYTE_ORDER == Q_LITTLE_ENDIAN
// The words of the four records from at on, at bytes 0, 12, 24 and 36:
// lanes 0 and 3 of the first sixteen bytes, 2 of the second, 1 of the third.
inline __m128i FourWords(const unsigned char* at, unsigned int* words)
{
    const __m128 a = _mm_loadu_ps(reinterpret_cast<const float*>(at));
    const __m128 b = _mm_loadu_ps(reinterpret_cast<const float*>(at + 16));
    const __m128 c = _mm_loadu_ps(reinterpret_cast<const float*>(at + 32));
    const __m128 bc = _mm_shuffle_ps(b, c, _MM_SHUFFLE(1, 1, 2, 2));
    const __m128 w = _mm_shuffle_ps(a, bc, _MM_SHUFFLE(2, 0, 3, 0));
    _mm_storeu_ps(reinterpret_cast<float*>(words), w);
    return _mm_castps_si128(w);
}

// WordBits of words taken four at a time, kept in lanes until Into.
struct FourWordBits
{
    explicit FourWordBits(const WordBits& bits)
        : mask(_mm_set1_epi32(int(bits.mask))), want(_mm_set1_epi32(int(bits.want)))
    {
    }
    void Take(__m128i w)
    {
        any = _mm_or_si128(any, w);
        odd = _mm_or_si128(odd, _mm_xor_si128(_mm_and_si128(w, mask), want));
    }
    static unsigned int Fold(__m128i v)
    {
        v = _mm_or_si128(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
        v = _mm_or_si128(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
        return unsigned(_mm_cvtsi128_si32(v));
    }
    void Into(WordBits& bits) const
    {
        bits.any |= Fold(any);
        bits.odd |= Fold(odd);
    }

    __m128i mask;
    __m128i want;
    __m128i any = _mm_setzero_si128();
    __m128i odd = _mm_setzero_si128();
};
#endif

#if OSTRANA_RECORDS_AVX2
// The numbers of the four records from at on with the offset added, and the
// mask of the lanes left out: those dropped (32-bit lanes) and NaN.
__attribute__((target("avx2"))) inline __m256d NumbersOfFour(const unsigned char* at, __m256d offset, __m128i dropped,
                                                             __m256d& numbers)
{
    const __m128d n01 = _mm_loadh_pd(_mm_load_sd(reinterpret_cast<const double*>(at + 4)),
                                     reinterpret_cast<const double*>(at + 16));
    const __m128d n23 = _mm_loadh_pd(_mm_load_sd(reinterpret_cast<const double*>(at + 28)),
                                     reinterpret_cast<const double*>(at + 40));
    numbers = _mm256_add_pd(_mm256_set_m128d(n23, n01), offset);
    return _mm256_or_pd(_mm256_castsi256_pd(_mm256_cvtepi32_epi64(dropped)),
                        _mm256_cmp_pd(numbers, numbers, _CMP_UNORD_Q));
}

// The four records from at on, for scans on machines with AVX2 (their
// functions built for it): the numbers with the offset added, each lane as
// Number(at) + offset gives it, and the mask of the lanes a scan leaves out:
// a refused state bit, empty or imaginary, or NaN.
__attribute__((target("avx2"))) inline __m256d DroppedOfFour(const unsigned char* at, __m256d offset, __m128i refused,
                                                             __m256d& numbers)
{
    unsigned int words[4];
    const __m128i w = FourWords(at, words);
    const __m128i kind = _mm_and_si128(w, _mm_set1_epi32(int(ZDataValue::kKindMask)));
    const __m128i unwanted = _mm_or_si128(_mm_cmpeq_epi32(kind, _mm_set1_epi32(int(ZDataValue::KindEmpty))),
                                          _mm_cmpeq_epi32(kind, _mm_set1_epi32(int(ZDataValue::KindImaginary))));
    const __m128i allowed = _mm_cmpeq_epi32(_mm_and_si128(w, refused), _mm_setzero_si128());
    const __m128i dropped = _mm_or_si128(unwanted, _mm_cmpeq_epi32(allowed, _mm_setzero_si128()));
    return NumbersOfFour(at, offset, dropped, numbers);
}

// DroppedOfFour for records whose words are known to be 0 or KindReal alone
// (no state bit, no other kind): a lane is left out where its word is 0
// (empty) or its number NaN.
__attribute__((target("avx2"))) inline __m256d DroppedOfFourPlain(const unsigned char* at, __m256d offset,
                                                                  __m256d& numbers)
{
    unsigned int words[4];
    const __m128i w = FourWords(at, words);
    const __m128i empty = _mm_cmpeq_epi32(w, _mm_setzero_si128());
    return NumbersOfFour(at, offset, empty, numbers);
}

// The smallest and largest of four lanes kept as a scan keeps them
// (v < m ? v : m, m < v ? v : m; a lane left out holds NaN, which the
// comparisons pass over), joined in lane order. The lanes may hold either of
// two zeros where one at a time would have kept the first: a join that ends
// at zero where a -0 was counted is not to be trusted (false).
inline bool JoinLanes(const double (&low)[4], const double (&high)[4], bool negativeZero, double& minimum,
                      double& maximum)
{
    double m = minimum;
    double x = maximum;
    for (int l = 0; l < 4; ++l) {
        m = low[l] < m ? low[l] : m;
        x = x < high[l] ? high[l] : x;
    }
    if (negativeZero && (m == 0.0 || x == 0.0))
        return false;
    minimum = m;
    maximum = x;
    return true;
}
#endif

// The state words and numbers (offset added) of n records from at on, into
// arrays apart: four records at a time take three stores instead of eight.
// bits takes in every word.
inline void DecodeApart(const unsigned char* at, unsigned int n, double offset, double* __restrict numbers,
                        unsigned int* __restrict words, WordBits& bits)
{
    unsigned int i = 0;
#if defined(__SSE2__) && Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    const __m128d add = _mm_set1_pd(offset);
    FourWordBits four(bits);
    for (; i + 4 <= n; i += 4, at += 4 * kSize) {
        if ((i & 15) == 0)
            FetchAhead(at);
        const __m128d n01 = _mm_loadh_pd(_mm_load_sd(reinterpret_cast<const double*>(at + 4)),
                                         reinterpret_cast<const double*>(at + 16));
        const __m128d n23 = _mm_loadh_pd(_mm_load_sd(reinterpret_cast<const double*>(at + 28)),
                                         reinterpret_cast<const double*>(at + 40));
        _mm_storeu_pd(numbers + i, _mm_add_pd(n01, add));
        _mm_storeu_pd(numbers + i + 2, _mm_add_pd(n23, add));
        four.Take(FourWords(at, words + i));
    }
    four.Into(bits);
#endif
    for (; i < n; ++i, at += kSize) {
        words[i] = Word(at);
        numbers[i] = Number(at) + offset;
        bits.Take(words[i]);
    }
}

inline void DecodeApart(const unsigned char* at, unsigned int n, double offset, double* __restrict numbers,
                        unsigned int* __restrict words)
{
    WordBits bits;
    DecodeApart(at, n, offset, numbers, words, bits);
}

// The state words alone of n records from at on; bits takes in every word.
inline void DecodeWords(const unsigned char* at, unsigned int n, unsigned int* __restrict words, WordBits& bits)
{
    unsigned int i = 0;
#if defined(__SSE2__) && Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    FourWordBits four(bits);
    for (; i + 4 <= n; i += 4, at += 4 * kSize) {
        if ((i & 15) == 0)
            FetchAhead(at);
        four.Take(FourWords(at, words + i));
    }
    four.Into(bits);
#endif
    for (; i < n; ++i, at += kSize) {
        words[i] = Word(at);
        bits.Take(words[i]);
    }
}

inline void DecodeWords(const unsigned char* at, unsigned int n, unsigned int* __restrict words)
{
    WordBits bits;
    DecodeWords(at, n, words, bits);
}

#if defined(__SSE2__) && Q_BYTE_ORDER == Q_LITTLE_ENDIAN
// Whether a value lies in memory as its state word, four bytes, then its
// number, as a record's bytes lie but for the four: then its record is its
// sixteen bytes with those four taken out.
inline bool ValuesLieAsRecords()
{
    static const bool lie = [] {
        if (sizeof(ZDataValue) != 16 || !std::is_trivially_copyable<ZDataValue>::value)
            return false;
        ZDataValue probe;
        probe.SetState(0x04030201u);
        probe.SetNumber(-1.5);
        unsigned char bytes[16];
        std::memcpy(bytes, static_cast<const void*>(&probe), sizeof bytes);
        unsigned char record[kSize];
        Write(record, probe);
        return std::memcmp(bytes, record, 4) == 0 && std::memcmp(bytes + 8, record + 4, 8) == 0;
    }();
    return lie;
}
#endif

// n values back to back from at on; notMarked counts those whose state word
// has none of the bits of mark, words takes in every bit of their words.
inline void EncodeCounted(unsigned char* at, const ZDataValue* values, unsigned int n, unsigned int mark,
                          unsigned int& notMarked, unsigned int& words)
{
    unsigned int i = 0;
    unsigned int marked = 0;
    unsigned int any = 0;
#if defined(__SSE2__) && Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    if (n > 1 && ValuesLieAsRecords()) {
        // A value's sixteen bytes with the four after the word taken out, stored
        // whole: its last four bytes go into the next record, which is stored
        // after it. The last record is written on its own, as it ends the records.
        const __m128i markBits = _mm_set1_epi32(int(mark));
        const __m128i zero = _mm_setzero_si128();
        __m128i wordBits = zero;
        __m128i marks = zero;
        const unsigned char* from = reinterpret_cast<const unsigned char*>(values);
        for (; i + 1 < n; ++i, at += kSize, from += sizeof(ZDataValue)) {
            // The values two kilobytes on, a line for every four: the caches' own fetching stops at page edges.
            if ((i & 3) == 0)
                __builtin_prefetch(from + 2048);
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 2, 0)));
            wordBits = _mm_or_si128(wordBits, v);
            // Lane 0 counts the words with a bit of mark.
            marks = _mm_sub_epi32(marks, _mm_xor_si128(_mm_cmpeq_epi32(_mm_and_si128(v, markBits), zero),
                                                       _mm_set1_epi32(-1)));
        }
        any = unsigned(_mm_cvtsi128_si32(wordBits));
        marked = unsigned(_mm_cvtsi128_si32(marks));
    }
#endif
    for (; i < n; ++i, at += kSize) {
        const unsigned int word = values[i].GetState();
        marked += (word & mark) ? 1u : 0u;
        any |= word;
        Write(at, values[i]);
    }
    notMarked += n - marked;
    words |= any;
}

// n values back to back from at on.
inline void Encode(unsigned char* at, const ZDataValue* values, unsigned int n)
{
    unsigned int notMarked = 0;
    unsigned int words = 0;
    EncodeCounted(at, values, n, 0u, notMarked, words);
}

inline void Decode(const unsigned char* at, unsigned int n, double offset, ZDataValue* out)
{
#if defined(__SSE2__) && Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    if (n > 1 && ValuesLieAsRecords()) {
        // A record's sixteen bytes from its start: the word, then the number
        // (the last four bytes are the next record's), into a value's
        // sixteen, the four between them zero. The last record is read on
        // its own: its sixteen bytes would pass the records' end.
        const __m128i wordOnly = _mm_setr_epi32(-1, 0, 0, 0);
        const __m128d add = _mm_set_sd(offset);
        unsigned char* to = reinterpret_cast<unsigned char*>(out);
        unsigned int i = 0;
        for (; i + 1 < n; ++i, at += kSize, to += sizeof(ZDataValue)) {
            if ((i & 15) == 0)
                FetchAhead(at);
            const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            const __m128d number = _mm_add_sd(_mm_castsi128_pd(_mm_srli_si128(r, 4)), add);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                             _mm_castpd_si128(_mm_unpacklo_pd(_mm_castsi128_pd(_mm_and_si128(r, wordOnly)), number)));
        }
        out += i;
        n -= i;
    }
#endif
    ForEachRecord(at, n, offset, [&out](unsigned int word, double number) {
        out->SetState(word);
        out->SetNumber(number);
        ++out;
    });
}

} // namespace ZStorageRecord
