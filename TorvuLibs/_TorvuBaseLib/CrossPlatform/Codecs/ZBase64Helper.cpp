#include "Codecs/ZBase64Helper.h"

#include <cstdint>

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

// Whole groups of three bytes; returns the position after the text written.
char* EncodeTriples(const unsigned char* in, unsigned long long triples, char* out)
{
    const char* digits = ZBase64Helper::mBase64EncodingCharacters;
    for (unsigned long long i = 0; i < triples; ++i, in += 3, out += 4) {
        const unsigned int x = in[0];
        const unsigned int y = in[1];
        const unsigned int z = in[2];
        out[0] = digits[x >> 2];
        out[1] = digits[((x & 3) << 4) | (y >> 4)];
        out[2] = digits[((y & 15) << 2) | (z >> 6)];
        out[3] = digits[z & 63];
    }
    return out;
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
    out = EncodeTriples(data, n / 3, out);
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
    out = EncodeTriples(first, firstLength / 3, out);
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
        out = EncodeTriples(second + taken, rest / 3, out);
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
