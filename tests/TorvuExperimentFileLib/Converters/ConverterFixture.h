#pragma once

#include "../../TorvuDataRepositoryLib/Storage/StagingFolder.h"
#include "FakeConversionHelper.h"
#include "HardwareCatalogueFolder.h"
#include "OtkFileWriter.h"

#include "Converters/OTKExperimentConvert.h"
#include "ImportModel/Interface.h"
#include "RecordFile/ZDataValueImport.h"

#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace ConverterTesting {

// Timers, their probes and the two-input adapter, a temperature sensor with a
// constant, and the unit tags the sensors name.
inline const char* kCatalogue = R"(<Datasheets>
<Sensors>
  <Sensor ID="7" Tag="TempTag">
    <Measurement ID="1" NameTag="Temp" UnitType="degC" Type="RawAnalog" DataSize="2"/>
    <Measurement ID="100" NameTag="Offset" JXVarName="k" Value="2.5"/>
  </Sensor>
  <Sensor ID="1129" Tag="AdapterTag" NumInputs="2"><Measurement ID="1" NameTag="State"/></Sensor>
  <Sensor ID="22128" Tag="GateTag"><Measurement ID="1" NameTag="Gate"/></Sensor>
  <Sensor ID="22133" Tag="PadTag"><Measurement ID="1" NameTag="Pad"/></Sensor>
  <Sensor ID="23001" Tag="TimerTag"><Measurement ID="1" NameTag="T1"/><Measurement ID="100" NameTag="Flag" JXVarName="d" Value="0.05"/></Sensor>
  <Sensor ID="23002" Tag="TimerTag"><Measurement ID="1" NameTag="T1"/><Measurement ID="2" NameTag="T2"/><Measurement ID="100" NameTag="Flag" JXVarName="d" Value="0.05"/></Sensor>
  <Sensor ID="23003" Tag="TimerTag"><Measurement ID="1" NameTag="T1"/><Measurement ID="2" NameTag="T2"/></Sensor>
  <Sensor ID="23004" Tag="TimerTag"><Measurement ID="1" NameTag="T1"/></Sensor>
  <Sensor ID="23005" Tag="TimerTag"><Measurement ID="1" NameTag="T1"/></Sensor>
  <Sensor ID="23006" Tag="TimerTag"><Measurement ID="1" NameTag="T1"/><Measurement ID="100" NameTag="Flag" JXVarName="d" Value="0.05"/></Sensor>
  <Sensor ID="23007" Tag="TimerTag"><Measurement ID="1" NameTag="T1"/><Measurement ID="100" NameTag="A" JXVarName="a" Value="1"/><Measurement ID="101" NameTag="B" JXVarName="b" Value="2"/></Sensor>
  <Sensor ID="23008" Tag="TimerTag"><Measurement ID="1" NameTag="T1"/></Sensor>
  <Sensor ID="23010" Tag="TimerTag"><Measurement ID="1" NameTag="T1"/><Measurement ID="100" NameTag="Flag" JXVarName="d" Value="0.05"/></Sensor>
  <Sensor ID="23011" Tag="TimerTag"><Measurement ID="1" NameTag="T1"/></Sensor>
</Sensors>
<GenericMeasurements><Measurement ID="1" Tag="Time" UnitGroup="S"/><Measurement ID="3" Tag="Temperature" UnitGroup="T"/></GenericMeasurements>
<Units>
  <UnitGroup ID="1" Tag="S"><Unit ID="0" Tag="s"/></UnitGroup>
  <UnitGroup ID="15" Tag="T"><Unit ID="0" Tag="degC"/><Unit ID="1" Tag="degF"/></UnitGroup>
</Units>
</Datasheets>)";

inline const char* kStrings = "[SensorStrings]\nTempTag=Temperature\nAdapterTag=Adapter\nGateTag=Gate\nPadTag=Pad\n"
                              "TimerTag=Timer\n[UnitStrings]\ns=s\ndegC=\u00B0C\ndegF=\u00B0F\n";

// One serialized value per item: its length, then the value's buffer form.
inline QByteArray ValueBlock(const std::vector<double>& values)
{
    QByteArray block;
    for (double v : values) {
        ZDataValueImport value;
        value.mValue = v;
        value.mAttributes = ZDataValueImport::kHasValue;
        unsigned char buffer[64];
        const int size = value.SaveToBuffer(buffer, sizeof buffer);
        block += OtkFileWriter::U32(std::uint32_t(size));
        block += QByteArray(reinterpret_cast<const char*>(buffer), size);
    }
    return block;
}

inline OtkFileWriter SensorCompartment(int compartmentId, int sensorId, double period = -1.0)
{
    OtkFileWriter w;
    w.Int(0, compartmentId).Int(1, sensorId);
    if (period > 0)
        w.Double(2, period);
    return w;
}

inline OtkFileWriter TimerCompartment(int type, int compartmentId, const std::vector<double>& params = {})
{
    OtkFileWriter w;
    w.Int(0, type).Int(1, compartmentId);
    for (double p : params)
        w.Double(2, p);
    return w;
}

// A run description: number, fixed interval or none, optional name.
inline OtkFileWriter RunDescription(unsigned number, double interval, const QString& name = QString())
{
    OtkFileWriter w;
    w.UInt(0, number).Bool(7, interval > 0 ? 1 : 0).DataValue(8, ZDataValueImport::kHasValue, interval, QString());
    if (!name.isNull())
        w.Text(4, name);
    return w;
}

inline OtkFileWriter DataList(const std::vector<std::vector<double>>& blocks)
{
    unsigned count = 0;
    for (const auto& b : blocks)
        count += unsigned(b.size());
    OtkFileWriter w;
    w.UInt(1, count);
    for (const auto& b : blocks)
        w.Bytes(3, ValueBlock(b), true);
    return w;
}

struct RunSpec
{
    unsigned number;
    double interval;
    std::vector<std::vector<double>> blocks;
    QString name;
};

// A measurement: record 0 text, scope, name and runs in its data part.
inline OtkFileWriter Measurement(const QString& variable, int scope, const QString& name, const std::vector<RunSpec>& runs,
                                 bool text = false)
{
    OtkFileWriter general;
    general.Text(0, name).UInt(7, unsigned(runs.size()));
    if (text)
        general.Bool(14, 1);
    for (const RunSpec& r : runs)
        general.Child(8, RunDescription(r.number, r.interval, r.name));
    OtkFileWriter data;
    data.Int(3, int(runs.size())).Child(2, general);
    for (const RunSpec& r : runs)
        data.Child(4, DataList(r.blocks));
    OtkFileWriter m;
    m.Text(0, variable).Int(1, scope).Child(4, data);
    return m;
}

inline OtkFileWriter SamplingRoot(OtkFileWriter options)
{
    OtkFileWriter workbook;
    workbook.Child(2, options);
    OtkFileWriter workspace;
    workspace.Child(1, workbook);
    return workspace;
}

// A file of the parts given, and the sections of one conversion in the
// workbook manager's order.
class ConverterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        OstranaTest::HardwareCatalogueFolder::Load();
        ImportHelper::Reset();
    }
    void TearDown() override { ImportHelper::Reset(); }

    QString Write(const QByteArray& bytes)
    {
        const QString path = mDir.path() + QStringLiteral("/file%1.otk").arg(++mFiles);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    std::unique_ptr<OTKExperimentConvert> Converter(const QString& path)
    {
        auto converter = std::make_unique<OTKExperimentConvert>(&mHelper, QStringLiteral("9.9"), mPages);
        mLoaded = converter->PrepareForConversion(path);
        return converter;
    }

    QDomElement Section(const QString& tag)
    {
        QDomElement section = mDocument.createElement(tag);
        mDocument.documentElement().appendChild(section);
        return section;
    }

    // Header, Hardware, DataRepository, CalculationManager, ExperimentControl.
    void Convert(OTKExperimentConvert& c)
    {
        mDocument = QDomDocument();
        mDocument.appendChild(mDocument.createElement(QStringLiteral("OstraExperiment")));
        QDomElement header = Section("Header");
        c.ImportHeader(header);
        QDomElement hardware = Section("Hardware");
        c.ImportHardware(hardware);
        QDomElement repository = Section("DataRepository");
        c.ImportDataRepository(repository);
        QDomElement calculations = Section("CalculationManager");
        c.ImportDataCalculations(calculations);
        QDomElement control = Section("ExperimentControl");
        c.ImportExperimentControl(control);
        QDomElement workbook = Section("Workbook");
        c.ImportWorkspace(workbook);
    }

    QDomElement Get(const QString& tag) const { return mDocument.documentElement().firstChildElement(tag); }

    OstranaTest::HardwareCatalogueFolder mCatalogue{QString::fromUtf8(kCatalogue), {{"enu", QString::fromUtf8(kStrings)}}};
    StagingFolder mStaging;
    QTemporaryDir mDir;
    int mFiles = 0;
    OstranaTest::FakeConversionHelper mHelper;
    rapidjson::Document mPages;
    QDomDocument mDocument;
    bool mLoaded = false;
};

} // namespace ConverterTesting
