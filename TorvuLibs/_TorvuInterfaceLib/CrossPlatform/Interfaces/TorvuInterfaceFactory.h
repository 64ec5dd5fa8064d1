#pragma once

#include "Enumerations/ZInterfaceType.h"

class ISerialPort;
class TorvuInterface;

// The class the hardware manager makes for each interface type, one row per type
// (the facts of a type are its row in ZInterfaceType.h). A wireless type without a
// row of its own is a BLEInterface.
struct InterfaceFactoryRow
{
    enum Capability : unsigned { None = 0, FlagA = 1u << 0, FlagB = 1u << 1, FlagC = 1u << 2 };

    ZData::InterfaceType::Enum type;
    TorvuInterface* (*make)(ZData::InterfaceType::Enum type, ZData::InterfaceSubType::Enum subtype);
    // The capability flags set right after construction.
    unsigned capabilities;
    // For a device behind the maker's USB-to-serial adapter: asks the port whether the
    // device is there, with a driver of its own. The probes run in the rows' order.
    bool (*probeSerialPort)(ISerialPort* port);
};

// The row of a type; null for a type of which nothing is made.
const InterfaceFactoryRow* FindInterfaceFactoryRow(ZData::InterfaceType::Enum type);
// A new interface of the type with its capability flags; null for a type of which nothing is made.
TorvuInterface* MakeInterfaceOfType(ZData::InterfaceType::Enum type, ZData::InterfaceSubType::Enum subtype);
// The type of the device behind an adapter port, asked by each row's probe in turn; 0 for none.
ZData::InterfaceType::Enum ProbeSerialPort(ISerialPort* port);
