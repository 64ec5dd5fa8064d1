#pragma once

#include "Conditions/ZTriggerMode.h"

#include <QVector>

// The computer's microphone as a sound sensor.
class ISoundDriver
{
public:
    struct SoundData
    {
        // Continuous mode: the RMS level of one sample period; frame mode: one
        // raw sample. Full scale is 1.
        double value = 0.0;
        double dbc = 0.0;
    };

    virtual ~ISoundDriver() = default;

    virtual void GetSupportedSampleRates(QVector<int>& rates) = 0;
    virtual bool StartSampling(double samplePeriod) = 0;
    virtual bool StopSampling() = 0;
    // Appends what has arrived since the last read; true.
    virtual bool ReadSoundData(QVector<ISoundDriver::SoundData>& data) = 0;
    virtual bool IsSoundConnected() = 0;
    virtual void SetFrameSize(double frameSize, double samplePeriod) = 0;
    virtual void SetTriggerMode(ZData::TriggerMode::Enum mode, double level) = 0;
    virtual void SetSamplePeriod(double samplePeriod) = 0;
    virtual bool CanReconnect() = 0;
    virtual bool Connect() = 0;
    virtual bool Disconnect() = 0;
};

// The single on-board sound driver, created on first use.
ISoundDriver* GetOnBoardSoundDriverInstance();
