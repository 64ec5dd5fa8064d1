/*
 * Runs the RVN upgrade, which spreads over three polls, against a fake device. The first pass
 * stores an id and restarts, the second loads boot code and then copies power manager, FPGA and
 * main firmware, and the third replaces the datasheets. The letter of the version line and the
 * record's id decide which pass a poll runs, so tests enter a later pass by setting these
 * directly. A device must be added to the manager before Start can find its record, and version
 * lines for restarts must be queued before the poll that uses them.
 */
#include "Events/ZDelegate.h"
#include "Events/ZEventHandlerHost.h"
#include "Firmware/FakeTrelisUsbDevice.h"
#include "Firmware/IntelHexText.h"
#include "LogCapture.h"
#include "ManagerPolls.h"
#include "ResourceRootTest.h"
#include "UpgradeFlow.h"
#include "System/ZModuleInstance.h"
#include "Upgrade/TorvuFirmwareDevice.h"
#include "Upgrade/TorvuFirmwareMgr.h"
#include "Usb/UsbVendorSettings.h"

#include <QDir>
#include <QFile>
#include "Threads/ZMutex.h"
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int kVendor = 0x0945;
const QString kSheets = QStringLiteral("\\\\__flash\\datasheets");

// The seed is the first byte of the result, and the fixture gives its files different seeds. Two
// files swapped or written to each other's place therefore differ from the first byte on.
QByteArray Image(int size, int seed)
{
    QByteArray image(size, '\0');
    for (int i = 0; i < size; ++i)
        image[i] = char((i * 17 + seed) & 0xFF);
    return image;
}

// Keeps the last status report and can ask for a cancel. The report is passed by reference, so
// setting mCancel in the handler is how the request gets back to the upgrade.
class Watcher : public ZEventHandlerHost
{
public:
    explicit Watcher(TorvuFirmwareMgr& manager)
    {
        manager.UpgradeStatus.Subscribe(
                ZOneArgDelegate<Watcher, Watcher, TorvuFirmwareUpgradeStatusEventArgs&>(this, &Watcher::OnStatus));
    }
    void OnStatus(TorvuFirmwareUpgradeStatusEventArgs& status)
    {
        // Copied before the cancel flag is set, so mLast shows the report as it came in.
        mLast = status;
        ++mCount;
        if (mCancelType != 0 && status.mFirmwareType == mCancelType)
            status.mCancel = true;
    }
    TorvuFirmwareUpgradeStatusEventArgs mLast;
    int mCount = 0;
    // 0 means no cancel. With a part type set, every report for that part asks for one.
    int mCancelType = 0;
};

class RvnFlowTest : public ResourceRootTest
{
protected:
    RvnFlowTest() { mVendor = kVendor; }
    void SetUp() override
    {
        ResourceRootTest::SetUp();
        // A failed ASSERT in the base class returns from the base SetUp alone, so without this
        // check the files would be written into a folder that is not ready.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(QDir(mRoot.path()).mkpath("Sensors"));
        // The start addresses given here come back in the checks: the boot code is expected at
        // 0x20000000, and 0x8000 and 0x10000000 are the targets of the power manager and main
        // firmware copies.
        Write("Firmware/rvnbootx.srec", IntelHexText::File(Image(3000, 1), 0x20000000));
        Write("Firmware/rvnMsp430.srec", IntelHexText::File(Image(2000, 2), 0x8000));
        Write("Firmware/rvnFpga.rbf", Image(6000, 3));
        Write("Firmware/rvn.srec", IntelHexText::File(Image(9000, 4), 0x10000000));
        Write("Sensors/b.sds", Image(1500, 5));
        Write("Sensors/A.sds", Image(700, 6));
        // This sheet must not reach the device, unlike the other files in the folder, so it tests
        // the selection of files.
        Write("Sensors/Sensor12.sds", Image(100, 7));
        Write("Sensors/JXSensors_enu.swr", Image(300, 8));
        Write("Sensors/datasheet.lang", Image(50, 9));
    }
    void Start()
    {
        mRecord = mManager.FindDevice(&mDevice.Usb());
        ASSERT_TRUE(mRecord);
        // Replaces the real waits, so the tests run without delay and the requested time is added
        // up instead.
        mRecord->SetSleepFunction([this](unsigned int ms) { mSleeps += int(ms); });
        RequestUpdate(mManager, mRecord);
    }
    bool Poll() { return PollOnce(mManager, mDevice); }
    int State() { return StateOf(mManager, mRecord); }

    FakeTrelisUsbDevice mDevice{FakeTrelisUsbDevice::Config(), kVendor, 6};
    // The manager has to be declared before the watcher and the status list, whose initialisers
    // subscribe to it. Members are destroyed in reverse order, so the device also outlives the
    // manager that refers to it.
    TorvuFirmwareMgr mManager;
    Watcher mWatcher{mManager};
    FirmwareFlow::Statuses mStatuses{mManager};
    TorvuFirmwareDevice* mRecord = nullptr;
    int mSleeps = 0;
};

TEST_F(RvnFlowTest, ThreePassesWriteEveryPartAndTheDatasheets)
{
    mDevice.Usb().SetTransportType(1);
    mDevice.SetVersion(1, 0, "A1.0");
    mDevice.SetFile(kSheets + "\\old.sds", "stale");
    // One line for each restart, in the order they are used: B after the first pass, X inside the
    // second pass once the boot code runs, and A after the main firmware is written.
    mDevice.QueueRestart("B1.0");
    mDevice.QueueRestart("X1.0", 0, false);
    mDevice.QueueRestart("A1.0");
    mManager.OnDeviceAdded(&mDevice.Usb(), nullptr);
    Start();
    ASSERT_EQ(mRecord->mFirmwareInfo.size(), 4);

    ASSERT_TRUE(Poll()) << "pass 1: the id, then a restart";
    EXPECT_EQ(State(), TorvuFirmwareDevice::kGo);
    EXPECT_TRUE(mRecord->mBootMode);
    ASSERT_TRUE(Poll()) << "pass 2: boot code, power manager, FPGA and main firmware";
    // Each part is staged at 0x20040000 and then copied to its target. The copied length is the
    // image length plus 4, so 2000 bytes give 2004. The boot code is not in this list, because it
    // is written straight to its address.
    EXPECT_EQ(mDevice.Copies(), (QStringList{"msp430 0x8000 0x20040000 2004", "fpga 0x0 0x20040000 6004",
                                             "flash 0x10000000 0x20040000 9004"}));
    EXPECT_EQ(mDevice.Sparse(0x20000000, 3000), Image(3000, 1));
    EXPECT_EQ(State(), TorvuFirmwareDevice::kGo) << "back for the datasheets";
    EXPECT_FALSE(Poll()) << "pass 3: the datasheets";
    EXPECT_EQ(State(), TorvuFirmwareDevice::kFinished);

    QStringList states;
    for (const QString& command : mDevice.Msp430Commands())
        if (command.startsWith("0x100 "))
            states << command;
    EXPECT_EQ(states, (QStringList{"0x100 0 01010300", "0x100 0 01000000", "0x100 0 01000100"}));
    EXPECT_TRUE(mDevice.Msp430Commands().contains("0x108 0"));
    EXPECT_TRUE(mDevice.Msp430Commands().contains("0x107 0"));

    const QMap<QString, QByteArray> files = mDevice.Files();
    EXPECT_FALSE(files.contains(kSheets + "\\old.sds")) << "the old copies are deleted";
    EXPECT_FALSE(files.contains(kSheets + "\\Sensor12.sds"));
    EXPECT_EQ(files.value(kSheets + "\\A.sds"), Image(700, 6));
    EXPECT_EQ(files.value(kSheets + "\\b.sds"), Image(1500, 5));
    EXPECT_EQ(files.value(kSheets + "\\JXSensors_enu.swr"), Image(300, 8));
    EXPECT_EQ(files.value(kSheets + "\\datasheet.lang"), Image(50, 9));
    EXPECT_TRUE(mWatcher.mLast.mDone);
    EXPECT_FALSE(mWatcher.mLast.mFailed);
    EXPECT_EQ(mWatcher.mLast.mPercent, 100);
    using FirmwareFlow::Status;
    const QString power = QStringLiteral("RVNPowerMgrFirmware");
    const QString fpga = QStringLiteral("RVNFPGA");
    const QString main = QStringLiteral("RVNMainFirmware");
    const QString sheets = QStringLiteral("Datasheets");
    // The second pass already reports 100 with done set, although the record goes back for the
    // datasheets and the third pass starts again at 90. Within the second pass the power manager
    // covers 0 to 5, the FPGA 5 to 20 and the main firmware 20 to 90. The datasheet figures fit 90
    // plus ten times the share of the 2550 bytes already copied, cut to a whole number: 700 bytes
    // give 92, 2200 give 98 and 2500 give 99.
    const std::vector<Status> expected{
            {-1, false, false, "", 0},    {0, false, false, "", 0},     {0, false, false, "", 0},
            {-1, false, false, "", 0},    {0, false, false, "", 0},     {0, false, false, power, 16},
            {0, false, false, power, 16}, {0, false, false, power, 16}, {0, false, false, power, 16},
            {5, false, false, power, 16}, {5, false, false, fpga, 15},  {5, false, false, fpga, 15},
            {5, false, false, fpga, 15},  {5, false, false, fpga, 15},  {5, false, false, fpga, 15},
            {5, false, false, fpga, 15},  {20, false, false, fpga, 15}, {20, false, false, main, 14},
            {20, false, false, main, 14}, {20, false, false, main, 14}, {20, false, false, main, 14},
            {20, false, false, main, 14}, {90, false, false, main, 14}, {100, true, false, "", 0},
            {-1, false, false, "", 0},    {90, false, false, "", 0},    {90, false, false, sheets, 17},
            {92, false, false, sheets, 17}, {96, false, false, sheets, 17}, {98, false, false, sheets, 17},
            {99, false, false, sheets, 17}, {100, true, false, "", 0},
    };
    EXPECT_EQ(mStatuses.mAll, expected);
}

TEST_F(RvnFlowTest, ALetterOtherThanXAfterTheBootCodeFails)
{
    mDevice.Usb().SetTransportType(1);
    // No restart is queued, so the device still answers with B after the boot code was sent, where
    // X is required. The upgrade stops before the first staged copy.
    mDevice.SetVersion(1, 0, "B1.0");
    mManager.OnDeviceAdded(&mDevice.Usb(), nullptr);
    Start();
    LogCapture log;
    EXPECT_FALSE(Poll());
    EXPECT_EQ(State(), TorvuFirmwareDevice::kFailed);
    EXPECT_EQ(log.Count("Failed to get extended boot loader firmware version."), 1);
    EXPECT_TRUE(mDevice.Copies().isEmpty()) << "nothing written";
}

TEST_F(RvnFlowTest, APowerManagerOutsideItsBootLoaderFails)
{
    mDevice.Usb().SetTransportType(1);
    mDevice.SetVersion(1, 0, "X1.0");
    // The length is given because the reply contains a zero byte, at which a plain C string would
    // end. Starting with X skips the boot code and leads directly to this check.
    mDevice.SetMsp430Reply(QByteArray("\x01\x00G", 3));
    mManager.OnDeviceAdded(&mDevice.Usb(), nullptr);
    Start();
    LogCapture log;
    Poll();
    EXPECT_EQ(State(), TorvuFirmwareDevice::kFailed);
    EXPECT_EQ(log.Count("RVN is not in MSP430 boot mode."), 1);
    EXPECT_TRUE(mDevice.Copies().isEmpty());
}

TEST_F(RvnFlowTest, ACancelIsHonouredAtTheNextCheck)
{
    mDevice.Usb().SetTransportType(1);
    mDevice.SetVersion(1, 0, "X1.0");
    mManager.OnDeviceAdded(&mDevice.Usb(), nullptr);
    Start();
    // Type 16 is the power manager. Its copy still completes, since a request to cancel takes
    // effect at the next check and does not interrupt a running step.
    mWatcher.mCancelType = 16;
    Poll();
    EXPECT_EQ(State(), TorvuFirmwareDevice::kFailed);
    EXPECT_EQ(mDevice.Copies(), QStringList{"msp430 0x8000 0x20040000 2004"}) << "the FPGA step never runs";
    EXPECT_TRUE(mWatcher.mLast.mFailed);
}

TEST_F(RvnFlowTest, ADatasheetThatCannotBeWrittenFailsThePass)
{
    mDevice.Usb().SetTransportType(1);
    mDevice.SetVersion(1, 0, "A1.0");
    mManager.OnDeviceAdded(&mDevice.Usb(), nullptr);
    Start();
    // With the letter A, an id other than 0 selects the datasheet pass. With 0 the poll would
    // store an id and restart the device instead.
    mRecord->mUniqueID = 0x1234;
    mDevice.FailFileWrites(kSheets + "\\b.sds");
    LogCapture log;
    EXPECT_FALSE(Poll());
    EXPECT_EQ(State(), TorvuFirmwareDevice::kFailed);
    EXPECT_EQ(log.Count(QString("Could not write file %1\\b.sds data to RVN").arg(kSheets)), 1);
    EXPECT_EQ(mDevice.Files().value(kSheets + "\\A.sds"), Image(700, 6)) << "the others are still copied";
}

// The firmware pass with its n-th counted request failing: only the power
// manager's restart and re-read commands and the final power state may fail
// without ending the upgrade failed.
TEST_F(RvnFlowTest, EveryNeededRequestOfTheFirmwarePassIsFatal)
{
    std::vector<int> nonFatal;
    int n = 1;
    // 40 is just an upper bound. The loop normally leaves through the break, and n is then one
    // more than the number of requests in a clean pass.
    for (; n <= 40; ++n) {
        FakeTrelisUsbDevice device(FakeTrelisUsbDevice::Config(), kVendor, 6);
        device.Usb().SetTransportType(1);
        device.SetVersion(1, 0, "B1.0");
        device.QueueRestart("X1.0", 0, false);
        TorvuFirmwareMgr manager;
        Watcher watcher(manager);
        manager.OnDeviceAdded(&device.Usb(), nullptr);
        TorvuFirmwareDevice* record = manager.FindDevice(&device.Usb());
        ASSERT_TRUE(record);
        record->SetSleepFunction([](unsigned int) {});
        {
            // The record is put into the state of an upgrade in progress while the manager's lock
            // is held. The inner block releases the lock again before the poll.
            ZMutexLocker lock(&manager.GetLock());
            record->mUpdateRequested = true;
            record->mUniqueID = 0x55;
            record->mState = TorvuFirmwareDevice::kGo;
        }
        const int before = device.RequestCount();
        device.FailAtRequest(n);
        manager.PollForUpgrade(nullptr);
        // When the injected failure was hit, at least n requests were made. Fewer mean that the
        // pass ran clean to its end and n lies beyond it.
        if (device.RequestCount() - before < n)
            break; // past the last request
        ZMutexLocker lock(&manager.GetLock());
        ASSERT_TRUE(watcher.mLast.mDone) << n;
        if (record->mState == TorvuFirmwareDevice::kFailed) {
            EXPECT_TRUE(watcher.mLast.mFailed) << n;
        } else {
            // Just the restart into X is queued, so after a successful pass the device does not
            // return and the record waits for it.
            EXPECT_EQ(record->mState, TorvuFirmwareDevice::kWaiting) << n;
            EXPECT_FALSE(watcher.mLast.mFailed) << n;
            nonFatal.push_back(n);
        }
    }
    EXPECT_EQ(n, 29) << "28 counted requests";
    EXPECT_EQ(nonFatal, (std::vector<int>{4, 13, 14, 28}));
}

// The first pass (id and power state) and the datasheet pass with their n-th
// counted request failing. The first pass checks nothing and always waits for
// the restart. In the datasheet pass the walk of the old folder and its
// deletes (1-7), each file's close and the final power state are not needed;
// each file's open and writes are.
TEST_F(RvnFlowTest, EveryNeededRequestOfTheIdAndDatasheetPassesIsFatal)
{
    struct Case
    {
        const char* name;
        quint32 id;                  // 0: the first pass
        int requests;                // of a clean pass
        std::vector<int> nonFatal;
        int endState;                // of a pass whose failure is not fatal
    };
    const Case cases[] = {
            {"id pass", 0, 2, {1, 2}, TorvuFirmwareDevice::kWaiting},
            {"datasheet pass", 0x1234, 25, {1, 2, 3, 4, 5, 6, 7, 11, 16, 20, 24, 25}, TorvuFirmwareDevice::kFinished},
    };
    for (const Case& c : cases) {
        // Returns nothing so that ASSERT can be used inside, and hands its results out through
        // pointers. A failed ASSERT ends the lambda alone and leaves the caller's earlier values
        // in place.
        auto run = [&c](int failAt, int* requests, int* state, FirmwareFlow::Status* last) {
            FakeTrelisUsbDevice device(FakeTrelisUsbDevice::Config(), kVendor, 6);
            device.Usb().SetTransportType(1);
            device.SetVersion(1, 0, "A1.0");
            device.SetFile(kSheets + "\\old.sds", "stale");
            TorvuFirmwareMgr manager;
            FirmwareFlow::Statuses statuses(manager);
            manager.OnDeviceAdded(&device.Usb(), nullptr);
            TorvuFirmwareDevice* record = manager.FindDevice(&device.Usb());
            ASSERT_TRUE(record);
            record->SetSleepFunction([](unsigned int) {});
            {
                ZMutexLocker lock(&manager.GetLock());
                record->mUpdateRequested = true;
                record->mUniqueID = c.id;
                record->mState = TorvuFirmwareDevice::kGo;
            }
            const int before = device.RequestCount();
            device.FailAtRequest(failAt);
            manager.PollForUpgrade(nullptr);
            *requests = device.RequestCount() - before;
            *state = StateOf(manager, record);
            ASSERT_FALSE(statuses.mAll.empty());
            *last = statuses.mAll.back();
        };
        int requests = 0;
        int state = 0;
        FirmwareFlow::Status last{};
        // Failing at request 0 means no failure, so this run supplies the number of requests and
        // confirms the expected end state.
        run(0, &requests, &state, &last);
        ASSERT_EQ(state, c.endState) << c.name;
        std::vector<int> nonFatal;
        for (int n = 1; n <= requests; ++n) {
            int count = 0;
            run(n, &count, &state, &last);
            if (state == TorvuFirmwareDevice::kFailed) {
                EXPECT_EQ(last, (FirmwareFlow::Status{100, true, true, "", 0})) << c.name << " " << n;
            } else {
                EXPECT_EQ(state, c.endState) << c.name << " " << n;
                nonFatal.push_back(n);
            }
        }
        EXPECT_EQ(requests, c.requests) << c.name;
        EXPECT_EQ(nonFatal, c.nonFatal) << c.name;
    }
}

// What an RVN reports by the letter of its version line: in either boot mode
// the datasheets read as 0.0 without looking for them on the logger.
TEST_F(RvnFlowTest, TheBootLettersSetTheModesAndHideTheDatasheets)
{
    const struct
    {
        const char* line;
        bool boot, extended;
        int sheets;   // major version of the datasheet part
    } cases[] = {{"B1.0", true, false, 0}, {"X1.0", false, true, 0}, {"A1.0", false, false, 1}};
    for (const auto& c : cases) {
        FakeTrelisUsbDevice device(FakeTrelisUsbDevice::Config(), kVendor, 6);
        device.Usb().SetTransportType(1);
        device.SetVersion(1, 0, c.line);
        // The file is present in all three cases, so the 0 expected for B and X comes from the
        // letter alone, while A finds the file and reads version 1.0.
        device.SetFile(kSheets + "\\datasheet.lang", "lang");
        TorvuFirmwareDevice record(nullptr);
        record.SetUsbDriver(&device.Usb());
        ASSERT_TRUE(record.LoadFirmwareInfo()) << c.line;
        EXPECT_EQ(record.mBootMode, c.boot) << c.line;
        EXPECT_EQ(record.mExtendedBootMode, c.extended) << c.line;
        ASSERT_EQ(record.mFirmwareInfo.size(), 4) << c.line;
        const TorvuFirmwareInfo& sheets = record.mFirmwareInfo.at(3);
        EXPECT_EQ(sheets.mFirmwareType, 17) << c.line;
        EXPECT_EQ(sheets.mDeviceVersion[0], c.sheets) << c.line;
        EXPECT_EQ(sheets.mDeviceVersion[1], 0) << c.line;
        EXPECT_EQ(sheets.mBootMode, c.boot) << c.line;
        record.SetUsbDriver(nullptr);
    }
}

} // namespace
