/*
 * Pins down how an output's type number becomes a channel, a name and a DC limit, and how that
 * output is then written to the DOM. Some cases compare the fields of a freshly built output,
 * others write it alone or through an interface and read the elements back. Placement is judged
 * only from the written XML, so an output that finds no channel shows up as an empty list rather
 * than as an error.
 */
#include "ImportModelFixture.h"

using namespace ImportModelTesting;
using Interface = ImportHelper::Interface;
using Output = ImportHelper::Interface::Output;

namespace {

class OutputTest : public ImportModelTest
{
protected:
    // The channels of the written interface that hold an output, as "index:name".
    QStringList OutputChannels(int interfaceType, const Output& output)
    {
        // A fresh interface for each call, so the list holds nothing from an earlier call.
        Interface target;
        target.SetTargetInterface(ZData::InterfaceType::Enum(interfaceType));
        target.AddOutput(output);
        QDomElement hardware = Section("Hardware");
        target.WriteToDOM(hardware);
        QStringList placed;
        const QDomElement written = hardware.firstChildElement("Interface");
        for (QDomElement channel = written.firstChildElement("Channel"); !channel.isNull();
             channel = channel.nextSiblingElement("Channel"))
            for (QDomElement e = channel.firstChildElement("Output"); !e.isNull(); e = e.nextSiblingElement("Output"))
                placed << channel.attribute("Index") + ":" + e.attribute("OutputName");
        return placed;
    }
};

TEST_F(OutputTest, TheTypeChoosesTheChannelAndTheDatasheetsGiveNameAndLimit)
{
    const struct
    {
        int type;
        int channel;
        const char* name;
        double limit;
    } cases[] = {
        {0, 9, "Kiral output", 6.0},  // "Default" before "Min"
        {1, 35, "Output 1", -10.0},   // "Min" alone
        {2, 36, "Output 2", 0.0},     // neither
        {3, 37, "Output 3", 0.0},
        {4, 8, "Halda output", 0.0},  // no "VoltageLimit" at all
        {7, -1, "", 5.0},
        {-1, -1, "", 5.0},
    };
    for (const auto& c : cases) {
        // All rows share the same expectations, so the trace is what tells which type failed.
        SCOPED_TRACE(c.type);
        // The cast lets the table pass numbers such as 7 and -1, which are expected to end with
        // channel -1, an empty name and a limit of 5.
        const Output output{Output::OutputType(c.type)};
        EXPECT_EQ(output.mChannelIndex, c.channel);
        EXPECT_EQ(output.mName, c.name);
        EXPECT_DOUBLE_EQ(output.mDCLimit, c.limit);
        EXPECT_FALSE(output.mEUID.isNull());
        EXPECT_EQ(output.mWaveType, 1);
        EXPECT_DOUBLE_EQ(output.mFrequency, 1000.0);
    }
}

TEST_F(OutputTest, AnOutputWritesItsWaveformAndItsNameOnlyWhenItHasOne)
{
    Output output(Output::KiralOutput);
    // The constructor gives each output a non-null id of its own; a fixed one is needed to compare
    // the whole element as text.
    output.mEUID = ExperimentUID(QStringLiteral("{00000000-0000-4000-8000-00000000000a}"));
    output.mWaveType = 3;
    output.mFrequency = 50.5;
    output.mScale = 0.5;
    output.mDCVoltage = 2.0;
    QDomElement element = Section("Output");
    output.WriteToDOM(element);
    // DCLimit is not set above: the 6 comes from the constructor, as in the first row of the type
    // table.
    EXPECT_EQ(Canonical(element), "<Output DCLimit=\"6\" DCVoltage=\"2\" EUID=\"{00000000-0000-4000-8000-00000000000a}\""
                                  " Frequency=\"50.5\" OutputName=\"Kiral output\" Scale=\"0.5\" WaveType=\"3\"/>");
    output.mName.clear();
    // A new element is needed, because the first one already carries OutputName and would keep it
    // even if the writer skipped the name.
    element = Section("Output");
    output.WriteToDOM(element);
    EXPECT_FALSE(element.hasAttribute("OutputName"));
}

TEST_F(OutputTest, AnOutputLandsOnItsChannelIndexOfWhicheverInterfaceWritesIt)
{
    EXPECT_EQ(OutputChannels(22, Output(Output::HaldaOutput)), QStringList({"8:Halda output"}));
    EXPECT_EQ(OutputChannels(9, Output(Output::HaldaOutput)), QStringList({"8:Halda output"}));
    EXPECT_EQ(OutputChannels(13, Output(Output::QuentaOutput2)), QStringList({"36:Output 2"}));
    EXPECT_EQ(OutputChannels(9, Output(Output::QuentaOutput2)), QStringList()) << "36 is past the 10 channels";
    // Type 7 has channel index -1, so even the interface type that took index 36 above writes no
    // output for it.
    EXPECT_EQ(OutputChannels(13, Output(Output::OutputType(7))), QStringList());
}

TEST_F(OutputTest, TheDefaultOrMinimumComesFromTheFirstElementOfThatName)
{
    QDomDocument document;
    ASSERT_TRUE(document.setContent(QStringLiteral(
        "<DataSheet><Other Default=\"1\"/><VoltageLimit Min=\"-2.5\"/><VoltageLimit Default=\"9\"/></DataSheet>")));
    QDomElement sheet = document.documentElement();
    // The first VoltageLimit has only a Min, so -2.5 is the answer; the Default of 9 on the second
    // element is not consulted.
    EXPECT_DOUBLE_EQ(Output::GetDefaultOrMinimumValue(sheet, "VoltageLimit"), -2.5);
    EXPECT_DOUBLE_EQ(Output::GetDefaultOrMinimumValue(sheet, "Other"), 1.0);
    EXPECT_DOUBLE_EQ(Output::GetDefaultOrMinimumValue(sheet, "Missing"), 0.0);
}

} // namespace
