// The cart's fan and motor outputs: finding the output a request means,
// driving it, and caching what the user chose for the experiment XML.
#include "hardware/RoverlyAccessories.h"

#include "support/LocaleManager.h"
#include "request/JSONDocument.h"
#include "request/JSONText.h"

#include "Zelka/IHardwareAccessory.h"
#include "Zelka/IHardwareAsset.h"
#include "Zelka/IInterface.h"
#include "Zelka/IOutput.h"
#include "Zelka/IZelka.h"

namespace {

constexpr int kFan = 7;
constexpr int kMotor = 12;
constexpr int kFanNameKey = 33017;
constexpr int kMotorNameKey = 42102;

// A null id and absent hardware both give null, so callers have a single test for "no such output"
// and the hardware is not asked about a null id.
Zelka::IOutput* OutputOf(const ExperimentUID& id)
{
    Zelka::IZelka* hardware = Zelka::Hardware();
    return id.isNull() || !hardware ? nullptr : hardware->GetOutput(id);
}

// The accessory that drives an output of the kind.
Zelka::AccessoryDeviceType::Enum AccessoryOf(Zelka::OutputDeviceType::Enum kind)
{
    switch (int(kind)) {
    case kFan: return Zelka::AccessoryDeviceType::BreezelFan;
    case kMotor: return Zelka::AccessoryDeviceType::RotavoMotor;
    default: return Zelka::AccessoryDeviceType::NoAccessory;
    }
}

// The pointer to member picks which flag is tested, so one loop answers both the connected and the
// changed questions. An empty map gives false.
bool AnyOf(const RoverlyAccessories::OutputMap& outputs, bool RoverlyOutputInfo::*flag)
{
    for (const auto& entry : outputs) {
        if (entry.second.*flag)
            return true;
    }
    return false;
}

// Switches the output to the requested state when its enabled type left it otherwise.
bool SwitchTo(Zelka::IOutput* output, bool enabled, bool result)
{
    // Callers pass the return value of SetOutputEnabledType as the result, and arguments are
    // evaluated before this body runs. IsOutputEnabled therefore reports the state after the type
    // change. If the output already matches, the caller gets the type call's result, otherwise
    // that of the switch.
    return output->IsOutputEnabled() != enabled ? output->SetOutputEnabled(enabled) : result;
}

} // namespace

RoverlyAccessories::OutputMap* RoverlyAccessories::OutputsOfKind(Zelka::OutputDeviceType::Enum kind)
{
    switch (int(kind)) {
    case kFan: return &mFanOutputs;
    case kMotor: return &mMotorOutputs;
    default: return nullptr;
    }
}

bool RoverlyAccessories::SetRoverlyOutputConnected(ExperimentUID outputId, Zelka::OutputDeviceType::Enum kind,
                                                        bool connected)
{
    OutputMap* outputs = OutputsOfKind(kind);
    if (!outputs)
        return false;
    auto found = outputs->find(outputId);
    if (found == outputs->end()) {
        // An output that was never recorded and is now gone leaves nothing to update. No record is
        // made, but the kind is a handled one, so the answer is still true.
        if (!connected)
            return true;
        found = outputs->emplace(outputId, RoverlyOutputInfo()).first;
        // Only a first sighting sends the initial settings, thrust 100 with the type Off. An
        // output that comes back keeps its record and is sent nothing here. The new record is not
        // marked as changed by the user, so it stays out of a save.
        ApplyOutputSettings(outputId, found->second);
    }
    // Only the connection flag moves. The thrust, type and change mark outlive a disconnect, so
    // the user's settings can still be saved while the output is away.
    found->second.mConnected = connected;
    return true;
}

bool RoverlyAccessories::HasConnectedRoverlyFan()
{
    return AnyOf(mFanOutputs, &RoverlyOutputInfo::mConnected);
}

bool RoverlyAccessories::HasConnectedRoverlyMotor()
{
    return AnyOf(mMotorOutputs, &RoverlyOutputInfo::mConnected);
}

bool RoverlyAccessories::HasRoverlyFanChanges()
{
    return AnyOf(mFanOutputs, &RoverlyOutputInfo::mChangedByUser);
}

bool RoverlyAccessories::HasRoverlyMotorChanges()
{
    return AnyOf(mMotorOutputs, &RoverlyOutputInfo::mChangedByUser);
}

QList<ExperimentUID> RoverlyAccessories::GetChangedOutputKeys(const OutputMap& outputs)
{
    // The ids are copied out, so a caller can index or alter the map while it walks the list.
    QList<ExperimentUID> keys;
    for (const auto& entry : outputs) {
        if (entry.second.mChangedByUser)
            keys.append(entry.first);
    }
    return keys;
}

bool RoverlyAccessories::CacheOutputSettings(ExperimentUID outputId, Zelka::OutputDeviceType::Enum kind,
                                                  double thrust, Zelka::OutputEnabledType::Enum enabledType)
{
    OutputMap* outputs = OutputsOfKind(kind);
    if (outputId.isNull() || !outputs)
        return false;
    // An id seen for the first time gets a record here with its connected flag false;
    // SetRoverlyOutputConnected is what raises that flag.
    RoverlyOutputInfo& info = (*outputs)[outputId];
    info.mEnabledType = enabledType;
    info.mThrust = thrust;
    // The change mark also guards the reference count: three calls for one output add one
    // reference, not three. The mark is set even when no asset could be referenced, so the
    // settings are saved either way.
    if (!info.mChangedByUser) {
        info.mChangedByUser = true;
        IncrementOutputReference(outputId);
    }
    return true;
}

bool RoverlyAccessories::ApplyOutputSettings(ExperimentUID outputId, const RoverlyOutputInfo& info)
{
    Zelka::IOutput* output = OutputOf(outputId);
    if (!output)
        return false;
    // The results of both calls are dropped; true means only that the output was found.
    output->SetOutputVoltage(info.mThrust);
    output->SetOutputEnabledType(info.mEnabledType);
    return true;
}

bool RoverlyAccessories::IncrementOutputReference(const ExperimentUID& outputId)
{
    Zelka::IOutput* output = OutputOf(outputId);
    // The asset can be missing even when the output exists. Either gap gives false with no
    // reference added.
    Zelka::IHardwareAsset* asset = output ? output->GetHardwareAsset() : nullptr;
    if (!asset)
        return false;
    asset->AddReference();
    return true;
}

Zelka::IOutput* RoverlyAccessories::GetInterfaceAccessoryOutput(ExperimentUID outputId,
                                                                     Zelka::OutputDeviceType::Enum kind)
{
    // An output found by its id is returned without comparing its kind. The id and kind must
    // belong together, because the kind later decides whether the settings are cached with the
    // fans or the motors.
    if (Zelka::IOutput* output = OutputOf(outputId))
        return output;
    if (Zelka::IOutput* output = GetInterfaceAccessoryOutput(GetInterfaceForAccessory(AccessoryOf(kind)), kind))
        return output;
    Zelka::IZelka* hardware = Zelka::Hardware();
    if (!hardware)
        return nullptr;
    // The interface picked above may yield no usable output, so each interface is asked in turn
    // and the first that gives one wins.
    for (Zelka::IInterface* interface : hardware->GetInterfaces()) {
        if (Zelka::IOutput* output = GetInterfaceAccessoryOutput(interface, kind))
            return output;
    }
    return nullptr;
}

Zelka::IOutput* RoverlyAccessories::GetInterfaceAccessoryOutput(Zelka::IInterface* interface,
                                                                     Zelka::OutputDeviceType::Enum kind)
{
    if (!interface)
        return nullptr;
    const Zelka::AccessoryDeviceType::Enum accessory = AccessoryOf(kind);
    // Here the interface itself is the accessory, so its output is taken only when there is
    // exactly one. With none, or with two or more, the choice would be unclear and the answer is
    // null, without a look at the attached accessories.
    if (interface->GetAccessoryDeviceType() == accessory) {
        const Zelka::OutputCollection outputs = interface->Outputs();
        return outputs.size() == 1 ? outputs.first() : nullptr;
    }
    for (Zelka::IHardwareAccessory* entry : interface->GetAccessories(accessory)) {
        // Null entries and accessories that have no output are passed over rather than ending the
        // search.
        if (Zelka::IOutput* output = entry ? entry->GetOutputInterface() : nullptr)
            return output;
    }
    return nullptr;
}

bool RoverlyAccessories::SetOutputValue(ExperimentUID outputId, Zelka::OutputDeviceType::Enum kind, double thrust)
{
    Zelka::IOutput* output = GetInterfaceAccessoryOutput(outputId, kind);
    if (!output)
        return false;
    const bool result = output->SetOutputVoltage(thrust);
    // The cache overwrites thrust and type together, so the type is read back from the output to
    // keep it as it is. The settings are stored under the found output's id, since the requested
    // one may be null or unknown, and even when the voltage call failed.
    CacheOutputSettings(output->GetExperimentUID(), kind, thrust, output->GetOutputEnabledType());
    return result;
}

bool RoverlyAccessories::SetOutputState(ExperimentUID outputId, Zelka::OutputDeviceType::Enum kind,
                                             Zelka::OutputEnabledType::Enum enabledType, bool enabled)
{
    Zelka::IOutput* output = GetInterfaceAccessoryOutput(outputId, kind);
    if (!output)
        return false;
    const bool result = SwitchTo(output, enabled, output->SetOutputEnabledType(enabledType));
    // The counterpart of SetOutputValue: the type is new and the voltage is read back, so the
    // cached thrust matches the output.
    CacheOutputSettings(output->GetExperimentUID(), kind, output->GetOutputVoltage(), enabledType);
    return result;
}

bool RoverlyAccessories::SetOutputSettings(ExperimentUID outputId, Zelka::OutputDeviceType::Enum kind,
                                                double thrust, Zelka::OutputEnabledType::Enum enabledType,
                                                bool enabled)
{
    Zelka::IOutput* output = GetInterfaceAccessoryOutput(outputId, kind);
    if (!output)
        return false;
    output->SetOutputVoltage(thrust);
    SwitchTo(output, enabled, output->SetOutputEnabledType(enabledType));
    // The answer reports the caching, not the hardware calls, whose results are dropped. It is
    // false for a kind other than fan or motor.
    return CacheOutputSettings(output->GetExperimentUID(), kind, thrust, enabledType);
}

bool RoverlyAccessories::EnumerateRoverlyOutputDeviceNamesAndIDs(Zelka::OutputDeviceType::Enum kind,
                                                                      JSONDocument& reply)
{
    QString base;
    if (int(kind) == kMotor)
        base = LocaleManager::getInstance()->getQStringForKey(kMotorNameKey);
    else if (int(kind) == kFan)
        base = LocaleManager::getInstance()->getQStringForKey(kFanNameKey);
    rapidjson::Document::AllocatorType& allocator = reply.GetAllocator();
    rapidjson::Value names(rapidjson::kArrayType);
    rapidjson::Value ids(rapidjson::kArrayType);
    bool listed = false;
    Zelka::IZelka* hardware = Zelka::Hardware();
    // Without hardware the loop runs over an empty collection, so the reply still gets both
    // arrays, empty, and the answer is false.
    const Zelka::InterfaceCollection interfaces = hardware ? hardware->GetInterfaces() : Zelka::InterfaceCollection();
    for (Zelka::IInterface* interface : interfaces) {
        if (!interface || interface->GetInterfaceType() != ZData::InterfaceType::WirelessRoverly)
            continue;
        for (Zelka::IOutput* output : interface->Outputs()) {
            if (!output || output->GetOutputDeviceType() != kind)
                continue;
            // A name and its id are pushed as a pair, so the same index in both arrays means the
            // same output. Two outputs of the kind on one interface get the same name and differ
            // only by id.
            names.PushBack(JSONText::Text(GetQualifiedName(base, interface), allocator), allocator);
            ids.PushBack(JSONText::Text(output->GetExperimentUID().toString(), allocator), allocator);
            listed = true;
        }
    }
    reply.AddMember("DeviceNames", names, allocator);
    reply.AddMember("DeviceIDs", ids, allocator);
    return listed;
}

QString RoverlyAccessories::GetQualifiedOutputName(Zelka::IOutput* output)
{
    if (!output)
        return QString();
    // Any kind other than the motor takes the fan's name.
    const int key = int(output->GetOutputDeviceType()) == kMotor ? kMotorNameKey : kFanNameKey;
    const QString base = LocaleManager::getInstance()->getQStringForKey(key);
    Zelka::IInterface* interface = output->Interface();
    return interface ? GetQualifiedName(base, interface) : base;
}

bool RoverlyAccessories::IsOutputAvailable(Zelka::IOutput* output)
{
    // The null test comes first because both arguments call into the output. A reference taken
    // when the user changed the settings keeps an unplugged output available.
    return output && ConnectedOrHeld(output->IsAccessoryConnected(), output->GetHardwareAsset());
}
