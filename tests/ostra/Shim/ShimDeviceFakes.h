#pragma once

#include "ScriptedBLEScanner.h"
#include "Usb/FakeUsbDriverMgr.h"
#include "Usb/UsbDriverMgrList.h"

namespace OstranaTest {

// The hardware manager's device lists stay empty: no bus is scanned, no radio
// asked. Installed once for every shim test of the program.
inline void InstallShimDeviceFakes()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    UsbDriverMgrList::sInstance.AddManager(new FakeUsbDriverMgr());
    static ScriptedBLEScanner scanner;
    scanner.Install();
}

} // namespace OstranaTest
