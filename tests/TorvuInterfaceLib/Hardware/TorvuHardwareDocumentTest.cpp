/*
 * Tests how the hardware manager writes its configuration into an XML section and reads it back.
 * SaveText and OpenText carry the section as text, so a test can compare two saves as strings or
 * open a section written by hand. The tests then look at the state left in mHardware and, where
 * order or announcements matter, at the event strings gathered by mRecorder. A bare Take call
 * before the step under test keeps the events of the setup out of the result. Cases that differ
 * only in section, keep flag and checks are rows of kOpenCases, run by one parameterized test.
 */
#include "HardwareRig.h"

#include "DigitalEvents/TorvuDigitalInterface.h"
#include "DigitalEvents/TorvuMacroCustomTimer.h"
#include "Interfaces/TrelisDigitalInterface.h"
#include "Outputs/TorvuOutput.h"
#include "QtPrinters.h"
#include "Wireless/BLEAccessory.h"
#include "Wireless/BLEInterface.h"

#include <QDomDocument>

#include <functional>

using namespace OstranaTest;

namespace {

// The sensor ids and interface layouts the tests rely on. Tests address channels by position, not
// by the ID given here: on interface 3 the positions 0 to 3 stand for IDs 1, 2, 5 and 6, so
// positions 2 and 3 are the digital ones. Sensor 4242 and interface type 777 must stay out,
// because tests use them as unknown.
const char* kDocumentCatalogue = R"(<Datasheets><Sensors>
<Sensor ID="7" Name="Probe" DefaultRate="10Hz"><Measurement ID="1" Name="A" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="8" Name="Other" DefaultRate="10Hz"><Measurement ID="1" Name="B" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="2048" Name="Zeroing" DefaultRate="10Hz"><Measurement ID="1" Name="Z" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="1131" Name="Keeper" DefaultRate="10Hz"><Measurement ID="1" Name="K" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="1129" Name="Adapter" DefaultRate="10Hz"><Measurement ID="1" Name="D" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="21130" Name="Gate" DefaultRate="10Hz"><Measurement ID="1" Name="G" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="21000" Name="Custom timers" DefaultRate="1Hz"/>
<Sensor ID="1234" Name="Temp" DefaultRate="10Hz"><Measurement ID="1" Name="T" Type="RawAnalog" DataSize="2"/></Sensor>
</Sensors><Interfaces>
<Interface ID="3"><Channel ID="1" Type="Trelis" ChannelIDTag="CH1"/><Channel ID="2" Type="Trelis" ChannelIDTag="CH2"/>
<Channel ID="5" Type="JXDigital" ChannelIDTag="DIG1"/><Channel ID="6" Type="JXDigital" ChannelIDTag="DIG2"/></Interface>
<Interface ID="4"><Channel ID="1" Type="Trelis" ChannelIDTag="CH1"/></Interface>
<Interface ID="1025"><Channel ID="0" Type="Trelis" ChannelIDTag="T"/></Interface>
<Interface ID="1029"><Channel ID="0" Type="Trelis" ChannelIDTag="P"/></Interface>
</Interfaces></Datasheets>)";

class HardwareDocumentTest : public HardwareFixture
{
protected:
    // Save fills an element that already hangs in the document, so toString returns the section
    // together with its root. A failed Save is reported but the text is still returned.
    QString SaveText()
    {
        QDomDocument document;
        QDomElement section = document.createElement(QStringLiteral("Hardware"));
        document.appendChild(section);
        EXPECT_EQ(mHardware->Save(section), 0);
        return document.toString();
    }
    // Opens the text's root element as the section.
    void OpenText(const QString& text)
    {
        QDomDocument document;
        // ASSERT_TRUE needs a function that returns void. A failure here leaves only this helper,
        // and the calling test runs on with nothing opened.
        ASSERT_TRUE(document.setContent(text)) << text.toStdString();
        QDomElement section = document.documentElement();
        EXPECT_EQ(mHardware->Open(section), 0);
        // The flag must be down again by the time Open returns, on every section the tests open.
        EXPECT_FALSE(mHardware->mIsOpeningDocument);
    }
    // Puts a new sensor on a channel without going through a document. The sensor id must be in
    // the catalogue and the position must exist, as neither is checked here.
    TorvuSensor* Plug(TorvuInterface* owner, int position, int sensorId)
    {
        TorvuSensor* sensor = mHardware->CreateSensor(sensorId);
        owner->mChannels[position]->SetSensor(sensor);
        // Both directions of the link are set: the channel knows its sensor, and the sensor lists
        // its channel. The takedown test later expects this list to be empty again.
        sensor->mChannels.append(owner->mChannels[position]);
        return sensor;
    }
    // Takes the plain number used in the sections and casts it, so a test can write Only(3) for
    // Type="3". The result can be null and is checked by the caller.
    TorvuInterface* Only(int type) const { return mHardware->GetInterfaceOfType(ZData::InterfaceType::Enum(type)); }

    // As a member it is built with the fixture, before SetUp runs, and destroyed after TearDown,
    // so it outlasts everything a test does with the manager.
    HardwareCatalogueFolder mDocumentCatalogue{QString::fromLatin1(kDocumentCatalogue)};
};

TEST_F(HardwareDocumentTest, AnEmptyManagerWritesTheSectionsFrame)
{
    // The counter is written as the plain number 7, without the zero padding it gets inside a
    // device name such as xxx-001.
    mHardware->mVirtualWirelessIndex = 7;
    QDomDocument document;
    ASSERT_TRUE(document.setContent(SaveText()));
    const QDomElement section = document.documentElement();
    EXPECT_EQ(section.attribute("Version"), QStringLiteral("1"));
    EXPECT_EQ(section.attribute("VirtualWirelessSensorIndex"), QStringLiteral("7"));
    // The elements are walked as siblings, so their order is checked too: settings first, then the
    // unconnected sensors, then nothing.
    const QDomElement settings = section.firstChildElement();
    EXPECT_EQ(settings.tagName(), QStringLiteral("ZelkaSettings"));
    EXPECT_FALSE(settings.firstChildElement("Derivative").isNull());
    const QDomElement unconnected = settings.nextSiblingElement();
    EXPECT_EQ(unconnected.tagName(), QStringLiteral("UnconnectedSensor"));
    // The element is written even when there is no unconnected sensor to put in it.
    EXPECT_FALSE(unconnected.hasChildNodes());
    EXPECT_TRUE(unconnected.nextSiblingElement().isNull()) << "no interface, no custom timers";
}

// The workbook's round: the configuration is saved, the hardware reset, the document read back and saved again.
TEST_F(HardwareDocumentTest, SavingTheReopenedConfigurationWritesTheSameSection)
{
    // The setup gathers one of each kind of thing a section can hold here: an unconnected sensor,
    // a wired interface, a custom timer, settings, a wireless device, an output and an accessory.
    TorvuSensor* waiting = mHardware->AddUnconnectedSensor(7);
    waiting->mSamplePeriod = 0.5;
    TorvuInterface* wired = mHardware->AddInterface(ZData::InterfaceType::Enum(3), ZData::InterfaceSubType::None);
    ASSERT_TRUE(wired);
    Plug(wired, 1, 8);
    TorvuDigitalInterface* timers = mHardware->GetTorvuDigitalInterface();
    auto* timer = dynamic_cast<TorvuMacroCustomTimer*>(timers->CreateCustomTimer(QStringLiteral("Gap")));
    ASSERT_TRUE(timer);
    // The events point at the two digital channels of another interface. Reading the timer back
    // has to restore that link, or the second save would differ from the first.
    timer->AppendEvent(wired->mChannels[2], Zelka::DigitalTimer::EventType(1));
    timer->AppendEvent(wired->mChannels[3], Zelka::DigitalTimer::EventType(2));
    mHardware->mDerivativeSettings.SetSpan(9);
    // A wireless device added by hand goes by a virtual name, its sensor chosen by the user.
    auto* wireless = dynamic_cast<BLEInterface*>(
        mHardware->AddInterfaceIfNotExists(ZData::InterfaceType::Enum(1025), ZData::InterfaceSubType::None, {}));
    ASSERT_TRUE(wireless);
    // The counter starts at 1, so the first device without a name of its own becomes xxx-001.
    ASSERT_EQ(wireless->mUniqueDeviceName, QStringLiteral("xxx-001"));
    // The chosen id 1234 is what the saved text must show as RequestedID.
    ASSERT_TRUE(wireless->AddSensor(Zelka::InterfaceChannelCollection({wireless->mChannels[0]}), 1234, true, false));
    // A cart with its fan on a channel and a launcher registered by hand.
    auto* cart = dynamic_cast<BLEInterface*>(
        mHardware->AddInterfaceIfNotExists(ZData::InterfaceType::Enum(1029), ZData::InterfaceSubType::None, {}));
    ASSERT_TRUE(cart);
    ASSERT_TRUE(mHardware->AddOutputToInterface(Zelka::OutputDeviceType::BreezelFan, cart));
    cart->mAccessories.insert(Zelka::AccessoryDeviceType::LobrexLauncher,
                              new BLEAccessory(cart, Zelka::AccessoryDeviceType::LobrexLauncher));
    const QString saved = SaveText();
    // Comparing two saves alone would also pass if both left the same thing out. These parts prove
    // that the first save holds the details that are easy to lose.
    for (const char* part : {"VirtualDeviceName=\"xxx-001\"", "RequestedID=\"1234\"", "HWAccessory", "EventList",
                             "SamplePeriod=\"0.5\""})
        EXPECT_TRUE(saved.contains(QLatin1String(part))) << part;

    // After the reset, whatever the second save writes can only have come from the text.
    mHardware->ResetZelka();
    mRecorder->Take();
    OpenText(saved);
    EXPECT_EQ(mRecorder->Named("ZelkaDocumentRead"), QStringList({"ZelkaDocumentRead()"}));
    EXPECT_EQ(mHardware->mDerivativeSettings.GetSpan(), 9);
    // The whole text is compared, so the order of elements, the virtual names and the counter must
    // all come back unchanged.
    EXPECT_EQ(SaveText(), saved);
}

TEST_F(HardwareDocumentTest, OpeningAnnouncesTheInterfaceBeforeItsSensorsAndTheReadAfterAll)
{
    OpenText(QStringLiteral(R"(<Hardware Version="1"><UnconnectedSensor><Sensor ID="7" Name="Probe"/></UnconnectedSensor>)"
                            R"(<Interface Type="3"><Channel Index="0"><Sensor ID="8" Name="Other"/></Channel>)"
                            R"(</Interface>)"
                            R"(<Interface Type="4"/></Hardware>)"));
    QStringList order;
    // Only interface, sensor and document events are kept, in the order they came. Other recorded
    // events would make the expected list depend on details this test is not about.
    for (const QString& entry : mRecorder->Take()) {
        if (entry.startsWith("InterfaceAdded") || entry.startsWith("SensorAdded") || entry.startsWith("ZelkaDocument"))
            order << entry;
    }
    // Probe comes first because its element stands before the interfaces in the section. Other
    // follows its own interface 3 and precedes interface 4, so sensors are announced interface by
    // interface and not in one batch at the end.
    EXPECT_EQ(order, QStringList({"SensorAdded(Probe)", "InterfaceAdded(3)", "SensorAdded(Other)", "InterfaceAdded(4)",
                                  "ZelkaDocumentRead()"}))
        << "each restored interface is announced once, before its sensors";
    TorvuInterface* wired = Only(3);
    ASSERT_TRUE(wired);
    EXPECT_EQ(wired->mChannels[0]->mSensor->GetSensorID(), 8);
    EXPECT_EQ(mHardware->mUnconnectedSensors.size(), 1);
    EXPECT_EQ(mHardware->mDocumentVersion, 1);
}

// The registry deletes an unconnected sensor at once; the adapter entry goes with it, whoever asks.
TEST_F(HardwareDocumentTest, DeletingAnUnconnectedAdapterTakesItOffTheDigitalAdapterInterface)
{
    TorvuSensor* adapter = mHardware->AddUnconnectedSensor(1129);
    ASSERT_TRUE(adapter);
    ASSERT_TRUE(adapter->IsDigitalAdapter());
    TrelisDigitalInterface* digital = mHardware->GetTrelisDigitalInterface(true);
    digital->AddAdapter(adapter, 0);
    ASSERT_EQ(digital->GetAdapterIndex(adapter), 0);

    // The removal goes through the manager and not through the adapter interface, so the count
    // below drops only if the manager passes it on. The adapter pointer must not be used after
    // this call.
    EXPECT_TRUE(mHardware->RemoveSensor(adapter, false, nullptr));
    EXPECT_EQ(digital->CountAdapters(), 0);
}

TEST_F(HardwareDocumentTest, OpeningTakesTheOldConfigurationDown)
{
    TorvuInterface* wired = mHardware->AddInterface(ZData::InterfaceType::Enum(3), ZData::InterfaceSubType::None);
    TorvuSensor* plugged = Plug(wired, 0, 7);
    TrelisDigitalInterface* digital = mHardware->GetTrelisDigitalInterface(true);
    TorvuSensor* adapter = Plug(wired, 1, 1129);
    digital->AddAdapter(adapter, -1);
    // A value other than 0 is set so that the check for 0 at the end shows that opening resets the
    // version.
    mHardware->mDocumentVersion = 1;
    mRecorder->Take();

    // A default-constructed QDomElement is a null element. Opening it still takes the old
    // configuration down and reports success, it just has nothing to read afterwards.
    QDomElement missing;
    EXPECT_EQ(mHardware->Open(missing), 0);
    const QStringList events = mRecorder->Take();
    // The sensors go in channel order: Probe sits at position 0 and Adapter at position 1.
    EXPECT_EQ(events.filter("SensorRemoved"), QStringList({"SensorRemoved(Probe)", "SensorRemoved(Adapter)"}));
    EXPECT_EQ(events.filter("MeasurementRemoved"), QStringList({"MeasurementRemoved(A,kept)", "MeasurementRemoved(D,kept)"}));
    EXPECT_EQ(events.filter("InterfaceRemoved"), QStringList({"InterfaceRemoved(3,true)"}));
    // Of the two interfaces only the wired one is removed. The pointer to the digital-adapter
    // interface stays valid, so its adapter count can still be read.
    EXPECT_EQ(mHardware->mInterfaces, QVector<TorvuInterface*>({digital})) << "the digital-adapter interface stays";
    EXPECT_EQ(digital->CountAdapters(), 0) << "its inputs are cleared";
    // A sensor taken off a channel is moved to mRemovedSensors and not deleted, which is why the
    // lines below may still read it. Its links to the interface and the channels must be gone.
    EXPECT_TRUE(mHardware->mRemovedSensors.contains(plugged)) << "the detached sensors stay with the registry";
    EXPECT_EQ(plugged->GetInterface(), nullptr);
    EXPECT_TRUE(plugged->mChannels.isEmpty());
    EXPECT_EQ(mHardware->mDocumentVersion, 0);
    EXPECT_TRUE(mHardware->mUnconnectedSensors.isEmpty());
}

// One section to open and what must hold afterwards. OpensTheSection does the steps common to the
// cases, so a row only supplies what differs.
struct OpenCase
{
    // Also becomes the test name once everything but letters and digits is stripped, so two names
    // must differ in more than spaces or punctuation.
    const char* name;
    const char* section;
    // Passed on as the second argument of SetOpenFileConfiguration. It decides whether an
    // unconfigured adapter is announced (false) or removed (true).
    bool keepConfiguration;
    // Returns void so that a row can use ASSERT_TRUE before it follows a pointer. The events are
    // those raised since just before the section was opened.
    std::function<void(TorvuHardware&, const QStringList& events)> check;
};

// Returns the first unconnected sensor with this id, or null if there is none. qAsConst keeps the
// loop from detaching the shared Qt container.
TorvuSensor* Unconnected(TorvuHardware& hardware, int id)
{
    for (TorvuSensor* sensor : qAsConst(hardware.mUnconnectedSensors)) {
        if (sensor->GetSensorID() == id)
            return sensor;
    }
    return nullptr;
}

const OpenCase kOpenCases[] = {
    {"version 0 clears zero-on-start except on the old ids",
     R"(<Hardware><UnconnectedSensor><Sensor ID="2048" SensorZeroOnStart="TRUE"/>)"
     R"(<Sensor ID="1131" SensorZeroOnStart="TRUE"/></UnconnectedSensor></Hardware>)",
     false,
     [](TorvuHardware& h, const QStringList&) {
         // A section without a Version attribute counts as version 0. Both sensors ask for
         // zero-on-start, but 2048 loses it while 1131 is one of the ids that keep it.
         EXPECT_EQ(h.mDocumentVersion, 0);
         ASSERT_TRUE(Unconnected(h, 2048) && Unconnected(h, 1131));
         EXPECT_FALSE(Unconnected(h, 2048)->mZeroOnStart);
         EXPECT_TRUE(Unconnected(h, 1131)->mZeroOnStart);
     }},
    {"version 1 keeps zero-on-start",
     R"(<Hardware Version="1"><UnconnectedSensor><Sensor ID="2048" SensorZeroOnStart="TRUE"/></UnconnectedSensor>)"
     R"(</Hardware>)",
     false,
     [](TorvuHardware& h, const QStringList&) {
         // The same sensor 2048 as in the version 0 case, so the version alone makes the
         // difference.
         ASSERT_TRUE(Unconnected(h, 2048));
         EXPECT_TRUE(Unconnected(h, 2048)->mZeroOnStart);
     }},
    {"an interface without a subtype has none",
     R"(<Hardware Version="1"><Interface Type="3"/></Hardware>)", false,
     [](TorvuHardware& h, const QStringList&) {
         ASSERT_TRUE(h.GetInterfaceOfType(ZData::InterfaceType::Enum(3)));
         EXPECT_EQ(h.GetInterfaceOfType(ZData::InterfaceType::Enum(3))->GetSubType(), ZData::InterfaceSubType::None);
     }},
    {"two custom-timer elements are read by the one custom-timer interface",
     R"(<Hardware Version="1"><Interface Type="15"><Channel Index="0"><Sensor ID="21000" Name="First"/></Channel>)"
     R"(</Interface><Interface Type="15"><Channel Index="0"><Sensor ID="21000" Name="Second"/></Channel></Interface>)"
     R"(</Hardware>)",
     false,
     [](TorvuHardware& h, const QStringList& events) {
         // Both elements are read into the same interface. Each one announces its sensor, and the
         // later name, Second, is the one left at the end.
         TorvuDigitalInterface* timers = h.mCustomTimerInterface;
         ASSERT_TRUE(timers && timers->GetCustomTimerSensor());
         EXPECT_EQ(timers->GetCustomTimerSensor()->GetName(), QStringLiteral("Second"));
         EXPECT_EQ(events.filter("SensorAdded"), QStringList({"SensorAdded(First)", "SensorAdded(Second)"}));
         EXPECT_TRUE(h.mInterfaces.isEmpty()) << "it is not a listed interface";
     }},
    {"an unconfigured adapter is announced after the read",
     R"(<Hardware Version="1"><UnconnectedSensor><Sensor ID="1129" Name="Adapter"/></UnconnectedSensor></Hardware>)", false,
     [](TorvuHardware& h, const QStringList& events) {
         // One expression picks both kinds of event in a single list, so their order is checked
         // and not just their presence.
         EXPECT_EQ(events.filter(QRegExp("^(ZelkaDocumentRead|UnconfiguredAdapterAdded)")),
                   QStringList({"ZelkaDocumentRead()", "UnconfiguredAdapterAdded(Adapter)"}));
         EXPECT_TRUE(Unconnected(h, 1129));
     }},
    {"an unconfigured adapter goes while the configuration is kept",
     R"(<Hardware Version="1"><UnconnectedSensor><Sensor ID="1129" Name="Adapter"/></UnconnectedSensor></Hardware>)", true,
     [](TorvuHardware& h, const QStringList& events) {
         // The same section as in the case before, now with the keep flag set: the adapter is
         // removed instead of announced.
         EXPECT_TRUE(events.filter("UnconfiguredAdapterAdded").isEmpty());
         EXPECT_EQ(events.filter("SensorRemoved"), QStringList({"SensorRemoved(Adapter)"}));
         EXPECT_FALSE(Unconnected(h, 1129));
         // A sensor detached from a channel would be held in this list, as the takedown test
         // shows.
         EXPECT_TRUE(h.mRemovedSensors.isEmpty()) << "deleted, not kept";
     }},
    {"an unconfigured adapter on a channel goes while the configuration is kept",
     R"(<Hardware Version="1"><Interface Type="3"><Channel Index="0"><Sensor ID="1129" Name="Adapter"/></Channel>)"
     R"(</Interface></Hardware>)",
     true,
     [](TorvuHardware& h, const QStringList& events) {
         EXPECT_TRUE(events.filter("UnconfiguredAdapterAdded").isEmpty());
         EXPECT_EQ(events.filter("SensorRemoved"), QStringList({"SensorRemoved(Adapter)"}));
         TorvuInterface* wired = h.GetInterfaceOfType(ZData::InterfaceType::Enum(3));
         ASSERT_TRUE(wired);
         EXPECT_EQ(wired->mChannels[0]->mSensor, nullptr);
         // The section has no element for this interface, yet it must exist after the read, and
         // the removed adapter must not linger in it.
         ASSERT_TRUE(h.mTrelisDigitalInterface);
         EXPECT_EQ(h.mTrelisDigitalInterface->CountAdapters(), 0);
     }},
    {"an adapter with a probe is neither announced nor removed",
     R"(<Hardware Version="1"><UnconnectedSensor><Sensor ID="1129"/></UnconnectedSensor>)"
     R"(<Interface Type="1"><Channel Index="0"><Sensor ID="21130"/></Channel></Interface></Hardware>)",
     true,
     [](TorvuHardware& h, const QStringList& events) {
         // Sensor 21130 on the Type 1 interface makes the adapter count as configured, so it
         // survives although the keep flag is set.
         EXPECT_TRUE(events.filter("UnconfiguredAdapterAdded").isEmpty());
         ASSERT_TRUE(Unconnected(h, 1129));
         EXPECT_FALSE(Unconnected(h, 1129)->IsUnconfiguredAdapter());
         ASSERT_TRUE(h.mTrelisDigitalInterface);
         // The adapter is read before the Type 1 element. Together they must leave a single entry
         // in the list, not one each.
         EXPECT_EQ(h.mInterfaces.count(h.mTrelisDigitalInterface), 1) << "listed once";
     }},
    {"unknown sensor ids and interface types are skipped",
     R"(<Hardware Version="1"><UnconnectedSensor><Sensor ID="4242"/><Sensor ID="7"/></UnconnectedSensor>)"
     R"(<Interface Type="777"/><Interface Type="4"/></Hardware>)",
     false,
     [](TorvuHardware& h, const QStringList&) {
         // The unknown entries stand before the known ones, so sensor 7 and interface 4 are found
         // only if reading goes on after a skip.
         ASSERT_EQ(h.mUnconnectedSensors.size(), 1);
         EXPECT_EQ(h.mUnconnectedSensors.first()->GetSensorID(), 7);
         ASSERT_EQ(h.mInterfaces.size(), 1);
         EXPECT_EQ(int(h.mInterfaces.first()->GetInterfaceType()), 4);
     }},
    {"a counter of 0 opens as 1", R"(<Hardware VirtualWirelessSensorIndex="0"/>)", false,
     [](TorvuHardware& h, const QStringList&) { EXPECT_EQ(h.mVirtualWirelessIndex, 1); }},
    {"a counter of 1000 opens as 1", R"(<Hardware VirtualWirelessSensorIndex="1000"/>)", false,
     [](TorvuHardware& h, const QStringList&) { EXPECT_EQ(h.mVirtualWirelessIndex, 1); }},
    {"a counter that is no number opens as 1", R"(<Hardware VirtualWirelessSensorIndex="abc"/>)", false,
     [](TorvuHardware& h, const QStringList&) { EXPECT_EQ(h.mVirtualWirelessIndex, 1); }},
    {"a counter of 999 stays", R"(<Hardware VirtualWirelessSensorIndex="999"/>)", false,
     [](TorvuHardware& h, const QStringList&) { EXPECT_EQ(h.mVirtualWirelessIndex, 999); }},
    {"without a counter it keeps its value", R"(<Hardware/>)", false,
     [](TorvuHardware& h, const QStringList&) { EXPECT_EQ(h.mVirtualWirelessIndex, 5); }},
    {"a wireless interface without a name gets the counter's next one",
     R"(<Hardware VirtualWirelessSensorIndex="41"><Interface Type="1025"/></Hardware>)", false,
     [](TorvuHardware& h, const QStringList&) {
         auto* wireless = dynamic_cast<BLEInterface*>(h.GetInterfaceOfType(ZData::InterfaceType::Enum(1025)));
         ASSERT_TRUE(wireless);
         // The counter 41 is padded to three digits for the name, giving xxx-041, and then moves
         // on to 42 for the next device.
         EXPECT_EQ(wireless->mUniqueDeviceName, QStringLiteral("xxx-041"));
         EXPECT_EQ(wireless->GetQualifierString(), QStringLiteral("xxx-041"));
         EXPECT_EQ(h.mVirtualWirelessIndex, 42);
     }},
};

class HardwareDocumentOpenTest : public HardwareDocumentTest, public ::testing::WithParamInterface<OpenCase>
{
};

TEST_P(HardwareDocumentOpenTest, OpensTheSection)
{
    const OpenCase& c = GetParam();
    // Starting from 5 tells the counter cases apart: a section without the attribute leaves 5, the
    // values 0, 1000 and abc give 1, and 999 is kept.
    mHardware->mVirtualWirelessIndex = 5;
    // The flags must be set before the section is opened, since the keep flag changes what the
    // read does with adapters.
    mHardware->SetOpenFileConfiguration(true, c.keepConfiguration);
    mRecorder->Take();
    OpenText(QString::fromLatin1(c.section));
    mHardware->ClearOpenSaveFileConfiguration();
    c.check(*mHardware, mRecorder->Take());
}

INSTANTIATE_TEST_SUITE_P(Cases, HardwareDocumentOpenTest, ::testing::ValuesIn(kOpenCases),
                         [](const ::testing::TestParamInfo<OpenCase>& info) {
                             QString name = QString::fromLatin1(info.param.name);
                             // GoogleTest takes only letters, digits and underscores in a
                             // parameter name. For example, "a counter of 0 opens as 1" turns into
                             // acounterof0opensas1.
                             name.replace(QRegExp("[^A-Za-z0-9]"), QString());
                             return name.toStdString();
                         });

TEST_F(HardwareDocumentTest, TheFileFlagsHoldThePollsAndTheAdapterRule)
{
    ScriptedInterface* scripted = AddScripted(3);
    mHardware->SetOpenFileConfiguration(true, false);
    mHardware->PollForConnections();
    EXPECT_EQ(scripted->mConnectionPolls, 0) << "no device is polled while a document is read";
    EXPECT_FALSE(mHardware->mKeepConfiguration);
    // The save call raises the keep flag, which the open call had left down, so the two flags can
    // be told apart.
    mHardware->SetSaveFileConfiguration(true);
    EXPECT_TRUE(mHardware->mOpenFileConfiguration) << "saving leaves the open flag alone";
    EXPECT_TRUE(mHardware->mKeepConfiguration);
    mHardware->ClearOpenSaveFileConfiguration();
    EXPECT_FALSE(mHardware->mOpenFileConfiguration);
    EXPECT_FALSE(mHardware->mKeepConfiguration);
    // The same poll now reaches the interface, which shows that only the open flag had held it
    // back.
    mHardware->PollForConnections();
    EXPECT_EQ(scripted->mConnectionPolls, 1);
}

TEST_F(HardwareDocumentTest, ASavedInterfacesSensorsBecomeUnconnectedSensors)
{
    QDomDocument document;
    // Four channels carry three different situations: one sensor written twice under the same
    // EUID, an id missing from the catalogue, and an ordinary sensor.
    ASSERT_TRUE(document.setContent(QStringLiteral(
        R"(<Interface Type="3"><Channel Index="0"><Sensor ID="7" Name="Probe")"
        R"( EUID="{11111111-2222-3333-4444-555555555555}"/><Output ID="3"/></Channel><Channel Index="1">)"
        R"(<Sensor ID="7" Name="Probe" EUID="{11111111-2222-3333-4444-555555555555}"/></Channel>)"
        R"(<Channel Index="2"><Sensor ID="4242"/></Channel><Channel Index="3"><Sensor ID="8" Name="Other"/></Channel>)"
        R"(</Interface>)")));
    QDomElement element = document.documentElement();
    mRecorder->Take();
    mHardware->OpenSavedInterface(element);
    // Of the four sensor elements the repeated Probe and the unknown 4242 drop out, which leaves
    // Probe and Other.
    ASSERT_EQ(mHardware->mUnconnectedSensors.size(), 2) << "a sensor written on two channels is one sensor";
    EXPECT_EQ(mHardware->mUnconnectedSensors[0]->GetUniqueID(),
              ExperimentUID(QStringLiteral("{11111111-2222-3333-4444-555555555555}")));
    EXPECT_EQ(mHardware->mUnconnectedSensors[1]->GetSensorID(), 8);
    EXPECT_EQ(mRecorder->Named("SensorAdded"), QStringList({"SensorAdded(Probe)", "SensorAdded(Other)"}));
    EXPECT_EQ(mHardware->AddSavedSensor(4242), nullptr);
}

} // namespace
