#pragma once

#include "Codecs/RapidJSONHeaders.h"

#include "Conditions/ConditionBuffers.h"
#include "Conditions/ZTriggerMode.h"
#include "Enumerations/ZDataNotifications.h"
#include "Identifiers/ExperimentUID.h"
#include "Quantities/SamplingRate.h"
#include "Quantities/ZPhysicalQuantity.h"

class QDomElement;

namespace Conditions {
class ICondition;
}

// The trigger settings of an oscilloscope: what starts a frame, how long it
// runs, at what rate, and which sensor measurement switches the others off
// while a recording is prepared. The page sends them as one JSON object; the
// experiment XML keeps them as the attributes of a "Trigger" element.
class TriggerOptions
{
public:
    TriggerOptions();
    // The page's "TriggerOptions" object; read it only after IsWellFormed said yes.
    explicit TriggerOptions(const rapidjson::Value& object);
    // The attributes of a "Trigger" element; a missing or unreadable one reads as 0.
    explicit TriggerOptions(const QDomElement& element);
    // A start or stop condition's trigger; the switching source stays null.
    explicit TriggerOptions(const Conditions::ICondition* condition);
    TriggerOptions(const TriggerOptions&) = default;
    TriggerOptions& operator=(const TriggerOptions& other);

    // True when every member is present with its JSON type.
    static bool IsWellFormed(const rapidjson::Value& object);

    // Sets the attributes on element and answers it; the one-shot flag is not kept.
    QDomElement& ToXml(QDomElement& element) const;

    ExperimentUID mSwitchingDataSource;
    ZPhysicalQuantity mThreshold{0.0, ZData::UnitType::Unitless};
    ZData::TriggerMode::Enum mTriggerMode = ZData::TriggerMode::Immediate;
    ZData::FrameMode::Enum mFrameMode = ZData::FrameMode::CompleteFrame;
    Conditions::ConditionBuffers mDataLength;
    bool mOneShot = false;
    SamplingRate mSampleRate{0.05, ZData::UnitType::Seconds};

    static const char* const XMLKey_TriggerEUID;
    static const char* const XMLKey_Threshold;
    static const char* const XMLKey_ThresholdUnitType;
    static const char* const XMLKey_TriggerMode;
    static const char* const XMLKey_FrameMode;
    static const char* const XMLKey_PreTriggerLength;
    static const char* const XMLKey_PostTriggerLength;
    static const char* const XMLKey_SampleRate;
    static const char* const XMLKey_SampleRateUnitType;
};
