// The "ExperimentControl" section of an experiment document.
#include "ExperimentControl/ZExperimentControl.h"

#include <QDomElement>

namespace ExperimentControls {

namespace {

const QString kCollection = QStringLiteral("ExperimentSettingsCollection");
const QString kActiveSettings = QStringLiteral("ActiveSettingsId");
const QString kSettings = QStringLiteral("ExperimentSettings");
const QString kSettingsId = QStringLiteral("SettingsId");

} // namespace

// Returns false only for a null element. The new nodes are appended before they are filled, which
// works because QDomElement copies share one node. With no current settings, the active id is
// written as 0.
bool ZExperimentControl::Save(QDomElement& element)
{
    if (element.isNull())
        return false;
    QDomElement collection = element.ownerDocument().createElement(kCollection);
    collection.setAttribute(kActiveSettings, QString::number(mCurrentSettings ? mCurrentSettings->GetSettingsID() : 0));
    element.appendChild(collection);
    for (ZExperimentSettings* settings : qAsConst(mSettings)) {
        QDomElement e = element.ownerDocument().createElement(kSettings);
        collection.appendChild(e);
        settings->Save(e);
    }
    return true;
}

// Without a collection element this returns false before any event is raised or any present
// settings are touched. Otherwise activity stops before the settings it may use are destroyed, and
// the two file events bracket the whole replacement.
bool ZExperimentControl::Open(QDomElement& element)
{
    const QDomElement collection = element.firstChildElement(kCollection);
    if (collection.isNull())
        return false;
    ZEventArgs started;
    FileOpenStartedEvent.Raise(*this, started);
    StopActivity();
    DestroyAllSettings();
    for (QDomElement e = collection.firstChildElement(kSettings); !e.isNull(); e = e.nextSiblingElement(kSettings)) {
        bool ok = false;
        const unsigned int id = e.attribute(kSettingsId).toUInt(&ok);
        // An id that is no number, or one already taken, skips the element, so the first of two
        // duplicates stays.
        if (!ok || mSettings.contains(id))
            continue;
        auto* settings = new ZExperimentSettings(id);
        // This flag is not part of the saved element, so each new object gets it from the control.
        settings->SetDisableCommonSamplingRateForSingleSensor(mDisableCommonForSingleSensor);
        settings->Open(e);
        AdoptSettings(settings);
    }
    // A missing or unreadable active id converts to 0; an id without settings falls back to the
    // first entry.
    mCurrentSettings = mSettings.value(collection.attribute(kActiveSettings).toUInt(), nullptr);
    if (!mCurrentSettings && !mSettings.isEmpty())
        mCurrentSettings = mSettings.first();
    ZEventArgs complete;
    FileOpenCompleteEvent.Raise(*this, complete);
    return true;
}

ZData::RecordingMode::Enum ZExperimentControl::GetCurrentRecordingMode(const QDomElement& element) const
{
    const QDomElement collection = element.firstChildElement(kCollection);
    const QString active = collection.attribute(kActiveSettings);
    QDomElement chosen;
    for (QDomElement e = collection.firstChildElement(kSettings); !e.isNull(); e = e.nextSiblingElement(kSettings)) {
        // The first element stands in until the active one turns up. With ids 1, 2, 3 and active
        // 2, chosen goes from 1 to 2 and the loop ends; with active 9 it stays at 1.
        if (chosen.isNull() || e.attribute(kSettingsId) == active)
            chosen = e;
        if (e.attribute(kSettingsId) == active)
            break;
    }
    // Without settings, chosen is null and its attribute text matches no name, so the result is
    // None.
    const int mode = RecordingModeNames::FromText(
        chosen.firstChildElement(QStringLiteral("RecordingMode")).attribute(QStringLiteral("Value")));
    return mode < 0 ? ZData::RecordingMode::None : ZData::RecordingMode::Enum(mode);
}

} // namespace ExperimentControls
