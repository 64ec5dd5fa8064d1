#pragma once

#include "Containers/CQueue.h"

#include "Threads/ZMutex.h"
#include <QThread>
#include <QVector>
#include "Threads/ZWaitCondition.h"

#include <atomic>

class UsbDriver;
class QuentaDriver;

// Raw calibration readings of the two analog converters and what follows them.
struct _AnalogCalData
{
    qint32 adcReading[2];
    unsigned char rest[96];
};
static_assert(sizeof(_AnalogCalData) == 104, "calibration record is 104 bytes");

// The calibration record kept in serial flash of the smaller model.
struct HaldaFlashCalData
{
    quint32 magic;
    quint32 length;
    unsigned char reserved[8];
    double muxOffset[2];
    double outputVoltageOffset;
    double outputCurrentOffset;
};
static_assert(sizeof(HaldaFlashCalData) == 48, "flash calibration record is 48 bytes");

class QuentaThread : public QThread
{
public:
    explicit QuentaThread(QuentaDriver* driver) : mDriver(driver) {}

protected:
    void run() override;

private:
    QuentaDriver* mDriver;
};

// USB driver of the universal interfaces: vendor requests for parameters,
// datasheets, memory, flash and logic services, and a thread reading the
// bulk sample stream into a 256 KB queue while sampling runs.
class QuentaDriver
{
public:
    QuentaDriver();
    ~QuentaDriver();

    QuentaDriver(const QuentaDriver&) = delete;
    QuentaDriver& operator=(const QuentaDriver&) = delete;

    // Null attaches the placeholder, whose requests all fail.
    bool SetUsbDriver(UsbDriver* driver);
    // Null while the placeholder is attached.
    UsbDriver* GetUsbDriver() const;

    bool ReadDataSheet(int ch, void* buf, int len);
    bool WriteDataSheet(int ch, const void* data, int len);
    bool GetOneSample(int ch, void* buf, int len, int* got);
    bool ResetParams();
    bool GetParam(int ch, int id, int& value);
    int GetParam(int ch, int id);
    bool SetParam(int ch, int id, int value);
    bool FlushParams();
    bool SetAnalogSampleSources(const char* list, int len);
    bool CalibrateJXChannels(_AnalogCalData& data);
    bool WriteRawDac(int a, int b);
    bool ReadAppleChip(int a, void* buf, int len);
    bool WriteLEDs(int bits);
    bool StartSampling(int arg);
    bool StopSampling();
    bool ReadMemory(int address, void* buf, int len);
    bool WriteMemory(int address, const void* data, int len);
    bool ReadSerialFlash(int address, void* buf, int len);
    bool WriteSerialFlash(int address, void* data, int len);
    bool CopyRamToSerialFlash(int ram, int flash, int count, int checksum);
    int AllocMemory(int size);
    bool FreeMemory(int address);
    bool ReconfigureFpga();
    bool ReadSpiSensor(int ch, void* buf, int len);
    bool WriteSpiSensor(int ch, const void* data, int len);
    bool GetFirmwareVersion(int& major, int& minor, int& build);
    bool ExecuteCode(int address);

    // Offered with QuentaDriver's interface; nothing here asks for these yet.
    bool SetSampleSize(int ch, int size) { return SetParam(ch, 5, size); }
    bool SetGain(int ch, int gain) { return SetParam(ch, 6, gain); }
    bool SetTriggerMode(int mode) { return SetParam(0, 7, mode); }
    bool SetTriggerLevel(int ch, int level) { return SetParam(ch, 8, level); }
    bool SetPreTriggerCount(int n) { return SetParam(0, 9, n); }
    bool SetPostTriggerCount(int n) { return SetParam(0, 10, n); }
    bool SetSubSampleSize(int n) { return SetParam(4, 11, n); }
    bool SetAverageSize(int n) { return SetParam(4, 12, n); }
    bool SetSendInitialReset(int ch, bool on) { return SetParam(ch, 13, on ? 1 : 0); }
    bool SetTriggerOutputEnable(bool on) { return SetParam(0, 14, on ? 1 : 0); }
    bool SetTriggerChannel(int ch) { return SetParam(ch, 15, 0); }
    bool SetADCClkPeriodPs(int ps) { return SetParam(0, 16, ps); }
    bool SetInhibitData(int ch, bool on) { return SetParam(ch, 18, on ? 1 : 0); }
    bool SetCalOffset(int ch, int offset) { return SetParam(ch, 19, offset); }
    bool SetOutputFrequency(int ch, int value) { return SetParam(ch, 101, value); }
    bool SetOutputAmplitude(int ch, int value) { return SetParam(ch, 103, value); }
    bool SetOutputWaveform(int ch, int value) { return SetParam(ch, 106, value); }
    bool SetOutputVoltage(int ch, int value) { return SetParam(ch, 107, value); }
    bool SetOutputVoltageOffset(int ch, int value) { return SetParam(ch, 108, value); }
    bool SetOutputEnable(int ch, bool on) { return SetParam(ch, 110, on ? 1 : 0); }
    bool SetOutputCurrentLimit(int ch, int value) { return SetParam(ch, 111, value); }
    // Offered with QuentaDriver's interface; nothing here asks for these yet.
    bool SetOutputSweepType(int ch, int value) { return SetParam(ch, 112, value); }
    bool SetOutputSweepDuration(int ch, int value) { return SetParam(ch, 113, value); }
    bool SetOutputSweepInitialFrequency(int ch, int value) { return SetParam(ch, 114, value); }
    bool SetOutputSweepFinalFrequency(int ch, int value) { return SetParam(ch, 115, value); }
    bool SetOutputSweepStepFrequency(int ch, int value) { return SetParam(ch, 116, value); }
    bool SetOutputAutoEnable(int ch, bool on) { return SetParam(ch, 119, on ? 1 : 0); }
    bool SetOutputDutyCycle(int ch, unsigned int value) { return SetParam(ch, 120, static_cast<int>(value)); }
    bool SetDigitalMode(int ch, int mode) { return SetParam(ch, 201, mode); }
    bool SetDigitalState(int ch, bool on) { return SetParam(ch, 202, on ? 1 : 0); }
    bool SetDigitalDebounce(int ch, int value) { return SetParam(ch, 205, value); }
    bool SetDigitalPulseBegin(int ch, int edge) { return SetParam(ch, 206, edge); }
    bool SetDigitalPulseEnd(int ch, int edge) { return SetParam(ch, 207, edge); }
    bool SetRMSResolution(int ch, int value) { return SetParam(ch, 208, value); }
    bool SetSamplePeriod(int ch, double seconds);
    bool SetSampleOffset(int ch, double seconds);
    bool SetOutputPhase(int ch, int millidegrees);

    // Offered with QuentaDriver's interface; nothing here asks for these yet.
    bool GetDetectedChannel(int ch) { return GetParam(ch, 1) != 0; }
    int GetDetectedChannels() { return GetParam(0, 2); }
    bool GetDigitalState(int ch) { return GetParam(ch, 202) != 0; }
    int GetDigitalStates() { return GetParam(0, 203); }
    bool GetOutputOvercurrent() { return GetParam(35, 117) != 0; }

    // The sensor id read steadily four times in a row; 0 when it never settles.
    int GetSensorID(int ch);
    bool ReadFlashCalData(HaldaFlashCalData& data);

    // Takes up to len queued bytes; false once the run has ended and the
    // queue is drained.
    bool GetSampleData(void* buf, int len, int* got);
    void StartSampleThread();
    void StopSampleThread();

    // What the universal interface reads and sets directly.
    long GetQueueCount();
    // The tests read the state through these; the product keeps it to itself.
    bool IsSampling() const { return mSampling; }
    bool IsOverflow() const { return mOverflow; }
    bool IsReadError() const { return mReadError; }
    // Lets the tests set this up their own way; the product never changes it.
    void SetBatching(bool on) { mBatching = on; }

    void SampleThread();

    static constexpr long kQueueSize = 262144;
    static constexpr long kQueueLimit = kQueueSize - 21;
    static constexpr int kReadSize = 16384;

private:
    bool In(int request, int value, int index, void* data, int length, int* received = nullptr);
    bool Out(int request, int value, int index, const void* data = nullptr, int length = 0);
    UsbDriver* Usb() const { return mUsbDriver; }
    void WakeThread();

    std::atomic<UsbDriver*> mUsbDriver;
    QVector<qint32> mParamBatch;
    QuentaThread* mSampleThread;
    CQueue mSampleQueue;
    ZMutex mQueueMutex;
    ZWaitCondition mWake;
    ZMutex mWakeMutex;
    int mPollPeriod = 10;
    std::atomic<bool> mStopThread{false};
    std::atomic<bool> mStopRequested{false};
    std::atomic<bool> mSampling{false};
    std::atomic<bool> mOverflow{false};
    std::atomic<bool> mReadError{false};
    std::atomic<bool> mBatching{false};
};
