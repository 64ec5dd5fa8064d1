#pragma once
// What the golden-text tests of the number formatter keep of many texts: one
// FNV-1a hash over their UTF-16 units, each text closed by a separator.
#include "NumberBits.h"

#include <QString>

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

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

// Each setting's hash against the expected table; on a mismatch the whole
// table as found, ready to paste.
inline void ExpectHashes(const std::map<std::string, std::uint64_t>& actual,
                         const std::map<std::string, std::uint64_t>& expected)
{
    std::string table;
    bool same = actual.size() == expected.size();
    for (const auto& a : actual) {
        char line[128];
        std::snprintf(line, sizeof line, "    {\"%s\", 0x%016" PRIx64 "ull},\n", a.first.c_str(), a.second);
        table += line;
        const auto e = expected.find(a.first);
        const bool found = e != expected.end() && e->second == a.second;
        EXPECT_TRUE(found) << a.first;
        same = same && found;
    }
    EXPECT_EQ(actual.size(), expected.size());
    if (!same)
        std::printf("%s", table.c_str());
}
