/*
 * Holds one index entry for a stored record: it decodes the 8-byte header (length, type, tag) and
 * keeps either the payload itself or the place where it lies in the file. LoadFromFile fills an
 * entry and leaves the file at the next record. Match and CountDuplicate then fold a run of
 * equal-sized neighbours into one entry, which FindDuplicateIndex unfolds for GetRecordData to
 * read.
 */
#include "RecordFile/Compartment.h"

#include "RecordFile/LittleEndian.h"

#include <algorithm>

bool CacheReadRecord::LoadFromFile(File* file, std::int64_t limit)
{
    if (file == nullptr)
        return false;
    unsigned char header[Compartment::COMPARTMENT_RECORD_HEADER_SIZE];
    unsigned int got = 0;
    if (file->Read(header, sizeof header, &got) != 0 || got != sizeof header)
        return false;
    mLength = LittleEndian::U32(header);
    mType = LittleEndian::U16(header + 4);
    mTag = static_cast<std::int16_t>(LittleEndian::U16(header + 6));
    mDuplicates = 0;
    std::fill(std::begin(mData), std::end(mData), 0);
    const std::int64_t dataPosition = file->GetPosition();
    if (mLength == 0 || dataPosition < 0 || dataPosition + static_cast<std::int64_t>(mLength) > limit)
        return false;
    // A compartment keeps its position whatever its size, because GetRecordData seeks to it
    // instead of copying. Skipping the payload leaves the file at the next header, as an inline
    // read does.
    if (mLength > kInlineSize || mType == kCompartmentType) {
        SetDataPosition(dataPosition);
        const std::int64_t next = dataPosition + mLength;
        return next <= Compartment::kMaximumFileSize && file->SetFilePointer(static_cast<int>(next), 0) == next;
    }
    got = 0;
    return file->Read(mData, mLength, &got) == 0 && got == mLength;
}

bool CacheReadRecord::GetRecordData(File* file, void* buffer, unsigned int size) const
{
    const unsigned int count = std::min(mLength, size);
    if (!IsInline()) {
        if (file == nullptr)
            return false;
        const std::int64_t position = DataPosition();
        if (file->SetFilePointer(static_cast<int>(position), 0) != position)
            return false;
        if (mType == kCompartmentType)
            return true;
        if (count == 0)
            return true;
        unsigned int got = 0;
        return file->Read(buffer, count, &got) == 0 && got == count;
    }
    if (count > 0)
        std::memcpy(buffer, mData, count);
    return true;
}

bool CacheReadRecord::Match(const CacheReadRecord& other) const
{
    return other.mLength == mLength && other.mTag == mTag && mLength <= kInlineSize && other.mType == mType &&
           mType != kCompartmentType;
}

void CacheReadRecord::CountDuplicate(std::int64_t positionAfter)
{
    // Runs before the count is raised, so the position overwrites the inline payload just once, at
    // the first repeat. With 4-byte data at 13 and 25, positionAfter is 29 and 29 - 8 - 8 gives
    // 13.
    if (mDuplicates == 0)
        SetDataPosition(positionAfter - 2 * static_cast<std::int64_t>(mLength) -
                        Compartment::COMPARTMENT_RECORD_HEADER_SIZE);
    ++mDuplicates;
}

bool CacheReadRecord::FindDuplicateIndex(int occurrence, CacheReadRecord& element) const
{
    if (mDuplicates == 0 || occurrence < 1 || static_cast<std::int64_t>(mDuplicates) < occurrence - 1)
        return false;
    element = *this;
    // Even spacing makes this plain arithmetic: first data at 13, length 4, third occurrence gives
    // 13 + 2 * 12 = 37.
    element.SetDataPosition(DataPosition() + static_cast<std::int64_t>(occurrence - 1) *
                                                 (mLength + Compartment::COMPARTMENT_RECORD_HEADER_SIZE));
    return true;
}

std::int64_t CacheReadRecord::DataPosition() const
{
    return static_cast<std::int64_t>(LittleEndian::U32(mData));
}

void CacheReadRecord::SetDataPosition(std::int64_t position)
{
    LittleEndian::PutU32(mData, static_cast<std::uint32_t>(position));
}
