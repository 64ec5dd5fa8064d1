/*
 * Keeps the user's custom timers as measurements of one sensor, mSensor, and ties them to the
 * digital channels their events wait on. The tie runs both ways: a timer's detector tests hold
 * channel pointers, and channels list timers, so whatever removes one side must clear the other.
 * CreateCustomTimer makes the sensor on first need, ProcessData passes events to it, and
 * UpdateCustomTimerMeasurementValidity derives validity from the state of the channels. Save
 * writes events by channel ID, and Open turns those IDs back into channels through a map built
 * from the channels present at that moment.
 */
#include "DigitalEvents/TorvuDigitalInterface.h"

#include "Catalogue/DatasheetManager.h"
#include "Channels/TorvuInterfaceChannel.h"
#include "DigitalEvents/DigitalEventDetector.h"
#include "DigitalEvents/DigitalEventRecord.h"
#include "DigitalEvents/TorvuMacroCustomTimer.h"
#include "Enumerations/ZSensorID.h"
#include "Hardware/TorvuHardware.h"
#include "Interfaces/TorvuInterface.h"
#include "Interfaces/TrelisDigitalInterface.h"
#include "Sensors/TorvuMeasurement.h"
#include "Sensors/TorvuSensor.h"

#include <QDomDocument>
#include <QDomElement>

namespace {

// Datasheet group that HasPhotogates asks about when a channel's probe id does not settle the
// matter.
const int kPhotogateGroup = 16;

// A null channel counts as not digital, so callers may pass unchecked pointers.
bool IsDigitalChannel(const TorvuInterfaceChannel* channel)
{
    return channel && channel->mChannelType == Zelka::ChannelType::JXDigital;
}

// The photogate probe ids that mark an interface as having photogates.
bool IsMarkingPhotogateProbe(int id)
{
    using ZData::SensorID;
    // PhotogateProbe is left out here and added by IsPhotogateProbe. An interface whose one probe
    // is a PhotogateProbe therefore gives NumPhotogates 1, while HasPhotogates still depends on
    // the sensor's group.
    return id == SensorID::PhotogateProbeB || id == SensorID::PhotogateProbeC || id == SensorID::Photogate
           || id == SensorID::PhotogateB;
}

// Every photogate probe id.
bool IsPhotogateProbe(int id)
{
    return id == ZData::SensorID::PhotogateProbe || IsMarkingPhotogateProbe(id);
}

// Without a hardware object the list is empty, so loops over it need no check of their own.
QVector<TorvuInterface*> AllInterfaces()
{
    QVector<TorvuInterface*> interfaces;
    if (TorvuHardware* hardware = TorvuHardware::Instance())
        hardware->GetAllInterfaces(interfaces);
    return interfaces;
}

// Null both for a missing measurement and for one whose macro is not a custom timer, so one test
// of the result covers both.
TorvuMacroCustomTimer* CustomTimerOf(TorvuMeasurement* measurement)
{
    return measurement ? dynamic_cast<TorvuMacroCustomTimer*>(measurement->mMacro) : nullptr;
}

// The found flag tells a timer without a measurement from one whose measurement has ID 0. The
// timer itself must not be null.
int MeasurementIDOf(Zelka::ICustomTimer* timer, bool& found)
{
    Zelka::IMeasurement* measurement = timer->GetMeasurement();
    found = measurement != nullptr;
    return measurement ? measurement->GetID() : 0;
}

// Every channel that may list a timer: those of the live interfaces and of the adapter inputs.
QVector<TorvuInterface*> InterfacesWithTimers()
{
    QVector<TorvuInterface*> interfaces = AllInterfaces();
    TorvuHardware* hardware = TorvuHardware::Instance();
    TorvuInterface* adapters = hardware ? hardware->GetTrelisDigitalInterface() : nullptr;
    // The adapter interface may already be among the live ones; the check keeps its channels from
    // being visited twice.
    if (adapters && !interfaces.contains(adapters))
        interfaces.append(adapters);
    return interfaces;
}

void TakeOffEveryChannel(Zelka::ICustomTimer* timer)
{
    for (TorvuInterface* hardwareInterface : InterfacesWithTimers()) {
        for (TorvuInterfaceChannel* channel : qAsConst(hardwareInterface->mChannels)) {
            // Repeats until the channel reports nothing more to remove, because
            // OpenMeasurementEvents lists the timer once per event and two events may name the
            // same channel.
            while (channel->RemoveCustomTimerMeasurement(timer)) {
            }
        }
    }
}

} // namespace

TorvuDigitalInterface::~TorvuDigitalInterface()
{
    // The timers go with the sensor: no channel may keep listing them.
    for (Zelka::ICustomTimer* timer : GetCustomTimers())
        TakeOffEveryChannel(timer);
    // Deleted after the loop, since GetCustomTimers reaches the timers through this sensor's
    // measurements.
    delete mSensor;
}

// Offered with TorvuDigitalInterface's interface; only the tests ask for it.
Zelka::SensorCollection TorvuDigitalInterface::GetUserTimers()
{
    Zelka::SensorCollection timers;
    QVector<TorvuSensor*> sensors;
    if (TorvuHardware* hardware = TorvuHardware::Instance())
        hardware->GetAllSensors(sensors);
    for (TorvuSensor* sensor : qAsConst(sensors)) {
        // The custom-timer sensor is not itself a user timer, and a sensor that the hardware
        // reports more than once is listed once.
        if (sensor->GetSensorID() == ZData::SensorID::CustomTimer || timers.contains(sensor))
            continue;
        if (sensor->mIsDigitalCounter || sensor->IsDatasheetPhotogateTimer())
            timers.append(sensor);
    }
    return timers;
}

// Builds the list anew from the sensor's measurements, in their order, and skips those with
// another kind of macro. Each entry is thus a TorvuMacroCustomTimer, which is what allows the
// static_casts in IsChannelUsedByCustomTimer, ForgetChannel and
// UpdateCustomTimerMeasurementValidity.
Zelka::CustomTimerCollection TorvuDigitalInterface::GetCustomTimers()
{
    Zelka::CustomTimerCollection timers;
    if (!mSensor)
        return timers;
    for (TorvuMeasurement* measurement : qAsConst(mSensor->mMeasurements)) {
        if (TorvuMacroCustomTimer* timer = CustomTimerOf(measurement))
            timers.append(timer);
    }
    return timers;
}

bool TorvuDigitalInterface::CreateCustomTimer(bool raiseAdded)
{
    TorvuHardware* hardware = TorvuHardware::Instance();
    if (!mSensor && hardware)
        mSensor = hardware->CreateSensor(ZData::SensorID::CustomTimer);
    // SensorAdded is raised for a sensor that already existed too. CreateCustomTimer(name) avoids
    // a repeat by coming here only while mSensor is null.
    if (mSensor && raiseAdded) {
        Zelka::SensorEventArgs args(mSensor);
        hardware->SensorAdded.Raise(*hardware, args);
    }
    return mSensor != nullptr;
}

// Null when the sensor cannot be made or the new measurement carries no custom-timer macro.
Zelka::ICustomTimer* TorvuDigitalInterface::CreateCustomTimer(const QString& name)
{
    if (!mSensor && !CreateCustomTimer(true))
        return nullptr;
    return CustomTimerOf(mSensor->CreateCustomTimerMeasurement(name, true));
}

// Looks the measurement up by ID in mSensor instead of using the timer's pointer directly, so a
// timer with no measurement, or with an ID the sensor does not know, is refused before anything
// changes. With keep set, the timer stays listed on its channels; RestoreCustomTimer does no
// listing of its own.
bool TorvuDigitalInterface::RemoveCustomTimer(Zelka::ICustomTimer* timer, bool keep)
{
    if (!timer || !mSensor)
        return false;
    bool found = false;
    const int id = MeasurementIDOf(timer, found);
    TorvuMeasurement* measurement = found ? mSensor->GetMeasurement(id) : nullptr;
    if (!measurement)
        return false;
    // A deleted timer must not stay listed on a channel.
    if (!keep)
        TakeOffEveryChannel(timer);
    return mSensor->RemoveCustomTimerMeasurement(measurement, keep);
}

// Offered with TorvuDigitalInterface's interface; only the tests ask for it.
bool TorvuDigitalInterface::RestoreCustomTimer(Zelka::ICustomTimer* timer)
{
    if (!timer || !mSensor)
        return false;
    bool found = false;
    const int id = MeasurementIDOf(timer, found);
    TorvuMeasurement* measurement = nullptr;
    // A sole measurement is matched by its ID directly; with several, GetMeasurement decides.
    if (found && mSensor->mMeasurements.size() == 1 && mSensor->mMeasurements.first()->mID == id)
        measurement = mSensor->mMeasurements.first();
    else if (found)
        measurement = mSensor->GetMeasurement(id);
    if (!measurement)
        return false;
    return mSensor->RestoreCustomTimerMeasurement(measurement);
}

// Walks AllInterfaces, not InterfacesWithTimers, so adapter inputs are included just when
// GetAllInterfaces itself reports the adapter interface.
Zelka::InterfaceChannelCollection TorvuDigitalInterface::GetAllDigitalChannels()
{
    Zelka::InterfaceChannelCollection channels;
    for (TorvuInterface* hardwareInterface : AllInterfaces()) {
        for (TorvuInterfaceChannel* channel : qAsConst(hardwareInterface->mChannels)) {
            if (IsDigitalChannel(channel))
                channels.append(channel);
        }
    }
    return channels;
}

bool TorvuDigitalInterface::ConstructIndexToChannelMap(QMap<int, Zelka::IInterfaceChannel*>& map)
{
    // Cleared first, so entries from an earlier call cannot survive with channels that are gone.
    map.clear();
    for (Zelka::IInterfaceChannel* channel : GetAllDigitalChannels())
        map[channel->GetChannelID()] = channel;
    return !map.isEmpty();
}

// Offered with TorvuDigitalInterface's interface; only the tests ask for it.
bool TorvuDigitalInterface::IsChannelUsedByCustomTimer(Zelka::IInterfaceChannel* channel)
{
    if (!channel)
        return false;
    for (Zelka::ICustomTimer* timer : GetCustomTimers()) {
        for (const DigitalEventDetector::Test& test : static_cast<TorvuMacroCustomTimer*>(timer)->mDetector->Tests()) {
            // Tests cleared by ForgetChannel hold null and match nothing.
            if (test.mChannel && test.mChannel == channel)
                return true;
        }
    }
    return false;
}

// Leaves the test in its place and clears its pointer, so the timer's other events keep their
// positions. Must run while the channel is being given up, since the tests would otherwise go on
// pointing at it. From then on the test no longer affects the timer's validity, which skips tests
// without a channel.
void TorvuDigitalInterface::ForgetChannel(TorvuInterfaceChannel* channel)
{
    for (Zelka::ICustomTimer* timer : GetCustomTimers()) {
        for (DigitalEventDetector::Test& test : static_cast<TorvuMacroCustomTimer*>(timer)->mDetector->mTests) {
            if (test.mChannel == channel) {
                test.mChannel = nullptr;
                test.mEnabled = false;
            }
        }
    }
}

// False as soon as a probe is found elsewhere: asked for interface A, a digital channel of B with
// a nonzero mDigitalProbeID settles it. With no interfaces or no probes the answer is true.
bool TorvuDigitalInterface::AllProbesBelongToDevice(Zelka::IInterface* hardwareInterface, Zelka::ISensor* sensor)
{
    for (TorvuInterface* candidate : AllInterfaces()) {
        // The adapter interface is judged by which adapter sensor its probes go with, not by its
        // interface, so its channels skip the check below.
        if (candidate->GetInterfaceType() == ZData::InterfaceType::DigitalAdapters) {
            auto* adapters = dynamic_cast<TrelisDigitalInterface*>(candidate);
            if (adapters && adapters->HasProbeUnassociatedWithAdapter(dynamic_cast<TorvuSensor*>(sensor)))
                return false;
            continue;
        }
        for (TorvuInterfaceChannel* channel : qAsConst(candidate->mChannels)) {
            if (IsDigitalChannel(channel) && channel->mDigitalProbeID != 0
                && channel->GetInterface() != hardwareInterface)
                return false;
        }
    }
    return true;
}

// Offered with TorvuDigitalInterface's interface; only the tests ask for it.
bool TorvuDigitalInterface::HasPhotogates()
{
    for (Zelka::IInterfaceChannel* channel : GetAllDigitalChannels()) {
        auto* digital = static_cast<TorvuInterfaceChannel*>(channel);
        if (IsMarkingPhotogateProbe(digital->mDigitalProbeID))
            return true;
        // A sensor in the photogate group counts even when the channel's probe id marks nothing.
        if (digital->mSensor && DatasheetManager::instance()->IsSensorInGroup(digital->mSensor->GetSensorID(),
                                                                              kPhotogateGroup))
            return true;
    }
    return false;
}

// Offered with TorvuDigitalInterface's interface; only the tests ask for it.
int TorvuDigitalInterface::NumPhotogates()
{
    // Goes by probe id alone. A sensor that HasPhotogates accepts through its group adds nothing
    // here, so the count can be 0 while HasPhotogates is true.
    int count = 0;
    for (Zelka::IInterfaceChannel* channel : GetAllDigitalChannels()) {
        if (IsPhotogateProbe(static_cast<TorvuInterfaceChannel*>(channel)->mDigitalProbeID))
            ++count;
    }
    return count;
}

// Offered with TorvuDigitalInterface's interface; only the tests ask for it.
int TorvuDigitalInterface::NumInterfacePhotogates(Zelka::IInterface* hardwareInterface, bool includeAdapters)
{
    // Null, or an interface of another class, has no channels to look at and gives 0.
    auto* own = dynamic_cast<TorvuInterface*>(hardwareInterface);
    if (!own)
        return 0;
    TorvuHardware* hardware = TorvuHardware::Instance();
    TrelisDigitalInterface* adapters = hardware ? hardware->GetTrelisDigitalInterface() : nullptr;
    int count = 0;
    for (TorvuInterfaceChannel* channel : qAsConst(own->mChannels)) {
        if (!IsDigitalChannel(channel))
            continue;
        if (IsPhotogateProbe(channel->mDigitalProbeID))
            ++count;
        // A channel holding a two-input adapter also adds the photogates on that adapter's inputs.
        // One photogate plugged in directly and two through an adapter give 3 with includeAdapters
        // and 1 without.
        if (!includeAdapters || !adapters || !channel->mSensor
            || channel->mSensor->GetSensorID() != ZData::SensorID::TwoInputDigitalAdapter)
            continue;
        for (Zelka::IInterfaceChannel* input :
             adapters->GetChannelsForDigitalAdapter(static_cast<TorvuSensor*>(channel->mSensor))) {
            auto* digital = static_cast<TorvuInterfaceChannel*>(input);
            if (IsDigitalChannel(digital) && IsPhotogateProbe(digital->mDigitalProbeID))
                ++count;
        }
    }
    return count;
}

// Offered with TorvuDigitalInterface's interface; only the tests ask for it.
bool TorvuDigitalInterface::ProcessData(DigitalEventRecord& event)
{
    // The channel's own sensor gets the event before the custom-timer sensor, and both work on the
    // same record. An event without a channel goes to the custom-timer sensor alone.
    if (event.mChannel) {
        if (auto* sensor = dynamic_cast<TorvuSensor*>(event.mChannel->mSensor))
            sensor->ProcessDigitalEvent(event);
    }
    if (mSensor)
        mSensor->ProcessDigitalEvent(event);
    return true;
}

void TorvuDigitalInterface::UpdateCustomTimerMeasurementValidity()
{
    TorvuHardware* hardware = TorvuHardware::Instance();
    for (Zelka::ICustomTimer* timer : GetCustomTimers()) {
        auto* macro = static_cast<TorvuMacroCustomTimer*>(timer);
        // Starts out true, so a timer with no tests, or with none that still has a channel, counts
        // as valid. One unplugged probe or one disconnected device among its tests is enough to
        // make it invalid.
        bool valid = true;
        for (const DigitalEventDetector::Test& test : macro->mDetector->Tests()) {
            TorvuInterfaceChannel* channel = test.mChannel;
            if (!channel)
                continue;
            // A channel without plug detection cannot tell whether its probe is there, so the
            // probe is taken as present. In the same way, a channel without an interface does not
            // count as disconnected.
            const bool probeThere = !channel->mPlugDetect || channel->IsChannelConnected();
            const bool deviceThere = !channel->mInterface || channel->mInterface->IsConnectedToHardware();
            if (!probeThere || !deviceThere)
                valid = false;
        }
        TorvuMeasurement* measurement = macro->mMeasurement;
        // Without hardware to raise the event on, mValid keeps its old value as well, so the flag
        // does not change without an event.
        if (!measurement || !hardware)
            continue;
        measurement->mValid = valid;
        Zelka::MeasurementEventArgs args(measurement);
        if (valid)
            hardware->MeasurementValid.Raise(*hardware, args);
        else
            hardware->MeasurementInvalid.Raise(*hardware, args);
    }
}

// The Channel element is written even when there is no sensor, because Open fails without it but
// accepts a Channel that has no Sensor. Internal measurements are left out.
void TorvuDigitalInterface::Save(QDomElement& element)
{
    QDomDocument document = element.ownerDocument();
    element.setAttribute(QStringLiteral("Type"), int(ZData::InterfaceType::DigitalInterface));
    QDomElement channel = document.createElement(QStringLiteral("Channel"));
    channel.setAttribute(QStringLiteral("Index"), 0);
    element.appendChild(channel);
    if (!mSensor)
        return;
    QDomElement sensor = document.createElement(QStringLiteral("Sensor"));
    sensor.setAttribute(QStringLiteral("ID"), mSensor->GetDatasheetID());
    sensor.setAttribute(QStringLiteral("Name"), mSensor->GetName());
    sensor.setAttribute(QStringLiteral("EUID"), mSensor->GetUniqueID().toString());
    channel.appendChild(sensor);
    for (TorvuMeasurement* measurement : qAsConst(mSensor->mMeasurements)) {
        if (measurement->mInternal)
            continue;
        QDomElement child = document.createElement(QStringLiteral("Measurement"));
        measurement->Save(child);
        SaveMeasurementEvents(measurement, child);
        sensor.appendChild(child);
    }
}

// Writes one Event per timer event that still has a channel. An event without one is skipped, so
// the list can be shorter than GetEventCount, or even empty. Returns false, with no EventList
// added, for other macros and for a timer without events.
bool TorvuDigitalInterface::SaveMeasurementEvents(TorvuMeasurement* measurement, QDomElement& element)
{
    TorvuMacroCustomTimer* timer = CustomTimerOf(measurement);
    if (!timer || timer->GetEventCount() < 1)
        return false;
    QDomDocument document = element.ownerDocument();
    QDomElement list = document.createElement(QStringLiteral("EventList"));
    for (int i = 0; i < timer->GetEventCount(); ++i) {
        Zelka::IInterfaceChannel* channel = nullptr;
        Zelka::DigitalTimer::EventType type = Zelka::DigitalTimer::None;
        if (!timer->GetEvent(i, channel, type) || !channel)
            continue;
        QDomElement event = document.createElement(QStringLiteral("Event"));
        event.setAttribute(QStringLiteral("EventType"), int(type));
        // Despite its name this is the channel ID, the key under which ConstructIndexToChannelMap
        // files the channel for Open.
        event.setAttribute(QStringLiteral("Index"), channel->GetChannelID());
        list.appendChild(event);
    }
    element.appendChild(list);
    return true;
}

// A missing Channel element is a failure; a missing Sensor means there were no timers to read, and
// the present sensor is left alone. Later failures do not stop the reading: the result turns
// false, and the timers and events that could be read are kept.
bool TorvuDigitalInterface::Open(QDomElement& element)
{
    QDomElement channel = element.firstChildElement(QStringLiteral("Channel"));
    if (channel.isNull())
        return false;
    QDomElement sensorElement = channel.firstChildElement(QStringLiteral("Sensor"));
    if (sensorElement.isNull())
        return true;
    TorvuHardware* hardware = TorvuHardware::Instance();
    // Made before the old sensor is deleted, so that a failure here leaves mSensor as it was.
    TorvuSensor* sensor = hardware ? hardware->CreateSensor(ZData::SensorID::CustomTimer) : nullptr;
    if (!sensor)
        return false;
    // The opened sensor takes the place of one made before.
    delete mSensor;
    mSensor = sensor;
    mSensor->OpenBasicAttributes(sensorElement);

    bool result = true;
    QDomElement child = sensorElement.firstChildElement(QStringLiteral("Measurement"));
    if (!child.isNull()) {
        QMap<int, Zelka::IInterfaceChannel*> map;
        // One map serves all the measurements. The channels must exist by now, since events on
        // channels found later are not matched.
        ConstructIndexToChannelMap(map);
        for (; !child.isNull(); child = child.nextSiblingElement(QStringLiteral("Measurement"))) {
            TorvuMeasurement* measurement =
                mSensor->CreateCustomTimerMeasurement(child.attribute(QStringLiteral("Name")), false);
            if (!measurement)
                continue;
            measurement->Open(child);
            if (!OpenMeasurementEvents(measurement, child, map))
                result = false;
        }
    }
    // Sent after the loop, when the measurements already have their names and events.
    mSensor->SendSensorAndMeasurementAddedEvents();
    return result;
}

// Adds to the timer the events whose channel ID is in the map. With events on channels 1, 7 and 2
// and no channel 7, the timer gets two events, for 1 and 2, and the result is false.
bool TorvuDigitalInterface::OpenMeasurementEvents(TorvuMeasurement* measurement, QDomElement& element,
                                                  const QMap<int, Zelka::IInterfaceChannel*>& map)
{
    TorvuMacroCustomTimer* timer = CustomTimerOf(measurement);
    if (!timer)
        return false;
    QDomElement list = element.firstChildElement(QStringLiteral("EventList"));
    if (list.isNull())
        return false;
    bool result = true;
    for (QDomElement event = list.firstChildElement(QStringLiteral("Event")); !event.isNull();
         event = event.nextSiblingElement(QStringLiteral("Event"))) {
        // A missing or malformed attribute reads as 0, so such an Index looks up channel 0.
        const int type = event.attribute(QStringLiteral("EventType")).toInt();
        const int index = event.attribute(QStringLiteral("Index")).toInt();
        Zelka::IInterfaceChannel* channel = map.value(index, nullptr);
        if (!channel) {
            result = false;
            continue;
        }
        // Makes the channel list the timer, the side of the tie that TakeOffEveryChannel undoes;
        // AppendEvent below makes the other side, the test that points to the channel.
        if (auto* own = dynamic_cast<TorvuInterfaceChannel*>(channel))
            own->AddCustomTimerMeasurement(timer);
        timer->AppendEvent(channel, Zelka::DigitalTimer::EventType(type));
    }
    return result;
}
