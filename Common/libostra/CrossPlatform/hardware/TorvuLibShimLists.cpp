/*
 * Gathers the lists and lookup tables that the rest of the shim draws on: free ports of connected
 * interfaces, associated sensors, adapters waiting for a choice, and conversions of timer and
 * measurement type ids. The list builders write into a JSON reply with its own allocator. Adapter
 * handling spans several calls: InitializeSensors reports adapters until they are linked or
 * dismissed, and DismissAdapterSensor sets the flag it reads. The id conversions aren't exact
 * inverses, so an id sent both ways may come back changed.
 */
#include "hardware/TorvuLibShim.h"
#include "request/JSONText.h"

#include "request/JSONDocument.h"

#include "Enumerations/ZSensorID.h"
#include "Zelka/IInterface.h"
#include "Zelka/IInterfaceChannel.h"
#include "Zelka/ISensor.h"
#include "Zelka/IZelka.h"

#include "Threads/ZMutex.h"

using JSONText::Text;

namespace {

using Allocator = rapidjson::Document::AllocatorType;

// Dereferences the interface, so the caller has to rule out null first.
bool IsConnectedUniversalInterface(Zelka::IInterface* interface)
{
    return interface->GetInterfaceType() == ZData::InterfaceType::HaldaUniversal && interface->IsConnectedToHardware();
}


} // namespace

// Wraps the channel arrays in an object of their own and stores it as "result"; the other overload
// adds them to an object the caller already has.
void TorvuLibShim::CheckHardwareChannels(bool checkDigital, bool checkAnalog, JSONDocument& reply)
{
    rapidjson::Value result(rapidjson::kObjectType);
    CheckHardwareChannels(checkDigital, checkAnalog, result, reply.GetAllocator());
    reply.AddMember("result", result, reply.GetAllocator());
}

void TorvuLibShim::CheckHardwareChannels(bool checkDigital, bool checkAnalog, rapidjson::Value& object,
                                         Allocator& allocator)
{
    rapidjson::Value digital(rapidjson::kArrayType);
    rapidjson::Value analog(rapidjson::kArrayType);
    // With no digital plugin counted, the ports aren't scanned, but "digitalChannels" is still
    // written as an empty array.
    const bool digitalPart = checkDigital && mDigitalPluginCount != 0;
    Zelka::IZelka* hardware = Zelka::Hardware();
    // The lock is taken only when there is something to scan, and it covers the walk over all
    // interfaces.
    if ((digitalPart || checkAnalog) && hardware) {
        ZMutexLocker lock(&mMutex);
        for (Zelka::IInterface* interface : hardware->GetInterfaces()) {
            if (!interface || !IsConnectedUniversalInterface(interface))
                continue;
            const Zelka::InterfaceChannelCollection channels = interface->Channels();
            // The index restarts at 98 for each interface, so with several interfaces it takes the
            // channelIdString to tell ports apart.
            if (checkAnalog) {
                // An occupied first port still moves the second to 99.
                int index = 98;
                // A port that isn't visible as an analog channel is passed over before the index
                // moves. If channel 2 is hidden, channel 3 therefore gets 98; if channel 2 is
                // visible but occupied, channel 3 gets 99.
                for (Zelka::IInterfaceChannel* port : channels) {
                    if (!port || (port->GetChannelID() != 2 && port->GetChannelID() != 3)
                        || !port->IsVisibleAnalogChannel())
                        continue;
                    if (!port->GetSensor()) {
                        rapidjson::Value entry(rapidjson::kObjectType);
                        entry.AddMember("channelIdString", Text(port->GetUniqueIDString(), allocator), allocator);
                        entry.AddMember("analogChIndex", index, allocator);
                        analog.PushBack(entry, allocator);
                    }
                    ++index;
                }
            }
            if (digitalPart) {
                // The digital port is offered once, as the two-input adapter.
                int index = 198;
                for (Zelka::IInterfaceChannel* port : channels) {
                    if (!port || port->GetChannelID() != 6 || port->GetSensor())
                        continue;
                    rapidjson::Value entry(rapidjson::kObjectType);
                    entry.AddMember("channelIdString", Text(port->GetUniqueIDString(), allocator), allocator);
                    entry.AddMember("digitalChIndex", index, allocator);
                    entry.AddMember("channelID", index, allocator);
                    entry.AddMember("sensorId", int(ZData::SensorID::TwoInputDigitalAdapter), allocator);
                    digital.PushBack(entry, allocator);
                    ++index;
                }
            }
        }
    }
    // The arrays are written for whatever was asked, even if no hardware was found, so a caller
    // can rely on the member being there.
    if (checkDigital)
        object.AddMember("digitalChannels", digital, allocator);
    if (checkAnalog)
        object.AddMember("analogChannels", analog, allocator);
}

Zelka::SensorCollection TorvuLibShim::HardwareSensors()
{
    Zelka::IZelka* hardware = Zelka::Hardware();
    return hardware ? hardware->GetSensors() : Zelka::SensorCollection();
}

// SetArray discards what the value held before. The contents come from the reply's allocator, so
// the array must not outlive that reply. Sensors without associated sample rates get no entry.
void TorvuLibShim::GetAssociatedSensorList(rapidjson::Value& array, JSONDocument& reply)
{
    Allocator& allocator = reply.GetAllocator();
    array.SetArray();
    for (Zelka::ISensor* sensor : HardwareSensors()) {
        if (!sensor)
            continue;
        const Zelka::SensorCollection associated = sensor->GetSensorsWithAssociatedSampleRates();
        if (associated.isEmpty())
            continue;
        rapidjson::Value entry(rapidjson::kObjectType);
        entry.AddMember("sensorEUID", Text(sensor->GetUniqueID().toString(), allocator), allocator);
        rapidjson::Value ids(rapidjson::kArrayType);
        for (Zelka::ISensor* other : associated) {
            if (other)
                ids.PushBack(Text(other->GetUniqueID().toString(), allocator), allocator);
        }
        entry.AddMember("associatedSensors", ids, allocator);
        array.PushBack(entry, allocator);
    }
}

bool TorvuLibShim::SensorHasConfigurableChannel(Zelka::ISensor* sensor)
{
    if (!sensor)
        return false;
    const int id = sensor->GetSensorID();
    return ZData::SensorID::IsConfigurableAdapter(id);
}

// Some sensor kinds count as configurable by id alone. For the rest the sensor's own abilities
// decide: zeroing on start, changing sign or gain settings.
bool TorvuLibShim::SensorHasConfigurableProperty(Zelka::ISensor* sensor)
{
    if (!sensor)
        return false;
    using ZData::SensorID;
    const int id = sensor->GetSensorID();
    if (SensorID::IsBlockOxygenProbe(id) || id == SensorID::TextOxygenProbe || SensorID::IsRotarySensor(id)
        || SensorID::IsDistanceSensor(id) || id == SensorID::TDSSensor || id == SensorID::MagneticFieldSensor
        || id == SensorID::AlwaysConfigurableSensor)
        return true;
    return sensor->SupportsZeroOnStart() || sensor->HasChangeSign() || sensor->HasGainSettings();
}

bool TorvuLibShim::SensorIsCalibratable(Zelka::ISensor* sensor)
{
    return sensor && ZData::SensorID::IsCalibratable(sensor->GetSensorID());
}

// The converter is called for what it writes to timerType, and its return value is dropped. This
// happens before the test, so timerType may be changed even when the answer is false. Timer 10 is
// a timer but not a configurable one.
bool TorvuLibShim::IsConfigurableTimerSensor(int sensorId, int& timerType)
{
    OstraSensorIDFromMeridelSensorID(sensorId, timerType);
    return IsTimerSensor(sensorId) && sensorId != ZData::SensorID::Timer(10);
}

// Accepts timers 1 to 11, 18 and 19 and leaves any other id to the UK timer test.
bool TorvuLibShim::IsTimerSensor(int sensorId)
{
    using ZData::SensorID;
    return (sensorId >= SensorID::Timer(1) && sensorId <= SensorID::Timer(11)) || sensorId == SensorID::Timer(18)
           || sensorId == SensorID::Timer(19) || SensorID::IsUKTimer(sensorId);
}

// The type of "result" carries the answer: an array of the adapters still waiting for a choice or,
// if none are, a boolean that is true when any sensor record exists. A reader has to check the
// type first.
void TorvuLibShim::InitializeSensors(JSONDocument& reply)
{
    Allocator& allocator = reply.GetAllocator();
    rapidjson::Value waiting(rapidjson::kArrayType);
    for (VLSSensor* record : qAsConst(mSensors)) {
        if (!record->mSensor)
            continue;
        const int id = record->mSensor->GetSensorID();
        // A digital adapter linked to another sensor has already been given its role, so it no
        // longer waits.
        if (ZData::SensorID::IsConfigurableDigitalAdapter(id) && record->mLinkedSensor)
            continue;
        if (!ZData::SensorID::IsConfigurableAdapter(id))
            continue;
        if (record->mDismissed)
            continue;
        rapidjson::Value entry(rapidjson::kObjectType);
        entry.AddMember("sensorEUID", Text(record->mSensor->GetUniqueID().toString(), allocator), allocator);
        entry.AddMember("sensorId", record->mSensorId, allocator);
        if (record->mTimerType != 0)
            entry.AddMember("timerType", record->mTimerType, allocator);
        waiting.PushBack(entry, allocator);
    }
    if (!waiting.Empty())
        reply.AddMember("result", waiting, allocator);
    else
        reply.AddMember("result", !mSensors.isEmpty(), allocator);
}

// The flag makes InitializeSensors skip this adapter from now on. Returns false when no record has
// the id; the second argument is ignored.
bool TorvuLibShim::DismissAdapterSensor(ExperimentUID const& sensorEUID, bool)
{
    VLSSensor* record = GetSensorFromSensorEUID(sensorEUID);
    if (!record)
        return false;
    record->mDismissed = true;
    return true;
}

// Changes no state; it just accepts 198, the index CheckHardwareChannels gives to the first free
// digital port of an interface.
bool TorvuLibShim::DismissAdapterSensor(int channelId, bool)
{
    return channelId == 198;
}

// Accepts short timer numbers, the two application timer ids and ids already in the Meridel range,
// which pass through unchanged. A result of 0 means there is no such timer; number 9 has no case
// of its own.
int TorvuLibShim::MeridelTimerIDFromOstraTimerID(int timerId)
{
    using ZData::SensorID;
    if (timerId >= 1 && timerId <= 8)
        return SensorID::Timer(timerId);
    if (timerId == 10 || timerId == 11)
        return SensorID::Timer(timerId);
    if (timerId == 12 || timerId == SensorID::ApplicationTimer12)
        return SensorID::Timer(12);
    if (timerId == 13 || timerId == SensorID::ApplicationTimer13)
        return SensorID::Timer(13);
    if (timerId >= SensorID::TimerBase && timerId <= SensorID::TimerLast)
        return timerId;
    return 0;
}

// Timers 12 and 13 come back as those short numbers, not as the application ids that the opposite
// conversion also accepts. Timer 9 and anything outside the two ranges give 0.
int TorvuLibShim::OstraTimerIDFromMeridelTimerID(int sensorId)
{
    using ZData::SensorID;
    if (sensorId >= SensorID::Timer(1) && sensorId <= SensorID::Timer(8))
        return sensorId - SensorID::TimerBase;
    if (sensorId >= SensorID::Timer(10) && sensorId <= SensorID::Timer(13))
        return sensorId - SensorID::TimerBase;
    return 0;
}

// The assignment replaces whatever the vector held. Timers 12 and 13 are listed by their
// application ids.
void TorvuLibShim::GetAllOstraTimerIDs(QVector<int>& ids)
{
    ids = {ZData::SensorID::ApplicationTimer12, ZData::SensorID::ApplicationTimer13, 1, 2, 4, 5, 6, 7, 8, 10, 11};
}

// Ids 0 to 10 are shifted up by one because 0 means "none" on the Meridel side: 4 becomes 5. The
// shift uses up 11 for id 10, so 11 itself has no counterpart and gives 0. From 12 to 57 both
// schemes agree.
int TorvuLibShim::MeridelMeasTypeFromOstraMeasType(int type)
{
    if (type < 0)
        return 0;
    if (type <= 10)
        return type + 1;
    if (type == 11)
        return 0;
    if (type <= 57)
        return type;
    switch (type) {
    case 58:
        return 23;
    case 60:
        return 80;
    case 69:
        return 91;
    case 73:
    case 77:
    case 92:
    case 93:
        return type;
    case 78:
        return 62;
    case 80:
        return 67;
    default:
        return 0;
    }
}

// Undoes the shift, so 5 becomes 4. Type 0 gives -1 and an unlisted type gives -3, and both are
// negative, so the opposite conversion turns either into 0. Some cases work one way: 65 gives 25,
// but 25 converts back to 25.
int TorvuLibShim::OstraMeasTypeFromMeridelMeasType(int measurementType)
{
    const int t = measurementType;
    if (t == 0)
        return -1;
    if (t >= 1 && t <= 11)
        return t - 1;
    if ((t >= 12 && t <= 57) || t == 73 || t == 77 || t == 92 || t == 93)
        return t;
    switch (t) {
    case 62:
        return 78;
    case 65:
        return 25;
    case 66:
        return 17;
    case 67:
        return 80;
    case 80:
        return 60;
    case 91:
        return 69;
    default:
        return -3;
    }
}
