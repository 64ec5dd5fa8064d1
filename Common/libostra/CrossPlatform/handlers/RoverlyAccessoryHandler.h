#pragma once

#include "Identifiers/ExperimentUID.h"
#include "Zelka/AccessoryDeviceType.h"
#include "Zelka/BallisticLauncherTriggerType.h"
#include "Zelka/OutputDeviceType.h"
#include "Zelka/VectrolMode.h"

#include <QMutex>

#include <map>

namespace Zelka {
class IInterface;
}

// The user's settings of one vector display.
struct VectorDislayInfo
{
    Zelka::VectrolMode::Enum mMode = Zelka::VectrolMode::Enum(2);
    // Full-scale range per mode 0 to 4.
    double mRanges[5] = {0.0, 5.0, 5.0, 5.0, 5.0};
    bool mChangeSign = false;
    // Only records the user changed are saved and re-sent.
    bool mChangedByUser = false;
};

// The user's settings of one cart fan or motor output.
struct RoverlyOutputInfo
{
    Zelka::OutputEnabledType::Enum mEnabledType = Zelka::OutputEnabledType::Enum(0);
    double mThrust = 100.0;
    bool mConnected = false;
    bool mChangedByUser = false;
};

// The cart's accessories: vector displays, the launcher, and the fan and
// motor outputs. One static object; the shim calls it from hardware events
// and the hardware reset.
class RoverlyAccessoryHandler
{
public:
    static RoverlyAccessoryHandler sInstance;

    // Records a fan (7) or motor (12) output as connected or gone; a newly
    // seen one gets the initial settings. False for other kinds.
    bool SetRoverlyOutputConnected(ExperimentUID outputId, Zelka::OutputDeviceType::Enum kind, bool connected);
    // Some vector display carries settings the user changed.
    bool HasVectorDisplayChanges();
    // Sends the interface's vector-display record (made with the initial values when absent).
    void ApplyVectorDisplayInfo(Zelka::IInterface* interface, bool addReference);
    // Sends the launcher's trigger settings.
    void ApplyLobrexInfo(Zelka::IInterface* interface, bool addReference);
    // Voltage and enabled type to the output; false when the hardware has no such output.
    bool ApplyOutputSettings(ExperimentUID outputId, const RoverlyOutputInfo& info);
    bool IncrementAccessoryReference(Zelka::IInterface* interface, Zelka::AccessoryDeviceType::Enum kind);
    // Empties the display and output records and forgets the launcher settings.
    void Reset();

    // Set once the user configured the launcher.
    bool mHasLobrexSettings = false;
    Zelka::BallisticLauncherTriggerType::Enum mLobrexTriggerType = Zelka::BallisticLauncherTriggerType::Enum(1);
    double mLobrexTriggerDistance = 0.0;
    double mLobrexTriggerTime = 1.0;
    ExperimentUID mCurrentVectorDisplay;
    std::map<ExperimentUID, VectorDislayInfo> mVectorDisplays;
    std::map<ExperimentUID, RoverlyOutputInfo> mFanOutputs;
    std::map<ExperimentUID, RoverlyOutputInfo> mMotorOutputs;

private:
    // Requests run on pooled threads, hardware events on the data-engine thread.
    QMutex mMutex{QMutex::Recursive};
};
