#pragma once

#include <cstdint>

// Named tests on the behaviour flags and measurement flags of an expression's result record.
class ZCalcExpressionInfoFlags
{
public:
    static bool OwnsAnyMeasurement(uint64_t measurementFlags) { return (measurementFlags & 0xFF) != 0; }
    static bool UsesAnyMeasurement(uint64_t measurementFlags) { return (measurementFlags & 0xFF0000) != 0; }
    // Part of the operations this class offers; only the tests call it today.
    static bool OwnsASingleMeasurement(uint64_t measurementFlags)
    {
        return (measurementFlags & 0xFF) != 0 && (measurementFlags & 0x10) == 0;
    }
    // Part of the operations this class offers; only the tests call it today.
    static bool RequiresHistory(uint64_t flags) { return (flags & 0xE00) != 0; }
    static bool WritesToDataSet(uint64_t flags, uint64_t measurementFlags)
    {
        return (flags & 0x1E00) != 0 || (measurementFlags & 0x10) != 0;
    }
    // Part of the operations this class offers; only the tests call it today.
    static bool CreatesDataSource(uint64_t flags, uint64_t measurementFlags)
    {
        return (flags & 0x1E01) != 0 || (measurementFlags & 0x10) != 0 || (measurementFlags & 0xFF) != 0;
    }
};
