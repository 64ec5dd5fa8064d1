#pragma once

class ZDataSet;

// An adapter over one data set; its caller owns it.
class ZDataSetAdapter
{
public:
    explicit ZDataSetAdapter(ZDataSet* dataSet) : mDataSet(dataSet) {}
    virtual ~ZDataSetAdapter() = default;

protected:
    ZDataSet* mDataSet;
};
