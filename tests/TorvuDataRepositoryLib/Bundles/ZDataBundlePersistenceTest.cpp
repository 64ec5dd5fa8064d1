/*
 * Checks that the XML a bundle writes opens into a second bundle with the same settings,
 * connections and aligned values. Saved writes a bundle to an element, Parsed builds one from
 * text, and a bundle from Empty opens it. Both bundles resolve their sources through the same
 * repository, so comparing pointers shows that a saved ID led back to the same source. Opening
 * does not create inputs: the target must have them beforehand, and an entry for an index beyond
 * them is ignored.
 */
#include "Bundles/BundleFixture.h"

#include "Adapters/ZAdapterOffset.h"
#include "Adapters/ZUnitConverterAdapter.h"
#include "Formatting/ZNumberFormatter.h"

#include <QDomDocument>

namespace {

using Side = ZData::ErrorUncertaintyValue;

class BundlePersistenceTest : public BundleTest
{
protected:
    // The document is kept in the fixture so that the tree stays in place while a test reads the
    // returned element. Each call to Saved or Parsed replaces it, so finish with one element
    // before asking for the next.
    QDomElement Saved(ZDataBundle& bundle)
    {
        mDocument = QDomDocument();
        QDomElement element = mDocument.createElement("Bundle");
        mDocument.appendChild(element);
        bundle.Save(element);
        return element;
    }
    QDomElement Parsed(const QString& xml)
    {
        mDocument = QDomDocument();
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that
        // returns void. Malformed text marks the test as failed and the caller goes on with a null
        // element.
        EXPECT_TRUE(mDocument.setContent(xml));
        return mDocument.documentElement();
    }
    // A bundle of the same kind with n empty inputs, as its owner makes it before opening.
    std::unique_ptr<FakeDataBundle> Empty(unsigned int n)
    {
        // The inputs get default tokens and stay unconnected until Open matches entries to them by
        // BundleIndex.
        auto bundle = std::make_unique<FakeDataBundle>();
        for (unsigned int i = 0; i < n; ++i)
            bundle->Base().AddDataInput(ZDataToken());
        return bundle;
    }

    QDomDocument mDocument;
};

TEST_F(BundlePersistenceTest, SaveThenOpenGivesTheSameBundleFullyAligned)
{
    ZDataSet* setA = nullptr;
    ZDataSet* setB = nullptr;
    // The two sources differ in step and length, and the first gets a second run below. That makes
    // the saved set ID matter: an input that simply took the latest run of this source would end
    // on the second run and not on setA.
    SourceMeasurement* a = Regular(0.1, 200, 0.0, &setA);
    SourceMeasurement* b = Regular(0.05, 300, 0.01, &setB);
    ZDataSet* later = a->AddRun(2);
    Append(*later, 0.0, 0.1, 10);
    ASSERT_EQ(Add(a), 0u);
    ASSERT_EQ(Add(b), 1u);
    // Locking comes before the move to the older run, so the choice of setA is not tied to
    // following the latest one.
    B().LockInputDataSetTracking(0);
    B().ChangeInputDataConnection(0, setA->GetSetID());
    B().SetAlignmentMode(ZData::ZAlignmentMode::Time_Interleaved);
    B().SetGenericTokenMode(0);
    // The bundle-wide mode is Locked while input 1 is then set to TrackLatest. The saved element
    // has to carry both levels, or the two checks on the inputs' modes after opening could not
    // both hold.
    B().SetAllInputsTrackingModeForLatestDataSet(ZData::InputLatestDataSetTrackingMode::Locked);
    B().SetLatestDataSetTrackingModeForInput(1, ZData::InputLatestDataSetTrackingMode::TrackLatest);
    ZNumberFormatter formatter;
    formatter.SetNumericOutputFormatMode(1);
    formatter.SetFixedPrecision(3);
    B().SetNumberFormatterForInput(1, formatter);
    B().OffsetInputData(1, 2.5);
    ZDataInput* second = B().GetInput(1);
    second->SetErrorUncertaintyType(ZData::ErrorUncertaintyType::Enum(2));
    second->SetErrorUncertainty(Side::Lower, 0.25);
    second->SetErrorUncertainty(Side::Upper, 0.75);
    // Alignment is scheduled work. It is finished here so that the row count is final before it is
    // compared with the opened bundle's.
    B().CompleteScheduledAlignement();
    const unsigned int rows = B().GetAlignedDataSize();
    ASSERT_GT(rows, 0u);

    QDomElement element = Saved(B());
    // Modes are stored as numbers, with Time_Interleaved as 2 and Locked as 0. Renumbering those
    // enums would change the meaning of elements that are already saved.
    EXPECT_EQ(element.attribute("BundleAlignmentMode"), "2");
    EXPECT_EQ(element.attribute("BundleGenericTokenMode"), "0");
    EXPECT_EQ(element.attribute("BundleBurstMode"), "0");
    EXPECT_EQ(element.attribute("AllInputTrackingMode"), "0");
    EXPECT_EQ(element.elementsByTagName("BundleInput").size(), 2);

    auto opened = Empty(2);
    ZDataBundle& o = opened->Base();
    o.Open(element);
    EXPECT_EQ(o.GetAlignmentMode(), ZData::ZAlignmentMode::Time_Interleaved);
    EXPECT_EQ(o.GetGenericTokenMode(), 0);
    EXPECT_EQ(o.GetAllInputsTrackingModeForLatestDataSet(), ZData::InputLatestDataSetTrackingMode::Locked);
    EXPECT_EQ(o.GetDataSourceAccess(0), a);
    EXPECT_EQ(o.GetInputDataInfo(0), setA);
    EXPECT_EQ(o.GetDataSourceAccess(1), b);
    EXPECT_EQ(o.GetInputDataInfo(1), setB);
    EXPECT_EQ(o.GetLatestDataSetTrackingModeForInput(0), ZData::InputLatestDataSetTrackingMode::Locked);
    EXPECT_EQ(o.GetLatestDataSetTrackingModeForInput(1), ZData::InputLatestDataSetTrackingMode::TrackLatest);
    EXPECT_FALSE(o.IsInputUsingDefaultFormatter(1));
    EXPECT_EQ(o.GetCurrentNumberFormatterForInput(1).GetFixedPrecision(), 3);
    EXPECT_EQ(int(o.GetCurrentNumberFormatterForInput(1).GetNumericOutputFormatMode()), 1);
    EXPECT_DOUBLE_EQ(o.GetCurrentOffsetValueForInput(1), 2.5);
    EXPECT_EQ(o.GetCurrentUnitForInput(1), B().GetCurrentUnitForInput(1));
    ZDataInput* reopened = o.GetInput(1);
    EXPECT_EQ(int(reopened->GetErrorUncertaintyType()), 2);
    EXPECT_DOUBLE_EQ(reopened->GetErrorUncertainty(Side::Lower), 0.25);
    EXPECT_DOUBLE_EQ(reopened->GetErrorUncertainty(Side::Upper), 0.75);
    // Open returns with every row aligned.
    EXPECT_TRUE(o.IsAlignmentComplete());
    EXPECT_EQ(o.GetAlignedDataSize(), rows);
    // The first, middle and last rows are sampled. The unsigned rows - 1 would wrap round for an
    // empty bundle, which the ASSERT_GT above rules out. The return value of GetDataAtIndex is
    // compared along with state and value, so both bundles must also agree on how the read went.
    for (unsigned int row : {0u, rows / 2, rows - 1}) {
        ZDataValue mine;
        ZDataValue theirs;
        ASSERT_EQ(o.GetInput(1)->GetDataAtIndex(row, mine), B().GetInput(1)->GetDataAtIndex(row, theirs));
        EXPECT_EQ(mine.GetState(), theirs.GetState());
        EXPECT_DOUBLE_EQ(mine.GetValue(), theirs.GetValue());
    }
}

TEST_F(BundlePersistenceTest, ErrorDataSetsRoundTripWithTheirSources)
{
    ZDataSet* lowSet = nullptr;
    ZDataSet* highSet = nullptr;
    SourceMeasurement* value = Regular(1.0, 3);
    SourceMeasurement* low = Regular(1.0, 3, 0.0, &lowSet);
    SourceMeasurement* high = Regular(1.0, 3, 0.0, &highSet);
    ASSERT_EQ(Add(value), 0u);
    ZDataInput* input = B().GetInput(0);
    input->SetErrorUncertaintyType(ZData::ErrorUncertaintyType::DataSets);
    // The two sides use different kinds of token: the lower one is the source's own, while the
    // upper one is built by hand and names a particular data set. Both have to survive the round
    // trip.
    input->SetErrorUncertaintyDataToken(low->GetDataToken(), Side::Lower);
    input->SetErrorUncertaintyDataToken(ZDataToken(high->GetID(), highSet->GetSetID(),
                                                   ZData::DataSourceType::Enum(0), ZData::UnitType::None),
                                        Side::Upper);
    QDomElement element = Saved(B());
    QDomElement child = element.firstChildElement("BundleInput");
    // The attribute names do not pair up by wording: MinAccuracy holds the ID of the lower side's
    // source, and MaxErrorDataSetID the ID of the upper side's data set.
    EXPECT_EQ(ExperimentUID(QUuid(child.attribute("MinAccuracy"))), low->GetID());
    EXPECT_EQ(ExperimentUID(QUuid(child.attribute("MaxErrorDataSetID"))), highSet->GetSetID());

    auto opened = Empty(1);
    opened->Base().Open(element);
    ZDataInput* reopened = opened->Base().GetInput(0);
    EXPECT_EQ(reopened->GetErrorUncertaintyType(), ZData::ErrorUncertaintyType::DataSets);
    EXPECT_EQ(reopened->GetErrorUncertaintyDataToken(Side::Lower).GetDataSourceID(), low->GetID());
    EXPECT_EQ(reopened->GetErrorUncertaintyDataToken(Side::Upper).GetDataSourceID(), high->GetID());
    EXPECT_EQ(reopened->GetErrorUncertaintyDataToken(Side::Upper).GetDataSetID(), highSet->GetSetID());
}

TEST_F(BundlePersistenceTest, OlderAndPartialElementsOpenWithTheirDefaults)
{
    SourceMeasurement* source = Regular(1.0, 4);
    const QString id = QUuid(source->GetID()).toString();
    struct Case
    {
        QString attributes;
        int tracking;
    };
    // BundleAllInputLocked takes precedence over AllInputTrackingMode: FALSE next to a mode of 3
    // gives 0, not 3. On its own, TRUE gives 3. Without the flag the number is taken as it stands,
    // as in the last case.
    const Case cases[] = {{"BundleAllInputLocked=\"TRUE\"", 3},
                          {"BundleAllInputLocked=\"FALSE\" AllInputTrackingMode=\"3\"", 0},
                          {"AllInputTrackingMode=\"0\"", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes.toStdString());
        auto opened = Empty(2);
        // Starts from mode 1, which no case expects, so a result of 3 or 0 must have come from
        // Open.
        opened->Base().SetAllInputsTrackingModeForLatestDataSet(ZData::InputLatestDataSetTrackingMode::Enum(1));
        QDomElement element = Parsed(QString("<Bundle %1/>").arg(c.attributes));
        opened->Base().Open(element);
        EXPECT_EQ(int(opened->Base().GetAllInputsTrackingModeForLatestDataSet()), c.tracking);
        // No alignment attribute: no alignment.
        EXPECT_EQ(opened->Base().GetAlignmentMode(), ZData::ZAlignmentMode::Undefined);
    }

    auto opened = Empty(2);
    opened->events.clear();
    const QString unknown = QUuid::createUuid().toString();
    // Three entries for a bundle of two inputs. The first has contradicting attributes, and its
    // InputTrackLatestDataSet wins over the tracking mode of 0. The second names a source the
    // repository does not know. The third has index 2, one past the last input, and must neither
    // add an input nor disturb the others. The single arg call fills both %1 places with the known
    // ID.
    QDomElement element = Parsed(QString("<Bundle BundleAlignmentMode=\"1\">"
                                       "<BundleInput BundleIndex=\"0\" BundleMeasID=\"%1\""
                                       " InputTrackLatestDataSet=\"TRUE\""
                                       " InputDataSetTrackingMode=\"0\"/>"
                                       "<BundleInput BundleIndex=\"1\" BundleMeasID=\"%2\"/>"
                                       "<BundleInput BundleIndex=\"2\" BundleMeasID=\"%1\"/>"
                                       "</Bundle>")
                                   .arg(id, unknown));
    opened->Base().Open(element);
    EXPECT_EQ(opened->Base().GetDataSourceAccess(0), source);
    EXPECT_EQ(opened->Base().GetLatestDataSetTrackingModeForInput(0),
              ZData::InputLatestDataSetTrackingMode::TrackLatest);
    // An unknown source leaves the input empty and says nothing.
    EXPECT_EQ(opened->Base().GetDataSourceAccess(1), nullptr);
    // The count is zero although input 0 did connect, so opening records no such event for either
    // input.
    EXPECT_EQ(opened->Count("InputConnected"), 0);
    EXPECT_EQ(opened->Base().GetNumberOfInputs(), 2u);
}

TEST_F(BundlePersistenceTest, ATimeInputIsSavedAsTheSharedTimeMeasurementAndOpensOnTheBundlesProxy)
{
    ZData::IDataSource* master = mRepository->GetMasterTimeMeasurement()->GetDataSourceInterface();
    SourceMeasurement* source = Regular(1.0, 4);
    ASSERT_EQ(Add(source), 0u);
    ASSERT_EQ(B().AddDataInput(master->GetDataToken()), 1u);
    QDomElement element = Saved(B());
    // Entries are written in input order, so the second one belongs to input 1, the time input.
    QDomElement time = element.firstChildElement("BundleInput").nextSiblingElement("BundleInput");
    // The entry must name the shared source, because the bundle that opens it reads time through a
    // proxy of its own, as the checks below show.
    EXPECT_EQ(ExperimentUID(QUuid(time.attribute("BundleMeasID"))), master->GetID());

    auto opened = Empty(2);
    opened->Base().Open(element);
    ZData::IDataSource* proxy = opened->Base().GetDataSourceAccess(1);
    ASSERT_NE(proxy, nullptr);
    EXPECT_NE(proxy, master);
    ASSERT_EQ(opened->Base().GetIndependentMeasurements().size(), 1);
    // The cast brings both pointers to the same interface type, since the list holds its
    // measurements under another one.
    EXPECT_EQ(static_cast<ZData::IDataSource*>(opened->Base().GetIndependentMeasurements().first()), proxy);
}

TEST_F(BundlePersistenceTest, InputContextsCarryOneInputsSettings)
{
    SourceMeasurement* source = Regular(1.0, 4);
    ASSERT_EQ(Add(source), 0u);
    B().OffsetInputData(0, -1.5);
    mDocument = QDomDocument();
    QDomElement context = mDocument.createElement("Context");
    B().SaveInputContext(0, context);
    // The bundle has one input, so index 5 does not exist. The call must leave the context written
    // for input 0 usable, which the restore below relies on. Restoring to index 3 is the same
    // check on the reading side.
    B().SaveInputContext(5, context);
    EXPECT_EQ(context.elementsByTagName("DataAdapter").size() > 0, true);

    auto other = Empty(1);
    other->Base().RestoreInputContext(0, context);
    other->Base().RestoreInputContext(3, context);
    EXPECT_EQ(other->Base().GetDataSourceAccess(0), source);
    EXPECT_DOUBLE_EQ(other->Base().GetCurrentOffsetValueForInput(0), -1.5);
}

} // namespace
