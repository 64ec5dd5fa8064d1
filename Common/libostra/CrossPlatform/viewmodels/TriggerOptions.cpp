#include "viewmodels/TriggerOptions.h"

#include "viewmodels/ScopeViewModel.h"
#include "request/JSONText.h"

#include "Conditions/ICondition.h"
#include "JSON/JSONHelper.h"
#include "Quantities/ZDuration.h"

#include <QDomElement>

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

ZDuration Seconds(double value)
{
    return ZDuration(value, ZData::UnitType::Seconds);
}

using JSONHelper::FindMember;

bool IsNumber(const rapidjson::Value* value)
{
    return value && value->IsNumber();
}

bool IsInt(const rapidjson::Value* value)
{
    return value && value->IsInt();
}

// {"Value": number, "UnitType": integer}
bool IsQuantity(const rapidjson::Value* value)
{
    return value && value->IsObject() && IsNumber(FindMember(*value, Scope::JSONKey_Value))
           && IsInt(FindMember(*value, ViewModelBase::JSONKey_MeasurementUnitType));
}

ZPhysicalQuantity QuantityOf(const rapidjson::Value& object)
{
    const rapidjson::Value* unit = FindMember(object, ViewModelBase::JSONKey_MeasurementUnitType);
    return ZPhysicalQuantity(FindMember(object, Scope::JSONKey_Value)->GetDouble(),
                             ZData::UnitType::Enum(unit->GetInt()));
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
    const int value = element.attribute(QLatin1String(name)).toInt(&ok);
    return ok ? value : 0;
}

// A double with every digit it needs to read back the same.
QString FullDouble(double value)
{
    return QString::number(value, 'g', 17);
}

// An empty value reads as 0, an imaginary one as NaN.
double ValueOf(const ZDataValue& value)
{
    return value.IsEmpty() ? 0.0 : value.GetValue();
}

} // namespace

TriggerOptions::TriggerOptions() : mDataLength(Seconds(0.0), Seconds(0.0035)) {}

TriggerOptions::TriggerOptions(const rapidjson::Value& object) : TriggerOptions()
{
    if (!IsWellFormed(object))
        return;
    const rapidjson::Value& source = *FindMember(object, Scope::JSONKey_SwitchingDataSource);
    mSwitchingDataSource = ExperimentUID(QString::fromUtf8(source.GetString(), int(source.GetStringLength())));
    mThreshold = QuantityOf(*FindMember(object, Scope::JSONKey_Threshold));
    mTriggerMode = ZData::TriggerMode::Enum(FindMember(object, Scope::JSONKey_TriggerMode)->GetInt());
    mFrameMode = ZData::FrameMode::Enum(FindMember(object, Scope::JSONKey_FrameMode)->GetInt());
    const rapidjson::Value& length = *FindMember(object, Scope::JSONKey_DataLength);
    mDataLength = Conditions::ConditionBuffers(Seconds(FindMember(length, Scope::JSONKey_PreTrigger)->GetDouble()),
                                               Seconds(FindMember(length, Scope::JSONKey_PostTrigger)->GetDouble()));
    mOneShot = FindMember(object, Scope::JSONKey_OneShot)->GetBool();
    mSampleRate = SamplingRate(QuantityOf(*FindMember(object, Scope::JSONKey_SampleRate)));
}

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
    if (!object.IsObject())
        return false;
    const rapidjson::Value* source = FindMember(object, Scope::JSONKey_SwitchingDataSource);
    const rapidjson::Value* length = FindMember(object, Scope::JSONKey_DataLength);
    const rapidjson::Value* oneShot = FindMember(object, Scope::JSONKey_OneShot);
    return source && source->IsString() && IsQuantity(FindMember(object, Scope::JSONKey_Threshold))
           && IsInt(FindMember(object, Scope::JSONKey_TriggerMode))
           && IsInt(FindMember(object, Scope::JSONKey_FrameMode))
           && length && length->IsObject() && IsNumber(FindMember(*length, Scope::JSONKey_PreTrigger))
           && IsNumber(FindMember(*length, Scope::JSONKey_PostTrigger)) && oneShot && oneShot->IsBool()
           && IsQuantity(FindMember(object, Scope::JSONKey_SampleRate));
}

QDomElement& TriggerOptions::ToXml(QDomElement& element) const
{
    element.setAttribute(QLatin1String(XMLKey_TriggerEUID), mSwitchingDataSource.toString(QUuid::WithBraces));
    element.setAttribute(QLatin1String(XMLKey_Threshold), FullDouble(ValueOf(mThreshold)));
    element.setAttribute(QLatin1String(XMLKey_ThresholdUnitType), QString::number(int(mThreshold.GetUnit())));
    element.setAttribute(QLatin1String(XMLKey_TriggerMode), QString::number(int(mTriggerMode)));
    element.setAttribute(QLatin1String(XMLKey_FrameMode), QString::number(int(mFrameMode)));
    element.setAttribute(QLatin1String(XMLKey_PreTriggerLength), FullDouble(ValueOf(mDataLength.mPreTrigger)));
    element.setAttribute(QLatin1String(XMLKey_PostTriggerLength), FullDouble(ValueOf(mDataLength.mPostTrigger)));
    element.setAttribute(QLatin1String(XMLKey_SampleRate), FullDouble(ValueOf(mSampleRate)));
    element.setAttribute(QLatin1String(XMLKey_SampleRateUnitType), QString::number(int(mSampleRate.GetUnit())));
    return element;
}
