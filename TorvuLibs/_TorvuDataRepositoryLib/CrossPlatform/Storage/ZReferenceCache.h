#pragma once

#include "Storage/ZStorageCacheBase.h"

#include <QtAlgorithms>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>

namespace ZData {
class IDataRead;
}

// The aligned buffer of a bundle input: position k holds a reference (a record
// with bit 0x200 whose number is an index) into the values of a data set, and
// reading the cache reads that data set. A record without the bit is a gap.
// The data must outlive the cache; the cache is never saved, so its records
// live in memory rather than in a file: one code word per position, the plain
// references and gaps alignment writes in it alone, any other record in a
// side list the code points into. Two shapes most columns have keep less: a
// leading run of codes that go up by one a position (an input's own rows,
// every index in turn; a column of interpolated rows, every record of its
// own in turn) keeps no code words: a bit a position where gaps come between
// them (an interleaved column: every index in turn, with a gap at each row
// of the other inputs), else nothing; and a side list whose records all have
// one state keeps that state once. Room is counted as a file of 12-byte records
// would count it, so that the same rows find no room.
class ZReferenceCache : public ZStorageCacheBase
{
public:
    // Codes: below kPreviewCode a reference (state 0x201) to that index; from
    // kPreviewCode a reference with the preview bit (0x601); from kOtherCode
    // the record at that place of the side list; kGapCode the empty record.
    static constexpr quint32 kPreviewCode = 0x40000000u;
    static constexpr quint32 kOtherCode = 0x80000000u;
    static constexpr quint32 kGapCode = 0xFFFFFFFFu;

    explicit ZReferenceCache(ZData::IDataRead* data);
    ~ZReferenceCache() override;

    // Whether a reference to the index has a code of its own.
    static bool HasReferenceCode(quint32 index) { return index < kPreviewCode; }
    // The code of a reference to such an index: state 0x201, or 0x601 with the preview bit.
    static quint32 ReferenceCode(quint32 index, bool preview) { return preview ? index + kPreviewCode : index; }
    // Whether a code names a record of the side list.
    static bool NamesOwnRecord(quint32 code) { return code >= kOtherCode && code != kGapCode; }
    // n positions behind the others, as n records added in one range would
    // be: the codes as above, the k-th code from kOtherCode on (kGapCode
    // aside) kOtherCode + k naming the record of state otherStates[k] and
    // number otherNumbers[k]. others: how many of the codes name such a
    // record; the writer knows, and codes without any are copied as they are.
    ZData::DataError::Enum AppendCodes(const quint32* codes, unsigned int n, const quint32* otherStates,
                                       const double* otherNumbers, unsigned int others);
    // n real numbers behind the others, as n records of those numbers added in one range would be.
    ZData::DataError::Enum AppendNumbers(const double* numbers, unsigned int n);
    // n positions behind the others given as bits, as AppendCodes would add
    // their codes: position i (bit i % 64 of bits[i / 64]) holds the next code
    // from first on where its bit is set (codes of them in all, first + codes
    // no more than kPreviewCode), else a gap. Where the leading run goes on
    // with them, the bits are kept as they are.
    ZData::DataError::Enum AppendRun(const quint64* bits, unsigned int n, quint32 first, unsigned int codes);

    void ClearCache() override;
    bool IncreaseStorageBytes(unsigned int requestedBytes, unsigned int minimumBytes) override;
    bool EnsureCapacity(unsigned int index) override;
    unsigned int GetStoredValueCount() const override { return mCount; }

    void Save(QDomElement&) override {}
    void Open(QDomElement&) override {}

    ZData::DataStorageType::Enum GetStorageType() const override { return ZData::DataStorageType::ReferenceCache; }
    void ConvertAllPreviewDataToKeptData(unsigned int&, unsigned int&) override {}
    void DeleteAllPreviewData(unsigned int&, unsigned int&) override {}
    IDataStorage* Clone() override { return nullptr; }
    unsigned int GetNonPreviewDataSize() const override;
    ZData::DataError::Enum GetDataAtIndex(unsigned int index, ZDataValue& value) const override;
    ZData::DataError::Enum GetDataAtIndex(unsigned int, ZStringValue&) const override { return Refused(); }
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                               QVector<ZDataValue>& values) const override;
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned int, unsigned int&, QVector<ZStringValue>&) const override
    {
        return Refused();
    }
    // Positions of the leading run without gaps are the data's rows in turn:
    // their blocks are the data's own blocks. Any other range is read as
    // GetDataRangeAtIndex reads it and handed over as one block.
    ZData::DataError::Enum ReadBlocks(unsigned int first, unsigned int& count, ZDataBlockSink& sink) const override;
    quint32 GetIndexOfData(const ZDataValue&) override { return kNoIndex; }
    quint32 GetIndexOfData(const ZStringValue&) override { return kNoIndex; }
    quint32 GetIndexOfAnyData(const ZDataValue&) override { return kNoIndex; }
    // Read by the tests; the core never asks.
    quint32 GetIndexOfAnyData(const ZStringValue&) override { return kNoIndex; }
    quint32 GetNearestIndexOfAnyData(const ZDataValue&, bool, bool) override { return kNoIndex; }
    quint32 FindIndexForValue(const ZDataValue&, bool& found) override
    {
        found = false;
        return kNoIndex;
    }
    ZData::DataError::Enum AddData(const ZDataValue& value) override { return Append(&value, 1, mCount); }
    ZData::DataError::Enum AddData(const ZStringValue&) override { return Refused(); }
    ZData::DataError::Enum AddDataRange(QVector<ZDataValue>& values) override
    {
        return Append(values.constData(), unsigned(values.size()), mCount + unsigned(values.size()));
    }
    ZData::DataError::Enum AddDataRange(QVector<ZStringValue>&) override { return Refused(); }
    // n records behind the others in one write.
    ZData::DataError::Enum AddDataRange(const ZDataValue* values, unsigned int n)
    {
        return Append(values, n, mCount + n);
    }
    ZData::DataError::Enum AddRawDataRange(double*, double*, int, int, unsigned int) override { return Refused(); }
    ZData::DataError::Enum InsertDataAtIndex(unsigned int, const ZDataValue&) override { return Refused(); }
    ZData::DataError::Enum InsertDataAtIndex(unsigned int, const ZStringValue&) override { return Refused(); }
    ZData::DataError::Enum InsertDataRangeAtIndex(unsigned int, QVector<ZDataValue>&) override { return Refused(); }
    ZData::DataError::Enum InsertDataRangeAtIndex(unsigned int, QVector<ZStringValue>&) override { return Refused(); }
    ZData::DataError::Enum SetIntervalEndValue(const ZDataValue&, bool) override { return Refused(); }
    ZData::DataError::Enum ModifyDataAtIndex(unsigned int, const ZDataValue&) override { return Refused(); }
    ZData::DataError::Enum ModifyDataAtIndex(unsigned int, const ZStringValue&) override { return Refused(); }
    ZData::DataError::Enum ModifyDataRangeAtIndex(unsigned int, QVector<ZDataValue>&) override { return Refused(); }
    ZData::DataError::Enum ModifyDataRangeAtIndex(unsigned int, QVector<ZStringValue>&) override { return Refused(); }
    void OffsetValues(double) override {}
    bool CanOffsetValues() const override { return false; }
    ZData::DataError::Enum DeleteDataAtIndex(unsigned int) override { return Refused(); }
    ZData::DataError::Enum DeleteDataRange(unsigned int first, unsigned int last) override;
    // Used by the tests; nothing in the core calls it.
    ZData::DataError::Enum EvaluateAt(const ZDataValue&, ZDataValue&) override { return Refused(); }
    ZData::DataError::Enum ExcludeDataRange(unsigned int, unsigned int, QVector<IncludeExcludeRecoveryRec>&) override
    {
        return Refused();
    }
    ZData::DataError::Enum IncludeDataRange(unsigned int, unsigned int, QVector<IncludeExcludeRecoveryRec>&) override
    {
        return Refused();
    }
    bool HasExcludedData() const override { return false; }
    bool HasExcludedDataInRange(unsigned int, unsigned int) const override { return false; }
    bool HasNonExcludedDataInRange(unsigned int, unsigned int) const override { return false; }

    ZStorageCacheBase* CreateLikeCache() const override { return new ZReferenceCache(mData); }
    void DeleteTrailingEmptyValues() override {}

    // The data-set index of the first reference at or after (forward) or at or before a position.
    quint32 GetReferenceIndexAtIndex(unsigned int position, bool forward) const;
    quint32 GetLastValidReferenceIndex() const;
    quint32 GetLastValidReferenceIndex(unsigned int position) const;
    // The last position whose reference equals the index within epsilon.
    quint32 GetIndexOfValidReference(const ZDataValue& index) const;
    // Offered with the cache's interface; nothing here asks for it yet.
    ZData::IDataRead* GetData() const { return mData; }
    // The reader the references are read through from now on.
    void SetData(ZData::IDataRead* data) { mData = data; }

    // A record's referenced index: its number truncated toward zero (by the conversion itself,
    // no library call per record); 0 for an imaginary record, NaN or a negative number (a
    // fraction above -1 included), all ones from 2^32 - 1 up.
    static quint32 ReferenceNumber(const ZDataValue& record)
    {
        if (record.IsImaginary())
            return 0;
        const double x = record.GetNumber();
        if (!(x >= 0.0))
            return 0;
        return x >= 4294967295.0 ? 0xFFFFFFFFu : quint32(x);
    }
    static bool IsReference(const ZDataValue& record) { return (record.GetState() & 0x200u) != 0; }

    // The record at a position below the size, as it was added.
    ZDataValue Record(unsigned int position) const
    {
        const quint32 code = Code(position);
        if (code < kPreviewCode)
            return ZDataValue(0x200u, double(code));
        if (code < kOtherCode)
            return ZDataValue(0x600u, double(code - kPreviewCode));
        if (code == kGapCode)
            return ZDataValue();
        ZDataValue record;
        record.SetState(mOneState ? mOtherState : mOtherStates[code - kOtherCode]);
        record.SetNumber(mOtherNumbers[code - kOtherCode]);
        return record;
    }
    // The code a record has of its own: false for one that goes to the side list.
    static bool CodeOf(const ZDataValue& record, quint32& code)
    {
        const unsigned int state = record.GetState();
        const double x = record.GetNumber();
        quint64 bits;
        std::memcpy(&bits, &x, sizeof bits);
        if (state == 0u) {
            code = kGapCode;
            return bits == 0u;
        }
        if ((state != 0x201u && state != 0x601u) || !(x >= 0.0 && x < double(kPreviewCode)))
            return false;
        const quint32 index = quint32(x);
        const double back = double(index);
        quint64 backBits;
        std::memcpy(&backBits, &back, sizeof backBits);
        if (backBits != bits)
            return false;
        if (!HasReferenceCode(index))
            return false;
        code = ReferenceCode(index, state == 0x601u);
        return true;
    }

private:
    // A growing array of words or numbers whose new room is left unwritten:
    // appending writes every element once. Its room is kept when it is
    // emptied. It grows in place where it can: a large array's pages are
    // moved rather than copied and touched afresh.
    template <typename T>
    class Words
    {
        static_assert(std::is_trivially_copyable<T>::value, "moved as bytes");

    public:
        Words() = default;
        Words(const Words&) = delete;
        Words& operator=(const Words&) = delete;
        ~Words() { std::free(mData); }

        T* data() { return mData; }
        const T* data() const { return mData; }
        size_t size() const { return mSize; }
        size_t capacity() const { return mCapacity; }
        T& operator[](size_t i) { return mData[i]; }
        const T& operator[](size_t i) const { return mData[i]; }
        void clear() { mSize = 0; }
        // Room for n in all (throws std::bad_alloc; the array is then as it was).
        void reserve(size_t n)
        {
            if (n <= mCapacity)
                return;
            if (n > std::numeric_limits<size_t>::max() / sizeof(T))
                throw std::bad_alloc();
            // A reallocation moves all the old room: room mostly unused is copied for what it holds.
            if (2 * mSize < mCapacity) {
                void* fresh = std::malloc(n * sizeof(T));
                if (!fresh)
                    throw std::bad_alloc();
                if (mSize > 0)
                    std::memcpy(fresh, mData, mSize * sizeof(T));
                std::free(mData);
                mData = static_cast<T*>(fresh);
            } else {
                void* grown = std::realloc(mData, n * sizeof(T));
                if (!grown)
                    throw std::bad_alloc();
                mData = static_cast<T*>(grown);
            }
            mCapacity = n;
        }
        // Room for n in all, grown as grow grows it (throws std::bad_alloc).
        void room(size_t n)
        {
            if (n > mCapacity)
                reserve(std::max(n, 2 * mCapacity));
        }
        // n more at the end, unwritten; where they start.
        T* grow(size_t n)
        {
            if (mSize + n > mCapacity)
                reserve(std::max(mSize + n, 2 * mCapacity));
            T* at = mData + mSize;
            mSize += n;
            return at;
        }
        void shrink(size_t n) { mSize = std::min(mSize, n); }
        void erase(size_t first, size_t last)
        {
            std::memmove(mData + first, mData + last, (mSize - last) * sizeof(T));
            mSize -= last - first;
        }

    private:
        T* mData = nullptr;
        size_t mSize = 0;
        size_t mCapacity = 0;
    };

    static ZData::DataError::Enum Refused() { return ZData::DataError::InvalidOperation; }
    // The code word of a position below the size.
    quint32 Code(unsigned int position) const
    {
        if (position >= mRun)
            return mCodes[position - mRun];
        if (mRunGaps && ((mRunBits[position / 64] >> (position % 64)) & 1u) == 0)
            return kGapCode;
        return mRunBase + CodesBefore(position);
    }
    // How many positions below one of the run hold a code.
    unsigned int CodesBefore(unsigned int position) const
    {
        if (!mRunGaps)
            return position;
        if (position >= mRun)
            return mRunCodes;
        const quint64 below = mRunBits[position / 64] & ((quint64(1) << (position % 64)) - 1);
        return mRunRanks[position / 64] + unsigned(qPopulationCount(below));
    }
    // What n codes behind the others add to the leading run: the positions
    // that go on with it (a gap, or the run's next code), how many of them
    // hold a code, and the run's base then. Codes naming a record of their
    // own count moved up by base. Nothing once a code is kept after the run.
    struct RunStep
    {
        unsigned int positions = 0;
        unsigned int codes = 0;
        quint32 base = 0;
    };
    // Leaves the bits of the positions it takes past the run's end, for
    // GoOnWithRun to take in (throws std::bad_alloc).
    RunStep RunOf(const quint32* codes, unsigned int n, quint32 base);
    // The run without gaps: how many codes go on with it, and its base then.
    unsigned int PlainRunOf(const quint32* codes, unsigned int n, quint32 base, quint32& runBase) const;
    // The run with gaps, from codes on.
    RunStep GappedRunOf(const quint32* codes, unsigned int n, quint32 base);
    // n positions of bits behind the run's end, with codes of them holding
    // codes (throws std::bad_alloc; the run is then as it was).
    void GoOnWithRunBits(const quint64* bits, unsigned int n, unsigned int codes);
    void GoOnWithRun(const RunStep& step);
    // From now on the run keeps a bit a position (throws std::bad_alloc).
    void KeepRunBits();
    // Only the run's first length positions stay in it.
    void CutRun(unsigned int length);
    // Whether the side list keeps one state with more records behind its
    // base ones, all of the state when same; when it does not, it keeps each
    // record's own from now on (throws std::bad_alloc).
    bool KeepsOneState(quint32 state, bool same, size_t base);
    // Every position's code word, or the state of each of the side list's
    // first n records, kept apart (throws std::bad_alloc).
    void UnfoldRun();
    void UnfoldStates(size_t n);
    // Room for positions up to roomIndex, then the records behind the others.
    ZData::DataError::Enum Append(const ZDataValue* values, unsigned int n, unsigned int roomIndex);
    // n positions behind the others, room up to roomIndex: write(base) adds their codes and side-list
    // records, base the side list's size before; a failed allocation takes all of them back.
    template <typename Write>
    ZData::DataError::Enum AppendWith(unsigned int n, unsigned int roomIndex, Write&& write);
    // The records first.. as they are; count is cut at the last one.
    ZData::DataError::Enum Records(unsigned int first, unsigned int& count, QVector<ZDataValue>& values) const;

    ZData::IDataRead* mData;
    // Below mRun the k-th position that holds a code has mRunBase + k
    // (modulo 2^32): without mRunGaps every one does; with it, bit p % 64 of
    // mRunBits[p / 64] tells whether position p does or is a gap, and
    // mRunRanks[w] counts those that do before word w. mCodes holds the
    // codes of the positions from mRun on.
    unsigned int mRun = 0;
    quint32 mRunBase = 0;
    unsigned int mRunCodes = 0;
    bool mRunGaps = false;
    Words<quint64> mRunBits;
    Words<quint32> mRunRanks;
    Words<quint32> mCodes;
    // While mOneState holds, every record of the side list has the state
    // mOtherState and mOtherStates is empty; otherwise it holds each one's.
    bool mOneState = true;
    quint32 mOtherState = 0;
    Words<quint32> mOtherStates;
    Words<double> mOtherNumbers;
    // The bytes a file of the records would have room for.
    quint64 mRoomBytes = 0;
};
