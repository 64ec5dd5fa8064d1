#pragma once

#include <QString>

namespace Zelka {

// One connection offered to the page for an interface.
struct NamedConnection
{
    QString mName;
    int mReserved = 0;
    int mInterfaceType = 0;
    int mSubType = 0;
    int mSignalStrength = 0;
    double mDistance = 0.0;
    bool mIsWirelessDevice = false;
    bool mInUse = false;
    bool mHasLoggedData = false;
};

} // namespace Zelka
