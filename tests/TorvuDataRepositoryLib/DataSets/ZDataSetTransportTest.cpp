/*
 * Checks how a data set's points travel as base64 text, from the set to a caller and back.
 * Encoding copies stored records of 12 bytes, a state word and a number, into 16 characters each,
 * with the independent column placed before the dependent one. Decoding takes a text of the
 * matching length, writes it into a window that may lie inside, over or behind the present end,
 * and reports one change. The tests compare texts and records with expectations built by the
 * fixture's helpers, and check that refused calls leave data, out pointers and the event log as
 * they were.
 */
#include "DataSets/DataSetFixture.h"
#include "DataSets/TransportRecords.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>

using ZData::DataError;

namespace {

// State bits that the tests combine with a value's own low bits. Preview points count apart from
// the kept ones: decoding one value with this bit into a set that ends up with 12 points leaves a
// non-preview size of 11.
const quint32 kPreview = 0x400u;
const quint32 kSelected = 0x10000u;
const quint32 kExcluded = 0x20000u;

// Frees an encoded text.
struct Text
{
    // An encoding call hands its text over as a new[] array, so it must be released with delete[].
    // A Text declared before an assertion also frees the array when that assertion leaves the test
    // early.
    ~Text()
    {
        if (owned)
            delete[] owned;
    }
    char* owned = nullptr;
    std::string str() const { return owned ? std::string(owned) : std::string("<null>"); }
};

class DataSetTransportTest : public DataSetTest
{
protected:
    // A set of numeric independent and dependent buffers; points 0..count-1 at times 10 + i with values i.
    ZDataSet* Buffered(unsigned int count)
    {
        ZDataSet* set = MakeSet(Numbers(), Numbers());
        AppendPoints(*set, 10.0, count, 0.0);
        return set;
    }
    // A set on a regular axis from start with step 0.5, values i.
    ZDataSet* Regular(unsigned int count, double start = 0.0)
    {
        ZDataSet* set = MakeSet(Interval(0.5), Numbers());
        for (unsigned int i = 0; i < count; ++i)
            EXPECT_EQ(set->AppendDataValue(ZDataValue(start + 0.5 * i), ZDataValue(double(i))), DataError::NoError);
        return set;
    }
    // kept points followed by preview points, values i.
    ZDataSet* WithPreview(unsigned int kept, unsigned int preview)
    {
        ZDataSet* set = Buffered(kept);
        for (unsigned int i = kept; i < kept + preview; ++i)
            EXPECT_EQ(set->AppendDataValue(ZDataValue(10.0 + i), ZDataValue(kPreview, double(i))),
                      DataError::NoError);
        return set;
    }
    // Builds the record expected for a stored real number: bit 1 is set beside the given
    // attributes, as in the state word of a plain numeric value. Real(2.0, kExcluded | kSelected)
    // therefore has the state 0x30001.
    static Record Real(double v, quint32 attributes = 0) { return Record{attributes | 1u, v}; }
};

// ---- encoding ----

TEST_F(DataSetTransportTest, EncodedColumnsAreTheStoredRecordsIndependentFirst)
{
    // Changes point 2's state and gives the storage an offset before encoding. Record 2 must still
    // read 2.0 and not 102.0, because the offset is kept beside the records and is not added into
    // them.
    ZDataSet* set = Buffered(6);
    // Attribute bits and the storage offset: the records travel as stored.
    ASSERT_EQ(set->ModifyDataAtIndex(2, ZDataValue(12.0), ZDataValue(kExcluded | kSelected, 2.0)),
              DataError::NoError);
    set->GetSegments().first()->GetDependentStorage()->OffsetValues(100.0);
    const std::vector<Record> dependent = DependentRecords(*set);
    EXPECT_EQ(dependent[2], Real(2.0, kExcluded | kSelected));

    Text dependentOnly;
    ASSERT_EQ(set->GetBase64EncodedDataRange(1, 4, 0, false, &dependentOnly.owned), DataError::NoError);
    EXPECT_EQ(dependentOnly.str(), Column(Pick(dependent, Span(1, 4))));
    // Four records of 12 bytes make 48 bytes, and 48 / 3 * 4 gives 64 characters. As 12 divides by
    // 3, a column ends without padding, which is why two columns can simply be joined.
    EXPECT_EQ(dependentOnly.str().size(), 64u);

    Text both;
    ASSERT_EQ(set->GetBase64EncodedDataRange(1, 4, 0, true, &both.owned), DataError::NoError);
    EXPECT_EQ(both.str(), Column(Pick(IndependentRecords(*set), Span(1, 4))) + Column(Pick(dependent, Span(1, 4))));
}

TEST_F(DataSetTransportTest, PreviewRecordsFollowTheKeptRange)
{
    // Ten kept points take the indexes 0..9 and five previews 10..14. A start of 4 with count 6
    // gives 4..9, and the three previews asked for are the last ones, 12..14, so 10 and 11 are
    // left out.
    ZDataSet* set = WithPreview(10, 5);
    const std::vector<Record> records = DependentRecords(*set);
    Text text;
    ASSERT_EQ(set->GetBase64EncodedDataRange(4, 6, 3, false, &text.owned), DataError::NoError);
    EXPECT_EQ(text.str(), Column(Pick(records, Join(Span(4, 9), Span(12, 14)))));
    // More preview points than there are: all five.
    Text all;
    ASSERT_EQ(set->GetBase64EncodedDataRange(0, 2, 50, false, &all.owned), DataError::NoError);
    EXPECT_EQ(all.str(), Column(Pick(records, {0, 1, 10, 11, 12, 13, 14})));
}

TEST_F(DataSetTransportTest, EncodingRefusesWhatItCannotTakeFromStoredRecords)
{
    // The set has 15 records, which the index cases are measured against. Start 10 with count 6
    // would need record 15, and 2 + 0xFFFFFFFF wraps to 1 in 32 bits, so a plain sum would look
    // valid. Range 4..13 also meets the last three previews, 12..14, which would then be sent
    // twice.
    ZDataSet* buffered = WithPreview(10, 5);
    ZDataSet* regular = Regular(5);
    ZDataSet* texts = MakeSet(Numbers(), Texts());
    ASSERT_EQ(texts->AppendDataValue(ZDataValue(1.0), ZStringValue(QStringLiteral("a"))), DataError::NoError);
    ZDataSet* resumed = Buffered(3);
    resumed->AddNewSegment(Numbers(), Numbers());
    AppendPoints(*resumed, 20.0, 3, 3.0);
    ASSERT_EQ(resumed->GetSegments().size(), 2);

    // A valid address that no encoder returns. It tells a pointer left untouched by a refusal from
    // one set to null, which is what a successful call with count 0 does.
    char sentinel = 'x';
    struct Case
    {
        const char* name;
        ZDataSet* set;
        unsigned int start, count, preview;
        bool withIndependent;
        DataError::Enum result;
        bool nulled;
    };
    for (const Case& c : {
             Case{"start at the end", buffered, 15, 1, 0, false, DataError::InvalidIndex, false},
             Case{"past the records", buffered, 10, 6, 0, false, DataError::InvalidIndex, false},
             Case{"count wraps", buffered, 2, 0xFFFFFFFFu, 0, false, DataError::InvalidIndex, false},
             Case{"preview overlaps the range", buffered, 4, 10, 3, false, DataError::InvalidIndex, false},
             Case{"two segments", resumed, 1, 4, 0, false, DataError::InvalidOperation, false},
             Case{"text values", texts, 0, 1, 0, false, DataError::InvalidIndex, false},
             Case{"no independent records", regular, 0, 2, 0, true, DataError::InvalidOperation, false},
             Case{"count 0", buffered, 3, 0, 0, false, DataError::NoError, true},
         }) {
        char* text = &sentinel;
        EXPECT_EQ(c.set->GetBase64EncodedDataRange(c.start, c.count, c.preview, c.withIndependent, &text), c.result)
            << c.name;
        if (c.nulled) {
            EXPECT_EQ(text, nullptr) << c.name;
        } else {
            EXPECT_EQ(text, &sentinel) << c.name;
        }
        // Frees a text that a wrongly successful call may have allocated. The sentinel lies on the
        // stack and must not reach delete[], while a null pointer may.
        if (text != &sentinel)
            delete[] text;
    }
}

TEST_F(DataSetTransportTest, PreviewRecordsOfAnotherSegmentAreNotEncoded)
{
    // The range 0..2 lies wholly in the first segment, but the one preview asked for is index 3 in
    // the second. The call is refused because the two parts would come from different storages.
    ZDataSet* set = Buffered(3);
    set->AddNewSegment(Numbers(), Numbers());
    ASSERT_EQ(set->AppendDataValue(ZDataValue(30.0), ZDataValue(kPreview, 9.0)), DataError::NoError);
    ASSERT_EQ(set->GetSegments().size(), 2);
    char* text = nullptr;
    EXPECT_EQ(set->GetBase64EncodedDataRange(0, 3, 1, false, &text), DataError::InvalidOperation);
    EXPECT_EQ(text, nullptr);
}

TEST_F(DataSetTransportTest, StorageEncodersStayInsideTheRecords)
{
    ZDataSet* set = Buffered(4);
    auto* cache = dynamic_cast<ZDataCache*>(set->GetSegments().first()->GetDependentStorage());
    ASSERT_NE(cache, nullptr);
    // Two records need 32 characters and an end mark, so 200 bytes leave ample room. The zero fill
    // also lets std::string find an end when the result is read back.
    char out[200] = {};
    EXPECT_EQ(set->Base64EncodeDataCache(nullptr, 0, 1, out), DataError::InvalidValue);
    EXPECT_EQ(set->Base64EncodeDataCache(cache, 0, 1, nullptr), DataError::InvalidValue);
    EXPECT_EQ(set->Base64EncodeDataCache(cache, 3, 2, out), DataError::InvalidIndex);
    // The longer overload takes a second start and count for the records that follow the first
    // range. With four records, index 4 is one past the end and is refused, while index 3 is the
    // last that works and gives records 0 and 3.
    EXPECT_EQ(set->Base64EncodeDataCache(cache, 0, 1, 4, 1, out), DataError::InvalidIndex);
    ASSERT_EQ(set->Base64EncodeDataCache(cache, 0, 1, 3, 1, out), DataError::NoError);
    EXPECT_EQ(std::string(out), Column(Pick(DependentRecords(*set), {0, 3})));
}

// ---- decoding ----

TEST_F(DataSetTransportTest, MetricsSplitAWindowIntoExistingGapAndAppended)
{
    // A window is split against the ten points present. Start 8 with count 4 gives two existing
    // points (8, 9) and two appended; start 13 leaves the gap 10..12, so three. The length is 16
    // characters a record, doubled when times are sent: 4 * 16 * 2 = 128, with the dependent
    // column starting at 64. A set of texts gives length 0, as its values have no such records.
    ZDataSet* set = Buffered(10);
    ZDataSet* texts = MakeSet(Numbers(), Texts());
    struct Case
    {
        ZDataSet* set;
        unsigned int start, count;
        bool withIndependent;
        unsigned int existing, gap, appended, textLength, dependentOffset;
    };
    for (const Case& c : {
             Case{set, 2, 3, false, 3, 0, 0, 48, 0},
             Case{set, 8, 4, true, 2, 0, 2, 128, 64},
             Case{set, 10, 2, false, 0, 0, 2, 32, 0},
             Case{set, 13, 2, true, 0, 3, 2, 64, 32},
             Case{texts, 0, 2, false, 0, 0, 2, 0, 0},
         }) {
        // The results start at 99, a number that no case expects, so an out parameter that was not
        // written shows as a mismatch.
        unsigned int existing = 99, gap = 99, appended = 99, length = 99, offset = 99;
        c.set->GetBase64DecodingDataMetrics(c.start, c.count, c.withIndependent, existing, gap, appended, length,
                                            offset);
        EXPECT_EQ(existing, c.existing) << c.start;
        EXPECT_EQ(gap, c.gap) << c.start;
        EXPECT_EQ(appended, c.appended) << c.start;
        EXPECT_EQ(length, c.textLength) << c.start;
        EXPECT_EQ(offset, c.dependentOffset) << c.start;
    }
}

TEST_F(DataSetTransportTest, DecodingBehindTheEndFillsTheGapAndLengthensTheAxis)
{
    // One point at 2.0 and a window starting at index 3 leave the indexes 1 and 2 without data.
    // They become records with state 0 and value 0, and the regular axis grows by 0.5 a point up
    // to 4.0. The events name the sent points 3..4 only, not the filled gap.
    ZDataSet* set = Regular(1, 2.0);
    DataChangeLog log;
    log.Attach(*set);
    const std::vector<Record> sent{Real(7.0, kSelected), Real(8.0)};
    const std::string text = Column(sent);

    ASSERT_EQ(set->SetBase64DecodedDataRange(3, 2, false, text.c_str()), DataError::NoError);
    EXPECT_EQ(set->GetDataSize(), 5u);
    EXPECT_EQ(DependentRecords(*set), (std::vector<Record>{Real(0.0), {0, 0.0}, {0, 0.0}, sent[0], sent[1]}));
    EXPECT_EQ(Independent(*set), (std::vector<double>{2.0, 2.5, 3.0, 3.5, 4.0}));
    EXPECT_EQ(log.Lines(), (QStringList{"set 3..4 Appended", "read 3..4 Appended"}));
    ASSERT_EQ(log.entries.size(), 2u);
    EXPECT_TRUE(log.entries[0].collection);
    EXPECT_FALSE(log.entries[0].dependentOnly);
}

TEST_F(DataSetTransportTest, DecodingOverTheEndOverwritesAndAppends)
{
    // Indexes 8 and 9 are overwritten, 10 and 11 are new. The text needs all four times first and
    // then all four values. Although half of the window is appended, the listener gets one
    // Modified event for 8..11, so it has to compare sizes to learn that the set grew.
    ZDataSet* set = Buffered(10);
    DataChangeLog log;
    log.Attach(*set);
    const std::vector<Record> times{Real(18.5), Real(19.5), Real(20.5), Real(21.5)};
    const std::vector<Record> values{Real(80.0), Real(90.0, kExcluded), Real(100.0), Real(110.0, kPreview)};
    const std::string text = Column(times) + Column(values);

    ASSERT_EQ(set->SetBase64DecodedDataRange(8, 4, true, text.c_str()), DataError::NoError);
    EXPECT_EQ(set->GetDataSize(), 12u);
    EXPECT_EQ(Pick(DependentRecords(*set), Span(8, 11)), values);
    EXPECT_EQ(Pick(IndependentRecords(*set), Span(8, 11)), times);
    EXPECT_EQ(Dependent(*set)[7], 7.0);
    EXPECT_EQ(set->GetNonPreviewDataSize(), 11u);
    EXPECT_EQ(log.Lines(), (QStringList{"set 8..11 Modified", "read 8..11 Modified"}));
}

TEST_F(DataSetTransportTest, DecodingInsideTheDataRecountsPreviewAndOrder)
{
    // The values 30 and 5 break the order of the times, and the window 2..3 replaces exactly these
    // two. The search must come before the decoding: what the storage has learned about its order
    // would otherwise not be there to go stale. Two of six points turn into previews, which leaves
    // four.
    ZDataSet* set = MakeNumericSet({10, 11, 30, 5, 14, 15}, {0, 1, 2, 3, 4, 5});
    // A search finds the time axis out of order and keeps that.
    EXPECT_EQ(set->GetSegments().first()->GetIndependentStorage()->GetNearestIndexOfAnyData(ZDataValue(12.0), false,
                                                                                           true),
              0xFFFFFFFFu);
    const std::vector<Record> times{Real(12.0), Real(13.0)};
    const std::vector<Record> values{Real(2.0, kPreview), Real(3.0, kPreview)};
    const std::string text = Column(times) + Column(values);

    ASSERT_EQ(set->SetBase64DecodedDataRange(2, 2, true, text.c_str()), DataError::NoError);
    EXPECT_EQ(set->GetDataSize(), 6u);
    EXPECT_EQ(Independent(*set), (std::vector<double>{10, 11, 12, 13, 14, 15}));
    EXPECT_EQ(set->GetSegments().first()->GetDependentStorage()->GetNonPreviewDataSize(), 4u);
    // The axis is ascending now.
    EXPECT_EQ(set->GetIndexOfNearestIndependentValue(ZDataValue(13.2), false, true), 3u);
}

TEST_F(DataSetTransportTest, DecodingOnlyTakesATextOfExactlyTheCountsLength)
{
    ZDataSet* set = Buffered(4);
    DataChangeLog log;
    log.Attach(*set);
    const std::vector<Record> before = DependentRecords(*set);
    // One record makes 16 characters and two make 32. The cases offer 20 and 36 characters for two
    // records, and 16 where a time and a value together need 32. A text that is too long is
    // refused just like one that is too short.
    const std::string one = Column({Real(5.0)});
    const std::string two = Column({Real(5.0), Real(6.0)});
    struct Case
    {
        const char* name;
        unsigned int start, count;
        bool withIndependent;
        const char* text;
    };
    // These strings are named because the cases keep bare pointers into them. A c_str() taken from
    // a temporary inside the list would dangle by the time the loop runs.
    const std::string shortText = two.substr(0, 20);
    const std::string longText = two + "AAAA";
    for (const Case& c : {
             Case{"short", 2, 2, false, shortText.c_str()},
             Case{"long", 2, 2, false, longText.c_str()},
             Case{"one column for two", 2, 1, true, one.c_str()},
             Case{"short, appending", 4, 2, false, one.c_str()},
             Case{"null", 2, 1, false, nullptr},
         })
        EXPECT_EQ(set->SetBase64DecodedDataRange(c.start, c.count, c.withIndependent, c.text),
                  DataError::InvalidValue)
            << c.name;
    EXPECT_EQ(DependentRecords(*set), before);
    EXPECT_EQ(set->GetDataSize(), 4u);
    EXPECT_TRUE(log.entries.empty());
}

TEST_F(DataSetTransportTest, DecodingRefusesWindowsNoStorageCanMap)
{
    ZDataSet* set = Buffered(4);
    DataChangeLog log;
    log.Attach(*set);
    const std::string text = Column({Real(1.0), Real(2.0)});
    // 12-byte records whose bytes are counted in 32 bits.
    const unsigned int mappable = 0xFFFFFFFFu / 12;
    EXPECT_EQ(set->SetBase64DecodedDataRange(0xFFFFFFFFu, 2, false, text.c_str()), DataError::InvalidIndex);
    EXPECT_EQ(set->SetBase64DecodedDataRange(mappable - 1, 2, false, text.c_str()), DataError::InvalidIndex);
    EXPECT_EQ(set->SetBase64DecodedDataRange(2, 0xFFFFFFFFu, false, text.c_str()), DataError::InvalidIndex);
    EXPECT_EQ(set->GetDataSize(), 4u);
    EXPECT_TRUE(log.entries.empty());
}

TEST_F(DataSetTransportTest, FailedDecodesWriteNothingAndTellNothing)
{
    // The resumed set has its segment boundary between the indexes 2 and 3, so both of its windows
    // start in the first segment and leave it. In the other cases one column has no stored records
    // to write to, or new points would lack their times.
    ZDataSet* resumed = Buffered(3);
    resumed->AddNewSegment(Numbers(), Numbers());
    AppendPoints(*resumed, 20.0, 3, 3.0);
    ZDataSet* regular = Regular(3);
    ZDataSet* buffered = Buffered(3);
    ZDataSet* texts = MakeSet(Numbers(), Texts());
    ASSERT_EQ(texts->AppendDataValue(ZDataValue(1.0), ZStringValue(QStringLiteral("a"))), DataError::NoError);
    struct Case
    {
        const char* name;
        ZDataSet* set;
        unsigned int start, count;
        bool withIndependent;
        DataError::Enum result;
    };
    for (const Case& c : {
             Case{"inside, across two segments", resumed, 2, 2, true, DataError::InvalidOperation},
             Case{"over the end, from an earlier segment", resumed, 2, 5, true, DataError::InvalidOperation},
             Case{"times sent to a regular axis", regular, 2, 2, true, DataError::StorageBufferError},
             Case{"no times for a buffered axis", buffered, 3, 2, false, DataError::StorageBufferError},
             Case{"text values", texts, 0, 2, false, DataError::StorageBufferError},
         }) {
        // The text gets the length that the window asks for, for example four records for count 2
        // with times. The length check is thereby met, and the refusal comes from the condition
        // that the case names.
        std::string text;
        for (unsigned int i = 0; i < (c.withIndependent ? 2 : 1) * c.count; ++i)
            text += Column({Real(i)});
        DataChangeLog log;
        log.Attach(*c.set);
        // The state is taken just before the call, since a refusal must leave the size and both
        // columns alike. Otherwise one column could have grown without the other.
        const unsigned int size = c.set->GetDataSize();
        const std::vector<double> dependent = Dependent(*c.set);
        const std::vector<double> independent = Independent(*c.set);
        EXPECT_EQ(c.set->SetBase64DecodedDataRange(c.start, c.count, c.withIndependent, text.c_str()), c.result)
            << c.name;
        EXPECT_EQ(c.set->GetDataSize(), size) << c.name;
        EXPECT_EQ(Dependent(*c.set), dependent) << c.name;
        EXPECT_EQ(Independent(*c.set), independent) << c.name;
        EXPECT_TRUE(log.entries.empty()) << c.name;
    }
}

TEST_F(DataSetTransportTest, DecodingAnEmptyWindowChangesNothing)
{
    ZDataSet* set = Buffered(3);
    DataChangeLog log;
    log.Attach(*set);
    // A count of 0 succeeds before the text or the start matters: null is accepted, and a start of
    // 7 in a set of three points fills no gap.
    EXPECT_EQ(set->SetBase64DecodedDataRange(1, 0, false, nullptr), DataError::NoError);
    EXPECT_EQ(set->SetBase64DecodedDataRange(7, 0, true, ""), DataError::NoError);
    EXPECT_EQ(set->GetDataSize(), 3u);
    EXPECT_TRUE(log.entries.empty());
}

TEST_F(DataSetTransportTest, EncodeThenDecodeGivesTheSameRecords)
{
    // The values cover different state words: low bits other than 1, a default-constructed value,
    // attribute bits and a preview. The times carry a bit as well, and numbers such as 0.1 are not
    // exact in binary, so any rounding on the way would show.
    ZDataSet* source = Buffered(0);
    ZDataValue imaginary(0.0);
    imaginary.SetState(kSelected | 3u);
    ZDataValue empty;
    const std::vector<ZDataValue> values{ZDataValue(1.5), ZDataValue(kExcluded, -2.0), imaginary, empty,
                                         ZDataValue(0x1000000u | kSelected, 4.25), ZDataValue(kPreview, 5.0)};
    for (size_t i = 0; i < values.size(); ++i)
        ASSERT_EQ(source->AppendDataValue(ZDataValue(kSelected, 0.1 * double(i)), values[i]), DataError::NoError);
    Text text;
    // The kept range 0..4 and the one preview, index 5, join without a gap. The text therefore
    // holds six records a column, and the decoding call has to pass count 6 and not 5.
    ASSERT_EQ(source->GetBase64EncodedDataRange(0, 5, 1, true, &text.owned), DataError::NoError);

    ZDataSet* target = Buffered(0);
    ASSERT_EQ(target->SetBase64DecodedDataRange(0, 6, true, text.owned), DataError::NoError);
    EXPECT_EQ(DependentRecords(*target), DependentRecords(*source));
    EXPECT_EQ(IndependentRecords(*target), IndependentRecords(*source));
    EXPECT_EQ(target->GetNonPreviewDataSize(), 5u);
}

TEST_F(DataSetTransportTest, ColumnWritesStayInsideTheStorage)
{
    // This call works on one storage, below the checks of the range methods, so it must guard
    // itself. Of the count records, newCount lie behind the present end. With four records,
    // position 3 and count 2 without new ones would need a fifth, and a new record at 5 would
    // leave index 4 unwritten.
    ZDataSet* set = Buffered(4);
    ZDataSet* regular = Regular(2);
    IDataStorage* dependent = set->GetSegments().first()->GetDependentStorage();
    const std::vector<Record> before = StoredRecords(dependent);
    const std::string one = Column({Real(9.0)});
    const std::string two = Column({Real(9.0), Real(10.0)});
    struct Case
    {
        const char* name;
        IDataStorage* storage;
        unsigned int position, count, newCount;
        const char* text;
        DataError::Enum result;
    };
    for (const Case& c : {
             Case{"null text", dependent, 0, 1, 0, nullptr, DataError::StorageBufferError},
             Case{"no storage", nullptr, 0, 1, 0, one.c_str(), DataError::StorageBufferError},
             Case{"computed storage", regular->GetSegments().first()->GetIndependentStorage(), 0, 1, 0, one.c_str(),
                  DataError::StorageBufferError},
             Case{"overwriting past the records", dependent, 3, 2, 0, two.c_str(), DataError::InvalidIndex},
             Case{"new records behind a gap", dependent, 5, 1, 1, one.c_str(), DataError::InvalidIndex},
             Case{"beyond the mapping", dependent, 0xFFFFFFF0u, 2, 2, two.c_str(), DataError::InvalidIndex},
         })
        EXPECT_EQ(set->WriteBase64DecodedDataRangeDirectlyToStorage(c.storage, c.position, c.count, c.newCount,
                                                                    c.text),
                  c.result)
            << c.name;
    EXPECT_EQ(StoredRecords(dependent), before);
}

TEST_F(DataSetTransportTest, PartialDecodingWritesAtMostTheBytesAsked)
{
    ZDataSet* set = Buffered(0);
    char out[8];
    // The fill shows which bytes the decoder left alone, as '#' occurs in none of the decoded
    // texts.
    std::memset(out, '#', sizeof out);
    // "TWFu" is "Man"; "TQ==" is "M" with its padding leaving bytes as they were.
    EXPECT_EQ(set->DecodeBase64PartialBuffer(6, "TWFuTQ==", out), 6u);
    EXPECT_EQ(std::string(out, 6), std::string("ManM##"));
    std::memset(out, '#', sizeof out);
    // Only two bytes are asked for, so 'n' is not written, yet the result is 3: the count goes by
    // whole groups of four characters. A caller must not take it as the number of bytes written.
    EXPECT_EQ(set->DecodeBase64PartialBuffer(2, "TWFuTWFu", out), 3u);
    EXPECT_EQ(std::string(out, 4), std::string("Ma##"));
    // A text that ends early is not read past its end; characters outside the alphabet count as 0.
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(set->DecodeBase64PartialBuffer(6, "TW!u", out), 3u);
    EXPECT_EQ(out[0], 'M');
    EXPECT_EQ(out[3], '#');
    EXPECT_EQ(set->DecodeBase64PartialBuffer(3, nullptr, out), 0u);
    EXPECT_EQ(set->DecodeBase64PartialBuffer(3, "TWFu", nullptr), 0u);
}

} // namespace
