#pragma once

#include <QVariantList>
#include <QVector>

#include <atomic>

class LinuxSoundDriver;

// The capture side of the sound input: runs the platform's capture of 16-bit
// mono samples, hands them to the sound driver (continuous sampling) or keeps
// the level of the latest buffer (one-shot sampling). Subclasses provide the
// platform capture; buffers arrive through DeliverBuffer on their capture
// thread.
class MicrophoneHandler
{
public:
    explicit MicrophoneHandler(LinuxSoundDriver* driver);
    virtual ~MicrophoneHandler();

    MicrophoneHandler(const MicrophoneHandler&) = delete;
    MicrophoneHandler& operator=(const MicrophoneHandler&) = delete;

    // The handler created last.
    static MicrophoneHandler* Instance();
    // Offered with MicrophoneHandler's interface; nothing here asks for it yet.
    static bool AudioInputAvailable() { return true; }
    // One map per audio capture device: "name", "uid" and "type" "audio".
    static QVariantList GetAudioInputDeviceList();

    // Offered with MicrophoneHandler's interface; nothing here asks for these yet.
    LinuxSoundDriver* Driver() const { return mDriver; }
    bool IsSampling() const { return mIsSampling; }
    // Offered with MicrophoneHandler's interface; only the tests ask for it.
    bool GetContinuousSampling() const { return mContinuousSampling; }
    int GetHardwareBufferSize() const { return kHardwareBufferSamples; }

    // On entry *size is the room in rates; rates above 48000 are left out.
    void GetSupportedSampleRates(int* rates, int* size);

    // Already sampling at this very period: true, nothing changes (the
    // continuous flag is not compared). False when the capture cannot start.
    bool StartSampling(double period, bool continuous);
    bool StopSampling();
    // Capture already runs on its own thread: nothing to do. Offered with
    // MicrophoneHandler's interface; nothing here asks for it yet.
    void StartSamplingInBackground() {}

    // The latest one-shot level: RMS and 10 log10(RMS / 1e-6).
    void SampleOneMeasurement(double* rms, double* dbc);

    static constexpr int kHardwareBufferSamples = 512;
    static constexpr double kLevelFloor = 0.000001;

protected:
    // Platform capture at the given rate in samples per second.
    virtual bool StartCapture(int sampleRate) = 0;
    virtual void StopCapture() = 0;
    // The capture device's sample rates in its own order.
    virtual QVector<int> DeviceSampleRates() = 0;

    // One filled buffer of samples, on the capture thread.
    void DeliverBuffer(const short* samples, int count);

private:
    static std::atomic<MicrophoneHandler*> sInstance;
    static std::atomic<double> sLatestRms;
    static std::atomic<double> sLatestDbc;

    LinuxSoundDriver* mDriver;
    std::atomic<bool> mContinuousSampling{false};
    bool mIsSampling = false;
    double mSamplingPeriod = 1.0 / 32000.0;
};
