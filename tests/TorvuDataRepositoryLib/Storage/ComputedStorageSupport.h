/*
 * Copies the content of a storage into plain doubles that tests can compare with a literal list,
 * value by value or as one range; a failed read is recorded as a test failure and the copying goes
 * on.
 */
#pragma once

#include "Storage/IDataStorage.h"

#include <gtest/gtest.h>

#include <vector>

// The numbers of a storage's values; -999 stands for an empty value.
inline std::vector<double> NumbersOf(const IDataStorage& s)
{
    std::vector<double> out;
    for (unsigned i = 0; i < s.GetDataSize(); ++i) {
        ZDataValue v;
        EXPECT_EQ(s.GetDataAtIndex(i, v), ZData::DataError::NoError) << i;
        out.push_back(v.IsEmpty() ? -999.0 : v.GetNumber());
    }
    return out;
}

// Unlike NumbersOf, this does not replace empty values by -999.
inline std::vector<double> RangeOf(const IDataStorage& s, unsigned first, unsigned count)
{
    QVector<ZDataValue> values;
    EXPECT_EQ(s.GetDataRangeAtIndex(first, count, values), ZData::DataError::NoError);
    std::vector<double> out;
    for (const ZDataValue& v : values)
        out.push_back(v.GetNumber());
    return out;
}
