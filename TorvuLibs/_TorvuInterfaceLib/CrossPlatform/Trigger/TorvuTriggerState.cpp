/*
 * Keeps the trigger settings and makes a running acquisition pick them up. A plain setter writes
 * its fields first and then calls RestartSampling, so the new run begins with the new values.
 * Changes that include a sample period go through ApplyPeriodStopped, which stops, stores, sets
 * the period and starts again as one restart. The setters return true whether or not sampling was
 * running.
 */
#include "Trigger/TorvuTriggerState.h"

#include "Sensors/TorvuMeasurement.h"
#include "Zelka/ISensor.h"
#include "Zelka/IZelka.h"

void TorvuTriggerState::StoreAll(ZData::TriggerMode::Enum mode, Zelka::IMeasurement* source, bool oneShot,
                                 double level, double preTriggerSize, double postTriggerSize)
{
    mMode = mode;
    // A source that is null or no TorvuMeasurement is stored as null.
    mSource = dynamic_cast<TorvuMeasurement*>(source);
    mOneShot = oneShot;
    mLevel = level;
    mPreTriggerSize = preTriggerSize;
    mPostTriggerSize = postTriggerSize;
}

void TorvuTriggerState::RestartSampling()
{
    Zelka::IZelka* hardware = Zelka::Hardware();
    if (!hardware || !hardware->IsSampling())
        return;
    // The flag spans both calls, so code reached from the stop or the start can tell a restart
    // from the real end of a run.
    mRestarting = true;
    hardware->StopSampling(false, false);
    hardware->StartSampling(false);
    mRestarting = false;
}

bool TorvuTriggerState::SetMode(ZData::TriggerMode::Enum mode, Zelka::IMeasurement* source, bool oneShot,
                                double level, double preTriggerSize, double postTriggerSize)
{
    StoreAll(mode, source, oneShot, level, preTriggerSize, postTriggerSize);
    RestartSampling();
    return true;
}

void TorvuTriggerState::ApplyPeriodStopped(Zelka::SensorCollection& sensors, double samplePeriod, bool storeSettings,
                                           ZData::TriggerMode::Enum mode, Zelka::IMeasurement* source, bool oneShot,
                                           double level, double preTriggerSize, double postTriggerSize)
{
    // Sampling is stopped first so that the sensors accept the new period.
    mRestarting = true;
    Zelka::IZelka* hardware = Zelka::Hardware();
    // Remembered before the stop, because afterwards IsSampling can no longer tell whether a start
    // is due. An idle system stays idle and only gets the new values.
    const bool wasSampling = hardware && hardware->IsSampling();
    if (wasSampling)
        hardware->StopSampling(false, false);
    // With storeSettings false the trigger arguments are ignored and the current settings stay.
    if (storeSettings)
        StoreAll(mode, source, oneShot, level, preTriggerSize, postTriggerSize);
    for (Zelka::ISensor* sensor : sensors) {
        if (sensor)
            sensor->SetSamplePeriod(samplePeriod);
    }
    if (wasSampling)
        hardware->StartSampling(false);
    mRestarting = false;
}

// Offered with TorvuTriggerState's interface; only the tests ask for it.
bool TorvuTriggerState::SetMode(ZData::TriggerMode::Enum mode, Zelka::IMeasurement* source, bool oneShot,
                                double level, double preTriggerSize, double postTriggerSize,
                                Zelka::SensorCollection& sensors, double samplePeriod)
{
    ApplyPeriodStopped(sensors, samplePeriod, true, mode, source, oneShot, level, preTriggerSize, postTriggerSize);
    return true;
}

bool TorvuTriggerState::SetSamplePeriod(Zelka::SensorCollection& sensors, double samplePeriod)
{
    // The trigger values here are placeholders; the false before them keeps them from being
    // stored.
    ApplyPeriodStopped(sensors, samplePeriod, false, ZData::TriggerMode::None, nullptr, false, 0.0, 0.0, 0.0);
    return true;
}

bool TorvuTriggerState::SetMode(ZData::TriggerMode::Enum mode)
{
    mMode = mode;
    RestartSampling();
    return true;
}

bool TorvuTriggerState::SetSource(Zelka::IMeasurement* source)
{
    mSource = dynamic_cast<TorvuMeasurement*>(source);
    RestartSampling();
    return true;
}

bool TorvuTriggerState::SetOneShot(bool oneShot)
{
    mOneShot = oneShot;
    RestartSampling();
    return true;
}

bool TorvuTriggerState::SetLevel(double level)
{
    mLevel = level;
    RestartSampling();
    return true;
}

bool TorvuTriggerState::SetPreTriggerSize(double seconds)
{
    mPreTriggerSize = seconds;
    RestartSampling();
    return true;
}

bool TorvuTriggerState::SetPostTriggerSize(double seconds)
{
    mPostTriggerSize = seconds;
    RestartSampling();
    return true;
}

// Offered with TorvuTriggerState's interface; nothing here asks for it yet.
bool TorvuTriggerState::SetTriggerSize(double preTriggerSize, double postTriggerSize)
{
    // Both sizes are stored before a single restart; two separate setter calls would restart a
    // running acquisition twice.
    mPreTriggerSize = preTriggerSize;
    mPostTriggerSize = postTriggerSize;
    RestartSampling();
    return true;
}
