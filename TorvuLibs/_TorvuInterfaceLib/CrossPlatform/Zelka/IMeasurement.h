#pragma once

namespace Zelka {

// A measurement a sensor channel delivers; the sensor model completes it.
class IMeasurement
{
public:
    virtual ~IMeasurement() = default;
};

} // namespace Zelka
