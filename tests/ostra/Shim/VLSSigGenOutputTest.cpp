#include "FakeHardware.h"
#include "FakeWiredInterface.h"
#include "managers/VLSSigGenOutput.h"

#include "Outputs/TorvuOutput.h"
#include "Zelka/IOutput.h"

#include <gtest/gtest.h>

#include <memory>

using namespace OstranaTest;

namespace {

using Parameter = Zelka::OutputParameter;

TEST(VLSSigGenOutputTest, AFreshWrapperHoldsTheDefaultsAndAnswersWithoutADevice)
{
    VLSSigGenOutput output;
    EXPECT_FALSE(output.GetOutputDeviceExists());
    EXPECT_EQ(int(output.GetOutputWaveform()), 1);
    EXPECT_EQ(output.GetOutputFrequency(), 1000.0);
    EXPECT_EQ(output.GetOutputVoltage(), 1.0);
    EXPECT_EQ(output.mMaximumFrequency, 20000.0);
    EXPECT_FALSE(output.getRecordOutputVoltage());
    EXPECT_FALSE(output.getRecordOutputCurrent());
    EXPECT_EQ(int(output.GetOutputEnabledType()), 0);
    EXPECT_EQ(int(output.GetOutputDeviceType()), 0);
    EXPECT_FALSE(output.GetOutputEnabled());
    EXPECT_FALSE(output.SetOutputEnabled(true)) << "nothing to switch";
    EXPECT_FALSE(output.getSupportsRecordOutputOptions()) << "nothing to record without a device";

    // The setters only store.
    EXPECT_TRUE(output.SetOutputWaveform(Zelka::OutputWaveType::Enum(3)));
    EXPECT_TRUE(output.SetOutputFrequency(12.5));
    EXPECT_TRUE(output.SetOutputVoltage(2.0));
    EXPECT_TRUE(output.SetOutputEnabledType(Zelka::OutputEnabledType::Automatic));
    EXPECT_EQ(int(output.GetOutputWaveform()), 3);
    EXPECT_EQ(output.GetOutputFrequency(), 12.5);
    EXPECT_EQ(output.GetOutputVoltage(), 2.0);
    EXPECT_EQ(output.GetOutputEnabledType(), Zelka::OutputEnabledType::Automatic);
    output.setRecordOutputVoltage(true);
    EXPECT_TRUE(output.getRecordOutputVoltage());

    output.mOutputEnabled = true;
    output.Reset();
    EXPECT_EQ(output.GetOutputFrequency(), 1000.0);
    EXPECT_EQ(int(output.GetOutputEnabledType()), 0);
    EXPECT_FALSE(output.getRecordOutputVoltage());
    EXPECT_FALSE(output.mOutputEnabled);
}

TEST(VLSSigGenOutputTest, WithoutADeviceOnlyFrequencyAndVoltageHaveRanges)
{
    const VLSSigGenOutput output;
    struct Case
    {
        int parameter;
        bool known;
        double min;
        double max;
    };
    const Case cases[] = {{1, true, 0.1, 100000.0}, {3, true, 0.1, 8.0}, {0, false, 0, 0}, {2, false, 0, 0},
                          {14, false, 0, 0}};
    for (const Case& c : cases) {
        double min = -1.0;
        double max = -1.0;
        EXPECT_EQ(output.GetOutputParameterInfo(Parameter::Enum(c.parameter), min, max), c.known) << c.parameter;
        if (c.known) {
            EXPECT_EQ(min, c.min) << c.parameter;
            EXPECT_EQ(max, c.max) << c.parameter;
        }
    }
}

TEST(VLSSigGenOutputTest, ADeviceThatRefusesASettingLeavesItStoredAndAnswersFalse)
{
    FakeWiredInterface interface(ZData::InterfaceType::Enum(22));
    interface.AppendOutputChannel(Zelka::OutputDeviceType::Enum(6), false);
    Zelka::IOutput* device = interface.Outputs().at(0);
    VLSSigGenOutput output;
    output.SetOutput(device);
    interface.mOutputsAccept = true;
    ASSERT_TRUE(output.SetOutputEnabled(true));
    EXPECT_TRUE(output.GetOutputEnabled());
    EXPECT_TRUE(output.getSupportsRecordOutputOptions());

    interface.mOutputsAccept = false;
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
    Zelka::OutputDeviceType::Enum type = Zelka::OutputDeviceType::Enum(-5);
    EXPECT_FALSE(VLSBaseOutput::QueryOutputDeviceType(nullptr, type));
    FakeInterface interface(ZData::InterfaceType::Enum(22), QStringLiteral("U"));
    EXPECT_FALSE(VLSBaseOutput::QueryOutputDeviceType(&interface, type));
    EXPECT_EQ(int(type), -5) << "left alone";
    FakeOutput first(&interface, Zelka::OutputDeviceType::Enum(6));
    FakeOutput second(&interface, Zelka::OutputDeviceType::Enum(9));
    ASSERT_TRUE(VLSBaseOutput::QueryOutputDeviceType(&interface, type));
    EXPECT_EQ(int(type), 6);
}

} // namespace
