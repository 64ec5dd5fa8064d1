/*
 * Keeps a series of parameter references in step with a list of aggregated data set ids. Three
 * things run in parallel: the ids, the number of points held for each, and the points themselves,
 * which lie in the order of the ids. An entry's first point is found by summing the counts before
 * it, so a change to one of the three must be matched in the others. Points are built from the
 * parameter control's trial and run numbers and written through the inherited range operations.
 * Saving stores the ids, and opening empties the storage and adds them again.
 */
#include "DataSets/ZAggregateDataSet.h"

#include "DataSets/ZDataSegment.h"
#include "Parameters/IDataParameterControl.h"
#include "Repository/ZDataRepository.h"
#include "Sources/IDataMeasurement.h"
#include "Sources/IDataSetContainer.h"
#include "Storage/ZBaseReferenceCache.h"
#include "Storage/ZParameterReferenceCache.h"
#include "Threads/ZRecursiveReadWriteLock.h"

#include <QDomDocument>

#include <algorithm>

using ZData::DataError;

namespace {

const QString kContained = QStringLiteral("ContainedDataSetID");
const QString kSetID = QStringLiteral("DataSetID");

// Nothing to aggregate under that identifier.
constexpr auto kNotAggregatable = DataError::DataSetNotFound;

// The value carries the row number under the reference tag rather than the parameter's value, so a
// changed parameter needs no rewrite of the point.
ZDataValue RowReference(unsigned int number)
{
    return ZDataValue(ZBaseReferenceCache::kReference, double(number));
}

} // namespace

ZAggregateDataSet::ZAggregateDataSet(const ExperimentUID& id, const unsigned int& groupNumber,
                                     ZData::DataParameter::DataGroup::Enum group, bool readOnly,
                                     ZData::IndependentVariableType::Enum type, IDataStorage* independent,
                                     IDataStorage* dependent, IDataSetContainer* container)
    : ZDataSet(id, groupNumber, group, readOnly, type, independent, dependent, container)
{
}

ZAggregateDataSet::ZAggregateDataSet(IDataSetContainer* container) : ZDataSet(container) {}

ZAggregateDataSet::~ZAggregateDataSet() = default;

// Null without a container, which the callers here check before using the result.
ZData::IDataMeasurement* ZAggregateDataSet::Owner() const
{
    return mContainer ? mContainer->GetDataMeasurementInterface() : nullptr;
}

bool ZAggregateDataSet::OwnerIsRunParameter() const
{
    ZData::IDataMeasurement* owner = Owner();
    return owner && ZData::DataSourceType::IsRunParameterDataSource(owner->GetDataSourceType());
}

bool ZAggregateDataSet::OwnerIsTrialParameter() const
{
    ZData::IDataMeasurement* owner = Owner();
    return owner && ZData::DataSourceType::IsTrialParameterDataSource(owner->GetDataSourceType());
}

bool ZAggregateDataSet::IsSaved() const { return !mRemoved && ZDataSet::IsSaved(); }

// ---- positions ----

int ZAggregateDataSet::FindInsertIndex(unsigned int groupNumber) const
{
    ZData::IDataMeasurement* owner = Owner();
    if (!owner)
        return 0;
    // Finds the first entry with a larger group number, so equal numbers go behind those already
    // there: with groups 1, 3, 3, 5 the number 3 gives index 3. Entries the owner cannot resolve
    // are passed over.
    for (int i = 0; i < mAggregated.size(); ++i) {
        const ZData::IDataInfo* info = owner->GetDataInfo(mAggregated.at(i));
        if (info && info->GetDataGroupNumber() > groupNumber)
            return i;
    }
    return mAggregated.size();
}

int ZAggregateDataSet::FindInsertIndex(const ExperimentUID& id) const
{
    ZData::IDataMeasurement* owner = Owner();
    const ZData::IDataInfo* info = owner ? owner->GetDataInfo(id) : nullptr;
    return info ? FindInsertIndex(info->GetDataGroupNumber()) : -1;
}

// An index outside the list counts as 0 points.
unsigned int ZAggregateDataSet::CountAt(int listIndex) const { return mHeldCounts.value(listIndex, 0); }

// With held counts 2, 3, 1 the entry at list index 2 starts at point 5. An index past the end
// gives the sum of all counts.
unsigned int ZAggregateDataSet::GetDataCountForIndex(int listIndex) const
{
    unsigned int count = 0;
    for (int i = 0; i < listIndex && i < mAggregated.size(); ++i)
        count += CountAt(i);
    return count;
}

// Part of the aggregate set's list operations; the deletion path counts the entries itself.
unsigned int ZAggregateDataSet::GetDataCountAfterIndex(int listIndex) const
{
    unsigned int count = 0;
    for (int i = listIndex + 1; i < mAggregated.size(); ++i)
        count += CountAt(i);
    return count;
}

// For trial 2 with runs 4 and 5, a run parameter yields the points 4 and 5, each referring to its
// own run. A trial parameter yields point 2 twice with run mapping, once without. Another kind of
// owner, or no parameter control, leaves the vectors empty.
void ZAggregateDataSet::BuildPoints(unsigned int groupNumber, QVector<ZDataValue>& independent,
                                    QVector<ZDataValue>& dependent) const
{
    ZData::IDataParameterControl* control = ZData::DataParameterControl();
    if (!control)
        return;
    if (OwnerIsRunParameter()) {
        for (unsigned int run : control->GetCorrespondingRunNumbersForTrialNumber(groupNumber)) {
            independent.append(ZDataValue(double(run)));
            dependent.append(RowReference(run));
        }
    } else if (OwnerIsTrialParameter()) {
        const unsigned int copies = mUsesRunMapping ? control->GetCorrespondingRunCountForTrialNumber(groupNumber) : 1;
        for (unsigned int i = 0; i < copies; ++i) {
            independent.append(ZDataValue(double(groupNumber)));
            dependent.append(RowReference(groupNumber));
        }
    }
}

// Both ends are inclusive and unsigned, so callers make sure there is at least one point before
// they subtract 1.
DataError::Enum ZAggregateDataSet::DeletePoints(unsigned int first, unsigned int last)
{
    ExperimentUID ignored;
    return _DeleteDataRange(ignored, first, last, false, false, true);
}

// ---- the aggregated sets ----

void ZAggregateDataSet::SetUsesRunMappingForTrialData(bool uses)
{
    if (uses == mUsesRunMapping)
        return;
    // A copy is needed because RemoveAllDataSets empties mAggregated. The flag changes between
    // removal and adding, so that BuildPoints makes the new points under the new setting.
    const QList<ExperimentUID> sets = mAggregated;
    RemoveAllDataSets();
    mUsesRunMapping = uses;
    for (const ExperimentUID& id : sets)
        AddDataSet(id);
}

DataError::Enum ZAggregateDataSet::AddDataSet(const ExperimentUID& id)
{
    // Adding an id twice changes nothing and counts as success.
    if (mAggregated.contains(id))
        return DataError::NoError;
    ZData::IDataMeasurement* owner = Owner();
    if (!owner)
        return DataError::NoDataConnection;
    const ZData::IDataInfo* info = owner->GetDataInfo(id);
    if (!owner->GetData(id) || !info)
        return kNotAggregatable;
    const unsigned int number = info->GetDataGroupNumber();
    const int position = FindInsertIndex(number);
    // Both numbers are taken before the list and the points change; they decide below between
    // appending and inserting.
    const unsigned int first = GetDataCountForIndex(position);
    const unsigned int size = GetDataSize();
    QVector<ZDataValue> independent;
    QVector<ZDataValue> dependent;
    BuildPoints(number, independent, dependent);
    mAggregated.insert(position, id);
    // The entry starts with 0 points and gets its real count only after a successful write, so a
    // failed write does not shift the computed start of later entries.
    mHeldCounts.insert(position, 0);
    if (independent.isEmpty())
        return DataError::NoError;
    const DataError::Enum written = first == size ? AppendDataRange(independent, dependent)
                                                  : InsertDataRangeAtIndex(first, independent, dependent);
    if (written == DataError::NoError)
        mHeldCounts[position] = unsigned(independent.size());
    return written;
}

DataError::Enum ZAggregateDataSet::RemoveDataSet(const ExperimentUID& id, bool remember)
{
    const int k = mAggregated.indexOf(id);
    ZData::IDataMeasurement* owner = Owner();
    if (k < 0 || !owner)
        return kNotAggregatable;
    // The points the entry holds, whatever its trial holds now.
    const unsigned int first = GetDataCountForIndex(k);
    // Limits the count to the points that exist: an entry of 3 starting at 4 in a set of 6 gives
    // 2. The comparison comes first because the unsigned subtraction would wrap.
    const unsigned int held = std::min(CountAt(k), GetDataSize() > first ? GetDataSize() - first : 0u);
    if (held > 0)
        DeletePoints(first, first + held - 1);
    mAggregated.removeAt(k);
    mHeldCounts.removeAt(k);
    if (remember)
        mRemovedSets.append(id);
    return DataError::NoError;
}

DataError::Enum ZAggregateDataSet::RemoveAllDataSets()
{
    // The size decides what to delete, and 0 must skip the deletion since size - 1 would wrap.
    // Remembered ids in mRemovedSets stay.
    const unsigned int size = GetDataSize();
    mAggregated.clear();
    mHeldCounts.clear();
    return size > 0 ? DeletePoints(0, size - 1) : DataError::NoError;
}

DataError::Enum ZAggregateDataSet::RecoverDataSet(const ExperimentUID& id)
{
    if (!mRemovedSets.contains(id))
        return kNotAggregatable;
    const DataError::Enum result = AddDataSet(id);
    if (result != DataError::NoError)
        return result;
    // An id can be in the list more than once, because adding it directly does not take it out and
    // a later removal appends it again.
    mRemovedSets.removeAll(id);
    return DataError::NoError;
}

// Brings one entry to its trial's present run count by rewriting the points both sizes share, then
// adding or deleting the difference. Going from 3 held to 5 rewrites 3 and adds 2; going from 4 to
// 2 rewrites 2 and deletes the points at first + 2 and first + 3.
DataError::Enum ZAggregateDataSet::UpdateDataSet(const ExperimentUID& id)
{
    const int k = mAggregated.indexOf(id);
    ZData::IDataMeasurement* owner = Owner();
    ZData::IDataParameterControl* control = ZData::DataParameterControl();
    if (k < 0 || !owner || !owner->GetData(id) || !mUsesRunMapping || !control)
        return kNotAggregatable;
    const ZData::IDataInfo* info = owner->GetDataInfo(id);
    if (!info)
        return kNotAggregatable;
    const unsigned int trial = info->GetDataGroupNumber();
    const unsigned int first = GetDataCountForIndex(k);
    const unsigned int size = GetDataSize();
    const unsigned int held = std::min(CountAt(k), size > first ? size - first : 0u);
    const QVector<unsigned int> runs = control->GetCorrespondingRunNumbersForTrialNumber(trial);
    const unsigned int count = control->GetCorrespondingRunCountForTrialNumber(trial);
    if (held == count)
        return kNotAggregatable;

    const bool trialOwner = OwnerIsTrialParameter();
    // A trial parameter repeats the trial number, a run parameter takes the i-th run. QVector's
    // value() gives 0 if the run list is shorter than the count.
    const auto point = [&](unsigned int i, QVector<ZDataValue>& x, QVector<ZDataValue>& y) {
        const unsigned int number = trialOwner ? trial : runs.value(int(i));
        x.append(ZDataValue(double(number)));
        y.append(RowReference(number));
    };
    const unsigned int kept = std::min(held, count);
    if (kept > 0) {
        QVector<ZDataValue> x, y;
        for (unsigned int i = 0; i < kept; ++i)
            point(i, x, y);
        const DataError::Enum rewritten = ModifyDataRangeAtIndex(first, x, y);
        if (rewritten != DataError::NoError)
            return rewritten;
    }
    DataError::Enum result = DataError::NoError;
    if (held < count) {
        QVector<ZDataValue> x, y;
        for (unsigned int i = held; i < count; ++i)
            point(i, x, y);
        // Appends only if the entry's points end the series; otherwise the new ones go in before
        // the next entry's.
        result = first + held == size ? AppendDataRange(x, y) : InsertDataRangeAtIndex(first + held, x, y);
    } else if (held - count == 1) {
        result = DeleteDataAtIndex(first + count);
    } else {
        result = DeletePoints(first + count, first + held - 1);
    }
    // After a failure the old count stays, as the number of points was not brought to the new one.
    if (result == DataError::NoError)
        mHeldCounts[k] = count;
    return result;
}

DataError::Enum ZAggregateDataSet::AddTrialData()
{
    ZData::IDataParameterControl* control = ZData::DataParameterControl();
    if (!control)
        return DataError::NoError;
    QVector<ZDataValue> independent;
    QVector<ZDataValue> dependent;
    QList<unsigned int> counts;
    for (unsigned int trial : control->GetListOfTrialNumbers()) {
        // Entries follow the order of the control's trial list, without the search for a position
        // or the check for duplicates that AddDataSet makes.
        mAggregated.append(control->GetTrialID(trial));
        const unsigned int copies = mUsesRunMapping ? control->GetCorrespondingRunCountForTrialNumber(trial) : 1;
        counts.append(copies);
        for (unsigned int i = 0; i < copies; ++i) {
            independent.append(ZDataValue(double(trial)));
            dependent.append(RowReference(trial));
        }
    }
    const DataError::Enum written =
        independent.isEmpty() ? DataError::NoError : AppendDataRange(independent, dependent);
    // Every new id gets a count, 0 after a failed write, so that both lists keep the same length.
    for (const unsigned int count : counts)
        mHeldCounts.append(written == DataError::NoError ? count : 0u);
    return written;
}

// ---- persistence ----

void ZAggregateDataSet::Save(QDomElement& element)
{
    SaveAttributes(element);
    // Children are written in list order, and the points themselves are left out.
    for (const ExperimentUID& id : mAggregated) {
        QDomElement child = element.ownerDocument().createElement(kContained);
        child.setAttribute(kSetID, id.toString());
        element.appendChild(child);
    }
}

void ZAggregateDataSet::Open(QDomElement& element)
{
    OpenAttributes(element);
    {
        ZRecursiveWriteLocker locker(mLock);
        // Deleted here only when the list does not hold it, as a listed segment would otherwise be
        // deleted twice.
        if (mCompletedSegment && !mSegments.contains(mCompletedSegment))
            delete mCompletedSegment;
        mCompletedSegment = mReceivingSegment = nullptr;
        if (!mSegments.isEmpty()) {
            // Taken out before qDeleteAll, so the first segment survives and is reused empty with
            // its storages.
            ZDataSegment* kept = mSegments.takeFirst();
            qDeleteAll(mSegments);
            mSegments.clear();
            kept->ClearAllData();
            mSegments.append(kept);
        } else {
            // Without a segment to reuse, one is made from a numeric buffer for the independent
            // values and a reference cache for the dependent ones. The cache is tied to the
            // container's data source, or to a default token if there is no container.
            const ZDataToken token = mContainer ? mContainer->GetDataToken() : ZDataToken();
            IDataStorage* independent = ZDataRepository::CreateBufferDataStorage(
                ZData::BufferStorageType::Numeric, 0, ZData::MaxMeasurementResolution / 10.0, false, false);
            auto* dependent = new ZParameterReferenceCache(token.GetDataSourceID(), token.GetDataSourceType(),
                                                           ZData::DataParameterCacheType::TextRecords);
            mSegments.append(CreateSegment(dependent, independent));
        }
        // Exactly one segment is left at this point, and it serves as both the receiving and the
        // completed one.
        mReceivingSegment = mCompletedSegment = mSegments.last();
        AdjustSegmentIndexes();
    }
    // The points are gone: the list is rebuilt from the document.
    mAggregated.clear();
    // Cleared together with the ids, or the old counts would misplace the entries added below.
    // AddDataSet sorts by group number again, and an id the owner does not know adds no entry.
    mHeldCounts.clear();
    for (QDomElement child = element.firstChildElement(kContained); !child.isNull();
         child = child.nextSiblingElement(kContained))
        AddDataSet(ExperimentUID(QUuid(child.attribute(kSetID))));
}
