/*
 * Decides whether one data value meets a behaviour and threshold, and stores these settings as
 * attributes and child elements of an XML element. Test answers for a single value and remembers
 * it, so that an edge can be recognised at the next one; it raises nothing, and the caller goes on
 * to Trigger when it wants the event. Changing the activity or behaviour, or opening saved
 * settings, forgets the remembered value, so an edge then needs two fresh values.
 */
#include "Conditions/ZCondition.h"

#include "Enumerations/ZDataFixedIDs.h"

#include <QDomElement>

#include <cmath>

namespace {

const QString kActive = QStringLiteral("Active");
const QString kBehavior = QStringLiteral("Behavior");
const QString kDataSource = QStringLiteral("DataSourceID");
const QString kKeepPreTriggered = QStringLiteral("KeepPreTriggeredData");
const QString kOneShot = QStringLiteral("OneShot");
const QString kFrameMode = QStringLiteral("FrameMode");
const QString kHardware = QStringLiteral("UseHardwareConditionTriggering");
const QString kThreshold = QStringLiteral("ValueThreshold");
const QString kOffset = QStringLiteral("ValueOffset");
const QString kPreTrigger = QStringLiteral("PreTriggerLength");
const QString kPostTrigger = QStringLiteral("PostTriggerLength");
const QString kRate = QStringLiteral("SamplingRate");

// Save works on a local copy, so nothing it does to its object can reach the condition's own
// member.
void SaveQuantity(QDomElement& parent, const QString& tag, const ZPhysicalQuantity& quantity)
{
    QDomElement e = parent.ownerDocument().createElement(tag);
    ZPhysicalQuantity copy(quantity);
    copy.Save(e);
    parent.appendChild(e);
}

// Takes the member by reference in its declared type, so what Open reads lands in the member
// itself. Without the child element the member stays as it was.
template <class Quantity>
void OpenQuantity(const QDomElement& parent, const QString& tag, Quantity& quantity)
{
    QDomElement e = parent.firstChildElement(tag);
    if (!e.isNull())
        quantity.Open(e);
}

// The fallback serves a missing attribute only. Text that is no integer gives 0 from toInt and
// reads as false: "1" is true, "true" is false.
bool Flag(const QDomElement& element, const QString& name, bool fallback)
{
    return element.hasAttribute(name) ? element.attribute(name).toInt() != 0 : fallback;
}

} // namespace

ZCondition::ZCondition(const ExperimentUID& source) : mDataSourceID(source) {}

void ZCondition::SetActive(bool active)
{
    mActive = active;
    mHasPrevious = false;
}

void ZCondition::SetBehavior(ZData::TriggerMode::Enum behavior)
{
    mBehavior = behavior;
    mHasPrevious = false;
}

bool ZCondition::Test(const ZDataValue& value)
{
    // Unusable values leave before the memory is touched, so they do not break an edge: with
    // threshold 5, the values 4, NaN, 6 still make a positive edge at 6.
    if (value.IsEmpty() || value.IsImaginary() || !std::isfinite(value.GetValue()))
        return false;
    const double v = value.GetValue();
    const double threshold = mThreshold.GetValue();
    // The old memory is copied out before this value replaces it; the edge cases below need both.
    const bool hadPrevious = mHasPrevious;
    const double previous = mPrevious;
    mHasPrevious = true;
    mPrevious = v;
    switch (mBehavior) {
    case ZData::TriggerMode::None:
    case ZData::TriggerMode::Immediate:
        return true;
    // The side left is strict and the side reached includes the threshold, so a crossing counts
    // once: with threshold 5, going 4 to 5 fires and 5 to 6 does not.
    case ZData::TriggerMode::PositiveEdge:
        return hadPrevious && previous < threshold && v >= threshold;
    case ZData::TriggerMode::NegativeEdge:
        return hadPrevious && previous > threshold && v <= threshold;
    case ZData::TriggerMode::IsAbove:
        return v > threshold;
    case ZData::TriggerMode::IsBelow:
        return v < threshold;
    // A tolerance, since measured doubles seldom equal the threshold exactly.
    case ZData::TriggerMode::Equals:
        return std::fabs(v - threshold) <= ZData::MaxMeasurementEpsilon;
    }
    return false;
}

void ZCondition::Trigger(double value)
{
    Conditions::ZConditionTriggeredEventArgs args{ZDataValue(value)};
    TriggeredEvent.Raise(*this, args);
}

void ZCondition::Save(QDomElement& element) const
{
    element.setAttribute(kActive, mActive ? 1 : 0);
    element.setAttribute(kBehavior, TriggerModeToString(mBehavior));
    element.setAttribute(kDataSource, mDataSourceID.toString());
    element.setAttribute(kKeepPreTriggered, mKeepPreTriggeredData ? 1 : 0);
    element.setAttribute(kOneShot, mOneShot ? 1 : 0);
    element.setAttribute(kFrameMode, mFrameMode ? 1 : 0);
    element.setAttribute(kHardware, mUseHardwareConditionTriggering ? 1 : 0);
    SaveQuantity(element, kThreshold, mThreshold);
    SaveQuantity(element, kOffset, mOffset);
    SaveQuantity(element, kPreTrigger, mDataLength.mPreTrigger);
    SaveQuantity(element, kPostTrigger, mDataLength.mPostTrigger);
    SaveQuantity(element, kRate, mSamplingRate);
}

void ZCondition::Open(const QDomElement& element)
{
    mActive = Flag(element, kActive, mActive);
    if (element.hasAttribute(kBehavior)) {
        const QString text = element.attribute(kBehavior);
        // Set first, so that text matching no name ends as None. The index of the match becomes
        // the enumerator, so names must stay in the enum's order.
        mBehavior = ZData::TriggerMode::None;
        for (int i = 0; i < 7; ++i)
            if (ZData::TriggerMode::names[i] == text)
                mBehavior = ZData::TriggerMode::Enum(i);
    }
    if (element.hasAttribute(kDataSource))
        mDataSourceID = ExperimentUID(element.attribute(kDataSource));
    mKeepPreTriggeredData = Flag(element, kKeepPreTriggered, mKeepPreTriggeredData);
    mOneShot = Flag(element, kOneShot, mOneShot);
    mFrameMode = Flag(element, kFrameMode, mFrameMode);
    mUseHardwareConditionTriggering = Flag(element, kHardware, mUseHardwareConditionTriggering);
    OpenQuantity(element, kThreshold, mThreshold);
    OpenQuantity(element, kOffset, mOffset);
    OpenQuantity(element, kPreTrigger, mDataLength.mPreTrigger);
    OpenQuantity(element, kPostTrigger, mDataLength.mPostTrigger);
    OpenQuantity(element, kRate, mSamplingRate);
    // The members were set directly, past the setters that forget the previous value.
    mHasPrevious = false;
}
