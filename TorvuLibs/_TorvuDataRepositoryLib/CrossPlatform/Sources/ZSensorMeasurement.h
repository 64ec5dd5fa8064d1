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
    // Read by the tests; the core never asks.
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
    // Part of the operations this class offers; only the tests call it today.
    bool MatchesShortName(const QString& name) const override;
    bool MatchesSymbolName(const QString& name) const override;
    // Sensors of wireless interfaces are told apart by the interface rather than by a channel.
    bool ShouldQualifyWithInterfaceIDSansChannel() const;
    // The first two ports of a control node are named as ports.
    bool ShouldUsePortNotation() const;

    // Time axis and ranges: the hardware measurement's; in Manual mode no regular interval.
    IndependentType GetIndependentVariableType() const override;
    IndependentType GetNaturalIndependentVariableType() const override;
    // 2 for a set recorded in Manual mode, else the set's own type; source is left alone.
    IndependentType GetNaturalIndependentVariableType(const ExperimentUID& id, ExperimentUID& source) const override;
    bool HasRegularInterval() const override;
    double GetRegularInterval() const override;
    bool IsStartValueOnInterval(const ExperimentUID& id) const override;
    double GetIndependentVariableDefaultAccuracy() const override;
    // The datasheet's minimum and maximum; both empty while unbound.
    ZData::DataError::Enum GetDefaultDataRange(ZDataValue& minimum, ZDataValue& maximum) const override;
    // A sensor that is no photogate timer.
    bool IsSampled() const override;
    // The sensor's sample period stored with the run; 0 when unknown.
    double GetSampleRate(const ExperimentUID& id) const override;
    // The mark of the set being collected: its points go when the next block arrives.
    // Read by the tests; the core never asks.
    bool HasSampleRateChanged() const override;
    void SetSampleRateChanged(bool changed) override;
    void _NotifyDataReadFilterChanged(const ExperimentUID& id) override;

    // Collection: each run's set takes the hardware stream's points itself.
    void StartCollectingData(const ExperimentUID& id, DataGroup group, unsigned int number,
                             ZData::RecordingMode::Enum mode, double countdownTime, bool countdown, double stopTime,
                             bool live) override;
    void ResumeCollectingData(const ExperimentUID& id, ZData::RecordingMode::Enum mode) override;
    void StartKeepingData(double keepStart, double keepEnd, ZData::RecordingMode::Enum mode, double stopTime) override;
    ZData::DataError::Enum KeepCurrentDataValue(unsigned int index, ZDataValue& value) override;
    void StopCollectingData(double stopTime) override;
    void StartCollectingRemoteData(const ExperimentUID& id, DataGroup group, unsigned int number,
                                   ZData::RecordingMode::Enum mode) override;
    void StopCollectinRemoteData() override;
    ZDataSet* _CreateDataSet(const ExperimentUID& id, DataGroup group, unsigned int number);
    using ZDataMeasurement::CreateDataStorage;
    // A regular time axis only while the mode records at the hardware's pace.
    void CreateDataStorage(IndependentType type, IDataStorage** independent, IDataStorage** dependent);

    // Type and units change only on the custom sensor's user-defined measurement, its calibration too.
    void SetCustomGenericMeasurementTypeString(const QString& text) override;
    void SetCustomUnit(const QString& text, bool callerFlag) override;
    void SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Enum type, ZData::UnitType::Enum unit,
                                   bool setDefaultToo, bool callerFlag) override;
    void SetGenericTypeAndCustomUnit(ZData::GenericMeasurementType::Enum type, const QString& text,
                                     bool callerFlag) override;
    // Notes whether the user changed the output mode or the digits the hardware gives.
    void SetNumberFormatter(ZNumberFormatter& formatter) override;
    // Read by the tests; the core never asks.
    bool GetUserChangedOutputFormatMode() const { return mUserChangedOutputFormatMode; }
    bool GetUserChangedDigitsCount() const { return mUserChangedDigitsCount; }

    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;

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
