#include "DataSets/ZDataSet.h"

// Placeholder bodies until the Base64 windows are built.

using ZData::DataError;

DataError::Enum ZDataSet::GetBase64EncodedDataRange(unsigned int, unsigned int, unsigned int, bool, char**)
{
    return DataError::InvalidOperation;
}

DataError::Enum ZDataSet::Base64EncodeDataCache(ZDataCache*, unsigned int, unsigned int, char*)
{
    return DataError::InvalidOperation;
}

DataError::Enum ZDataSet::Base64EncodeDataCache(ZDataCache*, unsigned int, unsigned int, unsigned int, unsigned int,
                                                char*)
{
    return DataError::InvalidOperation;
}

DataError::Enum ZDataSet::SetBase64DecodedDataRange(unsigned int, unsigned int, bool, const char*)
{
    return DataError::InvalidOperation;
}

void ZDataSet::GetBase64DecodingDataMetrics(unsigned int, unsigned int, bool, unsigned int& existing,
                                            unsigned int& gap, unsigned int& appended, unsigned int& textLength,
                                            unsigned int& dependentTextOffset)
{
    existing = gap = appended = textLength = dependentTextOffset = 0;
}

DataError::Enum ZDataSet::WriteBase64DecodedDataRangeDirectlyToStorage(IDataStorage*, unsigned int, unsigned int,
                                                                       unsigned int, const char*)
{
    return DataError::InvalidOperation;
}

DataError::Enum ZDataSet::UpdateIndependentIntervalStorage(IDataStorage*, unsigned int, unsigned int)
{
    return DataError::InvalidOperation;
}

unsigned int ZDataSet::DecodeBase64PartialBuffer(unsigned int, const char*, char*) { return 0; }
