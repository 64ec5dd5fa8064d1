#include "NumberBits.h"

#include "Storage/ZStorageRecord.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

// Records of every kind of number and word, at each of four offsets from
// an aligned start: the four-at-a-time reads take unaligned records.
struct RecordRun
{
    RecordRun(unsigned int n, unsigned int shift)
        : bytes(n * ZStorageRecord::kSize + 8, 0xA5), at(bytes.data() + shift)
    {
        std::mt19937_64 random(n * 7 + shift);
        const double specials[] = {0.0, -0.0, std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::infinity(), std::nan(""),
                                   FromBits(0x7FF0000000000001ull), std::numeric_limits<double>::denorm_min(), 1e308};
        for (unsigned int i = 0; i < n; ++i) {
            const double number = i % 5 == 3 ? specials[(i / 5) % 8] : FromBits(random());
            const unsigned int word = unsigned(random() >> 32);
            ZStorageRecord::Write(at + i * ZStorageRecord::kSize, word, number);
        }
    }
    std::vector<unsigned char> bytes;
    unsigned char* at;
};

} // namespace

TEST(StorageRecordTest, RecordsReadApartHoldWhatEachRecordHolds)
{
    for (const double offset : {0.0, -0.0, 1.5e9, -3.25}) {
        for (unsigned int n : {0u, 1u, 3u, 4u, 5u, 15u, 16u, 17u, 35u, 100u, 1023u}) {
            for (unsigned int shift = 0; shift < 4; ++shift) {
                SCOPED_TRACE(testing::Message() << "offset " << offset << " n " << n << " shift " << shift);
                const RecordRun run(n, shift);
                // One more slot each, which must stay as it was.
                std::vector<double> numbers(n + 1, 7.0);
                std::vector<unsigned int> words(n + 1, 7u);
                std::vector<unsigned int> wordsAlone(n + 1, 7u);
                ZStorageRecord::DecodeApart(run.at, n, offset, numbers.data(), words.data());
                ZStorageRecord::DecodeWords(run.at, n, wordsAlone.data());
                for (unsigned int i = 0; i < n; ++i) {
                    const unsigned char* record = run.at + i * ZStorageRecord::kSize;
                    const double number = ZStorageRecord::Number(record) + offset;
                    ASSERT_EQ(BitsOf(numbers[i]), BitsOf(number)) << "record " << i;
                    ASSERT_EQ(words[i], ZStorageRecord::Word(record)) << "record " << i;
                    ASSERT_EQ(wordsAlone[i], ZStorageRecord::Word(record)) << "record " << i;
                }
                EXPECT_EQ(numbers[n], 7.0);
                EXPECT_EQ(words[n], 7u);
                EXPECT_EQ(wordsAlone[n], 7u);
            }
        }
    }
}

// The bits a read tells of its words: one word at each place (the four-at-a-time
// part and the tail) differing from the others within the mask or outside it.
TEST(StorageRecordTest, RecordsReadTellEveryBitOfTheirWordsAndWhichDifferWithinTheMask)
{
    constexpr unsigned int kMask = 0x0F0Fu;
    constexpr unsigned int kWant = 0x0201u;
    struct Case
    {
        unsigned int odd;
        unsigned int wantOdd;
    };
    // A word with bit 0x0004 (within the mask) differs; one with 0x1000 (outside) does not.
    const Case cases[] = {{0u, 0u}, {0x0004u, 0x0004u}, {0x1000u, 0u}, {0x1004u, 0x0004u}};
    for (unsigned int n : {1u, 4u, 5u, 16u, 19u, 64u}) {
        for (unsigned int place = 0; place < n; ++place) {
            for (const Case& c : cases) {
                SCOPED_TRACE(testing::Message() << "n " << n << " place " << place << " odd " << c.odd);
                std::vector<unsigned char> bytes(n * ZStorageRecord::kSize + 3, 0);
                unsigned char* at = bytes.data() + 3;
                for (unsigned int i = 0; i < n; ++i)
                    ZStorageRecord::Write(at + i * ZStorageRecord::kSize, i == place ? kWant | c.odd : kWant,
                                          double(i));
                std::vector<double> numbers(n);
                std::vector<unsigned int> words(n);
                ZStorageRecord::WordBits apart;
                apart.mask = kMask;
                apart.want = kWant;
                ZStorageRecord::WordBits alone = apart;
                ZStorageRecord::DecodeApart(at, n, 0.0, numbers.data(), words.data(), apart);
                ZStorageRecord::DecodeWords(at, n, words.data(), alone);
                for (const ZStorageRecord::WordBits& bits : {apart, alone}) {
                    EXPECT_EQ(bits.any, kWant | c.odd);
                    EXPECT_EQ(bits.odd, c.wantOdd);
                }
            }
        }
    }
}
