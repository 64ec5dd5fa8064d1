#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Reads and writes little-endian binary records in a caller-owned block.
// Never allocates the block, never grows it and never throws: an access that
// would cross the end is refused, writes nothing, reads 0, and sets mOverflow,
// which stays set. Callers check mOverflow after a whole record.
class CMemParser
{
public:
    static const unsigned int kAtCursor = 0xFFFFFFFFu;

    // A null block or a negative length covers no bytes.
    CMemParser(void* data, long length);
    // Detaches the array first so that writes never reach its other copies.
    explicit CMemParser(QByteArray& array);

    void WriteUINT1(unsigned int value);
    // kAtCursor writes at the cursor and advances; any other offset writes at
    // mBegin + offset and leaves the cursor where it is.
    void WriteUINT2(unsigned int value, unsigned int offset = kAtCursor);
    void WriteUINT4(unsigned int value, unsigned int offset = kAtCursor);
    // 16.16 fixed point: value * 65536 truncated toward zero.
    void WriteFixed(double value);
    void WriteFloat(double value);
    void WriteDouble(double value);
    // maxLength bounds the bytes (characters) written including the
    // terminator; 0 means no limit.
    void WriteString(const char* text, int maxLength = 0);
    void WriteString(const wchar_t* text, int maxLength = 0);
    // Latin-1, characters outside it become '?'.
    void WriteAsciiString(const QString& text);
    // One 16-bit unit per character (low 16 bits of its code point).
    void WriteUnicodeString(const QString& text);
    void WriteBuffer(const char* data, int length);

    unsigned int ReadUINT1();
    unsigned int ReadUINT2();
    unsigned int ReadUINT4();
    double ReadFixed();
    double ReadFloat();
    double ReadDouble();
    // Bytes (16-bit units) before the next terminator, cursor unmoved.
    int GetStringLength();
    int GetStringLengthW();
    void ReadString(char* out, int capacity);
    void ReadString(wchar_t* out, int capacity);
    // At most 1023 bytes, decoded as UTF-8 (the stored format writes Latin-1).
    void ReadAsciiString(QString& out);
    // At most 1023 units, one character per unit.
    void ReadUnicodeString(QString& out);
    void ReadBuffer(char* out, int length);

    unsigned char* mBegin;
    unsigned char* mCurrent;
    unsigned char* mEnd;
    qint64 mOverflow;

private:
    // Where size bytes may be accessed (cursor or mBegin + offset), or null
    // after setting the overflow flag.
    unsigned char* Reserve(qint64 size, unsigned int offset = kAtCursor);
    qint64 Remaining() const { return mEnd - mCurrent; }
    void WriteLittleEndian(quint64 value, int size, unsigned int offset = kAtCursor);
    quint64 ReadLittleEndian(int size);
};
