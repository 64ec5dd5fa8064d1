#pragma once

#include "Channels/TorvuInterfaceChannel.h"
#include "Colors/ZColor.h"
#include "Enumerations/ZInterfaceType.h"
#include "Identifiers/ExperimentUID.h"
#include "Zelka/IInterface.h"

#include <QString>
#include <QVector>

class NameValuePairVector;
class TorvuMeasurement;
class TorvuSensor;

using TorvuSensorVector = QVector<TorvuSensor*>;

// The base of every interface: owns the channels its interface datasheet
// lists. Subclasses own the drivers and speak the device protocols.
class TorvuInterface : public Zelka::IInterface
{
public:
    TorvuInterface();
    ~TorvuInterface() override;
    TorvuInterface(const TorvuInterface&) = delete;
    TorvuInterface& operator=(const TorvuInterface&) = delete;

    // Builds the channel list from the interface datasheet of the type.
    void BuildFromDatasheet(ZData::InterfaceType::Enum type);
    void DeleteChannels();

    // Zelka::IInterface
    ZData::InterfaceType::Enum GetInterfaceType() const override { return mInterfaceType; }
    bool HasQualifiedName() const override { return false; }
    bool HasVirtualDeviceName() const override { return mDeviceName.startsWith(QLatin1Char('x')); }
    QString GetQualifierString() const override { return mQualifierString; }
    Zelka::InterfaceChannelCollection Channels() const override;
    qint64 GetLoggingTimeStamp() const override { return 0; }

    ZData::InterfaceSubType::Enum GetSubType() const { return mSubType; }
    void SetQualifierString(const QString& qualifier) { mQualifierString = qualifier; }
    // The qualifier used when the same sensor id is present on another interface.
    virtual QString GetInterfaceQualifier() const { return mQualifierString; }
    bool HasSensorDisplayOrder() const { return mHasSensorDisplayOrder; }
    bool IsTrelisInterface() const;

    void GetConnectedSensors(TorvuSensorVector& sensors) const;
    TorvuInterfaceChannel* GetSensorChannel(TorvuSensor* sensor) const;
    // True when the channel is one of ours, holds a sensor and is connected.
    virtual bool IsSensorConnected(Zelka::IInterfaceChannel* channel) const;

    // Operations the sensors and channels call; subclasses answer for their devices.
    virtual int GetValidityBits(TorvuSensor* sensor) { return -1; }
    virtual Zelka::SensorCollection GetSensorsWithAssociatedSampleRates(TorvuSensor* sensor) { return {}; }
    virtual double ReadOneValue(TorvuMeasurement* measurement) { return 0.0; }
    virtual bool SupportsHardwareTrigger(const TorvuMeasurement* measurement, bool* out);
    virtual bool GetPreferredMeasurementColor(ZColor& color) { return false; }
    virtual void SetPreferredMeasurementColor(ZColor color) {}
    virtual bool AddSensor(Zelka::IInterfaceChannel* channel, int sensorId, bool notify) { return false; }
    virtual bool GetPossibleSensors(int channelId, NameValuePairVector& pairs) { return false; }
    virtual bool CanWriteSensorIDToSensor(int channelId) { return false; }
    virtual int ReadSensorIDFromSensor(int channelId) { return -1; }
    virtual bool WriteSensorIDToSensor(int channelId, int sensorId) { return false; }
    virtual void OnSensorAddedOrRemoved() {}
    // The wired digital-adapter interface answers these for its adapters.
    virtual TorvuSensor* GetDigitalAdapterForSensor(Zelka::IInterfaceChannel* channel, int& position)
    {
        return nullptr;
    }
    virtual TorvuSensor* GetAdapterAtChannel(int channelId, int& position) { return nullptr; }

    // The interface's type number as given by a USB product id; 0 for an unknown one.
    static ZData::InterfaceType::Enum ProductIDToIfaceID(int productId);

    ZData::InterfaceType::Enum mInterfaceType = ZData::InterfaceType::NoInterface;
    ZData::InterfaceSubType::Enum mSubType = ZData::InterfaceSubType::None;
    ExperimentUID mUniqueID;
    QString mQualifierString;
    QString mDeviceName;
    QVector<TorvuInterfaceChannel*> mChannels;
    bool mMutuallyExclusive = false;
    bool mHasSensorDisplayOrder = false;
    int mReferenceCount = 0;
};
