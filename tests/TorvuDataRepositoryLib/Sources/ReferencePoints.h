/*
 * Lists what a set's dependent storage refers to, one text per value, by reading the reference
 * records themselves instead of the values they lead to.
 */
#pragma once

#include "DataSets/ZDataSegment.h"
#include "DataSets/ZDataSet.h"
#include "Storage/ZBaseReferenceCache.h"

#include <QStringList>

// "x: row n" for a reference to a row, "x: preset t" for a trial's preset value.
inline QStringList ReferencePoints(ZDataSet* set)
{
    QStringList points;
    // A missing set or storage is reported as a text, so a failed comparison names the reason and
    // an empty list can only mean a set without values.
    if (!set)
        return {QStringLiteral("no set")};
    const ZDataSegment* segment = set->GetSegments().value(0);
    auto* references = segment ? dynamic_cast<ZBaseReferenceCache*>(segment->GetDependentStorage()) : nullptr;
    if (!references)
        return {QStringLiteral("no references")};
    for (unsigned int i = 0; i < set->GetDataSizeFullAccess(); ++i) {
        ZDataValue x, record;
        set->GetIndependentValueAtIndexFullAccess(i, x);
        references->GetReferenceIndex(i, record);
        points << QString("%1: %2 %3")
                      .arg(x.GetNumber())
                      .arg(ZBaseReferenceCache::IsPreset(record) ? "preset" : "row")
                      .arg(ZBaseReferenceCache::GroupNumber(record));
    }
    return points;
}
