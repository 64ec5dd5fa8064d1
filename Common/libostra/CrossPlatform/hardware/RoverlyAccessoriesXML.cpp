// The cart's accessory states in the experiment XML: only what the user
// changed is written, and opening sends it to the hardware again.
#include "hardware/RoverlyAccessories.h"

#include "Xml/DomUtils.h"

#include <QDomDocument>
#include <QDomElement>

namespace {

// These strings are the saved format. XML names are case-sensitive, so changing even one letter
// makes states in existing experiments unreadable. Saving and opening share the constants and so
// stay in step.
const QString kEUID = QStringLiteral("EUID");
const QString kVectorDisplayState = QStringLiteral("RoverlyVectorDisplayState");
const QString kLobrexState = QStringLiteral("LobrexState");
const QString kFanState = QStringLiteral("RoverlyFanState");
const QString kMotorState = QStringLiteral("RoverlyMotorState");
const QString kMeasType = QStringLiteral("VectorDisplayMeasType");
const QString kChangeSign = QStringLiteral("VectorDisplayChangeSign");
const QString kTriggerType = QStringLiteral("LobrexTriggerType");
const QString kTriggerDistance = QStringLiteral("LobrexTriggerDistance");
const QString kTriggerTime = QStringLiteral("LobrexTriggerTIme");
const QString kThrust = QStringLiteral("Thrust");
const QString kEnableOnRecord = QStringLiteral("EnableOnRecord");

// The saved range of modes 1 to 4.
const QString& RangeAttribute(int mode)
{
    static const QString names[] = {QStringLiteral("VectorDisplayRangeF"), QStringLiteral("VectorDisplayRangeAx"),
                                    QStringLiteral("VectorDisplayRangeA"), QStringLiteral("VectorDisplayRangeV")};
    // The array starts at mode 1, so mode 3 reads names[2], "VectorDisplayRangeA". Mode 0 would
    // index before the array; callers must stay within 1 to 4.
    return names[mode - 1];
}

QDomElement AppendState(QDomElement& parent, const QString& name, const ExperimentUID* id)
{
    // Only a document can create elements, hence the detour through the owner. QDomElement is a
    // handle to shared data, so attributes written to the returned copy land in the tree.
    QDomElement child = parent.ownerDocument().createElement(name);
    if (id)
        child.setAttribute(kEUID, id->toString());
    parent.appendChild(child);
    return child;
}

// Text that is missing or no UUID gives the null id.
ExperimentUID IdOf(const QDomElement& element)
{
    return ExperimentUID(element.attribute(kEUID));
}

template <typename Each>
void ForEachChild(const QDomElement& parent, const QString& name, Each each)
{
    // The next sibling is looked up from the child after the callback has run, so a callback must
    // not remove or reassign the element it is given.
    for (QDomElement child = parent.firstChildElement(name); !child.isNull(); child = child.nextSiblingElement(name))
        each(child);
}

} // namespace

void VectorDislayInfo::Save(QDomElement& element) const
{
    DomUtils::WriteInt(element, kMeasType, int(mMode));
    // Range 0 has no attribute and is not saved.
    for (int mode = 1; mode <= 4; ++mode)
        DomUtils::WriteDouble(element, RangeAttribute(mode), mRanges[mode]);
    DomUtils::WriteBool(element, kChangeSign, mChangeSign);
}

void VectorDislayInfo::Open(QDomElement& element)
{
    int mode = 0;
    // A missing or unreadable number, or one outside 1 to 4 such as 7, leaves the mode as it was.
    if (DomUtils::ReadInt(element, kMeasType, mode) && mode >= 1 && mode <= 4)
        mMode = Zelka::VectrolMode::Enum(mode);
    for (int index = 1; index <= 4; ++index)
        DomUtils::ReadDouble(element, RangeAttribute(index), mRanges[index]);
    DomUtils::ReadBool(element, kChangeSign, mChangeSign);
}

void RoverlyOutputInfo::Save(QDomElement& element) const
{
    DomUtils::WriteDouble(element, kThrust, mThrust);
    // The other types are all written as false, so a type of 1 comes back from Open as 0.
    DomUtils::WriteBool(element, kEnableOnRecord, int(mEnabledType) == 2);
}

void RoverlyOutputInfo::Open(QDomElement& element)
{
    DomUtils::ReadDouble(element, kThrust, mThrust);
    bool onRecord = false;
    // Without a readable attribute the type keeps its value instead of falling to 0.
    if (DomUtils::ReadBool(element, kEnableOnRecord, onRecord))
        mEnabledType = Zelka::OutputEnabledType::Enum(onRecord ? 2 : 0);
}

QList<ExperimentUID> RoverlyAccessories::GetChangedVectorDisplayKeys()
{
    QList<ExperimentUID> keys;
    for (const auto& entry : mVectorDisplays) {
        if (entry.second.mChangedByUser)
            keys.append(entry.first);
    }
    return keys;
}

void RoverlyAccessories::Save(QDomElement& element)
{
    for (const ExperimentUID& id : GetChangedVectorDisplayKeys()) {
        QDomElement state = AppendState(element, kVectorDisplayState, &id);
        // The ids were just taken from this map, so the indexing finds existing records and adds
        // none.
        mVectorDisplays[id].Save(state);
    }
    if (mHasLobrexSettings) {
        // There is one set of launcher settings for the whole experiment, so its state carries no
        // "EUID".
        QDomElement state = AppendState(element, kLobrexState, nullptr);
        DomUtils::WriteInt(state, kTriggerType, int(mLobrexTriggerType));
        DomUtils::WriteDouble(state, kTriggerDistance, mLobrexTriggerDistance);
        DomUtils::WriteDouble(state, kTriggerTime, mLobrexTriggerTime);
    }
    const auto saveOutputs = [&element](OutputMap& outputs, const QString& name) {
        for (const ExperimentUID& id : GetChangedOutputKeys(outputs)) {
            QDomElement state = AppendState(element, name, &id);
            outputs[id].Save(state);
        }
    };
    saveOutputs(mFanOutputs, kFanState);
    saveOutputs(mMotorOutputs, kMotorState);
}

void RoverlyAccessories::Open(QDomElement& element)
{
    ForEachChild(element, kVectorDisplayState, [this](QDomElement& state) {
        VectorDislayInfo info;
        info.Open(state);
        // Opened settings count as the user's own; without the mark the next save would drop them.
        info.mChangedByUser = true;
        const ExperimentUID id = IdOf(state);
        mVectorDisplays[id] = info;
        // The record has to be in the map before this call, which gets only the id and would
        // otherwise work from initial values.
        ApplyVectorDisplayInfo(id, true);
        // The first opened display becomes the current one, unless one was already selected; later
        // states do not replace it.
        if (mCurrentVectorDisplay.isNull())
            mCurrentVectorDisplay = id;
    });

    QDomElement lobrex = element.firstChildElement(kLobrexState);
    if (!lobrex.isNull()) {
        // The element's presence alone sets the flag, so the launcher state is written again on
        // the next save even if its attributes were missing.
        mHasLobrexSettings = true;
        int type = 0;
        if (DomUtils::ReadInt(lobrex, kTriggerType, type) && (type == 1 || type == 2))
            mLobrexTriggerType = Zelka::BallisticLauncherTriggerType::Enum(type);
        DomUtils::ReadDouble(lobrex, kTriggerDistance, mLobrexTriggerDistance);
        DomUtils::ReadDouble(lobrex, kTriggerTime, mLobrexTriggerTime);
        ApplyLobrexInfo(ExperimentUID(), true);
    }

    const auto openOutputs = [this, &element](OutputMap& outputs, const QString& name) {
        ForEachChild(element, name, [this, &outputs](QDomElement& state) {
            const ExperimentUID id = IdOf(state);
            // References into a std::map stay valid when other records are added, so this one can
            // be used through all the steps below.
            RoverlyOutputInfo& info = outputs[id];
            // The settings start over; whether the output is there does not change.
            const bool connected = info.mConnected;
            info = RoverlyOutputInfo();
            info.mConnected = connected;
            info.Open(state);
            info.mChangedByUser = true;
            ApplyOutputSettings(id, info);
            // The reference must be taken here: with the change mark already set,
            // CacheOutputSettings will not add one when the user later alters this output.
            IncrementOutputReference(id);
        });
    };
    openOutputs(mFanOutputs, kFanState);
    openOutputs(mMotorOutputs, kMotorState);
}
