/*
 * Extends the source stub with the questions asked of a measurement that owns data sets, answering
 * as one that has none. Listing and counting both start from GetDataSetIDList, and listing then
 * resolves the IDs through GetDataInfo, so a fake with sets overrides those two and gets a
 * matching list and count. The remaining answers are constants that do not follow them.
 */
#pragma once

#include "Sources/IDataMeasurement.h"
#include "StubDataSource.h"

// Neutral answers to every measurement operation on top of StubDataSource,
// so that a fake measurement overrides only what its test looks at.
template <class Interface>
class StubDataMeasurement : public StubDataSource<Interface>
{
public:
    using DataGroup = ZData::DataParameter::DataGroup::Enum;
    using DataSetFilter = ZData::DataSetFilter::Enum;
    using IndependentType = ZData::IndependentVariableType::Enum;

    // Independent of the ID list: a fake that lists sets still reports no data until this is
    // overridden.
    bool HasData() const override { return false; }
    ZData::IDataRead* GetData(const ExperimentUID&) const override { return nullptr; }
    ZData::IDataRead* GetLatestData(DataGroup) const override { return nullptr; }
    ExperimentUID GetLatestDataSetID() const override { return ZData::NullSetID; }
    ExperimentUID GetLatestDataSetID(DataGroup) const override { return ZData::NullSetID; }
    ZData::IDataEdit* GetDataEdit(const ExperimentUID&) override { return nullptr; }
    ZData::IDataInfo* GetDataInfo(DataGroup, unsigned int) const override { return nullptr; }
    ZData::IDataInfo* GetDataInfo(const ExperimentUID&) const override { return nullptr; }
    void GetDataSetList(QList<ZData::IDataInfo*>& sets, DataSetFilter filter) const override
    {
        // Drops what the caller's list already held, so the result is the current sets and not an
        // accumulation.
        sets.clear();
        QList<ExperimentUID> ids;
        this->GetDataSetIDList(ids, filter);
        for (const ExperimentUID& id : ids)
            sets.append(this->GetDataInfo(id));
    }
    void GetDataSetIDList(QList<ExperimentUID>& ids, DataSetFilter) const override { ids.clear(); }
    unsigned int GetNumberOfDataSets(DataSetFilter filter) const override
    {
        QList<ExperimentUID> ids;
        this->GetDataSetIDList(ids, filter);
        // Counts the same filtered IDs that GetDataSetList walks, so the two agree for a given
        // filter.
        return unsigned(ids.size());
    }
    ZDataAdapter* GetDataSetAdapter(const ExperimentUID&) override { return nullptr; }
    ZData::BufferStorageType::Enum GetBufferStorageType() const override { return ZData::BufferStorageType::Numeric; }
    IndependentType GetIndependentVariableType() const override { return ZData::IndependentVariableType::Time; }
    bool HasRegularInterval() const override { return false; }
    double GetRegularInterval() const override { return 0.0; }
    bool IsStartValueOnInterval(const ExperimentUID&) const override { return false; }
    IndependentType GetNaturalIndependentVariableType() const override { return ZData::IndependentVariableType::Time; }
    IndependentType GetNaturalIndependentVariableType(const ExperimentUID&, ExperimentUID&) const override
    {
        // The second ID is an output that stays as the caller set it.
        return ZData::IndependentVariableType::Time;
    }
    double GetIndependentVariableDefaultAccuracy() const override { return 0.0; }
    bool IsSampled() const override { return false; }
    double GetSampleRate(const ExperimentUID&) const override { return 0.0; }
    ZData::DataError::Enum GetDefaultDataRange(ZDataValue& minimum, ZDataValue& maximum) const override
    {
        minimum.SetEmpty();
        maximum.SetEmpty();
        // Reports success with both ends empty, so callers have to test the values as well as the
        // code.
        return ZData::DataError::NoError;
    }
    void SetNeverPreviews(bool) override {}
    void SetExpectsFramedData(bool) override {}
    // Creates nothing and leaves the ID argument untouched; a caller that reads it afterwards sees
    // its own initial value.
    void CreatePredictionDataSet(ExperimentUID&, const QString&, unsigned int, IndependentType) override {}
    void CreateReferenceDataSet(DataGroup, unsigned int, ExperimentUID&) override {}
    void RestorePreferredColorUse(ZColor) override {}
    void RestorePreferredColorUse(const QMap<ExperimentUID, ZDataSymbol>&) override {}
};
