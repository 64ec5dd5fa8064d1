#include "HardwareEnvironment.h"

#include "Hardware/TorvuHardware.h"
#include "TestEnvironment.h"
#include "Usb/LinuxUsbDeviceDetector.h"
#include "Usb/UsbDriverMgrList.h"
#include "Zelka/IZelka.h"

namespace OstranaTest {

namespace {

FakeUsbDriverMgr* gUsb = nullptr;
ScriptedBLEScanner* gScanner = nullptr;
int gHolders = 0;

// The USB detector's thread logs as it starts: let it get there, so that a test capturing the log sees only its own
// lines.
void StartHardware()
{
    Zelka::StartZelka(true);
    LinuxUsbDeviceDetector* detector = LinuxUsbDeviceDetector::sInstance;
    if (detector)
        WaitUntil([detector] { return detector->IsWatching() || detector->isFinished(); }, 10000);
}

class HardwareEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { HoldSuiteHardware(); }
    void TearDown() override { ReleaseSuiteHardware(); }
};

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

void HoldSuiteHardware()
{
    if (gHolders++ > 0)
        return;
    if (!gUsb) {
        gUsb = new FakeUsbDriverMgr();
        // Owned by the list from here on; with a manager present the list adds no real ones.
        UsbDriverMgrList::sInstance.AddManager(gUsb);
    }
    gScanner = new ScriptedBLEScanner();
    gScanner->Install();
    StartHardware();
}

void ReleaseSuiteHardware()
{
    if (--gHolders > 0)
        return;
    Zelka::StopZelka();
    delete gScanner;
    gScanner = nullptr;
}

::testing::Environment* NewHardwareEnvironment()
{
    return new HardwareEnvironment;
}

} // namespace OstranaTest
