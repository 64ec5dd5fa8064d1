/*
 * Checks that a VLSSigGenOutput and the device object behind it agree when settings are written,
 * refused or refreshed. The first test drives it through a FakeWiredInterface whose answers can be
 * turned off, the second refreshes it from a FakeOutput with preset fields, and the third asks
 * VLSBaseOutput for the type of a whole interface. The fake outputs take the interface's address,
 * so the interface is declared before them and outlives them.
 */
#include "FakeHardware.h"
#include "FakeWiredInterface.h"
#include "hardware/VLSSigGenOutput.h"

#include "Outputs/TorvuOutput.h"
#include "Zelka/IOutput.h"

#include <gtest/gtest.h>

#include <memory>

using namespace OstranaTest;

namespace {

TEST(VLSSigGenOutputTest, ADeviceThatRefusesASettingLeavesItStoredAndAnswersFalse)
{
    FakeWiredInterface interface(ZData::InterfaceType::Enum(22));
    interface.AppendOutputChannel(Zelka::OutputDeviceType::Enum(6), false);
    Zelka::IOutput* device = interface.Outputs().at(0);
    VLSSigGenOutput output;
    output.SetOutput(device);
    // Enabling while the device still answers shows that the false results further down come from
    // the refusal and not from a missing device.
    interface.mOutputsAnswer = true;
    ASSERT_TRUE(output.SetOutputEnabled(true));
    EXPECT_TRUE(output.GetOutputEnabled());
    EXPECT_TRUE(output.getSupportsRecordOutputOptions());

    interface.mOutputsAnswer = false;
    // The value is not rolled back: 250.0 stays in both objects although the call answers false.
    EXPECT_FALSE(output.SetOutputFrequency(250.0));
    EXPECT_EQ(output.GetOutputFrequency(), 250.0);
    EXPECT_EQ(device->GetOutputFrequency(), 250.0) << "the device object took it, the device refused it";
    EXPECT_FALSE(output.SetOutputVoltage(3.0));
    EXPECT_EQ(output.GetOutputVoltage(), 3.0);

    output.SetOutput(nullptr);
    EXPECT_FALSE(output.GetOutputDeviceExists());
    EXPECT_FALSE(output.GetOutputEnabled());
}

TEST(VLSSigGenOutputTest, RefreshTakesTheDeviceSettingsAndTheDefaultMaximum)
{
    FakeInterface interface(ZData::InterfaceType::Enum(1051), QStringLiteral("G"));
    FakeOutput device(&interface, Zelka::OutputDeviceType::Enum(9));
    device.mWaveform = 4;
    device.mVoltage = 2.5;
    device.mEnabled = true;
    VLSSigGenOutput output;
    output.mMaximumFrequency = 500.0; // as a document stored it
    output.Refresh();
    EXPECT_EQ(output.mMaximumFrequency, 500.0) << "nothing without a device";

    output.SetOutput(&device);
    output.Refresh();
    EXPECT_EQ(int(output.GetOutputWaveform()), 4);
    EXPECT_EQ(output.GetOutputFrequency(), 1000.0) << "the fake reports no frequency parameter";
    EXPECT_EQ(output.GetOutputVoltage(), 2.5);
    EXPECT_TRUE(output.mOutputEnabled);
    EXPECT_EQ(output.mMaximumFrequency, 20000.0);
    EXPECT_EQ(int(output.GetOutputDeviceType()), 9);
    EXPECT_FALSE(output.getSupportsRecordOutputOptions()) << "type 9 records nothing of its output";
}

TEST(VLSSigGenOutputTest, TheDeviceTypeOfAnInterfaceIsItsFirstOutputs)
{
    // The odd start value shows that neither failing call, with a null interface or with one that
    // has no outputs, writes to the result.
    Zelka::OutputDeviceType::Enum type = Zelka::OutputDeviceType::Enum(-5);
    EXPECT_FALSE(VLSBaseOutput::QueryOutputDeviceType(nullptr, type));
    FakeInterface interface(ZData::InterfaceType::Enum(22), QStringLiteral("U"));
    EXPECT_FALSE(VLSBaseOutput::QueryOutputDeviceType(&interface, type));
    EXPECT_EQ(int(type), -5) << "left alone";
    // Constructing a FakeOutput with the interface is enough to make it one of its outputs, so the
    // order of these two lines decides the answer.
    FakeOutput first(&interface, Zelka::OutputDeviceType::Enum(6));
    FakeOutput second(&interface, Zelka::OutputDeviceType::Enum(9));
    ASSERT_TRUE(VLSBaseOutput::QueryOutputDeviceType(&interface, type));
    EXPECT_EQ(int(type), 6);
}

} // namespace
