#include "Zelka/IZelka.h"

namespace Zelka {

namespace {
IZelka* gHardware = nullptr;
}

IZelka* Hardware()
{
    return gHardware;
}

void SetHardware(IZelka* manager)
{
    gHardware = manager;
}

} // namespace Zelka
