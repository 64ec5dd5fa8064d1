/*
 * Models one sensor of an interface from its catalogue datasheet and writes it, with its
 * measurements, as DOM elements. The constructor keeps a private copy of the datasheet, which
 * later answers the digital-input questions and drives the list of measurements. Measurement IDs,
 * constant values, and timer events are collected through the setters and take effect only when
 * WriteToDOM runs, so they must be set before it.
 */
#include "ImportModel/Interface.h"

#include "Catalogue/DatasheetManager.h"
#include "Enumerations/ZSensorID.h"
#include "Identifiers/ZExperimentUIDManager.h"
#include "Resources/ZHWResourceInfo.h"
#include "Xml/DomUtils.h"

namespace ImportHelper {

namespace {

constexpr int kCustomTimerMeasurement = 1;

} // namespace

Interface::Sensor::Sensor(int sensorId) : mSensorId(sensorId)
{
    if (sensorId != 0) {
        QDomElement sheet = mDatasheetDocument.createElement(QStringLiteral("DataSheet"));
        QDomElement found = sheet;
        // A failed lookup keeps the empty element made above, so mDatasheet is null only for
        // sensor ID 0. A found sheet may belong to another document, hence the deep import before
        // it is appended here.
        if (DatasheetManager::instance()->GetDatasheet(sensorId, found) && !found.isNull())
            sheet = mDatasheetDocument.importNode(found, true).toElement();
        mDatasheetDocument.appendChild(sheet);
        mDatasheet = sheet;
    }
    mEUID = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    mResolution = sensorId == ZData::SensorID::ApplicationTimer13 ? 360 : 0;
    mDistanceForFullRotation = sensorId == ZData::SensorID::RotarySensor
                                       || sensorId == ZData::SensorID::ApplicationTimer13
                                   ? 0.15
                                   : 0.0;
    // A missing or non-numeric ZeroOnRead reads as 0 and so leaves the flag false.
    mZeroOnStart = !mDatasheet.isNull()
        && mDatasheet.attribute(QStringLiteral("ZeroOnRead")).toInt(nullptr, 10) != 0;
}

// A second call for the same measurement replaces the earlier ID. The key is matched against the
// ID attribute of the datasheet's measurements.
void Interface::Sensor::SetMeasurementUniqueID(int measurementId, const ExperimentUID& id)
{
    mMeasurementUniqueIDs.insert(measurementId, id);
}

void Interface::Sensor::SetMeasurementConstantValue(int measurementId, double value)
{
    mMeasurementConstantValues.insert(measurementId, value);
}

void Interface::Sensor::AddCustomTimerEvent(int index, Zelka::DigitalTimer::EventType type)
{
    // The pair holds the index first and the type second; WriteToDOM relies on that and writes the
    // events in the order they were added.
    mCustomTimerEvents.append(qMakePair(index, type));
}

// Only the presence of NumInputs counts: a sheet with NumInputs 0 is digital, yet
// GetNumDigitalInputs gives 0 for it.
bool Interface::Sensor::IsDigital() const
{
    return !mDatasheet.isNull() && mDatasheet.hasAttribute(QStringLiteral("NumInputs"));
}

int Interface::Sensor::GetNumDigitalInputs() const
{
    if (mDatasheet.isNull())
        return 0;
    return mDatasheet.attribute(QStringLiteral("NumInputs")).toInt(nullptr, 10);
}

void Interface::Sensor::WriteToDOM(QDomElement& sensorElement)
{
    sensorElement.setAttribute(QStringLiteral("Name"),
                               ZHWResourceInfo::Instance()->GetLocalizedSensorName(mSensorId) + mNameSuffix);
    sensorElement.setAttribute(QStringLiteral("ID"), mSensorId);
    sensorElement.setAttribute(QStringLiteral("SamplePeriod"), mSamplePeriod);
    sensorElement.setAttribute(QStringLiteral("EUID"), mEUID.toString());
    if (!mNameID.isEmpty())
        sensorElement.setAttribute(QStringLiteral("SensorNameID"), mNameID);
    sensorElement.setAttribute(QStringLiteral("SensorGain"), mGain);
    sensorElement.setAttribute(QStringLiteral("SensorResolution"), mResolution);
    sensorElement.setAttribute(QStringLiteral("DistanceForFullRotation"), mDistanceForFullRotation);
    DomUtils::WriteBool(sensorElement, QStringLiteral("SensorZeroOnStart"), mZeroOnStart);
    // Sensor ID 0 has no datasheet, so it ends here with attributes and no measurements.
    if (mDatasheet.isNull())
        return;

    QDomDocument document = sensorElement.ownerDocument();
    for (QDomElement sheet = mDatasheet.firstChildElement(QStringLiteral("Measurement")); !sheet.isNull();
         sheet = sheet.nextSiblingElement(QStringLiteral("Measurement"))) {
        const bool internal = sheet.attribute(QStringLiteral("Internal")).toInt(nullptr, 10) != 0;
        const int id = sheet.attribute(QStringLiteral("ID")).toInt(nullptr, 10);
        QDomElement measurement = document.createElement(QStringLiteral("Measurement"));
        measurement.setAttribute(QStringLiteral("ID"), id);
        // An ID drawn here is not stored, so a second write gives such a measurement a different
        // EUID. Register one with SetMeasurementUniqueID where other elements must refer to it.
        const ExperimentUID euid = mMeasurementUniqueIDs.contains(id)
            ? mMeasurementUniqueIDs.value(id)
            : ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
        measurement.setAttribute(QStringLiteral("EUID"), euid.toString());
        const QString tag = sheet.attribute(QStringLiteral("NameTag"));
        // Internal measurements keep the bare tag, without the suffix that tells sensors apart by
        // name.
        measurement.setAttribute(QStringLiteral("Name"), internal ? tag : tag + mNameSuffix);
        if (mMeasurementConstantValues.contains(id))
            measurement.setAttribute(QStringLiteral("Value"), mMeasurementConstantValues.value(id));
        sensorElement.appendChild(measurement);
    }

    if (mSensorId == ZData::SensorID::CustomTimer) {
        QDomElement timer = document.createElement(QStringLiteral("Measurement"));
        // QDomElement is a handle to a shared node, so the attributes and events added after this
        // still land in the tree.
        sensorElement.appendChild(timer);
        timer.setAttribute(QStringLiteral("ID"), kCustomTimerMeasurement);
        // The ID for measurement 1 is expected to be registered beforehand: unlike the loop above,
        // nothing is drawn here, and the [] lookup inserts a default-constructed ID for an absent
        // key. That insertion is also why the method is not const.
        timer.setAttribute(QStringLiteral("EUID"), mMeasurementUniqueIDs[kCustomTimerMeasurement].toString());
        timer.setAttribute(QStringLiteral("Name"), QStringLiteral("CustomTimer"));
        QDomElement events = document.createElement(QStringLiteral("EventList"));
        for (const auto& event : qAsConst(mCustomTimerEvents)) {
            QDomElement element = document.createElement(QStringLiteral("Event"));
            element.setAttribute(QStringLiteral("EventType"), int(event.second));
            element.setAttribute(QStringLiteral("Index"), event.first);
            events.appendChild(element);
        }
        timer.appendChild(events);
    }
}

} // namespace ImportHelper
