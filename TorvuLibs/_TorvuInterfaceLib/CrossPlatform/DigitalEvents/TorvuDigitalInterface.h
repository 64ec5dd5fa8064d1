#pragma once

#include "Zelka/IDigitalInterface.h"

#include <QMap>

class DigitalEventRecord;
class QDomElement;
class TorvuInterfaceChannel;
class TorvuMeasurement;
class TorvuSensor;

namespace Zelka {
class IInterfaceChannel;
}

// The custom-timer interface: owns the custom-timer sensor (datasheet id
// 21000), whose measurements are the user's custom timers, and hands every
// digital event of every interface to the reporting channel's sensor and to it.
class TorvuDigitalInterface : public Zelka::IDigitalInterface
{
public:
    TorvuDigitalInterface() = default;
    ~TorvuDigitalInterface() override;
    TorvuDigitalInterface(const TorvuDigitalInterface&) = delete;
    TorvuDigitalInterface& operator=(const TorvuDigitalInterface&) = delete;

    // Zelka::IDigitalInterface
    Zelka::SensorCollection GetUserTimers() override;
    Zelka::CustomTimerCollection GetCustomTimers() override;
    Zelka::ICustomTimer* CreateCustomTimer(const QString& name) override;
    bool RemoveCustomTimer(Zelka::ICustomTimer* timer, bool keep) override;
    bool RestoreCustomTimer(Zelka::ICustomTimer* timer) override;
    // Offered with TorvuDigitalInterface's interface; only the tests ask for it.
    bool DeleteRemovedCustomTimer(Zelka::ICustomTimer* timer) override { return true; }
    Zelka::InterfaceChannelCollection GetAllDigitalChannels() override;
    bool AllProbesBelongToDevice(Zelka::IInterface* hardwareInterface, Zelka::ISensor* sensor) override;
    bool HasPhotogates() override;
    int NumPhotogates() override;
    int NumInterfacePhotogates(Zelka::IInterface* hardwareInterface, bool includeAdapters) override;

    // Always true.
    bool ProcessData(DigitalEventRecord& event);
    // Makes the custom-timer sensor unless there is one; whether it exists.
    bool CreateCustomTimer(bool raiseAdded);
    // Channel ID to channel over every digital channel; whether any was found.
    bool ConstructIndexToChannelMap(QMap<int, Zelka::IInterfaceChannel*>& map);
    // Sets every timer's validity from its channels and raises the matching event, changed or not.
    void UpdateCustomTimerMeasurementValidity();
    bool IsChannelUsedByCustomTimer(Zelka::IInterfaceChannel* channel);
    // A channel that goes: the timer events on it keep waiting for it, but match nothing.
    void ForgetChannel(TorvuInterfaceChannel* channel);

    // The custom-timer element of the hardware document.
    bool Open(QDomElement& element);
    void Save(QDomElement& element);
    bool OpenMeasurementEvents(TorvuMeasurement* measurement, QDomElement& element,
                               const QMap<int, Zelka::IInterfaceChannel*>& map);
    bool SaveMeasurementEvents(TorvuMeasurement* measurement, QDomElement& element);

    TorvuSensor* GetCustomTimerSensor() const { return mSensor; }

    // Owned.
    TorvuSensor* mSensor = nullptr;
};
