#include "HardwareEnvironment.h"

#include "Hardware/TorvuHardware.h"
#include "TestEnvironment.h"
#include "Usb/LinuxUsbDeviceDetector.h"
#include "Usb/UsbDriverMgrList.h"
#include "Zelka/IZelka.h"

#include <gtest/gtest.h>

namespace OstranaTest {

namespace {

FakeUsbDriverMgr* gUsb = nullptr;
ScriptedBLEScanner* gScanner = nullptr;

// The USB detector's thread logs as it starts: let it get there, so that a test capturing the log sees only its own
// lines.
void StartHardware()
{
    Zelka::StartZelka(true);
    LinuxUsbDeviceDetector* detector = LinuxUsbDeviceDetector::sInstance;
    if (detector)
        WaitUntil([detector] { return detector->IsWatching() || detector->isFinished(); }, 10000);
}

// Every test of the suite finds a running hardware manager, as the program does.
class HardwareEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        gUsb = new FakeUsbDriverMgr();
        // Owned by the list from here on; with a manager present the list adds no real ones.
        UsbDriverMgrList::sInstance.AddManager(gUsb);
        gScanner = new ScriptedBLEScanner();
        gScanner->Install();
        StartHardware();
    }
    void TearDown() override
    {
        Zelka::StopZelka();
        delete gScanner;
        gScanner = nullptr;
    }
};

[[maybe_unused]] const bool kRegistered = (::testing::AddGlobalTestEnvironment(new HardwareEnvironment), true);

} // namespace

FakeUsbDriverMgr& SuiteUsbManager()
{
    return *gUsb;
}

ScriptedBLEScanner& SuiteScanner()
{
    return *gScanner;
}

void RestartHardware()
{
    Zelka::StopZelka();
    gUsb->Reset(nullptr, nullptr);
    std::vector<UsbDriver*> left;
    gUsb->GetAllDevices(left, 0);
    for (UsbDriver* driver : left)
        gUsb->Unplug(driver);
    gUsb->CheckDevices(nullptr);
    gScanner->mDevices.clear();
    StartHardware();
}

} // namespace OstranaTest
