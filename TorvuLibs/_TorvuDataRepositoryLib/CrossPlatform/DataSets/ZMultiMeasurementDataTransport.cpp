/*
 * Gathers windows of several data sets in one list and deletes them with itself. A window for
 * reading is encoded while it is added, and its count decides whether new data were found. A
 * window for writing is only stored; its text is decoded when WriteDecodedData is called on it.
 */
#include "DataSets/ZMultiMeasurementDataTransport.h"

#include "DataSets/IDataInfo.h"
#include "DataSets/ZMeasurementDataTransport.h"
#include "Repository/IRepository.h"
#include "Sources/IDataMeasurement.h"

namespace {
const unsigned int kMaxPointsPerWindow = 512;
}

// A maximum of 0 means no limit, because the window takes a count of 0 as everything from start
// on.
ZMultiMeasurementDataTransport::ZMultiMeasurementDataTransport(bool allData)
    : mMaxPoints(allData ? 0 : kMaxPointsPerWindow)
{
}

ZMultiMeasurementDataTransport::~ZMultiMeasurementDataTransport()
{
    for (ZMeasurementDataTransport* transport : mTransports)
        delete transport;
    mTransports.clear();
}

int ZMultiMeasurementDataTransport::AddMeasurementDataTransportForRead(ZData::IDataMeasurement* measurement,
                                                                       ZData::IDataInfo* set, int start,
                                                                       int previewPoints)
{
    if (!measurement || !set)
        return 0;
    // Regular spacing lets the independent values be left out; the window's time offset carries
    // the first one.
    const DataTransportType::Enum type = set->IndependentDataHasRegularInterval()
                                             ? DataTransportType::DependentOnly
                                             : DataTransportType::IndependentAndDependent;
    // With preview points the window works out its own count and ignores mMaxPoints.
    auto* transport = new ZMeasurementDataTransport(measurement->GetID(), set->GetSetID(), unsigned(start),
                                                    unsigned(previewPoints), mMaxPoints, type);
    // An empty window is kept as well, so it still counts in NumContainedMeasurements.
    mTransports.append(transport);
    if (transport->GetDataCount() != 0)
        mNewDataFound = true;
    return int(transport->GetDataCount());
}

void ZMultiMeasurementDataTransport::AddMeasurementDataTransportForWrite(const ExperimentUID& measurementID,
                                                                         const ExperimentUID& setID,
                                                                         unsigned int start, unsigned int count,
                                                                         DataTransportType::Enum type,
                                                                         const char* text, double timeOffset)
{
    ZData::IRepository* repository = ZData::Repository();
    // Only the measurement is checked here; a missing set is reported by WriteDecodedData.
    if (!repository || !repository->GetDataMeasurement(measurementID))
        return;
    mTransports.append(new ZMeasurementDataTransport(measurementID, setID, start, 0, count, type, text, timeOffset));
}

ZData::IMeasurementDataTransport* ZMultiMeasurementDataTransport::GetMeasurementDataTransport(int i) const
{
    // An index out of range gives null. A returned window still belongs to this object.
    if (i < 0 || i >= mTransports.size())
        return nullptr;
    return mTransports[i];
}
