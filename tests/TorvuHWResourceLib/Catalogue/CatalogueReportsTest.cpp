/*
 * Checks the catalogue's XML writer, its three text reports and the unit table that ZUnitManager
 * takes from it. The fixture sets up a small catalogue with a string table and loads it before
 * each of its tests. The reports deliver their result through the log, so a LogCapture must exist
 * before the report is called, and the expectations are about the captured lines. Several sample
 * entries lack a string, a unit or a definition, and the reports list just these gaps, so one
 * changed entry can shift expectations in more than one test.
 */
#include "Catalogue/DatasheetManager.h"
#include "HardwareCatalogueFolder.h"
#include "LogCapture.h"
#include "SmallFileSystem.h"
#include "Resources/ZHWResourceInfo.h"
#include "Units/ZUnitManager.h"

#include <QDomDocument>
#include <QFile>
#include <gtest/gtest.h>

using OstranaTest::HardwareCatalogueFolder;

namespace {

// Sensor 5 holds the special cases: measurement 2 repeats a name tag, 3 and 4 are internal but
// only 4 is a constant, 5 has a value list and an unknown unit but no name, and 6 has nothing but
// its ID. Sensor 6 has an empty tag.
const char* kCatalogue = R"(<Datasheets>
  <Sensors>
    <Sensor ID="5" Tag="T5" ListNameTag="L5" Model="M-5">
      <Measurement ID="1" NameTag="Pos" ShortNameTag="P" SymbolTag="x" UnitType="m" MeasType="Position"/>
      <Measurement ID="2" NameTag="Pos" UnitType="cm" MeasType="Position"/>
      <Measurement ID="3" NameTag="Int" Internal="1" UnitType="m" MeasType="Position"/>
      <Measurement ID="4" NameTag="Konst" Internal="1" Type="Constant" UnitType="m" MeasType="Position"/>
      <Measurement ID="5" Values="A:1:B:2" UnitType="ghost" MeasType="Undefined"/>
      <Measurement ID="6"/>
    </Sensor>
    <Sensor ID="6" Tag="">
      <Measurement ID="1" NameTag="" UnitType="m" MeasType="Position"/>
    </Sensor>
  </Sensors>
  <GenericMeasurements>
    <Measurement ID="10" Tag="Position" UnitGroup="L"/>
    <Measurement ID="11" Tag="Unused" UnitGroup="L"/>
  </GenericMeasurements>
  <Units>
    <UnitGroup ID="7" Tag="L" Default="cm" USDefault="in">
      <Unit ID="0" Tag="m" Scale="1"/>
      <Unit ID="1" Tag="cm" Scale="100"/>
      <Unit ID="2" Tag="in" Scale="39.37"/>
      <Group Tag="US" Locale="usc" Units="in,m" Default="in"/>
    </UnitGroup>
    <UnitGroup ID="8" Tag="Q"><Unit ID="0" Tag="q"/></UnitGroup>
  </Units>
</Datasheets>)";

// The tags m and q share the text "meters", which produces the conflict lines. T5, B, ghost and
// Undefined have no entry here, while ExtraSensor and unusedUnit have an entry that no catalogue
// element uses.
const char* kStrings = "[SensorStrings]\nL5=List five\nExtraSensor=x\n"
                       "[MeasurementStrings]\nPos=Position\nP=P\nKonst=Konstant\nA=a\n"
                       "[UnitStrings]\nm=meters\ncm=centimeters\nin=inches\nq=meters\nunusedUnit=u\n"
                       "[GenericMeasurementStrings]\nPosition=Position\nUnused=Unused\n"
                       "[SymbolStrings]\nx=X\n";

class CatalogueReports : public ::testing::Test
{
protected:
    // As a member it is constructed before SetUp runs, so the folder is in place when Load reads
    // it.
    HardwareCatalogueFolder folder{QString::fromUtf8(kCatalogue), {{"enu", QString::fromUtf8(kStrings)}}};
    DatasheetManager* catalogue = nullptr;
    void SetUp() override
    {
        HardwareCatalogueFolder::Load();
        catalogue = DatasheetManager::instance();
    }
};

QString Stars(int n)
{
    return QString(n, QLatin1Char('*'));
}

// The leading run is fixed at 15 stars, which Section relies on to recognize a heading. The
// trailing run is a parameter because it differs between headings: 64 after "Validating
// Datasheets", 60 after the sensor tag heading.
QString Header(const QString& title, int tail)
{
    return Stars(15) + " " + title + " " + Stars(tail);
}

// Returns the lines between the last heading with this title and the next heading or the end of
// the log. Messages that begin with "**** " have only four stars and so do not end a section. A
// missing heading gives an empty list, just as an empty section does.
QStringList Section(const QStringList& lines, const QString& title)
{
    QStringList entries;
    int at = -1;
    for (int i = 0; i < lines.size(); ++i)
        if (lines.at(i).startsWith(Stars(15) + " " + title + " "))
            at = i;
    for (int i = at + 1; at >= 0 && i < lines.size() && !lines.at(i).startsWith(Stars(15)); ++i)
        entries.append(lines.at(i));
    return entries;
}

} // namespace

TEST(CatalogueWriter, WritesAttributesInTheTableOrder)
{
    HardwareCatalogueFolder folder("<Datasheets/>");
    HardwareCatalogueFolder::Load();
    QDomDocument doc;
    // The attributes are given out of order on purpose of the check: Version, Zed, ID, Tag must
    // come out as ID, Tag, Version, Zed. Names such as Zed, Zeta and Amp, which the table does not
    // place, follow the ones it does.
    doc.setContent(QStringLiteral(
        R"(<Datasheets><!--note--><Sensors><Sensor Version="2.0" Zed="z" ID="1" Tag="T"><Measurement Type="Direct" ID="4" Zeta="1" NameTag="N"/><Text>hello</Text><Empty/></Sensor></Sensors>)"
        R"(<GenericMeasurements><Measurement UnitGroup="G" Tag="T" ID="2" Amp="a &amp; b &lt; &quot;c&quot;"/></GenericMeasurements></Datasheets>)"));
    const QString path = folder.Root() + "/ordered.xml";
    ASSERT_TRUE(DatasheetManager::instance()->SaveAttrOrderedDatasheet(path, doc.documentElement()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // Lines end in CRLF and the root is already indented by two spaces. An element with only text
    // is written as an opening and a closing line without the text, while an element with no
    // children closes itself.
    const QString expected = QStringLiteral(
        "<!DOCTYPE Datasheets>\r\n"
        "  <Datasheets>\r\n"
        "    <!--note-->\r\n"
        "    <Sensors>\r\n"
        "      <Sensor ID=\"1\" Tag=\"T\" Version=\"2.0\" Zed=\"z\">\r\n"
        "        <Measurement ID=\"4\" NameTag=\"N\" Type=\"Direct\" Zeta=\"1\"/>\r\n"
        "        <Text>\r\n"
        "        </Text>\r\n"
        "        <Empty/>\r\n"
        "      </Sensor>\r\n"
        "    </Sensors>\r\n"
        "    <GenericMeasurements>\r\n"
        "      <Measurement ID=\"2\" Tag=\"T\" UnitGroup=\"G\" Amp=\"a &amp; b &lt; &quot;c&quot;\"/>\r\n"
        "    </GenericMeasurements>\r\n"
        "  </Datasheets>\r\n");
    EXPECT_EQ(text, expected);

    // A deeper element starts at its own depth; the written file reads back.
    QDomDocument back;
    // Parsing starts behind the first line break, which leaves out the DOCTYPE line. Reading Amp
    // back as plain characters shows that the escaping is undone by a normal XML parser.
    EXPECT_TRUE(back.setContent(text.mid(text.indexOf("\r\n") + 2)));
    EXPECT_EQ(back.documentElement().firstChildElement("GenericMeasurements").firstChildElement().attribute("Amp"),
              "a & b < \"c\"");
    // The target directory does not exist and the answer is still true, so a caller cannot use the
    // result to learn whether a file was written.
    EXPECT_TRUE(DatasheetManager::instance()->SaveAttrOrderedDatasheet(folder.Root() + "/no/such/dir/x.xml",
                                                                       doc.documentElement()));
}

TEST(CatalogueWriter, ADatasheetThatDoesNotFitOnTheDiskLeavesTheOldFile)
{
    HardwareCatalogueFolder folder("<Datasheets/>");
    HardwareCatalogueFolder::Load();
    SmallFileSystem disk(folder.Root() + "/disk");
    // Where the small disk cannot be mounted the test is skipped with the reason, as it has no
    // other way to run out of space.
    if (!disk.IsMounted())
        GTEST_SKIP() << disk.Reason().toStdString();
    const QString path = disk.Path() + "/ordered.xml";
    {
        // The inner scope destroys the QFile, which flushes and closes it. The old content
        // therefore has to be on the disk before Fill uses up the remaining space.
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly) && old.write("<!DOCTYPE Datasheets>\r\n") > 0);
    }
    ASSERT_TRUE(disk.Fill());
    QDomDocument doc;
    doc.setContent(QStringLiteral("<Datasheets><Sensors/></Datasheets>"));
    LogCapture log;
    // Answered true whatever happened, as before; the old file is whole.
    EXPECT_TRUE(DatasheetManager::instance()->SaveAttrOrderedDatasheet(path, doc.documentElement()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("<!DOCTYPE Datasheets>\r\n"));
    // The failed write shows up only in the log, as a single line that names the path.
    EXPECT_EQ(log.Lines().filter(path).size(), 1);
}

TEST_F(CatalogueReports, MeasurementReport)
{
    LogCapture log;
    ASSERT_TRUE(catalogue->DumpMeasurementInfo());
    const QStringList lines = log.Lines();
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines.at(0).startsWith("\tModel\tSensor ID\tMeas ID"));
    EXPECT_EQ(lines.at(1), "");
    // The first two lines are the column heading and a blank line; the rows start at the third.
    QStringList rows = lines.mid(2);
    // Rows when the name tag changes: 2 repeats Pos, 3 is internal, 6 repeats the
    // empty tag, and sensor 6's empty tag equals the empty start.
    ASSERT_EQ(rows.size(), 3) << qPrintable(rows.join("\n"));
    // T5 has no string, so the sensor's name appears as "?T5%1?". The following columns come in
    // pairs of tag and localized text: Pos and Position, P and P, m and meters, x and X, then the
    // measurement type.
    EXPECT_EQ(rows.at(0), "\tM-5\t5\t1\t?T5%1?\tPos\tPosition\tP\tP\tm\tmeters\tx\tX\tPosition\tPosition");
    // Measurement 4 is internal like 3, yet it gets a row because its type is Constant.
    EXPECT_TRUE(rows.at(1).startsWith("\tM-5\t5\t4\t?T5%1?\tKonst\tKonstant"));
    // Measurement 5 has no name tag, so the tag changes from Konst to empty, and that change alone
    // earns a row with empty name columns.
    EXPECT_TRUE(rows.at(2).startsWith("\tM-5\t5\t5\t?T5%1?\t\t"));
}

TEST_F(CatalogueReports, UnitGroupReportAndConflicts)
{
    LogCapture log;
    ASSERT_TRUE(catalogue->DumpUnitGroupInfo());
    const QStringList lines = log.Lines();
    // A star follows a default: cm for the group and in for its US selection. Neither generic
    // measurement has a Default attribute, and the first one gets the star. The selection prints
    // its units in the order of its own list, in before m.
    EXPECT_TRUE(lines.contains("\tL\t7\tmeters,centimeters*,inches\tPosition*,Unused\tUS(usc):inches*,meters; "))
        << qPrintable(lines.join("\n"));
    EXPECT_TRUE(lines.contains("\tQ\t8\tmeters\t\t"));
    // One text shared by two units gives two conflict lines; the next check pins the full wording
    // of one of them.
    EXPECT_EQ(lines.filter("Conflict: Localized string meters maps to unit tags").size(), 2);
    EXPECT_TRUE(lines.contains("Conflict: Localized string meters maps to unit tags Q:q & L:m"));
}

TEST_F(CatalogueReports, ValidationReport)
{
    LogCapture log;
    ASSERT_TRUE(catalogue->ValidateDatasheet());
    const QStringList lines = log.Lines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.at(0), Header("Validating Datasheets", 64));
    EXPECT_EQ(lines.at(1), "Testing Sensor '?T5%1?'(5)...");
    EXPECT_EQ(lines.at(2), "**** No string found for sensor name tag 'T5'");
    EXPECT_TRUE(lines.contains("**** No units found for measurement ?T5%1?(5):(6)"));
    EXPECT_TRUE(lines.contains("**** No name found for measurement ?T5%1?(5):(6)"));
    EXPECT_TRUE(lines.contains("**** No measurement type found for measurement ?T5%1?(5):(6)"));
    EXPECT_TRUE(lines.contains("Testing Sensor ''(6)..."));
    EXPECT_TRUE(lines.contains(Header("All Sensor name tags without string table entries", 60)));
    // Entries are indented by three spaces, so the line of three spaces stands for the empty tag
    // of sensor 6.
    EXPECT_EQ(Section(lines, "All Sensor name tags without string table entries"), QStringList({"   ", "   T5"}));
    // The value list "A:1:B:2" alternates names and numbers, and its names count as measurement
    // name tags. A has a string, so only B is left.
    EXPECT_EQ(Section(lines, "All Measurement name tags without string table entries"), QStringList({"   B"}));
    EXPECT_EQ(Section(lines, "All Unit tags without string table entries"), QStringList({"   ghost"}));
    EXPECT_EQ(Section(lines, "All Generic name tags without string table entries"), QStringList({"   Undefined"}));
    EXPECT_EQ(Section(lines, "All Unused Generic definition entries"), QStringList({"   Unused"}));
    // The empty entry comes from measurement 6, which has no MeasType. The section on missing
    // generic strings above lists Undefined alone, so an empty tag is reported here but not there.
    EXPECT_EQ(Section(lines, "All Generic name tags without definition entries"), QStringList({"   ", "   Undefined"}));
    // Again measurement 6 supplies the empty tag, as it has no UnitType; ghost is named by
    // measurement 5 but defined in no unit group.
    EXPECT_EQ(Section(lines, "All unit tags without definition entries"), QStringList({"   ", "   ghost"}));
    // L5 is not listed, because sensor 5 uses it as its list name tag.
    EXPECT_EQ(Section(lines, "Check for unused sensor name strings in the translation table"),
              QStringList({"   ExtraSensor"}));
    EXPECT_EQ(Section(lines, "Check for unused unit name strings in the translation table"),
              QStringList({"   unusedUnit"}));
    // Unused has both a definition and a string but no sensor measurement of that type, so it
    // appears here as well as among the unused definitions.
    EXPECT_EQ(Section(lines, "Check for unused generic name strings in the translation table"),
              QStringList({"   Unused"}));
}

TEST(CatalogueReportsUnloaded, ReportsNeedACatalogue)
{
    // A null text leaves the folder without a catalogue file, and Reset drops what an earlier test
    // loaded. Each report then fails on its own, hence three equal log lines.
    HardwareCatalogueFolder folder{QString()};
    HardwareCatalogueFolder::Reset();
    LogCapture log;
    EXPECT_FALSE(DatasheetManager::instance()->ValidateDatasheet());
    EXPECT_FALSE(DatasheetManager::instance()->DumpMeasurementInfo());
    EXPECT_FALSE(DatasheetManager::instance()->DumpUnitGroupInfo());
    EXPECT_EQ(log.Lines(), QStringList({"Failed to load datasheet", "Failed to load datasheet", "Failed to load datasheet"}));
}

TEST_F(CatalogueReports, UnitManagerReadsItsTableFromTheCatalogue)
{
    // Runs after the fixture has loaded the catalogue, since that is where the unit table comes
    // from.
    ZUnitManager::Initialize();
    // A unit type is the group ID times 256 plus the unit ID: group 7, unit 1 is 1793, the cm
    // entry with scale 100. Type 1792 is both the group's base value and its unit 0.
    EXPECT_DOUBLE_EQ(ZUnitManager::GetUnitInfo(ZData::UnitType::Enum(7 * 256 + 1)).scale, 100);
    EXPECT_EQ(ZUnitManager::GetDefaultMetricUnit(ZData::UnitType::Enum(7 * 256)), 7 * 256 + 1);
    EXPECT_EQ(ZUnitManager::GetLocalizedUnitName(ZData::UnitType::Enum(7 * 256 + 2)), "inches");
    // Measurement 1 of sensor 5 names no unit selection, and the answer is in, 7 * 256 + 2 = 1794.
    EXPECT_EQ(ZUnitManager::GetDefaultUSCustomarySensorMeasurementUnit(5, 1, ZData::UnitType::Enum(7 * 256)),
              7 * 256 + 2);
}
