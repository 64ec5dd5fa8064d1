#pragma once

#include "Bundles/IDataBundlenD.h"
#include "Values/ZDataValue.h"

#include <vector>

// A bundle over fixed columns of numbers; an empty value stands for no data.
class FakeBundle : public ZData::IDataBundlenD
{
public:
    std::vector<std::vector<ZDataValue>> columns;

    int GetDataFromInput(unsigned int input, unsigned int index, ZDataValue& value) const override
    {
        if (input >= columns.size() || index >= columns[input].size())
            return 6;
        value = columns[input][index];
        return 0;
    }
    unsigned int GetAlignedDataSize() const override
    {
        return columns.empty() ? 0 : unsigned(columns[0].size());
    }
};
