/*
 * Lets a test describe an old workbook in memory, has the engine convert it, and hands back the
 * outcome either as elements of the written main XML or as data sets of the repository. SetUp puts
 * the catalogue and its texts in place before the base class setup, then creates the writer that
 * holds the workbook. A test fills the writer's document, sensors and measurements and calls
 * Convert. After that it reads the XML through Section and Source, or calls Reopen before Sets or
 * ComputedSets. Calls that reach the manager or the repository run on the engine thread.
 */
#pragma once

// Workbook folders of the zipped older format converted by the real workbook
// manager on a started engine, and the converted experiment opened again.
#include "Workbook/WorkbookEngineFixture.h"

#include "DomChildren.h"
#include "HardwareCatalogueFolder.h"
#include "ZippedWorkbookWriter.h"

#include "Converters/OTK2ExperimentConvert.h"
#include "DataSets/IDataInfo.h"
#include "DataSets/IDataRead.h"
#include "Repository/IRepository.h"
#include "Sources/IDataMeasurement.h"

#include <QDomDocument>
#include <QElapsedTimer>
#include <QThread>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Otk2Testing {

using OstranaTest::JsonValue;
using OstranaTest::ZippedWorkbookWriter;
using W = OstranaTest::ZippedWorkbookWriter;

// Sensors 7 (temperature in °C, the base unit), 21013 (a counter), 1131 and
// 23013 (rotary), 23012, 23003, 23005 and 23007 (timers); group 20 lists
// 23001 to 23004 (WithPhotogateInGroup adds 23005).
inline const char* const kCatalogue = R"(<Datasheets>
<Sensors>
  <Sensor ID="7" Tag="TempTag"><Measurement ID="1" NameTag="Temp" UnitType="degC"/></Sensor>
  <Sensor ID="21013" Tag="CountTag"><Measurement ID="0" NameTag="Counts"/><Measurement ID="1" NameTag="Rate"/><Measurement ID="2" NameTag="Total"/></Sensor>
  <Sensor ID="1131" Tag="RotaryTag"><Measurement ID="1" NameTag="Angle"/></Sensor>
  <Sensor ID="23012" Tag="TimerTag"><Measurement ID="1" NameTag="Gate"/></Sensor>
  <Sensor ID="23013" Tag="TimerTag"><Measurement ID="1" NameTag="Angle"/></Sensor>
  <Sensor ID="23003" Tag="TimerTag"><Measurement ID="1" NameTag="Gate"/></Sensor>
  <Sensor ID="23005" Tag="TimerTag"><Measurement ID="0" NameTag="Photogate Time"/></Sensor>
  <Sensor ID="23007" Tag="TimerTag"><Measurement ID="1" NameTag="Gate"/></Sensor>
</Sensors>
<SensorGroups><Group ID="20" SensorIDs="%GROUP%"/></SensorGroups>
<GenericMeasurements><Measurement ID="1" Tag="Time" UnitGroup="S"/><Measurement ID="3" Tag="Temperature" UnitGroup="T"/></GenericMeasurements>
<Units>
  <UnitGroup ID="1" Tag="S"><Unit ID="0" Tag="s" Scale="1"/></UnitGroup>
  <UnitGroup ID="15" Tag="T"><Unit ID="0" Tag="degC" Scale="1"/><Unit ID="1" Tag="degF" Scale="1.8" Offset="32"/></UnitGroup>
</Units>
</Datasheets>)";

// Pairs tags of kCatalogue with the texts shown for them, so TempTag reads Temperature and degC
// reads °C.
inline const char* const kStrings = "[SensorStrings]\nTempTag=Temperature\nCountTag=Counter\nRotaryTag=Rotary\n"
                                    "TimerTag=Timer\n[UnitStrings]\ns=s\ndegC=\u00B0C\ndegF=\u00B0F\n";

// Unit ids of the zipped format's numbering.
constexpr int kDegreesC = 6912;
constexpr int kDegreesF = 6913;

// One data set as the opened repository holds it.
struct OpenedSet
{
    QString name;
    unsigned int run = 0;
    std::vector<std::pair<double, double>> values;
};

class WorkbookConvertOTK2Test : public WorkbookEngineTest
{
protected:
    void SetUp() override
    {
        // Reset here and again in TearDown, so that one test's catalogue is not carried into the
        // next.
        OstranaTest::HardwareCatalogueFolder::Reset();
        mCatalogueXml = CatalogueXml();
        ASSERT_TRUE(OstraTest::WriteFile(mResources.path() + QStringLiteral("/Sensors/DatasheetStrings_enu.txt"),
                                         QByteArray(Strings())));
        WorkbookEngineTest::SetUp();
        mWriter = std::make_unique<ZippedWorkbookWriter>(mFolder);
    }
    void TearDown() override
    {
        mWriter.reset();
        WorkbookEngineTest::TearDown();
        OstranaTest::HardwareCatalogueFolder::Reset();
    }
    // Called from SetUp and not from a constructor, so an override in a derived fixture takes
    // effect. The placeholder becomes 23001-23004, a range that leaves 23005 out of the group.
    virtual QByteArray CatalogueXml() const { return QByteArray(kCatalogue).replace("%GROUP%", "23001-23004"); }
    virtual const char* Strings() const { return kStrings; }

    ZippedWorkbookWriter& Writer() { return *mWriter; }
    JsonValue& Document() { return mWriter->experiment; }
    // The document's "measurementList", made with the handler's two default entries.
    JsonValue& Measurements()
    {
        // The list is made at the first use and then returned as it is, so pushes add up over
        // several calls. The two default entries take positions 0 and 1, which makes the first
        // measurement a test pushes number 2.
        JsonValue& list = Document()["measurementList"];
        if (list.GetKind() != JsonValue::Kind::Array)
            list = JsonValue::Array({W::TimeEntry(), W::IndexEntry()});
        return list;
    }
    JsonValue& Sensors()
    {
        JsonValue& list = Document()["sensorList"];
        if (list.GetKind() != JsonValue::Kind::Array)
            list = JsonValue::Array();
        return list;
    }

    // Writes the folder and converts it; look, when given, sees the converter
    // after the conversion (on the data-engine thread) before it is deleted.
    bool Convert(const std::function<void(OTK2ExperimentConvert&)>& look = {})
    {
        EXPECT_TRUE(mWriter->Write());
        bool result = false;
        EXPECT_TRUE(RunOnEngine(
            [&] {
                // The manager's own call does not hand out its converter, so a look needs one that
                // is made here. Both ways use the same archive name and version text.
                if (!look) {
                    result = mManager->ConvertOTK2Experiment("lab.otk2", "2.1");
                    return;
                }
                OTK2ExperimentConvert converter(mManager.get(), QStringLiteral("2.1"));
                result = mManager->ConvertOTKxExperiment(&converter, "lab.otk2");
                // Runs whether or not the conversion succeeded, so look must not take a complete
                // result for granted.
                look(converter);
            },
            60000));
        return result;
    }
    QDomElement Section(const QString& name)
    {
        // The XML is parsed afresh on each call and so shows the latest conversion. The member
        // keeps the tree around the returned element; the next call puts a new one in its place.
        mDocument = QDomDocument();
        EXPECT_TRUE(mDocument.setContent(MainXml()));
        return mDocument.documentElement().firstChildElement(name);
    }
    // The converted data sources by name.
    std::vector<QDomElement> Sources()
    {
        std::vector<QDomElement> sources;
        for (const QDomElement& e : ChildElements(Section(QStringLiteral("DataRepository")), QStringLiteral("DataSource")))
            sources.push_back(e);
        return sources;
    }
    QDomElement Source(const QString& name)
    {
        // The first match wins, and a null element stands for a name that is not among the
        // converted sources.
        for (const QDomElement& e : Sources())
            if (e.attribute(QStringLiteral("MeasurementName")) == name)
                return e;
        return QDomElement();
    }
    bool Reopen()
    {
        bool read = false;
        EXPECT_TRUE(RunOnEngine([&] { read = mManager->ReloadExperimentXML(true); }, 60000));
        return read;
    }
    // Every set of the opened measurement with that id, in the repository's order.
    std::vector<OpenedSet> Sets(const ExperimentUID& id)
    {
        std::vector<OpenedSet> sets;
        EXPECT_TRUE(RunOnEngine([&] {
            ZData::IDataMeasurement* measurement = ZData::Repository()->GetDataMeasurement(id);
            if (!measurement)
                return;
            QList<ExperimentUID> ids;
            // An id the repository does not know gives an empty result. A set without a reader is
            // passed over below, so an index into the result can differ from the place in this id
            // list.
            measurement->GetDataSetIDList(ids, ZData::DataSetFilter::NormalSets);
            for (const ExperimentUID& set : ids) {
                ZData::IDataInfo* info = measurement->GetDataInfo(set);
                ZData::IDataRead* read = info ? info->GetDataRead() : nullptr;
                if (!read)
                    continue;
                OpenedSet opened;
                opened.name = info->GetName();
                opened.run = info->GetDataGroupNumber();
                for (unsigned int i = 0; i < read->GetDataSize(); ++i) {
                    ZDataValue x, y;
                    read->GetIndependentValueAtIndex(i, x);
                    read->GetDataAtIndex(i, y);
                    opened.values.emplace_back(x.GetValue(), y.GetValue());
                }
                sets.push_back(opened);
            }
        }));
        return sets;
    }
    // The sets a calculation computes once opened, waited for.
    std::vector<OpenedSet> ComputedSets(const ExperimentUID& id, size_t values)
    {
        QElapsedTimer timer;
        timer.start();
        std::vector<OpenedSet> sets;
        // Computing goes on after the opening, so the sets are asked for again every 20 ms, with
        // the engine left free in between. Only the length of the first set is waited for. After a
        // minute without enough values the last state is returned, and it is up to the caller's
        // checks to fail.
        while (timer.elapsed() < 60000) {
            sets = Sets(id);
            if (!sets.empty() && sets[0].values.size() >= values)
                break;
            QThread::msleep(20);
        }
        return sets;
    }
    QString ConfigFile(const QString& name) const { return Config() + name; }

    std::unique_ptr<ZippedWorkbookWriter> mWriter;
    QDomDocument mDocument;
};

} // namespace Otk2Testing
