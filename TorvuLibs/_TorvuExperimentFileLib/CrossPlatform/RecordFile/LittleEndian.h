/*
 * Reads and writes fixed-width numbers at a byte pointer, lowest byte first, whatever the host's
 * own byte order or alignment. No function checks a length, so the caller must have two, four or
 * eight bytes there; floating-point values pass through the integer of the same width.
 */
#pragma once

#include <cstdint>
#include <cstring>

// Little-endian fields of record data.
namespace LittleEndian {

inline std::uint32_t U32(const unsigned char* p)
{
    // The bytes are widened before the shift, since a top byte of 0x80 or more shifted by 24 would
    // not fit an int. Bytes 01 02 00 00 give 1 + 512 = 513.
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

inline std::uint16_t U16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

inline std::uint64_t U64(const unsigned char* p)
{
    return static_cast<std::uint64_t>(U32(p)) | static_cast<std::uint64_t>(U32(p + 4)) << 32;
}

inline double F64(const unsigned char* p)
{
    const std::uint64_t bits = U64(p);
    double value;
    // Copies the bit pattern; a pointer cast would break the aliasing rules.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline float F32(const unsigned char* p)
{
    const std::uint32_t bits = U32(p);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline void PutU32(unsigned char* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

inline void PutU16(unsigned char* p, std::uint16_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

inline void PutU64(unsigned char* p, std::uint64_t v)
{
    PutU32(p, static_cast<std::uint32_t>(v));
    PutU32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

inline void PutF64(unsigned char* p, double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    PutU64(p, bits);
}

inline void PutF32(unsigned char* p, float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    PutU32(p, bits);
}

} // namespace LittleEndian
