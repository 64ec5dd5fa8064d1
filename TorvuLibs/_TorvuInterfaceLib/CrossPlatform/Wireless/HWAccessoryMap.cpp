/*
 * Decides whether a wireless interface's accessories may go, looks up or takes out its fan and
 * motor outputs, and deletes what is still held at the end. The key settles how an entry is
 * treated: fan and motor entries are expected to be TorvuOutput objects, launcher and display
 * entries BLEAccessory objects. An output that must outlive the map has to be taken out first,
 * since the destructor deletes the ones it finds.
 */
#include "Wireless/HWAccessoryMap.h"

#include "Hardware/TorvuHardware.h"
#include "Outputs/TorvuOutput.h"
#include "Wireless/BLEAccessory.h"
#include "Zelka/IHardwareAccessory.h"
#include "Zelka/IHardwareAsset.h"
#include "Zelka/IOutput.h"

HWAccessoryMap::~HWAccessoryMap()
{
    using Type = Zelka::AccessoryDeviceType;
    for (Type::Enum key : {Type::BreezelFan, Type::LobrexLauncher, Type::VectrolDisplay, Type::RotavoMotor}) {
        Zelka::IHardwareAccessory* entry = value(key, nullptr);
        if (!entry)
            continue;
        const bool output = key == Type::BreezelFan || key == Type::RotavoMotor;
        // An entry of another class than its key promises is not ours to delete.
        if (output) {
            if (auto* torvu = dynamic_cast<TorvuOutput*>(entry)) {
                // Out of the map before the delete, so a lookup made while the output is being
                // destroyed cannot find it.
                remove(key);
                delete torvu;
            }
        } else if (auto* accessory = dynamic_cast<BLEAccessory*>(entry)) {
            remove(key);
            delete accessory;
        }
    }
}

bool HWAccessoryMap::AccessoriesMayBeRemoved(Zelka::IInterface* hardwareInterface, Zelka::IOutput* excluded) const
{
    TorvuHardware* hardware = TorvuHardware::Instance();
    // Listeners may change the map while they answer.
    const QMap<Zelka::AccessoryDeviceType::Enum, Zelka::IHardwareAccessory*> entries = *this;
    // Entries without an output are checked through their own asset and CanRemoveAccessory, the
    // others through their output's asset and CanRemoveOutput. Without a TorvuHardware instance
    // the reference counts alone decide.
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        Zelka::IHardwareAccessory* entry = it.value();
        if (!entry)
            continue;
        Zelka::IOutput* output = entry->GetOutputInterface();
        if (!output) {
            Zelka::IHardwareAsset* asset = entry->GetHardwareAssetInterface();
            if (asset && asset->GetReferenceCount() != 0)
                return false;
            if (hardware) {
                Zelka::AccessoryQueryEventArgs query(hardwareInterface, it.key(), true);
                hardware->CanRemoveAccessory.Raise(*hardware, query);
                if (!query.mAnswer)
                    return false;
            }
            continue;
        }
        // Skips both checks. A null excluded matches nothing here, since output is not null.
        if (output == excluded)
            continue;
        Zelka::IHardwareAsset* asset = output->GetHardwareAsset();
        if (asset && asset->GetReferenceCount() != 0)
            return false;
        if (hardware) {
            Zelka::OutputQueryEventArgs query(output, true);
            hardware->CanRemoveOutput.Raise(*hardware, query);
            if (!query.mAnswer)
                return false;
        }
    }
    return true;
}

bool HWAccessoryMap::AccessoryHasReferences(Zelka::AccessoryDeviceType::Enum type) const
{
    Zelka::IHardwareAccessory* entry = value(type, nullptr);
    if (!entry)
        return false;
    Zelka::IHardwareAsset* asset = entry->GetHardwareAssetInterface();
    return asset && asset->GetReferenceCount() > 0;
}

Zelka::IHardwareAccessory* HWAccessoryMap::RemoveOutputFromMap(Zelka::IOutput* output)
{
    if (!output)
        return nullptr;
    // The device type picks the key; the entry found is not compared with output. take() gives
    // null for a missing key, and the map no longer deletes what it hands back.
    switch (int(output->GetOutputDeviceType())) {
    case Zelka::OutputDeviceType::BreezelFan: return take(Zelka::AccessoryDeviceType::BreezelFan);
    case Zelka::OutputDeviceType::RotavoMotor: return take(Zelka::AccessoryDeviceType::RotavoMotor);
    default: return nullptr;
    }
}

TorvuOutput* HWAccessoryMap::GetOutputFromMap(Zelka::AccessoryDeviceType::Enum type) const
{
    if (type != Zelka::AccessoryDeviceType::BreezelFan && type != Zelka::AccessoryDeviceType::RotavoMotor)
        return nullptr;
    // The cast also turns an entry of another class into null.
    return dynamic_cast<TorvuOutput*>(value(type, nullptr));
}
