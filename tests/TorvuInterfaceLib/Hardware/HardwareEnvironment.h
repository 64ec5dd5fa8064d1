#pragma once

#include "ScriptedBLEScanner.h"
#include "Usb/FakeUsbDriverMgr.h"

namespace OstranaTest {

// The suite's USB manager, the only one the hardware manager's USB list
// holds here (no bus is scanned), and the scanner in the system scanner's place.
FakeUsbDriverMgr& SuiteUsbManager();
ScriptedBLEScanner& SuiteScanner();

// A fresh hardware manager: the old one is stopped, the USB manager emptied.
void RestartHardware();

} // namespace OstranaTest
