/*
 * Gathers the sensors, probes, adapters and outputs of one interface and writes them as elements
 * under the hardware element. SetTargetInterface comes first, because it sets the channel count
 * that AddSensor and AddProbe may then raise. WriteToDOM creates that many channels and places the
 * gathered items on them by channel index. Without a target interface, sensors of the on-board
 * group go to an Interface element of their own. AddSensor also records each sample period in a
 * static map shared by all Interface objects, which Reset empties between conversions.
 */
#include "ImportModel/Interface.h"

#include "Catalogue/DatasheetManager.h"
#include "Identifiers/ZExperimentUIDManager.h"
#include "Resources/ZHWResourceInfo.h"
#include "Strings/QStringHelper.h"

#include <QVector>

namespace ImportHelper {

QMap<ExperimentUID, double> Interface::sSensorPeriodMap;

namespace {

using ZData::InterfaceType;

// The datasheet group that WriteToDOM tests to pick the sensors for the on-board interface.
constexpr int kOnboardSensorGroup = 22;

// The digital adapters and the digital interface start without channels and gain one per sensor (and probe) added.
const ZData::InterfaceImportLayout* LayoutOf(int type)
{
    const ZData::InterfaceImportLayout& layout = ZData::DescribeInterfaceType(type).importLayout;
    // A negative channel count marks a type without a fixed layout. Null makes the index getters
    // answer -1 and SetTargetInterface start from 0 channels.
    return layout.channels < 0 ? nullptr : &layout;
}

QDomElement NewChannel(QDomDocument& document, int index)
{
    QDomElement channel = document.createElement(QStringLiteral("Channel"));
    channel.setAttribute(QStringLiteral("Index"), index);
    return channel;
}

} // namespace

// Without this call, sensors of an earlier conversion would stay in the map and appear among the
// sensor settings of the next experiment.
void Reset()
{
    Interface::sSensorPeriodMap.clear();
}

// Call this before adding sensors or probes: it overwrites the count they have raised. Example:
// for DigitalAdapters, two sensors and one probe added afterwards give 3 channels; for
// DigitalInterface the probe is not counted, which gives 2.
void Interface::SetTargetInterface(ZData::InterfaceType::Enum type)
{
    mTargetInterfaceType = type;
    const ZData::InterfaceImportLayout* layout = LayoutOf(type);
    mChannelCount = layout ? layout->channels : 0;
}

// Like the three getters below, gives -1 when the target type has no fixed layout.
int Interface::GetTargetInterfaceFirstTrelisChannelIndex() const
{
    const ZData::InterfaceImportLayout* layout = LayoutOf(mTargetInterfaceType);
    return layout ? layout->firstTrelis : -1;
}

int Interface::GetTargetInterfaceFirstAnalogChannelIndex() const
{
    const ZData::InterfaceImportLayout* layout = LayoutOf(mTargetInterfaceType);
    return layout ? layout->firstAnalog : -1;
}

int Interface::GetTargetInterfaceFirstDigitalChannelIndex() const
{
    const ZData::InterfaceImportLayout* layout = LayoutOf(mTargetInterfaceType);
    return layout ? layout->firstDigital : -1;
}

int Interface::GetTargetInterfaceFirstOutputVoltageChannelIndex() const
{
    const ZData::InterfaceImportLayout* layout = LayoutOf(mTargetInterfaceType);
    return layout ? layout->firstOutputVoltage : -1;
}

// Stores a copy, so the EUID and sample period must be set beforehand; later changes to the sensor
// do not reach the map. A second sensor with the same EUID replaces the period, while both stay in
// the list.
void Interface::AddSensor(const Sensor& sensor)
{
    mSensors.append(sensor);
    if (mTargetInterfaceType == InterfaceType::DigitalInterface
        || mTargetInterfaceType == InterfaceType::DigitalAdapters)
        ++mChannelCount;
    sSensorPeriodMap.insert(sensor.mEUID, sensor.mSamplePeriod);
}

void Interface::AddProbe(int sensorId, int channelIndex)
{
    mProbes.append(qMakePair(sensorId, channelIndex));
    if (mTargetInterfaceType == InterfaceType::DigitalAdapters)
        ++mChannelCount;
}

void Interface::AddAdapter(const Sensor& adapter)
{
    mAdapters.append(adapter);
}

void Interface::AddOutput(const Output& output)
{
    mOutputs.append(output);
}

// Ignores the sensor and its ordinal and empties both texts, so sensors are written with no name
// suffix or name id.
void Interface::GetNameIDs(const Sensor&, int, QString& suffix, QString& nameId)
{
    suffix.clear();
    nameId.clear();
}

void Interface::WriteToDOM(QDomElement& hardware)
{
    QDomDocument document = hardware.ownerDocument();
    QDomElement unconnected = document.createElement(QStringLiteral("UnconnectedSensor"));
    hardware.appendChild(unconnected);

    // Stays a null element for NoInterface; the channels and adapters below are then left out.
    QDomElement interfaceElement;
    if (mTargetInterfaceType != InterfaceType::NoInterface) {
        interfaceElement = document.createElement(QStringLiteral("Interface"));
        interfaceElement.setAttribute(QStringLiteral("Type"), mTargetInterfaceType);
        interfaceElement.setAttribute(QStringLiteral("EUID"),
                                      ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID().toString());
        hardware.appendChild(interfaceElement);
    }

    // QDomElement is a handle to a shared node, so attributes and children added through this list
    // show up in the tree.
    QVector<QDomElement> channels;
    if (!interfaceElement.isNull()) {
        for (int i = 0; i < mChannelCount; ++i) {
            channels.append(NewChannel(document, i));
            interfaceElement.appendChild(channels.last());
        }
    }
    const int channelCount = channels.size();

    const int firstDigital = GetTargetInterfaceFirstDigitalChannelIndex();
    // A probe on a channel that does not exist is skipped. The number in the name counts from the
    // first digital channel: if that is 4, a probe on channel 5 gets 5 + 1 - 4 = 2.
    for (const auto& probe : qAsConst(mProbes)) {
        const int c = probe.second;
        if (c < 0 || c >= channelCount)
            continue;
        const QString name = ZHWResourceInfo::Instance()->GetLocalizedSensorName(probe.first);
        channels[c].setAttribute(QStringLiteral("ProbeID"), probe.first);
        channels[c].setAttribute(QStringLiteral("ProbeName"),
                                 QStringHelper::BuildDataName(name, QString::number(c + 1 - firstDigital), false,
                                                              false));
    }

    QList<Sensor> onboard;
    QMap<int, int> ordinals;
    for (Sensor& sensor : mSensors) {
        if (mTargetInterfaceType == InterfaceType::NoInterface
            && DatasheetManager::instance()->IsSensorInGroup(sensor.mSensorId, kOnboardSensorGroup)) {
            onboard.append(sensor);
            continue;
        }
        // Counts from 1 within each sensor id, as a missing map entry starts at 0; the second
        // sensor with the same id gets 2.
        const int ordinal = ++ordinals[sensor.mSensorId];
        GetNameIDs(sensor, ordinal, sensor.mNameSuffix, sensor.mNameID);
        QDomElement element = document.createElement(QStringLiteral("Sensor"));
        sensor.WriteToDOM(element);
        const int c = sensor.mChannelIndex;
        if (c >= 0 && c < channelCount) {
            // A digital sensor with several inputs also takes up the channels after its own. With
            // 3 inputs on channel 4, channels 5 and 6 are marked with DuplicateSensorIndex 4, as
            // far as they exist.
            const int inputs = sensor.IsDigital() ? sensor.GetNumDigitalInputs() : 0;
            for (int d = c + 1; inputs >= 2 && d < c + inputs && d < channelCount; ++d)
                channels[d].setAttribute(QStringLiteral("DuplicateSensorIndex"), c);
            // Index -1 means unconnected. A sensor with another index outside the channels is not
            // added to the document.
            channels[c].appendChild(element);
        } else if (c == -1) {
            unconnected.appendChild(element);
        }
    }

    for (int i = 0; i < mAdapters.size() && !interfaceElement.isNull(); ++i) {
        QDomElement adapter = document.createElement(QStringLiteral("Adapter"));
        adapter.setAttribute(QStringLiteral("EUID"), mAdapters.at(i).mEUID.toString());
        adapter.setAttribute(QStringLiteral("Index"), i);
        interfaceElement.appendChild(adapter);
    }

    // An output whose channel index is outside the channels is left out; its element is never
    // attached.
    for (const Output& output : qAsConst(mOutputs)) {
        QDomElement element = document.createElement(QStringLiteral("Output"));
        output.WriteToDOM(element);
        const int c = output.mChannelIndex;
        if (c >= 0 && c < channelCount)
            channels[c].appendChild(element);
    }

    // The list is filled only for NoInterface, so one call writes at most one Interface element.
    if (!onboard.isEmpty())
        WriteOnboardSensorsToDOM(hardware, onboard);
}

void Interface::WriteOnboardSensorsToDOM(QDomElement& hardware, QList<Sensor>& sensors)
{
    // Channel by sensor id: 2012, 2014, 2015, 2013.
    static const int kSlotSensors[4] = {2012, 2014, 2015, 2013};
    int slots[4] = {-1, -1, -1, -1};
    // Maps each of the four channels to a position in the list. With just sensor 2015 at position
    // 0, slots becomes -1, -1, 0, -1 and the sensor lands on channel 2. For a repeated id the
    // later sensor wins, and an id not in the table is not written.
    for (int i = 0; i < sensors.size(); ++i)
        for (int s = 0; s < 4; ++s)
            if (sensors.at(i).mSensorId == kSlotSensors[s])
                slots[s] = i;

    QDomDocument document = hardware.ownerDocument();
    QDomElement interfaceElement = document.createElement(QStringLiteral("Interface"));
    interfaceElement.setAttribute(QStringLiteral("Type"), int(InterfaceType::OnBoardSensors));
    interfaceElement.setAttribute(QStringLiteral("SubType"), 0);
    interfaceElement.setAttribute(QStringLiteral("EUID"),
                                  ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID().toString());
    hardware.appendChild(interfaceElement);
    // All four channels are written, empty ones too, so a channel index keeps standing for the
    // same sensor id.
    for (int i = 0; i < 4; ++i) {
        QDomElement channel = NewChannel(document, i);
        if (slots[i] >= 0) {
            Sensor& sensor = sensors[slots[i]];
            sensor.mNameSuffix.clear();
            sensor.mNameID.clear();
            QDomElement element = document.createElement(QStringLiteral("Sensor"));
            sensor.WriteToDOM(element);
            channel.appendChild(element);
        }
        interfaceElement.appendChild(channel);
    }
}

// Returns a copy, so changing it leaves the stored sensor as it was. An unknown id gives a sensor
// with id 0, which callers can test for.
Interface::Sensor Interface::GetSensorWithUniqueID(const ExperimentUID& id) const
{
    for (const Sensor& sensor : mSensors)
        if (sensor.mEUID == id)
            return sensor;
    return Sensor(0);
}

// Names come in the order the sensors were added, and repeated sensors give repeated names.
QStringList Interface::GetNamesOfSensors() const
{
    QStringList names;
    for (const Sensor& sensor : mSensors)
        names << ZHWResourceInfo::Instance()->GetLocalizedSensorName(sensor.mSensorId);
    return names;
}

// Turns the gains 10, 100 and 1000 into 1, 2 and 3, their powers of ten. Other values, 1 included,
// give 0.
int Interface::ConvertJXGainValue(int gain)
{
    switch (gain) {
    case 10:
        return 1;
    case 100:
        return 2;
    case 1000:
        return 3;
    default:
        return 0;
    }
}

} // namespace ImportHelper
