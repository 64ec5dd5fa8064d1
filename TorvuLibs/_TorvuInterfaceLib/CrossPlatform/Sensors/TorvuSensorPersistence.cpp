/*
 * Saves a sensor's settings and measurements to a document element, reads them back, and moves the
 * sensor between interface channels. Reading does not create measurements: it matches saved ones
 * by ID to those the sensor already holds, so the sensor has to be built before it is opened. The
 * order within reading matters, because later steps override or build on values read earlier.
 * Channel reassignment first plans the whole move and only then changes any channel.
 */
#include "Sensors/TorvuSensor.h"

#include "Enumerations/ZSensorID.h"
#include "Hardware/TorvuHardware.h"
#include "Locale/ZLocaleSettings.h"
#include "Sensors/TorvuMeasurement.h"
#include "Xml/DomUtils.h"

#include <QDomDocument>
#include <QDomElement>
#include <QUuid>

namespace {

const QString kID = QStringLiteral("ID");
const QString kSamplePeriod = QStringLiteral("SamplePeriod");
const QString kName = QStringLiteral("Name");
const QString kEUID = QStringLiteral("EUID");
const QString kSensorGain = QStringLiteral("SensorGain");
const QString kSensorResolution = QStringLiteral("SensorResolution");
const QString kRotationDistance = QStringLiteral("DistanceForFullRotation");
const QString kTimingType = QStringLiteral("UKTimingConfigurationType");
const QString kTimingMask = QStringLiteral("UKTimingConfigurationMeasMask");
const QString kZeroOnStart = QStringLiteral("SensorZeroOnStart");
const QString kTurnedOn = QStringLiteral("UserTurnedSensorOn");
const QString kConfiguredISE = QStringLiteral("ConfiguredISEID");
const QString kMeasurement = QStringLiteral("Measurement");

// Equals the initial value of mUKTimingType, so a sensor whose timing was never configured saves
// no timing attributes.
constexpr int kNoTimingConfiguration = 32;

// Sensors whose saved zero-on-start is kept from documents older than the version attribute.
bool KeepsOldZeroOnStart(int sensorId)
{
    using ZData::SensorID;
    return sensorId == SensorID::OldZeroOnStartA || sensorId == SensorID::OldZeroOnStartB
           || sensorId == SensorID::OldZeroOnStartC || sensorId == SensorID::RotarySensor;
}

} // namespace

bool TorvuSensor::Save(QDomElement& element)
{
    element.setAttribute(kID, mSensorID);
    DomUtils::WriteDouble(element, kSamplePeriod, mSamplePeriod);
    element.setAttribute(kName, mName);
    element.setAttribute(kEUID, mUniqueID.toString());
    element.setAttribute(kSensorGain, mGainIndex);
    element.setAttribute(kSensorResolution, mResolution);
    DomUtils::WriteDouble(element, kRotationDistance, mRotationDistance);
    if (mUKTimingType != kNoTimingConfiguration) {
        element.setAttribute(kTimingType, mUKTimingType);
        element.setAttribute(kTimingMask, mUKTimingMask);
    }
    DomUtils::WriteBool(element, kZeroOnStart, mZeroOnStart);
    DomUtils::WriteBool(element, kTurnedOn, mTurnedOn);
    QDomDocument document = element.ownerDocument();
    // Each measurement becomes a child element. The configured ISE attribute goes on the sensor's
    // own element, so if several measurements qualify, the last one in the list wins; if none
    // does, this loop does not write it.
    for (TorvuMeasurement* measurement : qAsConst(mMeasurements)) {
        if (measurement->IsISE() && measurement->IsEnabled() && !measurement->IsInternal())
            element.setAttribute(kConfiguredISE, measurement->GetID());
        QDomElement child = document.createElement(kMeasurement);
        measurement->Save(child);
        element.appendChild(child);
    }
    return true;
}

bool TorvuSensor::Open(QDomElement& element)
{
    mSamplePeriod = element.attribute(kSamplePeriod).toDouble();
    mUniqueID = ExperimentUID(QUuid(element.attribute(kEUID)));
    // Without this setting the sensor keeps its present name, whatever the document says.
    if (ZLocaleSettings::sLocaleSettingsInstance.ReadSavedSensorMeasurementNamesFromFile())
        mName = element.attribute(kName);
    mGainIndex = element.attribute(kSensorGain).toInt();
    mResolution = element.attribute(kSensorResolution).toInt();
    mRotationDistance = element.attribute(kRotationDistance).toDouble();
    DomUtils::ReadBool(element, kZeroOnStart, mZeroOnStart);
    // Documents without this attribute leave the present on/off state alone.
    if (element.hasAttribute(kTurnedOn))
        DomUtils::ReadBool(element, kTurnedOn, mTurnedOn);
    // These adapters run at their default period, so the period read above is discarded.
    if (ZData::SensorID::IsTwoInputDigitalAdapter(mSensorID))
        mSamplePeriod = mDefaultSamplePeriod;
    TorvuHardware* hardware = TorvuHardware::Instance();
    // Has to follow the reading of the saved flag, since it overrides it: in a document of version
    // 0 or below, the flag survives only for the listed sensors.
    if (hardware && hardware->mDocumentVersion <= 0 && !KeepsOldZeroOnStart(mSensorID))
        mZeroOnStart = false;
    SetResolution(mResolution);
    SetRotationDistance(mRotationDistance);
    // Saved measurements whose ID the sensor lacks are skipped, and measurements absent from the
    // document keep their present state.
    for (QDomElement child = element.firstChildElement(kMeasurement); !child.isNull();
         child = child.nextSiblingElement(kMeasurement)) {
        if (TorvuMeasurement* measurement = FindMeasurement(child.attribute(kID).toInt()))
            measurement->Open(child);
    }
    // Applied last, so that it acts on measurements already opened. The presence of the type
    // attribute decides, matching the way saving leaves both out; a missing mask reads as 0.
    if (element.hasAttribute(kTimingType))
        SetUKTimingConfiguration(
            ZData::UKTimingConfigurationType::Enum(element.attribute(kTimingType).toInt()),
            ZData::UKTimingConfigurationEnableMeasurementMask::Enum(element.attribute(kTimingMask).toInt()));
    return true;
}

void TorvuSensor::RemoveAllMeasurementsForOpening()
{
    // The copy keeps the pointers reachable after the member list is cleared. The macro list is
    // rebuilt from the empty list before the objects are deleted, so the manager is not left
    // working from measurements about to go.
    const TorvuMeasurementVector measurements = mMeasurements;
    mMeasurements.clear();
    mMacroManager.BuildMacroList(mMeasurements);
    qDeleteAll(measurements);
}

// Offered with TorvuSensor's interface; only the tests ask for it.
void TorvuSensor::RemoveInputChannel(Zelka::IInterfaceChannel* channel)
{
    for (int i = 0; i < mChannels.size(); ++i) {
        if (mChannels[i] == channel) {
            // Returning at once keeps the loop from running on over shifted indexes. A channel
            // that is not in the list changes nothing.
            mChannels.removeAt(i);
            return;
        }
    }
}

// Replaces the sensor's channels by position: with channels A and B, old list A, B and new list C,
// D, A's place goes to C and B's to D. The first loop only fills the local plan, so a false return
// leaves the sensor and all channels as they were.
bool TorvuSensor::ReassignInputChannels(Zelka::InterfaceChannelCollection& oldChannels,
                                        Zelka::InterfaceChannelCollection& newChannels)
{
    if (oldChannels.isEmpty() || oldChannels.size() != newChannels.size())
        return false;
    // A sensor that occupies no channels has nothing to move, which counts as success.
    if (mChannels.isEmpty())
        return true;
    TorvuInterfaceChannels moved = mChannels;
    QVector<bool> changed(mChannels.size(), false);
    for (int i = 0; i < mChannels.size(); ++i) {
        // A channel the caller did not list keeps its place in the sensor.
        if (!oldChannels.contains(mChannels[i]))
            continue;
        // The pair at the sensor's own position moves, as the caller lists the channels in the sensor's order.
        if (i >= oldChannels.size())
            return false;
        auto* from = dynamic_cast<TorvuInterfaceChannel*>(oldChannels[i]);
        auto* to = dynamic_cast<TorvuInterfaceChannel*>(newChannels[i]);
        if (!from || !to)
            return false;
        moved[i] = to;
        changed[i] = true;
    }
    for (int i = 0; i < mChannels.size(); ++i) {
        if (!changed[i])
            continue;
        auto* from = dynamic_cast<TorvuInterfaceChannel*>(oldChannels[i]);
        TorvuInterfaceChannel* to = moved[i];
        // Read before the old channel is cleared below, so the probe ID can travel with the
        // sensor. An ID of 0 is not passed on, leaving the new channel's own ID in place.
        const int probeId = from->GetDigitalProbeID();
        to->SetSensor(this);
        if (probeId != 0)
            to->SetDigitalProbeID(probeId);
        from->SetSensor(nullptr);
        from->SetDigitalProbeID(0);
    }
    mChannels = moved;
    // Runs after the new list is stored, so that validity is worked out for the channels the
    // sensor now occupies.
    UpdateTimerMeasurementValidity();
    return true;
}
