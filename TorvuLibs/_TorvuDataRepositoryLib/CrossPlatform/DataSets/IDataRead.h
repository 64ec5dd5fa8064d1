#pragma once

#include "DataSets/ZDataBlock.h"
#include "Enumerations/ZDataError.h"
#include "Events/ZEvent.h"
#include "Events/ZEventArgs.h"
#include "Values/ZDataValue.h"
#include "Values/ZStringValue.h"

#include <QVector>

namespace ZData {

class IDataInfo;
class ZDataStatsEventArgs;

// What changed in a data set's values: an inclusive index range and the kind
// of change (a ZData::DataValueChangeAction), with where the change came from.
class ZDataChangedEventArgs : public ZEventArgs
{
public:
    ZDataChangedEventArgs(quint32 first, quint32 last, quint32 action,
                          bool collectionChange = false, bool ownerSwitching = false, bool dependentOnly = false,
                          bool replayChange = false)
        : mFirstIndex(first), mLastIndex(last), mAction(action), mIsCollectionChange(collectionChange),
          mOwnerSwitching(ownerSwitching), mDependentOnly(dependentOnly), mReplayChange(replayChange)
    {
    }

    quint32 mFirstIndex;
    quint32 mLastIndex;
    quint32 mAction;
    // Points arriving from data collection (or a rebuild while a run records).
    bool mIsCollectionChange;
    // The owner was switching out of pre-start recording when the change was told.
    bool mOwnerSwitching;
    bool mDependentOnly;
    // Only the part visible during replay changed.
    bool mReplayChange;
};

// The values of a data set as its readers see them: while a set replays only
// the points up to the replay time. Readers take the set's read lock; results
// are DataError codes, index lookups answer 0xFFFFFFFF for none.
class IDataRead
{
public:
    virtual ~IDataRead() = default;
    // Null when the reader has no data behind it.
    virtual IDataInfo* GetDataInfo() = 0;
    virtual unsigned int GetDataSize() = 0;
    virtual unsigned int GetNonPreviewDataSize() = 0;
    // Both sizes at one moment.
    virtual void GetPreviewDataInfo(unsigned int& size, unsigned int& nonPreviewSize) = 0;
    virtual DataError::Enum GetDataAtIndex(unsigned int index, ZDataValue& value) = 0;
    virtual DataError::Enum GetDataAtIndex(unsigned int index, ZStringValue& value) = 0;
    // count: wanted on entry, delivered on return.
    virtual DataError::Enum GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                QVector<ZDataValue>& values) = 0;
    virtual DataError::Enum GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                QVector<ZStringValue>& values) = 0;
    // The values first.. handed to the sink in blocks, in index order, as
    // GetDataRangeAtIndex reads them (count: wanted on entry, handed over on
    // return); a block lives only until Take returns, and the sink must not
    // change the data. A data set takes its read lock once for the whole read
    // and hands its storages' records out where they lie; this default copies
    // through GetDataRangeAtIndex a chunk at a time.
    virtual DataError::Enum ReadDataBlocks(unsigned int first, unsigned int& count, ZDataBlockSink& sink);
    // The same for the independent values, as GetIndependentDataRangeAtIndex reads them.
    virtual DataError::Enum ReadIndependentBlocks(unsigned int first, unsigned int& count, ZDataBlockSink& sink);
    virtual DataError::Enum GetDataByIndependentVar(const ZDataValue& x, unsigned int& index, ZDataValue& value) = 0;
    virtual DataError::Enum GetDataByIndependentVar(const ZDataValue& x, unsigned int& index,
                                                    ZStringValue& value) = 0;
    // The last visible dependent value.
    virtual DataError::Enum GetCurrentDataValue(ZDataValue& value) = 0;
    virtual DataError::Enum GetCurrentDataValue(ZStringValue& value) = 0;
    // The newest point while it is a preview point, else the last sample kept by hand.
    virtual DataError::Enum GetCurrentPreviewDataValue(ZDataValue& value) = 0;
    virtual DataError::Enum GetCurrentPreviewDataValue(ZStringValue& value) = 0;
    virtual DataError::Enum GetDefaultDataValue(ZDataValue& value) = 0;
    virtual DataError::Enum EvaluateAt(const ZDataValue& x, ZDataValue& value) = 0;
    virtual DataError::Enum GetIndependentValueAtIndex(unsigned int index, ZDataValue& value) = 0;
    virtual DataError::Enum GetIndependentDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                           QVector<ZDataValue>& values) = 0;
    virtual unsigned int GetIndexOfNearestIndependentValue(const ZDataValue& x, bool atOrAfter,
                                                           bool onlyExisting) = 0;
    virtual unsigned int GetIndexOfIndependentData(const ZDataValue& x) = 0;
    virtual void TransformAttributeValueOut(ZDataValue& value) = 0;
    // The independent value as the hardware reported it.
    virtual DataError::Enum GetAbsoluteDataTime(unsigned int index, ZDataValue& value) = 0;

    ZEvent<IDataRead&, ZDataChangedEventArgs&> DataValuesChanged;
    ZEvent<IDataRead&> FrameBegin;
    ZEvent<IDataRead&> FrameEnd;
    ZEvent<IDataRead&, ZDataStatsEventArgs&> StatsCalculationComplete;
};

} // namespace ZData
