#pragma once

#include "DataSets/IDataInfo.h"
#include "Sources/ZDataSourceEventArgs.h"

class ZRecoverableDataListener;

// What a recoverable-data listener tells the bundle that made it. Each call
// passes the listener and the arguments of the event that woke it; the owner
// may delete the listener from inside the call.
class IRecoverableDataListenerOwner
{
public:
    virtual ~IRecoverableDataListenerOwner() = default;

    virtual void NotifyDataSetRecovered(ZRecoverableDataListener& listener, ZData::ZDataSetUndeletedEventArgs& args) = 0;
    virtual void NotifyRecoverableDataSetPermanentlyDeleted(ZRecoverableDataListener& listener,
                                                            ZData::ZDataSetDeletedEventArgs& args) = 0;
    virtual void NotifyDataSourceRecovered(ZRecoverableDataListener& listener,
                                           ZData::ZDataSourceUndeletedEventArgs& args) = 0;
    virtual void NotifyRecoverableDataSourcePermanentlyDeleted(ZRecoverableDataListener& listener,
                                                               ZData::ZDataSourceDeletedEventArgs& args) = 0;
    virtual void NotifyDataTypeChangeReversal(ZRecoverableDataListener& listener,
                                              ZData::ZDataSourceTypeChangingArgs& args) = 0;
    virtual void NotifyBaseUnitChangeReversal(ZRecoverableDataListener& listener,
                                              ZData::ZUnitChangedEventArgs& args) = 0;
    virtual void NotifyRecoverableDataListenerDataSourceDeleted(ZRecoverableDataListener& listener,
                                                                ZData::ZDataSourceDeletedEventArgs& args) = 0;
};
