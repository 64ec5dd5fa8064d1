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

// Values encoded as records in one pass, the words of some marked: each
// record's twelve bytes are what writing it alone gives, nothing after the
// last is touched, the marked ones are not counted and every bit of the words
// is told.
TEST(StorageRecordTest, ValuesEncodedTogetherAreTheRecordsEachWouldBe)
{
    constexpr unsigned int kMark = 0x400u;
    std::mt19937_64 random(99);
    for (unsigned int n : {0u, 1u, 2u, 3u, 4u, 5u, 16u, 17u, 64u, 1001u}) {
        SCOPED_TRACE(n);
        std::vector<ZDataValue> values;
        for (unsigned int i = 0; i < n; ++i) {
            ZDataValue v;
            v.SetState(i % 4 == 1 ? unsigned(random()) | kMark : unsigned(random()) & ~kMark);
            v.SetNumber(i % 7 == 2 ? std::nan("") : FromBits(random()));
            values.push_back(v);
        }
        std::vector<unsigned char> encoded(n * ZStorageRecord::kSize + 16, 0x5A);
        std::vector<unsigned char> written(n * ZStorageRecord::kSize + 16, 0x5A);
        unsigned int notMarked = 3;
        unsigned int words = 0x80000000u;
        ZStorageRecord::EncodeCounted(encoded.data(), values.data(), n, kMark, notMarked, words);
        unsigned int wantNotMarked = 3;
        unsigned int wantWords = 0x80000000u;
        for (unsigned int i = 0; i < n; ++i) {
            ZStorageRecord::Write(written.data() + i * ZStorageRecord::kSize, values[i]);
            wantNotMarked += (values[i].GetState() & kMark) ? 0u : 1u;
            wantWords |= values[i].GetState();
        }
        EXPECT_TRUE(encoded == written);
        EXPECT_EQ(notMarked, wantNotMarked);
        EXPECT_EQ(words, wantWords);
    }
}

// Records read back into values in one pass hold, value for value, what reading
// each alone gives, with the storage's offset added; nothing after the last
// value is touched.
TEST(StorageRecordTest, RecordsDecodedTogetherAreTheValuesEachWouldBe)
{
    for (const double offset : {0.0, -0.0, 2.5, -1e300}) {
        for (unsigned int n : {0u, 1u, 2u, 3u, 15u, 16u, 17u, 100u}) {
            for (unsigned int shift : {0u, 1u, 3u}) {
                SCOPED_TRACE(testing::Message() << offset << " " << n << " " << shift);
                const RecordRun run(n, shift);
                ZDataValue untouched;
                untouched.SetState(0x77u);
                untouched.SetNumber(42.0);
                std::vector<ZDataValue> values(n + 1, untouched);
                ZStorageRecord::Decode(run.at, n, offset, values.data());
                for (unsigned int i = 0; i < n; ++i) {
                    const ZDataValue alone = ZStorageRecord::Read(run.at + i * ZStorageRecord::kSize, offset);
                    ASSERT_EQ(values[i].GetState(), alone.GetState()) << i;
                    ASSERT_EQ(BitsOf(values[i].GetNumber()), BitsOf(alone.GetNumber())) << i;
                }
                EXPECT_EQ(values[n].GetState(), 0x77u);
                EXPECT_EQ(values[n].GetNumber(), 42.0);
            }
        }
    }
}
