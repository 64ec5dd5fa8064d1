/*
 * Serves the value of one source to the adapters below and carries edits back to it. The
 * constructor subscribes to the source's deletion and change events: a change is announced
 * downstream, while a deletion drops both pointers, after which the adapter lives on without a
 * value. Reads of the dependent value end in ReadValue, and the text overloads convert the number
 * result. The independent value is fixed, so reading it needs no source. Edits must pass
 * EditAllowed before they reach SetDataValue, which is why the code after that check uses mSource
 * without testing it again.
 */
#include "Adapters/ZConstantDataAdapter.h"

#include "Enumerations/ZDataNotifications.h"
#include "Events/ZDelegate.h"
#include "Sources/ZSingleValueDataSource.h"

using ZData::DataError;

namespace {

// The limit is inclusive: a text edit whose GetState() is 0x0FFFFFFF passes, while 0x10000000 is
// answered with InvalidValue.
constexpr unsigned int kHighestUsableWord = 0x0FFFFFFFu;

using DeletedDelegate = ZTwoArgDelegate<ZConstantDataAdapter, ZConstantDataAdapter, ZData::IDataSource&,
                                        ZData::ZDataSourceDeletedEventArgs&>;
using ValueDelegate = ZTwoArgDelegate<ZConstantDataAdapter, ZConstantDataAdapter, ZData::ISingleValueDataSource&,
                                      ZData::ZSingleValueChangedEventArgs&>;

} // namespace

// Rank 0 keeps this adapter at the top of its chain: AddUpstreamAdapter refuses a rank that is not
// lower, and no unsigned rank is below 0.
ZConstantDataAdapter::ZConstantDataAdapter(ZSingleValueDataSource* source) : ZDataAdapter(0), mSource(source)
{
    mEvents = mSource ? mSource->GetSingleValueDataSourceInterface() : nullptr;
    // A null source leaves the adapter disconnected from the start. A source without an event
    // interface stays readable through mSource, but its changes are not announced.
    if (!mEvents)
        return;
    mEvents->SourceDeletedEvent.Subscribe(DeletedDelegate(this, &ZConstantDataAdapter::OnDataSourceDeleted));
    mEvents->DataValueChangedEvent.Subscribe(ValueDelegate(this, &ZConstantDataAdapter::OnDataValueChanged));
}

// The subscribed delegates point at this object, so they have to be withdrawn before it goes.
ZConstantDataAdapter::~ZConstantDataAdapter() { DisconnectFromDataSource(); }

// Can run more than once, for instance on the source's deletion and again in the destructor,
// because mEvents is cleared after the first unsubscription.
void ZConstantDataAdapter::DisconnectFromDataSource()
{
    if (mEvents) {
        mEvents->SourceDeletedEvent.Unsubscribe(DeletedDelegate(this, &ZConstantDataAdapter::OnDataSourceDeleted));
        mEvents->DataValueChangedEvent.Unsubscribe(ValueDelegate(this, &ZConstantDataAdapter::OnDataValueChanged));
        mEvents = nullptr;
    }
    // Stands outside the block so that a source without an event interface is forgotten too.
    mSource = nullptr;
}

void ZConstantDataAdapter::OnDataSourceDeleted(ZData::IDataSource&, ZData::ZDataSourceDeletedEventArgs&)
{
    DisconnectFromDataSource();
}

void ZConstantDataAdapter::OnDataValueChanged(ZData::ISingleValueDataSource&, ZData::ZSingleValueChangedEventArgs&)
{
    // The source's own arguments are not passed on. The new ones need a name because
    // RaiseDataValuesChanged takes a non-const reference.
    ZData::ZDataChangedEventArgs args(0, 0, ZData::DataValueChangeAction::Modified);
    RaiseDataValuesChanged(args);
}

DataError::Enum ZConstantDataAdapter::ReadValue(ZDataValue& value) const
{
    return mSource ? DataError::Enum(mSource->GetDataValue(value)) : DataError::NoDataConnection;
}

// ---- reads: one point (0.0, value) ----

DataError::Enum ZConstantDataAdapter::GetDataAtIndex(unsigned int index, ZDataValue& value)
{
    // The index is checked first, so index 3 gives InvalidIndex even when no source is connected.
    return index != 0 ? DataError::InvalidIndex : ReadValue(value);
}

DataError::Enum ZConstantDataAdapter::GetDataAtIndex(unsigned int index, ZStringValue& value)
{
    ZDataValue number;
    const DataError::Enum result = GetDataAtIndex(index, number);
    // The caller's text is assigned only on success; after an error it keeps its former content.
    if (result == DataError::NoError)
        value = number;
    return result;
}

DataError::Enum ZConstantDataAdapter::GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                          QVector<ZDataValue>& values)
{
    if (first != 0)
        return DataError::InvalidIndex;
    if (!mSource)
        return DataError::NoDataConnection;
    // The incoming count is not read: a request for 10 values comes back with count 1. From here
    // on the outputs are changed, so if the source's read fails the caller finds one element that
    // does not hold the source's value.
    count = 1;
    values.resize(1);
    ZDataValue value;
    const DataError::Enum result = ReadValue(value);
    if (result != DataError::NoError)
        return result;
    values[0] = value;
    return DataError::NoError;
}

DataError::Enum ZConstantDataAdapter::GetDataByIndependentVar(const ZDataValue& x, unsigned int& index,
                                                              ZDataValue& value)
{
    // Matches 0.0 only, with no search for a nearest point: x = 0.5 gives InvalidIndex and leaves
    // index untouched.
    if (!(x == ZDataValue(0.0)))
        return DataError::InvalidIndex;
    // Set before the read, so index is 0 even when ReadValue then reports an error.
    index = 0;
    return ReadValue(value);
}

DataError::Enum ZConstantDataAdapter::GetDataByIndependentVar(const ZDataValue& x, unsigned int& index,
                                                              ZStringValue& value)
{
    ZDataValue number;
    const DataError::Enum result = GetDataByIndependentVar(x, index, number);
    if (result == DataError::NoError)
        value = number;
    return result;
}

DataError::Enum ZConstantDataAdapter::GetCurrentDataValue(ZDataValue& value) { return ReadValue(value); }

DataError::Enum ZConstantDataAdapter::GetCurrentDataValue(ZStringValue& value)
{
    ZDataValue number;
    const DataError::Enum result = ReadValue(number);
    if (result == DataError::NoError)
        value = number;
    return result;
}

// Succeeds without a source as well: after a disconnection index 0 still yields 0.0, while
// GetDataAtIndex answers NoDataConnection.
DataError::Enum ZConstantDataAdapter::GetIndependentValueAtIndex(unsigned int index, ZDataValue& value)
{
    if (index != 0)
        return DataError::InvalidIndex;
    value = ZDataValue(0.0);
    return DataError::NoError;
}

DataError::Enum ZConstantDataAdapter::GetIndependentDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                                     QVector<ZDataValue>& values)
{
    if (first != 0)
        return DataError::InvalidIndex;
    count = 1;
    // Replaces whatever the vector held, so its size agrees with the count of 1.
    values = {ZDataValue(0.0)};
    return DataError::NoError;
}

DataError::Enum ZConstantDataAdapter::EvaluateAt(const ZDataValue&, ZDataValue&) { return DataError::InvalidOperation; }

// ---- edits ----

DataError::Enum ZConstantDataAdapter::EditAllowed(unsigned int index) const
{
    if (index != 0)
        return DataError::DataIsReadOnly;
    // Has to come before IsUserDefined, which dereferences the pointer. It also lets callers take
    // NoError as proof that mSource is set.
    if (!mSource)
        return DataError::NoDataConnection;
    // Only a user-defined constant may be edited.
    if (!mSource->IsUserDefined())
        return DataError::InvalidIndex;
    return DataError::NoError;
}

// The independent value is ignored: an edit with x = 5.0 and y = 2.0 hands 2.0 to the source, and
// the point stays at 0.0. No event is raised here; listeners hear of the edit when the source
// reports a change to OnDataValueChanged.
DataError::Enum ZConstantDataAdapter::ModifyDataAtIndex(unsigned int index, const ZDataValue&,
                                                        const ZDataValue& dependent)
{
    const DataError::Enum allowed = EditAllowed(index);
    if (allowed != DataError::NoError)
        return allowed;
    return DataError::Enum(mSource->SetDataValue(dependent));
}

DataError::Enum ZConstantDataAdapter::ModifyDataAtIndex(unsigned int index, const ZDataValue&,
                                                        const ZStringValue& dependent)
{
    const DataError::Enum allowed = EditAllowed(index);
    if (allowed != DataError::NoError)
        return allowed;
    // The text is converted and checked before the source is touched, so a rejected entry leaves
    // the old value in place.
    const ZDataValue value(dependent);
    if (value.IsEmpty() || value.IsImaginary() || ZDoubleHelper::IsNan(value.GetNumber())
        || value.GetState() > kHighestUsableWord)
        return DataError::InvalidValue;
    return DataError::Enum(mSource->SetDataValue(value));
}

// The single point always exists, so setting it is the same as modifying it.
DataError::Enum ZConstantDataAdapter::SetDataAtIndex(unsigned int index, const ZDataValue& independent,
                                                     const ZDataValue& dependent)
{
    return ModifyDataAtIndex(index, independent, dependent);
}

DataError::Enum ZConstantDataAdapter::SetDataAtIndex(unsigned int index, const ZDataValue& independent,
                                                     const ZStringValue& dependent)
{
    return ModifyDataAtIndex(index, independent, dependent);
}

// Overridden because the inherited version would look for an editor upstream and answer
// NoDataConnection, which would hide that the operation itself does not apply.
DataError::Enum ZConstantDataAdapter::AppendDataValue(const ZDataValue&, const ZDataValue&)
{
    return DataError::InvalidOperation;
}

DataError::Enum ZConstantDataAdapter::AppendDataValue(const ZDataValue&, const ZStringValue&)
{
    return DataError::InvalidOperation;
}

DataError::Enum ZConstantDataAdapter::InsertDataAtIndex(unsigned int, const ZDataValue&, const ZDataValue&)
{
    return DataError::InvalidOperation;
}

DataError::Enum ZConstantDataAdapter::InsertDataAtIndex(unsigned int, const ZDataValue&, const ZStringValue&)
{
    return DataError::InvalidOperation;
}

DataError::Enum ZConstantDataAdapter::ClearDataAtIndex(ZData::ZDataIndex) { return DataError::InvalidOperation; }

DataError::Enum ZConstantDataAdapter::DeleteDataAtIndex(ZData::ZDataIndex) { return DataError::InvalidOperation; }

// The id is left as the caller passed it, since no transaction is created that could be reversed
// later.
DataError::Enum ZConstantDataAdapter::ExcludeDataRange(ExperimentUID&, ZData::ZDataIndex, ZData::ZDataIndex)
{
    return DataError::InvalidOperation;
}

DataError::Enum ZConstantDataAdapter::IncludeDataRange(ExperimentUID&, ZData::ZDataIndex, ZData::ZDataIndex)
{
    return DataError::InvalidOperation;
}

DataError::Enum ZConstantDataAdapter::ReverseIncludeExcludeTransaction(const ExperimentUID&)
{
    return DataError::InvalidOperation;
}
