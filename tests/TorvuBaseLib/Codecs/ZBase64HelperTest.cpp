/*
 * Exercises a Base64 encoder, in a one-buffer and a two-buffer form, and a decoder that accepts
 * malformed text. Most tests go through the Encode and Decode helpers, which size their output
 * with the class's own size functions and check the terminating zero. Expected results come from
 * fixed pairs, from Qt's encoder, or from hashes over a seeded sample. Several buffers have
 * exactly the needed size, so that an address sanitizer build reports any access past them.
 */
#include "Codecs/ZBase64Helper.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// The size function leaves out the terminator, hence the extra byte. The '#' fill makes a missing
// final zero visible, and the result is cut at the first zero, so a stray zero inside the text
// would show as a short string.
std::string Encode(const std::string& bytes)
{
    const unsigned int n = unsigned(bytes.size());
    std::vector<char> out(ZBase64Helper::GetBase64EncodedSize(n) + 1, '#');
    ZBase64Helper::Base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), n, out.data());
    EXPECT_EQ(out.back(), 0);
    return std::string(out.data());
}

std::string Decode(const std::string& text)
{
    const unsigned int n = unsigned(text.size());
    // Sized exactly as callers size it, so ASan sees any write past it.
    std::vector<unsigned char> out(ZBase64Helper::GetBase64DecodedSize(n) + 1);
    const unsigned int written = ZBase64Helper::Base64Decode(text.data(), n, out.data());
    // The decoder puts a zero after the last byte, which is why the buffer has one extra. The
    // result is built from the returned count because decoded bytes may themselves be zero.
    EXPECT_EQ(out[written], 0);
    return std::string(reinterpret_cast<const char*>(out.data()), written);
}

// Folds a string into a running FNV-1a hash, one byte at a time. The closing step mixes in 0x100,
// which no byte can equal, so the boundaries between strings matter: "ab" then "c" hashes
// differently from "a" then "bc". Without the unsigned cast a negative char would be sign-extended
// and change the hash.
std::uint64_t Fnv(std::uint64_t h, const std::string& s)
{
    for (const char c : s)
        h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return (h ^ 0x100) * 1099511628211ull;
}

const std::uint64_t kFnvStart = 1469598103934665603ull;

// Takes one draw from the generator per byte. Changing that would shift the later draws and with
// them the recorded hashes.
std::string RandomBytes(std::mt19937_64& random, size_t n)
{
    std::string bytes(n, '\0');
    for (char& c : bytes)
        c = char(random() & 0xFF);
    return bytes;
}

} // namespace

TEST(ZBase64Helper, EncodesWithPadding)
{
    // The last case needs an explicit length because it contains a zero byte. Its first three
    // bytes FF FE 00 split into the six-bit values 63, 63, 56, 0, giving "//4A"; the single byte
    // 3F left over gives 15 and 48, "Pw", and two padding characters.
    struct Case { std::string bytes; std::string text; };
    const Case cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xFF\xFE\x00\x3F", 4), "//4APw=="},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Encode(c.bytes), c.text);
        EXPECT_EQ(Decode(c.text), c.bytes);
    }
}

TEST(ZBase64Helper, MatchesQtOverAllByteValues)
{
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes.push_back(char(i));
    // The three lengths leave remainders 2, 0 and 1 when divided by 3, so each kind of ending is
    // covered: one "=", none, and two.
    for (size_t length : {size_t(254), size_t(255), size_t(256)}) {
        const std::string part = bytes.substr(0, length);
        const std::string expected = QByteArray(part.data(), int(part.size())).toBase64().toStdString();
        EXPECT_EQ(Encode(part), expected);
        EXPECT_EQ(Decode(expected), part);
    }
}

TEST(ZBase64Helper, TwoBufferEncoderIsOneStream)
{
    const unsigned char joined[] = {0x01, 0x02, 0x03, 0x04, 0x05};
    char one[16];
    char two[16];
    // Covers an empty buffer on either side and splits inside a three-byte group. With split 1 the
    // first group takes one byte from the first buffer and two from the second, and padding may
    // appear only at the very end.
    for (unsigned int split = 0; split <= 5; ++split) {
        ZBase64Helper::Base64Encode(joined, 5, one);
        ZBase64Helper::Base64Encode(joined, split, joined + split, 5 - split, two);
        EXPECT_STREQ(two, one) << split;
    }
    // A null first buffer is accepted when its length is 0.
    ZBase64Helper::Base64Encode(nullptr, 0, joined, 3, two);
    ZBase64Helper::Base64Encode(joined, 3, one);
    EXPECT_STREQ(two, one);
}

// The encoder takes wide steps while enough bytes follow: every length about
// a step's reach, from every start within a cache line, each input and each
// part of the two-buffer form in a buffer of its own exact size (so that the
// address sanitizer sees a read past it), against Qt's encoder.
TEST(ZBase64Helper, WideStepsKeepToTheirBytes)
{
    std::mt19937_64 random(2811u);
    for (size_t n = 0; n <= 120; ++n) {
        // Shifts the start of the data through ten positions, 0 to 63, while the vector still ends
        // exactly at the last input byte.
        for (size_t offset = 0; offset < 64; offset += 7) {
            const std::string bytes = RandomBytes(random, n);
            std::vector<unsigned char> input(offset + n);
            std::copy(bytes.begin(), bytes.end(), input.begin() + long(offset));
            const std::string expected = QByteArray(bytes.data(), int(n)).toBase64().toStdString();
            std::vector<char> out(ZBase64Helper::GetBase64EncodedSize(unsigned(n)) + 1, '#');
            ZBase64Helper::Base64Encode(input.data() + offset, unsigned(n), out.data());
            ASSERT_EQ(std::string(out.data()), expected) << n << " from " << offset;

            // The cut can be anything from 0 to n, so either part may be empty.
            const size_t cut = n ? size_t(random() % (n + 1)) : 0;
            std::unique_ptr<unsigned char[]> first(new unsigned char[cut]);
            std::unique_ptr<unsigned char[]> second(new unsigned char[n - cut]);
            std::copy(bytes.begin(), bytes.begin() + long(cut), first.get());
            std::copy(bytes.begin() + long(cut), bytes.end(), second.get());
            // Wipes the first result, so that leftovers from it cannot pass for output of the
            // two-buffer form.
            std::fill(out.begin(), out.end(), '#');
            ZBase64Helper::Base64Encode(first.get(), unsigned(cut), second.get(), unsigned(n - cut), out.data());
            ASSERT_EQ(std::string(out.data()), expected) << n << " cut at " << cut;
        }
    }
}

TEST(ZBase64Helper, Sizes)
{
    // Every started group of three bytes takes four characters, so 4 bytes need 8. The terminator
    // is not counted.
    EXPECT_EQ(ZBase64Helper::GetBase64EncodedSize(0), 0u);
    EXPECT_EQ(ZBase64Helper::GetBase64EncodedSize(1), 4u);
    EXPECT_EQ(ZBase64Helper::GetBase64EncodedSize(3), 4u);
    EXPECT_EQ(ZBase64Helper::GetBase64EncodedSize(4), 8u);
    EXPECT_EQ(ZBase64Helper::GetBase64DecodedSize(8), 6u);
    EXPECT_EQ(ZBase64Helper::GetBase64DecodedSize(4), 3u);
    // The largest multiple of four in 32 bits: 0x3FFFFFFF groups times 3 is 0xBFFFFFFD.
    // Multiplying by 3 before dividing by 4 would overflow.
    EXPECT_EQ(ZBase64Helper::GetBase64DecodedSize(0xFFFFFFFCu), 0xBFFFFFFDu);

    EXPECT_EQ(ZBase64Helper::AllocateEncodedBuffer(0), nullptr);
    // The caller owns the buffer and frees it with delete[]. It has room for 8 characters and a
    // terminator, which is already zero before anything is encoded.
    std::unique_ptr<char[]> buffer(ZBase64Helper::AllocateEncodedBuffer(4));
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer[8], 0);
    ZBase64Helper::Base64Encode(reinterpret_cast<const unsigned char*>("abcd"), 4, buffer.get());
    EXPECT_STREQ(buffer.get(), "YWJjZA==");
}

// Worked example for the line break: "Zm\n9" has the values 25, 38, 0, 61, which join into the
// bytes 66 60 3D, that is "f`=".
TEST(ZBase64Helper, LenientDecoding)
{
    // Padding ends only its own group.
    EXPECT_EQ(Decode("Zg==Zm8="), "ffo");
    // Characters outside the alphabet count as 0, like "A".
    EXPECT_EQ(Decode("Zm\n9"), "f`=");
    // The digits of the URL-safe alphabet are not recognised; each counts as 0, just as "A" does.
    EXPECT_EQ(Decode("Zm-_"), Decode("ZmAA"));
    // A line break inside a group shifts the groups after it.
    EXPECT_NE(Decode("Zm\n9vYg=="), Decode("Zm9vYg=="));
    // "=" early in a group is not padding.
    EXPECT_EQ(Decode("A=A="), std::string("\x04\x00", 2));
}

TEST(ZBase64Helper, DecodesOnlyTheGivenCharacters)
{
    // The text is not terminated where its length ends.
    const char text[] = "Zm9vYmFy";
    // Filled with 0xEE so that the comparison with "foo" holds only if the decoder itself stores a
    // zero after the third byte.
    std::vector<unsigned char> out(8, 0xEE);
    EXPECT_EQ(ZBase64Helper::Base64Decode(text, 4, out.data()), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data())), "foo");

    // A shorter last group decodes as if padded; one lone character is dropped.
    EXPECT_EQ(Decode("Zm9vYg"), "foob");
    EXPECT_EQ(Decode("Zm9vYmE"), "fooba");
    EXPECT_EQ(Decode("Zm9vY"), "foo");
    EXPECT_EQ(Decode("Z"), "");
    EXPECT_EQ(Decode(""), "");

    for (unsigned int n = 0; n <= 9; ++n) {
        // Exactly n characters on the heap, so reading one more is caught.
        std::unique_ptr<char[]> exact(new char[n ? n : 1]);
        // Lengths 0 to 9 reach each remainder of a four-character group. The decoded bytes are not
        // compared here; the loop is about which memory is touched.
        std::memcpy(exact.get(), "Zm9vYmFyZ", n);
        std::vector<unsigned char> decoded(ZBase64Helper::GetBase64DecodedSize(n) + 1);
        ZBase64Helper::Base64Decode(exact.get(), n, decoded.data());
    }
}

TEST(ZBase64Helper, NullArgumentsDecodeToNothing)
{
    unsigned char out[4] = {7, 7, 7, 7};
    // With a null text not even the terminator is written, so out[0] keeps its 7.
    EXPECT_EQ(ZBase64Helper::Base64Decode(nullptr, 4, out), 0u);
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(ZBase64Helper::Base64Decode("Zm9v", 4, nullptr), 0u);
}

TEST(ZBase64Helper, CharacterValues)
{
    EXPECT_EQ(ZBase64Helper::DecodeBase64Character('A'), 0);
    EXPECT_EQ(ZBase64Helper::DecodeBase64Character('z'), 51);
    EXPECT_EQ(ZBase64Helper::DecodeBase64Character('0'), 52);
    EXPECT_EQ(ZBase64Helper::DecodeBase64Character('+'), 62);
    EXPECT_EQ(ZBase64Helper::DecodeBase64Character('/'), 63);
    EXPECT_EQ(ZBase64Helper::DecodeBase64Character('='), 64);
    EXPECT_EQ(ZBase64Helper::DecodeBase64Character('-'), 0);
    // This char is negative where char is signed, so the lookup must not use it directly as an
    // index.
    EXPECT_EQ(ZBase64Helper::DecodeBase64Character('\xC3'), 0);
    // The 64 digits are followed by "=" at index 64, which matches the value 64 it decodes to.
    EXPECT_EQ(std::strlen(ZBase64Helper::mBase64EncodingCharacters), 65u);
}

// Texts recorded from a known-good build over a seeded sample: random bytes
// of every short length and a few long ones, split at random for the
// two-buffer form, and random texts mixing digits, padding, separators and
// bytes outside the alphabet (the lenient decoder's answers included).
TEST(ZBase64Helper, SampleOutputsAreUnchanged)
{
    // One generator feeds the whole test: for each length the bytes and then the cut, and
    // afterwards the random texts. Adding, removing or reordering a draw changes the samples that
    // follow and so the recorded hashes.
    std::mt19937_64 random(1215u);
    std::uint64_t encoded = kFnvStart;
    std::uint64_t split = kFnvStart;
    std::uint64_t roundTrip = kFnvStart;
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 300; ++n)
        lengths.push_back(n);
    for (size_t n : {size_t(4095), size_t(4096), size_t(65537), size_t(100000)})
        lengths.push_back(n);
    for (const size_t n : lengths) {
        const std::string bytes = RandomBytes(random, n);
        const std::string text = Encode(bytes);
        encoded = Fnv(encoded, text);
        const unsigned int cut = n ? unsigned(random() % (n + 1)) : 0;
        std::vector<char> out(ZBase64Helper::GetBase64EncodedSize(unsigned(n)) + 1, '#');
        const unsigned char* data = reinterpret_cast<const unsigned char*>(bytes.data());
        ZBase64Helper::Base64Encode(data, cut, data + cut, unsigned(n) - cut, out.data());
        split = Fnv(split, std::string(out.data()));
        roundTrip = Fnv(roundTrip, Decode(text));
        EXPECT_EQ(Decode(text), bytes) << n;
    }

    // The explicit length 20 keeps the embedded zero and also takes in the literal's own closing
    // zero. Together with the 65 encoding characters that makes 85 to pick from, and five of them
    // are "=", so padding turns up often.
    const std::string alphabet = std::string(ZBase64Helper::mBase64EncodingCharacters)
        + std::string("====\n\r \t-_.,*\0\x7F\x80\xBF\xC3\xFF", 20);
    std::uint64_t decoded = kFnvStart;
    for (int i = 0; i < 3000; ++i) {
        std::string text(random() % 40, ' ');
        for (char& c : text)
            c = alphabet[random() % alphabet.size()];
        const std::string bytes = Decode(text);
        // The byte count is hashed in front of the bytes, so the decoder's returned length is
        // covered as well.
        decoded = Fnv(decoded, std::to_string(bytes.size()) + ":" + bytes);
    }
    std::string all;
    for (int c = 0; c < 256; ++c)
        all.push_back(char(ZBase64Helper::DecodeBase64Character(char(c))));
    const std::uint64_t characters = Fnv(kFnvStart, all);

    // The first two hashes are the same number because the two-buffer form must give the same text
    // as the one-buffer form for every cut.
    EXPECT_EQ(encoded, 0x53f619fcb2ffd138ull);
    EXPECT_EQ(split, 0x53f619fcb2ffd138ull);
    EXPECT_EQ(roundTrip, 0x2c59b8582b4ee941ull);
    EXPECT_EQ(decoded, 0xf745693c6f42f058ull);
    EXPECT_EQ(characters, 0xc36839e2739c99edull);
}
