/*
 * Splits one gettimeofday reading into whole seconds and the leftover microseconds.
 */
#include "Timers/ZWallClock.h"

#include <sys/time.h>

void ZWallClockNow(std::int64_t& seconds, std::int64_t& microseconds)
{
    timeval now {};
    gettimeofday(&now, nullptr);
    seconds = now.tv_sec;
    microseconds = now.tv_usec;
}
