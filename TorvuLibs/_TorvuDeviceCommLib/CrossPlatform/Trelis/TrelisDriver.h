#pragma once

#include "Trelis/TrelisStreamParser.h"

#include "Threads/ZMutex.h"
#include <QString>
#include <QThread>
#include "Threads/ZWaitCondition.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

class CQueue;
class QDomElement;
class TrelisDriver;
class UsbDriver;

// The 10-byte sensor setup record of request 141, passed through.
struct _TORVU_USB_SENSOR_SETUP_DATA
{
    unsigned char bytes[10];
};

// Local preferences of a sensor; the device takes none.
struct _TORVU_USB_SENSOR_LOCAL_PREFS
{
    unsigned char bytes[16];
};

// A file-information record of the device file system, also the open
// request; 540 bytes, little-endian as on the wire.
#pragma pack(push, 1)
struct _FSFileInfo
{
    std::uint32_t first;
    std::uint32_t second;
    std::uint32_t third;
    std::uint32_t size;
    std::uint32_t mode;
    std::uint8_t reserved[8];
    std::uint16_t name[256];
};
#pragma pack(pop)
static_assert(sizeof(_FSFileInfo) == 540, "file record layout");

// The sample thread: runs the driver's sample loop.
class TrelisThread : public QThread
{
public:
    explicit TrelisThread(TrelisDriver* driver) : mDriver(driver) {}

protected:
    void run() override;

private:
    TrelisDriver* mDriver;
};

// Driver of one wired sensor-port device: every device operation is a
// vendor request, sent as a control transfer or tunnelled over the bulk
// command endpoints when the device has them. A sample thread reads the
// sample stream into one byte queue per channel.
class TrelisDriver
{
public:
    explicit TrelisDriver(bool startThread);
    ~TrelisDriver();

    // Transport, not owned; the owner writes it directly.
    UsbDriver* mUsbDriver = nullptr;
    std::uint32_t mCmdOutEndpoint = 0;
    std::uint32_t mCmdInEndpoint = 0;

    // Request path.
    bool GetCmdEndpoints();
    bool VendorRequestIn(int request, int value, int index, void* data, int length, int* received);
    bool VendorRequestOut(int request, int value, int index, const void* data, int length);

    // Sensor commands (request 198) and buffers (request 195).
    bool SendCommand(int channel, int command);
    bool SendRdCommand(int channel, int command, void* data, int length, int* received = nullptr);
    bool SendWrCommand(int channel, int command, const void* data, int length);
    bool SendRdCommand(int channel, void* data, int length, int* received = nullptr);
    bool SendWrCommand(int channel, const void* data, int length);
    // One to three command bytes.
    bool SendRdCommandBytes(int channel, const unsigned char* command, int count, void* data, int length,
                            int* received = nullptr);
    bool SendWrCommandBytes(int channel, const unsigned char* command, int count, const void* data, int length);
    bool GetValidMeasurements(int channel, int length, void* mask);
    bool WriteByte(int channel, int command, unsigned char byte);
    bool WriteBuffer(int channel, int buffer, const void* data, int length);
    bool ReadBuffer(int channel, int buffer, void* data, int length, int* received);

    // Sensor state and identity.
    bool GetConnectedSensors(int& mask);
    bool SensorDetected(int channel, bool* present);
    bool GetConvStatus(int channel, int* state, bool* present, int* word2, int* word4, int* word8, int* word6,
                       bool* flag11, bool* flag12, bool* flag13, bool* ready, int* byte14);
    bool GetOneSample(int channel, void* data, int length, int* received);
    bool SetSampleConfig(int channel, int period, int size, int flagA, int flagB, int periodInMs, int extra);
    bool SetSetupState(int channel, const _TORVU_USB_SENSOR_SETUP_DATA* setup);
    bool GetSetupState(int channel, _TORVU_USB_SENSOR_SETUP_DATA* setup);
    bool SetMacroParams(int channel, int set, const std::int32_t* params, int count);
    bool GetMacroParams(int channel, int set, std::int32_t* params, int count);
    bool SetLocalPrefs(_TORVU_USB_SENSOR_LOCAL_PREFS* prefs);
    bool SetConvLED(int channel, bool on);
    bool Locate(int channel, int value);
    bool SetConvPower(bool on);
    bool AbortCurrentXfer();
    bool InvalidVendorRequest();
    // text receives at most size - 1 bytes and a terminating 0.
    bool GetFirmwareVersion(long& major, long& minor, char* text, long size);
    bool DoKDPPrep();
    bool SetHostControlsSampling(bool host);
    int GetStartFrame();
    int GetInterruptMsg();

    // Datasheets.
    bool ReadDataSheet(int channel, void* data, int length, int* received);
    bool WriteDataSheet(int channel, unsigned char* image, int id, int maxSize, int length);
    int GetSensorID(int channel);
    bool GetSensorName(int channel, QString& name);
    bool GetSensorDataSheet(int channel, QDomElement& element);

    // Sampling.
    static constexpr long kQueueCapacity = 262144;
    static constexpr int kSampleEndpoint = 0x82;
    static constexpr int kReadBufferSize = 4096;
    enum SampleError { NoSampleError = 0, ReadFailed = 1, HardwareFifoOverflow = 2, QueueFull = 3, BadStream = 4 };
    bool CreateSampleQueues(long count);
    void StartSampleThread();
    bool StopSampleThread();
    bool StartSampling(const unsigned short* words);
    bool StopSampling(unsigned short channel, unsigned long frame);
    bool GetSampleData(long channel, void* buffer, long max, int blockSize, long* received);
    // Offered with TrelisDriver's interface; only the tests ask for it.
    std::int64_t GetLastSampleError() const { return mLastSampleError.load(); }
    bool ReadSampleEndpoint(void* buffer, long length, int* received);
    bool ResetSamplePipe();
    // The tests read the state through it; the product keeps it to itself.
    bool IsSampling() const { return mSampling.load(); }
    long GetQueueCount() const;
    void QueueMultichannelData(const unsigned char* bytes, long count);
    // The loop of the sample thread.
    void SampleLoop();

    // Device file system (request 144).
    int FSOpen(const QString& path, int first, int second, int mode);
    bool FSClose(int handle);
    bool FSCloseAll();
    bool FSRead(int handle, void* data, int length, int* received);
    bool FSWrite(int handle, const void* data, int length);
    bool FSSeek(int handle, std::uint32_t position, bool flag);
    bool FSGetFileInfo(int handle, _FSFileInfo* info, bool first, bool second);
    bool FSGetFileInfo(int handle, int* size, int* third, int* firstWord, int* secondWord, QString* name, bool first,
                       bool second);
    int FSGetNextFileInDir(int directory);
    bool FSGetNextFileInDir(int directory, _FSFileInfo* info);
    std::uint32_t FSGetFreeSpace(int handle);
    std::uint32_t FSGetNumDirFiles(int handle);
    std::uint32_t FSGetNumOpenFiles();
    bool FSDelete(const QString& path);
    bool CheckNewSavedExperiments(bool remove);

    // Logged files and the logger clock.
    bool GetLogFileCounts(unsigned short* counts, int n);
    bool GetLogFileSize(int file, int* size);
    bool SetLogFilePosition(int file, int position, int mode);
    bool ReadLogFile(int file, char* data, int length, int* received);
    bool DeleteLogFile(int file);
    bool SetLoggerTime(unsigned short value, unsigned long time, unsigned short a, int c, int b);
    bool GetLoggerTime(unsigned long* time, unsigned short* a, int* c, int* b);

    // Memory and firmware state.
    bool LoadFirmware(long length, long address, unsigned char* data);
    bool ReadFirmware(long length, long address, unsigned char* data);
    bool ReadMemory(void* data, int address, int length, int* received);
    bool WriteMemory(const void* data, int address, int length);
    bool AnchorReset(bool hold);
    bool IsFirmwareValid();
    int GetFirmwareGeneration();
    bool UnlockUpgrade(int code);

    // JTAG and the configuration EEPROM.
    bool SendJTAGBit(bool tms, bool tdi, bool* tdo);
    bool SendJTAGBits(long count, unsigned char* tms, unsigned char* tdi, unsigned char* tdo);
    bool WriteConvEEPROM(void* data, long length);
    bool ReadConvEEPROM(void* data, long length, int* received);
    bool WriteConvEEPROM(void* data, long address, long length);
    bool ReadConvEEPROM(void* data, long address, long length, int* received);

    // Extended request 251.
    bool WriteLCD(int position, const char* text, int length);
    bool ResetLCD();
    bool ReadRam(void* data, long address, int length, int* received);
    bool WriteRam(const void* data, long address, int length);
    bool ReadFlash(void* data, long address, int length, int* received);
    bool WriteFlash(const void* data, long address, int length);
    bool EraseFlashSector(long address);
    bool GetFlashID(long* id);
    bool ReadRTC(void* data, int address, int length, int* received);
    bool WriteRTC(const void* data, int address, int length);
    bool SendPowerCmd(int command);
    bool EraseFlash();
    bool ReadXData(void* data, long address, int length, int* received);
    bool WriteXData(const void* data, long address, int length);
    bool StartButtonTest();
    bool ReadButtonTest(unsigned long* state);
    bool StartInterruptMsgTest();
    bool StopInterruptMsgTest();
    bool OneShotInterruptMsgTest(int byte);
    bool CopyRamToFlash(std::uint32_t destination, std::uint32_t source, std::uint32_t length);
    bool ResetHardware();
    bool SetRtsState(bool on);
    bool GetRtsCtsState(bool* rts, bool* cts);
    bool WriteSerialFifo(const void* data, int length);
    bool ReadSerialFifo(void* data, int length, int* received);
    bool ReadADC(unsigned short* value);
    bool CopyRamToFPGA(std::uint32_t destination, std::uint32_t source, std::uint32_t length);
    bool ExecuteCode(std::uint32_t address);
    bool GetCopyStatus(int* status);
    bool WriteRvnMSP430Cmd(int value, bool flag, const void* data, int length);
    bool CopyRamToRVNMSP430(std::uint32_t destination, std::uint32_t source, std::uint32_t length);
    bool ReadRvnMSP430Response(long* value, void* data, long length, int* received);
    bool WriteRVNPrinter(const void* data, int length, const void* setup);
    bool ReadRVNPrinter(void* data, int length, int* received, const void* setup);
    int IsRVNPrinterBusy();
    bool GetAllRVNFirmwareVersions(unsigned& a, unsigned& b, unsigned& c);
    bool WriteRVNUsbDevice(int port, const void* data, int length, const void* setup);
    bool ReadRVNUsbDevice(int port, void* data, int length, int* received, const void* setup);
    bool GoBootLoader(int mode);
    bool GetCpldFpgaVersion(int select, int* version);
    bool WritePSOCFlash(int row, int value, const void* data, int length);
    bool ReadPSOCFlash(int row, int value, void* data, int length, int* received);
    bool WritePSOCFlashFast(int row, int second, int length, const void* data);
    bool ReadBatteryLevel(int& level, bool& first, bool& second);
    bool SetParity(int parity);
    bool SetIAPState(bool on);
    bool WriteTIBleBootloaderRequest(const void* data, int length);
    bool ReadTIBleBootloaderRequest(void* data, int length, int* received);
    bool GetMFiCoprocessorInfo(int& a, int& b, bool& c);
    bool IsRVNInBootMode(bool& boot);
    bool SetNewInterfaceID(int id);

    // The logger application's marker: the first character of its firmware
    // text (a deployment value).
    static char sLoggerAppMarker;

    // Pauses between identity retries; replaceable in tests.
    void SetSleepFunction(std::function<void(unsigned int ms)> sleep);

    // The tunnel's process-wide sequence counters.
    static std::atomic<std::uint16_t> sTunnelInSequence;
    static std::atomic<std::uint16_t> sTunnelOutSequence;
    // File-system open tokens; never 0.
    static std::atomic<std::uint16_t> sOpenToken;
    static std::uint16_t NextOpenToken();

private:
    TrelisDriver(const TrelisDriver&) = delete;
    TrelisDriver& operator=(const TrelisDriver&) = delete;

    bool TunnelIn(int request, int value, int index, void* data, int length, int* received);
    bool TunnelOut(int request, int value, int index, const void* data, int length);
    bool ExtendedIn(int sub, int value, int low, void* data, int length, int* received);
    bool ExtendedOut(int sub, int value, int low, const void* data, int length);
    bool SendCopyRecord(int sub, std::uint32_t destination, std::uint32_t source, std::uint32_t length);
    void WakeLoop();
    void Pause(unsigned int ms);

public:
    std::atomic<bool> mSampling{false};
    std::atomic<std::int64_t> mLastSampleError{0};
    bool mIsKDP = false;
    bool mKDPDrain = false;

private:
    TrelisThread mThread;
    mutable ZMutex mQueueMutex;
    ZWaitCondition mWakeCondition;
    ZMutex mWakeMutex;
    bool mWakePending = false;  // guarded by mWakeMutex, so no wake-up is lost
    ZWaitCondition mExitCondition;
    ZMutex mExitMutex;
    bool mStartThread = false;
    std::atomic<bool> mExit{false};
    std::atomic<bool> mStopRequest{false};
    std::atomic<int> mImmediateReads{0};
    std::vector<CQueue*> mQueues;
    TrelisStreamParser mParser;
    // Held for a tunnelled request from command to reply, so that the sample
    // thread and other callers cannot take each other's replies.
    ZMutex mRequestMutex;
    std::function<void(unsigned int)> mSleep;
};
