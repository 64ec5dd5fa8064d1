// Base64 of 16 MB against table-driven codecs: the encoder a skilled user
// writes (a 4,096-entry table of digit pairs, two lookups a group) and the
// textbook one (one digit table, four lookups a group) as the default; the
// decoder against the textbook one.
#include "BenchCompare.h"

#include "Codecs/ZBase64Helper.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace {

// 16,777,216 bytes leave one byte over after groups of three, so the encoded text ends in two
// padding signs; kBytes - 1 divides evenly and has none.
const unsigned int kBytes = 16u << 20;

// Built on the first call and shared from then on. The fixed seed gives the same bytes in every
// run, so timings and checks always work on equal input.
const std::vector<unsigned char>& Bytes()
{
    static const std::vector<unsigned char> bytes = [] {
        std::vector<unsigned char> b(kBytes);
        std::mt19937_64 random(16);
        for (unsigned char& c : b)
            c = static_cast<unsigned char>(random() >> 56);
        return b;
    }();
    return bytes;
}

// A digit's position is its 6-bit value. Both lookup tables below are filled from this array in
// their constructors; being a constant, it is ready before they run.
const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The textbook encoder: one digit table, three bytes to four digits.
void PlainEncode(const unsigned char* in, unsigned int n, char* out)
{
    // out needs room for four characters per started group of three bytes, plus the closing zero,
    // which is written even when n is 0.
    unsigned int i = 0;
    for (; i + 3 <= n; i += 3, out += 4) {
        // Three bytes form a 24-bit number that is cut into four 6-bit values. "Man" is 0x4D616E,
        // giving 19, 22, 5, 46 and so "TWFu". The top digit needs no mask, since nothing lies
        // above bit 23.
        const unsigned int v = (unsigned(in[i]) << 16) | (unsigned(in[i + 1]) << 8) | in[i + 2];
        out[0] = kDigits[v >> 18];
        out[1] = kDigits[(v >> 12) & 63];
        out[2] = kDigits[(v >> 6) & 63];
        out[3] = kDigits[v & 63];
    }
    // The missing low bytes count as zero bits, and a padding sign stands for each of them: "Ma"
    // becomes "TWE=" and "M" becomes "TQ==".
    if (n - i == 2) {
        const unsigned int v = (unsigned(in[i]) << 16) | (unsigned(in[i + 1]) << 8);
        out[0] = kDigits[v >> 18];
        out[1] = kDigits[(v >> 12) & 63];
        out[2] = kDigits[(v >> 6) & 63];
        out[3] = '=';
        out += 4;
    } else if (n - i == 1) {
        const unsigned int v = unsigned(in[i]) << 16;
        out[0] = kDigits[v >> 18];
        out[1] = kDigits[(v >> 12) & 63];
        out[2] = '=';
        out[3] = '=';
        out += 4;
    }
    *out = 0;
}

// Every 12 bits as their two digits, the first at the lower address.
struct PairTable
{
    std::uint16_t pairs[4096];
    PairTable()
    {
        for (int i = 0; i < 4096; ++i) {
            // Index 0x4D6 splits into 19 and 22 and so holds "TW". Copying the two characters as
            // bytes, here and in the encoder, makes the result independent of the machine's byte
            // order.
            const unsigned char two[2] = {static_cast<unsigned char>(kDigits[i >> 6]),
                                          static_cast<unsigned char>(kDigits[i & 63])};
            std::memcpy(&pairs[i], two, 2);
        }
    }
};
// Built once at program start, so filling it is not part of any timed loop.
const PairTable kPairTable;

// The pair-table encoder: three bytes to two pairs of digits.
void PairEncode(const unsigned char* in, unsigned int n, char* out)
{
    const std::uint16_t* pairs = kPairTable.pairs;
    unsigned int i = 0;
    for (; i + 3 <= n; i += 3, out += 4) {
        // For "Man" the upper 12 bits, 0x4D6, fetch "TW" and the lower 12, 0x16E, fetch "Fu".
        const unsigned int v = (unsigned(in[i]) << 16) | (unsigned(in[i + 1]) << 8) | in[i + 2];
        std::memcpy(out, &pairs[v >> 12], 2);
        std::memcpy(out + 2, &pairs[v & 0xFFF], 2);
    }
    // The last one or two bytes as the textbook encoder writes them.
    PlainEncode(in + i, n - i, out);
}

// The inverse of kDigits. Every character that is not a digit, the padding sign included, maps to
// 0, so the decoder does not tell such characters from 'A'.
struct PlainTable
{
    unsigned char v[256];
    PlainTable()
    {
        std::memset(v, 0, sizeof v);
        for (int i = 0; i < 64; ++i)
            v[static_cast<unsigned char>(kDigits[i])] = static_cast<unsigned char>(i);
    }
};
const PlainTable kPlainTable;

// The textbook decoder: a 256-entry table, four digits to three bytes, the
// padding looked at in the last group only.
unsigned int PlainDecode(const char* text, unsigned int n, unsigned char* out)
{
    // Expects well-formed text in whole groups of four. out needs one byte more than the decoded
    // data for the closing zero, which the returned length leaves out.
    const unsigned char* t = kPlainTable.v;
    unsigned int groups = n / 4;
    unsigned int padding = 0;
    // The test of groups comes first because empty text has no last character to look at. A padded
    // group is taken out of the main loop, as it yields fewer than three bytes.
    if (groups && text[n - 1] == '=') {
        padding = text[n - 2] == '=' ? 2 : 1;
        --groups;
    }
    unsigned char* o = out;
    for (unsigned int g = 0; g < groups; ++g, text += 4, o += 3) {
        const unsigned int v = (unsigned(t[static_cast<unsigned char>(text[0])]) << 18)
            | (unsigned(t[static_cast<unsigned char>(text[1])]) << 12)
            | (unsigned(t[static_cast<unsigned char>(text[2])]) << 6) | t[static_cast<unsigned char>(text[3])];
        o[0] = static_cast<unsigned char>(v >> 16);
        o[1] = static_cast<unsigned char>(v >> 8);
        o[2] = static_cast<unsigned char>(v);
    }
    // text now points at the padded group. "TWE=" gives 0x4D6100 and two bytes; in "TQ==" the
    // third character is a padding sign that reads as 0, giving 0x4D0000 and one byte.
    if (padding) {
        const unsigned int v = (unsigned(t[static_cast<unsigned char>(text[0])]) << 18)
            | (unsigned(t[static_cast<unsigned char>(text[1])]) << 12)
            | (unsigned(t[static_cast<unsigned char>(text[2])]) << 6);
        *o++ = static_cast<unsigned char>(v >> 16);
        if (padding == 1)
            *o++ = static_cast<unsigned char>(v >> 8);
    }
    *o = 0;
    return static_cast<unsigned int>(o - out);
}

// Made by the plain encoder, so both decoders are timed on one and the same text whatever the
// library's encoder does. The vector is one longer than TextLength(), for the closing zero.
const std::vector<char>& Text()
{
    static const std::vector<char> text = [] {
        std::vector<char> t(ZBase64Helper::GetBase64EncodedSize(kBytes) + 1);
        PlainEncode(Bytes().data(), kBytes, t.data());
        return t;
    }();
    return text;
}

unsigned int TextLength()
{
    return ZBase64Helper::GetBase64EncodedSize(kBytes);
}

} // namespace

bool EncodersAgree(void (*encode)(const unsigned char*, unsigned int, char*))
{
    // Every tail length, lengths about a vector's width, then the benchmark's input.
    for (unsigned int n : {0u, 1u, 2u, 3u, 4u, 5u, 11u, 12u, 13u, 23u, 24u, 25u, 47u, 48u, 49u, 100u, kBytes - 1,
                           kBytes}) {
        // Both buffers start zeroed and have equal sizes, so the comparison covers the whole
        // buffer, padding and final byte included.
        std::vector<char> ours(ZBase64Helper::GetBase64EncodedSize(n) + 1);
        std::vector<char> theirs(ours.size());
        ZBase64Helper::Base64Encode(Bytes().data(), n, ours.data());
        encode(Bytes().data(), n, theirs.data());
        if (ours != theirs) {
            std::fprintf(stderr, "encoded texts of %u bytes differ\n", n);
            return false;
        }
    }
    return true;
}

OSTRANA_BENCH_CHECK("Base64 encode equals the pair-table encoder") { return EncodersAgree(PairEncode); }
OSTRANA_BENCH_CHECK("Base64 encode equals the plain encoder") { return EncodersAgree(PlainEncode); }

OSTRANA_BENCH_CHECK("Base64 decode equals the plain decoder")
{
    // Covers texts with no, one and two padding signs, both tiny and at full size.
    for (unsigned int n : {0u, 1u, 2u, 3u, 4u, 5u, kBytes - 1, kBytes}) {
        const unsigned int length = ZBase64Helper::GetBase64EncodedSize(n);
        std::vector<char> text(length + 1);
        PlainEncode(Bytes().data(), n, text.data());
        // The size is worked out from the text's length alone, so the buffers can be longer than
        // the n decoded bytes; the comparison of ours with plain takes in that remainder as well.
        std::vector<unsigned char> ours(ZBase64Helper::GetBase64DecodedSize(length) + 1);
        std::vector<unsigned char> plain(ours.size());
        const unsigned int a = ZBase64Helper::Base64Decode(text.data(), length, ours.data());
        const unsigned int b = PlainDecode(text.data(), length, plain.data());
        // Comparing with the original bytes too catches the case where both decoders go wrong in
        // the same way.
        if (a != n || b != n || ours != plain || std::memcmp(ours.data(), Bytes().data(), n) != 0) {
            std::fprintf(stderr, "decoded bytes of %u differ\n", n);
            return false;
        }
    }
    return true;
}

static void RunEncoder(benchmark::State& state, void (*encode)(const unsigned char*, unsigned int, char*))
{
    // Allocated outside the loop, so that only the encoding is timed.
    std::vector<char> out(TextLength() + 1);
    for (auto _ : state) {
        encode(Bytes().data(), kBytes, out.data());
        // Makes the buffer's address and contents count as used, so the compiler cannot drop the
        // encoder's writes.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Throughput counts the raw input bytes, not the longer text. The product is 64-bit, as 256
    // iterations already reach 2^32 bytes.
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}

static void Base64Encode16MB_Baseline(benchmark::State& state) { RunEncoder(state, PairEncode); }
BENCHMARK(Base64Encode16MB_Baseline)->Name("Base64Encode16MB/Baseline")->Unit(benchmark::kMillisecond);

static void Base64Encode16MB_BaselineDefault(benchmark::State& state) { RunEncoder(state, PlainEncode); }
BENCHMARK(Base64Encode16MB_BaselineDefault)->Name("Base64Encode16MB/BaselineDefault")->Unit(benchmark::kMillisecond);

// Uses the same input, buffer size and byte count as RunEncoder, so its figures can be set
// directly against both baselines.
static void Base64Encode16MB_Ostrana(benchmark::State& state)
{
    std::vector<char> out(TextLength() + 1);
    for (auto _ : state) {
        ZBase64Helper::Base64Encode(Bytes().data(), kBytes, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}
BENCHMARK(Base64Encode16MB_Ostrana)->Name("Base64Encode16MB/Ostrana")->Unit(benchmark::kMillisecond);

static void Base64Decode16MB_Baseline(benchmark::State& state)
{
    std::vector<unsigned char> out(kBytes + 1);
    for (auto _ : state) {
        // Passing on the returned length keeps the call's result in use.
        benchmark::DoNotOptimize(PlainDecode(Text().data(), TextLength(), out.data()));
        benchmark::ClobberMemory();
    }
    // Counts decoded bytes rather than characters read, which puts the decoding rates on the same
    // scale as the encoding ones.
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}
BENCHMARK(Base64Decode16MB_Baseline)->Name("Base64Decode16MB/Baseline")->Unit(benchmark::kMillisecond);

static void Base64Decode16MB_Ostrana(benchmark::State& state)
{
    std::vector<unsigned char> out(kBytes + 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ZBase64Helper::Base64Decode(Text().data(), TextLength(), out.data()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}
BENCHMARK(Base64Decode16MB_Ostrana)->Name("Base64Decode16MB/Ostrana")->Unit(benchmark::kMillisecond);
