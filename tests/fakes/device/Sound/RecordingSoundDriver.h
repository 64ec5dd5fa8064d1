#pragma once

#include "Sound/ISoundDriver.h"

#include <QStringList>
#include <QVector>

namespace OstranaTest {

// A sound driver that offers the rates a test sets and writes the frame and
// trigger settings it is given into a log ("frame 0.5 0.001", "trigger 4 0.2").
class RecordingSoundDriver : public ISoundDriver
{
public:
    void GetSupportedSampleRates(QVector<int>& rates) override { rates = mRates; }
    bool StartSampling(double) override { return true; }
    bool StopSampling() override { return true; }
    bool ReadSoundData(QVector<ISoundDriver::SoundData>&) override { return true; }
    bool IsSoundConnected() override { return true; }
    void SetFrameSize(double frameSize, double samplePeriod) override
    {
        mLog << QStringLiteral("frame %1 %2").arg(frameSize).arg(samplePeriod);
    }
    void SetTriggerMode(ZData::TriggerMode::Enum mode, double level) override
    {
        mLog << QStringLiteral("trigger %1 %2").arg(int(mode)).arg(level);
    }
    void SetSamplePeriod(double) override {}
    bool CanReconnect() override { return true; }
    bool Connect() override { return true; }
    bool Disconnect() override { return true; }

    QVector<int> mRates;
    QStringList mLog;
};

} // namespace OstranaTest
