#pragma once

#include "Sources/ISensorMeasurement.h"
#include "Sources/ZDataMeasurementInterfaceOf.h"

namespace Zelka {
class MeasurementNumFmtDigitsCountChangedEventArgs;
class MeasurementPreferredColorChangedEventArgs;
} // namespace Zelka

// One measurement of a sensor as the repository holds it: bound to a hardware
// measurement, from which it takes its names, units, display range, accuracy,
// number format and colour. A virtual sensor measurement is a second one bound
// to the hardware measurement of a real one; it takes no names from the
// hardware and remembers the real one's identifier.
class ZSensorMeasurement : public ZDataMeasurementInterfaceOf<ZDataMeasurement, ZData::ISensorMeasurement>
{
public:
    // Opened from a document; the identifier and data group come with it.
    ZSensorMeasurement();
    // For a hardware measurement: its own identifier.
    explicit ZSensorMeasurement(const ExperimentUID& id);
    // Virtual: a new identifier and the real sensor measurement's.
    ZSensorMeasurement(const ExperimentUID& id, const ExperimentUID& realSensorMeasurementID);
    // Deletes the data sets, telling their listeners, before the source-deleted event.
    ~ZSensorMeasurement() override;

    ZData::DataSourceType::Enum GetDataSourceType() const override { return ZData::DataSourceType::SensorMeasurement; }
    int GetSourceFamily() const override { return 1; }
    ZData::DataType::Enum GetDataType() const override { return ZData::DataType::Numeric; }
    bool CanSetCustomUnit() const override { return IsUserDefinedCustomMeasurement(); }
    bool CanSetGenericType() const override { return IsUserDefinedCustomMeasurement(); }
    bool CanSetBaseUnit() const override { return IsUserDefinedCustomMeasurement(); }
    bool DataSetsTrackRuns() const override { return true; }
    bool IsComputedSource() const override { return false; }
    bool IsAuxiliaryMeasurement() const override { return false; }
    ZData::BufferStorageType::Enum GetBufferStorageType() const override { return ZData::BufferStorageType::Numeric; }
    double GetResolution() const override;

    // Binding and connection
    // False, changing nothing, for null or while a hardware measurement is bound.
    bool ConnectToMeasurement(Zelka::IMeasurement* measurement);
    // Forgets the hardware measurement; what was taken from it stays.
    void DisconnectFromMeasurement();
    // Raises the connected event when the sensor is there and connected, else the disconnected event.
    void CheckConnection();
    bool IsSensorConnected() const;
    bool IsTimerBased(bool& isPhotogateTimerSensor) const override;
    // The user-defined measurement of the custom sensor, the only one whose type and units may change.
    bool IsUserDefinedCustomMeasurement() const;
    Zelka::ISensor* GetSensor() const override;
    Zelka::IMeasurement* GetMeasurement() const override { return mMeasurement; }
    bool IsReadyToCollect() const override;
    bool IsISEMeasurement() const override;
    bool IsVirtual() const { return !mRealSensorMeasurementID.isNull(); }
    ExperimentUID GetRealSensorMeasurementID() const { return mRealSensorMeasurementID; }
    // Unbound: the data-source defaults; bound: accuracy, typical range and number format of the hardware.
    void ResetDefaults() override;

    void OnMeasurementPreferredColorChanged(Zelka::IMeasurement& measurement,
                                            Zelka::MeasurementPreferredColorChangedEventArgs& args);
    void OnMeasurementNumFmtDigitsCountChanged(Zelka::IMeasurement& measurement,
                                               Zelka::MeasurementNumFmtDigitsCountChangedEventArgs& args);

    // Names and qualifiers
    void SetDataSourceNameQualifier(const QString& qualifier) override;
    QString GetDataSourceNameQualifier() const override { return mNameQualifier; }
    // Tells the listeners also when the value stays.
    void SetShowDataSourceNameQualifier(bool show) override;
    bool GetShowDataSourceNameQualifier() const override { return mShowNameQualifier; }
    void SetShowSymbolQualifierName(bool show) override;
    bool GetShowSymbolQualifierName() const override { return mShowSymbolQualifier; }
    // Mask bit 1 qualifies the name whether or not the qualifier is shown.
    QString GetQualifiedName(ZData::NamingConventionID::Enum convention,
                             ZData::NamingQualifierMask::Enum mask) const override;
    QString GetQualifiedLongName() const override;
    QString GetQualifiedShortName() const override;
    QString GetQualifiedSymbolName() const override;
    bool MatchesLongName(const QString& name) const override;
    bool MatchesShortName(const QString& name) const override;
    bool MatchesSymbolName(const QString& name) const override;
    // Sensors of wireless interfaces are told apart by the interface rather than by a channel.
    bool ShouldQualifyWithInterfaceIDSansChannel() const;
    // The first two ports of a control node are named as ports.
    bool ShouldUsePortNotation() const;

private:
    // The name with the channel qualifier or the interface's name, as the sensor's interface asks.
    QString QualifyName(const QString& name, bool titleForm) const;
    bool IsChannelIDATitle() const;

    Zelka::IMeasurement* mMeasurement = nullptr;
    ExperimentUID mRealSensorMeasurementID;
    QString mNameQualifier;
    bool mShowNameQualifier = false;
    bool mShowSymbolQualifier = false;
    bool mQualifyWithInterface = false;
    bool mUserChangedOutputFormatMode = false;
    bool mUserChangedDigitsCount = false;
};
