#pragma once

#include "ScriptedBLEScanner.h"
#include "Usb/FakeUsbDriverMgr.h"

#include <gtest/gtest.h>

namespace OstranaTest {

// The suite's USB manager, the only one the hardware manager's USB list
// holds here (no bus is scanned), and the scanner in the system scanner's place.
FakeUsbDriverMgr& SuiteUsbManager();
ScriptedBLEScanner& SuiteScanner();

// A fresh hardware manager: the old one is stopped, the USB manager emptied.
void RestartHardware();

// The USB manager and the scanner installed and the hardware manager running
// while anything holds them: the interface suite for its whole program (its
// every test finds a running manager, as the program does), the hardware
// fixtures for their test suites, so that a suite of a floor above gets them
// for its tests on the real manager only.
void HoldSuiteHardware();
void ReleaseSuiteHardware();

// Holds the suite's hardware from the first test of the program to the last.
::testing::Environment* NewHardwareEnvironment();

} // namespace OstranaTest
