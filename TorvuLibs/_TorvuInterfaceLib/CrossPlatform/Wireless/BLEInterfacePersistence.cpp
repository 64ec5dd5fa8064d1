// What a wireless interface adds to its element of the hardware document.
#include "Wireless/BLEInterface.h"

#include "Outputs/TorvuOutput.h"
#include "Wireless/BLEAccessory.h"

#include <QDomDocument>
#include <QDomElement>
#include "Threads/ZMutex.h"

using ZData::InterfaceType;

namespace {

const QString kVirtualDeviceName = QStringLiteral("VirtualDeviceName");
const QString kRequestedID = QStringLiteral("RequestedID");
const QString kAccessory = QStringLiteral("HWAccessory");
const QString kAccessoryType = QStringLiteral("AccessoryDeviceType");

// The requested-channel masks have one bit per channel.
constexpr unsigned int kMaskWidth = 32;

// An empty list, a channel without an output and an output of another class all end as
// NoAccessory, because dynamic_cast turns a null or unrelated pointer into null.
Zelka::AccessoryDeviceType::Enum AccessoryOfLastChannel(const QVector<TorvuInterfaceChannel*>& channels)
{
    auto* output = channels.isEmpty() ? nullptr : dynamic_cast<TorvuOutput*>(channels.last()->mOutput);
    return output ? output->GetAccessoryDeviceType() : Zelka::AccessoryDeviceType::NoAccessory;
}

} // namespace

bool BLEInterface::Save(QDomElement& element)
{
    // The base class alone decides the result; the name and the accessories added below do not
    // change it.
    const bool result = TorvuInterface::Save(element);
    if (HasVirtualDeviceName())
        element.setAttribute(kVirtualDeviceName, mUniqueDeviceName);
    if (mInterfaceType != InterfaceType::WirelessRoverly)
        return result;
    // The accessory whose output sits on the last channel is written with that channel.
    const Zelka::AccessoryDeviceType::Enum onChannel = AccessoryOfLastChannel(mChannels);
    QDomDocument document = element.ownerDocument();
    for (auto it = mAccessories.cbegin(); it != mAccessories.cend(); ++it) {
        // Writing this one here as well would make Open build a second object for an output that
        // it already takes from the last channel.
        if (!it.value() || it.key() == onChannel)
            continue;
        QDomElement accessory = document.createElement(kAccessory);
        accessory.setAttribute(kAccessoryType, int(it.key()));
        // An accessory that is not an output leaves just its type number, which is all Open needs
        // to create it again.
        if (auto* output = dynamic_cast<TorvuOutput*>(it.value()))
            output->Save(accessory);
        element.appendChild(accessory);
    }
    return result;
}

void BLEInterface::BasicOpen(QDomElement& element)
{
    // The name is set before the base class reads the rest of the element, in the same order as in
    // Open.
    if (element.hasAttribute(kVirtualDeviceName))
        SetVirtualDeviceName(element.attribute(kVirtualDeviceName));
    TorvuInterface::BasicOpen(element);
}

// Restores the name, then the channels through the base class, then the accessories. The last step
// relies on the channels, as the last one may hold an accessory's output.
bool BLEInterface::Open(QDomElement& element)
{
    if (element.hasAttribute(kVirtualDeviceName))
        SetVirtualDeviceName(element.attribute(kVirtualDeviceName));
    const bool result = TorvuInterface::Open(element);
    if (mInterfaceType != InterfaceType::WirelessRoverly || mChannels.isEmpty())
        return result;

    // A new entry takes the place of one of its kind; the one it replaces is released unless a channel holds it.
    auto store = [this](Zelka::AccessoryDeviceType::Enum type, Zelka::IHardwareAccessory* entry) {
        // The old entry is fetched before the insert overwrites it. Storing the same pointer again
        // must not delete it, hence the comparison.
        Zelka::IHardwareAccessory* replaced = mAccessories.value(type, nullptr);
        mAccessories.insert(type, entry);
        if (!replaced || replaced == entry)
            return;
        if (auto* output = dynamic_cast<TorvuOutput*>(replaced)) {
            // An output still found on a channel belongs to that channel, and deleting it would
            // leave the channel with a dangling pointer.
            if (!GetOutputChannel(output))
                delete output;
        } else {
            delete dynamic_cast<BLEAccessory*>(replaced);
        }
    };
    // Registered ahead of the saved elements, so the map refers to the channel's own output and
    // not to a copy.
    if (auto* last = dynamic_cast<TorvuOutput*>(mChannels.last()->mOutput)) {
        if (last->GetAccessoryDeviceType() != Zelka::AccessoryDeviceType::NoAccessory)
            store(last->GetAccessoryDeviceType(), last);
    }
    for (QDomElement accessory = element.firstChildElement(kAccessory); !accessory.isNull();
         accessory = accessory.nextSiblingElement(kAccessory)) {
        // A missing or unreadable type gives 0. Types without a case below are skipped.
        const auto type = Zelka::AccessoryDeviceType::Enum(accessory.attribute(kAccessoryType).toInt(nullptr, 10));
        switch (type) {
        case Zelka::AccessoryDeviceType::BreezelFan:
        case Zelka::AccessoryDeviceType::RotavoMotor: {
            auto* output = new TorvuOutput(type == Zelka::AccessoryDeviceType::BreezelFan
                                               ? Zelka::OutputDeviceType::BreezelFan
                                               : Zelka::OutputDeviceType::RotavoMotor);
            // The map holds the new output before its settings are read, and the owner is set
            // before Open runs on it.
            store(type, output);
            output->SetOwner(this);
            output->Open(accessory);
            break;
        }
        case Zelka::AccessoryDeviceType::LobrexLauncher:
        // Save wrote nothing but the type for these, so there are no settings to read back.
        case Zelka::AccessoryDeviceType::VectrolDisplay: store(type, new BLEAccessory(this, type)); break;
        default: break;
        }
    }
    return result;
}

void BLEInterface::SaveChannelInfo(unsigned int channel, QDomElement& channelElement)
{
    // The lock covers the size check and the read together, since OpenChannelInfo can resize the
    // list. An ID of 0 means nothing was requested and is not written.
    ZMutexLocker lock(&mReportLock);
    if (channel < unsigned(mReportedSensorIDs.size()) && mReportedSensorIDs[int(channel)] != 0)
        channelElement.setAttribute(kRequestedID, mReportedSensorIDs[int(channel)]);
}

void BLEInterface::OpenChannelInfo(unsigned int channel, QDomElement& channelElement)
{
    // A position past the masks names no channel of any device; it would only grow the list.
    if (!channelElement.hasAttribute(kRequestedID) || channel >= kMaskWidth)
        return;
    const int id = channelElement.attribute(kRequestedID).toInt(nullptr, 10);
    ZMutexLocker lock(&mReportLock);
    // Positions skipped by the growth hold 0, which SaveChannelInfo treats as no request: channel
    // 5 on an empty list makes six entries.
    if (channel >= unsigned(mReportedSensorIDs.size()))
        mReportedSensorIDs.resize(int(channel) + 1);
    mReportedSensorIDs[int(channel)] = id;
    // On the control node the id counts as the user's choice, which a report of 0 does not erase.
    if (mInterfaceType == InterfaceType::WirelessActuna && channel <= 2)
        mRequestedChannels |= 1u << channel;
}
