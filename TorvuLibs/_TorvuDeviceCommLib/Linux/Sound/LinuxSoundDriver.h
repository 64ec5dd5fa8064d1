#pragma once

#include "Sound/ISoundDriver.h"

#include "Threads/ZMutex.h"
#include <QPair>
#include <QVector>

#include <atomic>
#include <functional>
#include <vector>

class MicrophoneHandler;

// The microphone as a sound sensor: 16-bit samples from the capture handler
// become either continuous levels (the RMS of each sample period of raw
// samples at 48000 per second) or frames of raw samples, optionally started by
// a level trigger. The interface collects them with ReadSoundData.
class LinuxSoundDriver : public ISoundDriver
{
public:
    using HandlerFactory = std::function<MicrophoneHandler*(LinuxSoundDriver*)>;

    // The program's driver, on the platform capture; never destroyed.
    static LinuxSoundDriver* GetInstance();

    // A driver on the handler the factory creates (tests give a fake).
    explicit LinuxSoundDriver(const HandlerFactory& createHandler);
    ~LinuxSoundDriver() override;

    LinuxSoundDriver(const LinuxSoundDriver&) = delete;
    LinuxSoundDriver& operator=(const LinuxSoundDriver&) = delete;

    void GetSupportedSampleRates(QVector<int>& rates) override;
    bool StartSampling(double samplePeriod) override;
    bool StopSampling() override;
    bool ReadSoundData(QVector<ISoundDriver::SoundData>& data) override;
    // The tests read the state through it; the product keeps it to itself.
    bool IsSoundConnected() override { return mSystemHasMicrophone; }
    void SetFrameSize(double frameSize, double samplePeriod) override;
    void SetTriggerMode(ZData::TriggerMode::Enum mode, double level) override;
    void SetSamplePeriod(double samplePeriod) override;
    // Answers the sound-driver interface; nothing here reconnects a sound input.
    bool CanReconnect() override { return true; }
    // Answers the sound-driver interface; the sound input is open once it is found.
    bool Connect() override { return true; }
    bool Disconnect() override;

    // One delivered buffer of 16-bit mono samples, on the capture thread.
    void AquireData(const short* samples, int count);
    void SetSystemHasMicrophone(bool hasMicrophone) { mSystemHasMicrophone = hasMicrophone; }

    // The tests read the state through these; the product keeps it to itself.
    bool IsSampling() const { return mSampling; }
    bool IsFrameMode() const { return mFrameMode; }
    int GetFrameSampleCount() const { return mFrameSampleCount; }

    // Raw samples per delivered value at the current period.
    int GetDownsampleRate() const;
    int GetResamplingBufferSize() const;
    static double CalculateRms(const float* samples, int count);
    // The RMS and 10 log10(RMS / 1e-6) of the samples; both 0 for no samples.
    static void CalculateRmsAndDbc(const float* samples, int count, double* rms, double* dbc);

    static constexpr int kRawSampleRate = 48000;
    static constexpr double kLevelFloor = 0.000001;

private:
    using Pair = QPair<float, float>;

    void Reset();
    void CopyBufferContent(const float* x, int n);  // frame mode, capture thread
    void GetSampleBuffer(QVector<Pair>& taken);      // mMutex held

    std::atomic<bool> mSystemHasMicrophone{false};
    std::vector<float> mConvertedSamples;
    std::vector<float> mResampleBuffer;
    quint32 mResampleCount = 0;
    double mLatestValue = 0.0;
    double mLatestDbc = 0.0;
    qint32 mPendingFrameSamples = 0;
    QVector<Pair> mSampleBuffer;
    ZMutex mMutex;
    std::atomic<double> mFrameSize{0.0};
    bool mInSetFrameSize = false;
    std::atomic<bool> mSampling{false};
    std::atomic<double> mSamplePeriod{1.0};
    std::atomic<qint32> mFrameSampleCount{4096};
    std::atomic<ZData::TriggerMode::Enum> mTriggerMode{ZData::TriggerMode::Immediate};
    std::atomic<double> mTriggerLevel{0.0};
    std::atomic<bool> mFrameMode{false};
    MicrophoneHandler* mHandler = nullptr;
};
