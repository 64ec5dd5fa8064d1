/*
 * Keeps the settings of the cart's vector displays and launcher, sends them to the hardware and
 * writes them into page replies. Displays are entered in mVectorDisplays when
 * EnumerateDeviceNamesAndIDs lists them, so listing has to come before SetCurrentVectorDisplay,
 * GetVectorDisplayInfo or SetVectorDisplayInfo can find one. A setter stores the values first,
 * then an Apply method reads them back and sends them. The first change by the user also adds a
 * reference to the accessory's asset, and an accessory with references counts as available even
 * when it is not connected. Reset forgets the displays, so they must be listed again.
 */
#include "hardware/RoverlyAccessories.h"

#include "Enumerations/ZSensorID.h"
#include "hardware/TorvuLibShim.h"
#include "request/JSONDocument.h"
#include "request/JSONText.h"
#include "support/LocaleManager.h"

#include "Repository/IRepository.h"
#include "Sources/IDataMeasurement.h"
#include "Strings/QStringHelper.h"
#include "Zelka/IHardwareAccessory.h"
#include "Zelka/IHardwareAsset.h"
#include "Zelka/IInterface.h"
#include "Zelka/IMeasurement.h"
#include "Zelka/IOutput.h"
#include "Zelka/ISensor.h"
#include "Zelka/IZelka.h"

#include <QtGlobal>

RoverlyAccessories RoverlyAccessories::sInstance;

namespace {

using Kind = Zelka::AccessoryDeviceType;

constexpr int kVectorDisplayNameKey = 113511;
// Unit types that GetLobrexStrings hands to UnitName for the launcher's distance and time values.
constexpr int kCentimetres = 1281;
constexpr int kSeconds = 256;

Zelka::InterfaceCollection Interfaces()
{
    // Without hardware the callers get an empty collection, so their loops simply do not run.
    Zelka::IZelka* hardware = Zelka::Hardware();
    return hardware ? hardware->GetInterfaces() : Zelka::InterfaceCollection();
}

Zelka::IInterface* InterfaceOf(const ExperimentUID& id)
{
    Zelka::IZelka* hardware = Zelka::Hardware();
    return hardware ? hardware->GetInterface(id) : nullptr;
}

bool Available(Zelka::IHardwareAccessory* accessory)
{
    // The null test comes first, so callers may pass an entry of an accessory collection
    // unchecked.
    return accessory
           && RoverlyAccessories::ConnectedOrHeld(accessory->IsAccessoryConnected(),
                                                      accessory->GetHardwareAssetInterface());
}

int ModeIndex(Zelka::VectrolMode::Enum mode)
{
    // Keeps the index within mRanges, whose entries 0 to 4 are used: 7 becomes 4 and -1 becomes 0.
    return qBound(0, int(mode), 4);
}

std::string UnitName(int unitType)
{
    TorvuLibShim* shim = TorvuLibShim::GetInstance();
    // GetUnitName needs a variable for the key, but only the returned name is used. Without the
    // shim the name is empty.
    int key = 0;
    return shim ? shim->GetUnitName(unitType, key) : std::string();
}

void AddText(JSONDocument& reply, rapidjson::Value& object, const char* name, const QString& text)
{
    // StringRef does not copy the member name, so it must outlive the reply; the callers pass
    // string literals.
    rapidjson::Document::AllocatorType& allocator = reply.GetAllocator();
    object.AddMember(rapidjson::StringRef(name), JSONText::Text(text, allocator), allocator);
}

} // namespace

// ---- VectorDislayInfo ----

void VectorDislayInfo::SetVectorDisplayInfo(Zelka::VectrolMode::Enum mode, double value, bool changeSign)
{
    mMode = Zelka::VectrolMode::Enum(ModeIndex(mode));
    // Only this mode's range is replaced. The other modes keep theirs, so switching back to one
    // finds its last value.
    mRanges[ModeIndex(mode)] = value;
    mChangeSign = changeSign;
}

void VectorDislayInfo::WriteVectorDisplayInfo(const ExperimentUID& id, bool available, JSONDocument& reply) const
{
    rapidjson::Document::AllocatorType& allocator = reply.GetAllocator();
    rapidjson::Value info(rapidjson::kObjectType);
    AddText(reply, info, "deviceID", id.toString());
    info.AddMember("vectrolMode", int(mMode), allocator);
    // The range goes out as it was stored; the factor for mode 4 is applied only when
    // ApplyVectorDisplayInfo sends it to the display.
    info.AddMember("rangeValue", mRanges[ModeIndex(mMode)], allocator);
    info.AddMember("changeSign", mChangeSign, allocator);
    info.AddMember("isAvailable", available, allocator);
    rapidjson::Value ranges(rapidjson::kArrayType);
    // The page has to read the ranges by position: element 0 belongs to mode 4, then come modes 3,
    // 1 and 2. Mode 0 is left out.
    for (const int mode : {4, 3, 1, 2})
        ranges.PushBack(mRanges[mode], allocator);
    info.AddMember("rangeValues", ranges, allocator);
    reply.AddMember("VectorDisplayInfo", info, allocator);
}

bool RoverlyAccessories::GetVectorDisplayInfo(JSONDocument& reply)
{
    // Nothing is added to the reply when the current display is not registered, as after Reset and
    // before the next listing.
    const auto found = mVectorDisplays.find(mCurrentVectorDisplay);
    if (found == mVectorDisplays.end())
        return false;
    const bool available = IsAcessoryAvailable(InterfaceOf(mCurrentVectorDisplay), Kind::VectrolDisplay);
    found->second.WriteVectorDisplayInfo(mCurrentVectorDisplay, available, reply);
    return true;
}

void RoverlyAccessories::GetVectorDisplayStrings(JSONDocument& reply)
{
    const QString name = LocaleManager::getInstance()->getQStringForKey(kVectorDisplayNameKey);
    rapidjson::Value strings(rapidjson::kArrayType);
    // The order of these calls is the order of the entries in the array. A measurement that the
    // display does not have adds no entry, so "modeValue" and not the position tells which mode an
    // entry is for.
    AddVectorDisplayStringObject(ZData::SensorID::CartAccelerationSensor, 2, Zelka::VectrolMode::Velocity, strings,
                                 reply);
    AddVectorDisplayStringObject(ZData::SensorID::CartAccelerationSensor, 3, Zelka::VectrolMode::Acceleration, strings,
                                 reply);
    AddVectorDisplayStringObject(2025, 4, Zelka::VectrolMode::Force, strings, reply);
    AddVectorDisplayStringObject(2026, 3, Zelka::VectrolMode::AccelerationX, strings, reply);
    reply.AddMember("VectorDisplayStrings", strings, reply.GetAllocator());
    // Also adds "DeviceNames" and "DeviceIDs" to the reply and registers displays seen for the
    // first time.
    EnumerateDeviceNamesAndIDs(Kind::VectrolDisplay, name, reply);
}

bool RoverlyAccessories::SetCurrentVectorDisplay(const ExperimentUID& id)
{
    // An unknown id is refused and the current display stays, so a caller cannot select a display
    // that has no settings entry.
    if (mVectorDisplays.find(id) == mVectorDisplays.end())
        return false;
    mCurrentVectorDisplay = id;
    return true;
}

void RoverlyAccessories::SetVectorDisplayInfo(int mode, int range, bool changeSign)
{
    const auto found = mVectorDisplays.find(mCurrentVectorDisplay);
    // The cast also refuses negative modes, since -1 becomes 4294967295. Refusing here matters
    // because ModeIndex would otherwise clamp a wrong mode to a valid one and overwrite its range.
    if (unsigned(mode) > 4 || found == mVectorDisplays.end())
        return;
    VectorDislayInfo& info = found->second;
    info.SetVectorDisplayInfo(Zelka::VectrolMode::Enum(mode), double(range), changeSign);
    // Read before the flag is set, so that only the first user change of a display adds a
    // reference. Further changes send their settings without raising the count.
    const bool addReference = !info.mChangedByUser;
    info.mChangedByUser = true;
    ApplyVectorDisplayInfo(mCurrentVectorDisplay, addReference);
}

void RoverlyAccessories::GetLobrexInfo(JSONDocument& reply)
{
    rapidjson::Document::AllocatorType& allocator = reply.GetAllocator();
    rapidjson::Value info(rapidjson::kObjectType);
    info.AddMember("triggerType", int(mLobrexTriggerType), allocator);
    info.AddMember("triggerDistanceValue", mLobrexTriggerDistance, allocator);
    info.AddMember("triggerTimeValue", mLobrexTriggerTime, allocator);
    // Availability is asked of the same interface that FireLobrex and the fallback in
    // ApplyLobrexInfo use.
    info.AddMember("isAvailable", IsAcessoryAvailable(GetInterfaceForAccessory(Kind::LobrexLauncher), Kind::LobrexLauncher),
                   allocator);
    reply.AddMember("LobrexInfo", info, allocator);
}

void RoverlyAccessories::GetLobrexStrings(JSONDocument& reply)
{
    rapidjson::Document::AllocatorType& allocator = reply.GetAllocator();
    reply.AddMember("DistanceUnit", JSONText::Text(UnitName(kCentimetres), allocator), allocator);
    reply.AddMember("TimeUnit", JSONText::Text(UnitName(kSeconds), allocator), allocator);
}

void RoverlyAccessories::SetLobrexInfo(int triggerType, double distance, double time)
{
    mLobrexTriggerDistance = distance;
    mLobrexTriggerTime = time;
    const bool addReference = !mHasLobrexSettings;
    mHasLobrexSettings = true;
    // Another type keeps the stored one and sends nothing; the values above stay stored.
    if (triggerType != 1 && triggerType != 2)
        return;
    mLobrexTriggerType = Zelka::BallisticLauncherTriggerType::Enum(triggerType);
    // The default id names no particular launcher; when no interface is found for it,
    // ApplyLobrexInfo falls back on GetInterfaceForAccessory.
    ApplyLobrexInfo(ExperimentUID(), addReference);
}

void RoverlyAccessories::FireLobrex()
{
    // The launcher is not checked for being available; without an interface for it the call does
    // nothing.
    if (Zelka::IInterface* launcher = GetInterfaceForAccessory(Kind::LobrexLauncher))
        launcher->FireLobrex();
}

// ---- accessories ----

Zelka::IInterface* RoverlyAccessories::GetInterfaceForAccessory(Zelka::AccessoryDeviceType::Enum kind)
{
    const Zelka::InterfaceCollection interfaces = Interfaces();
    // An interface that is itself of the kind wins over one that merely carries such an accessory,
    // even if listed later: with a carrier first and a display second, the display is returned.
    // Hence two passes over the same list. Whether it is connected is not looked at.
    for (Zelka::IInterface* interface : interfaces) {
        if (interface && interface->GetAccessoryDeviceType() == kind)
            return interface;
    }
    for (Zelka::IInterface* interface : interfaces) {
        if (interface && !interface->GetAccessories(kind).isEmpty())
            return interface;
    }
    return nullptr;
}

bool RoverlyAccessories::IsAcessoryAvailable(Zelka::IInterface* interface, Zelka::AccessoryDeviceType::Enum kind)
{
    if (!interface)
        return false;
    const Zelka::HardwareAccessoryCollection accessories = interface->GetAccessories(kind);
    // Only the first accessory of the kind is asked, the same one that IncrementAccessoryReference
    // adds its reference to.
    return !accessories.isEmpty() && Available(accessories.first());
}

bool RoverlyAccessories::IsAcessoryAvailable(const ExperimentUID& interfaceId,
                                                  Zelka::AccessoryDeviceType::Enum kind)
{
    return IsAcessoryAvailable(InterfaceOf(interfaceId), kind);
}

Zelka::IInterface* RoverlyAccessories::GetAvailableInterfaceForAccessory(Zelka::AccessoryDeviceType::Enum kind)
{
    for (Zelka::IInterface* interface : Interfaces()) {
        if (!interface)
            continue;
        // Unlike IsAcessoryAvailable, this tries each accessory of the kind, so a second one that
        // is available is enough.
        for (Zelka::IHardwareAccessory* accessory : interface->GetAccessories(kind)) {
            if (Available(accessory))
                return interface;
        }
    }
    return nullptr;
}

bool RoverlyAccessories::HasAccessoryAvailableForConfiguration(Zelka::AccessoryDeviceType::Enum kind)
{
    return GetAvailableInterfaceForAccessory(kind) != nullptr;
}

void RoverlyAccessories::ApplyVectorDisplayInfo(ExperimentUID interfaceId, bool addReference)
{
    Zelka::IInterface* interface = InterfaceOf(interfaceId);
    // An id without an interface falls back on the first interface found for the kind, and the
    // settings then sent are those stored under that interface's own id.
    ApplyVectorDisplayInfo(interface ? interface : GetInterfaceForAccessory(Kind::VectrolDisplay), addReference);
}

void RoverlyAccessories::ApplyVectorDisplayInfo(Zelka::IInterface* interface, bool addReference)
{
    if (!interface)
        return;
    // The index operator adds default settings when the interface has no entry yet, so the
    // reference is valid in either case.
    const VectorDislayInfo& info = mVectorDisplays[interface->GetInterfaceEUID()];
    const int mode = ModeIndex(info.mMode);
    // Mode 4 is stored in steps of a tenth: a range of 50 is sent as 5, and as -5 with the sign
    // changed. In another mode 50 is sent as 50.
    double value = info.mRanges[mode] * (mode == 4 ? 0.1 : 1.0);
    if (info.mChangeSign)
        value = -value;
    interface->SetVectrolMode(info.mMode, value);
    if (addReference)
        IncrementAccessoryReference(interface, Kind::VectrolDisplay);
}

void RoverlyAccessories::ApplyLobrexInfo(ExperimentUID interfaceId, bool addReference)
{
    Zelka::IInterface* interface = InterfaceOf(interfaceId);
    ApplyLobrexInfo(interface ? interface : GetInterfaceForAccessory(Kind::LobrexLauncher), addReference);
}

void RoverlyAccessories::ApplyLobrexInfo(Zelka::IInterface* interface, bool addReference)
{
    if (!interface)
        return;
    // One value is sent, the one that belongs to the trigger type; the other stays stored for a
    // later switch.
    if (int(mLobrexTriggerType) == 1)
        interface->SetLobrexMode(Zelka::BallisticLauncherTriggerType::Distance, mLobrexTriggerDistance);
    else
        interface->SetLobrexMode(Zelka::BallisticLauncherTriggerType::Time, mLobrexTriggerTime);
    if (addReference)
        IncrementAccessoryReference(interface, Kind::LobrexLauncher);
}

bool RoverlyAccessories::IncrementAccessoryReference(Zelka::IInterface* interface,
                                                          Zelka::AccessoryDeviceType::Enum kind)
{
    if (!interface)
        return false;
    // False means that no reference was added, because the interface has no accessory of the kind
    // or the accessory has no asset.
    const Zelka::HardwareAccessoryCollection accessories = interface->GetAccessories(kind);
    if (accessories.isEmpty() || !accessories.first())
        return false;
    Zelka::IHardwareAsset* asset = accessories.first()->GetHardwareAssetInterface();
    if (!asset)
        return false;
    asset->AddReference();
    return true;
}

bool RoverlyAccessories::HasVectorDisplayChanges()
{
    for (const auto& entry : mVectorDisplays) {
        // Displays that were only listed do not count: listing sends them initial settings but
        // does not set this flag.
        if (entry.second.mChangedByUser)
            return true;
    }
    return false;
}

QString RoverlyAccessories::GetQualifiedName(const QString& name, Zelka::IInterface* interface)
{
    Zelka::IZelka* hardware = Zelka::Hardware();
    // The interface's name is added only when the hardware reports this sensor more than once, so
    // a single cart keeps the plain name. The same sensor is used for the test whatever kind is
    // being listed.
    if (!interface || !hardware || !hardware->CheckForDuplicateSensors(ZData::SensorID::CartAccelerationSensor))
        return name;
    return QStringHelper::BuildDataName(name, interface->GetName(), true, false);
}

bool RoverlyAccessories::EnumerateDeviceNamesAndIDs(Zelka::AccessoryDeviceType::Enum kind, const QString& name,
                                                         JSONDocument& reply)
{
    rapidjson::Document::AllocatorType& allocator = reply.GetAllocator();
    rapidjson::Value names(rapidjson::kArrayType);
    rapidjson::Value ids(rapidjson::kArrayType);
    const Zelka::InterfaceCollection interfaces = Interfaces();
    for (Zelka::IInterface* interface : interfaces) {
        if (!interface || interface->GetAccessoryDeviceType() != kind)
            continue;
        ExperimentUID id = interface->GetInterfaceEUID();
        // For these two kinds the page addresses the first output, so its id replaces the
        // interface's; without an output the interface's id stays.
        if (int(kind) == 1 || int(kind) == 4) {
            const Zelka::OutputCollection outputs = interface->Outputs();
            if (!outputs.isEmpty() && outputs.first())
                id = outputs.first()->GetExperimentUID();
        }
        // Names and ids are pushed in pairs, so the same index in both arrays means the same
        // device.
        names.PushBack(JSONText::Text(GetQualifiedName(name, interface), allocator), allocator);
        ids.PushBack(JSONText::Text(id.toString(), allocator), allocator);
        // Listing registers a new vector display and sends it the initial settings.
        if (int(kind) == 3 && mVectorDisplays.find(id) == mVectorDisplays.end()) {
            // The first display registered into an empty map becomes the current one; later ones
            // leave the choice alone. This must be tested before the entry is added below.
            if (mVectorDisplays.empty())
                mCurrentVectorDisplay = id;
            mVectorDisplays[id] = VectorDislayInfo();
            // No reference is added, as listing alone should not make a display count as held.
            ApplyVectorDisplayInfo(id, false);
        }
    }
    reply.AddMember("DeviceNames", names, allocator);
    reply.AddMember("DeviceIDs", ids, allocator);
    // Tells whether there is an interface at all, not whether one of this kind was listed; both
    // arrays can be empty with a result of true.
    return !interfaces.isEmpty();
}

bool RoverlyAccessories::AddVectorDisplayStringObject(int sensorId, int measurementId,
                                                           Zelka::VectrolMode::Enum mode, rapidjson::Value& array,
                                                           JSONDocument& reply)
{
    Zelka::IInterface* interface = GetInterfaceForAccessory(Kind::VectrolDisplay);
    if (!interface)
        return false;
    Zelka::IMeasurement* found = nullptr;
    for (Zelka::ISensor* sensor : interface->GetSensors()) {
        // The search goes on past a matching sensor that lacks the measurement, in case another
        // sensor has the same id.
        if (!sensor || sensor->GetSensorID() != sensorId)
            continue;
        for (Zelka::IMeasurement* measurement : sensor->Measurements(false)) {
            if (measurement && measurement->GetID() == measurementId) {
                found = measurement;
                break;
            }
        }
        // The inner break leaves only the measurement loop, so the sensor loop needs its own.
        if (found)
            break;
    }
    if (!found)
        return false;

    TorvuLibShim* shim = TorvuLibShim::GetInstance();
    const std::string measName = shim ? shim->GetMeasurementName(sensorId, measurementId) : std::string();
    int unitType = int(found->GetUnitType());
    if (ZData::IRepository* repository = ZData::Repository()) {
        // The base unit of the experiment's data measurement takes precedence over the hardware's
        // unit type, which stays in use when the repository has no such measurement.
        if (ZData::IDataMeasurement* data = repository->GetDataMeasurement(found->GetExperimentUID()))
            unitType = int(data->GetBaseUnit());
    }
    rapidjson::Document::AllocatorType& allocator = reply.GetAllocator();
    rapidjson::Value entry(rapidjson::kObjectType);
    entry.AddMember("measName", JSONText::Text(measName, allocator), allocator);
    entry.AddMember("unitName", JSONText::Text(UnitName(unitType), allocator), allocator);
    entry.AddMember("modeValue", int(mode), allocator);
    array.PushBack(entry, allocator);
    return true;
}

bool RoverlyAccessories::ConnectedOrHeld(bool connected, Zelka::IHardwareAsset* asset)
{
    // A reference keeps a configured accessory available while it is disconnected: connected false
    // with a count of 1 gives true, with a count of 0 or no asset false.
    return connected || (asset && asset->GetReferenceCount() > 0);
}

void RoverlyAccessories::Reset()
{
    // The current display and the launcher's values stay for the next configuration.
    mVectorDisplays.clear();
    mFanOutputs.clear();
    mMotorOutputs.clear();
    // With the flag down, the next SetLobrexInfo counts as a first change again and may add a
    // reference; the displays get the same effect from their new entries.
    mHasLobrexSettings = false;
}
