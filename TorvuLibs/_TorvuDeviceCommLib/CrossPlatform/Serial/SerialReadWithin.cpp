/*
 * Gathers a reply that arrives in pieces by calling ReadData on the unfilled rest of the buffer
 * until it is full, late or quiet.
 */
#include "Serial/SerialReadWithin.h"

#include "Serial/ISerialPort.h"
#include "System/ZSystemUtility.h"

#include <QElapsedTimer>

bool SerialReadWithin(ISerialPort* port, void* buffer, int length, int* got, int timeoutMs, int quietMs)
{
    int total = 0;
    if (got)
        *got = 0;
    if (!port || !buffer || length <= 0)
        return false;
    QElapsedTimer clock;
    clock.start();
    qint64 lastArrival = 0;
    for (;;) {
        int count = 0;
        // At least 1 ms, so a deadline that passed since the last check does not become a zero
        // timeout.
        const int remaining = timeoutMs > 0 ? qMax<int>(1, static_cast<int>(timeoutMs - clock.elapsed())) : 0;
        if (!port->ReadData(static_cast<char*>(buffer) + total, length - total, &count, remaining)) {
            if (got)
                *got = total;
            return false;
        }
        if (count > 0) {
            total += count;
            lastArrival = clock.elapsed();
        }
        if (got)
            *got = total;
        if (total >= length || clock.elapsed() >= timeoutMs)
            return true;
        if (quietMs > 0 && total > 0 && clock.elapsed() - lastArrival >= quietMs)
            return true;
        // Keeps a port that returns at once from spinning the processor.
        if (count == 0)
            ZSystemUtility::SleepMilliseconds(1);
    }
}
