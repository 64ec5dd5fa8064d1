/*
 * The forwarder under test is a template that sends the reads picked by a bit mask to a target and
 * leaves the others to its base class. One echoing reader plays both parts, told apart by its tag:
 * 0 for the target and 1000 for the base. The shared log records which reads were asked and
 * whether a guard was held, so the tests see the route as well as the answer. A table holds one
 * call for each read, and it is run once for each bit alone and once with all bits but no target.
 */
#include "Adapters/ZDataReadForwarder.h"
#include "StubDataInfo.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

using ZData::DataError;

namespace {

// How many guards are held at the moment.
int gGuards = 0;

// Answers every read from its arguments and its tag, and notes each read it was asked
// (with "+" while a guard is held).
class EchoRead : public ZData::IDataRead
{
public:
    // The log is not owned and must outlive the reader, since every read writes to it.
    EchoRead(double tag, QStringList* log) : mTag(tag), mLog(log) {}

    ZData::IDataInfo* GetDataInfo() override
    {
        Note("info");
        return &mInfo;
    }
    unsigned int GetDataSize() override
    {
        Note("size");
        // Each size read adds its own offset, so a read sent to the wrong method gives a wrong
        // number: the target's sizes are 1 and 2, the base's 1001 and 1002.
        return Tag() + 1;
    }
    unsigned int GetNonPreviewDataSize() override
    {
        Note("kept size");
        return Tag() + 2;
    }
    void GetPreviewDataInfo(unsigned int& size, unsigned int& nonPreviewSize) override
    {
        Note("preview info");
        // The two outputs differ by one, so swapping them on the way through would show.
        size = Tag() + 3;
        nonPreviewSize = Tag() + 4;
    }
    DataError::Enum GetDataAtIndex(unsigned int index, ZDataValue& value) override
    {
        Note("value");
        // For index 3 the target gives 3 and the base 1003, which tells them apart and proves that
        // the index was passed on.
        value = mTag + index;
        return DataError::NoError;
    }
    DataError::Enum GetDataAtIndex(unsigned int index, ZStringValue& text) override
    {
        Note("text");
        text = ZStringValue(QString::number(mTag + index));
        // The text is filled in although the code is an error. The forwarder has to hand over both
        // unchanged and may not replace or drop outputs because of the code.
        return DataError::InvalidIndex;
    }
    DataError::Enum GetDataRangeAtIndex(unsigned int first, unsigned int& count, QVector<ZDataValue>& values) override
    {
        Note("range");
        values = {ZDataValue(mTag + first)};
        count = 1;
        return DataError::NoError;
    }
    DataError::Enum GetDataRangeAtIndex(unsigned int first, unsigned int& count, QVector<ZStringValue>& texts) override
    {
        Note("text range");
        texts = {ZStringValue(QString::number(mTag + first))};
        // The count of 2 does not match the one text in the vector, so a count worked out from the
        // vector's size would be noticed.
        count = 2;
        return DataError::ValueNotFound;
    }
    DataError::Enum ReadDataBlocks(unsigned int first, unsigned int& count, ZDataBlockSink&) override
    {
        Note("blocks");
        // The sink is not used; the count alone carries the answer, 4 for the target when reading
        // from index 4.
        count = Tag() + first;
        return DataError::NoError;
    }
    DataError::Enum ReadIndependentBlocks(unsigned int first, unsigned int& count, ZDataBlockSink&) override
    {
        Note("independent blocks");
        count = Tag() + first + 1;
        return DataError::InvalidValue;
    }
    DataError::Enum GetDataByIndependentVar(const ZDataValue& x, unsigned int& index, ZDataValue& value) override
    {
        Note("by x");
        // With x = 2 the target gives index 2 and value 4. The text variant gives index 3 and text
        // 6, so the two overloads cannot be mistaken for each other.
        index = Tag() + unsigned(x.GetNumber());
        value = mTag + 2 * x.GetNumber();
        return DataError::NoError;
    }
    DataError::Enum GetDataByIndependentVar(const ZDataValue& x, unsigned int& index, ZStringValue& text) override
    {
        Note("text by x");
        index = Tag() + unsigned(x.GetNumber()) + 1;
        text = ZStringValue(QString::number(mTag + 3 * x.GetNumber()));
        return DataError::UndefinedResult;
    }
    DataError::Enum GetCurrentDataValue(ZDataValue& value) override
    {
        Note("current");
        value = mTag + 5;
        return DataError::NoError;
    }
    DataError::Enum GetCurrentDataValue(ZStringValue& text) override
    {
        Note("current text");
        text = ZStringValue(QString::number(mTag + 6));
        return DataError::InvalidIndex;
    }
    DataError::Enum GetCurrentPreviewDataValue(ZDataValue& value) override
    {
        Note("preview");
        value = mTag + 7;
        return DataError::NoError;
    }
    DataError::Enum GetCurrentPreviewDataValue(ZStringValue& text) override
    {
        Note("preview text");
        text = ZStringValue(QString::number(mTag + 8));
        return DataError::ValueNotFound;
    }
    DataError::Enum GetDefaultDataValue(ZDataValue& value) override
    {
        Note("default");
        value = mTag + 9;
        return DataError::NoError;
    }
    DataError::Enum EvaluateAt(const ZDataValue& x, ZDataValue& value) override
    {
        Note("evaluate");
        value = mTag + 4 * x.GetNumber();
        return DataError::InvalidOperation;
    }
    DataError::Enum GetIndependentValueAtIndex(unsigned int index, ZDataValue& value) override
    {
        Note("independent");
        // The fraction keeps this apart from the plain value read: index 3 gives 3.25 here and 3
        // there.
        value = mTag + index + 0.25;
        return DataError::NoError;
    }
    DataError::Enum GetIndependentDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                   QVector<ZDataValue>& values) override
    {
        Note("independent range");
        values = {ZDataValue(mTag + first + 0.5)};
        count = 3;
        return DataError::StorageBufferError;
    }
    unsigned int GetIndexOfNearestIndependentValue(const ZDataValue& x, bool atOrAfter, bool onlyExisting) override
    {
        Note("nearest");
        // Each flag adds its own amount, so their order can be read from the number. With x = 2,
        // true and false the target answers 12; swapped flags would give 102.
        return Tag() + unsigned(x.GetNumber()) + (atOrAfter ? 10 : 0) + (onlyExisting ? 100 : 0);
    }
    unsigned int GetIndexOfIndependentData(const ZDataValue& x) override
    {
        Note("index of x");
        return Tag() + unsigned(x.GetNumber()) + 7;
    }
    void TransformAttributeValueOut(ZDataValue& value) override
    {
        Note("transform");
        // The value is both input and output. From 2.5 the base makes 1002.5, while the target
        // with tag 0 leaves 2.5, so there the log entry shows that the target was asked.
        value = value.GetNumber() + mTag;
    }
    DataError::Enum GetAbsoluteDataTime(unsigned int index, ZDataValue& value) override
    {
        Note("absolute");
        value = mTag + index + 0.75;
        return DataError::FileSystemError;
    }

private:
    // The conversion to unsigned needs a tag that is whole and not negative, as 0 and 1000 are.
    unsigned int Tag() const { return unsigned(mTag); }
    // The plus sign is added at the moment of the read, so it shows whether the guard lasted
    // through the call and not just through the lookup.
    void Note(const char* read) const { *mLog << QString::fromLatin1(read) + (gGuards > 0 ? "+" : ""); }

    double mTag;
    QStringList* mLog;
    StubDataInfo mInfo;
};

// Forwards the reads in Reads to a target; the base answers the others. The target is looked
// up under a guard, which the log shows as "target+".
template <quint32 Reads>
class Forwarding : public ZDataReadForwarder<Forwarding<Reads>, EchoRead, EchoRead, Reads>
{
public:
    // The forwarder passes its constructor arguments on to its EchoRead base, which gets tag 1000
    // and the same log as the target. A read left to the base is therefore logged too, but without
    // a target entry before it.
    Forwarding(EchoRead* target, QStringList* log)
        : ZDataReadForwarder<Forwarding<Reads>, EchoRead, EchoRead, Reads>(1000.0, log), mTarget(target), mLog(log)
    {
    }

private:
    // The lookup and the guard are private here, and the forwarder calls them on this derived
    // class, so it needs to be a friend.
    template <typename, typename, typename, quint32> friend class ::ZDataReadForwarder;
    struct Guard
    {
        Guard() { ++gGuards; }
        ~Guard() { --gGuards; }
        // Without a copy, each guard raises the count once and lowers it once. Deleting the copy
        // constructor also rules out an implicit move.
        Guard(const Guard&) = delete;
    };
    EchoRead* ReadTarget()
    {
        *mLog << QString("target") + (gGuards > 0 ? "+" : "");
        return mTarget;
    }
    // The guard is built directly in the caller's variable, which C++17 guarantees for a returned
    // temporary; it therefore works for a type that cannot be copied.
    Guard ReadGuard() { return Guard(); }

    // Not owned, and may be null, which stands for a missing target.
    EchoRead* mTarget;
    QStringList* mLog;
};

// One read with fixed arguments, told as its answer and outputs.
struct Read
{
    // Must match the word that EchoRead notes for this read, because the log is compared with it.
    const char* name;
    quint32 bit;
    std::function<QString(ZData::IDataRead&)> ask;
    // The answer without a target.
    QString none;
};

// Code and outputs go into one string, so a single comparison covers everything a read hands back.
QString Told(DataError::Enum code, const QString& outputs) { return QString::number(int(code)) + " " + outputs; }
QString Told(const ZDataValue& v) { return QString::number(v.GetNumber()); }
QString Told(const ZStringValue& t) { return t.GetText(); }
template <typename Value> QString Told(const QVector<Value>& values, unsigned int count)
{
    QStringList out;
    for (const Value& v : values)
        out << Told(v);
    // An empty vector adds nothing between the two parts, which explains the double space in
    // answers such as "8  count 5".
    return out.join(',') + " count " + QString::number(count);
}

const std::vector<Read>& Reads()
{
    // Static storage lets the lambdas below use the sink without capturing it, and keeps it alive
    // as long as the table.
    static auto sink = MakeDataBlockSink([](const ZDataBlock&) { return true; });
    // Built once and shared by all checks. Outputs start with recognisable values such as -1,
    // "was" or 9, so the answer without a target shows whether they were touched.
    static const std::vector<Read> reads = {
        {"info", ZDataReads::DataInfo,
         [](ZData::IDataRead& r) { return r.GetDataInfo() ? QString("some") : QString("null"); }, "null"},
        {"size", ZDataReads::DataSize, [](ZData::IDataRead& r) { return QString::number(r.GetDataSize()); }, "0"},
        {"kept size", ZDataReads::NonPreviewDataSize,
         [](ZData::IDataRead& r) { return QString::number(r.GetNonPreviewDataSize()); }, "0"},
        {"preview info", ZDataReads::PreviewDataInfo,
         [](ZData::IDataRead& r) {
             // Unlike the value reads, this one must overwrite its outputs without a target: 7 and
             // 7 become 0 and 0.
             unsigned int size = 7, kept = 7;
             r.GetPreviewDataInfo(size, kept);
             return QString("%1 %2").arg(size).arg(kept);
         },
         "0 0"},
        {"value", ZDataReads::DataAtIndex,
         [](ZData::IDataRead& r) {
             ZDataValue v(-1.0);
             const DataError::Enum code = r.GetDataAtIndex(3, v);
             return Told(code, Told(v));
         },
         "8 -1"},
        {"text", ZDataReads::TextAtIndex,
         [](ZData::IDataRead& r) {
             ZStringValue t(QString("was"));
             const DataError::Enum code = r.GetDataAtIndex(3, t);
             return Told(code, Told(t));
         },
         "8 was"},
        {"range", ZDataReads::DataRange,
         [](ZData::IDataRead& r) {
             // Without a target the count stays 5 and the vector empty, so callers have to go by
             // the code before they trust the count.
             unsigned int count = 5;
             QVector<ZDataValue> values;
             const DataError::Enum code = r.GetDataRangeAtIndex(4, count, values);
             return Told(code, Told(values, count));
         },
         "8  count 5"},
        {"text range", ZDataReads::TextRange,
         [](ZData::IDataRead& r) {
             unsigned int count = 5;
             QVector<ZStringValue> texts;
             const DataError::Enum code = r.GetDataRangeAtIndex(4, count, texts);
             return Told(code, Told(texts, count));
         },
         "8  count 5"},
        {"blocks", ZDataReads::DataBlocks,
         [](ZData::IDataRead& r) {
             // Block reads differ from range reads here: without a target their count is set to 0
             // and does not stay at 5.
             unsigned int count = 5;
             const DataError::Enum code = r.ReadDataBlocks(4, count, sink);
             return Told(code, QString::number(count));
         },
         "8 0"},
        {"independent blocks", ZDataReads::IndependentBlocks,
         [](ZData::IDataRead& r) {
             unsigned int count = 5;
             const DataError::Enum code = r.ReadIndependentBlocks(4, count, sink);
             return Told(code, QString::number(count));
         },
         "8 0"},
        {"by x", ZDataReads::DataByIndependentVar,
         [](ZData::IDataRead& r) {
             // Neither the index of 9 nor the value may change when there is no target.
             unsigned int index = 9;
             ZDataValue v(-1.0);
             const DataError::Enum code = r.GetDataByIndependentVar(ZDataValue(2.0), index, v);
             return Told(code, QString::number(index) + " " + Told(v));
         },
         "8 9 -1"},
        {"text by x", ZDataReads::TextByIndependentVar,
         [](ZData::IDataRead& r) {
             unsigned int index = 9;
             ZStringValue t(QString("was"));
             const DataError::Enum code = r.GetDataByIndependentVar(ZDataValue(2.0), index, t);
             return Told(code, QString::number(index) + " " + Told(t));
         },
         "8 9 was"},
        {"current", ZDataReads::CurrentData,
         [](ZData::IDataRead& r) {
             ZDataValue v(-1.0);
             const DataError::Enum code = r.GetCurrentDataValue(v);
             return Told(code, Told(v));
         },
         "8 -1"},
        {"current text", ZDataReads::CurrentText,
         [](ZData::IDataRead& r) {
             ZStringValue t(QString("was"));
             const DataError::Enum code = r.GetCurrentDataValue(t);
             return Told(code, Told(t));
         },
         "8 was"},
        {"preview", ZDataReads::CurrentPreviewData,
         [](ZData::IDataRead& r) {
             ZDataValue v(-1.0);
             const DataError::Enum code = r.GetCurrentPreviewDataValue(v);
             return Told(code, Told(v));
         },
         "8 -1"},
        {"preview text", ZDataReads::CurrentPreviewText,
         [](ZData::IDataRead& r) {
             ZStringValue t(QString("was"));
             const DataError::Enum code = r.GetCurrentPreviewDataValue(t);
             return Told(code, Told(t));
         },
         "8 was"},
        {"default", ZDataReads::DefaultData,
         [](ZData::IDataRead& r) {
             ZDataValue v(-1.0);
             const DataError::Enum code = r.GetDefaultDataValue(v);
             return Told(code, Told(v));
         },
         "8 -1"},
        {"evaluate", ZDataReads::EvaluateAt,
         [](ZData::IDataRead& r) {
             ZDataValue v(-1.0);
             const DataError::Enum code = r.EvaluateAt(ZDataValue(2.0), v);
             return Told(code, Told(v));
         },
         "8 -1"},
        {"independent", ZDataReads::IndependentValue,
         [](ZData::IDataRead& r) {
             ZDataValue v(-1.0);
             const DataError::Enum code = r.GetIndependentValueAtIndex(3, v);
             return Told(code, Told(v));
         },
         "8 -1"},
        {"independent range", ZDataReads::IndependentRange,
         [](ZData::IDataRead& r) {
             unsigned int count = 5;
             QVector<ZDataValue> values;
             const DataError::Enum code = r.GetIndependentDataRangeAtIndex(4, count, values);
             return Told(code, Told(values, count));
         },
         "8  count 5"},
        {"nearest", ZDataReads::NearestIndependentIndex,
         [](ZData::IDataRead& r) {
             // With no target the answer is the largest 32-bit unsigned number, the sign for "no
             // index", because 0 would name the first point.
             return QString::number(r.GetIndexOfNearestIndependentValue(ZDataValue(2.0), true, false));
         },
         "4294967295"},
        {"index of x", ZDataReads::IndependentIndex,
         [](ZData::IDataRead& r) { return QString::number(r.GetIndexOfIndependentData(ZDataValue(2.0))); },
         "4294967295"},
        {"transform", ZDataReads::TransformOut,
         [](ZData::IDataRead& r) {
             // The value has to come back unchanged when there is no target to convert it.
             ZDataValue v(2.5);
             r.TransformAttributeValueOut(v);
             return Told(v);
         },
         "2.5"},
        {"absolute", ZDataReads::AbsoluteTime,
         [](ZData::IDataRead& r) {
             ZDataValue v(-1.0);
             const DataError::Enum code = r.GetAbsoluteDataTime(3, v);
             return Told(code, Told(v));
         },
         "8 -1"},
    };
    return reads;
}

// With only the read of that bit forwarded: it is the target's answer, looked up and asked
// under the guard; every other read is the base's.
template <quint32 Bit> void CheckForwardsOnly()
{
    QStringList log;
    // The two comparison readers write to a log of their own, so asking them for the expected
    // answer does not disturb the entries being checked.
    QStringList unlogged;
    EchoRead target(0.0, &log);
    // Same tag as the base inside the forwarding object, so it gives the answers expected from
    // reads that are not forwarded; the echo below does the same for the target.
    EchoRead base(1000.0, &unlogged);
    EchoRead echo(0.0, &unlogged);
    Forwarding<Bit> forwarding(&target, &log);
    for (const Read& read : Reads()) {
        // Cleared for each read, so the lists compared below hold the entries of this one call.
        log.clear();
        const QString answer = read.ask(forwarding);
        if (read.bit == Bit) {
            // For the read at index 3 the value must be the target's 3 and not the base's 1003.
            // The log then has to show the lookup and the read, in that order, both under the
            // guard.
            EXPECT_EQ(answer, read.ask(echo)) << read.name;
            EXPECT_EQ(log, QStringList({"target+", QString(read.name) + "+"})) << read.name;
        } else {
            EXPECT_EQ(answer, read.ask(base)) << read.name << " with bit " << Bit;
            // A single entry without a plus sign means that a read left to the base neither looks
            // up the target nor takes the guard.
            EXPECT_EQ(log, QStringList({read.name})) << read.name << " with bit " << Bit;
        }
        // A guard still counted here would mark the following reads with a plus sign, so its
        // release is checked after each one.
        EXPECT_EQ(gGuards, 0) << read.name;
    }
}

// The bit is a template argument and cannot come from a run-time loop. The index sequence is
// expanded instead, which instantiates the check for 1, 2, 4 and so on up to 1 << 23.
template <size_t... Bits> void CheckEachBitAlone(std::index_sequence<Bits...>)
{
    (CheckForwardsOnly<(1u << Bits)>(), ...);
}

} // namespace

TEST(ZDataReadForwarderTest, EachBitForwardsItsReadAndNoOther)
{
    // The table names every read of the interface once.
    quint32 named = 0;
    for (const Read& read : Reads()) {
        // A bit already collected would mean two rows claim the same read.
        EXPECT_EQ(named & read.bit, 0u) << read.name;
        named |= read.bit;
    }
    // Equality with the full mask shows that no read is missing from the table; together with the
    // check above, each has exactly one row.
    EXPECT_EQ(named, quint32(ZDataReads::All));
    // The number must equal the count of bits in the full mask; a new read needs a new table row
    // and a higher number here.
    CheckEachBitAlone(std::make_index_sequence<24>());
}

TEST(ZDataReadForwarderTest, WithoutATargetEachReadGivesTheEmptyAnswer)
{
    QStringList log;
    // All reads are forwarded, so an answer from the base, recognisable by its 1000, would be an
    // error even though the target is null.
    Forwarding<ZDataReads::All> forwarding(nullptr, &log);
    for (const Read& read : Reads()) {
        log.clear();
        EXPECT_EQ(read.ask(forwarding), read.none) << read.name;
        // The target is looked up under the guard, and nothing else is asked.
        EXPECT_EQ(log, QStringList({"target+"})) << read.name;
    }
}
