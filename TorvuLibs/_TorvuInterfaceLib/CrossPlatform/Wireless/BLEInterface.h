#pragma once

#include "Interfaces/TorvuInterface.h"
#include "TorvuBLE/ITorvuBLEDriverEvents.h"
#include "Wireless/HWAccessoryMap.h"
#include "Wireless/MeltTempProfile.h"
#include "Zelka/TorvucodeStatus.h"

#include <QDateTime>
#include "Threads/ZMutex.h"
#include <QString>
#include <QVector>

#include <atomic>
#include <memory>

class TorvuBLEDriver;
class TorvuMeasurement;

// True for the control-node sensors whose sample periods go together.
bool IsAssociativeActunaSensor(int sensorId);

// One of the maker's wireless sensors or devices (types 1024 to 1279). Owns
// the protocol driver, which reaches the device over BLE or through its USB
// cable, and is the driver's event sink. The manager drives it by polling.
//
// The driver calls back on its own thread; those callbacks only hand values
// over (atomics, or mReportLock for the reported ids and their masks) and the
// next poll acts on them on the polling thread.
class BLEInterface : public TorvuInterface, public ITorvuBLEDriverEvents
{
public:
    BLEInterface(ZData::InterfaceType::Enum type, ZData::InterfaceSubType::Enum subtype);
    ~BLEInterface() override;

    // ---- Connection (BLEInterface.cpp) ----
    // Connects to the BLE device of that advertised name; an empty name disconnects.
    bool ConnectToHardware(const QString& deviceName) override;
    // Attaches the device through its USB cable; null forgets the attachment.
    void SetUsbDriver(UsbDriver* usb) override;
    bool AttachUsbDriver(UsbDriver* usb);
    // The next connection poll disconnects.
    void DisconnectFromHardwareWhenSafe();
    void PollForConnections() override;
    void ResetInterface() override;
    bool IsConnectedToHardware() const override;
    TorvuBLEDriver* GetBLEDriver() const override { return mBLEDriver; }
    UsbDriver* GetUsbDriver() const override;
    QString GetSerialPortName() const override;
    // Offered with BLEInterface's interface; only the tests ask for it.
    int GetErrorType() override { return mErrorType; }
    QString GetConnectionDebugInfo() const;
    bool KeepDisconnectedInterface() override;
    void OnInterfaceRestored() override;
    // The tests read the state through it; the product keeps it to itself.
    bool IsConnected() const { return mConnected; }

    // Steps of the connection poll.
    void NotifyHardwareConnected();
    void RemoveInterfaceAndHardware();

    // ---- Identity (BLEInterface.cpp) ----
    QString GetUniqueDeviceID() const;
    void SetUniqueDeviceName(const QString& name);
    bool HasVirtualDeviceName() const override;
    void SetVirtualDeviceName(const QString& name) override;
    QString GetInterfaceQualifier() const override { return mUniqueDeviceName; }
    // The virtual or unique device name.
    QString GetDeviceName() const override { return mUniqueDeviceName; }
    void GetRoverlyColor();

    // ---- The interface element of the hardware document (BLEInterfacePersistence.cpp) ----
    // Adds the virtual device name, each channel's recorded sensor id and, on the cart, the accessories that sit on
    // no channel.
    bool Save(QDomElement& element) override;
    void BasicOpen(QDomElement& element) override;
    bool Open(QDomElement& element) override;
    void SaveChannelInfo(unsigned int channel, QDomElement& channelElement) override;
    void OpenChannelInfo(unsigned int channel, QDomElement& channelElement) override;

    // ---- Sensors from reported ids (BLEInterfaceSensors.cpp) ----
    // Reconciles the channels' sensors with the reported ids.
    void AddOrRemoveSensors();
    TorvuSensor* AddSensor(const Zelka::InterfaceChannelCollection& channels, int sensorId, bool requested,
                           bool flag) override;
    bool RemoveSensor(Zelka::IInterfaceChannel* channel, bool keep, bool disconnect,
                      Zelka::IInterfaceChannel* hint) override;
    bool RemoveSensor(Zelka::IInterfaceChannel* channel, Zelka::ISensor* sensor, bool keep);
    bool RestoreSensor(TorvuSensor* sensor, const Zelka::InterfaceChannelCollection& channels) override;
    bool GetPossibleSensors(int channelId, NameValuePairVector& pairs) override;
    Zelka::SensorCollection GetSensorsWithAssociatedSampleRates(TorvuSensor* sensor) override;
    void HandleActunaSensorAdded(TorvuSensor* sensor, TorvuInterfaceChannel* channel);
    // Snapshot of the reported ids and masks (taken under the hand-over lock).
    QVector<int> GetReportedSensorIDs() const;
    quint32 GetRequestedChannels() const;
    quint32 GetReconnectedChannels() const;

    // ---- Sampling, trigger and time sync (BLEInterfaceSampling.cpp) ----
    bool PreStartSampling() override;
    // Arms the device's trigger from the manager's trigger state.
    bool SetupHardwareTrigger();
    bool StartSampling(int startWord) override;
    void StopSampling() override;
    bool StopDeviceSampling();
    void PollForData() override;
    double ValidateSamplePeriod(TorvuSensor* sensor, double period, bool burst) override;
    bool SupportsHardwareTrigger(const TorvuMeasurement* measurement, bool* fast) override;
    int GetCurrentRangeIndex(int channel) const;
    void SetCurrentRange(int channel, int rangeIndex) override;
    bool SendCurrentRange(int channel, int rangeIndex);
    bool SetGain(TorvuSensor* sensor, int gain, int secondGain);
    double ReadOneValue(TorvuMeasurement* measurement) override;
    int GetValidityBits(TorvuSensor* sensor) override;
    int GetBatteryPercent(bool* charging, bool* full) override;
    bool GetIsBatteryLow() override { return mBatteryLow; }
    void KeepAlive() override;
    void Sleep() override;
    QString GetFirmwareVersion() const override;
    bool StartFirmwareUpgrade() override;
    bool DetermineTimeOffset(unsigned int* unused);
    bool StartAdvertSync(const QString& otherDevice);
    bool StopAdvertSync(QVector<unsigned int>& stamps);
    bool IsTimeSyncInProgress() const { return mTimeSyncInProgress; }
    QDateTime GetLastTimeSync() const { return mLastTimeSync; }
    // One record read from a wired sensor on the sensor-port adapter.
    bool ReadOneSpiSampleFromSensor(int channel, int length, void* buffer);

    // ---- Accessories and outputs (BLEInterfaceAccessories.cpp) ----
    // What the port reports, else what is registered.
    Zelka::AccessoryDeviceType::Enum GetAccessoryDeviceType() const override;
    bool HasAccessoryConnected() const override { return mAccessoryConnected; }
    // A registered accessory is present.
    bool InterfaceHasConnectedAccessory() const;
    // The accessory output channel is known and holds an output.
    bool InterfaceHasOutput() const;
    // The map's entry of that kind; every entry in key order for 0.
    HardwareAccessoryCollection GetAccessories(Zelka::AccessoryDeviceType::Enum type) const override;
    HardwareAccessoryCollection GetAccessories() const override;
    // The outputs of the channels in channel order.
    Zelka::OutputCollection Outputs() const override;
    // Accessories chosen by the user.
    bool SetAccessory(Zelka::AccessoryDeviceType::Enum type) override;
    bool AddAccessory(Zelka::AccessoryDeviceType::Enum type) override;
    bool RemoveAccessory(Zelka::AccessoryDeviceType::Enum type) override;
    bool AppendOutputChannel(Zelka::OutputDeviceType::Enum type, bool registerAccessory) override;
    bool RemoveOutput(Zelka::IInterfaceChannel* channel, bool keep) override;
    // An output held by the map alone leaves the map.
    bool RemoveOutput(Zelka::IOutput* output) override;
    bool RestoreOutput(TorvuOutput* output, Zelka::IInterfaceChannel* channel) override;
    // Device commands of the output settings.
    bool SetOutputEnabled(TorvuOutput* output) override;
    bool SetOutputWaveform(TorvuOutput* output) override;
    bool SetOutputFrequency(TorvuOutput* output) override;
    bool SetOutputVoltage(TorvuOutput* output) override;
    // Steps of the connection poll: the cart's accessory port.
    void PollAccessoryPort();
    void HandleAccessoryDetected(Zelka::AccessoryDeviceType::Enum type);
    void HandleAccessoryUndetected();
    void HandleAccessoryOutputDetected(Zelka::AccessoryDeviceType::Enum type);
    void HandleAccessoryOutputUndetected();

    // ---- Calibrations and sensor memory (BLEInterfaceCalibrations.cpp) ----
    bool SaveUserCalsToDevice();
    bool SaveUserCalForChannel(int channel);
    bool RestoreUserCalsFromDevice();
    bool RestoreUserCalForChannel(int channel);
    // The pH sensor's stored ion-selective measurement (device record 29) becomes the one switched on and shown.
    void RestoreIseSetupFromDevice();
    bool RemoveUserCalForChannel(int channel) override;
    bool RemoveUserCalsFromDevice();
    bool RestoreConstantsFromDevice();
    bool ReadConstantValueFromSensor(double& value) override;
    bool WriteConstantValueToSensor(double value) override;
    bool RemoveConstantValueFromSensor() override;
    bool ReadRawUserCalDataFromSensor(int channel, int size, void* buffer) override;
    bool WriteRawUserCalDataToSensor(int channel, int size, const void* data) override;
    bool ReadSensorFactoryCalData(int channel, int count, QVector<double>& values) override;
    bool UpdateStoredSensorProperties() override;
    bool TareSensor(int channel) override;
    bool ReadSpiDataFromSensor(int channel, int size, void* buffer) override;
    bool WriteSpiDataToSensor(int channel, int size, const void* data) override;
    bool SetDigitalAdapterMode(TorvuSensor* sensor, int mode, int modeBytes) override;

    // ---- Logged data (BLEInterfaceLogging.cpp) ----
    // periods: microseconds by sensor display order; empty: channel 0's sensor's own period.
    bool StartDataLogging(const QVector<double>& periods, bool defer) override;
    // headerOnly: the log's time stamp and periods only, without data, progress or calibrations.
    bool ExportLoggedData(bool headerOnly) override;
    qint64 GetLoggingTimeStamp() const override { return qint64(mLogStartTime + mLogTimeOffset); }
    // periods: seconds per channel position; empty: the sensors' own periods.
    qint64 GetLoggingDuration(const QVector<double>& periods) override;
    qint64 GetLoggingDuration() { return GetLoggingDuration(QVector<double>()); }
    bool DeleteLoggedData() override;
    bool ClearLoggingZero(bool saveCalibrations) override;
    bool HasLoggingSupport() const override { return mSupportsLogging; }

    // ---- Device commands (BLEInterfaceCommands.cpp) ----
    bool CO2ProbeCalZero() override;
    bool SetPrognaLED(int x, int y, int value) override;
    bool SetPrognaLEDs(int mask, int brightness) override;
    bool StopActunaAccessories() override;
    bool SetActunaServo(int port, double value) override;
    // unit: 0 degrees, 1 radians, 2 revolutions per minute, 3 revolutions.
    bool SetActunaStepper(bool enable1, double speed1, double acceleration1, double distance1, bool enable2,
                          double speed2, double acceleration2, double distance2, int unit) override;
    bool SetActunaSignals(int first, int second, unsigned char* levels) override;
    bool GetActunaStepperInfo(int& first, int& second, int& third, int& fourth) override;
    bool UploadActunaCode(const void* program, int size) override;
    bool ExecuteActunaCode(bool run, bool flag) override;
    bool GetActunaCodeStatus(bool& running, int& position, bool& uploaded) override;
    // Raises the status change; false when nobody listens.
    bool ReportActunaTorvucodeStatus(Zelka::TorvucodeStatus::Enum status);
    // Reports a status a driver callback left for the poll.
    void CheckForTorvucodeEvent();
    bool SetVectrolMode(Zelka::VectrolMode::Enum mode, double range) override;
    bool FireLobrex() override;
    // Sent with the next sampling start.
    bool SetLobrexMode(Zelka::BallisticLauncherTriggerType::Enum mode, double value) override;
    bool SetMeltTempProfile(const QString& text) override;
    bool ResumeMeltTempProfile() override;
    // One profile command at most per data poll.
    void CheckMeltTempProfile();
    // Always false: the voltages are kept and sent again on every connection.
    bool SetGMCounterProfile(bool flag, double voltage1, double voltage2) override;
    bool SetGMCounterBeeperEnabled(bool enabled) override;
    bool GetGMCounterBeeperEnabled(bool& enabled) override;
    void CheckForGMEvent();
    // Sets the declination of the weather device's position (height in km) on its sensor 2045.
    void HandleMagneticDeclination(double longitude, double latitude, double heightKm);
    // The connection poll's step: the position sensor's reading, once it is known.
    void CheckForMagneticDeclination();
    // The tests read the state through it; the product keeps it to itself.
    MeltTempProfile* GetMeltTempProfile() const { return mMeltTempProfile.get(); }

    // ---- Driver callbacks ----
    void OnRecvBatteryInfo(int value, int percent, bool low, bool flag0, bool flag2) override;
    void OnRecvSensorID(int channel, int id) override;
    void OnSyncDone() override;
    void OnInterfaceConnected() override;
    void OnInterfaceDisconnected(int code) override;
    void OnInterfaceRemoved() override;
    void OnAccessoryDetected(bool present) override;
    void OnError(int code, int kind) override;
    void OnError(int code) override;
    void OnBurstBegin(int channel, int size) override;
    void OnBurstEnd(int channel) override;
    void OnTorvucodeEvent(int evt, int code) override;
    void OnMeltTempEvent(int evt) override;
    void OnGMEvent(int evt) override;
    void OnOverload() override;

    // ---- State ----
    static constexpr int kSampleBufferSize = 4096;

    TorvuBLEDriver* mBLEDriver = nullptr;
    QString mUniqueDeviceName;
    bool mConnected = false;
    std::atomic<bool> mDisconnectRequested{false};
    std::atomic<bool> mErrorPending{false};
    std::atomic<int> mErrorType{0};
    bool mKeepWhenDisconnected = true;
    std::atomic<int> mBatteryValue{0};
    std::atomic<int> mBatteryPercent{0};
    std::atomic<bool> mBatteryLow{false};
    bool mSupportsLogging = false;
    int mLogMemorySize = 0;
    quint64 mNextKeepAliveTime = 0;
    bool mSamplingSensors = false;
    unsigned char* mSampleBuffer = nullptr;
    quint64 mLogStartTime = 0;
    quint32 mLogTimeOffset = 0;
    // Guarded by mReportLock.
    QVector<int> mReportedSensorIDs;
    quint32 mRequestedChannels = 0;
    quint32 mReconnectedChannels = 0;
    QString mAdvertSyncPortName;
    int mSyncStartOffset = -1;
    int mAccessoryOutputChannel = -1;
    QDateTime mLastTimeSync;
    std::atomic<bool> mAccessoryPortActive{false};
    int mDetectedAccessory = 0;
    bool mAccessoryConnected = false;
    std::atomic<bool> mTimeSyncInProgress{false};
    bool mDeclinationPending = false;
    int mVectrolMode = 2;
    double mVectrolRange = 2.0;
    int mLobrexMode = 0;
    double mLobrexValue = 0.0;
    int mGMVoltage1 = 0;
    int mGMVoltage2 = 0;
    std::atomic<int> mPendingGMEvent{-1};
    std::atomic<bool> mOverloadPending{false};
    std::atomic<int> mPendingTorvucodeStatus{0};
    // Created by the first SetMeltTempProfile (under mReportLock, which the driver's callback takes).
    std::unique_ptr<MeltTempProfile> mMeltTempProfile;

    // The interface's accessories by kind.
    HWAccessoryMap mAccessories;

protected:
    // Releases the driver; the channels' sensors become disconnected.
    void CleanupDriver();
    // Deletes the driver on the polling thread; its removal callback is acted on at once.
    void DeleteDriver();
    void ForgetDriverInFirmware();
    // Completes the connection in the connection poll; false when the driver was dropped.
    bool CompleteConnection();
    // The steps both connection paths share, the wireless one and the one over the cable.
    // A new driver with this interface as its event sink, over the cable when usb is set.
    TorvuBLEDriver* CreateDriver(UsbDriver* usb);
    // Reads the log status and the log memory's size; true when the device logs or holds a log.
    bool DeviceHoldsLog(TorvuBLEDriver* driver);
    // The ranges of the first channels; on type 1024 the digital adapter's period instead.
    void SendRangesOrAdapterPeriod(int channels);
    // Raw data of type 1056, the counter voltages of type 1064.
    void SendTypeSettings(TorvuBLEDriver* driver);
    // The device's short name, the manager's driver notice and, on type 1057, the first sensor-id request.
    void AnnounceDriver(TorvuBLEDriver* driver);
    // The accessory port counts as inactive with nothing detected.
    void ForgetAccessoryPort();
    // The removal the driver reported: the disconnected events, and the manager's list unless kept.
    void HandleInterfaceRemoved();
    TorvuSensor* ChannelSensor(int position) const;
    bool RunsOverUsb() const;

    mutable ZMutex mReportLock;
    // Channels the device has reported an id for, and those whose last id was not 0 (mReportLock).
    quint32 mIdReportedChannels = 0;
    quint32 mNonZeroIdChannels = 0;
    // Bit i: the device ended the burst of channel i (set on the driver's thread).
    std::atomic<quint32> mBurstEndedChannels{0};
    // The link reported its end (set on the driver's thread).
    std::atomic<bool> mLinkDown{false};
    static constexpr int kDisconnectWaitMs = 1000;
    // The driver reported the device removed on its own thread.
    std::atomic<bool> mRemovedPending{false};
    // Set while this thread deletes the driver or the interface itself.
    bool mDeletingDriver = false;
    bool mDestroying = false;

private:
    // Detection of a kind the port identified.
    void DetectAccessory(Zelka::AccessoryDeviceType::Enum type);
    // The registered accessory and its output are gone from the port.
    void UndetectAccessory();
    // An output a new accessory output took the last channel from.
    void ReleaseDisplacedOutput(TorvuOutput* displaced);
};
