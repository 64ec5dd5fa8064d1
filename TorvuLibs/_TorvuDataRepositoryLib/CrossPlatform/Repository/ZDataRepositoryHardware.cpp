#include "Repository/ZDataRepository.h"

#include "Sources/ZDataSource.h"
#include "Zelka/IMeasurement.h"
#include "Zelka/ISensor.h"
#include "Zelka/IZelka.h"

namespace {

// Whether the source holds what the user would lose with its hardware: a
// reference (a display, say) or recorded data.
bool IsInUse(const ZDataSource* source)
{
    if (source->GetMeasurementReferenceCount() != 0)
        return true;
    return ZDataRepository::IsDataMeasurementType(source->GetDataSourceType())
        && ZDataRepository::CountDataSets(const_cast<ZDataSource*>(source)) != 0;
}

} // namespace

void ZDataRepository::OnCanRemoveMeasurement(Zelka::IZelka&, Zelka::MeasurementQueryEventArgs& args)
{
    const ZDataSource* source = args.mMeasurement ? FindDataSource(args.mMeasurement->GetExperimentUID()) : nullptr;
    args.mAnswer = !source || !IsInUse(source);
}

void ZDataRepository::OnCanRemoveSensor(Zelka::IZelka&, Zelka::SensorQueryEventArgs& args)
{
    if (!args.mSensor) {
        args.mAnswer = true;
        return;
    }
    int references = 0;
    for (Zelka::IMeasurement* measurement : args.mSensor->Measurements(false)) {
        ZDataSource* source = measurement ? FindDataSource(measurement->GetExperimentUID()) : nullptr;
        if (!source)
            continue;
        references += source->GetMeasurementReferenceCount();
        if (IsDataMeasurementType(source->GetDataSourceType()) && CountDataSets(source) != 0) {
            args.mAnswer = false;
            return;
        }
    }
    args.mAnswer = references == 0;
}

// The batches concern the master time measurements; without them there is nothing to tell.
void ZDataRepository::OnBeginAddingMeasurementsHandler(Zelka::IZelka&, Zelka::SensorEventArgs&) {}

void ZDataRepository::OnEndAddingMeasurementsHandler(Zelka::IZelka&, Zelka::SensorEventArgs&) {}

void ZDataRepository::OnBeginRemovingMeasurementsHandler(Zelka::IZelka&, Zelka::SensorEventArgs&) {}

void ZDataRepository::OnEndRemovingMeasurementsHandler(Zelka::IZelka&, Zelka::SensorEventArgs&) {}

// A sensor's measurements arrive on their own events.
void ZDataRepository::OnSensorAdded(Zelka::IZelka&, Zelka::SensorEventArgs&) {}

// Cameras themselves leave the repository unchanged; only their video measurements count.
void ZDataRepository::OnVideoSensorAdded(Zelka::IZelka&, Zelka::VideoSensorEventArgs&) {}

void ZDataRepository::OnVideoSensorRemoved(Zelka::IZelka&, Zelka::VideoSensorRemovedEventArgs&) {}

void ZDataRepository::OnVideoSensorRestored(Zelka::IZelka&, Zelka::VideoSensorEventArgs&) {}

void ZDataRepository::OnVideoSensorConnected(Zelka::IZelka&, Zelka::VideoSensorConnectionEventArgs&) {}

void ZDataRepository::OnVideoSensorDisconnected(Zelka::IZelka&, Zelka::VideoSensorConnectionEventArgs&) {}

// Video data sources are not held yet: the video measurements leave nothing to
// add, remove or restore, and nothing that blocks a camera's removal.
void ZDataRepository::OnVideoMeasurementAdded(Zelka::IZelka&, Zelka::VideoMeasurementEventArgs&) {}

void ZDataRepository::OnVideoMeasurementRemoved(Zelka::IZelka&, Zelka::VideoMeasurementRemovedEventArgs&) {}

void ZDataRepository::OnVideoMeasurementRestored(Zelka::IZelka&, Zelka::VideoMeasurementEventArgs&) {}

void ZDataRepository::OnCanRemoveVideoSensor(Zelka::IZelka&, Zelka::VideoSensorQueryEventArgs& args)
{
    args.mAnswer = true;
}
