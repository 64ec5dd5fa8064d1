#pragma once

#include <QtGlobal>

namespace Zelka {

// What loading an oxygen probe's sensing-cap coefficients came to.
struct ODOCapCoeffErrorCode
{
    enum Enum : qint32 {
        Success = 0,
        SendFailed = -1,      // no interface, channel or wireless driver, or sending failed
        NotAnODOSensor = -2,
        InvalidHexDigit = -3,
        WrongLength = -4,
        BadChecksum = -5,
        BadSerialDate = -6,   // month or year out of range, or a serial number the block cannot hold
        MalformedText = -7,
    };
};

} // namespace Zelka
