#pragma once

#include "Enumerations/ZSensorID.h"
#include "Interfaces/TorvuInterface.h"

#include <QVector>

class ISoundDriver;

// The computer's own sensors: its microphone (type 23).
class OnBoardSensorInterface : public TorvuInterface
{
public:
    OnBoardSensorInterface();

    // The microphone's driver; null (the default) is the program's one.
    // Lets the tests set this up their own way; the product never changes it.
    void SetSoundDriver(ISoundDriver* driver) { mSoundDriver = driver; }
    // The sound sample rates (Hz) the microphone offers.
    void GetSupportedSoundSampleRates(QVector<int>& rates);
    // A frame of the post-trigger length at the period, triggered by mode and level.
    void SetTriggerSettings(double samplePeriod, double postTriggerLength, ZData::TriggerMode::Enum mode,
                            double level) override;
    // In scope mode the sound sensor (2014) samples raw frames: its period snaps to an offered rate.
    double ValidateSamplePeriod(TorvuSensor* sensor, double period, bool burst) override;
    // The period of the offered sound rate nearest to 1 / period (the faster on a tie); the period itself when
    // it is not positive or no rate is offered.
    double SnapSoundPeriod(double period);

    static constexpr int kSoundSensorID = ZData::SensorID::SoundSensor;

private:
    ISoundDriver* SoundDriver();

    ISoundDriver* mSoundDriver = nullptr;
};
