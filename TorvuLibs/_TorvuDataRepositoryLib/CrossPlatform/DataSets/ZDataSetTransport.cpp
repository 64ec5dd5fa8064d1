/*
 * Moves ranges of stored records out of the set and into it as Base64 text. A record makes 16
 * characters, so offsets in the text follow from counts; the independent column, when asked for,
 * comes first and the dependent one after it. Encoding reads from one segment under the read lock.
 * Decoding checks the window and the text, then under the write lock overwrites records in place
 * or lets the last segment grow, and raises the change notice after that lock is given back.
 */
#include "DataSets/ZDataSet.h"

#include "Codecs/ZBase64Helper.h"
#include "DataSets/ZDataSegment.h"
#include "Enumerations/ZDataNotifications.h"
#include "Storage/ZDataCache.h"
#include "Threads/ZRecursiveReadWriteLock.h"

#include <algorithm>
#include <cstring>

using ZData::DataError;

namespace {

const unsigned int kRecordBytes = 12;
// Base64 characters of one record: 12 bytes make exactly 16.
const unsigned int kRecordCharacters = 16;
// The most records a storage can map: their bytes are counted in 32 bits.
const quint64 kMaxStorageRecords = 0xFFFFFFFFull / kRecordBytes;

// The numeric buffer behind a storage, whose records travel as they are.
ZDataCache* AsDataCache(IDataStorage* storage)
{
    if (!storage || storage->GetStorageType() != ZData::DataStorageType::DataCache)
        return nullptr;
    return dynamic_cast<ZDataCache*>(storage);
}

// Whether a storage can hold position index; only buffer storages are asked.
bool CanMakeRoom(IDataStorage* storage, unsigned int index)
{
    auto* cache = dynamic_cast<ZStorageCacheBase*>(storage);
    return cache && cache->EnsureCapacity(index);
}

// Whether the last segment can take a window that runs to index last: both
// columns must grow together and have room, else nothing is written.
DataError::Enum CheckGrowingSegment(ZDataSegment* segment, unsigned int size, unsigned int last,
                                    bool withIndependent, DataError::Enum noRoom)
{
    if (!segment || !AsDataCache(segment->GetDependentStorage()))
        return DataError::StorageBufferError;
    // The segment ends where the set ends.
    if (quint64(segment->GetStartIndex()) + segment->GetSize() != size)
        return DataError::InvalidOperation;
    IDataStorage* independent = segment->GetIndependentStorage();
    // The independent column grows from the text's records or along its interval.
    if (withIndependent ? !AsDataCache(independent)
                        : (!independent || independent->GetStorageType() != ZData::DataStorageType::IntervalCache))
        return DataError::StorageBufferError;
    // Position in the segment's own columns. Room is asked for in both before the first write, so
    // that one column does not grow without the other; an interval column is not asked.
    const unsigned int position = last - segment->GetStartIndex();
    if (!CanMakeRoom(segment->GetDependentStorage(), position) ||
        (withIndependent && !CanMakeRoom(independent, position)))
        return noRoom;
    return DataError::NoError;
}

} // namespace

DataError::Enum ZDataSet::GetBase64EncodedDataRange(unsigned int start, unsigned int count,
                                                    unsigned int previewPoints, bool withIndependent, char** text)
{
    // On success *text is a zero-terminated buffer from new[], which the caller owns and releases
    // with delete[]. A count of 0 succeeds with a null text.
    if (!text)
        return DataError::InvalidValue;
    if (count == 0) {
        *text = nullptr;
        return DataError::NoError;
    }
    ZRecursiveReadLocker locker(mLock);
    // Size with full access: the replay window does not limit what can be encoded.
    const unsigned int size = _GetDataSize(true);
    // Only stored records are encoded.
    if (start >= size || count > size - start)
        return DataError::InvalidIndex;
    QList<ZDataSegment*> segments;
    GetSegmentRange(start, start + count - 1, segments);
    if (segments.isEmpty()) {
        *text = nullptr;
        return DataError::InvalidIndex;
    }
    // The encoder takes its records from one storage, so a range over a segment border is refused.
    if (segments.size() > 1)
        return DataError::InvalidOperation;
    ZDataSegment* segment = segments.first();
    ZDataCache* dependent = AsDataCache(segment->GetDependentStorage());
    if (!dependent)
        return DataError::InvalidIndex;
    ZDataCache* independent = AsDataCache(segment->GetIndependentStorage());
    // A column that cannot be taken from its records is not sent.
    if (withIndependent && !independent)
        return DataError::InvalidOperation;

    // In a replay the kept size is the window; the minimum keeps size - nonPreview from wrapping.
    // With size 100, 95 kept and previewPoints 10, n is 5.
    const unsigned int nonPreview = std::min(_GetNonPreviewDataSize(), size);
    const unsigned int n = std::min(previewPoints, size - nonPreview);
    const unsigned int segmentStart = segment->GetStartIndex();
    if (n != 0) {
        // The preview records follow the range without overlapping it, in the same segment.
        if (quint64(start) + count > size - n)
            return DataError::InvalidIndex;
        // The preview records are the last of the set, so this segment has to reach the end of the
        // set.
        if (quint64(segmentStart) + segment->GetSize() != size)
            return DataError::InvalidOperation;
    }
    // A range of 15 records with 5 preview records makes 16 * 20 = 320 characters a column, or 640
    // with both columns.
    const quint64 columnLength = quint64(kRecordCharacters) * (quint64(count) + n);
    const quint64 length = withIndependent ? 2 * columnLength : columnLength;
    // Also keeps the byte counts handed to the encoder, 12 for each 16 characters, inside 32 bits.
    if (length >= 0xFFFFFFFFull)
        return DataError::InvalidOperation;

    char* buffer = new char[size_t(length) + 1];
    // Positions inside the storage, which counts from the segment's start. previewFirst has a use
    // only when n is not 0.
    const unsigned int first = start - segmentStart;
    const unsigned int previewFirst = size - n - segmentStart;
    auto encode = [&](ZDataCache* storage, char* at) {
        return n != 0 ? Base64EncodeDataCache(storage, first, count, previewFirst, n, at)
                      : Base64EncodeDataCache(storage, first, count, at);
    };
    DataError::Enum result = DataError::NoError;
    if (withIndependent)
        result = encode(independent, buffer);
    // The dependent text begins right behind the independent column. On a failure the buffer is
    // freed here and *text keeps what it held.
    if (result == DataError::NoError)
        result = encode(dependent, buffer + (withIndependent ? columnLength : 0));
    if (result != DataError::NoError) {
        delete[] buffer;
        return result;
    }
    buffer[length] = 0;
    *text = buffer;
    return DataError::NoError;
}

DataError::Enum ZDataSet::Base64EncodeDataCache(ZDataCache* storage, unsigned int first, unsigned int count,
                                                char* out)
{
    if (!storage || !out)
        return DataError::InvalidValue;
    if (quint64(first) + count > storage->GetDataSize())
        return DataError::InvalidIndex;
    ZBase64Helper::Base64Encode(count ? storage->GetDataPtr(first) : nullptr, count * kRecordBytes, out);
    return DataError::NoError;
}

DataError::Enum ZDataSet::Base64EncodeDataCache(ZDataCache* storage, unsigned int first, unsigned int count,
                                                unsigned int secondFirst, unsigned int secondCount, char* out)
{
    if (!storage || !out)
        return DataError::InvalidValue;
    const unsigned int size = storage->GetDataSize();
    // Each range is tested by itself; that the second does not overlap the first is ensured by
    // GetBase64EncodedDataRange.
    if (quint64(first) + count > size || quint64(secondFirst) + secondCount > size)
        return DataError::InvalidIndex;
    ZBase64Helper::Base64Encode(count ? storage->GetDataPtr(first) : nullptr, count * kRecordBytes,
                                secondCount ? storage->GetDataPtr(secondFirst) : nullptr,
                                secondCount * kRecordBytes, out);
    return DataError::NoError;
}

void ZDataSet::GetBase64DecodingDataMetrics(unsigned int start, unsigned int count, bool withIndependent,
                                            unsigned int& existing, unsigned int& gap, unsigned int& appended,
                                            unsigned int& textLength, unsigned int& dependentTextOffset)
{
    // Splits the window start..start + count - 1 at the end of the data. With size 100: start 20,
    // count 5 has 5 existing; start 98, count 5 has 2 existing and 3 appended; start 110, count 5
    // has a gap of 10 and 5 appended. The caller holds the lock and passes a count above 0.
    const unsigned int size = _GetDataSize(true);
    existing = gap = appended = 0;
    textLength = dependentTextOffset = 0;
    if (start >= size) {
        gap = start - size;
        appended = count;
    } else if (quint64(start) + count - 1 < size) {
        existing = count;
    } else {
        existing = size - start;
        appended = unsigned(quint64(start) + count - size);
    }
    ZDataSegment* last = mSegments.isEmpty() ? nullptr : mSegments.last();
    // Text lengths are given for a numeric buffer and stay 0 for other storages. A count of 5
    // makes 80, or 160 with both columns and the dependent text at 80.
    if (last && AsDataCache(last->GetDependentStorage())) {
        textLength = kRecordCharacters * count;
        if (withIndependent) {
            dependentTextOffset = kRecordCharacters * count;
            textLength = 2 * kRecordCharacters * count;
        }
    }
}

DataError::Enum ZDataSet::SetBase64DecodedDataRange(unsigned int start, unsigned int count, bool withIndependent,
                                                    const char* text)
{
    if (count == 0)
        return DataError::NoError;
    // The window must fit in what a storage can map.
    if (quint64(start) + count > kMaxStorageRecords)
        return DataError::InvalidIndex;
    // The text must be exactly the columns its count makes.
    const quint64 required = quint64(withIndependent ? 2 : 1) * kRecordCharacters * count;
    // strnlen stops one character past the required length, so a longer text is refused without
    // being read to its end. Ten records with both columns need 320 characters.
    if (!text || required > 0xFFFFFFFFull || strnlen(text, size_t(required) + 1) != required)
        return DataError::InvalidValue;

    DataError::Enum result = DataError::NoError;
    unsigned int existing = 0;
    {
        ZRecursiveWriteLocker locker(mLock);
        unsigned int gap = 0;
        unsigned int appended = 0;
        unsigned int textLength = 0;
        unsigned int dependentTextOffset = 0;
        GetBase64DecodingDataMetrics(start, count, withIndependent, existing, gap, appended, textLength,
                                     dependentTextOffset);
        const char* dependentText = text + (withIndependent ? kRecordCharacters * count : 0);
        const unsigned int last = start + count - 1;
        // The records must lie in one segment, given in found.
        auto oneSegment = [&](ZDataSegment** found = nullptr) {
            QList<ZDataSegment*> segments;
            GetSegmentRange(start, last, segments);
            if (segments.isEmpty())
                return DataError::InvalidIndex;
            if (segments.size() > 1)
                return DataError::InvalidOperation;
            if (found)
                *found = segments.first();
            return DataError::NoError;
        };
        if (existing != 0 && appended == 0) {
            // Inside the data: records are overwritten in place.
            ZDataSegment* segment = nullptr;
            result = oneSegment(&segment);
            if (result == DataError::NoError && !AsDataCache(segment->GetDependentStorage()))
                result = DataError::StorageBufferError;
            if (result == DataError::NoError) {
                const unsigned int p = start - segment->GetStartIndex();
                if (withIndependent)
                    WriteBase64DecodedDataRangeDirectlyToStorage(segment->GetIndependentStorage(), p, count, 0,
                                                                 text);
                result = WriteBase64DecodedDataRangeDirectlyToStorage(segment->GetDependentStorage(), p, count, 0,
                                                                      dependentText);
            }
        } else {
            // Over or behind the end: the last segment grows.
            ZDataSegment* segment = mSegments.isEmpty() ? nullptr : mSegments.last();
            // Checked before the gap is filled, so a refusal leaves the records as they were. Lack
            // of room is reported as InvalidIndex when records would also be overwritten, else as
            // FileSystemError.
            result = CheckGrowingSegment(segment, _GetDataSize(true), last, withIndependent,
                                         existing != 0 ? DataError::InvalidIndex : DataError::FileSystemError);
            // A window that begins in an earlier segment is refused: with segments 0..9 and
            // 10..19, start 8 and count 15 would touch both.
            if (result == DataError::NoError && existing != 0)
                result = oneSegment();
            if (result == DataError::NoError) {
                // New records have to follow the stored ones directly, so a gap is filled first:
                // size 100 and start 110 append ten empty records.
                const ZDataValue empty;
                for (unsigned int i = 0; i < gap && result == DataError::NoError; ++i)
                    result = segment->AppendDataValue(empty, empty);
            }
            if (result == DataError::NoError) {
                const unsigned int p = start - segment->GetStartIndex();
                const unsigned int newCount = appended;
                if (withIndependent)
                    WriteBase64DecodedDataRangeDirectlyToStorage(segment->GetIndependentStorage(), p, count,
                                                                 newCount, text);
                else
                    UpdateIndependentIntervalStorage(segment->GetIndependentStorage(), p, count);
                result = WriteBase64DecodedDataRangeDirectlyToStorage(segment->GetDependentStorage(), p, count,
                                                                      newCount, dependentText);
            }
        }
    }
    // Told only when records were written.
    if (result == DataError::NoError) {
        // A window over the end is told as Modified as a whole, although part of it is new;
        // records that filled a gap are not in the range.
        ZData::ZDataChangedEventArgs args(start, start + count - 1,
                                          existing != 0 ? ZData::DataValueChangeAction::Modified
                                                        : ZData::DataValueChangeAction::Appended,
                                          true, OwnerSwitching());
        RaiseDataChanged(args);
    }
    return result;
}

DataError::Enum ZDataSet::WriteBase64DecodedDataRangeDirectlyToStorage(IDataStorage* storage, unsigned int position,
                                                                       unsigned int count, unsigned int newCount,
                                                                       const char* text)
{
    ZDataCache* cache = AsDataCache(storage);
    if (!cache || !text)
        return DataError::StorageBufferError;
    // The records written lie in the mapping; the overwritten ones are stored
    // and the new ones follow them directly.
    const unsigned int size = cache->GetDataSize();
    // With 100 records stored, position 98, count 5 and newCount 3 give end 103 and end - newCount
    // 100, the stored size. A window that would leave a hole or count stored records as new is
    // refused before a byte is written.
    const quint64 end = quint64(position) + count;
    if (newCount > count || end - newCount > size || (newCount != 0 && end - newCount != size) ||
        (count != 0 && (!cache->IsMapped() || qint64(end) - 1 > qint64(cache->GetCapacityIndex()))))
        return DataError::InvalidIndex;
    // Decodes straight into the mapped memory; the storage learns of the new bytes through the
    // review calls that follow.
    DecodeBase64PartialBuffer(kRecordBytes * count, text, reinterpret_cast<char*>(cache->GetDataPtr(position)));
    // Overwritten records may change their preview bits and their order.
    if (newCount < count)
        cache->ReviewExistingRawDataBytesAfterWrite(size);
    // Passes the first new record and the place one past the last: records 100 and 103 in the
    // example above.
    if (newCount != 0)
        cache->ReviewNewRawDataBytesAfterWrite(cache->GetDataPtr(unsigned(end - newCount)),
                                               cache->GetDataPtr(unsigned(end)));
    return DataError::NoError;
}

DataError::Enum ZDataSet::UpdateIndependentIntervalStorage(IDataStorage* storage, unsigned int position,
                                                           unsigned int count)
{
    if (!storage || storage->GetStorageType() != ZData::DataStorageType::IntervalCache)
        return DataError::StorageBufferError;
    ZDataValue first;
    storage->GetDataAtIndex(0, first);
    // The last position times the interval plus the first value: first 2.0, interval 0.5, position
    // 98 and count 5 give 0.5 * 102 + 2.0 = 53.0.
    const double end = storage->GetRegularInterval() * double(quint64(position) + count - 1) + first.GetValue();
    return storage->SetIntervalEndValue(ZDataValue(end), false);
}

unsigned int ZDataSet::DecodeBase64PartialBuffer(unsigned int byteCount, const char* text, char* out)
{
    if (!text || !out)
        return 0;
    unsigned int counted = 0;
    while (counted < byteCount) {
        // A text that ends early ends the decoding.
        if (!text[0] || !text[1] || !text[2] || !text[3])
            break;
        // Four characters of 6 bits make 3 bytes: TWFu decodes to 19, 22, 5, 46 and gives 77, 97,
        // 110.
        const unsigned int c1 = ZBase64Helper::DecodeBase64Character(text[0]);
        const unsigned int c2 = ZBase64Helper::DecodeBase64Character(text[1]);
        const unsigned int c3 = ZBase64Helper::DecodeBase64Character(text[2]);
        const unsigned int c4 = ZBase64Helper::DecodeBase64Character(text[3]);
        text += 4;
        // Never more than byteCount bytes.
        const unsigned int room = byteCount - counted;
        out[counted] = char(((c1 << 2) | (c2 >> 4)) & 0xFF);
        // A value of 64 or more is no data character, such as padding; the group then gives fewer
        // bytes.
        if (c3 < 64 && room > 1) {
            out[counted + 1] = char(((c2 << 4) | (c3 >> 2)) & 0xFF);
            if (c4 < 64 && room > 2)
                out[counted + 2] = char(((c3 << 6) | c4) & 0xFF);
        }
        // Goes up by 3 for each group. The storage write above asks for a multiple of 12, so the
        // count ends exactly on it.
        counted += 3;
    }
    return counted;
}
