#pragma once

#include <QByteArray>
#include <QVector>
#include <QtGlobal>

// The universal interface's vendor requests and the byte layouts they carry,
// without any transport.
namespace QuentaProtocol {

enum Request {
    ReadDataSheet = 1,
    WriteDataSheet = 2,
    GetOneSample = 33,
    ResetParams = 96,
    Param = 97,
    FlushParams = 98,
    SetAnalogSampleSources = 101,
    CalibrateJXChannels = 102,
    WriteRawDac = 112,
    ReadAppleChip = 113,
    WriteLEDs = 114,
    StartSampling = 130,
    StopSampling = 131,
    Memory = 160,
    SerialFlash = 161,
    CopyRamToSerialFlash = 162,
    AllocMemory = 163,
    FreeMemory = 164,
    ReconfigureFpga = 165,
    SpiSensor = 198,
    GetFirmwareVersion = 242,
    ExecuteCode = 243,
};

enum ParamId {
    SensorDetected = 1,
    DetectedChannels = 2,
    SamplePeriodMs = 3,
    SamplePeriodNs = 4,
    SampleSize = 5,
    Gain = 6,
    TriggerMode = 7,
    TriggerLevel = 8,
    PreTriggerCount = 9,
    PostTriggerCount = 10,
    SubSampleSize = 11,
    AverageSize = 12,
    SendInitialReset = 13,
    TriggerOutputEnable = 14,
    TriggerChannel = 15,
    AdcClockPeriodPs = 16,
    SampleOffsetUs = 17,
    InhibitData = 18,
    CalOffset = 19,
    OutputFrequency = 101,
    OutputAmplitude = 103,
    OutputWaveform = 106,
    OutputVoltage = 107,
    OutputVoltageOffset = 108,
    OutputEnable = 110,
    OutputCurrentLimit = 111,
    OutputSweepType = 112,
    OutputSweepDuration = 113,
    OutputSweepStartFrequency = 114,
    OutputSweepEndFrequency = 115,
    OutputSweepStepFrequency = 116,
    OutputOvercurrent = 117,
    OutputPhase = 118,
    OutputAutoEnable = 119,
    OutputDutyCycle = 120,
    DigitalMode = 201,
    DigitalState = 202,
    DigitalStates = 203,
    DigitalDebounce = 205,
    DigitalPulseBegin = 206,
    DigitalPulseEnd = 207,
    RmsResolution = 208,
};

constexpr int kSampleEndpoint = 0x82;
constexpr int kOvercurrentChannel = 35;
constexpr int kAveragingChannel = 4;
constexpr quint32 kFlashCalAddress = 0xD41FF000u;
constexpr quint32 kFlashCalMagic = 0xC0EDBABEu;
constexpr int kFlashCalSize = 48;

// An address or size travels as value = low 16 bits, index = high 16 bits.
int AddressValue(quint32 address);
int AddressIndex(quint32 address);

QByteArray EncodeInt32(qint32 value);
qint32 DecodeInt32(const unsigned char* bytes);

// One parameter in a batch: two int32, channel + id * 65536 and the value.
void AppendBatchEntry(QVector<qint32>& batch, int channel, int id, qint32 value);
QByteArray EncodeBatch(const QVector<qint32>& batch);

struct ParamValue
{
    int id;
    qint32 value;
};
// Periods of 1 s and more in milliseconds, shorter ones in nanoseconds.
ParamValue EncodeSamplePeriod(double seconds);
qint32 SampleOffsetMicroseconds(double seconds);
// The phase negated modulo a full turn, as a fraction of 2^32.
quint32 EncodeOutputPhase(int millidegrees);

QByteArray EncodeCopyToFlash(qint32 ram, qint32 flash, qint32 count, qint32 checksum);
// The three reply bytes, each a signed byte.
void DecodeFirmwareVersion(const unsigned char* bytes, int& major, int& minor, int& build);

// The steady-read search behind a sensor id: the same id read four times in
// a row, at most ten reads, the fourth failure ends it.
class SensorIdSearch
{
public:
    static constexpr int kMaxAttempts = 10;

    // Feeds one read; returns the milliseconds to wait before the next one,
    // or -1 when the search is over (then Result() holds the answer).
    int OnRead(bool ok, int value);
    int Result() const { return mResult; }

private:
    int mAttempts = 0;
    int mPrevious = -1;
    int mRepeats = 0;
    int mFailures = 0;
    bool mDone = false;
    int mResult = 0;
};

} // namespace QuentaProtocol
