#pragma once

#include "Sound/LinuxSoundDriver.h"
#include "Sound/MicrophoneHandler.h"

#include <QVector>

#include <atomic>

// A capture handler for tests: no audio system; the test delivers the sample
// blocks a capture thread would, and sees how the capture was started.
class FakeMicrophoneHandler : public MicrophoneHandler
{
public:
    explicit FakeMicrophoneHandler(LinuxSoundDriver* driver, bool hasMicrophone = true);

    // A factory for LinuxSoundDriver that creates a fake and stores it in *created.
    static LinuxSoundDriver::HandlerFactory Factory(FakeMicrophoneHandler** created, bool hasMicrophone = true);

    void SetDeviceRates(const QVector<int>& rates) { mRates = rates; }
    void SetStartFails(bool fails) { mStartFails = fails; }

    // Hands one block to the handler as its capture thread would; blocks are
    // dropped while no capture runs. Returns whether it was delivered.
    bool Deliver(const QVector<short>& samples);

    bool IsCapturing() const { return mCapturing; }
    int GetCaptureRate() const { return mRate; }
    int GetStartCount() const { return mStarts; }
    int GetStopCount() const { return mStops; }

protected:
    bool StartCapture(int sampleRate) override;
    void StopCapture() override;
    QVector<int> DeviceSampleRates() override { return mRates; }

private:
    QVector<int> mRates;
    bool mStartFails = false;
    std::atomic<bool> mCapturing{false};
    int mRate = 0;
    int mStarts = 0;
    int mStops = 0;
};
