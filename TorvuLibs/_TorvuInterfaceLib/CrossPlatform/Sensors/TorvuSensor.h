#pragma once

#include "Channels/TorvuInterfaceChannel.h"
#include "Enumerations/ZUKTimingConfiguration.h"
#include "Hardware/TorvuHardwareAsset.h"
#include "Identifiers/ExperimentUID.h"
#include "Macros/TorvuMacroManager.h"
#include "Zelka/ISensor.h"
#include "Zelka/ODOCapCoeffErrorCode.h"

#include <QByteArray>
#include <QList>
#include <QString>

class DigitalEventRecord;
class QDomElement;
class TorvuInterface;
class TorvuMeasurement;
class TorvuSensor;

using TorvuSensorVector = QVector<TorvuSensor*>;

// One entry of a rotary sensor's linear-scale table.
struct TorvuLinearScale
{
    int type;
    double distance;
};

// A physical or virtual sensor attached to an interface, built from its
// datasheet element. Cuts the raw blocks its interface hands it into timed
// records and lets its macro manager turn them into measurement values.
class TorvuSensor : public Zelka::ISensor, public TorvuHardwareAsset
{
public:
    TorvuSensor();
    ~TorvuSensor() override;
    TorvuSensor(const TorvuSensor&) = delete;
    TorvuSensor& operator=(const TorvuSensor&) = delete;

    bool BuildFromDatasheet(QDomElement& element);

    // Zelka::ISensorInfo and Zelka::ISensor
    void SetName(const QString& name) override;
    QString GetName() const override { return mName; }
    int GetSensorID() const override { return mSensorID; }
    ExperimentUID GetUniqueID() const override { return mUniqueID; }
    bool IsSensorConnected() const override;
    bool IsSensorEnabledAndOn() const override { return mEnabled && mTurnedOn; }
    bool IsPhotogateTimer() const override;
    Zelka::IInterface* GetInterface() const override;
    Zelka::MeasurementCollection Measurements(bool includeInternal) const override;
    double GetSamplePeriod(bool validated) const override { return validated ? mSamplePeriod : mRequestedSamplePeriod; }
    bool IsOnboardSensor() const override;
    bool IsQuentaExpansionPortSensor() const override;

    Zelka::IHardwareAsset* GetHardwareAsset() override { return this; }

    // Identity.
    QString GetQualifiedName() const override;
    // Offered with TorvuSensor's interface; nothing here asks for it yet.
    QString GetSensorName() const { return mName; }
    int GetDatasheetID() const { return mSensorID; }
    // Offered with TorvuSensor's interface; nothing here asks for these yet.
    QString GetModel() const override { return mModel; }
    QString GetIconFileName() const override { return mIconFileName; }
    QString GetUniqueChannelIDString() const override;
    QString GetUniqueChannelIDString(const TorvuMeasurement* measurement) const;
    bool IsUniqueChannelIDStringATitle(const TorvuMeasurement* measurement) const;
    // Offered with TorvuSensor's interface; nothing here asks for these yet.
    QList<int> GetReservedList() const { return {}; }
    QString GetReservedText() const { return {}; }
    bool GetReservedFlag() const { return false; }
    ExperimentUID GetAVDeviceID() const { return ExperimentUID(); }
    void SetAVDeviceID(const ExperimentUID&) {}
    TorvuInterface* GetTorvuInterface() const { return mInterface; }
    void SetInterface(TorvuInterface* hardwareInterface);

    // Measurements, in measurement order.
    void RemoveAllMeasurements(bool keep);
    void GetMeasurements(TorvuMeasurementVector& measurements) const;
    Zelka::MeasurementCollection ISEMeasurements() const override;
    Zelka::MeasurementCollection DefaultMeasurements() const;
    Zelka::MeasurementCollection PreferredMeasurements() const;
    Zelka::MeasurementCollection Constants() const override;
    Zelka::MeasurementInfoCollection GetConstants() const override;
    Zelka::MeasurementInfoCollection MeasurementsInfo() const override;
    TorvuMeasurement* GetMeasurement(const ExperimentUID& id) const;
    TorvuMeasurement* GetMeasurement(int measurementId) const;
    TorvuMeasurement* FindMeasurement(int measurementId) const { return GetMeasurement(measurementId); }
    TorvuMeasurement* FindMeasurementByConstType(int constType) const;
    TorvuMeasurement* FindRangeMeasurement() const;
    TorvuMeasurement* FindDigitalStateMeasurement(TorvuInterfaceChannel* channel) const;
    int GetRawMeasurementIndex(TorvuMeasurement* measurement) const;
    bool IdentifyDefaultMeasurement(bool noDefault);
    bool IdentifyPreferredMeasurement();

    // True when the change was refused because the sensor samples (without burst sampling).
    bool SetSamplePeriod(double period) override;

    // Raw data path.
    void StartSampling();
    // False only when the sensor reads no raw bytes.
    bool ProcessData(unsigned char* data, int length, bool oneShot);
    bool ProcessDigitalEvent(DigitalEventRecord& event);
    // Offered with TorvuSensor's interface; nothing here asks for these yet.
    void DeferDataQueueFlush(bool defer) { mMacroManager.SetDeferQueueFlush(defer); }
    void FinalizeMeasurements() { mMacroManager.Finalize(); }
    void SetComplementarySensorSampleInterval(double seconds)
    {
        mMacroManager.SetComplementarySensorSampleInterval(seconds);
    }
    void ClearMeasurementHasReceivedDataFlags();
    double ReadOneValue(TorvuMeasurement* measurement);
    // Offered with TorvuSensor's interface; only the tests ask for it.
    int GetSampleCount() const override { return mSampleCount; }

    // Validity and calibration.
    void InitMeasurementValidity();
    void PollForConnections();
    void UpdateTimerMeasurementValidity();
    void DetermineCalibrationSupport();
    int GetNumFactoryCalibrations() const;
    bool ApplyFactoryCalibrations(int count, double* coefficients);
    // Offered with TorvuSensor's interface; only the tests ask for these.
    bool SupportsCalibration() const override { return mSupportsCalibration; }
    bool SupportsExtendedCalibration() const override { return mSupportsExtendedCalibration; }

    // Custom-timer measurements of the custom-timer sensor.
    TorvuMeasurement* CreateCustomTimerMeasurement(const QString& name, bool notify);
    // Kept ones are only hidden; others are deleted.
    bool RemoveCustomTimerMeasurement(TorvuMeasurement* measurement, bool keep);
    bool RestoreCustomTimerMeasurement(TorvuMeasurement* measurement);
    // "ID", "EUID" and "Name" of a sensor element; always true.
    bool OpenBasicAttributes(QDomElement& element);

    // Events.
    void SendSensorAndMeasurementAddedEvents();
    void RestoreAllMeasurements();
    void SendLimitWarning();

    // State and kinds.
    bool IsSensorMarkedAsDisconnected() const override { return mMarkedAsDisconnected; }
    bool IsSensorEnabled() const override { return mEnabled; }
    bool IsSensorTurnedOn() const override { return mTurnedOn; }
    bool IsSampling() const;
    bool IsTrelisSensorPhysicallyConnected() const;
    bool CanRemoveSensor();
    // Offered with TorvuSensor's interface; nothing here asks for these yet.
    void SetRemovalBlocked(bool blocked) { mRemovalBlocked = blocked; }
    bool IsTrelisFamilySensor() const { return mIsTrelisFamily; }
    bool IsTrelisSensor() const override;
    bool IsJXAnalogSensor() const override;
    bool IsPholex() const;
    bool IsDatasheetPhotogateTimer() const override { return mIsPhotogateTimer; }
    bool IsDigitalAdapter() const override;
    bool IsOutputVoltageSensor() const;
    bool TrelisSensorHasGain() const;
    bool IsAnalogAdapter() const override;
    bool IsUnconfiguredAdapter() const;
    bool IsQuentaExpansionPortDigitalSensor() const;
    Zelka::SensorCollection GetSensorsWithAssociatedSampleRates() const override;
    Zelka::InterfaceChannelCollection GetInputChannels() const override;
    int GetNumInputs() const override { return mNumInputs; }
    bool SupportsTrigger() const override { return mSupportsTrigger != 0; }

    int mSensorID = 0;
    ExperimentUID mUniqueID;
    QString mName;
    QString mModel;
    QString mIconFileName;
    int mSensorClass = 0;
    bool mIsTrelisFamily = false;
    double mSamplePeriod = 0.5;
    double mDefaultSamplePeriod = 0.0;
    double mRequestedSamplePeriod = 0.5;
    double mSlowestSamplePeriod = 0.0;
    double mFastestSamplePeriod = 0.5;
    double mFastestBurstSamplePeriod = 0.5;
    double mStartTimeOffset = 0.0;
    int mRawSampleSize = 0;
    int mSampleCount = 0;
    int mSubSampleFactor = 0;
    int mSubSampleCounter = 0;
    unsigned char mValidMeasurementsSize = 0;
    int mValidityBits = -1;
    int mNumInputs = 1;
    int mMaxBurstSamples = 0;
    TorvuInterface* mInterface = nullptr;
    TorvuMeasurementVector mMeasurements;
    TorvuMacroManager mMacroManager;
    TorvuInterfaceChannels mChannels;
    bool mIsDigitalCounter = false;
    bool mIsPhotogateTimer = false;
    bool mSupportsSampleRateCommand = false;
    unsigned int mSupportsTrigger = 0;
    bool mTriggerDataComplete = false;
    bool mSupportsCalibration = false;
    bool mSupportsExtendedCalibration = false;
    bool mSupportsTareCommand = false;
    bool mFirstSampleAtT1 = false;
    bool mSupportsRange = false;
    bool mHasGainSettings = false;
    bool mHasResolutionSettings = false;
    bool mHasLinearScaleSettings = false;
    bool mSupportsZeroOnStart = false;
    int mGainIndex = 0;
    int mSecondGainIndex = 0;
    int mGainChannelCount = 0;
    int mMaximumGain = 0;
    QList<int> mGains;
    int mResolution = 0;
    double mRotationDistance = 0.0;
    int mUKTimingType = 32;
    int mUKTimingMask = 0;
    bool mZeroOnStart = true;
    bool mZeroOnRead = false;
    bool mHasOffsetZeroMeasurement = false;
    bool mSendResetCommand = false;
    bool mRemovalBlocked = false;
    bool mMarkedAsDisconnected = false;
    bool mEnabled = true;
    bool mTurnedOn = true;
    bool mLimitWarningSent = false;
    QList<TorvuLinearScale> mLinearScales;

    // The sensor's element of the hardware document (the caller picks its tag and the datasheet by "ID").
    bool Save(QDomElement& element) override;
    bool Open(QDomElement& element);
    // Deletes every measurement without events, before a document fills the sensor again.
    void RemoveAllMeasurementsForOpening();

    // The interface channels it occupies.
    void RemoveInputChannel(Zelka::IInterfaceChannel* channel);
    bool ReassignInputChannels(Zelka::InterfaceChannelCollection& oldChannels,
                               Zelka::InterfaceChannelCollection& newChannels) override;

    // Oxygen probes: the sensing cap's coefficients.
    bool SetODOCapCoefficients(const QByteArray& data, Zelka::ODOCapCoeffErrorCode::Enum& error) override;

    // A datasheet rate text ("20Hz", "2s") as a period in seconds.
    static double PeriodFromRateText(const QString& text);

    // Settings: periods, switches, rotary scales, timing configurations, sign, zeroing, gains.
    double GetDefaultSamplePeriod() const override { return mDefaultSamplePeriod; }
    double GetFastestSamplePeriod(bool validate, bool burst) const override;
    double GetSlowestSamplePeriod() const override;
    bool CanChangeSampleRate() const override;
    void SetSensorTurnedOn(bool on) override;
    void SetSensorEnabled(bool enabled) override { mEnabled = enabled; }
    void SetZeroOnStart(bool zeroOnStart) override { mZeroOnStart = zeroOnStart; }
    bool GetZeroOnStart() const override { return mZeroOnStart; }
    bool SupportsZeroOnStart() const override { return mSupportsZeroOnStart; }
    bool HasGainSettings() const override { return mHasGainSettings; }
    int GetGainIndex() const override { return mGainIndex; }
    int GetSecondGainIndex() const override { return mSecondGainIndex; }
    // Offered with TorvuSensor's interface; nothing here asks for it yet.
    int GetMaximumGain() const override { return mMaximumGain; }
    int GetGainChannelCount() const override { return mGainChannelCount; }
    bool HasResolutionSettings() const override { return mHasResolutionSettings; }
    int GetResolution() const override { return mResolution; }
    bool HasLinearScaleSettings() const override { return mHasLinearScaleSettings; }
    double GetRotationDistance() const override { return mRotationDistance; }
    ZData::UKTimingConfigurationType::Enum GetUKTimingConfigurationType() const override
    {
        return ZData::UKTimingConfigurationType::Enum(mUKTimingType);
    }
    // Offered with TorvuSensor's interface; only the tests ask for it.
    ZData::UKTimingConfigurationEnableMeasurementMask::Enum GetUKTimingConfigurationMask() const override
    {
        return ZData::UKTimingConfigurationEnableMeasurementMask::Enum(mUKTimingMask);
    }
    void SetGainIndex(int index) override { mGainIndex = index; }
    // Offered with TorvuSensor's interface; only the tests ask for it.
    void SetSecondGainIndex(int index) { mSecondGainIndex = index; }
    // Counts per rotation of a rotary sensor; 0 or less keeps the present resolution.
    void SetResolution(int counts) override;
    void SetRotationDistance(double distance) override;
    int GetCurrentLinearScaleType() const override;
    void SetLinearScaleSettings();
    void SetResolutionSettings();
    void SetSpecialSettings();
    void SetUKTimingConfiguration(ZData::UKTimingConfigurationType::Enum type,
                                  ZData::UKTimingConfigurationEnableMeasurementMask::Enum mask) override;
    bool HasChangeSign() const override;
    bool GetChangeSign() const override;
    void SetChangeSign(bool changeSign) override;
    bool ZeroSensor() override;
    bool ZeroAccumulatingSensor();
    bool UnzeroSensor();
    void SetGainSettingsForSensor();
    QList<int> GetGainList() const override { return mGains; }
    bool SetAnalogSensorGain(int channel, int gain);
    bool SetSelectMacroInput(int index);
    bool ConfigureSensorMeasurmentEnabled(int measurementID, bool enabled, bool visible, bool restore,
                                          bool keep) override;
    int GetSensorDisplayOrder() const override;
    bool IsFirstSensorInOrder() const;
    bool IsDefaultSensorForInterface() const override;
    // A constant of the sensor was set: range selections reach every measurement, then the events go out.
    void NotifyConstantMeasurementChanged(TorvuMeasurement* measurement);
    // One command to an oxygen probe over the sensor's serial link; a read passes outLength.
    bool ExecuteODOCmd(int command, void* data, int length, int* outLength);

private:
    void ApplyCalibrationSupport(TorvuMeasurement* measurement);
    void RaiseMeasurementValidity(TorvuMeasurement* measurement, bool valid);
};
