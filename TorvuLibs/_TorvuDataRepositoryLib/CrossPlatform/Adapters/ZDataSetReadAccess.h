/*
 * Gives a data-set adapter one virtual read interface with three interchangeable variants. The
 * base class performs the ordinary reads, and the two derived classes override the reads that have
 * a completed or full form and inherit the others. GetAccessMode tells which variant is in use.
 * All variants work on the protected mDataSet, which the constructor sets and SetDataSet replaces.
 * They neither own the set nor notice its deletion, so whoever deletes it must see that
 * SetDataSet(nullptr) is called before the next read.
 */
#pragma once

#include "DataSets/ZDataBlock.h"
#include "Enumerations/ZDataError.h"
#include "Values/ZDataValue.h"
#include "Values/ZStringValue.h"

#include <QVector>

// Declarations are enough for this and IDataInfo, since only pointers to them appear here. The
// .cpp includes the full set, as it calls its methods.
class ZDataSet;

namespace ZData {
class IDataInfo;
}

// How a data-set adapter reads its set.
struct ZDataSetAdapterAccessMode
{
    // The values are written out, so inserting an entry does not renumber the others.
    enum Enum : qint32 {
        // What the set shows, during a replay only the values up to the replay time.
        ReadAccess = 0,
        // Only the last completed frame of a framed set.
        CompletedBuffer = 1,
        // Every stored value, also during a replay.
        FullReplay = 2,
    };
};

// The ordinary reads of a data set, for a data-set adapter. Without a data
// set the sizes are 0, the index searches 0xFFFFFFFF and the value reads
// NoDataConnection.
class ZDataSetReadAccess
{
public:
    // Accepts null. Being explicit, it keeps a bare ZDataSet pointer from turning silently into a
    // temporary reader.
    explicit ZDataSetReadAccess(ZDataSet* dataSet) : mDataSet(dataSet) {}
    // Virtual, so that a derived reader can be deleted through a base pointer. The data set is not
    // deleted with it.
    virtual ~ZDataSetReadAccess() = default;
    // A copy would hold its own pointer to the set, and SetDataSet(nullptr) on the original would
    // not reach it. Deleting the copy operations also leaves the class without implicit moves.
    ZDataSetReadAccess(const ZDataSetReadAccess&) = delete;
    ZDataSetReadAccess& operator=(const ZDataSetReadAccess&) = delete;

    virtual ZData::IDataInfo* GetDataInfo();
    virtual unsigned int GetDataSize();
    virtual unsigned int GetNonPreviewDataSize();
    virtual void GetPreviewDataInfo(unsigned int& size, unsigned int& nonPreviewSize);
    virtual ZData::DataError::Enum GetDataAtIndex(unsigned int index, ZDataValue& value);
    virtual ZData::DataError::Enum GetDataAtIndex(unsigned int index, ZStringValue& value);
    // count holds the wanted number on entry and is a reference so that the delivered number can
    // be written back.
    virtual ZData::DataError::Enum GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                       QVector<ZDataValue>& values);
    virtual ZData::DataError::Enum GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                       QVector<ZStringValue>& values);
    virtual ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue& x, unsigned int& index, ZDataValue& value);
    virtual ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue& x, unsigned int& index,
                                                           ZStringValue& value);
    virtual ZData::DataError::Enum GetCurrentDataValue(ZDataValue& value);
    virtual ZData::DataError::Enum GetCurrentDataValue(ZStringValue& value);
    virtual ZData::DataError::Enum GetCurrentPreviewDataValue(ZDataValue& value);
    virtual ZData::DataError::Enum GetCurrentPreviewDataValue(ZStringValue& value);
    virtual ZData::DataError::Enum EvaluateAt(const ZDataValue& x, ZDataValue& value);
    virtual ZData::DataError::Enum GetIndependentValueAtIndex(unsigned int index, ZDataValue& value);
    virtual ZData::DataError::Enum GetIndependentDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                                  QVector<ZDataValue>& values);
    // The block reads of the values the range reads above deliver.
    virtual ZData::DataError::Enum ReadDataBlocks(unsigned int first, unsigned int& count, ZDataBlockSink& sink);
    virtual ZData::DataError::Enum ReadIndependentBlocks(unsigned int first, unsigned int& count,
                                                         ZDataBlockSink& sink);
    virtual unsigned int GetIndexOfNearestIndependentValue(const ZDataValue& x, bool atOrAfter, bool onlyExisting);
    virtual unsigned int GetIndexOfIndependentData(const ZDataValue& x);
    virtual ZData::DataError::Enum GetAbsoluteDataTime(unsigned int index, ZDataValue& value);
    // The answer is a constant of the class and not a stored field. A new variant that does not
    // override it would report ReadAccess.
    virtual ZDataSetAdapterAccessMode::Enum GetAccessMode() { return ZDataSetAdapterAccessMode::ReadAccess; }

    // Read by the tests; the core never asks.
    ZDataSet* GetDataSet() const { return mDataSet; }
    // Null after the set was deleted.
    void SetDataSet(ZDataSet* dataSet) { mDataSet = dataSet; }

protected:
    // Not owned and possibly null. It is protected because the overrides in the derived classes
    // use it directly, and each of them has to test it again.
    ZDataSet* mDataSet;
};

// The completed segment only: while a framed set fills its receiving
// segment, the last completed frame stays readable.
class ZCompletedBufferAccess : public ZDataSetReadAccess
{
public:
    using ZDataSetReadAccess::ZDataSetReadAccess;

    // The data info, the preview reads, EvaluateAt, the index searches and the absolute time have
    // no override in this class and keep the ordinary form.
    unsigned int GetDataSize() override;
    // An override hides every base overload of the same name, so the using line after it is needed
    // to keep the ZStringValue overload callable on this type. That text overload still performs
    // the ordinary read. The same holds for the other overloaded reads below.
    ZData::DataError::Enum GetDataAtIndex(unsigned int index, ZDataValue& value) override;
    using ZDataSetReadAccess::GetDataAtIndex;
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                               QVector<ZDataValue>& values) override;
    using ZDataSetReadAccess::GetDataRangeAtIndex;
    ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue& x, unsigned int& index,
                                                   ZDataValue& value) override;
    using ZDataSetReadAccess::GetDataByIndependentVar;
    ZData::DataError::Enum GetCurrentDataValue(ZDataValue& value) override;
    using ZDataSetReadAccess::GetCurrentDataValue;
    ZData::DataError::Enum GetIndependentValueAtIndex(unsigned int index, ZDataValue& value) override;
    ZData::DataError::Enum GetIndependentDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                          QVector<ZDataValue>& values) override;
    ZData::DataError::Enum ReadDataBlocks(unsigned int first, unsigned int& count, ZDataBlockSink& sink) override;
    ZData::DataError::Enum ReadIndependentBlocks(unsigned int first, unsigned int& count,
                                                 ZDataBlockSink& sink) override;
    ZDataSetAdapterAccessMode::Enum GetAccessMode() override { return ZDataSetAdapterAccessMode::CompletedBuffer; }
};

// Every stored value, also while the set replays.
class ZFullReplayDataAccess : public ZDataSetReadAccess
{
public:
    using ZDataSetReadAccess::ZDataSetReadAccess;

    // More is overridden than for the completed buffer, namely the two index searches as well. The
    // data info, the preview reads, EvaluateAt and the absolute time stay ordinary.
    unsigned int GetDataSize() override;
    // As in ZCompletedBufferAccess, only the ZDataValue overloads change view. The using lines
    // bring back the text overloads, which read the ordinary view.
    ZData::DataError::Enum GetDataAtIndex(unsigned int index, ZDataValue& value) override;
    using ZDataSetReadAccess::GetDataAtIndex;
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                               QVector<ZDataValue>& values) override;
    using ZDataSetReadAccess::GetDataRangeAtIndex;
    ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue& x, unsigned int& index,
                                                   ZDataValue& value) override;
    using ZDataSetReadAccess::GetDataByIndependentVar;
    ZData::DataError::Enum GetCurrentDataValue(ZDataValue& value) override;
    using ZDataSetReadAccess::GetCurrentDataValue;
    ZData::DataError::Enum GetIndependentValueAtIndex(unsigned int index, ZDataValue& value) override;
    ZData::DataError::Enum GetIndependentDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                          QVector<ZDataValue>& values) override;
    ZData::DataError::Enum ReadDataBlocks(unsigned int first, unsigned int& count, ZDataBlockSink& sink) override;
    ZData::DataError::Enum ReadIndependentBlocks(unsigned int first, unsigned int& count,
                                                 ZDataBlockSink& sink) override;
    // Index searches and indexed reads have to use the same view, or an index found by one could
    // name a different range in the other.
    unsigned int GetIndexOfNearestIndependentValue(const ZDataValue& x, bool atOrAfter, bool onlyExisting) override;
    unsigned int GetIndexOfIndependentData(const ZDataValue& x) override;
    ZDataSetAdapterAccessMode::Enum GetAccessMode() override { return ZDataSetAdapterAccessMode::FullReplay; }
};
