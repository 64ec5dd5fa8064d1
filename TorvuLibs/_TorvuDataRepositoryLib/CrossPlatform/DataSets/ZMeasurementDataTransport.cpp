/*
 * Carries a range of records of one data set as Base64 text, in either direction. The reading
 * constructor encodes its window at once, sets the count to what the window really holds and works
 * out a time offset. The writing constructor only stores its arguments; WriteDecodedData later
 * decodes the text into the set and puts the offset on record 0. The set is looked up by its IDs
 * for each operation and not held, so a set that has gone gives an empty window or
 * DataSetNotFound.
 */
#include "DataSets/ZMeasurementDataTransport.h"

#include "DataSets/ZDataSet.h"
#include "Repository/IRepository.h"

#include <algorithm>

ZMeasurementDataTransport::ZMeasurementDataTransport(const ExperimentUID& measurementID, const ExperimentUID& setID,
                                                     unsigned int start, unsigned int previewPoints,
                                                     unsigned int count, DataTransportType::Enum type)
    : mType(type),
      mMeasurementID(measurementID),
      mSetID(setID),
      mStartingDataIndex(start),
      mPreviewPoints(previewPoints),
      mDataCount(count)
{
    EncodeData();
    mTimeOffset = DetermineTimeOffset();
}

// Nothing is looked up here, so an unknown set shows only in WriteDecodedData, and the encoded
// text stays null.
ZMeasurementDataTransport::ZMeasurementDataTransport(const ExperimentUID& measurementID, const ExperimentUID& setID,
                                                     unsigned int start, unsigned int previewPoints,
                                                     unsigned int count, DataTransportType::Enum type,
                                                     const char* text, double timeOffset)
    : mType(type),
      mMeasurementID(measurementID),
      mSetID(setID),
      mStartingDataIndex(start),
      mPreviewPoints(previewPoints),
      mDataCount(count),
      mTimeOffset(timeOffset),
      mDataToDecode(text)
{
}

ZMeasurementDataTransport::~ZMeasurementDataTransport() { delete[] mEncodedData; }

ZData::IDataMeasurement* ZMeasurementDataTransport::GetDataMeasurement() const
{
    ZData::IRepository* repository = ZData::Repository();
    return repository ? repository->GetDataMeasurement(mMeasurementID) : nullptr;
}

ZDataSet* ZMeasurementDataTransport::FindDataSet() const
{
    ZData::IRepository* repository = ZData::Repository();
    return repository ? repository->GetActualDataSet(mMeasurementID, mSetID) : nullptr;
}

void ZMeasurementDataTransport::Encode(ZDataSet& set, unsigned int first, unsigned int count,
                                       unsigned int previewPoints)
{
    const ZData::DataError::Enum result = set.GetBase64EncodedDataRange(
        first, count, previewPoints, mType == DataTransportType::IndependentAndDependent, &mEncodedData);
    // A buffer left by a failed encode is freed and nulled, so that EncodeData sees the failure as
    // an empty window.
    if (result != ZData::DataError::NoError && mEncodedData) {
        delete[] mEncodedData;
        mEncodedData = nullptr;
    }
}

void ZMeasurementDataTransport::EncodeData()
{
    ZDataSet* set = FindDataSet();
    if (set && mPreviewPoints != 0) {
        unsigned int size = 0;
        unsigned int kept = 0;
        set->GetPreviewDataInfo(size, kept);
        // Keeps size - kept from wrapping below zero in unsigned arithmetic.
        kept = std::min(kept, size);
        // n counts the newest preview records and k the kept records from start on. With size 100,
        // kept 60, start 50 and 20 preview points, n is 20 and k is 10, so the window holds 30
        // records.
        const unsigned int n = std::min(mPreviewPoints, size - kept);
        const unsigned int k = kept > mStartingDataIndex ? kept - mStartingDataIndex : 0;
        // Every kept record from start on, whatever count was asked for.
        if (k + n == 0) {
        } else if (n == 0) {
            mDataCount = k;
            Encode(*set, mStartingDataIndex, k, 0);
        } else if (mStartingDataIndex < kept) {
            mDataCount = k + n;
            Encode(*set, mStartingDataIndex, k, n);
        } else {
            // The newest preview records alone; the window keeps the start it was asked for.
            mDataCount = n;
            // With size 100 and n 20 this encodes records 80 to 99.
            Encode(*set, size - n, n, 0);
        }
    } else if (set) {
        const unsigned int size = set->GetDataSize();
        // A start at or past the end encodes nothing, and the test also keeps size - start from
        // wrapping. With size 100 and start 40, a count of 0 or 80 becomes 60, while 30 stays 30.
        if (mStartingDataIndex < size) {
            // A count of 0 wraps and so asks for everything.
            if (mDataCount - 1 >= size - mStartingDataIndex)
                mDataCount = size - mStartingDataIndex;
            Encode(*set, mStartingDataIndex, mDataCount, 0);
        }
    }
    // A missing set, an empty range and a failed encode all end here: the reader gets an empty
    // string instead of null, and a count of 0.
    if (!mEncodedData) {
        mEncodedData = new char[1];
        mEncodedData[0] = 0;
        mDataCount = 0;
    }
}

// A DependentOnly window carries no independent values, so the first one of a regular set travels
// separately, and only with the window that starts at record 0. If that record is at 2.5, the
// offset is 2.5.
double ZMeasurementDataTransport::DetermineTimeOffset()
{
    if (mStartingDataIndex != 0 || mType != DataTransportType::DependentOnly)
        return 0.0;
    ZDataSet* set = FindDataSet();
    if (!set || !set->IndependentDataHasRegularInterval())
        return 0.0;
    ZDataValue first;
    if (set->GetIndependentValueAtIndex(0, first) != ZData::DataError::NoError)
        return 0.0;
    return first.GetValue();
}

int ZMeasurementDataTransport::WriteDecodedData()
{
    ZDataSet* set = FindDataSet();
    if (!set)
        return ZData::DataError::DataSetNotFound;
    // The decode comes first, because the offset below is written onto record 0, which this call
    // may have just filled.
    const ZData::DataError::Enum result = set->SetBase64DecodedDataRange(
        mStartingDataIndex, mDataCount, mType == DataTransportType::IndependentAndDependent, mDataToDecode);
    if (result != ZData::DataError::NoError)
        return result;
    // A NaN offset is applied as well.
    if (!(mTimeOffset == 0.0)) {
        ZDataValue dependent;
        // Reads the dependent value so that it can be written back with the offset; only the
        // independent value is meant to change.
        set->GetDataAtIndex(0, dependent);
        set->_SetDataAtIndex(0, ZDataValue(mTimeOffset), dependent, true);
    }
    return ZData::DataError::NoError;
}
