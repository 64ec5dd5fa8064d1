/*
 * Turns a plugged-in adapter or a port of the universal interface into a concrete sensor. Analog
 * requests create the sensor directly on one channel and then set its gain. Digital requests first
 * read the timer's datasheet for its number of inputs, work out a start position from where probes
 * are plugged in, and meet in AdaptDigitalSensor, which picks the channels and creates the timer.
 * When an adapter record is involved, that step also updates the shared record list mSensors: it
 * links adapter and timer, marks other four-input adapters and drops unused two-input ones.
 */
#include "hardware/TorvuLibShim.h"

#include "Catalogue/DatasheetManager.h"
#include "Enumerations/ZSensorID.h"
#include "Zelka/IInterface.h"
#include "Zelka/IInterfaceChannel.h"
#include "Zelka/ISensor.h"

#include <QDomDocument>
#include <QDomElement>
#include <QStringList>

namespace {

using ZData::SensorID;

// The timer's datasheet; a null element when the catalogue has none.
QDomElement TimerDatasheet(QDomDocument& document, int timerId)
{
    // The element is hung into the caller's document, so the tree it belongs to outlives this
    // function.
    QDomElement element = document.createElement(QStringLiteral("Sensor"));
    document.appendChild(element);
    DatasheetManager* datasheets = DatasheetManager::instance();
    if (!datasheets || !datasheets->GetDatasheet(timerId, element))
        return QDomElement();
    return element;
}

int NumInputs(const QDomElement& datasheet)
{
    // A null element also yields the default, so a timer without datasheet counts as having one
    // input. Text that is not a number gives 0, and AdaptDigitalSensor then ends without a sensor
    // because no channel is chosen.
    return datasheet.attribute(QStringLiteral("NumInputs"), QStringLiteral("1")).toInt();
}

Zelka::ISensor* CreateSensor(Zelka::IInterface* interface, const Zelka::InterfaceChannelCollection& channels,
                             int sensorId)
{
    if (!interface || channels.isEmpty())
        return nullptr;
    return interface->AddSensor(channels, sensorId, false, false);
}

// The sensor the channel creates on itself; null when it refuses.
Zelka::ISensor* CreateSensorOnChannel(Zelka::IInterfaceChannel* channel, int sensorId)
{
    return channel && channel->AddSensor(sensorId) ? channel->GetSensor() : nullptr;
}

} // namespace

// True does not prove that a sensor was created: without a wired digital interface, or without
// inputs on the adapter, the answer is true and newSensorEUID keeps the value the caller passed
// in.
bool TorvuLibShim::AdaptSensor(VLSSensor* adapter, int sensorId, int gainValue, bool useLaserSwitch,
                               ExperimentUID& newSensorEUID)
{
    if (!adapter || !adapter->mSensor)
        return false;
    const int adapterId = adapter->mSensor->GetSensorID();
    if (SensorID::IsConfigurableDigitalAdapter(adapterId)) {
        const int timerId = MeridelTimerIDFromOstraTimerID(sensorId);
        Zelka::IInterface* digital = GetTrelisDigitalInterface();
        if (!digital)
            return true;
        QDomDocument document;
        const int numInputs = NumInputs(TimerDatasheet(document, timerId));
        QVector<int> positions;
        Zelka::InterfaceChannelCollection inputs =
            GetDigitalAdapterChannels(digital, adapter->mSensor, positions, numInputs > 2);
        if (inputs.isEmpty())
            return true;

        int start = 0;
        bool pending = false;
        // The laser switch applies only to a one-input timer with a probe in the fourth input of a
        // four-input adapter. Any other combination goes through the search for the first
        // connected input.
        if (SensorID::IsFourInputDigitalAdapter(adapterId) && useLaserSwitch && inputs.size() == 4
            && inputs.at(3)->IsChannelConnected() && numInputs == 1) {
            start = positions.at(3);
        } else {
            // Only a one-input timer follows the probe: with inputs at list positions 4 and 5 and
            // a probe in the second, detected is 1 and start becomes 5. Timers with more inputs
            // start at 0 and need no pending entry, even when nothing is plugged in.
            int detected = -1;
            for (int i = 0; i < inputs.size() && detected < 0; ++i) {
                if (inputs.at(i)->IsChannelConnected())
                    detected = i;
            }
            if (detected >= 0)
                start = numInputs == 1 ? positions.at(detected) : 0;
            else
                pending = numInputs == 1;
        }
        const bool created =
            AdaptDigitalSensor(digital, adapter, timerId, inputs, start, useLaserSwitch, newSensorEUID);
        // The timer moves to the input where the probe shows up.
        if (pending && !mPendingDigitalAdapters.contains(adapter))
            mPendingDigitalAdapters.append(adapter);
        return created;
    }
    if (adapterId == SensorID::AnalogAdapter) {
        const Zelka::InterfaceChannelCollection inputs = adapter->mSensor->GetInputChannels();
        if (inputs.isEmpty())
            return true;
        Zelka::ISensor* created = CreateSensorOnChannel(inputs.first(), sensorId);
        if (!created)
            return false;
        newSensorEUID = created->GetUniqueID();
        // The result is ignored on purpose of the return value: a sensor without gain settings
        // still counts as adapted.
        SetAnalogSensorGain(created, gainValue);
        return true;
    }
    return false;
}

// Ids 98 and 99 stand for list positions 2 and 3 of the analog interface, 198 for the digital
// port. Any other id also fetches the digital interface but ends with false, since its position
// stays -1.
bool TorvuLibShim::AdaptSensor(int channelId, int sensorId, int gainValue, ExperimentUID& newSensorEUID)
{
    Zelka::IInterface* interface =
        (channelId == 98 || channelId == 99) ? GetAnalogInterface(false) : GetDigitalInterface(false);
    if (!interface)
        return false;
    Zelka::InterfaceChannelCollection channels = interface->Channels();
    if (channelId == 198) {
        // The digital port is list positions 6 and 7.
        if (channels.size() <= 7)
            return false;
        const int timerId = MeridelTimerIDFromOstraTimerID(sensorId);
        QDomDocument document;
        const int numInputs = NumInputs(TimerDatasheet(document, timerId));
        int start = 6;
        // The second position is used only when it alone has a probe. With probes in both, or in
        // neither, a one-input timer starts at 6.
        if (numInputs == 1 && channels.at(7)->IsChannelConnected() && !channels.at(6)->IsChannelConnected())
            start = 7;
        return AdaptDigitalSensor(interface, nullptr, timerId, channels, start, false, newSensorEUID);
    }
    int position = -1;
    if (channelId == 98)
        position = 2;
    else if (channelId == 99)
        position = 3;
    if (position < 0 || position >= channels.size())
        return false;
    Zelka::ISensor* created = CreateSensorOnChannel(channels.at(position), sensorId);
    if (!created)
        return false;
    newSensorEUID = created->GetUniqueID();
    SetAnalogSensorGain(created, gainValue);
    return true;
}

// Channels are picked in up to three attempts, each made only while chosen is empty: the photogate
// layout of a four-input adapter, three connected free channels, then free channels in list order
// whether connected or not. newSensorEUID is written only on success.
bool TorvuLibShim::AdaptDigitalSensor(Zelka::IInterface* digitalInterface, VLSSensor* adapter, int timerId,
                                      Zelka::InterfaceChannelCollection& channels, int start, bool useLaserSwitch,
                                      ExperimentUID& newSensorEUID)
{
    QDomDocument document;
    const QDomElement datasheet = TimerDatasheet(document, timerId);
    const int numInputs = NumInputs(datasheet);
    Zelka::InterfaceChannelCollection chosen;
    Zelka::ISensor* partner = nullptr;
    Zelka::ISensor* adapterSensor = adapter ? adapter->mSensor : nullptr;

    // The return value is not needed, because a failed attempt leaves chosen empty and partner
    // null.
    if (adapterSensor && SensorID::IsFourInputDigitalAdapter(adapterSensor->GetSensorID()) && !useLaserSwitch)
        GetPholexTimerChannels(adapterSensor, datasheet, channels, numInputs, chosen, &partner);
    if (numInputs == 3 && chosen.isEmpty()) {
        Zelka::InterfaceChannelCollection detected;
        for (int i = qMax(start, 0); i < channels.size() && detected.size() < 3; ++i) {
            Zelka::IInterfaceChannel* channel = channels.at(i);
            if (channel && !channel->GetSensor() && channel->IsChannelConnected())
                detected.append(channel);
        }
        // All three or none: with two connected channels the finds are dropped and the general
        // search below decides.
        if (detected.size() == 3)
            chosen = detected;
    }
    if (chosen.isEmpty()) {
        for (Zelka::IInterfaceChannel* channel : channels) {
            if (chosen.size() >= numInputs)
                break;
            if (channel && channel->GetChannelID() >= start && !channel->GetSensor())
                chosen.append(channel);
        }
        // Too few free inputs: no timer on part of them.
        if (chosen.size() < numInputs)
            return false;
    }

    Zelka::ISensor* created = CreateSensor(digitalInterface, chosen, timerId);
    if (!created)
        return false;

    if (adapter) {
        VLSSensor* partnerRecord = partner ? GetSensorFromSensorEUID(partner->GetUniqueID()) : nullptr;
        // An adapter that is already linked keeps its timer and state. Otherwise the link depends
        // on mSensors already holding a record of the new sensor; without one, adapter and partner
        // stay unchanged.
        if (!adapter->mLinkedSensor) {
            VLSSensor* timer = nullptr;
            for (VLSSensor* record : qAsConst(mSensors)) {
                if (record->mSensor == created) {
                    timer = record;
                    break;
                }
            }
            if (timer) {
                // State 1 marks the adapter that carries the timer, 2 the partner that lent an
                // input, and 3, set below, the remaining four-input adapters.
                adapter->mAdapterState = 1;
                adapter->mLinkedSensor = timer;
                if (partnerRecord) {
                    partnerRecord->mAdapterState = 2;
                    partnerRecord->mLinkedSensor = timer;
                }
            }
        }
        // Records to delete are gathered first, so that none is destroyed while mSensors is being
        // walked.
        QList<VLSSensor*> unlinked;
        for (VLSSensor* record : qAsConst(mSensors)) {
            if (!record->mSensor || record == adapter)
                continue;
            const int id = record->mSensor->GetSensorID();
            if (SensorID::IsFourInputDigitalAdapter(id) && record != partnerRecord)
                record->mAdapterState = 3;
            else if (SensorID::IsTwoInputDigitalAdapter(id) && !record->mLinkedSensor)
                unlinked.append(record);
        }
        for (VLSSensor* record : qAsConst(unlinked))
            DeleteRecord(record);
    }
    newSensorEUID = created->GetUniqueID();
    return true;
}

// Chosen must arrive empty, because its size is compared with numInputs at the end. More than
// three inputs cannot be met, as only the first three adapter inputs are considered.
bool TorvuLibShim::GetPholexTimerChannels(Zelka::ISensor* adapter, QDomElement const& datasheet,
                                          Zelka::InterfaceChannelCollection const& channels, int numInputs,
                                          Zelka::InterfaceChannelCollection& chosen, Zelka::ISensor** partner)
{
    if (partner)
        *partner = nullptr;
    const QStringList pholex =
        datasheet.attribute(QStringLiteral("PholexChannels")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    // One flag for each of the first three inputs. A two-input timer with "PholexChannels" of
    // "0,2" uses the first and third, with "0,1" the first and second; a one-input timer with "2"
    // uses the third alone.
    bool use[3] = {true, false, false};
    if (numInputs >= 3) {
        use[1] = use[2] = true;
    } else if (numInputs == 2) {
        if (pholex.size() == 2 && pholex.at(1).trimmed() == QLatin1String("2"))
            use[2] = true;
        else
            use[1] = true;
    } else if (numInputs == 1 && pholex.size() == 1 && pholex.at(0).trimmed() == QLatin1String("2")) {
        use[0] = false;
        use[2] = true;
    }

    if (channels.size() > numInputs) {
        for (int position = 0; position < 2; ++position) {
            if (use[position])
                chosen.append(channels.at(position));
        }
        if (use[2] && channels.size() > 2) {
            Zelka::IInterfaceChannel* third = channels.at(2);
            // An unplugged third input is replaced by the first channel in list order that belongs
            // to a different four-input adapter. If there is none, the adapter's own third input
            // is used and partner stays null.
            if (!third->IsChannelConnected()) {
                // Borrow the first input of another four-input adapter.
                Zelka::IInterface* digital = GetTrelisDigitalInterface();
                const Zelka::InterfaceChannelCollection all = digital ? digital->Channels() : channels;
                for (Zelka::IInterfaceChannel* channel : all) {
                    int position = 0;
                    Zelka::ISensor* owner = channel ? channel->GetDigitalAdapter(position) : nullptr;
                    if (owner && owner != adapter && SensorID::IsFourInputDigitalAdapter(owner->GetSensorID())) {
                        third = channel;
                        if (partner)
                            *partner = owner;
                        break;
                    }
                }
            }
            chosen.append(third);
        }
    }
    if (chosen.size() == numInputs)
        return true;
    // A partial choice is discarded together with the partner, so the caller can start its next
    // attempt from an empty list and links no adapter that lent nothing.
    chosen.clear();
    if (partner)
        *partner = nullptr;
    return false;
}
