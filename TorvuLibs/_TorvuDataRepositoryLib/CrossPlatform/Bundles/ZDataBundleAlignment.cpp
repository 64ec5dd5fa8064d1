#include "Bundles/ZDataBundle.h"

#include "Bundles/ZDataInput.h"
#include "Bundles/ZInterpolationHelper.h"
#include "DataSets/IDataInfo.h"
#include "Numerics/ZDoubleHelper.h"
#include "Progress/IWorkspace.h"
#include "Progress/ProgressCancelException.h"
#include "Repository/ZDataRepository.h"
#include "Sources/IDataMeasurement.h"
#include "Sources/IDataSource.h"
#include "Storage/ZReferenceCache.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr unsigned int kNone = 0xFFFFFFFFu;
constexpr double kUnboundedBudget = 1e9;
// Values a time cursor reads at once: blocks small enough to come from the
// heap's free lists rather than from fresh pages for every pass.
constexpr unsigned int kCursorBlock = 4000;
// Values read past a guessed end of a pass's reach, for times a little off the line.
constexpr unsigned int kGuessMargin = 64;

// Widens a bound unless either side is open (all ones).
unsigned int WidenStart(unsigned int current, unsigned int added)
{
    return current == kNone || added == kNone ? current : qMin(current, added);
}

unsigned int WidenEnd(unsigned int current, unsigned int added)
{
    return current == kNone || added == kNone ? current : qMax(current, added);
}

// Where a prefetch goes when there is nothing ahead to fetch: a line that stays cached.
alignas(64) const unsigned char kAheadNowhere[64] = {};
const quintptr kNoAhead = reinterpret_cast<quintptr>(kAheadNowhere);
// Where a read says it left the records unread.
constexpr quintptr kUnread = 1;

// Asks the caches for the line of the record k records on from base (stride 0: base itself).
Q_ALWAYS_INLINE void FetchAhead(quintptr base, unsigned int stride, unsigned int k)
{
    __builtin_prefetch(reinterpret_cast<const void*>(base + quintptr(k) * stride), 0, 2);
}

// Rows a walk takes together, and the lines their records span.
constexpr unsigned int kRowGroup = 16;
constexpr unsigned int kRowGroupLines = (kRowGroup * ZStorageRecord::kSize + 63) / 64;

// FetchAhead for the lines of kRowGroup records from the k-th on (stride 0: base itself).
Q_ALWAYS_INLINE void FetchLines(quintptr base, unsigned int stride, unsigned int k)
{
    const quintptr at = base + quintptr(k) * stride;
    const quintptr line = stride == 0 ? 0 : 64;
    for (unsigned int q = 0; q < kRowGroupLines; ++q)
        __builtin_prefetch(reinterpret_cast<const void*>(at + q * line), 0, 2);
}

// A plain number's state word: a real below the invalid limit, a power of
// two, so that one mask tests both.
static_assert((ZDataValue::kInvalidLimit & (ZDataValue::kInvalidLimit - 1)) == 0, "a power of two");
constexpr unsigned int kPlainMask = ZDataValue::kKindMask | ~(ZDataValue::kInvalidLimit - 1);

inline bool IsPlainState(unsigned int state)
{
    return (state & kPlainMask) == ZDataValue::KindReal;
}

// Whether every state word is a plain number's, without a branch per word;
// bits: every bit some word has.
bool AllPlain(const unsigned int* states, unsigned int n, unsigned int& bits)
{
    unsigned int odd = 0;
    unsigned int any = 0;
    for (unsigned int i = 0; i < n; ++i) {
        odd |= (states[i] & kPlainMask) ^ ZDataValue::KindReal;
        any |= states[i];
    }
    bits = any;
    return odd == 0;
}

// Whether each of n times lies more than twice the epsilon after the one
// before (three times it, so that no rounding of the differences matters):
// then no two of them lie within the epsilon of one value.
bool Spaced(const double* t, unsigned int n)
{
    constexpr double kApart = 3.0 * ZData::MaxMeasurementEpsilon;
    unsigned int i = 1;
    bool apart = true;
#if defined(__SSE2__)
    const __m128d least = _mm_set1_pd(kApart);
    __m128d ok = _mm_castsi128_pd(_mm_set1_epi32(-1));
    for (; i + 2 <= n; i += 2)
        ok = _mm_and_pd(ok, _mm_cmpge_pd(_mm_sub_pd(_mm_loadu_pd(t + i), _mm_loadu_pd(t + i - 1)), least));
    apart = _mm_movemask_pd(ok) == 3;
#endif
    for (; i < n; ++i)
        apart = apart && t[i] - t[i - 1] >= kApart;
    return apart;
}

// The bits of the words a line goes through that its state keeps.
constexpr unsigned int kLineKeptBits = ZDataValue::kAttributeMask & ZInterpolationHelper::kKeptBits;
// The state of a line through words without such bits, as LinearInterpolationOfReals gives it.
constexpr unsigned int kLineState = ZDataValue::KindReal | ZInterpolationHelper::kInterpolatedBit;

// The numbers of n lines into out: the q-th at time times[q] through the
// points at offsets at[q] - 1 and at[q] of x and y, as
// LinearInterpolationOfReals works them out, two at a time.
void Lines(const double* x, const double* y, const double* times, const unsigned int* at, unsigned int n, double* out)
{
    unsigned int q = 0;
#if defined(__SSE2__)
    for (; q + 2 <= n; q += 2) {
        const unsigned int a = at[q];
        const unsigned int b = at[q + 1];
        const __m128d x0 = _mm_loadh_pd(_mm_load_sd(x + a - 1), x + b - 1);
        const __m128d x1 = _mm_loadh_pd(_mm_load_sd(x + a), x + b);
        const __m128d y0 = _mm_loadh_pd(_mm_load_sd(y + a - 1), y + b - 1);
        const __m128d y1 = _mm_loadh_pd(_mm_load_sd(y + a), y + b);
        const __m128d t = _mm_sub_pd(_mm_loadu_pd(times + q), x0);
        const __m128d slope = _mm_div_pd(_mm_sub_pd(y1, y0), _mm_sub_pd(x1, x0));
        _mm_storeu_pd(out + q, _mm_add_pd(_mm_mul_pd(t, slope), y0));
    }
#endif
    for (; q < n; ++q) {
        const unsigned int a = at[q];
        unsigned int state = 0;
        ZInterpolationHelper::LinearInterpolationOfReals(times[q], 0, x[a - 1], 0, x[a], 0, y[a - 1], 0, y[a], 0,
                                                         out[q], state);
    }
}

// The state bits that make a value's reference code other than its index.
constexpr unsigned int kCodeMarks = ZDataInput::kInterpolatedBit | ZDataInput::kPreviewBit;

// The aligned storage's code of a reference to the value at index with that
// state word, or kOtherCode when the value needs a record of its own (it is
// interpolated, or the index has no reference code).
inline quint32 ReferenceCodeOf(unsigned int state, unsigned int index)
{
    return (state & ZDataInput::kInterpolatedBit) || !ZReferenceCache::HasReferenceCode(index)
        ? ZReferenceCache::kOtherCode
        : ZReferenceCache::ReferenceCode(index, state & ZDataInput::kPreviewBit);
}

inline ZDataValue ValueOf(double number, unsigned int state)
{
    ZDataValue v;
    v.SetState(state);
    v.SetNumber(number);
    return v;
}

// a < b as ZDataValue compares (within the measurement epsilon), quicker for
// plain numbers; the values given as their numbers and state words.
inline bool Less(double a, unsigned int aState, double b, unsigned int bState)
{
    if (IsPlainState(aState) && IsPlainState(bState)) {
        // Below by at least the epsilon; false for NaN.
        return b - a >= ZData::MaxMeasurementEpsilon;
    }
    return ValueOf(a, aState) < ValueOf(b, bState);
}

inline bool Less(const ZDataValue& a, const ZDataValue& b)
{
    return Less(a.GetNumber(), a.GetState(), b.GetNumber(), b.GetState());
}

// Work room a pass leases and hands back for the next pass on its thread:
// the blocks of a pass are the same size every time.
template <typename T>
class Pooled
{
public:
    Pooled() : mItem(Take()) {}
    ~Pooled()
    {
        if (mItem)
            Pool().push_back(std::move(mItem));
    }
    Pooled(Pooled&&) = default;
    Pooled& operator=(Pooled&&) = default;

    T* operator->() const { return mItem.get(); }
    T& operator*() const { return *mItem; }

private:
    static std::vector<std::unique_ptr<T>>& Pool()
    {
        static thread_local std::vector<std::unique_ptr<T>> pool;
        return pool;
    }
    static std::unique_ptr<T> Take()
    {
        std::vector<std::unique_ptr<T>>& pool = Pool();
        if (pool.empty())
            return std::make_unique<T>();
        std::unique_ptr<T> item = std::move(pool.back());
        pool.pop_back();
        return item;
    }

    std::unique_ptr<T> mItem;
};

// A cursor's block: numbers and state words apart.
struct CursorBlock
{
    std::vector<double> xn;
    std::vector<unsigned int> xs;
    std::vector<double> yn;
    // Without value numbers, only the code marks of these words count (0 for
    // values whose storage holds no marks).
    std::vector<unsigned int> ys;
    // The values' reference codes, for a cursor that keeps their state words alone.
    std::vector<quint32> yc;
};

// A column's rows of a block of rows until they are written.
struct ColumnBlock
{
    std::vector<unsigned char> flags;
    std::vector<unsigned int> indexAfter;
    // The interpolated rows' times and the block offsets of the values after
    // them, for lines worked out after the walk.
    std::vector<double> lineTimes;
    std::vector<unsigned int> lineAt;
    std::vector<quint32> codes;
    std::vector<unsigned int> otherStates;
    std::vector<double> otherNumbers;
    // The codes as the aligned storage's bits, where they are a run with gaps.
    std::vector<quint64> bits;
};

// Reads one input's independent and dependent values forward through its chain,
// a block at a time, for a pass whose row times only grow: the exact-time
// lookups and the neighbours of interpolation become a walk. The block keeps
// numbers and state words apart, so that the walk compares bare numbers.
class TimeCursor
{
public:
    // Without values the cursor reads only the times; without value numbers
    // it keeps the values' state words alone and reads a value's number when
    // asked; without times it reads only the values.
    explicit TimeCursor(ZDataInput* input, bool values = true, bool valueNumbers = true, bool times = true)
        : mReader(input ? input->GetUpstreamAdapter() : nullptr), mValues(values), mValueNumbers(valueNumbers),
          mTimes(times)
    {
        mSize = mReader ? mReader->GetDataSize() : 0;
    }

    unsigned int Size() const { return mSize; }

    // Reads stop short of index end: the pass needs nothing from there on.
    // Only the sizes of the reads change; a later index is read all the same.
    void SetReadEnd(unsigned int end) { mReadEnd = end; }
    // About where the first index whose time is not below t lies, on the line
    // through the first and last times; false when that says nothing. Only
    // the sizes of reads may follow it: a poor guess costs a read, not a result.
    bool Guess(const ZDataValue& t, unsigned int& position) const
    {
        if (mSize < 2 || !IsPlainState(t.GetState()))
            return false;
        ZDataValue first;
        ZDataValue last;
        if (mReader->GetIndependentValueAtIndex(0, first) != ZData::DataError::NoError
            || mReader->GetIndependentValueAtIndex(mSize - 1, last) != ZData::DataError::NoError
            || !IsPlainState(first.GetState()) || !IsPlainState(last.GetState()))
            return false;
        const double span = last.GetNumber() - first.GetNumber();
        const double at = (t.GetNumber() - first.GetNumber()) / span * double(mSize - 1);
        if (!(span > 0) || !(at >= 0) || !(at < double(mSize - 1)))
            return false;
        position = std::min(unsigned(at) + kGuessMargin, mSize);
        return true;
    }
    // The first index whose time is not below t, by a binary search (Size() when there is none); false on a read error.
    bool Find(const ZDataValue& t, unsigned int& position) const
    {
        unsigned int low = 0;
        unsigned int high = mSize;
        while (low < high) {
            const unsigned int mid = low + (high - low) / 2;
            ZDataValue x;
            if (mReader->GetIndependentValueAtIndex(mid, x) != ZData::DataError::NoError)
                return false;
            if (Less(x, t))
                low = mid + 1;
            else
                high = mid;
        }
        position = low;
        return true;
    }

    // The first index whose time is not below t (Size() when there is none); false on a read error.
    // When it lies in the data, the block holds it at SeekOffset().
    Q_ALWAYS_INLINE bool Seek(double t, unsigned int tState, unsigned int& position)
    {
        if (!mPositioned && !Search(ValueOf(t, tState)))
            return false;
        while (mPosition < mSize) {
            unsigned int k = mPosition - mBlockStart;
            if (mPosition < mBlockStart || k >= mCount) {
                if (!Fetch(mPosition))
                    return false;
                k = 0;
            }
            const double* x = mBlock->xn.data();
            const unsigned int* s = mBlock->xs.data();
            while (k < mCount && Less(x[k], s[k], t, tState))
                ++k;
            mPosition = mBlockStart + k;
            if (k < mCount) {
                mSeekOffset = k;
                break;
            }
        }
        position = mPosition;
        return true;
    }
    unsigned int SeekOffset() const { return mSeekOffset; }

    // Where the cursor stands, to go back to: the block read is dropped and read again.
    struct Mark
    {
        unsigned int position;
        bool positioned;
    };
    Mark GetMark() const { return Mark{mPosition, mPositioned}; }
    void Restore(const Mark& mark)
    {
        mPosition = mark.position;
        mPositioned = mark.positioned;
        mBlockStart = kNone;
        mCount = 0;
    }

    // The block offset of an index, read when the block does not hold it; false on a read error.
    Q_ALWAYS_INLINE bool At(unsigned int index, unsigned int& k)
    {
        if (index < mBlockStart || index - mBlockStart >= mCount) {
            if (!Fetch(index))
                return false;
        }
        k = index - mBlockStart;
        return true;
    }
    // The indexes from index on the block holds (at least one when At(index) answered true).
    unsigned int HeldFrom(unsigned int index) const { return mCount - (index - mBlockStart); }

    // The walk's state, for a sweep that keeps it in registers and hands it back.
    bool IsPositioned() const { return mPositioned; }
    unsigned int Position() const { return mPosition; }
    void SetPosition(unsigned int position) { mPosition = position; }
    // Stands at position as the walk would after a row at that index's own time.
    void PlaceAt(unsigned int position)
    {
        mPosition = position;
        mPositioned = true;
    }
    unsigned int BlockStart() const { return mBlockStart; }
    unsigned int BlockCount() const { return mCount; }
    // Every time of the block a plain number, and every bit some time has.
    bool BlockPlain() const { return mPlain; }
    unsigned int BlockTimeBits() const { return mTimeBits; }
    // Lines through the block's points need no state word: every time plain
    // and every value real, neither with bits a line keeps, no value marked,
    // and each with a reference code of its index.
    bool BlockLines() const { return mLines; }
    const unsigned int* YStates()
    {
        ZeroUnreadValues();
        return mBlock->ys.data();
    }
    // Without value numbers, the values' reference codes (ReferenceCodeOf):
    // each value's index when BlockIndexCodes(), else YCodes(); and whether
    // some value of the block needs a record of its own.
    bool BlockIndexCodes() const { return mIndexCodes; }
    const quint32* YCodes() const { return mBlock->yc.data(); }
    bool BlockHasOwnRecords() const { return mOwnRecords; }
    // Null when the cursor keeps no value numbers.
    const double* YNumbers() const { return mValueNumbers ? mBlock->yn.data() : nullptr; }

    // The records after the block, to fetch while the block is walked: the
    // next block comes from the caches instead of from memory.
    quintptr AheadX() const { return mAheadX; }
    quintptr AheadY() const { return mAheadY; }
    unsigned int AheadStride() const { return mAheadStride; }

    double XNumber(unsigned int k) const { return mBlock->xn[k]; }
    unsigned int XState(unsigned int k) const { return mBlock->xs[k]; }
    const double* XNumbers() const { return mBlock->xn.data(); }
    const unsigned int* XStates() const { return mBlock->xs.data(); }
    unsigned int YState(unsigned int k) const { return mValuesUnread ? 0u : mBlock->ys[k]; }
    ZDataValue X(unsigned int k) const { return ValueOf(mBlock->xn[k], mBlock->xs[k]); }
    ZDataValue Y(unsigned int k) const
    {
        if (mValueNumbers)
            return ValueOf(mBlock->yn[k], mBlock->ys[k]);
        ZDataValue y;
        if (mReader->GetDataAtIndex(mBlockStart + k, y) != ZData::DataError::NoError)
            y = ValueOf(std::numeric_limits<double>::quiet_NaN(), YState(k));
        return y;
    }

private:
    // The first time of the pass: a binary search over the input's times.
    bool Search(const ZDataValue& t)
    {
        unsigned int low = 0;
        if (!Find(t, low))
            return false;
        mPosition = low;
        mPositioned = true;
        return true;
    }

    // The values of first.. out of the chain's blocks; count: wanted, then placed.
    // Without numbers only the state words' code marks are wanted: a block
    // known to have none leaves its words 0. ahead: where the records after
    // those placed lie, when they came as records (kUnread: not read). bits
    // takes in every word placed, as it is placed. unread (when given) turns
    // true when no block was read: the words are then left as they were, for
    // the caller to take as 0.
    bool ReadInto(unsigned int first, unsigned int& count, double* numbers, unsigned int* states, bool independent,
                  quintptr& ahead, ZStorageRecord::WordBits& bits, bool* unread = nullptr)
    {
        const unsigned int wanted = count;
        unsigned int filled = 0;
        ahead = 0;
        // The stretches left unread, written 0 once a block was read after all.
        unsigned int zeroFrom[4];
        unsigned int zeroCount[4];
        unsigned int zeroed = 0;
        bool someRead = false;
        auto place = MakeDataBlockSink([&](const ZDataBlock& block) {
            const unsigned int take = qMin(block.Size(), wanted - filled);
            double* __restrict n = numbers ? numbers + filled : nullptr;
            unsigned int* __restrict s = states + filled;
            const ZDataBlock part = block.Part(0, take);
            if (const unsigned char* at = part.Records()) {
                ahead = reinterpret_cast<quintptr>(at + quint64(take) * ZStorageRecord::kSize);
                if (!n && !part.MayHaveStateBits(kCodeMarks)) {
                    // Words wanted for those marks alone, and the storage holds none: the records stay unread.
                    if (unread && zeroed < 4) {
                        zeroFrom[zeroed] = filled;
                        zeroCount[zeroed++] = take;
                    } else {
                        std::fill(s, s + take, 0u);
                    }
                    if (take > 0)
                        bits.Take(0u);
                    ahead = kUnread;
                } else if (!n) {
                    someRead = true;
                    ZStorageRecord::DecodeWords(at, take, s, bits);
                } else {
                    someRead = true;
                    ZStorageRecord::DecodeApart(at, take, part.Offset(), n, s, bits);
                }
            } else {
                someRead = true;
                ahead = 0;
                part.ForEach([&](const ZDataValue& v) {
                    if (n)
                        *n++ = v.GetNumber();
                    *s++ = v.GetState();
                    bits.Take(v.GetState());
                });
            }
            filled += take;
            return filled < wanted;
        });
        const ZData::DataError::Enum code = independent ? mReader->ReadIndependentBlocks(first, count, place)
                                                        : mReader->ReadDataBlocks(first, count, place);
        count = filled;
        if (unread) {
            *unread = zeroed > 0 && !someRead;
            if (!*unread)
                for (unsigned int z = 0; z < zeroed; ++z)
                    std::fill_n(states + zeroFrom[z], zeroCount[z], 0u);
        }
        return code == ZData::DataError::NoError;
    }

    // The bits of the values' words a line keeps or that mark them: a line
    // goes through values whose words have none and are real.
    static constexpr unsigned int kValueLineMask = ZDataValue::kKindMask | kLineKeptBits | kCodeMarks;

    // The values' words of a block whose values went unread, as 0: they are
    // written only when something reads them as an array.
    void ZeroUnreadValues()
    {
        if (!mValuesUnread)
            return;
        std::fill_n(mBlock->ys.data(), mBlock->ys.size(), 0u);
        mValuesUnread = false;
    }

    bool Fetch(unsigned int index)
    {
        unsigned int wanted = qMin(kCursorBlock, mSize - index);
        if (index < mReadEnd)
            wanted = qMin(wanted, mReadEnd - index);
        // Leased room: a block that served a cursor of times alone has no room for values yet.
        if (mTimes && mBlock->xn.size() < kCursorBlock + 1) {
            mBlock->xn.resize(kCursorBlock + 1);
            mBlock->xs.resize(kCursorBlock);
        }
        if (mValues && mBlock->yn.size() < kCursorBlock) {
            mBlock->yn.resize(kCursorBlock);
            mBlock->ys.resize(kCursorBlock);
            mBlock->yc.resize(kCursorBlock + 1);
        }
        mCount = 0;
        mBlockStart = kNone;
        unsigned int count = wanted;
        quintptr aheadY = 0;
        ZStorageRecord::WordBits valueBits;
        valueBits.mask = kValueLineMask;
        valueBits.want = ZDataValue::KindReal;
        mValuesUnread = false;
        if (mValues
            && !ReadInto(index, count, mValueNumbers ? mBlock->yn.data() : nullptr, mBlock->ys.data(), false, aheadY,
                         valueBits, mValueNumbers ? nullptr : &mValuesUnread))
            return false;
        unsigned int independentCount = count;
        quintptr aheadX = 0;
        ZStorageRecord::WordBits timeBits;
        timeBits.mask = kPlainMask;
        timeBits.want = ZDataValue::KindReal;
        if (mTimes && !ReadInto(index, independentCount, mBlock->xn.data(), mBlock->xs.data(), true, aheadX, timeBits))
            return false;
        const unsigned int n = !mTimes ? count : mValues ? qMin(count, independentCount) : independentCount;
        if (n == 0)
            return false;
        mCount = n;
        mBlockStart = index;
        // What the reads told of the words holds for the block's own when the block is all they read.
        if (mValues && count != n)
            ZeroUnreadValues();
        if (mValues && count != n) {
            valueBits.any = 0;
            valueBits.odd = 0;
            for (unsigned int i = 0; i < n; ++i)
                valueBits.Take(mBlock->ys[i]);
        }
        if (mTimes && independentCount != n) {
            timeBits.any = 0;
            timeBits.odd = 0;
            for (unsigned int i = 0; i < n; ++i)
                timeBits.Take(mBlock->xs[i]);
        }
        // Every value of the block has a reference code of its index, marks aside.
        const bool indexesHaveCodes = quint64(index) + n <= ZReferenceCache::kPreviewCode;
        if (mValues && !mValueNumbers) {
            // Such a cursor's values go out as references. Mostly no value is
            // marked and each value's code is its index; else the codes are
            // worked out once a block.
            const unsigned int* __restrict ys = mBlock->ys.data();
            mIndexCodes = (valueBits.any & kCodeMarks) == 0 && indexesHaveCodes;
            mOwnRecords = false;
            if (!mIndexCodes) {
                ZeroUnreadValues();
                quint32* __restrict yc = mBlock->yc.data();
                quint32 own = 0;
                for (unsigned int i = 0; i < n; ++i) {
                    yc[i] = ReferenceCodeOf(ys[i], index + i);
                    own |= quint32(yc[i] == ZReferenceCache::kOtherCode);
                }
                mOwnRecords = own != 0;
                // Read by a walk that has reached the block's end.
                yc[n] = ZReferenceCache::kGapCode;
            }
        }
        mTimeBits = mTimes ? timeBits.any : 0;
        mPlain = mTimes && timeBits.odd == 0;
        mLines = mPlain && (mTimeBits & kLineKeptBits) == 0 && mValues && mValueNumbers && indexesHaveCodes
            && valueBits.odd == 0;
        // Records that do not lie back to back are not fetched ahead, nor
        // values left unread: their fetch goes to the times' line, or nowhere.
        const bool valuesUnread = aheadY == kUnread;
        const bool ahead = (aheadX != 0 || !mTimes) && (aheadY != 0 || !mValues) && index + n < mSize;
        mAheadX = ahead && mTimes ? aheadX : kNoAhead;
        mAheadY = !ahead || !mValues ? kNoAhead : !valuesUnread ? aheadY : mTimes ? mAheadX : kNoAhead;
        mAheadStride = ahead && (mTimes || !valuesUnread) ? ZStorageRecord::kSize : 0;
        // The end of the block for a walk over bare numbers.
        if (mTimes)
            mBlock->xn[n] = std::numeric_limits<double>::infinity();
        return true;
    }

    ZDataAdapter* mReader;
    bool mValues;
    bool mValueNumbers;
    bool mTimes;
    unsigned int mSize = 0;
    unsigned int mPosition = 0;
    bool mPositioned = false;
    unsigned int mBlockStart = kNone;
    unsigned int mCount = 0;
    unsigned int mSeekOffset = 0;
    unsigned int mReadEnd = kNone;
    bool mPlain = false;
    unsigned int mTimeBits = 0;
    bool mLines = false;
    bool mIndexCodes = false;
    bool mOwnRecords = false;
    // The block's values were not read: their words count as 0 (see ZeroUnreadValues).
    bool mValuesUnread = false;
    quintptr mAheadX = kNoAhead;
    quintptr mAheadY = kNoAhead;
    unsigned int mAheadStride = 0;
    Pooled<CursorBlock> mBlock;
};

// The times of a block of rows, numbers and state words apart.
struct RowTimes
{
    // Where the times lie: the row cursor's block, or the copies below.
    const double* numbers = nullptr;
    const unsigned int* states = nullptr;
    std::vector<double> numberCopies;
    std::vector<unsigned int> stateCopies;
    unsigned int count = 0;
    // Every time a plain number; lines: and none with bits a line keeps;
    // spaced: and each more than twice the epsilon after the one before.
    bool plain = false;
    bool lines = false;
    bool spaced = false;
    // The records of the rows after these, for the first column to fetch as it goes.
    quintptr ahead = kNoAhead;
    unsigned int aheadStride = 0;
    // The rows some column has no value for yet.
    std::vector<unsigned char> absent;
};

// The aligned storage's bits of n codes (ZReferenceCache::AppendRun): true
// when each is a gap or a reference below the preview codes, the references
// going up by one from the first (first) on, count of them. Each reference
// is compared with the one it must be: first and the references before it.
bool RunOfCodes(const quint32* codes, unsigned int n, quint64* bits, quint32& first, unsigned int& count)
{
    for (unsigned int w = 0; w < (n + 63) / 64; ++w)
        bits[w] = 0;
    unsigned int i = 0;
    while (i < n && codes[i] == ZReferenceCache::kGapCode)
        ++i;
    count = 0;
    first = 0;
    if (i == n)
        return true;
    if (codes[i] >= ZReferenceCache::kPreviewCode)
        return false;
    first = codes[i];
    // Codes of references lie below first + n: past that they would reach the preview codes.
    if (quint64(first) + n > ZReferenceCache::kPreviewCode)
        return false;
    quint32 odd = 0;
    unsigned int held = 0;
#if defined(__SSE2__)
    // Whole words of bits from the first word on; the references before i are none.
    i = 0;
    const __m128i gapCode = _mm_set1_epi32(-1);
    const __m128i high = _mm_set1_epi32(int(~(ZReferenceCache::kPreviewCode - 1)));
    const __m128i zero = _mm_setzero_si128();
    __m128i wrong = zero;
    for (; i + 64 <= n; i += 64) {
        quint64 word = 0;
        int other = 0;
        for (unsigned int q = 0; q < 16; ++q) {
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(codes + i + 4 * q));
            const __m128i reference = _mm_cmpeq_epi32(_mm_and_si128(c, high), zero);
            const __m128i gap = _mm_cmpeq_epi32(c, gapCode);
            const int lanes = _mm_movemask_ps(_mm_castsi128_ps(reference));
            word |= quint64(unsigned(lanes)) << (4 * q);
            other |= _mm_movemask_ps(_mm_castsi128_ps(_mm_or_si128(reference, gap))) ^ 15;
            // Each lane's references before it in the four, then the code it must hold.
            __m128i before = _mm_slli_si128(_mm_srli_epi32(reference, 31), 4);
            before = _mm_add_epi32(before, _mm_slli_si128(before, 4));
            before = _mm_add_epi32(before, _mm_slli_si128(before, 8));
            const __m128i want = _mm_add_epi32(_mm_set1_epi32(int(first + held)), before);
            wrong = _mm_or_si128(wrong, _mm_and_si128(_mm_xor_si128(c, want), reference));
            held += (0x4332322132212110ull >> (4 * lanes)) & 15u;
        }
        bits[i / 64] = word;
        odd |= quint32(other);
    }
    odd |= quint32(_mm_movemask_epi8(_mm_cmpeq_epi32(wrong, zero)) ^ 0xFFFF);
#endif
    for (; i < n; ++i) {
        const quint32 c = codes[i];
        if (c == ZReferenceCache::kGapCode)
            continue;
        if (c != first + held)
            return false;
        bits[i / 64] |= quint64(1) << (i % 64);
        ++held;
    }
    count = held;
    return odd == 0;
}

// One input's part of a time alignment pass: its cursor, the rows it holds,
// and the rows of a block it has taken but not yet written.
class AlignedColumn
{
    // The rows a block writes, as the aligned storage's codes.
    struct BlockOut
    {
        quint32* codes;
        // The records of their own, word and number apart (room for every row of the block).
        unsigned int* otherStates;
        double* otherNumbers;
        quint32 others = 0;

        void Other(const ZDataValue& record)
        {
            *codes++ = ZReferenceCache::kOtherCode + others;
            otherStates[others] = record.GetState();
            otherNumbers[others] = record.GetNumber();
            ++others;
        }
        void Reference(const TimeCursor& cursor, unsigned int k, unsigned int index)
        {
            const quint32 code = ReferenceCodeOf(cursor.YState(k), index);
            if (code != ZReferenceCache::kOtherCode)
                *codes++ = code;
            else
                Other(ZDataInput::BufferedRecord(cursor.Y(k), index));
        }
        void Gap() { *codes++ = ZReferenceCache::kGapCode; }
        // Used by the tests; nothing in the core calls it.
        void Value(const ZDataValue& record)
        {
            quint32 code;
            if (ZReferenceCache::CodeOf(record, code))
                *codes++ = code;
            else
                Other(record);
        }
    };


public:
    enum Outcome { Skip, Write, Absent, Broken };

    // Rows that find a value at their time take its number only for a record
    // of its own: interleaved rows, and the rows of the aligning input itself,
    // whose times are its own. Own rows: the rows are this input's own
    // times, index for index (the aligning input's column).
    AlignedColumn(ZDataInput* column, bool exactRows, bool ownRows)
        : input(column), cursor(column, true, !exactRows), states(ownRows ? column : nullptr, true, false, false),
          alignedSize(column->GetAlignedDataSize()), interpolationIndex(column->mInterpolationIndex),
          mOwnRows(ownRows)
    {
    }

    // Row r at time t as alignment takes it: a value exactly at t is kept as a
    // reference to it; without one the row is empty (interleaved) or holds the
    // line through the neighbours (interpolated). Broken: no neighbours to
    // interpolate. The row goes to out: Reference(y, index), Gap() or Value(v).
    template <typename Out>
    Q_ALWAYS_INLINE Outcome Take(unsigned int r, double t, unsigned int tState, bool interleaved, Out& out)
    {
        unsigned int position = 0;
        if (!cursor.Seek(t, tState, position))
            return Absent;
        if (position >= cursor.Size())
            return Absent;
        const unsigned int k = cursor.SeekOffset();
        if (!Less(t, tState, cursor.XNumber(k), cursor.XState(k))) {
            if (r < alignedSize)
                return Skip;
            out.Reference(cursor, k, position);
            ++alignedSize;
            return Write;
        }
        if (r < alignedSize)
            return Skip;
        if (interleaved) {
            out.Gap();
            ++alignedSize;
            return Write;
        }
        const unsigned int before = position == 0 ? 0 : position - 1;
        const unsigned int after = position == 0 ? 1 : position;
        unsigned int k0 = 0;
        if (after >= cursor.Size() || !cursor.At(before, k0))
            return Broken;
        const ZDataValue lowX = cursor.X(k0);
        const ZDataValue lowY = cursor.Y(k0);
        unsigned int k1 = 0;
        if (!cursor.At(after, k1))
            return Broken;
        if (position > 0)
            interpolationIndex = before;
        out.Value(ZDataInput::BufferedRecord(
            ZInterpolationHelper::DoLinearInterpolation(ValueOf(t, tState), lowX, cursor.X(k1), lowY, cursor.Y(k1)),
            interpolationIndex));
        ++alignedSize;
        return Write;
    }

    // The rows first.. of the block at their times, kept until Flush; false
    // when a row is Broken (the column is then as it was before the block).
    bool TakeBlock(unsigned int first, const RowTimes& times, bool interleaved, bool fetchRowsAhead)
    {
        mRowsAhead = fetchRowsAhead ? times.ahead : kNoAhead;
        mRowsAheadStride = fetchRowsAhead ? times.aheadStride : 0;
        const unsigned int count = times.count;
        mMark = cursor.GetMark();
        mBlockSize = alignedSize;
        mBlockIndex = interpolationIndex;
        mFirst = first;
        mInterleaved = interleaved;
        mBlock->flags.resize(count);
        // Room for the rows, kept from block to block: a shorter block
        // between two long ones would have the next fill it again.
        auto room = [count](auto& rows) {
            if (rows.size() < count)
                rows.resize(count);
        };
        // Interleaved rows never move the interpolation index.
        if (!interleaved) {
            room(mBlock->indexAfter);
            room(mBlock->lineTimes);
            room(mBlock->lineAt);
        }
        room(mBlock->codes);
        room(mBlock->otherStates);
        room(mBlock->otherNumbers);
        BlockOut out{mBlock->codes.data(), mBlock->otherStates.data(), mBlock->otherNumbers.data()};
        const double* t = times.numbers;
        const unsigned int* s = times.states;
        const unsigned int own = SweepOwn(first, times, interleaved, out);
        if (own > 0)
            std::fill(mBlock->flags.begin(), mBlock->flags.begin() + own, kWrote);
        for (unsigned int j = own; j < count;) {
            if (times.plain) {
                const unsigned int swept = Sweep(first, times, j, interleaved, out);
                if (swept > j) {
                    std::fill(mBlock->flags.begin() + j, mBlock->flags.begin() + swept, kWrote);
                    j = swept;
                    continue;
                }
            }
            unsigned char flag = 0;
            switch (Take(first + j, t[j], s[j], interleaved, out)) {
            case Write:
                flag = kWrote;
                break;
            case Absent:
                flag = kAbsent;
                break;
            case Broken:
                Undo();
                return false;
            default:
                break;
            }
            mBlock->flags[j] = flag;
            if (!interleaved)
                mBlock->indexAfter[j] = interpolationIndex;
            ++j;
        }
        mWritten = unsigned(out.codes - mBlock->codes.data());
        mOthers = out.others;
        // Interleaved rows that never take a value twice: their codes may go to the storage as bits.
        mRunShaped = interleaved && times.spaced && mOthers == 0;
        // The last row and its time, for the next block's sweep of own rows to step on from.
        mPreviousRow = times.plain && count > 0 ? first + count - 1 : kNone;
        mPreviousTime = count > 0 ? t[count - 1] : 0.0;
        return true;
    }

    // The rows of a block of own rows from its first on, as Take takes them
    // while the times rise by the epsilon from row to row: the walk would
    // find each row's own index at its time, so a row takes the reference to
    // its index, read from the values' state words alone. Answers where it
    // stopped; Take goes on from there.
    unsigned int SweepOwn(unsigned int first, const RowTimes& times, bool interleaved, BlockOut& out)
    {
        constexpr double eps = ZData::MaxMeasurementEpsilon;
        const unsigned int count = times.count;
        if (!mOwnRows || !times.plain || count == 0 || first < alignedSize)
            return 0;
        const double* t = times.numbers;
        // Where the walk finds the first row: a search from nowhere, or a step on from the row before.
        if (!cursor.IsPositioned()) {
            unsigned int found = 0;
            if (!cursor.Find(ValueOf(t[0], times.states[0]), found) || found != first)
                return 0;
        } else {
            const unsigned int p = cursor.Position();
            const bool stepped = p + 1 == first && mPreviousRow == p && t[0] - mPreviousTime >= eps;
            if (p != first && !stepped)
                return 0;
        }
        quint32* codes = out.codes;
        unsigned int j = 0;
        while (j < count) {
            const unsigned int index = first + j;
            unsigned int k = 0;
            if (index >= states.Size() || !states.At(index, k))
                break;
            const unsigned int held = std::min(states.HeldFrom(index), count - j);
            const bool indexCodes = states.BlockIndexCodes();
            const quint32* yc = states.YCodes() + k;
            auto codeAt = [&](unsigned int i) { return indexCodes ? index + i : yc[i]; };
            // The records after both blocks come into the caches as these are walked.
            const quintptr statesAhead = states.AheadY() + quintptr(k) * states.AheadStride();
            unsigned int i = 0;
            if (!states.BlockHasOwnRecords()) {
                // No value needs a record of its own: sixteen rows at a time,
                // their steps tested together and their codes copied as they
                // are, the records ahead fetched a line at a time. The first
                // row of a pass has no step to test.
                if (j == 0 && held > 0) {
                    *codes++ = codeAt(0);
                    ++i;
                }
                for (; i + kRowGroup <= held; i += kRowGroup) {
                    const unsigned int row = j + i;
                    FetchLines(mRowsAhead, mRowsAheadStride, row);
                    FetchLines(statesAhead, states.AheadStride(), i);
                    quint32 shortStep = 0;
                    for (unsigned int q = 0; q < kRowGroup; ++q)
                        shortStep |= quint32(!(t[row + q] - t[row + q - 1] >= eps));
                    if (shortStep)
                        break;
                    if (indexCodes) {
                        for (unsigned int q = 0; q < kRowGroup; ++q)
                            codes[q] = index + i + q;
                    } else {
                        std::memcpy(codes, yc + i, kRowGroup * sizeof(quint32));
                    }
                    codes += kRowGroup;
                }
            }
            for (; i < held; ++i) {
                const unsigned int row = j + i;
                FetchAhead(mRowsAhead, mRowsAheadStride, row);
                FetchAhead(statesAhead, states.AheadStride(), i);
                if (row > 0 && !(t[row] - t[row - 1] >= eps))
                    break;
                const quint32 code = codeAt(i);
                if (code == ZReferenceCache::kOtherCode)
                    break;
                *codes++ = code;
            }
            j += i;
            if (i < held)
                break;
        }
        out.codes = codes;
        if (j > 0) {
            cursor.PlaceAt(first + j - 1);
            alignedSize += j;
            // Rows at a value's own time leave the interpolation index where it was.
            if (!interleaved)
                std::fill(mBlock->indexAfter.begin(), mBlock->indexAfter.begin() + j, interpolationIndex);
        }
        return j;
    }

    // Rows j.. as Take takes them, while they need nothing but the cursor's
    // block of plain times: each written (no row already held, no column
    // end, no read, a neighbour before the time within the block). Answers
    // where it stopped; Take goes on from there.
    unsigned int Sweep(unsigned int first, const RowTimes& times, unsigned int j, bool interleaved, BlockOut& out)
    {
        if (!cursor.IsPositioned() || !cursor.BlockPlain() || first + j < alignedSize)
            return j;
        const unsigned int start = cursor.BlockStart();
        const unsigned int held = cursor.BlockCount();
        const unsigned int k = cursor.Position() - start;
        if (cursor.Position() < start || k >= held)
            return j;
        const unsigned int stop = interleaved ? SweepInterleaved(times, j, k, out) : SweepInterpolated(times, j, k, out);
        alignedSize += stop - j;
        return stop;
    }

    // The interleaved sweep's walk: k the block offset of the cursor's position.
    // A row takes the reference of the value at its time or is a gap. The
    // block ends in an infinite time, so the walk needs no bound of its own.
    unsigned int SweepInterleaved(const RowTimes& times, unsigned int j, unsigned int k, BlockOut& out)
    {
        const unsigned int start = cursor.BlockStart();
        const unsigned int rows = j;
        if (!cursor.BlockHasOwnRecords()) {
            // The rows up to the first past the block's last value, found
            // beforehand, so that the walk asks neither for the block's end
            // nor for records of their own.
            const unsigned int end = RowsWithin(times, j);
            j = cursor.BlockIndexCodes() ? WalkInterleaved<false, true>(times, j, end, k, out.codes)
                                         : WalkInterleaved<false, false>(times, j, end, k, out.codes);
            // Rows out of order can walk off the block: the checked walk takes them again.
            if (k < cursor.BlockCount()) {
                out.codes += j - rows;
                cursor.SetPosition(start + k);
                return j;
            }
            j = rows;
            k = cursor.Position() - start;
        }
        j = cursor.BlockIndexCodes() ? WalkInterleaved<true, true>(times, j, times.count, k, out.codes)
                                     : WalkInterleaved<true, false>(times, j, times.count, k, out.codes);
        out.codes += j - rows;
        cursor.SetPosition(start + k);
        return j;
    }

    // The rows from j on before the first whose time lies past the block's last value by the epsilon.
    unsigned int RowsWithin(const RowTimes& times, unsigned int j) const
    {
        constexpr double eps = ZData::MaxMeasurementEpsilon;
        const double last = cursor.XNumber(cursor.BlockCount() - 1);
        unsigned int low = j;
        unsigned int high = times.count;
        while (low < high) {
            const unsigned int mid = low + (high - low) / 2;
            if (times.numbers[mid] - last >= eps)
                high = mid;
            else
                low = mid + 1;
        }
        return low;
    }

    // Rows j.. before end, codes from codes[0] on; k the block offset, moved on.
    // Checked: stops at the block's end and at a value that needs a record
    // of its own (Take writes those); unchecked, the caller has ruled both out.
    // IndexCodes: the block's values' codes are their indexes.
    template <bool Checked, bool IndexCodes>
    Q_ALWAYS_INLINE unsigned int WalkInterleaved(const RowTimes& times, unsigned int j, unsigned int end,
                                                 unsigned int& kAt, quint32* codes)
    {
        constexpr double eps = ZData::MaxMeasurementEpsilon;
        // Not a reference code: the value needs a record of its own, which Take writes.
        constexpr quint32 kOwnRecord = ZReferenceCache::kOtherCode;
        const unsigned int held = cursor.BlockCount();
        const double* x = cursor.XNumbers();
        const quint32* yc = cursor.YCodes();
        const double* t = times.numbers;
        // Indexed by row, so that one index serves the times and the codes.
        codes -= j;
        const quintptr aheadX = cursor.AheadX();
        const quintptr aheadY = cursor.AheadY();
        const unsigned int aheadStride = cursor.AheadStride();
        const quintptr rowsAhead = mRowsAhead;
        const unsigned int rowsAheadStride = mRowsAheadStride;
        unsigned int k = kAt;
        double xk = x[k];
        const unsigned int start = cursor.BlockStart();
        auto referenceAt = [&](unsigned int k) { return IndexCodes ? start + k : yc[k]; };
        quint32 reference = referenceAt(k);
        if (!Checked) {
            // Sixteen rows at a time, the records ahead fetched once a group
            // rather than at every step: the walk keeps its state in registers.
            while (j < end) {
                FetchLines(rowsAhead, rowsAheadStride, j);
                FetchLines(aheadX, aheadStride, k);
                FetchLines(aheadY, aheadStride, k);
                const unsigned int groupEnd = std::min(end, j + kRowGroup);
                for (; j < groupEnd; ++j) {
                    const double tj = t[j];
                    if (tj - xk >= eps) {
                        do
                            xk = x[++k];
                        while (tj - xk >= eps);
                        reference = referenceAt(k);
                    }
                    codes[j] = !(xk - tj >= eps) ? reference : ZReferenceCache::kGapCode;
                }
            }
            kAt = k;
            return j;
        }
        for (; j < end; ++j) {
            const double tj = t[j];
            if (tj - xk >= eps) {
                do
                    xk = x[++k];
                while (tj - xk >= eps);
                if (k == held)
                    break;
                FetchAhead(rowsAhead, rowsAheadStride, j);
                FetchAhead(aheadX, aheadStride, k);
                FetchAhead(aheadY, aheadStride, k);
                reference = referenceAt(k);
            }
            const bool exact = !(xk - tj >= eps);
            if (exact && reference == kOwnRecord)
                break;
            codes[j] = exact ? reference : ZReferenceCache::kGapCode;
        }
        kAt = k;
        return j;
    }

    // The interpolating sweeps' walk from row j on: k the block offset of the
    // cursor's position. Each row goes to take(j, k, tj, exact), k the offset
    // of the first value not before the row's time tj (exact: at it); the
    // walk stops at a row take answers false for, or that lies past the
    // block. The block ends in an infinite time, so the walk needs no bound
    // of its own.
    template <typename TakeRow>
    Q_ALWAYS_INLINE unsigned int WalkInterpolated(const RowTimes& times, unsigned int j, unsigned int& k,
                                                  TakeRow&& take)
    {
        constexpr double eps = ZData::MaxMeasurementEpsilon;
        const unsigned int held = cursor.BlockCount();
        const double* x = cursor.XNumbers();
        const double* t = times.numbers;
        const unsigned int count = times.count;
        const quintptr aheadX = cursor.AheadX();
        const quintptr aheadY = cursor.AheadY();
        const unsigned int aheadStride = cursor.AheadStride();
        const quintptr rowsAhead = mRowsAhead;
        const unsigned int rowsAheadStride = mRowsAheadStride;
        double xk = x[k];
        for (; j < count; ++j) {
            const double tj = t[j];
            FetchAhead(rowsAhead, rowsAheadStride, j);
            if (tj - xk >= eps) {
                do
                    xk = x[++k];
                while (tj - xk >= eps);
                if (k == held)
                    break;
                FetchAhead(aheadX, aheadStride, k);
                FetchAhead(aheadY, aheadStride, k);
            }
            if (!take(j, k, tj, !(xk - tj >= eps)))
                break;
        }
        return j;
    }

    // The interpolating sweep: a row at a value's time takes its reference,
    // any other the line through its neighbours when both are real numbers;
    // what is left (a value of its own, other kinds) goes to Take.
    unsigned int SweepInterpolated(const RowTimes& times, unsigned int j, unsigned int k, BlockOut& out)
    {
        if (times.lines && cursor.BlockLines())
            return SweepLines(times, j, k, out);
        const unsigned int start = cursor.BlockStart();
        const double* x = cursor.XNumbers();
        const unsigned int* xs = cursor.XStates();
        const unsigned int* ys = cursor.YStates();
        const double* yn = cursor.YNumbers();
        const unsigned int* ts = times.states;
        unsigned int index = interpolationIndex;
        // The walk's outputs kept in locals, out of reach of its stores.
        quint32* codes = out.codes;
        quint32 others = out.others;
        unsigned int* otherStates = out.otherStates;
        double* otherNumbers = out.otherNumbers;
        unsigned int* indexAfter = mBlock->indexAfter.data();
        j = WalkInterpolated(times, j, k, [&](unsigned int row, unsigned int offset, double t, bool exact) {
            if (exact) {
                const quint32 code = ReferenceCodeOf(ys[offset], start + offset);
                if (code == ZReferenceCache::kOtherCode)
                    return false;
                *codes++ = code;
            } else {
                if (offset == 0 || !yn)
                    return false;
                const unsigned int y0State = ys[offset - 1];
                const unsigned int y1State = ys[offset];
                if ((y0State & ZDataValue::kKindMask) != ZDataValue::KindReal
                    || (y1State & ZDataValue::kKindMask) != ZDataValue::KindReal)
                    return false;
                index = start + offset - 1;
                // Marked interpolated: a record of its own.
                *codes++ = ZReferenceCache::kOtherCode + others;
                ZInterpolationHelper::LinearInterpolationOfReals(t, ts[row], x[offset - 1], xs[offset - 1], x[offset],
                                                                 xs[offset], yn[offset - 1], y0State, yn[offset],
                                                                 y1State, otherNumbers[others], otherStates[others]);
                ++others;
            }
            indexAfter[row] = index;
            return true;
        });
        out.codes = codes;
        out.others = others;
        cursor.SetPosition(start + k);
        interpolationIndex = index;
        return j;
    }

    // The interpolating sweep over rows and a block whose lines need no
    // state word: the walk keeps each interpolated row's time and neighbour,
    // and their lines are worked out after it, all of one state.
    unsigned int SweepLines(const RowTimes& times, unsigned int j, unsigned int k, BlockOut& out)
    {
        constexpr double eps = ZData::MaxMeasurementEpsilon;
        const unsigned int start = cursor.BlockStart();
        const unsigned int held = cursor.BlockCount();
        const double* __restrict x = cursor.XNumbers();
        const double* __restrict t = times.numbers;
        const unsigned int count = times.count;
        unsigned int index = interpolationIndex;
        quint32* __restrict codes = out.codes;
        const quint32 firstLine = ZReferenceCache::kOtherCode + out.others;
        double* __restrict lineTimes = mBlock->lineTimes.data();
        unsigned int* __restrict lineAt = mBlock->lineAt.data();
        unsigned int* __restrict indexAfter = mBlock->indexAfter.data();
        unsigned int lines = 0;
        double xk = x[k];
        // Sixteen rows at a time, the records ahead fetched once a group:
        // the walk keeps its state in registers.
        bool stopped = false;
        while (j < count && !stopped) {
            FetchLines(mRowsAhead, mRowsAheadStride, j);
            FetchLines(cursor.AheadX(), cursor.AheadStride(), k);
            FetchLines(cursor.AheadY(), cursor.AheadStride(), k);
            const unsigned int groupEnd = std::min(count, j + kRowGroup);
            for (; j < groupEnd; ++j) {
                const double tj = t[j];
                if (tj - xk >= eps) {
                    do
                        xk = x[++k];
                    while (tj - xk >= eps);
                    if (k == held) {
                        stopped = true;
                        break;
                    }
                }
                if (!(xk - tj >= eps)) {
                    // A reference, whose code is the index.
                    *codes++ = start + k;
                } else {
                    if (k == 0) {
                        stopped = true;
                        break;
                    }
                    index = start + k - 1;
                    *codes++ = firstLine + lines;
                    lineTimes[lines] = tj;
                    lineAt[lines] = k;
                    ++lines;
                }
                indexAfter[j] = index;
            }
        }
        Lines(x, cursor.YNumbers(), lineTimes, lineAt, lines, out.otherNumbers + out.others);
        std::fill_n(out.otherStates + out.others, lines, kLineState);
        out.codes = codes;
        out.others += lines;
        cursor.SetPosition(start + k);
        interpolationIndex = index;
        return j;
    }

    // Back to where the column stood before the block it took.
    void Undo()
    {
        mPreviousRow = kNone;
        cursor.Restore(mMark);
        alignedSize = mBlockSize;
        interpolationIndex = mBlockIndex;
        mBlock->flags.clear();
    }

    // Writes the rows of the block before end in one block.
    void Flush(unsigned int end)
    {
        const unsigned int rows = std::min<unsigned int>(unsigned(mBlock->flags.size()), end - mFirst);
        unsigned int kept = mWritten;
        unsigned int others = mOthers;
        if (rows < mBlock->flags.size()) {
            kept = 0;
            for (unsigned int j = 0; j < rows; ++j)
                kept += mBlock->flags[j] == kWrote ? 1u : 0u;
            // The records of their own come in the order of their rows.
            others = unsigned(std::count_if(mBlock->codes.begin(), mBlock->codes.begin() + kept,
                                            ZReferenceCache::NamesOwnRecord));
        }
        quint32 runFirst = 0;
        unsigned int runCodes = 0;
        bool asRun = false;
        if (kept > 0 && mRunShaped && others == 0) {
            if (mBlock->bits.size() < (size_t(kept) + 63) / 64)
                mBlock->bits.resize((size_t(kept) + 63) / 64);
            asRun = RunOfCodes(mBlock->codes.data(), kept, mBlock->bits.data(), runFirst, runCodes);
        }
        if (asRun)
            input->AddBufferedRun(mBlock->bits.data(), kept, runFirst, runCodes);
        else if (kept > 0)
            input->AddBufferedCodes(mBlock->codes.data(), kept, mBlock->otherStates.data(), mBlock->otherNumbers.data(),
                                    others);
        alignedSize = mBlockSize + unsigned(kept);
        interpolationIndex = rows > 0 && !mInterleaved ? mBlock->indexAfter[rows - 1] : mBlockIndex;
        input->mInterpolationIndex = interpolationIndex;
        mBlock->flags.clear();
    }

    ZDataInput* input;
    TimeCursor cursor;
    // The values' state words alone, for own rows.
    TimeCursor states;
    unsigned int alignedSize;
    unsigned int interpolationIndex;
    // Per row of the block: a value written, or the input has no value there yet.
    static constexpr unsigned char kWrote = 1;
    static constexpr unsigned char kAbsent = 2;
    std::vector<unsigned char>& Flags() const { return mBlock->flags; }

private:
    TimeCursor::Mark mMark{0, false};
    unsigned int mFirst = 0;
    unsigned int mBlockSize = 0;
    unsigned int mBlockIndex = kNone;
    bool mInterleaved = false;
    quintptr mRowsAhead = kNoAhead;
    unsigned int mRowsAheadStride = 0;
    Pooled<ColumnBlock> mBlock;
    // The rows the block wrote, and how many of them are records of their own.
    unsigned int mWritten = 0;
    unsigned int mOthers = 0;
    bool mRunShaped = false;
    bool mOwnRows = false;
    // The last row the column took in a block, and its time (kNone: not known).
    unsigned int mPreviousRow = kNone;
    double mPreviousTime = 0.0;

};

// A row as the row-by-row pass takes it: straight into the input's buffered rows.
struct RowOut
{
    ZDataInput* input;

    void Reference(const TimeCursor& cursor, unsigned int k, unsigned int index)
    {
        input->AddBufferedData(ZDataInput::BufferedRecord(cursor.Y(k), index));
    }
    void Gap() { input->AddBufferedData(ZDataValue()); }
    // Used by the tests; nothing in the core calls it.
    void Value(const ZDataValue& record) { input->AddBufferedData(record); }
};

} // namespace

// ---- clock ----

// Used by the tests; nothing in the core calls it.
void ZDataBundle::SetAlignClock(Clock clock) { mAlignClock = std::move(clock); }

// ---- mode and state ----

void ZDataBundle::SetAlignmentMode(ZData::ZAlignmentMode::Enum mode)
{
    if (mode == mAlignmentMode)
        return;
    mAlignmentMode = mode;
    if (AtLeastOneInputConnectedToData())
        ResetAlignment(ZData::BundleDataChangeAction::AlignmentModeChanged, ZData::DataValueChangeAction::Undefined,
                       false);
}

bool ZDataBundle::RequiresRealignment() const { return mCurrentAligningMode != ZData::ZAlignmentMode::Index; }

unsigned int ZDataBundle::GetAlignedDataSize() const
{
    if (mFrameMode == ZData::FrameMode::CompleteFrame)
        return mInputs.isEmpty() ? mAlignedDataSize.load() : mInputs.first()->GetDataSize();
    return mAlignedDataSize;
}

unsigned int ZDataBundle::GetLastBundleAlignedIndex() const
{
    unsigned int last = kNone;
    for (ZDataInput* input : mInputs)
        if (input->mLastAlignedIndex != kNone && (last == kNone || input->mLastAlignedIndex > last))
            last = input->mLastAlignedIndex;
    return last;
}

int ZDataBundle::GetNumberOfTimeAlignedInputs() const
{
    int count = 0;
    bool timeInputSkipped = false;
    for (ZDataInput* input : mInputs) {
        if (!input->PrefersToBeAlignedByTime())
            continue;
        ZData::IDataSource* source = input->GetDataSource();
        if (!timeInputSkipped && source && source->GetDataSourceType() == ZData::DataSourceType::TimeMeasurement) {
            timeInputSkipped = true;
            continue;
        }
        ++count;
    }
    return count;
}

void ZDataBundle::ResumeAlignment(bool)
{
    mAlignmentPaused = false;
    if (AtLeastOneInputConnectedToData())
        ResetAlignment(ZData::BundleDataChangeAction::UserRequested, ZData::DataValueChangeAction::Undefined, false);
}

double ZDataBundle::AligningInterval() const
{
    if (mAligningInput)
        return mAligningInput->GetIndependentDataInterval();
    if (mIndependentInput)
        return mIndependentInput->GetIndependentDataInterval();
    return 1.0;
}

double ZDataBundle::GetCurrentAligningInterval()
{
    CheckCurrentAlignmentMode();
    CheckCurrentAligningInput();
    return AligningInterval();
}

namespace {

double SampleRateOf(ZDataInput* input)
{
    ZData::IDataInfo* info = input ? input->GetDataInfo() : nullptr;
    return info && info->IsSampled() ? info->GetSampleRate() : 0.0;
}

} // namespace

double ZDataBundle::GetAligningSampleRate()
{
    return SampleRateOf(mAligningInput ? mAligningInput : GetAligningInputForInterpolation());
}

ZDataInput* ZDataBundle::GetAligningInputForInterpolation() const
{
    ZDataInput* regular = nullptr;
    ZDataInput* sampled = nullptr;
    double regularKey = 0.0;
    double sampledKey = 0.0;
    unsigned int smallest = kNone;
    for (ZDataInput* input : mInputs) {
        bool timerBased = false;
        ZData::IDataSource* source = input->GetDataSource();
        if (source && source->IsTimerBased(timerBased) )
            return input;
        if (!input->PrefersTimeIndependentVariable())
            continue;
        ZData::IDataInfo* info = input->GetDataInfo();
        ZDataAdapter* upstream = input->GetUpstreamAdapter();
        const unsigned int size = upstream ? upstream->GetDataSize() : 0;
        if (!input->IsInfoOnly() && info && info->IndependentDataHasRegularInterval()) {
            const double key = input->GetIndependentDataInterval();
            if (key > regularKey || size < smallest) {
                regular = input;
                regularKey = key;
            }
        } else {
            if (!info || !info->IsSampled())
                return input;
            const double key = info->GetSampleRate();
            if (key > sampledKey || size < smallest) {
                sampled = input;
                sampledKey = key;
            }
        }
        smallest = qMin(smallest, size);
    }
    if (regular && sampled)
        return sampledKey >= regularKey ? sampled : regular;
    return sampled ? sampled : regular;
}

bool ZDataBundle::GetCompleteAlignmentInfo(unsigned int n, unsigned int& largest, unsigned int& total)
{
    largest = 0;
    total = 0;
    for (ZDataInput* input : mInputs) {
        ZDataAdapter* upstream = input->GetUpstreamAdapter();
        const unsigned int c = qMin(n, upstream ? upstream->GetDataSize() : 0u);
        largest = qMax(largest, c);
        total += c;
    }
    return mCurrentAligningMode != ZData::ZAlignmentMode::Index;
}

// ---- data access modes ----

ZDataSetAdapterAccessMode::Enum ZDataBundle::GetCurrentDataAccessMode() const
{
    if (mDataAccessDuringReplay)
        return ZDataSetAdapterAccessMode::FullReplay;
    switch (mFrameMode) {
    case ZData::FrameMode::AsDataIsAvailable:
        return mFrameInProgress ? ZDataSetAdapterAccessMode::ReadAccess : ZDataSetAdapterAccessMode::CompletedBuffer;
    case ZData::FrameMode::CompleteFrame:
        return ZDataSetAdapterAccessMode::CompletedBuffer;
    default:
        return ZDataSetAdapterAccessMode::ReadAccess;
    }
}

ZDataSetAdapterAccessMode::Enum ZDataBundle::GetAlignmentDataAccessMode() const
{
    if (mDataAccessDuringReplay)
        return ZDataSetAdapterAccessMode::FullReplay;
    return mFrameInProgress ? ZDataSetAdapterAccessMode::ReadAccess : ZDataSetAdapterAccessMode::CompletedBuffer;
}

void ZDataBundle::SetAllInputsDataAccessMode(ZDataSetAdapterAccessMode::Enum mode)
{
    for (ZDataInput* input : mInputs)
        input->SetDataAccessMode(mode);
    if (mIndependentInput)
        mIndependentInput->SetDataAccessMode(mode);
}

void ZDataBundle::SetAllInputsToCurrentDataAccessMode() { SetAllInputsDataAccessMode(GetCurrentDataAccessMode()); }

// ---- preparation ----

void ZDataBundle::CheckCurrentAlignmentMode()
{
    mCurrentAligningMode = mAlignmentMode;
    if (mCurrentAligningMode == ZData::ZAlignmentMode::Undefined)
        return;
    if (mFrameMode != ZData::FrameMode::CompleteFrame) {
        mNumberOfTimeAlignedInputs = GetNumberOfTimeAlignedInputs();
        if (mNumberOfTimeAlignedInputs < 2 || mAlignmentMode == ZData::ZAlignmentMode::Index)
            mCurrentAligningMode = ZData::ZAlignmentMode::Index;
    }
    if (!ZData::ZAlignmentMode::IsTimeBased(mCurrentAligningMode))
        return;
    // Manually sampled data is always aligned by index.
    for (ZDataInput* input : mInputs) {
        ZData::IDataInfo* info = input->GetDataInfo();
        if (info && info->GetRecordingMode() == ZData::RecordingMode::Manual) {
            mCurrentAligningMode = ZData::ZAlignmentMode::Index;
            return;
        }
    }
}

void ZDataBundle::CheckCurrentAligningInput()
{
    switch (mCurrentAligningMode) {
    case ZData::ZAlignmentMode::Time_Interpolated:
        mAligningInput = GetAligningInputForInterpolation();
        break;
    case ZData::ZAlignmentMode::Time_Interleaved:
        mAligningInput = mIndependentInput;
        break;
    case ZData::ZAlignmentMode::Index:
        mAligningInput = nullptr;
        break;
    default:
        break;
    }
}

void ZDataBundle::PrepareTimeAlignedInputs()
{
    const bool byTime = ZData::ZAlignmentMode::IsTimeBased(mCurrentAligningMode)
        || mFrameMode == ZData::FrameMode::CompleteFrame;
    for (ZDataInput* input : mInputs) {
        input->mTimeAligned = false;
        ZData::IDataSource* source = input->GetDataSource();
        const bool measurement = !source || ZData::DataSourceType::IsDataMeasurement(source->GetDataSourceType());
        if (byTime && measurement && input->PrefersToBeAlignedByTime())
            input->mTimeAligned = true;
    }
}

void ZDataBundle::CreateOrClearAllAlignedStorage()
{
    const bool doubleBuffered = mFrameMode == ZData::FrameMode::CompleteFrame
        && mCollectionState.mRecordingMode != ZData::RecordingMode::None;
    for (ZDataInput* input : mInputs) {
        CancelInterpolationForInput(input);
        if (input->mTimeAligned)
            input->CreateOrClearBufferedStorage(doubleBuffered);
        else
            input->DeleteBufferedStorage();
    }
}

void ZDataBundle::RemoveAllAlignedStorage()
{
    for (ZDataInput* input : mInputs) {
        CancelInterpolationForInput(input);
        if (input->IsBuffered())
            input->DeleteBufferedStorage();
    }
}

// ---- the work queue ----

void ZDataBundle::ResetAlignment(ZData::BundleDataChangeAction::Enum action,
                                 ZData::DataValueChangeAction::Enum dataChange, bool reportOldRows)
{
    if (mBatchAdding || mRemovingAllInputs || mAlignmentPaused
        || mCurrentAligningMode == ZData::ZAlignmentMode::Undefined)
        return;
    const unsigned int n = mAlignedDataSize;
    unsigned int last = kNone;
    if (n > 0 && reportOldRows) {
        last = n - 1;
        if (mAlignedLengthMode != 1)
            for (ZDataInput* input : mInputs)
                last = qMax(last, input->GetDataSize() - 1);
    }
    mAlignedDataSize = 0;
    mLastNotifiedIndex = kNone;
    mLastAlignedIndex = kNone;
    mAlignmentComplete = false;

    CheckCurrentAlignmentMode();
    PrepareTimeAlignedInputs();
    if (ZData::ZAlignmentMode::IsTimeBased(mCurrentAligningMode))
        CreateOrClearAllAlignedStorage();
    else
        RemoveAllAlignedStorage();
    for (ZDataInput* input : mInputs)
        input->mInterpolationIndex = ZDataInput::kNone;
    CheckCurrentAligningInput();

    if (AlignmentReset.HasDelegates()) {
        ZAlignmentResetEventArgs args(AligningInterval());
        AlignmentReset.Raise(*this, args);
    }
    if (last != kNone && reportOldRows)
        RaiseBundleDataChanged(0, last, n, ZData::DataValueChangeAction::Deleted,
                               ZData::BundleDataChangeAction::MeasurementDataChanged,
                               ZData::DataValueChangeAction::Deleted, false, mReplayingChange);
    mAlignTimeBudget = sMinAlignProcessingTime;
    if (action != ZData::BundleDataChangeAction::Undefined)
        AddAligningTask(0, kNone, action, dataChange, kNone, 0);
}

void ZDataBundle::AddAligningTask(unsigned int start, unsigned int end, ZData::BundleDataChangeAction::Enum action,
                                  ZData::DataValueChangeAction::Enum dataChange)
{
    AddAligningTask(start, end, action, dataChange, kNone, 0);
}

void ZDataBundle::AddAligningTask(unsigned int start, unsigned int end, ZData::BundleDataChangeAction::Enum action,
                                  ZData::DataValueChangeAction::Enum dataChange, unsigned int resetTo,
                                  unsigned int flags)
{
    if (mBatchAdding || mRemovingAllInputs || mAlignmentPaused || mInformationOnly
        || mCurrentAligningMode == ZData::ZAlignmentMode::Undefined)
        return;
    const unsigned int passed = flags & AligningTransaction::PassedFlag;
    const bool deletion = action == ZData::BundleDataChangeAction::MeasurementDataChanged
        && dataChange == ZData::DataValueChangeAction::Deleted;
    auto newTask = [&] {
        auto* task = new AligningTransaction;
        task->mStartRow = start;
        task->mEndRow = end;
        task->mAction = action;
        task->mDataChange = dataChange;
        task->mFlags = flags;
        task->mResetTo = resetTo;
        return task;
    };
    if (deletion) {
        AligningTransaction* first = mAligningTasks.isEmpty() ? nullptr : mAligningTasks.first();
        if (first && first->IsDeletion() && (first->mFlags & AligningTransaction::PassedFlag) == passed) {
            first->mStartRow = WidenStart(first->mStartRow, start);
            first->mEndRow = WidenEnd(first->mEndRow, end);
            first->mFlags |= flags;
        } else {
            mAligningTasks.prepend(newTask());
        }
    } else {
        AligningTransaction* last = mAligningTasks.isEmpty() ? nullptr : mAligningTasks.last();
        const bool mergeable = last && last->mAction == action
            && (last->mDataChange == ZData::DataValueChangeAction::Undefined
                || ZData::DataValueChangeAction::IsAttributeChange(last->mDataChange)
                || last->mDataChange <= dataChange)
            && (last->mFlags & AligningTransaction::PassedFlag) == passed;
        if (mergeable) {
            last->mStartRow = WidenStart(last->mStartRow, start);
            last->mEndRow = WidenEnd(last->mEndRow, end);
            if (flags & AligningTransaction::ResetFirst) {
                last->mInProgress = false;
                if (resetTo == kNone || !(last->mFlags & AligningTransaction::ResetFirst)
                    || (last->mResetTo != kNone && last->mResetTo > resetTo))
                    last->mResetTo = resetTo;
            }
            last->mDataChange = dataChange;
            last->mFlags |= flags;
        } else {
            mAligningTasks.append(newTask());
        }
    }
    mAlignTimer.Start();
}

void ZDataBundle::ClearAligningTasks()
{
    qDeleteAll(mAligningTasks);
    mAligningTasks.clear();
}

void ZDataBundle::EndAligningData()
{
    if (!mAligningTasks.isEmpty())
        delete mAligningTasks.takeFirst();
    mAlignmentComplete = mAligningTasks.isEmpty();
    if (mAlignmentComplete)
        mAlignTimer.Stop();
    mPreviewKeptChange = false;
}

namespace {

// Cuts what the bundle has aligned and reported back to row k (all ones: nothing kept).
struct Bookkeeping
{
    unsigned int& lastNotified;
    unsigned int& lastAligned;
    std::atomic<unsigned int>& alignedSize;

    void CutBackTo(unsigned int k)
    {
        if (k == kNone) {
            lastNotified = kNone;
            lastAligned = kNone;
            alignedSize = 0;
        } else if (lastNotified != kNone && k < lastNotified) {
            lastNotified = k;
            lastAligned = qMin(k, lastAligned);
            alignedSize = lastAligned + 1;
        }
    }
};

} // namespace

ZDataBundle::AligningTransaction* ZDataBundle::InitializeForAligningPass()
{
    Bookkeeping books{mLastNotifiedIndex, mLastAlignedIndex, mAlignedDataSize};
    while (!mAligningTasks.isEmpty()) {
        AligningTransaction* task = mAligningTasks.first();
        if (!task)
            return nullptr;
        if (!task->IsDeletion())
            break;
        task->mInProgress = true;
        const unsigned int k = task->mStartRow == kNone ? kNone : task->mStartRow - 1;
        books.CutBackTo(k);
        for (ZDataInput* input : mInputs)
            input->ResetBufferedDataTo(k);
        RaiseBundleDataChanged(task->mStartRow, task->mEndRow, mLastAlignedIndex,
                               ZData::DataValueChangeAction::Deleted, task->mAction, task->mDataChange,
                               task->mFlags & AligningTransaction::PassedFlag,
                               task->mFlags & AligningTransaction::FromReplay);
        task->mInProgress = false;
        EndAligningData();
    }
    if (mAligningTasks.isEmpty())
        return nullptr;
    AligningTransaction* task = mAligningTasks.first();
    if (task->mInProgress)
        return task;
    if (task->mFlags & AligningTransaction::RemovePreviews) {
        bool manualSampling = false;
        for (ZDataInput* input : mInputs) {
            if (input->mPreviewAdapterType != 0)
                RemovePreviewAdapterForInput(*input);
            manualSampling = manualSampling || input->mManualSampleAdapterType != 0;
        }
        if (!manualSampling) {
            if (mIndependentInput)
                RemovePreviewAdapterForInput(*mIndependentInput);
            PrepareTimeAlignedInputs();
        }
        mPreviewKeptChange = true;
        task->mFlags &= ~unsigned(AligningTransaction::RemovePreviews);
    }
    if (task->mFlags & AligningTransaction::ResetFirst) {
        books.CutBackTo(task->mResetTo);
        for (ZDataInput* input : mInputs)
            input->ResetBufferedDataTo(task->mResetTo);
        task->mFlags &= ~unsigned(AligningTransaction::ResetFirst);
        task->mResetTo = kNone;
    }
    return task;
}

void ZDataBundle::RaiseBundleDataChanged(unsigned int start, unsigned int end, unsigned int lastAligned,
                                         ZData::DataValueChangeAction::Enum rowChange,
                                         ZData::BundleDataChangeAction::Enum action,
                                         ZData::DataValueChangeAction::Enum dataChange, bool flag, bool replaying)
{
    ZData::ZBundleDataChangedEventArgs args(start, end, lastAligned, rowChange, action, dataChange, flag);
    const bool previous = mReplayingChange;
    mReplayingChange = replaying;
    RaiseBundleDataChangedEvent(args);
    mReplayingChange = previous;
}

// ---- passes ----

void ZDataBundle::OnTimerElapsed(ZTimer&, ZTimerElapsedEventArgs&) { AlignData(); }

void ZDataBundle::AlignData()
{
    if (mInformationOnly || mCurrentAligningMode == ZData::ZAlignmentMode::Undefined || mBatchAdding
        || mRemovingAllInputs || mAlignmentPaused || mAligning || mRepositoryRemovingAllSources)
        return;
    mAligning = true;
    const bool commonLength = mAlignedLengthMode == 1;
    switch (mCurrentAligningMode) {
    case ZData::ZAlignmentMode::Time_Interpolated:
        AlignDataByTime(false, commonLength);
        break;
    case ZData::ZAlignmentMode::Time_Interleaved:
        AlignDataByTime(true, commonLength);
        break;
    default:
        AlignDataByIndex(commonLength);
        break;
    }
    mAligning = false;
}

namespace {

bool FrameAllowsEvent(ZData::FrameMode::Enum mode, bool frameComplete, const ZDataBundle::AligningTransaction& task)
{
    if (mode != ZData::FrameMode::CompleteFrame)
        return true;
    return frameComplete
        && (task.mAction != ZData::BundleDataChangeAction::MeasurementDataChanged
            || task.mDataChange == ZData::DataValueChangeAction::FrameComplete);
}

} // namespace

void ZDataBundle::AlignDataByIndex(bool commonLength)
{
    AligningTransaction* task = InitializeForAligningPass();
    if (!task)
        return;
    ZDataRepository* repository = ZDataRepository::Instance();
    if (repository && repository->GetCurrentRecordingMode() == ZData::RecordingMode::Manual && mPreviewEnabled) {
        unsigned int m = kNone;
        for (ZDataInput* input : mInputs)
            m = qMin(m, input->GetNonPreviewDataSize());
        for (ZDataInput* input : mInputs)
            if (input->mManualSampleAdapterType != 0)
                if (ZDataAdapter* adapter = input->FindDataAdapter(input->mManualSampleAdapterType, true))
                    adapter->SetAdapterParameter1(QVariant(m));
        SetAdapterManualSampleTargetValue(mManualSampleTarget);
    }
    task->mInProgress = true;
    SetAllInputsDataAccessMode(GetAlignmentDataAccessMode());
    bool someEmpty = false;
    unsigned int minLast = kNone - 1;
    unsigned int maxLast = kNone;
    for (ZDataInput* input : mInputs) {
        const unsigned int size = input->IsConnectedToData() ? input->GetAlignedDataSize() : 0;
        if (size == 0) {
            someEmpty = true;
            continue;
        }
        const unsigned int s = size - 1;
        minLast = qMin(minLast, s);
        maxLast = maxLast == kNone ? s : qMax(maxLast, s);
    }
    SetAllInputsToCurrentDataAccessMode();
    mLastAlignedIndex = someEmpty || mInputs.isEmpty() ? kNone : minLast;
    mAlignedDataSize = mLastAlignedIndex + 1;
    for (ZDataInput* input : mInputs)
        input->mLastAlignedIndex = commonLength ? mLastAlignedIndex : input->GetDataSize() - 1;
    mAlignmentComplete = true;
    if (task->mFlags & AligningTransaction::UpdateSelectionsWhenDone)
        UpdateSelections();
    const unsigned int end = commonLength ? mLastAlignedIndex : maxLast;
    const unsigned int start = mLastNotifiedIndex == kNone ? 0 : qMin(mLastNotifiedIndex + 1, minLast);
    if (end != kNone && start <= end && FrameAllowsEvent(mFrameMode, mFrameComplete, *task)) {
        RaiseBundleDataChanged(start, end, mLastAlignedIndex, ZData::DataValueChangeAction::Appended, task->mAction,
                               task->mDataChange, task->mFlags & AligningTransaction::PassedFlag,
                               task->mFlags & AligningTransaction::FromReplay);
        mLastNotifiedIndex = end;
    }
    EndAligningData();
}

void ZDataBundle::AlignDataByTime(bool interleaved, bool commonLength)
{
    if (!mAligningInput || mAligningTasks.isEmpty()) {
        EndAligningData();
        return;
    }
    AligningTransaction* task = InitializeForAligningPass();
    if (!task)
        return;
    // A deletion or preview removal above may have taken the aligning input's storage away.
    if (!mAligningInput)
        return;
    SetAllInputsDataAccessMode(GetAlignmentDataAccessMode());
    ZDataAdapter* upstream = mAligningInput->GetUpstreamAdapter();
    const unsigned int n = upstream ? upstream->GetDataSize() : 0;
    if (n == 0)
        mAlignmentComplete = true;
    const unsigned int lastRow = task->mAction == ZData::BundleDataChangeAction::UserRequested ? task->mEndRow : n - 1;
    unsigned int r0 = task->mStartRow;
    if (commonLength) {
        const unsigned int next = mLastAlignedIndex == kNone ? 0 : mLastAlignedIndex + 1;
        r0 = qMin(r0, next);
    }
    if (r0 > lastRow || mAlignmentComplete) {
        const bool updateSelections = task->mFlags & AligningTransaction::UpdateSelectionsWhenDone;
        EndAligningData();
        if (updateSelections)
            UpdateSelections();
        SetAllInputsToCurrentDataAccessMode();
        return;
    }

    task->mInProgress = true;
    const Clock& clock = mAlignClock;
    // A synchronous run has no budget to keep: the clock is not read at all.
    const bool paced = mAlignTimeBudget < kUnboundedBudget;
    const double started = clock ? clock() : 0.0;
    if (!clock)
        mAlignStopwatch.StartTimer();
    auto elapsed = [&]() { return clock ? clock() - started : mAlignStopwatch.GetElapsedTimeInMs(); };

    std::vector<AlignedColumn> columns;
    columns.reserve(size_t(mInputs.size()));
    for (ZDataInput* input : mInputs)
        if (input->mTimeAligned && input->IsConnectedToData())
            columns.push_back(AlignedColumn(input, interleaved || input == mAligningInput, input == mAligningInput));
    TimeCursor rows(mAligningInput, false);
    // What the pass can reach: its rows, and about the inputs' values up to the
    // first at or after its last row's time.
    if (lastRow < rows.Size()) {
        rows.SetReadEnd(lastRow + 1);
        for (AlignedColumn& column : columns)
            column.states.SetReadEnd(lastRow + 1);
        ZDataValue lastTime;
        if (upstream->GetIndependentValueAtIndex(lastRow, lastTime) == ZData::DataError::NoError)
            for (AlignedColumn& column : columns) {
                unsigned int reach = 0;
                if (column.cursor.Guess(lastTime, reach) && reach < column.cursor.Size())
                    column.cursor.SetReadEnd(reach + 1);
            }
    }

    bool complete = false;
    unsigned int r = r0;
    // The end of the rows: the aligning input has none at r.
    auto rowsEnd = [&]() {
        ZDataValue t;
        const ZData::DataError::Enum code = mAligningInput->GetIndependentVarAtIndexFromDataStream(r, t);
        if (code != ZData::DataError::InvalidIndex)
            qDebug().noquote() << QString("Error getting data from Time Measurement: %1").arg(int(code));
        complete = true;
    };
    // What a row means for the pass once every column has taken it.
    auto endRow = [&](bool present, bool endAfterRow) {
        if (present || mInputs.isEmpty())
            mLastAlignedIndex = r;
        else if (commonLength)
            complete = true;
        if (endAfterRow)
            complete = true;
        ++r;
        if (r > lastRow || r == 0)
            complete = true;
    };
    // One row through every column in turn, written as it goes.
    auto alignOneRow = [&](double t, unsigned int tState) {
        bool present = true;
        bool endAfterRow = false;
        for (AlignedColumn& column : columns) {
            RowOut out{column.input};
            const AlignedColumn::Outcome outcome = column.Take(r, t, tState, interleaved, out);
            column.input->mInterpolationIndex = column.interpolationIndex;
            if (outcome == AlignedColumn::Absent)
                present = false;
            else if (outcome == AlignedColumn::Broken) {
                // A column without neighbours ends the row for those after it.
                present = false;
                endAfterRow = commonLength;
                break;
            }
        }
        endRow(present, endAfterRow);
    };

    // Rows in blocks, each column taking the block's rows in one sweep. A
    // column that cannot interpolate a row would have ended that row for the
    // columns after it: such a block goes again row by row as rows always went.
    // As many as a cursor's block, so that the rows' times are read where they lie.
    constexpr unsigned int kBlockRows = kCursorBlock;
    Pooled<RowTimes> timesRoom;
    RowTimes& times = *timesRoom;
    std::vector<unsigned char>& absent = times.absent;
    times.numberCopies.resize(kBlockRows);
    times.stateCopies.resize(kBlockRows);
    bool outOfTime = false;
    while (!complete && !outOfTime) {
        const unsigned int first = r;
        const quint64 end = std::min<quint64>(quint64(first) + kBlockRows, quint64(lastRow) + 1);
        unsigned int count = 0;
        bool rowsEnded = false;
        bool inPlace = false;
        times.numbers = times.numberCopies.data();
        times.states = times.stateCopies.data();
        for (quint64 i = first; i < end;) {
            // The budget is asked before every row, as row by row: a paced pass ends on the row it runs out.
            if (paced && elapsed() >= mAlignTimeBudget) {
                outOfTime = true;
                break;
            }
            unsigned int k = 0;
            if (i >= rows.Size() || !rows.At(unsigned(i), k)) {
                rowsEnded = true;
                break;
            }
            // Unpaced, the rows the cursor's block holds go at once: in place when they are the whole block of rows.
            const unsigned int n = paced ? 1u : unsigned(std::min<quint64>(rows.HeldFrom(unsigned(i)), end - i));
            if (count == 0 && quint64(n) == end - i) {
                // The last pass of this loop.
                times.numbers = rows.XNumbers() + k;
                times.states = rows.XStates() + k;
                inPlace = true;
            } else {
                std::copy(rows.XNumbers() + k, rows.XNumbers() + k + n, times.numberCopies.data() + count);
                std::copy(rows.XStates() + k, rows.XStates() + k + n, times.stateCopies.data() + count);
            }
            count += n;
            i += n;
        }
        times.count = count;
        unsigned int timeBits = inPlace ? rows.BlockTimeBits() : 0;
        times.plain = (inPlace && rows.BlockPlain()) || AllPlain(times.states, count, timeBits);
        times.lines = times.plain && (timeBits & kLineKeptBits) == 0;
        times.spaced = interleaved && times.plain && Spaced(times.numbers, count);
        times.ahead = inPlace ? rows.AheadX() : kNoAhead;
        times.aheadStride = inPlace ? rows.AheadStride() : 0;
        size_t taken = 0;
        while (taken < columns.size() && columns[taken].TakeBlock(first, times, interleaved, taken == 0))
            ++taken;
        if (taken < columns.size()) {
            for (size_t k = 0; k < taken; ++k)
                columns[k].Undo();
            for (unsigned int j = 0; j < count && !complete; ++j)
                alignOneRow(times.numbers[j], times.states[j]);
            if (!complete && rowsEnded)
                rowsEnd();
            continue;
        }
        // The rows some column has no value for yet.
        absent.assign(count, 0);
        for (const AlignedColumn& column : columns) {
            const unsigned char* __restrict flags = column.Flags().data();
            unsigned char* __restrict some = absent.data();
            for (unsigned int j = 0; j < count; ++j)
                some[j] |= flags[j] >> 1;
        }
        // endRow for each row, a run of present rows at a time: within the
        // block only its last row can reach the last row or wrap.
        {
            const unsigned char* some = absent.data();
            const unsigned int start = r;
            unsigned int j = 0;
            bool done = false;
            while (j < count) {
                const void* hit = mInputs.isEmpty() ? nullptr : std::memchr(some + j, 1, count - j);
                const unsigned int stop = hit ? unsigned(static_cast<const unsigned char*>(hit) - some) : count;
                if (stop > j)
                    mLastAlignedIndex = start + stop - 1;
                j = stop;
                if (j == count)
                    break;
                ++j;
                if (commonLength) {
                    done = true;
                    break;
                }
            }
            r = start + j;
            if (r > lastRow || (r == 0 && j > 0))
                done = true;
            complete = done;
        }
        if (!complete && rowsEnded)
            rowsEnd();
        // The rows the pass took go out, each column's in one block.
        for (AlignedColumn& column : columns)
            column.Flush(r);
    }
    if (!clock)
        mAlignStopwatch.StopTimer();

    unsigned int maxLast = kNone;
    for (ZDataInput* input : mInputs) {
        input->FlushCache();
        input->mLastAlignedIndex = commonLength ? mLastAlignedIndex : input->GetDataSize() - 1;
        if (input->mLastAlignedIndex != kNone && (maxLast == kNone || input->mLastAlignedIndex > maxLast))
            maxLast = input->mLastAlignedIndex;
    }
    mAlignedDataSize = mLastAlignedIndex + 1;
    const unsigned int end = commonLength ? mLastAlignedIndex : maxLast;

    if (complete) {
        if (mFrameMode == ZData::FrameMode::CompleteFrame && mFrameComplete)
            for (ZDataInput* input : mInputs)
                input->SwapDataBuffers();
        if (task->mFlags & AligningTransaction::UpdateSelectionsWhenDone)
            UpdateSelections();
        mAlignTimeBudget = mAlignTimeBudget > sAlignProcessingTimeThreshold ? sMinAlignProcessingTimeSlow
                                                                            : sMinAlignProcessingTime;
    } else {
        task->mStartRow = commonLength ? mLastAlignedIndex + 1 : r;
        if (int(end - r0 + 1) < sMinPointsThreshold) {
            // The budget grows while slices stay small, but never past the bound that keeps
            // the data-engine thread responsive.
            if (mAlignTimeBudget < sAlignProcessingTimeThreshold)
                mAlignTimeBudget *= 2.0;
            else
                mAlignTimeBudget += sMinAlignProcessingTime;
            mAlignTimeBudget = qMin(mAlignTimeBudget, sMaxAlignProcessingTime);
        }
    }

    if (end != kNone && (mLastNotifiedIndex == kNone || end > mLastNotifiedIndex)
        && FrameAllowsEvent(mFrameMode, mFrameComplete, *task)) {
        RaiseBundleDataChanged(r0, end, mLastAlignedIndex,
                               mFrameMode == ZData::FrameMode::CompleteFrame ? ZData::DataValueChangeAction::FrameComplete
                                                                             : ZData::DataValueChangeAction::Appended,
                               task->mAction, task->mDataChange, task->mFlags & AligningTransaction::PassedFlag,
                               task->mFlags & AligningTransaction::FromReplay);
        mLastNotifiedIndex = end;
    }
    if (complete)
        EndAligningData();
    SetAllInputsToCurrentDataAccessMode();
}

// ---- completing on demand ----

void ZDataBundle::CompleteScheduledAlignement()
{
    mAlignTimer.Stop();
    if (mAlignmentPaused || mBatchAdding || mRemovingAllInputs
        || mCurrentAligningMode == ZData::ZAlignmentMode::Undefined)
        return;
    if (mInformationOnly || mAligning)
        return;
    const double budget = mAlignTimeBudget;
    mAlignTimeBudget = kUnboundedBudget;
    mAlignmentComplete = false;
    while (!mAlignmentComplete) {
        const int queued = mAligningTasks.size();
        AligningTransaction* first = queued ? mAligningTasks.first() : nullptr;
        const unsigned int startRow = first ? first->mStartRow : kNone;
        const unsigned int aligned = mLastAlignedIndex;
        AlignData();
        if (mAligningTasks.isEmpty()) {
            mAlignmentComplete = true;
            break;
        }
        // A pass that changed nothing cannot be helped by another one now.
        if (mAligningTasks.size() == queued && mAligningTasks.first() == first && first->mStartRow == startRow
            && mLastAlignedIndex == aligned)
            break;
    }
    mAlignTimeBudget = budget;
}

void ZDataBundle::CompleteAlignment(unsigned int n, bool showProgress)
{
    if (!mAligningInput)
        CheckCurrentAligningInput();
    unsigned int m = 0;
    // Rows aligned by time are the aligning input's times, also where every
    // input must fill a row: the passes end at the first row one cannot fill,
    // which may lie beyond as many rows as the input with the fewest values
    // has (interleaved rows hold every input's times).
    const bool byTime = ZData::ZAlignmentMode::IsTimeBased(mCurrentAligningMode);
    if (mAligningInput && (mAlignedLengthMode != 1 || byTime)) {
        ZDataAdapter* upstream = mAligningInput->GetUpstreamAdapter();
        m = upstream ? upstream->GetDataSize() : 0;
    } else {
        m = mInputs.isEmpty() ? 0 : kNone;
        for (ZDataInput* input : mInputs) {
            ZDataAdapter* upstream = input->GetUpstreamAdapter();
            m = qMin(m, upstream ? upstream->GetDataSize() : 0u);
        }
    }
    m = qMin(m, n);
    if (m == 0)
        return;
    unsigned int block = 10000;
    unsigned int steps = 0;
    if (m > 1010000) {
        block = m / 100;
        steps = 100;
    } else {
        steps = m / block;
    }
    const int total = int(steps * block == m ? steps + 1 : steps + 2);
    const bool progress = showProgress && m > 9999;
    try {
        if (progress) {
            if (IWorkspace::sInstance) {
                ZData::ZProgressEventArgs announce(ZData::ZProgressEventArgs::Announce, total);
                RaiseAlignmentProgressChangedEvent(announce);
            }
            ZData::ZProgressEventArgs start(ZData::ZProgressEventArgs::Start, total);
            RaiseAlignmentProgressChangedEvent(start);
            ZData::ZProgressEventArgs step(ZData::ZProgressEventArgs::Step, 1);
            RaiseAlignmentProgressChangedEvent(step);
        }
        const unsigned int last = m - 1;
        auto current = [this, m]() {
            const unsigned int c = mAlignedLengthMode == 1 ? mLastAlignedIndex : mLastNotifiedIndex;
            return c == kNone ? m : c;
        };
        unsigned int c = mAlignedLengthMode == 1 ? mLastAlignedIndex : mLastNotifiedIndex;
        // Up to and including the last row.
        while (c == kNone || c < last) {
            const unsigned int from = c + 1;
            const unsigned int to = qMin(from + block - 1, last);
            AddAligningTask(from, to, ZData::BundleDataChangeAction::UserRequested,
                            ZData::DataValueChangeAction::Undefined, kNone, 0);
            CompleteScheduledAlignement();
            const unsigned int before = c;
            c = current();
            if (progress) {
                ZData::ZProgressEventArgs step(ZData::ZProgressEventArgs::Step, 1);
                RaiseAlignmentProgressChangedEvent(step);
            }
            // No progress means nothing more can be aligned now.
            if (c == before)
                break;
        }
        if (progress) {
            ZData::ZProgressEventArgs end(ZData::ZProgressEventArgs::End, 0);
            RaiseAlignmentProgressChangedEvent(end);
        }
    } catch (const ProgressCancelException&) {
        qDebug().noquote() << QStringLiteral("CompleteAlignment canceled");
        if (IWorkspace::sInstance)
            IWorkspace::sInstance->TaskCancelled();
        throw ProgressCancelException();
    }
}
