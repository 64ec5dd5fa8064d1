/*
 * Finds the sensor that can run a melt temperature or GM counter profile, hands the profile to
 * that sensor's interface, and puts an analog sensor on a channel. The Get calls fill a null id,
 * and the Set and Resume calls resolve that id again through the shim's records, so a sensor that
 * has gone in between yields false. AssignAnalogSensor does not use the records but walks the
 * interfaces of the hardware layer.
 */
#include "hardware/TorvuLibShim.h"

#include "Enumerations/ZSensorID.h"
#include "Hardware/TorvuHardware.h"
#include "Zelka/IInterface.h"
#include "Zelka/IInterfaceChannel.h"
#include "Zelka/ISensor.h"
#include "Zelka/IZelka.h"

namespace {

// The interface of the record's sensor; null when the record, its sensor or the interface is missing.
Zelka::IInterface* ProfileInterface(TorvuLibShim& shim, ExperimentUID const& sensorEUID)
{
    VLSSensor* record = shim.GetSensorFromSensorEUID(sensorEUID);
    Zelka::ISensor* sensor = record ? record->mSensor : nullptr;
    return sensor ? sensor->GetInterface() : nullptr;
}

// Fills a null id with the first record's sensor that the test accepts.
template <typename Accepts>
bool FindProfileSensor(TorvuLibShim& shim, ExperimentUID& sensorEUID, Accepts accepts)
{
    // An id that is already set is only looked up. The test is not applied to it, so true means
    // that the sensor exists, not that it is of the wanted kind.
    if (!sensorEUID.isNull()) {
        VLSSensor* record = shim.GetSensorFromSensorEUID(sensorEUID);
        return record && record->mSensor;
    }
    // A copy: the list may change under the hardware events the caller raises later.
    const QList<VLSSensor*> records = shim.mSensors;
    for (VLSSensor* record : records) {
        Zelka::ISensor* sensor = record->mSensor;
        Zelka::IInterface* interface = sensor ? sensor->GetInterface() : nullptr;
        if (interface && accepts(*sensor, *interface)) {
            sensorEUID = sensor->GetUniqueID();
            return true;
        }
    }
    return false;
}

} // namespace

bool TorvuLibShim::GetMeltTempSensor(ExperimentUID& sensorEUID)
{
    return FindProfileSensor(*this, sensorEUID, [](Zelka::ISensor&, Zelka::IInterface& interface) {
        return interface.GetInterfaceType() == ZData::InterfaceType::WirelessMeltTemperature;
    });
}

bool TorvuLibShim::SetMeltTempProfile(ExperimentUID const& sensorEUID, QString const& profile)
{
    Zelka::IInterface* interface = ProfileInterface(*this, sensorEUID);
    if (!interface)
        return false;
    // The last step is closed as well: "a;b" is sent as "a;b;", while an empty profile stays
    // empty.
    QString steps = profile;
    if (!steps.isEmpty() && !steps.endsWith(QLatin1Char(';')))
        steps.append(QLatin1Char(';'));
    return interface->SetMeltTempProfile(steps);
}

bool TorvuLibShim::ResumeMeltTempProfile(ExperimentUID const& sensorEUID)
{
    Zelka::IInterface* interface = ProfileInterface(*this, sensorEUID);
    return interface && interface->ResumeMeltTempProfile();
}

bool TorvuLibShim::GetGMCounterSensor(ExperimentUID& sensorEUID)
{
    return FindProfileSensor(*this, sensorEUID, [](Zelka::ISensor& sensor, Zelka::IInterface&) {
        return sensor.GetSensorID() == ZData::SensorID::GMCounter;
    });
}

bool TorvuLibShim::SetGMCounterProfile(ExperimentUID& sensorEUID, int mode, double first, double second)
{
    Zelka::IInterface* interface = ProfileInterface(*this, sensorEUID);
    if (!interface)
        return false;
    // Mode 1 ignores the second value: 400 and 900 go out as false, 400, 400. Any mode other than
    // 0 and 1 sends true with both values.
    if (mode == 0)
        return interface->SetGMCounterProfile(false, 0.0, 0.0);
    if (mode == 1)
        return interface->SetGMCounterProfile(false, first, first);
    return interface->SetGMCounterProfile(true, first, second);
}

void TorvuLibShim::AssignAnalogSensor(int interfaceType, int channelIndex, int sensorID)
{
    Zelka::IZelka* hardware = Zelka::Hardware();
    // A negative position names no channel.
    if (!hardware || channelIndex < 0)
        return;
    for (Zelka::IInterface* interface : hardware->GetInterfaces()) {
        if (!interface || int(interface->GetInterfaceType()) != interfaceType)
            continue;
        const Zelka::InterfaceChannelCollection channels = interface->Channels();
        // The index is a position in the channel list, not a channel id. An interface with too few
        // channels is passed over, and the first one that has the position ends the search.
        if (channels.size() <= channelIndex)
            continue;
        Zelka::IInterfaceChannel* channel = channels.at(channelIndex);
        if (!channel)
            return;
        Zelka::ISensor* current = channel->GetSensor();
        // An occupied channel is left as it is: a different sensor there only gets the wanted id
        // reported as unconnected, and the same sensor needs nothing.
        if (!current) {
            channel->AddSensor(sensorID);
        } else if (current->GetSensorID() != sensorID) {
            if (TorvuHardware* torvu = TorvuHardware::Instance())
                torvu->AddUnconnectedSensor(sensorID);
        }
        return;
    }
}
