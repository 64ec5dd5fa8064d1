#include "Catalogue/DatasheetManager.h"
#include "DataSheetImageBuilder.h"
#include "Datasheets/DataSheet.h"
#include "HardwareCatalogueFolder.h"
#include "LogCapture.h"

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using OstranaTest::DataSheetImageBuilder;
using OstranaTest::HardwareCatalogueFolder;

namespace {

DataSheetImageBuilder::Measurement Meas(const DataSheetImageBuilder& b, quint16 id, const QByteArray& name,
                                        const QByteArray& units, quint8 flags, quint8 display = 0)
{
    DataSheetImageBuilder::Measurement m;
    m.id = id;
    m.name = name;
    m.units = units;
    m.descriptor = b.Descriptor(3, DataSheetImageBuilder::U16(1), {0.1, -0.1, 1.7, 0});
    m.flags = flags;
    m.display = display;
    m.accuracy = 0.1;
    m.minimum = -0.1;
    m.maximum = 1.7;
    return m;
}

class RawImport : public ::testing::Test
{
protected:
    HardwareCatalogueFolder folder{"<Datasheets><Sensors/></Datasheets>"};
    DatasheetManager* catalogue = nullptr;
    DataSheetImageBuilder builder;
    void SetUp() override
    {
        HardwareCatalogueFolder::Load();
        catalogue = DatasheetManager::instance();
        builder.name = "Force (N) Sensor";
        builder.measurements = {
            Meas(builder, 1, "Force", "N", 0x01, 2),        // public, Graph
            Meas(builder, 2, "Force", "lb", 0x00, 2),       // same name: another unit
            Meas(builder, 3, "Force", "m/s", 0x00, 1),
            Meas(builder, 4, "Raw", "", 0x02 | 0x40, 1),    // internal
            Meas(builder, 5, "Temp", "\xB0" "C", 0x00, 0),  // Display None
            Meas(builder, 6, "Odd", "xyz", 0x00),
            Meas(builder, 7, "Caps", "M/S", 0x00),
        };
        builder.extRecords = {DataSheetImageBuilder::ShortNames(
            {{1, "F"}, {2, ""}, {3, ""}, {4, ""}, {5, "Temp"}, {6, ""}, {7, ""}})};
    }
    QDomElement Import(QDomDocument& doc, const QString& fileName = QString())
    {
        QDomElement sensor = doc.createElement("Sensor");
        doc.appendChild(sensor);
        EXPECT_TRUE(catalogue->ImportRawDS(fileName, builder.Build(), sensor));
        return sensor;
    }
};

} // namespace

TEST_F(RawImport, ReshapesAnImageIntoACatalogueElement)
{
    QDomDocument doc;
    const QDomElement sensor = Import(doc);
    EXPECT_EQ(sensor.attribute("Tag"), "ForceNSensor");
    EXPECT_TRUE(sensor.hasAttribute("FileName"));
    EXPECT_EQ(sensor.attribute("FileName"), "");
    EXPECT_EQ(sensor.attribute("IconID"), "0");
    EXPECT_FALSE(sensor.hasAttribute("Name"));
    EXPECT_EQ(sensor.attribute("ZeroOnRead"), "1");

    QList<QDomElement> m;
    for (QDomElement e = sensor.firstChildElement("Measurement"); !e.isNull(); e = e.nextSiblingElement("Measurement"))
        m.append(e);
    ASSERT_EQ(m.size(), 7);
    EXPECT_EQ(m[0].attribute("Visible"), "1");
    EXPECT_FALSE(m[0].hasAttribute("InternalUnit"));
    EXPECT_EQ(m[0].attribute("Display"), "Graph");
    EXPECT_TRUE(m[0].hasAttribute("SymbolTag"));
    EXPECT_EQ(m[0].attribute("SymbolTag"), "");
    EXPECT_EQ(m[0].attribute("NameTag"), "Force");
    EXPECT_EQ(m[0].attribute("UnitType"), "N");
    EXPECT_FALSE(m[0].hasAttribute("Name"));
    EXPECT_FALSE(m[0].hasAttribute("Units"));
    EXPECT_EQ(m[0].attribute("VisibleSds"), "1");
    EXPECT_FALSE(m[0].hasAttribute("Internal"));
    EXPECT_EQ(m[0].attribute("Accuracy").toDouble(), 0.1);
    EXPECT_EQ(m[0].attribute("Minimum").toDouble(), -0.1);
    EXPECT_EQ(m[0].attribute("Maximum").toDouble(), 1.7);
    EXPECT_EQ(m[0].attribute("Params"), "0.1,-0.1,1.7,0");

    for (int i : {1, 2}) {
        EXPECT_EQ(m[i].attribute("InternalUnit"), "1") << i;
        EXPECT_FALSE(m[i].hasAttribute("Visible")) << i;
        EXPECT_FALSE(m[i].hasAttribute("Display")) << i;
        EXPECT_FALSE(m[i].hasAttribute("SymbolTag")) << i;
    }
    EXPECT_EQ(m[1].attribute("UnitType"), "lbs");
    EXPECT_EQ(m[2].attribute("UnitType"), "mps");
    EXPECT_EQ(m[3].attribute("Internal"), "1");
    EXPECT_FALSE(m[3].hasAttribute("Visible") || m[3].hasAttribute("InternalUnit"));
    EXPECT_EQ(m[3].attribute("UnitType"), "Unitless");
    EXPECT_EQ(m[3].attribute("ZeroOnRead"), "1");
    EXPECT_EQ(m[4].attribute("UnitType"), "DegC");
    EXPECT_FALSE(m[4].hasAttribute("Display"));
    EXPECT_FALSE(m[4].hasAttribute("ShortNameTag"));
    EXPECT_EQ(m[5].attribute("UnitType"), "?? xyz ??");
    EXPECT_EQ(m[6].attribute("UnitType"), "mps");
}

TEST_F(RawImport, KeepsTheFileNameOnly)
{
    QDomDocument doc;
    EXPECT_EQ(Import(doc, "/some/folder/force.sds").attribute("FileName"), "force.sds");
}

TEST_F(RawImport, BadImagesFailWithALogLine)
{
    QByteArray image = builder.Build();
    image[30] = static_cast<char>(image[30] ^ 0x10);
    QDomDocument doc;
    QDomElement sensor = doc.createElement("Sensor");
    LogCapture log;
    EXPECT_FALSE(catalogue->ImportRawDS(QString(), image, sensor));
    EXPECT_TRUE(log.Lines().contains("***** Failed to parse raw datasheet data ***"));
    QByteArray unchanged;
    EXPECT_FALSE(catalogue->ExportRawDS(1, unchanged));
    EXPECT_TRUE(unchanged.isEmpty());
}

TEST(RawImportHelpers, TagsFromNames)
{
    const QList<QPair<QString, QString>> cases = {
        {"pH", "pH"},
        {"% max", "percentmax"},
        {QString(QChar(0x0394)) + "T", "deltaUT"},
        {"Force (N) / 2", "ForceN2"},
        {QString(QChar(0x03BB)) + QChar(0x03C9) + QChar(0x03A9) + QChar(0x03B1) + QChar(0x03B8) + QChar(0x03C3),
         "lamdaLomegaLomegaUalphaLthetaLsigmaL"},
        {QStringLiteral("Temp\u00E9rature \u00B0"), QStringLiteral("Temp\u00E9rature")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DatasheetManager::MakeTagFromName(c.first), c.second) << qPrintable(c.first);
}

TEST(RawImportHelpers, FixedPointRoundingIsUndone)
{
    const QList<QPair<const char*, double>> cases = {
        {"0.0999908", 0.1}, {"-0.0999908", -0.1}, {"0.1000061", 0.1}, {"1.6999969", 1.7},
        {"0.00001", 0.0},   {"0.00099", 0.001},   {"2.5", 2.5},        {"", 0.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(AdjustFixedRoundingError(c.first), c.second) << c.first;
}

TEST_F(RawImport, ConvertsSdsFilesToOrderedXml)
{
    const QString sds = folder.Root() + "/force.sds";
    folder.WriteFile("force.sds", builder.Build());
    ASSERT_TRUE(catalogue->ConvertSdsToXml(sds));
    QFile xml(sds + ".xml");
    ASSERT_TRUE(xml.open(QIODevice::ReadOnly));
    const QByteArray text = xml.readAll();
    EXPECT_TRUE(text.startsWith("<!DOCTYPE Datasheets>\r\n  <Sensor ID=\"1\" Tag=\"ForceNSensor\" Version=\"2.0\""))
        << text.left(120).constData();
    EXPECT_TRUE(text.contains("FileName=\"force.sds\""));

    LogCapture log;
    EXPECT_FALSE(catalogue->ConvertSdsToXml(folder.Root() + "/missing.sds"));
    EXPECT_TRUE(log.Lines().contains(QString("Failed to open .sds file '%1'").arg(folder.Root() + "/missing.sds")));
    folder.WriteFile("bad.sds", "garbage");
    EXPECT_FALSE(catalogue->ConvertSdsToXml(folder.Root() + "/bad.sds"));
    EXPECT_TRUE(log.Lines().contains(QString("Failed to convert .sds file '%1'").arg(folder.Root() + "/bad.sds")));
}

TEST(RawImportBuild, WritesSdsFilesWithoutOldTails)
{
    HardwareCatalogueFolder folder(R"(<Datasheets><Sensors>
      <Sensor ID="12" Tag="T" Version="2.0" MaxDatasheet="2000" FileName="twelve.sds">
        <Measurement ID="1" NameTag="M" UnitType="N" Type="RawAnalog" DataSize="2"/>
      </Sensor>
      <Sensor ID="13" Tag="U" FileName="bad.sds"><Measurement ID="1" Type="Equation"/></Sensor>
      <Sensor ID="14" Tag="V"/>
    </Sensors></Datasheets>)");
    HardwareCatalogueFolder::Load();
    DatasheetManager* catalogue = DatasheetManager::instance();
    const QString out = folder.Root() + "/out";
    folder.WriteFile("out/twelve.sds", QByteArray(5000, '\x55'));
    catalogue->SetSdsOutputFolder(out);
    LogCapture log;
    EXPECT_TRUE(catalogue->BuildSdsFilesFromXmlFile());
    EXPECT_TRUE(log.Lines().contains("Building datasheet file twelve.sds"));
    EXPECT_TRUE(log.Lines().contains("***** Failed to parse XML datasheet ***"));
    QFile file(out + "/twelve.sds");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray image = file.readAll();
    EXPECT_LT(image.size(), 200);
    DataSheet sheet;
    EXPECT_TRUE(sheet.Load(image)) << std::hex << sheet.mError;
    EXPECT_EQ(sheet.mSensorID, 12);
    EXPECT_FALSE(QFileInfo::exists(out + "/bad.sds"));
}
