#pragma once

#include "Events/ZEvent.h"

// What the camera manager announces: the list of cameras changed (raised on
// the thread that polls it, with the manager's ICameraManager part).
class ICameraManager
{
public:
    virtual ~ICameraManager() = default;

    ZEvent<ICameraManager&> CamerasChanged;
};
