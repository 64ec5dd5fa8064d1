#pragma once

#include "OstraTestSupport.h"
#include "ScriptedBLEScanner.h"
#include "Usb/FakeUsbDriverMgr.h"
#include "Usb/UsbDriverMgrList.h"

#include <QFile>
#include <QStandardPaths>

namespace OstranaTest {

// The radio scanner of the shim tests; a test that puts another in its place
// installs this one again when it is done.
inline ScriptedBLEScanner& ShimScanner()
{
    static ScriptedBLEScanner scanner;
    return scanner;
}

// The hardware manager's device lists stay empty: no bus is scanned, no radio
// asked. Installed once for every shim test of the program.
inline void InstallShimDeviceFakes()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    UsbDriverMgrList::sInstance.AddManager(new FakeUsbDriverMgr());
    ShimScanner().Install();
}

// The locale settings a shim test may leave in either folder the locale
// manager reads; removed so the next test starts from the defaults.
inline void RemoveLocaleSettings()
{
    QFile::remove(OstraTest::SupportFolder() + QStringLiteral("/.locale.json"));
    QFile::remove(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/.locale.json"));
}

} // namespace OstranaTest
