#pragma once

namespace Zelka {

// An output of an interface (a power supply, a function generator, a motor).
class IOutput
{
public:
    virtual ~IOutput() = default;

    // Switches the output on or off; false when the device refused.
    virtual bool SetOutputEnabled(bool enable) = 0;
};

} // namespace Zelka
