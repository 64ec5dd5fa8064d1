/*
 * Pairs the hardware a saved block program asks for with live hardware, in passes that grow less
 * strict. Requests come in through the Add calls or from XML; each becomes a record with its
 * criteria and, once found, a pointer to its live partner. FindMatchingHardware runs the exact,
 * close and best passes and then creation over shared lists of live interfaces and sensors. An
 * interface that is taken leaves its list, so later searches do not see it. Searching only marks
 * records; the MapEUIDToBestMatchInfo calls write the marks to the mapper, so marks of a failed
 * candidate must be cleared first.
 */
#include "blockcoding/ZHardwareMatcher.h"

#include "Zelka/IInterfaceChannel.h"
#include "Zelka/IMeasurement.h"
#include "Zelka/IOutput.h"
#include "Zelka/ISensor.h"
#include "Zelka/IZelka.h"

#include <QDomElement>

namespace {

// A missing attribute gives the caller's default, but text that is not a base-10 integer gives 0.
// With a default of -1, a channel that is left out reads as -1 and a channel of "abc" reads as 0.
int IntAttribute(const QDomElement& element, const QString& name, int missing = 0)
{
    if (!element.hasAttribute(name))
        return missing;
    bool ok = false;
    const int value = element.attribute(name).toInt(&ok, 10);
    return ok ? value : 0;
}

ExperimentUID IdAttribute(const QDomElement& element, const QString& name)
{
    return ExperimentUID(element.attribute(name));
}

bool IsWireless(ZData::InterfaceType::Enum type)
{
    return ZData::InterfaceType::IsWirelessSensorInterface(type);
}

// Takes out the first occurrence only and does nothing when the item is absent, so callers may
// pass an item that has already left the list.
template <typename T>
void RemoveFrom(QVector<T*>& list, T* item)
{
    const int index = list.indexOf(item);
    if (index >= 0)
        list.remove(index);
}

} // namespace

// ---- records ----

ZHWMFindSensorMeasInfo::ZHWMFindSensorMeasInfo(const QDomElement& element)
    : mEUID(IdAttribute(element, QStringLiteral("EUID"))), mID(IntAttribute(element, QStringLiteral("ID")))
{
}

// The list holds what is still free on one sensor. A hit sets the mark and leaves the removal to
// the caller, which needs the returned index for it. A miss leaves an earlier mark standing.
int ZHWMFindSensorMeasInfo::FindIndexOfMeasurementMatch(Zelka::MeasurementCollection& measurements)
{
    for (int i = 0; i < measurements.size(); ++i) {
        if (measurements[i] && measurements[i]->GetID() == mID) {
            mBestMatch = measurements[i];
            return i;
        }
    }
    return -1;
}

// Without a match nothing is written for the id, neither the mapping nor the created flag.
void ZHWMFindSensorMeasInfo::MapEUIDToBestMatchInfo(ZHardwareMapper& mapper, bool created)
{
    if (!mBestMatch)
        return;
    mapper.SetMeasurementMapping(mEUID, mBestMatch);
    mapper.SetDeviceWasCreated(mEUID, created);
}

ZHWMFindSensorInfo::ZHWMFindSensorInfo(const QDomElement& element)
    : mEUID(IdAttribute(element, QStringLiteral("EUID"))),
      mID(IntAttribute(element, QStringLiteral("ID"))),
      mChannel(IntAttribute(element, QStringLiteral("Channel"), -1))
{
}

bool ZHWMFindSensorInfo::AddSensorMeasurementToFind(const ZHWMFindSensorMeasInfo& measurement)
{
    mMeasurementsToFind.push_back(measurement);
    return true;
}

// Takes the first sensor with the wanted id whose channel and measurements also fit. The index is
// valid only until the list changes. On -1 an older mBestMatch stays, which is why records are
// cleared between candidates.
int ZHWMFindSensorInfo::FindIndexOfSensorMatch(Zelka::SensorCollection& sensors, bool checkChannel)
{
    for (int i = 0; i < sensors.size(); ++i) {
        Zelka::ISensor* sensor = sensors[i];
        if (!sensor || sensor->GetSensorID() != mID)
            continue;
        // A negative saved channel makes no demand, even with checkChannel set. Otherwise the
        // sensor must have exactly one input channel, with that id: a sensor that spans channels 1
        // and 2 fails a request for channel 1.
        if (checkChannel && mChannel >= 0) {
            const Zelka::InterfaceChannelCollection channels = sensor->GetInputChannels();
            if (channels.size() != 1 || !channels[0] || channels[0]->GetChannelID() != mChannel)
                continue;
        }
        // A request without measurements is settled by id and channel alone. With measurements,
        // each of them must be found on this sensor.
        if (!mMeasurementsToFind.empty() && !MapSensorMeasurements(sensor))
            continue;
        mBestMatch = sensor;
        return i;
    }
    return -1;
}

bool ZHWMFindSensorInfo::MapSensorMeasurements(Zelka::ISensor* sensor)
{
    if (!sensor)
        return false;
    // Matches left by an attempt on another sensor must not be mapped with this one.
    for (ZHWMFindSensorMeasInfo& record : mMeasurementsToFind)
        record.ClearBestMatch();
    // The working list loses each measurement that is used, so two records with the same ID need
    // two live measurements. Asking for 5 and 5 on a sensor with 5 and 7 finds the first and fails
    // on the second.
    Zelka::MeasurementCollection measurements = sensor->Measurements(true);
    for (ZHWMFindSensorMeasInfo& record : mMeasurementsToFind) {
        const int index = record.FindIndexOfMeasurementMatch(measurements);
        // Records matched before the failure keep their marks. They are not mapped while the
        // sensor itself has no match, and the next attempt clears them.
        if (index < 0)
            return false;
        measurements.remove(index);
    }
    return true;
}

void ZHWMFindSensorInfo::MapEUIDToBestMatchInfo(ZHardwareMapper& mapper, Zelka::SensorCollection& candidates,
                                                bool created)
{
    if (!mBestMatch)
        return;
    // The sensor leaves the shared list as it is mapped, so that no other record is offered it.
    RemoveFrom(candidates, mBestMatch);
    mapper.SetSensorMapping(mEUID, mBestMatch);
    mapper.SetDeviceWasCreated(mEUID, created);
    for (ZHWMFindSensorMeasInfo& measurement : mMeasurementsToFind)
        measurement.MapEUIDToBestMatchInfo(mapper, created);
}

void ZHWMFindSensorInfo::ClearBestMatch()
{
    mBestMatch = nullptr;
    for (ZHWMFindSensorMeasInfo& measurement : mMeasurementsToFind)
        measurement.ClearBestMatch();
}

ZHWMFindOutputInfo::ZHWMFindOutputInfo(const QDomElement& element)
    : mEUID(IdAttribute(element, QStringLiteral("EUID"))),
      mID(Zelka::OutputDeviceType::Enum(IntAttribute(element, QStringLiteral("ID")))),
      mChannel(IntAttribute(element, QStringLiteral("Channel"), -1))
{
}

// Both the device type and the channel must agree. Unlike with sensors, a channel of -1 is no
// wildcard here but is compared like any other number. Without a hardware manager no channel can
// be found, so nothing matches.
bool ZHWMFindOutputInfo::OutputMatches(Zelka::IOutput* output) const
{
    if (!output || output->GetOutputDeviceType() != mID)
        return false;
    Zelka::IZelka* hardware = Zelka::Hardware();
    Zelka::IInterfaceChannel* channel = hardware ? hardware->GetChannelForOutput(output) : nullptr;
    return channel && channel->GetChannelID() == mChannel;
}

int ZHWMFindOutputInfo::FindIndexOfOutputMatch(Zelka::OutputCollection& outputs)
{
    for (int i = 0; i < outputs.size(); ++i) {
        if (OutputMatches(outputs[i])) {
            mBestMatch = outputs[i];
            return i;
        }
    }
    return -1;
}

void ZHWMFindOutputInfo::MapEUIDToBestMatchInfo(ZHardwareMapper& mapper, bool created)
{
    if (!mBestMatch)
        return;
    mapper.SetOutputMapping(mEUID, mBestMatch);
    mapper.SetDeviceWasCreated(mEUID, created);
}

ZHWMFindInterfaceInfo::ZHWMFindInterfaceInfo(const QDomElement& element)
    : mEUID(IdAttribute(element, QStringLiteral("EUID"))),
      mType(ZData::InterfaceType::Enum(IntAttribute(element, QStringLiteral("Type")))),
      mSubType(ZData::InterfaceSubType::Enum(IntAttribute(element, QStringLiteral("SubType"))))
{
}

// Refuses a second sensor with the same id, so that a lookup by id has one answer within the
// interface. ReadRequestedHardware relies on the false to leave its owner table alone.
bool ZHWMFindInterfaceInfo::AddSensorToFind(const ZHWMFindSensorInfo& sensor)
{
    if (FindSensorIndex(sensor.mEUID) >= 0)
        return false;
    mSensorsToFind.push_back(sensor);
    return true;
}

int ZHWMFindInterfaceInfo::FindSensorIndex(const ExperimentUID& id) const
{
    // Counts down in int because size_t cannot go below zero. An empty list starts at -1 and skips
    // the loop.
    for (int i = int(mSensorsToFind.size()) - 1; i >= 0; --i) {
        if (mSensorsToFind[size_t(i)].mEUID == id)
            return i;
    }
    return -1;
}

bool ZHWMFindInterfaceInfo::AddSensorMeasurementToFind(const ExperimentUID& sensor,
                                                       const ZHWMFindSensorMeasInfo& measurement)
{
    const int index = FindSensorIndex(sensor);
    if (index < 0)
        return false;
    return mSensorsToFind[size_t(index)].AddSensorMeasurementToFind(measurement);
}

bool ZHWMFindInterfaceInfo::AddOutputToFind(const ZHWMFindOutputInfo& output)
{
    mOutputsToFind.push_back(output);
    return true;
}

// Compares type and subtype only and sets no mark; the two methods below build on it.
bool ZHWMFindInterfaceInfo::IsInterfaceAnExactMatch(Zelka::IInterface* hardwareInterface) const
{
    return hardwareInterface && hardwareInterface->GetInterfaceType() == mType
        && hardwareInterface->GetSubType() == mSubType;
}

bool ZHWMFindInterfaceInfo::IsInterfaceAndOutputsAnExactMatch(Zelka::IInterface* hardwareInterface)
{
    if (!IsInterfaceAnExactMatch(hardwareInterface) || !ValidateInterfaceOutputs(hardwareInterface))
        return false;
    mBestMatch = hardwareInterface;
    return true;
}

// The outputs step has already set mBestMatch when the sensors are checked, so a false can leave
// marks on this record and its children. A caller that tries several candidates must call
// ClearBestMatch after each false.
bool ZHWMFindInterfaceInfo::IsInterfaceAndSensorsAndOutputsAnExactMatch(Zelka::IInterface* hardwareInterface)
{
    if (!IsInterfaceAndOutputsAnExactMatch(hardwareInterface)
        || !ValidateInterfaceSensorsAndMeasurements(hardwareInterface))
        return false;
    mBestMatch = hardwareInterface;
    return true;
}

// Passes when each requested output is found; further outputs on the interface do not matter, and
// an empty request passes. A hit leaves the local list, so one live output cannot answer two
// records.
bool ZHWMFindInterfaceInfo::ValidateInterfaceOutputs(Zelka::IInterface* hardwareInterface)
{
    if (!hardwareInterface)
        return false;
    Zelka::OutputCollection outputs = hardwareInterface->Outputs();
    for (ZHWMFindOutputInfo& record : mOutputsToFind) {
        const int index = record.FindIndexOfOutputMatch(outputs);
        if (index < 0)
            return false;
        outputs.remove(index);
    }
    return true;
}

// Records are served in the order they were added and each takes the first sensor that fits. No
// other assignment is tried when a later record then finds nothing.
bool ZHWMFindInterfaceInfo::ValidateInterfaceSensorsAndMeasurements(Zelka::IInterface* hardwareInterface)
{
    if (!hardwareInterface)
        return false;
    Zelka::SensorCollection sensors = hardwareInterface->GetSensors();
    for (ZHWMFindSensorInfo& record : mSensorsToFind) {
        const int index = record.FindIndexOfSensorMatch(sensors, true);
        if (index < 0)
            return false;
        sensors.remove(index);
    }
    return true;
}

int ZHWMFindInterfaceInfo::FindIndexOfInterfaceExactMatch(Zelka::InterfaceCollection& candidates)
{
    for (int i = 0; i < candidates.size(); ++i) {
        if (IsInterfaceAndSensorsAndOutputsAnExactMatch(candidates[i]))
            return i;
        // Drops the marks of a partial fit. Left in place, they would make the close pass take a
        // sensor for found and the best pass skip the whole interface.
        ClearBestMatch();
    }
    return -1;
}

// Type, subtype and outputs must fit in full, while sensors may fit in part, with at least one
// found. With three sensors wanted and two found, the index is returned and allMatched is false. A
// request without sensors never gets a close match, because found stays 0.
int ZHWMFindInterfaceInfo::FindIndexOfInterfaceCloseMatch(Zelka::InterfaceCollection& candidates, bool& allMatched)
{
    allMatched = false;
    if (ZData::InterfaceType::IsNonConfigurableWirelessSensorInterface(mType))
        return -1;
    for (int i = 0; i < candidates.size(); ++i) {
        if (IsInterfaceAndOutputsAnExactMatch(candidates[i])) {
            Zelka::SensorCollection sensors = candidates[i]->GetSensors();
            int found = 0;
            // Sensors on their saved channel are claimed before the loose search below. Take equal
            // sensors on channels 1 and 2, and requests for channel 3 and then channel 1: the
            // second request gets its own channel here, and the first then takes the sensor on 2.
            // A loose search alone would give the first request the sensor on 1.
            for (ZHWMFindSensorInfo& record : mSensorsToFind) {
                const int index = record.FindIndexOfSensorMatch(sensors, true);
                if (index >= 0) {
                    sensors.remove(index);
                    ++found;
                }
            }
            for (ZHWMFindSensorInfo& record : mSensorsToFind) {
                // Relies on the record having been cleared before this candidate; a stale mark
                // would be passed over without being counted.
                if (record.mBestMatch)
                    continue;
                const int index = record.FindIndexOfSensorMatch(sensors, false);
                if (index >= 0) {
                    sensors.remove(index);
                    ++found;
                }
            }
            if (found > 0) {
                allMatched = found == int(mSensorsToFind.size());
                return i;
            }
        }
        ClearBestMatch();
    }
    return -1;
}

// Only the type is a firm demand; the subtype, sensors and outputs merely move the score. A
// candidate scored -1 is never chosen, and with none left the record ends up cleared and the
// result is -1.
int ZHWMFindInterfaceInfo::FindIndexOfInterfaceBestMatch(Zelka::InterfaceCollection& candidates)
{
    int best = -1;
    int bestScore = 0;
    for (int i = 0; i < candidates.size(); ++i) {
        if (!candidates[i] || candidates[i]->GetInterfaceType() != mType)
            continue;
        ClearBestMatch();
        int sensors = 0;
        int outputs = 0;
        const int score = CalculateMatchingScore(candidates[i], sensors, outputs);
        // The strict comparison keeps the earlier candidate when two scores are equal.
        if (score > 0 && score > bestScore) {
            bestScore = score;
            best = i;
        }
    }
    ClearBestMatch();
    if (best < 0)
        return -1;
    // The winner's matches are the ones kept.
    int sensors = 0;
    int outputs = 0;
    // Scoring also sets the marks on sensors and outputs, and these were overwritten or cleared
    // since the winner was scored. Running it again brings them back; the score itself is not
    // needed.
    CalculateMatchingScore(candidates[best], sensors, outputs);
    mBestMatch = candidates[best];
    return best;
}

// Adds up the weights and marks the matched children on the way. Type and subtype equal, two
// sensors and one output found give 100000 + 10 + 300 + 1500 = 101810. One output weighs as much
// as ten sensors, and a sensor more than the subtype. The caller must clear the record first,
// since a miss does not remove an old mark.
int ZHWMFindInterfaceInfo::CalculateMatchingScore(Zelka::IInterface* hardwareInterface, int& sensorsMatched,
                                                  int& outputsMatched)
{
    sensorsMatched = 0;
    outputsMatched = 0;
    if (!hardwareInterface)
        return 0;
    int score = 0;
    if (hardwareInterface->GetInterfaceType() == mType) {
        score = 100000;
        // A wanted channel that is held by a sensor with another id rules this interface out,
        // whatever the rest would score. Both counts are still 0 at this point.
        if (mType == ZData::InterfaceType::WirelessActuna && IsFindSensorChannelUsedByOtherSensor(hardwareInterface))
            return -1;
    }
    if (hardwareInterface->GetSubType() == mSubType)
        score += 10;
    // These lists are local, so taking entries out keeps one device from counting twice without
    // touching the lists of the passes.
    Zelka::SensorCollection sensors = hardwareInterface->GetSensors();
    for (ZHWMFindSensorInfo& record : mSensorsToFind) {
        const int index = record.FindIndexOfSensorMatch(sensors, true);
        if (index >= 0) {
            sensors.remove(index);
            score += 150;
            ++sensorsMatched;
        }
    }
    Zelka::OutputCollection outputs = hardwareInterface->Outputs();
    for (ZHWMFindOutputInfo& record : mOutputsToFind) {
        const int index = record.FindIndexOfOutputMatch(outputs);
        if (index >= 0) {
            outputs.remove(index);
            score += 1500;
            ++outputsMatched;
        }
    }
    // An interface that has none of the wanted sensors and no room for one is of no use, so -1
    // replaces even the 100000 for the type. One match or one free slot is enough to keep the
    // score, even if more sensors are wanted. Outputs follow the same rule.
    if (!mSensorsToFind.empty() && sensorsMatched == 0 && NumAvailableSensorSlots(hardwareInterface) == 0)
        score = -1;
    else if (!mOutputsToFind.empty() && outputsMatched == 0 && NumAvailableOutputSlots(hardwareInterface) == 0)
        score = -1;
    return score;
}

// A channel that is empty or already holds the wanted sensor is no conflict; only a different
// sensor id on it is. A wanted channel the interface does not have is ignored. The pointer must
// not be null, which the scoring method checks before it calls.
bool ZHWMFindInterfaceInfo::IsFindSensorChannelUsedByOtherSensor(Zelka::IInterface* hardwareInterface) const
{
    Zelka::InterfaceChannelCollection channels = hardwareInterface->Channels();
    for (const ZHWMFindSensorInfo& record : mSensorsToFind) {
        for (int i = 0; i < channels.size(); ++i) {
            Zelka::IInterfaceChannel* channel = channels[i];
            if (!channel || channel->GetChannelID() != record.mChannel)
                continue;
            Zelka::ISensor* held = channel->GetSensor();
            if (held && held->GetSensorID() != record.mID)
                return true;
            // Uses the channel up for the records that follow. Removing inside the loop works
            // because the break leaves before the index is used again.
            channels.remove(i);
            break;
        }
    }
    return false;
}

// True when no sensors are requested, so such a record counts as complete on this side.
bool ZHWMFindInterfaceInfo::HasAllSensorsMatched() const
{
    for (const ZHWMFindSensorInfo& record : mSensorsToFind)
        if (!record.mBestMatch)
            return false;
    return true;
}

bool ZHWMFindInterfaceInfo::HasAllOutputsMatched() const
{
    for (const ZHWMFindOutputInfo& record : mOutputsToFind)
        if (!record.mBestMatch)
            return false;
    return true;
}

// Reaches down through the sensors to their measurements, so that the whole record is ready for
// another candidate.
void ZHWMFindInterfaceInfo::ClearBestMatch()
{
    mBestMatch = nullptr;
    for (ZHWMFindSensorInfo& sensor : mSensorsToFind)
        sensor.ClearBestMatch();
    for (ZHWMFindOutputInfo& output : mOutputsToFind)
        output.ClearBestMatch();
}

void ZHWMFindInterfaceInfo::MapEUIDToBestMatchInfo(ZHardwareMapper& mapper, Zelka::SensorCollection& candidates,
                                                   bool created)
{
    if (mBestMatch) {
        mapper.SetInterfaceMapping(mEUID, mBestMatch);
        mapper.SetDeviceWasCreated(mEUID, created);
        for (ZHWMFindOutputInfo& output : mOutputsToFind)
            output.MapEUIDToBestMatchInfo(mapper, created);
    }
    // Stands outside the check above because each sensor tests its own match. Sensors can
    // therefore be mapped even when the interface has none, while outputs cannot.
    for (ZHWMFindSensorInfo& sensor : mSensorsToFind)
        sensor.MapEUIDToBestMatchInfo(mapper, candidates, created);
}

// Appends to what the caller already has in the array and includes outputs that found no match.
void ZHWMFindInterfaceInfo::AddOutputsToArray(QVector<ExperimentUID>& ids) const
{
    for (const ZHWMFindOutputInfo& output : mOutputsToFind)
        ids.append(output.mEUID);
}

int ZHWMFindInterfaceInfo::NumAvailableSensorSlots(Zelka::IInterface* hardwareInterface)
{
    int free = 0;
    for (Zelka::IInterfaceChannel* channel : hardwareInterface->Channels()) {
        // A null channel is given the kind None, which fails the test below before the channel is
        // dereferenced.
        const Zelka::ChannelType::Enum kind = channel ? channel->GetChannelType() : Zelka::ChannelType::None;
        if ((kind == Zelka::ChannelType::JXDigital || kind == Zelka::ChannelType::JXAnalog
             || kind == Zelka::ChannelType::Trelis)
            && !channel->GetSensor())
            ++free;
    }
    return free;
}

// Counts Output channels that none of the interface's outputs occupies.
int ZHWMFindInterfaceInfo::NumAvailableOutputSlots(Zelka::IInterface* hardwareInterface)
{
    Zelka::IZelka* hardware = Zelka::Hardware();
    int outputChannels = 0;
    int free = 0;
    const Zelka::OutputCollection outputs = hardwareInterface->Outputs();
    for (Zelka::IInterfaceChannel* channel : hardwareInterface->Channels()) {
        if (!channel || channel->GetChannelType() != Zelka::ChannelType::Output)
            continue;
        ++outputChannels;
        bool held = false;
        for (Zelka::IOutput* output : outputs) {
            // Without a hardware manager no output can be tied to a channel, so each Output
            // channel counts as free.
            if (hardware && hardware->GetChannelForOutput(output) == channel) {
                held = true;
                break;
            }
        }
        if (!held)
            ++free;
    }
    // A WirelessRoverly without Output channels counts as one slot while its accessory device type
    // is 0, and as none once it is anything else.
    if (hardwareInterface->GetInterfaceType() == ZData::InterfaceType::WirelessRoverly && outputChannels == 0)
        return int(hardwareInterface->GetAccessoryDeviceType()) == 0 ? 1 : 0;
    return free;
}

ZHWMFindAccessoryInfo::ZHWMFindAccessoryInfo(const QDomElement& element)
    : mEUID(IdAttribute(element, QStringLiteral("EUID"))),
      mType(ZData::InterfaceType::Enum(IntAttribute(element, QStringLiteral("Type")))),
      mSubType(ZData::InterfaceSubType::Enum(IntAttribute(element, QStringLiteral("SubType")))),
      mAccessoryDeviceType(
              Zelka::AccessoryDeviceType::Enum(IntAttribute(element, QStringLiteral("AccessoryDeviceType"))))
{
}

// Takes the first candidate that agrees in type, subtype and accessory device type. A miss leaves
// mBestMatch as it was.
int ZHWMFindAccessoryInfo::FindIndexOfAccessoryExactMatch(Zelka::InterfaceCollection& candidates)
{
    for (int i = 0; i < candidates.size(); ++i) {
        Zelka::IInterface* candidate = candidates[i];
        if (candidate && candidate->GetInterfaceType() == mType && candidate->GetSubType() == mSubType
            && candidate->GetAccessoryDeviceType() == mAccessoryDeviceType) {
            mBestMatch = candidate;
            return i;
        }
    }
    return -1;
}

// Only candidates of the same type are considered. If the first is bare with the wanted subtype
// (50) and the second is bare with another subtype (25), the result is the second with a score of
// 25. The score describes the choice and does not steer it.
int ZHWMFindAccessoryInfo::FindIndexOfAccessoryBestMatch(Zelka::InterfaceCollection& candidates, int& score)
{
    score = 0;
    int choice = -1;
    for (int i = 0; i < candidates.size(); ++i) {
        Zelka::IInterface* candidate = candidates[i];
        if (!candidate || candidate->GetInterfaceType() != mType)
            continue;
        // A candidate that already has the wanted accessory ends the search, even if a bare one
        // was noted before it. Its subtype is not compared.
        if (candidate->GetAccessoryDeviceType() == mAccessoryDeviceType) {
            choice = i;
            score = 75;
            break;
        }
        if (int(candidate->GetAccessoryDeviceType()) == 0) {
            // The last bare cart in list order wins, whatever the scores.
            choice = i;
            score = candidate->GetSubType() == mSubType ? 50 : 25;
        }
    }
    // Assigned in both cases, so a failed search also removes an older match.
    mBestMatch = choice >= 0 ? candidates[choice] : nullptr;
    if (choice < 0)
        score = 0;
    return choice;
}

void ZHWMFindAccessoryInfo::MapEUIDToBestMatchInfo(ZHardwareMapper& mapper, bool created)
{
    if (!mBestMatch)
        return;
    // Blocks that use the accessory name the interface's id.
    mapper.SetInterfaceMapping(mEUID, mBestMatch);
    mapper.SetDeviceWasCreated(mEUID, created);
}

// ---- matcher ----

void ZHardwareMatcher::Reset()
{
    mSensorInterfaceIDs.clear();
    mInterfacesToFind.clear();
    mAccessoriesToFind.clear();
}

// Adding an id again replaces the record together with the sensors and outputs collected in it. An
// interface must therefore be added before its children.
bool ZHardwareMatcher::AddInterfaceToFind(ExperimentUID id, ZData::InterfaceType::Enum type,
                                          ZData::InterfaceSubType::Enum subtype)
{
    ZHWMFindInterfaceInfo record;
    record.mEUID = id;
    record.mType = type;
    record.mSubType = subtype;
    mInterfacesToFind[id] = record;
    return true;
}

bool ZHardwareMatcher::AddAccessoryToFind(ExperimentUID id, ZData::InterfaceType::Enum type,
                                          ZData::InterfaceSubType::Enum subtype,
                                          Zelka::AccessoryDeviceType::Enum accessory)
{
    ZHWMFindAccessoryInfo record;
    record.mEUID = id;
    record.mType = type;
    record.mSubType = subtype;
    record.mAccessoryDeviceType = accessory;
    mAccessoriesToFind[id] = record;
    return true;
}

// False when the interface has not been added yet or already has a sensor with this id.
bool ZHardwareMatcher::AddSensorToFind(ExperimentUID interfaceID, ExperimentUID sensorID, int sensor, int channel)
{
    const auto found = mInterfacesToFind.find(interfaceID);
    if (found == mInterfacesToFind.end())
        return false;
    ZHWMFindSensorInfo record;
    record.mEUID = sensorID;
    record.mID = sensor;
    record.mChannel = channel;
    return found->second.AddSensorToFind(record);
}

bool ZHardwareMatcher::AddOutputToFind(ExperimentUID interfaceID, ExperimentUID outputID,
                                       Zelka::OutputDeviceType::Enum type, int channel)
{
    const auto found = mInterfacesToFind.find(interfaceID);
    if (found == mInterfacesToFind.end())
        return false;
    ZHWMFindOutputInfo record;
    record.mEUID = outputID;
    record.mID = type;
    record.mChannel = channel;
    return found->second.AddOutputToFind(record);
}

// Reads the kinds in the order of their dependence: interfaces first, because sensors and outputs
// attach to them, and sensors before measurements. The order of the elements in the XML therefore
// does not matter. The tables are not cleared first, so requests already present stay unless an
// interface or accessory with the same id replaces them.
void ZHardwareMatcher::ReadRequestedHardware(const QDomElement& element)
{
    if (element.isNull())
        return;
    for (QDomElement child = element.firstChildElement(QStringLiteral("Interface")); !child.isNull();
         child = child.nextSiblingElement(QStringLiteral("Interface"))) {
        ZHWMFindInterfaceInfo record(child);
        mInterfacesToFind[record.mEUID] = record;
    }
    for (QDomElement child = element.firstChildElement(QStringLiteral("HWAccessory")); !child.isNull();
         child = child.nextSiblingElement(QStringLiteral("HWAccessory"))) {
        ZHWMFindAccessoryInfo record(child);
        mAccessoriesToFind[record.mEUID] = record;
    }
    for (QDomElement child = element.firstChildElement(QStringLiteral("Sensor")); !child.isNull();
         child = child.nextSiblingElement(QStringLiteral("Sensor"))) {
        const ZHWMFindSensorInfo record(child);
        const ExperimentUID interfaceID = IdAttribute(child, QStringLiteral("IEUID"));
        const auto found = mInterfacesToFind.find(interfaceID);
        // A sensor is dropped when its interface is not among the requests or already has that id.
        // The owner is noted only for an accepted sensor, since the measurements below are placed
        // by it.
        if (found != mInterfacesToFind.end() && found->second.AddSensorToFind(record))
            mSensorInterfaceIDs[record.mEUID] = interfaceID;
    }
    for (QDomElement child = element.firstChildElement(QStringLiteral("Measurement")); !child.isNull();
         child = child.nextSiblingElement(QStringLiteral("Measurement"))) {
        const ZHWMFindSensorMeasInfo record(child);
        const ExperimentUID sensorID = IdAttribute(child, QStringLiteral("SEUID"));
        // A measurement names only its sensor, so its interface is looked up through the owner
        // table. Without an owner it is skipped.
        const auto owner = mSensorInterfaceIDs.find(sensorID);
        if (owner == mSensorInterfaceIDs.end())
            continue;
        const auto found = mInterfacesToFind.find(owner->second);
        if (found != mInterfacesToFind.end())
            found->second.AddSensorMeasurementToFind(sensorID, record);
    }
    for (QDomElement child = element.firstChildElement(QStringLiteral("Output")); !child.isNull();
         child = child.nextSiblingElement(QStringLiteral("Output"))) {
        const ZHWMFindOutputInfo record(child);
        const auto found = mInterfacesToFind.find(IdAttribute(child, QStringLiteral("IEUID")));
        if (found != mInterfacesToFind.end())
            found->second.AddOutputToFind(record);
    }
}

// Returns 1, 2 or 3 when both request tables are empty after the exact, close or best pass. Having
// no requests at all gives 1 as well. Without a hardware manager the live lists are empty, so the
// searches find nothing and the requests go on to creation.
int ZHardwareMatcher::FindMatchingHardware(ZHardwareMapper& mapper)
{
    Zelka::IZelka* hardware = Zelka::Hardware();
    Zelka::InterfaceCollection interfaces = hardware ? hardware->GetInterfaces() : Zelka::InterfaceCollection();
    Zelka::SensorCollection sensors = hardware ? hardware->GetSensors() : Zelka::SensorCollection();
    const auto settled = [this] { return mInterfacesToFind.empty() && mAccessoriesToFind.empty(); };

    const int exact = SearchForExactMatch(interfaces, sensors, mapper);
    if (settled())
        return 1;
    const int close = SearchForCloseMatch(interfaces, sensors, mapper);
    if (settled())
        return 2;
    const int best = SearchForBestMatch(interfaces, sensors, mapper);
    if (settled())
        return 3;
    int sensorsCreated = 0;
    int outputsCreated = 0;
    const int created = CreateRemainingInterfaces(interfaces, sensors, mapper, sensorsCreated, outputsCreated);
    // Requests were still open before creation, so the code now depends on what contributed.
    // Anything settled by the exact or best pass gives 3. Otherwise, one close match and one
    // created sensor give 4, and created hardware without a close match gives 5.
    if (exact != 0 || best != 0)
        return 3;
    if (created != 0 || sensorsCreated != 0 || outputsCreated != 0)
        return close != 0 ? 4 : 5;
    return 0;
}

// An accessory and an interface can be requested under the same id and then share one live
// interface. That interface has already left the list, so the searches would no longer find it for
// the interface record; it is settled here instead.
void ZHardwareMatcher::SettleInterfaceOfAccessory(const ExperimentUID& id, Zelka::IInterface* live,
                                                  Zelka::SensorCollection& sensors, ZHardwareMapper& mapper)
{
    const auto found = mInterfacesToFind.find(id);
    if (found == mInterfacesToFind.end() || !live)
        return;
    ZHWMFindInterfaceInfo& record = found->second;
    // With another type or subtype the interface record stays in its table and goes through the
    // interface passes like the others.
    if (record.mType != live->GetInterfaceType() || record.mSubType != live->GetSubType())
        return;
    // Its sensors and outputs are looked for on that interface first, so that
    // their blocks get live ids too.
    record.mBestMatch = live;
    Zelka::SensorCollection onInterface = live->GetSensors();
    for (ZHWMFindSensorInfo& sensor : record.mSensorsToFind) {
        if (sensor.mBestMatch)
            continue;
        const int index = sensor.FindIndexOfSensorMatch(onInterface, true);
        // A failed sensor search can leave marks on some of its measurements, so a miss clears the
        // record.
        if (index >= 0)
            onInterface.remove(index);
        else
            sensor.ClearBestMatch();
    }
    Zelka::OutputCollection outputs = live->Outputs();
    for (ZHWMFindOutputInfo& output : record.mOutputsToFind) {
        if (output.mBestMatch)
            continue;
        const int index = output.FindIndexOfOutputMatch(outputs);
        if (index >= 0)
            outputs.remove(index);
    }
    // Must come before the erase, because record refers to the entry that is removed.
    record.MapEUIDToBestMatchInfo(mapper, sensors, false);
    mInterfacesToFind.erase(found);
}

// Accessories go first. If an interface record took the live interface before them, the accessory
// with the same id could no longer find it. Returns the number of accessory and interface records
// settled by its two loops; an interface settled along with its accessory is not counted
// separately.
int ZHardwareMatcher::SearchForExactMatch(Zelka::InterfaceCollection& interfaces, Zelka::SensorCollection& sensors,
                                          ZHardwareMapper& mapper)
{
    int settled = 0;
    for (auto it = mAccessoriesToFind.begin(); it != mAccessoriesToFind.end();) {
        ZHWMFindAccessoryInfo& record = it->second;
        const int index = record.FindIndexOfAccessoryExactMatch(interfaces);
        if (index < 0) {
            ++it;
            continue;
        }
        // The pointer is fetched before the removal below, after which the index would name
        // another interface or none.
        Zelka::IInterface* live = interfaces[index];
        record.MapEUIDToBestMatchInfo(mapper, false);
        // Copied because record dies with the erase on the next line, while the id is still needed
        // to find the interface record.
        const ExperimentUID id = record.mEUID;
        it = mAccessoriesToFind.erase(it);
        ++settled;
        interfaces.remove(index);
        RemoveInterfaceSensorsFromList(live, sensors);
        SettleInterfaceOfAccessory(id, live, sensors, mapper);
    }
    for (auto it = mInterfacesToFind.begin(); it != mInterfacesToFind.end();) {
        ZHWMFindInterfaceInfo& record = it->second;
        const int index = record.FindIndexOfInterfaceExactMatch(interfaces);
        if (index < 0) {
            ++it;
            continue;
        }
        Zelka::IInterface* live = interfaces[index];
        record.MapEUIDToBestMatchInfo(mapper, sensors, false);
        // Erasing returns the next entry, so only the branches that keep a record advance the
        // iterator themselves.
        it = mInterfacesToFind.erase(it);
        ++settled;
        interfaces.remove(index);
        RemoveInterfaceSensorsFromList(live, sensors);
    }
    return settled;
}

// Returns how many interfaces were taken, including those whose sensors were found only in part.
int ZHardwareMatcher::SearchForCloseMatch(Zelka::InterfaceCollection& interfaces, Zelka::SensorCollection& sensors,
                                          ZHardwareMapper& mapper)
{
    int taken = 0;
    for (auto it = mInterfacesToFind.begin(); it != mInterfacesToFind.end();) {
        ZHWMFindInterfaceInfo& record = it->second;
        bool allMatched = false;
        const int index = record.FindIndexOfInterfaceCloseMatch(interfaces, allMatched);
        if (index < 0) {
            ++it;
            continue;
        }
        Zelka::IInterface* live = interfaces[index];
        record.MapEUIDToBestMatchInfo(mapper, sensors, false);
        ++taken;
        interfaces.remove(index);
        RemoveInterfaceSensorsFromList(live, sensors);
        // A record with sensors still open stays in the table and keeps its mBestMatch. That mark
        // tells the best pass that the interface is already decided.
        if (allMatched)
            it = mInterfacesToFind.erase(it);
        else
            ++it;
    }
    return taken;
}

int ZHardwareMatcher::SearchForBestMatch(Zelka::InterfaceCollection& interfaces, Zelka::SensorCollection& sensors,
                                         ZHardwareMapper& mapper)
{
    int settled = 0;
    for (auto it = mAccessoriesToFind.begin(); it != mAccessoriesToFind.end();) {
        ZHWMFindAccessoryInfo& record = it->second;
        int score = 0;
        // The score is not looked at here: any index that is not negative is accepted, down to a
        // bare interface with another subtype.
        const int index = record.FindIndexOfAccessoryBestMatch(interfaces, score);
        if (index < 0) {
            ++it;
            continue;
        }
        Zelka::IInterface* live = interfaces[index];
        interfaces.remove(index);
        record.CreateAccessoryIfNecessary(live, mHardwareConstructor);
        record.MapEUIDToBestMatchInfo(mapper, false);
        const ExperimentUID id = record.mEUID;
        it = mAccessoriesToFind.erase(it);
        ++settled;
        RemoveInterfaceSensorsFromList(live, sensors);
        SettleInterfaceOfAccessory(id, live, sensors, mapper);
    }
    for (auto it = mInterfacesToFind.begin(); it != mInterfacesToFind.end();) {
        ZHWMFindInterfaceInfo& record = it->second;
        // Set by the close pass, which has already mapped this record and taken its interface. A
        // new search would clear those matches and could choose a second interface.
        if (record.mBestMatch) {
            ++it;
            continue;
        }
        const int index = record.FindIndexOfInterfaceBestMatch(interfaces);
        if (index < 0) {
            ++it;
            continue;
        }
        Zelka::IInterface* live = interfaces[index];
        interfaces.remove(index);
        RemoveInterfaceSensorsFromList(live, sensors);
        record.MapEUIDToBestMatchInfo(mapper, sensors, true);
        // Only a complete record leaves the table and is counted. With one of two sensors found it
        // stays, keeps its interface, and the request remains open for the creation step.
        if (record.HasAllSensorsMatched() && record.HasAllOutputsMatched()) {
            it = mInterfacesToFind.erase(it);
            ++settled;
        } else {
            ++it;
        }
    }
    return settled;
}

// A wireless interface takes all its sensors with it, matched or not, so none of them is offered
// to another request. Sensors of other interfaces stay in the list unless they were mapped. Null
// changes nothing, and the result is the number of sensors left.
int ZHardwareMatcher::RemoveInterfaceSensorsFromList(Zelka::IInterface* hardwareInterface,
                                                     Zelka::SensorCollection& sensors)
{
    if (hardwareInterface && IsWireless(hardwareInterface->GetInterfaceType())) {
        for (Zelka::ISensor* sensor : hardwareInterface->GetSensors())
            RemoveFrom(sensors, sensor);
    }
    return sensors.size();
}

// With an empty list of unsupported types, no type is refused.
bool ZHardwareMatcher::IsUnsupported(ZData::InterfaceType::Enum type) const
{
    for (ZData::InterfaceType::Enum unsupported : mUnsupportedInterfaceTypes)
        if (unsupported == type)
            return true;
    return false;
}
