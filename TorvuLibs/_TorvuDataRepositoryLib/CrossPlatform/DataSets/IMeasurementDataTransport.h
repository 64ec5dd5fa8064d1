#pragma once

#include "DataSets/DataTransportType.h"

namespace ZData {

class IDataMeasurement;

// One window of one data set as Base64 text of its raw 12-byte records.
// Not deleted through this interface: its owner deletes the implementation.
class IMeasurementDataTransport
{
public:
    virtual DataTransportType::Enum GetDataTransportType() const = 0;
    // Null when the measurement no longer exists.
    virtual IDataMeasurement* GetDataMeasurement() const = 0;
    virtual unsigned int GetStartingDataIndex() const = 0;
    virtual unsigned int GetDataCount() const = 0;
    virtual double GetTimeOffset() const = 0;
    // The NUL-terminated window text; empty when nothing was encoded.
    virtual const char* GetEncodedDataForTransport() const = 0;
    // Decodes the received text into the set; a DataError.
    virtual int WriteDecodedData() = 0;

protected:
    ~IMeasurementDataTransport() = default;
};

} // namespace ZData
