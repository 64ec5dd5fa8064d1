#pragma once

// The exact decimal value of a double and its rounding half up (a half away
// from zero), with a small big number of its own and none of the product's
// digit code: a finite double is M * 2^E, so its value is the integer
// M * 2^E when E >= 0 and M * 5^-E / 10^-E otherwise.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace ExactReference {

// |x| = digits * 10^-scale, digits without leading zeros ("" for zero).
struct Decimal
{
    std::string digits;
    int scale = 0;
};

inline Decimal Expand(double x)
{
    Decimal d;
    x = std::fabs(x);
    if (!(x > 0.0) || std::isinf(x))
        return d;
    int binaryExponent = 0;
    const double fraction = std::frexp(x, &binaryExponent);
    std::uint64_t M = std::uint64_t(std::ldexp(fraction, 64 - 11));
    int E = binaryExponent - 53;
    // Little-endian limbs of 10^9.
    std::vector<std::uint32_t> limbs;
    for (; M != 0; M /= 1000000000u)
        limbs.push_back(std::uint32_t(M % 1000000000u));
    auto multiply = [&limbs](std::uint32_t factor) {
        std::uint64_t carry = 0;
        for (std::uint32_t& limb : limbs) {
            const std::uint64_t p = std::uint64_t(limb) * factor + carry;
            limb = std::uint32_t(p % 1000000000u);
            carry = p / 1000000000u;
        }
        if (carry != 0)
            limbs.push_back(std::uint32_t(carry));
    };
    for (int i = 0; i < E; ++i)
        multiply(2);
    for (int i = 0; i < -E; ++i)
        multiply(5);
    d.scale = E < 0 ? -E : 0;
    for (size_t i = limbs.size(); i-- > 0;) {
        std::string part = std::to_string(limbs[i]);
        if (i + 1 != limbs.size())
            part.insert(0, 9 - part.size(), '0');
        d.digits += part;
    }
    return d;
}

// The place of the leading digit (10^place); only for non-zero values.
inline int LeadingPlace(const Decimal& d)
{
    return int(d.digits.size()) - 1 - d.scale;
}

// Whether the value is exactly half a unit of 10^place away from a multiple of it.
inline bool IsHalfAt(const Decimal& d, int place)
{
    // The digit of 10^(place - 1) is 5 and every digit below it is 0.
    const int below = d.scale + place - 1; // digits of d below 10^(place - 1)
    if (below < 0 || below >= int(d.digits.size()))
        return false;
    const size_t at = d.digits.size() - 1 - size_t(below);
    return d.digits[at] == '5' && d.digits.find_first_not_of('0', at + 1) == std::string::npos;
}

// |x| rounded half up at 10^place, as the whole number of that unit
// (decimal digits, "0" for zero).
inline std::string RoundedAt(const Decimal& d, int place)
{
    std::string n = d.digits.empty() ? std::string("0") : d.digits;
    const int drop = d.scale + place;
    if (drop <= 0)
        return d.digits.empty() ? "0" : n + std::string(size_t(-drop), '0');
    if (drop > int(n.size()))
        return "0";
    const bool up = n[n.size() - size_t(drop)] >= '5';
    n.resize(n.size() - size_t(drop));
    if (n.empty())
        n = "0";
    if (up) {
        int i = int(n.size()) - 1;
        for (; i >= 0 && n[size_t(i)] == '9'; --i)
            n[size_t(i)] = '0';
        if (i < 0)
            n.insert(0, 1, '1');
        else
            ++n[size_t(i)];
    }
    const size_t first = n.find_first_not_of('0');
    return first == std::string::npos ? "0" : n.substr(first);
}

// The number rounded * 10^place written with the given count of decimals
// (at least -place; the extra ones are zeros), a "." as decimal point.
inline std::string Write(const std::string& rounded, int place, int decimals)
{
    std::string digits = rounded;
    if (place > 0 && digits != "0")
        digits += std::string(size_t(place), '0');
    const int fractionDigits = place < 0 ? -place : 0;
    if (int(digits.size()) <= fractionDigits)
        digits.insert(0, size_t(fractionDigits + 1) - digits.size(), '0');
    std::string whole = digits.substr(0, digits.size() - size_t(fractionDigits));
    std::string fraction = digits.substr(digits.size() - size_t(fractionDigits));
    if (decimals < fractionDigits)
        fraction.resize(size_t(decimals)); // only zeros are left out
    else
        fraction += std::string(size_t(decimals - fractionDigits), '0');
    return decimals > 0 ? whole + "." + fraction : whole;
}

inline int FloorDiv3(int n)
{
    return n >= 0 ? n / 3 : -((-n + 2) / 3);
}

// A rounded magnitude as the formatter lays it out: the digits without sign,
// the power of ten of an exponent, and whether it is shown.
struct Text
{
    std::string digits;
    int exponent = 0;
    bool showExponent = false;
};

inline Text Fixed(const Decimal& d, int decimals)
{
    return {Write(RoundedAt(d, -decimals), -decimals, decimals), 0, false};
}

// S significant figures without an exponent (d not zero).
inline Text Significant(const Decimal& d, int S)
{
    const int place = LeadingPlace(d) - S + 1;
    const std::string r = RoundedAt(d, place);
    const int lead = int(r.size()) - 1 + place;
    return {Write(r, place, std::max(0, S - 1 - lead)), 0, false};
}

// One integer digit and f decimals (d not zero).
inline Text Scientific(const Decimal& d, int f)
{
    const int place = LeadingPlace(d) - f;
    const std::string r = RoundedAt(d, place);
    const int lead = int(r.size()) - 1 + place;
    return {Write(r, place - lead, f), lead, true};
}

// An exponent a multiple of three and D decimals (d not zero).
inline Text Engineering(const Decimal& d, int D)
{
    const int place = 3 * FloorDiv3(LeadingPlace(d)) - D;
    const std::string r = RoundedAt(d, place);
    const int lead = int(r.size()) - 1 + place;
    const int exponent = 3 * FloorDiv3(lead);
    return {Write(r, place - exponent, D), exponent, exponent != 0};
}

} // namespace ExactReference
