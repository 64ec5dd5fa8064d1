// "main.xml" written from the data engine and read back into it.
#include "Workbook/WorkbookEngineFixture.h"

#include "DomChildren.h"
#include "LogCapture.h"
#include "SmallFileSystem.h"

#include "ExperimentControl/IExperimentControl.h"
#include "Sources/IDataMeasurement.h"
#include "System/ZModuleInstance.h"
#include "viewmodels/ViewModelHandler.h"
#include "hardware/BreezelHandler.h"
#include "hardware/RoverlyAccessoryHandler.h"
#include "hardware/TorvuLibShim.h"
#include "hardware/VLSSigGenOutput.h"
#include "hardware/RoverlyAccessories.h"
#include "hardware/BreezelFan.h"
#include "engine/DataEngineHelper.h"

#include "DataSets/IDataEdit.h"
#include "DataSets/IDataInfo.h"
#include "DataSets/IDataRead.h"
#include "Events/ZDelegate.h"

#include <QDomDocument>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

namespace {

// Text that does not parse is reported with its first 200 bytes, and the document is still
// returned. Callers then work on a null root, whose lookups give null elements and empty names, so
// the test goes on to its own checks without crashing.
QDomDocument Parse(const QByteArray& bytes)
{
    QDomDocument document;
    EXPECT_TRUE(document.setContent(bytes)) << bytes.left(200).toStdString();
    return document;
}

using Values = std::map<QString, std::vector<std::vector<double>>>;

// The columns' values by name, run by run; columns that are gone are left out.
Values ColumnValues(const QList<ExperimentUID>& columns)
{
    // Each long name maps to a list of runs and each run to its values, so comparing two of these
    // maps checks names, number of runs, order and numbers at once. Columns that share a long name
    // would have their runs joined under one key.
    Values values;
    ZData::IRepository* repository = ZData::Repository();
    for (const ExperimentUID& id : columns) {
        // Columns are looked up by ID on each call and no pointer is kept, so the same list of IDs
        // serves before and after a reset has replaced the measurements.
        ZData::IDataMeasurement* measurement = repository->GetDataMeasurement(id);
        if (!measurement)
            continue;
        QList<ExperimentUID> sets;
        measurement->GetDataSetIDList(sets, ZData::DataSetFilter::NormalSets);
        for (const ExperimentUID& set : sets) {
            ZData::IDataRead* read = measurement->GetDataInfo(set)->GetDataRead();
            // A run without values still adds an empty vector, so a run that lost its data differs
            // from a run that is missing.
            std::vector<double> run;
            for (unsigned int i = 0; i < read->GetDataSize(); ++i) {
                ZDataValue value;
                read->GetDataAtIndex(i, value);
                run.push_back(value.GetValue());
            }
            values[measurement->GetLongName()].push_back(run);
        }
    }
    return values;
}

// The text with every data-set symbol emptied: a data set saved without a
// symbol takes the next one of the sequence when it is opened.
std::string WithoutSymbols(const QByteArray& text)
{
    // The pattern stops at the first '>', so one match cannot run over the elements that follow.
    // An element with attributes, such as <DataSymbol Type="3"/>, becomes the bare <DataSymbol/>,
    // which keeps the number and place of the symbols in the comparison.
    return QString::fromUtf8(text)
            .replace(QRegularExpression(QStringLiteral("<DataSymbol [^>]*/>")), QStringLiteral("<DataSymbol/>"))
            .toStdString();
}

// Notes the hard-reset flag at the moment the resetting event is raised. A reload puts the earlier
// flag back before it returns, so the value in force during the reset can only be seen from inside
// the event.
class ResetWatch : public ZEventHandlerHost
{
public:
    void OnResetting(ExperimentControls::IExperimentControl&, ZEventArgs&)
    {
        mHardResetDuringReset.push_back(ZModuleInstance::GetModuleRequiresHardReset());
    }
    // One entry for each reset, so the length tells how many resets took place.
    std::vector<bool> mHardResetDuringReset;
};

} // namespace

// Adds to the engine fixture a filled repository and short forms for writing and reloading
// "main.xml". The helpers pass their work to RunOnEngine, because the manager and the repository
// belong to the data-engine side, and carry the answer back in a captured local.
class WorkbookExperimentXMLTest : public WorkbookEngineTest
{
protected:
    // Two user-entered columns with values in two runs.
    void FillRepository()
    {
        // A failed assertion inside the lambda leaves only the lambda, and one in this method
        // leaves only this method. The test body goes on, which is why the tests check the values
        // they start from.
        ASSERT_TRUE(RunOnEngine([this] {
            // Counts on across both columns and their runs, so no two runs hold the same values.
            // With two runs each, "Height" gets 0 to 3.75 and 5 to 8.75, and "Width" gets 10 to
            // 13.75 and 15 to 18.75. Runs that were swapped or mixed up on reading would therefore
            // show.
            int row = 0;
            for (const char* name : {"Height", "Width"}) {
                ZData::IDataMeasurement* column = DataEngineHelper::CreateUEDMeasurement(
                        QString::fromLatin1(name), QStringLiteral("cm"), false, false, ExperimentUID::createUuid());
                ASSERT_NE(column, nullptr);
                mColumns << column->GetID();
                // The new column already has a first run; this adds the second, so at least two
                // data sets are expected below.
                DataEngineHelper::CreateNextUEDRun(column->GetID());
                QList<ExperimentUID> sets;
                column->GetDataSetIDList(sets, ZData::DataSetFilter::NormalSets);
                ASSERT_GE(sets.size(), 2);
                for (const ExperimentUID& set : sets) {
                    ZData::IDataEdit* edit = column->GetDataEdit(set);
                    ASSERT_NE(edit, nullptr);
                    for (int i = 0; i < 4; ++i, ++row)
                        edit->AppendDataValue(ZDataValue(double(i)), ZDataValue(row * 1.25));
                }
            }
        }));
    }
    bool Update()
    {
        // Starts as false, so a lambda that did not run cannot pass for a successful write.
        // Failing to reach the engine is reported here, while the manager's own answer goes back
        // to the caller, since some tests expect it to be false.
        bool written = false;
        EXPECT_TRUE(RunOnEngine([&] { written = mManager->UpdateExperimentXML(); }));
        return written;
    }
    bool ResetAndRead()
    {
        bool read = false;
        // A reload keeps the data files through the reset, as an open of the unzipped folder does.
        EXPECT_TRUE(RunOnEngine([&] { read = mManager->ReloadExperimentXML(true); }));
        return read;
    }

    // IDs and not pointers: the reset removes the measurements, and reading the document makes new
    // ones under the same IDs.
    QList<ExperimentUID> mColumns;
};

TEST_F(WorkbookExperimentXMLTest, TheWrittenTreeHasItsSectionsInOrder)
{
    ASSERT_TRUE(Update());
    const QByteArray text = MainXml();
    // The text begins directly with the root, without an XML declaration, and each level is
    // indented by one space. The comparison is on bytes, so a change of the indentation fails here
    // too.
    EXPECT_TRUE(text.startsWith("<OstraExperiment>\n <NameFactory")) << text.left(80).toStdString();
    EXPECT_FALSE(text.contains("<?xml"));

    const QDomDocument document = Parse(text);
    const QDomElement root = document.documentElement();
    EXPECT_EQ(root.tagName(), QStringLiteral("OstraExperiment"));
    // The list is compared as a whole, so an added, missing or moved section fails. Only the
    // writing has a fixed order; reading finds the sections by name.
    EXPECT_EQ(ChildNames(root), (QStringList{"NameFactory", "Hardware", "DataRepository", "CalculationManager",
                                             "ExperimentControl", "Workbook"}));
    const QDomElement workbook = root.firstChildElement(QStringLiteral("Workbook"));
    EXPECT_EQ(ChildNames(workbook), (QStringList{"ViewModels", "SigGenState"}));
    // The signal-generator state holds the shim's fresh settings; no fan state is written.
    const QDomElement sigGen = workbook.firstChildElement(QStringLiteral("SigGenState"));
    EXPECT_FALSE(sigGen.hasChildNodes());
    // The count catches an attribute that was added or dropped, as only two of the four are
    // compared by value here.
    EXPECT_EQ(sigGen.attributes().count(), 4);
    EXPECT_EQ(sigGen.attribute(QStringLiteral("EnableOnRecord")), QStringLiteral("FALSE"));
    EXPECT_EQ(sigGen.attribute(QStringLiteral("MaximumFrequency")), QStringLiteral("20000"));
    EXPECT_FALSE(text.contains("BreezelState"));
    EXPECT_FALSE(text.contains("RoverlyAccessoryState"));
}

TEST_F(WorkbookExperimentXMLTest, WritingWithoutTheConfigFolderFails)
{
    // Writing does not make the folder anew, in contrast to ReadExperimentXML, which does.
    ASSERT_TRUE(QDir(Config()).removeRecursively());
    OstraTest::StdoutCapture capture;
    EXPECT_FALSE(Update());
    EXPECT_FALSE(QFile::exists(Config() + "main.xml"));
}

TEST_F(WorkbookExperimentXMLTest, AFullDiskAnswersFalseAndKeepsTheEarlierDocument)
{
    FillRepository();
    // The document's folder on a disk of its own; the data files stay where they were.
    SmallFileSystem disk(Config());
    // Where the small disk cannot be mounted the test is skipped with the reason, since a full
    // disk cannot be produced otherwise.
    if (!disk.IsMounted())
        GTEST_SKIP() << disk.Reason().toStdString();
    ASSERT_TRUE(Update());
    const QByteArray earlier = MainXml();
    // Makes sure there is real content to lose; two empty texts would also compare equal after the
    // failed write.
    ASSERT_TRUE(earlier.contains("Height"));
    // The new name makes the next document differ from the earlier one. Without it a write that
    // did go through would leave the same bytes, and the comparison below would show nothing.
    ASSERT_TRUE(RunOnEngine([this] { mRepository->FindDataSource(mColumns[0])->SetLongName(QStringLiteral("Depth")); }));
    ASSERT_TRUE(disk.Fill());
    {
        LogCapture log;
        EXPECT_FALSE(Update());
        // A file that was emptied or half written before the space ran out would differ here.
        EXPECT_EQ(MainXml(), earlier);
        // The failure is logged in exactly one line that names the file.
        EXPECT_TRUE(log.Lines().filter(Config() + "main.xml").size() == 1) << log.Lines().join('\n').toStdString();
    }
    // The same manager writes again once there is room, so the failed attempt must leave no state
    // behind that blocks later ones. "Depth" also shows that the change made before the failure
    // was kept in the engine.
    disk.Free();
    ASSERT_TRUE(Update());
    EXPECT_TRUE(MainXml().contains("Depth"));
}

TEST_F(WorkbookExperimentXMLTest, WriteResetReadWriteGivesTheSameDocumentAndValues)
{
    FillRepository();
    ASSERT_TRUE(RunOnEngine([] {}));
    Values before;
    ASSERT_TRUE(RunOnEngine([&] { before = ColumnValues(mColumns); }));
    // Without these two checks, empty maps before and after would compare equal and the test would
    // pass with no data.
    ASSERT_EQ(before.size(), 2u);
    ASSERT_EQ(before["Height"].size(), 2u);

    ASSERT_TRUE(Update());
    const QByteArray first = MainXml();
    // The reset discards the columns in memory, so the values read afterwards come from the
    // document and the data files it refers to.
    ASSERT_TRUE(ResetAndRead());
    Values after;
    ASSERT_TRUE(RunOnEngine([&] { after = ColumnValues(mColumns); }));
    EXPECT_EQ(after, before);
    ASSERT_TRUE(Update());
    const QByteArray second = MainXml();
    EXPECT_EQ(WithoutSymbols(second), WithoutSymbols(first));
    // From the second write on the text is stable, symbols included.
    ASSERT_TRUE(ResetAndRead());
    ASSERT_TRUE(Update());
    EXPECT_EQ(MainXml().toStdString(), second.toStdString());
}

TEST_F(WorkbookExperimentXMLTest, SectionsAreFoundByNameInAnyOrder)
{
    FillRepository();
    ASSERT_TRUE(Update());
    const QByteArray first = MainXml();
    Values before;
    ASSERT_TRUE(RunOnEngine([&] { before = ColumnValues(mColumns); }));

    QDomDocument document = Parse(first);
    QDomElement root = document.documentElement();
    // A QDomElement is a handle to a node of the document, not a copy, so the handles stay valid
    // while the nodes are moved about.
    std::vector<QDomElement> sections;
    for (QDomElement child = root.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
        sections.push_back(child);
    // The fixed seed repeats the same orders on every run with the same standard library, so a
    // failing round can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 3; ++round) {
        std::shuffle(sections.begin(), sections.end(), random);
        // appendChild moves a node that is already in the tree to the end. Appending each section
        // once therefore leaves them in the order of the vector: A B C with the vector C A B goes
        // through A B C, B C A and C A B, with nothing doubled.
        for (QDomElement& section : sections)
            root.appendChild(section);
        ASSERT_TRUE(OstraTest::WriteFile(Config() + "main.xml", document.toByteArray(1)));
        ASSERT_TRUE(ResetAndRead());
        Values after;
        ASSERT_TRUE(RunOnEngine([&] { after = ColumnValues(mColumns); }));
        EXPECT_EQ(after, before) << "round " << round;
        ASSERT_TRUE(Update());
        // The writer uses its own order whatever the order it read, so the text matches the first
        // document again. Symbols are emptied because the sets may have been given new ones on
        // opening.
        EXPECT_EQ(WithoutSymbols(MainXml()), WithoutSymbols(first)) << "round " << round;
    }
}

TEST_F(WorkbookExperimentXMLTest, DocumentsThatHoldNoExperimentReadAsEmpty)
{
    FillRepository();
    ASSERT_TRUE(Update());
    const QByteArray full = MainXml();
    // Four ways to hold no experiment: a real document cut in half, so that its root is never
    // closed; well-formed XML with another root; no text; and raw bytes. The last needs its length
    // given, because it starts with a zero byte, where a C string would end.
    for (const QByteArray& text : {full.left(full.size() / 2), QByteArray("<Other><NameFactory/></Other>"),
                                   QByteArray(""), QByteArray("\x00\xff<", 3)}) {
        ASSERT_TRUE(OstraTest::WriteFile(Config() + "main.xml", text));
        // The reload still answers true: the file was there and the reset has taken place, and its
        // content just yields nothing. Only a file that is missing makes the read answer false.
        ASSERT_TRUE(ResetAndRead()) << text.left(40).toStdString();
        Values after;
        ASSERT_TRUE(RunOnEngine([&] { after = ColumnValues(mColumns); }));
        // The first round shows that the reset drops the columns that were filled in. The later
        // rounds show that their IDs do not come back.
        EXPECT_TRUE(after.empty()) << text.left(40).toStdString();
    }
}

TEST_F(WorkbookExperimentXMLTest, AMissingDocumentIsNotRead)
{
    OstraTest::StdoutCapture capture;
    // Starts as true, so the false below must come from the call. ReadExperimentXML is called by
    // itself, without the reset that a reload puts before it.
    bool read = true;
    ASSERT_TRUE(RunOnEngine([&] { read = mManager->ReadExperimentXML(); }));
    EXPECT_FALSE(read);
    // The config folder is made all the same.
    ASSERT_TRUE(QDir(Config()).removeRecursively());
    ASSERT_TRUE(RunOnEngine([&] { read = mManager->ReadExperimentXML(); }));
    EXPECT_FALSE(read);
    EXPECT_TRUE(QDir(Config()).exists());
}

TEST_F(WorkbookExperimentXMLTest, ViewModelsAreReadInsideTheWorkbookOrUnderTheRoot)
{
    const ExperimentUID first = ExperimentUID::createUuid();
    const ExperimentUID second = ExperimentUID::createUuid();
    // The document holds the type as a number, not as a name.
    const QString graph = QString::number(ViewModelType::Graph);
    struct Case
    {
        QString text;
        ExperimentUID id;
    };
    // The two-argument form of arg fills in type and ID in one pass. Each case has an ID of its
    // own, so a view model left from the case before cannot satisfy the search.
    const QString element = QStringLiteral("<ViewModels><ViewModel ViewModelType=\"%1\" ViewModelID=\"%2\"/></ViewModels>");
    for (const Case& c :
         {Case{"<OstraExperiment>" + element.arg(graph, first.toString()) + "</OstraExperiment>", first},
          Case{"<OstraExperiment><Workbook>" + element.arg(graph, second.toString()) + "</Workbook></OstraExperiment>",
               second}}) {
        ASSERT_TRUE(OstraTest::WriteFile(Config() + "main.xml", c.text.toUtf8()));
        ASSERT_TRUE(ResetAndRead());
        bool found = false;
        ASSERT_TRUE(RunOnEngine([&] {
            // The handler instance may be null, so it is tested before the search; no handler
            // counts as not found.
            found = ViewModelHandler::sInstance && ViewModelHandler::sInstance->Find(c.id);
        }));
        EXPECT_TRUE(found) << c.text.toStdString();
    }
    // A "Workbook" without view models leaves those under the root alone.
    const ExperimentUID third = ExperimentUID::createUuid();
    ASSERT_TRUE(OstraTest::WriteFile(
            Config() + "main.xml",
            ("<OstraExperiment><Workbook/>" + element.arg(graph, third.toString()) + "</OstraExperiment>").toUtf8()));
    ASSERT_TRUE(ResetAndRead());
    // Starts as true, the opposite of what is expected, so the result must come from the search.
    bool found = true;
    ASSERT_TRUE(RunOnEngine([&] {
        found = ViewModelHandler::sInstance && ViewModelHandler::sInstance->Find(third);
    }));
    EXPECT_FALSE(found);
}

TEST_F(WorkbookExperimentXMLTest, TheSignalGeneratorStateIsReadOnlyInsideTheWorkbook)
{
    // Copies the three fields on the data-engine thread and hands back a snapshot, so the checks
    // do not read the live object from the test thread. The other fields of the copy keep their
    // defaults and say nothing about the shim.
    const auto wrapper = [] {
        VLSSigGenOutput copy;
        EXPECT_TRUE(RunOnEngine([&] {
            const VLSSigGenOutput* output = TorvuLibShim::GetInstance()->mSigGenOutput;
            copy.mOutputEnabledType = output->mOutputEnabledType;
            copy.mMaximumFrequency = output->mMaximumFrequency;
            copy.mRecordOutputCurrent = output->mRecordOutputCurrent;
        }));
        return copy;
    };
    // The two switches are spelled differently on purpose of the check: "1" and "TRUE" both count
    // as on when read, while writing gives "TRUE" for either.
    const QByteArray state = R"(<SigGenState EnableOnRecord="1" MaximumFrequency="300" RecordCurrent="TRUE"/>)";
    ASSERT_TRUE(OstraTest::WriteFile(Config() + "main.xml", "<OstraExperiment><Workbook>" + state
                                                                   + "</Workbook></OstraExperiment>"));
    ASSERT_TRUE(ResetAndRead());
    VLSSigGenOutput read = wrapper();
    // The enabled type is more than a yes or no: a state that is on reads as 2, and the reset's
    // default is 0. Both ends of the trip are checked, 2 here and "TRUE" in the written text.
    EXPECT_EQ(int(read.mOutputEnabledType), 2);
    EXPECT_EQ(read.mMaximumFrequency, 300.0);
    EXPECT_TRUE(read.mRecordOutputCurrent);
    ASSERT_TRUE(Update());
    const QDomElement written = Parse(MainXml()).documentElement().firstChildElement(QStringLiteral("Workbook"))
                                        .firstChildElement(QStringLiteral("SigGenState"));
    EXPECT_EQ(written.attribute(QStringLiteral("EnableOnRecord")), QStringLiteral("TRUE"));
    EXPECT_EQ(written.attribute(QStringLiteral("RecordCurrent")), QStringLiteral("TRUE"));
    EXPECT_EQ(written.attribute(QStringLiteral("MaximumFrequency")), QStringLiteral("300"));

    // Under the root it is not looked for: the reset's defaults stay.
    ASSERT_TRUE(OstraTest::WriteFile(Config() + "main.xml", "<OstraExperiment>" + state + "</OstraExperiment>"));
    // Before this reload the values were 2, 300 and true. Finding the defaults afterwards shows
    // both that the reset cleared them and that the state under the root was passed over.
    ASSERT_TRUE(ResetAndRead());
    read = wrapper();
    EXPECT_EQ(int(read.mOutputEnabledType), 0);
    EXPECT_EQ(read.mMaximumFrequency, 20000.0);
    EXPECT_FALSE(read.mRecordOutputCurrent);
}

TEST_F(WorkbookExperimentXMLTest, AReloadKeepsTheDataFilesOnlyWhenAsked)
{
    // A reload needs a document to read, so one is written first.
    ASSERT_TRUE(Update());
    ResetWatch watch;
    ASSERT_TRUE(RunOnEngine([&] {
        ExperimentControls::ExperimentControl()->ResettingEvent.Subscribe(
                ZTwoArgDelegate<ResetWatch, ResetWatch, ExperimentControls::IExperimentControl&, ZEventArgs&>(
                        &watch, &ResetWatch::OnResetting));
    }));
    // Runs the four pairs of earlier flag and persist, to show that the flag during the reset
    // depends on persist alone and the flag afterwards on the earlier value alone.
    for (bool earlier : {false, true}) {
        for (bool persist : {true, false}) {
            bool read = false;
            // Starts as the opposite of the expected value, so a lambda that stopped early cannot
            // pass.
            bool flagAfter = !earlier;
            ASSERT_TRUE(RunOnEngine([&] {
                ZModuleInstance::SetModuleRequiresHardReset(earlier);
                watch.mHardResetDuringReset.clear();
                read = mManager->ReloadExperimentXML(persist);
                flagAfter = ZModuleInstance::GetModuleRequiresHardReset();
            }));
            EXPECT_TRUE(read);
            // One entry means exactly one reset for the reload. With persist true and the earlier
            // flag true, the reset sees false and the flag is true again afterwards.
            EXPECT_EQ(watch.mHardResetDuringReset, std::vector<bool>{!persist});
            EXPECT_EQ(flagAfter, earlier);
        }
    }
    // The flag is static and would reach later tests, so it is put back to false. The watch is a
    // local, so its subscription is taken back, with a delegate made from the same object and
    // method, before it goes out of scope.
    ASSERT_TRUE(RunOnEngine([&] {
        ZModuleInstance::SetModuleRequiresHardReset(false);
        ExperimentControls::ExperimentControl()->ResettingEvent.Unsubscribe(
                ZTwoArgDelegate<ResetWatch, ResetWatch, ExperimentControls::IExperimentControl&, ZEventArgs&>(
                        &watch, &ResetWatch::OnResetting));
    }));
}

TEST_F(WorkbookExperimentXMLTest, RunNamesAndTheEmptyMeasurementNameComeFromTheStrings)
{
    struct Case
    {
        const char* run;
        const char* expected;
    };
    // Only the first %d turns into the %1 that QString::arg fills in, so "Lauf %d von %d" keeps
    // its second one. A lone percent sign and other letters after it, as in "100% %x", stay as
    // they are.
    for (const Case& c : {Case{"Lauf %d von %d", "Lauf %1 von %d"}, Case{"%d", "%1"}, Case{"Run", "Run"},
                          Case{"%", "%"}, Case{"100% %x", "100% %x"}}) {
        WriteDictionary(QByteArray("{\"20202\": \"") + c.run + "\", \"30004\": \"Leer\"}");
        // Dropping the instance makes the next lookup load the dictionary just written; otherwise
        // the strings of the round before would be answered.
        LocaleManager::destroyInstance();
        EXPECT_EQ(mManager->GetRunFormatString(), QString::fromUtf8(c.expected)) << c.run;
        EXPECT_EQ(mManager->GetEmptyMeasurementName(), QStringLiteral("Leer"));
    }
}

TEST_F(WorkbookExperimentXMLTest, ViewModelsTravelThroughTheDocument)
{
    ExperimentUID graph = ExperimentUID::createUuid();
    ASSERT_TRUE(RunOnEngine([&] {
        // Opening an empty section makes the handler.
        QDomElement none;
        ViewModelHandler::Open(none);
        ASSERT_NE(ViewModelHandler::sInstance, nullptr);
        // The ID is chosen here, so the same view model can be recognised in the written text and
        // again after the reload.
        ASSERT_NE(ViewModelHandler::sInstance->CreateViewModel(ViewModelType::Graph, graph), nullptr);
    }));
    ASSERT_TRUE(Update());
    const QDomElement viewModels = Parse(MainXml())
                                           .documentElement()
                                           .firstChildElement(QStringLiteral("Workbook"))
                                           .firstChildElement(QStringLiteral("ViewModels"));
    const QDomElement saved = viewModels.firstChildElement(QStringLiteral("ViewModel"));
    EXPECT_EQ(saved.attribute(QStringLiteral("ViewModelType")).toInt(), int(ViewModelType::Graph));
    EXPECT_EQ(ExperimentUID(saved.attribute(QStringLiteral("ViewModelID"))), graph);

    ASSERT_TRUE(ResetAndRead());
    bool found = false;
    ASSERT_TRUE(RunOnEngine([&] {
        // The instance is fetched anew after the reload and not kept from before, as the reset may
        // have replaced the handler.
        found = ViewModelHandler::sInstance && ViewModelHandler::sInstance->Find(graph);
    }));
    EXPECT_TRUE(found);
}

TEST_F(WorkbookExperimentXMLTest, TheCartAccessoryStateTravelsOnlyWhenTheUserChangedSomething)
{
    ASSERT_TRUE(Update());
    // Parses the file again on each call, so it shows the document of the latest Update.
    const auto workbook = [this] {
        return Parse(MainXml()).documentElement().firstChildElement(QStringLiteral("Workbook"));
    };
    // The starting point: with nothing changed the accessory section is left out altogether, not
    // written empty.
    EXPECT_EQ(ChildNames(workbook()), (QStringList{"ViewModels", "SigGenState"}));

    const ExperimentUID display = ExperimentUID::createUuid();
    ASSERT_TRUE(RunOnEngine([&] {
        // The accessories live in one static instance shared by the tests, which is why its
        // defaults are put back at the end.
        RoverlyAccessories& cart = RoverlyAccessories::sInstance;
        cart.mHasLobrexSettings = true;
        cart.mLobrexTriggerType = Zelka::BallisticLauncherTriggerType::Enum(2);
        cart.mLobrexTriggerTime = 0.5;
        VectorDislayInfo changed;
        // Marks the display's mode as the user's own choice; the title's condition for writing it
        // rests on this flag.
        changed.mChangedByUser = true;
        changed.mMode = Zelka::VectrolMode::Enum(1);
        cart.mVectorDisplays[display] = changed;
    }));
    ASSERT_TRUE(Update());
    EXPECT_EQ(ChildNames(workbook()), (QStringList{"ViewModels", "SigGenState", "RoverlyAccessoryState"}));
    EXPECT_EQ(ChildNames(workbook().firstChildElement(QStringLiteral("RoverlyAccessoryState"))),
              (QStringList{"RoverlyVectorDisplayState", "LobrexState"}));

    // The reload resets the hardware, and with it the handler, before the document is read.
    ASSERT_TRUE(ResetAndRead());
    ASSERT_TRUE(RunOnEngine([&] {
        RoverlyAccessories& cart = RoverlyAccessories::sInstance;
        EXPECT_TRUE(cart.mHasLobrexSettings);
        EXPECT_EQ(int(cart.mLobrexTriggerType), 2);
        EXPECT_EQ(cart.mLobrexTriggerTime, 0.5);
        ASSERT_EQ(cart.mVectorDisplays.count(display), 1u);
        EXPECT_EQ(int(cart.mVectorDisplays.at(display).mMode), 1);
        // The test never set the current display; reading the document made the saved one current.
        EXPECT_EQ(cart.mCurrentVectorDisplay, display);
        cart = RoverlyAccessories();
    }));
}

TEST_F(WorkbookExperimentXMLTest, AnOlderFanStateIsReadAndItsAbsenceDropsAWaitingOne)
{
    BreezelFan& fan = BreezelFan::sInstance;
    // Writes the text and reloads it, so each call goes through a full reset before its document
    // is read.
    const auto read = [this](const char* text) {
        EXPECT_TRUE(OstraTest::WriteFile(Config() + "main.xml", QByteArray(text)));
        EXPECT_TRUE(ResetAndRead());
    };
    read(R"(<OstraExperiment><Workbook><BreezelState Thrust="60" EnableOnRecord="TRUE"/></Workbook></OstraExperiment>)");
    ASSERT_TRUE(RunOnEngine([&] {
        // The read values are held as pending until a fan can take them over.
        EXPECT_TRUE(fan.mSavedSettingsPending) << "no fan to take it yet";
        EXPECT_EQ(fan.mSavedThrust, 60.0);
        EXPECT_TRUE(fan.mSavedEnableOnRecord);
    }));
    // A document without the container reads no handler state at all.
    read("<OstraExperiment><ViewModels/></OstraExperiment>");
    // The pending state comes from the read before, so it has also outlived the reset in between.
    EXPECT_TRUE(RunOnEngine([&] { EXPECT_TRUE(fan.mSavedSettingsPending); }));
    read("<OstraExperiment><Workbook/></OstraExperiment>");
    // Here the container is present but has no fan state, and that is what drops the waiting one.
    EXPECT_TRUE(RunOnEngine([&] { EXPECT_FALSE(fan.mSavedSettingsPending); }));
    ASSERT_TRUE(Update());
    EXPECT_TRUE(Parse(MainXml()).elementsByTagName(QStringLiteral("BreezelState")).isEmpty()) << "never written";
    // Puts the static handler back to its defaults for the tests that follow.
    EXPECT_TRUE(RunOnEngine([&] { fan = BreezelFan(); }));
}

TEST_F(WorkbookExperimentXMLTest, AReloadThatKeepsTheDataFilesLeavesThemOnDiskThroughTheReset)
{
    FillRepository();
    ASSERT_TRUE(Update());
    Values before;
    ASSERT_TRUE(RunOnEngine([&] { before = ColumnValues(mColumns); }));
    // The bytes of every data file, by name.
    const auto dataFiles = [this] {
        // Names mapped to bytes, so one comparison finds files that were added, removed or
        // changed. Only files directly in "data" are taken, not those in subfolders.
        std::map<QString, QByteArray> files;
        const QDir folder(Config() + "data");
        for (const QString& name : folder.entryList(QDir::Files))
            files[name] = OstraTest::ReadFile(folder.filePath(name));
        return files;
    };
    const std::map<QString, QByteArray> saved = dataFiles();
    // An empty map would make the comparison after the reload pass without any file.
    ASSERT_FALSE(saved.empty());

    ASSERT_TRUE(RunOnEngine([&] { EXPECT_TRUE(mManager->ReloadExperimentXML(true)); }));
    EXPECT_EQ(dataFiles(), saved);
    Values after;
    ASSERT_TRUE(RunOnEngine([&] { after = ColumnValues(mColumns); }));
    EXPECT_EQ(after, before);

    // Without them the reset deletes the files: the document's storages open empty ones.
    ASSERT_TRUE(RunOnEngine([&] { EXPECT_TRUE(mManager->ReloadExperimentXML(false)); }));
    // The reload still answers true, yet none of the saved files has its old content. Comparing
    // bytes, not names, is needed because files may stand there again under the same names.
    for (const auto& file : saved)
        EXPECT_NE(OstraTest::ReadFile(Config() + "data/" + file.first), file.second) << file.first.toStdString();
    ASSERT_TRUE(RunOnEngine([&] { after = ColumnValues(mColumns); }));
    // The document brings back what it describes, but the numbers lie in the data files and are
    // gone.
    EXPECT_NE(after, before);
}

TEST_F(WorkbookExperimentXMLTest, ReadingTheDocumentMakesItsFolderTheStagingFolder)
{
    ASSERT_TRUE(Update());
    const QString elsewhere = mFolder + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    // Points the staging folder elsewhere first, so that finding it in the config folder
    // afterwards must be the work of the read.
    ASSERT_TRUE(RunOnEngine([&] { ZModuleInstance::SetExperimentStagingPath(QDir(elsewhere)); }));
    // With the folder removed, its presence at the end shows that reading makes it again.
    ASSERT_TRUE(QDir(Config() + "videos").removeRecursively());
    ASSERT_TRUE(ResetAndRead());
    QString staging;
    ASSERT_TRUE(RunOnEngine([&] {
        staging = ZModuleInstance::GetExperimentStagingPath(ZModuleInstance::StagingData).absolutePath();
    }));
    // Config() ends in a slash; absolutePath on both sides brings the two paths to one form before
    // they are compared.
    EXPECT_EQ(staging, QDir(Config() + "data").absolutePath());
    EXPECT_TRUE(QDir(Config() + "videos").exists());
}
