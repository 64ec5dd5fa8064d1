/*
 * Turns hardware events into the shim's sensor and measurement records. The added and connected
 * handlers build a record, name it and store it; the removed handlers find it again by its
 * hardware object and delete it. The sensor handlers that do work here end in
 * UpdateSensorsAreZeroable, which tells the page whether some sensor can be zeroed. Records point
 * at objects of the hardware layer, so a record must go when its object is removed.
 */
#include "managers/TorvuLibShim.h"

#include "managers/MeasurementUnitManager.h"
#include "util/EventManager.h"
#include "ViewModels/ViewModelHandler.h"

#include "Catalogue/DatasheetManager.h"
#include "Resources/ZHWResourceInfo.h"
#include "Zelka/IMeasurement.h"
#include "Zelka/ISensor.h"
#include "Zelka/IZelka.h"

namespace {

// Expects the hardware layer's number from GetSensorID(), not a record's mSensorId, which has
// already been mapped to the application's numbering.
bool IsAdapterId(int sensorId)
{
    return sensorId == 221 || sensorId == 1129 || sensorId == 266 || sensorId == 2055;
}

// Needs a live ViewModelHandler; UpdateSensorsAreZeroable checks for one before it calls this.
QString EventSourceId()
{
    return ViewModelHandler::sInstance->GetExperimentControlViewModelEUID().toString();
}

} // namespace

// The record is not in mSensors yet: the caller names it and then passes it to InsertRecord.
VLSSensor* TorvuLibShim::NewRecord(Zelka::ISensor* sensor)
{
    auto* record = new VLSSensor();
    record->mSensor = sensor;
    // Fills two fields at once: the mapped number is returned and mTimerType is written through
    // the reference parameter.
    record->mSensorId = OstraSensorIDFromMeridelSensorID(sensor->GetSensorID(), record->mTimerType);
    // Adapters start undismissed, other sensors dismissed: hardware id 221 gives false, id 5 gives
    // true.
    record->mDismissed = !IsAdapterId(sensor->GetSensorID());
    return record;
}

void TorvuLibShim::OnMeasurementAdded(Zelka::IZelka&, Zelka::MeasurementAddedEventArgs& args)
{
    Zelka::IMeasurement* measurement = args.mMeasurement;
    if (!measurement)
        return;
    auto* record = new VLSMeasurement(measurement);
    Zelka::ISensor* sensor = measurement->GetSensor();
    if (sensor)
        record->mName = GetMeasurementName(sensor->GetSensorID(), measurement->GetID());
    // The catalogue name comes first; the measurement's own name serves when there is no sensor or
    // no catalogue entry.
    if (record->mName.empty())
        record->mName = measurement->GetName().toUtf8().toStdString();
    // A measurement without a data stream gets no record, so lookups do not find it and its later
    // removal event matches nothing.
    if (!measurement->GetDataStreamProvider()) {
        delete record;
        return;
    }
    mMeasurements.append(record);
    // May change the measurement's current unit, so it runs before the scale and offset are looked
    // up.
    ValidateDefaultUnit(measurement);
    DatasheetManager::instance()->GetUnitScaleAndOffset(measurement->GetUnitType(), measurement->GetDefaultUnitType(),
                                                        record->mScale, record->mOffset);
}

void TorvuLibShim::OnMeasurementRemoved(Zelka::IZelka&, Zelka::MeasurementRemovedEventArgs& args)
{
    for (int i = 0; i < mMeasurements.size(); ++i) {
        if (mMeasurements.at(i)->mMeasurement == args.mMeasurement) {
            // takeAt removes the pointer from the list before the record is deleted, so the list
            // does not hold a dead entry. The index is not used afterwards, as the loop ends here.
            delete mMeasurements.takeAt(i);
            return;
        }
    }
}

void TorvuLibShim::OnSensorAdded(Zelka::IZelka&, Zelka::SensorEventArgs& args)
{
    Zelka::ISensor* sensor = args.mSensor;
    // A repeated event for a recorded sensor changes nothing and raises no page event.
    if (!sensor || FindRecord(sensor))
        return;
    VLSSensor* record = NewRecord(sensor);
    record->mName = GetSensorName(sensor->GetSensorID());
    if (record->mName.empty())
        record->mName = sensor->GetName().toUtf8().toStdString();
    if (IsAdapterId(sensor->GetSensorID()))
        record->mAdapterState = 0;
    InsertRecord(record);
    UpdateSensorsAreZeroable();
}

void TorvuLibShim::OnSensorConnected(Zelka::IZelka&, Zelka::SensorEventArgs& args)
{
    Zelka::ISensor* sensor = args.mSensor;
    if (!sensor)
        return;
    // A record is made only if the sensor has none yet. The update below runs either way, because
    // being connected is one of the conditions for zeroing.
    if (!FindRecord(sensor)) {
        VLSSensor* record = NewRecord(sensor);
        record->mName = MeasurementUnitManager::getInstance()->getSensorNameTranslationForSensorId(
            sensor->GetSensorID());
        // This fallback looks up the mapped mSensorId, while the translation above takes the
        // hardware layer's number.
        if (record->mName.empty())
            record->mName = ZHWResourceInfo::Instance()->GetLocalizedSensorName(record->mSensorId).toUtf8().toStdString();
        InsertRecord(record);
    }
    UpdateSensorsAreZeroable();
}

void TorvuLibShim::OnSensorRemoved(Zelka::IZelka&, Zelka::SensorEventArgs& args)
{
    if (VLSSensor* record = FindRecord(args.mSensor))
        DeleteRecord(record);
    // Comes after the deletion, so that the removed sensor no longer counts.
    UpdateSensorsAreZeroable();
}

void TorvuLibShim::OnSensorTurnedOnOrOff(Zelka::IZelka&, Zelka::SensorEventArgs&)
{
    UpdateSensorsAreZeroable();
}

// One sensor must meet all the conditions itself: if one supports zeroing but is off and another
// is on but lacks support, the page gets "isZeroable:0", as it does for an empty list. The event
// is raised on each call, even when the value has not changed.
void TorvuLibShim::UpdateSensorsAreZeroable()
{
    if (!ViewModelHandler::sInstance)
        return;
    int zeroable = 0;
    for (VLSSensor* record : qAsConst(mSensors)) {
        Zelka::ISensor* sensor = record->mSensor;
        if (sensor && sensor->SupportsZeroOnStart() && sensor->IsSensorConnected() && sensor->IsSensorTurnedOn()) {
            zeroable = 1;
            break;
        }
    }
    EventManager::Raise(EventSourceId(), QStringLiteral("SensorsAreZeroable"),
                        QStringLiteral("isZeroable:%1").arg(zeroable));
}

// The handlers below are subscribed from the start; until their work is built
// they leave the event as the hardware layer set it.

void TorvuLibShim::OnCanSupportInterface(Zelka::IZelka&, Zelka::InterfaceSupportQueryEventArgs&) {}

void TorvuLibShim::OnSensorDisconnected(Zelka::IZelka&, Zelka::SensorEventArgs&) {}

void TorvuLibShim::OnUnconfiguredAdapterAdded(Zelka::IZelka&, Zelka::SensorEventArgs&) {}

void TorvuLibShim::OnInterfaceAdded(Zelka::IZelka&, Zelka::InterfaceEventArgs&) {}

void TorvuLibShim::OnInterfaceRemoved(Zelka::IZelka&, Zelka::InterfaceRemovedEventArgs&) {}

void TorvuLibShim::OnInterfaceConnected(Zelka::IZelka&, Zelka::InterfaceEventArgs&) {}

void TorvuLibShim::OnInterfaceDisconnected(Zelka::IZelka&, Zelka::InterfaceEventArgs&) {}

void TorvuLibShim::OnOutputAdded(Zelka::IOutput&, Zelka::OutputChangedEventArgs&) {}

void TorvuLibShim::OnOutputRemoved(Zelka::IOutput&, Zelka::OutputChangedEventArgs&) {}

void TorvuLibShim::OnAccessoryConnected(Zelka::IZelka&, Zelka::AccessoryChangedEventArgs&) {}

void TorvuLibShim::OnCanRemoveSensor(Zelka::IZelka&, Zelka::SensorQueryEventArgs&) {}

void TorvuLibShim::OnChannelPluginDetected(Zelka::IZelka&, Zelka::ChannelEventArgs&) {}

void TorvuLibShim::OnChannelUnplugDetected(Zelka::IZelka&, Zelka::ChannelEventArgs&) {}

void TorvuLibShim::OnZelkaReset(Zelka::IZelka&, ZEventArgs&) {}

void TorvuLibShim::OnZelkaDocumentRead(Zelka::IZelka&, ZEventArgs&) {}

void TorvuLibShim::OnShouldConnectAndHarvestData(Zelka::IZelka&, Zelka::ConnectAndHarvestDataQueryEventArgs&) {}

void TorvuLibShim::OnHarvestDataProgressUpdateEvent(Zelka::IZelka&, Zelka::HarvestDataProgressEventArgs&) {}

void TorvuLibShim::OnRemoveSensorTimer(ZTimer&, ZTimerElapsedEventArgs&) {}
