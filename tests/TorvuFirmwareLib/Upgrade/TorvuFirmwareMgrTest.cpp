/*
 * Drives the firmware manager and its device records against fake USB drivers, with no hardware
 * involved. A test usually announces a driver to the manager, looks up the record by that driver,
 * sets its state or an event subscriber, then polls or removes the device and checks where the
 * record ends up. Subscribers answer the manager by writing into the event arguments they receive
 * by reference. The maker's vendor id is process-wide, so a fixture sets it around the tests that
 * need it. The remaining tests call the device record or the static helpers directly.
 */
#include "Events/ZDelegate.h"
#include "Events/ZEventHandlerHost.h"
#include "Upgrade/TorvuFirmwareDevice.h"
#include "Upgrade/TorvuFirmwareMgr.h"
#include "Usb/FakeUsbDriver.h"
#include "Usb/UsbVendorSettings.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// The fixture registers this as the maker's vendor id, which the fake devices then carry. The
// three request numbers below select which prepared reply a fake driver gives.
constexpr int kVendor = 0x0945;
constexpr int kReqVersion = 242;
constexpr int kReqMemory = 160;
constexpr int kReqExtended = 251;

// Two raw version bytes come first, then the text without a length or terminator. The first letter
// of the text matters to the tests below: "A" gives a device in normal mode and "B" one in boot
// mode.
QByteArray VersionReply(int major, int minor, const QByteArray& text)
{
    QByteArray reply;
    reply.append(char(major));
    reply.append(char(minor));
    reply.append(text);
    return reply;
}

// Puts the lowest byte first, so 0x11223344 becomes 44 33 22 11.
QByteArray LE32(quint32 value)
{
    QByteArray bytes;
    for (int i = 0; i < 4; ++i)
        bytes.append(char((value >> (8 * i)) & 0xFF));
    return bytes;
}

// A wired device answering its version and, for an ARM device, its unique id.
std::unique_ptr<FakeUsbDriver> MakeDevice(int product, int major, int minor, const QByteArray& text,
                                          quint32 uniqueID = 0)
{
    auto usb = std::make_unique<FakeUsbDriver>(kVendor, product);
    // Type 1 is the transport the manager lists. A test below switches it to 2 to get a device
    // that is refused.
    usb->SetTransportType(1);
    usb->AddInReply(kReqVersion, 0, 0, VersionReply(major, minor, text));
    // With an id of 0 no reply is prepared, so the device has no id to be recognised by.
    if (uniqueID)
        usb->AddInReply(kReqMemory, 0x0000, 0x7FD0, LE32(uniqueID));
    return usb;
}

// Keeps a copy of each status raised and can cancel a device that has not started.
class StatusRecorder : public ZEventHandlerHost
{
public:
    explicit StatusRecorder(TorvuFirmwareMgr& manager)
    {
        manager.UpgradeStatus.Subscribe(
                ZOneArgDelegate<StatusRecorder, StatusRecorder, TorvuFirmwareUpgradeStatusEventArgs&>(
                        this, &StatusRecorder::OnStatus));
    }
    void OnStatus(TorvuFirmwareUpgradeStatusEventArgs& status)
    {
        // The copy is taken before the cancel flag is set, so the stored status shows what the
        // manager sent and not the answer. A percentage of -1 marks the not-started status.
        mStatuses.push_back(status);
        if (mCancelNotStarted && status.mPercent == -1)
            status.mCancel = true;
    }
    std::vector<TorvuFirmwareUpgradeStatusEventArgs> mStatuses;
    bool mCancelNotStarted = false;
};

// Answers upgrade requests through the reference it is given, declining unless mAccept is set.
// Merely subscribing has an effect too: new records then start as pending instead of idle.
class RequestAnswer : public ZEventHandlerHost
{
public:
    explicit RequestAnswer(TorvuFirmwareMgr& manager)
    {
        manager.UpgradeRequest.Subscribe(
                ZOneArgDelegate<RequestAnswer, RequestAnswer, TorvuFirmwareUpgradeRequestEventArgs&>(
                        this, &RequestAnswer::OnRequest));
    }
    void OnRequest(TorvuFirmwareUpgradeRequestEventArgs& request)
    {
        ++mAsked;
        mLastRequired = request.mRequired;
        request.mAccepted = mAccept;
    }
    bool mAccept = false;
    bool mLastRequired = false;
    int mAsked = 0;
};

// Sets the vendor id before each test and clears it afterwards, so that tests outside this fixture
// do not inherit it.
class FirmwareMgrTest : public ::testing::Test
{
protected:
    void SetUp() override { UsbVendorSettings::SetMakerVendorID(kVendor); }
    void TearDown() override { UsbVendorSettings::SetMakerVendorID(0); }
};

TEST_F(FirmwareMgrTest, AnArmDeviceIsListedWithItsIdAndPart)
{
    TorvuFirmwareMgr manager;
    auto usb = MakeDevice(10, 1, 2, "A1.2 Mar 03 2021", 0x11223344);
    // A null driver is refused, which is reported as an arrival not handled.
    EXPECT_FALSE(manager.OnDeviceAdded(nullptr, nullptr));
    ASSERT_TRUE(manager.OnDeviceAdded(usb.get(), nullptr));
    ASSERT_EQ(manager.DeviceCount(), 1);
    TorvuFirmwareDevice* device = manager.FindDevice(usb.get());
    ASSERT_TRUE(device);
    // The device answers with 0x11223344, yet the record's own id stays 0 at this stage.
    EXPECT_EQ(device->mUniqueID, 0u) << "an upgrade writes the id";
    EXPECT_EQ(device->mProductID, 10);
    EXPECT_EQ(device->mState, TorvuFirmwareDevice::kIdle) << "nobody listens to the request event";
    ASSERT_EQ(device->mFirmwareInfo.size(), 1);
    // Product 10 has a single part of type 18, with its version taken from the two leading reply
    // bytes and its date from the text after them.
    EXPECT_EQ(device->mFirmwareInfo.at(0).mFirmwareType, 18);
    EXPECT_EQ(device->mFirmwareInfo.at(0).mDeviceVersion[0], 1);
    EXPECT_EQ(device->mFirmwareInfo.at(0).mDeviceVersion[1], 2);
    EXPECT_EQ(device->mFirmwareInfo.at(0).mDateStamp, QStringLiteral("Mar 03 2021"));
    EXPECT_FALSE(device->mBootMode);
    EXPECT_EQ(manager.GetPendingDevices(), QList<TorvuFirmwareDevice*>{device});
}

TEST_F(FirmwareMgrTest, UnreadableAndTunnelledDevicesAreNotListed)
{
    TorvuFirmwareMgr manager;
    // No replies are prepared, so the version cannot be read. The return value only says whether
    // the arrival was handled, and the count tells whether the device was listed.
    FakeUsbDriver silent(kVendor, 10);
    EXPECT_TRUE(manager.OnDeviceAdded(&silent, nullptr)) << "arrival is handled even when not listed";
    EXPECT_EQ(manager.DeviceCount(), 0);
    auto tunnelled = MakeDevice(10, 1, 0, "A1.0");
    // A tunnelled device differs from the silent one in its result: the arrival is not handled at
    // all.
    tunnelled->SetTransportType(2);
    EXPECT_FALSE(manager.OnDeviceAdded(tunnelled.get(), nullptr));
    EXPECT_EQ(manager.DeviceCount(), 0);
}

TEST_F(FirmwareMgrTest, ARequestSubscriberMakesNewRecordsPending)
{
    TorvuFirmwareMgr manager;
    RequestAnswer answer(manager);
    auto usb = MakeDevice(10, 1, 0, "B1.0");
    manager.OnDeviceAdded(usb.get(), nullptr);
    TorvuFirmwareDevice* device = manager.FindDevice(usb.get());
    ASSERT_TRUE(device);
    EXPECT_EQ(device->mState, TorvuFirmwareDevice::kPending);
    // Boot mode comes from the leading "B" in the version text, not from the pending state.
    EXPECT_TRUE(device->mBootMode);
}

TEST_F(FirmwareMgrTest, AWaitingDeviceComesBackByItsUniqueID)
{
    TorvuFirmwareMgr manager;
    auto first = MakeDevice(10, 1, 0, "A1.0", 0xCAFE0001);
    manager.OnDeviceAdded(first.get(), nullptr);
    TorvuFirmwareDevice* device = manager.FindDevice(first.get());
    ASSERT_TRUE(device);
    // The id has to be in the record before the device goes away, because it is what the returning
    // device is matched against.
    device->mUniqueID = 0xCAFE0001; // as written by the upgrade
    device->SetState(TorvuFirmwareDevice::kWaiting);
    manager.OnDeviceRemoved(first.get(), nullptr);
    ASSERT_EQ(manager.DeviceCount(), 1) << "a waiting record stays";
    // The record outlives its driver, so its driver pointer is cleared, and the old driver still
    // counts as upgrading.
    EXPECT_EQ(device->mUsbDriver, nullptr);
    EXPECT_TRUE(manager.IsDeviceUpgrading(first.get()));

    // A new driver object with the same id stands for the device after its restart. The manager
    // attaches it to the old record, moves the record from waiting to go, and reads the mode
    // again, now "B" instead of "A".
    auto again = MakeDevice(10, 1, 0, "B1.0", 0xCAFE0001);
    EXPECT_TRUE(manager.OnDeviceAdded(again.get(), nullptr));
    EXPECT_EQ(manager.DeviceCount(), 1);
    EXPECT_EQ(manager.FindDevice(again.get()), device);
    EXPECT_EQ(device->mState, TorvuFirmwareDevice::kGo);
    EXPECT_TRUE(device->mBootMode) << "the state is read again";

    auto other = MakeDevice(10, 1, 0, "A1.0", 0xCAFE0002);
    manager.OnDeviceAdded(other.get(), nullptr);
    EXPECT_EQ(manager.DeviceCount(), 2) << "another id is another device";
}

// The same product returns, but with no id on either side there is nothing to match. The waiting
// record stays and a second one is added.
TEST_F(FirmwareMgrTest, AWaitingDeviceWithoutAnIDGetsANewRecord)
{
    TorvuFirmwareMgr manager;
    auto first = MakeDevice(12, 1, 0, "A1.0");
    manager.OnDeviceAdded(first.get(), nullptr);
    ASSERT_EQ(manager.DeviceCount(), 1);
    manager.FindDevice(first.get())->SetState(TorvuFirmwareDevice::kWaiting);
    manager.OnDeviceRemoved(first.get(), nullptr);
    auto again = MakeDevice(12, 1, 0, "A1.0");
    manager.OnDeviceAdded(again.get(), nullptr);
    EXPECT_EQ(manager.DeviceCount(), 2);
}

TEST_F(FirmwareMgrTest, RemovalDeletesTheRecordOutsideTheWaitingStates)
{
    // Only states 2 and 3 survive removal, since a device in them is expected to come back. In the
    // others the record is deleted with the device.
    const struct
    {
        int state;
        bool stays;
    } cases[] = {{0, false}, {1, false}, {2, true}, {3, true}, {4, false}, {5, false}, {6, false}};
    for (const auto& c : cases) {
        // A fresh manager for each row keeps a surviving record from adding to the next row's
        // count.
        TorvuFirmwareMgr manager;
        auto usb = MakeDevice(12, 1, 0, "A1.0");
        manager.OnDeviceAdded(usb.get(), nullptr);
        ASSERT_EQ(manager.DeviceCount(), 1);
        manager.FindDevice(usb.get())->SetState(c.state);
        manager.OnDeviceRemoved(usb.get(), nullptr);
        EXPECT_EQ(manager.DeviceCount(), c.stays ? 1 : 0) << "state " << c.state;
    }
}

// Polling an idle device only announces it. The state does not advance, so two polls give two
// identical statuses and the record stays listed.
TEST_F(FirmwareMgrTest, EveryPollRaisesANotStartedStatusForAnIdleDevice)
{
    TorvuFirmwareMgr manager;
    StatusRecorder recorder(manager);
    auto usb = MakeDevice(12, 1, 0, "A1.0");
    manager.OnDeviceAdded(usb.get(), nullptr);
    manager.PollForUpgrade(nullptr);
    manager.PollForUpgrade(nullptr);
    ASSERT_EQ(recorder.mStatuses.size(), 2u);
    for (const TorvuFirmwareUpgradeStatusEventArgs& status : recorder.mStatuses) {
        EXPECT_EQ(status.mPercent, -1);
        EXPECT_EQ(status.mProductID, 12);
        EXPECT_FALSE(status.mDone);
        EXPECT_FALSE(status.mFailed);
    }
    EXPECT_EQ(manager.DeviceCount(), 1);
}

// One poll raises two statuses here. The first, at -1, is cancelled by the recorder, and the
// manager answers with a closing one at 0 percent that is both done and failed. It then drops the
// record although the device is still plugged in.
TEST_F(FirmwareMgrTest, CancellingTheNotStartedStatusDismissesTheDevice)
{
    TorvuFirmwareMgr manager;
    StatusRecorder recorder(manager);
    recorder.mCancelNotStarted = true;
    auto usb = MakeDevice(12, 1, 0, "A1.0");
    manager.OnDeviceAdded(usb.get(), nullptr);
    manager.PollForUpgrade(nullptr);
    ASSERT_EQ(recorder.mStatuses.size(), 2u);
    EXPECT_EQ(recorder.mStatuses[1].mPercent, 0);
    EXPECT_TRUE(recorder.mStatuses[1].mDone);
    EXPECT_TRUE(recorder.mStatuses[1].mFailed);
    EXPECT_EQ(manager.DeviceCount(), 0);
}

// The subscriber makes the new record pending, so the poll asks it once and reads the answer back
// from the arguments. A declined record stays listed but no longer counts as the current device.
TEST_F(FirmwareMgrTest, ADeclinedRequestEndsInStateSix)
{
    TorvuFirmwareMgr manager;
    RequestAnswer answer(manager);
    auto usb = MakeDevice(10, 1, 0, "B1.0");
    manager.OnDeviceAdded(usb.get(), nullptr);
    TorvuFirmwareDevice* device = manager.FindDevice(usb.get());
    ASSERT_TRUE(device);
    manager.PollForUpgrade(nullptr);
    EXPECT_EQ(answer.mAsked, 1);
    EXPECT_TRUE(answer.mLastRequired) << "boot mode requires the update";
    EXPECT_EQ(device->mState, TorvuFirmwareDevice::kDeclined);
    EXPECT_EQ(manager.GetCurrentDevice(), nullptr);
}

TEST_F(FirmwareMgrTest, NothingToDoFinishesTheDevice)
{
    TorvuFirmwareMgr manager;
    auto usb = MakeDevice(12, 1, 0, "A1.0");
    manager.OnDeviceAdded(usb.get(), nullptr);
    TorvuFirmwareDevice* device = manager.FindDevice(usb.get());
    // Go is set directly, skipping the request. The device is in normal mode and no update was
    // requested, so a single poll finishes it.
    device->SetState(TorvuFirmwareDevice::kGo);
    manager.PollForUpgrade(nullptr);
    EXPECT_EQ(device->mState, TorvuFirmwareDevice::kFinished);
}

TEST_F(FirmwareMgrTest, ARequestedUpgradeWithoutAWriteSequenceFails)
{
    TorvuFirmwareMgr manager;
    StatusRecorder recorder(manager);
    auto usb = MakeDevice(12, 1, 0, "A1.0");
    manager.OnDeviceAdded(usb.get(), nullptr);
    TorvuFirmwareDevice* device = manager.FindDevice(usb.get());
    // This flag is what separates the case from the one above: with it set, the poll has to
    // attempt a write, and product 12 has no sequence for that.
    device->mUpdateRequested = true;
    device->SetState(TorvuFirmwareDevice::kGo);
    manager.PollForUpgrade(nullptr);
    EXPECT_EQ(device->mState, TorvuFirmwareDevice::kFailed);
    ASSERT_FALSE(recorder.mStatuses.empty());
    // The closing status carries 100 percent even on failure, so a listener must look at mFailed
    // and not at the percentage.
    EXPECT_EQ(recorder.mStatuses.back().mPercent, 100);
    EXPECT_TRUE(recorder.mStatuses.back().mDone);
    EXPECT_TRUE(recorder.mStatuses.back().mFailed);
}

TEST_F(FirmwareMgrTest, TheCurrentDeviceIsTheFirstBusyOneElseTheFirstIdle)
{
    TorvuFirmwareMgr manager;
    // Holds the drivers for as long as the records point to them. The pointers stay valid when the
    // vector grows, because only the unique_ptr objects move.
    std::vector<std::unique_ptr<FakeUsbDriver>> drivers;
    for (int i = 0; i < 3; ++i) {
        drivers.push_back(MakeDevice(12, 1, 0, "A1.0"));
        manager.OnDeviceAdded(drivers.back().get(), nullptr);
    }
    const QList<TorvuFirmwareDevice*> devices = manager.GetPendingDevices();
    ASSERT_EQ(devices.size(), 3);
    // All three are idle at this point, so the first in the list is chosen.
    EXPECT_EQ(manager.GetCurrentDevice(), devices[0]);
    // With states 4, 0 and 2 the busy third device wins over the idle second one. Once the third
    // is at 5, the idle second is chosen, and when that goes to 6 no device is left to pick.
    devices[0]->SetState(4);
    devices[1]->SetState(0);
    devices[2]->SetState(2);
    EXPECT_EQ(manager.GetCurrentDevice(), devices[2]);
    devices[2]->SetState(5);
    EXPECT_EQ(manager.GetCurrentDevice(), devices[1]);
    devices[1]->SetState(6);
    EXPECT_EQ(manager.GetCurrentDevice(), nullptr);
}

TEST_F(FirmwareMgrTest, CordelPartsFollowTheVersion)
{
    // Version 1.10 has a second part, of type 3, and 1.9 does not. The minor number has to be
    // compared as a number, since as text "10" would sort before "9".
    const struct
    {
        int minor;
        int parts;
    } cases[] = {{10, 2}, {9, 1}};
    for (const auto& c : cases) {
        TorvuFirmwareMgr manager;
        auto usb = MakeDevice(2, 1, c.minor, "F1.x");
        // The length is given explicitly because the data begins with a zero byte, which would
        // otherwise end the string at once.
        usb->AddInReply(kReqExtended, 0, 0x2200, QByteArray("\x00\x07", 2));
        manager.OnDeviceAdded(usb.get(), nullptr);
        TorvuFirmwareDevice* device = manager.FindDevice(usb.get());
        ASSERT_TRUE(device);
        ASSERT_EQ(device->mFirmwareInfo.size(), c.parts) << "1." << c.minor;
        EXPECT_EQ(device->mFirmwareInfo[0].mFirmwareType, 1);
        if (c.parts == 2)
            EXPECT_EQ(device->mFirmwareInfo[1].mFirmwareType, 3);
    }
    // Major version 2 of the same product is a different case: one part, of type 8 instead of 1.
    TorvuFirmwareMgr manager;
    auto two = MakeDevice(2, 2, 0, "B2.0");
    manager.OnDeviceAdded(two.get(), nullptr);
    ASSERT_EQ(manager.FindDevice(two.get())->mFirmwareInfo.size(), 1);
    EXPECT_EQ(manager.FindDevice(two.get())->mFirmwareInfo[0].mFirmwareType, 8);
    EXPECT_TRUE(manager.FindDevice(two.get())->mBootMode);
}

// The chip reports neither the maker's vendor id nor a version, as no reply is prepared. Its ids
// alone are enough for the state to load and show boot mode.
TEST_F(FirmwareMgrTest, AnUnprogrammedChipIsInBootMode)
{
    FakeUsbDriver chip(0x0547, 0x0547);
    TorvuFirmwareDevice device(nullptr);
    device.SetUsbDriver(&chip);
    EXPECT_TRUE(device.LoadDeviceState());
    EXPECT_TRUE(device.mBootMode);
}

TEST(FirmwareNames, HashesAndDisplayNames)
{
    // The dash does not affect the hash, so both spellings of a name give the same number. A name
    // without digits gives 0.
    EXPECT_EQ(TorvuFirmwareMgr::GetDeviceNameHash(QStringLiteral("ABC-123456")), 33350208);
    EXPECT_EQ(TorvuFirmwareMgr::GetDeviceNameHash(QStringLiteral("ABC123456")), 33350208);
    EXPECT_EQ(TorvuFirmwareMgr::GetDeviceNameHash(QStringLiteral("ABCDEF")), 0);
    // A product without a name of its own falls back to its id as four hex digits.
    EXPECT_EQ(TorvuFirmwareMgr::GetDisplayName(4), QStringLiteral("Interface 0x0004"));
    EXPECT_EQ(TorvuFirmwareMgr::GetDisplayName(7), QStringLiteral("Interface 0x0007"));
    EXPECT_EQ(TorvuFirmwareMgr::GetDisplayName(2), QStringLiteral("Cordel"));
    EXPECT_EQ(TorvuFirmwareMgr::GetDisplayName(1029), QStringLiteral("Roverly"));
}

TEST_F(FirmwareMgrTest, PageNameMatchingUsesTheConnectionName)
{
    TorvuFirmwareMgr manager;
    auto usb = MakeDevice(12, 1, 0, "A1.0");
    manager.OnDeviceAdded(usb.get(), nullptr);
    TorvuFirmwareDevice* device = manager.FindDevice(usb.get());
    // The connection name has a dash and a ":1" suffix, while the names passed in below have no
    // suffix and may lack the dash. Both spellings must still find this device.
    device->mConnectionName = QStringLiteral("ABC-123456:1");
    EXPECT_FALSE(manager.GetUpdateAvailableForDevice(QStringLiteral("ABC123456"))) << "state 0";
    // Marking the device ready moves it from idle to pending, and that makes the update available.
    // Finishing withdraws it again.
    manager.SetDeviceReadyState(QStringLiteral("ABC123456"));
    EXPECT_EQ(device->mState, TorvuFirmwareDevice::kPending);
    EXPECT_TRUE(manager.GetUpdateAvailableForDevice(QStringLiteral("ABC-123456")));
    device->SetState(TorvuFirmwareDevice::kFinished);
    EXPECT_FALSE(manager.GetUpdateAvailableForDevice(QStringLiteral("ABC-123456")));
}

// Unlike the recorders above, it does not subscribe itself, so each test must do that. It asks to
// cancel on every status it receives.
class PercentRecorder : public ZEventHandlerHost
{
public:
    void OnStatus(TorvuFirmwareUpgradeStatusEventArgs& status)
    {
        mPercents.push_back(status.mPercent);
        status.mCancel = true;
    }
    std::vector<int> mPercents;
};

TEST(FirmwareDevice, ProgressIsMappedIntoTheStepRange)
{
    TorvuFirmwareMgr manager;
    PercentRecorder recorder;
    manager.UpgradeStatus.Subscribe(ZOneArgDelegate<PercentRecorder, PercentRecorder, TorvuFirmwareUpgradeStatusEventArgs&>(
            &recorder, &PercentRecorder::OnStatus));
    TorvuFirmwareDevice device(&manager);
    // The programmer reports 0 to 100 for its own step, which is scaled into the step's share of
    // the whole: 50 + (100 - 50) * 50 / 100 = 75.
    device.mStepStartPercent = 50;
    device.mStepEndPercent = 100;
    device.OnProgrammerPercent(50);
    EXPECT_EQ(device.mCurrentPercent, 75);
    EXPECT_EQ(recorder.mPercents, std::vector<int>{75});
    // The cancel flag that the recorder set in the arguments is carried back into the device.
    EXPECT_TRUE(device.mCancelRequested);
}

TEST(FirmwareDevice, CompletionKeepsADeclinedStateButReportsTheEnd)
{
    TorvuFirmwareMgr manager;
    PercentRecorder recorder;
    manager.UpgradeStatus.Subscribe(ZOneArgDelegate<PercentRecorder, PercentRecorder, TorvuFirmwareUpgradeStatusEventArgs&>(
            &recorder, &PercentRecorder::OnStatus));
    TorvuFirmwareDevice device(&manager);
    // A declined device keeps its state on completion, but listeners still get the closing status
    // at 100 percent.
    device.mState = TorvuFirmwareDevice::kDeclined;
    device.OnUpdateCompleted(false);
    EXPECT_EQ(device.mState, TorvuFirmwareDevice::kDeclined);
    EXPECT_EQ(recorder.mPercents, std::vector<int>{100});
    device.mState = TorvuFirmwareDevice::kGo;
    // Passing true from the go state ends in failure, so the argument does not mean success.
    device.OnUpdateCompleted(true);
    EXPECT_EQ(device.mState, TorvuFirmwareDevice::kFailed);
}

// With neither a manager nor a driver, the reads report failure, an empty text or 0 instead of
// using the missing driver.
TEST(FirmwareDevice, WithoutADriverItReportsNoVersion)
{
    TorvuFirmwareDevice device(nullptr);
    EXPECT_FALSE(device.LoadFirmwareInfo());
    EXPECT_TRUE(device.GetFirmwareVersionString().isEmpty());
    EXPECT_EQ(TorvuFirmwareDevice::ReadUniqueID(nullptr), 0u);
}

} // namespace

namespace {

TEST_F(FirmwareMgrTest, NewUniqueIDsEndInAFreshCounterAndAreStoredLittleEndian)
{
    const quint32 a = TorvuFirmwareDevice::MakeUniqueID();
    const quint32 b = TorvuFirmwareDevice::MakeUniqueID();
    // The low byte of an id is a counter that wraps. The outer cast is needed because 0xFF + 1 is
    // 256 as an int, while the next id's low byte is 0.
    EXPECT_EQ(quint8(b), quint8(quint8(a) + 1));

    FakeUsbDriver arm(kVendor, 10);
    arm.SetDefaultResults(true, true);
    TorvuFirmwareDevice device(nullptr);
    device.SetUsbDriver(&arm);
    ASSERT_TRUE(device.WriteUniqueID());
    const auto writes = arm.GetVendorCalls(kReqMemory);
    // Must hold before the checks below index the first call.
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_FALSE(writes[0].in);
    EXPECT_EQ(writes[0].value, 0x0000);
    // This is the same address that MakeDevice answers when an id is read, so a written id can be
    // found again when the device returns.
    EXPECT_EQ(writes[0].index, 0x7FD0);
    EXPECT_EQ(writes[0].data, LE32(device.mUniqueID));

    // Product 12 has no known place for an id, so the write is refused, as it is without any
    // driver.
    FakeUsbDriver unknown(kVendor, 12);
    TorvuFirmwareDevice other(nullptr);
    other.SetUsbDriver(&unknown);
    EXPECT_FALSE(other.WriteUniqueID());
    TorvuFirmwareDevice none(nullptr);
    EXPECT_FALSE(none.WriteUniqueID());
}

TEST_F(FirmwareMgrTest, ARovantKeepsTheIDItAlreadyHolds)
{
    // The stored id decides the outcome. 0 fails and writes nothing, all ones counts as blank and
    // gets a new id, and any other value is kept.
    const struct
    {
        quint32 stored;
        bool result;
        bool written;
    } cases[] = {{0, false, false}, {0xFFFFFFFF, true, true}, {0x01020304, true, false}};
    for (const auto& c : cases) {
        FakeUsbDriver rovant(kVendor, 3);
        rovant.AddInReply(kReqExtended, 0xFFFC, 0x0400, LE32(c.stored));
        // Accepts a write at whatever value and index, since this test counts writes and does not
        // check where they go.
        rovant.AddOutResult(kReqExtended, FakeUsbDriver::kAny, FakeUsbDriver::kAny, true);
        TorvuFirmwareDevice device(nullptr);
        device.SetUsbDriver(&rovant);
        EXPECT_EQ(device.WriteUniqueID(), c.result) << std::hex << c.stored;
        int writes = 0;
        // Reading the id uses the same request number, so only outgoing calls are counted.
        for (const auto& call : rovant.GetVendorCalls(kReqExtended))
            writes += call.in ? 0 : 1;
        EXPECT_EQ(writes, c.written ? 1 : 0) << std::hex << c.stored;
        // A kept id must also reach the record, or the device could not be matched after a
        // restart.
        if (c.stored == 0x01020304)
            EXPECT_EQ(device.mUniqueID, 0x01020304u);
    }
}

} // namespace
