// The Bluetooth modules of the OstraLink Air and the Tethra2 adapter, and the
// adapter's own action.
#include "Upgrade/TorvuFirmwareDevice.h"

#include "Events/ZDelegate.h"
#include "Modules/BTModuleSettings.h"
#include "Modules/BluetoothUpgrader.h"
#include "Resources/ZHWResourceInfo.h"
#include "Trelis/TrelisDriver.h"

#include <QtGlobal>

#include <cstring>
#include <vector>

namespace {

// A wired-port driver on the record's USB driver for one module step.
struct ModuleDriver
{
    // The USB driver is only lent to the wired-port driver; the device record keeps using it after
    // the step.
    explicit ModuleDriver(UsbDriver* usb)
        : driver(false)
    {
        driver.mUsbDriver = usb;
    }
    // This body runs before the member is destroyed, so the wired-port driver no longer holds the
    // lent USB driver when its own destructor runs.
    ~ModuleDriver() { driver.mUsbDriver = nullptr; }
    TrelisDriver driver;
};

} // namespace

// Offered with TorvuFirmwareDevice's interface; only the tests ask for it.
bool TorvuFirmwareDevice::DoTethra2UpgradeAction()
{
    return DoBootLoadedDeviceUpgradeAction(BootLoaded::Tethra2);
}

bool TorvuFirmwareDevice::UpdateBluetoothModuleFirmware(const QString& fileName)
{
    // Declared before the upgrader, which is given its address, so it is destroyed after it.
    ModuleDriver link(mUsbDriver);
    qWarning("Updating Bluetooth module firmware...");
    BluetoothUpgrader upgrader;
    upgrader.SetSleepFunction([this](unsigned int ms) { Sleep(ms); });
    upgrader.Init(&link.driver);
    const QByteArray path = (ZHWResourceInfo::Instance()->GetFirmwarePath() + fileName).toUtf8();
    if (!upgrader.OpenFile(path.constData())) {
        qWarning("Could not open Bluetooth firmware file '%s'", path.constData());
        return false;
    }
    // The subscription covers just the DoUpgrade call and is removed before the result is checked,
    // so success and failure both leave it undone. The progress range is not set here and stays as
    // the caller left it.
    const ZOneArgDelegate<TorvuFirmwareDevice, TorvuFirmwareDevice, int> percent(
            this, &TorvuFirmwareDevice::OnProgrammerPercent);
    upgrader.UpgradePercent.Subscribe(percent);
    const bool upgraded = upgrader.DoUpgrade();
    upgrader.UpgradePercent.Unsubscribe(percent);
    if (!upgraded) {
        qWarning("Could not upgrade Bluetooth firmware");
        return false;
    }
    return true;
}

bool TorvuFirmwareDevice::UpdateBluetoothModuleSettings(const QString& nameFormat)
{
    ModuleDriver link(mUsbDriver);
    qWarning("Updating Bluetooth module settings...");
    std::vector<char> reply(BTModuleSettings::kReplySize, '\0');
    BTModuleSettings settings;
    settings.mDriver = &link.driver;
    settings.mReply = reply.data();
    settings.mSleep = [this](unsigned int ms) { Sleep(ms); };
    // Loading comes first because the new name is built from the module's address.
    if (!settings.LoadSettings()) {
        qWarning("Could not read bluetooth module settings");
        return false;
    }
    // The format is filled by text replacement, never used as a format string.
    const int number = settings.mAddress[4] * 256 + settings.mAddress[5];
    QString name = nameFormat;
    name.replace(QStringLiteral("%05d"), QString::asprintf("%05d", number));
    const QByteArray nameBytes = name.toUtf8();
    // Clearing the field and copying at most its size less one keeps the name zero-terminated; a
    // longer name is cut.
    std::memset(settings.mName, 0, sizeof(settings.mName));
    std::memcpy(settings.mName, nameBytes.constData(),
                size_t(qMin(nameBytes.size(), int(sizeof(settings.mName)) - 1)));
    if (!settings.SaveSettings()) {
        qWarning("Could not save bluetooth module settings");
        return false;
    }
    // The settings are read back for the log only. A failed read here still returns true, because
    // the save has already succeeded.
    if (settings.LoadSettings()) {
        qWarning("BT Name: '%s'", settings.mName);
        qWarning("BT Version: %d.%d.%d.%d", settings.mVersion[0], settings.mVersion[1], settings.mVersion[2],
                 settings.mVersion[3]);
        const unsigned char* a = settings.mAddress;
        qWarning("BT MAC Addr: %02x:%02x:%02x:%02x:%02x:%02x", a[0], a[1], a[2], a[3], a[4], a[5]);
    } else {
        qWarning("FAILED to get BT info %s", nameBytes.constData());
    }
    return true;
}
