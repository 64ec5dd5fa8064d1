#pragma once

#include "Enumerations/ZDataKinds.h"
#include "Storage/ZBaseReferenceCache.h"

// References to runs or trials whose values are a data parameter's values in
// the parameter manager; writing a value through a reference sets the
// parameter for that group.
class ZParameterReferenceCache : public ZBaseReferenceCache
{
public:
    ZParameterReferenceCache();
    ZParameterReferenceCache(ExperimentUID parameterID, ZData::DataSourceType::Enum sourceType,
                             ZData::DataParameterCacheType::Enum cacheType);

    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;

    bool IsTextStorage() const override { return mCacheType == ZData::DataParameterCacheType::TextRecords; }
    ZStorageCacheBase* CreateLikeCache() const override
    {
        return new ZParameterReferenceCache(mParameterID, mSourceType, mCacheType);
    }

    // Part of the operations this class offers; only the tests call it today.
    ExperimentUID GetReferencedID() const override { return mParameterID; }
    bool ReadsStoredValues() const override { return mCacheType == ZData::DataParameterCacheType::NumericStoredReads; }
    ZData::DataError::Enum GetDoubleValueForRunNumber(unsigned int group, ZDataValue& value) const override;
    ZData::DataError::Enum GetStringValueForRunNumber(unsigned int group, ZStringValue& value) const override;
    ZData::DataError::Enum GetDoublePresetValueForRunNumber(unsigned int trial, ZDataValue& value) const override;
    ZData::DataError::Enum GetStringPresetValueForRunNumber(unsigned int trial, ZStringValue& value) const override;
    ZData::DataError::Enum SetDoubleValueForGroupNumber(unsigned int group, const ZDataValue& value) override;
    ZData::DataError::Enum SetStringValueForGroupNumber(unsigned int group, const ZStringValue& value) override;
    ZData::DataError::Enum SetDoublePresetValueForGroupNumber(unsigned int trial, const ZDataValue& value) override;
    ZData::DataError::Enum SetStringPresetValueForGroupNumber(unsigned int trial, const ZStringValue& value) override;

    // Read by the tests; the core never asks.
    ZData::DataSourceType::Enum GetDataSourceType() const { return mSourceType; }
    // Read by the tests; the core never asks.
    ZData::DataParameterCacheType::Enum GetCacheType() const { return mCacheType; }

private:
    ExperimentUID mParameterID;
    ZData::DataSourceType::Enum mSourceType = ZData::DataSourceType::Undefined;
    ZData::DataParameterCacheType::Enum mCacheType = ZData::DataParameterCacheType::NumericValues;
};
