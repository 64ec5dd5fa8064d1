/*
 * Guards each edit of the data behind an input before handing it to the ZDataAdapter base, which
 * does the real work. An edit first rejects unusable indexes, then asks CheckEdit whether the
 * input is connected and its source can be written, then calls the base version and passes the
 * result through Logged. The last three queries read mDataInfo instead and answer false when there
 * is nothing to ask.
 */
#include "Bundles/ZDataInput.h"

#include "DataSets/IDataInfo.h"
#include "Enumerations/ZDataError.h"
#include "Adapters/ZUnitConverter.h"
#include "Sources/IDataSource.h"

#include <QDebug>

#include <limits>

namespace {

// The largest 32-bit unsigned value means "no index", so it must never reach the adapter as a row
// number.
constexpr unsigned int kNoIndex = 0xFFFFFFFFu;

// Equal bounds pass: 5 to 5 is accepted, while 5 to 4 is refused, and so is 5 to kNoIndex even
// though its end is the larger number.
bool BadRange(unsigned int begin, unsigned int end) { return end < begin || begin == kNoIndex || end == kNoIndex; }

QString CodeText(ZData::DataError::Enum code)
{
    // The bounds keep the lookup inside the 18 names expected in the table. A code of 18 would
    // still show its number, followed by an empty name.
    const int n = int(code);
    const QString name = n >= 0 && n < 18 ? ZData::DataError::names[n] : QString();
    return QString("error(%1) = %2").arg(n).arg(name);
}

// A failed edit leaves one debug line; success is silent.
ZData::DataError::Enum Logged(ZData::DataError::Enum code, const char* text, const QString& tail)
{
    // The three-argument form of arg fills all places in one pass, so a percent sign inside the
    // tail is not taken for a placeholder. The code comes back unchanged, which lets callers
    // return this call directly. Callers build the tail even when the edit succeeds.
    if (code != ZData::DataError::NoError)
        qDebug().noquote() << QString("%1, %2, %3").arg(QLatin1String(text), CodeText(code), tail);
    return code;
}

QString RangeText(unsigned int begin, unsigned int end)
{
    return QString("begin index = %1, end index = %2").arg(begin).arg(end);
}

} // namespace

// Shared gate for the edits below. The connection is tested first, so a disconnected input reports
// NoDataConnection whatever its source type is.
ZData::DataError::Enum ZDataInput::CheckEdit() const
{
    if (!IsConnectedToData())
        return ZData::DataError::NoDataConnection;
    // Their values are computed, not stored.
    const ZData::DataSourceType::Enum type = mDataSource ? mDataSource->GetDataSourceType()
                                                         : ZData::DataSourceType::Undefined;
    // A connected input without a data source has type Undefined and passes this test; the adapter
    // then decides the outcome.
    if (type == ZData::DataSourceType::TimeMeasurement || type == ZData::DataSourceType::IndexMeasurement)
        return ZData::DataError::InvalidOperation;
    return ZData::DataError::NoError;
}

// The call names ZDataAdapter explicitly to reach the base version; without that qualifier the
// method would call itself without end.
ZData::DataError::Enum ZDataInput::SetDataAtIndex(unsigned int index, const ZDataValue& independent,
                                                  const ZDataValue& dependent)
{
    // Refused before CheckEdit and without a debug line, so a bad index wins over a missing
    // connection when both apply.
    if (index == kNoIndex)
        return ZData::DataError::InvalidIndex;
    ZData::DataError::Enum code = CheckEdit();
    if (code == ZData::DataError::NoError)
        code = ZDataAdapter::SetDataAtIndex(index, independent, dependent);
    return Logged(code, "ZDataInput::SetDataAtIndex: Error adding/modifying data", QString("index = %1").arg(index));
}

// Text counterpart of the overload above, with the same order of checks; only the dependent value
// is a string.
ZData::DataError::Enum ZDataInput::SetDataAtIndex(unsigned int index, const ZDataValue& independent,
                                                  const ZStringValue& dependent)
{
    if (index == kNoIndex)
        return ZData::DataError::InvalidIndex;
    ZData::DataError::Enum code = CheckEdit();
    if (code == ZData::DataError::NoError)
        code = ZDataAdapter::SetDataAtIndex(index, independent, dependent);
    return Logged(code, "ZDataInput::SetDataAtIndex: Error adding/modifying string data",
                  QString("index = %1").arg(index));
}

// The sentinel is not accepted as "append at the end": beforeIndex must be a real index, and
// whether it lies within the data is left to the adapter.
ZData::DataError::Enum ZDataInput::InsertDataAtIndex(unsigned int beforeIndex, const ZDataValue& independent,
                                                     const ZDataValue& dependent)
{
    if (beforeIndex == kNoIndex)
        return ZData::DataError::InvalidIndex;
    ZData::DataError::Enum code = CheckEdit();
    if (code == ZData::DataError::NoError)
        code = ZDataAdapter::InsertDataAtIndex(beforeIndex, independent, dependent);
    return Logged(code, "ZDataInput::InsertDataAtIndex: Error inserting data",
                  QString("beforeIndex = %1").arg(beforeIndex));
}

ZData::DataError::Enum ZDataInput::InsertDataAtIndex(unsigned int beforeIndex, const ZDataValue& independent,
                                                     const ZStringValue& dependent)
{
    if (beforeIndex == kNoIndex)
        return ZData::DataError::InvalidIndex;
    ZData::DataError::Enum code = CheckEdit();
    if (code == ZData::DataError::NoError)
        code = ZDataAdapter::InsertDataAtIndex(beforeIndex, independent, dependent);
    return Logged(code, "ZDataInput::InsertDataAtIndex: Error adding/modifying string data",
                  QString("beforeIndex = %1").arg(beforeIndex));
}

// Both bounds are checked here only against each other and the sentinel, not against the number of
// rows.
ZData::DataError::Enum ZDataInput::ClearDataRangeAtIndex(ZData::ZDataIndex begin, ZData::ZDataIndex end)
{
    if (BadRange(begin, end))
        return ZData::DataError::InvalidIndex;
    ZData::DataError::Enum code = CheckEdit();
    if (code == ZData::DataError::NoError)
        code = ZDataAdapter::ClearDataRangeAtIndex(begin, end);
    return Logged(code, "ZDataInput::ClearDataRangeAtIndex: Error clearing data range", RangeText(begin, end));
}

// The transaction ID is a reference handed on to the adapter. If a check here fails, the adapter
// is not called and the caller's ID keeps its old content, so look at the returned code before
// using it.
ZData::DataError::Enum ZDataInput::DeleteDataRangeAtIndex(ExperimentUID& transactionID, unsigned int begin,
                                                          unsigned int end, bool keep)
{
    if (BadRange(begin, end))
        return ZData::DataError::InvalidIndex;
    ZData::DataError::Enum code = CheckEdit();
    if (code == ZData::DataError::NoError)
        code = ZDataAdapter::DeleteDataRange(transactionID, begin, end, keep);
    return Logged(code, "ZDataInput::DeleteDataRangeAtIndex: Error deleting data range", RangeText(begin, end));
}

// There is no range to validate, because the block is identified by its transaction ID alone.
ZData::DataError::Enum ZDataInput::RecoverDeletedDataBlock(const ZData::ZDeletedDataTransactionID& transactionID)
{
    ZData::DataError::Enum code = CheckEdit();
    if (code == ZData::DataError::NoError)
        code = ZDataAdapter::RecoverDeletedDataBlock(transactionID);
    return Logged(code, "ZDataInput::RecoverDeletedDataBlock: Error deleting data range",
                  QString("transaction ID = %1").arg(transactionID.toString()));
}

// Takes the same path as a deletion, with its own adapter call, and likewise leaves the
// transaction ID untouched when a check fails.
ZData::DataError::Enum ZDataInput::ExcludeData(ExperimentUID& transactionID, unsigned int begin, unsigned int end)
{
    if (BadRange(begin, end))
        return ZData::DataError::InvalidIndex;
    ZData::DataError::Enum code = CheckEdit();
    if (code == ZData::DataError::NoError)
        code = ZDataAdapter::ExcludeDataRange(transactionID, begin, end);
    return Logged(code, "ZDataInput::ExludeData: Error excluding data range", RangeText(begin, end));
}

ZData::DataError::Enum ZDataInput::IncludeData(ExperimentUID& transactionID, unsigned int begin, unsigned int end)
{
    if (BadRange(begin, end))
        return ZData::DataError::InvalidIndex;
    ZData::DataError::Enum code = CheckEdit();
    if (code == ZData::DataError::NoError)
        code = ZDataAdapter::IncludeDataRange(transactionID, begin, end);
    return Logged(code, "ZDataInput::ExludeData: Error including data range", RangeText(begin, end));
}

ZData::DataError::Enum ZDataInput::ReverseIncludeExcludeTransaction(const ExperimentUID& transactionID)
{
    // Only the connection is tested, so computed time and index sources are not turned away here.
    // A failure is returned without a debug line.
    if (!IsConnectedToData())
        return ZData::DataError::NoDataConnection;
    return ZDataAdapter::ReverseIncludeExcludeTransaction(transactionID);
}

// The order of the tests matters: mDataInfo may be null and must be checked before it is used.
bool ZDataInput::HasExcludedData() const { return IsConnectedToData() && mDataInfo && mDataInfo->HasExcludedData(); }

bool ZDataInput::HasExcludedDataInRange(unsigned int begin, unsigned int end) const
{
    return IsConnectedToData() && mDataInfo && mDataInfo->HasExcludedDataInRange(begin, end);
}

// False also covers a missing connection or missing data info, so it does not prove that the whole
// range is excluded.
bool ZDataInput::HasNonExcludedDataInRange(unsigned int begin, unsigned int end) const
{
    return IsConnectedToData() && mDataInfo && mDataInfo->HasNonExcludedDataInRange(begin, end);
}
