/*
 * Keeps the shared manager pointer and its running flag.
 */
#include "Zelka/IZelka.h"

namespace Zelka {

namespace {
IZelka* gHardware = nullptr;
bool gRunning = false;
} // namespace

IZelka* Hardware()
{
    return gHardware;
}

void SetHardware(IZelka* manager)
{
    gHardware = manager;
    // A stale flag would make the next manager count as running.
    if (!manager)
        gRunning = false;
}

bool IsZelkaSubsystemRunning()
{
    return gHardware && gRunning;
}

void SetZelkaSubsystemRunning(bool running)
{
    // Has no visible effect while no manager is registered.
    gRunning = running;
}

} // namespace Zelka
