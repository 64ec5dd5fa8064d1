#pragma once
// What the golden-text tests of the number formatter keep of many texts: one
// FNV-1a hash over their UTF-16 units, each text closed by a separator; and
// doubles written as their bit patterns.
#include <QString>

#include <cstdint>
#include <cstring>

struct Fnv
{
    std::uint64_t h = 1469598103934665603ull;
    void Add(std::uint16_t u)
    {
        h = (h ^ (u & 0xFF)) * 1099511628211ull;
        h = (h ^ (u >> 8)) * 1099511628211ull;
    }
    void Add(const QString& s)
    {
        for (const QChar c : s)
            Add(c.unicode());
        Add(0xFFFF);
    }
};

inline double FromBits(std::uint64_t bits)
{
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}
