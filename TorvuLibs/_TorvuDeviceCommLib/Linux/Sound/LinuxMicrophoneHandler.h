#pragma once

#include "Sound/MicrophoneHandler.h"

#include <QString>

#include <memory>

class LinuxAudioCapture;

// Microphone capture through Qt Multimedia on the first input device the
// system lists. Samples are read on a capture thread of the handler's own in
// buffers of 512 samples. Without an input device the handler tells the
// driver so and no capture starts.
class LinuxMicrophoneHandler : public MicrophoneHandler
{
public:
    explicit LinuxMicrophoneHandler(LinuxSoundDriver* driver);
    ~LinuxMicrophoneHandler() override;


protected:
    bool StartCapture(int sampleRate) override;
    void StopCapture() override;
    QVector<int> DeviceSampleRates() override;

private:
    QString mInputDeviceAddress;
    std::unique_ptr<LinuxAudioCapture> mCapture;
};

MicrophoneHandler* CreateMicrophoneHandler(LinuxSoundDriver* driver);
