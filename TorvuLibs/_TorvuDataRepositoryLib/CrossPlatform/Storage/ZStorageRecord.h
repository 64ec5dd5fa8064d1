#pragma once

#include "Values/ZDataValue.h"

#include <QtEndian>

#include <cstring>

// The 12-byte record of the numeric storages as it lies in their files: the
// state word (u32) and the number (f64), little-endian and unaligned. Inline:
// blocks of records are read and written in the hot loops of every reader.
namespace ZStorageRecord {

constexpr unsigned int kSize = 12;

inline unsigned int Word(const unsigned char* at)
{
    quint32 word;
    std::memcpy(&word, at, sizeof word);
    return qFromLittleEndian(word);
}

inline double Number(const unsigned char* at)
{
    quint64 bits;
    std::memcpy(&bits, at + 4, sizeof bits);
    bits = qFromLittleEndian(bits);
    double number;
    std::memcpy(&number, &bits, sizeof number);
    return number;
}

inline void Write(unsigned char* at, unsigned int word, double number)
{
    quint64 bits;
    std::memcpy(&bits, &number, sizeof bits);
    const quint32 w = qToLittleEndian(quint32(word));
    bits = qToLittleEndian(bits);
    std::memcpy(at, &w, sizeof w);
    std::memcpy(at + 4, &bits, sizeof bits);
}

inline void Write(unsigned char* at, const ZDataValue& value)
{
    Write(at, value.GetState(), value.GetNumber());
}

// The stored value with the storage's offset added to its number.
inline ZDataValue Read(const unsigned char* at, double offset)
{
    ZDataValue value;
    value.SetState(Word(at));
    value.SetNumber(Number(at) + offset);
    return value;
}

// n values back to back from at on.
inline void Encode(unsigned char* at, const ZDataValue* values, unsigned int n)
{
    for (unsigned int i = 0; i < n; ++i, at += kSize)
        Write(at, values[i]);
}

inline void Decode(const unsigned char* at, unsigned int n, double offset, ZDataValue* out)
{
    for (unsigned int i = 0; i < n; ++i, at += kSize)
        out[i] = Read(at, offset);
}

} // namespace ZStorageRecord
