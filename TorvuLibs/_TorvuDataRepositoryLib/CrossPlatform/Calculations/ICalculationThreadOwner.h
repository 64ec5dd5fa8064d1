#pragma once

#include "DataSets/IDataEdit.h"

class ZDataSet;

namespace ZData {
class IDataBundlenD;
}

// Told on its own thread each time a calculation thread has written a work order.
class ICalculationThreadOwner
{
public:
    virtual ~ICalculationThreadOwner() = default;
    // True: the thread need not tell this owner again.
    virtual bool OnWorkOrderCompleted(ZData::IDataBundlenD* bundle, ZDataSet* dataSet, ZData::ZDataIndex startIndex,
                                      ZData::ZDataIndex endIndex) = 0;
};
