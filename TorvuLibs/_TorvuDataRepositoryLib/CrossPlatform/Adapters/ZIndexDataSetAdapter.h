#pragma once

#include "Adapters/ZDataSetAdapter.h"

class ZIndexMeasurement;

// An adapter over the one data set of an index measurement; its caller owns it.
class ZIndexDataSetAdapter : public ZDataSetAdapter
{
public:
    explicit ZIndexDataSetAdapter(ZIndexMeasurement* measurement) : ZDataSetAdapter(nullptr), mMeasurement(measurement)
    {
    }

protected:
    ZIndexMeasurement* mMeasurement;
};
