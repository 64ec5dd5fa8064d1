#pragma once

#include <QtGlobal>

// Millisecond wall clock, sleeps and parity tests.
class ZSystemUtility
{
public:
    using MillisecondClock = qint64 (*)();
    // Milliseconds since the Unix epoch; follows changes of the system clock.
    // Every clock of the system reads it, so tests step time through one source.
    static qint64 GetTickCountMilliseconds();
    // Puts another source in the system clock's place; null puts the system clock back.
    static void SetMillisecondClock(MillisecondClock clock);
    static void SleepMicroSeconds(unsigned int us);
    static void SleepMilliseconds(unsigned int ms);
    // Negative odd numbers are not odd here (remainder -1).
    // Offered with ZSystemUtility's interface; only the tests ask for these.
    static bool IsOdd(int n) { return n % 2 == 1; }
    static bool IsEven(int n) { return (n & 1) == 0; }
};

// Logs bytes as lines of 16 hexadecimal and character cells.
void qHexDump(const void* data, int size);
