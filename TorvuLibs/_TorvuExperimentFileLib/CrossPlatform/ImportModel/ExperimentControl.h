#pragma once

#include "Conditions/ZTriggerMode.h"
#include "Identifiers/ExperimentUID.h"
#include "ImportModel/Interface.h"
#include "ImportModel/RunParameters.h"
#include "Units/ZUnitType.h"

#include <QDomElement>

class ZCondition;

namespace ImportHelper {

// The ExperimentControl section of a converted experiment: its settings with
// recording mode, common rate, start and stop condition and sensor rates.
class ExperimentControl
{
public:
    // With adjustRunNumbers the Run namespace is made to hold the flagged run numbers.
    ExperimentControl(RunParameters& runs, int settingsCount, bool adjustRunNumbers);
    ~ExperimentControl();
    ExperimentControl(const ExperimentControl&) = delete;
    ExperimentControl& operator=(const ExperimentControl&) = delete;

    void SetCommonSamplingRate(bool use, double rate, ZData::UnitType::Enum unit);
    // Each of the four replaces (and deletes) the condition set before.
    void SetStopConditionOnTime(double seconds);
    // Part of the operations this class offers; only the tests call it today.
    void SetStartConditionOnTime(double seconds, double);
    void SetStartConditionOnMeasurement(const ExperimentUID& source, double threshold, ZData::TriggerMode::Enum mode,
                                        double preTriggerSeconds);
    // Part of the operations this class offers; only the tests call it today.
    void SetStopConditionOnMeasurement(const ExperimentUID& source, double threshold, ZData::TriggerMode::Enum mode);

    void WriteToDOM(QDomElement& experimentControl);

    bool mUseCommonSamplingRate = false;
    double mCommonSamplingRate = 0.0;
    int mCommonSamplingRateUnit = 0;
    int mSettingsCount = 1;
    RunParameters& mRuns;
    int mRecordingMode = 1;
    ZCondition* mStartCondition = nullptr;
    ZCondition* mStopCondition = nullptr;

private:
    void AdjustRunNumberNamespace();
    void ReplaceStartCondition(ZCondition* condition);
    void ReplaceStopCondition(ZCondition* condition);
};

// The empty selection manager element that opens the DataRepository section.
class SelectionManager
{
public:
    static void WriteToDOM(QDomElement& parent);
};

// A "CalculationManager" element saved by the running calculation manager.
class Calculator
{
public:
    virtual ~Calculator() = default;
    static void WriteToDOM(QDomElement& parent);
};

} // namespace ImportHelper
