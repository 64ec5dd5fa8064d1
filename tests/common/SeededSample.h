#pragma once
// The fixed sample of the golden-value tests and the benchmarks: arithmetic
// only (no library functions), so that it is the same wherever it is built.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace SeededSample {

// Uniform values in [0, 1) from splitmix64.
class Generator
{
public:
    explicit Generator(uint64_t seed) : mState(seed) {}
    double Next()
    {
        uint64_t z = (mState += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        return double(z >> 11) * 0x1.0p-53;
    }

private:
    uint64_t mState;
};

// A sawtooth, a slower triangle and noise.
inline std::vector<double> Values(size_t n)
{
    Generator random(20261215);
    std::vector<double> y(n);
    for (size_t i = 0; i < n; ++i) {
        const double saw = double(i % 97) / 97.0 * 2.0 - 1.0;
        const double phase = double(i % 1000) / 500.0;
        const double triangle = phase < 1.0 ? phase : 2.0 - phase;
        y[i] = saw + 0.5 * triangle + 0.25 * (random.Next() - 0.5);
    }
    return y;
}

// Steps of 1 ms with a little jitter.
inline std::vector<double> Times(size_t n)
{
    Generator random(7);
    std::vector<double> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = 0.001 * double(i) + 0.0002 * random.Next();
    return x;
}

} // namespace SeededSample
