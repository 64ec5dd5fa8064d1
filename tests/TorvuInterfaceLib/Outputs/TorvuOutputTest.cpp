/*
 * Exercises a signal output from its construction by device type to its saved form in XML. The
 * type number selects the datasheet defaults, and setters then keep voltages within the limit and
 * pass changes to the owning interface. A recording owner logs the commands it receives, while the
 * fixture's recorder logs the events, so a test can tell a stored setting from one that was sent.
 * Saving and opening go through a QDomElement, and what is restored depends on the type.
 */
#include "HardwareRig.h"

#include "Outputs/TorvuOutput.h"

#include <QDomDocument>

using namespace OstranaTest;

namespace {

// An interface that takes every output command and writes it down.
class RecordingOwner : public ScriptedInterface
{
public:
    RecordingOwner() : ScriptedInterface(ZData::InterfaceType::Enum(13)) {}
    bool SetOutputEnabled(TorvuOutput* output) override
    {
        // The value is read back from the output, so the log also shows that the output held its
        // new state before the command was sent.
        mSent << QStringLiteral("enabled %1").arg(output->IsOutputEnabled());
        return true;
    }
    bool SetOutputFrequency(TorvuOutput* output) override
    {
        mSent << QStringLiteral("frequency %1").arg(output->GetOutputFrequency());
        return true;
    }
    QStringList mSent;
};

using OutputTest = HardwareFixture;

TEST_F(OutputTest, TheDatasheetGivesParametersWaveformsAndDefaults)
{
    TorvuOutput output(Zelka::OutputDeviceType::Enum(3));
    QVector<Zelka::OutputWaveType::Enum> waves;
    int index = -1;
    EXPECT_TRUE(output.GetOutputWaveformsSupported(waves, index));
    EXPECT_EQ(waves, QVector<Zelka::OutputWaveType::Enum>(
                         {Zelka::OutputWaveType::Sine, Zelka::OutputWaveType::Square, Zelka::OutputWaveType::DC}));
    // The index is the position of the default in the list just returned: waves[1] is Square,
    // which GetWaveform reports next.
    EXPECT_EQ(index, 1);
    EXPECT_EQ(output.GetWaveform(), Zelka::OutputWaveType::Square);
    // Zero is what a failed integer parse yields; cutting off the fraction would have given 1.
    EXPECT_DOUBLE_EQ(output.GetOutputFrequency(), 0.0) << "the default 1.5 is read as an integer";
    EXPECT_DOUBLE_EQ(output.GetVoltageLimit(), 10.0);
    EXPECT_DOUBLE_EQ(output.GetOutputVoltage(), 1.0) << "an amplitude range holding 1";
    EXPECT_EQ(output.GetCurrentLimitType(), Zelka::OutputCurrentLimitType::High);
    EXPECT_TRUE(output.GetAccessoryConnected()) << "type 3 is built in";

    struct PlaceCase
    {
        Zelka::OutputParameter::Enum parameter;
        int place;
    };
    const PlaceCase places[] = {{Zelka::OutputParameter::Frequency, -3}, {Zelka::OutputParameter::Amplitude, -2},
                                {Zelka::OutputParameter::VoltageLimit, -3}, {Zelka::OutputParameter::Offset, 0},
                                {Zelka::OutputParameter::DutyCycle, -3}};
    for (const PlaceCase& c : places) {
        double min = 0, max = 0;
        // The start values differ from every expected result, so a call that leaves them untouched
        // fails the comparison.
        int place = 99, digits = 0;
        ASSERT_TRUE(output.GetOutputParameterInfo(c.parameter, min, max, place, digits)) << c.parameter;
        EXPECT_EQ(place, c.place) << c.parameter;
        EXPECT_EQ(digits, 5);
    }
    double value = 0;
    // An unsupported parameter returns false yet still writes 1.0 over the starting 0, so callers
    // must look at the return value and not at the number.
    EXPECT_FALSE(output.GetOutputParameterValue(Zelka::OutputParameter::Phase, value));
    EXPECT_DOUBLE_EQ(value, 1.0);
    EXPECT_TRUE(output.GetOutputParameterValue(Zelka::OutputParameter::Waveform, value));
    EXPECT_DOUBLE_EQ(value, 2.0);

    TorvuOutput power(Zelka::OutputDeviceType::Enum(4));
    EXPECT_DOUBLE_EQ(power.GetOutputVoltage(), 2.5);
    // Type 77 supports no frequency parameter, and the getter then falls back to 1000.
    TorvuOutput unknown(Zelka::OutputDeviceType::Enum(77));
    EXPECT_FALSE(unknown.GetOutputParameterSupported(Zelka::OutputParameter::Frequency));
    EXPECT_DOUBLE_EQ(unknown.GetOutputFrequency(), 1000.0);
}

// Inputs come first, then what the getters must return once all setters have run.
struct LimitCase
{
    Zelka::OutputWaveType::Enum wave;
    double limit, voltage, offset;
    double wantVoltage, wantOffset;
};

TEST_F(OutputTest, VoltagesStayWithinTheLimit)
{
    // For DC only the voltage is held to plus or minus the limit: 7 becomes 5 and the offset 3
    // stays. For a sine, amplitude plus the size of the offset must fit: 4 with offset 8 exceeds
    // 10, so the offset shrinks to 6 and keeps its sign. An amplitude of 12 is cut to 10, which
    // leaves 0 for the offset.
    const LimitCase cases[] = {
        {Zelka::OutputWaveType::DC, 5, 7, 3, 5, 3},      {Zelka::OutputWaveType::DC, 5, -7, 3, -5, 3},
        {Zelka::OutputWaveType::Sine, 10, 4, 8, 4, 6},   {Zelka::OutputWaveType::Sine, 10, 4, -8, 4, -6},
        {Zelka::OutputWaveType::Sine, 10, 12, 8, 10, 0}, {Zelka::OutputWaveType::Sine, 10, 3, 2, 3, 2},
    };
    for (const LimitCase& c : cases) {
        // A new output for each case keeps one case's limit or offset out of the next.
        TorvuOutput output(Zelka::OutputDeviceType::Enum(77));
        output.SetOutputWaveform(c.wave);
        output.SetOutputVoltageLimit(c.limit);
        output.SetOutputVoltageOffset(c.offset);
        // The voltage goes in last, so the offset read below has met both the limit and the final
        // amplitude.
        output.SetOutputVoltage(c.voltage);
        EXPECT_DOUBLE_EQ(output.GetOutputVoltage(), c.wantVoltage) << c.wave << " " << c.voltage;
        EXPECT_DOUBLE_EQ(output.GetVoltageOffset(), c.wantOffset) << c.wave << " " << c.offset;
    }
}

TEST_F(OutputTest, SettingsReachTheInterfaceOnlyWhileEnabled)
{
    RecordingOwner owner;
    TorvuOutput output(Zelka::OutputDeviceType::Enum(3));
    EXPECT_FALSE(output.SetOutputFrequency(20)) << "no owner";
    output.SetOwner(&owner);
    // With an owner but disabled, the call succeeds and sends nothing.
    EXPECT_TRUE(output.SetOutputFrequency(50));
    EXPECT_TRUE(owner.mSent.isEmpty());
    EXPECT_TRUE(output.SetOutputEnabled(true));
    EXPECT_TRUE(output.SetOutputFrequency(60));
    // Enabling sends just its own command; the 50 set earlier does not follow as a separate
    // frequency command.
    EXPECT_EQ(owner.mSent, QStringList({"enabled 1", "frequency 60"}));
    EXPECT_EQ(mRecorder->Named("OutputChanged"), QStringList({"OutputChanged(true)"}));
    // Cuts the link while both objects still exist.
    output.SetOwner(nullptr);
}

TEST_F(OutputTest, AutomaticTypeWaitsForTheEndOfSampling)
{
    RecordingOwner owner;
    TorvuOutput output(Zelka::OutputDeviceType::Enum(3));
    output.SetOwner(&owner);
    output.SetOutputEnabledType(Zelka::OutputEnabledType::On);
    mHardware->mIsSampling = true;
    // Drops the command sent by switching on, so the empty list below speaks for the refused
    // change alone.
    owner.mSent.clear();
    // While sampling runs, the change is refused and the output stays on, with no command sent.
    EXPECT_FALSE(output.SetOutputEnabledType(Zelka::OutputEnabledType::Automatic));
    EXPECT_TRUE(output.IsOutputEnabled());
    EXPECT_TRUE(owner.mSent.isEmpty());
    // Put back before detaching, so the remaining calls and the teardown do not run as if
    // sampling.
    mHardware->mIsSampling = false;
    output.SetOwner(nullptr);
}

TEST_F(OutputTest, NamesReferencesAndPersistence)
{
    TorvuOutput output(Zelka::OutputDeviceType::Enum(5));
    output.SetOutputName("Port");
    EXPECT_EQ(mRecorder->Named("OutputNameChanged"), QStringList({"OutputNameChanged(->Port)"}));
    // Removing at zero stays at zero: the next AddReference returns 1, not 0.
    EXPECT_EQ(output.RemoveReference(), 0);
    EXPECT_EQ(output.AddReference(), 1);
    EXPECT_EQ(output.GetAccessoryDeviceType(), Zelka::AccessoryDeviceType::NoAccessory);
    EXPECT_EQ(TorvuOutput(Zelka::OutputDeviceType::Enum(7)).GetAccessoryDeviceType(),
              Zelka::AccessoryDeviceType::BreezelFan);
    EXPECT_EQ(TorvuOutput(Zelka::OutputDeviceType::Enum(12)).GetAccessoryDeviceType(),
              Zelka::AccessoryDeviceType::RotavoMotor);

    QDomDocument document;
    // The element carries no frequency on purpose, which exercises the fallback for an absent
    // attribute.
    QDomElement element = document.createElement("Output");
    element.setAttribute("Enabled", 1);
    element.setAttribute("EUID", output.GetExperimentUID().toString());
    TorvuOutput port(Zelka::OutputDeviceType::Enum(5));
    port.Open(element);
    EXPECT_TRUE(port.IsOutputEnabled()) << "the expansion port comes back on";
    EXPECT_DOUBLE_EQ(port.GetOutputFrequency(), 1.0) << "a missing frequency reads as 1 Hz";
    EXPECT_EQ(port.GetExperimentUID(), output.GetExperimentUID());
    TorvuOutput generator(Zelka::OutputDeviceType::Enum(3));
    // The same element with Enabled set leaves type 3 off, whereas type 5 came back on: the type
    // decides whether the saved state is restored.
    generator.Open(element);
    EXPECT_FALSE(generator.IsOutputEnabled());

    generator.SetOutputSweepDuration(7.5);
    // A new element holds only what Save writes, so the duration read back cannot stem from the
    // element above.
    QDomElement saved = document.createElement("Output");
    generator.Save(saved);
    TorvuOutput reopened(Zelka::OutputDeviceType::Enum(3));
    reopened.Open(saved);
    EXPECT_DOUBLE_EQ(reopened.GetSweepDuration(), 7.5);
    EXPECT_EQ(saved.attribute("ID"), "3");
}

} // namespace
