#pragma once

class ZDataValue;

namespace ZData {

// The bundle of any number of inputs aligned by index or time, as the
// calculator reads it.
class IDataBundlenD
{
public:
    virtual ~IDataBundlenD() = default;
    // The aligned value of one input at a data index; 0 when the value was read.
    virtual int GetDataFromInput(unsigned int input, unsigned int index, ZDataValue& value) const = 0;
    // Number of aligned points; an index at or beyond it has no data.
    virtual unsigned int GetAlignedDataSize() const = 0;
};

} // namespace ZData
