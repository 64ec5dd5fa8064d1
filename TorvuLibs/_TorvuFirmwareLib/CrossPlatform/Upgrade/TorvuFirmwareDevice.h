#pragma once

#include "Events/ZEventHandlerHost.h"
#include "Upgrade/TorvuFirmwareInfo.h"

#include <QList>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

class TorvuBLEDriver;
class TorvuFirmwareMgr;
class TrelisProgrammer;
class UsbDriver;

// The updater's record of one connected device: its drivers, its identity,
// its firmware parts with device and file versions, and where it stands in
// the upgrade. The drivers are not owned.
class TorvuFirmwareDevice : public ZEventHandlerHost
{
public:
    // Upgrade states.
    enum State {
        kIdle = 0,
        kPending = 1,
        kWaiting = 2,
        kGo = 3,
        kFinished = 4,
        kFailed = 5,
        kDeclined = 6,
    };

    explicit TorvuFirmwareDevice(TorvuFirmwareMgr* manager);
    ~TorvuFirmwareDevice() override;
    TorvuFirmwareDevice(const TorvuFirmwareDevice&) = delete;
    TorvuFirmwareDevice& operator=(const TorvuFirmwareDevice&) = delete;

    void SetUsbDriver(UsbDriver* driver);
    void SetBleDriver(TorvuBLEDriver* driver);
    TorvuBLEDriver* GetBleDriver() const { return mBleDriver; }

    // The id stored in the device, read by product id; 0 when unknown.
    static std::uint32_t ReadUniqueID(UsbDriver* driver);
    // Builds the device's parts; false when the device cannot be identified.
    bool LoadFirmwareInfo();
    // Refreshes the boot flags from the USB version text.
    bool LoadDeviceState();
    // Completes every part from the firmware-type table.
    bool ExtractFirmwareInfoFromFirmwareType();
    // True when the manager may consider the device done for this poll,
    // false when the device is left to re-enumerate.
    bool DoNextUpgradeAction();
    // 1 direct USB, 2 through the Tethra adapter, 0 without a USB driver.
    int GetUsbDriverType() const;
    void OnUpdateCompleted(bool failed);
    // Logs the failure and ends the upgrade failed; true, the pass is done.
    bool EndFailed(const QString& text);
    // Progress of the running step, 0 to 100.
    void OnProgrammerPercent(int percent);
    QString GetFirmwareVersionString() const;

    // Which part is being written, for the progress display.
    void SetCurFirmware(int type);
    // Starts writing a part that fills startPercent to endPercent of the whole update.
    void BeginStep(int startPercent, int endPercent, int type);
    // Makes a new unique id, keeps it and stores it in the device.
    bool WriteUniqueID();
    static std::uint32_t MakeUniqueID();

    // Family actions: true when the pass is done, false when the device was
    // made to restart and the action continues once it is back.
    bool DoArmDeviceUpgradeAction();
    bool DoCordelUpgradeAction();
    bool DoRovantUpgradeAction();
    bool DoPSoCDeviceUpgradeAction();
    bool DoTivaDeviceUpgradeAction();
    bool DoVoltrinUpgradeAction();
    bool DoQuentaUpgradeAction();
    bool DoOstraLinkUpgradeAction();
    bool DoRvnUpgradeAction();
    bool DoBleSensorUpgradeAction();
    // The Tethra2 adapter: the PSoC action's steps with the ARM writer. The
    // product dispatch sends the adapter to the ARM action instead.
    bool DoTethra2UpgradeAction();

    // The link's Bluetooth module, after its processor was written: a
    // firmware file of the firmware folder, or the name (nameFormat filled
    // with the last two address bytes as five digits) and fixed settings.
    bool UpdateBluetoothModuleFirmware(const QString& fileName);
    bool UpdateBluetoothModuleSettings(const QString& nameFormat);
    // Copies the sensor datasheets and string tables into the logger; false
    // when a kept file could not be written there.
    bool WriteDatasheetsToRvn();

    // Pauses of the actions and their programmers; replaceable in tests.
    void SetSleepFunction(std::function<void(unsigned int ms)> sleep);
    void Sleep(unsigned int ms);

    // The state and the request flag, read and written under the manager's lock.
    int GetState() const;
    void SetState(int state);
    bool UpdateRequested() const;

    QString mConnectionName;
    TorvuFirmwareMgr* mManager;
    UsbDriver* mUsbDriver = nullptr;
    TorvuBLEDriver* mBleDriver = nullptr;
    // Written by the page's handler on a dispatcher thread while the poll
    // reads them; each change is also made under the manager's lock.
    std::atomic<int> mState{kIdle};
    bool mCancelRequested = false;
    bool mBootMode = false;
    bool mExtendedBootMode = false;
    std::atomic<bool> mUpdateRequested{false};
    bool mModuleStepPending = false;
    bool mRadioModuleNext = false;
    std::uint32_t mUniqueID = 0;
    QString mDisplayName;
    QString mPortName;
    int mProductID = 0;
    QList<TorvuFirmwareInfo> mFirmwareInfo;
    bool mViaTethra = false;
    QString mCurrentPartName;
    int mCurrentFirmwareType = 0;
    int mStepStartPercent = 0;
    int mStepEndPercent = 100;
    int mCurrentPercent = 0;

private:
    void RaiseStatus(int percent, bool done, bool failed, bool withPart, bool* cancel = nullptr);
    int UpgradeID() const;
    bool RunFamilyAction(int id);
    // The PSoC, Tiva and Tethra2 passes: the writer, and a module step but
    // on the Tiva.
    enum class BootLoaded { PSoC, Tiva, Tethra2 };
    bool DoBootLoadedDeviceUpgradeAction(BootLoaded kind);
    // The image of a part at base, range bytes, into the programmer; logs and
    // ends the upgrade as failed when it cannot be read.
    bool LoadImage(const QString& fileName, unsigned int base, unsigned int range, TrelisProgrammer& programmer);

    bool DoBleSensorUsbPass();
    bool DoBleSensorAirPass();
    // Whether a part (by index) needs writing in this upgrade.
    bool PartNeedsWriting(int index) const;

    std::function<void(unsigned int)> mSleep;
};
