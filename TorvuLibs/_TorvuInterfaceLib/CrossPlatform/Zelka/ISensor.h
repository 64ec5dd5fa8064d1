#pragma once

#include "Zelka/ISensorInfo.h"

namespace Zelka {

// A physical or virtual sensor attached to an interface.
class ISensor : public ISensorInfo
{
public:
    ~ISensor() override = default;
};

} // namespace Zelka
