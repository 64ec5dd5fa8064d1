// The singleton and what the sensors, channels and outputs reach of it. Kept
// apart so that code using only the data path links without the device layer.
#include "Hardware/TorvuHardware.h"

#include "Sensors/TorvuSensor.h"

TorvuHardware* TorvuHardware::sInstance = nullptr;
QString TorvuHardware::mConnectedViaUSBString;
QString TorvuHardware::mDisonnectedString;
QString TorvuHardware::mPholexFormatString = QStringLiteral("%1");
ExperimentUID TorvuHardware::sTempAVDeviceID;

TorvuHardware* TorvuHardware::Instance()
{
    return sInstance;
}

void TorvuHardware::OnSensorDeleted(TorvuSensor* sensor)
{
    if (mFixedIdSensor == sensor)
        mFixedIdSensor = nullptr;
    mOpenedAdapters.removeAll(sensor);
    mRemovedAdapterPositions.remove(sensor);
}

void TorvuHardware::AddUnconnectedSensor(TorvuSensor* sensor)
{
    if (!sensor || mUnconnectedSensors.contains(sensor))
        return;
    mUnconnectedSensors.append(sensor);
    Zelka::SensorEventArgs args(sensor);
    ChannelIDNameChanged.Raise(*sInstance, args);
}

bool TorvuHardware::MoveSensorToRemovedList(TorvuSensor* sensor, const Zelka::InterfaceChannelCollection& channels)
{
    mRemovedSensors.insert(sensor, channels);
    return true;
}
