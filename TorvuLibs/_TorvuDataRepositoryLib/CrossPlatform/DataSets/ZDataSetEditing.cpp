#include "DataSets/ZDataSet.h"

#include "Identifiers/ZExperimentUIDManager.h"

// The undo records are whole; the editing operations are placeholder bodies until editing is built.

using ZData::DataError;

// ---- the records ----

ZDataSet::TransactionStorage::~TransactionStorage()
{
    if (mType == ZData::DataStorageType::DataCache || mType == ZData::DataStorageType::IntervalCache
        || mType == ZData::DataStorageType::StringCache)
        delete mStorage;
}

ZDataSet::DeletedDataTransactionRecord::~DeletedDataTransactionRecord()
{
    delete mIndependent;
    delete mDependent;
}

namespace {
ExperimentUID FreshID() { return ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(); }
} // namespace

ZDataSet::ModifiedDataTransactionRecord::ModifiedDataTransactionRecord(DeletedDataTransactionRecord* record)
    : ModifiedDataTransactionRecord(FreshID(), record)
{
}

ZDataSet::ModifiedDataTransactionRecord::ModifiedDataTransactionRecord(IncludeExcludeTransactionRecord* record)
    : ModifiedDataTransactionRecord(FreshID(), record)
{
}

ZDataSet::ModifiedDataTransactionRecord::ModifiedDataTransactionRecord(OffsetDataTransactionRecord* record)
    : ModifiedDataTransactionRecord(FreshID(), record)
{
}

ZDataSet::ModifiedDataTransactionRecord::ModifiedDataTransactionRecord(const ExperimentUID& id,
                                                                       DeletedDataTransactionRecord* record)
    : mType(Deletion), mID(id), mRecord(record)
{
}

ZDataSet::ModifiedDataTransactionRecord::ModifiedDataTransactionRecord(const ExperimentUID& id,
                                                                       IncludeExcludeTransactionRecord* record)
    : mType(IncludeExclude), mID(id), mRecord(record)
{
}

ZDataSet::ModifiedDataTransactionRecord::ModifiedDataTransactionRecord(const ExperimentUID& id,
                                                                       OffsetDataTransactionRecord* record)
    : mType(Offset), mID(id), mRecord(record)
{
}

ZDataSet::ModifiedDataTransactionRecord::~ModifiedDataTransactionRecord()
{
    delete GetDeletedRecord();
    delete GetIncludeExcludeRecord();
    delete GetOffsetRecord();
}

ZDataSet::DeletedDataTransactionRecord* ZDataSet::ModifiedDataTransactionRecord::GetDeletedRecord() const
{
    return mType == Deletion ? static_cast<DeletedDataTransactionRecord*>(mRecord) : nullptr;
}

ZDataSet::IncludeExcludeTransactionRecord* ZDataSet::ModifiedDataTransactionRecord::GetIncludeExcludeRecord() const
{
    return mType == IncludeExclude ? static_cast<IncludeExcludeTransactionRecord*>(mRecord) : nullptr;
}

ZDataSet::OffsetDataTransactionRecord* ZDataSet::ModifiedDataTransactionRecord::GetOffsetRecord() const
{
    return mType == Offset ? static_cast<OffsetDataTransactionRecord*>(mRecord) : nullptr;
}

ZDataSetTransactionRecord::ZDataSetTransactionRecord() = default;

ZDataSetTransactionRecord::~ZDataSetTransactionRecord()
{
    while (!mRecords.isEmpty())
        delete mRecords.pop();
}

void ZDataSetTransactionRecord::SetTransactionRecord(const QStack<ZDataSet::ModifiedDataTransactionRecord*>& records)
{
    mRecords = records;
}

void ZDataSetTransactionRecord::GetTransactionRecord(bool clear,
                                                     QStack<ZDataSet::ModifiedDataTransactionRecord*>& out)
{
    out = mRecords;
    if (clear)
        mRecords.clear();
}

unsigned int ZDataSetTransactionRecord::GetRequiredDataSizeToProcess()
{
    if (mRequiredDataCount == 0)
        DetermineRequiredDataCountToProcess();
    return mRequiredDataCount;
}

void ZDataSetTransactionRecord::DetermineRequiredDataCountToProcess() { mRequiredDataCount = 1; }

// ---- queries ----

bool ZDataSet::HasData() const { return false; }

bool ZDataSet::HasDeletedData() const { return false; }

bool ZDataSet::HasExcludedData() const { return false; }

bool ZDataSet::HasExcludedDataInRange(unsigned int, unsigned int) const { return false; }

bool ZDataSet::HasNonExcludedDataInRange(unsigned int, unsigned int) const { return false; }

bool ZDataSet::HasTransaction() const { return !mUndoStack.isEmpty(); }

bool ZDataSet::HasOffsetTransaction() const { return false; }

bool ZDataSet::CanOffsetIndependentValues() const { return false; }

bool ZDataSet::CanOffsetDependentValues() const { return false; }

double ZDataSet::GetCurrentIndependentValueOffset() const { return 0.0; }

double ZDataSet::GetCurrentDependentValueOffset() const { return 0.0; }

// ---- editing ----

DataError::Enum ZDataSet::ClearDataAtIndex(ZData::ZDataIndex) { return DataError::InvalidOperation; }

DataError::Enum ZDataSet::ClearDataRangeAtIndex(ZData::ZDataIndex, ZData::ZDataIndex)
{
    return DataError::InvalidOperation;
}

DataError::Enum ZDataSet::DeleteDataAtIndex(ZData::ZDataIndex) { return DataError::InvalidOperation; }

DataError::Enum ZDataSet::DeleteDataRange(ExperimentUID&, ZData::ZDataIndex, ZData::ZDataIndex, bool)
{
    return DataError::InvalidOperation;
}

DataError::Enum ZDataSet::RecoverDeletedDataBlock(const ZData::ZDeletedDataTransactionID&)
{
    return DataError::TransactionIDNotFound;
}

DataError::Enum ZDataSet::ExcludeDataRange(ExperimentUID&, ZData::ZDataIndex, ZData::ZDataIndex)
{
    return DataError::InvalidOperation;
}

DataError::Enum ZDataSet::IncludeDataRange(ExperimentUID&, ZData::ZDataIndex, ZData::ZDataIndex)
{
    return DataError::InvalidOperation;
}

DataError::Enum ZDataSet::ReverseIncludeExcludeTransaction(const ExperimentUID&)
{
    return DataError::TransactionIDNotFound;
}

DataError::Enum ZDataSet::_ExcludeDataRange(ExperimentUID&, ZData::ZDataIndex, ZData::ZDataIndex, bool)
{
    return DataError::InvalidOperation;
}

DataError::Enum ZDataSet::_IncludeDataRange(ExperimentUID&, ZData::ZDataIndex, ZData::ZDataIndex, bool)
{
    return DataError::InvalidOperation;
}

DataError::Enum ZDataSet::_ClearDataAtIndex(ZData::ZDataIndex, bool) { return DataError::InvalidOperation; }

DataError::Enum ZDataSet::_ClearDataRangeAtIndex(ZData::ZDataIndex, ZData::ZDataIndex, bool)
{
    return DataError::InvalidOperation;
}

DataError::Enum ZDataSet::_DeleteDataAtIndex(ZData::ZDataIndex, bool) { return DataError::InvalidOperation; }

DataError::Enum ZDataSet::_DeleteDataRange(ExperimentUID&, ZData::ZDataIndex, ZData::ZDataIndex, bool, bool, bool)
{
    return DataError::InvalidOperation;
}

DataError::Enum ZDataSet::_OffsetIndependentValues(double, bool) { return DataError::InvalidOperation; }

DataError::Enum ZDataSet::_OffsetDependentValues(double, bool) { return DataError::InvalidOperation; }

bool ZDataSet::_CanOffsetIndependentValues() const { return false; }

bool ZDataSet::_CanOffsetDependentValues() const { return false; }

double ZDataSet::_GetCurrentIndependentValueOffset() const { return 0.0; }

double ZDataSet::_GetCurrentDependentValueOffset() const { return 0.0; }

DataError::Enum ZDataSet::ResetDataRange(QVector<ZDataValue>&, QVector<ZDataValue>&)
{
    return DataError::InvalidOperation;
}

bool ZDataSet::AcquireDataSetTransactionRecord(ZDataSetTransactionRecord&) { return true; }

bool ZDataSet::ApplyDataSetTransactionRecord(ZDataSetTransactionRecord&) { return true; }
