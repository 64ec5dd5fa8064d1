#pragma once

#include "Storage/ZStorageRecord.h"
#include "Values/ZDataValue.h"

#include <QVector>

#include <utility>

// A run of consecutive values as a block read hands it over: either the
// records of a buffer storage where they lie in its mapping (with the offset
// the storage adds to every number, and every bit their state words may
// have, as far as the storage knows), or values in memory. A block lives
// only while the read that made it runs: readers use it inside their sink.
class ZDataBlock
{
public:
    // Any state word: what the block's values may have is not known.
    static constexpr unsigned int kAnyWord = 0xFFFFFFFFu;

    ZDataBlock() = default;

    static ZDataBlock OfRecords(const unsigned char* records, unsigned int count, double offset,
                                unsigned int words = kAnyWord)
    {
        ZDataBlock block;
        block.mRecords = records;
        block.mCount = count;
        block.mOffset = offset;
        block.mWords = words;
        return block;
    }
    static ZDataBlock OfValues(const ZDataValue* values, unsigned int count)
    {
        ZDataBlock block;
        block.mValues = values;
        block.mCount = count;
        return block;
    }

    unsigned int Size() const { return mCount; }
    bool IsEmpty() const { return mCount == 0; }
    bool HoldsRecords() const { return mRecords != nullptr; }
    // The records of a block that holds them (null otherwise) and the offset added to their numbers.
    const unsigned char* Records() const { return mRecords; }
    double Offset() const { return mOffset; }
    // False when no value of the block has any of these state bits: a reader
    // after those bits alone need not read the values.
    bool MayHaveStateBits(unsigned int bits) const { return (mWords & bits) != 0; }

    ZDataValue At(unsigned int i) const
    {
        return mRecords ? ZStorageRecord::Read(mRecords + quint64(i) * ZStorageRecord::kSize, mOffset) : mValues[i];
    }

    // The values from first on, count of them (cut at the end).
    ZDataBlock Part(unsigned int first, unsigned int count) const
    {
        if (first >= mCount)
            return ZDataBlock();
        ZDataBlock part = *this;
        part.mCount = count < mCount - first ? count : mCount - first;
        if (mRecords)
            part.mRecords = mRecords + quint64(first) * ZStorageRecord::kSize;
        else
            part.mValues = mValues + first;
        return part;
    }

    // fn(const ZDataValue&) for every value in order; the form is chosen once per block.
    template <typename Fn>
    void ForEach(Fn&& fn) const
    {
        if (mRecords) {
            ZStorageRecord::ForEachRecord(mRecords, mCount, mOffset, [&fn](unsigned int word, double number) {
                ZDataValue value;
                value.SetState(word);
                value.SetNumber(number);
                fn(value);
            });
        } else {
            for (unsigned int i = 0; i < mCount; ++i)
                fn(mValues[i]);
        }
    }

    void CopyTo(ZDataValue* out) const
    {
        if (mRecords)
            ZStorageRecord::Decode(mRecords, mCount, mOffset, out);
        else
            for (unsigned int i = 0; i < mCount; ++i)
                out[i] = mValues[i];
    }

    // Used by the tests; nothing in the core calls it.
    void AppendTo(QVector<ZDataValue>& values) const
    {
        const int at = values.size();
        values.resize(at + int(mCount));
        CopyTo(values.data() + at);
    }

private:
    const unsigned char* mRecords = nullptr;
    const ZDataValue* mValues = nullptr;
    unsigned int mCount = 0;
    double mOffset = 0.0;
    unsigned int mWords = kAnyWord;
};

// Where a block read delivers its blocks, in index order; Take answers false
// to end the read early.
class ZDataBlockSink
{
public:
    virtual ~ZDataBlockSink() = default;
    virtual bool Take(const ZDataBlock& block) = 0;
};

// A sink calling fn(const ZDataBlock&) -> bool.
template <typename Fn>
class ZDataBlockSinkOf : public ZDataBlockSink
{
public:
    explicit ZDataBlockSinkOf(Fn fn) : mFn(std::move(fn)) {}
    bool Take(const ZDataBlock& block) override { return mFn(block); }

private:
    Fn mFn;
};

template <typename Fn>
ZDataBlockSinkOf<Fn> MakeDataBlockSink(Fn fn)
{
    return ZDataBlockSinkOf<Fn>(std::move(fn));
}
