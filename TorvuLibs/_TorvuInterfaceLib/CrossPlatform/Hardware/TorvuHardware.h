#pragma once

#include "Enumerations/ZInterfaceType.h"
#include "Events/ZEventHandlerHost.h"
#include "Identifiers/ExperimentUID.h"
#include "Interfaces/TorvuInterface.h"
#include "Serial/ISerialPortManager.h"
#include "Serial/ISerialportManagerList.h"
#include "Settings/ZDerivativeSettings.h"
#include "Trigger/TorvuTriggerState.h"
#include "Zelka/ChannelType.h"
#include "Zelka/ICustomTimer.h"
#include "Usb/UsbDriverMgr.h"
#include "Zelka/IOutput.h"
#include "Zelka/IZelka.h"
#include "Zelka/NamedConnection.h"

#include <QDateTime>
#include <QMap>
#include "Threads/ZMutex.h"
#include <QString>
#include <QStringList>
#include <QVector>
#include "Threads/ZWaitCondition.h"

class ISerialPort;
struct BTDeviceInfo;
class TorvuDigitalInterface;
class TorvuInterfaceChannel;
class TorvuInterface;
class TorvuMeasurement;
class TorvuOutput;
class TorvuSensor;
class TrelisDigitalInterface;
class ZTimer;
class ZTimerElapsedEventArgs;

namespace Zelka {
class IDigitalInterface;
using SensorChannelMap = QMap<ISensor*, InterfaceChannelCollection>;
} // namespace Zelka

using TorvuMeasurementVector = QVector<TorvuMeasurement*>;

// The interface type a classic-Bluetooth device name stands for; 0 for none.
ZData::InterfaceType::Enum IfaceTypeFromBluetoothName(const QString& name);

// An older-interface digital channel whose custom timers wait for a channel
// while that interface is rebuilt.
struct DigitalTimerChannel
{
    // The channel's digital probe id when recorded; 0 for none.
    int mProbeID = 0;
    // The channel's position in its interface's channel list when recorded.
    int mChannelIndex = 0;
    // The sensor the channel held, or null; not owned.
    TorvuSensor* mSensor = nullptr;
    // The channel's custom timers when recorded; not owned.
    Zelka::CustomTimerCollection mTimers;
};

// Why the interfaces' identity strings are made anew.
struct QualifyReason
{
    enum Enum : int { Added = 0, Removed = 1, DriverCreated = 2, SubtypeChanged = 3 };
};

// The hardware manager: the one owner of the interfaces, the sensors that
// sit on no channel and the removed (restorable) interfaces, sensors and
// outputs, and the raiser of the hardware events. Polls the devices by
// timers on the thread that started it.
class TorvuHardware : public Zelka::IZelka, public UsbDriverEventHandler, public ISerialPortEventHandler,
                      public ZEventHandlerHost
{
public:
    // Null before Start and after Stop.
    static TorvuHardware* Instance();
    // Logs the open-file limit, then creates the manager unless there is one.
    static void Start(bool timerMode);
    static void Initialize(bool timerMode);
    static void Stop();

    ~TorvuHardware() override;
    TorvuHardware(const TorvuHardware&) = delete;
    TorvuHardware& operator=(const TorvuHardware&) = delete;

    static constexpr int sDataPollInterval = 50;
    static constexpr int sConnectionPollInterval = 1000;
    static constexpr qint64 sBackgroundActivityTimeout = 3600000;
    static constexpr int sBackgroundInterval = 240000;
    static constexpr int sForegroundInterval = 15000;
    static constexpr qint64 sBLEDeviceTimeout = 300000;

    // Zelka::IZelka
    Zelka::ISensor* GetSensor(ExperimentUID id) const override;
    Zelka::ISensor* GetSensor(int sensorID) const override;
    Zelka::SensorCollection GetSensors() const override;
    bool IsUsingHardwareTrigger() const override { return mTriggerState.mUsingHardwareTrigger; }
    Zelka::InterfaceChannelCollection FindSensorChannel(Zelka::ISensor* sensor) const override;
    bool CheckForDuplicateSensorInOtherInterface(const int& sensorID) const override;
    QList<Zelka::IVideoSensor*> GetAllVideoSensors() const override;
    QList<Zelka::IVideoSensor*> GetConnectedVideoSensors() const override;
    QList<Zelka::IVideoSensor*> GetVisibleVideoSensors() const override;
    Zelka::SensorCollection GetSensorsNoDigitalAdaptersNoFixedSampleRates() const override;
    bool CheckDuplicateSensorName(const QString& name) const override;
    void SetDefaultUnitsName(const QString& name) override;
    void SetEmptyCalibrationNameFormat(const QString& format) override;
    // Offered with TorvuHardware's interface; only the tests ask for it.
    void SetPholexFormatString(const QString& format) override { mPholexFormatString = format; }

    // Lifecycle and polling.
    // The tests read the state through it; the product keeps it to itself.
    bool IsRunning() const { return mIsRunning; }
    void StartPolling() override;
    void StopPolling() override;
    bool IsZelkaPolling() const override;
    void PollForConnections() override;
    void PollForData();
    void PollForInterfaces();
    void Sleep() override;
    void Resume() override;
    bool IsActiveInBackground();
    bool IsInBackground();
    void DoBackgroundTick();
    bool InitForConnections();
    // Offered with TorvuHardware's interface; nothing here asks for it yet.
    bool InitAVInterface() { return false; }

    // Detection and interface creation.
    TorvuInterface* CreateInterface(ZData::InterfaceType::Enum type, ZData::InterfaceSubType::Enum subtype,
                                    bool ignoreFamily);
    void SetCurrentInterface(ZData::InterfaceType::Enum type);
    void OnDeviceAdded(UsbDriver* driver) override;
    void OnDeviceRemoved(UsbDriver* driver) override;
    void OnDeviceReady(UsbDriver* driver);
    void OnDeviceAdded(ISerialPort* port) override;
    void OnDeviceRemoved(ISerialPort* port) override;
    bool CheckForSerialDevices();
    ZData::InterfaceType::Enum DetectTorvuSerialDevice(ISerialPort* port);
    void SetSensorConnected(TorvuInterface* hardwareInterface, bool connected);
    void GetUnassignedUsbDrivers(QVector<UsbDriver*>& drivers);
    bool RedetectUnusedTorvuUsbDevice(TorvuInterface* hardwareInterface);
    bool RequiresBluetoothDiscoveryWhenNotSampling() const override;
    bool HasBluetoothDongle() const override;
    void GetSerialPortStrings(Zelka::IInterface* hardwareInterface,
                              QVector<Zelka::NamedConnection>& connections) override;
    bool AttachToConnectedBluetoothDevices();
    bool DetachFromConnectedBluetoothDevices();
    // Offered with TorvuHardware's interface; nothing here asks for these yet.
    void OnBTDeviceDetected(BTDeviceInfo&) {}
    void PairBluetoothDevice(const QString&) {}
    bool IsBLEOnAndAuthorized() const override;
    // The accessory a cart reports on its port (0 for none, or when the device cannot be asked).
    int GetAttachedAccessoryID(const QString& name);
    bool StopBluetoothDiscovery() override;
    bool StartBluetoothDiscovery() override;

    // Identity strings.
    void GenerateUniqueInterfaceIDStrings(QualifyReason::Enum reason, bool force);
    void GenerateUniqueInterfaceIDStringsForRoverlys();
    void GenerateUniqueInterfaceIDStringsForRoverlys(const QVector<TorvuInterface*>& carts, bool several);
    void SetAndNotifyInterfaceQualifierStringChanged(TorvuInterface* hardwareInterface, const QString& text);
    QString GenerateNewVirtualWirelessQualifierString(bool advance);
    TorvuInterface* GetBestRoverlyMatch(ZData::InterfaceSubType::Enum subtype, const QString& portName,
                                        Zelka::AccessoryDeviceType::Enum accessory) const;
    void HandleAddedRoverlyPreferredColor(TorvuInterface* hardwareInterface);
    void SendOutputAdded(TorvuInterface* hardwareInterface);
    virtual bool OnTestConnectForLoggedData(TorvuInterface* hardwareInterface, bool pollFirst, bool& asked);
    // Letters for positions 0, 1, ...: A to Z, then AA, AB, ...
    static QString LetterForPosition(int position);

    // Sampling.
    int StartSampling(bool restarting) override;
    int StopSampling(bool notify, bool restarting) override;
    bool IsSampling() const override { return mIsSampling; }
    // Offered with TorvuHardware's interface; only the tests ask for it.
    QDateTime GetSamplingStartTime() const override { return mSamplingStartTime; }
    bool SetSamplePeriod(double seconds);
    virtual void StaggerInterferingSensors();
    bool DoInterfaceTimeSync();
    bool CanPerformBLETimesync() const;
    bool ExportLoggedData(const Zelka::SensorCollection& sensors, bool flag) override;
    QList<double> GetSamplingPeriods() const;
    void GetSoundSupportedSampleRates(QVector<int>& rates) override;
    Zelka::IFrameMode* GetTriggerState() override { return &mTriggerState; }
    bool SetRecordOneIntervalMeasurement(ExperimentUID id) override
    {
        mRecordOneIntervalMeasurement = id;
        return true;
    }
    bool ClearRecordOneIntervalMeasurement() override
    {
        mRecordOneIntervalMeasurement = ExperimentUID();
        return true;
    }
    // Offered with TorvuHardware's interface; only the tests ask for it.
    ExperimentUID GetRecordOneIntervalMeasurement() const { return mRecordOneIntervalMeasurement; }
    void SetIgnoreIncomingData(bool ignore) override { mIgnoreIncomingData = ignore; }

    // Registry of interfaces.
    TorvuInterface* AddUnconnectedInterface(ZData::InterfaceType::Enum type, ZData::InterfaceSubType::Enum subtype,
                                            bool flag, bool virtualName);
    TorvuInterface* _AddInterface(ZData::InterfaceType::Enum type, ZData::InterfaceSubType::Enum subtype,
                                  bool virtualName);
    TorvuInterface* AddInterface(ZData::InterfaceType::Enum type, ZData::InterfaceSubType::Enum subtype)
    {
        return _AddInterface(type, subtype, false);
    }
    bool AddInterface(TorvuInterface* hardwareInterface);
    Zelka::IInterface* AddInterface(Zelka::IInterface* hardwareInterface, Zelka::SensorChannelMap map);
    TorvuInterface* AddInterfaceIfNotExists(ZData::InterfaceType::Enum type, ZData::InterfaceSubType::Enum subtype,
                                            const QString& name) override;
    void RemoveInterface(Zelka::IInterface* hardwareInterface, bool disconnect, bool keep);
    void RemoveInterface(Zelka::IInterface* hardwareInterface, Zelka::SensorChannelMap map, bool keep);
    bool RemoveInterfaceFromRemovedInterfaceList(TorvuInterface* hardwareInterface);
    // An interface whose device went away and that nobody keeps takes itself out of the live list through
    // this; the manager then owns it and deletes it with its sensors at the next connection poll, so that
    // the code that released it may still finish with it.
    void ReleaseInterface(TorvuInterface* hardwareInterface);
    TrelisDigitalInterface* GetTrelisDigitalInterface(bool addToList);
    // The wired digital-adapter interface; null while there is none.
    TrelisDigitalInterface* GetTrelisDigitalInterface() const { return mTrelisDigitalInterface; }
    // The custom-timer interface; null while there is none.
    Zelka::IDigitalInterface* GetDigitalInterface() const override;
    // The custom-timer interface, made on first use.
    TorvuDigitalInterface* GetTorvuDigitalInterface();
    void DeleteTorvuDigitalInterface();
    bool QueryInterfaceSupported(ZData::InterfaceType::Enum type) override;
    void OnDriverCreatedForInterface(Zelka::IInterface* hardwareInterface, bool created);
    static bool IsJXInterface(ZData::InterfaceType::Enum type);
    static bool IsTrelisType(ZData::InterfaceType::Enum type);
    bool UnchangedJXInterface(ZData::InterfaceType::Enum type) const;
    bool FindComputerInterface(TorvuInterface** out) const;

    // Registry of sensors.
    TorvuSensor* CreateSensor(int id);
    TorvuSensor* CreateSensor(QDomElement& datasheet);
    TorvuSensor* AddUnconnectedSensor(int id) override;
    TorvuSensor* AddSensor(QDomElement& element) override;
    void AddUnconnectedSensor(TorvuSensor* sensor);
    bool RemoveUnconnectedSensor(TorvuSensor* sensor);
    TorvuSensor* RemoveUnconnectedSensor(int id);
    bool RemoveSensor(Zelka::ISensor* sensor, bool keep, Zelka::IInterfaceChannel* channel) override
    {
        return RemoveSensor(sensor, keep, false, channel);
    }
    bool RemoveSensor(Zelka::ISensor* sensor, bool keep, bool disconnect, Zelka::IInterfaceChannel* channel);
    bool DisconnectSensor(Zelka::ISensor* sensor, bool keep, Zelka::IInterfaceChannel* channel) override;
    bool MoveSensorToRemovedList(TorvuSensor* sensor, const Zelka::InterfaceChannelCollection& channels);
    bool RemoveSensorFromRemovedList(TorvuSensor* sensor);
    bool DeleteRemovedSensor(ExperimentUID id) override;
    bool RestoreSensor(Zelka::ISensor* sensor) override;
    bool RestoreSensor(Zelka::ISensor* sensor, Zelka::IInterface* hardwareInterface,
                       Zelka::InterfaceChannelCollection channels);
    bool RemoveDigitalAdapter(Zelka::ISensor* sensor);
    void OnAdapterOpened(TorvuSensor* adapter) { mOpenedAdapters.append(adapter); }
    void OnSensorAddedOrRemoved();
    // A sensor is going away: the registry forgets every reference to it.
    void OnSensorDeleted(TorvuSensor* sensor);

    // Outputs, accessories and calibratable devices.
    Zelka::IOutput* AddOutputToInterface(Zelka::OutputDeviceType::Enum type, Zelka::IInterface* hardwareInterface) override;
    bool RemoveOutput(Zelka::IOutput* output, bool keep);
    bool DeleteRemovedOutput(ExperimentUID id);
    bool RestoreOutput(Zelka::IOutput* output);
    bool AddAccessoryToInterface(Zelka::AccessoryDeviceType::Enum type, Zelka::IInterface* hardwareInterface) override;
    bool RemoveAccessoryFromInterface(Zelka::AccessoryDeviceType::Enum type, Zelka::IInterface* hardwareInterface);
    void SetOutputVoltage(Zelka::IInterface* hardwareInterface, double volts);
    Zelka::IInterfaceChannel* GetChannelForOutput(Zelka::IOutput* output) const override;
    Zelka::OutputCollection GetOutputsForDeviceType(Zelka::OutputDeviceType::Enum type,
                                                    Zelka::InterfaceCollection& interfaces) const override;
    bool IsExpansionPortActive() const;
    bool GetHasExpansionPortOutputEnabled() const;
    bool RegisterCalibratableDevice(const QString& name) override;
    bool UnregisterCalibratableDevice(const QString& name) override;
    bool IsCalibratableDeviceRegistered(const QString& name) const override
    {
        return mCalibratableDevices.contains(name);
    }
    // Offered with TorvuHardware's interface; nothing here asks for these yet.
    ExperimentUID GetTempAVDeviceID() const { return sTempAVDeviceID; }
    void SetTempAVDeviceID(ExperimentUID& id) { sTempAVDeviceID = id; }

    // Queries.
    bool GetAllInterfaces(QVector<TorvuInterface*>& interfaces) const;
    Zelka::InterfaceCollection GetInterfaces() const override;
    Zelka::IInterface* GetInterface(ExperimentUID id) const override;
    int GetInterfaceCount(ZData::InterfaceType::Enum type) const;
    TorvuInterface* GetInterfaceOfType(ZData::InterfaceType::Enum type) const;
    // Offered with TorvuHardware's interface; only the tests ask for it.
    ZData::InterfaceType::Enum GetCurrentInterfaceType() const { return mCurrentHardwarType; }
    Zelka::ChannelType::Enum GetCurrentChannelType() const;
    // Offered with TorvuHardware's interface; nothing here asks for it yet.
    bool IsTrelisSelected() const { return IsTrelisType(mCurrentHardwarType); }
    void GetAllSensors(QVector<TorvuSensor*>& sensors) const;
    void GetConnectedSensors(QVector<TorvuSensor*>& sensors) const;
    Zelka::SensorCollection GetConnectedSensors() const override;
    Zelka::SensorCollection GetUnconnectedSensors() const override;
    Zelka::SensorCollection GetSensorsEnabledAndOn() const;
    Zelka::SensorCollection GetConnectedSensorsNoDigitalAdapters() const;
    Zelka::SensorCollection GetSensorsNoDigitalAdapters() const;
    bool AllSensorsTurnedOff() const override;
    bool ValidateSensorExistence(ExperimentUID id, Zelka::ISensor* sensor) const override;
    bool IsSensorInUnconnectedList(int id) const;
    bool IsSensorInConnectedList(TorvuSensor* sensor) const;
    TorvuSensor* FindDisconnectedSensor(int id);
    bool CheckForDuplicateSensors(const int& id) const override;
    Zelka::IMeasurement* GetMeasurement(ExperimentUID id) const override;
    void GetAllMeasurements(TorvuMeasurementVector& measurements) const;
    Zelka::MeasurementCollection GetMeasurements() const override;
    Zelka::IOutput* GetOutput(ExperimentUID id) const override;
    Zelka::InterfaceChannelCollection FindSensorChannel(int id) const;
    Zelka::IInterfaceChannel* GetFreeInterfacePort(Zelka::ChannelType::Enum type) const;
    Zelka::IInterfaceChannel* GetFreeDigitalAdapterChannel() const;
    // The tests read the state through it; the product keeps it to itself.
    TorvuSensor* GetFixedIdSensor() const { return mFixedIdSensor; }

    // Custom timers and digital adapters across the interfaces.
    Zelka::InterfaceChannelCollection GetChannelsForCustomTimer(Zelka::ICustomTimer* timer) override;
    bool RemoveCustomTimersOnAllChannels(Zelka::ICustomTimer* timer);
    bool RestoreCustomTimersOnAllChannels(Zelka::ICustomTimer* timer,
                                          const Zelka::InterfaceChannelCollection& channels);
    bool SetDigitalProbeIDToChannel(int probeID, Zelka::IInterfaceChannel* channel);
    bool IsTimerConstantEditable(QVector<Zelka::IInterfaceChannel*> channels, int sensorID, int measurementID,
                                 double& constant) override;
    void AddUnconnectedCustomTimer(int channelIndex, TorvuInterfaceChannel* channel);
    Zelka::CustomTimerCollection FindUnconnectedCustomTimers() const;
    TorvuInterfaceChannel* FindFreeDigitalChannel(TorvuInterface* hardwareInterface) const;
    void AddCustomTimersToChannel(TorvuInterfaceChannel* channel, DigitalTimerChannel* record,
                                  Zelka::CustomTimerCollection& placed);
    void RemoveDigitalChannelCustomTimers(DigitalTimerChannel* record, Zelka::CustomTimerCollection& placed);
    void ResolveUnconnectedCustomTimers(Zelka::CustomTimerCollection& all, Zelka::CustomTimerCollection& placed);
    DigitalTimerChannel* GetSecondChannelOfTwoPortTimer(int first, TorvuSensor* sensor, int& index);
    // Moves the wired digital-adapter interface to the end of the list for good.
    bool GetHasEnoughDigitalAnalogChannels(ZData::InterfaceType::Enum type);
    bool RemoveSensorAndClearAllChannels(Zelka::ISensor* sensor, bool keep) override;
    bool RemoveTimersFromDigitalAdapter(Zelka::IInterfaceChannel* channel) override;
    void RemoveDigitalAdaptersFromDisplacedList();
    void DeleteUnconnectedCustomTimers();

    // The hardware section of the experiment document (TorvuHardwareDocument.cpp).
    int Save(QDomElement& section) override;
    // Replaces the configuration with the section's; a null section only clears it.
    int Open(QDomElement& section) override;
    void SetOpenFileConfiguration(bool suspendPolling, bool omitUnconfiguredAdapters) override;
    void SetSaveFileConfiguration(bool omitUnconfiguredAdapters) override;
    void ClearOpenSaveFileConfiguration() override;
    void SetOpenFileFlag(bool suspendPolling) override;
    // The sensors of an interface element's channels as unconnected sensors.
    void OpenSavedInterface(QDomElement& interfaceElement);
    // A sensor of that datasheet id with its special settings; null for an unknown id.
    TorvuSensor* AddSavedSensor(int id);

    // Reset, and the older interfaces taking over the sensors in use.
    void ResetZelka() override;
    void ResetUsbDrivers();
    void ResetBleScanner();
    TorvuSensor* FindDisconnectedSensorMatch(int sensorId, int& interfaceIndex, int& channelIndex);
    void RemoveDisconnectedSensor(int interfaceIndex, int channelIndex);
    void FindAndRemoveDisconnectedInterfaces();
    void ResetTorvuInterfaces();
    void AssignJXSensorsToInterface(Zelka::IInterface* hardwareInterface);
    void AutoDetectInterface(ZData::HardwareType::Enum lastUsed);
    bool TrelisToJX(ZData::InterfaceType::Enum newType) const;
    bool JXToTrelis(ZData::InterfaceType::Enum newType) const;
    // Offered with TorvuHardware's interface; nothing here asks for it yet.
    void ResetRemovedVideoSensorList() {}

    const IDerivativeSettings& GetDerivativeSettings() const { return mDerivativeSettings; }
    void SetDerivativeSettings(const IDerivativeSettings& settings);
    // The probe-name format of photogates on the photogate adapter ("%1" the probe name).
    static QString GetPholexFormatString() { return mPholexFormatString; }
    static QString GetConnectedViaUSBString() { return mConnectedViaUSBString; }
    // Offered with TorvuHardware's interface; nothing here asks for these yet.
    static QString GetDisconnectedString() { return mDisonnectedString; }
    static void SetConnectedViaUSBString(const QString& text) { mConnectedViaUSBString = text; }
    static void SetDisconnectedString(const QString& text) { mDisonnectedString = text; }

    static TorvuHardware* sInstance;
    static QString mConnectedViaUSBString;
    static QString mDisonnectedString;
    // "%1" until a host sets it, so a photogate keeps its probe's name.
    static QString mPholexFormatString;
    static ExperimentUID sTempAVDeviceID;

    bool mIsRunning = false;
    bool mIsDeletingInterfaces = false;
    QVector<TorvuInterface*> mInterfaces;
    QVector<TorvuInterface*> mRemovedInterfaces;
    // Released interfaces waiting for the next connection poll to delete them; owned.
    QVector<TorvuInterface*> mReleasedInterfaces;
    QVector<TorvuSensor*> mUnconnectedSensors;
    QMap<TorvuSensor*, Zelka::InterfaceChannelCollection> mRemovedSensors;
    QMap<TorvuOutput*, Zelka::IInterfaceChannel*> mRemovedOutputs;
    QMap<TorvuSensor*, int> mRemovedAdapterPositions;
    QVector<TorvuSensor*> mOpenedAdapters;
    // The 33002 sensor; owned by the list it sits in, cleared when it goes.
    TorvuSensor* mFixedIdSensor = nullptr;
    ISerialportManagerList mSerialPortManagers;
    TrelisDigitalInterface* mTrelisDigitalInterface = nullptr;
    TorvuDigitalInterface* mCustomTimerInterface = nullptr;
    // Owned records, in the order recorded.
    QVector<DigitalTimerChannel*> mUnconnectedCustomTimers;
    QVector<ISerialPort*> mUsbSerialPorts;
    QStringList mCalibratableDevices;
    ZDerivativeSettings mDerivativeSettings;
    bool mIsSampling = false;
    bool mIgnoreIncomingData = false;
    bool mPollBusy = false;
    TorvuTriggerState mTriggerState;
    ExperimentUID mRecordOneIntervalMeasurement;
    TorvuInterface* mConnectingInterface = nullptr;
    bool mTimerMode = true;
    ZTimer* mConnectionTimer = nullptr;
    ZTimer* mDataTimer = nullptr;
    ZTimer* mOnBoardSensorTimer = nullptr;
    ZMutex mHardwareLock;
    QDateTime mSamplingStartTime;
    ZData::InterfaceType::Enum mCurrentHardwarType = ZData::InterfaceType::NoInterface;
    bool mIsOpeningDocument = false;
    bool mOpenFileConfiguration = false;
    bool mKeepConfiguration = false;
    bool mAutoDetecting = false;
    int mDocumentVersion = 0;
    bool mConfirmDetectedSensors = false;
    bool mInBackground = false;
    bool mBackgroundActive = false;
    quint64 mBackgroundDeadline = 0;
    quint64 mNextKeepAlive = 0;
    bool mTimeSyncPending = false;
    int mVirtualWirelessIndex = 1;
    ZMutex mBackgroundLock;
    ZWaitCondition mBackgroundCondition;

private:
    explicit TorvuHardware(bool timerMode);

    void InitializeInstance();
    void ExitInstance();
    void KillTimers();
    void DoBackgroundActivityFinish();
    void KeepAlive();
    void CheckBLEDevices();
    void OnConnectionTimerElapsed(ZTimer& timer, ZTimerElapsedEventArgs& args);
    void OnDataTimerElapsed(ZTimer& timer, ZTimerElapsedEventArgs& args);
    void OnAddOnBoardSensorInterfaceTimer(ZTimer& timer, ZTimerElapsedEventArgs& args);
    void DeleteTrelisDigitalInterface();
    void ResetUnconnectedSensorList();
    void ResetRemovedInterfaceList();
    // announce: each of their sensors is reported removed before it goes.
    void DeleteReleasedInterfaces(bool announce);
    void ResetRemovedSensorList();
    void ResetRemovedOutputList();
    // Deletes the distinct sensors on the interface's channels and clears the channels.
    void DeleteChannelSensors(TorvuInterface* hardwareInterface);
    void RaiseInterfaceEvent(ZEvent<Zelka::IZelka&, Zelka::InterfaceEventArgs&>& event, TorvuInterface* subject);
    void RaiseSensorEvent(ZEvent<Zelka::IZelka&, Zelka::SensorEventArgs&>& event, Zelka::ISensor* sensor);
    void RaiseInterfaceRemoved(TorvuInterface* subject, bool flag);
    void RaiseBurstEvent(TorvuMeasurement* measurement, bool started);
};
