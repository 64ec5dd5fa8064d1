/*
 * Turns the blocks of samples that the capture thread delivers into values a reader collects
 * later. AquireData scales each block to floats and then either reduces it to one RMS level per
 * sample period or, in frame mode, passes the raw samples to CopyBufferContent, which may wait for
 * a trigger edge. Both paths append to mSampleBuffer, which ReadSoundData empties; mMutex guards
 * that buffer and mPendingFrameSamples between the threads. Changing the frame size stops and
 * restarts a running capture.
 */
#include "Sound/LinuxSoundDriver.h"

#include "Sound/LinuxMicrophoneHandler.h"
#include "Sound/MicrophoneHandler.h"

#include "Threads/ZMutex.h"
#include <QtDebug>

#include <algorithm>
#include <cmath>
#include <cstring>

ISoundDriver* GetOnBoardSoundDriverInstance()
{
    return LinuxSoundDriver::GetInstance();
}

LinuxSoundDriver* LinuxSoundDriver::GetInstance()
{
    static LinuxSoundDriver* sInstance = new LinuxSoundDriver(&CreateMicrophoneHandler);
    return sInstance;
}

LinuxSoundDriver::LinuxSoundDriver(const HandlerFactory& createHandler)
{
    Reset();
    if (createHandler)
        mHandler = createHandler(this);
}

LinuxSoundDriver::~LinuxSoundDriver()
{
    if (mHandler)
        mHandler->StopSampling();
    delete mHandler;
}

void LinuxSoundDriver::Reset()
{
    // Deliveries stop first, as the resampling state below is not locked.
    if (mHandler)
        mHandler->StopSampling();
    mResampleCount = 0;
    mTriggerMode = ZData::TriggerMode::Immediate;
    mLatestValue = 0.0;
    mLatestDbc = 0.0;
    mFrameSize = 0.0;
    mFrameSampleCount = 4096;
    mInSetFrameSize = false;
    mFrameMode = false;
    mSampling = false;
    mSamplePeriod = 1.0;
    ZMutexLocker lock(&mMutex);
    mPendingFrameSamples = 0;
}

void LinuxSoundDriver::GetSupportedSampleRates(QVector<int>& rates)
{
    if (!mHandler)
        return;
    int found[16] = {};
    int size = 16;
    mHandler->GetSupportedSampleRates(found, &size);
    for (int i = 0; i < size; ++i)
        rates.append(found[i]);
}

bool LinuxSoundDriver::StartSampling(double samplePeriod)
{
    // Outside frame mode a running capture need not restart: AquireData reads the period at each
    // delivery, so only the averaging length changes.
    mSamplePeriod = samplePeriod;
    SetSamplePeriod(samplePeriod);
    if (mSampling)
        return true;
    if (!mHandler)
        return false;
    // An idle ReadSoundData may have left the handler capturing at this same period in one-shot
    // mode. Its StartSampling would then return early without comparing the continuous flag, and
    // the buffers would never reach AquireData.
    mHandler->StopSampling();
    mSampling = true;
    mSamplePeriod = samplePeriod;
    // Levels are averaged down from the raw rate, so they capture at 48000 per second; frames are
    // captured at the requested period itself.
    const double handlerPeriod = mFrameSize == 0.0 ? 1.0 / kRawSampleRate : samplePeriod;
    const bool started = mHandler->StartSampling(handlerPeriod, true);
    qDebug() << "StartSampling" << samplePeriod << 1.0 / samplePeriod << " Hz Frame size " << mFrameSize.load()
             << " Frame mode " << (mFrameMode ? "true" : "false");
    // A capture that did not start is no run: the next start tries again.
    if (!started)
        mSampling = false;
    return started;
}

bool LinuxSoundDriver::StopSampling()
{
    if (mSampling) {
        mSampling = false;
        mSamplePeriod = 1.0;
        if (mHandler)
            mHandler->StopSampling();
        qDebug() << "StopSampling";
    }
    return true;
}

// Offered with LinuxSoundDriver's interface; only the tests ask for it.
bool LinuxSoundDriver::ReadSoundData(QVector<ISoundDriver::SoundData>& data)
{
    if (mSampling) {
        QVector<Pair> taken;
        {
            // Held only to take the values, so the capture thread is not kept waiting during the
            // conversion.
            ZMutexLocker lock(&mMutex);
            GetSampleBuffer(taken);
        }
        data.reserve(data.size() + taken.size());
        for (int i = 0; i < taken.size(); ++i) {
            const Pair& pair = taken.at(i);
            if (std::fabs(pair.first) > 1.0f) {
                qDebug() << "#### wrong value: " << pair.first << ", " << i;
                continue;
            }
            ISoundDriver::SoundData value;
            value.value = pair.first;
            value.dbc = pair.second;
            data.append(value);
        }
        return true;
    }
    // Idle: a one-shot reading of the current level. The handler is called
    // without the lock, its capture thread may be waiting for it.
    if (mHandler) {
        mHandler->StartSampling(1.0 / kRawSampleRate, false);
        mHandler->SampleOneMeasurement(&mLatestValue, &mLatestDbc);
    }
    ISoundDriver::SoundData value;
    value.value = mLatestValue;
    value.dbc = mLatestDbc;
    data.append(value);
    return true;
}

void LinuxSoundDriver::SetFrameSize(double frameSize, double samplePeriod)
{
    if (mInSetFrameSize)
        return;
    mInSetFrameSize = true;
    const bool wasSampling = mSampling;
    // Stopped first, so no delivery sees the new frame size with the old capture rate.
    if (wasSampling)
        StopSampling();
    mFrameSize = frameSize;
    SetSamplePeriod(samplePeriod);
    if (frameSize > 0.0) {
        mFrameMode = true;
        // A frame size of 0.5 at a period of 0.001 gives 0.5 * 1000 = 500 samples.
        mFrameSampleCount = static_cast<qint32>(frameSize * std::floor(1.0 / samplePeriod));
    }
    {
        ZMutexLocker lock(&mMutex);
        mSampleBuffer.clear();
    }
    if (wasSampling)
        StartSampling(samplePeriod);
    mInSetFrameSize = false;
}

void LinuxSoundDriver::SetTriggerMode(ZData::TriggerMode::Enum mode, double level)
{
    // CopyBufferContent reads both anew at each delivery, so a running capture follows the change
    // without a restart.
    mTriggerMode = mode;
    mTriggerLevel = level;
    qDebug() << "SetTriggerMode" << TriggerModeToString(mode) << " at level" << level;
}

void LinuxSoundDriver::SetSamplePeriod(double samplePeriod)
{
    // Has no effect of its own: the period that counts is the one StartSampling stores.
    Q_UNUSED(samplePeriod)
}

// Offered with LinuxSoundDriver's interface; only the tests ask for it.
bool LinuxSoundDriver::Disconnect()
{
    Reset();
    return true;
}

int LinuxSoundDriver::GetDownsampleRate() const
{
    // Rounded to the nearest whole count: 0.01 gives 480. At least 1, because with 0 the averaging
    // loop in AquireData would never advance.
    return std::max(1, static_cast<int>(mSamplePeriod * kRawSampleRate + 0.5));
}

int LinuxSoundDriver::GetResamplingBufferSize() const
{
    const int hardware = mHandler ? mHandler->GetHardwareBufferSize() : MicrophoneHandler::kHardwareBufferSamples;
    return GetDownsampleRate() + 2 * hardware;
}

double LinuxSoundDriver::CalculateRms(const float* samples, int count)
{
    if (!samples || count <= 0)
        return 0.0;
    double sum = 0.0;
    for (int i = 0; i < count; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return std::sqrt(sum / count);
}

// Offered with LinuxSoundDriver's interface; only the tests ask for it.
void LinuxSoundDriver::CalculateRmsAndDbc(const float* samples, int count, double* rms, double* dbc)
{
    double r = 0.0;
    double d = 0.0;
    if (samples && count > 0) {
        r = CalculateRms(samples, count);
        d = 10.0 * std::log10(r / kLevelFloor);
    }
    if (rms)
        *rms = r;
    if (dbc)
        *dbc = d;
}

void LinuxSoundDriver::AquireData(const short* samples, int count)
{
    if (!samples || count <= 0)
        return;
    if (mConvertedSamples.size() < static_cast<size_t>(count))
        mConvertedSamples.resize(count);
    for (int i = 0; i < count; ++i)
        mConvertedSamples[i] = samples[i] / 32767.0f;
    if (mFrameMode) {
        CopyBufferContent(mConvertedSamples.data(), count);
        return;
    }

    const quint32 n = static_cast<quint32>(GetDownsampleRate());
    const size_t wanted = static_cast<size_t>(GetResamplingBufferSize());
    // Growing for a longer period discards the partial one collected so far.
    if (mResampleBuffer.size() < wanted) {
        mResampleBuffer.resize(wanted);
        mResampleCount = 0;
    }
    // A delivery larger than the hardware buffer still fits whole.
    if (mResampleBuffer.size() < mResampleCount + static_cast<size_t>(count))
        mResampleBuffer.resize(mResampleCount + count);
    std::memcpy(mResampleBuffer.data() + mResampleCount, mConvertedSamples.data(), count * sizeof(float));
    mResampleCount += count;

    quint32 used = 0;
    // At 480 samples per level, a first delivery of 512 gives one level and leaves 32; the next
    // makes 544, giving one more and leaving 64.
    while (mResampleCount - used >= n) {
        const double rms = CalculateRms(mResampleBuffer.data() + used, static_cast<int>(n));
        // The floor keeps the logarithm finite: silence reads 0 dB and an RMS of 1.0 reads 60 dB.
        const double level = std::max(rms, kLevelFloor);
        const double dbc = 10.0 * std::log10(level / kLevelFloor);
        {
            ZMutexLocker lock(&mMutex);
            mSampleBuffer.append(Pair(static_cast<float>(level), static_cast<float>(dbc)));
        }
        used += n;
    }
    if (used > 0) {
        std::memmove(mResampleBuffer.data(), mResampleBuffer.data() + used, (mResampleCount - used) * sizeof(float));
        mResampleCount -= used;
    }
}

void LinuxSoundDriver::CopyBufferContent(const float* x, int n)
{
    ZMutexLocker lock(&mMutex);
    const double bufferLevel = 10.0 * std::log10(std::max(CalculateRms(x, n), kLevelFloor) / kLevelFloor);
    const float L = static_cast<float>(bufferLevel);
    const qint32 frameCount = mFrameSampleCount;
    const ZData::TriggerMode::Enum mode = mTriggerMode;

    if (mode == ZData::TriggerMode::None || mode == ZData::TriggerMode::Immediate) {
        // Only the newest samples of a delivery are kept: with 512 delivered and a frame of 100,
        // the loop starts at 412.
        const int take = std::min(n, std::max(frameCount, 0));
        double d = bufferLevel;
        for (int i = n - take; i < n; ++i) {
            // A zero sample has no finite logarithm and keeps the level before it, at first that
            // of the whole buffer.
            if (x[i] != 0.0f)
                d = 20.0 * std::log10(std::fabs(x[i]) / kLevelFloor);
            if (d < 0.0) {
                qDebug() << "sound_dbc < 0 value: " << x[i] << ", dB: " << d;
                d = 0.0;
            }
            mSampleBuffer.append(Pair(x[i], static_cast<float>(d)));
        }
        return;
    }

    // A frame begun in an earlier delivery is filled up first; no new edge is looked for in this
    // one.
    if (mPendingFrameSamples > 0) {
        const int take = std::min<int>(mPendingFrameSamples, n);
        for (int i = 0; i < take; ++i)
            mSampleBuffer.append(Pair(x[i], L));
        mPendingFrameSamples -= take;
        return;
    }

    if (n < 2)
        return;
    const double level = mTriggerLevel;
    for (int i = 0; i <= n - 2; ++i) {
        bool fired = false;
        // For a rising edge at level 0.1, the pair 0.05 and 0.2 fires; a first sample equal to the
        // level counts as before the edge.
        if (mode == ZData::TriggerMode::PositiveEdge)
            fired = x[i] <= level && level < x[i + 1];
        else if (mode == ZData::TriggerMode::NegativeEdge)
            fired = x[i] >= level && level > x[i + 1];
        if (!fired)
            continue;
        const int after = n - 1 - i;
        // The frame runs past this delivery. An edge at 500 of 512 leaves 11 samples here, so a
        // frame of 100 still needs 89 from later deliveries.
        if (after < frameCount) {
            mSampleBuffer.clear();
            mPendingFrameSamples = frameCount - after;
        }
        if (frameCount > 0) {
            const int last = static_cast<int>(std::min<qint64>(n - 1, static_cast<qint64>(i) + frameCount));
            for (int k = i + 1; k <= last; ++k)
                mSampleBuffer.append(Pair(x[k], L));
        }
        return;
    }
}

void LinuxSoundDriver::GetSampleBuffer(QVector<Pair>& taken)
{
    if (mFrameMode) {
        const int count = mFrameSampleCount;
        // Until a whole frame is there the caller gets nothing: untriggered, 4096 samples take
        // eight deliveries of 512. Then the newest frame is taken and older samples are dropped.
        if (mSampleBuffer.size() >= count) {
            taken = mSampleBuffer.mid(mSampleBuffer.size() - count, count);
            mSampleBuffer.clear();
        }
        return;
    }
    taken.swap(mSampleBuffer);
    mSampleBuffer.clear();
}
