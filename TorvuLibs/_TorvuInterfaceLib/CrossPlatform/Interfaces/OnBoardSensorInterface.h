#pragma once

#include "Interfaces/TorvuInterface.h"

// The computer's own sensors: its microphone (type 23).
class OnBoardSensorInterface : public TorvuInterface
{
public:
    OnBoardSensorInterface();
};
