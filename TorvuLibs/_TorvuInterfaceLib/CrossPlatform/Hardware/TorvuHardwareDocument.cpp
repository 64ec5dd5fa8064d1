// The hardware section of the experiment document: which interfaces, sensors and custom timers were in use.
#include "Hardware/TorvuHardware.h"

#include "DigitalEvents/TorvuDigitalInterface.h"
#include "Interfaces/TrelisDigitalInterface.h"
#include "Sensors/TorvuSensor.h"

#include <QDomDocument>
#include <QDomElement>
#include <QSet>

namespace {

// Writes the hardware state into an XML section and rebuilds it from one. Save and Open share the
// tag and attribute names below, so changing a name stops existing documents from being read back.
// Open first strips the live registry: sensors leave their channels, interfaces are removed, and
// only then are saved sensors, settings and interfaces created. The flag setters must run before
// Open, which consults mKeepConfiguration in its last step to decide what happens to adapters
// without a probe.
const QString kVersion = QStringLiteral("Version");
const QString kVirtualIndex = QStringLiteral("VirtualWirelessSensorIndex");
const QString kSettings = QStringLiteral("ZelkaSettings");
const QString kUnconnected = QStringLiteral("UnconnectedSensor");
const QString kSensor = QStringLiteral("Sensor");
const QString kInterface = QStringLiteral("Interface");
const QString kChannel = QStringLiteral("Channel");
const QString kType = QStringLiteral("Type");
const QString kSubType = QStringLiteral("SubType");
const QString kID = QStringLiteral("ID");
const QString kEUID = QStringLiteral("EUID");

constexpr int kDocumentVersion = 1;

// A missing attribute or text that is no decimal number gives 0, with no sign of failure to the
// caller. A section without a version therefore reads as version 0.
int ReadInt(const QDomElement& element, const QString& name)
{
    return element.attribute(name).toInt(nullptr, 10);
}

} // namespace

// Both values last until another setter or ClearOpenSaveFileConfiguration changes them; Open
// itself does not reset them.
void TorvuHardware::SetOpenFileConfiguration(bool suspendPolling, bool omitUnconfiguredAdapters)
{
    mOpenFileConfiguration = suspendPolling;
    mKeepConfiguration = omitUnconfiguredAdapters;
}

void TorvuHardware::SetSaveFileConfiguration(bool omitUnconfiguredAdapters)
{
    mKeepConfiguration = omitUnconfiguredAdapters;
}

void TorvuHardware::ClearOpenSaveFileConfiguration()
{
    mOpenFileConfiguration = false;
    mKeepConfiguration = false;
}

// Leaves mKeepConfiguration as it was, unlike SetOpenFileConfiguration, which overwrites both.
void TorvuHardware::SetOpenFileFlag(bool suspendPolling)
{
    mOpenFileConfiguration = suspendPolling;
}

// The section must already belong to a document, because its owner document creates the child
// elements. Null list entries are skipped, and the result is 0 on each path.
int TorvuHardware::Save(QDomElement& section)
{
    section.setAttribute(kVersion, kDocumentVersion);
    // Written in decimal to match Open, which accepts only 1 to 999 and falls back to 1 for
    // anything else.
    section.setAttribute(kVirtualIndex, QString::number(unsigned(mVirtualWirelessIndex)));
    QDomDocument document = section.ownerDocument();

    QDomElement settings = document.createElement(kSettings);
    mDerivativeSettings.Save(settings);
    section.appendChild(settings);

    QDomElement unconnected = document.createElement(kUnconnected);
    for (TorvuSensor* sensor : qAsConst(mUnconnectedSensors)) {
        if (!sensor)
            continue;
        QDomElement element = document.createElement(kSensor);
        sensor->Save(element);
        unconnected.appendChild(element);
    }
    section.appendChild(unconnected);

    for (TorvuInterface* hardwareInterface : qAsConst(mInterfaces)) {
        if (!hardwareInterface)
            continue;
        QDomElement element = document.createElement(kInterface);
        hardwareInterface->Save(element);
        section.appendChild(element);
    }
    // The custom timers are kept outside mInterfaces, so they need their own step. They use the
    // same tag as the others, and Open tells the elements apart by their type attribute.
    if (mCustomTimerInterface) {
        QDomElement element = document.createElement(kInterface);
        mCustomTimerInterface->Save(element);
        section.appendChild(element);
    }
    return 0;
}

// Replaces the current hardware with the saved one. Exceptions do not leave this method, and the
// result is 0 even when reading stopped early.
int TorvuHardware::Open(QDomElement& section)
{
    mIsOpeningDocument = true;
    mOpenedAdapters.clear();
    // Reading stops at the first failure; what was restored by then stays.
    try {
        mDocumentVersion = ReadInt(section, kVersion);
        // Without the attribute the running index is kept. With it, 42 is taken as 42, while 0,
        // 1000 or unreadable text gives 1.
        if (section.hasAttribute(kVirtualIndex)) {
            bool ok = false;
            const int index = section.attribute(kVirtualIndex).toInt(&ok, 10);
            mVirtualWirelessIndex = ok && index >= 1 && index <= 999 ? index : 1;
        }

        // The sensors leave their channels. They stay with the registry as removed sensors (their measurements
        // are announced removed, not deleted), as their interfaces are about to go.
        // Listeners of the removal events may change the lists: the walk goes over copies.
        QSet<TorvuSensor*> detached;
        const QVector<TorvuInterface*> interfaces = mInterfaces;
        for (TorvuInterface* hardwareInterface : interfaces) {
            const QVector<TorvuInterfaceChannel*> channels = hardwareInterface->mChannels;
            for (TorvuInterfaceChannel* channel : channels) {
                Zelka::ISensor* held = channel->mSensor;
                if (!held)
                    continue;
                auto* sensor = dynamic_cast<TorvuSensor*>(held);
                // A sensor can sit on several channels. The set makes sure it is announced once,
                // while each of its channels is still emptied below.
                if (sensor && !detached.contains(sensor)) {
                    detached.insert(sensor);
                    sensor->RemoveAllMeasurements(true);
                    Zelka::SensorEventArgs args(sensor);
                    SensorRemoved.Raise(*this, args);
                }
                channel->SetSensor(nullptr);
            }
        }
        for (TorvuSensor* sensor : qAsConst(detached)) {
            // This waits until each channel has let go of its sensor. A sensor already in the
            // unconnected list stays there; the others are filed as removed with no channels to
            // return to.
            sensor->mChannels.clear();
            sensor->SetInterface(nullptr);
            if (!mUnconnectedSensors.contains(sensor))
                MoveSensorToRemovedList(sensor, {});
        }

        ResetUsbDrivers();
        ResetBleScanner();

        // Removed with neither flag the interfaces are ours to delete.
        QVector<TorvuInterface*> leaving;
        // The interfaces are collected first so that the deleting loop does not walk mInterfaces
        // while entries leave it. The Trelis digital interface is spared and only has its inputs
        // cleared.
        for (TorvuInterface* hardwareInterface : qAsConst(mInterfaces)) {
            if (hardwareInterface && hardwareInterface != mTrelisDigitalInterface)
                leaving.append(hardwareInterface);
        }
        for (TorvuInterface* hardwareInterface : qAsConst(leaving)) {
            RemoveInterface(hardwareInterface, true, false);
            delete hardwareInterface;
        }
        if (mTrelisDigitalInterface)
            mTrelisDigitalInterface->ClearAllInputs();

        const QDomElement unconnected = section.firstChildElement(kUnconnected);
        for (QDomElement element = unconnected.firstChildElement(kSensor); !element.isNull();
             element = element.nextSiblingElement(kSensor)) {
            TorvuSensor* sensor = AddSavedSensor(ReadInt(element, kID));
            if (!sensor)
                continue;
            // An adapter is attached to the Trelis digital interface before its saved state is
            // read. The true argument goes with the result being used without a null check.
            if (sensor->IsDigitalAdapter())
                GetTrelisDigitalInterface(true)->AddAdapter(sensor, 0);
            sensor->Open(element);
            AddUnconnectedSensor(sensor);
            // Sent last, so listeners meet a sensor that has its saved state and is already in the
            // unconnected list.
            sensor->SendSensorAndMeasurementAddedEvents();
        }

        QDomElement settings = section.firstChildElement(kSettings);
        if (!settings.isNull())
            mDerivativeSettings.Open(settings);

        for (QDomElement element = section.firstChildElement(kInterface); !element.isNull();
             element = element.nextSiblingElement(kInterface)) {
            const auto type = ZData::InterfaceType::Enum(ReadInt(element, kType));
            const int subtype = ReadInt(element, kSubType);
            // This type is read into the object GetTorvuDigitalInterface returns instead of a new
            // interface, and the continue also bypasses the InterfaceAdded and output events.
            if (type == ZData::InterfaceType::DigitalInterface) {
                GetTorvuDigitalInterface()->Open(element);
                continue;
            }
            TorvuInterface* hardwareInterface = AddUnconnectedInterface(type, ZData::InterfaceSubType::Enum(subtype),
                                                                        true, false);
            if (!hardwareInterface)
                continue;
            // BasicOpen comes before the InterfaceAdded event and the full Open after it, so
            // listeners of that event see the interface before the rest of its element is read.
            hardwareInterface->BasicOpen(element);
            RaiseInterfaceEvent(InterfaceAdded, hardwareInterface);
            hardwareInterface->Open(element);
            // Wireless interfaces saved without a virtual name get the next free-running one. With
            // the index at 5 the name is xxx-005 and the index moves on to 6. Carts are renamed as
            // a group, because the qualifier of one depends on how many others there are.
            if (ZData::InterfaceType::IsWirelessSensorInterface6(type) && !hardwareInterface->HasVirtualDeviceName()) {
                const QString name = GenerateNewVirtualWirelessQualifierString(true);
                hardwareInterface->SetVirtualDeviceName(name);
                if (type == ZData::InterfaceType::WirelessRoverly)
                    GenerateUniqueInterfaceIDStringsForRoverlys();
                else
                    SetAndNotifyInterfaceQualifierStringChanged(hardwareInterface, name);
            }
            SendOutputAdded(hardwareInterface);
        }

        if (ZelkaDocumentRead.HasDelegates()) {
            ZEventArgs args;
            ZelkaDocumentRead.Raise(*this, args);
        }

        // The adapters announced while reading: those without a probe go when the configuration is kept, else the
        // page hears of them now that every interface is back.
        const QVector<TorvuSensor*> adapters = mOpenedAdapters;
        // The walk uses a copy because RemoveSensor can change the list. OnSensorDeleted takes
        // deleted sensors out of mOpenedAdapters, and contains compares pointers only, so a
        // deleted adapter is skipped before it is dereferenced.
        QSet<TorvuSensor*> handled;
        for (TorvuSensor* adapter : adapters) {
            // A removed adapter has left the list; one announced twice is handled once.
            if (!adapter || !mOpenedAdapters.contains(adapter) || handled.contains(adapter))
                continue;
            handled.insert(adapter);
            if (!adapter->IsUnconfiguredAdapter())
                continue;
            if (mKeepConfiguration) {
                RemoveSensor(adapter, false, nullptr);
            } else {
                Zelka::SensorEventArgs args(adapter);
                UnconfiguredAdapterAdded.Raise(*this, args);
            }
        }
    } catch (...) {
        // The flag below is cleared all the same.
    }
    mIsOpeningDocument = false;
    return 0;
}

// Gives null when CreateSensor makes nothing for the ID; both callers then skip the element.
TorvuSensor* TorvuHardware::AddSavedSensor(int id)
{
    TorvuSensor* sensor = CreateSensor(id);
    if (sensor)
        sensor->SetSpecialSettings();
    return sensor;
}

// Offered with TorvuHardware's interface; only the tests ask for it.
void TorvuHardware::OpenSavedInterface(QDomElement& interfaceElement)
{
    // A sensor on several channels is written with each of them; it becomes one unconnected sensor.
    QSet<QString> read;
    for (QDomElement channel = interfaceElement.firstChildElement(kChannel); !channel.isNull();
         channel = channel.nextSiblingElement(kChannel)) {
        QDomElement element = channel.firstChildElement(kSensor);
        if (element.isNull())
            continue;
        const QString euid = element.attribute(kEUID);
        // Sensors without an EUID cannot be told apart, so each is read as a sensor of its own.
        // Two channels carrying the same non-empty EUID give one sensor.
        if (!euid.isEmpty() && read.contains(euid))
            continue;
        TorvuSensor* sensor = AddSavedSensor(ReadInt(element, kID));
        if (!sensor)
            continue;
        read.insert(euid);
        sensor->Open(element);
        AddUnconnectedSensor(sensor);
        sensor->SendSensorAndMeasurementAddedEvents();
    }
}
