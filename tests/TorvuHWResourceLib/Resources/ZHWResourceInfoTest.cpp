/*
 * Checks the lookups that ZHWResourceInfo offers over a hardware catalogue and its translated
 * string tables: names, icon paths, unit maps and connection diagrams. A test first writes a
 * temporary catalogue folder, then calls the static Load, and only then asks for results. Most
 * tests use the shared Instance, which sees the catalogue loaded last. The two table format tests
 * construct their own object on a file and must call Initialize before reading from it.
 */
#include "Catalogue/DatasheetManager.h"
#include "HardwareCatalogueFolder.h"
#include "Resources/ZHWResourceInfo.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using OstranaTest::HardwareCatalogueFolder;

namespace {

// Several entries are there for one edge case. Generic type 20 appears twice, units degA and degB
// share one translation, UnitType "untranslated" matches no unit, and the hit rectangles have
// four, three and five parts and one empty part. Sensor 5 has no icon file, while sensor 6 gets
// one in the folder test.
const char* kCatalogue = R"(<Datasheets>
  <Sensors>
    <Sensor ID="5" Tag="SensA" IconID="17">
      <Measurement ID="1" NameTag="Pos" UnitType="m"/>
      <Measurement ID="2" NameTag="Raw" UnitType="untranslated"/>
    </Sensor>
    <Sensor ID="6" Tag="SensIco" IconID="18"/>
  </Sensors>
  <GenericMeasurements>
    <Measurement ID="10" Tag="Position" UnitGroup="L"/>
    <Measurement ID="11" Tag="Distance" UnitGroup="L" Default="1"/>
    <Measurement ID="20" Tag="Angle" UnitGroup="A"/>
    <Measurement ID="20" Tag="Angle2" UnitGroup="A"/>
  </GenericMeasurements>
  <Units>
    <UnitGroup ID="5" Tag="L"><Unit ID="0" Tag="m"/><Unit ID="1" Tag="cm"/></UnitGroup>
    <UnitGroup ID="10" Tag="A"><Unit ID="0" Tag="rad"/><Unit ID="1" Tag="degA"/></UnitGroup>
    <UnitGroup ID="11" Tag="B"><Unit ID="0" Tag="degB"/></UnitGroup>
  </Units>
  <Interfaces>
    <Interface ID="3" NameTag="Link" Image="link.png" DiscoveryImage="disc.png">
      <Channel ID="1" HitRect="10,20,30,40"/>
      <Channel ID="2" HitRect="1,2,3"/>
      <Channel ID="3" HitRect="1,2,3,4,5"/>
      <Channel ID="4" HitRect="5,,7,8"/>
    </Interface>
    <Interface ID="4" NameTag="NoImages"/>
  </Interfaces>
</Datasheets>)";

// Angle has no entry though Angle2 does, and Empty has a key without a value, so both sorts of
// missing text can be tested.
QString EnglishTable()
{
    return QStringLiteral(
        "[SensorStrings]\nSensA=Sensor A\n"
        "[MeasurementStrings]\nPos=Position\nGate=Gate %1\n"
        "[UnitStrings]\nm=meters\ncm=centimeters\nrad=radians\ndegA=degrees\ndegB=degrees\nEmpty=\n"
        "[GenericMeasurementStrings]\nPosition=Position\nDistance=Distance\nAngle2=Angle\n"
        "[InterfaceStrings]\nInterface3=The Link\nInterface25=Shared\n"
        "[SymbolStrings]\nx=X\n[DescriptionStrings]\nd=Described\n");
}

} // namespace

// With English as the application language, localized and English lookups give the same text. They
// differ in the placeholder for a missing sensor tag: the localized one keeps a %1 inside the
// question marks.
TEST(ZHWResourceInfoStrings, EnglishApplicationReadsOneTableIntoBoth)
{
    HardwareCatalogueFolder folder(QString::fromUtf8(kCatalogue), {{"enu", EnglishTable()}});
    HardwareCatalogueFolder::Load();
    ZHWResourceInfo* r = ZHWResourceInfo::Instance();
    EXPECT_EQ(r->GetLocalizedSensorName(QString("SensA")), "Sensor A");
    EXPECT_EQ(r->GetEnglishSensorName(QString("SensA")), "Sensor A");
    EXPECT_EQ(r->GetLocalizedSensorName(QString("Nope")), "?Nope%1?");
    EXPECT_EQ(r->GetEnglishSensorName(QString("Nope")), "?Nope?");
    EXPECT_EQ(r->GetLocalizedSensorName(5), "Sensor A");
    // When the sensor itself is unknown there is no tag to show, so the placeholder is made from
    // the ID. A known sensor without a translation shows its tag instead.
    EXPECT_EQ(r->GetLocalizedSensorName(12), "?sensor12?");
    EXPECT_EQ(r->GetLocalizedSensorListName(6), "?SensIco?");
    EXPECT_EQ(r->GetLocalizedSensorMeasurementName(QString("Pos")), "Position");
    EXPECT_EQ(r->GetLocalizedSensorMeasurementName(QString()), "");
    EXPECT_EQ(r->GetLocalizedSensorMeasurementName(5, 1), "Position");
    EXPECT_EQ(r->GetLocalizedSensorMeasurementName(5, 9), "?sensor5:measurement9?");
    EXPECT_EQ(r->GetLocalizedSensorMeasurementName(5, 2), "?Raw?");
    EXPECT_EQ(r->GetLocalizedUnitName(QString("m")), "meters");
    EXPECT_EQ(r->GetLocalizedUnitName(QString("Unitless")), "");
    EXPECT_EQ(r->GetEnglishUnitName(QString("Unitless")), "");
    // A key with an empty value counts as missing, unlike the tag Unitless, which gives an empty
    // name on purpose.
    EXPECT_EQ(r->GetLocalizedUnitName(QString("Empty")), "?Empty?");
    // A unit type is the group ID times 256 plus the unit ID: 1281 = 5 × 256 + 1 is cm, and 515 =
    // 2 × 256 + 3 is in no group, so its two parts appear in the placeholder.
    EXPECT_EQ(r->GetLocalizedUnitName(ZData::UnitType::Enum(1281)), "centimeters");
    EXPECT_EQ(r->GetLocalizedUnitName(ZData::UnitType::Enum(515)), "?unit2:3?");
    EXPECT_EQ(r->GetLocalizedUnitName(ZData::UnitType::Enum(0)), "");
    EXPECT_EQ(r->GetLocalizedUnitName(ZData::UnitType::Enum(-1)), "");
    EXPECT_EQ(r->GetLocalizedUnitName(ZData::UnitType::Enum(0x8001)), "");
    EXPECT_EQ(r->GetLocalizedGenericMeasurementName(QString("None")), "");
    EXPECT_EQ(r->GetLocalizedGenericMeasurementName(QString("Nope")), "?Nope?");
    EXPECT_EQ(r->GetLocalizedGenericMeasurementName(ZData::GenericMeasurementType::Enum(11)), "Distance");
    EXPECT_EQ(r->GetLocalizedMeasurementSymbolName(QString("x")), "X");
    EXPECT_EQ(r->GetLocalizedDescription(QString("d")), "Described");
    EXPECT_EQ(r->GetLocalizedDescription(QString("e")), "?e?");
    // Interface names given as text come back unchanged, without question marks, when no
    // translation exists.
    EXPECT_EQ(r->GetLocalizedInterfaceName(QString("X")), "X");
    EXPECT_EQ(r->GetLocalizedInterfaceName(ZData::InterfaceType::Enum(3)), "The Link");
    EXPECT_EQ(r->GetLocalizedInterfaceName(ZData::InterfaceType::Enum(14)), "IFace #14");
    // Interface 4 is in the catalogue with a NameTag, but the name is looked up as Interface plus
    // the number. No such key exists, so it gets the same numbered fallback as the unlisted 14.
    EXPECT_EQ(r->GetLocalizedInterfaceName(ZData::InterfaceType::Enum(4)), "IFace #4");
    EXPECT_EQ(r->GetLocalizedInterfaceName(ZData::InterfaceType::Enum(25)), "Shared");
    // Type 26 has no string of its own and takes the one of type 25.
    EXPECT_EQ(r->GetLocalizedInterfaceName(ZData::InterfaceType::Enum(26)), "Shared");
    EXPECT_EQ(ZHWResourceInfo::InterfaceTypeTags().size(), 67);

    ZData::GenericMeasurementType::Enum type{};
    EXPECT_TRUE(r->GetGenericMeasurementTypeOfTypeTag("Distance", type));
    EXPECT_EQ(type, 11);
    EXPECT_FALSE(r->GetGenericMeasurementTypeOfTypeTag("Angle", type)); // replaced by Angle2 for type 20
    // A failed lookup resets the output to 0, so the 11 from the call before does not survive.
    EXPECT_EQ(type, 0);
}

// The German table has one section, so the unit m has no localized name. A gap is not filled from
// the English table, which is still read separately for the English lookups.
TEST(ZHWResourceInfoStrings, OtherLanguageTakesEnglishFromTheEnglishTable)
{
    HardwareCatalogueFolder folder(QString::fromUtf8(kCatalogue),
                                   {{"enu", EnglishTable()}, {"deu", "[SensorStrings]\nSensA=Sensor A (de)\n"}},
                                   "deu");
    HardwareCatalogueFolder::Load();
    ZHWResourceInfo* r = ZHWResourceInfo::Instance();
    EXPECT_EQ(r->GetLocalizedSensorName(QString("SensA")), "Sensor A (de)");
    EXPECT_EQ(r->GetEnglishSensorName(QString("SensA")), "Sensor A");
    EXPECT_EQ(r->GetLocalizedUnitName(QString("m")), "?m?");
    EXPECT_EQ(r->GetEnglishUnitName(QString("m")), "meters");
}

// French is chosen but no French table exists. Localized lookups then give placeholders instead of
// falling back to English.
TEST(ZHWResourceInfoStrings, MissingLanguageTableLeavesOnlyEnglish)
{
    HardwareCatalogueFolder folder(QString::fromUtf8(kCatalogue), {{"enu", EnglishTable()}}, "fra");
    HardwareCatalogueFolder::Load();
    ZHWResourceInfo* r = ZHWResourceInfo::Instance();
    EXPECT_EQ(r->GetLocalizedSensorName(QString("SensA")), "?SensA%1?");
    EXPECT_EQ(r->GetEnglishSensorName(QString("SensA")), "Sensor A");
}

TEST(ZHWResourceInfoStrings, TableFormatRules)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("table.txt");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Together with the key "long=" this makes 5 + 250 + 44 = 299 characters, more than the 256
    // that one read takes.
    const QString longValue = QString(250, QLatin1Char('v')) + QString(44, QLatin1Char('w'));
    // The byte order mark is a literal of its own because a hexadecimal escape swallows every
    // hexadecimal digit after it, and the b and e of "before" are such digits.
    QByteArray text = QByteArray("\xEF\xBB\xBF") + "before=ignored\r\n[SensorStrings]\r\n"
                      "a=1=2\r\n key = value \r\n=nokey\r\nnoequals\r\nb=first\r\nb=second\r\nempty=\r\n"
                      "[SensorStrings] \r\nc=still sensors\r\n[Unknown]\r\nd=still sensors\r\n"
                      "long=" + longValue.toUtf8() + "\r\n"
                      "[UnitStrings]\nu=unit\n";
    text += QByteArray("wwww=tail\n");
    file.write(text);
    // Closing flushes the text to disk before the object under test opens the same path.
    file.close();

    HardwareCatalogueFolder folder("<Datasheets/>");
    HardwareCatalogueFolder::Load();
    // Reads the file under test directly instead of the folder's tables, which are left out here.
    ZHWResourceInfo info(path);
    info.Initialize();
    // A line is split at its first equals sign, so later ones belong to the value.
    EXPECT_EQ(info.mLocalizedSensorStrings.value("a"), "1=2");
    // Blanks around key and value are kept, so the lookup needs them too.
    EXPECT_EQ(info.mLocalizedSensorStrings.value(" key "), " value ");
    EXPECT_FALSE(info.mLocalizedSensorStrings.contains("before"));
    EXPECT_FALSE(info.mLocalizedSensorStrings.contains(""));
    // A repeated key overwrites the earlier value.
    EXPECT_EQ(info.mLocalizedSensorStrings.value("b"), "second");
    EXPECT_TRUE(info.mLocalizedSensorStrings.contains("empty"));
    // The key is stored, yet its empty value is treated as no translation.
    EXPECT_EQ(info.GetLocalizedSensorName(QString("empty")), "?empty%1?");
    // A section header must match exactly. One with a trailing blank, or with an unknown name,
    // leaves the current section in force, so c and d still land in the sensor strings.
    EXPECT_EQ(info.mLocalizedSensorStrings.value("c"), "still sensors");
    EXPECT_EQ(info.mLocalizedSensorStrings.value("d"), "still sensors");
    // 256 characters make the first line; the rest is a line of its own.
    EXPECT_EQ(info.mLocalizedSensorStrings.value("long"), QString(250, QLatin1Char('v')) + "w");
    EXPECT_TRUE(info.mLocalizedSensorStrings.contains("wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww") == false);
    EXPECT_EQ(info.mLocalizedUnitStrings.value("u"), "unit");
    EXPECT_EQ(info.mEnglishUnitStrings.value("u"), "unit");
}

TEST(ZHWResourceInfoStrings, Utf16TableWithByteOrderMark)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("table16.txt");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QString text = QStringLiteral("[SensorStrings]\nT=Temp\u00E9rature\n");
    // The length is passed because the mark is raw bytes, and FF FE announces little-endian text.
    QByteArray bytes("\xFF\xFE", 2);
    for (QChar c : text) {
        // Low byte first, to match the mark. The é, U+00E9, becomes E9 00.
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    file.write(bytes);
    file.close();
    HardwareCatalogueFolder folder("<Datasheets/>");
    HardwareCatalogueFolder::Load();
    ZHWResourceInfo info(path);
    info.Initialize();
    EXPECT_EQ(info.GetLocalizedSensorName(QString("T")), QStringLiteral("Temp\u00E9rature"));
}

TEST(ZHWResourceInfoFolders, FoldersAndIcons)
{
    HardwareCatalogueFolder folder(QString::fromUtf8(kCatalogue), {{"enu", EnglishTable()}});
    HardwareCatalogueFolder::Load();
    // Written after Load and still found below, so the icon file is looked for when the name is
    // asked for, not when the catalogue is read.
    folder.WriteFile("Hardware/Icon18.png", "png");
    ZHWResourceInfo* r = ZHWResourceInfo::Instance();
    const QString hardware = QDir::cleanPath(folder.Root()) + "/Hardware/";
    EXPECT_EQ(r->GetSensorDataSheetPath(), folder.Root() + "/Sensors/");
    EXPECT_EQ(r->GetHardwareImagePath(), hardware);
    EXPECT_TRUE(r->GetFirmwarePath().endsWith("/Firmware/"));
    // Without a PNG file for icon 17 the SVG name is returned, and that file need not exist.
    EXPECT_EQ(r->GetSensorIconFileName(5), hardware + "Icon17.svg");
    EXPECT_EQ(r->GetSensorIconFileName(6), hardware + "Icon18.png");
    EXPECT_EQ(r->GetSensorIconFileName(99), "");
    // This icon number is the IconID plus 1000, so 17 gives 1017.
    EXPECT_EQ(r->GetPholexSensorIconString(5), hardware + "Icon1017.ico");
    // The second argument picks the picture: 1 gives a name built from the interface ID, 0 the
    // DiscoveryImage of the catalogue, which is empty when the interface has none.
    EXPECT_EQ(r->GetInterfaceIconString(3, 1), hardware + "Icon3r.png");
    EXPECT_EQ(r->GetInterfaceIconString(3, 0), hardware + "disc.png");
    EXPECT_EQ(r->GetInterfaceIconString(4, 0), "");
    EXPECT_EQ(r->GetOutputIconFileName(Zelka::OutputDeviceType::Enum(7)), hardware + "IconODT7.png");
    EXPECT_EQ(r->GetOutputIconFileName(Zelka::OutputDeviceType::Enum(8)), "");
    EXPECT_EQ(r->GetAccessoryIconFileName(Zelka::AccessoryDeviceType::LobrexLauncher), hardware + "IconADT2.png");
    EXPECT_EQ(r->GetAccessoryIconFileName(Zelka::AccessoryDeviceType::BreezelFan), "");
}

TEST(ZHWResourceInfoUnits, UnitMapsAndConnectionDiagrams)
{
    HardwareCatalogueFolder folder(QString::fromUtf8(kCatalogue), {{"enu", EnglishTable()}});
    HardwareCatalogueFolder::Load();
    ZHWResourceInfo* r = ZHWResourceInfo::Instance();
    const QMap<QString, UnitTypeInfo>& units = r->GetUnitStringToUnitTypeInfoMap();
    ASSERT_TRUE(units.contains("meters"));
    EXPECT_EQ(units.value("meters").unitType, 1280);
    // Types 10 and 11 both use group L, and Default="1" makes 11 the one that is paired with its
    // units.
    EXPECT_EQ(units.value("meters").genericMeasurementType, 11);
    // Group B pairs with no generic measurement, so only group A's unit is mapped.
    EXPECT_EQ(units.value("degrees").unitType, 2561);
    EXPECT_EQ(units.value("degrees").genericMeasurementType, 20);

    const QMap<QString, UnitTypeInfo>& types = r->GetTypeStringToUnitTypeInfoMap();
    EXPECT_EQ(types.value("Distance").unitType, 1280);
    // The key is the translated name. Tag Angle2 reads "Angle", and type 20 maps to unit 0 of
    // group 10, 10 × 256 = 2560.
    EXPECT_EQ(types.value("Angle").unitType, 2560);

    // 77 is a marker that shows whether a call wrote to its output. A measurement with an
    // unrecognised unit succeeds with 0, while a missing measurement fails and leaves the 77.
    ZData::UnitType::Enum unit = ZData::UnitType::Enum(77);
    ASSERT_TRUE(r->GetUnitTypeForSensorAndMeasurementID(5, 1, unit));
    EXPECT_EQ(unit, 1280);
    ASSERT_TRUE(r->GetUnitTypeForSensorAndMeasurementID(5, 2, unit));
    EXPECT_EQ(unit, 0);
    unit = ZData::UnitType::Enum(77);
    EXPECT_FALSE(r->GetUnitTypeForSensorAndMeasurementID(5, 3, unit));
    EXPECT_EQ(unit, 77);
    ASSERT_TRUE(r->GetUnitTypeForGenericMeasurementType(ZData::GenericMeasurementType::Enum(11), unit));
    EXPECT_EQ(unit, 1280);
    EXPECT_FALSE(r->GetUnitTypeForGenericMeasurementType(ZData::GenericMeasurementType::Enum(99), unit));

    ZHWInterfaceConnectionDiagram diagram;
    ASSERT_TRUE(r->GetInterfaceConnectionDiagram(ZData::InterfaceType::Enum(3), diagram));
    EXPECT_EQ(diagram.interfaceType, 3);
    EXPECT_EQ(diagram.imagePath, QDir::cleanPath(folder.Root()) + "/Hardware/link.png");
    // A rectangle needs exactly four parts, so channels 2 and 3 are skipped and channel 4 comes
    // second.
    ASSERT_EQ(diagram.channelHitRects.size(), 2);
    const ZHWChannelHitRect& first = diagram.channelHitRects.at(0);
    EXPECT_EQ(first.channelID, 1);
    EXPECT_EQ(first.rect[0], 10);
    EXPECT_EQ(first.rect[1], 20);
    // The catalogue gives left, top, width and height, the result holds inclusive edges: 10 + 30 -
    // 1 = 39 and 20 + 40 - 1 = 59.
    EXPECT_EQ(first.rect[2], 39);
    EXPECT_EQ(first.rect[3], 59);
    EXPECT_EQ(diagram.channelHitRects.at(1).rect[1], 0); // empty part reads as 0
    ZHWInterfaceConnectionDiagram unknown;
    EXPECT_FALSE(r->GetInterfaceConnectionDiagram(ZData::InterfaceType::Enum(99), unknown));
    // The requested type is filled in even when the lookup fails.
    EXPECT_EQ(unknown.interfaceType, 99);
    EXPECT_TRUE(unknown.imagePath.isEmpty());
}
