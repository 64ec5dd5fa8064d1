/*
 * Fills and queries the id tables through which block programs reach live hardware, and asks the
 * hardware manager for devices that are lacking. Registration runs from child to parent: a
 * measurement brings in its sensor, and a sensor or an output brings in its interface, so one call
 * on the leaf also fills the tables above it. The constructor class holds no state; it fetches the
 * manager on each call and answers null when there is none.
 */
#include "blockcoding/ZHardwareMapper.h"

#include "Zelka/IInterface.h"
#include "Zelka/IInterfaceChannel.h"
#include "Zelka/IMeasurement.h"
#include "Zelka/IOutput.h"
#include "Zelka/ISensor.h"
#include "Zelka/IZelka.h"

ZHardwareMapper::~ZHardwareMapper()
{
    Reset();
}

void ZHardwareMapper::Reset()
{
    mInterfaceMap.clear();
    mAccessoryMap.clear();
    mSensorMap.clear();
    mMeasurementMap.clear();
    mOutputMap.clear();
}

bool ZHardwareMapper::HasHardware() const
{
    return HasInterfaces() || HasAccessories() || HasSensors() || HasMeasurements() || HasOutputs();
}

// Null means either that the id is unknown or that it was mapped to null. The setters accept null,
// so the two cases look alike here.
Zelka::IInterface* ZHardwareMapper::GetMappedInterface(const ExperimentUID& id) const
{
    const auto found = mInterfaceMap.find(id);
    return found == mInterfaceMap.end() ? nullptr : found->second;
}

// Looks at the interface table only, so a type present just among the accessories gives false.
// Null entries are skipped.
bool BlocklyXMLHardwareMapper::ContainsInterfaceType(ZData::InterfaceType::Enum type) const
{
    for (const auto& entry : mInterfaceMap) {
        if (entry.second && entry.second->GetInterfaceType() == type)
            return true;
    }
    return false;
}

// An id with no record answers the same as one recorded as not created.
bool BlocklyXMLHardwareMapper::ContainsCreatedDevice(const ExperimentUID& id) const
{
    const auto found = mCreatedDeviceMap.find(id);
    return found != mCreatedDeviceMap.end() && found->second;
}

void BlocklyXMLHardwareMapper::RegisterInterface(Zelka::IInterface* hardwareInterface, bool overwrite)
{
    if (!hardwareInterface)
        return;
    const ExperimentUID id = hardwareInterface->GetInterfaceEUID();
    if (overwrite || !ContainsInterface(id))
        mInterfaceMap[id] = hardwareInterface;
}

void BlocklyXMLHardwareMapper::RegisterAccessory(Zelka::IInterface* hardwareInterface, bool overwrite)
{
    if (!hardwareInterface)
        return;
    const ExperimentUID id = hardwareInterface->GetInterfaceEUID();
    if (overwrite || !ContainsAccessory(id))
        mAccessoryMap[id] = hardwareInterface;
}

void BlocklyXMLHardwareMapper::RegisterSensor(Zelka::ISensor* sensor, bool overwrite)
{
    if (!sensor)
        return;
    const ExperimentUID id = sensor->GetUniqueID();
    // A sensor that is kept ends the call here, so its interface is not registered either.
    if (!overwrite && ContainsSensor(id))
        return;
    mSensorMap[id] = sensor;
    RegisterInterface(sensor->GetInterface(), false);
}

void BlocklyXMLHardwareMapper::RegisterMeasurement(Zelka::IMeasurement* measurement, bool overwrite)
{
    if (!measurement)
        return;
    const ExperimentUID id = measurement->GetExperimentUID();
    if (!overwrite && ContainsMeasurement(id))
        return;
    mMeasurementMap[id] = measurement;
    // If the sensor is already in its table, the cascade stops there and does not reach the
    // interface.
    RegisterSensor(measurement->GetSensor(), false);
}

void BlocklyXMLHardwareMapper::RegisterOutput(Zelka::IOutput* output, bool overwrite)
{
    if (!output)
        return;
    const ExperimentUID id = output->GetExperimentUID();
    if (!overwrite && ContainsOutput(id))
        return;
    mOutputMap[id] = output;
    RegisterInterface(output->Interface(), false);
}

Zelka::IInterface* BlocklyXMLHardwareConstructor::CreateInterface(ZData::InterfaceType::Enum type,
                                                                  ZData::InterfaceSubType::Enum subtype)
{
    Zelka::IZelka* hardware = Zelka::Hardware();
    return hardware ? hardware->AddInterfaceIfNotExists(type, subtype, QString()) : nullptr;
}

Zelka::IInterface* BlocklyXMLHardwareConstructor::CreateAccessory(Zelka::IInterface* hardwareInterface,
                                                                  Zelka::AccessoryDeviceType::Enum type)
{
    Zelka::IZelka* hardware = Zelka::Hardware();
    if (!hardwareInterface || !hardware)
        return nullptr;
    // The accessory becomes part of the interface, so success hands back the pointer that came in,
    // not a new object.
    return hardware->AddAccessoryToInterface(type, hardwareInterface) ? hardwareInterface : nullptr;
}

Zelka::IOutput* BlocklyXMLHardwareConstructor::CreateOutput(Zelka::IInterface* hardwareInterface,
                                                            Zelka::OutputDeviceType::Enum type)
{
    Zelka::IZelka* hardware = Zelka::Hardware();
    if (!hardwareInterface || !hardware)
        return nullptr;
    return hardware->AddOutputToInterface(type, hardwareInterface);
}

Zelka::ISensor* BlocklyXMLHardwareConstructor::CreateSensor(Zelka::IInterface* hardwareInterface, int sensorID,
                                                            int channelIndex)
{
    Zelka::IZelka* hardware = Zelka::Hardware();
    if (!hardware)
        return nullptr;
    if (hardwareInterface) {
        // channelIndex is compared with the channel's id, not with its position in the list.
        for (Zelka::IInterfaceChannel* channel : hardwareInterface->Channels()) {
            if (channel && channel->GetChannelID() == channelIndex)
                return hardwareInterface->AddSensor(channel, sensorID, false);
        }
    }
    // Reached without an interface, or when none of its channels has the wanted id. The sensor is
    // then created without a channel.
    return hardware->AddUnconnectedSensor(sensorID);
}
