/*
 * Builds the names under which a sensor measurement is shown, by combining its plain name with a
 * channel qualifier and, where needed, the name of the interface its sensor is attached to.
 * QualifyName makes that choice for long names; short names and symbols take the channel qualifier
 * alone. Two flags decide whether qualifiers show, one for the symbol and one for the other names,
 * and changes to them or to the qualifier raise events so that displays can follow. The last two
 * methods tell a control node's own ports from the channels of devices attached to it.
 */
#include "Sources/ZSensorMeasurement.h"

#include "Strings/QStringHelper.h"
#include "Zelka/IInterface.h"
#include "Zelka/IInterfaceChannel.h"
#include "Zelka/IMeasurement.h"
#include "Zelka/ISensor.h"
#include "Zelka/IZelka.h"

namespace {

// Ports 0 and 1 of a control node are its own; later channels belong to attached devices.
constexpr int kControlNodePortCount = 2;

} // namespace

void ZSensorMeasurement::SetDataSourceNameQualifier(const QString& qualifier)
{
    if (qualifier == mNameQualifier)
        return;
    mNameQualifier = qualifier;
    RaiseQualifierNameChangedEvent();
}

void ZSensorMeasurement::SetShowDataSourceNameQualifier(bool show)
{
    mShowNameQualifier = show;
    RaiseQualifierNameChangedEvent();
}

void ZSensorMeasurement::SetShowSymbolQualifierName(bool show)
{
    if (show == mShowSymbolQualifier)
        return;
    // Taken before the flag changes, because GetQualifiedSymbolName reads it and the event has to
    // carry both the old and the new name.
    const QString oldName = GetQualifiedSymbolName();
    mShowSymbolQualifier = show;
    ZData::ZNameChangedEventArgs args(oldName, GetQualifiedSymbolName(), ZData::ZNameChangedEventArgs::Symbol);
    RaiseNameChangedEvent(args);
}

bool ZSensorMeasurement::IsChannelIDATitle() const
{
    return mMeasurement && mMeasurement->IsUniqueChannelIDStringATitle();
}

// Has three outcomes. Without an interface that has a qualified name, only the channel qualifier
// is used. With an empty channel qualifier, or when mQualifyWithInterface is set, only the
// interface name is used. Otherwise the channel qualifier is applied first and the interface name
// around it, unless the port form is already unique.
QString ZSensorMeasurement::QualifyName(const QString& name, bool titleForm) const
{
    const bool port = ShouldUsePortNotation();
    const Zelka::ISensor* sensor = GetSensor();
    const Zelka::IInterface* sensorInterface = sensor ? sensor->GetInterface() : nullptr;
    if (!sensorInterface || !sensorInterface->HasQualifiedName())
        return QStringHelper::BuildDataName(name, mNameQualifier, titleForm, port);
    const QString interfaceName = sensorInterface->GetQualifierString();
    if (mNameQualifier.isEmpty() || mQualifyWithInterface)
        return QStringHelper::BuildDataName(name, interfaceName, true, port);
    const QString withChannel = QStringHelper::BuildDataName(name, mNameQualifier, false, port);
    // A port name is unique unless a like sensor sits on another node; the port form ignores the title form.
    const Zelka::IZelka* hardware = Zelka::Hardware();
    // The sensor cannot be null here, since the interface was obtained from it. Missing hardware
    // counts as no duplicate found.
    if (port && !(hardware && hardware->CheckForDuplicateSensorInOtherInterface(sensor->GetSensorID())))
        return withChannel;
    return QStringHelper::BuildDataName(withChannel, interfaceName, true, port);
}

// Read by the tests; the core never asks.
QString ZSensorMeasurement::GetQualifiedName(ZData::NamingConventionID::Enum convention,
                                             ZData::NamingQualifierMask::Enum mask) const
{
    // The mask bits work independently, but the order is fixed: the symbol is appended to the
    // already qualified name.
    QString name = GetDataSourceName(convention);
    if (mask & ZData::NamingQualifierMask::ChannelQualifier)
        name = QualifyName(name, convention == ZData::NamingConventionID::SymbolName || IsChannelIDATitle());
    if (mask & ZData::NamingQualifierMask::AppendSymbol)
        name = QStringHelper::BuildDataNameWithSymbol(name, GetSymbolName(),
                                                      convention == ZData::NamingConventionID::SymbolName);
    return name;
}

QString ZSensorMeasurement::GetQualifiedLongName() const
{
    if (!mShowNameQualifier)
        return GetLongName();
    return QualifyName(GetLongName(), IsChannelIDATitle());
}

QString ZSensorMeasurement::GetQualifiedShortName() const
{
    if (!mShowNameQualifier)
        return GetShortName();
    // Short names get neither the interface name nor the port form, whatever the sensor is
    // attached to.
    return QStringHelper::BuildDataName(GetShortName(), mNameQualifier, false, false);
}

QString ZSensorMeasurement::GetQualifiedSymbolName() const
{
    if (!mShowSymbolQualifier)
        return GetSymbolName();
    return QStringHelper::BuildDataName(GetSymbolName(), mNameQualifier, true, false);
}

bool ZSensorMeasurement::MatchesLongName(const QString& name) const
{
    // The plain name matches even while the qualifier is shown, so text holding the unqualified
    // name still finds this measurement.
    return (mShowNameQualifier && name == GetQualifiedLongName()) || name == GetLongName();
}

bool ZSensorMeasurement::MatchesShortName(const QString& name) const
{
    return (mShowNameQualifier && name == GetQualifiedShortName()) || name == GetShortName();
}

bool ZSensorMeasurement::MatchesSymbolName(const QString& name) const
{
    return (mShowNameQualifier && name == GetQualifiedSymbolName()) || name == GetSymbolName();
}

bool ZSensorMeasurement::ShouldQualifyWithInterfaceIDSansChannel() const
{
    const Zelka::ISensor* sensor = GetSensor();
    const Zelka::IInterface* sensorInterface = sensor ? sensor->GetInterface() : nullptr;
    if (!sensorInterface)
        return false;
    const ZData::InterfaceType::Enum type = sensorInterface->GetInterfaceType();
    if (!ZData::InterfaceType::IsWirelessSensorInterface(type))
        return false;
    if (type != ZData::InterfaceType::WirelessActuna)
        return true;
    // On a control node the channel decides: a sensor on channel 1 gives false, one on channel 2
    // gives true. A sensor found on none of the channels gives false.
    for (const Zelka::IInterfaceChannel* channel : sensorInterface->Channels())
        if (channel && channel->GetSensor() == sensor)
            return channel->GetChannelID() >= kControlNodePortCount;
    return false;
}

bool ZSensorMeasurement::ShouldUsePortNotation() const
{
    Zelka::ISensor* sensor = GetSensor();
    const Zelka::IZelka* hardware = Zelka::Hardware();
    if (!sensor || !hardware)
        return false;
    // Only the first channel found counts. The test is the counterpart of the one above: on a
    // control node, channels 0 and 1 use the port form and channel 2 does not.
    const Zelka::InterfaceChannelCollection channels = hardware->FindSensorChannel(sensor);
    if (channels.isEmpty() || !channels.first())
        return false;
    const Zelka::IInterface* channelInterface = channels.first()->GetInterface();
    return channelInterface && channelInterface->GetInterfaceType() == ZData::InterfaceType::WirelessActuna
        && channels.first()->GetChannelID() < kControlNodePortCount;
}
