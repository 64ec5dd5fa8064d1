/*
 * Reads the time through a replaceable function pointer, sleeps through usleep, and logs memory as
 * hexadecimal lines. The pointer is atomic, so one thread may swap the clock while others read it.
 */
#include "System/ZSystemUtility.h"

#include <QByteArray>
#include <QDebug>

#include <atomic>

#include <sys/time.h>
#include <unistd.h>

namespace {

qint64 SystemMilliseconds()
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return qint64(tv.tv_sec) * 1000 + qint64(tv.tv_usec) / 1000;
}

std::atomic<ZSystemUtility::MillisecondClock> sClock{&SystemMilliseconds};

} // namespace

qint64 ZSystemUtility::GetTickCountMilliseconds()
{
    return sClock.load()();
}

void ZSystemUtility::SetMillisecondClock(MillisecondClock clock)
{
    // Null is never stored, so GetTickCountMilliseconds can call the pointer unchecked.
    sClock.store(clock ? clock : &SystemMilliseconds);
}

void ZSystemUtility::SleepMicroSeconds(unsigned int us)
{
    usleep(us);
}

void ZSystemUtility::SleepMilliseconds(unsigned int ms)
{
    SleepMicroSeconds(ms * 1000u);
}

void qHexDump(const void* data, int size)
{
    if (!data || size <= 0)
        return;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    // Rounds up to whole lines: 16 bytes give one line, 17 give two.
    for (int k = 0; k <= (size - 1) / 16; ++k) {
        QByteArray hex, chars;
        for (int i = 0; i < 16; ++i) {
            const int at = 16 * k + i;
            if (at < size) {
                const unsigned char b = bytes[at];
                hex += QByteArray::number(b, 16).rightJustified(2, '0') + ' ';
                // Zero bytes become dots too, otherwise they would end the %s text early.
                chars += (b >= 0x20 && b <= 0x7E) ? char(b) : '.';
            } else {
                // Three blanks match one hexadecimal cell, keeping the characters of a short last
                // line aligned.
                hex += "   ";
                chars += ' ';
            }
        }
        qDebug("%04x: %s", 16 * k, (hex + chars).constData());
    }
}
