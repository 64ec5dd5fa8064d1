/*
 * Checks that a sensor keeps its settings when it is written to an XML element and read back, and
 * that its links to channels and the text naming them stay consistent. Sensors are built from
 * inline datasheet XML, changed through their fields, saved into the fixture's document and opened
 * onto a second sensor built from the same XML. The document version and the saved-names flag live
 * in process-wide objects, so the fixture notes both at construction and puts them back in
 * TearDown.
 */
#include "FakeWiredInterface.h"
#include "HardwareCatalogueFolder.h"

#include "Hardware/TorvuHardware.h"
#include "Locale/ZLocaleSettings.h"
#include "Sensors/TorvuMeasurement.h"
#include "Sensors/TorvuSensor.h"

#include <QDomDocument>

#include <gtest/gtest.h>

#include <memory>

using namespace OstranaTest;

namespace {

// The channel text test expects these formats word for word: three channels joined by "%1 & %2"
// read "CH 1 & CH 2 & CH 3".
const char* kStrings = "[InterfaceStrings]\nIfChanJoin=%1: %2\nMultiChanJoin=%1 & %2\nNoChannelID=Not connected %1\n";

class SensorPersistenceTest : public ::testing::Test
{
protected:
    void SetUp() override { HardwareCatalogueFolder::Load(); }
    void TearDown() override
    {
        TorvuHardware::Instance()->mDocumentVersion = mSavedVersion;
        ZLocaleSettings::sLocaleSettingsInstance.SetReadSavedSensorMeasurementNamesFromFile(mSavedReadNames);
    }

    std::unique_ptr<TorvuSensor> Build(const QString& xml)
    {
        QDomDocument doc;
        doc.setContent(xml);
        QDomElement e = doc.documentElement();
        auto sensor = std::make_unique<TorvuSensor>();
        sensor->BuildFromDatasheet(e);
        return sensor;
    }

    // Links sensor and channels in both directions, because the tests read the link from either
    // side. Channel IDs and names start at 1 while mChannels starts at 0, so mChannels[1] is "CH
    // 2".
    void Attach(TorvuSensor& sensor, int channels)
    {
        for (int i = 0; i < channels; ++i) {
            TorvuInterfaceChannel* channel = mInterface.AddChannel(i + 1, QStringLiteral("CH %1").arg(i + 1));
            channel->SetSensor(&sensor);
            sensor.mChannels.append(channel);
        }
    }

    // The returned element is a handle to the node inside mDoc, not a copy of it, so a test can go
    // on adding children to what was saved.
    QDomElement Saved(TorvuSensor& sensor)
    {
        QDomElement element = mDoc.createElement(QStringLiteral("Sensor"));
        mDoc.appendChild(element);
        EXPECT_TRUE(sensor.Save(element));
        return element;
    }

    HardwareCatalogueFolder mFolder{QStringLiteral("<Datasheets/>"), {{"enu", QString::fromUtf8(kStrings)}}};
    FakeWiredInterface mInterface;
    QDomDocument mDoc;
    // Read by the member initialiser, before a test body can change the version, so TearDown
    // restores the value from before the test.
    int mSavedVersion = TorvuHardware::Instance()->mDocumentVersion;
    bool mSavedReadNames = ZLocaleSettings::sLocaleSettingsInstance.ReadSavedSensorMeasurementNamesFromFile();
};

// Measurements 5 and 7 are both ISE with the plain 6 between them, so a test can tell which ISE
// one is chosen. Measurement 1 is internal, which shows whether saving skips hidden ones. The %1
// takes the sensor ID, since some rules depend on it.
const char* kIseSensor = R"(<Sensor ID="%1" Name="Ions">
  <Measurement ID="1" Name="Raw" Type="RawAnalog" DataSize="2" Internal="1"/>
  <Measurement ID="5" Name="Nitrate" Type="UserCal" Inputs="1" Visible="1" IsISE="1"/>
  <Measurement ID="6" Name="Potential" Type="UserCal" Inputs="1" Visible="1"/>
  <Measurement ID="7" Name="Ammonium" Type="UserCal" Inputs="1" Visible="1" IsISE="1"/>
</Sensor>)";

TEST_F(SensorPersistenceTest, SaveWritesTheSettingsAndEveryMeasurement)
{
    auto sensor = Build(QString::fromLatin1(kIseSensor).arg(2048));
    sensor->mSamplePeriod = 0.25;
    sensor->mGainIndex = 2;
    sensor->mZeroOnStart = true;
    sensor->mTurnedOn = false;
    const QDomElement element = Saved(*sensor);
    EXPECT_EQ(element.attribute("ID"), "2048");
    EXPECT_DOUBLE_EQ(element.attribute("SamplePeriod").toDouble(), 0.25);
    EXPECT_EQ(element.attribute("Name"), "Ions");
    EXPECT_EQ(element.attribute("EUID"), sensor->GetUniqueID().toString());
    EXPECT_EQ(element.attribute("SensorGain"), "2");
    EXPECT_EQ(element.attribute("SensorZeroOnStart"), "TRUE");
    EXPECT_EQ(element.attribute("UserTurnedSensorOn"), "FALSE");
    EXPECT_EQ(element.attribute("ConfiguredISEID"), "7") << "the last enabled, shown ISE measurement";
    EXPECT_FALSE(element.hasAttribute("UKTimingConfigurationType")) << "no timing configuration";
    EXPECT_FALSE(element.hasAttribute("UKTimingConfigurationMeasMask"));
    QStringList ids;
    for (QDomElement m = element.firstChildElement("Measurement"); !m.isNull(); m = m.nextSiblingElement("Measurement"))
        ids << m.attribute("ID");
    EXPECT_EQ(ids, QStringList({"1", "5", "6", "7"})) << "internal ones too, in list order";

    // With 7 disabled the choice falls back to 5. It does not fall to 6, which is shown but is not
    // an ISE measurement.
    sensor->GetMeasurement(7)->SetDisabled(true);
    QDomElement second = mDoc.createElement(QStringLiteral("Sensor"));
    sensor->Save(second);
    EXPECT_EQ(second.attribute("ConfiguredISEID"), "5");
}

TEST_F(SensorPersistenceTest, OpenRestoresTheSavedStateOntoAFreshSensor)
{
    ZLocaleSettings::sLocaleSettingsInstance.SetReadSavedSensorMeasurementNamesFromFile(true);
    // The version must not be 0 here: opening at version 0 would clear the zero-on-start flag for
    // sensor 2048, and the check of that flag below would fail.
    TorvuHardware::Instance()->mDocumentVersion = 1;
    auto saved = Build(QString::fromLatin1(kIseSensor).arg(2048));
    saved->mSamplePeriod = 0.02;
    saved->mGainIndex = 1;
    saved->mZeroOnStart = true;
    saved->mTurnedOn = false;
    saved->SetName(QStringLiteral("Stream ions"));
    QDomElement element = Saved(*saved);
    // No measurement in the datasheet has ID 99, so this child has nothing to be restored onto.
    // Open must pass over it and still return true.
    QDomElement unknown = mDoc.createElement(QStringLiteral("Measurement"));
    unknown.setAttribute("ID", 99);
    element.appendChild(unknown);

    auto opened = Build(QString::fromLatin1(kIseSensor).arg(2048));
    ASSERT_TRUE(opened->Open(element)) << "a child without a measurement is skipped";
    EXPECT_DOUBLE_EQ(opened->mSamplePeriod, 0.02);
    EXPECT_EQ(opened->GetUniqueID(), saved->GetUniqueID());
    EXPECT_EQ(opened->GetName(), QStringLiteral("Stream ions"));
    EXPECT_EQ(opened->mGainIndex, 1);
    EXPECT_TRUE(opened->mZeroOnStart);
    EXPECT_FALSE(opened->mTurnedOn);
    EXPECT_EQ(opened->GetMeasurement(5)->GetExperimentUID(), saved->GetMeasurement(5)->GetExperimentUID());

    // The flag is consulted when the sensor is opened, not when it was saved. The same element,
    // which still holds "Stream ions", now leaves the datasheet name in place.
    ZLocaleSettings::sLocaleSettingsInstance.SetReadSavedSensorMeasurementNamesFromFile(false);
    auto unnamed = Build(QString::fromLatin1(kIseSensor).arg(2048));
    unnamed->Open(element);
    EXPECT_EQ(unnamed->GetName(), QStringLiteral("Ions")) << "saved names are read only when the locale asks";
}

TEST_F(SensorPersistenceTest, DocumentsWithoutAVersionTurnZeroOnStartOffExceptForTheListedSensors)
{
    struct Case
    {
        int id;
        bool zeroOnStart;
    };
    // All three sensors are saved with the flag on. Opening at version 0 clears it for 2048, while
    // 1131 and 131 keep it.
    for (const Case c : {Case{2048, false}, Case{1131, true}, Case{131, true}}) {
        auto saved = Build(QString::fromLatin1(kIseSensor).arg(c.id));
        saved->mZeroOnStart = true;
        QDomElement element = Saved(*saved);
        // Set only after saving, so that just the build and opening of the second sensor run at
        // version 0. The last line of the loop sets 1 again before the next case is saved.
        TorvuHardware::Instance()->mDocumentVersion = 0;
        auto opened = Build(QString::fromLatin1(kIseSensor).arg(c.id));
        opened->Open(element);
        EXPECT_EQ(opened->mZeroOnStart, c.zeroOnStart) << c.id;
        TorvuHardware::Instance()->mDocumentVersion = 1;
    }
}

TEST_F(SensorPersistenceTest, ReassigningMovesTheSensorAndItsProbeIdToTheNewChannels)
{
    auto sensor = Build(QString::fromLatin1(kIseSensor).arg(2048));
    Attach(*sensor, 2);
    TorvuInterfaceChannel* a = sensor->mChannels[0];
    TorvuInterfaceChannel* b = sensor->mChannels[1];
    b->SetDigitalProbeID(21130);
    TorvuInterfaceChannel* c = mInterface.AddChannel(3, QStringLiteral("CH 3"));
    TorvuInterfaceChannel* d = mInterface.AddChannel(4, QStringLiteral("CH 4"));

    // Two refusals: the old and new lists differ in length (2 against 3), or both are empty. A
    // refused call must leave the sensor on its present channels, which the check of mChannels[0]
    // confirms.
    Zelka::InterfaceChannelCollection two{a, b};
    Zelka::InterfaceChannelCollection three{c, d, a};
    EXPECT_FALSE(sensor->ReassignInputChannels(two, three));
    Zelka::InterfaceChannelCollection none;
    EXPECT_FALSE(sensor->ReassignInputChannels(none, none));
    EXPECT_EQ(sensor->mChannels[0], a);

    // Channels are paired by position, a with c and b with d. The probe ID 21130 sat on b, the
    // second channel, so it has to turn up on d, and b goes back to 0. Both old channels must also
    // let go of the sensor.
    Zelka::InterfaceChannelCollection targets{c, d};
    ASSERT_TRUE(sensor->ReassignInputChannels(two, targets));
    EXPECT_EQ(sensor->GetInputChannels(), Zelka::InterfaceChannelCollection({c, d}));
    EXPECT_EQ(c->GetSensor(), sensor.get());
    EXPECT_EQ(d->GetSensor(), sensor.get());
    EXPECT_EQ(d->GetDigitalProbeID(), 21130);
    EXPECT_EQ(a->GetSensor(), nullptr);
    EXPECT_EQ(b->GetSensor(), nullptr);
    EXPECT_EQ(b->GetDigitalProbeID(), 0);

    // After the move the sensor no longer holds a, so removing it is a no-op, whereas removing c
    // leaves d alone in the list.
    sensor->RemoveInputChannel(a);
    EXPECT_EQ(sensor->mChannels.size(), 2) << "a channel it does not hold changes nothing";
    sensor->RemoveInputChannel(c);
    EXPECT_EQ(sensor->GetInputChannels(), Zelka::InterfaceChannelCollection({d}));
}

TEST_F(SensorPersistenceTest, ChannelTextNamesTheInputOfAMeasurementOrJoinsThemAll)
{
    // Ordinals are 1-based positions in the channel list. With three channels attached, ordinal 2
    // picks "CH 2", while the missing ordinal of measurement 1 and the 4 of measurement 3 name no
    // channel and give the joined text.
    auto sensor = Build(R"(<Sensor ID="7" Name="Three">
        <Measurement ID="1" Name="Raw" Type="RawAnalog" DataSize="2"/>
        <Measurement ID="2" Name="In %1" Ordinal="2" Type="RawAnalog" DataSize="2"/>
        <Measurement ID="3" Name="In %1" Ordinal="4" Type="RawAnalog" DataSize="2"/></Sensor>)");
    EXPECT_EQ(sensor->GetUniqueChannelIDString(), QString()) << "no channels";
    Attach(*sensor, 3);
    EXPECT_EQ(sensor->GetUniqueChannelIDString(), QStringLiteral("CH 1 & CH 2 & CH 3"));
    EXPECT_EQ(sensor->GetUniqueChannelIDString(sensor->GetMeasurement(2)), QStringLiteral("CH 2"));
    EXPECT_EQ(sensor->GetUniqueChannelIDString(sensor->GetMeasurement(1)), QStringLiteral("CH 1 & CH 2 & CH 3"))
        << "ordinal 0";
    EXPECT_EQ(sensor->GetUniqueChannelIDString(sensor->GetMeasurement(3)), QStringLiteral("CH 1 & CH 2 & CH 3"))
        << "ordinal past the channels";
    EXPECT_FALSE(sensor->IsUniqueChannelIDStringATitle(sensor->GetMeasurement(3)));

    TorvuHardware* hardware = TorvuHardware::Instance();
    // Being in the unconnected list takes precedence over the channels, which are still attached.
    // The sensor is put at the front, and the number shown for it is 1.
    hardware->mUnconnectedSensors.prepend(sensor.get());
    EXPECT_EQ(sensor->GetUniqueChannelIDString(sensor->GetMeasurement(2)), QStringLiteral("Not connected 1"));
    EXPECT_FALSE(sensor->IsUniqueChannelIDStringATitle(nullptr));
    // The list belongs to the shared hardware object and holds a plain pointer, while the sensor
    // is a local of this test, so it must come out before the sensor is destroyed.
    hardware->mUnconnectedSensors.removeAll(sensor.get());
}

} // namespace
