/*
 * Moves trigger settings between the page's JSON object, XML attributes, a condition and the
 * TriggerOptions fields. JSON goes through ReadOptions, which collects into locals and touches the
 * options only when the reader has refused nothing, so IsWellFormed and the JSON constructor share
 * one rule. XML is read leniently instead: a number that does not parse counts as 0. Threshold and
 * sample rate travel as a value with a unit number beside it, while the two lengths are plain
 * seconds.
 */
#include "viewmodels/TriggerOptions.h"

#include "viewmodels/ScopeViewModel.h"
#include "request/ParamReader.h"

#include "Conditions/ICondition.h"
#include "Quantities/ZDuration.h"

#include <QDomElement>

// ToXml and the XML constructor share these names, so after renaming one, an attribute stored
// under the old name reads as missing.
const char* const TriggerOptions::XMLKey_TriggerEUID = "TriggerEUID";
const char* const TriggerOptions::XMLKey_Threshold = "TriggerThreshold";
const char* const TriggerOptions::XMLKey_ThresholdUnitType = "TriggerThresholdUnitType";
const char* const TriggerOptions::XMLKey_TriggerMode = "TriggerMode";
const char* const TriggerOptions::XMLKey_FrameMode = "TriggerFrameMode";
const char* const TriggerOptions::XMLKey_PreTriggerLength = "TriggerPreTriggerLength";
const char* const TriggerOptions::XMLKey_PostTriggerLength = "TriggerPostTriggerLength";
const char* const TriggerOptions::XMLKey_SampleRate = "TriggerSampleRate";
const char* const TriggerOptions::XMLKey_SampleRateUnitType = "TriggerSampleRateUnitType";

namespace {

using Scope = ScopeViewModel;

// Trigger lengths arrive as bare numbers from both JSON and XML; their unit is fixed here.
ZDuration Seconds(double value)
{
    return ZDuration(value, ZData::UnitType::Seconds);
}

// {"Value": number, "UnitType": integer}: the quantity, or 0 and the reader refuses.
ZPhysicalQuantity RequiredQuantity(ParamReader& read, const char* name)
{
    // No result is tested here: the reader remembers a refusal, and ReadOptions asks for it once,
    // after the last member.
    const rapidjson::Value* quantity = read.Require(name, ParamType::Object);
    const double value = read.RequiredNumber(quantity, Scope::JSONKey_Value);
    int unit = 0;
    ParamReader::Int(read.Require(quantity, ViewModelBase::JSONKey_MeasurementUnitType, ParamType::Int), unit);
    return ZPhysicalQuantity(value, ZData::UnitType::Enum(unit));
}

// Reads the whole object; the options take it only when every member is
// there with its type.
bool ReadOptions(const rapidjson::Value& object, TriggerOptions& options)
{
    ParamReader read(object);
    ExperimentUID source;
    read.RequireId(Scope::JSONKey_SwitchingDataSource, source);
    const ZPhysicalQuantity threshold = RequiredQuantity(read, Scope::JSONKey_Threshold);
    const int triggerMode = read.RequiredInt(Scope::JSONKey_TriggerMode);
    const int frameMode = read.RequiredInt(Scope::JSONKey_FrameMode);
    const rapidjson::Value* length = read.Require(Scope::JSONKey_DataLength, ParamType::Object);
    const double preTrigger = read.RequiredNumber(length, Scope::JSONKey_PreTrigger);
    const double postTrigger = read.RequiredNumber(length, Scope::JSONKey_PostTrigger);
    const bool oneShot = read.RequiredBool(Scope::JSONKey_OneShot);
    const ZPhysicalQuantity sampleRate = RequiredQuantity(read, Scope::JSONKey_SampleRate);
    // A refused object leaves options as the caller made it, which for the JSON constructor means
    // the defaults.
    if (read.Refused())
        return false;
    options.mSwitchingDataSource = source;
    options.mThreshold = threshold;
    options.mTriggerMode = ZData::TriggerMode::Enum(triggerMode);
    options.mFrameMode = ZData::FrameMode::Enum(frameMode);
    options.mDataLength = Conditions::ConditionBuffers(Seconds(preTrigger), Seconds(postTrigger));
    options.mOneShot = oneShot;
    options.mSampleRate = SamplingRate(sampleRate);
    return true;
}

// The XML library's conversions; what does not read is 0.
double ReadDouble(const QDomElement& element, const char* name)
{
    bool ok = false;
    const double value = element.attribute(QLatin1String(name)).toDouble(&ok);
    return ok ? value : 0.0;
}

int ReadInt(const QDomElement& element, const char* name)
{
    bool ok = false;
    // Only whole decimal numbers are accepted: "3" gives 3, while "3.0" and an empty text give 0.
    const int value = element.attribute(QLatin1String(name)).toInt(&ok);
    return ok ? value : 0;
}

// A double with every digit it needs to read back the same.
QString FullDouble(double value)
{
    // Seventeen significant digits identify any double: 0.1 is written as 0.10000000000000001 and
    // parses back to the same value, where the default six digits would lose precision.
    return QString::number(value, 'g', 17);
}

// An empty value reads as 0, an imaginary one as NaN.
double ValueOf(const ZDataValue& value)
{
    return value.IsEmpty() ? 0.0 : value.GetValue();
}

} // namespace

// The default frame has nothing before the trigger and 3.5 ms after it; the other defaults stand
// beside the members in the class.
TriggerOptions::TriggerOptions() : mDataLength(Seconds(0.0), Seconds(0.0035)) {}

// Delegating first gives each member its default before ReadOptions runs. Its answer can be
// dropped, because a refused object just leaves those defaults.
TriggerOptions::TriggerOptions(const rapidjson::Value& object) : TriggerOptions()
{
    ReadOptions(object, *this);
}

// A missing mode or unit becomes enum value 0 and a missing length 0 s, not what the default
// constructor would give. The one-shot flag has no attribute and keeps its initial false.
TriggerOptions::TriggerOptions(const QDomElement& element)
    : mSwitchingDataSource(element.attribute(QLatin1String(XMLKey_TriggerEUID)))
    , mThreshold(ReadDouble(element, XMLKey_Threshold), ZData::UnitType::Enum(ReadInt(element, XMLKey_ThresholdUnitType)))
    , mTriggerMode(ZData::TriggerMode::Enum(ReadInt(element, XMLKey_TriggerMode)))
    , mFrameMode(ZData::FrameMode::Enum(ReadInt(element, XMLKey_FrameMode)))
    , mDataLength(Seconds(ReadDouble(element, XMLKey_PreTriggerLength)),
                  Seconds(ReadDouble(element, XMLKey_PostTriggerLength)))
    , mSampleRate(ReadDouble(element, XMLKey_SampleRate),
                  ZData::UnitType::Enum(ReadInt(element, XMLKey_SampleRateUnitType)))
{
}

// Starts from the defaults, which are also the result for a null condition.
TriggerOptions::TriggerOptions(const Conditions::ICondition* condition) : TriggerOptions()
{
    if (!condition)
        return;
    mThreshold = condition->GetValueThreshold();
    mOneShot = condition->GetOneShot();
    // A condition knows only whether it frames its data.
    mFrameMode = condition->GetFrameMode() ? ZData::FrameMode::CompleteFrame : ZData::FrameMode::Off;
    mTriggerMode = condition->GetBehavior();
    mSampleRate = condition->GetSamplingRate();
    mDataLength = condition->GetDataLength();
}

// Copies member by member, so a field added to the class must be added here too; the defaulted
// copy constructor picks it up by itself.
TriggerOptions& TriggerOptions::operator=(const TriggerOptions& other)
{
    mSwitchingDataSource = other.mSwitchingDataSource;
    mThreshold = other.mThreshold;
    mTriggerMode = other.mTriggerMode;
    mFrameMode = other.mFrameMode;
    mDataLength = other.mDataLength;
    mOneShot = other.mOneShot;
    mSampleRate = other.mSampleRate;
    return *this;
}

bool TriggerOptions::IsWellFormed(const rapidjson::Value& object)
{
    // Reads into a throwaway object, so the check applies the same rules as the JSON constructor.
    TriggerOptions read;
    return ReadOptions(object, read);
}

QDomElement& TriggerOptions::ToXml(QDomElement& element) const
{
    element.setAttribute(QLatin1String(XMLKey_TriggerEUID), mSwitchingDataSource.toString(QUuid::WithBraces));
    element.setAttribute(QLatin1String(XMLKey_Threshold), FullDouble(ValueOf(mThreshold)));
    element.setAttribute(QLatin1String(XMLKey_ThresholdUnitType), QString::number(int(mThreshold.GetUnit())));
    element.setAttribute(QLatin1String(XMLKey_TriggerMode), QString::number(int(mTriggerMode)));
    element.setAttribute(QLatin1String(XMLKey_FrameMode), QString::number(int(mFrameMode)));
    // No unit is written for the two lengths, because the XML constructor takes them as seconds;
    // they must be held in seconds here.
    element.setAttribute(QLatin1String(XMLKey_PreTriggerLength), FullDouble(ValueOf(mDataLength.mPreTrigger)));
    element.setAttribute(QLatin1String(XMLKey_PostTriggerLength), FullDouble(ValueOf(mDataLength.mPostTrigger)));
    element.setAttribute(QLatin1String(XMLKey_SampleRate), FullDouble(ValueOf(mSampleRate)));
    element.setAttribute(QLatin1String(XMLKey_SampleRateUnitType), QString::number(int(mSampleRate.GetUnit())));
    return element;
}
