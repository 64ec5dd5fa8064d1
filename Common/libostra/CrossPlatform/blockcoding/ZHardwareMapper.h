#pragma once

#include "Enumerations/ZInterfaceType.h"
#include "Identifiers/ExperimentUID.h"
#include "Zelka/AccessoryDeviceType.h"
#include "Zelka/OutputDeviceType.h"

#include <map>

namespace Zelka {
class IInterface;
class IMeasurement;
class IOutput;
class ISensor;
} // namespace Zelka

// Orders ids by ExperimentUID's less-than.
struct ExperimentUIDLess
{
    bool operator()(const ExperimentUID& a, const ExperimentUID& b) const { return a < b; }
};

// Saved ExperimentUID to live hardware, one table per kind, and per saved id
// whether the live object had to be created. Owns none of the objects.
class ZHardwareMapper
{
public:
    template <typename T>
    using Map = std::map<ExperimentUID, T, ExperimentUIDLess>;

    ZHardwareMapper() = default;
    virtual ~ZHardwareMapper();

    void Reset();
    bool HasHardware() const;
    bool HasInterfaces() const { return !mInterfaceMap.empty(); }
    bool HasAccessories() const { return !mAccessoryMap.empty(); }
    bool HasSensors() const { return !mSensorMap.empty(); }
    bool HasMeasurements() const { return !mMeasurementMap.empty(); }
    bool HasOutputs() const { return !mOutputMap.empty(); }

    void SetInterfaceMapping(ExperimentUID id, Zelka::IInterface* hardwareInterface) { mInterfaceMap[id] = hardwareInterface; }
    // The accessory twin of SetInterfaceMapping; nothing maps accessories by hand today.
    void SetAccessoryMapping(ExperimentUID id, Zelka::IInterface* hardwareInterface) { mAccessoryMap[id] = hardwareInterface; }
    void SetSensorMapping(ExperimentUID id, Zelka::ISensor* sensor) { mSensorMap[id] = sensor; }
    void SetMeasurementMapping(ExperimentUID id, Zelka::IMeasurement* measurement) { mMeasurementMap[id] = measurement; }
    void SetOutputMapping(ExperimentUID id, Zelka::IOutput* output) { mOutputMap[id] = output; }
    Zelka::IInterface* GetMappedInterface(const ExperimentUID& id) const;
    void SetDeviceWasCreated(ExperimentUID id, bool created) { mCreatedDeviceMap[id] = created; }

    // On import also every matched or created accessory, under its saved id.
    Map<Zelka::IInterface*> mInterfaceMap;
    Map<Zelka::IInterface*> mAccessoryMap;
    Map<Zelka::ISensor*> mSensorMap;
    Map<Zelka::IMeasurement*> mMeasurementMap;
    Map<Zelka::IOutput*> mOutputMap;
    Map<bool> mCreatedDeviceMap;
};

// The mapper of the block-program reader and writer, with the lookups and the
// register cascades of the export.
class BlocklyXMLHardwareMapper : public ZHardwareMapper
{
public:
    bool ContainsInterfaceType(ZData::InterfaceType::Enum type) const;
    bool ContainsInterface(const ExperimentUID& id) const { return mInterfaceMap.count(id) > 0; }
    bool ContainsAccessory(const ExperimentUID& id) const { return mAccessoryMap.count(id) > 0; }
    bool ContainsSensor(const ExperimentUID& id) const { return mSensorMap.count(id) > 0; }
    bool ContainsMeasurement(const ExperimentUID& id) const { return mMeasurementMap.count(id) > 0; }
    bool ContainsOutput(const ExperimentUID& id) const { return mOutputMap.count(id) > 0; }
    bool ContainsCreatedDevice(const ExperimentUID& id) const;

    // Overwrite false keeps what is registered; the cascades register parents with false.
    void RegisterInterface(Zelka::IInterface* hardwareInterface, bool overwrite);
    void RegisterAccessory(Zelka::IInterface* hardwareInterface, bool overwrite);
    void RegisterSensor(Zelka::ISensor* sensor, bool overwrite);
    void RegisterMeasurement(Zelka::IMeasurement* measurement, bool overwrite);
    void RegisterOutput(Zelka::IOutput* output, bool overwrite);
};

// The only way hardware matching creates hardware.
class IHardwareConstructor
{
public:
    virtual Zelka::IInterface* CreateInterface(ZData::InterfaceType::Enum type,
                                               ZData::InterfaceSubType::Enum subtype) = 0;
    virtual Zelka::IInterface* CreateAccessory(Zelka::IInterface* hardwareInterface,
                                               Zelka::AccessoryDeviceType::Enum type) = 0;
    virtual Zelka::IOutput* CreateOutput(Zelka::IInterface* hardwareInterface, Zelka::OutputDeviceType::Enum type) = 0;
    virtual Zelka::ISensor* CreateSensor(Zelka::IInterface* hardwareInterface, int sensorID, int channelIndex) = 0;

protected:
    ~IHardwareConstructor() = default;
};

// Creates through the hardware manager.
class BlocklyXMLHardwareConstructor : public IHardwareConstructor
{
public:
    Zelka::IInterface* CreateInterface(ZData::InterfaceType::Enum type, ZData::InterfaceSubType::Enum subtype) override;
    Zelka::IInterface* CreateAccessory(Zelka::IInterface* hardwareInterface,
                                       Zelka::AccessoryDeviceType::Enum type) override;
    Zelka::IOutput* CreateOutput(Zelka::IInterface* hardwareInterface, Zelka::OutputDeviceType::Enum type) override;
    Zelka::ISensor* CreateSensor(Zelka::IInterface* hardwareInterface, int sensorID, int channelIndex) override;
};
