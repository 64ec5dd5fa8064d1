#pragma once

#include "Interfaces/TorvuInterface.h"

#include <QVector>

class ISoundDriver;

// The computer's own sensors: its microphone (type 23).
class OnBoardSensorInterface : public TorvuInterface
{
public:
    OnBoardSensorInterface();

    // The microphone's driver; null (the default) is the program's one.
    void SetSoundDriver(ISoundDriver* driver) { mSoundDriver = driver; }
    // The sound sample rates (Hz) the microphone offers.
    void GetSupportedSoundSampleRates(QVector<int>& rates);
    // A frame of the post-trigger length at the period, triggered by mode and level.
    void SetTriggerSettings(double samplePeriod, double postTriggerLength, ZData::TriggerMode::Enum mode,
                            double level) override;

private:
    ISoundDriver* SoundDriver();

    ISoundDriver* mSoundDriver = nullptr;
};
