/*
 * Models one signal output: the constructor takes ranges, waveforms and defaults from a datasheet,
 * setters change the stored settings, and the owning interface carries them onward. A setter
 * stores its value first and then hands the owner a pointer to this object, so the owner finds the
 * new value here and not in an argument. The setters for waveform, voltage, offset and voltage
 * limit run LimitVoltages between those two steps. Until SetOwner has supplied an owner, values
 * are kept but the setters return false. Name and on/off changes are announced through events of
 * the TorvuHardware singleton, and Save and Open move the settings to and from XML attributes.
 */
#include "Outputs/TorvuOutput.h"

#include "Catalogue/DatasheetManager.h"
#include "Hardware/TorvuHardware.h"
#include "Identifiers/ZExperimentUIDManager.h"
#include "Interfaces/TorvuInterface.h"
#include "Resources/ZHWResourceInfo.h"
#include "Strings/QStringHelper.h"

#include <QDomElement>
#include <QStringList>

#include <cmath>

// Indexed by the enum value, so the order here must follow the enum. The datasheet's waveform
// names are compared with these strings exactly; entry 0 is empty and is left out of that search.
const char* const Zelka::OutputWaveType::names[Zelka::OutputWaveType::kCount] = {
    "",           "Sine",       "Square",  "Triangle", "RampUp",      "RampDown",   "PosSquare",  "PosRampUp",
    "PosRampDown", "DC",        "External", "ModSine", "ModTriangle", "ModRampUp", "ModRampDown"};

// Also indexed by the enum value. These strings are the tag names BuildFromDatasheet looks for, so
// changing one makes the matching datasheet element go unrecognised.
const char* const Zelka::OutputParameter::names[Zelka::OutputParameter::kCount] = {
    "Waveform", "Frequency",  "DCVoltage",      "Amplitude",     "Percent",      "Offset", "VoltageLimit", "CurrentLimit",
    "SweepType", "SweepInitFreq", "SweepFinalFreq", "SweepDuration", "SweepStepFreq", "Phase", "DutyCycle"};

namespace {

// Derives a power of ten from the finest quantity the element describes: the step, or the minimum
// when that is positive and no smaller positive step exists. With step 0.05 and min 0, log10 gives
// about -1.3 and the result is -1.
int PlaceValue(const QDomElement& element, double step, double min)
{
    // A missing Step attribute is told apart from a Step of 0: the first gives -3, the second goes
    // on to the checks below.
    if (!element.hasAttribute(QStringLiteral("Step")))
        return -3;
    double of = 0.0;
    if (min <= 0.0) {
        // log10(0) is minus infinity, which has no int value, so a zero step has to leave before
        // the logarithm.
        if (step == 0.0)
            return 0;
        of = step;
    } else {
        of = (step > 0.0 && step < min) ? step : min;
    }
    // trunc rounds toward zero, not down: 0.5 has a logarithm of about -0.3 and yields 0, while 20
    // yields 1.
    return int(std::trunc(std::log10(of)));
}

} // namespace

// The datasheet must be read first, because the adjustments after it look up mParameters. A type
// without a datasheet leaves that map empty and the field defaults from the header stand.
TorvuOutput::TorvuOutput(Zelka::OutputDeviceType::Enum type)
    : mDeviceType(type), mAccessoryConnected(Zelka::OutputDeviceType::IsDedicatedOutput(type))
{
    BuildFromDatasheet(type);
    mEUID = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    auto voltageLimit = mParameters.constFind(Zelka::OutputParameter::VoltageLimit);
    // The output starts with its limit at the top of the supported range, so the limit cuts
    // nothing the datasheet allows.
    if (voltageLimit != mParameters.constEnd())
        mVoltageLimit = voltageLimit->mMax;
    // DC voltage and amplitude share mVoltage. When the amplitude range includes 1.0, this
    // replaces a DCVoltage default read from the datasheet.
    auto amplitude = mParameters.constFind(Zelka::OutputParameter::Amplitude);
    if (amplitude != mParameters.constEnd() && amplitude->mMin <= 1.0 && 1.0 <= amplitude->mMax)
        mVoltage = 1.0;
    if (mParameters.contains(Zelka::OutputParameter::CurrentLimit))
        mCurrentLimitType = Zelka::OutputCurrentLimitType::High;
}

// Works in two passes: the first records a range for each child element whose tag is a known
// parameter, the second reads the waveform list. With no datasheet it returns early, leaving the
// name, parameters and waveforms empty.
void TorvuOutput::BuildFromDatasheet(Zelka::OutputDeviceType::Enum type)
{
    QDomElement datasheet;
    if (!DatasheetManager::instance()->GetOutputDatasheet(int(type), datasheet) || datasheet.isNull())
        return;
    mName = ZHWResourceInfo::Instance()->GetLocalizedSensorName(datasheet.attribute(QStringLiteral("NameTag")));
    mOrdinal = datasheet.attribute(QStringLiteral("Ordinal")).toInt();
    // The localized name may hold a place marker such as %1, which arg replaces with the ordinal.
    // Ordinal 0, also the result of a missing attribute, means the name is used as it is.
    if (!mName.isEmpty() && mOrdinal != 0)
        mName = mName.arg(mOrdinal);
    for (QDomElement child = datasheet.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        int parameter = -1;
        for (int i = 0; i < Zelka::OutputParameter::kCount; ++i) {
            if (child.tagName() == QLatin1String(Zelka::OutputParameter::names[i])) {
                parameter = i;
                break;
            }
        }
        // Elements with other tags are skipped, so a datasheet may carry extra data without
        // upsetting the parameters.
        if (parameter < 0)
            continue;
        // Missing attributes convert to 0. The Waveform element passes through here too, which is
        // what makes it count as a supported parameter even if it has no numeric range.
        ParameterInfo info;
        info.mStep = child.attribute(QStringLiteral("Step")).toDouble();
        info.mMin = child.attribute(QStringLiteral("Min")).toDouble();
        info.mMax = child.attribute(QStringLiteral("Max")).toDouble();
        info.mPlace = PlaceValue(child, info.mStep, info.mMin);
        info.mDigits = 5;
        // The presence of a key is what marks a parameter as supported. If a tag occurs twice, the
        // later element replaces the earlier range.
        mParameters.insert(Zelka::OutputParameter::Enum(parameter), info);
        if (parameter == Zelka::OutputParameter::Frequency && child.hasAttribute(QStringLiteral("Default")))
            mFrequency = child.attribute(QStringLiteral("Default")).toInt();
        else if (parameter == Zelka::OutputParameter::DCVoltage && child.hasAttribute(QStringLiteral("Default")))
            mVoltage = child.attribute(QStringLiteral("Default")).toDouble();
    }
    const QDomElement waveform = datasheet.firstChildElement(QStringLiteral("Waveform"));
    if (waveform.isNull())
        return;
    const QString defaultName = waveform.attribute(QStringLiteral("Default"));
    bool defaultFound = false;
    // The split does not trim, so a space after a comma would keep that name from matching.
    const QStringList listed = waveform.attribute(QStringLiteral("Waveforms")).split(QLatin1Char(','));
    for (const QString& name : listed) {
        for (int i = 1; i < Zelka::OutputWaveType::kCount; ++i) {
            if (name != QLatin1String(Zelka::OutputWaveType::names[i]))
                continue;
            // Unknown names are not appended, so the index below counts positions in mWaveforms
            // and not in the datasheet's list. For "Foo,DC,Sine" with default Sine, mWaveforms
            // holds DC and Sine and the index is 1.
            mWaveforms.append(Zelka::OutputWaveType::Enum(i));
            if (!defaultName.isEmpty() && name == defaultName) {
                mWaveformIndex = mWaveforms.size() - 1;
                mWaveform = Zelka::OutputWaveType::Enum(i);
                defaultFound = true;
            }
            break;
        }
    }
    // A default that is absent or not in the list falls back to the first recognised waveform.
    // With no recognised waveform the header's initial values remain.
    if (!defaultFound && !mWaveforms.isEmpty()) {
        mWaveformIndex = 0;
        mWaveform = mWaveforms.first();
    }
}

// Null until SetOwner has been called.
Zelka::IInterface* TorvuOutput::Interface() const
{
    return mOwner;
}

// Offered with TorvuOutput's interface; only the tests ask for it.
Zelka::IInterface* TorvuOutput::GetAccessoryOwner() const
{
    return mOwner;
}

// The bare name serves as the answer while there is no owner to supply a qualifier.
QString TorvuOutput::GetQualifiedName() const
{
    if (!mOwner)
        return mName;
    return QStringHelper::BuildDataName(mName, mOwner->GetQualifierString(), true, false);
}

bool TorvuOutput::HasQualifiedName() const
{
    return mOwner && !mOwner->GetQualifierString().isEmpty();
}

// The index is the position of the datasheet's default, set during construction; SetOutputWaveform
// does not move it. The result is true even for an empty list, where the index is 0, so check the
// size before using it.
bool TorvuOutput::GetOutputWaveformsSupported(QVector<Zelka::OutputWaveType::Enum>& list, int& index) const
{
    list = mWaveforms;
    index = mWaveformIndex;
    return true;
}

// Offered with TorvuOutput's interface; only the tests ask for it.
bool TorvuOutput::GetOutputParameterSupported(Zelka::OutputParameter::Enum parameter) const
{
    return mParameters.contains(parameter);
}

// For an unsupported parameter it returns false and leaves the four output arguments as the caller
// set them.
bool TorvuOutput::GetOutputParameterInfo(Zelka::OutputParameter::Enum parameter, double& min, double& max, int& place,
                                         int& digits) const
{
    auto it = mParameters.constFind(parameter);
    if (it == mParameters.constEnd())
        return false;
    min = it->mMin;
    max = it->mMax;
    place = it->mPlace;
    digits = it->mDigits;
    return true;
}

// Enum settings are returned as their numeric value. Unlike GetOutputParameterInfo, this writes to
// the argument on failure as well: an unsupported parameter yields 1.0 and false.
bool TorvuOutput::GetOutputParameterValue(Zelka::OutputParameter::Enum parameter, double& value) const
{
    if (!mParameters.contains(parameter)) {
        value = 1.0;
        return false;
    }
    switch (parameter) {
    case Zelka::OutputParameter::Waveform: value = int(mWaveform); break;
    case Zelka::OutputParameter::Frequency: value = mFrequency; break;
    // Both parameters read the same field, so setting the voltage changes the answer for either
    // one.
    case Zelka::OutputParameter::DCVoltage:
    case Zelka::OutputParameter::Amplitude: value = mVoltage; break;
    case Zelka::OutputParameter::Percent: value = mScale; break;
    case Zelka::OutputParameter::Offset: value = mVoltageOffset; break;
    case Zelka::OutputParameter::VoltageLimit: value = mVoltageLimit; break;
    case Zelka::OutputParameter::CurrentLimit: value = int(mCurrentLimitType); break;
    case Zelka::OutputParameter::SweepType: value = int(mSweepType); break;
    case Zelka::OutputParameter::SweepInitFreq: value = mSweepInitialFrequency; break;
    case Zelka::OutputParameter::SweepFinalFreq: value = mSweepFinalFrequency; break;
    case Zelka::OutputParameter::SweepDuration: value = mSweepDuration; break;
    case Zelka::OutputParameter::SweepStepFreq: value = mSweepStepFrequency; break;
    case Zelka::OutputParameter::Phase: value = mPhase; break;
    case Zelka::OutputParameter::DutyCycle: value = mDutyCycle; break;
    }
    return true;
}

// Offered with TorvuOutput's interface; nothing here asks for it yet.
bool TorvuOutput::GetOutputParameterPlaceValue(Zelka::OutputParameter::Enum, int& place) const
{
    place = 0;
    return true;
}

// Offered with TorvuOutput's interface; nothing here asks for it yet.
bool TorvuOutput::GetOutputParameterDefaults(Zelka::OutputParameter::Enum, double& value, int& place) const
{
    value = 1.0;
    place = 0;
    return true;
}

// Offered with TorvuOutput's interface; only the tests ask for it.
bool TorvuOutput::GetOutputStatusValue(Zelka::OutputStatus::Enum status, double& value)
{
    // Without an owner the call is short-circuited: the result is false and value stays untouched.
    return mOwner && mOwner->GetOutputStatusValue(this, status, value);
}

Zelka::AccessoryDeviceType::Enum TorvuOutput::GetAccessoryDeviceType() const
{
    if (mDeviceType == Zelka::OutputDeviceType::BreezelFan)
        return Zelka::AccessoryDeviceType::BreezelFan;
    if (mDeviceType == Zelka::OutputDeviceType::RotavoMotor)
        return Zelka::AccessoryDeviceType::RotavoMotor;
    return Zelka::AccessoryDeviceType::NoAccessory;
}

// The new name is stored before the event is raised, so a handler that calls GetOutputName sees
// it, while the old one travels in the arguments. The event is raised even if both names are
// equal.
void TorvuOutput::SetOutputName(const QString& name)
{
    const QString old = mName;
    mName = name;
    TorvuHardware* hardware = TorvuHardware::Instance();
    if (hardware && hardware->OutputNameChanged.HasDelegates()) {
        Zelka::OutputNameChangedEventArgs args(this, name, old);
        hardware->OutputNameChanged.Raise(*this, args);
    }
}

// Handlers receive the owner and the enabled state as they are at this moment, so callers must
// finish updating mEnabled first. The owner can be null here, as when Open runs before SetOwner.
void TorvuOutput::RaiseOutputChanged()
{
    TorvuHardware* hardware = TorvuHardware::Instance();
    if (hardware && hardware->OutputChanged.HasDelegates()) {
        Zelka::OutputChangedEventArgs args(mOwner, mEnabled);
        hardware->OutputChanged.Raise(*this, args);
    }
}

bool TorvuOutput::SetOutputEnabled(bool enable)
{
    // The owner's call takes no on/off argument, so the wanted state has to be in place
    // beforehand. Without an owner the request stays recorded, but false is returned and no event
    // is raised.
    mEnabled = enable;
    if (!mOwner)
        return false;
    const bool result = mOwner->SetOutputEnabled(this);
    // A refused switch-on falls back to disabled, whereas a switch-off leaves the output disabled
    // whatever the owner answers. Listeners are told in both cases, after the state is final.
    mEnabled = enable && result;
    RaiseOutputChanged();
    return result;
}

// The new type is stored even when the call returns false. In the Automatic case false can simply
// mean that nothing had to be switched.
bool TorvuOutput::SetOutputEnabledType(Zelka::OutputEnabledType::Enum type)
{
    const Zelka::OutputEnabledType::Enum previous = mEnabledType;
    mEnabledType = type;
    switch (type) {
    case Zelka::OutputEnabledType::Off: return SetOutputEnabled(false);
    case Zelka::OutputEnabledType::On: return SetOutputEnabled(true);
    case Zelka::OutputEnabledType::Automatic: {
        if (previous == Zelka::OutputEnabledType::Automatic)
            return false;
        // An output switched on stays on until the running sampling ends.
        TorvuHardware* hardware = TorvuHardware::Instance();
        // Depends on the type held before this call, which is why it was saved before mEnabledType
        // was overwritten.
        if (previous == Zelka::OutputEnabledType::On && hardware && hardware->IsSampling())
            return false;
        return SetOutputEnabled(false);
    }
    }
    return false;
}

// Shared last step of the setters. A value already stored is not rolled back when the owner
// refuses it. The owner is checked before the enabled state, so a disabled output without an owner
// still reports false.
template <typename Send>
bool TorvuOutput::Pass(Send send)
{
    if (!mOwner)
        return false;
    if (!mEnabled)
        return true;
    return send(mOwner);
}

bool TorvuOutput::SetOutputWaveform(Zelka::OutputWaveType::Enum waveform)
{
    mWaveform = waveform;
    // The limit rule depends on the waveform, since DC ignores the offset. With limit 10, voltage
    // 8 and offset 5, DC passes unchanged, but switching to Sine cuts the offset to 2.
    LimitVoltages();
    return Pass([this](TorvuInterface* owner) { return owner->SetOutputWaveform(this); });
}

bool TorvuOutput::SetOutputFrequency(double hertz)
{
    mFrequency = hertz;
    return Pass([this](TorvuInterface* owner) { return owner->SetOutputFrequency(this); });
}

// Offered with TorvuOutput's interface; nothing here asks for it yet.
bool TorvuOutput::SetOutputScale(double percent)
{
    mScale = percent;
    return Pass([this](TorvuInterface* owner) { return owner->SetOutputScale(this); });
}

// Offered with TorvuOutput's interface; nothing here asks for it yet.
bool TorvuOutput::SetOutputPhase(double phase)
{
    mPhase = phase;
    return Pass([this](TorvuInterface* owner) { return owner->SetOutputPhase(this); });
}

// Offered with TorvuOutput's interface; nothing here asks for it yet.
bool TorvuOutput::SetOutputDutyCycle(double percent)
{
    mDutyCycle = percent;
    return Pass([this](TorvuInterface* owner) { return owner->SetOutputDutyCycle(this); });
}

bool TorvuOutput::SetOutputVoltage(double volts)
{
    mVoltage = volts;
    // Must come before Pass so that the owner reads the limited value: 12 volts against a limit of
    // 10 is stored and sent as 10.
    LimitVoltages();
    return Pass([this](TorvuInterface* owner) { return owner->SetOutputVoltage(this); });
}

// Offered with TorvuOutput's interface; only the tests ask for it.
bool TorvuOutput::SetOutputVoltageOffset(double volts)
{
    mVoltageOffset = volts;
    // The offset gives way, not the amplitude: with limit 10 and amplitude 8, an offset of 5
    // becomes 2 and one of -5 becomes -2.
    LimitVoltages();
    return Pass([this](TorvuInterface* owner) { return owner->SetOutputVoltageOffset(this); });
}

// Offered with TorvuOutput's interface; only the tests ask for it.
bool TorvuOutput::SetOutputVoltageLimit(double volts)
{
    mVoltageLimit = volts;
    // Lowering the limit cuts the stored voltages for good; raising it again does not bring the
    // earlier values back.
    LimitVoltages();
    return Pass([this](TorvuInterface* owner) { return owner->SetOutputVoltageLimit(this); });
}

// Offered with TorvuOutput's interface; only the tests ask for it.
bool TorvuOutput::SetOutputCurrentLimitType(Zelka::OutputCurrentLimitType::Enum type)
{
    mCurrentLimitType = type;
    return Pass([this](TorvuInterface* owner) { return owner->SetOutputCurrentLimitType(this); });
}

// Offered with TorvuOutput's interface; nothing here asks for it yet.
bool TorvuOutput::SetOutputSweepType(Zelka::OutputSweepType::Enum type)
{
    mSweepType = type;
    return Pass([this](TorvuInterface* owner) { return owner->SetOutputSweepType(this); });
}

// Offered with TorvuOutput's interface; nothing here asks for it yet.
bool TorvuOutput::SetOutputSweepInitialFrequency(double hertz)
{
    mSweepInitialFrequency = hertz;
    return Pass([this](TorvuInterface* owner) { return owner->SetOutputSweepInitialFrequency(this); });
}

// Offered with TorvuOutput's interface; nothing here asks for it yet.
bool TorvuOutput::SetOutputSweepFinalFrequency(double hertz)
{
    mSweepFinalFrequency = hertz;
    return Pass([this](TorvuInterface* owner) { return owner->SetOutputSweepFinalFrequency(this); });
}

// Offered with TorvuOutput's interface; nothing here asks for it yet.
bool TorvuOutput::SetOutputSweepStepFrequency(double hertz)
{
    mSweepStepFrequency = hertz;
    return Pass([this](TorvuInterface* owner) { return owner->SetOutputSweepStepFrequency(this); });
}

// Offered with TorvuOutput's interface; only the tests ask for it.
bool TorvuOutput::SetOutputSweepDuration(double seconds)
{
    mSweepDuration = seconds;
    return Pass([this](TorvuInterface* owner) { return owner->SetOutputSweepDuration(this); });
}

void TorvuOutput::LimitVoltages()
{
    const double limit = mVoltageLimit;
    // A DC level is signed, so its magnitude is limited on either side of zero: -12 against a
    // limit of 10 becomes -10. The offset is left alone.
    if (mWaveform == Zelka::OutputWaveType::DC) {
        if (mVoltage > 0.0 && mVoltage > limit)
            mVoltage = limit;
        else if (mVoltage < 0.0 && -mVoltage > limit)
            mVoltage = -limit;
        return;
    }
    // The offset is fitted while mVoltage may still exceed the limit, hence the zero when the
    // amplitude alone uses it up. For a negative offset, subtracting it adds its magnitude to the
    // amplitude.
    if (mVoltageOffset >= 0.0 && mVoltageOffset + mVoltage > limit)
        mVoltageOffset = mVoltage >= limit ? 0.0 : limit - mVoltage;
    else if (mVoltageOffset < 0.0 && mVoltage - mVoltageOffset > limit)
        mVoltageOffset = mVoltage >= limit ? 0.0 : -(limit - mVoltage);
    if (mVoltage > limit)
        mVoltage = limit;
}

// Enums are written as integers, so renumbering their values would change the meaning of saved
// experiments. The attribute names must match those read in Open.
bool TorvuOutput::Save(QDomElement& element)
{
    element.setAttribute(QStringLiteral("ID"), int(mDeviceType));
    element.setAttribute(QStringLiteral("EUID"), mEUID.toString());
    element.setAttribute(QStringLiteral("OutputName"), mName);
    element.setAttribute(QStringLiteral("Enabled"), mEnabled ? 1 : 0);
    element.setAttribute(QStringLiteral("WaveType"), int(mWaveform));
    element.setAttribute(QStringLiteral("Frequency"), mFrequency);
    element.setAttribute(QStringLiteral("Phase"), mPhase);
    element.setAttribute(QStringLiteral("Scale"), mScale);
    element.setAttribute(QStringLiteral("DCVoltage"), mVoltage);
    element.setAttribute(QStringLiteral("DCOffset"), mVoltageOffset);
    element.setAttribute(QStringLiteral("DCLimit"), mVoltageLimit);
    element.setAttribute(QStringLiteral("CurrentLimitType"), int(mCurrentLimitType));
    element.setAttribute(QStringLiteral("SweepType"), int(mSweepType));
    element.setAttribute(QStringLiteral("SweepInitFrequency"), mSweepInitialFrequency);
    element.setAttribute(QStringLiteral("SweepFinalFrequency"), mSweepFinalFrequency);
    element.setAttribute(QStringLiteral("SweepStepFrequency"), mSweepStepFrequency);
    element.setAttribute(QStringLiteral("SweepDuration"), mSweepDuration);
    return true;
}

// Assigns the fields directly instead of using the setters, so nothing is sent to the owner and
// LimitVoltages does not run. The saved ID is not read: the device type stays as constructed.
bool TorvuOutput::Open(QDomElement& element)
{
    // An absent attribute is an empty string and converts to 0, replacing the constructor's value;
    // only the frequency below has a different fallback, 1.
    auto number = [&element](const char* name) { return element.attribute(QLatin1String(name)).toDouble(); };
    // Replaces the identifier generated in the constructor, so the output keeps its identity
    // across save and load.
    mEUID = ExperimentUID(element.attribute(QStringLiteral("EUID")));
    if (element.hasAttribute(QStringLiteral("OutputName")))
        mName = element.attribute(QStringLiteral("OutputName"));
    // Only the expansion-port output comes back switched on.
    mEnabled = mDeviceType == Zelka::OutputDeviceType::ExpansionPort
        && element.attribute(QStringLiteral("Enabled")).toInt() != 0;
    mWaveform = Zelka::OutputWaveType::Enum(element.attribute(QStringLiteral("WaveType")).toInt());
    mFrequency = element.attribute(QStringLiteral("Frequency"), QStringLiteral("1")).toDouble();
    mPhase = number("Phase");
    mScale = number("Scale");
    mVoltage = number("DCVoltage");
    mVoltageOffset = number("DCOffset");
    mVoltageLimit = number("DCLimit");
    mCurrentLimitType =
        Zelka::OutputCurrentLimitType::Enum(element.attribute(QStringLiteral("CurrentLimitType")).toInt());
    mSweepType = Zelka::OutputSweepType::Enum(element.attribute(QStringLiteral("SweepType")).toInt());
    mSweepInitialFrequency = number("SweepInitFrequency");
    mSweepFinalFrequency = number("SweepFinalFrequency");
    mSweepStepFrequency = number("SweepStepFrequency");
    mSweepDuration = number("SweepDuration");
    // Comes last so that handlers reading this output find the loaded settings complete.
    RaiseOutputChanged();
    return true;
}
