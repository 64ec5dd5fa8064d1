/*
 * Checks how a DataSheet moves between the catalogue's XML element, the object in memory and the
 * binary image. Some tests load XML and inspect the fields, one fills a sheet by hand and inspects
 * the attributes it saves, and others go from XML to an image and back. The shared fixture loads
 * an empty catalogue with a small English string table, because name tags in the XML are looked up
 * there. A round trip that fails to load its image prints mError in hexadecimal.
 */
#include "Datasheets/DataSheet.h"
#include "DataSheetImageBuilder.h"
#include "HardwareCatalogueFolder.h"
#include "TestDataDir.h"

#include <QDomDocument>
#include <QFile>
#include <gtest/gtest.h>
#include <cstring>

using OstranaTest::HardwareCatalogueFolder;

namespace {

// The %1 in Gate is filled from a measurement's Ordinal attribute, so Ordinal 2 yields "Gate 2".
const char* kStrings = "[SensorStrings]\nForceTag=Force Sensor\n"
                       "[MeasurementStrings]\nForceM=Force\nShortF=F\nGate=Gate %1\n"
                       "[UnitStrings]\nN=N\n";

// The caller supplies the document so that it outlives the returned element, which is only a
// handle into its tree.
QDomElement Parse(QDomDocument& doc, const QString& xml)
{
    doc.setContent(xml);
    return doc.documentElement();
}

class DataSheetXml : public ::testing::Test
{
protected:
    // A member rather than a local, so the folder exists before SetUp calls the static Load.
    // GoogleTest builds a new fixture object for each test, which gives each test its own folder.
    HardwareCatalogueFolder folder{"<Datasheets/>", {{"enu", QString::fromUtf8(kStrings)}}};
    void SetUp() override { HardwareCatalogueFolder::Load(); }
};

} // namespace

TEST_F(DataSheetXml, ReadsTheCatalogueShape)
{
    QDomDocument doc;
    // Empty list parts are dropped, not read as zero: Params "0.5,-2.25,,0,1" gives four numbers,
    // and CalFlags "1,,0,1,1" gives 1,0,1,1. Three flags are too few, so measurement 4 keeps all
    // four unset. Sixteen of the twenty Inputs are kept, and "3.9" is cut to 3.
    const QDomElement sensor = Parse(doc, R"(<Sensor ID="1234" MaxDatasheet="1024" Class="3" Version="2.0"
        Model="  PS-2100 " Tag="ForceTag" Latency="7" Warmup="100" LanguageID="0"
        Icon="0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1fzz" MinRate="2s" MaxRate="1000Hz"
        DefaultRate="20Hz">
      <Measurement ID="1" NameTag="ForceM" ShortNameTag="ShortF" UnitType="N" Type="FactoryCal" Params="0.5,-2.25,,0,1"
          Inputs="2" VisibleSds="1" Internal="0" Accuracy="0.25" Precision="2" Display="Graph" Minimum="-50"
          Maximum="50" TypicalMin="-20" TypicalMax="20"/>
      <Measurement ID="2" NameTag="Gate" Ordinal="2" Type="RawAnalog" DataSize="2" Display="graph"/>
      <Measurement ID="3" Type="UserCal" CalFlags="1,,0,1,1"/>
      <Measurement ID="4" Type="UserCal" CalFlags="1,1,1"/>
      <Measurement ID="5" Type="Period"/>
      <Measurement ID="6" Type="ThreeInputVector" Inputs="1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20"/>
      <Measurement ID="7" Type="Direct" Inputs="3.9"/>
    </Sensor>)");
    DataSheet sheet;
    ASSERT_TRUE(sheet.Load(sensor));
    EXPECT_EQ(sheet.mSensorID, 1234);
    EXPECT_EQ(sheet.mMaxSize, 1024);
    EXPECT_EQ(sheet.mClass, 3);
    // Compares all four bytes, since the field has a fixed width: a three-character version leaves
    // one byte for the terminator.
    EXPECT_EQ(QByteArray(sheet.mVersionText, 4), QByteArray("2.0\0", 4));
    EXPECT_EQ(sheet.mModel, "PS-2100");
    EXPECT_EQ(sheet.mName, "Force Sensor");
    EXPECT_EQ(sheet.mLocalName, "Force Sensor");
    EXPECT_EQ(sheet.mLatency, 7u);
    // The 64 digits make 32 bytes. The pairs 01 to 1f fill indexes 0 to 30, which puts the pair zz
    // at index 31.
    EXPECT_EQ(sheet.mIcon.size(), 32);
    EXPECT_EQ(static_cast<unsigned char>(sheet.mIcon[30]), 0x1f);
    EXPECT_EQ(static_cast<unsigned char>(sheet.mIcon[31]), 0x00); // no hexadecimal digits
    // The top bit marks a period in seconds, so 2s is stored as 0x80000000 + 2, while a rate in Hz
    // is stored as the plain number.
    EXPECT_EQ(sheet.mMinRate, 0x80000002u);
    EXPECT_EQ(sheet.mMaxRate, 1000u);
    // Has to stop the test on a wrong count, because the lookups below dereference what
    // FindMeasurement returns.
    ASSERT_EQ(sheet.mMeasurements.size(), 7);

    const DataSheetMeasurement* force = sheet.FindMeasurement(1);
    EXPECT_EQ(force->mName, "Force");
    EXPECT_EQ(force->mShortName, "F");
    EXPECT_EQ(force->mUnits, "N");
    EXPECT_EQ(force->mType.mType, 3);
    EXPECT_EQ(force->mType.mParams, QList<double>({0.5, -2.25, 0, 1}));
    EXPECT_EQ(force->mType.mInputs, QList<qint32>({2}));
    EXPECT_TRUE(force->mVisibleSds);
    EXPECT_EQ(force->mDisplay, 2);
    EXPECT_DOUBLE_EQ(force->mTypicalMin, -20);

    const DataSheetMeasurement* gate = sheet.FindMeasurement(2);
    EXPECT_EQ(gate->mName, "Gate 2");
    EXPECT_EQ(gate->mType.mDataSize, 2);
    // Display names are matched by case: Graph gave 2 above, graph gives 0.
    EXPECT_EQ(gate->mDisplay, 0);
    const bool* flags = sheet.FindMeasurement(3)->mType.mCalFlags;
    EXPECT_TRUE(flags[0] && !flags[1] && flags[2] && flags[3]);
    const bool* unset = sheet.FindMeasurement(4)->mType.mCalFlags;
    EXPECT_FALSE(unset[0] || unset[1] || unset[2] || unset[3]);
    EXPECT_EQ(sheet.FindMeasurement(5)->mType.mSubType, 15);
    EXPECT_EQ(sheet.FindMeasurement(6)->mType.mInputs.size(), 16);
    EXPECT_EQ(sheet.FindMeasurement(7)->mType.mInputs, QList<qint32>({3}));
    // Measurement 7 has no DataSize attribute, so 4 is the default.
    EXPECT_EQ(sheet.FindMeasurement(7)->mType.mDataSize, 4);
}

// A type is refused when it is Equation or Constant, absent, or spelled in the wrong case. Load
// stops at the first refused measurement and keeps what it had already appended: measurement 1 is
// there, 2 fails, and the valid 3 is not reached, hence the size of 1.
TEST_F(DataSheetXml, UnknownTypesFailTheLoad)
{
    for (const char* type : {"Type=\"Equation\"", "Type=\"Constant\"", "", "Type=\"direct\""}) {
        QDomDocument doc;
        const QDomElement sensor =
            Parse(doc, QString("<Sensor ID=\"1\"><Measurement ID=\"1\" Type=\"Direct\"/><Measurement ID=\"2\" %1/>"
                               "<Measurement ID=\"3\" Type=\"Direct\"/></Sensor>")
                           .arg(type));
        DataSheet sheet;
        EXPECT_FALSE(sheet.Load(sensor)) << type;
        EXPECT_EQ(sheet.mMeasurements.size(), 1) << type;
    }
}

// Malformed attributes fall back to a default without failing the load, so each sheet here loads
// although its icon is one digit short of 64 and its version is too long.
TEST_F(DataSheetXml, AttributeReadingRules)
{
    struct RateCase {
        const char* text;
        // A number without a unit and a unit without a number both give 0. With 0.5s the fraction
        // is cut to 0 but the seconds bit stays, which gives 0x80000000.
        quint32 value;
    } rates[] = {{"10Hz", 10}, {"2s", 0x80000002u}, {"10", 0}, {"0.5s", 0x80000000u}, {"s", 0}, {"xHz", 0}};
    for (const RateCase& c : rates) {
        QDomDocument doc;
        DataSheet sheet;
        ASSERT_TRUE(sheet.Load(Parse(doc, QString("<Sensor MinRate=\"%1\" Version=\"12.345\" Icon=\"%2\"/>")
                                              .arg(c.text, QString(63, QLatin1Char('a'))))));
        EXPECT_EQ(sheet.mMinRate, c.value) << c.text;
        // "12.345" fills all four bytes, so mVersionText has no terminator and must be read with
        // its length.
        EXPECT_EQ(QByteArray(sheet.mVersionText, 4), QByteArray("12.3"));
        EXPECT_TRUE(sheet.mIcon.isEmpty());
    }
}

// Fills the sheet by hand so that values the XML reader would not produce, such as display 9, also
// reach Save.
TEST_F(DataSheetXml, WritesTheWrittenShape)
{
    DataSheet sheet;
    sheet.mSensorID = 20000;
    sheet.mMaxSize = 512;
    // Copies exactly four characters and no terminator, the full width of the field.
    std::memcpy(sheet.mVersionText, "2.10", 4);
    sheet.mModel = "M1";
    sheet.mName = "Name";
    // Above 2147483647, so a signed conversion on the way out would show as a negative number.
    sheet.mLatency = 4000000000u;
    sheet.mMinRate = 0x80000002u;
    sheet.mMaxRate = 10;
    sheet.mIcon = QByteArray("\x01\xab", 2);
    auto* m = new DataSheetMeasurement(&sheet);
    m->mID = 4;
    m->mName = "Force";
    m->mUnits = "N";
    m->mType.mType = 7;
    m->mType.mCalFlags[1] = true;
    m->mType.mParams = {0.1, 123456789.0};
    m->mType.mInputs = {1};
    m->mDisplay = 9;
    m->mAccuracy = 0.25;
    sheet.mMeasurements.append(m);
    auto* formula = new DataSheetMeasurement(&sheet);
    formula->mID = 5;
    // Type 5 is written without a Type attribute although its Params still are, whereas type 4
    // with subtype 9 is written as "Unknown".
    formula->mType.mType = 5;
    formula->mType.mInputs = {4};
    formula->mType.mParams = {2};
    sheet.mMeasurements.append(formula);
    auto* unknown = new DataSheetMeasurement(&sheet);
    unknown->mID = 6;
    unknown->mType.mType = 4;
    unknown->mType.mSubType = 9;
    sheet.mMeasurements.append(unknown);
    sheet.mSupportedCommands.append({0x40, 12});

    QDomDocument doc;
    QDomElement sensor = doc.createElement("Sensor");
    doc.appendChild(sensor);
    ASSERT_TRUE(sheet.Save(sensor));
    EXPECT_EQ(sensor.attribute("FloatParams"), "1");
    EXPECT_EQ(sensor.attribute("Version"), "2.10");
    EXPECT_EQ(sensor.attribute("Latency"), "4000000000");
    EXPECT_EQ(sensor.attribute("MinRate"), "2s");
    EXPECT_EQ(sensor.attribute("MaxRate"), "10Hz");
    // Two icon bytes are padded with zeros to 32, that is 4 digits plus 60.
    EXPECT_EQ(sensor.attribute("Icon"), "01ab" + QString(60, QLatin1Char('0')));
    EXPECT_FALSE(sensor.hasAttribute("Tag"));
    const QDomElement first = sensor.firstChildElement("Measurement");
    EXPECT_EQ(first.attribute("Type"), "UserCal");
    EXPECT_EQ(first.attribute("CalFlags"), "0,1,0,0");
    // Params are written with six significant digits, so 123456789 becomes 1.23457e+08 and loses
    // its last digits.
    EXPECT_EQ(first.attribute("Params"), "0.1,1.23457e+08");
    EXPECT_EQ(first.attribute("Inputs"), "1");
    EXPECT_EQ(first.attribute("Display"), "Unknown");
    // Compared as a number, which leaves the exact text of Accuracy open.
    EXPECT_EQ(first.attribute("Accuracy").toDouble(), 0.25);
    const QDomElement second = first.nextSiblingElement("Measurement");
    EXPECT_FALSE(second.hasAttribute("Type"));
    EXPECT_EQ(second.attribute("Params"), "2");
    EXPECT_EQ(second.nextSiblingElement("Measurement").attribute("Type"), "Unknown");
    const QDomElement command = sensor.firstChildElement("SupportedCmd");
    EXPECT_EQ(command.attribute("ID"), "64");
    EXPECT_EQ(command.attribute("Size"), "12");

    // FloatParams depends on the sensor ID: 20000 gave 1 above, while 19999 just below it and
    // 31000 give 0.
    for (int id : {19999, 31000}) {
        DataSheet fixed;
        fixed.mSensorID = static_cast<quint16>(id);
        QDomElement e = doc.createElement("Sensor");
        fixed.Save(e);
        EXPECT_EQ(e.attribute("FloatParams"), "0") << id;
    }
}

TEST_F(DataSheetXml, ShortIconSavesZeroBytesInTheImage)
{
    QDomDocument doc;
    DataSheet sheet;
    ASSERT_TRUE(sheet.Load(Parse(doc, "<Sensor ID=\"3\" Version=\"2.0\" MaxDatasheet=\"800\" Icon=\"ab\"/>")));
    QByteArray image;
    ASSERT_TRUE(sheet.Save(image));
    // The icon takes bytes 26 to 57 of the image. "ab" is not a full icon, so not even its one
    // valid byte is kept.
    EXPECT_EQ(image.mid(26, 32), QByteArray(32, '\0'));
    DataSheet back;
    EXPECT_TRUE(back.Load(image)) << std::hex << back.mError;
}

TEST_F(DataSheetXml, FindsMeasurementElementsByNumericId)
{
    QDomDocument doc;
    const QDomElement sensor = Parse(doc, "<Sensor><Measurement ID=\"x\" N=\"a\"/><Measurement ID=\"7\" N=\"b\"/></Sensor>");
    EXPECT_EQ(DataSheet::FindMeasurement(sensor, 7).attribute("N"), "b");
    // "x" would convert to 0, so a search for 0 shows that an ID that is no number does not match.
    EXPECT_TRUE(DataSheet::FindMeasurement(sensor, 0).isNull());
    EXPECT_TRUE(DataSheet::FindMeasurement(sensor, 8).isNull());
}

// Descriptors from the catalogue may hold fewer or more parameters than their type carries in the image;
// the image the sheet writes still reads back, with the parameters the type keeps.
TEST_F(DataSheetXml, ImageOfEveryCatalogueSeedLoadsBack)
{
    // The path is built from a macro set at compile time, so the result does not depend on the
    // working directory.
    const QString seeds = QStringLiteral(OSTRANA_TEST_DATA_DIR "/../fuzz/seeds/DatasheetXml/");
    for (const char* name : {"full", "short"}) {
        QFile file(seeds + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        QDomDocument doc;
        ASSERT_TRUE(doc.setContent(file.readAll())) << name;
        DataSheet sheet;
        ASSERT_TRUE(sheet.Load(doc.documentElement())) << name;
        QByteArray image;
        ASSERT_TRUE(sheet.Save(image)) << name << std::hex << sheet.mError;
        DataSheet back;
        ASSERT_TRUE(back.Load(image)) << name << " error 0x" << std::hex << back.mError;
        ASSERT_EQ(back.mMeasurements.size(), sheet.mMeasurements.size()) << name;
        QByteArray again;
        ASSERT_TRUE(back.Save(again)) << name;
        // Compares two images rather than the image with the XML, because parameters beyond what a
        // type carries are already gone after the first Save.
        EXPECT_EQ(again, image) << name << ": a reloaded image writes the same bytes";
    }
}

// Each type has a fixed parameter count in the image. FactoryCal, UserCal, Period and
// TwoInputCombo carry four, Rate two, and the other types listed none. Missing values are written
// as 0 and surplus ones dropped, so UserCal "1,2" reads back as 1,2,0,0.
TEST_F(DataSheetXml, ImageCarriesTheParameterCountOfEachType)
{
    struct Case
    {
        // Attribute text that is spliced into the first Measurement element.
        const char* measurement;
        QList<double> params; // as read back from the image
    };
    const Case cases[] = {
        {R"(Type="FactoryCal" Inputs="2" Params="0.5,-2.25,,0,1")", {0.5, -2.25, 0, 1}},
        {R"(Type="FactoryCal" Inputs="2" Params="0.5,1,2,3,4,5")", {0.5, 1, 2, 3}},
        {R"(Type="UserCal" Inputs="2" Params="1,2")", {1, 2, 0, 0}},
        {R"(Type="Period" Inputs="2")", {0, 0, 0, 0}},
        {R"(Type="Rate" Inputs="2" Params="3")", {3, 0}},
        {R"(Type="Absorbance" Inputs="2" Params="3")", {}},
        {R"(Type="Direct" Params="7")", {}},
        {R"(Type="RawAnalog" DataSize="2" Params="7,8")", {}},
        {R"(Type="TwoInputCombo" Inputs="1,2" Params="0.25")", {0.25, 0, 0, 0}},
        {R"(Type="TwoInputVector" Inputs="1,2" Params="0.25")", {}},
    };
    for (const Case& c : cases) {
        QDomDocument doc;
        // The second measurement is a marker. If writer and reader disagreed on the length of the
        // first record, its DataSize of 2 would be read from the wrong place.
        const QString xml = QStringLiteral(R"(<Sensor ID="3" Version="2.0" MaxDatasheet="800"><Measurement ID="1" %1/>)"
                                           R"(<Measurement ID="2" Type="RawAnalog" DataSize="2"/></Sensor>)")
                                .arg(QLatin1String(c.measurement));
        DataSheet sheet;
        ASSERT_TRUE(sheet.Load(Parse(doc, xml))) << c.measurement;
        QByteArray image;
        ASSERT_TRUE(sheet.Save(image)) << c.measurement;
        DataSheet back;
        ASSERT_TRUE(back.Load(image)) << c.measurement << " error 0x" << std::hex << back.mError;
        ASSERT_EQ(back.mMeasurements.size(), 2) << c.measurement;
        EXPECT_EQ(back.mMeasurements[0]->mType.mParams, c.params) << c.measurement;
        EXPECT_EQ(back.mMeasurements[1]->mType.mDataSize, 2) << c.measurement << ": the next record stays in step";
    }
}
