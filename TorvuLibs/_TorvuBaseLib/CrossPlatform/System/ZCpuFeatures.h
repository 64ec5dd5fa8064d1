#pragma once

// What the processor offers the vectorised scans, asked once. Elsewhere than
// on x86 nothing is offered and the plain loops run.
namespace ZCpuFeatures {

#if defined(__x86_64__) || defined(__i386__)
inline bool HasAvx2()
{
    // Initialised here too, in case a scan runs before the library's own
    // start-up code has looked at the processor.
    static const bool have = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return have;
}

inline bool HasAvx2Fma()
{
    static const bool have = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("fma") != 0;
    }();
    return have;
}
#else
inline bool HasAvx2() { return false; }
inline bool HasAvx2Fma() { return false; }
#endif

} // namespace ZCpuFeatures
