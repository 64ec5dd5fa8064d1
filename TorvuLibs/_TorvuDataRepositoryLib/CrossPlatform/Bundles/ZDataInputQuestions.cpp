/*
 * Answers questions about what an input is connected to: its source, data set, unit, independent
 * variable, intervals and ranges. The answers come from two places: the pointers mDataSource,
 * mDataMeasurement and mDataInfo, which may each be null, and the chain of upstream adapters,
 * which is searched anew for each question. A unit converter in that chain overrides the source's
 * default unit, and values pass through it on the way out or in. GetDataSourceLocked and
 * GetSelectionKeys take the read lock, and SetDataAccessMode takes the write lock because it
 * changes the chain's behaviour and empties the block caches.
 */
#include "Bundles/ZDataInput.h"

#include "Adapters/ZDataSetAdapter.h"
#include "Adapters/ZFrameAdapter.h"
#include "Adapters/ZUnitConverterAdapter.h"
#include "DataSets/IDataInfo.h"
#include "Sources/IDataMeasurement.h"
#include "Sources/ZSingleValueDataSource.h"
#include "Threads/ZRecursiveReadWriteLock.h"

using ZData::DataError;
using ZData::DataSourceType;

namespace {
// The one source type that IsConnectedToData accepts without a data set adapter at the end of the
// chain.
constexpr int kPlayableMedia = DataSourceType::VideoSnapshotDataSource;
}

bool ZDataInput::IsConnectedToData() const
{
    // With no adapters in the chain the last adapter can be this input itself, which must not
    // count as a connection. The cast is needed because the chain search is not a const method.
    ZDataAdapter* top = const_cast<ZDataInput*>(this)->GetLastAdapter(true);
    if (top != this && top->GetAdapterType() == ZData::DataAdapterType::DataSet)
        return true;
    return mDataSource && mDataSource->GetDataSourceType() == kPlayableMedia && mDataInfo;
}

ZData::IDataMeasurement* ZDataInput::GetDataMeasurement() const { return mDataMeasurement; }

ExperimentUID ZDataInput::GetIDOfLatestRunSet() const
{
    return mDataMeasurement ? mDataMeasurement->GetLatestDataSetID() : ZData::NullSetID;
}

// A token with the null source ID matches only an input without a source, and the wildcard matches
// an input with whichever source. Both are tested before the IDs are compared, since neither
// stands for one particular source.
bool ZDataInput::MatchesToken(const ZDataToken& token) const
{
    if (token.GetDataSourceID() == ZData::NullDataSourceID)
        return !mDataSource;
    if (token.GetDataSourceID() == ZDataToken::WildCardDataSourceID)
        return mDataSource != nullptr;
    return mDataSource && mDataSource->GetID() == token.GetDataSourceID();
}

ZDataToken ZDataInput::GetDataToken() const
{
    // Each part falls back on its own null value, so an unconnected input still gives a
    // well-formed token that MatchesToken can compare.
    return ZDataToken(mDataSource ? mDataSource->GetID() : ZData::NullDataSourceID,
                      mDataInfo ? mDataInfo->GetSetID() : ZData::NullSetID,
                      mDataSource ? mDataSource->GetDataSourceType() : DataSourceType::Undefined, GetCurrentUnit());
}

// The lock covers the reading of the pointer and ends with the call; it does not hold the
// connection still afterwards.
ZData::IDataSource* ZDataInput::GetDataSourceLocked() const
{
    ZRecursiveReadLocker locker(mLock);
    return mDataSource;
}

void ZDataInput::GetSelectionKeys(ZDataToken& token, ExperimentUID& selectionSetID) const
{
    // One lock spans both results, so the token and the selection ID describe the same connection.
    ZRecursiveReadLocker locker(mLock);
    token = GetDataToken();
    // The stored selection ID counts only while a selection adapter is in the chain; otherwise a
    // default ID is returned, whatever mSelectionSetID still holds.
    const bool adapter = const_cast<ZDataInput*>(this)->FindDataAdapter(ZData::DataAdapterType::Selection, true);
    selectionSetID = adapter ? mSelectionSetID : ExperimentUID();
}

// An input without a source counts as discrete.
bool ZDataInput::IsDiscreteData() const { return mDataSource ? mDataSource->IsDiscreteData() : true; }

bool ZDataInput::PrefersTimeIndependentVariable() const
{
    if (!mDataMeasurement)
        return false;
    if (mDataInfo) {
        // The call needs somewhere to put an ID, but only the variable type matters here.
        ExperimentUID source;
        return mDataMeasurement->GetNaturalIndependentVariableType(mDataInfo->GetSetID(), source)
            == ZData::IndependentVariableType::Time;
    }
    return mDataMeasurement->GetNaturalIndependentVariableType() == ZData::IndependentVariableType::Time;
}

bool ZDataInput::PrefersToBeAlignedByTime() const { return HasTimeIndependentVariable(); }

// Looks at the independent variable in use now, unlike PrefersTimeIndependentVariable, which asks
// for the natural one. The connected data set's answer comes before the measurement's.
bool ZDataInput::HasTimeIndependentVariable() const
{
    if (!mDataMeasurement)
        return false;
    const ZData::IndependentVariableType::Enum type =
        mDataInfo ? mDataInfo->GetIndependentVariableType() : mDataMeasurement->GetIndependentVariableType();
    return type == ZData::IndependentVariableType::Time;
}

// Goes from the most specific knowledge to the least: constants are indexed, then the data set
// within its measurement, then the measurement alone, then the source itself if it is a
// measurement. The id is handed on only in the data set case; the other cases leave it as the
// caller set it.
ZData::IndependentVariableType::Enum ZDataInput::GetNaturalIndependentVariableType(ExperimentUID& id) const
{
    if (!mDataSource)
        return ZData::IndependentVariableType::Undefined;
    if (DataSourceType::IsConstant(mDataSource->GetDataSourceType()))
        return ZData::IndependentVariableType::Index;
    if (mDataMeasurement && mDataInfo)
        return mDataMeasurement->GetNaturalIndependentVariableType(mDataInfo->GetSetID(), id);
    if (mDataMeasurement)
        return mDataMeasurement->GetNaturalIndependentVariableType();
    if (auto* asMeasurement = dynamic_cast<const ZData::IDataMeasurement*>(mDataSource))
        return asMeasurement->GetNaturalIndependentVariableType();
    return ZData::IndependentVariableType::Undefined;
}

// Looks the converter up on each call, so no stored pointer has to follow changes of the chain.
// Null means that values leave in the source's own unit.
ZUnitConverterAdapter* ZDataInput::UnitConverter() const
{
    return dynamic_cast<ZUnitConverterAdapter*>(
        const_cast<ZDataInput*>(this)->FindDataAdapter(ZData::DataAdapterType::UnitConverter, true));
}

ZData::UnitType::Enum ZDataInput::GetCurrentUnit() const
{
    if (const ZUnitConverterAdapter* converter = UnitConverter())
        return converter->GetConverter().mOutUnit;
    return mDataSource ? mDataSource->GetDefaultUnit() : ZData::UnitType::None;
}

// Works on a copy, so the caller's value keeps its unit. Without a converter the copy comes back
// unchanged, and UnitConvertDataIn does the same in the other direction.
ZDataValue ZDataInput::UnitConvertDataOut(const ZDataValue& value) const
{
    ZDataValue out = value;
    if (const ZUnitConverterAdapter* converter = UnitConverter())
        converter->GetConverter().ConvertDataValueOut(out);
    return out;
}

ZDataValue ZDataInput::UnitConvertDataIn(const ZDataValue& value) const
{
    ZDataValue in = value;
    if (const ZUnitConverterAdapter* converter = UnitConverter())
        converter->GetConverter().ConvertDataValueIn(in);
    return in;
}

void ZDataInput::SetDataAccessMode(ZDataSetAdapterAccessMode::Enum mode)
{
    ZRecursiveWriteLocker locker(mLock);
    if (!mUpstreamReader)
        return;
    auto* setAdapter = dynamic_cast<ZDataSetAdapter*>(FindDataAdapter(ZData::DataAdapterType::DataSet, true));
    if (!setAdapter)
        return;
    // The -1 stands for an adapter without data access, so that the comparison below does not take
    // it for a mode already set and return early.
    const int current = setAdapter->GetDataAccess() ? int(setAdapter->GetDataAccess()->GetAccessMode()) : -1;
    if (current == int(mode))
        return;
    setAdapter->SetDataAccessMode(mode);
    // The cached blocks were read under the former mode. The underscore variant is called because
    // the write lock is already held here.
    _ClearReadCachBuffers();
}

void ZDataInput::GetSoftFrameBounds(unsigned int& first, unsigned int& count, double& triggerTime)
{
    // The outputs are reset first, so each early return reports no frame: first is kNone, count is
    // 0 and the trigger time is 0.0.
    first = kNone;
    count = 0;
    triggerTime = 0.0;
    auto* frame = dynamic_cast<ZFrameAdapter*>(FindDataAdapter(ZData::DataAdapterType::Frame, true));
    if (!frame)
        return;
    unsigned int from = kNone;
    unsigned int to = kNone;
    frame->GetFrameIndexes(from, to);
    if (from == kNone || to == kNone)
        return;
    first = from;
    // Both frame indexes are inclusive, hence the one added: from 10 to 19 gives a count of 10.
    count = to - from + 1;
    triggerTime = frame->GetTriggerTime();
}

bool ZDataInput::GetDataSymbol(ZDataSymbol& symbol)
{
    // A connected data set decides alone: if it has no symbol the answer is false, and the single
    // value source below is not asked.
    if (mDataInfo) {
        if (ZDataSymbol* own = mDataInfo->GetDataSetSymbol()) {
            symbol = *own;
            return true;
        }
        return false;
    }
    if (auto* single = dynamic_cast<ZSingleValueDataSource*>(mDataSource)) {
        symbol = single->GetDataSymbol();
        return true;
    }
    return false;
}

DataError::Enum ZDataInput::GetTypicalDataRange(ZDataValue& min, ZDataValue& max)
{
    if (!mDataSource)
        return DataError::NoDataConnection;
    min = ZDataValue(mDataSource->GetMinimumTypicalValue());
    max = ZDataValue(mDataSource->GetMaximumTypicalValue());
    // The source states its typical limits in its own terms, so they are taken through the
    // transform before they are returned.
    TransformAttributeValueOut(min);
    TransformAttributeValueOut(max);
    return DataError::NoError;
}

DataError::Enum ZDataInput::GetDefaultDataRange(ZDataValue& min, ZDataValue& max)
{
    if (mDataMeasurement) {
        const DataError::Enum code = mDataMeasurement->GetDefaultDataRange(min, max);
        min = UnitConvertDataOut(min);
        max = UnitConvertDataOut(max);
        return code;
    }
    if (mDataSource && DataSourceType::IsConstant(mDataSource->GetDataSourceType())) {
        const DataError::Enum code = GetCurrentDataValue(min);
        // A constant's range is a single point: a value of 5 gives min 5 and max 5.
        max = min;
        return code;
    }
    return DataError::NoDataConnection;
}

// Returns 0.0 when there is no regular interval, so callers must test for zero before dividing by
// it.
double ZDataInput::GetIndependentDataInterval() const
{
    if (mInfoOnly || !mDataInfo || !mDataInfo->IndependentDataHasRegularInterval())
        return 0.0;
    return mDataInfo->GetIndependentDataInterval();
}

bool ZDataInput::DependentDataHasRegularInterval() const
{
    if (mInfoOnly || !mDataInfo || !mDataInfo->DependentDataHasRegularInterval())
        return false;
    // Equal spacing in the stored data is not enough: a single adapter on the way that does not
    // preserve it makes the answer false.
    for (ZDataAdapter* a = GetUpstreamAdapter(); a; a = a->GetUpstreamAdapter()) {
        if (!a->PreservesRegularInterval())
            return false;
    }
    return true;
}

double ZDataInput::GetDependentDataInterval() const
{
    if (!DependentDataHasRegularInterval())
        return 0.0;
    // The check above has already shown that mDataInfo is not null.
    return UnitConvertDataOut(ZDataValue(mDataInfo->GetDependentDataInterval())).GetValue();
}

bool ZDataInput::HasSoftFrameAdapter() const
{
    return const_cast<ZDataInput*>(this)->FindDataAdapter(ZData::DataAdapterType::Frame, true) != nullptr;
}
