#pragma once

#include "DataSets/IMeasurementDataTransport.h"
#include "Identifiers/ExperimentUID.h"

class ZDataSet;

// One window of one data set. Made for reading, it encodes the window at once
// and owns the text; made for writing, it holds the received text by pointer
// until WriteDecodedData() has run.
class ZMeasurementDataTransport final : public ZData::IMeasurementDataTransport
{
public:
    // For reading: count 0 asks for every record from start on; with preview
    // points the window holds every kept record from start and the newest
    // preview records.
    ZMeasurementDataTransport(const ExperimentUID& measurementID, const ExperimentUID& setID, unsigned int start,
                              unsigned int previewPoints, unsigned int count, DataTransportType::Enum type);
    // For writing: the text stays the caller's.
    ZMeasurementDataTransport(const ExperimentUID& measurementID, const ExperimentUID& setID, unsigned int start,
                              unsigned int previewPoints, unsigned int count, DataTransportType::Enum type,
                              const char* text, double timeOffset);
    ~ZMeasurementDataTransport();

    ZMeasurementDataTransport(const ZMeasurementDataTransport&) = delete;
    ZMeasurementDataTransport& operator=(const ZMeasurementDataTransport&) = delete;

    void EncodeData();
    double DetermineTimeOffset();

    DataTransportType::Enum GetDataTransportType() const override { return mType; }
    ZData::IDataMeasurement* GetDataMeasurement() const override;
    unsigned int GetStartingDataIndex() const override { return mStartingDataIndex; }
    unsigned int GetDataCount() const override { return mDataCount; }
    double GetTimeOffset() const override { return mTimeOffset; }
    const char* GetEncodedDataForTransport() const override { return mEncodedData; }
    // The decode's result; DataSetNotFound when the measurement or set is gone.
    int WriteDecodedData() override;

private:
    ZDataSet* FindDataSet() const;
    void Encode(ZDataSet& set, unsigned int first, unsigned int count, unsigned int previewPoints);

    DataTransportType::Enum mType;
    ExperimentUID mMeasurementID;
    ExperimentUID mSetID;
    unsigned int mStartingDataIndex;
    unsigned int mPreviewPoints;
    unsigned int mDataCount;
    double mTimeOffset = 0.0;
    char* mEncodedData = nullptr;
    const char* mDataToDecode = nullptr;
};
