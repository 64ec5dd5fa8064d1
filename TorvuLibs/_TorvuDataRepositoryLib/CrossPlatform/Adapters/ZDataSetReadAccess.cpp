/*
 * Forwards data reads to one ZDataSet held by raw pointer and offers three views of it: the
 * ordinary reads, the completed buffer and the full replay. Each class picks its view only by the
 * set method it calls: the plain names, the names ending in CompletedBuffer, or the names ending
 * in FullAccess together with three underscored calls that take a final true. Every method tests
 * the pointer before using it, so a read after SetDataSet(nullptr) answers with null, 0,
 * 0xFFFFFFFF or NoDataConnection. Nothing is cached here, so each call sees the set as it is at
 * that moment.
 */
#include "Adapters/ZDataSetReadAccess.h"

#include "DataSets/ZDataSet.h"

using ZData::DataError;

namespace {

// The largest unsigned value stands for "no index", because 0 is the index of the first sample and
// could not be told apart from a failed search.
constexpr unsigned int kNoIndex = 0xFFFFFFFFu;
// The value reads return this code without a set. It lets a caller tell a missing set from an
// empty one, which a size of 0 cannot do.
constexpr DataError::Enum kNoData = DataError::NoDataConnection;

} // namespace

// ---- ordinary reads ----

ZData::IDataInfo* ZDataSetReadAccess::GetDataInfo() { return mDataSet ? mDataSet->GetDataInfo() : nullptr; }

// Read by the tests; the core never asks.
unsigned int ZDataSetReadAccess::GetDataSize() { return mDataSet ? mDataSet->GetDataSize() : 0; }

unsigned int ZDataSetReadAccess::GetNonPreviewDataSize() { return mDataSet ? mDataSet->GetNonPreviewDataSize() : 0; }

// Reports through two references and returns nothing, so a caller cannot tell from this call
// whether a set was there.
void ZDataSetReadAccess::GetPreviewDataInfo(unsigned int& size, unsigned int& nonPreviewSize)
{
    if (mDataSet) {
        mDataSet->GetPreviewDataInfo(size, nonPreviewSize);
        return;
    }
    // Both outputs must be written on this path too, otherwise the caller would go on with
    // whatever its variables held before.
    size = 0;
    nonPreviewSize = 0;
}

// ---- ordinary reads, continued ----

DataError::Enum ZDataSetReadAccess::GetDataAtIndex(unsigned int index, ZDataValue& value)
{
    // Without a set, value is left as the caller passed it. Only the returned code says that
    // nothing was read.
    return mDataSet ? mDataSet->GetDataAtIndex(index, value) : kNoData;
}

DataError::Enum ZDataSetReadAccess::GetDataAtIndex(unsigned int index, ZStringValue& value)
{
    return mDataSet ? mDataSet->GetDataAtIndex(index, value) : kNoData;
}

// Without a set, neither count nor values is touched: a caller that asked for 100 values still
// finds 100 in count beside NoDataConnection. Test the result before using count.
DataError::Enum ZDataSetReadAccess::GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                        QVector<ZDataValue>& values)
{
    return mDataSet ? mDataSet->GetDataRangeAtIndex(first, count, values) : kNoData;
}

DataError::Enum ZDataSetReadAccess::GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                        QVector<ZStringValue>& values)
{
    return mDataSet ? mDataSet->GetDataRangeAtIndex(first, count, values) : kNoData;
}

// Delivers two results, the index and the value. Without a set neither is written, so index does
// not become 0xFFFFFFFF here as it does in the index searches below.
DataError::Enum ZDataSetReadAccess::GetDataByIndependentVar(const ZDataValue& x, unsigned int& index, ZDataValue& value)
{
    return mDataSet ? mDataSet->GetDataByIndependentVar(x, index, value) : kNoData;
}

DataError::Enum ZDataSetReadAccess::GetDataByIndependentVar(const ZDataValue& x, unsigned int& index,
                                                            ZStringValue& value)
{
    return mDataSet ? mDataSet->GetDataByIndependentVar(x, index, value) : kNoData;
}

DataError::Enum ZDataSetReadAccess::GetCurrentDataValue(ZDataValue& value)
{
    return mDataSet ? mDataSet->GetCurrentDataValue(value) : kNoData;
}

DataError::Enum ZDataSetReadAccess::GetCurrentDataValue(ZStringValue& value)
{
    return mDataSet ? mDataSet->GetCurrentDataValue(value) : kNoData;
}

// Neither derived class overrides the preview reads, so in all three access modes they answer from
// this ordinary form.
DataError::Enum ZDataSetReadAccess::GetCurrentPreviewDataValue(ZDataValue& value)
{
    return mDataSet ? mDataSet->GetCurrentPreviewDataValue(value) : kNoData;
}

DataError::Enum ZDataSetReadAccess::GetCurrentPreviewDataValue(ZStringValue& value)
{
    return mDataSet ? mDataSet->GetCurrentPreviewDataValue(value) : kNoData;
}

// Also shared by all three access modes, as no derived class overrides it.
DataError::Enum ZDataSetReadAccess::EvaluateAt(const ZDataValue& x, ZDataValue& value)
{
    return mDataSet ? mDataSet->EvaluateAt(x, value) : kNoData;
}

// Read by the tests; the core never asks.
DataError::Enum ZDataSetReadAccess::GetIndependentValueAtIndex(unsigned int index, ZDataValue& value)
{
    return mDataSet ? mDataSet->GetIndependentValueAtIndex(index, value) : kNoData;
}

DataError::Enum ZDataSetReadAccess::GetIndependentDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                                   QVector<ZDataValue>& values)
{
    return mDataSet ? mDataSet->GetIndependentDataRangeAtIndex(first, count, values) : kNoData;
}

// The values go to the sink instead of into a vector. Without a set the sink gets no call and
// count keeps the requested number.
DataError::Enum ZDataSetReadAccess::ReadDataBlocks(unsigned int first, unsigned int& count, ZDataBlockSink& sink)
{
    return mDataSet ? mDataSet->ReadDataBlocks(first, count, sink) : kNoData;
}

DataError::Enum ZDataSetReadAccess::ReadIndependentBlocks(unsigned int first, unsigned int& count,
                                                          ZDataBlockSink& sink)
{
    return mDataSet ? mDataSet->ReadIndependentBlocks(first, count, sink) : kNoData;
}

// Returns an index and no error code, so compare the result with 0xFFFFFFFF before calculating
// with it: adding 1 to it would wrap to 0, the first sample.
unsigned int ZDataSetReadAccess::GetIndexOfNearestIndependentValue(const ZDataValue& x, bool atOrAfter,
                                                                   bool onlyExisting)
{
    return mDataSet ? mDataSet->GetIndexOfNearestIndependentValue(x, atOrAfter, onlyExisting) : kNoIndex;
}

unsigned int ZDataSetReadAccess::GetIndexOfIndependentData(const ZDataValue& x)
{
    return mDataSet ? mDataSet->GetIndexOfIndependentData(x) : kNoIndex;
}

DataError::Enum ZDataSetReadAccess::GetAbsoluteDataTime(unsigned int index, ZDataValue& value)
{
    return mDataSet ? mDataSet->GetAbsoluteDataTime(index, value) : kNoData;
}

// ---- completed buffer ----

// Read by the tests; the core never asks.
unsigned int ZCompletedBufferAccess::GetDataSize() { return mDataSet ? mDataSet->GetDataSizeCompletedBuffer() : 0; }

// The index is passed on without any offset, so it means whatever the set's CompletedBuffer read
// takes it to mean.
DataError::Enum ZCompletedBufferAccess::GetDataAtIndex(unsigned int index, ZDataValue& value)
{
    return mDataSet ? mDataSet->GetDataAtIndexCompletedBuffer(index, value) : kNoData;
}

DataError::Enum ZCompletedBufferAccess::GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                            QVector<ZDataValue>& values)
{
    return mDataSet ? mDataSet->GetDataRangeAtIndexCompletedBuffer(first, count, values) : kNoData;
}

DataError::Enum ZCompletedBufferAccess::GetDataByIndependentVar(const ZDataValue& x, unsigned int& index,
                                                                ZDataValue& value)
{
    return mDataSet ? mDataSet->GetDataByIndependentVarCompletedBuffer(x, index, value) : kNoData;
}

DataError::Enum ZCompletedBufferAccess::GetCurrentDataValue(ZDataValue& value)
{
    return mDataSet ? mDataSet->GetCurrentDataValueCompletedBuffer(value) : kNoData;
}

// Read by the tests; the core never asks.
DataError::Enum ZCompletedBufferAccess::GetIndependentValueAtIndex(unsigned int index, ZDataValue& value)
{
    return mDataSet ? mDataSet->GetIndependentValueAtIndexCompletedBuffer(index, value) : kNoData;
}

// Written with an early return instead of the one-line form, because count still has to be set
// after the call.
DataError::Enum ZCompletedBufferAccess::GetIndependentDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                                       QVector<ZDataValue>& values)
{
    if (!mDataSet)
        return kNoData;
    // The requested count goes in here and is replaced only afterwards. A caller that asks for 100
    // values and gets 40 in the vector ends with a count of 40.
    const DataError::Enum result = mDataSet->GetIndependentDataRangeAtIndexCompletedBuffer(first, count, values);
    // The set does not report how many values it delivered.
    if (result == DataError::NoError)
        count = unsigned(values.size());
    // After any result other than NoError this method does not adjust count, so count matches the
    // vector only on success.
    return result;
}

DataError::Enum ZCompletedBufferAccess::ReadDataBlocks(unsigned int first, unsigned int& count,
                                                       ZDataBlockSink& sink)
{
    return mDataSet ? mDataSet->ReadDataBlocksCompletedBuffer(first, count, sink) : kNoData;
}

DataError::Enum ZCompletedBufferAccess::ReadIndependentBlocks(unsigned int first, unsigned int& count,
                                                              ZDataBlockSink& sink)
{
    return mDataSet ? mDataSet->ReadIndependentBlocksCompletedBuffer(first, count, sink) : kNoData;
}

// ---- full replay ----

// Read by the tests; the core never asks.
unsigned int ZFullReplayDataAccess::GetDataSize() { return mDataSet ? mDataSet->GetDataSizeFullAccess() : 0; }

DataError::Enum ZFullReplayDataAccess::GetDataAtIndex(unsigned int index, ZDataValue& value)
{
    return mDataSet ? mDataSet->GetDataAtIndexFullAccess(index, value) : kNoData;
}

DataError::Enum ZFullReplayDataAccess::GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                           QVector<ZDataValue>& values)
{
    return mDataSet ? mDataSet->GetDataRangeAtIndexFullAccess(first, count, values) : kNoData;
}

DataError::Enum ZFullReplayDataAccess::GetDataByIndependentVar(const ZDataValue& x, unsigned int& index,
                                                               ZDataValue& value)
{
    return mDataSet ? mDataSet->GetDataByIndependentVarFullAccess(x, index, value) : kNoData;
}

// The full view is chosen by the second argument, true, and not by a FullAccess method name. That
// flag must stay when this call is changed.
DataError::Enum ZFullReplayDataAccess::GetCurrentDataValue(ZDataValue& value)
{
    return mDataSet ? mDataSet->_GetCurrentDataValue(value, true) : kNoData;
}

// Read by the tests; the core never asks.
DataError::Enum ZFullReplayDataAccess::GetIndependentValueAtIndex(unsigned int index, ZDataValue& value)
{
    return mDataSet ? mDataSet->GetIndependentValueAtIndexFullAccess(index, value) : kNoData;
}

DataError::Enum ZFullReplayDataAccess::GetIndependentDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                                      QVector<ZDataValue>& values)
{
    return mDataSet ? mDataSet->GetIndependentDataRangeAtIndexFullAccess(first, count, values) : kNoData;
}

DataError::Enum ZFullReplayDataAccess::ReadDataBlocks(unsigned int first, unsigned int& count,
                                                      ZDataBlockSink& sink)
{
    return mDataSet ? mDataSet->ReadDataBlocksFullAccess(first, count, sink) : kNoData;
}

DataError::Enum ZFullReplayDataAccess::ReadIndependentBlocks(unsigned int first, unsigned int& count,
                                                             ZDataBlockSink& sink)
{
    return mDataSet ? mDataSet->ReadIndependentBlocksFullAccess(first, count, sink) : kNoData;
}

// Both index searches are overridden for the full replay, so that an index found here comes from
// the same full view that GetDataAtIndex of this class reads. An index from the ordinary search
// could belong to a narrower view during a replay.
unsigned int ZFullReplayDataAccess::GetIndexOfNearestIndependentValue(const ZDataValue& x, bool atOrAfter,
                                                                      bool onlyExisting)
{
    // The fourth argument, true, selects the full view. The caller's two search flags pass through
    // unchanged.
    return mDataSet ? mDataSet->_GetIndexOfNearestIndependentValue(x, atOrAfter, onlyExisting, true) : kNoIndex;
}

unsigned int ZFullReplayDataAccess::GetIndexOfIndependentData(const ZDataValue& x)
{
    // Here the full-view flag is the second argument.
    return mDataSet ? mDataSet->_GetIndexOfIndependentData(x, true) : kNoIndex;
}
