#pragma once
// Doubles as their bit patterns and back: tests that hold results bit for bit
// compare these, so that NaNs and signed zeros count too.
#include <cstdint>
#include <cstring>

inline std::uint64_t BitsOf(double x)
{
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

inline double FromBits(std::uint64_t bits)
{
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}
