#pragma once

#include <cstdint>

// The wall clock with microsecond resolution (seconds and microseconds since the epoch).
void ZWallClockNow(std::int64_t& seconds, std::int64_t& microseconds);
