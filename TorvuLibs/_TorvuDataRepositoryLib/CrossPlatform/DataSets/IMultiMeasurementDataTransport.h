#pragma once

#include "DataSets/DataTransportType.h"
#include "Identifiers/ExperimentUID.h"

namespace ZData {

class IMeasurementDataTransport;

// The windows of one page request, in the order they were added.
class IMultiMeasurementDataTransport
{
public:
    virtual ~IMultiMeasurementDataTransport() = default;
    // Whether a window for reading got at least one record.
    virtual bool NewDataFound() const = 0;
    virtual int NumContainedMeasurements() const = 0;
    // Null when i is out of range.
    virtual IMeasurementDataTransport* GetMeasurementDataTransport(int i) const = 0;
    // A received window; the text stays the caller's and must live until it is written.
    virtual void AddMeasurementDataTransportForWrite(const ExperimentUID& measurementID, const ExperimentUID& setID,
                                                     unsigned int start, unsigned int count,
                                                     DataTransportType::Enum type, const char* text,
                                                     double timeOffset) = 0;
};

} // namespace ZData
