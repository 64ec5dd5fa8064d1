/*
 * Checks how the experiment control reads its settings from an XML section and writes them back.
 * Open turns a DOM element into settings objects held by the control, and Save fills an element
 * made by the caller, so the round trip compares the two elements as text. GetCurrentRecordingMode
 * takes the section itself and works without a prior Open. The other tests cover a section with no
 * settings, which must leave the control as it was, and a mode outside the enum, which must still
 * be saved in a recognisable form.
 */
#include "ExperimentControl/ZExperimentControl.h"
#include "Settings/ZExperimentSettings.h"

#include <QDomDocument>
#include <QTextStream>

#include <gtest/gtest.h>

namespace {

using ExperimentControls::ZExperimentControl;
using ExperimentControls::ZExperimentSettings;

// The section as the import model writes it: two settings, conditions of its
// own, one sensor at 50 Hz.
const char* kImportedSection =
    "<ExperimentControl>"
    "<ExperimentSettingsCollection ActiveSettingsId=\"1\">"
    "<ExperimentSettings SettingsId=\"1\">"
    "<RecordingMode Value=\"Manual\"/>"
    "<CommonSamplingRate Value=\"0.05\" Units=\"256\"/>"
    "<UseCommonSamplingRate Value=\"1\"/>"
    "<ToolMode Value=\"Record\"/>"
    "<StartStopConditions>"
    "<StartCondition Active=\"1\" Behavior=\"IsAbove\" DataSourceID=\"{5a0e7d36-7ac4-4a53-9c5d-3d5a2f1e0b11}\""
    " KeepPreTriggeredData=\"1\" OneShot=\"1\" FrameMode=\"0\" UseHardwareConditionTriggering=\"0\">"
    "<ValueThreshold Value=\"2\" Attribute=\"1\" Units=\"0\"/>"
    "<ValueOffset Value=\"0\" Attribute=\"1\" Units=\"0\"/>"
    "<PreTriggerLength Value=\"0.5\" Attribute=\"1\" Units=\"256\"/>"
    "<PostTriggerLength Value=\"0\" Attribute=\"1\" Units=\"256\"/>"
    "<SamplingRate Value=\"0\" Attribute=\"1\" Units=\"0\"/>"
    "</StartCondition>"
    "<StopCondition Active=\"0\" Behavior=\"None\" DataSourceID=\"{00000000-0000-0000-0000-000000000000}\""
    " KeepPreTriggeredData=\"0\" OneShot=\"0\" FrameMode=\"0\" UseHardwareConditionTriggering=\"0\">"
    "<ValueThreshold Value=\"0\" Attribute=\"1\" Units=\"0\"/>"
    "<ValueOffset Value=\"0\" Attribute=\"1\" Units=\"0\"/>"
    "<PreTriggerLength Value=\"0\" Attribute=\"1\" Units=\"256\"/>"
    "<PostTriggerLength Value=\"0\" Attribute=\"1\" Units=\"256\"/>"
    "<SamplingRate Value=\"0\" Attribute=\"1\" Units=\"0\"/>"
    "</StopCondition>"
    "</StartStopConditions>"
    "<SensorSettingsCollection>"
    "<SensorSettings SamplingRate=\"50\" Units=\"7936\" TrueSamplingRate=\"50\" TrueUnits=\"7936\""
    " SensorUid=\"{1b2c3d4e-0000-4000-8000-000000000001}\"/>"
    "</SensorSettingsCollection>"
    "<ActiveSensorSettings SensorUid=\"{1b2c3d4e-0000-4000-8000-000000000001}\"/>"
    "</ExperimentSettings>"
    "<ExperimentSettings SettingsId=\"2\">"
    "<RecordingMode Value=\"Continuous\"/>"
    "<UseCommonSamplingRate Value=\"0\"/>"
    "<ToolMode Value=\"Record\"/>"
    "<StartStopConditions>"
    "<StartCondition Active=\"0\" Behavior=\"None\" DataSourceID=\"{00000000-0000-0000-0000-000000000000}\""
    " KeepPreTriggeredData=\"0\" OneShot=\"0\" FrameMode=\"0\" UseHardwareConditionTriggering=\"0\">"
    "<ValueThreshold Value=\"0\" Attribute=\"1\" Units=\"0\"/>"
    "<ValueOffset Value=\"0\" Attribute=\"1\" Units=\"0\"/>"
    "<PreTriggerLength Value=\"0\" Attribute=\"1\" Units=\"256\"/>"
    "<PostTriggerLength Value=\"0\" Attribute=\"1\" Units=\"256\"/>"
    "<SamplingRate Value=\"0\" Attribute=\"1\" Units=\"0\"/>"
    "</StartCondition>"
    "<StopCondition Active=\"0\" Behavior=\"None\" DataSourceID=\"{00000000-0000-0000-0000-000000000000}\""
    " KeepPreTriggeredData=\"0\" OneShot=\"0\" FrameMode=\"0\" UseHardwareConditionTriggering=\"0\">"
    "<ValueThreshold Value=\"0\" Attribute=\"1\" Units=\"0\"/>"
    "<ValueOffset Value=\"0\" Attribute=\"1\" Units=\"0\"/>"
    "<PreTriggerLength Value=\"0\" Attribute=\"1\" Units=\"256\"/>"
    "<PostTriggerLength Value=\"0\" Attribute=\"1\" Units=\"256\"/>"
    "<SamplingRate Value=\"0\" Attribute=\"1\" Units=\"0\"/>"
    "</StopCondition>"
    "</StartStopConditions>"
    "<SensorSettingsCollection/>"
    "<ActiveSensorSettings SensorUid=\"{00000000-0000-0000-0000-000000000000}\"/>"
    "</ExperimentSettings>"
    "</ExperimentSettingsCollection>"
    "</ExperimentControl>";

// Serialises an element for comparison. An indent of -1 makes Qt add no line breaks or spaces, so
// a difference between two results comes from tags, attributes or values and not from layout.
QString Text(const QDomElement& element)
{
    QString text;
    QTextStream stream(&text);
    element.save(stream, -1);
    return text;
}

// Settings 1 is the active one and carries distinctive values, while settings 2 is nearly empty,
// so data landing in the wrong object shows up. The common rate of 0.05 s equals 20 Hz and the
// sensor has 50 Hz, which keeps these two rates apart as well.
TEST(ExperimentSectionTest, TheImportedSectionOpensIntoTheSameSettingsAndSavesBackUnchanged)
{
    QDomDocument source;
    ASSERT_TRUE(source.setContent(QString::fromLatin1(kImportedSection)));
    QDomElement section = source.documentElement();
    ZExperimentControl control;
    // Asked before Open, when the control holds no settings from the section yet, so the mode has
    // to come from the XML: ActiveSettingsId 1 leads to the settings whose RecordingMode is
    // Manual.
    EXPECT_EQ(control.GetCurrentRecordingMode(section), ZData::RecordingMode::Manual);
    ASSERT_TRUE(control.Open(section));

    // The getter returns the interface type, and the cast gives access to members of the concrete
    // class. It is unchecked, so the null test below must be fatal before the pointer is used.
    auto* settings = static_cast<ZExperimentSettings*>(control.GetCurrentSettings());
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->GetSettingsID(), 1u);
    EXPECT_EQ(settings->GetRecordingMode(), ZData::RecordingMode::Manual);
    EXPECT_TRUE(settings->GetUseCommonSamplingRate());
    EXPECT_DOUBLE_EQ(settings->GetCommonSamplingRate().GetValue(), 0.05);
    // The unit is stored as a number in the XML; the 256 written beside 0.05 has to come back as
    // seconds.
    EXPECT_EQ(settings->GetCommonSamplingRate().GetUnit(), ZData::UnitType::Seconds);
    Conditions::ICondition* start = settings->GetStartCondition();
    EXPECT_TRUE(start->GetActive());
    EXPECT_EQ(start->GetBehavior(), ZData::TriggerMode::IsAbove);
    EXPECT_DOUBLE_EQ(start->GetValueThreshold().GetValue(), 2.0);
    EXPECT_TRUE(start->GetKeepPreTriggeredData());
    EXPECT_DOUBLE_EQ(start->GetDataLength().mPreTrigger.GetValue(), 0.5);
    const ExperimentUID sensor(QStringLiteral("{1b2c3d4e-0000-4000-8000-000000000001}"));
    // An empty collection must end the test here, because the next line dereferences the entry it
    // looks up.
    ASSERT_EQ(settings->GetSensorSettings().size(), 1);
    EXPECT_DOUBLE_EQ(settings->GetSensorSettings().value(sensor)->GetSamplingRate().GetValue(), 50.0);
    EXPECT_EQ(settings->GetActiveSensor(), sensor);
    // Settings 2 is not active and is fetched by its id. Its flag is 0 where settings 1 has 1,
    // which shows that the inactive settings were loaded too and kept their own values.
    EXPECT_FALSE(static_cast<ZExperimentSettings*>(control.GetSettings(2))->GetUseCommonSamplingRate());

    QDomDocument saved;
    // The caller creates the root, and its tag is part of the compared text, so the name must
    // match the root of the source section.
    QDomElement out = saved.createElement(QStringLiteral("ExperimentControl"));
    saved.appendChild(out);
    ASSERT_TRUE(control.Save(out));
    // Equal text means that child order and number formatting survive too: 0.05 must not become
    // 0.050. Settings 2 has no CommonSamplingRate element in the source, so Save must not add one
    // there.
    EXPECT_EQ(Text(out), Text(section));
}

TEST(ExperimentSectionTest, ASectionWithoutSettingsIsRefused)
{
    QDomDocument source;
    ASSERT_TRUE(source.setContent(QStringLiteral("<ExperimentControl/>")));
    QDomElement section = source.documentElement();
    ZExperimentControl control;
    // Gives the control a current settings object first, with an id that the section could not
    // supply, so that a failed Open can be seen to leave it in place.
    control.CreateSettings(4, true);
    EXPECT_FALSE(control.Open(section));
    ASSERT_NE(control.GetCurrentSettings(), nullptr);
    EXPECT_EQ(control.GetCurrentSettings()->GetSettingsID(), 4u);
    // The section passed in decides the answer: it names no settings, so the mode is None even
    // though the control still holds settings 4.
    EXPECT_EQ(control.GetCurrentRecordingMode(section), ZData::RecordingMode::None);
}


TEST(ExperimentSectionTest, ABadRecordingModeIsWrittenAsSuch)
{
    ZExperimentControl control;
    control.CreateSettings(1, true);
    // Casts a number that stands for no valid mode, to reach the branch of Save that has no name
    // to write.
    control.GetCurrentSettings()->SetRecordingMode(ZData::RecordingMode::Enum(9));
    QDomDocument saved;
    QDomElement out = saved.createElement(QStringLiteral("ExperimentControl"));
    saved.appendChild(out);
    // The bad mode does not make Save fail; it shows only in the written attribute.
    ASSERT_TRUE(control.Save(out));
    // Walks from the root to the collection, then to its first settings, then to RecordingMode by
    // name. Only one settings object was created, so the first is the right one. If a step finds
    // nothing, Qt returns a null element whose attribute is an empty string, and the comparison
    // fails without a crash.
    EXPECT_EQ(out.firstChildElement().firstChildElement().firstChildElement(QStringLiteral("RecordingMode"))
                  .attribute(QStringLiteral("Value")),
              QStringLiteral("***Bad value***"));
}

} // namespace
