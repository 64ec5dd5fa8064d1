#pragma once

#include <QString>

namespace Zelka {

// A camera as the repository sees it.
class IVideoSensor
{
public:
    virtual ~IVideoSensor() = default;
    virtual QString GetName() const = 0;
};

} // namespace Zelka
