// The "ExperimentSettings" element of the ExperimentControl section.
#include "Settings/ZExperimentSettings.h"

#include <QDomElement>
#include <QLocale>

namespace ExperimentControls {

// The order must match the values of ZData::RecordingMode: Save uses the mode as an index and Open
// casts the index back. "Manual" is read as 2 and becomes the enum value 2.
const QString RecordingModeNames::names[6] = {
    QStringLiteral("None"),        QStringLiteral("Continuous"), QStringLiteral("Manual"),
    QStringLiteral("FastMonitor"), QStringLiteral("PreStart"),   QStringLiteral("CreateEmptyRun"),
};

// The match is exact, including case, so "manual" gives -1.
int RecordingModeNames::FromText(const QString& text)
{
    for (int i = 0; i < 6; ++i)
        if (names[i] == text)
            return i;
    return -1;
}

namespace {

const QString kSettingsId = QStringLiteral("SettingsId");
const QString kValue = QStringLiteral("Value");
const QString kUnits = QStringLiteral("Units");
const QString kRecordingMode = QStringLiteral("RecordingMode");
const QString kCommonRate = QStringLiteral("CommonSamplingRate");
const QString kUseCommonRate = QStringLiteral("UseCommonSamplingRate");
const QString kTargetSensor = QStringLiteral("TargetSensor");
const QString kToolMode = QStringLiteral("ToolMode");
const QString kConditions = QStringLiteral("StartStopConditions");
const QString kStartCondition = QStringLiteral("StartCondition");
const QString kStopCondition = QStringLiteral("StopCondition");
const QString kSensorSettingsCollection = QStringLiteral("SensorSettingsCollection");
const QString kSensorSettings = QStringLiteral("SensorSettings");
const QString kActiveSensor = QStringLiteral("ActiveSensorSettings");
const QString kSensorUid = QStringLiteral("SensorUid");

// The returned handle shares the node now in the tree, so attributes and children added to it
// later end up in the document.
QDomElement Append(QDomElement& parent, const QString& tag)
{
    QDomElement e = parent.ownerDocument().createElement(tag);
    parent.appendChild(e);
    return e;
}

} // namespace

void ZExperimentSettings::Save(QDomElement& element) const
{
    element.setAttribute(kSettingsId, QString::number(mID));
    const int mode = int(mRecordingMode);
    // A mode outside 0 to 5 is written as a text FromText does not know, so Open will leave its
    // mode alone.
    const QString modeName
        = mode >= 0 && mode < 6 ? RecordingModeNames::names[mode] : QStringLiteral("***Bad value***");
    Append(element, kRecordingMode).setAttribute(kValue, modeName);
    // The common rate is saved only while in use. When it is left out, Open keeps the rate the
    // object has, 10 Hz for a new one.
    if (mUseCommonSamplingRate) {
        QDomElement rate = Append(element, kCommonRate);
        // The shortest text that reads back as the same double, so 0.1 is written as "0.1". The
        // unit is stored as its enum number, so renumbering UnitType would change what saved
        // documents mean.
        rate.setAttribute(kValue, QString::number(mCommonSamplingRate.GetValue(), 'g', QLocale::FloatingPointShortest));
        rate.setAttribute(kUnits, QString::number(int(mCommonSamplingRate.GetUnit())));
    }
    Append(element, kUseCommonRate).setAttribute(kValue, mUseCommonSamplingRate ? 1 : 0);
    // A null target gets no element, and Open reads a missing element as a null target.
    if (!mTargetSensor.isNull())
        Append(element, kTargetSensor).setAttribute(kValue, mTargetSensor.toString());
    Append(element, kToolMode).setAttribute(kValue, mToolMode);
    QDomElement conditions = Append(element, kConditions);
    QDomElement start = Append(conditions, kStartCondition);
    mStartCondition->Save(start);
    QDomElement stop = Append(conditions, kStopCondition);
    mStopCondition->Save(stop);
    QDomElement collection = Append(element, kSensorSettingsCollection);
    for (auto it = mSensorSettings.constBegin(); it != mSensorSettings.constEnd(); ++it) {
        QDomElement sensor = Append(collection, kSensorSettings);
        static_cast<const ZSensorSettings*>(it.value())->Save(sensor);
    }
    Append(element, kActiveSensor).setAttribute(kSensorUid, mActiveSensor.toString());
}

// Most missing elements leave the present value as it is; a missing target sensor clears it. The
// id is not read, since it was fixed at construction. Mode and common rate are written straight to
// the members, so their change events are not raised.
void ZExperimentSettings::Open(const QDomElement& element)
{
    const int mode = RecordingModeNames::FromText(element.firstChildElement(kRecordingMode).attribute(kValue));
    if (mode >= 0)
        mRecordingMode = ZData::RecordingMode::Enum(mode);
    const QDomElement rate = element.firstChildElement(kCommonRate);
    if (!rate.isNull()) {
        const SamplingRate common(rate.attribute(kValue).toDouble(),
                                  ZData::UnitType::Enum(rate.attribute(kUnits).toInt()));
        // An unreadable value converts to 0, which has no period, so the old rate stays.
        if (PeriodOf(common) > 0.0)
            mCommonSamplingRate = common;
    }
    const QDomElement use = element.firstChildElement(kUseCommonRate);
    // The flag is taken as stored, without asking whether the connected sensors have a common
    // rate. Any integer but 0 means true, and unreadable text means false.
    if (!use.isNull())
        mUseCommonSamplingRate = use.attribute(kValue).toInt() != 0;
    const QDomElement target = element.firstChildElement(kTargetSensor);
    mTargetSensor = target.isNull() ? ExperimentUID() : ExperimentUID(target.attribute(kValue));
    const QDomElement tool = element.firstChildElement(kToolMode);
    if (!tool.isNull())
        mToolMode = tool.attribute(kValue);
    // A null element has only null children, so without this element both conditions stay as they
    // are.
    const QDomElement conditions = element.firstChildElement(kConditions);
    const QDomElement start = conditions.firstChildElement(kStartCondition);
    if (!start.isNull())
        mStartCondition->Open(start);
    const QDomElement stop = conditions.firstChildElement(kStopCondition);
    if (!stop.isNull())
        mStopCondition->Open(stop);
    const QDomElement collection = element.firstChildElement(kSensorSettingsCollection);
    if (!collection.isNull()) {
        // A collection that is present replaces all entries, even when it is empty; a missing one
        // keeps them.
        ClearSensorSettings();
        for (QDomElement e = collection.firstChildElement(kSensorSettings); !e.isNull();
             e = e.nextSiblingElement(kSensorSettings)) {
            ZSensorSettings* settings = ZSensorSettings::FromElement(e);
            if (!settings)
                continue;
            // Ownership passes to the map. If a sensor is listed twice, the later element replaces
            // the earlier.
            InsertSensorSettings(settings);
        }
    }
    const QDomElement active = element.firstChildElement(kActiveSensor);
    if (!active.isNull())
        mActiveSensor = ExperimentUID(active.attribute(kSensorUid));
}

} // namespace ExperimentControls
