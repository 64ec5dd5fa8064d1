/*
 * Tests how Interface and its Sensor objects are written as hardware XML. A test picks a target
 * type, adds sensors, probes or adapters, writes the model with Written() and finds channels by
 * their Index. The target type fixes the channel count and where each channel group starts; with
 * no target, only unconnected and on-board sensors reach the output. AddSensor() also records the
 * sample period under the sensor's EUID in a static map, which the base fixture clears around each
 * test. Names, inputs and measurements come from the fixture's small catalogue, so a change there
 * shifts the expected values here.
 */
#include "ImportModelFixture.h"

#include "Resources/ZHWResourceInfo.h"
#include "Strings/QStringHelper.h"

using namespace ImportModelTesting;
using Interface = ImportHelper::Interface;
using Sensor = ImportHelper::Interface::Sensor;

namespace {

const ExperimentUID kMeasurementID(QStringLiteral("{00000000-0000-4000-8000-0000000000aa}"));

class InterfaceTest : public ImportModelTest
{
protected:
    // Each call writes the model again into a new document. Two calls on one model therefore don't
    // add up, unlike two writes into the same element.
    QDomElement Written(Interface& model)
    {
        QDomElement hardware = Section("Hardware");
        model.WriteToDOM(hardware);
        return hardware;
    }
    // Searches by the Index attribute, not by position, and returns a null element when no channel
    // matches. Tests use that null result to show that a channel is absent.
    static QDomElement Channel(const QDomElement& interfaceElement, int index)
    {
        for (QDomElement c = interfaceElement.firstChildElement("Channel"); !c.isNull();
             c = c.nextSiblingElement("Channel"))
            if (c.attribute("Index").toInt() == index)
                return c;
        return QDomElement();
    }
    // Each call makes a new sensor with an EUID of its own, even for the same sensor id. Channel
    // -1 means unconnected.
    static Sensor On(int sensorId, int channel, double period = 1.0)
    {
        Sensor sensor(sensorId);
        sensor.mChannelIndex = channel;
        sensor.mSamplePeriod = period;
        return sensor;
    }
    // "index=DuplicateSensorIndex" of the channels that carry one.
    static QStringList Duplicates(const QDomElement& interfaceElement)
    {
        QStringList marked;
        for (QDomElement c = interfaceElement.firstChildElement("Channel"); !c.isNull();
             c = c.nextSiblingElement("Channel"))
            if (c.hasAttribute("DuplicateSensorIndex"))
                marked << c.attribute("Index") + "=" + c.attribute("DuplicateSensorIndex");
        return marked;
    }
};

TEST_F(InterfaceTest, EachTargetTypeHasItsChannelCountAndGroupStarts)
{
    const struct
    {
        int type;
        int channels;
        // First channel index of each group, with -1 for a group the type doesn't have. Type 9,
        // for example, has ten channels: analog from 0, output voltage from 3 and digital from 5.
        int trelis, analog, digital, output;
    } cases[] = {
        {0, 0, -1, -1, -1, -1},  {1, 0, -1, -1, -1, -1}, {3, 1, -1, -1, -1, -1},  {6, 8, -1, -1, -1, -1},
        {9, 10, -1, 0, 5, 3},    {10, 5, -1, 0, 3, -1},  {13, 52, 0, 4, 23, 11},  {15, 0, -1, -1, -1, -1},
        {22, 14, 0, 2, 6, 8},    {23, 0, -1, -1, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        Interface model;
        model.SetTargetInterface(ZData::InterfaceType::Enum(c.type));
        EXPECT_EQ(model.mChannelCount, c.channels);
        EXPECT_EQ(model.GetTargetInterfaceFirstTrelisChannelIndex(), c.trelis);
        EXPECT_EQ(model.GetTargetInterfaceFirstAnalogChannelIndex(), c.analog);
        EXPECT_EQ(model.GetTargetInterfaceFirstDigitalChannelIndex(), c.digital);
        EXPECT_EQ(model.GetTargetInterfaceFirstOutputVoltageChannelIndex(), c.output);
        const QDomElement hardware = Written(model);
        // Looks up the last channel, count - 1, which must exist. For a type without channels this
        // asks for index -1 and must find nothing.
        EXPECT_EQ(Channel(hardware.firstChildElement("Interface"), c.channels - 1).isNull(), c.channels == 0);
    }
}

TEST_F(InterfaceTest, DigitalInterfacesGrowAChannelPerSensorAndTheAdapterInterfacePerProbeToo)
{
    // Type 1 starts with no channels and gets one for the sensor and one for the probe, so 2.
    Interface adapters;
    adapters.SetTargetInterface(ZData::InterfaceType::Enum(1));
    adapters.AddSensor(On(41, 0));
    adapters.AddProbe(41, 1);
    EXPECT_EQ(adapters.mChannelCount, 2);
    // Type 15 also starts at zero, but here only the sensor adds a channel; the probe leaves the
    // count at 1.
    Interface digital;
    digital.SetTargetInterface(ZData::InterfaceType::Enum(15));
    digital.AddSensor(On(41, 0));
    digital.AddProbe(41, 0);
    EXPECT_EQ(digital.mChannelCount, 1);
    // Type 9 has a fixed set of ten channels, and adding a sensor doesn't change it.
    Interface older;
    older.SetTargetInterface(ZData::InterfaceType::Enum(9));
    older.AddSensor(On(41, 0));
    EXPECT_EQ(older.mChannelCount, 10);
}

TEST_F(InterfaceTest, WithoutATargetOnlyTheUnconnectedSensorsAreWritten)
{
    Interface model;
    // The UnconnectedSensor element is written even when it has nothing to hold.
    EXPECT_EQ(ChildTags(Written(model)), QStringList({"UnconnectedSensor"}));
    EXPECT_FALSE(Written(model).firstChildElement().hasChildNodes());

    model.AddSensor(On(7, -1));
    // Without a target there is no channel 3, so this sensor is dropped from the output; it is not
    // moved to the unconnected ones.
    model.AddSensor(On(7, 3));
    const QDomElement hardware = Written(model);
    EXPECT_EQ(ChildTags(hardware), QStringList({"UnconnectedSensor"}));
    EXPECT_EQ(ChildTags(hardware.firstChildElement()), QStringList({"Sensor"})) << "channel 3 of no interface";
}

TEST_F(InterfaceTest, ASensorWritesItsAttributesAndItsDatasheetMeasurements)
{
    Sensor sensor = On(7, -1, 0.25);
    sensor.mEUID = ExperimentUID(QStringLiteral("{00000000-0000-4000-8000-000000000007}"));
    sensor.mGain = Interface::ConvertJXGainValue(100);
    sensor.SetMeasurementUniqueID(1, kMeasurementID);
    sensor.SetMeasurementConstantValue(100, 2.5);
    // The second value replaces the first for the same measurement. It also wins over the 2.5 that
    // the catalogue gives for this constant.
    sensor.SetMeasurementConstantValue(100, 3.5);
    QDomElement element = Section("Sensor");
    sensor.WriteToDOM(element);
    // Both lists are sorted, because QDom doesn't keep attributes in the order they were set.
    // SensorNameID is missing here, as no name id was given.
    EXPECT_EQ(AttributeNames(element), Sorted({"Name", "ID", "SamplePeriod", "EUID", "SensorGain",
                                               "SensorResolution", "DistanceForFullRotation",
                                               "SensorZeroOnStart"}));
    EXPECT_EQ(element.attribute("Name"), "Temperature");
    EXPECT_EQ(element.attribute("ID"), "7");
    EXPECT_EQ(element.attribute("SamplePeriod"), "0.25");
    EXPECT_EQ(element.attribute("EUID"), "{00000000-0000-4000-8000-000000000007}");
    EXPECT_EQ(element.attribute("SensorGain"), "2");
    EXPECT_EQ(element.attribute("SensorResolution"), "0");
    EXPECT_EQ(element.attribute("DistanceForFullRotation"), "0");
    EXPECT_EQ(element.attribute("SensorZeroOnStart"), "FALSE");

    QStringList measurements;
    for (QDomElement m = element.firstChildElement(); !m.isNull(); m = m.nextSiblingElement()) {
        EXPECT_EQ(m.tagName(), "Measurement");
        // Only measurement 1 was given an id, so a valid EUID on the other two shows that the
        // write makes the ones that are missing.
        EXPECT_FALSE(ExperimentUID(m.attribute("EUID")).isNull());
        // The dash stands for a missing Value attribute; only the constant, measurement 100,
        // carries one.
        measurements << m.attribute("ID") + " " + m.attribute("Name") + " " + m.attribute("Value", "-");
    }
    EXPECT_EQ(measurements, QStringList({"1 Temp -", "2 RawTemp -", "100 Offset 3.5"}));
    EXPECT_EQ(element.firstChildElement().attribute("EUID"), kMeasurementID.toString());
}

TEST_F(InterfaceTest, TheNameSuffixFollowsTheNamesButNotThoseOfInternalMeasurements)
{
    Sensor sensor(7);
    sensor.mNameSuffix = " (2)";
    sensor.mNameID = "second";
    QDomElement element = Section("Sensor");
    sensor.WriteToDOM(element);
    EXPECT_EQ(element.attribute("Name"), "Temperature (2)");
    EXPECT_EQ(element.attribute("SensorNameID"), "second");
    EXPECT_EQ(element.firstChildElement().attribute("Name"), "Temp (2)");
    // The catalogue marks RawTemp as internal, so its name stays without the suffix that Temp
    // gets.
    EXPECT_EQ(element.firstChildElement().nextSiblingElement().attribute("Name"), "RawTemp");
}

TEST_F(InterfaceTest, SpecialSensorsTakeTheirFixedValuesAndTheDatasheetsZeroing)
{
    const struct
    {
        // 1131 and 21131 share the distance 0.15, but only 21131 has the resolution 360. Sensor 40
        // takes its zeroing and its four inputs from the catalogue. Id 0 and the unlisted 555
        // stand for sensors with nothing to look up.
        int id;
        const char* resolution;
        double distance;
        const char* zero;
        bool digital;
        int inputs;
    } cases[] = {
        {1131, "0", 0.15, "FALSE", false, 0}, {21131, "360", 0.15, "FALSE", false, 0},
        {40, "0", 0.0, "TRUE", true, 4},        {41, "0", 0.0, "FALSE", true, 1},
        {0, "0", 0.0, "FALSE", false, 0},       {555, "0", 0.0, "FALSE", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        Sensor sensor(c.id);
        EXPECT_EQ(sensor.IsDigital(), c.digital);
        EXPECT_EQ(sensor.GetNumDigitalInputs(), c.inputs);
        // Only id 0 leaves the datasheet null. The unlisted 555 still gets an object that isn't
        // null, so isNull() doesn't tell whether the catalogue knows a sensor.
        EXPECT_EQ(sensor.mDatasheet.isNull(), c.id == 0);
        QDomElement element = Section("Sensor");
        sensor.WriteToDOM(element);
        EXPECT_EQ(element.attribute("SensorResolution"), c.resolution);
        // Compared as a number, so the way the double is printed doesn't matter.
        EXPECT_EQ(element.attribute("DistanceForFullRotation").toDouble(), c.distance);
        EXPECT_EQ(element.attribute("SensorZeroOnStart"), c.zero);
        if (c.id == 0 || c.id == 555)
            EXPECT_FALSE(element.hasChildNodes()) << "no datasheet, no measurements";
    }
}

TEST_F(InterfaceTest, FourInputsOnChannelFiveMarkTheNextThreeChannels)
{
    const struct
    {
        // A sensor with four inputs takes its own channel and marks the three after it with its
        // index. The marks stop at the last channel of type 9, which is 9: from channel 8 only one
        // fits, from 9 none.
        int channel;
        QStringList marked;
    } cases[] = {
        {5, {"6=5", "7=5", "8=5"}},
        {8, {"9=8"}},
        {9, {}},
    };
    for (const auto& c : cases) {
        Interface model;
        model.SetTargetInterface(ZData::InterfaceType::Enum(9));
        model.AddSensor(On(40, c.channel));
        const QDomElement written = Written(model).firstChildElement("Interface");
        EXPECT_EQ(Duplicates(written), c.marked) << "channel " << c.channel;
        // The sensor element itself appears on its own channel; the marks on the following ones
        // only point back to it.
        EXPECT_EQ(ChildTags(Channel(written, c.channel)), QStringList({"Sensor"}));
    }
    Interface single;
    single.SetTargetInterface(ZData::InterfaceType::Enum(9));
    single.AddSensor(On(41, 5));
    EXPECT_EQ(Duplicates(Written(single).firstChildElement("Interface")), QStringList()) << "one input";
}

TEST_F(InterfaceTest, ASensorOutsideTheChannelsIsLeftOutAndOneOnMinusOneIsUnconnected)
{
    Interface model;
    model.SetTargetInterface(ZData::InterfaceType::Enum(9));
    // Type 9 has the channels 0 to 9, so 12 and -2 both miss. Only the exact value -1 means
    // unconnected; other negative numbers are left out.
    model.AddSensor(On(7, 12));
    model.AddSensor(On(7, -2));
    model.AddSensor(On(41, -1));
    const QDomElement hardware = Written(model);
    EXPECT_EQ(ChildTags(hardware), QStringList({"UnconnectedSensor", "Interface"}));
    const QDomElement unconnected = hardware.firstChildElement("UnconnectedSensor");
    EXPECT_EQ(ChildTags(unconnected), QStringList({"Sensor"}));
    EXPECT_EQ(unconnected.firstChildElement().attribute("ID"), "41");
    // Counts Sensor elements in the whole tree, so the two left-out sensors can't be hiding
    // elsewhere.
    EXPECT_EQ(hardware.elementsByTagName("Sensor").count(), 1);
    EXPECT_EQ(Interface::sSensorPeriodMap.size(), 3) << "every added sensor has its period kept";
}

TEST_F(InterfaceTest, ProbesAreNamedByTheirChannelCountedFromTheFirstDigitalOne)
{
    const struct
    {
        int type;
        int channel;
        // The number is the channel minus the first digital channel plus one: 7 - 5 + 1 = 3 for
        // type 9 and 25 - 23 + 1 = 3 for type 13. Type 1 has no digital group and its start is -1,
        // so channel 0 becomes 0 + 1 + 1 = 2.
        const char* number;
    } cases[] = {{1, 0, "2"}, {9, 7, "3"}, {13, 25, "3"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        Interface model;
        model.SetTargetInterface(ZData::InterfaceType::Enum(c.type));
        model.AddProbe(41, c.channel);
        // Index 99 lies outside the channels of all three types; adding it must not disturb the
        // name of the first probe.
        model.AddProbe(41, 99);
        const QDomElement channel = Channel(Written(model).firstChildElement("Interface"), c.channel);
        EXPECT_EQ(channel.attribute("ProbeID"), "41");
        // The expected name is built with QStringHelper, so only the number is tested and not the
        // format of the name.
        EXPECT_EQ(channel.attribute("ProbeName"), QStringHelper::BuildDataName("Switch", c.number, false, false));
    }
}

TEST_F(InterfaceTest, EqualSensorIdsAreWrittenWithEqualNames)
{
    Interface model;
    model.SetTargetInterface(ZData::InterfaceType::Enum(22));
    model.AddSensor(On(7, 0));
    model.AddSensor(On(7, 1));
    const QDomElement written = Written(model).firstChildElement("Interface");
    const QDomElement first = Channel(written, 0).firstChildElement("Sensor");
    const QDomElement second = Channel(written, 1).firstChildElement("Sensor");
    EXPECT_EQ(first.attribute("Name"), "Temperature");
    EXPECT_EQ(second.attribute("Name"), first.attribute("Name"));
    // The EUID is what tells the two sensors apart; the model adds neither a suffix nor a name id
    // to make equal names distinct.
    EXPECT_NE(second.attribute("EUID"), first.attribute("EUID"));
    EXPECT_FALSE(second.hasAttribute("SensorNameID"));
    EXPECT_EQ(model.GetNamesOfSensors(), QStringList({"Temperature", "Temperature"}));
}

TEST_F(InterfaceTest, OnboardSensorsWithoutATargetGoToTheirOwnInterfaceInAFixedChannelOrder)
{
    Interface model;
    // The channel given here is ignored: without a target, sensor 2015 lands on channel 2 of the
    // on-board interface. Sensor 2013 lands on channel 3, so the fixed order is not that of the
    // ids.
    model.AddSensor(On(2015, 4));
    model.AddSensor(On(7, -1));
    Sensor sound = On(2013, -1);
    sound.mNameSuffix = " x";
    model.AddSensor(sound);
    const QDomElement hardware = Written(model);
    EXPECT_EQ(ChildTags(hardware), QStringList({"UnconnectedSensor", "Interface"}));
    // One child only, the sensor 7: on-board sensors are taken out of the unconnected ones, even
    // when their channel is -1 like that of 2013.
    EXPECT_EQ(ChildTags(hardware.firstChildElement()), QStringList({"Sensor"}));
    const QDomElement onboard = hardware.firstChildElement("Interface");
    EXPECT_EQ(onboard.attribute("Type"), "23");
    EXPECT_EQ(onboard.attribute("SubType"), "0");
    EXPECT_FALSE(ExperimentUID(onboard.attribute("EUID")).isNull());
    // All four channels are written, although only two of them have a sensor.
    EXPECT_EQ(ChildTags(onboard), QStringList({"Channel", "Channel", "Channel", "Channel"}));
    EXPECT_FALSE(Channel(onboard, 0).hasChildNodes());
    EXPECT_FALSE(Channel(onboard, 1).hasChildNodes());
    EXPECT_EQ(Channel(onboard, 2).firstChildElement("Sensor").attribute("ID"), "2015");
    EXPECT_EQ(Channel(onboard, 3).firstChildElement("Sensor").attribute("Name"), "Sound") << "the suffix is cleared";

    Interface targeted;
    targeted.SetTargetInterface(ZData::InterfaceType::Enum(22));
    targeted.AddSensor(On(2015, 2));
    EXPECT_EQ(Channel(Written(targeted).firstChildElement("Interface"), 2).firstChildElement().attribute("ID"), "2015")
        << "with a target the on-board sensor stays on its channel";
}

TEST_F(InterfaceTest, ALaterOnboardSensorOfTheSameIdReplacesTheEarlier)
{
    Interface model;
    Sensor first = On(2012, -1, 0.5);
    Sensor second = On(2012, -1, 0.25);
    // Both 2012 sensors map to the same on-board channel, and the later one with the period 0.25
    // stays. Sensor 7 is not on-board and must be skipped, which the last count checks.
    QList<Sensor> sensors{first, second, On(7, -1)};
    QDomElement hardware = Section("Hardware");
    model.WriteOnboardSensorsToDOM(hardware, sensors);
    const QDomElement channel = Channel(hardware.firstChildElement("Interface"), 0);
    EXPECT_EQ(channel.elementsByTagName("Sensor").count(), 1);
    EXPECT_EQ(channel.firstChildElement().attribute("SamplePeriod"), "0.25");
    EXPECT_EQ(hardware.elementsByTagName("Sensor").count(), 1);
}

TEST_F(InterfaceTest, TheCustomTimerSensorWritesItsTimerMeasurementWithItsEvents)
{
    Sensor timer(21000);
    QDomElement element = Section("Sensor");
    timer.WriteToDOM(element);
    // No id was set for the timer measurement, so it is written with the null id; no new one is
    // made, unlike for the datasheet measurements.
    EXPECT_EQ(Canonical(element.lastChildElement()),
              "<Measurement EUID=\"{00000000-0000-0000-0000-000000000000}\" ID=\"1\" Name=\"CustomTimer\">"
              "<EventList/></Measurement>");
    // Writing adds an entry for measurement 1, so finding the key in this map doesn't mean that an
    // id was ever set.
    EXPECT_TRUE(timer.mMeasurementUniqueIDs.contains(1)) << "the lookup stores the null id";

    timer.SetMeasurementUniqueID(1, kMeasurementID);
    // Events are written in the order they were added, so index 4 comes before index 1. Edge2 is
    // written as 2 and AnyEdge as -1.
    timer.AddCustomTimerEvent(4, Zelka::DigitalTimer::Edge2);
    timer.AddCustomTimerEvent(1, Zelka::DigitalTimer::AnyEdge);
    element = Section("Sensor");
    timer.WriteToDOM(element);
    EXPECT_EQ(Canonical(element.lastChildElement()),
              "<Measurement EUID=\"" + kMeasurementID.toString() + "\" ID=\"1\" Name=\"CustomTimer\"><EventList>"
              "<Event EventType=\"2\" Index=\"4\"/><Event EventType=\"-1\" Index=\"1\"/></EventList></Measurement>");
}

TEST_F(InterfaceTest, AdaptersFollowTheChannelsWithTheirPosition)
{
    Interface model;
    model.SetTargetInterface(ZData::InterfaceType::Enum(3));
    Sensor first(41), second(40);
    model.AddAdapter(first);
    model.AddAdapter(second);
    const QDomElement written = Written(model).firstChildElement("Interface");
    // Type 3 has a single channel, and the adapters come after it. Their Index counts from 0 among
    // the adapters, so the second has 1.
    EXPECT_EQ(ChildTags(written), QStringList({"Channel", "Adapter", "Adapter"}));
    EXPECT_EQ(written.lastChildElement().attribute("EUID"), second.mEUID.toString());
    EXPECT_EQ(written.lastChildElement().attribute("Index"), "1");
    EXPECT_TRUE(Interface::sSensorPeriodMap.isEmpty()) << "adapters have no period";
}

TEST_F(InterfaceTest, EveryWriteAddsItsOwnUnconnectedElementAndFreshInterfaceIds)
{
    Interface model;
    model.SetTargetInterface(ZData::InterfaceType::Enum(3));
    // Section() is called once and both writes go into the same element, which Written() would not
    // do. Nothing from the first write is replaced, so a caller who wants a single copy must pass
    // a fresh element.
    QDomElement hardware = Section("Hardware");
    model.WriteToDOM(hardware);
    model.WriteToDOM(hardware);
    EXPECT_EQ(ChildTags(hardware), QStringList({"UnconnectedSensor", "Interface", "UnconnectedSensor", "Interface"}));
    EXPECT_NE(hardware.firstChildElement("Interface").attribute("EUID"),
              hardware.lastChildElement("Interface").attribute("EUID"));
}

TEST_F(InterfaceTest, TheSamePeriodMapEntryStaysWhenASensorJoinsTwoInterfaces)
{
    Sensor sensor = On(7, 0, 0.5);
    Interface one, two;
    one.AddSensor(sensor);
    // The EUID stays the same when the period changes, so the second AddSensor() overwrites 0.5
    // with 0.1 and the map keeps one entry.
    sensor.mSamplePeriod = 0.1;
    two.AddSensor(sensor);
    ASSERT_EQ(Interface::sSensorPeriodMap.size(), 1);
    EXPECT_DOUBLE_EQ(Interface::sSensorPeriodMap.value(sensor.mEUID), 0.1);
    ImportHelper::Reset();
    EXPECT_TRUE(Interface::sSensorPeriodMap.isEmpty());
}

TEST_F(InterfaceTest, ASensorIsFoundByItsIdOrANewSensorWithoutDatasheetComesBack)
{
    Interface model;
    Sensor sensor = On(7, 2, 0.5);
    model.AddSensor(sensor);
    model.AddAdapter(Sensor(40));
    const Sensor found = model.GetSensorWithUniqueID(sensor.mEUID);
    EXPECT_EQ(found.mSensorId, 7);
    EXPECT_EQ(found.mChannelIndex, 2);
    // The search doesn't cover adapters, so the id of one counts as missing. The result is then a
    // new sensor with id 0 and a null datasheet, and a caller can recognise the miss by that id.
    const Sensor missing = model.GetSensorWithUniqueID(model.mAdapters.first().mEUID);
    EXPECT_EQ(missing.mSensorId, 0);
    EXPECT_TRUE(missing.mDatasheet.isNull());
    EXPECT_NE(missing.mEUID, sensor.mEUID);
}

// The conversion is a static function that needs no catalogue, so this test runs without the
// fixture.
TEST(ImportInterfaceGain, GainsOfTenHundredAndThousandHaveCodes)
{
    // Pairs of gain and code. Only exactly 10, 100 and 1000 have codes; values between them, zero
    // and negative gains give 0.
    const int gains[][2] = {{10, 1}, {100, 2}, {1000, 3}, {50, 0}, {0, 0}, {-10, 0}};
    for (const auto& g : gains)
        EXPECT_EQ(Interface::ConvertJXGainValue(g[0]), g[1]) << g[0];
}

} // namespace
