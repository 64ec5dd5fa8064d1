#pragma once

#include "Zelka/ChannelType.h"
#include "Zelka/ICustomTimer.h"
#include "Zelka/IInterfaceChannel.h"

#include <QString>
#include <QStringList>
#include <QVector>

class NameValuePairVector;
class TorvuInterface;
class TorvuSensor;

namespace Zelka {
class IOutput;
}

// One port, input or output of an interface, as its interface datasheet lists it.
class TorvuInterfaceChannel : public Zelka::IInterfaceChannel
{
public:
    TorvuInterfaceChannel() = default;
    // The custom timers that wait on the channel forget it.
    ~TorvuInterfaceChannel() override;

    Zelka::IInterface* GetInterface() const override;
    Zelka::ISensor* GetSensor() const override { return mSensor; }
    int GetChannelID() const override { return mChannelID; }

    // Stores the sensor and tells it its interface; clearing raises SensorCleared.
    void SetSensor(Zelka::ISensor* sensor);
    Zelka::ISensor* GetDigitalAdapter(int& position) override;
    Zelka::IOutput* GetOutput() const override { return mOutput; }
    bool RemoveOutput();
    bool RestoreOutput();
    // The text that identifies the channel to the user.
    QString GetUniqueIDString() const override;
    // Offered with TorvuInterfaceChannel's interface; only the tests ask for it.
    QString GetProbeName() const { return mProbeName; }
    Zelka::ChannelType::Enum GetChannelType() const override { return mChannelType; }
    int GetDigitalProbeID() const { return mDigitalProbeID; }
    int GetSensorDisplayOrder() const { return mSensorDisplayOrder; }
    bool IsSensorOrProbeConnected();
    bool GetValidSensors(QVector<int>& ids, QStringList& names);
    bool AddSensor(int sensorId) override;
    void SetDigitalProbeID(int id);
    bool IsChannelConnected() const override { return mConnected; }
    // Offered with TorvuInterfaceChannel's interface; only the tests ask for it.
    void SetChannelConnected(bool connected) { mConnected = connected; }
    bool CanWriteSensorIDToSensor();
    int ReadSensorIDFromSensor();
    bool WriteSensorIDToSensor(int sensorId);
    bool AddCustomTimerMeasurement(Zelka::ICustomTimer* timer);
    Zelka::CustomTimerCollection& GetCustomerTimers() { return mCustomTimers; }
    bool RemoveCustomTimerMeasurement(Zelka::ICustomTimer* timer);
    void ClearCustomTimers() { mCustomTimers.clear(); }
    bool HasCustomTimers() const { return !mCustomTimers.isEmpty(); }
    bool IsQuentaExpansionPortChannel() const;
    bool IsQuentaExpansionPortAnalogChannel() const;
    bool IsQuentaExpansionPortDigitalChannel() const;
    // Moves the digital probe and the custom timers of another channel here.
    void SwapCustomTimers(Zelka::IInterfaceChannel* other);
    bool IsAnalogMinMaxVoltageChannel() const { return mChannelID >= 41 && mChannelID <= 44; }
    bool IsVisibleAnalogChannel() const override;
    bool IsUniqueIDStringATitle() const { return mIDStringIsTitle; }
    bool GetPossibleSensors(NameValuePairVector& pairs);
    bool IsJXAnalogOutput() const;

    int mChannelID = 0;
    int mSensorDisplayOrder = -1;
    bool mPlugDetect = false;
    bool mConnected = false;
    bool mAssignable = true;
    bool mIDStringIsTitle = false;
    int mDigitalProbeID = 0;
    Zelka::ISensor* mSensor = nullptr;
    Zelka::IOutput* mOutput = nullptr;
    TorvuInterface* mInterface = nullptr;
    Zelka::ChannelType::Enum mChannelType = Zelka::ChannelType::None;
    QString mChannelIDString;
    QString mProbeName;
    QString mChannelName;
    Zelka::CustomTimerCollection mCustomTimers;

private:
    int InterfaceType() const;
};

// The channels a sensor occupies, in input order.
class TorvuInterfaceChannels : public QVector<TorvuInterfaceChannel*>
{
public:
    TorvuInterfaceChannel* FindChannel(TorvuSensor* sensor) const;
};
