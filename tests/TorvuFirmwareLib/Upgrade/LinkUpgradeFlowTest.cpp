/*
 * Runs the firmware upgrades of a Cordel link and a Rovant handheld from start to finish against a
 * fake USB device. Each test writes its hex images and logic program to the firmware folder,
 * brings a Flow up with Arrive, requests the update and polls, then checks the record's state, the
 * reported statuses, the log and the fake's memory. A Cordel below 2.0 is done in one poll; a
 * Rovant needs FirstPass to come back as the bare chip before a second poll writes it. Two sweeps
 * record the requests of a clean run, then repeat it with one request failing at a time.
 */
#include "Firmware/FakeTrelisUsbDevice.h"
#include "Firmware/IntelHexText.h"
#include "LogCapture.h"
#include "ManagerPolls.h"
#include "ResourceRootTest.h"
#include "UpgradeFlow.h"
#include "Upgrade/TorvuFirmwareDevice.h"
#include "Upgrade/TorvuFirmwareMgr.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

using namespace FirmwareFlow;

constexpr int kBareRovant = 0x2131;
const QString kCordelLogic = QStringLiteral("CordelCPLD");
const QString kRovantLogic = QStringLiteral("RovantCPLD");
const QString kRovantMain = QStringLiteral("RovantFirmware");

// The i >> 7 term moves the pattern on by one every 128 bytes. Without it i * 13 repeats after 256
// bytes, and a block stored at the wrong address could still compare equal. With seed 2, byte 0 is
// 2 and byte 256 is (3328 + 2 + 2) & 0xFF = 4. Different seeds let a test tell which file ended up
// in memory.
QByteArray Image(int size, int seed)
{
    QByteArray image(size, '\0');
    for (int i = 0; i < size; ++i)
        image[i] = char((i * 13 + seed + (i >> 7)) & 0xFF);
    return image;
}

// PROGRAM writes 0xBEEF into register 2 once per write, VERIFY reads it back
// as often (shifting the same value in again); each scan is two blocks.
QByteArray LogicProgram(int writes)
{
    QByteArray text = "ACTION PROGRAM = P_WRITE;\nACTION VERIFY = P_CHECK;\nBOOLEAN ok;\n"
                      "PROCEDURE W;\n  DRSCAN 16, $BEEF;\nENDPROC;\n"
                      "PROCEDURE C;\n  DRSCAN 16, $BEEF, COMPARE $BEEF, $FFFF, ok;\n  IF !ok THEN EXIT 6;\nENDPROC;\n"
                      "PROCEDURE P_WRITE;\n  IRSCAN 8, $02;\n";
    // Each round adds one write scan here and one read scan in the loop below, so LogicProgram(30)
    // gives 30 + 30 = 60 updates of register 2 once both actions have run.
    for (int i = 0; i < writes; ++i)
        text += "  CALL W;\n";
    text += "ENDPROC;\nPROCEDURE P_CHECK;\n  IRSCAN 8, $02;\n";
    for (int i = 0; i < writes; ++i)
        text += "  CALL C;\n";
    return text + "ENDPROC;\n";
}

// What a maker's tool writes: data blocks, integers and loops.
const char kMakerProgram[] = "NOTE \"CREATOR\" \"Maker tool\";\n"
                             "ACTION PROGRAM = DO_PROGRAM;\n"
                             "ACTION VERIFY = DO_PROGRAM;\n"
                             "DATA PARAMETERS;\n"
                             "INTEGER N = 16;\n"
                             "ENDDATA;\n"
                             "PROCEDURE DO_PROGRAM USES PARAMETERS;\n"
                             "  INTEGER I;\n"
                             "  FOR I = 0 TO N - 1;\n"
                             "    DRSCAN 16, $BEEF;\n"
                             "  NEXT I;\n"
                             "ENDPROC;\n";

FakeTrelisUsbDevice::Config LinkConfig()
{
    FakeTrelisUsbDevice::Config config;
    config.mMemoryMapsFlash = false; // request 160 reaches the EZ-USB RAM
    return config;
}

// Matches just a single zero byte written to 0x7F92; another value, a longer block or a read
// through the same request does not count.
bool IsAnchorRelease(const FakeUsbDriver::VendorCall& call)
{
    return call.request == 160 && !call.in && call.value == 0x7F92 && call.data == QByteArray(1, '\0');
}

// The sub-command is the high byte of the index, so index 0x0A00 gives 0x0A. Other requests give
// -1, which equals none of the sub-commands the tests compare with.
int SubCommand(const FakeUsbDriver::VendorCall& call)
{
    return call.request == 251 ? call.index >> 8 : -1;
}

// The requests the fake device counts, in order.
std::vector<FakeUsbDriver::VendorCall> CountedCalls(FakeTrelisUsbDevice& device)
{
    std::vector<FakeUsbDriver::VendorCall> counted;
    for (const auto& call : device.Usb().GetVendorCalls()) {
        const int r = call.request;
        // This filter has to agree with the fake's own counting, because the sweeps fail request n
        // and look at calls[n - 1] to decide what should happen. A request type too many or too
        // few here would shift the expectations that follow it.
        if (r == 160 || r == 251 || r == 242 || r == 161 || r == 162 || r == 163 || r == 144 || (r >= 244 && r <= 246))
            counted.push_back(call);
    }
    return counted;
}

class LinkFlowTest : public ResourceRootTest
{
protected:
    LinkFlowTest() { mVendor = kFlowVendor; }
    void WriteFile(const QString& name, const QByteArray& bytes) { Write("Firmware/" + name, bytes); }
    // The manufacturing program (seed 1) and the link image (seed 2) are both based at address 0,
    // so the RAM content shows which was loaded last. Calling this again also restores a file that
    // an earlier case removed.
    void WriteCordelFiles(const QByteArray& logic)
    {
        WriteFile("MfgProg.hex", IntelHexText::File(Image(700, 1), 0)); // found ignoring case
        WriteFile("usb.jam", logic);
        WriteFile("Cordel.hex", IntelHexText::File(Image(3000, 2), 0));
    }
    // A larger main image takes more block writes and so more requests; the failure tests pass a
    // smaller mainSize, which shortens their repeated runs.
    void WriteRovantFiles(const QByteArray& logic, int mainSize = 0x4000)
    {
        WriteFile("RovantBoot.hex", IntelHexText::File(Image(500, 3), 0));
        WriteFile("trvlog.jam", logic);
        WriteFile("Rovant.hex", IntelHexText::File(Image(mainSize, 4), 0));
    }
};

// A Cordel 1.10: the link image and its logic, the manufacturing program
// answering "M" once it runs.
struct CordelFlow : Flow
{
    // With answersM false no restart is queued, so the manufacturing program never reports itself
    // and the upgrade has to stop after the first load.
    explicit CordelFlow(bool answersM = true) : Flow(2, "F1.10", WithLogicVersion())
    {
        device.SetVersion(1, 10, "F1.10");
        if (answersM)
            device.QueueRestart("M", 0, false);
    }
    // Static because its result is an argument for the Flow base, which is built before there is
    // an object to call a member on.
    static FakeTrelisUsbDevice::Config WithLogicVersion()
    {
        FakeTrelisUsbDevice::Config config = LinkConfig();
        config.mCpldVersion = 5;
        return config;
    }
};

TEST_F(LinkFlowTest, ACordelBelow2GetsItsLogicThenItsImageInOnePass)
{
    WriteCordelFiles(LogicProgram(30));
    CordelFlow flow;
    ASSERT_TRUE(flow.Arrive());
    // Entry 0 is the link image and entry 1 its logic, whose device version comes from the 5 set
    // in WithLogicVersion.
    ASSERT_EQ(flow.record->mFirmwareInfo.size(), 2);
    EXPECT_EQ(flow.record->mFirmwareInfo.at(1).mDeviceVersion[1], 5);
    // The waits of the upgrade become no-ops, so the test does not spend real time in them. It has
    // to be set after Arrive, which provides the record.
    flow.record->SetSleepFunction([](unsigned int) {});
    flow.Start();
    EXPECT_FALSE(flow.Poll());
    EXPECT_EQ(flow.State(), TorvuFirmwareDevice::kFinished);

    // Two loads, each stopping the CPU (1) and releasing it (0): first the manufacturing program
    // that gives access to the logic, then the link image that replaces it in RAM.
    EXPECT_EQ(flow.device.Restarts(), (QStringList{"anchor 1", "anchor 0", "anchor 1", "anchor 0"}));
    EXPECT_EQ(flow.device.Memory().left(3000), Image(3000, 2)) << "the link runs its image from RAM";
    const QStringList updates = flow.device.Tap().Updates();
    EXPECT_EQ(updates.count("DR 2: BEEF"), 60) << "written, then read back";
    EXPECT_EQ(flow.device.Tap().Register(2), "BEEF");

    // No programmer percent: the player's blocks alone, in two halves.
    const std::vector<Status> expected{
        {-1, false, false, "", 0},        {0, false, false, "", 0},           {0, false, false, kCordelLogic, 3},
        {3, false, false, kCordelLogic, 3}, {53, false, false, kCordelLogic, 3}, {100, true, false, "", 0},
    };
    // The whole list is compared, so a missing, repeated or reordered report fails the test as
    // well as a wrong percentage.
    EXPECT_EQ(flow.statuses.mAll, expected);
}

// Breaks one stage of the Cordel pass per case and checks that the pass stops there, with its own
// log line and a failed completion.
TEST_F(LinkFlowTest, CordelFailuresEndTheUpgradeFailed)
{
    const struct
    {
        const char* name;
        QByteArray logic;
        const char* missing; // a file removed from the folder
        bool answersM;
        QString line;
        // Number of loads started before the failure. It is 0 when the manufacturing program is
        // missing, and 1 later on, since the link image is then never loaded. The link image's
        // file is missed only after the logic step, hence 1 for that case too.
        int anchorLoads;
    } cases[] = {
        {"no manufacturing program", LogicProgram(1), "MfgProg.hex", true, "Failed to find mfgprog firmware.", 0},
        {"no M", LogicProgram(1), nullptr, false, "Failed to run Cordel boot firmware.", 1},
        {"maker program", kMakerProgram, nullptr, true, "Failed to program CPLD.", 1},
        {"verify mismatch", LogicProgram(1).replace("COMPARE $BEEF", "COMPARE $BEEE"), nullptr, true,
         "Failed to verify CPLD.", 1},
        {"no link image", LogicProgram(1), "Cordel.hex", true, "Failed to find new Cordel firmware.", 1},
    };
    for (const auto& c : cases) {
        // Writes all three files again, so the file removed for one case is back for the next.
        WriteCordelFiles(c.logic);
        if (c.missing)
            ASSERT_TRUE(QFile::remove(mRoot.path() + "/Firmware/" + c.missing));
        CordelFlow flow(c.answersM);
        ASSERT_TRUE(flow.Arrive());
        flow.record->SetSleepFunction([](unsigned int) {});
        flow.Start();
        // Created after Start, so the count below covers the poll alone.
        LogCapture log;
        flow.Poll();
        EXPECT_EQ(flow.State(), TorvuFirmwareDevice::kFailed) << c.name;
        EXPECT_EQ(log.Count(c.line), 1) << c.name << "\n" << qPrintable(log.Lines().join('\n'));
        EXPECT_EQ(flow.device.Restarts().count("anchor 1"), c.anchorLoads) << c.name;
        EXPECT_EQ(flow.statuses.mAll.back(), (Status{100, true, true, "", 0})) << c.name;
        if (c.line == "Failed to program CPLD.")
            EXPECT_TRUE(flow.device.JtagTransfers().isEmpty()) << "a program outside the subset touches nothing";
    }
}

// Shows that no error in the pass goes unnoticed: a clean run lists the requests, then a fresh
// flow is run for each of them with that request failing.
TEST_F(LinkFlowTest, EveryNeededRequestOfTheCordelPassIsFatal)
{
    WriteCordelFiles(LogicProgram(1));
    std::vector<FakeUsbDriver::VendorCall> calls;
    {
        CordelFlow clean;
        ASSERT_TRUE(clean.Arrive());
        clean.record->SetSleepFunction([](unsigned int) {});
        clean.Start();
        // Drops the requests made by Arrive and Start. The sweep below arms its failure at the
        // same point, so request 1 is the first one of the poll in both runs.
        clean.device.Usb().ClearVendorCalls();
        clean.Poll();
        ASSERT_EQ(clean.State(), TorvuFirmwareDevice::kFinished);
        calls = CountedCalls(clean.device);
    }
    // Guards the sweep itself: with a nearly empty list the loop would pass while checking next to
    // nothing.
    ASSERT_GT(calls.size(), 20u);
    for (size_t n = 1; n <= calls.size(); ++n) {
        CordelFlow flow;
        ASSERT_TRUE(flow.Arrive());
        flow.record->SetSleepFunction([](unsigned int) {});
        flow.Start();
        flow.device.FailAtRequest(int(n));
        flow.Poll();
        // Only the release of the link image's CPU is not checked.
        const bool fatal = !(n == calls.size() && IsAnchorRelease(calls[n - 1]));
        // The position matters as well as the kind of call: the release after the manufacturing
        // program looks the same, but it is needed and its failure is fatal. Only a release that
        // is the very last request may fail and still leave the upgrade finished.
        EXPECT_EQ(flow.State(), fatal ? TorvuFirmwareDevice::kFailed : TorvuFirmwareDevice::kFinished) << n;
        EXPECT_EQ(flow.statuses.mAll.back(), (Status{100, true, fatal, "", 0})) << n;
    }
}

TEST_F(LinkFlowTest, ACordelFrom2OrWithOnePartAndARequest)
{
    // From 2.0 the ARM path: its id and a boot-loader restart, no EZ-USB load.
    WriteCordelFiles(LogicProgram(1));
    FakeTrelisUsbDevice::Config two = LinkConfig();
    two.mFirmwareMajor = 2;
    Flow later(2, "F2.0", two);
    ASSERT_TRUE(later.Arrive());
    later.Start();
    later.Poll();
    EXPECT_EQ(later.State(), TorvuFirmwareDevice::kWaiting);
    EXPECT_EQ(later.device.Restarts(), QStringList{"bootloader 0"}) << "never an EZ-USB load";

    // A 1.9 has one part; a requested update still runs the logic step.
    FakeTrelisUsbDevice::Config nine = LinkConfig();
    // The minor version is a whole number, so 1.9 is older than 1.10. It yields one entry in
    // mFirmwareInfo where the 1.10 of CordelFlow yields two.
    nine.mFirmwareMinor = 9;
    Flow single(2, "F1.9", nine);
    single.device.QueueRestart("M", 0, false);
    ASSERT_TRUE(single.Arrive());
    ASSERT_EQ(single.record->mFirmwareInfo.size(), 1);
    single.record->SetSleepFunction([](unsigned int) {});
    single.Start();
    single.Poll();
    EXPECT_EQ(single.State(), TorvuFirmwareDevice::kFinished);
    // The register holds the program's value, so the logic was written although the record lists
    // no logic part.
    EXPECT_EQ(single.device.Tap().Register(2), "BEEF");
}

// A Rovant handheld: it restarts as the bare EZ-USB chip on power command 0x65.
struct RovantFlow : Flow
{
    RovantFlow() : Flow(3, "A1.0", LinkConfig()) { device.QueueRestart("B", kBareRovant); }
    // The first pass, up to the chip's return; true when it came back.
    bool FirstPass()
    {
        manager.PollForUpgrade(nullptr);
        // The state is tested first, so a pass that failed leaves the queued restart untaken. A
        // restart that never happened also ends here, with the record still waiting.
        if (State() != TorvuFirmwareDevice::kWaiting || !device.TakeRestart())
            return false;
        // Removal comes before arrival, as with a real replug. The same Usb object serves both,
        // now reporting the bare chip's product.
        manager.OnDeviceRemoved(&device.Usb(), nullptr);
        manager.OnDeviceAdded(&device.Usb(), nullptr);
        return true;
    }
};

TEST_F(LinkFlowTest, ARovantRestartsAsTheBareChipThenGetsBootProgramLogicAndImage)
{
    WriteRovantFiles(LogicProgram(30));
    RovantFlow flow;
    ASSERT_TRUE(flow.Arrive());
    flow.record->SetSleepFunction([](unsigned int) {});
    flow.Start();

    ASSERT_TRUE(flow.FirstPass());
    EXPECT_EQ(flow.device.PowerCommands(), QStringList{"0x65"});
    EXPECT_EQ(flow.State(), TorvuFirmwareDevice::kGo) << "the bare chip is the waiting logger";
    // Still one device: the chip was matched to the waiting record and not added as a second one.
    EXPECT_EQ(flow.manager.DeviceCount(), 1);
    EXPECT_EQ(flow.record->mProductID, kBareRovant);
    // Marks where the reports of the first pass end, so the product of each report can be checked
    // on both sides of the restart.
    const size_t firstPass = flow.statuses.mAll.size();

    EXPECT_FALSE(flow.Poll());
    EXPECT_EQ(flow.State(), TorvuFirmwareDevice::kFinished);
    // 0x65 restarted the handheld in the first pass; 0x54 is the last step of the second, sent
    // once the main image is written.
    EXPECT_EQ(flow.device.PowerCommands(), (QStringList{"0x65", "0x54"}));
    EXPECT_EQ(flow.device.Memory().left(500), Image(500, 3)) << "the boot program in RAM";
    EXPECT_EQ(flow.device.Flash().left(0x4000), Image(0x4000, 4));
    EXPECT_EQ(flow.device.Tap().Updates().count("DR 2: BEEF"), 60);

    // The logic takes the range 0 to 80 and the main image 80 to 100. The 3 and 53 that the same
    // program reports in the Cordel test become 3 * 80 / 100 = 2 and 53 * 80 / 100 = 42.
    const std::vector<Status> expected{
        {-1, false, false, "", 0}, {0, false, false, "", 0}, {0, false, false, "", 0},
        {-1, false, false, "", 0}, {0, false, false, "", 0}, {0, false, false, "", 0},
        {0, false, false, kRovantLogic, 6}, {2, false, false, kRovantLogic, 6}, {42, false, false, kRovantLogic, 6},
        {80, false, false, kRovantMain, 4}, {81, false, false, kRovantMain, 4}, {85, false, false, kRovantMain, 4},
        {85, false, false, kRovantMain, 4}, {88, false, false, kRovantMain, 4}, {92, false, false, kRovantMain, 4},
        {96, false, false, kRovantMain, 4}, {100, false, false, kRovantMain, 4}, {100, true, false, "", 0},
    };
    EXPECT_EQ(flow.statuses.mAll, expected);
    EXPECT_EQ(firstPass, 3u);
    for (size_t i = 0; i < flow.statuses.mProducts.size(); ++i)
        EXPECT_EQ(flow.statuses.mProducts[i], i < firstPass ? 3 : kBareRovant) << i;
}

// The logic is written only for revision 0xA8 together with a main file of 1.20; with 1.19 the
// same revision is skipped, and so are the other revisions even with 1.20.
TEST_F(LinkFlowTest, TheRovantLogicFollowsItsRevisionByteAndTheMainFileVersion)
{
    WriteRovantFiles(LogicProgram(1));
    const struct
    {
        int revision;   // the boot program's byte at 0x3FFF
        int mainMinor;  // file version 1.x of the main image
        bool logic;
        int minor;      // the logic's device version 1.minor afterwards
    } cases[] = {
        {0xA8, 20, true, -1}, {0xA8, 19, false, -1}, {0xA7, 20, false, 0}, {0xA5, 20, false, 2}, {0xAB, 20, false, 0},
    };
    for (const auto& c : cases) {
        RovantFlow flow;
        flow.device.SetXData(0x3FFF, QByteArray(1, char(c.revision)));
        ASSERT_TRUE(flow.Arrive());
        flow.record->SetSleepFunction([](unsigned int) {});
        // A file version packs major and minor as major << 16 | minor, so 1.20 is 0x10014 and 1.19
        // is 0x10013. The versions are set after Arrive because the entries belong to the record.
        flow.record->mFirmwareInfo[0].SetFileVersion((1 << 16) | c.mainMinor);
        flow.record->mFirmwareInfo[1].SetFileVersion((1 << 16) | 0);
        // Starts at 1.0, so the -1 and 2 expected below can only come from the revision byte read
        // during the pass.
        flow.record->mFirmwareInfo[1].SetDeviceVersion(1, 0, 0, 0);
        flow.record->SetState(TorvuFirmwareDevice::kGo); // not requested: only what needs writing
        ASSERT_TRUE(flow.FirstPass()) << std::hex << c.revision;
        flow.Poll();
        EXPECT_EQ(flow.State(), TorvuFirmwareDevice::kFinished) << std::hex << c.revision;
        EXPECT_EQ(flow.record->mFirmwareInfo[1].mDeviceVersion[1], c.minor) << std::hex << c.revision;
        EXPECT_EQ(!flow.device.Tap().Updates().isEmpty(), c.logic) << std::hex << c.revision << " " << c.mainMinor;
        // The main image's range starts at 80 only after the logic.
        const auto main = std::find_if(flow.statuses.mAll.begin(), flow.statuses.mAll.end(),
                                       [](const Status& s) { return s.type == 4; });
        ASSERT_NE(main, flow.statuses.mAll.end());
        EXPECT_EQ(main->percent, c.logic ? 80 : 0) << std::hex << c.revision;
    }
}

// The same sweep as for the Cordel, over the second pass only: both the recording and the armed
// failure begin after FirstPass.
TEST_F(LinkFlowTest, EveryNeededRequestOfTheRovantPassIsFatal)
{
    WriteRovantFiles(LogicProgram(1), 4096);
    std::vector<FakeUsbDriver::VendorCall> calls;
    {
        RovantFlow clean;
        ASSERT_TRUE(clean.Arrive());
        clean.record->SetSleepFunction([](unsigned int) {});
        clean.Start();
        ASSERT_TRUE(clean.FirstPass());
        clean.device.Usb().ClearVendorCalls();
        clean.Poll();
        ASSERT_EQ(clean.State(), TorvuFirmwareDevice::kFinished);
        calls = CountedCalls(clean.device);
    }
    // Not needed: the release of the CPU, the revision byte, the display
    // texts, the erase polls (tried again) and the final power command.
    auto needed = [](const FakeUsbDriver::VendorCall& call) {
        // Requests other than 251 give -1 here and so count as needed, apart from the release.
        // Sub-command 0x04 is exempt only with a length of 1, the poll; its other uses must
        // succeed.
        const int sub = SubCommand(call);
        return !(IsAnchorRelease(call) || sub == 0x0C || sub == 0x01 || sub == 0x0A
                 || (sub == 0x04 && call.length == 1));
    };
    ASSERT_GT(calls.size(), 30u);
    for (size_t n = 1; n <= calls.size(); ++n) {
        RovantFlow flow;
        ASSERT_TRUE(flow.Arrive());
        flow.record->SetSleepFunction([](unsigned int) {});
        flow.Start();
        ASSERT_TRUE(flow.FirstPass());
        flow.device.FailAtRequest(int(n));
        flow.Poll();
        const bool fatal = needed(calls[n - 1]);
        EXPECT_EQ(flow.State(), fatal ? TorvuFirmwareDevice::kFailed : TorvuFirmwareDevice::kFinished) << n;
        EXPECT_EQ(flow.statuses.mAll.back(), (Status{100, true, fatal, "", 0})) << n;
        // The final command is missing from the list in two cases: a fatal error ends the pass
        // before it, or it is itself the request that fails. In the second case the upgrade still
        // counts as finished.
        const bool powerFailed = SubCommand(calls[n - 1]) == 0x0A;
        EXPECT_EQ(flow.device.PowerCommands().count("0x54"), fatal || powerFailed ? 0 : 1) << n;
    }
}

TEST_F(LinkFlowTest, AnUnpluggedRovantEndsFailedAndARefusedRestartWaits)
{
    WriteRovantFiles(LogicProgram(1), 8192);
    int requests = 0;
    {
        RovantFlow clean;
        ASSERT_TRUE(clean.Arrive());
        clean.record->SetSleepFunction([](unsigned int) {});
        clean.Start();
        ASSERT_TRUE(clean.FirstPass());
        // Taking the difference leaves out the requests of arrival and of the first pass, so the
        // number fits a count that starts after FirstPass.
        const int before = clean.device.RequestCount();
        clean.Poll();
        requests = clean.device.RequestCount() - before;
    }
    RovantFlow unplugged;
    ASSERT_TRUE(unplugged.Arrive());
    unplugged.record->SetSleepFunction([](unsigned int) {});
    unplugged.Start();
    ASSERT_TRUE(unplugged.FirstPass());
    // Pulled at the last block's write: after it come its read-back, two
    // display texts and the power command.
    unplugged.device.UnplugAtRequest(requests - 4);
    // If the clean pass made 40 requests, number 36 is the last block's write, 37 its read-back,
    // 38 and 39 the display texts and 40 the power command. A change to the steps after the last
    // write must change the 4 above.
    LogCapture log;
    unplugged.Poll();
    EXPECT_EQ(unplugged.State(), TorvuFirmwareDevice::kFailed);
    EXPECT_EQ(log.Count("Failed to write Rovant firmware to device."), 1) << qPrintable(log.Lines().join('\n'));
    EXPECT_EQ(unplugged.device.PowerCommands(), QStringList{"0x65"});

    // The power command's result is not checked: the record waits for a device
    // that does not come back.
    RovantFlow refused;
    ASSERT_TRUE(refused.Arrive());
    refused.Start();
    // The first request after Start is the restart command, so the device stays as it is and
    // FirstPass returns false.
    refused.device.FailAtRequest(1);
    EXPECT_FALSE(refused.FirstPass());
    EXPECT_EQ(refused.State(), TorvuFirmwareDevice::kWaiting);
}

} // namespace
