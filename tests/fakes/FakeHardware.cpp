/*
 * Keeps sensors by ID and makes itself the global hardware manager for its lifetime; its map owns
 * the sensors whose raw pointers it hands out.
 */
#include "FakeHardware.h"

namespace OstranaTest {

FakeHardware::FakeHardware()
{
    Zelka::SetHardware(this);
}

FakeHardware::~FakeHardware()
{
    // A later instance may have replaced this one, so only its own registration is cleared.
    if (Zelka::Hardware() == this)
        Zelka::SetHardware(nullptr);
}

FakeSensor* FakeHardware::AddSensor(const ExperimentUID& id, const QString& name)
{
    auto sensor = std::make_shared<FakeSensor>(name);
    mSensors.insert(id, sensor);
    return sensor.get();
}

void FakeHardware::RemoveSensor(const ExperimentUID& id)
{
    mSensors.remove(id);
}

Zelka::ISensor* FakeHardware::GetSensor(ExperimentUID id) const
{
    return mSensors.value(id).get();
}

} // namespace OstranaTest
