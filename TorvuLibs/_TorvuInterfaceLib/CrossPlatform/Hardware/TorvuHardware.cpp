#include "Hardware/TorvuHardware.h"

#include <memory>

namespace {
std::unique_ptr<TorvuHardware>& Slot()
{
    static std::unique_ptr<TorvuHardware> instance;
    return instance;
}
} // namespace

TorvuHardware* TorvuHardware::Instance()
{
    std::unique_ptr<TorvuHardware>& slot = Slot();
    if (!slot)
        slot.reset(new TorvuHardware());
    return slot.get();
}

TorvuHardware::~TorvuHardware() = default;

Zelka::ISensor* TorvuHardware::GetSensor(ExperimentUID) const
{
    return nullptr;
}

Zelka::ISensor* TorvuHardware::GetSensor(int) const
{
    return nullptr;
}

Zelka::SensorCollection TorvuHardware::GetSensors() const
{
    return {};
}

Zelka::InterfaceChannelCollection TorvuHardware::FindSensorChannel(Zelka::ISensor*) const
{
    return {};
}

bool TorvuHardware::CheckForDuplicateSensorInOtherInterface(const int&) const
{
    return false;
}

QList<Zelka::IVideoSensor*> TorvuHardware::GetAllVideoSensors() const
{
    return {};
}
