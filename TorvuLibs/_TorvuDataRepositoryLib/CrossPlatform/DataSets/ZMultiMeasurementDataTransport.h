#pragma once

#include "DataSets/IMultiMeasurementDataTransport.h"

#include <QVector>

class ZMeasurementDataTransport;

namespace ZData {
class IDataInfo;
class IDataMeasurement;
} // namespace ZData

// The windows of one page request; owns them and their texts.
class ZMultiMeasurementDataTransport : public ZData::IMultiMeasurementDataTransport
{
public:
    // Each window for reading holds at most 512 records unless all data are asked for.
    explicit ZMultiMeasurementDataTransport(bool allData);
    ~ZMultiMeasurementDataTransport() override;

    ZMultiMeasurementDataTransport(const ZMultiMeasurementDataTransport&) = delete;
    ZMultiMeasurementDataTransport& operator=(const ZMultiMeasurementDataTransport&) = delete;

    // Encodes a window of the set from start on; returns its count.
    int AddMeasurementDataTransportForRead(ZData::IDataMeasurement* measurement, ZData::IDataInfo* set, int start,
                                           int previewPoints);
    // Nothing is added when the repository does not know the measurement.
    void AddMeasurementDataTransportForWrite(const ExperimentUID& measurementID, const ExperimentUID& setID,
                                             unsigned int start, unsigned int count, DataTransportType::Enum type,
                                             const char* text, double timeOffset) override;

    bool NewDataFound() const override { return mNewDataFound; }
    int NumContainedMeasurements() const override { return mTransports.size(); }
    ZData::IMeasurementDataTransport* GetMeasurementDataTransport(int i) const override;

private:
    bool mNewDataFound = false;
    unsigned int mMaxPoints;
    QVector<ZMeasurementDataTransport*> mTransports;
};
