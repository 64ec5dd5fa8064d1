#include "Storage/ZReferenceCache.h"

#include "DataSets/IDataInfo.h"
#include "DataSets/IDataRead.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using ZData::DataError;

namespace {

const unsigned int kPreview = 0x400u;
const unsigned int kChunk = 100000;
// As a file of records would count its room.
const unsigned int kRecordBytes = 12;
const QString kWarningPrefix = QStringLiteral("ZDataCache WARNING in increase storage bytes: ");
// Code words kept ready at once; beyond them the room grows as rows come.
const unsigned int kReadyCodes = 1u << 20;

// Copies n elements to out around the caches: the rows are written once and read later.
template <typename T>
void CopyAround(T* out, const T* in, size_t n)
{
    size_t i = 0;
#if defined(__SSE2__)
    constexpr size_t kPer = 16 / sizeof(T);
    for (; i < n && (reinterpret_cast<quintptr>(out + i) & 15u) != 0; ++i)
        out[i] = in[i];
    for (; i + kPer <= n; i += kPer)
        _mm_stream_si128(reinterpret_cast<__m128i*>(out + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)));
    _mm_sfence();
#endif
    for (; i < n; ++i)
        out[i] = in[i];
}

// A code word as it is kept behind base records of the side list: one naming
// a record of its own (from kOther on, all ones aside) moved up by base.
quint32 Moved(quint32 code, quint32 base)
{
    return ZReferenceCache::NamesOwnRecord(code) ? code + base : code;
}

// Copies n words to out, moved, around the caches.
void CopyCodes(quint32* out, const quint32* codes, unsigned int n, quint32 base)
{
    unsigned int i = 0;
#if defined(__SSE2__)
    for (; i < n && (reinterpret_cast<quintptr>(out + i) & 15u) != 0; ++i)
        out[i] = Moved(codes[i], base);
    const __m128i all = _mm_set1_epi32(-1);
    const __m128i zero = _mm_setzero_si128();
    const __m128i up = _mm_set1_epi32(int(base));
    for (; i + 4 <= n; i += 4) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(codes + i));
        // From kOther on the words are negative as signed numbers.
        const __m128i other = _mm_andnot_si128(_mm_cmpeq_epi32(c, all), _mm_cmplt_epi32(c, zero));
        _mm_stream_si128(reinterpret_cast<__m128i*>(out + i), _mm_add_epi32(c, _mm_and_si128(other, up)));
    }
    _mm_sfence();
#endif
    for (; i < n; ++i)
        out[i] = Moved(codes[i], base);
}

#if defined(__SSE2__)
// For each four-bit mask of lanes that hold a code: how many lanes below
// each hold one, and how many hold one in all, in every lane.
struct LaneCounts
{
    alignas(16) quint32 before[16][4];
    alignas(16) quint32 all[16][4];
    LaneCounts()
    {
        for (unsigned int m = 0; m < 16; ++m) {
            quint32 held = 0;
            for (unsigned int lane = 0; lane < 4; ++lane) {
                before[m][lane] = held;
                held += (m >> lane) & 1u;
            }
            std::fill_n(all[m], 4, held);
        }
    }
};
const LaneCounts kLaneCounts;
#endif

// Whether the 64 codes from codes on go on with a run whose next code is
// next, each a gap or the next one after the last, those naming a record of
// their own moved up by base; their bits (set: a code) into word, and next
// moved on past them.
template <bool Moving>
bool SixtyFourOfRun(const quint32* codes, quint32 base, quint32& next, quint64& word)
{
#if defined(__SSE2__)
    const __m128i all = _mm_set1_epi32(-1);
    const __m128i zero = _mm_setzero_si128();
    const __m128i up = _mm_set1_epi32(int(base));
    // Four at a time: each code less the codes in the lanes below it is the
    // next code where the four go on.
    __m128i want = _mm_set1_epi32(int(next));
    __m128i ok = all;
    quint64 bits = 0;
    for (unsigned int q = 0; q < 16; ++q) {
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(codes + 4 * q));
        const __m128i gap = _mm_cmpeq_epi32(c, all);
        if (Moving)
            c = _mm_add_epi32(c, _mm_and_si128(_mm_andnot_si128(gap, _mm_cmplt_epi32(c, zero)), up));
        const unsigned int held = unsigned(_mm_movemask_ps(_mm_castsi128_ps(gap))) ^ 15u;
        bits = (bits >> 4) | (quint64(held) << 60);
        const __m128i at = _mm_sub_epi32(c, _mm_load_si128(reinterpret_cast<const __m128i*>(kLaneCounts.before[held])));
        ok = _mm_and_si128(ok, _mm_or_si128(_mm_cmpeq_epi32(at, want), gap));
        want = _mm_add_epi32(want, _mm_load_si128(reinterpret_cast<const __m128i*>(kLaneCounts.all[held])));
    }
    word = bits;
    next = quint32(_mm_cvtsi128_si32(want));
    return _mm_movemask_epi8(ok) == 0xFFFF;
#else
    Q_UNUSED(codes);
    Q_UNUSED(base);
    Q_UNUSED(next);
    Q_UNUSED(word);
    return false;
#endif
}

// The set bits of a word, without a library call per word.
inline quint32 Ones(quint64 w)
{
    w -= (w >> 1) & 0x5555555555555555ull;
    w = (w & 0x3333333333333333ull) + ((w >> 2) & 0x3333333333333333ull);
    w = (w + (w >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return quint32((w * 0x0101010101010101ull) >> 56);
}

// Whether n words (n > 0) are all the first one.
bool AllSame(const quint32* words, unsigned int n)
{
    quint32 differ = 0;
    for (unsigned int i = 1; i < n; ++i)
        differ |= words[i] ^ words[0];
    return differ == 0;
}

} // namespace

ZReferenceCache::ZReferenceCache(ZData::IDataRead* data) : ZStorageCacheBase(false), mData(data) {}

ZReferenceCache::~ZReferenceCache()
{
    mData = nullptr;
}

// ---- room ----

bool ZReferenceCache::IncreaseStorageBytes(unsigned int requestedBytes, unsigned int)
{
    if (mStorageFailed)
        return false;
    if (requestedBytes == 0) {
        qDebug().noquote() << kWarningPrefix + QStringLiteral("requested new size was ZERO.");
        return true;
    }
    if (mRoomBytes > 0 && requestedBytes <= mRoomBytes) {
        qDebug().noquote() << kWarningPrefix
                + QStringLiteral("requested new size is less than or equal to existing size: new=%1, existing=%2")
                      .arg(requestedBytes)
                      .arg(mRoomBytes);
        return true;
    }
    try {
        if (mCodes.capacity() < kReadyCodes)
            mCodes.reserve(std::min<size_t>(kReadyCodes, requestedBytes / kRecordBytes));
    } catch (const std::bad_alloc&) {
        return false;
    }
    mRoomBytes = requestedBytes;
    mCapacityIndex = int(requestedBytes / kRecordBytes) - 1;
    return true;
}

bool ZReferenceCache::EnsureCapacity(unsigned int index)
{
    if (qint64(index) <= qint64(mCapacityIndex))
        return true;
    return IncreaseStorage(index);
}

void ZReferenceCache::ClearCache()
{
    ZStorageCacheBase::ClearCache();
    CutRun(0);
    mRunBase = 0;
    mCodes.clear();
    mOneState = true;
    mOtherState = 0;
    mOtherStates.clear();
    mOtherNumbers.clear();
}

// ---- the run and the one state ----

ZReferenceCache::RunStep ZReferenceCache::RunOf(const quint32* codes, unsigned int n, quint32 base)
{
    RunStep step;
    step.base = mRunBase;
    if (n == 0 || mCount != mRun)
        return step;
    if (!mRunGaps) {
        const unsigned int plain = PlainRunOf(codes, n, base, step.base);
        if (plain == n || codes[plain] != kGapCode) {
            step.positions = plain;
            step.codes = plain;
            return step;
        }
        // A gap goes on with the run.
        KeepRunBits();
    }
    return GappedRunOf(codes, n, base);
}

unsigned int ZReferenceCache::PlainRunOf(const quint32* codes, unsigned int n, quint32 base, quint32& runBase) const
{
    // The run's code at the first new position.
    const quint32 next = mRun == 0 ? Moved(codes[0], base) : mRunBase + mCount;
    runBase = next - mCount;
    // When the run's codes ahead are all of one kind (records of their own,
    // or none), the words match them less what moving adds, and one pass
    // without a branch tells the usual whole run. Otherwise, or when that
    // pass finds a word that does not match, the words are moved one by one.
    const quint32 last = next + (n - 1);
    const bool own = NamesOwnRecord(next);
    if (last >= next && (own ? NamesOwnRecord(last) : last < kOtherCode)) {
        const quint32 first = next - (own ? base : 0);
        quint32 differ = 0;
        unsigned int i = 0;
#if defined(__SSE2__)
        __m128i want = _mm_add_epi32(_mm_set1_epi32(int(first)), _mm_setr_epi32(0, 1, 2, 3));
        __m128i differs = _mm_setzero_si128();
        for (; i + 4 <= n; i += 4) {
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(codes + i));
            differs = _mm_or_si128(differs, _mm_xor_si128(c, want));
            want = _mm_add_epi32(want, _mm_set1_epi32(4));
        }
        differ = quint32(_mm_movemask_epi8(_mm_cmpeq_epi32(differs, _mm_setzero_si128())) ^ 0xFFFF);
#endif
        for (; i < n; ++i)
            differ |= codes[i] ^ (first + i);
        if (differ == 0)
            return n;
    }
    unsigned int i = 0;
    while (i < n && Moved(codes[i], base) == next + i)
        ++i;
    return i;
}

ZReferenceCache::RunStep ZReferenceCache::GappedRunOf(const quint32* codes, unsigned int n, quint32 base)
{
    const size_t start = mRun;
    const size_t words = (start + n + 63) / 64;
    mRunBits.room(words);
    mRunRanks.room(words);
    // The words the new positions fall in start empty, the run's own bits kept.
    quint64* bits = mRunBits.data();
    bits[start / 64] = start % 64 == 0 ? 0 : bits[start / 64] & ((quint64(1) << (start % 64)) - 1);
    std::fill(bits + start / 64 + 1, bits + words, quint64(0));
    // A run without a code yet takes its base from its first one.
    bool known = mRunCodes > 0;
    quint32 next = mRunBase + mRunCodes;
    unsigned int codesTaken = 0;
    bool whole = true;
    unsigned int i = 0;
    quint32* ranks = mRunRanks.data();
    while (i < n) {
        const size_t p = start + i;
        if (p % 64 == 0) {
            ranks[p / 64] = mRunCodes + codesTaken;
            if (whole && known && n - i >= 64) {
                quint64 word = 0;
                quint32 after = next;
                if (base == 0 ? SixtyFourOfRun<false>(codes + i, base, after, word)
                              : SixtyFourOfRun<true>(codes + i, base, after, word)) {
                    bits[p / 64] = word;
                    codesTaken += after - next;
                    next = after;
                    i += 64;
                    continue;
                }
                // One of them does not go on: the run ends within these.
                whole = false;
            }
        }
        const quint32 code = codes[i];
        if (code != kGapCode) {
            const quint32 moved = Moved(code, base);
            if (!known) {
                next = moved;
                known = true;
            }
            if (moved != next)
                break;
            bits[p / 64] |= quint64(1) << (p % 64);
            ++next;
            ++codesTaken;
        }
        ++i;
    }
    RunStep step;
    step.positions = i;
    step.codes = codesTaken;
    step.base = known ? next - (mRunCodes + codesTaken) : mRunBase;
    return step;
}

void ZReferenceCache::GoOnWithRun(const RunStep& step)
{
    if (step.positions == 0)
        return;
    if (mRunGaps) {
        // Within the room RunOf made, every word's bits and count written.
        const size_t words = (size_t(mRun) + step.positions + 63) / 64;
        const size_t had = mRunBits.size();
        mRunBits.grow(words - had);
        mRunRanks.grow(words - had);
    }
    mRun += step.positions;
    mRunCodes += step.codes;
    mRunBase = step.base;
}

void ZReferenceCache::KeepRunBits()
{
    const size_t words = (size_t(mRun) + 63) / 64;
    mRunBits.clear();
    mRunRanks.clear();
    quint64* bits = mRunBits.grow(words);
    quint32* ranks = mRunRanks.grow(words);
    for (size_t w = 0; w < words; ++w) {
        bits[w] = ~quint64(0);
        ranks[w] = quint32(64 * w);
    }
    if (mRun % 64 != 0)
        bits[words - 1] = (quint64(1) << (mRun % 64)) - 1;
    mRunGaps = true;
}

void ZReferenceCache::CutRun(unsigned int length)
{
    mRunCodes = length == 0 ? 0 : CodesBefore(length);
    mRun = length;
    if (length == 0) {
        mRunGaps = false;
        mRunBits.clear();
        mRunRanks.clear();
    } else if (mRunGaps) {
        mRunBits.shrink((size_t(length) + 63) / 64);
        mRunRanks.shrink((size_t(length) + 63) / 64);
    }
}

bool ZReferenceCache::KeepsOneState(quint32 state, bool same, size_t base)
{
    if (mOneState && same && (base == 0 || state == mOtherState)) {
        mOtherState = state;
        return true;
    }
    UnfoldStates(base);
    return false;
}

void ZReferenceCache::UnfoldRun()
{
    if (mRun == 0)
        return;
    const size_t kept = mCodes.size();
    mCodes.grow(mRun);
    quint32* codes = mCodes.data();
    std::memmove(codes + mRun, codes, kept * sizeof(quint32));
    for (unsigned int p = 0; p < mRun; ++p)
        codes[p] = Code(p);
    CutRun(0);
}

void ZReferenceCache::UnfoldStates(size_t n)
{
    if (!mOneState)
        return;
    if (n > 0)
        std::fill_n(mOtherStates.grow(n), n, mOtherState);
    mOneState = false;
}

// ---- records ----

template <typename Write>
DataError::Enum ZReferenceCache::AppendWith(unsigned int n, unsigned int roomIndex, Write&& write)
{
    if (n == 0)
        return DataError::NoError;
    if (!EnsureCapacity(roomIndex))
        return DataError::FileSystemError;
    const size_t base = mOtherNumbers.size();
    try {
        write(base);
    } catch (const std::bad_alloc&) {
        // The run grows only once nothing is left to fail; states the side
        // list came to keep apart stay apart.
        mCodes.shrink(mCount - mRun);
        if (!mOneState)
            mOtherStates.shrink(base);
        mOtherNumbers.shrink(base);
        return DataError::FileSystemError;
    }
    mCount += n;
    return DataError::NoError;
}

DataError::Enum ZReferenceCache::Append(const ZDataValue* values, unsigned int n, unsigned int roomIndex)
{
    return AppendWith(n, roomIndex, [this, values, n](size_t base) {
        quint32* codes = mCodes.grow(n);
        // Room for every record in the side list at once; what is not taken is given back.
        double* numbers = mOtherNumbers.grow(n);
        size_t taken = 0;
        quint32 firstState = 0;
        quint32 differ = 0;
        for (unsigned int i = 0; i < n; ++i) {
            quint32 code;
            if (!CodeOf(values[i], code)) {
                code = kOtherCode + quint32(base + taken);
                const quint32 state = values[i].GetState();
                if (taken == 0)
                    firstState = state;
                differ |= state ^ firstState;
                numbers[taken] = values[i].GetNumber();
                ++taken;
            }
            codes[i] = code;
        }
        mOtherNumbers.shrink(base + taken);
        if (taken > 0 && !KeepsOneState(firstState, differ == 0, base)) {
            quint32* states = mOtherStates.grow(taken);
            for (unsigned int i = 0; i < n; ++i)
                if (NamesOwnRecord(codes[i]))
                    *states++ = values[i].GetState();
        }
        const RunStep step = RunOf(codes, n, 0);
        if (step.positions > 0) {
            mCodes.erase(0, step.positions);
            GoOnWithRun(step);
        }
    });
}

DataError::Enum ZReferenceCache::AppendCodes(const quint32* codes, unsigned int n, const quint32* otherStates,
                                             const double* otherNumbers, unsigned int others)
{
    return AppendWith(n, mCount + n, [this, codes, n, otherStates, otherNumbers, others](size_t base) {
        // Codes without records of their own are kept as they are.
        const quint32 moveBy = others == 0 ? 0 : quint32(base);
        if (others > 0) {
            CopyAround(mOtherNumbers.grow(others), otherNumbers, others);
            if (!KeepsOneState(otherStates[0], AllSame(otherStates, others), base))
                CopyAround(mOtherStates.grow(others), otherStates, others);
        }
        const RunStep step = RunOf(codes, n, moveBy);
        const unsigned int run = step.positions;
        if (run < n) {
            quint32* out = mCodes.grow(n - run);
            if (others == 0)
                CopyAround(out, codes + run, n - run);
            else
                CopyCodes(out, codes + run, n - run, moveBy);
        }
        GoOnWithRun(step);
    });
}

DataError::Enum ZReferenceCache::AppendNumbers(const double* numbers, unsigned int n)
{
    return AppendWith(n, mCount + n, [this, numbers, n](size_t base) {
        std::memcpy(mOtherNumbers.grow(n), numbers, n * sizeof(double));
        if (!KeepsOneState(ZDataValue::KindReal, true, base))
            std::fill_n(mOtherStates.grow(n), n, quint32(ZDataValue::KindReal));
        const quint32 first = kOtherCode + quint32(base);
        // A run with gaps ends here: its bits would have to grow first.
        if (mCount == mRun && !mRunGaps && (mRun == 0 || mRunBase + mCount == first)) {
            mRunBase = first - mCount;
            mRun += n;
            mRunCodes += n;
            return;
        }
        quint32* codes = mCodes.grow(n);
        for (unsigned int i = 0; i < n; ++i)
            codes[i] = first + i;
    });
}

DataError::Enum ZReferenceCache::AppendRun(const quint64* bits, unsigned int n, quint32 first, unsigned int codes)
{
    if (n == 0)
        return DataError::NoError;
    // The codes go on with the run where it is still open and has no code yet, or ends just before first.
    const bool continues = mCount == mRun && quint64(first) + codes <= kPreviewCode
        && (mRunCodes == 0 || first == mRunBase + mRunCodes);
    if (!continues) {
        std::vector<quint32> words(n);
        quint32 next = first;
        for (unsigned int i = 0; i < n; ++i)
            words[i] = ((bits[i / 64] >> (i % 64)) & 1u) ? next++ : kGapCode;
        return AppendCodes(words.data(), n, nullptr, nullptr, 0);
    }
    return AppendWith(n, mCount + n, [this, bits, n, first, codes](size_t) {
        if (!mRunGaps && codes == n) {
            // No gap: the run stays one without bits.
            if (mRun == 0)
                mRunBase = first;
            mRun += n;
            mRunCodes += n;
            return;
        }
        if (!mRunGaps)
            KeepRunBits();
        GoOnWithRunBits(bits, n, codes);
        if (mRunCodes == codes)
            mRunBase = first;
    });
}

void ZReferenceCache::GoOnWithRunBits(const quint64* bits, unsigned int n, unsigned int codes)
{
    const size_t start = mRun;
    const size_t words = (start + n + 63) / 64;
    mRunBits.room(words);
    mRunRanks.room(words);
    quint64* out = mRunBits.data();
    quint32* ranks = mRunRanks.data();
    // The run's own bits of the word it ends in stay; the new ones go in above them.
    const unsigned int shift = unsigned(start % 64);
    size_t w = start / 64;
    quint64 carry = shift == 0 ? 0 : out[w] & ((quint64(1) << shift) - 1);
    const size_t source = (size_t(n) + 63) / 64;
    for (size_t q = 0; q < source; ++q, ++w) {
        quint64 v = bits[q];
        // Nothing of the last word beyond the n positions.
        if (q + 1 == source && n % 64 != 0)
            v &= (quint64(1) << (n % 64)) - 1;
        out[w] = carry | (v << shift);
        carry = shift == 0 ? 0 : v >> (64 - shift);
    }
    if (w < words)
        out[w] = carry;
    // Every new word's count of the codes before it.
    for (size_t q = (start + 63) / 64; q < words; ++q)
        ranks[q] = q == 0 ? 0 : ranks[q - 1] + Ones(out[q - 1]);
    const size_t had = mRunBits.size();
    mRunBits.grow(words - had);
    mRunRanks.grow(words - had);
    mRun += n;
    mRunCodes += codes;
}

DataError::Enum ZReferenceCache::Records(unsigned int first, unsigned int& count, QVector<ZDataValue>& values) const
{
    if (first >= mCount)
        return DataError::InvalidIndex;
    count = std::min(count, mCount - first);
    values.resize(int(count));
    ZDataValue* out = values.data();
    for (unsigned int i = 0; i < count; ++i)
        out[i] = Record(first + i);
    return DataError::NoError;
}

DataError::Enum ZReferenceCache::DeleteDataRange(unsigned int first, unsigned int last)
{
    if (last < first || first >= mCount)
        return DataError::InvalidIndex;
    last = std::min(last, mCount - 1);
    // The side list keeps the order of the positions: the records of the
    // positions taken away are one run of it, and the codes after them move down.
    quint32 firstOther = kGapCode;
    quint32 removed = 0;
    for (unsigned int p = first; p <= last; ++p) {
        const quint32 code = Code(p);
        if (NamesOwnRecord(code)) {
            if (removed == 0)
                firstOther = code - kOtherCode;
            ++removed;
        }
    }
    if (last + 1 == mCount && first <= mRun) {
        // The tail from within the run: the run ends sooner.
        mCodes.clear();
        CutRun(first);
    } else {
        try {
            if (first < mRun)
                UnfoldRun();
        } catch (const std::bad_alloc&) {
            return DataError::FileSystemError;
        }
        const size_t from = first - mRun;
        mCodes.erase(from, size_t(last) + 1 - mRun);
        if (removed > 0)
            for (size_t k = from; k < mCodes.size(); ++k)
                if (NamesOwnRecord(mCodes[k]))
                    mCodes[k] -= removed;
    }
    if (removed > 0) {
        if (!mOneState)
            mOtherStates.erase(firstOther, size_t(firstOther) + removed);
        mOtherNumbers.erase(firstOther, size_t(firstOther) + removed);
    }
    mCount -= last - first + 1;
    return DataError::NoError;
}

DataError::Enum ZReferenceCache::GetDataAtIndex(unsigned int index, ZDataValue& value) const
{
    value.SetEmpty();
    if (index >= mCount)
        return DataError::InvalidIndex;
    value = Record(index);
    if (!IsReference(value))
        return DataError::NoError;
    if (!mData)
        return DataError::UnitializedStorage;
    const quint32 number = ReferenceNumber(value);
    return mData->GetDataAtIndex(number, value);
}

DataError::Enum ZReferenceCache::GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                     QVector<ZDataValue>& values) const
{
    const DataError::Enum read = Records(first, count, values);
    if (read != DataError::NoError)
        return read;
    if (values.isEmpty())
        return DataError::NoError;

    // Walked through plain pointers: the vector is this read's own, detached once.
    ZDataValue* out = values.data();
    const int size = values.size();
    int firstRef = -1, lastRef = -1;
    for (int i = 0; i < size; ++i)
        if (IsReference(out[i])) {
            if (firstRef < 0)
                firstRef = i;
            lastRef = i;
        }
    if (firstRef < 0)
        return DataError::NoError;
    const quint32 f = ReferenceNumber(out[firstRef]);
    const quint32 g = ReferenceNumber(out[lastRef]);
    if (g < f)
        return DataError::NoError;
    if (!mData)
        return DataError::UnitializedStorage;

    QVector<ZDataValue> data;
    unsigned int wanted = g - f + 1;
    const DataError::Enum result = mData->GetDataRangeAtIndex(f, wanted, data);
    if (result != DataError::NoError)
        return result;

    const ZDataValue* source = data.constData();
    const quint64 available = quint64(data.size());
    int stop = size;
    for (int i = firstRef; i <= lastRef; ++i) {
        if (!IsReference(out[i]))
            continue;
        const quint32 number = ReferenceNumber(out[i]);
        const quint64 at = quint64(number) - f;
        if (number < f || at >= available) {
            stop = i;
            break;
        }
        out[i] = source[at];
    }
    // References that were not replaced: dropped at the end, emptied before it.
    while (!values.isEmpty() && IsReference(values.last()))
        values.removeLast();
    for (int i = stop; i < values.size(); ++i)
        if (IsReference(values[i]))
            values[i].SetEmpty();
    count = unsigned(values.size());
    return DataError::NoError;
}

DataError::Enum ZReferenceCache::ReadBlocks(unsigned int first, unsigned int& count, ZDataBlockSink& sink) const
{
    const unsigned int wanted = count;
    count = 0;
    if (wanted == 0)
        return DataError::NoError;
    if (first >= mCount)
        return DataError::InvalidIndex;
    const unsigned int n = std::min(wanted, mCount - first);
    if (mData && !mRunGaps && n <= mRun && first <= mRun - n) {
        // Codes of one kind going up by one: references to consecutive rows,
        // each read as the row's own value whatever its reference's state.
        const quint32 from = Code(first);
        const quint32 to = Code(first + n - 1);
        const bool plain = to < kPreviewCode;
        const bool preview = from >= kPreviewCode && to < kOtherCode;
        if (from <= to && to - from == n - 1 && (plain || preview)) {
            unsigned int got = n;
            const DataError::Enum result = mData->ReadDataBlocks(plain ? from : from - kPreviewCode, got, sink);
            if (result == DataError::NoError)
                count = got;
            return result;
        }
    }
    QVector<ZDataValue> values;
    unsigned int got = n;
    const DataError::Enum result = GetDataRangeAtIndex(first, got, values);
    if (result != DataError::NoError)
        return result;
    got = std::min(got, unsigned(values.size()));
    if (got > 0) {
        count = got;
        sink.Take(ZDataBlock::OfValues(values.constData(), got));
    }
    return DataError::NoError;
}

unsigned int ZReferenceCache::GetNonPreviewDataSize() const
{
    if (!mData)
        return 0;
    ZData::IDataInfo* info = mData->GetDataInfo();
    if (!info)
        return 0;
    if (!info->IsCollectingPreviewData())
        return mCount;
    unsigned int total = 0;
    QVector<ZDataValue> block;
    for (unsigned int first = 0; first < mCount; first += kChunk) {
        unsigned int n = std::min(kChunk, mCount - first);
        if (GetDataRangeAtIndex(first, n, block) != DataError::NoError)
            break;
        unsigned int leading = 0;
        while (leading < unsigned(block.size()) && !(block[int(leading)].GetState() & kPreview))
            ++leading;
        total += leading;
    }
    return total;
}

quint32 ZReferenceCache::GetReferenceIndexAtIndex(unsigned int position, bool forward) const
{
    if (position >= mCount) {
        if (mCount == 0 || forward)
            return kNoIndex;
        return GetLastValidReferenceIndex();
    }
    if (forward) {
        for (unsigned int p = position; p < mCount; ++p) {
            const ZDataValue r = Record(p);
            if (IsReference(r))
                return ReferenceNumber(r);
        }
        return kNoIndex;
    }
    return GetLastValidReferenceIndex(position);
}

quint32 ZReferenceCache::GetLastValidReferenceIndex() const
{
    return mCount == 0 ? kNoIndex : GetLastValidReferenceIndex(mCount - 1);
}

quint32 ZReferenceCache::GetLastValidReferenceIndex(unsigned int position) const
{
    if (mCount == 0)
        return kNoIndex;
    for (qint64 p = std::min(position, mCount - 1); p >= 0; --p) {
        const ZDataValue r = Record(unsigned(p));
        if (IsReference(r))
            return ReferenceNumber(r);
    }
    return kNoIndex;
}

quint32 ZReferenceCache::GetIndexOfValidReference(const ZDataValue& index) const
{
    for (qint64 p = qint64(mCount) - 1; p >= 0; --p) {
        const ZDataValue r = Record(unsigned(p));
        if (IsReference(r) && ZDoubleHelper::Compare(r.GetValue(), index.GetValue(), mEpsilon) == 0)
            return quint32(p);
    }
    return kNoIndex;
}
