#pragma once

#include "Storage/ZBaseReferenceCache.h"

// References to runs of a measurement: a record's run reads the current value
// of the measurement's data set of that run. It cannot be written through.
class ZRunReferenceCache : public ZBaseReferenceCache
{
public:
    ZRunReferenceCache();
    explicit ZRunReferenceCache(ExperimentUID measurementID);

    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;

    bool IsTextStorage() const override { return false; }
    ZStorageCacheBase* CreateLikeCache() const override { return new ZRunReferenceCache(mMeasurementID); }

    // Part of the operations this class offers; only the tests call it today.
    ExperimentUID GetReferencedID() const override { return mMeasurementID; }
    bool IsRunReference() const override { return true; }
    ZData::DataError::Enum GetDoubleValueForRunNumber(unsigned int run, ZDataValue& value) const override;
    ZData::DataError::Enum GetStringValueForRunNumber(unsigned int run, ZStringValue& value) const override;
    ZData::DataError::Enum GetDoublePresetValueForRunNumber(unsigned int, ZDataValue&) const override
    {
        return ZData::DataError::NotOffered;
    }
    ZData::DataError::Enum GetStringPresetValueForRunNumber(unsigned int, ZStringValue&) const override
    {
        return ZData::DataError::NotOffered;
    }
    ZData::DataError::Enum SetDoubleValueForGroupNumber(unsigned int, const ZDataValue&) override
    {
        return ZData::DataError::NotOffered;
    }
    ZData::DataError::Enum SetStringValueForGroupNumber(unsigned int, const ZStringValue&) override
    {
        return ZData::DataError::NotOffered;
    }
    ZData::DataError::Enum SetDoublePresetValueForGroupNumber(unsigned int, const ZDataValue&) override
    {
        return ZData::DataError::NotOffered;
    }
    ZData::DataError::Enum SetStringPresetValueForGroupNumber(unsigned int, const ZStringValue&) override
    {
        return ZData::DataError::NotOffered;
    }

private:
    template <typename Value>
    ZData::DataError::Enum ReadCurrent(unsigned int run, Value& value) const;

    ExperimentUID mMeasurementID;
};
