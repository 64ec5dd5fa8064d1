#pragma once

#include "Zelka/ISensor.h"
#include "Zelka/IZelka.h"

#include <QMap>
#include <QString>

#include <memory>

namespace OstranaTest {

// A sensor that only has a name.
class FakeSensor : public Zelka::ISensor
{
public:
    explicit FakeSensor(const QString& name) : mName(name) {}
    void SetName(const QString& name) override { mName = name; }
    QString GetName() const override { return mName; }

private:
    QString mName;
};

// A hardware manager holding the sensors a test gives it. While it lives it is
// the one Zelka::Hardware() returns.
class FakeHardware : public Zelka::IZelka
{
public:
    FakeHardware();
    ~FakeHardware() override;
    FakeHardware(const FakeHardware&) = delete;
    FakeHardware& operator=(const FakeHardware&) = delete;

    FakeSensor* AddSensor(const ExperimentUID& id, const QString& name);
    void RemoveSensor(const ExperimentUID& id);

    Zelka::ISensor* GetSensor(ExperimentUID id) const override;
    bool IsUsingHardwareTrigger() const override { return mUsingHardwareTrigger; }

    bool mUsingHardwareTrigger = false;

private:
    QMap<ExperimentUID, std::shared_ptr<FakeSensor>> mSensors;
};

} // namespace OstranaTest
