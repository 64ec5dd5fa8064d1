#include "Serial/SerialTermios2.h"

// termios2 lives in the kernel headers, which clash with <termios.h>; this
// file keeps them apart.
#include <asm/termbits.h>
#include <sys/ioctl.h>
#include <cstring>

bool SerialApplyCustomRate(int descriptor, unsigned int controlFlags, int baud)
{
    struct termios2 settings;
    std::memset(&settings, 0, sizeof settings);
    settings.c_cflag = (controlFlags & ~CBAUD & ~(CBAUD << IBSHIFT)) | BOTHER | (BOTHER << IBSHIFT);
    settings.c_ispeed = static_cast<speed_t>(baud);
    settings.c_ospeed = static_cast<speed_t>(baud);
    return ioctl(descriptor, TCSETS2, &settings) == 0;
}
