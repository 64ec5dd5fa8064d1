/*
 * Writes a calculation's data sets to XML and rebuilds them, treating each by its entry in
 * mCalcDataTypes. Stored sets are written whole, while evaluated ones keep their attributes and
 * any user edits, because the expression computes their values again. Edits read by Open, or set
 * aside by RemoveNonEvaluatedDataSets and brought back by RestoreNonEvaluatedDataSets, wait in
 * mRestoredTransactionRecords until OnWorkOrderCompleted finds enough recomputed data to apply
 * them.
 */
#include "Calculations/ZCalculationMeasurement.h"

#include "DataSets/ZDataSet.h"
#include "Repository/ZDataRepository.h"

#include <QDomDocument>
#include <QUuid>

#include <memory>

namespace {

const QString kDataGroup = QStringLiteral("DataGroup");
const QString kMeasurementIndVarType = QStringLiteral("MeasurementIndVarType");
const QString kDataSet = QStringLiteral("DataSet");
const QString kDataSetAttributes = QStringLiteral("DataSetAttributes");
const QString kDataSetTransactions = QStringLiteral("DataSetTransactions");
const QString kCalcDataType = QStringLiteral("CalcDataType");
const QString kDataSetID = QStringLiteral("DataSetID");
const QString kDataSetIndVarType = QStringLiteral("DataSetIndVarType");

// A decimal attribute; fallback when it is absent or unreadable.
int IntAttribute(const QDomElement& element, const QString& name, int fallback)
{
    // The flag tells a written 0 from a missing or unreadable number: "0" gives 0 and "abc" gives
    // the fallback.
    bool ok = false;
    const int value = element.attribute(name).toInt(&ok);
    return ok ? value : fallback;
}

} // namespace

// Used by the tests; nothing in the core calls it.
void ZCalculationMeasurement::Save(QDomElement& element)
{
    ZDataSource::Save(element);
    element.setAttribute(kDataGroup, QString::number(mDataGroup));
    element.setAttribute(kMeasurementIndVarType, QString::number(mIndependentVariableType));
    QDomDocument document = element.ownerDocument();
    for (auto it = mDataSets.cbegin(); it != mDataSets.cend(); ++it) {
        ZDataSet* set = it.value();
        if (!set->IsSaved())
            continue;
        // A set without an entry counts as Evaluated. Kinds matched by neither branch below, such
        // as Prediction, are not written at all.
        const int kind = mCalcDataTypes.value(it.key(), Evaluated);
        if (kind == Stored) {
            QDomElement child = document.createElement(kDataSet);
            set->Save(child);
            child.setAttribute(kCalcDataType, QString::number(kind));
            element.appendChild(child);
        } else if (kind == Evaluated || kind == EvaluatedWithTransactions) {
            // Evaluated values come back from the expression; only what names the set is kept.
            QDomElement child = document.createElement(kDataSetAttributes);
            set->SaveAttributes(child);
            if (kind == EvaluatedWithTransactions) {
                QDomElement transactions = document.createElement(kDataSetTransactions);
                set->SaveTransactions(transactions);
                child.appendChild(transactions);
            }
            element.appendChild(child);
        }
    }
    SaveGroupTypeNumToSnapshotNumMaps(element);
}

// Rebuilds the sets in two passes, first those saved as attributes and then those saved whole.
// When an id occurs twice the earlier element wins, so a DataSet element never replaces a set from
// the first pass.
void ZCalculationMeasurement::Open(QDomElement& element)
{
    ZDataSource::Open(element);
    mDataGroup = IntAttribute(element, kDataGroup, 0);
    mIndependentVariableType = IntAttribute(element, kMeasurementIndVarType, 0);
    // Must come before both passes: a set still in the list would make the duplicate checks skip
    // the element with its id.
    ClearDataSetList();

    for (QDomElement child = element.firstChildElement(kDataSetAttributes); !child.isNull();
         child = child.nextSiblingElement(kDataSetAttributes)) {
        const ExperimentUID id(QUuid(child.attribute(kDataSetID)));
        // The two parameter reference sets have fixed ids and are opened by their own method; the
        // flag is true for run parameters and false for trial parameters.
        if (id == ZData::RunParamReferenceDataSetID) {
            OpenParameterReferenceDataSet(child, true);
            continue;
        }
        if (id == ZData::TrialParamReferenceDataSetID) {
            OpenParameterReferenceDataSet(child, false);
            continue;
        }
        QDomElement transactions = child.firstChildElement(kDataSetTransactions);
        const double epsilon = ZData::MaxMeasurementResolution / 10;
        // An index axis reads its values from the index storage, as when the set was first computed;
        // a buffer would keep the indexes the calculation writes, counted from 1.
        const bool byIndex = child.attribute(kDataSetIndVarType).toInt() == ZData::IndependentVariableType::Index;
        IDataStorage* independent =
            byIndex ? ZDataRepository::CreateIndexDataStorage()
                    : ZDataRepository::CreateBufferDataStorage(GetBufferStorageType(), 0, epsilon, true, false);
        IDataStorage* dependent = ZDataRepository::CreateBufferDataStorage(GetBufferStorageType(), 0, epsilon, true,
                                                                           false);
        // Built with a null id; the duplicate check has to follow OpenAttributes, which reads the
        // saved one. Until release() the unique_ptr frees a set that is skipped.
        auto set = std::make_unique<ZDataSet>(ZData::NullSetID, 0, GetDataGroup(), true,
                                              ZData::IndependentVariableType::Index, independent, dependent, this);
        set->OpenAttributes(child);
        // A second element with the same id would replace the first set in the map and lose it.
        if (mDataSets.contains(set->GetSetID()))
            continue;
        if (!transactions.isNull())
            set->OpenTransactions(transactions);
        ZDataSet* added = set.release();
        AddEvaluatedDataSetToList(added);
        if (transactions.isNull())
            continue;
        if (!mRestoredTransactionRecords)
            mRestoredTransactionRecords = new NonEvaluatedDataSetsRecord;
        // The edits are copied into a record because the set has no computed values yet;
        // OnWorkOrderCompleted applies and deletes it once the set reaches the size the record
        // requires.
        auto* record = new ZDataSetTransactionRecord;
        added->AcquireDataSetTransactionRecord(*record);
        ZDataSetTransactionRecord*& slot = mRestoredTransactionRecords->mTransactionRecords[added->GetSetID()];
        delete slot;
        slot = record;
    }

    for (QDomElement child = element.firstChildElement(kDataSet); !child.isNull();
         child = child.nextSiblingElement(kDataSet)) {
        auto set = std::make_unique<ZDataSet>(this);
        set->Open(child);
        if (mDataSets.contains(set->GetSetID()))
            continue;
        // The kind is entered before the set joins the list. An element without a readable kind is
        // taken as evaluated with edits.
        mCalcDataTypes[set->GetSetID()] = IntAttribute(child, kCalcDataType, EvaluatedWithTransactions);
        AddEvaluatedDataSetToList(set.release());
    }
    OpenGroupTypeNumToSnapshotNumMaps(element);
}

// Keeps the kind in step with the user's edits, since Save writes transactions just for
// EvaluatedWithTransactions.
void ZCalculationMeasurement::OnDataValuesHaveChanged(ZDataSet& set, ZData::ZDataChangedEventArgs&)
{
    if (!set.HasTransaction())
        return;
    const ExperimentUID id = set.GetSetID();
    const int kind = mCalcDataTypes.value(id, Evaluated);
    // These kinds do not depend on edits. Marked as Evaluated, a stored set would be saved without
    // its values and a prediction would start to be saved.
    if (kind == Stored || kind == Prediction)
        return;
    const bool edited = set.HasExcludedData() || set.HasDeletedData() || set.HasOffsetTransaction();
    mCalcDataTypes[id] = edited ? EvaluatedWithTransactions : Evaluated;
}

// Takes stored sets out of the list and, if recoverable, notes their ids and copies the edits of
// evaluated sets. The result is true only when a stored set was removed; copied edits alone give
// false.
bool ZCalculationMeasurement::RemoveNonEvaluatedDataSets(bool recoverable)
{
    auto* record = new NonEvaluatedDataSetsRecord;
    bool removed = false;
    // The loop runs over a copy of the keys, because deleting a set changes the list it came from.
    const QList<ExperimentUID> ids = mDataSets.keys();
    for (const ExperimentUID& id : ids) {
        auto kind = mCalcDataTypes.constFind(id);
        if (kind == mCalcDataTypes.constEnd())
            continue;
        if (kind.value() == Stored) {
            DeleteEvaluatedDataSetFromList(id, recoverable);
            removed = true;
            if (recoverable)
                record->mDataSetIDs.append(id);
        } else if (kind.value() == EvaluatedWithTransactions && recoverable) {
            if (ZDataSet* set = GetDataSet(id)) {
                auto* transactions = new ZDataSetTransactionRecord;
                set->AcquireDataSetTransactionRecord(*transactions);
                ZDataSetTransactionRecord*& slot = record->mTransactionRecords[id];
                delete slot;
                slot = transactions;
            }
        }
    }
    // Pushed even when empty, so that each restore pops the record of its own removal.
    mRemovedNonEvaluatedDataSets.push_back(record);
    delete mRestoredTransactionRecords;
    mRestoredTransactionRecords = nullptr;
    return removed;
}

// Undoes the latest removal not yet restored: after removals A and B, the first call restores B
// and the second A. False means there was no record or it was empty.
bool ZCalculationMeasurement::RestoreNonEvaluatedDataSets()
{
    if (mRemovedNonEvaluatedDataSets.empty())
        return false;
    NonEvaluatedDataSetsRecord* record = mRemovedNonEvaluatedDataSets.back();
    mRemovedNonEvaluatedDataSets.pop_back();
    const bool held = !record->mDataSetIDs.isEmpty() || !record->mTransactionRecords.isEmpty();
    for (const ExperimentUID& id : qAsConst(record->mDataSetIDs))
        RecoverEvaluatedDataSet(id);
    delete mRestoredTransactionRecords;
    // Stored sets are back at once, but the edits wait here for recomputed data. The record now
    // belongs to this member, which OnWorkOrderCompleted frees after applying the last edit.
    mRestoredTransactionRecords = record;
    return held;
}
