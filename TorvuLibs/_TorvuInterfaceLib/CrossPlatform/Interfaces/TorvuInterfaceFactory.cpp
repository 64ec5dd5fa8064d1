/*
 * Maps interface types to the function that constructs their class, the capability flags to set on
 * it and, for some, a serial port probe. Construction and probing share one table: construction
 * searches it by type, with a fallback row for wireless types, while probing tries the probes in
 * row order and answers with the type of the first that connects. That type can then be passed to
 * the construction call.
 */
#include "Interfaces/TorvuInterfaceFactory.h"

#include "Interfaces/KessaInterface.h"
#include "Interfaces/KiralInterface.h"
#include "Interfaces/OOInterface.h"
#include "Interfaces/OhausInterface.h"
#include "Interfaces/OnBoardSensorInterface.h"
#include "Interfaces/QZFInterface.h"
#include "Interfaces/QuentaInterface.h"
#include "Interfaces/RVNInterface.h"
#include "Interfaces/TrelisInterface.h"
#include "Kessa/KessaDriver.h"
#include "Kiral/KiralSerialDriver.h"
#include "Wireless/BLEInterface.h"
#include "Wireless/StandardBLEInterface.h"

#include <QDebug>

namespace {

using ZData::InterfaceType;
using Row = InterfaceFactoryRow;
using Type = InterfaceType::Enum;
using SubType = ZData::InterfaceSubType::Enum;

// A class made from the type.
template <typename Class>
TorvuInterface* OfType(Type type, SubType)
{
    // The subtype is dropped; the parameter is there so that the function fits the row's make
    // pointer.
    return new Class(type);
}

// A class that serves one type only.
template <typename Class>
TorvuInterface* Single(Type, SubType)
{
    return new Class();
}

TorvuInterface* Wireless(Type type, SubType subtype)
{
    return new BLEInterface(type, subtype);
}

// The driver is a local that is destroyed on return, so success only tells that the device
// answered; no connected driver is handed on.
bool ProbeKiral(ISerialPort* port)
{
    KiralSerialDriver kiral;
    kiral.SetSerialPort(port);
    if (!kiral.Connect())
        return false;
    qDebug() << "Detected Kiral on serial port";
    return true;
}

bool ProbeKessa(ISerialPort* port)
{
    KessaDriver kessa;
    kessa.SetSerialPort(port);
    if (!kessa.Connect())
        return false;
    qDebug() << "Detected Kessa on serial port";
    return true;
}

// The digital adapters are the manager's own pseudo-interface and have no row. A
// probe whose request another device would take for its own comes after that
// device's row.
const InterfaceFactoryRow kRows[] = {
    {InterfaceType::CordelLink, &OfType<TrelisInterface>, Row::FlagC, nullptr},
    {InterfaceType::VoltrinLink, &OfType<TrelisInterface>, Row::FlagC, nullptr},
    {InterfaceType::RovantLogger, &OfType<TrelisInterface>, Row::None, nullptr},
    {InterfaceType::RVNLogger, &Single<RVNInterface>, Row::FlagA, nullptr},
    {InterfaceType::OstraLink, &OfType<TrelisInterface>, Row::None, nullptr},
    {InterfaceType::OstraKDP, &OfType<TrelisInterface>, Row::None, nullptr},
    {InterfaceType::Kiral, &Single<KiralInterface>, Row::FlagB, &ProbeKiral},
    {InterfaceType::Kessa, &Single<KessaInterface>, Row::None, &ProbeKessa},
    {InterfaceType::QZFGenerator, &Single<QZFInterface>, Row::None, nullptr},
    {InterfaceType::OOSpectrometer, &OfType<OOInterface>, Row::None, nullptr},
    {InterfaceType::QuentaUniversal, &OfType<QuentaInterface>, Row::FlagB, nullptr},
    {InterfaceType::OstraLinkAir, &OfType<TrelisInterface>, Row::None, nullptr},
    {InterfaceType::Tethra2, &OfType<TrelisInterface>, Row::None, nullptr},
    {InterfaceType::OhausBalance, &Single<OhausInterface>, Row::None, nullptr},
    {InterfaceType::Spectrometer, &OfType<OOInterface>, Row::None, nullptr},
    {InterfaceType::Polarimeter, &OfType<TrelisInterface>, Row::None, nullptr},
    {InterfaceType::HaldaUniversal, &OfType<QuentaInterface>, Row::FlagB, nullptr},
    {InterfaceType::OnBoardSensors, &Single<OnBoardSensorInterface>, Row::None, nullptr},
    {InterfaceType::WirelessHeartRate, &OfType<StandardBLEInterface>, Row::None, nullptr},
    {InterfaceType::OstraQri, &OfType<TrelisInterface>, Row::None, nullptr},
    {InterfaceType::OstraQriSecond, &OfType<TrelisInterface>, Row::None, nullptr},
    {InterfaceType::OstraQri2, &OfType<TrelisInterface>, Row::None, nullptr},
    {InterfaceType::WirelessACDCModule, &Wireless, Row::FlagB, nullptr},
};

// Shared by the wireless types without a row of their own, so its type field does not tell which
// one was asked for. Callers must pass make the requested type, not row.type.
const InterfaceFactoryRow kWirelessRow{InterfaceType::WirelessSensorLast, &Wireless, Row::None, nullptr};

} // namespace

// The rows are constants that last for the whole program, so the pointer must not be deleted. The
// table is searched before the wireless test, which lets a wireless type have its own class or
// flags.
const InterfaceFactoryRow* FindInterfaceFactoryRow(ZData::InterfaceType::Enum type)
{
    for (const InterfaceFactoryRow& row : kRows)
        if (row.type == type)
            return &row;
    if (InterfaceType::IsWirelessSensorInterface6(type))
        return &kWirelessRow;
    return nullptr;
}

TorvuInterface* MakeInterfaceOfType(ZData::InterfaceType::Enum type, ZData::InterfaceSubType::Enum subtype)
{
    const InterfaceFactoryRow* row = FindInterfaceFactoryRow(type);
    if (!row)
        return nullptr;
    TorvuInterface* created = row->make(type, subtype);
    // Each flag is one bit, so a row can combine them: FlagA | FlagC is 1 | 4 = 5 and sets A and C
    // but not B. A bit that is not set leaves the constructor's value as it is.
    if (row->capabilities & Row::FlagA)
        created->mCapabilityFlagA = true;
    if (row->capabilities & Row::FlagB)
        created->mCapabilityFlagB = true;
    if (row->capabilities & Row::FlagC)
        created->mCapabilityFlagC = true;
    return created;
}

ZData::InterfaceType::Enum ProbeSerialPort(ISerialPort* port)
{
    if (!port)
        return InterfaceType::NoInterface;
    // Rows without a probe are skipped, which leaves Kiral and then Kessa; the second is not tried
    // once the first connects.
    for (const InterfaceFactoryRow& row : kRows)
        if (row.probeSerialPort && row.probeSerialPort(port))
            return row.type;
    return InterfaceType::NoInterface;
}
