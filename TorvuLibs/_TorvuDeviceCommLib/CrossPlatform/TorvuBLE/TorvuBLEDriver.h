#pragma once

#include <QByteArray>
#include "Threads/ZMutex.h"
#include <QString>
#include <QVector>
#include "Threads/ZWaitCondition.h"

#include "BLE/IBLEDeviceEvents.h"
#include "TorvuBLE/ITorvuBLEDriverEvents.h"
#include "TorvuBLE/TorvuBLEProtocol.h"

class IBLEDevice;
class TorvuBLESensorInfo;
class UsbDriver;

// The maker's BLE sensor protocol over any IBLEDevice: commands and replies,
// events, sample streams, bursts, memory, logging, time sync, device commands
// and the probe tunnel.
class TorvuBLEDriver : public IBLEDeviceEvents
{
public:
    TorvuBLEDriver();
    ~TorvuBLEDriver() override;

    // Life and transport
    bool Connect(const QString& name);
    bool Disconnect();
    void SetBLEDriver(IBLEDevice* device);
    // Reaches the sensor through its USB cable (null leaves that mode).
    void SetUsbDriver(UsbDriver* usb, bool readName);
    void SetEventHandler(ITorvuBLEDriverEvents* sink);
    int GetInterfaceID();
    QString GetPortName() const { return mPortName; }
    // The device the driver speaks to (the USB bridge in USB mode); null when none.
    IBLEDevice* GetBLEDevice();
    // The USB driver of USB mode; null over BLE.
    UsbDriver* GetUsbDriver();
    bool GetBleConnectionInfo(BleConnectionInfo& info);
    bool EnableNotifications(int channel, int index, bool enable);
    static const char* GetGenericCmdName(int code);
    void DumpPacket(int channel, const void* data, int length);
    // Scales every reply wait and fixed pause (percent; 100 is the protocol's
    // own timing; reply waits stay at least 250 ms). For slow links and for
    // tests against fast fakes.
    void SetTimingPercent(int percent);

    // Command plumbing
    bool SendGenericData(int channel, int code, const void* payload, int length, bool needResponse,
                         int timeoutMs);
    bool SendData(int channel, int index, const void* data, int length, bool needResponse);
    bool RequestData(int channel, int index, int size);

    // Basic commands
    bool SendNop();
    bool SetSampleConfig(int ch, quint32 periodUs, int sampleSize, bool flag);
    bool SetSampleSize(int ch, int size);
    bool SetDeviceName(const QString& name);
    QString GetDeviceName(int index);
    bool ReadOneSample(int ch, void* buffer, int length);
    bool StartSampling(const quint16* values, int count);
    bool StopSampling();
    bool RequestSensorID(int ch);
    bool ForceDisconnectFromDevice();
    bool PowerOffDevice();
    bool IsSpiSensorDetected();
    bool SetLeds(int leds);
    bool GetFirmwareVersion(int& major, int& minor, QString* text);
    bool TestWatchdog();
    bool TestReset();
    bool RequestBatteryInfo();
    bool SetRange(int ch, int range);
    bool SetTriggerMode(int ch, int mode, int level, int preCount, int postCount, int input);
    bool LoadFlashCalData(int ch, bool flag);
    bool EnableRawData(int ch, quint32 mask);
    bool SetCompressionParams(int ch, bool enable, int shift);
    bool Locate();
    bool AckEvent(int value);
    int GetFirmwareGeneration();
    bool RequestInterfaceID();

    // Events and sample streams
    void OnRecvData(int charId, const void* data, int length) override;
    void OnRecvSampleData(int channel, const void* data, int length);
    void OnRecvBurstBegin(int channel, quint32 size);
    void OnRecvBurstEnd(int channel);
    void ReadSampleData(int channel, void* buffer, int maxLength, int recordSize, int& count);
    int GetSampleDataCount(int channel);
    bool AckSampleData(int channel, int sequence, quint32 mask);

    // Transport callbacks
    void OnError(int charId, int code) override;
    void OnError(int code) override;
    void OnConnected() override;
    void OnDisconnected(int reason) override;

    // Bursts, flash and firmware
    bool DoBurstWriteTransfer(const void* data, int size);
    bool DoBurstReadTransfer(void* buffer, int size);
    bool StartBurstXfer(bool read, int size, int packetSize);
    bool WriteBurstData(int sequence, const void* data, int length);
    bool BurstXferDone(int value);
    int GetRecommendedBurstSize(bool read);
    bool EraseFlash(quint32 address, int length, int area);
    bool XferBurstRam(bool toRam, int area, quint32 address, int size, int* result);
    bool InstallFirmware(int value);
    bool UnlockUpgrade(int code);

    // Non-volatile records and logging
    bool WriteNVR(int id, const void* data, int count);
    bool ReadNVR(int id, void* buffer, int count, int& received);
    bool DeleteNVR(int id);
    bool StartLogging(qint64 startTime, bool flag);
    bool StopLogging();
    bool DeleteLoggedData();
    bool GetLogStatus(bool& active, bool& nvrFlag, int& count, int& memoryBytes);
    bool EraseLogMemory();

    // Time synchronisation
    bool SyncStartScan(const QString& name);
    bool SyncStopScan();
    bool SyncStartSyncEvents(int a, int b, int c);
    bool SyncReadSysTStamp(quint32* first, quint32* second);
    bool SyncReadScanTStamps(bool second, QVector<quint32>& stamps);
    int GetSyncResult() const { return mSyncResult; }
    // The tests read the state through these; the product keeps it to itself.
    int GetSyncMinOffset() const { return mSyncMinOffset; }
    int GetSyncMaxOffset() const { return mSyncMaxOffset; }

    // Device-specific commands
    bool FuncGenSetWaveform(int waveform);
    bool FuncGenSetFrequency(int frequency);
    bool FuncGenSetVoltage(int voltage);
    bool FuncGenSetOutputEnable(bool enable);
    bool FuncGenSetOffsetDAC(int value);
    bool FuncGenSetLimitDAC(int value);
    bool FuncGenSetMDAC(int value);
    bool FuncGenSetMeasSrc(int source);
    bool ColorimeterSetParam(int param, int value);
    bool PrognaSetLED(int index, int value);
    bool PrognaSetLEDs(int mask, int brightness);
    bool PrognaSetSoundFrequency(int frequency);
    bool ActunaGetAccessoryID(int* id1, int* id2, int* id3);
    bool ActunaSetServoPWM(bool on1, int a1, int b1, bool on2, int a2, int b2);
    bool ActunaSetStepper(bool on1, int a1, int b1, int c1, bool on2, int a2, int b2, int c2);
    bool ActunaSetSignals(int a, int b, const quint8* signals);
    bool ActunaGetStepperInfo(int& value1, int& value2, int& value3, int& value4);
    bool ActunaStopAccessories();
    bool ActunaSetSoundFrequency(int frequency);
    bool EnableActunaAccessoryCheck(bool enable);
    bool ResetActunaI2CSwitch();
    bool GMSetVoltage(int a, int b);
    bool GMEnableBeeper(bool enable);
    bool GMGetStatus(bool* flag, int* value);
    bool STEMMotorControl(int mode, int value);
    bool ForcePlatformZeroBeams();
    bool ForcePlatformSetTriggerOffsets(int o1, int o2, int o3, int o4);
    bool MeltTempSetHeater(int value);
    bool MeltTempSetFan(int value);
    bool MeltTempSetTemperature(int value);
    bool MeltTempSetRamp(int rate, int target);
    bool ChargeSensorDischarge();
    double GetMotionSensorTemperature();
    int DoDropCounterCal();
    int GetPholexStatus();
    bool SetPholexMode(int mode);
    bool SetRMSLEDOffWhileNotSampling(bool off);
    bool ConfigLobrex(int a, bool flag, int b);
    bool ConfigVectrol(int mode, double x, double y);
    bool EnableRoverlyAccessoryCheck(bool enable);
    int SoilMoistureGetProbeID();
    int GetWeatherMagFieldSensor();

    bool XferSingleTrelisSpiData(int ch, const void* out, int outLength, void* in, int inLength);
    bool XferTrelisSpiData(int ch, const void* out, int outLength, void* in, int inLength);
    bool XferAccessoryCmd(quint8* buffer, int length);
    int SetAccessoryPort(int port);
    bool XferAccessoryCmd(int ch, int address, const void* command, int commandLength, void* reply,
                          int replyLength, int burstLength);
    bool LightSourceSetParam(int param, int value);
    bool LightSourceSetParam(int param, const void* data, int length);
    bool LightSourceStartData();
    bool StartLocalCal(int ch);
    bool StopLocalCal(int ch);
    bool SaveLocalCal(int ch);
    int GetGpsSatCount();
    bool IsGpsCommunicating();
    bool ActunaExecuteTorvucode(bool a, bool b);
    bool ActunaGetTorvucodeStatus(bool& running, int& value, bool& flag);

    // Probe tunnel
    bool XferCO2ProbeRawCmd(int operation, const quint8* data, int length);
    bool CO2WriteData(const void* data, int length);
    bool CO2ReadData(void* buffer, int maxLength, int* received);
    bool CO2FlushData();
    bool CO2ProbeSetBaudRate(int rate);
    bool CO2ProbePowerOn();
    bool CO2ProbePowerOff();
    bool CO2WriteRam(const void* data, int length);
    bool CO2XferRamToUart(int count);
    bool CO2ProbeCalZero();
    bool CO2ProbeCalSpan(int span);
    bool CO2ProbeGetFWVersion(int* version);
    double ODOGetPressure();
    bool ODOGetVersions(int& first, int& second, QString& serial);
    bool ODOReadSample(double& first, double& second);
    bool ODOGetUserCal(double& first, double& second);
    bool ODOGetCapCoefficients(double* coefficients);
    bool ODOSetCapCoefficients(const double* coefficients);
    static quint16 CRC16(const quint8* data, int length);

    // The tests read the state through these; the product keeps it to itself.
    int GetMaxSendPacket() const { return mMaxSendPacket; }
    int GetMaxRecvPacket() const { return mMaxRecvPacket; }
    bool HasExtendedPackets() const { return mExtendedPackets; }

private:
    int Scaled(int ms) const;
    int ScaledWait(int ms) const;
    void Pause(int ms) const;
    // Waits for the response slot; returns the status (-1 when none came).
    int WaitForResponse(int timeoutMs);
    // Sends without waiting, then waits itself; returns the status.
    int SendThenWait(int channel, int code, const QByteArray& payload, int timeoutMs);
    // SendThenWait that is true on status 0 and logs "Error <status> <what>" on
    // a device error (a failed send is not logged).
    bool SendAndCheck(int channel, int code, const QByteArray& payload, int timeoutMs, const char* what);
    bool SendNoWait(int channel, int code, const QByteArray& payload);
    bool SendWaitInside(int channel, int code, const QByteArray& payload, int timeoutMs);
    QByteArray ResponsePayload();
    int ResponseStatus();
    bool WriteToDevice(quint32 charId, const void* data, int length);
    void AttachDevice(IBLEDevice* device);
    // Leaves USB-bridge mode, deleting the bridged device.
    void ReleaseBridge();
    void ApplyConnectionInfo(const char* what);
    void OnRecvResponse(const quint8* data, int length);
    void OnRecvBurstData(const quint8* data, int length);
    void OnRecvBurstStatus(const quint8* data, int length);
    void OnRecvSync(const quint8* data, int length);
    bool CustomCommand(const QByteArray& payload, int timeoutMs, bool lock = true);
    bool LocalCalCommand(int ch, int value);
    bool SendAccessoryPacket(int ch, int code, const QByteArray& payload, void* reply,
                             int replyLength);
    bool ProbeWrite(const QByteArray& frame);
    bool ProbeRead(int count, QByteArray& reply);
    bool ODORegisterRead(const QByteArray& request, const char* what, QByteArray& reply);

    UsbDriver* mUsbDriver = nullptr;
    IBLEDevice* mDevice = nullptr;
    ITorvuBLEDriverEvents* mEventHandler = nullptr;
    qint32 mSyncResult = -1;
    qint32 mSyncMaxOffset = 0;
    qint32 mSyncMinOffset = 1000000;
    TorvuBLESensorInfo* mSensorInfo[4] = {};
    qint32 mMaxSendPacket = TorvuBLEProtocol::kDefaultPacketSize;
    qint32 mMaxRecvPacket = TorvuBLEProtocol::kDefaultPacketSize;
    bool mExtendedPackets = false;
    QString mPortName;
    quint32 mBurstPending = 0;
    quint8* mBurstReadBuffer = nullptr;
    qint32 mBurstReadSize = 0;
    qint32 mBurstPacketSize = 16;
    bool mBurstDone = false;
    qint32 mBurstChecksum = 0;
    qint32 mExpectedCmd = -1;
    qint32 mRespStatus = -1;
    qint32 mRespLength = 0;
    quint8 mRespData[TorvuBLEProtocol::kMaxCommandPacket] = {};
    ZMutex mMutex;
    ZWaitCondition mRespCondition;
    ZMutex mRespMutex;

    // Guards the device pointer and the short calls into the device, so that
    // a disconnection on the transport's thread cannot pull the device away
    // under a driver operation.
    ZMutex mDeviceMutex;
    // Set when the link drops; wakes every waiter at once.
    bool mLinkLost = false;
    int mTimingPercent = 100;
};
