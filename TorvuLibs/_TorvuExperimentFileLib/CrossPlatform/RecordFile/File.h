#pragma once

#include <QString>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

// A C stream with an optional encoding mark at its start, little-endian
// integer reads and writes, and a last error that, once set, makes every
// later operation return it. A file made without a path is a temporary file
// of the system's temporary folder that is deleted with the object; a file
// made from bytes reads them where they are, read-only.
class File
{
public:
    enum FileEncoding {
        FILE_ENCODING_NONE = 0,
        FILE_ENCODING_UTF16_LITTLE_ENDIAN = 1,
        FILE_ENCODING_UTF16_BIG_ENDIAN = 2,
        FILE_ENCODING_UTF8 = 3,
    };

    static constexpr std::uint16_t FILE_MARK_UNICODE = 0xFEFF;
    static constexpr std::uint16_t FILE_MARK_UNICODE_BIG_ENDIAN = 0xFFFE;
    static constexpr std::uint16_t FILE_MARK_UTF8_TWO_BYTES = 0xBBEF;
    static constexpr std::uint8_t FILE_MARK_UTF8_ONE_BYTE = 0xBF;

    // Error codes.
    static constexpr int kBusy = 1;
    static constexpr int kReadOnly = 2;
    static constexpr int kNotFound = 3;
    static constexpr int kAccessDenied = 4;
    static constexpr int kEndOfFile = 5;
    static constexpr int kExists = 8;
    static constexpr int kFailure = -1;

    File();
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // path, update, write mark, writable, encoding to write, prefix of a
    // temporary name (an empty path makes a temporary file).
    int Initialize(const QString& path, bool update, bool writeMark, bool writable, FileEncoding encoding,
                   const QString& tempPrefix);
    // Reads the bytes in memory, without a copy; read-only.
    int Initialize(std::vector<unsigned char>&& bytes);
    // Shares the other file's handle without owning it.
    int Initialize(File* other);
    int Close();

    int Read(void* buffer, unsigned int count, unsigned int* delivered = nullptr);
    int Write(const void* buffer, unsigned int count, unsigned int* written = nullptr);
    int Read(short* value);
    int Read(unsigned short* value);
    int Read(int* value);
    int Read(unsigned int* value);
    int Write(short value);
    int Write(unsigned short value);
    int Write(int value);
    int Write(unsigned int value);

    int Flush();
    // origin 0 start, 1 current, 2 end; answers the new position, or the
    // stored error without moving.
    int SetFilePointer(int offset, unsigned int origin);
    // The position, or -1 without a handle.
    std::int64_t GetPosition() const;
    int SetEndOfFile(int offset);
    int SetStartOfFileData();
    int GetFileEncodingLength() const;
    std::int64_t GetFileSize() const;
    int ReadFileEncoding();
    int WriteFileEncoding();
    int SetLastErrorAndMessage(int systemError);

    int GetLastError() const { return mLastError; }
    // Only the compartment clears an end of file.
    void ClearEndOfFile();
    // An integer cut by the end of the file.
    int SetEndOfFileError() { return mLastError = kEndOfFile; }
    bool IsWritable() const { return mWritable; }
    // Offered with the file's interface; only the tests read the path.
    bool IsOpen() const { return mHandle != nullptr || mMemory != nullptr; }
    const QString& GetPath() const { return mPath; }
    // Read by the tests; the core never asks.
    FileEncoding GetEncoding() const { return mEncoding; }

private:
    int CreateTemporary(const QString& prefix);

    bool mTemporary = false;
    bool mWritable = false;
    QString mPath;
    bool mHasMark = false;
    std::FILE* mHandle = nullptr;
    bool mBorrowed = false;
    int mLastError = 0;
    FileEncoding mEncoding = FILE_ENCODING_NONE;
    // The bytes of a file in memory and its position, shared with the files
    // that borrow it as they share a handle; null for a file on disk.
    struct Memory
    {
        std::vector<unsigned char> bytes;
        std::int64_t position = 0;
    };
    std::shared_ptr<Memory> mMemory;
};
