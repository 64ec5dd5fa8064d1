/*
 * Checks the Bluetooth module step that follows the processor's firmware on an OstraLink Air and a
 * Tethra2. A helper builds a flow with that step already pending and attaches a fake module; the
 * tests choose the settings or firmware option on the manager and run the step through a poll or
 * directly through DoTethra2UpgradeAction. The outcome is read from the record's state, the
 * statuses, the log and the writes that reached the module. The last test covers the Tethra2 pass
 * before it, which writes the ARM image and decides whether the step becomes pending.
 */
#include "Firmware/FakeIwrapModule.h"
#include "Firmware/IntelHexText.h"
#include "LogCapture.h"
#include "ResourceRootTest.h"
#include "Resources/ZHWResourceInfo.h"
#include "UpgradeFlow.h"
#include "Upgrade/TorvuFirmwareDevice.h"
#include "Upgrade/TorvuFirmwareMgr.h"

#include <QFile>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace FirmwareFlow;

constexpr int kOstraLinkAir = 16;
constexpr int kTethra2 = 11;

class ModuleStepTest : public ResourceRootTest
{
protected:
    ModuleStepTest() { mVendor = kFlowVendor; }

    // A link whose processor was written; its next pass runs the module step.
    std::unique_ptr<Flow> LinkAfterProcessorPass(int product)
    {
        auto flow = std::make_unique<Flow>(product, "A1.0");
        module = std::make_unique<FakeIwrapModule>(flow->device.Usb());
        if (!flow->Arrive())
            return nullptr;
        flow->record->SetSleepFunction([](unsigned int) {});
        // Set by hand in place of a real processor pass, so the next run goes straight to the
        // module step.
        flow->record->mModuleStepPending = true;
        flow->Start();
        return flow;
    }
    int FifoWrites(Flow& flow) const
    {
        int n = 0;
        // The conditional applies to the whole && expression: a call adds 1 only if it is a write
        // and its index is 0x1400.
        for (const auto& call : flow.device.Usb().GetVendorCalls(251))
            n += !call.in && call.index == 0x1400 ? 1 : 0;
        return n;
    }

    std::unique_ptr<FakeIwrapModule> module;
};

} // namespace

// The number in the name is the last two bytes of the module's address in decimal, padded to five
// digits: 00:07:80:ab:12:34 ends in 0x1234 = 4660, giving 04660. The separator differs by product,
// a space or a hyphen.
TEST_F(ModuleStepTest, TheSettingsStepNamesTheModuleAfterItsAddress)
{
    const struct {
        int product;
        bool direct;
        const char* name;
    } cases[] = {
            {kOstraLinkAir, false, "OstraLink Air 04660"},
            {kTethra2, true, "Tethra2-04660"},
    };
    for (const auto& c : cases) {
        auto flow = LinkAfterProcessorPass(c.product);
        ASSERT_TRUE(flow);
        flow->manager.mUpdateModuleSettings = true;
        LogCapture log;
        if (c.direct)
            EXPECT_TRUE(flow->record->DoTethra2UpgradeAction());
        else
            flow->Poll();
        EXPECT_EQ(module->Name(), QByteArray(c.name)) << c.name;
        EXPECT_EQ(flow->State(), TorvuFirmwareDevice::kFinished) << c.name;
        EXPECT_EQ(flow->statuses.mAll.back().done, true);
        EXPECT_EQ(flow->statuses.mAll.back().failed, false);
        EXPECT_FALSE(flow->record->mModuleStepPending);
        EXPECT_EQ(log.Count("Updating Bluetooth module settings..."), 1);
        EXPECT_EQ(log.Count(QStringLiteral("BT Name: '%1'").arg(c.name)), 1) << log.Lines().join('|').toStdString();
        EXPECT_EQ(log.Count("BT Version: 5.0.2.901"), 1);
        EXPECT_EQ(log.Count("BT MAC Addr: 00:07:80:ab:12:34"), 1);
        EXPECT_TRUE(flow->device.Restarts().isEmpty());
    }
}

TEST_F(ModuleStepTest, AModuleWhoseSettingsCannotBeReadEndsTheUpgradeFailed)
{
    auto flow = LinkAfterProcessorPass(kOstraLinkAir);
    ASSERT_TRUE(flow);
    flow->manager.mUpdateModuleSettings = true;
    // The module does answer, but with text that holds no settings, so this tests the parsing and
    // not a silent module. The reply can be set only after the helper has created the module.
    module->SetReply("INFO", "nothing\r\n");
    LogCapture log;
    flow->Poll();
    EXPECT_EQ(flow->State(), TorvuFirmwareDevice::kFailed);
    EXPECT_EQ(log.Count("Could not read bluetooth module settings"), 1);
}

TEST_F(ModuleStepTest, TheFirmwareStepEndsFailedBecauseNothingIsWritten)
{
    for (int product : {kOstraLinkAir, kTethra2}) {
        const QString file = product == kTethra2 ? "Tethra2Bluetooth.dfu" : "OstraLinkAirBluetooth.dfu";
        // The file exists and can be read, so the failure expected below is not that of a missing
        // file.
        Write("Firmware/" + file, QByteArray(1000, 'd'));
        auto flow = LinkAfterProcessorPass(product);
        ASSERT_TRUE(flow);
        flow->manager.mUpdateModuleFirmware = true;
        flow->manager.mUpdateModuleSettings = true;  // the firmware option wins
        LogCapture log;
        if (product == kTethra2)
            flow->record->DoTethra2UpgradeAction();
        else
            flow->Poll();
        EXPECT_EQ(flow->State(), TorvuFirmwareDevice::kFailed) << product;
        // Each product has its own type for the module firmware, 23 for the Tethra2 and 24 for the
        // OstraLink Air.
        EXPECT_EQ(flow->record->mCurrentFirmwareType, product == kTethra2 ? 23 : 24);
        EXPECT_EQ(log.Count("Updating Bluetooth module firmware..."), 1);
        EXPECT_EQ(log.Count("Could not upgrade Bluetooth firmware"), 1);
        EXPECT_EQ(log.Count("Updating Bluetooth module settings..."), 0) << "only the firmware step runs";
        EXPECT_EQ(FifoWrites(*flow), 0) << "nothing reaches the module";
        EXPECT_TRUE(flow->statuses.mAll.back().failed);
        QFile::remove(mRoot.path() + "/Firmware/" + file);
    }
}

TEST_F(ModuleStepTest, AMissingModuleFileFailsBeforeAnythingIsSent)
{
    auto flow = LinkAfterProcessorPass(kOstraLinkAir);
    ASSERT_TRUE(flow);
    flow->manager.mUpdateModuleFirmware = true;
    LogCapture log;
    flow->Poll();
    EXPECT_EQ(flow->State(), TorvuFirmwareDevice::kFailed);
    // The path is joined to the file name without a separator, so it has to end in one for the
    // message to match.
    const QString path = ZHWResourceInfo::Instance()->GetFirmwarePath();
    EXPECT_EQ(log.Count(QStringLiteral("Could not open Bluetooth firmware file '%1OstraLinkAirBluetooth.dfu'").arg(path)),
              1)
            << log.Lines().join('|').toStdString();
    EXPECT_EQ(FifoWrites(*flow), 0);
}

TEST_F(ModuleStepTest, AModuleStepWithNeitherOptionLeavesTheUpgradeToTheManager)
{
    auto flow = LinkAfterProcessorPass(kTethra2);
    ASSERT_TRUE(flow);
    const size_t before = flow->statuses.mAll.size();
    // True with no new status means the record has nothing left to do itself. The next test shows
    // the false results: a module step still to come, or a restart into the boot loader.
    EXPECT_TRUE(flow->record->DoTethra2UpgradeAction());
    EXPECT_EQ(flow->statuses.mAll.size(), before) << "no completion";
    EXPECT_EQ(FifoWrites(*flow), 0);
    EXPECT_TRUE(flow->device.Restarts().isEmpty());
}

TEST_F(ModuleStepTest, TheTethra2ActionWritesItsArmImageThenAsksForTheModuleStep)
{
    const QByteArray image(600, '\x5A');
    for (bool option : {false, true}) {
        Flow flow(kTethra2, "B1.0");
        ASSERT_TRUE(flow.Arrive());
        flow.record->SetSleepFunction([](unsigned int) {});
        // The file name comes from the record, so the image can be written only after Arrive, and
        // it must be there before the action runs.
        Write("Firmware/" + flow.record->mFirmwareInfo.first().mFileName, IntelHexText::File(image, 0x3000));
        flow.manager.mUpdateModuleSettings = option;
        flow.Start();
        EXPECT_EQ(flow.record->DoTethra2UpgradeAction(), !option) << option;
        EXPECT_EQ(flow.record->mModuleStepPending, option);
        if (!option) {
            EXPECT_EQ(flow.State(), TorvuFirmwareDevice::kFinished);
        }
        // Leaves out the first 0x48 = 72 bytes of the image and compares the other 528, from flash
        // address 0x3048 on.
        EXPECT_EQ(flow.device.Flash().mid(0x3000 + 0x48, 600 - 0x48), image.mid(0x48));
    }
    // Running its application, the device must first restart into the boot loader, so the action
    // returns false before any image is needed.
    Flow app(kTethra2, "A1.0");
    ASSERT_TRUE(app.Arrive());
    app.Start();
    EXPECT_FALSE(app.record->DoTethra2UpgradeAction());
    EXPECT_EQ(app.device.Restarts(), QStringList{"bootloader 0"});
    EXPECT_NE(app.record->mUniqueID, 0u);
}
