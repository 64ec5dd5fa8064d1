// Creation of the hardware that the matching passes did not find.
#include "blockcoding/ZHardwareMatcher.h"

#include "Zelka/IInterfaceChannel.h"
#include "Zelka/ISensor.h"

namespace {

bool IsWireless(ZData::InterfaceType::Enum type)
{
    return ZData::InterfaceType::IsWirelessSensorInterface(type);
}

// The first of the three maps that has the index, or null.
const ZHWMFindInterfaceInfo::ChannelMap* MapWith(int index, const ZHWMFindInterfaceInfo::ChannelMap& digital,
                                                 const ZHWMFindInterfaceInfo::ChannelMap& analog,
                                                 const ZHWMFindInterfaceInfo::ChannelMap& wired)
{
    // The list order sets the precedence: an id found in both the digital and the analog map
    // resolves to digital. The result points at one of the caller's maps and lives only as long as
    // that map.
    for (const ZHWMFindInterfaceInfo::ChannelMap* map : {&digital, &analog, &wired}) {
        if (map->count(index))
            return map;
    }
    return nullptr;
}

} // namespace

// Makes the live sensor, pairs the measurements and maps the ids in one go, so callers need no
// mapping step of their own. Without a constructor, mBestMatch keeps its old value; otherwise it
// takes the constructor's answer, even a null one.
Zelka::ISensor* ZHWMFindSensorInfo::CreateSensor(Zelka::IInterface* hardwareInterface,
                                                 IHardwareConstructor* constructor, ZHardwareMapper& mapper,
                                                 int channel)
{
    if (!constructor)
        return nullptr;
    mBestMatch = constructor->CreateSensor(hardwareInterface, mID, channel);
    MapSensorMeasurements(mBestMatch);
    // The mapping call takes its candidates by non-const reference, so an empty named collection
    // stands in; a sensor just created is not looked up in the pool.
    Zelka::SensorCollection none;
    MapEUIDToBestMatchInfo(mapper, none, true);
    return mBestMatch;
}

Zelka::IOutput* ZHWMFindOutputInfo::CreateOutput(Zelka::IInterface* hardwareInterface,
                                                 IHardwareConstructor* constructor)
{
    if (!hardwareInterface || !constructor)
        return nullptr;
    return constructor->CreateOutput(hardwareInterface, mID);
}

// Makes the carrying interface first if the record has none, then adds the accessory to it. The
// return value is the constructor's answer, not necessarily mBestMatch.
Zelka::IInterface* ZHWMFindAccessoryInfo::CreateAccessory(IHardwareConstructor* constructor)
{
    if (!constructor)
        return nullptr;
    if (!mBestMatch) {
        Zelka::IInterface* created = constructor->CreateInterface(mType, mSubType);
        if (!created)
            return nullptr;
        created->PollForConnections();
        // Stored before the accessory is attempted, so a later call goes on with this interface.
        mBestMatch = created;
    }
    return constructor->CreateAccessory(mBestMatch, mAccessoryDeviceType);
}

// Adds the accessory to an interface that is already there. Null means that nothing was done: no
// constructor, no interface to carry it, or the wanted accessory type already present. The caller
// then leaves the record in its map.
Zelka::IInterface* ZHWMFindAccessoryInfo::CreateAccessoryIfNecessary(Zelka::IInterface* hardwareInterface,
                                                                     IHardwareConstructor* constructor)
{
    if (!constructor)
        return nullptr;
    if (!mBestMatch)
        mBestMatch = hardwareInterface;
    if (!mBestMatch || mBestMatch->GetAccessoryDeviceType() == mAccessoryDeviceType)
        return nullptr;
    constructor->CreateAccessory(mBestMatch, mAccessoryDeviceType);
    return mBestMatch;
}

// Claims sensors from the caller's pool for the records, whether or not they are matched already.
// With three records and two hits it returns 2, sets remaining to 1 and leaves the pool two
// sensors smaller.
int ZHWMFindInterfaceInfo::SearchInterfaceForMatchingSensors(Zelka::SensorCollection& sensors, int& remaining)
{
    remaining = int(mSensorsToFind.size());
    int found = 0;
    for (ZHWMFindSensorInfo& record : mSensorsToFind) {
        const int index = record.FindIndexOfSensorMatch(sensors, true);
        if (index >= 0) {
            sensors.remove(index);
            --remaining;
            ++found;
        }
    }
    return found;
}

// Pairs records with sensors that a new interface already reports. Matched records are skipped,
// and hits are removed from a local collection so that each sensor is used once.
int ZHWMFindInterfaceInfo::SearchInterfaceForMatchingSensorsPostCreation(Zelka::IInterface* hardwareInterface)
{
    Zelka::SensorCollection sensors = hardwareInterface ? hardwareInterface->GetSensors() : Zelka::SensorCollection();
    if (sensors.isEmpty())
        return 0;
    int found = 0;
    for (ZHWMFindSensorInfo& record : mSensorsToFind) {
        if (record.mBestMatch)
            continue;
        const int index = record.FindIndexOfSensorMatch(sensors, true);
        if (index >= 0) {
            sensors.remove(index);
            ++found;
        }
    }
    return found;
}

// Makes the interface and polls it before looking for sensors, so that connected ones can be
// matched rather than created again. For types that are not wireless, the caller creates the
// missing sensors afterwards. A failed creation leaves mBestMatch untouched.
Zelka::IInterface* ZHWMFindInterfaceInfo::CreateInterface(IHardwareConstructor* constructor, ZHardwareMapper& mapper)
{
    if (!constructor)
        return nullptr;
    Zelka::IInterface* created = constructor->CreateInterface(mType, mSubType);
    if (!created)
        return nullptr;
    created->PollForConnections();
    SearchInterfaceForMatchingSensorsPostCreation(created);
    if (IsWireless(mType)) {
        if (mType == ZData::InterfaceType::WirelessActuna) {
            // Has to be set early here, because CreateMissingInterfaceSensors takes its channels
            // from mBestMatch.
            mBestMatch = created;
            CreateMissingInterfaceSensors(constructor, mapper);
        }
        ValidateInterfaceSensorsAndMeasurements(created);
        ValidateInterfaceOutputs(created);
    }
    mBestMatch = created;
    return created;
}

void ZHWMFindInterfaceInfo::FindSensorInterfaceChannels(Zelka::IInterface* hardwareInterface, ChannelMap& digital,
                                                        ChannelMap& analog, ChannelMap& wired) const
{
    if (!hardwareInterface)
        return;
    // The limit applies to digital and analog channels separately, while Trelis channels have
    // none. On a HaldaUniversal, a third JXAnalog channel with a new id is left out.
    const size_t olderLimit = hardwareInterface->GetInterfaceType() == ZData::InterfaceType::HaldaUniversal ? 2 : 4;
    for (Zelka::IInterfaceChannel* channel : hardwareInterface->Channels()) {
        if (!channel)
            continue;
        const Zelka::ChannelType::Enum kind = channel->GetChannelType();
        if (kind == Zelka::ChannelType::JXDigital && digital.size() < olderLimit)
            digital[channel->GetChannelID()] = channel;
        else if (kind == Zelka::ChannelType::JXAnalog && analog.size() < olderLimit)
            analog[channel->GetChannelID()] = channel;
        else if (kind == Zelka::ChannelType::Trelis)
            wired[channel->GetChannelID()] = channel;
    }
}

// std::map iterates in ascending key order, so this gives the lowest free id: with 1 occupied and
// 2 and 3 free, the answer is 2. It returns -1 if no channel is free.
int ZHWMFindInterfaceInfo::FindAvailableChannelIndex(const ChannelMap& channels)
{
    for (const auto& entry : channels) {
        if (entry.second && !entry.second->GetSensor())
            return entry.first;
    }
    return -1;
}

// Works in two passes. The first tries each unmatched record on its saved channel; the second
// places what is left on another channel of the same kind, or without an interface. Trying saved
// channels first keeps a displaced sensor from taking one that a later record still wants.
int ZHWMFindInterfaceInfo::CreateMissingInterfaceSensors(IHardwareConstructor* constructor, ZHardwareMapper& mapper)
{
    ChannelMap digital;
    ChannelMap analog;
    ChannelMap wired;
    bool mapped = false;
    int matched = 0;
    int created = 0;
    bool incomplete = false;
    for (ZHWMFindSensorInfo& record : mSensorsToFind) {
        if (record.mBestMatch) {
            ++matched;
            continue;
        }
        // The channels are collected once, and only when an unmatched record turns up. The second
        // pass can rely on the maps, since it runs only after such a record.
        if (!mapped) {
            FindSensorInterfaceChannels(mBestMatch, digital, analog, wired);
            mapped = true;
        }
        const ChannelMap* map = MapWith(record.mChannel, digital, analog, wired);
        // at() cannot throw here, because MapWith returned a map that contains this id.
        Zelka::IInterfaceChannel* channel = map ? map->at(record.mChannel) : nullptr;
        if (channel && !channel->GetSensor() && record.CreateSensor(mBestMatch, constructor, mapper, record.mChannel))
            ++created;
        if (!record.mBestMatch)
            incomplete = true;
    }
    if (incomplete) {
        for (ZHWMFindSensorInfo& record : mSensorsToFind) {
            if (record.mBestMatch)
                continue;
            const ChannelMap* map = MapWith(record.mChannel, digital, analog, wired);
            Zelka::ISensor* sensor = nullptr;
            if (map) {
                const int free = FindAvailableChannelIndex(*map);
                // With no free channel of that kind, the sensor is created without an interface
                // and with channel -1, and still counts as created.
                sensor = free >= 0 ? record.CreateSensor(mBestMatch, constructor, mapper, free)
                                   : record.CreateSensor(nullptr, constructor, mapper, -1);
                if (sensor)
                    ++created;
            }
            // Last resort for an unknown channel or a failed attempt. These sensors are not added
            // to created, so one of them among three records gives at most 2 and the validation
            // below is skipped.
            if (!map || !sensor)
                record.CreateSensor(nullptr, constructor, mapper, 0);
        }
    }
    if (mBestMatch && matched + created == int(mSensorsToFind.size())
        && ValidateInterfaceSensorsAndMeasurements(mBestMatch))
        ValidateInterfaceOutputs(mBestMatch);
    return created;
}

// CreateOutput leaves mBestMatch alone, so validation runs over the whole interface once matched
// and created together cover every record. With two records, one matched and one failed, 1 is not
// 2 and validation is skipped.
int ZHWMFindInterfaceInfo::CreateMissingInterfaceOutputs(IHardwareConstructor* constructor)
{
    int matched = 0;
    int created = 0;
    for (ZHWMFindOutputInfo& record : mOutputsToFind) {
        if (record.mBestMatch) {
            ++matched;
            continue;
        }
        if (constructor && mBestMatch && record.CreateOutput(mBestMatch, constructor))
            ++created;
    }
    if (matched + created == int(mOutputsToFind.size()) && mBestMatch)
        ValidateInterfaceOutputs(mBestMatch);
    return created;
}

// Settles accessories first, then walks the interface records and either fills gaps in a matched
// one, creates a new one or looks for loose sensors. Only records settled by creation are erased;
// the rest stay in the maps.
int ZHardwareMatcher::CreateRemainingInterfaces(Zelka::InterfaceCollection&, Zelka::SensorCollection& sensors,
                                                ZHardwareMapper& mapper, int& sensorsCreated, int& outputsCreated)
{
    sensorsCreated = 0;
    outputsCreated = 0;
    int settled = 0;
    if (!mHardwareConstructor)
        return 0;

    for (auto it = mAccessoriesToFind.begin(); it != mAccessoriesToFind.end();) {
        ZHWMFindAccessoryInfo& record = it->second;
        Zelka::IInterface* mapped = mapper.GetMappedInterface(record.mEUID);
        Zelka::IInterface* answer = nullptr;
        // An interface already mapped for this id is reused only if its accessory type is zero.
        // Otherwise CreateAccessory works on the record's own match or makes a new interface.
        if (!mapped || int(mapped->GetAccessoryDeviceType()) != 0)
            answer = record.CreateAccessory(mHardwareConstructor);
        else
            answer = record.CreateAccessoryIfNecessary(mapped, mHardwareConstructor);
        if (!answer) {
            ++it;
            continue;
        }
        record.mBestMatch = answer;
        record.MapEUIDToBestMatchInfo(mapper, true);
        // Copied because the erase on the next line destroys the record that holds it.
        const ExperimentUID id = record.mEUID;
        it = mAccessoriesToFind.erase(it);
        ++settled;
        const auto found = mInterfacesToFind.find(id);
        // The accessory's interface also fulfils the interface record of the same id if type and
        // sub-type agree. Erasing that record keeps the loop below from creating a second
        // interface.
        if (found != mInterfacesToFind.end() && found->second.mType == answer->GetInterfaceType()
            && found->second.mSubType == answer->GetSubType()) {
            found->second.mBestMatch = answer;
            found->second.MapEUIDToBestMatchInfo(mapper, sensors, false);
            mInterfacesToFind.erase(found);
        }
    }

    for (auto it = mInterfacesToFind.begin(); it != mInterfacesToFind.end();) {
        ZHWMFindInterfaceInfo& record = it->second;
        const bool wireless = IsWireless(record.mType);
        const bool unsupported = IsUnsupported(record.mType);
        const bool actuna = record.mType == ZData::InterfaceType::WirelessActuna;
        bool create = false;
        if (!record.mOutputsToFind.empty()) {
            if (record.mBestMatch) {
                // Missing sensors are added to a matched interface only if it is a WirelessActuna
                // or not wireless at all.
                if (!record.HasAllSensorsMatched() && (actuna || !wireless))
                    sensorsCreated += record.CreateMissingInterfaceSensors(mHardwareConstructor, mapper);
                outputsCreated += record.CreateMissingInterfaceOutputs(mHardwareConstructor);
                // The outputs made here get their live ids as on the create path.
                for (ZHWMFindOutputInfo& output : record.mOutputsToFind) {
                    // Outputs that already have a map entry keep it; only the others are mapped as
                    // created.
                    if (output.mBestMatch && !mapper.mOutputMap.count(output.mEUID))
                        output.MapEUIDToBestMatchInfo(mapper, true);
                }
            } else if (unsupported) {
                MatchError.Raise(*this, ZHardwareMatcherErrorEventArgs(0, record.mType));
                OnInterfaceUnsupported(record);
            } else {
                create = true;
            }
        } else if (record.mBestMatch && actuna) {
            // Tested before the general wireless branch, which would otherwise create another
            // interface for an Actuna that is already matched.
            sensorsCreated += record.CreateMissingInterfaceSensors(mHardwareConstructor, mapper);
        } else if (wireless && !unsupported) {
            create = true;
        } else if (!record.mSensorsToFind.empty()) {
            int remaining = 0;
            // Without outputs, a type that is not wireless gets no new interface here: its sensors
            // are taken from the shared pool first, and only a shortfall leads to creation.
            if (record.SearchInterfaceForMatchingSensors(sensors, remaining) > 0)
                record.MapEUIDToBestMatchInfo(mapper, sensors, false);
            if (!wireless && remaining > 0)
                sensorsCreated += record.CreateMissingInterfaceSensors(mHardwareConstructor, mapper);
        }
        if (!create) {
            ++it;
            continue;
        }
        Zelka::IInterface* created = record.CreateInterface(mHardwareConstructor, mapper);
        if (!created) {
            ++it;
            continue;
        }
        MatchCreate.Raise(*this, ZHardwareMatcherCreateEventArgs(0, created->GetInterfaceType(),
                                                                 created->GetInterfaceEUID()));
        // Wireless types are skipped because CreateInterface has already dealt with their sensors.
        if (!wireless)
            record.CreateMissingInterfaceSensors(mHardwareConstructor, mapper);
        outputsCreated += record.CreateMissingInterfaceOutputs(mHardwareConstructor);
        // Runs after sensors and outputs have been made, so that their matches can be mapped too,
        // and before the erase destroys the record.
        record.MapEUIDToBestMatchInfo(mapper, sensors, true);
        it = mInterfacesToFind.erase(it);
        ++settled;
    }
    return settled;
}
