#pragma once

// The little-endian words that firmware images carry their lengths and sums in.

#include <QByteArray>

#include <cstdint>

namespace FirmwareWords {

inline std::uint32_t GetLE32(const QByteArray& bytes, int at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData()) + at;
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

inline void PutLE32(QByteArray& bytes, int at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The 32-bit sum of the little-endian words of a buffer whose size is a multiple of 4.
inline std::uint32_t WordSum(const QByteArray& bytes)
{
    std::uint32_t sum = 0;
    for (int at = 0; at + 4 <= bytes.size(); at += 4)
        sum += GetLE32(bytes, at);
    return sum;
}

} // namespace FirmwareWords
