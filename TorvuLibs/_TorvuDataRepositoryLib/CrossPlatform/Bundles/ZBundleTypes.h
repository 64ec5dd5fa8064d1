#pragma once

#include "Repository/ZMatchCriteria.h"

#include <QtGlobal>

namespace ZData {

// The number of a bundle input: 0 is the first; in an x/y bundle 0 is x and 1 is y.
using ZInputIndex = quint32;

// One side of an error bar.
struct ErrorUncertaintyValue
{
    enum Enum : qint32 { Upper = 0, Lower = 1 };
};

// How the bundle moves an input to new data sets: 0 keeps it on its set,
// 3 follows the latest set; the bundle gives the other values their meaning.
struct InputLatestDataSetTrackingMode
{
    enum Enum : qint32 { Locked = 0, TrackLatest = 3 };
};


// One range of one input in a batch deletion; with mIndexesAreRows the
// indexes are bundle rows to be turned into the input's own indexes.
struct ZInputBatchInfo
{
    ZInputBatchInfo() = default;
    ZInputBatchInfo(quint32 input, quint32 begin, quint32 end, bool rows)
        : mInputIndex(input), mBeginIndex(begin), mEndIndex(end), mIndexesAreRows(rows)
    {
    }
    quint32 mInputIndex = 0;
    quint32 mBeginIndex = 0;
    quint32 mEndIndex = 0;
    bool mIndexesAreRows = false;
};

} // namespace ZData
