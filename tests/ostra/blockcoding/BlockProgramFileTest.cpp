/*
 * Tests how a block program is written to a file and read back by BlocklyXMLExportImportHelper,
 * against fake hardware and real files. Work on the helper and the hardware runs inside
 * RunOnEngine, which must return true, while file contents are mostly checked afterwards in the
 * test body. Export tests compare the root element, the workspace and the sections that follow it
 * with exact text or parsed elements. Import tests write a file by hand, then look at the returned
 * workspace, the recorded events and the creation calls. Reset comes before an export or import,
 * and anything that sets up the coming import, such as SetPreImportXML, follows that Reset.
 */
#include "BlockProgramFixture.h"
#include "SmallFileSystem.h"

#include "Repository/IRepository.h"
#include "Sources/IDataMeasurement.h"
#include "Sources/IDataSource.h"
#include "Sources/ZDataSourceTypes.h"

#include <QDomDocument>
#include <QRect>

using BlockTest::Id;
using BlockTest::Text;

namespace {

class BlockProgramFileTest : public BlockProgramFixture
{
};

// Not an empty document: it holds one block, but that block has no field with an id, so an export
// finds no hardware to describe and adds no section after the workspace.
const QString kEmptyWorkspace = QStringLiteral("<xml xmlns=\"https://developers.google.com/blockly/xml\">"
                                               "<block type=\"text_print\" id=\"p1\" x=\"10\" y=\"20\"></block></xml>");

// Builds a field as it stands in a workspace. The same function makes the input and the expected
// output, so an id is spelled alike on both sides of a comparison.
QString Field(const QString& name, const ExperimentUID& id)
{
    // The two-argument form of arg fills both places in one pass, so a percent sign inside the
    // name would not be taken for a placeholder.
    return QStringLiteral("<field name=\"%1\">%2</field>").arg(name, Text(id));
}

TEST_F(BlockProgramFileTest, AProgramWithoutHardwareIsItsWorkspaceInTheRootElement)
{
    ASSERT_TRUE(RunOnEngine([&] {
        mHelper->Reset();
        mHelper->ExportBlocks(Path("plain.vkbx"), kEmptyWorkspace);
    }));
    // Compares the whole file byte for byte, so extra whitespace, an XML declaration or an empty
    // hardware-descriptor section would fail here.
    EXPECT_EQ(Read("plain.vkbx"),
              (QStringLiteral("<torvu-exported-code version=\"1.1\">") + kEmptyWorkspace
               + QStringLiteral("</torvu-exported-code>"))
                      .toUtf8());
}

TEST_F(BlockProgramFileTest, AProgramThatDoesNotFitOnTheDiskLeavesTheOneSavedBefore)
{
    // The program is saved on a small separate file system, so that filling it up leaves the disk
    // of the other tests alone.
    SmallFileSystem disk(Path("disk"));
    // Mounting may not be possible on the machine that runs the tests. GTEST_SKIP leaves the
    // function, so it has to stand in the test body and not in a lambda.
    if (!disk.IsMounted())
        GTEST_SKIP() << disk.Reason().toStdString();
    ASSERT_TRUE(RunOnEngine([&] {
        mHelper->Reset();
        mHelper->ExportBlocks(Path("disk/plain.vkbx"), kEmptyWorkspace);
    }));
    // Must be read before Fill and the second export, since it is the state the file has to keep.
    const QByteArray before = Read("disk/plain.vkbx");
    // Without this check a first save that failed would go unnoticed: an empty file before and an
    // empty file after compare equal.
    ASSERT_FALSE(before.isEmpty());
    ASSERT_TRUE(disk.Fill());
    // The second program is shorter than the first and has other text, so a writer that emptied or
    // overwrote the file in place would leave different bytes behind.
    ASSERT_TRUE(RunOnEngine([&] {
        mHelper->Reset();
        mHelper->ExportBlocks(Path("disk/plain.vkbx"), QStringLiteral("<xml></xml>"));
    }));
    EXPECT_EQ(Read("disk/plain.vkbx"), before);
}

TEST_F(BlockProgramFileTest, TheDescriptorListsWhatTheBlocksUseInItsOrder)
{
    // Declared outside the lambda and assigned inside it, because the expected list further down
    // needs the same ids after the engine work is done.
    ExperimentUID wiredID, sensorID, measurementID, outputID, looseID, orphanID;
    QString workspace;
    ASSERT_TRUE(RunOnEngine([&] {
        FakeInterface* wired = mHardware->AddInterface(ZData::InterfaceType::Enum(7), QStringLiteral("w"));
        wired->mEUID = wiredID = Id(900);
        // The sensor is plugged in first and the output added second, which gives them channels 0
        // and 1 in the expected list. Swapping these two calls changes the channels.
        Plug(wired, 301, sensorID = Id(30), measurementID = Id(31));
        AddOutput(wired, 6, outputID = Id(40));
        // Sensors without an interface: one the manager lists as unconnected, one it does not.
        FakeSensor* loose = mHardware->AddSensor(looseID = Id(50), QStringLiteral("Loose"), 302);
        mHardware->MarkUnconnected(loose);
        mHardware->AddSensor(orphanID = Id(60), QStringLiteral("Orphan"), 303);
        // The fields stand in another order than the descriptor's: measurement, output, sensors,
        // unknown measurement. The interface and its sensor are not named at all and must be found
        // through the measurement and the output. Id 777 belongs to no hardware and appears twice
        // to show that it is listed once.
        workspace = QStringLiteral("<xml><block type=\"a\" id=\"b1\">") + Field("Measurement Name", measurementID)
                  + Field("Output Channel", outputID) + Field("Zero Sensor Name", looseID)
                  + Field("Zero Sensor Name", orphanID) + Field("Measurement Name", Id(777))
                  + Field("Measurement Name", Id(777)) + QStringLiteral("</block></xml>");
        mHelper->Reset();
        mHelper->ExportBlocks(Path("hw.vkbx"), workspace);
        // True because of id 777, which no sensor of the fake hardware provides.
        EXPECT_TRUE(mHelper->ReadsNonSensorMeasurements());
    }));
    const QString text = QString::fromUtf8(Read("hw.vkbx"));
    // The workspace must be copied into the file unchanged, directly after the root's start tag.
    // Whatever lies between this head and the root's end tag is then the descriptor section.
    const QString head = QStringLiteral("<torvu-exported-code version=\"1.1\">") + workspace;
    ASSERT_TRUE(text.startsWith(head)) << text.toStdString();
    ASSERT_TRUE(text.endsWith(QStringLiteral("</torvu-exported-code>")));
    // The descriptor section, written with an indentation of one space.
    const QString section = text.mid(head.size(), text.size() - head.size() - QStringLiteral("</torvu-exported-code>").size());
    EXPECT_TRUE(section.startsWith(QStringLiteral("<hardware-descriptor>\n <"))) << section.toStdString();
    EXPECT_TRUE(section.endsWith(QStringLiteral("</hardware-descriptor>\n")));
    // The section is cut out first and parsed by itself, so the surrounding workspace has no
    // influence on whether it is well formed.
    QDomDocument document;
    ASSERT_TRUE(document.setContent(section));
    QStringList order;
    for (QDomElement child = document.documentElement().firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        // Flattens an element into one line, such as "Sensor <id> ID=302 IEUID=<id>", so that the
        // order and the attributes are checked in a single comparison.
        QString entry = child.tagName() + QLatin1Char(' ') + child.attribute(QStringLiteral("EUID"));
        // Attributes are appended in this fixed order, whatever their order in the file, so the
        // test does not depend on how the writer sorts them.
        for (const char* name : {"Type", "SubType", "ID", "IEUID", "Channel", "SEUID"}) {
            // An absent attribute is left out of the line, while an empty one would show as
            // "IEUID=". That is how the orphan sensor, with no interface id, differs from the
            // loose one, which has the null id.
            if (child.hasAttribute(QLatin1String(name)))
                entry += QStringLiteral(" %1=%2").arg(QLatin1String(name), child.attribute(QLatin1String(name)));
        }
        order << entry;
    }
    const QString none = Text(ExperimentUID());
    // Interfaces and sensors come first, then measurements, outputs and unknown measurements, and
    // an interface stands before the first sensor that refers to it.
    EXPECT_EQ(order, QStringList({
                             "Interface " + Text(wiredID) + " Type=7 SubType=0",
                             "Sensor " + Text(sensorID) + " ID=301 IEUID=" + Text(wiredID) + " Channel=0",
                             // The null-id interface of the unconnected sensors, once, before the first.
                             "Interface " + none + " Type=0 SubType=0",
                             "Sensor " + Text(looseID) + " ID=302 IEUID=" + none,
                             // Off both lists: no interface id.
                             "Sensor " + Text(orphanID) + " ID=303",
                             "Measurement " + Text(measurementID) + " ID=1 SEUID=" + Text(sensorID),
                             "Output " + Text(outputID) + " ID=6 IEUID=" + Text(wiredID) + " Channel=1",
                             // A measurement the hardware does not know, read twice, listed once.
                             "InvalidMeas " + Text(Id(777)),
                     }))
            << section.toStdString();
}

TEST_F(BlockProgramFileTest, ASavedProgramComesBackWithTheLiveIdsAndNothingCreated)
{
    // Saved: sensor A on channel 0 and B on channel 1. Live: the sensor on
    // channel 0 carries B's id and the one on channel 1 A's.
    const ExperimentUID savedInterface = Id(1), a = Id(2), b = Id(3), ma = Id(4), mb = Id(5), savedOutput = Id(6);
    const ExperimentUID liveInterface = Id(101), liveOutput = Id(106), liveMa = Id(104), liveMb = Id(105);
    const QString workspace = QStringLiteral("<xml><block type=\"s\" id=\"k1\">") + Field("InterfaceUID", savedInterface)
                            + Field("Zero Sensor Name", a) + QStringLiteral("</block><block type=\"s\" id=\"k2\">")
                            + Field("Zero Sensor Name", b) + Field("Measurement Name", ma)
                            + Field("Measurement Name", mb) + Field("Output Channel", savedOutput)
                            + QStringLiteral("</block></xml>");
    // The measurements refer to their sensors through SEUID: ma belongs to a on channel 0, mb to b
    // on channel 1. The output sits on channel 2, behind both sensors.
    const QString descriptor =
            QStringLiteral("<hardware-descriptor>"
                           "<Interface EUID=\"%1\" Type=\"7\" SubType=\"0\"/>"
                           "<Sensor EUID=\"%2\" ID=\"301\" IEUID=\"%1\" Channel=\"0\"/>"
                           "<Sensor EUID=\"%3\" ID=\"301\" IEUID=\"%1\" Channel=\"1\"/>"
                           "<Measurement EUID=\"%4\" ID=\"1\" SEUID=\"%2\"/>"
                           "<Measurement EUID=\"%5\" ID=\"1\" SEUID=\"%3\"/>"
                           "<Output EUID=\"%6\" ID=\"6\" IEUID=\"%1\" Channel=\"2\"/>"
                           "</hardware-descriptor>")
                    .arg(Text(savedInterface), Text(a), Text(b), Text(ma), Text(mb), Text(savedOutput));
    Write("saved.vkbx", (QStringLiteral("<torvu-exported-code version=\"1.1\">") + workspace + descriptor
                         + QStringLiteral("</torvu-exported-code>"))
                                .toUtf8());
    QString result;
    QStringList created;
    ASSERT_TRUE(RunOnEngine([&] {
        FakeInterface* wired = mHardware->AddInterface(ZData::InterfaceType::Enum(7), QStringLiteral("w"));
        wired->mEUID = liveInterface;
        // Plugging order decides the channel: b lands on 0 and a on 1, the reverse of the saved
        // file. The output added after them takes channel 2, as saved.
        Plug(wired, 301, b, liveMb);
        Plug(wired, 301, a, liveMa);
        AddOutput(wired, 6, liveOutput);
        mHelper->Reset();
        QRect visible;
        result = mHelper->ImportBlocks(Path("saved.vkbx"), false, false, visible);
        created = mHardware->mCreationCalls;
        EXPECT_FALSE(mHelper->HasObjectsToBeResolved());
    }));
    // Everything saved has a live counterpart, so the import may only translate ids and must not
    // ask the hardware to make anything.
    EXPECT_EQ(created, QStringList());
    // Saved a was on channel 0, where b is live, so a becomes b, and likewise b becomes a. The ids
    // have to be exchanged in one pass: replacing a by b and afterwards b by a would leave a in
    // both fields. Measurements follow their sensors, so ma turns into liveMb and mb into liveMa.
    const QString expected = QStringLiteral("<xml><block type=\"s\" id=\"k1\">") + Field("InterfaceUID", liveInterface)
                           + Field("Zero Sensor Name", b) + QStringLiteral("</block><block type=\"s\" id=\"k2\">")
                           + Field("Zero Sensor Name", a) + Field("Measurement Name", liveMb)
                           + Field("Measurement Name", liveMa) + Field("Output Channel", liveOutput)
                           + QStringLiteral("</block></xml>");
    EXPECT_EQ(result, expected);
}

TEST_F(BlockProgramFileTest, VersionsCompareByTheirParts)
{
    // Parts compare as numbers, so 1.10 is above 1.1. With equal leading parts the longer version
    // wins, as 1.1.0 does over 1.1. An empty or non-numeric part counts as 0, which makes "x.3"
    // equal to "0.3" and "1..1" equal to "1.0.1".
    const struct
    {
        const char* a;
        const char* b;
        int result;
    } cases[] = {
        {"1.10", "1.1", 1}, {"1.1.0", "1.1", 1}, {"1.1", "1.1", 0}, {"2", "1.9", 1},
        {"", "0", 0},       {"1.1", "1.2", -1},  {"x.3", "0.3", 0}, {"1..1", "1.0.1", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BlocklyXMLExportImportHelper::CompareVersions(c.a, c.b), c.result) << c.a << " vs " << c.b;
        // Swapping the arguments must negate the result. For the equal pairs this checks for 0 a
        // second time.
        EXPECT_EQ(BlocklyXMLExportImportHelper::CompareVersions(c.b, c.a), -c.result) << c.b << " vs " << c.a;
    }
}

TEST_F(BlockProgramFileTest, ANewerFileIsReportedAndAFileWithoutRootIsItsWorkspace)
{
    // Read as a decimal fraction 1.10 would equal 1.1. Only a comparison by parts makes this file
    // newer.
    Write("newer.vkbx", "<torvu-exported-code version=\"1.10\"><xml></xml></torvu-exported-code>");
    // Has no root element, and the block inside is never closed. It cannot be parsed as XML, so
    // the workspace has to be found by its text, from "<xml>" up to "</xml>", dropping the words
    // around it.
    Write("broken.vkbx", "junk <xml><block type=\"a\"></xml> more <unclosed");
    ASSERT_TRUE(RunOnEngine([&] {
        // Starts as true so that the first call has to write false. The second call then has to
        // turn that false into true, so both outcomes are seen to be set.
        bool notABlockProgram = true;
        QString version;
        EXPECT_TRUE(mHelper->IsCodeVersionOfFileNewer(Path("newer.vkbx"), notABlockProgram, version));
        EXPECT_FALSE(notABlockProgram);
        EXPECT_EQ(version, QStringLiteral("1.10"));
        EXPECT_FALSE(mHelper->IsCodeVersionOfFileNewer(Path("broken.vkbx"), notABlockProgram, version));
        EXPECT_TRUE(notABlockProgram);
        QRect visible;
        mHelper->Reset();
        EXPECT_EQ(mHelper->ImportBlocks(Path("broken.vkbx"), false, false, visible),
                  QStringLiteral("<xml><block type=\"a\"></xml>"));
        // A file that cannot be opened gives an empty string, the same result an import gives
        // after a cancelled warning.
        EXPECT_EQ(mHelper->ImportBlocks(Path("missing.vkbx"), false, false, visible), QString());
    }));
}

TEST_F(BlockProgramFileTest, ImportedBlocksMoveIntoTheVisibleRectangle)
{
    // The two positions span x 500 to 700 and y 400 to 600, with their middle at (600, 500).
    Write("far.vkbx", "<torvu-exported-code version=\"1.1\"><xml>"
                      "<block type=\"a\" id=\"b1\" x=\"500\" y=\"400\"></block>"
                      "<block type=\"a\" id=\"b2\" x=\"700\" y=\"600\"></block></xml></torvu-exported-code>");
    QString result;
    QString overlapping;
    ASSERT_TRUE(RunOnEngine([&] {
        // Lies wholly to the left of and above the blocks. Its middle is about (200, 150), so the
        // blocks have to move by -400 and -350.
        QRect visible(0, 0, 400, 300);
        mHelper->Reset();
        result = mHelper->ImportBlocks(Path("far.vkbx"), false, false, visible);
        // Covers x from 450 and y from 350 over 400 by 300, so both blocks are already inside it
        // and keep their places.
        QRect near(450, 350, 400, 300);
        mHelper->Reset();
        overlapping = mHelper->ImportBlocks(Path("far.vkbx"), false, false, near);
    }));
    // Both blocks move by the same amount, 500 to 100 and 700 to 300 in x, 400 to 50 and 600 to
    // 250 in y, so their layout relative to each other stays as it was.
    EXPECT_EQ(result, QStringLiteral("<xml><block type=\"a\" id=\"b1\" x=\"100\" y=\"50\"></block>"
                                     "<block type=\"a\" id=\"b2\" x=\"300\" y=\"250\"></block></xml>"));
    EXPECT_TRUE(overlapping.contains(QStringLiteral("x=\"500\" y=\"400\"")));
}

TEST_F(BlockProgramFileTest, ABlockMovedOntoAnotherBlocksOldPlaceMovesOnce)
{
    const QString xml = QStringLiteral("<xml><block x=\"0\" y=\"0\"/><block x=\"200\" y=\"0\"/></xml>");
    // Bounds 0..200 (centre 100), visible from 201, 199 wide (centre 300): shift 200.
    const QString moved = BlocklyXMLExportImportHelper::HandleRepositioningImportBlocks(
            xml, QRect(201, 0, 199, 1), QRect(0, 0, 201, 1), {0, 200}, {0, 0});
    // The first block lands at 200, where the second one was. Replacing positions one after
    // another in the whole text would pick up the moved block again and put both at 400.
    EXPECT_EQ(moved, QStringLiteral("<xml><block x=\"200\" y=\"0\"/><block x=\"400\" y=\"0\"/></xml>"));
}

TEST_F(BlockProgramFileTest, AnUnsupportedInterfaceWithOutputsIsReportedOnceAndItsOutputsBecomeInvalid)
{
    const ExperimentUID saved = Id(13), output = Id(14);
    // The call to arg binds to the last literal only, not to the whole sum, so the placeholders
    // have to stay in the descriptor part.
    const QString text = QStringLiteral("<torvu-exported-code version=\"1.1\"><xml><block type=\"o\" id=\"q1\">")
                       + Field("Output Channel", output)
                       + QStringLiteral("</block></xml><hardware-descriptor>"
                                        "<Interface EUID=\"%1\" Type=\"13\" SubType=\"0\"/>"
                                        "<Output EUID=\"%2\" ID=\"6\" IEUID=\"%1\" Channel=\"0\"/>"
                                        "</hardware-descriptor></torvu-exported-code>")
                                 .arg(Text(saved), Text(output));
    Write("unsupported.vkbx", text.toUtf8());
    QStringList events;
    QString result;
    QList<ExperimentUID> invalid;
    QStringList blocks;
    QStringList created;
    ASSERT_TRUE(RunOnEngine([&] {
        // Has to exist before the import, because it records events as they are raised. It goes
        // out of scope with the lambda, so its list is copied out below.
        BlockTest::MatcherEvents recorder(*mHelper);
        mHelper->AddUnsupportedInterfaceType(ZData::InterfaceType::Enum(13));
        mHelper->Reset();
        QRect visible;
        result = mHelper->ImportBlocks(Path("unsupported.vkbx"), false, false, visible);
        events = recorder.mEvents;
        invalid = mHelper->GetInvalidOutputEUIDs();
        // Asked with the saved output id, not the null id that stands in the returned workspace,
        // so the link from an invalid output to its blocks is kept under the old id.
        blocks = mHelper->GetBlockIdsForInvalidOutput(output);
        created = mHardware->mCreationCalls;
        EXPECT_TRUE(mHelper->HasInvalidObjectsToBeResolved());
    }));
    // One event for the interface with type 13, and no further one for the output that depends on
    // it.
    EXPECT_EQ(events, QStringList({"MatchError(0,13)"}));
    EXPECT_EQ(invalid, QList<ExperimentUID>({output}));
    EXPECT_EQ(blocks, QStringList({"q1"}));
    EXPECT_EQ(created, QStringList());
    EXPECT_FALSE(result.contains(Text(output)));
    // The field itself survives with the null id in place of the saved one, so the block stays in
    // the workspace and can be given another output later.
    EXPECT_TRUE(result.contains(Field("Output Channel", ExperimentUID())));
}

} // namespace

namespace {

class CodeOutputFileTest : public BlockProgramFixture
{
};

TEST_F(CodeOutputFileTest, CodeOutputsAreWrittenWithoutValuesAndReadBackUnderAFreeName)
{
    const ExperimentUID present = Id(70), arriving = Id(71);
    QString exported;
    ASSERT_TRUE(RunOnEngine([&] {
        ZData::IRepository* repository = ZData::Repository();
        // Created directly in the repository under a fixed id, so the export meets an output that
        // belongs to no hardware.
        repository->AddSenseAndControlMeasurement(QStringLiteral("Out"), ZData::DataType::Numeric,
                                                  ZData::IndependentVariableType::Enum(1),
                                                  ZData::IndependentVariableType::Enum(1), present);
        mHelper->Reset();
        mHelper->ExportBlocks(Path("out.vkbx"), QStringLiteral("<xml><block type=\"w\" id=\"w1\">")
                                                        + Field("NUMERIC UED ID", present)
                                                        + QStringLiteral("</block></xml>"));
        auto* measurement = dynamic_cast<ZData::IDataMeasurement*>(repository->GetDataSource(present));
        // ASSERT_NE returns from the lambda only. It guards the next line against a null pointer,
        // but the test body carries on after RunOnEngine.
        ASSERT_NE(measurement, nullptr);
        // The flag the writer set for the save is back.
        EXPECT_FALSE(measurement->GetOmitDataSetsOnSave());
    }));
    exported = QString::fromUtf8(Read("out.vkbx"));
    const int start = exported.indexOf(QStringLiteral("<numeric-code-outputs>"));
    const int end = exported.indexOf(QStringLiteral("</numeric-code-outputs>"));
    // indexOf gives -1 for a missing section, and position 0 is impossible because the root
    // element comes first.
    ASSERT_GT(start, 0) << exported.toStdString();
    ASSERT_GT(end, start);
    // A code output is not hardware, so a program that uses nothing else must not get a descriptor
    // section.
    EXPECT_FALSE(exported.contains(QStringLiteral("hardware-descriptor")));
    QDomDocument section;
    // The index in end points at the start of the closing tag. The 23 added is the length of
    // "</numeric-code-outputs>", so that the cut text is a complete element.
    ASSERT_TRUE(section.setContent(exported.mid(start, end - start + 23)));
    const QDomElement output = section.documentElement().firstChildElement(QStringLiteral("CodeOutput"));
    EXPECT_EQ(output.attribute(QStringLiteral("EUID")), Text(present));
    const QDomElement source = output.firstChildElement(QStringLiteral("DataSource"));
    EXPECT_EQ(source.attribute(QStringLiteral("DataMeasSourceType")), QStringLiteral("1013"));
    EXPECT_EQ(source.attribute(QStringLiteral("MeasurementIsVirtual")), QStringLiteral("FALSE"));
    EXPECT_EQ(source.attribute(QStringLiteral("LongName")), QStringLiteral("Out"));

    // Read back: the known id keeps its measurement; a second output under a
    // taken name arrives as "Out2", and the rename is announced.
    // The second entry's own element names the present output's id, as a crafted file could.
    QString second = exported;
    // Puts a second entry in front of the closing tag and writes the tag back. The outer element
    // carries the arriving id and the inner one the present id. The check of GetID further down
    // shows that the outer one counts.
    second.replace(QStringLiteral("</numeric-code-outputs>"),
                   QStringLiteral("<CodeOutput EUID=\"%1\"><DataSource DataMeasSourceType=\"1013\" "
                                  "MeasurementIsVirtual=\"FALSE\" LongName=\"Out\" EUID=\"%2\"/></CodeOutput>"
                                  "</numeric-code-outputs>")
                           .arg(Text(arriving), Text(present)));
    // Points block w1 at the arriving output, so the lookup by block at the end has something to
    // find.
    second.replace(Field("NUMERIC UED ID", present), Field("NUMERIC UED ID", arriving));
    Write("back.vkbx", second.toUtf8());
    ASSERT_TRUE(RunOnEngine([&] {
        BlockTest::MatcherEvents recorder(*mHelper);
        mHelper->Reset();
        QRect visible;
        mHelper->ImportBlocks(Path("back.vkbx"), false, false, visible);
        EXPECT_EQ(recorder.mEvents, QStringList({"MatchRename(Out,Out2)"}));
        // Only the output made by this import is recorded. The present one was in the repository
        // before and is not listed.
        EXPECT_EQ(mHelper->mNumericCodeOutputs.keys(), QList<ExperimentUID>({arriving}));
        ZData::IDataSource* created = ZData::Repository()->GetDataSource(arriving);
        ASSERT_NE(created, nullptr);
        EXPECT_EQ(created->GetLongName(), QStringLiteral("Out2"));
        EXPECT_EQ(created->GetID(), arriving);
        ZData::IDataSource* kept = ZData::Repository()->GetDataSource(present);
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->GetLongName(), QStringLiteral("Out"));
        // Two separate objects are needed here: had the inner id been followed, the present output
        // would have been changed or handed back in place of a new one.
        EXPECT_NE(kept, created);
        EXPECT_EQ(mHelper->GetCodeOutputs(true), QList<ExperimentUID>({arriving}));
        EXPECT_EQ(mHelper->GetBlockIdsForCodeOutput(true, arriving), QStringList({"w1"}));
    }));
}

TEST_F(CodeOutputFileTest, NamesAreNumberedAndThePackedVariableListIsRead)
{
    // The result is a new name even when nothing is taken. Trailing digits are read as a number
    // and raised by one, so "a007" becomes "a8" without its zeros, and "12" becomes "13". A name
    // without trailing digits gets a 2, counting on while the result is taken: x, with x2 in use,
    // gives x3. An empty name stays empty.
    const struct
    {
        const char* name;
        QStringList taken;
        const char* result;
    } cases[] = {
        {"x", {"x", "x2"}, "x3"}, {"count 9", {}, "count 10"}, {"a007", {}, "a8"}, {"12", {}, "13"},
        {"", {}, ""},             {"do something", {}, "do something2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BlocklyXMLExportImportHelper::GenerateUniqueBlocklyName(c.name, c.taken, {}, {}),
                  QString::fromUtf8(c.result))
                << c.name;
    ASSERT_TRUE(RunOnEngine([&] {
        mHelper->Reset();
        // The braces hold pairs of lengths, name first and then id. The text behind them is cut by
        // these: 1 and 8 give the name "a" and the id "12345678".
        mHelper->SetPreImportVariablesInfo(QStringLiteral("{1:1,8}a12345678"));
        EXPECT_EQ(mHelper->mPreImportVariableNames, QStringList({"a"}));
        EXPECT_EQ(mHelper->mPreImportVariableIds, QStringList({"12345678"}));
        // Listed already: kept once; a malformed pair is skipped.
        mHelper->SetPreImportVariablesInfo(QStringLiteral("{2:1,2;x;2,1}aidbbc"));
        // The text splits into "a", "id", "bb" and "c". The malformed pair uses up no characters,
        // or "bb" would be cut in the wrong place. "a" was known, so its new id "id" is dropped
        // and the first one stays. Names and ids remain parallel lists, matched by index.
        EXPECT_EQ(mHelper->mPreImportVariableNames, QStringList({"a", "bb"}));
        EXPECT_EQ(mHelper->mPreImportVariableIds, QStringList({"12345678", "c"}));
    }));
}

TEST_F(CodeOutputFileTest, ClashingVariablesAndFunctionsAreMergedOrRenamed)
{
    // x2 is already taken here, so the next free name for a clashing x is x3 and not x2.
    const QString present = QStringLiteral(
            "<xml><variables><variable id=\"p1\">count</variable><variable id=\"p2\">x</variable>"
            "<variable id=\"p3\">x2</variable></variables>"
            "<block type=\"procedures_defnoreturn\" id=\"d0\"><field name=\"NAME\">do something</field></block></xml>");
    // "Count" differs from the present "count" in case only and still has to be treated as a
    // clash. The call block's parameter has no varid, so a rename can reach it by name alone.
    const QString imported = QStringLiteral(
            "<torvu-exported-code version=\"1.1\"><xml><variables><variable id=\"i1\">Count</variable>"
            "<variable id=\"i2\">x</variable></variables>"
            "<block type=\"procedures_defnoreturn\" id=\"d1\"><field name=\"NAME\">do something</field>"
            "<mutation><arg name=\"x\" varid=\"i2\"></arg></mutation></block>"
            "<block type=\"procedures_callnoreturn\" id=\"c1\"><mutation name=\"do something\">"
            "<arg name=\"x\"></arg></mutation></block>"
            "<block type=\"set\" id=\"s1\"><field name=\"VAR\" id=\"i1\">Count</field></block>"
            "<block type=\"set\" id=\"s2\"><field name=\"VAR\" id=\"i2\">x</field></block></xml>"
            "</torvu-exported-code>");
    Write("clash.vkbx", imported.toUtf8());
    ASSERT_TRUE(RunOnEngine([&] {
        // From the code library: clashing variables merge into the present ones.
        mHelper->Reset();
        // Must follow Reset and precede the import, which compares the incoming names with those
        // in this workspace.
        mHelper->SetPreImportXML(present);
        QRect visible;
        const QString merged = mHelper->ImportBlocks(Path("clash.vkbx"), true, true, visible);
        EXPECT_TRUE(merged.contains(QStringLiteral("<variable id=\"p1\">count</variable>"))) << merged.toStdString();
        // Merging here takes over both the id and the spelling of the present variable: i1 with
        // "Count" becomes p1 with "count".
        EXPECT_TRUE(merged.contains(QStringLiteral("<field name=\"VAR\" id=\"p1\">count</field>")));
        EXPECT_TRUE(merged.contains(QStringLiteral("<field name=\"VAR\" id=\"p2\">x</field>")));
        // A function is renamed even where variables are merged, and its definition and its call
        // must change together or the call would reach the function already present.
        EXPECT_TRUE(merged.contains(QStringLiteral("<field name=\"NAME\">do something2</field>")));
        EXPECT_TRUE(merged.contains(QStringLiteral("<mutation name=\"do something2\">")));

        // A user's file: the page settles each clash; renaming x gives x3, in the parameter too.
        mHelper->Reset();
        mHelper->SetPreImportXML(present);
        // The return value is ignored, because the clashes are still open. The finished text is
        // fetched with GetResolvedXML once they are settled.
        mHelper->ImportBlocks(Path("clash.vkbx"), false, false, visible);
        QString id, name, newName;
        // Fills in the id, the name and a proposed new name of the next open clash. The same clash
        // is offered until it is resolved, so the calls have to alternate with
        // ResolveImportedVariable.
        ASSERT_TRUE(mHelper->HasImportedVariableToResolve(id, name, newName));
        EXPECT_EQ(id, QStringLiteral("i1"));
        // False keeps the name and merges the variable into the present one. True, used for x
        // below, renames it.
        EXPECT_TRUE(mHelper->ResolveImportedVariable(false, id, newName));
        ASSERT_TRUE(mHelper->HasImportedVariableToResolve(id, name, newName));
        EXPECT_EQ(name, QStringLiteral("x"));
        EXPECT_EQ(newName, QStringLiteral("x3"));
        EXPECT_TRUE(mHelper->ResolveImportedVariable(true, id, newName));
        // Only the two variables are asked about. The clashing function is renamed without a
        // question, as the resolved text shows.
        EXPECT_FALSE(mHelper->HasImportedVariableToResolve(id, name, newName));
        const QString resolved = mHelper->GetResolvedXML();
        // Merged without rename: only the id changes.
        EXPECT_TRUE(resolved.contains(QStringLiteral("<field name=\"VAR\" id=\"p1\">Count</field>")))
                << resolved.toStdString();
        // A renamed variable keeps its imported id i2, since it remains a variable of its own.
        // Only its name changes, in the declaration, the fields and the parameters.
        EXPECT_TRUE(resolved.contains(QStringLiteral("<variable id=\"i2\">x3</variable>")));
        EXPECT_TRUE(resolved.contains(QStringLiteral("<arg name=\"x3\" varid=\"i2\">")));
        EXPECT_TRUE(resolved.contains(QStringLiteral("<mutation name=\"do something2\"><arg name=\"x3\"></arg>")));
        EXPECT_TRUE(resolved.contains(QStringLiteral("<field name=\"VAR\" id=\"i2\">x3</field>")));
    }));
}

// The descriptor's elements as "Tag EUID ID=..", in file order.
QStringList DescriptorEntries(const QString& text)
{
    QStringList entries;
    const int start = text.indexOf(QStringLiteral("<hardware-descriptor>"));
    const int end = text.indexOf(QStringLiteral("</hardware-descriptor>"));
    // A file without a descriptor gives an empty list, which differs from the entry "unreadable"
    // returned for a section that does not parse.
    if (start < 0 || end < start)
        return entries;
    QDomDocument document;
    // The index in end is where the closing tag starts, so its length is added to keep the element
    // whole.
    if (!document.setContent(text.mid(start, end - start + int(strlen("</hardware-descriptor>")))))
        return {QStringLiteral("unreadable")};
    for (QDomElement child = document.documentElement().firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        QString entry = child.tagName() + QLatin1Char(' ') + child.attribute(QStringLiteral("EUID"));
        if (child.hasAttribute(QStringLiteral("ID")))
            entry += QStringLiteral(" ID=") + child.attribute(QStringLiteral("ID"));
        entries << entry;
    }
    return entries;
}

struct ExportCase
{
    const char* name;
    // Block type carrying the interface field, and the sensor ids of the Actuna; -1 in place of the
    // interface type: a plain wired interface.
    QString blockType;
    int interfaceType;
    // Plugged in this order; the position in the list decides the sensor and measurement ids the
    // test hands out.
    QList<int> sensorIDs;
    // The sensor ids the descriptor lists.
    QStringList sensors;
};

TEST_F(BlockProgramFileTest, ActunaBlocksBringTheirAccessorySensorsIntoTheDescriptor)
{
    // The workspace names just the interface, so a listed sensor can only come from the block
    // type. In the first row 2501 and 2502 are listed, while 2506 is plugged in too but left out.
    // The last row has a matching block and sensor, and the interface type alone keeps the sensor
    // out.
    const ExportCase cases[] = {
        {"stepper block: both stepper sensors", "set_actuna_dual_stepper", 1057, {2501, 2502, 2506}, {"2501", "2502"}},
        {"power output block", "set_actuna_power_output", 1057, {2501, 2506, 2508}, {"2506"}},
        {"grow light block", "set_grow_light", 1057, {2506, 2508}, {"2508"}},
        {"another block type", "set_something_else", 1057, {2501, 2506}, {}},
        // Only an Actuna among the used interfaces starts the scan.
        {"not an Actuna", "set_actuna_dual_stepper", 7, {2501}, {}},
    };
    for (const ExportCase& c : cases) {
        QString workspace;
        ASSERT_TRUE(RunOnEngine([&] {
            // The old helper goes before the hardware and the new one is made after it, so no
            // helper exists without hardware. Fresh objects keep interfaces and sensors of one row
            // out of the next.
            mHelper.reset();
            mHardware.reset();
            mHardware = std::make_unique<FakeHardware>();
            mHelper = std::make_unique<BlocklyXMLExportImportHelper>();
            // The replaced helper took its setting with it, so the new one needs the constructor
            // again before it is used.
            mHelper->mHardwareConstructor = &mConstructor;
            FakeInterface* device =
                    mHardware->AddInterface(ZData::InterfaceType::Enum(c.interfaceType), QStringLiteral("a"));
            device->mEUID = Id(900);
            // Sensor ids count from 30 and measurement ids from 60, so with at most three sensors
            // per row they cannot meet.
            for (int i = 0; i < c.sensorIDs.size(); ++i)
                Plug(device, c.sensorIDs[i], Id(30 + i), Id(60 + i));
            workspace = QStringLiteral("<xml><block type=\"%1\" id=\"b1\">").arg(c.blockType)
                      + Field("InterfaceUID", Id(900)) + QStringLiteral("</block></xml>");
            mHelper->Reset();
            mHelper->ExportBlocks(Path("actuna.vkbx"), workspace);
        }));
        QStringList sensors;
        // The file is overwritten by the next row, so it has to be read within the loop. From
        // "Sensor <id> ID=2501" the part after "ID=" is kept.
        for (const QString& entry : DescriptorEntries(QString::fromUtf8(Read("actuna.vkbx"))))
            if (entry.startsWith(QStringLiteral("Sensor ")))
                sensors << entry.section(QStringLiteral("ID="), 1);
        EXPECT_EQ(sensors, c.sensors) << c.name;
    }
}

TEST_F(BlockProgramFileTest, PhotogateAndCustomTimerMeasurementsAreWrittenAsInvalid)
{
    struct Case
    {
        const char* name;
        int sensorID;
        bool photogate;
        bool invalid;
    };
    // The photogate timer and the ordinary sensor share id 301 and differ in the flag alone. The
    // custom timer is known by its id 21000 with the flag off. So either sign is enough by itself.
    const Case cases[] = {
        {"photogate timer", 301, true, true},
        {"custom timer", 21000, false, true},
        {"ordinary sensor", 301, false, false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(RunOnEngine([&] {
            mHelper.reset();
            mHardware.reset();
            mHardware = std::make_unique<FakeHardware>();
            mHelper = std::make_unique<BlocklyXMLExportImportHelper>();
            mHelper->mHardwareConstructor = &mConstructor;
            FakeInterface* device = mHardware->AddInterface(ZData::InterfaceType::Enum(7), QStringLiteral("w"));
            device->mEUID = Id(900);
            FakeSensor* sensor = Plug(device, c.sensorID, Id(30), Id(31));
            // Set after plugging in but before the export, which is when the helper looks at the
            // sensor.
            sensor->mPhotogateTimer = c.photogate;
            const QString workspace = QStringLiteral("<xml><block type=\"m\" id=\"b1\">")
                                    + Field("Measurement Name", Id(31)) + QStringLiteral("</block></xml>");
            mHelper->Reset();
            mHelper->ExportBlocks(Path("timer.vkbx"), workspace);
            EXPECT_EQ(mHelper->ReadsNonSensorMeasurements(), c.invalid) << c.name;
            QVector<ExperimentUID> ids;
            // The returned value tells whether there are such measurements and has to agree with
            // ReadsNonSensorMeasurements.
            EXPECT_EQ(mHelper->GetNonSensorMeasurementEUIDs(ids), c.invalid) << c.name;
        }));
        const QStringList entries = DescriptorEntries(QString::fromUtf8(Read("timer.vkbx")));
        // For a timer the measurement is written alone: neither its sensor nor its interface is
        // listed, although both are plugged in. An ordinary sensor brings both along.
        const QStringList expected =
                c.invalid ? QStringList({"InvalidMeas " + Text(Id(31))})
                          : QStringList({"Interface " + Text(Id(900)), "Sensor " + Text(Id(30)) + " ID=301",
                                         "Measurement " + Text(Id(31)) + " ID=1"});
        EXPECT_EQ(entries, expected) << c.name;
    }
}

// Answers the version warning as told and records the versions it saw.
class VersionWarnings : public ZEventHandlerHost
{
public:
    VersionWarnings(BlocklyXMLExportImportHelper& helper, bool cancel) : mCancel(cancel)
    {
        // Subscribing in the constructor means the object has to be made after the helper and
        // before the import whose warning it should answer.
        helper.ImportVersionWarning.Subscribe(
                ZTwoArgDelegate<VersionWarnings, VersionWarnings, BlocklyXMLExportImportHelper&,
                                ZBlocklyXMLImportVersionWarningEventArgs&>(this, &VersionWarnings::OnWarning));
    }
    void OnWarning(BlocklyXMLExportImportHelper&, ZBlocklyXMLImportVersionWarningEventArgs& args)
    {
        mVersions << args.mVersion;
        // The import must proceed unless a handler objects, so the answer has to arrive as false.
        EXPECT_FALSE(args.mCancel);
        // The arguments come by reference, so this assignment carries the decision back to the
        // import.
        args.mCancel = mCancel;
    }
    bool mCancel;
    QStringList mVersions;
};

TEST_F(BlockProgramFileTest, ACancelledVersionWarningStopsTheImportBeforeAnythingIsMade)
{
    struct Case
    {
        const char* name;
        const char* versionAttribute;
        bool cancel;
        QStringList warnings;
        bool imported;
    };
    // Three rows would cancel but expect no warning: a file of the same, an older or no version is
    // imported without asking. 1.0.9 counts as older because its second part, 0, is below 1.
    const Case cases[] = {
        {"newer, cancelled", " version=\"1.2\"", true, {"1.2"}, false},
        {"newer, not cancelled", " version=\"1.2\"", false, {"1.2"}, true},
        {"same version", " version=\"1.1\"", true, {}, true},
        {"older version", " version=\"1.0.9\"", true, {}, true},
        {"no version", "", true, {}, true},
    };
    // Imported first in each row, so that there is an earlier result which a cancelled import
    // could damage.
    Write("plain.vkbx", "<torvu-exported-code version=\"1.1\"><xml><block type=\"p\" id=\"p1\"></block></xml>"
                        "</torvu-exported-code>");
    for (const Case& c : cases) {
        // A saved sensor without interface, which an import makes.
        Write("version.vkbx", QStringLiteral("<torvu-exported-code%1><xml><block type=\"z\" id=\"z1\">%2</block></xml>"
                                             "<hardware-descriptor><Interface EUID=\"%3\" Type=\"0\" SubType=\"0\"/>"
                                             "<Sensor EUID=\"%4\" ID=\"302\" IEUID=\"%3\"/></hardware-descriptor>"
                                             "</torvu-exported-code>")
                                      .arg(QLatin1String(c.versionAttribute), Field("Zero Sensor Name", Id(2)),
                                           Text(ExperimentUID()), Text(Id(2)))
                                      .toUtf8());
        ASSERT_TRUE(RunOnEngine([&] {
            mHelper.reset();
            mHardware.reset();
            mHardware = std::make_unique<FakeHardware>();
            mHelper = std::make_unique<BlocklyXMLExportImportHelper>();
            mHelper->mHardwareConstructor = &mConstructor;
            // Listens during both imports. The plain file has version 1.1 and raises no warning,
            // so the recorded versions come from the second import alone.
            VersionWarnings warnings(*mHelper, c.cancel);
            QRect visible;
            mHelper->Reset();
            const QString before = mHelper->ImportBlocks(Path("plain.vkbx"), false, false, visible);
            ASSERT_FALSE(before.isEmpty()) << c.name;
            mHelper->Reset();
            const QString result = mHelper->ImportBlocks(Path("version.vkbx"), false, false, visible);
            EXPECT_EQ(warnings.mVersions, c.warnings) << c.name;
            EXPECT_EQ(result.isEmpty(), !c.imported) << c.name;
            // The saved sensor has no live counterpart, so an import that goes ahead must create
            // it. An empty call list shows that the cancel took effect before any hardware was
            // made.
            EXPECT_EQ(mHardware->mCreationCalls.isEmpty(), !c.imported) << c.name;
            // After a cancel the resolved workspace is still that of the plain program, despite
            // the Reset in between.
            if (!c.imported)
                EXPECT_EQ(mHelper->GetResolvedXML(), before) << c.name;
            else
                EXPECT_TRUE(result.contains(QStringLiteral("id=\"z1\""))) << c.name;
        }));
    }
}

} // namespace
