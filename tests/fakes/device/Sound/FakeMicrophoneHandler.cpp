/*
 * Stands in for a microphone: samples given to Deliver go on to DeliverBuffer only while
 * mCapturing is set, which a successful StartCapture does and StopCapture undoes.
 */
#include "Sound/FakeMicrophoneHandler.h"

FakeMicrophoneHandler::FakeMicrophoneHandler(LinuxSoundDriver* driver, bool hasMicrophone)
    : MicrophoneHandler(driver)
    , mRates({8000, 11025, 22050, 44100, 48000, 96000})
{
    if (driver)
        driver->SetSystemHasMicrophone(hasMicrophone);
}

LinuxSoundDriver::HandlerFactory FakeMicrophoneHandler::Factory(FakeMicrophoneHandler** created, bool hasMicrophone)
{
    // The pointer is filled in when the driver calls the factory, so created must still be valid
    // then.
    return [created, hasMicrophone](LinuxSoundDriver* driver) -> MicrophoneHandler* {
        auto* fake = new FakeMicrophoneHandler(driver, hasMicrophone);
        if (created)
            *created = fake;
        return fake;
    };
}

bool FakeMicrophoneHandler::Deliver(const QVector<short>& samples)
{
    if (!mCapturing)
        return false;
    DeliverBuffer(samples.constData(), samples.size());
    return true;
}

bool FakeMicrophoneHandler::StartCapture(int sampleRate)
{
    // Failed starts are counted too, but leave the rate and the capturing flag as they were.
    ++mStarts;
    if (mStartFails)
        return false;
    mRate = sampleRate;
    mCapturing = true;
    return true;
}

void FakeMicrophoneHandler::StopCapture()
{
    ++mStops;
    mCapturing = false;
}
