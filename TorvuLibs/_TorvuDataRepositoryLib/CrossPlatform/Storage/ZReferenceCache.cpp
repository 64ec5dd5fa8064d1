#include "Storage/ZReferenceCache.h"

#include "DataSets/IDataInfo.h"
#include "DataSets/IDataRead.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <new>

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

// Copies n words to out, those naming a record of their own (from kOther
// on, all ones aside) moved up by base, around the caches.
void CopyCodes(quint32* out, const quint32* codes, unsigned int n, quint32 base)
{
    auto moved = [base](quint32 code) { return ZReferenceCache::NamesOwnRecord(code) ? code + base : code; };
    unsigned int i = 0;
#if defined(__SSE2__)
    for (; i < n && (reinterpret_cast<quintptr>(out + i) & 15u) != 0; ++i)
        out[i] = moved(codes[i]);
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
        out[i] = moved(codes[i]);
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
    mCodes.clear();
    mOtherStates.clear();
    mOtherNumbers.clear();
}

// ---- records ----

template <typename Write>
DataError::Enum ZReferenceCache::AppendWith(unsigned int n, unsigned int roomIndex, Write&& write)
{
    if (n == 0)
        return DataError::NoError;
    if (!EnsureCapacity(roomIndex))
        return DataError::FileSystemError;
    const size_t base = mOtherStates.size();
    try {
        write(base);
    } catch (const std::bad_alloc&) {
        mCodes.shrink(mCount);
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
        quint32* states = mOtherStates.grow(n);
        double* numbers = mOtherNumbers.grow(n);
        size_t taken = 0;
        for (unsigned int i = 0; i < n; ++i) {
            quint32 code;
            if (!CodeOf(values[i], code)) {
                code = kOtherCode + quint32(base + taken);
                states[taken] = values[i].GetState();
                numbers[taken] = values[i].GetNumber();
                ++taken;
            }
            codes[i] = code;
        }
        mOtherStates.shrink(base + taken);
        mOtherNumbers.shrink(base + taken);
    });
}

DataError::Enum ZReferenceCache::AppendCodes(const quint32* codes, unsigned int n, const quint32* otherStates,
                                             const double* otherNumbers, unsigned int others)
{
    return AppendWith(n, mCount + n, [this, codes, n, otherStates, otherNumbers, others](size_t base) {
        if (others == 0) {
            CopyAround(mCodes.grow(n), codes, n);
            return;
        }
        CopyCodes(mCodes.grow(n), codes, n, quint32(base));
        CopyAround(mOtherStates.grow(others), otherStates, others);
        CopyAround(mOtherNumbers.grow(others), otherNumbers, others);
    });
}

DataError::Enum ZReferenceCache::AppendNumbers(const double* numbers, unsigned int n)
{
    return AppendWith(n, mCount + n, [this, numbers, n](size_t base) {
        quint32* codes = mCodes.grow(n);
        quint32* states = mOtherStates.grow(n);
        double* to = mOtherNumbers.grow(n);
        const quint32 first = kOtherCode + quint32(base);
        for (unsigned int i = 0; i < n; ++i) {
            codes[i] = first + i;
            states[i] = ZDataValue::KindReal;
        }
        std::memcpy(to, numbers, n * sizeof(double));
    });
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
        const quint32 code = mCodes[p];
        if (NamesOwnRecord(code)) {
            if (removed == 0)
                firstOther = code - kOtherCode;
            ++removed;
        }
    }
    mCodes.erase(first, size_t(last) + 1);
    if (removed > 0) {
        mOtherStates.erase(firstOther, size_t(firstOther) + removed);
        mOtherNumbers.erase(firstOther, size_t(firstOther) + removed);
        for (size_t p = first; p < mCodes.size(); ++p)
            if (NamesOwnRecord(mCodes[p]))
                mCodes[p] -= removed;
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
