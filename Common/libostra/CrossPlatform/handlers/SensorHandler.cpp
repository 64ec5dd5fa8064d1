/*
 * Builds the list of quick start labs that suit the connected devices. GetDeviceQuickStartList
 * reads the quickStart.json catalogue, filters its devices and their items through TorvuLibShim,
 * takes titles and tooltips from LocaleManager, and keeps labs whose file exists. A missing or
 * unreadable catalogue gives an empty list and success, whereas a mistyped entry that the walk
 * reaches turns the whole reply into an error.
 */
#include "handlers/SensorHandler.h"

#include "handlers/EngineThreadRequest.h"
#include "managers/FileManager.h"
#include "managers/LocaleManager.h"
#include "managers/TorvuLibShim.h"
#include "util/JSONDocument.h"
#include "util/JSONText.h"

#include <set>
#include <string>

SensorHandler SensorHandler::sInstance;

namespace {

// Device ids that need no interface of their own.
constexpr int kAnyDevice = -1701;
// The one device id for which an item's AccessoryType is checked against the hardware.
constexpr int kAccessoryLabs = -1138;
// Skips the device ownership check like the two ids above, though an item's own constraints still
// apply.
constexpr int kNoDevice = 0;

// An optional integer member: absent (or no number) leaves `present` false;
// a number that is no integer makes the answer false.
bool OptionalInt(const rapidjson::Value& object, const char* name, bool& present, int& value)
{
    present = false;
    const rapidjson::Value* member = JSONText::FindMember(object, name);
    if (!member || !member->IsNumber())
        return true;
    // Both 3.5 and 3.0 fail here, since RapidJSON holds them as doubles, while the string "3" was
    // already treated as absent above.
    if (!member->IsInt())
        return false;
    present = true;
    value = member->GetInt();
    return true;
}

} // namespace

bool SensorHandler::GetDeviceQuickStartList(JSONDocument& reply)
{
    rapidjson::Document::AllocatorType& allocator = reply.GetAllocator();
    FileManager* files = FileManager::getInstance();
    const std::string catalogueText = files->readTextFile(files->getApplicationResourcesPath() + "/quickStart.json");
    rapidjson::Document catalogue;
    // Points into catalogue, which therefore has to live as long as the loops below.
    const rapidjson::Value* devices = nullptr;
    if (!catalogueText.empty() && JSONText::Parse(catalogue, catalogueText))
        devices = JSONText::FindMember(catalogue, "QuickStart");
    // Built with the reply's allocator because the array is later moved into the reply, not
    // copied.
    rapidjson::Value labs(rapidjson::kArrayType);
    if (!devices || !devices->IsArray()) {
        reply.AddMember("result", labs, allocator);
        return true;
    }

    TorvuLibShim* shim = TorvuLibShim::GetInstance();
    LocaleManager* strings = LocaleManager::getInstance();
    const std::string folder = files->getApplicationExperimentsPath() + "/Quick Start Labs/";
    // File names already claimed, across all devices, so a lab listed under two devices appears
    // once, under the first one that qualifies.
    std::set<std::string> taken;
    bool rejected = false;
    for (const rapidjson::Value& device : devices->GetArray()) {
        bool hasDevice = false;
        int deviceId = 0;
        if (!OptionalInt(device, "DeviceID", hasDevice, deviceId)) {
            rejected = true;
            break;
        }
        if (!hasDevice)
            continue;
        const bool special = deviceId == kAnyDevice || deviceId == kAccessoryLabs || deviceId == kNoDevice;
        // Without a shim, no ordinary device passes and just the three special ids remain. Items
        // of a skipped device are not checked for type errors either.
        if (!special && !(shim && shim->OwnsSensorWithDeviceID(deviceId)))
            continue;
        const rapidjson::Value* items = JSONText::FindMember(device, "Items");
        if (!items || !items->IsArray())
            continue;
        for (const rapidjson::Value& item : items->GetArray()) {
            const rapidjson::Value* file = JSONText::FindMember(item, "ExperimentsFileName");
            if (!file)
                continue;
            if (!file->IsString()) {
                // The break leaves just the inner loop; the flag then ends the outer one.
                rejected = true;
                break;
            }
            const std::string name(file->GetString(), file->GetStringLength());
            if (taken.count(name))
                continue;
            int sensorId = 0, measurementId = 0, accessory = 0, titleKey = 0, descriptionKey = 0;
            bool hasSensor = false, hasMeasurement = false, hasAccessory = false, hasTitle = false,
                 hasDescription = false;
            // All five members are checked before any constraint, so a mistyped title id rejects
            // the request even if the item would have been filtered out.
            if (!OptionalInt(item, "SensorConstraint", hasSensor, sensorId)
                || !OptionalInt(item, "MeasurementConstraint", hasMeasurement, measurementId)
                || !OptionalInt(item, "AccessoryType", hasAccessory, accessory)
                || !OptionalInt(item, "TitleStringID", hasTitle, titleKey)
                || !OptionalInt(item, "DescStringID", hasDescription, descriptionKey)) {
                rejected = true;
                break;
            }
            // A constraint that is absent does not filter. One that is present needs the shim, so
            // without it the item is dropped.
            if (hasSensor && !(shim && shim->OwnsEnabledSensorWithDeviceID(sensorId, deviceId)))
                continue;
            if (hasMeasurement && !(shim && shim->OwnsSensorWithMeasurementID(deviceId, measurementId)))
                continue;
            if (deviceId == kAccessoryLabs && hasAccessory
                && !(shim && shim->GetInterfaceWithAccessory(Zelka::AccessoryDeviceType::Enum(accessory))))
                continue;
            // Taken from here on, even when its file turns out to be missing.
            taken.insert(name);

            std::string title = hasTitle ? strings->getStringForKey(titleKey) : std::string();
            // The translated text wins; the catalogue's own Title fills in when there is no key or
            // its text is empty. If that is missing too, the lab is listed with an empty title.
            if (title.empty()) {
                const rapidjson::Value* fallback = JSONText::FindMember(item, "Title");
                if (fallback && fallback->IsString())
                    title.assign(fallback->GetString(), fallback->GetStringLength());
            }
            const std::string tooltip = hasDescription ? strings->getStringForKey(descriptionKey) : std::string();
            const std::string path = folder + name;
            if (!files->exists(path))
                continue;
            rapidjson::Value lab(rapidjson::kObjectType);
            lab.AddMember("fileName", JSONText::Text(name, allocator), allocator);
            lab.AddMember("fullFilePath", JSONText::Text(path, allocator), allocator);
            lab.AddMember("title", JSONText::Text(title, allocator), allocator);
            if (!tooltip.empty())
                lab.AddMember("tooltip", JSONText::Text(tooltip, allocator), allocator);
            lab.AddMember("deviceID", deviceId, allocator);
            // PushBack moves the value, which leaves lab null afterwards.
            labs.PushBack(lab, allocator);
        }
        if (rejected)
            break;
    }
    // Labs gathered before the bad entry are dropped, so the caller gets either the full list or
    // the error.
    if (rejected) {
        reply.SetErrorCode(EngineThreadRequest::kInvalidParams);
        return false;
    }
    reply.AddMember("result", labs, allocator);
    return true;
}
