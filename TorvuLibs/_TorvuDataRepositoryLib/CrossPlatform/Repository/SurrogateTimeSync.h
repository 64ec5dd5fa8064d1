#pragma once

#include "Sources/IDataTimeSyncAndControl.h"

// Stands in for a replay time source while run data is collected remotely:
// the times the page sends reach the data timer through its time-sync event.
// It registers itself with the running repository while it lives.
class SurrogateTimeSync : public ZData::IDataTimeSyncAndControl
{
public:
    SurrogateTimeSync();
    ~SurrogateTimeSync() override;
    SurrogateTimeSync(const SurrogateTimeSync&) = delete;
    SurrogateTimeSync& operator=(const SurrogateTimeSync&) = delete;

    // Raises the time-sync event with that time.
    void SetTimeSync(const ZDataValue& time);

    double GetReplayStep() const override { return 0.001; }
    // Part of the operations this class offers; only the tests call it today.
    void GetSpeedRange(int& minimum, int& maximum) const override
    {
        minimum = 0;
        maximum = 0;
    }
    double GetTimeOffset(const ExperimentUID&) const override { return 0.0; }
    double GetEndTime(const ExperimentUID&) const override { return 0.0; }
    double GetEarliestTime() const override { return 0.0; }
    // Part of the operations this class offers; only the tests call it today.
    bool IsPlaying() const override { return false; }
    bool HasVideoData() const override { return false; }
    void Play() override {}
    void Pause() override {}
    void GotoTime(double) override {}
    void GotoBeginning() override {}
    void GotoEnd() override {}
    void SetReplaySpeed(int) override {}
    void Mute(bool) override {}
    void SetVolumeLevel(double) override {}
};
