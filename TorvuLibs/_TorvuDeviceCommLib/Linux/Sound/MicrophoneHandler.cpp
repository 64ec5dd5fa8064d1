/*
 * Starts and stops the subclass's capture and decides where each buffer goes. StartSampling
 * records the period and mode and calls StartCapture; DeliverBuffer, on the capture thread, then
 * either feeds the driver or stores the buffer's level for SampleOneMeasurement. The latest level
 * is static, so it is shared between handlers and survives a stop.
 */
#include "Sound/MicrophoneHandler.h"

#include "Sound/AudioInputDevices.h"
#include "Sound/LinuxSoundDriver.h"

#include <QtMath>

#include <algorithm>
#include <cmath>

std::atomic<MicrophoneHandler*> MicrophoneHandler::sInstance{nullptr};
std::atomic<double> MicrophoneHandler::sLatestRms{0.0};
std::atomic<double> MicrophoneHandler::sLatestDbc{0.0};

MicrophoneHandler::MicrophoneHandler(LinuxSoundDriver* driver)
    : mDriver(driver)
{
    sInstance = this;
}

MicrophoneHandler::~MicrophoneHandler()
{
    MicrophoneHandler* self = this;
    // Cleared only if it still points here, so a handler created later stays registered.
    sInstance.compare_exchange_strong(self, nullptr);
}

// Offered with MicrophoneHandler's interface; only the tests ask for it.
MicrophoneHandler* MicrophoneHandler::Instance()
{
    return sInstance;
}

// The tests read the state through it; the product keeps it to itself.
QVariantList MicrophoneHandler::GetAudioInputDeviceList()
{
    return getAudioInputDeviceList();
}

void MicrophoneHandler::GetSupportedSampleRates(int* rates, int* size)
{
    if (!size)
        return;
    // A null rates array counts as no room, so *size comes back as 0.
    const int capacity = rates ? *size : 0;
    int count = 0;
    for (int rate : DeviceSampleRates()) {
        if (rate > 48000)
            continue;
        if (count >= capacity)
            break;
        rates[count++] = rate;
    }
    *size = count;
}

bool MicrophoneHandler::StartSampling(double period, bool continuous)
{
    if (mIsSampling && mSamplingPeriod == period)
        return true;
    if (mIsSampling)
        StopCapture();
    mIsSampling = true;
    mSamplingPeriod = period;
    // Set before the capture starts, since buffers can arrive before StartCapture returns.
    mContinuousSampling = continuous;
    // Rounded, because 1.0 / period may land just below the whole rate.
    if (!StartCapture(qRound(1.0 / period))) {
        mIsSampling = false;
        mContinuousSampling = false;
        return false;
    }
    return true;
}

bool MicrophoneHandler::StopSampling()
{
    const bool wasSampling = mIsSampling;
    mIsSampling = false;
    mSamplingPeriod = 1.0;
    // A buffer that still arrives while stopping counts as one-shot and no longer reaches the
    // driver.
    mContinuousSampling = false;
    if (wasSampling)
        StopCapture();
    return true;
}

void MicrophoneHandler::SampleOneMeasurement(double* rms, double* dbc)
{
    if (rms)
        *rms = sLatestRms;
    if (dbc)
        *dbc = sLatestDbc;
}

void MicrophoneHandler::DeliverBuffer(const short* samples, int count)
{
    if (!samples || count <= 0)
        return;
    if (mContinuousSampling) {
        if (mDriver)
            mDriver->AquireData(samples, count);
        return;
    }
    double sum = 0.0;
    for (int i = 0; i < count; ++i) {
        const double x = samples[i] / 32767.0;
        sum += x * x;
    }
    // Floored like the continuous levels: silence must read as 0 dB, not as
    // minus infinity.
    const double level = std::max(std::sqrt(sum / count), kLevelFloor);
    sLatestRms = level;
    sLatestDbc = 10.0 * std::log10(level / kLevelFloor);
}
