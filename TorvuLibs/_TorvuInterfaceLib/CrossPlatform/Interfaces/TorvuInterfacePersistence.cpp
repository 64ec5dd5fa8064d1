// The interface element of the hardware document: the interface's identity and, per channel, its sensor and output.
#include "Interfaces/TorvuInterface.h"

#include "Hardware/TorvuHardware.h"
#include "Interfaces/TrelisDigitalInterface.h"
#include "Outputs/TorvuOutput.h"
#include "Sensors/TorvuSensor.h"

#include <QDomDocument>
#include <QDomElement>

namespace {

const QString kType = QStringLiteral("Type");
const QString kSubType = QStringLiteral("SubType");
const QString kEUID = QStringLiteral("EUID");
const QString kID = QStringLiteral("ID");
const QString kChannel = QStringLiteral("Channel");
const QString kIndex = QStringLiteral("Index");
const QString kSensor = QStringLiteral("Sensor");
const QString kOutput = QStringLiteral("Output");

// The channel position of a "Channel" element: its "Index", or its place among the channel elements when the index
// is missing or not a number.
unsigned int ChannelPosition(const QDomElement& channelElement, unsigned int ordinal)
{
    bool ok = false;
    const int index = channelElement.attribute(kIndex).toInt(&ok, 10);
    return ok && index >= 0 ? unsigned(index) : ordinal;
}

// A sensor that occupies several channels is written with each of them; the first one builds it and the others join
// it (the same id and EUID on another channel of this interface).
TorvuSensor* SensorOpenedOnAnotherChannel(const QVector<TorvuInterfaceChannel*>& channels, const QDomElement& element)
{
    const ExperimentUID euid(element.attribute(kEUID));
    if (euid.isNull())
        return nullptr;
    const int id = element.attribute(kID).toInt();
    for (TorvuInterfaceChannel* channel : channels) {
        auto* sensor = dynamic_cast<TorvuSensor*>(channel->mSensor);
        if (sensor && sensor->GetSensorID() == id && sensor->GetUniqueID() == euid)
            return sensor;
    }
    return nullptr;
}

void PlaceOnChannel(TorvuSensor* sensor, TorvuInterfaceChannel* channel)
{
    channel->SetSensor(sensor);
    if (!sensor->mChannels.contains(channel))
        sensor->mChannels.append(channel);
}

} // namespace

bool TorvuInterface::Save(QDomElement& element)
{
    element.setAttribute(kType, int(mInterfaceType));
    element.setAttribute(kSubType, int(mSubType));
    element.setAttribute(kEUID, mUniqueID.toString());
    TorvuHardware* hardware = TorvuHardware::Instance();
    const bool omitUnconfiguredAdapters = hardware && hardware->mKeepConfiguration;
    QDomDocument document = element.ownerDocument();
    for (int i = 0; i < mChannels.size(); ++i) {
        TorvuInterfaceChannel* channel = mChannels[i];
        QDomElement channelElement = document.createElement(kChannel);
        channelElement.setAttribute(kIndex, i);
        auto* sensor = dynamic_cast<TorvuSensor*>(channel->mSensor);
        if (sensor && !(omitUnconfiguredAdapters && sensor->IsDigitalAdapter() && sensor->IsUnconfiguredAdapter())) {
            QDomElement sensorElement = document.createElement(kSensor);
            sensor->Save(sensorElement);
            channelElement.appendChild(sensorElement);
        }
        if (auto* output = dynamic_cast<TorvuOutput*>(channel->mOutput)) {
            QDomElement outputElement = document.createElement(kOutput);
            output->Save(outputElement);
            channelElement.appendChild(outputElement);
        }
        SaveChannelInfo(unsigned(i), channelElement);
        element.appendChild(channelElement);
    }
    return true;
}

void TorvuInterface::BasicOpen(QDomElement& element)
{
    const ExperimentUID saved(element.attribute(kEUID));
    if (!saved.isNull())
        mUniqueID = saved;
}

bool TorvuInterface::Open(QDomElement& element)
{
    TorvuHardware* hardware = TorvuHardware::Instance();
    // Announced once every channel is read, so that a sensor on several channels is complete when it is.
    TorvuSensorVector opened;
    unsigned int ordinal = 0;
    for (QDomElement channelElement = element.firstChildElement(kChannel); !channelElement.isNull();
         channelElement = channelElement.nextSiblingElement(kChannel), ++ordinal) {
        const unsigned int position = ChannelPosition(channelElement, ordinal);
        QDomElement sensorElement = channelElement.firstChildElement(kSensor);
        QDomElement outputElement = channelElement.firstChildElement(kOutput);
        const auto outputType = Zelka::OutputDeviceType::Enum(outputElement.attribute(kID).toInt());
        // An output channel the device added after its datasheet's channels comes back at the same position.
        if (position == unsigned(mChannels.size()) && !outputElement.isNull())
            AppendOutputChannel(outputType, false);
        TorvuInterfaceChannel* channel = position < unsigned(mChannels.size()) ? mChannels[int(position)] : nullptr;

        if (channel && hardware && !sensorElement.isNull() && !channel->mSensor) {
            if (TorvuSensor* shared = SensorOpenedOnAnotherChannel(mChannels, sensorElement)) {
                PlaceOnChannel(shared, channel);
            } else if (TorvuSensor* sensor = hardware->CreateSensor(sensorElement.attribute(kID).toInt())) {
                PlaceOnChannel(sensor, channel);
                sensor->SetSpecialSettings();
                if (sensor->IsDigitalAdapter())
                    hardware->GetTrelisDigitalInterface(true)->AddAdapter(sensor, 0);
                sensor->Open(sensorElement);
                opened.append(sensor);
            }
        }

        if (channel && !outputElement.isNull() && channel->mChannelType == Zelka::ChannelType::Output) {
            auto* output = dynamic_cast<TorvuOutput*>(channel->mOutput);
            if (!output && !channel->mOutput) {
                output = new TorvuOutput(outputType);
                output->SetOwner(this);
                channel->mOutput = output;
            }
            // An output the device already has of another kind stays as it is.
            if (output && output->GetOutputDeviceType() == outputType)
                output->Open(outputElement);
        }
        OpenChannelInfo(position, channelElement);
    }
    for (TorvuSensor* sensor : qAsConst(opened))
        sensor->SendSensorAndMeasurementAddedEvents();
    return true;
}
