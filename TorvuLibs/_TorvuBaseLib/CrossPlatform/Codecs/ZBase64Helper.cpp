#include "Codecs/ZBase64Helper.h"
#include "System/ZCpuFeatures.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define OSTRANA_BASE64_AVX2 1
#endif

const char* const ZBase64Helper::mBase64EncodingCharacters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";

namespace {

const unsigned char kPadding = 64;

struct DecodingTable
{
    unsigned char values[256];
};

constexpr DecodingTable MakeDecodingTable()
{
    DecodingTable t{};
    for (int c = 'A'; c <= 'Z'; ++c)
        t.values[c] = static_cast<unsigned char>(c - 'A');
    for (int c = 'a'; c <= 'z'; ++c)
        t.values[c] = static_cast<unsigned char>(c - 'a' + 26);
    for (int c = '0'; c <= '9'; ++c)
        t.values[c] = static_cast<unsigned char>(c - '0' + 52);
    t.values[static_cast<unsigned char>('+')] = 62;
    t.values[static_cast<unsigned char>('/')] = 63;
    t.values[static_cast<unsigned char>('=')] = kPadding;
    return t;
}

// 0-63 for a digit, 64 for "=", 0 for every other byte.
constexpr DecodingTable kDecoding = MakeDecodingTable();

// A character's value already moved to its place in a group's 24 bits, one
// table per place; a "=" in the last two places sets a flag bit above them.
struct GroupTables
{
    std::uint32_t place[4][256];
};

const std::uint32_t kPaddingFlag = 1u << 30;

constexpr GroupTables MakeGroupTables()
{
    GroupTables t{};
    for (int c = 0; c < 256; ++c) {
        const std::uint32_t v = kDecoding.values[c];
        t.place[0][c] = v << 18;
        t.place[1][c] = v << 12;
        t.place[2][c] = v == kPadding ? kPaddingFlag : v << 6;
        t.place[3][c] = v == kPadding ? kPaddingFlag : v;
    }
    return t;
}

constexpr GroupTables kGroups = MakeGroupTables();

inline unsigned char Value(char c)
{
    return kDecoding.values[static_cast<unsigned char>(c)];
}

// Every 12 bits as their two digits, the first at the lower address.
struct PairTable
{
    char pairs[2 * 4096];
};

constexpr PairTable MakePairTable()
{
    const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    PairTable t{};
    for (int i = 0; i < 4096; ++i) {
        t.pairs[2 * i] = digits[i >> 6];
        t.pairs[2 * i + 1] = digits[i & 63];
    }
    return t;
}

constexpr PairTable kPairs = MakePairTable();

// Whole groups of three bytes, two digits a lookup.
char* EncodeTriplesByPairs(const unsigned char* in, unsigned long long triples, char* out)
{
    for (unsigned long long i = 0; i < triples; ++i, in += 3, out += 4) {
        const unsigned int v = (unsigned(in[0]) << 16) | (unsigned(in[1]) << 8) | in[2];
        std::memcpy(out, kPairs.pairs + 2 * (v >> 12), 2);
        std::memcpy(out + 2, kPairs.pairs + 2 * (v & 0xFFF), 2);
    }
    return out;
}

#if OSTRANA_BASE64_AVX2
// 24 bytes to 32 digits a step, 12 bytes in each half of the register. Each
// group's bytes (a b c) go to a 32-bit lane as (b a c b); masks and 16-bit
// products move the four 6-bit values to a byte each, and the digit of a
// value is the value plus the offset of its range (A-Z, a-z, 0-9, +, /),
// which one byte shuffle looks up. Reads 16 bytes at in + 12: the caller
// leaves at least 28 bytes from each step's start. Returns the groups encoded
// (triples rounded down to a multiple of 8).
__attribute__((target("avx2"))) unsigned long long EncodeTriplesAvx2(const unsigned char* in,
                                                                     unsigned long long triples, char* out)
{
    const __m256i order = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10, 1, 0, 2, 1, 4, 3, 5, 4,
                                           7, 6, 8, 7, 10, 9, 11, 10);
    const __m256i highMask = _mm256_set1_epi32(0x0FC0FC00);
    const __m256i highShift = _mm256_set1_epi32(0x04000040);
    const __m256i lowMask = _mm256_set1_epi32(0x003F03F0);
    const __m256i lowShift = _mm256_set1_epi32(0x01000010);
    const __m256i fiftyOne = _mm256_set1_epi8(51);
    const __m256i twentySix = _mm256_set1_epi8(26);
    const __m256i thirteen = _mm256_set1_epi8(13);
    // The offset by range: index 0 for 26-51, 1-10 for 52-61, 11 for 62,
    // 12 for 63, 13 for 0-25.
    const __m256i offsets = _mm256_setr_epi8(
        'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
        '+' - 62, '/' - 63, 'A', 0, 0, 'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
        '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
    unsigned long long done = 0;
    for (; done + 8 <= triples; done += 8, in += 24, out += 32) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 12));
        const __m256i bytes = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1), order);
        const __m256i first = _mm256_mulhi_epu16(_mm256_and_si256(bytes, highMask), highShift);
        const __m256i second = _mm256_mullo_epi16(_mm256_and_si256(bytes, lowMask), lowShift);
        const __m256i values = _mm256_or_si256(first, second);
        __m256i range = _mm256_subs_epu8(values, fiftyOne);
        range = _mm256_or_si256(range, _mm256_and_si256(_mm256_cmpgt_epi8(twentySix, values), thirteen));
        const __m256i digits = _mm256_add_epi8(_mm256_shuffle_epi8(offsets, range), values);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), digits);
    }
    _mm256_zeroupper();
    return done;
}
#endif

// Whole groups of three bytes; returns the position after the text written.
// The groups are the first triples * 3 of available bytes.
char* EncodeTriples(const unsigned char* in, unsigned long long triples, char* out, unsigned long long available)
{
#if OSTRANA_BASE64_AVX2
    if (available >= 28 && ZCpuFeatures::HasAvx2()) {
        // Whole steps while 28 bytes remain from the step's start.
        const unsigned long long steps = (available - 4) / 24;
        const unsigned long long done = EncodeTriplesAvx2(in, triples < 8 * steps ? triples : 8 * steps, out);
        in += 3 * done;
        out += 4 * done;
        triples -= done;
    }
#else
    (void)available;
#endif
    return EncodeTriplesByPairs(in, triples, out);
}

// The same where the bytes after the groups are not known to be readable.
char* EncodeTriples(const unsigned char* in, unsigned long long triples, char* out)
{
    return EncodeTriples(in, triples, out, 3 * triples);
}

// The last one or two bytes, padded.
char* EncodeTail(const unsigned char* in, unsigned int n, char* out)
{
    const char* digits = ZBase64Helper::mBase64EncodingCharacters;
    if (n == 2) {
        const unsigned char x = in[0];
        const unsigned char y = in[1];
        *out++ = digits[x >> 2];
        *out++ = digits[((x & 3) << 4) | (y >> 4)];
        *out++ = digits[(y & 15) << 2];
        *out++ = '=';
    } else if (n == 1) {
        const unsigned char x = in[0];
        *out++ = digits[x >> 2];
        *out++ = digits[(x & 3) << 4];
        *out++ = '=';
        *out++ = '=';
    }
    return out;
}

} // namespace

char* ZBase64Helper::AllocateEncodedBuffer(unsigned int n)
{
    if (n == 0)
        return nullptr;
    const unsigned long long size = 4ull * ((n + 2ull) / 3) + 1;
    char* buffer = new char[size];
    buffer[size - 1] = 0;
    return buffer;
}

// Offered with ZBase64Helper's interface; only the tests ask for it.
unsigned int ZBase64Helper::GetBase64EncodedSize(unsigned int n)
{
    return static_cast<unsigned int>(4ull * ((n + 2ull) / 3));
}

unsigned int ZBase64Helper::GetBase64DecodedSize(unsigned int n)
{
    return static_cast<unsigned int>((3ull * n + 3) / 4);
}

void ZBase64Helper::Base64Encode(const unsigned char* data, unsigned int n, char* out)
{
    if (!out)
        return;
    if (!data)
        n = 0;
    out = EncodeTriples(data, n / 3, out, n);
    if (n % 3)
        out = EncodeTail(data + (n - n % 3), n % 3, out);
    *out = 0;
}

void ZBase64Helper::Base64Encode(const unsigned char* first, unsigned int firstLength,
                                 const unsigned char* second, unsigned int secondLength, char* out)
{
    if (!out)
        return;
    if (!first)
        firstLength = 0;
    if (!second)
        secondLength = 0;
    // The first part's whole groups, then the group that spans the seam, then
    // the second part from where that group ended.
    out = EncodeTriples(first, firstLength / 3, out, firstLength);
    unsigned char seam[3];
    unsigned int seamLength = firstLength % 3;
    for (unsigned int i = 0; i < seamLength; ++i)
        seam[i] = first[firstLength - seamLength + i];
    unsigned int taken = 0;
    while (seamLength < 3 && taken < secondLength)
        seam[seamLength++] = second[taken++];
    if (seamLength == 3) {
        out = EncodeTriples(seam, 1, out);
        const unsigned int rest = secondLength - taken;
        out = EncodeTriples(second + taken, rest / 3, out, rest);
        out = EncodeTail(second + (secondLength - rest % 3), rest % 3, out);
    } else {
        out = EncodeTail(seam, seamLength, out);
    }
    *out = 0;
}

unsigned int ZBase64Helper::Base64Decode(const char* text, unsigned int n, unsigned char* out)
{
    if (!text || !out)
        return 0;
    unsigned char* o = out;
    const char* const whole = text + (n - n % 4);
    for (; text != whole; text += 4) {
        const unsigned char* g = reinterpret_cast<const unsigned char*>(text);
        const std::uint32_t v =
            kGroups.place[0][g[0]] | kGroups.place[1][g[1]] | kGroups.place[2][g[2]] | kGroups.place[3][g[3]];
        if (!(v & kPaddingFlag)) {
            // Bits of a "=" in the first two places fall off the bytes, as
            // they would one byte at a time.
            o[0] = static_cast<unsigned char>(v >> 16);
            o[1] = static_cast<unsigned char>(v >> 8);
            o[2] = static_cast<unsigned char>(v);
            o += 3;
            continue;
        }
        // Only "=" in the last two places ends a group early; early in a
        // group it counts as 64 like any value.
        const unsigned int a = Value(text[0]);
        const unsigned int b = Value(text[1]);
        const unsigned int c = Value(text[2]);
        const unsigned int d = Value(text[3]);
        *o++ = static_cast<unsigned char>((a << 2) | (b >> 4));
        if (c != kPadding) {
            *o++ = static_cast<unsigned char>((b << 4) | (c >> 2));
            if (d != kPadding)
                *o++ = static_cast<unsigned char>((c << 6) | d);
        }
    }
    // A shorter last group decodes as if padded; one character holds too few
    // bits for a byte.
    const unsigned int left = n % 4;
    if (left >= 2) {
        const unsigned int a = Value(text[0]);
        const unsigned int b = Value(text[1]);
        *o++ = static_cast<unsigned char>((a << 2) | (b >> 4));
        if (left == 3) {
            const unsigned int c = Value(text[2]);
            if (c != kPadding)
                *o++ = static_cast<unsigned char>((b << 4) | (c >> 2));
        }
    }
    *o = 0;
    return static_cast<unsigned int>(o - out);
}

unsigned char ZBase64Helper::DecodeBase64Character(char c)
{
    return Value(c);
}
