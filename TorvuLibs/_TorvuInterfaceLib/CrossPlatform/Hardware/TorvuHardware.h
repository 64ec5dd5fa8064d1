#pragma once

#include "Settings/ZDerivativeSettings.h"
#include "Trigger/TorvuTriggerState.h"
#include "Zelka/IZelka.h"

#include <QString>

class TorvuInterface;
class TorvuSensor;

namespace Zelka {
class IDigitalInterface;
}

// The hardware manager: the one owner of the interfaces and the raiser of
// the hardware events.
class TorvuHardware : public Zelka::IZelka
{
public:
    static TorvuHardware* Instance();

    ~TorvuHardware() override;

    // Zelka::IZelka
    Zelka::ISensor* GetSensor(ExperimentUID id) const override;
    Zelka::ISensor* GetSensor(int sensorID) const override;
    Zelka::SensorCollection GetSensors() const override;
    bool IsUsingHardwareTrigger() const override { return mTriggerState.mUsingHardwareTrigger; }
    Zelka::InterfaceChannelCollection FindSensorChannel(Zelka::ISensor* sensor) const override;
    bool CheckForDuplicateSensorInOtherInterface(const int& sensorID) const override;
    QList<Zelka::IVideoSensor*> GetAllVideoSensors() const override;

    bool IsSampling() const { return mIsSampling; }
    const IDerivativeSettings& GetDerivativeSettings() const { return mDerivativeSettings; }
    // The custom-timer interface; null while there is none.
    Zelka::IDigitalInterface* GetDigitalInterface() const { return mDigitalInterface; }
    // The wired digital-adapter interface; null while there is none.
    TorvuInterface* GetTrelisDigitalInterface() const { return mTrelisDigitalInterface; }
    // The probe-name format of photogates on the photogate adapter ("%1" the probe name).
    QString GetPholexFormatString() const { return mPholexFormatString; }

    TorvuTriggerState mTriggerState;
    bool mIgnoreIncomingData = false;
    ZDerivativeSettings mDerivativeSettings;
    bool mIsSampling = false;
    bool mIsOpeningDocument = false;
    Zelka::IDigitalInterface* mDigitalInterface = nullptr;
    TorvuInterface* mTrelisDigitalInterface = nullptr;
    QString mPholexFormatString = QStringLiteral("%1");

private:
    TorvuHardware() = default;
};
