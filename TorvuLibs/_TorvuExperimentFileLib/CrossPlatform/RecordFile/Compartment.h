#pragma once

#include "RecordFile/File.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class ZColor;
class ZDataValueImport;
class ZImage;
class ZRect;
class ZString;

// One entry of a compartment's record index. Data of at most 32 bytes (not a
// compartment) is kept in the entry; otherwise the entry notes where the data
// lies. Equal consecutive short records fold into one entry.
class CacheReadRecord
{
public:
    static constexpr std::uint32_t kInlineSize = 32;

    // Reads one record header at the file's position and keeps or skips the
    // data; false at the end of the file, on a read failure, for a zero
    // length, or for a record that runs past limit (an absolute position).
    bool LoadFromFile(File* file, std::int64_t limit = INT64_MAX);
    // At most size bytes of the data; false when fewer were there.
    bool GetRecordData(File* file, void* buffer, unsigned int size) const;
    bool Match(const CacheReadRecord& other) const;
    void CountDuplicate(std::int64_t positionAfter);
    // Element occurrence (1 for the first) of a folded run.
    bool FindDuplicateIndex(int occurrence, CacheReadRecord& element) const;

    bool IsInline() const { return mLength <= kInlineSize && mType != kCompartmentType && mDuplicates == 0; }
    std::int64_t DataPosition() const;
    void SetDataPosition(std::int64_t position);
    // Occurrences the entry answers.
    std::int64_t Occurrences() const { return static_cast<std::int64_t>(mDuplicates) + 1; }

    static constexpr std::uint16_t kCompartmentType = 18;

    std::uint32_t mLength = 0;
    std::uint16_t mType = 0;
    std::int16_t mTag = 0;
    unsigned char mData[kInlineSize] = {};
    std::uint32_t mDuplicates = 0;
};

// One compartment of a record file: a length-prefixed run of tagged, typed
// records, some of which hold compartments. Reads answer 0 or an error code
// and keep the last error; 1, 3 and -1 block every later read and append
// until ClearError, 101 to 105 only report. A child read out of a compartment
// shares its file and is deleted before it.
class Compartment
{
public:
    static constexpr std::uint32_t COMPARTMENT_HEADER_SIZE = 5;
    static constexpr std::uint32_t COMPARTMENT_RECORD_HEADER_SIZE = 8;

    enum Error {
        kNoError = 0,
        kFileError = 1,
        kTypeMismatch = 3,
        kNoSuchTag = 101,
        kNoSuchOccurrence = 102,
        kBufferTooSmall = 104,
        kReadAborted = 105,
        kNoCompartment = -1,
    };

    enum TypeCode : std::uint16_t {
        kBool = 0,
        kShort = 1,
        kInt = 2,
        kInt2 = 3,
        kUShort = 4,
        kUInt = 5,
        kUInt2 = 6,
        kDouble = 7,
        kText8 = 9,
        kText = 10,
        kShortArray = 11,
        kIntArray = 12,
        kIntArray2 = 13,
        kUIntArray2 = 15,
        kUIntArray = 16,
        kDoubleArray = 17,
        kCompartment = 18,
        kBytes = 19,
        kFloat = 20,
        kFloatArray = 21,
        kDataValue = 22,
        kImageBytes = 23,
        kColor = 24,
        kRect = 25,
        kBytesWithLength = 26,
    };

    Compartment();
    ~Compartment();
    Compartment(const Compartment&) = delete;
    Compartment& operator=(const Compartment&) = delete;

    // A new, empty compartment for writing in a temporary file.
    int Initialize(char type, bool flag);
    // By path, for writing (whole file) or reading.
    int Initialize(const QString& path, bool write);
    // A copy of the bytes in a temporary file, then indexed.
    int Initialize(unsigned char* bytes, unsigned int count);
    // The bytes themselves, read in memory (no temporary file), then indexed;
    // for reading only.
    int Initialize(std::vector<unsigned char>&& bytes);
    // The compartment at the parent file's position, on its handle.
    int Initialize(File* parent);
    // A copy of another compartment in a temporary file.
    int Initialize(Compartment* source);

    int GetRecord(short tag, bool* value, int occurrence = 1);
    int GetRecord(short tag, short* value, int occurrence = 1);
    int GetRecord(short tag, int* value, int occurrence = 1);
    int GetRecord(short tag, unsigned short* value, int occurrence = 1);
    int GetRecord(short tag, unsigned int* value, int occurrence = 1);
    int GetRecord(short tag, double* value, int occurrence = 1);
    int GetRecord(short tag, float* value, int occurrence = 1);
    int GetRecord(short tag, int count, short* values, int occurrence = 1);
    int GetRecord(short tag, int count, int* values, int occurrence = 1);
    int GetRecord(short tag, int count, unsigned int* values, int occurrence = 1);
    int GetRecord(short tag, int count, double* values, int occurrence = 1);
    int GetRecord(short tag, int count, float* values, int occurrence = 1);
    // At most capacity bytes of 8-bit text; no terminator added.
    int GetRecord(short tag, int capacity, char* text, int occurrence = 1);
    // Capacity in characters, the terminator included.
    int GetRecord(short tag, int capacity, wchar_t* text, int occurrence = 1);
    int GetRecord(short tag, ZString& text, int occurrence = 1);
    // A null text only tells whether the record reads as text.
    int GetRecord(short tag, ZString* text, int occurrence = 1);
    // With length: code 26, at most capacity bytes; without: code 19, exactly.
    int GetRecord(short tag, int capacity, unsigned char* bytes, int occurrence = 1, int* length = nullptr);
    int GetRecord(short tag, ZColor& color, int occurrence = 1);
    int GetRecord(short tag, ZColor* color, int occurrence = 1);
    int GetRecord(short tag, ZRect& rect, int occurrence = 1);
    int GetRecord(short tag, ZRect* rect, int occurrence = 1);
    int GetRecord(short tag, ZDataValueImport& value, int occurrence = 1);
    int GetRecord(short tag, ZDataValueImport* value, int occurrence = 1);
    int GetRecord(short tag, Compartment** child, int occurrence = 1);
    int GetRecord(short tag, ZImage** image, int occurrence = 1);

    int GetRecordValue(unsigned int size, unsigned short code, short tag, void* buffer, int occurrence = 1,
                       int* length = nullptr);

    // How many occurrences of the tag the compartment holds: a walk over a
    // count read from the file ends there.
    int GetOccurrenceCount(short tag);

    int AddRecord(short tag, bool value);
    int AddRecord(short tag, short value);
    int AddRecord(short tag, int value);
    int AddRecord(short tag, unsigned short value);
    int AddRecord(short tag, unsigned int value);
    int AddRecord(short tag, double value);
    int AddRecord(short tag, float value);
    int AddRecord(short tag, int count, const char* bytes);
    int AddRecord(short tag, const wchar_t* text);
    int AddRecord(short tag, const ZString& text);
    int AddRecord(short tag, int count, const short* values);
    int AddRecord(short tag, int count, const int* values);
    int AddRecord(short tag, int count, const double* values);
    int AddRecord(short tag, int count, const float* values);
    int AddRecord(short tag, int count, const unsigned char* bytes, bool withLength);
    int AddRecord(short tag, const ZColor& color);
    int AddRecord(short tag, const ZRect& rect);
    int AddRecord(short tag, const ZDataValueImport& value);
    int AddRecord(short tag, Compartment* child);
    int AddRecord(short tag, ZImage& image);

    int WriteRecord(unsigned int length, unsigned short code, short tag, const void* data);

    void Finalize();
    int Empty();
    // The file after its mark, the first four bytes overwritten with the
    // size; freed with delete[].
    // Part of the operations this class offers; only the tests call it today.
    unsigned char* GetMemoryCopy(int* count);
    int CopyToFile(File* destination);
    // Part of the operations this class offers; only the tests call it today.
    int GetFilePostion() const;
    void AssumeCompartmentIdentity(Compartment* other);

    int GetLastError() const { return mLastError; }
    void SetLastError(int error) { mLastError = error; }
    std::uint32_t GetLength() const { return mLength; }
    // Part of the operations this class offers; only the tests call it today.
    File* GetFile() const { return mFile.get(); }
    // Read by the tests; the core never asks.
    const std::vector<CacheReadRecord>& GetIndex() const { return mIndex; }

    static bool IsBlocking(int error) { return error != 0 && error < 100; }
    // Files are handled with signed 32-bit positions.
    static constexpr std::int64_t kMaximumFileSize = 0x7FFFFFFF;

private:
    int CacheReadRecords();
    int FindCachedRecord(short tag, int occurrence, CacheReadRecord& found);
    // Blocking test and lookup; the found entry or the stored error.
    int Locate(short tag, int occurrence, CacheReadRecord& found);
    int Fail(int error);
    int Deliver(const CacheReadRecord& entry, void* buffer, unsigned int size);
    int LoadData(const CacheReadRecord& entry, std::vector<unsigned char>& data);
    // Exact length and the asked code, its partner or alsoAccepts; else 3.
    int CheckFixed(const CacheReadRecord& entry, unsigned int size, unsigned short code, int alsoAccepts);
    int ReadFixed(unsigned int size, unsigned short code, short tag, void* buffer, int occurrence);
    // A fixed-size record, decoded into *value when it reads.
    template <unsigned int Size, typename T, typename Decode>
    int ReadDecoded(unsigned short code, short tag, T* value, int occurrence, Decode decode)
    {
        unsigned char data[Size];
        const int error = ReadFixed(Size, code, tag, data, occurrence);
        if (error == 0 && value != nullptr)
            *value = decode(data);
        return error;
    }
    int ReadArray(short tag, int occurrence, int count, unsigned int width, unsigned short code, int alsoAccepts,
                  std::vector<unsigned char>& data);
    // The whole text of a code 10 or 9 record.
    int ReadText(short tag, int occurrence, QString& text);
    int ReadTextInto(short tag, ZString* text, int occurrence, bool pointerForm);
    int OpenHeader();
    int CopyBytes(File* from, std::int64_t start, std::int64_t count, File* to);

    std::unique_ptr<File> mFile;
    bool mWholeFile = false;
    std::uint32_t mLength = COMPARTMENT_HEADER_SIZE;
    unsigned char mType = 0;
    std::uint32_t mDataStart = COMPARTMENT_HEADER_SIZE;
    int mLastError = 0;
    bool mFinalized = false;
    std::vector<CacheReadRecord> mIndex;
};
