/*
 * Stores tagged, typed records in a file as a compartment: a header of total length and type byte,
 * then records made of length, type code, tag and data. An Initialize overload must run first;
 * those that open existing data check the header and build mIndex, which reads search through
 * Locate before Deliver fetches the bytes. Simple appends encode a value as little-endian bytes
 * for WriteRecord, which grows mLength in memory; Finalize writes the length into the header. A
 * compartment can itself be a record, opened over its parent's file or copied in from its own.
 */
#include "RecordFile/Compartment.h"

#include "Colors/ZColor.h"
#include "RecordFile/LittleEndian.h"
#include "RecordFile/ZDataValueImport.h"
#include "RecordFile/ZImage.h"
#include "RecordFile/ZRect.h"
#include "RecordFile/ZString.h"

#include <QVector>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <vector>

namespace {

// Counts the terminator too, so a text of 4095 characters still fits and one of 4096 does not.
constexpr unsigned int kTextWorkingCharacters = 4096;
// Caps the encoded size of a colour or data value both ways: a stored one above 2048 bytes reads
// as kBufferTooSmall, and SaveToBuffer is offered no more room than this.
constexpr unsigned int kValueBufferSize = 2048;
constexpr unsigned int kRectBufferSize = 256;
constexpr unsigned int kCopyChunk = 2048;
constexpr unsigned int kAppendChunk = 1024;

// Splits the two size rules of GetRecordValue: for these codes the caller's buffer may be larger
// than the record, for others its size must equal the record's length. A request for kText is
// converted there before this is asked.
bool IsVariableSize(unsigned short code)
{
    switch (code) {
    case Compartment::kText8:
    case Compartment::kText:
    case Compartment::kDataValue:
    case Compartment::kColor:
    case Compartment::kRect:
    case Compartment::kBytesWithLength:
        return true;
    default:
        return false;
    }
}

// Pairs the codes that CheckFixed treats as interchangeable, in both directions. The -1 for the
// rest cannot equal a record's type, which is unsigned.
int Partner(unsigned short code)
{
    switch (code) {
    case Compartment::kInt:
        return Compartment::kInt2;
    case Compartment::kInt2:
        return Compartment::kInt;
    case Compartment::kUInt:
        return Compartment::kUInt2;
    case Compartment::kUInt2:
        return Compartment::kUInt;
    case Compartment::kIntArray:
        return Compartment::kIntArray2;
    case Compartment::kIntArray2:
        return Compartment::kIntArray;
    case Compartment::kUIntArray2:
        return Compartment::kUIntArray;
    case Compartment::kUIntArray:
        return Compartment::kUIntArray2;
    default:
        return -1;
    }
}

// Byte size of count elements, or 0 (which no record has) when it does not fit.
unsigned int ArraySize(int count, unsigned int width)
{
    if (count <= 0)
        return 0;
    // Worked in 64 bits so that the product cannot wrap: 0x40000000 elements of 4 bytes make
    // 0x100000000, which becomes 0 here and is then refused by CheckFixed or ArrayRecord.
    const std::uint64_t size = static_cast<std::uint64_t>(count) * width;
    return size > 0xFFFFFFFFu ? 0 : static_cast<unsigned int>(size);
}

// Text of 16-bit units up to the first zero unit (an odd last byte dropped).
QString UnitsToText(const unsigned char* data, std::uint32_t length)
{
    QString text;
    const std::uint32_t units = length / 2;
    text.reserve(static_cast<int>(units));
    for (std::uint32_t i = 0; i < units; ++i) {
        const std::uint16_t u = LittleEndian::U16(data + 2 * i);
        if (u == 0)
            break;
        text.append(QChar(u));
    }
    return text;
}

QString Utf8ToText(const unsigned char* data, std::uint32_t length)
{
    // The text ends at the first zero byte if there is one; a record without a terminator is taken
    // at its full length, which keeps the search inside the data.
    const void* zero = std::memchr(data, 0, length);
    const std::uint32_t n = zero != nullptr ? static_cast<std::uint32_t>(static_cast<const unsigned char*>(zero) - data)
                                            : length;
    return QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(n));
}

} // namespace

Compartment::Compartment() = default;

// Finalises just a compartment with mWholeFile set, and does so while mFile is still held. One
// built without a path keeps the length its header has until Finalize is called for it, as
// AddRecord does for a child.
Compartment::~Compartment()
{
    if (mWholeFile)
        Finalize();
    mFile.reset();
    mIndex.clear();
}

int Compartment::Fail(int error)
{
    mLastError = error;
    return error;
}

// ---------------------------------------------------------------- opening

int Compartment::Initialize(char type, bool)
{
    mFile.reset(new File);
    if (mFile->Initialize(QString(), true, false, true, File::FILE_ENCODING_NONE, QStringLiteral("T")) != 0)
        return Fail(kFileError);
    mType = static_cast<unsigned char>(type);
    // The length covers the header itself: an empty compartment has length 5, four bytes for the
    // length and one for the type.
    mLength = COMPARTMENT_HEADER_SIZE;
    mDataStart = COMPARTMENT_HEADER_SIZE;
    // Written in the order OpenHeader reads them; the length is provisional until Finalize
    // rewrites it.
    if (mFile->Write(mLength) != 0 || mFile->Write(&mType, 1) != 0)
        return Fail(kFileError);
    return 0;
}

int Compartment::Initialize(const QString& path, bool write)
{
    mFile.reset(new File);
    if (write) {
        if (mFile->Initialize(path, true, false, true, File::FILE_ENCODING_NONE, QStringLiteral("T")) != 0)
            return Fail(kFileError);
        // Set for a named file alone: it has the destructor call Finalize, which then takes the
        // length from the file's size rather than from mLength.
        mWholeFile = !path.isEmpty();
        mType = 0;
        mLength = COMPARTMENT_HEADER_SIZE;
        // Positions are absolute in the file, so a leading encoding mark shifts the data: a 2-byte
        // mark would put the first record at 2 + 5 = 7.
        mDataStart = static_cast<std::uint32_t>(mFile->GetFileEncodingLength()) + COMPARTMENT_HEADER_SIZE;
        if (mFile->Write(mLength) != 0 || mFile->Write(&mType, 1) != 0)
            return Fail(kFileError);
        return 0;
    }
    const int opened = path.isEmpty()
                           ? mFile->Initialize(QString(), true, false, true, File::FILE_ENCODING_NONE,
                                               QStringLiteral("T"))
                           : mFile->Initialize(path, false, false, false, File::FILE_ENCODING_NONE, QString());
    // The size limit is checked here because later seeks cast positions to int. SetStartOfFileData
    // must follow, as OpenHeader reads from wherever the file stands.
    if (opened != 0 || mFile->GetFileSize() > kMaximumFileSize)
        return Fail(kFileError);
    if (mFile->SetStartOfFileData() < 0)
        return Fail(kFileError);
    return OpenHeader();
}

int Compartment::Initialize(unsigned char* bytes, unsigned int count)
{
    mFile.reset(new File);
    if (static_cast<std::int64_t>(count) > kMaximumFileSize)
        return Fail(kFileError);
    if (mFile->Initialize(QString(), true, false, true, File::FILE_ENCODING_NONE, QStringLiteral("T")) != 0)
        return Fail(kFileError);
    unsigned int written = 0;
    // Flush and rewind come before OpenHeader, which reads from the current position; without the
    // rewind it would start after the bytes just written.
    if (count == 0 || bytes == nullptr || mFile->Write(bytes, count, &written) != 0 || written != count ||
        mFile->Flush() != 0 || mFile->SetFilePointer(0, 0) != 0)
        return Fail(kFileError);
    return OpenHeader();
}

int Compartment::Initialize(std::vector<unsigned char>&& bytes)
{
    mFile.reset(new File);
    // The size is checked first because the vector is given up in the next step.
    if (bytes.empty() || static_cast<std::int64_t>(bytes.size()) > kMaximumFileSize)
        return Fail(kFileError);
    if (mFile->Initialize(std::move(bytes)) != 0 || mFile->SetFilePointer(0, 0) != 0)
        return Fail(kFileError);
    return OpenHeader();
}

int Compartment::Initialize(File* parent)
{
    // Opens a compartment nested in another's file. The parent must already stand at the nested
    // header; GetRecord for a child arranges that through Deliver before calling this.
    if (parent == nullptr)
        return Fail(kFileError);
    mFile.reset(new File);
    mFile->Initialize(parent);
    return OpenHeader();
}

// The header at the file's position, then the index.
int Compartment::OpenHeader()
{
    const std::int64_t start = mFile->GetPosition();
    unsigned char header[COMPARTMENT_HEADER_SIZE];
    unsigned int got = 0;
    if (start < 0 || mFile->Read(header, sizeof header, &got) != 0 || got != sizeof header)
        return Fail(kFileError);
    mLength = LittleEndian::U32(header);
    mType = header[4];
    const std::int64_t dataStart = start + COMPARTMENT_HEADER_SIZE;
    // A compartment lies wholly inside its file.
    if (mLength < COMPARTMENT_HEADER_SIZE || start + static_cast<std::int64_t>(mLength) > mFile->GetFileSize() ||
        dataStart > kMaximumFileSize)
        return Fail(kFileError);
    // Set before indexing, because CacheReadRecords seeks here and works out the compartment's end
    // from it. A header at 13 gives 18.
    mDataStart = static_cast<std::uint32_t>(dataStart);
    const int indexed = CacheReadRecords();
    if (indexed != 0)
        return Fail(indexed);
    // Indexing has left the file after the last record; this returns it to the first.
    mFile->SetFilePointer(static_cast<int>(mDataStart), 0);
    return 0;
}

int Compartment::Initialize(Compartment* source)
{
    mFile.reset(new File);
    if (source == nullptr || source->mFile == nullptr)
        return Fail(kFileError);
    if (mFile->Initialize(QString(), true, false, true, File::FILE_ENCODING_NONE, QStringLiteral("T")) != 0)
        return Fail(kFileError);
    // The header is copied along with the records, so the copy begins one header before the
    // source's data.
    const std::int64_t start = static_cast<std::int64_t>(source->mDataStart) - COMPARTMENT_HEADER_SIZE;
    std::vector<unsigned char> chunk(kCopyChunk);
    if (source->mFile->SetFilePointer(static_cast<int>(start), 0) != start)
        return Fail(kFileError);
    // Stops after mLength bytes, so a source nested inside a larger file yields just itself. A
    // length of 5000 is copied as 2048, 2048 and 904.
    std::int64_t left = source->mLength;
    while (left > 0) {
        const unsigned int n = static_cast<unsigned int>(std::min<std::int64_t>(left, kCopyChunk));
        unsigned int got = 0;
        unsigned int put = 0;
        if (source->mFile->Read(chunk.data(), n, &got) != 0 || got != n || mFile->Write(chunk.data(), n, &put) != 0 ||
            put != n)
            return Fail(kFileError);
        left -= n;
    }
    mLength = source->mLength;
    mType = source->mType;
    // The copy sits at the front of its own file, wherever the source lay in its file.
    mDataStart = COMPARTMENT_HEADER_SIZE;
    // The index is read back from the file, so the copied bytes must be out first.
    if (mFile->Flush() != 0)
        return Fail(kFileError);
    const int indexed = CacheReadRecords();
    return indexed != 0 ? Fail(indexed) : 0;
}

// ---------------------------------------------------------------- index

int Compartment::CacheReadRecords()
{
    // Walks the records in file order, folds repeats, then sorts by tag. It moves the file
    // position, and a bad record drops the whole index, so a caller sees all of the records or
    // none.
    mIndex.clear();
    if (mFile == nullptr)
        return kFileError;
    if (mFile->SetFilePointer(static_cast<int>(mDataStart), 0) != static_cast<int>(mDataStart))
        return kFileError;
    // mLength counts the 5-byte header, hence the subtraction: data at 5 and length 17 end at 17,
    // room for one record of 8 + 4 bytes.
    const std::int64_t end = static_cast<std::int64_t>(mDataStart) - COMPARTMENT_HEADER_SIZE + mLength;
    std::int64_t position = mDataStart;
    while (position < end) {
        CacheReadRecord record;
        if (!record.LoadFromFile(mFile.get(), end)) {
            mFile->ClearEndOfFile();
            mIndex.clear();
            return kFileError;
        }
        // LoadFromFile leaves the file just after the record, which is what CountDuplicate needs
        // to work back to the first of the run.
        position = mFile->GetPosition();
        // Folding looks at the previous entry alone and has to precede the sort:
        // FindDuplicateIndex relies on the run lying back to back in the file. A record with the
        // same tag but another size or type starts a new entry.
        if (!mIndex.empty() && mIndex.back().Match(record))
            mIndex.back().CountDuplicate(position);
        else
            mIndex.push_back(record);
    }
    // Stable, so entries with one tag stay in file order and occurrence numbers follow it. The
    // lookups stop at the first larger tag, which needs this order.
    std::stable_sort(mIndex.begin(), mIndex.end(),
                     [](const CacheReadRecord& a, const CacheReadRecord& b) { return a.mTag < b.mTag; });
    return 0;
}

int Compartment::FindCachedRecord(short tag, int occurrence, CacheReadRecord& found)
{
    // An empty index can also mean a compartment with no records, in which case the scan is run
    // again and ends at once.
    if (mIndex.empty()) {
        const int indexed = CacheReadRecords();
        if (indexed != 0)
            return Fail(indexed);
    }
    // Every folded element counts as one occurrence.
    std::int64_t seen = 0;
    for (const CacheReadRecord& entry : mIndex) {
        if (entry.mTag > tag)
            break;
        if (entry.mTag != tag)
            continue;
        const std::int64_t n = entry.Occurrences();
        // Occurrences are numbered from 1 across entries. With entries of 3 and 1 under one tag,
        // occurrence 4 fails 4 <= 3, seen becomes 3, and the second entry gives element 4 - 3 = 1.
        // Zero or a negative number matches nothing.
        if (occurrence >= 1 && occurrence <= seen + n) {
            const int element = static_cast<int>(occurrence - seen);
            if (entry.mDuplicates == 0)
                found = entry;
            else
                entry.FindDuplicateIndex(element, found);
            return 0;
        }
        seen += n;
    }
    // A tag that was met but has too few occurrences is told apart from one that is absent.
    return Fail(seen == 0 ? kNoSuchTag : kNoSuchOccurrence);
}

int Compartment::GetOccurrenceCount(short tag)
{
    // Errors show up as a count of 0, and an indexing failure here is not stored in mLastError,
    // unlike in FindCachedRecord.
    if (IsBlocking(mLastError))
        return 0;
    if (mIndex.empty() && CacheReadRecords() != 0)
        return 0;
    std::int64_t count = 0;
    for (const CacheReadRecord& entry : mIndex) {
        if (entry.mTag > tag)
            break;
        if (entry.mTag == tag)
            count += entry.Occurrences();
    }
    return static_cast<int>(std::min<std::int64_t>(count, 0x7FFFFFFF));
}

int Compartment::Locate(short tag, int occurrence, CacheReadRecord& found)
{
    // An earlier blocking error is returned as it stands, before the file is touched, so the first
    // cause is not replaced by a later one.
    if (IsBlocking(mLastError))
        return mLastError;
    if (mFile == nullptr)
        return Fail(kFileError);
    return FindCachedRecord(tag, occurrence, found);
}

int Compartment::Deliver(const CacheReadRecord& entry, void* buffer, unsigned int size)
{
    // Copies at most size bytes. A compartment entry copies none: it leaves the file at the nested
    // header with the buffer untouched.
    if (!entry.GetRecordData(mFile.get(), buffer, size)) {
        // A read that ran past the end must not leave its end-of-file state for the next caller.
        mFile->ClearEndOfFile();
        return Fail(kFileError);
    }
    return 0;
}

// ---------------------------------------------------------------- reads

// The record's data as stored, for text and arrays: the record lies inside
// the file (indexing checked it), so its size is bounded by what the file
// holds.
int Compartment::LoadData(const CacheReadRecord& entry, std::vector<unsigned char>& data)
{
    data.assign(entry.mLength, 0);
    return Deliver(entry, data.data(), entry.mLength);
}

int Compartment::GetRecordValue(unsigned int size, unsigned short code, short tag, void* buffer, int occurrence,
                                int* length)
{
    CacheReadRecord entry;
    const int error = Locate(tag, occurrence, entry);
    if (error != 0)
        return error;
    // Reported before the size and type checks, so a caller whose buffer proves too small still
    // learns the stored length, which is in bytes even for text.
    if (length != nullptr)
        *length = static_cast<int>(std::min<std::uint32_t>(entry.mLength, 0x7FFFFFFF));
    // Asking for wide text accepts either stored form and converts it, so the stored bytes do not
    // go straight to the buffer.
    if (code == kText) {
        if (entry.mType != kText && entry.mType != kText8)
            return Fail(kTypeMismatch);
        std::vector<unsigned char> data;
        const int loaded = LoadData(entry, data);
        if (loaded != 0)
            return loaded;
        // Code 10: each stored unit is one character; code 9: code points.
        std::vector<std::uint32_t> characters;
        if (entry.mType == kText) {
            const QString text = UnitsToText(data.data(), entry.mLength);
            characters.reserve(static_cast<size_t>(text.size()));
            for (const QChar c : text)
                characters.push_back(c.unicode());
        } else {
            const QVector<uint> points = Utf8ToText(data.data(), entry.mLength).toUcs4();
            characters.assign(points.begin(), points.end());
        }
        // size is in bytes and must also hold the terminator: with a 4-byte wchar_t, 16 bytes give
        // capacity 4, enough for three characters. Nothing is written when the text does not fit.
        const std::uint64_t capacity = size / sizeof(wchar_t);
        if (characters.size() + 1 > capacity || buffer == nullptr)
            return Fail(kBufferTooSmall);
        auto* out = static_cast<wchar_t*>(buffer);
        for (size_t i = 0; i < characters.size(); ++i)
            out[i] = static_cast<wchar_t>(characters[i]);
        out[characters.size()] = 0;
        return 0;
    }
    if (IsVariableSize(code)) {
        // Size is judged before type, so a wrong code with a small buffer gives kBufferTooSmall.
        // The whole record is copied and no terminator is added.
        if (entry.mLength > size)
            return Fail(kBufferTooSmall);
        if (entry.mType != code)
            return Fail(kTypeMismatch);
        return Deliver(entry, buffer, entry.mLength);
    }
    return CheckFixed(entry, size, code, -1) != 0 ? mLastError : Deliver(entry, buffer, size);
}

int Compartment::CheckFixed(const CacheReadRecord& entry, unsigned int size, unsigned short code, int alsoAccepts)
{
    // The length must match exactly, and 0 is refused by itself because ArraySize answers 0 for a
    // bad count. alsoAccepts is -1 when there is no extra code, which no unsigned type equals.
    if (size == 0 || entry.mLength != size)
        return Fail(kTypeMismatch);
    if (entry.mType != code && entry.mType != Partner(code) && entry.mType != alsoAccepts)
        return Fail(kTypeMismatch);
    return 0;
}

int Compartment::ReadFixed(unsigned int size, unsigned short code, short tag, void* buffer, int occurrence)
{
    return GetRecordValue(size, code, tag, buffer, occurrence, nullptr);
}

int Compartment::ReadArray(short tag, int occurrence, int count, unsigned int width, unsigned short code,
                           int alsoAccepts, std::vector<unsigned char>& data)
{
    CacheReadRecord entry;
    const int error = Locate(tag, occurrence, entry);
    if (error != 0)
        return error;
    // The count must match exactly: three 4-byte elements need a 12-byte record, and asking for
    // two of them is a mismatch. The check comes before LoadData so that data is not sized for a
    // refused record.
    if (CheckFixed(entry, ArraySize(count, width), code, alsoAccepts) != 0)
        return mLastError;
    return LoadData(entry, data);
}

int Compartment::ReadText(short tag, int occurrence, QString& text)
{
    // Unlike the wide-character read, this has no caller's buffer to fit, and it leaves text alone
    // unless the read succeeds.
    CacheReadRecord entry;
    const int error = Locate(tag, occurrence, entry);
    if (error != 0)
        return error;
    if (entry.mType != kText && entry.mType != kText8)
        return Fail(kTypeMismatch);
    std::vector<unsigned char> data;
    const int loaded = LoadData(entry, data);
    if (loaded != 0)
        return loaded;
    text = entry.mType == kText ? UnitsToText(data.data(), entry.mLength) : Utf8ToText(data.data(), entry.mLength);
    return 0;
}

int Compartment::GetRecord(short tag, bool* value, int occurrence)
{
    return ReadDecoded<4>(kBool, tag, value, occurrence,
                          [](const unsigned char* data) { return LittleEndian::U32(data) != 0; });
}

int Compartment::GetRecord(short tag, short* value, int occurrence)
{
    // The low two bytes are enough to give the value back, as the append fills the upper two with
    // the sign.
    return ReadDecoded<4>(kShort, tag, value, occurrence,
                          [](const unsigned char* data) { return static_cast<short>(LittleEndian::U16(data)); });
}

int Compartment::GetRecord(short tag, int* value, int occurrence)
{
    return ReadDecoded<4>(kInt, tag, value, occurrence,
                          [](const unsigned char* data) { return static_cast<int>(LittleEndian::U32(data)); });
}

int Compartment::GetRecord(short tag, unsigned short* value, int occurrence)
{
    return ReadDecoded<4>(kUShort, tag, value, occurrence,
                          [](const unsigned char* data) { return LittleEndian::U16(data); });
}

int Compartment::GetRecord(short tag, unsigned int* value, int occurrence)
{
    return ReadDecoded<4>(kUInt2, tag, value, occurrence,
                          [](const unsigned char* data) { return LittleEndian::U32(data); });
}

int Compartment::GetRecord(short tag, double* value, int occurrence)
{
    return ReadDecoded<8>(kDouble, tag, value, occurrence,
                          [](const unsigned char* data) { return LittleEndian::F64(data); });
}

int Compartment::GetRecord(short tag, float* value, int occurrence)
{
    return ReadDecoded<4>(kFloat, tag, value, occurrence,
                          [](const unsigned char* data) { return LittleEndian::F32(data); });
}

int Compartment::GetRecord(short tag, int count, short* values, int occurrence)
{
    // Code 11, which the 16-bit append writes, holds the same bytes as 12.
    std::vector<unsigned char> data;
    const int error = ReadArray(tag, occurrence, count, 4, kIntArray, kShortArray, data);
    // With values null the tag, count and type are still checked and nothing is copied. Elements
    // lie four bytes apart, and the low 16 bits of each make the short.
    if (error == 0 && values != nullptr)
        for (int i = 0; i < count; ++i)
            values[i] = static_cast<short>(LittleEndian::U16(data.data() + 4 * i));
    return error;
}

int Compartment::GetRecord(short tag, int count, int* values, int occurrence)
{
    std::vector<unsigned char> data;
    const int error = ReadArray(tag, occurrence, count, 4, kIntArray, -1, data);
    if (error == 0 && values != nullptr)
        for (int i = 0; i < count; ++i)
            values[i] = static_cast<int>(LittleEndian::U32(data.data() + 4 * i));
    return error;
}

int Compartment::GetRecord(short tag, int count, unsigned int* values, int occurrence)
{
    std::vector<unsigned char> data;
    // A record stored as kUIntArray2 is accepted as well, through Partner.
    const int error = ReadArray(tag, occurrence, count, 4, kUIntArray, -1, data);
    if (error == 0 && values != nullptr)
        for (int i = 0; i < count; ++i)
            values[i] = LittleEndian::U32(data.data() + 4 * i);
    return error;
}

int Compartment::GetRecord(short tag, int count, double* values, int occurrence)
{
    std::vector<unsigned char> data;
    const int error = ReadArray(tag, occurrence, count, 8, kDoubleArray, -1, data);
    if (error == 0 && values != nullptr)
        for (int i = 0; i < count; ++i)
            values[i] = LittleEndian::F64(data.data() + 8 * i);
    return error;
}

int Compartment::GetRecord(short tag, int count, float* values, int occurrence)
{
    std::vector<unsigned char> data;
    const int error = ReadArray(tag, occurrence, count, 4, kFloatArray, -1, data);
    if (error == 0 && values != nullptr)
        for (int i = 0; i < count; ++i)
            values[i] = LittleEndian::F32(data.data() + 4 * i);
    return error;
}

int Compartment::GetRecord(short tag, int capacity, char* text, int occurrence)
{
    // The bytes come as stored: a terminator is there just when the record holds one. A capacity
    // of 0 or less becomes size 0 and fails, as indexed records have at least one byte.
    return GetRecordValue(capacity > 0 ? static_cast<unsigned int>(capacity) : 0u, kText8, tag, text, occurrence);
}

int Compartment::GetRecord(short tag, int capacity, wchar_t* text, int occurrence)
{
    // Capacity is in characters and GetRecordValue wants bytes. The 64-bit product is capped so
    // that a huge capacity does not wrap to a small size.
    const unsigned int size =
        capacity > 0 ? static_cast<unsigned int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(capacity) *
                                                                             sizeof(wchar_t),
                                                                         0xFFFFFFFFu))
                     : 0u;
    return GetRecordValue(size, kText, tag, text, occurrence);
}

int Compartment::ReadTextInto(short tag, ZString* text, int occurrence, bool pointerForm)
{
    // Both forms return 0 for a text of 4096 characters or more, but differ in mLastError: the
    // reference form leaves kBufferTooSmall there, the pointer form sets 0. A shorter text leaves
    // mLastError as it was.
    QString read;
    const int error = ReadText(tag, occurrence, read);
    if (error != 0)
        return error;
    // A text that would not have fitted the working buffer is read whole all
    // the same; the reference form keeps the report of the first attempt.
    if (static_cast<unsigned int>(read.size()) + 1 > kTextWorkingCharacters)
        mLastError = pointerForm ? 0 : static_cast<int>(kBufferTooSmall);
    if (text != nullptr)
        text->mString = read;
    return 0;
}

int Compartment::GetRecord(short tag, ZString& text, int occurrence)
{
    return ReadTextInto(tag, &text, occurrence, false);
}

int Compartment::GetRecord(short tag, ZString* text, int occurrence)
{
    return ReadTextInto(tag, text, occurrence, true);
}

int Compartment::GetRecord(short tag, int capacity, unsigned char* bytes, int occurrence, int* length)
{
    // Passing length picks the code as well as reporting a size. With it, the buffer may be larger
    // than the record; without it, capacity must equal the record's length. A record written in
    // one form is a type mismatch in the other.
    const unsigned int size = capacity > 0 ? static_cast<unsigned int>(capacity) : 0u;
    return GetRecordValue(size, length != nullptr ? kBytesWithLength : kBytes, tag, bytes, occurrence, length);
}

namespace {

// Colour, rectangle and data-value reads: the value must take its whole
// record; 3 is answered then, not stored.
template <typename Value>
int ReadWholeValue(Compartment& c, short tag, Value& value, int occurrence, unsigned int bufferSize,
                   unsigned short code)
{
    // A stored value longer than bufferSize already fails in GetRecordValue. OpenFromBuffer
    // answers how much it took, so a 12-byte record of which it used 10 is a mismatch.
    std::vector<unsigned char> buffer(bufferSize);
    int length = 0;
    const int error = c.GetRecordValue(bufferSize, code, tag, buffer.data(), occurrence, &length);
    if (error != 0)
        return error;
    return value.OpenFromBuffer(buffer.data(), length) == length ? 0 : static_cast<int>(Compartment::kTypeMismatch);
}

} // namespace

int Compartment::GetRecord(short tag, ZColor& color, int occurrence)
{
    return ReadWholeValue(*this, tag, color, occurrence, kValueBufferSize, kColor);
}

int Compartment::GetRecord(short tag, ZColor* color, int occurrence)
{
    // A null target still has the record read and checked, into the scratch value, and the caller
    // gets the status.
    ZColor scratch;
    return ReadWholeValue(*this, tag, color != nullptr ? *color : scratch, occurrence, kValueBufferSize, kColor);
}

int Compartment::GetRecord(short tag, ZRect& rect, int occurrence)
{
    return ReadWholeValue(*this, tag, rect, occurrence, kRectBufferSize, kRect);
}

int Compartment::GetRecord(short tag, ZRect* rect, int occurrence)
{
    ZRect scratch;
    return ReadWholeValue(*this, tag, rect != nullptr ? *rect : scratch, occurrence, kRectBufferSize, kRect);
}

int Compartment::GetRecord(short tag, ZDataValueImport& value, int occurrence)
{
    return ReadWholeValue(*this, tag, value, occurrence, kValueBufferSize, kDataValue);
}

int Compartment::GetRecord(short tag, ZDataValueImport* value, int occurrence)
{
    ZDataValueImport scratch;
    return ReadWholeValue(*this, tag, value != nullptr ? *value : scratch, occurrence, kValueBufferSize,
                          kDataValue);
}

int Compartment::GetRecord(short tag, Compartment** child, int occurrence)
{
    // Cleared first so that the failures below leave a null child. On success the caller owns the
    // new Compartment; with a null child it is opened, checked and deleted again.
    if (child != nullptr)
        *child = nullptr;
    CacheReadRecord entry;
    const int error = Locate(tag, occurrence, entry);
    if (error != 0)
        return error;
    if (entry.mType != kCompartment)
        return Fail(kTypeMismatch);
    // Called for its seek, not for bytes: it puts the file at the nested header, where Initialize
    // starts reading.
    if (Deliver(entry, nullptr, 0) != 0)
        return mLastError;
    auto* opened = new Compartment;
    // The child's own length must be its record's.
    if (opened->Initialize(mFile.get()) != 0 || opened->mLength != entry.mLength) {
        delete opened;
        return Fail(kFileError);
    }
    if (child != nullptr)
        *child = opened;
    else
        delete opened;
    return 0;
}

int Compartment::GetRecord(short tag, ZImage** image, int occurrence)
{
    if (image == nullptr)
        return mLastError;
    *image = nullptr;
    // An image is a nested compartment: tag 1 holds the extension, tag 2 the byte count and tag 3
    // the bytes. The child is needed just here and is deleted before the final return.
    Compartment* child = nullptr;
    if (GetRecord(tag, &child, occurrence) != 0 || child == nullptr)
        return mLastError;
    ZString extension;
    // An extension that cannot be read is not an error by itself; the image is then made with an
    // empty one.
    if (child->GetRecord(1, extension) != 0)
        extension.mString.clear();
    unsigned char countBytes[4];
    unsigned int count = 0;
    // Asking for kUInt2 also finds a count stored as kUInt, through Partner. A failure leaves
    // count at 0, which then makes present false.
    if (child->GetRecordValue(4, kUInt2, 2, countBytes, 1, nullptr) == 0)
        count = LittleEndian::U32(countBytes);
    // The count must be the length of the bytes record before a buffer of
    // that size is made.
    CacheReadRecord bytesEntry;
    const bool present = count > 0 && child->Locate(3, 1, bytesEntry) == 0 && bytesEntry.mLength == count &&
                         bytesEntry.mType == kImageBytes;
    std::vector<char> bytes;
    if (present) {
        bytes.resize(count);
        if (child->GetRecordValue(count, kImageBytes, 3, bytes.data(), 1, nullptr) == 0) {
            // From here the caller owns the image. The pointer is set before the bytes are
            // accepted, so it can be non-null together with an error and still has to be freed.
            auto* made = new ZImage;
            *image = made;
            if (!made->SetImageFileBuffer(bytes.data(), count, extension))
                mLastError = kFileError;
        } else {
            mLastError = kFileError;
        }
    } else {
        mLastError = kFileError;
    }
    delete child;
    return mLastError;
}

// ---------------------------------------------------------------- appends

int Compartment::WriteRecord(unsigned int length, unsigned short code, short tag, const void* data)
{
    if (IsBlocking(mLastError))
        return mLastError;
    if (mFile == nullptr)
        return Fail(kFileError);
    // Computed in 64 bits, so that a large length cannot wrap past the limit check.
    const std::int64_t grown = static_cast<std::int64_t>(mDataStart) + mLength + COMPARTMENT_RECORD_HEADER_SIZE +
                               length;
    // Order and widths are those LoadFromFile decodes: four bytes of length, two of code, two of
    // tag. They go to the file's current position, as there is no seek here.
    if (mFile->Write(length) != 0 || mFile->Write(code) != 0 || mFile->Write(tag) != 0)
        return Fail(kFileError);
    unsigned int written = 0;
    if (length == 0 || data == nullptr || grown > kMaximumFileSize ||
        mFile->Write(data, length, &written) != 0 || written != length)
        return Fail(kFileError);
    // Grown after the data is out, so a failed append is not counted. The new length stays in
    // memory until Finalize or CopyToFile writes it to the header. A 4-byte value takes an empty
    // compartment from 5 to 17.
    mLength += length + COMPARTMENT_RECORD_HEADER_SIZE;
    return 0;
}

int Compartment::AddRecord(short tag, bool value)
{
    unsigned char data[4];
    LittleEndian::PutU32(data, value ? 1u : 0u);
    return WriteRecord(4, kBool, tag, data);
}

int Compartment::AddRecord(short tag, short value)
{
    unsigned char data[4];
    // Widened with its sign to four bytes, the size the matching read expects: -2 goes out as FE
    // FF FF FF, whose low half 0xFFFE is -2 again.
    LittleEndian::PutU32(data, static_cast<std::uint32_t>(static_cast<std::int32_t>(value)));
    return WriteRecord(4, kShort, tag, data);
}

int Compartment::AddRecord(short tag, int value)
{
    unsigned char data[4];
    LittleEndian::PutU32(data, static_cast<std::uint32_t>(value));
    return WriteRecord(4, kInt, tag, data);
}

int Compartment::AddRecord(short tag, unsigned short value)
{
    unsigned char data[4];
    LittleEndian::PutU32(data, value);
    return WriteRecord(4, kUShort, tag, data);
}

int Compartment::AddRecord(short tag, unsigned int value)
{
    unsigned char data[4];
    // Stored under kUInt, while the matching read asks for kUInt2; Partner pairs the two codes.
    LittleEndian::PutU32(data, value);
    return WriteRecord(4, kUInt, tag, data);
}

int Compartment::AddRecord(short tag, double value)
{
    unsigned char data[8];
    LittleEndian::PutF64(data, value);
    return WriteRecord(8, kDouble, tag, data);
}

int Compartment::AddRecord(short tag, float value)
{
    unsigned char data[4];
    LittleEndian::PutF32(data, value);
    return WriteRecord(4, kFloat, tag, data);
}

int Compartment::AddRecord(short tag, int count, const char* bytes)
{
    // No terminator is added; count has to include one if the reader needs it. Zero or a negative
    // count becomes length 0, which WriteRecord refuses.
    return WriteRecord(count > 0 ? static_cast<unsigned int>(count) : 0u, kText8, tag, bytes);
}

namespace {

std::vector<unsigned char> TextRecord(const QString& text)
{
    // One extra zero unit ends the text, so "ab" takes six bytes. An empty text still takes two,
    // which matters because WriteRecord refuses a record of length 0.
    std::vector<unsigned char> data(2 * (static_cast<size_t>(text.size()) + 1), 0);
    for (int i = 0; i < text.size(); ++i)
        LittleEndian::PutU16(data.data() + 2 * i, text.at(i).unicode());
    return data;
}

template <typename T, typename Encode>
std::vector<unsigned char> ArrayRecord(int count, const T* values, unsigned int width, Encode encode)
{
    std::vector<unsigned char> data;
    // An empty result stands for refused input; the callers pass it on as length 0 with null data,
    // and WriteRecord turns that into an error.
    if (count <= 0 || values == nullptr || ArraySize(count, width) == 0)
        return data;
    data.resize(static_cast<size_t>(count) * width);
    for (int i = 0; i < count; ++i)
        encode(data.data() + static_cast<size_t>(i) * width, values[i]);
    return data;
}

} // namespace

int Compartment::AddRecord(short tag, const wchar_t* text)
{
    // A character past 16 bits is written as its surrogate pair, not cut.
    const QString value = text != nullptr ? ZString::FromWide(text, static_cast<int>(std::wcslen(text))) : QString();
    // A null text is stored as an empty one, two zero bytes, rather than refused.
    const std::vector<unsigned char> data = TextRecord(value);
    return WriteRecord(static_cast<unsigned int>(data.size()), kText, tag, data.data());
}

int Compartment::AddRecord(short tag, const ZString& text)
{
    const std::vector<unsigned char> data = TextRecord(text.mString);
    return WriteRecord(static_cast<unsigned int>(data.size()), kText, tag, data.data());
}

int Compartment::AddRecord(short tag, int count, const short* values)
{
    // Each short is widened to four bytes, so three take 12; that is the width the 16-bit array
    // read asks for.
    const auto data = ArrayRecord(count, values, 4, [](unsigned char* p, short v) {
        LittleEndian::PutU32(p, static_cast<std::uint32_t>(static_cast<std::int32_t>(v)));
    });
    return WriteRecord(static_cast<unsigned int>(data.size()), kShortArray, tag, data.empty() ? nullptr : data.data());
}

int Compartment::AddRecord(short tag, int count, const int* values)
{
    const auto data = ArrayRecord(count, values, 4,
                                  [](unsigned char* p, int v) { LittleEndian::PutU32(p, static_cast<std::uint32_t>(v)); });
    return WriteRecord(static_cast<unsigned int>(data.size()), kIntArray, tag, data.empty() ? nullptr : data.data());
}

int Compartment::AddRecord(short tag, int count, const double* values)
{
    const auto data =
        ArrayRecord(count, values, 8, [](unsigned char* p, double v) { LittleEndian::PutF64(p, v); });
    return WriteRecord(static_cast<unsigned int>(data.size()), kDoubleArray, tag,
                       data.empty() ? nullptr : data.data());
}

int Compartment::AddRecord(short tag, int count, const float* values)
{
    const auto data = ArrayRecord(count, values, 4, [](unsigned char* p, float v) { LittleEndian::PutF32(p, v); });
    return WriteRecord(static_cast<unsigned int>(data.size()), kFloatArray, tag, data.empty() ? nullptr : data.data());
}

int Compartment::AddRecord(short tag, int count, const unsigned char* bytes, bool withLength)
{
    // withLength has to agree with the later read: pass true for a record that will be fetched
    // with a length pointer.
    return WriteRecord(count > 0 ? static_cast<unsigned int>(count) : 0u, withLength ? kBytesWithLength : kBytes,
                       tag, bytes);
}

int Compartment::AddRecord(short tag, const ZColor& color)
{
    std::vector<unsigned char> buffer(kValueBufferSize);
    const int size = color.SaveToBuffer(buffer.data(), static_cast<int>(buffer.size()));
    // Nothing was encoded. The error is returned but not kept in mLastError, so later calls are
    // not affected.
    if (size <= 0)
        return kTypeMismatch;
    return WriteRecord(static_cast<unsigned int>(size), kColor, tag, buffer.data());
}

int Compartment::AddRecord(short, const ZRect&)
{
    // Rectangles have no write form: nothing is written.
    return kTypeMismatch;
}

int Compartment::AddRecord(short tag, const ZDataValueImport& value)
{
    std::vector<unsigned char> buffer(kValueBufferSize);
    const int size = value.SaveToBuffer(buffer.data(), static_cast<int>(buffer.size()));
    if (size <= 0)
        return kTypeMismatch;
    return WriteRecord(static_cast<unsigned int>(size), kDataValue, tag, buffer.data());
}

int Compartment::AddRecord(short, ZImage& image)
{
    if (IsBlocking(mLastError))
        return mLastError;
    // An image yields no bytes to write: the append fails and writes nothing.
    unsigned int count = 0;
    ZString extension;
    image.GetImageFileBuffer(count, extension);
    return Fail(kFileError);
}

int Compartment::CopyBytes(File* from, std::int64_t start, std::int64_t count, File* to)
{
    // start is held against the limit before the cast to int, and a seek that lands elsewhere
    // counts as a failure.
    if (from == nullptr || to == nullptr || start > kMaximumFileSize ||
        from->SetFilePointer(static_cast<int>(start), 0) != start)
        return kFileError;
    std::vector<unsigned char> chunk(kAppendChunk);
    while (count > 0) {
        const unsigned int n = static_cast<unsigned int>(std::min<std::int64_t>(count, kAppendChunk));
        unsigned int got = 0;
        // A short read is accepted and the loop asks for the rest; a read that brings nothing ends
        // it, and the remaining count then decides the result. With full reads, 2500 bytes go as
        // 1024, 1024 and 452.
        if (from->Read(chunk.data(), n, &got) != 0 || got == 0)
            break;
        unsigned int put = 0;
        if (to->Write(chunk.data(), got, &put) != 0 || put != got)
            return kFileError;
        count -= got;
    }
    from->ClearEndOfFile();
    return count == 0 ? 0 : kFileError;
}

int Compartment::AddRecord(short tag, Compartment* child)
{
    if (child == nullptr)
        return Fail(kNoCompartment);
    // The child's blocking error becomes the parent's, so a child that failed is not stored and
    // the parent's later appends stop too.
    if (IsBlocking(child->mLastError))
        mLastError = child->mLastError;
    if (IsBlocking(mLastError))
        return mLastError;
    if (mFile == nullptr || child->mFile == nullptr)
        return Fail(kFileError);
    // Has to precede the copy: appends grow the child's length in memory alone, and its file would
    // otherwise still carry the old one in the header.
    child->Finalize();
    // The append seeks to the compartment's end itself, since earlier reads may have moved the
    // file. The child stays the caller's; its bytes are copied.
    const std::int64_t end = static_cast<std::int64_t>(mDataStart) - COMPARTMENT_HEADER_SIZE + mLength;
    const std::int64_t grown = end + COMPARTMENT_RECORD_HEADER_SIZE + child->mLength;
    if (grown > kMaximumFileSize || mFile->SetFilePointer(static_cast<int>(end), 0) != end)
        return Fail(kFileError);
    if (mFile->Write(child->mLength) != 0 || mFile->Write(static_cast<unsigned short>(kCompartment)) != 0 ||
        mFile->Write(tag) != 0)
        return Fail(kFileError);
    // Exactly the child's compartment, which an emptied child's file may
    // outlast.
    const std::int64_t childStart = static_cast<std::int64_t>(child->mDataStart) - COMPARTMENT_HEADER_SIZE;
    if (CopyBytes(child->mFile.get(), childStart, child->mLength, mFile.get()) != 0)
        return Fail(kFileError);
    // A child of length 17 takes an empty parent from 5 to 5 + 17 + 8 = 30.
    mLength += child->mLength + COMPARTMENT_RECORD_HEADER_SIZE;
    return 0;
}

// ---------------------------------------------------------------- other

void Compartment::Finalize()
{
    // Takes effect once; Empty is what lets it run again. A file that is not writable keeps its
    // header as it is.
    if (mFile == nullptr || mFinalized || !mFile->IsWritable())
        return;
    if (mWholeFile) {
        // A named file holds this compartment from the mark onwards, so the file's size without
        // the mark is the length: 30 bytes and no mark give 30.
        const int mark = mFile->GetFileEncodingLength();
        mFile->SetFilePointer(mark, 0);
        mFile->Write(static_cast<unsigned int>(mFile->GetFileSize() - mark));
        mFile->Flush();
        mFile->SetFilePointer(0, 0);
    } else {
        // This compartment may start further into its file or be shorter than it, so mLength is
        // written instead of the file's size. The position is left just after the length field.
        mFile->SetFilePointer(static_cast<int>(mDataStart - COMPARTMENT_HEADER_SIZE), 0);
        mFile->Write(mLength);
        mFile->Flush();
    }
    mFinalized = true;
}

// Used by the tests; nothing in the core calls it.
int Compartment::Empty()
{
    if (mFile == nullptr)
        return kNoCompartment;
    // Refuses a compartment that does not start at the front of its file, such as a nested one,
    // because moving the end of the file would affect the data around it.
    const std::uint32_t start = static_cast<std::uint32_t>(mFile->GetFileEncodingLength()) + COMPARTMENT_HEADER_SIZE;
    if (mDataStart != start)
        return kNoCompartment;
    mLength = COMPARTMENT_HEADER_SIZE;
    // Even a blocking error is forgotten, and mFinalized is dropped with it, so the compartment
    // can be filled and finalised afresh.
    mLastError = 0;
    mFinalized = false;
    mIndex.clear();
    mFile->SetEndOfFile(static_cast<int>(mDataStart));
    mFile->SetFilePointer(static_cast<int>(mDataStart), 0);
    return 0;
}

unsigned char* Compartment::GetMemoryCopy(int* count)
{
    if (count != nullptr)
        *count = 0;
    if (mFile == nullptr)
        return nullptr;
    const int mark = mFile->GetFileEncodingLength();
    const std::int64_t size = mFile->GetFileSize() - mark;
    if (size <= 0 || size > kMaximumFileSize)
        return nullptr;
    // Allocated with new[], so the caller has to release it with delete[]. The read below also
    // moves the file's position.
    auto* bytes = new unsigned char[static_cast<size_t>(size)];
    mFile->SetFilePointer(mark, 0);
    unsigned int got = 0;
    mFile->Read(bytes, static_cast<unsigned int>(size), &got);
    // The length field is set in the copy alone, so the bytes carry their full size even if
    // Finalize has not run.
    if (size >= 4)
        LittleEndian::PutU32(bytes, static_cast<std::uint32_t>(size));
    if (count != nullptr)
        *count = static_cast<int>(got);
    return bytes;
}

// Part of the record file's write operations; the importer only reads, so nothing copies.
int Compartment::CopyToFile(File* destination)
{
    if (mFile == nullptr)
        return kNoCompartment;
    // The header must carry the current length before the bytes are copied. Unlike Finalize, this
    // is done on each call. Failures in this method are returned without being kept in mLastError.
    mFile->SetFilePointer(static_cast<int>(mDataStart - COMPARTMENT_HEADER_SIZE), 0);
    mFile->Write(mLength);
    mFile->Flush();
    if (mFile->GetLastError() != 0)
        return kNoCompartment;
    // The data is already in the destination; just the position moves.
    if (destination == mFile.get()) {
        mFile->SetFilePointer(0, 2);
        return 0;
    }
    const std::int64_t start =
        std::max<std::int64_t>(0, static_cast<std::int64_t>(mDataStart) - COMPARTMENT_HEADER_SIZE -
                                      mFile->GetFileEncodingLength());
    if (destination == nullptr || mFile->SetFilePointer(static_cast<int>(start), 0) != start)
        return kNoCompartment;
    std::vector<unsigned char> chunk(kAppendChunk);
    for (;;) {
        unsigned int got = 0;
        const int error = mFile->Read(chunk.data(), kAppendChunk, &got);
        // The one successful way out of the loop: copying goes on until the file reports its end,
        // not for mLength bytes.
        if (error == File::kEndOfFile)
            return 0;
        if (error != 0)
            return kNoCompartment;
        unsigned int put = 0;
        if (destination->Write(chunk.data(), got, &put) != 0 || put != got)
            return kNoCompartment;
    }
}

int Compartment::GetFilePostion() const
{
    const int mark = mFile != nullptr ? mFile->GetFileEncodingLength() : 0;
    // Offset of the header counted from after the encoding mark: 0 for a compartment at the front,
    // and 13 for a nested one with data at 18 and no mark.
    return static_cast<int>(mDataStart) - mark - static_cast<int>(COMPARTMENT_HEADER_SIZE);
}

// Part of the record file's compartment operations; nothing calls it today.
void Compartment::AssumeCompartmentIdentity(Compartment* other)
{
    if (other == nullptr || other == this)
        return;
    // Ownership of the file moves over; the other compartment is left without one, so its reads
    // then fail in Locate.
    mFile = std::move(other->mFile);
    mWholeFile = other->mWholeFile;
    mLength = other->mLength;
    mType = other->mType;
    mDataStart = other->mDataStart;
    mLastError = other->mLastError;
    // The entries stay valid here because they hold positions in the file that has just been taken
    // over.
    mIndex = other->mIndex;
    // The other one no longer has a file to finalise.
    other->mWholeFile = false;
}
