#pragma once

#include <QtGlobal>

namespace ZData {

// What two data tokens must share to match (CompareTokens, bundle inputs); bits OR-ed together.
struct MatchCriteria
{
    enum Enum : qint32 {
        None = 0,
        SameGenericType = 0x01,
        SameRunNumber = 0x02,
        SameDataSource = 0x10,
        SameDataSet = 0x20,
        SameUnit = 0x40,
    };
};

} // namespace ZData
