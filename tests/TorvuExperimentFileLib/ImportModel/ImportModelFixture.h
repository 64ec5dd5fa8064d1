#pragma once

#include "../../TorvuDataRepositoryLib/Storage/StagingFolder.h"
#include "HardwareCatalogueFolder.h"

#include "ImportModel/ExperimentControl.h"
#include "ImportModel/Interface.h"

#include <QDomDocument>
#include <QDomElement>
#include <QStringList>

#include <gtest/gtest.h>

namespace ImportModelTesting {

// What the import model reads of the catalogue: a digital sensor with four
// inputs that zeroes on read, an internal measurement, constants (ids from 100
// on), the custom timer sensor, the on-board sensors of group 22, the
// interfaces that carry outputs (one channel name with a place marker) and
// output datasheets with and without a voltage limit.
inline const char* kCatalogue = R"(<Datasheets>
<Sensors>
  <Sensor ID="7" Tag="TempTag">
    <Measurement ID="1" NameTag="Temp" UnitType="degC" Type="RawAnalog" DataSize="2"/>
    <Measurement ID="2" NameTag="RawTemp" Internal="1" Type="RawAnalog" DataSize="2"/>
    <Measurement ID="100" NameTag="Offset" JXVarName="k" Value="2.5"/>
  </Sensor>
  <Sensor ID="40" Tag="GateTag" NumInputs="4" ZeroOnRead="1"><Measurement ID="1" NameTag="State"/></Sensor>
  <Sensor ID="41" Tag="SingleTag" NumInputs="1"><Measurement ID="1" NameTag="Single"/></Sensor>
  <Sensor ID="1131" Tag="RotaryTag"/>
  <Sensor ID="21131" Tag="WheelTag"/>
  <Sensor ID="21000" Tag="TimerTag"/>
  <Sensor ID="2012" Tag="LightTag"><Measurement ID="1" NameTag="Light"/></Sensor>
  <Sensor ID="2013" Tag="SoundTag"><Measurement ID="1" NameTag="Sound"/></Sensor>
  <Sensor ID="2014" Tag="TiltTag"><Measurement ID="1" NameTag="Tilt"/></Sensor>
  <Sensor ID="2015" Tag="CompassTag"><Measurement ID="1" NameTag="Heading"/></Sensor>
</Sensors>
<SensorGroups><Group ID="22" SensorIDs="2012-2015"/></SensorGroups>
<GenericMeasurements>
  <Measurement ID="1" Tag="Time" UnitGroup="S"/>
  <Measurement ID="3" Tag="Temperature" UnitGroup="T"/>
</GenericMeasurements>
<Units>
  <UnitGroup ID="1" Tag="S"><Unit ID="0" Tag="s"/></UnitGroup>
  <UnitGroup ID="15" Tag="T"><Unit ID="0" Tag="degC"/><Unit ID="1" Tag="degF"/></UnitGroup>
</Units>
<Interfaces>
  <Interface ID="9"><Channel ID="7" NameTag="PortTag"/><Channel ID="9" NameTag="KiralOutTag"/></Interface>
  <Interface ID="13"><Channel ID="35" NameTag="QuentaOutTag"/><Channel ID="36" NameTag="QuentaOutTag"/>
    <Channel ID="37" NameTag="QuentaOutTag"/></Interface>
  <Interface ID="22"><Channel ID="8" NameTag="HaldaOutTag"/></Interface>
</Interfaces>
<Outputs>
  <Output ID="4"><VoltageLimit Default="6" Min="-6"/></Output>
  <Output ID="1"><VoltageLimit Min="-10" Max="10"/></Output>
  <Output ID="2"><VoltageLimit Max="10"/></Output>
  <Output ID="6"><Frequency Default="3"/></Output>
</Outputs>
</Datasheets>)";

inline const char* kStrings = "[SensorStrings]\nTempTag=Temperature\nGateTag=Photogate\nSingleTag=Switch\n"
                              "RotaryTag=Rotary\nWheelTag=Wheel\nTimerTag=Timer\nLightTag=Light\nSoundTag=Sound\n"
                              "TiltTag=Tilt\nCompassTag=Compass\nKiralOutTag=Kiral output\n"
                              "QuentaOutTag=Output %1\nHaldaOutTag=Halda output\n"
                              "[UnitStrings]\ns=s\ndegC=\u00B0C\ndegF=\u00B0F\n"
                              "[GenericMeasurementStrings]\nTime=Time\nTemperature=Temperature\n";

// One line of XML with each element's attributes sorted by name: the DOM keeps
// attributes in a hash, so their written order is not the order they were set in.
inline QString Canonical(const QDomElement& element)
{
    QStringList attributes;
    const QDomNamedNodeMap map = element.attributes();
    for (int i = 0; i < map.count(); ++i) {
        const QDomAttr attribute = map.item(i).toAttr();
        attributes << attribute.name() + "=\"" + attribute.value() + "\"";
    }
    attributes.sort();
    QString text = "<" + element.tagName();
    if (!attributes.isEmpty())
        text += " " + attributes.join(' ');
    QString children;
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
        children += Canonical(child);
    return children.isEmpty() ? text + "/>" : text + ">" + children + "</" + element.tagName() + ">";
}

inline QStringList AttributeNames(const QDomElement& element)
{
    QStringList names;
    const QDomNamedNodeMap map = element.attributes();
    for (int i = 0; i < map.count(); ++i)
        names << map.item(i).toAttr().name();
    names.sort();
    return names;
}

inline QStringList ChildTags(const QDomElement& element)
{
    QStringList tags;
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
        tags << child.tagName();
    return tags;
}

inline QStringList Sorted(QStringList list)
{
    list.sort();
    return list;
}

// A catalogue and a staging folder for each test; the model's shared period map starts empty.
class ImportModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        OstranaTest::HardwareCatalogueFolder::Load();
        ImportHelper::Reset();
    }
    void TearDown() override { ImportHelper::Reset(); }

    QDomElement Section(const QString& tag)
    {
        mDocument = QDomDocument();
        QDomElement section = mDocument.createElement(tag);
        mDocument.appendChild(section);
        return section;
    }

    OstranaTest::HardwareCatalogueFolder mCatalogue{QString::fromUtf8(kCatalogue),
                                                    {{"enu", QString::fromUtf8(kStrings)}}};
    StagingFolder mStaging;
    QDomDocument mDocument;
};

} // namespace ImportModelTesting
