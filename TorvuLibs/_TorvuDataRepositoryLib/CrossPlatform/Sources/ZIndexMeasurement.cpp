/*
 * Presents a row-number axis as a measurement with one data set, where the object itself serves as
 * both the measurement and the set. No values are stored: reads compute them from the index, and
 * the length is taken on demand from the longest data set among the associated measurements.
 * Callers first register measurements or constants through tokens, and the size, value and range
 * reads then follow from those lists. Both lists are shared between threads under
 * mAssociationLock, so readers may run while the data-engine thread adds or removes entries.
 */
#include "Sources/ZIndexMeasurement.h"

#include "Adapters/ZIndexDataSetAdapter.h"
#include "DataSets/ZDataSet.h"
#include "Parameters/ZDataParameterManager.h"
#include "Repository/ZDataRepository.h"
#include "Resources/ZHWResourceInfo.h"

#include <QVariant>

#include <cmath>

using ZData::DataError;

namespace {

// The largest unsigned value doubles as the "not found" result, so it can't also be used as a real
// index.
constexpr unsigned int kNoIndex = 0xFFFFFFFFu;
constexpr int kIndexGenericType = 2;

// Falls back to a default-constructed ZDateTime when there is no parameter manager, when the
// lookup returns a non-zero code or when the value is invalid. GetStartTime and GetStopTime both
// hand that fallback on, so their callers have to expect it.
ZDateTime RunTime(const ExperimentUID& parameter)
{
    const ZDataParameterManager* parameters = ZDataParameterManager::Instance();
    QVariant value;
    if (!parameters || parameters->GetRunParameterValue(value, 0, parameter) != 0 || !value.isValid())
        return ZDateTime();
    return ZDateTime(value.toDateTime());
}

} // namespace

ZIndexMeasurement::ZIndexMeasurement(const ExperimentUID& id) : mOwnDataSetID(ZData::IndexSetID)
{
    SetID(id);
    mDataSetSymbol = ZDataSymbol::EmptySymbol;
    mGenericMeasurementType = kIndexGenericType;
    mBaseUnit = 0;
    mDefaultUnit = 0;
    const QString name = ZHWResourceInfo::Instance()->GetLocalizedSensorMeasurementName(QStringLiteral("Index"));
    mMeasurementName = name;
    mLongName = name;
    mShortName = name;
    mSymbolName = name;
    mNumberFormatter.SetFixedPrecision(0);
}

ZIndexMeasurement::~ZIndexMeasurement()
{
    // GetAssociations takes a fresh copy on each pass, so removing entry 0 until the copy is empty
    // needs no index bookkeeping. This goes through DeleteAssociation, which unbinds each
    // association before freeing it.
    while (!GetAssociations().isEmpty())
        RemoveAssociation(0);
    if (SourceDeletedEvent.HasDelegates()) {
        ZData::ZDataSourceDeletedEventArgs args(GetDataSourceInterface(), false);
        SourceDeletedEvent.Raise(*GetDataSourceInterface(), args);
        // Told once: the interface base would tell it again.
        SourceDeletedEvent.RemoveAllDelegates();
    }
}

// Used by the tests; nothing in the core calls it.
void ZIndexMeasurement::SetInternal(bool internal)
{
    // The save flag is set to the opposite each time, so passing false turns saving on whatever
    // the flag was before.
    ZDataSource::SetInternal(internal);
    SetSaveFlag(!internal);
}

// ---- associations ----

QVector<ZDataAssociation*> ZIndexMeasurement::GetAssociations() const
{
    // The caller gets a copy of the list, so it can iterate without the lock. The copy holds plain
    // pointers and doesn't keep the associations alive: DeleteAssociation may free one afterwards.
    ZReadLocker locker(&mAssociationLock);
    return mAssociations;
}

QList<ExperimentUID> ZIndexMeasurement::GetConstantSources() const
{
    ZReadLocker locker(&mAssociationLock);
    return mConstantSources;
}

void ZIndexMeasurement::AddAssociation(const ZDataToken& token)
{
    ZData::IRepository* repository = ZData::Repository();
    ZData::IDataMeasurement* measurement =
        repository ? repository->GetDataMeasurement(token.GetDataSourceID()) : nullptr;
    // A source the repository knows gets an association. Without a repository, or for an id it
    // can't find, only a constant is recorded, and any other token is dropped silently.
    if (measurement) {
        // Bound before a reader can see it.
        auto* association = new ZDataAssociation(this);
        association->mPassCollectionChanges = true;
        association->SetMeasurement(measurement);
        association->SetSpecificDataSetID(token.GetDataSetID());
        ZWriteLocker locker(&mAssociationLock);
        mAssociations.append(association);
    } else if (ZData::DataSourceType::IsConstant(token.GetDataSourceType())) {
        ZWriteLocker locker(&mAssociationLock);
        // Constants are kept once each, which is why a single removeOne is enough to take one out
        // again.
        if (!mConstantSources.contains(token.GetDataSourceID()))
            mConstantSources.append(token.GetDataSourceID());
    }
}

void ZIndexMeasurement::RemoveAssociation(const ZDataToken& token)
{
    if (ZData::DataSourceType::IsConstant(token.GetDataSourceType())) {
        ZWriteLocker locker(&mAssociationLock);
        mConstantSources.removeOne(token.GetDataSourceID());
        return;
    }
    ZDataAssociation* found = nullptr;
    {
        // The read lock covers only the search. It has to be released before DeleteAssociation,
        // which takes the same lock for writing.
        ZReadLocker locker(&mAssociationLock);
        for (ZDataAssociation* association : qAsConst(mAssociations))
            if (association->mMeasurement && association->mMeasurement->GetID() == token.GetDataSourceID()) {
                found = association;
                break;
            }
    }
    if (found)
        DeleteAssociation(found);
}

void ZIndexMeasurement::RemoveAssociation(int index)
{
    ZDataAssociation* association = nullptr;
    {
        ZReadLocker locker(&mAssociationLock);
        if (index < 0 || index >= mAssociations.size())
            return;
        association = mAssociations.at(index);
    }
    DeleteAssociation(association);
}

// Order matters: the entry leaves the list under the write lock, which waits for LargestSize to
// finish with its read lock, and only then is it unbound and freed. A pointer that is no longer in
// the list is ignored, not deleted twice.
void ZIndexMeasurement::DeleteAssociation(ZDataAssociation* association)
{
    {
        ZWriteLocker locker(&mAssociationLock);
        // Only the data-engine thread changes the list, so the entry is still there.
        if (!mAssociations.removeOne(association))
            return;
    }
    association->ClearMeasurement();
    delete association;
}

void ZIndexMeasurement::UpdateAssociationDataSet(const ZDataToken& token, const ExperimentUID& id)
{
    // Readers look the specific set up by its id.
    ZWriteLocker locker(&mAssociationLock);
    // Only the first association bound to the token is changed; with no match the call does
    // nothing.
    for (ZDataAssociation* association : qAsConst(mAssociations))
        if (association->IsBoundTo(token)) {
            association->SetSpecificDataSetID(id);
            return;
        }
}

void ZIndexMeasurement::NotifyDataSourceDeleted(ZDataAssociation& association, ZData::ZDataSourceDeletedEventArgs&)
{
    DeleteAssociation(&association);
}

// ---- the measurement's one data set ----

ZData::IDataRead* ZIndexMeasurement::GetData(const ExperimentUID& id) const
{
    // The const_cast is needed because the measurement is its own data set and the interface
    // returns a non-const pointer. Any id but its own gives null.
    return id == mOwnDataSetID ? const_cast<ZIndexMeasurement*>(this) : nullptr;
}

ZData::IDataInfo* ZIndexMeasurement::GetDataInfo(const ExperimentUID& id) const
{
    return id == mOwnDataSetID ? const_cast<ZIndexMeasurement*>(this) : nullptr;
}

ZData::IDataInfo* ZIndexMeasurement::GetDataInfo(DataGroup group, unsigned int number) const
{
    // Set numbers start at 1 here, so number 0 gives null just as 2 does.
    return group == ZData::DataParameter::DataGroup::NaturalIndependent && number == 1
        ? const_cast<ZIndexMeasurement*>(this)
        : nullptr;
}

ZData::IDataRead* ZIndexMeasurement::GetLatestData(DataGroup group) const
{
    return group == ZData::DataParameter::DataGroup::NaturalIndependent ? const_cast<ZIndexMeasurement*>(this)
                                                                        : nullptr;
}

ExperimentUID ZIndexMeasurement::GetLatestDataSetID(DataGroup group) const
{
    return group == ZData::DataParameter::DataGroup::NaturalIndependent ? mOwnDataSetID : ZData::NullSetID;
}

void ZIndexMeasurement::GetDataSetList(QList<ZData::IDataInfo*>& sets, DataSetFilter) const
{
    // Earlier contents of the list are discarded, and the filter has no influence on the result.
    sets.clear();
    if (mOwnDataSetID != ZData::NullSetID)
        sets.append(const_cast<ZIndexMeasurement*>(this));
}

void ZIndexMeasurement::GetDataSetIDList(QList<ExperimentUID>& ids, DataSetFilter) const
{
    ids.clear();
    if (mOwnDataSetID != ZData::NullSetID)
        ids.append(mOwnDataSetID);
}

unsigned int ZIndexMeasurement::GetNumberOfDataSets(DataSetFilter) const
{
    return mOwnDataSetID != ZData::NullSetID ? 1 : 0;
}

ZDataAdapter* ZIndexMeasurement::GetDataSetAdapter(const ExperimentUID& id)
{
    // Unlike GetData, this creates a new object on each successful call and keeps no pointer to
    // it.
    return id == mOwnDataSetID ? new ZIndexDataSetAdapter(this) : nullptr;
}

ZData::IndependentVariableType::Enum ZIndexMeasurement::GetIndependentVariableType() const
{
    return ZData::IndependentVariableType::Index;
}

ZData::IndependentVariableType::Enum ZIndexMeasurement::GetNaturalIndependentVariableType() const
{
    return ZData::IndependentVariableType::Index;
}

ZData::IndependentVariableType::Enum ZIndexMeasurement::GetNaturalIndependentVariableType(const ExperimentUID&,
                                                                                        ExperimentUID&) const
{
    return ZData::IndependentVariableType::Index;
}

ZData::DataError::Enum ZIndexMeasurement::GetDefaultDataRange(ZDataValue& minimum, ZDataValue& maximum) const
{
    // A fixed range of 0 to 10, independent of how many rows exist.
    minimum = ZDataValue(0.0);
    maximum = ZDataValue(10.0);
    return ZData::DataError::NoError;
}

ZDateTime ZIndexMeasurement::GetStartTime() const
{
    return RunTime(ZData::DataParameter::RunStartTime);
}

ZDateTime ZIndexMeasurement::GetStopTime() const
{
    return RunTime(ZData::DataParameter::RunStopTime);
}

ZData::IDataMeasurement* ZIndexMeasurement::GetContainingMeasurement() const
{
    return const_cast<ZIndexMeasurement*>(this);
}

bool ZIndexMeasurement::IsSameSet(const ZDataToken& token) const
{
    return token.GetDataSourceID() == GetID() && token.GetDataSetID() == mOwnDataSetID;
}

bool ZIndexMeasurement::IsCollectingPreviewData() const
{
    const ZDataRepository* repository = ZDataRepository::Instance();
    if (!repository)
        return false;
    // Manual and PreStart are the modes that count as preview; without a repository the answer is
    // false.
    const auto mode = repository->GetCurrentRecordingMode();
    return mode == ZData::RecordingMode::Manual || mode == ZData::RecordingMode::PreStart;
}

// ---- reading ----

template <typename Size>
unsigned int ZIndexMeasurement::LargestSize(Size size) const
{
    if (mOwnDataSetID == ZData::NullSetID)
        return 0;
    // Held while the sets are measured: an association is freed only after leaving the list.
    ZReadLocker locker(&mAssociationLock);
    unsigned int largest = 0;
    // Associations whose specific data set can't be found are skipped. With sets of 5 and 8 rows
    // the result is 8, so the axis reaches the end of the longest one.
    for (const ZDataAssociation* association : mAssociations)
        if (ZDataSet* set = association->GetSpecificDataSet())
            largest = std::max(largest, size(*set));
    // Constants matter only when no set has any rows: they then give the axis a single row,
    // however many constants there are.
    if (largest == 0)
        return mConstantSources.isEmpty() ? 0 : 1;
    return largest;
}

unsigned int ZIndexMeasurement::GetDataSize()
{
    return LargestSize([](ZDataSet& set) { return set.GetDataSize(); });
}

unsigned int ZIndexMeasurement::GetNonPreviewDataSize()
{
    return LargestSize([](ZDataSet& set) { return set.GetNonPreviewDataSize(); });
}

void ZIndexMeasurement::GetPreviewDataInfo(unsigned int& size, unsigned int& nonPreviewSize)
{
    size = nonPreviewSize = GetDataSize();
}

DataError::Enum ZIndexMeasurement::GetDataAtIndex(unsigned int index, ZDataValue& value)
{
    // The size is worked out anew on each call, so an index that was valid earlier can fail after
    // an association is removed.
    if (index >= GetDataSize()) {
        value.SetEmpty();
        return DataError::InvalidIndex;
    }
    // Values count from 1: index 0 reads as 1. Adding in double keeps the sum from wrapping at the
    // top of the unsigned range.
    value = ZDataValue(double(index) + 1.0);
    return DataError::NoError;
}

DataError::Enum ZIndexMeasurement::GetDataAtIndex(unsigned int index, ZStringValue& value)
{
    if (index >= GetDataSize()) {
        value.SetEmpty();
        return DataError::InvalidIndex;
    }
    value = ZStringValue(mValueFormatter.GetTextualRepresentation(double(index) + 1.0));
    return DataError::NoError;
}

namespace {

// Cuts count to what the size holds and fills values with valueAt(index).
template <typename Value, typename ValueAt>
DataError::Enum FillRange(unsigned int size, unsigned int first, unsigned int& count, QVector<Value>& values,
                          ValueAt valueAt)
{
    // On this path count and values stay as the caller passed them. An empty axis ends here too,
    // since no first is below 0.
    if (first >= size)
        return DataError::InvalidIndex;
    // The sum is made in 64 bits because first 5 with count 4294967295 would wrap to 4 in 32 bits.
    // With size 10, first 7 and count 5, end is 10 and count becomes 3, covering indexes 7 to 9.
    const unsigned int end = unsigned(std::min<quint64>(quint64(first) + count, size));
    count = end - first;
    values.resize(int(count));
    for (unsigned int k = 0; k < count; ++k)
        values[int(k)] = valueAt(first + k);
    return DataError::NoError;
}

} // namespace

DataError::Enum ZIndexMeasurement::GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                       QVector<ZDataValue>& values)
{
    // The size is measured once for the whole range, so all its values are judged against the same
    // length and the lock isn't taken per value.
    return FillRange(GetDataSize(), first, count, values,
                     [](unsigned int index) { return ZDataValue(double(index) + 1.0); });
}

DataError::Enum ZIndexMeasurement::GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                       QVector<ZStringValue>& values)
{
    return FillRange(GetDataSize(), first, count, values, [](unsigned int index) {
        return ZStringValue(ZNumberFormatter::IntegerToString(int(index + 1), false, false));
    });
}

DataError::Enum ZIndexMeasurement::GetDataByIndependentVar(const ZDataValue&, unsigned int&, ZDataValue&)
{
    // Lookup by an independent value isn't supported, and the output arguments are left untouched.
    return DataError::UndefinedResult;
}

DataError::Enum ZIndexMeasurement::GetDataByIndependentVar(const ZDataValue&, unsigned int&, ZStringValue&)
{
    return DataError::UndefinedResult;
}

DataError::Enum ZIndexMeasurement::GetCurrentDataValue(ZDataValue& value)
{
    const unsigned int size = GetDataSize();
    // An empty axis has no current value, as an empty data set has none.
    if (size == 0) {
        value.SetEmpty();
        return DataError::InvalidIndex;
    }
    value = ZDataValue(double(size - 1));
    return DataError::NoError;
}

DataError::Enum ZIndexMeasurement::GetCurrentDataValue(ZStringValue& value)
{
    ZDataValue number;
    // The other overload does the size check, so both forms succeed or fail together.
    const DataError::Enum result = GetCurrentDataValue(number);
    if (result == DataError::NoError)
        value = number;
    return result;
}

// Fractions are cut off, not rounded: 3.9 gives 3, or 4 with addOne. An imaginary value starts
// from 0. With mustExist, a result of 4 on an axis of 4 rows becomes kNoIndex; without it the
// index is returned unchecked.
unsigned int ZIndexMeasurement::GetIndexOfNearestIndependentValue(const ZDataValue& value, bool addOne,
                                                                  bool mustExist)
{
    unsigned int index = 0;
    if (!value.IsImaginary()) {
        const double number = std::trunc(value.GetNumber());
        // Numbers no 64-bit integer holds count as 0.
        if (std::isfinite(number) && std::fabs(number) < 9.0e18)
            index = unsigned(qint64(number));
    }
    if (addOne)
        ++index;
    if (mustExist && index >= GetDataSize())
        return kNoIndex;
    return index;
}
