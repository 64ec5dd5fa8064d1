// Identity strings of the interfaces, the motion carts' colours and the output announcements.
#include "Hardware/TorvuHardware.h"

#include "Interfaces/TorvuInterface.h"
#include "Outputs/TorvuOutput.h"
#include "Resources/ZHWResourceInfo.h"
#include "Sensors/TorvuSensor.h"
#include "TorvuBLE/TorvuBLEDriver.h"
#include "Zelka/IHardwareAccessory.h"

using ZData::InterfaceType;

// Works out the qualifier that tells similar interfaces apart and announces each change of it.
// Interfaces are sorted into red carts, blue carts and the rest; the rest take their device name
// or a letter, carts a colour name, their device name or a number. The results go through
// SetAndNotifyInterfaceQualifierStringChanged, which stores the text before raising events. The
// remaining code matches carts to hardware, sets their measurement colours, announces outputs and
// asks whether logged data should be fetched.
QString TorvuHardware::LetterForPosition(int position)
{
    if (position < 26)
        return QString(QChar('A' + position));
    // Position 26 gives AA, 51 gives AZ, 52 gives BA and 701 gives ZZ, the last pair of capital
    // letters. Positions must not be negative.
    return QString(QChar('A' + position / 26 - 1)) + QChar('A' + position % 26);
}

// The force argument renames and announces even when the text is unchanged. It has no effect on
// carts, whose qualifiers are set on each call.
void TorvuHardware::GenerateUniqueInterfaceIDStrings(QualifyReason::Enum reason, bool force)
{
    QVector<TorvuInterface*> red;
    QVector<TorvuInterface*> blue;
    QVector<TorvuInterface*> qualify;
    for (TorvuInterface* hardwareInterface : qAsConst(mInterfaces)) {
        const InterfaceType::Enum type = hardwareInterface->GetInterfaceType();
        if (ZData::DescribeInterfaceType(type).Has(ZData::InterfaceTypeInfo::NoQualifier))
            continue;
        // A cart whose subtype is not RedRoverly counts as blue here.
        if (type == InterfaceType::WirelessRoverly) {
            (hardwareInterface->GetSubType() == ZData::InterfaceSubType::RedRoverly ? red : blue)
                .append(hardwareInterface);
            continue;
        }
        // On-board sensors take part only while at least one sensor is connected, so an idle set
        // does not push the others into using letters.
        if (type == InterfaceType::OnBoardSensors) {
            TorvuSensorVector sensors;
            hardwareInterface->GetConnectedSensors(sensors);
            if (sensors.isEmpty())
                continue;
        }
        qualify.append(hardwareInterface);
    }
    // Taken once before the loop, so removing named interfaces from the list does not change the
    // decision for those that follow. Carts count too: one cart and one other interface make 2.
    const int total = red.size() + blue.size() + qualify.size();
    int unnamed = 0;
    for (int i = 0; i < qualify.size();) {
        TorvuInterface* hardwareInterface = qualify[i];
        const bool named = InterfaceType::IsWirelessSensorInterface6(hardwareInterface->GetInterfaceType())
                           && !hardwareInterface->GetDeviceName().isEmpty();
        if (total > 1) {
            // Named interfaces leave the list, so letters go only to the unnamed ones. With one
            // interface named xxx-007 and two without a name, the two get A and B. The index stays
            // put after removeAt because the next entry has moved into its place.
            if (named) {
                qualify.removeAt(i);
                const QString name = hardwareInterface->GetDeviceName();
                if (force || hardwareInterface->GetQualifierString() != name)
                    SetAndNotifyInterfaceQualifierStringChanged(hardwareInterface, name);
                continue;
            }
            ++unnamed;
        } else if (reason == QualifyReason::Removed) {
            if (named) {
                qualify.removeAt(i);
                continue;
            }
            ++unnamed;
        }
        ++i;
    }
    if (unnamed > 1) {
        for (int i = 0; i < qualify.size(); ++i) {
            const QString letter = LetterForPosition(i);
            if (force || qualify[i]->GetQualifierString() != letter)
                SetAndNotifyInterfaceQualifierStringChanged(qualify[i], letter);
        }
    } else if ((reason == QualifyReason::Removed || reason == QualifyReason::DriverCreated) && unnamed == 1) {
        // With one unnamed interface left, the named ones have been taken out of the list, so the
        // first entry is that interface. Its old letter is cleared, as it no longer needs one.
        TorvuInterface* left = qualify.first();
        if (force || !left->GetQualifierString().isEmpty())
            SetAndNotifyInterfaceQualifierStringChanged(left, QString());
    }
    if (!red.isEmpty() || !blue.isEmpty()) {
        // One decision covers both colours: two red carts and one blue cart put all three on names
        // or numbers, and the blue one loses its colour name.
        const bool several = red.size() > 1 || blue.size() > 1;
        GenerateUniqueInterfaceIDStringsForRoverlys(red, several);
        GenerateUniqueInterfaceIDStringsForRoverlys(blue, several);
    }
}

void TorvuHardware::GenerateUniqueInterfaceIDStringsForRoverlys()
{
    QVector<TorvuInterface*> red;
    QVector<TorvuInterface*> blue;
    for (TorvuInterface* hardwareInterface : qAsConst(mInterfaces)) {
        if (hardwareInterface->GetInterfaceType() != InterfaceType::WirelessRoverly)
            continue;
        (hardwareInterface->GetSubType() == ZData::InterfaceSubType::RedRoverly ? red : blue).append(hardwareInterface);
    }
    if (red.isEmpty() && blue.isEmpty())
        return;
    const bool several = red.size() > 1 || blue.size() > 1;
    GenerateUniqueInterfaceIDStringsForRoverlys(red, several);
    GenerateUniqueInterfaceIDStringsForRoverlys(blue, several);
}

void TorvuHardware::GenerateUniqueInterfaceIDStringsForRoverlys(const QVector<TorvuInterface*>& carts, bool several)
{
    if (carts.isEmpty())
        return;
    if (!several && carts.size() == 1) {
        TorvuInterface* cart = carts.first();
        const QString key = cart->GetSubType() == ZData::InterfaceSubType::RedRoverly
            ? QStringLiteral("RoverlyRedQualifier")
            : QStringLiteral("RoverlyBlueQualifier");
        SetAndNotifyInterfaceQualifierStringChanged(cart, ZHWResourceInfo::Instance()->GetLocalizedInterfaceName(key));
        return;
    }
    int number = 1;
    for (TorvuInterface* cart : carts) {
        QString qualifier = cart->GetDeviceName();
        // Only carts without a device name use up a number. Three carts of which the second is
        // named X become 1, X and 2.
        if (qualifier.isEmpty())
            qualifier = QStringLiteral("%1").arg(number++);
        SetAndNotifyInterfaceQualifierStringChanged(cart, qualifier);
    }
}

// The text is stored first, so listeners that ask the interface for its qualifier get the new one.
// Connected sensors, outputs and the accessory are announced in turn, since their displayed names
// depend on it.
void TorvuHardware::SetAndNotifyInterfaceQualifierStringChanged(TorvuInterface* hardwareInterface,
                                                                 const QString& text)
{
    if (!hardwareInterface)
        return;
    hardwareInterface->SetQualifierString(text);
    TorvuSensorVector sensors;
    hardwareInterface->GetConnectedSensors(sensors);
    for (TorvuSensor* sensor : qAsConst(sensors))
        RaiseSensorEvent(ChannelIDNameChanged, sensor);
    const Zelka::OutputCollection outputs = hardwareInterface->Outputs();
    for (Zelka::IOutput* output : outputs) {
        // Without listeners there is no point in building arguments for the remaining outputs.
        if (!OutputIDNameChanged.HasDelegates())
            break;
        Zelka::OutputChangedEventArgs args(hardwareInterface, output->IsOutputEnabled());
        OutputIDNameChanged.Raise(*output, args);
    }
    const Zelka::AccessoryDeviceType::Enum accessory = hardwareInterface->GetAccessoryDeviceType();
    if (accessory != Zelka::AccessoryDeviceType::NoAccessory && AccessoryIDNameChanged.HasDelegates()) {
        Zelka::AccessoryChangedEventArgs args(hardwareInterface, accessory);
        AccessoryIDNameChanged.Raise(*this, args);
    }
}

// Overwrites the tail of the pattern with the digits: 7 gives xxx-007 and 42 gives xxx-042.
// Without advance the index stays, so the next call gives the same name. After 999 it starts again
// at 1.
QString TorvuHardware::GenerateNewVirtualWirelessQualifierString(bool advance)
{
    const QString digits = QString::number(mVirtualWirelessIndex);
    QString name = QStringLiteral("xxx-000");
    name.replace(qMax(0, name.size() - digits.size()), digits.size(), digits);
    if (advance)
        mVirtualWirelessIndex = mVirtualWirelessIndex + 1 > 999 ? 1 : mVirtualWirelessIndex + 1;
    return name;
}

// Looks for the known cart that a newly found device most likely stands for. A matching port name
// wins at once, even for a connected cart; otherwise only disconnected carts are scored.
TorvuInterface* TorvuHardware::GetBestRoverlyMatch(ZData::InterfaceSubType::Enum subtype, const QString& portName,
                                                   Zelka::AccessoryDeviceType::Enum accessory) const
{
    TorvuInterface* best = nullptr;
    int bestScore = 0;
    for (TorvuInterface* cart : mInterfaces) {
        if (cart->GetInterfaceType() != InterfaceType::WirelessRoverly)
            continue;
        if (!portName.isEmpty() && portName == cart->GetSerialPortName())
            return cart;
        if (cart->IsConnectedToHardware())
            continue;
        // The main accessory counts 10, the same one among the further accessories 7, and the
        // colour adds 5. A right accessory with the wrong colour (7 or 10) thus beats a right
        // colour alone (5).
        int score = 0;
        if (cart->GetAccessoryDeviceType() == accessory) {
            score = 10;
        } else {
            const HardwareAccessoryCollection accessories = cart->GetAccessories();
            for (Zelka::IHardwareAccessory* item : accessories) {
                if (item && item->GetAccessoryDeviceType() == accessory) {
                    score = 7;
                    break;
                }
            }
        }
        if (cart->GetSubType() == subtype)
            score += 5;
        // The strict comparison keeps the earlier cart on a tie and never picks one that scores 0.
        if (score > bestScore) {
            bestScore = score;
            best = cart;
        }
    }
    return best;
}

void TorvuHardware::HandleAddedRoverlyPreferredColor(TorvuInterface* hardwareInterface)
{
    if (!hardwareInterface || hardwareInterface->GetInterfaceType() != InterfaceType::WirelessRoverly)
        return;
    QVector<TorvuInterface*> red;
    QVector<TorvuInterface*> blue;
    for (TorvuInterface* cart : qAsConst(mInterfaces)) {
        if (cart->GetInterfaceType() != InterfaceType::WirelessRoverly)
            continue;
        if (cart->GetSubType() == ZData::InterfaceSubType::RedRoverly)
            red.append(cart);
        else if (cart->GetSubType() == ZData::InterfaceSubType::BlueRoverly)
            blue.append(cart);
    }
    // Preferred colours are set only while both colours are present. Carts that are neither red
    // nor blue are in neither list.
    if (red.isEmpty() || blue.isEmpty())
        return;
    if (red.contains(hardwareInterface)) {
        // The first red cart among blue ones creates the mix, so the blue carts must get their
        // colour now as well. With further red carts already present, only the new cart needs one.
        if (red.size() == 1) {
            for (TorvuInterface* cart : qAsConst(blue))
                cart->SetPreferredMeasurementColor(ZData::RoverlyColorBlue);
        }
        hardwareInterface->SetPreferredMeasurementColor(ZData::RoverlyColorRed);
    } else if (blue.contains(hardwareInterface)) {
        if (blue.size() == 1) {
            for (TorvuInterface* cart : qAsConst(red))
                cart->SetPreferredMeasurementColor(ZData::RoverlyColorRed);
        }
        hardwareInterface->SetPreferredMeasurementColor(ZData::RoverlyColorBlue);
    }
}

void TorvuHardware::SendOutputAdded(TorvuInterface* hardwareInterface)
{
    if (!hardwareInterface)
        return;
    for (TorvuInterfaceChannel* channel : qAsConst(hardwareInterface->mChannels)) {
        if (channel->mChannelType != Zelka::ChannelType::Output || !channel->mOutput)
            continue;
        Zelka::OutputChangedEventArgs args(hardwareInterface, false);
        OutputAdded.Raise(*channel->mOutput, args);
    }
}

bool TorvuHardware::OnTestConnectForLoggedData(TorvuInterface* hardwareInterface, bool pollFirst, bool& asked)
{
    bool active = false;
    bool present = false;
    int count = 0;
    int second = 0;
    if (TorvuBLEDriver* driver = hardwareInterface ? hardwareInterface->GetBLEDriver() : nullptr)
        driver->GetLogStatus(active, present, count, second);
    // Nothing is asked unless logging is active or stored data is present with a count other than
    // 0. A null interface or one without a driver leaves the initial values and also ends here
    // with true.
    if (!active && !(count != 0 && present)) {
        asked = false;
        return true;
    }
    // Getting this far means a driver was found, so the interface cannot be null.
    if (pollFirst)
        hardwareInterface->PollForConnections();
    Zelka::ConnectAndHarvestDataQueryEventArgs args(hardwareInterface, true, false);
    ShouldConnectAndHarvestData.Raise(*this, args);
    asked = true;
    return args.mAnswer;
}
