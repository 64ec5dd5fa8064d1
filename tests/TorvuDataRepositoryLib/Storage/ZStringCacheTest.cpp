/*
 * Runs a ZStringCache through appends, changes, inserts, deletions, exclusions, saving, opening
 * and cloning, and after each compares two views of it: the texts it answers and the bytes of its
 * file. A file record is an eight-byte header, the state and then the byte length of the text,
 * followed by the text in UTF-16. The tests of held rewrites run the same changes on two caches,
 * one holding its writes back, and expect equal answers and equal files. The last group reads the
 * texts as numbers and expects these to follow each change of the texts and of the decimal point.
 * Those tests read numbers before, between and after changes, because a read leaves numbers kept
 * in the cache that a later change has to keep in step.
 */
#include "StagingFolder.h"

#include "Storage/ZStringCache.h"

#include "Formatting/ZNumberFormatter.h"
#include "Locale/ZLocaleSettings.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QtEndian>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using ZData::DataError;
using Rec = IncludeExcludeRecoveryRec;

namespace {

// Fill puts texts into a cache and Texts reads them back as a list that compares in one line. Both
// stand the empty value apart from a text: Fill takes "" for it and Texts shows it as "<>".
class StringCacheTest : public StagingFolderTest
{
protected:
    // The attributes are added to the state the value already has, so its kind stays: Text("ab",
    // 0x20000) has the state 0x20002, where 2 is the kind of a text.
    static ZStringValue Text(const QString& s, unsigned attributes = 0)
    {
        ZStringValue v(s);
        v.SetState(v.GetState() | attributes);
        return v;
    }
    void Fill(ZStringCache& cache, const QStringList& texts)
    {
        // A cache that a test has already initialized keeps its file; a new one gets room here.
        if (!cache.IsMapped())
            ASSERT_TRUE(cache.Initialize(10));
        // An empty string is stored as ZStringValue(), not as Text(""). The two differ: the first
        // reads as no number and is trimmed from the end, while a text without characters stays
        // and reads as 0.
        for (const QString& t : texts)
            ASSERT_EQ(cache.AddData(t.isEmpty() ? ZStringValue() : Text(t)), DataError::NoError);
    }
    // Reads value by value through the interface, so a failed read is reported at its own index
    // and the reading goes on.
    QStringList Texts(const IDataStorage& s)
    {
        QStringList out;
        for (unsigned i = 0; i < s.GetDataSize(); ++i) {
            ZStringValue v;
            EXPECT_EQ(s.GetDataAtIndex(i, v), DataError::NoError);
            out << (v.IsEmpty() ? QStringLiteral("<>") : v.GetText());
        }
        return out;
    }
};

} // namespace

TEST_F(StringCacheTest, TheFileHoldsTheTextRecordsBackToBack)
{
    ZStringCache cache(false);
    ASSERT_TRUE(cache.Initialize(0));
    EXPECT_EQ(cache.GetMappedBytes(), 8000u);
    EXPECT_EQ(cache.GetCapacityIndex(), -1);
    // Three records that cover the format: a text with an attribute, an empty value and a
    // character outside Latin-1.
    ASSERT_EQ(cache.AddData(Text("ab", 0x20000)), DataError::NoError);
    ASSERT_EQ(cache.AddData(ZStringValue()), DataError::NoError);
    ASSERT_EQ(cache.AddData(Text(QString(QChar(0x263A)))), DataError::NoError);
    const QByteArray bytes = FileBytes(cache.GetRelativePath());
    // All numbers are little-endian. "ab" with 0x20000 gives the state 0x00020002, the length 4 in
    // bytes (not characters) and two UTF-16 units. The empty value is a header of eight zero bytes
    // with no text after it. The last record holds U+263A as 3a 26. Together 12 + 8 + 10 = 30
    // bytes, which is what GetUsedBytes must tell.
    const QByteArray expected = QByteArray::fromHex("02000200" "04000000" "61006200"
                                                    "00000000" "00000000"
                                                    "02000000" "02000000" "3a26");
    // The file is longer than its records, as its room is reserved ahead, so just the start is
    // compared.
    EXPECT_EQ(bytes.left(expected.size()).toHex(), expected.toHex());
    EXPECT_EQ(cache.GetUsedBytes(), unsigned(expected.size()));
}

TEST_F(StringCacheTest, SearchesCompareTheTextOnly)
{
    ZStringCache cache(false);
    Fill(cache, {"a", "", "b"});
    // The stored "b" has no attribute 0x400 and is still found, since the state takes no part in
    // the comparison.
    EXPECT_EQ(cache.GetIndexOfData(Text("b", 0x400)), 2u);
    EXPECT_EQ(cache.GetIndexOfAnyData(Text("a")), 0u);
    // 0xFFFFFFFF is the answer for "not found", and a number gets the same answer, as it is never
    // equal to a text here.
    EXPECT_EQ(cache.GetIndexOfData(Text("c")), 0xFFFFFFFFu);
    EXPECT_EQ(cache.GetIndexOfData(ZDataValue(1.0)), 0xFFFFFFFFu);
    // Starts as true, so that the false below can come from the call alone.
    bool found = true;
    EXPECT_EQ(cache.FindIndexForValue(ZDataValue(1.0), found), 0xFFFFFFFFu);
    EXPECT_FALSE(found);
}

TEST_F(StringCacheTest, ClearingTheLastTextTrimsTrailingEmptyTexts)
{
    for (bool keep : {false, true}) {
        ZStringCache cache(keep);
        Fill(cache, {"a", "", "b"});
        // Clearing "b" leaves "a" and two empty values. Without keeping, both go, the one that was
        // empty before included, and one text is left; with keeping, the size stays 3.
        EXPECT_EQ(cache.ModifyDataAtIndex(2, ZStringValue()), DataError::NoError);
        EXPECT_EQ(Texts(cache), keep ? QStringList({"a", "<>", "<>"}) : QStringList({"a"})) << keep;
        // A change of a single value does not extend the cache: index 7 is refused with either
        // setting.
        EXPECT_EQ(cache.ModifyDataAtIndex(7, Text("x")), DataError::InvalidIndex);
    }
}

TEST_F(StringCacheTest, WritesPastTheEnd)
{
    ZStringCache cache(false);
    Fill(cache, {"a", "b", "c"});
    QVector<ZStringValue> two{Text("d"), Text("e")};
    // The range starts at 5 while the cache ends at 3. The two texts land at 3 and 4, directly
    // after "c", and the gap is dropped.
    EXPECT_EQ(cache.ModifyDataRangeAtIndex(5, two), DataError::NoError);
    EXPECT_EQ(Texts(cache), QStringList({"a", "b", "c", "d", "e"})) << "range modification does not fill";

    ZStringCache inserted(false);
    Fill(inserted, {"a", "b", "c"});
    // An insert of one value treats the same gap differently: 3 and 4 are filled with empty values
    // so that "f" really lies at 5.
    EXPECT_EQ(inserted.InsertDataAtIndex(5, Text("f")), DataError::NoError);
    EXPECT_EQ(Texts(inserted), QStringList({"a", "b", "c", "<>", "<>", "f"}));
    // An insert inside the cache moves everything from index 1 on by two, the empty values too.
    EXPECT_EQ(inserted.InsertDataRangeAtIndex(1, two), DataError::NoError);
    EXPECT_EQ(Texts(inserted), QStringList({"a", "d", "e", "b", "c", "<>", "<>", "f"}));
}

TEST_F(StringCacheTest, NumbersAreStoredAsText)
{
    ZStringCache cache(false);
    ASSERT_TRUE(cache.Initialize(0));
    // A number becomes a text with eight decimals, here "2.50000000", and its attribute 0x10000
    // goes with it.
    ASSERT_EQ(cache.AddData(ZDataValue(0x10000u, 2.5)), DataError::NoError);
    double raw[] = {1.0, 7.0, 2.0, 8.0};
    // Begins at raw[1] and takes every second number, so 7.0 and 8.0 are stored and the 2.0
    // between them is skipped.
    ASSERT_EQ(cache.AddRawDataRange(raw + 1, raw + 4, 2, 2, 0x400u), DataError::NoError);
    EXPECT_EQ(Texts(cache), QStringList({"2.50000000", "7.00000000", "8.00000000"}));
    ZStringValue t;
    cache.GetDataAtIndex(1, t);
    // The given 0x400 together with the kind of a text, 2.
    EXPECT_EQ(t.GetState(), 0x402u);
    ZDataValue v;
    EXPECT_EQ(cache.GetDataAtIndex(0, v), DataError::NoError);
    EXPECT_EQ(v.GetNumber(), 2.5);
    // Read as a number, the value has the kind of a number, 1, in place of 2, while the attribute
    // 0x10000 is kept.
    EXPECT_EQ(v.GetState(), 0x10001u);
    EXPECT_EQ(cache.GetNonPreviewDataSize(), 3u) << "attributes are not looked at";
}

TEST_F(StringCacheTest, TheOddRangeAnswersOfDeletionAndExclusion)
{
    ZStringCache cache(false);
    Fill(cache, {"a", "b", "c", "d", "e"});
    QVector<Rec> records;
    // A start past the end is answered differently by each call: excluding and deleting one value
    // succeed and do nothing, including and deleting a range are refused. Callers see these
    // answers, so they are pinned as they are.
    EXPECT_EQ(cache.ExcludeDataRange(7, 2, records), DataError::NoError);
    EXPECT_EQ(cache.IncludeDataRange(7, 2, records), DataError::InvalidIndex);
    EXPECT_TRUE(records.isEmpty());
    EXPECT_EQ(cache.DeleteDataAtIndex(9), DataError::NoError);
    EXPECT_EQ(cache.GetDataSize(), 5u);
    EXPECT_EQ(cache.DeleteDataRange(5, 6), DataError::InvalidIndex);

    // Exclusion takes a start and a count, whereas DeleteDataRange and the Has... calls take the
    // first and the last index.
    EXPECT_EQ(cache.ExcludeDataRange(1, 1, records), DataError::NoError);
    records.clear();
    // Index 1 is excluded already, so 0 to 2 gives two records, one for 0 and one for 2. A record
    // names just what really changed, in runs of neighbours, with 1 in front for an exclusion and
    // 2 for an inclusion.
    EXPECT_EQ(cache.ExcludeDataRange(0, 3, records), DataError::NoError);
    EXPECT_EQ(records, (QVector<Rec>{{1, 0, 0}, {1, 2, 2}}));
    records.clear();
    // The count of 10 is cut at the end of the cache. Of what remains, 1 and 2 were excluded and
    // are reported as one run; 0 lies before the range and stays excluded.
    EXPECT_EQ(cache.IncludeDataRange(1, 10, records), DataError::NoError);
    EXPECT_EQ(records, (QVector<Rec>{{2, 1, 2}}));
    EXPECT_TRUE(cache.HasExcludedDataInRange(0, 0));
    EXPECT_FALSE(cache.HasExcludedDataInRange(1, 9));
    EXPECT_TRUE(cache.HasNonExcludedDataInRange(0, 1));
    EXPECT_FALSE(cache.HasNonExcludedDataInRange(0, 0));

    // A last index past the end is cut as well: 1 to 4 go and "a" stays.
    EXPECT_EQ(cache.DeleteDataRange(1, 10), DataError::NoError);
    EXPECT_EQ(Texts(cache), QStringList({"a"}));
}

TEST_F(StringCacheTest, SaveAndOpen)
{
    // The element outlives the cache that is saved into it, so the opening below has nothing but
    // the element and the file to go by.
    QDomElement e = NewElement();
    {
        ZStringCache cache(false);
        Fill(cache, {"first", "", "third"});
        QVector<Rec> records;
        // Excluded before saving, to see that the exclusion is part of what is stored.
        cache.ExcludeDataRange(2, 1, records);
        cache.Save(e);
    }
    EXPECT_EQ(e.attribute("DataCacheDataSize"), "3");
    ZStringCache opened;
    opened.Open(e);
    EXPECT_EQ(Texts(opened), QStringList({"first", "<>", "third"}));
    ZStringValue t;
    opened.GetDataAtIndex(2, t);
    // The exclusion 0x20000 came back with the text, beside the kind 2.
    EXPECT_EQ(t.GetState(), 0x20002u);
    // An opened cache is not read-only: it takes appends like a new one.
    EXPECT_EQ(opened.AddData(Text("fourth")), DataError::NoError);
    EXPECT_EQ(opened.GetDataSize(), 4u);
}

TEST_F(StringCacheTest, OpenReadsNoMoreThanTheFileHolds)
{
    // Two whole records and a third cut short.
    QByteArray image = QByteArray::fromHex("02000000" "02000000" "7800" "02000000" "02000000" "7900"
                                           "02000000" "40000000" "7a00");
    QFile f(DataPath("Z_short.tmp"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(image);
    f.close();
    QDomElement e = NewElement();
    e.setAttribute("FileName", "data/Z_short.tmp");
    // The element claims three values. The file decides: opening stops before the incomplete
    // record and the size becomes 2.
    e.setAttribute("DataCacheDataSize", 3);
    ZStringCache cache;
    cache.Open(e);
    EXPECT_EQ(Texts(cache), QStringList({"x", "y"}));
    EXPECT_EQ(cache.GetDataSize(), 2u);
}

TEST_F(StringCacheTest, OpeningAMissingFileReadsEmptyTexts)
{
    QDomElement e = NewElement();
    e.setAttribute("FileName", "data/Z_gone.tmp");
    e.setAttribute("DataCacheDataSize", 4);
    ZStringCache cache;
    cache.Open(e);
    // QFileInfo gives 0 for a file that does not exist, so this size shows that opening created
    // the missing file. The count of 4 from the element is kept, each value reading as empty.
    EXPECT_EQ(QFileInfo(DataPath("Z_gone.tmp")).size(), 12000);
    EXPECT_EQ(Texts(cache), QStringList({"<>", "<>", "<>", "<>"}));
}

TEST_F(StringCacheTest, AChangeTheFileCannotTakeIsUndone)
{
    ZStringCache cache(false);
    Fill(cache, {"a", "b"});
    const QByteArray image = FileBytes(cache.GetRelativePath());
    // A text of 5000 characters needs a record of 8 + 2 * 5000 = 10008 bytes, more than the file
    // may have under this limit, so the append, the change and the insert below each have to fail
    // and be taken back.
    FileSizeLimit limit(8000);
    EXPECT_EQ(cache.AddData(Text(QString(5000, 'x'))), DataError::FileSystemError);
    EXPECT_EQ(Texts(cache), QStringList({"a", "b"}));
    QVector<ZStringValue> big{Text(QString(5000, 'y'))};
    EXPECT_EQ(cache.ModifyDataRangeAtIndex(0, big), DataError::FileSystemError);
    EXPECT_EQ(cache.InsertDataAtIndex(0, big[0]), DataError::FileSystemError);
    EXPECT_EQ(Texts(cache), QStringList({"a", "b"}));
    limit.Lift();
    EXPECT_EQ(FileBytes(cache.GetRelativePath()), image) << "the file still matches the values";
    // A refused change does not leave the cache in a failed state: this one keeps the length of
    // the record and needs no more room.
    EXPECT_EQ(cache.ModifyDataAtIndex(1, Text("c")), DataError::NoError) << "a change that fits is taken";
    EXPECT_EQ(Texts(cache), QStringList({"a", "c"}));
}

TEST_F(StringCacheTest, CloneCopiesTheTextsIntoItsOwnFile)
{
    ZStringCache cache(true);
    Fill(cache, {"a", "", "b"});
    // Clone hands over a new object that the caller owns.
    std::unique_ptr<ZStringCache> clone(static_cast<ZStringCache*>(cache.Clone()));
    ASSERT_TRUE(clone);
    EXPECT_EQ(Texts(*clone), Texts(cache));
    EXPECT_NE(clone->GetRelativePath(), cache.GetRelativePath());
    // The used part alone is compared; the room after the last record is no part of the copy.
    EXPECT_EQ(FileBytes(clone->GetRelativePath()).left(int(clone->GetUsedBytes())),
              FileBytes(cache.GetRelativePath()).left(int(cache.GetUsedBytes())));
    EXPECT_TRUE(clone->GetKeepTrailingEmptyValues());
    // Clearing the source must not reach the clone, neither its values nor its file.
    cache.ClearCache();
    EXPECT_EQ(cache.GetDataSize(), 0u);
    EXPECT_EQ(clone->GetDataSize(), 3u);
}

TEST_F(StringCacheTest, AnAppendWritesOnlyItsOwnRecords)
{
    ZStringCache cache(false);
    Fill(cache, {"ab", "cd"});
    // Mark the first text in the file: an append that rewrote the file would restore it.
    const QString path = DataPath(QFileInfo(cache.GetRelativePath()).fileName());
    {
        // Written through a file object of its own, whose end of scope closes it and so flushes
        // the byte before the cache appends. Position 8 is the first character after the first
        // header.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.seek(8));
        ASSERT_EQ(file.write("Z", 1), 1);
    }
    ASSERT_EQ(cache.AddData(Text("ef")), DataError::NoError);
    QVector<ZStringValue> more{Text("g"), ZStringValue(), Text("h")};
    ASSERT_EQ(cache.AddDataRange(more), DataError::NoError);
    const QByteArray bytes = FileBytes(cache.GetRelativePath());
    EXPECT_EQ(bytes.at(8), 'Z') << "the records before the append stay untouched";
    const QByteArray tail = QByteArray::fromHex("02000000" "04000000" "65006600"
                                                "02000000" "02000000" "6700"
                                                "00000000" "00000000"
                                                "02000000" "02000000" "6800");
    // Each of the first two records takes 8 + 4 = 12 bytes, so the appended ones start at 24. They
    // take 12 + 10 + 8 + 10 = 40 bytes, and 64 are used in all.
    EXPECT_EQ(bytes.mid(24, tail.size()).toHex(), tail.toHex());
    EXPECT_EQ(cache.GetUsedBytes(), unsigned(24 + tail.size()));
    // The cache still answers "ab" although the file now says "Zb": the texts are answered from
    // memory, not read again from the file.
    EXPECT_EQ(Texts(cache), QStringList({"ab", "cd", "ef", "g", "<>", "h"}));
}

TEST_F(StringCacheTest, AppendingManyTextsStaysLinear)
{
    // Rewriting the whole file per append made this take minutes.
    constexpr int kTexts = 20000;
    ZStringCache cache(false);
    ASSERT_TRUE(cache.Initialize(10));
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kTexts; ++i)
        ASSERT_EQ(cache.AddData(Text(QStringLiteral("Sample %1").arg(i))), DataError::NoError);
    // A generous bound in milliseconds, meant to tell linear from quadratic work and not to
    // measure speed.
    EXPECT_LT(timer.elapsed(), 10000);
    ASSERT_EQ(cache.GetDataSize(), unsigned(kTexts));
    ZStringValue last;
    EXPECT_EQ(cache.GetDataAtIndex(kTexts - 1, last), DataError::NoError);
    EXPECT_EQ(last.GetText(), QStringLiteral("Sample %1").arg(kTexts - 1));
    // The file holds every record back to back, as a save writes it.
    QByteArray expected;
    for (int i = 0; i < kTexts; ++i) {
        const ZStringValue v = Text(QStringLiteral("Sample %1").arg(i));
        const int at = expected.size();
        // Room for one more record: the header and two bytes for each UTF-16 unit.
        expected.resize(at + 8 + 2 * v.GetText().size());
        v.StoreValueInBuffer(reinterpret_cast<unsigned char*>(expected.data()) + at);
    }
    EXPECT_EQ(cache.GetUsedBytes(), unsigned(expected.size()));
    EXPECT_TRUE(FileBytes(cache.GetRelativePath()).left(expected.size()) == expected);
}

TEST_F(StringCacheTest, ChangesOfTheSameLengthAreWrittenInPlaceAndTheFileStaysWhole)
{
    // Rewriting the whole file per change made a workbook's long text column take minutes to open.
    constexpr int kTexts = 20000;
    ZStringCache cache(false);
    ASSERT_TRUE(cache.Initialize(10));
    QVector<ZStringValue> texts;
    for (int i = 0; i < kTexts; ++i)
        texts.append(Text(QStringLiteral("%1.5").arg(i % 1000)));
    ASSERT_EQ(cache.AddDataRange(texts), DataError::NoError);
    QElapsedTimer timer;
    timer.start();
    // "7.5" becomes "7,5": the record keeps its length, so no record behind it has to move.
    for (int i = 0; i < kTexts; ++i)
        ASSERT_EQ(cache.ModifyDataAtIndex(unsigned(i), Text(QStringLiteral("%1,5").arg(i % 1000))), DataError::NoError);
    EXPECT_LT(timer.elapsed(), 10000);

    // Then changes of another length, an insert, a deletion and an exclusion between in-place ones.
    ASSERT_EQ(cache.ModifyDataAtIndex(3, Text("longer text")), DataError::NoError);
    // Same length as before, but the longer text at 3 has moved this record, so an in-place write
    // needs its new position. The later in-place changes test the same after an insert and after a
    // deletion.
    ASSERT_EQ(cache.ModifyDataAtIndex(4, Text("4,6")), DataError::NoError);
    ASSERT_EQ(cache.InsertDataAtIndex(1, Text("new")), DataError::NoError);
    // After the insert at 1 the former index 5 lies at 6, so this replaces "5,5".
    ASSERT_EQ(cache.ModifyDataAtIndex(6, Text("5,7")), DataError::NoError);
    ASSERT_EQ(cache.DeleteDataAtIndex(0), DataError::NoError);
    QVector<Rec> records;
    ASSERT_EQ(cache.ExcludeDataRange(2, 1, records), DataError::NoError);
    // The value brings its own attributes, and with them the exclusion. Without 0x20000 here the
    // change would replace the excluded state by a plain one.
    ASSERT_EQ(cache.ModifyDataAtIndex(2, Text("2,0", 0x20000)), DataError::NoError);
    // One insert and one deletion cancel out, so the last index is kTexts - 1 again.
    ASSERT_EQ(cache.ModifyDataAtIndex(kTexts - 1, Text("999,9")), DataError::NoError);

    QStringList expected;
    for (int i = 0; i < kTexts; ++i)
        expected << QStringLiteral("%1,5").arg(i % 1000);
    // The same changes on a plain list, in the same order, since the indices after the insert and
    // the deletion depend on it.
    expected[3] = QStringLiteral("longer text");
    expected[4] = QStringLiteral("4,6");
    expected.insert(1, QStringLiteral("new"));
    expected[6] = QStringLiteral("5,7");
    expected.removeFirst();
    expected[2] = QStringLiteral("2,0");
    expected[kTexts - 1] = QStringLiteral("999,9");
    EXPECT_EQ(Texts(cache), expected);
    EXPECT_TRUE(cache.HasExcludedDataInRange(2, 2));

    // The file holds every record back to back, exactly as a whole write gives it.
    QByteArray whole;
    // Built from the values as the cache answers them, states included, so a record whose
    // exclusion did not reach the file would show.
    for (unsigned i = 0; i < cache.GetDataSize(); ++i) {
        ZStringValue v;
        ASSERT_EQ(cache.GetDataAtIndex(i, v), DataError::NoError);
        const int at = whole.size();
        whole.resize(at + 8 + 2 * v.GetText().size());
        v.StoreValueInBuffer(reinterpret_cast<unsigned char*>(whole.data()) + at);
    }
    EXPECT_EQ(cache.GetUsedBytes(), unsigned(whole.size()));
    EXPECT_TRUE(FileBytes(cache.GetRelativePath()).left(whole.size()) == whole);
}

namespace {

// One step of a run of changes: a change at an index, or an append.
struct Step
{
    int index; // -1 appends
    QString text;
};

// One scenario for two caches: the texts they start with and the changes then made. Each index
// must be valid at the moment of its step, so a run that clears values at the end and goes on
// using their indices has to keep trailing empty values.
struct HeldRun
{
    const char* name;
    QStringList texts;
    std::vector<Step> steps;
    bool keepTrailingEmpty = false;
};

QStringList Numbers(int n, const QString& format)
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << format.arg(i);
    return out;
}

// One change for each text, computed from the text at the start. Descending, three texts are
// changed in the order 2, 1, 0, so that records behind the changed one have already been changed.
std::vector<Step> Each(const QStringList& texts, const std::function<QString(int, const QString&)>& change,
                       bool descending = false)
{
    std::vector<Step> steps;
    for (int k = 0; k < texts.size(); ++k) {
        const int i = descending ? texts.size() - 1 - k : k;
        steps.push_back({i, change(i, texts[i])});
    }
    return steps;
}

std::vector<HeldRun> HeldRuns()
{
    // One such record takes 10008 bytes, so changing to or from it moves the end of the records
    // far and can make the file grow.
    const QString longText(5000, QChar('x'));
    // QString::arg reads up to two digits after the percent sign, so the marker is %10 and "00"
    // follows it: 5 gives "-7.500". The lengths therefore differ along the list.
    const QStringList points = Numbers(1500, QStringLiteral("-7.%1000"));
    // In its run each third text grows by two characters and the two after it lose one each: 4 - 2
    // - 2 = 0 bytes. Records thus shift back and forth instead of drifting one way.
    const QStringList many = Numbers(4000, QStringLiteral("%1.25"));
    const QStringList middle = Numbers(1000, QStringLiteral("v%1"));
    std::vector<Step> middleSteps;
    // Neighbours alternate between growing and shrinking, with untouched texts before and after
    // them.
    for (int i = 400; i < 600; ++i)
        middleSteps.push_back({i, i % 2 ? QStringLiteral("w") : QStringLiteral("longer value %1").arg(i)});
    // Jumps through the list instead of going in order: 0, 259, 518, 777, then 1036 % 1000 = 36.
    // Some, such as 518, hit a text that was changed just before.
    for (int i = 0; i < 1000; i += 37)
        middleSteps.push_back({(i * 7) % 1000, QStringLiteral("s%1").arg(i)});
    // Besides the long lists, short runs aim at single cases: values emptied and filled again,
    // trimming at the end during a hold, records larger than the first room, characters of one and
    // two UTF-16 units, and a change of a text that was appended in the same hold.
    return {
        {"decimal points dropped in order", points,
         Each(points, [](int, const QString& t) { return QString(t).remove('.'); })},
        {"decimal points dropped from the end", points,
         Each(points, [](int, const QString& t) { return QString(t).remove('.'); }, true)},
        {"same lengths", points, Each(points, [](int, const QString& t) { return QString(t).replace('.', ','); })},
        {"empty texts", {"", "a", "", "bc", "", ""},
         {{0, "x"}, {2, ""}, {1, ""}, {3, "b"}, {4, "yz"}, {5, ""}, {0, ""}, {3, "bcd"}},
         true},
        {"empty texts trimmed", {"a", "", "b", "c"}, {{0, "aa"}, {1, ""}, {3, ""}, {0, "a"}, {1, "q"}}},
        {"long texts", {longText, longText, "s", longText},
         {{0, "short"}, {1, longText + longText + longText}, {2, longText}, {3, ""}, {0, longText + "y"}}},
        {"non-ASCII", {QString::fromUtf8("ü.1"), QString::fromUtf8("☺"), QString::fromUtf8("😀.5"), "plain"},
         {{0, QString::fromUtf8("ü1")}, {1, QString::fromUtf8("☺☺")}, {2, QString::fromUtf8("😀5")},
          {3, QString::fromUtf8("ř")}, {1, QString::fromUtf8("\u066B")}}},
        {"many values growing and shrinking", many,
         Each(many,
              [](int i, const QString& t) { return i % 3 == 0 ? t + QStringLiteral("00") : QString(t).remove('.'); })},
        {"the middle after filling", middle, middleSteps},
        {"appends between changes", {"1.5", "2.5", "3.5"},
         {{0, "15"}, {-1, "4.5"}, {1, "25"}, {3, "45"}, {-1, "5.5"}, {2, "35"}}},
    };
}

// Makes the steps on one cache, holding its rewrites or not, so both caches of a comparison pass
// through the same code.
void Apply(ZStringCache& cache, const std::vector<Step>& steps, bool held)
{
    cache.HoldRewrites(held);
    for (const Step& step : steps) {
        const ZStringValue value = step.text.isEmpty() ? ZStringValue() : ZStringValue(step.text);
        const DataError::Enum result = step.index < 0 ? cache.AddData(value)
                                                      : cache.ModifyDataAtIndex(unsigned(step.index), value);
        ASSERT_EQ(result, DataError::NoError);
    }
    // Ends the hold, upon which the changes still waiting are written; the caller compares the
    // files right after.
    cache.HoldRewrites(false);
}

} // namespace

// Held changes answer and leave the file as the changes one by one do, bytes
// past the records' end included (the file is saved whole).
TEST_F(StringCacheTest, HeldChangesLeaveTheFileAsChangesOneByOne)
{
    for (const HeldRun& run : HeldRuns()) {
        SCOPED_TRACE(run.name);
        ZStringCache oneByOne(run.keepTrailingEmpty);
        ZStringCache held(run.keepTrailingEmpty);
        Fill(oneByOne, run.texts);
        Fill(held, run.texts);
        Apply(oneByOne, run.steps, false);
        Apply(held, run.steps, true);
        EXPECT_EQ(Texts(held), Texts(oneByOne));
        EXPECT_EQ(held.GetDataSize(), oneByOne.GetDataSize());
        EXPECT_EQ(held.GetUsedBytes(), oneByOne.GetUsedBytes());
        // The room must match too: a held run has to grow the file as the single changes would,
        // even if a text in between was longer than the final one.
        EXPECT_EQ(held.GetMappedBytes(), oneByOne.GetMappedBytes());
        const QByteArray expected = FileBytes(oneByOne.GetRelativePath());
        const QByteArray bytes = FileBytes(held.GetRelativePath());
        EXPECT_EQ(bytes.size(), expected.size());
        EXPECT_TRUE(bytes == expected);
        for (unsigned i = 0; i < held.GetDataSize(); ++i) {
            ZStringValue a;
            ZStringValue b;
            ASSERT_EQ(held.GetDataAtIndex(i, a), DataError::NoError);
            ASSERT_EQ(oneByOne.GetDataAtIndex(i, b), DataError::NoError);
            ASSERT_EQ(a.GetState(), b.GetState()) << i;
        }
    }
}

TEST_F(StringCacheTest, HeldChangesReadBackAtOnceAndReachTheFileBeforeAnythingElse)
{
    const QStringList texts = Numbers(50, QStringLiteral("%1.5"));
    ZStringCache oneByOne(false);
    // On the heap, so that the test can end this storage while changes are still held.
    auto held = std::make_unique<ZStringCache>(false);
    Fill(oneByOne, texts);
    Fill(*held, texts);
    // Kept apart because the file is read once more after its storage is gone.
    const QString path = held->GetRelativePath();
    auto change = [&](int i, const QString& text) {
        ASSERT_EQ(oneByOne.ModifyDataAtIndex(unsigned(i), ZStringValue(text)), DataError::NoError);
        ASSERT_EQ(held->ModifyDataAtIndex(unsigned(i), ZStringValue(text)), DataError::NoError);
    };
    held->HoldRewrites(true);
    // "3.5" becomes "35": each text loses a character, so each change moves all records behind it
    // and is one worth holding back.
    for (int i = 0; i < 10; ++i)
        change(i, QString::number(i * 10 + 5));
    // A held change is missing from the file but not from the answers: texts and used bytes are
    // already the new ones.
    EXPECT_EQ(Texts(*held), Texts(oneByOne));
    EXPECT_EQ(held->GetUsedBytes(), oneByOne.GetUsedBytes());

    // Anything else that changes the texts writes the held changes first.
    ZStringValue next(QStringLiteral("tail"));
    ASSERT_EQ(oneByOne.AddData(next), DataError::NoError);
    ASSERT_EQ(held->AddData(next), DataError::NoError);
    EXPECT_TRUE(FileBytes(path) == FileBytes(oneByOne.GetRelativePath()));

    // So does saving, still held.
    change(20, QStringLiteral("205"));
    QDomElement element = NewElement();
    held->Save(element);
    EXPECT_TRUE(FileBytes(path) == FileBytes(oneByOne.GetRelativePath()));

    // And the end of the storage, whose file stays for the saved experiment.
    change(30, QStringLiteral("305"));
    change(31, QStringLiteral("315"));
    // No HoldRewrites(false) comes before this, so the destructor itself has to write the two
    // changes.
    held.reset();
    EXPECT_TRUE(FileBytes(path) == FileBytes(oneByOne.GetRelativePath()));
}

// A run of changes in order, each of another length, costs one write of the
// file, not one each.
TEST_F(StringCacheTest, HeldChangesOfOtherLengthsStayLinear)
{
    // Gives the time for n changes that each shorten a text, "7.25" to "725". Filling is not
    // timed, while the end of the hold is, because the one write of the file happens there.
    auto timeRun = [this](int n) {
        ZStringCache cache(false);
        Fill(cache, Numbers(n, QStringLiteral("%1.25")));
        QElapsedTimer timer;
        timer.start();
        cache.HoldRewrites(true);
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(cache.ModifyDataAtIndex(unsigned(i), ZStringValue(QString::number(i * 100 + 25))),
                      DataError::NoError);
        cache.HoldRewrites(false);
        return timer.nsecsElapsed();
    };
    // A first run whose time is dropped, so that one-time costs do not make the small run look
    // slow and the limit too loose.
    timeRun(1000);
    // At least 1, as a time of 0 would make the limit below 0 as well.
    const qint64 small = std::max<qint64>(timeRun(2000), 1);
    const qint64 large = timeRun(32000);
    // Sixteen times the values; one rewrite per value would be 256 times the time.
    EXPECT_LT(large, small * 64) << small << " " << large;
}

// ---- the numbers the texts read as ----

namespace {

// What a text is read as: a number with the text's attributes, or nothing.
struct Read
{
    bool isNumber;
    double value;
    unsigned int attributes;
};

using Reads = std::vector<Read>;

Read N(double value, unsigned int attributes = 0)
{
    return {true, value, attributes};
}

const Read kNothing{false, 0.0, 0};

// Every number of the cache, by one range read and by single reads, against the reads expected.
void ExpectNumbers(const ZStringCache& cache, const Reads& expected, const char* after)
{
    SCOPED_TRACE(after);
    ASSERT_EQ(cache.GetDataSize(), unsigned(expected.size()));
    QVector<ZDataValue> range;
    unsigned int count = unsigned(expected.size());
    // An empty cache refuses a range read with InvalidIndex, so there is none to make.
    if (count > 0) {
        ASSERT_EQ(cache.GetDataRangeAtIndex(0, count, range), DataError::NoError);
        ASSERT_EQ(range.size(), int(expected.size()));
    }
    for (size_t i = 0; i < expected.size(); ++i) {
        ZDataValue one;
        ASSERT_EQ(cache.GetDataAtIndex(unsigned(i), one), DataError::NoError);
        for (const ZDataValue& v : {one, range[int(i)]}) {
            // A text that is no number is not an error: the read succeeds and gives an empty value
            // with the state 0.
            if (!expected[i].isNumber) {
                EXPECT_TRUE(v.IsEmpty()) << "row " << i << " reads " << v.GetNumber();
                EXPECT_EQ(v.GetState(), 0u) << "row " << i;
                continue;
            }
            EXPECT_TRUE(v.IsReal()) << "row " << i;
            EXPECT_EQ(v.GetNumber(), expected[i].value) << "row " << i;
            // The attributes come from the text, but its kind is replaced by that of a number.
            EXPECT_EQ(v.GetState(), expected[i].attributes | ZDataValue::KindReal) << "row " << i;
        }
    }
    // One past the end must be refused even when numbers are kept, and must leave the value empty.
    ZDataValue past;
    EXPECT_EQ(cache.GetDataAtIndex(unsigned(expected.size()), past), DataError::InvalidIndex);
    EXPECT_TRUE(past.IsEmpty());
}

struct NumberStep
{
    const char* name;
    std::function<void(ZStringCache&)> change;
    Reads after;
};

} // namespace

// Once read, the numbers are kept; every change after that must leave them
// as a fresh parse of the texts would. The same changes on a cache whose
// numbers are read only at the end give the same numbers.
TEST_F(StringCacheTest, TheNumbersOfTheTextsFollowEveryChange)
{
    const unsigned int excluded = 0x20000;
    // The steps build on each other: each list is the whole cache after all changes up to that
    // step, so a step put in between changes the lists after it.
    const std::vector<NumberStep> steps = {
        {"the first read", [](ZStringCache&) {}, {N(1.5), N(-2), kNothing, N(0.25)}},
        {"an append", [](ZStringCache& c) { ASSERT_EQ(c.AddData(Text("1e3")), DataError::NoError); },
         {N(1.5), N(-2), kNothing, N(0.25), N(1000)}},
        {"an append of several",
         [](ZStringCache& c) {
             QVector<ZStringValue> more{Text("7"), Text("abc"), Text("8.5")};
             ASSERT_EQ(c.AddDataRange(more), DataError::NoError);
         },
         {N(1.5), N(-2), kNothing, N(0.25), N(1000), N(7), kNothing, N(8.5)}},
        {"a change of the same length, in place",
         [](ZStringCache& c) { ASSERT_EQ(c.ModifyDataAtIndex(0, Text("2.5")), DataError::NoError); },
         {N(2.5), N(-2), kNothing, N(0.25), N(1000), N(7), kNothing, N(8.5)}},
        {"a change of another length",
         [](ZStringCache& c) { ASSERT_EQ(c.ModifyDataAtIndex(1, Text("-20.125")), DataError::NoError); },
         {N(2.5), N(-20.125), kNothing, N(0.25), N(1000), N(7), kNothing, N(8.5)}},
        {"a text that is not a number becomes one",
         [](ZStringCache& c) { ASSERT_EQ(c.ModifyDataAtIndex(2, Text("3")), DataError::NoError); },
         {N(2.5), N(-20.125), N(3), N(0.25), N(1000), N(7), kNothing, N(8.5)}},
        {"a number becomes a text that is not one",
         [](ZStringCache& c) { ASSERT_EQ(c.ModifyDataAtIndex(3, Text("x")), DataError::NoError); },
         {N(2.5), N(-20.125), N(3), kNothing, N(1000), N(7), kNothing, N(8.5)}},
        {"the last cleared: trailing empty texts go",
         [](ZStringCache& c) {
             // Index 6 is not the last, so clearing it leaves eight values. Clearing 7 then
             // empties the end, and both go: six are left.
             ASSERT_EQ(c.ModifyDataAtIndex(6, ZStringValue()), DataError::NoError);
             ASSERT_EQ(c.ModifyDataAtIndex(7, ZStringValue()), DataError::NoError);
         },
         {N(2.5), N(-20.125), N(3), kNothing, N(1000), N(7)}},
        {"an insert", [](ZStringCache& c) { ASSERT_EQ(c.InsertDataAtIndex(1, Text("4")), DataError::NoError); },
         {N(2.5), N(4), N(-20.125), N(3), kNothing, N(1000), N(7)}},
        {"an insert past the end fills with empty texts",
         [](ZStringCache& c) { ASSERT_EQ(c.InsertDataAtIndex(9, Text("9")), DataError::NoError); },
         {N(2.5), N(4), N(-20.125), N(3), kNothing, N(1000), N(7), kNothing, kNothing, N(9)}},
        {"an insert of several",
         [](ZStringCache& c) {
             QVector<ZStringValue> more{Text("10"), Text("y")};
             ASSERT_EQ(c.InsertDataRangeAtIndex(0, more), DataError::NoError);
         },
         {N(10), kNothing, N(2.5), N(4), N(-20.125), N(3), kNothing, N(1000), N(7), kNothing, kNothing, N(9)}},
        {"a change of several, past the end",
         [](ZStringCache& c) {
             // Twelve values are there: the first two texts replace those at 10 and 11 and the
             // third is appended, which makes thirteen.
             QVector<ZStringValue> more{Text("11"), Text("12"), Text("13")};
             ASSERT_EQ(c.ModifyDataRangeAtIndex(10, more), DataError::NoError);
         },
         {N(10), kNothing, N(2.5), N(4), N(-20.125), N(3), kNothing, N(1000), N(7), kNothing, N(11), N(12), N(13)}},
        {"a deletion", [](ZStringCache& c) { ASSERT_EQ(c.DeleteDataAtIndex(1), DataError::NoError); },
         {N(10), N(2.5), N(4), N(-20.125), N(3), kNothing, N(1000), N(7), kNothing, N(11), N(12), N(13)}},
        {"a deletion of several", [](ZStringCache& c) { ASSERT_EQ(c.DeleteDataRange(4, 8), DataError::NoError); },
         {N(10), N(2.5), N(4), N(-20.125), N(11), N(12), N(13)}},
        {"an exclusion changes the attributes only",
         [](ZStringCache& c) {
             QVector<Rec> records;
             ASSERT_EQ(c.ExcludeDataRange(1, 2, records), DataError::NoError);
         },
         {N(10), N(2.5, excluded), N(4, excluded), N(-20.125), N(11), N(12), N(13)}},
        {"held changes",
         [](ZStringCache& c) {
             // Index 6 turns from a number into a text that is none while its write is held, so
             // the numbers must follow the change and not the write.
             c.HoldRewrites(true);
             ASSERT_EQ(c.ModifyDataAtIndex(0, Text("100")), DataError::NoError);
             ASSERT_EQ(c.ModifyDataAtIndex(6, Text("q")), DataError::NoError);
             c.HoldRewrites(false);
         },
         {N(100), N(2.5, excluded), N(4, excluded), N(-20.125), N(11), N(12), kNothing}},
        {"a change the file cannot take is undone",
         [](ZStringCache& c) {
             // Neither the replaced number at 0 nor the shift by the insert may remain once the
             // changes are refused.
             FileSizeLimit limit(8000);
             QVector<ZStringValue> big{Text(QString(5000, '1'))};
             ASSERT_EQ(c.ModifyDataRangeAtIndex(0, big), DataError::FileSystemError);
             ASSERT_EQ(c.InsertDataAtIndex(0, big[0]), DataError::FileSystemError);
         },
         {N(100), N(2.5, excluded), N(4, excluded), N(-20.125), N(11), N(12), kNothing}},
        {"cleared", [](ZStringCache& c) { c.ClearCache(); }, {}},
        {"filled again after clearing",
         [](ZStringCache& c) {
             ASSERT_EQ(c.AddData(Text("5")), DataError::NoError);
             // A text without characters, not the empty value: it is kept at the end and reads as
             // the number 0.
             ASSERT_EQ(c.AddData(Text("")), DataError::NoError);
         },
         {N(5), N(0)}},
    };
    // Read after each step, so its kept numbers are updated again and again.
    ZStringCache kept(false);
    // Gets the same changes with no number read in between, so its numbers come from the final
    // texts alone.
    ZStringCache late(false);
    Fill(kept, {"1.5", "-2", "not a number", "0.25"});
    Fill(late, {"1.5", "-2", "not a number", "0.25"});
    for (const NumberStep& step : steps) {
        step.change(kept);
        step.change(late);
        ExpectNumbers(kept, step.after, step.name);
    }
    ExpectNumbers(late, steps.back().after, "numbers read only at the end");

    // Opening a file, the cache reads that file's numbers, not the ones kept before: "x" and "7".
    QFile f(DataPath("Z_numbers.tmp"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromHex("02000000" "02000000" "7800" "02000000" "02000000" "3700"));
    f.close();
    QDomElement e = NewElement();
    e.setAttribute("FileName", "data/Z_numbers.tmp");
    e.setAttribute("DataCacheDataSize", 2);
    // Opened over the cache in use, whose kept numbers 5 and 0 would fit the new size of 2 and so
    // could pass unnoticed if they stayed.
    kept.Open(e);
    ExpectNumbers(kept, {kNothing, N(7)}, "opened");
}

TEST_F(StringCacheTest, AnEmptyCacheReadsNoNumbers)
{
    ZStringCache cache(false);
    ASSERT_TRUE(cache.Initialize(0));
    QVector<ZDataValue> values;
    unsigned int count = 5;
    // The count asked for is not cut to 0: without any value, index 0 itself is invalid.
    EXPECT_EQ(cache.GetDataRangeAtIndex(0, count, values), DataError::InvalidIndex);
    ExpectNumbers(cache, {}, "empty");
    ASSERT_EQ(cache.AddData(Text("3.5")), DataError::NoError);
    ExpectNumbers(cache, {N(3.5)}, "one text");
    // From one kept number back to none, where a number left over would still answer for index 0.
    ASSERT_EQ(cache.DeleteDataAtIndex(0), DataError::NoError);
    ExpectNumbers(cache, {}, "emptied");
}

// The numbers kept are parsed with the decimal point of then: after it
// changes, the texts read as they do with the new one.
TEST_F(StringCacheTest, KeptNumbersFollowTheDecimalPoint)
{
    // Sets the decimal point while it lives. The setting is shared by the whole program, so it has
    // to be put back even when an assertion leaves the test early.
    struct Point
    {
        explicit Point(const QString& point)
        {
            ZLocaleSettings::sLocaleSettingsInstance.SetApplicationDecimalPoint(point);
            ZNumberFormatter::UpdateCurrentDecimalPoint();
        }
        // Goes back to "." and not to the point before, which suits the nesting below, where the
        // outer point is "." too.
        ~Point()
        {
            ZLocaleSettings::sLocaleSettingsInstance.SetApplicationDecimalPoint(QStringLiteral("."));
            ZNumberFormatter::UpdateCurrentDecimalPoint();
        }
    };
    Point dot(QStringLiteral("."));
    ZStringCache cache(false);
    Fill(cache, {"2.5", "2,5", "3"});
    ExpectNumbers(cache, {N(2.5), kNothing, N(3)}, "with a decimal point");
    {
        Point comma(QStringLiteral(","));
        ExpectNumbers(cache, {kNothing, N(2.5), N(3)}, "with a decimal comma");
        // Added under the comma, "4,25" is a number at first. Once the point is back it reads as
        // nothing, like "2,5", though neither text changed.
        ASSERT_EQ(cache.AddData(Text("4,25")), DataError::NoError);
        ExpectNumbers(cache, {kNothing, N(2.5), N(3), N(4.25)}, "a change with a decimal comma");
    }
    ExpectNumbers(cache, {N(2.5), kNothing, N(3), kNothing}, "the decimal point back");
}

// The first read of numbers fills them; many readers at once all get them.
TEST_F(StringCacheTest, ReadersAtOnceAllReadTheNumbers)
{
    ZStringCache cache(false);
    QStringList texts;
    Reads expected;
    for (int i = 0; i < 2000; ++i) {
        texts << QString::number(i) + QStringLiteral(".5");
        // Halves are exact in a double, so the readers can compare without a tolerance.
        expected.push_back(N(i + 0.5));
    }
    // No number is read before the threads start, so the first read, which fills the numbers,
    // happens among them.
    Fill(cache, texts);
    std::vector<std::thread> readers;
    // The threads count what is wrong and the test thread judges it after joining them. It is
    // atomic because several may count at once.
    std::atomic<int> wrong{0};
    for (int t = 0; t < 6; ++t)
        readers.emplace_back([&cache, &wrong] {
            QVector<ZDataValue> values;
            // Each reader has its own count and its own result; the cache is all they share.
            unsigned int count = 2000;
            if (cache.GetDataRangeAtIndex(0, count, values) != DataError::NoError || values.size() != 2000)
                ++wrong;
            for (int i = 0; i < values.size(); ++i)
                if (values[i].GetNumber() != i + 0.5)
                    ++wrong;
        });
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(wrong.load(), 0);
    ExpectNumbers(cache, expected, "after the readers");
}
