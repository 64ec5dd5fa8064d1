#pragma once

#include <cstdint>
#include <cstdio>

// Little-endian typed values, zero-terminated strings and tagged blocks over a
// buffered file or over a memory block the caller owns (never copied or
// freed here). Reads in memory mode never pass the end of the block.
//
// A tagged block is a 16-bit tag, a length (32 bits when the tag has bit 15
// set, else 16 bits) and the contents the length counts.
class MyFile
{
public:
    MyFile();
    ~MyFile();
    MyFile(const MyFile&) = delete;
    MyFile& operator=(const MyFile&) = delete;

    bool Open(const char* path, unsigned mode, bool readOnly);
    bool Open(unsigned char* buffer, unsigned long length);
    int Close();
    bool IsOpen() const;
    // Part of the operations this class offers; only the tests call it today.
    bool Eof() const;
    unsigned long GetLength();
    static unsigned long GetLength(const char* path);
    unsigned long GetPos() const;
    bool Seek(unsigned offset, bool fromCurrent);
    // count 0 skips one zero-terminated string and answers false.
    bool Skip(unsigned count);
    // Length of the zero-terminated string here (at most 512 bytes looked
    // at; 0 without a terminator); the position is kept.
    unsigned GetStrLen();

    bool Read(void* buffer, unsigned n, unsigned* count);
    bool Read(unsigned char* value);
    bool Read(unsigned short* value);
    bool Read(unsigned int* value);
    bool Read(float* value);
    // A signed 16.16 fixed-point value.
    bool Read(double* value);
    bool Read(char* buffer, unsigned short size);
    // buffer holds max + 1 bytes; without count a string of other than max
    // bytes (terminator included) is an error.
    bool ReadString(char* buffer, unsigned max, unsigned* count);
    // Converts the first max bytes of the UTF-16 string to UTF-8; buffer holds
    // max / 2 * 3 + 1 bytes.
    bool ReadWideString(char* buffer, unsigned max, unsigned* count);
    // Part of the operations this class offers; only the tests call it today.
    bool ReadTagHdr(unsigned short* tag, unsigned* length);

    bool Write(const void* data, unsigned n);
    bool Write(unsigned char value);
    bool Write(unsigned short value);
    bool Write(unsigned int value);
    bool Write(double value);
    bool Write(const char* text);
    bool Write(MyFile* other);
    bool WriteTagHdr(unsigned short tag, unsigned length);
    // Opens a block: lengthPos receives where its length field lies.
    bool WriteTagHdr(unsigned short tag, unsigned* lengthPos);
    // Writes the length of the block opened at lengthPos, which ends here.
    // Part of the operations this class offers; only the tests call it today.
    bool FinishBlock(unsigned lengthPos, unsigned* blockLength);

    // Part of the operations this class offers; only the tests call it today.
    static bool DeleteFile(const char* path);
    // Placeholders for the record format's folder operations; nothing asks them.
    bool GetNextFile(unsigned, char*, bool) { return true; }
    bool GetNthFile(unsigned, unsigned short, char*) { return true; }
    unsigned GetNumFiles(unsigned) { return 1000; }
    bool DeleteFiles(unsigned) { return true; }

    static const unsigned kMaxLongBlockLength = 0x100000;
    static const unsigned kMaxShortBlockLength = 0xFFF8;

private:
    bool ReadByte(unsigned char& byte);
    bool ReadLE(unsigned char* bytes, unsigned n);

    FILE* mFile = nullptr;
    uint32_t mError = 0;
    unsigned char* mStart = nullptr;
    unsigned char* mPos = nullptr;
    unsigned char* mEnd = nullptr;
};
