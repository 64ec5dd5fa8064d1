/*
 * Checks what a calculation writes to XML, what it rebuilds from it, and how stored sets and edits
 * are removed and restored. Evaluated sets are saved as attributes without values, with their
 * edits beside them, whereas stored sets are saved with their data. A reopened evaluated set is
 * thus empty, and its edits wait as restored records until recomputation delivers the points they
 * apply to. The first fixture builds sets by hand and reopens them without computing; the derived
 * one adds a message queue so that calculation threads can deliver results, and follows one
 * exclusion through saving, reopening and replay.
 */
#include "CalculationMeasurementFixture.h"

#include "TestEnvironment.h"
#include "ThreadQueue.h"
#include "Threads/ZThreadMessengerManager.h"

#include <QDomDocument>

#include <algorithm>

namespace {

using Group = ZData::DataParameter::DataGroup;

// Condenses each data set element into one string: the tag, a plus sign if it has a
// DataSetTransactions child, then the CalcDataType attribute. A DataSet of kind 2 without edits
// reads "DataSet2"; a missing attribute adds nothing. Other tags are skipped, so unrelated
// children do not disturb the comparison.
QStringList ChildNames(const QDomElement& element)
{
    QStringList names;
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
        if (child.tagName() == "DataSet" || child.tagName() == "DataSetAttributes")
            names << child.tagName() + (child.firstChildElement("DataSetTransactions").isNull() ? "" : "+")
                    + child.attribute("CalcDataType");
    return names;
}

// Random IDs have no useful creation order, so they are sorted here; a test can then add sets in
// the order in which it expects them to be saved.
QList<ExperimentUID> SortedIDs(int count)
{
    QList<ExperimentUID> ids;
    for (int i = 0; i < count; ++i)
        ids.append(ExperimentUID(QUuid::createUuid()));
    std::sort(ids.begin(), ids.end());
    return ids;
}

class CalculationXmlTest : public CalculatedDataSetsTest
{
protected:
    void TearDown() override
    {
        // The copy was bound to an expression of the fixture, so it is unbound and its processing
        // information released before the base class tears down. The pointer is not deleted here,
        // because Reopen handed it to the repository; it stays null in tests that reopen nothing.
        if (reopened) {
            reopened->Bind(nullptr);
            reopened->ReleaseAllCalculationProcessingInfoAndDependencies(true, false);
        }
        CalculatedDataSetsTest::TearDown();
    }
    QDomElement SaveOf(ZCalculationMeasurement* measurement)
    {
        QDomElement element = document.createElement("DataSource");
        document.appendChild(element);
        measurement->Save(element);
        return element;
    }
    ComputedCalculation* Reopen(QDomElement element)
    {
        reopened = new ComputedCalculation;
        mRepository->AddDataSource(reopened);
        reopened->Open(element);
        return reopened;
    }
    // Adds an evaluated run set with the value pairs (0, 0), (1, 10), (2, 20) and so on. The
    // values only have to be present and countable, since no expression computes them.
    ZDataSet* Filled(const ExperimentUID& id, unsigned int number, int count)
    {
        ZDataSet* set = calculation->AddEvaluated(id, Group::Run, number);
        for (int i = 0; i < count; ++i)
            set->_AppendDataValue(ZDataValue(double(i)), ZDataValue(double(10 * i)), true);
        return set;
    }

    QDomDocument document;
    ComputedCalculation* reopened = nullptr;
};

// Five sets go in and three come out: the prediction set and the set of group 1536 are not saved.
// The remaining three appear in ID order, one evaluated, one evaluated with an exclusion, one
// stored.
TEST_F(CalculationXmlTest, EvaluatedEditedAndStoredSetsSaveInIdOrderAndReopenWithTheirIds)
{
    const QList<ExperimentUID> ids = SortedIDs(5);
    Filled(ids.at(0), 1, 4);
    ZDataSet* edited = Filled(ids.at(1), 2, 6);
    ExperimentUID transaction;
    ASSERT_EQ(edited->_ExcludeDataRange(transaction, 2, 3, false), ZData::DataError::NoError);
    auto storage = [] {
        return ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numeric, 4, 1e-9, false, true);
    };
    calculation->AddSpecialDataSet(Group::ScopeSnapshot, 1, ids.at(2), "Snap", ZData::IndependentVariableType::Index,
                                   true, storage(), storage(), 0.0);
    calculation->GetDataSet(ids.at(2))->_AppendDataValue(ZDataValue(0.0), ZDataValue(7.0), true);
    ExperimentUID prediction = ids.at(3);
    calculation->CreatePredictionDataSet(prediction, "Prediction", 1, ZData::IndependentVariableType::Index);
    calculation->AddEvaluated(ids.at(4), ZData::DataParameter::DataGroup::Enum(1536), 1);
    ASSERT_EQ(calculation->GetCalcDataType(ids.at(1)), ZCalculationMeasurement::EvaluatedWithTransactions);

    const QDomElement element = SaveOf(calculation);
    EXPECT_EQ(ChildNames(element), (QStringList{"DataSetAttributes", "DataSetAttributes+", "DataSet2"}));
    EXPECT_EQ(element.attribute("MeasurementIndVarType"), "2");

    ComputedCalculation* copy = Reopen(element);
    EXPECT_EQ(copy->Ids(), (QList<ExperimentUID>{ids.at(0), ids.at(1), ids.at(2)}));
    // Only attributes were written for this set, so it returns with its ID, group number and kind
    // but no points, while the stored set below brings its one value back.
    EXPECT_EQ(copy->GetDataSet(ids.at(0))->GetDataSize(), 0u);
    EXPECT_EQ(copy->GetDataSet(ids.at(0))->GetDataGroupNumber(), 1u);
    EXPECT_EQ(copy->GetCalcDataType(ids.at(0)), ZCalculationMeasurement::Evaluated);
    EXPECT_EQ(copy->GetCalcDataType(ids.at(2)), ZCalculationMeasurement::Stored);
    EXPECT_EQ(copy->GetDataSet(ids.at(2))->GetDataSize(), 1u);
    EXPECT_TRUE(copy->HasRestoredTransactionRecords());
    // The edits wait for the values; the set itself holds none yet.
    EXPECT_FALSE(copy->GetDataSet(ids.at(1))->HasTransaction());
}

// Opens elements with missing or unreadable attributes. The calculation must come up with fallback
// values and must neither duplicate a set nor create one for the reference ID.
TEST_F(CalculationXmlTest, ElementsWithoutKindReferenceOrValidIdOpenSafely)
{
    QDomElement element = document.createElement("DataSource");
    document.appendChild(element);
    const ExperimentUID stored = QUuid::createUuid();
    {
        // The source calculation lives only in this block; the elements hold what was saved, so
        // they can be opened after it is gone.
        ComputedCalculation source;
        source.AddEvaluated(stored, Group::Run, 3);
        QDomElement set = document.createElement("DataSet");
        source.GetDataSet(stored)->Save(set);
        element.appendChild(set);
        // The same set twice: the second is not taken.
        QDomElement again = set.cloneNode(true).toElement();
        again.setAttribute("CalcDataType", "2");
        element.appendChild(again);
    }
    // An element with the reference ID is skipped, and the lookup below must return null for it.
    QDomElement reference = document.createElement("DataSetAttributes");
    reference.setAttribute("DataSetID", QUuid(ZData::RunParamReferenceDataSetID).toString());
    element.appendChild(reference);
    QDomElement broken = document.createElement("DataSetAttributes");
    broken.setAttribute("DataSetID", "not an id");
    broken.setAttribute("DataGroupNumber", "many");
    broken.appendChild(document.createElement("DataSetTransactions"));
    element.appendChild(broken);
    // Two elements with the same unreadable ID yield a single set, as a repeated ID is not taken
    // twice. Together with the set in the first element that makes the two IDs expected at the
    // end.
    element.appendChild(broken.cloneNode(true));
    element.setAttribute("DataGroup", "x");

    ComputedCalculation* copy = Reopen(element);
    EXPECT_EQ(copy->GetDataGroup(), ZData::DataParameter::DataGroup::Enum(0));
    // The first element carries no kind and is opened as EvaluatedWithTransactions. Had the
    // repeated element with kind 2 won, the result would be Stored.
    EXPECT_EQ(copy->GetCalcDataType(stored), ZCalculationMeasurement::EvaluatedWithTransactions);
    EXPECT_EQ(copy->GetDataSet(ZData::RunParamReferenceDataSetID), nullptr);
    EXPECT_EQ(copy->Ids().size(), 2);
}

// An offset moves an evaluated set to the kind that is saved with its edits. A stored set is saved
// with its data anyway, so an exclusion leaves its kind as it was.
TEST_F(CalculationXmlTest, EditsMakeAnEvaluatedSetKindOneButNeverTouchStoredOnes)
{
    ZDataSet* set = Filled(QUuid::createUuid(), 1, 4);
    ASSERT_EQ(set->_OffsetDependentValues(2.0, false), ZData::DataError::NoError);
    EXPECT_EQ(calculation->GetCalcDataType(set->GetSetID()), ZCalculationMeasurement::EvaluatedWithTransactions);

    ZDataSet* stored = Filled(QUuid::createUuid(), 2, 4);
    calculation->MarkStored(stored->GetSetID());
    ExperimentUID transaction;
    stored->_ExcludeDataRange(transaction, 0, 1, false);
    EXPECT_EQ(calculation->GetCalcDataType(stored->GetSetID()), ZCalculationMeasurement::Stored);
}

TEST_F(CalculationXmlTest, StoredSetsLeaveWithTheExpressionAndComeBackOnReversal)
{
    ZDataSet* stored = Filled(QUuid::createUuid(), 1, 3);
    calculation->MarkStored(stored->GetSetID());
    ZDataSet* edited = Filled(QUuid::createUuid(), 2, 6);
    ExperimentUID transaction;
    edited->_ExcludeDataRange(transaction, 1, 2, false);

    EXPECT_TRUE(calculation->RemoveNonEvaluatedDataSets(true));
    // The removed set is kept and not destroyed: its pointer is still read here, and after the
    // restore the calculation must return that very object with its three points.
    EXPECT_EQ(calculation->GetDataSet(stored->GetSetID()), nullptr);
    // The evaluated set itself stays, but its exclusion is taken off and goes into the removal
    // record, from which it returns as a restored transaction record.
    EXPECT_FALSE(edited->HasTransaction());
    EXPECT_EQ(calculation->GetRemovedNonEvaluatedDataSetsDepth(), 1);
    EXPECT_FALSE(calculation->HasRestoredTransactionRecords());

    EXPECT_TRUE(calculation->RestoreNonEvaluatedDataSets());
    EXPECT_EQ(calculation->GetDataSet(stored->GetSetID()), stored);
    EXPECT_EQ(stored->GetDataSize(), 3u);
    EXPECT_TRUE(calculation->HasRestoredTransactionRecords());
    EXPECT_EQ(calculation->GetRemovedNonEvaluatedDataSetsDepth(), 0);
    // Nothing left to restore: the records stay as they are.
    EXPECT_FALSE(calculation->RestoreNonEvaluatedDataSets());
    EXPECT_TRUE(calculation->HasRestoredTransactionRecords());
}

// A removal that finds nothing still pushes a record, so that each restore has its counterpart.
// The depth goes 1, 0, 1 here; if the restore, which returns false, had not popped its record, the
// last check would see 2.
TEST_F(CalculationXmlTest, AnEmptyRemovalStillPushesARecordAndDropsTheRestoredEdits)
{
    Filled(QUuid::createUuid(), 1, 3);
    calculation->RemoveNonEvaluatedDataSets(true);
    ASSERT_TRUE(calculation->RestoreNonEvaluatedDataSets() == false);
    EXPECT_TRUE(calculation->HasRestoredTransactionRecords());
    EXPECT_FALSE(calculation->RemoveNonEvaluatedDataSets(true));
    EXPECT_FALSE(calculation->HasRestoredTransactionRecords());
    EXPECT_EQ(calculation->GetRemovedNonEvaluatedDataSetsDepth(), 1);
}

// A sensor's runs computed on real calculation threads, saved with an exclusion and reopened.
class CalculationRoundTripTest : public CalculationXmlTest
{
protected:
    void SetUp() override
    {
        CalculationXmlTest::SetUp();
        ZThreadMessengerManager::GetInstance();
        mQueue = OstranaTest::QueueOnThisThread();
    }
    void TearDown() override
    {
        // The base class releases the calculations first, while the queue through which their
        // results arrive still exists; only then is the queue dropped.
        CalculationXmlTest::TearDown();
        mQueue.reset();
    }
    // Suitable as a wait condition: a set that is null or not yet full simply counts as not ready.
    // Values are compared exactly, which works because the expected numbers are small integers
    // that a double holds without rounding.
    static bool Holds(ZDataSet* set, const QVector<double>& values)
    {
        if (!set || set->GetDataSize() != unsigned(values.size()))
            return false;
        for (int i = 0; i < values.size(); ++i) {
            ZDataValue value;
            if (set->GetDataAtIndex(unsigned(i), value) != ZData::DataError::NoError)
                return false;
            if (value.GetValue() != values.at(i))
                return false;
        }
        return true;
    }

private:
    std::unique_ptr<_ThreadWithMessageQueueQT> mQueue;
};

TEST_F(CalculationRoundTripTest, ReopenedSetsAreRecomputedAndTheExclusionReplayedOnceTheDataReachIt)
{
    DependencySource* sensor = Sensor("A");
    QList<ExperimentUID> runs;
    for (unsigned int n = 1; n <= 3; ++n) {
        runs.append(sensor->AddSet(Group::Run, n));
        // Run n gets n, 2n, 3n and 4n, so the runs have distinct results: run 2 holds 2, 4, 6, 8
        // and must become 5, 9, 13, 17.
        sensor->Fill(runs.last(), {1.0 * n, 2.0 * n, 3.0 * n, 4.0 * n});
    }
    Reads(sensor);
    Recompute();
    for (int n = 0; n < 3; ++n) {
        const double k = n + 1;
        ASSERT_TRUE(OstranaTest::WaitUntil([&] {
            return Holds(calculation->GetDataSet(runs.at(n)), {2 * k + 1, 4 * k + 1, 6 * k + 1, 8 * k + 1});
        })) << "run " << n + 1;
    }
    ExperimentUID transaction;
    ZDataSet* second = calculation->GetDataSet(runs.at(1));
    ASSERT_EQ(second->_ExcludeDataRange(transaction, 2, 3, false), ZData::DataError::NoError);
    const QDomElement element = SaveOf(calculation);
    EXPECT_EQ(ChildNames(element).count("DataSetAttributes+"), 1);

    ComputedCalculation* copy = Reopen(element);
    // The copy's computation is driven step by step. It needs its expression first, then old
    // processing information is dropped, the dependencies are analyzed, and the existing sets are
    // picked out and prepared, which starts computing them.
    copy->Bind(&expression);
    copy->ReleaseAllCalculationProcessingInfoAndDependencies(true, false);
    copy->AnalyzeExpressionDependencies();
    copy->IdentifyOldDataSetsToCompute(false);
    copy->PrepareDataSetsForComputation(true, false);
    // The set exists since opening, only without values, so the pointer can be fetched before the
    // results arrive.
    ZDataSet* reopenedSecond = copy->GetDataSet(runs.at(1));
    ASSERT_NE(reopenedSecond, nullptr);
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return Holds(reopenedSecond, {5, 9, 13, 17}); }));
    // The exclusion is replayed separately from the values, so it has a wait of its own;
    // afterwards it must cover indices 2 and 3 and leave 0 and 1 untouched.
    EXPECT_TRUE(OstranaTest::WaitUntil([&] { return reopenedSecond->HasExcludedData(); }));
    EXPECT_TRUE(reopenedSecond->HasExcludedDataInRange(2, 3));
    EXPECT_FALSE(reopenedSecond->HasExcludedDataInRange(0, 1));
    EXPECT_TRUE(OstranaTest::WaitUntil([&] { return !copy->HasRestoredTransactionRecords(); }));
    // The replayed edit marks the set again, so that the next save keeps it.
    EXPECT_EQ(copy->GetCalcDataType(runs.at(1)), ZCalculationMeasurement::EvaluatedWithTransactions);
    EXPECT_TRUE(OstranaTest::WaitUntil([&] { return Holds(copy->GetDataSet(runs.at(2)), {7, 13, 19, 25}); }));
}

} // namespace
