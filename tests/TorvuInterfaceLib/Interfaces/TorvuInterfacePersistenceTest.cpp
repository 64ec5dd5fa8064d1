/*
 * Checks that an interface written to an XML element can be read back, and what reading does with
 * elements it cannot place. A test builds an interface with MakeInterface, fills its channels,
 * turns it into text with SaveText and parses that text again, so reading starts from what a
 * document would really hold. Reading has two steps: BasicOpen restores the experiment UID, then
 * Open goes through the channel elements and builds sensors and outputs. The last test covers the
 * one case where a sensor is left out on saving.
 */
#include "HardwareRig.h"

#include "Interfaces/TrelisDigitalInterface.h"
#include "Outputs/TorvuOutput.h"
#include "QtPrinters.h"

#include <QDomDocument>

using namespace OstranaTest;

namespace {

// The IDs here have to match those passed to CreateSensor and used in the XML below. ID 4242 is
// absent on purpose, since one test reads a sensor that has no datasheet.
const char* kPersistenceCatalogue = R"(<Datasheets><Sensors>
<Sensor ID="7" Name="Probe" DefaultRate="10Hz"><Measurement ID="1" Name="A" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="9" Name="Twin" DefaultRate="10Hz"><Measurement ID="1" Name="B" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="1129" Name="Adapter" DefaultRate="10Hz"><Measurement ID="1" Name="D" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="21130" Name="Gate" DefaultRate="10Hz"><Measurement ID="1" Name="G" Type="RawAnalog" DataSize="2"/></Sensor>
</Sensors><Outputs><Output ID="3" NameTag="SigGen"><Frequency Default="1.5" Min="0.001" Max="100000"/></Output>
</Outputs></Datasheets>)";

// Writes its channel hook's position into each channel element and records what it is given back.
class HookedInterface : public FakeWiredInterface
{
public:
    // The channel number is the zero-based position in mChannels, not the ID given to AddChannel:
    // the channel made with ID 1 writes Hook="0".
    void SaveChannelInfo(unsigned int channel, QDomElement& element) override
    {
        element.setAttribute(QStringLiteral("Hook"), channel);
    }
    // Logs one "position:hook" entry per call. An element without the attribute gives an empty
    // second half, as in "0:".
    void OpenChannelInfo(unsigned int channel, QDomElement& element) override
    {
        mOpened << QStringLiteral("%1:%2").arg(channel).arg(element.attribute(QStringLiteral("Hook")));
    }
    QStringList mOpened;
};

class InterfacePersistenceTest : public HardwareFixture
{
protected:
    // Three sensor channels and an output channel, in the manager's list so that it takes the sensors down with it.
    HookedInterface* MakeInterface()
    {
        auto* made = new HookedInterface();
        made->AddChannel(1, "CH1");
        made->AddChannel(2, "CH2");
        made->AddChannel(3, "CH3");
        made->AddChannel(4, "OUT", false, Zelka::ChannelType::Output);
        // The manager's list takes the interface, so tests never delete it themselves. Each call
        // adds another one.
        mHardware->mInterfaces.append(made);
        return made;
    }
    // Links both directions, channel to sensor and sensor to channel. The position is an index
    // into mChannels, not a channel ID. Plugging the same sensor a second time puts it on two
    // channels.
    TorvuSensor* Plug(TorvuInterface* owner, int position, TorvuSensor* sensor)
    {
        TorvuInterfaceChannel* channel = owner->mChannels[position];
        channel->SetSensor(sensor);
        sensor->mChannels.append(channel);
        return sensor;
    }
    // The element has to be part of the document, or toString would not contain it. Returning the
    // whole text lets two saves be compared as plain strings.
    QString SaveText(TorvuInterface& saved)
    {
        QDomDocument document;
        QDomElement element = document.createElement(QStringLiteral("Interface"));
        document.appendChild(element);
        EXPECT_TRUE(saved.Save(element));
        return document.toString();
    }
    // The caller supplies the document so that it stays alive as long as the returned element is
    // used. If the text does not parse, the test is marked as failed but goes on with a null
    // element.
    static QDomElement Parse(QDomDocument& document, const QString& text)
    {
        EXPECT_TRUE(document.setContent(text)) << text.toStdString();
        return document.documentElement();
    }

    // As a member it is constructed before SetUp runs and destroyed after TearDown, so the
    // catalogue is there for the whole test.
    HardwareCatalogueFolder mPersistenceCatalogue{QString::fromLatin1(kPersistenceCatalogue)};
};

TEST_F(InterfacePersistenceTest, ChannelsWithTheirSensorsAndOutputsComeBackAsSaved)
{
    HookedInterface* first = MakeInterface();
    first->mSubType = ZData::InterfaceSubType::Enum(2);
    TorvuSensor* probe = Plug(first, 0, mHardware->CreateSensor(7));
    probe->mSamplePeriod = 0.25;
    // The twin goes on position 2 first and then on 1, so its own channel list runs against the
    // order in which the channels are saved. Reading must still end up with one sensor on both.
    TorvuSensor* twin = Plug(first, 2, mHardware->CreateSensor(9));
    Plug(first, 1, twin);
    auto* output = new TorvuOutput(Zelka::OutputDeviceType::Enum(3));
    output->SetOwner(first);
    output->SetOutputName(QStringLiteral("Wave"));
    first->mChannels[3]->mOutput = output;
    const QString text = SaveText(*first);

    QDomDocument document;
    QDomElement element = Parse(document, text);
    EXPECT_EQ(element.attribute("Type"), QStringLiteral("3"));
    EXPECT_EQ(element.attribute("SubType"), QStringLiteral("2"));
    // Compared as parsed UIDs, so the way the text is formatted does not matter.
    EXPECT_EQ(ExperimentUID(element.attribute("EUID")), first->GetExperimentUID());
    const QDomNodeList channels = element.elementsByTagName("Channel");
    ASSERT_EQ(channels.size(), 4) << "one element per channel";
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(channels.at(i).toElement().attribute("Index"), QString::number(i));
        EXPECT_EQ(channels.at(i).toElement().attribute("Hook"), QString::number(i)) << "the subclass's part";
    }
    EXPECT_EQ(channels.at(0).firstChildElement("Sensor").attribute("ID"), QStringLiteral("7"));
    EXPECT_EQ(channels.at(1).firstChildElement("Sensor").attribute("ID"), QStringLiteral("9"))
        << "a sensor on two channels is written with each";
    EXPECT_TRUE(channels.at(3).firstChildElement("Sensor").isNull());
    EXPECT_EQ(channels.at(3).firstChildElement("Output").attribute("OutputName"), QStringLiteral("Wave"));

    // The manager creates the interface of the saved type and subtype before it reads the element.
    HookedInterface* second = MakeInterface();
    second->mSubType = first->mSubType;
    // The SensorAdded list checked further down is meant to hold only what the reopening reports.
    mRecorder->Take();
    second->BasicOpen(element);
    // Checked before Open is called, which shows that BasicOpen alone restores the UID.
    EXPECT_EQ(second->GetExperimentUID(), first->GetExperimentUID());
    EXPECT_TRUE(second->Open(element));
    EXPECT_EQ(second->mOpened, QStringList({"0:0", "1:1", "2:2", "3:3"}));
    auto* reopened = dynamic_cast<TorvuSensor*>(second->mChannels[0]->mSensor);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->GetUniqueID(), probe->GetUniqueID());
    // 0.25 has an exact binary form, so an exact comparison after the trip through text is fair.
    EXPECT_EQ(reopened->mSamplePeriod, 0.25);
    EXPECT_EQ(reopened->GetInterface(), second);
    auto* reopenedTwin = dynamic_cast<TorvuSensor*>(second->mChannels[1]->mSensor);
    ASSERT_TRUE(reopenedTwin);
    EXPECT_EQ(second->mChannels[2]->mSensor, reopenedTwin) << "built once, on both of its channels";
    EXPECT_EQ(reopenedTwin->mChannels.size(), 2);
    EXPECT_EQ(mRecorder->Named("SensorAdded"), QStringList({"SensorAdded(Probe)", "SensorAdded(Twin)"}));
    auto* reopenedOutput = dynamic_cast<TorvuOutput*>(second->mChannels[3]->mOutput);
    ASSERT_TRUE(reopenedOutput);
    EXPECT_EQ(reopenedOutput->GetOwner(), second);
    // Equal text also needs equal UIDs, sensor IDs and hook values, so this catches anything lost
    // on reading that the single checks above do not name.
    EXPECT_EQ(SaveText(*second), text) << "saving the reopened interface writes the same element";
}

// One element for each way a channel can fail to fit. Open still returns true, since a channel
// that cannot be used is skipped and does not end the reading.
TEST_F(InterfacePersistenceTest, ReadingSkipsWhatItCannotPlace)
{
    HookedInterface* target = MakeInterface();
    QDomDocument document;
    QDomElement element = Parse(document, QStringLiteral(
        R"(<Interface Type="3" EUID="nonsense">)"
        R"(<Channel><Sensor ID="4242"/></Channel>)"              // no datasheet: nothing built
        R"(<Channel Hook="b"><Sensor ID="7" SamplePeriod="2"/></Channel>)"  // no index: its place in the list
        R"(<Channel Index="x" Hook="c"/>)"                       // an index that is no number counts the same
        R"(<Channel Index="0" Hook="d"><Output ID="3"/></Channel>)" // an output on a sensor channel is ignored
        R"(<Channel Index="9" Hook="e"><Sensor ID="7"/></Channel>)" // beyond the channels: only the hook sees it
        R"(</Interface>)"));
    const ExperimentUID before = target->GetExperimentUID();
    target->BasicOpen(element);
    EXPECT_EQ(target->GetExperimentUID(), before) << "an EUID that does not parse leaves the interface's own";
    EXPECT_TRUE(target->Open(element));
    // The second and third elements fall back to their places 1 and 2. Position 0 shows up twice,
    // by place and by explicit index, and position 3 never, because no element leads to it.
    EXPECT_EQ(target->mOpened, QStringList({"0:", "1:b", "2:c", "0:d", "9:e"}));
    EXPECT_EQ(target->mChannels[0]->mSensor, nullptr);
    ASSERT_TRUE(target->mChannels[1]->mSensor);
    EXPECT_EQ(static_cast<TorvuSensor*>(target->mChannels[1]->mSensor)->mSamplePeriod, 2.0);
    EXPECT_EQ(target->mChannels[0]->mOutput, nullptr);
    // Index 9 is past the end and must not make the list grow.
    EXPECT_EQ(target->mChannels.size(), 4);
}

TEST_F(InterfacePersistenceTest, AnOutputChannelAddedAfterTheDatasheetComesBack)
{
    HookedInterface* target = MakeInterface();
    QDomDocument document;
    QDomElement element = Parse(document, QStringLiteral(
        R"(<Interface Type="3"><Channel Index="4"><Output ID="3" OutputName="Extra"/></Channel>)"
        R"(<Channel Index="6"><Output ID="3"/></Channel></Interface>)"));
    EXPECT_TRUE(target->Open(element));
    // Four channels exist, 0 to 3, so index 4 is the next position and is appended. Now there are
    // five and the next would be 5, so the element with index 6 adds nothing.
    ASSERT_EQ(target->mChannels.size(), 5) << "only the next position can be appended";
    auto* output = dynamic_cast<TorvuOutput*>(target->mChannels[4]->mOutput);
    ASSERT_TRUE(output);
    EXPECT_EQ(output->GetOutputName(), QStringLiteral("Extra"));
    EXPECT_EQ(target->mChannels[4]->GetChannelType(), Zelka::ChannelType::Output);
}

// While the manager keeps the configuration, an adapter with no probe on its inputs stays out of the document.
TEST_F(InterfacePersistenceTest, UnconfiguredDigitalAdaptersAreLeftOutWhileTheConfigurationIsKept)
{
    struct Case
    {
        bool keep;
        bool probe;
        bool written;
    };
    // A sensor is left out only when the configuration is kept and the adapter has no probe.
    // Changing either condition, as the second and third cases do, gets it written.
    const Case cases[] = {{true, false, false}, {false, false, true}, {true, true, true}};
    for (const Case& c : cases) {
        HookedInterface* owner = MakeInterface();
        TorvuSensor* adapter = Plug(owner, 0, mHardware->CreateSensor(1129));
        TrelisDigitalInterface* digital = mHardware->GetTrelisDigitalInterface(true);
        digital->AddAdapter(adapter, -1);
        // An adapter's inputs start at twice its index, so index 1 means position 2. The index is
        // asked for because earlier passes of the loop add adapters too.
        if (c.probe)
            Plug(digital, digital->GetAdapterIndex(adapter) * 2, mHardware->CreateSensor(21130));
        ASSERT_EQ(adapter->IsUnconfiguredAdapter(), !c.probe);
        mHardware->mKeepConfiguration = c.keep;
        QDomDocument document;
        QDomElement element = Parse(document, SaveText(*owner));
        // Reset straight after the save, so that neither the next pass nor the teardown runs with
        // the flag set.
        mHardware->mKeepConfiguration = false;
        // The first channel element belongs to position 0, where the adapter was plugged in.
        const QDomElement channel = element.firstChildElement("Channel");
        EXPECT_EQ(channel.firstChildElement("Sensor").isNull(), !c.written) << c.keep << c.probe;
        EXPECT_EQ(element.elementsByTagName("Channel").size(), 4) << "the channel itself is still written";
    }
}

} // namespace
